#pragma once

#include "lib/flatten/CTaskOptimize.h"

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


// What the optimise's solvers, its isometric run and its pass share: the test switches, the pool's
// budgets and the step system's helpers.
namespace NJIX::TaskOptimizeDetail {

using NSparseDirect::kFailed;
using NSparseDirect::kSolved;

inline CTaskOptimize::Testing::IterationHook g_IterationHook;
inline bool g_FullSolve = false;
inline bool g_FreshCollections = false;
inline int g_FailingStep = -1;
inline std::atomic<std::size_t> g_RigidEliminatedSteps{0};
// Crossed borders kept uncrossed from their start by AfterIterate, on the thread that iterated.
inline std::atomic<std::size_t> g_UncrossedAhead{0};
// Ends that read the island's records to keep its border uncrossed (UncrossedFromStart).
inline std::atomic<std::size_t> g_UncrossedFromRecords{0};
// Write-backs and placements worked out by AfterIterate.
inline std::atomic<std::size_t> g_PlacedAhead{0};
inline std::atomic<std::size_t> g_AreaHeldSteps{0};
// The free blocks ordered by their analysis's own minimum degree instead of the coupling order,
// and the blocks analysed under the coupling order so far.
inline bool g_OwnOrder = false;
inline std::atomic<std::size_t> g_CouplingOrderedBlocks{0};
// Free islands kept at their metric are brought to it before their first step.
inline bool g_ScaleToMetric = true;

constexpr std::size_t kMinPerThread = 4096;
// For the fast solver's plain passes over every coordinate: waking the workers costs more than such
// a pass on fewer items (a drag step on 100k triangles runs them on its own thread).
constexpr std::size_t kMinPassPerThread = 65536;
// Triangles of the islands whose iterations run on the pool at once, at most (a larger island runs
// alone): bounds the memory their systems hold. They go in batches of a share of it, so that the
// large islands of a mesh iterate side by side while the small ones are set up. Two islands of
// 200k triangles fit together: most of such an island's iterations is its one-threaded analysis.
constexpr std::size_t kTrisInFlight = 500000;
constexpr std::size_t kBatchesInFlight = 4;
inline std::size_t g_TrisInFlight = kTrisInFlight;
// An island from this size on starts its iterations as soon as it is set up, in a batch that ends
// with it: its iterations are the pass's longest, and the islands after it are set up meanwhile
// (skull's largest island: ~0.12 s of iterations, ~0.03 s of set-ups after it).
constexpr std::size_t kLongRunTris = 4000;
inline std::size_t g_LongRunTris = kLongRunTris;
// Bytes an island holds per triangle while it iterates, about (its systems, factors and frames:
// nefertiti-1m's in-flight islands held ~700).
constexpr std::size_t kFlightBytesPerTri = 800;
// Islands from which the memory of their iterations goes back to the system once they end.
constexpr std::size_t kTrimTris = 20000;
// Free bytes a thread's heap may keep at its top during the task: the islands iterating side by side
// would otherwise each leave their worker's heap holding what they freed.
constexpr std::size_t kKeptFreeBytes = std::size_t(8) << 20;
// Islands whose terms and analysis are made by pool jobs ahead of the steps that need them: on
// smaller ones the jobs save little, and their arrays would be held beside the walk's longer.
constexpr std::size_t kAheadTris = 20000;
inline std::size_t g_AheadTris = kAheadTris;

// Dense LU with partial pivoting of the small Schur system; false when singular, a pivot at
// rounding level of the matrix's largest entry included (dependent constraint rows: the direct
// solve of the whole system refuses those too).
inline bool SolveDense(std::vector<double> a, std::vector<double>& b, std::size_t p)
{
  double largest = 0.0;
  for (const double entry : a)
    largest = std::max(largest, std::fabs(entry));
  const double tiny = 1e-13 * largest;
  for (std::size_t k = 0; k < p; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < p; ++i)
      if (std::fabs(a[i * p + k]) > std::fabs(a[pivot * p + k]))
        pivot = i;
    if (!(std::fabs(a[pivot * p + k]) > tiny) || !std::isfinite(a[pivot * p + k]))
      return false;
    if (pivot != k) {
      for (std::size_t j = 0; j < p; ++j)
        std::swap(a[k * p + j], a[pivot * p + j]);
      std::swap(b[k], b[pivot]);
    }
    for (std::size_t i = k + 1; i < p; ++i) {
      const double f = a[i * p + k] / a[k * p + k];
      if (f == 0.0)
        continue;
      for (std::size_t j = k; j < p; ++j)
        a[i * p + j] -= f * a[k * p + j];
      b[i] -= f * b[k];
    }
  }
  for (std::size_t k = p; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < p; ++j)
      sum -= a[k * p + j] * b[j];
    b[k] = sum / a[k * p + k];
  }
  return true;
}

// One step's system in the form both solvers read. The rows of the bordered matrix are
//   k < N:   (1 − P_k)(K_k Δ − b_k Δs + Σ_i J_ik Δλ_i) + P_k Δ_k = −r_k
//   N:       area: grad · Δ = −r_N; without it Δs = −r_N
//   N + 1 + i: J_i Δ = −r_{N+1+i}
// with J_i the constraint rows (the manager's, then the rigid ones).
struct CStepSystem
{
  std::uint32_t N = 0;
  bool area = false;
  const CFVector* b = nullptr;
  const CFVector* grad = nullptr;
  CFVector r;
  // Border columns N + 1 ... as sparse (dof, derivative) lists, read from the manager's assembly.
  std::vector<std::vector<std::pair<std::uint32_t, double>>> J;
  // The columns up to N of the border matrix that its last assembly filled (the constraint rows
  // reach their coordinates' columns), for N = borderN; none known when not borderKnown.
  std::vector<std::uint32_t> borderFilled;
  std::uint32_t borderN = 0;
  bool borderKnown = false;
};

// Fixed blocks of a sum taken side by side: the blocks' sums are added in order, so the bits are
// the same at any thread count (and those of the plain sum on one block).
constexpr std::size_t kSumBlock = 16384;

// The border matrix emptied for a new step: only the columns its last assembly filled are
// cleared, not every one of the N + 1 (on a million triangles a serial pass of its own each step).
inline void ClearBorder(CSMatrix& border, CStepSystem& sys)
{
  const std::uint32_t N = sys.N;
  if (!sys.borderKnown || sys.borderN != N || border.GetColNB() < N + 1) {
    border.SetSize(N + 1, N + 1);
  } else {
    for (const std::uint32_t c : sys.borderFilled)
      border.SetCol(c).resize(0);
    border.SetCol(N).resize(0);
    border.ReSize(N + 1, N + 1);
  }
  sys.borderKnown = false;
}

// Lists the columns up to N that the border's assembly filled: the rows of its constraint columns
// (the manager writes each entry and its mirror).
inline void NoteBorder(const CSMatrix& border, CStepSystem& sys)
{
  const std::uint32_t N = sys.N;
  sys.borderFilled.clear();
  for (std::uint32_t c = N + 1; c < border.GetColNB(); ++c) {
    const CSVector& col = border.GetCol(c);
    for (std::uint32_t e = 0; e < col.size(); ++e)
      if (col[e].m_Index <= N)
        sys.borderFilled.push_back(col[e].m_Index);
  }
  sys.borderN = N;
  sys.borderKnown = true;
}

// Sparse J columns from a matrix whose columns N + 1 ... the manager filled.
inline void ReadBorder(const CSMatrix& matrix, std::uint32_t N, std::vector<std::vector<std::pair<std::uint32_t, double>>>& J)
{
  const std::uint32_t first = N + 1;
  J.assign(matrix.GetColNB() > first ? matrix.GetColNB() - first : 0, {});
  for (std::uint32_t c = first; c < matrix.GetColNB(); ++c) {
    const CSVector& col = matrix.GetCol(c);
    for (std::uint32_t e = 0; e < col.size(); ++e)
      if (col[e].m_Index < N)
        J[c - first].emplace_back(col[e].m_Index, col[e].m_Value);
  }
}

// Whether the area row is a combination of the border's rows and the weight-1 pins: the area's
// gradient sums to nothing over each set of coordinates that ties move as one and vanishes on
// every coordinate left free alone (a rigid group that takes in the whole opening only moves it
// without a change of area). The system with that row is then singular, whatever the scale's
// column. Rows of other forms (aligned triples) are left out, so that the answer may miss a hold
// but never finds a false one.
inline bool BorderHoldsArea(const CStepSystem& sys, const std::vector<double>& P)
{
  const std::uint32_t N = sys.N;
  const CFVector& grad = *sys.grad;
  CDisjointSets<> tied(N);
  std::vector<char> fixed(N, 0);
  for (std::uint32_t k = 0; k < N; ++k)
    fixed[k] = P[k] == 1.0 ? 1 : 0;
  for (const auto& column : sys.J) {
    if (column.size() == 1 && column[0].first < N && column[0].second != 0.0) {
      fixed[column[0].first] = 1;
    } else if (column.size() == 2 && column[0].first < N && column[1].first < N &&
               std::fabs(column[0].second) == 1.0 && column[0].second + column[1].second == 0.0) {
      tied.Unite(column[0].first, column[1].first);
    }
  }
  // A set holding a fixed coordinate spans every increment of its members.
  std::vector<double> sum(N, 0.0);
  double largest = 0.0;
  for (std::uint32_t k = 0; k < N; ++k) {
    const std::uint32_t r = tied.Root(k);
    if (fixed[k])
      fixed[r] = 1;
    sum[r] += grad[k];
    largest = std::max(largest, std::fabs(grad[k]));
  }
  // Far above the rounding of the sums, far below any free share of a real opening.
  const double tiny = 1e-9 * largest;
  for (std::uint32_t k = 0; k < N; ++k)
    if (tied.Root(k) == k && !fixed[k] && std::fabs(sum[k]) > tiny)
      return false;
  return true;
}

// The cotangent block with the pinned coordinates taken out, factorised once per call, and the
// bordered solve around it.
// Constraint rows the fast solver takes as border columns; beyond, the direct solve serves.
constexpr std::size_t kMaxBorderRows = 64;
// Rigid rows the fast solver takes as border columns; beyond, it eliminates them.
inline std::size_t g_RigidBorderRows = kMaxBorderRows;
// Solve's answer when the rigid rows are not of the form it eliminates (the caller then solves the
// step directly).
constexpr int kRefused = 100;

// A minimum-degree order of an island's vertices over the global step's couplings (the neighbours
// of a non-zero weight): it depends on the terms alone, so a pool job may make it as soon as they
// are, and each free block takes it restricted to its own vertices. Empty when it fails.
inline std::vector<int> CouplingOrder(const CIsomap::CEdgeTerms& terms)
{
  const auto n = std::uint32_t(terms.diag.size());
  std::vector<int> colStart(std::size_t(n) + 1, 0), rowIndex;
  rowIndex.reserve(terms.neighbours.size() / 2);
  for (std::uint32_t v = 0; v < n; ++v) {
    const auto first = rowIndex.size();
    for (std::uint32_t e = terms.vertBegin[v]; e < terms.vertBegin[v + 1]; ++e)
      if (terms.neighbours[e].j > v && terms.neighbours[e].w != 0.0)
        rowIndex.push_back(int(terms.neighbours[e].j));
    std::sort(rowIndex.begin() + std::ptrdiff_t(first), rowIndex.end());
    rowIndex.erase(std::unique(rowIndex.begin() + std::ptrdiff_t(first), rowIndex.end()), rowIndex.end());
    colStart[v + 1] = int(rowIndex.size());
  }
  if (n == 0)
    return {};
  return NSparseDirect::MinimumDegreeVertexOrder({int(n), colStart.data(), rowIndex.data(), nullptr});
}

}
