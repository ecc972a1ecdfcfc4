/*
 * Runs ear-clipping triangulation on small hand-made polygons and on random star-shaped ones.
 * Where the exact result is fixed by hand, whole triplet lists are compared; elsewhere
 * ExpectSoundTriangulation judges the output through signed areas, so a check needs no knowledge
 * of which ears were cut. The remaining cases cover refused input and the two static helpers for
 * area and containment.
 */
#include "lib/geometry/NGeoTopo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using NJIX::CTripletID;
using NJIX::CVector2;
using NJIX::NGeoTopo::CTriangulate;

namespace {

using Triple = std::array<unsigned, 3>;

// Reduces triplets to plain vertex ids, so one comparison covers triangle order and starting
// corner as well as the vertices.
std::vector<Triple> Corners(const std::vector<CTripletID>& triplets)
{
  std::vector<Triple> out;
  for (const CTripletID& t : triplets)
    out.push_back({t.VertIDs[0], t.VertIDs[1], t.VertIDs[2]});
  return out;
}

// Half the cross product of two edges from the first corner: (0,0), (1,0), (0,1) gives 0.5, and
// swapping two corners gives -0.5.
double SignedArea(const std::vector<CVector2>& pts, const CTripletID& t)
{
  const CVector2 a = pts[t.VertIDs[0]], b = pts[t.VertIDs[1]], c = pts[t.VertIDs[2]];
  return 0.5 * (b - a).Cross(c - a);
}

double PolygonArea(const std::vector<CVector2>& pts)
{
  double twice = 0;
  // The modulo closes the outline by pairing the last point with the first.
  for (std::size_t i = 0; i < pts.size(); ++i)
    twice += pts[i].Cross(pts[(i + 1) % pts.size()]);
  return 0.5 * twice;
}

// A triangulation is sound when it has n - 2 triangles, keeps the input's winding and tiles the area.
void ExpectSoundTriangulation(const std::vector<CVector2>& pts, const std::vector<CTripletID>& tris)
{
  // A fatal failure here leaves only this helper; the calling test carries on.
  ASSERT_EQ(tris.size(), pts.size() - 2);
  const double area = PolygonArea(pts);
  double sum = 0;
  for (const CTripletID& t : tris) {
    const double a = SignedArea(pts, t);
    // The product is positive only when both signs agree, so a zero-area triangle fails too.
    EXPECT_GT(a * area, 0.0) << "triangle against the polygon's winding";
    sum += a;
    for (unsigned k = 0; k < 3; ++k)
      EXPECT_EQ(t.EdgeIDs[k], CTripletID::EDGE_TO_FIND);
  }
  EXPECT_NEAR(sum, area, 1e-9 * std::fabs(area) + 1e-12);
}

}

TEST(CTriangulate, KeepsTheInputCyclicOrder)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> pts;
    std::vector<Triple> expected;
  };
  // Expected triplets start at the last vertex, {n-1, 0, 1}. For the square that cuts vertex 0 and
  // leaves {1, 2, 3}.
  const Case cases[] = {
    {"ccw triangle", {{0, 0}, {1, 0}, {0, 1}}, {{2, 0, 1}}},
    {"cw triangle", {{0, 0}, {0, 1}, {1, 0}}, {{1, 2, 0}}},
    {"ccw square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CTripletID> out;
    ASSERT_TRUE(CTriangulate::Process(c.pts, out, 0.1));
    EXPECT_EQ(Corners(out), c.expected);
  }
}

TEST(CTriangulate, ClockwiseQuadGivesClockwiseTriangles)
{
  const std::vector<CVector2> pts{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  std::vector<CTripletID> out;
  ASSERT_TRUE(CTriangulate::Process(pts, out, 0.1));
  ExpectSoundTriangulation(pts, out);
}

TEST(CTriangulate, LShapeNeverCrossesTheReflexCorner)
{
  // Reflex corner at index 3, (1, 1).
  const std::vector<CVector2> pts{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  std::vector<CTripletID> out;
  ASSERT_TRUE(CTriangulate::Process(pts, out, 0.1));
  ExpectSoundTriangulation(pts, out);
}

TEST(CTriangulate, RandomStarShapedPolygonsTileTheirArea)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> radius(0.5, 2.0);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 3 + trial % 12;
    std::vector<CVector2> pts;
    for (int i = 0; i < n; ++i) {
      // Angles grow steadily and radii stay positive, so the outline cannot cross itself and runs
      // counterclockwise; n goes from 3 to 14.
      const double a = 2 * M_PI * i / n;
      const double r = radius(rng);
      pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    // Odd trials run clockwise, so both windings are covered.
    if (trial % 2)
      std::reverse(pts.begin(), pts.end());
    SCOPED_TRACE(trial);
    std::vector<CTripletID> out;
    ASSERT_TRUE(CTriangulate::Process(pts, out, 1e-6));
    ExpectSoundTriangulation(pts, out);
  }
}

TEST(CTriangulate, RefusesPolygonsWithoutEars)
{
  struct Case
  {
    const char* name;
    std::vector<CVector2> pts;
    double epsilon;
  };
  // The figure eight's lobes wind in opposite directions: its cross terms 0, -4, 4, 0 sum to a
  // signed area of 0.
  const Case cases[] = {
    {"two points", {{0, 0}, {1, 0}}, 0.1},
    {"empty", {}, 0.1},
    {"collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.1},
    {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0.1},
    // Doubled area of every ear is 1: an epsilon above it refuses them all.
    {"epsilon above every ear", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CTripletID> out;
    EXPECT_FALSE(CTriangulate::Process(c.pts, out, c.epsilon));
  }
}

TEST(CTriangulate, AreaAndInsideTest)
{
  EXPECT_FLOAT_EQ(CTriangulate::Area({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1.0f);
  EXPECT_FLOAT_EQ(CTriangulate::Area({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), -1.0f);
  EXPECT_FLOAT_EQ(CTriangulate::Area({}), 0.0f);
  // Border and corners count as inside.
  EXPECT_TRUE(CTriangulate::InsideTriangle(0, 0, 1, 0, 0, 1, 0.25f, 0.25f));
  EXPECT_TRUE(CTriangulate::InsideTriangle(0, 0, 1, 0, 0, 1, 0.5f, 0.0f));
  EXPECT_TRUE(CTriangulate::InsideTriangle(0, 0, 1, 0, 0, 1, 0.0f, 1.0f));
  // The long side is x + y = 1, and 0.6 + 0.6 lies beyond it.
  EXPECT_FALSE(CTriangulate::InsideTriangle(0, 0, 1, 0, 0, 1, 0.6f, 0.6f));
}
