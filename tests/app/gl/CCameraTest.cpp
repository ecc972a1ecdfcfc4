/*
 * Checks the camera's geometry and settings by comparing its methods with each other and with
 * worked numbers. Project serves as the reference: UnProject, the eye position, the pointing
 * direction, orbiting and zooming are all judged by where points land in the window. Mouse
 * positions count y from the top while Project counts it from the bottom, so the tests convert
 * with kH - y. The last tests read a camera's settings from preferences and check which values it
 * keeps when an entry is unusable.
 */
#include "app/gl/CCamera.h"

#include "app/base/Trackball.h"
#include "app/base/CAppPrefs.h"
#include "lib/core/CBox3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Unequal sides, so that mixing up width and height shows in the results.
constexpr int kW = 800, kH = 600;

// Cameras in every orbit set-up: turned by angles about each up axis, and by a trackball.
std::vector<std::pair<std::string, CCamera>> Cameras()
{
  std::vector<std::pair<std::string, CCamera>> cameras;
  for (const int up : {0, 1, 2}) {
    CCamera camera;
    camera.upAxis = up;
    camera.angles[0] = 0.4;
    camera.angles[1] = -1.1;
    camera.target = NJIX::CVector3(0.3, -0.2, 0.7);
    // The eye sits at distance -translation.z from the target, so z has to stay negative.
    camera.translation = NJIX::CVector3(0, 0, -2.5);
    cameras.emplace_back("angles, up " + std::to_string(up), camera);
  }
  CCamera ball;
  ball.orbitMode = CCamera::ORBIT_TRACKBALL;
  // Deliberately not zero: if one method applied the angle and another did not, their results
  // would disagree.
  ball.angles[0] = 0.9; // not used in trackball mode
  ::trackball(ball.trackball, -0.3f, 0.2f, 0.5f, -0.4f);
  ball.target = NJIX::CVector3(1, 2, 3);
  cameras.emplace_back("trackball", ball);
  CCamera flat;
  flat.viewRotation = false;
  flat.angles[1] = 0.7; // not used without view rotation
  cameras.emplace_back("flat", flat);
  return cameras;
}

TEST(CCamera, FocusOnBoxDistance)
{
  struct SCase {
    std::string name;
    NJIX::CBox3D box;
    int width, height;
    double z;
  };
  // The expected distance is 1.5 times the longest side, here 1.5 * 2 = 3. In a view taller than
  // wide it grows by height / width, so 3 * 800 / 600 = 4. A box without extent counts as size 1,
  // which gives 1.5 and keeps the eye off the target.
  const std::vector<SCase> cases = {
      {"wide view", NJIX::CBox3D(0, 2, 0, 1, 0, 0.5), 800, 600, -3.0},
      {"tall view", NJIX::CBox3D(0, 2, 0, 1, 0, 0.5), 600, 800, -4.0},
      {"flat point box counts as size 1", NJIX::CBox3D(1, 1, 2, 2, 3, 3), 800, 600, -1.5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCamera camera;
    // Starts turned, so that the zero expected below proves a reset.
    camera.angles[0] = 1.0;
    camera.FocusOnBox(c.box, true, c.width, c.height);
    EXPECT_DOUBLE_EQ(camera.translation.z, c.z);
    EXPECT_EQ(camera.angles[0], 0.0);
    EXPECT_DOUBLE_EQ(camera.target.x, (c.box.GetXMin() + c.box.GetXMax()) / 2);
  }
}

TEST(CCamera, ProjectAndUnProjectRoundTrip)
{
  const std::vector<NJIX::CVector3> points = {{0.5, 0.5, 0.5}, {0.3, -0.2, 0.7}, {1.1, 1.9, 3.2}, {0.2, 0.9, 0.4}};
  for (const auto& [name, camera] : Cameras()) {
    SCOPED_TRACE(name);
    for (const NJIX::CVector3& p : points) {
      const NJIX::CVector3 window = camera.Project(p, kW, kH);
      const NJIX::CVector3 back = camera.UnProject(window.x, window.y, window.z, kW, kH);
      // The tolerance grows with the point's distance from the origin but does not drop below
      // 1e-6: about 3.9e-6 for (1.1, 1.9, 3.2), whose norm is 3.88.
      EXPECT_LE((back - p).Norm(), 1e-6 * std::max(1.0, p.Norm())) << p.x << " " << p.y << " " << p.z;
    }
    // The target is seen at the centre of the view.
    const NJIX::CVector3 centre = camera.Project(camera.target, kW, kH);
    EXPECT_NEAR(centre.x, kW / 2.0, 1e-6);
    EXPECT_NEAR(centre.y, kH / 2.0, 1e-6);
  }
}

TEST(CCamera, PositionAndPointingFollowTheDrawnRotation)
{
  // In every mode, trackball included, the ray from the camera position along the pointing
  // direction of a mouse position lands on that position.
  for (const auto& [name, camera] : Cameras()) {
    SCOPED_TRACE(name);
    const NJIX::CVector3 eye = camera.CameraPosition();
    for (const auto& [mx, my] : std::vector<std::pair<double, double>>{{400, 300}, {100, 50}, {700, 550}}) {
      const NJIX::CVector3 d = camera.PointingDirection(mx, my, kW, kH);
      EXPECT_NEAR(d.Norm(), 1.0, 1e-12);
      // Points along one ray from the eye share a window position, so the length 1.3 is arbitrary
      // as long as it is positive.
      const NJIX::CVector3 seen = camera.Project(eye + d * 1.3, kW, kH);
      EXPECT_NEAR(seen.x, mx, 1e-6);
      // The mouse position (100, 50) is near the top, so its projected y is 600 - 50 = 550.
      EXPECT_NEAR(seen.y, kH - my, 1e-6);
    }
    // From the camera position the target lies at the distance straight ahead.
    EXPECT_NEAR((camera.target - eye).Norm(), -camera.translation.z, 1e-9);
  }
}

TEST(CCamera, Orbits)
{
  CCamera view;
  view.orbitMode = CCamera::ORBIT_VIEW_CENTERED;
  const NJIX::CVector3 target = view.target;
  // A drag of 150 pixels to the right leaves angles[1] at -1.0, so 150 pixels make one unit. There
  // is no vertical movement, so angles[0] stays at 0.
  view.Orbit(100, 100, 250, 100, kW, kH);
  EXPECT_DOUBLE_EQ(view.angles[1], -1.0);
  EXPECT_DOUBLE_EQ(view.angles[0], 0.0);
  EXPECT_EQ(view.target.x, target.x);

  CCamera same;
  // An orbit carries the target around the pivot; when the two coincide there is nothing to carry.
  // The comparison uses the first camera's target, which works because both cameras start from the
  // same defaults.
  same.pivot = same.target;
  same.Orbit(100, 100, 130, 80, kW, kH);
  EXPECT_NEAR((same.target - target).Norm(), 0.0, 1e-12);

  // About another pivot: the pivot stays where it is on screen.
  CCamera mouse;
  mouse.pivot = NJIX::CVector3(0.8, 0.2, 0.1);
  const NJIX::CVector3 before = mouse.Project(mouse.pivot, kW, kH);
  mouse.Orbit(100, 100, 160, 40, kW, kH);
  const NJIX::CVector3 after = mouse.Project(mouse.pivot, kW, kH);
  EXPECT_NEAR(after.x, before.x, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  // Rules out an orbit that does nothing, which would also leave the pivot in place on screen.
  EXPECT_GT((mouse.target - target).Norm(), 1e-3);

  CCamera ball;
  ball.orbitMode = CCamera::ORBIT_TRACKBALL;
  ball.Orbit(400, 300, 500, 300, kW, kH);
  // The trackball is a quaternion whose last component is 1 for no rotation. Any other value shows
  // that the drag was stored there, while the angles stay untouched.
  EXPECT_NE(ball.trackball[3], 1.0f);
  EXPECT_EQ(ball.angles[1], 0.0);
}

TEST(CCamera, ZoomKeepsThePointUnderTheMouse)
{
  // Taken by value because Zoom changes the camera.
  for (auto [name, camera] : Cameras()) {
    SCOPED_TRACE(name);
    const double x = 600, y = 150;
    // A window position alone names a whole ray. The target's depth picks the point on it that
    // lies level with the target, and that is the point Zoom has to hold still.
    const double depth = camera.Project(camera.target, kW, kH).z;
    const NJIX::CVector3 under = camera.UnProject(x, kH - y, depth, kW, kH);
    const double z = camera.translation.z;
    ASSERT_TRUE(camera.Zoom(x, y, 75.0, kW, kH));
    // Zooming in moves z up towards 0, which shortens the distance to the target.
    EXPECT_GT(camera.translation.z, z);
    const NJIX::CVector3 seen = camera.Project(under, kW, kH);
    EXPECT_NEAR(seen.x, x, 1e-6);
    EXPECT_NEAR(seen.y, kH - y, 1e-6);
    // Onto the target or beyond: refused, nothing moves.
    const CCamera kept = camera;
    EXPECT_FALSE(camera.Zoom(x, y, 1e9, kW, kH));
    EXPECT_EQ(camera.translation.z, kept.translation.z);
    EXPECT_EQ(camera.target.x, kept.target.x);
  }
  EXPECT_EQ(CCamera::DragZoomAmount(0, 0, 10, 5), 75.0);
}

TEST(CCamera, OrbitModeNames)
{
  EXPECT_EQ(CCamera::OrbitModeFromString("Trackball"), CCamera::ORBIT_TRACKBALL);
  EXPECT_EQ(CCamera::OrbitModeFromString("ViewCentered"), CCamera::ORBIT_VIEW_CENTERED);
  EXPECT_EQ(CCamera::OrbitModeFromString("MouseCentered"), CCamera::ORBIT_MOUSE_CENTERED);
  // An unknown word falls back to the mouse-centred mode instead of failing.
  EXPECT_EQ(CCamera::OrbitModeFromString("?"), CCamera::ORBIT_MOUSE_CENTERED);
}

}

namespace {

TEST(CCamera, SettingsFromThePreferences)
{
  struct SCase {
    const char* name;
    bool is3D;
    double nearPlane, farPlane;
    std::string orbit, up3D, upUV;
    double nearExpected, farExpected;
    CCamera::ORBITMODES orbitExpected;
    int upExpected;
  };
  // The two up vectors differ in the first two cases, so the result shows which one was read: "z"
  // gives axis 2 for the 3D view, "x" gives 0 for the UV view. An unknown word such as "up" gives
  // 1, the same as "y".
  for (const SCase& c : std::vector<SCase>{
           {"3D view", true, 0.02, 50.0, "Trackball", "z", "x", 0.02, 50.0, CCamera::ORBIT_TRACKBALL, 2},
           {"UV view", false, 0.02, 50.0, "ViewCentered", "z", "x", 0.02, 50.0, CCamera::ORBIT_VIEW_CENTERED, 0},
           {"unknown words", true, 0.02, 50.0, "Spin", "up", "x", 0.02, 50.0, CCamera::ORBIT_MOUSE_CENTERED, 1},
           // A plane factor of zero or less would clip at or behind the eye: the camera keeps its own.
           {"bad planes", true, 0.0, -1.0, "Trackball", "y", "y", 0.5, 7.0, CCamera::ORBIT_TRACKBALL, 1}}) {
    SCOPED_TRACE(c.name);
    CAppPrefs prefs;
    prefs.SetDouble("Viewport.NearPlane") = c.nearPlane;
    prefs.SetDouble("Viewport.FarPlane") = c.farPlane;
    prefs.SetString("Viewport.OrbitMode") = c.orbit;
    prefs.SetString("Viewport.Viewport3D.UpVector") = c.up3D;
    prefs.SetString("Viewport.ViewportUV.UpVector") = c.upUV;
    CCamera camera;
    // Different from the 0.02 and 50 in the preferences, so a factor that was kept can be told
    // from one that was read.
    camera.nearFactor = 0.5;
    camera.farFactor = 7.0;
    camera.ReadSettings(prefs, c.is3D);
    EXPECT_EQ(camera.nearFactor, c.nearExpected);
    EXPECT_EQ(camera.farFactor, c.farExpected);
    EXPECT_EQ(camera.orbitMode, c.orbitExpected);
    EXPECT_EQ(camera.upAxis, c.upExpected);
  }
}

TEST(CCamera, MissingOrMistypedSettingKeepsTheCameraValue)
{
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a text" : "missing");
    CAppPrefs prefs;
    // Needed in both rounds: the first wants no entry at all, and the second puts a text where the
    // number was.
    prefs.Remove("Viewport.NearPlane");
    if (replaced)
      prefs.SetTable().Add("Viewport.NearPlane", NJIX::CRef("close"));
    CCamera camera;
    camera.nearFactor = 0.25;
    camera.ReadSettings(prefs, true);
    // Neither a missing entry nor one of the wrong type may throw or reset the factor to zero.
    EXPECT_EQ(camera.nearFactor, 0.25);
  }
}

}
