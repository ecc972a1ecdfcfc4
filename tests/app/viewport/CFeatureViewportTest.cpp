// The viewport on a screen (Xvfb in CI) over the application with the real commands: its window
// made the way the main frame makes it, real pointer input through the toolkit's simulator, the
// camera and the held key read back; and the texture multiplier's steps.
#include "app/viewport/CFeatureViewport.h"

#include "app/commands/NCommandTable.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidgetBase.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "app/scripting/CFeatureWidget.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <fstream>
#include <limits>

namespace {

// A picking widget owning colour index 7 that counts the mouse events it is given.
class CCountingWidget : public CJIXGLWidgetBase {
public:
  CCountingWidget()
  {
    m_indexedLayerIDs.push_back(20);
    AddColorIndex(7);
  }
  bool OnColorIndex(wxMouseEvent&, unsigned) override
  {
    ++events;
    return true;
  }
  int events = 0;
};

// A feature whose refresh replaces its widget, as the viewports' overlays do.
class CReplacingFeature : public CFeature {
public:
  CReplacingFeature() { Replace(); }
  ~CReplacingFeature() override { m_glWidgets.clear(); }
  void UpdateFromData(const NJIX::CRef&) override { Replace(); }
  void Replace()
  {
    m_glWidgets.clear();
    widget = std::make_unique<CCountingWidget>();
    m_glWidgets.push_back(widget.get());
  }
  std::unique_ptr<CCountingWidget> widget;
};

// The application with the real commands (select commands kept as built) and one viewport's
// window in a frame of its own, made as the main frame makes it.
class CViewportOnScreen : public ::testing::Test {
protected:
  // Registers the viewport of that kind (and `withDisplay` the colour database and the mesh
  // display before it) and shows its window with a client area of `client`.
  void Open(bool is3D, const wxSize& client, bool withDisplay)
  {
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      builtIds.push_back(id);
      if (id == JIXID_CMD_SELECT)
        built.push_back(NJIX::CRef(params->Clone()));
      return NCommandTable::Build(id, params);
    });
    h.app.RegisterFeatures();
    if (withDisplay) {
      h.app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                      std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
      h.app.RegCustom(JIXID_CUSTOM_MESH_DISPLAY_UI, "JIXID_CUSTOM_MESH_DISPLAY_UI",
                      std::make_unique<CFeatureMeshDisplay>(nullptr, JIXID_CUSTOM_MESH_DISPLAY_UI));
      CFeatureMeshDisplay::ConnectViews(h.app);
    }
    for (const bool kind : {true, false})
      h.app.RegCustom(kind ? JIXID_CUSTOM_CANVAS_3D : JIXID_CUSTOM_CANVAS_UV,
                      kind ? "JIXID_CUSTOM_CANVAS_3D" : "JIXID_CUSTOM_CANVAS_UV",
                      std::make_unique<CFeatureViewport>(nullptr, kind ? JIXID_CUSTOM_CANVAS_3D : JIXID_CUSTOM_CANVAS_UV,
                                                         kind));
    m_frame = new wxFrame(nullptr, wxID_ANY, "Viewport", wxPoint(0, 0), wxDefaultSize);
    window = new CFeatureViewport::CWindowViewport(m_frame, is3D);
    m_frame->SetClientSize(client);
    m_frame->Show();
    m_frame->Raise();
    canvas = window->GetCanvas();
    for (int i = 0; i < 300 && !(canvas->IsShownOnScreen() && canvas->GetClientSize().y > 300); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    ASSERT_TRUE(canvas->SetGLTarget(true)) << "no GL context on the view";
  }
  void TearDown() override
  {
    CGLCanvas::SetWidgetCollector({});
    CGLCanvas::SetMeshPicking({});
    CGLCanvas::SetSelectionOverlay({});
    CGLCanvas::SetMovingOverlay({});
    if (m_frame != nullptr)
      m_frame->Destroy();
    wxYield();
  }
  // Lets the toolkit deliver what the simulator sent.
  static void Settle()
  {
    for (int i = 0; i < 20; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
  }
  CFeatureViewport& Feature() { return window->GetFeature(); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  // The select commands' parameters, and the ids of every command built.
  std::vector<NJIX::CRef> built;
  std::vector<JIXIDS> builtIds;
  wxFrame* m_frame = nullptr;
  CFeatureViewport::CWindowViewport* window = nullptr;
  CGLCanvas* canvas = nullptr;
};

class CFeatureViewportTest : public CViewportOnScreen {
protected:
  void SetUp() override { Open(true, wxSize(640, 480), false); }
  wxPoint ScreenAt(int x, int y) const { return canvas->ClientToScreen(wxPoint(x, y)); }
};

}

TEST(CFeatureViewportSteps, TextureMultiplierSteps)
{
  struct SCase {
    double from;
    bool increase;
    double to;
  };
  const SCase cases[] = {{9, true, 10},   {10, true, 20},  {10, false, 9},  {1, false, 0.9},
                         {2, false, 1},   {0.5, true, 0.6}, {0, true, 0.1}, {0, false, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.increase ? " up" : " down"));
    EXPECT_NEAR(CFeatureViewport::TextureMultiplierStep(c.from, c.increase), c.to, 1e-12);
  }
  // From 0 the multiplier leaves 0 again and comes back down without ever going negative.
  double factor = CFeatureViewport::TextureMultiplierStep(0.0, true);
  for (int i = 0; i < 20; ++i)
    factor = CFeatureViewport::TextureMultiplierStep(factor, false);
  EXPECT_GT(factor, 0.0);
  EXPECT_THROW(CFeatureViewport::TextureMultiplierStep(-1.0, true), NJIX::CEx);
  EXPECT_THROW(CFeatureViewport::TextureMultiplierStep(std::numeric_limits<double>::quiet_NaN(), false), NJIX::CEx);
}

TEST_F(CFeatureViewportTest, BothViewportsHoldTheirOwnControlsUnderTheRoot)
{
  // The UV viewport's controls under their own ids, each found from the root in its viewport.
  for (const bool is3D : {true, false}) {
    CFeatureViewport* viewport = CFeatureViewport::Find(is3D);
    ASSERT_NE(viewport, nullptr);
    const auto id = [is3D](JIXIDS named) { return is3D ? named : NJixIds::UVViewportControlId(named); };
    ASSERT_NE(h.app.FindFeatRecursive(id(JIXID_VIEWPORT_CENTER_SEL_UI)), nullptr);
    EXPECT_EQ(h.app.FindFeatRecursive(id(JIXID_VIEWPORT_CENTER_SEL_UI))->GetParent(), viewport);
    EXPECT_EQ(viewport->FindFeatRecursive(id(JIXID_VIEWPORT_UP_VECTOR_X_UI)) != nullptr, is3D);
    EXPECT_EQ(viewport->FindFeatRecursive(id(JIXID_VIEWPORT_SEETHROUGH_UI))->GetLabel(),
              "Viewport See Through Selection");
  }
  EXPECT_EQ(&window->GetFeature(), CFeatureViewport::Find(true));
  EXPECT_EQ(canvas->GetId(), CFeatureViewport::kId3D);
}

// Every picture of a view's bar is its own: two toggles that look the same (Faces and No Texture
// once did) cannot be told apart.
TEST_F(CFeatureViewportTest, EveryControlOfAViewsBarHasAPictureOfItsOwn)
{
  CFeatureViewport* viewport = CFeatureViewport::Find(true);
  ASSERT_NE(viewport, nullptr);
  std::map<std::pair<int, int>, std::string> cells;
  for (int id = NJixIds::kFirstViewportControlId; id <= NJixIds::kLastViewportControlId; ++id) {
    const auto* widget = dynamic_cast<const CFeatureWidget*>(viewport->FindFeatRecursive(JIXIDS(id)));
    // Center Mouse is a hotkey with no button on the bar; it takes Center Selection's picture.
    if (widget == nullptr || widget->iconRow < 0 || JIXIDS(id) == JIXID_VIEWPORT_CENTER_MOUSE_HIT_UI)
      continue;
    const auto [at, added] = cells.emplace(std::pair{widget->iconRow, widget->iconColumn}, widget->GetLabel());
    EXPECT_TRUE(added) << widget->GetLabel() << " has the picture of " << at->second;
  }
  EXPECT_GE(cells.size(), 10u);
}

TEST_F(CFeatureViewportTest, AltLeftDragOrbitsAndAWheelNotchZooms)
{
  wxUIActionSimulator sim;
  const CCamera before = canvas->GetCamera();
  sim.MouseMove(ScreenAt(300, 200));
  Settle();
  sim.KeyDown(WXK_ALT);
  sim.MouseDown();
  Settle();
  for (int step = 1; step <= 5; ++step) {
    sim.MouseMove(ScreenAt(300 + 10 * step, 200 + 4 * step));
    Settle();
  }
  sim.MouseUp();
  sim.KeyUp(WXK_ALT);
  Settle();
  const CCamera& after = canvas->GetCamera();
  EXPECT_NE(after.angles[0], before.angles[0]);
  EXPECT_NE(after.angles[1], before.angles[1]);
  EXPECT_FALSE(canvas->HasCapture());
  EXPECT_EQ(Feature().GetMachine().currentState, "Initial");

  // One notch: the camera comes 9000 / 45 pixel sizes of the target closer.
  const CCamera camera = canvas->GetCamera();
  const wxSize size = canvas->GetClientSize();
  CCamera expected = camera;
  ASSERT_TRUE(expected.Zoom(300, 200, 9000.0 / camera.fieldOfView, size.x, size.y));
  sim.MouseMove(ScreenAt(300, 200));
  Settle();
  // The toolkit's simulator has no wheel: the canvas gets the event the toolkit would send.
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.SetPosition(wxPoint(300, 200));
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  wheel.SetEventObject(canvas);
  wheel.SetId(canvas->GetId());
  canvas->ProcessWindowEvent(wheel);
  EXPECT_NEAR(canvas->GetCamera().translation.z, expected.translation.z, 1e-9);
}

// Each camera step of an orbit is presented once: the step's own paint, and no second paint of
// the same picture queued behind it.
TEST_F(CFeatureViewportTest, EachOrbitStepPresentsOneFrame)
{
  wxUIActionSimulator sim;
  sim.MouseMove(ScreenAt(300, 200));
  Settle();
  sim.KeyDown(WXK_ALT);
  sim.MouseDown();
  Settle();
  for (int step = 1; step <= 5; ++step) {
    const CCamera before = canvas->GetCamera();
    const unsigned presents = canvas->GetPresentsNB();
    sim.MouseMove(ScreenAt(300 + 10 * step, 200 + 4 * step));
    Settle();
    const CCamera& after = canvas->GetCamera();
    ASSERT_TRUE(after.angles[0] != before.angles[0] || after.angles[1] != before.angles[1]) << "step " << step;
    EXPECT_EQ(canvas->GetPresentsNB() - presents, 1u) << "step " << step;
  }
  sim.MouseUp();
  sim.KeyUp(WXK_ALT);
  Settle();
  EXPECT_EQ(Feature().GetMachine().currentState, "Initial");
}

// A moving frame that takes longer than the pause ending a motion is not followed by the whole
// image at once: the pause counts from the frame shown, and ends the motion after it.
TEST_F(CFeatureViewportTest, TheMotionEndsAPauseAfterItsLastFrameNotAfterItsLastStep)
{
  Settle();
  canvas->NoteMotion();
  // A slow frame: the toolkit runs nothing while it draws.
  wxMilliSleep(CGLCanvas::kMotionSettleMs + 50);
  const unsigned presents = canvas->GetPresentsNB();
  canvas->Refresh(CGLCanvas::RMODE_NOW);
  ASSERT_EQ(canvas->GetPresentsNB(), presents + 1);
  wxYield();
  wxYield();
  EXPECT_TRUE(canvas->IsMoving());
  for (int i = 0; i < 200 && canvas->IsMoving(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_FALSE(canvas->IsMoving());
}

TEST_F(CFeatureViewportTest, AHeldKeyStaysThroughAMiddleDragAndOnlyItsReleaseEndsTheCapture)
{
  wxUIActionSimulator sim;
  sim.MouseMove(ScreenAt(200, 200));
  Settle();
  canvas->SetFocus();
  Settle();
  sim.KeyDown('D');
  Settle();
  EXPECT_EQ(Feature().GetLastKeyCode(), 68);
  sim.MouseDown(wxMOUSE_BTN_MIDDLE);
  sim.MouseMove(ScreenAt(220, 210));
  Settle();
  EXPECT_TRUE(canvas->HasCapture());
  EXPECT_EQ(Feature().GetLastKeyCode(), 68);
  // Ctrl pressed and released while D is held keeps the key and the drag's capture.
  sim.KeyDown(WXK_CONTROL);
  sim.KeyUp(WXK_CONTROL);
  Settle();
  EXPECT_EQ(Feature().GetLastKeyCode(), 68);
  EXPECT_TRUE(canvas->HasCapture());
  // The release of a key the drag does not hold keeps the capture.
  wxKeyEvent other(wxEVT_KEY_UP);
  other.m_keyCode = 'E';
  other.SetEventObject(canvas);
  canvas->ProcessWindowEvent(other);
  EXPECT_TRUE(canvas->HasCapture());
  EXPECT_EQ(Feature().GetLastKeyCode(), 68);
  sim.KeyUp('D');
  Settle();
  EXPECT_FALSE(canvas->HasCapture());
  EXPECT_EQ(Feature().GetLastKeyCode(), 0);
  sim.MouseUp(wxMOUSE_BTN_MIDDLE);
  Settle();
}

TEST_F(CFeatureViewportTest, MouseEventsReachOnlyWidgetsRegisteredNow)
{
  auto& replacing = static_cast<CReplacingFeature&>(
      h.app.RegCustom(JIXIDS(9990), "JIXID_TEST_REPLACING", std::make_unique<CReplacingFeature>()));
  CGLCanvas::SetWidgetCollector(
      [this](CGLCanvas& view, bool indexed) { view.CollectGLWidgetsFromFeatureTree(&h.app, indexed); });
  canvas->CollectWidgets(true);
  ASSERT_EQ(canvas->FindIndexedWidget(7), replacing.widget.get());
  // A publication replaces the widget (the old one is gone) with no pass of the view in between.
  replacing.Replace();
  canvas->RenewPickingWidgets();
  EXPECT_EQ(canvas->FindIndexedWidget(7), replacing.widget.get());
  wxMouseEvent motion(wxEVT_MOTION);
  motion.SetEventObject(canvas);
  EXPECT_TRUE(canvas->OnMouseEvt(motion, 0, CAppData::GetEditMode(), 7));
  EXPECT_GT(replacing.widget->events, 0);
}

namespace {

// Two unit squares apart as two quads (polygons of two triangles each, each its own element), UVs
// the positions times 0.4, in the UV view of a viewport made as the main frame makes it, drawn by the mesh display.
class CViewportSelectionTest : public CViewportOnScreen {
protected:
  void SetUp() override
  {
    Open(false, wxSize(600, 500), true);
    if (HasFatalFailure())
      return;
    const std::string path = (home.Folder() / "squares.obj").string();
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1.2 0 0\nv 2.2 0 0\nv 2.2 1 0\nv 1.2 1 0\n"
                           "vt 0 0\nvt 0.4 0\nvt 0.4 0.4\nvt 0 0.4\nvt 0.48 0\nvt 0.88 0\nvt 0.88 0.4\nvt 0.48 0.4\n"
                           "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";
    NJIX::CVal load(NJIX::VT_TABLE);
    load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    load.Set("File").Add("Path", NJIX::CRef(path));
    load.Set("File").Add("XYZUVW", NJIX::CRef(true));
    Run(JIXID_CMD_LOAD, load);
    ASSERT_EQ(Mesh().GetTrisNB(), 4u);
    canvas->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
    canvas->Refresh(CGLCanvas::RMODE_NOW);
    Settle();
    built.clear();
  }
  void Run(JIXIDS id, const NJIX::CVal& params) { viewtest::Run(h, id, params); }
  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  // The screen position of a UV point.
  wxPoint ScreenAtUV(double u, double v) const
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    return canvas->ClientToScreen(wxPoint(int(std::floor(p.x)), size.y - 1 - int(std::floor(p.y))));
  }
  std::vector<unsigned> SelectedTriangles()
  {
    std::vector<unsigned> selected;
    for (unsigned t = 0; t < Mesh().GetTrisNB(); ++t)
      if (Mesh().GetTri(t).GetProperties() & 0x2)
        selected.push_back(t);
    return selected;
  }

};

}

TEST_F(CViewportSelectionTest, ALeftClickOnATriangleSelectsIt)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(2));
  wxUIActionSimulator sim;
  sim.MouseMove(ScreenAtUV(0.1, 0.3));
  Settle();
  sim.MouseClick();
  Settle();
  ASSERT_TRUE(h.Drain());
  // The left square's polygon: its two triangles, and nothing of the right one.
  const std::vector<unsigned> selected = SelectedTriangles();
  ASSERT_EQ(selected.size(), 2u);
  for (const unsigned t : selected)
    EXPECT_EQ(Mesh().GetTri(t).GetPolyID(), 0u);
  EXPECT_EQ(window->GetFeature().GetMachine().currentState, "Initial");
}

// "Element" makes the select task take the whole element the polygon lies in.
TEST_F(CViewportSelectionTest, AMiddleDoubleClickInPolygonModeSelectsThatPolygon)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(2));
  wxUIActionSimulator sim;
  sim.MouseMove(ScreenAtUV(0.78, 0.1));
  Settle();
  sim.MouseDblClick(wxMOUSE_BTN_MIDDLE);
  Settle();
  ASSERT_TRUE(h.Drain());
  ASSERT_FALSE(built.empty());
  const NJIX::CVal& params = *built.back();
  EXPECT_EQ(params.GetString("PrimType"), "Polygon");
  EXPECT_TRUE(params.Exists("Element"));
  const std::vector<unsigned> selected = SelectedTriangles();
  ASSERT_EQ(selected.size(), 2u);
  for (const unsigned t : selected)
    EXPECT_EQ(Mesh().GetTri(t).GetPolyID(), 1u);
}

TEST_F(CViewportSelectionTest, HoveringAnEdgePostsOneDeduplicatedHighlight)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(1));
  Set("Prefs.EdgeLoop.Preview", NJIX::CRef(true));
  built.clear();
  // On the left square's right edge (u = 0.4), moving along it: every move highlights the same loop.
  wxUIActionSimulator sim;
  for (const double v : {0.15, 0.2, 0.25}) {
    sim.MouseMove(ScreenAtUV(0.4, v));
    Settle();
  }
  ASSERT_TRUE(h.Drain());
  ASSERT_FALSE(built.empty());
  const std::size_t highlights = std::count_if(built.begin(), built.end(), [](const NJIX::CRef& params) {
    return params->Exists("Highlight") && params->GetBool("Highlight");
  });
  EXPECT_EQ(highlights, built.size());
  // The same highlight posted again while one waits is dropped: one command per distinct edge.
  EXPECT_EQ(built.size(), 1u);
  unsigned highlighted = 0;
  for (unsigned e = 0; e < Mesh().GetEdgesNB(); ++e)
    if (Mesh().GetEdge(e).HasProperty(NJIX::CEdgeUV::PROPERTY_HIGHLIGHTED))
      ++highlighted;
  EXPECT_GT(highlighted, 0u);
  EXPECT_TRUE(SelectedTriangles().empty());
}

namespace {

// Gestures of the mouse on the two squares: real pointer, key and wheel input, the commands run
// between events as the idle step runs them in the program (while they wait, the viewport drops
// the events).
class CViewportGestureTest : public CViewportSelectionTest {
protected:
  // Lets the toolkit deliver what the simulator sent, then runs the commands it posted.
  void Deliver()
  {
    Settle();
    ASSERT_TRUE(h.Drain());
  }
  // A click at a screen position, after the toolkit's double-click time (400 ms) so that no two
  // clicks read as a double click; the press's commands run before the release comes.
  void ClickAt(const wxPoint& at, int button = wxMOUSE_BTN_LEFT)
  {
    wxMilliSleep(450);
    sim.MouseMove(at);
    Deliver();
    sim.MouseDown(button);
    Deliver();
    sim.MouseUp(button);
    Deliver();
  }
  std::vector<NJIX::CVector3> IslandUVs(unsigned island) { return viewtest::IslandUVs(Mesh(), island); }
  const std::string& State() { return Feature().GetMachine().currentState; }
  wxUIActionSimulator sim;
};

// One notch of a real wheel: X button 4 (up) or 5 (down) pressed and released through the XTest
// extension, as the pointer device sends it. False when the extension is not there.
bool WheelNotch(bool up)
{
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
  if (x11 == nullptr || xtest == nullptr)
    return false;
  const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  const auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  using FakeButton = int (*)(void* display, unsigned button, int press, unsigned long delay);
  const auto button = reinterpret_cast<FakeButton>(dlsym(xtest, "XTestFakeButtonEvent"));
  if (open == nullptr || close == nullptr || button == nullptr)
    return false;
  void* display = open(nullptr);
  if (display == nullptr)
    return false;
  const unsigned notch = up ? 4 : 5;
  const bool sent = button(display, notch, 1, 0) != 0 && button(display, notch, 0, 0) != 0;
  close(display);
  return sent;
}

}

// Space and a middle drag of 100 pixels on an unselected island select it and move it: one deform
// task with an update per motion the application took, the island moved by the drag's UV
// displacement, the other island not, and one undo takes the move back.
TEST_F(CViewportGestureTest, ASpaceMiddleDragMovesTheIslandUnderTheMouse)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  const std::vector<NJIX::CVector3> before0 = IslandUVs(0), before1 = IslandUVs(1);
  const wxPoint start = ScreenAtUV(0.2, 0.2);
  sim.MouseMove(start);
  Deliver();
  canvas->SetFocus();
  Deliver();
  sim.KeyDown(WXK_SPACE);
  Deliver();
  ASSERT_EQ(Feature().GetLastKeyCode(), WXK_SPACE);
  builtIds.clear();
  sim.MouseDown(wxMOUSE_BTN_MIDDLE);
  Deliver();
  EXPECT_EQ(State(), "SelectTranslate");
  for (const int dx : {25, 60, 100}) {
    sim.MouseMove(start + wxSize(dx, 0));
    Deliver();
  }
  sim.MouseUp(wxMOUSE_BTN_MIDDLE);
  Deliver();
  sim.KeyUp(WXK_SPACE);
  Deliver();
  EXPECT_EQ(State(), "Initial");
  // The click's selection, then the deform task: its start, updates, its end.
  std::vector<JIXIDS> task;
  for (const JIXIDS id : builtIds)
    if (id == JIXID_CMD_DEFORM || id == JIXID_CMD_LIB_TASK_UPDATE || id == JIXID_CMD_LIB_TASK_END)
      task.push_back(id);
  ASSERT_GE(task.size(), 3u);
  EXPECT_EQ(task.front(), JIXID_CMD_DEFORM);
  EXPECT_EQ(task.back(), JIXID_CMD_LIB_TASK_END);
  EXPECT_EQ(std::count(task.begin(), task.end(), JIXID_CMD_LIB_TASK_UPDATE), std::ptrdiff_t(task.size() - 2));
  EXPECT_LT(std::find(builtIds.begin(), builtIds.end(), JIXID_CMD_SELECT) - builtIds.begin(),
            std::find(builtIds.begin(), builtIds.end(), JIXID_CMD_DEFORM) - builtIds.begin());
  const NJIX::CVector2 d = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(100, 0));
  EXPECT_GT(d.x, 0.05);
  viewtest::ExpectMovedBy(before0, IslandUVs(0), d);
  viewtest::ExpectMovedBy(before1, IslandUVs(1), NJIX::CVector2(0, 0));

  Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  viewtest::ExpectMovedBy(before0, IslandUVs(0), NJIX::CVector2(0, 0));
}

// The polyline area tool with real clicks: a middle click never takes the first point away, a
// click 5 pixels from the first point adds a point, one within 4 pixels closes and selects what
// the outline encloses; a right click gives a polyline up without selecting.
TEST_F(CViewportGestureTest, APolylineClosesWithin4PixelsOfItsFirstPoint)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(2));
  Set("Vars.EditMode.AreaTool", NJIX::CRef(int(CEditMode::AREA_POLYLINE)));
  const wxPoint first = ScreenAtUV(-0.05, -0.05);
  const wxPoint origin = canvas->ClientToScreen(wxPoint(0, 0));
  const auto outline = [this] { return canvas->GetAreaOutline(); };
  ClickAt(first);
  EXPECT_EQ(State(), "SelectAreaPolyLineSpecializedWaiting");
  ASSERT_FALSE(outline().empty());
  const NJIX::CVector2 p0 = outline().front();
  EXPECT_EQ(wxPoint(int(p0.x), int(p0.y)) + origin, first);
  for (int k = 0; k < 2; ++k) {
    ClickAt(first + wxSize(20, 0), wxMOUSE_BTN_MIDDLE);
    EXPECT_EQ(State(), "SelectAreaPolyLineSpecializedWaiting");
    ASSERT_FALSE(outline().empty());
    EXPECT_EQ(outline().front(), p0);
  }
  for (const auto& [u, v] : {std::pair(0.45, -0.05), std::pair(0.45, 0.45), std::pair(-0.05, 0.45)})
    ClickAt(ScreenAtUV(u, v));
  const std::size_t points = outline().size();
  built.clear();
  ClickAt(first + wxSize(5, 0));
  EXPECT_EQ(State(), "SelectAreaPolyLineSpecializedWaiting");
  EXPECT_EQ(outline().size(), points + 1);
  EXPECT_TRUE(built.empty());
  ClickAt(first + wxSize(4, -4));
  EXPECT_EQ(State(), "Initial");
  ASSERT_FALSE(built.empty());
  // The left square's polygon, nothing of the right one.
  std::vector<unsigned> selected = SelectedTriangles();
  ASSERT_EQ(selected.size(), 2u);
  for (const unsigned t : selected)
    EXPECT_EQ(Mesh().GetTri(t).GetPolyID(), 0u);

  // Around the right square, given up with a right click.
  ClickAt(ScreenAtUV(0.46, -0.05));
  ClickAt(ScreenAtUV(0.95, -0.05));
  ClickAt(ScreenAtUV(0.95, 0.45));
  built.clear();
  ClickAt(ScreenAtUV(0.46, 0.45), wxMOUSE_BTN_RIGHT);
  EXPECT_EQ(State(), "Initial");
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(SelectedTriangles(), selected);
}

// Ctrl and a real wheel notch up scale the density brush by 1.2, a notch down by 0.8.
TEST_F(CViewportGestureTest, CtrlAndTheWheelScaleTheBrushRadius)
{
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_DENSITY)));
  const double radius = CAppData::GetVars().GetDouble("Brushes.Density.Radius");
  sim.MouseMove(ScreenAtUV(0.2, 0.2));
  Deliver();
  sim.KeyDown(WXK_CONTROL);
  Deliver();
  if (!WheelNotch(true))
    GTEST_SKIP() << "no XTest extension for a real wheel";
  Deliver();
  EXPECT_EQ(State(), "BrushSizeWheel");
  EXPECT_NEAR(CAppData::GetVars().GetDouble("Brushes.Density.Radius"), radius * 1.2, 1e-12);
  ASSERT_TRUE(WheelNotch(false));
  Deliver();
  sim.KeyUp(WXK_CONTROL);
  Deliver();
  EXPECT_NEAR(CAppData::GetVars().GetDouble("Brushes.Density.Radius"), radius * 1.2 * 0.8, 1e-12);
  sim.MouseMove(ScreenAtUV(0.25, 0.2));
  Deliver();
  EXPECT_EQ(State(), "Initial");
}
