/*
 * Tests the 3x3 matrix: arithmetic, rotations with their angles, axes and quaternions, then
 * inversion and solving. The in-place rotation setters are wrapped in functions that return a
 * value, so rotations can be composed inside expressions. Angle conversions are checked there and
 * back: angles build a matrix, and the angles read from it must equal the originals or rebuild the
 * matrix. Invert and Solve report through a flag that the tests preset to the opposite of the
 * expected answer, which proves that the call wrote it.
 */
#include "lib/core/CMatrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace NJIX {
namespace {

constexpr double kPi = std::numbers::pi;

CMatrix3 Identity() {
  CMatrix3 m;
  m.Identity();
  return m;
}

void ExpectNear(const CMatrix3& actual, const CMatrix3& expected, double tolerance) {
  for (unsigned i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

void ExpectNear(const CVector3& actual, const CVector3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

CMatrix3 RotX(double a) {
  CMatrix3 m;
  m.RotX(a);
  return m;
}
CMatrix3 RotY(double a) {
  CMatrix3 m;
  m.RotY(a);
  return m;
}
CMatrix3 RotZ(double a) {
  CMatrix3 m;
  m.RotZ(a);
  return m;
}
// The x angle is applied first, then y, then z, so for column vectors the matrix is RotZ * RotY *
// RotX.
CMatrix3 Euler(double x, double y, double z) {
  CMatrix3 m;
  m.Euler(x, y, z);
  return m;
}

// Unit quaternion of the rotation by angle about the unit axis.
CQuat AxisAngle(const CVector3& axis, double angle) {
  // The vector part carries the sine of half the angle and the last argument its cosine, so a half
  // turn gives s = 1 and a last component of about 0.
  const double s = std::sin(angle / 2);
  return CQuat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
}

// A well-conditioned matrix with no special structure.
const CMatrix3 kGeneral(2, -1, 0.5, 0.3, 4, -2, 1, 0.7, 3);

TEST(CMatrix3Test, ConstructionAndAccess) {
  EXPECT_EQ(CMatrix3(), CMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0));
  const CMatrix3 byColumns(CVector3(1, 4, 7), CVector3(2, 5, 8), CVector3(3, 6, 9));
  EXPECT_EQ(byColumns, CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(byColumns(1, 2), 6);
  // Index 5 is 3 * 1 + 2, the same element as row 1, column 2.
  EXPECT_EQ(byColumns[5], 6);
  EXPECT_EQ(byColumns.GetColX(), CVector3(1, 4, 7));
  EXPECT_EQ(byColumns.GetColY(), CVector3(2, 5, 8));
  EXPECT_EQ(byColumns.GetColZ(), CVector3(3, 6, 9));
  EXPECT_EQ(byColumns.Transpose(), CMatrix3(1, 4, 7, 2, 5, 8, 3, 6, 9));
  CMatrix3 set;
  set.Set(CVector3(1, 4, 7), CVector3(2, 5, 8), CVector3(3, 6, 9));
  EXPECT_EQ(set, byColumns);
  set(2, 2) = 10;
  EXPECT_EQ(set[8], 10);
  EXPECT_FALSE(set == byColumns);
}

TEST(CMatrix3Test, ElementWiseArithmetic) {
  // Dyadic values, so every sum below is exact.
  const CMatrix3 a(2, -1, 0.5, 0.25, 4, -2, 1, 0.75, 3);
  const CMatrix3 b(1, 2, 3, 4, 5, 6, 7, 8, 9);
  CMatrix3 c = a;
  c += b;
  EXPECT_EQ(c, a + b);
  c -= b;
  EXPECT_EQ(c, a);
  EXPECT_EQ(a - a, CMatrix3());
  EXPECT_EQ(-b, b * -1.0);
  EXPECT_EQ(b * 0.5, b / 2.0);
  EXPECT_EQ(2.0 * b, b + b);
  c *= 4.0;
  c /= 2.0;
  EXPECT_EQ(c, a + a);
}

TEST(CMatrix3Test, ProductsAreAssociativeWithVectors) {
  // A last element of 10 instead of 9 keeps this matrix regular. Its determinant is -3, so the
  // product rule for determinants below is not tested against zero.
  const CMatrix3 b(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const CVector3 v(0.5, -1, 2);
  EXPECT_EQ(b * CVector3(1, 0, 0), b.GetColX());
  EXPECT_EQ(Identity() * v, v);
  EXPECT_EQ(kGeneral * Identity(), kGeneral);
  ExpectNear((kGeneral * b) * v, kGeneral * (b * v), 1e-13);
  ExpectNear((kGeneral * b).Transpose(), b.Transpose() * kGeneral.Transpose(), 1e-13);
  EXPECT_NEAR((kGeneral * b).Det(), kGeneral.Det() * b.Det(), 1e-12);
}

TEST(CMatrix3Test, TensorialAndCrossMatrices) {
  CMatrix3 outer;
  outer.SetTensorial(CVector3(1, 2, 3), CVector3(4, 5, 6));
  EXPECT_EQ(outer, CMatrix3(4, 5, 6, 8, 10, 12, 12, 15, 18));
  const CVector3 w(-0.5, 2, 1);
  // Applying the outer product gives the first vector times the dot product of the second with w:
  // -2 + 10 + 6 = 14, so the result is (14, 28, 42).
  EXPECT_EQ(outer * w, CVector3(1, 2, 3) * CVector3(4, 5, 6).Dot(w));

  const CVector3 v(1.5, -2, 0.25);
  CMatrix3 cross;
  cross.Cross(v);
  // The vector given to Cross is the left operand. Exchanging the operands would flip the sign,
  // just as transposing the matrix does in the next check.
  EXPECT_EQ(cross * w, v.Cross(w));
  EXPECT_EQ(cross.Transpose(), -cross);
}

TEST(CMatrix3Test, RotationsAreOrthonormalAndCounterClockwise) {
  // Quarter turns take x to y about z, y to z about x and z to x about y, the right-handed sense
  // for column vectors.
  ExpectNear(RotZ(kPi / 2) * CVector3(1, 0, 0), CVector3(0, 1, 0), 1e-15);
  ExpectNear(RotX(kPi / 2) * CVector3(0, 1, 0), CVector3(0, 0, 1), 1e-15);
  ExpectNear(RotY(kPi / 2) * CVector3(0, 0, 1), CVector3(1, 0, 0), 1e-15);
  for (const CMatrix3& r : {RotX(0.4), RotY(-1.3), RotZ(2.9), Euler(0.1, 0.2, 0.3)}) {
    ExpectNear(r.Transpose() * r, Identity(), 1e-15);
    // A determinant of +1 rules out reflections, which orthonormal columns alone would allow.
    EXPECT_NEAR(r.Det(), 1.0, 1e-15);
  }
  CMatrix3 xy;
  xy.RotXRotY(0.3, -0.8);
  // The x rotation is applied first and therefore stands on the right of the product.
  ExpectNear(xy, RotY(-0.8) * RotX(0.3), 1e-15);
  ExpectNear(Euler(0.3, -0.2, 1.1), RotZ(1.1) * RotY(-0.2) * RotX(0.3), 1e-15);
}

struct EulerCase {
  const char* label;
  CVector3 angles;
};

TEST(CMatrix3Test, EulerAnglesRoundTrip) {
  // The y angles stay strictly between -pi/2 and pi/2, where the three angles are unique. 1.5 is
  // only about 0.07 short of the lock, and x = -2.5 comes back only if the sign of its cosine is
  // respected.
  const std::vector<EulerCase> cases = {
      {"small", CVector3(0.1, 0.2, 0.3)},
      {"negative", CVector3(-2.5, -1.2, -0.4)},
      {"near the lock", CVector3(0.4, 1.5, -0.6)},
      {"zero", CVector3()},
  };
  for (const EulerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectNear(Euler(c.angles.x, c.angles.y, c.angles.z).Euler(), c.angles, 1e-13);
  }
}

TEST(CMatrix3Test, EulerAnglesAtTheGimbalLock) {
  // m20 is exactly -1: z is 0 and x carries the whole turn about the axis.
  ExpectNear(RotY(kPi / 2).Euler(), CVector3(0, kPi / 2, 0), 1e-15);
  for (const CMatrix3& locked : {Euler(0.7, kPi / 2, 0.0), Euler(0.7, -kPi / 2, 0.0)}) {
    const CVector3 angles = locked.Euler();
    EXPECT_EQ(angles.z, 0);
    // At the lock x and z turn about the same axis, so the matrix fixes only their combination.
    // Rebuilding the matrix is the meaningful comparison.
    ExpectNear(Euler(angles.x, angles.y, angles.z), locked, 1e-15);
  }
  // Rounding past +-1 must not give not-a-number.
  CMatrix3 past = RotY(-kPi / 2);
  past(2, 0) = std::nextafter(1.0, 2.0);
  const CVector3 angles = past.Euler();
  EXPECT_FALSE(angles.HasNAN());
  // Element (2, 0) is -sin(y), so a value just above 1 is held at the limit and gives exactly
  // -pi/2.
  EXPECT_EQ(angles.y, -kPi / 2);
}

// Expected decomposition of m. The angle lies between 0 and pi, so a negative turn is expressed by
// a reversed axis: RotY(-1.2) is 1.2 about -y.
struct AxisAngleCase {
  const char* label;
  CMatrix3 m;
  CVector3 axis;
  double angle;
};

TEST(CMatrix3Test, AxisAndAngleOfRotations) {
  // The length of (1, 2, -2) is 3, so this is a unit axis.
  const CVector3 diagonal = CVector3(1, 2, -2) / 3.0;
  // The identity has no axis of its own; the x axis with angle 0 is the fixed answer for it.
  const std::vector<AxisAngleCase> cases = {
      {"identity", Identity(), CVector3(1, 0, 0), 0.0},
      {"half turn about z", RotZ(kPi), CVector3(0, 0, 1), kPi},
      {"half turn about x", RotX(kPi), CVector3(1, 0, 0), kPi},
      {"half turn about y", RotY(kPi), CVector3(0, 1, 0), kPi},
      {"about x", RotX(0.5), CVector3(1, 0, 0), 0.5},
      {"about -y", RotY(-1.2), CVector3(0, -1, 0), 1.2},
      {"about a diagonal", CMatrix3(AxisAngle(diagonal, 2.0)), diagonal, 2.0},
      {"half turn about a diagonal", CMatrix3(AxisAngle(diagonal, kPi)), diagonal, kPi},
  };
  for (const AxisAngleCase& c : cases) {
    SCOPED_TRACE(c.label);
    CVector3 axis;
    double angle = -1;
    c.m.GetAxisAndAngle(axis, angle);
    // Near a half turn the cosine changes only with the square of the angle error, so an angle
    // recovered from it can lose half its digits. That explains 1e-7.
    EXPECT_NEAR(angle, c.angle, 1e-7);
    // A half turn has no preferred direction of its axis.
    if (c.angle == kPi && axis.Dot(c.axis) < 0) axis.NegateInPlace();
    ExpectNear(axis, c.axis, 1e-7);
  }
}

TEST(CMatrix3Test, AxisAndAngleOfADriftedHalfTurnIsNeverNaN) {
  // A near half turn whose scale drifted a little (as accumulated products of
  // rotations do) has a cosine just past -1.
  const CVector3 axis(0.6, 0, 0.8);
  for (const double drift : {1e-4, 1e-5, 3e-6}) {
    SCOPED_TRACE(drift);
    const CMatrix3 m = CMatrix3(AxisAngle(axis, kPi - 1e-3)) * (1 + drift);
    // Makes sure the case is really out of range. For drift 3e-6 the trace is about -0.999999 *
    // 1.000003 = -1.000002, and (trace - 1) / 2 is about -1.000001, which has no arc cosine.
    ASSERT_LT((m[0] + m[4] + m[8] - 1) / 2, -1.0);
    CVector3 found;
    double angle = 0;
    m.GetAxisAndAngle(found, angle);
    EXPECT_EQ(angle, kPi);
    // No sign flip is allowed here: the turn is 1e-3 short of a half turn, so its axis still has a
    // direction.
    ExpectNear(found, axis, 1e-9);
  }
}

TEST(CMatrix3Test, QuaternionsGiveTheirRotation) {
  // A default quaternion means no rotation, and the zero tolerance demands the exact identity.
  ExpectNear(CMatrix3(CQuat()), Identity(), 0);
  ExpectNear(CMatrix3(AxisAngle(CVector3(0, 0, 1), 0.8)), RotZ(0.8), 1e-15);
  ExpectNear(CMatrix3(AxisAngle(CVector3(1, 0, 0), -0.3)), RotX(-0.3), 1e-15);
  CMatrix3 assigned;
  assigned = AxisAngle(CVector3(0, 1, 0), 2.0);
  ExpectNear(assigned, RotY(2.0), 1e-15);

  // Product with a quaternion: the matrix times the quaternion's rotation.
  const CQuat q = AxisAngle(CVector3(0, 0, 1), 0.5);
  ExpectNear(kGeneral * q, kGeneral * RotZ(0.5), 1e-14);
  ExpectNear(Identity() * q, RotZ(0.5), 1e-15);
  EXPECT_FALSE(RotX(0.2) * q == CMatrix3());
}

TEST(CMatrix3Test, InverseTimesMatrixIsIdentity) {
  // The permutation matrix has a zero diagonal and the last matrix a small first element, so
  // elimination without exchanging rows would fail or lose digits.
  const std::vector<CMatrix3> matrices = {kGeneral, RotZ(0.3) * RotX(-1.0), CMatrix3(0, 1, 0, 0, 0, 1, 1, 0, 0),
                                          CMatrix3(1e-3, 2, 0, 0, 1, 3, 5, 0, 1)};
  for (const CMatrix3& m : matrices) {
    bool singular = true;
    const CMatrix3 inverse = m.Invert(singular, 1e-10);
    EXPECT_FALSE(singular);
    ExpectNear(inverse * m, Identity(), 1e-14);
    ExpectNear(m * inverse, Identity(), 1e-14);

    const CVector3 b(1, -2, 0.5);
    singular = true;
    const CVector3 x = m.Solve(b, singular, 1e-10);
    EXPECT_FALSE(singular);
    ExpectNear(m * x, b, 1e-13);
  }
}

TEST(CMatrix3Test, DeterminantToleranceIsAbsolute) {
  // At 1e8 a well-conditioned matrix inverts with the usual tolerance.
  const CMatrix3 large = kGeneral * 1e8;
  bool singular = true;
  ExpectNear(large.Invert(singular, 1e-10) * large, Identity(), 1e-14);
  EXPECT_FALSE(singular);

  // At 1e-8 its determinant (~1e-23) is below the caller's 1e-10: reported
  // singular, answered by zeros. A tolerance scaled with the cube inverts it.
  const CMatrix3 small = kGeneral * 1e-8;
  singular = false;
  EXPECT_EQ(small.Invert(singular, 1e-10), CMatrix3());
  EXPECT_TRUE(singular);
  singular = true;
  // The cube of 1e-8 is 1e-24, so the tolerance becomes 1e-34, far below the determinant of about
  // 2.8e-23.
  ExpectNear(small.Invert(singular, 1e-10 * 1e-24) * small, Identity(), 1e-14);
  EXPECT_FALSE(singular);
}

TEST(CMatrix3Test, SingularMatricesAnswerZeroAndRaiseTheFlag) {
  const std::vector<CMatrix3> singularMatrices = {
      CMatrix3(),
      CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9),          // rank 2
      CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1e-12),      // det 1e-12
      CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, -1e-12),     // det -1e-12
  };
  for (const CMatrix3& m : singularMatrices) {
    bool singular = false;
    // Determinants of 1e-12 and -1e-12 both fall inside the tolerance of 1e-10. The answer is then
    // all zeros, so a caller has to read the flag to tell it from a result.
    EXPECT_EQ(m.Invert(singular, 1e-10), CMatrix3());
    EXPECT_TRUE(singular);
    singular = false;
    EXPECT_EQ(m.Solve(CVector3(1, 2, 3), singular, 1e-10), CVector3());
    EXPECT_TRUE(singular);
  }
  // The smallest normal double as tolerance still catches an exact zero.
  bool singular = false;
  // The second row is twice the first, and small integers multiply without rounding, so the
  // determinant is an exact zero. Only the flag is of interest, so the returned matrix is dropped.
  CMatrix3(1, 2, 3, 2, 4, 6, 0, 0, 1).Invert(singular, 2.2250738585072014e-308);
  EXPECT_TRUE(singular);
}

TEST(CMatrix3Test, NormalizeScalesEachColumn) {
  const CMatrix3 m(CVector3(3, 0, 4), CVector3(), CVector3(0, -2, 0));
  // The zero column has no direction and becomes (1, 0, 0). The other two are divided by their
  // lengths 5 and 2.
  ExpectNear(m.Normalize(), CMatrix3(CVector3(0.6, 0, 0.8), CVector3(1, 0, 0), CVector3(0, -1, 0)), 1e-15);
}

}
}
