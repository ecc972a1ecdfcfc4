#pragma once

#include "lib/seams/CSegStep.h"

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

namespace NJIX {

// "ReWelder": at the end of the run, welds small disc-shaped islands back onto a neighbour when the
// two can lie side by side in UV without crossing, taking the welded edges out of the run's cut
// edges; seams that existed before the run are never welded, and a weld whose island then folds or
// overlaps itself is cut open again. It repeats while a pass welds
// something, at most maximum + 1 passes in a row. Keys: "Auto.ReWeld.Threshold" (closeness factor
// times the partner's mean border edge length), optional "Auto.ReWeld.PolyMax" and
// "Auto.ReWeld.LenghtMax" (islands above them are not moved).
class CSegStepReWelder : public CSegStep
{
public:
  explicit CSegStepReWelder(int maximum = 20);
  ~CSegStepReWelder() override;

  // Does all the welding of the pass.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  // The same index until the passes pass the maximum.
  int Next(int index) const override;

  // Moves island A so its seam edge (global id) lies on the partner's, head to tail, and answers
  // whether A's border then stays clear of the partner's outline pushed back by offset x its mean
  // border edge length.
  static bool Evaluate(CMultiMeshUV& mesh, const CSubMesh& partner, CSubMesh& island, unsigned int partnerEdgeID,
                       unsigned int edgeID, double offset);
  // Global ids of the seam stretch around the edge that closes up within threshold x the partner's
  // mean border edge length: each edge and its twin, forward then backward along A's border.
  static std::vector<unsigned int> Stitch(CMultiMeshUV& mesh, const CSubMesh& partner, const CSubMesh& island,
                                          unsigned int partnerEdgeID, unsigned int edgeID, double threshold);

private:
  // One weld of a pass: the welded edges (each with its twin), their (polygon, side) names, and
  // the key of the seam it was chosen by.
  struct SWeld
  {
    std::uint64_t key = 0;
    std::vector<unsigned int> edges;
    std::vector<unsigned int> sides;
  };
  // Island a's longest weld onto a neighbour not finished: the stitched edges, the partner and
  // the seam edge it was found from (partner NO_PRIM_ID when there is none). The island's UVs are
  // as they were; partners that can never be welded are marked finished.
  struct SChoice
  {
    std::vector<unsigned int> edges;
    unsigned int partner;
    unsigned int edge;
  };
  SChoice LongestWeld(CMultiMeshUV& mesh, unsigned int a, std::set<unsigned int>& finished, double threshold) const;
  // The planned welds whose island now folds or overlaps itself: refused from now on, their edges
  // added to reopened; how many.
  std::size_t RefuseFoldedWelds(CMultiMeshUV& mesh, const std::vector<SWeld>& planned,
                                std::vector<unsigned int>& reopened);
  // Cuts (or welds) the edges with the data maps carried across.
  static void ApplyCutWeld(CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs, bool cut);

  std::uint32_t m_maximum;
  // Seams whose weld left a folded or self-overlapping island, by SeamKey: not tried again.
  std::unordered_set<std::uint64_t> m_refused;
};

}
