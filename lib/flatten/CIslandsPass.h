#pragma once

#include "lib/flatten/CWalkAhead.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsBrush.h"

#include <deque>

// The whole islands of one unfold pass (CTaskUnfold::CIslandsPass) and the memory budgets of the
// walks that go ahead beside it.
namespace NJIX {

namespace TaskUnfoldDetail {

// A large island's walk and border relax go ahead on the pool while the task's thread unfolds the
// large islands after it whose rounds fit beside them: what each holds at its height, by triangle
// (nefertiti-1m's islands: the whole relax ~1.5 kB now that it keeps no Newton base beside its
// system, the rounds 1.5-1.75 kB above the heap between islands), and the most both may hold at
// once.
constexpr std::size_t kRelaxBytesPerTri = 1600;
constexpr std::size_t kRoundsBytesPerTri = 1700;
constexpr std::size_t kWalkAheadBytes = std::size_t(512) << 20;
inline std::atomic<std::size_t> g_WalkAheadBytes{kWalkAheadBytes};
// A smaller island gathered beside a walk ahead, until it is unfolded: its gathered arrays and,
// while they run, its rounds and relax (nefertiti-1m's beside island 1's relax: ~1.2 kB).
constexpr std::size_t kPooledBytesPerTri = 1300;
// A large island gathered beside a walk ahead, its convex start and solver set up, before its
// rounds solve (nefertiti-1m's island 4: ~800 B above what the relax beside it holds).
constexpr std::size_t kGatherBytesPerTri = 800;
// Triangles of the first batch of islands whose rounds are handed to the pool while the others are
// gathered; each later batch holds at least as many as all before it.
constexpr std::size_t kFirstBatchTris = 4000;
// Triangles of pooled islands whose isometric finishes iterate at once (or the one alone).
constexpr std::size_t kIsometricTris = 60000;
// The same for a pass's large islands, whose finishes are handed over one large island apart: two
// of nefertiti-1m's largest iterate at once, each given the next island's unfold to end in (with
// the smaller bound each second one was waited for soon after it started).
constexpr std::size_t kLargeIsometricTris = 400000;
// Triangles of hole-filled copies that wait for their rounds before those run.
constexpr std::size_t kCopiesWaiting = 60000;
// Triangles of finished islands from which their overlap searches start while the pass waits for
// rounds: a search job wakes workers, which costs more than a few small islands' search saves at the
// pass's end (armadillo's 717 islands, searched at each wait, took ~25 ms longer; skull's wait for
// its largest island finds ~80k).
constexpr std::size_t kSearchedAheadTris = 32768;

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
  // The islands of another mesh below the library (a working copy), their progress under progress.
  CIslandsPass(CTalvoUV& library, CMultiMeshUV& mesh, CProgress& progress, const CTaskUnfoldParams& params,
               std::vector<unsigned int> ids);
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
  // After Run: each island's result table, in the order of the ids (null: left at a stop).
  std::vector<CRef> TakeResults() { return std::move(m_Results); }

private:
  bool Large(unsigned int k) const { return m_Together && Island(k).GetTrisNB() >= TaskUnfoldDetail::g_TogetherTris; }
  bool Takes(unsigned int k) const { return !m_JustCut || Island(k).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); }
  CSubMesh& Island(unsigned int k) const { return m_Mesh.GetSubMesh(m_IDs[k]); }
  // Whether a large island's isometric finish iterates on the pool while this thread unfolds the
  // islands after it (an island with holes goes on to the test of its own overlaps once it ended).
  bool FinishesLater(unsigned int k) const { return Large(k) && TaskUnfoldDetail::g_FinishesLater; }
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
  // A pooled island whose isometric finish FinishDisk handed back: its iterations go to the pool,
  // and the oldest finishes are ended here, in the order they were handed back, while more than
  // kIsometricTris triangles iterate at once (each holds its solver).
  void IterateLater(unsigned int k);
  void EndIsometric(bool all);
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
  // The pooled islands' isometric finishes iterate on the pool: no mirror writes another island,
  // and the tests of an island's overlaps follow its write-back.
  const bool m_IsometricLater;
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
  // The islands whose isometric finish iterates on the pool, in the order they were handed back,
  // and their triangles.
  std::deque<unsigned int> m_Iterating;
  std::size_t m_IteratingTris = 0;
  std::function<void()> m_WhileRoundsRun;
  TaskUnfoldDetail::CRoundsDone m_RoundsDone;
  std::optional<TaskUnfoldDetail::CRoundsBudget> m_Budget;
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

}
