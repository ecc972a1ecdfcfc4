#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace NJIX {

// Direct solvers of sparse square systems behind CSMatrix::Solve, driven through their C
// interfaces so that an allocation failure is told apart from a singular matrix: SuperLU (sparse
// LU with partial pivoting, Demmel, Eisenstat, Gilbert, Li & Liu 1999) for the systems below 2000
// columns; for larger ones UMFPACK (unsymmetric multifrontal LU, Davis 2004) for any square
// system and CHOLMOD (supernodal Cholesky, Chen, Davis, Hager & Rajamanickam 2008) for the systems
// a caller knows to be symmetric positive definite. No factorisation survives a call.
namespace NSparseDirect {

// Result codes, shared with CSMatrix::Solve.
constexpr int kSolved = 0;
constexpr int kFailed = 1;      // missing or zero pivot, singular factor, any other solver error
constexpr int kOutOfMemory = 2; // an allocation failed

// The solver that answered.
enum class ESolver { None, LowDim, SuperLU, UMFPACK, CHOLMOD };

// What a caller knows of a matrix beyond its pattern.
enum class EMatrixKind {
  General,  // any square matrix
  SymPosDef // symmetric positive definite: Cholesky is tried first
};

// Path and cost of one solve, filled for callers that ask (benchmarks, diagnosis). Times in
// seconds of wall clock; zero for phases that did not run.
struct CSolveReport
{
  ESolver m_Solver = ESolver::None;
  // Marked SymPosDef, but Cholesky found it not symmetric with a positive diagonal, or not
  // positive definite, and LU solved it.
  bool m_CholeskyFellBack = false;
  double m_ExportSec = 0.0;    // compressed export of the matrix
  double m_AnalyseSec = 0.0;   // ordering and symbolic factorisation
  double m_FactoriseSec = 0.0; // numerical factorisation
  double m_SolveSec = 0.0;     // triangular solves (with refinement where the solver does it)
  double m_FactorNNZ = 0.0;    // entries of the factors
  double m_SolverPeakBytes = 0.0; // the solver's own peak memory, as it reports it
};

// View of a square n x n matrix in zero-based compressed columns: colStart has n + 1 entries,
// rows ascend within each column and none appears twice. Nothing is owned.
struct CCompressedView
{
  int n = 0;
  const int* colStart = nullptr;
  const int* rowIndex = nullptr;
  const double* values = nullptr;
};

// Solves A x = b by SuperLU's dgssv with minimum degree ordering on Aᵀ + A and a diagonal pivot
// threshold of 0.001, which keeps the diagonal pivots of symmetric normal matrices. b and x hold
// n entries each; x is written only on kSolved. A zero pivot gives kFailed.
int SolveSuperLU(const CCompressedView& A, const double* b, double* x,
                 CSolveReport* report = nullptr);

// Solves A x = b by UMFPACK. structSym tells that A's pattern is symmetric (the ordering then
// works on A + Aᵀ without testing). b and x hold n entries each; x is written only on kSolved.
// A singular matrix gives kFailed.
int SolveUmfpack(const CCompressedView& A, bool structSym, const double* b, double* x,
                 CSolveReport* report = nullptr);

// Solves A x = b for an A the caller knows to be symmetric positive definite: by Cholesky of its
// lower triangle when A is numerically symmetric with a positive diagonal, else, or when the
// factorisation finds A not positive definite, by SolveUmfpack. Codes and x as SolveUmfpack.
// CHOLMOD's OpenMP regions then run on the calling thread alone (a setting of that thread).
int SolveSymPosDef(const CCompressedView& A, const double* b, double* x,
                   CSolveReport* report = nullptr);

struct CSubtreePlan;

// Cholesky factorisation of symmetric positive definite matrices that keeps CHOLMOD's ordering and
// symbolic analysis between solves: for a sequence of systems of one pattern (the steps of one
// island's flattening, the iterations of an isometric solve) the analysis, which is most of the
// cost of a large solve, runs once and each system pays only its numerical factorisation and
// triangular solves. Keep one object per sequence; it is not thread-safe.
class CCholesky
{
public:
  CCholesky();
  ~CCholesky();
  CCholesky(const CCholesky&) = delete;
  CCholesky& operator=(const CCholesky&) = delete;

  // Solves A x = b as SolveSymPosDef does (same codes; x written only on kSolved): analyses A when
  // no pattern was analysed or A's pattern differs from it, then factorises and solves. A that is
  // not symmetric with a positive diagonal, or not positive definite, is solved by UMFPACK
  // (report->m_CholeskyFellBack) and the analysis is kept for the next system.
  int Solve(const CCompressedView& A, const double* b, double* x, CSolveReport* report = nullptr);

  // Solve for a matrix the caller built exactly symmetric and gives by its lower triangle only
  // (in each column the rows from the diagonal down, the diagonal first): no symmetry test, and
  // CHOLMOD reads half the entries. A diagonal that is not positive, or a factorisation that
  // finds the matrix not positive definite, sends the whole matrix to UMFPACK. Codes and x as Solve.
  int SolveLower(const CCompressedView& lower, const double* b, double* x, CSolveReport* report = nullptr);

  // The factorisation of SolveLower without its solve: kSolved with NotPosDef() true when the
  // matrix is to go to LU instead (nothing factorised), other codes as SolveLower.
  int FactoriseLower(const CCompressedView& lower, CSolveReport* report = nullptr);

  // SolveLower for a matrix near the last one factorised (the next round of one island): while a
  // factor of the same pattern is held, conjugate gradients on the new matrix preconditioned by
  // that factor, until the preconditioned residual is `tolerance` times the first one; at most
  // maxIterations of them, each two triangular solves instead of a factorisation. A matrix too far
  // from the factor for that (or no factor held) is factorised and solved as SolveLower does, and
  // its factor is held for the next. Codes and x as SolveLower; iterations, when given, gets the
  // steps taken (0: factorised).
  int SolveLowerNear(const CCompressedView& lower, const double* b, double* x, int maxIterations, double tolerance,
                     int* iterations = nullptr);

  // --- the steps one by one
  // Ordering and symbolic factorisation of A's lower triangle; drops any earlier analysis and
  // factor. Does not look at the values (A may have none).
  int Analyse(const CCompressedView& A, CSolveReport* report = nullptr);
  // Analyse unless A has the analysed pattern, then, where the library's own kernel will fill the
  // factor, its preparation for that pattern: the first Factorise of matrices of A's pattern then
  // only fills values. For a factorisation set up ahead, on another thread. Codes as Analyse.
  int PrepareFor(const CCompressedView& A);
  // Whether A has exactly the analysed pattern (size, column starts and row indexes).
  bool HasPattern(const CCompressedView& A) const;
  // Whether every entry (row, column; A's numbering, either triangle) has its place in the
  // analysed supernodal factor's pattern, fill included. False without a supernodal analysis.
  bool FactorHolds(const std::vector<std::array<int, 2>>& entries) const;
  // Takes A's pattern as the analysed one without a new analysis when the analysed supernodal
  // factor holds every entry of A's lower triangle (fill included): a pattern grown within the
  // factor's fill factorises into the same factor, and costs only the own kernel's set-up for
  // it. kFailed, and the analysis left as it was, when some entry is out of the factor or no
  // supernodal analysis is held; kOutOfMemory when an allocation fails (the analysis is then
  // forgotten). Values are not read. The factor held before is dropped.
  int Extend(const CCompressedView& A);
  // What the factorisation of A does before it reads a value: the analysis when A's pattern is
  // new, and the own kernel's set-up for that analysis. For a caller that fills A's values
  // meanwhile on other threads, or has none yet: values are not read and may be absent. Codes as
  // Analyse.
  int Prepare(const CCompressedView& A);
  // Numerical factorisation of A, which must have the analysed pattern (kFailed otherwise, and
  // without analysis). kFailed with NotPosDef() true when A is not symmetric with a positive
  // diagonal or the factorisation meets a non-positive pivot; the analysis survives either way.
  int Factorise(const CCompressedView& A, CSolveReport* report = nullptr);
  // The last Factorise refused A as not symmetric positive definite.
  bool NotPosDef() const { return m_NotPosDef; }
  // Solves with the last successful factor; kFailed when there is none. b and x hold n entries.
  int SolveFactorised(const double* b, double* x, CSolveReport* report = nullptr);
  // The same for `columns` right-hand sides at once, column after column (n × columns entries
  // each): one pass over the factor serves them all.
  int SolveFactorised(const double* b, double* x, int columns, CSolveReport* report = nullptr);
  // The same solves walking the factor's supernodes column by column with all the right-hand
  // sides side by side, without the dense kernels: for a few right-hand sides their packing of
  // every supernode costs more than the arithmetic (a drag solves 4 at each step). Results agree
  // with SolveFactorised to rounding. A simplicial factor is solved by SolveFactorised.
  // On a large factor the sweeps follow blocks of the elimination tree in an order made from the
  // factor alone, the blocks of one level side by side on the library's worker threads: the result
  // has the same bits at any thread count, one thread included (they differ from the plain serial
  // sweeps' of a small factor by rounding only).
  int SolveFactorisedPlain(const double* b, double* x, int columns);
  // The same solves with the right-hand sides read from, and the solutions written to, entries of
  // longer arrays: row r of column j is in[j][stride * rows[r] + offsets[j]] (out[j] likewise), so
  // a block of coordinates needs no gathered copy (the same bits as SolveFactorisedPlain on it).
  // The in and out arrays must not overlap.
  struct CStrided
  {
    const double* const* in = nullptr;
    double* const* out = nullptr;
    const std::uint32_t* rows = nullptr;
    std::size_t stride = 1;
    const std::size_t* offsets = nullptr;
  };
  int SolveFactorisedPlain(const CStrided& columns, int columnsNB);
  // Subtrees at the foot of the blocks' order the last SolveFactorisedPlain followed (0: one plain
  // sweep of the factor).
  std::size_t PlainSubtreesNB() const { return m_PlainSubtreesNB; }
  // Wide supernodes of the top of that order that it solved by panels on the threads.
  std::size_t PlainPanelledNB() const { return m_PlainPanelledNB; }
  // With on, the plain solves of a large factor take the top's wide supernodes by panels whose
  // rows below their diagonal block are split over the threads, instead of the BLAS's triangles on
  // one thread (other bits, the same at any thread count): for a factor that serves many solves
  // while the caller waits (a drag). Off by default.
  void SetPanelledTop(bool on);

  // The solve split in its halves, for right-hand sides of a few entries each whose products with
  // one another are wanted too (yᵢ · yⱼ = bᵢᵀ A⁻¹ bⱼ): y = L⁻¹ P b for `columns` of them, column c
  // given by its entries entryRows / entryValues [entryStart[c], entryStart[c + 1]) (rows of A),
  // walking only the supernodes on the paths from those rows to the root. y gets n × columns
  // entries in the factor's order, zero outside `rows`, the ascending factor rows of those
  // supernodes. The columns run side by side on the worker threads, each by one thread alone (the
  // same bits at any thread count). False, and nothing written, without a supernodal LLᵀ factor.
  bool ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues,
                  std::vector<double>& y, std::vector<int>& rows);
  // The same into y's n × columns entries (every one written), for a caller that keeps the
  // halves of several calls side by side.
  bool ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues, double* y,
                  std::vector<int>& rows);
  // The forward half of SolveFactorisedPlain for one right-hand side of n entries: y = L⁻¹ P b in
  // the factor's order, a large factor's by its plan on the worker threads (the same bits at any
  // thread count), for a caller that works between the halves (BackwardOfForward is the other).
  // kFailed without a supernodal LLᵀ factor.
  int ForwardPlain(const double* b, double* y);
  // The other half: x = Pᵀ L⁻ᵀ y for `columns` columns of n entries (y in the factor's order, as
  // ForwardFew gives it). kFailed without a supernodal LLᵀ factor.
  int BackwardOfForward(const double* y, double* x, int columns);

  // Fill-reducing ordering of the next analyses. Default lets CHOLMOD try minimum degree and then
  // nested dissection when the fill is high (the smallest factor, the slowest analysis: seconds on
  // a million-triangle mesh); MinimumDegree stops at the first, for a factor that serves few solves;
  // NestedDissection runs only the second, for a factor refactorised many times, where the smaller
  // factor repays the slower analysis (it picks the same ordering Default does when that one goes on
  // to nested dissection).
  // Dissection is CHOLMOD's own nested dissection: METIS separators, the parts between them
  // ordered by constrained minimum degree. On the angle and position systems of 100k to 200k-row
  // islands its factor has 20 % fewer entries and half the flops of minimum degree, and factorises
  // 25 to 30 % faster than either; its analysis costs 1 s against 0.2 s, so it pays for a factor
  // refactorised many times (with KeepOrdering, once per sequence).
  enum class EOrdering { Default, MinimumDegree, NestedDissection, Dissection };
  void SetOrdering(EOrdering ordering);
  // Unknowns from which a factor refactorised at every step of a descent repays Dissection.
  static constexpr std::size_t kDissectionUnknowns = 40000;
  // With wide, the next analyses merge small supernodes more eagerly (CHOLMOD's relaxed
  // amalgamation: columns 16 / 48 / 96, zeros 0.8 / 0.2 / 0.1 instead of 4 / 16 / 48, 0.8 / 0.1 /
  // 0.05): more explicit zeros stored, factorised in larger dense blocks. On the barrier relax's
  // systems of a 100k-vertex island (100k and 200k unknowns) about 15 % faster for ~70 MB more
  // peak memory; for factors refactorised at every step.
  void MergeSupernodes(bool wide);
  // With on, the next analyses make a supernodal factor whatever its size (CHOLMOD picks a
  // simplicial one for small or sparse factors): for a factor whose solves use the halves
  // (ForwardFew, BackwardOfForward), or that the library's own kernel fills on the threads.
  void ForceSupernodal(bool on);
  // Later analyses take the first analysis's permutation instead of ordering again, for a
  // sequence whose patterns change a little while each column keeps its meaning (rows added
  // after the first pattern's go last, in their order): a new pattern then costs its symbolic
  // factorisation only. Reset forgets the kept permutation.
  void KeepOrdering(bool keep);
  // The next analysis takes perm (perm[k]: the column placed k-th) instead of ordering, and later
  // ones keep it as KeepOrdering does: for a caller that orders a smaller graph its system is
  // built over (the vertices of a mesh whose unknowns come in blocks per vertex, see
  // VertexOrder). perm must hold each of 0 .. perm.size() − 1 once (else it is ignored); a larger
  // system's further columns go last in their order, a smaller one skips what it does not have.
  // Returns whether perm was taken.
  bool GivePermutation(std::vector<int> perm);
  // The permutation later analyses keep (given, or the first analysis's with KeepOrdering).
  const std::vector<int>& KeptPermutation() const;
  // Frees the numerical factor and keeps the analysis: a factor that serves no further solve
  // then holds no memory while its owner waits for the next system of its pattern.
  void DropFactor();
  // Forgets the analysis and the factor.
  void Reset();

  // Which numerical factorisation fills a supernodal factor. Auto: the library's own
  // (CSupernodalNumeric: subtrees and blocks on the worker threads, the same bits at any thread
  // count) for factors of 400,000 entries and more, CHOLMOD's below; Cholmod and Own force one.
  enum class ENumeric { Auto, Cholmod, Own };
  void SetNumeric(ENumeric numeric);
  // Whether the factor held was filled by the library's own kernel.
  bool FactorisedByOwnKernel() const;

  // Number of analyses run since construction (the reuse is visible to tests and benchmarks).
  int AnalysesNB() const { return m_AnalysesNB; }
  // Number of patterns taken without an analysis (Extend) since construction.
  int ExtensionsNB() const { return m_ExtensionsNB; }

private:
  friend class CBorderedCholesky;
  struct CImpl;
  // The factor's blocks' order with its items laid out for this many threads (the order itself does
  // not depend on them), made once per analysis and thread count; null when it does not split.
  const CSubtreePlan* PlanFor(unsigned int threads);
  // Numerical factorisation of A (whole or lower triangle, the analysed pattern) by the kernel
  // SetNumeric chooses: kSolved with m_Factorised or m_NotPosDef set, other codes on failure.
  int FactoriseValues(const CCompressedView& A, CSolveReport* report);
  bool TakesOwnNumeric() const;
  // Whether the factor held is one the plain sweeps walk (supernodal LLᵀ, int indices, real).
  bool PlainSweepsServe() const;
  // The plain sweeps for columns given by an accessor (In(j, r), Out(j, r, value)).
  template <class Columns>
  int SweepPlain(const Columns& columnsIO, int columns);
  std::unique_ptr<CImpl> m_Impl;
  std::size_t m_PlainSubtreesNB = 0;
  std::size_t m_PlainPanelledNB = 0;
  bool m_NotPosDef = false;
  bool m_Factorised = false;
  int m_AnalysesNB = 0;
  int m_ExtensionsNB = 0;
  // Analyses and extensions: the patterns the own kernel's set-up follows.
  int m_PatternsNB = 0;
};

// Cholesky of symmetric positive definite systems [A B; Bᵀ C] whose leading block A keeps one
// pattern over a sequence while the few trailing rows (the border B, C) change from system to
// system: A alone is analysed, once, and factorised; the border is eliminated through its small
// dense Schur complement C − Bᵀ A⁻¹ B (block elimination, as the chained rows of one island's
// angle rounds need: a new border costs, per border row, a forward sweep over the part of the
// factor its few entries reach, not a new analysis). A system near the last one factorised may be
// solved on the held factor of
// A: conjugate gradients on the whole system, preconditioned by the bordered solve with that
// factor and the new border. Results agree with a factorisation of the whole system to rounding
// (tolerance for the near solves). One object per sequence; not thread-safe.
class CBorderedCholesky
{
public:
  CBorderedCholesky();
  ~CBorderedCholesky();
  CBorderedCholesky(const CBorderedCholesky&) = delete;
  CBorderedCholesky& operator=(const CBorderedCholesky&) = delete;

  // Solves the system given by its lower triangle (CCholesky::SolveLower's form) whose first
  // `leading` rows are A's and the rest (at most a few dozen: a dense block) the border's:
  // factorises A (analysing it when its pattern is new) and eliminates the border. A leading block
  // or Schur complement that is not positive definite sends the whole system to UMFPACK. Codes and
  // x as CCholesky::SolveLower; b and x hold lower.n entries.
  int Solve(const CCompressedView& lower, int leading, const double* b, double* x);
  // Solve for lower's pattern with the values `values` (lower.values is not read), which serve as
  // work space: when A's pattern is the one analysed, A is factorised from its values moved in
  // place rather than from a copy. On return values are unspecified.
  int SolveInPlace(const CCompressedView& lower, double* values, int leading, const double* b, double* x);
  // Solve for a system near the last one solved: while a factor of A's pattern is held, conjugate
  // gradients preconditioned by it until the preconditioned residual is `tolerance` times the
  // first one, at most maxIterations steps (each a solve with the factor instead of a
  // factorisation); when the convergence so far predicts more, or nothing is held, Solve.
  // iterations, when given, gets the steps taken (0: factorised).
  int SolveNear(const CCompressedView& lower, int leading, const double* b, double* x, int maxIterations,
                double tolerance, int* iterations = nullptr);
  // SolveNear with values as SolveInPlace takes them: only a factorisation uses them as work space.
  int SolveNearInPlace(const CCompressedView& lower, double* values, int leading, const double* b, double* x,
                       int maxIterations, double tolerance, int* iterations = nullptr);
  // Whether a factor of A is held (the last Solve factorised A, and no DropFactor since).
  bool HoldsFactor() const;
  // The factorisation of A, for its ordering (GivePermutation, SetOrdering) and its analyses.
  CCholesky& Leading();
  // Frees the numerical factor and keeps the analysis.
  void DropFactor();

private:
  // Solve, with work (lower's values, writable) for A's values when not null.
  int SolveWith(const CCompressedView& lower, int leading, const double* b, double* x, double* work);
  int SolveNearWith(const CCompressedView& lower, int leading, const double* b, double* x, int maxIterations,
                    double tolerance, int* iterations, double* work);
  struct CImpl;
  std::unique_ptr<CImpl> m_Impl;
};

// A fill-reducing ordering (METIS nested dissection) of the symmetric pattern given by its lower
// triangle (values not read): entry k is the node placed k-th. On a mesh's vertex graph it serves
// every system whose unknowns come in blocks per vertex, for a quarter of the entries the
// system's own ordering would read. Empty when it fails.
std::vector<int> VertexOrder(const CCompressedView& lowerPattern);
// The same by approximate minimum degree: a few milliseconds on a 10k-vertex graph where the
// coordinate system's own analysis orders four times the entries. Empty when it fails.
std::vector<int> MinimumDegreeVertexOrder(const CCompressedView& lowerPattern);

// Number of threads the BLAS under the solvers may use, process-wide. Unless this was called
// first, the first solve pins it to one thread, measured fastest for mesh systems (see the source).
void SetBlasThreads(int count);
// Applies the pinned count once per process unless SetBlasThreads came first; the solvers call it.
void PinBlasThreads();

// Test-only switch that makes allocations fail, to exercise the out-of-memory paths without
// exhausting memory. While armed it counts every allocation of the sparse solvers (and the
// work arrays of the SuperLU path) and fails each one after the first `allowed`. Not thread-safe:
// arm it only while no other thread solves.
namespace Testing {
// Whether analyses under a given order of systems whose unknowns come in vertex pairs take the
// tree from the vertex graph (default; off: CHOLMOD's analysis throughout), and how many did.
bool& AnalyseVertexPairs();
long VertexPairAnalyses();
void FailAllocationsAfter(long allowed);
void StopFailingAllocations();
// Allocations attempted since the switch was armed.
long AllocationCount();
// Counts one allocation; false when it is to fail. True whenever the switch is off.
bool AllowAllocation();
// Supernodes of the top of the plain solves' order from this many columns on are solved by panels
// (0: the default), so that small fixtures reach the panels of every kind.
void SetPanelledColumns(int columns);
// The plain sweeps follow their plan over the threads from factors of this many entries on (0: the
// default), so that small fixtures take the plan.
void SetPlannedSweepEntries(double entries);
}

}

}
