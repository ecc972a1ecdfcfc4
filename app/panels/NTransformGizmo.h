#pragma once

#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"

#include <array>
#include <cstdint>
#include <vector>

// What the transform gizmo of the UV view is, worked out from plain values so that it can be
// checked without a view: its colour indexes, the frame it is drawn around, where each handle sits
// and which way it turns, the pivot of each scale square, what a drag on a handle does with the
// modifier keys, and when the gizmo is shown. CFeatureTransform turns it into a GL widget.
namespace NTransformGizmo {

// --- colour indexes: the widget owns exactly these 13
enum INDEXES : std::uint32_t {
  INDEX_SCALE_BOTTOM_LEFT = 4194284,
  INDEX_SCALE_BOTTOM = 4194285,
  INDEX_SCALE_BOTTOM_RIGHT = 4194286,
  INDEX_SCALE_RIGHT = 4194287,
  INDEX_SCALE_TOP_RIGHT = 4194288,
  INDEX_SCALE_TOP = 4194289,
  INDEX_SCALE_TOP_LEFT = 4194290,
  INDEX_SCALE_LEFT = 4194291,
  INDEX_INTERIOR = 4194292,
  INDEX_ROTATE = 4194293,
  INDEX_MOVE_U = 4194294,
  INDEX_MOVE_V = 4194295,
  INDEX_MOVE_DIAMOND = 4194296,
};
constexpr std::uint32_t kFirstIndex = INDEX_SCALE_BOTTOM_LEFT;
constexpr std::uint32_t kLastIndex = INDEX_MOVE_DIAMOND;
constexpr unsigned kIndexesNB = kLastIndex - kFirstIndex + 1;
// The owner name of the indexes in CGLWidgetIds.
constexpr const char* kIdOwner = "transform gizmo";
// The canvas layer of both passes.
constexpr unsigned kLayer = 15;
// Whether a picked id (an event's id: -1 for none) is one of the gizmo's.
bool IsGizmoIndex(long id);

// --- the frame: centre, full extents along its own axes (UV units), angle in radians
struct SFrame {
  NJIX::CVector2 centre;
  NJIX::CVector2 size;
  double angle = 0.0;
};
// The UV point of frame coordinates (x, y): c + R(a) (x w, y h); the corners are at x, y = +-1/2.
NJIX::CVector2 ToUV(const SFrame& frame, const NJIX::CVector2& at);
// The corners (-1/2, -1/2), (1/2, -1/2), (1/2, 1/2), (-1/2, 1/2) in UV.
std::array<NJIX::CVector2, 4> Corners(const SFrame& frame);

// --- the handles drawn in pixels around a UV anchor
enum SHAPES { SHAPE_SQUARE, SHAPE_DISC, SHAPE_ARROW };
struct SHandle {
  std::uint32_t index;
  SHAPES shape;
  // Frame coordinates of the anchor.
  NJIX::CVector2 anchor;
  // Pixels from the anchor to the shape's centre (an arrow's base centre), in the direction of
  // the frame angle plus `direction` (radians).
  double distance;
  double direction;
  // The shape's own turn beyond the frame angle (radians); a disc does not turn.
  double turn;
  // Squares: half the side; disc: the radius; arrows: half the base width (pixels).
  double halfSize;
};
constexpr double kArrowLength = 18.666666666666664;
constexpr double kCrossHalfLength = 25.0;
constexpr double kArcRadius = 22.5;
constexpr float kOutlineWidth = 1.5f;
constexpr unsigned kDiscSegmentsPerTurn = 20;
// The eight scale squares, the rotation disc, the two arrows and the diamond, in drawing order.
const std::vector<SHandle>& Handles();
// The handle of a picked index; null for the interior or an index that is not the gizmo's.
const SHandle* HandleOf(std::uint32_t index);
// Where the shape's own coordinates go, in pixels around the anchor's window position (x right,
// y up): a turn by the frame angle plus the handle's, then the offset along its direction.
NJIX::CTransform2 Placement(const SHandle& handle, double frameAngle);
// The screen angles of the centre mark's arc from 0 to the frame angle: N + 1 of them, N =
// ceil(|a| 36 / pi) + 1, so each step is under 5 degrees and the last is exactly a.
std::vector<double> ArcAngles(double frameAngle);

// --- drags
enum OPERATIONS { OPERATION_NONE, OPERATION_TRANSLATION, OPERATION_ROTATION, OPERATION_SCALE };
// The operation a drag of the index runs (none for an index that is not the gizmo's).
OPERATIONS OperationOf(std::uint32_t index);
// The pivot of a scale square in frame coordinates: the point opposite it through the centre;
// the centre (0, 0) for every other index.
NJIX::CVector2 Pivot(std::uint32_t index);
// One step of a drag: the operation, the "AxisEnableMode" it runs with, and whether the scale
// pivots on the frame centre instead of the handle's pivot.
struct SDragStep {
  OPERATIONS operation = OPERATION_NONE;
  int axisMode = 2;
  bool pivotOnCentre = false;
};
// `userAxisMode`: the edit mode's own; (dx, dy): window pixels from the press to the mouse.
// Shift frees a corner and keeps a side square to its axis (without it both scale by the one
// ratio); on the interior and the diamond it keeps the larger of dx, dy. Alt makes a scale pivot
// on the centre. Ctrl plays no part.
SDragStep DragStep(std::uint32_t index, bool shift, bool alt, int userAxisMode, int dx, int dy);

// --- when the gizmo is drawn and pickable
struct SShowState {
  unsigned pointCount = 0;
  // "Vars.Transform.ShowTool".
  bool showTool = false;
  int toolMode = 0;
  // The gizmo's machine is not in "Initial".
  bool dragging = false;
  // The UV viewport's held key.
  int lastKeyCode = 0;
};
// Never without points; always with "ShowTool" or in tool mode 13; else while TAB is held and no
// gizmo drag runs.
bool Shown(const SShowState& state);

}
