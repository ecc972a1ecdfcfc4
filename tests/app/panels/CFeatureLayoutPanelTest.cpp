// The layout panel on a screen (Xvfb in CI) over the real command table: its controls pressed
// through the events they send, the logged command lines and the saved OBJ as oracles, the Fit and
// Squarify warnings answered by the panel's test hook.
#include "app/panels/CFeatureLayout.h"

#include "app/commands/NCommandTable.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CCommandEvent.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXPanel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using apptest::CAppHarness;

class CFeatureLayoutPanelTest : public ::testing::Test {
protected:
  CFeatureLayoutPanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
                    std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI));
    layout = static_cast<CFeatureLayout*>(
        &h.app.RegCustom(JIXID_CUSTOM_LAYOUT_UI, "JIXID_CUSTOM_LAYOUT_UI",
                         std::make_unique<CFeatureLayout>(nullptr, JIXID_CUSTOM_LAYOUT_UI)));
    frame = new wxFrame(nullptr, wxID_ANY, "Layout", wxPoint(0, 0), wxSize(700, 200));
    panel = new CJIXPanel(wxHORIZONTAL, frame, "Layout", -1, CJIXPanel::STYLE_NO_TOGGLE, wxALL | wxEXPAND, 0);
    // As the main window places it: the unhideable part, then the hideable one.
    for (int kind : {2, 1})
      panel->Add(layout->CreateWindow(panel, JIXID_CUSTOM_LAYOUT_UI, CFeature::WIN_TYPES(kind), wxDefaultSize, ""), 0,
                 wxEXPAND, 0, 0);
    frame->Show();
    wxYield();
    layout->askWarning = [this](const std::string& message, bool& dontShowAgain) {
      warnings.push_back(message);
      dontShowAgain = tickDontShow;
      return answerOk;
    };
  }
  ~CFeatureLayoutPanelTest() override
  {
    frame->Destroy();
    wxYield();
  }

  void Set(const std::string& path, NJIX::CRef value) { layouttest::Set(h, path, std::move(value)); }
  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  // Presses the control of `id` through the event it sends and runs the queue; an id without a
  // control in the panel (82) takes the route of its menu item and hotkey, its feature's event.
  void Press(JIXIDS id)
  {
    if (id == JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE) {
      ASSERT_EQ(Control(id), nullptr);
      CCommandEvent event;
      event.id = id;
      layout->SetFeat(id).OnCommandEvent(event);
      ASSERT_TRUE(h.Drain());
      return;
    }
    paneltest::Click(h, Control(id), id);
  }
  // Switches the text toggle of `id` on through the event it sends.
  void Switch(JIXIDS id)
  {
    paneltest::ClickToggle(h, Control(id), id, true);
  }
  void Type(JIXIDS id, double value)
  {
    wxWindow* field = Control(id);
    ASSERT_NE(field, nullptr) << id;
    wxSpinDoubleEvent typed(wxEVT_SPINCTRLDOUBLE, int(id), value);
    typed.SetEventObject(field);
    field->ProcessWindowEvent(typed);
    ASSERT_TRUE(h.Drain());
  }
  // The logged command lines since `from`.
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end());
  }
  // Whether the number field of `id` takes input (a disabled field keeps its window enabled).
  bool Editable(JIXIDS id) const { return dynamic_cast<CJIXCtrlNumberBase&>(*Control(id)).GetPlusButton()->IsEnabled(); }
  std::size_t LineCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }
  // The UVs of the saved OBJ, read back from its "vt" lines.
  std::vector<std::pair<double, double>> SavedUVs()
  {
    const fs::path path = home.Folder() / "saved.obj";
    NJIX::CVal save(NJIX::VT_TABLE);
    save.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    save.Set("File").Add("Path", NJIX::CRef(path.string()));
    layouttest::Run(h, JIXID_CMD_SAVE, save);
    std::ifstream in(path);
    std::vector<std::pair<double, double>> uvs;
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("vt ", 0) == 0) {
        std::istringstream fields(line.substr(3));
        double u = 0, v = 0;
        fields >> u >> v;
        uvs.push_back({u, v});
      }
    return uvs;
  }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureLayout* layout = nullptr;
  wxFrame* frame = nullptr;
  CJIXPanel* panel = nullptr;
  std::vector<std::string> warnings;
  bool answerOk = true;
  bool tickDontShow = false;
};

const char* const kPackLine =
    "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
    "Translate=true, LayoutScalingMode=2, Scaling={Mode=2}})\n";

}

TEST_F(CFeatureLayoutPanelTest, ButtonsQueueTheGoldenCommandLines)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  const std::string evenly =
      "JixIslandGroups({Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible\", "
      "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", UseTileLocks=true, UseIslandLocks=true})\n";
  const std::string frozen =
      "JixIslandGroups({Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible\", "
      "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", FreezeIslands=true, UseTileLocks=true, "
      "UseIslandLocks=true})\n";
  struct CCase {
    JIXIDS id;
    std::vector<std::string> lines;
  };
  const std::vector<CCase> cases = {
      {JIXID_PACK_UI, {evenly, kPackLine}},
      {JIXID_PACK_TRANSLATE_ONLY_UI,
       {evenly, "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
                "Translate=true, LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}})\n"}},
      {JIXID_FIT_UI,
       {frozen, "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
                "LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}})\n"}},
      {JIXID_SQUARIFY_UI,
       {frozen, "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
                "LayoutScalingMode=3, Rotate={Mode=0}, Scaling={Mode=0}})\n"}},
      {JIXID_ISLAND_RESCALE_1_1_UI,
       {"JixDeform({WorkingSet=\"Visible\", PrimType=\"Island\", CenterMode=\"MultiCOG\", ResetIslandScale=true, "
        "Transform={ 1, 0, 0, 0, 1, 0, 0, 0, 1}, IDs={ 0, 1, 2}})\n"}},
      // The average ratio of the islands as the packs above left them.
      {JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI,
       {"JixDeform({WorkingSet=\"Visible\", PrimType=\"Island\", CenterMode=\"MultiCOG\", ResetIslandScale=true, "
        "Transform={ 1, 0, 0, 0, 1, 0, 0, 0, 1}, IDs={ 0, 1, 2}})\n"}},
      {JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE,
       {"JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
        "LayoutScalingMode=0, Rotate={Mode=0}, Scaling={Mode=4}})\n"}},
      // The islands as the fitted packs above left them.
      {JIXID_ISLAND_DENSITY_PICK_UI,
       {"JixSet({Path=\"Vars.TexelDensity\", Value=0.9999999999999998})\n"}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    const std::size_t from = LineCount();
    Press(c.id);
    EXPECT_EQ(LinesSince(from), c.lines);
  }
  // Fit and Squarify each asked once.
  EXPECT_EQ(warnings, (std::vector<std::string>{CFeatureLayout::kFitWarning, CFeatureLayout::kSquarifyWarning}));
}

TEST_F(CFeatureLayoutPanelTest, PackLeavesEveryIslandInTheTile)
{
  // Islands outside the tile on every side, one of them larger than the tile.
  layouttest::LoadObj(h, home.Folder(), layouttest::QuadsObj({{5.0, 5.0}, {-3.0, 2.0}, {0.5, -4.0}}, 0.4));
  Press(JIXID_PACK_UI);
  const auto uvs = SavedUVs();
  ASSERT_EQ(uvs.size(), 12u);
  for (const auto& [u, v] : uvs) {
    EXPECT_GE(u, -1e-9);
    EXPECT_LE(u, 1.0 + 1e-9);
    EXPECT_GE(v, -1e-9);
    EXPECT_LE(v, 1.0 + 1e-9);
  }
}

TEST_F(CFeatureLayoutPanelTest, PackWithTilesLeavesIslandsOutsideEveryTileInATile)
{
  layouttest::LoadObj(h, home.Folder(), layouttest::QuadsObj({{5.0, 5.0}, {-3.0, 2.0}, {0.2, 0.2}}, 0.3));
  NJIX::CVal grid(NJIX::VT_TABLE);
  grid.Add("Mode", NJIX::CRef("SetMultiTileLayout"));
  grid.Add("TileColumns", NJIX::CRef(2));
  grid.Add("TileRows", NJIX::CRef(1));
  layouttest::Run(h, JIXID_CMD_ISLAND_GROUPS, grid);
  Set("Prefs.Layout.DistributeEvenly", NJIX::CRef(false));
  const std::size_t from = LineCount();
  Press(JIXID_PACK_UI);
  // Without the distribution only the pack runs.
  EXPECT_EQ(LinesSince(from), std::vector<std::string>{kPackLine});
  for (const auto& [u, v] : SavedUVs()) {
    EXPECT_GE(u, -1e-9);
    EXPECT_LE(u, 2.0 + 1e-9);
    EXPECT_GE(v, -1e-9);
    EXPECT_LE(v, 1.0 + 1e-9);
  }
}

TEST_F(CFeatureLayoutPanelTest, FitWarningCancelledPostsNothingAndDontShowAgainSticks)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  // Escape closes the box as Cancel: nothing is posted.
  answerOk = false;
  std::size_t from = LineCount();
  Press(JIXID_FIT_UI);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(LinesSince(from).empty());
  EXPECT_TRUE(h.app.GetPrefs().GetBool("UI.WarningBox.BestFit"));
  // Ticked and cancelled: still nothing, and the next Fit asks no more.
  tickDontShow = true;
  Press(JIXID_FIT_UI);
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(LinesSince(from).empty());
  EXPECT_FALSE(h.app.GetPrefs().GetBool("UI.WarningBox.BestFit"));
  Press(JIXID_FIT_UI);
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(LinesSince(from).size(), 2u);
  // The menu hotkeys were off while the box was up, and on again after.
  EXPECT_FALSE(h.port.accelerators.empty());
  EXPECT_TRUE(h.app.HotkeysEnabled());
}

TEST_F(CFeatureLayoutPanelTest, DensityToolsMeasureAndRefuseZeroAreas)
{
  // Two quads of 3D area 1 with UV area 0.25 each: the ratio is 0.5 / 2, the density its root.
  std::ostringstream obj;
  for (int q = 0; q < 2; ++q) {
    const double x = 2.0 * q;
    const double u = 0.5 * q;
    obj << "v " << x << " 0 0\nv " << x + 1 << " 0 0\nv " << x + 1 << " 1 0\nv " << x << " 1 0\n";
    obj << "vt " << u << " 0\nvt " << u + 0.5 << " 0\nvt " << u + 0.5 << " 0.5\nvt " << u << " 0.5\n";
    const int b = 4 * q + 1;
    obj << "f " << b << '/' << b << ' ' << b + 1 << '/' << b + 1 << ' ' << b + 2 << '/' << b + 2 << ' ' << b + 3
        << '/' << b + 3 << "\n";
  }
  layouttest::LoadObj(h, home.Folder(), obj.str());
  Press(JIXID_ISLAND_DENSITY_PICK_UI);
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("TexelDensity"), 0.5);
  // Uniform density 0.25 halves the set about its centre.
  Set("Vars.TexelDensity", NJIX::CRef(0.25));
  std::size_t from = LineCount();
  Press(JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI);
  EXPECT_EQ(LinesSince(from), std::vector<std::string>{
                                  "JixDeform({WorkingSet=\"Visible\", PrimType=\"Island\", CenterMode=\"COG\", "
                                  "Transform={ 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}, IDs={ 0, 1}})\n"});

  // Islands whose UVs collapsed to a point have no UV area: a message, never an infinite matrix.
  std::ostringstream flat;
  flat << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.3 0.3\nf 1/1 2/1 3/1 4/1\n";
  layouttest::LoadObj(h, home.Folder(), flat.str());
  for (const JIXIDS id : {JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI, JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI}) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    from = LineCount();
    const std::size_t boxes = h.port.BoxTitles().size();
    Press(id);
    EXPECT_TRUE(LinesSince(from).empty());
    ASSERT_EQ(h.port.BoxTitles().size(), boxes + 1);
    EXPECT_EQ(h.port.BoxTitles().back(), "Message");
    EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_INFO).back(), CFeatureLayout::kNoAreaMessage);
  }
  // With no island to take in island mode, the selection rescale asks for one.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  Press(JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI);
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_INFO).back(), "Please select some island(s) before");
}

TEST_F(CFeatureLayoutPanelTest, TitleAndFieldsFollowTheSelection)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  EXPECT_EQ(panel->GetTitle(), "Layout [Global]");
  EXPECT_EQ(panel->GetTitleFollow(), "");
  EXPECT_TRUE(Editable(JIXID_MARGIN_SIZE_UI));

  // Two selected islands with different spacings in island mode: "(?)" and the island count.
  NJIX::CVal spacing(NJIX::VT_TABLE);
  spacing.Add("IslandIDs", NJIX::CRef(std::vector<int>{0}));
  spacing.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
  spacing.Set("Properties").Add("Pack", NJIX::CRef(NJIX::VT_TABLE));
  spacing.Set("Properties").Set("Pack").Add("SpacingSize", NJIX::CRef(0.02));
  layouttest::Run(h, JIXID_CMD_ISLAND_PROPERTIES, spacing);
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {0, 1});
  EXPECT_EQ(panel->GetTitle(), "Layout ");
  EXPECT_EQ(panel->GetTitleFollow(), "[2 island(s)] ");
  EXPECT_EQ(layout->GetDouble("SpacingSize"), double(std::numeric_limits<float>::max()));
  EXPECT_FALSE(Editable(JIXID_MARGIN_SIZE_UI));

  // A tile and a regular group, no island: both counts; the border typed goes to both groups.
  layouttest::LoadThreeIslands(h, home.Folder());
  layouttest::SelectGroups(h, {"Pair", "Tile_1_0"});
  EXPECT_EQ(panel->GetTitleFollow(), "[1 group(s)] [1 tile(s)]");
  const std::size_t from = LineCount();
  Type(JIXID_SPACING_SIZE_UI, 0.03);
  const auto lines = LinesSince(from);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("Mode=\"SetGroupsProperties\""), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("\"RootGroup.Children.Pair\""), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("\"RootGroup.Children.Tile_1_0\""), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("SpacingSize=0.03"), std::string::npos) << lines.front();
  EXPECT_DOUBLE_EQ(layout->GetDouble("SpacingSize"), 0.03);
}

TEST_F(CFeatureLayoutPanelTest, PixelUnitsScaleTheLengthFields)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Type(JIXID_SPACING_SIZE_UI, 0.00390625);
  auto* spacing = dynamic_cast<CJIXCtrlDouble*>(Control(JIXID_SPACING_SIZE_UI));
  ASSERT_NE(spacing, nullptr);
  EXPECT_FALSE(Editable(JIXID_PACK_MAP_REZ_UI));
  Switch(JIXID_LAYOUT_UNIT_PIXEL_UI);
  EXPECT_FALSE(h.app.GetPrefs().GetBool("UI.DisplayRealDim"));
  EXPECT_TRUE(Editable(JIXID_PACK_MAP_REZ_UI));
  EXPECT_EQ(spacing->GetEntry()->GetValue(), "4");
  Switch(JIXID_LAYOUT_UNIT_REAL_UI);
  EXPECT_EQ(spacing->GetEntry()->GetValue(), "0.00390625");
}

TEST_F(CFeatureLayoutPanelTest, TheRealFitWarningClosedByEscapePostsNothing)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  layout->askWarning = nullptr;
  // Escape pressed in the box once it is up: the key goes to the dialog as a real one does.
  paneltest::CEscapeModal escape(wxID_CANCEL);
  const std::size_t from = LineCount();
  Press(JIXID_FIT_UI);
  escape.Stop();
  EXPECT_EQ(escape.shown, "Information");
  EXPECT_FALSE(escape.forced) << "Escape did not close the box";
  EXPECT_TRUE(LinesSince(from).empty());
  EXPECT_TRUE(h.app.GetPrefs().GetBool("UI.WarningBox.BestFit"));
  EXPECT_TRUE(h.app.HotkeysEnabled());
}
