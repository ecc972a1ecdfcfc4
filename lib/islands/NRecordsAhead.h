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

// Walks over an island's vertices, polygons, edges or triangles in order: the record 16 steps
// ahead, and for vertices, polygons and triangles the edge records of the one 6 steps ahead.
constexpr unsigned int kAheadRecords = 16, kAheadLinks = 6;

template <class FEdgeIDs>
void EdgesOf(const CMultiMeshUV& mesh, const FEdgeIDs& edgeIDs)
{
  for (const unsigned int edgeID : edgeIDs)
    if (edgeID < mesh.GetEdgesNB())
      Prefetch(&mesh.GetEdge(edgeID));
}

inline void VertRecordAhead(const CSubMesh& island, unsigned int v)
{
  if (v + kAheadRecords < island.GetVertsNB())
    Prefetch(&island.GetVert(v + kAheadRecords));
}

inline void EdgeRecordAhead(const CSubMesh& island, unsigned int e)
{
  if (e + kAheadRecords < island.GetEdgesNB())
    Prefetch(&island.GetEdge(e + kAheadRecords));
}

inline void TriRecordAhead(const CSubMesh& island, unsigned int t)
{
  if (t + kAheadRecords < island.GetTrisNB())
    Prefetch(&island.GetTri(t + kAheadRecords));
}

// Before vertex v: vertex v + 16's record and the edges around vertex v + 6.
inline void VertAhead(const CSubMesh& island, unsigned int v)
{
  VertRecordAhead(island, v);
  if (v + kAheadLinks < island.GetVertsNB())
    EdgesOf(island.GetMeshUV(), island.GetVert(v + kAheadLinks).GetEdgeIDs());
}

// Before polygon p: polygon p + 16's record and the edges of polygon p + 6.
inline void PolyAhead(const CSubMesh& island, unsigned int p)
{
  if (p + kAheadRecords < island.GetPolysNB())
    Prefetch(&island.GetPoly(p + kAheadRecords));
  if (p + kAheadLinks < island.GetPolysNB())
    EdgesOf(island.GetMeshUV(), island.GetPoly(p + kAheadLinks).GetEdgeIDs());
}

// Before triangle t: triangle t + 16's record and the edges of triangle t + 6.
inline void TriAndEdgesAhead(const CSubMesh& island, unsigned int t)
{
  TriRecordAhead(island, t);
  if (t + kAheadLinks < island.GetTrisNB()) {
    const CTriUV& ahead = island.GetTri(t + kAheadLinks);
    const unsigned int edgeIDs[] = {ahead.GetEdgeID(0), ahead.GetEdgeID(1), ahead.GetEdgeID(2)};
    EdgesOf(island.GetMeshUV(), edgeIDs);
  }
}

// What a walk reading corners' island ids asks for: the vertex's (island, local id) pair.
inline const void* IslandIDsAt(const CMultiMeshUV& mesh, unsigned int id)
{
  return id < mesh.GetVertsNB() ? &mesh.GetVertDoubleSubID(id) : nullptr;
}

}  // namespace NRecordsAhead
}  // namespace NJIX
