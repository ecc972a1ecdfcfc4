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
  Load(NIslandFixtures::SphericalCap(24, 16, 0.85 * std::numbers::pi));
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
  Load(NIslandFixtures::SphericalCap(12, 8, 0.6 * std::numbers::pi));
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
  Load(NIslandFixtures::SphericalCap(24, 16, 0.9 * std::numbers::pi));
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
