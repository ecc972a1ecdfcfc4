/*
 * Exercises the 2x2 matrix type mostly through algebraic properties instead of stored results: an
 * inverse must cancel its matrix, a decomposition must rebuild it, and an eigenvector must be
 * mapped onto its own line. Elements are listed row by row, while the constructor from vectors
 * takes columns. Many tests repeat a base matrix at scales 1, 1e8 and 1e-8, because an absolute
 * cut-off or tolerance tends to break at one of them. The helpers compare element by element, so
 * callers scale the tolerance themselves.
 */
#include "lib/core/CMatrix2.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace NJIX {
namespace {

const CMatrix2 kIdentity(1, 0, 0, 1);

// The tolerance is absolute for each element, so a caller with scaled matrices must multiply it by
// the size of the expected values.
void ExpectNear(const CMatrix2& actual, const CMatrix2& expected, double tolerance) {
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

CMatrix2 Diagonal(double a, double b) { return CMatrix2(a, 0, 0, b); }

TEST(CMatrix2Test, ConstructionAndAccess) {
  EXPECT_EQ(CMatrix2(), CMatrix2(0, 0, 0, 0));
  const CMatrix2 byColumns(CVector2(1, 3), CVector2(2, 4));
  EXPECT_EQ(byColumns, CMatrix2(1, 2, 3, 4));
  EXPECT_EQ(byColumns(1, 0), 3);
  // The flat index runs along rows: element (r, c) sits at 2r + c, so index 1 is row 0, column 1.
  EXPECT_EQ(byColumns[1], 2);
  EXPECT_EQ(byColumns.GetCol(1), CVector2(2, 4));
  EXPECT_EQ(byColumns.GetRow(1), CVector2(3, 4));
  CMatrix2 m;
  m.Identity();
  EXPECT_TRUE(m.IsIdentity());
  // The identity test is exact: an off-diagonal element of 1e-300 is enough to fail it.
  m(0, 1) = 1e-300;
  EXPECT_FALSE(m.IsIdentity());
  EXPECT_FALSE(CMatrix2().IsIdentity());
}

TEST(CMatrix2Test, TransposeAndProducts) {
  const CMatrix2 a(1, 2, 3, 4), b(-1, 0.5, 2, 3);
  EXPECT_EQ(a.Trans(), CMatrix2(1, 3, 2, 4));
  CMatrix2 t = a;
  t.TransInPlace();
  EXPECT_EQ(t, a.Trans());
  EXPECT_EQ(a * CVector2(1, -1), CVector2(-1, -1));
  // First row: 1 * -1 + 2 * 2 = 3 and 1 * 0.5 + 2 * 3 = 6.5. Second row: -3 + 8 = 5 and 1.5 + 12 =
  // 13.5.
  EXPECT_EQ(a * b, CMatrix2(3, 6.5, 5, 13.5));
  // (A B) v == A (B v) and (A B)^T == B^T A^T.
  const CVector2 v(0.25, -3);
  // Exact comparison holds because the entries are small binary fractions: both sides reach
  // (-18.75, -39.25) without rounding.
  EXPECT_EQ((a * b) * v, a * (b * v));
  EXPECT_EQ((a * b).Trans(), b.Trans() * a.Trans());
  EXPECT_EQ(a * kIdentity, a);
  EXPECT_EQ(a * 2.0, a + a);
  EXPECT_EQ(2.0 * a, a + a);
  EXPECT_EQ(a - a, CMatrix2());
  CMatrix2 scaled = a;
  scaled *= 0.5;
  EXPECT_EQ(scaled, CMatrix2(0.5, 1, 1.5, 2));
  EXPECT_EQ(a.Det(), -2);
}

TEST(CMatrix2Test, InverseTimesMatrixIsIdentityAtEveryScale) {
  const std::vector<CMatrix2> matrices = {CMatrix2(1, 2, 3, 4), CMatrix2(0, -1, 1, 0), CMatrix2(2, 0.5, -0.3, 7),
                                          CMatrix2(1e-3, 1, -1, 1e-3)};
  for (const CMatrix2& base : matrices) {
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      // The determinant follows the square of the scale. For the first matrix -2 becomes about
      // -2e-16 at scale 1e-8, which must still count as invertible.
      const CMatrix2 m = base * scale;
      ExpectNear(m.Invert() * m, kIdentity, 1e-14);
      ExpectNear(m * m.Invert(), kIdentity, 1e-14);
      const CVector2 b(3 * scale, -5 * scale);
      const CVector2 x = m.Solve(b);
      // The residual is judged against the length of b, which carries the same scale as m.
      EXPECT_NEAR((m * x - b).Norm(), 0.0, 1e-14 * b.Norm());
    }
  }
}

TEST(CMatrix2Test, SingularMatrixIsAnsweredByNoChange) {
  const std::vector<CMatrix2> singular = {CMatrix2(1, 2, 2, 4), CMatrix2(), CMatrix2(1e-20, 0, 0, 1e-20),
                                          CMatrix2(0, 0, 3, 5)};
  for (const CMatrix2& m : singular) {
    // For a singular matrix Invert answers the identity and Solve hands back its argument. The two
    // agree, since the identity times b is b.
    EXPECT_EQ(m.Invert(), kIdentity);
    EXPECT_EQ(m.Solve(CVector2(3, 5)), CVector2(3, 5));
  }
  // Just above the guard it still inverts.
  const CMatrix2 tiny(1e-19, 0, 0, 1e-18);
  // This determinant is 1e-37, while the rejected 1e-20 diagonal above has 1e-40, so a cut-off on
  // the determinant must lie between the two.
  ExpectNear(tiny.Invert() * tiny, kIdentity, 1e-15);
}

TEST(CMatrix2Test, ApproxRotIsTheNearestSimilarity) {
  EXPECT_EQ(CMatrix2(2, 0, 0, 2).ApproxRot(true), kIdentity);
  // Without normalisation the diagonal is the mean (1 + 1) / 2 = 1 and the lower element half the
  // difference (1 - (-1)) / 2 = 1, so this matrix is its own nearest similarity.
  EXPECT_EQ(CMatrix2(1, -1, 1, 1).ApproxRot(false), CMatrix2(1, -1, 1, 1));
  // The zero matrix has no length to divide by, so it stays zero even when normalisation is asked
  // for.
  EXPECT_EQ(CMatrix2().ApproxRot(true), CMatrix2());
  // The symmetric (shear) part is dropped.
  EXPECT_EQ(CMatrix2(3, 1, 1, -3).ApproxRot(false), CMatrix2());

  // The cosines of -2.0 and 3.0 are negative, so a result that loses the sign of the cosine fails
  // here.
  for (const double angle : {0.3, -2.0, 3.0}) {
    SCOPED_TRACE(angle);
    const double c = std::cos(angle), s = std::sin(angle);
    const CMatrix2 rotation(c, -s, s, c);
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      // A scaled rotation plus a shear: the rotation survives normalisation.
      const CMatrix2 m = rotation * CMatrix2(2 * scale, 0.5 * scale, 0.5 * scale, 2 * scale);
      // At scale 1 the diagonal of m sums to 4c and its off-diagonal difference is 4s. The 0.5
      // terms cancel, which leaves (c, s) after normalisation.
      ExpectNear(m.ApproxRot(true), rotation, 1e-14);
    }
  }
}

TEST(CMatrix2Test, ColNormalizeReportsLengths) {
  CMatrix2 m(3, 0, 4, 0);
  // Starting at -1 shows that a length of 0 is really written and not left over.
  double len0 = -1, len1 = -1;
  // The second column is zero: it stays as it is, its length is reported as 0 and the result is
  // false. The first column (3, 4) is still divided by its length 5.
  EXPECT_FALSE(m.ColNormalize(len0, len1));
  EXPECT_EQ(len0, 5);
  EXPECT_EQ(len1, 0);
  EXPECT_EQ(m, CMatrix2(0.6, 0, 0.8, 0));
  CMatrix2 full(3, 0, 4, 2);
  EXPECT_TRUE(full.ColNormalize(len0, len1));
  EXPECT_EQ(len1, 2);
  EXPECT_EQ(full, CMatrix2(0.6, 0, 0.8, 1));
}

TEST(CMatrix2Test, EigenOfSymmetricMatrices) {
  CMatrix2 V;
  double l1 = 0, l2 = 0;
  EXPECT_TRUE(CMatrix2(2, 1, 1, 2).Eigen(V, l1, l2, true));
  EXPECT_DOUBLE_EQ(l1, 3);
  EXPECT_DOUBLE_EQ(l2, 1);
  const double h = std::sqrt(0.5);
  ExpectNear(V, CMatrix2(h, h, h, -h), 1e-15);

  // A diagonal matrix has a zero eigenvector column: not usable.
  EXPECT_FALSE(CMatrix2(3, 0, 0, 1).Eigen(V, l1, l2, true));
  // The eigenvalues are delivered even when the result is false.
  EXPECT_EQ(l1, 3);
  EXPECT_EQ(l2, 1);
  // With the last argument false the zero column is accepted and the call succeeds.
  EXPECT_TRUE(CMatrix2(3, 0, 0, 1).Eigen(V, l1, l2, false));
  // Also where rounding would leave a few ulps in the zero column.
  for (const double scale : {1e8, 1e-8, 0.1}) {
    SCOPED_TRACE(scale);
    EXPECT_FALSE(CMatrix2(3 * scale, 0, 0, scale).Eigen(V, l1, l2, true));
    EXPECT_EQ(l1, 3 * scale);
    EXPECT_EQ(l2, scale);
    // The lower-left element does not change the eigenvalues of a triangular matrix, -scale and
    // 0.5 * scale. They come back as magnitudes, the larger first.
    EXPECT_FALSE(CMatrix2(-scale, 0, 7 * scale, 0.5 * scale).Eigen(V, l1, l2, true));
    EXPECT_EQ(l1, scale);
    EXPECT_EQ(l2, 0.5 * scale);
  }

  // Property: M v_k = l_k v_k up to the sign of l_k, and l1 >= l2 >= 0.
  const std::vector<CMatrix2> symmetric = {CMatrix2(4, -2, -2, 1), CMatrix2(-5, 1, 1, 2), CMatrix2(1, 3, 3, 1),
                                           CMatrix2(-1, 0.5, 0.5, -3)};
  for (const CMatrix2& m : symmetric) {
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      const CMatrix2 s = m * scale;
      ASSERT_TRUE(s.Eigen(V, l1, l2, true));
      EXPECT_GE(l1, l2);
      EXPECT_GE(l2, 0);
      for (unsigned k = 0; k < 2; ++k) {
        const CVector2 v = V.GetCol(k);
        const double l = k == 0 ? l1 : l2;
        EXPECT_NEAR(v.Norm(), 1.0, 1e-15);
        const CVector2 mv = s * v;
        // Relative to l1, because l2 is 0 for (4, -2, -2, 1) and would leave no room for rounding.
        const double tolerance = 1e-13 * l1;
        // Since magnitudes are returned, a negative eigenvalue matches through the plus sign: (1,
        // 3, 3, 1) has 4 and -2, so l2 is 2 while M v = -2 v.
        EXPECT_TRUE((mv - v * l).Norm() < tolerance || (mv + v * l).Norm() < tolerance);
      }
    }
  }
}

// Singular values of M: s1^2 + s2^2 is the squared Frobenius norm and s1 s2 = |det|,
// within `relative` of the squared norm.
void ExpectSingularValuesOf(const CMatrix2& m, double s1, double s2, double relative) {
  const double frobenius = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  EXPECT_NEAR(s1 * s1 + s2 * s2, frobenius, 1e-13 * frobenius);
  // The product s1 s2 and the determinant both grow with the square of the scale, so the squared
  // norm is the fitting yardstick.
  EXPECT_NEAR(s1 * s2, std::fabs(m.Det()), relative * frobenius);
  EXPECT_GE(s1, s2);
  EXPECT_GE(s2, 0);
}

TEST(CMatrix2Test, SVDOfGeneralMatrices) {
  const std::vector<CMatrix2> matrices = {CMatrix2(1, 2, 3, 4), CMatrix2(2, -1, 0.5, 3), CMatrix2(1, 1, 0, 1),
                                          CMatrix2(1, 2, 2, 4)};
  for (const CMatrix2& base : matrices) {
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      const CMatrix2 m = base * scale;
      CMatrix2 U, V;
      double s1 = 0, s2 = 0;
      m.SVD(U, V, s1, s2);
      // From the eigenvalues of M^T M, a small singular value is only good to
      // about sqrt(machine epsilon) of the large one.
      ExpectSingularValuesOf(m, s1, s2, 1e-7);
      ExpectNear(U.Trans() * U, kIdentity, 1e-14);
      ExpectNear(V.Trans() * V, kIdentity, 1e-14);
      // Each column pair up to sign: M v_k = +-s_k u_k.
      for (unsigned k = 0; k < 2; ++k) {
        const CVector2 mv = m * V.GetCol(k);
        const CVector2 su = U.GetCol(k) * (k == 0 ? s1 : s2);
        // Tied to s1 because the rank-one matrix (1, 2, 2, 4) has singular values 5 and 0.
        const double tolerance = 1e-7 * s1;
        EXPECT_TRUE((mv - su).Norm() < tolerance || (mv + su).Norm() < tolerance) << "column " << k;
      }
    }
  }
}

TEST(CMatrix2Test, SVDOfDiagonalRotationAndZeroMatricesReconstructs) {
  CMatrix2 U, V;
  double s1 = 0, s2 = 0;
  kIdentity.SVD(U, V, s1, s2);
  EXPECT_EQ(U, kIdentity);
  EXPECT_EQ(V, kIdentity);
  EXPECT_EQ(s1, 1);
  EXPECT_EQ(s2, 1);

  // Here M M^T is diagonal, so the eigenvector route cannot answer.
  const double c = std::cos(0.7), s = std::sin(0.7);
  // Diagonal(1, 3) needs its values reordered, Diagonal(-2, 0.5) needs a sign moved into U or V,
  // and the matrix built from 2c and 2s is a reflection with determinant -4.
  const std::vector<CMatrix2> matrices = {Diagonal(3, 1), Diagonal(1, 3), Diagonal(-2, 0.5), Diagonal(0, 4),
                                          CMatrix2(c, -s, s, c), CMatrix2(2 * c, 2 * s, 2 * s, -2 * c),
                                          CMatrix2(0, -5, 5, 0), CMatrix2()};
  for (const CMatrix2& base : matrices) {
    for (const double scale : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(scale);
      const CMatrix2 m = base * scale;
      m.SVD(U, V, s1, s2);
      ExpectSingularValuesOf(m, s1, s2, 1e-13);
      // Here the signs of U and V must agree, since their product has to rebuild m. The added
      // 1e-300 keeps the tolerance above zero for the zero matrix, where s1 is 0.
      ExpectNear(U * Diagonal(s1, s2) * V.Trans(), m, 1e-14 * (s1 + 1e-300));
      ExpectNear(U.Trans() * U, kIdentity, 1e-15);
      ExpectNear(V.Trans() * V, kIdentity, 1e-15);
    }
  }
}

TEST(CMatrix2Test, SwapExchangesDoubles) {
  double a = 1.5, b = -2.5;
  // A double has no associated namespace, so this unqualified call relies on ordinary name lookup
  // from inside NJIX.
  swap(a, b);
  EXPECT_EQ(a, -2.5);
  EXPECT_EQ(b, 1.5);
}

}
}
