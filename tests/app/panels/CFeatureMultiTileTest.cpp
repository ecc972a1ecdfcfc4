// The multi-tile panel's commands without a display: the island-group command a typed count queues
// and the local row count.
#include "app/panels/CFeatureMultiTile.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

namespace {

using apptest::CAppHarness;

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

TEST_F(CFeatureMultiTileTest, WhileItsSectionIsCollapsedTheLocalRowCountWaitsForTheSectionToOpen)
{
  // The section's toggle, as the UV side panel binds it to the panel's visibility.
  tiles->SetVisibleCondition(NJIX::CRef(new CBinder("Prefs.UI.Display.MultiTile", NJIX::CVal())));
  ASSERT_FALSE(h.app.GetPrefs().GetBool("UI.Display.MultiTile"));
  Spin(JIXID_MULTI_TILE_NBV_UI, 2);
  // One more refresh as it is hidden, then none.
  Spin(JIXID_MULTI_TILE_NBV_UI, 4);
  EXPECT_EQ(Root().GetInt("TopoStable.NV"), 4);
  EXPECT_EQ(tiles->GetInt("NV"), 2);
  layouttest::Set(h, "Prefs.UI.Display.MultiTile", NJIX::CRef(true));
  EXPECT_EQ(tiles->GetInt("NV"), 4);
}
