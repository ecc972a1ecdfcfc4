// The island groups panel on a real UV view (Xvfb in CI) with the real command queue: controls
// pressed through the events they send, the group frames picked and dragged with mouse events sent
// to the view, the results read back from the library and from the painted pixels.
#include "app/panels/CFeatureIslandGroups.h"

#include "app/base/NHotkey.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/main/CUIEvent.h"
#include "app/panels/NIslandGroupFrames.h"
#include "app/scripting/CCommandEvent.h"
#include "app/viewport/CFeatureViewport.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace F = NIslandGroupFrames;
using Pixel = viewtest::Pixel;

// Two quads, each its own island, in 3D and UV.
const char* const kTwoIslands = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "vt 0.13 0.13 0\nvt 0.42 0.13 0\nvt 0.42 0.42 0\nvt 0.13 0.42 0\n"
                                "vt 0.6 0.6 0\nvt 0.9 0.6 0\nvt 0.9 0.9 0\nvt 0.6 0.9 0\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

// Three strips of three quads of one shape with no symmetry of its own, apart in 3D, the last one
// its mirror image (x reversed); in UV each laid out flat, as in 3D, at its own height.
std::string ThreeStrips()
{
  const double xs[4] = {0.0, 1.0, 3.0, 6.0}, tops[4] = {1.0, 1.5, 1.2, 2.0};
  std::ostringstream obj;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y <= 1; ++y)
      for (int x = 0; x <= 3; ++x) {
        const double h = y == 0 ? 0.0 : tops[x];
        obj << "v " << (k == 2 ? -xs[x] : xs[x]) + 10 * k << ' ' << h << " 0\n";
        obj << "vt " << 0.1 + 0.1 * (k == 2 ? 6.0 - xs[x] : xs[x]) << ' ' << 0.05 + 0.3 * k + 0.1 * h << " 0\n";
      }
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 3; ++x) {
      const int a = 8 * k + x + 1, b = a + 1, c = a + 5, d = a + 4;
      // The mirror image keeps its faces facing +z: they turn the other way round.
      const std::array<int, 4> face = k == 2 ? std::array<int, 4>{a, d, c, b} : std::array<int, 4>{a, b, c, d};
      obj << "f";
      for (const int i : face)
        obj << ' ' << i << '/' << i;
      obj << "\n";
    }
  return obj.str();
}

struct SBuilt {
  JIXIDS id;
  NJIX::CRef params;
};

class CFeatureIslandGroupsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      built.push_back({id, params ? NJIX::CRef(params->Clone()) : NJIX::CRef()});
      return NCommandTable::Build(id, params);
    });
    viewtest::RegisterMeshDisplay(h);
    panel = &static_cast<CFeatureIslandGroups&>(h.app.RegCustom(
        JIXID_CUSTOM_ISLAND_GROUPS_UI, "JIXID_CUSTOM_ISLAND_GROUPS_UI", std::make_unique<CFeatureIslandGroups>()));
    m_frame = new wxFrame(nullptr, wxID_ANY, "Island groups", wxPoint(0, 0), wxDefaultSize);
    ASSERT_NO_FATAL_FAILURE(paneltest::ShowViewport(m_frame, false, wxSize(700, 700), 500, canvas));
    m_panelFrame = new wxFrame(nullptr, wxID_ANY, "Panel", wxPoint(720, 0), wxSize(500, 200));
    window = panel->CreateWindow(m_panelFrame, JIXID_CUSTOM_ISLAND_GROUPS_UI, CFeature::WIN_TYPES(0), wxDefaultSize, "");
    m_panelFrame->Show();
  }
  void TearDown() override
  {
    if (m_panelFrame != nullptr)
      m_panelFrame->Destroy();
    viewtest::CloseView(m_frame);
  }

  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  void Run(JIXIDS id, const NJIX::CVal& params) { viewtest::Run(h, id, params); }
  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void Load(const std::string& obj)
  {
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), obj));
    ASSERT_GT(Mesh().GetSubMeshsNB(), 0u);
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
    Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  }
  void SelectIslands(const std::vector<int>& ids) { paneltest::Select(h, "Island", ids); }
  // A key press as the toolkit's filter hands it to the application.
  void Key(std::uint32_t modifiers, int code, const std::string& name) { paneltest::Key(h, modifiers, code, name); }
  // A control of the panel pressed through the event it sends.
  void Press(JIXIDS id)
  {
    paneltest::Click(h, window->FindWindow(int(id)), id);
  }
  const NJIX::CSubMeshGroup* Group(const std::string& name)
  {
    const std::string path = "RootGroup.Children." + name;
    const NJIX::CVal& mesh = Mesh();
    return mesh.Exists(path) ? dynamic_cast<const NJIX::CSubMeshGroup*>(&mesh.Get(path)) : nullptr;
  }
  NJIX::CBox3D BoxOf(const std::string& name) { return Group(name)->GetBox3D("TopoStable.Box"); }
  // GL window coordinates (pixels from the bottom left) of a UV point.
  NJIX::CVector3 Projected(double u, double v)
  {
    const wxSize size = canvas->GetClientSize();
    return canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
  }
  // The window position (from the top left) of the GL pixel (x, y).
  wxPoint Window(int x, int y) const { return wxPoint(x, canvas->GetClientSize().y - 1 - y); }
  wxPoint InMainLabel(const NJIX::CBox3D& box)
  {
    const NJIX::CVector3 p = Projected(box.GetXMin(), box.GetYMin());
    return Window(int(std::floor(p.x)) + 4, int(std::floor(p.y)) + 4);
  }
  wxPoint InRatioLabel(const NJIX::CBox3D& box)
  {
    const NJIX::CVector3 p = Projected(box.GetXMax(), box.GetYMax());
    return Window(int(std::floor(p.x)) - 4, int(std::floor(p.y)) - 4);
  }
  // One mouse event sent to the view, then the queue run.
  void Mouse(wxEventType type, const wxPoint& at, bool leftHeld)
  {
    Send(type, at, leftHeld);
    ASSERT_TRUE(h.Drain());
  }
  // One mouse event sent to the view, whatever the queue still holds.
  void Send(wxEventType type, const wxPoint& at, bool leftHeld)
  {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.m_leftDown = leftHeld;
    event.SetEventObject(canvas);
    event.SetId(canvas->GetId());
    canvas->ProcessWindowEvent(event);
  }
  // The logged lines from `from` on.
  std::vector<std::string> LoggedSince(std::size_t from) const
  {
    const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
  }
  void Click(const wxPoint& at)
  {
    Mouse(wxEVT_MOTION, at, false);
    Mouse(wxEVT_LEFT_DOWN, at, true);
    Mouse(wxEVT_LEFT_UP, at, false);
  }
  // Presses at `from`, drags through every point of `path` and releases at the last one.
  void Drag(const wxPoint& from, const std::vector<wxPoint>& path)
  {
    Mouse(wxEVT_MOTION, from, false);
    Mouse(wxEVT_LEFT_DOWN, from, true);
    for (const wxPoint& p : path)
      Mouse(wxEVT_MOTION, p, true);
    Mouse(wxEVT_LEFT_UP, path.back(), false);
  }
  void Undo()
  {
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
  // The painted pixels of a rectangle of GL window coordinates.
  std::vector<Pixel> Painted(int x, int y, int w, int hgt) { return viewtest::Painted(*canvas, x, y, w, hgt); }
  Pixel PaintedAt(int x, int y) { return Painted(x, y, 1, 1)[0]; }
  static Pixel Bytes(const CColourf& c)
  {
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
  }
  std::vector<SBuilt> BuiltOf(JIXIDS id) const
  {
    std::vector<SBuilt> of;
    for (const SBuilt& b : built)
      if (b.id == id)
        of.push_back(b);
    return of;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureIslandGroups* panel = nullptr;
  CGLCanvas* canvas = nullptr;
  wxWindow* window = nullptr;
  std::vector<SBuilt> built;

private:
  wxFrame* m_frame = nullptr;
  wxFrame* m_panelFrame = nullptr;
};

}

// G on the two selected islands makes G0; its frame (the group colour at alpha 0.75 over the
// background) and its name label (the group colour, the text in the 3D background's colour) are
// painted at the box's corner.
TEST_F(CFeatureIslandGroupsTest, GOnSelectedIslandsMakesAGroupWithItsFrameAndLabel)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SelectIslands({0, 1});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  const NJIX::CSubMeshGroup* g0 = Group("G0");
  ASSERT_NE(g0, nullptr);
  EXPECT_EQ(g0->GetInts("IslandIDs"), (std::vector<int>{0, 1}));
  ASSERT_EQ(BuiltOf(JIXID_CMD_ISLAND_GROUPS).size(), 1u);
  EXPECT_EQ(BuiltOf(JIXID_CMD_ISLAND_GROUPS)[0].params->GetString("GroupPath"), "RootGroup.Children.G0");

  const NJIX::CBox3D box = BoxOf("G0");
  const Pixel colour = Bytes(F::GroupColour("G0"));
  ASSERT_EQ(colour, (Pixel{129, 187, 199}));
  const NJIX::CVector3 corner = Projected(box.GetXMin(), box.GetYMin());
  const int x0 = int(std::floor(corner.x)), y0 = int(std::floor(corner.y));
  EXPECT_EQ(PaintedAt(x0 + 1, y0 + 1), colour) << "the label box";
  const AppTools::CColour ink = CFeatureColorDB::Background3DUp;
  const std::vector<Pixel> label = Painted(x0, y0, 24, 16);
  EXPECT_NE(std::find(label.begin(), label.end(), Pixel{ink.r, ink.g, ink.b}), label.end()) << "the label text";

  // The bottom edge between the islands: 3/4 of the colour over the background below it.
  const NJIX::CVector3 edge = Projected(0.5 * (0.42 + 0.6), box.GetYMin());
  const Pixel background = PaintedAt(int(edge.x), int(edge.y) - 12);
  // The smoothed line spreads over two rows; what it adds over the background, summed, is its
  // alpha of the colour in every channel.
  const std::vector<Pixel> rows = Painted(int(edge.x), int(edge.y) - 2, 1, 5);
  for (int k = 0; k < 3; ++k) {
    ASSERT_GT(std::abs(colour[k] - background[k]), 30) << "the background must differ from the colour";
    double covered = 0.0;
    for (const Pixel& p : rows)
      covered += double(p[k] - background[k]) / double(colour[k] - background[k]);
    EXPECT_NEAR(covered, 0.75, 0.06) << "channel " << k;
  }
}

// A click on the name label selects the group (and paints it cyan); one on "islands" selects its
// islands; with labels hidden the frame can no longer be picked.
TEST_F(CFeatureIslandGroupsTest, AClickOnTheLabelSelectsTheGroup)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SelectIslands({1});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  SelectIslands({0});
  ASSERT_FALSE(Group("G0")->IsSelected());
  const NJIX::CBox3D box = BoxOf("G0");
  Click(InMainLabel(box));
  EXPECT_TRUE(Group("G0")->IsSelected());
  EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  const NJIX::CVector3 corner = Projected(box.GetXMin(), box.GetYMin());
  EXPECT_EQ(PaintedAt(int(std::floor(corner.x)) + 1, int(std::floor(corner.y)) + 1), (Pixel{0, 255, 255}));

  // The "islands" label sits right of the name: island 1 alone becomes the selection.
  const wxPoint name = InMainLabel(box);
  Click(wxPoint(name.x + 40, name.y));
  EXPECT_EQ(Mesh().WorkingSetIDs(NJIX::IWS(NJIX::IWS_VISIBLE | NJIX::IWS_SELECTED)), (std::vector<unsigned>{1}));

  Set("Vars.Groups.ShowLabels", NJIX::CRef(false));
  Run(JIXID_CMD_SELECT, [] {
    NJIX::CVal none(NJIX::VT_TABLE);
    none.Add("PrimType", NJIX::CRef("IslandGroup"));
    none.Add("DeSelect", NJIX::CRef(true));
    none.Add("Names", NJIX::CRef(std::vector<std::string>{"G0"}));
    return none;
  }());
  ASSERT_FALSE(Group("G0")->IsSelected());
  Click(InMainLabel(box));
  EXPECT_FALSE(Group("G0")->IsSelected());
}

// Dragging the ratio label moves the box's maximum corner by the screen-to-UV displacement; the
// drag rebuilds only its own frame at each step, and one undo restores the box. A drag that comes
// back to its press point is still one undo step of its own.
TEST_F(CFeatureIslandGroupsTest, DraggingTheRatioLabelResizesTheBoxAsOneUndoStep)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SelectIslands({0});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  SelectIslands({1});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  ASSERT_NE(Group("G1"), nullptr);
  const NJIX::CBox3D before = BoxOf("G0");
  const wxPoint from = InRatioLabel(before);
  const std::size_t sets = BuiltOf(JIXID_CMD_SET).size();

  Mouse(wxEVT_MOTION, from, false);
  Mouse(wxEVT_LEFT_DOWN, from, true);
  EXPECT_EQ(panel->GetMachine().currentState, "Handling");
  const unsigned widgets = panel->GetBuiltWidgetsNB();
  Mouse(wxEVT_MOTION, wxPoint(from.x + 30, from.y), true);
  Mouse(wxEVT_MOTION, wxPoint(from.x + 60, from.y + 20), true);
  EXPECT_EQ(panel->GetBuiltWidgetsNB(), widgets + 2) << "each step rebuilds the dragged frame only";
  Mouse(wxEVT_LEFT_UP, wxPoint(from.x + 60, from.y + 20), false);
  EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  EXPECT_EQ(BuiltOf(JIXID_CMD_SET).size(), sets + 4);

  const NJIX::CVector2 d = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(60, -20));
  const NJIX::CBox3D after = BoxOf("G0");
  EXPECT_NEAR(after.GetXMin(), before.GetXMin(), 1e-9);
  EXPECT_NEAR(after.GetYMin(), before.GetYMin(), 1e-9);
  EXPECT_NEAR(after.GetXMax(), before.GetXMax() + d.x, 1e-6);
  EXPECT_NEAR(after.GetYMax(), before.GetYMax() + d.y, 1e-6);
  EXPECT_GT(d.x, 0.05);
  ASSERT_NO_FATAL_FAILURE(Undo());
  EXPECT_NEAR(BoxOf("G0").GetXMax(), before.GetXMax(), 1e-9);
  EXPECT_NEAR(BoxOf("G0").GetYMax(), before.GetYMax(), 1e-9);

  // Away and back: the box as it was, and that drag is one undo step.
  Drag(from, {wxPoint(from.x + 40, from.y)});
  const NJIX::CBox3D widened = BoxOf("G0");
  ASSERT_GT(widened.GetXMax(), before.GetXMax() + 0.01);
  Drag(InRatioLabel(widened), {wxPoint(InRatioLabel(widened).x + 50, InRatioLabel(widened).y), InRatioLabel(widened)});
  EXPECT_NEAR(BoxOf("G0").GetXMax(), widened.GetXMax(), 1e-9);
  ASSERT_NO_FATAL_FAILURE(Undo());
  EXPECT_NEAR(BoxOf("G0").GetXMax(), widened.GetXMax(), 1e-9) << "the undo takes back the drag back, only";
  ASSERT_NO_FATAL_FAILURE(Undo());
  EXPECT_NEAR(BoxOf("G0").GetXMax(), before.GetXMax(), 1e-9);
}

// A hand that presses on the ratio label and lets go at once: the release comes while the press's
// set command is still queued. It still ends the drag where it was let go, as the one logged line;
// a later motion with no button held changes nothing.
TEST_F(CFeatureIslandGroupsTest, AReleaseWhileThePressStillRunsEndsTheDragWhereItWasLetGo)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SelectIslands({0});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  const NJIX::CBox3D before = BoxOf("G0");
  const wxPoint from = InRatioLabel(before);
  const wxPoint to(from.x + 50, from.y + 10);
  const std::size_t logged = h.port.LinesOf(CAppPort::LOG_PLAIN).size();

  Mouse(wxEVT_MOTION, from, false);
  Send(wxEVT_LEFT_DOWN, from, true);
  ASSERT_TRUE(h.app.IsBusy()) << "the press queued its set command";
  Send(wxEVT_MOTION, to, true);
  Send(wxEVT_LEFT_UP, to, false);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  const NJIX::CVector2 d = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(50, -10));
  EXPECT_NEAR(BoxOf("G0").GetXMax(), before.GetXMax() + d.x, 1e-6);
  EXPECT_NEAR(BoxOf("G0").GetYMax(), before.GetYMax() + d.y, 1e-6);
  std::vector<std::string> sets;
  for (const std::string& line : LoggedSince(logged))
    if (line.rfind("JixSet(", 0) == 0)
      sets.push_back(line);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_NE(sets[0].find("TopoStable.Box"), std::string::npos) << sets[0];
  EXPECT_NE(sets[0].find("Update=true"), std::string::npos) << sets[0];

  const NJIX::CBox3D released = BoxOf("G0");
  Mouse(wxEVT_MOTION, wxPoint(to.x + 80, to.y + 60), false);
  EXPECT_NEAR(BoxOf("G0").GetXMax(), released.GetXMax(), 1e-12);
  EXPECT_NEAR(BoxOf("G0").GetYMax(), released.GetYMax(), 1e-12);
  ASSERT_NO_FATAL_FAILURE(Undo());
  EXPECT_NEAR(BoxOf("G0").GetXMax(), before.GetXMax(), 1e-9);
}

// Stack Similar on three equal strips, one of them mirrored, makes one stack group of the three:
// with all three selected the search covers the selection, with one alone the whole working set.
TEST_F(CFeatureIslandGroupsTest, StackSimilarMakesAStackGroupOfSimilarIslands)
{
  struct SCase {
    std::vector<int> selected;
    const char* workingSet;
  };
  for (const SCase& c : {SCase{{0, 1, 2}, "Visible&Selected"}, SCase{{1}, "Visible"}}) {
    SCOPED_TRACE(c.workingSet);
    ASSERT_NO_FATAL_FAILURE(Load(ThreeStrips()));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
    Set("Prefs.Similar.Mode", NJIX::CRef(std::string("Both")));
    SelectIslands(c.selected);
    built.clear();
    Press(JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI);
    ASSERT_TRUE(h.RunUntil([&] { return !h.app.IsBusy() && Group("G0") != nullptr; }));
    // The job may still be asking for another group.
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(h.Drain());
    ASSERT_EQ(BuiltOf(JIXID_CMD_ISLAND_COPY).size(), 1u);
    const NJIX::CVal& copy = *BuiltOf(JIXID_CMD_ISLAND_COPY)[0].params;
    EXPECT_EQ(copy.GetString("Mode"), "CopyCoordinates");
    EXPECT_EQ(copy.GetString("Orientation"), "Both");
    EXPECT_EQ(copy.GetString("WorkingSet"), c.workingSet);
    EXPECT_NEAR(copy.GetDouble("AreaThreshold"), 0.01, 1e-12);
    const NJIX::CSubMeshGroup* g0 = Group("G0");
    ASSERT_NE(g0, nullptr);
    std::vector<int> members = g0->GetInts("IslandIDs");
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(g0->Enabled("TopoStable.Pack.Stacked"));
    EXPECT_EQ(Group("G1"), nullptr);
    // Laid over each other: the three islands share one box.
    const NJIX::CBox3D first = Mesh().GetSubMesh(0).GetBBox();
    for (const unsigned island : {1u, 2u}) {
      EXPECT_NEAR(Mesh().GetSubMesh(island).GetBBox().GetXMin(), first.GetXMin(), 1e-6);
      EXPECT_NEAR(Mesh().GetSubMesh(island).GetBBox().GetYMax(), first.GetYMax(), 1e-6);
    }
  }
}

// The job works from what the press took on the UI thread: settings changed once it was prepared
// do not reach the commands it chains on its own thread.
TEST_F(CFeatureIslandGroupsTest, TheStackSimilarJobRunsOnWhatThePressTook)
{
  ASSERT_NO_FATAL_FAILURE(Load(ThreeStrips()));
  Set("Prefs.Similar.Mode", NJIX::CRef(std::string("Both")));
  SelectIslands({0, 1, 2});
  CCommandEvent press;
  press.id = JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI;
  const CFeatureIslandGroups::SStackSimilarJob job = CFeatureIslandGroups::PrepareStackSimilar(press);
  Set("Prefs.Similar.Mode", NJIX::CRef(std::string("Symmetric")));
  Set("Prefs.Similar.AreaSimilarity", NJIX::CRef(0.5));
  built.clear();
  h.app.ExecuteBG([job] { CFeatureIslandGroups::RunStackSimilar(job); });
  ASSERT_TRUE(h.RunUntil([&] { return !h.app.IsBusy() && Group("G0") != nullptr; }));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(h.Drain());
  ASSERT_EQ(BuiltOf(JIXID_CMD_ISLAND_COPY).size(), 1u);
  const NJIX::CVal& copy = *BuiltOf(JIXID_CMD_ISLAND_COPY)[0].params;
  EXPECT_EQ(copy.GetString("Orientation"), "Both");
  EXPECT_NEAR(copy.GetDouble("AreaThreshold"), 0.01, 1e-12);
  EXPECT_EQ(copy.GetString("WorkingSet"), "Visible&Selected");
  EXPECT_EQ(Group("G0")->GetInts("IslandIDs").size(), 3u);
}

// Remove never takes the root apart, even when Select All selected it; Delete dissolves the groups
// of the selected islands; Select All names every group but tiles.
TEST_F(CFeatureIslandGroupsTest, RemoveAndDeleteLeaveTheRootAlone)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SelectIslands({0});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  SelectIslands({1});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  Press(JIXID_ISLAND_GROUPS_SELECT_ALL_UI);
  ASSERT_FALSE(BuiltOf(JIXID_CMD_SELECT).empty());
  EXPECT_EQ(BuiltOf(JIXID_CMD_SELECT).back().params->GetStrings("Names"),
            (std::vector<std::string>{"RootGroup", "G0", "G1"}));
  EXPECT_TRUE(Group("G0")->IsSelected());
  // A selected root (a script may select it) has no parent to give its content to.
  Set("Lib.Mesh.RootGroup.TopoStable.Selected", NJIX::CRef(true));

  SelectIslands({});
  built.clear();
  Press(JIXID_ISLAND_GROUPS_REMOVE_UI);
  ASSERT_EQ(BuiltOf(JIXID_CMD_ISLAND_GROUPS).size(), 1u);
  const NJIX::CVal& remove = *BuiltOf(JIXID_CMD_ISLAND_GROUPS)[0].params;
  EXPECT_EQ(remove.GetStrings("GroupPaths"),
            (std::vector<std::string>{"RootGroup.Children.G0", "RootGroup.Children.G1"}));
  EXPECT_FALSE(remove.Exists("IslandIDs"));
  EXPECT_EQ(Group("G0"), nullptr);
  EXPECT_EQ(Group("G1"), nullptr);
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR), std::vector<std::string>{});

  // Delete: the group of the selected island goes, the other stays.
  SelectIslands({0});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  SelectIslands({1});
  ASSERT_NO_FATAL_FAILURE(Key(0, 'G', "G"));
  SelectIslands({0});
  Press(JIXID_ISLAND_GROUPS_DELETE_UI);
  EXPECT_EQ(Group("G0"), nullptr);
  ASSERT_NE(Group("G1"), nullptr);
  EXPECT_EQ(Group("G1")->GetInts("IslandIDs"), std::vector<int>{1});
}
