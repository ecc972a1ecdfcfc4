/*
 * Turns a press of a selection button into parameter tables and queues them as commands on the
 * application. OnCommandEvent picks out the ids it handles itself, Commands decides what each of
 * those queues, and RecipeOf with SelectParams builds the table for the ordinary selections, while
 * SimilarParams serves the two buttons that work across similar islands. The edit mode and the
 * preferences are read at the moment of the press, so nothing has to be refreshed when they
 * change. A new selection button needs its registration in the constructor and a row in the recipe
 * table; without the row its event goes to the base class.
 */
#include "app/panels/CFeatureSelect.h"

#include "app/base/CAppData.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsSelect.h"

#include <wx/sizer.h>

#include <utility>
#include <string>

namespace {

using E = CEditMode;

// The element modes a selection button acts in, as a mask of (1 << ElementMode).
constexpr int kAny = 15;
// Bit 0 is points, bit 1 edges, bit 2 polygons and bit 3 islands, so kPolygonIsland is 4 + 8 = 12.
// The values follow the order of the ElementMode enumerators and must change with it.
constexpr int kPointEdge = 3;
constexpr int kEdge = 2;
constexpr int kPolygonIsland = 12;
constexpr int kPointEdgePolygon = 7;

// The cast is to a reference, so a current application object that is not a CApp throws
// std::bad_cast instead of giving null.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// A button that acts in one mode only leaves b at -1, which is none of the four element modes.
NJIX::CRef EnabledIn(E::ELEMENTMODES a, E::ELEMENTMODES b = static_cast<E::ELEMENTMODES>(-1))
{
  return NJIX::CRef(new CEditModeBoolBinder(a, b));
}

// How one selection button builds its table.
struct CSelectRecipe {
  JIXIDS button;
  // Commands tests this mask on every press, independently of the enable condition given at
  // registration, so a press that arrives in another mode still queues nothing.
  int modes;
  // Addresses of the library's named flags, dereferenced only when SelectParams runs; the strings
  // have to outlive the static table.
  std::vector<const std::string*> flags;
  // "Polygon" in place of "Triangle" (245, 250); 235 takes "Polygon" in polygon mode only, which is
  // the same rule since only the polygon mode gives "Triangle".
  bool polygonForTriangle = false;
  // Whether the edit mode's auto-hide setting is passed on with the selection. Off for the
  // conversion from polygons and for the overlaps.
  bool autoHide = true;
  // The UV view's working set whatever view the event concerns (245).
  bool uvWorkingSet = false;
};

// Linear search by id. The result points into a static table and stays valid until the program
// ends; null means that the id has no recipe, which is also the answer for the two similar-island
// buttons, handled apart in Commands.
const CSelectRecipe* RecipeOf(JIXIDS button)
{
  using namespace NJIX;
  // The trailing booleans are positional: polygonForTriangle, autoHide, uvWorkingSet. The overlaps
  // row, ending in true, false, true, therefore asks for polygons, no auto-hide and the UV view's
  // working set. Adding a field to CSelectRecipe anywhere but at the end shifts the meaning of
  // these rows.
  static const CSelectRecipe recipes[] = {
      {JIXID_SELECTION_ALL_UI, kAny, {&T_SELECT_SELECT, &T_SELECT_ALL}},
      {JIXID_SELECTION_CLEAR_UI, kAny, {&T_SELECT_DESELECT, &T_SELECT_ALL}},
      {JIXID_SELECTION_INVERT_UI, kAny, {&T_SELECT_MIRROR, &T_SELECT_ALL}},
      {JIXID_SELECT_BORDER_UI, kPointEdge, {&T_SELECT_SELECT, &T_SELECT_BORDER}},
      {JIXID_SELECT_ELEMENTS_UI, kPolygonIsland, {&T_SELECT_SELECT, &T_SELECT_ELEMENT}, true},
      {JIXID_SELECT_LOOP_UI, kEdge, {&T_SELECT_SELECTED, &T_SELECT_SELECT, &T_SELECT_LOOP}},
      {JIXID_SELECT_PARALLEL_EDGES_UI, kEdge, {&T_SELECT_SELECTED, &T_SELECT_SELECT, &T_SELECT_PARALLEL}},
      {JIXID_SELECT_CONVERT_FROM_POLY_UI, kEdge, {&T_SELECT_SELECT}, false, false},
      {JIXID_SELECT_SMOOTHING_GROUPS_FRONTIERS_UI, kPointEdge, {&T_SELECT_SELECT, &T_SELECT_SMOOTH_GROUPS}},
      // The file's polygroups, not a second copy of the materials' frontiers.
      {JIXID_SELECT_GROUPS_FRONTIERS_UI, kPointEdge, {&T_SELECT_SELECT, &T_SELECT_POLY_GROUPS}},
      {JIXID_SELECT_MATERIALS_GROUPS_FRONTIERS_UI, kPointEdge, {&T_SELECT_SELECT, &T_SELECT_MATERIALS}},
      {JIXID_SELECTION_GROW_UI, kPointEdgePolygon, {&T_SELECT_SELECT, &T_SELECT_GROW}},
      {JIXID_SELECTION_UNGROW_UI, kPointEdgePolygon, {&T_SELECT_DESELECT, &T_SELECT_UNGROW}},
      {JIXID_SELECT_FLIPPED_NORMALS_UI, kAny, {&T_SELECT_SELECT, &T_SELECT_INVERTED_NORMALS}, true},
      {JIXID_SELECT_OVERLAPS_UI, kPolygonIsland, {&T_SELECT_SELECT, &T_SELECT_RESET_BEFORE, &T_SELECT_OVERLAPS}, true,
       false, true},
  };
  for (const CSelectRecipe& recipe : recipes)
    if (recipe.button == button)
      return &recipe;
  return nullptr;
}

// Builds the table of one JIXID_CMD_SELECT: primitive type, the recipe's flags, the extras of two
// particular buttons, the working set and the auto-hide flag. The caller has already checked that
// the recipe acts in the current mode.
NJIX::CVal SelectParams(const CSelectRecipe& recipe, const CEditMode& mode, int viewport)
{
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  NJIX::PRIMTYPES type = mode.GetPrimType();
  // Only the triangle type is replaced. Select Flipped in polygon mode asks for polygons, while in
  // edge or island mode the type of the mode goes through unchanged.
  if (recipe.polygonForTriangle && type == NJIX::PRIMTYPE_TRI)
    type = NJIX::PRIMTYPE_POLY;
  params.SetPrimType(type);
  for (const std::string* flag : recipe.flags)
    params.Enable(*flag);
  // The source of the conversion is fixed to polygons; its target is the primitive type set above,
  // which is that of edge mode since the recipe allows no other.
  if (recipe.button == JIXID_SELECT_CONVERT_FROM_POLY_UI)
    params.Add("Convert.Source", NJIX::CRef("Polygon"));
  // The two loop options are read from the preferences at each press, so a changed preference
  // takes effect with the next loop selection.
  if (recipe.button == JIXID_SELECT_LOOP_UI) {
    const CAppPrefs& prefs = CAppData::GetPrefs();
    if (prefs.GetBool("EdgeLoop.GeometryBased"))
      params.Enable(NJIX::T_SELECT_LOOP_GEOMETRY_BASED);
    if (prefs.GetBool("EdgeLoop.StopAtSelection"))
      params.Enable(NJIX::T_SELECT_LOOP_STOP_AT_SELECTION);
  }
  // The overlaps take the UV view's working set even when the button or hotkey was used over
  // another view.
  const auto view = static_cast<CAppData::VIEWPORTS>(recipe.uvWorkingSet ? CAppData::VIEWPORT_UV : viewport);
  params.SetString("WorkingSet") = CApp::GetWorkingSetString(view, false, false);
  if (recipe.autoHide && mode.GetAutoHideMode())
    params.Enable(NJIX::T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS);
  return params;
}

// Table of one JIXID_CMD_ISLAND_COPY. Both similar-island buttons share the orientation and area
// settings and differ only in the mode string and the working set, which Commands supplies.
NJIX::CVal SimilarParams(const std::string& mode, const std::string& workingSet)
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  NJIX::CTaskTopoCopyParams params(NJIX::VP_ADDDEFAULT);
  params.SetString("Mode") = mode;
  params.SetString("WorkingSet") = workingSet;
  params.Add("Orientation", NJIX::CRef(prefs.GetString("Similar.Mode")));
  // The preference holds a similarity and the task wants a tolerance, so the value is turned
  // round: a similarity of 0.75 gives a threshold of 0.25, and 1.0 gives 0.
  params.Add("AreaThreshold", NJIX::CRef(1.0 - prefs.GetDouble("Similar.AreaSimilarity")));
  return params;
}

}

// Registration comes before any window exists: CreateWindow later looks the controls up by the ids
// given here. Enable conditions are attached through the reference that the button lambda returns.
CFeatureSelect::CFeatureSelect()
{
  SetLabel("Select");
  SetHelp("The tools of this panel depend on the current element mode (points, edges, polygons or islands), and "
          "many of them work from the existing selection: loops, rings, grow and shrink start from what is "
          "selected. The model groups dialog selects the objects, materials, smoothing groups and groups that "
          "the imported file carried.");
  // Icon cells as the mosaic is drawn: column first, then row.
  const auto button = [this](JIXIDS id, const char* label, const char* hotkey, int column, int row,
                             const char* help) -> CFeatureWidget& {
    // RegButton takes the help text before the icon cell, whereas the lambda takes it last, so
    // that the long strings end each call below.
    return RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
  };
  // All, Clear and Invert carry no enable condition, as their recipes accept each of the four
  // element modes.
  button(JIXID_SELECTION_ALL_UI, "Select All", "Ctrl-A", 10, 7, "Select all");
  button(JIXID_SELECTION_CLEAR_UI, "Clear", "BACK", 2, 9, "Clear current selection");
  // The buttons registered with the cell -1, -1 (this one and the three frontier buttons) are not
  // among those that CreateWindow places.
  button(JIXID_SELECTION_INVERT_UI, "Invert", "Ctrl-I", -1, -1, "Invert current selection");
  button(JIXID_SELECT_BORDER_UI, "Select Borders", "Ctrl-B", 3, 3,
         "Select points or edges situated on island's frontiers")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POINT, E::ELEMENT_EDGE));
  button(JIXID_SELECT_ELEMENTS_UI, "Select Elements", "", 0, 10,
         "Select mesh element using current selection state. Note: Also assigned to middle mouse double click.")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POLYGON, E::ELEMENT_ISLAND));
  button(JIXID_SELECT_LOOP_UI, "Select Loops", "Alt-X", 4, 2, "Select loops of starting from current edge selection")
      .SetEnableCondition(EnabledIn(E::ELEMENT_EDGE));
  button(JIXID_SELECT_PARALLEL_EDGES_UI, "Select Parallel", "Shift-X", 3, 5, "Select Parallel Edges")
      .SetEnableCondition(EnabledIn(E::ELEMENT_EDGE));
  button(JIXID_SELECT_CONVERT_FROM_POLY_UI, "Convert From Poly", "", 6, 10,
         "Convert current polygon selection to the current primitive type")
      .SetEnableCondition(EnabledIn(E::ELEMENT_EDGE));
  // The toggle is bound to a path of the data tree and queues no command; OnCommandEvent hands its
  // event to the base class.
  RegToggle(JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI, NJixIds::MacroName(JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI),
            NJIX::CRef(new CBinder("Vars.UI.Display.DialogPolygroupSelectionShown", NJIX::CVal())),
            "Show Model Groups...", "",
            "Show / Hide a selection dialog helper for selecting polygons related information coming from the "
            "imported file",
            8, 5);
  // The frontier buttons act in point and edge mode only, so they are enabled there only.
  button(JIXID_SELECT_SMOOTHING_GROUPS_FRONTIERS_UI, "Select Smoothing Group's Frontiers", "", -1, -1,
         "Select smoothing group's frontiers imported from model file (on all visible islands)")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POINT, E::ELEMENT_EDGE));
  button(JIXID_SELECT_GROUPS_FRONTIERS_UI, "Select Group's Frontiers", "", -1, -1,
         "Select groups frontier's imported from model file (on all visible islands)")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POINT, E::ELEMENT_EDGE));
  button(JIXID_SELECT_MATERIALS_GROUPS_FRONTIERS_UI, "Select Material Group's Frontiers", "", -1, -1,
         "Select material group's frontiers imported from model file (on all visible islands)")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POINT, E::ELEMENT_EDGE));
  button(JIXID_SELECT_SIMILAR_ISLANDS_UI, "Select Similar Islands", "Ctrl-M", 10, 4,
         "Select the others islands having the same vertices/face connectivity")
      .SetEnableCondition(EnabledIn(E::ELEMENT_ISLAND));
  // Grow and UnGrow have no enable condition, but their mask is 7: in island mode, bit 3, Commands
  // returns an empty list and the press does nothing.
  button(JIXID_SELECTION_GROW_UI, "Grow ", "KP_ADD", 10, 5, "Grow polygon/edge/point selection");
  button(JIXID_SELECTION_UNGROW_UI, "UnGrow", "KP_SUBTRACT", 10, 6, "UnGrow polygon/edge/point selection");
  button(JIXID_SELECT_FLIPPED_NORMALS_UI, "Select Flipped", "", 0, 11,
         "Select all inverted polygons or inverted all islands. Inverted means that the element's normals are "
         "facing downward in UV Space.")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POLYGON, E::ELEMENT_ISLAND));
  button(JIXID_ISLAND_COPY_EDGESEL_UI, "Clone Selection Across Similar Islands", "Alt-C", 7, 0,
         "Copy edge selection across islands that have the same topology")
      .SetEnableCondition(EnabledIn(E::ELEMENT_EDGE));
  button(JIXID_SELECT_OVERLAPS_UI, "Select Overlaps", "Alt-L", 3, 10,
         "Select the polygon that overlaps other. In island selection mode it will select islands that have at "
         "least one triangle that overlaps with some other triangles.")
      .SetEnableCondition(EnabledIn(E::ELEMENT_POLYGON, E::ELEMENT_ISLAND));
}

// Lays out two boxes, one above the other, from controls registered earlier: this panel's own, and
// the similarity controls that are registered with the application object.
wxWindow* CFeatureSelect::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                       const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* classics = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Classics", GetBoxMargin(), 0);
  for (const JIXIDS button : {JIXID_SELECTION_CLEAR_UI, JIXID_SELECT_BORDER_UI, JIXID_SELECT_CONVERT_FROM_POLY_UI,
                              JIXID_SELECT_LOOP_UI, JIXID_SELECT_PARALLEL_EDGES_UI, JIXID_SELECTION_ALL_UI,
                              JIXID_SELECTION_GROW_UI, JIXID_SELECTION_UNGROW_UI,
                              JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI, JIXID_SELECT_OVERLAPS_UI,
                              JIXID_SELECT_FLIPPED_NORMALS_UI, JIXID_SELECT_ELEMENTS_UI})
    classics->Add(CreateBitmapButton(*this, classics, button, wxDefaultSize, 0, ""), 0, wxEXPAND, 0);
  column->Add(classics, 0, wxEXPAND | wxALL, GetBorder());

  // The similarity controls are the application's; the panel only places them.
  CFeature& root = App();
  // The mode buttons and the similarity value are created from root, the two action buttons from
  // this panel, because each control is looked up in the feature that registered it.
  auto* similar = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Similar Islands", GetBoxMargin(), 0);
  for (const auto& [mode, text] : {std::pair{JIXID_SELECT_SIMILAR_MODE_BOTH_UI, "B"},
                                   std::pair{JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, "P"},
                                   std::pair{JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, "S"}})
    similar->Add(CreateButton(root, similar, mode, text, wxDefaultSize, 0), 0, wxEXPAND, 0);
  // Proportion 1 lets the similarity control take the width left over by the buttons around it.
  similar->Add(CreateCtrlDouble(root, similar, JIXID_SELECT_SIMILARITY_UI, wxSize(100, -1), 0, "Similarity"), 1,
               wxEXPAND, 0);
  for (const JIXIDS button : {JIXID_ISLAND_COPY_EDGESEL_UI, JIXID_SELECT_SIMILAR_ISLANDS_UI})
    similar->Add(CreateBitmapButton(*this, similar, button, wxDefaultSize, 0, ""), 0, wxEXPAND, 0);
  column->Add(similar, 1, wxEXPAND | wxALL, GetBorder());

  window->SetSizer(column);
  // The minimum size is computed from the sizer's contents, so this has to follow the adding of
  // both boxes.
  column->SetSizeHints(window);
  window->Fit();
  return window;
}

// Only builds the list and executes nothing, so it can be called to see what a button would do.
// The similar-island buttons are answered first, without a check of the element mode here; the
// others go through their recipe.
std::vector<CFeatureSelect::CPost> CFeatureSelect::Commands(JIXIDS button, int viewport)
{
  const CEditMode& mode = CAppData::GetEditMode();
  const auto view = static_cast<CAppData::VIEWPORTS>(viewport);
  if (button == JIXID_SELECT_SIMILAR_ISLANDS_UI)
    return {{JIXID_CMD_ISLAND_COPY, SimilarParams("SelectSimilarIslands", CApp::GetWorkingSetString(view, false, false))}};
  if (button == JIXID_ISLAND_COPY_EDGESEL_UI)
    return {{JIXID_CMD_ISLAND_COPY, SimilarParams("EdgeSelection", CApp::GetWorkingSetString(view, true, false))}};
  const CSelectRecipe* recipe = RecipeOf(button);
  // For example, Select Borders has mask 3; in polygon mode 1 << 2 is 4, and 3 & 4 is 0, so the
  // list is empty. The null test must come first, as the mask is read through the pointer.
  if (recipe == nullptr || (recipe->modes & (1 << mode.GetElementMode())) == 0)
    return {};
  std::vector<CPost> posts{{JIXID_CMD_SELECT, SelectParams(*recipe, mode, viewport)}};
  if (button == JIXID_SELECTION_CLEAR_UI) {
    // Clearing also lets go of every island group, in the same undo step.
    NJIX::CTaskSelectParams groups(NJIX::VP_ADDDEFAULT);
    // The type is set to island groups whatever the element mode, which is why this needs a second
    // table: one table carries a single primitive type.
    groups.SetPrimType(NJIX::PRIMTYPE_ISLAND_GROUP);
    groups.Enable(NJIX::T_SELECT_DESELECT);
    groups.Enable(NJIX::T_SELECT_ALL);
    posts.push_back({JIXID_CMD_SELECT, groups});
  }
  return posts;
}

// The stop request is dealt with first and goes straight to the handler, not through
// ExecuteCommand, as it concerns the command that is already running.
void CFeatureSelect::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  if (event.id == JIXID_STOP_COMPUTATION_UI) {
    app.GetHandler().StopWorkingThread();
    return;
  }
  // The two similar-island ids are named here because RecipeOf returns null for them; without
  // these tests their events would go to the base class and queue nothing.
  if (event.id == JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI || (event.id != JIXID_SELECT_SIMILAR_ISLANDS_UI &&
                                                            event.id != JIXID_ISLAND_COPY_EDGESEL_UI &&
                                                            RecipeOf(event.id) == nullptr)) {
    CFeature::OnCommandEvent(event);
    return;
  }
  // The list is built once, before the first command is executed, so both tables of Clear come
  // from the same edit mode and view.
  for (const CPost& post : Commands(event.id, app.EvtToVP(event.objectId)))
    app.ExecuteCommand(post.command, post.params, true, false, false);
}
