#pragma once

#include "lib/core/PrimTypeNames.h"
#include "lib/geometry/CVertexIO.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {

class CMultiMeshUV;

// The straightening modes of the geometrical moves, which work on lines and regions rather than
// boxes, and the turning of whole islands to their selection. Each takes the island list of the
// working set, answers absolute targets with weight 1 and w 0, and changes nothing. "Selected"
// is the selected bit alone (0x2; for polygons CPolyUV::HasProperty of it): visibility is not
// tested.
namespace NStraightenMoves {

// Selected vertices, kind 1. "Align": each island's selected vertices projected on their own
// regression line (a single vertex stays). "Horizontalize" / "Verticalize": every selected vertex
// of every island put on one line, v (u) being the mean of all of them.
CVertexIOs StraightenVertices(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                              const std::string& mode);

// Chains of selected edges, kind 2: each connected group of an island's selected edges put on a
// line through its own mean. "Align": the chain's regression line; "Horizontalize" /
// "Verticalize": a horizontal or vertical line; "Parallelize": one common direction per island,
// the mean of its chains' directions, each turned first to agree with the first chain's so that
// chains running opposite ways come out parallel. Every edge end is listed, a shared vertex twice.
CVertexIOs StraightenEdges(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                           const std::string& mode);

// Quad regions, kinds 3 to 5: the polygons of the selected triangles (3), the selected polygons
// (4) or every polygon (5) of each island laid out as regular grids by
// NGeoTopo::MeshTools::Rectangularize with the mode ("Horizontalize", "Verticalize" turn the grid's
// longer side, "Parallelize" keeps its fitted turn). Its errors pass through.
CVertexIOs StraightenRegions(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs, PRIMTYPES kind,
                             const std::string& mode);

// Each island with selected primitives of the kind (visible and selected) turned as a whole about
// the centre of the best-fitting rectangle of their vertices, so that the rectangle's long side
// takes the angle `angle` (radians); the turn is folded by a half turn into (−π/2, π/2) once, a
// side pointing both ways. Islands without a selection stay.
CVertexIOs AlignIslandToSelection(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                                  PRIMTYPES kind, double angle);

}

}
