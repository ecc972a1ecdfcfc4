// The unwrap panel in a test frame over the real command table: two small quads loaded through the
// load command, U and O pressed through the key events the toolkit sends, the panel's buttons
// through the events they send; the command log's lines and the islands' UVs are the oracles.
#include "app/panels/CFeatureUnwrap.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/gui/NWxEvents.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <cmath>

#include <string>
#include <utility>
#include <vector>

namespace {

// Two quads that share nothing, both lifted off the UV plane (w = 0.5): a mesh never flattened.
const char* const kTwoLifted = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                               "vt 0 0 0.5\nvt 0.4 0 0.5\nvt 0.4 0.4 0.5\nvt 0 0.4 0.5\n"
                               "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                               "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

// The start of each line: the scripting name of its command.
std::vector<std::string> Calls(const std::vector<std::string>& lines)
{
  std::vector<std::string> calls;
  for (const std::string& line : lines)
    calls.push_back(line.substr(0, line.find('(')));
  return calls;
}

class CFeatureUnwrapTest : public ::testing::Test {
protected:
  CFeatureUnwrapTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    panel = &static_cast<CFeatureUnwrap&>(
        h.app.RegCustom(JIXID_CUSTOM_UNWRAP_UI, "JIXID_CUSTOM_UNWRAP_UI", std::make_unique<CFeatureUnwrap>()));
    frame = new wxFrame(nullptr, wxID_ANY, "unwrap");
    window = panel->CreateWindow(frame, JIXID_CUSTOM_UNWRAP_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    viewtest::LoadObj(h, home.Folder().string(), kTwoLifted);
  }
  ~CFeatureUnwrapTest() override { viewtest::CloseView(frame); }

  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  // A key pressed while the panel has the focus, through the application's key filter.
  void PressKey(int code)
  {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.SetEventObject(window);
    EXPECT_EQ(NWxEvents::Filter(&h.app, key), 1) << "the key was not taken as a hotkey";
    ASSERT_TRUE(h.Drain());
  }
  // A control of the panel clicked through the event it sends.
  void Press(JIXIDS id)
  {
    paneltest::Click(h, window->FindWindow(int(id)), id);
  }
  // The command lines logged since `from`.
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(all.begin() + std::ptrdiff_t(from), all.end());
  }
  std::size_t LineCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }
  const NJIX::CMultiMeshUV& Mesh() { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  std::vector<std::vector<NJIX::CVector3>> AllUVs()
  {
    std::vector<std::vector<NJIX::CVector3>> uvs;
    for (unsigned i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      uvs.push_back(viewtest::IslandUVs(Mesh(), i));
    return uvs;
  }
  void SelectEdge(unsigned island)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("PrimType", NJIX::CRef(std::string("Edge")));
    params.Add("Select", NJIX::CRef(true));
    params.Add("List", NJIX::CRef(true));
    params.Add("IDs", NJIX::CRef(std::vector<int>{int(Mesh().GetSubMesh(island).GetEdge(0).GetID())}));
    viewtest::Run(h, JIXID_CMD_SELECT, params);
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureUnwrap* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

// A mesh never flattened, nothing selected, the mouse over no island: U unfolds, spreads the
// islands over the tiles twice and packs them, all in one batch that one undo takes back.
TEST_F(CFeatureUnwrapTest, TheFirstUnfoldLaysTheMeshOutInOneUndoStep)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  for (unsigned i = 0; i < 2; ++i)
    ASSERT_FALSE(Mesh().GetSubMesh(i).IsFlat());
  const auto before = AllUVs();
  const std::size_t from = LineCount();
  PressKey('U');
  const std::vector<std::string> lines = LinesSince(from);
  EXPECT_EQ(Calls(lines), (std::vector<std::string>{"JixUnfold", "JixIslandGroups", "JixIslandGroups", "JixPack"}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("WorkingSet=\"Visible&NotFlat\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("DistributeInTilesByBBox"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("DistributeInTilesEvenly"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("Translate=true"), std::string::npos) << lines[3];
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
  EXPECT_TRUE(h.port.BoxTexts(CAppPort::BOX_ERROR).empty());
  for (unsigned i = 0; i < 2; ++i)
    EXPECT_TRUE(Mesh().GetSubMesh(i).IsFlat()) << i;

  viewtest::Run(h, JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  const auto after = AllUVs();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    viewtest::ExpectMovedBy(before[i], after[i], NJIX::CVector2(0, 0));
  for (unsigned i = 0; i < 2; ++i)
    EXPECT_FALSE(Mesh().GetSubMesh(i).IsFlat()) << i;
}

// The first-unfold layout only comes when the islands are being flattened for the first time:
// not without the even distribution, not once an island is flat, and not when primitives are
// selected (their islands are unfolded alone, even on a mesh never flattened).
TEST_F(CFeatureUnwrapTest, TheLayoutComesOnlyWithTheVeryFirstUnfold)
{
  Set("Prefs.Layout.DistributeEvenly", NJIX::CRef(false));
  SelectEdge(0);
  std::size_t from = LineCount();
  PressKey('U');
  std::vector<std::string> lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixUnfold"});
  EXPECT_NE(lines[0].find("ProcessSelection=true"), std::string::npos) << lines[0];

  viewtest::Run(h, JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  NJIX::CVal clear(NJIX::VT_TABLE);
  clear.Add("PrimType", NJIX::CRef(std::string("Edge")));
  clear.Add("All", NJIX::CRef(true));
  clear.Add("DeSelect", NJIX::CRef(true));
  viewtest::Run(h, JIXID_CMD_SELECT, clear);
  ASSERT_FALSE(CApp::NonEmptySelectionSafe());
  for (unsigned i = 0; i < 2; ++i)
    ASSERT_FALSE(Mesh().GetSubMesh(i).IsFlat()) << i;

  from = LineCount();
  PressKey('U');
  EXPECT_EQ(Calls(LinesSince(from)), (std::vector<std::string>{"JixUnfold", "JixIslandGroups", "JixPack"}));

  // Flat now: the next Unfold only takes the islands still to flatten.
  from = LineCount();
  PressKey('U');
  lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixUnfold"});
  EXPECT_NE(lines[0].find("WorkingSet=\"Visible&NotFlat\""), std::string::npos) << lines[0];
}

TEST_F(CFeatureUnwrapTest, OOptimisesTheFlatIslands)
{
  PressKey('U');
  const std::size_t from = LineCount();
  PressKey('O');
  const std::vector<std::string> lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixOptimize"});
  EXPECT_NE(lines[0].find("WorkingSet=\"Visible&Flat\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("KeepMetric=true"), std::string::npos) << lines[0];
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
  EXPECT_TRUE(h.port.BoxTexts(CAppPort::BOX_ERROR).empty());
}

// Each of the ten constraint buttons, Unpin All and Unconstrain All among them, is in the window,
// enabled in its element mode and queues exactly one constrain command with its mode.
TEST_F(CFeatureUnwrapTest, EachConstraintButtonQueuesOneConstrainWithItsMode)
{
  using E = CEditMode;
  const struct {
    JIXIDS id;
    int element;
    const char* line;
  } cases[] = {
      {JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, E::ELEMENT_EDGE,
       "JixConstrain({PrimType=\"Edge\", WorkingSet=\"Visible\", Mode=\"EdgeH\"})\n"},
      {JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI, E::ELEMENT_EDGE,
       "JixConstrain({PrimType=\"Edge\", WorkingSet=\"Visible\", Mode=\"EdgeV\"})\n"},
      {JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI, E::ELEMENT_EDGE,
       "JixConstrain({PrimType=\"Edge\", WorkingSet=\"Visible\", Mode=\"EdgeA\"})\n"},
      {JIXID_CONSTRAIN_CLEAR_SELECTED_UI, E::ELEMENT_ISLAND,
       "JixConstrain({PrimType=\"Island\", WorkingSet=\"Visible&Selected\", Mode=\"UnConstrainEdge\"})\n"},
      {JIXID_CONSTRAIN_CLEAR_ALL_UI, E::ELEMENT_EDGE,
       "JixConstrain({PrimType=\"Edge\", WorkingSet=\"Visible\", Mode=\"UnConstrainAllEdges\"})\n"},
      {JIXID_PIN_SELECTED_UI, E::ELEMENT_POLYGON,
       "JixConstrain({PrimType=\"Triangle\", WorkingSet=\"Visible\", Mode=\"Pin\"})\n"},
      {JIXID_UNPIN_SELECTED_UI, E::ELEMENT_POINT,
       "JixConstrain({PrimType=\"Vertex\", WorkingSet=\"Visible\", Mode=\"UnPin\"})\n"},
      {JIXID_UNPIN_ALL_UI, E::ELEMENT_EDGE,
       "JixConstrain({PrimType=\"Edge\", WorkingSet=\"Visible\", Mode=\"UnPinAll\"})\n"},
      {JIXID_CONSTRAIN_HINGE_SELECTED_UI, E::ELEMENT_POINT,
       "JixConstrain({PrimType=\"Vertex\", WorkingSet=\"Visible\", Mode=\"Hinge\"})\n"},
      {JIXID_CONSTRAIN_CLEAR_HINGE_UI, E::ELEMENT_POINT,
       "JixConstrain({PrimType=\"Vertex\", WorkingSet=\"Visible\", Mode=\"UnHinge\"})\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Set("Vars.EditMode.ElementMode", NJIX::CRef(c.element));
    wxWindow* button = window->FindWindow(int(c.id));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsEnabled());
    const std::size_t from = LineCount();
    Press(c.id);
    EXPECT_EQ(LinesSince(from), std::vector<std::string>{c.line});
  }
  // The edge constraints are for edges: disabled in point mode, the hinges in edge mode.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(E::ELEMENT_POINT)));
  EXPECT_FALSE(window->FindWindow(int(JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI))->IsEnabled());
  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(E::ELEMENT_EDGE)));
  EXPECT_FALSE(window->FindWindow(int(JIXID_CONSTRAIN_HINGE_SELECTED_UI))->IsEnabled());
}

// The room-space field shows pixels of the reference tile while real dimensions are off, is
// enabled only with overlap prevention, and the iteration counts show only without the
// energy-based stop.
TEST_F(CFeatureUnwrapTest, TheFieldsFollowTheirSettings)
{
  auto* room = dynamic_cast<CJIXCtrlDouble*>(window->FindWindow(int(JIXID_ROOM_SPACE_UI)));
  ASSERT_NE(room, nullptr);
  Set("Prefs.RoomSpace", NJIX::CRef(0.001));
  EXPECT_EQ(room->GetEntry()->GetValue(), "0.001");
  Set("Prefs.UI.DisplayRealDim", NJIX::CRef(false));
  EXPECT_EQ(room->GetEntry()->GetValue(), "1.024");
  // The border is kept uncrossed by default: the room space applies.
  EXPECT_TRUE(room->GetPlusButton()->IsEnabled());
  Set("Prefs.OverlapsOn", NJIX::CRef(false));
  EXPECT_FALSE(room->GetPlusButton()->IsEnabled());
  Set("Prefs.OverlapsOn", NJIX::CRef(true));
  EXPECT_TRUE(room->GetPlusButton()->IsEnabled());

  wxWindow* unfoldCount = window->FindWindow(int(JIXID_UNFOLD_ITERATIONS_UI));
  wxWindow* optimizeCount = window->FindWindow(int(JIXID_OPTIMIZE_ITERATIONS_UI));
  ASSERT_NE(unfoldCount, nullptr);
  ASSERT_NE(optimizeCount, nullptr);
  EXPECT_FALSE(unfoldCount->IsShown());
  EXPECT_FALSE(optimizeCount->IsShown());
  Set("Prefs.Optimize.IterationsAutoOn", NJIX::CRef(false));
  EXPECT_TRUE(unfoldCount->IsShown());
  EXPECT_TRUE(optimizeCount->IsShown());
}

// Each check box draws its caption at its left and its square at its right within its own width:
// the box is as wide as both, so no caption is cut.
TEST_F(CFeatureUnwrapTest, CheckBoxesShowTheirWholeCaption)
{
  frame->SetClientSize(window->GetBestSize());
  window->Layout();
  wxYield();
  const std::vector<std::pair<JIXIDS, const char*>> cases = {
      {JIXID_UNWRAP_ITERATIONS_AUTO_ENABLE_UI, "Auto"}, {JIXID_OPTIMIZE_KEEP_METRIC_UI, "1:1"},
      {JIXID_TRIANGLE_FLIPS_ENABLE_UI, "T. Flips"},     {JIXID_BORDER_INTERSECTION_ENABLE_UI, "Overlaps"},
      {JIXID_UNWRAP_FREE_SELECTION_LIMIT_ENABLE_UI, "Free"}, {JIXID_UNWRAP_FILL_HOLES_ENABLE_UI, "Fill"},
  };
  for (const auto& [id, caption] : cases) {
    SCOPED_TRACE(caption);
    auto* box = dynamic_cast<CJIXCheckBox*>(window->FindWindow(int(id)));
    ASSERT_NE(box, nullptr);
    const int needed = box->GetTextExtent(caption).x + box->GetSquareSize().x + 4;
    EXPECT_GE(box->GetBestSize().x, needed);
    EXPECT_GE(box->GetClientSize().x, needed);
  }
}

namespace {

// Two flat quads, each its own island, off the tile's grid lines.
const char* const kTwoFlat = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                             "vt 0.13 0.13 0\nvt 0.42 0.13 0\nvt 0.42 0.42 0\nvt 0.13 0.42 0\n"
                             "vt 0.6 0.6 0\nvt 0.9 0.6 0\nvt 0.9 0.9 0\nvt 0.6 0.9 0\n"
                             "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

// The panel beside a UV view that holds the mouse capture, the mouse over a UV point.
class CFeatureUnwrapHoverTest : public CFeatureUnwrapTest {
protected:
  CFeatureUnwrapHoverTest()
  {
    paneltest::RegisterViewports(h);
    view = new wxFrame(nullptr, wxID_ANY, "UV view", wxPoint(0, 0), wxDefaultSize);
    paneltest::ShowViewport(view, false, wxSize(600, 600), 300, canvas);
    viewtest::LoadObj(h, home.Folder().string(), kTwoFlat);
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  }
  ~CFeatureUnwrapHoverTest() override
  {
    if (canvas->HasCapture())
      canvas->ReleaseMouse();
    view->Destroy();
  }
  void MouseAt(double u, double v)
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    canvas->currentMouse = NJIX::CVector2(std::floor(p.x) + 0.5, size.y - 1 - std::floor(p.y) + 0.5);
  }
  // The island under a UV point, as the view picks it.
  int IslandAt(double u, double v)
  {
    MouseAt(u, v);
    return canvas->UnderMouse(CEditMode::ELEMENT_ISLAND, CJIXGLWidgetCompositor::kOpenEnd,
                              CJIXGLWidgetCompositor::kOpenEnd);
  }

  wxFrame* view = nullptr;
  CGLCanvas* canvas = nullptr;
};

}

// With nothing selected, U and O work on the island under the mouse of the view that holds the
// mouse; a selection of the element mode wins over it.
TEST_F(CFeatureUnwrapHoverTest, UAndOTakeTheHoveredIslandUnlessSomethingIsSelected)
{
  const int hovered = IslandAt(0.75, 0.75);
  ASSERT_GE(hovered, 0);
  ASSERT_NE(IslandAt(0.25, 0.25), hovered);
  MouseAt(0.75, 0.75);
  canvas->CaptureMouse();
  ASSERT_TRUE(canvas->HasFocusOrCapture());
  ASSERT_EQ(CFeatureUnwrap::HoveredIsland(), hovered);

  const std::string ids = "IDs={ " + std::to_string(hovered) + "}";
  std::size_t from = LineCount();
  PressKey('U');
  std::vector<std::string> lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixUnfold"});
  EXPECT_NE(lines[0].find(ids), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("PrimType=\"Island\""), std::string::npos) << lines[0];
  from = LineCount();
  PressKey('O');
  lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixOptimize"});
  EXPECT_NE(lines[0].find(ids), std::string::npos) << lines[0];

  SelectEdge(unsigned(hovered == 0 ? 1 : 0));
  MouseAt(0.75, 0.75);
  from = LineCount();
  PressKey('U');
  lines = LinesSince(from);
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixUnfold"});
  EXPECT_EQ(lines[0].find("IDs="), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("ProcessSelection=true"), std::string::npos) << lines[0];
}

namespace {

// The mosaic cell (column, row) a registered control names.
std::pair<int, int> IconCell(const CFeature& panel, JIXIDS id)
{
  const auto& widget = dynamic_cast<const CFeatureWidget&>(panel.GetFeat(id));
  return {widget.iconColumn, widget.iconRow};
}

}

// The buttons name the mosaic cells their pictograms are drawn in, column first: read the other way
// round, Optimize and the vertical constraint showed each other's picture and Unfold a filler.
TEST(CFeatureUnwrapIcons, EachButtonNamesTheCellOfItsPictogram)
{
  const CFeatureUnwrap unwrap;
  const std::pair<JIXIDS, std::pair<int, int>> cells[] = {
      {JIXID_UNFOLD_UI, {0, 6}},
      {JIXID_OPTIMIZE_UI, {0, 4}},
      {JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, {4, 1}},
      {JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI, {4, 0}},
      {JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI, {8, 10}},
      {JIXID_CONSTRAIN_CLEAR_SELECTED_UI, {4, 3}},
      {JIXID_PIN_SELECTED_UI, {4, 4}},
      {JIXID_UNPIN_SELECTED_UI, {4, 5}},
      {JIXID_UNPIN_ALL_UI, {4, 6}},
      {JIXID_CONSTRAIN_HINGE_SELECTED_UI, {8, 11}},
      {JIXID_CONSTRAIN_CLEAR_HINGE_UI, {8, 12}},
  };
  for (const auto& [id, cell] : cells)
    EXPECT_EQ(IconCell(unwrap, id), cell) << NJixIds::MacroName(id) << " (column, row)";
}
