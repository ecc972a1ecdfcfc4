#pragma once

// The topology check of CMeshUV::ProvedSoundPlain over plain copies of the records, on worker
// threads. Used by CMeshUV alone.

#include "lib/core/CBigArrayAllocator.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace NJIX {

// Plain copies of what CheckTopology reads, in id order.
struct SSoundLists
{
  SSoundLists(unsigned int verts, unsigned int edges, unsigned int tris, unsigned int polys)
    : vertCount(verts), triEdges(3 * std::size_t(tris)), triCorners(3 * std::size_t(tris)), triPolys(tris),
      edgeVerts(2 * std::size_t(edges)), edgeStart(std::size_t(edges) + 1, 0), edgeFrontier(edges),
      polyStart(std::size_t(polys) + 1, 0)
  {
    edgeTris.reserve(2 * std::size_t(edges));
    polyEdges.reserve(3 * std::size_t(polys));
  }
  std::size_t TrisNB() const { return triPolys.size(); }
  std::size_t EdgesNB() const { return edgeFrontier.size(); }
  std::size_t PolysNB() const { return polyStart.size() - 1; }
  // Whether the edge is in range and so are its ends.
  bool EdgeInRange(unsigned int edgeID) const
  {
    return edgeID < EdgesNB() && edgeVerts[2 * std::size_t(edgeID)] < vertCount &&
           edgeVerts[2 * std::size_t(edgeID) + 1] < vertCount;
  }

  unsigned int vertCount;
  CBigArray<unsigned int> triEdges;
  // The corners GetVertID answers from the cache, NO_PRIM_ID for the others (derived by the check).
  CBigArray<unsigned int> triCorners;
  CBigArray<unsigned int> triPolys;
  CBigArray<unsigned int> edgeVerts;
  CBigArray<unsigned int> edgeStart;
  std::vector<unsigned int> edgeTris;
  CBigArray<unsigned char> edgeFrontier;
  CBigArray<unsigned int> polyStart;
  std::vector<unsigned int> polyEdges;
};

// Triangles: the sides close a loop (TryTriCorners) and the cache holds those corners; fills
// in the corners the cache does not hold.
bool TrisSoundPlain(SSoundLists& lists, std::atomic<bool>& fails);

// Edges: one or two triangles, wound opposite ways, and the frontier bit of a lone triangle.
bool EdgesSoundPlain(const SSoundLists& lists, std::atomic<bool>& fails);

// Polygons: the loop closes at every corner and each side has a triangle of the polygon.
bool PolysSoundPlain(const SSoundLists& lists, std::atomic<bool>& fails);

}
