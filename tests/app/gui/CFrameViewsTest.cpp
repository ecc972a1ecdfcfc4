// The real main window as a user meets it: one view full screen and back (E, Ctrl-E), the info
// bar's counts and task line, the window of a first start.
#include "tests/app/gui/RunningApp.h"
#include "tests/lib/SharedFixtures.h"

#include "app/base/CAppVars.h"
#include "app/commands/CCommand.h"
#include "app/frame/CFeatureMainToolBar.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/gl/CGLCanvas.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXSplitterPanel.h"
#include "app/widgets/CJIXToggleButton.h"
#include "app/widgets/CProgressBar.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/accel.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/tglbtn.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using apptest::CRunningApp;
using apptest::HasDisplay;

// The toggle `id` of a view's bar, pressed as a click does: it sends its flipped state.
bool Press(CFeatureViewport::CWindowViewport* view, JIXIDS id)
{
  auto* toggle = view != nullptr ? dynamic_cast<CJIXToggleButton*>(view->FindWindow(int(id))) : nullptr;
  if (toggle == nullptr || !toggle->IsShownOnScreen())
    return false;
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, toggle->GetId());
  click.SetEventObject(toggle);
  click.SetInt(toggle->value ? 0 : 1);
  toggle->ProcessWindowEvent(click);
  return true;
}

CFeatureMainToolBar* MainToolBar(CApp& app)
{
  return dynamic_cast<CFeatureMainToolBar*>(app.FindFeatRecursive(JIXID_CUSTOM_MAIN_TOOLBAR_UI));
}

// E and Ctrl-E: the full-screen toggle (461) of a view shows it alone, filling the split, and again
// both; the switch (462), shown only while one view is alone, shows the other. Events of a hidden
// view's controls are the shown one's.
TEST(CFrameViewsTest, FullScreenAndSwitchShowOneViewFillingTheSplitAndBack)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  CFrame& frame = run.Frame();
  frame.SetSize(0, 0, 1400, 900);

  struct CStep {
    const char* name;
    bool in3D;
    JIXIDS toggle;
    int mode;
  };
  const CStep steps[] = {
      {"E in the 3D view", true, JIXID_FRAME_LAYOUT_FULLSCREEN_UI, 1},
      {"Ctrl-E in the 3D view", true, JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI, 2},
      {"E in the UV view", false, JIXID_FRAME_LAYOUT_FULLSCREEN_UI, 0},
      {"E in the UV view again", false, JIXID_FRAME_LAYOUT_FULLSCREEN_UI, 2},
      {"Ctrl-E in the UV view", false, JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI, 1},
      {"E in the 3D view back", true, JIXID_FRAME_LAYOUT_FULLSCREEN_UI, 0},
  };
  struct CSeen {
    bool pressed = false;
    int mode = -1;
    bool shown3D = false, shownUV = false;
    wxRect splitter, view3D, sideUV, canvas3D, canvasUV;
    int routeOf3D = -1, routeOfUV = -1;
    bool switchShown = true;
  };
  std::vector<CSeen> seen(std::size(steps));
  bool switchHiddenAtStart = false;
  std::size_t step = 0;
  int settle = 0;
  bool pressed = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (step == 0 && !pressed) {
      CFeatureViewport::CWindowViewport* view3D = frame.GetViewport3D();
      auto* toggle = dynamic_cast<wxWindow*>(view3D->FindWindow(int(JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI)));
      switchHiddenAtStart = toggle != nullptr && !toggle->IsShownOnScreen();
    }
    const CStep& s = steps[step];
    if (!pressed) {
      const JIXIDS id = s.in3D ? s.toggle : NJixIds::UVViewportControlId(s.toggle);
      seen[step].pressed = Press(s.in3D ? frame.GetViewport3D() : frame.GetViewportUV(), id);
      pressed = true;
      settle = 0;
      return false;
    }
    // The sets run, the refresh pass hides and shows, the posted size events arrive.
    if (run.App().GetVars().GetInt("Layout.ViewportsMode") != s.mode && ++settle < 100)
      return false;
    if (++settle < 8)
      return false;
    CSeen& out = seen[step];
    out.mode = run.App().GetVars().GetInt("Layout.ViewportsMode");
    out.shown3D = frame.GetViewport3D()->IsShownOnScreen();
    out.shownUV = frame.GetSideUV()->IsShownOnScreen();
    out.splitter = frame.GetSplitter()->GetClientRect();
    out.view3D = frame.GetViewport3D()->GetRect();
    out.sideUV = frame.GetSideUV()->GetRect();
    out.canvas3D = frame.GetCanvas(true)->GetScreenRect();
    out.canvasUV = frame.GetCanvas(false)->GetScreenRect();
    out.routeOf3D = run.App().EvtToVP(CFeatureViewport::kId3D);
    out.routeOfUV = run.App().EvtToVP(CFeatureViewport::kIdUV);
    if (auto* toggle = frame.GetViewport3D()->FindWindow(int(JIXID_FRAME_LAYOUT_SWITCH_3D_UV_UI)))
      out.switchShown = toggle->IsShown();
    if (s.mode == 0)
      apptest::KeepPicture(frame, "both-views");
    else
      apptest::KeepPicture(frame, s.mode == 1 ? "3d-view-alone" : "uv-view-alone");
    pressed = false;
    return ++step == std::size(steps);
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(switchHiddenAtStart);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const CStep& s = steps[i];
    const CSeen& out = seen[i];
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(out.pressed);
    EXPECT_EQ(out.mode, s.mode);
    EXPECT_EQ(out.shown3D, s.mode != 2);
    EXPECT_EQ(out.shownUV, s.mode != 1);
    if (s.mode == 1) {
      EXPECT_EQ(out.view3D.GetSize(), out.splitter.GetSize());
      EXPECT_EQ(out.routeOfUV, CAppData::VIEWPORT_3D);
    } else if (s.mode == 2) {
      EXPECT_EQ(out.sideUV.GetSize(), out.splitter.GetSize());
      EXPECT_EQ(out.routeOf3D, CAppData::VIEWPORT_UV);
    } else {
      // Side by side again, each its own half.
      EXPECT_LT(out.view3D.GetRight(), out.sideUV.GetLeft());
      EXPECT_GT(out.view3D.width, out.splitter.width / 4);
      EXPECT_GT(out.sideUV.width, out.splitter.width / 4);
      EXPECT_EQ(out.routeOf3D, CAppData::VIEWPORT_3D);
      EXPECT_EQ(out.routeOfUV, CAppData::VIEWPORT_UV);
    }
    if (s.mode == 1) {
      EXPECT_GT(out.canvas3D.width, out.splitter.width * 9 / 10);
    }
    if (s.mode == 2) {
      EXPECT_GT(out.canvasUV.width, out.splitter.width * 9 / 10);
    }
  }
}

// The idle line of the info bar keeps every digit of a mesh of a million elements at both screen
// widths; while a task runs, the strip shows the task's name and percentage, drawn clear of the
// animated texture.
TEST(CFrameViewsTest, TheInfoBarShowsWholeCountsAndTheRunningTasksLine)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  CFrame& frame = run.Frame();
  CFeatureMainToolBar* toolbar = MainToolBar(run.App());
  ASSERT_NE(toolbar, nullptr);
  CProgressBar* strip = toolbar->GetProgressBar();
  ASSERT_NE(strip, nullptr);

  const wxString million = "Selected: 1000000 | Hidden: 1000000 | Total: 1000000";
  const int widths[] = {1280, 1600};
  std::vector<int> stripWidths;
  int needed = 0;
  std::string taskLine;
  wxImage picture;
  wxRect stripRect;
  int stage = 0, rounds = 0, textHeight = 0;
  NJIX::CLibStatus& status = run.App().GetLib().GetVars();
  const bool done = run.Run([&] {
    if (!run.Ready() && stage == 0)
      return false;
    ++rounds;
    if (stage < int(std::size(widths))) {
      if (rounds == 1) {
        frame.SetSize(0, 0, widths[stage], 800);
        return false;
      }
      if (rounds < 6)
        return false;
      needed = strip->GetTextExtent(million).x + 2;
      stripWidths.push_back(strip->GetSize().x);
      ++stage;
      rounds = 0;
      return false;
    }
    if (stage == int(std::size(widths))) {
      // A task on the library's status as a run sets it; the idle step hands the progress over.
      status.SetTaskName("AutoSeams");
      status.SetProgress(0.45);
      ++stage;
      rounds = 0;
      return false;
    }
    if (rounds < 6)
      return false;
    // The strip paints into a picture of its own: other windows on the shared test screen cannot
    // hide it.
    stripRect = strip->GetScreenRect();
    {
      wxBitmap bitmap(stripRect.width, stripRect.height, 24);
      wxMemoryDC dc(bitmap);
      dc.SetFont(strip->GetFont());
      dc.SetBackground(wxBrush(strip->GetBackgroundColour()));
      dc.Clear();
      strip->Draw(dc);
      dc.SelectObject(wxNullBitmap);
      picture = bitmap.ConvertToImage();
    }
    taskLine = strip->GetDrawnText();
    textHeight = strip->GetTextExtent("Ag").y;
    apptest::KeepPicture(frame, "task-running");
    status.SetProgress(1.0);
    status.SetTaskName("");
    return true;
  });
  ASSERT_TRUE(done);
  ASSERT_EQ(stripWidths.size(), std::size(widths));
  for (std::size_t i = 0; i < stripWidths.size(); ++i) {
    SCOPED_TRACE(widths[i]);
    EXPECT_GE(stripWidths[i], needed);
  }
  EXPECT_NE(taskLine.find(" AutoSeams 45%"), std::string::npos) << taskLine;
  // The line is drawn in the upper half, over the bar's own background: its text pixels stand out
  // there, and the texture starts below the text.
  ASSERT_TRUE(picture.IsOk());
  EXPECT_LE(textHeight + 1, stripRect.height / 2);
  int light = 0;
  for (int y = 1; y < textHeight; ++y)
    for (int x = 1; x < std::min(picture.GetWidth(), 120); ++x)
      light += picture.GetRed(x, y) > 120 ? 1 : 0;
  EXPECT_GT(light, 20);
}

// Pictures of the main states kept as artefacts: a mesh with its UV islands in both views, then the
// Island Groups panel open (the views alone and a task running are kept by the tests above). Each
// view shows the mesh.
TEST(CFrameViewsTest, PicturesOfTheMainStatesShowTheMeshInBothViews)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  // The shared meshes sit beside the tree (or beside a work tree's parent folder).
  fs::path meshes = fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  if (!fs::is_directory(meshes))
    meshes = fs::path(TALVO_SOURCE_DIR) / ".." / ".." / "shared" / "meshes";
  TALVO_SKIP_WITHOUT_SHARED(meshes);
  const fs::path mesh = meshes / "boat.obj";
  // Named on the command line, the mesh loads with its UVs.
  CRunningApp run({mesh.string()});
  ASSERT_TRUE(run.initialised);
  CFrame& frame = run.Frame();
  frame.SetSize(0, 0, 1600, 1000);
  int stage = 1, rounds = 0;
  std::vector<double> drawn3D, drawnUV;
  const auto share = [](const wxImage& picture) {
    // Pixels that differ from the view's corner: the mesh, not the background.
    if (!picture.IsOk())
      return 0.0;
    const unsigned char* data = picture.GetData();
    const std::size_t count = std::size_t(picture.GetWidth()) * picture.GetHeight();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
      differ += std::abs(int(data[3 * i]) - int(data[0])) + std::abs(int(data[3 * i + 1]) - int(data[1])) > 30 ? 1 : 0;
    return double(differ) / double(count);
  };
  const auto middle = [](const wxRect& r) {
    return wxRect(r.x + r.width / 4, r.y + r.height / 4, r.width / 2, r.height / 2);
  };
  const auto keep = [&](const std::string& name) {
    frame.Raise();
    frame.GetCanvas(true)->Refresh(false);
    frame.GetCanvas(false)->Refresh(false);
    frame.Update();
    drawn3D.push_back(share(apptest::ScreenPicture(middle(frame.GetCanvas(true)->GetScreenRect()))));
    drawnUV.push_back(share(apptest::ScreenPicture(middle(frame.GetCanvas(false)->GetScreenRect()))));
    apptest::KeepPicture(frame, name);
  };
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    ++rounds;
    switch (stage) {
    case 1:
      if (std::as_const(run.App().GetLib()).GetMultiMesh().GetTrisNB() == 0 || rounds < 20)
        return false;
      keep("mesh-loaded-islands-in-the-uv-view");
      if (CJIXPanel* groups = frame.GetBarPanel(JIXID_CUSTOM_ISLAND_GROUPS_UI))
        if (CJIXToggleButton* expand = groups->GetExpandToggle()) {
          wxCommandEvent click(wxEVT_TOGGLEBUTTON, expand->GetId());
          click.SetEventObject(expand);
          click.SetInt(1);
          expand->ProcessWindowEvent(click);
        }
      ++stage;
      rounds = 0;
      return false;
    default:
      if (rounds < 10)
        return false;
      keep("panel-open");
      // Nothing of this run is to be saved: the close asks no question.
      CCommand::UnSavedWork = false;
      return true;
    }
  });
  ASSERT_TRUE(done);
  ASSERT_EQ(drawn3D.size(), 2u);
  for (std::size_t i = 0; i < drawn3D.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(drawn3D[i], 0.05);
    EXPECT_GT(drawnUV[i], 0.02);
  }
}

// The Help entry shows the key that opens the help, and that key is its own: the toolkit's stock
// F1 for this id would both show on the entry and clash with "Primitive Mode Point".
TEST(CFrameViewsTest, TheHelpEntryShowsItsOwnKeyAndF1StaysPointMode)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  wxMenuItem* item = run.Frame().GetMenuBar()->FindItem(JIXID_COMMAND_HELP_UI);
  ASSERT_NE(item, nullptr);
  const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
  ASSERT_NE(accel, nullptr);
  EXPECT_EQ(accel->GetKeyCode(), WXK_F1);
  EXPECT_EQ(accel->GetFlags(), wxACCEL_SHIFT);
  EXPECT_EQ(run.App().FindFeatRecursive(JIXID_COMMAND_HELP_UI)->GetHotkey(), "Shift-F1");
  EXPECT_EQ(run.App().FindFeatRecursive(JIXID_PRIM_MODE_SELECT_POINT_UI)->GetHotkey(), "F1");
  EXPECT_TRUE(run.Run([] { return true; }));
}

// A first start (no preferences file) opens on 90% of the screen's work area; the size the user
// left is kept for the next start.
TEST(CFrameViewsTest, AFirstStartOpensOnTheWorkAreaAndTheStoredSizeIsKept)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  wxRect first;
  wxRect work;
  fs::path prefs;
  {
    CRunningApp run({});
    ASSERT_TRUE(run.initialised);
    prefs = run.home.PrefsFile();
    EXPECT_FALSE(fs::exists(prefs));
    const bool done = run.Run([&] {
      if (!run.Ready())
        return false;
      first = run.Frame().GetRect();
      work = wxDisplay(0u).GetClientArea();
      return true;
    });
    ASSERT_TRUE(done);
  }
  const wxRect expected = CFrame::FirstStartRect(work);
  EXPECT_NEAR(first.width, expected.width, 2);
  EXPECT_NEAR(first.height, expected.height, 2);
  EXPECT_TRUE(work.Contains(first)) << first.x << "," << first.y << " " << first.width << "x" << first.height;
  // The rectangle itself: centred in the work area.
  const wxRect centred = CFrame::FirstStartRect(wxRect(0, 20, 1600, 980));
  EXPECT_EQ(centred, wxRect(80, 69, 1440, 882));
}

TEST(CFrameViewsTest, AStoredSizeIsKept)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, [](const fs::path& home) {
    std::ofstream file(home / ".TalvoUVPreferences.0.3.33.txt");
    file << "table {UI table {Frame table {Width int 1210 Height int 767 PosX int 10 PosY int 10 } } "
            "ZSentinel string \"TheFileIsValidSinceThatStringIsCorrectlyWritten\" }";
  });
  ASSERT_TRUE(run.initialised);
  wxSize size;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    size = run.Frame().GetSize();
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(size, wxSize(1210, 767));
}

}
