/*
 * Turns presses on the unfold, optimize and constraint buttons into parameter tables and queues
 * them as commands for the mesh library. Control registration ties each toggle and number field to
 * a path in the data tree, and the parameter builders read those settings back when a button is
 * pressed, so the panel itself holds none of them. A press goes through OnCommandEvent, which
 * settles the viewport and a possible hovered island, picks the builder and hands the table to the
 * application. Optimize also computes a warning from its own table, and an unfold of a mesh with
 * nothing flat yet queues distribution and packing behind it.
 */
#include "app/panels/CFeatureUnwrap.h"

#include "app/base/CEditModeBoolBinder.h"
#include "app/gl/CDisplayMesh.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidgetCompositor.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureLayout.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CBox3D.h"
#include "lib/core/NMiscTools.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/library/CTalvoUV.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <tuple>

#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

namespace {

NJIX::CRef Bound(const std::string& path)
{
  // The empty value makes this a plain binding to the setting at the path. RegisterControls builds
  // its binder directly where a condition has to hold while the setting is false.
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// True while the element mode is one of the modes of `mask` (bit 1 << mode).
NJIX::CRef InElementModes(int mask)
{
  auto* binder = new CEditModeBoolBinder(CEditMode::ELEMENT_POINT);
  binder->elementMask = mask;
  return NJIX::CRef(binder);
}

// One bit per element mode, so that modes combine with |: kEdge | kIsland makes a condition that
// holds in either of those two modes.
constexpr int kPoint = 1 << CEditMode::ELEMENT_POINT;
constexpr int kEdge = 1 << CEditMode::ELEMENT_EDGE;
constexpr int kPolygon = 1 << CEditMode::ELEMENT_POLYGON;
constexpr int kIsland = 1 << CEditMode::ELEMENT_ISLAND;

CApp& App()
{
  // The cast is to a reference, so a current application object of another type raises
  // std::bad_cast here instead of yielding a null pointer.
  return dynamic_cast<CApp&>(CAppData::Current());
}

const std::string& PrimTypeName()
{
  // Read at each call, so a table carries the mode in force when it is built. NeverUnfoldedWarning
  // turns the same text back into a type with StrToPrimType.
  return NJIX::NJIXTools::PrimTypeToStr(CAppData::GetEditMode().GetPrimType());
}

// Which islands a builder processes: the listed ones, else the selection, else the islands just cut
// (unfold only), else the visible islands of the given flatness.
void ChooseIslands(NJIX::CVal& params, CAppData::VIEWPORTS viewport, std::vector<int> islands, bool justCut,
                   const char* flatness)
{
  // Listed islands win over any selection and return early: the table gets their IDs and the type
  // "Island", whatever the element mode is, and no working set is added here. NeverUnfoldedWarning
  // therefore has to test for "IDs" before it reads "WorkingSet".
  if (!islands.empty()) {
    params.Add("IDs", NJIX::CRef(std::move(islands)));
    params.Add("PrimType", NJIX::CRef(std::string("Island")));
    return;
  }
  // The view's own working set is meant for the selection case. The other two branches add theirs
  // under the same key afterwards, so this line has to stay ahead of them.
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, true, false)));
  if (CApp::NonEmptySelectionSafe()) {
    params.Add("ProcessSelection", NJIX::CRef(true));
  } else if (justCut) {
    // Reached only when the caller asks for it and nothing is selected. CreateOptimizeParams and
    // Unfold both pass false for justCut.
    params.Add("ProcessJustCut", NJIX::CRef(true));
    params.Add("WorkingSet", NJIX::CRef(std::string("Visible")));
  } else {
    // Gives "Visible&NotFlat" for an unfold and "Visible&Flat" for an optimize. The std::string is
    // needed because two character pointers cannot be joined with +.
    params.Add("WorkingSet", NJIX::CRef(std::string("Visible&") + flatness));
  }
  params.Add("PrimType", NJIX::CRef(PrimTypeName()));
}

// The switches both tables carry only when on.
void AddSwitch(NJIX::CVal& params, const char* key, bool on)
{
  // An off switch is left out instead of being written as false, so whatever the table already
  // holds under that key stays in force.
  if (on)
    params.Add(key, NJIX::CRef(true));
}

// Whether a group that is neither the root nor a tile is selected.
bool RegularGroupSelected()
{
  // as_const picks the read-only access to the library, since this is a plain query. A mesh
  // without a root group counts as having no group selected.
  const NJIX::CRef root = std::as_const(CAppData::GetLib()).GetMultiMesh().Ref("RootGroup");
  if (!root)
    return false;
  bool selected = false;
  // The visitor has no early exit; it can only raise the flag, so the order of the visits does not
  // matter. The root is told apart by pointer, and Exists guards GetBool so that a group without
  // the flag counts as not selected.
  NJIX::CSubMeshGroup::Recursion(root, -1, [&](const NJIX::CRef& member) {
    const auto& group = dynamic_cast<const NJIX::CSubMeshGroup&>(*member);
    if (member.Ptr() != root.Ptr() && !group.IsTile() && group.Exists("TopoStable.Selected") &&
        group.GetBool("TopoStable.Selected"))
      selected = true;
  });
  return selected;
}

bool TileSelected()
{
  const NJIX::CRef root = std::as_const(CAppData::GetLib()).GetMultiMesh().Ref("RootGroup");
  if (!root)
    return false;
  bool selected = false;
  // The root is not excluded here as it is in RegularGroupSelected: a root that is itself a tile
  // and carries the selected flag counts.
  NJIX::CSubMeshGroup::Recursion(root, -1, [&](const NJIX::CRef& member) {
    const auto& group = dynamic_cast<const NJIX::CSubMeshGroup&>(*member);
    if (group.IsTile() && group.Exists("TopoStable.Selected") && group.GetBool("TopoStable.Selected"))
      selected = true;
  });
  return selected;
}

// Whether an island the views show is flat already: the mesh display's answer, or the mesh's
// own when no display is registered.
bool OneIslandFlat(CFeature& root)
{
  // A registered display settles the question alone, even when its answer is no; the mesh is not
  // asked as well.
  if (const CDisplayMesh* display = CFeatureMeshDisplay::Find(root))
    return display->OneUVSetFlat();
  const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
  // Both flags are joined into one working set, and a single island in it is enough. The cast
  // turns the combined number back into the enumeration type. Unfold uses the answer to recognise
  // the very first flattening.
  return !mesh.WorkingSetIDs(static_cast<NJIX::IWS>(NJIX::IWS_VISIBLE | NJIX::IWS_FLAT)).empty();
}

const char* const kUnwrapHelp =
    "Islands that carry at least one seam can be flattened with Unfold. An island that is flat already can be "
    "unfolded again: select it, or hover it with the mouse, and press 'U'. Optimize works on flat islands only "
    "and is reached the same way with 'O'.";

const char* const kConstraintsTip =
    "Constraints are kept by Unfold and Optimize: pinned points stay where they are, horizontal and vertical "
    "edges stay horizontal or vertical, aligned edges stay on one line. Select the elements, click the "
    "constraint's icon, then Unfold or Optimize again.";

}

CFeatureUnwrap::CFeatureUnwrap()
{
  SetLabel("Unwrap");
  SetHelp(kUnwrapHelp);
  // Only the controls are registered here; their windows come later from CreateWindow, which
  // refers to them by id. An id used there has to be registered first.
  RegisterControls();
}

CFeatureUnwrap::~CFeatureUnwrap() = default;

void CFeatureUnwrap::RegisterControls()
{
  // Icon cells as the mosaic is drawn: column first, then row.
  const auto button = [this](JIXIDS id, const char* label, const char* hotkey, int column, int row,
                             const char* help) -> CFeatureWidget& {
    // The lambda takes the icon cell before the help text, while RegButton wants the help first,
    // so the arguments change places here. The macro name is derived from the id and needs no
    // entry of its own.
    return RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
  };
  const auto toggle = [this](JIXIDS id, const char* path, const char* label, const char* help) -> CFeatureWidget& {
    // Toggles have no hotkey and pass -1 for both numbers where a button gives its icon column and
    // row.
    return RegToggle(id, NJixIds::MacroName(id), Bound(path), label, "", help, -1, -1);
  };
  // The largest 32-bit signed integer. It serves as the upper limit in both ranges of the
  // iteration fields, which leaves the lower limit of 1 as the only practical bound.
  constexpr int kIntMax = 2147483647;

  button(JIXID_UNFOLD_UI, "Unfold Selected/Hovered", "U", 0, 6,
         "Unfold/Flatten Islands (on selected islands, if none selected: applied on island under the mouse pointer or "
         "if none applied on non-flat islands or island that have been cut/weld in the previous task)");
  button(JIXID_OPTIMIZE_UI, "Optimize Selected/Hovered", "O", 0, 4,
         "Optimize uv coordinates for less distortion (on selected islands, or if none selected: applied on island "
         "under the mouse pointer, or on all islands if none selected, or on selected points/polygons/edges)");
  // Binder paths start at the root of the data tree, so the key is "Prefs.UnfoldIte" here and
  // plain "UnfoldIte" in CreateUnfoldParams, which reads from the preferences table. Renaming a
  // setting means changing both places, and the same goes for the other bound controls.
  RegInt(JIXID_UNFOLD_ITERATIONS_UI, NJixIds::MacroName(JIXID_UNFOLD_ITERATIONS_UI), Bound("Prefs.UnfoldIte"),
         "Optimize Iteration Count After Unfold", "Number of optimize iterations added after an unfold operation.", 1,
         kIntMax, 1, kIntMax);
  RegInt(JIXID_OPTIMIZE_ITERATIONS_UI, NJixIds::MacroName(JIXID_OPTIMIZE_ITERATIONS_UI),
         Bound("Prefs.Optimize.Iterations"), "Optimize Iteration Count", "Number of iteration for the optimize algorithm.",
         1, kIntMax, 1, kIntMax);
  toggle(JIXID_UNWRAP_ITERATIONS_AUTO_ENABLE_UI, "Prefs.Optimize.IterationsAutoOn", "Distortion Energy Based Mode",
         "When active, Unfold and Optimize stop by themselves once the distortion energy is low enough or no longer "
         "decreases. When disabled, they stop after the given iteration count. Recommended: active.");
  // This and the other "Vars." paths are read by the builders through GetVars, not GetPrefs;
  // moving a setting between the two tables means changing its reader as well.
  toggle(JIXID_OPTIMIZE_KEEP_METRIC_UI, "Vars.Optimize.KeepMetric", "Keep Metric",
         "When active, Optimize will resize the polygons so that their UV space area equal their 3D space area.");
  RegDouble(JIXID_OPTIMIZE_POWER_UI, NJixIds::MacroName(JIXID_OPTIMIZE_POWER_UI), Bound("Prefs.Optimize.Mix"),
            "Optimization force", "0 = no effect, 1 = full effect.", 0.0, 1.0, 0.0, 1.0, 0.1);
  RegDouble(JIXID_OPTIMIZE_ANGLES_VS_DISTANCES_UI, NJixIds::MacroName(JIXID_OPTIMIZE_ANGLES_VS_DISTANCES_UI),
            Bound("Prefs.Optimize.AngleDistanceMix"), "Optimization Lengths or Angle",
            "0 = Optimize Angles, 1 = Optimize Lengths.", 0.0, 1.0, 0.0, 1.0, 0.1);
  // The stored value is in UV units whatever the field shows. The step of 0.001 equals the one
  // RoomSpaceIncrement returns for real units; CreateWindow installs the functions that adapt step
  // and display to pixels.
  RegDouble(JIXID_ROOM_SPACE_UI, NJixIds::MacroName(JIXID_ROOM_SPACE_UI), Bound("Prefs.RoomSpace"), "Room Space",
            "Minimal distance kept between self border intersections, in pixels or in real units as the layout "
            "panel's unit switch says. WARNING: values above 1 or 2 pixels may block Unfold and Optimize.",
            0.0, DBL_MAX, 0.0, DBL_MAX, 0.001);
  toggle(JIXID_TRIANGLE_FLIPS_ENABLE_UI, "Prefs.TriangleFlipsOn", "Prevent Triangle Flips",
         "When active, Unfold and Optimize will prevent creation of triangle flips. WARNING: Can increase greatly the "
         "computation time.");
  toggle(JIXID_BORDER_INTERSECTION_ENABLE_UI, "Prefs.OverlapsOn", "Prevent Self Border Intersections",
         "When active, Unfold and Optimize will prevent creation of self border intersections. WARNING: Can increase "
         "greatly the computation time.");
  toggle(JIXID_UNWRAP_FREE_SELECTION_LIMIT_ENABLE_UI, "Vars.Unwrap.FreeSelectionLimit", "Free Selection Limit",
         "When active, Unfold and Optimize will not block the vertexes that are on the selection set limit so that "
         "they can freely move.");
  toggle(JIXID_UNWRAP_FILL_HOLES_ENABLE_UI, "Vars.Unwrap.FillHoles", "Fill Holes",
         "When active, holes are filled with invisible temporary polygons during Unfold and Optimize, so that the "
         "mesh does not collapse into them.");
  button(JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, "Constrain Edge(s) Horizontally", "Alt-T", 4, 1,
         "Constrain the selected edges to be horizontal when unfolding and optimizing");
  button(JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI, "Constrain Edge(s) Vertically", "Alt-V", 4, 0,
         "Constrain the selected edges to be vertical when unfolding and optimizing");
  button(JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI, "Constrain Edge(s) Aligned", "", 8, 10,
         "Constrain the selected edges to be aligned when unfolding and optimizing");
  button(JIXID_CONSTRAIN_CLEAR_SELECTED_UI, "Unconstrain Edge(s)", "Alt-Shift-C", 4, 3,
         "Removes constrains on selected edges. On all edges if none selected. Can also be applied on the island "
         "selection.");
  // Uses the same icon cell as the button for selected edges, column 4 and row 3, so the icon
  // alone does not tell the two apart; the label and the hotkey do.
  button(JIXID_CONSTRAIN_CLEAR_ALL_UI, "Unconstrain All Edges", "Alt-Ctrl-Shift-C", 4, 3, "Removes all edge constrains");
  button(JIXID_PIN_SELECTED_UI, "Pin", "Alt-P", 4, 4, "Pin Selected point(s) or edge(s) or face(s)");
  button(JIXID_UNPIN_SELECTED_UI, "UnPin", "DEL", 4, 5,
         "Unpins selected point(s). Unpin all points if none selected. Can be also applied on island selection.");
  button(JIXID_UNPIN_ALL_UI, "UnPin All Points", "Alt-Ctrl-Shift-P", 4, 6, "Removes all pins");
  button(JIXID_CONSTRAIN_HINGE_SELECTED_UI, "Hinge", "", 8, 11, "Make the selected vertex(es) become hinge(s).");
  button(JIXID_CONSTRAIN_CLEAR_HINGE_UI, "Clear Hinge", "", 8, 12, "Remove the hinge constraint on selected vertexes");

  // The iteration counts only matter while the energy-based stop is off.
  for (const JIXIDS id : {JIXID_UNFOLD_ITERATIONS_UI, JIXID_OPTIMIZE_ITERATIONS_UI})
    SetFeat(id).SetVisibleCondition(NJIX::CRef(new CBinder("Prefs.Optimize.IterationsAutoOn", NJIX::CVal(false))));
  // The condition governs the control only. The builders read the setting in any element mode, so
  // a value switched on earlier still reaches the table while the toggle is disabled.
  SetFeat(JIXID_UNWRAP_FREE_SELECTION_LIMIT_ENABLE_UI).SetEnableCondition(InElementModes(kPoint | kEdge | kPolygon));
  // The distance can be edited only while overlaps are prevented, yet both builders add
  // "RoomSpace" to their tables in either case.
  SetFeat(JIXID_ROOM_SPACE_UI).SetEnableCondition(Bound("Prefs.OverlapsOn"));
  for (const JIXIDS id : {JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI,
                          JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI})
    SetFeat(id).SetEnableCondition(InElementModes(kEdge));
  // Island mode is accepted besides edge mode because the command can also clear the constraints
  // of selected islands. The unpin buttons and the one clearing all edges get no condition, as
  // they also work with nothing selected.
  SetFeat(JIXID_CONSTRAIN_CLEAR_SELECTED_UI).SetEnableCondition(InElementModes(kEdge | kIsland));
  SetFeat(JIXID_PIN_SELECTED_UI).SetEnableCondition(InElementModes(kPoint | kEdge | kPolygon));
  SetFeat(JIXID_CONSTRAIN_HINGE_SELECTED_UI).SetEnableCondition(InElementModes(kPoint));
  SetFeat(JIXID_CONSTRAIN_CLEAR_HINGE_UI).SetEnableCondition(InElementModes(kPoint));
}

// --- parameter builders

NJIX::CTaskUnfoldParams CFeatureUnwrap::CreateUnfoldParams(CAppData::VIEWPORTS viewport, std::vector<int> islands,
                                                           bool justCut)
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  const NJIX::CVal& vars = CAppData::GetVars();
  // The table starts from the defaults of its parameter class, and the additions below are laid
  // over them. CExNotFound or CExBadType from a setting leaves the function before any table is
  // returned, so no half-filled table gets queued.
  NJIX::CTaskUnfoldParams params(NJIX::VP_ADDDEFAULT);
  // CreateOptimizeParams gives the same map name. The two have to agree, or one of the tasks would
  // look for the pinned points in another map.
  params.Add("PinMapName", NJIX::CRef(std::string("Pin")));
  ChooseIslands(params, viewport, std::move(islands), justCut, "NotFlat");
  AddSwitch(params, "BorderIntersections", prefs.GetBool("OverlapsOn"));
  AddSwitch(params, "TriangleFlips", prefs.GetBool("TriangleFlipsOn"));
  // Passed on in UV units as stored; the pixel factor applies to the display of the field and must
  // not be worked in here.
  params.Add("RoomSpace", NJIX::CRef(prefs.GetDouble("RoomSpace")));
  // A count is sent only while the energy-based stop is off. With it on, the key is not added and
  // the fixed count set in the panel has no influence.
  if (!prefs.GetBool("Optimize.IterationsAutoOn"))
    params.Add("Iterations", NJIX::CRef(prefs.GetInt("UnfoldIte")));
  // A level of zero or below adds no key, so the table's default stands.
  if (const int level = prefs.GetInt("Viewport.InteractiveDisplayLevel"); level > 0)
    params.Add("DisplayLevel", NJIX::CRef(level));
  AddSwitch(params, "FreeSelectionBorders", vars.GetBool("Unwrap.FreeSelectionLimit"));
  AddSwitch(params, "FillHoles", vars.GetBool("Unwrap.FillHoles"));
  return params;
}

NJIX::CTaskOptimizeParams CFeatureUnwrap::CreateOptimizeParams(CAppData::VIEWPORTS viewport, std::vector<int> islands)
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  const NJIX::CVal& vars = CAppData::GetVars();
  NJIX::CTaskOptimizeParams params(NJIX::VP_ADDDEFAULT);
  AddSwitch(params, "BorderIntersections", prefs.GetBool("OverlapsOn"));
  AddSwitch(params, "TriangleFlips", prefs.GetBool("TriangleFlipsOn"));
  // Written in both states, unlike the switches around it: turning the toggle off puts an explicit
  // false into the table.
  params.Add("KeepMetric", NJIX::CRef(vars.GetBool("Optimize.KeepMetric")));
  // Optimize has no notion of islands just cut, hence the fixed false. With nothing listed or
  // selected it falls back to the visible islands that are flat, the opposite of the unfold's
  // choice.
  ChooseIslands(params, viewport, std::move(islands), false, "Flat");
  params.Add("PinMapName", NJIX::CRef(std::string("Pin")));
  if (!prefs.GetBool("Optimize.IterationsAutoOn"))
    params.Add("Iterations", NJIX::CRef(prefs.GetInt("Optimize.Iterations")));
  params.Add("Mix", NJIX::CRef(prefs.GetDouble("Optimize.Mix")));
  params.Add("AngleDistanceMix", NJIX::CRef(prefs.GetDouble("Optimize.AngleDistanceMix")));
  params.Add("RoomSpace", NJIX::CRef(prefs.GetDouble("RoomSpace")));
  AddSwitch(params, "FreeSelectionBorders", vars.GetBool("Unwrap.FreeSelectionLimit"));
  AddSwitch(params, "FillHoles", vars.GetBool("Unwrap.FillHoles"));
  return params;
}

std::string CFeatureUnwrap::NeverUnfoldedWarning(const NJIX::CVal& optimizeParams)
{
  const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
  // The islands the table names, found as the optimise task finds them.
  std::set<unsigned int> given;
  // The branches follow the shapes ChooseIslands can give a table: listed islands, a selection of
  // points, edges or polygons, and a working set that names islands directly. A new way of
  // choosing islands there needs its counterpart here, or the warning would speak of other islands
  // than the task handles.
  if (optimizeParams.Exists("IDs")) {
    // The sign is tested before the conversion to unsigned, where -1 would become a huge number.
    // Ids outside the mesh are dropped without a message, and the set keeps a repeated id from
    // being counted twice.
    for (const int id : optimizeParams.GetInts("IDs"))
      if (id >= 0 && unsigned(id) < mesh.GetSubMeshsNB())
        given.insert(unsigned(id));
  } else if (optimizeParams.Enabled("ProcessSelection") && optimizeParams.GetString("PrimType") != "Island") {
    // Selected points, edges or polygons are first reduced to their vertices, then each vertex to
    // its island. A thousand vertices of one island still give one entry in the set.
    std::unordered_set<unsigned int> vertices;
    NJIX::NTaskMarks::ActiveVertIDs(mesh, NJIX::NJIXTools::StrToPrimType(optimizeParams.GetString("PrimType")),
                                    optimizeParams.GetString("WorkingSet"), false, vertices);
    for (const unsigned int v : vertices)
      if (const unsigned int island = mesh.GetVertDoubleSubID(v).SubMeshID; island < mesh.GetSubMeshsNB())
        given.insert(island);
  } else {
    // Also covers a selection of islands, because the table then holds the view's working set
    // rather than "IDs".
    mesh.WorkingSetIDs(optimizeParams.GetString("WorkingSet"), given);
  }
  if (given.empty()) {
    // Nothing selected: the table names the visible flat islands, and none is.
    const std::size_t visible = mesh.WorkingSetIDs("Visible").size();
    // Handled apart from the next case, since the advice to unfold first would make no sense with
    // no island in view.
    if (visible == 0)
      return "Nothing to optimize: no island is visible.";
    // The islands that are not flat are a subset of the visible ones, so the unsigned subtraction
    // cannot wrap. With 5 visible and 3 of them not flat, 2 are unfolded and no warning is due;
    // with all 5 not flat the result is 0 and the message below names the 5.
    const std::size_t unfolded = visible - mesh.WorkingSetIDs("Visible&NotFlat").size();
    if (unfolded > 0)
      return "";
    return visible == 1 ? "Nothing to optimize: the visible island was never unfolded, and Optimize works on flat "
                          "islands only. Unfold it first (U)."
                        : "Nothing to optimize: the " + std::to_string(visible) +
                              " visible islands were never unfolded, and Optimize works on flat islands only. "
                              "Unfold them first (U).";
  }
  // Counts the given islands that are not flat. The set is not empty at this point, so the total
  // in the message is at least 1.
  std::size_t raw = 0;
  for (const unsigned int id : given)
    raw += mesh.GetSubMesh(id).IsFlatAtStamp() ? 0 : 1;
  if (raw == 0)
    return "";
  // The verb and pronouns follow the number of raw islands, the noun follows the total. One raw
  // island among three reads "1 of 3 islands was never unfolded", with "it" in the rest; two among
  // two read "2 of 2 islands were never unfolded", with "them".
  const bool one = raw == 1;
  return std::to_string(raw) + " of " + std::to_string(given.size()) + (given.size() == 1 ? " island" : " islands") +
         (one ? " was" : " were") + " never unfolded: Optimize works on flat islands only and leaves " +
         (one ? "it as it is" : "them as they are") + ". Unfold " + (one ? "it" : "them") + " first (U).";
}

NJIX::CTaskConstrainParams CFeatureUnwrap::CreateConstrainParams(CAppData::VIEWPORTS viewport, const std::string& mode)
{
  NJIX::CTaskConstrainParams params(NJIX::VP_ADDDEFAULT);
  // The table has no entry for a hovered island: constraints act on what the element mode and the
  // working set describe, even when OnCommandEvent found an island under the mouse.
  params.Add("PrimType", NJIX::CRef(PrimTypeName()));
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, true, false)));
  params.Add("Mode", NJIX::CRef(mode));
  return params;
}

std::string CFeatureUnwrap::ConstrainMode(JIXIDS id)
{
  // These strings are the words the constrain task receives as its "Mode", so they have to change
  // together with the task. The empty result doubles as the test in OnCommandEvent for ids that
  // are not constraint buttons.
  switch (id) {
  case JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI:
    return "EdgeH";
  case JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI:
    return "EdgeV";
  case JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI:
    return "EdgeA";
  case JIXID_CONSTRAIN_CLEAR_SELECTED_UI:
    return "UnConstrainEdge";
  case JIXID_CONSTRAIN_CLEAR_ALL_UI:
    return "UnConstrainAllEdges";
  case JIXID_PIN_SELECTED_UI:
    return "Pin";
  case JIXID_UNPIN_SELECTED_UI:
    return "UnPin";
  case JIXID_UNPIN_ALL_UI:
    return "UnPinAll";
  case JIXID_CONSTRAIN_HINGE_SELECTED_UI:
    return "Hinge";
  case JIXID_CONSTRAIN_CLEAR_HINGE_UI:
    return "UnHinge";
  default:
    return "";
  }
}

NJIX::CTaskIslandGroupParams CFeatureUnwrap::CreateDistributeByBBoxParams()
{
  // Taken from the layout panel as it is, so that the first unfold spreads islands with the very
  // table that panel builds.
  return CFeatureLayout::CreateDistributeByBBoxParams();
}

NJIX::CTaskIslandGroupParams CFeatureUnwrap::CreateDistributeEvenlyParams(CAppData::VIEWPORTS viewport)
{
  NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
  params.Add("Mode", NJIX::CRef(std::string("DistributeInTilesEvenly")));
  params.Add("UseTileLocks", NJIX::CRef(true));
  params.Add("UseIslandLocks", NJIX::CRef(true));
  // Added only when a tile is selected; otherwise the key is left out and the table's default
  // decides. The pack table below makes the same test but uses the key "ProcessTileSelection".
  if (TileSelected())
    params.Add("UseTileSelection", NJIX::CRef(true));
  // A selected ordinary group or an active island narrows the work: the working set is asked for
  // with both flags on, and the root group's path is added. During a first unfold no island is
  // active, as Unfold has just checked, so there only a selected group can narrow it.
  const bool narrowed = RegularGroupSelected() || CFeatureLayout::OneIslandActive(viewport);
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, narrowed, narrowed)));
  if (narrowed)
    params.Add("GroupPaths", NJIX::CRef(std::vector<std::string>{"RootGroup"}));
  return params;
}

NJIX::CTaskPackParams CFeatureUnwrap::CreateFirstUnfoldPackParams()
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  NJIX::CTaskPackParams params(NJIX::VP_ADDDEFAULT);
  params.Add("Translate", NJIX::CRef(true));
  if (TileSelected())
    params.Add("ProcessTileSelection", NJIX::CRef(true));
  // The scaling mode is a number to the pack task, so the yes or no of the preference is mapped to
  // one of two values here.
  params.Add("LayoutScalingMode", NJIX::CRef(prefs.GetBool("PackOptions.__BestFit") ? 2 : 0));
  if (const int level = prefs.GetInt("Viewport.InteractiveDisplayLevel"); level > 0)
    params.Add("DisplayLevel", NJIX::CRef(level));
  return params;
}

// --- room-space units

namespace {

// Pixels across the reference tile and its width in UV units, or none when shown in real units.
std::optional<std::pair<double, double>> PixelUnits()
{
  const NJIX::CVal& root = *CAppData::GetData();
  // No value means real units, which both callers turn into their fixed fallback.
  if (root.GetBool("Prefs.UI.DisplayRealDim"))
    return std::nullopt;
  // Held as a double although the setting is an integer, so the callers' divisions keep their
  // fraction.
  const double resolution = root.GetInt("Prefs.PackOptions.MapResolution");
  // A mesh without a box on its root group is treated as having a reference tile one UV unit wide.
  const double width = root.Exists("Lib.Mesh.RootGroup.TopoStable.Box")
                           ? root.GetBox3D("Lib.Mesh.RootGroup.TopoStable.Box").GetXDim()
                           : 1.0;
  // A degenerate tile or resolution would make the field show infinities: fall back to UV units.
  if (!(width > 0.0) || !(resolution > 0.0))
    return std::nullopt;
  return std::make_pair(resolution, width);
}

}

double CFeatureUnwrap::RoomSpaceDisplayFactor()
{
  const auto units = PixelUnits();
  // Pixels per UV unit. A resolution of 2048 over a tile of width 1 gives 2048, so a stored
  // distance of 0.001 is shown as 2.048; over a tile of width 2 the factor is 1024.
  return units ? units->first / units->second : 1.0;
}

double CFeatureUnwrap::RoomSpaceIncrement()
{
  const auto units = PixelUnits();
  // The inverse of the display factor, so in pixel mode one step moves the shown value by exactly
  // one pixel: 1 / 2048 is about 0.000488 UV units. Changing one of the two functions means
  // changing the other.
  return units ? units->second / units->first : 0.001;
}

// --- window

wxWindow* CFeatureUnwrap::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                       const wxString& title)
{
  // The window comes first because the controls and boxes need it as their parent. wxWidgets then
  // owns everything made with new: child windows belong to their parent and nested sizers to the
  // sizer they are added to, so nothing is deleted here.
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const int margin = GetSpacing();
  // A check box draws its caption and its square within its own width, which is small by default:
  // each gets the width of its caption, a gap and the square, or the caption is cut.
  const auto check = [this](wxWindow* box, JIXIDS control, const char* caption) {
    wxWindow* made = NWxFeatureControls::CreateCheckBox(*this, box, control, caption, wxDefaultSize, 0);
    // A control of another kind makes the cast give null and keeps its own size.
    if (auto* checkBox = dynamic_cast<CJIXCheckBox*>(made)) {
      wxSize least = checkBox->GetMinSize();
      // Raises the least width but does not lower it. A caption 40 wide with a square of 16 needs
      // 40 + 4 + 16 = 60, so a minimum of 50 becomes 60 while one of 80 stays. The height is
      // untouched.
      least.x = std::max(least.x, checkBox->GetTextExtent(caption).x + 4 + checkBox->GetSquareSize().x);
      checkBox->SetMinSize(least);
    }
    return made;
  };

  // Unfold and Optimize with the iteration counts below them.
  auto* actions = new wxBoxSizer(wxVERTICAL);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& [control, caption] : {std::pair{JIXID_UNFOLD_UI, "Unfold"}, std::pair{JIXID_OPTIMIZE_UI, "Optimize"}}) {
    // The box is the parent window of its controls as well as the sizer that arranges them, so a
    // control has to be both created with it and added to it.
    auto* box = new CJIXStaticBoxSizer(wxVERTICAL, window, caption, GetBoxMargin(), 0);
    box->Add(NWxFeatureControls::CreateBitmapButton(*this, box, control, wxSize(50, -1), 0, ""), 1, wxEXPAND, 0);
    buttons->Add(box, 1, wxEXPAND | wxALL, margin);
  }
  actions->Add(buttons, 1, wxEXPAND, 0);
  auto* counts = new wxBoxSizer(wxHORIZONTAL);
  counts->Add(NWxFeatureControls::CreateCtrlInt(*this, window, JIXID_UNFOLD_ITERATIONS_UI, wxSize(50, -1), 0, ""), 0,
              wxEXPAND | wxALL, margin);
  // Stands between the two counts because it governs both: they are visible only while this toggle
  // is off.
  counts->Add(check(window, JIXID_UNWRAP_ITERATIONS_AUTO_ENABLE_UI, "Auto"), 0, wxEXPAND | wxALL, margin);
  counts->Add(NWxFeatureControls::CreateCtrlInt(*this, window, JIXID_OPTIMIZE_ITERATIONS_UI, wxSize(50, -1), 0, ""), 0,
              wxEXPAND | wxALL, margin);
  actions->Add(counts, 0, wxEXPAND, 0);
  row->Add(actions, 0, wxEXPAND, 0);

  auto* options = new CJIXStaticBoxSizer(wxVERTICAL, window, "Options", GetBoxMargin(), 0);
  options->AddStretchSpacer(1);
  options->Add(NWxFeatureControls::CreateCtrlDouble(*this, options, JIXID_OPTIMIZE_POWER_UI, wxSize(80, -1), 0, "Mix"),
               0, wxEXPAND, 0);
  options->AddStretchSpacer(1);
  auto* angle = new wxBoxSizer(wxHORIZONTAL);
  angle->Add(NWxFeatureControls::CreateCtrlDouble(*this, options, JIXID_OPTIMIZE_ANGLES_VS_DISTANCES_UI,
                                                  wxSize(80, -1), 0, "Angle/Length"),
             0, wxEXPAND, 0);
  angle->AddSpacer(margin);
  angle->Add(check(options, JIXID_OPTIMIZE_KEEP_METRIC_UI, "1:1"), 0, wxEXPAND, 0);
  options->Add(angle, 0, wxEXPAND, 0);
  options->AddStretchSpacer(1);
  row->Add(options, 0, wxEXPAND | wxALL, margin);

  auto* prevent = new CJIXStaticBoxSizer(wxVERTICAL, window, "Prevent", GetBoxMargin(), 0);
  prevent->Add(check(prevent, JIXID_TRIANGLE_FLIPS_ENABLE_UI, "T. Flips"), 0, wxEXPAND, 0);
  prevent->AddSpacer(margin);
  prevent->Add(check(prevent, JIXID_BORDER_INTERSECTION_ENABLE_UI, "Overlaps"), 0, wxEXPAND, 0);
  prevent->AddSpacer(margin);
  CJIXCtrlDouble* room = NWxFeatureControls::CreateCtrlDouble(*this, prevent, JIXID_ROOM_SPACE_UI, wxSize(60, -1), 0, "");
  // Read afresh at every use: the unit switch and the tile may change while the panel is shown.
  room->SetDisplayFactor([](double) { return RoomSpaceDisplayFactor(); });
  room->SetIncrementFunction([](double) { return RoomSpaceIncrement(); });
  prevent->Add(room, 0, wxEXPAND, 0);
  row->Add(prevent, 0, wxEXPAND | wxALL, margin);

  auto* limits = new wxBoxSizer(wxVERTICAL);
  for (const auto& [control, boxTitle, caption] :
       {std::tuple{JIXID_UNWRAP_FREE_SELECTION_LIMIT_ENABLE_UI, "Limits", "Free"},
        std::tuple{JIXID_UNWRAP_FILL_HOLES_ENABLE_UI, "Holes", "Fill"}}) {
    auto* box = new CJIXStaticBoxSizer(wxVERTICAL, window, boxTitle, GetBoxMargin(), 0);
    box->Add(check(box, control, caption), 0, wxEXPAND, 0);
    limits->Add(box, 1, wxEXPAND | wxALL, margin);
  }
  row->Add(limits, 0, wxEXPAND, 0);

  // Unpin All and Unconstrain All take the last column, so that a user without the hotkeys
  // reaches them too.
  auto* constraints = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Constraints", GetBoxMargin(), 0);
  constraints->SetToolTip(kConstraintsTip);
  // Two rows of five, filled row by row, so the order of the ids below is the layout: the first
  // five form the top row and the sixth starts the second. That puts Pin above UnPin, horizontal
  // above vertical and Hinge above Clear Hinge. Inserting an id shifts every later button.
  auto* grid = new wxFlexGridSizer(2, 5, margin, margin);
  for (const JIXIDS control :
       {JIXID_PIN_SELECTED_UI, JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI,
        JIXID_CONSTRAIN_HINGE_SELECTED_UI, JIXID_UNPIN_ALL_UI, JIXID_UNPIN_SELECTED_UI,
        JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI, JIXID_CONSTRAIN_CLEAR_SELECTED_UI,
        JIXID_CONSTRAIN_CLEAR_HINGE_UI, JIXID_CONSTRAIN_CLEAR_ALL_UI})
    grid->Add(NWxFeatureControls::CreateBitmapButton(*this, constraints, control, wxDefaultSize, 0, ""), 1, wxEXPAND,
              0);
  // The limits of both loops repeat the grid's rows and columns and have to change with them.
  for (int r = 0; r < 2; ++r)
    grid->AddGrowableRow(r);
  for (int c = 0; c < 5; ++c)
    grid->AddGrowableCol(c);
  constraints->Add(grid, 1, wxEXPAND, 0);
  row->Add(constraints, 0, wxEXPAND | wxALL, margin);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureUnwrap::OnCloseEvent, this);
  // Gives the window ownership of the sizer tree. Fit comes after it, once every control has been
  // added, since it sizes the window from their minimum sizes.
  window->SetSizer(row);
  row->Fit(window);
  return window;
}

void CFeatureUnwrap::OnCloseEvent(wxCloseEvent& event)
{
  // The event is not skipped, so default close handling does not run after the veto.
  event.Veto();
}

// --- events

int CFeatureUnwrap::HoveredIsland()
{
  constexpr unsigned kAll = CJIXGLWidgetCompositor::kOpenEnd;
  // false stands for the UV view, which is asked before the 3D view.
  for (const bool is3D : {false, true}) {
    const CFeatureViewport* view = CFeatureViewport::Find(is3D);
    CGLCanvas* canvas = view != nullptr ? view->GetCanvas() : nullptr;
    // The first canvas with focus or capture gives the final answer: when the mouse is over no
    // island there, its result is returned and the other view is not tried. A view or canvas that
    // does not exist is passed over.
    if (canvas != nullptr && canvas->HasFocusOrCapture())
      return canvas->UnderMouse(CEditMode::ELEMENT_ISLAND, kAll, kAll);
  }
  return -1;
}

void CFeatureUnwrap::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  const auto viewport = static_cast<CAppData::VIEWPORTS>(app.EvtToVP(event.objectId));
  // With nothing of the element mode selected, the island under the mouse is the one meant.
  std::vector<int> islands;
  // Hovering counts only when nothing is selected, so a stray mouse position cannot redirect a
  // command away from the selection. Island 0 is a valid id, hence the test against zero
  // inclusive.
  if (!CApp::NonEmptySelection(viewport, false))
    if (const int hovered = HoveredIsland(); hovered >= 0)
      islands.push_back(hovered);

  if (event.id == JIXID_UNFOLD_UI) {
    Unfold(viewport, islands);
  } else if (event.id == JIXID_OPTIMIZE_UI) {
    // Built once and used for both the command and the warning, so the two speak of the same
    // islands. The warning is worked out as an argument, before the call that queues the optimize,
    // and so judges flatness as it stands at the press.
    const NJIX::CTaskOptimizeParams params = CreateOptimizeParams(viewport, islands);
    app.ExecuteThenWarn(JIXID_CMD_OPTIMIZE, params, NeverUnfoldedWarning(params));
  } else if (const std::string mode = ConstrainMode(event.id); !mode.empty()) {
    app.ExecuteCommand(JIXID_CMD_CONSTRAIN, CreateConstrainParams(viewport, mode), true, false, false);
  }
}

void CFeatureUnwrap::Unfold(CAppData::VIEWPORTS viewport, const std::vector<int>& islands)
{
  CApp& app = App();
  // The layout comes only with the very first flattening of the whole mesh: not when some island
  // is flat, selected or hovered, nor when primitives are selected (those unfold their own
  // islands, which may already sit in a layout the user made).
  const bool first = !OneIslandFlat(app) && !CFeatureLayout::OneIslandActive(viewport) && islands.empty() &&
                     !CApp::NonEmptySelection(viewport, false);
  // Built before the branch, as both paths run the same unfold; they differ only in what is queued
  // after it.
  const NJIX::CTaskUnfoldParams unfold = CreateUnfoldParams(viewport, islands, false);
  if (!first) {
    app.ExecuteCommand(JIXID_CMD_UNFOLD, unfold, true, false, false);
    return;
  }
  // The unfold names the islands it left folded; the pack after it names only the others.
  auto told = std::make_shared<std::vector<int>>();
  // The unfold is posted first, as the inner call, and its ticket ties the callback to that one
  // task. Output that is null, not a table or without the key leaves the list empty, so no island
  // is named as failed.
  app.WhenPublished(app.GetHandler().PostWithTicket(JIXID_CMD_UNFOLD, unfold, true), [told](const NJIX::CRef& output) {
    const char* const key = "LibOutput.BijectionFailedIslandIDs";
    if (output && output->IsTable() && output->Exists(key))
      *told = output->GetInts(key);
  });
  // Queued while the unfold still waits: one batch, one undo.
  app.ExecuteCommand(JIXID_CMD_ISLAND_GROUPS, CreateDistributeByBBoxParams(), true, false, false);
  // Optional second pass, queued between the distribution by boxes and the pack so that packing
  // starts from the final assignment to tiles. Its table is built now, from the selection as it is
  // at the press.
  if (CAppData::GetPrefs().GetBool("Layout.DistributeEvenly"))
    app.PostCommand(JIXID_CMD_ISLAND_GROUPS, CreateDistributeEvenlyParams(viewport), true);
  // Queued last, since it packs the islands where the distribution put them. The list is handed
  // over as a function, not as a value: the unfold may not have published yet, and a copy taken
  // here would be empty.
  CFeatureLayout::PackThenWarn(CreateFirstUnfoldPackParams(), "", [told] { return *told; });
}
