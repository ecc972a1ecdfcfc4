/*
 * Turns a press of one of the panel's buttons into a library command with its parameters, and
 * registers and lays out the panel's controls. A press enters OnCommandEvent, which finds the view
 * and asks Commands for the work; Commands chooses a parameter builder by the button's id. The
 * builders read the selection, edit mode, variables and preferences afresh at each press, so the
 * toggles and number fields act only through the variables they are bound to. The arithmetic
 * functions take plain values and read no application state. Ids tie the parts together: the same
 * id registers a control, places it and selects its command.
 */
#include "app/panels/CFeatureAlignStraightenFlip.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/gl/NMoveOps.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/sizer.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using E = CEditMode;

// Bit n of a mask stands for element mode n, so modes combine with a bitwise or. The constructor
// passes these masks to InElementModes and keeps 0 for a button without such a condition.
constexpr int kPointOrEdge = (1 << E::ELEMENT_POINT) | (1 << E::ELEMENT_EDGE);
constexpr int kEdge = 1 << E::ELEMENT_EDGE;
constexpr int kPolygonOrIsland = (1 << E::ELEMENT_POLYGON) | (1 << E::ELEMENT_ISLAND);
constexpr int kIsland = 1 << E::ELEMENT_ISLAND;
// Pi/2, a quarter turn in radians. IslandAlignmentParams sends it to stand islands upright instead
// of laying them flat.
constexpr double kQuarterTurn = 1.5707963267948966;

CApp& App()
{
  // A cast to a reference throws std::bad_cast when the current application data is not a CApp, so
  // callers get a usable object or an exception and need no null check.
  return dynamic_cast<CApp&>(CAppData::Current());
}

// Builds the link between a control and a variable. With `fixed` left empty the control follows
// the variable itself; with a value it stands for that one choice, as the three flip toggles do on
// "Vars.Flip.Mode".
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// Enabled while "Vars.EditMode.ElementMode" is one of the modes of `mask`; nothing else is tested.
NJIX::CRef InElementModes(int mask)
{
  // The constructor takes a single mode, so the mask is set straight afterwards, before the binder
  // is handed out as a condition.
  auto* binder = new CEditModeBoolBinder(E::ELEMENT_POINT);
  binder->elementMask = mask;
  return NJIX::CRef(binder);
}

// The mesh is only read in this code, hence the const access through std::as_const.
const NJIX::CMultiMeshUV& Mesh()
{
  return std::as_const(CAppData::GetLib()).GetMultiMesh();
}

std::string PrimTypeName()
{
  return NJIX::NJIXTools::PrimTypeToStr(CAppData::GetEditMode().GetPrimType());
}

// What a shape, island-alignment or distribute button acts on: the selection when there is one,
// else every island of the view's working set.
struct STargets {
  // Both strings must come from the same selection test: a working set of selected items paired
  // with the wrong primitive type would describe different targets.
  std::string workingSet;
  std::string primType;
};

STargets TargetsOf(CAppData::VIEWPORTS viewport)
{
  // One answer drives both fields. In edge mode with edges selected the result is the selected
  // working set with the edge type; with nothing selected it is the unrestricted working set with
  // "Island", whatever the edit mode.
  const bool selected = CApp::NonEmptySelection(viewport, false);
  return {CApp::GetWorkingSetString(viewport, selected, false), selected ? PrimTypeName() : std::string("Island")};
}

// Gives the operation name sent under "Geometrical". Several buttons share a name:
// rectangularizing sends "Parallelize", "Horizontalize" or "Verticalize" like the straightening
// tools, and the accompanying "PrimType" carries the difference. An id without a case gives an
// empty string.
std::string GeometricalOf(JIXIDS button)
{
  const bool crush = CAppData::GetVars().GetBool("Align.CrushMode");
  // The crush toggle changes only the prefix, so the left button gives "AlignLeft" or "CrushLeft".
  // The prefix is made a std::string first because two C strings cannot be joined with +.
  const auto aligned = [crush](const char* side) { return std::string(crush ? "Crush" : "Align") + side; };
  switch (button) {
  case JIXID_STRAIGHTEN_UI:
    return "Align";
  case JIXID_VERTICALIZE_UI:
  case JIXID_RECTANGULARIZE_VERTICAL_UI:
    return "Verticalize";
  case JIXID_HORIZONTALIZE_UI:
  case JIXID_RECTANGULARIZE_HORIZONTAL_UI:
    return "Horizontalize";
  case JIXID_PARALLELIZE_UI:
  case JIXID_RECTANGULARIZE_UI:
    return "Parallelize";
  case JIXID_ALIGN_LEFT_UI:
    return aligned("Left");
  case JIXID_ALIGN_RIGHT_UI:
    return aligned("Right");
  case JIXID_ALIGN_TOP_UI:
    return aligned("Top");
  case JIXID_ALIGN_BOTTOM_UI:
    return aligned("Bottom");
  case JIXID_ALIGN_VERTICAL_UI:
    return aligned("Vertical");
  case JIXID_ALIGN_HORIZONTAL_UI:
    return aligned("Horizontal");
  case JIXID_FLIP_VERTICAL_UI:
    return "FlipVertical";
  case JIXID_FLIP_VERTICAL_TOP_UI:
    return "FlipVerticalTop";
  case JIXID_FLIP_VERTICAL_BOTTOM_UI:
    return "FlipVerticalBottom";
  case JIXID_FLIP_HORIZONTAL_UI:
    return "FlipHorizontal";
  case JIXID_FLIP_HORIZONTAL_LEFT_UI:
    return "FlipHorizontalLeft";
  case JIXID_FLIP_HORIZONTAL_RIGHT_UI:
    return "FlipHorizontalRight";
  case JIXID_FIT_TO_GRID_LARGER_UI:
    return "FitToGridLarger";
  case JIXID_FIT_TO_GRID_SMALLER_UI:
    return "FitToGridSmaller";
  case JIXID_FIT_TO_GRID_CLOSEST_UI:
    return "FitToGridClosest";
  case JIXID_STACK_SYMMETRICAL_MASTER_UI:
    return "StackSymmetricalMaster";
  case JIXID_STACK_SYMMETRICAL_SLAVE_UI:
    return "StackSymmetricalSlave";
  case JIXID_DISTRIBUTE_LEFT_UI:
    return "DistributeLeft";
  case JIXID_DISTRIBUTE_CENTER_HORIZONTALLY_UI:
    return "DistributeCenterHorizontally";
  case JIXID_DISTRIBUTE_RIGHT_UI:
    return "DistributeRight";
  case JIXID_DISTRIBUTE_BOTTOM_UI:
    return "DistributeBottom";
  case JIXID_DISTRIBUTE_CENTER_VERTICALLY_UI:
    return "DistributeCenterVertically";
  case JIXID_DISTRIBUTE_TOP_UI:
    return "DistributeTop";
  case JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI:
    return "DistributeSpaceHorizontally";
  case JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI:
    return "DistributeSpaceVertically";
  default:
    return {};
  }
}

bool IsOneOf(JIXIDS id, std::initializer_list<JIXIDS> ids)
{
  for (const JIXIDS one : ids)
    if (one == id)
      return true;
  return false;
}

// This and the next range tests rely on the order of the JIXIDS enumerators: an id inserted
// between the two ends becomes a member of the group without any change here.
bool IsFlip(JIXIDS id)
{
  return id >= JIXID_FLIP_VERTICAL_UI && id <= JIXID_FLIP_HORIZONTAL_RIGHT_UI;
}
bool IsFitToGrid(JIXIDS id)
{
  return id >= JIXID_FIT_TO_GRID_LARGER_UI && id <= JIXID_FIT_TO_GRID_CLOSEST_UI;
}
bool IsDistribute(JIXIDS id)
{
  return id >= JIXID_DISTRIBUTE_LEFT_UI && id <= JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI;
}
// Decides which buttons go through ShapeParams. An id added inside the first range also needs a
// case in GeometricalOf, which otherwise returns an empty operation name.
bool IsShape(JIXIDS id)
{
  return (id >= JIXID_STRAIGHTEN_UI && id <= JIXID_ALIGN_HORIZONTAL_UI) || IsFlip(id) || IsFitToGrid(id) ||
         id == JIXID_STACK_SYMMETRICAL_MASTER_UI || id == JIXID_STACK_SYMMETRICAL_SLAVE_UI;
}

// Adds one of two keys: "CenterMode" for local flips, or "AxisPosition" for a single shared axis.
// `selected` must be the same answer TargetsOf used, so that the axis is taken from the items that
// will flip.
void AddFlipKeys(NJIX::CVal& params, JIXIDS button, bool selected)
{
  const std::string mode = CAppData::GetVars().GetString("Flip.Mode");
  // "Local": every group flips about its own box, so there is no one axis to send.
  if (mode == "Local") {
    params.Add("CenterMode", NJIX::CRef("MultiCOG"));
    return;
  }
  // With nothing selected every visible island flips: the transform frame is empty then (its box
  // would put the axis at 0), so the axis comes from the box of the visible islands.
  const NJIX::CBox3D box = selected ? App().GetTransformFit().box : CFeatureUVTile::SelectionBox();
  // The tile's offset and size are passed in every case, but FlipAxis uses them only in "Tile"
  // mode; otherwise the box alone decides.
  params.Add("AxisPosition", NJIX::CRef(CFeatureAlignStraightenFlip::FlipAxis(
                                 button, mode, box, CFeatureUVTile::GetReferenceTileOffset(false),
                                 CFeatureUVTile::GetReferenceTileSize(false))));
}

// Describes the grid by a cell size and an origin. The origin is the reference tile's offset and
// the cell is a fraction of that tile, so whole subdivisions put grid lines on the tile's borders.
void AddGridKeys(NJIX::CVal& params)
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  const CAppVars& vars = CAppData::GetVars();
  const NJIX::CVector3 cell = CFeatureAlignStraightenFlip::GridCell(
      CFeatureUVTile::GetReferenceTileSize(false), prefs.GetDouble("Grid.SubdivU"), prefs.GetDouble("Grid.SubdivV"),
      vars.GetBool("Align.FitToGridPixels"), prefs.GetInt("PackOptions.MapResolution"));
  // Same key and value as a local flip: each connected group or island is fitted by itself rather
  // than the selection as one box.
  if (vars.GetBool("Align.FitToGridMulti"))
    params.Add("CenterMode", NJIX::CRef("MultiCOG"));
  params.Add("GridSize", NJIX::CRef(cell));
  params.Add("GridOffset", NJIX::CRef(CFeatureUVTile::GetReferenceTileOffset(false)));
}

// The deform of a shape button; none for a straightening button with nothing selected.
std::optional<NJIX::CVal> ShapeParams(JIXIDS button, CAppData::VIEWPORTS viewport)
{
  const STargets targets = TargetsOf(viewport);
  // The task type is needed only while the parameters are being built; on return they are
  // converted to the plain CVal that a command carries.
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add("WorkingSet", NJIX::CRef(targets.workingSet));
  params.Add("PrimType", NJIX::CRef(targets.primType));
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  if (prefs.GetBool("Deform.RealTimeOn")) {
    params.Add("ApplyOptimizeOnUpdate", NJIX::CRef(true));
    // The optimisation takes the edit mode's element type even when the whole islands move.
    NMoveOps::AddRealTimeOptimize(params, CAppData::GetEditMode(), prefs);
  }
  // Repeats the test made inside TargetsOf, with the same arguments, because the flag itself is
  // needed below for the early exit and for the flip axis.
  const bool selected = CApp::NonEmptySelection(viewport, false);
  // Returning nothing makes Commands give an empty list. OnCommandEvent has already tested this in
  // order to show a message; the test here covers direct callers of Commands.
  if (CFeatureAlignStraightenFlip::NeedsSelection(button) && !selected)
    return std::nullopt;
  // Grid and flip keys are added only for their own buttons; the align, straighten and stack
  // buttons need no more than the targets and the operation name.
  if (IsFitToGrid(button))
    AddGridKeys(params);
  params.Add("Geometrical", NJIX::CRef(GeometricalOf(button)));
  if (IsFlip(button))
    AddFlipKeys(params, button, selected);
  return params;
}

NJIX::CVal IslandAlignmentParams(JIXIDS button, CAppData::VIEWPORTS viewport)
{
  const STargets targets = TargetsOf(viewport);
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add("PrimType", NJIX::CRef(targets.primType));
  params.Add("WorkingSet", NJIX::CRef(targets.workingSet));
  // The rotation is all that separates the two buttons: 0 for horizontal, a quarter turn for
  // vertical. The operation name below is the same for both.
  params.Add("Rotation", NJIX::CRef(button == JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI ? kQuarterTurn : 0.0));
  params.Add("Geometrical", NJIX::CRef("AlignIslandToSelection"));
  return params;
}

// Serves both the plain distribute buttons and the two spacing buttons. Only the spacing ones may
// carry an explicit interval.
NJIX::CVal DistributeParams(JIXIDS button, CAppData::VIEWPORTS viewport)
{
  const STargets targets = TargetsOf(viewport);
  const CAppVars& vars = CAppData::GetVars();
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add("PrimType", NJIX::CRef(targets.primType));
  // Groups of connected primitives move as units when this is on; without the key each vertex is
  // distributed independently, as the toggle's help text says.
  if (vars.GetBool("DistributeSpace.GroupModeEnabled"))
    params.Add("CenterMode", NJIX::CRef("MultiCOG"));
  params.Add("WorkingSet", NJIX::CRef(targets.workingSet));
  params.Add("Geometrical", NJIX::CRef(GeometricalOf(button)));
  if (button == JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI || button == JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI) {
    // The library's tile in u and v: the UV tile panel's copy is stale while its section is collapsed.
    const NJIX::CVector3 pixel = CFeatureUVTile::GetMapPixelSize();
    // The vertical button measures along v and so needs the pixel height, the horizontal one the
    // pixel width; IntervalSize picks the component from the flag.
    const std::optional<double> interval = CFeatureAlignStraightenFlip::IntervalSize(
        button == JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI, vars.Get("DistributeSpace"), NJIX::CVector2(pixel.x, pixel.y));
    // In "Available" mode there is no interval and the key is left out. Sending 0 instead would
    // mean a real spacing of zero, which is a different request.
    if (interval)
      params.Add("IntervalSize", NJIX::CRef(*interval));
  }
  return params;
}

// Unlike the other builders it does not fall back to whole islands: the type is fixed to "Edge"
// and the working set to the selected one, since the operation pairs selected edges. Its button is
// enabled in edge mode only.
NJIX::CVal PairedEdgeParams(CAppData::VIEWPORTS viewport)
{
  NJIX::CTaskMoveParams params(NJIX::VP_ADDDEFAULT);
  params.Add("PrimType", NJIX::CRef("Edge"));
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, true, false)));
  params.Add("Geometrical", NJIX::CRef("TransformIslandsByEdgePairs"));
  return params;
}

}

// --- arithmetic

std::pair<int, int> CFeatureAlignStraightenFlip::TileOf(const NJIX::CVector2& point, const NJIX::CVector3& offset,
                                                        const NJIX::CVector3& size)
{
  // std::floor matters left of and below the origin: with offset 0 and size 1, x = -0.25 gives
  // column -1, where a bare cast to int would give 0. A point exactly on a border belongs to the
  // higher tile, so x = 1.0 gives column 1. Both sizes must be nonzero.
  return {int(std::floor((point.x - offset.x) / size.x)), int(std::floor((point.y - offset.y) / size.y))};
}

// Returns a y coordinate for the vertical flips and an x coordinate for the horizontal ones. Modes
// other than "Tile" use the box; "Local" is handled by AddFlipKeys before it gets here. An id that
// is not listed is treated as the horizontal right flip.
double CFeatureAlignStraightenFlip::FlipAxis(JIXIDS id, const std::string& mode, const NJIX::CBox3D& box,
                                             const NJIX::CVector3& offset, const NJIX::CVector3& size)
{
  if (mode == "Tile") {
    // The centre of the box picks the tile, so a selection that straddles a border flips within
    // the tile holding its centre. With offset 0, size 1 and centre (1.3, 0.4) this is column 1,
    // row 0: the vertical flip axis is y = 0.5, the left one x = 1 and the right one x = 2.
    const auto [column, row] = TileOf(NJIX::CVector2(box.GetXCenter(), box.GetYCenter()), offset, size);
    switch (id) {
    case JIXID_FLIP_VERTICAL_UI:
      return row * size.y + 0.5 * size.y + offset.y;
    case JIXID_FLIP_VERTICAL_TOP_UI:
      // The top of a tile is the bottom of the next row, hence row + 1; the right side below uses
      // column + 1 in the same way.
      return (row + 1) * size.y + offset.y;
    case JIXID_FLIP_VERTICAL_BOTTOM_UI:
      return row * size.y + offset.y;
    case JIXID_FLIP_HORIZONTAL_UI:
      return column * size.x + 0.5 * size.x + offset.x;
    case JIXID_FLIP_HORIZONTAL_LEFT_UI:
      return column * size.x + offset.x;
    default:
      return (column + 1) * size.x + offset.x;
    }
  }
  // For a box reaching from y = 0.2 to y = 0.6 the vertical flips use 0.4, 0.6 and 0.2 for centre,
  // top and bottom.
  switch (id) {
  case JIXID_FLIP_VERTICAL_UI:
    return box.GetYCenter();
  case JIXID_FLIP_VERTICAL_TOP_UI:
    return box.GetYMax();
  case JIXID_FLIP_VERTICAL_BOTTOM_UI:
    return box.GetYMin();
  case JIXID_FLIP_HORIZONTAL_UI:
    return box.GetXCenter();
  case JIXID_FLIP_HORIZONTAL_LEFT_UI:
    return box.GetXMin();
  default:
    return box.GetXMax();
  }
}

// Divides the tile into cells. A tile of 1 by 1 with 10 and 4 subdivisions gives cells of 0.1 by
// 0.25.
NJIX::CVector3 CFeatureAlignStraightenFlip::GridCell(const NJIX::CVector3& size, double subdivU, double subdivV,
                                                     bool pixels, int mapResolution)
{
  // Pixel mode replaces both subdivisions with the map resolution, so at 1024 a unit tile has
  // cells of 1/1024. The tile's shape still counts: a tile 2 wide and 1 high gets cells twice as
  // wide as high.
  if (pixels)
    subdivU = subdivV = double(mapResolution);
  // No subdivision is one cell per tile, never a division by zero.
  const auto cells = [](double subdivisions) { return subdivisions == 0.0 ? 1.0 : subdivisions; };
  // The third component is a constant and does not depend on the tile.
  return NJIX::CVector3(size.x / cells(subdivU), size.y / cells(subdivV), 1.0);
}

// Converts the interval setting to mesh units. "Real" is taken as it stands; "Pixel" is scaled, so
// 4 pixels on a map with pixels of 1/1024 give 0.00390625. Any other mode, "Available" included,
// gives no value.
std::optional<double> CFeatureAlignStraightenFlip::IntervalSize(bool vertical, const NJIX::CVal& settings,
                                                                const NJIX::CVector2& pixelSize)
{
  const std::string mode = settings.GetString("Mode");
  if (mode == "Real")
    return settings.GetDouble("IntervalSizeReal");
  if (mode == "Pixel")
    return settings.GetDouble("IntervalSizePixel") * (vertical ? pixelSize.y : pixelSize.x);
  return std::nullopt;
}

// --- commands

bool CFeatureAlignStraightenFlip::NeedsSelection(JIXIDS button)
{
  // Only these three refuse to work without a selection. The other shape buttons fall back to
  // whole islands through TargetsOf, so adding an id here changes both the message in
  // OnCommandEvent and the result of ShapeParams.
  return IsOneOf(button, {JIXID_STRAIGHTEN_UI, JIXID_VERTICALIZE_UI, JIXID_HORIZONTALIZE_UI});
}

// Describes the commands without running them; that is left to OnCommandEvent. The shape test
// comes first, so an id that falls into its ranges never reaches the branches below.
std::vector<CFeatureAlignStraightenFlip::CPost> CFeatureAlignStraightenFlip::Commands(JIXIDS button, int viewport)
{
  const auto view = static_cast<CAppData::VIEWPORTS>(viewport);
  if (IsShape(button)) {
    // An empty optional means that the button has nothing to act on, which is reported as an empty
    // list and not as a command with incomplete parameters.
    if (std::optional<NJIX::CVal> params = ShapeParams(button, view))
      return {{JIXID_CMD_DEFORM, std::move(*params)}};
    return {};
  }
  if (button == JIXID_ALIGN_ISLAND_HORIZONTALLY_USING_SELECTION_UI ||
      button == JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI)
    return {{JIXID_CMD_DEFORM, IslandAlignmentParams(button, view)}};
  if (IsDistribute(button))
    return {{JIXID_CMD_DEFORM, DistributeParams(button, view)}};
  if (button == JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI)
    return {{JIXID_CMD_MOVE, PairedEdgeParams(view)}};
  if (button == JIXID_STACK_SIMILAR_ISLANDS_UI)
    return {{JIXID_CMD_ISLAND_COPY, StackSimilarParams(view)}};
  // An id that matches no branch ends here, and the caller's loop then runs nothing.
  return {};
}

NJIX::CVal CFeatureAlignStraightenFlip::StackSimilarParams(int viewport)
{
  const auto view = static_cast<CAppData::VIEWPORTS>(viewport);
  const CAppPrefs& prefs = CAppData::GetPrefs();
  NJIX::CTaskTopoCopyParams params(NJIX::VP_ADDDEFAULT);
  params.Add("Mode", NJIX::CRef("CopyCoordinates"));
  params.Add("Orientation", NJIX::CRef(prefs.GetString("Similar.Mode")));
  // The preference states how alike the areas must be while the task takes the tolerated
  // difference, so the value is turned round: a similarity of 0.9999 becomes a threshold of about
  // 0.0001, and 1 becomes 0.
  params.Add("AreaThreshold", NJIX::CRef(1.0 - prefs.GetDouble("Similar.AreaSimilarity")));
  // Counts islands, not primitives, in the selected working set. Exactly one switches the search
  // to the unrestricted set; zero, two or more keep it to the selection.
  const std::size_t selected =
      Mesh().WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(view, true, false))).size();
  // One island alone is the reference searched for in the whole working set.
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(view, selected != 1, false)));
  // The first island of the selection sequence is the reference; without one the task takes the
  // selected islands.
  const std::string first = "DataSelect.SelectSequenceFirstIslandID";
  // The mesh is read here as a plain value tree, so the sequence is reached by its path.
  const NJIX::CVal& mesh = Mesh();
  // Existence is tested before the value is read, and -1 marks that there is no first island.
  // Island 0 is a valid reference, so the test must not be changed to "greater than zero".
  if (mesh.Exists(first) && mesh.GetInt(first) != -1)
    params.Add("ReferenceIslandIDs", NJIX::CRef(std::vector<int>{mesh.GetInt(first)}, NJIX::VP_NONE));
  return params;
}

// --- the feature

CFeatureAlignStraightenFlip::CFeatureAlignStraightenFlip(wxWindow*, int)
{
  // Construction only registers the controls and ignores both arguments; CreateWindow builds the
  // visible part later.
  SetLabel("Align Straighten Flip Fit to Grid");
  SetHelp("Contains tools to straighten align flip the current selection. Almost all of the following tools can be "
          "used on all primitive types (point/edge/polygon/island).");
  // Macro names are derived from the ids, so a control's id and its scripting name cannot drift
  // apart.
  const auto macro = [](JIXIDS id) { return NJixIds::MacroName(id); };
  // `modes`: the element modes that enable the button (0: always enabled).
  const auto button = [&](JIXIDS id, const char* label, const char* hotkey, int column, int row, int modes,
                          const char* help = nullptr) {
    // A button without its own help text shows its label as help.
    CFeatureWidget& widget = RegButton(id, macro(id), label, hotkey, help != nullptr ? help : label, column, row);
    if (modes != 0)
      widget.SetEnableCondition(InElementModes(modes));
  };
  const auto toggle = [&](JIXIDS id, const char* path, const NJIX::CVal& fixed, const char* label,
                          const char* help) {
    // The last two arguments are -1 where a button passes a column and row; CreateWindow gives
    // these controls text captions instead.
    RegToggle(id, macro(id), Bound(path, fixed), label, "", help, -1, -1);
  };
  const auto radio = [&](JIXIDS id, const char* value, const char* label, const char* help) {
    // All radios share one variable, so choosing one releases the others. Their values must match
    // the strings IntervalSize compares with: a misspelt "Pixel" would quietly act like
    // "Available".
    RegRadio(id, macro(id), Bound("Vars.DistributeSpace.Mode", NJIX::CVal(value)), label, "", help, -1, -1);
  };
  // An empty fixed value, for toggles whose variable is itself the on/off state.
  const NJIX::CVal plain;

  button(JIXID_HORIZONTALIZE_UI, "Horizontalize", "Shift-H", 2, 6, kPointOrEdge);
  button(JIXID_VERTICALIZE_UI, "Verticalize", "Shift-V", 2, 5, kPointOrEdge);
  button(JIXID_STRAIGHTEN_UI, "Straighten", "Ctrl-Shift-A", 2, 7, kPointOrEdge);
  // Parallelizing is offered for edges alone, whereas the three tools above also accept points.
  button(JIXID_PARALLELIZE_UI, "Parallelize Edges", "Alt-W", 2, 10, kEdge);
  button(JIXID_RECTANGULARIZE_UI, "Rectangularize Polygons", "Ctrl-Shift-W", 7, 11, kPolygonOrIsland);
  button(JIXID_RECTANGULARIZE_HORIZONTAL_UI, "Rectangularize Polygons Horizontal", "Ctrl-Shift-H", 7, 10,
         kPolygonOrIsland);
  button(JIXID_RECTANGULARIZE_VERTICAL_UI, "Rectangularize Polygons Vertical", "Ctrl-Shift-V", 7, 9,
         kPolygonOrIsland);
  // The align buttons carry no mode condition because every element mode is valid for them, and an
  // empty selection means whole islands.
  button(JIXID_ALIGN_LEFT_UI, "Align Left", "", 8, 8, 0);
  button(JIXID_ALIGN_RIGHT_UI, "Align Right", "", 8, 9, 0);
  button(JIXID_ALIGN_TOP_UI, "Align Top", "", 9, 8, 0);
  button(JIXID_ALIGN_BOTTOM_UI, "Align Bottom", "", 9, 9, 0);
  button(JIXID_ALIGN_HORIZONTAL_UI, "Align Horizontal", "", 9, 0, 0);
  button(JIXID_ALIGN_VERTICAL_UI, "Align Vertical", "", 9, 1, 0);
  toggle(JIXID_ALIGN_CRUSH_MODE_UI, "Vars.Align.CrushMode", plain, "Align Crush Mode Enable",
         "The primitives will be crushed instead of being moved by groups.");
  button(JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI, "Align Other Island to Edge", "", 12, 9, kEdge,
         "Align Other island(s) using paired edges. Island(s) that have some opposite edges selected will be "
         "transformed so that their selected edge match their opposite edge. This work only for edges that are "
         "situated on island's boundaries.");
  button(JIXID_ALIGN_ISLAND_HORIZONTALLY_USING_SELECTION_UI, "Align Island Horizontally to Selection", "", 12, 11, 0,
         "Align island(s) horizontally using what is selected.");
  button(JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI, "Align Island Vertically to Selection", "", 12, 10, 0,
         "Align island(s) vertically using what is selected.");
  button(JIXID_FLIP_HORIZONTAL_UI, "Flip Horizontal", "", 12, 1, 0);
  button(JIXID_FLIP_HORIZONTAL_LEFT_UI, "Flip Horizontal Left", "", 12, 0, 0,
         "Flip the selection horizontally using the left side of the bounding box as flip axis");
  button(JIXID_FLIP_HORIZONTAL_RIGHT_UI, "Flip Horizontal Right", "", 12, 2, 0,
         "Flip the selection horizontally using the right side of the bounding box as flip axis");
  button(JIXID_FLIP_VERTICAL_UI, "Flip Vertical", "", 12, 4, 0);
  button(JIXID_FLIP_VERTICAL_TOP_UI, "Flip Vertical Top", "", 12, 3, 0,
         "Flip the selection vertically using the top side of the bounding box as flip axis");
  button(JIXID_FLIP_VERTICAL_BOTTOM_UI, "Flip Vertical Bottom", "", 12, 5, 0,
         "Flip the selection vertically using the bottom side of the bounding box as flip axis");
  // "Tile" and "Local" are compared literally in AddFlipKeys and FlipAxis. "Global" is compared
  // nowhere: it is the case left when neither of the others matches.
  toggle(JIXID_FLIP_TILE_MODE_UI, "Vars.Flip.Mode", NJIX::CVal("Tile"), "Flip Tile Mode Enable",
         "The flipping axis will be determined by the tile geometry that contains the current selection.");
  toggle(JIXID_FLIP_LOCAL_MODE_UI, "Vars.Flip.Mode", NJIX::CVal("Local"), "Flip Local Mode Enable",
         "Flipping will be applied independently each primitive groups or by island.");
  toggle(JIXID_FLIP_GLOBAL_MODE_UI, "Vars.Flip.Mode", NJIX::CVal("Global"), "Flip Global Mode Enable",
         "Flipping will be applied to the global selection set like it would be a single piece.");
  toggle(JIXID_DISTRIBUTE_GROUP_MODE_ENABLE_UI, "Vars.DistributeSpace.GroupModeEnabled", plain,
         "Distribute Groups Connected Primitive Sets",
         "Distributes features will group connected set of primitives. When disabled, each vertex will be moved "
         "independently.");
  button(JIXID_DISTRIBUTE_LEFT_UI, "Distribute Left", "", 13, 0, 0);
  button(JIXID_DISTRIBUTE_CENTER_HORIZONTALLY_UI, "Distribute Center Horizontally", "", 13, 1, 0);
  button(JIXID_DISTRIBUTE_RIGHT_UI, "Distribute Right", "", 13, 2, 0);
  button(JIXID_DISTRIBUTE_TOP_UI, "Distribute Top", "", 13, 3, 0);
  button(JIXID_DISTRIBUTE_CENTER_VERTICALLY_UI, "Distribute Center Vertically", "", 13, 4, 0);
  button(JIXID_DISTRIBUTE_BOTTOM_UI, "Distribute Bottom", "", 13, 5, 0);
  button(JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI, "Distribute Space Vertically", "", 13, 6, 0);
  button(JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI, "Distribute Space Horizontally", "", 13, 7, 0);
  // The largest double serves as an upper limit that does not restrict entry in practice; the
  // lower limit of 0 rules out negative spacing.
  const double largest = std::numeric_limits<double>::max();
  // Each interval field is visible only while its own mode is chosen, so at most one of the two
  // shows, and neither in "Available" mode.
  RegDouble(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_PIXEL_UI, macro(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_PIXEL_UI),
            Bound("Vars.DistributeSpace.IntervalSizePixel"), "Distribute Space Pixel Interval Value",
            "Space put between items in pixel unit", 0.0, largest, 0.0, largest, 1.0)
      .SetVisibleCondition(Bound("Vars.DistributeSpace.Mode", NJIX::CVal("Pixel")));
  RegDouble(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI, macro(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI),
            Bound("Vars.DistributeSpace.IntervalSizeReal"), "Distribute Space Real Interval Value",
            "Space put between items in real value unit", 0.0, largest, 0.0, largest, 0.01)
      .SetVisibleCondition(Bound("Vars.DistributeSpace.Mode", NJIX::CVal("Real")));
  radio(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_AVAILABLE_UI, "Available", "Distribute Available Space Mode",
        "Distribute evenly the available space between selected items.");
  radio(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_REAL_UI, "Real", "Distribute Specified Space In Real Units Mode",
        "Distribute Specified Space In Real Units Mode");
  radio(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_PIXEL_UI, "Pixel", "Distribute Specified Space In Pixel Units Mode",
        "Distribute Specified Space In Pixel Units Mode");
  button(JIXID_FIT_TO_GRID_LARGER_UI, "Fit to Grid Larger", "", 11, 3, 0,
         "Fit selected primitives B.Box to the grid. The selected elements will become potentially larger.");
  button(JIXID_FIT_TO_GRID_SMALLER_UI, "Fit to Grid Smaller", "", 11, 4, 0,
         "Fit selected primitives B.Box to the grid. The selected elements will become potentially smaller.");
  button(JIXID_FIT_TO_GRID_CLOSEST_UI, "Fit to Grid Closest", "", 11, 5, 0,
         "Fit selected primitives B.Box to the grid. The selected elements will fit to the closest grid lines.");
  toggle(JIXID_FIT_TO_GRID_PIXEL_ENABLE_UI, "Vars.Align.FitToGridPixels", plain, "Fit to Pixel Enable",
         "Fit to grid features will fit to the map pixels (see Panel Layout->Map Rez) instead of the grid.");
  toggle(JIXID_FIT_TO_GRID_MULTI_ENABLE_UI, "Vars.Align.FitToGridMulti", plain, "Fit Multi Enable",
         "Fit to grid features will fit each selected islands or selected  connected group of primitives instead of "
         "considering the selection as one element.");
  button(JIXID_STACK_SYMMETRICAL_MASTER_UI, "Stack Symmetrical On Master", "", 5, 10, 0,
         "Stack the symmetrical parts over the master parts");
  // The button was registered with mode mask 0 and so has no condition yet. This ties it to the
  // mesh's symmetry plane instead of the element mode, and has to follow the registration because
  // it finds the control by id.
  SetFeat(JIXID_STACK_SYMMETRICAL_MASTER_UI).SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));
  button(JIXID_STACK_SYMMETRICAL_SLAVE_UI, "Stack Symmetrical On Slave", "", 5, 11, 0,
         "Stack the symmetrical parts over the slave parts");
  SetFeat(JIXID_STACK_SYMMETRICAL_SLAVE_UI).SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));
  // Restricted to island mode, since the command copies the layout of one whole island to others.
  button(JIXID_STACK_SIMILAR_ISLANDS_UI, "Stack Similar Islands", "Shift-C", 11, 10, kIsland,
         "Stack the selected islands if they have the same topology. The first selected island will be the "
         "reference.");
}

CFeatureAlignStraightenFlip::~CFeatureAlignStraightenFlip() = default;

wxWindow* CFeatureAlignStraightenFlip::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                    const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // Sizers are created with new and never deleted here: each is added to its parent sizer, and
  // SetSizer at the end gives the outermost one to the window, which then owns them all.
  auto* rows = new wxBoxSizer(wxVERTICAL);
  const int border = GetBorder();
  // A titled group of the row; its controls are added in order, proportion 0 unless stretching.
  const auto group = [&](wxBoxSizer* row, const char* caption, bool stretching) {
    auto* box = new CJIXStaticBoxSizer(wxHORIZONTAL, window, caption, GetBoxMargin(), 0);
    row->Add(box, stretching ? 1 : 0, wxEXPAND | wxALL, border);
    return box;
  };
  // Places this feature's own icon buttons from left to right in the order of the list, so
  // reordering a list reorders the panel.
  const auto icons = [&](CJIXStaticBoxSizer* box, std::initializer_list<JIXIDS> ids) {
    for (const JIXIDS control : ids)
      box->Add(CreateBitmapButton(*this, box, control, wxDefaultSize, 0, ""), 0, wxEXPAND, 0);
  };
  // Takes the owning feature as a parameter because the similarity controls below belong to the
  // application and not to this feature.
  const auto text = [&](CFeature& owner, CJIXStaticBoxSizer* box, JIXIDS control, const char* caption,
                        bool stretching) {
    box->Add(CreateButton(owner, box, control, caption, wxDefaultSize, 0), stretching ? 1 : 0,
             stretching ? wxEXPAND : 0, 0);
  };
  // The row joins the column before it has any content. That is harmless, as sizes are worked out
  // only when the finished layout is fitted.
  const auto newRow = [&] {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    rows->Add(row, 0, wxEXPAND, 0);
    return row;
  };

  // `row` and `box` are reused for every group, so all controls of a group must be added before
  // the next call to group.
  wxBoxSizer* row = newRow();
  CJIXStaticBoxSizer* box = group(row, "Straighten", false);
  icons(box, {JIXID_STRAIGHTEN_UI, JIXID_HORIZONTALIZE_UI, JIXID_VERTICALIZE_UI, JIXID_PARALLELIZE_UI,
              JIXID_RECTANGULARIZE_HORIZONTAL_UI, JIXID_RECTANGULARIZE_VERTICAL_UI, JIXID_RECTANGULARIZE_UI});
  box = group(row, "Fit to Grid", true);
  icons(box, {JIXID_FIT_TO_GRID_LARGER_UI, JIXID_FIT_TO_GRID_SMALLER_UI, JIXID_FIT_TO_GRID_CLOSEST_UI});
  text(*this, box, JIXID_FIT_TO_GRID_PIXEL_ENABLE_UI, "Px", true);
  text(*this, box, JIXID_FIT_TO_GRID_MULTI_ENABLE_UI, "M", true);

  row = newRow();
  box = group(row, "Flip", true);
  icons(box, {JIXID_FLIP_HORIZONTAL_LEFT_UI, JIXID_FLIP_HORIZONTAL_UI, JIXID_FLIP_HORIZONTAL_RIGHT_UI,
              JIXID_FLIP_VERTICAL_TOP_UI, JIXID_FLIP_VERTICAL_UI, JIXID_FLIP_VERTICAL_BOTTOM_UI});
  text(*this, box, JIXID_FLIP_LOCAL_MODE_UI, "L", false);
  text(*this, box, JIXID_FLIP_GLOBAL_MODE_UI, "G", false);
  text(*this, box, JIXID_FLIP_TILE_MODE_UI, "T", false);
  box = group(row, "Stack Sym.", false);
  icons(box, {JIXID_STACK_SYMMETRICAL_MASTER_UI, JIXID_STACK_SYMMETRICAL_SLAVE_UI});

  row = newRow();
  box = group(row, "Align", false);
  icons(box, {JIXID_ALIGN_LEFT_UI, JIXID_ALIGN_HORIZONTAL_UI, JIXID_ALIGN_RIGHT_UI, JIXID_ALIGN_TOP_UI,
              JIXID_ALIGN_VERTICAL_UI, JIXID_ALIGN_BOTTOM_UI});
  text(*this, box, JIXID_ALIGN_CRUSH_MODE_UI, "Crush", true);
  // Both groups in this row have proportion 0, so the spacer takes the spare width and pushes the
  // second one to the right edge.
  row->AddStretchSpacer(1);
  box = group(row, "Align Island", false);
  icons(box, {JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI, JIXID_ALIGN_ISLAND_HORIZONTALLY_USING_SELECTION_UI,
              JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI});

  row = newRow();
  box = group(row, "Distribute", false);
  icons(box, {JIXID_DISTRIBUTE_LEFT_UI, JIXID_DISTRIBUTE_CENTER_HORIZONTALLY_UI, JIXID_DISTRIBUTE_RIGHT_UI,
              JIXID_DISTRIBUTE_TOP_UI, JIXID_DISTRIBUTE_CENTER_VERTICALLY_UI, JIXID_DISTRIBUTE_BOTTOM_UI});
  row->AddStretchSpacer(1);
  box = group(row, "Distribute Space", false);
  icons(box, {JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI, JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI});
  text(*this, box, JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_AVAILABLE_UI, "A", false);
  text(*this, box, JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_PIXEL_UI, "Px", false);
  text(*this, box, JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_REAL_UI, "Re", false);
  // Both fields are placed side by side; the visibility conditions set in the constructor decide
  // which one is seen. The height of -1 keeps the control's default.
  for (const JIXIDS field : {JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_PIXEL_UI, JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI})
    box->Add(CreateCtrlDouble(*this, box, field, wxSize(50, -1), 0, ""), 0, 0, 0);
  row->AddStretchSpacer(1);
  box = group(row, "Group", false);
  text(*this, box, JIXID_DISTRIBUTE_GROUP_MODE_ENABLE_UI, "Enable", false);

  // The similarity controls are the application's, shared with other panels; this one only places them.
  CFeature& root = App();
  row = newRow();
  box = group(row, "Similar Islands", true);
  text(root, box, JIXID_SELECT_SIMILAR_MODE_BOTH_UI, "B", false);
  text(root, box, JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, "P", false);
  text(root, box, JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, "S", false);
  // Beside its label the field keeps its width less the step arrows: 74 leaves room for "0.9999".
  box->Add(CreateCtrlDouble(root, box, JIXID_SELECT_SIMILARITY_UI, wxSize(74, -1), 0, "Similarity"), 1, wxEXPAND, 0);
  // Unlike its neighbours in the group, this button is registered by this feature, so it goes
  // through icons, which passes *this, and not through the application.
  icons(box, {JIXID_STACK_SIMILAR_ISLANDS_UI});

  // Fit sizes the window to the smallest size that holds the rows, so it must come after the last
  // control has been added.
  window->SetSizer(rows);
  rows->Fit(window);
  return window;
}

void CFeatureAlignStraightenFlip::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  // The view is found once, from the object that raised the event, and used for both the test and
  // the commands, so the two cannot refer to different views.
  const int viewport = app.EvtToVP(event.objectId);
  // Tested here as well as in ShapeParams so that the user gets a message; the empty list alone
  // would make the button appear to do nothing.
  if (NeedsSelection(event.id) && !CApp::NonEmptySelection(static_cast<CAppData::VIEWPORTS>(viewport), false)) {
    app.GetPort().ShowTitledBox(CAppPort::BOX_INFO, "Message", kNoSelectionMessage);
    return;
  }
  // The whole list is built before the first command runs, so its parameters describe the state at
  // the moment of the press.
  for (const CPost& post : Commands(event.id, viewport))
    app.ExecuteCommand(post.command, post.params, true, false, false);
}
