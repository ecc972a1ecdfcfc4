/*
 * Exercises the script and log window's logic through a fake view that holds the editor, the log
 * and their selections as plain strings. Menu and control commands read or change that text, write
 * script files, or start scripts whose output arrives in the harness's log. File work happens
 * during the call, whereas scripts and preference changes need the queue to be drained first. The
 * tests also cover where the user script is kept, what is refused while the application is busy,
 * the remote-control file and which links may be opened.
 */
#include "app/scripting/CScriptLog.h"

#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CBinder.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using apptest::CAppHarness;
using apptest::CTempHome;
namespace fs = std::filesystem;

// The window as the test sets it: an editor and a log with their selections, the "Auto Save" mark
// and scripted answers of the file selectors.
class CFakeLogView : public CScriptLogView {
public:
  // Splits the text as an editor widget would show it: "a\nb" gives two lines, "a\n" gives "a" and
  // an empty line, and an empty editor gives one empty line.
  std::vector<std::string> EditorLines() const override
  {
    std::vector<std::string> lines;
    std::istringstream in(editor);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    // An editor always has a line, the last one possibly empty.
    if (editor.empty() || editor.back() == '\n')
      lines.push_back("");
    return lines;
  }
  // Selections are half-open offsets into the text: from 12 to 23 covers 11 characters. Tests must
  // keep from <= to <= size, since substr throws when the start lies past the end.
  std::string EditorSelection() const override { return editor.substr(editorFrom, editorTo - editorFrom); }
  bool EditorHasSelection() const override { return editorTo > editorFrom; }
  void DeleteEditorSelection() override
  {
    editor.erase(editorFrom, editorTo - editorFrom);
    // The selection collapses to its start, so a second Clear finds nothing selected and empties
    // the whole editor.
    editorTo = editorFrom;
  }
  void SetEditorText(const std::string& text) override
  {
    editor = text;
    // Offsets into the old text could lie beyond the new one, so the selection is reset along with
    // it.
    editorFrom = editorTo = 0;
  }
  std::string LogSelection() const override { return log.substr(logFrom, logTo - logFrom); }
  void ClearLog() override { log.clear(); }
  bool AutoSave() const override { return autoSave; }
  std::string ChooseFile(CHOICES choice, const std::string& defaultName) override
  {
    // Records the hotkey state as it is during the request, because the feature restores it once
    // the selector returns. `app` must be set by then.
    choices.push_back({choice, defaultName, app->HotkeysEnabled()});
    return answer;
  }

  struct CChoice {
    CHOICES choice;
    std::string defaultName;
    bool hotkeysOn;
  };
  CApp* app = nullptr;
  std::string editor;
  std::size_t editorFrom = 0, editorTo = 0;
  std::string log;
  std::size_t logFrom = 0, logTo = 0;
  bool autoSave = true;
  std::string answer;
  std::vector<CChoice> choices;
};

// Joins the feature to a fake view and to an application whose set commands are the real ones, so
// that preference changes posted by the window take effect when drained. `feature` is built from
// h.app and must stay declared after `h`.
class CScriptLogTest : public ::testing::Test {
protected:
  CScriptLogTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    view.app = &h.app;
    feature.SetView(&view);
  }

  // A file that cannot be opened reads as an empty text, so comparing with a non-empty text also
  // proves that the file exists. Binary mode keeps the line ends as written.
  static std::string Read(const fs::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const fs::path& path, const std::string& text)
  {
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // complete on disk when the helper returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path UserScript() const { return home.Folder() / "userScript.lua"; }
  // What the scripts printed (comment lines of the log), once the application is idle again.
  std::vector<std::string> Printed()
  {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(h.Drain());
    return h.port.LinesOf(CAppPort::LOG_COMMENT);
  }

  CTempHome home;
  CAppHarness h;
  CFakeLogView view;
  CScriptLog feature{h.app};
};

}

TEST(CScriptLogPathTest, UserScriptLivesInTheHomeFolderOrNowhere)
{
  struct CCase {
    const char* name;
    const char* home;
    const char* passwordHome;
    const char* expected;
  };
  // The home folder wins, the password database comes second, and an empty text counts as unset in
  // both. Without either the result is an empty path, not a file in the root or the current
  // folder. A slash at the end of the home folder is not doubled: "/home/ann/" gives
  // "/home/ann/userScript.lua".
  const CCase cases[] = {
      {"home", "/home/ann", "/pw/ann", "/home/ann/userScript.lua"},
      {"home with a slash at the end", "/home/ann/", "", "/home/ann/userScript.lua"},
      {"home unset: the password database", nullptr, "/pw/ann", "/pw/ann/userScript.lua"},
      {"home empty: the password database", "", "/pw/ann", "/pw/ann/userScript.lua"},
      {"neither: no file at all", nullptr, "", ""},
      {"both empty: no file at all", "", "", ""},
      {"the root folder as home", "/", "", "/userScript.lua"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CScriptLog::UserScriptPathFor(c.home, c.passwordHome), c.expected);
  }
}

TEST_F(CScriptLogTest, RegistersTheWindowControls)
{
  struct CCase {
    JIXIDS id;
    CFeature::TYPE kind;
    const char* label;
    const char* boundPath; // "" for a button
  };
  const CCase cases[] = {
      {JIXID_SCRIPT_CLEAR_UI, CFeature::TYPE_BUTTON, "Clear Script", ""},
      {JIXID_SCRIPT_EXECUTE_UI, CFeature::TYPE_BUTTON, "Execute Script", ""},
      {JIXID_SCRIPT_EXECUTE_SELECTED_UI, CFeature::TYPE_BUTTON, "Execute Selected Script", ""},
      {JIXID_LOG_CLEAR_UI, CFeature::TYPE_BUTTON, "Clear Log", ""},
      {JIXID_LOG_REEXECUTE_SELECTED_UI, CFeature::TYPE_BUTTON, "Re-execute Selected Log Text", ""},
      {JIXID_REMOTE_CONTROL_FILE_PATH_UI, CFeature::TYPE_STRING, "Remote Control File Path",
       "Prefs.RemoteControlFilePath"},
      {JIXID_REMOTE_CONTROL_EXECUTE_UI, CFeature::TYPE_BUTTON, "Execute Now", ""},
      {JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI, CFeature::TYPE_BUTTON, "Browse Remote Control File", ""},
      {JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI, CFeature::TYPE_TOGGLE, "Remote Control File Enabled",
       "Prefs.RemoteControlFileMonitoringOn"},
  };
  // The count makes a control that was added without a row in the table fail the test.
  EXPECT_EQ(feature.GetChildrenOrder().size(), std::size(cases));
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CFeature& child = feature.GetFeat(c.id);
    EXPECT_EQ(child.GetKind(), c.kind);
    EXPECT_EQ(child.GetLabel(), c.label);
    EXPECT_EQ(child.GetHotkey(), "");
    EXPECT_FALSE(child.GetHelp().empty());
    // Controls with a bound path must carry a CBinder, which links them to that preference; for
    // buttons the binder is not examined.
    if (*c.boundPath != '\0') {
      const auto* binder = dynamic_cast<const CBinder*>(child.GetUIToDataBinder().Ptr());
      ASSERT_NE(binder, nullptr);
      EXPECT_EQ(binder->GetBoundPath(), c.boundPath);
    }
  }
  EXPECT_EQ(feature.GetLabel(), "Script and Log");
}

TEST_F(CScriptLogTest, UserScriptSavesAndLoadsBack)
{
  // Nothing stored yet: the editor keeps what it has.
  view.editor = "kept";
  EXPECT_FALSE(feature.LoadUserScript());
  EXPECT_EQ(view.editor, "kept");

  view.editor = "print('a')\n-- caf\xc3\xa9 \"quoted\"\n\nx = 1";
  ASSERT_TRUE(feature.SaveUserScript());
  // The editor's text has no line end after "x = 1" but the file does: each of the four lines is
  // written with its own line end.
  EXPECT_EQ(Read(UserScript()), "print('a')\n-- caf\xc3\xa9 \"quoted\"\n\nx = 1\n");

  // This view has no `app`, which is fine as long as no selector opens: loading and saving the
  // user script use the fixed path and never ask.
  CFakeLogView other;
  CScriptLog second(h.app);
  second.SetView(&other);
  ASSERT_TRUE(second.LoadUserScript());
  // The loaded text ends with a line end, so EditorLines now reports an empty fifth line. The save
  // that follows must not write it out as a blank line.
  EXPECT_EQ(other.editor, "print('a')\n-- caf\xc3\xa9 \"quoted\"\n\nx = 1\n");
  // Saved again unchanged, the file stays the same: no blank line is added at each round.
  ASSERT_TRUE(second.SaveUserScript());
  EXPECT_EQ(Read(UserScript()), "print('a')\n-- caf\xc3\xa9 \"quoted\"\n\nx = 1\n");
}

TEST_F(CScriptLogTest, SaveAndOpenFollowTheCurrentFile)
{
  const fs::path chosen = home.Folder() / "mine.lua";
  view.editor = "print(1)";

  // Save before any Open or Save As asks where; a cancelled selector keeps no path.
  view.answer = "";
  // The menu commands finish their work inside OnCommand, so the results can be checked without
  // draining the queue.
  feature.OnCommand(CScriptLog::kMenuSave);
  ASSERT_EQ(view.choices.size(), 1u);
  EXPECT_EQ(view.choices[0].choice, CScriptLogView::CHOOSE_SAVE_SCRIPT);
  EXPECT_FALSE(view.choices[0].hotkeysOn);
  EXPECT_TRUE(h.app.HotkeysEnabled());
  EXPECT_EQ(feature.GetScriptPath(), "");

  // A path written with backslashes is stored and written with slashes.
  view.answer = home.Folder().string() + "\\mine.lua";
  feature.OnCommand(CScriptLog::kMenuSave);
  EXPECT_EQ(feature.GetScriptPath(), chosen.string());
  EXPECT_EQ(Read(chosen), "print(1)\n");

  // Now Save writes there without asking.
  view.editor = "print(2)";
  feature.OnCommand(CScriptLog::kMenuSave);
  // Still the two requests from before, the cancelled one and the answered one.
  EXPECT_EQ(view.choices.size(), 2u);
  EXPECT_EQ(Read(chosen), "print(2)\n");

  // Save As to a place that cannot be written leaves the current file as it was.
  view.answer = (home.Folder() / "no such folder" / "x.lua").string();
  feature.OnCommand(CScriptLog::kMenuSaveAs);
  // Save As takes over the new path after the file was written, so a failed write cannot redirect
  // later saves.
  EXPECT_EQ(feature.GetScriptPath(), chosen.string());

  // Open of a missing file: the editor is unchanged, yet the path becomes the current one.
  const fs::path missing = home.Folder() / "missing.lua";
  view.answer = missing.string();
  feature.OnCommand(CScriptLog::kMenuOpen);
  EXPECT_EQ(view.editor, "print(2)");
  // Open differs from Save As here: it adopts the path even though nothing was read, so a
  // following Save would write to missing.lua.
  EXPECT_EQ(feature.GetScriptPath(), missing.string());
  // A folder is no script either.
  view.answer = home.Folder().string();
  feature.OnCommand(CScriptLog::kMenuOpen);
  EXPECT_EQ(view.editor, "print(2)");

  // The file gets a text the editor never held, so finding it in the editor proves that Open read
  // the disk.
  Write(chosen, "print(3)\n");
  view.answer = chosen.string();
  feature.OnCommand(CScriptLog::kMenuOpen);
  EXPECT_EQ(view.editor, "print(3)\n");
  EXPECT_EQ(view.choices.back().choice, CScriptLogView::CHOOSE_OPEN_SCRIPT);
}

TEST_F(CScriptLogTest, ClearRemovesTheSelectionOrEverything)
{
  view.editor = "one two three";
  // Offsets 4 to 8 cover "two " with its blank, which leaves "one three".
  view.editorFrom = 4;
  view.editorTo = 8;
  feature.OnCommand(JIXID_SCRIPT_CLEAR_UI);
  EXPECT_EQ(view.editor, "one three");
  feature.OnCommand(JIXID_SCRIPT_CLEAR_UI);
  EXPECT_EQ(view.editor, "");

  view.log = "a log line\n";
  feature.OnCommand(JIXID_LOG_CLEAR_UI);
  EXPECT_EQ(view.log, "");
}

TEST_F(CScriptLogTest, RunsExactlyTheTextAsked)
{
  struct CCase {
    const char* name;
    JIXIDS id;
    std::string editor;
    std::size_t editorFrom, editorTo;
    std::string log;
    std::size_t logFrom, logTo;
    std::vector<std::string> printed;
  };
  // Offsets used below: the first line takes 12 characters and its line end, so the second runs
  // from 13 to 25. The third starts at 26, and past its "-- " the call runs from 29 to 43.
  const std::string logged = "print(\"one\")\nprint(\"two\")\n-- print(\"three\")\n";
  const CCase cases[] = {
      {"the whole editor", JIXID_SCRIPT_EXECUTE_UI, "print('e1')\nprint('e2')", 0, 0, logged, 0, 0, {"e1", "e2"}},
      {"the editor's selection", JIXID_SCRIPT_EXECUTE_SELECTED_UI, "print('e1')\nprint('e2')", 12, 23, logged, 0,
       0, {"e2"}},
      {"the log's selected line", JIXID_LOG_REEXECUTE_SELECTED_UI, "print('e1')", 0, 0, logged, 13, 25, {"two"}},
      {"a selection across log lines", JIXID_LOG_REEXECUTE_SELECTED_UI, "", 0, 0, logged, 0, 25, {"one", "two"}},
      // The selected text is run as it is: a part of a comment line runs as code.
      {"a selection inside a comment", JIXID_LOG_REEXECUTE_SELECTED_UI, "", 0, 0, logged, 29, 43, {"three"}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The harness's log keeps growing over the cases, so a plain "start" line marks where each one
    // begins.
    h.port.Log(CAppPort::LOG_PLAIN, "start");
    view.editor = c.editor;
    view.editorFrom = c.editorFrom;
    view.editorTo = c.editorTo;
    view.log = c.log;
    view.logFrom = c.logFrom;
    view.logTo = c.logTo;
    feature.OnControl(c.id);
    const std::vector<std::string> all = Printed();
    std::vector<std::string> printed;
    // Only the lines printed since this case started.
    for (const auto& line : h.port.Lines())
      if (line.kind == CAppPort::LOG_PLAIN && line.text == "start")
        printed.clear();
      else if (line.kind == CAppPort::LOG_COMMENT)
        printed.push_back(line.text);
    EXPECT_EQ(printed, c.printed);
    EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
  }
  // Running the editor saved it into the user script file first.
  EXPECT_EQ(Read(UserScript()), "print('e1')\nprint('e2')\n");
}

TEST_F(CScriptLogTest, NothingRunsWhileBusyButTheMenusWork)
{
  view.editor = "print('no')";
  view.log = "print('no')";
  // The whole log is selected so that the re-execute command has something to run and is stopped
  // by the busy state alone.
  view.logTo = view.log.size();
  view.answer = (home.Folder() / "menu.lua").string();
  // A queued command keeps the application busy until the idle loop runs.
  h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Prefs.UndoHistorySize", NJIX::CRef(9), false, false),
                    true);
  ASSERT_TRUE(h.app.IsBusy());
  for (const JIXIDS id : {JIXID_SCRIPT_EXECUTE_UI, JIXID_SCRIPT_EXECUTE_SELECTED_UI, JIXID_LOG_REEXECUTE_SELECTED_UI})
    feature.OnCommand(id);
  // Controls are dropped altogether while busy.
  feature.OnControl(JIXID_SCRIPT_CLEAR_UI);
  EXPECT_EQ(view.editor, "print('no')");
  feature.OnCommand(CScriptLog::kMenuSave);
  EXPECT_EQ(Read(home.Folder() / "menu.lua"), "print('no')\n");
  EXPECT_TRUE(Printed().empty());
  // The command that kept the application busy still ran, so being busy refused the scripts
  // without losing queued work.
  EXPECT_EQ(h.app.GetPrefs().GetInt("UndoHistorySize"), 9);
}

TEST_F(CScriptLogTest, ClosingSavesWhenAutoSaveIsOnAndHidesTheWindow)
{
  for (const bool autoSave : {false, true}) {
    SCOPED_TRACE(autoSave);
    // Both rounds start from the same old file; otherwise the result of one could pass for the
    // result of the other.
    Write(UserScript(), "old\n");
    h.app.GetPrefs().SetBool("UI.Display.ScriptLog") = true;
    view.editor = "new";
    view.autoSave = autoSave;
    feature.OnClose();
    // Hiding the window clears its display preference through the queue, so the value is right
    // only after draining.
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(Read(UserScript()), autoSave ? "new\n" : "old\n");
    EXPECT_FALSE(h.app.GetPrefs().GetBool("UI.Display.ScriptLog"));
  }
}

TEST_F(CScriptLogTest, RemoteControlControls)
{
  // Browse: a chosen file becomes the stored remote-control path, asked with the hotkeys off.
  const fs::path remote = home.Folder() / "remote control.lua";
  view.answer = remote.string();
  feature.OnControl(JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(view.choices.size(), 1u);
  EXPECT_EQ(view.choices[0].choice, CScriptLogView::CHOOSE_REMOTE_CONTROL_FILE);
  EXPECT_FALSE(view.choices[0].hotkeysOn);
  EXPECT_EQ(h.app.GetPrefs().GetString("RemoteControlFilePath"), remote.string());
  // Cancelled: nothing changes.
  view.answer = "";
  feature.OnControl(JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetPrefs().GetString("RemoteControlFilePath"), remote.string());

  // Execute Now: the watcher runs the file at its next tick although it did not change.
  Write(remote, "print('remote ran')\n");
  chmod(remote.c_str(), 0600);
  h.app.StartRemoteControl(remote.string(), false);
  // The file has not changed since watching began, so this tick must run nothing. That makes the
  // run after Execute Now attributable to the button.
  h.app.GetCommandWatcher().Notify();
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(Printed().empty());
  // The button only asks for a run. The script starts with the Notify below, and Printed drains
  // the queue before it reads the log.
  feature.OnControl(JIXID_REMOTE_CONTROL_EXECUTE_UI);
  h.app.GetCommandWatcher().Notify();
  EXPECT_EQ(Printed(), std::vector<std::string>{"remote ran"});
}

TEST(CScriptLogLinkTest, OnlyWebAddressesOpen)
{
  struct CCase {
    const char* url;
    bool opens;
  };
  const CCase cases[] = {
      {"http://example.org/help", true},
      {"https://example.org/a?b=c&d=e#f", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/x", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"/usr/bin/xterm", false},
      {"-e http://example.org", false},
      {"http://example.org/a b", false},
      {"http://example.org/\nrm -rf ~", false},
      {" http://example.org", false},
      {"", false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CScriptLog::IsWebLink(c.url), c.opens);
  }
}

TEST_F(CScriptLogTest, AnotherLinkOpensNothingAndSaysSo)
{
  feature.OpenLink("file:///etc/passwd");
  const auto warnings = h.port.LinesOf(CAppPort::LOG_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning quotes the refused address, so the user can see which link was not opened.
  EXPECT_NE(warnings[0].find("file:///etc/passwd"), std::string::npos);
}
