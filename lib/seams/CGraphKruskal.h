#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

// A weighted undirected graph of links between integer vertices and its minimum spanning tree
// (Kruskal 1956, through the Boost Graph Library). Weights are scaled to integers in
// [1, 2^30 + 1] before the tree is computed, so links closer than 2^-30 of the largest weight tie.
class CGraphKruskal
{
public:
  using TLink = std::pair<int, int>;

  CGraphKruskal();
  ~CGraphKruskal();
  CGraphKruskal(CGraphKruskal&&) noexcept;
  CGraphKruskal& operator=(CGraphKruskal&&) noexcept;
  CGraphKruskal(const CGraphKruskal&) = delete;
  CGraphKruskal& operator=(const CGraphKruskal&) = delete;

  // Forgets the vertex count, the links, their weights, the tree and the graph.
  void Clear();

  // --- building
  // Appends the link a-b with its weight (a length: not negative). Vertex ids must not be negative.
  void AddLink(int a, int b, double weight);
  void AddLink(const TLink& link, double weight);
  // The same with weight 1.
  void AddLink(const TLink& link);

  // --- the tree
  // Minimum spanning tree (a forest when the graph is not connected) of the links added since the
  // last Clear; replaces the previous tree. Self-links never enter it.
  void Kruskal();
  // Tree links (source, target) of the last Kruskal, as given to AddLink, in the solver's order.
  const std::vector<TLink>& GetTree() const { return m_Tree; }

  // --- queries
  // Largest linked vertex id + 1 as of the last Kruskal (0 after Clear).
  unsigned int GetVertsNB() const { return m_VertsNB; }
  unsigned int GetLinksNB() const { return m_LinksNB; }
  const std::vector<TLink>& GetLinks() const { return m_Links; }
  const std::vector<double>& GetWeights() const { return m_Weights; }
  // Integer weight of every link of the last Kruskal, in link order (empty before).
  std::vector<int> GetIntWeights() const;

  // --- debugging
  // Writes the graph as Graphviz text: tree links (same source and target) "blue", others "gray",
  // each labelled with its weight.
  void SaveMST(std::ostream& os) const;
  // The same into the file fileName of folder, a folder a caller of the library chose. fileName is
  // a plain file name (no folder part). CEx when it is not, or when the file cannot be written.
  void SaveMST(const std::filesystem::path& folder, const std::string& fileName) const;

private:
  struct CGraph;
  unsigned int m_VertsNB = 0;
  unsigned int m_LinksNB = 0;
  std::vector<TLink> m_Links;
  std::vector<double> m_Weights;
  std::vector<TLink> m_Tree;
  std::unique_ptr<CGraph> m_Graph;
};

}
