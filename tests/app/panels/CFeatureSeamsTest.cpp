// The seams panel beside a UV view holding the mouse capture, over the real command table: a 4 x 4
// triangle grid, C and W pressed through the key events the toolkit sends, the live-cut radios
// through the events they send; the command log is the oracle. Also the mosaic cells of its icons.
#include "app/panels/CFeatureSeams.h"

#include "app/frame/CFeatureMainToolBar.h"
#include "app/scripting/CFeatureWidget.h"
#include "tests/app/panels/CFeatureSeamsFixture.h"

#include <utility>

namespace {

using namespace seamstest;

class CFeatureSeamsTest : public CSeamsViewFixture {
protected:
  CFeatureSeamsTest() { Open(JIXID_CUSTOM_SEAMS_UI, std::make_unique<CFeatureSeams>()); }
};

}

// Nothing selected: C cuts the hovered interior edge and W welds it back, first aligning the
// islands when the transform is on; over a seam C cuts nothing, over an interior edge W welds
// nothing.
TEST_F(CFeatureSeamsTest, CAndWActOnTheHoveredEdge)
{
  const int interior = HoverAt(0.375, 0.5);
  ASSERT_GE(interior, 0);
  ASSERT_FALSE(IsSeam(interior));
  EXPECT_TRUE(PressKey('W').empty()) << "an interior edge is no seam to weld";
  std::vector<std::string> lines = PressKey('C');
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixCut"});
  EXPECT_TRUE(Has(lines[0], IdsOf(interior))) << lines[0];
  EXPECT_TRUE(Has(lines[0], "PrimType=\"Edge\"")) << lines[0];
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());

  const int seam = HoverAt(0.375, 0.5);
  ASSERT_GE(seam, 0);
  ASSERT_TRUE(IsSeam(seam)) << "the cut left no seam under the mouse";
  EXPECT_TRUE(PressKey('C').empty()) << "a seam is cut already";

  lines = PressKey('W');
  ASSERT_EQ(Calls(lines), (std::vector<std::string>{"JixSelect", "JixMove", "JixWeld"}));
  EXPECT_TRUE(Has(lines[0], IdsOf(seam))) << lines[0];
  EXPECT_TRUE(Has(lines[1], "TransformIslandsByEdgePairs")) << lines[1];
  EXPECT_TRUE(Has(lines[2], IdsOf(seam))) << lines[2];
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
}

// The filtered welds and a weld with the transform off take the seam under the mouse as follows.
TEST_F(CFeatureSeamsTest, FilteredWeldsAndTheTransformSwitch)
{
  HoverAt(0.375, 0.5);
  PressKey('C');
  const int seam = HoverAt(0.375, 0.5);
  ASSERT_TRUE(IsSeam(seam));
  const struct {
    int key;
    int modifiers;
    const char* mode;
  } filtered[] = {{'W', wxMOD_SHIFT, "SelfIslands"}, {'W', wxMOD_CONTROL, "AcrossIslands"}};
  for (const auto& c : filtered) {
    SCOPED_TRACE(c.mode);
    const std::vector<std::string> lines = PressKey(c.key, c.modifiers);
    ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixWeld"});
    EXPECT_FALSE(Has(lines[0], IdsOf(seam))) << "the filtered welds never take the hovered edge";
    EXPECT_TRUE(Has(lines[0], std::string("Mode=\"") + c.mode + "\"")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "PrimType=\"Edge\"")) << lines[0];
  }
  Toggle(JIXID_WELD_TRANSFORM_ISLANDS_ENABLED_UI, false);
  ASSERT_FALSE(CAppData::GetPrefs().GetBool("Weld.TransformIslandsEnabled"));
  const std::vector<std::string> lines = PressKey('W');
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixWeld"});
  EXPECT_TRUE(Has(lines[0], IdsOf(seam))) << lines[0];
}

// Live U and Live O add the re-unfold and re-optimisation of the islands just cut to the press.
TEST_F(CFeatureSeamsTest, LiveCutFollowsEachCutInTheSameBatch)
{
  const struct {
    JIXIDS radio;
    int value;
    const char* follower;
  } cases[] = {{JIXID_LIVE_CUT_UNFOLD_UI, 1, "JixUnfold"}, {JIXID_LIVE_CUT_OPTIMIZE_UI, 2, "JixOptimize"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.follower);
    // A fresh grid: the re-unfold of the case before moved its UVs.
    viewtest::LoadObj(h, home.Folder().string(), viewtest::TriangleGrid(4));
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
    Toggle(c.radio);
    ASSERT_EQ(CAppData::GetVars().GetInt("LiveCut"), c.value);
    const int edge = HoverAt(0.375, 0.5);
    ASSERT_FALSE(IsSeam(edge));
    const std::vector<std::string> lines = PressKey('C');
    ASSERT_EQ(Calls(lines), (std::vector<std::string>{"JixCut", c.follower}));
    EXPECT_TRUE(Has(lines[1], "ProcessJustCut=true")) << lines[1];
    EXPECT_FALSE(Has(lines[1], "DisplayLevel")) << lines[1];
  }
  viewtest::LoadObj(h, home.Folder().string(), viewtest::TriangleGrid(4));
  canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  Toggle(JIXID_LIVE_CUT_DISABLED_UI);
  ASSERT_EQ(CAppData::GetVars().GetInt("LiveCut"), 0);
  ASSERT_FALSE(IsSeam(HoverAt(0.375, 0.5)));
  EXPECT_EQ(Calls(PressKey('C')), std::vector<std::string>{"JixCut"});
}

// A command already waiting in the queue is no cut of this press: a Cut or Weld that queued
// nothing is followed by no re-unfold or re-optimisation. The control's own gate drops a press
// while the queue is busy, so the panel's handler is called as the control hands the press on.
TEST_F(CFeatureSeamsTest, LiveCutRunsOnlyAfterACutWasQueued)
{
  // `press` with a set command waiting in the queue; the command calls logged.
  const auto pressWhileBusy = [this](JIXIDS press) {
    const std::size_t from = LineCount();
    NJIX::CVal set(NJIX::VT_TABLE);
    set.Add("Path", NJIX::CRef(std::string("Vars.Transform.RotWInc")));
    set.Add("Value", NJIX::CRef(30.0));
    h.app.PostCommand(JIXID_CMD_SET, set, true);
    EXPECT_TRUE(h.app.HasPendingCommands());
    CCommandEvent event;
    event.id = press;
    static_cast<CFeatureSeams*>(panel)->OnCommandEvent(event);
    EXPECT_TRUE(h.Drain());
    return Calls(LinesSince(from));
  };
  const struct {
    JIXIDS radio;
    JIXIDS press;
    double u, v;
    bool seam;
  } cases[] = {
      // Over the grid's outline, a seam already: nothing to cut.
      {JIXID_LIVE_CUT_UNFOLD_UI, JIXID_CUT_UI, 0.375, 0.0, true},
      // Over an interior edge: nothing to weld.
      {JIXID_LIVE_CUT_OPTIMIZE_UI, JIXID_WELD_UI, 0.375, 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.press));
    Toggle(c.radio);
    ASSERT_EQ(IsSeam(HoverAt(c.u, c.v)), c.seam);
    EXPECT_EQ(pressWhileBusy(c.press), std::vector<std::string>{"JixSet"}) << "only the command already waiting";
  }
  // A press that cuts is followed, also with the queue busy.
  Toggle(JIXID_LIVE_CUT_UNFOLD_UI);
  ASSERT_FALSE(IsSeam(HoverAt(0.375, 0.5)));
  EXPECT_EQ(pressWhileBusy(JIXID_CUT_UI), (std::vector<std::string>{"JixSet", "JixCut", "JixUnfold"}));
}

// With edges selected, Cut and Weld rely on the selection of the working set and send no ids.
TEST_F(CFeatureSeamsTest, ASelectionWinsOverTheHoveredEdge)
{
  const int interior = HoverAt(0.375, 0.5);
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef(std::string("Edge")));
  select.Add("Select", NJIX::CRef(true));
  select.Add("List", NJIX::CRef(true));
  select.Add("IDs", NJIX::CRef(std::vector<int>{interior}));
  for (const int key : {'W', 'C'}) {
    // The weld's move may let go of the selection: select again before each key.
    viewtest::Run(h, JIXID_CMD_SELECT, select);
    HoverAt(0.625, 0.5);
    const std::vector<std::string> lines = PressKey(key);
    ASSERT_FALSE(lines.empty()) << char(key);
    const std::string& last = lines.back();
    EXPECT_EQ(Calls({last}), std::vector<std::string>{key == 'W' ? "JixWeld" : "JixCut"});
    EXPECT_FALSE(Has(last, "IDs=")) << last;
    EXPECT_TRUE(Has(last, "PrimType=\"Edge\"")) << last;
  }
  SetElementMode(CEditMode::ELEMENT_ISLAND);
  const std::vector<std::string> lines = PressKey('W');
  ASSERT_EQ(Calls(lines), (std::vector<std::string>{"JixMove", "JixWeld"}));
  EXPECT_TRUE(Has(lines[1], "PrimType=\"Island\"")) << lines[1];
  EXPECT_TRUE(Has(lines[1], "Selected")) << lines[1];
}

// Each cut and weld control names the mosaic cell its pictogram is drawn in (column, row): none of
// them the cells of the file icons the main toolbar shows for Save and Save As.
TEST(CFeatureSeamsIcons, TheCutAndWeldControlsNameTheirOwnCells)
{
  CFeatureSeams seams;
  CFeatureMainToolBar toolbar;
  using Cell = std::pair<int, int>;
  const auto cell = [](const CFeature& feature) {
    const auto& widget = dynamic_cast<const CFeatureWidget&>(feature);
    return Cell{widget.iconColumn, widget.iconRow};
  };
  const Cell save = cell(toolbar.GetFeat(JIXID_SAVE_LOADED_NAME_UI));
  const Cell saveAs = cell(toolbar.GetFeat(JIXID_SAVE_AS_UI));
  const std::pair<JIXIDS, Cell> cells[] = {
      {JIXID_CUT_UI, {1, 0}},
      {JIXID_WELD_UI, {1, 3}},
      {JIXID_WELD_SELF_ISLAND_UI, {0, 3}},
      {JIXID_WELD_ACROSS_ISLANDS_UI, {2, 0}},
      {JIXID_LIVE_CUT_DISABLED_UI, {4, 7}},
      {JIXID_LIVE_CUT_UNFOLD_UI, {4, 8}},
      {JIXID_LIVE_CUT_OPTIMIZE_UI, {4, 9}},
  };
  for (const auto& [id, expected] : cells) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    EXPECT_EQ(cell(seams.GetFeat(id)), expected) << "(column, row)";
    EXPECT_NE(cell(seams.GetFeat(id)), save);
    EXPECT_NE(cell(seams.GetFeat(id)), saveAs);
  }
}
