// The move maths and parameters as plain logic: drags in pixels, no view.
#include "app/gl/NMoveOps.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"
#include "lib/core/CMatrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kDeg = M_PI / 180.0;

}

TEST(NMoveOpsTest, RotationGoesByWholeStepsTowardZero)
{
  struct SCase {
    double drag; // pixels upward
    bool byStep;
    double degrees;
  };
  // 20 pixels turn about 9 degrees, 40 about 18.
  const std::vector<SCase> cases = {{20, true, 0.0},   {40, true, 15.0},  {-40, true, -15.0}, {100, true, 30.0},
                                    {40, false, 40 * double(6.28f) / 800 / kDeg}, {800, false, double(6.28f) / kDeg}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.drag);
    // Window y grows downward: an upward drag ends at a smaller y.
    EXPECT_NEAR(NMoveOps::RotationFromDrag(300, 300 - c.drag, c.byStep, 15.0) / kDeg, c.degrees, 1e-9);
  }
  // A step of 0 means no steps.
  EXPECT_NEAR(NMoveOps::RotationFromDrag(300, 260, true, 0.0), 40 * double(6.28f) / 800, 1e-12);
}

TEST(NMoveOpsTest, ScaleFollowsTheAxisMode)
{
  const NJIX::CVector2 pivot(0, 0), P(1, 1), M(2, 3);
  const NJIX::CVector2 press(100, 100);
  struct SCase {
    int mode;
    NJIX::CVector2 mouse; // pixels, y downward (mode 6 only)
    double su, sv;
  };
  const std::vector<SCase> cases = {
      {CEditMode::AXIS_U, press, 2, 1},
      {CEditMode::AXIS_V, press, 1, 3},
      {CEditMode::AXIS_UV_UNIFORM, press, std::sqrt(13.0 / 2.0), std::sqrt(13.0 / 2.0)},
      {CEditMode::AXIS_UV_FREE, press, 2, 3},
      {CEditMode::AXIS_V_FOLLOWS_U, press, 2, 2},
      {CEditMode::AXIS_U_FOLLOWS_V, press, 3, 3},
      // Screen mode: +100 pixels in x give 1.5; far to the left the x term is held at 0 and the
      // unchanged y term keeps 0.5.
      {CEditMode::AXIS_SCREEN, NJIX::CVector2(200, 100), 1.5, 1.5},
      {CEditMode::AXIS_SCREEN, NJIX::CVector2(-5000, 100), 0.5, 0.5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const NMoveOps::SScale s = NMoveOps::ScaleFactors(c.mode, P, M, pivot, 0.0, press, c.mouse, NMoveOps::SScale());
    EXPECT_NEAR(s.su, c.su, 1e-12);
    EXPECT_NEAR(s.sv, c.sv, 1e-12);
  }
}

// A press on the pivot's line through an axis leaves that factor's denominator 0: the factor keeps
// its last value instead of turning infinite or NaN.
TEST(NMoveOpsTest, AZeroDenominatorKeepsTheLastFactor)
{
  const NJIX::CVector2 pivot(0.5, 0.5), px(0, 0);
  const NMoveOps::SScale previous{1.25, 0.75};
  // The press lies straight above the pivot: (P - pivot) . u = 0.
  const NMoveOps::SScale free =
      NMoveOps::ScaleFactors(CEditMode::AXIS_UV_FREE, NJIX::CVector2(0.5, 1.0), NJIX::CVector2(0.8, 1.5), pivot, 0.0,
                             px, px, previous);
  EXPECT_EQ(free.su, 1.25);
  EXPECT_NEAR(free.sv, 2.0, 1e-12);
  // Pressed on the pivot itself: nothing is finite, both keep their values.
  const NMoveOps::SScale uniform = NMoveOps::ScaleFactors(CEditMode::AXIS_UV_UNIFORM, pivot, NJIX::CVector2(1, 1),
                                                          pivot, 0.0, px, px, previous);
  EXPECT_EQ(uniform.su, 1.25);
  EXPECT_EQ(uniform.sv, 1.25);
  EXPECT_TRUE(std::isfinite(NMoveOps::Compose({pivot, 0.0, {}, free, 0.0}).GetMatrix()(0, 0)));
}

TEST(NMoveOpsTest, TheTransformTurnsAndScalesAboutThePivotInTheBoxFrame)
{
  NMoveOps::SMove move;
  move.pivot = NJIX::CVector2(2, 1);
  move.boxAngle = 30 * kDeg;
  move.scale = NMoveOps::SScale{2.0, 1.0};
  move.rotation = 90 * kDeg;
  const NJIX::CTransform2 t = NMoveOps::Compose(move);
  // The pivot stays; the box's U axis is scaled by 2 then turned a quarter.
  const NJIX::CVector2 fixed = t * move.pivot;
  EXPECT_NEAR(fixed.x, 2, 1e-12);
  EXPECT_NEAR(fixed.y, 1, 1e-12);
  const NJIX::CVector2 u = t * (move.pivot + NMoveOps::Rotated(NJIX::CVector2(1, 0), move.boxAngle)) - move.pivot;
  const NJIX::CVector2 expected = NMoveOps::Rotated(NJIX::CVector2(2, 0), move.boxAngle + 90 * kDeg);
  EXPECT_NEAR(u.x, expected.x, 1e-12);
  EXPECT_NEAR(u.y, expected.y, 1e-12);
  EXPECT_NEAR(t.GetZScale(), 2.0, 1e-12);
}

// With the U axis alone and a box turned by 30 degrees, a drag along the screen's x moves the
// selection along the box's U axis only.
TEST(NMoveOpsTest, AConstrainedDragMovesAlongTheBoxAxis)
{
  NMoveOps::SMove move;
  move.boxAngle = 30 * kDeg;
  move.translation = NMoveOps::DragInBoxFrame(NJIX::CVector2(100, 0), move.boxAngle, CEditMode::AXIS_U);
  EXPECT_NEAR(move.translation.x, 100 * std::cos(move.boxAngle), 1e-9);
  EXPECT_EQ(move.translation.y, 0.0);
  const NJIX::CVector2 shift = NMoveOps::Compose(move).GetTranslation();
  EXPECT_NEAR(shift.y / shift.x, std::tan(move.boxAngle), 1e-12);
  const NJIX::CVector2 v = NMoveOps::DragInBoxFrame(NJIX::CVector2(100, 0), move.boxAngle, CEditMode::AXIS_V);
  EXPECT_EQ(v.x, 0.0);
  EXPECT_NEAR(v.y, -100 * std::sin(move.boxAngle), 1e-9);
}

TEST(NMoveOpsTest, DeformParametersOfTheStartAndTheEnd)
{
  CAppVars vars;
  vars.Init();
  CAppPrefs prefs;
  vars.SetBool("Proportional.Enabled") = true;
  prefs.SetBool("Deform.RealTimeOn") = true;
  NMoveOps::SDeformContext context{true, "Vertex", "Visible", 0.01, 800, &vars, &prefs};
  CEditMode mode;
  mode.SetInt("CenterMode") = CEditMode::CENTER_MULTI;
  mode.SetInt("ElementMode") = CEditMode::ELEMENT_POINT;
  NJIX::CTransform2 t(NJIX::CVector2(0.25, -0.5));
  const NJIX::CTaskDeformParams start = NMoveOps::SelectionMoveParams(mode, context, NJIX::CTransform2(), true);
  EXPECT_EQ(start.GetString("CenterMode"), "MultiCOG");
  EXPECT_EQ(start.GetString("PrimType"), "Vertex");
  EXPECT_TRUE(start.GetBool("ApplyOptimizeOnUpdate"));
  // Half the width in pixels times the pixel's world size: 0.5 x 400 x 0.01.
  EXPECT_NEAR(start.GetDouble("Proportional.FallOffDistance"), 2.0, 1e-12);
  EXPECT_EQ(start.GetString("PinMapName"), "Pin");
  EXPECT_EQ(start.GetString("Optimize.PinMapName"), "Pin");
  const NJIX::CTaskDeformParams end = NMoveOps::SelectionMoveParams(mode, context, t, false);
  EXPECT_FALSE(end.Exists("ApplyOptimizeOnUpdate"));
  EXPECT_EQ(end.GetMatrix3D("Transform")(0, 2), 0.25);
  EXPECT_EQ(end.GetMatrix3D("Transform")(1, 2), -0.5);
  // Islands move whole: no fall-off, no optimisation; no selection: islands.
  mode.SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  mode.SetInt("CenterMode") = CEditMode::CENTER_BOX;
  context.nonEmptySelection = false;
  const NJIX::CTaskDeformParams islands = NMoveOps::SelectionMoveParams(mode, context, t, true);
  EXPECT_FALSE(islands.Exists("CenterMode"));
  EXPECT_EQ(islands.GetString("PrimType"), "Island");
  EXPECT_FALSE(islands.Exists("Proportional.FallOffDistance"));
  EXPECT_FALSE(islands.Exists("Optimize"));
}
