// Controls built from registered features: a panel made by the factories shows the values a set
// command wrote and writes back what the user changes, through the real command queue; menu items
// follow the features' kinds; an expandable panel collapses through its toggle.
#include "app/widgets/NWxFeatureControls.h"

#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CFeaturePanel.h"
#include "app/widgets/CIconManager.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXColorMapWindow.h"
#include "app/widgets/CJIXColorPicker.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlText.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/widgets/MosaicFixtures.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include <memory>
#include <typeinfo>

namespace {

using apptest::CAppHarness;

// Ids no registration of the application uses.
constexpr JIXIDS kPanel = JIXIDS(9200);
constexpr JIXIDS kAngle = JIXIDS(9201);
constexpr JIXIDS kProfile = JIXIDS(9202);
constexpr JIXIDS kTexturePath = JIXIDS(9203);
constexpr JIXIDS kShowTool = JIXIDS(9204);
constexpr JIXIDS kColour = JIXIDS(9205);
constexpr JIXIDS kLegend = JIXIDS(9206);
constexpr JIXIDS kModeAvailable = JIXIDS(9207);
constexpr JIXIDS kModeOther = JIXIDS(9208);
constexpr JIXIDS kPlain = JIXIDS(9209);
// Registered by the collapse test on the application itself, not below the test panel.
constexpr JIXIDS kGroupToggle = JIXIDS(9210);

// Without `fixed` the binding simply carries the value at `path`. With it, as for the radios,
// choosing the control writes that fixed value.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// A panel whose window holds one control of every factory, each child bound to a variable.
class CTestPanel : public CFeaturePanel {
public:
  // The factories look children up by id and throw for an unknown one, so this has to run before
  // `CreateWindow`.
  void Register()
  {
    RegDouble(kAngle, "JIXID_TEST_ANGLE_UI", Bound("Vars.Transform.RotWInc"), "Angle", "Rotation step", 0, 360, 0,
              180, 5);
    RegInt(kProfile, "JIXID_TEST_PROFILE_UI", Bound("Vars.Proportional.FallOffProfileType"), "Profile",
           "Fall-off profile", 0, 9, 0, 5);
    RegString(kTexturePath, "JIXID_TEST_TEXTURE_PATH_UI", Bound("Vars.UserTexture.Path"), "Texture", "Texture file");
    RegToggle(kShowTool, "JIXID_TEST_SHOW_TOOL_UI", Bound("Vars.Transform.ShowTool"), "Show Tool", "Alt-T",
              "Shows the tool", 3, 2);
    RegColorPicker(kColour, "JIXID_TEST_COLOUR_UI", Bound("Prefs.Viewport.Colors.Selected"), "Selected",
                   "Colour of the selection");
    // The filler numbers its calls, so a legend's text tells whether this filler or a later one
    // answered, and in which order. It captures the panel, so no legend may call it after the
    // panel is gone.
    RegColorMap(
        kLegend, "JIXID_TEST_LEGEND_UI",
        [this](std::string& text, float& low, float& high, std::function<CColour(float)>&) {
          text = "fill " + std::to_string(++fills);
          low = 0;
          high = 2;
        },
        "Legend", "Stretch colours");
    // The two radios share one path and differ only in their fixed value. Each shows as on while
    // the path holds its own value, which makes them exclude each other.
    RegRadio(kModeAvailable, "JIXID_TEST_MODE_AVAILABLE_UI",
             Bound("Vars.DistributeSpace.Mode", NJIX::CVal("Available")), "Available", "", "Spread in free space",
             -1, -1);
    RegRadio(kModeOther, "JIXID_TEST_MODE_OTHER_UI", Bound("Vars.DistributeSpace.Mode", NJIX::CVal("Other")),
             "Other", "", "Spread otherwise", -1, -1);
    // A bare `CFeature` and not a `CFeatureWidget`, so that a factory's cast to the latter fails.
    RegCustom(kPlain, "JIXID_TEST_PLAIN_UI", std::make_unique<CFeature>());
  }

  // Puts the controls in one column and keeps a pointer to each. A second call would overwrite
  // those pointers, leaving the earlier window's controls reachable only through their features.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override
  {
    wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Each argument below is an assignment, so one expression both stores the control in its
    // member and adds it to the column.
    const auto add = [column](wxWindow* control) { column->Add(control, 0, wxEXPAND); };
    add(angle = NWxFeatureControls::CreateCtrlDouble(*this, window, kAngle, wxDefaultSize, 0, "Angle"));
    add(profile = NWxFeatureControls::CreateCtrlInt(*this, window, kProfile, wxDefaultSize, 0, ""));
    wxArrayString profiles;
    for (const char* name : {"0", "1", "2", "3", "4", "5"})
      profiles.Add(name);
    // A second control on the same feature as the integer field: a change made through one has to
    // appear in the other. The choice's entries are the numbers themselves, so index and value
    // agree.
    add(profileChoice = NWxFeatureControls::CreateChoice(*this, window, kProfile, profiles, "", wxDefaultSize, 0));
    add(texturePath = NWxFeatureControls::CreateCtrlString(*this, window, kTexturePath, "", wxDefaultSize, 0));
    // The box, the button and the icon button share one toggle feature, which therefore has three
    // windows to refresh.
    add(showToolBox = NWxFeatureControls::CreateCheckBox(*this, window, kShowTool, "", wxDefaultSize, 0));
    add(showToolButton = NWxFeatureControls::CreateButton(*this, window, kShowTool, "", wxDefaultSize, 0));
    add(showToolIcon = NWxFeatureControls::CreateBitmapButton(*this, window, kShowTool, wxDefaultSize, 0, "Tool"));
    add(colour = NWxFeatureControls::CreateColorPicker(*this, window, kColour, "", wxDefaultSize, 0));
    add(legend = NWxFeatureControls::CreateColorMapWindow(*this, window, kLegend, ""));
    add(modeAvailable = NWxFeatureControls::CreateButton(*this, window, kModeAvailable, "", wxDefaultSize, 0));
    add(modeOther = NWxFeatureControls::CreateButton(*this, window, kModeOther, "", wxDefaultSize, 0));
    window->SetSizer(column);
    // Fits the window to the column and makes that its minimum size.
    column->SetSizeHints(window);
    return window;
  }

  // These controls belong to their parent window, so the pointers dangle once the fixture destroys
  // the panel's children.
  CJIXCtrlDouble* angle = nullptr;
  CJIXCtrlInt* profile = nullptr;
  CJIXChoice* profileChoice = nullptr;
  CJIXCtrlText* texturePath = nullptr;
  CJIXCheckBox* showToolBox = nullptr;
  wxWindow* showToolButton = nullptr;
  wxWindow* showToolIcon = nullptr;
  CJIXColorPicker* colour = nullptr;
  CJIXColorMapWindow* legend = nullptr;
  wxWindow* modeAvailable = nullptr;
  wxWindow* modeOther = nullptr;
  // Counts calls of the registered legend filler; a replaced filler leaves it alone.
  int fills = 0;
};

// Joins the application harness, an icon mosaic on disk and the test panel. Commands are only
// queued when posted, so a test has to drain the harness before it looks at variables or controls.
class NWxFeatureControlsTest : public widgettest::CControlTest {
protected:
  NWxFeatureControlsTest()
  {
    h.app.RegisterFeatures();
    // Makes the real set command available under the id that `Set` posts.
    h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    auto owned = std::make_unique<CTestPanel>();
    // The plain pointer is taken before ownership moves to the application in the next line.
    feature = owned.get();
    h.app.RegCustom(kPanel, "JIXID_CUSTOM_TEST_PANEL_UI", std::move(owned));
    feature->SetLabel("Test Panel");
    feature->SetHelp("Every control");
    feature->Register();
    const wxString mosaic = wxString::FromUTF8((home.Folder() / "mosaic.png").string());
    // The picture must be on disk before the icon manager loads it. `EXPECT` is used because the
    // `ASSERT` macros return from the function, which a constructor does not permit.
    EXPECT_TRUE(widgettest::SaveMosaic(mosaic.utf8_string()));
    icons.LoadImage(mosaic);
    // The factories keep using this manager, which is a member of the fixture, so the destructor
    // has to take it back.
    NWxFeatureControls::SetIconManager(&icons);
  }
  ~NWxFeatureControlsTest() override
  {
    // The controls go now, while their features exist: the frame itself goes only at the next idle
    // step, when a later test's event loop could still paint a legend whose filler is gone.
    panel->DestroyChildren();
    // The members are destroyed after this body, so the global setting is cleared while `icons`
    // still exists.
    NWxFeatureControls::SetIconManager(nullptr);
  }

  // The set command a script or another control would post, run through the queue.
  void Set(const std::string& path, NJIX::CRef value)
  {
    h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
    // A failed `ASSERT` leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(h.Drain());
  }

  // The reference cast throws `std::bad_cast` for a child that is not a `CFeatureWidget`, such as
  // `kPlain`.
  CFeatureWidget& Widget(JIXIDS id) { return dynamic_cast<CFeatureWidget&>(feature->SetFeat(id)); }

  // Members go in reverse order: the icons first, then the harness with its features, and the
  // folder last.
  apptest::CTempHome home;
  CAppHarness h;
  CIconManager icons;
  // Owned by the application inside `h`, not by the fixture.
  CTestPanel* feature = nullptr;
};

}

// Runs from data to controls: the window is built first, then the variables change, so the values
// seen come from the refresh after each command and not from creation.
TEST_F(NWxFeatureControlsTest, APanelOfFactoryControlsShowsTheValuesASetCommandWrote)
{
  wxWindow* window = feature->CreateWindow(panel, kPanel, CFeature::WIN_PANEL, wxDefaultSize, "Test");
  ASSERT_NE(window, nullptr);
  // For a panel the title becomes the window's name. A floating frame shows it as its title and
  // keeps the name "frame".
  EXPECT_EQ(window->GetName(), "Test");
  EXPECT_EQ(window->GetId(), int(kPanel));
  EXPECT_TRUE(window->HasFlag(wxFULL_REPAINT_ON_RESIZE));
  ASSERT_EQ(feature->CreatedWindows().size(), 1u);
  EXPECT_EQ(feature->CreatedWindows().front().window, window);
  // The same feature's controls are all its windows; each control carries the feature's id.
  EXPECT_EQ(Widget(kProfile).CreatedWindows().size(), 2u);
  EXPECT_EQ(Widget(kShowTool).CreatedWindows().size(), 3u);
  EXPECT_EQ(feature->profileChoice->GetId(), int(kProfile));
  // The tooltip is built from the label, the hotkey in brackets, a blank line and the help text.
  // Without a hotkey the bracketed part is missing.
  EXPECT_EQ(feature->showToolButton->GetToolTipText(), "Show Tool (Hotkey: Alt-T)\n\nShows the tool");

  Set("Vars.Transform.RotWInc", NJIX::CRef(12.5));
  Set("Vars.Proportional.FallOffProfileType", NJIX::CRef(3));
  Set("Vars.UserTexture.Path", NJIX::CRef("/tmp/grid.png"));
  Set("Vars.Transform.ShowTool", NJIX::CRef(true));
  Set("Prefs.Viewport.Colors.Selected", NJIX::CRef(NJIX::CVector3(0.5, 0.25, 1.0)));
  Set("Vars.DistributeSpace.Mode", NJIX::CRef("Other"));

  EXPECT_DOUBLE_EQ(feature->angle->GetValue(), 12.5);
  EXPECT_EQ(feature->profile->GetIntValue(), 3);
  EXPECT_EQ(feature->profileChoice->GetSelection(), 3);
  EXPECT_EQ(feature->texturePath->GetValue(), "/tmp/grid.png");
  EXPECT_TRUE(feature->showToolBox->value);
  auto* toggle = dynamic_cast<CJIXToggleButton*>(feature->showToolButton);
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->value);
  // Components are scaled by 255 and cut down: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so
  // 63, and 1.0 gives 255.
  EXPECT_EQ(feature->colour->GetColour(), wxColour(127, 63, 255));
  // The path now holds "Other", so the radio bound to "Available" has to be off.
  EXPECT_FALSE(dynamic_cast<CJIXToggleButton*>(feature->modeAvailable)->value);
  EXPECT_TRUE(dynamic_cast<CJIXToggleButton*>(feature->modeOther)->value);

  // Switching back off shows that the controls follow in both directions, not only when a value is
  // first set.
  Set("Vars.Transform.ShowTool", NJIX::CRef(false));
  EXPECT_FALSE(feature->showToolBox->value);
  EXPECT_FALSE(toggle->value);
  // The icon toggle with a text beside it shows the state on the inner toggle, the one painted.
  auto* composite = dynamic_cast<CJIXToggleButton*>(feature->showToolIcon);
  ASSERT_NE(composite, nullptr);
  // The outer window of an icon with text has an inner toggle, which is null for other forms; the
  // assertion guards the reads below.
  ASSERT_NE(composite->GetInner(), nullptr);
  EXPECT_FALSE(composite->GetInner()->value);
  Set("Vars.Transform.ShowTool", NJIX::CRef(true));
  EXPECT_TRUE(composite->GetInner()->value);
}

// Runs the opposite way, from controls to data. Each user action posts a command, the drain
// executes it, and the refresh afterwards brings the feature's other controls into line.
TEST_F(NWxFeatureControlsTest, ControlsWriteWhatTheUserChangesThroughTheQueue)
{
  feature->CreateWindow(panel, kPanel, CFeature::WIN_PANEL, wxDefaultSize, "");
  // The click below flips the value, so the test only means something from a known false. Paths
  // given to `GetVars()` omit the "Vars." prefix that bindings and commands carry.
  ASSERT_FALSE(h.app.GetVars().GetBool("Transform.ShowTool"));

  // A click on the check box: the button of the same feature follows after the refresh.
  Mouse(feature->showToolBox, {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP});
  // Until the queue is drained the click has only posted a command, and the variable still has its
  // old value.
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(h.app.GetVars().GetBool("Transform.ShowTool"));
  EXPECT_TRUE(dynamic_cast<CJIXToggleButton*>(feature->showToolButton)->value);

  // The radio's toggle writes its fixed value.
  Mouse(feature->modeOther, {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP});
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetVars().GetString("DistributeSpace.Mode"), "Other");
  // Its own value was not written, so the other radio must be off after the refresh.
  EXPECT_FALSE(dynamic_cast<CJIXToggleButton*>(feature->modeAvailable)->value);

  // The fields send the events they send when typed into; each waits for the command before (a
  // control changed while the application is busy is dropped).
  wxSpinDoubleEvent angle(wxEVT_SPINCTRLDOUBLE, kAngle, 30.0);
  // The event is built by hand, so its source has to be filled in as the toolkit would do.
  angle.SetEventObject(feature->angle);
  feature->angle->ProcessWindowEvent(angle);
  ASSERT_TRUE(h.Drain());
  wxCommandEvent choice(wxEVT_CHOICE, kProfile);
  choice.SetEventObject(feature->profileChoice);
  // The event carries the new index 4. The integer field on the same feature is not touched here,
  // so it can show 4 only through the refresh.
  choice.SetInt(4);
  feature->profileChoice->ProcessWindowEvent(choice);
  ASSERT_TRUE(h.Drain());
  wxCommandEvent text(wxEVT_TEXT_ENTER, kTexturePath);
  text.SetEventObject(feature->texturePath);
  text.SetString("grid.png");
  feature->texturePath->ProcessWindowEvent(text);
  ASSERT_TRUE(h.Drain());
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Transform.RotWInc"), 30.0);
  EXPECT_EQ(h.app.GetVars().GetInt("Proportional.FallOffProfileType"), 4);
  EXPECT_EQ(h.app.GetVars().GetString("UserTexture.Path"), "grid.png");
  // The integer field shows what the choice wrote.
  EXPECT_EQ(feature->profile->GetIntValue(), 4);
}

// Each factory has to check the feature's kind before it makes a window, since a refusal must
// leave neither a child in the parent nor an entry in the feature.
TEST_F(NWxFeatureControlsTest, FactoriesRefuseAFeatureOfTheWrongKindAndCreateNothing)
{
  struct CCase {
    const char* name;
    // The call is wrapped so that it runs inside the loop's `try` and not while the table is being
    // built.
    std::function<void()> create;
    const char* message;
  };
  const CCase cases[] = {
      {"check box on an integer",
       [&] { NWxFeatureControls::CreateCheckBox(*feature, panel, kProfile, "", wxDefaultSize, 0); },
       "Check box created on a feature which is not a CFeature::TYPE_TOGGLE"},
      {"colour picker on a toggle",
       [&] { NWxFeatureControls::CreateColorPicker(*feature, panel, kShowTool, "", wxDefaultSize, 0); },
       "Color Picker created on a feature which is not a CFeature::TYPE_COLORPICKER"},
      {"text field on a real",
       [&] { NWxFeatureControls::CreateCtrlString(*feature, panel, kAngle, "", wxDefaultSize, 0); },
       "wxTextCtrl created on a feature which is not a CFeature::TYPE_STRING"},
      {"missing child", [&] { NWxFeatureControls::CreateButton(*feature, panel, JIXIDS(9299), "", wxDefaultSize, 0); },
       "Feature to set doesn't exist: 9299"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken afresh for each case and compared after the exception, so a control created before the
    // check would show up.
    const std::size_t children = panel->GetChildren().size();
    try {
      c.create();
      ADD_FAILURE() << "no exception";
    } catch (const NJIX::CEx& error) {
      EXPECT_EQ(error.Msg(), c.message);
    }
    EXPECT_EQ(panel->GetChildren().size(), children);
  }
  // The refused integer feature must not remember a window either, or a later refresh would try to
  // update it.
  EXPECT_TRUE(Widget(kProfile).CreatedWindows().empty());
  // This child exists but is no `CFeatureWidget`, so the cast fails before a kind can be compared:
  // the exception is `std::bad_cast`, not `CEx`.
  EXPECT_THROW(NWxFeatureControls::CreateButton(*feature, panel, kPlain, "", wxDefaultSize, 0), std::bad_cast);
}

TEST_F(NWxFeatureControlsTest, ButtonsTakeTheRegisteredLabelAndTheIconCell)
{
  // An empty label takes the feature's; a button feature gives a push button, a radio a toggle.
  wxWindow* quit = NWxFeatureControls::CreateButton(h.app, panel, JIXID_QUIT_UI, "", wxDefaultSize, 0);
  ASSERT_NE(dynamic_cast<CJIXButton*>(quit), nullptr);
  // The trailing blank is part of the registered label, and it shows in the menu text too.
  EXPECT_EQ(dynamic_cast<CJIXButton*>(quit)->GetLabelText(), "Quit ");
  wxWindow* radio = NWxFeatureControls::CreateButton(*feature, panel, kModeOther, "Mine", wxDefaultSize, 0);
  EXPECT_NE(dynamic_cast<CJIXToggleButton*>(radio), nullptr);

  // The default size becomes the icon part's; row and column -1 show the default cell.
  struct CCase {
    int row;
    int column;
    int part;
    wxSize size;
    wxSize shown;
    // An invalid colour skips the pixel check, as in the case whose button is larger than the
    // icon.
    wxColour topLeft;
  };
  // The mosaic's colours identify the cell: row 2, column 3 has red 10 + 20 * 3 = 70 and green 10
  // + 20 * 2 = 50. Blue is 30 for the top left quarter and 30 + 60 * 3 = 210 for the bottom right
  // one.
  const CCase cases[] = {
      {2, 3, CIconManager::SUBPART_WHOLE, wxDefaultSize, wxSize(32, 32), widgettest::CellColour(2, 3, 0)},
      {-1, -1, CIconManager::SUBPART_WHOLE, wxDefaultSize, wxSize(32, 32),
       widgettest::CellColour(CIconManager::kDefaultRow, CIconManager::kDefaultColumn, 0)},
      {2, 3, CIconManager::SUBPART_BOTTOM_RIGHT, wxDefaultSize, wxSize(16, 16), widgettest::CellColour(2, 3, 3)},
      {2, 3, CIconManager::SUBPART_WHOLE, wxSize(40, 24), wxSize(40, 24), wxColour()},
  };
  CFeatureWidget& quitFeature = dynamic_cast<CFeatureWidget&>(h.app.SetFeat(JIXID_QUIT_UI));
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.part);
    // The icon fields are changed before the button is made, and each case makes a new button, so
    // none depends on an earlier one being updated.
    quitFeature.iconRow = c.row;
    quitFeature.iconColumn = c.column;
    quitFeature.iconSubPart = c.part;
    auto* button =
        dynamic_cast<CJIXButton*>(NWxFeatureControls::CreateBitmapButton(h.app, panel, JIXID_QUIT_UI, c.size, 0, ""));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetSize(), c.shown);
    if (c.topLeft.IsOk()) {
      // Pixel (2, 2) lies well within the first 16 by 16 quarter, so it tells the whole cell from
      // its bottom right part.
      EXPECT_EQ(widgettest::At(Painted(button), 2, 2), c.topLeft);
    }
  }
}

TEST_F(NWxFeatureControlsTest, LegendsGetTheFillerAgainUpToTheFirstHiddenOne)
{
  feature->CreateWindow(panel, kPanel, CFeature::WIN_PANEL, wxDefaultSize, "");
  // The order of creation matters: the panel's own legend comes first, then `hidden`, then
  // `after`, and the refresh goes through them in that order.
  CJIXColorMapWindow* hidden = NWxFeatureControls::CreateColorMapWindow(*feature, panel, kLegend, "");
  CJIXColorMapWindow* after = NWxFeatureControls::CreateColorMapWindow(*feature, panel, kLegend, "");
  // Asks a legend's provider directly, as painting would. Each call to the original filler
  // therefore raises the number in the text.
  const auto text = [](CJIXColorMapWindow* legend) {
    wxString shown;
    float low = 0, high = 0;
    CJIXColorMapWindow::ColourFunction colour;
    legend->provider(shown, low, high, colour);
    return shown;
  };
  // The first call gives 1, so creating the three legends has not run the filler.
  EXPECT_EQ(text(after), "fill 1");
  // Replacing the feature's filler does not reach existing legends; they keep the one they were
  // given until `DataToUI` hands out the new one.
  Widget(kLegend).colorMapFiller = [](std::string& shown, float&, float&, std::function<CColour(float)>&) {
    shown = "new map";
  };
  hidden->Hide();
  // The refresh stops at the hidden legend, so only the first gets the new filler. The other two
  // still run the old one, whose count stood at 1, and so answer "fill 2" and "fill 3".
  Widget(kLegend).DataToUI();
  EXPECT_EQ(text(feature->legend), "new map");
  EXPECT_EQ(text(hidden), "fill 2");
  EXPECT_EQ(text(after), "fill 3");
  // The legends carry no tooltip of the feature.
  EXPECT_EQ(feature->legend->GetToolTip(), nullptr);
}

TEST_F(NWxFeatureControlsTest, MenuItemsFollowTheFeaturesKinds)
{
  auto* menu = new wxMenu;
  NWxFeatureControls::AddFeatToMenu(h.app, JIXID_QUIT_UI, menu);
  NWxFeatureControls::AddFeatToMenu(h.app, JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, menu);
  NWxFeatureControls::AddFeatToMenu(h.app, JIXID_IMPORT_AXIS_UP_X, menu);
  NWxFeatureControls::AddFeatToMenu(h.app, JIXID_IMPORT_AXIS_UP_Y, menu);
  // A feature below a panel is found too; a text feature adds no item and is not in a menu.
  NWxFeatureControls::AddFeatToMenu(h.app, kShowTool, menu);
  NWxFeatureControls::AddFeatToMenu(h.app, kTexturePath, menu);
  try {
    NWxFeatureControls::AddFeatToMenu(h.app, JIXIDS(9299), menu);
    ADD_FAILURE() << "no exception";
  } catch (const NJIX::CEx& error) {
    // The menu has its own message for an unknown id, without the number that the control
    // factories append.
    EXPECT_EQ(error.Msg(), "Feature to set doesn't exist.");
  }

  struct CItem {
    int id;
    wxItemKind kind;
    const char* text;
  };
  // Without a hotkey the toolkit drops the empty accelerator part.
  const CItem items[] = {{JIXID_QUIT_UI, wxITEM_NORMAL, "Quit \tCtrl-Q"},
                         {JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, wxITEM_CHECK, "Viewport Texture Decal Toggle"},
                         {JIXID_IMPORT_AXIS_UP_X, wxITEM_RADIO, "OBJ Import X-up"},
                         {JIXID_IMPORT_AXIS_UP_Y, wxITEM_RADIO, "OBJ Import Y-up"},
                         {kShowTool, wxITEM_CHECK, "Show Tool\tAlt-T"}};
  // Seven ids were offered and five items result: the text feature and the unknown id have added
  // nothing.
  ASSERT_EQ(menu->GetMenuItemCount(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(items[i].text);
    const wxMenuItem* item = menu->FindItemByPosition(i);
    EXPECT_EQ(item->GetId(), items[i].id);
    EXPECT_EQ(item->GetKind(), items[i].kind);
    EXPECT_EQ(item->GetItemLabel().utf8_string(), items[i].text);
    EXPECT_TRUE(h.app.FindFeatRecursive(JIXIDS(items[i].id))->IsInMenu());
  }
  EXPECT_EQ(menu->FindItem(JIXID_QUIT_UI)->GetHelp(), "Quit this program");
  EXPECT_FALSE(h.app.FindFeatRecursive(kTexturePath)->IsInMenu());

  // Choosing the check item writes its state; the refresh pass then sets the check marks.
  wxMenuItem* decal = menu->FindItem(JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI);
  // The test works relative to the current value, so it does not depend on the variable's default.
  const bool was = h.app.GetVars().GetBool("Viewport.TextureDecal");
  // The item is flipped first and its state copied into the event, since the toolkit changes the
  // mark before it reports the choice.
  decal->Check(!was);
  wxCommandEvent chosen(wxEVT_MENU, JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI);
  chosen.SetEventObject(menu);
  chosen.SetInt(decal->IsChecked() ? 1 : 0);
  // Drops marks recorded earlier, so a match below can only come from this choice.
  h.port.menuChecks.clear();
  menu->ProcessEvent(chosen);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetVars().GetBool("Viewport.TextureDecal"), !was);
  const auto& checks = h.port.menuChecks;
  // The refresh may set marks for other items as well, so the expected pair is searched for
  // instead of comparing the list.
  EXPECT_NE(std::find(checks.begin(), checks.end(), std::pair<int, bool>(JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, !was)),
            checks.end());
  // The menu was never attached to a menu bar or parent menu, so the test has to delete it.
  delete menu;
}

TEST_F(NWxFeatureControlsTest, AToggleCollapsesAnExpandablePanelAndTheLayoutShrinks)
{
  h.app.RegToggle(kGroupToggle, "JIXID_TEST_GROUP_TOGGLE_UI", Bound("Vars.Groups.ShowOutlines"), "Group", "",
                  "Shows the group", 4, 4);
  auto* bar = new wxPanel(panel, wxID_ANY);
  auto* stack = new wxBoxSizer(wxVERTICAL);
  bar->SetSizer(stack);
  CJIXPanel* group = NWxFeatureControls::CreateExpandablePanel(h.app, wxVERTICAL, bar, "Group", kPanel, kGroupToggle,
                                                               CJIXPanel::STYLE_DEFAULT, wxDefaultSize,
                                                               wxALL | wxEXPAND, 0);
  // Added as content, the window is what collapsing hides; the title row stays.
  group->Add(feature->CreateWindow(bar, kPanel, CFeature::WIN_PANEL, wxDefaultSize, ""), 1, wxEXPAND, 0,
             CJIXPanel::VISIBILITY_CONTENT);
  stack->Add(group, 0, wxEXPAND);
  ASSERT_NE(group->GetExpandToggle(), nullptr);
  EXPECT_EQ(group->GetExpandToggle()->GetId(), int(kGroupToggle));
  // The hidden toggle and the panel.
  EXPECT_EQ(h.app.SetFeat(kGroupToggle).CreatedWindows().size(), 2u);
  EXPECT_EQ(group->GetToolTipText(), "Group\n\nShows the group");
  // Brings the controls in line with the variables first, so that the panel's state and the
  // measured height start from the stored value.
  h.app.BaseDataToUI();
  // `Fit` shrinks the bar to what its visible children need, so the group's height follows from
  // what is shown at that moment.
  const auto height = [&] {
    bar->Fit();
    return group->GetSize().y;
  };
  const int expanded = height();
  EXPECT_TRUE(group->IsExpanded());
  // A rough lower bound: the column holds eleven controls, so an expanded group must be taller
  // than four number fields.
  EXPECT_GT(expanded, feature->angle->GetSize().y * 4);

  // A click on the title band acts on the toggle: the value goes through the queue, the content
  // hides and the application is asked for a new layout.
  const int layouts = h.port.layoutRefreshes;
  Mouse(group, {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP});
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.GetVars().GetBool("Groups.ShowOutlines"));
  EXPECT_FALSE(group->IsExpanded());
  EXPECT_FALSE(feature->CreatedWindows().front().window == nullptr);
  EXPECT_FALSE(static_cast<const wxWindow*>(feature->CreatedWindows().front().window)->IsShown());
  EXPECT_GT(h.port.layoutRefreshes, layouts);
  const int collapsed = height();
  EXPECT_LT(collapsed, expanded);
  // Only the title row is left: the letter height plus 8.
  EXPECT_EQ(collapsed, group->GetTitleStrut()->GetMinSize().y);
  EXPECT_EQ(collapsed, group->GetTitleSizer()->GetSize().y);

  Mouse(group, {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP});
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(h.app.GetVars().GetBool("Groups.ShowOutlines"));
  // Expanding again has to restore exactly the first height, so collapsing may not lose any of the
  // content's minimum size.
  EXPECT_EQ(height(), expanded);
}

TEST_F(NWxFeatureControlsTest, AFloatingFrameGetsASmallerFontAndAPanelKeepsItsOwn)
{
  wxWindow* frameWindow = NWxFeatureControls::DoCreateWindow(*feature, frame, JIXID_NONE, CFeature::WIN_FRAME,
                                                             wxSize(200, 100), "Tools", 0);
  wxWindow* panelWindow = NWxFeatureControls::DoCreateWindow(*feature, frame, JIXID_NONE, CFeature::WIN_PANEL,
                                                             wxSize(200, 100), "Tools", 0);
  auto* tool = dynamic_cast<wxFrame*>(frameWindow);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetTitle(), "Tools");
  EXPECT_EQ(tool->GetName(), "frame");
  EXPECT_TRUE(tool->HasFlag(wxFRAME_TOOL_WINDOW));
  EXPECT_TRUE(tool->HasFlag(wxFRAME_FLOAT_ON_PARENT));
  const double normal = wxNORMAL_FONT->GetFractionalPointSize();
  // The frame's font is five sixths of the normal one, so 12 points would become 10. The tolerance
  // allows for rounding of fractional sizes.
  EXPECT_NEAR(tool->GetFont().GetFractionalPointSize(), normal * 5 / 6, 0.01);
  EXPECT_NEAR(panelWindow->GetFont().GetFractionalPointSize(), panelWindow->GetParent()->GetFont().GetFractionalPointSize(),
              1e-9);
  EXPECT_EQ(tool->GetToolTipText(), "Test Panel\n\nEvery control");
  // Both windows are recorded with the feature passed in, although they were created with
  // `JIXID_NONE`.
  EXPECT_EQ(feature->CreatedWindows().size(), 2u);
  // The tool window is a child of the fixture's frame and not of `panel`, so the destructor's
  // `DestroyChildren` would not reach it.
  tool->Destroy();
}

namespace {

// Runs the event loop a few rounds, so that pending repaints are delivered.
void Pump()
{
  // Thirty rounds with 10 ms pauses, so at least 0.3 s, give the display time to send its exposes.
  for (int round = 0; round < 30; ++round) {
    wxYield();
    wxMilliSleep(10);
  }
}

// How many paint events `window` gets for `change`, once earlier repaints are done.
int PaintsFor(wxWindow* window, const std::function<void()>& change)
{
  // The handler is never unbound and outlives this call, so the counter is shared with it. A local
  // integer would be written to after its end.
  auto paints = std::make_shared<int>(0);
  window->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
    ++*paints;
    // Without `Skip` the control's own paint handler would not run and the control would stay
    // undrawn.
    event.Skip();
  });
  // A loaded display may still deliver exposes from earlier steps: wait for one quiet round.
  for (int round = 0; round < 20; ++round) {
    *paints = 0;
    // The counter is reset before each round, so leaving the loop means a full round without a
    // paint. After 20 busy rounds the change is made regardless.
    Pump();
    if (*paints == 0)
      break;
  }
  change();
  Pump();
  return *paints;
}

// The fewest paints of a few tries of a change that repeats the same state: other tests' windows on
// the shared screen can expose this one at any time, but never in every try.
int FewestPaintsFor(wxWindow* window, const std::function<void()>& change)
{
  int fewest = PaintsFor(window, change);
  // Stops at the first try without a paint. One quiet try is enough, because a control that
  // repaints on each refresh could never have one.
  for (int attempt = 1; attempt < 4 && fewest > 0; ++attempt)
    fewest = std::min(fewest, PaintsFor(window, change));
  return fewest;
}

}

TEST_F(NWxFeatureControlsTest, ACheckBoxIsRepaintedWhenItsValueChangesAndAToggleOnlyThen)
{
  wxWindow* window = feature->CreateWindow(panel, kPanel, CFeature::WIN_PANEL, wxDefaultSize, "");
  // The sizer and the larger frame give the controls a visible area; a window with nothing on
  // screen gets no paint events.
  panel->SetSizer(new wxBoxSizer(wxVERTICAL));
  panel->GetSizer()->Add(window, 1, wxEXPAND);
  frame->SetSize(400, 600);
  panel->Layout();
  CFeatureWidget& showTool = Widget(kShowTool);
  // Writes the variable directly and refreshes this one feature, without the queue, so a repaint
  // can be traced to `DataToUI` alone.
  const auto set = [&](bool on) {
    h.app.GetVars().SetBool("Transform.ShowTool") = on;
    showTool.DataToUI();
  };
  EXPECT_GT(PaintsFor(feature->showToolBox, [&] { set(true); }), 0);
  EXPECT_TRUE(feature->showToolBox->value);
  // The step before left the value true, so false is a real change here, while the same call in
  // the next line repeats the state.
  EXPECT_GT(PaintsFor(feature->showToolButton, [&] { set(false); }), 0);
  EXPECT_EQ(FewestPaintsFor(feature->showToolButton, [&] { set(false); }), 0);
  EXPECT_EQ(FewestPaintsFor(feature->showToolBox, [&] { set(false); }), 0);
}

TEST_F(NWxFeatureControlsTest, AControlBoundToAMissingPathKeepsItsValueAndTheOthersAreStillShown)
{
  // No such variable exists in the tree, so each refresh of this feature fails to find a value.
  feature->RegDouble(JIXIDS(9211), "JIXID_TEST_MISSING_UI", Bound("Vars.NoSuchSetting"), "Missing", "", 0, 10, 0,
                     10, 1);
  CJIXCtrlDouble* missing = NWxFeatureControls::CreateCtrlDouble(*feature, panel, JIXIDS(9211), wxDefaultSize, 0, "");
  // A value set by hand, which a refresh falling back to zero or to a limit would overwrite.
  missing->SetValue(4);
  feature->CreateWindow(panel, kPanel, CFeature::WIN_PANEL, wxDefaultSize, "");
  // The command's refresh meets the feature with the missing path too, and must still go on to the
  // angle field.
  Set("Vars.Transform.RotWInc", NJIX::CRef(7.0));
  EXPECT_DOUBLE_EQ(missing->GetValue(), 4);
  EXPECT_DOUBLE_EQ(feature->angle->GetValue(), 7);
}
