/*
 * Turns the panel's four controls into hide, show and select commands, and keeps a count of
 * selected and hidden islands in the title of each view's bar. A control event reaches
 * OnCommandEvent, which collects island ids from the selection or the mouse position, packs them
 * into task parameters and hands them to the application; nothing here changes an island's
 * visibility directly. UpdateFromData later reads the outcome back from the mesh flags and writes
 * it into the boxes that CreateWindow made. The two paths share only m_bars, a list of weak
 * references that may hold windows already destroyed.
 */
#include "app/panels/CFeatureIslandVisibility.h"

#include "app/main/CApp.h"
#include "app/panels/CFeatureUnwrap.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxFeatureWindows.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsSelect.h"

#include <wx/sizer.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The reference cast throws std::bad_cast if the current application data is not a CApp, so
// callers need no null test.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// std::as_const selects the const overload of GetMultiMesh, so this file can only read the mesh
// and must change it through commands.
const NJIX::CMultiMeshUV& Mesh()
{
  return std::as_const(CAppData::GetLib()).GetMultiMesh();
}

// Handling the event without calling Skip() ends it here, so no further close handler runs for the
// bar.
void OnClose(wxCloseEvent&)
{
}

}

// The two box pointers stay null until CreateWindow sets them; only then may UpdateFromData touch
// them.
CFeatureIslandVisibility::CWindowIslandVisibility::CWindowIslandVisibility(wxWindow* parent, int id,
                                                                           const wxSize& size, const wxString& name)
    : wxPanel(parent, id, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE, name)
{
}

CFeatureIslandVisibility::CFeatureIslandVisibility()
{
  SetLabel("Island Visibility");
  SetHelp("Island visibility decides both what the views show and which islands the algorithms process: hidden "
          "islands are not processed, but they are still written to files. Isolating hides every other island "
          "and leaves the isolated ones visible. 'I' over an island isolates it, 'Y' shows all islands again. "
          "The automatic mode isolates the islands that have at least one edge selected.");
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };
  RegButton(JIXID_ISOLATE_SELECTED_ISLANDS_UI, name(JIXID_ISOLATE_SELECTED_ISLANDS_UI),
            "Toggle Isolate Selected/Hovered Island(s)", "I",
            "Isolate the selected islands or the island under the mouse. With nothing selected and no island under "
            "the mouse, the islands hidden by an isolation become visible again; islands hidden with Hide stay "
            "hidden.",
            -1, -1);
  RegButton(JIXID_HIDE_SELECTED_ISLANDS_UI, name(JIXID_HIDE_SELECTED_ISLANDS_UI), "Hide Selected/Hovered Island(s)",
            "H", "Hide selected islands or the island under the mouse.", -1, -1);
  RegButton(JIXID_SHOW_ALL_ISLANDS_UI, name(JIXID_SHOW_ALL_ISLANDS_UI), "Show All Islands", "Y", "Show all islands",
            -1, -1);
  // The toggle is bound to the same AutoHideMode entry that OnCommandEvent writes by hand.
  RegToggle(JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI, name(JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI),
            NJIX::CRef(new CBinder("Vars.EditMode.AutoHideMode", NJIX::CVal())), "Auto Isolate Island Mode Enable",
            "Shift-Alt-H",
            "Enable/Disable Auto isolate islands mode. When on, islands which haven't any edge selected will be "
            "automatically hidden.",
            -1, -1);
}

wxWindow* CFeatureIslandVisibility::CreateWindow(wxWindow* parent, int id, WIN_TYPES, const wxSize& size,
                                                 const wxString& title)
{
  auto* window = new CWindowIslandVisibility(parent, id, size, title);
  NWxFeatureWindows::SetToolTip(*window, FormatToolTipString());
  window->SetHelpText(GetHelp());
  CreatedWindows().push_back(NWxFeatureWindows::Created(window));
  // Kept as a weak reference because wxWidgets' parent owns the window: when a view is destroyed
  // the entry turns null instead of dangling.
  m_bars.emplace_back(window);
  SetBorder(1);

  using namespace NWxFeatureControls;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Builds one titled box with two equally stretched buttons, adds it to the row and returns it,
  // so that the caller can keep it for the counters.
  const auto box = [&](const char* boxTitle, JIXIDS first, const char* firstLabel, JIXIDS second,
                       const char* secondLabel) {
    // A box keeps the width of its first title: room for a six-digit count, so that "1520 Selected"
    // is not cut to "1 S" once the counters come in.
    auto* sizer = new CJIXStaticBoxSizer(wxHORIZONTAL, window, wxString("888888 ") + boxTitle, 0, 0);
    sizer->SetTitle(boxTitle);
    sizer->Add(CreateButton(*this, window, first, firstLabel, wxDefaultSize, 0), 1, wxEXPAND, 0);
    sizer->AddSpacer(1);
    sizer->Add(CreateButton(*this, window, second, secondLabel, wxDefaultSize, 0), 1, wxEXPAND, 0);
    row->Add(sizer, 0, wxEXPAND | wxALL, 1);
    return sizer;
  };
  window->selected = box("Selected", JIXID_ISOLATE_SELECTED_ISLANDS_UI, "Isol.", JIXID_HIDE_SELECTED_ISLANDS_UI, "Hide");
  window->hidden = box("Hidden", JIXID_SHOW_ALL_ISLANDS_UI, "Show", JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI, "Auto");
  window->Bind(wxEVT_CLOSE_WINDOW, &OnClose);
  window->SetSizer(row);
  row->Fit(window);
  return window;
}

void CFeatureIslandVisibility::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  const CEditMode& mode = CAppData::GetEditMode();
  // The current element type as text; only the branch that turns the automatic mode off needs it,
  // to decide on a second show command.
  const auto primType = NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType());
  if (event.id == JIXID_HIDE_SELECTED_ISLANDS_UI || event.id == JIXID_ISOLATE_SELECTED_ISLANDS_UI) {
    std::vector<unsigned> ids;
    // Selected islands count only in island mode. In any other mode the list stays empty and the
    // hovered island is the sole candidate.
    if (mode.HasMode(CEditMode::ELEMENT_ISLAND)) {
      const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
      Mesh().GetActivePrimitiveIDs(ids, NJIX::PRIMTYPE_ISLAND,
                                   static_cast<NJIX::IWS>(CAppData::GetWorkingSetFlags(viewport, true, true)), false);
    }
    // The selection wins over the mouse: the hovered island is used only when nothing was
    // collected, and a negative index means there is none.
    if (ids.empty())
      if (const int hovered = CFeatureUnwrap::HoveredIsland(); hovered >= 0)
        ids.push_back(unsigned(hovered));
    // The command is sent even with an empty list. For Isolate that is the documented way to bring
    // back islands hidden by an earlier isolation.
    NJIX::CTaskHideParams params(NJIX::VP_ADDDEFAULT);
    params.Add(event.id == JIXID_HIDE_SELECTED_ISLANDS_UI ? "Hide" : "Isolate", NJIX::CRef(true));
    params.Add("UseList", NJIX::CRef(std::vector<int>(ids.begin(), ids.end())));
    params.Add("PrimType", NJIX::CRef(std::string("Island")));
    app.ExecuteCommand(JIXID_CMD_HIDE, params, true, false, false);
  } else if (event.id == JIXID_SHOW_ALL_ISLANDS_UI) {
    // UseAll replaces the id list, so neither the selection nor the hovered island matters here.
    NJIX::CTaskHideParams params(NJIX::VP_ADDDEFAULT);
    params.Add("Show", NJIX::CRef(true));
    params.Add("UseAll", NJIX::CRef(true));
    params.Add("PrimType", NJIX::CRef(std::string("Island")));
    app.ExecuteCommand(JIXID_CMD_HIDE, params, true, false, false);
  } else if (event.id == JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI) {
    const bool on = event.integer != 0;
    // The binder's set command runs later; the next step must already see the new state.
    CAppData::SetEditMode().SetBool("AutoHideMode") = on;
    if (on) {
      // Turning the mode on goes through a select command that carries the auto-isolate flag, not
      // through a hide command, and it keeps the current element type.
      NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
      params.Enable(NJIX::T_SELECT_LIST);
      params.Enable(NJIX::T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS);
      params.SetPrimType(mode.GetPrimType());
      app.ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
    } else {
      // Off shows the islands the mode hid, whatever the element mode: a show of points, edges or
      // polygons alone would leave them hidden.
      NJIX::CTaskHideParams params(NJIX::VP_ADDDEFAULT);
      params.Add("Show", NJIX::CRef(true));
      params.Add("UseAll", NJIX::CRef(true));
      params.Add("PrimType", NJIX::CRef(std::string("Island")));
      app.ExecuteCommand(JIXID_CMD_HIDE, params, true, false, false);
      // A second show covers the current element type, for example edges. In island mode it would
      // only repeat the command just sent, so it is left out.
      if (primType != "Island") {
        NJIX::CTaskHideParams primitives(NJIX::VP_ADDDEFAULT);
        primitives.Add("Show", NJIX::CRef(true));
        primitives.Add("UseAll", NJIX::CRef(true));
        primitives.Add("PrimType", NJIX::CRef(primType));
        app.ExecuteCommand(JIXID_CMD_HIDE, primitives, true, false, false);
      }
    }
  } else {
    CFeature::OnCommandEvent(event);
  }
}

// Counts over every island of the mesh, not over one view's working set, so all bars show the same
// numbers. With no window made yet the walk is skipped.
void CFeatureIslandVisibility::UpdateFromData(const NJIX::CRef&)
{
  if (m_bars.empty())
    return;
  const NJIX::CMultiMeshUV& mesh = Mesh();
  int selected = 0, hidden = 0;
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const NJIX::CSubMesh& island = mesh.GetSubMesh(i);
    // The two tests are independent: an island that is selected and not visible adds to both
    // counters, so their sum may exceed the number of islands.
    if (island.HasProperty(NJIX::CSubMesh::PROPERTY_SELECTED))
      ++selected;
    if (!island.HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE))
      ++hidden;
  }
  for (const wxWeakRef<CWindowIslandVisibility>& bar : m_bars) {
    CWindowIslandVisibility* window = bar.get();
    // A bar destroyed with its view leaves a null entry in the list, which is passed over and not
    // removed.
    if (window == nullptr)
      continue;
    window->selected->SetTitle(wxString::Format("%i Selected", selected));
    window->hidden->SetTitle(wxString::Format("%i Hidden", hidden));
  }
}
