// The main window's prompts, hotkeys and documents in the running program: the edit-mode and undo
// hotkeys, the title, the quit prompt, dropped files, the about box and the help page. Message boxes
// are answered by a modal-dialog hook that records them; the browser launch is recorded by the port.
#include "tests/app/gui/RunningApp.h"
#include "app/base/CLogWindowLimit.h"
#include "app/commands/CCommand.h"
#include "app/frame/CFeatureMainToolBar.h"
#include "app/frame/CFrame.h"
#include "app/gui/CWxApp.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/panels/NPanelRegistration.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CProgressBar.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::CRunningApp;
using apptest::HasDisplay;
using Clock = std::chrono::steady_clock;

// A strip of two quads, its UVs those of its positions.
void WriteQuadStrip(const fs::path& path)
{
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                         "vt 0 0\nvt 0.5 0\nvt 1 0\nvt 0 0.5\nvt 0.5 0.5\nvt 1 0.5\n"
                         "f 1/1 2/2 5/5 4/4\nf 2/2 3/3 6/6 5/5\n";
}

// Answers every modal dialog without showing it and records its title and message ("" for a
// dialog that is no message box); `inspect` sees the dialog first.
class CAnswerDialogs : public wxModalDialogHook {
public:
  explicit CAnswerDialogs(int answer) : answer(answer) { Register(); }
  ~CAnswerDialogs() override { Unregister(); }
  int Enter(wxDialog* dialog) override
  {
    std::string message;
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
      message = box->GetMessage().utf8_string();
    asked.push_back(dialog->GetTitle().utf8_string() + ": " + message);
    if (inspect)
      inspect(*dialog);
    return answer;
  }
  void Exit(wxDialog*) override {}

  int answer;
  std::vector<std::string> asked;
  std::function<void(wxDialog&)> inspect;
};

const NJIX::CMultiMeshUV& Mesh(CRunningApp& run)
{
  return std::as_const(run.App().GetLib()).GetMultiMesh();
}

// The UVs of the first island.
std::vector<NJIX::CVector3> UVs(CRunningApp& run)
{
  std::vector<NJIX::CVector3> uvs;
  if (Mesh(run).GetSubMeshsNB() == 0)
    return uvs;
  const NJIX::CSubMesh& island = Mesh(run).GetSubMesh(0);
  for (unsigned v = 0; v < island.GetVertsNB(); ++v)
    uvs.push_back(island.GetVert(v).GetUVW());
  return uvs;
}

// Whether one line of `text` holds every part.
bool HasLine(const std::string& text, std::initializer_list<const char*> parts)
{
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    bool all = true;
    for (const char* part : parts)
      all = all && line.find(part) != std::string::npos;
    if (all)
      return true;
  }
  return false;
}

int Count(const std::string& text, const std::string& part)
{
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(CFramePromptsTest, EditModeHotkeysPostTheirSetsAndCtrlZAndTheMenuUndoBringTheMeshBack)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const fs::path mesh = fs::temp_directory_path() / ("talvo-strip-" + std::to_string(getpid()) + ".obj");
  WriteQuadStrip(mesh);
  CRunningApp run({mesh.string()}, {}, false);
  ASSERT_TRUE(run.initialised);
  std::vector<NJIX::CVector3> original;
  int step = 0;
  std::string log;
  const bool done = run.Run([&] {
    if (!run.Ready() || Mesh(run).GetPolysNB() == 0)
      return false;
    log = run.LogText();
    switch (step++) {
    case 0:
      run.Press(WXK_F2);
      return false;
    case 1:
      run.Press(WXK_F5);
      return false;
    case 2:
      run.Press('Q');
      return false;
    case 3:
      run.Press('B');
      return false;
    case 4:
      // Island mode: a move without a selection moves every island.
      run.Press(WXK_F4);
      return false;
    case 5:
      original = UVs(run);
      run.Choose(JIXID_MOVE_RIGHT_UI);
      return false;
    case 6:
      EXPECT_NE(UVs(run), original) << "the move changed nothing";
      run.Press('Z', true);
      return false;
    case 7:
      EXPECT_EQ(UVs(run), original) << "Ctrl-Z";
      run.Choose(JIXID_MOVE_RIGHT_UI);
      return false;
    case 8:
      EXPECT_NE(UVs(run), original);
      run.Choose(JIXID_UNDO_UI);
      return false;
    case 9:
      EXPECT_EQ(UVs(run), original) << "Edit > Undo";
      run.Press('Z', true, true);
      return false;
    default:
      EXPECT_NE(UVs(run), original) << "Ctrl-Shift-Z";
      log = run.LogText();
      return true;
    }
  });
  fs::remove(mesh);
  ASSERT_TRUE(done) << log;
  EXPECT_TRUE(HasLine(log, {"JixSet(", "Vars.EditMode.ElementMode", "Value=1"})) << log;
  EXPECT_TRUE(HasLine(log, {"JixSet(", "Vars.EditMode.ToolMode", "Value=13"})) << log;
  EXPECT_TRUE(HasLine(log, {"JixSet(", "Vars.EditMode.ToolMode", "Value=1"})) << log;
  EXPECT_TRUE(HasLine(log, {"JixSet(", "Vars.Viewport.ShortcutPathAsPrimary", "Value=false"})) << log;
  EXPECT_EQ(Count(log, "JixUndo("), 2) << log;
  EXPECT_EQ(Count(log, "JixRedo("), 1) << log;
}

TEST(CFramePromptsTest, TheTitleShowsTheFileAndQuitAsksAboutUnsavedWork)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const fs::path mesh = fs::temp_directory_path() / ("talvo-title-" + std::to_string(getpid()) + ".obj");
  WriteQuadStrip(mesh);
  CRunningApp run({mesh.string()}, {}, false);
  ASSERT_TRUE(run.initialised);
  CAnswerDialogs answers(wxID_CANCEL);
  int step = 0;
  std::string title;
  bool closedAfterNo = false;
  const bool done = run.Run([&] {
    if (step < 2 && (!run.Ready() || Mesh(run).GetPolysNB() == 0))
      return false;
    switch (step++) {
    case 0:
      title = run.Frame().GetTitle().utf8_string();
      run.Choose(JIXID_MOVE_RIGHT_UI);
      return false;
    case 1:
      EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
      fs::remove(run.home.PrefsFile());
      run.Choose(JIXID_QUIT_UI);
      // Cancel: still running, nothing written.
      EXPECT_NE(run.wxapp->GetFrame(), nullptr);
      EXPECT_FALSE(fs::exists(run.home.PrefsFile()));
      answers.answer = wxID_NO;
      run.Choose(JIXID_QUIT_UI);
      closedAfterNo = fs::exists(run.home.PrefsFile());
      return true;
    default:
      return true;
    }
  });
  fs::remove(mesh);
  ASSERT_TRUE(done);
  EXPECT_EQ(title, mesh.string() + " - TalvoUV " + NJIX::CTalvoUV::GetLibVersion());
  EXPECT_EQ(answers.asked,
            (std::vector<std::string>{"Quit: Save changes before quit ?", "Quit: Save changes before quit ?"}));
  EXPECT_TRUE(closedAfterNo) << "No writes the preferences";
  EXPECT_EQ(run.wxapp->GetFrame(), nullptr) << "No closes the window";
}

TEST(CFramePromptsTest, ADropLoadsTheFirstFileAndYesSavesTheWorkToThePreviousFile)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  CAnswerDialogs answers(wxID_YES);
  const fs::path folder = run.home.Folder() / "drops";
  fs::create_directories(folder);
  const fs::path first = folder / "first.obj";
  const fs::path accented = folder / "caf\xc3\xa9.obj";
  WriteQuadStrip(first);
  WriteQuadStrip(accented);
  std::ofstream(folder / "second.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  const auto text = [](const fs::path& path) {
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    return content.str();
  };
  const std::string written = text(first);
  const auto drop = [&](std::vector<fs::path> paths) {
    // The event owns the array, as the toolkit's drop target hands it over.
    auto* names = new wxString[paths.size()];
    for (std::size_t i = 0; i < paths.size(); ++i)
      names[i] = wxString::FromUTF8(paths[i].string());
    wxDropFilesEvent event(wxEVT_DROP_FILES, int(paths.size()), names);
    run.Frame().GetEventHandler()->ProcessEvent(event);
  };
  const auto last = [&] { return run.App().GetPrefs().GetString("LastLoadedFile"); };
  int step = 0;
  std::vector<std::string> loaded;
  std::string title;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    switch (step) {
    case 0:
      drop({first, folder / "second.obj", folder / "third.obj"});
      ++step;
      return false;
    case 1:
      if (last().empty())
        return false;
      loaded.push_back(last());
      EXPECT_EQ(Mesh(run).GetPolysNB(), 2u) << "the strip, not the triangle of the second file";
      EXPECT_TRUE(answers.asked.empty()) << "nothing to save yet";
      run.Choose(JIXID_MOVE_RIGHT_UI);
      ++step;
      return false;
    case 2:
      EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
      drop({accented});
      // The path is not the last loaded file before its load has run.
      EXPECT_EQ(last(), first.string());
      ++step;
      return false;
    default:
      if (last() == loaded.back())
        return false;
      loaded.push_back(last());
      title = run.Frame().GetTitle().utf8_string();
      return true;
    }
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(loaded, (std::vector<std::string>{first.string(), accented.string()}));
  EXPECT_EQ(answers.asked, std::vector<std::string>{"Load new mesh: Save changes before load ?"});
  // Yes saved the moved strip over the file it came from; the dropped file was only read.
  EXPECT_NE(text(first), written);
  EXPECT_EQ(text(accented), written);
  EXPECT_EQ(title, accented.string() + " - TalvoUV " + NJIX::CTalvoUV::GetLibVersion());
}

TEST(CFramePromptsTest, AboutShowsTheNameAndVersionAndHelpOpensTheGeneratedManual)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  CAnswerDialogs answers(wxID_OK);
  std::string page;
  std::string licence;
  answers.inspect = [&](wxDialog& dialog) {
    if (auto* html = dynamic_cast<wxHtmlWindow*>(dialog.FindWindow("htmlWindow")))
      page = html->ToText().utf8_string();
    if (auto* text = dynamic_cast<CShowText*>(&dialog))
      licence = text->GetTextControl()->GetValue().utf8_string();
  };
  bool chosen = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    if (!chosen) {
      run.Choose(JIXID_ABOUT_UI);
      run.Choose(JIXID_SHOW_EULA_UI);
      run.Choose(JIXID_COMMAND_HELP_UI);
      chosen = true;
    }
    return !run.browsed.empty();
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(answers.asked, (std::vector<std::string>{"About: ", "EULA: "}));
  // The project's own licence, shipped beside the program.
  EXPECT_EQ(licence.rfind("TalvoUV licence", 0), 0u) << licence;
  EXPECT_NE(page.find("TalvoUV"), std::string::npos) << page;
  EXPECT_NE(page.find("Version " + NJIX::CTalvoUV::GetLibVersion()), std::string::npos) << page;
  ASSERT_EQ(run.browsed.size(), 1u);
  const std::string url = run.browsed[0];
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  std::ifstream file(url.substr(7));
  std::stringstream help;
  help << file.rdbuf();
  // The page of every feature, the toolbars' among them.
  EXPECT_NE(help.str().find("Edit Mode Toolbar"), std::string::npos);
  EXPECT_NE(help.str().find("Copy File Path into Clipboard"), std::string::npos);
}

TEST(CFramePromptsTest, QuitWhileAScriptRunsStopsAndJoinsItBeforeTheWindowGoes)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  int step = 0;
  bool scriptAfterQuit = true;
  bool frameGone = false;
  const bool done = run.Run([&] {
    if (step == 0) {
      if (!run.Ready())
        return false;
      // Each call waits for the UI thread to publish it: a quit that does not end the work leaves
      // the script blocked in its call, still running.
      run.App().ExecuteLUA("while true do JixGet('Prefs.UndoHistorySize') end\n");
      ++step;
      return false;
    }
    EXPECT_TRUE(run.App().IsScriptRunning());
    CCommand::UnSavedWork = false;
    run.Choose(JIXID_QUIT_UI);
    // The script was stopped and joined inside the quit, before the window went.
    scriptAfterQuit = run.App().IsScriptRunning();
    frameGone = run.App().WorkEnded();
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_FALSE(scriptAfterQuit);
  EXPECT_TRUE(frameGone);
}

// The log window keeps the newest lines only (a text control grows many times the text it holds);
// a script flooding it is ended by a quit, and the program ends cleanly (it once aborted while
// painting the windows it was taking apart).
TEST(CFramePromptsTest, TheLogKeepsItsNewestLinesAndAQuitEndsAFlood)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  int step = 0;
  Clock::time_point flooding;
  long keptLines = 0;
  std::string lastLine;
  long mostDuringFlood = 0;
  bool scriptAfterQuit = true;
  bool frameGone = false;
  const bool done = run.Run(
      [&] {
        CFeatureScriptLog* log = NPanelRegistration::ScriptLog(run.App());
        wxTextCtrl* control = log != nullptr ? log->GetLogControl() : nullptr;
        if (step == 0) {
          if (!run.Ready() || control == nullptr)
            return false;
          run.wxapp->GetPort().ShowLogWindow();
          const long written = long(CLogWindowLimit::kMaxLines) * 6 / 5;
          for (long i = 0; i < written; ++i)
            log->LogLine(CAppPort::LOG_COMMENT, "-- written " + std::to_string(i) + "\n");
          keptLines = control->GetNumberOfLines();
          lastLine = control->GetLineText(keptLines - 2).utf8_string();
          run.App().ExecuteLUA("for i = 1, 200000 do print('flood line ' .. i) end\n");
          flooding = Clock::now();
          ++step;
          return false;
        }
        mostDuringFlood = std::max(mostDuringFlood, long(control->GetNumberOfLines()));
        if (Clock::now() - flooding < std::chrono::seconds(5))
          return false;
        CCommand::UnSavedWork = false;
        run.Choose(JIXID_QUIT_UI);
        scriptAfterQuit = run.App().IsScriptRunning();
        frameGone = run.App().WorkEnded();
        return true;
      },
      std::chrono::seconds(180));
  ASSERT_TRUE(done);
  // The window's last line is the empty one after the final line end.
  EXPECT_LE(keptLines, long(CLogWindowLimit::kMaxLines) + 1);
  EXPECT_GT(keptLines, long(CLogWindowLimit::kMaxLines) / 2);
  EXPECT_EQ(lastLine, "-- written " + std::to_string(CLogWindowLimit::kMaxLines * 6 / 5 - 1));
  EXPECT_LE(mostDuringFlood, long(CLogWindowLimit::kMaxLines) + 1);
  EXPECT_FALSE(scriptAfterQuit);
  EXPECT_TRUE(frameGone);
}

TEST(CFramePromptsTest, TheMainToolbarShowsTheTaskStripAndItsSupportButtons)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  CRunningApp run({}, {}, false);
  ASSERT_TRUE(run.initialised);
  auto* toolbar = dynamic_cast<CFeatureMainToolBar*>(run.App().FindFeatRecursive(JIXID_CUSTOM_MAIN_TOOLBAR_UI));
  ASSERT_NE(toolbar, nullptr);
  ASSERT_NE(toolbar->GetProgressBar(), nullptr);
  EXPECT_TRUE(run.Frame().GetInfoBar()->IsDescendant(toolbar->GetProgressBar()));
  // The support buttons, pressed as they press: their button event.
  std::vector<wxWindow*> support;
  // The strip is the task group's parent (the group holds the progress bar).
  for (wxWindow* child : toolbar->GetProgressBar()->GetParent()->GetParent()->GetChildren())
    if (auto* group = dynamic_cast<CJIXStaticBoxSizer*>(child); group != nullptr && group->GetTitle() == "Support")
      for (wxWindow* button : group->GetChildren())
        if (dynamic_cast<CJIXButton*>(button) != nullptr)
          support.push_back(button);
  ASSERT_EQ(support.size(), 2u);
  CAnswerDialogs answers(wxID_OK);
  bool idle = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    // The idle step hands the library's progress (1 between tasks) to the strip.
    idle = toolbar->GetProgressBar()->GetValue() == 1.0;
    for (wxWindow* button : support) {
      wxCommandEvent press(wxEVT_BUTTON, button->GetId());
      press.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(press);
    }
    return true;
  });
  ASSERT_TRUE(done);
  EXPECT_TRUE(idle);
  // "Bug" first says what a report needs, then both open our own issue page.
  EXPECT_EQ(answers.asked.size(), 1u);
  const std::string issues = "file://" + std::string(TALVO_APP_DIR) + "/doc/issues.html";
  EXPECT_EQ(run.browsed, (std::vector<std::string>{issues, issues}));
  EXPECT_TRUE(fs::exists(std::string(TALVO_APP_DIR) + "/doc/issues.html"));
}

}

namespace {

TEST(CFrameTextsTest, TitleDroppedPathsAndTheAboutPage)
{
  const std::string version = NJIX::CTalvoUV::GetLibVersion();
  EXPECT_EQ(CFrame::FrameTitle(""), "TalvoUV " + version);
  EXPECT_EQ(CFrame::FrameTitle("/m/a b/strip.obj"), "/m/a b/strip.obj - TalvoUV " + version);
  struct CCase {
    wxString dropped;
    std::string path;
  };
  for (const CCase& c : {CCase{"C:\\meshes\\strip.obj", "C:/meshes/strip.obj"},
                         CCase{wxString::FromUTF8("/m/caf\xc3\xa9.obj"), "/m/caf\xc3\xa9.obj"},
                         CCase{wxString::FromUTF8("/m/\xe6\xa8\xa1\xe5\x9e\x8b.obj"), "/m/\xe6\xa8\xa1\xe5\x9e\x8b.obj"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CFrame::DroppedPath(c.dropped), c.path);
  }
  const std::string about = CFrame::AboutPage();
  EXPECT_NE(about.find("TalvoUV " + version.substr(0, version.find('.'))), std::string::npos);
  EXPECT_NE(about.find("Version " + version), std::string::npos);
  EXPECT_NE(about.find("#101010"), std::string::npos);
  EXPECT_NE(about.find("#888888"), std::string::npos);
}

}
