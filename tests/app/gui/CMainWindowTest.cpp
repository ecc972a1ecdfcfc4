// The main window of the running program, inside the test process: its ten menus, the entries of
// the application's own actions, the log window and a picture of the window with a mesh.
#include "tests/app/AppHome.h"
#include "tests/app/gui/RunningApp.h"
#include "tests/lib/SharedFixtures.h"
#include "app/commands/CCommand.h"
#include "app/frame/CFrame.h"
#include "app/gl/CGLCanvas.h"
#include "app/gui/CWxApp.h"
#include "app/panels/CFeatureBrushMap.h"
#include "app/panels/CFeatureGrid.h"
#include "app/panels/CFeatureMultiUVSet.h"
#include "app/panels/CFeatureProportionalEdit.h"
#include "app/panels/CFeatureTransform.h"
#include "app/panels/CFeatureUVPanel.h"
#include "app/panels/CFeatureMainColorMap.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/panels/CFeatureTextureMultiplier.h"
#include "app/panels/NPanelRegistration.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrollBar.h"
#include "app/widgets/CJIXScrolled.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/islands/CMultiMeshUV.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using apptest::Choose;
using apptest::CRunningApp;
using apptest::HasDisplay;
using apptest::ScreenPicture;

// Runs `script` once the program is ready and steps until the log window holds `until` and the
// program is idle; answers the log window's text (empty when the deadline passed first).
// `inspect` sees the log window then, before the program closes.
std::string RunScript(CRunningApp& run, const std::string& script, const std::string& until,
                      const std::function<void(CFeatureScriptLog&)>& inspect = {})
{
  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  if (log == nullptr || log->GetLogControl() == nullptr)
    return "";
  bool started = false;
  std::string text;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (!started) {
      run.App().ExecuteLUA(script);
      started = true;
      return false;
    }
    text = log->GetLogControl()->GetValue().utf8_string();
    if (text.find(until) == std::string::npos || run.App().IsBusy())
      return false;
    if (inspect)
      inspect(*log);
    return true;
  });
  return done ? text : "";
}

// A menu as text: "i:" plain, "c:" check and "r:" radio items with their labels (without the
// hotkey), "-" separators, ">" and the title for a submenu.
std::vector<std::string> Walk(const wxMenu& menu)
{
  std::vector<std::string> entries;
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    const std::string label = item->GetItemLabelText().utf8_string();
    if (item->IsSeparator())
      entries.push_back("-");
    else if (item->IsSubMenu())
      entries.push_back(">" + label);
    else if (item->IsRadio())
      entries.push_back("r:" + label);
    else if (item->IsCheckable())
      entries.push_back("c:" + label);
    else
      entries.push_back("i:" + label);
  }
  return entries;
}

const wxMenu* SubMenu(const wxMenu& menu, const std::string& title)
{
  for (const wxMenuItem* item : menu.GetMenuItems())
    if (item->IsSubMenu() && item->GetItemLabelText().utf8_string() == title)
      return item->GetSubMenu();
  return nullptr;
}

TEST(CMainWindowTest, TheTenMenusHoldTheirEntriesInOrder)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const wxMenuBar& bar = *run.Frame().GetMenuBar();

  using Entries = std::vector<std::string>;
  const std::vector<std::pair<std::string, Entries>> menus = {
      {"Files",
       {"i:Load...", "i:Load with UV...", "i:ReLoad", "i:ReLoad with UVs", "-", "i:Save", "i:Save As...",
        "i:Save As New Version", "-", "i:Load Texture Map...", "-", "c:Export...", "-",
        "c:Recent File List Ignore UV Data Mode Enable", "i:...", "i:...", "i:...", "i:...", "i:...", "i:...",
        "i:...", "i:...", "-", "i:Load Clipboard's File",
        "i:Copy File Path into Clipboard", "i:Open Containing Folder", "-", "i:Quit "}},
      {"Edit",
       {"i:Undo none", "i:Redo none", "-", "i:Cut", "i:Weld", "i:Weld Self Islands", "i:Weld Across Islands", "-",
        "r:Edit Mode Select", "r:Edit Mode Unfold Brush", "r:Edit Mode Optimize Brush", "r:Edit Mode Spread",
        "r:Edit Mode Pinch", "r:Edit Mode Drag", "r:Edit Mode Density Multiplier Map", "r:Edit Mode Pin Map",
        "r:Edit Mode Protect/Attract Map", "-", ">Symmetry", "-", "c:Preferences Dialog...",
        "c:Keyboard Mouse Customizer..."}},
      {"Select",
       {"r:Primitive Mode Point", "r:Primitive Mode Edge", "r:Primitive Mode Polygon", "r:Primitive Mode Island", "-",
        "i:Clear", "i:Select All", "i:Invert", "i:Select Elements", "i:Select Borders", "i:Convert From Poly",
        "i:Select Loops", "i:Select Parallel", "i:Select Similar Islands", "i:Select Overlaps", "i:Select Flipped",
        "i:Clone Selection Across Similar Islands", "-", ">Area Selection Mode", ">Ray Casting", "-",
        "r:Edge Tool Loop", "r:Edge Tool Shortest Path", "-", "c:Show Model Groups...", "-",
        "i:Hide Selected/Hovered Island(s)", "i:Toggle Isolate Selected/Hovered Island(s)", "i:Show All Islands", "-",
        "c:Auto Isolate Island Mode Enable", "-", "i:Hide Selected", "i:Isolate Selected", "i:Show All", "-",
        "i:Grow ", "i:UnGrow"}},
      {"Island Groups",
       {"i:Island Group Create Group", "i:Island Group Delete Group", "i:Island Group Remove from Group(s)",
        "i:Island Group Stack Similar",
        "i:Island Group Stack Selected", "i:Island Group Stack Overlapped", "-", "i:Select All Groups",
        "i:Deselect All Groups", "-", "c:Island Group Show Outlines", "c:Island Group Show BBoxes",
        "c:Island Group Show Labels"}},
      {"Unwrap",
       {"i:Unflatten", "-", "i:Unfold Selected/Hovered", "-", "i:Optimize Selected/Hovered", "-",
        "c:Prevent Triangle Flips", "c:Prevent Self Border Intersections", "c:Free Selection Limit", "c:Fill Holes",
        "-", "r:Live Cut Disabled", "r:Live Cut ReUnfold", "r:Live Cut ReOptimize"}},
      {"Constrain",
       {"i:Pin", "i:Constrain Edge(s) Horizontally", "i:Constrain Edge(s) Vertically", "i:Constrain Edge(s) Aligned",
        "i:Hinge", "-", "i:UnPin", "i:Unconstrain Edge(s)", "i:Clear Hinge", "-", "i:UnPin All Points",
        "i:Unconstrain All Edges"}},
      {"Transform",
       {">Straighten", ">Align", ">Fit To Grid", ">Flip", ">Distribute", ">Move", ">Rotate", "-",
        "i:Align Other Island to Edge", "-", "i:Stack Similar Islands", "i:Stack Symmetrical On Master",
        "i:Stack Symmetrical On Slave", "-", "c:Real Time Optimize", "c:Real Time Optimize Restart Mode Enable"}},
      {"Layout",
       {"i:Pack", "i:Pack Translate", ">Packing Settings", "i:Fit", "i:Squarify", "i:Islands Rescale 1:1",
        "i:Islands Rescale Match Tile's Avg Ratio", "i:Islands Rescale Match Selection's Avg Ratio"}},
      {"Tools",
       {"c:Explorer Dialog...", "i:Mesh Stats...", "i:Topology Repport (Debug)", "c:Show Script Log Window", "-",
        ">Define Script Paths", ">Edit Scripts", "i:Run S0", "i:Run S1", "i:Run S2", "i:Run S3", "i:Run S4",
        "i:Run S5", "i:Run S6", "i:Run S7"}},
      // The pages are the project's own; the chat invitation and account downloads are left out.
      {"Help",
       {"i:Help...", "i:Scripting Help...", "i:HowTo Videos...", "i:Video Channel...", "i:Forum...",
        "i:Bug Repport...", "i:Feat Request...", "-", "i:End User License Agreement (EULA)...",
        "i:About TalvoUV..."}},
  };
  ASSERT_EQ(bar.GetMenuCount(), menus.size());
  for (std::size_t i = 0; i < menus.size(); ++i) {
    SCOPED_TRACE(menus[i].first);
    EXPECT_EQ(bar.GetMenuLabelText(i).utf8_string(), menus[i].first);
    EXPECT_EQ(Walk(*bar.GetMenu(i)), menus[i].second);
  }
  const std::vector<std::tuple<int, std::string, Entries>> submenus = {
      {1, "Symmetry", {"c:Enable/Disable", "c:Local", "c:Show Dialog..."}},
      {2, "Area Selection Mode",
       {"r:Area Tool Mode Rectangle", "r:Area Tool Mode Lasso", "r:Area Tool Mode Polyline",
        "r:Area Tool Mode Circle "}},
      {2, "Ray Casting", {"r:Ray Casting Mode Auto", "r:Ray Casting Mode Enabled", "r:Ray Casting Mode Disabled"}},
      {6, "Fit To Grid",
       {"i:Fit to Grid Larger", "i:Fit to Grid Smaller", "i:Fit to Grid Closest", "-", "c:Fit to Pixel Enable"}},
      {6, "Rotate", {"i:Rotate 90 CCW", "i:Rotate 90 CW", "i:Rotate 180"}},
      {7, "Packing Settings", {"c:Pack All Groups", "c:Fit After Pack"}},
      {8, "Edit Scripts",
       {"i:Edit S0", "i:Edit S1", "i:Edit S2", "i:Edit S3", "i:Edit S4", "i:Edit S5", "i:Edit S6", "i:Edit S7"}},
  };
  for (const auto& [menu, title, entries] : submenus) {
    SCOPED_TRACE(title);
    const wxMenu* sub = SubMenu(*bar.GetMenu(menu), title);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Walk(*sub), entries);
  }
  // The refresh pass titles the Help panel after the tool and element modes.
  EXPECT_EQ(run.Frame().GetBarPanel(JIXID_CUSTOM_HELP_EDITION_UI)->GetTitle().utf8_string().rfind("Help ", 0), 0u);
  EXPECT_NE(run.Frame().GetBarPanel(JIXID_CUSTOM_HELP_EDITION_UI)->GetTitle(), "Help");
  // The recent files and the undo and redo items are relabelled by the refresh pass (no recent
  // file, nothing to undo); the item text carries the feature's hotkey after a tab.
  EXPECT_EQ(bar.FindItem(JIXID_LOAD_FILE_SELECTOR_UI)->GetItemLabel().utf8_string(), "Load...\tCtrl-O");
}

TEST(CMainWindowTest, EveryActionOfTheApplicationsOwnEventsHasAWorkingMenuEntry)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const wxMenuBar& bar = *run.Frame().GetMenuBar();
  std::vector<int> ids = {JIXID_RESET_TO_3D_UI,   JIXID_SYMMETRY_ENABLED_UI,   JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI,
                          JIXID_MESH_STATS_UI,    JIXID_TOPO_REPPORT_UI,       JIXID_SHOW_EULA_UI,
                          JIXID_ABOUT_UI,         JIXID_COMMAND_HELP_UI,       JIXID_SCRIPTING_HELP_UI,
                          JIXID_GO_TO_BUG_REPPORT_UI, JIXID_GO_TO_FEAT_REQUEST_UI, JIXID_GO_TO_FORUM_UI,
                          JIXID_OPEN_HOWTO_DIALOG_UI, JIXID_YOUTUBE_UI,         JIXID_QUIT_UI};
  for (int id = JIXID_MOVE_RIGHT_UI; id <= JIXID_TILE_MOVE_DOWN_UI; ++id)
    ids.push_back(id);
  for (const int id : ids) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    const wxMenuItem* item = bar.FindItem(id);
    ASSERT_NE(item, nullptr);
    // The local symmetry mode is offered only while the symmetry is on.
    EXPECT_EQ(item->IsEnabled(), id != JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI);
  }

  // Choosing "Mesh Stats..." reaches the application: unattended, its box goes to the log window.
  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  ASSERT_NE(log, nullptr);
  ASSERT_NE(log->GetLogControl(), nullptr);
  bool chosen = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (!chosen) {
      Choose(bar, JIXID_MESH_STATS_UI);
      chosen = true;
      return false;
    }
    return log->GetLogControl()->GetValue().Find("Islands 0") != wxNOT_FOUND;
  });
  EXPECT_TRUE(done) << log->GetLogControl()->GetValue();
}

TEST(CMainWindowTest, AScriptReachesTheActionsOfTheMenus)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  // The topology report writes to the log and asks nothing (the statistics would wait in a box).
  const std::string report = NJixIds::MacroNameToScriptingName(NJixIds::MacroName(JIXID_TOPO_REPPORT_UI));
  const std::string text = RunScript(run, report + "()\nprint('after the report')\n", "after the report");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
  EXPECT_EQ(text.find("doesn't exist"), std::string::npos) << text;
  EXPECT_LT(text.find("-- Topo Repport End"), text.find("after the report")) << text;
}

TEST(CMainWindowTest, AnErrorInAScriptAppearsInTheLogWindow)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  // Attended: the program goes on after the failed script.
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  ASSERT_NE(log, nullptr);
  ASSERT_NE(log->GetWindow(), nullptr);
  EXPECT_FALSE(log->GetWindow()->IsShown());

  wxColour errorColour;
  const std::string text =
      RunScript(run, "local x = 1\nerror('the script broke here')\n", "the script broke here", [&](CFeatureScriptLog& window) {
        wxTextCtrl* control = window.GetLogControl();
        const long at = control->GetValue().Find("the script broke here");
        wxTextAttr style;
        if (at != wxNOT_FOUND && control->GetStyle(at + 2, style))
          errorColour = style.GetTextColour();
      });
  ASSERT_FALSE(text.empty());
  // The error line is a Lua comment of the log, after the start-up's welcome lines, in the error
  // colour (pure red).
  EXPECT_NE(text.find("-- ERROR: [string \"\"]:2: the script broke here\n"), std::string::npos) << text;
  EXPECT_LT(text.find("is ready"), text.find("the script broke here")) << text;
  EXPECT_EQ(errorColour, wxColour(255, 0, 0));
}

// The top-level window labelled `label`, none when there is none.
wxWindow* TopLevel(const std::string& label)
{
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetLabel() == label)
      return window;
  return nullptr;
}

struct CShownByEntry {
  bool done = false;
  // What `shown` gave once it had changed after each choice.
  std::vector<bool> seen;
};

// Checks the menu entry `id` on and chooses it, waits until `shown` holds, then checks it off,
// chooses it again and waits until `shown` no longer holds.
CShownByEntry ShowAndHide(CRunningApp& run, int id, const std::function<bool()>& shown)
{
  wxMenuBar& bar = *run.Frame().GetMenuBar();
  int step = 0;
  CShownByEntry result;
  result.done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (step == 0 || step == 2) {
      bar.Check(id, step == 0);
      Choose(bar, id, step == 0 ? 1 : 0);
      ++step;
      return false;
    }
    const bool wanted = step == 1;
    if (shown() != wanted)
      return false;
    result.seen.push_back(wanted);
    ++step;
    return step == 4;
  });
  return result;
}

TEST(CMainWindowTest, TheShowLogWindowEntryShowsAndHidesTheWindow)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  ASSERT_NE(log, nullptr);
  const CShownByEntry shown =
      ShowAndHide(run, JIXID_SHOW_CUSTOM_SCRIPT_LOG_UI, [&] { return log->GetWindow()->IsShown(); });
  EXPECT_TRUE(shown.done);
  EXPECT_EQ(shown.seen, (std::vector<bool>{true, false}));
}

TEST(CMainWindowTest, TheExportEntryShowsTheExporterDialog)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const auto exporter = [] { return TopLevel("File Exporter Dialog"); };
  ASSERT_NE(exporter(), nullptr) << "the exporter, not a stand-in, is registered";
  const CShownByEntry shown = ShowAndHide(run, JIXID_SHOW_EXPORTER_DIALOG_UI, [&] { return exporter()->IsShown(); });
  EXPECT_TRUE(shown.done);
  EXPECT_EQ(shown.seen, (std::vector<bool>{true, false}));
}

TEST(CMainWindowTest, ThePreferencesEntryShowsThePreferencesDialog)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const auto dialog = [] { return TopLevel("Preferences Dialog"); };
  ASSERT_NE(dialog(), nullptr) << "the preferences dialog, not a stand-in, is registered";
  const CShownByEntry shown =
      ShowAndHide(run, JIXID_SHOW_CUSTOM_PREFERENCE_DIALOG_UI, [&] { return dialog()->IsShown(); });
  EXPECT_TRUE(shown.done);
  EXPECT_EQ(shown.seen, (std::vector<bool>{true, false}));
}

// Edit > Symmetry > Show Dialog... shows the symmetry dialog and hides it again; the projection
// panel's two buttons sit in its section of the horizontal bar.
TEST(CMainWindowTest, TheSymmetryEntryShowsTheDialogAndTheProjectionsAreInTheBar)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const auto dialog = [] { return TopLevel("Symmetry Dialog"); };
  ASSERT_NE(dialog(), nullptr) << "the symmetry dialog, not a stand-in, is registered";
  EXPECT_NE(dialog()->FindWindow(JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI), nullptr);
  CJIXPanel* projections = run.Frame().GetBarPanel(JIXID_CUSTOM_PROJECTION_UI);
  ASSERT_NE(projections, nullptr);
  for (const int id : {JIXID_PROJECT_AVERAGE_NORMAL_UI, JIXID_PROJECT_BOX_UI})
    EXPECT_NE(projections->FindWindow(id), nullptr) << NJixIds::MacroName(id);
  const CShownByEntry shown = ShowAndHide(run, JIXID_SHOW_SYMMETRY_DIALOG_UI, [&] { return dialog()->IsShown(); });
  EXPECT_TRUE(shown.done);
  EXPECT_EQ(shown.seen, (std::vector<bool>{true, false}));
}

// The share of the pixels of `area` (in picture coordinates) that differ from the area's first
// pixel by more than a shade: something is drawn there, not a plain background.
double DrawnShare(const wxImage& picture, const wxRect& area)
{
  const wxRect inside = area.Intersect(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()));
  if (inside.IsEmpty())
    return 0.0;
  const unsigned char* data = picture.GetData();
  const auto at = [&](int x, int y) { return data + (std::size_t(y) * picture.GetWidth() + x) * 3; };
  std::size_t differ = 0;
  for (int y = inside.y; y < inside.GetBottom(); ++y) {
    const unsigned char* background = at(inside.x, y);
    for (int x = inside.x; x < inside.GetRight(); ++x) {
      const unsigned char* p = at(x, y);
      differ += std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 24;
    }
  }
  return double(differ) / double(inside.width * inside.height);
}

TEST(CMainWindowTest, TheWindowWithAMeshShowsBothViewsThePanelBarsAndTheStatusBar)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const fs::path mesh = fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "armadillo.obj";
  TALVO_SKIP_WITHOUT_SHARED(mesh.parent_path());
  CRunningApp run({mesh.string()});
  ASSERT_TRUE(run.initialised);
  run.Frame().SetSize(0, 0, 1280, 1000);

  wxImage picture;
  const auto within = [&](wxWindow* window) {
    wxRect rect = window->GetScreenRect();
    rect.Offset(-run.Frame().GetScreenPosition());
    return rect;
  };
  wxRect view3D, viewUV, horizontal, vertical, status;
  const auto middle = [](const wxRect& rect) { return wxRect(rect.x + rect.width / 4, rect.y + rect.height / 4, rect.width / 2, rect.height / 2); };
  int settled = 0;
  const bool done = run.Run([&] {
    if (!run.Ready() || std::as_const(run.App().GetLib()).GetMultiMesh().GetTrisNB() == 0)
      return false;
    // A few rounds for both views to draw the mesh. The screen is shared with the other tests'
    // windows, so the frame is kept on top and the picture taken again until both views show the
    // mesh or the rounds run out.
    CFrame& frame = run.Frame();
    frame.Raise();
    if (++settled < 10)
      return false;
    frame.GetCanvas(true)->Refresh(false);
    frame.GetCanvas(false)->Refresh(false);
    frame.Update();
    picture = ScreenPicture(frame.GetScreenRect());
    view3D = within(frame.GetCanvas(true));
    viewUV = within(frame.GetCanvas(false));
    horizontal = within(frame.GetHorizontalBar());
    vertical = within(frame.GetVerticalBar());
    status = within(frame.GetStatusBar());
    const bool drawn = picture.IsOk() && DrawnShare(picture, middle(view3D)) > 0.1 &&
                       DrawnShare(picture, middle(viewUV)) > 0.1;
    return drawn || settled > 400;
  });
  ASSERT_TRUE(done);
  ASSERT_TRUE(picture.IsOk());
  picture.SaveFile(wxString::FromUTF8((fs::current_path() / "TalvoUV-main-window.png").string()), wxBITMAP_TYPE_PNG);

  // Both views side by side, the horizontal bar above them, the vertical bar at their right, the
  // status bar below everything.
  EXPECT_LT(view3D.GetRight(), viewUV.GetLeft());
  EXPECT_LT(horizontal.GetBottom(), view3D.GetTop());
  EXPECT_GT(vertical.GetLeft(), viewUV.GetRight());
  EXPECT_GT(status.GetTop(), view3D.GetBottom());
  for (const wxRect* rect : {&view3D, &viewUV, &horizontal, &vertical, &status})
    EXPECT_GT(rect->width * rect->height, 0);
  // The mesh is drawn in both views; the bars show their panels' titles and text; the status bar
  // its line.
  EXPECT_GT(DrawnShare(picture, middle(view3D)), 0.1) << "3D view";
  EXPECT_GT(DrawnShare(picture, middle(viewUV)), 0.1) << "UV view";
  EXPECT_GT(DrawnShare(picture, horizontal), 0.01) << "horizontal panel bar";
  EXPECT_GT(DrawnShare(picture, vertical), 0.01) << "vertical panel bar";
  EXPECT_GT(DrawnShare(picture, status), 0.005) << "status bar";
}


// The unwrap panel's Optimize on a mesh never unfolded: it works on flat islands only, and the
// status bar says so and what to press instead.
TEST(CMainWindowTest, OptimizeOfAMeshNeverUnfoldedSaysSoInTheStatusBar)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const fs::path mesh = fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "spot_low_resolution.obj";
  if (!fs::exists(mesh))
    GTEST_SKIP() << mesh << " is absent";
  CRunningApp run({mesh.string()});
  ASSERT_TRUE(run.initialised);
  CJIXPanel* unwrap = run.Frame().GetBarPanel(JIXID_CUSTOM_UNWRAP_UI);
  ASSERT_NE(unwrap, nullptr);
  wxWindow* optimize = unwrap->FindWindow(int(JIXID_OPTIMIZE_UI));
  ASSERT_NE(optimize, nullptr);
  bool pressed = false;
  std::string status;
  wxImage picture;
  const auto step = [&] {
    if (!run.Ready() || std::as_const(run.App().GetLib()).GetMultiMesh().GetTrisNB() == 0)
      return false;
    if (!pressed) {
      wxCommandEvent click(wxEVT_BUTTON, int(JIXID_OPTIMIZE_UI));
      click.SetEventObject(optimize);
      optimize->GetEventHandler()->ProcessEvent(click);
      pressed = true;
      return false;
    }
    if (run.App().IsBusy())
      return false;
    // The window then closes without asking about the optimise's work.
    CCommand::UnSavedWork = false;
    status = run.Frame().GetStatusBar()->GetStatusText(0).utf8_string();
    if (status.find("Nothing to optimize") == std::string::npos)
      return false;
    run.Frame().Raise();
    run.Frame().Update();
    picture = ScreenPicture(run.Frame().GetScreenRect());
    return true;
  };
  const bool done = run.Run(step, std::chrono::seconds(60));
  EXPECT_TRUE(done) << status;
  EXPECT_NE(status.find("never unfolded"), std::string::npos) << status;
  EXPECT_NE(status.find("(U)"), std::string::npos) << status;
  if (picture.IsOk())
    picture.SaveFile(wxString::FromUTF8((fs::current_path() / "TalvoUV-optimize-never-unfolded.png").string()),
                     wxBITMAP_TYPE_PNG);
}

TEST(CMainWindowTest, TheGridTextureMultiplierAndColourMapPanelsAreInTheWindow)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  bool grid = false, multiplier = false, colorMap = false, gridSection = false, multiplierSection = false;
  bool transform = false, transformSection = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    CApp& app = run.App();
    const auto placed = [&app](JIXIDS id) {
      CFeature* feature = app.FindFeatRecursive(id);
      return feature != nullptr && !feature->CreatedWindows().empty() ? feature : nullptr;
    };
    grid = dynamic_cast<CFeatureGrid*>(placed(JIXID_CUSTOM_GRID_UI)) != nullptr;
    multiplier = dynamic_cast<CFeatureTextureMultiplier*>(placed(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI)) != nullptr;
    // The colour map's strip sits in the main toolbar, its controls made.
    colorMap = dynamic_cast<CFeatureMainColorMap*>(placed(JIXID_CUSTOM_COLOR_MAP_UI)) != nullptr &&
               !app.FindFeatRecursive(JIXID_MAIN_COLOR_MAP_BAR_UI)->CreatedWindows().empty();
    // The grid and transform sections sit under the UV view; the multipliers in the horizontal bar.
    const auto* side = dynamic_cast<CFeatureUVPanel*>(app.FindFeatRecursive(JIXID_CUSTOM_UV_PANEL_UI));
    gridSection = side != nullptr && side->GetSection(JIXID_CUSTOM_GRID_UI) != nullptr;
    multiplierSection = run.Frame().GetBarPanel(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI) != nullptr;
    transform = dynamic_cast<CFeatureTransform*>(placed(JIXID_CUSTOM_TRANSFORM_UI)) != nullptr;
    transformSection = side != nullptr && side->GetSection(JIXID_CUSTOM_TRANSFORM_UI) != nullptr;
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(grid);
  EXPECT_TRUE(multiplier);
  EXPECT_TRUE(colorMap);
  EXPECT_TRUE(gridSection);
  EXPECT_TRUE(multiplierSection);
  EXPECT_TRUE(transform);
  EXPECT_TRUE(transformSection);
}

// The brush map, proportional edit and UV set panels have their sections in the vertical bar; the
// proportional edit switch sits in its section's title, and the UV set panel keeps its own title
// while no mesh gives it a set to name.
TEST(CMainWindowTest, TheBrushMapProportionalEditAndUVSetPanelsAreInTheVerticalBar)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  bool brush = false, proportional = false, uvSets = false, enableInTitle = false;
  std::string uvTitle;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    CApp& app = run.App();
    const auto placed = [&app, &run](JIXIDS id) {
      CFeature* feature = app.FindFeatRecursive(id);
      const bool made = feature != nullptr && !feature->CreatedWindows().empty() && run.Frame().GetBarPanel(id) != nullptr;
      return made ? feature : nullptr;
    };
    brush = dynamic_cast<CFeatureBrushMap*>(placed(JIXID_CUSTOM_USE_BRUSH_UI)) != nullptr;
    proportional = dynamic_cast<CFeatureProportionalEdit*>(placed(JIXID_CUSTOM_PROPORTIONAL_EDIT_UI)) != nullptr;
    uvSets = dynamic_cast<CFeatureMultiUVSet*>(placed(JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI)) != nullptr;
    const CFeature* enable = app.FindFeatRecursive(JIXID_PROPORTIONAL_EDITING_ENABLE_UI);
    enableInTitle = enable != nullptr && !const_cast<CFeature*>(enable)->CreatedWindows().empty();
    if (CJIXPanel* section = run.Frame().GetBarPanel(JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI))
      uvTitle = section->GetTitle().utf8_string();
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(brush);
  EXPECT_TRUE(proportional);
  EXPECT_TRUE(uvSets);
  EXPECT_TRUE(enableInTitle);
  EXPECT_EQ(uvTitle, "Multi UV Sets");
}

}

TEST(CMainWindowTest, TheLayoutPanelSitsInTheHorizontalBarTheUVTileUnderTheUVViewAndPackRunsFromTheMenu)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  CJIXPanel* layout = run.Frame().GetBarPanel(JIXID_CUSTOM_LAYOUT_UI);
  const auto* side = dynamic_cast<CFeatureUVPanel*>(run.App().FindFeatRecursive(JIXID_CUSTOM_UV_PANEL_UI));
  ASSERT_NE(side, nullptr);
  CJIXPanel* tile = side->GetSection(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI);
  EXPECT_EQ(run.Frame().GetBarPanel(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI), nullptr);
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(tile, nullptr);
  for (const int id : {JIXID_PACK_UI, JIXID_PACK_TRANSLATE_ONLY_UI, JIXID_FIT_UI, JIXID_SQUARIFY_UI,
                       JIXID_ISLAND_RESCALE_1_1_UI, JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI,
                       JIXID_ISLAND_DENSITY_PICK_UI, JIXID_ISLAND_DENSITY_APPLY_UI,
                       JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI, JIXID_ISLAND_DENSITY_UI, JIXID_SPACING_SIZE_UI,
                       JIXID_MARGIN_SIZE_UI, JIXID_PACK_MAP_REZ_UI, JIXID_LAYOUT_UNIT_REAL_UI,
                       JIXID_LAYOUT_UNIT_PIXEL_UI})
    EXPECT_NE(layout->FindWindow(id), nullptr) << NJixIds::MacroName(id);
  for (const int id : {JIXID_UV_TILE_SIZE_U_UI, JIXID_UV_TILE_SIZE_V_UI, JIXID_UV_TILE_OFFSET_U_UI,
                       JIXID_UV_TILE_OFFSET_V_UI, JIXID_UV_TILE_FIT_MARGIN_UI, JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI,
                       JIXID_UV_TILE_RESET_UI})
    EXPECT_NE(tile->FindWindow(id), nullptr) << NJixIds::MacroName(id);
  // The layout menu's entries are the panel's own now, not disabled stand-ins.
  const wxMenuBar& bar = *run.Frame().GetMenuBar();
  for (const int id : {JIXID_PACK_UI, JIXID_FIT_UI, JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE}) {
    ASSERT_NE(bar.FindItem(id), nullptr);
    EXPECT_TRUE(bar.FindItem(id)->IsEnabled()) << NJixIds::MacroName(id);
  }

  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  ASSERT_NE(log, nullptr);
  bool chosen = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (!chosen) {
      Choose(bar, JIXID_PACK_UI);
      chosen = true;
      return false;
    }
    return !run.App().IsBusy() && log->GetLogControl()->GetValue().Find("JixPack({") != wxNOT_FOUND;
  });
  EXPECT_TRUE(done) << log->GetLogControl()->GetValue();
}

TEST(CMainWindowTest, TheAlignPanelSitsInTheVerticalBarAndItsFlipRunsFromTheMenu)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  CJIXPanel* align = run.Frame().GetBarPanel(JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI);
  ASSERT_NE(align, nullptr);
  for (int id = JIXID_STRAIGHTEN_UI; id <= JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_AVAILABLE_UI; ++id)
    EXPECT_NE(align->FindWindow(id), nullptr) << NJixIds::MacroName(JIXIDS(id));
  for (const int id : {JIXID_STACK_SIMILAR_ISLANDS_UI, JIXID_SELECT_SIMILARITY_UI, JIXID_SELECT_SIMILAR_MODE_BOTH_UI})
    EXPECT_NE(align->FindWindow(id), nullptr) << NJixIds::MacroName(JIXIDS(id));
  const wxMenuBar& bar = *run.Frame().GetMenuBar();
  for (const int id : {JIXID_FLIP_HORIZONTAL_UI, JIXID_ALIGN_LEFT_UI, JIXID_DISTRIBUTE_LEFT_UI}) {
    ASSERT_NE(bar.FindItem(id), nullptr) << NJixIds::MacroName(JIXIDS(id));
    EXPECT_TRUE(bar.FindItem(id)->IsEnabled()) << NJixIds::MacroName(JIXIDS(id));
  }

  CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
  ASSERT_NE(log, nullptr);
  bool chosen = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (!chosen) {
      Choose(bar, JIXID_FLIP_HORIZONTAL_UI);
      chosen = true;
      return false;
    }
    return !run.App().IsBusy() &&
           log->GetLogControl()->GetValue().Find("Geometrical=\"FlipHorizontal\"") != wxNOT_FOUND;
  });
  EXPECT_TRUE(done) << log->GetLogControl()->GetValue();
}

TEST(CMainWindowTest, TheDefaultWindowFitsA1600By900ScreenAndTheTestScreenWithTheVerticalBarWhole)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  wxSize minimum, laidOut, size, client;
  wxRect vertical, side;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    CFrame& frame = run.Frame();
    minimum = frame.GetMinSize();
    // What the bars and views ask for, before the toolkit holds the window to the screen.
    laidOut = frame.GetMainSizer()->GetMinSize();
    size = frame.GetSize();
    client = frame.GetClientSize();
    vertical = frame.GetVerticalBar()->GetRect();
    side = frame.GetSideUV()->GetRect();
    return true;
  });
  ASSERT_TRUE(done);
  // The smallest window the panels allow fits both screens: the scrolled bars force it neither wider
  // nor taller.
  EXPECT_LE(laidOut.x, 1280);
  EXPECT_LE(laidOut.y, 900);
  EXPECT_LE(minimum.x, 1280);
  EXPECT_LE(minimum.y, 900);
  // Nor do the top bar's wrapped rows or the colour map's hidden texel density fields: the least
  // window holds the top bar in one row and the information bar at what it shows.
  EXPECT_LE(minimum.x, 1050);
  EXPECT_LE(minimum.y, 620);
  // The window of a first start fits the screen it opens on, its vertical bar inside it.
  const wxRect work = wxDisplay(0u).GetClientArea();
  EXPECT_LE(size.x, work.width);
  EXPECT_LE(size.y, work.height);
  EXPECT_LE(vertical.GetRight(), client.x - 1);
  EXPECT_GT(vertical.width, 0);
  EXPECT_GT(side.width, 0);
}

TEST(CMainWindowTest, TheMultiTileSectionOpensUnderTheUVViewAndItsColumnFieldLaysTheGridOut)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const auto* side = dynamic_cast<CFeatureUVPanel*>(run.App().FindFeatRecursive(JIXID_CUSTOM_UV_PANEL_UI));
  ASSERT_NE(side, nullptr);
  CJIXPanel* section = side->GetSection(JIXID_CUSTOM_MULTI_TILE_UI);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->GetExpandToggle(), nullptr);
  wxWindow* columns = section->FindWindow(int(JIXID_MULTI_TILE_NBU_UI));
  ASSERT_NE(columns, nullptr);
  for (const int id : {JIXID_MULTI_TILE_NBV_UI, JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI, JIXID_MULTI_TILE_ID_DISPLAY_U0_V0_UI,
                       JIXID_MULTI_TILE_ID_DISPLAY_U1_V1_UI, JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE})
    EXPECT_NE(section->FindWindow(id), nullptr) << NJixIds::MacroName(JIXIDS(id));

  int stage = 0;
  bool shownBefore = true, shownAfter = false, underTheView = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    switch (stage++) {
    case 0: {
      // Collapsed by default; the title's expand toggle opens it.
      shownBefore = columns->IsShownOnScreen();
      CJIXToggleButton* expand = section->GetExpandToggle();
      wxCommandEvent click(wxEVT_TOGGLEBUTTON, expand->GetId());
      click.SetEventObject(expand);
      click.SetInt(1);
      expand->ProcessWindowEvent(click);
      return false;
    }
    case 1: {
      shownAfter = columns->IsShownOnScreen();
      underTheView = columns->GetScreenRect().GetTop() > run.Frame().GetCanvas(false)->GetScreenRect().GetBottom();
      wxSpinEvent typed(wxEVT_SPINCTRL, int(JIXID_MULTI_TILE_NBU_UI));
      typed.SetPosition(3);
      typed.SetEventObject(columns);
      columns->ProcessWindowEvent(typed);
      return false;
    }
    default:
      return std::as_const(run.App().GetLib()).GetMultiMesh().GetRef("RootGroup")->GetInt("TopoStable.NU") == 3;
    }
  });
  EXPECT_TRUE(done);
  EXPECT_FALSE(shownBefore);
  EXPECT_TRUE(shownAfter);
  EXPECT_TRUE(underTheView);
  EXPECT_TRUE(run.App().GetPrefs().GetBool("UI.Display.MultiTile"));
}

// At the lowest window the panels allow, with the Transform and UV Tile sections open under the
// UV view: the sections scroll so that the view keeps half the side, and the wheel over their
// scroll bar brings the last of their controls into sight.
TEST(CMainWindowTest, AtTheLowestWindowTheUVViewKeepsHalfTheSideAndTheSectionsScroll)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({});
  ASSERT_TRUE(run.initialised);
  const auto* side = dynamic_cast<CFeatureUVPanel*>(run.App().FindFeatRecursive(JIXID_CUSTOM_UV_PANEL_UI));
  ASSERT_NE(side, nullptr);
  CJIXScrolled* area = side->GetSectionsArea();
  ASSERT_NE(area, nullptr);
  wxWindow* first = side->GetSection(JIXID_CUSTOM_TRANSFORM_UI)->FindWindow(int(JIXID_TRANSFORM_AXIS_MODE_LOCAL_UI));
  wxWindow* last = side->GetSection(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI)->FindWindow(int(JIXID_UV_TILE_RESET_UI));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  const auto inSight = [area](wxWindow* control) { return area->GetScreenRect().Contains(control->GetScreenRect()); };

  wxSize size, minimum;
  wxRect sideRect, view, canvas;
  bool firstBefore = false, lastBefore = true, lastAfter = false, scrolls = false;
  int stage = 0, rounds = 0;
  const bool done = run.Run([&] {
    if (!run.Ready() || ++rounds < 5)
      return false;
    CFrame& frame = run.Frame();
    if (stage == 0) {
      // The lowest window the panels allow, as wide as the smaller test screen (a first start opens
      // larger, on the work area; narrower still, the views' bars wrap into a third row).
      frame.SetSize(std::max(frame.GetMinSize().x, 1280), frame.GetMinSize().y);
      ++stage;
      rounds = 0;
      return false;
    }
    if (stage++ == 1) {
      size = frame.GetSize();
      minimum = frame.GetMinSize();
      sideRect = frame.GetSideUV()->GetScreenRect();
      canvas = frame.GetCanvas(false)->GetScreenRect();
      view = frame.GetCanvas(false)->GetParent()->GetScreenRect();
      scrolls = area->GetBar()->GetThumbFraction() < 1;
      firstBefore = inSight(first);
      lastBefore = inSight(last);
      wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
      wheel.m_wheelRotation = -120 * 20;
      wheel.m_wheelDelta = 120;
      wheel.SetEventObject(area->GetBar());
      area->GetBar()->ProcessWindowEvent(wheel);
      return false;
    }
    lastAfter = inSight(last);
    return true;
  });
  ASSERT_TRUE(done);
  // The lowest window the panels allow, with both sections open.
  EXPECT_EQ(size.y, minimum.y);
  EXPECT_TRUE(run.App().GetPrefs().GetBool("UI.Display.Transform"));
  EXPECT_TRUE(run.App().GetPrefs().GetBool("UI.Display.TileSizeOffset"));
  // The view keeps half the side's height, its canvas a usable height below the bar (wrapped into
  // three rows at this width, the bar takes about 150 pixels of it).
  EXPECT_GE(view.height, sideRect.height / 2);
  EXPECT_GE(canvas.height, 50);
  // The sections scroll: the first control shows, the last comes into sight with the wheel.
  EXPECT_TRUE(scrolls);
  EXPECT_TRUE(firstBefore);
  EXPECT_FALSE(lastBefore);
  EXPECT_TRUE(lastAfter);
}
