// The transform panel's arithmetic without a window: the axis toggles, the quick rotations and
// their centre, the frame-to-frame transform of a typed value, the fit and the snapping to 0, and
// the gizmo's widget.
#include "app/panels/CFeatureTransform.h"

#include "app/gl/CJIXGLWidget.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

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

// The gizmo's widget around a turned frame: the outline on the corners, the interior pickable
// only, the centre mark's cross and arc, each handle anchored on its frame point and placed in
// pixels; all red in layer 15 of the UV view, owning exactly the 13 indexes.
TEST(CFeatureTransformTest, TheGizmoWidgetDrawsTheFrameAndOwnsItsThirteenIndexes)
{
  namespace G = NTransformGizmo;
  const CFeatureTransform::SFrame frame{NJIX::CVector2(0.5, 0.25), NJIX::CVector2(0.4, 0.2), 0.5};
  const std::unique_ptr<CJIXGLWidget> widget = CFeatureTransform::BuildGizmo(frame);
  EXPECT_EQ(widget->GetLayerIDs(), std::vector<unsigned>{15});
  EXPECT_EQ(widget->GetIndexedLayerIDs(), std::vector<unsigned>{15});
  for (std::uint32_t index = 4194283; index <= 4194297; ++index)
    EXPECT_EQ(widget->IsColorIndexOwner(index), index >= 4194284 && index <= 4194296) << index;

  const auto& visible = widget->GetDrawables();
  const auto& picking = widget->GetIndexedDrawables();
  // The outline, the centre mark, then the twelve handles; the interior has no visible shape.
  ASSERT_EQ(visible.size(), 14u);
  ASSERT_EQ(picking.size(), 13u);
  for (const CJIXGLWidget::CGLDrawable& d : visible) {
    EXPECT_TRUE(d.uvOnly);
    EXPECT_EQ(d.layer, 15u);
    EXPECT_EQ(d.pen.highlightIndex, -1);
    EXPECT_EQ(d.pen.colour.r, 1.0f);
    EXPECT_EQ(d.pen.colour.g + d.pen.colour.b, 0.0f);
    EXPECT_EQ(d.pen.colour.a, 1.0f);
  }
  const auto corners = G::Corners(frame);
  const auto cornerAt = [](const CVBO<float>& uvw, std::size_t k) {
    return NJIX::CVector2(uvw[3 * k], uvw[3 * k + 1]);
  };
  const CDispPrimSet& outline = visible[0].primSet;
  EXPECT_EQ(outline.GetPrimType(), CDispPrimSet::PRIM_EDGES);
  ASSERT_EQ(outline.GetPrimNB(), 4u);
  EXPECT_EQ(visible[0].pen.width, 1.5f);
  EXPECT_FALSE(visible[0].projector.screenSpace);
  // The arrays hold floats: within single precision of the corners.
  const auto expectCorner = [&](const CVBO<float>& uvw, std::size_t k, std::size_t corner) {
    EXPECT_NEAR(cornerAt(uvw, k).x, corners[corner].x, 1e-7) << k;
    EXPECT_NEAR(cornerAt(uvw, k).y, corners[corner].y, 1e-7) << k;
  };
  for (std::size_t k = 0; k < 4; ++k) {
    expectCorner(outline.GetUVW(), 2 * k, k);
    expectCorner(outline.GetUVW(), 2 * k + 1, (k + 1) % 4);
  }
  EXPECT_EQ(picking[0].colourIndex, 4194292u);
  EXPECT_FALSE(picking[0].projector.screenSpace);
  ASSERT_EQ(picking[0].primSet.GetPrimNB(), 2u);
  const std::size_t triangles[] = {0, 1, 2, 0, 2, 3};
  for (std::size_t k = 0; k < 6; ++k)
    expectCorner(picking[0].primSet.GetUVW(), k, triangles[k]);

  const CJIXGLWidget::CGLDrawable& mark = visible[1];
  EXPECT_TRUE(mark.projector.screenSpace);
  EXPECT_EQ(mark.projector.anchor->GetVector3D(), NJIX::CVector3(0.5, 0.25, 0.0));
  const std::size_t arcSegments = G::ArcAngles(0.5).size() - 1;
  ASSERT_EQ(mark.primSet.GetPrimNB(), 2 + arcSegments);
  ExpectNear(cornerAt(mark.primSet.GetUVW(), 0), -25.0, 0.0, "cross");
  ExpectNear(cornerAt(mark.primSet.GetUVW(), 3), 0.0, 25.0, "cross");
  ExpectNear(cornerAt(mark.primSet.GetUVW(), 4), 22.5, 0.0, "arc start");
  const NJIX::CVector2 arcEnd = cornerAt(mark.primSet.GetUVW(), 2 * (2 + arcSegments) - 1);
  EXPECT_NEAR(arcEnd.x, 22.5 * std::cos(0.5), 1e-5);
  EXPECT_NEAR(arcEnd.y, 22.5 * std::sin(0.5), 1e-5);

  // Each handle's picking twin: its index, anchored on its frame point, moved out in pixels.
  for (std::size_t k = 0; k < G::Handles().size(); ++k) {
    const G::SHandle& handle = G::Handles()[k];
    const CJIXGLWidget::CGLIndexedDrawable& twin = picking[k + 1];
    SCOPED_TRACE(handle.index);
    EXPECT_EQ(twin.colourIndex, handle.index);
    EXPECT_EQ(twin.layer, 15u);
    EXPECT_TRUE(twin.uvOnly);
    EXPECT_TRUE(twin.projector.screenSpace);
    const NJIX::CVector2 anchor = G::ToUV(frame, handle.anchor);
    const NJIX::CVector3 got = twin.projector.anchor->GetVector3D();
    EXPECT_NEAR(got.x, anchor.x, 1e-15);
    EXPECT_NEAR(got.y, anchor.y, 1e-15);
    const double direction = 0.5 + handle.direction;
    EXPECT_NEAR(twin.projector.matrix[12], handle.distance * std::cos(direction), 1e-12);
    EXPECT_NEAR(twin.projector.matrix[13], handle.distance * std::sin(direction), 1e-12);
  }
  // The disc: 21 segments of two triangles.
  EXPECT_EQ(picking[9].colourIndex, 4194293u);
  EXPECT_EQ(picking[9].primSet.GetPrimNB(), 42u);

  // A frame of one point: every handle on it, each square still 14 pixels wide.
  const std::unique_ptr<CJIXGLWidget> point =
      CFeatureTransform::BuildGizmo({NJIX::CVector2(0.3, 0.6), NJIX::CVector2(0.0, 0.0), 0.0});
  for (std::size_t k = 1; k < point->GetIndexedDrawables().size(); ++k) {
    const CJIXGLWidget::CGLIndexedDrawable& twin = point->GetIndexedDrawables()[k];
    EXPECT_EQ(twin.projector.anchor->GetVector3D(), NJIX::CVector3(0.3, 0.6, 0.0)) << twin.colourIndex;
  }
  const CVBO<float>& square = point->GetIndexedDrawables()[1].primSet.GetUVW();
  const auto [low, high] = std::minmax_element(square.begin(), square.end());
  EXPECT_EQ(*low, -7.0f);
  EXPECT_EQ(*high, 7.0f);
}
