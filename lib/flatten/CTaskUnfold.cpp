#include "lib/flatten/CTaskUnfold.h"

#include "lib/flatten/CTaskUnfoldDetail.h"

#include "lib/core/CEx.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/flatten/NUntangle.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

namespace NJIX {

using namespace NUntangle;
using namespace TaskUnfoldDetail;

namespace {

// Cells per side of the grid that finds triangles of an island overlapping each other.
constexpr unsigned int kOverlapGrid = 64;
// Coordinates past this, squared in lengths and areas, overflow to infinity and end as NaN UVs.
constexpr double kLargestCoordinate = 1e150;

// Some 3D or UVW coordinate of the island is not a number, infinite or too large to square.
bool CoordinatesOutOfRange(const CSubMesh& island)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    for (const CVector3& p : {island.GetVert(v).Get3D(), island.GetVert(v).GetUVW()})
      for (const double c : {p.x, p.y, p.z})
        if (!(std::fabs(c) <= kLargestCoordinate))
          return true;
  return false;
}

std::atomic<unsigned int> g_ConvexStarts{0};
std::atomic<unsigned int> g_BarrierRelaxes{0};
std::atomic<unsigned int> g_RegionRelaxes{0};
std::atomic<unsigned int> g_PooledRelaxes{0};
std::atomic<unsigned int> g_WalksAhead{0};
std::atomic<unsigned int> g_PooledBesideWalks{0};
std::atomic<unsigned int> g_WholeRelaxesAhead{0}, g_WholeRelaxesAheadTaken{0};
std::atomic<bool> g_PooledBesideWholeWalks{false};
std::atomic<bool> g_EarlyStartsHeld{false};
std::array<std::atomic<double>, 6> g_StageSeconds{}, g_TaskThreadStageSeconds{};
CTaskUnfold::Testing::CRelaxCapture g_RelaxCapture;
CTaskUnfold::Testing::CCopyCapture g_CopyCapture;
// Whether this thread runs the task's pass (its stages are the pass's critical path).
thread_local bool t_TaskThread = false;
// The stage the task's thread is in and the island it unfolds (−1: none), for samplers.
std::atomic<int> g_TaskThreadStage{-1}, g_TaskThreadIsland{-1};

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

CTaskUnfoldParams Validated(const CRef& params)
{
  return params ? CTaskUnfoldParams(*params) : CTaskUnfoldParams(VP_ADDDEFAULT);
}

void ApplySymmetryTo(CSubMesh& island)
{
  if (auto* set = dynamic_cast<CSubMeshPropSet*>(&island))
    CDataSym::ApplySymmetry(*set);
  else
    CDataSym::ApplySymmetry(island);
}

// Chains of border vertices whose turning made the border cross itself nearby: sides at most this
// many apart along their loop.
constexpr unsigned int kChainReach = 32;
// Angle (radians) taken off a crossing chain's total at the first round, beyond the half turn;
// each further round takes one more.
constexpr double kChainMargin = 0.2;
constexpr unsigned int kChainRounds = 8;
// Below this fraction of the walk from the convex start, the angles' own layout is taken instead.
constexpr double kStuckMix = 0.5;
// ... and only when the stalled walk's stretch exceeds the solution's by this factor: a milder
// start is left to the isometric loop, which keeps it free of crossings.
constexpr double kStuckStretch = 2.0;
// A round of eased chains is kept only while its layout's stretch stays within this factor of
// the first layout's.
constexpr double kChainStretch = 1.1;
// Vertices from which an island counts as large for the rounds of eased chains.
constexpr unsigned int kLargeIsland = 20000;
constexpr unsigned int kLargeChainRounds = 3;
// Rounds in a row too stretched to be kept that end the rounds; on a large island the first such
// round ends them: the next would start from its angles, eased too far, and cost a full solve.
constexpr unsigned int kBlownRounds = 2;
constexpr unsigned int kLargeBlownRounds = 1;
// A hole-filled copy whose first layout's stretch exceeds its island's own by this factor takes no
// further rounds: it is kept only when it ends less than twice as stretched as the island's own.
constexpr double kHopelessCopy = 20.0;
// Share of a hole-filled copy's fill triangles turned over in the island's own layout from which
// the copy is not tried.
constexpr double kTurnedFill = 0.1;
// Steps of a round after the first, which starts from the last round's angles: only the chains'
// totals changed, and the steps from the estimate would go the same way again.
constexpr unsigned int kWarmSteps = 2;
// Islands and hole-filled copies from which the memory of their rounds or Tutte start goes back to
// the system at once.
constexpr std::size_t kTrimTris = 20000;
// Free bytes a thread's heap may keep at its top during the task: the pool's threads each kept up to
// 64 MiB of what their islands freed, where the walks ahead must fit beside the next island. Not
// less: the angle steps and the relax free and refill blocks of 10-30 MB at every step.
constexpr std::size_t kKeptFreeBytes = std::size_t(32) << 20;

// A worker's allocations come from its own heap arena, which keeps what a large island freed:
// handed back to the system, it serves the next island and the steps after the rounds.
void ReturnFreedMemory(std::size_t trisNB)
{
  if (trisNB >= kTrimTris)
    NHeap::ReturnFreed();
}

// Border chains for the angle solve. marked (one entry per border position of loops) gathers the
// positions between every pair of sides of one loop that cross at x, at most kChainReach apart;
// the chains are the runs of marked positions. A run holding a crossing of this round has its
// turn eased; the others keep their sum. Returns whether a new crossing was found; pairsNB gets
// the number of crossing pairs, far ones and those between loops included.
bool CrossingChains(const NBijectiveKeeper::CBorderLoops& loops, const CFVector& x, double threshold,
                    const std::vector<double>& sums, unsigned int round, std::vector<bool>& marked,
                    std::vector<CABF::CBorderSum>& chains, unsigned int& pairsNB)
{
  NBijectiveKeeper::CPairSet pairs;
  pairsNB = NBijectiveKeeper::BorderIntersection(loops, x, pairs, threshold);
  std::vector<bool> fresh(loops.SidesNB(), false);
  bool found = false;
  for (const auto& [a, b] : pairs) {
    const unsigned int loop = loops.LoopOf(a);
    if (loops.LoopOf(b) != loop)
      continue;
    const unsigned int first = loops.loopStart[loop];
    const unsigned int size = loops.loopStart[loop + 1] - first;
    const unsigned int s = std::min(a, b) - first, t = std::max(a, b) - first;
    const unsigned int forward = t - s;
    const unsigned int apart = std::min(forward, size - forward);
    if (apart > kChainReach)
      continue;
    // The vertices between the two sides along the shorter way.
    const unsigned int from = forward <= size - forward ? s + 1 : t + 1;
    for (unsigned int k = 0; k < apart; ++k) {
      const unsigned int position = first + (from + k) % size;
      marked[position] = true;
      fresh[position] = true;
    }
    found = true;
  }
  if (!found)
    return false;
  chains.clear();
  for (unsigned int loop = 0; loop + 1 < loops.loopStart.size(); ++loop) {
    const unsigned int first = loops.loopStart[loop];
    const unsigned int size = loops.loopStart[loop + 1] - first;
    unsigned int begin = 0;
    while (begin < size && marked[first + begin])
      ++begin;
    if (begin == size)
      continue; // a whole loop is no chain
    for (unsigned int k = 1; k <= size; ++k) {
      const unsigned int p = first + (begin + k) % size;
      if (!marked[p])
        continue;
      CABF::CBorderSum chain;
      bool crossing = false;
      double sum = 0.0;
      unsigned int q = p;
      while (marked[q]) {
        chain.verts.push_back(loops.verts[q]);
        sum += sums[loops.verts[q]];
        crossing = crossing || fresh[q];
        q = first + (q - first + 1) % size;
        ++k;
      }
      const double halfTurn = double(chain.verts.size() + 1) * std::numbers::pi;
      chain.target = crossing ? std::min(sum, halfTurn) - kChainMargin * (round + 1) : sum;
      chains.push_back(std::move(chain));
    }
  }
  return true;
}

// What UnfoldWithoutCrossings took: the layout as it was, the regions' relax, the whole island's.
enum class ERelaxed
{
  Kept,
  Region,
  Whole
};

// The position system of a layout by its angles over the triangles' corners (n vertices), solved:
// in complex form when the constraints keep it (and its factorisation finds it positive
// definite), else in real form. x holds the guess on entry. held, when given, keeps the factors
// and order orders the first analysis (NPositionSolve::Solve).
int SolvePositionSystem(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int n, double minAngle,
                        const CFVector& angles, const CCtMan& ct, CFVector& x,
                        NPositionSolve::CHeldFactor* held = nullptr, const std::vector<int>* order = nullptr)
{
  if (NPositionSolve::TakesComplexForm(ct, 2 * n)) {
    bool notPosDef = false;
    int code = NSparseDirect::kFailed;
    if (held != nullptr) {
      // The rounds' systems share one layout (laid out ahead, or by the first); only the
      // pattern is held between them.
      NPositionSolve::CComplexLayout& layout = held->layout;
      if (!layout.Laid())
        CABF::LayOutComplex(corners, n, layout);
      CABF::AngleToPosComplex(corners, minAngle, angles, layout);
      code = NPositionSolve::SolveComplex(layout.H, ct, x, held, order, notPosDef);
      layout.H.values = {};
    } else {
      NPositionSolve::CComplexLower H;
      CABF::AngleToPosComplex(corners, n, minAngle, angles, H);
      code = NPositionSolve::SolveComplex(H, ct, x, held, order, notPosDef);
    }
    if (!notPosDef)
      return code;
  }
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(corners, n, minAngle, angles, M, rhs);
  return NPositionSolve::Solve(M, rhs, ct, x, held != nullptr ? &held->real : nullptr, order);
}

// The position solve of AnglesToPos from the island's UVs: its pins and constraints, no start.
int SolveAnglePositions(const CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params, CFVector& x)
{
  CCtMan ct;
  const std::string pinMap =
    params.Exists("PinMapName") && island.IsFlat() ? params.GetString("PinMapName") : std::string();
  ct.Collect(island, SymmetryOf(island), pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  ct.Regularize(1e-6, 0, false);
  const unsigned int n = island.GetVertsNB();
  x.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVector3& uvw = island.GetVert(v).GetUVW();
    x[2 * v] = uvw.x;
    x[2 * v + 1] = uvw.y;
  }
  const int code = SolvePositionSystem(CIsomap::TriCorners(island), n, params.GetDouble("MinAngle"), angles, ct, x);
  return code == NSparseDirect::kSolved && HasNaN(x, 2 * n) ? NSparseDirect::kFailed : code;
}

// A pooled island's whole relax from its convex start, started beside its rounds (StartWholeAhead);
// ending it unused stops it and waits for it.
struct CWholeAhead;
struct CWholeAheadEnd
{
  void operator()(CWholeAhead* ahead) const;
};

}

// AnglesToPos's walk from the convex start taken with the rounds: the solution faced to the start,
// the start scaled, the layout reached and the fraction of the walk, and what the steps after the
// walk test of that layout.
struct CTaskUnfold::CWalk
{
  CFVector xs, convex, positions;
  double mix = 0.0;
  // Whether the steps after the walk may take the tests below instead of the island's: the walk
  // neither stalled nor left the layout crushed.
  bool checked = false;
  unsigned int flipped = 0;
  bool crosses = false;
  // The relax of a layout that crosses (UnfoldWithoutCrossings), run with the rounds where the
  // island's own tests ask for it: positions then hold its result, crossed the layout before.
  std::optional<ERelaxed> relaxed;
  CFVector crossed;
  // Whether the steps after a walk that stalled or left the layout crushed were taken with the
  // rounds too (an island with holes whose layout is free): positions and mix are their result.
  bool finished = false;
  // The rounds' constraints of the island (collected and regularised as AnglesToPos does), for
  // its placement.
  std::unique_ptr<CCtMan> ct;
};

// An island's vertex order (CABF::CAngleSolver::VertexOrder) found on the pool, for every job
// that reads it: the island's angle solver and its Tutte start. Any thread may wait for it.
class CTaskUnfold::CSharedOrder
{
public:
  explicit CSharedOrder(CABF::CAngleSolver::COrderInput input) : m_Input(std::move(input))
  {
    m_Job.emplace([this] {
      m_Order = CABF::CAngleSolver::VertexOrder(m_Input);
      m_Input = CABF::CAngleSolver::COrderInput();
    });
  }
  // An order found already.
  explicit CSharedOrder(std::vector<int> order) : m_Order(std::move(order)) {}
  // The order, once found (empty when the ordering failed).
  const std::vector<int>& Order()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Job)
      m_Job->Wait();
    return m_Order;
  }

private:
  CABF::CAngleSolver::COrderInput m_Input;
  std::vector<int> m_Order;
  std::mutex m_Mutex; // one waiter at a time runs or waits for the job
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Job;
};

// A large island's vertex order, found on the pool while the islands before it are unfolded: its
// nested dissection is the costliest part of its angle solver's set-up. Later, once asked, the
// solver itself is built and prepared there too (its system assembled and analysed, the rest of
// its first solve's set-up), from what the task's thread gathers of the island when asking.
class CTaskUnfold::CSolverAhead
{
public:
  explicit CSolverAhead(const CSubMesh& island)
    : m_Order(std::make_shared<CSharedOrder>(CABF::CAngleSolver::ReadForOrder(island)))
  {
  }
  std::vector<int> Take() { return m_Order->Order(); }
  // The order for the island's Tutte start too, solved on the pool meanwhile.
  std::shared_ptr<CSharedOrder> SharedOrder() const { return m_Order; }
  // Gathers the solver's input of the island here and builds the solver on the pool. Where the
  // gather throws (a mesh mode that is not an int), nothing is prepared: the rounds gather again
  // and meet the error where they would have.
  void PrepareSolver(const CSubMesh& island, double minAngle)
  {
    if (m_Prepare)
      return;
    try {
      m_SolverInput.emplace(island);
    } catch (const CEx&) {
      return;
    }
    m_Prepare.emplace([this, minAngle] {
      const struct CEnd
      {
        std::atomic<bool>& built;
        ~CEnd() { built.store(true, std::memory_order_release); }
      } end{m_Built};
      m_SolverInput->GiveVertexOrder(Take());
      const CStageTimer timer(1);
      m_Solver.emplace(std::move(*m_SolverInput), minAngle);
      m_SolverInput.reset();
      m_Solver->Prepare();
      // What the set-up freed, on this worker's heap, goes back to the system.
      ReturnFreedMemory(kTrimTris);
    });
  }
  bool SolverAsked() const { return m_Prepare.has_value(); }
  // The prepared solver, once built (PrepareSolver asked for it). Until then this thread does
  // whileWaiting's work, given, while it finds any (it returns false once none is left).
  CABF::CAngleSolver TakeSolver(const std::function<bool()>& whileWaiting = nullptr)
  {
    while (whileWaiting && !m_Built.load(std::memory_order_acquire) && whileWaiting()) {
    }
    m_Prepare->Wait();
    CABF::CAngleSolver solver = std::move(*m_Solver);
    m_Solver.reset();
    return solver;
  }

private:
  std::shared_ptr<CSharedOrder> m_Order;
  std::optional<CABF::CAngleSolver::CInput> m_SolverInput;
  std::optional<CABF::CAngleSolver> m_Solver;
  std::atomic<bool> m_Built{false}; // the job ended
  // Last: gone (waited for) before what its job reads; it waits for the order's.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Prepare;
};

struct CTaskUnfold::CRounds
{
  // --- gathered
  unsigned int preIterations = 0;
  // The island's vertex order, when found ahead, and its solver, when built ahead.
  CSolverAhead* ahead = nullptr;
  // Else the vertex order its hole-filled copy's start found (the same), when it did.
  std::shared_ptr<CSharedOrder> startOrder;
  // Called once the island's rounds ran on the task's thread and its layout was walked to (a large
  // island's): the next large island's solver is prepared while this one is finished. Not
  // before: the walk's border relax holds as much memory as the rounds.
  std::function<void()> afterWalk;
  // Called once the solver is built, before its first solve (its first factorisation).
  std::function<void()> beforeSolve;
  // Work of the task's thread while it waits for the solver built ahead: false once none is left.
  std::function<bool()> whileWaiting;
  bool stopIfOutOfDomain = false;
  bool chainRounds = false; // the rounds of eased chains, after the first solve
  bool large = false;
  // A first layout more stretched than this ends the rounds there (0: no bound).
  double hopelessStretch = 0.0;
  double minAngle = 0.0;
  double roomSpace = 0.0;
  // The solver is built with the rounds, from what it reads of the island.
  std::optional<CABF::CAngleSolver::CInput> solverInput;
  unsigned int warmSteps = 0;
  std::optional<CABF::CAngleSolver> solver;
  std::unique_ptr<CCtMan> ct;
  NBijectiveKeeper::CIslandShape shape;
  std::vector<CVector3> points3D; // per island vertex
  CFVector uvs;                   // the position solve's entry content
  // The Tutte start of the island itself, when the keeper may walk from it (a disc, flips or
  // crossings watched): solved with the rounds.
  std::optional<CTaskUnfold::CConvexStart> convexStart;
  // An island with holes: the Tutte start of its hole-filled copy, gathered from the island and
  // solved with the rounds (a small copy's, when the island itself answers for the copy).
  std::optional<CTaskUnfold::CConvexStart> filledStart;
  // When set, filledStart is gathered on the task's thread after the rounds were handed over (the
  // mesh's triangulation of a long hole loop takes a large island's angle solve's time): the
  // rounds wait for it before they solve it.
  struct CLater
  {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
  };
  std::unique_ptr<CLater> filledLater;
  // The keeper's walk from that start (the island's own, or its hole-filled copy's) to the kept
  // round's layout, taken with the rounds when the placement reads nothing else of the island: no
  // pin, no mirror, crossings watched.
  bool walkWithRounds = false;
  // An island with holes whose layout UnfoldDisk relaxes before the walk (NHoledLayout::IsFree):
  // the walk is taken with the rounds only where that relax would leave the layout as it is.
  bool holedFree = false;
  // What that relax reads of a free island with holes beyond the arrays above, so that it runs
  // with the rounds before the walk.
  std::optional<NHoledLayout::CRelaxWalk> holedRelax;
  // And what Untangle reads of it, for the steps after a walk that stalled.
  std::optional<CUntangleGraph> untangle;
  // Whether the steps after the walk run with the rounds: crossings watched, the layout free
  // (NHoledLayout::IsFree), not a hole-filled copy.
  bool relaxWithRounds = false;
  // Whether its whole relax may start beside its rounds (StartWholeAhead): an island of the first
  // batch handed to the pool, the largest, whose chain ends the pass.
  bool relaxAhead = false;
  double areaUV = 0.0;
  unsigned int keeperModes = 0;
  // --- answer
  bool done = false;
  unsigned int outOfDomain = 0;
  CFVector angles;
  CFVector solved; // the position solve of the kept round, when haveSolved
  bool haveSolved = false;
  CFVector convex; // the solved convex start, when haveConvex
  bool haveConvex = false;
  CFVector filledConvex; // the solved filledStart, when haveFilledConvex
  bool haveFilledConvex = false;
  // The walk, when it was taken with the rounds.
  std::optional<CWalk> walk;
  // The angle solver's fill-reducing order of the island's vertices (a large island's), which the
  // border relax's factors take instead of ordering the same graph again.
  std::vector<int> vertexOrder;
  // The corners of an island with holes, kept after the rounds for the overlap test of its own
  // layout (keepCorners: asked for at the gather).
  bool keepCorners = false;
  std::vector<std::array<std::uint32_t, 3>> keptCorners;
  // The shape and 3D points of an island whose rounds ran on the task's thread, kept after the
  // rounds for its walk and the steps after it (keepShape: asked for at the gather), which would
  // otherwise read them from the records again.
  bool keepShape = false;
  // The island's corners (CIsomap::TriCorners), when read before the gather, for its shape.
  std::vector<std::array<std::uint32_t, 3>> corners;
  NBijectiveKeeper::CIslandShape keptShape;
  std::vector<CVector3> keptPoints;
  // NHoledLayout::IsFree of the island, over the manager collected at the gather of rounds run on
  // the task's thread, for the steps that follow them there.
  std::optional<bool> free;
  // A large island's position solves' factor, its analysis found on the pool during the first
  // angle solve (PreparePositionsAhead); last, so that the job ends before what it reads goes.
  std::unique_ptr<NPositionSolve::CHeldFactor> positionFactor;
  bool positionAheadFailed = false; // written by the job, read once it ended
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> positionAhead;
  // The whole relax that the steps after the walk take, when started ahead; last, so that it
  // ends before the arrays it reads go.
  std::unique_ptr<CWholeAhead, CWholeAheadEnd> wholeAhead;
};

// The convex start of an island with holes, from its hole-filled copy: gathered on the task's
// thread (from the island and the copy's fill triangles, or from the copy where only it answers),
// solved on the pool while the island's rounds are gathered (or its layout relaxed, when its
// rounds ran on the pool already).

struct CTaskUnfold::CStartSolve
{
  bool GatherFilled(const CSubMesh& island)
  {
    m_Gathered = GatherFilledConvex(island, m_Start);
    return m_Gathered;
  }
  // The same over the island's corners read already.
  bool GatherFilled(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners)
  {
    m_Gathered = GatherFilledConvexOf(island, corners, m_Start);
    return m_Gathered;
  }
  void Gather(const CSubMesh& copy)
  {
    GatherConvex(copy, m_Start);
    // The copy's own triangles: it is solved in CHOLMOD's order.
    m_Start.islandTrisNB = 0;
    m_Gathered = true;
  }
  // The start already solved (with the island's rounds).
  void Take(CFVector convex)
  {
    m_Convex = std::move(convex);
    m_Gathered = m_SolvedHere = true;
  }
  // Triangles of the filled copy.
  std::size_t TrisNB() const { return m_Start.corners.size(); }
  // order: the island's vertex order, being found on the pool for its angle solver, or null. A
  // start that solves in that order and is given none finds it beside, for the island's rounds too
  // (Order).
  void Start(std::shared_ptr<CSharedOrder> order)
  {
    if (!order && OrdersStart(m_Start))
      order = std::make_shared<CSharedOrder>(IslandOrderInput(m_Start));
    m_Order = std::move(order);
    m_Job.emplace([this] {
      // On the task's thread (Wait found it not taken) its wait is timed already.
      std::optional<CStageTimer> timer;
      if (!t_TaskThread)
        timer.emplace(3);
      SolveConvex(m_Start, m_Convex, m_Order ? &m_Order->Order() : nullptr);
      // What a large copy's solve freed goes back to the system at once: the worker's heap would
      // keep it through the island's rounds, which run meanwhile and make the pass's peak.
      const std::size_t trisNB = TrisNB();
      m_Start = CConvexStart();
      ReturnFreedMemory(trisNB);
    });
  }
  bool Gathered() const { return m_Gathered; }
  // The solve's end, when it was started.
  void Join()
  {
    if (m_Job) {
      m_Job->Wait();
      m_Job.reset();
      m_SolvedHere = true;
    }
  }
  const CFVector& Wait()
  {
    Join();
    if (m_Gathered && !m_SolvedHere) {
      SolveConvex(m_Start, m_Convex, m_Order ? &m_Order->Order() : nullptr);
      m_SolvedHere = true;
    }
    // Its rows are done with; the answer may serve the copy too.
    m_Start = CConvexStart();
    return m_Convex;
  }
  // Solved, being solved or taken solved: the hole-filled copy's own convex start, the same rows
  // solved the same way, needs no solve of its own.
  bool Asked() const { return m_Job.has_value() || m_SolvedHere; }
  // The island's vertex order the start solves in, when Start found it (null otherwise).
  std::shared_ptr<CSharedOrder> Order() const { return m_Order; }

private:
  CConvexStart m_Start;
  CFVector m_Convex;
  std::shared_ptr<CSharedOrder> m_Order;
  bool m_Gathered = false, m_SolvedHere = false;
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Job;
};

// The unfold of an island with holes through its hole-filled copy, waiting for the copy's rounds.
struct CTaskUnfold::CCopyPass
{
  CRef filled; // the copy's mesh, once built
  CSubMesh* copy = nullptr;
  std::vector<CVector3> before; // the island's UVs before its unfold, which the copy is built with
  CRef result; // the island's own unfold
  std::size_t overlapsOwn = 0;
  double stretchOwn = 0.0;
  unsigned int flipsOwn = 0;
  std::vector<CVector3> own; // the island's own UVs
  CRounds rounds;            // the copy's
  // The island's convex start, from its hole-filled copy's rows (gathered without the copy).
  CStartSolve start;
  // A deferred count of overlapsOwn: the island's corners and placed layout it reads, and whether
  // it ended.
  std::vector<std::array<std::uint32_t, 3>> corners;
  CFVector placed;
  std::atomic<bool> counted{false};
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> overlapCount;
};

namespace {

using CRounds = CTaskUnfold::CRounds;
using CWalk = CTaskUnfold::CWalk;

// The keeper's modes of AnglesToPos's walk from the convex start.
unsigned int KeeperModes(const CTaskUnfoldParams& params)
{
  unsigned int modes = NBijectiveKeeper::BIJKEEPER_KEEP_SCANNING;
  if (params.Enabled("TriangleFlips"))
    modes |= NBijectiveKeeper::BIJKEEPER_TRIANGLE_FLIPS;
  if (params.Enabled("BorderIntersections"))
    modes |= NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS;
  return modes;
}

// A convex start (on the unit circle) scaled to a disc of area A.
void ScaleToDisc(double A, CFVector& convex)
{
  const double disc = std::sqrt(A / std::numbers::pi);
  for (double& c : convex)
    c *= disc;
}

// AnglesToPos's steps from the convex start. The solution x scaled to the island's UV area,
// centred and turned to best match the start; the start scaled to a disc of that area.
// Over the island's triangle corners, n vertices and UV area A: reads no mesh record.
CFVector FacedToStart(const std::vector<std::array<std::uint32_t, 3>>& corners, unsigned int n, double A,
                      const CFVector& x, CFVector& convex)
{
  CFVector xs(2 * n);
  for (unsigned int i = 0; i < 2 * n; ++i)
    xs[i] = x[i];
  const double a = CIsomap::ComputeArea(corners, xs);
  const double s = std::sqrt(A / (a > kTiny ? a : 1.0));
  double minU = std::numeric_limits<double>::max(), maxU = -minU, minV = minU, maxV = -minU;
  for (unsigned int v = 0; v < n; ++v) {
    minU = std::min(minU, xs[2 * v]);
    maxU = std::max(maxU, xs[2 * v]);
    minV = std::min(minV, xs[2 * v + 1]);
    maxV = std::max(maxV, xs[2 * v + 1]);
  }
  const double cu = 0.5 * (minU + maxU), cv = 0.5 * (minV + maxV);
  for (unsigned int v = 0; v < n; ++v) {
    xs[2 * v] = (xs[2 * v] - cu) * s;
    xs[2 * v + 1] = (xs[2 * v + 1] - cv) * s;
  }
  ScaleToDisc(A, convex);
  // The keeper walks the straight path from the convex start to the solution: turned as the
  // solve left it, the path would fold the island on its way (the blend of two layouts turned
  // against each other shrinks and flips), so the solution first takes the rotation that best
  // matches the start. The placement is restored afterwards anyway.
  double dot = 0.0, cross = 0.0;
  for (unsigned int v = 0; v < n; ++v) {
    dot += xs[2 * v] * convex[2 * v] + xs[2 * v + 1] * convex[2 * v + 1];
    cross += xs[2 * v] * convex[2 * v + 1] - xs[2 * v + 1] * convex[2 * v];
  }
  const double norm = std::hypot(dot, cross);
  if (norm > kTiny) {
    const double c = dot / norm, sn = cross / norm;
    for (unsigned int v = 0; v < n; ++v) {
      const double u = xs[2 * v], w = xs[2 * v + 1];
      xs[2 * v] = c * u - sn * w;
      xs[2 * v + 1] = sn * u + c * w;
    }
  }
  return xs;
}

// Whether the island's hole-filled copy cannot give a layout to keep over the island's own x.
// With flips watched, the copy's layouts keep every fill triangle unfolded (its keeper walks from
// its Tutte start, its finish keeps flips), so where many of them are turned over in the island's
// own layout, which is near its lengths, the holes' own shapes cannot hold the fill: the copy can
// only bend the island far from its lengths around them (nefertiti-1m's islands 4 and 13: 17 % and
// 28 % of the fill turned; their copies ended at L2 2.2e10 and 2.6e5 after 4.3 and 3.0 s).
bool CopyCannotWin(const CSubMesh& island, const CTaskUnfoldParams& params, const CFVector& x)
{
  return params.Enabled("TriangleFlips") && NHoledLayout::TurnedFillShare(island, x) >= kTurnedFill;
}

// The maps a hole-filled copy takes along.
std::vector<std::string> FillMapNames(const CTaskUnfoldParams& params)
{
  std::vector<std::string> mapNames;
  if (params.Exists("PinMapName"))
    mapNames.push_back(params.GetString("PinMapName"));
  mapNames.emplace_back("Density");
  return mapNames;
}

// Whether AnglesToPos may start the keeper from the island's own Tutte layout: a disc (an island
// with holes starts from its hole-filled copy), complete, with flips or crossings watched. Pins
// are counted only there: a start solved for a pinned island goes unused.
bool NeedsOwnConvexStart(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return (params.Enabled("TriangleFlips") || params.Enabled("BorderIntersections")) && island.GetVertsNB() > 3 &&
         island.GetStartFrontierEdgeSubIDs().size() < 2 && island.IsComplete();
}


// Whether AnglesToPos may start the keeper of an island with holes from its hole-filled copy's
// Tutte layout (complete, flips or crossings watched).
bool NeedsFilledConvexStart(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return (params.Enabled("TriangleFlips") || params.Enabled("BorderIntersections")) && island.GetVertsNB() > 3 &&
         island.GetStartFrontierEdgeSubIDs().size() >= 2 && island.IsComplete();
}

// The filled start of the rounds' island (its hole-filled copy's Tutte start), or none where the
// island does not answer for its copy or the copy is large.
void GatherFilledStart(const CSubMesh& island, CRounds& rounds)
{
  const bool gathered = rounds.chainRounds ? GatherFilledConvexOf(island, rounds.shape.corners, *rounds.filledStart)
                                           : CTaskUnfold::GatherFilledConvex(island, *rounds.filledStart);
  if (!gathered || rounds.filledStart->corners.size() >= kTrimTris)
    rounds.filledStart.reset();
}

// GatherFilledStart of rounds handed over without it; the rounds learn of it also when it threw.
void GatherFilledLater(const CSubMesh& island, CRounds& rounds)
{
  if (!rounds.filledLater)
    return;
  const auto tell = [&] {
    const std::lock_guard<std::mutex> lock(rounds.filledLater->mutex);
    rounds.filledLater->done = true;
    rounds.filledLater->ready.notify_all();
  };
  try {
    GatherFilledStart(island, rounds);
  } catch (...) {
    rounds.filledStart.reset();
    tell();
    throw;
  }
  tell();
}

// NHoledLayout::Relax of the island's layout x, over the shape and points its rounds kept when
// they did (the same corners and points it would read).
void RelaxHoled(const CSubMesh& island, double minAngle, const CRounds& rounds, CFVector& x)
{
  const std::vector<std::array<std::uint32_t, 3>>& corners = rounds.keptShape.corners;
  const std::vector<CVector3>& points = rounds.keptPoints;
  if (corners.size() != island.GetTrisNB() || points.size() != island.GetVertsNB()) {
    NHoledLayout::Relax(island, minAngle, NHoledLayout::kRelaxIterations, x);
    return;
  }
  if (points.size() >= 3 && NHoledLayout::WorthRelaxing(corners, points, x))
    NHoledLayout::Relax(corners, points, NHoledLayout::GatherRelax(island, minAngle), NHoledLayout::kRelaxIterations, x);
}

// The rounds' wait for a filled start gathered after they were handed over.
void WaitFilledStart(CRounds& rounds)
{
  if (!rounds.filledLater)
    return;
  std::unique_lock<std::mutex> lock(rounds.filledLater->mutex);
  rounds.filledLater->ready.wait(lock, [&] { return rounds.filledLater->done; });
}

// warmStart: the rounds after the first start from the last round's angles. Not on a hole-filled
// copy, whose fill angles, far from flat, leave the domain at every step: its rounds keep their
// own course.
// pooled: the rounds run on the pool, where the keeper's walk is taken with them (rounds run on the
// task's thread leave it to AnglesToPos, after their arrays are gone).
// The convex starts the rounds' walk may start from: the hole-filled copy's (a pooled island's,
// maybe gathered later) and the island's own.
void GatherStarts(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds, bool pooled)
{
  if (pooled && NeedsFilledConvexStart(island, params)) {
    rounds.filledStart.emplace();
    // Gathered later only beside a chain of rounds (whose gathered corners it reads).
    if (!rounds.chainRounds)
      rounds.filledLater.reset();
    if (!rounds.filledLater)
      GatherFilledStart(island, rounds);
    rounds.keepCorners = true;
  } else {
    rounds.filledLater.reset();
  }
  if (NeedsOwnConvexStart(island, params)) {
    rounds.convexStart.emplace();
    // The corners read once for both.
    if (rounds.chainRounds)
      GatherConvexOpen(island, *rounds.convexStart, rounds.shape.corners);
    else
      CTaskUnfold::GatherConvex(island, *rounds.convexStart);
  }
}

// What a pooled island's walk and the steps after it read, when they run with its rounds.
// AnglesToPos walks from the convex start only without a fully pinned vertex. A mirrored island's
// UVs (and area) may be written by its mirror's placement after this gather.
void GatherWalkWithRounds(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds,
                          CDataSym::SYMTYPES symmetry)
{
  if (!(rounds.convexStart || rounds.filledStart) || rounds.ct->pinnedVertsNB != 0 ||
      symmetry == CDataSym::SYMTYPE_SELF || symmetry == CDataSym::SYMTYPE_OTHER)
    return;
  rounds.walkWithRounds = true;
  rounds.areaUV = island.GetDouble("AreaUV");
  rounds.keeperModes = KeeperModes(params);
  // The manager is collected as IsFree collects it.
  const bool free = NHoledLayout::IsFree(island, *rounds.ct);
  rounds.holedFree = !rounds.convexStart && free;
  rounds.relaxWithRounds = params.Enabled("BorderIntersections") && free && !NHoledLayout::HasFillIn(island);
  if (rounds.holedFree)
    rounds.holedRelax.emplace(NHoledLayout::GatherRelax(island, rounds.minAngle));
  // Read for every island whose walk may stall: the steps after it need the graph at once.
  if (rounds.relaxWithRounds)
    rounds.untangle.emplace(UntangleGraphOf(island));
}

void GatherPoints(const CSubMesh& island, CRounds& rounds)
{
  const unsigned int n = island.GetVertsNB();
  rounds.points3D.resize(n);
  rounds.uvs.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVertexUV& vertex = island.GetVert(v);
    rounds.points3D[v] = vertex.Get3D();
    rounds.uvs[2 * v] = vertex.GetUVW().x;
    rounds.uvs[2 * v + 1] = vertex.GetUVW().y;
  }
}

void GatherRounds(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds, bool warmStart,
                  bool pooled)
{
  rounds.preIterations = unsigned(std::max(0, params.GetInt("PreIterations")));
  rounds.stopIfOutOfDomain = params.Enabled("StopIfOutOFDomain");
  rounds.minAngle = params.GetDouble("MinAngle");
  if (rounds.preIterations > 0) {
    if (rounds.ahead == nullptr || !rounds.ahead->SolverAsked())
      rounds.solverInput.emplace(island);
    rounds.warmSteps = warmStart ? kWarmSteps : 0;
  }
  rounds.chainRounds = params.Enabled("BorderIntersections") &&
                       dynamic_cast<const CSubMeshPropSet*>(&island) == nullptr && rounds.preIterations > 0;
  if (rounds.chainRounds)
    rounds.shape = rounds.corners.size() == island.GetTrisNB()
                     ? NBijectiveKeeper::KeeperShape(island, std::move(rounds.corners), params.GetDouble("RoomSpace"))
                     : NBijectiveKeeper::KeeperShape(island, params.GetDouble("RoomSpace"));
  rounds.corners = {};
  GatherStarts(island, params, rounds, pooled);
  if (!rounds.chainRounds)
    return;
  rounds.large = island.GetVertsNB() >= kLargeIsland;
  rounds.roomSpace = params.GetDouble("RoomSpace");
  rounds.ct = std::make_unique<CCtMan>();
  const std::string pinMap =
    params.Exists("PinMapName") && island.IsFlat() ? params.GetString("PinMapName") : std::string();
  const CDataSym::SYMTYPES symmetry = SymmetryOf(island);
  rounds.ct->Collect(island, symmetry, pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  if (!pooled)
    rounds.free = NHoledLayout::IsFree(island, *rounds.ct);
  if (pooled)
    GatherWalkWithRounds(island, params, rounds, symmetry);
  rounds.ct->Regularize(1e-6, 0, false);
  GatherPoints(island, rounds);
}

// SolveAnglePositions over the gathered arrays.
int SolveRoundPositions(const CRounds& rounds, const CFVector& angles, CFVector& x, NPositionSolve::CHeldFactor& factor)
{
  const auto n = unsigned(rounds.points3D.size());
  x = rounds.uvs;
  const std::vector<int>& order = rounds.solver->VertexOrder();
  const int code = SolvePositionSystem(rounds.shape.corners, n, rounds.minAngle, angles, *rounds.ct, x, &factor,
                                       order.empty() ? nullptr : &order);
  return code == NSparseDirect::kSolved && HasNaN(x, 2 * n) ? NSparseDirect::kFailed : code;
}

// CIsomap::L2Stretch over the gathered arrays, the same sums in the same order.
double RoundStretch(const CRounds& rounds, const CFVector& x)
{
  return CIsomap::L2Stretch(rounds.shape.corners, rounds.points3D, x);
}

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

// The steps after the keeper's walk from the convex start to the solution xs, which reached mix
// and left positions, over the island's gathered arrays; untangle is Untangle of the island, free
// whether its layout is free (NHoledLayout::IsFree) and not a hole-filled copy's.
CAfterWalk AfterWalk(const CLayoutTests& tests, const std::function<bool(CFVector&)>& untangle, bool crossings,
                     bool free, CFVector& xs, const CFVector& convex, CFVector& positions, double mix,
                     const std::vector<int>* vertexOrder, CWholeAhead* wholeAhead = nullptr)
{
  CAfterWalk after;
  after.mix = mix;
  // A layout whose border still crosses itself cannot be reached, and a walk that stopped near
  // the convex start may leave the island crowded into a few of its triangles (stretch in the
  // millions on large islands, which the isometric loop cannot undo under the keeper). When it
  // did, the solution itself, if it has no flipped triangle, is the better layout: true to the
  // angles everywhere, its only fault the few crossings the keeper keeps from growing.
  // A few flipped triangles of the solution are laid out again around them first.
  // The stretch of positions, once known (each is a pass over the triangles).
  std::optional<double> stretch;
  if (mix < kStuckMix && untangle(xs)) {
    const double solutionStretch = tests.Stretch(xs);
    if (!(tests.Stretch(positions) <= kStuckStretch * solutionStretch)) {
      positions = xs;
      after.mix = 1.0;
      stretch = solutionStretch;
    }
  }
  // A layout left crushed into a few of its triangles (a nearly closed surface opened by short
  // seams lies flat with its area piled up in a corner) is relaxed without letting any triangle
  // collapse: the isometric loop's steps would fold the crushed triangles at any fraction. Not
  // on a hole-filled copy, whose fill would take the relaxed area.
  if ((stretch ? *stretch : tests.Stretch(positions)) > NInjectiveRelax::kCrushedStretch && tests.Flipped(positions) == 0 &&
      free) {
    // The relax needs every triangle of positive area; failing that, it starts from the convex
    // start, where every triangle has some. With crossings watched it first keeps the border
    // from crossing itself anew; a layout still crushed then is relaxed freely: the surface
    // cannot lie flat both uncrushed and without overlap through such seams.
    const NInjectiveRelax::CRelaxInput input = tests.Input();
    const auto relax = [&](CFVector& y) {
      CFVector kept = y;
      unsigned int steps = 0;
      if (crossings) {
        steps = NInjectiveRelax::Minimise(input, kept, NInjectiveRelax::kIterations, true);
        if (steps > 0 && !(tests.Stretch(kept) > NInjectiveRelax::kCrushedStretch)) {
          y = kept;
          return steps;
        }
      }
      return NInjectiveRelax::Minimise(input, y, NInjectiveRelax::kIterations, false) + steps;
    };
    if (relax(positions) == 0) {
      CFVector start = convex;
      if (relax(start) > 0 && tests.Stretch(start) < tests.Stretch(positions))
        positions = start;
    }
  }
  // A layout whose border still crosses itself (arms folded over each other along slit-like
  // holes) is laid out again from the convex start, its border kept from crossing.
  if (crossings && free && tests.Flipped(positions) == 0 && tests.Crosses(positions)) {
    after.crossed = positions;
    after.relaxed = RelaxWithoutCrossings(tests, convex, positions, vertexOrder, wholeAhead);
  }
  return after;
}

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

// The steps after a walk that stalled or left the layout crushed, taken with the rounds where the
// island's layout is free.
void FinishWithRounds(const CRounds& rounds, CWalk& walk)
{
  if (!rounds.untangle || !rounds.relaxWithRounds)
    return;
  const CStageTimer timer(4);
  const auto untangle = [&](CFVector& x) { return Untangle(*rounds.untangle, rounds.shape.corners, x); };
  CAfterWalk after = AfterWalk(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D}, untangle,
                               true, true, walk.xs, walk.convex, walk.positions, walk.mix, &rounds.vertexOrder,
                               rounds.wholeAhead.get());
  walk.mix = after.mix;
  walk.relaxed = after.relaxed;
  walk.crossed = std::move(after.crossed);
  walk.finished = true;
}

// A walk whose layout crosses, relaxed with the rounds on the pool: the relaxes of different islands
// run side by side, each reading its gathered arrays only.
void RelaxWithRounds(const CRounds& rounds, CWalk& walk)
{
  if (!rounds.relaxWithRounds || !walk.crosses)
    return;
  const CStageTimer timer(4);
  walk.crossed = walk.positions;
  walk.relaxed = RelaxWithoutCrossings(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                       walk.convex, walk.positions, &rounds.vertexOrder, rounds.wholeAhead.get());
}

// AnglesToPos's walk from the convex start to the kept round's layout, over the gathered arrays,
// and the tests the steps after it make of the layout reached (the same answers as the island's).
void WalkWithRounds(CRounds& rounds)
{
  const auto n = unsigned(rounds.points3D.size());
  const bool haveStart = rounds.haveConvex || rounds.haveFilledConvex;
  const CFVector& start = rounds.haveConvex ? rounds.convex : rounds.filledConvex;
  if (!rounds.walkWithRounds || !rounds.haveSolved || !haveStart || start.Size() == 0 || HasNaN(rounds.solved, 2 * n))
    return;
  // A layout with holes is brought to its lengths first, as UnfoldDisk does before the walk.
  if (rounds.holedFree && NHoledLayout::WorthRelaxing(rounds.shape.corners, rounds.points3D, rounds.solved)) {
    if (!rounds.holedRelax)
      return;
    const CStageTimer timer(2);
    NHoledLayout::Relax(rounds.shape.corners, rounds.points3D, *rounds.holedRelax, NHoledLayout::kRelaxIterations,
                        rounds.solved);
  }
  CWalk& walk = rounds.walk.emplace();
  walk.convex = start;
  walk.xs = FacedToStart(rounds.shape.corners, n, rounds.areaUV, rounds.solved, walk.convex);
  {
    const CStageTimer timer(4);
    NBijectiveKeeper::CGroupList groups;
    walk.mix = NBijectiveKeeper::BijectiveKeeper(rounds.shape, walk.positions, walk.xs, walk.convex, groups,
                                                 NBijectiveKeeper::CPairSet(), rounds.roomSpace,
                                                 NBijectiveKeeper::CFlipSet(), rounds.keeperModes);
  }
  walk.ct = std::move(rounds.ct);
  walk.checked = !(walk.mix < kStuckMix) && !(RoundStretch(rounds, walk.positions) > NInjectiveRelax::kCrushedStretch);
  if (!walk.checked) {
    FinishWithRounds(rounds, walk);
    return;
  }
  walk.flipped = CIsomap::FlippedNB(rounds.shape.corners, walk.positions);
  walk.crosses = walk.flipped == 0 && (rounds.keeperModes & NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS) != 0 &&
                 NInjectiveRelax::Crosses(rounds.shape.corners, rounds.shape.loops, n, walk.positions);
  RelaxWithRounds(rounds, walk);
}

// The own angle sum of every island vertex, from the gathered corners.
std::vector<double> RoundAngleSums(const CRounds& rounds, const CFVector& angles)
{
  std::vector<double> sums(rounds.points3D.size(), 0.0);
  for (std::size_t t = 0; t < rounds.shape.corners.size(); ++t)
    for (unsigned int c = 0; c < 3; ++c)
      sums[rounds.shape.corners[t][c]] += angles[unsigned(3 * t + c)];
  return sums;
}

// A large island's position solve set up on the pool while its first angle solve runs: the
// system's pattern is the island's whatever the angles, so its analysis (CHOLMOD's, on one thread)
// and the kernel's plan need not wait for them. Reads the gathered corners and constraints alone.
void PreparePositionsAhead(CRounds& rounds)
{
  const auto n = unsigned(rounds.points3D.size());
  if (!rounds.chainRounds || !rounds.large || !rounds.ct || !rounds.solver || rounds.preIterations == 0 ||
      !NPositionSolve::TakesComplexForm(*rounds.ct, 2 * n))
    return;
  rounds.positionFactor = std::make_unique<NPositionSolve::CHeldFactor>();
  std::function<void()> job = [&rounds, n, order = rounds.solver->VertexOrder()] {
    const CStageTimer timer(2);
    try {
      NPositionSolve::CComplexLayout& layout = rounds.positionFactor->layout;
      CABF::LayOutComplex(rounds.shape.corners, n, layout);
      NPositionSolve::PrepareComplex(layout.H, *rounds.ct, *rounds.positionFactor, order.empty() ? nullptr : &order);
    } catch (...) {
      // The first solve analyses for itself, on a fresh factor.
      rounds.positionAheadFailed = true;
    }
    // What the set-up freed, on this worker's heap, goes back to the system: it ran beside the
    // angle solve's factorisation, at the island's high-water mark.
    ReturnFreedMemory(kTrimTris);
  };
  rounds.positionAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>(std::move(job));
}

// The held factor of the rounds' position solves, once its set-up ahead (if any) ended.
NPositionSolve::CHeldFactor& PositionFactor(CRounds& rounds)
{
  rounds.positionAhead.reset();
  if (!rounds.positionFactor || rounds.positionAheadFailed)
    rounds.positionFactor = std::make_unique<NPositionSolve::CHeldFactor>();
  rounds.positionAheadFailed = false;
  return *rounds.positionFactor;
}

// The solver, built ahead or here from the gathered input, and what comes before its first solve.
void SetUpFirstSolve(CRounds& rounds)
{
  std::optional<CStageTimer> timer(std::in_place, 1u);
  if (rounds.preIterations > 0 && rounds.ahead != nullptr && rounds.ahead->SolverAsked()) {
    rounds.solver.emplace(rounds.ahead->TakeSolver(rounds.whileWaiting));
  } else if (rounds.solverInput) {
    if (rounds.ahead != nullptr)
      rounds.solverInput->GiveVertexOrder(rounds.ahead->Take());
    else if (rounds.startOrder)
      rounds.solverInput->GiveVertexOrder(rounds.startOrder->Order());
    rounds.solver.emplace(std::move(*rounds.solverInput), rounds.minAngle);
    rounds.solverInput.reset();
  }
  if (rounds.solver && rounds.warmSteps > 0)
    rounds.solver->SetWarmStart(rounds.warmSteps);
  if (rounds.beforeSolve) {
    timer.reset(); // timed as its own stage
    rounds.beforeSolve();
    timer.emplace(1u);
  }
  PreparePositionsAhead(rounds);
}

// The first, cold angle solve.
void FirstAngleSolve(CRounds& rounds)
{
  const CStageTimer timer(1);
  if (rounds.preIterations > 0)
    rounds.outOfDomain = rounds.solver->Solve(rounds.angles, rounds.preIterations);
  else
    rounds.angles.SetZero();
}

// The rounds' choice of layout: the round kept is the one with the fewest crossings whose stretch
// stays near the first's (a chain eased too far can leave angles that no layout follows), and when
// the search ends.
class CRoundsChoice
{
public:
  explicit CRoundsChoice(const CRounds& rounds) : m_Rounds(rounds) {}
  // Takes the round's layout; whether it is the best so far.
  bool Take(unsigned int round, unsigned int pairsNB, double stretch)
  {
    if (round == 0)
      m_FirstStretch = stretch;
    m_Round = round;
    m_Stretch = stretch;
    const bool near = stretch <= kChainStretch * m_FirstStretch;
    if (round == 0 || (pairsNB < m_BestPairs && near)) {
      m_BestPairs = pairsNB;
      m_IdleRounds = 0;
      m_BlownRounds = 0;
      return true;
    }
    ++m_IdleRounds;
    m_BlownRounds = near ? 0 : m_BlownRounds + 1;
    return false;
  }
  // On a large island each round costs a full solve: fewer rounds, and two rounds without a
  // better layout, or one too stretched to be kept, end the search there. Each round eases the
  // chains further from the last one's angles: two rounds in a row too stretched to be kept
  // (stretch in the hundreds, as a rule) end it on any island. A hole-filled copy whose first
  // layout is far more stretched than the island's own is not kept whatever its rounds do.
  // Crossing pairs of the round kept.
  unsigned int BestPairs() const { return m_BestPairs; }
  bool Ends(bool found) const
  {
    const bool large = m_Rounds.large;
    const bool hopeless =
      m_Round == 0 && m_Rounds.hopelessStretch > 0.0 && !(m_Stretch <= m_Rounds.hopelessStretch);
    return !found || m_BestPairs == 0 || m_Round == (large ? kLargeChainRounds : kChainRounds) ||
           (large && m_IdleRounds == 2) || m_BlownRounds == (large ? kLargeBlownRounds : kBlownRounds) || hopeless;
  }

private:
  const CRounds& m_Rounds;
  unsigned int m_Round = 0, m_BestPairs = 0, m_IdleRounds = 0, m_BlownRounds = 0;
  double m_FirstStretch = 0.0, m_Stretch = 0.0;
};

// A large island's warm round takes one step: a step that stays in [0, π] ends a solve anyway,
// and one that leaves it ends the rounds (AbandonsRound).
unsigned int WarmRoundSteps(const CRounds& rounds)
{
  return rounds.large && rounds.warmSteps > 0 ? 1 : rounds.preIterations;
}

// Whether a round whose solve took outOfDomain steps out of [0, π] ends the rounds before its
// layout is solved: on a large island's warm round, the angles clamped back into the domain lay
// out far too stretched to be kept (stretch in the hundreds where the first round's is near 1),
// and a round too stretched ends a large island's rounds (kLargeBlownRounds); its further steps
// and its position solve, each a large factorisation, would be paid for nothing.
bool AbandonsRound(const CRounds& rounds, unsigned int outOfDomain)
{
  static_assert(kLargeBlownRounds == 1, "an abandoned round ends the rounds as a blown one does");
  return rounds.large && rounds.warmSteps > 0 && outOfDomain > 0;
}

void StartWholeAhead(CRounds& rounds);
void StartWholeAheadEarly(CRounds& rounds);
bool TakeEarlyStart(CRounds& rounds);
void RestartWholeAhead(CRounds& rounds);

// Where the flat layout's border crosses itself over a few vertices (a border running through a
// saddle keeps more than a half turn there), those vertices' angle totals lowered and the angles
// solved again, a few rounds at most: the keeper cannot reach a layout that overlaps.
void EaseCrossingChains(CRounds& rounds)
{
  const NBijectiveKeeper::CBorderLoops& loops = rounds.shape.loops;
  std::vector<bool> marked(loops.SidesNB(), false);
  std::vector<CABF::CBorderSum> chains;
  CFVector bestAngles, x;
  NPositionSolve::CHeldFactor& positionFactor = PositionFactor(rounds);
  CRoundsChoice choice(rounds);
  CFVector& angles = rounds.angles;
  for (unsigned int round = 0;; ++round) {
    bool solvedNow = false;
    {
      const CStageTimer timer(2);
      solvedNow = SolveRoundPositions(rounds, angles, x, positionFactor) == NSparseDirect::kSolved;
    }
    if (!solvedNow)
      break;
    const double stretch = RoundStretch(rounds, x);
    const double threshold = std::min(rounds.roomSpace, 0.7 * NBijectiveKeeper::ThresholdLimit(rounds.shape, x));
    unsigned int pairsNB = 0;
    const bool found = CrossingChains(loops, x, threshold, RoundAngleSums(rounds, angles), round, marked, chains, pairsNB);
    if (choice.Take(round, pairsNB, stretch)) {
      bestAngles = angles;
      rounds.solved = x;
      rounds.haveSolved = true;
    }
    if (pairsNB > 0)
      StartWholeAhead(rounds);
    if (choice.Ends(found))
      break;
    // The position factor's values are gone before the angle factorisation allocates its own.
    {
      const CStageTimer dropTimer(2);
      positionFactor.complex.WaitDropped();
    }
    const CStageTimer timer(1);
    if (AbandonsRound(rounds, rounds.solver->Solve(angles, WarmRoundSteps(rounds), chains)))
      break;
  }
  if (rounds.haveSolved)
    angles = bestAngles;
  rounds.positionFactor.reset();
  // The kept layout does not cross: its walk need not stall, and the relax would be paid for
  // nothing.
  if (choice.BestPairs() == 0) {
    TakeEarlyStart(rounds);
    rounds.wholeAhead.reset();
  }
}

// The Tutte starts gathered with the rounds.
void SolveConvexStarts(CRounds& rounds)
{
  const bool restart = TakeEarlyStart(rounds);
  WaitFilledStart(rounds);
  if (rounds.filledStart) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*rounds.filledStart, rounds.filledConvex, &rounds.vertexOrder);
    rounds.haveFilledConvex = true;
    rounds.filledStart.reset();
  }
  if (rounds.convexStart) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*rounds.convexStart, rounds.convex, &rounds.vertexOrder);
    rounds.haveConvex = true;
    rounds.convexStart.reset();
  }
  if (restart)
    RestartWholeAhead(rounds);
}

void SolveRounds(CRounds& rounds);

// The angle solve, its rounds of eased chains, the convex starts and, where the placement reads
// nothing else of the island, the keeper's walk. Reads the gathered arrays only; drops them when
// done.
void RunRounds(CRounds& rounds)
{
  SetUpFirstSolve(rounds);
  SolveRounds(rounds);
}

// RunRounds' steps after the set-up.
void SolveRounds(CRounds& rounds)
{
  StartWholeAheadEarly(rounds);
  FirstAngleSolve(rounds);
  if (rounds.chainRounds && !(rounds.stopIfOutOfDomain && rounds.outOfDomain >= rounds.preIterations))
    EaseCrossingChains(rounds);
  rounds.positionAhead.reset();
  rounds.positionFactor.reset();
  // The solver's factorisation goes before the Tutte starts and the walk: a large island's would
  // add to their peak.
  if (rounds.solver)
    rounds.vertexOrder = rounds.solver->VertexOrder();
  rounds.solver.reset();
  SolveConvexStarts(rounds);
  WalkWithRounds(rounds);
  rounds.wholeAhead.reset();
  rounds.done = true;
  rounds.ct.reset();
  rounds.holedRelax.reset();
  rounds.untangle.reset();
  if (rounds.keepCorners)
    rounds.keptCorners = rounds.keepShape ? rounds.shape.corners : std::move(rounds.shape.corners);
  if (rounds.keepShape) {
    rounds.keptShape = std::move(rounds.shape);
    rounds.keptPoints = std::move(rounds.points3D);
  }
  rounds.shape = NBijectiveKeeper::CIslandShape();
  rounds.points3D = {};
  rounds.uvs = CFVector();
}

}

namespace {

// Runs the rounds of several islands on the pool, the largest first, with no more triangles in
// flight at once than kRoundsBudget (or the largest island alone): each holds its factorisations
// while it runs, and many large islands at once would multiply the peak memory.
constexpr std::size_t kRoundsBudget = 60000;
// A large island's walk and border relax go ahead on the pool while the task's thread unfolds the
// large islands after it whose rounds fit beside them: what each holds at its height, by triangle
// (nefertiti-1m's islands: the whole relax ~1.5 kB now that it keeps no Newton base beside its
// system, the rounds 1.5-1.75 kB above the heap between islands), and the most both may hold at
// once.
constexpr std::size_t kRelaxBytesPerTri = 1600;
constexpr std::size_t kRoundsBytesPerTri = 1700;
constexpr std::size_t kWalkAheadBytes = std::size_t(512) << 20;
std::atomic<std::size_t> g_WalkAheadBytes{kWalkAheadBytes};
// A smaller island gathered beside a walk ahead, until it is unfolded: its gathered arrays and,
// while they run, its rounds and relax (nefertiti-1m's beside island 1's relax: ~1.2 kB).
constexpr std::size_t kPooledBytesPerTri = 1300;
// A large island gathered beside a walk ahead, its convex start and solver set up, before its
// rounds solve (nefertiti-1m's island 4: ~800 B above what the relax beside it holds).
constexpr std::size_t kGatherBytesPerTri = 800;
// Triangles of the first batch of islands whose rounds are handed to the pool while the others are
// gathered; each later batch holds at least as many as all before it.
constexpr std::size_t kFirstBatchTris = 4000;
// Islands from this size on whose round's layout crosses start their whole relax beside their
// rounds (StartWholeAhead).
constexpr std::size_t kWholeAheadTris = 4000;
std::atomic<std::size_t> g_WholeAheadTris{kWholeAheadTris};
// Triangles of hole-filled copies that wait for their rounds before those run.
constexpr std::size_t kCopiesWaiting = 60000;
// Triangles of finished islands from which their overlap searches start while the pass waits for
// rounds: a search job wakes workers, which costs more than a few small islands' search saves at the
// pass's end (armadillo's 717 islands, searched at each wait, took ~25 ms longer; skull's wait for
// its largest island finds ~80k).
constexpr std::size_t kSearchedAheadTris = 32768;

// Islands whose rounds were handed to the pool and have not ended, for a thread that waits for
// them one by one. Only an island expected here is waited for: one whose rounds were never handed
// over (a closed island has none) would wait for a mark that never comes.
class CRoundsDone
{
public:
  // Before the job that runs the rounds starts.
  void Expect(const CRounds* rounds)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending.insert(rounds);
  }
  void Mark(const CRounds* rounds)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending.erase(rounds);
    m_Ended.push_back(rounds);
    m_Changed.notify_all();
  }
  // The rounds marked since the last call, in the order they ended (one may come twice).
  std::vector<const CRounds*> TakeEnded()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_Ended, {});
  }
  bool Ended(const CRounds* rounds)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pending.count(rounds) == 0;
  }
  void Wait(const CRounds* rounds)
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Pending.count(rounds) == 0; });
  }
  // Whether they ended within the time.
  bool WaitFor(const CRounds* rounds, std::chrono::microseconds time)
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, time, [&] { return m_Pending.count(rounds) == 0; });
  }

private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::unordered_set<const CRounds*> m_Pending;
  std::vector<const CRounds*> m_Ended;
};

// Whether a job started on the pool runs beside this thread: without workers it runs only when
// waited for.
bool Concurrent()
{
  return NParallel::Threads() > 1;
}

// The triangles whose rounds are in flight, shared by the jobs that run rounds at once. Of the
// islands waiting, the largest that fits goes first: its rounds are the longest, and the smaller
// ones that fit beside it would otherwise take the room it waits for as they come and go.
struct CRoundsBudget
{
  explicit CRoundsBudget(std::size_t largest) : limit(std::max(kRoundsBudget, largest)) {}
  // Waits until an island of `weight` triangles may start, and counts it in flight.
  void Enter(std::size_t weight)
  {
    std::unique_lock<std::mutex> lock(mutex);
    const auto waiting = sizes.insert(weight);
    freed.wait(lock, [&] { return inFlight + weight <= limit && !LargerFits(weight); });
    sizes.erase(waiting);
    inFlight += weight;
    // Those that gave way to it look again.
    freed.notify_all();
  }
  void Leave(std::size_t weight)
  {
    const std::lock_guard<std::mutex> lock(mutex);
    inFlight -= weight;
    freed.notify_all();
  }

  const std::size_t limit;

private:
  // Whether a larger island waits that fits now.
  bool LargerFits(std::size_t weight) const
  {
    const auto fits = sizes.upper_bound(limit - inFlight);
    return fits != sizes.begin() && *std::prev(fits) > weight;
  }

  std::mutex mutex;
  std::condition_variable freed;
  std::size_t inFlight = 0;
  std::multiset<std::size_t> sizes; // of the islands waiting
};

// ended, when given, learns of each island whose rounds ended, also when they threw; shared, when
// given, is the budget of several such calls at once.
void RunRoundsTogether(std::vector<std::pair<std::size_t, CRounds*>> items, CRoundsDone* ended = nullptr,
                       CRoundsBudget* shared = nullptr)
{
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::optional<CRoundsBudget> own;
  if (shared == nullptr)
    shared = &own.emplace(items.empty() ? 0 : items.front().first);
  CRoundsBudget& budget = *shared;
  NParallel::ForEach(items.size(), [&](std::size_t i) {
    const std::size_t weight = items[i].first;
    budget.Enter(weight);
    const auto release = [&] {
      budget.Leave(weight);
      if (ended != nullptr)
        ended->Mark(items[i].second);
    };
    try {
      RunRounds(*items[i].second);
    } catch (...) {
      release();
      throw;
    }
    ReturnFreedMemory(weight);
    release();
  });
  ReturnFreedMemory(kTrimTris);
}

}

// The walk of a large island handed to the pool: what it reads, gathered on the task's thread, its
// answer, and what the island's unfold does after it (placement, finish, the pass through a
// hole-filled copy), kept until FinishAhead.
struct CTaskUnfold::CWalkAhead
{
  // Set by the pass: the island's walk may go ahead.
  bool allowed = false;
  // The island's rounds, which must outlive the call that ran them.
  CRounds rounds;
  // --- what the walk reads
  std::optional<CIslandArrays> arrays;
  CFVector xs, convex;
  std::vector<int> vertexOrder;
  bool crossings = false, free = false;
  double roomSpace = 0.0;
  unsigned int modes = 0;
  // --- its answer
  CFVector positions;
  double mix = 0.0;
  // What a walk that stalled untangles the solution over, gathered before it starts.
  std::optional<CUntangleGraph> graph;
  CAfterWalk after;
  // --- AnglesToPos's placement
  CRef result;
  std::unique_ptr<CCtMan> ct;
  int fullyPinned = 0;
  CDataSym::SYMTYPES symmetry = CDataSym::SYMTYPE_NONE;
  double t = 1.0;
  // --- UnfoldDisk's finish
  bool wasFlat = false;
  double areaUV = 0.0;
  // --- Unfold's pass through the hole-filled copy, for an island with holes
  std::unique_ptr<CCopyPass> pass;

  bool Launched() const { return job.has_value(); }
  // Whether its job ended (its end is still waited for).
  bool Ended() const { return ended.load(std::memory_order_acquire); }
  // WalkFromConvexStart's walk and steps after it, over the arrays only.
  void Run()
  {
    const CStageTimer timer(4);
    NBijectiveKeeper::CGroupList groups;
    mix = NBijectiveKeeper::BijectiveKeeper(arrays->shape, positions, xs, convex, groups, NBijectiveKeeper::CPairSet(),
                                            roomSpace, NBijectiveKeeper::CFlipSet(), modes);
    const std::vector<std::array<std::uint32_t, 3>>& corners = arrays->shape.corners;
    // UntangleOver, on the graph read before.
    After([&](CFVector& x) { return CIsomap::FlippedNB(corners, x) == 0 || Untangle(*graph, corners, x); });
  }
  // The steps after the walk; untangle is Untangle over the island's graph.
  void After(const std::function<bool(CFVector&)>& untangle)
  {
    after = AfterWalk(arrays->Tests(), untangle, crossings, free, xs, convex, positions, mix, &vertexOrder);
    // What the relax freed on this thread's heap goes back to the system.
    ReturnFreedMemory(arrays->shape.corners.size());
  }
  // Reads what the walk and the steps after it read of the island beyond its rounds' arrays, then
  // starts them.
  void Launch(const CSubMesh& island, const CTaskUnfoldParams& params, CIslandArrays kept, CFVector faced,
              CFVector start, const std::vector<int>* order)
  {
    arrays.emplace(std::move(kept));
    xs = std::move(faced);
    convex = std::move(start);
    if (order != nullptr)
      vertexOrder = *order;
    // Read for every walk, which may stall: the relax after it runs on the pool too.
    graph.emplace(UntangleGraphOf(island));
    crossings = params.Enabled("BorderIntersections");
    free = (arrays->free ? *arrays->free : NHoledLayout::IsFree(island, params)) && !NHoledLayout::HasFillIn(island);
    roomSpace = params.GetDouble("RoomSpace");
    modes = KeeperModes(params);
    job.emplace([this] {
      const struct CEnd
      {
        std::atomic<bool>& ended;
        ~CEnd() { ended.store(true, std::memory_order_release); }
      } end{ended};
      Run();
    });
  }

  std::atomic<bool> ended{false};
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> job;
};

// ---------------------------------------------------------------- task

CTaskUnfold::CTaskUnfold(const CRef& params)
  : CTask(TASKDATA_COORDS | TASKDATA_FLAGS, TN_UNFOLD, true), m_params(Validated(params))
{
}

CTaskUnfold::CTaskUnfold(const CTaskUnfold& other) = default;

CTaskUnfold::~CTaskUnfold() = default;

CVal* CTaskUnfold::Clone() const
{
  auto* clone = new CTaskUnfold(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskUnfold::Do(CTalvoUV& library)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  std::unique_ptr<CIslandsPass> early = StartIslandsPass(library);
  if (const std::optional<std::vector<unsigned int>> ids = RecordedIslandIDs(library.GetMultiMesh())) {
    StoreUndoCoordinates(library, &*ids);
    StoreUndoFlags(library, &*ids);
  } else {
    CTask::Do(library);
  }
  SetOutput(CRef(VT_TABLE, VP_NONE));
  RunPasses(library, m_params.Ref("BrushStroke"), std::move(early));
  CTask::EndDo(library);
}

void CTaskUnfold::Update(CTalvoUV& library, CRef brushes)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  RunPasses(library, brushes);
  CTask::EndDo(library);
}

void CTaskUnfold::RunPasses(CTalvoUV& library, const CRef& stroke, std::unique_ptr<CIslandsPass> early)
{
  NTaskMarks::RunPasses(m_params.Enabled("ProcessUsingBrushes"), stroke,
                        [&](const CBrush& brush) { Task(library, brush, std::move(early)); });
}

// The whole islands of one pass. The islands from kTogetherTris triangles on come first, one
// after the other on this thread, each holding its own factorisations. Then the angle solves and
// rounds of the smaller ones, most of their unfold's time, run at once on the pool, the largest
// first, handed over in batches as they are gathered here; the rest of each island's unfold runs
// here, island by island in a fixed order, as soon as its rounds ended. An island with holes whose own
// layout overlaps itself goes through its hole-filled copy too: the smaller islands' copies run
// their rounds in batches on the pool beside this thread's work.
struct CTaskUnfold::CIslandsPass
{
  CIslandsPass(CTalvoUV& library, const CTaskUnfoldParams& params, std::vector<unsigned int> ids);
  // The islands whose position solve failed.
  std::vector<int> Run();
  // Work of the task's thread that reads no island the pass takes: done while the smaller
  // islands' rounds run on the pool (or in their place without them).
  void WhileRoundsRun(std::function<void()> work) { m_WhileRoundsRun = std::move(work); }
  // The large islands' vertex orders, and the first one's solver, set up on the pool from here on
  // (else from Run on): they read only the islands' shapes, which nothing before the pass changes.
  void StartAhead();
  // After Run: the overlap test's answers for the islands laid out (NTaskMarks::InvertedIslandIDs),
  // or nothing when the pass did not search them.
  std::optional<std::vector<signed char>> OverlapAnswers();

private:
  bool Large(unsigned int k) const { return m_Together && Island(k).GetTrisNB() >= g_TogetherTris; }
  bool Takes(unsigned int k) const { return !m_JustCut || Island(k).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); }
  CSubMesh& Island(unsigned int k) const { return m_Mesh.GetSubMesh(m_IDs[k]); }
  // The island's unfold ended: its marks go, the display learns of it and its overlap test
  // starts, unless a count of its own layout, which it keeps, found no overlap (overlapsNowhere).
  void Finish(unsigned int k, bool overlapsNowhere = false);
  // Until the island's rounds ended, islands left for their overlap test are gathered.
  void WaitRounds(unsigned int k);
  // The copies' rounds run as one job on the pool beside this thread's work, a batch at a time:
  // a copy that waits joins the next batch, started when the last one ended or once the waiting
  // copies pass kCopiesWaiting triangles (each holds a whole mesh). Each island's copy is
  // finished here once its batch ended; its answer does not depend on the batch it ran in.
  void EndFlight();
  void LaunchCopies();
  // After each island: a batch that ended is finished, and the waiting copies start.
  void ServeCopies(bool last);
  // The island's own unfold ended: it is finished, its copy waits, or the overlap count of its
  // own layout runs on the pool.
  void AfterUnfold(unsigned int k);
  // The islands whose overlap count ended (all of them with `all`, waited for), in island order:
  // each is finished, its copy waits, or a large island's copy runs here.
  void TakeCounts(bool all);
  // One island's unfold; whether a stop was asked. With mayGoAhead, a large island's walk may go
  // ahead on the pool (m_Ahead), its unfold ended by TakeAhead.
  // With takeAhead, the walk ahead is taken before the island's first factorisation: its gather
  // and solver's set-up run beside the walk.
  bool UnfoldOne(unsigned int k, bool mayGoAhead = false, bool takeAhead = false);
  void HookLargeRounds(unsigned int k, bool takeAhead, CWalkAhead* ahead, CRounds& own);
  // The work of this thread while it waits for a large island's solver built on the pool: the
  // counts that ended taken (TakeCounts) and one overlap test left for later gathered; false once
  // none is left.
  bool WhileSolverBuilt();
  // The large islands, each unfolded in turn; while one's walk goes ahead, the next whose rounds
  // fit beside it in the budget, else the walk is taken first.
  bool UnfoldLarge();
  bool FitsBesideAhead(unsigned int k) const;
  void TakeAhead();
  // The islands below the large ones, their rounds on the pool (stopped: a stop was asked already).
  void UnfoldPooled(bool stopped);
  // The smaller islands' rounds as jobs on the pool, the order in which they are taken.
  void StartPooledRounds();
  // The smaller islands' order and their rounds' budget, from their sizes alone (once).
  void OrderPooled();
  // The next smaller island gathered (the largest first), its batch handed to the pool once it
  // holds as many triangles as all before it in the same run of gathers; LaunchBatch hands over
  // the batch as it is.
  void GatherPooled();
  void LaunchBatch();
  // While the walk ahead runs, the smaller islands are gathered as long as they fit beside it in
  // the budget, and unfolded in their order as their rounds end; whether a stop was asked.
  bool PooledBesideAhead();
  bool FitsPooledBesideAhead(unsigned int k) const;
  // Whether the large island's gather and set-up fit beside the walk ahead and the smaller islands
  // held.
  bool GatherFitsBesideAhead(unsigned int k) const;
  // The next smaller island gathered is unfolded once its rounds ended, or else another gathered
  // one whose rounds ended (false: none yet): the largest, first in line, may take longest.
  bool UnfoldNextPooledIfEnded(bool& stopped);
  // Past the islands of that line unfolded already.
  void SkipUnfoldedBeside();
  // A gathered smaller island whose rounds ended and that is not unfolded yet, in the order they
  // ended.
  std::optional<unsigned int> NextEndedPooled();
  // The large islands' vertex orders, found on the pool while the task's thread unfolds.
  void OrderLargeIslandsAhead();
  // The solver of the first large island after `after` (of the first one without), built on the
  // pool.
  void PrepareNextSolver(std::optional<unsigned int> after);
  void LaunchRounds(std::vector<std::pair<std::size_t, CRounds*>> items);
  // LaunchRounds, then the filled starts its islands' rounds wait for.
  void LaunchAndGather(std::vector<std::pair<std::size_t, CRounds*>> items);

  CTalvoUV& m_Library;
  CMultiMeshUV& m_Mesh;
  CProgress& m_Progress;
  const CTaskUnfoldParams& m_Params;
  const std::vector<unsigned int> m_IDs;
  const unsigned int m_N;
  const bool m_Together, m_JustCut;
  const int m_DisplayLevel;
  // The default brush of every island, built once: its parameter table is not small.
  const CBrush m_Brush;
  unsigned int m_DoneNB = 0;
  std::vector<CRounds> m_Rounds;
  std::vector<CRef> m_Results;
  std::vector<std::unique_ptr<CCopyPass>> m_Passes;
  std::vector<bool> m_Launched;
  std::vector<unsigned int> m_InFlight;
  std::vector<unsigned int> m_Counting;
  std::size_t m_Waiting = 0;
  std::atomic<bool> m_FlightEnded{false};
  std::vector<unsigned int> m_Order;
  std::function<void()> m_WhileRoundsRun;
  CRoundsDone m_RoundsDone;
  std::optional<CRoundsBudget> m_Budget;
  bool m_AheadStarted = false;
  std::vector<std::unique_ptr<CSolverAhead>> m_SolversAhead;
  // The large islands whose unfold began.
  std::vector<bool> m_Started;
  // The island whose walk goes ahead.
  unsigned int m_AheadIsland = 0;
  // The smaller islands by size (their gather order), those unfolded beside walks, how many were
  // gathered and unfolded beside walks (in that order), the batch being filled and the triangles
  // gathered and not yet unfolded.
  bool m_PooledOrdered = false;
  std::vector<unsigned int> m_BySize;
  std::vector<bool> m_Unfolded;
  std::size_t m_GatheredNB = 0, m_BesideNB = 0;
  // The smaller islands whose rounds ended, in that order, and how many of them were looked at.
  std::vector<unsigned int> m_EndedPooled;
  std::size_t m_EndedAt = 0;
  std::vector<std::pair<std::size_t, CRounds*>> m_Batch;
  std::size_t m_BatchTris = 0, m_LaunchedTris = 0, m_HeldTris = 0;
  // What was launched before the present run of gathers (beside a walk, or the islands left after
  // the large ones): each run's first batch goes as soon as it holds kFirstBatchTris.
  std::size_t m_RunFromTris = 0;
  // While a walk is taken before the first factorisation of another large island.
  bool m_HoldSolvers = false;
  // With border crossings watched and no symmetry plane (whose mirrored islands move after their
  // own unfold): the islands' overlap tests, started as each is finished.
  std::unique_ptr<NTaskMarks::COverlapSearches> m_Searches;
  // Last: gone (waited for) before what their jobs read.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Flight;
  std::vector<std::unique_ptr<NParallel::CAsync<std::function<void()>>>> m_PooledRounds;
  std::unique_ptr<CWalkAhead> m_Ahead;
};

CTaskUnfold::CIslandsPass::CIslandsPass(CTalvoUV& library, const CTaskUnfoldParams& params,
                                        std::vector<unsigned int> ids)
  : m_Library(library), m_Mesh(library.GetMultiMesh()), m_Progress(library.GetVars().GetRootProgress()),
    m_Params(params), m_IDs(std::move(ids)), m_N(unsigned(m_IDs.size())), m_Together(m_N > 1),
    m_JustCut(params.Enabled("ProcessJustCut")),
    m_DisplayLevel(params.Exists("DisplayLevel") ? params.GetInt("DisplayLevel") : 0),
    m_Rounds(m_Together ? m_N : 0), m_Results(m_N), m_Passes(m_N), m_Launched(m_N, false), m_Started(m_N, false)
{
  if (params.Enabled("BorderIntersections") && !m_Mesh.GetBool("SymPlane.Enabled"))
    m_Searches = std::make_unique<NTaskMarks::COverlapSearches>(m_Mesh.GetSubMeshsNB());
}

void CTaskUnfold::CIslandsPass::Finish(unsigned int k, bool overlapsNowhere)
{
  CSubMesh& island = Island(k);
  const bool mended = island.UVWHasNAN();
  if (mended)
    island.Copy3DToUV();
  NTaskMarks::IslandDone(m_Library, island, m_DisplayLevel);
  // A pooled island's records were just walked; a large one's wait for the tail's idle moments.
  if (m_Searches && overlapsNowhere && !mended)
    m_Searches->OverlapsNowhere(island);
  else if (m_Searches && Large(k))
    m_Searches->GatherLater(island);
  else if (m_Searches)
    m_Searches->GatherNow(island);
}

void CTaskUnfold::CIslandsPass::WaitRounds(unsigned int k)
{
  while (m_Searches && !m_RoundsDone.Ended(&m_Rounds[k]) && m_Searches->GatherOne()) {
  }
  if (m_Searches && !m_RoundsDone.Ended(&m_Rounds[k]))
    m_Searches->SearchGathered(kSearchedAheadTris);
  m_RoundsDone.Wait(&m_Rounds[k]);
}

std::optional<std::vector<signed char>> CTaskUnfold::CIslandsPass::OverlapAnswers()
{
  if (!m_Searches)
    return std::nullopt;
  return m_Searches->Answers();
}

void CTaskUnfold::CIslandsPass::EndFlight()
{
  if (m_Flight) {
    m_Flight->Wait();
    m_Flight.reset();
  }
  for (const unsigned int k : m_InFlight) {
    CProgress copyProgress;
    m_Results[k] = FinishCopy(copyProgress, m_Library, Island(k), m_Params, m_Brush, *m_Passes[k]);
    m_Passes[k].reset();
    Finish(k);
  }
  m_InFlight.clear();
}

void CTaskUnfold::CIslandsPass::LaunchCopies()
{
  std::vector<std::pair<std::size_t, CRounds*>> copies;
  for (unsigned int k = 0; k < m_N; ++k) {
    // A pass whose own layout is still being counted has no copy yet: it waits for a later batch.
    if (!m_Passes[k] || m_Launched[k] || m_Passes[k]->overlapCount)
      continue;
    m_Launched[k] = true;
    m_InFlight.push_back(k);
    if (m_Passes[k]->rounds.done || !m_Passes[k]->copy->IsOpen())
      continue;
    GatherRounds(*m_Passes[k]->copy, m_Params, m_Passes[k]->rounds, false, true);
    copies.emplace_back(m_Passes[k]->copy->GetTrisNB(), &m_Passes[k]->rounds);
  }
  m_Waiting = 0;
  m_FlightEnded = false;
  m_Flight.emplace([copies = std::move(copies), this]() mutable {
    RunRoundsTogether(std::move(copies));
    m_FlightEnded = true;
  });
  if (!Concurrent())
    m_Flight->Wait();
}

void CTaskUnfold::CIslandsPass::ServeCopies(bool last)
{
  if (m_Flight && (last || m_FlightEnded || m_Waiting > kCopiesWaiting))
    EndFlight();
  if (!m_Flight && m_Waiting > 0)
    LaunchCopies();
  if (last)
    EndFlight();
}

void CTaskUnfold::CIslandsPass::AfterUnfold(unsigned int k)
{
  if (!m_Passes[k])
    Finish(k);
  else if (m_Passes[k]->overlapCount)
    m_Counting.push_back(k);
  else
    m_Waiting += m_Passes[k]->copy->GetTrisNB();
  TakeCounts(false);
  ServeCopies(false);
}

void CTaskUnfold::CIslandsPass::TakeCounts(bool all)
{
  std::size_t kept = 0;
  for (const unsigned int k : m_Counting) {
    if (!all && !m_Passes[k]->counted) {
      m_Counting[kept++] = k;
      continue;
    }
    if (!TakeOverlapCount(Island(k), m_Params, *m_Passes[k])) {
      // The count read the island's triangles at the UVs it keeps.
      const bool overlapsNowhere = m_Passes[k]->overlapsOwn == 0;
      m_Passes[k].reset();
      Finish(k, overlapsNowhere);
    } else if (Large(k)) {
      // A large island's copy runs its rounds alone, as the island's own did: beside other rounds
      // it would add a whole mesh's factorisations to theirs.
      CProgress copyProgress;
      m_Results[k] = RunCopy(copyProgress, m_Library, Island(k), m_Params, m_Brush, *m_Passes[k]);
      m_Passes[k].reset();
      Finish(k);
    } else {
      m_Waiting += m_Passes[k]->copy->GetTrisNB();
    }
  }
  m_Counting.resize(kept);
}

bool CTaskUnfold::CIslandsPass::WhileSolverBuilt()
{
  TakeCounts(false);
  return m_Searches->GatherOne();
}

// A large island's rounds on the solver prepared for it, with what the pass does around them.
void CTaskUnfold::CIslandsPass::HookLargeRounds(unsigned int k, bool takeAhead, CWalkAhead* ahead, CRounds& own)
{
  own.ahead = m_SolversAhead[k].get();
  own.afterWalk = [this, k] { PrepareNextSolver(k); };
  // The next island's solver is prepared after this one's walk, not beside its rounds.
  // Once the walk before is taken, this island's may go ahead in turn.
  if (takeAhead)
    own.beforeSolve = [this, ahead] {
      m_HoldSolvers = true;
      TakeAhead();
      m_HoldSolvers = false;
      if (ahead != nullptr)
        ahead->allowed = true;
    };
  // While its solver is still being built, the islands whose overlap count ended are taken and
  // the overlap tests left for later gathered and searched.
  if (m_Searches)
    own.whileWaiting = [this] { return WhileSolverBuilt(); };
  // The own layouts still counted on the pool end before its first factorisation, and so does
  // an overlap search started while the solver was built: a large island's count or search
  // would add its grid to the factorisation's height.
  own.beforeSolve = [this, then = std::move(own.beforeSolve)] {
    if (then)
      then();
    TakeCounts(true);
    if (m_Searches)
      m_Searches->EndSearch();
  };
}

bool CTaskUnfold::CIslandsPass::UnfoldOne(unsigned int k, bool mayGoAhead, bool takeAhead)
{
  CSubMesh& island = Island(k);
  const bool pooled = m_Together && !Large(k);
  m_Started[k] = true;
  // A pooled island was mended so before its rounds were gathered, and has not changed since.
  if (!pooled && (island.UVWHasNAN() || island.GetDouble("AreaUV") == 0.0))
    island.Copy3DToUV();
  CRounds large;
  CRounds* rounds = pooled ? &m_Rounds[k] : nullptr;
  std::unique_ptr<CWalkAhead> ahead;
  if (!pooled && m_SolversAhead.size() == m_N && m_SolversAhead[k]) {
    if ((mayGoAhead || takeAhead) && Concurrent() && g_WalkAheadBytes > 0) {
      ahead = std::make_unique<CWalkAhead>();
      ahead->allowed = mayGoAhead;
    }
    CRounds& own = ahead ? ahead->rounds : large;
    HookLargeRounds(k, takeAhead, ahead.get(), own);
    rounds = &own;
  }
  g_TaskThreadIsland.store(int(island.GetID()));
  m_Results[k] = Unfold(m_Progress.SendChild(1.0 / m_N), m_Library, island, m_Params, m_Brush, rounds,
                        m_Together ? &m_Passes[k] : nullptr, ahead.get());
  g_TaskThreadIsland.store(-1);
  if (ahead && ahead->Launched()) {
    // Ended by TakeAhead; the next large island's solver is prepared once the walk ended.
    m_SolversAhead[k].reset();
    m_Ahead = std::move(ahead);
    m_AheadIsland = k;
    return m_Library.StopAsked();
  }
  if (m_SolversAhead.size() == m_N) {
    m_SolversAhead[k].reset();
    // Unless the island's walk asked for it already.
    if (!pooled)
      PrepareNextSolver(k);
  }
  AfterUnfold(k);
  m_Progress = double(++m_DoneNB) / m_N;
  return m_Library.StopAsked();
}

void CTaskUnfold::CIslandsPass::LaunchRounds(std::vector<std::pair<std::size_t, CRounds*>> items)
{
  if (items.empty())
    return;
  m_PooledRounds.push_back(std::make_unique<NParallel::CAsync<std::function<void()>>>(
    [items = std::move(items), this]() mutable {
      const std::vector<std::pair<std::size_t, CRounds*>> all = items;
      try {
        RunRoundsTogether(std::move(items), &m_RoundsDone, &*m_Budget);
      } catch (...) {
        // No island may be waited for in vain.
        for (const auto& item : all)
          m_RoundsDone.Mark(item.second);
        throw;
      }
    }));
  if (!Concurrent())
    m_PooledRounds.back()->Wait();
}

void CTaskUnfold::CIslandsPass::LaunchAndGather(std::vector<std::pair<std::size_t, CRounds*>> items)
{
  const std::vector<std::pair<std::size_t, CRounds*>> launched = items;
  LaunchRounds(std::move(items));
  for (const auto& item : launched)
    if (item.second->filledLater)
      GatherFilledLater(Island(unsigned(item.second - m_Rounds.data())), *item.second);
}

void CTaskUnfold::CIslandsPass::OrderPooled()
{
  if (m_PooledOrdered)
    return;
  m_PooledOrdered = true;
  for (unsigned int k = 0; k < m_N; ++k)
    if (!Large(k) && Takes(k))
      m_Order.push_back(k);
  // Gathered the largest first, and handed to the pool in batches that grow as they go: the
  // largest islands' rounds, the longest, run while the smaller islands are gathered here.
  m_BySize = m_Order;
  std::stable_sort(m_BySize.begin(), m_BySize.end(),
                   [&](unsigned int a, unsigned int b) { return Island(a).GetTrisNB() > Island(b).GetTrisNB(); });
  m_Unfolded.assign(m_N, false);
  m_Budget.emplace(m_BySize.empty() ? 0 : Island(m_BySize.front()).GetTrisNB());
  // Taken here from the largest down, the first batch after the others: its rounds end last, and
  // this thread lays out the others meanwhile. But an island too large to run beside the first
  // batch within the budget starts only once that batch ended: it comes after it.
  m_Order = m_BySize;
  std::size_t firstBatch = 0, firstTris = 0;
  while (firstBatch < m_Order.size() && firstTris < kFirstBatchTris)
    firstTris += Island(m_Order[firstBatch++]).GetTrisNB();
  const auto first = m_Order.begin() + std::ptrdiff_t(firstBatch);
  const auto waits = std::stable_partition(
    first, m_Order.end(), [&](unsigned int k) { return Island(k).GetTrisNB() + firstTris <= m_Budget->limit; });
  std::rotate(m_Order.begin(), first, waits);
}

void CTaskUnfold::CIslandsPass::GatherPooled()
{
  const unsigned int k = m_BySize[m_GatheredNB++];
  CSubMesh& island = Island(k);
  if (island.UVWHasNAN() || island.GetDouble("AreaUV") == 0.0)
    island.Copy3DToUV();
  if (!island.IsOpen())
    return;
  // The first batch's filled starts are gathered once its rounds run (without workers the
  // rounds run at their launch: all are gathered before).
  if (m_LaunchedTris == 0 && Concurrent())
    m_Rounds[k].filledLater = std::make_unique<CRounds::CLater>();
  m_Rounds[k].relaxAhead = m_LaunchedTris == 0;
  GatherRounds(island, m_Params, m_Rounds[k], true, true);
  m_Batch.emplace_back(island.GetTrisNB(), &m_Rounds[k]);
  m_BatchTris += island.GetTrisNB();
  m_HeldTris += island.GetTrisNB();
  m_RoundsDone.Expect(&m_Rounds[k]);
  if (m_BatchTris >= std::max(kFirstBatchTris, m_LaunchedTris - m_RunFromTris))
    LaunchBatch();
}

void CTaskUnfold::CIslandsPass::LaunchBatch()
{
  if (m_Batch.empty())
    return;
  m_LaunchedTris += m_BatchTris;
  m_BatchTris = 0;
  LaunchAndGather(std::move(m_Batch));
  m_Batch.clear();
}

void CTaskUnfold::CIslandsPass::StartPooledRounds()
{
  OrderPooled();
  m_RunFromTris = m_LaunchedTris;
  while (m_GatheredNB < m_BySize.size())
    GatherPooled();
  LaunchBatch();
}

bool CTaskUnfold::CIslandsPass::GatherFitsBesideAhead(unsigned int k) const
{
  const std::size_t held = Island(m_AheadIsland).GetTrisNB() * kRelaxBytesPerTri + m_HeldTris * kPooledBytesPerTri;
  return held + Island(k).GetTrisNB() * kGatherBytesPerTri <= g_WalkAheadBytes;
}

bool CTaskUnfold::CIslandsPass::FitsPooledBesideAhead(unsigned int k) const
{
  const std::size_t held = Island(m_AheadIsland).GetTrisNB() * kRelaxBytesPerTri;
  return held + (m_HeldTris + Island(k).GetTrisNB()) * kPooledBytesPerTri <= g_WalkAheadBytes;
}

void CTaskUnfold::CIslandsPass::SkipUnfoldedBeside()
{
  while (m_BesideNB < m_GatheredNB && m_Unfolded[m_BySize[m_BesideNB]])
    ++m_BesideNB;
}

std::optional<unsigned int> CTaskUnfold::CIslandsPass::NextEndedPooled()
{
  for (const CRounds* rounds : m_RoundsDone.TakeEnded())
    m_EndedPooled.push_back(unsigned(rounds - m_Rounds.data()));
  while (m_EndedAt < m_EndedPooled.size()) {
    const unsigned int k = m_EndedPooled[m_EndedAt++];
    if (!m_Unfolded[k])
      return k;
  }
  return std::nullopt;
}

bool CTaskUnfold::CIslandsPass::UnfoldNextPooledIfEnded(bool& stopped)
{
  SkipUnfoldedBeside();
  std::optional<unsigned int> next;
  if (m_BesideNB < m_GatheredNB && m_RoundsDone.Ended(&m_Rounds[m_BySize[m_BesideNB]]))
    next = m_BySize[m_BesideNB++];
  else
    next = NextEndedPooled();
  if (!next)
    return false;
  const unsigned int k = *next;
  m_Unfolded[k] = true;
  stopped = UnfoldOne(k);
  m_HeldTris -= Island(k).IsOpen() ? Island(k).GetTrisNB() : 0;
  ++g_PooledBesideWalks;
  return true;
}

bool CTaskUnfold::CIslandsPass::PooledBesideAhead()
{
  if (!m_Ahead || !m_Together)
    return false;
  OrderPooled();
  m_RunFromTris = m_LaunchedTris;
  bool stopped = false;
  const auto walking = [&] { return g_PooledBesideWholeWalks || !m_Ahead->Ended(); };
  // Taken in the order they are gathered, the largest first. Each is gathered as soon as it fits,
  // before those whose rounds ended are unfolded: its rounds, the longer part, start at once, and
  // those left gathered when the walk ends run while the next large island is unfolded.
  while (!stopped && walking() && m_BesideNB < m_BySize.size()) {
    if (m_GatheredNB < m_BySize.size() && FitsPooledBesideAhead(m_BySize[m_GatheredNB])) {
      GatherPooled();
      continue;
    }
    if (UnfoldNextPooledIfEnded(stopped))
      continue;
    // Nothing more fits: what was gathered runs, and this thread waits for the next island's
    // rounds or the walk, gathering the overlap tests left meanwhile.
    LaunchBatch();
    if (m_Searches && m_Searches->GatherOne())
      continue;
    // Not even the next one fits beside the walk: the next large island is gathered instead.
    SkipUnfoldedBeside();
    if (m_BesideNB >= m_GatheredNB)
      break;
    m_RoundsDone.WaitFor(&m_Rounds[m_BySize[m_BesideNB]], std::chrono::microseconds(500));
  }
  LaunchBatch();
  return stopped;
}

void CTaskUnfold::CIslandsPass::UnfoldPooled(bool stopped)
{
  if (m_Together && !stopped) {
    StartPooledRounds();
  } else if (!m_PooledOrdered) {
    for (unsigned int k = 0; k < m_N; ++k)
      if (!Large(k) && Takes(k))
        m_Order.push_back(k);
  }
  if (m_WhileRoundsRun)
    m_WhileRoundsRun();
  for (const unsigned int k : m_Order) {
    if (stopped)
      break;
    if (m_PooledOrdered && m_Unfolded[k])
      continue;
    if (!m_PooledRounds.empty())
      WaitRounds(k);
    stopped = UnfoldOne(k);
  }
  for (const auto& job : m_PooledRounds)
    job->Wait();
}

bool CTaskUnfold::CIslandsPass::FitsBesideAhead(unsigned int k) const
{
  const std::size_t held = Island(m_AheadIsland).GetTrisNB() * kRelaxBytesPerTri;
  return held + Island(k).GetTrisNB() * kRoundsBytesPerTri <= g_WalkAheadBytes;
}

void CTaskUnfold::CIslandsPass::TakeAhead()
{
  if (!m_Ahead)
    return;
  const unsigned int k = m_AheadIsland;
  const std::unique_ptr<CWalkAhead> ahead = std::move(m_Ahead);
  CSubMesh& island = Island(k);
  // Taken also in the middle of another island's unfold.
  const int unfolding = g_TaskThreadIsland.exchange(int(island.GetID()));
  m_Results[k] = FinishAhead(m_Library, island, m_Params, m_Brush, *ahead, &m_Passes[k]);
  g_TaskThreadIsland.store(unfolding);
  PrepareNextSolver(k);
  AfterUnfold(k);
  m_Progress = double(++m_DoneNB) / m_N;
}

bool CTaskUnfold::CIslandsPass::UnfoldLarge()
{
  std::vector<unsigned int> left;
  for (unsigned int k = 0; k < m_N; ++k)
    if (Large(k) && Takes(k))
      left.push_back(k);
  bool stopped = false;
  while (!left.empty() && !stopped) {
    // A walk that ended is taken at once: the next island's may go ahead then.
    if (m_Ahead && m_Ahead->Ended()) {
      TakeAhead();
      stopped = m_Library.StopAsked();
      continue;
    }
    auto next = left.begin();
    if (m_Ahead) {
      next = std::find_if(left.begin(), left.end(), [&](unsigned int k) { return FitsBesideAhead(k); });
    }
    // None fits: the smaller islands are unfolded beside the walk while they fit; then the first
    // is gathered beside it, and the walk taken before its rounds solve.
    const bool fits = next != left.end();
    if (m_Ahead && !fits) {
      stopped = PooledBesideAhead();
      if (stopped || m_Ahead->Ended())
        continue;
      // Not even its gather fits: the walk is taken first, the island may go ahead after it.
      if (!GatherFitsBesideAhead(left.front())) {
        TakeAhead();
        stopped = m_Library.StopAsked();
        continue;
      }
    }
    if (!fits)
      next = left.begin();
    const unsigned int k = *next;
    left.erase(next);
    stopped = UnfoldOne(k, !m_Ahead, m_Ahead && !fits);
  }
  if (!stopped)
    stopped = PooledBesideAhead();
  TakeAhead();
  return stopped || m_Library.StopAsked();
}

void CTaskUnfold::CIslandsPass::StartAhead()
{
  if (!m_AheadStarted)
    OrderLargeIslandsAhead();
  m_AheadStarted = true;
}

void CTaskUnfold::CIslandsPass::OrderLargeIslandsAhead()
{
  if (m_Params.GetInt("PreIterations") <= 0)
    return;
  m_SolversAhead.resize(m_N);
  for (unsigned int k = 0; k < m_N; ++k)
    if (Large(k) && Takes(k) && Island(k).IsOpen())
      m_SolversAhead[k] = std::make_unique<CSolverAhead>(Island(k));
  // The first one's solver is built beside its gather; each later one's while the island before
  // it is finished, once that island's walk (whose relax holds as much memory as its rounds)
  // ended.
  PrepareNextSolver(std::nullopt);
}

void CTaskUnfold::CIslandsPass::PrepareNextSolver(std::optional<unsigned int> after)
{
  if (m_SolversAhead.size() != m_N || m_Library.StopAsked() || m_Ahead || m_HoldSolvers)
    return;
  // The islands before `after` began already, but with walks ahead not every one after it.
  for (unsigned int k = after ? *after + 1 : 0; k < m_N; ++k)
    if (m_SolversAhead[k] && !m_Started[k]) {
      m_SolversAhead[k]->PrepareSolver(Island(k), m_Params.GetDouble("MinAngle"));
      return;
    }
}

std::vector<int> CTaskUnfold::CIslandsPass::Run()
{
  m_Progress = 0.0;
  StartAhead();
  UnfoldPooled(UnfoldLarge());
  TakeCounts(true);
  ServeCopies(true);
  std::vector<int> failed;
  for (unsigned int k = 0; k < m_N; ++k)
    if (m_Results[k] && m_Results[k]->Exists("PositionSolveFailed"))
      failed.push_back(int(Island(k).GetID()));
  return failed;
}

void CTaskUnfold::Task(CTalvoUV& library, const CBrush& brush)
{
  Task(library, brush, nullptr);
}

std::unique_ptr<CTaskUnfold::CIslandsPass> CTaskUnfold::StartIslandsPass(CTalvoUV& library) const
{
  if (!UnfoldsWholeIslands())
    return nullptr;
  std::unique_ptr<CIslandsPass> pass;
  try {
    pass = std::make_unique<CIslandsPass>(library, m_params, IslandIDs(library.GetMultiMesh()));
  } catch (const CEx&) {
    return nullptr; // the pass meets the error where it would have
  }
  pass->StartAhead();
  return pass;
}

namespace {

// Marks the calling thread as the task's for as long as it lives.
struct CTaskThread
{
  const bool was = t_TaskThread;
  CTaskThread() { t_TaskThread = true; }
  ~CTaskThread() { t_TaskThread = was; }
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;
};

// The taken islands' inverted triangles, looked for after the pass, added to those of the islands
// it left (inverted, found while the rounds ran); untaken is reset when those were not found.
void AddTakenInverted(const CMultiMeshUV& mesh, std::optional<std::vector<char>>& untaken, std::vector<char>& inverted)
{
  if (untaken && inverted.size() == untaken->size()) {
    for (char& mark : *untaken)
      mark = mark != 0 ? 0 : 1;
    const std::vector<char> taken = NTaskMarks::InvertedIslands(mesh, &*untaken);
    for (std::size_t id = 0; id < taken.size() && id < inverted.size(); ++id)
      inverted[id] = char(inverted[id] | taken[id]);
  } else {
    untaken.reset();
  }
}

}

std::vector<int> CTaskUnfold::UnfoldIslands(CTalvoUV& library, std::unique_ptr<CIslandsPass>& early,
                                            const std::vector<unsigned int>& flattened,
                                            std::optional<std::vector<char>>& untaken, std::vector<char>& inverted,
                                            std::optional<std::vector<signed char>>& overlapping)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (!early)
    early = std::make_unique<CIslandsPass>(library, m_params, IslandIDs(mesh));
  CIslandsPass& pass = *early;
  // Without a symmetry plane the islands the pass does not take keep their UVs: their inverted
  // triangles are looked for while the taken islands' rounds run, and only the taken islands'
  // after the pass.
  if (!mesh.GetBool("SymPlane.Enabled")) {
    untaken.emplace(mesh.GetSubMeshsNB(), 1);
    for (const unsigned int id : flattened)
      (*untaken)[id] = 0;
    pass.WhileRoundsRun([&] { inverted = NTaskMarks::InvertedIslands(mesh, &*untaken); });
  }
  std::vector<int> failed = pass.Run();
  overlapping = pass.OverlapAnswers();
  return failed;
}

namespace {

// The working-set names joined by '&' less "NotFlat" ("Visible" when nothing else is left).
std::string WithoutNotFlat(const std::string& workingSet)
{
  std::string kept;
  std::size_t start = 0;
  while (start <= workingSet.size()) {
    const std::size_t end = std::min(workingSet.find('&', start), workingSet.size());
    const std::string name = workingSet.substr(start, end - start);
    if (!name.empty() && name != "NotFlat")
      kept += (kept.empty() ? "" : "&") + name;
    start = end + 1;
  }
  return kept.empty() ? "Visible" : kept;
}

}

void CTaskUnfold::Task(CTalvoUV& library, const CBrush& brush, std::unique_ptr<CIslandsPass> early)
{
  const CTaskThread taskThread;
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Every temporary mark and the patch table go on every exit, exceptions included.
  NTaskMarks::CMarkGuard marks(mesh);
  std::unordered_set<unsigned int> tris;
  const bool brushMissed = NTaskMarks::MarkFrame(library, m_params, *GetOutput(), brush, marks, tris);
  if (m_params.Exists("DisplayLevel") && m_params.GetInt("DisplayLevel") > 0)
    library.SendData("Mesh", library.GetRef("Mesh"));
  mesh.Set("DataSym").Update();

  std::vector<int> failed;
  // The islands this pass may lay out (the candidates, some of which the pass skips).
  std::vector<unsigned int> flattened;
  bool wholeIslands = false;
  // Islands mode: the islands the pass leaves (1) and which islands have an inverted triangle.
  std::optional<std::vector<char>> untaken;
  std::vector<char> inverted;
  std::optional<std::vector<signed char>> overlapping;
  if (!tris.empty() && (m_params.Enabled("ProcessUsingBrushes") || m_params.Enabled("ProcessSelection"))) {
    failed = UnfoldPatches(library, brush, marks, tris, flattened);
  } else if (!brushMissed) { // a brush that touched nothing unfolds nothing
    flattened = TakenIslandIDs(mesh);
    wholeIslands = true;
    failed = UnfoldIslands(library, early, flattened, untaken, inverted, overlapping);
  }
  // The pass's islands freed their working sets in the workers' arenas: what follows (an optimise,
  // say) allocates on other threads and could not reuse them.
  ReturnFreedMemory(mesh.GetTrisNB());
  marks.Release();
  std::sort(flattened.begin(), flattened.end());
  AddTakenInverted(mesh, untaken, inverted);

  CVal& output = *GetOutput();
  // With border crossings watched, an island left overlapping itself failed the bijection as
  // surely as one with a flipped triangle; only the islands laid out here are tested for it, so
  // that unfolding one island of a large mesh does not test them all.
  // A working set that asks for islands not flat yet holds none of those just laid out once the
  // pass is done: their failures are looked for among the islands it held before.
  std::string failureSet = m_params.GetString("WorkingSet");
  const bool notFlatAsked = failureSet.find("NotFlat") != std::string::npos;
  if (notFlatAsked)
    failureSet = WithoutNotFlat(failureSet);
  std::vector<int> failedBijection =
    NTaskMarks::InvertedIslandIDs(mesh, failureSet, m_params.Enabled("BorderIntersections"), &flattened,
                                  untaken ? &inverted : nullptr, overlapping ? &*overlapping : nullptr);
  if (notFlatAsked)
    std::erase_if(failedBijection, [&](int id) {
      return !std::binary_search(flattened.begin(), flattened.end(), unsigned(id)) &&
             mesh.GetSubMesh(unsigned(id)).IsFlat();
    });
  output.Add("BijectionFailedIslandIDs", CRef(failedBijection));
  NTaskMarks::ReportFailures(*this, failed, "UnfoldFailedIslandIDs");
  if (wholeIslands)
    ReportToUser(mesh, flattened, output.GetInts("BijectionFailedIslandIDs"));
}

namespace {

// "1 island is <what> (island 3)" or "4 islands are <what> (islands 3, 5, 8, 9)", five ids at most.
std::string IslandsPhrase(const std::vector<unsigned int>& ids, const std::string& what)
{
  std::string list;
  for (std::size_t k = 0; k < ids.size() && k < 5; ++k)
    list += (k > 0 ? ", " : "") + std::to_string(ids[k]);
  if (ids.size() > 5)
    list += ", ...";
  return ids.size() == 1 ? "1 island is " + what + " (island " + list + ")"
                         : std::to_string(ids.size()) + " islands are " + what + " (islands " + list + ")";
}

}

void CTaskUnfold::ReportToUser(const CMultiMeshUV& mesh, const std::vector<unsigned int>& candidates,
                               const std::vector<int>& folded)
{
  // A press that changes nothing, or leaves islands unusable, says why in the words of the
  // buttons the user has.
  std::string message;
  if (candidates.empty()) {
    const std::string workingSet = m_params.GetString("WorkingSet");
    if (workingSet.find("NotFlat") != std::string::npos)
      message = "Nothing to unfold: every visible island is flat already. Select the islands (or point at one) "
                "and press U to unfold them again, or press Unflatten first.";
    else
      message = "Nothing to unfold: no island is in the working set \"" + workingSet + "\".";
  } else {
    std::vector<unsigned int> closed;
    for (const unsigned int id : candidates)
      if (!mesh.GetSubMesh(id).IsOpen())
        closed.push_back(id);
    // Closed islands keep their 3D projection, which is folded too: said once, as closed.
    std::vector<unsigned int> overlapping;
    for (const int id : folded)
      if (id >= 0 && unsigned(id) < mesh.GetSubMeshsNB() && mesh.GetSubMesh(unsigned(id)).IsOpen())
        overlapping.push_back(unsigned(id));
    const char* them = closed.size() == 1 ? "it" : "them";
    if (!closed.empty())
      message = IslandsPhrase(closed, "closed") + " and cannot be unfolded without seams: cut seams on " + them +
                " first, by hand or with Auto Seams.";
    const bool prevented = m_params.Enabled("TriangleFlips") && m_params.Enabled("BorderIntersections");
    if (!overlapping.empty())
      message += (message.empty() ? "" : " ") +
                 IslandsPhrase(overlapping, overlapping.size() == 1 ? "folded over itself" : "folded over themselves") +
                 (prevented ? " after the unfold: cut more seams and unfold again."
                            : " after the unfold: tick Prevent T. Flips and Overlaps and unfold again, or cut more "
                              "seams.");
    if (message.empty())
      return;
  }
  CVal& output = *GetOutput();
  if (output.Exists("Warning"))
    message = output.GetString("Warning.Msg") + " " + message;
  SetOutputWarning(message, 2);
}

std::vector<int> CTaskUnfold::UnfoldPatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                                            const std::unordered_set<unsigned int>& tris,
                                            std::vector<unsigned int>& flattened)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CProgress& progress = library.GetVars().GetRootProgress();
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;
  std::vector<int> failed;
  const std::unordered_set<unsigned int> whole = mesh.SelectPolygonsByTris(tris);
  marks.SetPatches(mesh.SubMeshsFromTriProps(whole));
  const NTaskMarks::CPatchMaps maps(mesh, m_params);
  CRef patches = marks.Patches();
  progress = 0.0;
  const auto n = unsigned(patches->GetTable().Size());
  for (unsigned int k = 0; k < n; ++k) {
    CRef patchRef = patches->GetTable().GetAt(k);
    auto& patch = dynamic_cast<CSubMesh&>(*patchRef);
    maps.CopyTo(patch);
    if (patch.UVWHasNAN() || patch.GetDouble("AreaUV") == 0.0)
      patch.Copy3DToUV();
    const CRef result = Unfold(progress.SendChild(1.0 / n), library, patch, m_params, brush);
    if (patch.UVWHasNAN())
      patch.Copy3DToUV();
    CSubMesh& island = patch.GetRealSubMesh();
    flattened.push_back(island.GetID());
    if (result && result->Exists("PositionSolveFailed"))
      failed.push_back(int(island.GetID()));
    NTaskMarks::IslandDone(library, island, displayLevel);
    progress = double(k + 1) / n;
    if (library.StopAsked())
      break;
  }
  marks.DropPatches();
  return failed;
}

std::vector<unsigned int> CTaskUnfold::IslandIDs(const CMultiMeshUV& mesh) const
{
  return NTaskMarks::ParamIslandIDs(mesh, m_params);
}

bool CTaskUnfold::UnfoldsWholeIslands() const
{
  return !m_params.Enabled("ProcessUsingBrushes") &&
         !(m_params.Enabled("ProcessSelection") && m_params.GetString("PrimType") != "Island");
}

std::optional<std::vector<unsigned int>> CTaskUnfold::RecordedIslandIDs(const CMultiMeshUV& mesh) const
{
  if (!UnfoldsWholeIslands() || mesh.GetBool("SymPlane.Enabled"))
    return std::nullopt;
  return TakenIslandIDs(mesh);
}

std::vector<unsigned int> CTaskUnfold::TakenIslandIDs(const CMultiMeshUV& mesh) const
{
  std::vector<unsigned int> ids = IslandIDs(mesh);
  if (m_params.Enabled("ProcessJustCut"))
    std::erase_if(ids, [&](unsigned int id) { return !mesh.GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); });
  return ids;
}

unsigned int CTaskUnfold::Testing::ConvexStartsNB()
{
  return g_ConvexStarts.load();
}

unsigned int CTaskUnfold::Testing::BarrierRelaxesNB()
{
  return g_BarrierRelaxes.load();
}

unsigned int CTaskUnfold::Testing::RegionRelaxesNB()
{
  return g_RegionRelaxes.load();
}

unsigned int CTaskUnfold::Testing::PooledRelaxesNB()
{
  return g_PooledRelaxes.load();
}

double CTaskUnfold::Testing::StageSeconds(unsigned int stage)
{
  return stage < g_StageSeconds.size() ? g_StageSeconds[stage].load() : 0.0;
}

int CTaskUnfold::Testing::TaskThreadStage()
{
  return g_TaskThreadStage.load();
}

int CTaskUnfold::Testing::TaskThreadIsland()
{
  return g_TaskThreadIsland.load();
}

double CTaskUnfold::Testing::TaskThreadStageSeconds(unsigned int stage)
{
  return stage < g_TaskThreadStageSeconds.size() ? g_TaskThreadStageSeconds[stage].load() : 0.0;
}

void CTaskUnfold::Testing::SetWholeAheadTris(std::size_t trisNB)
{
  g_WholeAheadTris = trisNB > 0 ? trisNB : kWholeAheadTris;
}

unsigned int CTaskUnfold::Testing::WholeRelaxesAheadNB()
{
  return g_WholeRelaxesAhead;
}

unsigned int CTaskUnfold::Testing::WholeRelaxesAheadTakenNB()
{
  return g_WholeRelaxesAheadTaken;
}

void CTaskUnfold::Testing::SetLargeIslandTris(std::size_t trisNB)
{
  g_TogetherTris = trisNB > 0 ? trisNB : kTogetherTris;
}

void CTaskUnfold::Testing::SetOrderedStartRows(std::size_t rows)
{
  g_OrderedStartRows = rows > 0 ? rows : kOrderedStartRows;
}

void CTaskUnfold::Testing::SetWalkAheadBudget(std::size_t bytes)
{
  g_WalkAheadBytes = bytes == SIZE_MAX ? kWalkAheadBytes : bytes;
}

unsigned int CTaskUnfold::Testing::WalksAheadNB()
{
  return g_WalksAhead;
}

unsigned int CTaskUnfold::Testing::PooledBesideWalksNB()
{
  return g_PooledBesideWalks;
}

void CTaskUnfold::Testing::SetPooledBesideWholeWalks(bool whole)
{
  g_PooledBesideWholeWalks = whole;
}

void CTaskUnfold::Testing::SetEarlyStartsHeld(bool held)
{
  g_EarlyStartsHeld = held;
}

void CTaskUnfold::Testing::SetRelaxCapture(CRelaxCapture capture)
{
  g_RelaxCapture = std::move(capture);
}

void CTaskUnfold::Testing::SetCopyCapture(CCopyCapture capture)
{
  g_CopyCapture = std::move(capture);
}

void CTaskUnfold::Testing::ResetCounters()
{
  g_ConvexStarts = 0;
  g_BarrierRelaxes = 0;
  g_RegionRelaxes = 0;
  g_PooledRelaxes = 0;
  g_WalksAhead = 0;
  g_PooledBesideWalks = 0;
  g_WholeRelaxesAhead = 0;
  g_WholeRelaxesAheadTaken = 0;
  for (auto& seconds : g_StageSeconds)
    seconds = 0.0;
  for (auto& seconds : g_TaskThreadStageSeconds)
    seconds = 0.0;
}

// ---------------------------------------------------------------- one island

CRef CTaskUnfold::Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                         const CTaskUnfoldParams& params, const CBrush& brush)
{
  return Unfold(progress, library, island, params, brush, nullptr, nullptr);
}

CRef CTaskUnfold::Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                         const CBrush& brush, CRounds* rounds, std::unique_ptr<CCopyPass>* defer, CWalkAhead* ahead)
{
  if (CoordinatesOutOfRange(island)) {
    // No solve can give finite UVs here: the island keeps its own and is reported failed.
    CRef refused(VT_TABLE, VP_NONE);
    refused->Add("PositionSolveFailed", CRef(int(NSparseDirect::kFailed)));
    refused->Add("MixAcheived", CRef(0.0));
    return refused;
  }
  if (island.GetStartFrontierEdgeSubIDs().size() < 2)
    return UnfoldDisk(progress, library, island, params, brush, rounds, nullptr, ahead);

  auto pass = std::make_unique<CCopyPass>();
  if (rounds != nullptr && rounds->done)
    pass->corners = std::move(rounds->keptCorners);
  // The hole-filled copy itself is built only for a pass through it, from the island's UVs before.
  CProgress& copyProgress = progress.SendChild(0.01);
  if (params.Enabled("BorderIntersections")) {
    pass->before.resize(island.GetVertsNB());
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      pass->before[v] = island.GetVert(v).GetUVW();
  }
  StartFilledConvex(copyProgress, island, params, rounds, *pass);
  // The fill polygons add no vertex, so their 3D angles are far from flat wherever a hole's border
  // is not: as angle targets they fold the island around its holes. The angle and position solves
  // therefore run on the island, whose inner loops the angles close as holes; the filled copy only
  // gives the convex start, which must be a disc for the keeper's walk to start without a flip.
  const CRef result = UnfoldDisk(progress.SendChild(0.99), library, island, params, brush, rounds, &pass->start, ahead);
  if (!result) {
    // Its walk went ahead: FinishAhead ends the pass.
    ahead->pass = std::move(pass);
    return result;
  }
  // Rounds run just now kept the corners for the overlap count of the island's own layout.
  if (rounds != nullptr && pass->corners.empty())
    pass->corners = std::move(rounds->keptCorners);
  return FinishHoled(progress, library, island, params, brush, result, std::move(pass), defer);
}

void CTaskUnfold::StartFilledConvex(CProgress& copyProgress, CSubMesh& island, const CTaskUnfoldParams& params,
                                    CRounds* rounds, CCopyPass& pass)
{
  // The copy's Tutte start, which AnglesToPos may walk from, is solved on the pool while the
  // island's own rounds are gathered or its layout is relaxed here; pins are counted only there.
  CStartSolve& startSolve = pass.start;
  if (rounds != nullptr && rounds->done && rounds->haveFilledConvex) {
    startSolve.Take(std::move(rounds->filledConvex));
    return;
  }
  if (!NeedsFilledConvexStart(island, params))
    return;
  bool gathered = false;
  {
    const CStageTimer timer(3);
    // Rounds gathered next on this thread take the corners read here for their shape.
    if (rounds != nullptr && !rounds->done) {
      rounds->corners = CIsomap::TriCorners(island);
      gathered = startSolve.GatherFilled(island, rounds->corners);
    } else {
      gathered = startSolve.GatherFilled(island);
    }
  }
  if (!gathered) {
    BuildCopy(copyProgress, island, params, pass);
    const CStageTimer timer(3);
    startSolve.Gather(*pass.copy);
  }
  // The island's vertex order, being found for its angle solver already (a large island's), or
  // found by the rounds run already.
  std::shared_ptr<CSharedOrder> order;
  if (rounds != nullptr && !rounds->done && rounds->ahead != nullptr)
    order = rounds->ahead->SharedOrder();
  else if (rounds != nullptr && rounds->done && !rounds->vertexOrder.empty())
    order = std::make_shared<CSharedOrder>(rounds->vertexOrder);
  startSolve.Start(std::move(order));
}

void CTaskUnfold::BuildCopy(CProgress& progress, CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  if (pass.filled)
    return;
  const CStageTimer timer(0);
  // Built from the island's UVs before its unfold, then the island's own put back.
  const unsigned int n = island.GetVertsNB();
  std::vector<CVector3> now;
  const bool restore = pass.before.size() == n;
  if (restore) {
    now.resize(n);
    for (unsigned int v = 0; v < n; ++v) {
      now[v] = island.GetVert(v).GetUVW();
      island.GetVert(v).SetUVWNoVersionIncrement(pass.before[v].x, pass.before[v].y, pass.before[v].z);
    }
    island.IncUVCoordsVers();
  }
  pass.filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, true, FillMapNames(params));
  pass.copy = &dynamic_cast<CMultiMeshUV&>(*pass.filled).GetSubMesh(0);
  if (restore) {
    for (unsigned int v = 0; v < n; ++v)
      island.GetVert(v).SetUVWNoVersionIncrement(now[v].x, now[v].y, now[v].z);
    island.IncUVCoordsVers();
  }
}

CRef CTaskUnfold::FinishHoled(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                              const CBrush& brush, const CRef& own, std::unique_ptr<CCopyPass> pass,
                              std::unique_ptr<CCopyPass>* defer)
{
  CRef result = own;
  // A flap of the island may still come to lie over one of its holes, which the keeper (flips and
  // border crossings) cannot see. When crossings are watched, such an island is also unfolded
  // through the filled copy, whose fill holds the holes open.
  if (!params.Enabled("BorderIntersections") || result->Exists("PositionSolveFailed"))
    return result;
  if (defer != nullptr) {
    // Counted on the pool from the layout as placed; the task's thread goes on meanwhile.
    CCopyPass& held = *pass;
    held.result = result;
    held.placed = CIsomap::GetPositions(island);
    if (held.corners.size() != island.GetTrisNB())
      held.corners = CIsomap::TriCorners(island);
    held.overlapCount.emplace([&held] {
      held.overlapsOwn = NGeoTopo::MeshTools::TriOverlapsNB(held.corners, held.placed.data(), kOverlapGrid);
      held.counted = true;
    });
    *defer = std::move(pass);
    return result;
  }
  pass->overlapsOwn =
    pass->corners.size() == island.GetTrisNB()
      ? NGeoTopo::MeshTools::TriOverlapsNB(pass->corners, CIsomap::GetPositions(island).data(), kOverlapGrid)
      : NGeoTopo::MeshTools::TriOverlaps(island, false, kOverlapGrid).size();
  pass->corners = {};
  if (pass->overlapsOwn == 0)
    return result;
  pass->result = result;
  if (!ReadyCopy(island, params, *pass))
    return result;
  return RunCopy(progress, library, island, params, brush, *pass);
}

CRef CTaskUnfold::RunCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                          const CBrush& brush, CCopyPass& pass)
{
  CSubMesh& copy = *pass.copy;
  if (copy.IsOpen()) {
    GatherRounds(copy, params, pass.rounds, false, false);
    RunRounds(pass.rounds);
  }
  return FinishCopy(progress, library, island, params, brush, pass);
}

bool CTaskUnfold::TakeOverlapCount(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  pass.overlapCount->Wait();
  pass.overlapCount.reset();
  pass.corners = {};
  pass.placed = CFVector();
  return pass.overlapsOwn != 0 && ReadyCopy(island, params, pass);
}

bool CTaskUnfold::ReadyCopy(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  // The copy still holds the UVs the island had before. The layout that overlaps less is kept,
  // unless it is far more stretched: a layout crowded into a few triangles overlaps little.
  const CFVector ownPositions = CIsomap::GetPositions(island);
  if (CopyCannotWin(island, params, ownPositions))
    return false;
  pass.stretchOwn = CIsomap::L2Stretch(island, ownPositions);
  NBijectiveKeeper::CFlipSet ownFlipped;
  pass.flipsOwn = NBijectiveKeeper::TriangleFlips(island, ownPositions, ownFlipped);
  pass.own.resize(island.GetVertsNB());
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i)
    pass.own[i] = island.GetVert(i).GetUVW();
  pass.rounds.hopelessStretch = kHopelessCopy * pass.stretchOwn;
  CProgress copyProgress;
  BuildCopy(copyProgress, island, params, pass);
  return true;
}

CRef CTaskUnfold::FinishCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                             const CBrush& brush, CCopyPass& pass)
{
  CSubMesh& copy = *pass.copy;
  CRef result = pass.result;
  // The copy's convex start is the island's own, already solved for the island's walk.
  if (pass.rounds.done && !pass.rounds.haveConvex && pass.start.Asked()) {
    pass.rounds.convex = pass.start.Wait();
    pass.rounds.haveConvex = true;
  }
  CRef copyResult = UnfoldDisk(progress, library, copy, params, brush, &pass.rounds);
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
    const CVector3& uvw = copy.GetVert(i).GetUVW();
    island.GetVert(i).SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  island.IncUVCoordsVers();
  // Nor is a layout with more flipped triangles kept when flips are watched: the copy's fill
  // lets its solve fold the island where the island's own walk did not.
  NBijectiveKeeper::CFlipSet flipped;
  const bool keepCopy =
    !copyResult->Exists("PositionSolveFailed") &&
    (!params.Enabled("TriangleFlips") ||
     NBijectiveKeeper::TriangleFlips(island, CIsomap::GetPositions(island), flipped) <= pass.flipsOwn) &&
    NGeoTopo::MeshTools::TriOverlaps(island, false, kOverlapGrid).size() < pass.overlapsOwn &&
    CIsomap::L2Stretch(island, CIsomap::GetPositions(island)) < 2.0 * pass.stretchOwn;
  if (keepCopy)
    result = copyResult;
  if (g_CopyCapture) {
    CFVector own(2 * std::size_t(island.GetVertsNB()));
    for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
      own[2 * std::size_t(i)] = pass.own[i].x;
      own[2 * std::size_t(i) + 1] = pass.own[i].y;
    }
    g_CopyCapture(island, own, CIsomap::GetPositions(island), keepCopy);
  }
  if (!keepCopy) {
    for (unsigned int i = 0; i < island.GetVertsNB(); ++i)
      island.GetVert(i).SetUVWNoVersionIncrement(pass.own[i].x, pass.own[i].y, pass.own[i].z);
    island.IncUVCoordsVers();
  }
  if (&island.GetRealSubMesh() != &island)
    island.GetRealSubMesh().IncUVCoordsVers();
  return result;
}

CRef CTaskUnfold::UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                             const CTaskUnfoldParams& params, const CBrush& brush)
{
  return UnfoldDisk(progress, library, island, params, brush, nullptr, nullptr);
}

CTaskUnfold::CRounds& CTaskUnfold::RunDiskRounds(CSubMesh& island, const CTaskUnfoldParams& params, CRounds& here,
                                                CStartSolve* holedStart)
{
  GatherRounds(island, params, here, true, false);
  // The order the copy's start found serves the island's angle solver (the same order).
  if (holedStart != nullptr && here.ahead == nullptr)
    here.startOrder = holedStart->Order();
  // The overlap count of an island with holes' own layout reads the corners its rounds gathered.
  if (holedStart != nullptr && params.Enabled("BorderIntersections"))
    here.keepCorners = true;
  here.keepShape = true;
  // An island with holes: its copy's start, solved beside the gather and the solver's set-up,
  // ends before the first angle factorisation, so that its factorisation and theirs are never
  // held at once.
  if (holedStart != nullptr)
    here.beforeSolve = [holedStart, then = std::move(here.beforeSolve)] {
      {
        const CStageTimer timer(3);
        holedStart->Join();
      }
      if (then)
        then();
    };
  RunRounds(here);
  here.beforeSolve = nullptr;
  // What a large island's rounds freed goes back to the system before its placement, whose
  // relax needs as much again: the heap would keep the gaps.
  if (island.GetTrisNB() >= kTogetherTris)
    ReturnFreedMemory(island.GetTrisNB());
  return here;
}

namespace {

void RelaxHoledBeforeWalk(const CSubMesh& island, const CTaskUnfoldParams& params, const CRounds& rounds,
                          const CFVector& angles, CFVector& solved, bool& haveSolved)
{
  const CStageTimer timer(2);
  if (haveSolved || SolveAnglePositions(island, angles, params, solved) == NSparseDirect::kSolved) {
    haveSolved = true;
    RelaxHoled(island, params.GetDouble("MinAngle"), rounds, solved);
  }
}

}

const CFVector* CTaskUnfold::HoledWalkStart(CStartSolve& holedStart)
{
  if (!holedStart.Gathered())
    return nullptr;
  const CStageTimer timer(3);
  return &holedStart.Wait();
}

CRef CTaskUnfold::UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                             const CTaskUnfoldParams& params, const CBrush& brush, CRounds* rounds,
                             CStartSolve* holedStart, CWalkAhead* ahead)
{
  CRef result(VT_TABLE, VP_NONE);
  result->Add("MixAcheived", CRef(0));
  if (!island.IsOpen()) {
    result->Add("IslandClosed", CRef(true));
    return result;
  }
  progress = 1.0 / 30.0;
  CRounds local;
  // Rounds given but not run are run here (a large island's, its vertex order found ahead).
  if (rounds == nullptr || !rounds->done)
    rounds = &RunDiskRounds(island, params, rounds != nullptr ? *rounds : local, holedStart);
  CFVector angles = std::move(rounds->angles);
  CFVector solved = std::move(rounds->solved);
  bool haveSolved = rounds->haveSolved;
  CFVector convex = std::move(rounds->convex);
  const bool haveConvex = rounds->haveConvex;
  std::optional<CWalk> walk = std::move(rounds->walk);
  const std::vector<int> vertexOrder = std::move(rounds->vertexOrder);
  if (rounds->stopIfOutOfDomain && rounds->outOfDomain >= rounds->preIterations) {
    result->Add("OutOfPreIterations", CRef(true));
    return result;
  }
  // Around holes the angle layout keeps lengths only where the angles close in scale too: an
  // island with holes is brought to its lengths before the keeper walks to it.
  const bool holed = holedStart != nullptr;
  // An island with holes walked to with its rounds has a layout the relax would leave as it is.
  const bool holedWalk = holed && walk;
  if (holed && !holedWalk && (rounds->free ? *rounds->free : NHoledLayout::IsFree(island, params)))
    RelaxHoledBeforeWalk(island, params, *rounds, angles, solved, haveSolved);
  progress = 1.0 / 3.0;
  const bool wasFlat = island.IsFlat();
  const double areaUV = island.GetDouble("AreaUV");

  // A disc's walk was taken from the rounds' own solve and start; an island with holes' from its
  // hole-filled copy's start.
  const bool ownStart = haveConvex && !holed;
  const CFVector* start = holed ? HoledWalkStart(*holedStart) : ownStart ? &convex : nullptr;
  result = AnglesToPos(island, angles, params, brush, haveSolved ? &solved : nullptr, start,
                       (ownStart || holedWalk) && walk ? &*walk : nullptr, &vertexOrder, rounds,
                       ahead != nullptr && rounds == &ahead->rounds ? ahead : nullptr);
  if (!result) {
    // Its walk went ahead: FinishAhead finishes the island.
    ahead->wasFlat = wasFlat;
    ahead->areaUV = areaUV;
    return result;
  }
  if (rounds->afterWalk)
    rounds->afterWalk();
  return FinishDisk(progress, library, island, params, brush, result, wasFlat, areaUV);
}

CRef CTaskUnfold::FinishDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                             const CBrush& brush, const CRef& placed, bool wasFlat, double areaUV)
{
  CRef result = placed;
  // A failed placement leaves the island as it was: nothing to optimise.
  if (result->Exists("PositionSolveFailed"))
    return result;
  if (params.GetBool("StopIfZeroMix") && result->GetDouble("MixAcheived") <= 0.0)
    return result;
  progress = 2.0 / 3.0;
  if (params.Enabled("DisableOptimize")) {
    progress = 1.0;
    return result;
  }

  CTaskOptimizeParams optimize(VP_ADDDEFAULT);
  if (params.Enabled("ProcessUsingBrushes")) {
    const double pressure = brush.GetPressure();
    const bool hasMix = optimize.Exists("Mix");
    optimize.Add("Mix", CRef(hasMix ? pressure * optimize.GetDouble("Mix") : pressure));
    optimize.Add("ProcessUsingBrushes", CRef(true));
  }
  if (params.Enabled("BorderIntersections"))
    optimize.Add("BorderIntersections", CRef(true));
  if (params.Enabled("TriangleFlips"))
    optimize.Add("TriangleFlips", CRef(true));
  const auto copyKey = [&](const char* key) {
    if (params.Exists(key))
      optimize.Add(key, CRef(params.Get(key).Clone()));
  };
  copyKey("FreeSelectionBorders");
  copyKey("FillHoles");
  if (params.Enabled("PinMapName") && wasFlat)
    optimize.Add("PinMapName", CRef(params.GetString("PinMapName")));
  if (params.Exists("Iterations"))
    optimize.Add("Iterations", CRef(params.GetInt("Iterations")));
  copyKey("RoomSpace");
  optimize.Add("Start", CRef(result->GetDouble("MixAcheived")));
  if (areaUV != 0.0)
    optimize.Add("WantedUVSurface", CRef(areaUV));

  std::vector<CIsomap::CGeoTri2> frames;
  const CStageTimer timer(5);
  const double mix = CTaskOptimize::Isomap(progress.SendChild(1.0 / 3.0), library, island,
                                           CTaskOptimizeParams(optimize), frames);
  result->Add("MixAcheived", CRef(mix));
  progress = 1.0;
  return result;
}

CRef CTaskUnfold::AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                              const CBrush& brush)
{
  return AnglesToPos(island, angles, params, brush, nullptr);
}

namespace {

// RelaxWithoutCrossings' relax of the whole island from the convex start, when its start is free
// of flips and crossings; stop ends it at its next check once the regions' layout is taken at once.
struct CWholeRelax
{
  CWholeRelax(const CLayoutTests& layoutTests, const CFVector& convexStart, const std::vector<int>* order)
    : tests(layoutTests), convex(convexStart), vertexOrder(order)
  {
  }

  const CLayoutTests& tests;
  const CFVector& convex;
  const std::vector<int>* vertexOrder;
  std::atomic<bool> stop{false};
  CFVector start;
  bool startFree = false;
  unsigned int steps = 0;

  void Run()
  {
    const unsigned int n = tests.VertsNB();
    start.SetSize(2 * n);
    for (unsigned int k = 0; k < 2 * n; ++k)
      start[k] = convex[k];
    startFree = !tests.Crosses(start) && tests.Flipped(start) == 0;
    if (!startFree)
      return;
    NInjectiveRelax::CRelaxInput input = tests.Input();
    input.stop = &stop;
    steps = NInjectiveRelax::MinimiseBijective(input, start, NInjectiveRelax::BijectiveSteps(tests.corners.size()),
                                               nullptr, NInjectiveRelax::kBijectiveHopeless, true, vertexOrder);
  }
  // Its layout, when it came out without flip or crossing and near its lengths.
  bool Near() const
  {
    return startFree && steps > 0 && tests.Flipped(start) == 0 && !tests.Crosses(start) &&
           tests.Stretch(start) <= NInjectiveRelax::kBijectiveStretch;
  }
};

// The whole relax of a pooled island started on the pool while its rounds still run: it reads only
// the island's arrays, its convex start (scaled as the walk scales it) and the angle solver's vertex
// order, none of which the rounds or the walk change, so it leaves the bits RelaxWithoutCrossings'
// own would.
struct CWholeAhead
{
  CWholeAhead(const CLayoutTests& layoutTests, CFVector start, std::vector<int> order)
    : tests(layoutTests), convex(std::move(start)), vertexOrder(std::move(order)), whole(tests, convex, &vertexOrder),
      job([this] { whole.Run(); })
  {
  }
  // Started before its start is solved: solve, on the pool, gives the walk's start (empty when it
  // cannot), scaled here by the island's UV area; the rounds take it once solved (TakeSolved).
  CWholeAhead(const CLayoutTests& layoutTests, std::function<CFVector()> solve, double areaUV, std::vector<int> order,
              bool ownStart)
    : tests(layoutTests), vertexOrder(std::move(order)), whole(tests, convex, &vertexOrder), early(true),
      own(ownStart), job([this, solve = std::move(solve), areaUV] { SolveThenRun(solve, areaUV); })
  {
  }
  // The start as solved, unscaled, once it is; empty when it was not, or when no worker has begun
  // the job yet (it then reads nothing: with every worker busy, waiting for it could wait forever).
  CFVector TakeSolved()
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Began) {
      m_Dropped = true;
      return CFVector();
    }
    m_Ready.wait(lock, [&] { return m_Told; });
    return std::move(m_Solved);
  }
  // Whether it is known already (without waiting) that it solved no start, and so relaxes nothing.
  bool SolvedNothing()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Told && m_Solved.Size() == 0;
  }
  // Whether it relaxes what RelaxWithoutCrossings would, from that start.
  bool Relaxes(const CLayoutTests& other, const CFVector& start, const std::vector<int>* order) const
  {
    return &other.corners == &tests.corners && &other.points3D == &tests.points3D && start.Size() == convex.Size() &&
           std::equal(start.begin(), start.end(), convex.begin()) && order != nullptr && *order == vertexOrder;
  }

  const CLayoutTests tests;
  // Written only before it is told solved, when started early.
  CFVector convex;
  const std::vector<int> vertexOrder;
  CWholeRelax whole;
  // Started before its start was solved, from the island's own start (else its filled copy's).
  const bool early = false, own = false;
  bool taken = false; // its solved start taken by the rounds

private:
  void SolveThenRun(const std::function<CFVector()>& solve, double areaUV)
  {
    {
      const std::lock_guard<std::mutex> lock(m_Mutex);
      if (m_Dropped || g_EarlyStartsHeld)
        return;
      m_Began = true;
    }
    CFVector solved;
    try {
      solved = solve();
    } catch (...) {
      Tell(CFVector());
      throw;
    }
    const bool solvedHere = solved.Size() >= 2 * std::size_t(tests.VertsNB());
    if (solvedHere) {
      convex = solved;
      ScaleToDisc(areaUV, convex);
    }
    Tell(std::move(solved));
    if (solvedHere)
      whole.Run();
  }
  void Tell(CFVector solved)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Solved = std::move(solved);
    m_Told = true;
    m_Ready.notify_all();
  }

  std::mutex m_Mutex;
  std::condition_variable m_Ready;
  bool m_Began = false, m_Dropped = false, m_Told = false;
  CFVector m_Solved;

public:
  // Last: waited for before what it reads goes.
  NParallel::CAsync<std::function<void()>> job;
};

void CWholeAheadEnd::operator()(CWholeAhead* ahead) const
{
  ahead->whole.stop = true;
  try {
    ahead->job.Wait();
  } catch (...) {
  }
  delete ahead;
}

// Whether the filled start gathered later is there (without waiting for it).
bool FilledStartReady(CRounds& rounds)
{
  if (!rounds.filledLater)
    return true;
  const std::lock_guard<std::mutex> lock(rounds.filledLater->mutex);
  return rounds.filledLater->done;
}

// A pooled island whose round's layout crosses, relaxed whole beside its later rounds: such a
// crossing is seldom eased away, and the walk to a layout that crosses stalls against it, so that
// the relax after the walk would be the island's critical path. Only for the first batch's islands
// (the pass's longest chains) from kWholeAheadTris on, where that relax is long, and only beside
// other threads: elsewhere it would take the threads from chains that end sooner. Not before the
// walk's start is gathered (tried again at the next round that crosses).
bool MayRelaxAhead(const CRounds& rounds)
{
  const std::size_t trisNB = rounds.shape.corners.size();
  return !rounds.wholeAhead && rounds.relaxAhead && Concurrent() && rounds.walkWithRounds && rounds.relaxWithRounds &&
         rounds.solver && trisNB >= g_WholeAheadTris && trisNB < g_TogetherTris &&
         NInjectiveRelax::BijectiveSteps(trisNB) >= NInjectiveRelax::kBijectiveMinSteps;
}

void StartWholeAhead(CRounds& rounds)
{
  const auto n = unsigned(rounds.points3D.size());
  // A relax started early whose start could not be solved there (it solves in the island's
  // vertex order) relaxes nothing: this one takes its place.
  if (rounds.wholeAhead && rounds.wholeAhead->early && !rounds.wholeAhead->taken && rounds.wholeAhead->SolvedNothing())
    rounds.wholeAhead.reset();
  if (!MayRelaxAhead(rounds))
    return;
  // The walk's own start, solved now (the island's own, else its hole-filled copy's).
  const bool own = rounds.convexStart || rounds.haveConvex;
  if (!own && !FilledStartReady(rounds))
    return;
  std::optional<CTaskUnfold::CConvexStart>& gathered = own ? rounds.convexStart : rounds.filledStart;
  CFVector& solved = own ? rounds.convex : rounds.filledConvex;
  if (gathered) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*gathered, solved);
    (own ? rounds.haveConvex : rounds.haveFilledConvex) = true;
    gathered.reset();
  }
  if (!(own ? rounds.haveConvex : rounds.haveFilledConvex) || solved.Size() < 2 * std::size_t(n))
    return;
  CFVector start = solved;
  ScaleToDisc(rounds.areaUV, start);
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          std::move(start), rounds.solver->VertexOrder()));
}

// StartWholeAhead before the first round, its start solved in its own job (beside the first angle
// solve, once a filled start gathered later is there): the first round's layout crosses on such
// islands as a rule, and the relax is their chain's longest step. Its start is solved as
// StartWholeAhead solves it, so only where the island's vertex order plays no part in that solve
// (OrdersStart); it is stopped with the rounds' first layout that does not cross.
void StartWholeAheadEarly(CRounds& rounds)
{
  if (!MayRelaxAhead(rounds) || rounds.haveConvex || rounds.haveFilledConvex)
    return;
  const bool own = rounds.convexStart.has_value();
  if (!own && !rounds.filledStart)
    return;
  const auto solve = [&rounds, own] {
    if (!own)
      WaitFilledStart(rounds);
    const std::optional<CTaskUnfold::CConvexStart>& gathered = own ? rounds.convexStart : rounds.filledStart;
    CFVector solved;
    if (gathered && !OrdersStart(*gathered)) {
      const CStageTimer timer(3);
      CTaskUnfold::SolveConvex(*gathered, solved);
    }
    return solved;
  };
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          solve, rounds.areaUV, rounds.solver->VertexOrder(), own));
}

// The start a relax started early solved, taken as the rounds' own (as StartWholeAhead's is); the
// rounds solve it themselves when it could not. A relax that solved no start (no worker had begun
// it, or its start solves in the vertex order) relaxes nothing and goes: true then, so that
// RestartWholeAhead takes its place once the rounds solved the start.
bool TakeEarlyStart(CRounds& rounds)
{
  CWholeAhead* ahead = rounds.wholeAhead.get();
  if (ahead == nullptr || !ahead->early || ahead->taken)
    return false;
  ahead->taken = true;
  CFVector solved = ahead->TakeSolved();
  if (solved.Size() == 0) {
    // A job not begun is run on this thread as it goes, and finds itself dropped.
    rounds.wholeAhead.reset();
    return true;
  }
  (ahead->own ? rounds.convex : rounds.filledConvex) = std::move(solved);
  (ahead->own ? rounds.haveConvex : rounds.haveFilledConvex) = true;
  (ahead->own ? rounds.convexStart : rounds.filledStart).reset();
  return false;
}

// The relax of an early one that went (TakeEarlyStart), started from the start the rounds solved,
// the one their walk takes: it runs beside the walk instead of after it. The early one was let
// start by MayRelaxAhead, and the rounds have ended, so their vertex order is kept already.
void RestartWholeAhead(CRounds& rounds)
{
  const CFVector& solved = rounds.haveConvex ? rounds.convex : rounds.filledConvex;
  if (rounds.wholeAhead || !(rounds.haveConvex || rounds.haveFilledConvex) ||
      solved.Size() < 2 * rounds.points3D.size())
    return;
  CFVector start = solved;
  ScaleToDisc(rounds.areaUV, start);
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          std::move(start), rounds.vertexOrder));
}

// The relax of only the regions around the crossings (RelaxCrossings), and how near its lengths it
// came against the layout it started from.
struct CRegionRelax
{
  CFVector region;
  bool mended = false;
  double stretch = 0.0, regionStretch = 0.0;

  CRegionRelax(const CLayoutTests& tests, const CFVector& positions)
    : region(positions), stretch(tests.Stretch(positions))
  {
    mended = NInjectiveRelax::RelaxCrossings(tests.Input(), region);
    regionStretch = mended ? tests.Stretch(region) : 0.0;
  }
  // About as near its lengths as the layout was: taken at once.
  bool AtOnce() const { return mended && regionStretch <= stretch + NInjectiveRelax::kRegionStretchSlack; }
  bool Near() const { return mended && regionStretch <= NInjectiveRelax::kBijectiveStretch; }
};

// Both relaxes at once, whole's stopped when the regions' layout is taken at once (what it ran
// into then no longer matters). Below the large islands the whole relax runs on the pool beside
// the regions' on this thread. A large island's runs on this thread (the task's, or the worker its
// walk went ahead on), after what its rounds freed went back to the system (its factors are the
// largest of the unfold: their memory is handed back as it goes), and the regions' beside it on
// the pool; its stop is seen between the steps of its set-up too.
// running, when given, is whole's job started ahead (CWholeAhead's).
std::optional<CRegionRelax> RelaxBoth(const CLayoutTests& tests, const CFVector& positions, CWholeRelax& whole,
                                      NParallel::CAsync<std::function<void()>>* running = nullptr)
{
  std::optional<CRegionRelax> regions;
  const std::size_t trisNB = tests.corners.size();
  if (trisNB < g_TogetherTris) {
    std::optional<NParallel::CAsync<std::function<void()>>> own;
    NParallel::CAsync<std::function<void()>>& job = running ? *running : own.emplace([&] { whole.Run(); });
    try {
      regions.emplace(tests, positions);
    } catch (...) {
      whole.stop = true;
      throw; // the job is waited for, its failure dropped, as it goes
    }
    if (regions->AtOnce()) {
      whole.stop = true;
      try {
        job.Wait();
      } catch (...) {
      }
    } else {
      job.Wait();
    }
    return regions;
  }
  ReturnFreedMemory(trisNB);
  NParallel::CAsync<std::function<void()>> job([&] {
    regions.emplace(tests, positions);
    // What the search freed on the worker goes back while the whole relax runs.
    ReturnFreedMemory(trisNB);
    if (regions->AtOnce())
      whole.stop = true;
  });
  std::exception_ptr failed;
  try {
    whole.Run();
  } catch (...) {
    failed = std::current_exception();
  }
  job.Wait();
  if (failed && !regions->AtOnce())
    std::rethrow_exception(failed);
  return regions;
}

// Replaces a flip-free layout whose border loops cross by one without: the barrier relax of only
// the regions around the crossings (the rest of the layout held) when it comes out about as near
// its lengths as the layout was, else the relax of the whole island from the convex start
// (injective: the island's part of the filled copy's Tutte embedding), else the regions' relax
// all the same; each only without flip or crossing and near its lengths. The whole relax leaves
// the last stretch near the island's lengths to the isometric loop (the unfold's own finish, or
// the optimise that follows an unfold without it). The whole relax, when it may follow, does not
// depend on the regions' result and runs beside it (RelaxBoth). Reads the gathered arrays only.
ERelaxed RelaxWithoutCrossings(const CLayoutTests& tests, const CFVector& convex, CFVector& positions,
                               const std::vector<int>* vertexOrder, CWholeAhead* ahead)
{
  const bool wholeMay = convex.Size() >= 2 * std::size_t(tests.VertsNB()) &&
                        NInjectiveRelax::BijectiveSteps(tests.corners.size()) >= NInjectiveRelax::kBijectiveMinSteps;
  // A relax started ahead is taken where it relaxes the same start as this one would, beside the
  // regions' relax on this thread.
  if (ahead != nullptr &&
      !(wholeMay && tests.corners.size() < g_TogetherTris && ahead->Relaxes(tests, convex, vertexOrder)))
    ahead = nullptr;
  if (ahead != nullptr)
    ++g_WholeRelaxesAheadTaken;
  CWholeRelax own(tests, convex, vertexOrder);
  CWholeRelax& whole = ahead != nullptr ? ahead->whole : own;
  const std::optional<CRegionRelax> regions =
    wholeMay ? RelaxBoth(tests, positions, whole, ahead != nullptr ? &ahead->job : nullptr)
             : std::optional<CRegionRelax>(std::in_place, tests, positions);
  const auto takeRegion = [&] {
    positions = regions->region;
    return ERelaxed::Region;
  };
  if (regions->AtOnce())
    return takeRegion();
  if (wholeMay && whole.Near() && !(regions->Near() && regions->regionStretch < tests.Stretch(whole.start))) {
    positions = whole.start;
    return ERelaxed::Whole;
  }
  return regions->Near() ? takeRegion() : ERelaxed::Kept;
}

// A relax of a layout that crosses, before it runs (convex and positions: what it starts from),
// and what it took.
void CountRelax(const CSubMesh& island, const CFVector& convex, const CFVector& positions)
{
  ++g_BarrierRelaxes;
  if (g_RelaxCapture)
    g_RelaxCapture(island, convex, positions);
}

void CountRelaxed(ERelaxed relaxed)
{
  if (relaxed == ERelaxed::Region)
    ++g_RegionRelaxes;
}

// RelaxWithoutCrossings of a flip-free layout whose border loops cross, on the task's thread.
void UnfoldWithoutCrossings(const CSubMesh& island, const CFVector& convex, CFVector& positions,
                            const CIslandArrays& arrays, const std::vector<int>* vertexOrder)
{
  const CLayoutTests tests = arrays.Tests();
  if (tests.Flipped(positions) != 0 || !tests.Crosses(positions))
    return;
  CountRelax(island, convex, positions);
  CountRelaxed(RelaxWithoutCrossings(tests, convex, positions, vertexOrder));
}

// The blend of the layout into the UVs, by the brush's pressure and "Mix".
double MixOf(const CTaskUnfoldParams& params, const CBrush& brush)
{
  double t = params.Enabled("ProcessUsingBrushes") ? brush.GetPressure() : 1.0;
  if (params.Exists("Mix"))
    t *= params.GetDouble("Mix");
  return t;
}

// The layout into the island's UVs, blended by t, and the placement and symmetry restored.
CRef PlaceLayout(CSubMesh& island, CCtMan& ct, int fullyPinned, CDataSym::SYMTYPES symmetry, double t,
                 const CFVector& positions, CRef result, double mix)
{
  const unsigned int n = island.GetVertsNB();
  if (fullyPinned <= 1)
    ct.RecordSRT(island);
  const bool nan = HasNaN(positions, 2 * n);
  {
    // The UV stamps stepped once for all the writes, before the placement reads the area.
    CTaskOptimize::CUVWrites writes(island.GetMeshUV());
    for (unsigned int v = 0; v < n; ++v) {
      CVertexUV& vertex = island.GetVert(v);
      const CVector3& uvw = vertex.GetUVW();
      if (uvw.z != 0.0)
        writes.Set(vertex, CVector3(uvw.x, uvw.y, 0.0));
      if (nan || vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
        continue;
      writes.Mix(vertex, CVector3(positions[2 * v], positions[2 * v + 1], 0.0), t);
    }
  }

  if (symmetry == CDataSym::SYMTYPE_SELF) {
    ApplySymmetryTo(island);
    if (fullyPinned <= 1)
      ct.ApplySRT(island, true, false, fullyPinned == 0);
  } else {
    if (fullyPinned <= 1)
      ct.ApplySRT(island, true, !ct.HasAbsOrientation(), fullyPinned == 0);
    if (symmetry == CDataSym::SYMTYPE_OTHER)
      ApplySymmetryTo(island);
  }
  result->Add("MixAcheived", CRef(mix));
  return result;
}

}

namespace {

// The keeper's walk from the convex start to the solution xs, and what follows when it stopped
// short or left the island crushed or crossing itself; the layout into positions, the mix reached.
// walk, when given, is that walk already taken with the island's rounds, and what follows it too
// where the rounds could; the island's own tests are made only where its answers cannot stand in
// for them.
// kept, when given, holds the island's arrays its rounds already gathered for the keeper (for the walk here).
double WalkFromConvexStart(CSubMesh& island, const CTaskUnfoldParams& params, CFVector& xs, const CFVector& convex,
                           CFVector& positions, CWalk* walk, const std::vector<int>* vertexOrder,
                           std::optional<CIslandArrays> kept)
{
  const bool crossings = params.Enabled("BorderIntersections");
  const CStageTimer timer(4);
  double mix = 0.0;
  std::optional<CIslandArrays> gathered;
  if (walk != nullptr) {
    positions = std::move(walk->positions);
    mix = walk->mix;
    if (walk->checked || walk->finished) {
      // Neither stalled nor crushed: only the crossing test is left, answered by the walk; or the
      // steps after a walk that stalled were taken with the rounds too. A relax the rounds ran
      // is taken as it came (they ran it where this island's own tests ask for it).
      if (walk->relaxed) {
        CountRelax(island, convex, walk->crossed);
        CountRelaxed(*walk->relaxed);
        ++g_PooledRelaxes;
      } else if (!walk->finished && crossings && walk->flipped == 0 && walk->crosses &&
                 NHoledLayout::IsFree(island, params) && !NHoledLayout::HasFillIn(island)) {
        gathered.emplace(island, std::nullopt);
        UnfoldWithoutCrossings(island, convex, positions, *gathered, vertexOrder);
      }
      return mix;
    }
    gathered.emplace(island, std::nullopt);
  } else {
    NBijectiveKeeper::CGroupList groups;
    if (kept)
      gathered = std::move(kept);
    else
      gathered.emplace(island, params.GetDouble("RoomSpace"));
    mix = NBijectiveKeeper::BijectiveKeeper(gathered->shape, positions, xs, convex, groups, NBijectiveKeeper::CPairSet(),
                                            params.GetDouble("RoomSpace"), NBijectiveKeeper::CFlipSet(),
                                            KeeperModes(params));
  }
  const auto untangle = [&](CFVector& x) { return UntangleOver(island, gathered->shape.corners, x); };
  const bool free = (gathered->free ? *gathered->free : NHoledLayout::IsFree(island, params)) &&
                    !NHoledLayout::HasFillIn(island);
  CAfterWalk after = AfterWalk(gathered->Tests(), untangle, crossings, free, xs, convex, positions, mix, vertexOrder);
  if (after.relaxed) {
    CountRelax(island, convex, after.crossed);
    CountRelaxed(*after.relaxed);
  }
  return after.mix;
}

}

namespace {

// The island's constraints for AnglesToPos, collected fresh (Regularize comes after the convex
// start).
std::unique_ptr<CCtMan> CollectForPositions(const CSubMesh& island, const CTaskUnfoldParams& params,
                                            CDataSym::SYMTYPES symmetry, bool flat)
{
  auto ct = std::make_unique<CCtMan>();
  const std::string pinMap = params.Exists("PinMapName") && flat ? params.GetString("PinMapName") : std::string();
  ct->Collect(island, symmetry, pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  return ct;
}

// The convex start the keeper walks from, when the island takes one (empty otherwise): the one
// given, or solved here, timed apart from the positions stage (no stage's time holds another's).
CFVector ConvexStartFor(const CSubMesh& island, const CTaskUnfoldParams& params, int fullyPinned,
                        const CFVector* convexStart, std::optional<CStageTimer>& positionTimer)
{
  CFVector convex;
  const bool flips = params.Enabled("TriangleFlips");
  const bool crossings = params.Enabled("BorderIntersections");
  if (fullyPinned != 0 || !island.IsComplete() || !(flips || crossings) || island.GetVertsNB() <= 3)
    return convex;
  if (convexStart != nullptr) {
    convex = *convexStart;
  } else {
    positionTimer.reset();
    {
      const CStageTimer timer(3);
      CTaskUnfold::ConvexSolution(island, convex);
    }
    positionTimer.emplace(2u);
  }
  ++g_ConvexStarts;
  return convex;
}

// The position solve's guess: the answer already found, else the convex start, else the UVs.
CFVector PositionGuess(const CSubMesh& island, const CFVector* solved, const CFVector& convex)
{
  if (solved != nullptr)
    return *solved;
  if (convex.Size() != 0)
    return convex;
  const unsigned int n = island.GetVertsNB();
  CFVector x;
  x.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVector3& uvw = island.GetVert(v).GetUVW();
    x[2 * v] = uvw.x;
    x[2 * v + 1] = uvw.y;
  }
  return x;
}

// "ABFPositions" into the result; false, with the failure noted, when the solve failed or left a
// NaN (the island keeps its UVs: a failed solve must not collapse it).
bool TakePositions(CRef& result, int code, const CFVector& x, unsigned int n)
{
  result->Add("ABFPositions", CRef(std::vector<double>(x.begin(), x.end())));
  if (code == NSparseDirect::kSolved && !HasNaN(x, 2 * n))
    return true;
  result->Add("PositionSolveFailed", CRef(code != NSparseDirect::kSolved ? code : NSparseDirect::kFailed));
  result->Add("MixAcheived", CRef(0.0));
  return false;
}

// The shape the rounds gathered, when they ran just before on this thread.
std::optional<CIslandArrays> KeptShapeOf(CTaskUnfold::CRounds* rounds, const CSubMesh& island)
{
  std::optional<CIslandArrays> kept;
  if (rounds != nullptr && rounds->keptShape.corners.size() == island.GetTrisNB() &&
      rounds->keptPoints.size() == island.GetVertsNB())
    kept.emplace(std::move(rounds->keptShape), std::move(rounds->keptPoints), rounds->free);
  return kept;
}

}

CRef CTaskUnfold::AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                              const CBrush& brush, const CFVector* solved, const CFVector* convexStart,
                              CWalk* walk, const std::vector<int>* vertexOrder, CRounds* rounds, CWalkAhead* ahead)
{
  CRef result(VT_TABLE, VP_NONE);
  const CDataSym::SYMTYPES symmetry = SymmetryOf(island);
  const unsigned int n = island.GetVertsNB();

  std::optional<CStageTimer> positionTimer(std::in_place, 2u);
  // The walk's constraints were collected from the island as it still is.
  std::unique_ptr<CCtMan> collected = walk != nullptr ? std::move(walk->ct) : nullptr;
  const bool fresh = collected == nullptr;
  if (fresh)
    collected = CollectForPositions(island, params, symmetry, island.IsFlat());
  CCtMan& ct = *collected;
  const int fullyPinned = ct.pinnedVertsNB;
  CFVector convex = ConvexStartFor(island, params, fullyPinned, convexStart, positionTimer);
  const bool convexFound = convex.Size() != 0;
  if (fresh)
    ct.Regularize(1e-6, 0, false);

  CFVector x = PositionGuess(island, solved, convex);
  const int code = solved != nullptr ? NSparseDirect::kSolved
                                      : SolvePositionSystem(CIsomap::TriCorners(island), n,
                                                            params.GetDouble("MinAngle"), angles, ct, x);
  positionTimer.reset();
  if (!TakePositions(result, code, x, n))
    return result;

  CFVector positions;
  double mix = 1.0;
  if (convexFound && walk != nullptr) {
    mix = WalkFromConvexStart(island, params, walk->xs, walk->convex, positions, walk, vertexOrder, std::nullopt);
  } else if (convexFound) {
    std::optional<CIslandArrays> kept = KeptShapeOf(rounds, island);
    const std::vector<std::array<std::uint32_t, 3>> ownCorners =
      kept ? std::vector<std::array<std::uint32_t, 3>>() : CIsomap::TriCorners(island);
    CFVector xs = FacedToStart(kept ? kept->shape.corners : ownCorners, n, island.GetDouble("AreaUV"), x, convex);
    // The walk reads only the rounds' arrays, and the placement writes only this island.
    if (ahead != nullptr && ahead->allowed && kept && symmetry != CDataSym::SYMTYPE_SELF &&
        symmetry != CDataSym::SYMTYPE_OTHER) {
      {
        const CStageTimer timer(4);
        ahead->Launch(island, params, std::move(*kept), std::move(xs), std::move(convex), vertexOrder);
      }
      ahead->result = result;
      ahead->ct = std::move(collected);
      ahead->fullyPinned = fullyPinned;
      ahead->symmetry = symmetry;
      ahead->t = MixOf(params, brush);
      return CRef();
    }
    mix = WalkFromConvexStart(island, params, xs, convex, positions, nullptr, vertexOrder, std::move(kept));
  } else {
    positions = x;
  }
  return PlaceLayout(island, ct, fullyPinned, symmetry, MixOf(params, brush), positions, result, mix);
}

CRef CTaskUnfold::FinishAhead(CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                              const CBrush& brush, CWalkAhead& ahead, std::unique_ptr<CCopyPass>* defer)
{
  {
    const CStageTimer timer(4);
    ahead.job->Wait();
    ahead.job.reset();
  }
  if (ahead.after.relaxed) {
    CountRelax(island, ahead.convex, ahead.after.crossed);
    CountRelaxed(*ahead.after.relaxed);
  }
  ++g_WalksAhead;
  ahead.arrays.reset();
  CRef result = PlaceLayout(island, *ahead.ct, ahead.fullyPinned, ahead.symmetry, ahead.t, ahead.positions,
                            ahead.result, ahead.after.mix);
  ahead.ct.reset();
  if (ahead.rounds.afterWalk)
    ahead.rounds.afterWalk();
  CProgress progress;
  result = FinishDisk(progress, library, island, params, brush, result, ahead.wasFlat, ahead.areaUV);
  if (!ahead.pass)
    return result;
  if (ahead.pass->corners.empty())
    ahead.pass->corners = std::move(ahead.rounds.keptCorners);
  return FinishHoled(progress, library, island, params, brush, result, std::move(ahead.pass), defer);
}

bool CTaskUnfold::UntangleFlips(const CSubMesh& island, CFVector& x)
{
  return Untangle(island, x);
}

void CTaskUnfold::ConvexSolution(const CSubMesh& island, CFVector& out)
{
  CConvexStart start;
  GatherConvex(island, start);
  SolveConvex(start, out);
}

}
