// The transform panel's arithmetic without a window: the axis toggles, the quick rotations and
// their centre, the frame-to-frame transform of a typed value, the fit and the snapping to 0.
#include "app/panels/CFeatureTransform.h"

#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

NJIX::CVector2 Apply(const NJIX::CMatrix3& m, const NJIX::CVector2& p)
{
  const NJIX::CVector3 q = m * NJIX::CVector3(p.x, p.y, 1.0);
  return NJIX::CVector2(q.x, q.y);
}

void ExpectNear(const NJIX::CVector2& got, double u, double v, const char* what)
{
  EXPECT_NEAR(got.x, u, 1e-12) << what;
  EXPECT_NEAR(got.y, v, 1e-12) << what;
}

}

TEST(CFeatureTransformTest, AxisTogglesFollowTheTableAndNeverDisableBothAxes)
{
  const struct {
    int current, afterU, afterV;
  } cases[] = {{0, 0, 2}, {1, 2, 1}, {2, 1, 0}, {3, 0, 2}, {4, 0, 2}, {5, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(CFeatureTransform::ToggledAxisMode(c.current, true), c.afterU) << c.current;
    EXPECT_EQ(CFeatureTransform::ToggledAxisMode(c.current, false), c.afterV) << c.current;
  }
  // Whatever the clicks, a mode of 0 to 2 comes out.
  int mode = 2;
  for (int click = 0; click < 12; ++click) {
    mode = CFeatureTransform::ToggledAxisMode(mode, click % 3 != 0);
    EXPECT_TRUE(mode >= 0 && mode <= 2) << click;
  }
}

TEST(CFeatureTransformTest, QuickRotationsTurnAboutTheCentreOfTheirMode)
{
  const NJIX::CVector2 user(2.0, 1.0), mouse(-0.5, 3.0);
  // Mouse mode turns about the mouse, not the origin.
  ExpectNear(CFeatureTransform::QuickRotationCentre(2, user, mouse), -0.5, 3.0, "mouse");
  ExpectNear(CFeatureTransform::QuickRotationCentre(3, user, mouse), 2.0, 1.0, "user");
  // Multi and box modes leave the centres to the move task: the matrix turns about the origin.
  ExpectNear(CFeatureTransform::QuickRotationCentre(0, user, mouse), 0.0, 0.0, "multi");
  ExpectNear(CFeatureTransform::QuickRotationCentre(1, user, mouse), 0.0, 0.0, "box");

  const NJIX::CMatrix3 ccw = CFeatureTransform::RotationAbout(kPi / 2, user);
  ExpectNear(Apply(ccw, user), 2.0, 1.0, "the centre stays");
  ExpectNear(Apply(ccw, NJIX::CVector2(3.0, 1.0)), 2.0, 2.0, "+90");
  ExpectNear(Apply(CFeatureTransform::RotationAbout(-kPi / 2, user), NJIX::CVector2(3.0, 1.0)), 2.0, 0.0, "-90");
  ExpectNear(Apply(CFeatureTransform::RotationAbout(kPi, user), NJIX::CVector2(3.0, 1.0)), 1.0, 1.0, "180");
  ExpectNear(Apply(CFeatureTransform::RotationAbout(kPi / 2, NJIX::CVector2(0, 0)), NJIX::CVector2(1.0, 0.0)), 0.0,
             1.0, "about the origin");
}

TEST(CFeatureTransformTest, FrameToFrameCarriesTheOldBoxOntoTheTypedOne)
{
  using SFrame = CFeatureTransform::SFrame;
  // A 2 x 1 box turned by 30 degrees about (1, 1).
  const SFrame from{NJIX::CVector2(1.0, 1.0), NJIX::CVector2(2.0, 1.0), kPi / 6};
  const auto corner = [](const SFrame& f, double su, double sv) {
    const double c = std::cos(f.angle), s = std::sin(f.angle);
    const double x = 0.5 * su * f.size.x, y = 0.5 * sv * f.size.y;
    return NJIX::CVector2(f.centre.x + c * x - s * y, f.centre.y + s * x + c * y);
  };
  const SFrame targets[] = {
      {NJIX::CVector2(3.0, -1.0), NJIX::CVector2(2.0, 1.0), kPi / 6}, // moved
      {NJIX::CVector2(1.0, 1.0), NJIX::CVector2(4.0, 1.0), kPi / 6},  // wider along its own axis
      {NJIX::CVector2(1.0, 1.0), NJIX::CVector2(2.0, 0.5), kPi / 6},  // lower
      {NJIX::CVector2(1.0, 1.0), NJIX::CVector2(2.0, 1.0), -kPi / 4}, // turned about its centre
      {NJIX::CVector2(0.0, 2.0), NJIX::CVector2(3.0, 5.0), kPi},      // everything
  };
  for (const SFrame& to : targets) {
    const NJIX::CMatrix3 m = CFeatureTransform::FrameToFrame(from, to);
    for (const auto& [su, sv] : {std::pair{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}}) {
      const NJIX::CVector2 want = corner(to, su, sv);
      ExpectNear(Apply(m, corner(from, su, sv)), want.x, want.y, "corner");
    }
  }
  // The unchanged frame gives the identity.
  const NJIX::CMatrix3 same = CFeatureTransform::FrameToFrame(from, from);
  ExpectNear(Apply(same, NJIX::CVector2(5.0, -7.0)), 5.0, -7.0, "identity");
}

TEST(CFeatureTransformTest, ADegenerateAxisKeepsItsScale)
{
  using SFrame = CFeatureTransform::SFrame;
  EXPECT_TRUE(CFeatureTransform::Degenerate(0.0));
  EXPECT_TRUE(CFeatureTransform::Degenerate(FLT_MIN / 2));
  EXPECT_FALSE(CFeatureTransform::Degenerate(FLT_MIN));
  // Points on the U axis from 0 to 2: a typed position moves them and leaves V alone.
  const SFrame line{NJIX::CVector2(1.0, 0.0), NJIX::CVector2(2.0, 0.0), 0.0};
  const SFrame moved{NJIX::CVector2(1.0, 3.0), NJIX::CVector2(2.0, 0.0), 0.0};
  const NJIX::CMatrix3 m = CFeatureTransform::FrameToFrame(line, moved);
  ExpectNear(Apply(m, NJIX::CVector2(0.0, 0.0)), 0.0, 3.0, "start");
  ExpectNear(Apply(m, NJIX::CVector2(2.0, 1e-12)), 2.0, 3.0 + 1e-12, "end: V not collapsed");
}

TEST(CFeatureTransformTest, FitAndSnapping)
{
  const std::vector<NJIX::CVector2> square = {{0.6, 0.1}, {0.85, 0.1}, {0.85, 0.35}, {0.6, 0.35}};
  const CFeatureTransform::SFrame world = CFeatureTransform::Fit(square, false);
  ExpectNear(world.centre, 0.725, 0.225, "centre");
  ExpectNear(world.size, 0.25, 0.25, "size");
  EXPECT_EQ(world.angle, 0.0);
  const CFeatureTransform::SFrame none = CFeatureTransform::Fit({}, true);
  ExpectNear(none.centre, 0.0, 0.0, "empty centre");
  ExpectNear(none.size, 0.0, 0.0, "empty size");
  EXPECT_EQ(none.angle, 0.0);

  EXPECT_EQ(CFeatureTransform::Snapped(9e-11), 0.0);
  EXPECT_EQ(CFeatureTransform::Snapped(-9e-11), 0.0);
  EXPECT_EQ(CFeatureTransform::Snapped(1e-10), 1e-10);
  EXPECT_EQ(CFeatureTransform::Snapped(-0.5), -0.5);
}
