#include "lib/flatten/NInjectiveRelax.h"

#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/library/CTaskInit.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace NJIX {
namespace {

// The unit sphere from its north pole down to `reach` radians of polar angle, `rings` rings of
// `sectors` vertices: a nearly closed disc when reach nears π, whose opening is small.
NFixtures::SFaceList OpenedSphere(unsigned int rings, unsigned int sectors, double reach)
{
  NFixtures::SFaceList out;
  out.points.emplace_back(0.0, 0.0, 1.0);
  for (unsigned int i = 1; i <= rings; ++i)
    for (unsigned int j = 0; j < sectors; ++j) {
      const double theta = 2.0 * std::numbers::pi * j / sectors, phi = reach * i / rings;
      out.points.emplace_back(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
    }
  const auto ring = [sectors](unsigned int i, unsigned int j) { return 1 + (i - 1) * sectors + j % sectors; };
  for (unsigned int j = 0; j < sectors; ++j)
    out.polys.push_back({0, ring(1, j), ring(1, j + 1)});
  for (unsigned int i = 1; i < rings; ++i)
    for (unsigned int j = 0; j < sectors; ++j) {
      out.polys.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      out.polys.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  return out;
}

class NInjectiveRelaxTest : public ::testing::Test {
protected:
  void Load(const NFixtures::SFaceList& faces)
  {
    NIslandFixtures::Load(library, faces);
    CDataRepport report;
    library.Do(CRef(new CTaskInit(CRef(VT_TABLE))), report);
  }
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }

  CTalvoUV library;
};

// Tutte's embedding of a nearly closed sphere piles the far cap into a sliver of the disc: flip-free
// but crushed, the start the unfold keeps when its keeper walk stalls. The relax spreads it out,
// never through a collapsed triangle.
TEST_F(NInjectiveRelaxTest, CrushedFlipFreeLayoutRelaxesWithoutFlips)
{
  Load(OpenedSphere(16, 24, 0.85 * std::numbers::pi));
  CFVector x = NIslandFixtures::Tutte(Island());
  ASSERT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  const double before = CIsomap::L2Stretch(Island(), x);
  const double energyBefore = NInjectiveRelax::Energy(Island(), x);
  EXPECT_GT(before, 3.0);
  EXPECT_GT(NInjectiveRelax::Minimise(Island(), x, NInjectiveRelax::kIterations, false), 0u);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_LT(NInjectiveRelax::Energy(Island(), x), energyBefore);
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 0.5 * before);
}

// A start with a flipped triangle has infinite energy: nothing to descend from, x stays.
TEST_F(NInjectiveRelaxTest, FlippedStartIsLeftAsItWas)
{
  Load(OpenedSphere(8, 12, 0.6 * std::numbers::pi));
  CFVector x = NIslandFixtures::Tutte(Island());
  // The pole pushed past its ring flips its fan.
  x[0] = 3.0;
  ASSERT_GT(CIsomap::FlippedNB(Island(), x), 0u);
  const CFVector before = x;
  EXPECT_EQ(NInjectiveRelax::Minimise(Island(), x, 10, false), 0u);
  for (unsigned int k = 0; k < x.Size(); ++k)
    EXPECT_EQ(x[k], before[k]) << k;
  EXPECT_TRUE(std::isinf(NInjectiveRelax::Energy(Island(), x)));
}

// Through the unfold task with flips and crossings watched: a nearly closed sphere, whose keeper
// walk from the convex start stalls in a crushed layout, comes out unfolded and far less
// stretched, without a flip.
TEST_F(NInjectiveRelaxTest, UnfoldOfANearlyClosedSphereIsNotLeftCrushed)
{
  Load(OpenedSphere(16, 24, 0.9 * std::numbers::pi));
  CRef params(VT_TABLE);
  params->Add("TriangleFlips", CRef(true));
  params->Add("BorderIntersections", CRef(true));
  params->Add("DisableOptimize", CRef(true));
  CDataRepport report;
  library.Do(CRef(new CTaskUnfold(params)), report);
  const CFVector x = CIsomap::GetPositions(Island());
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.5); // 11.8 when left crushed
}

}
}
