#pragma once

// The fan sort of CMeshUV::PlanFans over plain copies of the records, on worker threads: the
// copies, the walk of one vertex's fan and its triangles. Used by CMeshUV alone.

#include "lib/core/CBigArrayAllocator.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cstddef>
#include <vector>

namespace NJIX {

// How triangle triID runs edge edgeID (CEdgeUV::CtdTypeOf) over plain lists of edge ends and
// triangle corners: side s forward, s + 3 backward, -1 if not at all.
int PlainCtdType(const CBigArray<unsigned int>& edgeVerts, const CBigArray<unsigned int>& triCorners,
                 unsigned int edgeID, unsigned int triID);

// Plain copies of the lists a fan walk reads: corners and sides of every triangle, the ends and
// triangles of every edge, the edges of every vertex.
struct SPlainFans
{
  SPlainFans(unsigned int tris, unsigned int edges, unsigned int verts)
    : triVerts(3 * std::size_t(tris)), triEdges(3 * std::size_t(tris)), edgeVerts(2 * std::size_t(edges)),
      edgeStart(std::size_t(edges) + 1, 0), vertStart(std::size_t(verts) + 1, 0)
  {
    edgeTris.reserve(3 * std::size_t(tris));
    vertEdges.reserve(2 * std::size_t(edges));
  }
  int CtdType(unsigned int edgeID, unsigned int triID) const { return PlainCtdType(edgeVerts, triVerts, edgeID, triID); }
  // CVertexUV::NextEdgeID; false where it would throw.
  bool Next(unsigned int v, unsigned int edgeID, unsigned int& out) const
  {
    const bool atVertex0 = edgeVerts[2 * std::size_t(edgeID)] == v;
    if (!atVertex0 && edgeVerts[2 * std::size_t(edgeID) + 1] != v)
      return false;
    out = NO_PRIM_ID;
    for (unsigned int k = edgeStart[edgeID]; k < edgeStart[std::size_t(edgeID) + 1]; ++k) {
      const int type = CtdType(edgeID, edgeTris[k]);
      if (atVertex0 ? (type >= 0 && type <= 2) : (type >= 3 && type <= 5)) {
        const int slot = atVertex0 ? type : type - 3;
        out = triEdges[3 * std::size_t(edgeTris[k]) + unsigned(slot + 2) % 3];
        return true;
      }
    }
    return true;
  }
  unsigned int TrisOf(unsigned int edgeID) const { return edgeStart[std::size_t(edgeID) + 1] - edgeStart[edgeID]; }

  CBigArray<unsigned int> triVerts;
  CBigArray<unsigned int> triEdges;
  CBigArray<unsigned int> edgeVerts;
  CBigArray<unsigned int> edgeStart;
  std::vector<unsigned int> edgeTris;
  CBigArray<unsigned int> vertStart;
  std::vector<unsigned int> vertEdges;
};

// What the plain walk decided for a vertex.
enum EFanOutcome : unsigned char { kRecords = 0, kKeepProps = 1, kFrontier = 2, kInterior = 3 };

// SortEdges over the plain lists: the fan of v in sorted, or kRecords where the record walk
// must decide (it would throw or meet anything unusual).
EFanOutcome SortPlainFan(const SPlainFans& fans, unsigned int v, unsigned int* sorted);

// FillTris over the plain lists: the triangle shared by each pair of neighbours in the sorted
// fan; how many were found.
unsigned int FillPlainFanTris(const SPlainFans& fans, const unsigned int* sorted, unsigned int count, bool interior,
                              unsigned int* tris);

// Fills the plain lists from the records; false when a triangle's sides close no loop or an id
// lies outside its array (the whole mesh then takes the record walk: its exception depends on
// which vertex meets it first). Marks the vertices the plain walk may take.
// cornersOf(tri, out) gives a triangle's corners, false when its sides close no loop.
template <class CornersOf>
bool CopyPlainFans(const CMeshUV& mesh, const CornersOf& cornersOf, SPlainFans& fans, CBigArray<unsigned char>& outcome)
{
  const unsigned int vertCount = mesh.GetVertsNB();
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const unsigned int triCount = mesh.GetTrisNB();
  for (unsigned int triID = 0; triID < triCount; ++triID) {
    const CTriUV& tri = mesh.GetTri(triID);
    if (!cornersOf(tri, fans.triVerts.data() + 3 * std::size_t(triID)))
      return false;
    for (unsigned int k = 0; k < 3; ++k) {
      fans.triEdges[3 * std::size_t(triID) + k] = tri.GetEdgeID(k);
      if (tri.GetEdgeID(k) >= edgeCount)
        return false;
    }
  }
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    fans.edgeVerts[2 * std::size_t(edgeID)] = edge.GetVertID(0);
    fans.edgeVerts[2 * std::size_t(edgeID) + 1] = edge.GetVertID(1);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      if (edge.GetTriID(k) >= triCount)
        return false;
      fans.edgeTris.push_back(edge.GetTriID(k));
    }
    fans.edgeStart[std::size_t(edgeID) + 1] = unsigned(fans.edgeTris.size());
  }
  for (unsigned int v = 0; v < vertCount; ++v) {
    const CVertexUV& vertex = mesh.GetVert(v);
    bool inRange = vertex.GetID() == v;
    for (const unsigned int edgeID : vertex.GetEdgeIDs()) {
      fans.vertEdges.push_back(edgeID);
      inRange = inRange && edgeID < edgeCount;
    }
    fans.vertStart[std::size_t(v) + 1] = unsigned(fans.vertEdges.size());
    outcome[v] = inRange ? kKeepProps : kRecords;
  }
  return true;
}

}
