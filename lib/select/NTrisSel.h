#pragma once

#include "lib/core/CVector3.h"

#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CSubMesh;
class CTaskSelectParams;

// The triangle mode of the selection task and the pieces the polygon mode shares with it: the
// region growth by smoothed normals (the magic wand) with its per-island normal cache, and the
// edges a screen region takes. CTaskSelect exposes the mode as TrisSel.
namespace NTrisSel {

// --- the triangle mode
// Reset, triangles from the first source on ("All", "List", "Grow", "UnGrow", "Highlighted",
// "PolyGroups", "SmoothingGroups", "Materials", "Objects", "PyramidalFrustum.Section"), the
// region growth of "PolyArea", completion to whole polygons, working-set and island filters, the
// operation, the highlight and the marks 0x200 on the mirrors of selected polygons. The request
// is checked by the task beforehand.
void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params);

// --- region growth ("PolyArea")
struct SPolyArea
{
  double absoluteAngle = 0.0; // radians; pi means no test
  double relativeAngle = 0.0; // radians
  double mix = 0.0;
  int iterations = 2;
  int minHoleSize = 0; // 0: no hole filling
};
// The "PolyArea" keys with their fallbacks (angles 180 degrees, 2 iterations, mix 0, no filling).
SPolyArea ReadPolyArea(const CTaskSelectParams& params);

// The island's smoothed polygon normals (one per polygon, local order), from its
// "Cache.SmoothedNormals" when that was made with the same mix and iteration count and holds one
// triple per polygon; otherwise computed and stored there.
std::vector<CVector3> CachedSmoothedNormals(CSubMesh& island, double mix, int iterations);

// The polygons the wand reaches on one island from the seeds (global polygon ids of that island;
// repeats allowed): a walk across edges with two triangles that takes a neighbour whose normal
// turns by at most the relative limit from the polygon it comes from and, unless the absolute
// limit is pi, lies strictly within it of some seed; then the unreached pockets smaller than
// minHoleSize polygons are added. Global ids in the island's polygon order.
std::vector<unsigned int> GrowRegion(CMultiMeshUV& mesh, unsigned int islandID,
                                     const std::vector<unsigned int>& seedPolyIDs, const SPolyArea& area);

// The wand over a list of polygons: seeds grouped by island, each island grown by itself; the
// polygons reached, island by island in ascending id order. Polygons on no island are no seed.
std::vector<unsigned int> GrowRegions(CMultiMeshUV& mesh, const std::vector<unsigned int>& seedPolyIDs,
                                      const SPolyArea& area);

// --- screen region
// Edges in id order with two points in the frustum of "PyramidalFrustum" (the points where the
// edge crosses its sides first with "Crossing", then the ends inside), not hidden at both of the
// first two points with "Raycast".
std::vector<unsigned int> RegionEdges(CMultiMeshUV& mesh, const CTaskSelectParams& params);

}

}
