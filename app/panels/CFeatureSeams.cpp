/*
 * Turns the cut and weld buttons into queued commands, working on the selection or, when that is
 * empty, on the edge under the mouse. OnCommandEvent finds the viewport, calls Cut or Weld, and
 * lets LiveCut queue an unfold or optimize behind them if they report that they posted something.
 * Nothing here edits the mesh: it is only read to decide what to post. The panel keeps no state of
 * its own between presses; modes, preferences and the live setting are read anew each time.
 */
#include "app/panels/CFeatureSeams.h"

#include "app/base/CEditModeBoolBinder.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidgetCompositor.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureUnwrap.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/sizer.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// One bit per element mode, so a set of modes is a bitwise OR of these and can be given to a
// binder as one mask.
constexpr int kEdge = 1 << CEditMode::ELEMENT_EDGE;
constexpr int kPolygon = 1 << CEditMode::ELEMENT_POLYGON;
constexpr int kIsland = 1 << CEditMode::ELEMENT_ISLAND;

CApp& App()
{
  // The cast is to a reference, so it throws std::bad_cast if the current application object is
  // not a CApp.
  return dynamic_cast<CApp&>(CAppData::Current());
}

NJIX::CRef InElementModes(int mask)
{
  auto* binder = new CEditModeBoolBinder(CEditMode::ELEMENT_POINT);
  binder->elementMask = mask;
  return NJIX::CRef(binder);
}

NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

const NJIX::CMultiMeshUV& Mesh()
{
  // as_const selects the const access to the library, so the helpers here can read the mesh but
  // not change it.
  return std::as_const(CAppData::GetLib()).GetMultiMesh();
}

// The visible selected primitives of `type` in the islands of the working set, no fallback.
std::vector<unsigned> Selected(NJIX::PRIMTYPES type, CAppData::VIEWPORTS viewport, bool islandsSelected)
{
  std::vector<unsigned> ids;
  const unsigned flags = CAppData::GetWorkingSetFlags(viewport, islandsSelected, false);
  Mesh().GetActivePrimitiveIDs(ids, type, static_cast<NJIX::IWS>(flags), false);
  return ids;
}

// A seam edge lies on an island outline: fewer than two triangles, or one fill-in triangle.
bool IsSeamEdge(int edge)
{
  const NJIX::CMultiMeshUV& mesh = Mesh();
  // The sign is tested before the cast, because -1 as unsigned would be a huge index. "No edge"
  // therefore answers false, just like an inner edge, and callers have to test for a negative
  // index themselves.
  if (edge < 0 || unsigned(edge) >= mesh.GetEdgesNB())
    return false;
  return (mesh.GetEdge(unsigned(edge)).GetProperties() & NJIX::CEdgeUV::FRONTIER_MASK) != 0;
}

}

CFeatureSeams::CFeatureSeams()
{
  SetLabel("Seams");
  SetHelp("These tools change the topology of the UV polygons: Cut separates polygons along edges (it makes "
          "seams), Weld stitches borders back together. They work in the edge, polygon and island element "
          "modes. 'C' cuts the selected edges or polygons, 'W' welds the selected edges, polygons or islands; "
          "with nothing selected in edge mode both act on the edge under the mouse. \"Weld Self Islands\" keeps "
          "only the edges whose two sides lie on the same island, \"Weld Across Islands\" only the edges between "
          "different islands. In edge mode a weld moves the edges differently depending on whether one or both "
          "sides of a seam are selected.");
  // Icon cells as the mosaic is drawn: column first, then row.
  const auto button = [this](JIXIDS id, const char* label, const char* hotkey, int column, int row, int modes,
                             const char* help) {
    // The feature has to be registered before SetFeat can look it up by id and attach the
    // condition.
    RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
    SetFeat(id).SetEnableCondition(InElementModes(modes));
  };
  // The three choices bind the same variable with a different fixed value, 0, 1 or 2. LiveCut
  // tests for those numbers, so both places have to change together.
  const auto radio = [this](JIXIDS id, int value, const char* label, int column, int row, const char* help) {
    RegRadio(id, NJixIds::MacroName(id), Bound("Vars.LiveCut", NJIX::CVal(value)), label, "", help, column, row);
    SetFeat(id).SetEnableCondition(InElementModes(kEdge | kPolygon | kIsland));
  };
  // The mask leaves out the island mode, so Cut is disabled there while the weld buttons stay
  // enabled.
  button(JIXID_CUT_UI, "Cut", "C", 1, 0, kEdge | kPolygon,
         "Use edge selection or polygon selection to create seams on the mesh. If the selection is empty, the "
         "edge located under the mouse pointer will be cut.");
  radio(JIXID_LIVE_CUT_DISABLED_UI, 0, "Live Cut Disabled", 4, 7,
        "Do nothing after a cut or weld (Preferable for heavy meshes)");
  radio(JIXID_LIVE_CUT_UNFOLD_UI, 1, "Live Cut ReUnfold", 4, 8,
        "Re unfold edited mesh after a cut or weld operation (Disable it for heavy meshes since it can slow "
        "down the responsiveness)");
  radio(JIXID_LIVE_CUT_OPTIMIZE_UI, 2, "Live Cut ReOptimize", 4, 9,
        "Re optimize edited mesh after a cut or weld operation (Disable it for heavy meshes since it can slow "
        "down the responsiveness)");
  button(JIXID_WELD_UI, "Weld", "W", 1, 3, kEdge | kPolygon | kIsland,
         "Weld selected edges, selected polygons, or selected islands (the opposite of Cut). If the selection "
         "is empty, the edge located under the mouse pointer if any will be welded.");
  button(JIXID_WELD_SELF_ISLAND_UI, "Weld Self Islands", "Shift-W", 0, 3, kEdge | kPolygon | kIsland,
         "Weld island's borders independently, without welding across islands.");
  button(JIXID_WELD_ACROSS_ISLANDS_UI, "Weld Across Islands", "Ctrl-W", 2, 0, kEdge | kPolygon | kIsland,
         "Weld borders across islands only.");
  RegToggle(JIXID_WELD_TRANSFORM_ISLANDS_ENABLED_UI, NJixIds::MacroName(JIXID_WELD_TRANSFORM_ISLANDS_ENABLED_UI),
            Bound("Prefs.Weld.TransformIslandsEnabled"), "Transform Island Enable", "",
            "Align islands to the welded edges before welding. Available only for simple Weld.", -1, -1);
  SetFeat(JIXID_WELD_TRANSFORM_ISLANDS_ENABLED_UI).SetEnableCondition(InElementModes(kEdge));
}

wxWindow* CFeatureSeams::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                      const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  const int margin = GetSpacing();
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  auto* cutWeld = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Cut & Weld", GetBoxMargin(), 0);
  auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
  // The grid fills row by row: Cut and Weld on top, the two restricted welds below.
  for (const JIXIDS control : {JIXID_CUT_UI, JIXID_WELD_UI, JIXID_WELD_SELF_ISLAND_UI, JIXID_WELD_ACROSS_ISLANDS_UI})
    grid->Add(CreateBitmapButton(*this, cutWeld, control, wxDefaultSize, 0, ""), 1, wxEXPAND, 0);
  for (int k = 0; k < 2; ++k) {
    grid->AddGrowableRow(k);
    grid->AddGrowableCol(k);
  }
  cutWeld->Add(grid, 1, wxEXPAND, 0);
  row->Add(cutWeld, 0, wxEXPAND | wxALL, margin);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(CreateButton(*this, window, JIXID_WELD_TRANSFORM_ISLANDS_ENABLED_UI, "Transform Islands", wxDefaultSize,
                           0),
              0, wxEXPAND | wxALL, margin);
  auto* live = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Update Unwrap", GetBoxMargin(), 0);
  for (const auto& [control, caption] : {std::pair{JIXID_LIVE_CUT_DISABLED_UI, "Off"},
                                         std::pair{JIXID_LIVE_CUT_UNFOLD_UI, "Live U"},
                                         std::pair{JIXID_LIVE_CUT_OPTIMIZE_UI, "Live O"}})
    live->Add(CreateButton(*this, live, control, caption, wxDefaultSize, 0), 1, wxEXPAND, 0);
  column->Add(live, 0, wxEXPAND | wxALL, margin);
  row->Add(column, 0, wxEXPAND, 0);

  window->SetSizer(row);
  row->Fit(window);
  return window;
}

// Asks the UV view first, then the 3D view, and uses the first one that has the focus or the mouse
// capture. Its answer is final: if no edge lies under the mouse there, the other view is not
// tried. Without such a view the result is -1.
int CFeatureSeams::HoveredEdge()
{
  constexpr unsigned kAll = CJIXGLWidgetCompositor::kOpenEnd;
  for (const bool is3D : {false, true}) {
    const CFeatureViewport* view = CFeatureViewport::Find(is3D);
    CGLCanvas* canvas = view != nullptr ? view->GetCanvas() : nullptr;
    if (canvas != nullptr && canvas->HasFocusOrCapture())
      return canvas->UnderMouse(CEditMode::ELEMENT_EDGE, kAll, kAll);
  }
  return -1;
}

void CFeatureSeams::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  // Stopping goes straight to the handler and returns before any viewport or command is worked
  // out; nothing is queued for it.
  if (event.id == JIXID_STOP_COMPUTATION_UI) {
    app.GetHandler().StopWorkingThread();
    return;
  }
  const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
  bool queued = false;
  if (event.id == JIXID_CUT_UI)
    queued = Cut(viewport);
  else if (event.id == JIXID_WELD_UI || event.id == JIXID_WELD_ACROSS_ISLANDS_UI ||
           event.id == JIXID_WELD_SELF_ISLAND_UI)
    queued = Weld(event.id, viewport);
  else {
    // Other ids, such as the live choices and the transform toggle, take the base class's handling
    // and never lead to a live update.
    CFeature::OnCommandEvent(event);
    return;
  }
  // Only what this press queued is re-unfolded: another command waiting in the queue is not a cut.
  if (queued)
    LiveCut(viewport);
}

// Returns true when a command was posted, which says nothing about its outcome; false means there
// was nothing to cut.
bool CFeatureSeams::Cut(CAppData::VIEWPORTS viewport)
{
  const CEditMode& mode = CAppData::GetEditMode();
  std::vector<unsigned> selected;
  // In other modes the list stays empty, so the code below falls back to the edge under the mouse.
  if (mode.HasMode(CEditMode::ELEMENT_EDGE) || mode.HasMode(CEditMode::ELEMENT_POLYGON))
    selected = Selected(mode.GetPrimType(), viewport, false);
  NJIX::CTaskCutParams params(NJIX::VP_ADDDEFAULT);
  params.SetString("WorkingSet") = CApp::GetWorkingSetString(viewport, false, false);
  // The list only decides which branch is taken. With a selection the command gets the primitive
  // type and the working set but no ids.
  if (!selected.empty()) {
    params.SetPrimType(mode.GetPrimType());
  } else {
    const int hovered = HoveredEdge();
    // An edge already on an outline has nothing left to separate, so the press is ignored.
    if (hovered < 0 || IsSeamEdge(hovered))
      return false;
    // The type is fixed to edge whatever the mode is: in polygon mode with nothing selected,
    // hovering edge 42 posts a cut of edge 42, not of a polygon.
    params.SetPrimType(NJIX::PRIMTYPE_EDGE);
    params.Add("IDs", NJIX::CRef(std::vector<int>{hovered}));
  }
  App().PostCommand(JIXID_CMD_CUT, params, true);
  return true;
}

bool CFeatureSeams::Weld(JIXIDS id, CAppData::VIEWPORTS viewport)
{
  const CEditMode& mode = CAppData::GetEditMode();
  int hovered = -1;
  // The mouse matters only in edge mode with nothing selected. Otherwise hovered stays -1, which
  // the rest of the method reads as "use the selection".
  if (mode.HasMode(CEditMode::ELEMENT_EDGE) && Selected(NJIX::PRIMTYPE_EDGE, viewport, false).empty()) {
    hovered = HoveredEdge();
    // The reverse of the test in Cut: a weld needs an edge that lies on a seam, since an inner
    // edge is already joined.
    if (hovered < 0 || !IsSeamEdge(hovered))
      return false;
  }
  NJIX::CTaskWeldParams params(NJIX::VP_ADDDEFAULT);
  // The simple weld sets no mode and keeps the default of the parameters.
  if (id == JIXID_WELD_ACROSS_ISLANDS_UI)
    params.SetString("Mode") = "AcrossIslands";
  else if (id == JIXID_WELD_SELF_ISLAND_UI)
    params.SetString("Mode") = "SelfIslands";

  CApp& app = App();
  // The path has no "Prefs." prefix here because it is read from the preferences object itself; it
  // is the setting the toggle binds.
  if (id == JIXID_WELD_UI && CAppData::GetPrefs().GetBool("Weld.TransformIslandsEnabled")) {
    // The move below names no edges and works from the selection, so the hovered edge has to be
    // selected by a command posted before it.
    if (hovered >= 0) {
      NJIX::CTaskSelectParams select(NJIX::VP_ADDDEFAULT);
      select.SetPrimType(NJIX::PRIMTYPE_EDGE);
      select.Enable(NJIX::T_SELECT_LIST);
      select.Enable(NJIX::T_SELECT_SELECT);
      select.AddPrim(std::uint32_t(hovered));
      app.PostCommand(JIXID_CMD_SELECT, select, true);
    }
    // The move is posted ahead of the weld, so the islands are aligned by their edge pairs before
    // the borders are joined.
    NJIX::CTaskMoveParams move(NJIX::VP_ADDDEFAULT);
    move.Add("PrimType", NJIX::CRef(std::string("Edge")));
    move.Add("Geometrical", NJIX::CRef(std::string("TransformIslandsByEdgePairs")));
    move.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, false, false)));
    app.PostCommand(JIXID_CMD_MOVE, move, true);
  }
  if (hovered < 0 || id != JIXID_WELD_UI) {
    params.SetPrimType(mode.GetPrimType());
    params.SetString("WorkingSet") = CApp::GetWorkingSetString(viewport, true, false);
  } else {
    // A simple weld of a hovered edge names it by id, so the list holds exactly that one edge.
    params.SetPrimType(NJIX::PRIMTYPE_EDGE);
    params.Add("IDs", NJIX::CRef(std::vector<int>{hovered}));
  }
  app.PostCommand(JIXID_CMD_WELD, params, true);
  return true;
}

// Has to be called after the cut or weld was posted, so that its own command stands behind it in
// the queue.
void CFeatureSeams::LiveCut(CAppData::VIEWPORTS viewport)
{
  CApp& app = App();
  // 1 posts an unfold and 2 an optimize; 0, like any other value, posts nothing.
  const int live = CAppData::GetVars().GetInt("LiveCut");
  if (live == 1) {
    // The parameters come from the unwrap panel's own builders, with ProcessJustCut added on top
    // in both branches.
    NJIX::CTaskUnfoldParams unfold = CFeatureUnwrap::CreateUnfoldParams(viewport, {}, true);
    unfold.Add("ProcessJustCut", NJIX::CRef(true));
    app.PostCommand(JIXID_CMD_UNFOLD, unfold, true);
  } else if (live == 2) {
    NJIX::CTaskOptimizeParams optimize = CFeatureUnwrap::CreateOptimizeParams(viewport, {});
    optimize.Add("ProcessJustCut", NJIX::CRef(true));
    app.PostCommand(JIXID_CMD_OPTIMIZE, optimize, true);
  }
}
