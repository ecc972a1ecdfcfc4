/*
 * Collects weighted links between integer vertices and picks the subset that joins them at the
 * lowest total weight. AddLink only appends to two parallel vectors; Kruskal turns those into a
 * Boost graph with integer weights, solves it and copies the tree links out. GetTree and
 * GetIntWeights therefore describe the last Kruskal call, while SaveMST pairs the current links
 * with that tree, so Kruskal has to run again after links are added.
 */
#include "lib/seams/CGraphKruskal.h"

#include "lib/core/CEx.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/kruskal_min_spanning_tree.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>

namespace NJIX {

namespace {

using TGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                     boost::property<boost::edge_weight_t, int>>;

constexpr double kScale = 1073741824.0; // 2^30

// Integer weight of a link: its share of the largest weight on 2^30 steps, plus 1 so that no link
// is free. With no positive finite largest weight (every link of length 0, the lone self-link of a
// single vertex) all links weigh 1 instead of 0 / 0.
int IntWeight(double weight, double maxWeight)
{
  const double share = weight / maxWeight;
  if (!(maxWeight > 0.0) || !std::isfinite(share))
    return 1;
  // For weights 1 and 4 with a maximum of 4, the shares 0.25 and 1 become 268435457 and
  // 1073741825, which still fit a 32-bit int. The clamp bounds the share before the conversion to
  // int.
  return int(std::clamp(share, -1.0, 1.0) * kScale) + 1;
}

}

struct CGraphKruskal::CGraph
{
  TGraph m_Graph;
};

// Defaulted here and not in the header because destroying the unique_ptr member needs CGraph to be
// a complete type.
CGraphKruskal::CGraphKruskal() = default;
CGraphKruskal::~CGraphKruskal() = default;
CGraphKruskal::CGraphKruskal(CGraphKruskal&&) noexcept = default;
CGraphKruskal& CGraphKruskal::operator=(CGraphKruskal&&) noexcept = default;

void CGraphKruskal::Clear()
{
  m_VertsNB = 0;
  m_LinksNB = 0;
  m_Links.clear();
  m_Weights.clear();
  m_Tree.clear();
  m_Graph.reset();
}

void CGraphKruskal::AddLink(int a, int b, double weight)
{
  if (a < 0 || b < 0)
    throw CCodeEx(__FILE__, __LINE__, "linux", "Graph link with a negative vertex id.");
  m_Links.emplace_back(a, b);
  m_Weights.push_back(weight);
  ++m_LinksNB;
}

void CGraphKruskal::AddLink(const TLink& link, double weight)
{
  AddLink(link.first, link.second, weight);
}

void CGraphKruskal::AddLink(const TLink& link)
{
  AddLink(link.first, link.second, 1.0);
}

void CGraphKruskal::Kruskal()
{
  double maxWeight = 0.0;
  for (const double weight : m_Weights)
    maxWeight = std::max(maxWeight, weight);

  // Ids serve directly as Boost vertex indices, so a single link 0-5 makes six vertices, four of
  // them isolated. The 1 is added after the cast to unsigned, so the largest int id does not
  // overflow.
  for (const TLink& link : m_Links)
    m_VertsNB = std::max(m_VertsNB, unsigned(std::max(link.first, link.second)) + 1u);

  // Built aside and moved in at the end, so an exception while edges are added leaves the previous
  // graph in place.
  auto graph = std::make_unique<CGraph>();
  graph->m_Graph = TGraph(m_VertsNB);
  for (std::size_t k = 0; k < m_Links.size(); ++k)
    boost::add_edge(m_Links[k].first, m_Links[k].second, IntWeight(m_Weights[k], maxWeight), graph->m_Graph);
  m_Graph = std::move(graph);

  m_Tree.clear();
  std::vector<boost::graph_traits<TGraph>::edge_descriptor> tree;
  boost::kruskal_minimum_spanning_tree(m_Graph->m_Graph, std::back_inserter(tree));
  for (const auto& edge : tree)
    m_Tree.emplace_back(int(boost::source(edge, m_Graph->m_Graph)), int(boost::target(edge, m_Graph->m_Graph)));
}

std::vector<int> CGraphKruskal::GetIntWeights() const
{
  std::vector<int> out;
  if (!m_Graph)
    return out;
  const auto weights = boost::get(boost::edge_weight, m_Graph->m_Graph);
  for (const auto& edge : boost::make_iterator_range(boost::edges(m_Graph->m_Graph)))
    out.push_back(weights[edge]);
  return out;
}

void CGraphKruskal::SaveMST(std::ostream& os) const
{
  os << "graph A {\n";
  os << " rankdir=LR\n";
  os << " size=\"3,3\"\n";
  os << " ratio=\"filled\"\n";
  os << " edge[style=\"bold\"]\n";
  os << " node[shape=\"circle\"]\n";
  for (std::size_t k = 0; k < m_Links.size(); ++k) {
    const TLink& link = m_Links[k];
    // The search compares the ordered ends only, so a second link 0-1 beside a tree link 0-1 is
    // drawn blue as well.
    const bool inTree = std::find(m_Tree.begin(), m_Tree.end(), link) != m_Tree.end();
    os << link.first << " -- " << link.second << "[color=\"" << (inTree ? "blue" : "gray") << "\", label=\""
       << m_Weights[k] << "\"];\n";
  }
  os << "}\n";
}

void CGraphKruskal::SaveMST(const std::filesystem::path& folder, const std::string& fileName) const
{
  const std::filesystem::path name(fileName);
  // A name with a folder part differs from its own filename(), as "a/b" does from "b"; "." and
  // ".." equal theirs and need separate tests.
  if (fileName.empty() || name != name.filename() || fileName == "." || fileName == "..")
    throw CEx("The spanning tree dump needs a plain file name, not \"" + fileName + "\".");
  std::ofstream file(folder / name, std::ios::out | std::ios::trunc);
  if (!file)
    throw CEx("Cannot write the spanning tree dump \"" + (folder / name).string() + "\".");
  SaveMST(file);
  if (!file)
    throw CEx("Cannot write the spanning tree dump \"" + (folder / name).string() + "\".");
}

}
