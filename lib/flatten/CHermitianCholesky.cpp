#include "lib/flatten/CHermitianCholesky.h"

#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace NJIX {

namespace {

using NSparseDirect::kFailed;
using NSparseDirect::kOutOfMemory;
using NSparseDirect::kSolved;

int FromCholmodStatus(int status)
{
  return status == CHOLMOD_OUT_OF_MEMORY || status == CHOLMOD_TOO_LARGE ? kOutOfMemory : kFailed;
}

cholmod_sparse CholmodView(const CHermitianCholesky::CView& A)
{
  cholmod_sparse view{};
  view.nrow = std::size_t(A.n);
  view.ncol = std::size_t(A.n);
  view.nzmax = std::size_t(A.colStart[A.n]);
  view.p = const_cast<int*>(A.colStart);
  view.i = const_cast<int*>(A.rowIndex);
  view.x = const_cast<double*>(A.values);
  view.stype = -1;
  view.itype = CHOLMOD_INT;
  view.xtype = CHOLMOD_COMPLEX;
  view.dtype = CHOLMOD_DOUBLE;
  view.sorted = 1;
  view.packed = 1;
  return view;
}

}

struct CHermitianCholesky::CImpl
{
  cholmod_common m_Common{};
  cholmod_factor* m_Factor = nullptr;
  cholmod_dense* m_X = nullptr;
  cholmod_dense* m_Y = nullptr;
  cholmod_dense* m_E = nullptr;
  std::vector<int> m_ColStart, m_RowIndex;
  std::vector<int> m_Perm;

  CImpl()
  {
    cholmod_start(&m_Common);
    m_Common.print = 0;
    // LLᴴ stops at the first pivot that is not positive instead of factorising an indefinite matrix.
    m_Common.final_ll = 1;
  }
  CImpl(const CImpl&) = delete;
  CImpl& operator=(const CImpl&) = delete;
  ~CImpl()
  {
    FreeWork();
    FreeFactor();
    cholmod_finish(&m_Common);
  }
  void FreeWork()
  {
    for (cholmod_dense** dense : {&m_X, &m_Y, &m_E})
      if (*dense != nullptr)
        cholmod_free_dense(dense, &m_Common);
  }
  void FreeFactor()
  {
    if (m_Factor != nullptr)
      cholmod_free_factor(&m_Factor, &m_Common);
    m_ColStart.clear();
    m_RowIndex.clear();
  }
  bool HasPattern(const CView& A) const
  {
    if (m_Factor == nullptr || std::size_t(A.n) + 1 != m_ColStart.size())
      return false;
    const int nnz = A.colStart[A.n];
    return std::equal(A.colStart, A.colStart + A.n + 1, m_ColStart.begin()) && std::size_t(nnz) == m_RowIndex.size() &&
           std::equal(A.rowIndex, A.rowIndex + nnz, m_RowIndex.begin());
  }
  int Analyse(const CView& A)
  {
    FreeWork();
    FreeFactor();
    cholmod_sparse view = CholmodView(A);
    try {
      if (m_Perm.size() == std::size_t(A.n)) {
        const int savedMethods = m_Common.nmethods;
        const int savedOrdering = m_Common.method[0].ordering;
        m_Common.nmethods = 1;
        m_Common.method[0].ordering = CHOLMOD_GIVEN;
        m_Factor = cholmod_analyze_p(&view, m_Perm.data(), nullptr, 0, &m_Common);
        m_Common.nmethods = savedMethods;
        m_Common.method[0].ordering = savedOrdering;
      } else {
        m_Factor = cholmod_analyze(&view, &m_Common);
      }
      if (m_Factor == nullptr)
        return FromCholmodStatus(m_Common.status);
      m_ColStart.assign(A.colStart, A.colStart + A.n + 1);
      m_RowIndex.assign(A.rowIndex, A.rowIndex + A.colStart[A.n]);
    } catch (const std::bad_alloc&) {
      FreeFactor();
      return kOutOfMemory;
    }
    return kSolved;
  }
};

CHermitianCholesky::CHermitianCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CHermitianCholesky::~CHermitianCholesky() = default;

bool CHermitianCholesky::GivePermutation(std::vector<int> perm)
{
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
  NSparseDirect::PinBlasThreads();
  // As for the real factors: CHOLMOD's OpenMP regions on the calling thread alone.
  omp_set_dynamic(1);
  omp_set_max_active_levels(0);
  m_Factorised = false;
  m_NotPosDef = false;
  if (lower.n > 0 && std::size_t(lower.n) != m_Impl->m_Perm.size() && !m_Impl->m_Perm.empty())
    m_Impl->m_Perm.clear();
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
  cholmod_sparse view = CholmodView(lower);
  cholmod_factorize(&view, m_Impl->m_Factor, &m_Impl->m_Common);
  if (m_Impl->m_Common.status == CHOLMOD_NOT_POSDEF) {
    m_NotPosDef = true;
    return kFailed;
  }
  if (m_Impl->m_Common.status < CHOLMOD_OK)
    return FromCholmodStatus(m_Impl->m_Common.status);
  m_Factorised = true;
  return kSolved;
}

int CHermitianCholesky::SolveFactorised(const double* b, double* x)
{
  if (!m_Factorised)
    return kFailed;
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
  if (!cholmod_solve2(CHOLMOD_A, m_Impl->m_Factor, &rhs, nullptr, &m_Impl->m_X, nullptr, &m_Impl->m_Y, &m_Impl->m_E,
                      &common))
    return FromCholmodStatus(common.status);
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
