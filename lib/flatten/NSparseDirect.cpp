#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSupernodalNumeric.h"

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
// The BLAS's triangular solve under its own symbol (SuperLU's header declares the name otherwise).
void BlasTriangularSolve(const char* side, const char* uplo, const char* transA, const char* diag, const int* m,
                         const int* n, const double* alpha, const double* A, const int* lda, double* B, const int* ldb)
  __asm__("dtrsm_");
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

cholmod_sparse CholmodView(const CCompressedView& A, int stype)
{
  return CCholmodFactor::View(A, stype, CHOLMOD_REAL);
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
  // One CHOLMOD session: the factor and the solution (m_X). Its LLᵀ stops at a non-positive pivot,
  // which is how an indefinite matrix gets to LU.
  CCholmodFactor session;
  cholmod_common* common = &session.m_Common;

  // Cholesky reads only the lower triangle: a caller's mistaken mark would silently solve another
  // matrix. A numeric symmetry test costs one pass over the entries.
  const CClock::time_point analyseStart = CClock::now();
  cholmod_sparse view = CholmodView(A, 0);
  int matched = 0, patternMatched = 0, offDiagonal = 0, diagonal = 0;
  const int symmetry =
      cholmod_symmetry(&view, 1, &matched, &patternMatched, &offDiagonal, &diagonal, common);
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

// --- CCholesky

// The plain solves' order on a large factor. The supernodes are split into blocks, each solved by
// one thread: subtrees of the elimination tree (the pieces) and, above them, the top in chains (a
// supernode with one child in the top joins that child's chain). The blocks sit on levels, every
// child of a block on a lower one (the pieces on level 0). The forward sweep solves a level's
// blocks side by side: a block first adds to its rows what lower blocks left for them, solves its
// own rows, and gathers its updates of the rows above it in a buffer of its own (the rows of its
// highest supernode's list outside it, which hold every other member's). The backward sweep goes
// down the levels, each column taking first the rows outside its block (split by columns where a
// level has few blocks) and then its block's own. Each entry gets the same operations in the same
// order whichever thread runs which item, and the cut depends on the factor alone: the same bits at
// any thread count (they differ from the one sweep's by rounding).
struct CSubtreePlan
{
  enum class EKind
  {
    ForwardBlock,
    BackwardBlock,
    BackwardInside,
    BackwardOutside,
    ForwardDiagonal,
    ForwardRows,
    BackwardColumns,
    BackwardDiagonal
  };
  // One item of a solve: a block's supernodes [first, last) of members, BackwardOutside's column
  // runs [first, last), or one panel of a wide supernode of the top (below).
  struct CItem
  {
    EKind kind = EKind::ForwardBlock;
    std::size_t first = 0, last = 0;
    std::size_t wait = 0; // items of the sweep done before it may start: all earlier phases'
    int block = -1;
    // ForwardBlock: the members whose rows it readies first (the whole block for its first item,
    // none for the parts after a wide supernode).
    std::size_t headFirst = 0, headLast = 0;
    // A panel item: supernode s, its columns [c0, c1), and rows [r0, r1) of its row list
    // (ForwardRows) or columns [r0, r1) of the panel (BackwardColumns, which takes off the rows
    // from the supernode's inside end on first when outside is set).
    int s = -1, c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    bool outside = false;
    // ForwardRows: the end of the next panel's columns, whose diagonal block it solves after its
    // rows (0: none).
    int next = 0;
  };
  // Columns [lo, hi) of supernode s.
  struct CRange
  {
    int s = 0, lo = 0, hi = 0;
  };
  std::vector<int> members;   // the blocks' supernodes, ascending within each block
  std::vector<int> insideEnd; // supernode -> end of its row list inside its block
  // Block b's buffer rows [bufferStart[b], bufferStart[b + 1]); the buffer row of entry
  // insideEnd[s] + k of s's row list: outsideRow[outsideStart[s] + k].
  std::vector<int> bufferStart, outsideStart, outsideRow;
  // The buffer rows added to row r, in order: takenRow[takenStart[r] .. takenStart[r + 1]).
  std::vector<int> takenStart, takenRow;
  std::vector<CRange> ranges;
  // The solve's items in phases, the forward sweep's and then the backward's: one pool call
  // serves them all.
  std::vector<CItem> items;
  std::size_t piecesNB = 0;
  // Wide supernodes solved by panels.
  std::size_t panelledNB = 0;
  // What the plan was made for.
  int splitColumns = 0;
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
// root; pieces [from, to) of supernodes and the top, both ascending.
struct CCut
{
  struct CPiece
  {
    int from = 0, to = 0;
  };
  std::vector<CPiece> pieces;
  std::vector<int> top;
};

CCut CutAt(const CSuperTree& tree, double share)
{
  CCut cut;
  std::vector<int> stack;
  for (std::size_t k = 0; k < tree.parent.size(); ++k)
    if (tree.parent[k] < 0)
      stack.push_back(int(k));
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    const auto k = std::size_t(s);
    if (tree.work[k] <= share || tree.childStart[k] == tree.childStart[k + 1]) {
      cut.pieces.push_back({tree.lowest[k], s + 1});
      continue;
    }
    cut.top.push_back(s);
    for (int c = tree.childStart[k]; c < tree.childStart[k + 1]; ++c)
      stack.push_back(tree.children[std::size_t(c)]);
  }
  std::sort(cut.pieces.begin(), cut.pieces.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  std::sort(cut.top.begin(), cut.top.end());
  return cut;
}

// A cut's blocks (pieces first, then the top's chains) and their levels, with the work inside and
// outside each block in entries.
struct CLayout
{
  std::vector<int> members;
  std::vector<std::size_t> blockStart; // block b: members [blockStart[b], blockStart[b + 1])
  std::vector<int> level;
  int levelsNB = 0;
  std::vector<int> insideEnd;
  std::vector<double> inside, outside;
  std::size_t piecesNB = 0;
};

CLayout LayOut(const CSupernodes& f, const CSuperTree& tree, const CCut& cut)
{
  CLayout layout;
  const auto m = std::size_t(f.nsuper);
  std::vector<char> inPiece(m, 0);
  layout.blockStart.push_back(0);
  for (const CCut::CPiece& piece : cut.pieces) {
    for (int s = piece.from; s < piece.to; ++s) {
      layout.members.push_back(s);
      inPiece[std::size_t(s)] = 1;
    }
    layout.blockStart.push_back(layout.members.size());
    layout.level.push_back(0);
  }
  layout.piecesNB = cut.pieces.size();
  std::vector<int> chainOf(m, -1), chainLevel;
  std::vector<std::vector<int>> chains;
  for (const int t : cut.top) {
    int only = -1, count = 0, high = 0;
    for (int c = tree.childStart[std::size_t(t)]; c < tree.childStart[std::size_t(t) + 1]; ++c) {
      const int child = tree.children[std::size_t(c)];
      if (inPiece[std::size_t(child)] != 0)
        continue;
      ++count;
      only = child;
      high = std::max(high, chainLevel[std::size_t(chainOf[std::size_t(child)])]);
    }
    if (count == 1) {
      chainOf[std::size_t(t)] = chainOf[std::size_t(only)];
      chains[std::size_t(chainOf[std::size_t(t)])].push_back(t);
      continue;
    }
    chainOf[std::size_t(t)] = int(chains.size());
    chains.push_back({t});
    chainLevel.push_back(high + 1);
  }
  for (std::size_t c = 0; c < chains.size(); ++c) {
    layout.members.insert(layout.members.end(), chains[c].begin(), chains[c].end());
    layout.blockStart.push_back(layout.members.size());
    layout.level.push_back(chainLevel[c]);
  }
  const std::size_t blocks = layout.level.size();
  layout.levelsNB = 1 + *std::max_element(layout.level.begin(), layout.level.end());
  layout.insideEnd.assign(m, 0);
  layout.inside.assign(blocks, 0.0);
  layout.outside.assign(blocks, 0.0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const int end = f.super[layout.members[layout.blockStart[b + 1] - 1] + 1];
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const int* list = f.rows + f.pi[s];
      const int inside = int(std::lower_bound(list + f.Cols(s), list + f.Rows(s), end) - list);
      layout.insideEnd[std::size_t(s)] = inside;
      layout.inside[b] += double(f.Cols(s)) * (double(inside) - 0.5 * double(f.Cols(s)));
      layout.outside[b] += double(f.Cols(s)) * double(f.Rows(s) - inside);
    }
  }
  return layout;
}

// A sweep's time by a layout, in entries, on a fixed number of threads (not the machine's: the
// cut must not depend on them): per level the heaviest block or the level's share, its outside
// share, and the hand-offs.
double CostOf(const CLayout& layout)
{
  constexpr double kThreads = 16.0, kHandOff = 4096.0;
  std::vector<double> sumInside(std::size_t(layout.levelsNB), 0.0), maxInside(sumInside), sumOutside(sumInside);
  for (std::size_t b = 0; b < layout.level.size(); ++b) {
    const auto l = std::size_t(layout.level[b]);
    sumInside[l] += layout.inside[b];
    maxInside[l] = std::max(maxInside[l], layout.inside[b]);
    sumOutside[l] += layout.outside[b];
  }
  double cost = 0.0;
  for (std::size_t l = 0; l < sumInside.size(); ++l)
    cost += std::max(maxInside[l], sumInside[l] / kThreads) + sumOutside[l] / kThreads + 2.0 * kHandOff;
  return cost;
}

// Entries an item of outside work takes at least (fewer items do not pay their hand-off).
constexpr double kMinItemEntries = 16384.0;

// Each block's buffer rows and where each member's outside entries go in them, and the buffer rows
// each row takes, by level and block; false when a member's outside rows are not all its highest
// supernode's (not a supernodal elimination tree).
bool MakeBuffers(const CSupernodes& f, const CLayout& layout, CSubtreePlan& plan)
{
  const auto m = std::size_t(f.nsuper);
  const std::size_t blocks = layout.level.size();
  plan.outsideStart.assign(m + 1, 0);
  for (std::size_t s = 0; s < m; ++s)
    plan.outsideStart[s + 1] = plan.outsideStart[s] + f.Rows(std::ptrdiff_t(s)) - layout.insideEnd[s];
  plan.outsideRow.assign(std::size_t(plan.outsideStart[m]), 0);
  plan.bufferStart.assign(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const int root = layout.members[layout.blockStart[b + 1] - 1];
    const int* rootList = f.rows + f.pi[root];
    const int rootFrom = layout.insideEnd[std::size_t(root)], rootTo = f.Rows(root);
    plan.bufferStart[b + 1] = plan.bufferStart[b] + rootTo - rootFrom;
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const int* list = f.rows + f.pi[s];
      int q = rootFrom;
      for (int r = layout.insideEnd[std::size_t(s)]; r < f.Rows(s); ++r) {
        while (q < rootTo && rootList[q] < list[r])
          ++q;
        if (q == rootTo || rootList[q] != list[r])
          return false;
        plan.outsideRow[std::size_t(plan.outsideStart[std::size_t(s)] + r - layout.insideEnd[std::size_t(s)])] =
          plan.bufferStart[b] + q - rootFrom;
      }
    }
  }
  std::vector<std::size_t> order(blocks);
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return layout.level[x] < layout.level[y]; });
  const auto n = std::size_t(f.super[f.nsuper]);
  plan.takenStart.assign(n + 1, 0);
  const auto eachTaken = [&](const auto& visit) {
    for (const std::size_t b : order) {
      const int root = layout.members[layout.blockStart[b + 1] - 1];
      const int* rootList = f.rows + f.pi[root];
      for (int r = layout.insideEnd[std::size_t(root)]; r < f.Rows(root); ++r)
        visit(std::size_t(rootList[r]), plan.bufferStart[b] + r - layout.insideEnd[std::size_t(root)]);
    }
  };
  eachTaken([&](std::size_t row, int) { ++plan.takenStart[row + 1]; });
  for (std::size_t r = 0; r < n; ++r)
    plan.takenStart[r + 1] += plan.takenStart[r];
  plan.takenRow.assign(std::size_t(plan.takenStart[n]), 0);
  std::vector<int> fill(plan.takenStart.begin(), plan.takenStart.end() - 1);
  eachTaken([&](std::size_t row, int bufferRow) { plan.takenRow[std::size_t(fill[row]++)] = bufferRow; });
  return true;
}

// Rows a thread permutes at least.
constexpr std::size_t kMinPermutedPerItem = 4096;

// Supernodes of the top with at least this many columns are solved in panels of kPanelColumns
// columns, each panel's rows below its diagonal block split over the threads: the top's chains run
// one after another, and their wide triangles (the root's has a thousand columns and more on a
// million triangles) would otherwise keep every other thread waiting.
constexpr int kSplitColumns = 128;
constexpr int kPanelColumns = 64;
std::atomic<int> g_SplitColumns{kSplitColumns};

// A block's work in order as parts: runs of its members solved whole (wide = -1) and, between
// them, the wide supernodes solved by panels.
struct CPart
{
  std::size_t first = 0, last = 0;
  int wide = -1;
};

// split: the columns from which a supernode of the top goes by panels (0: none does).
std::vector<CPart> PartsOf(const CSupernodes& f, const CLayout& layout, std::size_t b, int split)
{
  std::vector<CPart> parts;
  std::size_t from = layout.blockStart[b];
  for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
    const int s = layout.members[k];
    if (b < layout.piecesNB || split <= 0 || f.Cols(s) < split)
      continue;
    if (k > from)
      parts.push_back({from, k, -1});
    parts.push_back({k, k + 1, s});
    from = k + 1;
  }
  if (from < layout.blockStart[b + 1])
    parts.push_back({from, layout.blockStart[b + 1], -1});
  return parts;
}

int PanelsOf(const CSupernodes& f, int s)
{
  return (f.Cols(s) + kPanelColumns - 1) / kPanelColumns;
}

// Pieces of about equal size, of kMinItemEntries entries or more each, of `count` rows or
// columns of `perLine` entries each: their ends, ascending.
std::vector<int> SplitLines(int count, double perLine, unsigned int threads)
{
  const double entries = double(count) * perLine;
  const int pieces = std::max(1, std::min({count, int(entries / kMinItemEntries), int(2 * threads)}));
  std::vector<int> ends;
  for (int k = 1; k <= pieces; ++k)
    ends.push_back(int((long long)(count) * k / pieces));
  return ends;
}

// The phases appended to the plan's items one after the other, each item waiting for every item
// before its phase; emptied.
void AppendPhases(std::vector<std::vector<CSubtreePlan::CItem>>& phases, CSubtreePlan& plan)
{
  for (std::vector<CSubtreePlan::CItem>& phase : phases) {
    if (phase.empty())
      continue;
    const std::size_t wait = plan.items.size();
    for (CSubtreePlan::CItem& item : phase) {
      item.wait = wait;
      plan.items.push_back(item);
    }
  }
  phases.clear();
}

// A wide supernode's forward panels from phase `first` of phases on: its first diagonal block,
// then a phase a panel, the panel's rows below its diagonal block split over the threads and the
// item holding the next panel's diagonal rows solving that block next.
void AddForwardPanels(const CSupernodes& f, int s, int block, unsigned int threads, std::size_t first,
                      std::vector<std::vector<CSubtreePlan::CItem>>& phases)
{
  const int width = kPanelColumns, panels = PanelsOf(f, s);
  phases.resize(std::max(phases.size(), first + 1 + std::size_t(panels)));
  CSubtreePlan::CItem diagonal{CSubtreePlan::EKind::ForwardDiagonal, 0, 0, 0, block};
  diagonal.s = s;
  diagonal.c1 = std::min(f.Cols(s), width);
  phases[first].push_back(diagonal);
  for (int t = 0; t < panels; ++t) {
    CSubtreePlan::CItem rows = diagonal;
    rows.kind = CSubtreePlan::EKind::ForwardRows;
    rows.c0 = t * width;
    rows.c1 = std::min(f.Cols(s), rows.c0 + width);
    const int next = std::min(f.Cols(s), rows.c1 + width);
    std::vector<CSubtreePlan::CItem>& phase = phases[first + 1 + std::size_t(t)];
    if (next > rows.c1) {
      // The next panel's diagonal rows in one item, which then solves that diagonal block: the
      // rest of this panel's rows go beside it.
      CSubtreePlan::CItem ahead = rows;
      ahead.r0 = rows.c1;
      ahead.r1 = next;
      ahead.next = next;
      phase.push_back(ahead);
    }
    int r0 = next;
    for (const int end : SplitLines(f.Rows(s) - next, double(rows.c1 - rows.c0), threads)) {
      rows.r0 = r0;
      rows.r1 = next + end;
      r0 = rows.r1;
      if (rows.r1 > rows.r0)
        phase.push_back(rows);
    }
  }
}

// The forward sweep's phases for a level: its blocks, part after part (round r takes every
// block's r-th part), the wide supernodes by panels.
void AddForwardLevel(const CSupernodes& f, const CLayout& layout, int level, unsigned int threads, CSubtreePlan& plan)
{
  std::vector<std::size_t> blocks;
  std::vector<std::vector<CPart>> parts;
  std::size_t rounds = 0;
  for (std::size_t b = 0; b < layout.level.size(); ++b)
    if (layout.level[b] == level) {
      blocks.push_back(b);
      parts.push_back(PartsOf(f, layout, b, plan.splitColumns));
      rounds = std::max(rounds, parts.back().size());
    }
  std::vector<std::vector<CSubtreePlan::CItem>> phases;
  for (std::size_t r = 0; r < rounds; ++r) {
    phases.resize(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::size_t b = blocks[i];
      if (r == 0 && (parts[i].empty() || parts[i][0].wide >= 0)) {
        // The block's rows readied by an item of its own before its first wide supernode.
        CSubtreePlan::CItem head{CSubtreePlan::EKind::ForwardBlock, layout.blockStart[b], layout.blockStart[b], 0, int(b)};
        head.headFirst = layout.blockStart[b];
        head.headLast = layout.blockStart[b + 1];
        phases[0].push_back(head);
      }
      if (r >= parts[i].size())
        continue;
      const CPart& part = parts[i][r];
      if (part.wide >= 0) {
        ++plan.panelledNB;
        AddForwardPanels(f, part.wide, int(b), threads, r == 0 ? 1 : 0, phases);
        continue;
      }
      CSubtreePlan::CItem item{CSubtreePlan::EKind::ForwardBlock, part.first, part.last, 0, int(b)};
      if (r == 0) {
        item.headFirst = layout.blockStart[b];
        item.headLast = layout.blockStart[b + 1];
      }
      phases[0].push_back(item);
    }
    AppendPhases(phases, plan);
  }
}

// A wide supernode's backward panels, from the last: the panel's columns take off their rows
// below its diagonal block (split over the threads), then the diagonal block is solved.
void AddBackwardPanels(const CSupernodes& f, int s, bool outside, unsigned int threads, std::size_t first,
                       std::vector<std::vector<CSubtreePlan::CItem>>& phases)
{
  const int panels = PanelsOf(f, s);
  for (int t = panels; t-- > 0;) {
    const int c0 = t * kPanelColumns, c1 = std::min(f.Cols(s), c0 + kPanelColumns);
    const std::size_t at = first + 2 * std::size_t(panels - 1 - t);
    phases.resize(std::max(phases.size(), at + 2));
    CSubtreePlan::CItem diagonal{CSubtreePlan::EKind::BackwardDiagonal, 0, 0, 0, -1};
    diagonal.s = s;
    diagonal.c0 = c0;
    diagonal.c1 = c1;
    diagonal.outside = outside;
    int r0 = 0;
    for (const int end : SplitLines(c1 - c0, double(f.Rows(s) - c1), threads)) {
      CSubtreePlan::CItem columns = diagonal;
      columns.kind = CSubtreePlan::EKind::BackwardColumns;
      columns.r0 = r0;
      columns.r1 = end;
      r0 = end;
      if (columns.r1 > columns.r0 && f.Rows(s) > c1)
        phases[at].push_back(columns);
    }
    phases[at + 1].push_back(diagonal);
  }
}

// A level's blocks' own rows in the backward sweep, part after part from the last (round r takes
// every block's r-th part from its end).
void AddBackwardParts(const CSupernodes& f, const CLayout& layout, const std::vector<std::size_t>& blocks,
                      CSubtreePlan::EKind whole, unsigned int threads, CSubtreePlan& plan)
{
  std::vector<std::vector<CPart>> parts;
  std::size_t rounds = 0;
  for (const std::size_t b : blocks) {
    parts.push_back(PartsOf(f, layout, b, plan.splitColumns));
    rounds = std::max(rounds, parts.back().size());
  }
  const bool outside = whole == CSubtreePlan::EKind::BackwardBlock;
  std::vector<std::vector<CSubtreePlan::CItem>> phases;
  for (std::size_t r = 0; r < rounds; ++r) {
    phases.resize(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (r >= parts[i].size())
        continue;
      const CPart& part = parts[i][parts[i].size() - 1 - r];
      if (part.wide < 0)
        phases[0].push_back({whole, part.first, part.last, 0});
      else
        AddBackwardPanels(f, part.wide, outside, threads, 0, phases);
    }
    AppendPhases(phases, plan);
  }
}

// The backward sweep's phases for a level: with fewer blocks than threads, the columns' outside
// rows split into column runs of about equal entries and then the blocks' own rows; else each
// block whole (the same operations either way).
void AddBackwardLevel(const CSupernodes& f, const CLayout& layout, int level, unsigned int threads,
                      CSubtreePlan& plan)
{
  std::vector<std::size_t> blocks;
  double outside = 0.0;
  for (std::size_t b = layout.level.size(); b-- > 0;)
    if (layout.level[b] == level) {
      blocks.push_back(b);
      outside += layout.outside[b];
    }
  std::size_t wait = plan.items.size();
  const auto runs = std::size_t(std::clamp(outside / kMinItemEntries, 1.0, 2.0 * double(threads)));
  if (blocks.size() >= threads || runs < 2) {
    AddBackwardParts(f, layout, blocks, CSubtreePlan::EKind::BackwardBlock, threads, plan);
    return;
  }
  const double share = outside / double(runs);
  double sum = 0.0;
  std::size_t first = plan.ranges.size();
  for (const std::size_t b : blocks)
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const double perColumn = double(f.Rows(s) - layout.insideEnd[std::size_t(s)]);
      if (perColumn == 0.0)
        continue;
      int lo = 0;
      for (int c = 0; c < f.Cols(s); ++c) {
        sum += perColumn;
        if (sum >= share || c + 1 == f.Cols(s)) {
          plan.ranges.push_back({s, lo, c + 1});
          lo = c + 1;
        }
        if (sum >= share) {
          plan.items.push_back({CSubtreePlan::EKind::BackwardOutside, first, plan.ranges.size(), wait});
          first = plan.ranges.size();
          sum = 0.0;
        }
      }
    }
  if (plan.ranges.size() > first)
    plan.items.push_back({CSubtreePlan::EKind::BackwardOutside, first, plan.ranges.size(), wait});
  AddBackwardParts(f, layout, blocks, CSubtreePlan::EKind::BackwardInside, threads, plan);
}

// The layout of the least cost among pieces of 1/8 to 1/256 of the work, and both sweeps' items
// for this many threads. False when the supernodes are not in a postorder or nothing splits.
bool MakePlan(const CSupernodes& f, unsigned int threads, CSubtreePlan& plan)
{
  plan.members.clear();
  plan.panelledNB = 0;
  plan.bufferStart.clear();
  plan.ranges.clear();
  plan.items.clear();
  CSuperTree tree;
  if (f.nsuper < 2 || !tree.Make(f))
    return false;
  CLayout best;
  double bestCost = 0.0;
  for (const double pieces : {8.0, 16.0, 32.0, 64.0, 128.0, 256.0}) {
    const CCut cut = CutAt(tree, tree.total / pieces);
    if (cut.pieces.size() < 2)
      continue;
    CLayout layout = LayOut(f, tree, cut);
    const double cost = CostOf(layout);
    if (best.level.empty() || cost < bestCost) {
      best = std::move(layout);
      bestCost = cost;
    }
  }
  if (best.level.empty())
    return false;
  plan.members = best.members;
  plan.insideEnd = best.insideEnd;
  plan.piecesNB = best.piecesNB;
  if (!MakeBuffers(f, best, plan))
    return false;
  for (int level = 0; level < best.levelsNB; ++level)
    AddForwardLevel(f, best, level, threads, plan);
  for (int level = best.levelsNB; level-- > 0;)
    AddBackwardLevel(f, best, level, threads, plan);
  return true;
}

}

namespace {

std::atomic<long> s_vertexPairAnalyses{0};

// A pattern whose unknowns come in pairs, 2v and 2v + 1 for vertex v, under an order that keeps
// each pair side by side (2v first), seen as its vertex graph: each vertex's two unknowns share
// every row below them, and their 2 × 2 block is full, or the vertex is alone (its two diagonal
// entries only, as a held vertex of the relax's Newton systems).
struct CVertexPairs
{
  int n = 0; // vertices
  std::vector<int> colStart, rowIndex; // the vertex graph's lower triangle, in the vertices' own order
  std::vector<int> order;              // order[k]: the vertex placed k-th
  std::vector<char> alone;
  long strictlyLower = 0; // the pattern's entries below its diagonal
};

// Whether column 2v + 1's rows below the block are column 2v's, in pairs (2u, 2u + 1).
bool SharesPairedRows(const CCompressedView& A, int v)
{
  const int from0 = A.colStart[2 * v] + 2, to0 = A.colStart[2 * v + 1];
  const int from1 = A.colStart[2 * v + 1] + 1, to1 = A.colStart[2 * v + 2];
  if (to0 - from0 != to1 - from1 || (to0 - from0) % 2 != 0)
    return false;
  for (int k = 0; k < to0 - from0; k += 2) {
    const int row = A.rowIndex[from0 + k];
    if (row % 2 != 0 || A.rowIndex[from0 + k + 1] != row + 1 || A.rowIndex[from1 + k] != row ||
        A.rowIndex[from1 + k + 1] != row + 1)
      return false;
  }
  return true;
}

// The vertex graph of A (lower triangle, rows ascending) under perm, false when A or perm does
// not come in pairs so.
bool VertexPairsOf(const CCompressedView& A, const int* perm, CVertexPairs& pairs)
{
  if (A.n < 2 || A.n % 2 != 0)
    return false;
  const int nv = A.n / 2;
  pairs.n = nv;
  pairs.order.resize(std::size_t(nv));
  for (int k = 0; k < nv; ++k) {
    if (perm[2 * k] % 2 != 0 || perm[2 * k + 1] != perm[2 * k] + 1)
      return false;
    pairs.order[std::size_t(k)] = perm[2 * k] / 2;
  }
  pairs.alone.assign(std::size_t(nv), 0);
  pairs.colStart.assign(std::size_t(nv) + 1, 0);
  pairs.rowIndex.clear();
  pairs.rowIndex.reserve(std::size_t(A.colStart[A.n]) / 4 + std::size_t(nv));
  for (int v = 0; v < nv; ++v) {
    const int* rows0 = A.rowIndex + A.colStart[2 * v];
    const int size0 = A.colStart[2 * v + 1] - A.colStart[2 * v], size1 = A.colStart[2 * v + 2] - A.colStart[2 * v + 1];
    const int first1 = size1 > 0 ? A.rowIndex[A.colStart[2 * v + 1]] : -1;
    pairs.colStart[std::size_t(v)] = int(pairs.rowIndex.size());
    pairs.rowIndex.push_back(v);
    if (size0 == 1 && size1 == 1 && rows0[0] == 2 * v && first1 == 2 * v + 1) {
      pairs.alone[std::size_t(v)] = 1;
      continue;
    }
    if (size0 < 2 || rows0[0] != 2 * v || rows0[1] != 2 * v + 1 || first1 != 2 * v + 1 || !SharesPairedRows(A, v))
      return false;
    for (int k = 2; k < size0; k += 2)
      pairs.rowIndex.push_back(rows0[k] / 2);
  }
  pairs.colStart[std::size_t(nv)] = int(pairs.rowIndex.size());
  // A lone vertex shares no row with another.
  for (int v = 0; v < nv; ++v)
    for (int k = pairs.colStart[std::size_t(v)] + 1; k < pairs.colStart[std::size_t(v) + 1]; ++k)
      if (pairs.alone[std::size_t(pairs.rowIndex[std::size_t(k)])] != 0)
        return false;
  pairs.strictlyLower = long(A.colStart[A.n]) - A.n;
  return true;
}

// The elimination tree and the column counts of A's factor under perm, from those of its vertex
// graph: vertex k's first unknown 2k has its second for parent and twice the vertex's count, the
// second the parent vertex's first unknown and one fewer; a lone vertex's two are roots of one
// entry each. False when CHOLMOD fails (its status tells).
bool TreeOfVertexPairs(const CVertexPairs& pairs, std::vector<int>& parent, std::vector<int>& count,
                       cholmod_common& common)
{
  cholmod_sparse graph{};
  graph.nrow = graph.ncol = std::size_t(pairs.n);
  graph.nzmax = pairs.rowIndex.size();
  graph.p = const_cast<int*>(pairs.colStart.data());
  graph.i = const_cast<int*>(pairs.rowIndex.data());
  graph.stype = -1;
  graph.itype = CHOLMOD_INT;
  graph.xtype = CHOLMOD_PATTERN;
  graph.dtype = CHOLMOD_DOUBLE;
  graph.sorted = 1;
  graph.packed = 1;
  const auto nv = std::size_t(pairs.n);
  std::vector<int> order(pairs.order), vertexParent(nv), post(nv), vertexCount(nv), first(nv), level(nv);
  // As CHOLMOD's analysis: the upper triangle of the permuted graph for the tree, its lower for
  // the counts.
  cholmod_sparse* upper = cholmod_ptranspose(&graph, 0, order.data(), nullptr, 0, &common);
  cholmod_sparse* lower = upper != nullptr ? cholmod_ptranspose(upper, 0, nullptr, nullptr, 0, &common) : nullptr;
  const bool counted = lower != nullptr && cholmod_etree(upper, vertexParent.data(), &common) &&
                       cholmod_postorder(vertexParent.data(), nv, nullptr, post.data(), &common) == long(nv) &&
                       cholmod_rowcolcounts(lower, nullptr, 0, vertexParent.data(), post.data(), nullptr,
                                            vertexCount.data(), first.data(), level.data(), &common);
  cholmod_free_sparse(&upper, &common);
  cholmod_free_sparse(&lower, &common);
  if (!counted)
    return false;
  parent.resize(2 * nv);
  count.resize(2 * nv);
  for (std::size_t k = 0; k < nv; ++k) {
    if (pairs.alone[std::size_t(pairs.order[k])] != 0) {
      parent[2 * k] = parent[2 * k + 1] = -1;
      count[2 * k] = count[2 * k + 1] = 1;
      continue;
    }
    parent[2 * k] = int(2 * k + 1);
    parent[2 * k + 1] = vertexParent[k] >= 0 ? 2 * vertexParent[k] : -1;
    count[2 * k] = 2 * vertexCount[k];
    count[2 * k + 1] = 2 * vertexCount[k] - 1;
  }
  return true;
}

// The upper (S) and lower (F) triangles of A(q, q) by columns, rows ascending (the permuted
// matrices CHOLMOD's supernodal analysis reads), built from the vertex graph: q keeps every vertex
// pair side by side (a postorder of the pairs' tree does), the vertex at position P owns columns
// P and P + 1, and each neighbour u the rows at u's position and the next.
struct CPermutedTriangles
{
  std::vector<int> upperStart, upperRows, lowerStart, lowerRows;
  static cholmod_sparse View(const std::vector<int>& start, const std::vector<int>& rows, int stype)
  {
    const CCompressedView pattern{int(start.size()) - 1, start.data(), rows.data(), nullptr};
    return CCholmodFactor::View(pattern, stype, CHOLMOD_PATTERN);
  }
};

namespace {

// Every vertex's neighbours' places, both ways (the graph holds those below each vertex).
struct CAdjacentPlaces
{
  std::vector<int> start, places;
};

CAdjacentPlaces AdjacentPlaces(const CVertexPairs& pairs, const std::vector<int>& place)
{
  const auto nv = std::size_t(pairs.n);
  CAdjacentPlaces out;
  std::vector<int>& adjacentStart = out.start;
  std::vector<int>& adjacent = out.places;
  adjacentStart.assign(nv + 1, 0);
  for (std::size_t v = 0; v < nv; ++v)
    for (int k = pairs.colStart[v] + 1; k < pairs.colStart[v + 1]; ++k) {
      ++adjacentStart[v + 1];
      ++adjacentStart[std::size_t(pairs.rowIndex[std::size_t(k)]) + 1];
    }
  for (std::size_t v = 0; v < nv; ++v)
    adjacentStart[v + 1] += adjacentStart[v];
  adjacent.resize(std::size_t(adjacentStart[nv]));
  std::vector<int> fill(adjacentStart.begin(), adjacentStart.end() - 1);
  for (std::size_t v = 0; v < nv; ++v)
    for (int k = pairs.colStart[v] + 1; k < pairs.colStart[v + 1]; ++k) {
      const auto u = std::size_t(pairs.rowIndex[std::size_t(k)]);
      adjacent[std::size_t(fill[v]++)] = place[2 * u];
      adjacent[std::size_t(fill[u]++)] = place[2 * v];
    }
  return out;
}

// The triangles' column starts; false when a vertex's two unknowns are not side by side.
bool CountTriangles(const CVertexPairs& pairs, const std::vector<int>& place, CAdjacentPlaces& adjacentPlaces,
                    CPermutedTriangles& out)
{
  const auto nv = std::size_t(pairs.n), n = 2 * nv;
  const std::vector<int>& adjacentStart = adjacentPlaces.start;
  std::vector<int>& adjacent = adjacentPlaces.places;
  out.upperStart.assign(n + 1, 0);
  out.lowerStart.assign(n + 1, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    const auto P = std::size_t(place[2 * v]);
    if (pairs.alone[v] != 0) {
      out.upperStart[P + 1] = out.lowerStart[P + 1] = 1;
      out.upperStart[std::size_t(place[2 * v + 1]) + 1] = out.lowerStart[std::size_t(place[2 * v + 1]) + 1] = 1;
      continue;
    }
    if (std::size_t(place[2 * v + 1]) != P + 1)
      return false;
    int* begin = adjacent.data() + adjacentStart[v];
    int* end = adjacent.data() + adjacentStart[v + 1];
    std::sort(begin, end);
    const auto below = int(std::lower_bound(begin, end, int(P)) - begin), above = int(end - begin) - below;
    out.upperStart[P + 1] = 2 * below + 1;
    out.upperStart[P + 2] = 2 * below + 2;
    out.lowerStart[P + 1] = 2 * above + 2;
    out.lowerStart[P + 2] = 2 * above + 1;
  }
  for (std::size_t c = 0; c < n; ++c) {
    out.upperStart[c + 1] += out.upperStart[c];
    out.lowerStart[c + 1] += out.lowerStart[c];
  }
  return true;
}

// The triangles' rows, each column's ascending (the neighbours sorted by CountTriangles).
void FillTriangles(const CVertexPairs& pairs, const std::vector<int>& place, const CAdjacentPlaces& adjacentPlaces,
                   CPermutedTriangles& out)
{
  const auto nv = std::size_t(pairs.n), n = 2 * nv;
  const std::vector<int>& adjacentStart = adjacentPlaces.start;
  const std::vector<int>& adjacent = adjacentPlaces.places;
  out.upperRows.resize(std::size_t(out.upperStart[n]));
  out.lowerRows.resize(std::size_t(out.lowerStart[n]));
  for (std::size_t v = 0; v < nv; ++v) {
    const auto P = std::size_t(place[2 * v]);
    if (pairs.alone[v] != 0) {
      for (const int c : {place[2 * v], place[2 * v + 1]}) {
        out.upperRows[std::size_t(out.upperStart[std::size_t(c)])] = c;
        out.lowerRows[std::size_t(out.lowerStart[std::size_t(c)])] = c;
      }
      continue;
    }
    const int* begin = adjacent.data() + adjacentStart[v];
    const int* end = adjacent.data() + adjacentStart[v + 1];
    int* up0 = out.upperRows.data() + out.upperStart[P];
    int* up1 = out.upperRows.data() + out.upperStart[P + 1];
    int* low0 = out.lowerRows.data() + out.lowerStart[P];
    int* low1 = out.lowerRows.data() + out.lowerStart[P + 1];
    *low0++ = int(P);
    *low0++ = int(P + 1);
    *low1++ = int(P + 1);
    for (const int* q = begin; q != end; ++q) {
      int*& first = *q < int(P) ? up0 : low0;
      int*& second = *q < int(P) ? up1 : low1;
      for (const int row : {*q, *q + 1}) {
        *first++ = row;
        *second++ = row;
      }
    }
    *up0++ = int(P);
    *up1++ = int(P);
    *up1++ = int(P + 1);
  }
}

}

bool PermutedTrianglesOfPairs(const CVertexPairs& pairs, const std::vector<int>& perm, CPermutedTriangles& out)
{
  const auto n = 2 * std::size_t(pairs.n);
  std::vector<int> place(n);
  for (std::size_t k = 0; k < n; ++k)
    place[std::size_t(perm[k])] = int(k);
  CAdjacentPlaces adjacent = AdjacentPlaces(pairs, place);
  if (!CountTriangles(pairs, place, adjacent, out))
    return false;
  FillTriangles(pairs, place, adjacent, out);
  return true;
}

// CHOLMOD's analysis of A (lower triangle, view as CHOLMOD's) under perm when its unknowns come in
// vertex pairs: the elimination tree and column counts, which cost most of its first half, from
// the vertex graph's (a quarter of the entries), then its own steps as cholmod_analyze_p takes
// them for a given order (the tree postordered by the counts, the supernodal analysis of the
// permuted matrix, whose triangles are built from the vertex graph too). The same factor, every
// array alike. Null when A does not come in pairs or CHOLMOD fails: the caller analyses as CHOLMOD
// does.
cholmod_factor* AnalyseVertexPairs(const CCompressedView& A, cholmod_sparse& view, const int* perm,
                                   cholmod_common& common)
{
  CVertexPairs pairs;
  std::vector<int> parent, count;
  if (!VertexPairsOf(A, perm, pairs) || !TreeOfVertexPairs(pairs, parent, count, common)) {
    common.status = CHOLMOD_OK;
    return nullptr;
  }
  const auto n = std::size_t(A.n);
  double fl = 0.0, lnz = 0.0;
  for (const int c : count) {
    lnz += double(c);
    fl += double(c) * double(c);
  }
  common.fl = common.method[0].fl = fl;
  common.lnz = common.method[0].lnz = lnz;
  common.anz = double(long(n) + pairs.strictlyLower);
  common.selected = 0;
  common.current = 0;
  common.called_nd = 0;
  // The order postordered by the counts, as CHOLMOD's analysis does; everything allocated here
  // comes before the factor: nothing throws once CHOLMOD holds it.
  std::vector<int> order(perm, perm + n), post(n), work(n), inverse(n);
  if (common.postorder && cholmod_postorder(parent.data(), n, count.data(), post.data(), &common) == long(n)) {
    for (std::size_t k = 0; k < n; ++k)
      work[k] = perm[post[k]];
    order.swap(work);
    for (std::size_t k = 0; k < n; ++k)
      work[k] = count[std::size_t(post[k])];
    count.swap(work);
    for (std::size_t k = 0; k < n; ++k)
      inverse[std::size_t(post[k])] = int(k);
    for (std::size_t k = 0; k < n; ++k) {
      const int old = parent[std::size_t(post[k])];
      work[k] = old < 0 ? -1 : inverse[std::size_t(old)];
    }
    parent.swap(work);
  }
  const bool supernodal = common.supernodal > CHOLMOD_AUTO ||
                          (common.supernodal == CHOLMOD_AUTO && lnz > 0.0 && fl / lnz >= common.supernodal_switch);
  CPermutedTriangles triangles;
  const bool ownTriangles = supernodal && PermutedTrianglesOfPairs(pairs, order, triangles);
  cholmod_factor* factor = cholmod_allocate_factor(n, &common);
  if (factor == nullptr)
    return nullptr;
  std::copy(order.begin(), order.end(), static_cast<int*>(factor->Perm));
  std::copy(count.begin(), count.end(), static_cast<int*>(factor->ColCount));
  factor->ordering = CHOLMOD_GIVEN;
  if (ownTriangles) {
    cholmod_sparse upper = CPermutedTriangles::View(triangles.upperStart, triangles.upperRows, 1);
    cholmod_sparse lower = CPermutedTriangles::View(triangles.lowerStart, triangles.lowerRows, -1);
    cholmod_super_symbolic2(1, &upper, &lower, parent.data(), factor, &common);
  } else if (supernodal) {
    cholmod_sparse* upper = cholmod_ptranspose(&view, 0, static_cast<int*>(factor->Perm), nullptr, 0, &common);
    cholmod_sparse* lower = upper != nullptr ? cholmod_ptranspose(upper, 0, nullptr, nullptr, 0, &common) : nullptr;
    if (lower != nullptr)
      cholmod_super_symbolic2(1, upper, lower, parent.data(), factor, &common);
    cholmod_free_sparse(&upper, &common);
    cholmod_free_sparse(&lower, &common);
  }
  if (common.status < CHOLMOD_OK) {
    cholmod_free_factor(&factor, &common);
    common.status = CHOLMOD_OK;
    return nullptr;
  }
  ++s_vertexPairAnalyses;
  return factor;
}

}

namespace {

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

CCholesky::CCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CCholesky::~CCholesky() = default;

void CCholesky::Reset()
{
  m_Impl->m_Groups.clear();
  m_Impl->FreeFactor();
  m_Impl->m_KeptPerm.clear();
  m_Factorised = false;
  m_NotPosDef = false;
}

void CCholesky::DropFactor()
{
  m_Impl->m_Groups.clear();
  m_Impl->DropValues();
  m_Factorised = false;
}

bool CCholesky::HasPattern(const CCompressedView& A) const
{
  return m_Impl->HasPattern(A);
}

int CCholesky::Analyse(const CCompressedView& A, CSolveReport* report)
{
  PinBlasThreads();
  std::vector<int> kept = std::move(m_Impl->m_KeptPerm);
  Reset();
  const CClock::time_point start = CClock::now();
  // The analysis reads the pattern only: a view without values serves.
  cholmod_sparse view = CCholmodFactor::View(A, -1, A.values == nullptr ? CHOLMOD_PATTERN : CHOLMOD_REAL);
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
      if (Testing::AnalyseVertexPairs())
        m_Impl->m_Factor = AnalyseVertexPairs(A, view, perm.data(), common);
      if (m_Impl->m_Factor == nullptr)
        m_Impl->m_Factor = m_Impl->AnalyseInOrder(view, perm.data());
      m_Impl->m_KeptPerm = std::move(kept);
    } else {
      {
        const std::unique_lock<std::mutex> ordering = MetisOrderingLock(common, long(view.ncol));
        m_Impl->m_Factor = cholmod_analyze(&view, &common);
      }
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
    return CCholmodFactor::FromCholmodStatus(common.status);
  try {
    m_Impl->KeepPattern(A);
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  ++m_AnalysesNB;
  ++m_PatternsNB;
  return kSolved;
}

namespace {

// Whether a supernodal factor (int indexes, permuted) holds entry (i, j) of the unpermuted
// matrix; place is the inverse of its permutation.
struct CHeldEntries
{
  CHeldEntries(const cholmod_factor& factor, const std::vector<int>& place)
    : n(factor.n), super(static_cast<const int*>(factor.super)), pi(static_cast<const int*>(factor.pi)),
      rows(static_cast<const int*>(factor.s)), nsuper(factor.nsuper), place(place)
  {
  }
  // The inverse of the factor's permutation.
  static void PlacesOf(const cholmod_factor& factor, std::vector<int>& place)
  {
    const int* perm = static_cast<const int*>(factor.Perm);
    place.resize(factor.n);
    for (std::size_t k = 0; k < factor.n; ++k)
      place[std::size_t(perm[k])] = int(k);
  }
  static bool Serves(const cholmod_factor* factor)
  {
    return factor != nullptr && factor->is_super && factor->itype == CHOLMOD_INT && factor->Perm != nullptr;
  }
  bool Holds(int i, int j) const
  {
    if (i < 0 || j < 0 || std::size_t(i) >= n || std::size_t(j) >= n)
      return false;
    const int a = place[std::size_t(i)], b = place[std::size_t(j)];
    const int col = std::min(a, b), row = std::max(a, b);
    const std::ptrdiff_t s = std::upper_bound(super, super + nsuper + 1, col) - super - 1;
    // A supernode's rows ascend, its own columns first.
    return std::binary_search(rows + pi[s], rows + pi[s + 1], row);
  }

  std::size_t n;
  const int *super, *pi, *rows;
  std::size_t nsuper;
  const std::vector<int>& place;
};

}

bool CCholesky::FactorHolds(const std::vector<std::array<int, 2>>& entries) const
{
  CImpl& impl = *m_Impl;
  if (!CHeldEntries::Serves(impl.m_Factor))
    return false;
  if (impl.m_PlacesAnalysis != m_AnalysesNB) {
    CHeldEntries::PlacesOf(*impl.m_Factor, impl.m_Places);
    impl.m_PlacesAnalysis = m_AnalysesNB;
  }
  const CHeldEntries held(*impl.m_Factor, impl.m_Places);
  return std::all_of(entries.begin(), entries.end(), [&held](const std::array<int, 2>& e) { return held.Holds(e[0], e[1]); });
}

int CCholesky::Extend(const CCompressedView& A)
{
  CImpl& impl = *m_Impl;
  if (!CHeldEntries::Serves(impl.m_Factor) || std::size_t(A.n) != impl.m_Factor->n)
    return kFailed;
  if (HasPattern(A))
    return kSolved;
  DropFactor();
  try {
    if (TakesOwnNumeric()) {
      // The set-up places every entry in the factor and tells when one has no place.
      impl.m_NumericAnalysis = -1;
      if (!impl.m_Numeric.Prepare(*impl.m_Factor, A))
        return kFailed;
      impl.m_NumericAnalysis = m_PatternsNB + 1;
    } else {
      std::vector<int> places;
      CHeldEntries::PlacesOf(*impl.m_Factor, places);
      const CHeldEntries held(*impl.m_Factor, places);
      for (int j = 0; j < A.n; ++j)
        for (int p = A.colStart[j]; p < A.colStart[j + 1]; ++p)
          if (A.rowIndex[p] >= j && !held.Holds(A.rowIndex[p], j))
            return kFailed;
    }
    impl.KeepPattern(A);
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  ++m_PatternsNB;
  ++m_ExtensionsNB;
  return kSolved;
}

int CCholesky::Prepare(const CCompressedView& A)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A);
    if (analysed != kSolved)
      return analysed;
  }
  CImpl& impl = *m_Impl;
  if (!TakesOwnNumeric() || impl.m_NumericAnalysis == m_PatternsNB)
    return kSolved;
  try {
    impl.m_NumericAnalysis = m_PatternsNB;
    impl.m_Numeric.Prepare(*impl.m_Factor, A);
  } catch (const std::bad_alloc&) {
    // The factorisation tries again and reports it.
    impl.m_Numeric.Clear();
    impl.m_NumericAnalysis = -1;
    return kOutOfMemory;
  }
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
    return CCholmodFactor::FromCholmodStatus(common->status);
  if (symmetry != CHOLMOD_MM_SYMMETRIC_POSDIAG) {
    m_NotPosDef = true;
    return kFailed;
  }

  const int factorised = FactoriseValues(A, report);
  return factorised == kSolved && m_NotPosDef ? kFailed : factorised;
}

int CCholesky::PrepareFor(const CCompressedView& A)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A);
    if (analysed != kSolved)
      return analysed;
  }
  CImpl& impl = *m_Impl;
  if (impl.m_Factor == nullptr || !TakesOwnNumeric() || impl.m_NumericAnalysis == m_PatternsNB)
    return kSolved;
  try {
    impl.m_Numeric.Prepare(*impl.m_Factor, A);
    impl.m_NumericAnalysis = m_PatternsNB;
  } catch (const std::bad_alloc&) {
    // The first factorisation prepares again.
    impl.m_Numeric.Clear();
    return kOutOfMemory;
  }
  return kSolved;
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
      if (impl.m_NumericAnalysis != m_PatternsNB) {
        impl.m_NumericAnalysis = m_PatternsNB;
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
      return CCholmodFactor::FromCholmodStatus(common->status);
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
    return CCholmodFactor::FromCholmodStatus(common->status);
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

void CCholesky::ForceSupernodal(bool on)
{
  m_Impl->m_Common.supernodal = on ? CHOLMOD_SUPERNODAL : CHOLMOD_AUTO;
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

namespace {

// CHOLMOD solves with a real simplicial factor four right-hand sides at a time, each column by the
// same steps whatever the others: more than four are cut into such groups, side by side on the
// worker threads, each with its own CHOLMOD state (the factor is only read), from this many rows.
constexpr int kSimplicialGroupColumns = 4;
constexpr std::size_t kMinGroupedRows = 2000;

// The solve of `columns` right-hand sides (n entries each) with a real simplicial factor in
// groups of kSimplicialGroupColumns, x written only when every group solved: the same bits as
// one cholmod_solve2 of them all, at any thread count. A code of NSparseDirect. The groups' states
// stay in kept for the next solves.
int SolveSimplicialInGroups(cholmod_factor& factor, const double* b, double* x, int columns,
                            std::vector<std::unique_ptr<CGroupSolve>>& kept)
{
  const std::size_t n = factor.n;
  const auto groups = std::size_t((columns + kSimplicialGroupColumns - 1) / kSimplicialGroupColumns);
  while (kept.size() < groups)
    kept.push_back(std::make_unique<CGroupSolve>());
  NParallel::ForEach(groups, [&](std::size_t g) {
    const int first = int(g) * kSimplicialGroupColumns;
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = std::size_t(std::min(kSimplicialGroupColumns, columns - first));
    rhs.nzmax = n * rhs.ncol;
    rhs.d = n;
    rhs.x = const_cast<double*>(b + std::size_t(first) * n);
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    CGroupSolve& group = *kept[g];
    group.common.status = CHOLMOD_OK;
    if (!cholmod_solve2(CHOLMOD_A, &factor, &rhs, nullptr, &group.X, nullptr, &group.Y, &group.E, &group.common) &&
        group.common.status >= CHOLMOD_OK)
      group.common.status = CHOLMOD_INVALID;
  });
  int code = kSolved;
  for (std::size_t g = 0; g < groups; ++g)
    if (const cholmod_common& common = kept[g]->common; common.status < CHOLMOD_OK && code == kSolved)
      code = CCholmodFactor::FromCholmodStatus(common.status);
  if (code == kSolved)
    for (std::size_t g = 0; g < groups; ++g)
      std::copy_n(static_cast<const double*>(kept[g]->X->x), n * kept[g]->X->ncol,
                  x + g * std::size_t(kSimplicialGroupColumns) * n);
  return code;
}

}

int CCholesky::SolveFactorised(const double* b, double* x, int columns, CSolveReport* report)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  const CClock::time_point start = CClock::now();
  const size_t n = m_Impl->m_Factor->n;
  cholmod_factor& factor = *m_Impl->m_Factor;
  if (!factor.is_super && factor.xtype == CHOLMOD_REAL && columns > kSimplicialGroupColumns && n >= kMinGroupedRows) {
    int code = kOutOfMemory;
    try {
      code = SolveSimplicialInGroups(factor, b, x, columns, m_Impl->m_Groups);
    } catch (const std::bad_alloc&) {
    }
    if (report != nullptr && code == kSolved) {
      report->m_SolveSec += SecondsSince(start);
      report->m_Solver = ESolver::CHOLMOD;
    }
    return code;
  }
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
    const int code = CCholmodFactor::FromCholmodStatus(m_Impl->m_Common.status);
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

// The factor entries from which the sweeps follow a plan (below, the pool's hand-offs cost more
// than they share). The plan's bits are not the serial sweeps': the path hangs on the factor alone,
// never on the thread count (the tests' thread hook included), so that a run under the hook ends
// as a real one.
constexpr double kMinPlannedEntries = 200000.0;
std::atomic<double> g_MinPlannedEntries{kMinPlannedEntries};

// Whether the plain sweeps over factor follow a plan (else they run serially).
bool SweepsPlanned(const cholmod_factor& factor)
{
  const auto entries = double(static_cast<const int*>(factor.px)[factor.nsuper]);
  return entries >= g_MinPlannedEntries.load(std::memory_order_relaxed);
}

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

// Columns of a supernode from which its dense triangle is solved by the BLAS (blocked, on the
// calling thread: the BLAS keeps its one thread) instead of column by column: the top of the tree
// holds triangles of a thousand columns and more, which the column loop reads at a fraction of
// the memory's speed.
constexpr int kDenseTriangleColumns = 128;

// The nscol rows of y (width doubles each, one row after the other) solved by the supernode's
// triangle L (leading dimension ld): L y = y, or Lᵀ y = y when transposed. The rows are the
// columns of a width × nscol matrix: y ← y L⁻ᵀ (y L⁻¹ transposed).
void DenseTriangle(const double* L, int ld, int nscol, double* y, int width, bool transposed)
{
  const double one = 1.0;
  BlasTriangularSolve("R", "L", transposed ? "N" : "T", "N", &width, &nscol, &one, L, &ld, y, &width);
}

// L y = y and then Lᵀ y = y over a supernodal LLᵀ factor for right-hand sides stored row by row,
// kLanes lanes a row: each supernode's columns are dense below their diagonal and share its row
// list.
template <typename CLane, int kLanes>
struct CSweeps
{
  // Doubles a row of lanes holds.
  static constexpr int kRowDoubles = kLanes * int(sizeof(CLane) / sizeof(double));

  // The forward sweep of a wide supernode: its triangle at once, then the entries below it before
  // end, column after column.
  static void WideForward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    DenseTriangle(Lx, nsrow, nscol, reinterpret_cast<double*>(lanes + std::ptrdiff_t(kLanes) * first), kRowDoubles,
                  false);
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = nscol; r < end; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // The backward sweep of a wide supernode: each column takes off the entries below its triangle
  // (with outside, those from end on first), then the triangle at once.
  template <bool kOutside>
  static void WideBackward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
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
      if (kOutside)
        TakeOffRows(lanes, Ls, column, end, nsrow, sum);
      TakeOffRows(lanes, Ls, column, nscol, end, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
    DenseTriangle(Lx, nsrow, nscol, reinterpret_cast<double*>(lanes + std::ptrdiff_t(kLanes) * first), kRowDoubles,
                  true);
  }

  // The forward sweep of supernode s over the entries of its row list before end.
  __attribute__((always_inline)) static inline void Forward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int nscol = f.Cols(s);
    if (nscol >= kDenseTriangleColumns) {
      WideForward(f, lanes, s, end);
      return;
    }
    ForwardColumns(f, lanes, int(s), 0, nscol, end);
  }

  // Columns [c0, c1) of supernode s solved in turn, each taken off the entries of its row list
  // below it and before rowEnd.
  __attribute__((always_inline)) static inline void ForwardColumns(const CSupernodes& f, CLane* lanes, int s, int c0,
                                                                   int c1, int rowEnd)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = c0; c < c1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j] = yc[j] / column[c];
      for (int r = c + 1; r < rowEnd; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // The rest of its forward sweep once its columns are solved: the entries of its row list from
  // `from` on, column after column as Forward takes them, into its block's buffer rows.
  __attribute__((always_inline)) static inline void Leave(const CSupernodes& f, CLane* lanes, CLane* buffer,
                                                          std::ptrdiff_t s, int from, const int* bufferRows)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const double* Lx = f.values + f.px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = from; r < nsrow; ++r) {
        CLane* yr = buffer + std::ptrdiff_t(kLanes) * bufferRows[r - from];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // A block's forward sweep: its rows take what lower blocks left them, its supernodes are solved
  // over their rows inside it, and their updates of rows above it go to its buffer. The parts of a
  // block after a wide supernode's panels (no head) only solve their supernodes.
  static void ForwardBlock(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                           CLane* lanes, CLane* buffer)
  {
    const auto b = std::size_t(item.block);
    if (item.headLast > item.headFirst)
      for (std::ptrdiff_t q = std::ptrdiff_t(kLanes) * plan.bufferStart[b];
           q < std::ptrdiff_t(kLanes) * plan.bufferStart[b + 1]; ++q)
        buffer[q] = CLane{};
    for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
      const int s = plan.members[k];
      for (int row = f.super[s]; row < f.super[s + 1]; ++row) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * row;
        for (int t = plan.takenStart[std::size_t(row)]; t < plan.takenStart[std::size_t(row) + 1]; ++t) {
          const CLane* from = buffer + std::ptrdiff_t(kLanes) * plan.takenRow[std::size_t(t)];
          for (int j = 0; j < kLanes; ++j)
            yr[j] += from[j];
        }
      }
    }
    for (std::size_t k = item.first; k < item.last; ++k) {
      const int s = plan.members[k];
      Forward(f, lanes, s, plan.insideEnd[std::size_t(s)]);
      if (plan.insideEnd[std::size_t(s)] < f.Rows(s))
        Leave(f, lanes, buffer, s, plan.insideEnd[std::size_t(s)], plan.outsideRow.data() + plan.outsideStart[std::size_t(s)]);
    }
  }

  // A wide supernode's panel, columns [c0, c1) of s, in the forward sweep: its diagonal block,
  // then (ForwardRows) its entries of rows [r0, r1) of the row list below that block, into the
  // lanes inside the block and the block's buffer outside it (and the next panel's diagonal block
  // by the item that holds its rows). Each row takes the columns in ascending order, as in the
  // column loop.
  static void ForwardDiagonal(const CSupernodes& f, CLane* lanes, int s, int c0, int c1)
  {
    ForwardColumns(f, lanes, s, c0, c1, c1);
  }

  static void ForwardRows(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                          CLane* lanes, CLane* buffer)
  {
    const int s = item.s;
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    const int inside = plan.insideEnd[std::size_t(s)];
    const int* bufferRows = plan.outsideRow.data() + plan.outsideStart[std::size_t(s)];
    const int insideTo = std::min(item.r1, inside), outsideFrom = std::max(item.r0, inside);
    for (int c = item.c0; c < item.c1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = item.r0; r < insideTo; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
      for (int r = outsideFrom; r < item.r1; ++r) {
        CLane* yr = buffer + std::ptrdiff_t(kLanes) * bufferRows[r - inside];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
    if (item.next > item.c1)
      ForwardDiagonal(f, lanes, s, item.c1, item.next);
  }

  // A wide supernode's panel in the backward sweep: its columns [c0 + r0, c0 + r1) take off the
  // rows below the panel's diagonal block (those from the inside end on first, when the level's
  // outside rows were not taken off before), then (BackwardDiagonal) the diagonal block is solved.
  static void BackwardColumns(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                              CLane* lanes)
  {
    const int s = item.s;
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    const int inside = plan.insideEnd[std::size_t(s)];
    for (int c = item.c0 + item.r0; c < item.c0 + item.r1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      if (item.outside)
        TakeOffRows(lanes, Ls, column, inside, nsrow, sum);
      TakeOffRows(lanes, Ls, column, item.c1, inside, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
  }

  static void BackwardDiagonal(const CSupernodes& f, CLane* lanes, int s, int c0, int c1)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = c1; c-- > c0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      TakeOffRows(lanes, Ls, column, c + 1, c1, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j] / column[c];
    }
  }

  // sum (kLanes) less the entries [from, to) of column times the lanes of their rows Ls.
  __attribute__((always_inline)) static inline void TakeOffRows(const CLane* lanes, const int* Ls, const double* column,
                                                                int from, int to, CLane* sum)
  {
    for (int r = from; r < to; ++r) {
      const CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
      const double l = column[r];
      for (int j = 0; j < kLanes; ++j)
        sum[j] -= l * yr[j];
    }
  }

  // The entries [from, nsrow) of columns [lo, hi) of s taken off their rows, before the rest.
  __attribute__((always_inline)) static inline void BackwardOutside(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s,
                                                                    int lo, int hi, int from)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = lo; c < hi; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      TakeOffRows(lanes, Ls, column, from, nsrow, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
  }

  // The backward sweep of s over the entries before end of its row list, after (with outside)
  // those from end on, column by column as BackwardOutside and then this alone take them. At end
  // Rows(s) without outside: the whole backward sweep of s.
  template <bool kOutside>
  __attribute__((always_inline)) static inline void BackwardInside(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s,
                                                                   int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    if (nscol >= kDenseTriangleColumns) {
      WideBackward<kOutside>(f, lanes, s, end);
      return;
    }
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = nscol; c-- > 0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      if (kOutside)
        TakeOffRows(lanes, Ls, column, end, nsrow, sum);
      TakeOffRows(lanes, Ls, column, c + 1, end, sum);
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
      BackwardInside<false>(f, lanes, s, f.Rows(s));
  }

  // One item of a plan's sweep.
  static void Item(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item, double* y,
                   double* buffer)
  {
    CLane* lanes = reinterpret_cast<CLane*>(y);
    const std::vector<int>& inside = plan.insideEnd;
    switch (item.kind) {
    case CSubtreePlan::EKind::ForwardBlock:
      ForwardBlock(f, plan, item, lanes, reinterpret_cast<CLane*>(buffer));
      break;
    case CSubtreePlan::EKind::BackwardBlock:
      for (std::size_t k = item.last; k-- > item.first;)
        BackwardInside<true>(f, lanes, plan.members[k], inside[std::size_t(plan.members[k])]);
      break;
    case CSubtreePlan::EKind::BackwardInside:
      for (std::size_t k = item.last; k-- > item.first;)
        BackwardInside<false>(f, lanes, plan.members[k], inside[std::size_t(plan.members[k])]);
      break;
    case CSubtreePlan::EKind::BackwardOutside:
      for (std::size_t k = item.first; k < item.last; ++k) {
        const CSubtreePlan::CRange& range = plan.ranges[k];
        BackwardOutside(f, lanes, range.s, range.lo, range.hi, inside[std::size_t(range.s)]);
      }
      break;
    case CSubtreePlan::EKind::ForwardDiagonal:
      ForwardDiagonal(f, lanes, item.s, item.c0, item.c1);
      break;
    case CSubtreePlan::EKind::ForwardRows:
      ForwardRows(f, plan, item, lanes, reinterpret_cast<CLane*>(buffer));
      break;
    case CSubtreePlan::EKind::BackwardColumns:
      BackwardColumns(f, plan, item, lanes);
      break;
    case CSubtreePlan::EKind::BackwardDiagonal:
      BackwardDiagonal(f, lanes, item.s, item.c0, item.c1);
      break;
    }
  }
};

// The sweeps of one width behind plain pointers, so that the wide ones compile for the wide
// registers alone.
struct CSweepSet
{
  void (*serial)(const CSupernodes&, double*);
  void (*item)(const CSupernodes&, const CSubtreePlan&, const CSubtreePlan::CItem&, double*, double*);
};

template <int K>
CSweepSet SweepsOf()
{
  using CS = CSweeps<CLaneOf<K>, kLanesOf<K>>;
  return {&CS::Serial, &CS::Item};
}

// Four columns a row as one lane (eight as two) where the processor has the wide registers.
template <int kLanes>
__attribute__((target("avx"))) void WideSerial(const CSupernodes& f, double* y)
{
  CSweeps<CQuad, kLanes>::Serial(f, y);
}
template <int kLanes>
__attribute__((target("avx"))) void WideItem(const CSupernodes& f, const CSubtreePlan& plan,
                                             const CSubtreePlan::CItem& item, double* y, double* buffer)
{
  CSweeps<CQuad, kLanes>::Item(f, plan, item, y, buffer);
}

bool HasWideRegisters()
{
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// A plan's items on the pool, claimed in order, each only once the earlier phases' items are all
// done: a thread that waits holds no item, so the others never wait on a thread the machine has not
// scheduled (only on one that was stopped in the middle of an item).
template <class Run>
void RunItems(const std::vector<CSubtreePlan::CItem>& items, const Run& run)
{
  const std::size_t threads = std::min<std::size_t>(NParallel::Threads(), items.size());
  if (threads <= 1) {
    for (const CSubtreePlan::CItem& item : items)
      run(item);
    return;
  }
  std::atomic<std::size_t> next{0}, done{0};
  NParallel::ForEach(threads, [&](std::size_t) {
    for (;;) {
      std::size_t k = next.load(std::memory_order_relaxed);
      if (k >= items.size())
        return;
      if (done.load(std::memory_order_acquire) < items[k].wait) {
        std::this_thread::yield();
        continue;
      }
      if (!next.compare_exchange_weak(k, k + 1))
        continue;
      run(items[k]);
      done.fetch_add(1, std::memory_order_acq_rel);
    }
  });
}

bool IsForward(CSubtreePlan::EKind kind)
{
  return kind == CSubtreePlan::EKind::ForwardBlock || kind == CSubtreePlan::EKind::ForwardDiagonal ||
         kind == CSubtreePlan::EKind::ForwardRows;
}

// Columns solved in one pass over the factor at most, and the lanes a row of K of them takes: up to
// 4 as they are, more in pairs (an odd one beside a zero column). A large factor's sweeps are bound
// by reading it: one pass for 5 to 8 columns costs about what one for 4 does, half of two.
constexpr int kMaxColumnsPerPass = 8;
template <int K>
constexpr int kWidthOf = K <= 4 ? K : (K + 1) / 2 * 2;

// Right-hand sides and solutions as n × columns arrays, column after column.
struct CDenseColumns
{
  const double* b;
  double* x;
  std::size_t n;
  // Where row r of every column is found: Slot(r), then In(j, slot) / Out(j, slot, value).
  std::size_t Slot(std::size_t r) const { return r; }
  double In(std::size_t j, std::size_t slot) const { return b[j * n + slot]; }
  void Out(std::size_t j, std::size_t slot, double value) const { x[j * n + slot] = value; }
};

// Right-hand sides and solutions as strided entries of longer arrays.
struct CStridedColumns
{
  const CCholesky::CStrided& view;
  std::size_t Slot(std::size_t r) const { return view.stride * view.rows[r]; }
  double In(std::size_t j, std::size_t slot) const { return view.in[j][slot + view.offsets[j]]; }
  void Out(std::size_t j, std::size_t slot, double value) const { view.out[j][slot + view.offsets[j]] = value; }
};

// Columns [from, from + K) of b solved into x through the permutation of the factor.
template <int K, class Columns>
void SupernodalSolveColumns(const cholmod_factor& factor, const CSubtreePlan* plan, const Columns& columns,
                            std::size_t from, std::vector<double>& storage)
{
  constexpr int W = kWidthOf<K>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  // The solution's rows, then the plan's buffer rows.
  const std::size_t bufferRows = plan != nullptr ? std::size_t(plan->bufferStart.back()) : 0;
  storage.resize((n + bufferRows) * W + 4);
  double* work = storage.data();
  // 32, not alignof(CQuad): without the wide registers enabled here the type aligns to 16.
  while (reinterpret_cast<std::uintptr_t>(work) % 32 != 0)
    ++work;
  double* buffer = work + n * W;
  const auto permuteIn = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t slot = columns.Slot(std::size_t(perm[i]));
      for (int j = 0; j < K; ++j)
        work[W * i + std::size_t(j)] = columns.In(from + std::size_t(j), slot);
      for (int j = K; j < W; ++j)
        work[W * i + std::size_t(j)] = 0.0;
    }
  };
  const auto permuteOut = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t slot = columns.Slot(std::size_t(perm[i]));
      for (int j = 0; j < K; ++j)
        columns.Out(from + std::size_t(j), slot, work[W * i + std::size_t(j)]);
    }
  };
  const CSupernodes f(factor);
  CSweepSet sweeps = SweepsOf<W>();
  if (W == 4 && HasWideRegisters())
    sweeps = {&WideSerial<1>, &WideItem<1>};
  else if (W == 8 && HasWideRegisters())
    sweeps = {&WideSerial<2>, &WideItem<2>};
  if (plan == nullptr) {
    NParallel::For(n, kMinPermutedPerItem, permuteIn);
    sweeps.serial(f, work);
    NParallel::For(n, kMinPermutedPerItem, permuteOut);
    return;
  }
  // A block's rows are touched by its own items first (lower blocks leave their updates in their
  // buffers) and are final after its backward sweep: each block permutes its own rows in and out.
  const auto eachRun = [&](const CSubtreePlan::CItem& item, const auto& permute) {
    for (std::size_t k = item.first; k < item.last; ++k) {
      const int s = plan->members[k];
      permute(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
    }
  };
  RunItems(plan->items, [&](const CSubtreePlan::CItem& item) {
    if (item.kind == CSubtreePlan::EKind::ForwardBlock)
      for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
        const int s = plan->members[k];
        permuteIn(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
      }
    sweeps.item(f, *plan, item, work, buffer);
    if (item.kind == CSubtreePlan::EKind::BackwardBlock || item.kind == CSubtreePlan::EKind::BackwardInside)
      eachRun(item, permuteOut);
    if (item.kind == CSubtreePlan::EKind::BackwardDiagonal)
      permuteOut(std::size_t(f.super[item.s] + item.c0), std::size_t(f.super[item.s] + item.c1));
  });
}


// The forward sweep alone of one column b into y = L⁻¹ P b, left in the factor's order: the plan's
// forward items only (they come first in it, waiting only on one another).
void SupernodalForwardColumn(const cholmod_factor& factor, const CSubtreePlan* plan, const double* b, double* y,
                             std::vector<double>& storage)
{
  using CS = CSweeps<double, 1>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  const std::size_t bufferRows = plan != nullptr ? std::size_t(plan->bufferStart.back()) : 0;
  storage.resize(n + bufferRows);
  double* work = storage.data();
  double* buffer = work + n;
  const auto permuteIn = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      work[i] = b[std::size_t(perm[i])];
  };
  const CSupernodes f(factor);
  if (plan == nullptr) {
    NParallel::For(n, kMinPermutedPerItem, permuteIn);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      CS::Forward(f, work, s, f.Rows(s));
  } else {
    const auto end = std::find_if(plan->items.begin(), plan->items.end(),
                                  [](const CSubtreePlan::CItem& item) { return !IsForward(item.kind); });
    const std::vector<CSubtreePlan::CItem> forward(plan->items.begin(), end);
    RunItems(forward, [&](const CSubtreePlan::CItem& item) {
      if (item.kind == CSubtreePlan::EKind::ForwardBlock)
        for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
          const int s = plan->members[k];
          permuteIn(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
        }
      CS::Item(f, *plan, item, work, buffer);
    });
  }
  NParallel::For(n, kMinPermutedPerItem,
                 [&](std::size_t begin, std::size_t end) { std::copy(work + begin, work + end, y + begin); });
}

// The backward sweep alone of K columns y given in the factor's order (column after column, n
// each), into x through the permutation: the plan's backward items only, in the plan's order.
template <int K>
void SupernodalBackwardColumns(const cholmod_factor& factor, const CSubtreePlan* plan, const double* y, double* x,
                               std::vector<double>& storage)
{
  static_assert(K == 1 || K == 2);
  using CS = CSweeps<CLaneOf<K>, kLanesOf<K>>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  storage.resize(n * K + 4);
  double* work = storage.data();
  while (reinterpret_cast<std::uintptr_t>(work) % 32 != 0)
    ++work;
  NParallel::For(n, kMinPermutedPerItem, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        work[K * i + std::size_t(j)] = y[std::size_t(j) * n + i];
  });
  const auto permuteOut = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        x[std::size_t(j) * n + std::size_t(perm[i])] = work[K * i + std::size_t(j)];
  };
  const CSupernodes f(factor);
  if (plan == nullptr) {
    auto* lanes = reinterpret_cast<CLaneOf<K>*>(work);
    for (std::ptrdiff_t s = f.nsuper; s-- > 0;)
      CS::template BackwardInside<false>(f, lanes, s, f.Rows(s));
    NParallel::For(n, kMinPermutedPerItem, permuteOut);
    return;
  }
  // The forward phases come first in the plan: the backward items wait for as many fewer.
  std::vector<CSubtreePlan::CItem> backward;
  std::size_t forward = 0;
  for (const CSubtreePlan::CItem& item : plan->items)
    if (IsForward(item.kind))
      ++forward;
    else
      backward.push_back(item);
  for (CSubtreePlan::CItem& item : backward)
    item.wait -= std::min(item.wait, forward);
  RunItems(backward, [&](const CSubtreePlan::CItem& item) {
    CS::Item(f, *plan, item, work, nullptr);
    if (item.kind == CSubtreePlan::EKind::BackwardBlock || item.kind == CSubtreePlan::EKind::BackwardInside)
      for (std::size_t k = item.first; k < item.last; ++k) {
        const int s = plan->members[k];
        permuteOut(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
      }
    if (item.kind == CSubtreePlan::EKind::BackwardDiagonal)
      permuteOut(std::size_t(f.super[item.s] + item.c0), std::size_t(f.super[item.s] + item.c1));
  });
}
}

void CCholesky::SetPanelledTop(bool on)
{
  m_Impl->m_PanelledTop = on;
}

const CSubtreePlan* CCholesky::PlanFor(unsigned int threads)
{
  CImpl& impl = *m_Impl;
  const cholmod_factor& factor = *impl.m_Factor;
  CSubtreePlan& plan = impl.m_Plan;
  const int split = impl.m_PanelledTop ? g_SplitColumns.load(std::memory_order_relaxed) : 0;
  if (plan.factor != &factor || plan.analysis != m_AnalysesNB || plan.threads != threads || plan.splitColumns != split) {
    plan.factor = &factor;
    plan.analysis = m_AnalysesNB;
    plan.threads = threads;
    plan.splitColumns = split;
    impl.m_PlanMade = MakePlan(CSupernodes(factor), threads, plan);
  }
  return impl.m_PlanMade ? &plan : nullptr;
}

bool CCholesky::PlainSweepsServe() const
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  return factor.is_super && factor.is_ll && factor.itype == CHOLMOD_INT && factor.xtype == CHOLMOD_REAL &&
         factor.Perm != nullptr;
}

int CCholesky::SolveFactorisedPlain(const CStrided& view, int columnsNB)
{
  if (!m_Factorised || columnsNB < 1)
    return kFailed;
  if (!PlainSweepsServe()) {
    // Gathered into plain columns for the factor's own solve.
    const std::size_t n = m_Impl->m_Factor->n;
    std::vector<double> b(n * std::size_t(columnsNB)), x(b.size());
    for (std::size_t j = 0; j < std::size_t(columnsNB); ++j)
      for (std::size_t r = 0; r < n; ++r)
        b[j * n + r] = view.in[j][view.stride * view.rows[r] + view.offsets[j]];
    const int code = SolveFactorised(b.data(), x.data(), columnsNB);
    if (code == kSolved)
      for (std::size_t j = 0; j < std::size_t(columnsNB); ++j)
        for (std::size_t r = 0; r < n; ++r)
          view.out[j][view.stride * view.rows[r] + view.offsets[j]] = x[j * n + r];
    return code;
  }
  return SweepPlain(CStridedColumns{view}, columnsNB);
}

int CCholesky::SolveFactorisedPlain(const double* b, double* x, int columns)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  if (!PlainSweepsServe())
    return SolveFactorised(b, x, columns);
  return SweepPlain(CDenseColumns{b, x, m_Impl->m_Factor->n}, columns);
}

template <class Columns>
int CCholesky::SweepPlain(const Columns& columnsIO, int columns)
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  std::vector<double>& work = m_Impl->m_PlainWork;
    try {
    // Small factors take the serial sweeps, large ones the plan at any thread count (one thread
    // included, for the same bits).
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    m_PlainSubtreesNB = plan != nullptr ? plan->piecesNB : 0;
    m_PlainPanelledNB = plan != nullptr ? plan->panelledNB : 0;
    for (std::size_t from = 0; from < std::size_t(columns);) {
      const auto pass = int(std::min<std::size_t>(std::size_t(columns) - from, kMaxColumnsPerPass));
      switch (pass) {
      case 8: SupernodalSolveColumns<8>(factor, plan, columnsIO, from, work); break;
      case 7: SupernodalSolveColumns<7>(factor, plan, columnsIO, from, work); break;
      case 6: SupernodalSolveColumns<6>(factor, plan, columnsIO, from, work); break;
      case 5: SupernodalSolveColumns<5>(factor, plan, columnsIO, from, work); break;
      case 4: SupernodalSolveColumns<4>(factor, plan, columnsIO, from, work); break;
      case 3: SupernodalSolveColumns<3>(factor, plan, columnsIO, from, work); break;
      case 2: SupernodalSolveColumns<2>(factor, plan, columnsIO, from, work); break;
      default: SupernodalSolveColumns<1>(factor, plan, columnsIO, from, work); break;
      }
      from += std::size_t(pass);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

namespace {

bool IsPlainSupernodal(const cholmod_factor& factor)
{
  return factor.is_super && factor.is_ll && factor.itype == CHOLMOD_INT && factor.xtype == CHOLMOD_REAL &&
         factor.Perm != nullptr;
}

// The supernode holding factor column k.
std::ptrdiff_t SupernodeOf(const CSupernodes& f, int k)
{
  return std::upper_bound(f.super, f.super + f.nsuper + 1, k) - f.super - 1;
}

// The supernodes from those of the given factor rows up to the root, ascending (children before
// parents: the supernodes are in a postorder).
std::vector<int> PathsUp(const CSupernodes& f, const std::vector<int>& starts, std::vector<char>& seen)
{
  std::vector<int> path;
  for (const int k : starts)
    for (std::ptrdiff_t s = SupernodeOf(f, k); s >= 0 && seen[std::size_t(s)] == 0;) {
      seen[std::size_t(s)] = 1;
      path.push_back(int(s));
      s = f.Rows(s) > f.Cols(s) ? SupernodeOf(f, f.rows[f.pi[s] + f.Cols(s)]) : -1;
    }
  for (const int s : path)
    seen[std::size_t(s)] = 0;
  std::sort(path.begin(), path.end());
  return path;
}

}

bool CCholesky::ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues,
                           std::vector<double>& y, std::vector<int>& rows)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return false;
  y.resize(m_Impl->m_Factor->n * std::size_t(columns));
  return ForwardFew(columns, entryStart, entryRows, entryValues, y.data(), rows);
}

bool CCholesky::ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues,
                           double* y, std::vector<int>& rows)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return false;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  const CSupernodes f(factor);
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  std::vector<int> place(n);
  for (std::size_t k = 0; k < n; ++k)
    place[std::size_t(perm[k])] = int(k);
  std::vector<std::vector<int>> paths(static_cast<std::size_t>(columns));
  std::vector<char> seen(std::size_t(f.nsuper), 0);
  std::vector<int> starts;
  for (int c = 0; c < columns; ++c) {
    starts.clear();
    for (int e = entryStart[c]; e < entryStart[c + 1]; ++e)
      starts.push_back(place[std::size_t(entryRows[e])]);
    paths[std::size_t(c)] = PathsUp(f, starts, seen);
  }
  NParallel::For(std::size_t(columns), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      double* yc = y + c * n;
      std::fill(yc, yc + n, 0.0);
      for (int e = entryStart[c]; e < entryStart[c + 1]; ++e)
        yc[place[std::size_t(entryRows[e])]] += entryValues[e];
      for (const int s : paths[c]) {
        const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
        const int* Ls = f.rows + f.pi[s];
        const double* Lx = f.values + f.px[s];
        for (int j = 0; j < nscol; ++j) {
          const double* column = Lx + std::ptrdiff_t(j) * nsrow;
          const double known = yc[first + j] /= column[j];
          for (int r = j + 1; r < nsrow; ++r)
            yc[Ls[r]] -= column[r] * known;
        }
      }
    }
  });
  // Every path's columns, ascending.
  std::vector<int> all;
  for (const std::vector<int>& path : paths)
    all.insert(all.end(), path.begin(), path.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  rows.clear();
  for (const int s : all)
    for (int k = f.super[s]; k < f.super[s + 1]; ++k)
      rows.push_back(k);
  return true;
}

int CCholesky::ForwardPlain(const double* b, double* y)
{
  if (!m_Factorised || !IsPlainSupernodal(*m_Impl->m_Factor))
    return kFailed;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  try {
    // As SolveFactorisedPlain: a large factor by the plan at any thread count.
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    SupernodalForwardColumn(factor, plan, b, y, m_Impl->m_PlainWork);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

int CCholesky::BackwardOfForward(const double* y, double* x, int columns)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return kFailed;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  const std::size_t n = factor.n;
  try {
    // As SolveFactorisedPlain: a large factor by the plan at any thread count.
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    for (std::size_t from = 0; from < std::size_t(columns);) {
      if (std::size_t(columns) - from >= 2) {
        SupernodalBackwardColumns<2>(factor, plan, y + from * n, x + from * n, m_Impl->m_PlainWork);
        from += 2;
      } else {
        SupernodalBackwardColumns<1>(factor, plan, y + from * n, x + from * n, m_Impl->m_PlainWork);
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

// Columns per thread below which the split stays on the calling thread, and the leading rows
// below which the border's forward solves do.
constexpr size_t kMinSplitColumns = 16384;

// Where A's rows end in each of lower's first nA columns (rows ascend in each column: A's come
// first).
std::vector<int> LeadingEnds(const CCompressedView& lower, int nA)
{
  const auto columns = size_t(nA);
  std::vector<int> ends(columns);
  NParallel::For(columns, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j)
      ends[j] = int(std::lower_bound(lower.rowIndex + lower.colStart[j], lower.rowIndex + lower.colStart[j + 1], nA) -
                    lower.rowIndex);
  });
  return ends;
}

// The border of lower (B and C) with A's size, A itself left out.
CBorderedParts BorderOf(const CCompressedView& lower, int leading, const std::vector<int>& ends)
{
  CBorderedParts parts;
  parts.nA = std::clamp(leading, 0, lower.n);
  parts.k = lower.n - parts.nA;
  const auto nA = size_t(parts.nA), k = size_t(parts.k);
  parts.B.resize(k);
  parts.C.assign(k * k, 0.0);
  for (size_t j = 0; j < nA; ++j)
    for (int p = ends[j]; p < lower.colStart[j + 1]; ++p)
      parts.B[size_t(lower.rowIndex[p]) - nA].emplace_back(int(j), lower.values[p]);
  for (size_t j = nA; j < size_t(lower.n); ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const size_t i = size_t(lower.rowIndex[p]) - nA, c = j - nA;
      parts.C[i + k * c] = lower.values[p];
      parts.C[c + k * i] = lower.values[p];
    }
  return parts;
}

CBorderedParts SplitBordered(const CCompressedView& lower, int leading, const std::vector<int>& split)
{
  CBorderedParts parts = BorderOf(lower, leading, split);
  const auto nA = size_t(parts.nA);
  parts.colStart.assign(nA + 1, 0);
  for (size_t j = 0; j < nA; ++j)
    parts.colStart[j + 1] = split[j] - lower.colStart[j];
  std::partial_sum(parts.colStart.begin(), parts.colStart.end(), parts.colStart.begin());
  parts.rowIndex.resize(size_t(parts.colStart[nA]));
  parts.values.resize(size_t(parts.colStart[nA]));
  NParallel::For(nA, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      std::copy(lower.rowIndex + lower.colStart[j], lower.rowIndex + split[j], parts.rowIndex.begin() + parts.colStart[j]);
      std::copy(lower.values + lower.colStart[j], lower.values + split[j], parts.values.begin() + parts.colStart[j]);
    }
  });
  return parts;
}

// Whether A's part of lower (its rows ending at ends) has the pattern colStart, rowIndex (nA + 1
// starts).
bool LeadingHasPattern(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                       const std::vector<int>& rowIndex)
{
  const size_t nA = ends.size();
  if (colStart.size() != nA + 1 || rowIndex.size() != size_t(colStart[nA]))
    return false;
  std::atomic<bool> same{true};
  NParallel::For(nA, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end && same.load(std::memory_order_relaxed); ++j)
      if (ends[j] - lower.colStart[j] != colStart[j + 1] - colStart[j] ||
          !std::equal(lower.rowIndex + lower.colStart[j], lower.rowIndex + ends[j], rowIndex.begin() + colStart[j]))
        same = false;
  });
  return same;
}

// A's entries of lower moved within values (lower's) to the places of its packed pattern
// (colStart): column j's go from lower.colStart[j] to colStart[j], never later, so the columns
// move in order. The border's entries in A's columns are overwritten: BorderTail keeps them first.
void PackLeading(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                 double* values)
{
  for (size_t j = 0; j < ends.size(); ++j)
    if (colStart[j] != lower.colStart[j])
      std::memmove(values + colStart[j], values + lower.colStart[j], sizeof(double) * size_t(ends[j] - lower.colStart[j]));
}

// The values of the border's entries in A's columns, column after column.
std::vector<double> BorderTail(const CCompressedView& lower, const std::vector<int>& ends)
{
  std::vector<double> tail;
  for (size_t j = 0; j < ends.size(); ++j)
    tail.insert(tail.end(), lower.values + ends[j], lower.values + lower.colStart[j + 1]);
  return tail;
}

// PackLeading undone: the columns back in reverse order, then the border's entries from tail.
void UnpackLeading(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                   const std::vector<double>& tail, double* values)
{
  size_t left = tail.size();
  for (size_t j = ends.size(); j-- > 0;) {
    if (colStart[j] != lower.colStart[j])
      std::memmove(values + lower.colStart[j], values + colStart[j], sizeof(double) * size_t(ends[j] - lower.colStart[j]));
    const auto count = size_t(lower.colStart[j + 1] - ends[j]);
    left -= count;
    std::copy_n(tail.begin() + std::ptrdiff_t(left), count, values + ends[j]);
  }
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

  // Whether A's part of lower (its rows ending at ends) has the pattern of leading's analysis.
  bool LeadingAnalysed(const CCompressedView& lower, const std::vector<int>& ends) const
  {
    const CCholesky::CImpl& held = *leading.m_Impl;
    return held.m_Factor != nullptr && LeadingHasPattern(lower, ends, held.m_ColStart, held.m_RowIndex);
  }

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
    if (!factor.is_super || !factor.is_ll || factor.itype != CHOLMOD_INT || factor.xtype != CHOLMOD_REAL ||
        perm == nullptr) {
      std::vector<double> w(nA, 0.0);
      const auto keepColumn = [&](size_t c) {
        for (size_t i = 0; i < nA; ++i)
          if (w[i] != 0.0) {
            W[c].emplace_back(int(i), w[i]);
            w[i] = 0.0;
          }
      };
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
    // Each column by one thread, lane by lane, each lane on a work column of its own made here (a
    // worker's heap keeps what it frees); a small factor's columns on this thread.
    const size_t lanes = nA >= kMinSplitColumns ? std::min<size_t>(k, NParallel::Threads()) : 1;
    std::vector<std::vector<double>> columns(lanes, std::vector<double>(nA, 0.0));
    std::vector<std::vector<char>> reachedOf(lanes, std::vector<char>(factor.nsuper, 0));
    NParallel::ForEach(lanes, [&](size_t lane) {
      std::vector<double>& column = columns[lane];
      std::vector<char>& reached = reachedOf[lane];
      std::vector<int> startRows;
      for (size_t c = lane; c < k; c += lanes) {
        startRows.clear();
        for (const auto& [row, value] : parts.B[c]) {
          column[size_t(placeOf[size_t(row)])] = value;
          startRows.push_back(placeOf[size_t(row)]);
        }
        SupernodalForwardReach(factor, superOf, startRows, reached, column.data());
        // Only the reached supernodes' rows can hold entries.
        for (size_t s = 0; s < factor.nsuper; ++s)
          if (reached[s] != 0)
            for (int j = super[s]; j < super[s + 1]; ++j)
              if (column[size_t(j)] != 0.0) {
                W[c].emplace_back(j, column[size_t(j)]);
                column[size_t(j)] = 0.0;
              }
      }
    });
    return true;
  }

  // Whether the held factor is one the library's own kernel filled (a large one): its solves take
  // the planned sweeps on the worker threads instead of CHOLMOD's on this one.
  bool SweepsOwn() const { return leading.FactorisedByOwnKernel() && leading.PlainSweepsServe(); }

  // x = A⁻¹ b with the held factor.
  int SolveLeading(const double* b, double* x)
  {
    return SweepsOwn() ? leading.SolveFactorisedPlain(b, x, 1) : leading.SolveFactorised(b, x);
  }

  // x = M⁻¹ r, M the whole system with the held factor in A's place: the block elimination
  // (forward through L, the border's unknowns from the Schur complement, back through Lᵀ).
  int Apply(const CBorderedParts& parts, const double* r, double* x)
  {
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    std::copy_n(r, nA + k, x);
    // y: the leading unknowns in the factor's order between the halves.
    double* y = x;
    const bool own = nA > 0 && SweepsOwn();
    if (own) {
      try {
        halves.resize(nA);
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
      y = halves.data();
      if (leading.ForwardPlain(x, y) != kSolved)
        return kFailed;
    } else if (nA > 0 && !(PartialSolve(CHOLMOD_P, x, 1) && PartialSolve(CHOLMOD_L, x, 1))) {
      return kFailed;
    }
    double* z = x + nA;
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        z[c] -= w * y[size_t(i)];
    DenseCholeskySolve(schur, k, z);
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        y[size_t(i)] -= w * z[c];
    if (own)
      return leading.BackwardOfForward(y, x, 1);
    if (nA > 0 && !(PartialSolve(CHOLMOD_Lt, x, 1) && PartialSolve(CHOLMOD_Pt, x, 1)))
      return kFailed;
    return kSolved;
  }
  std::vector<double> halves;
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
  m_Impl->leading.m_Impl->m_PlainWork = {};
  m_Impl->halves = {};
  m_Impl->factorised = false;
  m_Impl->W.clear();
  m_Impl->schur.clear();
}

int CBorderedCholesky::Solve(const CCompressedView& lower, int leading, const double* b, double* x)
{
  return SolveWith(lower, leading, b, x, nullptr);
}

int CBorderedCholesky::SolveInPlace(const CCompressedView& lower, double* values, int leading, const double* b,
                                    double* x)
{
  CCompressedView view = lower;
  view.values = values;
  return SolveWith(view, leading, b, x, values);
}

int CBorderedCholesky::SolveWith(const CCompressedView& lower, int leading, const double* b, double* x,
                                 double* work)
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
  // Without a border, A's factorisation and solve are those of a plain system, on A as given.
  if (leading >= lower.n && lower.n > 0) {
    try {
      const int code = impl.leading.FactoriseLower(lower);
      if (code != kSolved)
        return code;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    if (impl.leading.NotPosDef())
      return wholeByLU();
    impl.factorised = true;
    return impl.SolveLeading(b, x);
  }
  try {
    const std::vector<int> ends = LeadingEnds(lower, std::clamp(leading, 0, lower.n));
    // A's values packed in place where the analysis holds its pattern: no copy of A beside its
    // factor; the whole system is put back for the fallback.
    const bool inPlace = work != nullptr && !ends.empty() && impl.LeadingAnalysed(lower, ends);
    CBorderedParts parts = inPlace ? BorderOf(lower, leading, ends) : SplitBordered(lower, leading, ends);
    std::vector<double> tail;
    CCompressedView leadingView = parts.Leading();
    const CCholesky::CImpl& held = *impl.leading.m_Impl;
    if (inPlace) {
      tail = BorderTail(lower, ends);
      PackLeading(lower, ends, held.m_ColStart, work);
      leadingView = {parts.nA, held.m_ColStart.data(), held.m_RowIndex.data(), work};
    }
    const auto fallBack = [&] {
      if (inPlace)
        UnpackLeading(lower, ends, held.m_ColStart, tail, work);
      return wholeByLU();
    };
    if (parts.nA > 0) {
      const int code = impl.leading.FactoriseLower(leadingView);
      if (impl.leading.NotPosDef())
        return fallBack();
      if (code != kSolved)
        return code;
      impl.factorised = true;
      parts.FreeLeading();
    }
    if (!impl.EliminateBorder(parts))
      return fallBack();
    return impl.Apply(parts, b, x);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int CBorderedCholesky::SolveNear(const CCompressedView& lower, int leading, const double* b, double* x,
                                 int maxIterations, double tolerance, int* iterations)
{
  return SolveNearWith(lower, leading, b, x, maxIterations, tolerance, iterations, nullptr);
}

int CBorderedCholesky::SolveNearInPlace(const CCompressedView& lower, double* values, int leading, const double* b,
                                        double* x, int maxIterations, double tolerance, int* iterations)
{
  CCompressedView view = lower;
  view.values = values;
  return SolveNearWith(view, leading, b, x, maxIterations, tolerance, iterations, values);
}

int CBorderedCholesky::SolveNearWith(const CCompressedView& lower, int leading, const double* b, double* x,
                                     int maxIterations, double tolerance, int* iterations, double* work)
{
  CImpl& impl = *m_Impl;
  if (iterations != nullptr)
    *iterations = 0;
  // The conjugate gradients read the whole system; each way to a factorisation leaves it unread
  // after, so that one may take its values as work space.
  const auto solve = [&] { return SolveWith(lower, leading, b, x, work); };
  if (!impl.factorised || maxIterations < 1)
    return solve();
  // Only A's pattern is compared with the held factor's: A itself is not copied.
  CBorderedParts parts;
  try {
    const std::vector<int> ends = LeadingEnds(lower, std::clamp(leading, 0, lower.n));
    if (!ends.empty() && !impl.LeadingAnalysed(lower, ends))
      return solve();
    parts = BorderOf(lower, leading, ends);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (!impl.EliminateBorder(parts))
    return solve();
  std::vector<double> y;
  int steps = 0;
  const auto precondition = [&](const double* r, double* z) { return impl.Apply(parts, r, z) == kSolved; };
  if (!NearSolve(lower, b, precondition, maxIterations, tolerance, y, steps))
    return solve();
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
