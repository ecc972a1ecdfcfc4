#pragma once

#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/flatten/CABF.h"

#include <atomic>
#include <array>
#include <cstdint>
#include <vector>

// What the unfold's convex starts share with the rest of the task.
namespace NJIX::TaskUnfoldDetail {

constexpr double kTiny = 1.1754943508222875e-38;

// Islands from this size on run their rounds alone, on the task's thread, one after the other: a
// few of them at once would hold several large factorisations.
constexpr std::size_t kTogetherTris = 50000;
inline std::atomic<std::size_t> g_TogetherTris{kTogetherTris};
// Tutte starts of at least this many free vertices solve in the island's vertex order, as its angle
// solver orders its rows (NSparseDirect::VertexOrder of the vertex graph), instead of CHOLMOD's
// minimum degree on one thread: the order usually comes with the angle solver, and the factor is
// then filled and swept on the workers.
constexpr std::size_t kOrderedStartRows = NSparseDirect::CCholesky::kDissectionUnknowns / 2;
inline std::atomic<std::size_t> g_OrderedStartRows{kOrderedStartRows};

inline CDataSym::SYMTYPES SymmetryOf(const CSubMesh& island)
{
  if (const auto* set = dynamic_cast<const CSubMeshPropSet*>(&island))
    return CDataSym::Is3DGeometricalySymmetric(*set);
  return CDataSym::Is3DGeometricalySymmetric(island);
}

// CTaskUnfold::GatherConvex with the island's corners (CIsomap::TriCorners) already read.
void GatherConvexOpen(const CSubMesh& island, CTaskUnfold::CConvexStart& start,
                      const std::vector<std::array<std::uint32_t, 3>>& corners);
// CTaskUnfold::GatherFilledConvex with them.
bool GatherFilledConvexOf(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners,
                          CTaskUnfold::CConvexStart& start);
bool OrdersStart(const CTaskUnfold::CConvexStart& start);
CABF::CAngleSolver::COrderInput IslandOrderInput(const CTaskUnfold::CConvexStart& start);

}
