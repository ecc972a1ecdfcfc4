#include "lib/geometry/CRayTraceScene.h"

#include "lib/core/CEx.h"
#include "lib/geometry/CRayDevice.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {
namespace {

// One device for the whole suite, as the library holds one for the process.
const CRayDevice& Device() {
  static const CRayDevice device;
  return device;
}

// The fixture cube with each quad (a, b, c, d) split into (a, b, c) and (a, c, d): quad q gives
// the triangles 2q and 2q + 1.
struct CTriCube {
  std::vector<CVector3> vertices;
  std::vector<std::uint32_t> corners;
  std::vector<std::vector<unsigned int>> quads;
};

CTriCube TriCube(double side) {
  const NFixtures::SFaceList cube = NFixtures::Cube(side);
  CTriCube out{cube.points, {}, cube.polys};
  for (const auto& quad : cube.polys)
    out.corners.insert(out.corners.end(), {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]});
  return out;
}

// Relative tolerance of a single-precision distance.
void ExpectDistance(float actual, double expected) {
  EXPECT_NEAR(actual, expected, 4.0 * FLT_EPSILON * expected);
}

// Split unit quads in z = 0, n by n, each quad (i, j) as (a, b, c) and (a, c, d) with a = (i, j),
// b = (i + 1, j), c = (i + 1, j + 1), d = (i, j + 1); quad (i, j) gives the triangles
// 2 (j n + i) and 2 (j n + i) + 1.
void SplitGrid(unsigned int n, std::vector<CVector3>& vertices, std::vector<std::uint32_t>& corners) {
  for (unsigned int j = 0; j <= n; ++j)
    for (unsigned int i = 0; i <= n; ++i) vertices.emplace_back(i, j, 0);
  const auto at = [n](unsigned int i, unsigned int j) { return j * (n + 1) + i; };
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < n; ++i)
      corners.insert(corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
}

TEST(CRayTraceSceneTest, RaysFromOutsideHitTheNearFaceTriangleAtItsDistance) {
  // At unit size and scaled by 1e3, where single precision still resolves the distances.
  for (const double side : {1.0, 1e3}) {
    const CTriCube cube = TriCube(side);
    const CRayTraceScene scene(Device(), cube.vertices, cube.corners);
    ASSERT_EQ(scene.GetTrisNB(), 12u);
    ASSERT_EQ(scene.GetVertsNB(), 8u);
    const CVector3 centre(side / 2, side / 2, side / 2);
    for (unsigned int quadID = 0; quadID < cube.quads.size(); ++quadID) {
      const auto& quad = cube.quads[quadID];
      const auto at = [&](unsigned int corner) { return cube.vertices[quad[corner]]; };
      const CVector3 faceCentre = (at(0) + at(2)) * 0.5;
      const CVector3 outward = (faceCentre - centre) / (side / 2);
      // A point near b lies in (a, b, c), one near d in (a, c, d), off their shared diagonal.
      const CVector3 targets[2] = {at(1) * 0.8 + (at(0) + at(2)) * 0.1, at(3) * 0.8 + (at(0) + at(2)) * 0.1};
      for (unsigned int half = 0; half < 2; ++half) {
        SCOPED_TRACE("side " + std::to_string(side) + ", quad " + std::to_string(quadID) + ", half " +
                     std::to_string(half));
        // The direction's length sets the unit of the distance.
        for (const double speed : {1.0, 4.0}) {
          CRay ray(targets[half] + outward * (2 * side), -outward * speed);
          EXPECT_TRUE(scene.Intersect(ray));
          EXPECT_EQ(ray.GetPrimID(), static_cast<int>(2 * quadID + half));
          EXPECT_EQ(ray.geomID, 0u);
          ExpectDistance(ray.tfar, 2 * side / speed);
        }
      }
    }
  }
}

TEST(CRayTraceSceneTest, MissesLeaveTheRayUntouched) {
  const CTriCube cube = TriCube(1.0);
  const CRayTraceScene scene(Device(), cube.vertices, cube.corners);
  const struct {
    const char* name;
    CVector3 origin;
    CVector3 direction;
  } cases[] = {
      {"passes beside", {1.5, 0.5, 3}, {0, 0, -1}},
      {"points away", {0.5, 0.5, 3}, {0, 0, 1}},
      {"parallel above", {-1, 0.5, 1.5}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRay ray(c.origin, c.direction);
    EXPECT_FALSE(scene.Intersect(ray));
    EXPECT_FALSE(ray.Hit());
    EXPECT_EQ(ray.GetPrimID(), -1);
    EXPECT_EQ(ray.geomID, CRay::kNone);
    EXPECT_EQ(ray.tfar, FLT_MAX);
    EXPECT_FALSE(scene.Occluded(ray));
  }
}

TEST(CRayTraceSceneTest, TnearAndTfarBoundTheSearch) {
  const CTriCube cube = TriCube(1.0);
  const CRayTraceScene scene(Device(), cube.vertices, cube.corners);
  // Straight down through (0.7, 0.3): the top at t = 2 (triangle 2), the bottom at t = 3
  // (triangle 1); started at the centre it meets the bottom only, at t = 0.5.
  const struct {
    const char* name;
    CVector3 origin;
    double tnear;
    double tfar;
    int primID;
    double distance;
  } cases[] = {
      {"unbounded", {0.7, 0.3, 3}, 0, FLT_MAX, 2, 2},
      {"ends before the top", {0.7, 0.3, 3}, 0, 1.5, -1, 0},
      {"ends just past the top", {0.7, 0.3, 3}, 0, 2.01, 2, 2},
      {"starts past the top", {0.7, 0.3, 3}, 2.5, FLT_MAX, 1, 3},
      {"starts past both", {0.7, 0.3, 3}, 3.5, FLT_MAX, -1, 0},
      {"from inside, back faces count", {0.7, 0.3, 0.5}, 0, FLT_MAX, 1, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRay ray(c.origin, {0, 0, -1}, c.tnear, c.tfar);
    EXPECT_EQ(scene.Intersect(ray), c.primID != -1);
    EXPECT_EQ(ray.GetPrimID(), c.primID);
    if (c.primID != -1)
      ExpectDistance(ray.tfar, c.distance);
    else
      EXPECT_EQ(ray.tfar, static_cast<float>(c.tfar));
  }
}

TEST(CRayTraceSceneTest, SubsetSceneNumbersItsTrianglesByListPosition) {
  const CTriCube cube = TriCube(1.0);
  // All eight vertices, but only the bottom's (0, 3, 1) and the top's (4, 5, 7): both cover x > y.
  const std::vector<std::uint32_t> corners = {0, 3, 1, 4, 5, 7};
  const CRayTraceScene scene(Device(), cube.vertices, corners);
  ASSERT_EQ(scene.GetTrisNB(), 2u);
  const struct {
    const char* name;
    CVector3 origin;
    CVector3 direction;
    double tnear;
    int primID;
  } cases[] = {
      {"down onto the top", {0.7, 0.3, 3}, {0, 0, -1}, 0, 1},
      {"down past the top", {0.7, 0.3, 3}, {0, 0, -1}, 2.5, 0},
      {"up onto the bottom", {0.7, 0.3, -2}, {0, 0, 1}, 0, 0},
      {"through the left-out halves", {0.3, 0.7, 3}, {0, 0, -1}, 0, -1},
      {"through left-out side faces", {-1, 0.5, 0.5}, {1, 0, 0}, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRay ray(c.origin, c.direction, c.tnear);
    scene.Intersect(ray);
    EXPECT_EQ(ray.GetPrimID(), c.primID);
  }
}

TEST(CRayTraceSceneTest, OccludedTellsWhetherASegmentIsBlocked) {
  for (const double side : {1.0, 1e3}) {
    const CTriCube cube = TriCube(side);
    const CRayTraceScene scene(Device(), cube.vertices, cube.corners);
    // Segments from p to q as rays p + t (q - p), t in [0, 1].
    const struct {
      const char* name;
      CVector3 from;
      CVector3 to;
      bool blocked;
    } cases[] = {
        {"crosses the top", {0.3, 0.6, 2}, {0.3, 0.6, 0.5}, true},
        {"stops above the top", {0.3, 0.6, 2}, {0.3, 0.6, 1.1}, false},
        {"leaves through a side", {0.5, 0.5, 0.5}, {2, 0.6, 0.4}, true},
        {"stays inside", {0.2, 0.2, 0.2}, {0.8, 0.7, 0.6}, false},
        {"passes beside", {-1, 1.5, 0}, {2, 1.5, 1}, false},
        {"crosses the whole cube", {-1, 0.4, 0.3}, {2, 0.6, 0.7}, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", side " + std::to_string(side));
      const CVector3 from = c.from * side;
      const CRay segment(from, c.to * side - from, 0.0, 1.0);
      EXPECT_EQ(scene.Occluded(segment), c.blocked);
      // The nearest-hit query agrees.
      CRay copy = segment;
      EXPECT_EQ(scene.Intersect(copy), c.blocked);
    }
  }
}

TEST(CRayTraceSceneTest, RaysThroughSharedEdgesAndVerticesAreNotLost) {
  // A 4 x 4 grid of unit quads in z = 0, each split along its diagonal; rays straight down
  // through every interior grid vertex, and through the middle of every diagonal and inner edge.
  const unsigned int n = 4;
  std::vector<CVector3> vertices;
  std::vector<std::uint32_t> corners;
  SplitGrid(n, vertices, corners);
  const CRayTraceScene scene(Device(), vertices, corners);
  for (unsigned int j = 2; j < 2 * n - 1; ++j)
    for (unsigned int i = 2; i < 2 * n - 1; ++i) {
      SCOPED_TRACE("at (" + std::to_string(i / 2.0) + ", " + std::to_string(j / 2.0) + ")");
      CRay ray({i / 2.0, j / 2.0, 1}, {0, 0, -1});
      EXPECT_TRUE(scene.Occluded(ray));
      EXPECT_TRUE(scene.Intersect(ray));
      ExpectDistance(ray.tfar, 1.0);
    }
}

TEST(CRayTraceSceneTest, LargeSceneBuiltOnTheTracerThreadsFindsEveryTriangle) {
  // Large enough for the tracer to spread the build over its worker threads.
  const unsigned int n = 128;
  std::vector<CVector3> vertices;
  std::vector<std::uint32_t> corners;
  SplitGrid(n, vertices, corners);
  const CRayTraceScene scene(Device(), vertices, corners);
  ASSERT_EQ(scene.GetTrisNB(), 2u * n * n);
  unsigned int wrong = 0;
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < n; ++i) {
      // (i + 0.75, j + 0.25) lies in (a, b, c), (i + 0.25, j + 0.75) in (a, c, d).
      CRay lower({i + 0.75, j + 0.25, 2}, {0, 0, -1});
      CRay upper({i + 0.25, j + 0.75, 2}, {0, 0, -1});
      scene.Intersect(lower);
      scene.Intersect(upper);
      const int first = static_cast<int>(2 * (j * n + i));
      // The tracer's kernels for some processors land one float step short of 2.
      const auto atTwo = [](float t) { return std::fabs(t - 2.0f) <= 4.0f * FLT_EPSILON; };
      if (lower.GetPrimID() != first || upper.GetPrimID() != first + 1 || !atTwo(lower.tfar) || !atTwo(upper.tfar))
        ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
}

TEST(CRayTraceSceneTest, SceneWithoutTrianglesHitsNothing) {
  const CTriCube cube = TriCube(1.0);
  const CRayTraceScene bare(Device());
  const CRayTraceScene verticesOnly(Device(), cube.vertices, {});
  for (const CRayTraceScene* scene : {&bare, &verticesOnly}) {
    EXPECT_EQ(scene->GetTrisNB(), 0u);
    CRay ray({0.5, 0.5, 3}, {0, 0, -1});
    EXPECT_FALSE(scene->Intersect(ray));
    EXPECT_EQ(ray.GetPrimID(), -1);
    EXPECT_FALSE(scene->Occluded(ray));
  }
  EXPECT_EQ(verticesOnly.GetVertsNB(), 8u);
}

TEST(CRayTraceSceneTest, MovedSceneKeepsItsTrianglesAndTheSourceAnswersNothing) {
  const CTriCube cube = TriCube(1.0);
  CRayTraceScene first(Device(), cube.vertices, cube.corners);
  CRayTraceScene second(std::move(first));
  CRay ray({0.7, 0.3, 3}, {0, 0, -1});
  EXPECT_TRUE(second.Intersect(ray));
  EXPECT_EQ(ray.GetPrimID(), 2);
  CRay again({0.7, 0.3, 3}, {0, 0, -1});
  EXPECT_FALSE(first.Intersect(again));
  EXPECT_FALSE(first.Occluded(again));
}

TEST(CRayTraceSceneTest, BadCornerListsAreRefused) {
  const CTriCube cube = TriCube(1.0);
  const struct {
    const char* name;
    std::vector<std::uint32_t> corners;
    const char* says;
  } cases[] = {
      {"not whole triangles", {0, 1, 2, 3}, "4 corners"},
      {"vertex past the end", {0, 1, 2, 0, 8, 1}, "Triangle 1 of the ray-tracing scene uses vertex 8"},
      {"none as a vertex", {CRay::kNone, 1, 2}, "uses vertex 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const CRayTraceScene scene(Device(), cube.vertices, c.corners);
      ADD_FAILURE() << "no exception";
    } catch (const CEx& ex) {
      EXPECT_NE(ex.Msg().find(c.says), std::string::npos) << ex.Msg();
    }
  }
}

TEST(CRayRecordTest, DefaultsMarkNoHitAndSeeEverything) {
  const CRay ray({1, 2, 3}, {0, 0.5, -2}, 1e-5);
  EXPECT_EQ(ray.tfar, FLT_MAX);
  EXPECT_EQ(ray.tnear, 1e-5f);
  EXPECT_EQ(ray.time, 0.0f);
  EXPECT_EQ(ray.mask, 0xFFFFFFFFu);
  EXPECT_EQ(ray.geomID, CRay::kNone);
  EXPECT_EQ(ray.GetPrimID(), -1);
  EXPECT_FALSE(ray.Hit());
  EXPECT_EQ(ray.origin[2], 3.0f);
  EXPECT_EQ(ray.direction[1], 0.5f);
  EXPECT_EQ(CRay({}, {0, 0, 1}, 0.0, DBL_MAX).tfar, FLT_MAX);
}

} // namespace
} // namespace NJIX
