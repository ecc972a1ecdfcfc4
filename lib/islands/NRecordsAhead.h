#pragma once

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"

namespace NJIX {

// A large island's records lie apart, so a walk over its triangles is bound by the memory's
// latency: it asks for the records a few steps ahead (a hint, which reads and changes nothing),
// first a triangle's record and then, once that is at hand, what it needs of its corners' vertices.
namespace NRecordsAhead {

constexpr unsigned int kAheadTriRecords = 12, kAheadTriCorners = 6;

inline void Prefetch(const void* address)
{
  __builtin_prefetch(address, 0, 3);
}

// Before triangle t of a walk: asks for triangle t + 12's record and for vertexAt(mesh, id) of
// each corner of triangle t + 6 (null: nothing asked).
template <class FVertexAt>
void TriAhead(const CSubMesh& island, unsigned int t, FVertexAt vertexAt)
{
  const unsigned int trisNB = island.GetTrisNB();
  if (t + kAheadTriRecords < trisNB) {
    const CTriUV& ahead = island.GetTri(t + kAheadTriRecords);
    // The record may straddle two cache lines.
    Prefetch(&ahead);
    Prefetch(reinterpret_cast<const char*>(&ahead) + sizeof(CTriUV) - 1);
  }
  if (t + kAheadTriCorners >= trisNB)
    return;
  const CTriUV& near = island.GetTri(t + kAheadTriCorners);
  if (!near.VertCacheFilled())
    return;
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int c = 0; c < 3; ++c)
    if (const void* address = vertexAt(mesh, near.GetVertID(c)))
      Prefetch(address);
}

// What a walk reading corners' island ids asks for: the vertex's (island, local id) pair.
inline const void* IslandIDsAt(const CMultiMeshUV& mesh, unsigned int id)
{
  return id < mesh.GetVertsNB() ? &mesh.GetVertDoubleSubID(id) : nullptr;
}

}  // namespace NRecordsAhead
}  // namespace NJIX
