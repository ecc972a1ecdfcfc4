/*
 * Checks the minimum spanning tree class along its usual path: links go in through AddLink,
 * Kruskal works on them, and the tree, the scaled weights or the Graphviz text are read
 * afterwards. Small hand-made graphs cover cycles, self-links, separate components and repeated
 * pairs. Further tests cover reuse after Clear and the input that must throw.
 */
#include "lib/seams/CGraphKruskal.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using TLink = CGraphKruskal::TLink;

struct SLink
{
  int a, b;
  double weight;
};

// Undirected key of a link, for comparing trees whatever the order of their ends.
std::pair<int, int> Key(const TLink& link)
{
  // Both (3, 0) and (0, 3) become (0, 3).
  return {std::min(link.first, link.second), std::max(link.first, link.second)};
}

TEST(CGraphKruskalTest, TreeIsMinimalAndSpansEachComponent)
{
  struct SCase
  {
    const char* name;
    std::vector<SLink> links;
    std::vector<std::pair<int, int>> tree; // undirected, sorted
  };
  // In the square the links enter by weight: 2-3 at 1, 0-2 at 2, 0-1 at 4. Then 3-0 at 4.5 and 1-2
  // at 5 would each close a cycle, so they stay out.
  const std::vector<SCase> cases = {
    {"triangle drops its heaviest side", {{0, 1, 1.0}, {1, 2, 2.0}, {0, 2, 3.0}}, {{0, 1}, {1, 2}}},
    {"square with a cheap diagonal",
     {{0, 1, 4.0}, {1, 2, 5.0}, {2, 3, 1.0}, {3, 0, 4.5}, {0, 2, 2.0}},
     {{0, 1}, {0, 2}, {2, 3}}},
    {"self-links never enter", {{0, 0, 0.0}, {1, 1, 0.5}, {0, 1, 3.0}}, {{0, 1}}},
    {"a lone self-link gives no tree", {{0, 0, 0.0}}, {}},
    {"two components give a forest", {{0, 1, 1.0}, {2, 3, 5.0}, {3, 4, 1.0}, {2, 4, 2.0}}, {{0, 1}, {2, 4}, {3, 4}}},
    {"both directions of one pair: one of them", {{0, 1, 2.0}, {1, 0, 2.0}, {1, 2, 1.0}}, {{0, 1}, {1, 2}}},
    {"weights closer than 2^-30 tie, the tree still spans", {{0, 1, 1.0}, {1, 2, 1.0 + 1e-12}}, {{0, 1}, {1, 2}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphKruskal graph;
    for (const SLink& link : c.links)
      graph.AddLink(link.a, link.b, link.weight);
    graph.Kruskal();
    std::vector<std::pair<int, int>> tree;
    for (const TLink& link : graph.GetTree())
      tree.push_back(Key(link));
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, c.tree);
    // Links left out of the tree still count: the square keeps 5 links beside a tree of 3.
    EXPECT_EQ(graph.GetLinksNB(), c.links.size());
  }
}

TEST(CGraphKruskalTest, WeightsScaleToIntegersOfTheLargest)
{
  struct SCase
  {
    const char* name;
    std::vector<double> weights;
    std::vector<int> expected;
  };
  // The figures fit 1 + 2^30 * weight / largest: a weight of 0.5 gives 536870912 + 1. With a
  // largest weight of 0 that quotient has no value, and 1 is expected for each link.
  const std::vector<SCase> cases = {
    {"shares of the largest", {1.0, 0.5, 0.25, 0.0}, {1073741825, 536870913, 268435457, 1}},
    {"all zero (a lone self-link) weigh 1", {0.0, 0.0}, {1, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGraphKruskal graph;
    for (std::size_t k = 0; k < c.weights.size(); ++k)
      graph.AddLink(int(k), int(k) + 1, c.weights[k]);
    graph.Kruskal();
    EXPECT_EQ(graph.GetIntWeights(), c.expected);
  }
}

TEST(CGraphKruskalTest, ClearForgetsEverythingAndVertexCountFollowsLinks)
{
  CGraphKruskal graph;
  graph.AddLink({2, 7});
  graph.Kruskal();
  // The count is one more than the highest index, 7, although only vertices 2 and 7 have a link.
  EXPECT_EQ(graph.GetVertsNB(), 8u);
  // A link added without a weight weighs 1.
  EXPECT_EQ(graph.GetWeights(), std::vector<double>{1.0});
  graph.Clear();
  EXPECT_EQ(graph.GetVertsNB(), 0u);
  EXPECT_EQ(graph.GetLinksNB(), 0u);
  EXPECT_TRUE(graph.GetTree().empty());
  EXPECT_TRUE(graph.GetIntWeights().empty());
  graph.AddLink({0, 1}, 2.0);
  graph.Kruskal();
  EXPECT_EQ(graph.GetVertsNB(), 2u);
  ASSERT_EQ(graph.GetTree().size(), 1u);
  EXPECT_THROW(graph.AddLink(-1, 0, 1.0), CCodeEx);
}

TEST(CGraphKruskalTest, GraphvizDumpColoursTreeLinksInTheirOwnDirection)
{
  CGraphKruskal graph;
  graph.AddLink(0, 1, 1.0);
  graph.AddLink(1, 0, 1.5);
  graph.AddLink(1, 2, 2.5);
  graph.AddLink(0, 2, 9.0);
  graph.Kruskal();
  std::ostringstream text;
  graph.SaveMST(text);
  std::vector<std::string> lines;
  std::istringstream in(text.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Six lines come before the links, then one line for each of the 4 links and the closing brace:
  // 6 + 4 + 1 = 11.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "graph A {");
  EXPECT_EQ(lines[1], " rankdir=LR");
  EXPECT_EQ(lines.back(), "}");
  for (std::size_t k = 0; k < graph.GetLinks().size(); ++k) {
    const TLink& link = graph.GetLinks()[k];
    // The ends are compared in order, so (1, 0) does not match the tree link (0, 1).
    const bool inTree = std::count(graph.GetTree().begin(), graph.GetTree().end(), link) > 0;
    std::ostringstream expected;
    expected << link.first << " -- " << link.second << "[color=\"" << (inTree ? "blue" : "gray") << "\", label=\""
             << graph.GetWeights()[k] << "\"];";
    EXPECT_EQ(lines[6 + k], expected.str());
  }
  // The reverse link (1, 0) is gray even though 0-1 is a tree link.
  EXPECT_NE(lines[7].find("gray"), std::string::npos);
  EXPECT_NE(lines[6].find("blue"), std::string::npos);
}

TEST(CGraphKruskalTest, GraphvizFileGoesOnlyIntoTheGivenFolder)
{
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "kruskal_dump";
  std::filesystem::create_directories(folder);
  CGraphKruskal graph;
  graph.AddLink(0, 1, 1.0);
  graph.Kruskal();
  graph.SaveMST(folder, "mst.gv");
  std::ifstream file(folder / "mst.gv");
  std::string first;
  std::getline(file, first);
  EXPECT_EQ(first, "graph A {");
  // None of these is the plain name of a file directly in the folder. With std::filesystem on a
  // POSIX system, joining an absolute path such as /tmp/mst.gv to the folder would drop the folder
  // altogether.
  for (const char* bad : {"", "..", ".", "../mst.gv", "sub/mst.gv", "/tmp/mst.gv"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(graph.SaveMST(folder, bad), CEx);
  }
  // The file name is valid here, so the throw comes from the missing folder, which SaveMST does
  // not create.
  EXPECT_THROW(graph.SaveMST(folder / "no_such_folder", "mst.gv"), CEx);
}

}
}
