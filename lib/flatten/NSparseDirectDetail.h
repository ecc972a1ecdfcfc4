#pragma once

#include "lib/flatten/NSparseDirect.h"

#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSubtreePlan.h"
#include "lib/flatten/CSupernodalNumeric.h"

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// What the Cholesky drivers share: CCholesky's state and the whole-matrix helpers of the near solves.
namespace NJIX::NSparseDirect::Detail {

// Entries of a supernodal factor from which the library's own numerical factorisation runs
// instead of CHOLMOD's: below, the workers' start costs more than they share.
constexpr double kOwnNumericEntries = 400000.0;

// CHOLMOD opens OpenMP regions of a fixed four threads for small loops of every supernode. On a
// busy machine the threads waited for each other at each region's end (the factorisation of the
// 700 x 700 grid Laplacian took 7 to 58 s instead of 3 to 4 s), and between regions they spin: in
// two of six runs of nefertiti-1m's unfold they took 270 to 300 s of processor time where the
// work itself takes 80 s, and the unfold took 130 to 155 s instead of 70 to 90 s. The regions run
// on the calling thread alone (a setting of that thread only; other OpenMP users keep theirs).
inline void KeepOpenMPToThisThread()
{
  omp_set_dynamic(1);
  omp_set_max_active_levels(0);
}

using CClock = std::chrono::steady_clock;

inline double SecondsSince(CClock::time_point start)
{
  return std::chrono::duration<double>(CClock::now() - start).count();
}

inline cholmod_sparse CholmodView(const CCompressedView& A, int stype)
{
  return CCholmodFactor::View(A, stype, CHOLMOD_REAL);
}

// CHOLMOD's numeric symmetry class of the matrix, one pass over its entries; negative when CHOLMOD
// fails. Cholesky reads only the lower triangle, so a matrix wrongly marked symmetric would silently
// be another: the drivers take only CHOLMOD_MM_SYMMETRIC_POSDIAG.
inline int SymmetryOf(cholmod_sparse& view, cholmod_common* common)
{
  int matched = 0, patternMatched = 0, offDiagonal = 0, diagonal = 0;
  return cholmod_symmetry(&view, 1, &matched, &patternMatched, &offDiagonal, &diagonal, common);
}

// The factor entries from which the sweeps follow a plan (below, the pool's hand-offs cost more
// than they share). The plan's bits are not the serial sweeps': the path hangs on the factor alone,
// never on the thread count (the tests' thread hook included), so that a run under the hook ends
// as a real one.
constexpr double kMinPlannedEntries = 200000.0;
inline std::atomic<double> g_MinPlannedEntries{kMinPlannedEntries};

// Analyses by vertex pairs (Testing::VertexPairAnalyses).
inline std::atomic<long> s_vertexPairAnalyses{0};

// One group's CHOLMOD state and dense arrays of the grouped simplicial solves, kept from one solve
// to the next: made afresh, their pages are faulted in again at every solve.
struct CGroupSolve
{
  CGroupSolve()
  {
    cholmod_start(&common);
    common.print = 0;
  }
  ~CGroupSolve()
  {
    for (cholmod_dense** dense : {&X, &Y, &E})
      if (*dense != nullptr)
        cholmod_free_dense(dense, &common);
    cholmod_finish(&common);
  }
  CGroupSolve(const CGroupSolve&) = delete;
  CGroupSolve& operator=(const CGroupSolve&) = delete;

  cholmod_common common;
  cholmod_dense *X = nullptr, *Y = nullptr, *E = nullptr;
};

}

namespace NJIX::NSparseDirect {

using namespace Detail;

struct CCholesky::CImpl : CCholmodFactor
{
  // The grouped simplicial solves' states, let go with the factor's values.
  std::vector<std::unique_ptr<CGroupSolve>> m_Groups;
  // KeepOrdering: the first analysis's permutation, and whether later analyses take it.
  bool m_KeepOrdering = false;
  std::vector<int> m_KeptPerm;
  // The plain solves' work space and their cut of the factor into subtrees.
  std::vector<double> m_PlainWork;
  CSubtreePlan m_Plan;
  bool m_PlanMade = false;
  // The library's own numerical factorisation, prepared for the analysis it was made for.
  CSupernodalNumeric m_Numeric;
  int m_NumericAnalysis = -1;
  ENumeric m_NumericChoice = ENumeric::Auto;
  bool m_OwnNumeric = false;
  // The inverse of the analysis's permutation, for FactorHolds, and the analysis it is of.
  std::vector<int> m_Places;
  int m_PlacesAnalysis = -1;
  // Whether the plan solves the top's wide supernodes by panels (SetPanelledTop).
  bool m_PanelledTop = false;
};

}

namespace NJIX::NSparseDirect::Detail {

// The whole symmetric matrix from its lower triangle.
struct CMirrored
{
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;
  CCompressedView View() const
  {
    CCompressedView view;
    view.n = int(colStart.size()) - 1;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = values.data();
    return view;
  }
};

inline CMirrored Mirror(const CCompressedView& lower)
{
  const auto n = size_t(lower.n);
  CMirrored full;
  full.colStart.assign(n + 1, 0);
  for (size_t j = 0; j < n; ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      ++full.colStart[j + 1];
      if (size_t(lower.rowIndex[p]) != j)
        ++full.colStart[size_t(lower.rowIndex[p]) + 1];
    }
  for (size_t j = 0; j < n; ++j)
    full.colStart[j + 1] += full.colStart[j];
  full.rowIndex.resize(size_t(full.colStart[n]));
  full.values.resize(size_t(full.colStart[n]));
  std::vector<int> fill(full.colStart.begin(), full.colStart.end() - 1);
  // Column by column, the mirrored upper entries (rows below j) come first and the lower ones
  // after: rows stay ascending.
  for (size_t j = 0; j < n; ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const auto i = size_t(lower.rowIndex[p]);
      if (i == j)
        continue;
      full.rowIndex[size_t(fill[i])] = int(j);
      full.values[size_t(fill[i]++)] = lower.values[p];
    }
  for (size_t j = 0; j < n; ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      full.rowIndex[size_t(fill[j])] = lower.rowIndex[p];
      full.values[size_t(fill[j]++)] = lower.values[p];
    }
  return full;
}

// y = A x for A given by its lower triangle.
inline void MultiplyLower(const CCompressedView& lower, const double* x, double* y)
{
  std::fill_n(y, lower.n, 0.0);
  for (int j = 0; j < lower.n; ++j) {
    const double xj = x[j];
    double sum = 0.0;
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const int i = lower.rowIndex[p];
      const double v = lower.values[p];
      y[i] += v * xj;
      if (i != j)
        sum += v * x[i];
    }
    y[j] += sum;
  }
}

inline double Dot(const std::vector<double>& a, const std::vector<double>& b)
{
  double sum = 0.0;
  for (size_t k = 0; k < a.size(); ++k)
    sum += a[k] * b[k];
  return sum;
}

// Conjugate-gradient steps on A (its lower triangle) from y = 0, preconditioned by a held factor
// (`precondition(r, z)` solves z = P⁻¹ r, false when it fails). True when the residual falls to
// `tolerance` of the first; false when the preconditioner fails or the steps would not pay.
template <class Precondition>
bool NearSolve(const CCompressedView& lower, const double* b, const Precondition& precondition, int maxIterations,
               double tolerance, std::vector<double>& y, int& steps)
{
  const auto n = size_t(lower.n);
  std::vector<double> r(b, b + n), z(n), p(n), q(n);
  y.assign(n, 0.0);
  steps = 0;
  if (!precondition(r.data(), z.data()))
    return false;
  p = z;
  double rz = Dot(r, z);
  const double first = rz;
  if (std::isnan(first))
    return false;
  if (first <= 0.0) // b = 0, or a factor that is no longer positive definite
    return true;
  while (steps < maxIterations) {
    MultiplyLower(lower, p.data(), q.data());
    const double pq = Dot(p, q);
    if (!(pq > 0.0))
      return false;
    const double alpha = rz / pq;
    for (size_t i = 0; i < n; ++i) {
      y[i] += alpha * p[i];
      r[i] -= alpha * q[i];
    }
    ++steps;
    if (!precondition(r.data(), z.data()))
      return false;
    const double rzNext = Dot(r, z);
    const double reached = std::sqrt(std::fabs(rzNext) / first);
    if (reached <= tolerance)
      return true;
    // At the rate so far, the steps left would cost more than the factorisation they save.
    if (!(reached < 1.0) || double(steps) * std::log(tolerance) / std::log(reached) > double(maxIterations))
      return false;
    const double beta = rzNext / rz;
    rz = rzNext;
    for (size_t i = 0; i < n; ++i)
      p[i] = z[i] + beta * p[i];
  }
  return false;
}

}
