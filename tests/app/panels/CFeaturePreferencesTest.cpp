// The preferences dialog built in a test frame over the real command table, in a temporary HOME:
// its fields typed and its buttons pressed through the events the controls send, the preferences,
// the library, the textures and the preferences file as oracles; questions answered by the fake
// port, selectors by the test.
#include "app/panels/CFeaturePreferences.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/gui/WxAppTools.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlText.h"
#include "app/widgets/CJIXToggleButton.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/PanelTestFixtures.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Holds the dialog, its application and the helpers that act as the user. The helpers send a
// control's event and then drain the command queue, so that a test can read the preferences, the
// log and the controls right after the call.
class CFeaturePreferencesTest : public ::testing::Test {
protected:
  CFeaturePreferencesTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    // The parent handed to the dialog; it is never shown.
    main = new wxFrame(nullptr, wxID_ANY, "main");
    // Registration takes over the unique_ptr, so this pointer is borrowed and must not be deleted
    // here.
    feature = static_cast<CFeaturePreferences*>(
        &h.app.RegCustom(JIXID_CUSTOM_PREFERENCE_DIALOG_UI, "JIXID_CUSTOM_PREFERENCE_DIALOG_UI",
                         std::make_unique<CFeaturePreferences>(main, JIXID_CUSTOM_PREFERENCE_DIALOG_UI)));
    // Counting replaces the recolouring of windows, which lets a test tell one theme pass from
    // two.
    feature->applyTheme = [this] { ++themes; };
    // The fake port gets the real decoder, so a texture path is accepted or refused by what the
    // file really contains.
    h.port.decodeImage = &AppTools::DecodeImage;
  }
  ~CFeaturePreferencesTest() override
  {
    // The dialog is destroyed before the main frame that is its parent, and only if it exists.
    if (wxWindow* window = feature->GetWindow())
      window->Destroy();
    main->Destroy();
  }

  // Changes one value the way a script would, through the set command. The path starts with its
  // tree, as in "Prefs.Log.WriteCommandLog" or "Vars.UI.Display.DialogPreferencesShown"; the
  // change is complete when the call returns.
  void Set(const std::string& path, NJIX::CRef value)
  {
    h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
    ASSERT_TRUE(h.Drain());
  }
  // The dialog is opened by its variable and not by a direct call on the window, so the refresh
  // that follows the flag is exercised too.
  void Show() { Set("Vars.UI.Display.DialogPreferencesShown", NJIX::CRef(true)); }
  // Null when the dialog has no control of this ID, which the first test uses to find the settings
  // without one.
  wxWindow* Control(JIXIDS id) const { return feature->GetWindow()->FindWindow(int(id)); }
  template <class Kind>
  Kind* ControlAs(JIXIDS id) const
  {
    // A missing control or one of another kind is recorded as a failure and comes back as null.
    // ASSERT_NE cannot stand here because it needs a function that returns void.
    auto* control = dynamic_cast<Kind*>(Control(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  void Press(JIXIDS id)
  {
    paneltest::Click(h, Control(id), id);
  }
  void PressToggle(JIXIDS id)
  {
    auto* toggle = ControlAs<CJIXToggleButton>(id);
    ASSERT_NE(toggle, nullptr) << id;
    // The event carries the opposite of the state shown, so pressing a toggle that is on sends
    // "off".
    paneltest::ClickToggle(h, toggle, id, !toggle->value);
  }
  // Text typed into a number field's entry, then Enter.
  void TypeNumber(JIXIDS id, const wxString& text)
  {
    // The base class covers whole and fractional number fields alike.
    auto* field = ControlAs<CJIXCtrlNumberBase>(id);
    ASSERT_NE(field, nullptr);
    // ChangeValue alters the text without sending a text event, so the Enter event below is the
    // only thing that reports the new number.
    field->GetEntry()->ChangeValue(text);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetEntry()->GetId());
    enter.SetEventObject(field->GetEntry());
    enter.SetString(text);
    field->GetEntry()->GetEventHandler()->ProcessEvent(enter);
    // Events the control has queued must be delivered first, since handling them is what may post
    // a command; the drain then runs it.
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(h.Drain());
  }
  // Text typed into a text field, then Enter (the field queues its report).
  void TypeText(JIXIDS id, const std::string& text)
  {
    auto* field = ControlAs<CJIXCtrlText>(id);
    ASSERT_NE(field, nullptr);
    // Paths are kept as UTF-8 in std::string, so the conversion names the encoding instead of
    // relying on the locale.
    const wxString typed = wxString::FromUTF8(text);
    field->GetEntry()->ChangeValue(typed);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetEntry()->GetId());
    enter.SetEventObject(field->GetEntry());
    enter.SetString(typed);
    field->GetEntry()->GetEventHandler()->ProcessEvent(enter);
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(h.Drain());
  }
  // Sends the event that the window's close button would, then runs the commands the dialog posts
  // in answer.
  void Close()
  {
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, feature->GetWindow()->GetId());
    close.SetEventObject(feature->GetWindow());
    feature->GetWindow()->ProcessWindowEvent(close);
    ASSERT_TRUE(h.Drain());
  }
  std::vector<std::string> Asked() const
  {
    std::vector<std::string> asked;
    // The port logs every kind of event; the search from position 0 keeps those that begin with
    // "Ask ". The list covers the whole test, so a second question makes it two entries long.
    for (const std::string& event : h.port.Events())
      if (event.rfind("Ask ", 0) == 0)
        asked.push_back(event);
    return asked;
  }
  // The executed commands in script form, oldest first, such as a line that begins with
  // "JixSavePreferences(".
  std::vector<std::string> Script() const { return h.port.LinesOf(CAppPort::LOG_PLAIN); }
  const NJIX::CVal& Prefs() const { return h.app.GetPrefs(); }
  // Throws when the feature is no widget, so a wrong ID ends the test instead of yielding a null.
  CFeatureWidget& Widget(JIXIDS id) { return dynamic_cast<CFeatureWidget&>(feature->SetFeat(id)); }
  // A small PNG the texture decoder reads.
  fs::path WriteImage(const std::string& name, int width, int height) const
  {
    const fs::path path = home.Folder() / name;
    wxImage image(width, height);
    // Handlers are global to the process: the check keeps later tests from adding a second one.
    // AddHandler takes ownership of the object.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
      wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG));
    return path;
  }
  fs::path WriteFile(const std::string& name, fs::perms mode) const
  {
    const fs::path path = home.Folder() / name;
    std::ofstream(path) << "#!/bin/sh\n";
    // The mode is set once the content is written. It replaces whatever the process's umask gave
    // the new file, so a test for a missing execute bit does not depend on the environment.
    fs::permissions(path, mode);
    return path;
  }

  // Declared ahead of the harness, so the temporary HOME is in place before the application is
  // built and stays until the application is gone.
  apptest::CTempHome home;
  apptest::CAppHarness h;
  wxFrame* main = nullptr;
  CFeaturePreferences* feature = nullptr;
  // The number of theme passes so far, raised by the replacement set in the constructor.
  int themes = 0;
};

}

TEST_F(CFeaturePreferencesTest, TheDialogHoldsTheControlsInOrderAndShowsTheDefaults)
{
  // The window exists from registration on, before anything shows it; the lookups by ID below need
  // that.
  ASSERT_NE(feature->GetWindow(), nullptr);
  EXPECT_EQ(feature->GetWindow()->GetLabel(), "Preferences Dialog");
  const std::vector<JIXIDS> order{
      JIXID_PREFERENCES_ANTIALIAS_OFF_UI, JIXID_PREFERENCES_ANTIALIAS_ENABLED_UI, JIXID_PREFERENCES_ANTIALIAS_AUTO_UI,
      JIXID_PREFERENCES_NEAR_PLANE_UI, JIXID_PREFERENCES_FAR_PLANE_UI,
      JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI, JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_VIEW_CENTERED_UI,
      JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_MOUSE_CENTERED_UI, JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI,
      JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI, JIXID_PREFERENCES_DISPLAY_FRAME_RATE_UI,
      JIXID_PREFERENCES_INTERACTIVE_DISPLAY_LEVEL_UI, JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI,
      JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_TILE_COUNT_UI, JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI,
      JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI, JIXID_PREFERENCES_AUTOSAVE_ENABLED_UI,
      JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI,
      JIXID_PREFERENCES_AUTOSAVE_TIME_INTERVAL_UI, JIXID_PREFERENCES_AUTOSAVE_FILE_AMOUNT_UI,
      JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI, JIXID_PREFERENCES_FILE_SAVE_SUFFIX_UI,
      JIXID_PREFERENCES_RECENT_FILE_LIST_OPEN_3D_UI, JIXID_PREFERENCES_FBX_2010_UI, JIXID_PREFERENCES_FBX_2011_UI,
      JIXID_PREFERENCES_FBX_2012_UI, JIXID_PREFERENCES_FBX_2013_UI, JIXID_PREFERENCES_FBX_2014_UI,
      JIXID_PREFERENCES_FBX_2016_UI, JIXID_PREFERENCES_FBX_2017_UI, JIXID_PREFERENCES_FBX_USE_UV_SET_NAMES_UI,
      JIXID_PREFERENCES_FBX_PARTIAL_UV_SETS_UI, JIXID_PREFERENCES_FBX_DELETE_UNUSED_UV_SETS_UI,
      JIXID_PREFERENCES_EXPORT_IMPORT_ISLAND_DATA_UI, JIXID_PREFERENCES_LOG_WRITE_COMMAND_LOG_UI,
      JIXID_PREFERENCES_LOG_WRITE_GL_DEBUG_LOG_UI, JIXID_PREFERENCES_LOG_WRITE_EVENT_LOG_UI,
      JIXID_PREFERENCES_RESET_UI, JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_ON_LEFT_UI,
      JIXID_PREFERENCES_LAYOUT_OPTIONS_INFO_BAR_ON_TOP_UI, JIXID_PREFERENCES_LAYOUT_OPTIONS_HORIZONTAL_PANEL_BAR_ON_TOP_UI,
      JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_TWO_COLUMNS_UI, JIXID_PREFERENCES_COLOR_CONTRAST_UI,
      JIXID_PREFERENCES_UI_COLOR_BACKGROUND_UI, JIXID_PREFERENCES_UI_COLOR_FOREGROUND_UI,
      JIXID_PREFERENCES_VIEWPORT_COLORS_SELECTED_UI, JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_UV_UI,
      JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_UP_UI, JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_LOW_UI,
      JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_UI, JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLYS_UI,
      JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLY_EDGE_MODE_UI, JIXID_PREFERENCES_VIEWPORT_COLORS_BORDERS_UI};
  ASSERT_EQ(order.size(), 54u);
  // Compares the registration order as well as the set of children, so moving an entry fails here.
  EXPECT_EQ(feature->GetChildrenOrder(), order);
  // Five settings are only reachable through their names: no window control.
  const std::vector<JIXIDS> windowless{JIXID_PREFERENCES_LOG_WRITE_EVENT_LOG_UI, JIXID_PREFERENCES_LOG_WRITE_GL_DEBUG_LOG_UI,
                                       JIXID_PREFERENCES_INTERACTIVE_DISPLAY_LEVEL_UI,
                                       JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_TWO_COLUMNS_UI,
                                       JIXID_PREFERENCES_COLOR_CONTRAST_UI};
  for (const JIXIDS id : order) {
    const bool none = std::find(windowless.begin(), windowless.end(), id) != windowless.end();
    // Checks both directions: a listed setting that gains a control fails just as one that loses
    // its control does.
    EXPECT_EQ(Control(id) == nullptr, none) << id;
  }

  Show();
  EXPECT_TRUE(feature->GetWindow()->IsShown());
  // The defaults 2, "MouseCentered" and "" press one toggle of each row.
  const std::vector<std::pair<JIXIDS, bool>> pressed{
      {JIXID_PREFERENCES_ANTIALIAS_OFF_UI, false},
      {JIXID_PREFERENCES_ANTIALIAS_AUTO_UI, true},
      {JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI, false},
      {JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_MOUSE_CENTERED_UI, true},
      {JIXID_PREFERENCES_FBX_2014_UI, false},
      {JIXID_PREFERENCES_FBX_2017_UI, true}};
  for (const auto& [id, on] : pressed)
    EXPECT_EQ(ControlAs<CJIXToggleButton>(id)->value, on) << id;
  EXPECT_EQ(ControlAs<CJIXCtrlInt>(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI)->GetIntValue(), 2000);

  // Pressing a pressed toggle keeps it pressed: the row always has one on.
  PressToggle(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI);
  EXPECT_EQ(Prefs().GetString("Viewport.OrbitMode"), "Trackball");
  // The toggle is on by now, so this press sends "off". The panel must neither clear the
  // preference nor leave the row without a choice.
  PressToggle(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI);
  EXPECT_EQ(Prefs().GetString("Viewport.OrbitMode"), "Trackball");
  EXPECT_TRUE(ControlAs<CJIXToggleButton>(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI)->value);
  EXPECT_FALSE(ControlAs<CJIXToggleButton>(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_MOUSE_CENTERED_UI)->value);

  // The OpenGL debug switch follows the command log switch.
  EXPECT_FALSE(CFeature::ReadCondition(Widget(JIXID_PREFERENCES_LOG_WRITE_GL_DEBUG_LOG_UI).GetEnableCondition()));
  // The log switch is changed through the command and the condition is read afresh, so the second
  // reading needs no explicit refresh.
  Set("Prefs.Log.WriteCommandLog", NJIX::CRef(true));
  EXPECT_TRUE(CFeature::ReadCondition(Widget(JIXID_PREFERENCES_LOG_WRITE_GL_DEBUG_LOG_UI).GetEnableCondition()));
}

// Every check box shows its whole caption beside its square: a caption is drawn within the box's
// own width, so the box must be as wide as both.
TEST_F(CFeaturePreferencesTest, CheckBoxesShowTheirWholeCaption)
{
  Show();
  // Lets pending layout and size events run, so the widths measured below are final.
  wxYield();
  struct CCase {
    JIXIDS id;
    const char* caption;
  };
  const std::vector<CCase> cases = {
      {JIXID_PREFERENCES_DISPLAY_FRAME_RATE_UI, "Display Frame Rate"},
      {JIXID_PREFERENCES_LAYOUT_OPTIONS_HORIZONTAL_PANEL_BAR_ON_TOP_UI, "Horizontal panel bar on top"},
      {JIXID_PREFERENCES_AUTOSAVE_ENABLED_UI, "Enabled"},
      {JIXID_PREFERENCES_EXPORT_IMPORT_ISLAND_DATA_UI, "Import and export island groups and properties"},
      {JIXID_PREFERENCES_FBX_DELETE_UNUSED_UV_SETS_UI, "FBX Delete unused UV sets"},
      {JIXID_PREFERENCES_LOG_WRITE_COMMAND_LOG_UI, "Write command log"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.caption);
    auto* box = ControlAs<CJIXCheckBox>(c.id);
    ASSERT_NE(box, nullptr);
    // The box needs room for the caption, the square and 4 more pixels; a narrower one would cut
    // off the end of the text.
    EXPECT_GE(box->GetClientSize().x, box->GetTextExtent(c.caption).x + box->GetSquareSize().x + 4);
  }
}

TEST_F(CFeaturePreferencesTest, ACheckerboardChangeRegeneratesTheTextureAtOnce)
{
  Show();
  // 20 repetitions over 400 pixels: cells of 10 pixels, the top-left one dark.
  TypeNumber(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI, "400");
  EXPECT_EQ(Prefs().GetInt("Viewport.CheckBoard.Resolution"), 400);
  // One repetition is a dark and a light cell, so 20 of them make 40 cells and 400 / 40 = 10
  // pixels each.
  const CTextureImage& texture = h.app.GetCheckTex();
  ASSERT_EQ(texture.GetWidth(), 400u);
  ASSERT_EQ(texture.GetHeight(), 400u);
  // Fetches the texture on every call and not through the reference above, so it reads the
  // regenerated image after the second change too. The first channel is enough for a grey pixel.
  const auto grey = [&](unsigned x, unsigned y) { return int(h.app.GetCheckTex().Pixel(x, y)[0]); };
  EXPECT_EQ(grey(0, 0), 100);
  EXPECT_EQ(grey(9, 9), 100);
  EXPECT_EQ(grey(10, 0), 255);
  // One cell right and one cell down: the two colour changes cancel out and the pixel is dark
  // again.
  EXPECT_EQ(grey(10, 10), 100);
  // Column 399 lies in cell 39, an odd one, so the row ends light and the pattern joins seamlessly
  // when it is repeated.
  EXPECT_EQ(grey(399, 0), 255);

  // The tile count likewise, with the stored resolution: 4 repetitions give cells of 50 pixels.
  TypeNumber(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_TILE_COUNT_UI, "4");
  EXPECT_EQ(Prefs().GetInt("Viewport.CheckBoard.TileCount"), 4);
  ASSERT_EQ(h.app.GetCheckTex().GetWidth(), 400u);
  // 4 repetitions are 8 cells, and 400 / 8 = 50: column 49 is the last of the dark cell and column
  // 50 the first of the light one.
  EXPECT_EQ(grey(49, 0), 100);
  EXPECT_EQ(grey(50, 0), 255);
  EXPECT_EQ(grey(50, 50), 100);
}

TEST_F(CFeaturePreferencesTest, UndoSizeZeroReinitialisesTheLibraryAndIsWrittenBack)
{
  Show();
  // Starting from 20 makes sure that the 0 read below comes from the typed value.
  ASSERT_EQ(h.app.GetLib().GetUndoHistorySize(), 20u);
  // Zero is a valid size here and must not be taken for "not set" and replaced by the default.
  TypeNumber(JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI, "0");
  EXPECT_EQ(h.app.GetLib().GetUndoHistorySize(), 0u);
  EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 0);
  // The library's size alone would not show how it was changed; the log has to hold an
  // initialisation call that carries the new size.
  bool initLogged = false;
  for (const std::string& line : Script())
    initLogged = initLogged || (line.find("JixInitLib(") == 0 && line.find("UndoHistorySize=0") != std::string::npos);
  EXPECT_TRUE(initLogged);

  // Typed beyond the limit: the field holds it to 100, and so does the library.
  TypeNumber(JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI, "250");
  EXPECT_EQ(h.app.GetLib().GetUndoHistorySize(), 100u);
  EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 100);
}

TEST_F(CFeaturePreferencesTest, NumbersTypedOutsideTheLimitsAreClamped)
{
  Show();
  TypeNumber(JIXID_PREFERENCES_AUTOSAVE_TIME_INTERVAL_UI, "0");
  // The lower limit is 1. The preference and the field are both checked, since the field has to
  // show the value that was stored and not the 0 that was typed.
  EXPECT_EQ(Prefs().GetInt("AutoSave.TimeInterval"), 1);
  EXPECT_EQ(ControlAs<CJIXCtrlInt>(JIXID_PREFERENCES_AUTOSAVE_TIME_INTERVAL_UI)->GetIntValue(), 1);
  TypeNumber(JIXID_PREFERENCES_NEAR_PLANE_UI, "0.5");
  // 0.5 lies above the upper limit of the near plane, so the limit itself, 0.04, is stored.
  EXPECT_DOUBLE_EQ(Prefs().GetDouble("Viewport.NearPlane"), 0.04);
}

TEST_F(CFeaturePreferencesTest, ClosingSavesAPrivatePreferencesFileAndHidesTheDialog)
{
  Show();
  ASSERT_TRUE(feature->GetWindow()->IsShown());
  // No file may exist yet, so the one found after closing was written by the close.
  ASSERT_FALSE(fs::exists(home.PrefsFile()));
  Close();
  ASSERT_TRUE(fs::exists(home.PrefsFile()));
  struct stat status {};
  ASSERT_EQ(::stat(home.PrefsFile().c_str(), &status), 0);
  // The mask leaves only the permission bits: the owner may read and write, and group and others
  // have no access.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogPreferencesShown"));
  // Closing hides the dialog but keeps its window, so the feature's pointer stays valid and the
  // dialog can be shown again.
  ASSERT_NE(feature->GetWindow(), nullptr);
  EXPECT_FALSE(feature->GetWindow()->IsShown());
  // The save comes before the flag.
  const std::vector<std::string> lines = Script();
  const auto save = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.find("JixSavePreferences(") == 0; });
  // "false" is part of the search because Show() has logged a line for the same variable with
  // true.
  const auto hide = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("DialogPreferencesShown") != std::string::npos && line.find("false") != std::string::npos;
  });
  // Both lines must have been found before their positions are compared; a search that failed
  // would give the end of the list as a position.
  ASSERT_NE(save, lines.end());
  ASSERT_NE(hide, lines.end());
  EXPECT_LT(save - lines.begin(), hide - lines.begin());
}

TEST_F(CFeaturePreferencesTest, ResetAsksFirstAndThenShowsTheDefaults)
{
  Show();
  // Two settings leave their defaults first, a toggle and a number, so that the reset has
  // something to undo in both kinds of control.
  PressToggle(JIXID_PREFERENCES_ANTIALIAS_OFF_UI);
  TypeNumber(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI, "300");
  ASSERT_EQ(Prefs().GetInt("Viewport.AntialiasMode"), 0);

  // Declined: nothing changes.
  h.port.answer = CAppPort::ANSWER_NO;
  Press(JIXID_PREFERENCES_RESET_UI);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_NE(Asked().front().find("cannot be undone"), std::string::npos);
  EXPECT_EQ(Prefs().GetInt("Viewport.AntialiasMode"), 0);
  EXPECT_EQ(Prefs().GetInt("Viewport.CheckBoard.Resolution"), 300);

  h.port.answer = CAppPort::ANSWER_YES;
  Press(JIXID_PREFERENCES_RESET_UI);
  // The list of questions is cumulative: one from the declined press and one from this press.
  EXPECT_EQ(Asked().size(), 2u);
  EXPECT_EQ(Prefs().GetInt("Viewport.AntialiasMode"), 2);
  EXPECT_EQ(Prefs().GetInt("Viewport.CheckBoard.Resolution"), 2000);
  // The controls have to follow as well: a reset that changed only the preferences would leave the
  // old toggle pressed and 300 in the field.
  EXPECT_TRUE(ControlAs<CJIXToggleButton>(JIXID_PREFERENCES_ANTIALIAS_AUTO_UI)->value);
  EXPECT_FALSE(ControlAs<CJIXToggleButton>(JIXID_PREFERENCES_ANTIALIAS_OFF_UI)->value);
  EXPECT_EQ(ControlAs<CJIXCtrlInt>(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI)->GetIntValue(), 2000);
}

TEST_F(CFeaturePreferencesTest, PathsAreCheckedBeforeTheyAreStored)
{
  Show();
  // The three kinds of path need files that fail for one reason at a time: this script has the
  // execute bit, while the text file below has neither that bit nor image content.
  const fs::path program = WriteFile("editor.sh", fs::perms::owner_all);
  const fs::path text = WriteFile("notes.txt", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path image = WriteImage("grid.png", 8, 4);
  const fs::path folder = home.Folder() / "saves";
  fs::create_directories(folder);
  const std::string missing = (home.Folder() / "missing").string();
  // One row types a path into a field. The rows run in order over the same dialog, so each starts
  // from the value that the row before it left.
  struct CCase {
    const char* name;
    JIXIDS field;
    const char* key;
    std::string typed;
    bool accepted;
  };
  const std::vector<CCase> cases{
      {"editor missing", JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI, "ExternalTextEditor.Path", missing, false},
      {"editor not executable", JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI, "ExternalTextEditor.Path",
       text.string(), false},
      {"editor a folder", JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI, "ExternalTextEditor.Path", folder.string(),
       false},
      {"editor a program", JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI, "ExternalTextEditor.Path",
       program.string(), true},
      {"folder missing", JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, "AutoSave.FolderPath", missing, false},
      {"folder a file", JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, "AutoSave.FolderPath", text.string(), false},
      {"folder writable", JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, "AutoSave.FolderPath", folder.string(), true},
      {"texture missing", JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, "Viewport.GridTexturePath", missing, false},
      {"texture not an image", JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, "Viewport.GridTexturePath", text.string(),
       false},
      {"texture an image", JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, "Viewport.GridTexturePath", image.string(), true},
      // Empty stands for the built-in choice.
      {"texture cleared", JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, "Viewport.GridTexturePath", "", true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each row, because an accepted path becomes the value that a later refusal
    // would have to keep.
    const std::string before = Prefs().GetString(c.key);
    // The port keeps the boxes of earlier rows, so a new one shows as a difference in the count.
    const std::size_t boxes = h.port.BoxTitles().size();
    TypeText(c.field, c.typed);
    if (c.accepted) {
      EXPECT_EQ(Prefs().GetString(c.key), c.typed);
      // An accepted path is stored silently. The cleared texture follows the accepted image, so
      // the empty text really replaces a stored path.
      EXPECT_EQ(h.port.BoxTitles().size(), boxes);
    } else {
      EXPECT_EQ(Prefs().GetString(c.key), before);
      // Exactly one box for each refusal; the assertion also guards the reads of the last title
      // and text below.
      ASSERT_EQ(h.port.BoxTitles().size(), boxes + 1);
      EXPECT_EQ(h.port.BoxTitles().back(), "Preferences");
      // The message names the path that was refused, and not the value that was kept.
      EXPECT_NE(h.port.BoxTexts(CAppPort::BOX_ERROR).back().find(c.typed), std::string::npos);
      // The field shows the kept value again.
      EXPECT_EQ(ControlAs<CJIXCtrlText>(c.field)->GetValue(), wxString::FromUTF8(before));
    }
  }
  // Root may write to a folder whatever its mode says, so this case would not be refused when the
  // tests run as root.
  if (::geteuid() != 0) {
    const fs::path locked = home.Folder() / "locked";
    fs::create_directories(locked);
    // The folder exists and can be listed and entered; only writing to it fails, which leaves the
    // write check as the reason for the refusal.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    TypeText(JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, locked.string());
    // The folder has to be locked only while its path is judged, so the full rights return before
    // the expectations.
    fs::permissions(locked, fs::perms::owner_all);
    // The path accepted by the "folder writable" row is still in place.
    EXPECT_EQ(Prefs().GetString("AutoSave.FolderPath"), folder.string());
    EXPECT_NE(h.port.BoxTexts(CAppPort::BOX_ERROR).back().find("is not writable"), std::string::npos);
  }
}

TEST_F(CFeaturePreferencesTest, TheGridTextureLoadsWithSlashesFromTheFieldAndTheBrowser)
{
  Show();
  // Width and height differ, so swapped dimensions would be noticed.
  const fs::path image = WriteImage("grid.png", 8, 4);
  std::string typed = image.string();
  // The path is typed with backslashes, yet the preference has to hold the slashed form, which is
  // also the one that opens the file.
  std::replace(typed.begin(), typed.end(), '/', '\\');
  TypeText(JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, typed);
  EXPECT_EQ(Prefs().GetString("Viewport.GridTexturePath"), image.string());
  EXPECT_EQ(h.app.GetGridTex().GetWidth(), 8u);
  EXPECT_EQ(h.app.GetGridTex().GetHeight(), 4u);

  // The browser offers the decoded formats only, with the hotkeys off while it is open.
  std::string filter;
  std::vector<bool> hotkeys;
  // Another size than the first image, so the texture's width tells which file is loaded.
  const fs::path other = WriteImage("other.png", 6, 2);
  // Stands in for the file selector. It records what it was offered and the hotkey switches made
  // up to that moment, then returns a path as if the user had picked it.
  feature->chooseFile = [&](const std::string& message, const std::string& offered) {
    EXPECT_EQ(message, "Loading a texture file");
    filter = offered;
    hotkeys = h.port.accelerators;
    return other.string();
  };
  Press(JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI);
  EXPECT_EQ(Prefs().GetString("Viewport.GridTexturePath"), other.string());
  EXPECT_EQ(h.app.GetGridTex().GetWidth(), 6u);
  // One switch, to off, had been made when the selector opened. The last switch after it closed is
  // to on, so the hotkeys work again.
  EXPECT_EQ(hotkeys, std::vector<bool>{false});
  EXPECT_EQ(h.port.accelerators.back(), true);
  EXPECT_EQ(filter.find("*.*"), std::string::npos) << filter;
  EXPECT_NE(filter.find("*.png"), std::string::npos) << filter;
  // Every pattern offered names a format a toolkit handler decodes.
  wxArrayString parts = wxSplit(wxString::FromUTF8(filter), '|');
  // The filter alternates between descriptions and patterns, as in "PNG file (*.png)|*.png", so
  // the patterns stand at the odd positions.
  for (std::size_t i = 1; i < parts.size(); i += 2)
    for (const wxString& pattern : wxSplit(parts[i], ';')) {
      ASSERT_TRUE(pattern.StartsWith("*.")) << pattern;
      // Dropping the first two characters turns "*.png" into "png", and the lookup then goes by
      // extension for a handler of whatever image type.
      EXPECT_NE(wxImage::FindHandler(pattern.Mid(2), wxBITMAP_TYPE_ANY), nullptr) << pattern;
    }

  // A file the browser returns that is no image is refused like a typed one; Cancel changes nothing.
  const fs::path text = WriteFile("notes.txt", fs::perms::owner_read | fs::perms::owner_write);
  // The empty string is what the selector returns on Cancel.
  for (const std::string& chosen : {text.string(), std::string()}) {
    feature->chooseFile = [&](const std::string&, const std::string&) { return chosen; };
    Press(JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI);
    EXPECT_EQ(Prefs().GetString("Viewport.GridTexturePath"), other.string());
  }
  // One box in the whole test: the text file caused it, and Cancel added none.
  EXPECT_EQ(h.port.BoxTitles(), std::vector<std::string>{"Preferences"});
}

TEST_F(CFeaturePreferencesTest, TheEditorAndFolderBrowsersStoreCheckedPaths)
{
  Show();
  const fs::path program = WriteFile("editor.sh", fs::perms::owner_all);
  std::string filter;
  feature->chooseFile = [&](const std::string& message, const std::string& offered) {
    EXPECT_EQ(message, "Text editor program path");
    filter = offered;
    return program.string();
  };
  // The path picked here is a file with the execute bit, so it passes the same kind of check as a
  // typed one and is stored.
  Press(JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI);
  EXPECT_EQ(filter, "*");
  EXPECT_EQ(Prefs().GetString("ExternalTextEditor.Path"), program.string());

  const fs::path folder = home.Folder() / "saves";
  fs::create_directories(folder);
  std::string chosen = folder.string();
  // The selector captures the path by reference, so assigning a new one below changes its answer
  // without replacing the function.
  feature->chooseFolder = [&](const std::string& message) {
    EXPECT_EQ(message, "Auto save folder path");
    return chosen;
  };
  Press(JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI);
  EXPECT_EQ(Prefs().GetString("AutoSave.FolderPath"), folder.string());
  chosen = (home.Folder() / "missing").string();
  Press(JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI);
  // The missing folder is refused and the earlier choice stays; the single box below belongs to
  // this refusal.
  EXPECT_EQ(Prefs().GetString("AutoSave.FolderPath"), folder.string());
  EXPECT_EQ(h.port.BoxTitles(), std::vector<std::string>{"Preferences"});
}

TEST_F(CFeaturePreferencesTest, TheFbxHelpTextsNameTheFileVersionsTheWriterWrites)
{
  const std::string fallback = "TalvoUV's FBX writer has no file version for this choice: FBX files are exported in "
                               "its default file version, FBX 7.4.";
  // 2010 has no file version of its own and gets the fallback text. 2014 and 2017 both lead to FBX
  // 7.4, the first by naming it and the second as the writer's default, so their texts differ.
  const std::vector<std::pair<JIXIDS, std::string>> cases{
      {JIXID_PREFERENCES_FBX_2010_UI, fallback},
      {JIXID_PREFERENCES_FBX_2011_UI, "Export FBX files in file version FBX 7.1."},
      {JIXID_PREFERENCES_FBX_2012_UI, "Export FBX files in file version FBX 7.2."},
      {JIXID_PREFERENCES_FBX_2013_UI, "Export FBX files in file version FBX 7.3."},
      {JIXID_PREFERENCES_FBX_2014_UI, "Export FBX files in file version FBX 7.4."},
      {JIXID_PREFERENCES_FBX_2016_UI, "Export FBX files in file version FBX 7.5."},
      {JIXID_PREFERENCES_FBX_2017_UI, "Export FBX files in the default file version of TalvoUV's FBX writer, FBX 7.4."}};
  // The ID is printed on a mismatch, since several of the texts differ in one digit only.
  for (const auto& [id, help] : cases)
    EXPECT_EQ(Widget(id).GetHelp(), help) << id;
}

TEST_F(CFeaturePreferencesTest, TheThemeFollowsTheContrastAndTheColoursWhileHidden)
{
  // The first refresh finds all three different from the start values: one pass over the window
  // applies them together.
  Set("Prefs.Log.WriteEventLog", NJIX::CRef(true));
  // The preference that was set has nothing to do with the theme; it only causes the first
  // refresh.
  EXPECT_EQ(themes, 1);
  Set("Prefs.UI.Color.Contrast", NJIX::CRef(1.5));
  EXPECT_EQ(themes, 2);
  Set("Prefs.UI.Color.Background", NJIX::CRef(NJIX::CVector3(0.5, 0.25, 0.0)));
  EXPECT_EQ(themes, 3);
  Set("Prefs.Viewport.DisplayFPS", NJIX::CRef(true));
  // A refresh for an unrelated preference must not run another pass over the window.
  EXPECT_EQ(themes, 3);
  // Two of them in one change: applied once.
  h.app.GetPrefs().Add("UI.Color.Contrast", NJIX::CRef(0.75));
  h.app.GetPrefs().Add("UI.Color.Foreground", NJIX::CRef(NJIX::CVector3(0.9, 0.9, 0.8)));
  // The two values above were written directly, without a command and its refresh in between, so
  // this call meets both changes at once and must still apply the theme just once.
  feature->UpdateFromData(NJIX::CRef());
  EXPECT_EQ(themes, 4);
  // Nothing has changed since the last call: the applied values must have been remembered, or
  // every refresh would recolour the window.
  feature->UpdateFromData(NJIX::CRef());
  EXPECT_EQ(themes, 4);
  // The dialog was never shown in this test, so all the passes counted above ran while it was
  // hidden.
  ASSERT_FALSE(feature->GetWindow()->IsShown());

  // A theme colour of another type is named, not read as a colour.
  h.app.GetPrefs().Add("UI.Color.Foreground", NJIX::CRef("grey"));
  // The error is caught by hand because its text is examined: it has to name the full path of the
  // setting. EXPECT_THROW would check the type alone.
  try {
    feature->UpdateFromData(NJIX::CRef());
    ADD_FAILURE() << "no error for a text colour";
  } catch (const NJIX::CExBadType& error) {
    EXPECT_NE(error.Msg().find("Prefs.UI.Color.Foreground"), std::string::npos) << error.Msg();
  }
  // The error leaves before the theme is applied, so a colour of the wrong type does not cause a
  // pass.
  EXPECT_EQ(themes, 4);
}

TEST(CFeaturePreferences, TheImageWildcardListsEveryFormatAndAllOfThemFirst)
{
  // The combined entry collects the extensions in the order of the formats. A format without
  // extensions, like "none", leaves no trace: no entry of its own and no empty pattern in the
  // first one.
  EXPECT_EQ(CFeaturePreferences::ImageWildcard({{"PNG file", {"png"}}, {"JPEG file", {"jpg", "jpeg"}}, {"none", {}}}),
            "Image files (*.png;*.jpg;*.jpeg)|*.png;*.jpg;*.jpeg|PNG file (*.png)|*.png|JPEG file (*.jpg;*.jpeg)|"
            "*.jpg;*.jpeg");
}
