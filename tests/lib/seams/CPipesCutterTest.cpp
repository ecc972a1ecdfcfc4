/*
 * Checks how CPipesCutter picks groups of seed edges on an island and joins them with cut paths.
 * Most tests build a one-island mesh, flag edges where the case needs it, call Do and measure the
 * edges it returns by count, length or height. Flags and mesh settings have to be in place before
 * Do runs, since it reads them from the island it is given. The last test skips the path search
 * and hands MSTLink a ready matrix of paths.
 */
#include "lib/seams/CPipesCutter.h"

#include "tests/lib/Fixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CShortestPathParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
using IDs = std::vector<unsigned int>;

// Returns void because ASSERT macros need that; a failed one leaves only this helper, and the
// calling test goes on.
void Build(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  // The tests read island 0 alone, so the faces must not fall apart into several islands.
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

double Length(const CSubMesh& island, const IDs& edges)
{
  double length = 0.0;
  for (const unsigned int e : edges)
    length += island.GetEdge(e).GetLen(true);
  return length;
}

// The z of the ends of the edges (the path's vertices), sorted.
std::set<double> Heights(const CSubMesh& island, const IDs& edges)
{
  // Rounding to 1e-6 merges the two readings of a vertex shared by neighbouring edges: a path of 4
  // edges has 8 ends but 5 heights.
  std::set<double> heights;
  for (const unsigned int e : edges)
    for (unsigned int k = 0; k < 2; ++k)
      heights.insert(std::round(island.GetEdge(e).GetVert(k).Get3D().z * 1e6) / 1e6);
  return heights;
}

// Border edges at height z of a tube.
IDs LoopAt(const CSubMesh& island, double z)
{
  IDs loop;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // Both ends must lie at z: an edge running up the side has one end there, and a ring inside
    // the tube lacks the border flag.
    if (edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) && std::abs(edge.GetVert(0).Get3D().z - z) < 1e-9 &&
        std::abs(edge.GetVert(1).Get3D().z - z) < 1e-9)
      loop.push_back(e);
  }
  return loop;
}

TEST(CPipesCutterTest, TubeOpenAtBothEndsGetsOnePathBetweenItsLoops)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Cylinder(10, 4, 3.0, 1.0));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const IDs edges = CPipesCutter::Do(island, CShortestPathParam(), "", {}, false, true, true);
  // The straight line up the side: four edges from z = 0 to z = 1.
  EXPECT_EQ(edges.size(), 4u);
  // Four edges could still include a slanted one; a total of 1.0, the distance between the loops,
  // leaves only the straight line.
  EXPECT_NEAR(Length(island, edges), 1.0, 1e-9);
  EXPECT_EQ(Heights(island, edges), (std::set<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
}

// A path needs two groups to join, so cases with one group or none expect 0 edges. Flagging the
// bottom loop as lying on the plane takes it out of the border seeds; passing it as extras brings
// it back, and extras that repeat a border loop still give one path of 4.
TEST(CPipesCutterTest, SeedsDecideTheGroups)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    bool halved;         // "CreationInfo.Mode" bit 0x1, the bottom loop on the symmetry plane
    bool bottomAsExtras; // the bottom loop handed in as extra edges
    bool borders;
    std::size_t edges;
  };
  const std::vector<SCase> cases = {
    {"one loop only", F::QuadGrid(3, 3), false, false, true, 0},
    {"closed", F::Torus(8, 6), false, false, true, 0},
    {"tube without border seeds", F::Cylinder(10, 4, 3.0, 1.0), false, false, false, 0},
    {"halved tube: the plane is no border", F::Cylinder(10, 4, 3.0, 1.0), true, false, true, 0},
    {"halved tube with the plane as extras", F::Cylinder(10, 4, 3.0, 1.0), true, true, true, 4},
    {"tube whose extras repeat its seeds", F::Cylinder(10, 4, 3.0, 1.0), false, true, true, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    CSubMesh& island = mesh.GetSubMesh(0);
    const IDs bottom = LoopAt(island, 0.0);
    if (c.halved) {
      // The mode is stored on the mesh, not on the island, and Do has no argument for it.
      mesh.SetInt("CreationInfo.Mode") = 1;
      for (const unsigned int e : bottom)
        island.GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
    }
    const IDs edges =
      CPipesCutter::Do(island, CShortestPathParam(), "", c.bottomAsExtras ? bottom : IDs{}, false, c.borders, true);
    EXPECT_EQ(edges.size(), c.edges);
  }
}

TEST(CPipesCutterTest, SelectedEdgesSeedGroupsOfTheirOwn)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(6, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Two selected edges at both ends of the strip (its short sides), borders not taken.
  IDs ends;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    const double x0 = edge.GetVert(0).Get3D().x, x1 = edge.GetVert(1).Get3D().x;
    // Equal x at both ends rules out diagonals and the long sides; 0 and 6 rule out the crossings
    // between quads. Grid coordinates are whole numbers, so exact comparison holds.
    if (x0 == x1 && (x0 == 0.0 || x0 == 6.0))
      ends.push_back(e);
  }
  ASSERT_EQ(ends.size(), 2u);
  for (const unsigned int e : ends)
    island.GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  // With the selection switch off the flags alone seed nothing.
  EXPECT_TRUE(CPipesCutter::Do(island, CShortestPathParam(), "", {}, false, false, false).empty());
  const IDs edges = CPipesCutter::Do(island, CShortestPathParam(), "", {}, true, false, false);
  EXPECT_NEAR(Length(island, edges), 6.0, 1e-9);
  // The edge count is one past the last valid index, so this extra edge must be refused.
  EXPECT_THROW(CPipesCutter::Do(island, CShortestPathParam(), "", {island.GetEdgesNB()}, false, true, true), CCodeEx);
}

TEST(CPipesCutterTest, SpanningTreeTakesOneOfTwoMirroredPaths)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(3, 1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Three groups; [0][1] and [1][0] both hold a path, as do [1][2] and [2][1]; [0][2] is costly.
  const CPipesCutter::TPaths paths = {{{}, {0}, {1, 2, 3, 4}}, {{0}, {}, {5}}, {{1, 2, 3, 4}, {5}, {}}};
  // An entry already in the list shows that MSTLink appends and leaves earlier content alone.
  IDs edges{77u};
  CPipesCutter::MSTLink(island, paths, edges);
  // Two links join three groups: 77 plus edges 0 and 5 makes 3. A link taken from both mirrored
  // cells would repeat its edge.
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0], 77u);
  EXPECT_EQ(std::set<unsigned int>(edges.begin() + 1, edges.end()), (std::set<unsigned int>{0, 5}));
  IDs none;
  // An empty cell means no path, not a free one, so two groups without a path stay unlinked.
  CPipesCutter::MSTLink(island, {{{}, {}}, {{}, {}}}, none);
  EXPECT_TRUE(none.empty());
}

}
}
