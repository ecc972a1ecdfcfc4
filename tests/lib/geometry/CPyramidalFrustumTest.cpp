/*
 * Exercises a pyramid given by an apex, a polygonal section and a height behind that section. A
 * point belongs to it when its projection from the apex falls in the section and, if asked for,
 * its depth is within range. Hand-worked cases use Box, whose apex lies 1 in front of the section,
 * so its outline grows by the factor x + 1. Random cases then check segment crossings against the
 * section outline, and inclusion against an equivalent set of half-spaces.
 */
#include "lib/geometry/CPyramidalFrustum.h"

#include "lib/geometry/CPlane.h"
#include "lib/geometry/GeoTools.h"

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

// A 2 by 0.5 rectangle in the plane x = 0 seen from (-1, 0, 0), reaching 2 behind
// the section: at x = 1 the pyramid spans y in [-2, 2] and z in [-0.5, 0.5].
std::vector<CVector3> Section(double size = 1.0) {
  return {CVector3(0, -1, -0.25) * size, CVector3(0, 1, -0.25) * size, CVector3(0, 1, 0.25) * size,
          CVector3(0, -1, 0.25) * size};
}

CPyramidalFrustum Box(double size = 1.0) {
  // Positions and height scale together, but the normal is a direction and stays as it is.
  return CPyramidalFrustum(Section(size), {1, 0, 0}, CVector3(-1, 0, 0) * size, 2 * size);
}

TEST(CPyramidalFrustumTest, IncludedPointsAtAnyScale) {
  struct Case {
    const char* name;
    CVector3 p;
    // With the depth check a point must lie from 0 to 2 behind the section, both ends included.
    // Without it any depth past the apex will do, so x = -0.5 passes while x = -1, level with the
    // apex, does not.
    bool withDepth;
    bool withoutDepth;
  };
  const Case cases[] = {
      {"on the axis", {1, 0, 0}, true, true},
      {"widened behind the section", {1, 1.5, 0}, true, true},
      {"on the widened side", {1, 2, 0}, true, true},
      {"outside the side", {1, 2.5, 0}, false, false},
      {"beyond the height", {3.5, 0, 0}, false, true},
      {"at the height", {2, 0, 0}, true, true},
      {"on the section inside", {0, 0.5, 0.1}, true, true},
      {"on the section outside", {0, 1.5, 0}, false, false},
      {"in front of the section", {-0.5, 0, 0}, false, true},
      {"above the top", {1, 0, 0.6}, false, false},
      {"level with the apex", {-1, 0.5, 0}, false, false},
  };
  // Results must not change with size, which rules out absolute tolerances: at 1e-8 one would
  // swallow the whole shape, and at 1e8 it would be lost in rounding.
  for (const double size : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(size);
    const CPyramidalFrustum frustum = Box(size);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(frustum.Included(c.p * size, true), c.withDepth);
      EXPECT_EQ(frustum.Included(c.p * size, false), c.withoutDepth);
    }
  }
}

TEST(CPyramidalFrustumTest, StateAfterSet) {
  CPyramidalFrustum frustum = Box();
  EXPECT_EQ(frustum.GetHeight(), 2);
  EXPECT_EQ(frustum.GetNearDepth(), 0);
  ASSERT_EQ(frustum.GetSection().size(), 4u);
  // Local axes for the normal +x: u = +y, w = +z.
  EXPECT_EQ(frustum.GetSection()[0], CVector2(-1, -0.25));
  EXPECT_EQ(frustum.GetSection()[2], CVector2(1, 0.25));
  frustum.Set({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}, {-5, 0, 0}, 3, 0.5);
  EXPECT_EQ(frustum.GetHeight(), 3);
  EXPECT_EQ(frustum.GetNearDepth(), 0.5);
  EXPECT_EQ(frustum.GetSection().size(), 3u);
  EXPECT_TRUE(frustum.Included({1, 0.1, 0.1}, true));
  // The apex is now 5 in front, so a point at x = 1 shrinks by 5/6: 0.7 becomes 0.583, and the two
  // coordinates sum to 1.17, past the triangle's slanted side at 1.
  EXPECT_FALSE(frustum.Included({1, 0.7, 0.7}, true));
}

TEST(CPyramidalFrustumTest, DegenerateFrusta) {
  // No normal: no frame, nothing inside.
  const CPyramidalFrustum flat(Section(), {0, 0, 0}, {-1, 0, 0}, 2);
  EXPECT_FALSE(flat.Included({1, 0, 0}, true));
  EXPECT_FALSE(flat.Included({0, 0, 0}, false));
  // On Box this segment gives two crossings, so the empty result comes from the missing normal.
  EXPECT_TRUE(flat.Intersection({1, -3, 0}, {1, 3, 0}, 1e-4).empty());
  // No section: nothing inside.
  const CPyramidalFrustum empty({}, {1, 0, 0}, {-1, 0, 0}, 2);
  EXPECT_FALSE(empty.Included({1, 0, 0}, true));
  EXPECT_TRUE(empty.Intersection({1, -3, 0}, {1, 3, 0}, 1e-4).empty());
}

TEST(CPyramidalFrustumTest, Projections) {
  const CPyramidalFrustum frustum = Box();
  // Seen from the apex at x = -1 the point is 2 away and the section 1, so 1.5 halves to 0.75. The
  // basis lies at x = 2, 3 away, giving 1.5 * 3/2 = 2.25.
  ExpectNear(frustum.ProjectOnSection({1, 1.5, 0}), CVector3(0, 0.75, 0), 1e-15);
  ExpectNear(frustum.ProjectOnSection({3, 0, 2}), CVector3(0, 0, 0.5), 1e-15);
  ExpectNear(frustum.ProjectOnBasis({1, 1.5, 0}), CVector3(2, 2.25, 0), 1e-15);
  // Points on the section stay where they are; level with the apex nothing moves.
  ExpectNear(frustum.ProjectOnSection({0, 0.3, -0.2}), CVector3(0, 0.3, -0.2), 1e-15);
  // The projection factor divides by the distance past the apex, which is zero here, so the point
  // comes back unchanged.
  EXPECT_EQ(frustum.ProjectOnSection({-1, 4, 4}), CVector3(-1, 4, 4));
  EXPECT_EQ(frustum.ProjectOnBasis({-1, 4, 4}), CVector3(-1, 4, 4));
}

TEST(CPyramidalFrustumTest, SegmentCrossings) {
  struct Case {
    const char* name;
    CVector3 p0, p1;
    std::vector<CVector3> crossings;
  };
  // Crossings follow the order of the section's sides, not the direction of travel: y = 2 comes
  // before y = -2 although the segment starts at y = -3. In the slanted case 4s = 1.5 + 1.5s gives
  // s = 0.6, hence (1.4, 2.4, 0). A segment with an end in front of the section reports nothing,
  // even though it meets a side at (0, 1, 0).
  const Case cases[] = {
      {"out through one side", {1, 0, 0}, {1, 3, 0}, {{1, 2, 0}}},
      {"across both sides, in side order", {1, -3, 0}, {1, 3, 0}, {{1, 2, 0}, {1, -2, 0}}},
      // Ends at different depths: the crossing lies on the side plane y = x + 1.
      {"slanted in depth", {0.5, 0, 0}, {2, 4, 0}, {{1.4, 2.4, 0}}},
      {"inside", {0.5, 0, 0}, {1.5, 0.5, 0.1}, {}},
      {"one end in front", {-0.5, 0, 0}, {1, 3, 0}, {}},
      // Through a section corner: both sides of the corner report it.
      {"through a corner", {0, 0, 0}, {0, 2, 0.5}, {{0, 1, 0.25}, {0, 1, 0.25}}},
  };
  const CPyramidalFrustum frustum = Box();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CVector3> crossings = frustum.Intersection(c.p0, c.p1, 1e-4);
    // Has to stop the test on a mismatch, because the loop below indexes the expected list by the
    // actual count.
    ASSERT_EQ(crossings.size(), c.crossings.size());
    for (std::size_t i = 0; i < crossings.size(); ++i) ExpectNear(crossings[i], c.crossings[i], 1e-14);
  }
}

TEST(CPyramidalFrustumTest, CrossingsLieOnThePyramidSides) {
  const CPyramidalFrustum frustum = Box();
  std::mt19937 rng(13);
  // Depth starts at 0 because a segment with an end in front of the section yields no crossings.
  // The z values are quartered to match the 4 to 1 shape of the section.
  std::uniform_real_distribution<double> depth(0, 3), across(-4, 4);
  unsigned found = 0;
  for (int i = 0; i < 300; ++i) {
    const CVector3 p0(depth(rng), across(rng), across(rng) / 4);
    const CVector3 p1(depth(rng), across(rng), across(rng) / 4);
    for (const CVector3& crossing : frustum.Intersection(p0, p1, 1e-4)) {
      ++found;
      // On the segment...
      EXPECT_NEAR((crossing - p0).Cross(p1 - p0).Norm(), 0.0, 1e-12);
      // ...and on the outline of the section once projected from the apex.
      const CVector3 onSection = frustum.ProjectOnSection(crossing);
      // Passing y and z as the 2D coordinates works because the local axes for the normal +x are
      // +y and +z; another normal would need its own axes.
      EXPECT_NEAR(NGeo::PointDistanceToPolygonFrontier(frustum.GetSection(), {onSection.y, onSection.z}), 0.0,
                  1e-12);
    }
  }
  // Keeps the test from passing without having checked anything, should no crossings be returned.
  EXPECT_GT(found, 50u);
}

TEST(CPyramidalFrustumTest, AgreesWithBoundingPlanesInAnyOrientation) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int frustumIndex = 0; frustumIndex < 10; ++frustumIndex) {
    SCOPED_TRACE(frustumIndex);
    CVector3 n(unit(rng), unit(rng), unit(rng));
    n.NormalizeInPlace(false);
    CVector3 u, w;
    NGeo::GetArbitraryOrthonormal(n, u);
    w = n.Cross(u);
    const CVector3 centre(3 * unit(rng), 3 * unit(rng), 3 * unit(rng));
    // A convex pentagon in the section plane, and the eye 2 in front of it.
    std::vector<CVector3> section;
    for (int k = 0; k < 5; ++k) {
      // The corners lie on an ellipse with half-axes 1 and 0.6, which keeps the pentagon convex.
      // An intersection of half-spaces can describe no other kind of section.
      const double a = 2 * M_PI * k / 5;
      section.push_back(centre + u * std::cos(a) + w * (0.6 * std::sin(a)));
    }
    const CVector3 apex = centre - n * 2;
    const double height = 1.5;
    const CPyramidalFrustum frustum(section, n, apex, height);

    // The same volume as half-spaces: five sides through the apex, the section
    // plane and the far plane.
    CMultiPlane volume;
    for (std::size_t k = 0; k < section.size(); ++k) {
      const CVector3& a = section[k];
      const CVector3& b = section[(k + 1) % section.size()];
      // The point centre + n is inside the volume, so an outward normal gives it a negative
      // distance. When it does not, swapping a and b turns the normal round, which frees the test
      // from the winding of u and w.
      if (CPlane(apex, a, b).SignedDistance(centre + n) < 0)
        volume.Add(apex, a, b);
      else
        volume.Add(apex, b, a);
    }
    volume.Add(centre, centre + w, centre + u);                                      // normal -n
    volume.Add(centre + n * height, centre + n * height + u, centre + n * height + w);  // normal +n

    unsigned inside = 0;
    for (int i = 0; i < 400; ++i) {
      // Depth runs from -1.75 to 3.25, covering points in front of the section, inside and past
      // the height of 1.5, yet staying clear of the apex at -2. At the far plane the outline has
      // grown by 3.5/2 = 1.75, so the span of 2 sideways still reaches beyond it.
      const CVector3 p = centre + n * (2.5 * unit(rng) + 0.75) + u * (2 * unit(rng)) + w * (2 * unit(rng));
      const bool nearBoundary = [&] {
        for (const CPlane& plane : volume.GetPlanes())
          if (std::fabs(plane.SignedDistance(p)) < 1e-9) return true;
        return false;
      }();
      // This close to a plane, rounding could put the two computations on different sides without
      // either being wrong.
      if (nearBoundary) continue;
      EXPECT_EQ(frustum.Included(p, true), volume.Included(p));
      inside += volume.Included(p) ? 1 : 0;
    }
    // Agreement on outside points alone would prove little, so a fair number must fall inside.
    EXPECT_GT(inside, 10u);
  }
}

}
}
