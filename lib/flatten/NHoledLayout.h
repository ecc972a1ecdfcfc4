#pragma once

#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/CIsoMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class CCtMan;
class CSubMesh;
class CTaskUnfoldParams;
namespace NSparseDirect {
class CCholesky;
}

// The angle layout of an island with holes, made true to its lengths. Angle totals close each
// inner border loop in turning only; the loop must also close in scale and in position, which
// no angle condition on the island says. The position solve then spreads that mismatch as
// stretch: whole regions beyond a hole come out shrunk (on skull's largest holed island, L2 1.47
// while the angles are converged). Local/global isometric iterations on the island's own
// triangles, its holes free to take any shape, bring such a layout to its lengths in a few steps.
namespace NHoledLayout {

// Iterations of Relax after the angle layout of an island with holes.
constexpr unsigned int kRelaxIterations = 10;
// Stretch (L2) of a layout from which Relax runs at all: below it the layout is already true to
// its lengths, and large islands would pay a second of steps for nothing.
constexpr double kWorthRelaxing = 1.01;

// Whether the island holds fill-in triangles (it is a hole-filled copy).
bool HasFillIn(const CSubMesh& island);

// The triangles that close the island's inner border loops in its hole-filled copy, over island
// vertex ids, as the copy's build makes them (the mesh's triangulation of each loop, turned to run
// each side against the island's triangle there): the copy's own triangles without the copy.
// False where the copy's build would go another way (a loop it leaves open, a patch, a symmetry
// plane): then only the copy itself answers.
bool FillTriangles(const CSubMesh& island, std::vector<std::array<std::uint32_t, 3>>& fill);

// The share of the island's fill triangles (FillTriangles) that are turned over or flat in the
// layout x (2n island positions): a hole whose own shape its fill cannot cover without folding.
// Negative where FillTriangles gives no answer or the island has no fill.
double TurnedFillShare(const CSubMesh& island, const CFVector& x);

// Whether the island's layout is free: no pin, no held vertex, no constraint or energy of the
// constraint manager (the relax keeps none of them).
bool IsFree(const CSubMesh& island, const CTaskUnfoldParams& params);
// The same from the two parameters that matter (the optimiser's).
bool IsFree(const CSubMesh& island, const std::string& pinMapName, bool freeSelectionBorders);
// The same with the manager already collected as IsFree collects it (not yet regularised).
bool IsFree(const CSubMesh& island, const CCtMan& collected);
// Its part from the manager alone, for a caller that saw no vertex of the island pinned or
// keeping its UV (CVertexUV::PROPERTY_PINNED, PROPERTY_KEEP_UV).
bool IsFreeOfConstraints(const CCtMan& collected, unsigned int vertsNB);

// Local/global isometric iterations (rest shapes from 3D, rotations as targets) on x, 2n island
// positions, with only the translation held, x first scaled to the island's 3D area; fill-in
// triangles do not count. Returns whether x was changed: it is left as it was when its stretch is
// at most kWorthRelaxing, a solve fails, the island has no area, or the result has more flipped
// triangles, more overlapping triangles or no less stretch than x. The island is only read.
bool Relax(const CSubMesh& island, double minAngle, unsigned int iterations, CFVector& x);
// What Relax reads of an island besides its corners and 3D points, gathered from its records on
// the task's thread: its 3D area and its cotangent walk (CIsomap::WalkEdgeTerms, no fill-in).
struct CRelaxWalk
{
  double area3D = 0.0;
  CIsomap::CEdgeWalk edges;
};
CRelaxWalk GatherRelax(const CSubMesh& island, double minAngle);
// Relax over the island's corners (CIsomap::TriCorners), 3D points and gathered walk: the same
// result, reading no mesh record, so that a worker thread may run it.
bool Relax(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
           const CRelaxWalk& walk, unsigned int iterations, CFVector& x);
// What Relax solves with, made from the gathered walk alone (no layout is read): the rest shapes,
// the terms and the factorised Laplacian, so that it can be made before the layout exists.
struct CRelaxSystem
{
  CRelaxSystem();
  CRelaxSystem(CRelaxSystem&&) noexcept;
  CRelaxSystem& operator=(CRelaxSystem&&) noexcept;
  ~CRelaxSystem();
  double area3D = 0.0;
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::CEdgeTerms terms;
  // Null where the Laplacian's analysis or factorisation failed.
  std::unique_ptr<NSparseDirect::CCholesky> factor;
};
// The system of the walk's n vertices. Reads no mesh record.
CRelaxSystem RelaxSystem(const CRelaxWalk& walk, unsigned int n);
// Relax over a system made beforehand: the same result as Relax over its walk.
bool Relax(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
           CRelaxSystem& system, unsigned int iterations, CFVector& x);
// Whether Relax would change x at all by its stretch, over the island's corners (CIsomap::TriCorners)
// and 3D points: when not, Relax leaves x as it is. Reads no mesh record.
bool WorthRelaxing(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& points,
                   const CFVector& x);

}

}
