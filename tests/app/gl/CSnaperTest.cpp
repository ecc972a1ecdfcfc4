// The snapper as plain logic: points, boxes and grids given, no mesh and no view.
#include "app/gl/CSnaper.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

CEditMode Axis(int axisMode)
{
  CEditMode mode;
  mode.SetInt("AxisEnableMode") = axisMode;
  return mode;
}

// A selection whose box runs from lo to hi on both axes, with its centre at `centre` on both.
void GridOnly(CSnaper& snaper, int axisMode, double lo, double hi, double centre, double step, double threshold)
{
  snaper.InitSnap(Axis(axisMode), {}, {}, NJIX::CBox3D(lo, hi, lo, hi, 0, 0), NJIX::CVector2(centre, centre), false,
                  true, threshold, step, step);
}

NJIX::CTransform2 Translation(double u, double v)
{
  return NJIX::CTransform2(NJIX::CVector2(u, v));
}

}

// Of the centre and the two box corners, the one nearest a line snaps: the centre 0.001 from the
// line at 0.05 wins over the lower corner 0.022 below it.
TEST(CSnaperTest, GridSnapTakesTheAnchorNearestALine)
{
  struct SCase {
    const char* name;
    double lo, hi, centre;
    double offset, target;
    double step = 0.05;
  };
  const std::vector<SCase> cases = {
      {"centre nearest", 0.028, 0.074, 0.051, -0.001, 0.05},
      {"lower corner nearest", 0.049, 0.09, 0.07, 0.001, 0.05},
      {"upper corner nearest", 0.01, 0.099, 0.06, 0.001, 0.1},
      // Exactly midway between two lines (in binary too): the upper one.
      {"midway", 0.125, 0.125, 0.125, 0.125, 0.25, 0.25},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSnaper snaper;
    GridOnly(snaper, CEditMode::AXIS_UV_FREE, c.lo, c.hi, c.centre, c.step, c.step);
    NJIX::CVector2 offset, target;
    const double distance = snaper.GridSnap(Translation(0, 0), offset, target);
    EXPECT_NEAR(offset.x, c.offset, 1e-12);
    EXPECT_NEAR(target.x, c.target, 1e-12);
    EXPECT_NEAR(offset.y, c.offset, 1e-12);
    EXPECT_NEAR(distance, std::hypot(c.offset, c.offset), 1e-12);
  }
}

TEST(CSnaperTest, GridSnapFollowsTheTranslationAndStaysInsideTheThreshold)
{
  CSnaper snaper;
  // Step 1, threshold 0.1: only anchors within 0.05 of a line snap.
  GridOnly(snaper, CEditMode::AXIS_UV_FREE, 0.3, 0.3, 0.3, 1.0, 0.1);
  NJIX::CVector2 offset, target;
  EXPECT_EQ(snaper.GridSnap(Translation(0, 0), offset, target), DBL_MAX);
  EXPECT_EQ(offset.x, DBL_MAX);
  EXPECT_EQ(target.y, DBL_MAX);
  // Moved by 0.68 the anchor lies at 0.98: it goes to 1.
  snaper.GridSnap(Translation(0.68, 0.0), offset, target);
  EXPECT_NEAR(offset.x, 0.02, 1e-12);
  EXPECT_NEAR(target.x, 1.0, 1e-12);
  EXPECT_EQ(offset.y, DBL_MAX);
}

TEST(CSnaperTest, AConstrainedAxisSnapsAlone)
{
  for (const int axis : {CEditMode::AXIS_U, CEditMode::AXIS_V}) {
    SCOPED_TRACE(axis);
    CSnaper snaper;
    GridOnly(snaper, axis, 0.04, 0.04, 0.04, 0.05, 0.05);
    NJIX::CTransform2 t = Translation(0.0, 0.0);
    snaper.ModifyTransform(t);
    const bool uOnly = axis == CEditMode::AXIS_U;
    EXPECT_NEAR(uOnly ? t.GetTranslation().x : t.GetTranslation().y, 0.01, 1e-12);
    EXPECT_EQ(uOnly ? t.GetTranslation().y : t.GetTranslation().x, 0.0);
    EXPECT_EQ(uOnly ? snaper.GetSnapPoint().y : snaper.GetSnapPoint().x, DBL_MAX);
    EXPECT_NEAR(uOnly ? snaper.GetSnapPoint().x : snaper.GetSnapPoint().y, 0.05, 1e-12);
  }
}

// Point snap against grid snap: the nearer wins, the grid on a tie. Values exact in binary.
TEST(CSnaperTest, TheNearerSnapWinsAndTheGridOnATie)
{
  struct SCase {
    const char* name;
    double targetU;
    bool vertexWins;
  };
  const std::vector<SCase> cases = {{"tie", 0.5, false}, {"vertex nearer", 0.4375, true}, {"grid nearer", 0.625, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSnaper snaper;
    // The anchor at 0.375 is 0.125 below the line at 0.5 (step 0.5); U only.
    snaper.InitSnap(Axis(CEditMode::AXIS_U), {NJIX::CVector2(0.375, 0.0)}, {NJIX::CVector2(c.targetU, 0.0)},
                    NJIX::CBox3D(0.375, 0.375, 0, 0, 0, 0), NJIX::CVector2(0.375, 0.0), true, true, 0.5, 0.5, 0.5);
    NJIX::CTransform2 t = Translation(0.0, 0.0);
    snaper.ModifyTransform(t);
    if (c.vertexWins) {
      EXPECT_EQ(snaper.GetSnapPoint().y, 0.0);
      EXPECT_NEAR(t.GetTranslation().x, c.targetU - 0.375, 1e-12);
    } else {
      EXPECT_EQ(snaper.GetSnapPoint().y, DBL_MAX);
      EXPECT_NEAR(t.GetTranslation().x, 0.125, 1e-12);
    }
  }
}

TEST(CSnaperTest, VertexSnapTakesTheFirstNearestPairWithinTheThreshold)
{
  CSnaper snaper;
  snaper.InitSnap(Axis(CEditMode::AXIS_UV_FREE), {NJIX::CVector2(0, 0), NJIX::CVector2(1, 0)},
                  {NJIX::CVector2(0.1, 0), NJIX::CVector2(1.1, 0), NJIX::CVector2(3, 3)}, NJIX::CBox3D(), {}, true,
                  false, 0.2, 1.0, 1.0);
  NJIX::CVector2 offset, target;
  EXPECT_NEAR(snaper.VertexSnap(Translation(0.05, 0.0), offset, target), 0.05, 1e-12);
  // A tie between (0, 0)->(0.1, 0) and (1, 0)->(1.1, 0): the first pair.
  EXPECT_NEAR(target.x, 0.1, 1e-12);
  EXPECT_NEAR(offset.x, 0.05, 1e-12);
  EXPECT_EQ(snaper.VertexSnap(Translation(0.5, 0.5), offset, target), DBL_MAX);
  EXPECT_EQ(offset.x, DBL_MAX);
  // Nothing to snap to: nothing snaps, and the transform stays.
  CSnaper empty;
  NJIX::CTransform2 t = Translation(0.3, 0.3);
  empty.ModifyTransform(t);
  EXPECT_EQ(t.GetTranslation().x, 0.3);
  EXPECT_EQ(empty.GetSnapPoint().x, DBL_MAX);
}

TEST(CSnaperTest, SettingsGiveTheGridAndTheThreshold)
{
  struct SCase {
    const char* name;
    bool pixelSnap;
    std::string picture;
    int pixelWidth, pixelHeight;
    std::string distanceMode;
    int subdivision;
    double stepU, stepV, threshold;
  };
  const std::vector<SCase> cases = {
      {"grid, subdivided by 2", false, "", 1, 1, "Grid", 2, 0.05, 0.05, 0.05},
      {"grid, subdivision 0 counts as 1", false, "", 1, 1, "Grid", 0, 0.1, 0.1, 0.1},
      {"absolute", false, "", 1, 1, "Absolute", 1, 0.1, 0.1, 0.01},
      {"view: 20 pixels", false, "", 1, 1, "View", 1, 0.1, 0.1, 20 * 0.002},
      {"unknown mode: anything snaps", false, "", 1, 1, "Other", 1, 0.1, 0.1, DBL_MAX},
      {"pixels of a 256 x 128 picture", true, "pic.png", 256, 128, "View", 1, 1.0 / 256, 1.0 / 128, 1.0 / 128},
      // Without a picture the recorded size is 1 x 1: the pixels are the 1024 of the map resolution,
      // not the whole tile.
      {"no picture: the map resolution", true, "", 1, 1, "View", 1, 1.0 / 1024, 1.0 / 1024, 1.0 / 1024},
      {"a picture of no size: the map resolution", true, "pic.png", 0, 0, "View", 1, 1.0 / 1024, 1.0 / 1024,
       1.0 / 1024},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAppVars vars;
    vars.Init();
    CAppPrefs prefs;
    vars.SetBool("Viewport.Snap.PixelSnapOn") = c.pixelSnap;
    vars.SetString("UserTexture.Path") = c.picture;
    vars.SetInt("UserTexture.PixelWidth") = c.pixelWidth;
    vars.SetInt("UserTexture.PixelHeight") = c.pixelHeight;
    vars.SetString("Viewport.Snap.DistanceMode") = c.distanceMode;
    vars.SetInt("Viewport.Snap.SubDivision") = c.subdivision;
    const CSnaper::SGrid grid = CSnaper::GridFromSettings(vars, prefs, 1.0, 1.0, 0.002);
    EXPECT_NEAR(grid.stepU, c.stepU, 1e-12);
    EXPECT_NEAR(grid.stepV, c.stepV, 1e-12);
    if (c.threshold == DBL_MAX)
      EXPECT_EQ(grid.threshold, DBL_MAX);
    else
      EXPECT_NEAR(grid.threshold, c.threshold, 1e-12);
  }
}

TEST(CSnaperTest, PixelSnappingSnapsToItsStepsWithoutGridSnapping)
{
  struct SCase {
    bool grid, pixel, stepSnap;
  };
  for (const SCase& c : {SCase{false, false, false}, SCase{true, false, true}, SCase{false, true, true},
                         SCase{true, true, true}}) {
    SCOPED_TRACE(std::to_string(c.grid) + " " + std::to_string(c.pixel));
    CAppVars vars;
    vars.Init();
    CAppPrefs prefs;
    vars.SetBool("Viewport.Snap.GridSnapOn") = c.grid;
    vars.SetBool("Viewport.Snap.PixelSnapOn") = c.pixel;
    EXPECT_EQ(CSnaper::GridFromSettings(vars, prefs, 1.0, 1.0, 0.002).stepSnap, c.stepSnap);
  }
}
