#pragma once

#include "lib/islands/CMultiMeshUV.h"
#include "lib/core/CVector2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace NJIX {
class CSubMesh;
class CTriUV;
}

// Exact overlap test of two triangles in a plane. Only x and y of the positions are used: with in3D
// true (3D positions) an overlap means an overlap of the projections on the XY plane, with false
// (UVW positions) an overlap in UV.
namespace NJIX::NGeoTopo::TriTools {

// Whether the triangles overlap: their boxes meet (touching counts), and then an edge of one
// crosses an edge of the other at a point interior to both, or a corner of one lies in the other
// (on an edge counts, a corner equal to a corner of the other does not), or else the centroid of
// t lies in s. So a triangle and its copy overlap, two triangles sharing a corner or an edge from
// opposite sides do not, and a corner of one on an edge of the other counts as an overlap.
bool TriOverlaps(const CTriUV& t, const CTriUV& s, bool in3D);
// The same test on the triangles' (x, y) corners.
bool TriOverlaps(const CVector2 (&t)[3], const CVector2 (&s)[3]);

}

// Which triangles, polygons or islands overlap each other. Every pair of triangles whose boxes meet
// (touching counts) is a candidate, and the exact test above decides, so the resolution r sets
// only the speed, never the answer: r 0 searches without acceleration. IslandGroupOverlaps takes
// an r by r bucket grid (CAccelGrid) over the box of the searched triangles, narrowed to about
// 2 sqrt(n) cells a side (n triangles) and refined until cells hold about 16 triangles each. The
// other finders take cells the size of the median triangle box, kept only where boxes lie, test
// the few boxes spanning many cells against every box, visit each pair once and spread the cells
// over worker threads (the answer does not depend on the thread count): a layout crushed into a
// corner under a few huge triangles stays near linear. The flag chooses the space as above.
namespace NJIX::NGeoTopo::MeshTools {

// Groups of islands connected by overlaps, among the visible, non-fill-in triangles of the islands
// of the working set. Groups come in order of their smallest island id; within a group the islands
// are in the order of a depth-first walk from that id that goes to the last pushed (largest
// unvisited) neighbour first. Islands overlapping no other island are left out.
std::vector<std::vector<unsigned int>> IslandGroupOverlaps(const CMultiMeshUV& mesh, bool in3D, unsigned int r,
                                                           IWS workingSet);

// Global ids of the polygons that have a visible, non-fill-in triangle overlapping another such
// triangle of the working set's islands (a triangle of the same polygon counts).
std::unordered_set<unsigned int> PolyOverlaps(const CMultiMeshUV& mesh, bool in3D, unsigned int r, IWS workingSet);

// Global ids of the island's triangles (fill-in ones included) that overlap another of its
// triangles.
std::unordered_set<unsigned int> TriOverlaps(const CSubMesh& island, bool in3D, unsigned int r);
// The size of TriOverlaps over triangles given by their corners' vertex ids, vertex v at
// (xy[2v], xy[2v + 1]): plain arrays only.
std::size_t TriOverlapsNB(const std::vector<std::array<std::uint32_t, 3>>& corners, const double* xy,
                          unsigned int r);

// Global ids of the island's polygons that have a triangle overlapping a triangle of another of its
// polygons. Empty when the island's area is 0 or its box has no area in the plane.
std::unordered_set<unsigned int> PolygonOverlaps(const CSubMesh& island, bool in3D, unsigned int r);
// For each island, 1 when PolygonOverlaps would find some polygon. The islands are read on the
// calling thread and searched on worker threads (the same answers at any thread count).
std::vector<char> HavePolygonOverlaps(const std::vector<const CSubMesh*>& islands, bool in3D, unsigned int r);

// The ids among `ids` (islands of the mesh, each once) whose island has a polygon over another of
// its own polygons in UV, as HavePolygonOverlaps finds them, in the given order. An island with an
// answer kept for its UVs as they are (CSubMesh::KnownOwnOverlap) is not searched again; the others
// are searched together as HavePolygonOverlaps does and their answers kept.
std::vector<unsigned int> OwnOverlappingIslands(CMultiMeshUV& mesh, const std::vector<unsigned int>& ids,
                                                unsigned int r);

// HavePolygonOverlaps' answer for one island in two steps: the constructor reads the island's
// records (on their thread), Overlapping reads only what was gathered (on any thread) and lets it
// go.
class CPolygonOverlapSearch
{
public:
  CPolygonOverlapSearch(const CSubMesh& island, bool in3D);
  ~CPolygonOverlapSearch();
  CPolygonOverlapSearch(const CPolygonOverlapSearch&) = delete;
  CPolygonOverlapSearch& operator=(const CPolygonOverlapSearch&) = delete;

  bool Overlapping(unsigned int r);

private:
  struct CGathered;
  std::unique_ptr<CGathered> m_Gathered;
};

}
