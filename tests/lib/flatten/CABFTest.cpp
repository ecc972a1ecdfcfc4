#include "lib/flatten/CABF.h"
#include "lib/flatten/CABFDetail.h"

#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/CTaskUnfoldDetail.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NPlaneDissection.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/flatten/FlattenFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace FF = NFlattenFixtures;

constexpr double kMinAngle = 0.00001;

// Sum of the angles of each triangle, and of each interior vertex's own angles.
void ExpectFlatSums(const CSubMesh& island, const CFVector& angles, double tolerance)
{
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
    ASSERT_NEAR(angles[3 * t] + angles[3 * t + 1] + angles[3 * t + 2], M_PI, tolerance) << t;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    if (!island.IsInteriorVertex(v))
      continue;
    const CVertexUV& vertex = island.GetVert(v);
    double sum = 0.0;
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      sum += angles[CABF::GetAngle3ID(island, vertex, k)];
    ASSERT_NEAR(sum, 2.0 * M_PI, tolerance) << v;
  }
}

// The triangle with corners A (0, 0), B (1, 0) and C such that the angles at A and B are a and b.
F::SFaceList TriangleWithAngles(double a, double b)
{
  const double ac = std::sin(b) / std::sin(a + b);
  return {{CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(ac * std::cos(a), ac * std::sin(a), 0)},
          {{0, 1, 2}}};
}

// The angles turned by one corner in every triangle (3 per triangle): the largest sine moves.
CFVector TurnedByOneCorner(const CFVector& angles)
{
  CFVector turned(angles.Size());
  for (unsigned int t = 0; 3 * t < angles.Size(); ++t)
    for (unsigned int c = 0; c < 3; ++c)
      turned[3 * t + c] = angles[3 * t + (c + 1) % 3];
  return turned;
}

// Runs check(island, angles, turned) on the first island of each named face list, with its first
// angles and those turned by one corner; a fatal failure stops the run.
template <class TCheck>
void OnIslandsWithTurnedAngles(std::initializer_list<std::pair<const char*, F::SFaceList>> fixtures, const TCheck& check)
{
  for (const auto& [name, faces] : fixtures) {
    SCOPED_TRACE(name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    const CFVector angles = FF::FirstAngles(island, kMinAngle);
    check(island, angles, TurnedByOneCorner(angles));
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

CVector2 UV(const CSubMesh& island, unsigned int v)
{
  return {island.GetVert(v).GetUVW().x, island.GetVert(v).GetUVW().y};
}

TEST(CABFTest, PlanarDiscNeedsNoStepAndKeepsItsAngles)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(6, 12, false, 0.3));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CFVector original;
  CABF::ComputeOriginalAngles(island, kMinAngle, original, true);
  CFVector angles(original.Size());
  EXPECT_EQ(CABF::ComputeAngles(island, kMinAngle, angles, 5), 0u);
  ASSERT_EQ(angles.Size(), original.Size());
  for (unsigned int k = 0; k < angles.Size(); ++k)
    EXPECT_NEAR(angles[k], original[k], 1e-12) << k;
}

TEST(CABFTest, HemisphereAnglesBecomeFlat)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(50, 100, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  ASSERT_EQ(island.GetTrisNB(), 9900u);
  CFVector angles(3 * island.GetTrisNB());
  EXPECT_LE(CABF::ComputeAngles(island, kMinAngle, angles, 5), 5u);
  ASSERT_FALSE(angles.HasNAN());
  for (const double angle : angles) {
    ASSERT_GE(angle, kMinAngle);
    ASSERT_LE(angle, M_PI - kMinAngle);
  }
  ExpectFlatSums(island, angles, 1e-6);
}

TEST(CABFTest, EstimateMovesTheAnglesOfAConeVertexTowardsFlat)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(2, 6, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CFVector o;
  CABF::ComputeOriginalAngles(island, kMinAngle, o, true);
  CFVector e;
  CABF::ComputeEstimatedAngles(island, kMinAngle, o, e);
  const unsigned int pole = island.GetVertSubIDFromGlobID(0);
  const CVertexUV& vertex = island.GetVert(pole);
  double sum = 0.0;
  for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
    sum += o[CABF::GetAngle3ID(island, vertex, k)];
  const double d = 2.0 * M_PI / sum;
  const double f = std::sqrt(std::fabs(1.0 - d));
  ASSERT_LT(f, 1.0);
  for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) {
    const unsigned int own = CABF::GetAngle3ID(island, vertex, k);
    EXPECT_NEAR(e[own], o[own] * ((1.0 - f) + f * d), 1e-15);
    EXPECT_GT(e[own], o[own]);
  }
  // Border vertices keep their mesh angles.
  const unsigned int border = island.GetVertSubIDFromGlobID(7);
  ASSERT_FALSE(island.IsInteriorVertex(border));
  const CVertexUV& rim = island.GetVert(border);
  for (unsigned int k = 0; k < rim.GetTrisNB(); ++k) {
    const unsigned int own = CABF::GetAngle3ID(island, rim, k);
    EXPECT_EQ(e[own], o[own]);
  }
}

TEST(CABFTest, SmallAnglesAreRaisedAtTheExpenseOfTheLargest)
{
  struct Case
  {
    const char* name;
    double a, b;                 // the 3D angles at corners 0 and 1
    double expectedA, expectedB; // corner 2 gets the rest of π
  };
  const std::vector<Case> cases = {
      {"two tiny angles", 0.000001, 0.000002, 0.00001, 0.000011},
      {"nothing below the minimum", 0.5, 1.0, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, TriangleWithAngles(c.a, c.b));
    const CSubMesh& island = mesh.GetSubMesh(0);
    const CTriUV& tri = island.GetTri(0);
    CFVector angles;
    CABF::ComputeOriginalAngles(island, kMinAngle, angles, true);
    ASSERT_EQ(angles.Size(), 3u);
    // The expected angles by point: A, B, then C.
    const double expected[3] = {c.expectedA, c.expectedB, M_PI - c.expectedA - c.expectedB};
    for (unsigned int corner = 0; corner < 3; ++corner)
      EXPECT_NEAR(angles[corner], expected[tri.GetVertID(corner)], 1e-9) << corner;
  }
}

TEST(CABFTest, ZeroStepsGiveZeroAngles)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(3, 8, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CFVector angles(3 * island.GetTrisNB());
  for (double& angle : angles)
    angle = 9.0;
  EXPECT_EQ(CABF::ComputeAngles(island, kMinAngle, angles, 0), 0u);
  ASSERT_EQ(angles.Size(), 3 * island.GetTrisNB());
  for (const double angle : angles)
    EXPECT_EQ(angle, 0.0);
}

// A solve that fails must not pass for a step that changed nothing.
TEST(CABFTest, FailedSolveGivesNaNAnglesNotTheEstimate)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(3, 8, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CFVector o;
  CABF::ComputeOriginalAngles(island, kMinAngle, o, true);
  CFVector e;
  CABF::ComputeEstimatedAngles(island, kMinAngle, o, e);

  CFVector solution;
  CFVector angles(3 * island.GetTrisNB());
  bool outOfDomain = true;
  unsigned int steps = 9;
  NSparseDirect::Testing::FailAllocationsAfter(0);
  outOfDomain = CABF::ComputeSolutionAngles(island, kMinAngle, o, e, solution);
  steps = CABF::ComputeAngles(island, kMinAngle, angles, 5);
  NSparseDirect::Testing::StopFailingAllocations();

  EXPECT_FALSE(outOfDomain);
  ASSERT_EQ(solution.Size(), e.Size());
  for (const double angle : solution)
    EXPECT_TRUE(std::isnan(angle));
  EXPECT_EQ(steps, 0u);
  for (const double angle : angles)
    EXPECT_TRUE(std::isnan(angle));
  // The same step, allowed to allocate, succeeds.
  CABF::ComputeSolutionAngles(island, kMinAngle, o, e, solution);
  EXPECT_FALSE(solution.HasNAN());
}

TEST(CABFTest, EquilateralTriangleIsPlacedByTwoPins)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, TriangleWithAngles(M_PI / 3.0, M_PI / 3.0));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CFVector angles(3);
  for (double& angle : angles)
    angle = M_PI / 3.0;
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, kMinAngle, angles, M, rhs);
  ASSERT_EQ(M.GetRowNB(), 6u);
  ASSERT_EQ(rhs.Size(), 6u);

  CCtMan manager;
  manager.targets = {0, 0, 0, 0, 0, 0};
  manager.pinWeights = {0, 0, 0, 0, 0, 0};
  const unsigned int v0 = island.GetVertSubIDFromGlobID(0);
  const unsigned int v1 = island.GetVertSubIDFromGlobID(1);
  const unsigned int v2 = island.GetVertSubIDFromGlobID(2);
  manager.targets[2 * v1] = 1.0;
  for (const unsigned int v : {v0, v1})
    manager.pinWeights[2 * v] = manager.pinWeights[2 * v + 1] = 1.0;
  manager.AddPinMap(M);
  manager.AddPinMap(rhs, true);
  CFVector x;
  ASSERT_EQ(M.Solve(x, rhs, false), 0);
  EXPECT_NEAR(x[2 * v2], 0.5, 1e-12);
  EXPECT_NEAR(x[2 * v2 + 1], std::sqrt(3.0) / 2.0, 1e-12);
}

// The flat angles of a planar island, placed by least squares under the completed pins, give the
// island back up to a similarity, wherever its UVs were.
TEST(CABFTest, PositionSolveReproducesAPlanarIslandUpToASimilarity)
{
  struct Case
  {
    const char* name;
    std::vector<unsigned int> weighted; // global vertex ids with both pin weights 1
    std::vector<unsigned int> pinned;   // global vertex ids with the pinned property
  };
  const std::vector<Case> cases = {
      {"no pins", {}, {}},
      // The first vertex that the completion would pick is held by its weight already.
      {"vertex 0 held by the pin map", {0}, {}},
      {"one pinned vertex", {}, {20}},
      {"two pinned vertices", {}, {3, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, FF::Dome(5, 10, false, 0.3));
    CSubMesh& island = mesh.GetSubMesh(0);
    const unsigned int n = island.GetVertsNB();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    for (unsigned int v = 0; v < n; ++v) {
      const CVector3& p = island.GetVert(v).Get3D();
      island.GetVert(v).SetUVW(CVector3(p.x + noise(random), p.y + noise(random), 0.0));
    }
    for (const unsigned int g : c.pinned)
      mesh.GetVert(g).SetProperty(CVertexUV::PROPERTY_PINNED);
    std::vector<double> pinMap(n, 0.0);
    for (const unsigned int g : c.weighted)
      pinMap[island.GetVertSubIDFromGlobID(g)] = 1.0;
    island.Add("PinTest", CRef(pinMap, VP_NONE), true);

    const CFVector angles = FF::FirstAngles(island, kMinAngle);
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "PinTest", PRIMTYPE_DEFAULT, true, 1.0);
    manager.Regularize(1e-6, 0, false);
    CSMatrix M;
    CFVector rhs;
    CABF::AngleToPosSystem(island, kMinAngle, angles, M, rhs);
    CFVector x(2 * n);
    for (unsigned int v = 0; v < n; ++v) {
      x[2 * v] = island.GetVert(v).x();
      x[2 * v + 1] = island.GetVert(v).y();
    }
    manager.AddConstraintsToSystem(M, x);
    manager.AddConstraintsToSystem(rhs, x, true);
    manager.AddPinMap(M);
    manager.AddPinMap(rhs, true);
    ASSERT_EQ(M.Solve(x, rhs, false), 0);
    ASSERT_FALSE(x.HasNAN());

    std::vector<double> ratios;
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      const CEdgeUV& edge = island.GetEdge(e);
      const unsigned int a = island.GetVertSubIDFromGlobID(edge.GetVertID(0));
      const unsigned int b = island.GetVertSubIDFromGlobID(edge.GetVertID(1));
      const double du = x[2 * a] - x[2 * b], dv = x[2 * a + 1] - x[2 * b + 1];
      ratios.push_back(std::hypot(du, dv) / edge.Getlo());
    }
    for (const double ratio : ratios)
      EXPECT_NEAR(ratio / ratios[0], 1.0, 1e-9);
    // Vertices fixed by their weight stay where their UVs were.
    for (const unsigned int g : c.weighted) {
      const unsigned int v = island.GetVertSubIDFromGlobID(g);
      EXPECT_NEAR(x[2 * v], UV(island, v).x, 1e-12);
      EXPECT_NEAR(x[2 * v + 1], UV(island, v).y, 1e-12);
    }
  }
}

// The position system's pattern does not follow the angles (which corner of a triangle has the
// largest sine): the rounds of an island solve their positions with one analysis. A grid's
// corner vertices lie in one triangle each, so that one of them is in no triangle but as the
// corner of the largest sine, or not at all.
TEST(CABFTest, PositionSystemPatternDoesNotFollowTheAngles)
{
  const auto check = [](const CSubMesh& island, const CFVector& angles, const CFVector& turned) {
    const unsigned int n = island.GetVertsNB();
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
    manager.Regularize(1e-6, 0, false);
    NSparseDirect::CCholesky factor;
    std::vector<std::vector<std::uint32_t>> firstPattern;
    for (const CFVector* set : {&angles, &turned, &angles}) {
      CSMatrix M;
      CFVector rhs;
      CABF::AngleToPosSystem(island, kMinAngle, *set, M, rhs);
      std::vector<std::vector<std::uint32_t>> pattern(2 * n);
      for (std::uint32_t j = 0; j < 2 * n; ++j) {
        for (const CSElem& e : M.GetCol(j))
          pattern[j].push_back(e.m_Index);
        std::sort(pattern[j].begin(), pattern[j].end());
      }
      if (firstPattern.empty())
        firstPattern = pattern;
      EXPECT_EQ(pattern, firstPattern);
      CFVector x(2 * n);
      ASSERT_EQ(NPositionSolve::Solve(M, rhs, manager, x, &factor), NSparseDirect::kSolved);
      ASSERT_FALSE(x.HasNAN());
    }
    EXPECT_EQ(factor.AnalysesNB(), 1);
  };
  OnIslandsWithTurnedAngles({{"grid", F::QuadGrid(4, 3)}, {"dome", FF::Dome(5, 10, false, 0.3)}}, check);
}

// The position system in complex form is the real system's 2 × 2 blocks: entry h of H stands for
// [Re h −Im h; Im h Re h] of M, to rounding, whichever corner the angles make the largest sine's;
// every block of M is one of H's, and H holds no entry outside M's pattern; H has the same bits
// at any thread count.
TEST(CABFTest, PositionSystemInComplexFormHoldsTheRealSystemsBlocks)
{
  const auto check = [](const CSubMesh& island, const CFVector& angles, const CFVector& turned) {
    const unsigned int n = island.GetVertsNB();
    for (const CFVector* set : {&angles, &turned}) {
      CSMatrix M;
      CFVector rhs;
      CABF::AngleToPosSystem(island, kMinAngle, *set, M, rhs);
      NPositionSolve::CComplexLower H, threaded;
      CABF::AngleToPosComplex(CIsomap::TriCorners(island), n, kMinAngle, *set, H);
      ASSERT_EQ(H.colStart.size(), std::size_t(n) + 1);
      // Built column by column on the workers: the same bits at any thread count.
      NParallel::Testing::ForcedThreads() = 3;
      CABF::AngleToPosComplex(CIsomap::TriCorners(island), n, kMinAngle, *set, threaded);
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_EQ(threaded.colStart, H.colStart);
      EXPECT_EQ(threaded.rowIndex, H.rowIndex);
      EXPECT_EQ(std::memcmp(threaded.values.data(), H.values.data(), H.values.size() * sizeof(double)), 0);
      const auto entry = [&](std::uint32_t a, std::uint32_t b, std::complex<double>& h) {
        const bool lower = a >= b;
        const std::uint32_t row = lower ? a : b, col = lower ? b : a;
        for (int p = H.colStart[col]; p < H.colStart[col + 1]; ++p)
          if (std::uint32_t(H.rowIndex[std::size_t(p)]) == row) {
            h = {H.values[2 * std::size_t(p)], H.values[2 * std::size_t(p) + 1]};
            if (!lower)
              h = std::conj(h);
            return true;
          }
        return false;
      };
      double scale = 0.0;
      for (const double value : H.values)
        scale = std::max(scale, std::fabs(value));
      std::size_t blocks = 0;
      for (std::uint32_t j = 0; j < 2 * n; ++j)
        for (const CSElem& e : M.GetCol(j)) {
          const std::uint32_t i = e.m_Index;
          std::complex<double> h;
          ASSERT_TRUE(entry(i / 2, j / 2, h)) << i << " " << j;
          const double expected = i % 2 == j % 2 ? h.real() : (i % 2 == 1 ? h.imag() : -h.imag());
          ASSERT_NEAR(e.m_Value, expected, 1e-12 * scale) << i << " " << j;
          if (i % 2 == 0 && j % 2 == 0 && i >= j)
            ++blocks;
        }
      EXPECT_EQ(blocks, H.rowIndex.size());
    }
  };
  OnIslandsWithTurnedAngles({{"grid", F::QuadGrid(4, 3)}, {"dome", FF::Dome(5, 10, true, 0.3)}}, check);
}

// An island whose inner border loop is left free keeps the loop's 3D turning: around curvature
// (a cap cut off a sphere) or around a tube the flat layout then overlaps itself or opens the
// ring. The flat angles close every loop but the opening as a hole of the plane.
TEST(CABFTest, InnerBorderLoopsCloseAsHolesOfThePlane)
{
  struct SCase {
    const char* name;
    F::SFaceList faces;
  };
  const SCase cases[] = {{"sphere with two holes", FF::SphereBand(24, 6, -0.9, 0.6)},
                         {"sphere with a small and a large hole", FF::SphereBand(32, 8, -1.2, 1.0)},
                         {"tube open at both ends", F::Cylinder(20, 4, 1.0, 2.0)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    ASSERT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 2u);
    const CFVector angles = FF::FirstAngles(island, kMinAngle);
    ASSERT_FALSE(angles.HasNAN());
    ExpectFlatSums(island, angles, 1e-6);
    std::vector<bool> opening(island.GetVertsNB(), false);
    for (const unsigned int v : island.GetVertsOnOpening())
      opening[v] = true;
    double inner = 0.0;
    unsigned int innerNB = 0;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      if (island.IsInteriorVertex(v) || opening[v])
        continue;
      const CVertexUV& vertex = island.GetVert(v);
      for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
        inner += angles[CABF::GetAngle3ID(island, vertex, k)];
      ++innerNB;
    }
    ASSERT_GT(innerNB, 2u);
    EXPECT_NEAR(inner, (innerNB + 2) * M_PI, 1e-6);
  }
}

}
}

namespace NJIX {
namespace {

// A chain of `count` opening vertices from `from` on, summing to `target`.
CABF::CBorderSum OpeningChain(const std::vector<unsigned int>& opening, unsigned int from, unsigned int count,
                              double target)
{
  CABF::CBorderSum sum;
  for (unsigned int k = 0; k < count; ++k)
    sum.verts.push_back(opening[from + k]);
  sum.target = target;
  return sum;
}

// One island, a sphere band with two holes, and chains along its first opening: the island the
// angle solver's rounds of eased chains are tested on.
struct CBandWithOpening
{
  CMultiMeshUV mesh;
  explicit CBandWithOpening(unsigned int around = 24, unsigned int rings = 6)
  {
    FF::BuildIslands(mesh, FF::SphereBand(around, rings, -0.9, 0.6));
  }
  const CSubMesh& Island() const { return mesh.GetSubMesh(0); }
  const std::vector<unsigned int>& Opening() const { return Island().GetVertsOnOpening(); }
  CABF::CBorderSum Chain(unsigned int from, unsigned int count, double target) const
  {
    return OpeningChain(Opening(), from, count, target);
  }
};

// The rounds of eased border chains solve one island again and again with other chains: the
// solver that keeps the island's rows, the plain system and the analysis between the solves gives
// each solve bit for bit the answer of a solve from scratch, whatever came before it (new chains,
// the same chains with other targets, no chains again).
TEST(CABFTest, AngleSolverRepeatsEachFreshSolveExactly)
{
  const CBandWithOpening band;
  const CSubMesh& island = band.Island();
  const std::vector<unsigned int>& opening = band.Opening();
  ASSERT_GE(opening.size(), 12u);
  const auto chain = [&](unsigned int from, unsigned int count, double target) { return band.Chain(from, count, target); };
  unsigned int interior = 0;
  while (!island.IsInteriorVertex(interior))
    ++interior;
  struct SSolve {
    const char* name;
    std::vector<CABF::CBorderSum> sums;
  };
  const SSolve solves[] = {
      {"no chain", {}},
      {"one chain", {chain(0, 4, 4.5 * M_PI)}},
      {"the same chain eased further", {chain(0, 4, 4.3 * M_PI)}},
      {"two chains", {chain(0, 4, 4.3 * M_PI), chain(6, 3, 3.6 * M_PI)}},
      {"an interior vertex: the chain is left out", {chain(0, 3, 3.8 * M_PI), {{interior, opening[8]}, 2.0 * M_PI}}},
      {"no chain again", {}},
  };
  // The kept solver runs the per-triangle work of its steps on 1, 3 and 7 threads: the answer
  // must not change with them.
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    CABF::CAngleSolver solver(island, kMinAngle);
    for (const SSolve& solve : solves) {
      SCOPED_TRACE(solve.name);
      CFVector kept(3 * island.GetTrisNB()), fresh(3 * island.GetTrisNB());
      NParallel::Testing::ForcedThreads() = threads;
      const unsigned int keptSteps = solver.Solve(kept, 5, solve.sums);
      NParallel::Testing::ForcedThreads() = 0;
      const unsigned int freshSteps = CABF::ComputeAngles(island, kMinAngle, fresh, 5, solve.sums);
      EXPECT_EQ(keptSteps, freshSteps);
      ASSERT_EQ(kept.Size(), fresh.Size());
      ASSERT_FALSE(fresh.HasNAN());
      for (unsigned int k = 0; k < fresh.Size(); ++k)
        ASSERT_EQ(kept[k], fresh[k]) << k;
    }
  }
}


// The offsets of the angle system's slots: 16 bits while every column is short enough for all its
// offsets, 32 above, and each width holds the largest offset of its columns.
TEST(CABFTest, SlotOffsetsTakeTheWidthTheirLongestColumnNeeds)
{
  constexpr std::size_t kNarrow = ABFDetail::CSlotOffsets::kNarrowColumn;
  struct SCase {
    const char* name;
    std::size_t longest;
    std::size_t narrowColumn;
    bool wide;
  };
  const SCase cases[] = {
      {"no column", 0, kNarrow, false},
      {"one entry", 1, kNarrow, false},
      {"one short of the limit", kNarrow - 1, kNarrow, false},
      {"at the limit: offset 65535", kNarrow, kNarrow, false},
      {"one past the limit", kNarrow + 1, kNarrow, true},
      {"far past the limit", std::size_t(1) << 24, kNarrow, true},
      {"a lowered limit", 9, 8, true},
      {"a limit above 16 bits is not taken", kNarrow + 1, kNarrow * 4, true},
      {"no narrow column at all", 1, 0, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    ABFDetail::CSlotOffsets offsets;
    offsets.Resize(5, c.longest, c.narrowColumn);
    EXPECT_EQ(offsets.Wide(), c.wide);
    ASSERT_EQ(offsets.Size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(offsets.At(k), 0u) << k;
    if (c.longest == 0)
      continue;
    const auto largest = std::uint32_t(c.longest - 1);
    offsets.Set(0, largest);
    offsets.Set(4, largest / 2);
    EXPECT_EQ(offsets.At(0), largest);
    EXPECT_EQ(offsets.At(4), largest / 2);
    EXPECT_EQ(offsets.At(1), 0u);
  }
}

// Whatever width its slots take, plain or chained (a chained system reads the plain system's slots
// for the triangles its chains leave alone, whose width may differ from its own), each solve has
// the bits of the 16-bit slots' solve.
TEST(CABFTest, AngleStepsHaveTheSameBitsWithWideSlots)
{
  struct SRestore
  {
    ~SRestore() { CABF::Testing::NarrowSlotColumn() = ABFDetail::CSlotOffsets::kNarrowColumn; }
  } restore;
  struct SCase {
    const char* name;
    F::SFaceList faces;
    std::vector<std::array<unsigned int, 2>> chains; // first opening vertex, count
  };
  // The cone's longest column is its pole's (its sum and sine rows, 2 entries); a chain along the
  // rim adds its row there (3): at a limit of 2 the plain slots are narrow, the chained ones wide.
  const SCase cases[] = {{"sphere band", FF::SphereBand(24, 6, -0.9, 0.6), {{0, 4}, {6, 3}}},
                         {"cone", FF::Dome(1, 12, true), {{0, 4}, {6, 3}}}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    const std::vector<unsigned int>& opening = island.GetVertsOnOpening();
    const auto chain = [&](std::size_t k, double ease) {
      const auto [from, count] = c.chains[k];
      return OpeningChain(opening, from, count, (count - ease) * M_PI);
    };
    const std::vector<std::vector<CABF::CBorderSum>> rounds = {
        {}, {chain(0, 0.5)}, {chain(0, 0.7), chain(1, 0.6)}, {}};
    const auto solveRounds = [&] {
      std::vector<CFVector> solved;
      CABF::CAngleSolver solver(island, kMinAngle);
      for (const std::vector<CABF::CBorderSum>& sums : rounds) {
        solved.emplace_back(3 * island.GetTrisNB());
        solver.Solve(solved.back(), 5, sums);
      }
      return solved;
    };
    const std::vector<CFVector> reference = solveRounds();
    for (const CFVector& angles : reference)
      ASSERT_FALSE(angles.HasNAN());
    // From every table wide to every one narrow: the band's columns hold up to 15 entries.
    for (std::size_t narrowColumn = 0; narrowColumn <= 20; ++narrowColumn) {
      SCOPED_TRACE(narrowColumn);
      CABF::Testing::NarrowSlotColumn() = narrowColumn;
      const std::vector<CFVector> solved = solveRounds();
      for (std::size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(solved[r].Size(), reference[r].Size());
        EXPECT_EQ(std::memcmp(solved[r].data(), reference[r].data(), solved[r].Size() * sizeof(double)), 0);
      }
    }
    CABF::Testing::NarrowSlotColumn() = ABFDetail::CSlotOffsets::kNarrowColumn;
  }
  // The cone does split the widths at 2.
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, FF::Dome(1, 12, true));
  ABFDetail::CReducedRows rows = ABFDetail::ReducedRowsRead(mesh.GetSubMesh(0));
  ABFDetail::AddLoopRows(rows);
  CABF::Testing::NarrowSlotColumn() = 2;
  const ABFDetail::CReducedSystem plain = ABFDetail::AssembleReduced(rows, {});
  const ABFDetail::CReducedSystem chained =
    ABFDetail::ExtendReduced(plain, rows, {OpeningChain(mesh.GetSubMesh(0).GetVertsOnOpening(), 0, 4, 3.5 * M_PI)});
  EXPECT_FALSE(plain.slots.Wide());
  EXPECT_TRUE(chained.slots.Wide());
}

// A large island's steps sum their Schur terms on the threads, chunk by chunk, and solve on the
// library's own factor with its sweeps on the threads: with chains or without, each solve has the
// bits of the one sweep's sums, at any thread count.
TEST(CABFTest, LargeIslandStepsHaveTheOneSweepsBitsAtAnyThreadCount)
{
  struct SRestore
  {
    ~SRestore()
    {
      NParallel::Testing::ForcedThreads() = 0;
      CABF::Testing::SchurSumInChunks() = true;
    }
  } restore;
  // 50,500 triangles and 50,000 rows of vertex conditions: past the sizes that sum in chunks and
  // order on the vertex graph.
  const CBandWithOpening band(250, 101);
  const CSubMesh& island = band.Island();
  ASSERT_GE(island.GetTrisNB(), 50000u);
  const auto chain = [&](unsigned int from, unsigned int count, double target) { return band.Chain(from, count, target); };
  const std::vector<std::vector<CABF::CBorderSum>> rounds = {
      {}, {chain(0, 4, 4.5 * M_PI)}, {chain(0, 4, 4.3 * M_PI), chain(6, 3, 3.6 * M_PI)}};
  std::vector<CFVector> reference;
  std::vector<unsigned int> referenceSteps;
  NParallel::Testing::ForcedThreads() = 1;
  CABF::Testing::SchurSumInChunks() = false;
  CABF::CAngleSolver oneSweep(island, kMinAngle);
  for (const std::vector<CABF::CBorderSum>& sums : rounds) {
    reference.emplace_back(3 * island.GetTrisNB());
    referenceSteps.push_back(oneSweep.Solve(reference.back(), 5, sums));
    ASSERT_FALSE(reference.back().HasNAN());
  }
  CABF::Testing::SchurSumInChunks() = true;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CABF::CAngleSolver solver(island, kMinAngle);
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      SCOPED_TRACE(r);
      CFVector angles(3 * island.GetTrisNB());
      EXPECT_EQ(solver.Solve(angles, 5, rounds[r]), referenceSteps[r]);
      ASSERT_EQ(angles.Size(), reference[r].Size());
      EXPECT_EQ(std::memcmp(angles.data(), reference[r].data(), angles.Size() * sizeof(double)), 0);
    }
  }
}

// A large island's angle system is ordered from the island's vertex graph, and the position
// system takes the same vertex order: both give the answers of systems ordered on their own, and
// a small island orders its own systems.
TEST(CABFTest, LargeIslandSystemsShareOneVertexOrder)
{
  CMultiMeshUV mesh;
  // 21,001 vertices: 40,400 rows of vertex conditions, above the size that orders on the graph.
  FF::BuildIslands(mesh, FF::Dome(100, 210, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int n = island.GetVertsNB();
  CABF::CAngleSolver solver(island, kMinAngle);
  std::vector<int> order = solver.VertexOrder();
  ASSERT_EQ(order.size(), n);
  std::sort(order.begin(), order.end());
  for (unsigned int v = 0; v < n; ++v)
    ASSERT_EQ(order[v], int(v));
  CFVector angles(3 * island.GetTrisNB());
  const unsigned int steps = solver.Solve(angles, 5);
  // The order found ahead, from what is read of the island and on another thread, is the one the
  // solver finds: a solver given it takes the same steps, bit for bit.
  std::vector<int> ahead;
  std::thread([&ahead, input = CABF::CAngleSolver::ReadForOrder(island)] {
    ahead = CABF::CAngleSolver::VertexOrder(input);
  }).join();
  // So is a solver built and prepared (its system assembled and analysed) on another thread
  // before its first solve, as the unfold builds a large island's solver ahead.
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared ahead" : "given the order");
    CABF::CAngleSolver::CInput input(island);
    input.GiveVertexOrder(ahead);
    std::optional<CABF::CAngleSolver> given;
    std::thread([&] {
      given.emplace(std::move(input), kMinAngle);
      if (prepared)
        given->Prepare();
    }).join();
    EXPECT_EQ(given->VertexOrder(), solver.VertexOrder());
    CFVector givenAngles(3 * island.GetTrisNB());
    EXPECT_EQ(given->Solve(givenAngles, 5), steps);
    ASSERT_EQ(givenAngles.Size(), angles.Size());
    for (unsigned int k = 0; k < angles.Size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(givenAngles[k]), std::bit_cast<std::uint64_t>(angles[k])) << k;
  }
  // The same steps, each through a system ordered on its own.
  CFVector o, e, reference;
  CABF::ComputeOriginalAngles(island, kMinAngle, o, true);
  CABF::ComputeEstimatedAngles(island, kMinAngle, o, e);
  unsigned int referenceSteps = 0;
  while (referenceSteps < 5 && CABF::ComputeSolutionAngles(island, kMinAngle, o, e, reference)) {
    e = reference;
    ++referenceSteps;
  }
  EXPECT_EQ(steps, referenceSteps);
  ASSERT_EQ(angles.Size(), reference.Size());
  for (unsigned int k = 0; k < angles.Size(); ++k)
    ASSERT_NEAR(angles[k], reference[k], 1e-10) << k;

  CCtMan manager;
  manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
  manager.Regularize(1e-6, 0, false);
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, kMinAngle, angles, M, rhs);
  CFVector own(2 * n), shared(2 * n);
  ASSERT_EQ(NPositionSolve::Solve(M, rhs, manager, own), NSparseDirect::kSolved);
  NSparseDirect::CCholesky factor;
  ASSERT_EQ(NPositionSolve::Solve(M, rhs, manager, shared, &factor, &solver.VertexOrder()), NSparseDirect::kSolved);
  // The factor took the vertices' order for its reduced unknowns.
  std::vector<int> columns = factor.KeptPermutation();
  ASSERT_GT(columns.size(), 2 * std::size_t(n) - 8);
  std::sort(columns.begin(), columns.end());
  for (std::size_t k = 0; k < columns.size(); ++k)
    ASSERT_EQ(columns[k], int(k));
  double largest = 0.0, difference = 0.0;
  for (unsigned int k = 0; k < 2 * n; ++k) {
    largest = std::max(largest, std::fabs(own[k]));
    difference = std::max(difference, std::fabs(own[k] - shared[k]));
  }
  EXPECT_LT(difference, 1e-9 * largest);

  CMultiMeshUV small;
  FF::BuildIslands(small, FF::Dome(5, 10, true));
  EXPECT_TRUE(CABF::CAngleSolver(small.GetSubMesh(0), kMinAngle).VertexOrder().empty());
}

// The lower triangle of an island's vertex graph (two vertices joined where they share a
// triangle), from the island vertex at each corner (3t + c).
struct CVertexGraph
{
  std::vector<int> colStart, rowIndex;
  NSparseDirect::CCompressedView View() const { return {int(colStart.size()) - 1, colStart.data(), rowIndex.data()}; }
};

CVertexGraph VertexGraphOf(const std::vector<unsigned int>& corners, std::size_t n)
{
  std::vector<std::vector<int>> below(n);
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const unsigned int a = corners[k], b = corners[k - k % 3 + (k + 1) % 3];
    below[std::min(a, b)].push_back(int(std::max(a, b)));
  }
  CVertexGraph graph;
  graph.colStart.push_back(0);
  for (std::size_t j = 0; j < n; ++j) {
    std::sort(below[j].begin(), below[j].end());
    below[j].erase(std::unique(below[j].begin(), below[j].end()), below[j].end());
    graph.rowIndex.push_back(int(j));
    graph.rowIndex.insert(graph.rowIndex.end(), below[j].begin(), below[j].end());
    graph.colStart.push_back(int(graph.rowIndex.size()));
  }
  return graph;
}

std::vector<double> PositionsOf(const CSubMesh& island)
{
  std::vector<double> xyz;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3& p = island.GetVert(v).Get3D();
    xyz.insert(xyz.end(), {p.x, p.y, p.z});
  }
  return xyz;
}

// An island from kPlaneOrderVertices vertices is ordered by planes through its vertices' 3D
// positions wherever its order is found (its angle solver, the order found ahead from what is read
// of it, its Tutte start's), the same at any thread count and with another island ordered beside
// it; a smaller island keeps METIS's order.
TEST(CABFTest, LargeIslandsAreOrderedByPlanesThroughTheirPositions)
{
  struct SRestore
  {
    ~SRestore() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  struct SCase {
    const char* name;
    unsigned int rings, sectors;
    bool byPlanes;
  };
  const SCase cases[] = {
      {"21,001 vertices", 100, 210, true},
      {"23,101 vertices, other proportions", 140, 165, true},
      {"12,601 vertices", 60, 210, false},
  };
  std::vector<std::pair<CABF::CAngleSolver::COrderInput, std::vector<int>>> ordered;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, FF::Dome(c.rings, c.sectors, true));
    const CSubMesh& island = mesh.GetSubMesh(0);
    const std::size_t n = island.GetVertsNB();
    ASSERT_EQ(n >= CABF::CAngleSolver::kPlaneOrderVertices, c.byPlanes);
    const CVertexGraph graph = VertexGraphOf(ABFDetail::CornerVertSubIDs(island), n);
    const std::vector<double> xyz = PositionsOf(island);
    NParallel::Testing::ForcedThreads() = 1;
    const std::vector<int> expected = c.byPlanes ? NPlaneDissection::Order(graph.View(), xyz.data())
                                                 : NSparseDirect::VertexOrder(graph.View());
    ASSERT_EQ(expected.size(), n);
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      EXPECT_EQ(CABF::CAngleSolver::VertexOrder(CABF::CAngleSolver::ReadForOrder(island)), expected);
      CTaskUnfold::CConvexStart start;
      CTaskUnfold::GatherConvex(island, start);
      EXPECT_EQ(CABF::CAngleSolver::VertexOrder(TaskUnfoldDetail::IslandOrderInput(start)), expected);
      if (c.byPlanes) {
        const CABF::CAngleSolver solver(island, kMinAngle);
        EXPECT_EQ(solver.VertexOrder(), expected);
      }
    }
    if (c.byPlanes)
      ordered.emplace_back(CABF::CAngleSolver::ReadForOrder(island), expected);
  }
  // The large islands ordered at once, each on its own thread, with the pool shared.
  NParallel::Testing::ForcedThreads() = 3;
  std::vector<std::vector<int>> beside(ordered.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < ordered.size(); ++k)
    threads.emplace_back([&, k] { beside[k] = CABF::CAngleSolver::VertexOrder(ordered[k].first); });
  for (std::thread& thread : threads)
    thread.join();
  for (std::size_t k = 0; k < ordered.size(); ++k)
    EXPECT_EQ(beside[k], ordered[k].second) << k;
}

// The rounds of eased chains change a few border totals from round to round: a warm-started
// solver takes each round after the first from the last round's angles, in at most its warm steps.
// The first solve is the cold one bit for bit; the later ones land near the cold solves with the
// same chains and meet the flat sums as closely; with the plain AngleToPosSystem (gathered
// corners) their positions are the island's own system.
TEST(CABFTest, WarmStartedRoundsLandNearTheColdSolves)
{
  const CBandWithOpening band;
  const CSubMesh& island = band.Island();
  const std::vector<unsigned int>& opening = band.Opening();
  const auto chains = [&](double ease) {
    std::vector<CABF::CBorderSum> sums(2);
    for (unsigned int k = 0; k < 4; ++k)
      sums[0].verts.push_back(opening[k]);
    for (unsigned int k = 6; k < 9; ++k)
      sums[1].verts.push_back(opening[k]);
    sums[0].target = (4.5 - ease) * M_PI;
    sums[1].target = (3.8 - ease) * M_PI;
    return sums;
  };
  CABF::CAngleSolver warm(island, kMinAngle);
  warm.SetWarmStart(2);
  const double eases[] = {0.0, 0.05, 0.1, 0.15};
  for (unsigned int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::vector<CABF::CBorderSum> sums = round == 0 ? std::vector<CABF::CBorderSum>() : chains(eases[round]);
    CFVector warmAngles(3 * island.GetTrisNB()), cold(3 * island.GetTrisNB());
    const unsigned int warmSteps = warm.Solve(warmAngles, 5, sums);
    CABF::ComputeAngles(island, kMinAngle, cold, 5, sums);
    ASSERT_FALSE(warmAngles.HasNAN());
    if (round == 0) {
      for (unsigned int k = 0; k < cold.Size(); ++k)
        ASSERT_EQ(warmAngles[k], cold[k]) << k;
      continue;
    }
    EXPECT_LE(warmSteps, 2u);
    ExpectFlatSums(island, warmAngles, 1e-6);
    double farthest = 0.0;
    for (unsigned int k = 0; k < cold.Size(); ++k)
      farthest = std::max(farthest, std::fabs(warmAngles[k] - cold[k]));
    // A few degrees at most: the two take different ways to the same conditions.
    EXPECT_LT(farthest, 0.1);
    for (const CABF::CBorderSum& chain : sums) {
      double sum = 0.0;
      for (const unsigned int v : chain.verts) {
        const CVertexUV& vertex = island.GetVert(v);
        for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
          sum += warmAngles[CABF::GetAngle3ID(island, vertex, k)];
      }
      EXPECT_NEAR(sum, chain.target, 1e-6);
    }
    CSMatrix fromIsland, fromCorners;
    CFVector rhsIsland, rhsCorners;
    CABF::AngleToPosSystem(island, kMinAngle, warmAngles, fromIsland, rhsIsland);
    std::vector<std::array<std::uint32_t, 3>> corners(island.GetTrisNB());
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
      for (unsigned int c = 0; c < 3; ++c)
        corners[t][c] = island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(c));
    CABF::AngleToPosSystem(corners, island.GetVertsNB(), kMinAngle, warmAngles, fromCorners, rhsCorners);
    ASSERT_EQ(fromIsland.GetRowNB(), fromCorners.GetRowNB());
    ASSERT_EQ(rhsIsland.Size(), rhsCorners.Size());
    for (unsigned int col = 0; col < fromIsland.GetRowNB(); col += 7)
      for (unsigned int row = 0; row < fromIsland.GetRowNB(); ++row)
        ASSERT_EQ(fromIsland.Get(row, col), fromCorners.Get(row, col)) << row << " " << col;
  }
}

}
}

namespace NJIX {
namespace {

void WarmRoundsOfOneBand(const CBandWithOpening& band, bool sameBits)
{
  const CSubMesh& island = band.Island();
  const std::vector<unsigned int>& opening = band.Opening();
  ASSERT_GE(opening.size(), 16u);
  const auto chain = [&](unsigned int from, unsigned int count, double target) { return band.Chain(from, count, target); };
  const std::vector<std::vector<CABF::CBorderSum>> rounds = {
      {},
      {chain(0, 4, 4.4 * M_PI)},
      {chain(0, 5, 5.3 * M_PI), chain(8, 3, 3.7 * M_PI)},
      {chain(0, 5, 5.2 * M_PI), chain(8, 4, 4.6 * M_PI)},
      {chain(1, 3, 3.5 * M_PI), chain(8, 4, 4.5 * M_PI), chain(13, 2, 2.8 * M_PI)},
      {}};
  CABF::CAngleSolver held(island, kMinAngle), factorised(island, kMinAngle);
  held.SetWarmStart(2);
  factorised.SetWarmStart(2);
  factorised.SetFactorReuse(false);
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE(round);
    CFVector a(3 * island.GetTrisNB()), b(3 * island.GetTrisNB());
    EXPECT_EQ(held.Solve(a, 5, rounds[round]), factorised.Solve(b, 5, rounds[round]));
    ASSERT_FALSE(a.HasNAN());
    double farthest = 0.0;
    for (unsigned int k = 0; k < a.Size(); ++k)
      farthest = std::max(farthest, std::fabs(a[k] - b[k]));
    EXPECT_LT(farthest, 1e-10);
    if (sameBits) {
      for (unsigned int k = 0; k < a.Size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k])) << k;
    }
    ExpectFlatSums(island, a, 1e-6);
    for (const CABF::CBorderSum& sum : rounds[round]) {
      double total = 0.0;
      for (const unsigned int v : sum.verts) {
        const CVertexUV& vertex = island.GetVert(v);
        for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
          total += a[CABF::GetAngle3ID(island, vertex, k)];
      }
      EXPECT_NEAR(total, sum.target, 1e-6);
    }
  }
}

// Warm rounds whose chains change from round to round (other vertices, other totals) are solved on
// the factor held since the last step (conjugate gradients, the chain rows bordered onto the
// system without chains): they give the angles of the same rounds factorised at every step, to
// solver precision, in as many steps. A large band's factor comes from the library's own kernel,
// which factorises in about the time of a few of those steps: its warm steps factorise, and give
// the factorised rounds' angles bit for bit.
TEST(CABFTest, WarmRoundsOnTheHeldFactorGiveTheFactorisedAngles)
{
  struct SCase
  {
    const char* name;
    unsigned int around, rings;
    bool sameBits;
  };
  for (const SCase& c : {SCase{"small band", 24, 6, false}, SCase{"large band", 200, 60, true}}) {
    SCOPED_TRACE(c.name);
    WarmRoundsOfOneBand(CBandWithOpening(c.around, c.rings), c.sameBits);
  }
}

}
}
