/*
 * Builds the select command for a click or an area drag from what was picked, the edit mode and
 * the preferences. For a click, ScanModes says how to pick and Click turns the first id into a
 * post, with edges handled by EdgeClick. For an area, the outline functions edit a point list the
 * caller owns, and IsClickArea tells a small one from a real area. AreaParams then makes the
 * parameters to which AddFrustum adds the selection volume. No state is kept between calls.
 */
#include "app/gl/NSelectionOps.h"

#include "app/base/CEditMode.h"
#include "app/gl/CCamera.h"
#include "app/gl/CPickImage.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshGroup.h"

#include <algorithm>
#include <cmath>

namespace NSelectionOps {

namespace {

// The post holds a clone, not the object the caller is still filling.
SPost Post(const NJIX::CTaskSelectParams& params, bool log, bool dedup)
{
  return SPost{NJIX::CRef(params.Clone()), log, dedup};
}

// The edge loop's limits from the preferences, as far as they are switched on.
void CompleteLoop(NJIX::CTaskSelectParams& params, const NJIX::CVal& prefs)
{
  if (prefs.GetBool("EdgeLoop.MaxAngleEnable"))
    params.Add("Loop.MaxAngle", NJIX::CRef(prefs.GetDouble("EdgeLoop.MaxAngle")));
  if (prefs.GetBool("EdgeLoop.MaxNumEnable"))
    params.Add("Loop.MaxNum", NJIX::CRef(prefs.GetInt("EdgeLoop.MaxNum")));
  if (prefs.GetBool("EdgeLoop.GeometryBased"))
    params.Enable(NJIX::T_SELECT_LOOP_GEOMETRY_BASED);
  if (prefs.GetBool("EdgeLoop.StopAtSelection"))
    params.Enable(NJIX::T_SELECT_LOOP_STOP_AT_SELECTION);
}

// Changes `params` in place. The requests are tested in a fixed order, so a loop wins over a
// shortest path, and a plain edge list is used only when there is no loop, path or arc.
std::optional<SPost> EdgeClick(NJIX::CTaskSelectParams& params, int hit, const SClickContext& context)
{
  if (context.is3D)
    params.Enable(NJIX::T_SELECT_XYZ_SPACE);
  const bool highlight = params.Enabled("Highlight");
  // "Highlight" marks a hover preview, which stays out of the log.
  const bool log = !highlight;
  if (hit < 0) {
    // A hover over nothing previews nothing; a replacing click on nothing keeps its loop or path
    // request, so that the task clears the selection as that request would.
    const bool replaces = params.Enabled("ResetBeforeIfUnselected") || params.Enabled("ResetBefore");
    if (highlight || !replaces) {
      params.Remove("Loop", false);
      params.Remove("ShortestPath", false);
    }
    // A miss is still posted, without a primitive, rather than dropped.
    return Post(params, log, true);
  }
  // Ids past the mesh's edges are GL widgets'.
  if (std::uint64_t(hit) >= context.edgeCount)
    return std::nullopt;
  // The id is neither negative nor past the edge count here, so the conversion keeps its value.
  const auto edge = std::uint32_t(hit);
  if (params.Enabled("Loop")) {
    // The edge is the seed of the loop and of the arc alike. The callback is tested before it is
    // called, since calling an empty std::function throws.
    params.AddPrim(edge);
    // Hovering a selected edge previews the arc through it, not the loop.
    if (highlight && context.edgeSelected && context.edgeSelected(edge)) {
      params.Remove("Loop");
      params.Enable(NJIX::T_SELECT_ARC);
    } else {
      // A loop request on a mesh edge needs `prefs` to be set; the other edge requests do not read
      // it.
      CompleteLoop(params, *context.prefs);
    }
    return Post(params, log, true);
  }
  if (params.Enabled("ShortestPath")) {
    // The task starts the path at its last highlighted or selected primitive.
    params.Add("ShortestPath.StartID", NJIX::CRef(-1));
    // The path names the edge as its end; it is not added as a primitive.
    params.Add("ShortestPath.EndID", NJIX::CRef(hit));
    return Post(params, log, true);
  }
  params.AddPrim(edge);
  if (!params.Enabled("Arc"))
    params.Enable(NJIX::T_SELECT_LIST);
  return Post(params, log, true);
}

// Whether an island pick is one of the multi-tile widget's tiles; without its size in the
// preferences there is no such widget.
bool IsTileId(int hit, const NJIX::CVal& prefs)
{
  // Both sizes must exist before they are read, since reading a missing preference throws.
  if (!prefs.Exists("PackOptions.MultiTile.SizeU") || !prefs.Exists("PackOptions.MultiTile.SizeV"))
    return false;
  const int tiles = prefs.GetInt("PackOptions.MultiTile.SizeU") * prefs.GetInt("PackOptions.MultiTile.SizeV");
  // The range is half open: 3 x 2 tiles take the ids 4194304 to 4194309.
  return hit >= kFirstTileId && hit < kFirstTileId + tiles;
}

}

unsigned ScanModes(CLICKS kind)
{
  // The | binds tighter than the ?:, so SCAN_FIRST goes with either choice.
  return kind == CLICK_POINT || kind == CLICK_EDGE ? CPickImage::SCAN_RING6 | CPickImage::SCAN_FIRST
                                                   : CPickImage::SCAN_POINT | CPickImage::SCAN_FIRST;
}

std::optional<SPost> Click(CLICKS kind, NJIX::CTaskSelectParams params, int hit, const SClickContext& context)
{
  if (context.autoHide)
    params.Enable(NJIX::T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS);
  // Adds the id and the list mode together or neither, so that a click on nothing posts just the
  // keys `params` already holds.
  const auto appendHit = [&params](int id) {
    if (id < 0)
      return;
    params.AddPrim(std::uint32_t(id));
    params.Enable(NJIX::T_SELECT_LIST);
  };
  switch (kind) {
  case CLICK_POINT:
    params.SetPrimType(NJIX::PRIMTYPE_VERT);
    appendHit(hit);
    // Points are logged even with "Highlight" on, unlike edges and polygons.
    return Post(params, true, true);
  case CLICK_EDGE:
    params.SetPrimType(NJIX::PRIMTYPE_EDGE);
    return EdgeClick(params, hit, context);
  case CLICK_POLYGON:
    // Polygon mode picks and selects by triangle id. A hover preview is unlogged, a click with
    // "Highlight" off is logged as the edge click does.
    params.SetPrimType(NJIX::PRIMTYPE_TRI);
    appendHit(hit);
    return Post(params, !params.Enabled("Highlight"), true);
  case CLICK_ISLAND:
    params.SetPrimType(NJIX::PRIMTYPE_ISLAND);
    // A tile counts as a click on nothing: it becomes -1 and the command is still posted. `prefs`
    // is read only for a real hit.
    appendHit(hit >= 0 && IsTileId(hit, *context.prefs) ? -1 : hit);
    return Post(params, true, true);
  }
  // Each case returns, so only a value outside the enumerators gets here.
  JIX_CODE_EX("Unknown click selection kind " + std::to_string(int(kind)));
}

void StartOutline(std::vector<NJIX::CVector2>& outline, const NJIX::CVector2& mouse)
{
  outline.clear();
  outline.push_back(mouse);
}

void ProcessOutline(std::vector<NJIX::CVector2>& outline, int areaTool, const NJIX::CVector2& press,
                    const NJIX::CVector2& mouse)
{
  switch (areaTool) {
  case CEditMode::AREA_RECTANGLE:
    // Rebuilt from the press on each call, with the corners in order round the box: press (10, 10)
    // and mouse (50, 30) give (10, 10), (50, 10), (50, 30), (10, 30).
    outline = {press, NJIX::CVector2(mouse.x, press.y), mouse, NJIX::CVector2(press.x, mouse.y)};
    break;
  case CEditMode::AREA_CIRCLE: {
    // The press is the centre and the mouse sets only the radius: from (0, 0) to (3, 4) it is 5,
    // and the first point is (5, 0), not the mouse.
    const double r = std::hypot(mouse.x - press.x, mouse.y - press.y);
    outline.clear();
    // 37 points by repeated steps of 10 degrees: the last lands back on the first.
    double a = 0.0;
    for (int i = 0; i < 37; ++i) {
      outline.emplace_back(press.x + r * std::cos(a), press.y + r * std::sin(a));
      a += 0.17453292519943295;
    }
    break;
  }
  default:
    // Each call adds a point, even when the mouse has not moved.
    outline.push_back(mouse);
    break;
  }
}

void SuspendOutline(std::vector<NJIX::CVector2>& outline, const NJIX::CVector2& mouse)
{
  // A lone start point gets a second one to follow the mouse, so the start itself is not dragged
  // along. Later calls move only the last point, and an empty outline stays empty.
  if (outline.size() == 1)
    outline.push_back(mouse);
  if (outline.size() > 1)
    outline.back() = mouse;
}

bool IsClickArea(const std::vector<NJIX::CVector2>& outline)
{
  // For an empty range minmax_element returns the end iterator, which must not be dereferenced.
  if (outline.empty())
    return true;
  const auto [minX, maxX] = std::minmax_element(outline.begin(), outline.end(),
                                                [](const auto& a, const auto& b) { return a.x < b.x; });
  const auto [minY, maxY] = std::minmax_element(outline.begin(), outline.end(),
                                                [](const auto& a, const auto& b) { return a.y < b.y; });
  // Both sides must be short: a box of 3 x 3 is a click, while 2 x 10 is an area, as is one
  // exactly 4 wide.
  return maxX->x - minX->x < 4.0 && maxY->y - minY->y < 4.0;
}

std::optional<SPost> ResetPass(const NJIX::CRef& rootGroup)
{
  if (!rootGroup)
    return std::nullopt;
  std::vector<NJIX::CSubMeshGroup::GroupAndName> groups;
  NJIX::CSubMeshGroup::FindGroupsByDepth(rootGroup, groups, -1, "RootGroup");
  if (groups.empty())
    return std::nullopt;
  std::vector<std::string> names;
  names.reserve(groups.size());
  for (const auto& [group, name] : groups)
    names.push_back(name);
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(NJIX::PRIMTYPE_ISLAND_GROUP);
  params.Enable(NJIX::T_SELECT_DESELECT);
  params.Add("Names", NJIX::CRef(std::move(names)));
  // De-duplication is off here, unlike in the click posts: two replacing areas over the same
  // groups build identical parameters.
  return Post(params, true, false);
}

NJIX::CTaskSelectParams AreaParams(const CEditMode& mode, bool select, bool reset, bool is3D,
                                   const std::string& workingSet, const NJIX::CVal& prefs)
{
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(mode.GetPrimType());
  params.SetString("WorkingSet") = workingSet;
  if (reset)
    params.Enable(NJIX::T_SELECT_RESET_BEFORE);
  // Exactly one of the two is set, whether or not a reset was asked for.
  params.Enable(select ? NJIX::T_SELECT_SELECT : NJIX::T_SELECT_DESELECT);
  if (is3D)
    params.Enable(NJIX::T_SELECT_XYZ_SPACE);
  if (mode.GetAutoHideMode())
    params.Enable(NJIX::T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS);
  if (mode.HasMode(CEditMode::ELEMENT_POLYGON))
    AddMagicWandParams(params, prefs);
  return params;
}

void AddFrustum(NJIX::CTaskSelectParams& params, const std::vector<NJIX::CVector2>& outline, const CCamera& camera,
                int width, int height, double scale, const std::string& rayCasting, bool facesShown)
{
  // A flat list of three coordinates per outline point, in outline order. With a scale of 2 and a
  // height of 600, the window point (10, 20) is unprojected from (20, 560); `height` is therefore
  // not multiplied by the scale.
  std::vector<double> section;
  section.reserve(outline.size() * 3);
  for (const NJIX::CVector2& p : outline) {
    // Window pixels from the top left to GL window positions from the bottom left.
    const NJIX::CVector3 near = camera.UnProject(p.x * scale, height - p.y * scale, 0.0, width, height);
    section.insert(section.end(), {near.x, near.y, near.z});
  }
  params.Add("PyramidalFrustum.Section", NJIX::CRef(std::move(section)));
  double modelView[16], inverse[16];
  camera.ModelView(modelView);
  // When this throws, the section is already in `params`.
  if (!NJIX::NJIXTools::gluInvertMatrix(modelView, inverse))
    JIX_CODE_EX("The view's model-view matrix cannot be inverted");
  // The matrices are stored by columns as in OpenGL. The third column of the inverse is the
  // camera's z axis in world space, and the camera looks along its negative.
  params.Add("PyramidalFrustum.SectionNormal", NJIX::CRef(NJIX::CVector3(-inverse[8], -inverse[9], -inverse[10])));
  params.Add("PyramidalFrustum.Height", NJIX::CRef(10000000000.0));
  // The fourth column of the inverse is where the camera's origin lies in world space.
  params.Add("PyramidalFrustum.Apex", NJIX::CRef(NJIX::CVector3(inverse[12], inverse[13], inverse[14])));
  // Text other than "On" and "Auto" leaves ray casting off.
  if (rayCasting == "On" || (rayCasting == "Auto" && facesShown))
    params.Enable(NJIX::T_SELECT_RAYCAST);
  params.Enable(NJIX::T_SELECT_PYRAMIDAL_FRUSTUM_CROSSING);
}

void AddMagicWandParams(NJIX::CVal& params, const NJIX::CVal& prefs)
{
  const bool absolute = prefs.GetBool("PolygonMagicWand.MaxAbsoluteAngleEnable");
  const bool relative = prefs.GetBool("PolygonMagicWand.MaxRelativeAngleEnable");
  if (absolute)
    params.Add("PolyArea.AbsoluteAngle", NJIX::CRef(prefs.GetDouble("PolygonMagicWand.MaxAbsoluteAngle")));
  if (relative)
    params.Add("PolyArea.RelativeAngle", NJIX::CRef(prefs.GetDouble("PolygonMagicWand.MaxRelativeAngle")));
  // Nothing has been added at this point, so without an angle limit `params` stays as it was and
  // the smoothing preferences are not read.
  if (!absolute && !relative)
    return;
  params.Add("PolyArea.SmoothMix", NJIX::CRef(prefs.GetDouble("PolygonMagicWand.SmoothMix")));
  params.Add("PolyArea.SmoothIterations", NJIX::CRef(prefs.GetInt("PolygonMagicWand.SmoothIterations")));
  params.Add("PolyArea.MinHoleSize", NJIX::CRef(prefs.GetInt("PolygonMagicWand.MinHoleSize")));
}

}
