/*
 * Exercises a three-component double vector, from arithmetic and normalisation to angles, triangle
 * angles and perturbation. Tables hold the edge cases, and many of them are repeated at scales
 * such as 1e8 and 1e-8 to show that directions and angles do not depend on length. Where an exact
 * result cannot be expected, ExpectNear compares component by component with an absolute
 * tolerance. Angle is tested first on its own and then serves as the reference for Angles and as
 * the measure of how far Perturb turns between steps.
 */
#include "lib/core/CVector3.h"

#include "lib/core/CVector2.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace NJIX {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute, so it suits unit vectors and angles but not values of very large or
// small scale. A NaN in either vector fails the check.
void ExpectNear(const CVector3& actual, const CVector3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// keepZero matters only when the computed length is 0. The field length is the expected return
// value and expected the vector left behind.
struct NormalizeCase {
  const char* label;
  CVector3 v;
  bool keepZero;
  double length;
  CVector3 expected;
};

TEST(CVector3Test, NormalizeInPlaceHandlesZeroAndTinyVectors) {
  // What decides here is whether the sum of squares is zero, not FLT_MIN as in the divisions.
  // 1e-39 squared is 1e-78 and 1e-150 squared is 1e-300, both normal doubles, but 1e-170 squared
  // would be 1e-340, below the smallest subnormal of about 4.9e-324, and becomes 0. Replacing a
  // zero vector sets x to 1 and leaves y and z as they were.
  const std::vector<NormalizeCase> cases = {
      {"zero becomes x axis", CVector3(), false, 0.0, CVector3(1, 0, 0)},
      {"zero kept", CVector3(), true, 0.0, CVector3()},
      {"ordinary", CVector3(0, 3, -4), false, 5.0, CVector3(0, 0.6, -0.8)},
      {"ordinary, keepZero has no effect", CVector3(0, 3, -4), true, 5.0, CVector3(0, 0.6, -0.8)},
      {"below FLT_MIN still normalised", CVector3(0, 0, 1e-39), true, 1e-39, CVector3(0, 0, 1)},
      {"tiny but with normal squares", CVector3(0, 1e-150, 0), true, 1e-150, CVector3(0, 1, 0)},
      // Squares this small underflow: the vector counts as zero.
      {"squares underflow, kept", CVector3(1e-170, 0, 0), true, 0.0, CVector3(1e-170, 0, 0)},
      {"squares underflow, replaced", CVector3(1e-170, 1e-170, 0), false, 0.0, CVector3(1, 1e-170, 0)},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    CVector3 v = c.v;
    EXPECT_DOUBLE_EQ(v.NormalizeInPlace(c.keepZero), c.length);
    ExpectNear(v, c.expected, 1e-15);
    EXPECT_TRUE(v.IsFinite());
  }

  // Not-a-number length: x becomes 1, the rest stays as it was.
  CVector3 bad(kNaN, 2.0, 3.0);
  EXPECT_EQ(bad.NormalizeInPlace(false), 0.0);
  EXPECT_EQ(bad, CVector3(1.0, 2.0, 3.0));
}

TEST(CVector3Test, NormalizeGivesTheSameDirectionAtEveryScale) {
  const CVector3 direction(1.0, -2.0, 2.0);
  const CVector3 unit = direction.Normalize();
  EXPECT_DOUBLE_EQ(unit.Norm(), 1.0);
  for (const double scale : {1e8, 1e-8, 1e-150}) {
    SCOPED_TRACE(scale);
    CVector3 v = direction * scale;
    // The direction has length sqrt(1 + 4 + 4) = 3. The tolerance grows with the scale, since an
    // absolute 1e-15 would accept anything tiny at 1e-150.
    EXPECT_NEAR(v.NormalizeInPlace(true), 3.0 * scale, 3.0 * scale * 1e-15);
    ExpectNear(v, unit, 1e-15);
  }
  // The copy is unguarded.
  EXPECT_TRUE(CVector3().Normalize().HasNAN());
}

TEST(CVector3Test, DivisionsAreGuardedByTheSmallestNormalFloat) {
  const CVector3 v(2.0, -4.0, 8.0);
  EXPECT_EQ(v / 1e-40, v);
  EXPECT_EQ(v / 0.0, v);
  EXPECT_EQ(v / 2.0, CVector3(1.0, -2.0, 4.0));
  CVector3 w = v;
  w /= 1e-40;
  EXPECT_EQ(w, v);
  w /= FLT_MIN;  // not strictly above the guard
  EXPECT_EQ(w, v);
  // The two refused divisions left w equal to v, so this one starts from (2, -4, 8).
  w /= -2.0;
  EXPECT_EQ(w, CVector3(-1.0, 2.0, -4.0));
}

TEST(CVector3Test, ArithmeticAndProducts) {
  const CVector3 ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  // Right-handed.
  EXPECT_EQ(ex.Cross(ey), ez);
  EXPECT_EQ(ey.Cross(ez), ex);
  EXPECT_EQ(ez.Cross(ex), ey);
  EXPECT_EQ(ey.Cross(ex), -ez);

  const CVector3 a(1.5, -2.0, 3.0), b(-0.5, 4.0, 2.0);
  // The cross product is (-16, -4.5, 5), and its dot product with a is -24 + 9 + 15 = 0, exact
  // because the inputs are short binary fractions.
  EXPECT_EQ(a.Cross(b).Dot(a), 0.0);
  EXPECT_EQ(a.Dot(b), -0.75 - 8.0 + 6.0);
  EXPECT_EQ(a.DistSquared(b), 4.0 + 36.0 + 1.0);
  EXPECT_DOUBLE_EQ(a.Dist(b), std::sqrt(41.0));
  EXPECT_EQ((a - b).NormSquared(), a.DistSquared(b));

  CVector3 c = a;
  c += b;
  EXPECT_EQ(c, a + b);
  c -= b;
  EXPECT_EQ(c, a);
  c *= 2.0;
  EXPECT_EQ(c, a * 2.0);
  EXPECT_EQ(c, 2.0 * a);
  // At this point c is 2a = (3, -4, 6).
  c.Add(1.0, 1.0, 1.0);
  EXPECT_EQ(c, CVector3(4.0, -3.0, 7.0));
  EXPECT_EQ(a.Negate(), -a);
  CVector3 n = a;
  n.NegateInPlace();
  EXPECT_EQ(n, CVector3(-1.5, 2.0, -3.0));
  EXPECT_EQ(n.Abs(), a.Abs());
  EXPECT_EQ(n.Abs(), CVector3(1.5, 2.0, 3.0));
  EXPECT_EQ(a.Min(), -2.0);
  EXPECT_EQ(a.Max(), 3.0);
  EXPECT_EQ(CVector3(5, 5, 5).Min(), 5.0);
}

TEST(CVector3Test, IndexAndRawAccess) {
  CVector3 v(1.0, 2.0, 3.0);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_EQ(v[7], 1.0);
  v[7] = 10.0;
  EXPECT_EQ(v.x, 10.0);
  double* raw = v.GetRaw();
  EXPECT_EQ(raw[1], 2.0);
  EXPECT_EQ(raw[2], 3.0);
  // GetRaw points into the vector itself, with x, y and z next to each other, so a write through
  // it shows up in z.
  raw[2] = 30.0;
  EXPECT_EQ(v.z, 30.0);
}

TEST(CVector3Test, TestsAreExact) {
  EXPECT_TRUE(CVector3().IsNull());
  EXPECT_FALSE(CVector3(0, 0, 1e-300).IsNull());
  // Doubles near 3 are about 4.4e-16 apart, so adding 4e-16 rounds to the next one and the vectors
  // differ by a single step.
  EXPECT_FALSE(CVector3(1, 2, 3) == CVector3(1, 2, 3 + 4e-16));
  EXPECT_TRUE(CVector3(1, 2, 3).IsFinite());
  EXPECT_FALSE(CVector3(1, kInf, 3).IsFinite());
  EXPECT_FALSE(CVector3(1, 2, -DBL_MAX).IsFinite());
  EXPECT_FALSE(CVector3(kNaN, 2, 3).IsFinite());
  EXPECT_TRUE(CVector3(1, 2, kNaN).HasNAN());
  EXPECT_FALSE(CVector3(1, kInf, 3).HasNAN());
}

TEST(CVector3Test, GetXYChoosesThePlane) {
  const CVector3 v(1.0, 2.0, 3.0);
  EXPECT_EQ(v.GetXY(), CVector2(1.0, 2.0));
  EXPECT_EQ(v.GetXY(CVector3::XY), CVector2(1.0, 2.0));
  EXPECT_EQ(v.GetXY(CVector3::YZ), CVector2(2.0, 3.0));
  // The planes run in cyclic order, so ZX yields (z, x) and not (x, z).
  EXPECT_EQ(v.GetXY(CVector3::ZX), CVector2(3.0, 1.0));
  EXPECT_EQ(v.GetXY(static_cast<CVector3::EPLANES>(9)), CVector2(1.0, 2.0));
  EXPECT_EQ(v.GetXY(static_cast<CVector3::EPLANES>(-1)), CVector2(1.0, 2.0));
}

struct AngleCase {
  const char* label;
  CVector3 a;
  CVector3 b;
  double angle;
};

TEST(CVector3Test, AngleIsUnsignedAndScaleInvariant) {
  const std::vector<AngleCase> cases = {
      {"right angle", CVector3(1, 0, 0), CVector3(0, 1, 0), kPi / 2},
      {"same direction", CVector3(2, 0, 0), CVector3(5, 0, 0), 0.0},
      {"nearly opposite", CVector3(1, 0, 0), CVector3(-1, 1e-20, 0), kPi},
      {"opposite", CVector3(0, 0, 3), CVector3(0, 0, -1), kPi},
      {"obtuse", CVector3(1, 0, 0), CVector3(-1, 1, 0), 3 * kPi / 4},
      {"acute", CVector3(1, 0, 0), CVector3(1, 1, 0), kPi / 4},
      {"zero vector", CVector3(1, 2, 3), CVector3(), 0.0},
      {"both zero", CVector3(), CVector3(), 0.0},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(c.a.Angle(c.b), c.angle, 1e-15);
    // Swapping the operands must not change the result, since the angle has no sign.
    EXPECT_NEAR(c.b.Angle(c.a), c.angle, 1e-15);
    for (const double scale : {1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      EXPECT_NEAR((c.a * scale).Angle(c.b * scale), c.angle, 1e-15);
    }
  }
}

TEST(CVector3Test, AngleKeepsPrecisionForTinyAngles) {
  // An acos of the cosine would answer 0 here.
  const double tiny = 1e-10;
  // The cosine of 1e-10 is 1 - 5e-21, which rounds to exactly 1 in a double.
  const double angle = CVector3(1, 0, 0).Angle(CVector3(1, tiny, 0));
  EXPECT_NEAR(angle, tiny, tiny * 1e-6);
}

struct AngleInXYCase {
  const char* label;
  CVector3 v;
  double angle;
};

TEST(CVector3Test, AngleInXYIsSignedFromTheXAxis) {
  // The range is -pi to pi, with +pi on the negative x axis. The zero vector gives pi, unlike
  // std::atan2(0.0, 0.0), which gives 0.
  const std::vector<AngleInXYCase> cases = {
      {"+x", CVector3(3, 0, 0), 0.0},
      {"-x, z ignored", CVector3(-1, 0, 5), kPi},
      {"+y", CVector3(0, 2, 0), kPi / 2},
      {"-y", CVector3(0, -2, 0), -kPi / 2},
      {"zero", CVector3(0, 0, 0), kPi},
      {"second quadrant", CVector3(-1, 1, 0), 3 * kPi / 4},
      {"third quadrant", CVector3(-1, -1, 0), -3 * kPi / 4},
  };
  for (const AngleInXYCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(c.v.AngleInXY(), c.angle, 1e-15);
    if (!c.v.IsNull()) {
      EXPECT_NEAR((c.v * 1e8).AngleInXY(), c.angle, 1e-15);
      EXPECT_NEAR((c.v * 1e-8).AngleInXY(), c.angle, 1e-15);
    }
  }
}

struct AnglesCase {
  const char* label;
  CVector3 p0, p1, p2;
  CVector3 angles;
};

TEST(CVector3Test, AnglesOfATriangleSumToPi) {
  // Each result holds the angles at p0, p1 and p2 in x, y and z. Whichever two points coincide, pi
  // goes to p2 and the others get 0; if all three coincide, each gets pi / 3.
  const std::vector<AnglesCase> cases = {
      {"three equal points", CVector3(1, 1, 1), CVector3(1, 1, 1), CVector3(1, 1, 1),
       CVector3(kPi / 3, kPi / 3, kPi / 3)},
      {"right angle at p0", CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0),
       CVector3(kPi / 2, kPi / 4, kPi / 4)},
      {"p0 == p1", CVector3(0, 0, 0), CVector3(0, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, kPi)},
      {"p1 == p2", CVector3(0, 0, 0), CVector3(0, 1, 0), CVector3(0, 1, 0), CVector3(0, 0, kPi)},
      {"p0 == p2", CVector3(0, 1, 0), CVector3(2, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, kPi)},
      {"collinear, p0 between", CVector3(1, 0, 0), CVector3(0, 0, 0), CVector3(3, 0, 0),
       CVector3(kPi, 0, 0)},
      {"equilateral", CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0.5, std::sqrt(3.0) / 2, 0),
       CVector3(kPi / 3, kPi / 3, kPi / 3)},
  };
  for (const AnglesCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      const CVector3 angles = (c.p0 * scale).Angles(c.p1 * scale, c.p2 * scale);
      ExpectNear(angles, c.angles, 1e-7);
      EXPECT_FALSE(angles.HasNAN());
      // Single angles may be off by 1e-7, but the sum must match pi to within a few units in the
      // last place.
      EXPECT_DOUBLE_EQ(angles.x + angles.y + angles.z, kPi);
    }
  }
}

TEST(CVector3Test, AnglesMatchTheAnglesBetweenSides) {
  const CVector3 p0(0.3, -1.2, 2.0), p1(4.0, 0.5, -1.0), p2(-2.0, 3.0, 0.7);
  const CVector3 angles = p0.Angles(p1, p2);
  // Both sides start at the same corner; reversing one would give pi minus the angle.
  EXPECT_NEAR(angles.x, (p1 - p0).Angle(p2 - p0), 1e-12);
  EXPECT_NEAR(angles.y, (p0 - p1).Angle(p2 - p1), 1e-12);
  EXPECT_NEAR(angles.z, (p0 - p2).Angle(p1 - p2), 1e-12);
}

TEST(CVector3Test, PerturbIsReproducibleAndBounded) {
  const CVector3 p(1.0, 2.0, 3.0);
  // Single-precision sines, widened.
  const CVector3 expected(1.0 + 0.5 * static_cast<double>(std::sin(4.0f)),
                          2.0 + 0.5 * static_cast<double>(std::sin(5.0f)),
                          3.0 + 0.5 * static_cast<double>(std::sin(6.0f)));
  EXPECT_EQ(p.Perturb(0.5, 4), expected);
  EXPECT_EQ(p.Perturb(0.5, 4), p.Perturb(0.5, 4));
  EXPECT_EQ(p.Perturb(0.0, 17), p);
  // The sines are taken at k, k + 1 and k + 2, so k = 0 leaves x unmoved because sin(0) is 0.
  EXPECT_EQ(p.Perturb(1e-3, 0), CVector3(1.0, 2.0 + 1e-3 * std::sin(1.0f), 3.0 + 1e-3 * std::sin(2.0f)));

  for (int k = -5; k < 20; ++k) {
    SCOPED_TRACE(k);
    const CVector3 moved = p.Perturb(1e-6, k) - p;
    // The extra 1e-9 absorbs the rounding from adding the offset to p and subtracting p again.
    EXPECT_LE(moved.Abs().Max(), 1e-6 * (1 + 1e-9));
    const CVector3 next = p.Perturb(1e-6, k + 1) - p;
    // Neighbouring values of k must move the point in clearly different directions, not just by
    // different amounts.
    EXPECT_GT(moved.Angle(next), 1e-3);
  }
}

}
}
