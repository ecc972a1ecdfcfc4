#pragma once

#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace NJIX {

// METIS keeps its random state for the whole process: two of its orderings at once on different
// threads draw from one sequence, and each may come out otherwise than alone. Every ordering that
// may run METIS holds this lock while it runs (a nested dissection asked for; CHOLMOD's default
// choice, which tries METIS only where minimum degree fills a large system badly, from
// kDissectionUnknowns on), so that orderings found side by side on the pool are those found one at
// a time. The many small systems the pool orders at once by minimum degree take no lock.
// That sequence is the C library's own (rand, reseeded by srand at each ordering): any other draw
// from it in the process while an ordering runs changes that ordering too, so nothing else in the
// program may call rand (the progress strip's grain has its own generator).
inline std::mutex& MetisMutex()
{
  static std::mutex mutex;
  return mutex;
}
inline std::unique_lock<std::mutex> MetisOrderingLock(const cholmod_common& common, long n)
{
  const bool dissection = common.nmethods == 1 && (common.method[0].ordering == CHOLMOD_METIS ||
                                                    common.method[0].ordering == CHOLMOD_NESDIS);
  const bool byDefault = common.nmethods != 1 && n >= long(NSparseDirect::CCholesky::kDissectionUnknowns);
  return dissection || byDefault ? std::unique_lock<std::mutex>(MetisMutex()) : std::unique_lock<std::mutex>();
}

// A CHOLMOD factor with its common block, its solves' work space and the pattern it was analysed
// for: what the real and the complex Cholesky factors hold alike. A view below is a
// column-compressed matrix with n, colStart, rowIndex and values.
struct CCholmodFactor
{
  // --- construction

  CCholmodFactor()
  {
    cholmod_start(&m_Common);
    m_Common.print = 0; // failures come back as result codes, never as printed text
    // LLᵀ (LLᴴ) stops at the first pivot that is not positive instead of factorising an indefinite
    // matrix without a word.
    m_Common.final_ll = 1;
  }
  CCholmodFactor(const CCholmodFactor&) = delete;
  CCholmodFactor& operator=(const CCholmodFactor&) = delete;
  ~CCholmodFactor()
  {
    FreeFactor();
    FreeWork();
    cholmod_finish(&m_Common);
  }

  // --- queries

  // The result code of a failed CHOLMOD call from its status.
  static int FromCholmodStatus(int status)
  {
    // TOO_LARGE is an integer overflow of a size: the problem does not fit, as out of memory.
    return status == CHOLMOD_OUT_OF_MEMORY || status == CHOLMOD_TOO_LARGE ? NSparseDirect::kOutOfMemory
                                                                          : NSparseDirect::kFailed;
  }

  // Wraps the view for CHOLMOD without copying; CHOLMOD only reads it. xtype CHOLMOD_REAL or
  // CHOLMOD_COMPLEX (values then hold n re, im pairs).
  template <class TView>
  static cholmod_sparse View(const TView& A, int stype, int xtype)
  {
    cholmod_sparse view{};
    view.nrow = std::size_t(A.n);
    view.ncol = std::size_t(A.n);
    view.nzmax = std::size_t(A.colStart[A.n]);
    view.p = const_cast<int*>(A.colStart);
    view.i = const_cast<int*>(A.rowIndex);
    view.x = const_cast<double*>(A.values);
    view.stype = stype;
    view.itype = CHOLMOD_INT;
    view.xtype = xtype;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    return view;
  }

  // Whether there is a factor analysed for A's pattern (O(nnz)).
  template <class TView>
  bool HasPattern(const TView& A) const
  {
    if (m_Factor == nullptr || std::size_t(A.n) + 1 != m_ColStart.size())
      return false;
    const int nnz = A.colStart[A.n];
    // A view of the analysed pattern itself (a leading block packed in place).
    if (A.colStart == m_ColStart.data() && A.rowIndex == m_RowIndex.data())
      return true;
    return std::equal(A.colStart, A.colStart + A.n + 1, m_ColStart.begin()) && std::size_t(nnz) == m_RowIndex.size() &&
           std::equal(A.rowIndex, A.rowIndex + nnz, m_RowIndex.begin());
  }

  // --- operations

  // The analysis of A under perm (A's n columns, each once) instead of CHOLMOD's own orderings;
  // null on failure, with the status in m_Common.
  cholmod_factor* AnalyseInOrder(cholmod_sparse& A, int* perm)
  {
    const int savedMethods = m_Common.nmethods;
    const int savedOrdering = m_Common.method[0].ordering;
    m_Common.nmethods = 1;
    m_Common.method[0].ordering = CHOLMOD_GIVEN;
    cholmod_factor* const factor = cholmod_analyze_p(&A, perm, nullptr, 0, &m_Common);
    m_Common.nmethods = savedMethods;
    m_Common.method[0].ordering = savedOrdering;
    return factor;
  }
  // Keeps A's pattern as the analysed one; may throw std::bad_alloc.
  template <class TView>
  void KeepPattern(const TView& A)
  {
    m_ColStart.assign(A.colStart, A.colStart + A.n + 1);
    m_RowIndex.assign(A.rowIndex, A.rowIndex + A.colStart[A.n]);
  }
  void FreeWork()
  {
    for (cholmod_dense** dense : {&m_X, &m_Y, &m_E})
      if (*dense != nullptr)
        cholmod_free_dense(dense, &m_Common);
  }
  // Lets the factor's values and the solves' work space go, keeping the analysis.
  void DropValues()
  {
    if (m_Factor != nullptr && m_Factor->xtype != CHOLMOD_PATTERN)
      cholmod_change_factor(CHOLMOD_PATTERN, m_Factor->is_ll, m_Factor->is_super, 1, 1, m_Factor, &m_Common);
    FreeWork();
  }
  void FreeFactor()
  {
    if (m_Factor != nullptr)
      cholmod_free_factor(&m_Factor, &m_Common);
    m_ColStart.clear();
    m_RowIndex.clear();
  }

  // --- data

  cholmod_common m_Common{};
  cholmod_factor* m_Factor = nullptr;
  // Solution and work space of the solves, kept for the next one (many solves per factor).
  cholmod_dense* m_X = nullptr;
  cholmod_dense* m_Y = nullptr;
  cholmod_dense* m_E = nullptr;
  // The analysed pattern, compared with each new system's.
  std::vector<int> m_ColStart;
  std::vector<int> m_RowIndex;
};

}
