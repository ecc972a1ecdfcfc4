#include "lib/flatten/NPlaneDissection.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

using NSparseDirect::CCholesky;
using NSparseDirect::CCompressedView;
using NSparseDirect::CSolveReport;
using NSparseDirect::kSolved;

// Points with a symmetric pattern over them, and a matrix of that pattern by its lower triangle:
// off-diagonal entries of -1 to -1.5 and a diagonal one above the sum of their magnitudes
// (diagonally dominant, so positive definite).
struct CFixture
{
  std::string name;
  int n = 0;
  std::vector<double> xyz;
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;

  CCompressedView View() const { return {n, colStart.data(), rowIndex.data(), values.data()}; }
};

CFixture Make(std::string name, std::vector<double> xyz, std::vector<std::pair<int, int>> couplings)
{
  CFixture fixture;
  fixture.name = std::move(name);
  fixture.n = int(xyz.size() / 3);
  fixture.xyz = std::move(xyz);
  const auto n = std::size_t(fixture.n);
  std::vector<std::vector<std::pair<int, double>>> columns(n);
  std::vector<double> diagonal(n, 1.0);
  std::sort(couplings.begin(), couplings.end());
  couplings.erase(std::unique(couplings.begin(), couplings.end()), couplings.end());
  for (const auto& [a, b] : couplings) {
    const double value = -1.0 - 0.5 * double((a * 7 + b * 3) % 11) / 10.0;
    columns[std::size_t(std::min(a, b))].push_back({std::max(a, b), value});
    diagonal[std::size_t(a)] -= value;
    diagonal[std::size_t(b)] -= value;
  }
  fixture.colStart.push_back(0);
  for (std::size_t j = 0; j < n; ++j) {
    std::sort(columns[j].begin(), columns[j].end());
    fixture.rowIndex.push_back(int(j));
    fixture.values.push_back(diagonal[j]);
    for (const auto& [row, value] : columns[j]) {
      fixture.rowIndex.push_back(row);
      fixture.values.push_back(value);
    }
    fixture.colStart.push_back(int(fixture.rowIndex.size()));
  }
  return fixture;
}

// The couplings of a fixture's pattern, (column, row) below the diagonal.
std::vector<std::pair<int, int>> Couplings(const CFixture& fixture)
{
  std::vector<std::pair<int, int>> couplings;
  for (int j = 0; j < fixture.n; ++j)
    for (int p = fixture.colStart[std::size_t(j)] + 1; p < fixture.colStart[std::size_t(j) + 1]; ++p)
      couplings.push_back({j, fixture.rowIndex[std::size_t(p)]});
  return couplings;
}

// A width × height grid of points, each coupled to its eight neighbours (wrapping round on a
// torus), numbered at random so that the order given matters.
CFixture Grid(std::string name, int width, int height, bool torus, std::uint32_t seed, double offsetX = 0.0)
{
  std::vector<int> id(std::size_t(width * height));
  std::iota(id.begin(), id.end(), 0);
  std::mt19937 random(seed);
  std::shuffle(id.begin(), id.end(), random);
  std::vector<double> xyz(3 * id.size());
  std::vector<std::pair<int, int>> couplings;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto v = std::size_t(id[std::size_t(y * width + x)]);
      if (torus) {
        const double u = 6.283185307179586 * x / width, w = 6.283185307179586 * y / height;
        xyz[3 * v] = (3.0 + std::cos(w)) * std::cos(u);
        xyz[3 * v + 1] = (3.0 + std::cos(w)) * std::sin(u);
        xyz[3 * v + 2] = std::sin(w);
      } else {
        xyz[3 * v] = offsetX + x;
        xyz[3 * v + 1] = y;
      }
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
        int nx = x + dx, ny = y + dy;
        if (torus) {
          nx = (nx + width) % width;
          ny = (ny + height) % height;
        } else if (nx < 0 || nx >= width || ny < 0 || ny >= height) {
          continue;
        }
        const int u = id[std::size_t(ny * width + nx)];
        if (u != int(v))
          couplings.push_back({std::min(int(v), u), std::max(int(v), u)});
      }
    }
  return Make(std::move(name), std::move(xyz), std::move(couplings));
}

std::vector<CFixture> Fixtures()
{
  std::vector<CFixture> fixtures;
  fixtures.push_back(Grid("grid", 40, 30, false, 1));
  fixtures.push_back(Grid("torus", 48, 16, true, 2));
  {
    // Two grids far apart, numbered one after the other: no coupling between them.
    CFixture left = Grid("", 20, 20, false, 3), right = Grid("", 25, 12, false, 4, 1000.0);
    std::vector<double> xyz = left.xyz;
    xyz.insert(xyz.end(), right.xyz.begin(), right.xyz.end());
    std::vector<std::pair<int, int>> couplings = Couplings(left);
    for (const auto& [a, b] : Couplings(right))
      couplings.push_back({a + left.n, b + left.n});
    fixtures.push_back(Make("two pieces", std::move(xyz), std::move(couplings)));
  }
  {
    // Every point in one place: no plane cuts them.
    CFixture grid = Grid("", 30, 30, false, 5);
    std::fill(grid.xyz.begin(), grid.xyz.end(), 0.5);
    fixtures.push_back(Make("all in one point", grid.xyz, Couplings(grid)));
  }
  {
    std::vector<double> xyz;
    for (int v = 0; v < 2000; ++v)
      xyz.insert(xyz.end(), {double(v % 37), double(v % 41), double(v % 43)});
    fixtures.push_back(Make("no couplings", std::move(xyz), {}));
  }
  {
    // A few points that are not numbers among the grid's.
    CFixture grid = Grid("", 30, 20, false, 6);
    for (const std::size_t v : {3u, 100u, 101u, 450u})
      grid.xyz[3 * v + v % 3] = std::nan("");
    fixtures.push_back(Make("points not numbers", grid.xyz, Couplings(grid)));
  }
  fixtures.push_back(Make("one unknown", {1.0, 2.0, 3.0}, {}));
  return fixtures;
}

// Every unknown once, whatever the leaf size, and the same permutation at any thread count.
TEST(NPlaneDissectionTest, OrdersEveryUnknownOnceTheSameAtAnyThreadCount)
{
  for (const CFixture& fixture : Fixtures())
    for (const int leaf : {1, 7, NPlaneDissection::kLeafVertices}) {
      SCOPED_TRACE(fixture.name + ", leaves of " + std::to_string(leaf));
      std::vector<int> first;
      for (const unsigned int threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        NParallel::Testing::ForcedThreads() = threads;
        const std::vector<int> perm = NPlaneDissection::Order(fixture.View(), fixture.xyz.data(), leaf);
        NParallel::Testing::ForcedThreads() = 0;
        ASSERT_EQ(perm.size(), std::size_t(fixture.n));
        if (first.empty()) {
          first = perm;
          std::vector<int> sorted = perm;
          std::sort(sorted.begin(), sorted.end());
          for (int k = 0; k < fixture.n; ++k)
            ASSERT_EQ(sorted[std::size_t(k)], k);
          continue;
        }
        EXPECT_EQ(perm, first);
      }
    }
  EXPECT_TRUE(NPlaneDissection::Order({}, nullptr).empty());
}

// The permutation given to the factorisation solves the system, and on meshes of points its factor
// is within a tenth of minimum degree's (on these small ones; it gains on large ones) and far
// below the order the unknowns came in.
TEST(NPlaneDissectionTest, GivesAFactorThatSolvesWithAboutTheFillOfMinimumDegree)
{
  for (const CFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    const auto n = std::size_t(fixture.n);
    std::vector<double> x(n), b(n);
    for (std::size_t k = 0; k < n; ++k)
      x[k] = std::sin(0.37 * double(k)) + 0.1 * double(k % 5);
    for (std::size_t j = 0; j < n; ++j)
      for (int p = fixture.colStart[j]; p < fixture.colStart[j + 1]; ++p) {
        const auto i = std::size_t(fixture.rowIndex[std::size_t(p)]);
        b[i] += fixture.values[std::size_t(p)] * x[j];
        if (i != j)
          b[j] += fixture.values[std::size_t(p)] * x[i];
      }
    const auto solve = [&](std::vector<int> perm, CSolveReport& report) {
      CCholesky factor;
      EXPECT_TRUE(factor.GivePermutation(std::move(perm)));
      std::vector<double> solution(n);
      EXPECT_EQ(factor.SolveLower(fixture.View(), b.data(), solution.data(), &report), kSolved);
      for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR(solution[k], x[k], 1e-10) << k;
    };
    CSolveReport planes, minimumDegree, given;
    solve(NPlaneDissection::Order(fixture.View(), fixture.xyz.data()), planes);
    solve(NSparseDirect::MinimumDegreeVertexOrder(fixture.View()), minimumDegree);
    std::vector<int> natural(n);
    std::iota(natural.begin(), natural.end(), 0);
    solve(natural, given);
    if (fixture.name == "grid" || fixture.name == "torus" || fixture.name == "two pieces") {
      EXPECT_LE(planes.m_FactorNNZ, 1.1 * minimumDegree.m_FactorNNZ);
      EXPECT_LT(planes.m_FactorNNZ, 0.5 * given.m_FactorNNZ);
    }
  }
}

}
}
