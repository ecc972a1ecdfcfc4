#pragma once

#include "lib/topology/NGeoTopoSpectral.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace NJIX {

class CProgress;
class CSubMesh;

// Cuts an island in two along a low-frequency vibration mode of its polygon graph: the polygons
// are split by the sign of each of the first eigenvectors of the dual Laplacian, splits whose two
// sides are each connected are kept, and the one with the shortest 3D frontier wins.
class CSpectralSegmentation
{
public:
  // Island-local edge ids (ascending) of the best split; empty for islands of at most two
  // polygons, a failed eigen-solve or no split into two connected sides. progress and display are
  // not used.
  static std::vector<unsigned int> Do(const CSubMesh& island, CProgress& progress, int vectorsNB, int display);
  // Connected groups of the polygons whose flag is false (across sides with a polygon behind).
  static int CountGroups(const CSubMesh& island, std::vector<bool> flags);
  // 3D length of the edges between polygons of different flags.
  static double FrontierLen(const CSubMesh& island, const std::vector<bool>& flags);
  // Those edges, ascending.
  static std::vector<unsigned int> FrontierEdgeSubID(const CSubMesh& island, const std::vector<bool>& flags);
  // Do's split of each part of the island (polygon sub-ids by part, -1 in none), as if each part
  // were an island of its own: its polygon graph is the part's polygons and the sides between
  // them. The parts' eigen-solves run side by side on the worker pool, on plain matrices; the
  // answer is the same at any thread count. Island-local edge ids, ascending, of every part's
  // frontier; a part of at most two polygons, whose solve fails or without a split into two
  // connected sides adds none.
  // The island's polygons grouped across the sides shared by two of them that are not among the
  // given island-local edges: the group of each polygon sub-id, numbered from 0 in sub-id order of
  // their first polygon; returns the number of groups.
  static int Parts(const CSubMesh& island, const std::vector<unsigned int>& edges, std::vector<int>& parts);
  static std::vector<unsigned int> SplitParts(const CSubMesh& island, const std::vector<int>& parts, int partsNB,
                                              int vectorsNB);

  // The pattern whose factorisation's order CBatch::Order has made: the lower triangle of the
  // island's dual Laplacian (in each column the diagonal, then the rows below it, ascending).
  static void LaplacianLowerPattern(const CSubMesh& island, std::vector<int>& colStart, std::vector<int>& rowIndex);

  // The splits of several islands of one mesh, their eigen-solves side by side on the worker pool:
  // the polygon graphs are read on the calling thread, their Laplacians built and solved on plain
  // arrays only, and the split is chosen from those arrays when the island asks for it. Each
  // island's answer is the one Do gives, at any thread count.
  class CBatch
  {
  public:
    CBatch();
    ~CBatch();
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;

    // Drops what an earlier batch held.
    void Clear();
    // Reads the island's polygon graph, to be solved by the next Solve. withSides: Solve also splits
    // the two sides of the island's split, as SplitParts would, on the same job.
    void Add(const CSubMesh& island, bool withSides = false);
    // Reads the island's polygon graph for the next Solve to order the factorisation of its solve
    // and nothing more; the graph is then let go. An Add of the island before it changes size
    // keeps that order, so that its solve skips the ordering (seconds on a million polygons): for
    // a large island whose split may be wanted later, ordered while the caller works.
    void Order(const CSubMesh& island);
    void Solve(int vectorsNB);
    // The island was added and solved, and has not changed size since.
    bool Holds(const CSubMesh& island) const;
    // Do's answer from the solved vectors; the island's entry is freed.
    std::vector<unsigned int> Take(const CSubMesh& island);
    // SplitParts' answer for the two sides of Do's split, when the island was added with its sides
    // and they were solved without a stop (false otherwise); before Take.
    bool TakeSides(const CSubMesh& island, std::vector<unsigned int>& edges);

    struct Testing
    {
      // Solves that took an order made by an earlier Solve, since the last reset.
      static unsigned int OrderedAheadNB();
      static void ResetCounters();
      // The island's Laplacian as a batch builds it from the polygon graph it reads.
      static void Laplacian(const CSubMesh& island, NGeoTopo::MeshTools::SpectralMatrix& matrix);
    };

  private:
    struct SEntry;
    std::unordered_map<unsigned int, std::unique_ptr<SEntry>> m_entries;
  };
};

}
