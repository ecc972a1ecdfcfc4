/*
 * Registers three visibility buttons, builds a small panel that shows them again, and turns each
 * press into one JIXID_CMD_HIDE command. The same ids link the registration, the panel buttons and
 * the tests in OnCommandEvent. Show All addresses everything at once, while Hide and Isolate first
 * collect a list of primitive ids and stop with a message when it is empty. The hiding itself is
 * left to the command; the code here only fills its parameters.
 */
#include "app/panels/CFeatureVisibility.h"

#include "app/main/CApp.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"

#include <wx/sizer.h>

#include <string>
#include <utility>
#include <vector>

namespace {

CApp& App()
{
  // A reference cast: if the current application data is not a CApp, it throws std::bad_cast
  // instead of giving null.
  return dynamic_cast<CApp&>(CAppData::Current());
}

// As the event is not skipped, wxWidgets takes it as handled and does not go on to its default
// close handler, which would destroy a top-level window.
void OnClose(wxCloseEvent&)
{
}

}

CFeatureVisibility::CFeatureVisibility()
{
  SetLabel("Visibility");
  SetHelp("These tools hide, isolate and show the primitives of the current element mode (points, edges, "
          "polygons or islands); they help selecting on very complex shapes in 3D. Contrary to hidden islands, "
          "hidden primitives are still processed by the algorithms.");
  // Icon cells as the mosaic is drawn: column first, then row.
  const auto button = [this](JIXIDS id, const char* label, const char* hotkey, int column, int row,
                             const char* help) {
    RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
  };
  button(JIXID_HIDE_SELECTED_UI, "Hide Selected", "Alt-H", 3, 3, "Hide selected");
  button(JIXID_ISOLATE_SELECTED_UI, "Isolate Selected", "Alt-I", 3, 5, "Isolate selected");
  button(JIXID_SHOW_ALL_UI, "Show All", "Alt-Y", 3, 4, "UnHide all");
}

wxWindow* CFeatureVisibility::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                           const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The column sizer takes ownership of the box and the window that of the column, so m_selected
  // and m_hidden are plain pointers, valid only as long as this layout. A second call overwrites
  // them.
  m_selected = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Selected", GetBoxMargin(), 0);
  m_selected->Add(CreateButton(*this, window, JIXID_ISOLATE_SELECTED_UI, "Isol", wxDefaultSize, 0), 1, wxEXPAND, 0);
  m_selected->AddSpacer(1);
  m_selected->Add(CreateButton(*this, window, JIXID_HIDE_SELECTED_UI, "Hide", wxDefaultSize, 0), 1, wxEXPAND, 0);
  column->Add(m_selected, 1, wxEXPAND | wxALL, GetSpacing());
  m_hidden = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Hidden", GetBoxMargin(), 0);
  m_hidden->Add(CreateButton(*this, window, JIXID_SHOW_ALL_UI, "Show All", wxDefaultSize, 0), 1, wxEXPAND, 0);
  column->Add(m_hidden, 1, wxEXPAND | wxALL, GetSpacing());
  window->Bind(wxEVT_CLOSE_WINDOW, &OnClose);
  window->SetSizer(column);
  // Fit reads the minimum size of what the sizer holds, so it has to follow the adding of both
  // boxes.
  column->Fit(window);
  return window;
}

void CFeatureVisibility::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  const CEditMode& mode = CAppData::GetEditMode();
  const std::string primType = NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType());
  if (event.id == JIXID_SHOW_ALL_UI) {
    // No id list is needed here: UseAll stands in for it, so Show All also works with nothing
    // selected. Only the primitive type of the current mode is passed along.
    NJIX::CTaskHideParams params(NJIX::VP_ADDDEFAULT);
    params.Add("Show", NJIX::CRef(true));
    params.Add("UseAll", NJIX::CRef(true));
    params.Add("PrimType", NJIX::CRef(primType));
    app.ExecuteCommand(JIXID_CMD_HIDE, params, true, false, false);
    return;
  }
  if (event.id != JIXID_HIDE_SELECTED_UI && event.id != JIXID_ISOLATE_SELECTED_UI) {
    CFeature::OnCommandEvent(event);
    return;
  }
  // Only two ids get this far, so one flag can choose the parameter name, the message and the way
  // ids are collected.
  const bool hide = event.id == JIXID_HIDE_SELECTED_UI;
  // The working set the ids are taken from depends on the viewport that the event's objectId maps
  // to.
  const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
  // Isolating with nothing selected keeps every visible primitive; hiding them all instead would
  // blank the view, so Hide takes the selection only.
  std::vector<unsigned> ids;
  // Going through a const library limits this step to read access. The last argument is false for
  // Hide and true for Isolate, which switches on the fallback described above.
  std::as_const(CAppData::GetLib())
      .GetMultiMesh()
      .GetActivePrimitiveIDs(ids, mode.GetPrimType(),
                             static_cast<NJIX::IWS>(CAppData::GetWorkingSetFlags(viewport, true, false)), !hide);
  // Returning here keeps a command with an empty list from being run.
  if (ids.empty()) {
    app.GetPort().ShowTitledBox(CAppPort::BOX_INFO, "Current selection is empty.",
                                hide ? "Please select something you want to hide." : "Please select something to isolate.");
    return;
  }
  NJIX::CTaskHideParams params(NJIX::VP_ADDDEFAULT);
  params.Add(hide ? "Hide" : "Isolate", NJIX::CRef(true));
  // The ids are collected as unsigned but passed as a list of int, hence the copy.
  params.Add("UseList", NJIX::CRef(std::vector<int>(ids.begin(), ids.end())));
  params.Add("Deselect", NJIX::CRef(true));
  params.Add("PrimType", NJIX::CRef(primType));
  app.ExecuteCommand(JIXID_CMD_HIDE, params, true, false, false);
}

void CFeatureVisibility::UpdateFromData(const NJIX::CRef&)
{
}
