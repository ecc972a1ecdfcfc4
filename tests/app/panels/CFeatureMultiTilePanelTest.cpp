// The multi-tile panel on a screen (Xvfb in CI) over the real command table: the counts typed into
// their fields, the tile-id radios and Redistribute pressed through the events they send; the
// logged lines, the library's tile groups and the information box's test hook as oracles.
#include "app/panels/CFeatureMultiTile.h"

#include "app/commands/NCommandTable.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using apptest::CAppHarness;

class CFeatureMultiTilePanelTest : public ::testing::Test {
protected:
  CFeatureMultiTilePanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    tiles = static_cast<CFeatureMultiTile*>(
        &h.app.RegCustom(JIXID_CUSTOM_MULTI_TILE_UI, "JIXID_CUSTOM_MULTI_TILE_UI",
                         std::make_unique<CFeatureMultiTile>(nullptr, JIXID_CUSTOM_MULTI_TILE_UI)));
    frame = new wxFrame(nullptr, wxID_ANY, "Multi-Tile", wxPoint(0, 0), wxSize(300, 100));
    tiles->CreateWindow(frame, JIXID_CUSTOM_MULTI_TILE_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    wxYield();
    tiles->askInformation = [this](const std::string& message, bool& dontShowAgain) {
      shown.push_back(message);
      dontShowAgain = tickDontShow;
      return true;
    };
    // Two quads in the first tile, one in the second.
    layouttest::LoadThreeIslands(h, home.Folder());
  }
  ~CFeatureMultiTilePanelTest() override
  {
    frame->Destroy();
    wxYield();
  }

  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  void Type(JIXIDS id, int value)
  {
    paneltest::Spin(h, Control(id), id, value);
  }
  // A click on the text toggle or radio of `id`: the event it sends with its new state.
  void Click(JIXIDS id)
  {
    auto* toggle = dynamic_cast<CJIXToggleButton*>(Control(id));
    ASSERT_NE(toggle, nullptr) << id;
    paneltest::ClickToggle(h, toggle, id, !toggle->value);
  }
  bool Lit(JIXIDS id) const { return dynamic_cast<CJIXToggleButton&>(*Control(id)).value; }
  int Shown(JIXIDS id) const { return int(dynamic_cast<CJIXCtrlInt&>(*Control(id)).GetValue()); }
  const NJIX::CVal& Root() const { return *h.app.GetLib().GetMultiMesh().GetRef("RootGroup"); }
  // The tiles of the root group as "Tile_u_v" names.
  std::vector<std::string> Tiles() const
  {
    std::vector<std::string> names;
    for (const NJIX::CTable::CElem& child : Root().GetTable("Children").GetElems())
      if (child.Ref()->GetBool("IsTile"))
        names.push_back(child.GetName());
    return names;
  }
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end());
  }
  std::size_t LineCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureMultiTile* tiles = nullptr;
  wxFrame* frame = nullptr;
  std::vector<std::string> shown;
  bool tickDontShow = false;
};

}

TEST_F(CFeatureMultiTilePanelTest, ThreeColumnsOnATwoByTwoGridAddTheThirdColumnsTiles)
{
  Type(JIXID_MULTI_TILE_NBV_UI, 2);
  ASSERT_EQ(Root().GetInt("TopoStable.NU"), 2);
  ASSERT_EQ(Root().GetInt("TopoStable.NV"), 2);
  EXPECT_EQ(Shown(JIXID_MULTI_TILE_NBU_UI), 2);
  EXPECT_EQ(Shown(JIXID_MULTI_TILE_NBV_UI), 2);

  const std::size_t from = LineCount();
  Type(JIXID_MULTI_TILE_NBU_UI, 3);
  EXPECT_EQ(LinesSince(from),
            (std::vector<std::string>{"JixIslandGroups({Mode=\"SetMultiTileLayout\", WorkingSet=\"Visible\", "
                                      "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", "
                                      "GroupPath=\"RootGroup\", TileColumns=3})\n"}));
  EXPECT_EQ(Root().GetInt("TopoStable.NU"), 3);
  EXPECT_EQ(Root().GetInt("TopoStable.NV"), 2);
  for (const char* name : {"Tile_2_0", "Tile_2_1"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Root().Exists(std::string("Children.") + name));
    const NJIX::CVal& tile = Root().Get(std::string("Children.") + name);
    EXPECT_TRUE(tile.GetBool("IsTile"));
    EXPECT_EQ(tile.GetInt("TopoStable.U"), 2);
    EXPECT_EQ(tile.GetInt("TopoStable.V"), name[7] - '0');
  }
  EXPECT_EQ(Tiles().size(), 6u);
  EXPECT_EQ(Shown(JIXID_MULTI_TILE_NBU_UI), 3);
  EXPECT_EQ(tiles->GetInt("NV"), 2);
}

TEST_F(CFeatureMultiTilePanelTest, FewerRowsFoldTheOuterTilesContentIntoTheRootGroup)
{
  Type(JIXID_MULTI_TILE_NBV_UI, 3);
  ASSERT_EQ(Tiles().size(), 6u);
  // The third island moves into the tile of row 2.
  NJIX::CVal into(NJIX::VT_TABLE);
  into.Add("Mode", NJIX::CRef("DefineGroup"));
  into.Add("GroupPath", NJIX::CRef("RootGroup.Children.Tile_1_2"));
  into.Add("IslandIDs", NJIX::CRef(std::vector<int>{2}));
  layouttest::Run(h, JIXID_CMD_ISLAND_GROUPS, into);

  Type(JIXID_MULTI_TILE_NBV_UI, 1);
  EXPECT_EQ(Root().GetInt("TopoStable.NV"), 1);
  EXPECT_EQ(Tiles(), (std::vector<std::string>{"Tile_0_0", "Tile_1_0"}));
  EXPECT_EQ(tiles->GetInt("NV"), 1);
  // The removed tile's island now sits in the root group itself.
  const std::vector<int>& rootIslands = Root().GetInts("IslandIDs");
  EXPECT_NE(std::find(rootIslands.begin(), rootIslands.end(), 2), rootIslands.end());
}

TEST_F(CFeatureMultiTilePanelTest, SwitchingRedistributeOffExplainsItOnceUntilToldNotTo)
{
  CAppPrefs& prefs = h.app.GetPrefs();
  ASSERT_TRUE(prefs.GetBool("Layout.DistributeEvenly"));
  ASSERT_TRUE(Lit(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE));

  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  EXPECT_FALSE(prefs.GetBool("Layout.DistributeEvenly"));
  EXPECT_FALSE(Lit(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE));
  EXPECT_EQ(shown, (std::vector<std::string>{CFeatureMultiTile::kRedistributeWarning}));
  // Back on: nothing to explain.
  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  EXPECT_TRUE(prefs.GetBool("Layout.DistributeEvenly"));
  EXPECT_EQ(shown.size(), 1u);

  // Off again, ticking "Don't show this dialog again": shown, then never again.
  tickDontShow = true;
  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_FALSE(prefs.GetBool("UI.WarningBox.Redistribute"));
  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  EXPECT_FALSE(prefs.GetBool("Layout.DistributeEvenly"));
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_FALSE(prefs.GetBool("UI.WarningBox.Redistribute"));
}

TEST_F(CFeatureMultiTilePanelTest, TheTileIdRadiosAreOneGroupOnTheirPreference)
{
  const JIXIDS radios[] = {JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI, JIXID_MULTI_TILE_ID_DISPLAY_U0_V0_UI,
                           JIXID_MULTI_TILE_ID_DISPLAY_U1_V1_UI};
  const char* const values[] = {"UDim", "_u_v", "_U_V"};
  ASSERT_EQ(h.app.GetPrefs().GetString("Viewport.TileIDDisplay"), "_U_V");
  for (int pressed = 0; pressed < 3; ++pressed) {
    SCOPED_TRACE(values[pressed]);
    Click(radios[pressed]);
    EXPECT_EQ(h.app.GetPrefs().GetString("Viewport.TileIDDisplay"), values[pressed]);
    for (int radio = 0; radio < 3; ++radio)
      EXPECT_EQ(Lit(radios[radio]), radio == pressed) << values[radio];
  }
  // A value that is none of the three lights none.
  layouttest::Set(h, "Prefs.Viewport.TileIDDisplay", NJIX::CRef("Other"));
  for (const JIXIDS radio : radios)
    EXPECT_FALSE(Lit(radio)) << NJixIds::MacroName(radio);
}

TEST_F(CFeatureMultiTilePanelTest, TheRealInformationBoxClosedByEscapeLeavesRedistributeOff)
{
  tiles->askInformation = nullptr;
  // Escape pressed in the box once it is up: the key goes to the dialog as a real one does.
  paneltest::CEscapeModal escape(wxID_OK);
  Click(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE);
  escape.Stop();
  EXPECT_EQ(escape.shown, "Information");
  EXPECT_FALSE(escape.forced) << "Escape did not close the box";
  // The box only informs: the switch stays off, the box will be shown next time, hotkeys are back.
  EXPECT_FALSE(h.app.GetPrefs().GetBool("Layout.DistributeEvenly"));
  EXPECT_TRUE(h.app.GetPrefs().GetBool("UI.WarningBox.Redistribute"));
  EXPECT_TRUE(h.app.HotkeysEnabled());
}
