// The main toolbar: undo, redo and stop from its features, the file-path features, and the strip it
// builds (stop and progress, the support buttons).
#include "app/frame/CFeatureMainToolBar.h"

#include "app/base/CAppData.h"
#include "app/scripting/CCommandEvent.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CProgressBar.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts the toolbar into a real application but replaces its outer effects with records: clipboard
// texts go to a list, and requests to build undo or redo are noted by id. The frame is only a
// parent for strips; the tests that press features never build one.
class CFeatureMainToolBarTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.RegisterFeatures();
    // The application takes over the toolbar feature and returns it as a base reference; the cast
    // gives the tests its own methods, and the pointer kept here owns nothing.
    toolbar = &static_cast<CFeatureMainToolBar&>(h.app.RegCustom(
        JIXID_CUSTOM_MAIN_TOOLBAR_UI, "JIXID_CUSTOM_MAIN_TOOLBAR_UI", std::make_unique<CFeatureMainToolBar>()));
    toolbar->SetClipboardWriter([this](const std::string& text) {
      // Returning false plays a clipboard that cannot be opened; nothing is recorded then.
      if (!clipboardOpens)
        return false;
      clipboard.push_back(text);
      return true;
    });
    // Each undo and redo the queue builds is counted; they build no command here.
    for (const JIXIDS id : {JIXID_CMD_UNDO, JIXID_CMD_REDO})
      h.factories[id] = [this, id](const NJIX::CRef&) {
        // id is captured by copy because the loop variable is gone by the time the queue calls
        // this.
        built.push_back(id);
        return NJIX::CRef();
      };
    m_frame = new wxFrame(nullptr, wxID_ANY, "Main toolbar", wxPoint(0, 0), wxSize(900, 80));
  }
  void TearDown() override
  {
    m_frame->Destroy();
    // Destroy only schedules a frame's deletion; the yield lets wx handle pending events while the
    // application and its features still exist.
    wxYield();
  }
  // Presses a toolbar feature as its menu item, hotkey or button does.
  void Press(JIXIDS id)
  {
    CCommandEvent event;
    event.id = id;
    toolbar->SetFeat(id).OnCommandEvent(event);
  }
  wxWindow* Build() { return toolbar->CreateWindow(m_frame, JIXID_CUSTOM_MAIN_TOOLBAR_UI, CFeature::WIN_PANEL, wxDefaultSize, ""); }
  // Keeps the comment lines of the log in their order and leaves out other kinds of line.
  std::vector<std::string> Comments() const
  {
    std::vector<std::string> lines;
    for (const auto& line : h.port.Lines())
      if (line.kind == CAppPort::LOG_COMMENT)
        lines.push_back(line.text);
    return lines;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureMainToolBar* toolbar = nullptr;
  bool clipboardOpens = true;
  std::vector<std::string> clipboard;
  std::vector<JIXIDS> built;

private:
  wxFrame* m_frame = nullptr;
};

}

TEST_F(CFeatureMainToolBarTest, UndoAndRedoQueueOneCommandEach)
{
  // The queue is drained after each press, so the recorded order shows one build per press.
  Press(JIXID_UNDO_UI);
  ASSERT_TRUE(h.Drain());
  Press(JIXID_REDO_UI);
  ASSERT_TRUE(h.Drain());
  Press(JIXID_UNDO_UI);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(built, (std::vector<JIXIDS>{JIXID_CMD_UNDO, JIXID_CMD_REDO, JIXID_CMD_UNDO}));
}

TEST_F(CFeatureMainToolBarTest, WhileATaskRunsStopReachesItAndUndoDoesNot)
{
  // Written on the working thread and read by the test, hence atomic.
  std::atomic<bool> stopped{false};
  h.factories[JIXID_CMD_PACK] = [&](const NJIX::CRef&) {
    auto* command = new apptest::CTestCommand(CCommand::LIB_TASK_DO, "Pack");
    // Plays a long library task: it reports itself as running, then checks every 2 milliseconds
    // whether a stop was asked for.
    command->beforeWork = [&](apptest::CTestCommand&) {
      NJIX::CLibStatus& status = CAppData::GetLib().GetVars();
      status.SetRunning();
      // If the stop never arrives, the loop ends after 20 seconds, stopped stays false and the
      // test fails instead of hanging.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!status.StopAsked() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Read before ReleaseStop, so that the result does not depend on what the release does to
      // the request.
      stopped = status.StopAsked();
      status.ReleaseStop();
    };
    return NJIX::CRef(static_cast<NJIX::CTask*>(command));
  };
  h.app.PostCommand(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), false);
  // Both conditions are needed: the handler may already be on its working thread while the task
  // has not yet called SetRunning, and a stop pressed that early would find nothing running.
  ASSERT_TRUE(h.RunUntil([&] {
    return h.app.GetHandler().GetState() == CCommandHandler::STATUS_WORKING_THREAD &&
           CAppData::GetLib().GetVars().GetState() == NJIX::CLibStatus::STATE_RUNNING;
  }));
  Press(JIXID_UNDO_UI);
  Press(JIXID_STOP_COMPUTATION_UI);
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(stopped);
  // The queue has been drained after the task, so the undo was dropped while the task ran and not
  // kept for later.
  EXPECT_TRUE(built.empty());
  // Stop with no task running does nothing.
  Press(JIXID_STOP_COMPUTATION_UI);
  EXPECT_FALSE(CAppData::GetLib().GetVars().StopAsked());
}

TEST_F(CFeatureMainToolBarTest, CopyFilePathPutsTheLastLoadedFileOnTheClipboard)
{
  struct CCase {
    const char* name;
    const char* last;
    bool opens;
    std::vector<std::string> clipboard;
    std::vector<std::string> comments;
  };
  // With no file loaded the empty path is still written and reported, which leaves two spaces in
  // the message. When the clipboard cannot be opened there is neither text nor message.
  const CCase cases[] = {
      {"no file", "", true, {""}, {"File Path:  has been copied into clipboard."}},
      {"a file", "/m/strip.obj", true, {"/m/strip.obj"}, {"File Path: /m/strip.obj has been copied into clipboard."}},
      {"a relative path stays relative", "m/strip.obj", true, {"m/strip.obj"},
       {"File Path: m/strip.obj has been copied into clipboard."}},
      {"the clipboard cannot be opened", "/m/strip.obj", false, {}, {}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.clear();
    // The log keeps growing from case to case, so only the lines added after this count are
    // compared. If the first case left one line, the second starts at index 1.
    const std::size_t before = Comments().size();
    h.app.GetPrefs().SetString("LastLoadedFile") = c.last;
    clipboardOpens = c.opens;
    Press(JIXID_COPY_FILE_PATH_INTO_CLIPBOARD_UI);
    EXPECT_EQ(clipboard, c.clipboard);
    const std::vector<std::string> comments = Comments();
    EXPECT_EQ(std::vector<std::string>(comments.begin() + std::ptrdiff_t(before), comments.end()), c.comments);
  }
}

TEST_F(CFeatureMainToolBarTest, OpenContainingFolderShowsAFolderThatIsThere)
{
  struct CCase {
    const char* path;
    const char* folder;
  };
  // Backslashes come out as forward slashes, a file directly under the root keeps "/", and a bare
  // file name or an empty path has no folder.
  for (const CCase& c : {CCase{"/m/strip.obj", "/m"}, CCase{"C:\\m\\strip.obj", "C:/m"}, CCase{"/strip.obj", "/"},
                         CCase{"strip.obj", ""}, CCase{"", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CFeatureMainToolBar::ContainingFolder(c.path), c.folder);
  }
  h.app.GetPrefs().SetString("LastLoadedFile") = (home.Folder() / "strip.obj").string();
  Press(JIXID_OPEN_CONTAINING_FOLDER_UI);
  h.app.GetPrefs().SetString("LastLoadedFile") = "/no/such/folder/strip.obj";
  Press(JIXID_OPEN_CONTAINING_FOLDER_UI);
  // Two presses but one event: the second path names a folder that does not exist, so nothing is
  // opened for it.
  EXPECT_EQ(h.port.Events(), std::vector<std::string>{"Browse file://" + home.Folder().string()});
}

TEST_F(CFeatureMainToolBarTest, TheStripHoldsStopProgressAndOurSupportButtons)
{
  // The progress bar exists only once the strip's window has been created, so callers must expect
  // null before that.
  EXPECT_EQ(toolbar->GetProgressBar(), nullptr);
  wxWindow* strip = Build();
  CProgressBar* progress = toolbar->GetProgressBar();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetName(), "panel");
  // At least the original 230 pixels, and wide enough for the idle line of a large mesh whole.
  EXPECT_GE(progress->GetMinSize().GetWidth(), 230);
  // The text is measured in the bar's own font, so the required width follows the font in use and
  // not a fixed number.
  EXPECT_GE(progress->GetMinSize().GetWidth(),
            progress->GetTextExtent("Selected: 10000000 | Hidden: 10000000 | Total: 10000000").x + 2);
  EXPECT_EQ(progress->GetValue(), 0.0);
  std::vector<std::string> groups;
  std::vector<std::string> support;
  for (wxWindow* child : strip->GetChildren())
    if (auto* group = dynamic_cast<CJIXStaticBoxSizer*>(child)) {
      groups.push_back(group->GetTitle().utf8_string());
      if (group->GetTitle() == "Support")
        for (wxWindow* button : group->GetChildren())
          if (auto* text = dynamic_cast<CJIXButton*>(button))
            support.push_back(text->GetLabelText().utf8_string());
    }
  // The first group, with stop and progress, has an empty title.
  EXPECT_EQ(groups, (std::vector<std::string>{"", "Support"}));
  // The buttons open our own issue page; there is no download page to announce new releases.
  EXPECT_EQ(support, (std::vector<std::string>{"Bug", "F. Request"}));
  // FindFeatRecursive gives null for an id that is not registered, so it can be used to check that
  // a feature is absent.
  EXPECT_EQ(h.app.FindFeatRecursive(JIXID_GO_TO_DOWNLOAD_UI), nullptr);
  EXPECT_EQ(h.app.GetFeat(JIXID_GO_TO_BUG_REPPORT_UI).GetLabel(), "Bug Repport...");
  // The stop button sits beside the strip in the first group.
  EXPECT_FALSE(toolbar->SetFeat(JIXID_STOP_COMPUTATION_UI).CreatedWindows().empty());
}

// Not a fixture test, because the fixture makes its toolbar without a colour map panel, and here
// the panel has to be passed to the constructor.
TEST(CFeatureMainToolBarColourMapTest, TheColourMapPanelTakesTheMiddleOfTheStrip)
{
  apptest::CTempHome home;
  apptest::CAppHarness h;
  h.app.RegisterFeatures();
  auto& toolbar = static_cast<CFeatureMainToolBar&>(h.app.RegCustom(
      JIXID_CUSTOM_MAIN_TOOLBAR_UI, "JIXID_CUSTOM_MAIN_TOOLBAR_UI",
      std::make_unique<CFeatureMainToolBar>(std::make_unique<CFeaturePanel>())));
  // Registering the toolbar must also register the panel it was given, under the colour map's id,
  // so that it can be found from the application.
  ASSERT_NE(h.app.FindFeatRecursive(JIXID_CUSTOM_COLOR_MAP_UI), nullptr);
  EXPECT_EQ(toolbar.GetFeat(JIXID_SHOW_CUSTOM_COLOR_MAP_UI).GetLabel(), "Expand Color Map Panel");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Main toolbar", wxPoint(0, 0), wxSize(900, 80));
  wxWindow* strip = toolbar.CreateWindow(frame, JIXID_CUSTOM_MAIN_TOOLBAR_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
  // Task group, spacer, then the colour map stretched over what is left.
  wxSizerItem* middle = strip->GetSizer()->GetItem(std::size_t(2));
  ASSERT_NE(middle, nullptr);
  ASSERT_TRUE(middle->IsWindow());
  EXPECT_EQ(middle->GetWindow()->GetId(), JIXID_CUSTOM_COLOR_MAP_UI);
  // A proportion of 1 makes the sizer give this item a share of the spare width.
  EXPECT_EQ(middle->GetProportion(), 1);
  // The frame goes first, while the application whose features made its windows is still alive.
  frame->Destroy();
  wxYield();
}
