#pragma once

// The walk of CMultiMeshUV::UpgradeIslandInPlace: a mesh that is one island keeps its walk order up
// to the first triangle a cut or weld makes it pop differently, and is walked again from there;
// the island's lists change only where the edit changed them. Used by CMultiMeshUV alone.

#include "lib/islands/CMultiMeshUV.h"

#include <array>
#include <cstddef>
#include <vector>

namespace NJIX {

class CEdgeUV;

// How far ahead the walks in flood order fetch the rows and map entries they will need: the
// triangles of a group lie anywhere in the arrays.
constexpr std::size_t kFloodAhead = 16;

using SSides = std::array<unsigned int, 3>;

// The triangle across a side of triID, NO_PRIM_ID on a border or a side joining the triangle to
// itself; false when an edge of two triangles does not hold triID (records that disagree).
bool TriAcross(const CEdgeUV& edge, unsigned int triID, unsigned int& across);

// The triangles across the three sides of a triangle (TriAcross); false where the records disagree.
bool SidesOf(const CMeshUV& mesh, unsigned int triID, SSides& out);

// The walk order of the one island before the edit, and what it reads of the edited mesh.
struct SIslandWalk
{
  const CMultiMeshUV& mesh;
  const CMultiMeshUV::SSidesBefore& before;
  const std::vector<unsigned int>& order;
  const std::vector<CMultiMeshUV::SDoubleSubID>& triMap;

  unsigned int OldPos(unsigned int triID) const { return triMap[triID].SubID; }

  // The sides before the edit: recorded around it, unchanged elsewhere.
  bool OldSides(unsigned int triID, SSides& out) const
  {
    const auto at = std::lower_bound(before.tris.begin(), before.tris.end(), triID);
    if (at != before.tris.end() && *at == triID) {
      out = before.across[std::size_t(at - before.tris.begin())];
      return true;
    }
    return SidesOf(mesh, triID, out);
  }

  // The position of the first of its neighbours (before the edit) the old walk popped: the one
  // that pushed it. NO_PRIM_ID without neighbours.
  unsigned int FirstNeighbourPos(unsigned int triID, bool& fits) const
  {
    SSides sides{};
    if (!OldSides(triID, sides)) {
      fits = false;
      return 0;
    }
    unsigned int first = NO_PRIM_ID;
    for (const unsigned int other : sides)
      if (other != NO_PRIM_ID)
        first = std::min(first, OldPos(other));
    return first;
  }

  // What a triangle popped at `pos` pushes with these sides, in push order: each triangle across
  // not marked yet (marked: the seed, or pushed by a triangle popped before).
  std::vector<unsigned int> Pushes(const SSides& sides, unsigned int pos, bool& fits) const
  {
    std::vector<unsigned int> pushed;
    for (const unsigned int other : sides) {
      if (other == NO_PRIM_ID || other == order.front() || FirstNeighbourPos(other, fits) < pos)
        continue;
      if (std::find(pushed.begin(), pushed.end(), other) == pushed.end())
        pushed.push_back(other);
    }
    return pushed;
  }
};

// The first position of the old walk order at which the walk over the edited mesh pops
// differently; the count of triangles when it pops as before. The walk reads only the sides, so
// both agree until a popped triangle pushes other triangles than before: only one whose sides
// changed can.
unsigned int FirstChangedPop(const SIslandWalk& walk, const std::vector<unsigned int>& editVerts, bool& fits);

// The old walk's triangles from `from` on, by slot (old position - from): the positions across
// each side after the edit, the corners, the sides and the polygon; and the stack the old walk
// had before popping `from` (slots, bottom first).
struct SSuffix
{
  unsigned int from = 0;
  std::vector<unsigned int> across;
  std::vector<unsigned int> corners;
  std::vector<unsigned int> sides;
  std::vector<unsigned int> polys;
  std::vector<unsigned int> stack;
};

// Gathers the suffix in blocks on the workers (records read only, each slot written once). A
// triangle is on the stack when it is the seed or a neighbour before the edit was popped before
// `from`; it was pushed by the first of them, at its side.
bool GatherSuffix(const SIslandWalk& walk, unsigned int from, SSuffix& out);

// The walk of FloodGroups from the old walk's stack at `from` over the sides after the edit;
// the slots in pop order. False when it does not meet every slot (the island falls apart).
bool WalkSuffix(const SSuffix& suffix, std::vector<unsigned int>& popped);

// Step 2 of UpgradeIslandInPlace: the vertex, edge and polygon lists after the edit (keys: three
// slots per triangle position for corners and sides, one for polygons); changedEdges gets the
// edges at the vertices the edit changed. False when a list does not fit.
bool ListsInPlace(const SIslandWalk& walk, unsigned int from, const SSuffix& suffix,
                  const std::vector<unsigned int>& popped, const std::vector<unsigned int>& editVerts,
                  const std::vector<CMeshUV::SRemoval>& log, std::array<std::vector<unsigned int>, 3>& lists,
                  std::vector<unsigned int>& changedEdges);

}
