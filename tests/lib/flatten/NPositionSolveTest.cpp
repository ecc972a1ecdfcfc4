#include "lib/flatten/NPositionSolve.h"

#include "lib/core/NParallel.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/flatten/FlattenFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace NJIX {
namespace {

namespace FF = NFlattenFixtures;

// Triplets in any order, repeats and empty columns included, come out as sorted columns with each
// position's values summed (values of a few bits each: the sums are exact in any order); a large
// set has the same bits at any thread count.
TEST(NPositionSolveTest, CompressSumsRepeatsIntoSortedColumnsAtAnyThreadCount)
{
  using NPositionSolve::CTriplet;
  struct SCase
  {
    const char* name;
    std::uint32_t n;
    std::vector<CTriplet> triplets;
  };
  std::vector<CTriplet> large;
  for (std::uint32_t k = 0; k < 200000; ++k)
    large.push_back({(k * 7919u) % 30000u, (k * 104729u) % 30000u, double(k % 13) - 6.0});
  const SCase cases[] = {
    {"empty", 3, {}},
    {"repeats and an empty column", 4, {{2, 0, 1.5}, {0, 0, 2.0}, {2, 0, -0.5}, {3, 3, 4.0}, {1, 3, 1.0}, {3, 3, 0.25}}},
    {"large", 30000, large},
  };
  struct CRestore
  {
    ~CRestore() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> expected;
    for (const CTriplet& t : c.triplets)
      expected[{t.col, t.row}] += t.value;
    NParallel::Testing::ForcedThreads() = 1;
    const NPositionSolve::CCompressed serial = NPositionSolve::Compress(c.n, c.triplets);
    ASSERT_EQ(serial.colStart.size(), std::size_t(c.n) + 1);
    ASSERT_EQ(std::size_t(serial.colStart.back()), expected.size());
    auto it = expected.begin();
    for (std::uint32_t j = 0; j < c.n; ++j)
      for (int p = serial.colStart[j]; p < serial.colStart[j + 1]; ++p, ++it) {
        ASSERT_EQ(it->first, std::make_pair(j, std::uint32_t(serial.rowIndex[std::size_t(p)])));
        EXPECT_EQ(serial.values[std::size_t(p)], it->second);
      }
    for (const unsigned int threads : {3u, 8u}) {
      NParallel::Testing::ForcedThreads() = threads;
      const NPositionSolve::CCompressed threaded = NPositionSolve::Compress(c.n, c.triplets);
      EXPECT_EQ(threaded.colStart, serial.colStart);
      EXPECT_EQ(threaded.rowIndex, serial.rowIndex);
      EXPECT_EQ(threaded.values, serial.values);
    }
  }
}

// A wavy g × g grid of triangles (each square split on one diagonal) with its border on the unit
// circle: Tutte's system over its inner vertices (weights 1 / length, as the unfold's convex
// starts take them) and the grid's corners.
struct SDirichletGrid
{
  std::uint32_t n = 0;
  std::vector<NPositionSolve::CTriplet> laplacian;
  std::vector<bool> hasRow, onBoundary;
  std::vector<double> boundary;
  std::vector<unsigned int> corners; // 3t + c

  explicit SDirichletGrid(std::uint32_t g) : n(g * g), hasRow(n, false), onBoundary(n, false), boundary(2 * n, 0.0)
  {
    const auto id = [g](std::uint32_t i, std::uint32_t j) { return j * g + i; };
    const auto point = [g](std::uint32_t v) {
      const double x = double(v % g), y = double(v / g);
      return std::array<double, 3>{x, y, 0.3 * std::sin(0.7 * x) * std::cos(0.5 * y)};
    };
    for (std::uint32_t j = 0; j + 1 < g; ++j)
      for (std::uint32_t i = 0; i + 1 < g; ++i)
        corners.insert(corners.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    std::vector<std::vector<std::uint32_t>> around(n);
    for (std::size_t k = 0; k < corners.size(); ++k)
      around[corners[k]].push_back(corners[k - k % 3 + (k + 1) % 3]);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t i = v % g, j = v / g;
      if (i == 0 || j == 0 || i + 1 == g || j + 1 == g) {
        onBoundary[v] = true;
        const double turn = std::atan2(double(j) - 0.5 * (g - 1), double(i) - 0.5 * (g - 1));
        boundary[2 * v] = std::cos(turn);
        boundary[2 * v + 1] = std::sin(turn);
        continue;
      }
      hasRow[v] = true;
      // Each neighbour once (around holds each inner vertex's six, each once as a next corner).
      double sum = 0.0;
      for (const std::uint32_t w : around[v]) {
        const std::array<double, 3> a = point(v), b = point(w);
        const double weight = 1.0 / std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        laplacian.push_back({v, w, -weight});
        sum += weight;
      }
      laplacian.push_back({v, v, sum});
    }
  }
  int Solve(CFVector& out, const std::vector<int>* order) const
  {
    return NPositionSolve::SolveDirichlet(n, laplacian, hasRow, onBoundary, boundary, out, order);
  }
};

// Tutte's system solved in a given vertex order, both coordinates at once, agrees with the solve in
// CHOLMOD's own order to rounding, has the same bits at any thread count (a large grid's factor is
// filled and swept on the workers), and an order that is not one of the vertices is not taken.
TEST(NPositionSolveTest, DirichletSolveInAVertexOrderAgreesWithTheOwnOrderAtAnyThreadCount)
{
  struct CRestore
  {
    ~CRestore() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  for (const std::uint32_t g : {9u, 170u}) {
    SCOPED_TRACE(g);
    const SDirichletGrid grid(g);
    const std::vector<int> order = CABF::CAngleSolver::VertexOrder({grid.corners, grid.n, {}});
    ASSERT_EQ(order.size(), grid.n);
    CFVector own, wrongSize;
    ASSERT_EQ(grid.Solve(own, nullptr), NSparseDirect::kSolved);
    const std::vector<int> shorter(order.begin(), order.end() - 1);
    ASSERT_EQ(grid.Solve(wrongSize, &shorter), NSparseDirect::kSolved);
    EXPECT_EQ(std::memcmp(wrongSize.data(), own.data(), own.Size() * sizeof(double)), 0);
    CFVector first;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      CFVector x;
      ASSERT_EQ(grid.Solve(x, &order), NSparseDirect::kSolved);
      ASSERT_EQ(x.Size(), own.Size());
      for (unsigned int k = 0; k < x.Size(); ++k)
        ASSERT_NEAR(x[k], own[k], 1e-10) << k;
      if (first.Size() == 0)
        first = x;
      else
        EXPECT_EQ(std::memcmp(x.data(), first.data(), x.Size() * sizeof(double)), 0);
    }
    NParallel::Testing::ForcedThreads() = 0;
    // The inner vertices moved off the origin: a solve that left them would pass the rest.
    EXPECT_GT(std::fabs(first[2 * (grid.n / 2 + 2)]), 1e-3);
  }
}

constexpr double kMinAngle = 0.00001;

double Largest(const CFVector& x)
{
  double largest = 0.0;
  for (const double value : x)
    largest = std::max(largest, std::fabs(value));
  return largest;
}

// The system of the angles solved in complex form; notPosDef as SolveComplex says.
int SolveInComplexForm(const CSubMesh& island, const CFVector& angles, const CCtMan& ct, CFVector& x,
                       NPositionSolve::CHeldFactor* held, bool& notPosDef)
{
  NPositionSolve::CComplexLower H;
  CABF::AngleToPosComplex(CIsomap::TriCorners(island), island.GetVertsNB(), kMinAngle, angles, H);
  return NPositionSolve::SolveComplex(H, ct, x, held, nullptr, notPosDef);
}

// The curved dome the complex-form tests solve, its flattened angles, and the unfold's constraints
// on it with a case's change before they are regularised.
struct SDome
{
  CMultiMeshUV mesh;
  const CSubMesh& island;
  const unsigned int n;
  const CFVector angles;

  SDome() : island(Built(mesh)), n(island.GetVertsNB()), angles(FF::FirstAngles(island, kMinAngle)) {}
  static const CSubMesh& Built(CMultiMeshUV& mesh)
  {
    FF::BuildIslands(mesh, FF::Dome(6, 12, true, 0.3));
    return mesh.GetSubMesh(0);
  }
  void Constrain(CCtMan& ct, const std::function<void(CCtMan&)>& change = nullptr) const
  {
    ct.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
    if (change)
      change(ct);
    ct.Regularize(1e-6, 0, false);
  }
};

void ExpectSameBits(const CFVector& x, const CFVector& reference)
{
  ASSERT_EQ(x.Size(), reference.Size());
  EXPECT_EQ(std::memcmp(x.data(), reference.data(), x.Size() * sizeof(double)), 0);
}

void ExpectSameSolution(const CFVector& x, const CFVector& reference)
{
  ASSERT_EQ(x.Size(), reference.Size());
  const double scale = Largest(reference);
  for (unsigned int i = 0; i < x.Size(); ++i)
    ASSERT_NEAR(x[i], reference[i], 1e-9 * scale) << i;
}

// The position system of a curved dome from its flattened angles, solved in complex form and in
// real form under the constraint sets the unfold meets: the same solution (positions and
// multipliers); the complex form is taken only where every vertex's two coordinates are fixed or
// weighted alike and none is tied to another; the same bits on three threads as on one.
TEST(NPositionSolveTest, ComplexFormGivesTheRealFormsSolution)
{
  const SDome dome;
  const CSubMesh& island = dome.island;
  const unsigned int n = dome.n;
  const CFVector& angles = dome.angles;

  struct SCase
  {
    const char* name;
    std::function<void(CCtMan&)> constrain;
    bool complex;
  };
  const SCase cases[] = {
    {"the unfold's own pins", [](CCtMan&) {}, true},
    {"a soft pin on both coordinates", [](CCtMan& ct) { ct.pinWeights[6] = ct.pinWeights[7] = 0.5; }, true},
    {"a hard weight on both coordinates", [](CCtMan& ct) { ct.pinWeights[10] = ct.pinWeights[11] = 1.0; }, true},
    {"a soft pin on u only", [](CCtMan& ct) { ct.pinWeights[6] = 0.5; }, false},
    {"a hard weight on v only", [](CCtMan& ct) { ct.pinWeights[11] = 1.0; }, false},
    {"two vertices kept level", [](CCtMan& ct) { ct.Add(CCtMan::CCt(CCtMan::CCt::CT_HORIZONTAL, 7, 9, 0.0)); }, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCtMan ct;
    dome.Constrain(ct, c.constrain);
    CSMatrix M;
    CFVector rhs;
    CABF::AngleToPosSystem(island, kMinAngle, angles, M, rhs);
    CFVector reference(2 * n), x(2 * n);
    ASSERT_EQ(NPositionSolve::Solve(M, rhs, ct, reference), NSparseDirect::kSolved);
    ASSERT_EQ(NPositionSolve::TakesComplexForm(ct, 2 * n), c.complex);
    if (!c.complex)
      continue;
    NPositionSolve::CHeldFactor held;
    bool notPosDef = true;
    ASSERT_EQ(SolveInComplexForm(island, angles, ct, x, &held, notPosDef), NSparseDirect::kSolved);
    EXPECT_FALSE(notPosDef);
    ExpectSameSolution(x, reference);
    EXPECT_EQ(held.complex.AnalysesNB(), 1);
    // The solution is not the start's: the solve did run.
    EXPECT_GT(Largest(x), 0.1);
    // The system built and solved on three threads: the same bits.
    CFVector threaded(2 * n);
    NParallel::Testing::ForcedThreads() = 3;
    const int code = SolveInComplexForm(island, angles, ct, threaded, nullptr, notPosDef);
    NParallel::Testing::ForcedThreads() = 0;
    ASSERT_EQ(code, NSparseDirect::kSolved);
    ExpectSameBits(threaded, x);
  }
}

// The rounds of one island solve their systems on one complex analysis and one layout: the eased
// angles' system is factorised on the kept analysis and solved to the fresh real solution, and the
// system filled on the held layout (its values left from the round before) has the bits of one
// built whole, as does its solution.
TEST(NPositionSolveTest, ComplexFormSolvesTheNextRoundOnTheKeptAnalysis)
{
  const SDome dome;
  const CSubMesh& island = dome.island;
  const unsigned int n = dome.n;
  CFVector eased = dome.angles;
  for (unsigned int k = 0; k < eased.Size(); ++k)
    eased[k] *= 1.0 + 1e-4 * std::sin(double(k));
  CCtMan ct;
  dome.Constrain(ct);
  const auto corners = CIsomap::TriCorners(island);
  NPositionSolve::CHeldFactor held;
  CABF::LayOutComplex(corners, n, held.layout);
  ASSERT_TRUE(held.layout.Laid());
  for (const CFVector* set : {&dome.angles, static_cast<const CFVector*>(&eased)}) {
    CSMatrix M;
    CFVector rhs;
    CABF::AngleToPosSystem(island, kMinAngle, *set, M, rhs);
    CFVector reference(2 * n), whole(2 * n), x(2 * n);
    ASSERT_EQ(NPositionSolve::Solve(M, rhs, ct, reference), NSparseDirect::kSolved);
    NPositionSolve::CComplexLower H;
    CABF::AngleToPosComplex(corners, n, kMinAngle, *set, H);
    CABF::AngleToPosComplex(corners, kMinAngle, *set, held.layout);
    EXPECT_EQ(held.layout.H.colStart, H.colStart);
    EXPECT_EQ(held.layout.H.rowIndex, H.rowIndex);
    ASSERT_EQ(held.layout.H.values.size(), H.values.size());
    EXPECT_EQ(std::memcmp(held.layout.H.values.data(), H.values.data(), H.values.size() * sizeof(double)), 0);
    bool notPosDef = true;
    ASSERT_EQ(NPositionSolve::SolveComplex(held.layout.H, ct, x, &held, nullptr, notPosDef), NSparseDirect::kSolved);
    ExpectSameSolution(x, reference);
    NPositionSolve::CHeldFactor fresh;
    ASSERT_EQ(NPositionSolve::SolveComplex(H, ct, whole, &fresh, nullptr, notPosDef), NSparseDirect::kSolved);
    ExpectSameBits(x, whole);
  }
  EXPECT_EQ(held.complex.AnalysesNB(), 1);
}

// A solve set up ahead on another thread, before its angles are known, from the pattern alone:
// the first solve on that factor only factorises (no second analysis) and gives the bits of a
// solve that analysed for itself, with the vertex order given or without, with CHOLMOD's numeric
// factorisation or the library's kernel.
TEST(NPositionSolveTest, ComplexSolvePreparedAheadFromThePatternFactorisesOnThatAnalysis)
{
  const SDome dome;
  const CSubMesh& island = dome.island;
  const unsigned int n = dome.n;
  const CFVector& angles = dome.angles;
  const std::vector<int> order = CABF::CAngleSolver::VertexOrder(CABF::CAngleSolver::ReadForOrder(island));
  ASSERT_EQ(order.size(), n);
  struct SCase
  {
    const char* name;
    bool ordered;
    NSparseDirect::CCholesky::ENumeric numeric;
    std::function<void(CCtMan&)> constrain;
  };
  const SCase cases[] = {
    {"own pins, CHOLMOD", false, NSparseDirect::CCholesky::ENumeric::Cholmod, [](CCtMan&) {}},
    {"own pins, ordered, kernel", true, NSparseDirect::CCholesky::ENumeric::Own, [](CCtMan&) {}},
    {"a soft pin, ordered, CHOLMOD", true, NSparseDirect::CCholesky::ENumeric::Cholmod,
     [](CCtMan& ct) { ct.pinWeights[6] = ct.pinWeights[7] = 0.5; }},
    {"three pinned vertices, kernel", false, NSparseDirect::CCholesky::ENumeric::Own,
     [](CCtMan& ct) {
       for (const unsigned int i : {0u, 1u, 8u, 9u, 20u, 21u})
         ct.pinWeights[i] = 1.0;
     }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCtMan ct;
    dome.Constrain(ct, c.constrain);
    ASSERT_TRUE(NPositionSolve::TakesComplexForm(ct, 2 * n));
    const std::vector<int>* given = c.ordered ? &order : nullptr;
    NPositionSolve::CHeldFactor fresh, ahead;
    fresh.complex.SetNumeric(c.numeric);
    ahead.complex.SetNumeric(c.numeric);
    CFVector reference, x;
    {
      NPositionSolve::CComplexLower H;
      CABF::AngleToPosComplex(CIsomap::TriCorners(island), n, kMinAngle, angles, H);
      bool notPosDef = true;
      reference.SetSize(2 * n);
      reference.SetZero();
      ASSERT_EQ(NPositionSolve::SolveComplex(H, ct, reference, &fresh, given, notPosDef), NSparseDirect::kSolved);
    }
    int prepared = NSparseDirect::kFailed;
    std::thread([&] {
      NPositionSolve::CComplexLower pattern;
      CABF::AngleToPosComplexPattern(CIsomap::TriCorners(island), n, pattern);
      EXPECT_TRUE(pattern.values.empty());
      prepared = NPositionSolve::PrepareComplex(pattern, ct, ahead, given);
    }).join();
    ASSERT_EQ(prepared, NSparseDirect::kSolved);
    EXPECT_EQ(ahead.complex.AnalysesNB(), 1);
    NPositionSolve::CComplexLower H;
    CABF::AngleToPosComplex(CIsomap::TriCorners(island), n, kMinAngle, angles, H);
    bool notPosDef = true;
    x.SetSize(2 * n);
    x.SetZero();
    ASSERT_EQ(NPositionSolve::SolveComplex(H, ct, x, &ahead, given, notPosDef), NSparseDirect::kSolved);
    EXPECT_EQ(ahead.complex.AnalysesNB(), 1);
    ExpectSameBits(x, reference);
    EXPECT_GT(Largest(x), 0.1);
  }
}

}
}
