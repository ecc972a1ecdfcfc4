#include "lib/topology/NGeoTopoSharp.h"

#include "tests/lib/Fixtures.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace ET = NGeoTopo::EdgesTools;
using IDs = std::vector<unsigned int>;

void Build(CMultiMeshUV& mesh, const F::SFaceList& input) {
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

// Island edges that are (or are not) polygon diagonals, ascending.
IDs Edges(const CSubMesh& island, bool diagonals) {
  IDs out;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL) == diagonals) out.push_back(e);
  return out;
}

IDs AllEdges(const CSubMesh& island) {
  IDs out(island.GetEdgesNB());
  for (unsigned int e = 0; e < out.size(); ++e) out[e] = e;
  return out;
}

class NGeoTopoSharpCube : public ::testing::Test {
protected:
  void SetUp() override { Build(mesh, F::Cube(2.0)); }
  const CSubMesh& Island() const { return mesh.GetSubMesh(0); }

  CMultiMeshUV mesh;
};

TEST_F(NGeoTopoSharpCube, ThresholdFormPicksTheTwelveCubeEdges) {
  ASSERT_EQ(Island().GetEdgesNB(), 18u);
  IDs out = {99};
  ET::GetSharpestEdgeSubIDs(Island(), out, M_PI / 4.0, true);
  IDs expected = {99};  // appended to, not emptied
  const IDs cubeEdges = Edges(Island(), false);
  expected.insert(expected.end(), cubeEdges.begin(), cubeEdges.end());
  EXPECT_EQ(cubeEdges.size(), 12u);
  EXPECT_EQ(out, expected);
  // Strictly above: a right angle is not above itself.
  IDs none;
  ET::GetSharpestEdgeSubIDs(Island(), none, M_PI / 2.0, true);
  EXPECT_TRUE(none.empty());
}

TEST_F(NGeoTopoSharpCube, WeightedFormCountsTheNeighboursAngles) {
  // A cube edge: pi/2 and four right-angled neighbours, g = pi/2 + 2 pi; a face diagonal: 0 and six
  // right-angled neighbours, g = 3 pi. With a = b = 1 the values are 2.5 / 9 and 3 / 9.
  struct SCase {
    const char* name;
    double a, b, c;
    IDs expected;
  };
  const std::vector<SCase> cases = {
      {"angle only", 1.0, 0.0, 0.25, Edges(Island(), false)},
      {"diagonals score higher", 1.0, 1.0, 0.3, Edges(Island(), true)},
      {"both", 1.0, 1.0, 2.5 / 9.0 - 1e-9, AllEdges(Island())},
      {"above both", 1.0, 1.0, 3.0 / 9.0 + 1e-9, {}},
      {"zero denominator", 0.0, 0.0, 1e300, AllEdges(Island())},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    IDs out;
    ET::GetSharpestEdgeSubIDs(Island(), out, c.a, c.b, c.c, true);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(NGeoTopoSharpCube, NeighbourhoodFormWeighsParallelNeighbours) {
  // Depth 1: a cube edge's neighbours are perpendicular to it (value pi/2); a diagonal's are the six
  // cube edges at its ends, four at 45 degrees in its face: value 4 cos 45 (0 - pi/2) = -sqrt 2 pi.
  const double diagonal = -std::sqrt(2.0) * M_PI;
  struct SCase {
    const char* name;
    double threshold;
    IDs expected;
  };
  const std::vector<SCase> cases = {
      {"cube edges", 1.0, Edges(Island(), false)},
      {"just above the diagonals", diagonal + 1e-9, Edges(Island(), false)},
      {"just below the diagonals", diagonal - 1e-9, AllEdges(Island())},
      {"above the cube edges", M_PI / 2.0 + 1e-9, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    IDs out;
    ET::GetSharpestEdgeSubIDs(Island(), out, 1, c.threshold, true);
    EXPECT_EQ(out, c.expected);
  }
  // Depth 0: no neighbours, the plain angle.
  IDs plain;
  ET::GetSharpestEdgeSubIDs(Island(), plain, 0, 1.0, true);
  EXPECT_EQ(plain, Edges(Island(), false));
}

TEST(NGeoTopoSharp, SmoothAndFlatSurfacesHaveNoSharpEdges) {
  struct SCase {
    const char* name;
    F::SFaceList faces;
  };
  for (const SCase& c : {SCase{"cylinder side", F::Cylinder(24, 4)}, SCase{"flat grid", F::QuadGrid(4, 3)}}) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    IDs out;
    ET::GetSharpestEdgeSubIDs(island, out, M_PI / 4.0, true);
    ET::GetSharpestEdgeSubIDs(island, out, 1.0, 0.0, 0.25, true);
    EXPECT_TRUE(out.empty());
  }
  // Flat: nothing for any threshold >= 0, borders included.
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(3, 3));
  IDs out;
  ET::GetSharpestEdgeSubIDs(mesh.GetSubMesh(0), out, 0.0, true);
  ET::GetSharpestEdgeSubIDs(mesh.GetSubMesh(0), out, 0.0, false);
  EXPECT_TRUE(out.empty());
}

TEST(NGeoTopoSharp, NeighbouringEdgesWalkBreadthFirst) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(4, 4));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // The edge from grid point (2, 2) to (3, 2).
  const unsigned int start = island.GetEdgeSubIDFromGlobID(mesh.FindEdgeID(12, 13));
  ASSERT_NE(start, NO_PRIM_ID);
  // Brute force: walkable edges sharing a vertex with any edge of the previous ring.
  auto walkable = [&island](unsigned int e) {
    const CEdgeUV& edge = island.GetEdge(e);
    return edge.HasProperty(CEdgeUV::PROPERTY_VISIBLE) && !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
  };
  auto touches = [&island](unsigned int e, unsigned int f) {
    const CEdgeUV& a = island.GetEdge(e);
    const CEdgeUV& b = island.GetEdge(f);
    return a.GetVertID(0) == b.GetVertID(0) || a.GetVertID(0) == b.GetVertID(1) || a.GetVertID(1) == b.GetVertID(0) ||
           a.GetVertID(1) == b.GetVertID(1);
  };
  std::set<unsigned int> seen = {start};
  std::vector<std::set<unsigned int>> rings = {{start}};
  for (unsigned int depth = 1; depth <= 3; ++depth) {
    std::set<unsigned int> ring;
    for (unsigned int f = 0; f < island.GetEdgesNB(); ++f) {
      if (seen.count(f) || !walkable(f)) continue;
      for (const unsigned int e : rings.back())
        if (touches(e, f)) ring.insert(f);
    }
    seen.insert(ring.begin(), ring.end());
    rings.push_back(ring);

    SCOPED_TRACE(depth);
    IDs out;
    ET::GetNeighboringEdges(island, start, out, depth);
    // Each ring in turn, each edge once, the start never.
    std::size_t at = 0;
    for (unsigned int d = 1; d <= depth; ++d) {
      ASSERT_LE(at + rings[d].size(), out.size());
      EXPECT_EQ(std::set<unsigned int>(out.begin() + long(at), out.begin() + long(at + rings[d].size())), rings[d]);
      at += rings[d].size();
    }
    EXPECT_EQ(at, out.size());
  }
  IDs nothing;
  ET::GetNeighboringEdges(island, start, nothing, 0);
  EXPECT_TRUE(nothing.empty());
  EXPECT_THROW(ET::GetNeighboringEdges(island, island.GetEdgesNB(), nothing, 1), CCodeEx);
}

TEST(NGeoTopoSharp, HiddenEdgesAreNotWalked) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(3));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Bottom row: 0-2, 2-4, 4-6; hiding 2-4 cuts the walk along it.
  const unsigned int first = island.GetEdgeSubIDFromGlobID(mesh.FindEdgeID(0, 2));
  const unsigned int hidden = island.GetEdgeSubIDFromGlobID(mesh.FindEdgeID(2, 4));
  const unsigned int beyond = island.GetEdgeSubIDFromGlobID(mesh.FindEdgeID(4, 6));
  IDs before;
  ET::GetNeighboringEdges(island, first, before, 2);
  EXPECT_NE(std::find(before.begin(), before.end(), hidden), before.end());
  mesh.GetEdge(island.GetEdgeGlobID(hidden)).UnSetProperty(CEdgeUV::PROPERTY_VISIBLE);
  IDs after;
  ET::GetNeighboringEdges(island, first, after, 2);
  EXPECT_EQ(std::find(after.begin(), after.end(), hidden), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), beyond), after.end());
}

TEST(NGeoTopoSharp, ExtremeVerticesLieAtTheEndsOfALongStrip) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadStrip(6));
  const CSubMesh& island = mesh.GetSubMesh(0);
  auto local = [&island](unsigned int vertexID) { return island.GetVertSubIDFromGlobID(vertexID); };
  unsigned int lo = 77;
  unsigned int hi = 77;
  // All edges: the mean direction leans towards +y, so the ends are (0, 0) and (6, 1).
  ET::GetExtremumVertInAverageDirection(island, lo, hi, true);
  EXPECT_EQ(lo, local(0));
  EXPECT_EQ(hi, local(13));
  // Only the strip's long sides: direction x, so each end has two vertices and the lower id wins.
  IDs sides;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).GetVector(true).y == 0.0) sides.push_back(e);
  ET::GetExtremumVertInAverageDirection(island, sides, lo, hi, false);
  EXPECT_EQ(lo, std::min(local(0), local(1)));
  EXPECT_EQ(hi, std::min(local(12), local(13)));
  EXPECT_THROW(ET::GetExtremumVertInAverageDirection(island, IDs{island.GetEdgesNB()}, lo, hi, true), CCodeEx);
}

}  // namespace
}  // namespace NJIX
