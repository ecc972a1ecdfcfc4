#include "lib/flatten/CIsoMap.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/CTriUV.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <tuple>

namespace NJIX {
namespace {

class CIsoMapTest : public ::testing::Test {
protected:
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }
  CTalvoUV library;
};

// A flat, slightly sheared grid whose UVs are its 3D positions: an exact isometric copy.
NFixtures::SFaceList ShearedGrid()
{
  NFixtures::SFaceList grid = NFixtures::QuadGrid(4, 3);
  for (CVector3& p : grid.points)
    p = CVector3(p.x + 0.3 * p.y + 0.05 * p.x * p.x, p.y, 0.0);
  return grid;
}

TEST_F(CIsoMapTest, IsometricCopyIsAFixedPoint)
{
  NIslandFixtures::Load(library, ShearedGrid());
  const CFVector x = CIsomap::GetPositions(Island());
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::ComputeXs(Island(), frames, true, true);
  std::vector<CMatrix2> targets;
  CIsomap::ComputeLs(Island(), x, targets, frames, 1.0, 1.0);
  for (const CMatrix2& L : targets) {
    EXPECT_NEAR(L(0, 0) * L(1, 1) - L(0, 1) * L(1, 0), 1.0, 1e-12);
    EXPECT_NEAR(L(0, 0), L(1, 1), 1e-12);
  }
  CSMatrix K;
  CIsomap::ComputeK(Island(), K, 0.00001, false);
  CFVector b, Kx;
  CIsomap::ComputeSM(Island(), targets, frames, b, 0.00001, 1.0, false);
  K.Mult(x, Kx);
  for (std::size_t k = 0; k < b.Size(); ++k)
    EXPECT_NEAR(Kx[k], b[k], 1e-10);
  EXPECT_NEAR(CIsomap::ComputeE(Island(), targets, frames, 0.00001, 1.0, x), 0.0, 1e-20);
  EXPECT_NEAR(CIsomap::L2Stretch(Island(), x), 1.0, 1e-12);
  EXPECT_NEAR(CIsomap::MeanSingularRatio(Island(), x), 1.0, 1e-12);

  // K is symmetric with the constant vector in its null space, u and v blocks alike.
  CFVector ones(x.Size()), K1;
  for (std::size_t k = 0; k < ones.Size(); ++k)
    ones[k] = 1.0;
  K.Mult(ones, K1);
  for (std::size_t k = 0; k < K1.Size(); ++k)
    EXPECT_NEAR(K1[k], 0.0, 1e-12);
  for (std::uint32_t j = 0; j < K.GetColNB(); ++j)
    for (std::uint32_t i = 0; i < K.GetRowNB(); ++i)
      EXPECT_DOUBLE_EQ(K.Get(i, j), K.Get(j, i));
}

TEST_F(CIsoMapTest, AreaCountsFlippedTrianglesAndGradientMatchesDifferences)
{
  NIslandFixtures::Load(library, NFixtures::QuadGrid(2, 2));
  CFVector x = CIsomap::GetPositions(Island());
  EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), 4.0, 1e-14);
  // The centre vertex pushed beyond a corner flips triangles; their area adds.
  const unsigned int centre = Island().GetVertSubIDFromGlobID(4);
  x[2 * centre] = 2.6;
  x[2 * centre + 1] = 0.3;
  ASSERT_GT(CIsomap::FlippedNB(Island(), x), 0u);
  const CFVector grad = CIsomap::ComputeAreaGrad(Island(), x);
  for (std::size_t k = 0; k < x.Size(); ++k) {
    CFVector plus = x, minus = x;
    plus[k] += 1e-6;
    minus[k] -= 1e-6;
    const double numeric = (CIsomap::ComputeArea(Island(), plus) - CIsomap::ComputeArea(Island(), minus)) / 2e-6;
    EXPECT_NEAR(grad[k], numeric, 1e-6);
  }
}

// The area gradient gathered per vertex on worker threads has the bits of the walk over the
// triangles, at one and at several threads, with flipped triangles among them.
TEST_F(CIsoMapTest, GatheredAreaGradientHasTheWalksBits)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(12, 6));
  CFVector x = NIslandFixtures::Tutte(Island());
  // Every vertex nudged by its own amount, a few far enough to flip their triangles.
  for (std::size_t k = 0; k < x.Size(); ++k)
    x[k] += 0.013 * std::sin(double(7 * k + 1)) + (k % 37 == 5 ? 0.4 : 0.0);
  ASSERT_GT(CIsomap::FlippedNB(Island(), x), 0u);
  const auto corners = CIsomap::TriCorners(Island());
  CFVector walk;
  CIsomap::ComputeAreaGrad(corners, Island().GetVertsNB(), x, walk);
  const CIsomap::CCornerIncidence incidence = CIsomap::CornerIncidence(corners, Island().GetVertsNB());
  for (const unsigned int threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CFVector gathered;
    gathered.SetSize(3);
    gathered[0] = 5.0;
    CIsomap::ComputeAreaGrad(corners, incidence, x, gathered);
    ASSERT_EQ(gathered.Size(), walk.Size());
    for (std::size_t k = 0; k < walk.Size(); ++k)
      ASSERT_EQ(std::memcmp(&gathered[k], &walk[k], sizeof(double)), 0) << k << ": " << gathered[k] << " " << walk[k];
  }
}

// The targets' walk that sums the area on the way has the bits of the targets' own walk and of
// the area's blocks, on one block, on a few (summed in a pass of their own) and on many (summed in
// the walk), at one and at several threads. Plain arrays of a strip with flipped and collapsed
// triangles stand for an island.
TEST(CIsoMapStepTest, TargetsWalkedWithTheAreaHaveTheSeparateWalksBits)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  for (const std::size_t trisNB : {std::size_t(40), 3 * CIsomap::kAreaBlock + 7, 9 * CIsomap::kAreaBlock + 11}) {
    SCOPED_TRACE(trisNB);
    std::vector<std::array<std::uint32_t, 3>> corners(trisNB);
    std::vector<CIsomap::CGeoTri2> frames(trisNB);
    CFVector x(2 * (trisNB + 2));
    for (std::size_t k = 0; k < x.Size(); ++k)
      x[k] = double(k / 2) * 0.01 + (k % 2 == 1 ? std::exp(double(k % 23)) * 0.3 * std::sin(double(k)) : 0.0) +
             1e-3 * std::cos(double(3 * k));
    for (std::size_t t = 0; t < trisNB; ++t) {
      corners[t] = {std::uint32_t(t), std::uint32_t(t + 1), std::uint32_t(t + 2)};
      const double a = 0.5 + 0.01 * double(t % 17), p = 0.2 + 0.03 * double(t % 5), q = t % 101 == 3 ? 0.0 : 0.4;
      frames[t].x[0] = CVector2(0.0, 0.0);
      frames[t].x[1] = CVector2(a, 0.0);
      frames[t].x[2] = CVector2(p, q);
    }
    std::vector<CMatrix2> separate;
    CIsomap::ComputeLs(corners, x, separate, frames, 0.7, 1.3);
    const double areaInBlocks = CIsomap::ComputeAreaInBlocks(corners, x);
    for (const unsigned int threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      std::vector<CMatrix2> walked(3, CMatrix2(5.0, 0.0, 0.0, 5.0));
      double area = -1.0;
      CIsomap::ComputeLs(corners, x, walked, frames, 0.7, 1.3, area);
      EXPECT_EQ(std::memcmp(&area, &areaInBlocks, sizeof(double)), 0) << area << " " << areaInBlocks;
      ASSERT_EQ(walked.size(), separate.size());
      for (std::size_t t = 0; t < trisNB; ++t)
        for (unsigned int e = 0; e < 4; ++e)
          ASSERT_EQ(walked[t](e / 2, e % 2), separate[t](e / 2, e % 2)) << t;
    }
  }
}

TEST_F(CIsoMapTest, DensityScalesFramesAndDegenerateFramesGiveIdentity)
{
  NIslandFixtures::Load(library, NFixtures::QuadGrid(2, 1));
  std::vector<CIsomap::CGeoTri2> plain, dense;
  CIsomap::ComputeXs(Island(), plain, true, true);
  Island().Add("Density", CRef(std::vector<double>{2.0, 1.0}));
  CIsomap::ComputeXs(Island(), dense, true, true);
  ASSERT_EQ(plain.size(), dense.size());
  for (unsigned int t = 0; t < plain.size(); ++t) {
    const double f = Island().GetPolySubIDFromGlobID(Island().GetTri(t).GetPolyID()) == 0 ? 2.0 : 1.0;
    for (unsigned int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(dense[t].x[k].x, f * plain[t].x[k].x);
      EXPECT_DOUBLE_EQ(dense[t].x[k].y, f * plain[t].x[k].y);
    }
    EXPECT_GE(plain[t].x[2].y, 0.0);
  }
  plain[0].x[1] = CVector2(0.0, 0.0);
  std::vector<CMatrix2> targets;
  CIsomap::ComputeLs(Island(), CIsomap::GetPositions(Island()), targets, plain, 1.0, 1.0);
  EXPECT_TRUE(targets[0].IsIdentity());
  EXPECT_DOUBLE_EQ(CIsomap::LimitAngle(0.0, 0.1), 0.1);
  EXPECT_DOUBLE_EQ(CIsomap::LimitAngle(4.0, 0.1), std::numbers::pi - 0.1);
}

// The optimiser makes the rest shapes off the records, from the cotangent walk's points and the
// densities read per triangle: bit for bit the shapes read from the records, with no map, a map
// shorter than the polygon list and a map for every polygon.
TEST_F(CIsoMapTest, RestShapesFromTheWalkAreTheRecordsOwn)
{
  NFixtures::SFaceList bent = NFixtures::QuadGrid(3, 2);
  for (CVector3& p : bent.points)
    p = CVector3(p.x, p.y, 0.2 * p.x * p.x - 0.1 * p.x * p.y);
  NIslandFixtures::Load(library, bent);
  const auto polysNB = std::size_t(Island().GetPolysNB());
  ASSERT_GE(polysNB, 3u);
  std::vector<double> everyPolygon(polysNB);
  for (std::size_t k = 0; k < polysNB; ++k)
    everyPolygon[k] = 0.25 + 0.5 * double(k);
  const std::vector<std::vector<double>> maps = {{}, {3.0}, everyPolygon};
  for (const std::vector<double>& map : maps) {
    SCOPED_TRACE(map.size());
    if (!map.empty())
      Island().Add("Density", CRef(map));
    std::vector<CIsomap::CGeoTri2> records, walked;
    CIsomap::ComputeXs(Island(), records, true, true);
    const CIsomap::CEdgeWalk walk = CIsomap::WalkEdgeTerms(Island(), 1e-5, false);
    CIsomap::ComputeXs(walk, CIsomap::DensityScales(Island()), walked);
    ASSERT_EQ(walked.size(), records.size());
    for (std::size_t t = 0; t < records.size(); ++t)
      for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(walked[t].x[k].x, records[t].x[k].x) << t;
        EXPECT_EQ(walked[t].x[k].y, records[t].x[k].y) << t;
      }
  }
}

// The optimiser's walk also gathers the island's corners and its UV area: the corners TriCorners
// gives and the "AreaUV" the records give, bit for bit, on an isometric copy, on a layout with a
// triangle turned over (its area counts, unsigned) and on scattered UVs.
TEST_F(CIsoMapTest, TheWalksCornersAndUVAreaAreTheRecordsOwn)
{
  NIslandFixtures::Load(library, ShearedGrid());
  const unsigned int vertsNB = Island().GetVertsNB();
  ASSERT_GE(vertsNB, 12u);
  const std::function<CVector3(unsigned int, const CVector3&)> layouts[] = {
    [](unsigned int, const CVector3& p) { return p; },
    // A corner pulled across its neighbours turns triangles over.
    [](unsigned int v, const CVector3& p) { return v == 5 ? CVector3(p.x + 2.5, p.y - 1.7, 0.0) : p; },
    [](unsigned int v, const CVector3& p) {
      return CVector3(p.x * 1.3 + std::sin(0.7 * v), p.y * 0.6 - 0.2 * std::cos(1.9 * v), 0.0);
    },
  };
  for (std::size_t c = 0; c < std::size(layouts); ++c) {
    SCOPED_TRACE(c);
    for (unsigned int v = 0; v < vertsNB; ++v) {
      const CVector3 uv = layouts[c](v, Island().GetVert(v).Get3D());
      Island().GetVert(v).SetUVWNoVersionIncrement(uv.x, uv.y, uv.z);
    }
    Island().IncUVCoordsVers();
    if (c == 1) {
      EXPECT_GT(CIsomap::FlippedNB(Island(), CIsomap::GetPositions(Island())), 0u);
    }
    const CIsomap::CEdgeWalk walk = CIsomap::WalkEdgeTerms(Island(), 1e-5, false, true);
    EXPECT_EQ(walk.corners, CIsomap::TriCorners(Island()));
    EXPECT_EQ(walk.areaUV, Island().GetDouble("AreaUV"));
    const CIsomap::CEdgeWalk plain = CIsomap::WalkEdgeTerms(Island(), 1e-5, false);
    EXPECT_TRUE(plain.corners.empty());
    // The walk with corners reads the 3D corners through them and the fans' slots from what its
    // triangles' walk gathered; the plain walk reads both from the records: the same walk.
    ASSERT_EQ(plain.TrisNB(), walk.TrisNB());
    for (std::size_t t = 0; t < walk.TrisNB(); ++t)
      for (unsigned int k = 0; k < 3; ++k)
        EXPECT_EQ(walk.Corner(t, k), plain.points[t][k]) << t << " " << k;
    EXPECT_EQ(walk.vertBegin, plain.vertBegin);
    ASSERT_EQ(walk.neighbours.size(), plain.neighbours.size());
    for (std::size_t e = 0; e < walk.neighbours.size(); ++e) {
      EXPECT_EQ(walk.neighbours[e].j, plain.neighbours[e].j);
      EXPECT_EQ(walk.neighbours[e].begin, plain.neighbours[e].begin);
      EXPECT_EQ(walk.neighbours[e].end, plain.neighbours[e].end);
    }
    ASSERT_EQ(walk.candidates.size(), plain.candidates.size());
    for (std::size_t m = 0; m < walk.candidates.size(); ++m) {
      const auto& a = walk.candidates[m];
      const auto& b = plain.candidates[m];
      EXPECT_EQ(std::tie(a.tri, a.ci, a.cj, a.corner), std::tie(b.tri, b.ci, b.cj, b.corner)) << m;
    }
  }
}

// The edge terms against a sum made triangle by triangle: every island neighbour once, its weight
// the sum of its own terms, the diagonal their sum, on open and closed fans alike.
TEST_F(CIsoMapTest, EdgeTermsMatchTheTriangleSums)
{
  const struct
  {
    const char* name;
    NFixtures::SFaceList faces;
  } cases[] = {
    {"sheared grid", ShearedGrid()},
    {"closed fan", NFixtures::Fan(7, true)},
    {"cylinder", NFixtures::Cylinder(6, 2)},
    {"cube", NFixtures::Cube()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTalvoUV local;
    NIslandFixtures::Load(local, c.faces);
    const CSubMesh& island = local.GetMultiMesh().GetSubMesh(0);
    const double minAngle = 0.01;
    const CIsomap::CEdgeTerms terms = CIsomap::BuildEdgeTerms(island, minAngle, false);
    const auto corners = CIsomap::TriCorners(island);
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> expected;
    for (std::uint32_t t = 0; t < corners.size(); ++t)
      for (unsigned int k = 0; k < 3; ++k) {
        const double w = std::tan(std::numbers::pi / 2.0 -
                                  CIsomap::LimitAngle(island.GetTri(t).Angles(k, true), minAngle));
        const std::uint32_t a = corners[t][(k + 1) % 3], b = corners[t][(k + 2) % 3];
        expected[{a, b}] += w;
        expected[{b, a}] += w;
      }
    const std::uint32_t n = island.GetVertsNB();
    ASSERT_EQ(terms.vertBegin.size(), n + 1u);
    ASSERT_EQ(terms.vertBegin[n], terms.neighbours.size());
    std::size_t listed = 0;
    std::uint32_t nextTerm = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::set<std::uint32_t> seen;
      double diagonal = 0.0;
      for (std::uint32_t k = terms.vertBegin[i]; k < terms.vertBegin[i + 1]; ++k) {
        const CIsomap::CEdgeTerms::CNeighbour& neighbour = terms.neighbours[k];
        EXPECT_TRUE(seen.insert(neighbour.j).second) << "vertex " << i << " lists " << neighbour.j << " twice";
        ASSERT_EQ(neighbour.termBegin, nextTerm);
        ASSERT_LE(neighbour.termEnd, terms.terms.size());
        double sum = 0.0;
        for (std::uint32_t m = neighbour.termBegin; m < neighbour.termEnd; ++m)
          sum += terms.terms[m].w;
        nextTerm = neighbour.termEnd;
        EXPECT_EQ(neighbour.w, sum);
        const double want = expected[std::make_pair(i, neighbour.j)];
        EXPECT_NEAR(neighbour.w, want, 1e-12) << i << "-" << neighbour.j;
        diagonal += neighbour.w;
        ++listed;
      }
      EXPECT_NEAR(terms.diag[i], diagonal, 1e-12);
    }
    EXPECT_EQ(nextTerm, terms.terms.size());
    EXPECT_EQ(listed, expected.size());
  }
}

// The energy is what the two steps decrease: its gradient is 2 (K x - b) at any x, for any targets,
// scale and angle bound, on islands with obtuse and near-flat angles alike.
TEST_F(CIsoMapTest, EnergyGradientIsTwiceTheGlobalStepResidual)
{
  const struct
  {
    const char* name;
    NFixtures::SFaceList faces;
    double minAngle, scale, mix;
  } cases[] = {
    {"hemisphere", NIslandFixtures::Hemisphere(7, 3), 0.00001, 1.0, 1.0},
    {"sheared grid, scaled, conformal", ShearedGrid(), 0.00001, 1.7, 0.0},
    {"open cylinder, angles clamped", NFixtures::Cylinder(5, 2, 1.0, 0.2), 0.6, 0.8, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTalvoUV local;
    NIslandFixtures::Load(local, c.faces);
    const CSubMesh& island = local.GetMultiMesh().GetSubMesh(0);
    // A layout away from the 3D shape: targets from one point, the energy taken at another.
    CFVector x = CIsomap::GetPositions(island);
    for (std::size_t k = 0; k < x.Size(); ++k)
      x[k] = 0.8 * x[k] + 0.1 * std::sin(3.0 * double(k));
    std::vector<CIsomap::CGeoTri2> frames;
    CIsomap::ComputeXs(island, frames, true, false);
    std::vector<CMatrix2> targets;
    CIsomap::ComputeLs(island, x, targets, frames, c.mix, c.scale);
    for (std::size_t k = 0; k < x.Size(); ++k)
      x[k] += 0.05 * std::cos(5.0 * double(k));
    CSMatrix K;
    CIsomap::ComputeK(island, K, c.minAngle, false);
    CFVector b, Kx;
    CIsomap::ComputeSM(island, targets, frames, b, c.minAngle, c.scale, false);
    K.Mult(x, Kx);
    ASSERT_EQ(b.Size(), x.Size());
    for (std::size_t k = 0; k < x.Size(); ++k) {
      CFVector plus = x, minus = x;
      plus[k] += 1e-6;
      minus[k] -= 1e-6;
      const double numeric = (CIsomap::ComputeE(island, targets, frames, c.minAngle, c.scale, plus) -
                              CIsomap::ComputeE(island, targets, frames, c.minAngle, c.scale, minus)) /
                             2e-6;
      EXPECT_NEAR(numeric, 2.0 * (Kx[k] - b[k]), 1e-5 * (1.0 + std::fabs(numeric))) << k;
    }
  }
}

// A copy of the 3D shape scaled by k and turned in UV: the local step asks the rotation for mix 1,
// the whole similarity for mix 0 and their blend between; a mirrored copy has no similarity part.
TEST_F(CIsoMapTest, TargetsBlendTheNearestRotationAndSimilarity)
{
  NIslandFixtures::Load(library, ShearedGrid());
  const CFVector rest = CIsomap::GetPositions(Island());
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::ComputeXs(Island(), frames, true, false);
  // The turns from each triangle's own frame onto the copy.
  std::vector<CMatrix2> own;
  CIsomap::ComputeLs(Island(), rest, own, frames, 1.0, 1.0);
  const struct
  {
    const char* name;
    double k, angle, mix, scale;
    bool mirrored;
  } cases[] = {
    {"isometric, turned", 1.0, 0.7, 1.0, 1.0, false},
    {"doubled, rotation asked", 2.0, -1.2, 1.0, 1.0, false},
    {"doubled, similarity asked", 2.0, -1.2, 0.0, 1.0, false},
    {"tripled, a quarter of the rotation", 3.0, 2.5, 0.25, 1.0, false},
    {"doubled against a doubled rest shape", 2.0, 0.3, 0.0, 2.0, false},
    // Its nearest rotation is left to rounding: only the similarity is asked of it here.
    {"mirrored, similarity asked", 1.0, 0.0, 0.0, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double co = std::cos(c.angle), si = std::sin(c.angle);
    CFVector x(rest.Size());
    for (std::size_t v = 0; 2 * v < rest.Size(); ++v) {
      const double u = rest[2 * v], w = c.mirrored ? -rest[2 * v + 1] : rest[2 * v + 1];
      x[2 * v] = c.k * (co * u - si * w);
      x[2 * v + 1] = c.k * (si * u + co * w);
    }
    std::vector<CMatrix2> targets;
    CIsomap::ComputeLs(Island(), x, targets, frames, c.mix, c.scale);
    ASSERT_EQ(targets.size(), Island().GetTrisNB());
    // Similarity k / scale times the rotation; nothing of a mirror's.
    const double f = c.mirrored ? 0.0 : c.mix + (1.0 - c.mix) * c.k / c.scale;
    const CMatrix2 turn(f * co, -f * si, f * si, f * co);
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const CMatrix2 expected = turn * own[t];
      for (unsigned int i = 0; i < 2; ++i)
        for (unsigned int j = 0; j < 2; ++j)
          EXPECT_NEAR(targets[t](i, j), expected(i, j), 1e-12) << t;
    }
  }
}

// Frames taken from the UVs describe each triangle's UV shape, a flipped one by its mirror image:
// every frame runs counterclockwise. A density that is not a list of numbers is refused by name.
TEST_F(CIsoMapTest, FramesFromFlippedUVsRunCounterclockwiseAndBadDensityIsRefused)
{
  NIslandFixtures::Load(library, NFixtures::QuadGrid(2, 2));
  CSubMesh& island = Island();
  // The UVs mirrored in u and stretched in v: every triangle flipped.
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3 p = island.GetVert(v).Get3D();
    island.GetVert(v).SetUVW(-p.x, 1.5 * p.y, 0.0);
  }
  const CFVector x = CIsomap::GetPositions(island);
  ASSERT_EQ(CIsomap::FlippedNB(island, x), island.GetTrisNB());
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::ComputeXs(island, frames, false, false);
  const auto corners = CIsomap::TriCorners(island);
  for (std::uint32_t t = 0; t < frames.size(); ++t) {
    const CVector2 p0(x[2 * corners[t][0]], x[2 * corners[t][0] + 1]);
    const CVector2 p1(x[2 * corners[t][1]], x[2 * corners[t][1] + 1]);
    const CVector2 p2(x[2 * corners[t][2]], x[2 * corners[t][2] + 1]);
    const CIsomap::CGeoTri2& frame = frames[t];
    EXPECT_EQ(frame.x[0].x, 0.0);
    EXPECT_EQ(frame.x[0].y, 0.0);
    EXPECT_EQ(frame.x[1].y, 0.0);
    EXPECT_NEAR(frame.x[1].x, (p1 - p0).Norm(), 1e-12);
    EXPECT_GT(frame.x[2].y, 0.0);
    // Side lengths and area are the UV triangle's.
    EXPECT_NEAR((frame.x[2] - frame.x[0]).Norm(), (p2 - p0).Norm(), 1e-12);
    EXPECT_NEAR((frame.x[2] - frame.x[1]).Norm(), (p2 - p1).Norm(), 1e-12);
    EXPECT_NEAR(frame.x[1].x * frame.x[2].y, std::fabs((p1 - p0).Cross(p2 - p0)), 1e-12);
  }

  island.Add("Density", CRef(std::string("dense")));
  try {
    CIsomap::ComputeXs(island, frames, true, true);
    ADD_FAILURE() << "no error";
  } catch (const CExBadType& error) {
    EXPECT_EQ(error.GetName(), "Density");
  }
  // Without the density asked for, the map is not read.
  EXPECT_NO_THROW(CIsomap::ComputeXs(island, frames, true, false));
}

// Weights: a right angle gives its edge no entry but its vertex a diagonal; fill-in triangles count
// only when asked, a vertex on fill-in triangles only has 1 on its diagonal; the angle bound caps
// every weight by cot(minAngle).
TEST_F(CIsoMapTest, WeightsOfRightAnglesFillInAndTheAngleBound)
{
  // One right triangle: corner 0 at the right angle.
  {
    NFixtures::SFaceList faces;
    faces.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    faces.polys = {{0, 1, 2}};
    CTalvoUV local;
    NIslandFixtures::Load(local, faces);
    const CSubMesh& island = local.GetMultiMesh().GetSubMesh(0);
    CSMatrix K;
    CIsomap::ComputeK(island, K, 0.00001, false);
    // The corners by their 3D places: the triangle's own corner order is the mesh's.
    std::uint32_t right = 0, a = 0, b = 0;
    for (std::uint32_t v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3 p = island.GetVert(v).Get3D();
      (p.x > 0.5 ? a : p.y > 0.5 ? b : right) = v;
    }
    EXPECT_FALSE(K.Exist(2 * a, 2 * b));
    EXPECT_FALSE(K.Exist(2 * b + 1, 2 * a + 1));
    // The legs weigh cot 45° = 1 each.
    EXPECT_NEAR(K.Get(2 * right, 2 * a), -1.0, 1e-12);
    EXPECT_NEAR(K.Get(2 * right + 1, 2 * right + 1), 2.0, 1e-12);
    EXPECT_NEAR(K.Get(2 * a, 2 * a), 1.0, 1e-12);
  }
  // Two quads side by side, the right one's triangles fill-in: its outer vertices touch no other.
  {
    CTalvoUV local;
    NIslandFixtures::Load(local, NFixtures::QuadGrid(2, 1));
    CMultiMeshUV& mesh = local.GetMultiMesh();
    CSubMesh& island = mesh.GetSubMesh(0);
    std::vector<bool> outer(island.GetVertsNB(), false);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      outer[v] = island.GetVert(v).Get3D().x > 1.5;
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
      const CTriUV& tri = island.GetTri(t);
      bool right = true;
      for (unsigned int c = 0; c < 3; ++c)
        right = right && tri.GetVert(c).Get3D().x > 0.5;
      if (right)
        mesh.GetTri(island.GetTriGlobID(t)).SetProperty(CTriUV::PROPERTY_FILLIN);
    }
    for (const bool includeFillIn : {false, true}) {
      SCOPED_TRACE(includeFillIn);
      CSMatrix K;
      CIsomap::ComputeK(island, K, 0.00001, includeFillIn);
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        if (!outer[v])
          continue;
        std::size_t offDiagonal = 0;
        for (unsigned int w = 0; w < island.GetVertsNB(); ++w)
          offDiagonal += w != v && K.Exist(2 * w, 2 * v) ? 1 : 0;
        EXPECT_EQ(offDiagonal, includeFillIn ? 2u : 0u) << v;
        // The square's legs weigh 1 each, its diagonal (across right angles) nothing.
        EXPECT_NEAR(K.Get(2 * v, 2 * v), includeFillIn ? 2.0 : 1.0, 1e-12) << v;
      }
      // Fill-in triangles count in the energy whatever the matrix does.
      const CFVector x = CIsomap::GetPositions(island);
      std::vector<CIsomap::CGeoTri2> frames;
      CIsomap::ComputeXs(island, frames, true, false);
      std::vector<CMatrix2> targets(island.GetTrisNB(), CMatrix2(2.0, 0.0, 0.0, 2.0));
      EXPECT_GT(CIsomap::ComputeE(island, targets, frames, 0.00001, 1.0, x), 0.0);
    }
  }
  // A sliver with an angle far below the bound: its weight is cot(minAngle), not cot of the angle.
  {
    NFixtures::SFaceList faces;
    faces.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-4, 0}};
    faces.polys = {{0, 1, 2}};
    CTalvoUV local;
    NIslandFixtures::Load(local, faces);
    const CSubMesh& island = local.GetMultiMesh().GetSubMesh(0);
    for (const double minAngle : {0.00001, 0.01, 0.3}) {
      SCOPED_TRACE(minAngle);
      const CIsomap::CEdgeTerms terms = CIsomap::BuildEdgeTerms(island, minAngle, false);
      double largest = 0.0;
      for (const CIsomap::CEdgeTerms::CTerm& term : terms.terms)
        largest = std::max(largest, std::fabs(term.w));
      // The sliver's sharp corners (2e-4 radians) are clamped by the larger bounds only.
      const double bound = 1.0 / std::tan(std::max(minAngle, std::atan(1e-4 / 0.5)));
      EXPECT_NEAR(largest, bound, 1e-9 * bound);
    }
  }
}

}
}
