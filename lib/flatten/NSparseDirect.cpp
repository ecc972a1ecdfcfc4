#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSubtreePlan.h"
#include "lib/flatten/CSupernodalNumeric.h"
#include "lib/flatten/NSparseDirectDetail.h"

#include <SuiteSparse_config.h>
#include <btf.h>
#include <amd.h>
#include <cholmod.h>
#include <omp.h>
#include <slu_ddefs.h>
#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstring>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <new>
#include <vector>

extern "C" {
// OpenBLAS's thread control; OpenBLAS is the BLAS under the solvers.
void openblas_set_num_threads(int count);
}

namespace NJIX::NSparseDirect {

using namespace Detail;

namespace {

// BLAS threads for the solvers, measured with bench/bench_solve --threads-study on the 16-core
// development machine, on the cotangent Laplacian of a 700 x 700 vertex grid (980,000 unknowns).
// OpenBLAS starts one thread per core, and that is the worst choice: with 16 threads the Cholesky
// factorisation took 11 to 40 s and UMFPACK's 16 to 119 s (the more so the busier the machine),
// against 3 to 5 s and 7 to 8 s with one thread. The fronts of a 2D mesh are small, so the
// threads mostly wake and wait, competing with CHOLMOD's OpenMP threads and the rest of the
// program. Two and four threads were at best within the noise of one and slower under load: one
// thread is the fastest choice.
constexpr int kPinnedBlasThreads = 1;

std::once_flag s_blasPinned;
std::atomic<bool> s_blasSetByCaller{false};
// --- test-only allocation failures

std::atomic<bool> s_failArmed{false};
std::atomic<long> s_failAllowed{0};
std::atomic<long> s_allocCount{0};
SuiteSparse_config_struct s_savedConfig{};

void* FailingMalloc(size_t size)
{
  return Testing::AllowAllocation() ? s_savedConfig.malloc_func(size) : nullptr;
}

void* FailingCalloc(size_t count, size_t size)
{
  return Testing::AllowAllocation() ? s_savedConfig.calloc_func(count, size) : nullptr;
}

void* FailingRealloc(void* block, size_t size)
{
  return Testing::AllowAllocation() ? s_savedConfig.realloc_func(block, size) : nullptr;
}

// --- status mapping

int FromUmfpackStatus(int status)
{
  switch (status) {
  case UMFPACK_OK:
  // The determinant is not asked for; its range says nothing of the solution.
  case UMFPACK_WARNING_determinant_underflow:
  case UMFPACK_WARNING_determinant_overflow:
    return kSolved;
  case UMFPACK_ERROR_out_of_memory:
    return kOutOfMemory;
  default: // UMFPACK_WARNING_singular_matrix and every other error
    return kFailed;
  }
}

// --- owners of solver objects, released on every return

struct CUmfpackSymbolic
{
  void* m_Ptr = nullptr;
  CUmfpackSymbolic() = default;
  CUmfpackSymbolic(const CUmfpackSymbolic&) = delete;
  CUmfpackSymbolic& operator=(const CUmfpackSymbolic&) = delete;
  ~CUmfpackSymbolic()
  {
    if (m_Ptr != nullptr)
      umfpack_di_free_symbolic(&m_Ptr);
  }
};

struct CUmfpackNumeric
{
  void* m_Ptr = nullptr;
  CUmfpackNumeric() = default;
  CUmfpackNumeric(const CUmfpackNumeric&) = delete;
  CUmfpackNumeric& operator=(const CUmfpackNumeric&) = delete;
  ~CUmfpackNumeric()
  {
    if (m_Ptr != nullptr)
      umfpack_di_free_numeric(&m_Ptr);
  }
};

// Whether A has a zero-free diagonal under some column permutation (a perfect matching of rows to
// columns, Duff 1981). Without one A is singular whatever its values. kOutOfMemory when the
// work arrays cannot be had.
int CheckStructurallyNonsingular(const CCompressedView& A, bool& nonsingular)
{
  const auto hasDiagonal = [&A](int j) {
    return std::binary_search(A.rowIndex + A.colStart[j], A.rowIndex + A.colStart[j + 1], j);
  };
  int j = 0;
  while (j < A.n && hasDiagonal(j))
    ++j;
  if (j == A.n) {
    nonsingular = true;
    return kSolved;
  }
  try {
    std::vector<int> match(size_t(A.n));
    std::vector<int> work(5 * size_t(A.n));
    double effort = 0.0;
    const int matched = btf_maxtrans(A.n, A.n, const_cast<int*>(A.colStart),
                                     const_cast<int*>(A.rowIndex), 0.0, &effort, match.data(),
                                     work.data());
    nonsingular = matched == A.n;
    return kSolved;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

// Outcome of a Cholesky attempt: a result code, or the news that A is not for Cholesky.
constexpr int kNotForCholesky = -1;

int TryCholesky(const CCompressedView& A, const double* b, double* x, CSolveReport* report)
{
  KeepOpenMPToThisThread();
  // One CHOLMOD session: the factor and the solution (m_X). Its LLᵀ stops at a non-positive pivot,
  // which is how an indefinite matrix gets to LU.
  CCholmodFactor session;
  cholmod_common* common = &session.m_Common;

  // Cholesky reads only the lower triangle: a caller's mistaken mark would silently solve another
  // matrix. A numeric symmetry test costs one pass over the entries.
  const CClock::time_point analyseStart = CClock::now();
  cholmod_sparse view = CholmodView(A, 0);
  const int symmetry = SymmetryOf(view, common);
  if (symmetry < 0)
    return CCholmodFactor::FromCholmodStatus(common->status);
  if (symmetry != CHOLMOD_MM_SYMMETRIC_POSDIAG)
    return kNotForCholesky;

  view.stype = -1;
  {
    const std::unique_lock<std::mutex> ordering = MetisOrderingLock(*common, long(view.ncol));
    session.m_Factor = cholmod_analyze(&view, common);
  }
  if (report != nullptr)
    report->m_AnalyseSec += SecondsSince(analyseStart);
  if (session.m_Factor == nullptr)
    return CCholmodFactor::FromCholmodStatus(common->status);

  const CClock::time_point factoriseStart = CClock::now();
  cholmod_factorize(&view, session.m_Factor, common);
  if (report != nullptr)
    report->m_FactoriseSec += SecondsSince(factoriseStart);
  if (common->status == CHOLMOD_NOT_POSDEF)
    return kNotForCholesky;
  if (common->status < CHOLMOD_OK)
    return CCholmodFactor::FromCholmodStatus(common->status);

  const CClock::time_point solveStart = CClock::now();
  cholmod_dense rhs{};
  rhs.nrow = size_t(A.n);
  rhs.ncol = 1;
  rhs.nzmax = size_t(A.n);
  rhs.d = size_t(A.n);
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  session.m_X = cholmod_solve(CHOLMOD_A, session.m_Factor, &rhs, common);
  if (session.m_X == nullptr)
    return CCholmodFactor::FromCholmodStatus(common->status);
  const double* solution = static_cast<const double*>(session.m_X->x);
  std::copy_n(solution, A.n, x);
  if (report != nullptr) {
    report->m_SolveSec += SecondsSince(solveStart);
    report->m_Solver = ESolver::CHOLMOD;
    report->m_FactorNNZ = common->lnz;
    report->m_SolverPeakBytes = double(common->memory_usage);
  }
  return kSolved;
}

}

int SolveSuperLU(const CCompressedView& A, const double* b, double* x, CSolveReport* report)
{
  PinBlasThreads();
  if (report != nullptr)
    report->m_Solver = ESolver::SuperLU;
  const int n = A.n;

  // SuperLU reads past a column's row subscripts when elimination leaves the column no candidate
  // pivot row, which only a structurally singular matrix can cause: answer such a matrix first.
  bool nonsingular = false;
  const int structure = CheckStructurallyNonsingular(A, nonsingular);
  if (structure != kSolved)
    return structure;
  if (!nonsingular)
    return kFailed;

  // The arrays stay owned by the caller: only the wrapping store is released below.
  SuperMatrix matrix{};
  dCreate_CompCol_Matrix(&matrix, n, n, A.colStart[n], const_cast<double*>(A.values),
                         const_cast<int*>(A.rowIndex), const_cast<int*>(A.colStart), SLU_NC, SLU_D,
                         SLU_GE);

  superlu_options_t options;
  set_default_options(&options);
  options.ColPerm = MMD_AT_PLUS_A;
  options.SymmetricMode = NO;
  options.DiagPivotThresh = 0.001;

  double* rhs = Testing::AllowAllocation() ? doubleMalloc(n) : nullptr;
  int* rowPerm = rhs != nullptr && Testing::AllowAllocation() ? intMalloc(n) : nullptr;
  int* colPerm = rowPerm != nullptr && Testing::AllowAllocation() ? intMalloc(n) : nullptr;
  if (colPerm == nullptr) {
    superlu_free(rowPerm);
    superlu_free(rhs);
    Destroy_SuperMatrix_Store(&matrix);
    return kOutOfMemory;
  }
  std::copy_n(b, n, rhs);
  SuperMatrix rhsMatrix{};
  dCreate_Dense_Matrix(&rhsMatrix, n, 1, rhs, n, SLU_DN, SLU_D, SLU_GE);

  SuperLUStat_t stat;
  StatInit(&stat);
  // dgssv creates the factors only when it gets as far as the factorisation: an allocation failure
  // inside leaves them unset, so they start empty and are released only when set.
  SuperMatrix lower{};
  SuperMatrix upper{};
  int info = 0;
  dgssv(&options, &matrix, colPerm, rowPerm, &lower, &upper, &rhsMatrix, &stat, &info);

  if (info == 0)
    std::copy_n(rhs, n, x);
  if (report != nullptr) {
    report->m_AnalyseSec += stat.utime[COLPERM] + stat.utime[ETREE];
    report->m_FactoriseSec += stat.utime[FACT];
    report->m_SolveSec += stat.utime[SOLVE];
    if (lower.Store != nullptr && upper.Store != nullptr) {
      mem_usage_t memory{};
      dQuerySpace(&lower, &upper, &memory);
      report->m_SolverPeakBytes = memory.total_needed;
      report->m_FactorNNZ = double(static_cast<SCformat*>(lower.Store)->nnz) +
                            double(static_cast<NCformat*>(upper.Store)->nnz);
    }
  }

  superlu_free(rhs);
  superlu_free(rowPerm);
  superlu_free(colPerm);
  Destroy_SuperMatrix_Store(&rhsMatrix);
  if (lower.Store != nullptr)
    Destroy_SuperNode_Matrix(&lower);
  if (upper.Store != nullptr)
    Destroy_CompCol_Matrix(&upper);
  Destroy_SuperMatrix_Store(&matrix);
  StatFree(&stat);

  if (info == 0)
    return kSolved;
  // SuperLU reports a failed allocation as the bytes allocated so far plus n.
  return info > n ? kOutOfMemory : kFailed;
}

int SolveUmfpack(const CCompressedView& A, bool structSym, const double* b, double* x,
                CSolveReport* report)
{
  PinBlasThreads();
  if (report != nullptr)
    report->m_Solver = ESolver::UMFPACK;

  double control[UMFPACK_CONTROL];
  double info[UMFPACK_INFO];
  umfpack_di_defaults(control);
  control[UMFPACK_STRATEGY] = structSym ? UMFPACK_STRATEGY_SYMMETRIC : UMFPACK_STRATEGY_AUTO;

  const CClock::time_point analyseStart = CClock::now();
  CUmfpackSymbolic symbolic;
  int status = umfpack_di_symbolic(A.n, A.n, A.colStart, A.rowIndex, A.values, &symbolic.m_Ptr,
                                   control, info);
  if (report != nullptr)
    report->m_AnalyseSec += SecondsSince(analyseStart);
  if (status != UMFPACK_OK)
    return status == UMFPACK_ERROR_out_of_memory ? kOutOfMemory : kFailed;

  const CClock::time_point factoriseStart = CClock::now();
  CUmfpackNumeric numeric;
  status = umfpack_di_numeric(A.colStart, A.rowIndex, A.values, symbolic.m_Ptr, &numeric.m_Ptr,
                              control, info);
  if (report != nullptr) {
    report->m_FactoriseSec += SecondsSince(factoriseStart);
    report->m_FactorNNZ = info[UMFPACK_LNZ] + info[UMFPACK_UNZ];
    report->m_SolverPeakBytes = info[UMFPACK_PEAK_MEMORY] * info[UMFPACK_SIZE_OF_UNIT];
  }
  if (FromUmfpackStatus(status) != kSolved)
    return FromUmfpackStatus(status);

  // The solve writes its output as it goes: keep x as it was until it succeeds.
  const CClock::time_point solveStart = CClock::now();
  std::vector<double> solution;
  try {
    solution.resize(size_t(A.n));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  status = umfpack_di_solve(UMFPACK_A, A.colStart, A.rowIndex, A.values, solution.data(), b,
                            numeric.m_Ptr, control, info);
  if (FromUmfpackStatus(status) != kSolved)
    return FromUmfpackStatus(status);
  std::copy(solution.begin(), solution.end(), x);
  if (report != nullptr)
    report->m_SolveSec += SecondsSince(solveStart);
  return kSolved;
}

int SolveSymPosDef(const CCompressedView& A, const double* b, double* x, CSolveReport* report)
{
  PinBlasThreads();
  const int cholesky = TryCholesky(A, b, x, report);
  if (cholesky != kNotForCholesky)
    return cholesky;
  // The session is closed and its memory released before LU starts.
  if (report != nullptr)
    report->m_CholeskyFellBack = true;
  return SolveUmfpack(A, true, b, x, report);
}

std::vector<int> VertexOrder(const CCompressedView& lowerPattern)
{
  if (lowerPattern.n <= 0)
    return {};
  cholmod_common common{};
  cholmod_start(&common);
  common.print = 0;
  KeepOpenMPToThisThread();
  cholmod_sparse view = CholmodView(lowerPattern, -1);
  view.x = nullptr;
  view.xtype = CHOLMOD_PATTERN;
  std::vector<int> perm;
  try {
    perm.resize(size_t(lowerPattern.n));
    // METIS's own nested dissection (CHOLMOD's would refine each part by constrained minimum
    // degree: on a mesh's vertex graph a fifth slower, for a factor within 2 % of its size).
    const std::lock_guard<std::mutex> ordering(MetisMutex());
    if (!cholmod_metis(&view, nullptr, 0, 1, perm.data(), &common))
      perm.clear();
  } catch (const std::bad_alloc&) {
    perm.clear();
  }
  cholmod_finish(&common);
  return perm;
}

std::vector<int> MinimumDegreeVertexOrder(const CCompressedView& lowerPattern)
{
  if (lowerPattern.n <= 0)
    return {};
  std::vector<int> perm;
  try {
    perm.resize(size_t(lowerPattern.n));
    // AMD forms the pattern of A + Aᵀ itself from the lower triangle.
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    if (amd_order(lowerPattern.n, lowerPattern.colStart, lowerPattern.rowIndex, perm.data(), control, info) < AMD_OK)
      perm.clear();
  } catch (const std::bad_alloc&) {
    perm.clear();
  }
  return perm;
}

void SetBlasThreads(int count)
{
  s_blasSetByCaller = true;
  openblas_set_num_threads(std::max(count, 1));
}

void PinBlasThreads()
{
  std::call_once(s_blasPinned, [] {
    if (!s_blasSetByCaller)
      openblas_set_num_threads(kPinnedBlasThreads);
  });
}

namespace Testing {

bool& AnalyseVertexPairs()
{
  static bool byPairs = true;
  return byPairs;
}

long VertexPairAnalyses()
{
  return s_vertexPairAnalyses.load();
}

void SetPanelledColumns(int columns)
{
  g_SplitColumns = columns > 0 ? columns : kSplitColumns;
}

void SetPlannedSweepEntries(double entries)
{
  g_MinPlannedEntries = entries > 0.0 ? entries : kMinPlannedEntries;
}

void FailAllocationsAfter(long allowed)
{
  if (!s_failArmed.load()) {
    s_savedConfig = SuiteSparse_config;
    SuiteSparse_config.malloc_func = FailingMalloc;
    SuiteSparse_config.calloc_func = FailingCalloc;
    SuiteSparse_config.realloc_func = FailingRealloc;
  }
  s_failAllowed = allowed;
  s_allocCount = 0;
  s_failArmed = true;
}

void StopFailingAllocations()
{
  if (!s_failArmed.exchange(false))
    return;
  SuiteSparse_config.malloc_func = s_savedConfig.malloc_func;
  SuiteSparse_config.calloc_func = s_savedConfig.calloc_func;
  SuiteSparse_config.realloc_func = s_savedConfig.realloc_func;
}

long AllocationCount()
{
  return s_allocCount.load();
}

bool AllowAllocation()
{
  if (!s_failArmed.load())
    return true;
  return s_allocCount.fetch_add(1) < s_failAllowed.load();
}

}

}
