#include "lib/seams/CSpectralSegmentation.h"

#include "lib/seams/CSegStepSpectral.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSpectralSegmentationTest : public CSeamsLibraryTest
{
protected:
  CProgress progress;
};

TEST_F(CSpectralSegmentationTest, ALongStripSplitsNearItsMiddle)
{
  Load(F::QuadStrip(10));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<unsigned int> cut = CSpectralSegmentation::Do(island, progress, 3, -1);
  ASSERT_EQ(cut.size(), 1u);
  const CVector3 middle = island.GetEdge(cut.front()).GetG(true);
  EXPECT_NEAR(middle.x, 5.0, 1.0);
  // Both sides of the split are connected.
  std::vector<bool> side(island.GetPolysNB());
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t)
    side[t] = island.GetPoly(t).GetG(true).x > middle.x;
  EXPECT_EQ(CSpectralSegmentation::CountGroups(island, side), 1);
  std::vector<bool> other(side.size());
  for (std::size_t t = 0; t < side.size(); ++t)
    other[t] = !side[t];
  EXPECT_EQ(CSpectralSegmentation::CountGroups(island, other), 1);
  EXPECT_EQ(CSpectralSegmentation::FrontierEdgeSubID(island, side), cut);
  EXPECT_DOUBLE_EQ(CSpectralSegmentation::FrontierLen(island, side), 1.0);
}

TEST_F(CSpectralSegmentationTest, GroupCounts)
{
  Load(F::QuadStrip(5));
  const CSubMesh& island = Working().GetSubMesh(0);
  const struct
  {
    std::vector<bool> flags;
    int groups;
  } cases[] = {
    {{false, false, false, false, false}, 1},
    {{true, true, true, true, true}, 0},
    {{false, true, false, true, false}, 3},
    {{true, false, false, true, true}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSpectralSegmentation::CountGroups(island, c.flags), c.groups);
}

TEST_F(CSpectralSegmentationTest, TooSmallIslandsAreNotSplit)
{
  Load(F::QuadStrip(2));
  CMultiMeshUV& mesh = Working();
  EXPECT_TRUE(CSpectralSegmentation::Do(mesh.GetSubMesh(0), progress, 3, -1).empty());
  CRef params(VT_TABLE);
  params->Add("Auto.Spectral.Vectors", CRef(4));
  CSegStepSpectral step;
  EXPECT_TRUE(step.Execute(mesh.GetSubMesh(0), progress, *params).empty());
}

}  // namespace
}
