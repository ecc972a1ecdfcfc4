/*
 * Tests the 4x4 matrix: access, arithmetic, determinant, inversion, solving and the embedding of a
 * 3x3 rotation. Columns go into the constructor while the flat index runs along rows, so a helper
 * builds matrices from rows. Invert and Solve take an absolute bound on the determinant and report
 * through a flag. For a singular matrix they return undivided cofactor results, which the tests
 * check through adj(M) M = det(M) I.
 */
#include "lib/core/CMatrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

CMatrix4 Identity() {
  CMatrix4 m;
  m.Identity();
  return m;
}

void ExpectNear(const CMatrix4& actual, const CMatrix4& expected, double tolerance) {
  for (unsigned i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// The constructor takes columns, so the elements are set one by one to let the literals read like
// the written matrix.
CMatrix4 FromRows(const CVector4& r0, const CVector4& r1, const CVector4& r2, const CVector4& r3) {
  CMatrix4 m;
  const CVector4 rows[4] = {r0, r1, r2, r3};
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) m(r, c) = rows[r][c];
  return m;
}

const CMatrix4 kGeneral = FromRows(CVector4(2, -1, 0.5, 1), CVector4(0.3, 4, -2, 0), CVector4(1, 0.7, 3, -1),
                                   CVector4(0, 1, 0.2, 5));

TEST(CMatrix4Test, ConstructionAndAccess) {
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(CMatrix4()[i], 0.0);
  const CVector4 c0(1, 5, 9, 13), c1(2, 6, 10, 14), c2(3, 7, 11, 15), c3(4, 8, 12, 16);
  const CMatrix4 m(c0, c1, c2, c3);
  // The columns start with 1, 2, 3 and 4, so counting up along the flat index proves that storage
  // runs row by row.
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(m[i], i + 1.0);
  EXPECT_EQ(m(2, 1), 10);
  EXPECT_EQ(m.GetCol(3), c3);
  EXPECT_EQ(m.GetRow(1), CVector4(5, 6, 7, 8));
  CMatrix4 set;
  set.Set(c0, c1, c2, c3);
  EXPECT_EQ(set, m);
  set(3, 3) = 0;
  EXPECT_FALSE(set == m);

  CMatrix3 identity3;
  identity3.Identity();
  EXPECT_EQ(CMatrix4(identity3), Identity());
  const CMatrix4 embedded(CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(embedded.GetRow(0), CVector4(1, 2, 3, 0));
  EXPECT_EQ(embedded.GetRow(2), CVector4(7, 8, 9, 0));
  EXPECT_EQ(embedded.GetRow(3), CVector4(0, 0, 0, 1));
}

TEST(CMatrix4Test, ArithmeticAndProducts) {
  const CMatrix4 a = kGeneral;
  CMatrix4 b = a;
  b += a;
  EXPECT_EQ(b, a * 2.0);
  EXPECT_EQ(b, 2.0 * a);
  EXPECT_EQ(b / 2.0, a);
  b -= a;
  EXPECT_EQ(b, a);
  // Scaling by a power of two changes only the exponent, so even 0.3 and 0.7 return exactly and
  // can be compared with ==.
  b *= 4.0;
  b /= 4.0;
  EXPECT_EQ(b, a);
  EXPECT_EQ(a - a, CMatrix4());
  EXPECT_EQ(-a, a * -1.0);
  EXPECT_EQ(a + a, a * 2.0);

  EXPECT_EQ(a * Identity(), a);
  EXPECT_EQ(Identity() * a, a);
  EXPECT_EQ(a * CVector4(0, 1, 0, 0), a.GetCol(1));
  const CVector4 v(1, -2, 0.5, 3);
  const CMatrix4 c = Identity() * 3.0 + a;
  const CVector4 left = (a * c) * v, right = a * (c * v);
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(left[i], right[i], 1e-12);
  // A determinant sums products of four elements, so the allowed error is relative to its size.
  EXPECT_NEAR((a * c).Det(), a.Det() * c.Det(), 1e-9 * std::fabs(a.Det() * c.Det()));
}

TEST(CMatrix4Test, DeterminantMatchesKnownValues) {
  EXPECT_EQ(Identity().Det(), 1);
  // Doubling all four rows multiplies the determinant by 2 to the power 4.
  EXPECT_EQ((Identity() * 2.0).Det(), 16);
  EXPECT_EQ(CMatrix4().Det(), 0);
  // The embedding adds a last row and column of the identity, which leaves the determinant
  // unchanged.
  const CMatrix3 m3(2, -1, 0.5, 0.3, 4, -2, 1, 0.7, 3);
  EXPECT_NEAR(CMatrix4(m3).Det(), m3.Det(), 1e-13);
  // Swapping two rows flips the sign.
  CMatrix4 swapped = kGeneral;
  for (unsigned c = 0; c < 4; ++c) std::swap(swapped(0, c), swapped(2, c));
  EXPECT_NEAR(swapped.Det(), -kGeneral.Det(), 1e-12);
}

TEST(CMatrix4Test, InverseTimesMatrixIsIdentityAtEveryScale) {
  CMatrix4 rotation;
  rotation.RotXRotY(0.3, -1.1);
  // A homogeneous transform: rotation plus translation.
  CMatrix4 homogeneous = rotation;
  homogeneous(0, 3) = 5;
  homogeneous(1, 3) = -2;
  const std::vector<CMatrix4> matrices = {kGeneral, rotation, homogeneous};
  for (const CMatrix4& base : matrices) {
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      const CMatrix4 m = base * scale;
      // The tolerance is absolute: scale it with the determinant's degree.
      const double eps = 1e-10 * scale * scale * scale * scale;
      // At scale 1e-8 eps is 1e-42, while the scaled rotation has a determinant of 1e-32, so it
      // must not be reported as singular.
      bool singular = true;
      const CMatrix4 inverse = m.Invert(singular, eps);
      EXPECT_FALSE(singular);
      ExpectNear(inverse * m, Identity(), 1e-14);
      ExpectNear(m * inverse, Identity(), 1e-14);

      CVector4 b(1 * scale, -2 * scale, 0.5 * scale, 3 * scale);
      const CVector4 original = b;
      singular = true;
      const CVector4 x = m.Solve(b, singular, eps);
      EXPECT_FALSE(singular);
      // Solve must leave its right-hand side as it was, because b is compared with m * x below.
      EXPECT_EQ(b, original);
      const CVector4 back = m * x;
      for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(back[i], b[i], 1e-13 * scale);
    }
  }
}

TEST(CMatrix4Test, SingularMatricesReturnTheUndividedAdjugate) {
  const std::vector<CMatrix4> singularMatrices = {
      FromRows(CVector4(1, 0, 0, 0), CVector4(0, 1, 0, 0), CVector4(0, 0, 1, 0), CVector4(0, 0, 0, 1e-12)),
      FromRows(CVector4(1, 2, 3, 4), CVector4(2, 4, 6, 8), CVector4(0, 1, 0, 1), CVector4(1, 0, 1, 0)),
      kGeneral * 1e-4,  // det ~1e-14: below 1e-10 although well conditioned
  };
  for (const CMatrix4& m : singularMatrices) {
    bool singular = false;
    const CMatrix4 adjugate = m.Invert(singular, 1e-10);
    EXPECT_TRUE(singular);
    // adj(M) M = det(M) I.
    const double det = m.Det();
    ExpectNear(adjugate * m, Identity() * det, 1e-20);
    ExpectNear(m * adjugate, Identity() * det, 1e-20);

    CVector4 b(1, 2, 3, 4);
    singular = false;
    const CVector4 x = m.Solve(b, singular, 1e-10);
    EXPECT_TRUE(singular);
    // Solve gives the same undivided result: the adjugate times b, without the division by the
    // determinant.
    EXPECT_EQ(x, adjugate * b);
  }
  // det 1e-12: the cofactors themselves, unscaled.
  bool singular = false;
  const CMatrix4 cofactors = singularMatrices[0].Invert(singular, 1e-10);
  // Each of the first three diagonal cofactors contains the element 1e-12, the last one only ones.
  // The tolerance of 0 demands them exactly.
  ExpectNear(cofactors, FromRows(CVector4(1e-12, 0, 0, 0), CVector4(0, 1e-12, 0, 0), CVector4(0, 0, 1e-12, 0),
                                 CVector4(0, 0, 0, 1)),
             0);
}

TEST(CMatrix4Test, RotXRotYEmbedsTheThreeByThreeRotation) {
  CMatrix3 r3;
  r3.RotXRotY(0.4, 1.2);
  CMatrix4 r4;
  r4(0, 3) = 7;  // overwritten
  // The call must also reset the fourth row and column, here the 7 set just before.
  r4.RotXRotY(0.4, 1.2);
  EXPECT_EQ(r4, CMatrix4(r3));
  EXPECT_NEAR(r4.Det(), 1.0, 1e-15);
}

}
}
