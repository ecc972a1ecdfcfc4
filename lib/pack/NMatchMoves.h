#pragma once

#include "lib/geometry/CVertexIO.h"

#include <cstdint>
#include <vector>

namespace NJIX {

class CMultiMeshUV;

// The geometrical moves that match one part of the layout to another: stacking the halves of a
// symmetric model, and joining islands along their seams. Each takes the island list of the
// working set, answers absolute targets with weight 1 and w 0, and changes nothing; the vertices
// they move need not be in the working set.
namespace NMatchMoves {

// For every vertex of the listed islands on one side of the symmetry (bit 0x200 with `master`,
// else 0x100) that has a mutual mirror ("DataSym"), the mirror vertex goes to its (u, v): the
// other half is stacked onto this one. Vertices without a mirror are skipped.
CVertexIOs StackSymmetrical(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs, bool master);

// For every selected border edge of a listed island I whose twin lies in another, visible island
// J: every vertex of J goes through the similarity (turn, uniform scale, shift) that lays the
// twin exactly onto the edge, each end on the end it is sewn to. One full copy of J per such
// edge; the first one counts when the list is applied.
CVertexIOs TransformIslandsByEdgePairs(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs);

}

}
