/*
 * Tests the dialog that assigns hotkeys and mouse bindings, run against a real application object
 * with a temporary home folder. A hotkey is assigned in two steps: a key press composes it, then a
 * click on a control gives it to that control's feature, and both events pass the application's
 * event filter before any window sees them. This works only while the dialog is shown, so each
 * test calls ShowDialog first. Save writes the preferences file and closes the dialog, while
 * Cancel puts back what was there when it opened. Modal dialogs and the file chooser are answered
 * by the tests, so nothing waits for a user.
 */
#include "app/frame/CFeatureKeyboardMouseCustomizer.h"

#include "app/commands/CCommandSavePrefs.h"
#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gui/NWxEvents.h"
#include "app/main/CApp.h"
#include "app/viewport/COperation.h"
#include "app/widgets/NWxFeatureControls.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/modalhook.h>
#include <wx/tglbtn.h>

#include <fstream>
#include <sstream>

namespace {

using apptest::CAppHarness;
using apptest::CTempHome;

constexpr JIXIDS kToggle = JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI;
// The variable that the toggle flips when its command runs; comparing it before and after a click
// tells whether the click ran the toggle or was used for assignment.
constexpr const char* kTogglePath = "Viewport.TextureDecal";

// Answers every modal dialog without showing it, and records its title.
class CAnswerDialogs : public wxModalDialogHook {
public:
  explicit CAnswerDialogs(int answer) : m_answer(answer) { Register(); }
  ~CAnswerDialogs() override { Unregister(); }
  // Any result other than wxID_NONE makes wx skip the dialog and return that value from ShowModal.
  int Enter(wxDialog* dialog) override
  {
    titles.push_back(dialog->GetTitle().utf8_string());
    return m_answer;
  }
  void Exit(wxDialog*) override {}
  std::vector<std::string> titles;

private:
  int m_answer;
};

// The preferences' default custom bindings are preset 0's, as the toolkit application sets them up
// before it makes the application.
struct CPresetSource {
  CPresetSource() { CAppPrefs::SetMousePresetSource([] { return COperation().GetVal(); }); }
  // The source is static and outlives the test, so it is emptied here.
  ~CPresetSource() { CAppPrefs::SetMousePresetSource({}); }
};

class CFeatureKeyboardMouseCustomizerTest : public ::testing::Test {
protected:
  CFeatureKeyboardMouseCustomizerTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    h.factories[JIXID_CMD_SAVE_PREFERENCES] = [](const NJIX::CRef& params) { return CCommandSavePrefs::Build(params); };
    // As the toolkit application does: saving stores the hotkeys.
    h.app.SetPrefsHooks([this](CAppPrefs& prefs) { prefs.Add("Hotkeys", h.app.HotkeysToVal(false)); },
                        [this](const NJIX::CVal& hotkeys) { h.app.HotkeysFromVal(hotkeys); });
    main = new wxFrame(nullptr, wxID_ANY, "main");
    customizer = &CFeatureKeyboardMouseCustomizer::Register(h.app, operations, main);
    toggle = NWxFeatureControls::CreateButton(h.app, main, kToggle, "", wxDefaultSize, 0);
    main->Show();
  }
  ~CFeatureKeyboardMouseCustomizerTest() override { main->Destroy(); }

  // An event as the toolkit delivers it: the application's filter first, then the window.
  int Send(wxWindow* window, wxEvent& event)
  {
    // The result tells the tests where the event went: 1 means the filter took it, -1 that it was
    // passed on to the window.
    event.SetEventObject(window);
    const int filtered = NWxEvents::Filter(&h.app, event);
    if (filtered == -1)
      window->ProcessWindowEvent(event);
    return filtered;
  }
  void Press(int id)
  {
    wxWindow* button = customizer->GetWindow()->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    Send(button, click);
    ASSERT_TRUE(h.Drain());
  }
  // The key goes to the main frame, not the dialog, and the filter has to take it there. It
  // becomes the current hotkey, which waits for a click.
  void Compose(int keyCode, bool alt, bool ctrl)
  {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = keyCode;
    key.SetAltDown(alt);
    key.SetControlDown(ctrl);
    EXPECT_EQ(Send(main, key), 1);
  }
  int ClickToggle()
  {
    wxCommandEvent click(wxEVT_TOGGLEBUTTON, kToggle);
    click.SetInt(1);
    const int filtered = Send(toggle, click);
    EXPECT_TRUE(h.Drain());
    return filtered;
  }
  // Shows the dialog as its toggle does, and waits for the window's show event.
  void ShowDialog()
  {
    h.app.PostCommand(JIXID_CMD_SET,
                      CTaskDataTreeChangeParam("Vars.UI.Display.DialogKeyboardMouseCustomizerShown", NJIX::CRef(true),
                                               false, false),
                      true);
    ASSERT_TRUE(h.Drain());
    ASSERT_TRUE(customizer->GetWindow()->IsShown());
    // Assignment mode turns on later than IsShown() does, so the loop lets wx handle waiting
    // events until it is on. The limit of 200 passes turns a missing show event into a failed
    // check instead of an endless wait.
    for (int i = 0; i < 200 && !h.app.HotkeyAssignment(); ++i)
      wxTheApp->Yield();
    ASSERT_TRUE(h.app.HotkeyAssignment());
  }
  std::string Hotkey(JIXIDS id) { return h.app.FindFeatRecursive(id)->GetHotkey(); }
  bool Shown() { return h.app.GetVars().GetBool("UI.Display.DialogKeyboardMouseCustomizerShown"); }

  // The order of these members matters, as they are built from top to bottom and destroyed in
  // reverse. The preset source must be in place before the harness makes the application, and it
  // is removed only after the application is gone.
  CTempHome home;
  CPresetSource presets;
  CAppHarness h;
  COperation operations;
  wxFrame* main = nullptr;
  CFeatureKeyboardMouseCustomizer* customizer = nullptr;
  wxWindow* toggle = nullptr;
};

}

// The toolbar is not built yet: any registered toggle of the main window stands in for its toggles.
TEST_F(CFeatureKeyboardMouseCustomizerTest, ComposedHotkeyGoesToAClickedToggleAndIsSaved)
{
  ShowDialog();
  // rfind with position 0 can match only at the start, so a result of 0 means the instruction
  // begins with this text.
  EXPECT_EQ(customizer->GetInstruction().rfind("1: Please compose a hotkey", 0), 0u);
  const bool before = h.app.GetVars().GetBool(kTogglePath);
  Compose('F', true, true);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Alt-Ctrl-F");
  EXPECT_EQ(customizer->GetInstruction(),
            "2: Now please left click on a UI button you want the hotkey Alt-Ctrl-F be assigned to...");

  // The click assigns instead of running the toggle.
  EXPECT_EQ(ClickToggle(), 1);
  EXPECT_EQ(Hotkey(kToggle), "Alt-Ctrl-F");
  EXPECT_EQ(h.app.GetVars().GetBool(kTogglePath), before);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "");
  // The list shows it.
  wxGrid* list = customizer->GetFeatureList();
  ASSERT_NE(list, nullptr);
  bool listed = false;
  // Column 1 holds the hotkey and column 2 the feature's id; both must match in the same row, or
  // another feature's entry could pass the check.
  for (int row = 0; row < list->GetNumberRows(); ++row)
    listed = listed || (list->GetCellValue(row, 1) == "Alt-Ctrl-F" && list->GetCellValue(row, 2) == wxString::Format("%d", int(kToggle)));
  EXPECT_TRUE(listed);

  Press(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI);
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(h.app.HotkeyAssignment());
  // The file is read back from disk, so this covers the whole way: the save command, the hook that
  // adds the "Hotkeys" table and the text format of name, type and value.
  std::ifstream in(home.PrefsFile());
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI string \"Alt-Ctrl-F\""), std::string::npos)
      << text.str();
  // With the dialog closed the toggle runs again.
  EXPECT_EQ(ClickToggle(), -1);
  EXPECT_EQ(h.app.GetVars().GetBool(kTogglePath), !before);
}

TEST_F(CFeatureKeyboardMouseCustomizerTest, AClashAsksForConflictResolution)
{
  ShowDialog();
  const std::string quit = Hotkey(JIXID_QUIT_UI);
  // Without a hotkey on quit there would be no clash, and the checks below would compare empty
  // strings.
  ASSERT_FALSE(quit.empty());
  {
    // The inner block ends this hook before the next one is made, so each hook answers and records
    // only its own dialog. Cancel must leave both features as they were.
    CAnswerDialogs cancel(wxID_CANCEL);
    Compose('Q', false, true);
    EXPECT_EQ(ClickToggle(), 1);
    EXPECT_EQ(cancel.titles, std::vector<std::string>{"Hotkey Conflict Resolution"});
    EXPECT_EQ(Hotkey(JIXID_QUIT_UI), quit);
    EXPECT_EQ(Hotkey(kToggle), "");
  }
  // With OK the hotkey moves: quit loses it and the toggle gets it, so no two features share it.
  CAnswerDialogs replace(wxID_OK);
  Compose('Q', false, true);
  EXPECT_EQ(ClickToggle(), 1);
  EXPECT_EQ(replace.titles, std::vector<std::string>{"Hotkey Conflict Resolution"});
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "");
  EXPECT_EQ(Hotkey(kToggle), "Ctrl-Q");
}

TEST_F(CFeatureKeyboardMouseCustomizerTest, CancelAfterAnImportRestoresTheSnapshot)
{
  ShowDialog();
  const std::string quit = Hotkey(JIXID_QUIT_UI);
  const std::string path = (home.Folder() / "mine.kbd").string();
  // The stream is a temporary, closed at the end of this statement, so the import below reads a
  // complete file.
  std::ofstream(path) << "table { MousePresetMode int 3 MousePreset table { ORBIT table { MB string \"RMB\" MODS "
                         "string \"Alt\" KEYCODE int 0 } } Hotkeys table { JIXID_QUIT_UI string \"F7\" } }";
  // Replaces the file dialog: an import gets the path, a save would get an empty string.
  customizer->chooseFile = [&](bool save) { return save ? std::string() : path; };
  Press(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_IMPORT_FROM_FILE_UI);
  // The import takes effect at once, before any save, which is why Cancel has something to undo.
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), "F7");
  EXPECT_EQ(h.app.GetPrefs().GetInt("MousePresetMode"), 3);
  EXPECT_EQ(h.app.GetPrefs().GetString("CustomMousePreset.ORBIT.MB"), "RMB");

  Press(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_CANCEL_UI);
  EXPECT_EQ(Hotkey(JIXID_QUIT_UI), quit);
  // The mode went from 0 to 3 with the import and must be back at 0; the hotkey and the ORBIT
  // button are restored with it.
  EXPECT_EQ(h.app.GetPrefs().GetInt("MousePresetMode"), 0);
  EXPECT_NE(h.app.GetPrefs().GetString("CustomMousePreset.ORBIT.MB"), "RMB");
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(h.app.HotkeyAssignment());
}

TEST_F(CFeatureKeyboardMouseCustomizerTest, CapturesCustomBindingsOnlyInCustomMode)
{
  ShowDialog();
  // The control's id is built from the operation's number: ten times the number, plus 1.
  wxWindow* select = customizer->GetWindow()->FindWindow(COperation::OPERATION_SELECT * 10 + 1);
  ASSERT_NE(select, nullptr);
  // The press goes straight to the control and not through Send, so the application's filter plays
  // no part here.
  const auto click = [&](bool ctrl) {
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetLeftDown(true);
    press.SetControlDown(ctrl);
    press.SetEventObject(select);
    select->ProcessWindowEvent(press);
    ASSERT_TRUE(h.Drain());
  };
  // Joins button and modifiers, as in "LMB|Ctrl", so one comparison covers both. The key code is
  // not part of it and needs its own check.
  const auto binding = [&](const std::string& op) {
    const CAppPrefs& prefs = h.app.GetPrefs();
    return prefs.GetString("CustomMousePreset." + op + ".MB") + "|" + prefs.GetString("CustomMousePreset." + op + ".MODS");
  };
  // A built-in preset: the list is inert.
  const std::string before = binding("SELECT");
  click(true);
  EXPECT_EQ(binding("SELECT"), before);

  h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Prefs.MousePresetMode", NJIX::CRef(11), false, false),
                    true);
  ASSERT_TRUE(h.Drain());
  // The same click that changed nothing under the built-in preset is now stored.
  click(true);
  EXPECT_EQ(binding("SELECT"), "LMB|Ctrl");
  // The paint tools follow SELECT.
  EXPECT_EQ(binding("DENSITY_PAINT"), "LMB|Ctrl");

  // A key held that is a feature's hotkey with those modifiers: refused, the binding stays.
  CUIEvent held;
  held.kind = CUIEvent::KIND_CHAR_HOOK;
  held.keyCode = 'Q';
  // Together with the Ctrl of the next click, the held Q makes Ctrl-Q, which belongs to quit.
  customizer->SetCurrentKeyEvent(held);
  click(true);
  EXPECT_EQ(binding("SELECT"), "LMB|Ctrl");
  // Still 0 and not the code of Q, so no part of the refused binding was stored.
  EXPECT_EQ(h.app.GetPrefs().GetInt("CustomMousePreset.SELECT.KEYCODE"), 0);
  ASSERT_FALSE(h.port.BoxTitles().empty());
  EXPECT_EQ(h.port.BoxTitles().back(), "Conflict with hotkey detected");
}

TEST_F(CFeatureKeyboardMouseCustomizerTest, TheFeatureListTakesAKeyForTheClickedRow)
{
  ShowDialog();
  wxGrid* list = customizer->GetFeatureList();
  ASSERT_NE(list, nullptr);
  // "Show Assigned Only" is on: the decal toggle has no hotkey, so its row is missing; list all.
  h.app.PostCommand(JIXID_CMD_SET,
                    CTaskDataTreeChangeParam("Vars.DialogKeyboardMouseCustomizer.ListAssignedFeatures",
                                             NJIX::CRef(false), false, false),
                    true);
  ASSERT_TRUE(h.Drain());
  // The row is looked up by feature id, since its position depends on which features are listed;
  // -1 stays if it is missing.
  int row = -1;
  for (int r = 0; r < list->GetNumberRows(); ++r)
    if (list->GetCellValue(r, 2) == wxString::Format("%d", int(kToggle)))
      row = r;
  ASSERT_GE(row, 0);
  // The click picks the row that the next key press applies to; without it the key has no feature
  // to go to.
  wxGridEvent click(list->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, list, row, 0);
  list->ProcessWindowEvent(click);
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'K';
  key.SetShiftDown(true);
  key.SetEventObject(list);
  list->ProcessWindowEvent(key);
  EXPECT_EQ(Hotkey(kToggle), "Shift-K");
  // The refill keeps the row selected: Shift alone assigns nothing.
  key.m_keyCode = WXK_SHIFT;
  list->ProcessWindowEvent(key);
  EXPECT_EQ(Hotkey(kToggle), "Shift-K");
  EXPECT_TRUE(customizer->UnAssignActionHotkey(kToggle));
  EXPECT_EQ(Hotkey(kToggle), "");
}
