/*
 * Drives the script launcher panel through its own buttons, with a test harness around the
 * application. A press sends a button event to the panel, Drain lets the resulting commands and
 * scripts finish, and published output is handed back to the launcher. The checks then read the
 * preferences, the tooltips, the script's output and the arguments an external program received.
 */
#include "app/panels/CFeatureScriptLauncher.h"

#include "app/commands/CCommandSet.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/ArgvRecorder.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>

#include <fstream>
#include <memory>

namespace {

using apptest::CAppHarness;
using apptest::CTempHome;

class CFeatureScriptLauncherTest : public ::testing::Test {
protected:
  CFeatureScriptLauncherTest()
  {
    h.app.RegisterFeatures();
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    // Without this link the launcher would not receive the output published through the harness's
    // port.
    h.port.onPublish = [this](const NJIX::CRef& output) { launcher.UpdateFromData(output); };
    main = new wxFrame(nullptr, wxID_ANY, "main");
    panel = CreateScriptLauncherWindow(launcher, main);
  }
  ~CFeatureScriptLauncherTest() override { main->Destroy(); }

  wxButton* Button(int id) const { return wxDynamicCast(panel->FindWindow(id), wxButton); }
  void Press(int id)
  {
    // A fatal assertion leaves only this helper, so a missing button is reported by its id and the
    // test body carries on.
    wxButton* button = Button(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }

  CTempHome home;
  CAppHarness h;
  CFeatureScriptLauncher launcher{h.app};
  wxFrame* main = nullptr;
  wxWindow* panel = nullptr;
};

}

TEST_F(CFeatureScriptLauncherTest, PanelHoldsThreeRowsOfEightButtons)
{
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), JIXID_CUSTOM_SCRIPT_LAUNCHER_UI);
  for (int slot = 0; slot < CScriptLauncher::kSlots; ++slot) {
    SCOPED_TRACE(slot);
    // Buttons are found by adding the slot to the id of slot 0, so the ids of each kind must be
    // consecutive: slot 3 is the S0 id plus 3, labelled S3.
    ASSERT_NE(Button(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + slot), nullptr);
    EXPECT_EQ(Button(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + slot)->GetLabel(), wxString::Format("S%d", slot));
    EXPECT_EQ(Button(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI + slot)->GetLabel(), "Ed");
    EXPECT_EQ(Button(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI + slot)->GetLabel(), "...");
  }
}

TEST_F(CFeatureScriptLauncherTest, ButtonsRunEditAndDefineTheirSlot)
{
  // "...": the chosen path goes to the preferences and into the run button's tooltip.
  const std::string script = (home.Folder() / "it's a \"script\".lua").string();
  std::ofstream(script) << "print('launched')\n";
  // The callback supplies the path, so no dialog has to be answered. The spaces and both kinds of
  // quote in the name expose a step that splits or misquotes it.
  launcher.chooseScript = [&](bool) { return script; };
  Press(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI + 5);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetPrefs().GetString("UI.ScriptLauncher.S5Path"), script);
  EXPECT_EQ(launcher.GetRunButton(5)->GetToolTipText(), wxString::FromUTF8("Run " + script));
  EXPECT_EQ(launcher.GetRunButton(4)->GetToolTipText(), "Run ");

  // "S5" runs the script on the script thread.
  Press(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + 5);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_COMMENT), std::vector<std::string>{"launched"});

  // "Ed" opens it in the external editor, the path as one argument.
  const apptest::CArgvRecorder editor(home.Folder() / "editor folder", "my editor");
  h.app.GetPrefs().SetString("ExternalTextEditor.Path") = editor.Program().string();
  Press(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI + 5);
  // A path split at its spaces would give a different record from "1" followed by the whole path.
  EXPECT_EQ(editor.WaitForRecord(), (std::vector<std::string>{"1", script}));
}
