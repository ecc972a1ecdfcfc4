/*
 * Exercises the geometry helpers of NJIX::NGeo, from axis conversion, line fits and similarity
 * transforms to boxes, distances, intersections, containment, hulls and self-crossing checks. Many
 * tests walk a table of named cases, and SCOPED_TRACE puts the name into a failure message. Others
 * build input with the helpers in the unnamed namespaces, such as seeded clouds that are turned,
 * moved and scaled, and compare the result with the known transform. Several repeat the check at
 * 1e8 and 1e-8 times the size with scaled tolerances, so that an absolute threshold in a helper
 * would show. No state passes between tests.
 */
#include "lib/geometry/GeoTools.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using NJIX::CVector3;

TEST(GeoToolsArbitraryOrthonormal, BranchesByLargestSafeComponent)
{
  struct Case
  {
    const char* name;
    CVector3 n;
    CVector3 expected;
  };
  const double h = 1.0 / std::sqrt(2.0);
  // The rows fix which components the answer is built from. {1, 0.5, 0.01} has length 1.118, so
  // its normalised z is only 0.009 and the answer stays in the xy plane: (0.5, -1, 0) over 1.118
  // is (1/sqrt(5), -2/sqrt(5), 0). The small diagonal has 0.577 in each normalised component, so z
  // is used: (z, 0, -x) brought to unit length is (h, 0, -h).
  const Case cases[] = {
    {"z axis", {0, 0, 1}, {1, 0, 0}},
    {"x axis", {1, 0, 0}, {0, 1, 0}},
    {"y axis", {0, 1, 0}, {1, 0, 0}},
    // The threshold applies to the normalised direction, not to the raw components.
    {"small diagonal", {0.04, 0.04, 0.04}, {h, 0, -h}},
    {"zero is the x axis", {0, 0, 0}, {0, 1, 0}},
    {"z below threshold", {1, 0.5, 0.01}, {1 / std::sqrt(5.0), -2 / std::sqrt(5.0), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVector3 out;
    NJIX::NGeo::GetArbitraryOrthonormal(c.n, out);
    EXPECT_NEAR(out.x, c.expected.x, 1e-15);
    EXPECT_NEAR(out.y, c.expected.y, 1e-15);
    EXPECT_NEAR(out.z, c.expected.z, 1e-15);
  }
}

TEST(GeoToolsArbitraryOrthonormal, UnitOrthogonalAndScaleFree)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-1.0, 1.0);
  for (int i = 0; i < 500; ++i) {
    const CVector3 n(coord(rng), coord(rng), coord(rng));
    if (n.Norm() < 1e-3)
      continue;
    CVector3 out;
    NJIX::NGeo::GetArbitraryOrthonormal(n, out);
    EXPECT_NEAR(out.Norm(), 1.0, 1e-12);
    // Dividing by the length of n turns the product into the cosine of the angle between the two,
    // so the bound means the same for a short vector as for a long one.
    EXPECT_NEAR(out.Dot(n) / n.Norm(), 0.0, 1e-12);
    for (double scale : {1e8, 1e-8}) {
      CVector3 scaled;
      NJIX::NGeo::GetArbitraryOrthonormal(n * scale, scaled);
      // Being orthogonal is not enough here: the same vector must come back. A threshold on the
      // raw components could take another branch at 1e-8 and return a different vector that is
      // just as orthogonal.
      EXPECT_NEAR(scaled.Dist(out), 0.0, 1e-12);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Shared helpers of the tests below.

namespace {

using NJIX::CBox3D;
using NJIX::CMatrix2;
using NJIX::CMatrix3;
using NJIX::CTransform2;
using NJIX::CVector2;
namespace NGeo = NJIX::NGeo;
using NGeo::UP_AXIS;

constexpr double kPi = 3.14159265358979323846;

using PairList = std::vector<std::pair<unsigned, unsigned>>;

// Compares each coordinate on its own, so a failure shows which one is off. The tolerance is
// absolute; tests that work at another size multiply it by that size.
void ExpectNear2(const CVector2& actual, const CVector2& expected, double tolerance)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void ExpectNear3(const CVector3& actual, const CVector3& expected, double tolerance)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Scales about the origin, so positions grow together with lengths. An expected centre, shift or
// intercept has to be scaled as well, while angles, slopes and directions stay as they are.
std::vector<CVector2> Scaled(const std::vector<CVector2>& points, double scale)
{
  std::vector<CVector2> out;
  for (const CVector2& p : points)
    out.push_back(p * scale);
  return out;
}

// The points turned by angle about the origin, then moved by shift.
std::vector<CVector2> Moved(const std::vector<CVector2>& points, double angle, const CVector2& shift)
{
  // A positive angle turns counter-clockwise: for a quarter turn c = 0 and s = 1, so (1, 0) goes
  // to (0, 1) before the shift is added.
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<CVector2> out;
  for (const CVector2& p : points)
    out.emplace_back(c * p.x - s * p.y + shift.x, s * p.x + c * p.y + shift.y);
  return out;
}

// The fixed seed makes a run repeatable. C++ leaves open which of the two draws becomes x, so
// another compiler may produce another cloud; tests built on it should check properties that hold
// for whatever points come out, not particular coordinates.
std::vector<CVector2> RandomPoints(unsigned count, unsigned seed, double halfSize = 1.0)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(-halfSize, halfSize);
  std::vector<CVector2> out;
  for (unsigned i = 0; i < count; ++i)
    out.emplace_back(coord(rng), coord(rng));
  return out;
}

// Angle difference folded into [0, pi/2]: equal lines give 0 whatever their sense.
double LineAngleGap(double a, double b)
{
  // remainder() rounds the quotient to the nearest integer, so the value lies in [-pi/2, pi/2]
  // before fabs. For a = 3.0 and b = 0.1 it is 2.9 - pi = -0.24, a gap of 0.24 rather than 2.9.
  const double d = std::fabs(std::remainder(a - b, kPi));
  return d;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Up axes

TEST(GeoToolsUpAxis, NamesAreExactAndDefaultToY)
{
  // The whole text has to match, including case and trailing spaces: "X" and "x " are not the x
  // axis but fall back to y. The caller gets no sign that a name was unknown.
  const std::pair<const char*, UP_AXIS> fromText[] = {
    {"x", UP_AXIS::x}, {"y", UP_AXIS::y}, {"z", UP_AXIS::z},
    {"Y", UP_AXIS::y}, {"X", UP_AXIS::y}, {"", UP_AXIS::y}, {"w", UP_AXIS::y}, {"x ", UP_AXIS::y},
  };
  for (const auto& [text, axis] : fromText) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NGeo::UpAxisFromString(text), axis);
  }
  EXPECT_EQ(NGeo::UpAxisToString(UP_AXIS::x), "x");
  EXPECT_EQ(NGeo::UpAxisToString(UP_AXIS::y), "y");
  EXPECT_EQ(NGeo::UpAxisToString(UP_AXIS::z), "z");
  // 7 and -1 lie outside the three enumerators. The name falls back to y, in step with the
  // fallback for unknown text.
  EXPECT_EQ(NGeo::UpAxisToString(static_cast<UP_AXIS>(7)), "y");
  EXPECT_EQ(NGeo::UpAxisToString(static_cast<UP_AXIS>(-1)), "y");
}

TEST(GeoToolsUpAxis, ConversionsAgreeWithMatrixAndInvert)
{
  struct Case
  {
    const char* name;
    UP_AXIS axis;
    CVector3 up;        // the file's up direction
    CVector3 imageOf123; // (1, 2, 3) in y-up coordinates
  };
  // The maps are (x, y, z) to (-y, x, z) for x up and to (y, z, x) for z up. Coordinates are only
  // reordered and negated, never rounded, which is why this test can compare with EXPECT_EQ. The
  // minus sign matters: swapping x and y without it would be a mirror with determinant -1.
  const Case cases[] = {
    {"x up", UP_AXIS::x, {1, 0, 0}, {-2, 1, 3}},
    {"y up", UP_AXIS::y, {0, 1, 0}, {1, 2, 3}},
    {"z up", UP_AXIS::z, {0, 0, 1}, {2, 3, 1}},
  };
  const CVector3 p(1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NGeo::ConvertAxisToYUp(c.up, c.axis), CVector3(0, 1, 0));
    EXPECT_EQ(NGeo::ConvertAxisToYUp(p, c.axis), c.imageOf123);
    EXPECT_EQ(NGeo::AxisSystemToYUp(c.axis) * p, c.imageOf123);
    EXPECT_EQ(NGeo::ConvertAxisFromYUp(NGeo::ConvertAxisToYUp(p, c.axis), c.axis), p);
    EXPECT_EQ(NGeo::ConvertAxisToYUp(NGeo::ConvertAxisFromYUp(p, c.axis), c.axis), p);
    // A change of axes is a rotation, never a mirror.
    EXPECT_EQ(NGeo::AxisSystemToYUp(c.axis).Det(), 1.0);
  }
  // For a value outside the enumerators both conversions hand the point back unchanged, and the
  // matrix form is held to a default-constructed CMatrix3.
  const UP_AXIS other = static_cast<UP_AXIS>(5);
  EXPECT_EQ(NGeo::ConvertAxisToYUp(p, other), p);
  EXPECT_EQ(NGeo::ConvertAxisFromYUp(p, other), p);
  EXPECT_EQ(NGeo::AxisSystemToYUp(other), CMatrix3());
}

TEST(GeoToolsMean, AveragesAndGivesOriginForNone)
{
  EXPECT_EQ(NGeo::Mean({}), CVector3());
  EXPECT_EQ(NGeo::Mean({{1, 2, 3}}), CVector3(1, 2, 3));
  // Per coordinate: (0 + 2 + 1) / 3 = 1, (0 + 4 - 1) / 3 = 1 and (0 - 6 + 3) / 3 = -1.
  ExpectNear3(NGeo::Mean({{0, 0, 0}, {2, 4, -6}, {1, -1, 3}}), CVector3(1, 1, -1), 1e-15);
}

// ---------------------------------------------------------------------------------------------
// Line fits

TEST(GeoToolsLinearRegressionPosDir, CasesIncludingDegenerateOnes)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> points;
    bool ok;
    CVector2 pos;
    CVector2 dir;
  };
  // Both means are 2, the products of the deviations sum to 4.8 and the squared x deviations to
  // 10, so the slope is 0.48 and the intercept 2 - 0.48 * 2 = 1.04. The squared residual is 0.016
  // for y on x against about 0.069 for x on y, so the first fit is used.
  const std::vector<CVector2> gentle = {{0, 1}, {1, 1.6}, {2, 2}, {3, 2.4}, {4, 3}};
  const double sGentle = std::sqrt(1 + 0.48 * 0.48);
  // The steep points are fitted as x = 0.095 y + 2.02. A line of slope m has the direction (1, m),
  // or (m, 1) when x depends on y, and sqrt(1 + m * m) brings either to unit length.
  const double sSteep = std::sqrt(1 + 0.095 * 0.095);
  // The direction runs the way the points are listed, so reversing a list flips dir and leaves pos
  // alone. For the equal points (2, 3) the failed x-on-y fit gives slope 3 and intercept 2, hence
  // pos (2, 0) and a direction along (3, 1).
  const Case cases[] = {
    {"no point", {}, false, {0, 0}, {1, 0}},
    {"one point", {{3, 4}}, false, {0, 0}, {1, 0}},
    // Both fits fail: the x-on-y fit wins the tie with the mean ordinate as slope.
    {"all equal", {{2, 3}, {2, 3}, {2, 3}}, true, {2, 0}, CVector2(3, 1) * (1 / std::sqrt(10.0))},
    {"vertical up", {{2, 0}, {2, 1}, {2, 3}}, true, {2, 0}, {0, 1}},
    {"vertical down", {{2, 3}, {2, 1}, {2, 0}}, true, {2, 0}, {0, -1}},
    {"horizontal", {{0, 3}, {1, 3}, {5, 3}}, true, {0, 3}, {1, 0}},
    {"horizontal leftwards", {{5, 3}, {1, 3}, {0, 3}}, true, {0, 3}, {-1, 0}},
    // y on x fits best: the position is where the line meets x = 0.
    {"gentle slope", gentle, true, {0, 1.04}, CVector2(1, 0.48) * (1 / sGentle)},
    {"gentle slope reversed", {gentle.rbegin(), gentle.rend()}, true, {0, 1.04}, CVector2(-1, -0.48) * (1 / sGentle)},
    // x on y fits best: the position is where the line meets y = 0.
    {"steep slope", {{2, 0}, {2.15, 1}, {2.2, 2}, {2.3, 3}}, true, {2.02, 0}, CVector2(0.095, 1) * (1 / sSteep)},
    {"two points", {{0, 0}, {-3, -3}}, true, {0, 0}, CVector2(-1, -1) * (1 / std::sqrt(2.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd start values show that both outputs are written even when the fit is refused: fewer
    // than two points give pos (0, 0) and dir (1, 0) along with false.
    CVector2 pos(9, 9), dir(9, 9);
    EXPECT_EQ(NGeo::LinearRegressionPosDir(c.points, pos, dir), c.ok);
    ExpectNear2(pos, c.pos, 1e-12);
    ExpectNear2(dir, c.dir, 1e-12);
  }
}

TEST(GeoToolsLinearRegressionPosDir, FitsNoisyLinesAtAnyScale)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-0.01, 0.01);
  // The angles cover both fits and both senses: 0.3 and -0.7 are flat enough for y on x, 1.2 and
  // 2.0 are steep and need x on y, and 2.0 also runs leftwards.
  for (const double angle : {0.3, 1.2, 2.0, -0.7}) {
    SCOPED_TRACE(angle);
    const CVector2 along(std::cos(angle), std::sin(angle));
    std::vector<CVector2> points;
    for (int i = 0; i < 20; ++i)
      points.push_back(CVector2(1, -2) + along * (0.25 * i) + CVector2(noise(rng), noise(rng)));
    CVector2 pos, dir;
    ASSERT_TRUE(NGeo::LinearRegressionPosDir(points, pos, dir));
    EXPECT_NEAR(dir.Norm(), 1.0, 1e-12);
    // There is no fabs here on purpose: a direction of the wrong sense would give about -1 and
    // fail. The points are listed in the order of along, so dir has to follow it.
    EXPECT_GT(dir.Dot(along), 0.999);
    // The line passes near (1, -2).
    EXPECT_NEAR(std::fabs(dir.Cross(CVector2(1, -2) - pos)), 0.0, 0.02);
    for (const double scale : {1e8, 1e-8}) {
      CVector2 scaledPos, scaledDir;
      ASSERT_TRUE(NGeo::LinearRegressionPosDir(Scaled(points, scale), scaledPos, scaledDir));
      // Scaling the points moves pos but must not turn dir, so only pos is divided back by the
      // scale before it is compared.
      ExpectNear2(scaledDir, dir, 1e-9);
      ExpectNear2(scaledPos * (1 / scale), pos, 1e-9);
    }
  }
}

TEST(GeoToolsLinearRegression, OrdinaryLeastSquares)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> points;
    bool swap;
    double slope;
    double intercept;
    double residual;
  };
  // Worked through for three points: the means are 1 and 2/3, the slope 1/2 and the intercept 2/3
  // - 1/2 = 1/6. The misses are 1/6, 1/3 and 1/6, and their squares add up to 1/6, so the return
  // value is a sum of squares, not a mean. The swapped row is the same data with x and y
  // exchanged. With equal abscissae the slope slot holds the mean abscissa and the intercept slot
  // the mean ordinate.
  const Case cases[] = {
    {"no point", {}, false, 0, 0, 0},
    {"one point", {{1, 2}}, true, 0, 0, 0},
    {"three points", {{0, 0}, {1, 1}, {2, 1}}, false, 0.5, 1.0 / 6, 1.0 / 6},
    {"swapped", {{0, 0}, {1, 1}, {1, 2}}, true, 0.5, 1.0 / 6, 1.0 / 6},
    {"exact line", {{-1, -1}, {0, 1}, {3, 7}}, false, 2, 1, 0},
    // With no spread in the abscissa the sentinel residual comes back.
    {"equal abscissae", {{2, 1}, {2, 5}, {2, 6}}, false, 2, 4, 1e30},
    {"equal abscissae swapped", {{1, 4}, {5, 4}, {6, 4}}, true, 4, 4, 1e30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double slope = 9, intercept = 9;
    // A caller has to look at the residual before using the line: 1e30 marks a fit with no spread,
    // while a residual of 0 also comes back for fewer than two points, where slope and intercept
    // are both 0.
    EXPECT_NEAR(NGeo::LinearRegression(c.points, slope, intercept, c.swap), c.residual, 1e-12);
    EXPECT_NEAR(slope, c.slope, 1e-12);
    EXPECT_NEAR(intercept, c.intercept, 1e-12);
  }
}

TEST(GeoToolsLinearRegressionPerpendicularOffsets, CasesAndTheOtherRoot)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> points;
    bool swap;
    double slope;
    double intercept;
  };
  const Case cases[] = {
    {"no point", {}, false, 0, 0},
    {"one point", {{1, 2}}, false, 0, 0},
    {"v = 2u + 1", {{0, 1}, {1, 3}, {2, 5}}, false, 2, 1},
    {"swapped x = 2y + 1", {{1, 0}, {3, 1}, {5, 2}}, true, 2, 1},
    // A negative best slope gives the perpendicular line: slope 1 for v = -u.
    {"v = -u", {{-1, 1}, {0, 0}, {1, -1}}, false, 1, 0},
    {"horizontal", {{0, 2}, {1, 2}, {3, 2}}, false, 0, 2},
    {"all equal", {{1, 1}, {1, 1}}, false, 0, 1},
    // Far from the origin: raw sums of squares would cancel to noise.
    {"far away", {{1e6, 1e6}, {1e6 + 1, 1e6 + 2}, {1e6 + 2, 1e6 + 4}}, false, 2, -1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double slope = 9, intercept = 9;
    NGeo::LinearRegressionPerpendicularOffsets(c.points, slope, intercept, c.swap);
    EXPECT_NEAR(slope, c.slope, 1e-9);
    // The intercept gets a wider tolerance than the slope because of the far row: at abscissae
    // near 1e6, a slope error of 1e-12 already moves the intercept by 1e-6.
    EXPECT_NEAR(intercept, c.intercept, 1e-6);
  }
}

TEST(GeoToolsLinearRegressionPerpendicularOffsets, MinimisesPerpendicularDistancesAtAnyScale)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  std::vector<CVector2> points;
  for (int i = 0; i < 30; ++i) {
    const double u = 0.1 * i;
    points.emplace_back(u + noise(rng), 0.7 * u + 3 + noise(rng));
  }
  // Sum of squared perpendicular distances to y = slope * x + intercept. Dividing by 1 + slope *
  // slope turns the vertical miss into the distance square to the line, the quantity this fit
  // minimises; without it the check would be for ordinary least squares.
  const auto cost = [&points](double slope, double intercept) {
    double sum = 0.0;
    for (const CVector2& p : points)
      sum += std::pow(slope * p.x - p.y + intercept, 2) / (1 + slope * slope);
    return sum;
  };
  double slope = 0, intercept = 0;
  NGeo::LinearRegressionPerpendicularOffsets(points, slope, intercept, false);
  // The data rises with slope 0.7. A result of the other sign would be the perpendicular line, so
  // the neighbour checks below would compare around the wrong root.
  ASSERT_GT(slope, 0.0);
  // Six neighbours are tried, each with a changed slope and with the intercept lowered, kept or
  // raised. None may cost less than the fit itself.
  for (const double ds : {-1e-3, 1e-3})
    for (const double db : {-1e-3, 0.0, 1e-3})
      EXPECT_LE(cost(slope, intercept), cost(slope + ds, intercept + db));
  for (const double scale : {1e8, 1e-8}) {
    double scaledSlope = 0, scaledIntercept = 0;
    NGeo::LinearRegressionPerpendicularOffsets(Scaled(points, scale), scaledSlope, scaledIntercept, false);
    EXPECT_NEAR(scaledSlope, slope, 1e-9);
    EXPECT_NEAR(scaledIntercept / scale, intercept, 1e-9);
  }
}

// ---------------------------------------------------------------------------------------------
// 2D similarity

TEST(GeoToolsLeastSquareTransform, QuarterTurnTimesTwo)
{
  // The targets are M p + (3, -1) with M = ((0, -2), (2, 0)), a quarter turn times 2: (1, 0) goes
  // to (3, 1) and (1, 1) to (1, 1). The fit has to return these very entries.
  const std::vector<CVector2> a = {{0, 0}, {1, 0}, {1, 1}, {0, 2}};
  std::vector<CVector2> b;
  for (const CVector2& p : a)
    b.emplace_back(-2 * p.y + 3, 2 * p.x - 1);
  const CTransform2 t = NGeo::LeastSquareTransformABminusBA(a, b);
  const CMatrix2& m = t.GetMatrix();
  EXPECT_NEAR(m(0, 0), 0, 1e-14);
  EXPECT_NEAR(m(0, 1), -2, 1e-14);
  EXPECT_NEAR(m(1, 0), 2, 1e-14);
  EXPECT_NEAR(m(1, 1), 0, 1e-14);
  ExpectNear2(t.GetTranslation(), CVector2(3, -1), 1e-14);
  // The similarity is fitted in the plane only, so its scale of 2 must not reach the z scale.
  EXPECT_EQ(t.GetZScale(), 1.0);
}

TEST(GeoToolsLeastSquareTransform, DegenerateAndBadInput)
{
  // With no source points the answer is the identity, even though a target is given. This differs
  // from the next case, where points exist but all coincide and the matrix becomes a default
  // CMatrix2.
  const CTransform2 identity = NGeo::LeastSquareTransformABminusBA({}, {{5, 5}});
  EXPECT_TRUE(identity.GetMatrix().IsIdentity());
  EXPECT_EQ(identity.GetTranslation(), CVector2());

  // All source points equal: no rotation to find, everything goes to the targets' mean.
  const CTransform2 collapse = NGeo::LeastSquareTransformABminusBA({{1, 1}, {1, 1}}, {{0, 0}, {4, 2}});
  EXPECT_EQ(collapse.GetMatrix(), CMatrix2());
  ExpectNear2(collapse.GetTranslation(), CVector2(2, 1), 1e-15);

  // Extra targets are ignored.
  const std::vector<CVector2> a = {{0, 0}, {1, 0}};
  // Points are paired by index and the source list sets the count. The two pairs are a plain shift
  // by (1, 1), so (0.5, 0) goes to (1.5, 1); a target at (100, 100) that took part would pull the
  // result far away.
  const CTransform2 t = NGeo::LeastSquareTransformABminusBA(a, {{1, 1}, {2, 1}, {100, 100}});
  ExpectNear2(t * CVector2(0.5, 0), CVector2(1.5, 1), 1e-14);

  // Fewer targets than sources leave a source without a partner, and both entry points refuse that
  // with CEx.
  EXPECT_THROW(NGeo::LeastSquareTransformABminusBA(a, {{1, 1}}), NJIX::CEx);
  EXPECT_THROW(NGeo::LeastSquareRST2D(a, {}), NJIX::CEx);
}

TEST(GeoToolsLeastSquareTransform, RecoversSimilarityAtAnyScale)
{
  const std::vector<CVector2> a = RandomPoints(12, 3);
  struct Case
  {
    double angle;
    double scale;
    CVector2 shift;
  };
  const Case cases[] = {{0.4, 2.0, {3, -1}}, {-2.5, 0.25, {0, 0}}, {kPi, 1.0, {-7, 2}}, {1.0, 1e-3, {0.5, 0.5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // Several sizes of the same figure: 1e-12 is far below where a determinant
    // threshold on the normal equations would give up.
    for (const double size : {1.0, 1e8, 1e-8, 1e-12}) {
      SCOPED_TRACE(size);
      const std::vector<CVector2> source = Scaled(a, size);
      // The scale comes before the turn and the shift, in the same order as the fitted transform.
      // The shift then reaches the targets unscaled and can be read back as fit.translation;
      // scaling last would multiply it by c.scale.
      const std::vector<CVector2> target = Moved(Scaled(source, c.scale), c.angle, c.shift * size);
      const CTransform2 t = NGeo::LeastSquareTransformABminusBA(source, target);
      for (std::size_t i = 0; i < source.size(); ++i)
        ExpectNear2(t * source[i], target[i], 1e-12 * size);
      const NGeo::SSimilarityFit2D fit = NGeo::LeastSquareRST2D(source, target);
      // Angles are compared modulo a full turn, since the case with angle pi may just as well come
      // back as -pi. Scale and angle do not depend on the size of the figure, so their bounds are
      // not multiplied by it.
      EXPECT_NEAR(std::remainder(fit.angle - c.angle, 2 * kPi), 0.0, 1e-12);
      EXPECT_NEAR(fit.scale, c.scale, 1e-12 * c.scale);
      ExpectNear2(fit.translation, c.shift * size, 1e-12 * size);
      EXPECT_NEAR(fit.residualSum, 0.0, 1e-11 * size);
      EXPECT_NEAR(fit.relativeResidual, 0.0, 1e-11);
    }
  }
}

TEST(GeoToolsLeastSquareRST2D, ResidualsOfAnInexactFit)
{
  // A square onto a rectangle: the best similarity cannot match it.
  const std::vector<CVector2> a = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const std::vector<CVector2> b = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
  const NGeo::SSimilarityFit2D fit = NGeo::LeastSquareRST2D(a, b);
  EXPECT_NEAR(fit.angle, 0.0, 1e-15);
  // Each corner contributes 1 * 2 + 1 * 1 = 3 to the products of source and target and 2 to the
  // squared source lengths, so the scale is 3 / 2. The corner (1, 1) then lands on (1.5, 1.5)
  // instead of (2, 1).
  EXPECT_NEAR(fit.scale, 1.5, 1e-15);
  ExpectNear2(fit.translation, CVector2(), 1e-15);
  // Every corner misses by (0.5, 0.5).
  EXPECT_NEAR(fit.residualSum, 4 * std::sqrt(0.5), 1e-14);
  // The relative residual is the sum of the misses over the sum of the target lengths. Each target
  // lies sqrt(5) from the origin, so the ratio is sqrt(0.5 / 5), about 0.316.
  EXPECT_NEAR(fit.relativeResidual, 4 * std::sqrt(0.5) / (4 * std::sqrt(5.0)), 1e-14);

  const NGeo::SSimilarityFit2D none = NGeo::LeastSquareRST2D({}, {});
  EXPECT_EQ(none.angle, 0.0);
  EXPECT_EQ(none.scale, 1.0);
  EXPECT_EQ(none.residualSum, 0.0);
  EXPECT_EQ(none.relativeResidual, 0.0);
  // Targets all at the origin: no relative measure.
  EXPECT_EQ(NGeo::LeastSquareRST2D({{0, 0}, {1, 0}}, {{0, 0}, {0, 0}}).relativeResidual, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Oriented boxes

TEST(GeoToolsMinimalBBoxOrientation, NarrowestSideDirection)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> polygon;
    double angle;
  };
  // The angle is that of the side across which the polygon is narrowest, so it points along the
  // long way. Results that differ by pi name the same line: the tall rectangle gives pi/2 when its
  // first long side runs up and 3 pi/2 when it runs down. Input without any extent gives 0.
  const Case cases[] = {
    {"no point", {}, 0},
    {"one point", {{1, 1}}, 0},
    {"all equal", {{1, 1}, {1, 1}, {1, 1}}, 0},
    {"wide rectangle", {{0, 0}, {4, 0}, {4, 1}, {0, 1}}, kPi},
    {"wide rectangle from the top", {{4, 1}, {0, 1}, {0, 0}, {4, 0}}, kPi},
    {"tall rectangle", {{0, 0}, {1, 0}, {1, 3}, {0, 3}}, kPi / 2},
    {"tall rectangle clockwise", {{0, 0}, {0, 3}, {1, 3}, {1, 0}}, kPi / 2},
    {"tall rectangle downward first", {{1, 3}, {1, 0}, {0, 0}, {0, 3}}, 3 * kPi / 2},
    {"segment", {{0, 0}, {2, 2}}, 5 * kPi / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(NGeo::MinimalBBoxOrientation(c.polygon), c.angle, 1e-12);
  }
}

TEST(GeoToolsMinimalBBoxOrientation, TurnedRectanglesAtAnyScaleAndRepeatedPoints)
{
  const std::vector<CVector2> rectangle = {{-2, -0.5}, {2, -0.5}, {2, 0.5}, {-2, 0.5}};
  for (const double angle : {0.2, kPi / 6, 1.3, 2.5}) {
    SCOPED_TRACE(angle);
    for (const double size : {1.0, 1e8, 1e-8}) {
      const std::vector<CVector2> turned = Scaled(Moved(rectangle, angle, CVector2(0.3, -0.1)), size);
      const double result = NGeo::MinimalBBoxOrientation(turned);
      EXPECT_GE(result, kPi / 2);
      EXPECT_LE(result, 3 * kPi / 2);
      // The result keeps to the half turn from pi/2 to 3 pi/2, so a rectangle turned by 0.2 comes
      // back as pi + 0.2. Only the line can be compared, not the sense.
      EXPECT_NEAR(LineAngleGap(result, angle), 0.0, 1e-9);
    }
  }
  // A repeated hull point has no side direction and must not win.
  const std::vector<CVector2> thin = {{-0.2, -1}, {0.2, -1}, {0, 1}};
  const std::vector<CVector2> thinRepeated = {{-0.2, -1}, {-0.2, -1}, {0.2, -1}, {0, 1}};
  // The side from (0.2, -1) to (0, 1) has direction (-0.2, 2), which is the angle pi/2 +
  // atan(0.1). The triangle is 0.8 / sqrt(4.04) = 0.398 wide across it, just less than its base of
  // 0.4, so the slanted side wins over an upright box.
  EXPECT_NEAR(NGeo::MinimalBBoxOrientation(thin), kPi / 2 + std::atan(0.1), 1e-12);
  EXPECT_NEAR(NGeo::MinimalBBoxOrientation(thinRepeated), kPi / 2 + std::atan(0.1), 1e-12);
  // Around the origin of an equilateral triangle, the feet of a repeated point's
  // singular equations (the origin) are nearer than any side's width.
  const double h = std::sqrt(3.0) / 2;
  const std::vector<CVector2> equilateral = {{0, 1}, {-h, -0.5}, {h, -0.5}};
  const std::vector<CVector2> equilateralRepeated = {{0, 1}, {0, 1}, {-h, -0.5}, {h, -0.5}};
  const double expected = NGeo::MinimalBBoxOrientation(equilateral);
  EXPECT_GE(expected, kPi / 2);
  EXPECT_EQ(NGeo::MinimalBBoxOrientation(equilateralRepeated), expected);
}

TEST(GeoToolsBestFitBBox2DTool, HeightDerivativeChangesSignAtTheNarrowAngle)
{
  // At the flat angle the height 4 |sin t| + cos t has a corner, not a smooth minimum. A central
  // difference still gives about 0 there because the height rises alike on both sides.
  const std::vector<CVector2> rectangle = Moved({{-2, -0.5}, {2, -0.5}, {2, 0.5}, {-2, 0.5}}, 0.4, {});
  // Turning by -0.4 lays the rectangle flat: the height is smallest there.
  EXPECT_NEAR(NGeo::BestFitBBox2DTool(0.4, 1e-4, rectangle), 0.0, 1e-3);
  const double below = NGeo::BestFitBBox2DTool(0.3, 1e-4, rectangle);
  const double above = NGeo::BestFitBBox2DTool(0.5, 1e-4, rectangle);
  // A root search can rely on this sign change: the value is positive while the angle is still too
  // small and negative once it is past the narrow one, so 0.3 and 0.5 bracket 0.4.
  EXPECT_LT(below * above, 0.0);
  // The central difference against the exact height 4 sin(t) + cos(t) of the turned box.
  const double turn = 0.1;
  // With 0.1 still to turn, the slope of 4 sin(t) + cos(t) is 4 cos(0.1) - sin(0.1), about 3.88.
  // It is taken with respect to the remaining turn t, which shrinks as the angle passed in grows.
  EXPECT_NEAR(NGeo::BestFitBBox2DTool(0.4 - turn, 1e-5, rectangle), 4 * std::cos(turn) - std::sin(turn), 1e-6);
  // A step of zero would make the difference quotient 0 / 0, and an empty set has no height at
  // all; both are defined to give 0.
  EXPECT_EQ(NGeo::BestFitBBox2DTool(0.4, 0.0, rectangle), 0.0);
  EXPECT_EQ(NGeo::BestFitBBox2DTool(0.4, 1e-4, {}), 0.0);
}

TEST(GeoToolsBestFitBBox2D, OrientedRectangles)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> local; // rectangle corners before turning
    double turn;
    double angle;
  };
  const std::vector<CVector2> wide = {{-2, -0.5}, {2, -0.5}, {2, 0.5}, {-2, 0.5}};
  // The same rectangle as wide, listed from its right end. Only the first point differs, which is
  // what decides the sense of the angle.
  const std::vector<CVector2> wideFromRight = {{2, -0.5}, {2, 0.5}, {-2, 0.5}, {-2, -0.5}};
  const std::vector<CVector2> tall = {{-0.5, -2}, {0.5, -2}, {0.5, 2}, {-0.5, 2}};
  // Turned by pi, wideFromRight has its first point on the left again, so the axis points right
  // and the angle is 0. For the tall one the long axis is already a quarter turn from x, hence
  // pi/6 + pi/2.
  const Case cases[] = {
    // The long axis points away from the first point.
    {"first point on the left", wide, kPi / 6, kPi / 6},
    {"first point on the right", wideFromRight, kPi / 6, kPi / 6 - kPi},
    {"tall", tall, kPi / 6, kPi / 6 + kPi / 2},
    {"not turned", wide, 0.0, 0.0},
    {"half turn", wideFromRight, kPi, 0.0},
  };
  const CVector2 centre(5, -2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double size : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(size);
      double angle = 9;
      CVector2 extent, middle;
      // The centre is applied before the scaling, so both the middle and the extent are expected
      // in multiples of size. The long side comes first in extent, also for the tall rectangle.
      NGeo::BestFitBBox2D(Scaled(Moved(c.local, c.turn, centre), size), angle, extent, middle, true);
      // This comparison ignores full turns, so the two lines after it pin the range separately:
      // -pi is excluded and pi allowed.
      EXPECT_NEAR(std::remainder(angle - c.angle, 2 * kPi), 0.0, 1e-9);
      EXPECT_GT(angle, -kPi);
      EXPECT_LE(angle, kPi);
      ExpectNear2(extent, CVector2(4, 1) * size, 1e-9 * size);
      ExpectNear2(middle, centre * size, 1e-9 * size);
    }
  }
}

TEST(GeoToolsBestFitBBox2D, AxisAlignedAndDegenerate)
{
  const std::vector<CVector2> points = {{1, 1}, {4, 2}, {2, 5}};
  double angle = 9;
  CVector2 size, centre;
  // With orientation switched off the box is the plain one along the axes: x from 1 to 4 and y
  // from 1 to 5 give size (3, 4) and centre (2.5, 3), and the angle is reset to 0.
  NGeo::BestFitBBox2D(points, angle, size, centre, false);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(size, CVector2(3, 4));
  EXPECT_EQ(centre, CVector2(2.5, 3));

  // The outputs still hold the values of the previous call, so this also shows that an empty set
  // clears all three and does not leave them stale.
  NGeo::BestFitBBox2D({}, angle, size, centre, true);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(size, CVector2());
  EXPECT_EQ(centre, CVector2());

  NGeo::BestFitBBox2D({{3, -1}}, angle, size, centre, true);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(size, CVector2());
  EXPECT_EQ(centre, CVector2(3, -1));

  // Collinear points: a rectangle without height along their line.
  NGeo::BestFitBBox2D({{0, 0}, {1, 1}, {3, 3}}, angle, size, centre, true);
  ExpectNear2(size, CVector2(3 * std::sqrt(2.0), 0), 1e-12);
  ExpectNear2(centre, CVector2(1.5, 1.5), 1e-12);
  EXPECT_NEAR(angle, kPi / 4, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Point picking

TEST(GeoToolsMostDistantsPoints, PicksSpreadPoints)
{
  const std::vector<CVector3> points = {{5, 0, 0}, {0, 0, 0}, {10, 0, 0}, {5, 3, 0}};
  // The picks come in an unordered_map, which has no order to rely on. Only the set of chosen
  // indices is compared; the order in which they were picked is not visible to a caller.
  const auto ids = [](const std::unordered_map<unsigned, CVector3>& picks) {
    std::set<unsigned> out;
    for (const auto& [id, position] : picks)
      out.insert(id);
    return out;
  };
  EXPECT_TRUE(NGeo::MostDistantsPoints({}, 3).empty());
  // The first pick is the lowest point along the longest axis (x).
  EXPECT_EQ(ids(NGeo::MostDistantsPoints(points, 0)), std::set<unsigned>{1});
  EXPECT_EQ(ids(NGeo::MostDistantsPoints(points, 1)), std::set<unsigned>{1});
  // After the first pick, the next one lies farthest from the mean of the picks so far. Index 2 is
  // 10 away from (0, 0, 0); the mean is then (5, 0, 0), where index 3 is 3 away and index 0 lies
  // exactly on it. With index 3 added the mean moves to (5, 1, 0), which lets index 0 in as the
  // fourth.
  EXPECT_EQ(ids(NGeo::MostDistantsPoints(points, 2)), (std::set<unsigned>{1, 2}));
  EXPECT_EQ(ids(NGeo::MostDistantsPoints(points, 3)), (std::set<unsigned>{1, 2, 3}));
  const auto all = NGeo::MostDistantsPoints(points, 10);
  EXPECT_EQ(ids(all), (std::set<unsigned>{0, 1, 2, 3}));
  for (const auto& [id, position] : all)
    EXPECT_EQ(position, points[id]);
  // Repeated points: ties go to the lowest index, and a copy of the picks' mean is never picked.
  const std::vector<CVector3> twins = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}};
  EXPECT_EQ(ids(NGeo::MostDistantsPoints(twins, 2)), (std::set<unsigned>{2, 0}));
  // The second point equals the mean of the picks, so a caller can get fewer points than it asked
  // for even when the list is long enough.
  EXPECT_EQ(NGeo::MostDistantsPoints({{1, 1, 1}, {1, 1, 1}}, 5).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Index orderings

TEST(GeoToolsOrderings, PairsAreUnorderedAndLargestFirst)
{
  NGeo::CPairSymSet pairs;
  for (const auto& p : std::vector<std::pair<unsigned, unsigned>>{{1, 2}, {2, 1}, {0, 5}, {5, 0}, {3, 3}, {1, 2}})
    pairs.insert(p);
  // Pairs are ordered by their smaller index, greatest first, so {1, 2} precedes {0, 5} although 5
  // is the greatest index here. Ties go to the greater other index, as with {0, 3} before {0, 2}
  // in the chain test below.
  const std::vector<std::pair<unsigned, unsigned>> expected = {{3, 3}, {1, 2}, {0, 5}};
  EXPECT_EQ(PairList(pairs.begin(), pairs.end()), expected);
}

TEST(GeoToolsOrderings, TrianglesEqualUpToRotationOnly)
{
  std::set<NGeo::STriRotUInt, NGeo::STriRotUInt> triangles;
  const NGeo::STriRotUInt cases[] = {{{1, 2, 3}}, {{2, 3, 1}}, {{3, 1, 2}}, {{3, 2, 1}}, {{5, 5, 1}},
                                     {{5, 1, 5}}, {{1, 5, 5}}, {{0, 0, 0}}};
  for (const NGeo::STriRotUInt& t : cases)
    triangles.insert(t);
  // {1,2,3} and its rotations, its reversal, {5,5,1} and its rotations, {0,0,0}.
  ASSERT_EQ(triangles.size(), 4u);
  // STriRotUInt serves as both element and comparator, so an object of it can be called. Greater
  // triangles sort first. For a set two triangles are equal when neither is less than the other,
  // which is why a rotation such as {3, 1, 2} must not compare less than {1, 2, 3} in either
  // direction.
  const NGeo::STriRotUInt less;
  EXPECT_TRUE(less({{5, 1, 5}}, {{3, 2, 1}}));
  EXPECT_TRUE(less({{3, 2, 1}}, {{2, 3, 1}}));
  EXPECT_FALSE(less({{2, 3, 1}}, {{1, 2, 3}}));
  EXPECT_FALSE(less({{1, 2, 3}}, {{3, 1, 2}}));
}

// ---------------------------------------------------------------------------------------------
// Projections and distances

TEST(GeoToolsProjection, FootAndOutsideFlag)
{
  struct Case
  {
    const char* name;
    CVector2 a, b, p;
    CVector2 foot;
    bool outside;
    double lineDistance;
    double segmentDistance;
  };
  // The flag tells whether the foot falls off the segment; the ends themselves count as on it.
  // Beyond b the two distances part: from (3, 1) the line y = 0 is 1 away, but the nearest point
  // of the segment is (2, 0), at sqrt(2). A segment of zero length has no line, so its point a
  // serves as the foot and the flag stays false.
  const Case cases[] = {
    {"above the middle", {0, 0}, {2, 0}, {1, 1}, {1, 0}, false, 1, 1},
    {"beyond b", {0, 0}, {2, 0}, {3, 1}, {3, 0}, true, 1, std::sqrt(2.0)},
    {"before a", {0, 0}, {2, 0}, {-1, 0}, {-1, 0}, true, 0, 1},
    {"on a", {0, 0}, {2, 0}, {0, 0}, {0, 0}, false, 0, 0},
    {"on b", {0, 0}, {2, 0}, {2, 0}, {2, 0}, false, 0, 0},
    {"slanted", {1, 1}, {3, 3}, {3, 1}, {2, 2}, false, std::sqrt(2.0), std::sqrt(2.0)},
    {"zero length", {1, 1}, {1, 1}, {4, 5}, {1, 1}, false, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag starts with the wrong value, so the check fails if the function does not write it.
    // It is set wrong again before each further call.
    bool outside = !c.outside;
    ExpectNear2(NGeo::ProjectPointOnLine(c.a, c.b, c.p, outside), c.foot, 1e-15);
    EXPECT_EQ(outside, c.outside);
    outside = !c.outside;
    EXPECT_NEAR(NGeo::DistanceToLine(c.a, c.b, c.p, outside), c.lineDistance, 1e-15);
    EXPECT_EQ(outside, c.outside);
    EXPECT_NEAR(NGeo::DistanceToSegment(c.a, c.b, c.p), c.segmentDistance, 1e-15);
    // The same in the z = 7 plane of 3D.
    outside = !c.outside;
    ExpectNear3(NGeo::ProjectPointOnLine(c.a.To3D(7), c.b.To3D(7), c.p.To3D(7), outside), c.foot.To3D(7), 1e-15);
    EXPECT_EQ(outside, c.outside);
  }
}

TEST(GeoToolsProjection, DistanceToPolygonFrontier)
{
  const std::vector<CVector2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  // An empty polygon gives the greatest double, so a caller taking the minimum over several
  // polygons needs no special case.
  EXPECT_EQ(NGeo::PointDistanceToPolygonFrontier({}, {1, 1}), std::numeric_limits<double>::max());
  EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier(square, {1, 1}), 1.0, 1e-15);
  EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier(square, {1.5, 1}), 0.5, 1e-15);
  // The closing side counts.
  EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier(square, {-0.5, 1}), 0.5, 1e-15);
  EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier(square, {3, 3}), std::sqrt(2.0), 1e-15);
  // A single point closes onto itself as a side of zero length, so the result is the plain
  // distance: (3, 4) has length 5.
  EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier({{1, 1}}, {4, 5}), 5.0, 1e-15);
}

TEST(GeoToolsSegmentDistance, TrueDistanceIncludingEndsAndCrossings)
{
  struct Case
  {
    const char* name;
    CVector2 a0, a1, b0, b1;
    double distance;
  };
  // Segments that do not meet are nearest at an end of one of them, but crossing ones are not: in
  // the first row each end lies sqrt(2) from the other segment, so a minimum over the four ends
  // would miss the 0. Parallel and zero-length rows are there because they have no single crossing
  // of lines to solve for.
  const Case cases[] = {
    {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 0},
    {"touching in a T", {0, 0}, {2, 0}, {1, 0}, {1, 3}, 0},
    {"sharing an end", {0, 0}, {1, 0}, {1, 0}, {1, 5}, 0},
    {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 0},
    {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, 1},
    {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, 1},
    {"parallel shifted", {0, 0}, {1, 0}, {0.5, 1}, {1.5, 1}, 1},
    {"end to end only", {0, 0}, {1, 0}, {2, 1}, {3, 2}, std::sqrt(2.0)},
    {"end over the other", {0, 0}, {4, 0}, {2, 1}, {3, 5}, 1},
    {"nearly crossing", {0, 0}, {2, 0}, {1, 0.5}, {1, 3}, 0.5},
    {"zero-length both", {0, 0}, {0, 0}, {3, 4}, {3, 4}, 5},
    {"zero-length on the other", {1, 0}, {1, 0}, {0, 0}, {2, 0}, 0},
    {"zero-length beside", {1, 2}, {1, 2}, {0, 0}, {2, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double size : {1.0, 1e8, 1e-8}) {
      const double expected = c.distance * size;
      const CVector2 a0 = c.a0 * size, a1 = c.a1 * size, b0 = c.b0 * size, b1 = c.b1 * size;
      // Symmetric in the segments and in the order of their ends.
      EXPECT_NEAR(NGeo::SegmentDistance(a0, a1, b0, b1), expected, 1e-14 * size);
      EXPECT_NEAR(NGeo::SegmentDistance(b0, b1, a0, a1), expected, 1e-14 * size);
      EXPECT_NEAR(NGeo::SegmentDistance(a1, a0, b1, b0), expected, 1e-14 * size);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Intersections

TEST(GeoToolsSegmentIntersection, CodesPointsAndParameters)
{
  struct Case
  {
    const char* name;
    CVector2 p0, p1, q0, q1;
    // 0 is a crossing within both segments; 1, 2, 3 and 4 are a meeting at p0, p1, q0 and q1; -1
    // means that the lines cross outside a segment; -2 means parallel, collinear or zero length.
    // When an end is shared, the end of p is the one reported.
    int code;
    CVector2 point; // (9, 9): left untouched
    double s, t;    // 9: left untouched
  };
  const CVector2 untouched(9, 9);
  // Which outputs are valid depends on the case. A shared end returns its code without writing
  // anything, so the caller must take the point from its own input. Code -1 writes s and t only:
  // the lines cross at x = 3, which is s = 1.5 on a segment of length 2. Code -2 sets all of them
  // to zero.
  const Case cases[] = {
    {"cross", {0, 0}, {2, 0}, {1, -1}, {1, 1}, 0, {1, 0}, 0.5, 0.5},
    {"at p1", {0, 0}, {2, 0}, {2, -1}, {2, 1}, 2, {2, 0}, 1, 0.5},
    {"at p0", {0, 0}, {2, 0}, {0, -1}, {0, 1}, 1, {0, 0}, 0, 0.5},
    {"at q0", {0, 0}, {2, 0}, {1, 0}, {1, 1}, 3, {1, 0}, 0.5, 0},
    {"at q1", {0, 0}, {2, 0}, {1, 1}, {1, 0}, 4, {1, 0}, 0.5, 1},
    {"shared start", {0, 0}, {2, 0}, {0, 0}, {1, 1}, 1, untouched, 9, 9},
    {"p0 is q1", {0, 0}, {2, 0}, {1, 1}, {0, 0}, 1, untouched, 9, 9},
    {"shared end", {0, 0}, {2, 0}, {5, 5}, {2, 0}, 2, untouched, 9, 9},
    {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, -2, {0, 0}, 0, 0},
    {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, -2, {0, 0}, 0, 0},
    {"zero length", {1, 0}, {1, 0}, {0, -1}, {2, 1}, -2, {0, 0}, 0, 0},
    {"apart", {0, 0}, {2, 0}, {3, -1}, {3, 1}, -1, untouched, 1.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value (9, 9) and the 9s below appear in the table as the mark of an output that was left
    // alone; no case computes them.
    CVector2 point = untouched;
    double s = 9, t = 9;
    EXPECT_EQ(NGeo::SegmentIntersection(c.p0, c.p1, c.q0, c.q1, point, s, t), c.code);
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(t, c.t);
    CVector2 shortPoint = untouched;
    EXPECT_EQ(NGeo::SegmentIntersection(c.p0, c.p1, c.q0, c.q1, shortPoint), c.code);
    EXPECT_EQ(shortPoint, c.point);
  }
}

TEST(GeoToolsCropUV, ClipsIntoTheUnitSquare)
{
  struct Case
  {
    const char* name;
    double in[4];
    double out[4];
  };
  // In the steep row y runs from -0.5 to 1.5, so it reaches 0 after a quarter and 1 after three
  // quarters of the way, where x is 0.525 and 0.575. Each end is clipped in place along its own
  // line and keeps its role as start or end. All rows have a part inside the square.
  const Case cases[] = {
    {"enters from the left", {-1, 0.5, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}},
    {"steep through bottom and top", {0.5, -0.5, 0.6, 1.5}, {0.525, 0, 0.575, 1}},
    {"vertical", {0.5, -1, 0.5, 2}, {0.5, 0, 0.5, 1}},
    {"horizontal", {-3, 0.25, 0.5, 0.25}, {0, 0.25, 0.5, 0.25}},
    {"inside", {0.1, 0.2, 0.3, 0.9}, {0.1, 0.2, 0.3, 0.9}},
    {"diagonal through corners", {-1, -1, 2, 2}, {0, 0, 1, 1}},
    {"out on the right", {0.5, 0.5, 2, 1.25}, {0.5, 0.5, 1, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
    NGeo::CropUV(x0, y0, x1, y1);
    EXPECT_NEAR(x0, c.out[0], 1e-15);
    EXPECT_NEAR(y0, c.out[1], 1e-15);
    EXPECT_NEAR(x1, c.out[2], 1e-15);
    EXPECT_NEAR(y1, c.out[3], 1e-15);
  }
}

TEST(GeoToolsBoxIntersection, EntryAndExitPoints)
{
  const CBox3D box(0, 1, 0, 1, 0, 1);
  struct Case
  {
    const char* name;
    CVector3 p0, p1;
    std::vector<CVector3> hits;
  };
  // Hits are listed in the order met from p0 to p1, so the reversed segment returns them the other
  // way round. A segment that starts or ends inside has a single hit, and one wholly inside has
  // none, the same as one that misses. The row that misses a corner reaches x = 0 only at y =
  // 1.83, above the box.
  const Case cases[] = {
    {"inside", {0.2, 0.2, 0.2}, {0.8, 0.5, 0.5}, {}},
    {"through", {-1, 0.5, 0.5}, {2, 0.5, 0.5}, {{0, 0.5, 0.5}, {1, 0.5, 0.5}}},
    {"backwards through", {2, 0.5, 0.5}, {-1, 0.5, 0.5}, {{1, 0.5, 0.5}, {0, 0.5, 0.5}}},
    {"leaving", {0.5, 0.5, 0.5}, {0.5, 0.5, 3}, {{0.5, 0.5, 1}}},
    {"entering", {0.5, -1, 0.5}, {0.5, 0.5, 0.5}, {{0.5, 0, 0.5}}},
    {"diagonal", {-1, -1, -1}, {2, 2, 2}, {{0, 0, 0}, {1, 1, 1}}},
    {"passing by", {-1, 2, 0.5}, {2, 2, 0.5}, {}},
    {"missing a corner", {-1, 0.5, 0.5}, {0.5, 2.5, 0.5}, {}},
    {"short of the box", {-3, 0.5, 0.5}, {-1, 0.5, 0.5}, {}},
    {"zero length", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CVector3> hits = NGeo::Intersection(box, c.p0, c.p1, 0.0);
    ASSERT_EQ(hits.size(), c.hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
      ExpectNear3(hits[i], c.hits[i], 1e-15);
  }
  // eps moves both points inwards by a fraction of the segment.
  const std::vector<CVector3> nudged = NGeo::Intersection(box, {-1, 0.5, 0.5}, {3, 0.5, 0.5}, 0.01);
  ASSERT_EQ(nudged.size(), 2u);
  // Here x = -1 + 4t, so the box is entered at t = 0.25 and left at t = 0.5. Moving each by 0.01
  // gives t = 0.26 and 0.49, that is x = 0.04 and 0.96: the shift in space is eps times the
  // segment's length.
  ExpectNear3(nudged[0], CVector3(0.04, 0.5, 0.5), 1e-15);
  ExpectNear3(nudged[1], CVector3(0.96, 0.5, 0.5), 1e-15);
}

// ---------------------------------------------------------------------------------------------
// Containment

TEST(GeoToolsPointInsideTriangle, EdgesIncludedEitherWinding)
{
  struct Case
  {
    const char* name;
    CVector2 p;
    bool inside;
    bool insideWithoutCorners;
  };
  const CVector2 a(0, 0), b(4, 0), c(0, 4);
  // The last argument of the function leaves out the three corners only; points along the sides,
  // such as (2, 2) on the slanted one, still count as inside.
  const Case cases[] = {
    {"interior", {1, 1}, true, true},   {"outside", {3, 3}, false, false},
    {"on an edge", {2, 2}, true, true}, {"on the base", {2, 0}, true, true},
    {"corner", {4, 0}, true, false},    {"beyond a corner on its edge line", {5, 0}, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(NGeo::PointInsideTriangle(a, b, c, t.p, false), t.inside);
    // Swapping b and c reverses the winding, which must not change the answer.
    EXPECT_EQ(NGeo::PointInsideTriangle(a, c, b, t.p, false), t.inside);
    EXPECT_EQ(NGeo::PointInsideTriangle(a, b, c, t.p, true), t.insideWithoutCorners);
  }
}

TEST(GeoToolsPointInsideTriangle, FlatTrianglesHoldOnlyTheirSides)
{
  struct Case
  {
    const char* name;
    CVector2 a, b, c, p;
    bool inside;
  };
  // In a flat triangle all three cross products are zero for each point of its line, so a test of
  // signs alone would accept (5, 5). When the three corners coincide they are zero everywhere.
  // Such triangles therefore need a check against the extent of their sides.
  const Case cases[] = {
    {"collinear, far on the line", {0, 0}, {1, 1}, {2, 2}, {5, 5}, false},
    {"collinear, between", {0, 0}, {1, 1}, {2, 2}, {1.5, 1.5}, true},
    {"collinear, beside", {0, 0}, {1, 1}, {2, 2}, {1, 0}, false},
    {"two corners equal", {0, 0}, {0, 0}, {2, 0}, {1, 0}, true},
    {"point triangle, other point", {1, 1}, {1, 1}, {1, 1}, {2, 2}, false},
    {"point triangle, same point", {1, 1}, {1, 1}, {1, 1}, {1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NGeo::PointInsideTriangle(c.a, c.b, c.c, c.p, false), c.inside);
  }
}

TEST(GeoToolsPointInsidePolygon, TableOfCasesWithVerticesOnTheRay)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> polygon;
    CVector2 p;
    bool inside;
  };
  const std::vector<CVector2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const std::vector<CVector2> diamond = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  // A notch from above whose tip (2, 1) touches the ray of points at height 1.
  const std::vector<CVector2> notchFromAbove = {{0, 0}, {4, 0}, {4, 3}, {2, 1}, {0, 3}};
  // A spike from below whose tip (2, 1) touches the ray from the other side.
  const std::vector<CVector2> spikeFromBelow = {{0, 0}, {2, 1}, {4, 0}, {4, 3}, {0, 3}};
  // The names take the ray as running towards smaller x. From (2, 0) it meets the diamond at (1,
  // 0) and (-1, 0), and each has to count once to give an even total. A tip that only touches the
  // ray has to count twice or not at all: from (3, 1) the notch leaves one crossing, the side x =
  // 0, so the point is inside.
  const Case cases[] = {
    {"empty", {}, {0, 0}, false},
    {"square centre", square, {1, 1}, true},
    {"square outside", square, {3, 1}, false},
    {"square left side", square, {0, 1}, true},
    {"square right side", square, {2, 1}, true},
    {"square corner", square, {2, 2}, true},
    {"square bottom-left corner", square, {0, 0}, true},
    {"outside at corner height", square, {3, 2}, false},
    // The ray through a crossing vertex must count it once.
    {"diamond, ray through a vertex", diamond, {0.5, 0}, true},
    {"diamond, outside, ray through two vertices", diamond, {2, 0}, false},
    {"diamond, outside on the left", diamond, {-2, 0}, false},
    {"notch tip touches the ray, inside", notchFromAbove, {3, 1}, true},
    {"notch tip touches the ray, outside", notchFromAbove, {5, 1}, false},
    {"spike tip touches the ray, inside", spikeFromBelow, {3, 1}, true},
    {"spike tip touches the ray, outside", spikeFromBelow, {5, 1}, false},
    {"horizontal side on the ray", {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {3, 1}, true},
    {"in the gap of a horizontal side", {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {1.5, 1.5},
     false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NGeo::PointInsidePolygon(c.polygon, c.p), c.inside);
    // The same outline listed backwards; the answer must not depend on the winding.
    std::vector<CVector2> reversed(c.polygon.rbegin(), c.polygon.rend());
    EXPECT_EQ(NGeo::PointInsidePolygon(reversed, c.p), c.inside);
  }
}

TEST(GeoToolsPointInsidePolygon, AgreesWithFanOfTrianglesOnAGrid)
{
  // A star-shaped polygon with integer vertices, seen from its kernel point (0, 0):
  // grid points at integer and half heights meet its vertices on their rays.
  const std::vector<CVector2> star = {{3, 0}, {1, 1}, {0, 3}, {-1, 1}, {-3, 0}, {-1, -1}, {0, -3}, {2, -2}, {1, -1}};
  for (double x = -4; x <= 4; x += 0.5)
    for (double y = -4; y <= 4; y += 0.5) {
      const CVector2 p(x, y);
      bool inFan = false;
      // The corners (2, -2) and (1, -1) lie on one line through (0, 0), so their fan triangle is
      // flat. The reference answer thus leans on the flat-triangle rule tested above: without it
      // this triangle would claim grid points such as (4, -4).
      for (std::size_t i = 0; i < star.size(); ++i)
        inFan = inFan || NGeo::PointInsideTriangle({0, 0}, star[i], star[(i + 1) % star.size()], p, false);
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      EXPECT_EQ(NGeo::PointInsidePolygon(star, p), inFan);
      // Powers of two keep the points exactly on the sides they were on.
      for (const double size : {std::ldexp(1.0, 27), std::ldexp(1.0, -27)})
        EXPECT_EQ(NGeo::PointInsidePolygon(Scaled(star, size), p * size), inFan);
    }
}

TEST(GeoToolsPolygonSegmentInterserction, OnlyInteriorCrossingsCount)
{
  const std::vector<CVector2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  struct Case
  {
    const char* name;
    CVector2 p, q;
    bool crosses;
  };
  // A crossing counts only when it lies strictly within both the segment and a side, so touching,
  // running along a side and passing through a corner do not. The last row leaves through the side
  // x = 2 at y = 1.67. A false result does not tell inside from outside, as the third and fourth
  // rows show.
  const Case cases[] = {
    {"through one side", {1, 1}, {3, 1}, true},
    {"through two sides", {-1, 1}, {3, 1}, true},
    {"inside", {0.5, 0.5}, {1.5, 1.5}, false},
    {"outside", {3, 0}, {3, 2}, false},
    {"ending on a side", {1, 1}, {2, 1}, false},
    {"from a corner inwards", {2, 2}, {1, 1}, false},
    {"from a corner outwards across nothing", {2, 2}, {3, 3}, false},
    {"corner to corner diagonal", {0, 0}, {2, 2}, false},
    {"along a side", {0.5, 0}, {1.5, 0}, false},
    {"through a corner", {-1, 1}, {1, -1}, false},
    {"from a corner across the far sides", {0, 0}, {3, 2.5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NGeo::PolygonSegmentInterserction(square, c.p, c.q), c.crosses);
    EXPECT_EQ(NGeo::PolygonSegmentInterserction(square, c.q, c.p), c.crosses);
  }
  EXPECT_FALSE(NGeo::PolygonSegmentInterserction({}, {0, 0}, {1, 1}));
}

// ---------------------------------------------------------------------------------------------
// Hulls and chains

TEST(GeoToolsConvexPolygon, SmallAndDegenerateSets)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> points;
    std::vector<unsigned> hull;
  };
  // The hull runs counter-clockwise from the first lowest point in the list. In the third case
  // that is index 0 at (1, 0), followed by (1, 1), (0, 1) and last (0, 0), which is just as low
  // but listed later.
  const Case cases[] = {
    {"square and centre", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}, {0, 1, 2, 3}},
    {"square listed clockwise", {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0.5, 0.5}}, {2, 1, 0, 3}},
    // The start is the first lowest point even when another lowest one lies left of it.
    {"lowest corner listed first on the right", {{1, 0}, {0, 0}, {1, 1}, {0, 1}}, {0, 2, 3, 1}},
    {"triangle with interior points", {{2, 3}, {0, 0}, {1, 1}, {4, 0}, {2, 1}}, {1, 3, 0}},
    {"all equal", {{1, 1}, {1, 1}, {1, 1}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For three or more points the index form replaces what the vector held, so the 42 is gone
    // afterwards.
    std::vector<unsigned> hull = {42};
    NGeo::ConvexPolygon(c.points, hull);
    EXPECT_EQ(hull, c.hull);
    std::vector<CVector2> points = {{7, 7}};
    NGeo::ConvexPolygon(c.points, points);
    // The form that returns points appends instead: (7, 7) stays in front and the hull starts at
    // index 1. A caller that reuses its vector has to clear it first.
    ASSERT_EQ(points.size(), c.hull.size() + 1);
    for (std::size_t i = 0; i < c.hull.size(); ++i)
      EXPECT_EQ(points[i + 1], c.points[c.hull[i]]);
  }
  // Fewer than 3 points are appended as they are.
  std::vector<unsigned> few = {42};
  NGeo::ConvexPolygon({{0, 0}, {1, 1}}, few);
  EXPECT_EQ(few, (std::vector<unsigned>{42, 0, 1}));
}

TEST(GeoToolsConvexPolygon, RandomCloudsGiveConvexHullsHoldingEveryPoint)
{
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    for (const double size : {1.0, 1e8, 1e-8}) {
      const std::vector<CVector2> points = Scaled(RandomPoints(40, seed), size);
      std::vector<unsigned> hull;
      NGeo::ConvexPolygon(points, hull);
      ASSERT_GE(hull.size(), 3u);
      // No index may occur twice, which would give the outline a side of zero length.
      EXPECT_EQ(std::set<unsigned>(hull.begin(), hull.end()).size(), hull.size());
      std::vector<CVector2> outline;
      for (const unsigned i : hull)
        outline.push_back(points[i]);
      for (std::size_t i = 0; i < outline.size(); ++i) {
        const CVector2& a = outline[i];
        const CVector2& b = outline[(i + 1) % outline.size()];
        const CVector2& c = outline[(i + 2) % outline.size()];
        // A strict bound also rules out hull points in the middle of a straight side, where the
        // cross product is 0.
        EXPECT_GT((b - a).Cross(c - b), 0.0); // counter-clockwise, strictly convex
      }
      for (const CVector2& p : points)
        EXPECT_TRUE(NGeo::PointInsidePolygon(outline, p));
    }
  }
}

TEST(GeoToolsUnfoldAndAlign, PointsOnALine)
{
  std::vector<CVector2> out = {{9, 9}};
  // Three lengths give four points. The direction is not normalised, so the gaps are 1, 2 and 3
  // times 2, and the total of 12 is centred on (1, 1): x runs from -5 over -3 and 1 to 7. The old
  // content of out is replaced.
  NGeo::Unfold({1, 2, 3}, {1, 1}, {2, 0}, out);
  const std::vector<CVector2> expected = {{-5, 1}, {-3, 1}, {1, 1}, {7, 1}};
  EXPECT_EQ(out, expected);
  NGeo::Unfold({}, {1, 1}, {1, 0}, out);
  EXPECT_EQ(out, std::vector<CVector2>{CVector2(1, 1)});

  const std::vector<CVector2> points = {{0, 1}, {2, -1}, {4, 3}};
  // The mean of the points is (2, 1). Each point keeps its position along the direction and is
  // dropped onto the line through that mean, so here only y changes, to 1.
  NGeo::Align({2, 0}, points, out);
  EXPECT_EQ(out, (std::vector<CVector2>{{0, 1}, {2, 1}, {4, 1}}));
  NGeo::Align({1, 1}, points, out);
  ASSERT_EQ(out.size(), 3u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR((out[i] - CVector2(2, 1)).Cross({1, 1}), 0.0, 1e-14); // on the line through the mean
    EXPECT_NEAR((out[i] - points[i]).Dot({1, 1}), 0.0, 1e-14);        // moved across it only
  }
  std::vector<CVector2> kept = {{9, 9}};
  // Empty input leaves the output as it was, unlike Unfold, which replaces it even without
  // lengths. Both forms of Align behave this way.
  NGeo::Align({1, 0}, {}, kept);
  NGeo::Align({}, kept);
  EXPECT_EQ(kept, std::vector<CVector2>{CVector2(9, 9)});
  NGeo::Align({1, 0}, {{3, 4}}, kept);
  EXPECT_EQ(kept, std::vector<CVector2>{CVector2(3, 4)});

  // Onto the regression line: points near y = 0.5 x + 1 end up exactly on it.
  NGeo::Align({{0, 1.1}, {2, 1.9}, {4, 3.1}, {6, 3.9}}, out);
  ASSERT_EQ(out.size(), 4u);
  CVector2 pos, dir;
  NGeo::LinearRegressionPosDir(out, pos, dir);
  for (const CVector2& p : out)
    EXPECT_NEAR((p - pos).Cross(dir), 0.0, 1e-14);
  // The fit of the original points has x deviations with squares summing to 20 and products
  // summing to 9.6, hence slope 0.48. Fitting the aligned points again must return the same line,
  // since they lie exactly on it.
  EXPECT_NEAR(dir.y / dir.x, 0.48, 1e-12);
}

TEST(GeoToolsComplexPolygon, ChainPairs)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> chain;
    double threshold;
    std::vector<std::pair<unsigned, unsigned>> pairs; // in set order
  };
  // Pairs hold side indices, side i running from point i to point i + 1. Neighbouring sides share
  // a point and are never reported, not even when folded back onto each other. In the five-sided
  // chain side 3 also comes within 0.1 of side 0, at (2, 0.1), but it is only three sides apart
  // and does not count.
  const Case cases[] = {
    {"empty", {}, 1, {}},
    {"single point", {{0, 0}}, 1, {}},
    {"two sides folded back", {{0, 0}, {2, 0}, {0, 0}}, 1, {}},
    {"three sides crossing", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0, {{0, 2}}},
    // Sides 0 and 2 of a narrow U come close, but only crossings count two sides apart.
    {"three sides close", {{0, 0}, {2, 0}, {2, 0.1}, {0, 0.1}}, 0.5, {}},
    // Sides 0 and 4 are four apart: closeness counts.
    {"five sides close", {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0.1}, {0, 0.1}}, 0.5, {{0, 4}}},
    {"five sides close, no threshold", {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0.1}, {0, 0.1}}, 0, {}},
    // Closing back on the start makes the first and last sides meet there.
    {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, 0, {{0, 3}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pair already in the set must be gone afterwards: the function starts from an empty
    // result and returns whether it found anything.
    NGeo::CPairSymSet pairs = {{7, 9}};
    EXPECT_EQ(NGeo::ComplexPolygon(c.chain, pairs, c.threshold), !c.pairs.empty());
    EXPECT_EQ(PairList(pairs.begin(), pairs.end()), c.pairs);
  }
}

TEST(GeoToolsComplexPolygon, ClosedPolygonRecords)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> polygon;
    double threshold;
    std::vector<std::vector<unsigned>> records;
  };
  // A record holds the point indices of two sides, two for each: {0, 1, 2, 3} is the side from 0
  // to 1 crossing the side from 2 to 3. In the slot, the bottom side 0-1 lies 0.1 below the points
  // (3, 0.1) and (1, 0.1), so the three sides that use either of them are reported.
  const Case cases[] = {
    {"empty", {}, 1, {}},
    {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, {}},
    {"square with threshold", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0.5, {}},
    {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0, {{0, 1, 2, 3}}},
    // Top and bottom of a thin slot come within 0.1 of each other.
    {"thin slot",
     {{0, 0}, {4, 0}, {4, 3}, {3, 3}, {3, 0.1}, {1, 0.1}, {1, 3}, {0, 3}},
     0.5,
     {{0, 1, 3, 4}, {0, 1, 4, 5}, {0, 1, 5, 6}}},
    {"thin slot, no threshold", {{0, 0}, {4, 0}, {4, 3}, {3, 3}, {3, 0.1}, {1, 0.1}, {1, 3}, {0, 3}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<unsigned>> records = {{1, 2, 3, 4}};
    EXPECT_EQ(NGeo::ComplexPolygon(c.polygon, records, c.threshold), !c.records.empty());
    EXPECT_EQ(records, c.records);
  }
}

// ---------------------------------------------------------------------------------------------
// 3D similarity

namespace {

// The 3D counterpart of RandomPoints, with the same limits: a fixed seed, but no promise as to
// which draw becomes which coordinate.
std::vector<CVector3> RandomPoints3(unsigned count, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(-1.0, 1.0);
  std::vector<CVector3> out;
  for (unsigned i = 0; i < count; ++i)
    out.emplace_back(coord(rng), coord(rng), coord(rng));
  return out;
}

std::vector<CVector3> Mapped(const NJIX::CTransform3& t, const std::vector<CVector3>& points)
{
  std::vector<CVector3> out;
  for (const CVector3& p : points)
    out.push_back(t * p);
  return out;
}

CMatrix3 Euler(double x, double y, double z)
{
  CMatrix3 r;
  r.Euler(x, y, z);
  return r;
}

} // namespace

TEST(GeoToolsSimilarity3D, RecoversRotationScaleAndTranslationAtAnyScale)
{
  const std::vector<CVector3> unit = RandomPoints3(10, 17);
  struct Case
  {
    const char* name;
    CMatrix3 rotation;
    double scale;
    CVector3 shift;
  };
  // The half turn has a rotation trace of 1 - 1 - 1 = -1, where formulas that divide by 1 + trace
  // break down, so it gets a row of its own.
  const Case cases[] = {
    {"quarter turns", Euler(kPi / 4, kPi / 2, 0), 2, {100, -100, 50}},
    {"general", Euler(0.3, -1.2, 2.9), 0.5, {-1, 2, 0.25}},
    {"half turn", Euler(kPi, 0, 0), 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double size : {1.0, 1e8, 1e-8}) {
      SCOPED_TRACE(size);
      std::vector<CVector3> a;
      for (const CVector3& p : unit)
        a.push_back(p * size);
      const NJIX::CTransform3 truth(c.rotation, {c.scale, c.scale, c.scale}, {}, c.shift * size);
      const std::vector<CVector3> b = Mapped(truth, a);
      // The fitted matrix carries the scale, so its entries are compared with scale times rotation
      // and stay the same at each size. Translation and mean distance are lengths, so their bounds
      // grow with it.
      const NJIX::CTransform3 fit = NGeo::LeastSquareSimilarityTransform(a, b, false);
      EXPECT_NEAR(NGeo::EstimateTransform(fit, a, b), 0.0, 1e-12 * size);
      for (unsigned i = 0; i < 9; ++i)
        EXPECT_NEAR(fit.GetMatrix()[i], c.scale * c.rotation[i], 1e-12);
      ExpectNear3(fit.GetTranslation(), c.shift * size, 1e-12 * size);
    }
  }
}

TEST(GeoToolsSimilarity3D, MirrorFlagChoosesTheHandedness)
{
  const std::vector<CVector3> a = RandomPoints3(12, 23);
  const NJIX::CTransform3 turn(Euler(0.4, 0.2, -0.9), {1.5, 1.5, 1.5}, {}, {3, 0, -2});
  std::vector<CVector3> mirrored;
  for (const CVector3& p : a)
    mirrored.push_back(turn * CVector3(-p.x, p.y, p.z));
  const std::vector<CVector3> turned = Mapped(turn, a);

  // A mirror image cannot be reached by a rotation...
  const NJIX::CTransform3 rotation = NGeo::LeastSquareSimilarityTransform(a, mirrored, false);
  EXPECT_GT(rotation.GetDet(), 0.0);
  // The bound only has to show a clear misfit: the cloud spans a few units after scaling, so 0.1
  // is far above rounding and well below a typical mismatch.
  EXPECT_GT(NGeo::EstimateTransform(rotation, a, mirrored), 0.1);
  // ...but exactly by a reflection.
  const NJIX::CTransform3 reflection = NGeo::LeastSquareSimilarityTransform(a, mirrored, true);
  EXPECT_LT(reflection.GetDet(), 0.0);
  EXPECT_NEAR(NGeo::EstimateTransform(reflection, a, mirrored), 0.0, 1e-12);
  // A uniform scale s multiplies the determinant by s cubed and a reflection makes it negative:
  // here it is -3.375, and the cube root of 3.375 is 1.5.
  EXPECT_NEAR(std::cbrt(-reflection.GetDet()), 1.5, 1e-12);
  // And the other way round: a turned copy fitted by a reflection is inexact.
  const NJIX::CTransform3 forced = NGeo::LeastSquareSimilarityTransform(a, turned, true);
  // The flag is an instruction, not a permission: with true the result is a reflection even where
  // a rotation would match the points exactly.
  EXPECT_LT(forced.GetDet(), 0.0);
  EXPECT_GT(NGeo::EstimateTransform(forced, a, turned), 0.1);
}

TEST(GeoToolsSimilarity3D, NoisyFitStaysClose)
{
  // Ten points moved by a rotation, a scale of 2 and a translation, with noise within 0.05.
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  const std::vector<CVector3> a = RandomPoints3(10, 31);
  const NJIX::CTransform3 truth(Euler(kPi / 4, 3 * kPi / 4, 0), {2, 2, 2}, {}, {100, -100, 50});
  std::vector<CVector3> b = Mapped(truth, a);
  for (CVector3& p : b)
    p += CVector3(noise(rng), noise(rng), noise(rng));
  const NJIX::CTransform3 fit = NGeo::LeastSquareSimilarityTransform(a, b, false);
  // Noise of 0.05 on each axis moves a point by at most 0.05 * sqrt(3) = 0.087, so the true
  // transform itself stays under this bound.
  EXPECT_LT(NGeo::EstimateTransform(fit, a, b), 0.1);
  EXPECT_NEAR(std::cbrt(fit.GetDet()), 2.0, 0.05);
}

TEST(GeoToolsSimilarity3D, DegenerateAndBadInput)
{
  // The 3D fit is stricter than the 2D one: an empty set throws instead of giving the identity,
  // and extra targets throw as well instead of being ignored.
  EXPECT_THROW(NGeo::LeastSquareSimilarityTransform({}, {}, false), NJIX::CEx);
  EXPECT_THROW(NGeo::LeastSquareSimilarityTransform({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}}, false), NJIX::CEx);
  EXPECT_THROW(NGeo::LeastSquareSimilarityTransform({{0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, false), NJIX::CEx);

  // All source points equal: their centroid goes onto the targets' centroid.
  const NJIX::CTransform3 collapse =
    NGeo::LeastSquareSimilarityTransform({{1, 2, 3}, {1, 2, 3}}, {{0, 0, 0}, {4, 2, 0}}, false);
  ExpectNear3(collapse * CVector3(1, 2, 3), CVector3(2, 1, 0), 1e-15);
  // Points without spread offer nothing to derive a scale from, and a ratio of the spreads would
  // be divided by zero. A NaN in the matrix would show up in the determinant.
  EXPECT_FALSE(std::isnan(collapse.GetDet()));

  // A source point on its centroid (the middle of a symmetric set) gives no distance ratio.
  const std::vector<CVector3> cross = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 1}, {0, 0, -1}};
  // The first source point is its own centroid, so its distance is 0 before and after the mapping
  // and the ratio would be 0 / 0. The other six have to settle the scale of 3 alone.
  const NJIX::CTransform3 triple(Euler(0.1, 0.2, 0.3), {3, 3, 3}, {}, {1, 1, 1});
  const NJIX::CTransform3 fit = NGeo::LeastSquareSimilarityTransform(cross, Mapped(triple, cross), false);
  EXPECT_NEAR(std::cbrt(fit.GetDet()), 3.0, 1e-12);
  EXPECT_NEAR(NGeo::EstimateTransform(fit, cross, Mapped(triple, cross)), 0.0, 1e-12);
}

TEST(GeoToolsSimilarity3D, EstimateTransformIsTheRootMeanSquareDistance)
{
  CMatrix3 identity;
  identity.Identity();
  const NJIX::CTransform3 keep(identity, {1, 1, 1}, {}, {});
  const std::vector<CVector3> a = {{0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(NGeo::EstimateTransform(keep, {}, {}), 0.0);
  // The first point misses by 5 and the second by 0, so the result is sqrt((25 + 0) / 2), about
  // 3.54, and not the mean distance 2.5. The empty lists above give 0 instead of a division by
  // zero.
  EXPECT_NEAR(NGeo::EstimateTransform(keep, a, {{3, 4, 0}, {1, 1, 1}}), std::sqrt(25.0 / 2), 1e-15);
  // Extra targets are ignored; too few are refused.
  EXPECT_NEAR(NGeo::EstimateTransform(keep, a, {{0, 0, 0}, {1, 1, 1}, {9, 9, 9}}), 0.0, 1e-15);
  EXPECT_THROW(NGeo::EstimateTransform(keep, a, {{0, 0, 0}}), NJIX::CEx);
  // The default transform sends everything to the origin.
  EXPECT_NEAR(NGeo::EstimateTransform(NJIX::CTransform3(), {{5, 5, 5}}, {{3, 4, 0}}), 5.0, 1e-15);
}

TEST(GeoToolsSelfTest, ReproducesItsGeneratedData)
{
  // Only a yes or no comes back, so a failure here does not tell which of the function's own
  // checks went wrong.
  EXPECT_TRUE(NGeo::Tests());
}
