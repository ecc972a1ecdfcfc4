#pragma once

#include "lib/seams/CSegStep.h"

#include <cstdint>

namespace NJIX {

// "ReWelder": at the end of the run, welds small disc-shaped islands back onto a neighbour when the
// two can lie side by side in UV without crossing, taking the welded edges out of the run's cut
// edges; seams that existed before the run are never welded. It repeats while a pass welds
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
  std::uint32_t m_maximum;
};

}
