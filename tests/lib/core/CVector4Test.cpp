/*
 * Exercises a four-component double vector: indexing, arithmetic, metrics, guarded division and
 * normalisation. In-place operators are checked against their copying forms and against values
 * worked out by hand. Several tests carry one vector through a chain of steps, so the order of
 * statements within them matters.
 */
#include "lib/core/CVector4.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace NJIX {
namespace {

TEST(CVector4Test, IndexSelectsComponentsAndFallsBackToX) {
  CVector4 v(1.0, 2.0, 3.0, 4.0);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(v[i], static_cast<double>(i + 1));
  EXPECT_EQ(v[4], 1.0);
  EXPECT_EQ(v[99], 1.0);
  v[3] = 40.0;
  v[99] = 10.0;
  EXPECT_EQ(v, CVector4(10.0, 2.0, 3.0, 40.0));
  const double* raw = v.GetRaw();
  EXPECT_EQ(raw[3], 40.0);
}

TEST(CVector4Test, ArithmeticAndMetrics) {
  const CVector4 a(1, -2, 3, -4), b(0.5, 0.5, 0.5, 0.5);
  CVector4 c = a;
  c += b;
  EXPECT_EQ(c, a + b);
  EXPECT_EQ(c, CVector4(1.5, -1.5, 3.5, -3.5));
  c -= b;
  EXPECT_EQ(c, a);
  c *= 2.0;
  EXPECT_EQ(c, a * 2.0);
  EXPECT_EQ(c, 2.0 * a);
  // Here c is 2a = (2, -4, 6, -8), so only w changes, to -7.
  c.Add(0, 0, 0, 1);
  EXPECT_EQ(c, CVector4(2, -4, 6, -7));
  EXPECT_EQ(a.Negate(), -a);
  CVector4 n = a;
  n.NegateInPlace();
  EXPECT_EQ(n, CVector4(-1, 2, -3, 4));

  EXPECT_EQ(a.Dot(b), -1.0);
  EXPECT_EQ(a.NormSquared(), 30.0);
  EXPECT_DOUBLE_EQ(a.Norm(), std::sqrt(30.0));
  EXPECT_EQ(a.DistSquared(b), 0.25 + 6.25 + 6.25 + 20.25);
  EXPECT_DOUBLE_EQ(a.Dist(b), std::sqrt(33.0));
  EXPECT_TRUE(CVector4().IsNull());
  EXPECT_FALSE(CVector4(0, 0, 0, 1e-300).IsNull());
}

TEST(CVector4Test, DivisionsAreGuardedByTheSmallestNormalFloat) {
  const CVector4 v(2, 4, 6, 8);
  EXPECT_EQ(v / 1e-40, v);
  EXPECT_EQ(v / 2.0, CVector4(1, 2, 3, 4));
  CVector4 w = v;
  w /= 1e-40;
  EXPECT_EQ(w, v);
  w /= 0.0;
  EXPECT_EQ(w, v);
  // The refused divisions left w at (2, 4, 6, 8).
  w /= 4.0;
  EXPECT_EQ(w, CVector4(0.5, 1, 1.5, 2));
}

TEST(CVector4Test, NormalizeInPlace) {
  for (const double scale : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(scale);
    CVector4 v(1 * scale, -1 * scale, 1 * scale, -1 * scale);
    EXPECT_DOUBLE_EQ(v.NormalizeInPlace(true), 2.0 * scale);
    EXPECT_DOUBLE_EQ(v.x, 0.5);
    EXPECT_DOUBLE_EQ(v.w, -0.5);
  }
  CVector4 zero;
  EXPECT_EQ(zero.NormalizeInPlace(true), 0.0);
  EXPECT_TRUE(zero.IsNull());
  // The same vector is reused: it is still zero only because the call with true kept it.
  EXPECT_EQ(zero.NormalizeInPlace(false), 0.0);
  EXPECT_EQ(zero, CVector4(1, 0, 0, 0));

  // Exact equality needs each component divided by the length: 3 / 5 gives the double 0.6, but 3 *
  // (1.0 / 5) rounds to 0.6000000000000001.
  EXPECT_EQ(CVector4(0, 0, 3, 4).Normalize(), CVector4(0, 0, 0.6, 0.8));
  EXPECT_TRUE(std::isnan(CVector4().Normalize().x));
}

}
}
