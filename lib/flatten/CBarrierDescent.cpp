#include "lib/flatten/CBarrierDescent.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CDisjointSets.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CHoldSolves.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NBorderBarrier.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace NJIX::NInjectiveRelax::Detail {

void SubspaceHessian(const CShape& shape, const CFVector& x, const std::vector<const CFVector*>& dirs,
                     std::vector<double>& H)
{
  const std::size_t k = dirs.size(), pairsNB = k * (k + 1) / 2;
  std::vector<double> parts(shape.corners.size() * pairsNB, 0.0);
  NParallel::For(shape.corners.size(), kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    double A[kSubspaceMoves + 1][2][2], dI3[kSubspaceMoves + 1], JA[kSubspaceMoves + 1];
    for (std::size_t t = begin; t < end; ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2];
      Jacobian(shape, t, x, J);
      const double I3 = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      const double I2 = J[0][0] * J[0][0] + J[0][1] * J[0][1] + J[1][0] * J[1][0] + J[1][1] * J[1][1];
      const double inv = 1.0 / I3, inv2 = inv * inv, inv3 = inv2 * inv;
      for (std::size_t i = 0; i < k; ++i) {
        Jacobian(shape, t, *dirs[i], A[i]);
        dI3[i] = J[0][0] * A[i][1][1] + A[i][0][0] * J[1][1] - J[0][1] * A[i][1][0] - A[i][0][1] * J[1][0];
        JA[i] = J[0][0] * A[i][0][0] + J[0][1] * A[i][0][1] + J[1][0] * A[i][1][0] + J[1][1] * A[i][1][1];
      }
      double* out = &parts[t * pairsNB];
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
          const double AB = A[i][0][0] * A[j][0][0] + A[i][0][1] * A[j][0][1] + A[i][1][0] * A[j][1][0] +
                            A[i][1][1] * A[j][1][1];
          const double ddI3 =
            A[i][0][0] * A[j][1][1] + A[j][0][0] * A[i][1][1] - A[i][0][1] * A[j][1][0] - A[j][0][1] * A[i][1][0];
          *out++ = r.area * (2.0 * AB * (1.0 + inv2) - 4.0 * inv3 * (JA[i] * dI3[j] + JA[j] * dI3[i]) +
                             I2 * (6.0 * inv2 * inv2 * dI3[i] * dI3[j] - 2.0 * inv3 * ddI3));
        }
    }
  });
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const double* in = &parts[t * pairsNB];
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j <= i; ++j)
        H[i * k + j] += *in++;
  }
}

// Solves the leading used × used block of H (k × k, row-major) for c = −g's leading entries by
// Cholesky; false when that block is not positive definite.
bool SolveSmallPositive(const std::vector<double>& H, std::size_t k, std::size_t used, const std::vector<double>& g,
                        std::vector<double>& c)
{
  std::vector<double> L(used * used, 0.0);
  for (std::size_t i = 0; i < used; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = H[i * k + j];
      for (std::size_t p = 0; p < j; ++p)
        sum -= L[i * used + p] * L[j * used + p];
      if (i == j) {
        if (!(sum > 1e-12 * std::fabs(H[i * k + i])))
          return false;
        L[i * used + i] = std::sqrt(sum);
      } else {
        L[i * used + j] = sum / L[j * used + j];
      }
    }
  c.assign(used, 0.0);
  for (std::size_t i = 0; i < used; ++i) {
    double sum = -g[i];
    for (std::size_t p = 0; p < i; ++p)
      sum -= L[i * used + p] * c[p];
    c[i] = sum / L[i * used + i];
  }
  for (std::size_t i = used; i-- > 0;) {
    double sum = c[i];
    for (std::size_t p = i + 1; p < used; ++p)
      sum -= L[p * used + i] * c[p];
    c[i] = sum / L[i * used + i];
  }
  return true;
}

CBarrierDescent::CBarrierDescent(const CShape& shape, const NBorderBarrier::CBorder& border, std::uint32_t n, CFVector y,
                                 CHeld held, const std::atomic<bool>* stop)
  : m_Shape(shape), m_Border(border), m_N(n), m_FreeRotation(held.empty()),
    m_Held(held.empty() ? HeldFirst(n) : std::move(held)), m_Lambda(shape.area3D / double(shape.corners.size())),
    m_CoupleAtOnce(2 * std::size_t(n) < NSparseDirect::CCholesky::kDissectionUnknowns),
    m_HoldsPerRound(m_CoupleAtOnce ? kSmallHoldsPerRound : kHoldsPerRound),
    m_Y(std::move(y)), m_Local(SystemOf(shape, n, m_Held)), m_Rhs(2 * std::size_t(n)),
    m_Solution(2 * std::size_t(n)), m_G(2 * n), m_D(2 * n), m_Trial(2 * n)
{
  m_Energy = Total(m_Y, &m_Barrier);
  if (!std::isfinite(m_Energy) || (stop != nullptr && stop->load()))
    return;
  m_NewtonBuild = std::make_unique<NParallel::CAsync<std::function<void()>>>(
    [this] { m_NewtonBase = NewtonSystemOf(m_Shape, m_N, m_Held); });
  Couple(NBorderBarrier::Pairs(m_Border, m_Y, kPatternReach * m_Reach));
  // Both are refactorised at every step and their patterns only grow with the couplings. Only
  // the local factor merges its supernodes: the Newton factor's merged zeros (~70 MB on a
  // 100k-vertex island) would set the unfold's peak memory for a few per cent of its time.
  if (2 * std::size_t(n) >= NSparseDirect::CCholesky::kDissectionUnknowns) {
    for (NSparseDirect::CCholesky* f : {&m_Factor, &m_LocalFactor}) {
      f->SetOrdering(NSparseDirect::CCholesky::EOrdering::Dissection);
      f->KeepOrdering(true);
    }
    m_LocalFactor.MergeSupernodes(true);
  }
  // The local factor is supernodal at any size and filled by the library's own kernel: a hold
  // then costs forward halves over the few supernodes its entries reach instead of two whole
  // solves on a simplicial factor, and the factorisation and solves take the same bits at any
  // thread count.
  m_LocalFactor.ForceSupernodal(true);
  m_LocalFactor.SetNumeric(NSparseDirect::CCholesky::ENumeric::Own);
}

double CBarrierDescent::Total(const CFVector& z, double* barrier) const
{
  // The barrier's part on the pool beside the triangles'.
  double b = 0.0;
  NParallel::CAsync<std::function<void()>> barrierPart(
    [this, &z, &b] { b = NBorderBarrier::Energy(m_Border, z, m_Reach, m_Lambda); });
  const double e = EnergyOf(m_Shape, z);
  barrierPart.Wait();
  if (!std::isfinite(e))
    return kInfinity;
  if (barrier != nullptr)
    *barrier = b;
  return e + b;
}

void CBarrierDescent::Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs, CCoupled& coupled)
{
  for (const auto& [p, a, b] : pairs) {
    coupled.push_back({std::min(p, a), std::max(p, a)});
    coupled.push_back({std::min(p, b), std::max(p, b)});
  }
  std::sort(coupled.begin(), coupled.end());
  coupled.erase(std::unique(coupled.begin(), coupled.end()), coupled.end());
}

// The energy's exact gradient and the barrier's pairs within reach with their Hessians. The
// barrier's pairs are found on the pool beside the triangles' gradient, and added after it.
void CBarrierDescent::GatherTerms()
{
  std::fill(m_G.begin(), m_G.end(), 0.0);
  m_Pairs.clear();
  NBorderBarrier::CFoundTerms barrier;
  NParallel::CAsync<std::function<void()>> barrierSearch(
    [this, &barrier] { barrier = NBorderBarrier::FindTerms(m_Border, m_Y, m_Reach, m_Lambda, true, true); });
  AddEnergyGradient(m_Shape, m_Y, m_G);
  barrierSearch.Wait();
  NBorderBarrier::AddFoundTerms(barrier, &m_G, &m_Pairs);
}

// Pairs out of the patterns are added with those within the wider reach, at most every few steps
// or, on smaller islands, at once for a Newton step (each change costs an analysis); until then
// their blocks enter without the coupling.
void CBarrierDescent::CoverPairs(unsigned int done)
{
  const bool atOnce = m_Newton && m_CoupleAtOnce;
  const auto covered = [this, atOnce](const NBorderBarrier::CPairHessian& pair) {
    return CoupledHas(pair.ids[0], pair.ids[1], atOnce) && CoupledHas(pair.ids[0], pair.ids[2], atOnce);
  };
  std::vector<std::array<std::uint32_t, 3>> uncovered;
  for (const NBorderBarrier::CPairHessian& pair : m_Pairs)
    if (!covered(pair))
      uncovered.push_back(pair.ids);
  if (!uncovered.empty() && atOnce && CoupleWithinFactor(uncovered)) {
    ++m_Couplings;
    ++m_NewtonCouplings;
    m_CoupledAt = done;
  } else if (!uncovered.empty() && (atOnce || done >= m_CoupledAt + kCoupleEvery)) {
    m_WithinFactor = false;
    Couple(uncovered);
    Couple(NBorderBarrier::Pairs(m_Border, m_Y, kPatternReach * m_Reach));
    ++m_Couplings;
    ++m_NewtonCouplings;
    m_CoupledAt = done;
    if (atOnce && Testing::WiderNewtonPattern())
      Couple(NBorderBarrier::Pairs(m_Border, m_Y, kNewtonPatternReach * m_Reach), m_Wider);
  }
  m_Covered.resize(m_Pairs.size());
  for (std::size_t k = 0; k < m_Pairs.size(); ++k)
    m_Covered[k] = covered(m_Pairs[k]);
}

// The entries of Newton's pattern that the pairs (vertex, side's ends) couple.
std::vector<std::array<int, 2>> NewtonEntriesOf(const std::vector<std::array<std::uint32_t, 3>>& pairs)
{
  std::vector<std::array<int, 2>> entries;
  entries.reserve(8 * pairs.size());
  for (const auto& [p, a, b] : pairs)
    for (const std::uint32_t q : {a, b})
      for (unsigned int h = 0; h < 2; ++h)
        for (unsigned int k = 0; k < 2; ++k)
          entries.push_back({int(2 * p + h), int(2 * q + k)});
  return entries;
}

// When Newton's factor already holds the entries of the pairs out of its pattern (its fill
// reaches them: the lips of a pressed slit slide a few sides at a time), they join the pattern
// without a new analysis, and so do the pairs within the wider reach that it holds; the
// next Newton step only sets the factor's kernel up for the grown pattern. False, and nothing
// coupled, when some entry is out of the factor.
bool CBarrierDescent::CoupleWithinFactor(const std::vector<std::array<std::uint32_t, 3>>& uncovered)
{
  if (!Testing::NewtonWithinFactor() || !m_Factor.FactorHolds(NewtonEntriesOf(uncovered)))
    return false;
  Couple(uncovered);
  if (Testing::WiderNewtonPattern()) {
    std::vector<std::array<std::uint32_t, 3>> held;
    for (const std::array<std::uint32_t, 3>& pair : NBorderBarrier::Pairs(m_Border, m_Y, kNewtonPatternReach * m_Reach))
      if (!(CoupledHas(pair[0], pair[1], true) && CoupledHas(pair[0], pair[2], true)) &&
          m_Factor.FactorHolds(NewtonEntriesOf({pair})))
        held.push_back(pair);
    Couple(held, m_Wider);
  }
  m_WithinFactor = true;
  return true;
}

// The local/global step: (2 L + B) d = −∇E, halved; u and v share the matrix, so each pair's block
// enters as the mean of its u and v parts (positive semi-definite as the block is).
bool CBarrierDescent::LocalDirection()
{
  // Each step factorises its own matrix: the other kind's values wait for nothing.
  m_Factor.DropFactor();
  if (m_LocalAt != m_Couplings) {
    CoupleInPlace(m_Local, m_Coupled, m_Held);
    m_LocalAt = m_Couplings;
  }
  NPositionSolve::CCompressed& L = m_Local.L;
  std::fill(L.values.begin(), L.values.end(), 0.0);
  // The weights on the pool, added into the matrix on this thread in triangle order.
  m_Weights.resize(m_Shape.corners.size());
  NParallel::For(m_Shape.corners.size(), kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      double angle = 0.0;
      m_Weights[t] = m_Shape.rest[t].area == 0.0 ? 0.0 : LocalWeight(m_Shape, t, m_Y, angle);
    }
  });
  for (std::size_t t = 0; t < m_Shape.corners.size(); ++t) {
    const CRest& r = m_Shape.rest[t];
    if (r.area == 0.0)
      continue;
    const double w = m_Weights[t];
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j) {
        const long slot = m_Local.slots[t][3 * i + j];
        if (slot >= 0)
          L.values[std::size_t(slot)] += w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]);
      }
  }
  for (std::size_t k = 0; k < m_Pairs.size(); ++k)
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        if (const NBorderBarrier::CPairHessian& pair = m_Pairs[k];
            !m_Held[pair.ids[i]] && !m_Held[pair.ids[j]] && (m_Covered[k] || i == j))
          L.values[L.Slot(int(pair.ids[i]), int(pair.ids[j]))] +=
            0.25 * (pair.H[6 * (2 * i) + 2 * j] + pair.H[6 * (2 * i + 1) + 2 * j + 1]);
  const std::uint32_t n = m_N;
  for (std::uint32_t v = 0; v < n; ++v) {
    m_Rhs[v] = -0.5 * m_G[2 * v];
    m_Rhs[n + v] = -0.5 * m_G[2 * v + 1];
  }
  for (std::uint32_t v = 0; v < n; ++v)
    if (m_Held[v]) {
      L.values[m_Local.diagonal[v]] = 1.0;
      m_Rhs[v] = 0.0;
      m_Rhs[n + v] = 0.0;
    }
  const NSparseDirect::CCompressedView localView = L.View();
  // u and v in one pass over the factor; a smaller island's by the factor's own sweeps (serial
  // below the plan's size), as its Newton step.
  const auto solve = [this] {
    return m_CoupleAtOnce ? m_LocalFactor.SolveFactorisedPlain(m_Rhs.data(), m_Solution.data(), 2)
                          : m_LocalFactor.SolveFactorised(m_Rhs.data(), m_Solution.data(), 2);
  };
  if ((!m_LocalFactor.HasPattern(localView) && m_LocalFactor.Analyse(localView) != NSparseDirect::kSolved) ||
      m_LocalFactor.Factorise(localView) != NSparseDirect::kSolved || solve() != NSparseDirect::kSolved)
    return false;
  for (std::uint32_t v = 0; v < n; ++v) {
    m_D[2 * v] = m_Solution[v];
    m_D[2 * v + 1] = m_Solution[n + v];
  }
  m_Factored = true;
  return true;
}

// Projected Newton: per triangle the Hessian in J made positive, carried to the corners, and each
// barrier pair's block. The triangles' blocks on the pool, summed into the matrix in triangle
// order on this thread (the same values at any thread count).
bool CBarrierDescent::NewtonDirection()
{
  m_LocalFactor.DropFactor();
  if (m_NewtonBuild) {
    m_NewtonBuild->Wait();
    m_NewtonBuild.reset();
  }
  if (m_SystemAt == m_NewtonCouplings) {
    AssembleNewton();
  } else {
    if (m_SystemAt == 0)
      m_System = std::exchange(m_NewtonBase, CNewtonSystem());
    std::vector<std::size_t> where;
    CCoupled coupled;
    coupled.reserve(m_Coupled.size() + m_Wider.size());
    std::set_union(m_Coupled.begin(), m_Coupled.end(), m_Wider.begin(), m_Wider.end(), std::back_inserter(coupled));
    m_System.H = CoupledPattern(m_System, coupled, m_Held, where);
    m_SystemAt = m_NewtonCouplings;
    // The new pattern's order, analysis and kernel set-up (about a factorisation's time) on this
    // thread, where their memory comes and goes (a worker's would keep what they free), while
    // the pool carries the slots over and fills the values (in memory allocated here).
    std::vector<std::uint32_t> moved(m_System.gather.start.empty() ? 0 : m_System.H.values.size() + 1, 0);
    NParallel::CAsync<std::function<void()>> assembly([this, &where, &moved] {
      MoveSlots(where, moved, m_System);
      AssembleNewton();
    });
    AnalyseNewton();
    assembly.Wait();
  }
  if (!SolveNewton())
    return false;
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    m_D[m] = m_Solution[m];
  if (m_FreeRotation)
    TakeOutRotation();
  return true;
}

// Newton's matrix at m_Y in m_System's values, and the step's right-hand side (m_System's
// pattern is only read).
void CBarrierDescent::AssembleNewton()
{
  NPositionSolve::CCompressed& H = m_System.H;
  std::fill(H.values.begin(), H.values.end(), 0.0);
  // The pairs just out of reach stiffen the model so that the full step does not run their
  // vertices onto the sides (the pattern already holds them: they are within its wider reach).
  // Their search on the pool beside the triangles' blocks.
  std::vector<NBorderBarrier::CPairHessian> approach;
  NParallel::CAsync<std::function<void()>> approachSearch([this, &approach] {
    approach = NBorderBarrier::ApproachHessians(m_Border, m_Y, m_Reach, kPatternReach,
                                                (m_CoupleAtOnce ? kApproachWeight : 1.0) * m_Lambda);
  });
  // The triangles' blocks a run at a time: all of them at once would hold 288 bytes a triangle
  // (56 MB on a 200k-triangle island) beside the factor at the relax's peak.
  const std::size_t trisNB = m_Shape.corners.size();
  m_Blocks.resize(std::min(trisNB, kBlockRun));
  for (std::size_t first = 0; first < trisNB; first += kBlockRun) {
    const std::size_t last = std::min(trisNB, first + kBlockRun);
    NParallel::For(last - first, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        TriangleHessian(m_Shape, first + k, m_Y, m_Blocks[k]);
    });
    if (!m_System.gather.start.empty()) {
      AddGatheredBlocks();
      continue;
    }
    for (std::size_t t = first; t < last; ++t) {
      if (m_Shape.rest[t].area == 0.0)
        continue;
      AddTriangleBlock(m_System, m_Shape.corners[t], t, m_Blocks[t - first]);
    }
  }
  approachSearch.Wait();
  AddPairBlocks(approach);
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    m_Rhs[m] = -m_G[m];
  for (std::uint32_t v = 0; v < m_N; ++v)
    if (m_Held[v])
      for (unsigned int h = 0; h < 2; ++h) {
        H.values[m_System.diagonal[2 * v + h]] = 1.0;
        m_Rhs[2 * v + h] = 0.0;
      }
}

// The triangles' blocks (all in m_Blocks) summed slot by slot on the pool.
void CBarrierDescent::AddGatheredBlocks()
{
  const CBlockGather& gather = m_System.gather;
  std::vector<double>& values = m_System.H.values;
  NParallel::For(values.size(), kMinGatheredSlotsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t slot = begin; slot < end; ++slot) {
      double sum = 0.0;
      for (std::uint32_t k = gather.start[slot]; k < gather.start[slot + 1]; ++k)
        sum += m_Blocks[gather.entries[k] / 36][gather.entries[k] % 36];
      values[slot] = sum;
    }
  });
}

// The barrier pairs' blocks, then the approach blocks, added in that order. Where each entry goes
// is found on the pool (a search in its column), the additions made on this thread in order.
void CBarrierDescent::AddPairBlocks(const std::vector<NBorderBarrier::CPairHessian>& approach)
{
  const NPositionSolve::CCompressed& H = m_System.H;
  const std::size_t pairsNB = m_Pairs.size(), blocksNB = pairsNB + approach.size();
  const auto blockOf = [&](std::size_t k) -> const NBorderBarrier::CPairHessian& {
    return k < pairsNB ? m_Pairs[k] : approach[k - pairsNB];
  };
  std::vector<std::array<std::int32_t, 36>> slots(blocksNB);
  NParallel::For(blocksNB, kMinPairBlocksPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const NBorderBarrier::CPairHessian& pair = blockOf(k);
      const bool covered = k < pairsNB ? m_Covered[k] != 0
                                       : CoupledHas(pair.ids[0], pair.ids[1], m_CoupleAtOnce) &&
                                           CoupledHas(pair.ids[0], pair.ids[2], m_CoupleAtOnce);
      for (unsigned int a = 0; a < 6; ++a)
        for (unsigned int b = 0; b < 6; ++b) {
          const std::uint32_t va = pair.ids[a / 2], vb = pair.ids[b / 2];
          const std::uint32_t row = 2 * va + a % 2, col = 2 * vb + b % 2;
          slots[k][6 * a + b] = !m_Held[va] && !m_Held[vb] && row >= col && (covered || va == vb)
                                  ? std::int32_t(H.Slot(int(row), int(col)))
                                  : -1;
        }
    }
  });
  std::vector<double>& values = m_System.H.values;
  for (std::size_t k = 0; k < blocksNB; ++k)
    for (unsigned int e = 0; e < 36; ++e)
      if (const std::int32_t slot = slots[k][e]; slot >= 0)
        values[std::size_t(slot)] += blockOf(k).H[e];
}

// Newton's step from m_System into m_Solution. On smaller islands the factor's own sweeps solve
// it (a third of CHOLMOD's one-column solve's time there, other rounding); a matrix that is not
// positive definite takes the fallback solve.
bool CBarrierDescent::SolveNewton()
{
  const NSparseDirect::CCompressedView view = m_System.H.View();
  NSparseDirect::CSolveReport report;
  if (m_CoupleAtOnce) {
    if (m_Factor.FactoriseLower(view, &report) != NSparseDirect::kSolved)
      return false;
    if (!m_Factor.NotPosDef()) {
      m_Factored = true;
      return m_Factor.SolveFactorisedPlain(m_Rhs.data(), m_Solution.data(), 1) == NSparseDirect::kSolved;
    }
  }
  if (m_Factor.SolveLower(view, m_Rhs.data(), m_Solution.data(), &report) != NSparseDirect::kSolved)
    return false;
  m_Factored = !report.m_CholeskyFellBack;
  return true;
}

// The order and analysis of m_System's new pattern and the kernel's set-up for it, from the
// pattern alone (the values are being filled meanwhile); a pattern grown within the factor's
// fill (CoupleWithinFactor) keeps the analysis and only sets the kernel up again. A failure is
// left to the factorisation, which analyses again and reports it.
void CBarrierDescent::AnalyseNewton()
{
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  NSparseDirect::CCompressedView pattern = m_System.H.View();
  pattern.values = nullptr;
  if (m_WithinFactor && m_Factor.Extend(pattern) == NSparseDirect::kSolved) {
    if (m_Report != nullptr) {
      m_Report->newtonPatternSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++m_Report->newtonExtensionsNB;
    }
    return;
  }
  if (m_CoupleAtOnce)
    OrderNewtonByVertices();
  OrderNewtonByLocal();
  m_Factor.Prepare(pattern);
  if (m_Report != nullptr) {
    m_Report->newtonPatternSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++m_Report->newtonPatternsNB;
  }
}

namespace {

// An order of the vertices carried to their coordinates: vertex v's 2v and 2v + 1 side by side.
std::vector<int> CoordinatePairsOf(const std::vector<int>& vertexOrder)
{
  std::vector<int> coordinates;
  coordinates.reserve(2 * vertexOrder.size());
  for (const int v : vertexOrder) {
    coordinates.push_back(2 * v);
    coordinates.push_back(2 * v + 1);
  }
  return coordinates;
}

}

// Newton's system, once the local one was ordered, takes that order of the vertices by their
// coordinate pairs: its own dissection costs 0.8–0.9 s on a 100k-vertex island (as much as two
// of its factorisations) for a factor of about the same size.
void CBarrierDescent::OrderNewtonByLocal()
{
  const std::vector<int>& order = m_LocalFactor.KeptPermutation();
  if (!m_Factor.KeptPermutation().empty() || order.size() != m_N ||
      2 * std::size_t(m_N) < NSparseDirect::CCholesky::kDissectionUnknowns)
    return;
  m_Factor.GivePermutation(CoordinatePairsOf(order));
}

// On islands whose Newton systems are ordered afresh at each new pattern, the order is found on
// the vertex graph of the pattern (a vertex's two coordinates share their rows) and carried to
// the coordinate pairs: a quarter of the entries to order. A pattern's own order, kept for the
// next ones, would place the newly coupled vertices of a contact apart (they are far apart
// across the mesh) and their entries would fill the factor: flops six times in a few couplings.
void CBarrierDescent::OrderNewtonByVertices()
{
  // Column 2v's even rows are the vertices below v that share a block with it, sorted.
  const NPositionSolve::CCompressed& H = m_System.H;
  std::vector<int> colStart(std::size_t(m_N) + 1), rowIndex;
  rowIndex.reserve(H.rowIndex.size() / 4 + m_N);
  for (std::uint32_t v = 0; v < m_N; ++v) {
    colStart[v] = int(rowIndex.size());
    for (int k = H.colStart[2 * std::size_t(v)]; k < H.colStart[2 * std::size_t(v) + 1]; ++k)
      if (const int row = H.rowIndex[std::size_t(k)]; row % 2 == 0)
        rowIndex.push_back(row / 2);
  }
  colStart[m_N] = int(rowIndex.size());
  const NSparseDirect::CCompressedView graph{int(m_N), colStart.data(), rowIndex.data(), nullptr};
  const std::vector<int> order = NSparseDirect::MinimumDegreeVertexOrder(graph);
  if (order.size() != m_N) {
    m_Factor.KeepOrdering(false); // the analysis orders the coordinates itself
    return;
  }
  m_Factor.GivePermutation(CoordinatePairsOf(order));
}

// Only the translation is held: the energy's rotation is a near-null direction of Newton's
// matrix, along which the solution picks up a large share (a growth of the layout once the step
// is taken along a straight line). It is taken out about the held vertex.
void CBarrierDescent::TakeOutRotation()
{
  double along = 0.0, norm = 0.0;
  for (std::uint32_t v = 0; v < m_N; ++v) {
    const double rx = m_Y[2 * kHeld + 1] - m_Y[2 * v + 1], ry = m_Y[2 * v] - m_Y[2 * kHeld];
    along += m_D[2 * v] * rx + m_D[2 * v + 1] * ry;
    norm += rx * rx + ry * ry;
  }
  const double turn = norm > 0.0 ? along / norm : 0.0;
  for (std::uint32_t v = 0; v < m_N; ++v) {
    m_D[2 * v] -= turn * (m_Y[2 * kHeld + 1] - m_Y[2 * v + 1]);
    m_D[2 * v + 1] -= turn * (m_Y[2 * v] - m_Y[2 * kHeld]);
  }
}

// Newton's direction d is replaced by the step that minimises the exact energy's second-order
// model over d and the last moves: along the slow mode the projected Hessian is stiffer than the
// energy (the whole step falls short), and consecutive moves nearly repeat. The model's Hessian in
// that small subspace is exact (the energy's and the barrier pairs'); a subspace in which it is not
// positive definite, or whose step goes backward along d, drops its oldest move until only d is
// left.
void CBarrierDescent::SubspaceDirection()
{
  if (m_Moves.empty())
    return;
  std::vector<const CFVector*> dirs{&m_D};
  for (const CFVector& move : m_Moves)
    dirs.push_back(&move);
  const std::size_t k = dirs.size();
  std::vector<double> H(k * k, 0.0), g(k, 0.0);
  SubspaceHessian(m_Shape, m_Y, dirs, H);
  for (const NBorderBarrier::CPairHessian& pair : m_Pairs)
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (unsigned int a = 0; a < 6; ++a)
          for (unsigned int b = 0; b < 6; ++b)
            sum += (*dirs[i])[2 * pair.ids[a / 2] + a % 2] * pair.H[6 * a + b] * (*dirs[j])[2 * pair.ids[b / 2] + b % 2];
        H[i * k + j] += sum;
      }
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < i; ++j)
      H[j * k + i] = H[i * k + j];
    for (std::uint32_t m = 0; m < 2 * m_N; ++m)
      g[i] += m_G[m] * (*dirs[i])[m];
  }
  for (std::size_t used = k; used > 1; --used) {
    std::vector<double> c;
    if (!SolveSmallPositive(H, k, used, g, c) || !(c[0] > 0.0))
      continue;
    CFVector d(2 * m_N);
    for (std::uint32_t m = 0; m < 2 * m_N; ++m) {
      double sum = 0.0;
      for (std::size_t i = 0; i < used; ++i)
        sum += c[i] * (*dirs[i])[m];
      d[m] = sum;
    }
    m_D = std::move(d);
    return;
  }
}

// Keeps the move just taken along m_D as the newest of the last moves.
void CBarrierDescent::KeepMove(double step)
{
  if (m_Moves.size() == kSubspaceMoves)
    m_Moves.pop_back();
  CFVector move(2 * m_N);
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    move[m] = step * m_D[m];
  m_Moves.insert(m_Moves.begin(), std::move(move));
}

// The bound for a contact at y, false when the vertex lies on the side or the side has no length.
bool HoldOf(const NBorderBarrier::CContact& contact, const CFVector& y, const CHeld& held, double reach, CHold& hold)
{
  const auto [v, a, b] = contact.ids;
  const double px = y[2 * v], py = y[2 * v + 1];
  const double ax = y[2 * a], ay = y[2 * a + 1], bx = y[2 * b], by = y[2 * b + 1];
  const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
  if (!(len2 > 0.0))
    return false;
  const double t = std::clamp(((px - ax) * ex + (py - ay) * ey) / len2, 0.0, 1.0);
  const double nx = px - (ax + t * ex), ny = py - (ay + t * ey);
  const double d = std::hypot(nx, ny);
  if (!(d > 0.0))
    return false;
  hold.ids = contact.ids;
  const double ux = nx / d, uy = ny / d;
  const double g[6] = {ux, uy, -(1.0 - t) * ux, -(1.0 - t) * uy, -t * ux, -t * uy};
  for (unsigned int i = 0; i < 6; ++i)
    hold.g[i] = held[hold.ids[i / 2]] ? 0.0 : g[i];
  hold.bound = -(d - std::min(reach * std::sqrt(len2), 0.5 * d));
  return true;
}

// out = M⁻¹ g for the gradients of the holds from first on, 2n interleaved entries each, M the
// step's matrix: Newton's, or the local step's 2 L for u and v alike (each gradient's u and v parts
// two columns on L's factor). The right-hand sides are written straight into the solve's layout.
bool CBarrierDescent::InverseOfHolds(const std::vector<CHold>& holds, std::size_t first, double* out)
{
  const std::size_t n = m_N, width = 2 * n, added = holds.size() - first;
  if (m_Newton) {
    std::vector<double> columns(width * added, 0.0);
    for (std::size_t j = 0; j < added; ++j)
      for (unsigned int e = 0; e < 6; ++e)
        columns[HoldSlot(width, j, holds[first + j].ids[e / 2], e)] += holds[first + j].g[e];
    return m_Factor.SolveFactorised(columns.data(), out, int(added)) == NSparseDirect::kSolved;
  }
  std::vector<double> packed(width * added, 0.0);
  for (std::size_t j = 0; j < added; ++j)
    for (unsigned int e = 0; e < 6; ++e)
      packed[j * width + (e % 2) * n + holds[first + j].ids[e / 2]] += holds[first + j].g[e];
  // Every entry is written by the solve.
  const std::unique_ptr<double[]> solved(new double[width * added]);
  if (m_LocalFactor.SolveFactorised(packed.data(), solved.get(), int(2 * added)) != NSparseDirect::kSolved)
    return false;
  for (std::size_t c = 0; c < added; ++c)
    for (std::size_t v = 0; v < n; ++v) {
      out[c * width + 2 * v] = 0.5 * solved[c * width + v];
      out[c * width + 2 * v + 1] = 0.5 * solved[c * width + n + v];
    }
  return true;
}

// Holds for the earliest of a round's contacts (by the vertex's order where they are equal), at
// most perRound new ones, none twice.
void AddEarliestHolds(std::vector<NBorderBarrier::CContact> contacts, const CFVector& y, const CHeld& held,
                      double reach, std::size_t perRound, std::vector<CHold>& holds)
{
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const NBorderBarrier::CContact& p, const NBorderBarrier::CContact& q) { return p.at < q.at; });
  const std::size_t first = holds.size();
  for (const NBorderBarrier::CContact& contact : contacts) {
    if (holds.size() == first + perRound)
      break;
    CHold hold;
    if (std::none_of(holds.begin(), holds.end(), [&](const CHold& h) { return h.ids == contact.ids; }) &&
        HoldOf(contact, y, held, reach, hold))
      holds.push_back(hold);
  }
}

// The new holds' (from first on) gᵀD of the unbent step.
void CoupleNewHolds(const std::vector<CHold>& holds, std::size_t first, const CFVector& unbent,
                    std::vector<double>& free)
{
  const std::size_t m = holds.size();
  free.resize(m);
  for (std::size_t i = first; i < m; ++i) {
    free[i] = 0.0;
    for (unsigned int e = 0; e < 6; ++e)
      free[i] += holds[i].g[e] * unbent[2 * holds[i].ids[e / 2] + e % 2];
  }
}

// The dual: μ ≥ 0 minimising ½ μᵀ S μ − μᵀ (bound − free), by projected Gauss–Seidel sweeps from
// the last round's μ (new holds start at 0).
void SolveHoldDual(const std::vector<CHold>& holds, const std::vector<double>& S, const std::vector<double>& free,
                   std::vector<double>& mu)
{
  const std::size_t m = holds.size();
  mu.resize(m, 0.0);
  for (unsigned int sweep = 0; sweep < kHoldSweeps; ++sweep)
    for (std::size_t i = 0; i < m; ++i) {
      const double diagonal = S[i * kMostHolds + i];
      if (!(diagonal > 0.0))
        continue;
      double Smu = 0.0;
      for (std::size_t j = 0; j < m; ++j)
        Smu += S[i * kMostHolds + j] * mu[j];
      mu[i] = std::max(0.0, mu[i] + (holds[i].bound - free[i] - Smu) / diagonal);
    }
}

// A step that would run border vertices onto sides is bent so that each keeps off: for the
// vertices the step meets a side with first, the distance d to that side, taken to first order
// along the step, may shrink only to min(ε, d / 2). The step that solves the step's model under
// those bounds is D + M⁻¹ G μ (M the step's matrix, G the distances' gradients, μ ≥ 0 from the
// small dual problem over Gᵀ M⁻¹ G); the bent step's contacts are looked for again a few times. The barrier sees a pair
// only within ε, so without this the steps of a layout whose border runs up against itself along
// long stretches are nearly all cut short at 0.1–0.5 of their length by one pair or another.
// Returns the bounds the step was bent with.
unsigned int CBarrierDescent::HoldOffContacts()
{
  if (!m_Factored || m_Border.sides.empty())
    return 0;
  std::vector<CHold> holds;
  std::vector<double> S(kMostHolds * kMostHolds, 0.0), mu, free; // S = Gᵀ M⁻¹ G
  const CFVector unbent = m_D;
  CHoldSolves solves(m_Newton ? m_Factor : m_LocalFactor, m_Newton, m_N, m_HoldsPerRound * kHoldRounds,
                     [this](const std::vector<CHold>& all, std::size_t first, double* out) {
                       return InverseOfHolds(all, first, out);
                     });
  for (unsigned int round = 0; round < kHoldRounds; ++round) {
    // Contacts past the first collapse do not cut the step.
    const double flip = FlipFreeStep(m_Shape, m_Y, m_D);
    const double reach = std::min(kHoldReach, flip);
    const std::size_t first = holds.size();
    const std::vector<NBorderBarrier::CContact> contacts = NBorderBarrier::Contacts(m_Border, m_Y, m_D, reach);
    if (contacts.empty()) {
      // m_D stays as it is: the line search takes these searches on.
      m_SearchedFlip = flip;
      m_ContactFreeReach = reach;
      break;
    }
    AddEarliestHolds(contacts, m_Y, m_Held, m_Reach, m_HoldsPerRound, holds);
    if (holds.size() == first)
      break;
    if (!solves.Add(holds, first))
      return unsigned(holds.size());
    CoupleNewHolds(holds, first, unbent, free);
    solves.Couple(holds, first, S);
    SolveHoldDual(holds, S, free, mu);
    if (!solves.Bent(unbent, mu, m_D))
      return unsigned(holds.size());
    if (m_Newton && m_FreeRotation)
      TakeOutRotation();
  }
  return unsigned(holds.size());
}

// Short of the first collapse and of the first contact, halved until the energy drops. Returns
// the step taken, next infinite when none lowered the energy (m_Trial holds the layout at it).
double CBarrierDescent::LineSearch(double& next, double& nextBarrier, CSearch& search)
{
  // The step's last bending round searched m_D already when it met no contact within its reach.
  const bool searched = m_ContactFreeReach > 0.0;
  const double collapse = (m_Newton ? Testing::NewtonCollapseShare() : kLocalCollapseShare) *
                          (searched ? m_SearchedFlip : FlipFreeStep(m_Shape, m_Y, m_D));
  double step = std::min(1.0, collapse);
  search.limit = step < 1.0 ? CBijectiveReport::ELimit::Collapse : CBijectiveReport::ELimit::Whole;
  if (!(searched && step <= m_ContactFreeReach)) {
    const double contact = 0.8 * NBorderBarrier::ContactStep(m_Border, m_Y, m_D, step);
    if (contact < step)
      search.limit = CBijectiveReport::ELimit::Contact;
    step = std::min(step, contact);
  }
  search.first = step;
  next = kInfinity;
  nextBarrier = 0.0;
  for (unsigned int k = 0; k < 30 && step > 0.0; ++k, step *= 0.5) {
    search.halvings = k;
    for (std::uint32_t m = 0; m < 2 * m_N; ++m)
      m_Trial[m] = m_Y[m] + step * m_D[m];
    next = Total(m_Trial, &nextBarrier);
    if (next < m_Energy)
      return step;
    next = kInfinity;
  }
  return step;
}

// The stop rules after a step that lowered the energy by the fraction decrease.
bool CBarrierDescent::Converged(unsigned int done, double hopeless, double decrease, double step, double predicted)
{
  const double perArea = Energy();
  m_History.push_back(m_Energy);
  const double stallDrop = m_Newton && Testing::SubspaceSteps() ? kSubspaceStallDrop : kStallDrop;
  const bool stalled = m_History.size() > kStallWindow &&
                       m_History[m_History.size() - 1 - kStallWindow] - m_Energy < stallDrop * m_Energy;
  const bool creeping = Testing::ExcessStop() && m_History.size() > kExcessWindow &&
                        m_History[m_History.size() - 1 - kExcessWindow] - m_Energy <
                          kExcessDrop * (m_Energy - kIsometricEnergy * m_Shape.area3D);
  const bool converged = m_Newton && step == 1.0 && predicted < kNewtonDecrement * m_Shape.area3D;
  // Near its lengths, what is left is the isometric finish's, when one follows.
  const bool finish = m_FinishFollows && m_Newton && step == 1.0 && predicted < kFinishDecrement * m_Shape.area3D &&
                      perArea < kIsometricEnergy + kFinishExcess;
  return decrease < 1e-7 || stalled || creeping || converged || finish ||
         (done + 1 == kBijectiveCheck && perArea > hopeless) ||
         (done + 1 == kBijectiveEarlyCheck && perArea > kBijectiveEarlyFactor * hopeless);
}

namespace {

// Adds the seconds since the last lap to the part it names (nothing without a report).
class CLaps
{
public:
  explicit CLaps(CBijectiveReport* report) : m_On(report != nullptr), m_At(Now()) {}
  void Lap(double& part)
  {
    if (!m_On)
      return;
    const std::chrono::steady_clock::time_point now = Now();
    part += std::chrono::duration<double>(now - m_At).count();
    m_At = now;
  }

private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  bool m_On;
  std::chrono::steady_clock::time_point m_At;
};

// Adds a whole step's seconds to the part of its kind when the step ends, whichever way it ends.
class CStepLap
{
public:
  CStepLap(CBijectiveReport* report, double& part) : m_Laps(report), m_Part(part) {}
  ~CStepLap() { m_Laps.Lap(m_Part); }
  CStepLap(const CStepLap&) = delete;
  CStepLap& operator=(const CStepLap&) = delete;

private:
  CLaps m_Laps;
  double& m_Part;
};

}

CBarrierDescent::EStep CBarrierDescent::Step(unsigned int done, double hopeless)
{
  CBijectiveReport unused;
  CBijectiveReport& times = m_Report != nullptr ? *m_Report : unused;
  // The whole step's clock starts first and stops last: it holds the parts' laps.
  CStepLap stepLap(m_Report, m_Newton ? times.newtonStepsSec : times.localStepsSec);
  CLaps laps(m_Report);
  GatherTerms();
  CoverPairs(done);
  laps.Lap(times.termsSec);
  const bool newton = m_Newton;
  if (!(newton ? NewtonDirection() : LocalDirection()))
    return EStep::End;
  laps.Lap(newton ? times.newtonSec : times.localSec);
  if (newton && Testing::SubspaceSteps())
    SubspaceDirection();
  m_SearchedFlip = kInfinity;
  m_ContactFreeReach = 0.0;
  const unsigned int holds = Testing::BendOffContacts() ? HoldOffContacts() : 0;
  laps.Lap(times.holdsSec);
  // The step's predicted decrease (Newton's decrement near the minimum).
  double predicted = 0.0;
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    predicted -= m_G[m] * m_D[m];
  double next = kInfinity, nextBarrier = 0.0;
  CSearch search;
  const double step = LineSearch(next, nextBarrier, search);
  laps.Lap(times.searchSec);
  if (m_Report != nullptr && next < m_Energy)
    m_Report->trace.push_back({newton, step, next / m_Shape.area3D, m_Pairs.size(), search.limit, search.first,
                               predicted / m_Shape.area3D, search.halvings, holds});
  if (!(next < m_Energy)) {
    m_Moves.clear();
    if (++m_Failed == 2)
      return EStep::End;
    m_Newton = !m_Newton && !Testing::LocalStepsOnly();
    return EStep::Go;
  }
  m_Failed = 0;
  if (newton)
    KeepMove(step);
  else
    m_Moves.clear();
  m_Y = m_Trial;
  const double decrease = (m_Energy - next) / m_Energy;
  m_Energy = next;
  m_Barrier = nextBarrier;
  if (Converged(done, hopeless, decrease, step, predicted))
    return EStep::EndAfter;
  if (!m_Newton && (decrease < kLocalSlowing || (step < 1.0 && decrease < kLocalCreeping)) &&
      !Testing::LocalStepsOnly())
    m_Newton = true;
  else if (m_Newton && step < 0.1)
    m_Newton = false;
  return EStep::Go;
}

}
