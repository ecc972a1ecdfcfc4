#pragma once

#include "lib/flatten/CSolveCacheData.h"

namespace NJIX::TaskOptimizeDetail {

// One island's isometric loop in three parts: the set-up reads the island and the parameters into
// plain arrays, the iterations touch nothing else (so islands can run theirs on the pool), and the
// end writes back. The set-up and the end run on the task's thread.
class CIsomapRun
{
public:
  // cache: a solve cache's data kept between calls, or null. params outlives the run (the
  // set-up and the end read it, on the task's thread): a task's islands share one table.
  // keptMetric: the scale "KeepMetric" holds the island at (CTaskOptimize::KeptMetric).
  CIsomapRun(CSubMesh& island, const CTaskOptimizeParams& params, std::vector<CIsomap::CGeoTri2>& frames,
             CTaskOptimize::CSolveCache::CData* cache, double keptMetric)
    : m_Island(island), m_Params(params), m_Frames(frames), m_Cache(cache), m_TrisNB(island.GetTrisNB()),
      m_KeptMetric(keptMetric)
  {
  }
  CIsomapRun(const CIsomapRun&) = delete;
  CIsomapRun& operator=(const CIsomapRun&) = delete;
  // The collection's vectors go back to the cache for the next call.
  ~CIsomapRun()
  {
    if (m_Cache) {
      m_Cache->collectedTargets.swap(m_Ct.targets);
      m_Cache->collectedWeights.swap(m_Ct.pinWeights);
    }
  }

  // False when there is nothing to do (the wanted area is not positive): Result() is "Start".
  bool Setup();
  // The iterations. progress and library are given on the task's thread only (the progress, the
  // stop request and the test hook are read there).
  void Iterate(CProgress* progress, const CTalvoUV* library, unsigned int maxSteps = ~0u);
  // Write-back, placement and symmetry.
  void Finish();
  // After Setup: the factors the first step needs, made now (nothing else runs).
  void Prepare()
  {
    Ready();
    if (CFastSolver* fast = Fast())
      fast->Prepare(m_Ct);
  }
  // After Iterate, on the thread that iterated, for a run whose Finish follows on the task's
  // thread: the border test of the write-back made on the run's own arrays, the written UVs and
  // their placement when AllowPlacedWriteBack was called and Finish has no relax to run first, and
  // every work array Finish does not read let go (without a cache), so that the task's thread
  // neither tests, places nor frees them.
  void AfterIterate();
  // Before Setup: no vertex of the island keeps its UV (CVertexUV::PROPERTY_KEEP_UV), so that
  // AfterIterate may work the write-back and the placement out from the run's arrays.
  void AllowPlacedWriteBack() { m_PlaceAhead = true; }
  // Before Setup: whether a vertex of the island is pinned or keeps its UV, as a walk over its
  // records just saw, for Setup not to walk them again.
  void SeeMarks(bool anyMarked)
  {
    m_MarksSeen = true;
    m_AnyMarked = anyMarked;
  }
  // Before Setup, for a run of its own (no cache): its data made ahead by a Fit of this island
  // (its terms and vertex order may be made or on their way). Setup takes it where it would fit
  // data of its own without reading the UV area from the walk, the records' UVs having changed
  // since; its Fit makes it again where it was made for other parameters.
  void GiveData(std::unique_ptr<CTaskOptimize::CSolveCache::CData> data) { m_Given = std::move(data); }
  double Result() const { return m_Result; }
  CDataSym::SYMTYPES Symmetry() const { return m_Sym; }
  // Triangles of the island, for the pool's budget; counted when made, as the pool's job that
  // orders the runs must not read the island.
  std::uint32_t TrisNB() const { return m_TrisNB; }

private:
  CSubMesh& m_Island;
  const CTaskOptimizeParams& m_Params;
  std::vector<CIsomap::CGeoTri2>& m_Frames;
  CTaskOptimize::CSolveCache::CData* m_Cache;
  std::uint32_t m_TrisNB = 0;
  double m_KeptMetric = 1.0;
  // No pin, hold or constraint on the island (CollectConstraints): its scale and shape are its own.
  bool m_Free = false;
  // Whether the end compares the loop's result with its start, and that start as the loop took it
  // (brought to the kept metric), for the end to keep where the loop left the island farther from
  // its rest shapes (Iterate).
  bool m_Guarded = false;
  CFVector m_GuardStart;

  double m_Start = 0.0, m_Result = 0.0, m_Wanted = 0.0, m_Metric = 1.0, m_MinAngle = 0.0, m_Mix = 1.0;
  double m_RoomSpace = 0.0, m_ResidualThreshold = 0.0;
  bool m_HasWanted = false, m_KeepMetric = false, m_HasIterations = false, m_WithArea = false;
  bool m_KeepUncrossed = false, m_Full = false;
  int m_Iterations = 0;
  unsigned int m_Mode = 0;
  CDataSym::SYMTYPES m_Sym = CDataSym::SYMTYPE_NONE;
  CCtMan m_Ct;
  std::uint32_t m_n = 0, m_N = 0;
  std::unique_ptr<CTaskOptimize::CSolveCache::CData> m_Local;
  std::unique_ptr<CTaskOptimize::CSolveCache::CData> m_Given;
  CTaskOptimize::CSolveCache::CData* m_Kept = nullptr;
  NBijectiveKeeper::CFlipSet m_RefFlips;
  NBijectiveKeeper::CPairSet m_RefPairs;
  CFVector m_StartX;
  // Whether AfterIterate found the iterated border crossing itself, when it tested it, and
  // whether it then kept the border uncrossed from the start as the end would have (UncrossAhead).
  bool m_CrossTested = false, m_Crossed = false, m_UncrossedAhead = false;
  // Each island vertex's 3D position, taken from the walk of the terms for UncrossAhead (or empty).
  std::vector<CVector3> m_Points3D;
  CFastSolver* m_Fast = nullptr;
  // The drag's arrays of the island's UVs where they serve this run (Setup), or null.
  CDragUVs* m_UVs = nullptr;
  // "Mix" of the write-back.
  double m_WriteMix = 1.0;
  // The write-back worked out by AfterIterate (m_Placed; otherwise Finish writes back and places
  // from the records): each vertex's UV as the placement leaves it, whether the placement moved
  // any, and the factor it puts on w.
  bool m_PlaceAhead = false, m_Placed = false, m_PlacedTransformed = false;
  std::vector<CVector2> m_PlacedUVs;
  double m_PlacedWScale = 1.0;
  // Whether Setup took the UV area from the walk of the terms (not from "AreaUV").
  bool m_AreaFromWalk = false;
  // What SeeMarks was told.
  bool m_MarksSeen = false, m_AnyMarked = false;

  // Setup's steps. The start and result values, the wanted area and the metric scale; false
  // when the wanted area is not positive.
  bool ReadScale();
  // The drag's arrays of the cache where they serve this run; a mirrored island's UVs go back
  // to its records (its start to the cache).
  void TakeDragUVs();
  // The constraint collection, whether the island is kept uncrossed, and the regularisation.
  void CollectConstraints();
  // The kept data of the island (the cache's, else the run's own), fitted already where the run
  // takes its UV area from the walk.
  void MakeKept();
  // The kept data fitted to the island.
  void FitKept();
  // Whether the area is held: an opening with a vertex left free.
  void FindFreeOpening();
  // x from the island's UVs, or from the cache's start.
  void ReadStart();
  // The keeper's modes and tests asked by the parameters.
  void SetKeeperMode();
  // The rest shapes: given, from the walk (by Ready), or computed from the island now.
  void ChooseFrames();
  // The pin weights and targets of the kept data, one per position entry.
  void FillPinsAndTargets();
  // AfterIterate's: CTaskOptimize::UncrossedFromStart over the run's arrays where its start is
  // near its lengths (the relax from a start far from them reads the records: left to Finish).
  void UncrossAhead();
  // Ready's: a free island kept at the metric brought to it about its centre (x and the start kept
  // for the border's check alike), from the rest shapes' area.
  void ScaleToMetric();
  // Iterate's end: the guarded start back where the loop ended farther from the rest shapes, or
  // with more flips.
  void KeepBetterOfStart();
  // The fast solver of the run, made when first asked for (on the thread that iterates); null
  // for a run solved directly.
  CFastSolver* Fast();
  // What the set-up leaves to the thread that iterates, from arrays only: the terms and the
  // incidence (CData::Complete) and the keeper's reference flips and border pairs at the start.
  void Ready();
  // Ready's first part: the terms alone (CData::CompleteTerms), which the solver reads.
  void ReadyTerms();
  // Iterate's steps. The loop's state between its steps: the solver, whether the whole system is
  // solved directly (with K), the keeper's fault groups, the residual's history, and the job
  // analysing the solver's blocks until the first step joins it.
  struct CLoop
  {
    bool full = false;
    CFastSolver* fast = nullptr;
    CSMatrix K;
    NBijectiveKeeper::CGroupList groups;
    std::deque<double> history;
    std::unique_ptr<NParallel::CAsync<std::function<void()>>> ahead;
  };
  // Ready, the solver made and, for a run of its own, its analysis started on the pool.
  void StartLoop(CLoop& loop);
  // The solver prepared for the first step (the analysis joined), or the direct solve's K.
  void JoinSolver(CLoop& loop);
  // Step i's targets, right-hand side and position residual.
  void LocalStep(unsigned int i);
  // The border (or the whole system in A) and the multipliers' share of the residual; whether the
  // fast solver eliminates the rigid rows.
  bool AssembleStep(CLoop& loop, CSMatrix& A);
  // A step whose border rows hold the area (BorderHoldsArea) keeps its scale instead: without it
  // the system is singular, and both solvers answer it with moves at 1/rounding times the
  // island's size that the keeper can only refuse. The whole system is assembled again for the
  // direct solve.
  void HoldArea(CLoop& loop, CSMatrix& A);
  // The step's solve (the direct one where the fast solver refuses); the solver's code.
  int SolveStep(CLoop& loop, CSMatrix& A, bool eliminate);
  // The residual of the position rows at scale s, with the area row and its gradient when the
  // area is held.
  void PositionResidual(double s);
  // The whole bordered matrix for the direct solve (K assembled when first needed) and the
  // constraints' share of rhs.
  void AssembleWhole(CSMatrix& K, CSMatrix& A, CFVector& rhs, const NBijectiveKeeper::CGroupList& groups);
  // The automatic stop tests on the residual's history before solving step i; rhoMin is the
  // smallest relative change of its running means.
  bool StopsByResidual(std::deque<double>& history, unsigned int i, double& rhoMin) const;
  // The keeper's share of the step delta: the fraction of it taken.
  double KeepStep(const CFVector& delta, NBijectiveKeeper::CGroupList& groups);
  void ShowProgress(CProgress& progress, double rhoMin, const std::deque<double>& history) const;
  // AfterIterate's and Finish's steps: the write-back and the placement from the start and the
  // iterated arrays, then their write into the records.
  void PlaceAhead();
  void WritePlaced();
  bool m_Ready = false;
  bool m_TestFlips = false, m_TestPairs = false;
  bool m_FramesFromWalk = false;
  std::vector<double> m_FrameScales;
  // The terms of a run of its own, made by a pool job from the walk while the set-up reads on
  // (joined by ReadyTerms); last, so that it ends before the arrays it reads go.
  void MakeTermsAhead();
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> m_TermsAhead;
};

}
