/*
 * Exercises planes stored as a normal and an offset, with signed distance n.p + offset, and sets
 * of planes read as an intersection of half-spaces. Planes come from three points, from a point
 * with or without a normal, or from a least-squares fit. The first forms give a unit normal, while
 * the fit gives (a, b, -1) for z = a x + b y + offset, which is not of unit length when tilted. A
 * plane set includes the points whose distance to each plane is zero or negative, so normals must
 * point outwards.
 */
#include "lib/geometry/CPlane.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace NJIX {
namespace {

void ExpectNear(const CVector3& actual, const CVector3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(CPlaneTest, DefaultIsNoPlane) {
  const CPlane plane;
  EXPECT_EQ(plane.GetNormal(), CVector3());
  EXPECT_EQ(plane.GetOffset(), 0.0);
  EXPECT_EQ(plane.SignedDistance({1, 2, 3}), 0.0);
  // No division by a zero normal.
  EXPECT_EQ(plane.GetPointOnPlane(), CVector3());
  // Both outputs start with values a miss must treat differently: hit has to be cleared, t has to
  // stay at 7.
  bool hit = true;
  double t = 7;
  EXPECT_EQ(plane.RayIntersection({0, 0, 1}, {0, 0, -1}, hit, t), CVector3());
  EXPECT_FALSE(hit);
  EXPECT_EQ(t, 7);
}

TEST(CPlaneTest, ThreePointsNormalAndPointForms) {
  // The normal follows (b - a) x (c - a), here x cross y = +z, and the offset is minus the normal
  // times a point of the plane: -(1 * 2) = -2.
  const CPlane z2({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  EXPECT_EQ(z2.GetNormal(), CVector3(0, 0, 1));
  EXPECT_EQ(z2.GetOffset(), -2);
  EXPECT_EQ(z2.SignedDistance({5, -3, 4.5}), 2.5);
  // The other winding turns the normal round.
  EXPECT_EQ(CPlane({0, 0, 2}, {0, 1, 2}, {1, 0, 2}).GetNormal(), CVector3(0, 0, -1));

  const CVector3 a(1, -2, 0.5), b(3, 1, -1), c(-2, 4, 2);
  CPlane tilted;
  tilted.Set(a, b, c);
  EXPECT_NEAR(tilted.GetNormal().Norm(), 1.0, 1e-15);
  for (const CVector3& p : {a, b, c}) EXPECT_NEAR(tilted.SignedDistance(p), 0.0, 1e-14);
  // Stepping from a along the cross product must land on the positive side, which ties the sign of
  // the distance to the winding.
  EXPECT_GT(tilted.SignedDistance(a + (b - a).Cross(c - a)), 0.0);
  EXPECT_TRUE(tilted == CPlane(a, b, c));
  EXPECT_FALSE(tilted == z2);

  // Collinear points have no normal: the x axis stands in.
  const CPlane flat({1, 1, 1}, {2, 2, 2}, {3, 3, 3});
  EXPECT_EQ(flat.GetNormal(), CVector3(1, 0, 0));
  EXPECT_EQ(flat.GetOffset(), -1);

  CPlane moved = z2;
  // A point alone keeps the normal and shifts the plane through that point: -(1 * -3) = 3.
  moved.Set(CVector3(0, 0, -3));
  EXPECT_EQ(moved.GetNormal(), CVector3(0, 0, 1));
  EXPECT_EQ(moved.GetOffset(), 3);
  // The given normal is normalised first: (0, 3, 4) has length 5, so the offset is -(0.6 + 0.8) =
  // -1.4.
  moved.Set({1, 1, 1}, {0, 3, 4});
  ExpectNear(moved.GetNormal(), CVector3(0, 0.6, 0.8), 1e-15);
  EXPECT_NEAR(moved.GetOffset(), -1.4, 1e-15);
  // A zero normal falls back to the x axis as collinear points do, with the plane through x = 2.
  moved.Set({2, 5, 5}, {0, 0, 0});
  EXPECT_EQ(moved.GetNormal(), CVector3(1, 0, 0));
  EXPECT_EQ(moved.GetOffset(), -2);
}

TEST(CPlaneTest, PointOnPlane) {
  struct Case {
    const char* name;
    CVector3 a, b, c;
    CVector3 expected;
  };
  // The expected point is an axis intercept, not the point nearest the origin. The tilted plane is
  // x + y/2 + z/3 = 1 and gives (1, 0, 0), whereas its nearest point is about (0.73, 0.37, 0.24).
  const Case cases[] = {
      {"z = 2", {0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 2}},
      {"x = -4", {-4, 0, 0}, {-4, 1, 0}, {-4, 0, 1}, {-4, 0, 0}},
      {"y = 3", {0, 3, 0}, {0, 3, 1}, {1, 3, 0}, {0, 3, 0}},
      {"tilted", {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CPlane plane(c.a, c.b, c.c);
    ExpectNear(plane.GetPointOnPlane(), c.expected, 1e-15);
    EXPECT_NEAR(plane.SignedDistance(plane.GetPointOnPlane()), 0.0, 1e-15);
  }
}

TEST(CPlaneTest, RayIntersection) {
  const CPlane ground({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  bool hit = false;
  double t = 0;
  EXPECT_EQ(ground.RayIntersection({0, 0, 5}, {0, 0, -1}, hit, t), CVector3(0, 0, 0));
  EXPECT_TRUE(hit);
  EXPECT_EQ(t, 5);
  // The ray is a full line: behind the origin counts too.
  EXPECT_EQ(ground.RayIntersection({2, 3, 5}, {0, 0, 2}, hit, t), CVector3(2, 3, 0));
  EXPECT_TRUE(hit);
  // t counts multiples of the direction as given, not a distance: 5 + 2t = 0 gives -2.5.
  EXPECT_EQ(t, -2.5);
  // Parallel: a miss that leaves t alone.
  t = 42;
  EXPECT_EQ(ground.RayIntersection({0, 0, 5}, {1, 0, 0}, hit, t), CVector3());
  EXPECT_FALSE(hit);
  EXPECT_EQ(t, 42);

  // Random planes and lines: the hit lies on the plane and on the line.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-5, 5);
  for (int i = 0; i < 200; ++i) {
    const CPlane plane({coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)},
                       {coord(rng), coord(rng), coord(rng)});
    const CVector3 o(coord(rng), coord(rng), coord(rng));
    const CVector3 v(coord(rng), coord(rng), coord(rng));
    // t comes from a division by this dot product, so near-parallel lines would magnify rounding
    // past the tolerances below.
    if (std::fabs(v.Dot(plane.GetNormal())) < 1e-3) continue;
    const CVector3 p = plane.RayIntersection(o, v, hit, t);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(plane.SignedDistance(p), 0.0, 1e-9);
    ExpectNear(p, o + v * t, 1e-12);
  }
}

TEST(CPlaneTest, LeastSquaresFit) {
  struct Case {
    const char* name;
    std::vector<CVector3> points;
    CVector3 normal;
    double offset;
  };
  std::vector<CVector3> grid, centred, line;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) grid.emplace_back(i + 10, j - 5, 0.5 * (i + 10) - 0.25 * (j - 5) + 3);
  // Symmetric about x = 0 (the x coordinates sum to 0) and still tilted.
  centred = {{-1, 0, -1}, {1, 0, 1}, {0, 1, 0.5}, {0, -1, -0.5}};
  // Projections on one line of the xy plane: no z = f(x, y) to fit.
  line = {{0, 0, 1}, {1, 1, 2}, {2, 2, 6}};
  // The last two cases have no unique fit and fall back to a horizontal plane at the mean height:
  // (1 + 2 + 6) / 3 = 3 for the collinear points.
  const Case cases[] = {
      {"tilted grid away from the origin", grid, {0.5, -0.25, -1}, 3},
      {"x coordinates summing to zero", centred, {1, 0.5, -1}, 0},
      {"horizontal", {{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}, {0, 0, -1}, 4},
      {"collinear in xy", line, {0, 0, -1}, 3},
      {"all equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 0, -1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlane plane;
    plane.Set(c.points);
    ExpectNear(plane.GetNormal(), c.normal, 1e-12);
    EXPECT_NEAR(plane.GetOffset(), c.offset, 1e-12);
    // Uniform scaling leaves the slopes alone and multiplies the offset. A fixed threshold for
    // spotting unfittable points would misjudge one of these sizes, so it has to be relative to
    // the extent of the points.
    for (const double size : {1e8, 1e-8}) {
      std::vector<CVector3> scaled;
      for (const CVector3& p : c.points) scaled.push_back(p * size);
      CPlane big;
      big.Set(scaled);
      ExpectNear(big.GetNormal(), c.normal, 1e-9);
      EXPECT_NEAR(big.GetOffset(), c.offset * size, 1e-9 * size);
    }
  }
}

TEST(CPlaneTest, LeastSquaresNeedsThreePoints) {
  // Starts from a valid plane so that the check after the exception can show that the failed fit
  // changed nothing.
  CPlane plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  try {
    plane.Set(std::vector<CVector3>{{0, 0, 0}, {1, 1, 1}});
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "CPlane equation determination by least square need at least 3 points.");
  }
  // The plane is untouched.
  EXPECT_EQ(plane.GetNormal(), CVector3(0, 0, 1));
  EXPECT_THROW(plane.Set(std::vector<CVector3>{}), CEx);
}

TEST(CPlaneTest, LeastSquaresMinimisesVerticalResiduals) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> coord(-3, 3);
  std::uniform_real_distribution<double> noise(-0.1, 0.1);
  std::vector<CVector3> points;
  for (int i = 0; i < 40; ++i) {
    const double x = coord(rng), y = coord(rng);
    points.emplace_back(x, y, 2 * x + y - 1 + noise(rng));
  }
  CPlane plane;
  plane.Set(points);
  const auto cost = [&points](double a, double b, double k) {
    double sum = 0;
    for (const CVector3& p : points) sum += std::pow(a * p.x + b * p.y + k - p.z, 2);
    return sum;
  };
  // With the normal's z fixed at -1, its x and y are directly the slopes of z = a x + b y + k.
  const double a = plane.GetNormal().x, b = plane.GetNormal().y, k = plane.GetOffset();
  EXPECT_EQ(plane.GetNormal().z, -1);
  // The cost is a convex quadratic, so at the minimum a step either way must raise it. For k the
  // rise is 40 * 1e-6 = 4e-5, far above rounding.
  for (const double d : {-1e-3, 1e-3}) {
    EXPECT_LT(cost(a, b, k), cost(a + d, b, k));
    EXPECT_LT(cost(a, b, k), cost(a, b + d, k));
    EXPECT_LT(cost(a, b, k), cost(a, b, k + d));
  }
}

// Six planes of the cube [0, 1]^3 with outward normals.
CMultiPlane UnitCube() {
  // The order of the three points in each call decides which way the normal faces; swapping the
  // last two would turn that half-space inside out.
  CMultiPlane cube;
  const CVector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), o;
  cube.Add(x, x + y, x + z);  // x = 1, normal +x
  cube.Add(o, z, y);          // x = 0, normal -x
  cube.Add(y, y + z, y + x);  // y = 1, normal +y
  cube.Add(o, x, z);          // y = 0, normal -y
  cube.Add(z, z + x, z + y);  // z = 1, normal +z
  cube.Add(o, y, x);          // z = 0, normal -z
  return cube;
}

TEST(CMultiPlaneTest, HalfSpaceIntersection) {
  // With no planes there is nothing to exclude a point, so even a far one is included.
  EXPECT_TRUE(CMultiPlane().Included({1e30, -5, 3}));
  const CMultiPlane cube = UnitCube();
  ASSERT_EQ(cube.GetPlanes().size(), 6u);
  struct Case {
    const char* name;
    CVector3 p;
    bool included;
  };
  const Case cases[] = {
      {"centre", {0.5, 0.5, 0.5}, true}, {"on a face", {1, 0.5, 0.5}, true},  {"corner", {0, 0, 0}, true},
      {"outside x", {1.5, 0.5, 0.5}, false}, {"outside -z", {0.5, 0.5, -0.1}, false},
      {"outside diagonal", {1.01, 1.01, 1.01}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cube.Included(c.p), c.included);
  }
  EXPECT_TRUE(cube == UnitCube());
  CMultiPlane other = UnitCube();
  // A seventh plane through the z = 0 face but with normal +z, so equality has to notice the extra
  // plane.
  other.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_FALSE(cube == other);
  EXPECT_TRUE(CMultiPlane() == CMultiPlane());
}

}
}
