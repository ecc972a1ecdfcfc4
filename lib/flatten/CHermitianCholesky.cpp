/*
 * Solves sparse Hermitian positive definite systems on a CHOLMOD factor whose analysis is reused
 * while the pattern stays the same. A solve checks the diagonal, analyses a new pattern, fills the
 * factor's values by the library's kernel or by CHOLMOD, then solves with the kernel's sweeps or
 * CHOLMOD's. Both routes share one cholmod_factor, so CHOLMOD can solve what the kernel filled.
 * Dropped values may still be going back on a worker, so the public calls that use the factor wait
 * for that job first.
 */
#include "lib/flatten/CHermitianCholesky.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSupernodalNumeric.h"
#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>

namespace NJIX {

namespace {

using NSparseDirect::kFailed;
using NSparseDirect::kOutOfMemory;
using NSparseDirect::kSolved;
using ENumeric = NSparseDirect::CCholesky::ENumeric;

// Entries of a supernodal factor from which the library's own numerical factorisation runs: a
// complex entry costs four times a real one's arithmetic, so the workers pay off on smaller factors
// than the real ones' 400,000.
constexpr double kOwnNumericEntries = 100000.0;

// Factor entries from which DropFactor hands the values back on a worker: returning tens of
// megabytes of pages to the system takes milliseconds that the caller need not wait for.
constexpr double kDropAsideEntries = 1000000.0;

cholmod_sparse CholmodView(const CHermitianCholesky::CView& A)
{
  // In CHOLMOD −1 marks a matrix stored by its lower triangle, and CHOLMOD_COMPLEX the interleaved
  // real and imaginary parts.
  return CCholmodFactor::View(A, -1, CHOLMOD_COMPLEX);
}

}

struct CHermitianCholesky::CImpl : CCholmodFactor
{
  // Empty while CHOLMOD chooses the order. Otherwise a checked permutation, kept until a system of
  // another size clears it.
  std::vector<int> m_Perm;
  CSupernodalNumeric m_Numeric;

  // The old factor goes before the new analysis, so the two are not held together; after a failure
  // there is no factor.
  int Analyse(const CView& A)
  {
    FreeWork();
    FreeFactor();
    cholmod_sparse view = CholmodView(A);
    // The analysis reads the pattern alone; a pattern given without values is one.
    if (A.values == nullptr)
      view.xtype = CHOLMOD_PATTERN;
    try {
      if (m_Perm.size() == std::size_t(A.n)) {
        m_Factor = AnalyseInOrder(view, m_Perm.data());
      } else {
        // The lock lives to the end of this branch and so covers the whole cholmod_analyze call.
        const std::unique_lock<std::mutex> ordering = MetisOrderingLock(m_Common, long(view.ncol));
        m_Factor = cholmod_analyze(&view, &m_Common);
      }
      if (m_Factor == nullptr)
        return CCholmodFactor::FromCholmodStatus(m_Common.status);
      // Kept only once a factor exists. If an allocation throws in this block, the handler frees
      // the factor, so none stays without its pattern.
      KeepPattern(A);
    } catch (const std::bad_alloc&) {
      FreeFactor();
      return kOutOfMemory;
    }
    return kSolved;
  }
};

struct CHermitianCholesky::CDropping
{
  explicit CDropping(std::function<void()> drop) : job(std::move(drop)) {}
  NParallel::CAsync<std::function<void()>> job;
};

CHermitianCholesky::CHermitianCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CHermitianCholesky::~CHermitianCholesky()
{
  WaitDropped();
}

void CHermitianCholesky::WaitDropped()
{
  // The job only frees: it raises nothing worth more than the values being gone.
  m_Dropping.reset();
}

bool CHermitianCholesky::GivePermutation(std::vector<int> perm)
{
  WaitDropped();
  // With as many entries as indices, being in range and unrepeated is enough: {2, 0, 1} passes,
  // {0, 0, 2} stops at the second 0 and {0, 3, 1} at the 3. An empty perm passes the loop too: it
  // clears the kept order and returns false.
  std::vector<bool> seen(perm.size(), false);
  for (const int j : perm) {
    if (j < 0 || std::size_t(j) >= perm.size() || seen[std::size_t(j)])
      return false;
    seen[std::size_t(j)] = true;
  }
  m_Impl->m_Perm = std::move(perm);
  return !m_Impl->m_Perm.empty();
}

int CHermitianCholesky::Factorise(const CView& lower)
{
  WaitDropped();
  NSparseDirect::PinBlasThreads();
  // As for the real factors: CHOLMOD's OpenMP regions on the calling thread alone.
  omp_set_dynamic(1);
  omp_set_max_active_levels(0);
  // Cleared before any early return, so after a failure SolveFactorised refuses instead of reading
  // an older factor.
  m_Factorised = false;
  m_NotPosDef = false;
  if (lower.n > 0 && std::size_t(lower.n) != m_Impl->m_Perm.size() && !m_Impl->m_Perm.empty())
    m_Impl->m_Perm.clear();
  // A cheap refusal before any analysis. The empty column is tested first, since its start already
  // points past its own entries. Values are interleaved, so a diagonal at entry 3 has its real
  // part at values[6]; the negated comparison also refuses NaN.
  for (int j = 0; j < lower.n && !m_NotPosDef; ++j) {
    const int first = lower.colStart[j];
    m_NotPosDef = first == lower.colStart[j + 1] || lower.rowIndex[first] != j || !(lower.values[2 * first] > 0.0);
  }
  if (m_NotPosDef)
    return kFailed;
  if (!m_Impl->HasPattern(lower)) {
    const int analysed = m_Impl->Analyse(lower);
    if (analysed != kSolved)
      return analysed;
    ++m_AnalysesNB;
  }
  m_OwnNumeric = false;
  if (TakesOwnNumeric()) {
    const int prepared = PrepareOwn(lower);
    if (prepared != kSolved)
      return prepared;
    if (m_Impl->m_Numeric.Prepared())
      return FactoriseOwn(lower);
  }
  cholmod_sparse view = CholmodView(lower);
  cholmod_factorize(&view, m_Impl->m_Factor, &m_Impl->m_Common);
  // CHOLMOD_NOT_POSDEF is a positive status, a warning to CHOLMOD, so the test for negative codes
  // below would let it through as success.
  if (m_Impl->m_Common.status == CHOLMOD_NOT_POSDEF) {
    m_NotPosDef = true;
    return kFailed;
  }
  if (m_Impl->m_Common.status < CHOLMOD_OK)
    return CCholmodFactor::FromCholmodStatus(m_Impl->m_Common.status);
  m_Factorised = true;
  return kSolved;
}

// Leaves the analysis and the plan where Factorise finds them for the same pattern, but no factor
// to solve with: SolveFactorised returns kFailed until a factorisation succeeds.
int CHermitianCholesky::Prepare(const CView& lower)
{
  WaitDropped();
  NSparseDirect::PinBlasThreads();
  omp_set_dynamic(1);
  omp_set_max_active_levels(0);
  m_Factorised = false;
  if (lower.n > 0 && std::size_t(lower.n) != m_Impl->m_Perm.size() && !m_Impl->m_Perm.empty())
    m_Impl->m_Perm.clear();
  if (!m_Impl->HasPattern(lower)) {
    const int analysed = m_Impl->Analyse(lower);
    if (analysed != kSolved)
      return analysed;
    ++m_AnalysesNB;
  }
  return TakesOwnNumeric() ? PrepareOwn(lower) : kSolved;
}

// Needs an analysed factor. The last entry of px is the supernodal factor's entry count, readable
// as int only after the itype test. Under Auto, 99,999 entries go to CHOLMOD and 100,000 to the
// kernel.
bool CHermitianCholesky::TakesOwnNumeric() const
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  if (m_NumericChoice == ENumeric::Cholmod || !factor.is_super || factor.itype != CHOLMOD_INT)
    return false;
  return m_NumericChoice == ENumeric::Own ||
         double(static_cast<const int*>(factor.px)[factor.nsuper]) >= kOwnNumericEntries;
}

// The kernel's plan, once per analysis (not prepared: CHOLMOD factorises).
int CHermitianCholesky::PrepareOwn(const CView& lower)
{
  CImpl& impl = *m_Impl;
  try {
    if (m_NumericAnalysis != m_AnalysesNB) {
      // Recorded before the attempt, so a plan that fails or is declined is not tried again until
      // another analysis raises the count.
      m_NumericAnalysis = m_AnalysesNB;
      impl.m_Numeric.Prepare(*impl.m_Factor, {lower.n, lower.colStart, lower.rowIndex, nullptr});
    }
  } catch (const std::bad_alloc&) {
    impl.m_Numeric.Clear();
    return kOutOfMemory;
  }
  return kSolved;
}

// The library's kernel into the supernodal factor CHOLMOD analysed (the kernel's solve or CHOLMOD's
// reads it).
int CHermitianCholesky::FactoriseOwn(const CView& lower)
{
  CImpl& impl = *m_Impl;
  cholmod_factor* factor = impl.m_Factor;
  // A fresh analysis, or a dropped factor, holds no values; this allocates the complex supernodal
  // storage that the kernel fills.
  if (factor->xtype == CHOLMOD_PATTERN && !cholmod_change_factor(CHOLMOD_COMPLEX, 1, 1, 1, 1, factor, &impl.m_Common))
    return CCholmodFactor::FromCholmodStatus(impl.m_Common.status);
  const CSupernodalNumeric::EResult result = impl.m_Numeric.Factorise(lower.values, *factor);
  if (result == CSupernodalNumeric::EResult::OutOfMemory)
    return kOutOfMemory;
  if (result == CSupernodalNumeric::EResult::NotPosDef) {
    m_NotPosDef = true;
    return kFailed;
  }
  m_Factorised = true;
  m_OwnNumeric = true;
  return kSolved;
}

void CHermitianCholesky::DropFactor()
{
  WaitDropped();
  m_Factorised = false;
  const cholmod_factor* factor = m_Impl->m_Factor;
  // A complex entry takes 16 bytes, so the threshold of 1,000,000 entries is about 16 MB. A
  // missing factor or one without values counts as small.
  const bool large = factor != nullptr && factor->xtype != CHOLMOD_PATTERN && double(factor->xsize) >= kDropAsideEntries;
  if (!large) {
    m_Impl->DropValues();
    return;
  }
  // The job holds a bare pointer to the CImpl, which is why the destructor waits for it before the
  // members go.
  CImpl* impl = m_Impl.get();
  m_Dropping = std::make_unique<CDropping>([impl] { impl->DropValues(); });
}

int CHermitianCholesky::SolveFactorised(const double* b, double* x)
{
  WaitDropped();
  if (!m_Factorised)
    return kFailed;
  if (m_OwnNumeric && m_SolveChoice == ESolve::Auto) {
    try {
      // When the kernel returns false, control falls through to CHOLMOD's solve of the same
      // factor.
      if (m_Impl->m_Numeric.SolveComplex(*m_Impl->m_Factor, b, x))
        return kSolved;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  const auto n = std::size_t(m_Impl->m_Factor->n);
  cholmod_dense rhs{};
  rhs.nrow = n;
  rhs.ncol = 1;
  rhs.nzmax = n;
  rhs.d = n;
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_COMPLEX;
  rhs.dtype = CHOLMOD_DOUBLE;
  cholmod_common& common = m_Impl->m_Common;
  // The solution and the two workspaces stay in CImpl, so cholmod_solve2 can reuse them at the
  // next solve. Since it writes to m_X, x is touched only after success.
  if (!cholmod_solve2(CHOLMOD_A, m_Impl->m_Factor, &rhs, nullptr, &m_Impl->m_X, nullptr, &m_Impl->m_Y, &m_Impl->m_E,
                      &common))
    return CCholmodFactor::FromCholmodStatus(common.status);
  const auto* solution = static_cast<const double*>(m_Impl->m_X->x);
  std::copy(solution, solution + 2 * n, x);
  return kSolved;
}

int CHermitianCholesky::Solve(const CView& lower, const double* b, double* x)
{
  const int factorised = Factorise(lower);
  return factorised == kSolved ? SolveFactorised(b, x) : factorised;
}

}
