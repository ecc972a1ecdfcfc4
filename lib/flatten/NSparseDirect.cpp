#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CSupernodalNumeric.h"

#include <SuiteSparse_config.h>
#include <btf.h>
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

// Entries of a supernodal factor from which the library's own numerical factorisation runs
// instead of CHOLMOD's: below, the workers' start costs more than they share.
constexpr double kOwnNumericEntries = 400000.0;

std::once_flag s_blasPinned;
std::atomic<bool> s_blasSetByCaller{false};

// CHOLMOD opens OpenMP regions of a fixed four threads for small loops of every supernode. On a
// busy machine the threads waited for each other at each region's end (the factorisation of the
// 700 x 700 grid Laplacian took 7 to 58 s instead of 3 to 4 s), and between regions they spin: in
// two of six runs of nefertiti-1m's unfold they took 270 to 300 s of processor time where the
// work itself takes 80 s, and the unfold took 130 to 155 s instead of 70 to 90 s. The regions run
// on the calling thread alone (a setting of that thread only; other OpenMP users keep theirs).
void KeepOpenMPToThisThread()
{
  omp_set_dynamic(1);
  omp_set_max_active_levels(0);
}

using CClock = std::chrono::steady_clock;

double SecondsSince(CClock::time_point start)
{
  return std::chrono::duration<double>(CClock::now() - start).count();
}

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

int FromCholmodStatus(int status)
{
  // TOO_LARGE is an integer overflow of a size: the problem does not fit, as out of memory.
  return status == CHOLMOD_OUT_OF_MEMORY || status == CHOLMOD_TOO_LARGE ? kOutOfMemory : kFailed;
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

// One CHOLMOD session: the common block with its workspace, the factor and the solution.
struct CCholmodSession
{
  cholmod_common m_Common{};
  cholmod_factor* m_Factor = nullptr;
  cholmod_dense* m_Solution = nullptr;

  CCholmodSession()
  {
    cholmod_start(&m_Common);
    m_Common.print = 0; // failures come back as result codes, never as printed text
    // Simplicial LDLᵀ would factorise an indefinite matrix without a word; LLᵀ stops at the first
    // non-positive pivot, which is how an indefinite matrix gets to LU.
    m_Common.final_ll = 1;
  }
  CCholmodSession(const CCholmodSession&) = delete;
  CCholmodSession& operator=(const CCholmodSession&) = delete;
  ~CCholmodSession()
  {
    if (m_Solution != nullptr)
      cholmod_free_dense(&m_Solution, &m_Common);
    if (m_Factor != nullptr)
      cholmod_free_factor(&m_Factor, &m_Common);
    cholmod_finish(&m_Common);
  }
};

// Wraps the view for CHOLMOD without copying; CHOLMOD only reads it.
cholmod_sparse CholmodView(const CCompressedView& A, int stype)
{
  cholmod_sparse view{};
  view.nrow = size_t(A.n);
  view.ncol = size_t(A.n);
  view.nzmax = size_t(A.colStart[A.n]);
  view.p = const_cast<int*>(A.colStart);
  view.i = const_cast<int*>(A.rowIndex);
  view.x = const_cast<double*>(A.values);
  view.stype = stype;
  view.itype = CHOLMOD_INT;
  view.xtype = CHOLMOD_REAL;
  view.dtype = CHOLMOD_DOUBLE;
  view.sorted = 1;
  view.packed = 1;
  return view;
}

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
  CCholmodSession session;
  cholmod_common* common = &session.m_Common;

  // Cholesky reads only the lower triangle: a caller's mistaken mark would silently solve another
  // matrix. A numeric symmetry test costs one pass over the entries.
  const CClock::time_point analyseStart = CClock::now();
  cholmod_sparse view = CholmodView(A, 0);
  int matched = 0, patternMatched = 0, offDiagonal = 0, diagonal = 0;
  const int symmetry =
      cholmod_symmetry(&view, 1, &matched, &patternMatched, &offDiagonal, &diagonal, common);
  if (symmetry < 0)
    return FromCholmodStatus(common->status);
  if (symmetry != CHOLMOD_MM_SYMMETRIC_POSDIAG)
    return kNotForCholesky;

  view.stype = -1;
  session.m_Factor = cholmod_analyze(&view, common);
  if (report != nullptr)
    report->m_AnalyseSec += SecondsSince(analyseStart);
  if (session.m_Factor == nullptr)
    return FromCholmodStatus(common->status);

  const CClock::time_point factoriseStart = CClock::now();
  cholmod_factorize(&view, session.m_Factor, common);
  if (report != nullptr)
    report->m_FactoriseSec += SecondsSince(factoriseStart);
  if (common->status == CHOLMOD_NOT_POSDEF)
    return kNotForCholesky;
  if (common->status < CHOLMOD_OK)
    return FromCholmodStatus(common->status);

  const CClock::time_point solveStart = CClock::now();
  cholmod_dense rhs{};
  rhs.nrow = size_t(A.n);
  rhs.ncol = 1;
  rhs.nzmax = size_t(A.n);
  rhs.d = size_t(A.n);
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  session.m_Solution = cholmod_solve(CHOLMOD_A, session.m_Factor, &rhs, common);
  if (session.m_Solution == nullptr)
    return FromCholmodStatus(common->status);
  const double* solution = static_cast<const double*>(session.m_Solution->x);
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

// --- CCholesky

// The supernodes of a postordered factor cut into subtrees of its elimination tree, solved side by
// side, and the supernodes above them (the top), solved by one thread meanwhile. A subtree's
// columns take updates from its own supernodes only, so its forward sweep runs alone on its own
// rows; the walk over the top then makes its updates of the rows above it, and the top's own, in
// the serial sweep's order, each subtree's once it is done. The backward sweep walks the top down
// and each subtree follows once the walk has passed it, reading only its own rows and the top's.
// Every entry goes through the serial sweeps' operations in their order: the same bits for any cut
// and any thread count.
struct CSubtreePlan
{
  struct CPiece
  {
    int from = 0, to = 0; // supernodes [from, to)
    double work = 0.0;
  };
  // Updates of rows outside a supernode's own subtree (or its own columns, for the top), from
  // entry `from` of its row list on.
  struct CSource
  {
    int s = 0, from = 0;
  };
  // Sources run in order, then the triangle of a top supernode (or none).
  struct CGroup
  {
    std::size_t first = 0, last = 0; // sources [first, last)
    std::size_t pieces = 0;          // pieces [0, pieces) done before it
    int triangle = -1;
  };
  std::vector<CPiece> pieces;        // ascending
  std::vector<int> top;              // supernodes in no piece, ascending
  std::vector<int> insideEnd;        // supernode of a piece -> end of its row list inside the piece
  std::vector<CSource> sources;
  std::vector<CGroup> groups;
  // What the plan was made for.
  const void* factor = nullptr;
  int analysis = -1;
  unsigned int threads = 0;
};

namespace {

struct CSupernodes
{
  std::ptrdiff_t nsuper = 0;
  const int* super = nullptr;
  const int* pi = nullptr;
  const int* px = nullptr;
  const int* rows = nullptr;
  const double* values = nullptr;

  explicit CSupernodes(const cholmod_factor& factor)
    : nsuper(std::ptrdiff_t(factor.nsuper)), super(static_cast<const int*>(factor.super)),
      pi(static_cast<const int*>(factor.pi)), px(static_cast<const int*>(factor.px)),
      rows(static_cast<const int*>(factor.s)), values(static_cast<const double*>(factor.x))
  {
  }
  int Cols(std::ptrdiff_t s) const { return super[s + 1] - super[s]; }
  int Rows(std::ptrdiff_t s) const { return pi[s + 1] - pi[s]; }
};

// Parents, subtree work and children of the supernodes; false when they are not in a postorder
// (a subtree is then not a range of them).
struct CSuperTree
{
  std::vector<int> parent, lowest, childStart, children;
  std::vector<double> work;
  double total = 0.0;

  bool Make(const CSupernodes& f)
  {
    const auto m = static_cast<std::size_t>(f.nsuper);
    std::vector<int> superOf(std::size_t(f.super[f.nsuper]), 0);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      std::fill(superOf.begin() + f.super[s], superOf.begin() + f.super[s + 1], int(s));
    parent.assign(m, -1);
    lowest.resize(m);
    std::iota(lowest.begin(), lowest.end(), 0);
    std::vector<int> count(m, 1);
    work.assign(m, 0.0);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s) {
      const auto k = std::size_t(s);
      const double own = double(f.Cols(s)) * double(f.Rows(s));
      work[k] += own;
      total += own;
      if (f.Rows(s) > f.Cols(s)) {
        const int p = superOf[std::size_t(f.rows[f.pi[s] + f.Cols(s)])];
        if (p <= s)
          return false;
        const auto pk = std::size_t(p);
        parent[k] = p;
        work[pk] += work[k];
        count[pk] += count[k];
        lowest[pk] = std::min(lowest[pk], lowest[k]);
      }
      if (lowest[k] != s - count[k] + 1)
        return false;
    }
    childStart.assign(m + 1, 0);
    children.resize(m);
    for (std::size_t k = 0; k < m; ++k)
      if (parent[k] >= 0)
        ++childStart[std::size_t(parent[k]) + 1];
    for (std::size_t k = 0; k < m; ++k)
      childStart[k + 1] += childStart[k];
    std::vector<int> fill(childStart.begin(), childStart.end() - 1);
    for (std::size_t k = 0; k < m; ++k)
      if (parent[k] >= 0)
        children[std::size_t(fill[std::size_t(parent[k])]++)] = int(k);
    return true;
  }
};

// The tree cut into subtrees of at most `share` of the work each, the heavier ones split at their
// root, and the time that bounds a solve by them, in entries: the top's walk and the heaviest
// subtree (the walk waits for it on the way up, and it waits for the walk on the way down).
struct CCut
{
  std::vector<CSubtreePlan::CPiece> pieces;
  std::vector<int> top;
  double cost = 0.0;
};

CCut CutAt(const CSupernodes& f, const CSuperTree& tree, double share)
{
  CCut cut;
  std::vector<int> stack;
  for (std::size_t k = 0; k < tree.parent.size(); ++k)
    if (tree.parent[k] < 0)
      stack.push_back(int(k));
  double heaviest = 0.0;
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    const auto k = std::size_t(s);
    if (tree.work[k] <= share || tree.childStart[k] == tree.childStart[k + 1]) {
      cut.pieces.push_back({tree.lowest[k], s + 1, tree.work[k]});
      heaviest = std::max(heaviest, tree.work[k]);
      continue;
    }
    cut.top.push_back(s);
    cut.cost += double(f.Cols(s)) * double(f.Rows(s));
    for (int c = tree.childStart[k]; c < tree.childStart[k + 1]; ++c)
      stack.push_back(tree.children[std::size_t(c)]);
  }
  cut.cost += heaviest;
  return cut;
}

// The cut of the least bound among shares of a quarter to four times the work per thread, and the
// sweep above it laid out. False when the supernodes are not in a postorder or nothing splits.
bool MakePlan(const CSupernodes& f, unsigned int threads, CSubtreePlan& plan)
{
  plan.pieces.clear();
  plan.top.clear();
  plan.sources.clear();
  plan.groups.clear();
  CSuperTree tree;
  if (f.nsuper < 2 || threads < 2 || !tree.Make(f))
    return false;
  const auto m = static_cast<std::size_t>(f.nsuper);
  CCut best;
  bool found = false;
  for (const double perThread : {0.25, 0.5, 1.0, 2.0, 4.0}) {
    CCut cut = CutAt(f, tree, tree.total / (perThread * double(threads)));
    if (cut.pieces.size() >= 2 && (!found || cut.cost < best.cost)) {
      best = std::move(cut);
      found = true;
    }
  }
  plan.pieces = std::move(best.pieces);
  plan.top = std::move(best.top);
  if (plan.pieces.size() < 2)
    return false;
  std::sort(plan.pieces.begin(), plan.pieces.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  std::sort(plan.top.begin(), plan.top.end());

  // The walk in the serial order: each piece's updates of the rows above it, each top supernode's
  // triangle and then its updates of the rows above it.
  plan.insideEnd.assign(m, 0);
  const auto addSource = [&](int s, int from) {
    if (from < f.Rows(s))
      plan.sources.push_back({s, from});
  };
  plan.groups.push_back({});
  std::size_t next = 0, nextTop = 0;
  for (std::ptrdiff_t s = 0; s < f.nsuper;) {
    if (next < plan.pieces.size() && plan.pieces[next].from == s) {
      const CSubtreePlan::CPiece& piece = plan.pieces[next++];
      const int end = f.super[piece.to];
      for (; s < piece.to; ++s) {
        const int* list = f.rows + f.pi[s];
        const int from = int(std::lower_bound(list + f.Cols(s), list + f.Rows(s), end) - list);
        plan.insideEnd[std::size_t(s)] = from;
        addSource(int(s), from);
      }
      continue;
    }
    // A top supernode: the updates so far reach its columns first.
    ++nextTop;
    plan.groups.back().last = plan.sources.size();
    plan.groups.back().pieces = next;
    plan.groups.back().triangle = int(s);
    plan.groups.push_back({plan.sources.size(), plan.sources.size(), next, -1});
    addSource(int(s), f.Cols(s));
    ++s;
  }
  plan.groups.back().last = plan.sources.size();
  plan.groups.back().pieces = next;
  return nextTop == plan.top.size();
}

}

struct CCholesky::CImpl
{
  cholmod_common m_Common{};
  cholmod_factor* m_Factor = nullptr;
  // Solution and work space of the solves, kept for the next one (many solves per factor).
  cholmod_dense* m_X = nullptr;
  cholmod_dense* m_Y = nullptr;
  cholmod_dense* m_E = nullptr;
  // The analysed pattern, compared with each new system's.
  std::vector<int> m_ColStart;
  std::vector<int> m_RowIndex;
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

  CImpl()
  {
    cholmod_start(&m_Common);
    m_Common.print = 0;
    // As in TryCholesky: LLᵀ stops at a non-positive pivot instead of factorising an indefinite
    // matrix without a word.
    m_Common.final_ll = 1;
  }
  CImpl(const CImpl&) = delete;
  CImpl& operator=(const CImpl&) = delete;
  ~CImpl()
  {
    FreeFactor();
    FreeWork();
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
};

CCholesky::CCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CCholesky::~CCholesky() = default;

void CCholesky::Reset()
{
  m_Impl->FreeFactor();
  m_Impl->m_KeptPerm.clear();
  m_Factorised = false;
  m_NotPosDef = false;
}

void CCholesky::DropFactor()
{
  cholmod_factor* factor = m_Impl->m_Factor;
  if (factor != nullptr && factor->xtype != CHOLMOD_PATTERN)
    cholmod_change_factor(CHOLMOD_PATTERN, factor->is_ll, factor->is_super, 1, 1, factor, &m_Impl->m_Common);
  m_Impl->FreeWork();
  m_Factorised = false;
}

bool CCholesky::HasPattern(const CCompressedView& A) const
{
  if (m_Impl->m_Factor == nullptr || size_t(A.n) + 1 != m_Impl->m_ColStart.size())
    return false;
  const int nnz = A.colStart[A.n];
  return std::equal(A.colStart, A.colStart + A.n + 1, m_Impl->m_ColStart.begin()) &&
         size_t(nnz) == m_Impl->m_RowIndex.size() &&
         std::equal(A.rowIndex, A.rowIndex + nnz, m_Impl->m_RowIndex.begin());
}

int CCholesky::Analyse(const CCompressedView& A, CSolveReport* report)
{
  PinBlasThreads();
  std::vector<int> kept = std::move(m_Impl->m_KeptPerm);
  Reset();
  const CClock::time_point start = CClock::now();
  cholmod_sparse view = CholmodView(A, -1);
  cholmod_common& common = m_Impl->m_Common;
  try {
    if (!kept.empty()) {
      // The kept permutation restricted to this size, then the columns it did not know.
      std::vector<int> perm;
      perm.reserve(size_t(A.n));
      for (const int j : kept)
        if (j < A.n)
          perm.push_back(j);
      for (int j = int(kept.size()); j < A.n; ++j)
        perm.push_back(j);
      const int savedMethods = common.nmethods;
      const int savedOrdering = common.method[0].ordering;
      common.nmethods = 1;
      common.method[0].ordering = CHOLMOD_GIVEN;
      m_Impl->m_Factor = cholmod_analyze_p(&view, perm.data(), nullptr, 0, &common);
      common.nmethods = savedMethods;
      common.method[0].ordering = savedOrdering;
      m_Impl->m_KeptPerm = std::move(kept);
    } else {
      m_Impl->m_Factor = cholmod_analyze(&view, &common);
      if (m_Impl->m_KeepOrdering && m_Impl->m_Factor != nullptr) {
        const int* perm = static_cast<const int*>(m_Impl->m_Factor->Perm);
        m_Impl->m_KeptPerm.assign(perm, perm + A.n);
      }
    }
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  if (report != nullptr)
    report->m_AnalyseSec += SecondsSince(start);
  if (m_Impl->m_Factor == nullptr)
    return FromCholmodStatus(common.status);
  try {
    m_Impl->m_ColStart.assign(A.colStart, A.colStart + A.n + 1);
    m_Impl->m_RowIndex.assign(A.rowIndex, A.rowIndex + A.colStart[A.n]);
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  ++m_AnalysesNB;
  return kSolved;
}

bool CCholesky::GivePermutation(std::vector<int> perm)
{
  // Only a permutation of 0 .. size − 1 extends to every later size.
  std::vector<bool> seen(perm.size(), false);
  for (const int j : perm) {
    if (j < 0 || size_t(j) >= perm.size() || seen[size_t(j)])
      return false;
    seen[size_t(j)] = true;
  }
  m_Impl->m_KeepOrdering = true;
  m_Impl->m_KeptPerm = std::move(perm);
  return !m_Impl->m_KeptPerm.empty();
}

const std::vector<int>& CCholesky::KeptPermutation() const
{
  return m_Impl->m_KeptPerm;
}

void CCholesky::KeepOrdering(bool keep)
{
  m_Impl->m_KeepOrdering = keep;
  if (!keep)
    m_Impl->m_KeptPerm.clear();
}

int CCholesky::Factorise(const CCompressedView& A, CSolveReport* report)
{
  PinBlasThreads();
  KeepOpenMPToThisThread();
  m_Factorised = false;
  m_NotPosDef = false;
  if (!HasPattern(A))
    return kFailed;
  cholmod_common* common = &m_Impl->m_Common;

  // Only the lower triangle is read: a matrix wrongly marked symmetric would silently be another.
  cholmod_sparse view = CholmodView(A, 0);
  int matched = 0, patternMatched = 0, offDiagonal = 0, diagonal = 0;
  const int symmetry =
      cholmod_symmetry(&view, 1, &matched, &patternMatched, &offDiagonal, &diagonal, common);
  if (symmetry < 0)
    return FromCholmodStatus(common->status);
  if (symmetry != CHOLMOD_MM_SYMMETRIC_POSDIAG) {
    m_NotPosDef = true;
    return kFailed;
  }

  const int factorised = FactoriseValues(A, report);
  return factorised == kSolved && m_NotPosDef ? kFailed : factorised;
}

bool CCholesky::TakesOwnNumeric() const
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  if (m_Impl->m_NumericChoice == ENumeric::Cholmod || !factor.is_super || factor.itype != CHOLMOD_INT)
    return false;
  return m_Impl->m_NumericChoice == ENumeric::Own ||
         double(static_cast<const int*>(factor.px)[factor.nsuper]) >= kOwnNumericEntries;
}

int CCholesky::FactoriseValues(const CCompressedView& A, CSolveReport* report)
{
  CImpl& impl = *m_Impl;
  cholmod_common* common = &impl.m_Common;
  const CClock::time_point start = CClock::now();
  const auto finish = [&] {
    if (report != nullptr) {
      report->m_FactoriseSec += SecondsSince(start);
      report->m_FactorNNZ = common->lnz;
      report->m_SolverPeakBytes = double(common->memory_usage);
    }
  };
  impl.m_OwnNumeric = false;
  if (TakesOwnNumeric()) {
    try {
      if (impl.m_NumericAnalysis != m_AnalysesNB) {
        impl.m_NumericAnalysis = m_AnalysesNB;
        impl.m_Numeric.Prepare(*impl.m_Factor, A);
      }
    } catch (const std::bad_alloc&) {
      impl.m_Numeric.Clear();
      return kOutOfMemory;
    }
  }
  if (TakesOwnNumeric() && impl.m_Numeric.Prepared()) {
    cholmod_factor* factor = impl.m_Factor;
    if (factor->xtype == CHOLMOD_PATTERN &&
        !cholmod_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, factor, common))
      return FromCholmodStatus(common->status);
    const CSupernodalNumeric::EResult result = impl.m_Numeric.Factorise(A.values, *factor);
    finish();
    if (result == CSupernodalNumeric::EResult::OutOfMemory)
      return kOutOfMemory;
    m_NotPosDef = result == CSupernodalNumeric::EResult::NotPosDef;
    m_Factorised = !m_NotPosDef;
    impl.m_OwnNumeric = m_Factorised;
    return kSolved;
  }
  cholmod_sparse view = CholmodView(A, -1);
  cholmod_factorize(&view, impl.m_Factor, common);
  finish();
  if (common->status == CHOLMOD_NOT_POSDEF) {
    m_NotPosDef = true;
    return kSolved;
  }
  if (common->status < CHOLMOD_OK)
    return FromCholmodStatus(common->status);
  m_Factorised = true;
  return kSolved;
}

void CCholesky::SetNumeric(ENumeric numeric)
{
  m_Impl->m_NumericChoice = numeric;
}

bool CCholesky::FactorisedByOwnKernel() const
{
  return m_Factorised && m_Impl->m_OwnNumeric;
}

void CCholesky::MergeSupernodes(bool wide)
{
  cholmod_common& common = m_Impl->m_Common;
  const std::size_t columns[2][3] = {{4, 16, 48}, {16, 48, 96}};
  const double zeros[2][3] = {{0.8, 0.1, 0.05}, {0.8, 0.2, 0.1}};
  for (unsigned int k = 0; k < 3; ++k) {
    common.nrelax[k] = columns[wide][k];
    common.zrelax[k] = zeros[wide][k];
  }
}

void CCholesky::SetOrdering(EOrdering ordering)
{
  cholmod_common& common = m_Impl->m_Common;
  if (ordering == EOrdering::MinimumDegree) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_AMD;
  } else if (ordering == EOrdering::NestedDissection) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_METIS;
  } else if (ordering == EOrdering::Dissection) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_NESDIS;
  } else {
    common.nmethods = 0;
    common.method[0].ordering = CHOLMOD_GIVEN;
  }
}

int CCholesky::SolveFactorised(const double* b, double* x, CSolveReport* report)
{
  return SolveFactorised(b, x, 1, report);
}

int CCholesky::SolveFactorised(const double* b, double* x, int columns, CSolveReport* report)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  const CClock::time_point start = CClock::now();
  const size_t n = m_Impl->m_Factor->n;
  cholmod_dense rhs{};
  rhs.nrow = n;
  rhs.ncol = size_t(columns);
  rhs.nzmax = n * size_t(columns);
  rhs.d = n;
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  if (!cholmod_solve2(CHOLMOD_A, m_Impl->m_Factor, &rhs, nullptr, &m_Impl->m_X, nullptr, &m_Impl->m_Y,
                      &m_Impl->m_E, &m_Impl->m_Common)) {
    const int code = FromCholmodStatus(m_Impl->m_Common.status);
    m_Impl->FreeWork();
    return code;
  }
  std::copy_n(static_cast<const double*>(m_Impl->m_X->x), n * size_t(columns), x);
  if (report != nullptr) {
    report->m_SolveSec += SecondsSince(start);
    report->m_Solver = ESolver::CHOLMOD;
  }
  return kSolved;
}

namespace {

// Rows a thread permutes at least, and the factor entries from which the sweeps go by subtrees
// (below, the pool's hand-offs cost more than they share).
constexpr std::size_t kMinPermutedPerThread = 4096;
constexpr double kMinPlannedEntries = 200000.0;

// Two or four doubles side by side: the columns of a row go through the supernodes in pairs or
// fours (the same operations, in the same order, as one by one, so every width gives the same
// bits). The rows start at a multiple of 32 bytes: every row of K = 4 or 2 is aligned for its
// lanes.
typedef double CPair __attribute__((vector_size(16)));
typedef double CQuad __attribute__((vector_size(32)));

// A row of K right-hand sides seen as K / 2 pairs (K even) or K singles.
template <int K>
using CLaneOf = std::conditional_t<K % 2 == 0, CPair, double>;
template <int K>
constexpr int kLanesOf = K % 2 == 0 ? K / 2 : K;

// L y = y and then Lᵀ y = y over a supernodal LLᵀ factor for right-hand sides stored row by row,
// kLanes lanes a row: each supernode's columns are dense below their diagonal and share its row
// list.
template <typename CLane, int kLanes>
struct CSweeps
{
  // The forward sweep of supernode s over the entries of its row list before end.
  __attribute__((always_inline)) static inline void Forward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j] = yc[j] / column[c];
      for (int r = c + 1; r < end; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // The rest of its forward sweep, once its columns are solved: the entries of its row list from
  // `from` on, column after column as Forward takes them.
  __attribute__((always_inline)) static inline void Outside(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s,
                                                            int from)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = from; r < nsrow; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  __attribute__((always_inline)) static inline void Backward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = nscol; c-- > 0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      for (int r = c + 1; r < nsrow; ++r) {
        const CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          sum[j] -= l * yr[j];
      }
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j] / column[c];
    }
  }

  // Both sweeps over every supernode in turn.
  static void Serial(const CSupernodes& f, double* y)
  {
    CLane* lanes = reinterpret_cast<CLane*>(y);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      Forward(f, lanes, s, f.Rows(s));
    for (std::ptrdiff_t s = f.nsuper; s-- > 0;)
      Backward(f, lanes, s);
  }

  // One piece's forward sweep over its own rows.
  static void PieceForward(const CSupernodes& f, const CSubtreePlan& plan, std::size_t p, double* y)
  {
    const CSubtreePlan::CPiece& piece = plan.pieces[p];
    for (int s = piece.from; s < piece.to; ++s)
      Forward(f, reinterpret_cast<CLane*>(y), s, plan.insideEnd[std::size_t(s)]);
  }

  // One group of the walk above the pieces and its top triangle.
  static void Group(const CSupernodes& f, const CSubtreePlan& plan, std::size_t g, double* y)
  {
    const CSubtreePlan::CGroup& group = plan.groups[g];
    CLane* lanes = reinterpret_cast<CLane*>(y);
    for (std::size_t k = group.first; k < group.last; ++k)
      Outside(f, lanes, plan.sources[k].s, plan.sources[k].from);
    if (group.triangle >= 0)
      Forward(f, lanes, group.triangle, f.Cols(group.triangle));
  }

  static void TopBackward(const CSupernodes& f, int s, double* y)
  {
    Backward(f, reinterpret_cast<CLane*>(y), s);
  }

  // One piece's backward sweep, once the top's is done.
  static void PieceBackward(const CSupernodes& f, const CSubtreePlan& plan, std::size_t p, double* y)
  {
    const CSubtreePlan::CPiece& piece = plan.pieces[p];
    for (int s = piece.to; s-- > piece.from;)
      Backward(f, reinterpret_cast<CLane*>(y), s);
  }
};

// The sweeps of one width behind plain pointers, so that the wide ones compile for the wide
// registers alone.
struct CSweepSet
{
  void (*serial)(const CSupernodes&, double*);
  void (*pieceForward)(const CSupernodes&, const CSubtreePlan&, std::size_t, double*);
  void (*group)(const CSupernodes&, const CSubtreePlan&, std::size_t, double*);
  void (*topBackward)(const CSupernodes&, int, double*);
  void (*pieceBackward)(const CSupernodes&, const CSubtreePlan&, std::size_t, double*);
};

template <int K>
CSweepSet SweepsOf()
{
  using CS = CSweeps<CLaneOf<K>, kLanesOf<K>>;
  return {&CS::Serial, &CS::PieceForward, &CS::Group, &CS::TopBackward, &CS::PieceBackward};
}

// Four columns a row as one lane where the processor has the wide registers.
using CWide = CSweeps<CQuad, 1>;
__attribute__((target("avx"))) void WideSerial(const CSupernodes& f, double* y)
{
  CWide::Serial(f, y);
}
__attribute__((target("avx"))) void WidePieceForward(const CSupernodes& f, const CSubtreePlan& plan, std::size_t p,
                                                     double* y)
{
  CWide::PieceForward(f, plan, p, y);
}
__attribute__((target("avx"))) void WideGroup(const CSupernodes& f, const CSubtreePlan& plan, std::size_t g, double* y)
{
  CWide::Group(f, plan, g, y);
}
__attribute__((target("avx"))) void WideTopBackward(const CSupernodes& f, int s, double* y)
{
  CWide::TopBackward(f, s, y);
}
__attribute__((target("avx"))) void WidePieceBackward(const CSupernodes& f, const CSubtreePlan& plan, std::size_t p,
                                                      double* y)
{
  CWide::PieceBackward(f, plan, p, y);
}

bool HasWideRegisters()
{
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// Both sweeps; with a plan, the pieces on the pool while one thread walks the top. The walker
// waits only for pieces already started (it takes the others itself), and a piece's backward
// sweep waits only for the walker, which is the first to start: nothing waits on a thread that
// is not running.
void RunSweeps(const CSweepSet& sweeps, const CSupernodes& f, const CSubtreePlan* plan, double* y)
{
  if (plan == nullptr) {
    sweeps.serial(f, y);
    return;
  }
  const std::size_t pieces = plan->pieces.size();
  const std::size_t items = std::min<std::size_t>(NParallel::Threads(), pieces + 1);
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[pieces]);
  for (std::size_t p = 0; p < pieces; ++p)
    done[p].store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};
  // Forward: pieces in ascending order, the walk taking each group once its pieces are done.
  const auto claimForward = [&]() {
    const std::size_t p = next.fetch_add(1);
    if (p >= pieces)
      return false;
    sweeps.pieceForward(f, *plan, p, y);
    done[p].store(true, std::memory_order_release);
    return true;
  };
  NParallel::ForEach(items, [&](std::size_t item) {
    if (item > 0) {
      while (claimForward()) {
      }
      return;
    }
    std::size_t ready = 0;
    for (std::size_t g = 0; g < plan->groups.size(); ++g) {
      for (; ready < plan->groups[g].pieces; ++ready)
        while (!done[ready].load(std::memory_order_acquire))
          if (next.load() > ready || !claimForward())
            std::this_thread::yield();
      sweeps.group(f, *plan, g, y);
    }
    while (claimForward()) {
    }
  });
  // Backward: the walk down the top publishes the highest top supernode it has not solved; a
  // piece starts once that lies below it.
  std::atomic<int> unsolved{plan->top.empty() ? -1 : plan->top.back()};
  next.store(0);
  const auto claimBackward = [&]() {
    const std::size_t k = next.fetch_add(1);
    if (k >= pieces)
      return false;
    const std::size_t p = pieces - 1 - k;
    while (unsolved.load(std::memory_order_acquire) >= plan->pieces[p].from)
      std::this_thread::yield();
    sweeps.pieceBackward(f, *plan, p, y);
    return true;
  };
  NParallel::ForEach(items, [&](std::size_t item) {
    if (item == 0)
      for (std::size_t t = plan->top.size(); t-- > 0;) {
        sweeps.topBackward(f, plan->top[t], y);
        unsolved.store(t > 0 ? plan->top[t - 1] : -1, std::memory_order_release);
      }
    while (claimBackward()) {
    }
  });
}

// Columns [from, from + K) of b solved into x through the permutation of the factor.
template <int K>
void SupernodalSolveColumns(const cholmod_factor& factor, const CSubtreePlan* plan, const double* b, double* x,
                            std::size_t from, std::vector<double>& storage)
{
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  storage.resize(n * K + 4);
  double* work = storage.data();
  // 32, not alignof(CQuad): without the wide registers enabled here the type aligns to 16.
  while (reinterpret_cast<std::uintptr_t>(work) % 32 != 0)
    ++work;
  NParallel::For(n, kMinPermutedPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        work[K * i + std::size_t(j)] = b[(from + std::size_t(j)) * n + std::size_t(perm[i])];
  });
  const CSupernodes f(factor);
  if (K == 4 && HasWideRegisters())
    RunSweeps({&WideSerial, &WidePieceForward, &WideGroup, &WideTopBackward, &WidePieceBackward}, f, plan, work);
  else
    RunSweeps(SweepsOf<K>(), f, plan, work);
  NParallel::For(n, kMinPermutedPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        x[(from + std::size_t(j)) * n + std::size_t(perm[i])] = work[K * i + std::size_t(j)];
  });
}

}

const CSubtreePlan* CCholesky::PlanFor(unsigned int threads)
{
  CImpl& impl = *m_Impl;
  const cholmod_factor& factor = *impl.m_Factor;
  CSubtreePlan& plan = impl.m_Plan;
  if (plan.factor != &factor || plan.analysis != m_AnalysesNB || plan.threads != threads) {
    plan.factor = &factor;
    plan.analysis = m_AnalysesNB;
    plan.threads = threads;
    impl.m_PlanMade = MakePlan(CSupernodes(factor), threads, plan);
  }
  return impl.m_PlanMade ? &plan : nullptr;
}

int CCholesky::SolveFactorisedPlain(const double* b, double* x, int columns)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  if (!factor.is_super || !factor.is_ll || factor.itype != CHOLMOD_INT || factor.xtype != CHOLMOD_REAL ||
      factor.Perm == nullptr)
    return SolveFactorised(b, x, columns);
  std::vector<double>& work = m_Impl->m_PlainWork;
    try {
    // Small factors, and one thread, take the serial sweeps; the test hook forces the pieces.
    const bool forced = NParallel::Testing::ForcedThreads() > 0;
    const unsigned int threads = NParallel::Threads();
    const auto entries = double(static_cast<const int*>(factor.px)[factor.nsuper]);
    const CSubtreePlan* plan =
      threads > 1 && (forced || entries >= kMinPlannedEntries) ? PlanFor(threads) : nullptr;
    m_PlainSubtreesNB = plan != nullptr ? plan->pieces.size() : 0;
    for (std::size_t from = 0; from < std::size_t(columns);) {
      const std::size_t left = std::size_t(columns) - from;
      if (left >= 4) {
        SupernodalSolveColumns<4>(factor, plan, b, x, from, work);
        from += 4;
      } else if (left == 3) {
        SupernodalSolveColumns<3>(factor, plan, b, x, from, work);
        from += 3;
      } else if (left == 2) {
        SupernodalSolveColumns<2>(factor, plan, b, x, from, work);
        from += 2;
      } else {
        SupernodalSolveColumns<1>(factor, plan, b, x, from, work);
        from += 1;
      }
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

int CCholesky::Solve(const CCompressedView& A, const double* b, double* x, CSolveReport* report)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A, report);
    if (analysed != kSolved)
      return analysed;
  }
  const int factorised = Factorise(A, report);
  if (factorised == kSolved)
    return SolveFactorised(b, x, report);
  if (!m_NotPosDef)
    return factorised;
  if (report != nullptr)
    report->m_CholeskyFellBack = true;
  return SolveUmfpack(A, true, b, x, report);
}

namespace {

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

CMirrored Mirror(const CCompressedView& lower)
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

}

int CCholesky::FactoriseLower(const CCompressedView& lower, CSolveReport* report)
{
  if (!HasPattern(lower)) {
    const int analysed = Analyse(lower, report);
    if (analysed != kSolved)
      return analysed;
  }
  PinBlasThreads();
  KeepOpenMPToThisThread();
  m_Factorised = false;
  m_NotPosDef = false;
  for (int j = 0; j < lower.n && !m_NotPosDef; ++j) {
    const int first = lower.colStart[j];
    m_NotPosDef = first == lower.colStart[j + 1] || lower.rowIndex[first] != j || !(lower.values[first] > 0.0);
  }
  if (!m_NotPosDef) {
    const int factorised = FactoriseValues(lower, report);
    if (factorised != kSolved)
      return factorised;
  }
  return m_Factorised || m_NotPosDef ? kSolved : kFailed;
}

int CCholesky::SolveLower(const CCompressedView& lower, const double* b, double* x, CSolveReport* report)
{
  const int factorised = FactoriseLower(lower, report);
  if (factorised != kSolved)
    return factorised;
  if (m_Factorised)
    return SolveFactorised(b, x, report);
  if (report != nullptr)
    report->m_CholeskyFellBack = true;
  CMirrored full;
  try {
    full = Mirror(lower);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return SolveUmfpack(full.View(), true, b, x, report);
}

namespace {

// y = A x for A given by its lower triangle.
void MultiplyLower(const CCompressedView& lower, const double* x, double* y)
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

double Dot(const std::vector<double>& a, const std::vector<double>& b)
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

int CCholesky::SolveLowerNear(const CCompressedView& lower, const double* b, double* x, int maxIterations,
                              double tolerance, int* iterations)
{
  if (iterations != nullptr)
    *iterations = 0;
  if (!m_Factorised || !HasPattern(lower) || maxIterations < 1)
    return SolveLower(lower, b, x);
  std::vector<double> y;
  int steps = 0;
  const auto precondition = [this](const double* r, double* z) { return SolveFactorised(r, z) == kSolved; };
  if (!NearSolve(lower, b, precondition, maxIterations, tolerance, y, steps))
    return SolveLower(lower, b, x);
  if (iterations != nullptr)
    *iterations = steps;
  std::copy(y.begin(), y.end(), x);
  return kSolved;
}

// ---------------------------------------------------------------- CBorderedCholesky

namespace {

// A system given by its lower triangle, split into its leading block A (its own compressed
// columns: in each column of the whole, the rows of A come first, rows being ascending), the
// border B (dense, A's rows by the border's columns, column after column) and C (dense, k × k).
struct CBorderedParts
{
  int nA = 0;
  int k = 0;
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;
  // Per border column, its entries in A's rows (a border row couples to a few of them).
  std::vector<std::vector<std::pair<int, double>>> B;
  std::vector<double> C;

  CCompressedView Leading() const
  {
    CCompressedView view;
    view.n = nA;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = values.data();
    return view;
  }
  // A's copy serves its factorisation only: the solves after it need the border alone.
  void FreeLeading()
  {
    colStart = {};
    rowIndex = {};
    values = {};
  }
};

CBorderedParts SplitBordered(const CCompressedView& lower, int leading)
{
  CBorderedParts parts;
  parts.nA = std::clamp(leading, 0, lower.n);
  parts.k = lower.n - parts.nA;
  const auto nA = size_t(parts.nA), k = size_t(parts.k);
  parts.colStart.assign(nA + 1, 0);
  parts.rowIndex.reserve(size_t(lower.colStart[parts.nA]));
  parts.values.reserve(size_t(lower.colStart[parts.nA]));
  parts.B.resize(k);
  parts.C.assign(k * k, 0.0);
  for (size_t j = 0; j < nA; ++j) {
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const auto i = size_t(lower.rowIndex[p]);
      if (i < nA) {
        parts.rowIndex.push_back(int(i));
        parts.values.push_back(lower.values[p]);
      } else {
        parts.B[i - nA].emplace_back(int(j), lower.values[p]);
      }
    }
    parts.colStart[j + 1] = int(parts.rowIndex.size());
  }
  for (size_t j = nA; j < size_t(lower.n); ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const size_t i = size_t(lower.rowIndex[p]) - nA, c = j - nA;
      parts.C[i + k * c] = lower.values[p];
      parts.C[c + k * i] = lower.values[p];
    }
  return parts;
}

// In place, the lower Cholesky factor of the dense symmetric k × k matrix S (column after column);
// false when S is not positive definite.
bool DenseCholesky(std::vector<double>& S, size_t k)
{
  for (size_t j = 0; j < k; ++j) {
    double d = S[j + k * j];
    for (size_t m = 0; m < j; ++m)
      d -= S[j + k * m] * S[j + k * m];
    if (!(d > 0.0))
      return false;
    d = std::sqrt(d);
    S[j + k * j] = d;
    for (size_t i = j + 1; i < k; ++i) {
      double v = S[i + k * j];
      for (size_t m = 0; m < j; ++m)
        v -= S[i + k * m] * S[j + k * m];
      S[i + k * j] = v / d;
    }
  }
  return true;
}

// z := S⁻¹ z with S's lower factor L (L Lᵀ z = z).
void DenseCholeskySolve(const std::vector<double>& L, size_t k, double* z)
{
  for (size_t j = 0; j < k; ++j) {
    z[j] /= L[j + k * j];
    for (size_t i = j + 1; i < k; ++i)
      z[i] -= L[i + k * j] * z[j];
  }
  for (size_t j = k; j-- > 0;) {
    for (size_t i = j + 1; i < k; ++i)
      z[j] -= L[i + k * j] * z[i];
    z[j] /= L[j + k * j];
  }
}

// L y = y over a supernodal LLᵀ factor for one right-hand side whose entries are zero outside the
// given rows (of the factor's order): only the supernodes the nonzeros reach are walked, the path
// from their supernodes to the root of the supernodal tree. superOf maps each row to its supernode.
void SupernodalForwardReach(const cholmod_factor& factor, const std::vector<int>& superOf,
                            const std::vector<int>& startRows, std::vector<char>& reached, double* y)
{
  const auto nsuper = std::ptrdiff_t(factor.nsuper);
  const int* super = static_cast<const int*>(factor.super);
  const int* pi = static_cast<const int*>(factor.pi);
  const int* px = static_cast<const int*>(factor.px);
  const int* rows = static_cast<const int*>(factor.s);
  const double* values = static_cast<const double*>(factor.x);
  reached.assign(size_t(nsuper), 0);
  std::ptrdiff_t from = nsuper;
  for (const int row : startRows) {
    reached[size_t(superOf[size_t(row)])] = 1;
    from = std::min<std::ptrdiff_t>(from, superOf[size_t(row)]);
  }
  for (std::ptrdiff_t s = from; s < nsuper; ++s) {
    if (reached[size_t(s)] == 0)
      continue;
    const int first = super[s], nscol = super[s + 1] - super[s], nsrow = pi[s + 1] - pi[s];
    const int* Ls = rows + pi[s];
    const double* Lx = values + px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const double known = y[first + c] /= column[c];
      for (int r = c + 1; r < nsrow; ++r)
        y[Ls[r]] -= column[r] * known;
    }
    // Parent supernode: the one holding the first row below the supernode's own columns.
    if (nsrow > nscol)
      reached[size_t(superOf[size_t(Ls[nscol])])] = 1;
  }
}

}

struct CBorderedCholesky::CImpl
{
  CCholesky leading;
  bool factorised = false; // leading holds a factor of A
  // The elimination of the border with the factor in use: the columns of W = L⁻¹ P B (P A Pᵀ =
  // L Lᵀ), each held by its nonzero rows of the factor's order (what its few entries reach), and
  // the lower factor of the Schur complement C − Wᵀ W.
  std::vector<std::vector<std::pair<int, double>>> W;
  std::vector<double> schur;

  // One of CHOLMOD's partial solves (CHOLMOD_P, CHOLMOD_L, CHOLMOD_Lt, CHOLMOD_Pt) of `columns`
  // right-hand sides in place.
  bool PartialSolve(int sys, double* y, size_t columns)
  {
    CCholesky::CImpl& impl = *leading.m_Impl;
    const size_t n = impl.m_Factor->n;
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = columns;
    rhs.nzmax = n * columns;
    rhs.d = n;
    rhs.x = y;
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(sys, impl.m_Factor, &rhs, nullptr, &impl.m_X, nullptr, &impl.m_Y, &impl.m_E, &impl.m_Common))
      return false;
    std::copy_n(static_cast<const double*>(impl.m_X->x), n * columns, y);
    return true;
  }

  // W and the Schur factor from the parts' border and the held factor; false when the Schur
  // complement is not positive definite or a solve fails.
  bool EliminateBorder(const CBorderedParts& parts)
  {
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    schur = parts.C;
    W.assign(k, {});
    if (k == 0)
      return true;
    if (nA > 0 && !ForwardBorder(parts))
      return false;
    std::vector<double> column(nA, 0.0);
    for (size_t c = 0; c < k; ++c) {
      for (const auto& [i, w] : W[c])
        column[size_t(i)] = w;
      for (size_t r = c; r < k; ++r) {
        double dot = 0.0;
        for (const auto& [i, w] : W[r])
          dot += w * column[size_t(i)];
        schur[r + k * c] -= dot;
        schur[c + k * r] = schur[r + k * c];
      }
      for (const auto& [i, w] : W[c])
        column[size_t(i)] = 0.0;
    }
    return DenseCholesky(schur, k);
  }

  // W = L⁻¹ P B: on a supernodal factor each column walks only what its few rows reach;
  // otherwise CHOLMOD's partial solves of each column.
  bool ForwardBorder(const CBorderedParts& parts)
  {
    const cholmod_factor& factor = *leading.m_Impl->m_Factor;
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    const int* perm = static_cast<const int*>(factor.Perm);
    std::vector<double> w(nA, 0.0);
    const auto keepColumn = [&](size_t c) {
      for (size_t i = 0; i < nA; ++i)
        if (w[i] != 0.0) {
          W[c].emplace_back(int(i), w[i]);
          w[i] = 0.0;
        }
    };
    if (!factor.is_super || !factor.is_ll || factor.itype != CHOLMOD_INT || factor.xtype != CHOLMOD_REAL ||
        perm == nullptr) {
      for (size_t c = 0; c < k; ++c) {
        for (const auto& [row, value] : parts.B[c])
          w[size_t(row)] = value;
        if (!PartialSolve(CHOLMOD_P, w.data(), 1) || !PartialSolve(CHOLMOD_L, w.data(), 1))
          return false;
        keepColumn(c);
      }
      return true;
    }
    std::vector<int> placeOf(nA), superOf(nA);
    for (size_t i = 0; i < nA; ++i)
      placeOf[size_t(perm[i])] = int(i);
    const int* super = static_cast<const int*>(factor.super);
    for (size_t s = 0; s < factor.nsuper; ++s)
      for (int j = super[s]; j < super[s + 1]; ++j)
        superOf[size_t(j)] = int(s);
    std::vector<char> reached;
    std::vector<int> startRows;
    for (size_t c = 0; c < k; ++c) {
      startRows.clear();
      for (const auto& [row, value] : parts.B[c]) {
        w[size_t(placeOf[size_t(row)])] = value;
        startRows.push_back(placeOf[size_t(row)]);
      }
      SupernodalForwardReach(factor, superOf, startRows, reached, w.data());
      // Only the reached supernodes' rows can hold entries.
      for (size_t s = 0; s < factor.nsuper; ++s)
        if (reached[s] != 0)
          for (int j = super[s]; j < super[s + 1]; ++j)
            if (w[size_t(j)] != 0.0) {
              W[c].emplace_back(j, w[size_t(j)]);
              w[size_t(j)] = 0.0;
            }
    }
    return true;
  }

  // x = M⁻¹ r, M the whole system with the held factor in A's place: the block elimination
  // (forward through L, the border's unknowns from the Schur complement, back through Lᵀ).
  int Apply(const CBorderedParts& parts, const double* r, double* x)
  {
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    std::copy_n(r, nA + k, x);
    if (nA > 0 && !(PartialSolve(CHOLMOD_P, x, 1) && PartialSolve(CHOLMOD_L, x, 1)))
      return kFailed;
    double* z = x + nA;
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        z[c] -= w * x[size_t(i)];
    DenseCholeskySolve(schur, k, z);
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        x[size_t(i)] -= w * z[c];
    if (nA > 0 && !(PartialSolve(CHOLMOD_Lt, x, 1) && PartialSolve(CHOLMOD_Pt, x, 1)))
      return kFailed;
    return kSolved;
  }
};

CBorderedCholesky::CBorderedCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CBorderedCholesky::~CBorderedCholesky() = default;

CCholesky& CBorderedCholesky::Leading()
{
  return m_Impl->leading;
}

bool CBorderedCholesky::HoldsFactor() const
{
  return m_Impl->factorised;
}

void CBorderedCholesky::DropFactor()
{
  m_Impl->leading.DropFactor();
  m_Impl->factorised = false;
  m_Impl->W.clear();
  m_Impl->schur.clear();
}

int CBorderedCholesky::Solve(const CCompressedView& lower, int leading, const double* b, double* x)
{
  CImpl& impl = *m_Impl;
  impl.factorised = false;
  const auto wholeByLU = [&] {
    CMirrored full;
    try {
      full = Mirror(lower);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return SolveUmfpack(full.View(), true, b, x);
  };
  CBorderedParts parts;
  try {
    parts = SplitBordered(lower, leading);
    if (parts.nA > 0) {
      // Without a border, A's factorisation and solve are those of a plain system.
      if (parts.k == 0) {
        const int code = impl.leading.SolveLower(parts.Leading(), b, x);
        impl.factorised = code == kSolved && !impl.leading.NotPosDef();
        return code;
      }
      const int code = impl.leading.FactoriseLower(parts.Leading());
      if (impl.leading.NotPosDef())
        return wholeByLU();
      if (code != kSolved)
        return code;
      impl.factorised = true;
      parts.FreeLeading();
    }
    if (!impl.EliminateBorder(parts))
      return wholeByLU();
    return impl.Apply(parts, b, x);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int CBorderedCholesky::SolveNear(const CCompressedView& lower, int leading, const double* b, double* x,
                                 int maxIterations, double tolerance, int* iterations)
{
  CImpl& impl = *m_Impl;
  if (iterations != nullptr)
    *iterations = 0;
  if (!impl.factorised || maxIterations < 1)
    return Solve(lower, leading, b, x);
  CBorderedParts parts;
  try {
    parts = SplitBordered(lower, leading);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if ((parts.nA > 0 && !impl.leading.HasPattern(parts.Leading())) || !impl.EliminateBorder(parts))
    return Solve(lower, leading, b, x);
  parts.FreeLeading();
  std::vector<double> y;
  int steps = 0;
  const auto precondition = [&](const double* r, double* z) { return impl.Apply(parts, r, z) == kSolved; };
  if (!NearSolve(lower, b, precondition, maxIterations, tolerance, y, steps))
    return Solve(lower, leading, b, x);
  if (iterations != nullptr)
    *iterations = steps;
  std::copy(y.begin(), y.end(), x);
  return kSolved;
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
    if (!cholmod_metis(&view, nullptr, 0, 1, perm.data(), &common))
      perm.clear();
  } catch (const std::bad_alloc&) {
    perm.clear();
  }
  cholmod_finish(&common);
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
