// The align, straighten and flip panel on a screen (Xvfb in CI) over the real command table: every
// button pressed through the event its control sends, the command log's lines as the oracle, the
// mode toggles and the message of the straightening buttons, and a global flip checked on the UVs.
#include "app/panels/CFeatureAlignStraightenFlip.h"

#include "app/base/NHotkey.h"
#include "app/commands/NCommandTable.h"
#include "app/main/CUIEvent.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/panels/CFeatureTransform.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/tglbtn.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the real panel the way a user would and judges it by the lines its commands leave in a
// log file. The constructor builds the application, the panel in a live window, a mesh of three
// islands and the log. A test then sets the element mode and selection, presses controls, and
// reads the log, the UVs or the control states back. Mode, selection and geometry live in one
// harness and carry over from press to press, so the order of steps inside a test is part of what
// it expects.
class CFeatureAlignStraightenFlipPanelTest : public ::testing::Test {
protected:
  CFeatureAlignStraightenFlipPanelTest()
  {
    // The builder goes in ahead of the steps below, so the commands they and the tests post are
    // built from the real table.
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    // The transform panel fits the selection's box that the flips read.
    h.app.RegCustom(JIXID_CUSTOM_TRANSFORM_UI, "JIXID_CUSTOM_TRANSFORM_UI",
                    std::make_unique<CFeatureTransform>(nullptr, JIXID_CUSTOM_TRANSFORM_UI));
    // The application takes ownership of the panel; `panel` only observes it. The cast is valid
    // because the object registered here is the one handed back.
    panel = static_cast<CFeatureAlignStraightenFlip*>(
        &h.app.RegCustom(JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, "JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI",
                         std::make_unique<CFeatureAlignStraightenFlip>(nullptr, 0)));
    // wxWidgets owns the frame, hence the bare `new` and the Destroy() call in the destructor
    // instead of a delete. Showing it and yielding lets pending window events run before a control
    // is looked up or pressed.
    frame = new wxFrame(nullptr, wxID_ANY, "Align", wxPoint(0, 0), wxSize(600, 300));
    panel->CreateWindow(frame, JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    wxYield();
    layouttest::LoadThreeIslands(h, home.Folder());
    // The log is opened after the mesh is loaded, so the file starts with what a test itself does.
    // EXPECT is used because the ASSERT macros return from their function and cannot be used in a
    // constructor.
    logPath = (home.Folder() / "CommandLog.lua").string();
    EXPECT_TRUE(h.app.GetCommandLog().OpenFile(logPath));
    h.app.GetPrefs().SetBool("Log.WriteCommandLog") = true;
  }
  ~CFeatureAlignStraightenFlipPanelTest() override
  {
    // Closes the file while the temporary folder that holds it still exists; the members are
    // destroyed only after this body.
    h.app.GetCommandLog().Close();
    // Destroy() on a top-level window only schedules the deletion. The yield lets it take place
    // while the application and the panel are still alive.
    frame->Destroy();
    wxYield();
  }

  // Command ids double as wx window ids, so a control is found by the id it triggers. The result
  // is null when the frame has no such window.
  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  void Press(JIXIDS id)
  {
    // A failed ASSERT leaves only this helper, not the test that called it. The test runs on, and
    // its next check on the log or the UVs then fails as well.
    wxWindow* button = Control(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->IsEnabled()) << id << " is disabled: a user could not press it";
    paneltest::Click(h, button, id);
  }
  // A toggle pressed into state `on`.
  void Toggle(JIXIDS id, bool on)
  {
    paneltest::ClickToggle(h, Control(id), id, on);
  }
  void Key(std::uint32_t modifiers, int code, const std::string& name) { paneltest::Key(h, modifiers, code, name); }
  // A missing control, or one of another type, reads as not lit. Only a true result therefore
  // proves that the toggle exists.
  bool Lit(JIXIDS id) const
  {
    auto* toggle = dynamic_cast<CJIXToggleButton*>(Control(id));
    return toggle != nullptr && toggle->value;
  }
  // The command lines of the command log so far that start with `prefix`.
  std::vector<std::string> Logged(const std::string& prefix = "Jix") const
  {
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0)
        lines.push_back(line);
    return lines;
  }
  // The index in the result is the vertex id, so two snapshots can be compared element by element
  // as long as the vertex count stays the same.
  std::vector<NJIX::CVector3> UVs() const
  {
    const NJIX::CMultiMeshUV& mesh = std::as_const(h.app.GetLib()).GetMultiMesh();
    std::vector<NJIX::CVector3> uvs;
    for (unsigned id = 0; id < mesh.GetVertsNB(); ++id)
      uvs.push_back(mesh.GetVert(id).GetUVW());
    return uvs;
  }
  // The tests pass 3 for island mode and 1 for edge mode.
  void Mode(int element) { layouttest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(element)); }
  // Goes through the select command rather than setting flags on the mesh, so the selection cache
  // sees the change as it would in the program.
  void SelectEdges(const std::vector<int>& ids)
  {
    NJIX::CVal select(NJIX::VT_TABLE);
    select.Add("PrimType", NJIX::CRef("Edge"));
    select.Add("IDs", NJIX::CRef(ids));
    select.Add("List", NJIX::CRef(true));
    select.Add("Select", NJIX::CRef(true));
    layouttest::Run(h, JIXID_CMD_SELECT, select);
  }

  // Declared before the harness and so destroyed after it: the folder outlives the application
  // that has files in it.
  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureAlignStraightenFlip* panel = nullptr;
  wxFrame* frame = nullptr;
  std::string logPath;
};

}

TEST_F(CFeatureAlignStraightenFlipPanelTest, EachButtonLogsItsCommandLine)
{
  // A press: the control, how it is pressed (a button, or a toggle switched on or off) and the line
  // the command log gets.
  enum EPress { BUTTON, ON, OFF };
  // `line` is a borrowed pointer; the string behind it must live until `check` returns.
  struct SPress {
    JIXIDS control;
    EPress how;
    const char* line;
  };
  // Requires exactly one new line per press, so a press that logs nothing fails just like one that
  // logs twice. The count is taken anew for each press, which keeps lines from mode changes and
  // selections between calls out of it. A failed ASSERT ends this call of the lambda, skipping its
  // remaining presses, but the test goes on.
  const auto check = [&](const std::vector<SPress>& presses) {
    for (const SPress& press : presses) {
      SCOPED_TRACE(NJixIds::MacroName(press.control));
      const std::size_t before = Logged().size();
      if (press.how == BUTTON)
        Press(press.control);
      else
        Toggle(press.control, press.how == ON);
      const std::vector<std::string> lines = Logged();
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), press.line);
    }
  };
  // Islands 0 and 1 selected in island mode; the settings at their defaults.
  Mode(3);
  // The order matters: island 1 comes last, which makes it the reference in the expected
  // JixIslandCopy line.
  layouttest::SelectIslands(h, {0, 1});
  const std::string islands = "WorkingSet=\"Visible&Selected\", PrimType=\"Island\", ";
  // `rest` is inserted verbatim and the whole line is compared as text, so the order of the
  // parameters counts. Local flips have CenterMode after Geometrical, for example, while the
  // distribute commands have it before.
  const auto deform = [&](const std::string& rest) { return "JixDeform({" + islands + rest + "})"; };
  // The rows are one continuous session, not separate cases: toggles stay set and the islands stay
  // moved for the rows below. FlipHorizontalLeft about u = 0.1 maps u to 0.2 - u, taking 0.1..0.85
  // to -0.65..0.1, and the tile rows rely on that. Switching off the group and multi toggles
  // removes CenterMode from the rows that follow them. With pixels on, the grid step is 1/1024 =
  // 0.0009765625. A row that is added, removed or moved can change the numbers expected further
  // down.
  const std::vector<std::pair<JIXIDS, std::string>> table = {
      // Global flips about the selection's box: islands 0 and 1 span u 0.1 to 0.85 and v 0.1 to
      // 0.35.
      {JIXID_FLIP_GLOBAL_MODE_UI, "JixSet({Path=\"Vars.Flip.Mode\", Value=\"Global\"})"},
      {JIXID_FLIP_HORIZONTAL_LEFT_UI, deform("Geometrical=\"FlipHorizontalLeft\", AxisPosition=0.1")},
      {JIXID_FLIP_VERTICAL_TOP_UI, deform("Geometrical=\"FlipVerticalTop\", AxisPosition=0.35")},
      // Tile flips about the lines of the tile that holds the box: after the two flips above the
      // box spans u -0.65 to 0.1, v 0.35 to 0.6, so its centre lies in the tile (-1, 0).
      {JIXID_FLIP_TILE_MODE_UI, "JixSet({Path=\"Vars.Flip.Mode\", Value=\"Tile\"})"},
      {JIXID_FLIP_HORIZONTAL_UI, deform("Geometrical=\"FlipHorizontal\", AxisPosition=-0.5")},
      {JIXID_FLIP_VERTICAL_BOTTOM_UI, deform("Geometrical=\"FlipVerticalBottom\", AxisPosition=0")},
      {JIXID_ALIGN_LEFT_UI, deform("Geometrical=\"AlignLeft\"")},
      {JIXID_ALIGN_RIGHT_UI, deform("Geometrical=\"AlignRight\"")},
      {JIXID_ALIGN_TOP_UI, deform("Geometrical=\"AlignTop\"")},
      {JIXID_ALIGN_BOTTOM_UI, deform("Geometrical=\"AlignBottom\"")},
      {JIXID_ALIGN_HORIZONTAL_UI, deform("Geometrical=\"AlignHorizontal\"")},
      {JIXID_ALIGN_VERTICAL_UI, deform("Geometrical=\"AlignVertical\"")},
      {JIXID_ALIGN_CRUSH_MODE_UI, "JixSet({Path=\"Vars.Align.CrushMode\", Value=true})"},
      {JIXID_ALIGN_LEFT_UI, deform("Geometrical=\"CrushLeft\"")},
      {JIXID_ALIGN_RIGHT_UI, deform("Geometrical=\"CrushRight\"")},
      {JIXID_ALIGN_TOP_UI, deform("Geometrical=\"CrushTop\"")},
      {JIXID_ALIGN_BOTTOM_UI, deform("Geometrical=\"CrushBottom\"")},
      {JIXID_ALIGN_HORIZONTAL_UI, deform("Geometrical=\"CrushHorizontal\"")},
      {JIXID_ALIGN_VERTICAL_UI, deform("Geometrical=\"CrushVertical\"")},
      {JIXID_ALIGN_CRUSH_MODE_UI, "JixSet({Path=\"Vars.Align.CrushMode\", Value=false})"},
      {JIXID_ALIGN_ISLAND_HORIZONTALLY_USING_SELECTION_UI,
       deform("Rotation=0, Geometrical=\"AlignIslandToSelection\"")},
      {JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI,
       deform("Rotation=1.5707963267948966, Geometrical=\"AlignIslandToSelection\"")},
      {JIXID_FLIP_LOCAL_MODE_UI, "JixSet({Path=\"Vars.Flip.Mode\", Value=\"Local\"})"},
      // Local flips: each island about its own box.
      {JIXID_FLIP_HORIZONTAL_UI, deform("Geometrical=\"FlipHorizontal\", CenterMode=\"MultiCOG\"")},
      {JIXID_FLIP_HORIZONTAL_LEFT_UI, deform("Geometrical=\"FlipHorizontalLeft\", CenterMode=\"MultiCOG\"")},
      {JIXID_FLIP_HORIZONTAL_RIGHT_UI, deform("Geometrical=\"FlipHorizontalRight\", CenterMode=\"MultiCOG\"")},
      {JIXID_FLIP_VERTICAL_UI, deform("Geometrical=\"FlipVertical\", CenterMode=\"MultiCOG\"")},
      {JIXID_FLIP_VERTICAL_TOP_UI, deform("Geometrical=\"FlipVerticalTop\", CenterMode=\"MultiCOG\"")},
      {JIXID_FLIP_VERTICAL_BOTTOM_UI, deform("Geometrical=\"FlipVerticalBottom\", CenterMode=\"MultiCOG\"")},
      {JIXID_DISTRIBUTE_LEFT_UI, deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeLeft\"")},
      {JIXID_DISTRIBUTE_CENTER_HORIZONTALLY_UI,
       deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeCenterHorizontally\"")},
      {JIXID_DISTRIBUTE_RIGHT_UI, deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeRight\"")},
      {JIXID_DISTRIBUTE_TOP_UI, deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeTop\"")},
      {JIXID_DISTRIBUTE_CENTER_VERTICALLY_UI,
       deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeCenterVertically\"")},
      {JIXID_DISTRIBUTE_BOTTOM_UI, deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeBottom\"")},
      // Available space: no gap.
      {JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI,
       deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeSpaceHorizontally\"")},
      {JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_PIXEL_UI,
       "JixSet({Path=\"Vars.DistributeSpace.Mode\", Value=\"Pixel\"})"},
      // 4 pixels of a 1024 map over the unit tile.
      {JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI,
       deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeSpaceVertically\", IntervalSize=0.00390625")},
      {JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI,
       deform("CenterMode=\"MultiCOG\", Geometrical=\"DistributeSpaceHorizontally\", IntervalSize=0.00390625")},
      {JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_REAL_UI, "JixSet({Path=\"Vars.DistributeSpace.Mode\", Value=\"Real\"})"},
      {JIXID_DISTRIBUTE_GROUP_MODE_ENABLE_UI,
       "JixSet({Path=\"Vars.DistributeSpace.GroupModeEnabled\", Value=false})"},
      {JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI, deform("Geometrical=\"DistributeSpaceVertically\", IntervalSize=0.01")},
      {JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_AVAILABLE_UI,
       "JixSet({Path=\"Vars.DistributeSpace.Mode\", Value=\"Available\"})"},
      {JIXID_FIT_TO_GRID_LARGER_UI,
       deform("CenterMode=\"MultiCOG\", GridSize={0.1, 0.1, 1}, GridOffset={0, 0, 0}, Geometrical=\"FitToGridLarger\"")},
      {JIXID_FIT_TO_GRID_SMALLER_UI,
       deform("CenterMode=\"MultiCOG\", GridSize={0.1, 0.1, 1}, GridOffset={0, 0, 0}, Geometrical=\"FitToGridSmaller\"")},
      {JIXID_FIT_TO_GRID_MULTI_ENABLE_UI, "JixSet({Path=\"Vars.Align.FitToGridMulti\", Value=false})"},
      {JIXID_FIT_TO_GRID_PIXEL_ENABLE_UI, "JixSet({Path=\"Vars.Align.FitToGridPixels\", Value=true})"},
      {JIXID_FIT_TO_GRID_CLOSEST_UI,
       deform("GridSize={0.0009765625, 0.0009765625, 1}, GridOffset={0, 0, 0}, Geometrical=\"FitToGridClosest\"")},
      // The newest island of the selection is the reference.
      {JIXID_STACK_SIMILAR_ISLANDS_UI,
       "JixIslandCopy({WorkingSet=\"Visible&Selected\", Mode=\"CopyCoordinates\", Orientation=\"Straight\", "
       "AreaThreshold=0.010000000000000009, ReferenceIslandIDs={ 1}})"},
      // Polygons and islands are rectangularized by the straightening modes.
      {JIXID_RECTANGULARIZE_UI, deform("Geometrical=\"Parallelize\"")},
      {JIXID_RECTANGULARIZE_HORIZONTAL_UI, deform("Geometrical=\"Horizontalize\"")},
      {JIXID_RECTANGULARIZE_VERTICAL_UI, deform("Geometrical=\"Verticalize\"")},
  };
  // The toggles that are on by default are switched off; the others on.
  const auto how = [](const std::string& line) {
    // Derives the kind of press from the expected line: only toggles log JixSet. `Value=false`
    // means switch off; other values, such as `Value="Tile"` or `Value=true`, mean switch on.
    const bool toggle = line.rfind("JixSet(", 0) == 0;
    return !toggle ? BUTTON : line.find("Value=false") != std::string::npos ? OFF : ON;
  };
  // The pointers refer to strings inside `table`, which is const and outlives the call. The loop
  // binds by reference; with copies the pointers would dangle.
  std::vector<SPress> presses;
  for (const auto& [control, line] : table)
    presses.push_back({control, how(line), line.c_str()});
  check(presses);

  // The symmetry stacks are enabled by a symmetry plane.
  layouttest::Set(h, "Lib.Mesh.SymPlane.Enabled", NJIX::CRef(true));
  // The strings made by `deform` are temporaries, but they live until the end of this full
  // expression and so throughout the call. Moving the list into a variable first would leave its
  // pointers dangling.
  check({
      {JIXID_STACK_SYMMETRICAL_MASTER_UI, BUTTON, deform("Geometrical=\"StackSymmetricalMaster\"").c_str()},
      {JIXID_STACK_SYMMETRICAL_SLAVE_UI, BUTTON, deform("Geometrical=\"StackSymmetricalSlave\"").c_str()},
  });

  // An edge of island 0 selected in edge mode.
  Mode(1);
  SelectEdges({0});
  // In edge mode the expected working set is plain "Visible", without the "&Selected" of the
  // island lines, so `deform` cannot be used here. The Straighten button logs the geometrical name
  // "Align", and the last button logs a JixMove instead of a JixDeform.
  check({
      {JIXID_STRAIGHTEN_UI, BUTTON, "JixDeform({WorkingSet=\"Visible\", PrimType=\"Edge\", Geometrical=\"Align\"})"},
      {JIXID_HORIZONTALIZE_UI, BUTTON,
       "JixDeform({WorkingSet=\"Visible\", PrimType=\"Edge\", Geometrical=\"Horizontalize\"})"},
      {JIXID_VERTICALIZE_UI, BUTTON,
       "JixDeform({WorkingSet=\"Visible\", PrimType=\"Edge\", Geometrical=\"Verticalize\"})"},
      {JIXID_PARALLELIZE_UI, BUTTON,
       "JixDeform({WorkingSet=\"Visible\", PrimType=\"Edge\", Geometrical=\"Parallelize\"})"},
      {JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI, BUTTON,
       "JixMove({WorkingSet=\"Visible\", PrimType=\"Edge\", Geometrical=\"TransformIslandsByEdgePairs\"})"},
  });
}

TEST_F(CFeatureAlignStraightenFlipPanelTest, StraighteningWithNothingSelectedShowsAMessageAndQueuesNothing)
{
  // Edge mode is set but no edge is selected, which is the case that has to end in a message.
  Mode(1);
  const std::vector<NJIX::CVector3> uvs = UVs();
  for (const JIXIDS button : {JIXID_STRAIGHTEN_UI, JIXID_VERTICALIZE_UI, JIXID_HORIZONTALIZE_UI}) {
    SCOPED_TRACE(NJixIds::MacroName(button));
    // Counted inside the loop, so each of the three buttons has to raise a box of its own.
    const std::size_t boxes = h.port.BoxTitles().size();
    Press(button);
    ASSERT_EQ(h.port.BoxTitles().size(), boxes + 1);
    EXPECT_EQ(h.port.BoxTitles().back(), "Message");
    EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_INFO).back(), "Please select some primitives");
  }
  // Filtered to JixDeform because changing the mode may log a line too. The UVs are compared
  // exactly, without a tolerance, since no arithmetic should have touched them.
  EXPECT_TRUE(Logged("JixDeform(").empty());
  EXPECT_EQ(UVs(), uvs);
  // Align Left acts on every island with nothing selected.
  Press(JIXID_ALIGN_LEFT_UI);
  // The element mode is still edge, yet the expected line works on islands and on the whole
  // visible set.
  ASSERT_EQ(Logged("JixDeform(").size(), 1u);
  EXPECT_EQ(Logged("JixDeform(")[0],
            "JixDeform({WorkingSet=\"Visible\", PrimType=\"Island\", Geometrical=\"AlignLeft\"})");
}

TEST_F(CFeatureAlignStraightenFlipPanelTest, FlipModeTogglesActAsOneChoiceAndConditionsFollowTheModes)
{
  // Reads the variable relative to the "Vars" root, so this is the value the commands address as
  // "Vars.Flip.Mode".
  const auto mode = [&] { return h.app.GetVars().GetString("Flip.Mode"); };
  // The steps below start from this default, so the test stops here if it differs.
  ASSERT_EQ(mode(), "Local");
  EXPECT_TRUE(Lit(JIXID_FLIP_LOCAL_MODE_UI));
  Toggle(JIXID_FLIP_TILE_MODE_UI, true);
  EXPECT_EQ(mode(), "Tile");
  EXPECT_TRUE(Lit(JIXID_FLIP_TILE_MODE_UI));
  EXPECT_FALSE(Lit(JIXID_FLIP_LOCAL_MODE_UI));
  // Pressing the lit one again keeps its value.
  Toggle(JIXID_FLIP_TILE_MODE_UI, false);
  // An ordinary toggle button would now be up. Here both the variable and the lit state have to
  // stay, so one of the modes remains chosen.
  EXPECT_EQ(mode(), "Tile");
  EXPECT_TRUE(Lit(JIXID_FLIP_TILE_MODE_UI));
  Toggle(JIXID_FLIP_LOCAL_MODE_UI, true);
  EXPECT_EQ(mode(), "Local");
  EXPECT_FALSE(Lit(JIXID_FLIP_TILE_MODE_UI));

  // The gap fields show in their own mode only.
  const auto shown = [&](JIXIDS field) { return Control(field) != nullptr && Control(field)->IsShown(); };
  // Neither field shows at first, because the default mode spreads the available space and takes
  // no gap size.
  EXPECT_FALSE(shown(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_PIXEL_UI));
  EXPECT_FALSE(shown(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI));
  Toggle(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_PIXEL_UI, true);
  EXPECT_TRUE(shown(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_PIXEL_UI));
  EXPECT_FALSE(shown(JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI));

  // Element-mode conditions and the symmetry plane.
  const auto enabled = [&](JIXIDS id) { return Control(id) != nullptr && Control(id)->IsEnabled(); };
  // Nothing is selected in this test, so the differences below come from the element mode and the
  // absent symmetry plane alone.
  Mode(3);
  EXPECT_TRUE(enabled(JIXID_STACK_SIMILAR_ISLANDS_UI));
  EXPECT_TRUE(enabled(JIXID_RECTANGULARIZE_UI));
  EXPECT_FALSE(enabled(JIXID_STRAIGHTEN_UI));
  EXPECT_FALSE(enabled(JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI));
  EXPECT_TRUE(enabled(JIXID_ALIGN_LEFT_UI));
  EXPECT_FALSE(enabled(JIXID_STACK_SYMMETRICAL_MASTER_UI)) << "no symmetry plane is set";
  EXPECT_FALSE(enabled(JIXID_STACK_SYMMETRICAL_SLAVE_UI));
  // Mode 0 separates two buttons that both work in edge mode: Straighten stays enabled while
  // Parallelize does not.
  Mode(0);
  EXPECT_TRUE(enabled(JIXID_STRAIGHTEN_UI));
  EXPECT_FALSE(enabled(JIXID_PARALLELIZE_UI));
  EXPECT_FALSE(enabled(JIXID_STACK_SIMILAR_ISLANDS_UI));
}

TEST_F(CFeatureAlignStraightenFlipPanelTest, FlipHorizontalGlobalMirrorsTheSelectionAboutItsBox)
{
  Mode(3);
  // Island 2 is left out on purpose, to show that the flip moves only the selection.
  layouttest::SelectIslands(h, {0, 1});
  Toggle(JIXID_FLIP_GLOBAL_MODE_UI, true);
  // Islands 0 and 1 span u 0.1 to 0.85: the axis is u = 0.475; island 2 stays.
  const std::vector<NJIX::CVector3> before = UVs();
  Press(JIXID_FLIP_HORIZONTAL_UI);
  const std::vector<NJIX::CVector3> after = UVs();
  ASSERT_EQ(after.size(), before.size());
  for (unsigned id = 0; id < after.size(); ++id) {
    // Islands 0 and 1 end at u = 0.85 and island 2 begins beyond 1.3, so any limit between those
    // tells them apart. Mirroring about 0.475 maps u to 0.95 - u: 0.1 goes to 0.85 and back, so
    // the box of the two islands keeps its span.
    SCOPED_TRACE(id);
    // Island 2 lies right of u = 1.3.
    const bool moved = before[id].x < 1.0;
    EXPECT_NEAR(after[id].x, moved ? 0.95 - before[id].x : before[id].x, 1e-9);
    EXPECT_NEAR(after[id].y, before[id].y, 1e-9);
  }

  // Nothing selected: every island flips about the box of all of them, u 0.1 to 1.55.
  paneltest::Select(h, "Island", {});
  // Guards the second half: with a selection left over, the flip would use a different box and the
  // numbers below would not apply.
  ASSERT_FALSE(CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false));
  Press(JIXID_FLIP_HORIZONTAL_UI);
  const std::vector<NJIX::CVector3> all = UVs();
  // Compared with `after`, not `before`, since the flips add up. The box is still 0.1 to 1.55, its
  // centre is 0.825, and u goes to 1.65 - u.
  for (unsigned id = 0; id < all.size(); ++id)
    EXPECT_NEAR(all[id].x, 1.65 - after[id].x, 1e-9) << id;
  EXPECT_EQ(Logged().back(),
            "JixDeform({WorkingSet=\"Visible\", PrimType=\"Island\", Geometrical=\"FlipHorizontal\", "
            "AxisPosition=0.825})");
}

// The similarity field beside its label shows its value whole, up to the soft maximum 0.9999,
// not cut by the step arrows.
TEST_F(CFeatureAlignStraightenFlipPanelTest, TheSimilarityFieldShowsItsValueWhole)
{
  auto* field = dynamic_cast<CJIXCtrlDouble*>(Control(JIXID_SELECT_SIMILARITY_UI));
  ASSERT_NE(field, nullptr);
  // Measures the text control inside the field, not the whole field, since the arrows take up part
  // of the width. The text is measured in the entry's own font, so the check holds for any font
  // size, with 4 pixels to spare.
  wxTextCtrl* entry = field->GetEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_GE(entry->GetSize().x, entry->GetTextExtent("0.9999").x + 4);
}

TEST_F(CFeatureAlignStraightenFlipPanelTest, HotkeysPressTheirButtons)
{
  // The mode and the edge selection come first because the hotkeys act through buttons: with
  // nothing selected, Horizontalize and Straighten would show a message instead of logging a
  // command.
  Mode(1);
  SelectEdges({0});
  Key(NHotkey::MOD_SHIFT, 'H', "H");
  Key(NHotkey::MOD_CTRL | NHotkey::MOD_SHIFT, 'A', "A");
  // The stacking button is enabled in island mode, so the mode has to change before Shift+C is
  // sent.
  Mode(3);
  layouttest::SelectIslands(h, {0, 2});
  Key(NHotkey::MOD_SHIFT, 'C', "C");
  const std::vector<std::string> lines = Logged("JixDeform(");
  // Asserted before the lines are indexed. They stand in the order of the key presses: Shift+H
  // first, then Ctrl+Shift+A, which is the Straighten button.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Geometrical=\"Horizontalize\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Geometrical=\"Align\""), std::string::npos) << lines[1];
  ASSERT_EQ(Logged("JixIslandCopy(").size(), 1u);
}
