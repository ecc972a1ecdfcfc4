// The brush map panel without a display: the paint table of Reset and Invert, the islands they act
// on (the selected ones, all when none is), the circle's colour and draw condition, and the panel
// following the current tool's record through the set command.
#include "app/panels/CFeatureBrushMap.h"

#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CCustomColorMapper.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using E = CEditMode;

// Two quads that share nothing: two islands.
const char* const kTwoIslands = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "vt 0 0 0\nvt 0.4 0 0\nvt 0.4 0.4 0\nvt 0 0.4 0\n"
                                "vt 0.5 0.5 0\nvt 0.9 0.5 0\nvt 0.9 0.9 0\nvt 0.5 0.9 0\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

std::string Lua(const NJIX::CVal& table)
{
  std::ostringstream text;
  table.WriteValue(text, true);
  return text.str();
}

class CFeatureBrushMapTest : public paneltest::CAppTest {
protected:
  CFeatureBrushMapTest()
  {
    panel = &static_cast<CFeatureBrushMap&>(
        h.app.RegCustom(JIXID_CUSTOM_USE_BRUSH_UI, "JIXID_CUSTOM_USE_BRUSH_UI", std::make_unique<CFeatureBrushMap>()));
    LoadObj(kTwoIslands);
  }

  void SelectIslands(const std::vector<int>& ids) { Select("Island", ids); }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  // The pin map of each island: its values, or none when the island has no such map.
  std::vector<std::vector<double>> PinMaps()
  {
    std::vector<std::vector<double>> maps;
    for (unsigned id = 0; id < Mesh().GetSubMeshsNB(); ++id) {
      const NJIX::CSubMesh& island = Mesh().GetSubMesh(id);
      maps.push_back(island.Exists("Pin") ? island.GetDoubles("Pin") : std::vector<double>{});
    }
    return maps;
  }
  // A button of the panel pressed, as its event reaches the panel.
  void Press(JIXIDS id)
  {
    CCommandEvent event;
    event.id = id;
    panel->OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  std::string LastLine() const
  {
    const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return lines.empty() ? std::string() : lines.back();
  }

  CFeatureBrushMap* panel = nullptr;
};

}

TEST(CFeatureBrushMapBuilders, ResetAndInvertBuildThePaintTableOfTheToolsMap)
{
  EXPECT_EQ(Lua(CFeatureBrushMap::MapParams("Pin", 0, "Visible&Selected")),
            "{PaintMode=0, BrushStroke={}, Occlusion={}, WorkingSet=\"Visible&Selected\", MapName=\"Pin\", "
            "Use3D=false, UseNormal=true, UseRayCast=true}");
  EXPECT_EQ(CFeatureBrushMap::MapParams("Density", 2, "Visible").GetInt("PaintMode"), 2);
}

TEST(CFeatureBrushMapBuilders, TheCircleShowsMapBrushesInBothViewsAndTheOthersInTheUVViewOnly)
{
  const struct {
    int tool;
    bool in3D;
    bool inUV;
  } cases[] = {
      {E::TOOL_PIN, true, true},       {E::TOOL_DENSITY, true, true},   {E::TOOL_PROTECT, true, true},
      {E::TOOL_UNFOLD, false, true},   {E::TOOL_OPTIMIZE, false, true}, {E::TOOL_SPREAD, false, true},
      {E::TOOL_PINCH, false, true},    {E::TOOL_DRAG, false, true},     {E::TOOL_SELECT, false, false},
      {E::TOOL_TRANSLATE, false, false}, {E::TOOL_ROTATE, false, false}, {E::TOOL_SCALE, false, false},
      {E::TOOL_TRANSFORM, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CEditMode::ToolModeName(static_cast<E::TOOLMODES>(c.tool)));
    EXPECT_EQ(CFeatureBrushMap::CircleShown(true, true, c.tool), c.in3D);
    EXPECT_EQ(CFeatureBrushMap::CircleShown(false, true, c.tool), c.inUV);
    // Neither view draws it without the focus or the mouse capture.
    EXPECT_FALSE(CFeatureBrushMap::CircleShown(true, false, c.tool));
    EXPECT_FALSE(CFeatureBrushMap::CircleShown(false, false, c.tool));
  }
}

TEST(CFeatureBrushMapBuilders, TheCircleTakesTheMapsColourOfTheBrushValue)
{
  const auto bytes = [](const CColour& c) {
    return std::array<float, 4>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  };
  EXPECT_EQ(CFeatureBrushMap::CircleColour(E::TOOL_DENSITY, 2.0), bytes(CCustomColorMapper::ColorDensityMap(2.0f)));
  EXPECT_EQ(CFeatureBrushMap::CircleColour(E::TOOL_PIN, 0.25), bytes(CCustomColorMapper::ColorPinMap(0.25f)));
  EXPECT_NE(CFeatureBrushMap::CircleColour(E::TOOL_PIN, 0.25), CFeatureBrushMap::CircleColour(E::TOOL_PIN, 1.0));
  EXPECT_EQ(CFeatureBrushMap::CircleColour(E::TOOL_UNFOLD, 1.0), (std::array<float, 4>{0.0f, 0.5f, 0.5f, 1.0f}));
  for (const int tool : {E::TOOL_PROTECT, E::TOOL_SPREAD, E::TOOL_OPTIMIZE})
    EXPECT_EQ(CFeatureBrushMap::CircleColour(tool, 1.0), (std::array<float, 4>{1.0f, 0.5f, 0.5f, 1.0f})) << tool;
}

// As their help says, Reset and Invert act on the selected islands, and on all of them when none
// is selected.
TEST_F(CFeatureBrushMapTest, ResetAndInvertActOnTheSelectedIslandsOrAllWhenNoneIs)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const unsigned visible = NJIX::IWS_VISIBLE;
  EXPECT_EQ(CFeatureBrushMap::MapWorkingSet(Mesh(), visible), "Visible");
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_PIN)));
  for (unsigned id = 0; id < 2; ++id) {
    NJIX::CSubMesh& island = Mesh().GetSubMesh(id);
    island.Add("Pin", NJIX::CRef(std::vector<double>(island.GetVertsNB(), 0.25)));
  }
  const std::vector<double> quarter(4, 0.25), threeQuarters(4, 0.75);

  SelectIslands({1});
  EXPECT_EQ(CFeatureBrushMap::MapWorkingSet(Mesh(), visible), "Visible&Selected");
  Press(JIXID_MAP_INVERT_UI);
  EXPECT_NE(LastLine().find("JixPaintMap("), std::string::npos) << LastLine();
  EXPECT_NE(LastLine().find("WorkingSet=\"Visible&Selected\""), std::string::npos) << LastLine();
  EXPECT_NE(LastLine().find("MapName=\"Pin\""), std::string::npos) << LastLine();
  EXPECT_EQ(PinMaps(), (std::vector<std::vector<double>>{quarter, threeQuarters}));

  Press(JIXID_MAP_RESET_UI);
  EXPECT_EQ(PinMaps(), (std::vector<std::vector<double>>{quarter, {}}));

  SelectIslands({});
  EXPECT_EQ(CFeatureBrushMap::MapWorkingSet(Mesh(), visible), "Visible");
  Press(JIXID_MAP_INVERT_UI);
  EXPECT_EQ(PinMaps(), (std::vector<std::vector<double>>{threeQuarters, {}}));
  Press(JIXID_MAP_RESET_UI);
  EXPECT_EQ(PinMaps(), (std::vector<std::vector<double>>{{}, {}}));
}

// The panel mirrors the current tool's record; a field's change writes the copy and the record;
// a tool without a record leaves everything as it was.
TEST_F(CFeatureBrushMapTest, ThePanelFollowsTheCurrentToolsRecord)
{
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_DENSITY)));
  const NJIX::CVal& vars = h.app.GetVars();
  EXPECT_DOUBLE_EQ(panel->GetDouble("BrushValue"), vars.GetDouble("Brushes.Density.Value"));
  EXPECT_DOUBLE_EQ(panel->GetDouble("BrushRadius"), vars.GetDouble("Brushes.Density.Radius"));

  CCommandEvent radius;
  radius.id = JIXID_BRUSH_RADIUS_UI;
  radius.real = 0.375;
  panel->OnSpinDoubleEvent(radius);
  EXPECT_DOUBLE_EQ(panel->GetDouble("BrushRadius"), 0.375);
  ASSERT_TRUE(h.Drain());
  EXPECT_DOUBLE_EQ(vars.GetDouble("Brushes.Density.Radius"), 0.375);
  EXPECT_NE(LastLine().find("Vars.Brushes.Density.Radius"), std::string::npos) << LastLine();
  ASSERT_NE(panel->GetCircleWidget(), nullptr);

  CCommandEvent profile;
  profile.id = JIXID_BRUSH_PROFILE_UI;
  profile.integer = 3;
  panel->OnChoiceEvent(profile);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(vars.GetInt("Brushes.Density.ProfileType"), 3);

  // Spread has no value: the field shows 1 and the record's pin switch is read.
  Set("Vars.Brushes.Spread.__PinMapEnabled", NJIX::CRef(false));
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_SPREAD)));
  EXPECT_DOUBLE_EQ(panel->GetDouble("BrushValue"), 1.0);
  EXPECT_FALSE(panel->GetBool("BrushPinMapEnabled"));
  EXPECT_EQ(panel->GetInt("BrushProfile"), vars.GetInt("Brushes.Spread.ProfileType"));

  // The Select tool has no record: the copy stays the Spread brush's.
  const double spreadRadius = panel->GetDouble("BrushRadius");
  const CJIXGLWidget* circle = panel->GetCircleWidget();
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_SELECT)));
  EXPECT_DOUBLE_EQ(panel->GetDouble("BrushRadius"), spreadRadius);
  EXPECT_EQ(panel->GetCircleWidget(), circle);
  // A field changed then reaches no record.
  const std::size_t lines = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  panel->OnSpinDoubleEvent(radius);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), lines);
}
