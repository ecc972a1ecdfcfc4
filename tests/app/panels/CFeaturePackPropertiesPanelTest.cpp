// The packing properties panel on a screen (Xvfb in CI) over the real command table: its controls
// pressed through the events they send, the logged command lines and the pack tables read back as
// oracles, the lock and texel-density warnings answered by the panel's test hook; the outline of the
// locked islands read back from the pixels the UV and 3D views paint.
#include "app/panels/CFeaturePackProperties.h"

#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXSlider.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <utility>

namespace {

using apptest::CAppHarness;

class CFeaturePackPropertiesPanelTest : public ::testing::Test {
protected:
  CFeaturePackPropertiesPanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
                    std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI));
    pack = static_cast<CFeaturePackProperties*>(
        &h.app.RegCustom(JIXID_CUSTOM_PACK_PROPERTIES_UI, "JIXID_CUSTOM_PACK_PROPERTIES_UI",
                         std::make_unique<CFeaturePackProperties>(nullptr, JIXID_CUSTOM_PACK_PROPERTIES_UI)));
    frame = new wxFrame(nullptr, wxID_ANY, "Packing", wxPoint(0, 0), wxSize(1200, 250));
    panel = new CJIXPanel(wxHORIZONTAL, frame, "Packing Properties", -1, CJIXPanel::STYLE_NO_TOGGLE,
                          wxALL | wxEXPAND, 0);
    panel->Add(pack->CreateWindow(panel, JIXID_CUSTOM_PACK_PROPERTIES_UI, CFeature::WIN_TYPES(0), wxDefaultSize, ""),
               0, wxEXPAND, 0, 0);
    frame->Show();
    wxYield();
    pack->askWarning = [this](const std::string& message, bool& dontShowAgain) {
      warnings.push_back(message);
      dontShowAgain = false;
      return answerOk;
    };
  }
  ~CFeaturePackPropertiesPanelTest() override
  {
    frame->Destroy();
    wxYield();
  }

  void Set(const std::string& path, NJIX::CRef value) { layouttest::Set(h, path, std::move(value)); }
  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  // Switches the toggle of `id` on through the event it sends and runs the queue.
  void Switch(JIXIDS id)
  {
    paneltest::ClickToggle(h, Control(id), id, true);
  }
  void TypeInt(JIXIDS id, int value)
  {
    paneltest::Spin(h, Control(id), id, value);
  }
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end());
  }
  std::size_t LineCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }
  std::vector<std::string> Press(JIXIDS id)
  {
    const std::size_t from = LineCount();
    Switch(id);
    return LinesSince(from);
  }
  const NJIX::CVal& Root() const { return CAppData::GetLib().GetMultiMesh().Get("RootGroup.TopoStable.Pack"); }
  const NJIX::CVal& Island(int id) const { return *CAppData::GetLib().GetMultiMesh().GetSubMeshRef(unsigned(id)); }
  bool Pressed(JIXIDS id) const
  {
    for (wxWindow* w = Control(id); w != nullptr; w = w->GetParent())
      if (auto* toggle = dynamic_cast<CJIXToggleButton*>(w))
        return toggle->value;
    ADD_FAILURE() << "no toggle " << id;
    return false;
  }
  std::string FieldText(JIXIDS id) const
  {
    auto* field = dynamic_cast<CJIXCtrlNumberBase*>(Control(id));
    return field != nullptr && field->GetEntry() != nullptr ? field->GetEntry()->GetValue().ToStdString() : "";
  }
  void GiveGroupsResolutions()
  {
    for (const auto& [path, quality] : {std::pair{"RootGroup.Children.Pair", 200}, {"RootGroup.Children.Tile_1_0", 500}}) {
      NJIX::CVal props(NJIX::VT_TABLE);
      props.Add("Mode", NJIX::CRef("SetGroupsProperties"));
      props.Add("GroupPaths", NJIX::CRef(std::vector<std::string>{path}));
      props.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
      props.Set("Properties").Add("Pack.Resolution", NJIX::CRef(quality));
      layouttest::Run(h, JIXID_CMD_ISLAND_GROUPS, props);
    }
  }

  apptest::CTempHome home;
  CAppHarness h;
  CFeaturePackProperties* pack = nullptr;
  wxFrame* frame = nullptr;
  CJIXPanel* panel = nullptr;
  std::vector<std::string> warnings;
  bool answerOk = true;
};

bool Has(const std::string& line, const std::string& part)
{
  return line.find(part) != std::string::npos;
}

// The logged group command setting `properties` on `paths` (a Lua list body).
std::string GroupLine(const std::string& paths, const std::string& properties)
{
  return "JixIslandGroups({Mode=\"SetGroupsProperties\", WorkingSet=\"Visible\", "
         "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", GroupPaths={ " +
         paths + " }, Properties={Pack={" + properties + "}}})\n";
}

// The logged island command setting `properties` on the islands `ids` (a Lua list body); `remove`:
// with the merge policy that removes the key instead.
std::string IslandLine(const std::string& ids, const std::string& properties, bool remove)
{
  return "JixIslandProperties({MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", IslandIDs={ " + ids +
         "}, Properties={Pack={" + properties + "}}" + (remove ? ", MergingPolicy=524306" : "") + "})\n";
}

}

TEST_F(CFeaturePackPropertiesPanelTest, WithNothingSelectedTheControlsEditTheRootGroup)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  EXPECT_EQ(panel->GetTitle(), "Packing Properties [Global]");
  EXPECT_TRUE(Pressed(JIXID_PACK_ALGO_REZ_NORMAL_UI));
  EXPECT_TRUE(Pressed(JIXID_PACK_MUTATIONS_1_UI));
  EXPECT_TRUE(Pressed(JIXID_PACK_PROPERTIES_ROTATE_VERTICAL_UI));
  EXPECT_TRUE(Pressed(JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI));
  EXPECT_TRUE(Pressed(JIXID_PACK_PROPERTIES_STEP_ROT_UNSET_UI));

  struct CCase {
    JIXIDS id;
    std::string line;
  };
  const std::vector<CCase> cases = {
      {JIXID_PACK_ALGO_REZ_NORMAL_UI, GroupLine("\"RootGroup\"", "Resolution=200")},
      {JIXID_PACK_ALGO_REZ_HIGH_UI, GroupLine("\"RootGroup\"", "Resolution=500")},
      {JIXID_PACK_PROPERTIES_ROTATE_X2V_UI, GroupLine("\"RootGroup\"", "Rotate={Mode=3}")},
      {JIXID_PACK_PROPERTIES_STEP_ROT_45_UI, GroupLine("\"RootGroup\"", "Rotate={Step=45}")},
      {JIXID_PACK_MUTATIONS_10_UI, GroupLine("\"RootGroup\"", "MaxMutations=10")},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    EXPECT_EQ(Press(c.id), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(Root().GetInt("Resolution"), 500);
  EXPECT_EQ(Root().GetInt("Rotate.Mode"), 3);
  EXPECT_DOUBLE_EQ(Root().GetDouble("Rotate.Step"), 45.0);
  // The refresh shows the new global values.
  EXPECT_TRUE(Pressed(JIXID_PACK_ALGO_REZ_HIGH_UI));
  EXPECT_FALSE(Pressed(JIXID_PACK_ALGO_REZ_NORMAL_UI));
  EXPECT_TRUE(Pressed(JIXID_PACK_PROPERTIES_ROTATE_X2V_UI));

  // Typing into the quality field sends the same command as a preset.
  const std::size_t from = LineCount();
  TypeInt(JIXID_PACK_ALGO_REZ_UI, 300);
  const auto typed = LinesSince(from);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_TRUE(Has(typed[0], "Resolution=300")) << typed[0];
  EXPECT_EQ(Root().GetInt("Resolution"), 300);
}

TEST_F(CFeaturePackPropertiesPanelTest, LockAndUnlockReachIslandsAndTiles)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {0, 1});
  layouttest::SelectGroups(h, {"Tile_1_0"});
  EXPECT_EQ(panel->GetTitleFollow(), "[2 island(s)] [1 tile(s)]");

  auto lines = Press(JIXID_PACK_PROPERTIES_LOCK_ENABLED_UI);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], IslandLine("0, 1", "Locked=true", false));
  EXPECT_EQ(lines[1], GroupLine("\"RootGroup.Children.Tile_1_0\"", "Locked=true"));
  EXPECT_TRUE(Island(0).GetBool("TopoStable.Pack.Locked"));
  EXPECT_TRUE(Island(1).GetBool("TopoStable.Pack.Locked"));
  EXPECT_FALSE(Island(2).Exists("TopoStable.Pack.Locked"));
  EXPECT_EQ(pack->GetInt("LockState"), 1);
  // The outline: the four border edges of each locked quad, in black, in the UV view only.
  const auto& drawables = pack->LockedOutline().GetDrawables();
  ASSERT_EQ(drawables.size(), 1u);
  EXPECT_EQ(drawables[0].primSet.GetPrimNB(), 8u);
  EXPECT_EQ(drawables[0].primSet.GetUVW().size(), 48u);
  EXPECT_TRUE(drawables[0].uvOnly);
  EXPECT_FLOAT_EQ(drawables[0].pen.width, 3.0f);
  EXPECT_FLOAT_EQ(drawables[0].pen.colour.r + drawables[0].pen.colour.g + drawables[0].pen.colour.b, 0.0f);

  // Unlock removes the islands' key but stores false on the tile.
  lines = Press(JIXID_PACK_PROPERTIES_LOCK_DISABLED_UI);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], IslandLine("0, 1", "Locked=false", true));
  EXPECT_EQ(lines[1], GroupLine("\"RootGroup.Children.Tile_1_0\"", "Locked=false"));
  EXPECT_FALSE(Island(0).Exists("TopoStable.Pack.Locked"));
  const NJIX::CVal& tile = CAppData::GetLib().GetMultiMesh().Get("RootGroup.Children.Tile_1_0");
  EXPECT_FALSE(tile.GetBool("TopoStable.Pack.Locked"));
  EXPECT_EQ(pack->GetInt("LockState"), 0);
  EXPECT_EQ(pack->LockedOutline().GetDrawables()[0].primSet.GetPrimNB(), 0u);

  // One locked island and one not: the mixed indicator.
  NJIX::CVal lock(NJIX::VT_TABLE);
  lock.Add("IslandIDs", NJIX::CRef(std::vector<int>{0}));
  lock.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
  lock.Set("Properties").Add("Pack.Locked", NJIX::CRef(true));
  layouttest::Run(h, JIXID_CMD_ISLAND_PROPERTIES, lock);
  EXPECT_EQ(pack->GetInt("LockState"), -2);
  // Locked but not selected islands are outlined too.
  layouttest::SelectIslands(h, {1});
  EXPECT_EQ(pack->LockedOutline().GetDrawables()[0].primSet.GetPrimNB(), 4u);
  layouttest::SelectIslands(h, {0, 1});
  EXPECT_TRUE(Pressed(JIXID_PACK_PROPERTIES_LOCK_MIXED_UI));
}

TEST_F(CFeaturePackPropertiesPanelTest, LockWarningCancelledLocksNothing)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Set("Prefs.PackOptions.__BestFit", NJIX::CRef(true));
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {0});
  answerOk = false;
  EXPECT_TRUE(Press(JIXID_PACK_PROPERTIES_LOCK_ENABLED_UI).empty());
  EXPECT_EQ(warnings, std::vector<std::string>{CFeaturePackProperties::kLockWarning});
  EXPECT_FALSE(Island(0).Exists("TopoStable.Pack.Locked"));
}

// Faults mended: each of these did the wrong thing before.

TEST_F(CFeaturePackPropertiesPanelTest, AnglePresetsFollowTheElementMode)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {0, 1});
  // In the edge mode the panel shows the global values: the angle goes there, not to the islands.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(1));
  EXPECT_EQ(panel->GetTitle(), "Packing Properties [Global]");
  const auto lines = Press(JIXID_PACK_PROPERTIES_STEP_ROT_90_UI);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(Has(lines[0], "JixIslandProperties(")) << lines[0];
  EXPECT_EQ(lines[0], GroupLine("\"RootGroup\"", "Rotate={Step=90}"));
  EXPECT_FALSE(Island(0).Exists("TopoStable.Pack.Rotate.Step"));
  EXPECT_DOUBLE_EQ(Root().GetDouble("Rotate.Step"), 90.0);

  // In the island mode the same preset reaches the islands.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  const auto islandLines = Press(JIXID_PACK_PROPERTIES_STEP_ROT_180_UI);
  ASSERT_EQ(islandLines.size(), 1u);
  EXPECT_TRUE(Has(islandLines[0], "JixIslandProperties(")) << islandLines[0];
  EXPECT_DOUBLE_EQ(Island(0).GetDouble("TopoStable.Pack.Rotate.Step"), 180.0);
  EXPECT_DOUBLE_EQ(Root().GetDouble("Rotate.Step"), 90.0);
}

// A slider writes its caption inside its bar: one without a caption, or too narrow for it, is a
// blank dark box (the Step row's angle slider was one).
TEST_F(CFeaturePackPropertiesPanelTest, EveryAngleSliderShowsItsCaption)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  frame->Layout();
  wxYield();
  std::vector<CJIXSlider*> sliders;
  const std::function<void(wxWindow*)> collect = [&](wxWindow* window) {
    if (auto* slider = dynamic_cast<CJIXSlider*>(window))
      sliders.push_back(slider);
    for (wxWindow* child : window->GetChildren())
      collect(child);
  };
  collect(panel);
  ASSERT_GE(sliders.size(), 3u);
  for (CJIXSlider* slider : sliders) {
    SCOPED_TRACE(slider->GetParent()->GetId());
    EXPECT_FALSE(slider->GetCaption().Strip(wxString::both).empty());
    EXPECT_GE(slider->GetSize().x, slider->GetTextExtent(slider->GetCaption()).x);
  }
  auto* step = dynamic_cast<CJIXCtrlNumberBase*>(Control(JIXID_PACK_PROPERTIES_STEP_ROT_UI));
  ASSERT_NE(step, nullptr);
  ASSERT_NE(step->GetSlider(), nullptr);
  EXPECT_EQ(step->GetSlider()->GetCaption(), "Angle");
}

TEST_F(CFeaturePackPropertiesPanelTest, CancelledDensityWarningRestoresTheScalingMode)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Set("Prefs.PackOptions.__BestFit", NJIX::CRef(true));
  ASSERT_EQ(h.app.GetPrefs().GetInt("PackOptions.__ScalingMode"), 2);
  answerOk = false;
  Switch(JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_USER_SPECIFIED_UI);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(h.app.GetPrefs().GetInt("PackOptions.__ScalingMode"), 2);
  answerOk = true;
  Switch(JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_USER_SPECIFIED_UI);
  EXPECT_EQ(h.app.GetPrefs().GetInt("PackOptions.__ScalingMode"), 6);
}

TEST_F(CFeaturePackPropertiesPanelTest, GlobalTogglesWithNothingSelectedQueueNothing)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  for (const JIXIDS id : {JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI, JIXID_PACK_PROPERTIES_MIN_ROT_UNSET_UI,
                          JIXID_PACK_PROPERTIES_MAX_ROT_UNSET_UI, JIXID_PACK_PROPERTIES_STEP_ROT_UNSET_UI}) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    EXPECT_TRUE(Press(id).empty());
  }
  EXPECT_EQ(Root().GetInt("Rotate.Mode"), 2);
  EXPECT_DOUBLE_EQ(Root().GetDouble("Rotate.Max"), 360.0);

  // With islands selected "Global" removes their own value.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {0});
  Press(JIXID_PACK_PROPERTIES_ROTATE_HORIZONTAL_UI);
  EXPECT_EQ(Island(0).GetInt("TopoStable.Pack.Rotate.Mode"), 1);
  EXPECT_FALSE(pack->GetBool("RotStateInherited"));
  EXPECT_EQ(Press(JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI),
            std::vector<std::string>{IslandLine("0", "Rotate={Mode=0}", true)});
  EXPECT_FALSE(Island(0).Exists("TopoStable.Pack.Rotate.Mode"));
  EXPECT_TRUE(pack->GetBool("RotStateInherited"));
}

TEST_F(CFeaturePackPropertiesPanelTest, MixedQualityShowsTheMixedMarker)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  GiveGroupsResolutions();
  layouttest::SelectGroups(h, {"Pair", "Tile_1_0"});
  EXPECT_EQ(pack->GetInt("Resolution"), INT_MAX);
  EXPECT_EQ(FieldText(JIXID_PACK_ALGO_REZ_UI), "(?)");
  for (const JIXIDS id : {JIXID_PACK_ALGO_REZ_FAST_UI, JIXID_PACK_ALGO_REZ_NORMAL_UI, JIXID_PACK_ALGO_REZ_HIGH_UI,
                          JIXID_PACK_ALGO_REZ_GOLD_UI})
    EXPECT_FALSE(Pressed(id)) << id;
  // The same mutations on both read as the common value; different ones as the marker.
  EXPECT_EQ(pack->GetInt("Mutations"), 1);
  EXPECT_EQ(FieldText(JIXID_PACK_MUTATIONS_UI), "1");
  NJIX::CVal props(NJIX::VT_TABLE);
  props.Add("Mode", NJIX::CRef("SetGroupsProperties"));
  props.Add("GroupPaths", NJIX::CRef(std::vector<std::string>{"RootGroup.Children.Pair"}));
  props.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
  props.Set("Properties").Add("Pack.MaxMutations", NJIX::CRef(10));
  layouttest::Run(h, JIXID_CMD_ISLAND_GROUPS, props);
  EXPECT_EQ(pack->GetInt("Mutations"), INT_MAX);
  EXPECT_EQ(FieldText(JIXID_PACK_MUTATIONS_UI), "(?)");
  EXPECT_FALSE(Pressed(JIXID_PACK_MUTATIONS_1_UI));
  EXPECT_FALSE(Pressed(JIXID_PACK_MUTATIONS_10_UI));
}

TEST_F(CFeaturePackPropertiesPanelTest, OutlineAndStackingReachTheirElements)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {2});
  layouttest::SelectGroups(h, {"Pair"});
  // Box mode: the island and the normal group; stacking: the normal group only.
  auto lines = Press(JIXID_PACK_PROPERTIES_BBOX_MODE_ENABLED_UI);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Has(lines[0], "IslandIDs={ 2}")) << lines[0];
  EXPECT_EQ(lines[1], GroupLine("\"RootGroup.Children.Pair\"", "BBoxMode=true"));
  EXPECT_EQ(pack->GetInt("BBoxState"), 1);
  EXPECT_EQ(Press(JIXID_PACK_PROPERTIES_STACKED_ENABLED_UI),
            std::vector<std::string>{GroupLine("\"RootGroup.Children.Pair\"", "Stacked=true")});
  const NJIX::CVal& pair = CAppData::GetLib().GetMultiMesh().Get("RootGroup.Children.Pair");
  EXPECT_TRUE(pair.GetBool("TopoStable.Pack.Stacked"));
  // "Frontier" and "Normal" remove the keys.
  Press(JIXID_PACK_PROPERTIES_BBOX_MODE_DISABLED_UI);
  Press(JIXID_PACK_PROPERTIES_STACKED_DISABLED_UI);
  EXPECT_FALSE(Island(2).Exists("TopoStable.Pack.BBoxMode"));
  EXPECT_FALSE(pair.Exists("TopoStable.Pack.BBoxMode"));
  EXPECT_FALSE(pair.Exists("TopoStable.Pack.Stacked"));
  EXPECT_EQ(pack->GetInt("StackState"), 0);
}

TEST_F(CFeaturePackPropertiesPanelTest, CustomDensityPickAndItsFieldsShowInTheTexelDensityMode)
{
  layouttest::LoadThreeIslands(h, home.Folder());
  EXPECT_FALSE(Control(JIXID_PACK_PROPERTIES_SCALE_USE_CUSTOM_TEXEL_DENSITY_UI)->IsShown());
  Set("Prefs.PackOptions.__ScalingMode", NJIX::CRef(6));
  EXPECT_TRUE(Control(JIXID_PACK_PROPERTIES_SCALE_USE_CUSTOM_TEXEL_DENSITY_UI)->IsShown());
  EXPECT_TRUE(Control(JIXID_ISLAND_DENSITY_READ_ONLY_UI)->IsShown());
  EXPECT_FALSE(Control(JIXID_PACK_PROPERTIES_DENSITY)->IsShown());
  Set("Vars.Packing.UseCustomTexelDensity", NJIX::CRef(true));
  EXPECT_FALSE(Control(JIXID_ISLAND_DENSITY_READ_ONLY_UI)->IsShown());
  EXPECT_TRUE(Control(JIXID_PACK_PROPERTIES_DENSITY)->IsShown());

  // The unit quads have as much UV as 3D area: a density of 1.
  wxWindow* pick = Control(JIXID_PACK_PROPERTIES_DENSITY_PICK);
  ASSERT_NE(pick, nullptr);
  // Its pipette fills the cell's top-left quarter: a 16-pixel button, as the layout panel's pick.
  EXPECT_EQ(pick->GetSize().x, 16);
  const std::size_t from = LineCount();
  wxCommandEvent click(wxEVT_BUTTON, int(JIXID_PACK_PROPERTIES_DENSITY_PICK));
  click.SetEventObject(pick);
  pick->ProcessWindowEvent(click);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(LinesSince(from), std::vector<std::string>{"JixSet({Path=\"Vars.Packing.TexelDensity\", Value=1})\n"});
}

namespace {

// The panel's outline of the locked islands as the two views paint it: a UV and a 3D view over the
// mesh display, three quads lying in the unit tile with their 3D positions equal to their UVs, so
// that an outline drawn in the wrong view would fall on the mesh there too.
class CFeaturePackPropertiesOutlineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    h.app.RegCustom(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
                    std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI));
    h.app.RegCustom(JIXID_CUSTOM_PACK_PROPERTIES_UI, "JIXID_CUSTOM_PACK_PROPERTIES_UI",
                    std::make_unique<CFeaturePackProperties>(nullptr, JIXID_CUSTOM_PACK_PROPERTIES_UI));
    for (const bool is3D : {false, true}) {
      auto* frame = new wxFrame(nullptr, wxID_ANY, is3D ? "3D" : "UV", wxPoint(is3D ? 520 : 0, 0), wxDefaultSize);
      CGLCanvas* canvas = nullptr;
      ASSERT_NO_FATAL_FAILURE(paneltest::ShowViewport(frame, is3D, wxSize(500, 500), 350, canvas));
      (is3D ? m_frame3D : m_frameUV) = frame;
      (is3D ? canvas3D : canvasUV) = canvas;
    }
    ASSERT_NO_FATAL_FAILURE(layouttest::LoadObj(h, home.Folder(),
                                                layouttest::QuadsObj({{0.1, 0.1}, {0.6, 0.1}, {0.1, 0.6}}, 0.25)));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
    for (CGLCanvas* canvas : {canvasUV, canvas3D})
      canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  }
  void TearDown() override
  {
    if (m_frame3D != nullptr)
      m_frame3D->Destroy();
    viewtest::CloseView(m_frameUV);
  }

  const NJIX::CMultiMeshUV& Mesh() const { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  static bool Black(const viewtest::Pixel& p) { return p == viewtest::Pixel{0, 0, 0}; }
  // The black pixels `canvas` paints within 4 pixels of the box of an island's positions in it.
  int BlackAround(CGLCanvas& canvas, unsigned island) const
  {
    const NJIX::CSubMesh& sub = Mesh().GetSubMesh(island);
    const NJIX::CBox3D box = canvas.Is3D() ? sub.GetBBox3D() : sub.GetBBox();
    const wxSize size = canvas.GetClientSize();
    const NJIX::CVector3 low = canvas.GetCamera().Project(NJIX::CVector3(box.GetXMin(), box.GetYMin(), 0), size.x, size.y);
    const NJIX::CVector3 high =
        canvas.GetCamera().Project(NJIX::CVector3(box.GetXMax(), box.GetYMax(), 0), size.x, size.y);
    const int x0 = int(std::floor(std::min(low.x, high.x))) - 4, y0 = int(std::floor(std::min(low.y, high.y))) - 4;
    const int x1 = int(std::ceil(std::max(low.x, high.x))) + 4, y1 = int(std::ceil(std::max(low.y, high.y))) + 4;
    const std::vector<viewtest::Pixel> pixels = viewtest::Painted(canvas, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return int(std::count_if(pixels.begin(), pixels.end(), Black));
  }
  int BlackInView(CGLCanvas& canvas) const
  {
    const wxSize size = canvas.GetClientSize();
    const std::vector<viewtest::Pixel> pixels = viewtest::Painted(canvas, 0, 0, size.x, size.y);
    return int(std::count_if(pixels.begin(), pixels.end(), Black));
  }

  apptest::CTempHome home;
  CAppHarness h;
  CGLCanvas* canvasUV = nullptr;
  CGLCanvas* canvas3D = nullptr;

private:
  wxFrame* m_frameUV = nullptr;
  wxFrame* m_frame3D = nullptr;
};

}

// Islands 0 and 2 locked, island 1 not, island 2 then hidden: only island 0 gets the black outline,
// in the UV view only; the lock leaves the 3D view's picture as it was.
TEST_F(CFeaturePackPropertiesOutlineTest, TheBlackOutlineRingsOnlyTheVisibleLockedIslandsInTheUVView)
{
  for (unsigned island = 0; island < 3; ++island)
    EXPECT_EQ(BlackAround(*canvasUV, island), 0) << "black before any lock, island " << island;
  const wxSize size3D = canvas3D->GetClientSize();
  const std::vector<viewtest::Pixel> unlocked3D = viewtest::Painted(*canvas3D, 0, 0, size3D.x, size3D.y);

  NJIX::CVal lock(NJIX::VT_TABLE);
  lock.Add("IslandIDs", NJIX::CRef(std::vector<int>{0, 2}));
  lock.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
  lock.Set("Properties").Add("Pack.Locked", NJIX::CRef(true));
  layouttest::Run(h, JIXID_CMD_ISLAND_PROPERTIES, lock);
  // The outline runs round the border, 3 pixels wide: well over the quad's perimeter in pixels.
  EXPECT_GT(BlackAround(*canvasUV, 2), 200) << "a visible locked island is outlined";
  EXPECT_TRUE(viewtest::Painted(*canvas3D, 0, 0, size3D.x, size3D.y) == unlocked3D) << "the 3D view shows no outline";

  NJIX::CVal hide(NJIX::VT_TABLE);
  hide.Add("Hide", NJIX::CRef(true));
  hide.Add("UseList", NJIX::CRef(std::vector<int>{2}));
  hide.Add("PrimType", NJIX::CRef("Island"));
  layouttest::Run(h, JIXID_CMD_HIDE, hide);
  ASSERT_FALSE(Mesh().GetSubMesh(2).HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE));
  const int ring = BlackAround(*canvasUV, 0);
  EXPECT_GT(ring, 200) << "the locked visible island";
  EXPECT_EQ(BlackAround(*canvasUV, 1), 0) << "an island that is not locked";
  EXPECT_EQ(BlackAround(*canvasUV, 2), 0) << "a locked island that is hidden";
  EXPECT_EQ(BlackInView(*canvasUV), ring) << "black elsewhere in the UV view";
}
