#pragma once

#include "lib/seams/CSegStep.h"

#include <cstdint>

namespace NJIX {

// "Overlap State": rates every flattened island for folds and self-overlaps in UV and writes the
// overlap states of its polygons; it cuts nothing.
class CSegStepOverlapState : public CSegStep
{
public:
  // With splitFollows, the step is followed by a split that cuts every island of several polygons rated bad in
  // quality whatever its overlap state, and that reads no polygon's overlap state: such islands
  // are left as they are, unsearched.
  explicit CSegStepOverlapState(bool splitFollows = false);
  ~CSegStepOverlapState() override;

  // The count of overlapping islands of the pass starts at 0.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  // Only islands not rated free of overlaps (with a split following, only those rated good in
  // quality).
  bool Condition(const CSubMesh& island) const override;
  // A folded island (a triangle of another UV orientation than the first, zero area counting as
  // negative) or one not flat yet is bad all over; otherwise the polygons overlapping another
  // polygon of the island are bad and the others good.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  // Without totals: the processed and overlapped counts of the pass.
  std::string Report(bool totals) const override;

  // Island-local edges that cut groups of the island's polygons (global ids) out of it: each group
  // that is not the nearest later group (in UV) of an earlier cut group is cut along its boundary
  // inside the island; border edges never. An edge between two cut groups comes twice.
  static std::vector<unsigned int> PolyGroupsToEdgeIDs(const CSubMesh& island,
                                                       const std::vector<std::vector<unsigned int>>& groups);
  // Grid resolution of the overlap search for an island of polyCount polygons.
  static unsigned int GridResolution(unsigned int polyCount);

  std::uint32_t GetOverlapped() const { return m_overlapped; }

private:
  std::uint32_t m_overlapped = 0;
  bool m_splitFollows = false;
};

}
