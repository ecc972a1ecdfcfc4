// The transform gizmo without a view: the frame's points, the handles' places around their
// anchors, the scale pivots, the centre mark's arc, what each handle does with Shift and Alt, and
// when the gizmo shows.
#include "app/panels/NTransformGizmo.h"

#include "app/base/CEditMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

namespace {

namespace G = NTransformGizmo;
constexpr double kPi = std::numbers::pi;

void ExpectNear(const NJIX::CVector2& got, const NJIX::CVector2& want, double tolerance, const std::string& what)
{
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

NJIX::CVector2 Along(double angle, double length)
{
  return NJIX::CVector2(std::cos(angle), std::sin(angle)) * length;
}

}

TEST(NTransformGizmoTest, FramePointsFollowTheFramesAxesAndExtents)
{
  const G::SFrame frame{{1.0, 2.0}, {4.0, 1.0}, 0.3};
  // The middle of the right side lies half the width along the frame's U axis, the top's half the
  // height along its V axis.
  ExpectNear(G::ToUV(frame, {0.5, 0.0}), NJIX::CVector2(1.0, 2.0) + Along(0.3, 2.0), 1e-12, "right");
  ExpectNear(G::ToUV(frame, {0.0, 0.5}), NJIX::CVector2(1.0, 2.0) + Along(0.3 + kPi / 2, 0.5), 1e-12, "top");
  const auto corners = G::Corners(frame);
  for (unsigned k = 0; k < 4; ++k) {
    const NJIX::CVector2 side = corners[(k + 1) % 4] - corners[k];
    EXPECT_NEAR(std::hypot(side.x, side.y), k % 2 == 0 ? 4.0 : 1.0, 1e-12) << k;
  }
  ExpectNear((corners[0] + corners[2]) * 0.5, frame.centre, 1e-12, "diagonals meet at the centre");
  // A frame of one point puts every anchor on it.
  const G::SFrame point{{0.25, 0.75}, {0.0, 0.0}, 0.0};
  for (const G::SHandle& handle : G::Handles())
    ExpectNear(G::ToUV(point, handle.anchor), point.centre, 0.0, std::to_string(handle.index));
}

TEST(NTransformGizmoTest, EachScaleSquarePivotsOnTheOppositePointAndEveryOtherHandleOnTheCentre)
{
  const struct {
    std::uint32_t index;
    NJIX::CVector2 position, pivot;
  } squares[] = {
      {4194284, {-0.5, -0.5}, {0.5, 0.5}}, {4194285, {0.0, -0.5}, {0.0, 0.5}}, {4194286, {0.5, -0.5}, {-0.5, 0.5}},
      {4194287, {0.5, 0.0}, {-0.5, 0.0}},  {4194288, {0.5, 0.5}, {-0.5, -0.5}}, {4194289, {0.0, 0.5}, {0.0, -0.5}},
      {4194290, {-0.5, 0.5}, {0.5, -0.5}}, {4194291, {-0.5, 0.0}, {0.5, 0.0}},
  };
  for (const auto& square : squares) {
    const G::SHandle* handle = G::HandleOf(square.index);
    ASSERT_NE(handle, nullptr) << square.index;
    EXPECT_EQ(handle->shape, G::SHAPE_SQUARE);
    ExpectNear(handle->anchor, square.position, 0.0, std::to_string(square.index));
    ExpectNear(G::Pivot(square.index), square.pivot, 0.0, std::to_string(square.index));
    EXPECT_EQ(G::OperationOf(square.index), G::OPERATION_SCALE);
  }
  for (const std::uint32_t index : {4194292u, 4194293u, 4194294u, 4194295u, 4194296u})
    ExpectNear(G::Pivot(index), NJIX::CVector2(0.0, 0.0), 0.0, std::to_string(index));
  // The gizmo owns exactly its 13 indexes, one handle each but the interior (no handle shape).
  std::set<std::uint32_t> owned;
  for (const G::SHandle& handle : G::Handles())
    owned.insert(handle.index);
  owned.insert(G::INDEX_INTERIOR);
  EXPECT_EQ(owned.size(), 13u);
  EXPECT_EQ(*owned.begin(), 4194284u);
  EXPECT_EQ(*owned.rbegin(), 4194296u);
  EXPECT_FALSE(G::IsGizmoIndex(4194283));
  EXPECT_FALSE(G::IsGizmoIndex(4194297));
  EXPECT_FALSE(G::IsGizmoIndex(-1));
  EXPECT_EQ(G::OperationOf(4194297), G::OPERATION_NONE);
}

// In pixels around the anchor: squares turn with the frame; the disc sits 70 px above the top
// side's middle along the frame's V axis; the arrows' bases 21 px out, tips along their axes; the
// diamond 42 px out on the diagonal, turned by 45 degrees against the frame.
TEST(NTransformGizmoTest, HandlesSitAroundTheirAnchorsAlongTheFrameAngle)
{
  for (const double a : {0.0, 0.4, -1.2, kPi}) {
    SCOPED_TRACE(a);
    const auto placed = [a](std::uint32_t index, const NJIX::CVector2& p) {
      return G::Placement(*G::HandleOf(index), a) * p;
    };
    ExpectNear(placed(G::INDEX_SCALE_TOP_RIGHT, {7.0, 0.0}), Along(a, 7.0), 1e-12, "square corner turn");
    ExpectNear(placed(G::INDEX_SCALE_TOP_RIGHT, {0.0, 0.0}), {0.0, 0.0}, 1e-12, "square on its anchor");
    ExpectNear(placed(G::INDEX_ROTATE, {0.0, 0.0}), Along(a + kPi / 2, 70.0), 1e-12, "disc centre");
    ExpectNear(placed(G::INDEX_MOVE_U, {0.0, 0.0}), Along(a, 21.0), 1e-12, "U arrow base");
    ExpectNear(placed(G::INDEX_MOVE_U, {G::kArrowLength, 0.0}), Along(a, 21.0 + 18.666666666666664), 1e-12,
               "U arrow tip");
    ExpectNear(placed(G::INDEX_MOVE_V, {G::kArrowLength, 0.0}), Along(a + kPi / 2, 21.0 + 18.666666666666664), 1e-12,
               "V arrow tip");
    ExpectNear(placed(G::INDEX_MOVE_DIAMOND, {0.0, 0.0}), Along(a + kPi / 4, 42.0), 1e-12, "diamond centre");
    // Its corner (10.5, -10.5) turned by a + 45 degrees points along the frame's U axis: a diamond.
    ExpectNear(placed(G::INDEX_MOVE_DIAMOND, {10.5, -10.5}) - placed(G::INDEX_MOVE_DIAMOND, {0.0, 0.0}),
               Along(a, 10.5 * std::sqrt(2.0)), 1e-12, "diamond corner");
  }
  EXPECT_EQ(G::HandleOf(G::INDEX_SCALE_LEFT)->halfSize, 7.0);
  EXPECT_EQ(G::HandleOf(G::INDEX_ROTATE)->halfSize, 10.5);
  EXPECT_EQ(G::HandleOf(G::INDEX_MOVE_U)->halfSize, 14.0);
  EXPECT_EQ(G::HandleOf(G::INDEX_MOVE_DIAMOND)->halfSize, 10.5);
  EXPECT_EQ(G::HandleOf(G::INDEX_INTERIOR), nullptr);
}

TEST(NTransformGizmoTest, TheArcRunsFromTheUAxisToTheFrameAngleInStepsUnderFiveDegrees)
{
  // Angle 0: one segment of no length.
  EXPECT_EQ(G::ArcAngles(0.0), (std::vector<double>{0.0, 0.0}));
  for (const double a : {kPi / 2, -0.7, 3.0, 1e-9}) {
    SCOPED_TRACE(a);
    const std::vector<double> angles = G::ArcAngles(a);
    const std::size_t n = std::size_t(std::ceil(std::fabs(a) * 36.0 / kPi)) + 1;
    ASSERT_EQ(angles.size(), n + 1);
    EXPECT_EQ(angles.front(), 0.0);
    EXPECT_EQ(angles.back(), a);
    for (std::size_t i = 1; i < angles.size(); ++i) {
      // Counter-clockwise for a positive angle, clockwise for a negative one.
      EXPECT_GT((angles[i] - angles[i - 1]) * a, 0.0) << i;
      EXPECT_LT(std::fabs(angles[i] - angles[i - 1]), 5.0 * kPi / 180.0) << i;
    }
  }
}

// Every handle with and without Shift and Alt: the operation, the "AxisEnableMode" of the working
// copy and the pivot.
TEST(NTransformGizmoTest, EachHandleWithShiftAndAltGivesItsOperationAxisModeAndPivot)
{
  using E = CEditMode;
  const int user = E::AXIS_V; // the user's own setting, which only the interior and diamond keep
  const struct {
    std::uint32_t index;
    G::OPERATIONS operation;
    int plain, shifted;
  } cases[] = {
      {4194284, G::OPERATION_SCALE, E::AXIS_UV_UNIFORM, E::AXIS_UV_FREE},
      {4194286, G::OPERATION_SCALE, E::AXIS_UV_UNIFORM, E::AXIS_UV_FREE},
      {4194288, G::OPERATION_SCALE, E::AXIS_UV_UNIFORM, E::AXIS_UV_FREE},
      {4194290, G::OPERATION_SCALE, E::AXIS_UV_UNIFORM, E::AXIS_UV_FREE},
      {4194287, G::OPERATION_SCALE, E::AXIS_V_FOLLOWS_U, E::AXIS_U},
      {4194291, G::OPERATION_SCALE, E::AXIS_V_FOLLOWS_U, E::AXIS_U},
      {4194285, G::OPERATION_SCALE, E::AXIS_U_FOLLOWS_V, E::AXIS_V},
      {4194289, G::OPERATION_SCALE, E::AXIS_U_FOLLOWS_V, E::AXIS_V},
      {4194294, G::OPERATION_TRANSLATION, E::AXIS_U, E::AXIS_U},
      {4194295, G::OPERATION_TRANSLATION, E::AXIS_V, E::AXIS_V},
      {4194293, G::OPERATION_ROTATION, user, user},
      // Shift on a free move keeps the larger of the drag's components: here dx 30 > dy 10.
      {4194292, G::OPERATION_TRANSLATION, user, E::AXIS_U},
      {4194296, G::OPERATION_TRANSLATION, user, E::AXIS_U},
  };
  for (const auto& c : cases)
    for (const bool shift : {false, true})
      for (const bool alt : {false, true}) {
        SCOPED_TRACE(std::to_string(c.index) + (shift ? " Shift" : "") + (alt ? " Alt" : ""));
        const G::SDragStep step = G::DragStep(c.index, shift, alt, user, 30, -10);
        EXPECT_EQ(step.operation, c.operation);
        EXPECT_EQ(step.axisMode, shift ? c.shifted : c.plain);
        EXPECT_EQ(step.pivotOnCentre, alt && c.operation == G::OPERATION_SCALE);
      }
  // A mostly vertical drag with Shift keeps V; a tie keeps V too.
  EXPECT_EQ(G::DragStep(G::INDEX_INTERIOR, true, false, E::AXIS_UV_UNIFORM, 5, -40).axisMode, E::AXIS_V);
  EXPECT_EQ(G::DragStep(G::INDEX_MOVE_DIAMOND, true, false, E::AXIS_UV_UNIFORM, -20, 20).axisMode, E::AXIS_V);
  EXPECT_EQ(G::DragStep(G::INDEX_INTERIOR, true, false, E::AXIS_UV_UNIFORM, -41, 40).axisMode, E::AXIS_U);
}

TEST(NTransformGizmoTest, TheGizmoShowsOnlyWithPointsAndWithTheToolTheModeOrAHeldTab)
{
  const struct {
    const char* name;
    G::SShowState state;
    bool shown;
  } cases[] = {
      {"nothing selected, every switch on", {0, true, CEditMode::TOOL_TRANSFORM, false, 9}, false},
      {"select tool, no switch", {4, false, CEditMode::TOOL_SELECT, false, 0}, false},
      {"transform tool", {4, false, CEditMode::TOOL_TRANSFORM, false, 0}, true},
      {"transform tool while dragging", {4, false, CEditMode::TOOL_TRANSFORM, true, 0}, true},
      {"ShowTool", {1, true, CEditMode::TOOL_SELECT, true, 0}, true},
      {"TAB held", {4, false, CEditMode::TOOL_SELECT, false, 9}, true},
      {"TAB held while dragging", {4, false, CEditMode::TOOL_SELECT, true, 9}, false},
      {"another key held", {4, false, CEditMode::TOOL_SELECT, false, 32}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(G::Shown(c.state), c.shown) << c.name;
}
