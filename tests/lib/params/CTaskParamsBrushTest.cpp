/*
 * Checks the brush parameter record: its key set and defaults, the weight its falloff gives at a
 * distance, its inside test for spheres and frustums, and its typed accessors. The falloff is
 * tested twice, first as a static function of distance, radius and profile, then as a member that
 * takes radius and profile from the record. Tests change entries by name through SetInt,
 * SetVector3D, Add and Remove, and the next call must follow the stored value. Wrongly typed or
 * absent entries must raise an exception that tells the two cases apart.
 */
#include "lib/params/CTaskParamsBrush.h"

#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::Table;

// Expected content of a default-constructed CBrush, key by key; a changed default has to be
// changed here too. ProfileType 5 is the Gaussian.
CRef DefaultBrush() {
  return Table({{"Center", CRef(CVector3(0.0, 0.0, 0.0))},
                {"Radius", CRef(1.0)},
                {"Pressure", CRef(1.0)},
                {"ProfileType", CRef(5)}});
}

TEST(CBrush, FollowsItsLinesAndSharesTheRecordBehaviour) {
  NTaskParamsChecks::ExpectRecordBehaviour(NTaskParamsChecks::RecordCase<CBrush>(
      "CBrush",
      {D_BRUSH_CENTER, D_BRUSH_RADIUS, D_BRUSH_PRESSURE, D_BRUSH_PROFILE_TYPE, D_BRUSH_VALUE,
       D_BRUSH_PYRAMIDAL_FRUSTRUM, D_BRUSH_APEX, D_BRUSH_HEIGHT},
      0, DefaultBrush()));
  // Default-constructed: the neutral brush of tasks that run without one.
  EXPECT_TRUE(CBrush() == *DefaultBrush());
}

TEST(CBrush, FallOffFollowsEachProfile) {
  // With t = d / r, the Gaussian rows expect exp(-4 t²) - t e⁻⁴. The subtracted term brings the
  // curve to 0 at the rim: at t = 0.5 it gives e⁻¹ - 0.5 e⁻⁴, at t = 1 it gives e⁻⁴ - e⁻⁴ = 0.
  const double e4 = std::exp(-4.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    double d;
    double r;
    int profile;
    double weight;
  };
  const std::vector<SCase> cases = {
      // Inside the radius.
      {0.5, 1.0, 0, 1.0},
      {0.5, 1.0, 1, 0.5},
      {0.5, 1.0, 2, 0.25},
      {0.5, 1.0, 3, 0.75},
      {0.5, 1.0, 4, std::sqrt(0.75)},
      {0.0, 1.0, 5, 1.0},
      {0.5, 1.0, 5, std::exp(-1.0) - 0.5 * e4},
      // On the rim: d <= r holds there.
      {1.0, 1.0, 0, 1.0},
      {1.0, 1.0, 1, 0.0},
      {1.0, 1.0, 2, 0.0},
      {1.0, 1.0, 3, 0.0},
      {1.0, 1.0, 4, 0.0},
      {1.0, 1.0, 5, 0.0},
      // Beyond: cut to 0, the Gaussian too (its curve alone is below 0 there).
      {1.5, 1.0, 0, 0.0},
      {1.5, 1.0, 1, 0.0},
      {1.5, 1.0, 2, 0.0},
      {1.5, 1.0, 3, 0.0},
      {1.5, 1.0, 4, 0.0},
      {1.5, 1.0, 5, 0.0},
      {2.0, 1.0, 5, 0.0},
      {nan, 1.0, 5, 0.0},
      // NaN fails the d <= r test.
      {nan, 1.0, 0, 0.0},
      {0.5, nan, 3, 0.0},
      // A zero-radius brush weighs its own centre as a rim point.
      {0.0, 0.0, 0, 1.0},
      {0.0, 0.0, 1, 0.0},
      {0.0, 0.0, 4, 0.0},
      {0.0, 0.0, 5, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << " r " << c.r << " profile " << c.profile);
    const double weight = CBrush::FallOff(c.d, c.r, static_cast<BRUSH_PROFILES>(c.profile));
    EXPECT_FALSE(std::isnan(weight));
    EXPECT_NEAR(weight, c.weight, 1e-15);
  }
  // No profile weighs below 0 anywhere: a negative weight would move points against the drag.
  for (int profile = 0; profile <= 5; ++profile)
    for (double d = 0.0; d <= 3.0; d += 0.125)
      EXPECT_GE(CBrush::FallOff(d, 1.0, static_cast<BRUSH_PROFILES>(profile)), 0.0) << profile << " at " << d;
  // Compared exactly, since the table above would let a rim weight of up to 1e-15 pass.
  EXPECT_EQ(CBrush::FallOff(1.0, 1.0, BRUSH_PROFILE_GAUSSIAN), 0.0);

  // Only the ratio d / r matters.
  for (int profile = 0; profile <= 5; ++profile) {
    const auto p = static_cast<BRUSH_PROFILES>(profile);
    // Radii this far apart would expose an absolute epsilon in the falloff. The tolerance is there
    // because 0.3 * scale / scale may round differently from 0.3.
    for (const double scale : {1e-8, 1e8}) {
      EXPECT_NEAR(CBrush::FallOff(0.3 * scale, scale, p), CBrush::FallOff(0.3, 1.0, p), 1e-12) << profile;
    }
  }
}

TEST(CBrush, AnUnknownProfileIsRefused) {
  for (const int profile : {6, -1, 100}) {
    try {
      (void)CBrush::FallOff(0.5, 1.0, static_cast<BRUSH_PROFILES>(profile));
      ADD_FAILURE() << profile;
    } catch (const CEx& e) {
      EXPECT_EQ(e.Msg(), "Brush Profile not implemented");
    }
  }
  CBrush brush;
  // Storing an unknown profile is accepted; the exception comes when the falloff is evaluated.
  brush.SetInt("ProfileType") = 7;
  EXPECT_THROW((void)brush.FallOff(0.5), CEx);
}

TEST(CBrush, MemberFallOffUsesTheBrushRadiusAndProfile) {
  // Radius is stored as an integer here, so the falloff also has to convert it. With profile 1 the
  // weight at distance 1 is 1 - 1/2 = 0.5.
  CBrush brush(*Table({{"Radius", CRef(2)}, {"ProfileType", CRef(1)}}));
  EXPECT_DOUBLE_EQ(brush.FallOff(1.0), 0.5);
  EXPECT_DOUBLE_EQ(brush.FallOff(3.0), 0.0);
  brush.SetInt("ProfileType") = 5;
  EXPECT_DOUBLE_EQ(brush.FallOff(1.0), CBrush::FallOff(1.0, 2.0, BRUSH_PROFILE_GAUSSIAN));
}

TEST(CBrush, IsInsideTestsTheSphereStrictly) {
  CBrush brush;
  brush.SetCenter() = CVector3(1.0, 2.0, 3.0);
  brush.SetRadius() = 2.0;
  double distance = -1.0;
  // The point is exactly 2 from the centre, equal to the radius, so it counts as outside. The
  // distance is written even when the answer is false.
  EXPECT_FALSE(brush.IsInside(CVector3(1.0, 4.0, 3.0), distance));
  EXPECT_DOUBLE_EQ(distance, 2.0);
  EXPECT_TRUE(brush.IsInside(CVector3(2.0, 2.0, 3.0), distance));
  EXPECT_DOUBLE_EQ(distance, 1.0);
  // The explicit form measures from the given centre and radius.
  EXPECT_TRUE(brush.IsInside(CVector3(10.0, 0.0, 0.0), CVector3(10.0, 0.5, 0.0), 1.0, distance, false));
  EXPECT_DOUBLE_EQ(distance, 0.5);
}

TEST(CBrush, IsInsideWithAFrustumMeasuresFromTheAxis) {
  CBrush brush(*Table({{"PyramidalFrustum", Table({{"Apex", CRef(CVector3(0.0, 0.0, 10.0))}})}}));
  double distance = -1.0;
  // The axis runs from the Center at the origin through the Apex at height 10. Heights -3 and 25
  // lie past both ends and still measure 0.5, so the axis acts as an endless line.
  for (const double height : {-3.0, 0.0, 4.0, 25.0}) {
    EXPECT_TRUE(brush.IsInside(CVector3(0.5, 0.0, height), distance)) << height;
    EXPECT_DOUBLE_EQ(distance, 0.5) << height;
  }
  // The explicit centre is not used: the axis runs through the brush's own.
  EXPECT_FALSE(brush.IsInside(CVector3(0.5, 0.0, -3.0), CVector3(0.5, 0.0, 0.0), 0.5, distance, true));
  // Measured from the explicit centre the distance would be 3; 0.5 is the distance to the axis. It
  // equals the radius passed in, hence the false above.
  EXPECT_DOUBLE_EQ(distance, 0.5);

  // An Apex on the Center leaves no axis: the distance is to that point.
  brush.SetVector3D("PyramidalFrustum.Apex") = CVector3(0.0, 0.0, 0.0);
  EXPECT_TRUE(brush.IsInside(CVector3(0.0, 0.6, 0.0), distance));
  EXPECT_DOUBLE_EQ(distance, 0.6);

  brush.Add("PyramidalFrustum.Apex", CRef("up"));
  try {
    (void)brush.IsInside(CVector3(), distance);
    ADD_FAILURE() << "text read as an apex";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), T_SELECT_PYRAMIDAL_FRUSTUM_APEX);
  }
  // A frustum without its Apex is an error, not a fallback to the sphere test.
  brush.Remove("PyramidalFrustum.Apex");
  EXPECT_THROW((void)brush.IsInside(CVector3(), distance), CExNotFound);
}

TEST(CBrush, RadiusPressureValueConstructor) {
  const CRef value(0.25);
  const CBrush brush(3.0, 0.5, value);
  EXPECT_EQ(Keys(brush), (std::vector<std::string>{"Center", "Radius", "Pressure", "ProfileType", "Value"}));
  EXPECT_DOUBLE_EQ(brush.GetRadius(), 3.0);
  EXPECT_DOUBLE_EQ(brush.GetPressure(), 0.5);
  // Same pointer: the brush shares the caller's value object instead of copying it.
  EXPECT_EQ(brush.GetRef("Value").Ptr(), value.Ptr());

  // Both a VT_NONE value and an empty reference mean that no Value key is added.
  for (const CRef& nothing : {CRef(VT_NONE), CRef()}) {
    const CBrush plain(2.0, 1.0, nothing);
    EXPECT_FALSE(plain.Exists("Value"));
    EXPECT_DOUBLE_EQ(plain.GetRadius(), 2.0);
  }
}

TEST(CBrush, AccessorsConvertOnReadAndWantTheExactTypeOnWrite) {
  CBrush brush;
  const CVersion before = brush.Get("Pressure").GetVersion();
  brush.SetPressure() = 0.3;
  // Writing through the returned reference must change the entry's version, so that a change can
  // be noticed by comparing versions.
  EXPECT_NE(brush.Get("Pressure").GetVersion(), before);
  EXPECT_DOUBLE_EQ(brush.GetPressure(), 0.3);

  // Add replaces the default entries with other types. The getters can convert an integer or a
  // list of three doubles, but the setters throw because the stored type is not the one they hand
  // out.
  brush.Add("Radius", CRef(4));
  brush.Add("Center", CRef(std::vector<double>{1.0, 2.0, 3.0}));
  brush.Add("Pressure", CRef("hard"));
  EXPECT_DOUBLE_EQ(brush.GetRadius(), 4.0);
  EXPECT_EQ(brush.GetCenter(), CVector3(1.0, 2.0, 3.0));
  EXPECT_THROW(brush.SetRadius(), CExBadType);
  EXPECT_THROW(brush.SetCenter(), CExBadType);
  try {
    (void)brush.GetPressure();
    ADD_FAILURE() << "text read as a pressure";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "Pressure");
  }
  brush.Remove("Radius");
  // A removed key is reported as missing; the getter does not fall back to the default radius.
  EXPECT_THROW((void)brush.GetRadius(), CExNotFound);
}

}  // namespace
