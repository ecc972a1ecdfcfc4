#include "lib/flatten/CIsoMap.h"

#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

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

}
}
