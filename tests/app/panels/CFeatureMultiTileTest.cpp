// The tile grid's arithmetic and the multi-tile panel's commands without a display: the cell of a
// UV point, the local row count, and the island-group command a typed count queues.
#include "app/panels/CFeatureMultiTile.h"

#include "app/commands/NCommandTable.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CCommandEvent.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

namespace {

using apptest::CAppHarness;
using CCell = CFeatureMultiTile::CCell;

class CFeatureMultiTileTest : public ::testing::Test {
protected:
  CFeatureMultiTileTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    tiles = static_cast<CFeatureMultiTile*>(
        &h.app.RegCustom(JIXID_CUSTOM_MULTI_TILE_UI, "JIXID_CUSTOM_MULTI_TILE_UI",
                         std::make_unique<CFeatureMultiTile>(nullptr, JIXID_CUSTOM_MULTI_TILE_UI)));
  }
  void Spin(JIXIDS id, int value)
  {
    CCommandEvent event;
    event.id = id;
    event.integer = value;
    tiles->SetFeat(id).OnSpinEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  const NJIX::CVal& Root() const { return *h.app.GetLib().GetMultiMesh().GetRef("RootGroup"); }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureMultiTile* tiles = nullptr;
};

}

TEST(CFeatureMultiTileCell, APointOnATilesLowSideBelongsToThatTile)
{
  struct CCase {
    const char* name;
    NJIX::CVector3 point, offset, size;
    CCell cell;
  };
  const NJIX::CVector3 origin(0, 0, 0), unit(1, 1, 1);
  const CCase cases[] = {
      {"centre exactly on u = 1", NJIX::CVector3(1.0, 0.5, 0), origin, unit, {1, 0}},
      {"just left of u = 1", NJIX::CVector3(0.999999, 0.5, 0), origin, unit, {0, 0}},
      {"centre at u = 1.3", NJIX::CVector3(1.3, 0.2, 0), origin, unit, {1, 0}},
      {"exactly on v = 2", NJIX::CVector3(0.5, 2.0, 0), origin, unit, {0, 2}},
      {"left of and under the grid", NJIX::CVector3(-0.2, -1.5, 0), origin, unit, {-1, -2}},
      {"moved and stretched tile", NJIX::CVector3(2.5, -0.5, 0), NJIX::CVector3(0.5, -1, 0), NJIX::CVector3(2, 0.5, 1),
       {1, 1}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CFeatureMultiTile::TileOf(c.point, c.offset, c.size), c.cell);
  }
}

TEST_F(CFeatureMultiTileTest, TheCellOfAPointReadsTheLibrarysTile)
{
  EXPECT_EQ(CFeatureMultiTile::TileOf(NJIX::CVector3(1.0, 0.5, 0)), (CCell{1, 0}));
  CFeatureUVTile::SetReferenceTileBox(NJIX::CVector3(0.5, 0.0, 0.0), NJIX::CVector3(2.0, 1.0, 1.0));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(CFeatureMultiTile::TileOf(NJIX::CVector3(1.0, 0.5, 0)), (CCell{0, 0}));
  EXPECT_EQ(CFeatureMultiTile::TileOf(NJIX::CVector3(2.5, 1.5, 0)), (CCell{1, 1}));
}

TEST_F(CFeatureMultiTileTest, ATypedCountLaysTheGridOutAgainKeepingTheOtherCount)
{
  Spin(JIXID_MULTI_TILE_NBU_UI, 2);
  Spin(JIXID_MULTI_TILE_NBV_UI, 3);
  EXPECT_EQ(Root().GetInt("TopoStable.NU"), 2);
  EXPECT_EQ(Root().GetInt("TopoStable.NV"), 3);
  // The refresh copies the row count into the panel's "NV".
  EXPECT_EQ(tiles->GetInt("NV"), 3);
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "JixIslandGroups({Mode=\"SetMultiTileLayout\", WorkingSet=\"Visible\", "
                          "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", GroupPath=\"RootGroup\", "
                          "TileRows=3})\n");
  for (const char* name : {"Tile_0_0", "Tile_1_0", "Tile_0_2", "Tile_1_2"})
    EXPECT_TRUE(Root().Exists(std::string("Children.") + name)) << name;

  // Other ids are not the panel's counts: nothing is queued.
  const std::size_t before = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  CCommandEvent other;
  other.id = JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI;
  other.integer = 4;
  tiles->OnSpinEvent(other);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), before);
}
