#include "lib/flatten/CHermitianCholesky.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"

#include "tests/lib/flatten/SolveChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using CComplex = std::complex<double>;
using NSolveChecks::DifferingBits;
using NSolveChecks::LargestRelativeDifference;

// A Hermitian matrix by its lower triangle: a grid of w × h vertices, each joined to its right,
// upper and upper-right neighbours, with complex couplings (the real form's 2 × 2 blocks are
// rotations and scalings) and a diagonal that dominates them unless `margin` lowers it (−6.5: a
// positive diagonal, and a matrix that is not positive definite).
struct SGrid
{
  std::vector<int> colStart, rowIndex;
  std::vector<CComplex> values;
  int n = 0;

  // d > 1 stacks d such planes, each node also joined to the one above it (a larger diagonal
  // keeps the stack dominated), whose separators make supernodes of hundreds of columns.
  SGrid(int w, int h, double margin, double twist, int d = 1) : n(w * h * d)
  {
    const int plane = w * h;
    colStart.push_back(0);
    for (int j = 0; j < n; ++j) {
      const int a = j % w, b = (j % plane) / w, c = j / plane;
      rowIndex.push_back(j);
      values.emplace_back(7.0 + 0.4 * (j % 3) + (d > 1 ? 2.2 : 0.0) + margin);
      const bool right = a + 1 < w, up = b + 1 < h, above = c + 1 < d;
      for (const int i : {right ? j + 1 : -1, up ? j + w : -1, right && up ? j + w + 1 : -1, above ? j + plane : -1})
        if (i >= 0) {
          rowIndex.push_back(i);
          values.push_back(Coupling(j, i, twist));
        }
      colStart.push_back(int(rowIndex.size()));
    }
  }
  static CComplex Coupling(int j, int i, double twist)
  {
    return std::polar(0.9 + 0.05 * ((i + j) % 4), twist * (i - j) + 0.3 * j);
  }
  CHermitianCholesky::CView View() const
  {
    CHermitianCholesky::CView view;
    view.n = n;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = reinterpret_cast<const double*>(values.data());
    return view;
  }
  // H z by the whole matrix: each stored entry and its conjugate mirror.
  std::vector<CComplex> Times(const std::vector<CComplex>& z) const
  {
    std::vector<CComplex> out(std::size_t(n), 0.0);
    for (int j = 0; j < n; ++j)
      for (int p = colStart[std::size_t(j)]; p < colStart[std::size_t(j) + 1]; ++p) {
        const int i = rowIndex[std::size_t(p)];
        out[std::size_t(i)] += values[std::size_t(p)] * z[std::size_t(j)];
        if (i != j)
          out[std::size_t(j)] += std::conj(values[std::size_t(p)]) * z[std::size_t(i)];
      }
    return out;
  }
};

std::vector<CComplex> RightHandSide(int n)
{
  std::vector<CComplex> f;
  for (int k = 0; k < n; ++k)
    f.emplace_back(std::cos(0.7 * k), std::sin(0.3 * k) - 0.5);
  return f;
}

double Residual(const SGrid& H, const std::vector<CComplex>& z, const std::vector<CComplex>& f)
{
  const std::vector<CComplex> Hz = H.Times(z);
  double worst = 0.0;
  for (std::size_t k = 0; k < f.size(); ++k)
    worst = std::max(worst, std::abs(Hz[k] - f[k]));
  return worst;
}

// Solves of grids large enough for the supernodal factor and small enough for the simplicial one,
// each checked by its residual against the whole Hermitian matrix (a factor of the conjugate, or
// of the real parts alone, leaves a large one); a matrix that is not positive definite is refused
// as such, for the caller's LU.
TEST(CHermitianCholeskyTest, SolvesHermitianSystemsAndRefusesIndefiniteOnes)
{
  struct SCase
  {
    const char* name;
    int w, h;
    double margin;
    bool solved;
  };
  const SCase cases[] = {
    {"small grid", 4, 3, 0.0, true},
    {"large grid", 60, 60, 0.0, true},
    {"indefinite grid", 15, 15, -6.5, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SGrid H(c.w, c.h, c.margin, 0.8);
    const std::vector<CComplex> f = RightHandSide(H.n);
    std::vector<CComplex> z(std::size_t(H.n), CComplex(7.0, 7.0));
    CHermitianCholesky factor;
    const int code =
      factor.Solve(H.View(), reinterpret_cast<const double*>(f.data()), reinterpret_cast<double*>(z.data()));
    if (!c.solved) {
      EXPECT_EQ(code, NSparseDirect::kFailed);
      EXPECT_TRUE(factor.NotPosDef());
      EXPECT_EQ(z[0], CComplex(7.0, 7.0));
      continue;
    }
    ASSERT_EQ(code, NSparseDirect::kSolved);
    EXPECT_FALSE(factor.NotPosDef());
    EXPECT_LT(Residual(H, z, f), 1e-10);
    EXPECT_EQ(factor.AnalysesNB(), 1);
  }
}

// Systems of one pattern (the couplings turned, as an island's rounds turn its angles) are
// factorised on the first analysis; another pattern is analysed anew. A given order is taken only
// when it is a permutation, and the answer does not depend on it.
TEST(CHermitianCholeskyTest, KeepsItsAnalysisForSystemsOfOnePattern)
{
  const SGrid first(40, 40, 0.0, 0.8), turned(40, 40, 0.0, 1.3), other(40, 20, 0.0, 0.8);
  CHermitianCholesky factor;
  EXPECT_FALSE(factor.GivePermutation({0, 2, 2}));
  std::vector<int> reversed;
  for (int k = first.n - 1; k >= 0; --k)
    reversed.push_back(k);
  EXPECT_TRUE(factor.GivePermutation(reversed));
  const struct
  {
    const SGrid* H;
    int analyses;
  } steps[] = {{&first, 1}, {&turned, 1}, {&first, 1}, {&other, 2}};
  for (const auto& step : steps) {
    const std::vector<CComplex> f = RightHandSide(step.H->n);
    std::vector<CComplex> z(std::size_t(step.H->n));
    ASSERT_EQ(factor.Solve(step.H->View(), reinterpret_cast<const double*>(f.data()), reinterpret_cast<double*>(z.data())),
              NSparseDirect::kSolved);
    EXPECT_LT(Residual(*step.H, z, f), 1e-10);
    EXPECT_EQ(factor.AnalysesNB(), step.analyses);
  }
}

struct CRestoreThreads
{
  ~CRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
};

using ENumeric = NSparseDirect::CCholesky::ENumeric;

// A factor whose values were let go keeps its analysis: it solves nothing more until it
// factorises again, and the next system of the pattern then has the bits a fresh factor gives it,
// with CHOLMOD's numerical factorisation and with the library's own.
TEST(CHermitianCholeskyTest, DroppedValuesAreFactorisedAgainOnTheKeptAnalysis)
{
  const SGrid first(90, 80, 0.0, 0.8), turned(90, 80, 0.0, 1.3);
  const std::vector<CComplex> f = RightHandSide(first.n);
  const auto rhs = reinterpret_cast<const double*>(f.data());
  for (const ENumeric numeric : {ENumeric::Cholmod, ENumeric::Own}) {
    SCOPED_TRACE(numeric == ENumeric::Own ? "own" : "cholmod");
    CHermitianCholesky fresh;
    fresh.SetNumeric(numeric);
    std::vector<CComplex> expected(std::size_t(turned.n));
    ASSERT_EQ(fresh.Solve(turned.View(), rhs, reinterpret_cast<double*>(expected.data())), NSparseDirect::kSolved);

    CHermitianCholesky factor;
    factor.SetNumeric(numeric);
    std::vector<CComplex> z(std::size_t(first.n));
    ASSERT_EQ(factor.Solve(first.View(), rhs, reinterpret_cast<double*>(z.data())), NSparseDirect::kSolved);
    ASSERT_EQ(factor.FactorisedByOwnKernel(), numeric == ENumeric::Own);
    factor.DropFactor();
    EXPECT_EQ(factor.SolveFactorised(rhs, reinterpret_cast<double*>(z.data())), NSparseDirect::kFailed);
    EXPECT_FALSE(factor.FactorisedByOwnKernel());
    ASSERT_EQ(factor.Solve(turned.View(), rhs, reinterpret_cast<double*>(z.data())), NSparseDirect::kSolved);
    EXPECT_EQ(factor.AnalysesNB(), 1);
    EXPECT_EQ(factor.FactorisedByOwnKernel(), numeric == ENumeric::Own);
    EXPECT_EQ(std::memcmp(z.data(), expected.data(), z.size() * sizeof(CComplex)), 0);
    EXPECT_LT(Residual(turned, z, f), 1e-10);
  }
}

// Solves H z = f with the chosen numerical factorisation at `threads` (0: the machine's); the
// factor keeps its analysis between calls.
std::vector<CComplex> SolveBy(CHermitianCholesky& factor, const SGrid& H, ENumeric numeric, unsigned int threads,
                              int& code)
{
  NParallel::Testing::ForcedThreads() = threads;
  factor.SetNumeric(numeric);
  const std::vector<CComplex> f = RightHandSide(H.n);
  std::vector<CComplex> z(std::size_t(H.n), CComplex(7.0, 7.0));
  code = factor.Solve(H.View(), reinterpret_cast<const double*>(f.data()), reinterpret_cast<double*>(z.data()));
  NParallel::Testing::ForcedThreads() = 0;
  return z;
}

// A grid of SGrid's shape: w x h planes, d of them, couplings turned by twist.
struct SGridCase
{
  const char* name;
  int w, h, d;
  double twist;
};

// The library's own Hermitian factor solves as CHOLMOD's does, to rounding, and has the same bits
// on one thread and on 2, 3 or 8: on planes and on a stack of planes whose top supernodes span
// several row blocks and column panels, at different twists of the couplings (a factor of the
// conjugate, or a plain transpose, leaves a large residual).
TEST(CHermitianCholeskyTest, OwnKernelAgreesWithCholmodAndHasTheSameBitsAtAnyThreadCount)
{
  const CRestoreThreads restore;
  const SGridCase cases[] = {
    {"plane", 90, 80, 1, 0.8}, {"plane turned", 90, 80, 1, 2.1}, {"stack", 14, 13, 15, 0.8}, {"long stack", 24, 6, 30, 1.7}};
  for (const SGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SGrid H(c.w, c.h, 0.0, c.twist, c.d);
    const std::vector<CComplex> f = RightHandSide(H.n);
    CHermitianCholesky factor;
    int code = 0;
    const std::vector<CComplex> cholmod = SolveBy(factor, H, ENumeric::Cholmod, 0, code);
    ASSERT_EQ(code, NSparseDirect::kSolved);
    EXPECT_FALSE(factor.FactorisedByOwnKernel());
    const std::vector<CComplex> serial = SolveBy(factor, H, ENumeric::Own, 1, code);
    ASSERT_EQ(code, NSparseDirect::kSolved);
    EXPECT_TRUE(factor.FactorisedByOwnKernel());
    EXPECT_LT(Residual(H, cholmod, f), 1e-10);
    EXPECT_LT(Residual(H, serial, f), 1e-10);
    EXPECT_LT(LargestRelativeDifference(serial, cholmod), 1e-9);
    for (const unsigned int threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(DifferingBits(SolveBy(factor, H, ENumeric::Own, threads, code), serial), 0u);
      EXPECT_EQ(code, NSparseDirect::kSolved);
    }
    EXPECT_EQ(factor.AnalysesNB(), 1);
  }
}

// The kernel's own solve of its factor (subtrees side by side, the top by its dependencies, wide
// supernodes in runs of columns) agrees with CHOLMOD's solve of the same factor to rounding and
// has the same bits on one thread and on 2, 3 or 8, on planes and on stacks whose top supernodes
// span several runs; solved in place as well (the right-hand side overwritten by the solution).
TEST(CHermitianCholeskyTest, OwnSolveAgreesWithCholmodsAndHasTheSameBitsAtAnyThreadCount)
{
  const CRestoreThreads restore;
  const SGridCase cases[] = {{"plane", 90, 80, 1, 0.8}, {"stack", 14, 13, 15, 0.8}, {"long stack", 24, 6, 30, 1.7}};
  for (const SGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SGrid H(c.w, c.h, 0.0, c.twist, c.d);
    const std::vector<CComplex> f = RightHandSide(H.n);
    CHermitianCholesky factor;
    int code = 0;
    factor.SetSolve(CHermitianCholesky::ESolve::Cholmod);
    const std::vector<CComplex> cholmod = SolveBy(factor, H, ENumeric::Own, 1, code);
    ASSERT_EQ(code, NSparseDirect::kSolved);
    ASSERT_TRUE(factor.FactorisedByOwnKernel());
    factor.SetSolve(CHermitianCholesky::ESolve::Auto);
    const std::vector<CComplex> serial = SolveBy(factor, H, ENumeric::Own, 1, code);
    ASSERT_EQ(code, NSparseDirect::kSolved);
    EXPECT_LT(Residual(H, serial, f), 1e-10);
    EXPECT_LT(LargestRelativeDifference(serial, cholmod), 1e-12);
    for (const unsigned int threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_EQ(DifferingBits(SolveBy(factor, H, ENumeric::Own, threads, code), serial), 0u);
      EXPECT_EQ(code, NSparseDirect::kSolved);
    }
    NParallel::Testing::ForcedThreads() = 3;
    std::vector<CComplex> inPlace = f;
    ASSERT_EQ(factor.Solve(H.View(), reinterpret_cast<const double*>(inPlace.data()), reinterpret_cast<double*>(inPlace.data())),
              NSparseDirect::kSolved);
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_EQ(DifferingBits(inPlace, serial), 0u);
    EXPECT_EQ(factor.AnalysesNB(), 1);
  }
}

// A system that is not positive definite, by one pair of unknowns or with the diagonal lowered
// everywhere, is refused by the kernel as not positive definite
// at any thread count, its solution untouched; the next system of the pattern is factorised by
// the kernel on the same analysis (so the refusal was the kernel's).
TEST(CHermitianCholeskyTest, OwnKernelRefusesSystemsThatAreNotPositiveDefinite)
{
  const CRestoreThreads restore;
  SGrid local(90, 80, 0.0, 0.8);
  // Vertex 5 and its right neighbour coupled as [1 3; 3 1] (turned): indefinite, positive diagonal.
  for (const int j : {5, 6})
    local.values[std::size_t(local.colStart[std::size_t(j)])] = 1.0;
  local.values[std::size_t(local.colStart[5] + 1)] = std::polar(3.0, 0.4);
  struct SCase
  {
    const char* name;
    SGrid H;
  };
  const SCase cases[] = {{"one pivot", local}, {"the whole grid", SGrid(90, 80, -4.35, 0.0)}};
  const SGrid positive(90, 80, 0.0, 1.1);
  for (const SCase& c : cases)
    for (const unsigned int threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads));
      CHermitianCholesky factor;
      int code = 0;
      const std::vector<CComplex> z = SolveBy(factor, c.H, ENumeric::Own, threads, code);
      EXPECT_EQ(code, NSparseDirect::kFailed);
      EXPECT_TRUE(factor.NotPosDef());
      EXPECT_FALSE(factor.FactorisedByOwnKernel());
      EXPECT_EQ(z[0], CComplex(7.0, 7.0));
      const std::vector<CComplex> next = SolveBy(factor, positive, ENumeric::Own, threads, code);
      ASSERT_EQ(code, NSparseDirect::kSolved);
      EXPECT_TRUE(factor.FactorisedByOwnKernel());
      EXPECT_LT(Residual(positive, next, RightHandSide(positive.n)), 1e-10);
      EXPECT_EQ(factor.AnalysesNB(), 1);
    }
}

// Unless told otherwise a Hermitian factor takes the kernel from 100,000 entries on, CHOLMOD's
// below.
TEST(CHermitianCholeskyTest, LargeFactorsTakeTheKernelByDefault)
{
  struct SCase
  {
    int side;
    bool own;
  };
  for (const SCase& c : {SCase{8, false}, SCase{30, false}, SCase{200, true}}) {
    SCOPED_TRACE(c.side);
    const SGrid H(c.side, c.side, 0.0, 0.8);
    CHermitianCholesky factor;
    int code = 0;
    const std::vector<CComplex> z = SolveBy(factor, H, ENumeric::Auto, 0, code);
    ASSERT_EQ(code, NSparseDirect::kSolved);
    EXPECT_EQ(factor.FactorisedByOwnKernel(), c.own);
    EXPECT_LT(Residual(H, z, RightHandSide(H.n)), 1e-10);
  }
}
}
}
