/*
 * Checks the search for overlapping triangles, polygons and islands, in UV and in 3D. The test of
 * two triangles is settled first, against a table of cases, the area of their intersection and a
 * recipe built from plane predicates. The finders that use a grid are then compared with that same
 * test run over pairs of triangles, for several values of the grid setting r, which must not
 * change an answer. The last tests also force the number of worker threads through a setting
 * shared by the whole process, so they put it back to 0 when done.
 */
#include "lib/topology/NGeoTopoOverlaps.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/geometry/GeoTools.h"
#include "lib/core/NParallel.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using NJIX::CMultiMeshUV;
using NJIX::CSubMesh;
using NJIX::CTriUV;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::IWS;
namespace F = NJIX::NFixtures;
namespace Tri = NJIX::NGeoTopo::TriTools;
namespace Mesh = NJIX::NGeoTopo::MeshTools;

namespace {

using IDs = std::vector<unsigned int>;
using Groups = std::vector<IDs>;
using Set = std::unordered_set<unsigned int>;
using Outline = std::vector<CVector2>;

// Separate polygons in the z = 0 plane, each with its own points: one island per polygon, in order.
F::SFaceList Separated(const std::vector<Outline>& outlines)
{
  // Points are added anew for each outline, even where coordinates coincide. Without shared points
  // two polygons have no common edge, which is what keeps them separate islands.
  F::SFaceList out;
  for (const Outline& outline : outlines) {
    std::vector<unsigned int> poly;
    for (const CVector2& p : outline) {
      // The index is taken before the point is appended, so it is the one the new point will get.
      poly.push_back(unsigned(out.points.size()));
      out.points.emplace_back(p.x, p.y, 0.0);
    }
    out.polys.push_back(poly);
  }
  return out;
}

// Corners run counterclockwise from the lower left one.
Outline Square(double x, double y, double size)
{
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// Upgrade has to follow the building of the faces: the tests read islands, and those are in place
// only after it.
void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
}

// Moves the UVs of every vertex of an island by offset (the 3D positions stay).
void MoveIslandUV(CMultiMeshUV& mesh, unsigned int island, const CVector2& offset)
{
  CSubMesh& sub = mesh.GetSubMesh(island);
  for (unsigned int v = 0; v < sub.GetVertsNB(); ++v)
    sub.GetVert(v).SetUVW(sub.GetVert(v).GetUVW() + CVector3(offset.x, offset.y, 0.0));
}

// The expected answer must hold with t and s swapped too, since each case is run both ways.
struct STriangleCase
{
  const char* name;
  CVector2 t[3];
  CVector2 s[3];
  bool expected;
};

// Area of the intersection of two triangles (convex clipping of s by t).
double IntersectionArea(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  // Twice the signed area of a, b, p: positive when p lies to the left of the line from a to b.
  auto cross = [](const CVector2& a, const CVector2& b, const CVector2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  // Makes the inside of t the positive side of its edges, whether its corners run clockwise or
  // counterclockwise.
  const double orientation = cross(t[0], t[1], t[2]) > 0.0 ? 1.0 : -1.0;
  std::vector<CVector2> polygon(s, s + 3);
  // Cuts s by the line of each edge of t in turn and keeps the inner side. What is left after
  // three cuts is the common part; an empty polygon ends the loop early.
  for (unsigned int k = 0; k < 3 && !polygon.empty(); ++k) {
    const CVector2& a = t[k];
    const CVector2& b = t[(k + 1) % 3];
    std::vector<CVector2> kept;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const CVector2& p = polygon[i];
      const CVector2& q = polygon[(i + 1) % polygon.size()];
      const double dp = orientation * cross(a, b, p);
      const double dq = orientation * cross(a, b, q);
      if (dp >= 0.0)
        kept.push_back(p);
      // The side p-q crosses the line, so the crossing point is added. The signs differ, so dp -
      // dq is not zero: with dp = 1 and dq = -3 the point lies 1 / 4 of the way from p to q.
      if ((dp >= 0.0) != (dq >= 0.0))
        kept.push_back(p + (q - p) * (dp / (dp - dq)));
    }
    polygon = kept;
  }
  // Shoelace sum. Its sign follows the winding of s, hence the absolute value, and a polygon cut
  // down to nothing or to two points gives 0.
  double area = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const CVector2& p = polygon[i];
    const CVector2& q = polygon[(i + 1) % polygon.size()];
    area += p.x * q.y - q.x * p.y;
  }
  return std::fabs(0.5 * area);
}

// The triangle test as a recipe of the plane predicates: boxes, proper crossings by
// NGeo::SegmentIntersection, corners by NGeo::PointInsideTriangle, then t's centroid.
bool Recipe(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  NJIX::CBox2D boxT, boxS;
  for (unsigned int k = 0; k < 3; ++k) {
    boxT.Grow(t[k]);
    boxS.Grow(s[k]);
  }
  if (!boxT.IsIntersected(boxS))
    return false;
  CVector2 point;
  // Any proper crossing among the nine pairs of edges settles it.
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      if (NJIX::NGeo::SegmentIntersection(t[i], t[(i + 1) % 3], s[j], s[(j + 1) % 3], point) ==
          NJIX::NGeo::SEGMENTS_CROSS)
        return true;
  // Without a crossing, one triangle may still lie within the other or have a corner on its edge,
  // so corners are tried both ways.
  for (unsigned int k = 0; k < 3; ++k)
    if (NJIX::NGeo::PointInsideTriangle(t[0], t[1], t[2], s[k], true) ||
        NJIX::NGeo::PointInsideTriangle(s[0], s[1], s[2], t[k], true))
      return true;
  // Catches two triangles in the same place: their edges do not cross properly, and a shared
  // corner alone is no overlap, but the centre of one lies inside the other.
  return NJIX::NGeo::PointInsideTriangle(s[0], s[1], s[2], (t[0] + t[1] + t[2]) / 3.0, true);
}

// Reference finders: every pair tested, no grid.
struct SReference
{
  // Each group lists its islands in the order the walk below reaches them, so comparing groups
  // also compares that order.
  Groups groups;
  Set polys;
};

SReference BruteForce(const CMultiMeshUV& mesh, bool in3D, IWS workingSet)
{
  IDs all;
  // Takes the visible triangles of the working set; the loop below drops fill-ins, which the
  // finders must leave out as well.
  mesh.GetTriIDsFromProperties(all, NJIX::PRIMTYPE_TRI, workingSet, CTriUV::PROPERTY_VISIBLE);
  IDs tris;
  for (const unsigned int t : all)
    if (!mesh.GetTri(t).HasProperty(CTriUV::PROPERTY_FILLIN))
      tris.push_back(t);
  SReference out;
  std::vector<std::set<unsigned int>> neighbours(mesh.GetSubMeshsNB());
  for (const unsigned int t : tris)
    for (const unsigned int k : tris) {
      // Pairs are visited in both orders, so recording the polygon of t alone still covers both
      // partners.
      if (k == t || !Tri::TriOverlaps(mesh.GetTri(t), mesh.GetTri(k), in3D))
        continue;
      out.polys.insert(mesh.GetTri(t).GetPolyID());
      // An overlap within one island marks its polygon but makes no neighbours; groups come only
      // from pairs of different islands.
      const unsigned int a = mesh.GetTriDoubleSubID(t).SubMeshID;
      const unsigned int b = mesh.GetTriDoubleSubID(k).SubMeshID;
      if (a != b) {
        neighbours[a].insert(b);
        neighbours[b].insert(a);
      }
    }
  std::set<unsigned int> pending;
  // Islands without a neighbour never enter the walk, so no group has just one member.
  for (unsigned int i = 0; i < neighbours.size(); ++i)
    if (!neighbours[i].empty())
      pending.insert(i);
  while (!pending.empty()) {
    // Each group starts at the lowest island not yet placed, which also fixes the order of the
    // groups.
    IDs stack{*pending.begin()};
    pending.erase(pending.begin());
    IDs& group = out.groups.emplace_back();
    while (!stack.empty()) {
      const unsigned int island = stack.back();
      stack.pop_back();
      group.push_back(island);
      // Neighbours are pushed in rising order and popped from the end, so the highest is visited
      // first: if 0 overlaps 1 and 2, the group reads 0, 2, 1. Erasing from pending on the push
      // keeps an island from being pushed twice.
      for (const unsigned int other : neighbours[island])
        if (pending.erase(other) != 0)
          stack.push_back(other);
    }
  }
  return out;
}

}

// --- the exact test of two triangles

TEST(NGeoTopoOverlapsTest, TriangleCasesFromTouchingToContainment)
{
  // Touching is not treated alike throughout the table. A shared corner, or a shared edge with the
  // triangles on opposite sides, is no overlap, but a corner resting on the other's edge is, even
  // with no common area: (0.5, 0) lies on the side from (0, 0) to (1, 0) while the rest of its
  // triangle is below.
  const STriangleCase cases[] = {
    {"exact copy", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}, true},
    {"copy with rotated corners", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {0, 0}, {1, 0}}, true},
    {"shared edge, opposite sides", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}, false},
    {"shared edge, same side", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0.2, 0.2}}, true},
    {"shared corner only", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {-1, 0}, {0, -1}}, false},
    {"shared corner, pointing inside", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0.3, 0.1}, {0.1, 0.3}}, true},
    {"contained", {{0, 0}, {4, 0}, {0, 4}}, {{0.5, 0.5}, {1, 0.5}, {0.5, 1}}, true},
    {"disjoint", {{0, 0}, {1, 0}, {0, 1}}, {{5, 5}, {6, 5}, {5, 6}}, false},
    {"boxes meet, triangles apart", {{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {0.6, 1}, {1, 0.6}}, false},
    {"star of David", {{0, 0}, {2, 0}, {1, 1.7}}, {{0, 1.1}, {2, 1.1}, {1, -0.6}}, true},
    {"corner on the other's edge counts", {{0, 0}, {1, 0}, {0, 1}}, {{0.5, 0}, {0.5, -1}, {1, -1}}, true},
    {"collinear, crossing", {{0, 0}, {1, 0}, {0, 1}}, {{-1, 0.25}, {0.5, 0.25}, {2, 0.25}}, true},
    {"collinear, along an edge", {{0, 0}, {1, 0}, {0, 1}}, {{0.2, 0}, {0.5, 0}, {0.8, 0}}, true},
    {"collinear, on the edge's line beyond it", {{0, 0}, {1, 0}, {0, 1}}, {{-1, 0}, {-2, 0}, {-3, 0}}, false},
    {"collinear, apart", {{0, 0}, {1, 0}, {0, 1}}, {{2, 2}, {3, 3}, {4, 4}}, false},
  };
  for (const STriangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tri::TriOverlaps(c.t, c.s), c.expected);
    // The answer must not depend on which triangle comes first.
    EXPECT_EQ(Tri::TriOverlaps(c.s, c.t), c.expected);
  }
}

TEST(NGeoTopoOverlapsTest, TriangleTestAgreesWithTheIntersectionArea)
{
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0.0, 3.0);
  unsigned int overlapping = 0;
  for (unsigned int round = 0; round < 4000; ++round) {
    CVector2 t[3], s[3];
    for (unsigned int k = 0; k < 3; ++k) {
      t[k] = CVector2(coordinate(random), coordinate(random));
      s[k] = CVector2(coordinate(random), coordinate(random));
    }
    const double area = IntersectionArea(t, s);
    // Near-touching pairs are left to the exact cases above.
    if (area > 0.0 && area < 1e-9)
      continue;
    // Counted so that the final check can tell that a good share of the rounds really overlapped;
    // with nearly all pairs apart, the comparison would prove little.
    overlapping += area > 0.0 ? 1 : 0;
    EXPECT_EQ(Tri::TriOverlaps(t, s), area > 0.0) << "round " << round;
  }
  EXPECT_GT(overlapping, 500u);
}

TEST(NGeoTopoOverlapsTest, TriangleTestFollowsThePlanePredicatesOnSnappedCorners)
{
  // Corners on a coarse lattice: shared corners, corners on edges, collinear and flat triangles
  // come often, and every product is exact, so both must agree case by case.
  std::mt19937 random(3);
  // Steps of 0.5 from 0 to 2 give 25 possible points. Such coordinates are stored exactly in a
  // double.
  std::uniform_int_distribution<int> step(0, 4);
  unsigned int overlapping = 0;
  for (unsigned int round = 0; round < 20000; ++round) {
    CVector2 t[3], s[3];
    for (unsigned int k = 0; k < 3; ++k) {
      t[k] = CVector2(0.5 * step(random), 0.5 * step(random));
      s[k] = CVector2(0.5 * step(random), 0.5 * step(random));
    }
    const bool expected = Recipe(t, s);
    overlapping += expected ? 1 : 0;
    ASSERT_EQ(Tri::TriOverlaps(t, s), expected) << "round " << round;
  }
  // Both answers must turn up in at least about a tenth of the 20000 rounds, or the agreement
  // would rest on one kind of case.
  EXPECT_GT(overlapping, 2000u);
  EXPECT_LT(overlapping, 18000u);
}

TEST(NGeoTopoOverlapsTest, MeshTrianglesAreTestedInTheChosenSpace)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Separated({{{0, 0}, {1, 0}, {0, 1}}, {{3, 0}, {4, 0}, {3, 1}}}));
  const CTriUV& a = mesh.GetTri(0);
  const CTriUV& b = mesh.GetTri(1);
  EXPECT_FALSE(Tri::TriOverlaps(a, b, false));
  // Shifts the second triangle's UVs from x = 3..4 to 0.2..1.2, onto the first one. Its 3D points
  // stay at 3..4, so the two spaces now give different answers.
  MoveIslandUV(mesh, 1, CVector2(-2.8, 0.0));
  EXPECT_TRUE(Tri::TriOverlaps(a, b, false));
  EXPECT_FALSE(Tri::TriOverlaps(a, b, true));
}

// --- islands and polygons of the whole mesh

TEST(NGeoTopoOverlapsTest, OverlappingQuadsMakeOneGroup)
{
  struct SCase
  {
    const char* name;
    // Left side of the second square. Both are 2 wide, so at x = 2 they touch along a line and do
    // not overlap.
    double x;
    bool overlapping;
  };
  const SCase cases[] = {
    {"half over", 1.0, true},
    {"side by side", 2.0, false},
    {"apart", 3.0, false},
    {"the same place", 0.0, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, Separated({Square(0, 0, 2), Square(c.x, 0, 2)}));
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE),
              (c.overlapping ? Groups{{0, 1}} : Groups{}));
    // Each island is a single quad, so here polygon ids and island ids are the same numbers.
    EXPECT_EQ(Mesh::PolyOverlaps(mesh, false, 250, NJIX::IWS_NONE), c.overlapping ? (Set{0, 1}) : (Set{}));
    // Apart in 3D as built, moved onto each other in UV.
    MoveIslandUV(mesh, 1, CVector2(10.0, 0.0));
    // The 3D answer still follows the squares as built. In UV the second square now starts at x =
    // 10 or more while the first ends at 2, so nothing overlaps there.
    EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, true, 250, NJIX::IWS_NONE),
              (c.overlapping ? Groups{{0, 1}} : Groups{}));
    EXPECT_TRUE(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE).empty());
  }
}

TEST(NGeoTopoOverlapsTest, GroupsFollowTheDepthFirstWalk)
{
  struct SCase
  {
    const char* name;
    std::vector<Outline> islands;
    Groups expected;
  };
  // Expected groups are ordered lists. In the chain, 0 and 2 do not meet but are joined through 1.
  // In the second case 0 reaches both others and the higher one is visited first, giving 0, 2, 1.
  // In the third, island 3 overlaps nothing and appears in no group.
  const SCase cases[] = {
    {"chain 0-1-2", {Square(0, 0, 2), Square(1.5, 0, 2), Square(3, 0, 2)}, {{0, 1, 2}}},
    {"0 over 1 and 2", {Square(0, 0, 3), Square(-1, 0, 2), Square(2, 0, 2)}, {{0, 2, 1}}},
    {"two groups and a loner",
     {Square(10, 0, 2), Square(0, 0, 2), Square(11, 0, 2), Square(20, 20, 1), Square(1, 0, 2)},
     {{0, 2}, {1, 4}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, Separated(c.islands));
    // The same groups, in the same order, are due for each grid setting, the smallest included.
    for (const unsigned int r : {0u, 1u, 250u})
      EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, r, NJIX::IWS_NONE), c.expected) << r;
  }
}

TEST(NGeoTopoOverlapsTest, HiddenIslandsTrianglesAndFillInsAreLeftOut)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Separated({Square(0, 0, 2), Square(1, 0, 2), Square(0, 1, 2)}));
  // The three squares overlap pairwise, so the walk from 0 takes 2 before 1. The steps below build
  // on each other, as flags set on the mesh stay set.
  ASSERT_EQ(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE), (Groups{{0, 2, 1}}));

  mesh.GetSubMesh(2).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // A hidden island drops out only when the visible working set is asked for; with IWS_NONE,
  // below, it still counts.
  EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_VISIBLE), (Groups{{0, 1}}));
  EXPECT_EQ(Mesh::PolyOverlaps(mesh, false, 250, NJIX::IWS_VISIBLE), (Set{0, 1}));
  EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE), (Groups{{0, 2, 1}}));

  for (unsigned int k = 0; k < mesh.GetSubMeshTriNB(1); ++k)
    mesh.GetTriFromSubID(1, k).SetProperty(CTriUV::PROPERTY_FILLIN);
  // Both triangles of island 1 are fill-ins now, which removes it even with IWS_NONE.
  EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE), (Groups{{0, 2}}));
  mesh.GetTriFromSubID(0, 0).UnSetProperty(CTriUV::PROPERTY_VISIBLE);
  mesh.GetTriFromSubID(0, 1).UnSetProperty(CTriUV::PROPERTY_VISIBLE);
  // With the triangles of island 0 hidden as well, only island 2 has any left to test, and one
  // island makes no group.
  EXPECT_TRUE(Mesh::IslandGroupOverlaps(mesh, false, 250, NJIX::IWS_NONE).empty());
  EXPECT_TRUE(Mesh::PolyOverlaps(mesh, false, 250, NJIX::IWS_NONE).empty());
}

TEST(NGeoTopoOverlapsTest, GridFindsWhatEveryPairTells)
{
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0.0, 20.0);
  std::uniform_real_distribution<double> offset(-0.8, 0.8);
  std::vector<Outline> islands;
  while (islands.size() < 300) {
    const CVector2 centre(place(random), place(random));
    Outline tri;
    for (unsigned int k = 0; k < 3; ++k)
      tri.push_back(centre + CVector2(offset(random), offset(random)));
    // The cross product is twice the area, so triangles below an area of 0.025 are drawn again.
    // This keeps thin ones, where rounding could decide the answer, out of the random part.
    const double area = (tri[1] - tri[0]).Cross(tri[2] - tri[0]);
    if (std::fabs(area) > 0.05)
      islands.push_back(tri);
  }
  // One long sliver across the layout, so that some boxes span many cells.
  islands.push_back({{0.5, 10.0}, {19.5, 10.2}, {10.0, 10.3}});
  CMultiMeshUV mesh;
  BuildMesh(mesh, Separated(islands));
  ASSERT_EQ(mesh.GetSubMeshsNB(), islands.size());
  const SReference reference = BruteForce(mesh, false, NJIX::IWS_NONE);
  // Makes sure the random layout produces several groups to compare.
  ASSERT_GT(reference.groups.size(), 5u);
  // From the smallest setting to one far larger than the layout needs: the grid may change how
  // pairs are found, not which ones.
  for (const unsigned int r : {0u, 1u, 3u, 17u, 250u, 1000u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Mesh::IslandGroupOverlaps(mesh, false, r, NJIX::IWS_NONE), reference.groups);
    EXPECT_EQ(Mesh::PolyOverlaps(mesh, false, r, NJIX::IWS_NONE), reference.polys);
  }
}

// --- triangles and polygons of one island

TEST(NGeoTopoOverlapsTest, FoldedStripOverlapsItself)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(3));
  CSubMesh& island = mesh.GetSubMesh(0);
  // The strip lies flat at first, so neighbours sharing edges and corners must not be reported.
  for (const unsigned int r : {0u, 2u, 50u}) {
    EXPECT_TRUE(Mesh::TriOverlaps(island, false, r).empty());
    EXPECT_TRUE(Mesh::PolygonOverlaps(island, false, r).empty());
  }
  // The last quad folded back over the first two.
  for (const unsigned int point : {6u, 7u})
    mesh.GetVert(point).SetUVW(CVector3(0.5, mesh.GetVert(point).GetUVW().y, 0.0));
  // Points 6 and 7 were the end of the strip at x = 3. At 0.5 the last quad runs from x = 2 back
  // to 0.5, over part of the first quad and the whole of the second.
  Set expected;
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    for (unsigned int k = 0; k < mesh.GetTrisNB(); ++k)
      if (k != t && Tri::TriOverlaps(mesh.GetTri(t), mesh.GetTri(k), false))
        expected.insert(t);
  ASSERT_FALSE(expected.empty());
  for (const unsigned int r : {0u, 2u, 50u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Mesh::TriOverlaps(island, false, r), expected);
    // The first two quads do not overlap each other, but each is covered by the third, so all
    // three are reported.
    EXPECT_EQ(Mesh::PolygonOverlaps(island, false, r), (Set{0, 1, 2}));
    // Only the UVs were folded; the 3D strip is still flat.
    EXPECT_TRUE(Mesh::TriOverlaps(island, true, r).empty());
  }
}

TEST(NGeoTopoOverlapsTest, TrianglesOfOnePolygonDoNotMakeItOverlap)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(1, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // A bow tie in UV: the two triangles cross whichever diagonal cut the quad.
  mesh.GetVert(2).SetUVW(CVector3(1.0, 1.0, 0.0));
  // The two upper corners have now swapped places, so the outline crosses itself.
  mesh.GetVert(3).SetUVW(CVector3(0.0, 1.0, 0.0));
  EXPECT_EQ(Mesh::TriOverlaps(island, false, 4), (Set{0, 1}));
  // Both triangles belong to the same quad, and this finder counts overlaps between different
  // polygons only.
  EXPECT_TRUE(Mesh::PolygonOverlaps(island, false, 4).empty());
}

TEST(NGeoTopoOverlapsTest, FlatIslandWithoutAreaHasNoOverlappingPolygons)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Every UV on one line, the last quad folded back.
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).SetUVW(CVector3(v < 4 ? double(v / 2) : 0.5, 0.0, 0.0));
  // The second quad runs from x = 1 back to 0.5, within the range of the first, but with every y
  // at 0 no triangle has an area, and the island must report nothing.
  EXPECT_TRUE(Mesh::PolygonOverlaps(island, false, 3).empty());
}

// The island finders against every ordered pair of the island's triangles, on layouts of a 12 by 12
// quad grid that load the search: shared edges and corners only, a fold along a grid line, most of
// the island crushed into a corner under a few huge triangles, rows collapsed into slivers, corners
// snapped onto edges, random tangles; on one thread and on several.
TEST(NGeoTopoOverlapsTest, IslandFindersFindWhatEveryPairTells)
{
  constexpr unsigned int kSide = 12;
  // Index of grid point (i, j): rows of 13 points, one more than the 12 quads.
  auto at = [](unsigned int i, unsigned int j) { return j * (kSide + 1) + i; };
  using CLayout = std::function<CVector2(unsigned int, unsigned int)>;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> jitter(-0.9, 0.9);
  // Each point is moved by up to 0.9 from its grid place. The offsets are drawn once, so the
  // layout function gives the same position whenever it is asked.
  std::vector<CVector2> tangle((kSide + 1) * (kSide + 1));
  for (unsigned int v = 0; v < tangle.size(); ++v)
    tangle[v] = CVector2(v % (kSide + 1) + jitter(random), v / (kSide + 1) + jitter(random));
  const struct
  {
    const char* name;
    CLayout uv;
    // Whether any two triangles overlap; the brute-force result is checked against it before the
    // finders are.
    bool overlaps;
  } cases[] = {
    {"flat grid", [](unsigned int i, unsigned int j) { return CVector2(i, j); }, false},
    {"folded along a grid line",
     [](unsigned int i, unsigned int j) { return CVector2(i <= 6 ? double(i) : 12.0 - i, j); }, true},
    {"crushed under huge triangles",
     [](unsigned int i, unsigned int j) {
       // Only the points of the last column with j = 0, 4, 8 and 12 go far out, such as (50000,
       // -20000) for j = 4. The others stay within a square of 0.012, so the box of the island is
       // huge and almost all of it is empty.
       if (i == kSide && j % 4 == 0)
         return CVector2(1e4 * (1.0 + j), -5e3 * j);
       return CVector2(1e-3 * i, 1e-3 * j);
     },
     true},
    {"rows collapsed into slivers",
     [](unsigned int i, unsigned int j) { return CVector2(i, j >= 4 && j <= 7 ? 4.0 : double(j)); }, true},
    {"corners snapped onto edges",
     [](unsigned int i, unsigned int j) {
       // Moves the point to the middle of the quad at its lower left, for example (4, 1) to (3.5,
       // 0.5). That is on the quad's diagonal, whichever way it was cut.
       return (i + j) % 5 == 0 && i > 0 && j > 0 ? CVector2(i - 0.5, j - 0.5) : CVector2(i, j);
     },
     true},
    {"random tangle", [&](unsigned int i, unsigned int j) { return tangle[at(i, j)]; }, true},
  };
  for (const auto& layout : cases) {
    SCOPED_TRACE(layout.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, F::QuadGrid(kSide, kSide));
    for (unsigned int j = 0; j <= kSide; ++j)
      for (unsigned int i = 0; i <= kSide; ++i) {
        const CVector2 p = layout.uv(i, j);
        mesh.GetVert(at(i, j)).SetUVW(CVector3(p.x, p.y, 0.0));
      }
    CSubMesh& island = mesh.GetSubMesh(0);
    // The reference answer from every ordered pair. A triangle counts against any other, a polygon
    // only against a triangle of a different polygon.
    Set tris, polys;
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
      for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
        if (k != t && Tri::TriOverlaps(island.GetTri(t), island.GetTri(k), false)) {
          tris.insert(island.GetTriGlobID(t));
          if (island.GetTri(t).GetPolyID() != island.GetTri(k).GetPolyID())
            polys.insert(island.GetTri(t).GetPolyID());
        }
    EXPECT_EQ(!tris.empty(), layout.overlaps);
    // Across the mesh a triangle of the same polygon counts.
    Set anyPolys;
    for (const unsigned int t : tris)
      anyPolys.insert(mesh.GetTri(t).GetPolyID());
    // The same triangles as plain arrays: corners by island vertex, positions two per vertex.
    std::vector<std::array<std::uint32_t, 3>> corners(island.GetTrisNB());
    // Corners are converted to island-local vertex ids because the position array below is filled
    // in that order.
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
      for (unsigned int k = 0; k < 3; ++k)
        corners[t][k] = island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(k));
    std::vector<double> xy(2 * std::size_t(island.GetVertsNB()));
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      xy[2 * v] = island.GetVert(v).GetUVW().x;
      xy[2 * v + 1] = island.GetVert(v).GetUVW().y;
    }
    for (const unsigned int threads : {1u, 4u}) {
      // ForcedThreads returns a reference to a shared setting, so the assignment holds for later
      // calls until it is changed again.
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      for (const unsigned int r : {0u, 1u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << " r " << r);
        EXPECT_EQ(Mesh::TriOverlaps(island, false, r), tris);
        // This form takes plain arrays and returns only a number, which must equal the size of the
        // set found above.
        EXPECT_EQ(Mesh::TriOverlapsNB(corners, xy.data(), r), tris.size());
        EXPECT_EQ(Mesh::PolygonOverlaps(island, false, r), polys);
        EXPECT_EQ(Mesh::PolyOverlaps(mesh, false, r, NJIX::IWS_NONE), anyPolys);
      }
    }
    // Back to 0, so that the forced count of 4 does not carry over to the next layout or test.
    NJIX::NParallel::Testing::ForcedThreads() = 0;
  }
}

// The island's vertex whose triangles all come latest in its triangle order.
unsigned int LateCorner(const CSubMesh& island)
{
  // Will hold the lowest triangle index of each vertex. Triangles are read from last to first, so
  // the final write is the lowest: a vertex used by triangles 5 and 2 gets 5, then 2.
  std::vector<unsigned int> first(island.GetVertsNB(), island.GetTrisNB());
  for (unsigned int t = island.GetTrisNB(); t-- > 0;)
    for (unsigned int k = 0; k < 3; ++k)
      first[island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(k))] = t;
  // The vertex with the highest of these lowest indices. A vertex in no triangle would keep the
  // start value and win, so each one must be used by some triangle; on a tie the first is taken.
  return unsigned(std::max_element(first.begin(), first.end()) - first.begin());
}

// Islands searched together on the workers: each one's answer as the island searched alone on one
// thread, at any thread count, and as the layout makes it. The grids hold their fold, or their only
// area, in their first or last triangles (the large ones over enough cells for their pairs to be
// shared out), so that a part of an island read wrongly, or left out, changes an answer.
TEST(NGeoTopoOverlapsTest, IslandsSearchedSideBySideAnswerAsEachAloneAtAnyThreadCount)
{
  using CLayout = std::function<CVector2(unsigned int, unsigned int)>;
  constexpr unsigned int kLarge = 100;
  const struct
  {
    const char* name;
    unsigned int side;
    // Gives the UV of grid point (i, j). In the first layout, rows up to 98 stay in place while
    // row 99 goes to 2 * 98 - 99 = 97 and row 100 to 96, so the end lies back over the rows before
    // it. In the second, rows 0 and 1 go to 4 and 3.
    CLayout uv;
    bool overlaps;
    // Applied after the layout has placed the other points; false unless a case sets it.
    bool raiseLateCorner = false;
  } cases[] = {
    {"large, folded in its last row", kLarge,
     [](unsigned int i, unsigned int j) { return CVector2(i, j + 2 <= kLarge ? double(j) : 2.0 * (kLarge - 2) - j); },
     true},
    {"large, folded in its first row", kLarge,
     [](unsigned int i, unsigned int j) { return CVector2(i, j >= 2 ? double(j) : 4.0 - j); }, true},
    {"large, flat", kLarge, [](unsigned int i, unsigned int j) { return CVector2(i, j); }, false},
    {"large, all on one line", kLarge, [](unsigned int i, unsigned int) { return CVector2(i, 0.0); }, false},
    // One corner is raised off the line below: the one whose triangles come latest in the
    // island's order, so that its only area lies in its last triangles.
    {"small, on one line but for one corner", 12, [](unsigned int i, unsigned int) { return CVector2(i, 0.0); },
     true, true},
    {"small, folded in its last row", 3,
     [](unsigned int i, unsigned int j) { return CVector2(i, j <= 2 ? double(j) : 1.5); }, true},
    {"small, flat", 3, [](unsigned int i, unsigned int j) { return CVector2(i, j); }, false},
  };
  // Each grid 1000 apart along x in 3D; its UVs from its layout.
  constexpr double kApart = 1000.0;
  // The grids are at most 100 wide and placed 1000 apart, so they share no points and each becomes
  // an island of its own.
  F::SFaceList input;
  for (std::size_t c = 0; c < std::size(cases); ++c)
    input = F::Joined(input, F::Moved(F::QuadGrid(cases[c].side, cases[c].side), CVector3(kApart * c, 0.0, 0.0)));
  CMultiMeshUV mesh;
  BuildMesh(mesh, input);
  ASSERT_EQ(mesh.GetSubMeshsNB(), std::size(cases));
  std::vector<const CSubMesh*> islands(std::size(cases));
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    CSubMesh& island = mesh.GetSubMesh(id);
    // Finds the case from the 3D place, so the order of the islands need not match that of the
    // cases. A vertex at x = 2100 gives 2.1 + 0.5 = 2.6, cut to case 2.
    const std::size_t c = std::size_t(island.GetVert(0).Get3D().x / kApart + 0.5);
    ASSERT_LT(c, islands.size());
    islands[c] = &island;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3 p = island.GetVert(v).Get3D();
      // The 3D points still hold the grid position, so i and j are read back from them; adding 0.5
      // before the cut guards against a value just below a whole number.
      const CVector2 uv = cases[c].uv(unsigned(p.x - kApart * c + 0.5), unsigned(p.y + 0.5));
      island.GetVert(v).SetUVW(CVector3(uv.x, uv.y, 0.0));
    }
    // Has to follow the loop above, which would otherwise put this corner back on the line.
    if (cases[c].raiseLateCorner)
      island.GetVert(LateCorner(island)).SetUVW(CVector3(0.5, 1.0, 0.0));
  }
  // The first case must be a large grid: 100 by 100 quads with two triangles each, 20000 in all.
  ASSERT_EQ(islands.front()->GetTrisNB(), 2 * kLarge * kLarge);
  for (std::size_t c = 0; c < std::size(cases); ++c)
    if (cases[c].raiseLateCorner) {
      // Confirms the layout does what the case needs. The 12 by 12 grid has 288 triangles, so any
      // with an area must have an index of at least 96.
      const CSubMesh& island = *islands[c];
      // Every triangle with an area lies past the first third (the first part at 3 threads).
      for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
        if (island.GetTri(t).Area(false, false) > 0.0)
          ASSERT_GE(3 * t, island.GetTrisNB()) << t;
    }
  std::vector<char> alone;
  std::vector<Set> polygons;
  // The baseline is searched on one thread, one island at a time.
  NJIX::NParallel::Testing::ForcedThreads() = 1;
  for (const CSubMesh* island : islands) {
    polygons.push_back(Mesh::PolygonOverlaps(*island, false, 64));
    // One flag per island, in the order of islands, the form in which the combined search returns
    // its answers.
    alone.push_back(char(!polygons.back().empty()));
  }
  // Checks the baseline itself against the layouts; otherwise a mistake common to both ways of
  // searching would go unnoticed.
  for (std::size_t c = 0; c < std::size(cases); ++c)
    EXPECT_EQ(alone[c] != 0, cases[c].overlaps) << cases[c].name;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    // The islands are handed over together, and each flag must match the one from its search
    // alone, at the same position. The loop below then repeats the single searches at this thread
    // count.
    EXPECT_EQ(Mesh::HavePolygonOverlaps(islands, false, 64), alone);
    for (std::size_t c = 0; c < std::size(cases); ++c)
      EXPECT_EQ(Mesh::PolygonOverlaps(*islands[c], false, 64), polygons[c]) << cases[c].name;
  }
  // Clears the forced count, which would otherwise stay at 7 for the tests that run after this
  // one.
  NJIX::NParallel::Testing::ForcedThreads() = 0;
}
