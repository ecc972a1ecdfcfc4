#pragma once

#include "lib/topology/NGeoTopoPaths.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {

class CGraphKruskal;
class CProgress;
class CSubMesh;
struct CShortestPathParam;

// Joins a set of island vertices by a network of seams: cheapest weighted paths between them, then
// the minimum spanning tree of the graph whose link lengths are those paths' 3D lengths; the seam
// is the union of the tree's paths (the Steiner tree heuristics of Kou, Markowsky & Berman 1981
// and Mehlhorn 1988). Ids are island-local.
class CNetworkSelection
{
public:
  // Paths table: [r][c] holds the edge ids of the path from the r-th to the c-th linked vertex.
  using TPaths = std::vector<std::vector<std::vector<unsigned int>>>;
  // A path between the linked vertices a and b (indexes into the linked vertices), a < b.
  struct CRegionLink
  {
    unsigned int a = 0, b = 0;
    std::vector<unsigned int> edges; // from a's end to b's end
  };

  // edgeSubIDs becomes the edges joining vertexSubIDs (an edge may appear more than once); empty
  // when no two of them are joined. protectMapName names an optional list of doubles on the
  // island, one per vertex: paths through vertices of high values (above 0.95 on average on an
  // edge) are dropped. A stop request of the library ends the search early, with fewer vertices
  // joined. Paths come from GetRegionLinks: one search for all vertices, and as many links as
  // pairs of neighbouring regions instead of a path for every pair.
  // What the search reads of the island apart from the listed vertices, in plain arrays: the
  // edges' lengths and crease factors for the weights (with shape), each vertex's edges in its own
  // order (island-local id or NO_PRIM_ID, the other end's local id, whether a polygon diagonal) and
  // each island edge's local ends and diagonal mark.
  struct CPrepared
  {
    NGeoTopo::EdgesTools::SShapeFactors shape;
    bool hasShape = false;
    std::vector<unsigned int> start, edges, others;
    std::vector<std::uint8_t> diagonals;
    std::vector<std::array<unsigned int, 2>> ends;
    std::vector<std::uint8_t> edgeDiagonals;
  };
  // Made for the island and param, ahead of the vertices to join (a caller's spare time).
  static CPrepared Prepare(const CSubMesh& island, const CShortestPathParam& param, bool shape = true);

  // prepared, when given, is what Prepare made for the island and param ahead: the same paths.
  void Do(const CSubMesh& island, CProgress& progress, const std::vector<unsigned int>& vertexSubIDs,
          std::vector<unsigned int>& edgeSubIDs, const CShortestPathParam& param,
          const std::string& protectMapName, const CPrepared* prepared = nullptr);

  // Fills paths with one row per linked vertex (sources, then targets, each once in order of first
  // occurrence): row r holds the cheapest path from linked vertex r to every linked vertex
  // (empty to itself and where none exists). Edge weights as ComputeEdgesWeights makes them from
  // param, with the forbidden edges blocked. CCodeEx for an id outside the island.
  static void GetAllPossiblePaths(const CSubMesh& island, CProgress& progress,
                                  const std::vector<unsigned int>& sources, const std::vector<unsigned int>& targets,
                                  TPaths& paths, const CShortestPathParam& param, const std::string& protectMapName);

  // One multi-source search from all linked vertices (vertexSubIDs, each once in order of first
  // occurrence) at once: every vertex joins the region of its cheapest linked vertex, and every
  // edge between two regions offers the path linked vertex - edge - linked vertex. links becomes
  // the cheapest offer of each pair of neighbouring regions, in order of pairs. For the path costs
  // the spanning tree of these links weighs as much as that of all pairs' cheapest paths
  // (Mehlhorn 1988). Weights, forbidden edges and protection as GetAllPossiblePaths. Returns the
  // number of linked vertices. CCodeEx for an id outside the island.
  static unsigned int GetRegionLinks(const CSubMesh& island, CProgress& progress,
                                     const std::vector<unsigned int>& vertexSubIDs, std::vector<CRegionLink>& links,
                                     const CShortestPathParam& param, const std::string& protectMapName,
                                     const CPrepared* prepared = nullptr);

  // Links r-c (c >= r) with weight distances[r][c] for every distance below the largest double,
  // then the spanning tree; false (graph cleared, no tree) when there is no link.
  static bool ComputeMST(CGraphKruskal& kruskal, const std::vector<std::vector<double>>& distances,
                         const std::vector<unsigned int>& vertexSubIDs);

  // edgeSubIDs becomes the paths of the tree's links, in tree order.
  static void ExtractPaths(const CGraphKruskal& kruskal, const TPaths& paths, std::vector<unsigned int>& edgeSubIDs);
};

}
