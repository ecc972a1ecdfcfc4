#include "lib/flatten/CHermitianCholesky.h"

#include "lib/flatten/NSparseDirect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace NJIX {
namespace {

using CComplex = std::complex<double>;

// A Hermitian matrix by its lower triangle: a grid of w × h vertices, each joined to its right,
// upper and upper-right neighbours, with complex couplings (the real form's 2 × 2 blocks are
// rotations and scalings) and a diagonal that dominates them unless `margin` lowers it (−6.5: a
// positive diagonal, and a matrix that is not positive definite).
struct SGrid
{
  std::vector<int> colStart, rowIndex;
  std::vector<CComplex> values;
  int n = 0;

  SGrid(int w, int h, double margin, double twist) : n(w * h)
  {
    colStart.push_back(0);
    for (int j = 0; j < n; ++j) {
      const int a = j % w, b = j / w;
      rowIndex.push_back(j);
      values.emplace_back(7.0 + 0.4 * (j % 3) + margin);
      const bool right = a + 1 < w, up = b + 1 < h;
      for (const int i : {right ? j + 1 : -1, up ? j + w : -1, right && up ? j + w + 1 : -1})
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
}
}
