/*
 * Checks that chosen vertices of a mesh island get joined by a network of edges of least total
 * length, on a flat grid small enough to work the lengths out by hand. The fixture builds the grid
 * once per test and turns grid positions into island-local ids. Its helpers then measure an edge
 * list by total length and by whether it holds the vertices in one piece, so most checks don't
 * depend on which of several equally short paths was taken. Later tests take the stages one by
 * one: the table of paths, the links between neighbouring regions, the arrays prepared ahead, and
 * the spanning tree with its path extraction.
 */
#include "lib/seams/CNetworkSelection.h"

#include "tests/lib/Fixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CGraphKruskal.h"
#include "lib/seams/CShortestPathParam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
using IDs = std::vector<unsigned int>;

class CNetworkSelectionTest : public ::testing::Test
{
protected:
  // A flat grid of 6 by 4 unit quads: points (i, j) have global id j * 7 + i.
  void SetUp() override
  {
    ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(6, 4)), 0u);
    mesh.Upgrade(false);
    // The helpers below read island 0 only, so a grid that came out in several pieces has to stop
    // the test here.
    ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  }
  CSubMesh& Island() { return mesh.GetSubMesh(0); }
  // Gives the island-local id that the selection calls take, not the global one: V(3, 2) looks up
  // global id 2 * 7 + 3 = 17.
  unsigned int V(unsigned int i, unsigned int j) { return Island().GetVertSubIDFromGlobID(j * 7 + i); }
  // An edge record holds global vertex ids, so both ends are converted before they can be compared
  // with V() or used as an index into per-vertex arrays.
  std::pair<unsigned int, unsigned int> Ends(unsigned int e)
  {
    const CEdgeUV& edge = Island().GetEdge(e);
    return {Island().GetVertSubIDFromGlobID(edge.GetVertID(0)), Island().GetVertSubIDFromGlobID(edge.GetVertID(1))};
  }
  // The vertices the edges touch, and whether all of `vertices` are in one piece of them.
  bool Joins(const IDs& edges, const IDs& vertices)
  {
    // Union-find over the island's vertices: each starts as its own root, and every edge then
    // merges the pieces of its two ends.
    std::vector<unsigned int> parent(Island().GetVertsNB());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](unsigned int v) {
      while (parent[v] != v)
        v = parent[v] = parent[parent[v]];
      return v;
    };
    for (const unsigned int e : edges) {
      const auto [a, b] = Ends(e);
      parent[find(a)] = find(b);
    }
    // With no vertices the body never runs, so front() is not reached on an empty list and the
    // answer is true.
    for (const unsigned int v : vertices)
      if (find(v) != find(vertices.front()))
        return false;
    return true;
  }
  double Length(const IDs& edges)
  {
    double length = 0.0;
    for (const unsigned int e : edges)
      length += Island().GetEdge(e).GetLen(true);
    return length;
  }
  IDs Select(const IDs& vertices, const CShortestPathParam& param, const std::string& protect = "")
  {
    CProgress progress;
    // Starts with an entry that is no edge of this small grid: a result that was appended to
    // instead of replaced would still carry it.
    IDs edges{999u};
    CNetworkSelection().Do(Island(), progress, vertices, edges, param, protect);
    EXPECT_DOUBLE_EQ(progress.GetValue(), 1.0);
    return edges;
  }

  CMultiMeshUV mesh;
  // Left at its defaults by every test; those that forbid edges set them on a copy.
  CShortestPathParam param;
};

TEST_F(CNetworkSelectionTest, JoinsTheVerticesByTheirSpanningNetwork)
{
  struct SCase
  {
    const char* name;
    std::vector<std::pair<unsigned int, unsigned int>> points;
    double length; // of the cheapest network along grid lines
  };
  // The lengths are those of a spanning tree over the grid distances between the points. Four
  // corners lie 6, 6, 4 and 4 apart along the sides, and the tree takes 4 + 4 + 6 = 14. With (3,
  // 2) between opposite corners it takes 5 + 5 = 10.
  const std::vector<SCase> cases = {
    {"no vertex", {}, 0.0},
    {"one vertex", {{2, 2}}, 0.0},
    {"the same vertex twice", {{2, 2}, {2, 2}}, 0.0},
    {"two corners along the border", {{0, 0}, {6, 0}}, 6.0},
    {"three corners", {{0, 0}, {6, 0}, {6, 4}}, 10.0},
    {"a middle vertex between two", {{0, 0}, {3, 0}, {6, 0}}, 6.0},
    {"four corners", {{0, 0}, {6, 0}, {0, 4}, {6, 4}}, 14.0},
    {"a middle vertex inside", {{0, 0}, {6, 4}, {3, 2}}, 10.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    IDs vertices;
    for (const auto& [i, j] : c.points)
      vertices.push_back(V(i, j));
    const IDs edges = Select(vertices, param);
    EXPECT_DOUBLE_EQ(Length(edges), c.length);
    if (!vertices.empty()) {
      EXPECT_TRUE(Joins(edges, vertices));
    }
    // Paths of one network may run over the same edge, which still has to be listed once.
    EXPECT_EQ(std::set<unsigned int>(edges.begin(), edges.end()).size(), edges.size());
  }
}

TEST_F(CNetworkSelectionTest, ForbiddenAndProtectedEdgesAreAvoided)
{
  // A wall up the middle with one gap at the top: the path from (0, 0) to (6, 0) goes round it,
  // 14 long instead of 6. Forbidden: every edge at column 3 below the top row. Protected: columns 2
  // to 4 below the top row, so edges between two of them average 1.
  IDs wall;
  // Any edge with an end on the column counts, so crossings and diagonals are closed as well as
  // the column itself. An edge between two wall vertices matches for both values of j and is
  // listed twice, which the count of 0 below doesn't mind.
  for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e) {
    const auto [a, b] = Ends(e);
    for (unsigned int j = 0; j < 4; ++j)
      if (a == V(3, j) || b == V(3, j))
        wall.push_back(e);
  }
  std::vector<double> protect(Island().GetVertsNB(), 0.0);
  for (unsigned int i = 2; i <= 4; ++i)
    for (unsigned int j = 0; j < 4; ++j)
      protect[V(i, j)] = 1.0;
  // The weights are found by name: one value per island vertex, stored under the name that Select
  // passes on.
  Island().Add("Protect", CRef(protect));

  CShortestPathParam forbidding = param;
  forbidding.m_ForbiddenEdges = wall;
  const IDs aroundForbidden = Select({V(0, 0), V(6, 0)}, forbidding);
  const IDs aroundProtected = Select({V(0, 0), V(6, 0)}, param, "Protect");
  for (const IDs& edges : {aroundForbidden, aroundProtected}) {
    EXPECT_TRUE(Joins(edges, {V(0, 0), V(6, 0)}));
    // Four up, six across the free top row and four down make 14.
    EXPECT_NEAR(Length(edges), 14.0, 1e-9);
  }
  for (const unsigned int e : aroundForbidden)
    EXPECT_EQ(std::count(wall.begin(), wall.end(), e), 0);
  // A sum of 2 would need both ends protected, so the path may touch the patch with one end but
  // not run inside it.
  for (const unsigned int e : aroundProtected)
    EXPECT_LT(protect[Ends(e).first] + protect[Ends(e).second], 2.0);
}

TEST_F(CNetworkSelectionTest, PathsTableHasOneRowPerLinkedVertex)
{
  CProgress progress;
  CNetworkSelection::TPaths paths;
  // Five ids go in over the two lists but only three differ, and rows follow first appearance: (0,
  // 0), (6, 0), (6, 4). So paths[0][1] is the bottom side with 6 edges and paths[1][2] the right
  // side with 4.
  CNetworkSelection::GetAllPossiblePaths(Island(), progress, {V(0, 0), V(6, 0), V(0, 0)}, {V(6, 0), V(6, 4)}, paths,
                                         param, "");
  ASSERT_EQ(paths.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(paths[r].size(), 3u);
    EXPECT_TRUE(paths[r][r].empty());
  }
  EXPECT_EQ(paths[0][1].size(), 6u);
  EXPECT_EQ(paths[1][2].size(), 4u);
  // The vertex count is one past the last valid local id, the smallest id that must be refused.
  EXPECT_THROW(CNetworkSelection::GetAllPossiblePaths(Island(), progress, {Island().GetVertsNB()}, {}, paths, param, ""),
               CCodeEx);
}

TEST_F(CNetworkSelectionTest, RegionsLinkOnlyNeighbours)
{
  // The middle vertex's region runs up the whole middle column: the outer two never meet.
  CProgress progress;
  std::vector<CNetworkSelection::CRegionLink> links;
  // Returns the number of distinct vertices, 3 of the 4 given; a and b of a link index that
  // reduced list, not the list passed in.
  EXPECT_EQ(CNetworkSelection::GetRegionLinks(Island(), progress, {V(0, 0), V(3, 0), V(6, 0), V(3, 0)}, links, param, ""),
            3u);
  ASSERT_EQ(links.size(), 2u);
  const IDs ends[] = {{V(0, 0), V(3, 0)}, {V(3, 0), V(6, 0)}};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(links[k].a, unsigned(k));
    EXPECT_EQ(links[k].b, unsigned(k) + 1);
    EXPECT_TRUE(Joins(links[k].edges, ends[k]));
    EXPECT_DOUBLE_EQ(Length(links[k].edges), 3.0);
  }
  // A single vertex has nothing to link to, and the links of the call before must be gone.
  EXPECT_EQ(CNetworkSelection::GetRegionLinks(Island(), progress, {V(2, 2)}, links, param, ""), 1u);
  EXPECT_TRUE(links.empty());
  EXPECT_THROW(CNetworkSelection::GetRegionLinks(Island(), progress, {0, Island().GetVertsNB()}, links, param, ""),
               CCodeEx);
}

// The arrays Prepare makes hold the island's links as its records do, and with the shape made ahead
// give the links and the network made without it, edge for edge: on a bumped grid (creases of every
// size), with a forbidden line whose inner vertices leave only by their first edge, and with a
// protected patch.
TEST_F(CNetworkSelectionTest, PreparedArraysGiveTheSameNetwork)
{
  {
    // Read on the still flat grid and dropped at the end of this block, before the points are
    // moved below.
    const CNetworkSelection::CPrepared arrays = CNetworkSelection::Prepare(Island(), param, false);
    EXPECT_FALSE(arrays.hasShape);
    // The links of vertex m sit from start[m] up to, not including, start[m + 1], hence one entry
    // more than there are vertices.
    ASSERT_EQ(arrays.start.size(), Island().GetVertsNB() + 1u);
    for (unsigned int m = 0; m < Island().GetVertsNB(); ++m) {
      const CVertexUV& vertex = Island().GetVert(m);
      ASSERT_EQ(arrays.start[m + 1] - arrays.start[m], vertex.GetEdgesNB());
      for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
        const unsigned int at = arrays.start[m] + k;
        const unsigned int e = Island().GetEdgeSubIDFromGlobID(vertex.GetEdgeID(k));
        EXPECT_EQ(arrays.edges[at], e);
        EXPECT_EQ(arrays.diagonals[at] != 0, Island().GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
        const auto [a, b] = Ends(e);
        EXPECT_EQ(arrays.others[at], a == m ? b : a);
      }
    }
    ASSERT_EQ(arrays.ends.size(), Island().GetEdgesNB());
    for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e)
      EXPECT_EQ((std::pair{arrays.ends[e][0], arrays.ends[e][1]}), Ends(e));
  }

  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v) {
    const CVector3 p = Island().GetVert(v).Get3D();
    Island().GetVert(v).Set3D(CVector3(p.x, p.y, 0.3 * std::sin(1.3 * p.x + 0.7 * p.y * p.y)));
  }
  IDs line;
  for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e) {
    const auto [a, b] = Ends(e);
    // Ordering both pairs makes the match independent of an edge's direction. minmax returns
    // references here, to temporaries for the V() pair, so the comparison has to stay within one
    // expression.
    for (unsigned int j = 0; j < 3; ++j)
      if (std::minmax(a, b) == std::minmax(V(3, j), V(3, j + 1)))
        line.push_back(e);
  }
  ASSERT_EQ(line.size(), 3u);
  std::vector<double> protect(Island().GetVertsNB(), 0.0);
  protect[V(5, 3)] = protect[V(5, 2)] = protect[V(4, 3)] = 1.0;
  Island().Add("Protect", CRef(protect));
  struct SCase
  {
    const char* name;
    IDs forbidden;
    const char* protect;
  };
  const SCase cases[] = {{"open grid", {}, ""}, {"forbidden line", line, ""}, {"protected patch", line, "Protect"}};
  const IDs vertices{V(0, 0), V(6, 0), V(3, 4), V(2, 1), V(5, 1), V(6, 4)};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CShortestPathParam asked = param;
    asked.m_ForbiddenEdges = c.forbidden;
    // Made after the points were moved, and anew for each case from the same parameters as the
    // calls below, since the forbidden edges differ between cases.
    const CNetworkSelection::CPrepared prepared = CNetworkSelection::Prepare(Island(), asked);
    CProgress progress;
    std::vector<CNetworkSelection::CRegionLink> plain, ahead;
    CNetworkSelection::GetRegionLinks(Island(), progress, vertices, plain, asked, c.protect);
    CNetworkSelection::GetRegionLinks(Island(), progress, vertices, ahead, asked, c.protect, &prepared);
    ASSERT_EQ(ahead.size(), plain.size());
    // Two empty lists would agree as well and prove nothing.
    ASSERT_FALSE(plain.empty());
    for (std::size_t k = 0; k < plain.size(); ++k) {
      EXPECT_EQ(ahead[k].a, plain[k].a);
      EXPECT_EQ(ahead[k].b, plain[k].b);
      EXPECT_EQ(ahead[k].edges, plain[k].edges);
    }
    IDs network{999u}, networkAhead{999u};
    CNetworkSelection().Do(Island(), progress, vertices, network, asked, c.protect);
    CNetworkSelection().Do(Island(), progress, vertices, networkAhead, asked, c.protect, &prepared);
    EXPECT_EQ(networkAhead, network);
    EXPECT_FALSE(network.empty());
  }
}

TEST_F(CNetworkSelectionTest, SpanningTreeNeedsALink)
{
  CGraphKruskal kruskal;
  EXPECT_FALSE(CNetworkSelection::ComputeMST(kruskal, {}, {}));
  // DBL_MAX marks a pair without a path, so a table holding nothing else yields no link and no
  // tree.
  EXPECT_FALSE(CNetworkSelection::ComputeMST(kruskal, {{DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}}, {}));
  EXPECT_EQ(kruskal.GetLinksNB(), 0u);
  // Only the upper triangle (diagonal included) becomes links.
  ASSERT_TRUE(CNetworkSelection::ComputeMST(kruskal, {{0.0, 2.0, 5.0}, {2.0, 0.0, 1.0}, {5.0, 1.0, 0.0}}, {}));
  // Three diagonal entries and three above them make 6.
  EXPECT_EQ(kruskal.GetLinksNB(), 6u);
  IDs edges;
  // The tree takes 1-2 at cost 1 and 0-1 at cost 2, and leaves out 0-2 at cost 5; their paths are
  // {3} and {1}, so edge 2 must not appear.
  CNetworkSelection::ExtractPaths(kruskal, {{{}, {1}, {2}}, {{1}, {}, {3}}, {{2}, {3}, {}}}, edges);
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (IDs{1, 3}));
}

}
}
