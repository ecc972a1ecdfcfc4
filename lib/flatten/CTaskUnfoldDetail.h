#pragma once

#include "lib/flatten/CTaskUnfold.h"
#include "lib/core/NHeap.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/mesh/CVertexUV.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// What the files of the unfold task share.
namespace NJIX::TaskUnfoldDetail {

constexpr double kTiny = 1.1754943508222875e-38;

// Islands from this size on run their rounds alone, on the task's thread, one after the other: a
// few of them at once would hold several large factorisations.
constexpr std::size_t kTogetherTris = 50000;
inline std::atomic<std::size_t> g_TogetherTris{kTogetherTris};
// Vertices from which an island whose rounds run on the task's thread, watched for neither flips
// nor crossings, solves its positions with its rounds, their analysis set up on the pool beside its
// first angle solve (the analysis of a 50k-vertex system takes a few tenths of a second).
constexpr unsigned int kPositionsAheadVerts = 20000;
inline std::atomic<unsigned int> g_PositionsAheadVerts{kPositionsAheadVerts};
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

// The counters and hooks of CTaskUnfold::Testing.
inline std::atomic<unsigned int> g_ConvexStarts{0};
inline std::atomic<unsigned int> g_BarrierRelaxes{0};
inline std::atomic<unsigned int> g_RegionRelaxes{0};
inline std::atomic<unsigned int> g_PooledRelaxes{0};
inline std::atomic<unsigned int> g_PositionsWithRounds{0};
inline std::atomic<unsigned int> g_PositionsAhead{0};
inline std::atomic<unsigned int> g_IsometricOnPool{0};
inline std::atomic<unsigned int> g_WalksAhead{0};
inline std::atomic<unsigned int> g_PooledBesideWalks{0};
inline std::atomic<unsigned int> g_WholeRelaxesAhead{0}, g_WholeRelaxesAheadTaken{0};
inline std::atomic<bool> g_PooledBesideWholeWalks{false};
inline std::atomic<bool> g_FinishesLater{true};
inline std::atomic<bool> g_EarlyStartsHeld{false};
inline std::atomic<unsigned int> g_DiskSolversAhead{0};
inline std::atomic<bool> g_DiskSolversAheadOn{true};
inline std::atomic<unsigned int> g_HoledRelaxesAhead{0};
inline std::atomic<bool> g_HoledRelaxesAheadOn{true};
inline std::atomic<unsigned int> g_FinishesAhead{0};
inline std::atomic<bool> g_FinishesAheadOn{true};

// An island unfolded alone whose angle solver orders its vertices by nested dissection (at least
// this many of them; the solver counts the inner ones): its order and solver are found on the pool
// while the task's thread gathers its rounds.
inline bool SolverAheadServes(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return g_DiskSolversAheadOn && params.GetInt("PreIterations") > 0 &&
         2 * std::size_t(island.GetVertsNB()) >= NSparseDirect::CCholesky::kDissectionUnknowns;
}

inline std::array<std::atomic<double>, 6> g_StageSeconds{}, g_TaskThreadStageSeconds{};
inline CTaskUnfold::Testing::CRelaxCapture g_RelaxCapture;
inline CTaskUnfold::Testing::CCopyCapture g_CopyCapture;
// Whether this thread runs the task's pass (its stages are the pass's critical path).
inline thread_local bool t_TaskThread = false;
// The stage the task's thread is in and the island it unfolds (−1: none), for samplers.
inline std::atomic<int> g_TaskThreadStage{-1}, g_TaskThreadIsland{-1};

// Adds the wall time of its scope to one stage's total, and to the task thread's.
class CStageTimer
{
public:
  explicit CStageTimer(unsigned int stage) : m_Stage(stage), m_Start(std::chrono::steady_clock::now())
  {
    if (t_TaskThread)
      m_Outer = g_TaskThreadStage.exchange(int(stage));
  }
  ~CStageTimer()
  {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    g_StageSeconds[m_Stage].fetch_add(seconds);
    if (t_TaskThread) {
      g_TaskThreadStageSeconds[m_Stage].fetch_add(seconds);
      g_TaskThreadStage.store(m_Outer);
    }
  }
  CStageTimer(const CStageTimer&) = delete;
  CStageTimer& operator=(const CStageTimer&) = delete;

private:
  unsigned int m_Stage;
  int m_Outer = -1;
  std::chrono::steady_clock::time_point m_Start;
};

// Islands and hole-filled copies from which the memory of their rounds or Tutte start goes back to
// the system at once.
constexpr std::size_t kTrimTris = 20000;

// A worker's allocations come from its own heap arena, which keeps what a large island freed:
// handed back to the system, it serves the next island and the steps after the rounds.
inline void ReturnFreedMemory(std::size_t trisNB)
{
  if (trisNB >= kTrimTris)
    NHeap::ReturnFreed();
}

// What UnfoldWithoutCrossings took: the layout as it was, the regions' relax, the whole island's.
enum class ERelaxed
{
  Kept,
  Region,
  Whole
};

// A pooled island's whole relax from its convex start, started beside its rounds (StartWholeAhead);
// ending it unused stops it and waits for it.
struct CWholeAhead;
struct CWholeAheadEnd
{
  void operator()(CWholeAhead* ahead) const;
};

// The position system of a layout by its angles, solved (CTaskUnfold.cpp).
int SolvePositionSystem(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int n, double minAngle,
                        const CFVector& angles, const CCtMan& ct, CFVector& x,
                        NPositionSolve::CHeldFactor* held = nullptr, const std::vector<int>* order = nullptr);

// What UnfoldWithoutCrossings tests and relaxes of an island, over arrays gathered from it (its
// own or its rounds'): the island's own answers, the same sums in the same order.
struct CLayoutTests
{
  const std::vector<std::array<std::uint32_t, 3>>& corners;
  const NBijectiveKeeper::CBorderLoops& loops;
  const std::vector<CVector3>& points3D; // per island vertex

  unsigned int VertsNB() const { return unsigned(points3D.size()); }
  unsigned int Flipped(const CFVector& x) const { return CIsomap::FlippedNB(corners, x); }
  bool Crosses(const CFVector& x) const { return NInjectiveRelax::Crosses(corners, loops, VertsNB(), x); }
  // CIsomap::L2Stretch.
  double Stretch(const CFVector& x) const { return CIsomap::L2Stretch(corners, points3D, x); }
  NInjectiveRelax::CRelaxInput Input() const { return NInjectiveRelax::CRelaxInput{corners, points3D, &loops}; }
};

ERelaxed RelaxWithoutCrossings(const CLayoutTests& tests, const CFVector& convex, CFVector& positions,
                               const std::vector<int>* vertexOrder, CWholeAhead* ahead = nullptr);

// What the steps after a keeper's walk took: the mix reached, and the relax of a layout that
// crossed where one ran (crossed: that layout).
struct CAfterWalk
{
  double mix = 0.0;
  std::optional<ERelaxed> relaxed;
  CFVector crossed;
};

CAfterWalk AfterWalk(const CLayoutTests& tests, const std::function<bool(CFVector&)>& untangle, bool crossings,
                     bool free, CFVector& xs, const CFVector& convex, CFVector& positions, double mix,
                     const std::vector<int>* vertexOrder, CWholeAhead* wholeAhead = nullptr);

// What the keeper stage's tests read of an island, gathered once from its records: its triangles'
// corners and border loops (with what the keeper reads when it walks, at that room space) and its
// vertices' 3D positions, so that testing each layout tried walks no record.
struct CIslandArrays
{
  NBijectiveKeeper::CIslandShape shape;
  std::vector<CVector3> points3D;
  // NHoledLayout::IsFree of the island, when its rounds answered it.
  std::optional<bool> free;

  // What the island's rounds gathered of it: the shape with its chords, the 3D points, IsFree.
  CIslandArrays(NBijectiveKeeper::CIslandShape gatheredShape, std::vector<CVector3> points, std::optional<bool> isFree)
    : shape(std::move(gatheredShape)), points3D(std::move(points)), free(isFree)
  {
  }
  CIslandArrays(const CSubMesh& island, std::optional<double> keeperRoomSpace)
  {
    if (keeperRoomSpace) {
      shape = NBijectiveKeeper::KeeperShape(island, *keeperRoomSpace);
    } else {
      shape.corners = CIsomap::TriCorners(island);
      shape.loops = NBijectiveKeeper::BorderLoops(island);
    }
    points3D.resize(island.GetVertsNB());
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      points3D[v] = island.GetVert(v).Get3D();
  }
  CLayoutTests Tests() const { return CLayoutTests{shape.corners, shape.loops, points3D}; }
};

}
