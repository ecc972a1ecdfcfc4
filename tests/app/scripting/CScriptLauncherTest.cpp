/*
 * Runs the script launcher against a fake view and an application harness and checks what comes
 * out: stored paths, log lines, message boxes, the editor's arguments and tooltips. A launcher
 * command either acts at once, such as asking the view for a path, or leaves work on the
 * application's queue, so the tests call Drain before they look at stored paths or printed lines.
 * Set commands are built by the real CCommandSet, and published outputs are fed back to the
 * launcher, which is how its tooltips follow the data.
 */
#include "app/scripting/CScriptLauncher.h"

#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/ArgvRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using apptest::CAppHarness;
using apptest::CArgvRecorder;
using apptest::CTempHome;
namespace fs = std::filesystem;

// Keeps tooltips and selector requests in call order, and answers the selector with whatever the
// test put in `answer`. An empty answer stands for a cancelled selector.
class CFakeLauncherView : public CScriptLauncherView {
public:
  void SetRunToolTip(int slot, const std::string& text) override { toolTips.push_back({slot, text}); }
  std::string ChooseScript(bool forNewFile) override
  {
    // The hotkey state has to be sampled inside the call: the launcher turns the hotkeys back on
    // afterwards, so a later look would see them on.
    asked.push_back({forNewFile, app->HotkeysEnabled()});
    return answer;
  }

  struct CAsk {
    bool forNewFile;
    bool hotkeysOn;
  };
  // Not owned. It must be set before a selector request arrives, since ChooseScript dereferences
  // it.
  CApp* app = nullptr;
  std::vector<std::pair<int, std::string>> toolTips;
  std::vector<CAsk> asked;
  std::string answer;
};

// The launcher is built from h.app, so `h` has to stay declared before `launcher`. That order also
// destroys the launcher first, while the application it refers to still exists.
class CScriptLauncherTest : public ::testing::Test {
protected:
  CScriptLauncherTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    view.app = &h.app;
    launcher.SetView(&view);
    // The panel sees every published command, as the interface hands it over.
    h.port.onPublish = [this](const NJIX::CRef& output) { launcher.UpdateFromData(output); };
  }

  CAppPrefs& Prefs() { return h.app.GetPrefs(); }
  // Slot ids are consecutive, so the slot number is added to the id of slot 0. Keep the slot in 0
  // to 7: the run ids are 671 to 678, so Run(8) would give 679, the first Define button.
  static JIXIDS Run(int slot) { return static_cast<JIXIDS>(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + slot); }
  static JIXIDS Define(int slot) { return static_cast<JIXIDS>(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI + slot); }
  static JIXIDS Edit(int slot) { return static_cast<JIXIDS>(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI + slot); }
  // The titled boxes shown, as "title: text".
  std::vector<std::string> Boxes() const
  {
    std::vector<std::string> shown;
    // Titles and boxes are two parallel lists joined by index, so both must be taken at the same
    // moment, with nothing shown in between.
    const auto titles = h.port.BoxTitles();
    const auto boxes = h.port.Boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
      shown.push_back(titles[i] + ": " + boxes[i].text);
    return shown;
  }

  CTempHome home;
  CAppHarness h;
  CFakeLauncherView view;
  CScriptLauncher launcher{h.app};
};

}

TEST_F(CScriptLauncherTest, RegistersThreeButtonsPerSlot)
{
  struct CCase {
    int id;
    const char* label;
    const char* help;
  };
  // The ids are written as numbers so that a shifted enumeration fails here. Checking the first
  // and last slot of each group pins the ranges 671 to 678, 679 to 686 and 687 to 694.
  const CCase cases[] = {
      {671, "Run S0", "Run lua script S0."},
      {678, "Run S7", "Run lua script S7."},
      {679, "Define S0's Path...", "Define the file path of the script 0."},
      {686, "Define S7's Path...", "Define the file path of the script 7."},
      {687, "Edit S0", "Open script 0 for edition in the user-defined editor."},
      {694, "Edit S7", "Open script 7 for edition in the user-defined editor."},
  };
  // Eight slots with three buttons each: run, define and edit.
  EXPECT_EQ(launcher.GetChildrenOrder().size(), 24u);
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CFeature& button = launcher.GetFeat(static_cast<JIXIDS>(c.id));
    EXPECT_EQ(button.GetKind(), CFeature::TYPE_BUTTON);
    EXPECT_EQ(button.GetLabel(), c.label);
    EXPECT_EQ(button.GetHelp(), c.help);
    EXPECT_EQ(button.GetHotkey(), "");
  }
  EXPECT_EQ(launcher.GetLabel(), "Scripts");
  EXPECT_EQ(launcher.GetHelp(), "Launch registered LUA script files (.lua)");
}

TEST_F(CScriptLauncherTest, SlotPathsLiveInThePreferences)
{
  // Each slot stores its own path, asked with the hotkeys off.
  for (int slot = 0; slot < CScriptLauncher::kSlots; ++slot) {
    view.answer = (home.Folder() / ("script " + std::to_string(slot) + ".lua")).string();
    launcher.OnCommand(Define(slot));
    ASSERT_TRUE(h.Drain());
  }
  ASSERT_EQ(view.asked.size(), 8u);
  for (const auto& ask : view.asked) {
    EXPECT_FALSE(ask.forNewFile);
    EXPECT_FALSE(ask.hotkeysOn);
  }
  EXPECT_TRUE(h.app.HotkeysEnabled());
  // A cancelled selector stores nothing.
  view.answer = "";
  // Slot 3 already has a path from the loop above, so the checks below would notice if the
  // cancelled request had emptied it.
  launcher.OnCommand(Define(3));
  ASSERT_TRUE(h.Drain());

  const auto expected = [&](int slot) { return (home.Folder() / ("script " + std::to_string(slot) + ".lua")).string(); };
  for (int slot = 0; slot < CScriptLauncher::kSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(Prefs().GetString("UI.ScriptLauncher.S" + std::to_string(slot) + "Path"), expected(slot));
    EXPECT_EQ(launcher.SlotPath(slot), expected(slot));
  }
  // The paths survive a restart through the preferences file.
  h.app.SavePrefs();
  // Wiping the values in memory first proves that the paths read after LoadPrefs came from the
  // file.
  Prefs().SetDefaults();
  EXPECT_EQ(launcher.SlotPath(5), "");
  h.app.LoadPrefs();
  for (int slot = 0; slot < CScriptLauncher::kSlots; ++slot)
    EXPECT_EQ(launcher.SlotPath(slot), expected(slot));
}

TEST_F(CScriptLauncherTest, RunningASlotRunsItsScriptOnTheScriptThread)
{
  const fs::path script = home.Folder() / "slot five.lua";
  // The feature call blocks until its command is published, which only a thread other than the
  // UI thread may do: the script did not run on the UI thread.
  std::ofstream(script) << "JixSet({Path = 'Prefs.UndoHistorySize', Value = 12})\nprint('slot five ran')\n";
  // The value is assigned straight into the preferences, without a command, so nothing has to be
  // drained before the run.
  Prefs().SetString("UI.ScriptLauncher.S5Path") = script.string();
  launcher.OnCommand(Run(5));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_COMMENT), std::vector<std::string>{"slot five ran"});
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_ERROR).empty());
  EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 12);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CScriptLauncherTest, RunWithoutAScriptShowsWhy)
{
  const fs::path deleted = home.Folder() / "deleted.lua";
  struct CCase {
    const char* name;
    std::string path;
    CScriptLauncher::RUNS result;
    std::string box;
  };
  // A folder exists on disk and still counts as not found, because a slot needs a file it can run.
  const CCase cases[] = {
      {"empty slot", "", CScriptLauncher::RUN_NO_PATH,
       "Script File Path Undefined: Script file path undefined. Please define the script file's path before."},
      {"deleted file", deleted.string(), CScriptLauncher::RUN_NOT_FOUND,
       "File not found: Script file not found: " + deleted.string()},
      {"a folder", home.Folder().string(), CScriptLauncher::RUN_NOT_FOUND,
       "File not found: Script file not found: " + home.Folder().string()},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs().SetString("UI.ScriptLauncher.S2Path") = c.path;
    EXPECT_EQ(launcher.RunSlot(2), c.result);
    // A refused run must leave no script thread and no queued command behind, or the next case
    // would be turned away as busy.
    EXPECT_FALSE(h.app.IsBusy());
    ASSERT_FALSE(Boxes().empty());
    // Boxes pile up over the cases, so the last one belongs to this case.
    EXPECT_EQ(Boxes().back(), c.box);
  }
}

TEST_F(CScriptLauncherTest, NothingHappensWhileBusy)
{
  const fs::path script = home.Folder() / "s.lua";
  std::ofstream(script) << "print('ran')\n";
  Prefs().SetString("UI.ScriptLauncher.S0Path") = script.string();
  Prefs().SetString("UI.ScriptLauncher.S1Path") = "";
  // This command stays queued until Drain, which keeps the application busy for the calls below.
  h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Prefs.UndoHistorySize", NJIX::CRef(9), false, false),
                    true);
  ASSERT_TRUE(h.app.IsBusy());
  EXPECT_EQ(launcher.RunSlot(0), CScriptLauncher::RUN_BUSY);
  // Slot 1 is empty, so Run(1) also checks that the busy test comes before the missing-path box.
  for (const JIXIDS id : {Run(0), Run(1), Define(0), Edit(0)})
    launcher.OnCommand(id);
  // Draining gives wrongly queued work its chance to run, so the empty lists below mean that the
  // commands were dropped and not merely delayed.
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(h.port.LinesOf(CAppPort::LOG_COMMENT).empty());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(view.asked.empty());
}

TEST_F(CScriptLauncherTest, EditorGetsTheScriptPathAsOneArgument)
{
  // Blanks and quotes in both the editor's path and the script's: each stays one argument.
  const CArgvRecorder editor(home.Folder() / "my editors", "fake \"editor\"");
  // The name holds blanks, both kinds of quotes and a semicolon, characters a shell would split or
  // interpret if the command line were pasted together.
  const std::string script = (home.Folder() / "it's my \"script\"; rm -rf x.lua").string();
  Prefs().SetString("ExternalTextEditor.Path") = editor.Program().string();
  Prefs().SetString("UI.ScriptLauncher.S4Path") = script;
  EXPECT_EQ(launcher.EditSlot(4), CScriptLauncher::EDIT_STARTED);
  // Two entries are expected, "1" and the whole path. A path split at its blanks would give more.
  EXPECT_EQ(editor.WaitForRecord(), (std::vector<std::string>{"1", script}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(view.asked.empty());
}

TEST_F(CScriptLauncherTest, EditingAnEmptySlotAsksForANewFile)
{
  const CArgvRecorder editor(home.Folder(), "editor");
  Prefs().SetString("ExternalTextEditor.Path") = editor.Program().string();
  // Cancelled: nothing stored, nothing started.
  view.answer = "";
  EXPECT_EQ(launcher.EditSlot(6), CScriptLauncher::EDIT_CANCELLED);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(launcher.SlotPath(6), "");

  const std::string fresh = (home.Folder() / "new one.lua").string();
  view.answer = fresh;
  // The editor is started during this call, before the queue is drained; the new path is stored by
  // the queue, which is why SlotPath is checked after Drain.
  launcher.OnCommand(Edit(6));
  ASSERT_EQ(view.asked.size(), 2u);
  EXPECT_TRUE(view.asked[1].forNewFile);
  EXPECT_FALSE(view.asked[1].hotkeysOn);
  EXPECT_EQ(editor.WaitForRecord(), (std::vector<std::string>{"1", fresh}));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(launcher.SlotPath(6), fresh);
}

TEST_F(CScriptLauncherTest, EditorProblemsShowABox)
{
  // The file need not exist: both failures concern the editor. A filled slot keeps the file
  // selector out of the way.
  Prefs().SetString("UI.ScriptLauncher.S0Path") = "/x.lua";
  Prefs().SetString("ExternalTextEditor.Path") = "";
  EXPECT_EQ(launcher.EditSlot(0), CScriptLauncher::EDIT_NO_EDITOR);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], std::string("Text Editor Path Undefined: ") + CScriptLauncher::kNoEditorText);

  const std::string missing = (home.Folder() / "no editor here").string();
  Prefs().SetString("ExternalTextEditor.Path") = missing;
  EXPECT_EQ(launcher.EditSlot(0), CScriptLauncher::EDIT_FAILED);
  const auto errors = h.port.BoxTexts(CAppPort::BOX_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(missing), std::string::npos);
}

TEST_F(CScriptLauncherTest, ToolTipsFollowThePaths)
{
  // Written directly, this path is not published, so the launcher learns of it when the unrelated
  // command below is published.
  Prefs().SetString("UI.ScriptLauncher.S1Path") = "/one.lua";
  // The first publication gives every run button its tooltip.
  h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Prefs.UndoHistorySize", NJIX::CRef(9), false, false),
                    true);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(view.toolTips.size(), 8u);
  // An empty slot still gets a tooltip, made of the prefix and its trailing blank.
  EXPECT_EQ(view.toolTips[0], (std::pair<int, std::string>{0, "Run "}));
  EXPECT_EQ(view.toolTips[1], (std::pair<int, std::string>{1, "Run /one.lua"}));
  view.toolTips.clear();

  // Then only the slot whose path a set command changed.
  launcher.SetSlotPath(5, "/five.lua");
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(view.toolTips, (std::vector<std::pair<int, std::string>>{{5, "Run /five.lua"}}));
  view.toolTips.clear();
  // S8 is one past the last slot. Its name fits the pattern of the slot paths, yet it must not
  // produce a tooltip for a slot that does not exist.
  h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Prefs.UI.ScriptLauncher.S8Path", NJIX::CRef("/8.lua"),
                                                            false, false),
                    true);
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(view.toolTips.empty());
}
