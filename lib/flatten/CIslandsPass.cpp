#include "lib/flatten/CIslandsPass.h"

#include "lib/flatten/CTaskUnfoldDetail.h"

#include "lib/core/NParallel.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/flatten/NUntangle.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace NJIX {

using namespace NUntangle;
using namespace TaskUnfoldDetail;

CTaskUnfold::CIslandsPass::CIslandsPass(CTalvoUV& library, const CTaskUnfoldParams& params,
                                        std::vector<unsigned int> ids)
  : CIslandsPass(library, library.GetMultiMesh(), library.GetVars().GetRootProgress(), params, std::move(ids))
{
}

CTaskUnfold::CIslandsPass::CIslandsPass(CTalvoUV& library, CMultiMeshUV& mesh, CProgress& progress,
                                        const CTaskUnfoldParams& params, std::vector<unsigned int> ids)
  : m_Library(library), m_Mesh(mesh), m_Progress(progress),
    m_Params(params), m_IDs(std::move(ids)), m_N(unsigned(m_IDs.size())), m_Together(m_N > 1),
    m_JustCut(params.Enabled("ProcessJustCut")),
    m_IsometricLater(m_Together && !mesh.GetBool("SymPlane.Enabled") &&
                     (!params.Enabled("BorderIntersections") || TaskUnfoldDetail::g_FinishesLater)),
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
  if (pooled)
    rounds->isometricLater = m_IsometricLater;
  std::unique_ptr<CWalkAhead> ahead;
  if (!pooled && m_SolversAhead.size() == m_N && m_SolversAhead[k]) {
    if ((mayGoAhead || takeAhead) && Concurrent() && g_WalkAheadBytes > 0) {
      ahead = std::make_unique<CWalkAhead>();
      ahead->allowed = mayGoAhead;
    }
    CRounds& own = ahead ? ahead->rounds : large;
    HookLargeRounds(k, takeAhead, ahead.get(), own);
    own.isometricLater = FinishesLater(k);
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
  if (!pooled && rounds != nullptr && rounds->isometric)
    m_Rounds[k].isometric = std::move(rounds->isometric);
  if (m_Together && m_Rounds[k].isometric) {
    IterateLater(k);
    return m_Library.StopAsked();
  }
  AfterUnfold(k);
  m_Progress = double(++m_DoneNB) / m_N;
  return m_Library.StopAsked();
}

void CTaskUnfold::CIslandsPass::IterateLater(unsigned int k)
{
  CIsometricLater& later = *m_Rounds[k].isometric;
  LaunchIsometric(later);
  m_Iterating.push_back(k);
  m_IteratingTris += later.trisNB;
  EndIsometric(false);
}

void CTaskUnfold::CIslandsPass::EndIsometric(bool all)
{
  const auto bound = [&] { return Large(m_Iterating.front()) ? kLargeIsometricTris : kIsometricTris; };
  while (!m_Iterating.empty() && (all || (m_IteratingTris > bound() && m_Iterating.size() > 1))) {
    const unsigned int k = m_Iterating.front();
    m_Iterating.pop_front();
    const std::unique_ptr<CIsometricLater> later = std::move(m_Rounds[k].isometric);
    m_IteratingTris -= later->trisNB;
    m_Results[k] = CTaskUnfold::EndIsometric(*later);
    if (later->holed && !m_Results[k]->Exists("Stopped")) {
      CProgress progress;
      m_Results[k] = FinishHoled(progress, m_Library, Island(k), m_Params, m_Brush, m_Results[k],
                                 std::move(later->holed), &m_Passes[k]);
    }
    AfterUnfold(k);
    m_Progress = double(++m_DoneNB) / m_N;
  }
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
  const bool free = !m_Params.Enabled("BorderIntersections") && !m_Params.Enabled("TriangleFlips");
  m_Budget.emplace(m_BySize.empty() ? 0 : Island(m_BySize.front()).GetTrisNB(),
                   free ? kFreeRoundsBudget : kRoundsBudget);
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
  EndIsometric(true);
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
  m_Results[k] = FinishAhead(m_Library, island, m_Params, m_Brush, *ahead, &m_Passes[k],
                             FinishesLater(k) ? &m_Rounds[k].isometric : nullptr);
  g_TaskThreadIsland.store(unfolding);
  PrepareNextSolver(k);
  if (m_Rounds[k].isometric) {
    IterateLater(k);
    return;
  }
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

std::vector<CRef> CTaskUnfold::UnfoldBatch(CProgress& progress, CTalvoUV& library, CMultiMeshUV& mesh,
                                         std::vector<unsigned int> ids, const CTaskUnfoldParams& params)
{
  CIslandsPass pass(library, mesh, progress, params, std::move(ids));
  pass.Run();
  return pass.TakeResults();
}

}
