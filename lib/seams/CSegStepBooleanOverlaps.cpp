/*
 * Turns the owner's overlap ratings into edges that part overlapping polygons from the rest.
 * Execute collects the global ids of the polygons rated bad, has NTopo::PolyGroups group them and
 * CSegStepOverlapState turn the groups into edges. Simple finds its edges straight from the
 * polygon sides, and Execute does not use it.
 */
#include "lib/seams/CSegStepBooleanOverlaps.h"

#include "lib/core/CPrimIDs.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSerialSegment.h"

#include <unordered_set>

namespace NJIX {

namespace {

// Stricter than Condition: an unrated polygon lets the island through BadOverlap but is not bad
// here, and without an owner none is.
bool IsBad(const CSerialSegment* owner, unsigned int polyID)
{
  return owner != nullptr && owner->GetOverlapPolyState(polyID) == PSTATE_BAD;
}

}  // namespace

CSegStepBooleanOverlaps::CSegStepBooleanOverlaps() : CSegStep("Boolean Overlap", false) {}

CSegStepBooleanOverlaps::~CSegStepBooleanOverlaps() = default;

bool CSegStepBooleanOverlaps::Condition(const CSubMesh& island) const
{
  return BadOverlap(island);
}

std::vector<unsigned int> CSegStepBooleanOverlaps::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  return Advanced(island, progress, params);
}

std::vector<unsigned int> CSegStepBooleanOverlaps::Advanced(CSubMesh& island, CProgress&, CVal&)
{
  std::unordered_set<unsigned int> bad;
  for (const unsigned int polyID : island.GetPolySubIDToGlobID())
    if (IsBad(GetOwner(), polyID))
      bad.insert(polyID);
  NTopo::TIDGroups groups;
  NTopo::PolyGroups(island.GetMeshUV(), bad, groups);
  return CSegStepOverlapState::PolyGroupsToEdgeIDs(island, groups);
}

std::vector<unsigned int> CSegStepBooleanOverlaps::Simple(CSubMesh& island, CProgress&, CVal&)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> edges;
  for (const unsigned int polyID : island.GetPolySubIDToGlobID()) {
    if (!IsBad(GetOwner(), polyID))
      continue;
    const CPolyUV& poly = mesh.GetPoly(polyID);
    for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
      const unsigned int acrossID = poly.GetPolyID(k);
      // A side with no polygon across has nothing to part. With 4 and 5 bad and 6 good in a row,
      // the side between 5 and 6 is taken, and from 5 only, while the one between 4 and 5 is left
      // whole.
      if (acrossID != NO_PRIM_ID && acrossID < mesh.GetPolysNB() && !IsBad(GetOwner(), acrossID))
        edges.push_back(island.GetEdgeSubIDFromGlobID(poly.GetEdgeID(k)));
    }
  }
  return edges;
}

}
