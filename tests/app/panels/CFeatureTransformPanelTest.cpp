// The transform panel on a screen (Xvfb in CI) over the real command table: the refitted frame in
// the entries, typed absolute values (with arithmetic) as deforms, the axis toggles, the quick
// rotations by button and hotkey, and the settings that must not deform; the UVs and the logged
// lines as oracles.
#include "app/panels/CFeatureTransform.h"

#include "app/base/NHotkey.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CUIEvent.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each test drives the real panel through its controls, a hotkey or a command, then reads back
// what the entries show, the mesh UVs and the plain log. The constructor leaves three islands
// loaded and nothing selected by the fixture itself, so a test selects what it needs first.
class CFeatureTransformPanelTest : public ::testing::Test {
protected:
  CFeatureTransformPanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    // The registration takes over the unique_ptr, so panel only borrows the feature and must not
    // delete it.
    panel = static_cast<CFeatureTransform*>(
        &h.app.RegCustom(JIXID_CUSTOM_TRANSFORM_UI, "JIXID_CUSTOM_TRANSFORM_UI",
                         std::make_unique<CFeatureTransform>(nullptr, JIXID_CUSTOM_TRANSFORM_UI)));
    // The frame has no parent and is a wxWidgets top-level window, so it goes away through
    // Destroy() in the destructor, not through delete.
    frame = new wxFrame(nullptr, wxID_ANY, "Transform", wxPoint(0, 0), wxSize(700, 120));
    panel->CreateWindow(frame, JIXID_CUSTOM_TRANSFORM_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    wxYield();
    layouttest::LoadThreeIslands(h, home.Folder());
  }
  ~CFeatureTransformPanelTest() override
  {
    // Destroy() only queues a top-level window for deletion. The yield lets the event loop deal
    // with it while h and home still exist, because members are destroyed after this body.
    frame->Destroy();
    wxYield();
  }

  // The controls use their JIXIDS value as window id, so the search works on the frame's children
  // and gives null when there is no such control.
  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  void Press(JIXIDS id)
  {
    paneltest::Click(h, Control(id), id);
  }
  void Toggle(JIXIDS id)
  {
    paneltest::ClickToggle(h, Control(id), id, true);
  }
  // Text typed into a number entry, then Enter.
  void Type(JIXIDS id, const wxString& text)
  {
    // The cast gives null for an absent control as well as for one of another type. The assertion
    // then leaves only Type(), and the calling test goes on with a recorded failure.
    auto* field = dynamic_cast<CJIXCtrlNumberBase*>(Control(id));
    ASSERT_NE(field, nullptr) << id;
    // ChangeValue() sends no text event, unlike SetValue(), so the Enter event below is the only
    // thing that submits the text.
    field->GetEntry()->ChangeValue(text);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetEntry()->GetId());
    enter.SetEventObject(field->GetEntry());
    enter.SetString(text);
    field->GetEntry()->GetEventHandler()->ProcessEvent(enter);
    // Handlers may have queued further events, so these are run before draining; otherwise a test
    // could read the state from before its own edit.
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(h.Drain());
  }
  void Key(std::uint32_t modifiers, int code, const std::string& name) { paneltest::Key(h, modifiers, code, name); }
  // The cast to a reference throws std::bad_cast when the control is not a CJIXCtrlDouble, so a
  // wrong type can't pass as a value of 0.
  double Shown(JIXIDS id) const { return dynamic_cast<CJIXCtrlDouble&>(*Control(id)).GetValue(); }
  // The box is returned by value, so one kept before a command remains a snapshot to compare with
  // afterwards.
  NJIX::CBox3D IslandBox(unsigned island) const
  {
    return h.app.GetLib().GetMultiMesh().GetSubMesh(island).GetBox3D("BBoxUV");
  }
  // Entry k is the vertex with id k, which lets two snapshots be compared index by index.
  std::vector<NJIX::CVector2> UVs() const
  {
    const NJIX::CMultiMeshUV& mesh = h.app.GetLib().GetMultiMesh();
    std::vector<NJIX::CVector2> uvs;
    for (unsigned id = 0; id < mesh.GetVertsNB(); ++id)
      uvs.emplace_back(mesh.GetVert(id).GetUVW().x, mesh.GetVert(id).GetUVW().y);
    return uvs;
  }
  // Taken before an action, this count is the starting point for LoggedSince(), which then ignores
  // the lines of the setup and of earlier steps.
  std::size_t LoggedCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }
  // Logged lines from `from` on that start with `prefix`.
  std::vector<std::string> LoggedSince(std::size_t from, const std::string& prefix) const
  {
    const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
    std::vector<std::string> found;
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // plain prefix test.
    for (std::size_t k = from; k < lines.size(); ++k)
      if (lines[k].rfind(prefix, 0) == 0)
        found.push_back(lines[k]);
    return found;
  }
  void ExpectBox(const NJIX::CBox3D& box, double xmin, double xmax, double ymin, double ymax, double tolerance = 1e-9)
  {
    EXPECT_NEAR(box.GetXMin(), xmin, tolerance);
    EXPECT_NEAR(box.GetXMax(), xmax, tolerance);
    EXPECT_NEAR(box.GetYMin(), ymin, tolerance);
    EXPECT_NEAR(box.GetYMax(), ymax, tolerance);
  }
  void SelectIsland(int island)
  {
    layouttest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(3));
    layouttest::SelectIslands(h, {island});
  }

  // home is declared before h, so it is destroyed after it and the temporary folder outlives the
  // application using it.
  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureTransform* panel = nullptr;
  wxFrame* frame = nullptr;
};

}

// The steps build on each other: every typed value applies to the frame left by the one before, so
// changing one step shifts the numbers of the later ones.
TEST_F(CFeatureTransformPanelTest, TheEntriesShowTheFittedFrameAndTypedValuesBecomeIt)
{
  SelectIsland(1);
  // World axes: island 1 spans (0.6, 0.1) to (0.85, 0.35).
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_TRANS_U_UI), 0.725, 1e-12);
  // The position entries show the box centre: (0.6 + 0.85) / 2 = 0.725 for U and (0.1 + 0.35) / 2
  // = 0.225 for V.
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_TRANS_V_UI), 0.225, 1e-12);
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_SCALE_U_UI), 0.25, 1e-12);
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_SCALE_V_UI), 0.25, 1e-12);
  EXPECT_EQ(Shown(JIXID_TRANSFORM_ROT_W_UI), 0.0);
  const auto& fit = h.app.GetTransformFit();
  EXPECT_EQ(fit.count, 4u);
  EXPECT_NEAR(fit.box.GetXMin(), 0.6, 1e-12);

  const NJIX::CBox3D other = IslandBox(0);
  std::size_t from = LoggedCount();
  // Arithmetic in the entry: twice the width, about the frame's centre.
  Type(JIXID_TRANSFORM_SCALE_U_UI, "0.25*2");
  // The entry evaluates to 0.5, so U reaches 0.25 to each side of the centre 0.725, from 0.475 to
  // 0.975, while V keeps its range.
  ExpectBox(IslandBox(1), 0.475, 0.975, 0.1, 0.35);
  EXPECT_EQ(IslandBox(0), other) << "an unselected island moved";
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_SCALE_U_UI), 0.5, 1e-9);
  ASSERT_EQ(LoggedSince(from, "JixDeform(").size(), 1u);

  Type(JIXID_TRANSFORM_TRANS_V_UI, "1");
  // The V centre goes from 0.225 to 1, a shift of 0.775, which takes 0.1 to 0.875 and 0.35 to
  // 1.125.
  ExpectBox(IslandBox(1), 0.475, 0.975, 0.875, 1.125);
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_TRANS_V_UI), 1.0, 1e-9);

  // A typed angle turns about the centre; the world refit is axis-aligned again.
  Type(JIXID_TRANSFORM_ROT_W_UI, "90");
  // The 0.5 by 0.25 box turns about (0.725, 1), so its sides swap: half of 0.25 to each side in U,
  // half of 0.5 in V.
  ExpectBox(IslandBox(1), 0.725 - 0.125, 0.725 + 0.125, 0.75, 1.25);
  EXPECT_EQ(Shown(JIXID_TRANSFORM_ROT_W_UI), 0.0);

  // Nothing selected: nothing to transform.
  paneltest::Select(h, "Island", {});
  // Nothing selected: an empty frame, all values 0.
  ASSERT_EQ(h.app.GetTransformFit().count, 0u);
  EXPECT_EQ(Shown(JIXID_TRANSFORM_SCALE_U_UI), 0.0);
  EXPECT_EQ(Shown(JIXID_TRANSFORM_TRANS_U_UI), 0.0);
  // The mark is taken again because the edits above have already logged deforms.
  from = LoggedCount();
  Type(JIXID_TRANSFORM_TRANS_U_UI, "5");
  EXPECT_TRUE(LoggedSince(from, "JixDeform(").empty());
}

// Mode 2 enables both axes, 1 only V and 0 only U. The scale and position toggles of an axis
// change the same variable, so the clicks below lead from 2 to 1, 1, 2 and 0.
TEST_F(CFeatureTransformPanelTest, AxisTogglesSendTheNextModeAndKeepOneAxis)
{
  const auto axis = [&] { return h.app.GetVars().GetInt("EditMode.AxisEnableMode"); };
  ASSERT_EQ(axis(), 2);
  Toggle(JIXID_TRANSFORM_SCALE_U_ENABLED_UI);
  EXPECT_EQ(axis(), 1);
  Toggle(JIXID_TRANSFORM_TRANS_V_ENABLED_UI);
  EXPECT_EQ(axis(), 1) << "the last enabled axis was disabled";
  Toggle(JIXID_TRANSFORM_TRANS_U_ENABLED_UI);
  EXPECT_EQ(axis(), 2);
  Toggle(JIXID_TRANSFORM_SCALE_V_ENABLED_UI);
  EXPECT_EQ(axis(), 0);
  const auto lines = LoggedSince(0, "JixSet(");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Vars.EditMode.AxisEnableMode"), std::string::npos) << lines.back();
}

TEST_F(CFeatureTransformPanelTest, QuickRotationsTurnAboutTheUserCentreOrEachIsland)
{
  SelectIsland(1);
  // The user centre (1, 0.5) lies outside island 1, so a turn about the island's own centre would
  // give other UVs.
  layouttest::Set(h, "Vars.EditMode.CenterMode", NJIX::CRef(3));
  layouttest::Set(h, "Vars.Transform.UserCenterU", NJIX::CRef(1.0));
  layouttest::Set(h, "Vars.Transform.UserCenterV", NJIX::CRef(0.5));
  const NJIX::CBox3D before = IslandBox(1);
  const std::vector<NJIX::CVector2> uvs = UVs();
  const std::size_t from = LoggedCount();
  Key(NHotkey::MOD_CTRL, WXK_PAGEUP, "PAGEUP");
  ASSERT_EQ(LoggedSince(from, "JixMove(").size(), 1u);
  const std::vector<NJIX::CVector2> after = UVs();
  ASSERT_EQ(after.size(), uvs.size());
  for (std::size_t k = 0; k < uvs.size(); ++k) {
    const NJIX::CVector2 p = uvs[k];
    // Whether a vertex was selected is judged from its old position inside island 1's old box,
    // which relies on no other island having vertices there. The margin of 1e-12 keeps the corners
    // in despite rounding.
    const bool selected = p.x >= before.GetXMin() - 1e-12 && p.x <= before.GetXMax() + 1e-12 &&
                          p.y >= before.GetYMin() - 1e-12 && p.y <= before.GetYMax() + 1e-12;
    // +90 about (1, 0.5): (u, v) -> (1 - (v - 0.5), 0.5 + (u - 1)).
    const NJIX::CVector2 want = selected ? NJIX::CVector2(1.0 - (p.y - 0.5), 0.5 + (p.x - 1.0)) : p;
    EXPECT_NEAR(after[k].x, want.x, 1e-9) << k;
    EXPECT_NEAR(after[k].y, want.y, 1e-9) << k;
  }

  // Multi: each island about its own centre, so a square island keeps its box.
  layouttest::Set(h, "Vars.EditMode.CenterMode", NJIX::CRef(0));
  layouttest::SelectIslands(h, {0, 2});
  const NJIX::CBox3D first = IslandBox(0), third = IslandBox(2);
  Press(JIXID_TRANSFORM_ROTATE_180_UI);
  ExpectBox(IslandBox(0), first.GetXMin(), first.GetXMax(), first.GetYMin(), first.GetYMax());
  ExpectBox(IslandBox(2), third.GetXMin(), third.GetXMax(), third.GetYMin(), third.GetYMax());
  // The mark still dates from before the hotkey, so the two lines are the hotkey's move and the
  // button's: two selected islands take one command, not one each.
  const auto moves = LoggedSince(from, "JixMove(");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NE(moves.back().find("CenterMode=\"MultiCOG\""), std::string::npos) << moves.back();
}

TEST_F(CFeatureTransformPanelTest, InMouseCentreModeQuickRotationsTurnAboutThePointer)
{
  h.app.RegCustom(JIXID_CUSTOM_CANVAS_UV, "JIXID_CUSTOM_CANVAS_UV",
                  std::make_unique<CFeatureViewport>(nullptr, JIXID_CUSTOM_CANVAS_UV, false));
  auto* viewFrame = new wxFrame(nullptr, wxID_ANY, "UV", wxPoint(0, 200), wxDefaultSize);
  // The view is a child of viewFrame, which deletes it when the frame is destroyed.
  auto* view = new CFeatureViewport::CWindowViewport(viewFrame, false);
  viewFrame->SetClientSize(400, 400);
  viewFrame->Show();
  CGLCanvas* canvas = view->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  // Showing and sizing a window take effect through events, so this polls for up to about three
  // seconds (300 rounds of 10 ms) until the canvas is on screen with a usable height.
  for (int i = 0; i < 300 && !(canvas->IsShownOnScreen() && canvas->GetClientSize().y > 200); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  // The pointer position is written directly, so the test doesn't depend on where the real mouse
  // is.
  canvas->lastMouse = NJIX::CVector2(30.0, 40.0);
  const NJIX::CVector2 c = canvas->LastMouseAtOrigin();
  ASSERT_GT(std::hypot(c.x, c.y), 1e-3) << "the pointer sits on the origin: the test would not tell";

  SelectIsland(1);
  layouttest::Set(h, "Vars.EditMode.CenterMode", NJIX::CRef(2));
  const NJIX::CBox3D before = IslandBox(1);
  // The old V range becomes the new U range in the same order, while the old U range is mirrored
  // into V: its maximum gives the new minimum.
  Press(JIXID_TRANSFORM_ROTATE_90_CW_UI);
  // -90 about c: (u, v) -> (c.u + (v - c.v), c.v - (u - c.u)).
  ExpectBox(IslandBox(1), c.x + (before.GetYMin() - c.y), c.x + (before.GetYMax() - c.y),
            c.y - (before.GetXMax() - c.x), c.y - (before.GetXMin() - c.x));
  // These hooks are set on the class, not on this canvas, so they would outlast the view and reach
  // later tests. They are emptied before the window goes.
  CGLCanvas::SetWidgetCollector({});
  CGLCanvas::SetMeshPicking({});
  CGLCanvas::SetSelectionOverlay({});
  CGLCanvas::SetMovingOverlay({});
  viewFrame->Destroy();
  wxYield();
}

TEST_F(CFeatureTransformPanelTest, SettingEntriesSendNoDeformWhileSomethingIsSelected)
{
  SelectIsland(1);
  layouttest::Set(h, "Vars.EditMode.CenterMode", NJIX::CRef(3));
  const NJIX::CBox3D before = IslandBox(1);
  const std::size_t from = LoggedCount();
  Type(JIXID_TRANSFORM_ROT_WI_UI, "15");
  Type(JIXID_TRANSFORM_CENTER_U_UI, "0.5+0.25");
  Type(JIXID_TRANSFORM_CENTER_V_UI, "2");
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Transform.RotWInc"), 15.0);
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Transform.UserCenterU"), 0.75);
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Transform.UserCenterV"), 2.0);
  EXPECT_TRUE(LoggedSince(from, "JixDeform(").empty());
  EXPECT_EQ(IslandBox(1), before);
  // In user-centre mode the position entries show the user centre, and a typed one moves the
  // selection by the difference and the centre with it.
  EXPECT_NEAR(Shown(JIXID_TRANSFORM_TRANS_U_UI), 0.75, 1e-12);
  Type(JIXID_TRANSFORM_TRANS_U_UI, "1");
  // The shown centre goes from 0.75 to 1, so the island moves by 0.25 in U and not at all in V.
  ExpectBox(IslandBox(1), before.GetXMin() + 0.25, before.GetXMax() + 0.25, before.GetYMin(), before.GetYMax());
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Transform.UserCenterU"), 1.0);
}

// A single selected vertex gives a frame of size 0, and no factor can stretch a width of 0 to the
// typed 2.
TEST_F(CFeatureTransformPanelTest, AFrameWithoutWidthRefusesScalingWithAMessage)
{
  layouttest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(0));
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Vertex"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{4}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  layouttest::Run(h, JIXID_CMD_SELECT, select);
  ASSERT_EQ(Shown(JIXID_TRANSFORM_SCALE_U_UI), 0.0);
  const std::vector<NJIX::CVector2> uvs = UVs();
  const std::size_t from = LoggedCount();
  // Counting the message boxes first lets the test demand exactly one new one, whatever came up
  // earlier.
  const std::size_t boxes = h.port.BoxTitles().size();
  Type(JIXID_TRANSFORM_SCALE_U_UI, "2");
  EXPECT_TRUE(LoggedSince(from, "JixDeform(").empty());
  ASSERT_EQ(h.port.BoxTitles().size(), boxes + 1);
  EXPECT_EQ(h.port.BoxTitles().back(), "Transform");
  EXPECT_EQ(Shown(JIXID_TRANSFORM_SCALE_U_UI), 0.0) << "the refused value stays in the entry";
  EXPECT_EQ(UVs(), uvs);
  // Moving the point still works.
  Type(JIXID_TRANSFORM_TRANS_U_UI, "3");
  // The frame's centre is the vertex itself, so the typed position becomes its U coordinate.
  EXPECT_NEAR(h.app.GetLib().GetMultiMesh().GetVert(4).GetUVW().x, 3.0, 1e-9);
}
