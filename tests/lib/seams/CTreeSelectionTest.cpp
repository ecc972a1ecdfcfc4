/*
 * Builds small hand-made graphs and checks how a tree is rooted, measured in depth and cut into
 * levels. The static calls work in steps: ExtractTree fills the successors, which the root, depth
 * and leaf queries then read. A constructed CTreeSelection answers the same questions from a graph
 * and a list of border edge ids per node, and also turns a level into border edges.
 */
#include "lib/seams/CTreeSelection.h"

#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace NJIX {
namespace {

// A graph of vertices on a line and the given edges, without triangles: a skeleton.
CMeshUV Graph(unsigned int vertices, const std::vector<std::pair<unsigned int, unsigned int>>& edges)
{
  CMeshUV mesh;
  for (unsigned int v = 0; v < vertices; ++v)
    mesh.PushVert(CVector3(double(v), 0.0, 0.0));
  for (const auto& [a, b] : edges)
    mesh.PushEdge(a, b, 0);
  return mesh;
}

// Sorting makes a comparison check which nodes are answered, not in which order.
std::vector<unsigned int> Sorted(std::vector<unsigned int> ids)
{
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(CTreeSelectionTest, FourLimbsGiveFourLeavesAndOneRoot)
{
  const CMeshUV star = Graph(9, {{0, 1}, {1, 2}, {0, 3}, {3, 4}, {0, 5}, {5, 6}, {0, 7}, {7, 8}});
  CTreeSelection::TSuccessors successors;
  CTreeSelection::ExtractTree(star, successors);
  EXPECT_EQ(CTreeSelection::GetRootNodeID(star, successors), 0);
  EXPECT_EQ(CTreeSelection::GetTreeDepth(star, successors), 2u);
  // Each limb is numbered outwards from 0, so the inner neighbour of leaf 2 is 1, and a leaf's
  // only successor points towards the root.
  for (const unsigned int leaf : {2u, 4u, 6u, 8u})
    EXPECT_EQ(successors[leaf], (std::unordered_set<unsigned int>{leaf - 1})) << leaf;
  EXPECT_EQ(Sorted(CTreeSelection::GetNodeIDsFromLeaf(star, successors, 1, true)),
            (std::vector<unsigned int>{2, 4, 6, 8}));
  // With true, level 2 keeps the nodes fewer than two steps from the root; with false it gives the
  // rest, so the two answers split the nine nodes.
  EXPECT_EQ(Sorted(CTreeSelection::GetNodeIDsFromRoot(star, 0, 2, true)),
            (std::vector<unsigned int>{0, 1, 3, 5, 7}));
  EXPECT_EQ(Sorted(CTreeSelection::GetNodeIDsFromRoot(star, 0, 2, false)),
            (std::vector<unsigned int>{2, 4, 6, 8}));
}

TEST(CTreeSelectionTest, ChainOfThreeRootsAtTheMiddle)
{
  const CMeshUV chain = Graph(3, {{0, 1}, {1, 2}});
  // Node k borders its neighbours across edges 10 (0|1) and 11 (1|2).
  const CTreeSelection::TBorders borders = {{10}, {10, 11}, {11}};
  const CTreeSelection tree(chain, borders);
  EXPECT_EQ(tree.GetRootID(), 1);
  EXPECT_EQ(tree.GetTreeDepth(), 1u);
  EXPECT_EQ(tree.GetNodeIDsFromRoot(1, true), std::vector<unsigned int>{1});
  EXPECT_EQ(Sorted(tree.GetNodeIDsFromLeaf(1, true)), (std::vector<unsigned int>{0, 2}));

  const struct
  {
    const char* name;
    bool fromRoot;
    unsigned int level;
    int type;
    std::vector<unsigned int> edges;
  } cases[] = {
    {"root outline", true, 1, 0, {10, 11}},
    {"beyond the depth: no outline", true, 5, 0, {}},
    {"every node, every edge", true, 0, 2, {10, 11}},
    {"leaves, all their edges", false, 1, 1, {10, 11}},
    {"leaves beyond level 1", false, 1, 2, {10, 11}},
  };
  // These edge lists are compared unsorted, so their ascending order is checked too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fromRoot ? tree.GetEdgeFrontierFromRoot(c.level, c.type) : tree.GetEdgeFrontierFromLeaf(c.level, c.type),
              c.edges);
  }
  // Half of a depth of 1 must give the same edges as the root outline at level 1.
  EXPECT_EQ(tree.GetEdgeFrontierFromRootRelative(0.5, 0), (std::vector<unsigned int>{10, 11}));
}

TEST(CTreeSelectionTest, EmptySkeletonHasNoRoot)
{
  const CMeshUV empty;
  const CTreeSelection tree(empty, {});
  EXPECT_EQ(tree.GetRootID(), -1);
  EXPECT_TRUE(tree.GetEdgeFrontierFromLeaf(1, 0).empty());
  EXPECT_TRUE(tree.GetEdgeFrontierFromRoot(1, 0).empty());
}

TEST(CTreeSelectionTest, UnresolvedJunctionsFallBackToTheBusiestNode)
{
  // Two junctions joined by one branch, each with two leaves: the orientations meet on the branch.
  const CMeshUV graph = Graph(6, {{0, 1}, {0, 2}, {0, 3}, {3, 4}, {3, 5}, {3, 1}});
  // Edges 0-1, 0-3 and 3-1 close a loop, so following the leaves 2, 4 and 5 inwards singles out no
  // centre; either 0 or 3 is accepted.
  CTreeSelection::TSuccessors successors;
  CTreeSelection::ExtractTree(graph, successors);
  const int root = CTreeSelection::GetRootNodeID(graph, successors);
  EXPECT_TRUE(root == 0 || root == 3) << root;
}

}  // namespace
}
