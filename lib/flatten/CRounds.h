#pragma once

#include "lib/flatten/CTaskUnfoldDetail.h"
#include "lib/flatten/CIsomapRun.h"
#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NUntangle.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

// An island's rounds (CTaskUnfold::CRounds): what its angle solve, its rounds of eased border
// chains, its Tutte starts and its keeper walk read, gathered on the task's thread, and their
// answer; the vertex orders and solvers set up ahead on the pool, and the budget of the rounds run
// there at once.
namespace NJIX {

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
  std::optional<TaskUnfoldDetail::ERelaxed> relaxed;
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
      const TaskUnfoldDetail::CStageTimer timer(1);
      m_Solver.emplace(std::move(*m_SolverInput), minAngle);
      m_SolverInput.reset();
      m_Solver->Prepare();
      // What the set-up freed, on this worker's heap, goes back to the system.
      TaskUnfoldDetail::ReturnFreedMemory(TaskUnfoldDetail::kTrimTris);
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

// An island's isometric finish (FinishDisk's) in three parts: set up on the task's thread, iterated
// on the pool from the run's own arrays, written back on the task's thread (EndIsometric); the
// same steps as CTaskOptimize::Isomap's, so the same bits.
struct CTaskUnfold::CIsometricLater
{
  explicit CIsometricLater(const CTaskOptimizeParams& given);
  ~CIsometricLater(); // where the copy's pass is whole
  CTaskOptimizeParams params;
  std::vector<CIsomap::CGeoTri2> frames;
  std::unique_ptr<TaskOptimizeDetail::CIsomapRun> run;
  // The unfold's result so far, its "MixAcheived" still the placement's.
  CRef result;
  std::size_t trisNB = 0;
  // An island with holes: its pass through the hole-filled copy, which goes on from the finished
  // layout (CTaskUnfold::FinishHoled) once the write-back ended.
  std::unique_ptr<CTaskUnfold::CCopyPass> holed;
  // Last: gone (waited for) before what its job reads.
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> job;
};

// A free island with holes unfolded alone: what the relax its layout gets before the placement
// reads (its corners and 3D points, its walk), gathered on the task's thread while its angle solver
// is set up on the pool, and the relax's system (NHoledLayout::RelaxSystem) made from them on the
// pool, before the layout exists. The same arrays and system the relax would make, so the same bits.
class CHoledRelaxAhead
{
public:
  CHoledRelaxAhead(const CSubMesh& island, double minAngle);
  CHoledRelaxAhead(const CHoledRelaxAhead&) = delete;
  CHoledRelaxAhead& operator=(const CHoledRelaxAhead&) = delete;
  const std::vector<std::array<std::uint32_t, 3>>& Corners() const { return m_Corners; }
  const std::vector<CVector3>& Points() const { return m_Points; }
  NHoledLayout::CRelaxSystem& System()
  {
    m_Job->Wait();
    return m_System;
  }

private:
  std::vector<std::array<std::uint32_t, 3>> m_Corners;
  std::vector<CVector3> m_Points;
  NHoledLayout::CRelaxWalk m_Walk;
  NHoledLayout::CRelaxSystem m_System;
  // Last: gone (waited for) before what its job reads and writes.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Job;
};

// An island unfolded alone: what its isometric finish fits of it (the walk of its terms and its
// shape, CData::Fit), read on the rounds' thread (the task's) once its angles are solved, then its
// terms and its solver's vertex order made on the pool beside the position solve and placement. The finish's
// Fit keeps what was made for the same parameters: the same arrays, so the same bits. Its walk's
// UV area, read before the unfold wrote the UVs, is not read: the finish is given its area.
class CTaskUnfold::CFinishAhead
{
public:
  CFinishAhead(const CSubMesh& island, const CTaskOptimizeParams& finish);
  CFinishAhead(const CFinishAhead&) = delete;
  CFinishAhead& operator=(const CFinishAhead&) = delete;
  // The data, its terms made (its order may still be on its way: the data's own job).
  std::unique_ptr<CTaskOptimize::CSolveCache::CData> Take();

private:
  std::unique_ptr<CTaskOptimize::CSolveCache::CData> m_Data;
  // Last: gone (waited for) before what its job writes.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Job;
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
  // Called on the rounds' thread once the angle solver's factorisation is let go, before the
  // position solve.
  std::function<void()> afterAngles;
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
  std::optional<NUntangle::CUntangleGraph> untangle;
  // An island with holes unfolded alone: its relax's system, made ahead (RunDiskRounds), until
  // UnfoldDisk relaxed its layout.
  std::unique_ptr<CHoledRelaxAhead> holedSystem;
  // An island unfolded alone: what its finish fits of it, made ahead (RunDiskRounds).
  std::unique_ptr<CTaskUnfold::CFinishAhead> finishAhead;
  // Whether the steps after the walk run with the rounds: crossings watched, the layout free
  // (NHoledLayout::IsFree), not a hole-filled copy.
  bool relaxWithRounds = false;
  // Whether its whole relax may start beside its rounds (StartWholeAhead): an island of the first
  // batch handed to the pool, the largest, whose chain ends the pass.
  bool relaxAhead = false;
  double areaUV = 0.0;
  unsigned int keeperModes = 0;
  // A pooled island of a pass that watches neither flips nor crossings, without a mirror: the
  // position solve of its angles runs with the rounds, from what SolveAnglePositions reads of the
  // island (its corners, its regularised constraints, its UVs as the guess), the same call.
  bool positionsWithRounds = false;
  // ... with its analysis set up on the pool beside the first angle solve (a large island whose
  // rounds run on the task's thread: GatherPositionsAhead).
  bool positionsAhead = false;
  std::vector<std::array<std::uint32_t, 3>> positionCorners;
  std::unique_ptr<CCtMan> positionCt;
  CFVector positionGuess;
  // Set by the islands pass: the island's isometric finish is set up on the task's thread and
  // handed back in `isometric`, its iterations left to the pass (CIsometricLater).
  bool isometricLater = false;
  std::unique_ptr<CTaskUnfold::CIsometricLater> isometric;
  // --- answer
  bool done = false;
  // A stop was seen (NUnfoldStop): the rounds ended early, their angles are no answer.
  bool stopped = false;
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
  std::unique_ptr<TaskUnfoldDetail::CWholeAhead, TaskUnfoldDetail::CWholeAheadEnd> wholeAhead;
};

namespace TaskUnfoldDetail {

using CRounds = CTaskUnfold::CRounds;
using CWalk = CTaskUnfold::CWalk;

// Runs the rounds of several islands on the pool, the largest first, with no more triangles in
// flight at once than kRoundsBudget (or the largest island alone): each holds its factorisations
// while it runs, and many large islands at once would multiply the peak memory.
constexpr std::size_t kRoundsBudget = 60000;
// The same for a pass watched for neither flips nor crossings: an island's rounds are then one
// angle solve and one position solve, without eased chains or walk, and more of them fit at once
// (skull's three pieces of 21k to 25k triangles run side by side).
constexpr std::size_t kFreeRoundsBudget = 100000;
// Islands from this size on whose round's layout crosses start their whole relax beside their
// rounds (StartWholeAhead).
constexpr std::size_t kWholeAheadTris = 4000;
inline std::atomic<std::size_t> g_WholeAheadTris{kWholeAheadTris};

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
inline bool Concurrent()
{
  return NParallel::Threads() > 1;
}

// The triangles whose rounds are in flight, shared by the jobs that run rounds at once. Of the
// islands waiting, the largest that fits goes first: its rounds are the longest, and the smaller
// ones that fit beside it would otherwise take the room it waits for as they come and go.
struct CRoundsBudget
{
  explicit CRoundsBudget(std::size_t largest, std::size_t budget = kRoundsBudget) : limit(std::max(budget, largest))
  {
  }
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



// What the task's other files call of the rounds (CRounds.cpp says what each does).
unsigned int KeeperModes(const CTaskUnfoldParams& params);
CFVector FacedToStart(const std::vector<std::array<std::uint32_t, 3>>& corners, unsigned int n, double A,
                      const CFVector& x, CFVector& convex);
bool CopyCannotWin(const CSubMesh& island, const CTaskUnfoldParams& params, const CFVector& x);
std::vector<std::string> FillMapNames(const CTaskUnfoldParams& params);
bool NeedsFilledConvexStart(const CSubMesh& island, const CTaskUnfoldParams& params);
void GatherFilledLater(const CSubMesh& island, CRounds& rounds);
void RelaxHoled(const CSubMesh& island, double minAngle, const CRounds& rounds, CFVector& x);
void GatherRounds(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds, bool warmStart,
                  bool pooled);
void GatherPositionsAhead(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds);
void RunRounds(CRounds& rounds);
void RunRoundsTogether(std::vector<std::pair<std::size_t, CRounds*>> items, CRoundsDone* ended = nullptr,
                       CRoundsBudget* shared = nullptr);

}

}
