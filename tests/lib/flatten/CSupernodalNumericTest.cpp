#include "lib/flatten/CSupernodalNumeric.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"

#include "tests/lib/flatten/SolveChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using namespace NSparseDirect;
using NSolveChecks::DifferingBits;
using NSolveChecks::LargestRelativeDifference;

// A symmetric matrix in compressed columns (rows ascending), whole or its lower triangle.
struct CMatrix
{
  int n = 0;
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;
  CCompressedView View() const { return {n, colStart.data(), rowIndex.data(), values.data()}; }
};

CMatrix FromColumns(std::vector<std::vector<std::pair<int, double>>>& columns, double shift, bool lowerOnly);

// The nx × ny × nz grid (nz = 1: a plane) with `block` unknowns per node, each node coupled to its
// grid neighbours by random negative weights and its own unknowns by a small positive one; the
// diagonal is the sum of the magnitudes plus `shift` (negative: indefinite, the smallest
// eigenvalue spread over the whole grid).
CMatrix Grid(int nx, int ny, int nz, int block, double shift, std::uint32_t seed, bool lowerOnly)
{
  const int nodes = nx * ny * nz, n = nodes * block;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> weight(0.5, 1.5);
  std::vector<std::vector<std::pair<int, double>>> columns(static_cast<std::size_t>(n));
  const auto couple = [&](int i, int j, double w) {
    columns[std::size_t(i)].push_back({j, w});
    columns[std::size_t(j)].push_back({i, w});
  };
  const auto node = [&](int x, int y, int z) { return (z * ny + y) * nx + x; };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        const int a = node(x, y, z);
        for (int b = 0; b < block; ++b)
          for (int c = b + 1; c < block; ++c)
            couple(a * block + b, a * block + c, 0.1 * weight(random));
        for (const int other : {x + 1 < nx ? node(x + 1, y, z) : -1, y + 1 < ny ? node(x, y + 1, z) : -1,
                                z + 1 < nz ? node(x, y, z + 1) : -1})
          if (other >= 0)
            for (int b = 0; b < block; ++b)
              for (int c = 0; c < block; ++c)
                couple(a * block + b, other * block + c, -weight(random) * (b == c ? 1.0 : 0.2));
      }
  return FromColumns(columns, shift, lowerOnly);
}

// Two dense groups of `wide` unknowns, each joined to every one of a third group of `joint`
// unknowns but not to each other: one group's supernode has `wide` columns and the joint's rows
// below them, the other merges with the joint into the root.
CMatrix Cliques(int wide, int joint, double shift, std::uint32_t seed, bool lowerOnly)
{
  const int n = 2 * wide + joint;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> weight(0.05, 0.15);
  std::vector<std::vector<std::pair<int, double>>> columns(static_cast<std::size_t>(n));
  const auto group = [&](int i) { return i < wide ? 0 : i < 2 * wide ? 1 : 2; };
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      if (group(i) == group(j) || group(i) == 2) {
        const double w = -weight(random);
        columns[std::size_t(i)].push_back({j, w});
        columns[std::size_t(j)].push_back({i, w});
      }
  return FromColumns(columns, shift, lowerOnly);
}

// The matrix of the given off-diagonal columns, its diagonal the sum of their magnitudes plus shift.
CMatrix FromColumns(std::vector<std::vector<std::pair<int, double>>>& columns, double shift, bool lowerOnly)
{
  const int n = int(columns.size());
  CMatrix A;
  A.n = n;
  A.colStart.push_back(0);
  for (int j = 0; j < n; ++j) {
    auto& column = columns[std::size_t(j)];
    double diagonal = shift;
    for (const auto& [i, w] : column)
      diagonal += std::fabs(w);
    column.push_back({j, diagonal});
    std::sort(column.begin(), column.end());
    for (const auto& [i, w] : column)
      if (!lowerOnly || i >= j) {
        A.rowIndex.push_back(i);
        A.values.push_back(w);
      }
    A.colStart.push_back(int(A.rowIndex.size()));
  }
  return A;
}

std::vector<double> RandomVector(int n, std::uint32_t seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(n));
  for (double& v : b)
    v = value(random);
  return b;
}

// |A x − b| / |b| for the whole matrix A.
double Residual(const CMatrix& A, const std::vector<double>& x, const std::vector<double>& b)
{
  std::vector<double> r(b);
  for (int j = 0; j < A.n; ++j)
    for (int p = A.colStart[std::size_t(j)]; p < A.colStart[std::size_t(j) + 1]; ++p)
      r[std::size_t(A.rowIndex[std::size_t(p)])] -= A.values[std::size_t(p)] * x[std::size_t(j)];
  double rr = 0.0, bb = 0.0;
  for (std::size_t k = 0; k < b.size(); ++k) {
    rr += r[k] * r[k];
    bb += b[k] * b[k];
  }
  return std::sqrt(rr / bb);
}

struct CRestoreThreads
{
  ~CRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
};

struct CShape
{
  const char* name;
  int nx, ny, nz, block;
};

// Planes and blocks of a 3D grid, whose separators make supernodes of hundreds of rows (several
// row blocks each, the top walked in blocks), with the orderings and merges the callers use.
const CShape kShapes[] = {{"plane", 120, 110, 1, 1}, {"plane of pairs", 70, 60, 1, 2}, {"cube", 17, 16, 18, 1}};

// Factorises A, given by its lower triangle, by the chosen kernel at `threads` (0: the machine's)
// and solves for b.
std::vector<double> FactoriseAndSolve(const CMatrix& A, CCholesky& factor, CCholesky::ENumeric numeric,
                                      unsigned int threads, const std::vector<double>& b)
{
  NParallel::Testing::ForcedThreads() = threads;
  factor.SetNumeric(numeric);
  std::vector<double> x(b.size(), 0.0);
  EXPECT_EQ(factor.FactoriseLower(A.View()), kSolved);
  EXPECT_TRUE(!factor.NotPosDef());
  EXPECT_EQ(factor.FactorisedByOwnKernel(), numeric == CCholesky::ENumeric::Own);
  EXPECT_EQ(factor.SolveFactorised(b.data(), x.data()), kSolved);
  NParallel::Testing::ForcedThreads() = 0;
  return x;
}

// The library's factor solves the system as CHOLMOD's does, to rounding, and has the same bits
// on one thread and on 2, 3 or 8, from the lower triangle or the whole matrix.
TEST(CSupernodalNumericTest, FactorAgreesWithCholmodsAndHasTheSameBitsAtAnyThreadCount)
{
  const CRestoreThreads restore;
  for (const CShape& shape : kShapes)
    for (const auto ordering : {CCholesky::EOrdering::Default, CCholesky::EOrdering::Dissection})
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(std::string(shape.name) + (ordering == CCholesky::EOrdering::Default ? " default" : " dissection") +
                     (wide ? " wide" : ""));
        const CMatrix whole = Grid(shape.nx, shape.ny, shape.nz, shape.block, 1e-3, 7, false);
        const CMatrix lower = Grid(shape.nx, shape.ny, shape.nz, shape.block, 1e-3, 7, true);
        const std::vector<double> b = RandomVector(whole.n, 8);
        CCholesky factor;
        factor.SetOrdering(ordering);
        factor.MergeSupernodes(wide);
        const std::vector<double> cholmod = FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Cholmod, 0, b);
        const std::vector<double> serial = FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Own, 1, b);
        EXPECT_LT(Residual(whole, cholmod, b), 1e-10);
        EXPECT_LT(Residual(whole, serial, b), 1e-10);
        EXPECT_LT(LargestRelativeDifference(serial, cholmod), 1e-9);
        for (const unsigned int threads : {2u, 3u, 8u}) {
          SCOPED_TRACE(threads);
          EXPECT_EQ(DifferingBits(FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Own, threads, b), serial), 0u);
        }
        // The whole matrix through the other entry: the same factor.
        CCholesky fromWhole;
        fromWhole.SetOrdering(ordering);
        fromWhole.MergeSupernodes(wide);
        fromWhole.SetNumeric(CCholesky::ENumeric::Own);
        std::vector<double> x(b.size());
        NParallel::Testing::ForcedThreads() = 3;
        ASSERT_EQ(fromWhole.Solve(whole.View(), b.data(), x.data()), kSolved);
        NParallel::Testing::ForcedThreads() = 0;
        EXPECT_TRUE(fromWhole.FactorisedByOwnKernel());
        EXPECT_EQ(DifferingBits(x, serial), 0u);
        EXPECT_EQ(factor.AnalysesNB(), 1);
      }
}

// Supernodes of more than two panels' columns are factorised panel by panel on the workers: with
// a narrow last panel and rows below it (a wide group) or none (the root), the factor agrees with
// CHOLMOD's and has the same bits at any thread count.
TEST(CSupernodalNumericTest, WideSupernodesAgreeWithCholmodsAndHaveTheSameBitsAtAnyThreadCount)
{
  const CRestoreThreads restore;
  for (const int wide : {300, 390}) {
    SCOPED_TRACE(wide);
    const CMatrix whole = Cliques(wide, 100, 0.5, 31, false), lower = Cliques(wide, 100, 0.5, 31, true);
    const std::vector<double> b = RandomVector(whole.n, 32);
    CCholesky factor;
    const std::vector<double> cholmod = FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Cholmod, 0, b);
    const std::vector<double> serial = FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Own, 1, b);
    EXPECT_LT(Residual(whole, serial, b), 1e-12);
    EXPECT_LT(LargestRelativeDifference(serial, cholmod), 1e-11);
    for (const unsigned int threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(DifferingBits(FactoriseAndSolve(lower, factor, CCholesky::ENumeric::Own, threads, b), serial), 0u);
    }
  }
}

// A matrix that is not positive definite, whether one pivot of a subtree fails or only the last
// ones (an eigenvector spread over the whole grid), is found so at any thread count and solved
// by LU; the analysis stays and the next positive definite member is factorised by the kernel,
// also after the factor's values were freed.
TEST(CSupernodalNumericTest, MatricesNotPositiveDefiniteGoToLU)
{
  const CRestoreThreads restore;
  CMatrix local = Grid(90, 80, 1, 1, 1e-3, 11, false);
  // Rows 4 and 5 coupled as [1 3; 3 1]: indefinite with a positive diagonal.
  for (int j = 4; j <= 5; ++j)
    for (int p = local.colStart[std::size_t(j)]; p < local.colStart[std::size_t(j) + 1]; ++p) {
      const int i = local.rowIndex[std::size_t(p)];
      if (i == j)
        local.values[std::size_t(p)] = 1.0;
      else if (i == 9 - j)
        local.values[std::size_t(p)] = 3.0;
    }
  struct CCase
  {
    const char* name;
    CMatrix A;
  };
  const CCase cases[] = {{"one pivot", local}, {"the whole grid", Grid(90, 80, 1, 1, -1e-6, 11, false)}};
  const CMatrix positive = Grid(90, 80, 1, 1, 1e-3, 12, false);
  for (const CCase& c : cases)
    for (const unsigned int threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads));
      NParallel::Testing::ForcedThreads() = threads;
      CCholesky factor;
      factor.SetNumeric(CCholesky::ENumeric::Own);
      const std::vector<double> b = RandomVector(c.A.n, 13);
      std::vector<double> x(b.size());
      CSolveReport report;
      ASSERT_EQ(factor.Solve(c.A.View(), b.data(), x.data(), &report), kSolved);
      EXPECT_TRUE(report.m_CholeskyFellBack);
      EXPECT_FALSE(factor.FactorisedByOwnKernel());
      EXPECT_LT(Residual(c.A, x, b), 1e-8);
      // Also once the factor's values were given back.
      factor.DropFactor();
      CSolveReport next;
      ASSERT_EQ(factor.Solve(positive.View(), b.data(), x.data(), &next), kSolved);
      EXPECT_FALSE(next.m_CholeskyFellBack);
      EXPECT_TRUE(factor.FactorisedByOwnKernel());
      EXPECT_LT(Residual(positive, x, b), 1e-10);
      EXPECT_EQ(factor.AnalysesNB(), 1);
      NParallel::Testing::ForcedThreads() = 0;
    }
}

// Unless told otherwise a factor takes the kernel from 400,000 entries on; CHOLMOD below.
TEST(CSupernodalNumericTest, LargeFactorsTakeTheKernelByDefault)
{
  struct CCase
  {
    int side;
    bool own;
  };
  for (const CCase& c : {CCase{8, false}, CCase{40, false}, CCase{300, true}}) {
    SCOPED_TRACE(c.side);
    const CMatrix A = Grid(c.side, c.side, 1, 2, 1e-3, 21, true);
    CCholesky factor;
    ASSERT_EQ(factor.FactoriseLower(A.View()), kSolved);
    EXPECT_EQ(factor.FactorisedByOwnKernel(), c.own);
  }
}

}
}
