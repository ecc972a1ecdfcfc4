// The main colour map panel without a window: the legend ranges it writes, the legend it feeds,
// and its conditions over the application's tree.
#include "app/panels/CFeatureMainColorMap.h"

#include "app/commands/NCommandTable.h"
#include "app/gl/CCustomColorMapper.h"
#include "lib/core/CBox3D.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Mapper = CCustomColorMapper;
using CPanel = CFeatureMainColorMap;

// A tree as the ranges read it: a tile 1 unit wide, 1024-pixel maps, two islands of texel scales
// 0.25 and 0.75 whose extreme triangles reach 0.1 and 3 ("SMin", "SMax").
NJIX::CRef LegendTree(int displayed, int rangeMode)
{
  NJIX::CRef root(NJIX::VT_TABLE);
  root->Add("Vars.Viewport.ColorMapIDDisplayed", NJIX::CRef(displayed));
  root->Add("Prefs.UI.TexelDensity.RangeMode", NJIX::CRef(rangeMode));
  root->Add("Prefs.UI.TexelDensity.UserMax", NJIX::CRef(300.0));
  root->Add("Prefs.UI.TexelDensity.UserMin", NJIX::CRef(100.0));
  root->Add("Prefs.PackOptions.MapResolution", NJIX::CRef(1024));
  root->Add("Vars.TexelDensity", NJIX::CRef(0.5));
  // As densities these would be 3072 and 102.4, far from the islands' 768 and 256, so an automatic
  // range taken from the wrong source shows.
  root->Add("Lib.Mesh.SMax", NJIX::CRef(3.0));
  root->Add("Lib.Mesh.SMin", NJIX::CRef(0.1));
  root->Add("Lib.Mesh.RootGroup.TopoStable.Box", NJIX::CRef(NJIX::CBox3D(0, 1, 0, 1, 0, 0)));
  // A texel scale is the square root of AreaUV over Area3D: 0.0625 gives 0.25 and, for the second
  // island, 0.5625 gives 0.75.
  root->Add("Lib.Mesh.Islands.0.AreaUV", NJIX::CRef(0.0625));
  root->Add("Lib.Mesh.Islands.0.Area3D", NJIX::CRef(1.0));
  root->Add("Lib.Mesh.Islands.1.AreaUV", NJIX::CRef(0.5625));
  root->Add("Lib.Mesh.Islands.1.Area3D", NJIX::CRef(1.0));
  const double maps[3][2] = {{0.1, 4.0}, {0.0, 1.0}, {-1.0, 1.0}};
  const char* const names[3] = {"Density", "Pin", "Protect"};
  for (int m = 0; m < 3; ++m) {
    root->Add(std::string("Lib.Mesh.Maps.") + names[m] + ".MinValue", NJIX::CRef(maps[m][0]));
    root->Add(std::string("Lib.Mesh.Maps.") + names[m] + ".MaxValue", NJIX::CRef(maps[m][1]));
  }
  // Start values that no range should produce, with Min above Max, so a range that was not written
  // can be recognised.
  for (const char* map : {"Stretch", "Density", "TexelDensity", "Pin", "Protect"}) {
    root->Add(std::string("Vars.Maps.") + map + ".Min", NJIX::CRef(-7.0));
    root->Add(std::string("Vars.Maps.") + map + ".Max", NJIX::CRef(-8.0));
  }
  return root;
}

TEST(CFeatureMainColorMapLegend, RangesPerMapAndTexelDensityMode)
{
  struct SCase {
    const char* name;
    int rangeMode;
    double texelMin, texelMax;
    bool logged;
  };
  // Manual mode takes UserMin and UserMax. The centred range runs from 0 to twice the target: 2 x
  // 0.5 x 1024 pixels / width 1 = 1024. Automatic mode spans the islands: 0.25 x 1024 = 256 to
  // 0.75 x 1024 = 768. An unknown mode leaves the start values -7 and -8 and logs one line.
  const std::vector<SCase> cases = {
      {"manual", 0, 100, 300, false},
      {"centred on a target of 0.5", 1, 0, 1024, false},
      // The islands' densities (0.25 and 0.75 of 1024), not their extreme triangles (0.1 and 3).
      {"automatic", 2, 256, 768, false},
      {"unknown mode: the range stays", 5, -7, -8, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each mode restores the start values; a range left over from the previous
    // case would hide one that was not written.
    NJIX::CRef root = LegendTree(4, c.rangeMode);
    std::vector<std::string> log;
    CPanel::WriteLegendRanges(*root, [&log](const std::string& line) { log.push_back(line); });
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.TexelDensity.Min"), c.texelMin);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.TexelDensity.Max"), c.texelMax);
    EXPECT_EQ(log, c.logged ? std::vector<std::string>{"Prefs.UI.TexelDensity.Range mode unknown"}
                            : std::vector<std::string>{});
    // The other maps do not depend on the mode.
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Stretch.Min"), 0);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Stretch.Max"), 2);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Density.Min"), 0.1);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Density.Max"), 4);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Pin.Min"), 0);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Pin.Max"), 1);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Protect.Min"), -1);
    EXPECT_DOUBLE_EQ(root->GetDouble("Vars.Maps.Protect.Max"), 1);
  }
}

TEST(CFeatureMainColorMapLegend, TheFeedFollowsTheDisplayedMap)
{
  // A null function has two meanings: map 4 has colours that depend on its range and are checked
  // separately, while the other such maps have no colours at all.
  struct SCase {
    int displayed;
    const char* text;
    float low, high;
    Mapper::ColourFunction function;
  };
  // The caller's range (-3, -4) stays for the maps without colours.
  const std::vector<SCase> cases = {
      {1, "Stretch", 0, 2, &Mapper::ColorStretchMap},
      {2, "Stretch", 0, 2, &Mapper::ColorStretchMap},
      {3, "Density Factor", 0.1f, 4, &Mapper::ColorDensityMap},
      {4, "Texel Density", 100, 300, nullptr},
      {5, "Pin", 0, 1, &Mapper::ColorPinMap},
      {6, "Protect", -1, 1, &Mapper::ColorProtectMap},
      {7, "Island Triangle Count", -3, -4, nullptr},
      {8, "Material ID", -3, -4, nullptr},
      {0, "No Map", -3, -4, nullptr},
      {42, "No Map", -3, -4, nullptr},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.displayed);
    NJIX::CRef root = LegendTree(c.displayed, 0);
    // The ranges must be written before the legend is filled, or it would pick up the start
    // values. The empty log function will do, as mode 0 is known and logs nothing.
    CPanel::WriteLegendRanges(*root, {});
    std::string text;
    float low = -3, high = -4;
    // Starts as a real colour function so that maps without colours have to clear it, not merely
    // leave it alone.
    std::function<AppTools::CColour(float)> colour = &Mapper::ColorPinMap;
    CPanel::FillLegend(*root, text, low, high, colour);
    EXPECT_EQ(text, c.text);
    EXPECT_FLOAT_EQ(low, c.low);
    EXPECT_FLOAT_EQ(high, c.high);
    const bool coloured = c.function != nullptr || c.displayed == 4;
    ASSERT_EQ(bool(colour), coloured);
    for (const float x : {0.0f, 0.5f, 1.0f, 1.7f, 150.0f, 250.0f}) {
      // For map 4 the legend's function takes one argument but must colour by the range 100 to
      // 300, so it has to carry that range with it.
      const AppTools::CColour expected =
          c.function != nullptr ? c.function(x) : Mapper::ColorTexelDensityMap(x, 100, 300);
      if (coloured) {
        EXPECT_EQ(colour(x), expected) << x;
      }
    }
  }
  // A range that is not a number is shown as 0 to 1.
  NJIX::CRef root = LegendTree(3, 0);
  root->SetDouble("Vars.Maps.Density.Min") = std::numeric_limits<double>::quiet_NaN();
  root->SetDouble("Vars.Maps.Density.Max") = std::numeric_limits<double>::quiet_NaN();
  std::string text;
  // Both start at 5, so the 0 and 1 expected below must have been written.
  float low = 5, high = 5;
  std::function<AppTools::CColour(float)> colour;
  CPanel::FillLegend(*root, text, low, high, colour);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 1.0f);
}

// The panel under the application, its refresh run by the real set command.
class CFeatureMainColorMapTest : public ::testing::Test {
protected:
  // The command table and the features come before the panel, which is registered last. The
  // application takes over the unique_ptr; panel is a plain pointer to the object handed over.
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = &static_cast<CPanel&>(
        h.app.RegCustom(JIXID_CUSTOM_COLOR_MAP_UI, NJixIds::MacroName(JIXID_CUSTOM_COLOR_MAP_UI), std::make_unique<CPanel>()));
  }
  // Goes through the command queue instead of writing the tree directly, because the refresh that
  // updates the ranges runs with the command. The queue is drained before returning, so the caller
  // can read the results at once.
  void Set(const std::string& path, NJIX::CRef value)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef(path));
    params.Add("Value", std::move(value));
    h.app.PostCommand(JIXID_CMD_SET, params, false);
    ASSERT_TRUE(h.Drain());
  }
  bool Visible(JIXIDS id) { return CFeature::ReadCondition(panel->GetFeat(id).GetVisibleCondition()); }
  bool Enabled(JIXIDS id) { return CFeature::ReadCondition(panel->GetFeat(id).GetEnableCondition()); }
  std::string LegendText()
  {
    std::string text;
    float low = 0, high = 0;
    std::function<AppTools::CColour(float)> colour;
    CPanel::FillLegend(*h.app.GetData(), text, low, high, colour);
    return text;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CPanel* panel = nullptr;
};

}

TEST_F(CFeatureMainColorMapTest, TheTargetCentredRangePutsTheTargetInTheMiddle)
{
  // A precondition of the 1024 below: on a tile of another width the same target would give
  // another range.
  ASSERT_DOUBLE_EQ(h.app.GetLib().GetBox3D("Mesh.RootGroup.TopoStable.Box").GetXDim(), 1.0);
  Set("Vars.TexelDensity", NJIX::CRef(0.5));
  Set("Prefs.UI.TexelDensity.RangeMode", NJIX::CRef(1));
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Maps.TexelDensity.Min"), 0.0);
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Maps.TexelDensity.Max"), 1024.0);
  // Neutral grey at 512.
  EXPECT_EQ(Mapper::ColorTexelDensityMap(512.0f), Mapper::ColorStretchMap(1.0f));
}

TEST_F(CFeatureMainColorMapTest, TheRangeControlsShowForTheTexelDensityMapOnly)
{
  const JIXIDS modes[] = {JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_MANUAL_UI,
                          JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_TARGET_CENTERED_UI,
                          JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_AUTO_UI};
  const JIXIDS fields[] = {JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI};
  struct SCase {
    int map, rangeMode;
    bool modesShown, fieldsShown;
  };
  // Map 4 in manual mode shows everything, in automatic mode it keeps the mode radios but hides
  // the min and max fields, and map 2 hides both groups even in manual mode.
  for (const SCase& c : {SCase{4, 0, true, true}, SCase{4, 2, true, false}, SCase{2, 0, false, false}}) {
    SCOPED_TRACE(std::to_string(c.map) + " " + std::to_string(c.rangeMode));
    Set("Vars.Viewport.ColorMapIDDisplayMode", NJIX::CRef(c.map));
    Set("Prefs.UI.TexelDensity.RangeMode", NJIX::CRef(c.rangeMode));
    for (const JIXIDS id : modes)
      EXPECT_EQ(Visible(id), c.modesShown) << id;
    for (const JIXIDS id : fields)
      EXPECT_EQ(Visible(id), c.fieldsShown) << id;
  }
  // No radio for the pin map and none with id 420.
  EXPECT_THROW(panel->GetFeat(JIXIDS(420)), NJIX::CEx);
}

TEST_F(CFeatureMainColorMapTest, TheDensityAndProtectBrushesForceTheirMap)
{
  // This is the map that was asked for. The legend reads ColorMapIDDisplayed instead, and the two
  // part when a brush forces its own map.
  Set("Vars.Viewport.ColorMapIDDisplayMode", NJIX::CRef(1));
  EXPECT_EQ(LegendText(), "Stretch");
  EXPECT_TRUE(Enabled(JIXID_COLOR_MAP_TEXEL_DENSITY_UI));
  struct SCase {
    int tool;
    const char* text;
    bool radiosEnabled;
  };
  // The requested map stays 1 throughout, and going back to tool 1 brings Stretch back and frees
  // the radios. The order matters: the last case checks the return from a forced map.
  for (const SCase& c : {SCase{5, "Density Factor", false}, SCase{7, "Protect", false}, SCase{1, "Stretch", true}}) {
    SCOPED_TRACE(c.tool);
    Set("Vars.EditMode.ToolMode", NJIX::CRef(c.tool));
    EXPECT_EQ(LegendText(), c.text);
    for (const JIXIDS radio : {JIXID_COLOR_MAP_OFF_UI, JIXID_COLOR_MAP_STRETCH_UI, JIXID_COLOR_MAP_MATERIAL_ID_UI})
      EXPECT_EQ(Enabled(radio), c.radiosEnabled) << radio;
  }
}
