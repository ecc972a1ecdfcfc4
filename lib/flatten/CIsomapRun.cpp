#include "lib/flatten/CIsomapRun.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CDragUVs.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace NJIX::TaskOptimizeDetail {


void CIsomapRun::MakeTermsAhead()
{
  if (m_Cache || m_TrisNB < g_AheadTris || m_TermsAhead || !m_Kept->pending || m_Kept->termsMade)
    return;
  CTaskOptimize::CSolveCache::CData* kept = m_Kept;
  // The run's solver is its own: its vertices' order follows from the terms, by a job of its own
  // that the terms' job starts (the steps wait for the terms alone, the analysis for the order).
  m_TermsAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>([kept] {
    kept->CompleteTerms();
    kept->orderAhead =
      std::make_unique<NParallel::CAsync<std::function<void()>>>([kept] { kept->order = CouplingOrder(kept->terms); });
  });
}

void CIsomapRun::ReadyTerms()
{
  if (m_TermsAhead) {
    m_TermsAhead->Wait();
    m_TermsAhead.reset();
  }
  m_Kept->CompleteTerms();
}

void CIsomapRun::Ready()
{
  if (m_Ready)
    return;
  m_Ready = true;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  ReadyTerms();
  if (m_FramesFromWalk) {
    CIsomap::ComputeXs(kept.walk, m_FrameScales, m_Frames);
    m_FrameScales = {};
  }
  // The walk's positions go with it; the end's test of a crossed border reads them.
  if (m_KeepUncrossed && kept.pending && kept.walk.positions.size() == m_n) {
    kept.CompleteTerms();
    m_Points3D = std::move(kept.walk.positions);
  }
  kept.Complete();
  ScaleToMetric();
  if (m_TestFlips)
    NBijectiveKeeper::TriangleFlips(kept.shape, kept.x, m_RefFlips);
  if (m_TestPairs)
    NBijectiveKeeper::BorderIntersection(kept.shape.loops, kept.x, m_RefPairs, m_RoomSpace * 1.01);
}

CFastSolver* CIsomapRun::Fast()
{
  if (m_Full)
    return nullptr;
  if (!m_Fast) {
    ReadyTerms();
    CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
    if (!kept.fast)
      kept.fast = std::make_unique<CFastSolver>(kept.terms, m_Cache != nullptr);
    m_Fast = kept.fast.get();
  }
  return m_Fast;
}

void CIsomapRun::AfterIterate()
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  if (m_KeepUncrossed && m_n >= 3 && m_StartX.Size() >= m_N && kept.x.Size() >= m_N) {
    m_Crossed = NInjectiveRelax::Crosses(kept.shape.corners, kept.shape.loops, m_n, kept.x);
    m_CrossTested = true;
  }
  if (m_KeepUncrossed && (!m_CrossTested || m_Crossed))
    UncrossAhead();
  // Finish's relax of a crossed border would run on the task's thread, from the records: such a
  // run is placed there too. Most crossed ones fail its tests (a start that flips or crosses).
  if (m_PlaceAhead && !m_UncrossedAhead &&
      !(m_KeepUncrossed &&
        (!m_CrossTested ||
         (m_Crossed && NInjectiveRelax::KeepBorderUncrossedRelaxes(kept.shape.corners, kept.shape.loops, m_n,
                                                                   m_StartX, kept.x)))))
    PlaceAhead();
  else if (m_PlaceAhead && m_UncrossedAhead)
    PlaceAhead();
  if (!m_Local)
    return;
  auto fresh = std::make_unique<CTaskOptimize::CSolveCache::CData>();
  fresh->x = std::move(m_Local->x);
  m_Fast = nullptr;
  m_Local = std::move(fresh);
  m_Kept = m_Local.get();
  std::vector<CIsomap::CGeoTri2>().swap(m_Frames);
  NBijectiveKeeper::CFlipSet().swap(m_RefFlips);
  NBijectiveKeeper::CPairSet().swap(m_RefPairs);
}

bool CIsomapRun::Setup()
{
  m_HasWanted = m_Params.Exists("WantedUVSurface");
  m_MinAngle = m_Params.GetDouble("MinAngle");
  MakeKept();
  MakeTermsAhead();
  if (!ReadScale())
    return false;
  m_Sym = CDataSym::Is3DGeometricalySymmetric(m_Island.GetRealSubMesh());
  TakeDragUVs();
  m_Mix = m_Params.GetDouble("AngleDistanceMix");
  m_WriteMix = m_Params.Exists("Mix") ? m_Params.GetDouble("Mix") : 1.0;
  m_RoomSpace = m_Params.GetDouble("RoomSpace");
  m_HasIterations = m_Params.Exists("Iterations");
  m_Iterations = m_HasIterations ? m_Params.GetInt("Iterations") : 0;
  CollectConstraints();
  if (!m_AreaFromWalk)
    FitKept();
  MakeTermsAhead();
  FindFreeOpening();
  ReadStart();
  SetKeeperMode();
  if (m_KeepUncrossed)
    m_StartX = m_Kept->x;
  ChooseFrames();
  m_ResidualThreshold = 0.01 * m_Wanted;
  FillPinsAndTargets();
  m_Full = g_FullSolve || m_Ct.GetEnergiesNB() > 0;
  m_Guarded = m_Free && !m_Cache && m_Mix == 1.0;
  return true;
}

void CIsomapRun::ScaleToMetric()
{
  if (!g_ScaleToMetric || !m_KeepMetric || !m_Free || m_Cache || m_Sym == CDataSym::SYMTYPE_SELF)
    return;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  const std::uint32_t n = m_n;
  if (n == 0 || x.Size() < m_N)
    return;
  double restArea = 0.0;
  for (const CIsomap::CGeoTri2& f : m_Frames)
    restArea += 0.5 * std::fabs((f.x[1] - f.x[0]).Cross(f.x[2] - f.x[0]));
  const double area = CIsomap::ComputeArea(kept.shape.corners, x);
  const double factor = m_Metric * std::sqrt(restArea / area);
  if (!std::isfinite(factor) || !(factor > 0.0) || factor == 1.0)
    return;
  double cu = 0.0, cv = 0.0;
  for (std::uint32_t v = 0; v < n; ++v) {
    cu += x[2 * v];
    cv += x[2 * v + 1];
  }
  cu /= n;
  cv /= n;
  const auto scale = [&](auto& values) {
    if (values.size() < m_N)
      return;
    for (std::uint32_t v = 0; v < n; ++v) {
      values[2 * v] = cu + factor * (values[2 * v] - cu);
      values[2 * v + 1] = cv + factor * (values[2 * v + 1] - cv);
    }
  };
  scale(x);
  scale(m_StartX);
  // The regularisation's pin (a constraint at one vertex's start, the only pin of a free island)
  // moves with the island. Left where it was, each step had to carry the island back onto it along
  // with its change of shape, and the keeper cut those steps short wherever the shape faulted: a
  // large island crept back over a dozen steps (nefertiti-1m's optimise after the unfold: 3.6 s
  // instead of 1 s) where the loop's own stop ends it after its first.
  for (CCtMan::CCt& constraint : m_Ct.constraints)
    if (constraint.type == CCtMan::CCt::CT_PIN_U)
      constraint.value = cu + factor * (constraint.value - cu);
    else if (constraint.type == CCtMan::CCt::CT_PIN_V)
      constraint.value = cv + factor * (constraint.value - cv);
}

void CIsomapRun::KeepBetterOfStart()
{
  if (!m_Guarded || m_GuardStart.Size() < m_N)
    return;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  const auto& corners = kept.shape.corners;
  if (x.Size() < m_N || m_Frames.size() != corners.size())
    return;
  // A flip undone is worth more than any stretch; short of that the stretch decides.
  const unsigned int flipsBefore = CIsomap::FlippedNB(corners, m_GuardStart), flipsAfter = CIsomap::FlippedNB(corners, x);
  if (flipsAfter < flipsBefore)
    return;
  if (flipsAfter == flipsBefore &&
      !(CIsomap::L2Stretch(corners, m_Frames, x) > CIsomap::L2Stretch(corners, m_Frames, m_GuardStart)))
    return;
  for (std::uint32_t k = 0; k < m_N; ++k)
    x[k] = m_GuardStart[k];
}

bool CIsomapRun::ReadScale()
{
  const CTaskOptimizeParams& params = m_Params;
  m_Start = params.GetStart();
  m_Result = m_Start;
  double area3D = m_Island.GetDouble("Area3D");
  if (area3D == 0.0)
    area3D = 1.0;
  m_Wanted = m_HasWanted       ? params.GetDouble("WantedUVSurface")
             : m_AreaFromWalk ? m_Kept->walk.areaUV
                              : m_Island.GetDouble("AreaUV");
  if (!(m_Wanted > 0.0))
    return false;
  m_KeepMetric = params.Enabled("KeepMetric");
  m_Metric = m_KeepMetric ? m_KeptMetric : std::sqrt(m_Wanted / area3D);
  return true;
}

void CIsomapRun::TakeDragUVs()
{
  // The drag's arrays serve an island that is no mirror, whose collection and end read no UV
  // record but the write-back's; a mirrored one reads the records as the drag has them.
  m_UVs = m_Cache && m_Cache->uvs && m_Cache->uvs->Holds(m_Island) ? m_Cache->uvs : nullptr;
  if (m_UVs && (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER)) {
    m_UVs->PutAll(m_Island);
    if (m_UVs->HasStart())
      m_Cache->start = m_UVs->TakeStart();
    m_UVs = nullptr;
  }
}

void CIsomapRun::CollectConstraints()
{
  CSubMesh& island = m_Island;
  const CTaskOptimizeParams& params = m_Params;
  CCtMan& ct = m_Ct;
  if (m_Cache) {
    ct.targets.swap(m_Cache->collectedTargets);
    ct.pinWeights.swap(m_Cache->collectedWeights);
  }
  const std::string pinMap = params.Exists("PinMapName") ? params.GetString("PinMapName") : std::string();
  ct.Collect(island, m_Sym, pinMap, PRIMTYPES(0), !params.Enabled("FreeSelectionBorders"), m_Metric,
             m_Cache && !g_FreshCollections ? &m_Cache->collect : nullptr, m_UVs ? &m_UVs->Seen() : nullptr);
  // A free island whose border starts uncrossed is kept so (see the write-back). Whether it is
  // free is read off this collection where IsFree's own would be the same (a whole island, its
  // pin map read).
  // The walk that came first saw the fill-in triangles, and the pass the marked vertices.
  m_KeepUncrossed = params.Enabled("BorderIntersections") &&
                    !(m_AreaFromWalk ? m_Kept->walk.fillIn : NHoledLayout::HasFillIn(island));
  if (m_KeepUncrossed)
    m_KeepUncrossed = &island.GetRealSubMesh() == &island && (pinMap.empty() || island.IsFlat())
                        ? (m_MarksSeen ? !m_AnyMarked && NHoledLayout::IsFreeOfConstraints(ct, island.GetVertsNB())
                                       : NHoledLayout::IsFree(island, ct))
                        : NHoledLayout::IsFree(island, pinMap, params.Enabled("FreeSelectionBorders"));
  // The regularisation's pin only holds the translation: freeness is read before it.
  m_Free = m_KeepUncrossed ||
           (&island.GetRealSubMesh() == &island && (m_MarksSeen ? !m_AnyMarked && NHoledLayout::IsFreeOfConstraints(ct, m_n)
                                                                : NHoledLayout::IsFree(island, ct)));
  ct.Regularize(1e-6, 0, true);
}

void CIsomapRun::MakeKept()
{
  CSubMesh& island = m_Island;
  m_n = island.GetVertsNB();
  m_N = 2 * m_n;
  // A whole island's run of its own takes its UV area from the walk of its terms, which reads the
  // same records once for both.
  m_AreaFromWalk = !m_Cache && !m_HasWanted && &island.GetRealSubMesh() == &island;
  if (!m_Cache)
    m_Local = m_Given && !m_AreaFromWalk ? std::move(m_Given) : std::make_unique<CTaskOptimize::CSolveCache::CData>();
  m_Given.reset();
  m_Kept = m_Cache ? m_Cache : m_Local.get();
  if (m_AreaFromWalk)
    FitKept();
}

void CIsomapRun::FitKept()
{
  m_Kept->Fit(m_Island, m_MinAngle, m_Params.Enabled("FillHoles"), m_Params.Enabled("BorderIntersections"),
              m_Params.GetDouble("RoomSpace"));
}

void CIsomapRun::FindFreeOpening()
{
  if (!m_KeepMetric)
    for (const unsigned int v : m_Island.GetVertsOnOpening())
      if (!m_Ct.IsDofConstrained(2 * v, 0.9) && !m_Ct.IsDofConstrained(2 * v + 1, 0.9)) {
        m_WithArea = true;
        break;
      }
}

void CIsomapRun::SetKeeperMode()
{
  m_Mode = NBijectiveKeeper::BIJKEEPER_FUSE_GROUPS;
  // The keeper's references at the start are found by Ready, from x as it is here.
  if (m_Params.Enabled("TriangleFlips")) {
    m_TestFlips = true;
    m_Mode |= NBijectiveKeeper::BIJKEEPER_TRIANGLE_FLIPS;
  }
  if (m_Params.Enabled("BorderIntersections")) {
    m_TestPairs = true;
    m_Mode |= NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS;
  }
}

void CIsomapRun::ChooseFrames()
{
  // Rest shapes from the walk's points where Fit walked now, by Ready.
  m_FramesFromWalk = m_Frames.empty() && m_Kept->pending;
  if (m_FramesFromWalk)
    m_FrameScales = CIsomap::DensityScales(m_Island);
  else if (m_Frames.empty())
    CIsomap::ComputeXs(m_Island, m_Frames, true, true);
}

void CIsomapRun::FillPinsAndTargets()
{
  // Constant pieces: the pin weights and targets, the factorised block for the fast path
  // (energies change the matrix at every step: those systems are solved directly).
  const CCtMan& ct = m_Ct;
  std::vector<double>& P = m_Kept->P;
  std::vector<double>& T = m_Kept->T;
  const std::size_t N = m_N;
  // Filled on the workers: on a million triangles two serial passes of a drag step each.
  P.resize(N);
  T.resize(N);
  NParallel::For(N, kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      P[k] = k < ct.pinWeights.size() ? ct.pinWeights[k] : 0.0;
      T[k] = k < ct.targets.size() ? ct.targets[k] : 0.0;
    }
  });
}

void CIsomapRun::ReadStart()
{
  const CCtMan& ct = m_Ct;
  const std::uint32_t n = m_n;
  const std::uint32_t N = m_N;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  // Every entry is written below (the copies on the workers).
  x.resize(N);
  const auto copyOnWorkers = [&x, N](const std::vector<double>& from) {
    NParallel::For(N, kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
      std::copy(from.begin() + std::ptrdiff_t(begin), from.begin() + std::ptrdiff_t(end), x.begin() + std::ptrdiff_t(begin));
    });
  };
  if (kept.start.size() == N) {
    // A drag step starts from where the last one left the island.
    copyOnWorkers(kept.start);
  } else if (m_UVs && m_UVs->HasStart() && m_UVs->Start().size() == N) {
    // The same, kept with the drag's arrays.
    copyOnWorkers(m_UVs->Start());
  } else if (m_Sym != CDataSym::SYMTYPE_SELF && ct.targets.size() >= N) {
    // The manager's targets are the UVs, read in the same walk (only a self-symmetric island has
    // some moved onto its axis).
    copyOnWorkers(ct.targets);
  } else {
    for (std::uint32_t v = 0; v < n; ++v) {
      x[2 * v] = m_Island.GetVert(v).x();
      x[2 * v + 1] = m_Island.GetVert(v).y();
    }
  }
  kept.start.clear();
  if (m_UVs)
    m_UVs->DropStart();
}

void CIsomapRun::PositionResidual(double s)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CIsomap::CEdgeTerms& terms = kept.terms;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  const CFVector& x = kept.x;
  const CFVector& b = kept.b;
  const std::vector<double>& P = kept.P;
  const std::vector<double>& T = kept.T;
  CStepSystem& sys = kept.sys;
  // Every position row is written below; the multipliers' rows are appended afresh.
  sys.r.ReSize(N + 1);
  sys.r[N] = 0.0;
  NParallel::For(m_n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v)
      for (unsigned int h = 0; h < 2; ++h) {
        const std::size_t k = 2 * v + h;
        double value = terms.diag[v] * x[k];
        for (std::uint32_t e = terms.vertBegin[v]; e < terms.vertBegin[v + 1]; ++e)
          value -= terms.neighbours[e].w * x[2 * std::size_t(terms.neighbours[e].j) + h];
        sys.r[k] = (1.0 - P[k]) * (value - s * b[k]) + P[k] * (x[k] - T[k]);
      }
  });
  if (ct.GetEnergiesNB() > 0) {
    CFVector g(N);
    ct.AddEnergiesToSystem(g, x);
    for (std::uint32_t k = 0; k < N; ++k)
      sys.r[k] += (1.0 - P[k]) * g[k];
  }
  if (m_WithArea) {
    sys.r[N] = kept.area - m_Wanted;
    CIsomap::ComputeAreaGrad(kept.shape.corners, kept.incidence, x, kept.grad);
  }
}

void CIsomapRun::AssembleWhole(CSMatrix& K, CSMatrix& A, CFVector& rhs, const NBijectiveKeeper::CGroupList& groups)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  const CFVector& x = kept.x;
  const CFVector& b = kept.b;
  const CFVector& grad = kept.grad;
  if (K.GetRowNB() == 0)
    CIsomap::AssembleK(kept.terms, K);
  A = K;
  ct.AddEnergiesToSystem(A, x);
  A.ReSize(N + 1, N + 1);
  if (kept.sys.area) {
    // The area column is new: its entries are appended, not looked up one by one in it
    // (a lookup per entry costs N² on a large island).
    const bool newColumn = A.GetCol(N).empty();
    for (std::uint32_t k = 0; k < N; ++k) {
      if (newColumn)
        A.Create(k, N, -b[k]);
      else
        A.Set(k, N, -b[k]);
      A.Set(N, k, grad[k]);
    }
  } else {
    A.Set(N, N, 1.0);
  }
  ct.AddConstraintsToSystem(A, x);
  ct.AddConstraintsToSystem(rhs, x, false);
  ct.AddRigidGroupCtsToSystem(groups, x, A, rhs);
}

bool CIsomapRun::StopsByResidual(std::deque<double>& history, unsigned int i, double& rhoMin) const
{
  history.push_front(m_Kept->sys.r.Norm());
  if (history.size() > 7)
    history.pop_back();
  for (std::size_t m = 2; m <= 6; ++m) {
    if (history.size() < 2)
      break;
    const std::size_t newer = std::min(m, history.size());
    const std::size_t older = std::min(m + 1, history.size());
    const double meanNew = std::accumulate(history.begin(), history.begin() + newer, 0.0) / double(newer);
    const double meanOld = std::accumulate(history.begin() + 1, history.begin() + older, 0.0) / double(older - 1);
    rhoMin = std::min(rhoMin, std::fabs(1.0 - meanNew / meanOld));
  }
  return i >= 100 || (i > 0 && history.front() < m_ResidualThreshold) || (i >= 7 && rhoMin < 0.01);
}

double CIsomapRun::KeepStep(const CFVector& delta, NBijectiveKeeper::CGroupList& groups)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  CFVector& candidate = kept.candidate;
  CFVector& previous = kept.previous;
  x.ReSize(delta.Size());
  // The keeper writes every entry of x (its accepted point) and reads the start from previous:
  // the start changes places with x instead of being copied.
  std::swap(x, previous);
  candidate.resize(previous.Size());
  NParallel::For(previous.Size(), kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      candidate[k] = previous[k] + delta[k];
  });
  const double t = NBijectiveKeeper::BijectiveKeeper(kept.shape, x, candidate, previous, groups, m_RefPairs,
                                                     m_RoomSpace, m_RefFlips, m_Mode);
  if (t >= 0.99)
    groups.clear();
  return t;
}

void CIsomapRun::ShowProgress(CProgress& progress, double rhoMin, const std::deque<double>& history) const
{
  if (m_HasIterations) {
    const double span = double(m_Iterations) - m_Start;
    progress = span > 0.0 ? (m_Result - m_Start) / span : 1.0;
    return;
  }
  double value = progress.GetValue();
  if (rhoMin > 0.0 && std::isfinite(rhoMin))
    value = std::max(value, 0.01 / rhoMin);
  else if (rhoMin == 0.0)
    value = 1.0;
  value = std::max(value, history.front() > 0.0 ? m_ResidualThreshold / history.front() : 1.0);
  progress = value;
}

void CIsomapRun::StartLoop(CLoop& loop)
{
  ReadyTerms();
  loop.full = m_Full;
  loop.fast = Fast();
  // The solver of a large run of its own is analysed by a job of its own while the rest of the
  // set-up and the first local step go on here; one kept for later calls is prepared as it
  // always was.
  if (!loop.full && !m_Cache && m_TrisNB >= g_AheadTris) {
    CFastSolver* fast = loop.fast;
    const CCtMan* ct = &m_Ct;
    CTaskOptimize::CSolveCache::CData* kept = m_Kept;
    loop.ahead = std::make_unique<NParallel::CAsync<std::function<void()>>>([fast, ct, kept] {
      kept->GiveOrderAhead();
      fast->AnalyseAhead(*ct);
    });
  } else {
    m_Kept->GiveOrderAhead();
  }
  Ready();
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  kept.grad.SetSize(0);
  kept.delta.SetSize(0);
}

void CIsomapRun::JoinSolver(CLoop& loop)
{
  if (loop.ahead) {
    loop.ahead->Wait();
    loop.ahead.reset();
  }
  if (!loop.full)
    loop.full = !loop.fast->Prepare(m_Ct);
  if (loop.full)
    CIsomap::AssembleK(m_Kept->terms, loop.K);
}

void CIsomapRun::LocalStep(unsigned int i)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const auto& corners = kept.shape.corners;
  const std::uint32_t N = m_N;
  CFVector& x = kept.x;
  if (m_WithArea)
    CIsomap::ComputeLs(corners, x, kept.targets, m_Frames, m_Mix, m_Metric, kept.area);
  else
    CIsomap::ComputeLs(corners, x, kept.targets, m_Frames, m_Mix, m_Metric);
  CIsomap::AssembleSM(kept.terms, kept.targets, m_Frames, kept.b, m_Metric);
  if (x.Size() < N + 1)
    x.ReSize(N + 1);
  if (i == 0)
    x[N] = 1.0;
  CStepSystem& sys = kept.sys;
  sys.N = N;
  sys.area = m_WithArea;
  sys.b = &kept.b;
  sys.grad = &kept.grad;
  PositionResidual(x[N]);
}

bool CIsomapRun::AssembleStep(CLoop& loop, CSMatrix& A)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  CFVector& x = kept.x;
  CStepSystem& sys = kept.sys;
  CSMatrix& border = kept.border;
  // The keeper's rigid groups add rows; too many of them for the fast solver's border and it
  // eliminates them.
  bool eliminate = false;
  if (!loop.full) {
    std::size_t rigidRows = 0;
    for (const auto& group : loop.groups)
      rigidRows += group.empty() ? 0 : 2 * (group.size() - 1);
    eliminate = rigidRows > g_RigidBorderRows;
  }
  CSMatrix* assembled = &border;
  if (loop.full) {
    AssembleWhole(loop.K, A, sys.r, loop.groups);
    assembled = &A;
  } else {
    ClearBorder(border, sys);
    ct.AddConstraintsToSystem(border, x);
    ct.AddConstraintsToSystem(sys.r, x, false);
    ct.AddRigidGroupCtsToSystem(loop.groups, x, border, sys.r);
    NoteBorder(border, sys);
  }
  ReadBorder(*assembled, N, sys.J);
  if (loop.full)
    ct.AddPinMap(A);

  // The multipliers' share of the residual.
  const std::vector<double>& P = kept.P;
  const std::uint32_t cols = assembled->GetColNB();
  x.ReSize(cols);
  for (std::uint32_t c = N + 1; c < cols; ++c)
    for (const auto& [dof, value] : sys.J[c - N - 1])
      sys.r[dof] += (1.0 - P[dof]) * value * x[c];
  return eliminate;
}

void CIsomapRun::HoldArea(CLoop& loop, CSMatrix& A)
{
  CStepSystem& sys = m_Kept->sys;
  if (!sys.area || loop.groups.empty() || !BorderHoldsArea(sys, m_Kept->P))
    return;
  sys.area = false;
  sys.r[m_N] = 0.0;
  if (loop.full) {
    CFVector rhs(m_N + 1);
    AssembleWhole(loop.K, A, rhs, loop.groups);
    m_Ct.AddPinMap(A);
  }
  ++g_AreaHeldSteps;
}

int CIsomapRun::SolveStep(CLoop& loop, CSMatrix& A, bool eliminate)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  CStepSystem& sys = kept.sys;
  CFVector& delta = kept.delta;
  const bool direct = loop.full;
  int code = direct ? kRefused : loop.fast->Solve(sys, ct.GetConstraintsNB(), eliminate, delta);
  if (code == kRefused) {
    if (!direct) {
      CFVector rhs(m_N + 1);
      AssembleWhole(loop.K, A, rhs, loop.groups);
      ct.AddPinMap(A);
    }
    CFVector minusR(sys.r.Size());
    for (std::size_t k = 0; k < sys.r.Size(); ++k)
      minusR[k] = -sys.r[k];
    code = A.Solve(delta, minusR, false);
  } else if (eliminate) {
    ++g_RigidEliminatedSteps;
  }
  return code;
}

void CIsomapRun::Iterate(CProgress* progress, const CTalvoUV* library, unsigned int maxSteps)
{
  CLoop loop;
  StartLoop(loop);
  if (m_Guarded) {
    const CFVector& x = m_Kept->x;
    m_GuardStart.resize(m_N);
    for (std::uint32_t k = 0; k < m_N; ++k)
      m_GuardStart[k] = x[k];
  }
  for (unsigned int i = 0; i < maxSteps; ++i) {
    // --- the count of steps, which needs nothing of this step: tested before building it
    if (m_HasIterations && i >= 1 && (m_Result > m_Iterations || i > 10u * unsigned(std::max(m_Iterations, 0))))
      break;

    // --- local step, right-hand side and the residual of the position rows; the first step's
    // solver is ready after them
    LocalStep(i);
    if (i == 0)
      JoinSolver(loop);

    // --- border rows and columns through the manager's own assembly, and the multipliers' share
    CSMatrix A;
    const bool eliminate = AssembleStep(loop, A);

    // --- automatic stop tests, before solving
    double rhoMin = std::numeric_limits<double>::infinity();
    if (!m_HasIterations && StopsByResidual(loop.history, i, rhoMin))
      break;

    // --- solve; a failed solve keeps the positions accepted so far
    HoldArea(loop, A);
    int code = SolveStep(loop, A, eliminate);
    if (int(i) == g_FailingStep)
      code = kFailed;
    if (code != kSolved || m_Kept->delta.HasNAN()) {
      m_Result = 1.0;
      break;
    }

    // --- keeper
    const double t = KeepStep(m_Kept->delta, loop.groups);
    m_Result += t;

    // --- progress, the test hook and the stop request: on the task's thread only
    if (progress)
      ShowProgress(*progress, rhoMin, loop.history);
    if (library) {
      if (g_IterationHook)
        g_IterationHook(m_Island, m_Kept->x, i, t);
      if (library->StopAsked())
        break;
    } else if (NUnfoldStop::Asked(NUnfoldStop::kIsometric)) {
      // On the pool, inside an unfold's stop scope (outside one nothing polls).
      break;
    }
  }
  KeepBetterOfStart();
}

namespace {

// The write-back of one vertex: old is its UVW before, target the iterated point. Mixed gets what
// the write leaves (old when it writes nothing); true when it writes.
bool MixedUV(const CVector3& old, const CVector3& target, double t, CVector3& mixed)
{
  mixed = old;
  if (t == 0.0 || target == old)
    return false;
  const CVector3 value = target * t + old * (1.0 - t);
  if (value == old)
    return false;
  mixed = value;
  return true;
}

// "AreaUV" of the island's UVWs: the unsigned areas of its triangles, in island order.
double AreaUVOf(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& uvw)
{
  double sum = 0.0;
  for (const auto& c : corners) {
    const CVector3& p0 = uvw[c[0]];
    const CVector3 cross = (uvw[c[1]] - p0).Cross(uvw[c[2]] - p0);
    sum += std::fabs(0.5 * cross.Norm());
  }
  return sum;
}

}

void CIsomapRun::UncrossAhead()
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  if (m_Points3D.size() != m_n || kept.shape.corners.size() != m_TrisNB)
    return;
  if (!CTaskOptimize::UncrossedFromStart(kept.shape.corners, kept.shape.loops, m_Points3D, m_StartX, kept.x))
    return;
  m_UncrossedAhead = true;
  ++g_UncrossedAhead;
  std::vector<CVector3>().swap(m_Points3D);
}

void CIsomapRun::PlaceAhead()
{
  const std::uint32_t n = m_n;
  const CFVector& x = m_Kept->x;
  const std::vector<double>& start = m_Ct.targets;
  // The records still hold the start: the manager's targets (no mirror moved any) with w 0, as the
  // island is flat.
  if (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER || m_UVs || start.size() != m_N ||
      x.Size() < m_N)
    return;
  std::vector<CVector3> uvw(n);
  for (std::uint32_t v = 0; v < n; ++v)
    MixedUV(CVector3(start[2 * v], start[2 * v + 1], 0.0), CVector3(x[2 * v], x[2 * v + 1], 0.0), m_WriteMix, uvw[v]);
  CCtMan& ct = m_Ct;
  m_PlacedTransformed = false;
  m_PlacedWScale = 1.0;
  if (ct.pinnedVertsNB < 2) {
    // "AreaUV" as RecordSRT would read it is the one Setup read, when it read one.
    ct.RecordSRT(start, m_HasWanted ? 0.0 : m_Wanted);
    const auto& corners = m_Kept->shape.corners;
    m_PlacedTransformed = ct.TransformSRT(
      uvw, [&corners, &uvw] { return AreaUVOf(corners, uvw); }, !m_HasWanted && !m_KeepMetric,
      m_Sym != CDataSym::SYMTYPE_SELF && !ct.HasAbsOrientation(), ct.pinnedVertsNB == 0, m_PlacedWScale);
  }
  m_PlacedUVs.resize(n);
  for (std::uint32_t v = 0; v < n; ++v)
    m_PlacedUVs[v] = CVector2(uvw[v].x, uvw[v].y);
  m_Placed = true;
  ++g_PlacedAhead;
  // Finish reads neither the manager nor the start any more: freed here, not on the task's thread.
  std::vector<double>().swap(m_Ct.targets);
  std::vector<double>().swap(m_Ct.pinWeights);
  m_StartX = CFVector();
}

void CIsomapRun::WritePlaced()
{
  CSubMesh& island = m_Island;
  const CFVector& x = m_Kept->x;
  CMultiMeshUV& mesh = island.GetMeshUV();
  // The stamps step as the write-back's and then the placement's writes step them.
  CTaskOptimize::CUVWrites mixes(mesh), placements(mesh);
  for (std::uint32_t v = 0; v < m_n; ++v) {
    CVertexUV& vertex = island.GetVert(v);
    const CVector3 old = vertex.GetUVW();
    CVector3 value;
    bool written = MixedUV(old, CVector3(x[2 * v], x[2 * v + 1], 0.0), m_WriteMix, value);
    if (written)
      mixes.Note(vertex.GetID());
    if (m_PlacedTransformed) {
      const CVector3 placed(m_PlacedUVs[v].x, m_PlacedUVs[v].y, m_PlacedWScale * value.z);
      if (!(placed == value)) {
        value = placed;
        written = true;
        placements.Note(vertex.GetID());
      }
    }
    if (written)
      vertex.SetUVWNoVersionIncrement(value.x, value.y, value.z);
  }
  mixes.Flush();
  placements.Flush();
}

void CIsomapRun::Finish()
{
  if (m_Placed) {
    WritePlaced();
    return;
  }
  CSubMesh& island = m_Island;
  CFVector& x = m_Kept->x;
  const std::uint32_t n = m_n;
  // The keeper lets border parts that start closer than the room space cross (a slit's lips
  // pressed together by the unfold's barrier relax): a border that came to cross itself goes back
  // to its start, or to the start's relax where the start is far from its lengths.
  if (m_KeepUncrossed && (!m_CrossTested || m_Crossed) && !m_UncrossedAhead) {
    ++g_UncrossedFromRecords;
    CTaskOptimize::UncrossedFromStart(island, m_StartX, x);
  }

  // --- write-back and placement
  CCtMan& ct = m_Ct;
  const bool restorePlacement = ct.pinnedVertsNB < 2;
  if (restorePlacement && m_UVs)
    m_UVs->PutAll(island);
  if (restorePlacement && m_AreaFromWalk && m_Sym != CDataSym::SYMTYPE_SELF && ct.targets.size() == m_N)
    ct.RecordSRT(ct.targets, m_HasWanted ? 0.0 : m_Wanted); // the records' UVs and "AreaUV" as Setup read them
  else if (restorePlacement)
    ct.RecordSRT(island);
  const double writeMix = m_WriteMix;
  if (m_UVs) {
    m_UVs->WriteBack(island, x, writeMix);
  } else {
    CTaskOptimize::CUVWrites writes(island.GetMeshUV());
    for (std::uint32_t v = 0; v < n; ++v) {
      CVertexUV& vertex = island.GetVert(v);
      if (!vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
        writes.Mix(vertex, CVector3(x[2 * v], x[2 * v + 1], 0.0), writeMix);
    }
  }
  if (restorePlacement)
    ct.ApplySRT(island, !m_HasWanted && !m_KeepMetric, m_Sym != CDataSym::SYMTYPE_SELF && !ct.HasAbsOrientation(),
                ct.pinnedVertsNB == 0);
  if (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER)
    CDataSym::ApplySymmetry(island.GetRealSubMesh());
}
}
