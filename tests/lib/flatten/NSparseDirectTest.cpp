#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CSMatrix.h"
#include "tests/lib/SparseSystems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace NJIX {
namespace {

using namespace NSparseDirect;

// A system in the solvers' input form, owning its arrays.
struct CSystem
{
  std::vector<double> values;
  std::vector<std::int32_t> colStart;
  std::vector<std::int32_t> rowIndex;
  CSMatrix matrix;
  CFVector b;

  CCompressedView View() const
  {
    return {int(colStart.size() - 1), colStart.data(), rowIndex.data(), values.data()};
  }
};

CSystem MakeSystem(CSMatrix matrix, std::uint32_t seed)
{
  CSystem system;
  system.matrix = std::move(matrix);
  system.matrix.GetInCCS(system.values, system.colStart, system.rowIndex, 0);
  system.b = NSparseSystems::RandomVector(system.matrix.GetColNB(), seed);
  return system;
}

// Disarms the allocation-failure switch however the test leaves.
struct CFailureSwitch
{
  explicit CFailureSwitch(long allowed) { Testing::FailAllocationsAfter(allowed); }
  ~CFailureSwitch() { Testing::StopFailingAllocations(); }
};

using TSolver = std::function<int(const CSystem&, CFVector&, CSolveReport*)>;

// Fails each allocation of a solve in turn: every outcome must be out of memory with x untouched,
// or (where the solver recovers from the failure) a right solution; nothing may leak (the
// sanitizer build checks that).
void SweepAllocationFailures(const CSystem& system, const TSolver& solve)
{
  CFVector x(system.matrix.GetColNB());
  long allocations = 0;
  {
    const CFailureSwitch armed(1000000);
    ASSERT_EQ(solve(system, x, nullptr), kSolved);
    allocations = Testing::AllocationCount();
  }
  ASSERT_GT(allocations, 0);
  int outOfMemory = 0;
  for (long allowed = 0; allowed < allocations; ++allowed) {
    SCOPED_TRACE("allowed allocations " + std::to_string(allowed));
    CFVector attempt = NSparseSystems::RandomVector(system.matrix.GetColNB(), 99);
    const CFVector before = attempt;
    int result = -1;
    {
      const CFailureSwitch armed(allowed);
      result = solve(system, attempt, nullptr);
    }
    if (result == kOutOfMemory) {
      ++outOfMemory;
      EXPECT_EQ(std::vector<double>(attempt.begin(), attempt.end()),
                std::vector<double>(before.begin(), before.end()));
    } else {
      ASSERT_EQ(result, kSolved);
      EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, attempt, system.b), 1e-12);
    }
    if (allowed == 0) {
      EXPECT_EQ(result, kOutOfMemory);
    }
  }
  EXPECT_GT(outOfMemory, 0);
}

TEST(NSparseDirectTest, UmfpackAllocationFailuresGiveOutOfMemory)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(60, false, 1), 2);
  SweepAllocationFailures(system, [](const CSystem& s, CFVector& x, CSolveReport* report) {
    return SolveUmfpack(s.View(), false, s.b.data(), x.data(), report);
  });
}

TEST(NSparseDirectTest, CholeskyAllocationFailuresGiveOutOfMemory)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(60, true, 3), 4);
  SweepAllocationFailures(system, [](const CSystem& s, CFVector& x, CSolveReport* report) {
    return SolveSymPosDef(s.View(), s.b.data(), x.data(), report);
  });
}

TEST(NSparseDirectTest, SuperLUWorkArrayFailuresGiveOutOfMemory)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(30, false, 5), 6);
  // The right-hand side copy and the two permutations; SuperLU's own allocations inside the
  // factorisation are not reachable from here.
  for (long allowed = 0; allowed <= 3; ++allowed) {
    SCOPED_TRACE(allowed);
    CFVector x(30);
    x[0] = 5.0;
    int result = -1;
    {
      const CFailureSwitch armed(allowed);
      result = SolveSuperLU(system.View(), system.b.data(), x.data());
    }
    EXPECT_EQ(result, allowed < 3 ? kOutOfMemory : kSolved);
    if (result == kOutOfMemory) {
      EXPECT_EQ(x[0], 5.0);
    }
  }
}

TEST(NSparseDirectTest, SimulatedFailureThroughTheMatrixSolve)
{
  CSMatrix A = NSparseSystems::GridSystem(2100, true, 7);
  const CFVector b = NSparseSystems::RandomVector(2100, 8);
  for (const CSMatrix::EMatrixKind kind : {EMatrixKind::General, EMatrixKind::SymPosDef}) {
    CFVector x = NSparseSystems::RandomVector(2100, 9);
    const CFVector before = x;
    int result = -1;
    {
      const CFailureSwitch armed(0);
      result = A.Solve(x, b, true, kind);
    }
    EXPECT_EQ(result, kOutOfMemory);
    EXPECT_EQ(std::vector<double>(x.begin(), x.end()),
              std::vector<double>(before.begin(), before.end()));
  }
  // Disarmed, the same solve succeeds.
  CFVector x;
  EXPECT_EQ(A.Solve(x, b, true), kSolved);
}

TEST(NSparseDirectTest, CholeskyFallsBackWhenTheMarkIsWrong)
{
  struct Case
  {
    const char* name;
    std::function<CSMatrix()> build;
    bool fellBack;
  };
  const std::uint32_t n = 80;
  const std::vector<Case> cases = {
      {"positive definite", [&] { return NSparseSystems::GridSystem(n, true, 10); }, false},
      // Lower and upper triangles differ: Cholesky would solve another matrix.
      {"unsymmetric", [&] { return NSparseSystems::GridSystem(n, false, 11); }, true},
      {"negative diagonal entry",
       [&] {
         CSMatrix A = NSparseSystems::GridSystem(n, true, 12);
         A.Set(7, 7, -A.Get(7, 7));
         return A;
       },
       true},
      // Symmetric with a positive diagonal, but indefinite: only the factorisation can tell.
      {"indefinite",
       [&] {
         CSMatrix A = NSparseSystems::GridSystem(n, true, 13);
         A.Add(20, 21, 50.0);
         A.Add(21, 20, 50.0);
         return A;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSystem system = MakeSystem(c.build(), 14);
    CFVector x(n);
    CSolveReport report;
    ASSERT_EQ(SolveSymPosDef(system.View(), system.b.data(), x.data(), &report), kSolved);
    EXPECT_EQ(report.m_CholeskyFellBack, c.fellBack);
    EXPECT_EQ(report.m_Solver, c.fellBack ? ESolver::UMFPACK : ESolver::CHOLMOD);
    EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, x, system.b), 1e-10);
  }
}

// A sequence of systems of one pattern with other values: the grid couplings of a seed, scaled
// per system so that no two factorisations are alike.
CSMatrix ScaledGrid(std::uint32_t n, std::uint32_t seed, double scale)
{
  CSMatrix A = NSparseSystems::GridSystem(n, true, seed, false);
  for (std::uint32_t j = 0; j < n; ++j)
    A.Set(j, j, scale * A.Get(j, j));
  return A;
}

TEST(NSparseDirectTest, CholeskyReusesItsAnalysisWhileThePatternStays)
{
  // Small systems take CHOLMOD's simplicial factorisation, large ones its supernodal one.
  for (const std::uint32_t n : {60u, 3000u}) {
    SCOPED_TRACE(n);
    CCholesky factor;
    for (const double scale : {1.0, 3.0, 1.5}) {
      const CSystem system = MakeSystem(ScaledGrid(n, 20, scale), 21);
      CFVector x(n);
      CSolveReport report;
      ASSERT_EQ(factor.Solve(system.View(), system.b.data(), x.data(), &report), kSolved);
      EXPECT_EQ(report.m_Solver, ESolver::CHOLMOD);
      EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, x, system.b), 1e-12);
    }
    EXPECT_EQ(factor.AnalysesNB(), 1);
    // Another pattern is analysed anew.
    const CSystem other = MakeSystem(NSparseSystems::GridSystem(n, true, 22, true), 23);
    CFVector x(n);
    ASSERT_EQ(factor.Solve(other.View(), other.b.data(), x.data()), kSolved);
    EXPECT_EQ(factor.AnalysesNB(), 2);
    EXPECT_LT(NSparseSystems::RelativeResidual(other.matrix, x, other.b), 1e-12);
  }
}

// `system` in the leading rows and columns of a matrix with `extra` empty rows and columns after it.
CSMatrix WithRowsAfter(const CSMatrix& system, std::uint32_t extra)
{
  const std::uint32_t n = system.GetColNB();
  CSMatrix A;
  A.SetSize(n + extra, n + extra);
  for (std::uint32_t j = 0; j < n; ++j)
    for (const CSElem& e : system.GetCol(j))
      A.Create(e.m_Index, j, e.m_Value);
  return A;
}

// A symmetric grid system of n unknowns followed by `extra` unknowns, each coupled to a few of
// the first ones (as the chain rows of the angle rounds come after the vertex rows).
CSMatrix GridWithRowsAfter(std::uint32_t n, std::uint32_t extra)
{
  const CSMatrix grid = NSparseSystems::GridSystem(n, true, 51, true);
  CSMatrix A = WithRowsAfter(grid, extra);
  for (std::uint32_t k = 0; k < extra; ++k) {
    const std::uint32_t row = n + k;
    double diagonal = 1.0;
    for (std::uint32_t i = 7 * k; i < 7 * k + 5; ++i) {
      A.Set(row, i, 0.3);
      A.Set(i, row, 0.3);
      A.Set(i, i, A.Get(i, i) + 0.3);
      diagonal += 0.3;
    }
    A.Set(row, row, diagonal);
  }
  return A;
}

// A factor that keeps its ordering orders its first pattern only: later patterns, larger or the
// first again, take that permutation (the new columns last) whatever ordering is set since, and
// are solved right. The first pattern analysed again is factorised exactly as the first time.
TEST(NSparseDirectTest, CholeskyKeptOrderingServesLaterPatterns)
{
  constexpr std::uint32_t n = 3000;
  const CSystem first = MakeSystem(GridWithRowsAfter(n, 0), 52);
  const CSystem larger = MakeSystem(GridWithRowsAfter(n, 4), 53);
  const CSystem largest = MakeSystem(GridWithRowsAfter(n, 9), 54);

  CCholesky kept;
  kept.SetOrdering(CCholesky::EOrdering::Dissection);
  kept.KeepOrdering(true);
  CFVector x0(n);
  CSolveReport report0;
  ASSERT_EQ(kept.Solve(first.View(), first.b.data(), x0.data(), &report0), kSolved);
  // Minimum degree would order the first pattern otherwise: the test tells the two apart.
  kept.SetOrdering(CCholesky::EOrdering::MinimumDegree);
  {
    CCholesky fresh;
    fresh.SetOrdering(CCholesky::EOrdering::MinimumDegree);
    CFVector x(n);
    CSolveReport report;
    ASSERT_EQ(fresh.Solve(first.View(), first.b.data(), x.data(), &report), kSolved);
    ASSERT_NE(report.m_FactorNNZ, report0.m_FactorNNZ);
  }
  for (const CSystem* system : {&larger, &largest, &first}) {
    const std::uint32_t size = system->matrix.GetColNB();
    SCOPED_TRACE(size);
    CFVector x(size);
    CSolveReport report;
    ASSERT_EQ(kept.Solve(system->View(), system->b.data(), x.data(), &report), kSolved);
    EXPECT_EQ(report.m_Solver, ESolver::CHOLMOD);
    EXPECT_FALSE(report.m_CholeskyFellBack);
    EXPECT_LT(NSparseSystems::RelativeResidual(system->matrix, x, system->b), 1e-12);
    if (system == &first) {
      EXPECT_EQ(report.m_FactorNNZ, report0.m_FactorNNZ);
      for (std::uint32_t k = 0; k < n; ++k)
        ASSERT_EQ(x[k], x0[k]) << k;
    }
  }
  EXPECT_EQ(kept.AnalysesNB(), 4);
  // Reset forgets the permutation: the next pattern is ordered by the ordering set.
  kept.Reset();
  CFVector x(n);
  CSolveReport report;
  ASSERT_EQ(kept.Solve(first.View(), first.b.data(), x.data(), &report), kSolved);
  EXPECT_NE(report.m_FactorNNZ, report0.m_FactorNNZ);
}

// Supernodes merged more eagerly take more memory (the zeros they hold) and solve the same system;
// merging switched off again gives exactly the factor of CHOLMOD's own amalgamation, with either
// ordering.
TEST(NSparseDirectTest, CholeskyMergedSupernodesSolveTheSameSystem)
{
  // Large enough for CHOLMOD's supernodal factorisation.
  constexpr std::uint32_t n = 8000;
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 61, true), 62);
  for (const auto ordering : {CCholesky::EOrdering::Default, CCholesky::EOrdering::Dissection}) {
    SCOPED_TRACE(int(ordering));
    const auto solve = [&](int merge, CFVector& x) {
      CCholesky factor;
      factor.SetOrdering(ordering);
      if (merge >= 0)
        factor.MergeSupernodes(merge == 1);
      CSolveReport report;
      EXPECT_EQ(factor.Solve(system.View(), system.b.data(), x.data(), &report), kSolved);
      EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, x, system.b), 1e-12);
      return report.m_SolverPeakBytes;
    };
    CFVector own(n), merged(n), unmerged(n);
    const double ownBytes = solve(-1, own);
    EXPECT_GT(solve(1, merged), ownBytes);
    EXPECT_LT(NSparseSystems::RelativeDifference(merged, own), 1e-12);
    EXPECT_EQ(solve(0, unmerged), ownBytes);
    for (std::uint32_t k = 0; k < n; ++k)
      ASSERT_EQ(unmerged[k], own[k]) << k;
  }
}

// Several right-hand sides in one solve give each column's own solution, with either ordering.
TEST(NSparseDirectTest, CholeskySolvesManyColumnsAtOnce)
{
  for (const std::uint32_t n : {60u, 3000u})
    for (const auto ordering : {CCholesky::EOrdering::Default, CCholesky::EOrdering::MinimumDegree,
                                CCholesky::EOrdering::Dissection}) {
      SCOPED_TRACE(n);
      const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 31, true), 32);
      CCholesky factor;
      factor.SetOrdering(ordering);
      ASSERT_EQ(factor.Analyse(system.View()), kSolved);
      ASSERT_EQ(factor.Factorise(system.View()), kSolved);
      constexpr int kColumns = 5;
      std::vector<double> b(std::size_t(n) * kColumns), x(b.size());
      for (int c = 0; c < kColumns; ++c) {
        const CFVector column = NSparseSystems::RandomVector(n, 40 + c);
        std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(c) * n);
      }
      ASSERT_EQ(factor.SolveFactorised(b.data(), x.data(), kColumns), kSolved);
      for (int c = 0; c < kColumns; ++c) {
        CFVector one(n);
        ASSERT_EQ(factor.SolveFactorised(b.data() + std::ptrdiff_t(c) * n, one.data()), kSolved);
        for (std::uint32_t k = 0; k < n; ++k)
          EXPECT_NEAR(x[std::size_t(c) * n + k], one[k], 1e-12 * (1.0 + std::fabs(one[k])));
      }
    }
}

// Many right-hand sides on a simplicial factor are solved in groups side by side on the threads:
// every column has the bits of its own solve, at any thread count and whatever the groups' sizes
// in the solves before (their states are kept), and a group that cannot solve leaves the
// solutions as they were.
TEST(NSparseDirectTest, CholeskySimplicialColumnsInGroupsHaveEachColumnsOwnBits)
{
  // A chain with a few longer links: a factor of two or three entries a column, simplicial.
  const std::uint32_t n = 5000;
  CSMatrix chain;
  chain.SetSize(n, n);
  for (std::uint32_t k = 0; k < n; ++k) {
    chain.Create(k, k, 4.0 + 0.001 * (k % 13));
    if (k + 1 < n) {
      chain.Create(k + 1, k, -1.0);
      chain.Create(k, k + 1, -1.0);
    }
    if (k % 7 == 0 && k + 3 < n) {
      chain.Create(k + 3, k, -0.5);
      chain.Create(k, k + 3, -0.5);
    }
  }
  const CSystem system = MakeSystem(std::move(chain), 50);
  CCholesky factor;
  ASSERT_EQ(factor.Analyse(system.View()), kSolved);
  ASSERT_EQ(factor.Factorise(system.View()), kSolved);
  ASSERT_FALSE(factor.FactorisedByOwnKernel());
  constexpr int kColumns = 13;
  std::vector<double> b(std::size_t(n) * kColumns), alone(b.size());
  for (int c = 0; c < kColumns; ++c) {
    const CFVector column = NSparseSystems::RandomVector(n, 60 + c);
    std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(c) * n);
  }
  // CHOLMOD's own solves of four columns at a time, the last one alone.
  for (int c = 0; c < kColumns; c += 4) {
    const int width = c + 4 <= kColumns ? 4 : 1;
    for (int k = c; k < std::min(kColumns, c + 4); k += width)
      ASSERT_EQ(factor.SolveFactorised(b.data() + std::ptrdiff_t(k) * n, alone.data() + std::ptrdiff_t(k) * n, width),
                kSolved);
  }
  for (const unsigned int threads : {1u, 3u, 0u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    // Groups of 4, 4, 4 and 1 columns, then of 4 and 2, then of 4, 4, 4 and 1 again.
    for (const int columns : {kColumns, 6, kColumns}) {
      SCOPED_TRACE(columns);
      std::vector<double> x(std::size_t(n) * std::size_t(columns), 0.0);
      EXPECT_EQ(factor.SolveFactorised(b.data(), x.data(), columns), kSolved);
      EXPECT_EQ(0, std::memcmp(x.data(), alone.data(), sizeof(double) * x.size()));
    }
    NParallel::Testing::ForcedThreads() = 0;
  }
  // Factorised again, the groups' states are made afresh.
  factor.DropFactor();
  ASSERT_EQ(factor.Factorise(system.View()), kSolved);
  std::vector<double> untouched(b.size(), 7.0);
  {
    const CFailureSwitch armed(1);
    EXPECT_EQ(factor.SolveFactorised(b.data(), untouched.data(), kColumns), kOutOfMemory);
  }
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](double v) { return v == 7.0; }));
}

// The plain walk over the supernodes gives the solutions of CHOLMOD's own solve, for every count
// of columns it groups (by four, then three, two or one), on a simplicial and on supernodal factors.
TEST(NSparseDirectTest, CholeskyPlainSolveAgreesWithTheSolver)
{
  for (const std::uint32_t n : {60u, 3000u, 40000u})
    for (const auto ordering : {CCholesky::EOrdering::Default, CCholesky::EOrdering::MinimumDegree}) {
      SCOPED_TRACE(n);
      const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 31, true), 33);
      CCholesky factor;
      factor.SetOrdering(ordering);
      ASSERT_EQ(factor.Analyse(system.View()), kSolved);
      ASSERT_EQ(factor.Factorise(system.View()), kSolved);
      for (const int columns : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(columns);
        std::vector<double> b(std::size_t(n) * std::size_t(columns)), x(b.size()), expected(b.size());
        for (int c = 0; c < columns; ++c) {
          const CFVector column = NSparseSystems::RandomVector(n, 60 + std::uint32_t(c));
          std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(c) * n);
        }
        ASSERT_EQ(factor.SolveFactorised(b.data(), expected.data(), columns), kSolved);
        ASSERT_EQ(factor.SolveFactorisedPlain(b.data(), x.data(), columns), kSolved);
        for (std::size_t k = 0; k < x.size(); ++k)
          ASSERT_NEAR(x[k], expected[k], 1e-10 * (1.0 + std::fabs(expected[k]))) << k;
      }
    }
  CCholesky empty;
  double b = 1.0, x = 0.0;
  EXPECT_EQ(empty.SolveFactorisedPlain(&b, &x, 1), kFailed);
}

// The plain solve that reads its right-hand sides from, and writes its solutions to, entries of
// longer arrays (a drag's coordinates, in place) gives the solver's answer for the gathered
// columns and leaves every other entry as it was: on a simplicial factor, which the plain sweeps do
// not walk (the columns are gathered for the factor's own solve), and on a supernodal one.
TEST(NSparseDirectTest, CholeskyPlainSolveInPlaceAgreesWithTheGatheredSolve)
{
  for (const std::uint32_t n : {60u, 3000u}) {
    SCOPED_TRACE(n);
    const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 51, true), 53);
    CCholesky factor;
    ASSERT_EQ(factor.Analyse(system.View()), kSolved);
    ASSERT_EQ(factor.Factorise(system.View()), kSolved);
    // Row r of column j at entry stride * rows[r] + offsets[j] of arrays with room for more rows
    // than the system's, the rows in reverse so that a read in the system's order shows.
    constexpr int kColumns = 3;
    constexpr std::size_t kStride = 3;
    constexpr double kUntouched = -7.0;
    const std::size_t length = kStride * (std::size_t(n) + 5);
    std::vector<std::uint32_t> rows(n);
    for (std::uint32_t r = 0; r < n; ++r)
      rows[r] = n + 4 - r;
    const std::size_t offsets[kColumns] = {0, 2, 1};
    std::vector<std::vector<double>> in(kColumns), out(kColumns, std::vector<double>(length, kUntouched));
    std::vector<double> b(std::size_t(n) * kColumns), expected(b.size());
    for (int j = 0; j < kColumns; ++j) {
      const CFVector column = NSparseSystems::RandomVector(std::uint32_t(length), 80 + std::uint32_t(j));
      in[j].assign(column.begin(), column.end());
      for (std::uint32_t r = 0; r < n; ++r)
        b[std::size_t(j) * n + r] = in[j][kStride * rows[r] + offsets[j]];
    }
    ASSERT_EQ(factor.SolveFactorised(b.data(), expected.data(), kColumns), kSolved);
    const std::vector<std::vector<double>> inBefore = in;
    const double* from[kColumns] = {in[0].data(), in[1].data(), in[2].data()};
    double* to[kColumns] = {out[0].data(), out[1].data(), out[2].data()};
    CCholesky::CStrided view;
    view.in = from;
    view.out = to;
    view.rows = rows.data();
    view.stride = kStride;
    view.offsets = offsets;
    ASSERT_EQ(factor.SolveFactorisedPlain(view, kColumns), kSolved);
    for (int j = 0; j < kColumns; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(in[j], inBefore[j]);
      std::vector<double> want(length, kUntouched);
      for (std::uint32_t r = 0; r < n; ++r)
        want[kStride * rows[r] + offsets[j]] = expected[std::size_t(j) * n + r];
      for (std::size_t k = 0; k < length; ++k)
        ASSERT_NEAR(out[j][k], want[k], 1e-10 * (1.0 + std::fabs(want[k]))) << k;
    }
  }
  CCholesky empty;
  const double one = 1.0;
  double solved = 0.0;
  const double* from = &one;
  double* to = &solved;
  const std::uint32_t row = 0;
  const std::size_t offset = 0;
  CCholesky::CStrided view;
  view.in = &from;
  view.out = &to;
  view.rows = &row;
  view.offsets = &offset;
  EXPECT_EQ(empty.SolveFactorisedPlain(view, 1), kFailed);
}

// The plain solve by subtrees of the elimination tree on the library's worker threads gives the
// bits of the one-thread sweeps, for every thread count and every width of the right-hand sides
// (four side by side, three, two, one), on factors of both orderings. With the top by panels, the
// larger grid's top holds separators wide enough to be solved by panels split over the threads;
// with panels from 16 columns on, panels of supernodes whose rows reach above their block (into
// its buffer) are solved too. The thread hook alone leaves these small factors on the serial sweeps,
// as in real runs: the plan is asked for here.
TEST(NSparseDirectTest, CholeskyPlainSolveByBlocksHasTheSameBitsAtAnyThreadCount)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads()
    {
      NParallel::Testing::ForcedThreads() = 0;
      NSparseDirect::Testing::SetPanelledColumns(0);
      NSparseDirect::Testing::SetPlannedSweepEntries(0.0);
    }
  } restore;
  NSparseDirect::Testing::SetPlannedSweepEntries(1.0);
  // -1: no panels; 0: panels from the default width on.
  for (const int panelled : {-1, 0, 16})
  for (const std::uint32_t n : {12000u, 40000u})
    for (const auto ordering : {CCholesky::EOrdering::Default, CCholesky::EOrdering::NestedDissection}) {
      SCOPED_TRACE(std::to_string(n) + (ordering == CCholesky::EOrdering::Default ? " default" : " dissection") +
                   " panels from " + std::to_string(panelled));
      NSparseDirect::Testing::SetPanelledColumns(std::max(panelled, 0));
      const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 41, true), 43);
      CCholesky factor;
      factor.SetOrdering(ordering);
      factor.SetPanelledTop(panelled >= 0);
      ASSERT_EQ(factor.Analyse(system.View()), kSolved);
      ASSERT_EQ(factor.Factorise(system.View()), kSolved);
      const int columns = 9;
      std::vector<double> b(std::size_t(n) * columns);
      for (int c = 0; c < columns; ++c) {
        const CFVector column = NSparseSystems::RandomVector(n, 70 + std::uint32_t(c));
        std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(c) * n);
      }
      std::vector<double> reference(b.size());
      ASSERT_EQ(factor.SolveFactorised(b.data(), reference.data(), columns), kSolved);
      // Up to eight columns go through the factor in one pass: 9 takes 8 and then 1.
      for (const int width : {4, 3, 2, 1, 5, 7, 9}) {
        SCOPED_TRACE(width);
        // One thread runs the blocks' order too: its bits are every thread count's.
        NParallel::Testing::ForcedThreads() = 1;
        std::vector<double> serial(std::size_t(n) * std::size_t(width));
        ASSERT_EQ(factor.SolveFactorisedPlain(b.data(), serial.data(), width), kSolved);
        EXPECT_GE(factor.PlainSubtreesNB(), 2u);
        if (panelled < 0) {
          EXPECT_EQ(factor.PlainPanelledNB(), 0u);
        } else if (n == 40000u || panelled > 0) {
          EXPECT_GE(factor.PlainPanelledNB(), 1u);
        }
        for (std::size_t k = 0; k < serial.size(); ++k)
          ASSERT_NEAR(serial[k], reference[k], 1e-9 * (1.0 + std::fabs(reference[k]))) << k;
        for (const unsigned int threads : {2u, 3u, 8u}) {
          SCOPED_TRACE(threads);
          NParallel::Testing::ForcedThreads() = threads;
          std::vector<double> x(serial.size(), -1.0);
          ASSERT_EQ(factor.SolveFactorisedPlain(b.data(), x.data(), width), kSolved);
          EXPECT_GE(factor.PlainSubtreesNB(), 2u);
          std::size_t differing = 0;
          for (std::size_t k = 0; k < x.size(); ++k)
            differing += std::memcmp(&x[k], &serial[k], sizeof(double)) != 0 ? 1 : 0;
          EXPECT_EQ(differing, 0u);
        }
      }
    }
}

// The solve in halves for right-hand sides of a few entries: the forward halves are zero outside
// the rows they name, their products are bᵢᵀ A⁻¹ bⱼ, the backward half of each is the whole solve,
// and every thread count gives the same bits; without a factor there is nothing to split. A
// system CHOLMOD factorises simplicially (no halves) is split once its factor is forced
// supernodal, also when the library's kernel fills it. The halves follow the plan over the threads
// (asked for on these small factors).
TEST(NSparseDirectTest, CholeskySolveInHalvesOfFewEntriesAgreesWithTheWholeSolve)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads()
    {
      NParallel::Testing::ForcedThreads() = 0;
      NSparseDirect::Testing::SetPlannedSweepEntries(0.0);
    }
  } restore;
  NSparseDirect::Testing::SetPlannedSweepEntries(1.0);
  struct SCase
  {
    const char* name;
    std::uint32_t n;
    CCholesky::EOrdering ordering;
    bool forced; // ForceSupernodal and the library's kernel
  };
  const SCase cases[] = {{"400 forced supernodal", 400, CCholesky::EOrdering::Default, true},
                         {"12000 default", 12000, CCholesky::EOrdering::Default, false},
                         {"12000 dissection", 12000, CCholesky::EOrdering::Dissection, false},
                         {"40000 default", 40000, CCholesky::EOrdering::Default, false},
                         {"40000 dissection", 40000, CCholesky::EOrdering::Dissection, false}};
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::uint32_t n = test.n;
    const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 31, true), 34);
    CCholesky factor;
    factor.SetOrdering(test.ordering);
    if (test.forced) {
      // Unforced, the factor is simplicial and not split.
      ASSERT_EQ(factor.Analyse(system.View()), kSolved);
      ASSERT_EQ(factor.Factorise(system.View()), kSolved);
      const int start[] = {0, 1}, row[] = {0};
      const double value = 1.0;
      std::vector<double> y;
      std::vector<int> touched;
      ASSERT_FALSE(factor.ForwardFew(1, start, row, &value, y, touched));
      factor.ForceSupernodal(true);
      factor.SetNumeric(CCholesky::ENumeric::Own);
    }
    ASSERT_EQ(factor.Analyse(system.View()), kSolved);
    ASSERT_EQ(factor.Factorise(system.View()), kSolved);
    if (test.forced) {
      EXPECT_TRUE(factor.FactorisedByOwnKernel());
    }
    // Five columns of one to six entries spread over the rows, one row given twice (its
    // entries add up).
    const int columns = 5;
    std::vector<int> start{0}, rows;
    std::vector<double> values;
    for (int c = 0; c < columns; ++c) {
      for (int e = 0; e <= c + (c == 4 ? 1 : 0); ++e) {
        rows.push_back(int((std::uint64_t(n) * std::uint64_t(7 * c + 3 * e + 1) / 37) % n));
        values.push_back(1.0 + 0.25 * e - 0.5 * c);
      }
      if (c == 2)
        rows.back() = rows[std::size_t(start.back())];
      start.push_back(int(rows.size()));
    }
    std::vector<double> b(std::size_t(n) * columns, 0.0), whole(b.size());
    for (int c = 0; c < columns; ++c)
      for (int e = start[std::size_t(c)]; e < start[std::size_t(c) + 1]; ++e)
        b[std::size_t(c) * n + std::size_t(rows[std::size_t(e)])] += values[std::size_t(e)];
    ASSERT_EQ(factor.SolveFactorised(b.data(), whole.data(), columns), kSolved);

    NParallel::Testing::ForcedThreads() = 1;
    std::vector<double> y, x(b.size());
    std::vector<int> touched;
    ASSERT_TRUE(factor.ForwardFew(columns, start.data(), rows.data(), values.data(), y, touched));
    ASSERT_EQ(y.size(), b.size());
    ASSERT_TRUE(std::is_sorted(touched.begin(), touched.end()));
    EXPECT_LT(touched.size(), std::size_t(n));
    std::vector<char> named(n, 0);
    for (const int r : touched)
      named[std::size_t(r)] = 1;
    for (std::size_t k = 0; k < y.size(); ++k)
      if (named[k % n] == 0) {
        ASSERT_EQ(y[k], 0.0) << k;
      }
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < columns; ++j) {
        double halves = 0.0, expected = 0.0;
        for (std::uint32_t k = 0; k < n; ++k) {
          halves += y[std::size_t(i) * n + k] * y[std::size_t(j) * n + k];
          expected += b[std::size_t(i) * n + k] * whole[std::size_t(j) * n + k];
        }
        EXPECT_NEAR(halves, expected, 1e-10 * (1.0 + std::fabs(expected))) << i << " " << j;
      }
    ASSERT_EQ(factor.BackwardOfForward(y.data(), x.data(), columns), kSolved);
    for (std::size_t k = 0; k < x.size(); ++k)
      ASSERT_NEAR(x[k], whole[k], 1e-10 * (1.0 + std::fabs(whole[k]))) << k;

    for (const unsigned int threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      std::vector<double> yThreaded, xThreaded(b.size());
      std::vector<int> touchedThreaded;
      ASSERT_TRUE(factor.ForwardFew(columns, start.data(), rows.data(), values.data(), yThreaded, touchedThreaded));
      ASSERT_EQ(factor.BackwardOfForward(yThreaded.data(), xThreaded.data(), columns), kSolved);
      EXPECT_EQ(touchedThreaded, touched);
      EXPECT_EQ(std::memcmp(yThreaded.data(), y.data(), y.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(xThreaded.data(), x.data(), x.size() * sizeof(double)), 0);
      // Into a caller's block that holds other values: every entry is written, zeros included.
      std::vector<double> kept(y.size(), std::numeric_limits<double>::quiet_NaN());
      touchedThreaded.clear();
      ASSERT_TRUE(factor.ForwardFew(columns, start.data(), rows.data(), values.data(), kept.data(), touchedThreaded));
      EXPECT_EQ(touchedThreaded, touched);
      EXPECT_EQ(std::memcmp(kept.data(), y.data(), y.size() * sizeof(double)), 0);
    }
    NParallel::Testing::ForcedThreads() = 0;
  }
  CCholesky empty;
  const int start[] = {0, 1}, rows[] = {0};
  const double value = 1.0;
  std::vector<double> y{7.0}, x(1);
  std::vector<int> touched;
  EXPECT_FALSE(empty.ForwardFew(1, start, rows, &value, y, touched));
  EXPECT_EQ(y, std::vector<double>{7.0});
  EXPECT_EQ(empty.BackwardOfForward(y.data(), x.data(), 1), kFailed);
}

// The tests' thread hook changes no arithmetic: a small factor's plain sweeps (the whole solve, and
// the forward and backward halves) give the bits of a real run, one without the hook, at any
// forced thread count, and follow no plan.
TEST(NSparseDirectTest, CholeskyPlainSweepsOfASmallFactorTakeTheirRealPathUnderTheThreadHook)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  const std::uint32_t n = 3000;
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(n, true, 31, true), 35);
  CCholesky factor;
  factor.ForceSupernodal(true);
  factor.SetNumeric(CCholesky::ENumeric::Own);
  ASSERT_EQ(factor.Analyse(system.View()), kSolved);
  ASSERT_EQ(factor.Factorise(system.View()), kSolved);
  ASSERT_TRUE(factor.FactorisedByOwnKernel());
  const int columns = 3;
  std::vector<double> b(std::size_t(n) * columns);
  for (int c = 0; c < columns; ++c) {
    const CFVector column = NSparseSystems::RandomVector(n, 80 + std::uint32_t(c));
    std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(c) * n);
  }
  const int start[] = {0, 2, 3}, rows[] = {5, int(n / 2), int(n - 1)};
  const double values[] = {1.0, -0.5, 2.0};
  const auto solve = [&](std::vector<double>& whole, std::vector<double>& halves) {
    whole.assign(b.size(), 0.0);
    ASSERT_EQ(factor.SolveFactorisedPlain(b.data(), whole.data(), columns), kSolved);
    EXPECT_EQ(factor.PlainSubtreesNB(), 0u);
    std::vector<double> y;
    std::vector<int> touched;
    ASSERT_TRUE(factor.ForwardFew(2, start, rows, values, y, touched));
    halves.assign(y.size(), 0.0);
    ASSERT_EQ(factor.BackwardOfForward(y.data(), halves.data(), 2), kSolved);
  };
  std::vector<double> realWhole, realHalves;
  solve(realWhole, realHalves);
  for (const unsigned int threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    std::vector<double> whole, halves;
    solve(whole, halves);
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_EQ(std::memcmp(whole.data(), realWhole.data(), whole.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(halves.data(), realHalves.data(), halves.size() * sizeof(double)), 0);
  }
}

// One factor object serving systems of other sizes and column counts in turn: the solve work
// space it keeps must follow them.
TEST(NSparseDirectTest, CholeskyKeptSolveSpaceFollowsTheSizeAndColumns)
{
  struct SCase { std::uint32_t n; int columns; };
  const SCase cases[] = {{3000, 5}, {60, 1}, {3000, 2}, {60, 3}, {60, 1}};
  CCholesky factor;
  std::uint32_t seed = 50;
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.columns));
    const CSystem system = MakeSystem(NSparseSystems::GridSystem(c.n, true, 31, true), ++seed);
    ASSERT_EQ(factor.Analyse(system.View()), kSolved);
    ASSERT_EQ(factor.Factorise(system.View()), kSolved);
    std::vector<double> b(std::size_t(c.n) * std::size_t(c.columns)), x(b.size());
    for (int k = 0; k < c.columns; ++k) {
      const CFVector column = NSparseSystems::RandomVector(c.n, ++seed);
      std::copy(column.begin(), column.end(), b.begin() + std::ptrdiff_t(k) * c.n);
    }
    ASSERT_EQ(factor.SolveFactorised(b.data(), x.data(), c.columns), kSolved);
    // Each column against A x = b by the matrix itself.
    for (int k = 0; k < c.columns; ++k) {
      CFVector column(c.n), product;
      std::copy_n(x.begin() + std::ptrdiff_t(k) * c.n, c.n, column.begin());
      system.matrix.Mult(column, product);
      for (std::uint32_t i = 0; i < c.n; ++i)
        EXPECT_NEAR(product[i], b[std::size_t(k) * c.n + i], 1e-9 * (1.0 + std::fabs(b[std::size_t(k) * c.n + i])));
    }
  }
}

TEST(NSparseDirectTest, CholeskyFallsBackOnAnIndefiniteMemberAndKeepsItsAnalysis)
{
  const std::uint32_t n = 2500;
  CCholesky factor;
  CSMatrix indefinite = ScaledGrid(n, 24, 1.0);
  indefinite.Set(9, 9, -indefinite.Get(9, 9) * 0.01);
  for (const auto& [A, fellBack] : {std::pair{ScaledGrid(n, 24, 1.0), false},
                                    std::pair{indefinite, true},
                                    std::pair{ScaledGrid(n, 24, 2.0), false}}) {
    SCOPED_TRACE(fellBack);
    const CSystem system = MakeSystem(A, 25);
    CFVector x(n);
    CSolveReport report;
    ASSERT_EQ(factor.Solve(system.View(), system.b.data(), x.data(), &report), kSolved);
    EXPECT_EQ(report.m_CholeskyFellBack, fellBack);
    EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, x, system.b), 1e-10);
  }
  EXPECT_EQ(factor.AnalysesNB(), 1);
}

// The lower triangle of a system, in the solvers' input form.
CSystem LowerOf(const CSystem& full)
{
  CSystem lower;
  lower.matrix = full.matrix;
  lower.b = full.b;
  lower.colStart.push_back(0);
  for (std::size_t j = 0; j + 1 < full.colStart.size(); ++j) {
    for (std::int32_t p = full.colStart[j]; p < full.colStart[j + 1]; ++p)
      if (std::size_t(full.rowIndex[std::size_t(p)]) >= j) {
        lower.rowIndex.push_back(full.rowIndex[std::size_t(p)]);
        lower.values.push_back(full.values[std::size_t(p)]);
      }
    lower.colStart.push_back(std::int32_t(lower.rowIndex.size()));
  }
  return lower;
}

// Given its lower triangle only, a positive definite member is solved by Cholesky and an
// indefinite one (a negative diagonal entry, or a positive diagonal whose factorisation meets a
// non-positive pivot) by LU on the whole matrix mirrored from it; the analysis is kept throughout,
// also when the factor is dropped between the systems.
TEST(NSparseDirectTest, CholeskyOfALowerTriangleFallsBackOnTheWholeMatrix)
{
  const std::uint32_t n = 2500;
  CSMatrix negativeDiagonal = ScaledGrid(n, 24, 1.0);
  negativeDiagonal.Set(9, 9, -negativeDiagonal.Get(9, 9) * 0.01);
  // Positive diagonal, indefinite: a 2 × 2 block [1 3; 3 1] in place of rows 4 and 5.
  CSMatrix indefinite = ScaledGrid(n, 24, 1.0);
  for (const std::uint32_t k : {4u, 5u})
    for (std::uint32_t j = 0; j < n; ++j)
      if (indefinite.Exist(k, j) && j != 4 && j != 5) {
        indefinite.Set(k, j, 0.0);
        indefinite.Set(j, k, 0.0);
      }
  indefinite.Set(4, 4, 1.0);
  indefinite.Set(5, 5, 1.0);
  indefinite.Set(4, 5, 3.0);
  indefinite.Set(5, 4, 3.0);
  struct SCase {
    const char* name;
    CSMatrix A;
    bool fellBack;
  };
  const SCase cases[] = {{"positive definite", ScaledGrid(n, 24, 1.0), false},
                         {"a negative diagonal entry", negativeDiagonal, true},
                         {"indefinite with a positive diagonal", indefinite, true},
                         {"positive definite again", ScaledGrid(n, 24, 2.0), false}};
  CCholesky factor;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CSystem lower = LowerOf(MakeSystem(c.A, 25));
    CFVector x(n);
    CSolveReport report;
    ASSERT_EQ(factor.SolveLower(lower.View(), lower.b.data(), x.data(), &report), kSolved);
    EXPECT_EQ(report.m_CholeskyFellBack, c.fellBack);
    EXPECT_LT(NSparseSystems::RelativeResidual(c.A, x, lower.b), 1e-10);
    // Between systems the factor's values go and the analysis stays.
    factor.DropFactor();
    EXPECT_EQ(factor.SolveFactorised(lower.b.data(), x.data()), kFailed);
  }
  EXPECT_EQ(factor.AnalysesNB(), 1);
}

TEST(NSparseDirectTest, CholeskyStepsRefuseWhatTheyWereNotPreparedFor)
{
  const CSystem system = MakeSystem(ScaledGrid(50, 26, 1.0), 27);
  const CSystem other = MakeSystem(NSparseSystems::GridSystem(50, true, 28, true), 29);
  CCholesky factor;
  CFVector x(50);
  x[0] = 7.0;
  EXPECT_EQ(factor.SolveFactorised(system.b.data(), x.data()), kFailed);
  EXPECT_EQ(factor.Factorise(system.View()), kFailed);
  ASSERT_EQ(factor.Analyse(system.View()), kSolved);
  EXPECT_TRUE(factor.HasPattern(system.View()));
  EXPECT_FALSE(factor.HasPattern(other.View()));
  EXPECT_EQ(factor.Factorise(other.View()), kFailed);
  EXPECT_FALSE(factor.NotPosDef());
  EXPECT_EQ(factor.SolveFactorised(system.b.data(), x.data()), kFailed);
  EXPECT_EQ(x[0], 7.0);
  ASSERT_EQ(factor.Factorise(system.View()), kSolved);
  ASSERT_EQ(factor.SolveFactorised(system.b.data(), x.data()), kSolved);
  EXPECT_LT(NSparseSystems::RelativeResidual(system.matrix, x, system.b), 1e-12);
}

// Prepared from its pattern alone (no values), a system is then factorised and solved without
// another analysis, to the same bits as when SolveLower analyses it itself; a second preparation
// of that pattern does nothing, another pattern is analysed anew.
TEST(NSparseDirectTest, CholeskyPreparedFromThePatternAloneSolvesAsAnalysedWithTheValues)
{
  struct SCase {
    const char* name;
    std::uint32_t n;
    CCholesky::ENumeric numeric;
  };
  const SCase cases[] = {{"simplicial", 60, CCholesky::ENumeric::Auto},
                         {"supernodal, CHOLMOD's kernel", 20000, CCholesky::ENumeric::Cholmod},
                         {"supernodal, the own kernel", 20000, CCholesky::ENumeric::Own}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CSystem lower = LowerOf(MakeSystem(ScaledGrid(c.n, 30, 1.0), 31));
    CCompressedView pattern = lower.View();
    pattern.values = nullptr;
    CCholesky prepared, direct;
    prepared.SetNumeric(c.numeric);
    direct.SetNumeric(c.numeric);
    ASSERT_EQ(prepared.Prepare(pattern), kSolved);
    ASSERT_EQ(prepared.Prepare(pattern), kSolved);
    EXPECT_EQ(prepared.AnalysesNB(), 1);
    CFVector x(c.n), y(c.n);
    ASSERT_EQ(prepared.SolveLower(lower.View(), lower.b.data(), x.data()), kSolved);
    ASSERT_EQ(direct.SolveLower(lower.View(), lower.b.data(), y.data()), kSolved);
    EXPECT_EQ(prepared.AnalysesNB(), 1);
    EXPECT_EQ(prepared.FactorisedByOwnKernel(), c.numeric == CCholesky::ENumeric::Own);
    for (std::uint32_t k = 0; k < c.n; ++k)
      ASSERT_EQ(x[k], y[k]) << k;
    EXPECT_LT(NSparseSystems::RelativeResidual(lower.matrix, x, lower.b), 1e-12);
    const CSystem other = LowerOf(MakeSystem(NSparseSystems::GridSystem(c.n, true, 32, true), 33));
    CCompressedView otherPattern = other.View();
    otherPattern.values = nullptr;
    ASSERT_EQ(prepared.Prepare(otherPattern), kSolved);
    EXPECT_EQ(prepared.AnalysesNB(), 2);
    ASSERT_EQ(prepared.SolveLower(other.View(), other.b.data(), x.data()), kSolved);
    EXPECT_LT(NSparseSystems::RelativeResidual(other.matrix, x, other.b), 1e-12);
  }
}

// A pattern grown by entries that the analysed factor already holds (its fill) is taken without
// a new analysis and factorises to the bits of a fresh analysis in the same order, by either
// kernel; a pattern with an entry out of the factor is refused and the analysis stays, and a
// simplicial factor takes none.
TEST(NSparseDirectTest, CholeskyPatternGrownWithinItsFillNeedsNoAnalysis)
{
  // A 20 × 20 grid in its rows' order: its factor fills the band of 20 below the diagonal.
  const std::uint32_t n = 400;
  const CSMatrix base = NSparseSystems::GridSystem(n, true, 50, false);
  // base with entries (i + offset, i) added every few rows, diagonally dominant still.
  const auto grown = [&](std::uint32_t offset) {
    CSMatrix A = base;
    for (std::uint32_t i = 0; i + offset < n; i += 37) {
      A.Create(i + offset, i, 0.01);
      A.Create(i, i + offset, 0.01);
      A.Set(i, i, A.Get(i, i) + 0.02);
      A.Set(i + offset, i + offset, A.Get(i + offset, i + offset) + 0.02);
    }
    return LowerOf(MakeSystem(A, 51));
  };
  const CSystem first = LowerOf(MakeSystem(base, 51)), inside = grown(2), outside = grown(45);
  std::vector<int> rowsOrder(n);
  std::iota(rowsOrder.begin(), rowsOrder.end(), 0);
  struct SCase {
    const char* name;
    bool supernodal;
    CCholesky::ENumeric numeric;
  };
  const SCase cases[] = {{"supernodal, CHOLMOD's kernel", true, CCholesky::ENumeric::Cholmod},
                         {"supernodal, the own kernel", true, CCholesky::ENumeric::Own},
                         {"simplicial", false, CCholesky::ENumeric::Auto}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = [&] {
      auto factor = std::make_unique<CCholesky>();
      factor->ForceSupernodal(c.supernodal);
      factor->SetNumeric(c.numeric);
      factor->GivePermutation(rowsOrder);
      return factor;
    };
    const std::unique_ptr<CCholesky> factor = made();
    CFVector x(n);
    ASSERT_EQ(factor->SolveLower(first.View(), first.b.data(), x.data()), kSolved);
    EXPECT_EQ(factor->FactorHolds({{2, 0}, {0, 2}, {100, 81}, {399, 380}}), c.supernodal);
    EXPECT_FALSE(factor->FactorHolds({{45, 0}}));
    EXPECT_FALSE(factor->FactorHolds({{2, 0}, {0, 400}}));
    EXPECT_EQ(factor->Extend(outside.View()), kFailed);
    EXPECT_TRUE(factor->HasPattern(first.View()));
    const int extended = factor->Extend(inside.View());
    EXPECT_EQ(factor->AnalysesNB(), 1);
    if (!c.supernodal) {
      EXPECT_EQ(extended, kFailed);
      EXPECT_EQ(factor->ExtensionsNB(), 0);
      continue;
    }
    ASSERT_EQ(extended, kSolved);
    EXPECT_EQ(factor->ExtensionsNB(), 1);
    EXPECT_TRUE(factor->HasPattern(inside.View()));
    ASSERT_EQ(factor->SolveLower(inside.View(), inside.b.data(), x.data()), kSolved);
    EXPECT_EQ(factor->AnalysesNB(), 1);
    EXPECT_EQ(factor->FactorisedByOwnKernel(), c.numeric == CCholesky::ENumeric::Own);
    EXPECT_LT(NSparseSystems::RelativeResidual(inside.matrix, x, inside.b), 1e-12);
    CFVector y(n);
    ASSERT_EQ(made()->SolveLower(inside.View(), inside.b.data(), y.data()), kSolved);
    for (std::uint32_t k = 0; k < n; ++k)
      ASSERT_EQ(x[k], y[k]) << k;
  }
}

// A system near the held factor's is solved by conjugate gradients on that factor, to the
// precision of a factorisation of its own; one too far, one of another pattern, or one met without
// a factor held is factorised, and its factor is held for the next.
TEST(NSparseDirectTest, CholeskySolvesNearSystemsOnTheHeldFactor)
{
  const std::uint32_t n = 2500;
  struct SCase {
    const char* name;
    double scale;     // of the grid's diagonal
    bool otherPattern;
    bool dropFirst;   // the factor is dropped before the solve
    bool iterates;
  };
  const SCase cases[] = {{"first: nothing held", 1.0, false, false, false},
                         {"near", 1.0005, false, false, true},
                         {"near the first again", 0.9995, false, false, true},
                         {"far", 3.0, false, false, false},
                         {"near the far one, now held", 3.002, false, false, true},
                         {"near, factor dropped", 3.0, false, true, false},
                         {"another pattern", 1.0, true, false, false},
                         {"near that pattern", 1.0005, true, false, true}};
  CCholesky factor;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSMatrix A = c.otherPattern ? NSparseSystems::GridSystem(n, true, 28, true) : ScaledGrid(n, 24, 1.0);
    for (std::uint32_t j = 0; j < n; ++j)
      A.Set(j, j, c.scale * A.Get(j, j));
    const CSystem lower = LowerOf(MakeSystem(A, 25));
    if (c.dropFirst)
      factor.DropFactor();
    CFVector x(n), direct(n);
    int iterations = -1;
    ASSERT_EQ(factor.SolveLowerNear(lower.View(), lower.b.data(), x.data(), 8, 1e-13, &iterations), kSolved);
    EXPECT_EQ(iterations > 0, c.iterates) << iterations;
    EXPECT_LE(iterations, 8);
    CCholesky fresh;
    ASSERT_EQ(fresh.SolveLower(lower.View(), lower.b.data(), direct.data()), kSolved);
    double largest = 0.0, difference = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      largest = std::max(largest, std::fabs(direct[k]));
      difference = std::max(difference, std::fabs(x[k] - direct[k]));
    }
    EXPECT_LT(difference, 1e-11 * largest);
    EXPECT_LT(NSparseSystems::RelativeResidual(A, x, lower.b), 1e-11);
  }
  // Only the patterns are analysed; a zero right-hand side gives zeros without a step.
  EXPECT_EQ(factor.AnalysesNB(), 2);
  const CSystem lower = LowerOf(MakeSystem(NSparseSystems::GridSystem(n, true, 28, true), 25));
  const std::vector<double> zero(n, 0.0);
  CFVector x(n);
  x[3] = 5.0;
  int iterations = -1;
  ASSERT_EQ(factor.SolveLowerNear(lower.View(), zero.data(), x.data(), 8, 1e-13, &iterations), kSolved);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(x[3], 0.0);
}

// A factorisation set up ahead (analysed and, for the library's own kernel, prepared) on another
// thread then only factorises: no second analysis, the same kernel and the same bits as one set up
// at its first solve.
TEST(NSparseDirectTest, CholeskyPreparedAheadSolvesAsOneSetUpAtItsFirstSolve)
{
  // Large enough for a supernodal factor, which the own kernel fills.
  const std::uint32_t n = 40000;
  const CSystem lower = LowerOf(MakeSystem(NSparseSystems::GridSystem(n, true, 28, true), 25));
  for (const CCholesky::ENumeric numeric : {CCholesky::ENumeric::Own, CCholesky::ENumeric::Cholmod}) {
    SCOPED_TRACE(numeric == CCholesky::ENumeric::Own ? "own kernel" : "CHOLMOD's");
    CCholesky ahead, atFirst;
    ahead.SetNumeric(numeric);
    atFirst.SetNumeric(numeric);
    int prepared = kFailed;
    std::thread([&] { prepared = ahead.PrepareFor(lower.View()); }).join();
    ASSERT_EQ(prepared, kSolved);
    EXPECT_EQ(ahead.AnalysesNB(), 1);
    CFVector x(n), y(n);
    ASSERT_EQ(ahead.SolveLower(lower.View(), lower.b.data(), x.data()), kSolved);
    ASSERT_EQ(atFirst.SolveLower(lower.View(), lower.b.data(), y.data()), kSolved);
    EXPECT_EQ(ahead.AnalysesNB(), 1);
    EXPECT_EQ(ahead.FactorisedByOwnKernel(), numeric == CCholesky::ENumeric::Own);
    for (std::uint32_t k = 0; k < n; ++k)
      ASSERT_EQ(std::memcmp(&x[k], &y[k], sizeof(double)), 0) << k;
  }
}

// A system whose unknowns come in pairs per vertex of a grid is ordered from the vertex graph: the
// factor is as small as the same kind of ordering of the whole system finds, and the answer the
// same; a list that is not a permutation is refused and the system ordered on its own.
TEST(NSparseDirectTest, CholeskyTakesAnOrderOfTheVerticesForBlocksOfUnknowns)
{
  const std::uint32_t side = 40, vertices = side * side;
  CSMatrix graph, blocks;
  graph.SetSize(vertices, vertices);
  blocks.SetSize(2 * vertices, 2 * vertices);
  const auto couple = [&](std::uint32_t a, std::uint32_t b, double w) {
    graph.Create(std::max(a, b), std::min(a, b), 1.0);
    for (std::uint32_t i = 0; i < 2; ++i)
      for (std::uint32_t j = 0; j < 2; ++j) {
        const double value = (i == j ? -w : 0.1 * w);
        blocks.Create(2 * a + i, 2 * b + j, value);
        blocks.Create(2 * b + j, 2 * a + i, value);
      }
  };
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t v = y * side + x;
      if (x + 1 < side)
        couple(v, v + 1, 1.0 + 0.01 * (v % 7));
      if (y + 1 < side)
        couple(v, v + side, 1.0 + 0.01 * (v % 5));
      if (x + 1 < side && y + 1 < side)
        couple(v, v + side + 1, 0.5);
    }
  for (std::uint32_t k = 0; k < 2 * vertices; ++k)
    blocks.Create(k, k, 9.0);
  const CSystem pattern = LowerOf(MakeSystem(graph, 40));
  const CSystem lower = LowerOf(MakeSystem(blocks, 41));
  // Nested dissection and minimum degree of the vertex graph, each against the whole system's own.
  const struct
  {
    std::vector<int> (*order)(const CCompressedView&);
    CCholesky::EOrdering own;
  } cases[] = {{VertexOrder, CCholesky::EOrdering::Dissection},
               {MinimumDegreeVertexOrder, CCholesky::EOrdering::MinimumDegree}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.own));
    std::vector<int> order = c.order(pattern.View());
    ASSERT_EQ(order.size(), vertices);
    std::vector<int> perm;
    for (const int v : order) {
      perm.push_back(2 * v);
      perm.push_back(2 * v + 1);
    }
    std::sort(order.begin(), order.end());
    for (std::uint32_t v = 0; v < vertices; ++v)
      ASSERT_EQ(order[v], int(v));
    CFVector byVertices(2 * vertices), byItself(2 * vertices);
    CSolveReport given, own;
    CCholesky factor;
    EXPECT_FALSE(factor.GivePermutation({0, 2, 2}));
    EXPECT_TRUE(factor.KeptPermutation().empty());
    ASSERT_TRUE(factor.GivePermutation(perm));
    ASSERT_EQ(factor.SolveLower(lower.View(), lower.b.data(), byVertices.data(), &given), kSolved);
    EXPECT_EQ(factor.KeptPermutation(), perm);
    CCholesky itself;
    itself.SetOrdering(c.own);
    ASSERT_EQ(itself.SolveLower(lower.View(), lower.b.data(), byItself.data(), &own), kSolved);
    EXPECT_LT(given.m_FactorNNZ, 1.1 * own.m_FactorNNZ);
    for (std::uint32_t k = 0; k < 2 * vertices; ++k)
      ASSERT_NEAR(byVertices[k], byItself[k], 1e-12 * (1.0 + std::fabs(byItself[k]))) << k;
  }
  EXPECT_TRUE(MinimumDegreeVertexOrder({}).empty());
}

// Systems whose unknowns come in vertex pairs with full 2 × 2 blocks (the relax's Newton
// systems, a held vertex with its diagonal alone) are analysed from their vertex graph: the factor,
// its size and every bit of the solution are those of CHOLMOD's own analysis, for factors
// simplicial, supernodal and filled by the library's kernel, under orders that keep the pairs side
// by side. Patterns or orders that do not come in such pairs are analysed by CHOLMOD alone.
TEST(NSparseDirectTest, CholeskyAnalysisOfVertexPairsIsCholmodsOwn)
{
  struct CFixture
  {
    std::uint32_t side;
    bool pairedOrder;  // the order keeps each vertex's unknowns side by side, first one first
    bool loneCoupled;  // a vertex with its diagonal alone is coupled to a neighbour
    bool vertexPaired; // so the vertex graph serves
  };
  const CFixture fixtures[] = {{5, true, false, true},   {24, true, false, true},  {90, true, false, true},
                               {24, false, false, false}, {24, true, true, false}};
  for (const CFixture& f : fixtures) {
    SCOPED_TRACE(std::to_string(f.side) + (f.pairedOrder ? " paired" : " split") + (f.loneCoupled ? " lone coupled" : ""));
    const std::uint32_t vertices = f.side * f.side, held = vertices / 2 + 3;
    CSMatrix graph, blocks;
    graph.SetSize(vertices, vertices);
    blocks.SetSize(2 * vertices, 2 * vertices);
    const auto couple = [&](std::uint32_t a, std::uint32_t b, double w) {
      if ((a == held || b == held) && !f.loneCoupled)
        return;
      graph.Create(std::max(a, b), std::min(a, b), 1.0);
      for (std::uint32_t i = 0; i < 2; ++i)
        for (std::uint32_t j = 0; j < 2; ++j) {
          blocks.Create(2 * a + i, 2 * b + j, i == j ? -w : 0.1 * w);
          blocks.Create(2 * b + j, 2 * a + i, i == j ? -w : 0.1 * w);
        }
    };
    for (std::uint32_t y = 0; y < f.side; ++y)
      for (std::uint32_t x = 0; x < f.side; ++x) {
        const std::uint32_t v = y * f.side + x;
        if (x + 1 < f.side)
          couple(v, v + 1, 1.0 + 0.01 * (v % 7));
        if (y + 1 < f.side)
          couple(v, v + f.side, 1.0 + 0.01 * (v % 5));
        if (x + 1 < f.side && y + 1 < f.side)
          couple(v, v + f.side + 1, 0.5);
      }
    // Contacts across the grid, as border pairs couple far vertices.
    for (std::uint32_t k = 0; k + 1 < f.side; k += 3)
      couple(k, vertices - 1 - 2 * k, 0.3);
    for (std::uint32_t v = 0; v < vertices; ++v) {
      graph.Create(v, v, 1.0);
      blocks.Create(2 * v, 2 * v, 9.0);
      blocks.Create(2 * v + 1, 2 * v + 1, 9.5);
      if (v != held) {
        blocks.Create(2 * v + 1, 2 * v, 0.25);
        blocks.Create(2 * v, 2 * v + 1, 0.25);
      }
    }
    const CSystem lower = LowerOf(MakeSystem(blocks, 43));
    const std::vector<int> vertexOrders[] = {MinimumDegreeVertexOrder(LowerOf(MakeSystem(graph, 44)).View()),
                                             VertexOrder(LowerOf(MakeSystem(graph, 44)).View())};
    for (const std::vector<int>& order : vertexOrders) {
      ASSERT_EQ(order.size(), vertices);
      std::vector<int> perm;
      for (const int v : order) {
        perm.push_back(2 * v + (f.pairedOrder ? 0 : 1));
        perm.push_back(2 * v + (f.pairedOrder ? 1 : 0));
      }
      CFVector x[2] = {CFVector(2 * vertices), CFVector(2 * vertices)};
      CSolveReport report[2];
      long byPairs[2] = {0, 0};
      for (const bool pairs : {true, false}) {
        Testing::AnalyseVertexPairs() = pairs;
        const long before = Testing::VertexPairAnalyses();
        CCholesky factor;
        ASSERT_TRUE(factor.GivePermutation(perm));
        const int solved = factor.SolveLower(lower.View(), lower.b.data(), x[pairs].data(), &report[pairs]);
        byPairs[pairs] = Testing::VertexPairAnalyses() - before;
        Testing::AnalyseVertexPairs() = true;
        ASSERT_EQ(solved, kSolved);
        EXPECT_EQ(factor.FactorisedByOwnKernel(), f.side == 90);
      }
      EXPECT_EQ(byPairs[1], f.vertexPaired ? 1 : 0);
      EXPECT_EQ(byPairs[0], 0);
      EXPECT_EQ(report[1].m_FactorNNZ, report[0].m_FactorNNZ);
      EXPECT_EQ(0, std::memcmp(x[1].data(), x[0].data(), sizeof(double) * 2 * vertices));
      EXPECT_LT(NSparseSystems::RelativeResidual(lower.matrix, x[1], lower.b), 1e-10);
    }
  }
}

// METIS draws from one random sequence for the whole process: orderings found on several threads
// at once (the unfold finds large islands' vertex orders on the pool, beside other solves) must be
// those found one at a time, or results would hang on the schedule. Vertex orders side by side
// with each other, and dissection analyses side by side with vertex orders.
TEST(NSparseDirectTest, OrderingsFoundSideBySideAreThoseFoundAlone)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(90, true, 30), 31);
  const CSystem lower = LowerOf(system);
  const std::vector<int> alone = VertexOrder(lower.View());
  ASSERT_EQ(alone.size(), std::size_t(lower.View().n));
  const auto dissected = [&](CSolveReport& report) {
    CCholesky factor;
    factor.KeepOrdering(true);
    factor.SetOrdering(CCholesky::EOrdering::Dissection);
    CFVector x(std::uint32_t(lower.View().n));
    EXPECT_EQ(factor.SolveLower(lower.View(), lower.b.data(), x.data(), &report), kSolved);
    return factor.KeptPermutation();
  };
  CSolveReport aloneReport;
  const std::vector<int> dissectedAlone = dissected(aloneReport);
  ASSERT_FALSE(dissectedAlone.empty());
  for (const bool withDissections : {false, true}) {
    SCOPED_TRACE(withDissections ? "vertex orders beside dissections" : "vertex orders side by side");
    constexpr unsigned int kThreads = 6, kRepeats = 3;
    std::vector<std::vector<int>> orders(kThreads * kRepeats), dissections(kThreads * kRepeats);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (unsigned int r = 0; r < kRepeats; ++r) {
          if (withDissections && t % 2 == 1) {
            CSolveReport report;
            dissections[t * kRepeats + r] = dissected(report);
          } else {
            orders[t * kRepeats + r] = VertexOrder(lower.View());
          }
        }
      });
    for (std::thread& thread : threads)
      thread.join();
    for (std::size_t k = 0; k < orders.size(); ++k) {
      if (!orders[k].empty()) {
        EXPECT_EQ(orders[k], alone) << k;
      }
      if (!dissections[k].empty()) {
        EXPECT_EQ(dissections[k], dissectedAlone) << k;
      }
    }
  }
}

TEST(NSparseDirectTest, ReusableCholeskyAllocationFailuresGiveOutOfMemory)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(60, true, 30), 31);
  SweepAllocationFailures(system, [](const CSystem& s, CFVector& x, CSolveReport* report) {
    CCholesky factor;
    return factor.Solve(s.View(), s.b.data(), x.data(), report);
  });
}

TEST(NSparseDirectTest, MatrixSolveThroughAReusableFactor)
{
  // Below the large-system size the sparse LU answers and the factor stays unused.
  for (const std::uint32_t n : {300u, 2100u}) {
    SCOPED_TRACE(n);
    CCholesky factor;
    for (const double scale : {1.0, 2.0}) {
      CSMatrix A = ScaledGrid(n, 32, scale);
      const CFVector b = NSparseSystems::RandomVector(n, 33);
      CFVector x;
      CSolveReport report;
      ASSERT_EQ(A.Solve(x, b, factor, &report), kSolved);
      EXPECT_EQ(report.m_Solver, n < CSMatrix::kLargeSystemCols ? ESolver::SuperLU : ESolver::CHOLMOD);
      EXPECT_LT(NSparseSystems::RelativeResidual(A, x, b), 1e-12);
    }
    EXPECT_EQ(factor.AnalysesNB(), n < CSMatrix::kLargeSystemCols ? 0 : 1);
  }
}

TEST(NSparseDirectTest, ReportsPhasesAndFactorSize)
{
  const CSystem system = MakeSystem(NSparseSystems::GridSystem(400, true, 15), 16);
  using TCall = std::function<int(CFVector&, CSolveReport*)>;
  const std::vector<std::pair<ESolver, TCall>> calls = {
      {ESolver::SuperLU,
       [&](CFVector& x, CSolveReport* r) {
         return SolveSuperLU(system.View(), system.b.data(), x.data(), r);
       }},
      {ESolver::UMFPACK,
       [&](CFVector& x, CSolveReport* r) {
         return SolveUmfpack(system.View(), true, system.b.data(), x.data(), r);
       }},
      {ESolver::CHOLMOD, [&](CFVector& x, CSolveReport* r) {
         return SolveSymPosDef(system.View(), system.b.data(), x.data(), r);
       }}};
  for (const auto& [solver, call] : calls) {
    SCOPED_TRACE(int(solver));
    CFVector x(400);
    CSolveReport report;
    ASSERT_EQ(call(x, &report), kSolved);
    EXPECT_EQ(report.m_Solver, solver);
    // The factors hold at least the matrix's lower triangle.
    EXPECT_GE(report.m_FactorNNZ, double(system.values.size() + 400) / 2.0);
    EXPECT_GT(report.m_SolverPeakBytes, 0.0);
    EXPECT_GE(report.m_AnalyseSec, 0.0);
    EXPECT_GE(report.m_FactoriseSec, 0.0);
    EXPECT_GE(report.m_SolveSec, 0.0);
  }
}

}
}

namespace NJIX {
namespace {

using namespace NSparseDirect;

// A grid system of n unknowns (scaled diagonal) followed by `extra` border unknowns: border row k
// couples to five spread grid rows chosen by `shift` and to the next border row, as the chain rows
// of the angle rounds come after the vertex rows and differ from round to round. As there, the
// leading block does not depend on the border.
CSMatrix BorderedGrid(std::uint32_t n, double scale, std::uint32_t extra, std::uint32_t shift)
{
  const CSMatrix grid = ScaledGrid(n, 24, scale);
  CSMatrix A = WithRowsAfter(grid, extra);
  for (std::uint32_t k = 0; k < extra; ++k) {
    const std::uint32_t row = n + k;
    double diagonal = 5.0;
    for (std::uint32_t m = 0; m < 5; ++m) {
      const std::uint32_t i = (shift + 977 * k + 131 * m) % n;
      A.Set(row, i, 0.4);
      A.Set(i, row, 0.4);
    }
    if (k + 1 < extra) {
      A.Set(row, row + 1, -0.2);
      A.Set(row + 1, row, -0.2);
      diagonal += 0.2;
    }
    A.Set(row, row, A.Get(row, row) + diagonal);
    if (k + 1 < extra)
      A.Set(row + 1, row + 1, A.Get(row + 1, row + 1) + 0.2);
  }
  return A;
}

// x against a fresh factorisation's solution of the same lower triangle, which direct receives:
// agreement to 1e-11 of its largest entry and a relative residual under residualBound.
void ExpectFreshSolution(const CSystem& lower, const CFVector& x, double residualBound, CFVector& direct)
{
  CCholesky fresh;
  ASSERT_EQ(fresh.SolveLower(lower.View(), lower.b.data(), direct.data()), kSolved);
  double difference = 0.0;
  double largest = 0.0;
  for (unsigned int k = 0; k < x.Size(); ++k) {
    largest = std::max(largest, std::fabs(direct[k]));
    difference = std::max(difference, std::fabs(x[k] - direct[k]));
  }
  EXPECT_LT(difference, 1e-11 * largest);
  EXPECT_LT(NSparseSystems::RelativeResidual(lower.matrix, x, lower.b), residualBound);
}

// Borders that change from system to system are eliminated on the one analysis of the leading
// grid block, on CHOLMOD's simplicial (small) and supernodal (large) factors alike (the second
// walks only what each border row reaches in the factor's tree): each answer
// is that of a fresh factorisation of the whole system, and without a border it is the plain
// solve's, bit for bit.
TEST(NSparseDirectTest, BorderedCholeskyAgreesWithAFreshFactorisation)
{
  struct SCase {
    const char* name;
    double scale;
    std::uint32_t extra, shift;
  };
  const SCase cases[] = {{"no border", 1.0, 0, 0},    {"four rows", 1.0, 4, 3},
                         {"nine other rows", 2.0, 9, 40}, {"one row", 1.2, 1, 7},
                         {"no border again", 1.5, 0, 0}};
  for (const std::uint32_t n : {60u, 40000u}) {
    SCOPED_TRACE(n);
    CBorderedCholesky bordered;
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.name);
      const CSystem lower = LowerOf(MakeSystem(BorderedGrid(n, c.scale, c.extra, c.shift), 61));
      CFVector x(n + c.extra), direct(n + c.extra);
      ASSERT_EQ(bordered.Solve(lower.View(), int(n), lower.b.data(), x.data()), kSolved);
      EXPECT_TRUE(bordered.HoldsFactor());
      ASSERT_NO_FATAL_FAILURE(ExpectFreshSolution(lower, x, 1e-12, direct));
      if (c.extra == 0) {
        // The plain solve with the factor's own sweeps: CHOLMOD's on its factor, the threads'
        // on one the library's kernel filled.
        CCholesky plain;
        ASSERT_EQ(plain.FactoriseLower(lower.View()), kSolved);
        CFVector same(n);
        ASSERT_EQ(plain.FactorisedByOwnKernel() ? plain.SolveFactorisedPlain(lower.b.data(), same.data(), 1)
                                                : plain.SolveFactorised(lower.b.data(), same.data()),
                  kSolved);
        EXPECT_EQ(bordered.Leading().FactorisedByOwnKernel(), plain.FactorisedByOwnKernel());
        for (std::uint32_t k = 0; k < n; ++k)
          ASSERT_EQ(x[k], same[k]) << k;
      }
    }
    EXPECT_EQ(bordered.Leading().AnalysesNB(), 1);
  }
}

// A border whose Schur complement is not positive definite (the whole system indefinite) is
// solved by LU on the whole system; the leading block's analysis and factor stay for the next.
TEST(NSparseDirectTest, BorderedCholeskySendsAnIndefiniteBorderToLU)
{
  constexpr std::uint32_t n = 3000;
  CSMatrix A = BorderedGrid(n, 1.0, 3, 5);
  A.Set(n + 1, n + 1, -2.0);
  const CSystem lower = LowerOf(MakeSystem(A, 62));
  CBorderedCholesky bordered;
  CFVector x(n + 3);
  ASSERT_EQ(bordered.Solve(lower.View(), int(n), lower.b.data(), x.data()), kSolved);
  EXPECT_LT(NSparseSystems::RelativeResidual(A, x, lower.b), 1e-11);
  EXPECT_TRUE(bordered.HoldsFactor());
  const CSystem good = LowerOf(MakeSystem(BorderedGrid(n, 1.0, 3, 5), 63));
  ASSERT_EQ(bordered.Solve(good.View(), int(n), good.b.data(), x.data()), kSolved);
  EXPECT_LT(NSparseSystems::RelativeResidual(good.matrix, x, good.b), 1e-12);
  EXPECT_EQ(bordered.Leading().AnalysesNB(), 1);
}

// The leading block factorised from the system's own values moved in place (once its pattern is
// analysed) gives the copied block's answers bit for bit, on CHOLMOD's simplicial and the
// library's supernodal factors alike, over borders that come and go; a leading block that is not
// positive definite sends the whole system, its values put back, to LU as the copy does. Near
// solves iterate on the values as given, and factorise in place when nothing is held.
TEST(NSparseDirectTest, BorderedCholeskyInPlaceGivesTheCopysBits)
{
  struct SCase {
    const char* name;
    double scale;
    std::uint32_t extra, shift;
    bool indefiniteLeading, near, dropFirst;
  };
  const SCase cases[] = {{"first: analysed from a copy", 1.0, 4, 3, false, false, false},
                         {"nine other rows", 2.0, 9, 40, false, false, false},
                         {"near, held: conjugate gradients", 2.0005, 6, 11, false, true, false},
                         {"near, factor dropped: factorised", 2.0, 2, 90, false, true, true},
                         {"leading block indefinite", 1.0, 3, 5, true, false, false},
                         {"no border", 1.5, 0, 0, false, false, false},
                         {"one row", 1.2, 1, 7, false, false, false}};
  for (const std::uint32_t n : {60u, 40000u}) {
    SCOPED_TRACE(n);
    CBorderedCholesky copied, inPlace;
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.name);
      CSMatrix A = BorderedGrid(n, c.scale, c.extra, c.shift);
      if (c.indefiniteLeading)
        A.Set(n / 2, n / 2, -A.Get(n / 2, n / 2));
      const CSystem lower = LowerOf(MakeSystem(A, 65));
      std::vector<double> work = lower.values;
      CFVector x(n + c.extra), y(n + c.extra);
      if (c.dropFirst) {
        copied.DropFactor();
        inPlace.DropFactor();
      }
      if (c.near) {
        ASSERT_EQ(copied.SolveNear(lower.View(), int(n), lower.b.data(), x.data(), 8, 1e-13), kSolved);
        ASSERT_EQ(inPlace.SolveNearInPlace(lower.View(), work.data(), int(n), lower.b.data(), y.data(), 8, 1e-13),
                  kSolved);
      } else {
        ASSERT_EQ(copied.Solve(lower.View(), int(n), lower.b.data(), x.data()), kSolved);
        ASSERT_EQ(inPlace.SolveInPlace(lower.View(), work.data(), int(n), lower.b.data(), y.data()), kSolved);
      }
      EXPECT_LT(NSparseSystems::RelativeResidual(A, y, lower.b), 1e-10);
      for (std::uint32_t k = 0; k < n + c.extra; ++k)
        ASSERT_EQ(x[k], y[k]) << k;
    }
    EXPECT_EQ(inPlace.Leading().AnalysesNB(), 1);
  }
}

// A near system, its border new, is solved by conjugate gradients on the held factor of the
// leading block; a far one, or one after the factor was dropped, is factorised. Every answer
// agrees with a fresh factorisation of the whole system.
TEST(NSparseDirectTest, BorderedCholeskySolvesNearSystemsOnTheHeldFactor)
{
  constexpr std::uint32_t n = 2500;
  struct SCase {
    const char* name;
    double scale;
    std::uint32_t extra, shift;
    bool dropFirst;
    bool iterates;
  };
  const SCase cases[] = {{"first: nothing held", 1.0, 4, 0, false, false},
                         {"near, another border", 1.0005, 6, 11, false, true},
                         {"near, no border", 0.9995, 0, 0, false, true},
                         {"far", 3.0, 6, 11, false, false},
                         {"near the far one, now held", 3.002, 2, 90, false, true},
                         {"near, factor dropped", 3.0, 2, 90, true, false}};
  CBorderedCholesky bordered;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CSystem lower = LowerOf(MakeSystem(BorderedGrid(n, c.scale, c.extra, c.shift), 64));
    if (c.dropFirst)
      bordered.DropFactor();
    CFVector x(n + c.extra), direct(n + c.extra);
    int iterations = -1;
    ASSERT_EQ(bordered.SolveNear(lower.View(), int(n), lower.b.data(), x.data(), 8, 1e-13, &iterations), kSolved);
    EXPECT_EQ(iterations > 0, c.iterates) << iterations;
    EXPECT_LE(iterations, 8);
    ASSERT_NO_FATAL_FAILURE(ExpectFreshSolution(lower, x, 1e-11, direct));
  }
  EXPECT_EQ(bordered.Leading().AnalysesNB(), 1);
}

}
}
