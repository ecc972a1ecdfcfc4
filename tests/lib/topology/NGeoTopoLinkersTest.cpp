/*
 * Checks the linkers that join one source group of an island to its other groups by cheapest paths
 * along mesh edges. Each test calls Use first, which builds a mesh of exactly one island and sizes
 * the weights to its edges; the linker then reads both, and tests change the weights to steer or
 * block routes. Expected results are either spelled out as id lists or come from a plain
 * relaxation search, Distances, whose costs are compared with those EdgePathCost adds up while
 * walking a returned path. Ids given to the linker and returned by it are local to the island, so
 * global mesh ids go through V, Vs and E first.
 */
#include "lib/topology/NGeoTopoLinkers.h"

#include "tests/lib/Fixtures.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace VT = NGeoTopo::VertTools;
namespace ET = NGeoTopo::EdgesTools;
using IDs = std::vector<unsigned int>;
using Groups = std::vector<IDs>;

// The ASSERT macros need a function returning void, so the mesh is filled through a reference. The
// fixture reads only island 0, hence the check that there is exactly one.
void Build(CMultiMeshUV& mesh, const F::SFaceList& input) {
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

// A flat grid of nx by ny squares, each cut into two triangles (no polygon diagonals).
F::SFaceList TriGrid(unsigned int nx, unsigned int ny) {
  // Corners 0, 1, 2, 3 become triangles 0, 1, 2 and 0, 2, 3. Their common side 0-2 is then an
  // ordinary edge between two polygons that a path may follow, not a diagonal inside one.
  F::SFaceList out = F::QuadGrid(nx, ny);
  std::vector<std::vector<unsigned int>> tris;
  for (const auto& quad : out.polys) {
    tris.push_back({quad[0], quad[1], quad[2]});
    tris.push_back({quad[0], quad[2], quad[3]});
  }
  out.polys = tris;
  return out;
}

class NGeoTopoLinkersTest : public ::testing::Test {
protected:
  void Use(const F::SFaceList& faces) {
    Build(mesh, faces);
    // One weight per island-local edge. At 1.0 each, the cost of a path is its number of edges.
    weights.assign(Island().GetEdgesNB(), 1.0);
  }
  const CSubMesh& Island() const { return mesh.GetSubMesh(0); }
  // Island-local id of global vertex v.
  unsigned int V(unsigned int v) const { return Island().GetVertSubIDFromGlobID(v); }
  // Keeps the order of the input, so the result can be compared with a path as well as used as a
  // group.
  IDs Vs(const IDs& globals) const {
    IDs out;
    for (const unsigned int v : globals) out.push_back(V(v));
    return out;
  }
  // Looks the edge up by its global end points, then converts its id, since weights and returned
  // edge paths use island-local ids.
  unsigned int E(unsigned int a, unsigned int b) const { return Island().GetEdgeSubIDFromGlobID(mesh.FindEdgeID(a, b)); }
  // The rule the linker is held to: a polygon's inner diagonal is no route, a weight of DBL_MAX
  // blocks an edge, and with bordersOnly an edge must also lie on the island's outline.
  bool Usable(unsigned int e, bool bordersOnly) const {
    const CEdgeUV& edge = Island().GetEdge(e);
    return !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) && weights[e] < DBL_MAX && (!bordersOnly || edge.IsFrontier());
  }
  std::pair<unsigned int, unsigned int> Ends(unsigned int e) const {
    const CEdgeUV& edge = Island().GetEdge(e);
    return {V(edge.GetVertID(0)), V(edge.GetVertID(1))};
  }
  // Least cost from any source vertex, by Bellman-Ford; DBL_MAX where unreachable.
  std::vector<double> Distances(const IDs& sources, bool bordersOnly) const {
    std::vector<double> dist(Island().GetVertsNB(), DBL_MAX);
    for (const unsigned int s : sources) dist[s] = 0.0;
    // With positive weights a cheapest path visits no vertex twice, so as many rounds as there are
    // vertices are enough. A round that changes nothing ends the search early.
    for (unsigned int round = 0; round < Island().GetVertsNB(); ++round) {
      bool changed = false;
      for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e) {
        if (!Usable(e, bordersOnly)) continue;
        const auto [a, b] = Ends(e);
        // Edges have no direction, so each one is relaxed both ways. An end not reached yet is
        // skipped, as DBL_MAX is a marker there and not a cost to add to.
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
          if (dist[from] < DBL_MAX && dist[from] + weights[e] < dist[to]) {
            dist[to] = dist[from] + weights[e];
            changed = true;
          }
      }
      if (!changed) break;
    }
    return dist;
  }
  // Cost of an edge path that must run from a source vertex to a member of the group.
  double EdgePathCost(const IDs& path, const IDs& sources, const IDs& group) {
    double cost = 0.0;
    unsigned int at = NO_PRIM_ID;
    for (std::size_t k = 0; k < path.size(); ++k) {
      const auto [a, b] = Ends(path[k]);
      EXPECT_TRUE(Usable(path[k], false));
      if (k == 0) {
        // The first edge has no predecessor to give its direction, so the walk leaves from the end
        // that is a source. With source 0 and edge 0-2, at becomes 2; if neither end is a source,
        // the next check fails.
        at = std::count(sources.begin(), sources.end(), a) ? b : a;
        EXPECT_TRUE(std::count(sources.begin(), sources.end(), at == a ? b : a)) << "path does not start at the source";
      } else {
        EXPECT_TRUE(a == at || b == at) << "edges not consecutive";
        at = a == at ? b : a;
      }
      cost += weights[path[k]];
    }
    // After the last edge, at is the vertex where the path stops. An empty path leaves it at
    // NO_PRIM_ID and fails here, so callers handle groups without a path beforehand.
    EXPECT_TRUE(std::count(group.begin(), group.end(), at)) << "path does not end in the group";
    return cost;
  }

  CMultiMeshUV mesh;
  // Indexed by island-local edge id; DBL_MAX blocks the edge.
  std::vector<double> weights;
};

TEST_F(NGeoTopoLinkersTest, TwoGroupsAreJoinedByTheChainBetweenThem) {
  Use(F::QuadStrip(5));
  // Bottom row 0, 2, 4, ... 10.
  Groups out;
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({10})}, weights, out, true, false, false);
  // The result has one slot per group, and the slot of the source group stays empty.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].empty());
  EXPECT_EQ(out[1], (IDs{E(0, 2), E(2, 4), E(4, 6), E(6, 8), E(8, 10)}));
  // Asked for vertices instead of edges, the linker lists them from the group back to the source,
  // the reverse of the edge order above.
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({10})}, weights, out, false, false, false);
  EXPECT_EQ(out[1], Vs({10, 8, 6, 4, 2, 0}));
}

TEST_F(NGeoTopoLinkersTest, PathsMatchABruteForceSearch) {
  Use(TriGrid(6, 5));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> cost(0.1, 3.0);
  std::uniform_int_distribution<unsigned int> vertex(0, Island().GetVertsNB() - 1);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    for (double& w : weights) w = cost(random);
    // A few blocked edges.
    for (int k = 0; k < 6; ++k) weights[random() % weights.size()] = DBL_MAX;
    // Group 0 is the source; the other three are targets.
    Groups groups(4);
    for (IDs& group : groups) {
      const unsigned int size = 1 + random() % 3;
      for (unsigned int k = 0; k < size; ++k) group.push_back(vertex(random));
    }
    // A vertex listed twice belongs to the later group: keep the groups apart.
    for (std::size_t g = 1; g < groups.size(); ++g)
      for (std::size_t h = 0; h < g; ++h)
        for (const unsigned int v : groups[g]) std::erase(groups[h], v);
    // The clean-up above removes vertices from earlier groups, so it can leave the source group
    // with none.
    if (groups[0].empty()) continue;
    const std::vector<double> dist = Distances(groups[0], false);
    Groups out;
    VT::VertGroupLinker(Island(), 0, groups, weights, out, true, false, false);
    ASSERT_EQ(out.size(), groups.size());
    EXPECT_TRUE(out[0].empty());
    for (std::size_t g = 1; g < groups.size(); ++g) {
      SCOPED_TRACE(g);
      double best = DBL_MAX;
      // A group is reached at its cheapest member, so its expected cost is the least distance
      // among its vertices.
      for (const unsigned int v : groups[g]) best = std::min(best, dist[v]);
      if (best == DBL_MAX || groups[g].empty()) {
        EXPECT_TRUE(out[g].empty());
        continue;
      }
      ASSERT_FALSE(out[g].empty());
      // Compares costs and not edges, so another path of equal cost would pass too. The tolerance
      // allows for sums added in a different order.
      EXPECT_NEAR(EdgePathCost(out[g], groups[0], groups[g]), best, 1e-9);
    }
  }
}

TEST_F(NGeoTopoLinkersTest, AGroupOnTheWayGetsItsOwnPath) {
  Use(F::QuadStrip(6));
  Groups out;
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({12}), Vs({6})}, weights, out, false, false, false);
  // Vertex 6 lies on the way to 12. Its group gets its own path, and the path of group 1 runs on
  // through it to the source instead of stopping there.
  EXPECT_EQ(out[2], Vs({6, 4, 2, 0}));
  EXPECT_EQ(out[1], Vs({12, 10, 8, 6, 4, 2, 0}));
}

TEST_F(NGeoTopoLinkersTest, VertexPathsRunFromTheGroupsNearestMemberToTheSource) {
  Use(TriGrid(4, 4));
  Groups out;
  // Group 1 has a near and a far member; the path ends at the near one.
  VT::VertGroupLinker(Island(), 0, {Vs({0, 1}), Vs({24, 3})}, weights, out, false, false, false);
  // From 3 the nearest source is 1, two edges away by way of 2, which makes three vertices; source
  // 0 and member 24 are both farther.
  ASSERT_FALSE(out[1].empty());
  EXPECT_EQ(out[1].front(), V(3));
  EXPECT_EQ(out[1].back(), V(1));
  EXPECT_EQ(out[1].size(), 3u);
}

TEST_F(NGeoTopoLinkersTest, AVertexListedTwiceBelongsToTheLaterGroup) {
  Use(F::QuadStrip(4));
  Groups out;
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({6}), Vs({6})}, weights, out, false, false, false);
  // Vertex 6 counts for group 2 alone, which leaves group 1 with no member to reach.
  EXPECT_TRUE(out[1].empty());
  EXPECT_EQ(out[2], Vs({6, 4, 2, 0}));
  // A source vertex listed in a later group reaches it without a path; the others are still linked.
  VT::VertGroupLinker(Island(), 0, {Vs({0, 8}), Vs({4}), Vs({8})}, weights, out, false, false, false);
  EXPECT_TRUE(out[2].empty());
  // Vertex 4 is two edges from 0 and two from 8, so the path has three vertices whichever source
  // it ends at.
  EXPECT_EQ(out[1].size(), 3u);
}

TEST_F(NGeoTopoLinkersTest, UnreachableGroupsAndEmptySourcesGiveNothing) {
  Use(F::QuadStrip(4));
  // Block every edge between x = 2 and x = 3.
  for (unsigned int e = 0; e < Island().GetEdgesNB(); ++e) {
    const auto [a, b] = Ends(e);
    const unsigned int lo = std::min(Island().GetVertGlobID(a), Island().GetVertGlobID(b));
    const unsigned int hi = std::max(Island().GetVertGlobID(a), Island().GetVertGlobID(b));
    // The strip numbers its points two per x step, so ids 0 to 5 lie at x = 2 or less and 6
    // onwards at x = 3 or more. An edge with one end in each range crosses the cut.
    if (lo <= 5 && hi >= 6) weights[e] = DBL_MAX;
  }
  Groups out;
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({8}), Vs({2})}, weights, out, true, false, false);
  EXPECT_TRUE(out[1].empty());
  // A blocked group does not hold up the others: 2 lies on the source's side of the cut and is
  // still linked.
  EXPECT_EQ(out[2], IDs{E(0, 2)});
  VT::VertGroupLinker(Island(), 0, {IDs{}, Vs({8})}, weights, out, true, false, false);
  EXPECT_TRUE(out[0].empty());
  EXPECT_TRUE(out[1].empty());
}

TEST_F(NGeoTopoLinkersTest, BordersOnlyKeepsToTheOutline) {
  Use(TriGrid(3, 3));
  Groups out;
  VT::VertGroupLinker(Island(), 0, {Vs({5}), Vs({10})}, weights, out, true, true, false);
  // Interior vertices cannot be reached along borders.
  EXPECT_TRUE(out[1].empty());
  VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({15})}, weights, out, true, true, false);
  // 0 and 15 are opposite corners of a 3 by 3 grid, so the outline takes 3 + 3 edges whichever way
  // round it goes.
  ASSERT_EQ(out[1].size(), 6u);
  for (const unsigned int e : out[1]) EXPECT_TRUE(Island().GetEdge(e).IsFrontier());
  EXPECT_NEAR(EdgePathCost(out[1], Vs({0}), Vs({15})), Distances(Vs({0}), true)[V(15)], 1e-12);
}

TEST_F(NGeoTopoLinkersTest, TheJunctionRuleKeepsToTheFirstEdgeWhereTwoBlockedEdgesMeet) {
  Use(F::QuadGrid(2, 2));
  const CSubMesh& island = Island();
  const unsigned int centre = V(4);
  const CVertexUV& vertex = island.GetVert(centre);
  // Block two rails at the centre that are not its first edge; aim at a neighbour across another.
  IDs rails;
  // Collects the centre's remaining real edges by global id. Edge 0 is left out because the
  // junction rule singles it out.
  for (unsigned int k = 1; k < vertex.GetEdgesNB(); ++k)
    if (!vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) rails.push_back(vertex.GetEdgeID(k));
  ASSERT_FALSE(vertex.GetEdge(0).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
  ASSERT_GE(rails.size(), 3u);
  // Two of the centre's four rails are now blocked, which leaves its first edge and rails[2] open.
  weights[island.GetEdgeSubIDFromGlobID(rails[0])] = DBL_MAX;
  weights[island.GetEdgeSubIDFromGlobID(rails[1])] = DBL_MAX;
  const unsigned int target = V(mesh.GetEdge(rails[2]).GetOtherVertID(4));
  Groups out;
  VT::VertGroupLinker(island, 0, {IDs{centre}, IDs{target}}, weights, out, false, false, false);
  // Without the junction rule, the path crosses rails[2] directly.
  EXPECT_EQ(out[1], (IDs{target, centre}));
  VT::VertGroupLinker(island, 0, {IDs{centre}, IDs{target}}, weights, out, false, false, true);
  ASSERT_GT(out[1].size(), 2u);
  // The path runs from target to centre, so the entry before the last is the vertex next to the
  // centre. It must be the far end of the centre's first edge, although the direct rail is open.
  EXPECT_EQ(out[1][out[1].size() - 2], V(mesh.GetEdge(vertex.GetEdgeID(0)).GetOtherVertID(4)));
}

TEST_F(NGeoTopoLinkersTest, EdgeGroupsAreLinkedThroughTheirVertices) {
  Use(TriGrid(5, 4));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> cost(0.5, 2.0);
  for (double& w : weights) w = cost(random);
  const Groups edgeGroups = {{E(0, 1), E(1, 2)}, {E(28, 29)}, {E(16, 17), E(10, 16)}};
  Groups out;
  ET::EdgeGroupLinker(Island(), 0, edgeGroups, weights, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].empty());
  const IDs sources = Vs({0, 1, 2});
  const std::vector<double> dist = Distances(sources, false);
  // The end points of the edges in each group, written out by hand. A path may start at any end of
  // the source edges and stop at any end of the target's.
  const std::vector<IDs> members = {sources, Vs({28, 29}), Vs({16, 17, 10})};
  for (std::size_t g = 1; g < 3; ++g) {
    SCOPED_TRACE(g);
    double best = DBL_MAX;
    for (const unsigned int v : members[g]) best = std::min(best, dist[v]);
    EXPECT_NEAR(EdgePathCost(out[g], sources, members[g]), best, 1e-12);
  }
  // Edge ids run from 0, so the edge count is the first id out of range.
  EXPECT_THROW(ET::EdgeGroupLinker(Island(), 0, {{Island().GetEdgesNB()}}, weights, out), CCodeEx);
}

TEST_F(NGeoTopoLinkersTest, BadArgumentsAreInternalErrors) {
  Use(F::QuadStrip(2));
  // A marker value: the last check finds it unchanged, so a call that throws must leave the
  // caller's output alone.
  Groups out = {{42}};
  // The three calls each break one rule: a source index of 2 with only two groups, a vertex id of
  // 99 in an island of 6 vertices, and one weight fewer than there are edges.
  EXPECT_THROW(VT::VertGroupLinker(Island(), 2, {Vs({0}), Vs({4})}, weights, out, true, false, false), CCodeEx);
  EXPECT_THROW(VT::VertGroupLinker(Island(), 0, {Vs({0}), {99}}, weights, out, true, false, false), CCodeEx);
  const std::vector<double> shorter(weights.begin(), weights.end() - 1);
  EXPECT_THROW(VT::VertGroupLinker(Island(), 0, {Vs({0}), Vs({4})}, shorter, out, true, false, false), CCodeEx);
  EXPECT_EQ(out, (Groups{{42}}));
}

}  // namespace
}  // namespace NJIX
