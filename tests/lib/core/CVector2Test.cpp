/*
 * Exercises a two-component double vector: guarded division, in-place normalisation, products,
 * exact comparison, indexing and the conversions to and from CVector3. The tests build their own
 * vectors and share only constants, so they can run in any order. Table-driven tests loop over
 * labelled rows and put the label in a SCOPED_TRACE, so a failure names its row. Results are
 * compared with == where the arithmetic is exact, and with EXPECT_DOUBLE_EQ where rounding can
 * enter.
 */
#include "lib/core/CVector2.h"

#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace NJIX {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DivisionCase {
  const char* label;
  double divisor;
  bool quotientDivides;  // operator/ divides unless |d| < FLT_MIN
  bool inPlaceDivides;   // operator/= divides only when |d| > FLT_MIN
};

TEST(CVector2Test, DivisionsAreGuardedByTheSmallestNormalFloat) {
  const std::vector<DivisionCase> cases = {
      {"ordinary", 2.0, true, true},
      {"negative", -0.5, true, true},
      {"zero", 0.0, false, false},
      {"far below FLT_MIN", 1e-40, false, false},
      {"negative far below FLT_MIN", -1e-40, false, false},
      // The two guards differ exactly at FLT_MIN.
      {"exactly FLT_MIN", FLT_MIN, true, false},
  };
  const CVector2 v(3.0, -6.0);
  for (const DivisionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CVector2 divided(v.x / c.divisor, v.y / c.divisor);
    // The divisors that do divide are powers of two, so the quotients are exact and == is a fair
    // test. Dividing by 2.0 gives (1.5, -3), while 1e-40 must hand back (3, -6) unchanged.
    EXPECT_EQ(v / c.divisor, c.quotientDivides ? divided : v);
    CVector2 inPlace = v;
    inPlace /= c.divisor;
    EXPECT_EQ(inPlace, c.inPlaceDivides ? divided : v);
  }
}

TEST(CVector2Test, NormalizeInPlaceReturnsTheLengthAndIsScaleInvariant) {
  CVector2 zero;
  EXPECT_EQ(zero.NormalizeInPlace(), 0.0);
  EXPECT_TRUE(zero.IsNull());

  for (const double scale : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(scale);
    // A 3-4-5 triangle: the length is 5 * scale and the direction (0.6, -0.8). Even at scale 1e-8
    // the length 5e-8 is far above FLT_MIN, about 1.18e-38, so the division goes ahead.
    CVector2 v(3.0 * scale, -4.0 * scale);
    EXPECT_DOUBLE_EQ(v.NormalizeInPlace(), 5.0 * scale);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, -0.8);
    EXPECT_DOUBLE_EQ(v.Norm(), 1.0);
  }

  // A length below FLT_MIN is left alone but still reported.
  CVector2 tiny(1e-39, 0.0);
  EXPECT_EQ(tiny.NormalizeInPlace(), 1e-39);
  EXPECT_EQ(tiny, CVector2(1e-39, 0.0));
}

TEST(CVector2Test, CrossIsPositiveCounterClockwise) {
  const CVector2 east(2.0, 0.0);
  const CVector2 north(0.0, 3.0);
  // The sign follows x1 * y2 - y1 * x2: here 2 * 3 - 0 * 0 = 6, and swapping the operands flips
  // it.
  EXPECT_EQ(east.Cross(north), 6.0);
  EXPECT_EQ(north.Cross(east), -6.0);
  EXPECT_EQ(east.Cross(east * 5.0), 0.0);
  EXPECT_EQ(east.Dot(north), 0.0);
  EXPECT_EQ(CVector2(1, 2).Dot(CVector2(3, 4)), 11.0);
  EXPECT_EQ(CVector2(3, 4).NormSquared(), 25.0);
}

TEST(CVector2Test, ArithmeticAndInPlaceFormsAgree) {
  const CVector2 a(1.5, -2.0);
  const CVector2 b(0.25, 4.0);
  CVector2 sum = a;
  sum += b;
  EXPECT_EQ(sum, a + b);
  EXPECT_EQ(sum, CVector2(1.75, 2.0));
  CVector2 difference = a;
  difference -= b;
  EXPECT_EQ(difference, a - b);
  CVector2 scaled = a;
  scaled *= -3.0;
  EXPECT_EQ(scaled, a * -3.0);
  EXPECT_EQ(scaled, -3.0 * a);
  EXPECT_EQ(a.Negate(), CVector2(-1.5, 2.0));
  EXPECT_EQ(a.Negate(), -a);
  CVector2 negated = a;
  negated.NegateInPlace();
  EXPECT_EQ(negated, a.Negate());
  CVector2 set;
  set.Set(7.0, 8.0);
  EXPECT_EQ(set, CVector2(7.0, 8.0));
}

TEST(CVector2Test, ComparisonsAreExact) {
  EXPECT_FALSE(CVector2(1.0, 1e-300) == CVector2(1.0, 0.0));
  EXPECT_FALSE(CVector2(0.0, 1e-300).IsNull());
  // Negative zero equals zero under IEEE comparison, so it counts as null, while 1e-300 above does
  // not.
  EXPECT_TRUE(CVector2(-0.0, 0.0).IsNull());
  EXPECT_TRUE(CVector2().IsNull());
}

struct FiniteCase {
  const char* label;
  CVector2 v;
  bool finite;
  bool hasNaN;
};

TEST(CVector2Test, IsFiniteRejectsNaNInfinityAndTheLargestDouble) {
  // The limit excludes DBL_MAX itself, about 1.8e308, but lets 1e308 through. HasNAN is narrower
  // than !IsFinite: an infinity is not finite, yet it is no NaN.
  const std::vector<FiniteCase> cases = {
      {"ordinary", CVector2(1.0, -2.0), true, false},
      {"large but not the largest", CVector2(1e308, -1e308), true, false},
      {"smallest subnormal", CVector2(4.9e-324, 0.0), true, false},
      {"NaN in x", CVector2(kNaN, 0.0), false, true},
      {"NaN in y", CVector2(0.0, kNaN), false, true},
      {"+infinity", CVector2(kInf, 0.0), false, false},
      {"-infinity", CVector2(0.0, -kInf), false, false},
      {"+DBL_MAX", CVector2(DBL_MAX, 0.0), false, false},
      {"-DBL_MAX", CVector2(0.0, -DBL_MAX), false, false},
  };
  for (const FiniteCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.v.IsFinite(), c.finite);
    EXPECT_EQ(c.v.HasNAN(), c.hasNaN);
  }
}

TEST(CVector2Test, UnknownIndexSelectsX) {
  CVector2 v(1.0, 2.0);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[1000], 1.0);
  // Writes fall back to x too, so a wrong index changes x instead of failing.
  v[5] = 9.0;
  EXPECT_EQ(v, CVector2(9.0, 2.0));
}

TEST(CVector2Test, To3DAddsTheThirdCoordinate) {
  EXPECT_EQ(CVector2(1.0, 2.0).To3D(3.0), CVector3(1.0, 2.0, 3.0));
  EXPECT_EQ(CVector3(4.0, 5.0, 6.0).GetXY().To3D(0.0), CVector3(4.0, 5.0, 0.0));
}

}
}
