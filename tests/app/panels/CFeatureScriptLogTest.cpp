/*
 * Exercises the script and log window, the port that feeds it from other threads, and a plain text
 * dialog. Button, menu, close and link events are sent to the real controls; their effects are
 * read from the controls, the user script file, the preferences and the harness's log. Work queued
 * by a press has to be drained before its output is checked. What another thread logs reaches the
 * window only when the GUI thread processes its pending events.
 */
#include "app/panels/CFeatureScriptLog.h"

#include "app/commands/CCommandSet.h"
#include "app/gui/CWxPort.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/ArgvRecorder.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using apptest::CAppHarness;
using apptest::CTempHome;
namespace fs = std::filesystem;

class CFeatureScriptLogTest : public ::testing::Test {
protected:
  CFeatureScriptLogTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    // The file has to exist before the feature is built, because the editor is expected to open
    // with its text.
    std::ofstream(home.Folder() / "userScript.lua") << "print('stored')\n";
    main = new wxFrame(nullptr, wxID_ANY, "main");
    feature = std::make_unique<CFeatureScriptLog>(h.app, main, JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI);
  }
  ~CFeatureScriptLogTest() override
  {
    // The feature was built with main as its parent, so it goes first, while that frame still
    // exists.
    feature.reset();
    main->Destroy();
  }

  // Clicks the button of a feature of the window: the event travels up to the window.
  void Press(int id)
  {
    auto* button = wxDynamicCast(feature->GetWindow()->FindWindow(id), wxButton);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }
  std::string UserScript() const
  {
    // Reads the file from disk, so the tests see what was saved and not what the editor holds.
    std::ifstream in(home.Folder() / "userScript.lua");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Printed()
  {
    // The script's output is complete only after the queue has drained; reading the log earlier
    // could miss lines.
    EXPECT_TRUE(h.Drain());
    return h.port.LinesOf(CAppPort::LOG_COMMENT);
  }

  CTempHome home;
  CAppHarness h;
  wxFrame* main = nullptr;
  std::unique_ptr<CFeatureScriptLog> feature;
};

}

TEST_F(CFeatureScriptLogTest, WindowStartsWithTheUserScriptAndRunsTheEditor)
{
  wxFrame* window = feature->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetTitle(), "Script and Log Window");
  EXPECT_EQ(window->GetId(), JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI);
  EXPECT_FALSE(window->IsShown());
  wxMenuBar* menus = window->GetMenuBar();
  ASSERT_NE(menus, nullptr);
  for (const int id : {377, 378, 379, 380, 152})
    EXPECT_NE(menus->FindItem(id), nullptr) << id;
  EXPECT_TRUE(menus->IsChecked(378));
  EXPECT_EQ(window->FindWindow(373), feature->GetLogControl());

  wxStyledTextCtrl* editor = feature->GetEditor();
  EXPECT_EQ(editor->GetText(), "print('stored')\n");
  EXPECT_EQ(editor->GetLexer(), wxSTC_LEX_LUA);
  EXPECT_EQ(editor->StyleGetForeground(5), wxColour(0, 0, 150));
  EXPECT_EQ(feature->GetScriptPath(), "");

  // Execute saves the editor into the user script file, then runs it.
  editor->SetText(wxString::FromUTF8("print('edited \xc3\xa9')\n"));
  // The accented letter is two bytes in UTF-8 and must come through the editor, the file, the
  // script and the log unchanged.
  Press(JIXID_SCRIPT_EXECUTE_UI);
  EXPECT_EQ(UserScript(), "print('edited \xc3\xa9')\n");
  EXPECT_EQ(Printed(), std::vector<std::string>{"edited \xc3\xa9"});

  // Clear removes the selection only, then everything.
  editor->SetText("abc def");
  // Positions 3 to 7 cover the space and "def", so the first press leaves "abc"; the second finds
  // no selection and empties the editor.
  editor->SetSelection(3, 7);
  Press(JIXID_SCRIPT_CLEAR_UI);
  EXPECT_EQ(editor->GetText(), "abc");
  Press(JIXID_SCRIPT_CLEAR_UI);
  EXPECT_EQ(editor->GetText(), "");
}

TEST_F(CFeatureScriptLogTest, SelectedLogTextRunsAgain)
{
  feature->Log(wxString::FromUTF8(CApp::FormatLogLine(CAppPort::LOG_PLAIN, "print(\"one\")\n")));
  feature->Log(wxString::FromUTF8(CApp::FormatLogLine(CAppPort::LOG_PLAIN, "print(\"two\")\n")));
  // A comment line gains the "-- " prefix and a line end, while the plain lines above are stored
  // as given.
  feature->Log(wxString::FromUTF8(CApp::FormatLogLine(CAppPort::LOG_COMMENT, "print(\"three\")")));
  wxTextCtrl* log = feature->GetLogControl();
  EXPECT_EQ(log->GetValue(), "print(\"one\")\nprint(\"two\")\n-- print(\"three\")\n");
  // The first line takes 12 characters and its line end, so the second starts at 13 and ends
  // before 25. Only that call may run again.
  log->SetSelection(13, 25);
  Press(JIXID_LOG_REEXECUTE_SELECTED_UI);
  EXPECT_EQ(Printed(), std::vector<std::string>{"two"});
  Press(JIXID_LOG_CLEAR_UI);
  EXPECT_EQ(log->GetValue(), "");
}

TEST_F(CFeatureScriptLogTest, ClosingHidesTheWindowAndSavesOnlyWithAutoSave)
{
  wxFrame* window = feature->GetWindow();
  // The pass without auto-save must come first: it expects the stored script still in the file,
  // which the second pass overwrites.
  for (const bool autoSave : {false, true}) {
    SCOPED_TRACE(autoSave);
    h.app.GetPrefs().SetBool("UI.Display.ScriptLog") = true;
    window->Show();
    window->GetMenuBar()->Check(CScriptLog::kMenuAutoSave, autoSave);
    feature->GetEditor()->SetText(autoSave ? "on" : "off");
    // Close returns false when the close event is vetoed, so the frame is hidden and not
    // destroyed, and the same window can be shown again.
    EXPECT_FALSE(window->Close());
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(feature->GetWindow(), window);
    EXPECT_FALSE(window->IsShown());
    // The saved text gains a final line end that the editor's own text does not have.
    EXPECT_EQ(UserScript(), autoSave ? "on\n" : "print('stored')\n");
    EXPECT_FALSE(h.app.GetPrefs().GetBool("UI.Display.ScriptLog"));
    // The editor keeps its text for the next showing.
    EXPECT_EQ(feature->GetEditor()->GetText(), autoSave ? "on" : "off");
  }
}

TEST_F(CFeatureScriptLogTest, LinksOpenOnALeftReleaseAndOnlyOnTheWeb)
{
  // The desktop's opener is a fake that records what it was given.
  const apptest::CArgvRecorder opener(home.Folder() / "bin", "xdg-open");
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // PATH holds only the recorder's folder, so a lookup of xdg-open by name finds the fake and not
  // the desktop's own.
  setenv("PATH", (home.Folder() / "bin").c_str(), 1);
  wxTextCtrl* log = feature->GetLogControl();
  feature->Log("see file:///etc/passwd and https://example.org/a?b=1&c=2 here\n");
  // The start and end are character offsets into the logged line: the file link spans 4 to 22, the
  // web link 27 to 56.
  const auto click = [&](wxEventType mouse, long start, long end) {
    wxMouseEvent mouseEvent(mouse);
    wxTextUrlEvent url(log->GetId(), mouseEvent, start, end);
    url.SetEventObject(log);
    log->ProcessWindowEvent(url);
  };
  // A press is no click; a file link gets a warning and opens nothing.
  click(wxEVT_LEFT_DOWN, 27, 56);
  click(wxEVT_LEFT_UP, 4, 22);
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_WARNING).size(), 1u);
  click(wxEVT_LEFT_UP, 27, 56);
  // The old value goes back before the checks, so that later tests in this process find their
  // programs again.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(opener.WaitForRecord(), (std::vector<std::string>{"1", "https://example.org/a?b=1&c=2"}));
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_WARNING).size(), 1u);
}

TEST_F(CFeatureScriptLogTest, ThePortWritesIntoTheWindow)
{
  CWxPort port;
  port.SetLogWindow([this](const std::string& line) { feature->LogLine(line); }, [this] { feature->ShowWindow(); });
  // From another thread, as a script does.
  std::thread script([&] {
    port.Log(CAppPort::LOG_PLAIN, "JixSet({Path = \"Prefs.UI.Display.ScriptLog\"})\n");
    port.Log(CAppPort::LOG_ERROR, "caf\xc3\xa9 failed");
    port.ShowLogWindow();
  });
  // The join returns although the GUI thread is handling no events, so the port's calls must not
  // wait for it. The window is therefore still hidden on the next line.
  script.join();
  EXPECT_FALSE(feature->GetWindow()->IsShown());
  // Runs the queued calls here on the GUI thread, in the order the script thread made them.
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(feature->GetLogControl()->GetValue(),
            wxString::FromUTF8("JixSet({Path = \"Prefs.UI.Display.ScriptLog\"})\n") +
                wxString::FromUTF8(CApp::FormatLogLine(CAppPort::LOG_ERROR, "caf\xc3\xa9 failed")));
  EXPECT_TRUE(feature->GetWindow()->IsShown());
}

TEST(CShowTextTest, ShowsTheTextUntilClosed)
{
  CShowText dialog(nullptr, "Notes", "line one\nline two https://example.org", wxSize(300, 200));
  EXPECT_EQ(dialog.GetTitle(), "Notes");
  EXPECT_EQ(dialog.GetTextControl()->GetValue(), "line one\nline two https://example.org");
  auto* close = wxDynamicCast(dialog.FindWindow(wxID_OK), wxButton);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetLabel(), "Close");
  // ShowModal blocks, so the click is queued beforehand and delivered by the dialog's own event
  // loop. The button's id then comes back as the result.
  dialog.CallAfter([close] {
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(close);
    close->ProcessWindowEvent(click);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}
