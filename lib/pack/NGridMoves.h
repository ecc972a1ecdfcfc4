#pragma once

#include "lib/core/CVector2.h"
#include "lib/geometry/CVertexIO.h"

#include <string>
#include <vector>

namespace NJIX {

class CMultiMeshUV;

// The grid and projection modes of the geometrical moves: tying vertex sets to a rectangular grid
// of UV space, or flattening them again from their 3D shape. Each takes the vertex sets built by
// CTaskMove::ConstructSetsToTransform and answers absolute targets, weight 1, without changing
// the mesh. The grid has its nodes at (i·gu, j·gv) for whole i and j.
namespace NGridMoves {

// CEx unless both grid steps are finite and not zero (a zero step would divide by zero and write
// NaN UVs).
void CheckGridSize(const CVector2& gridSize);

// Every entry of every set, in order: interior vertices stay, every other vertex goes to its
// nearest grid node (halves away from zero). w is kept. CEx for a bad grid size.
CVertexIOs SnapToGrid(const CMultiMeshUV& mesh, const std::vector<CVertexIOs>& sets, const CVector2& gridSize);

// Each set stretched so that its UV box starts and ends on grid lines: "FitToGridLarger" rounds
// the box outward, "FitToGridSmaller" inward and "FitToGridClosest" to the nearest lines; a range
// that rounds to one line is opened by one cell toward the old bound farther from it. w is kept.
// CEx for a bad grid size; CCodeEx for another mode name.
CVertexIOs FitToGrid(const std::vector<CVertexIOs>& sets, const std::string& mode, const CVector2& gridSize);

// Each set replaced by a planar projection of its 3D positions, along the area-weighted mean
// normal of its triangles (fill-in triangles left out) or, with `box`, along the nearest of the
// six axis directions (+x, +y, +z, −x, −y, −z; the earlier wins a tie). The projection is scaled
// so that the set keeps its UV area and centred on its UV box; w becomes 0. A set without
// triangles of 3D area, or whose normals cancel out along the mean normal, stays where it is (no
// entries); a set of zero UV area keeps its 3D size.
CVertexIOs Project(const CMultiMeshUV& mesh, const std::vector<CVertexIOs>& sets, bool box);

}

}
