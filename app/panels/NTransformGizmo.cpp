/*
 * Works out the geometry and drag rules of the UV transform gizmo from plain values. Handles() is
 * the one table of shapes: HandleOf() searches it by index, and Pivot() derives scale pivots from
 * its anchors, so moving an anchor moves its pivot too. OperationOf() sorts an index into an
 * operation, which DragStep() refines with the modifier keys. No state is kept between calls
 * except that constant table.
 */
#include "app/panels/NTransformGizmo.h"

#include "app/base/CEditMode.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace NTransformGizmo {

namespace {

constexpr double kQuarter = std::numbers::pi / 2;
constexpr double kEighth = std::numbers::pi / 4;
// The key code of TAB, as the viewport holds it.
constexpr int kTabKey = 9;

bool IsCorner(std::uint32_t index)
{
  return index == INDEX_SCALE_BOTTOM_LEFT || index == INDEX_SCALE_BOTTOM_RIGHT || index == INDEX_SCALE_TOP_RIGHT ||
         index == INDEX_SCALE_TOP_LEFT;
}

bool IsUSide(std::uint32_t index)
{
  return index == INDEX_SCALE_RIGHT || index == INDEX_SCALE_LEFT;
}

bool IsVSide(std::uint32_t index)
{
  return index == INDEX_SCALE_BOTTOM || index == INDEX_SCALE_TOP;
}

}

bool IsGizmoIndex(long id)
{
  // Relies on the indexes being consecutive; the signed comparison keeps -1 outside.
  return id >= long(kFirstIndex) && id <= long(kLastIndex);
}

NJIX::CVector2 ToUV(const SFrame& frame, const NJIX::CVector2& at)
{
  const double c = std::cos(frame.angle), s = std::sin(frame.angle);
  // Scaling comes before the turn, so the size runs along the frame's own axes. With size (2, 1)
  // and a quarter turn, (0.5, 0) becomes (1, 0), then centre + (0, 1).
  const double x = at.x * frame.size.x, y = at.y * frame.size.y;
  return frame.centre + NJIX::CVector2(c * x - s * y, s * x + c * y);
}

std::array<NJIX::CVector2, 4> Corners(const SFrame& frame)
{
  return {ToUV(frame, {-0.5, -0.5}), ToUV(frame, {0.5, -0.5}), ToUV(frame, {0.5, 0.5}), ToUV(frame, {-0.5, 0.5})};
}

const std::vector<SHandle>& Handles()
{
  // Built at the first call and constant afterwards, so the pointers from HandleOf() stay valid.
  // The interior has no entry.
  static const std::vector<SHandle> handles = {
      {INDEX_SCALE_BOTTOM_LEFT, SHAPE_SQUARE, {-0.5, -0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_BOTTOM, SHAPE_SQUARE, {0.0, -0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_BOTTOM_RIGHT, SHAPE_SQUARE, {0.5, -0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_RIGHT, SHAPE_SQUARE, {0.5, 0.0}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_TOP_RIGHT, SHAPE_SQUARE, {0.5, 0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_TOP, SHAPE_SQUARE, {0.0, 0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_TOP_LEFT, SHAPE_SQUARE, {-0.5, 0.5}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_SCALE_LEFT, SHAPE_SQUARE, {-0.5, 0.0}, 0.0, 0.0, 0.0, 7.0},
      {INDEX_ROTATE, SHAPE_DISC, {0.0, 0.5}, 70.0, kQuarter, 0.0, 10.5},
      {INDEX_MOVE_U, SHAPE_ARROW, {0.5, 0.0}, 21.0, 0.0, 0.0, 14.0},
      {INDEX_MOVE_V, SHAPE_ARROW, {0.0, 0.5}, 21.0, kQuarter, kQuarter, 14.0},
      {INDEX_MOVE_DIAMOND, SHAPE_SQUARE, {0.5, 0.5}, 42.0, kEighth, kEighth, 10.5},
  };
  return handles;
}

const SHandle* HandleOf(std::uint32_t index)
{
  for (const SHandle& handle : Handles())
    if (handle.index == index)
      return &handle;
  return nullptr;
}

NJIX::CTransform2 Placement(const SHandle& handle, double frameAngle)
{
  const double turn = handle.shape == SHAPE_DISC ? 0.0 : frameAngle + handle.turn;
  const double direction = frameAngle + handle.direction;
  NJIX::CTransform2 placement = NJIX::CRot2(turn, NJIX::CVector2(0.0, 0.0));
  // The offset already includes the frame angle and is set after the turn, so the shape's own turn
  // does not swing it. The disc at frame angle 0 gets (0, 70).
  placement.SetTranslation() = NJIX::CVector2(std::cos(direction), std::sin(direction)) * handle.distance;
  return placement;
}

std::vector<double> ArcAngles(double frameAngle)
{
  // The extra 1 keeps n above zero and each step under 5 degrees: 12 degrees gives ceil(2.4) + 1 =
  // 4 steps of 3 degrees.
  const unsigned n = unsigned(std::ceil(std::fabs(frameAngle) * 36.0 / std::numbers::pi)) + 1;
  std::vector<double> angles;
  angles.reserve(n + 1);
  for (unsigned i = 0; i < n; ++i)
    angles.push_back(frameAngle * double(i) / double(n));
  // The last angle is the frame angle itself, not a product that may round off it.
  angles.push_back(frameAngle);
  return angles;
}

OPERATIONS OperationOf(std::uint32_t index)
{
  if (!IsGizmoIndex(long(index)))
    return OPERATION_NONE;
  if (index == INDEX_ROTATE)
    return OPERATION_ROTATION;
  if (index == INDEX_INTERIOR || index == INDEX_MOVE_U || index == INDEX_MOVE_V || index == INDEX_MOVE_DIAMOND)
    return OPERATION_TRANSLATION;
  return OPERATION_SCALE;
}

NJIX::CVector2 Pivot(std::uint32_t index)
{
  if (OperationOf(index) != OPERATION_SCALE)
    return NJIX::CVector2(0.0, 0.0);
  // Not null here, as each scale index has a table entry. The bottom left square at (-0.5, -0.5)
  // pivots on (0.5, 0.5).
  return -HandleOf(index)->anchor;
}

SDragStep DragStep(std::uint32_t index, bool shift, bool alt, int userAxisMode, int dx, int dy)
{
  SDragStep step;
  step.operation = OperationOf(index);
  // Stays in force for a rotation, and for an interior or diamond drag without shift. With shift,
  // (-8, 5) gives the U axis and a tie gives V.
  step.axisMode = userAxisMode;
  switch (step.operation) {
  case OPERATION_TRANSLATION:
    if (index == INDEX_MOVE_U)
      step.axisMode = CEditMode::AXIS_U;
    else if (index == INDEX_MOVE_V)
      step.axisMode = CEditMode::AXIS_V;
    else if (shift)
      step.axisMode = std::abs(dx) > std::abs(dy) ? CEditMode::AXIS_U : CEditMode::AXIS_V;
    break;
  case OPERATION_SCALE:
    if (IsCorner(index))
      step.axisMode = shift ? CEditMode::AXIS_UV_FREE : CEditMode::AXIS_UV_UNIFORM;
    else if (IsUSide(index))
      step.axisMode = shift ? CEditMode::AXIS_U : CEditMode::AXIS_V_FOLLOWS_U;
    else if (IsVSide(index))
      step.axisMode = shift ? CEditMode::AXIS_V : CEditMode::AXIS_U_FOLLOWS_V;
    step.pivotOnCentre = alt;
    break;
  case OPERATION_ROTATION:
  case OPERATION_NONE:
    break;
  }
  return step;
}

bool Shown(const SShowState& state)
{
  if (state.pointCount == 0)
    return false;
  // Tested before the drag state, so in these modes the gizmo stays up during a drag.
  if (state.showTool || state.toolMode == CEditMode::TOOL_TRANSFORM)
    return true;
  if (state.dragging)
    return false;
  return state.lastKeyCode == kTabKey;
}

}
