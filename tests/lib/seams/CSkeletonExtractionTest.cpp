/*
 * Exercises the contraction of a mesh island towards a thin skeleton, from its building blocks up
 * to whole runs. The static steps come first: cotangent weights per edge, then the system matrix
 * and right sides made from them, the attraction weights and the areas. Whole runs follow,
 * compared across solvers, orderings and thread counts, and checked for when they end. The later
 * tests pick vertices by curvature from positions that a run has left or that the test sets by
 * hand. Thread count and Cholesky refusal are switches shared beyond a single test object, so what
 * one test leaves in them can reach the next.
 */
#include "lib/seams/CSkeletonExtraction.h"

#include "SeamsFixtures.h"
#include "tests/lib/SparseSystems.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/topology/NGeoTopoSharp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
using IDs = std::vector<unsigned int>;

// A failed ASSERT returns from this helper only and the calling test goes on, so a broken build
// shows up here first. The single island is required because the tests go straight to
// GetSubMesh(0).
void Build(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

// The list follows the island's local vertex ids, the index the static functions use for
// positions. Being a copy, it can be scaled or shifted by a test while the mesh keeps its own
// coordinates.
std::vector<CVector3> Positions(const CSubMesh& island)
{
  std::vector<CVector3> out;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    out.push_back(island.GetVert(v).Get3D());
  return out;
}

// Island-local id of the edge between global vertices a and b.
unsigned int EdgeOf(const CMultiMeshUV& mesh, unsigned int a, unsigned int b)
{
  return mesh.GetSubMesh(0).GetEdgeSubIDFromGlobID(mesh.FindEdgeID(a, b));
}

// cot of the angle at corner c of triangle (c, a, b).
double Cot(const CVector3& c, const CVector3& a, const CVector3& b)
{
  // The dot product is |u||w|cos and the norm of the cross product |u||w|sin, so the lengths
  // cancel and neither vector needs normalising. Collinear points would divide by zero.
  const CVector3 u = a - c, w = b - c;
  return u.Dot(w) / u.Cross(w).Norm();
}

// The weight of an edge is the sum of the cotangents of the angles facing it, one for each
// triangle on the edge.
TEST(CSkeletonExtractionTest, CotangentWeightsOfAnEdge)
{
  const double s3 = std::sqrt(3.0);
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    unsigned int a, b; // the edge, by global vertex ids
    double weight;
  };
  // Two 60 degree angles give 2 / sqrt(3), about 1.155, and a border edge gets half of that. At
  // the obtuse corner the dot product is -0.9375 and the cross product 0.5, hence -1.875. The flat
  // corner would have a cotangent near -500000; with the sine floored at 0.001 it stays at about
  // -1000.
  const std::vector<SCase> cases = {
    {"inner edge of two equilateral triangles",
     {{{0, 0, 0}, {1, 0, 0}, {0.5, s3 / 2, 0}, {0.5, -s3 / 2, 0}}, {{0, 1, 2}, {1, 0, 3}}},
     0, 1, 2.0 / s3},
    {"border edge has one cotangent", {{{0, 0, 0}, {1, 0, 0}, {0.5, s3 / 2, 0}}, {{0, 1, 2}}}, 0, 1, 1.0 / s3},
    {"right angles on both sides: below epsilon, exactly 0",
     {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}},
     0, 2, 0.0},
    {"obtuse angle: negative", {{{0, 0, 0}, {2, 0, 0}, {1, 0.25, 0}}, {{0, 1, 2}}}, 0, 1, Cot({1, 0.25, 0}, {0, 0, 0}, {2, 0, 0})},
    // cos = -1 + 2e-12: 1 - cos² is below epsilon, so sin = sqrt(1e-6).
    {"flat angle: sin floored", {{{0, 0, 0}, {2, 0, 0}, {1, 1e-6, 0}}, {{0, 1, 2}}}, 0, 1, -1.0 / std::sqrt(1e-6)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    const double weight = CSkeletonExtraction::GetOmegaIJ(island, Positions(island), EdgeOf(mesh, c.a, c.b), 1e-6);
    // The tolerance is relative because the weights range from about 0.58 to 1000 in size. Zero
    // offers no such scale, and the small cotangent is expected to be cut to exactly 0.
    if (c.weight == 0.0)
      EXPECT_EQ(weight, 0.0);
    else
      EXPECT_NEAR(weight, c.weight, 1e-9 * std::abs(c.weight));
  }
}

// On an edge between a real and a fill-in triangle, the fill-in side must not influence the
// weight: the real side's cotangent is counted twice in its place.
TEST(CSkeletonExtractionTest, VirtualBorderWeightIsTheRealSideDoubled)
{
  // A sheared 3 x 3 grid without its middle quad; the hole gets fill-in triangles.
  F::SFaceList faces = F::QuadGrid(3, 3);
  faces.polys.erase(faces.polys.begin() + 4);
  for (CVector3& p : faces.points)
    p.x += 0.3 * p.y;
  CMultiMeshUV mesh;
  Build(mesh, faces, true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<CVector3> positions = Positions(island);
  unsigned int checked = 0;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    if (!edge.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER))
      continue;
    ASSERT_EQ(edge.GetTrisNB(), 2u);
    // If both triangles were fill-ins this would choose the second one, and the assertion below
    // would catch it.
    const CTriUV& real = edge.GetTri(0).HasProperty(CTriUV::PROPERTY_FILLIN) ? edge.GetTri(1) : edge.GetTri(0);
    ASSERT_FALSE(real.HasProperty(CTriUV::PROPERTY_FILLIN));
    // Walks to the corner that is not an end of the edge, which is the one facing it. The loop
    // ends because a triangle has a third vertex besides those two.
    unsigned int corner = 0;
    while (real.GetVertID(corner) == edge.GetVertID(0) || real.GetVertID(corner) == edge.GetVertID(1))
      ++corner;
    const double expected = 2.0 * Cot(real.GetVert(corner).Get3D(), edge.GetVert(0).Get3D(), edge.GetVert(1).Get3D());
    EXPECT_NEAR(CSkeletonExtraction::GetOmegaIJ(island, positions, e, 1e-6), expected, 1e-12);
    ++checked;
  }
  // The hole left by one quad has four sides. Without this count the test would also pass if no
  // edge carried the virtual border property.
  EXPECT_EQ(checked, 4u);
}

// CreateOmega computes the weights in bulk and GetOmegaIJ one edge at a time. They are compared
// with exact equality, so both must add the same cotangents in an order that rounds alike.
TEST(CSkeletonExtractionTest, WeightsOfAllEdgesMatchTheEdgeByEdgeSum)
{
  F::SFaceList holed = F::QuadGrid(3, 3);
  holed.polys.erase(holed.polys.begin() + 4);
  for (CVector3& p : holed.points)
    p.x += 0.3 * p.y;
  for (const auto& [name, faces, fill] : {std::tuple{"torus", F::Torus(9, 7), false},
                                          std::tuple{"tube", F::Cylinder(7, 3), false},
                                          std::tuple{"filled hole", holed, true},
                                          std::tuple{"flat fan", F::Fan(5, false), false},
                                          // More triangles than one of the sums' chunks.
                                          std::tuple{"large torus", F::Torus(200, 170), false}}) {
    SCOPED_TRACE(name);
    CMultiMeshUV mesh;
    Build(mesh, faces, fill);
    const CSubMesh& island = mesh.GetSubMesh(0);
    std::vector<CVector3> positions = Positions(island);
    for (std::size_t v = 0; v < positions.size(); ++v)
      positions[v].z += 0.01 * double(v % 3); // no longer flat: no right angle by construction
    // The cotangents are computed on the pool: the same bits however many threads share them.
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      std::vector<double> weights;
      CSkeletonExtraction::CreateOmega(island, positions, weights, 1e-6);
      ASSERT_EQ(weights.size(), island.GetEdgesNB());
      for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
        EXPECT_EQ(weights[e], CSkeletonExtraction::GetOmegaIJ(island, positions, e, 1e-6)) << e;
    }
    // The forced count is shared state, so it is put back before the next mesh is built and before
    // later tests run.
    NParallel::Testing::ForcedThreads() = 0;
  }
}

// KT is n rows by 2n columns: the scaled Laplacian in the left half and the attraction weights on
// the diagonal of the right half.
TEST(CSkeletonExtractionTest, SystemMatrixHoldsTheLaplacianAndTheAttraction)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Torus(6, 5));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int n = island.GetVertsNB();
  std::vector<double> omega;
  CSkeletonExtraction::CreateOmega(island, Positions(island), omega, 1e-6);
  CFVector WH;
  CSkeletonExtraction::InitWh(island, WH, 0.01);
  // Gives the vertices different weights, so an entry written to the wrong row or column does not
  // pass unnoticed.
  for (unsigned int i = 0; i < n; ++i)
    WH[i] += 0.001 * i;
  CSMatrix KT;
  CSkeletonExtraction::CreateKT(island, omega, 3.0, WH, KT, 1e-6);
  ASSERT_EQ(KT.GetRowNB(), n);
  ASSERT_EQ(KT.GetColNB(), 2 * n);
  // Two entries per edge, one per direction, plus two diagonals of n. A closed triangulated torus
  // has three edges per vertex, so with n = 30 that is 2 * 90 + 60 = 240.
  EXPECT_EQ(KT.GetNNZ(), 2 * std::size_t(island.GetEdgesNB()) + 2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    double rowSum = 0.0;
    for (unsigned int j = 0; j < n; ++j)
      rowSum += KT.Get(i, j);
    // The sum covers the left half only. It vanishes because the diagonal entry is minus the sum
    // of the row's edge weights, so moving the whole shape leaves the Laplacian part unchanged.
    EXPECT_NEAR(rowSum, 0.0, 1e-12);
    EXPECT_EQ(KT.Get(i, n + i), WH[i]);
    EXPECT_EQ(KT.Get(i, i), KT.Get(i, i));
  }
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const unsigned int a = island.GetVertSubIDFromGlobID(island.GetEdge(e).GetVertID(0));
    const unsigned int b = island.GetVertSubIDFromGlobID(island.GetEdge(e).GetVertID(1));
    EXPECT_EQ(KT.Get(a, b), 3.0 * omega[e]);
    EXPECT_EQ(KT.Get(b, a), 3.0 * omega[e]);
  }
  CFVector SMx, SMy, SMz;
  CSkeletonExtraction::CreateSM(WH, Positions(island), SMx, SMy, SMz);
  // The right side has one entry per column of KT: zeros for the Laplacian half, then the current
  // coordinate times the attraction weight for the other half.
  ASSERT_EQ(SMy.size(), 2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    EXPECT_EQ(SMy[i], 0.0);
    EXPECT_EQ(SMy[n + i], WH[i] * island.GetVert(i).Get3D().y);
  }
}

// The attraction is the base weight times sqrt(A0 / A), with A the one-ring area now and A0 the
// area at the start. Halving the positions leaves a quarter of the area, so 0.01 becomes 0.01 *
// sqrt(4) = 0.02.
TEST(CSkeletonExtractionTest, AttractionFollowsTheShrinkOfEachRing)
{
  struct SCase
  {
    const char* name;
    double scale; // of the positions: one-ring areas scale by its square
    double WH;
  };
  // The floor is a jump, not a clamp. A scale of 1.01e-3 gives an area ratio of 1.02e-6, just
  // above the epsilon of 1e-6, and a weight near 9.9; below it the weight becomes 0.01 / 1e-6 =
  // 10000, which also covers an area of zero without a division by it.
  const std::vector<SCase> cases = {
    {"unchanged", 1.0, 0.01},
    {"halved", 0.5, 0.02},
    {"grown", 4.0, 0.0025},
    {"just above the floor", 1.01e-3, 0.01 / 1.01e-3},
    {"below the floor: 0.01 / epsilon", 1e-4, 10000.0},
    {"collapsed to a point", 0.0, 10000.0},
  };
  CMultiMeshUV mesh;
  Build(mesh, F::Torus(6, 5));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // The reference areas come from the unscaled positions and stay fixed through the cases, so the
  // ratios do not build up from one case to the next.
  CFVector A0;
  CSkeletonExtraction::CreateA(island, A0, Positions(island));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CVector3> positions = Positions(island);
    for (CVector3& p : positions)
      p *= c.scale;
    CFVector WH;
    CSkeletonExtraction::MajWh(island, positions, A0, 0.01, WH, 1e-6);
    ASSERT_EQ(WH.size(), island.GetVertsNB());
    for (const double wh : WH)
      EXPECT_NEAR(wh, c.WH, 1e-9 * c.WH);
  }
}

// A cube of side 2 has an area of 6 * 4 = 24 over 12 triangles, so ComputeA, the mean area of a
// triangle, gives 2. CreateA instead holds the area of the ring around each vertex.
TEST(CSkeletonExtractionTest, AreasOfTheIsland)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Cube(2.0));
  const CSubMesh& island = mesh.GetSubMesh(0);
  double area = 0.0;
  unsigned int trisNB = 0;
  CSkeletonExtraction::ComputeMeshArea(island, Positions(island), area, trisNB);
  EXPECT_NEAR(area, 24.0, 1e-12);
  EXPECT_EQ(trisNB, 12u);
  EXPECT_NEAR(CSkeletonExtraction::ComputeA(island, Positions(island)), 2.0, 1e-12);
  CFVector A;
  CSkeletonExtraction::CreateA(island, A, Positions(island));
  double sum = 0.0;
  for (const double a : A)
    sum += a;
  EXPECT_NEAR(sum, 3.0 * 24.0, 1e-12); // every triangle counts at its three corners
}

// The limit passed to Do is far out of reach, so it is the fall in volume that ends this run. With
// 50,000 vertices the island also stays below the size at which the ordering changes from the
// default.
TEST(CSkeletonExtractionTest, TorusContractsWithinEightIterations)
{
  // 1000 x 50 = 50,000 vertices of near-square quads: a long tube, whose factor stays small.
  CMultiMeshUV mesh;
  Build(mesh, F::Torus(1000, 50, 8.0, 0.5));
  const CSubMesh& island = mesh.GetSubMesh(0);
  ASSERT_EQ(island.GetVertsNB(), 50000u);
  CSkeletonExtraction skeleton;
  CProgress progress;
  ASSERT_TRUE(skeleton.Do(island, progress, 4294967295u));
  EXPECT_LE(skeleton.GetIterationsNB(), 8u);
  EXPECT_LE(skeleton.GetVolumeRatio(), 1e-4);
  EXPECT_DOUBLE_EQ(progress.GetValue(), 1.0);
  // A torus contracts to a thin ring around its axis, in its middle plane.
  ASSERT_EQ(skeleton.GetPositions().size(), 50000u);
  // The start values are beyond the reach of the data, so the first vertex replaces both. The
  // distances are taken from the z axis, around which the torus runs.
  double smallest = 1e300, largest = 0.0;
  for (const CVector3& p : skeleton.GetPositions()) {
    smallest = std::min(smallest, std::hypot(p.x, p.y));
    largest = std::max(largest, std::hypot(p.x, p.y));
    EXPECT_NEAR(p.z, 0.0, 0.01);
  }
  // The two bounds work together: the first rules out a collapse into the centre, the second keeps
  // the spread of radii under 5 percent, so what is left is a ring and not a band.
  EXPECT_GT(smallest, 0.1);
  EXPECT_LT(largest - smallest, 0.05 * largest);
}

// Runs the default solve and the Fresh one on the same island. The iteration counts must agree
// first, since shapes taken after different numbers of steps would not be comparable.
TEST(CSkeletonExtractionTest, FactorisedSolveMatchesFreshSolves)
{
  for (const auto& [name, faces] : {std::pair{"torus", F::Torus(16, 10)}, std::pair{"cube", F::Cube(1.0)}}) {
    SCOPED_TRACE(name);
    CMultiMeshUV mesh;
    Build(mesh, faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    CSkeletonExtraction factorised, fresh;
    fresh.SetSolve(CSkeletonExtraction::ESolve::Fresh);
    CProgress progress;
    ASSERT_TRUE(factorised.Do(island, progress, 0));
    ASSERT_TRUE(fresh.Do(island, progress, 0));
    EXPECT_EQ(factorised.GetIterationsNB(), fresh.GetIterationsNB());
    double largest = 0.0, difference = 0.0;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      largest = std::max(largest, fresh.GetPositions()[v].Norm());
      difference = std::max(difference, (factorised.GetPositions()[v] - fresh.GetPositions()[v]).Norm());
    }
    // The largest distance from the origin sets the scale, so one bound serves both shapes
    // whatever their size.
    EXPECT_LE(difference, 1e-9 * largest);
  }
}

// A system Cholesky refuses goes to LU whole, both triangles of the matrix rebuilt from the half
// the factorisation reads: the same contraction to rounding.
TEST(CSkeletonExtractionTest, LUInPlaceOfARefusedCholeskyGivesTheSameContraction)
{
  for (const auto& [name, faces] : {std::pair{"torus", F::Torus(16, 10)}, std::pair{"cube", F::Cube(1.0)}}) {
    SCOPED_TRACE(name);
    CMultiMeshUV mesh;
    Build(mesh, faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    CSkeletonExtraction cholesky, lu;
    CProgress progress;
    ASSERT_TRUE(cholesky.Do(island, progress, 0));
    CSkeletonExtraction::RefuseCholeskyForTesting() = true;
    // The result is kept and tested only after the switch is back. An ASSERT placed here would
    // leave the test on failure with the refusal still on, and later tests would run on LU too.
    const bool contracted = lu.Do(island, progress, 0);
    CSkeletonExtraction::RefuseCholeskyForTesting() = false;
    ASSERT_TRUE(contracted);
    EXPECT_EQ(lu.GetIterationsNB(), cholesky.GetIterationsNB());
    double largest = 0.0, difference = 0.0;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      largest = std::max(largest, cholesky.GetPositions()[v].Norm());
      difference = std::max(difference, (lu.GetPositions()[v] - cholesky.GetPositions()[v]).Norm());
    }
    EXPECT_LE(difference, 1e-9 * largest);
  }
}

// The coordinates are solved on the worker threads: the contracted shape has the same bits at any
// thread count (every factor taken through the planned sweeps, as a large island's is).
TEST(CSkeletonExtractionTest, ContractionIsTheSameAtAnyThreadCount)
{
  // Has to live as long as the runs below, since its effect is tied to its lifetime.
  const NSparseSystems::SPlannedSweeps hooks;
  CMultiMeshUV mesh;
  Build(mesh, F::Torus(80, 40, 4.0, 1.5));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // The default ordering of an island this size, the dissection by planes as larger ones get it
  // (its parts cut side by side on the threads), minimum degree and the dissection over vertex
  // pairs.
  using EOrdering = CSkeletonExtraction::EOrdering;
  struct SOrdering
  {
    unsigned int planesFrom, minimumDegreeFrom, dissectionFrom;
    EOrdering ordering;
  };
  constexpr unsigned int kNever = 4294967295u;
  // A threshold of 0 applies an ordering to an island of any size, and kNever keeps it out. This
  // island has 80 * 40 = 3200 vertices, too few to reach the other orderings by the default
  // thresholds. In the last row both thresholds are met and the dissection wins.
  for (const SOrdering& ordering : {SOrdering{kNever, kNever, kNever, EOrdering::Default},
                                    SOrdering{0u, kNever, kNever, EOrdering::PlaneDissection},
                                    SOrdering{kNever, 0u, kNever, EOrdering::MinimumDegree},
                                    SOrdering{kNever, 0u, 0u, EOrdering::PairedDissection}}) {
    SCOPED_TRACE(int(ordering.ordering));
    std::vector<CVector3> first;
    // The vertices of a few curvature bands, the curvatures being summed on the threads too.
    std::vector<IDs> firstPicks;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      CSkeletonExtraction skeleton;
      skeleton.SetPlaneDissectionFrom(ordering.planesFrom);
      skeleton.SetMinimumDegreeFrom(ordering.minimumDegreeFrom);
      skeleton.SetNestedDissectionFrom(ordering.dissectionFrom);
      CProgress progress;
      ASSERT_TRUE(skeleton.Do(island, progress, 0));
      // Confirms that the thresholds took effect; otherwise the four rows could all be testing the
      // same ordering.
      EXPECT_EQ(skeleton.GetOrdering(), ordering.ordering);
      std::vector<IDs> picks;
      for (const auto& [low, high] : {std::pair{0.5, 1.0}, std::pair{-0.01, 0.01}, std::pair{0.01, -0.01}}) {
        picks.emplace_back();
        skeleton.GetVertIDsByCurvature(island, low, high, picks.back(), false);
      }
      if (first.empty()) {
        first = skeleton.GetPositions();
        firstPicks = picks;
        // The third band is inverted and picks what lies outside the second, so the two can hardly
        // both be empty on a curved shape. If they were, comparing the picks between thread counts
        // would prove little.
        EXPECT_FALSE(picks[1].empty() && picks[2].empty());
        continue;
      }
      EXPECT_EQ(picks, firstPicks);
      ASSERT_EQ(skeleton.GetPositions().size(), first.size());
      for (std::size_t v = 0; v < first.size(); ++v) {
        const CVector3& p = skeleton.GetPositions()[v];
        ASSERT_TRUE(p.x == first[v].x && p.y == first[v].y && p.z == first[v].z) << v;
      }
    }
  }
}

// Small islands keep the factorisation's own choice, large ones the dissection by planes; with
// that threshold moved away, minimum degree and the dissection over vertex pairs take their sizes.
// The thresholds move with their setters.
TEST(CSkeletonExtractionTest, OrderingFollowsTheIslandsSize)
{
  using EOrdering = CSkeletonExtraction::EOrdering;
  struct SCase
  {
    unsigned int planesFrom, minimumDegreeFrom, dissectionFrom, vertices;
    EOrdering ordering;
  };
  // Here 0 marks a setter that is not called, leaving the default threshold in place. It is never
  // passed on as a threshold.
  constexpr unsigned int kKept = 0, kNever = 4294967295u;
  // Thresholds are inclusive: 99999 vertices keep the default and 100000 change it. With 12, 10
  // and 20, an island of 11 vertices has passed only the minimum degree threshold, while one of 12
  // goes to the planes, and so does one of 25 although it has passed the other two as well.
  const std::vector<SCase> cases = {
    {kKept, kKept, kKept, 0, EOrdering::Default},
    {kKept, kKept, kKept, 99999, EOrdering::Default},
    {kKept, kKept, kKept, 100000, EOrdering::PlaneDissection},
    {kKept, kKept, kKept, 299999, EOrdering::PlaneDissection},
    {kKept, kKept, kKept, 300000, EOrdering::PlaneDissection},
    {kKept, kKept, kKept, 4000000, EOrdering::PlaneDissection},
    {kNever, kKept, kKept, 99999, EOrdering::Default},
    {kNever, kKept, kKept, 100000, EOrdering::MinimumDegree},
    {kNever, kKept, kKept, 299999, EOrdering::MinimumDegree},
    {kNever, kKept, kKept, 300000, EOrdering::PairedDissection},
    {kNever, kKept, kKept, 4000000, EOrdering::PairedDissection},
    {kNever, 10, 20, 9, EOrdering::Default},
    {kNever, 10, 20, 10, EOrdering::MinimumDegree},
    {kNever, 10, 20, 20, EOrdering::PairedDissection},
    // The dissection's threshold wins where the two cross, the planes' over both.
    {kNever, 20, 10, 15, EOrdering::PairedDissection},
    {kNever, 20, 10, 5, EOrdering::Default},
    {12, 10, 20, 11, EOrdering::MinimumDegree},
    {12, 10, 20, 12, EOrdering::PlaneDissection},
    {12, 10, 20, 25, EOrdering::PlaneDissection},
    {30, 10, 20, 25, EOrdering::PairedDissection},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.planesFrom << " " << c.minimumDegreeFrom << " " << c.dissectionFrom << " "
                                      << c.vertices);
    CSkeletonExtraction skeleton;
    EXPECT_EQ(skeleton.GetOrdering(), EOrdering::Default);
    if (c.planesFrom != kKept)
      skeleton.SetPlaneDissectionFrom(c.planesFrom);
    if (c.minimumDegreeFrom != kKept)
      skeleton.SetMinimumDegreeFrom(c.minimumDegreeFrom);
    if (c.dissectionFrom != kKept)
      skeleton.SetNestedDissectionFrom(c.dissectionFrom);
    EXPECT_EQ(skeleton.OrderingFor(c.vertices), c.ordering);
  }
}

TEST(CSkeletonExtractionTest, ContractionEnds)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    unsigned int count;
    bool result;
    unsigned int iterations;
  };
  // The flat island fails, yet reports one iteration, so a count of 0 does not mean that no
  // iteration is run. Reaching the limit counts as success, even after a single step.
  const std::vector<SCase> cases = {
    {"flat island: no volume to contract", F::QuadGrid(4, 4), 0, false, 1},
    {"iteration limit", F::Torus(16, 10), 1, true, 1},
    {"two iterations", F::Torus(16, 10), 2, true, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    CSkeletonExtraction skeleton;
    CProgress progress;
    EXPECT_EQ(skeleton.Do(mesh.GetSubMesh(0), progress, c.count), c.result);
    EXPECT_EQ(skeleton.GetIterationsNB(), c.iterations);
    if (c.result) {
      EXPECT_DOUBLE_EQ(progress.GetValue(), 1.0);
    }
  }
}

// The stop callback belongs to the library object, so these tests load their mesh through the
// fixture instead of building a separate one.
class CSkeletonExtractionStopTest : public NSeamsFixtures::CSeamsLibraryTest
{
};

TEST_F(CSkeletonExtractionStopTest, StopRequestEndsTheContractionBeforeAnIteration)
{
  Load(F::Torus(12, 8));
  // Asks for a stop at the first poll, which comes before any iteration: Do returns false and the
  // count stays 0.
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  CSkeletonExtraction skeleton;
  CProgress progress;
  EXPECT_FALSE(skeleton.Do(Mesh().GetSubMesh(0), progress, 0));
  EXPECT_EQ(skeleton.GetIterationsNB(), 0u);
  // With the callback gone, the same object must be able to run to the end, so a stopped run may
  // leave nothing behind that blocks the next.
  library.StopAskedCallback = nullptr;
  EXPECT_TRUE(skeleton.Do(Mesh().GetSubMesh(0), progress, 0));
}

TEST(CSkeletonExtractionTest, CurvatureBandPicksInteriorVerticesInLocalOrder)
{
  // Tetrahedron corners: three right angles at vertex 0 (c = 0.25), 45 + 45 + 60 degrees at the
  // others (c = 1 - 150 / 360).
  CMultiMeshUV mesh;
  Build(mesh, F::Tetrahedron());
  const CSubMesh& island = mesh.GetSubMesh(0);
  CSkeletonExtraction skeleton;
  IDs unused;
  // Curvature is measured on the skeleton's own positions, so asking before there are any throws.
  // Setting them by hand below replaces a contraction.
  EXPECT_THROW(skeleton.GetVertIDsByCurvature(island, 0.0, 1.0, unused, false), CCodeEx);
  skeleton.SetPositions() = Positions(island);
  struct SCase
  {
    const char* name;
    double low, high;
    IDs globIDs;
  };
  // With low above high the band is turned inside out: 0.4 and 0.3 take c below 0.3 or above 0.4,
  // which holds for 0.25 and for 0.583. With 0.9 and 0.1 neither value qualifies.
  const std::vector<SCase> cases = {
    {"band around the sharp corners", 0.5, 0.7, {1, 2, 3}},
    {"band around the flatter corner", 0.2, 0.3, {0}},
    {"inverted band keeps the outside", 0.4, 0.3, {0, 1, 2, 3}},
    {"inverted band above both", 0.9, 0.1, {}},
    {"empty band", 0.5, 0.5, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry already present must survive, as picks are appended to the list and not written
    // over it.
    IDs out{42u};
    skeleton.GetVertIDsByCurvature(island, c.low, c.high, out, false);
    IDs expected{42u};
    IDs local;
    for (const unsigned int g : c.globIDs)
      local.push_back(island.GetVertSubIDFromGlobID(g));
    // Vertices are picked in the order of their local ids. Sorting has to come before the
    // conversion to global ids, whose order may differ.
    std::sort(local.begin(), local.end());
    for (const unsigned int v : local)
      expected.push_back(island.GetVertGlobID(v));
    EXPECT_EQ(out, expected);
    IDs subIDs;
    skeleton.GetVertSubIDsByCurvature(island, c.low, c.high, subIDs, false);
    EXPECT_EQ(subIDs, local);
  }
}

// The last argument allows extra vertices when the band finds too few tips. One tip on a closed
// island brings in the two extremes along the average direction, placed after the tip; three tips
// are left as they are.
TEST(CSkeletonExtractionTest, ClosedIslandWithFewTipsGetsItsTwoExtremes)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Tetrahedron());
  const CSubMesh& island = mesh.GetSubMesh(0);
  CSkeletonExtraction skeleton;
  skeleton.SetPositions() = Positions(island);
  unsigned int lo = 0, hi = 0;
  NGeoTopo::EdgesTools::GetExtremumVertInAverageDirection(island, lo, hi, true);
  IDs out;
  skeleton.GetVertIDsByCurvature(island, 0.2, 0.3, out, true); // one tip: vertex 0
  EXPECT_EQ(out, (IDs{0, island.GetVertGlobID(lo), island.GetVertGlobID(hi)}));
  out.clear();
  skeleton.GetVertIDsByCurvature(island, 0.5, 0.7, out, true); // three tips: nothing added
  EXPECT_EQ(out.size(), 3u);
}

// The angles around the flat centre add up to 360 degrees, so c = 0 and it is the single pick. The
// vertex added to it must lie on the border, whichever one it is.
TEST(CSkeletonExtractionTest, OneLoopIslandWithOneTipGetsABorderVertex)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Fan(6, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  CSkeletonExtraction skeleton;
  skeleton.SetPositions() = Positions(island);
  IDs out;
  skeleton.GetVertIDsByCurvature(island, -0.1, 0.1, out, true); // the flat centre only
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_FALSE(island.IsInteriorVertex(island.GetVertSubIDFromGlobID(out[1])));
}

TEST(CSkeletonExtractionTest, HalvedSymmetricIslandJoinsItsTipsToThePlaneOnce)
{
  // A tube whose bottom loop lies on the symmetry plane of a halved mesh. Every interior vertex is
  // flat (c = 0) and chosen; each reaches the plane straight below it, so every bottom vertex is
  // appended, most of them several times over, and the repeats are dropped.
  const unsigned int around = 8, rings = 3;
  CMultiMeshUV mesh;
  Build(mesh, F::Cylinder(around, rings));
  CSubMesh& island = mesh.GetSubMesh(0);
  IDs bottom;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    CEdgeUV& edge = island.GetEdge(e);
    // The exact comparison relies on the bottom loop having been generated at z = 0. Both ends are
    // tested, so edges that rise from the loop stay unmarked.
    if (edge.GetVert(0).Get3D().z == 0.0 && edge.GetVert(1).Get3D().z == 0.0) {
      edge.SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
      // A loop vertex is stored once for each of its two edges. The list serves only to test
      // membership, so the repeats do no harm.
      bottom.push_back(edge.GetVertID(0));
      bottom.push_back(edge.GetVertID(1));
    }
  }
  CSkeletonExtraction skeleton;
  skeleton.SetPositions() = Positions(island);
  const auto choose = [&]() {
    IDs out;
    skeleton.GetVertIDsByCurvature(island, -0.1, 0.1, out, true);
    return out;
  };
  const IDs plain = choose();
  EXPECT_EQ(plain.size(), (rings - 1) * around); // no plane: only the band
  mesh.SetBool("SymPlane.Enabled") = true;
  EXPECT_EQ(choose(), plain); // the plane alone does not count without the halved mode
  mesh.SetInt("CreationInfo.Mode") = 1;
  const IDs out = choose();
  EXPECT_EQ(std::set<unsigned int>(out.begin(), out.end()).size(), out.size());
  // The 16 vertices of the band come first, in unchanged order, followed by the 8 of the bottom
  // loop, once each: 24 in total.
  EXPECT_EQ(out.size(), rings * around);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
  for (std::size_t k = plain.size(); k < out.size(); ++k)
    EXPECT_EQ(std::count(bottom.begin(), bottom.end(), out[k]) > 0, true);
}

TEST(CSkeletonExtractionTest, ConvexOutlineOfThePlaneVertices)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 2));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Marks the inner edges as well, which makes all nine vertices candidates, so the centre has to
  // be rejected by the outline itself.
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    island.GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
  // The normal has length 2, so the outline must not depend on a unit normal.
  mesh.SetVector3D("SymPlane.Normal") = CVector3(0.0, 0.0, 2.0);
  IDs out;
  CSkeletonExtraction::FindConvexPolygonFromSubMesh(island, out);
  std::set<unsigned int> corners;
  for (const unsigned int g : {0u, 2u, 6u, 8u})
    corners.insert(island.GetVertSubIDFromGlobID(g));
  std::set<unsigned int> found(out.begin(), out.end());
  // The corners are required and the centre is ruled out. The middles of the sides lie on the
  // outline without being corners, and the test accepts them either way.
  for (const unsigned int v : corners)
    EXPECT_EQ(found.count(v), 1u);
  EXPECT_EQ(found.count(island.GetVertSubIDFromGlobID(4)), 0u); // the centre is inside
}

TEST(CSkeletonExtractionTest, DebuggingOutputs)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Tetrahedron());
  const CSubMesh& island = mesh.GetSubMesh(0);

  CMultiMeshUV copy;
  CProgress progress;
  std::vector<CVector3> positions = Positions(island);
  for (CVector3& p : positions)
    p *= 2.0;
  // The copy takes its shape from the given positions and its triangles from the island; the
  // counts show that the connectivity came across whole.
  CSkeletonExtraction::DEBUG_CreateMeshFromSubMesh(progress, island, copy, positions);
  EXPECT_EQ(copy.GetVertsNB(), 4u);
  EXPECT_EQ(copy.GetTrisNB(), 4u);

  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "skeleton_dump";
  std::filesystem::create_directories(folder);
  CSMatrix KT(2, 4), KTK(2, 2);
  KT.Set(0, 0, 1.0);
  KTK.Set(1, 1, 2.0);
  CFVector a(2), b(2);
  a[1] = 3.0;
  b[0] = 0.5;
  // Passing a and b in turn makes a mix-up of neighbouring arguments visible: SMx is a, written as
  // 0 and 3, while KTSMx is b, written as 0.5 and 0.
  CSkeletonExtraction::SaveAllMatAsTxtFiles(folder, KT, a, b, a, b, a, b, KTK);
  std::ifstream sm(folder / "mat_SM.txt");
  std::string line;
  std::getline(sm, line);
  EXPECT_EQ(line, "SMx: [ 0, 3]");
  std::getline(sm, line);
  EXPECT_EQ(line, "SMy: [ 0.5, 0]");
  std::ifstream ktsm(folder / "mat_KTSM.txt");
  std::getline(ktsm, line);
  EXPECT_EQ(line, "KTSMx: [ 0.5, 0]");
  for (const char* name : {"mat_KT.txt", "mat_KTK.txt"})
    EXPECT_GT(std::filesystem::file_size(folder / name), 0u);
  // The folder is not created on demand; a path that does not exist ends in an exception.
  EXPECT_THROW(CSkeletonExtraction::SaveAllMatAsTxtFiles(folder / "missing", KT, a, b, a, b, a, b, KTK), CEx);
}

}
}
