#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVector2.h"
#include "lib/params/CTaskParamsSelect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CCamera;
class CEditMode;
namespace NJIX {
class CVal;
}

// The parameter building of the views' selection operations, as plain logic: what a click or an
// area drag posts as the select command, given what the view picked and what it reads of the edit
// mode, the mesh and the preferences. The view (CGLCanvas::OnOperation...Selection) does the
// picking and the posting. Outlines are in window pixels from the top left.
namespace NSelectionOps {

// The click kinds, numbered as the element modes.
enum CLICKS : int { CLICK_POINT = 0, CLICK_EDGE = 1, CLICK_POLYGON = 2, CLICK_ISLAND = 3 };

// Ids from this one on are the tiles of the multi-tile widget, not islands.
constexpr int kFirstTileId = 4194304;

// A select command to post, with its log and de-duplication flags.
struct SPost {
  NJIX::CRef params;
  bool log = true;
  bool dedup = true;
};

// What a click reads besides the pick.
struct SClickContext {
  bool is3D = false;
  // The edit mode's "AutoHideMode".
  bool autoHide = false;
  // The mesh's edges; an edge pick at or above it is a GL widget's id.
  std::uint64_t edgeCount = 0;
  // Whether the edge carries the selected bit; none: no edge is selected.
  std::function<bool(std::uint32_t edge)> edgeSelected;
  // "Prefs": "EdgeLoop.*" (edge loops) and "PackOptions.MultiTile.SizeU"/"SizeV" (islands; absent:
  // no tiles).
  const NJIX::CVal* prefs = nullptr;
};

// The scan request of a kind: rings about the mouse for points and edges, the pixel itself for
// polygons and islands; the first id only.
unsigned ScanModes(CLICKS kind);

// The post of a click whose first picked id is `hit` (-1: nothing) on the caller's parameters,
// which already hold their mode keys (replace, add, loop, path, arc, hover highlight). Nothing to
// post for an edge pick that is no mesh edge. Missing or mistyped preferences throw the value
// tree's errors.
std::optional<SPost> Click(CLICKS kind, NJIX::CTaskSelectParams params, int hit, const SClickContext& context);

// --- the area outline (AreaTool: 0 rectangle, 1 polyline, 2 lasso, 3 circle)
// Empties it and puts in the mouse position.
void StartOutline(std::vector<NJIX::CVector2>& outline, const NJIX::CVector2& mouse);
// The rectangle's four corners, or a 37-point circle about the press position through the mouse;
// the polyline and the lasso append the mouse position.
void ProcessOutline(std::vector<NJIX::CVector2>& outline, int areaTool, const NJIX::CVector2& press,
                    const NJIX::CVector2& mouse);
// The polyline waiting for its next vertex: its last edge follows the mouse.
void SuspendOutline(std::vector<NJIX::CVector2>& outline, const NJIX::CVector2& mouse);
// Whether the outline's box is below 4 pixels both wide and high: the area is a click.
bool IsClickArea(const std::vector<NJIX::CVector2>& outline);

// --- the end of an area
// The pass that deselects every island group before a replacing area: "IslandGroup" with the names
// of the root ("RootGroup") and of every group below it, depth-first. None without a group.
std::optional<SPost> ResetPass(const NJIX::CRef& rootGroup);
// The area's parameters: the edit mode's primitive type (CCodeEx "The selection mode is not
// available" outside 0 to 3), the view's working set, ResetBefore, Select or DeSelect, XYZSpace in
// the 3D view, AutoHideIslands, and the magic-wand limits in polygon mode.
NJIX::CTaskSelectParams AreaParams(const CEditMode& mode, bool select, bool reset, bool is3D,
                                   const std::string& workingSet, const NJIX::CVal& prefs);
// The frustum through the outline seen by `camera` in a view of width x height drawable pixels
// (`scale` drawable pixels per window pixel): the outline on the near plane, the view direction,
// the camera position; "Raycast" by the ray-casting mode ("Auto" when faces are shown, "On").
void AddFrustum(NJIX::CTaskSelectParams& params, const std::vector<NJIX::CVector2>& outline, const CCamera& camera,
                int width, int height, double scale, const std::string& rayCasting, bool facesShown);
// The polygon magic wand's limits from "Prefs.PolygonMagicWand.*", when one of its angle limits is
// on: "PolyArea.AbsoluteAngle", "PolyArea.RelativeAngle", then "SmoothMix", "SmoothIterations" and
// "MinHoleSize". The wand panel adds the same.
void AddMagicWandParams(NJIX::CVal& params, const NJIX::CVal& prefs);

}
