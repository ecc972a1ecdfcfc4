#include "lib/flatten/CHermitianCholesky.h"

#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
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

// y = H x for H given by its lower triangle (complex, interleaved).
void MultiplyLower(const CHermitianCholesky::CView& H, const double* x, double* y)
{
  std::fill_n(y, 2 * std::size_t(H.n), 0.0);
  for (int j = 0; j < H.n; ++j) {
    const double xr = x[2 * j], xi = x[2 * j + 1];
    double sr = 0.0, si = 0.0;
    for (int p = H.colStart[j]; p < H.colStart[j + 1]; ++p) {
      const int i = H.rowIndex[p];
      const double hr = H.values[2 * p], hi = H.values[2 * p + 1];
      // y_i += h x_j; y_j += conj(h) x_i.
      y[2 * i] += hr * xr - hi * xi;
      y[2 * i + 1] += hr * xi + hi * xr;
      if (i != j) {
        const double ur = x[2 * i], ui = x[2 * i + 1];
        sr += hr * ur + hi * ui;
        si += hr * ui - hi * ur;
      }
    }
    y[2 * j] += sr;
    y[2 * j + 1] += si;
  }
}

// Re(aᴴ b) over interleaved vectors: the real form's dot product.
double Dot(const std::vector<double>& a, const std::vector<double>& b)
{
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k)
    sum += a[k] * b[k];
  return sum;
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

void CHermitianCholesky::DropFactor()
{
  cholmod_factor* factor = m_Impl->m_Factor;
  if (factor != nullptr && factor->xtype != CHOLMOD_PATTERN)
    cholmod_change_factor(CHOLMOD_PATTERN, factor->is_ll, factor->is_super, 1, 1, factor, &m_Impl->m_Common);
  m_Impl->FreeWork();
  m_Factorised = false;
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
  m_FactorNNZ = m_Impl->m_Common.lnz;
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

int CHermitianCholesky::SolveNear(const CView& lower, const double* b, double* x, int maxIterations, double tolerance,
                                  int* iterations)
{
  if (iterations != nullptr)
    *iterations = 0;
  if (!m_Factorised || !m_Impl->HasPattern(lower) || maxIterations < 1)
    return Solve(lower, b, x);
  // Conjugate gradients on the real form (real step lengths: H and the factor are Hermitian),
  // from y = 0.
  const std::size_t n2 = 2 * std::size_t(lower.n);
  std::vector<double> r(b, b + n2), z(n2), p(n2), q(n2), y(n2, 0.0);
  const auto precondition = [&](const std::vector<double>& from, std::vector<double>& to) {
    return SolveFactorised(from.data(), to.data()) == kSolved;
  };
  int steps = 0;
  const auto run = [&]() -> bool {
    if (!precondition(r, z))
      return false;
    p = z;
    double rz = Dot(r, z);
    const double first = rz;
    if (std::isnan(first))
      return false;
    if (first <= 0.0)
      return true;
    while (steps < maxIterations) {
      MultiplyLower(lower, p.data(), q.data());
      const double pq = Dot(p, q);
      if (!(pq > 0.0))
        return false;
      const double alpha = rz / pq;
      for (std::size_t i = 0; i < n2; ++i) {
        y[i] += alpha * p[i];
        r[i] -= alpha * q[i];
      }
      ++steps;
      if (!precondition(r, z))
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
      for (std::size_t i = 0; i < n2; ++i)
        p[i] = z[i] + beta * p[i];
    }
    return false;
  };
  if (!run())
    return Solve(lower, b, x);
  if (iterations != nullptr)
    *iterations = steps;
  std::copy(y.begin(), y.end(), x);
  return kSolved;
}

}
