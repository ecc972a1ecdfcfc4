#include "lib/flatten/CIsoMap.h"

#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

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

}
}
