// The key filter in the toolkit, end to end: real windows on the (virtual) screen, keys pressed
// through the toolkit's input simulator, the application core behind the filter.
#include "app/gui/CWxPort.h"
#include "app/gui/NWxEvents.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The toolkit application of these tests: every event passes the filter of the current core.
class CFilterApp : public wxApp {
public:
  // The base version, which parses the command line, is not called; returning true is all the
  // start-up needs.
  bool OnInit() override { return true; }
  // The toolkit calls this for an event before its normal handling. A result of -1 lets the event
  // go on to its window, while 0 or 1 ends its processing here.
  int FilterEvent(wxEvent& event) override { return NWxEvents::Filter(core, event); }
  // Set by KeyFilterTest for the life of one test and null otherwise, so the filter also has to
  // cope with events that arrive when there is no core.
  CApp* core = nullptr;
};

// A panel feature that keeps the events its children send.
class CRecordingPanel : public CFeature {
public:
  void OnCommandEvent(CCommandEvent& event) override
  {
    ids.push_back(event.id);
    integers.push_back(event.integer);
  }
  std::vector<int> ids;
  std::vector<int> integers;
};

// Lets the toolkit deliver events until `done` holds, at most two seconds.
bool Pump(const std::function<bool()>& done)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The condition is tested before the clock, so one that already holds returns true without
  // delivering a single event.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs the event loop for a fixed time, at least 20 x 5 = 100 ms. Use it where there is no
// condition to wait for, above all before checking that something did not happen.
void Settle()
{
  for (int i = 0; i < 20; ++i) {
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A frame with a text field and a button, a core whose features own hotkeys in one panel that
// lists the frame as its window.
class KeyFilterTest : public ::testing::Test {
protected:
  KeyFilterTest()
  {
    // The toolkit owns the windows: destroying the frame destroys both panels and their controls,
    // so the fixture keeps plain pointers.
    frame = new wxFrame(nullptr, wxID_ANY, "Keys", wxDefaultPosition, wxSize(300, 200));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    left = new wxPanel(frame);
    right = new wxPanel(frame);
    auto* leftSizer = new wxBoxSizer(wxVERTICAL);
    text = new wxTextCtrl(left, wxID_ANY);
    button = new wxButton(left, wxID_ANY, "Left");
    leftSizer->Add(text, 0, wxEXPAND);
    leftSizer->Add(button, 0, wxEXPAND);
    left->SetSizer(leftSizer);
    auto* rightSizer = new wxBoxSizer(wxVERTICAL);
    rightButton = new wxButton(right, wxID_ANY, "Right");
    rightSizer->Add(rightButton, 0, wxEXPAND);
    right->SetSizer(rightSizer);
    sizer->Add(left, 1, wxEXPAND);
    sizer->Add(right, 1, wxEXPAND);
    frame->SetSizer(sizer);

    // Panel A lists the left half, panel B the right one; both own "Ctrl-K".
    panel = &static_cast<CRecordingPanel&>(
        h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_A_UI", std::make_unique<CRecordingPanel>()));
    other = &static_cast<CRecordingPanel&>(
        h.app.RegCustom(JIXIDS(9002), "JIXID_PANEL_B_UI", std::make_unique<CRecordingPanel>()));
    // Each feature lists one half of the frame, which ties the focused control to one of the two
    // owners of "Ctrl-K".
    panel->CreatedWindows().push_back({left, {}});
    other->CreatedWindows().push_back({right, {}});
    panel->RegButton(JIXIDS(9011), "JIXID_SAVE_LIKE_UI", "Save like", "Ctrl-Shift-S", "", -1, -1);
    panel->RegButton(JIXIDS(9012), "JIXID_RIGHT_UI", "Right", "Shift-RIGHT", "", -1, -1);
    panel->RegButton(JIXIDS(9013), "JIXID_LETTER_UI", "Letter", "K", "", -1, -1);
    panel->RegButton(JIXIDS(9014), "JIXID_NEAR_A_UI", "Near A", "Ctrl-K", "", -1, -1);
    other->RegButton(JIXIDS(9024), "JIXID_NEAR_B_UI", "Near B", "Ctrl-K", "", -1, -1);
    // The binder ties the toggle to a preference, from which its current value is read when the
    // hotkey fires.
    panel->RegToggle(JIXIDS(9015), "JIXID_TOGGLE_UI", "Toggle", "Ctrl-T", "", -1, -1)
        .SetValueBinder(NJIX::CRef(new CBinder("Prefs.RectangleCrossingOn", NJIX::CVal())));
    // Connected only once the hotkeys are registered, and before the frame is shown, so the filter
    // sees the focus events of the first display.
    FilterApp().core = &h.app;
    frame->Show();
    frame->Raise();
    Settle();
  }
  ~KeyFilterTest() override
  {
    // Cleared before the frame goes: the events that Destroy and Settle still deliver must not
    // reach a core that is being torn down. The harness itself is destroyed after this body.
    FilterApp().core = nullptr;
    frame->Destroy();
    Settle();
  }

  // The cast holds because main installs a CFilterApp as the application instance before any test
  // runs.
  static CFilterApp& FilterApp() { return *static_cast<CFilterApp*>(wxTheApp); }

  // The focus may change only after events have been delivered, so this waits until the toolkit
  // reports the window as focused, then lets the remaining focus events pass the filter before
  // keys are sent.
  void Focus(wxWindow* window)
  {
    window->SetFocus();
    Pump([&] { return wxWindow::FindFocus() == window; });
    Settle();
  }

  // Owns the application core and, through it, the two recording panels that `panel` and `other`
  // point to.
  apptest::CAppHarness h;
  wxFrame* frame = nullptr;
  wxTextCtrl* text = nullptr;
  wxButton* button = nullptr;
  wxButton* rightButton = nullptr;
  wxPanel* left = nullptr;
  wxPanel* right = nullptr;
  CRecordingPanel* panel = nullptr;
  CRecordingPanel* other = nullptr;
};

TEST(KeyNamesTest, OurNamesForTheToolkitsKeyCodes)
{
  struct CCase {
    int code;
    const char* name;
  };
  const CCase cases[] = {
      {WXK_RIGHT, "RIGHT"},       {WXK_LEFT, "LEFT"},       {WXK_UP, "UP"},          {WXK_DOWN, "DOWN"},
      {WXK_F1, "F1"},             {WXK_F12, "F12"},         {WXK_PAGEDOWN, "PAGEDOWN"}, {WXK_DELETE, "DELETE"},
      {WXK_NUMPAD3, "KP_3"},      {'A', "A"},               {'a', "A"},              {'5', "5"},
      {'-', "-"},                 {WXK_SPACE, "SPACE"},     {WXK_ESCAPE, "ESCAPE"},  {WXK_SHIFT, ""},
      {WXK_ALT, ""},              {WXK_CONTROL, ""},        {WXK_NONE, ""},
  };
  // Letters of either case give the upper-case name, so 'a' and 'A' both give "A". Modifier keys
  // on their own and WXK_NONE give an empty name.
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NWxEvents::KeyName(c.code), c.name);
  }
  // The toolkit writes some keys otherwise: stored hotkeys use our names.
  EXPECT_EQ(wxAcceleratorEntry(wxACCEL_SHIFT, WXK_RIGHT).ToString(), "Shift+Right");
}

TEST_F(KeyFilterTest, SimulatedPressesComposeHotkeysAndRunTheirFeatures)
{
  Focus(button);
  wxUIActionSimulator keys;
  keys.Char('s', wxMOD_CONTROL | wxMOD_SHIFT);
  EXPECT_TRUE(Pump([&] { return !panel->ids.empty(); }));
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Ctrl-Shift-S");
  keys.Char(WXK_RIGHT, wxMOD_SHIFT);
  // The ids accumulate over the test, so the second press is awaited as a second entry, not as a
  // non-empty list.
  EXPECT_TRUE(Pump([&] { return panel->ids.size() >= 2; }));
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Shift-RIGHT");
  EXPECT_EQ(panel->ids, (std::vector<int>{9011, 9012}));

  // Control pressed and let go alone empties the hotkey and runs nothing.
  keys.KeyDown(WXK_CONTROL);
  keys.KeyUp(WXK_CONTROL);
  EXPECT_TRUE(Pump([&] { return h.app.GetCurrentHotkey().empty(); }));
  // Gives a feature run by mistake time to show up before the count is checked.
  Settle();
  EXPECT_EQ(panel->ids.size(), 2u);
}

TEST_F(KeyFilterTest, ATextFieldTakesItsLettersUntilTheFocusLeaves)
{
  Focus(text);
  EXPECT_FALSE(h.app.HotkeysEnabled());
  wxUIActionSimulator keys;
  keys.Char('k');
  // Waiting for the letter in the field proves that the key was delivered; only then does an empty
  // id list mean that the "K" hotkey stayed quiet.
  EXPECT_TRUE(Pump([&] { return text->GetValue() == "k"; }));
  Settle();
  EXPECT_TRUE(panel->ids.empty());

  Focus(button);
  EXPECT_TRUE(h.app.HotkeysEnabled());
  keys.Char('k');
  EXPECT_TRUE(Pump([&] { return !panel->ids.empty(); }));
  EXPECT_EQ(panel->ids, std::vector<int>{9013});
  EXPECT_EQ(text->GetValue(), "k");
}

TEST_F(KeyFilterTest, TheOwnerNearestToTheFocusedWindowWins)
{
  // Coming back to the first button shows that the choice follows the focus and does not stick to
  // the last winner.
  for (wxButton* focused : {button, rightButton, button}) {
    SCOPED_TRACE(focused->GetLabel().utf8_string());
    panel->ids.clear();
    other->ids.clear();
    Focus(focused);
    wxUIActionSimulator keys;
    keys.Char('k', wxMOD_CONTROL);
    EXPECT_TRUE(Pump([&] { return panel->ids.size() + other->ids.size() == 1; }));
    // Had both owners run, the second event could arrive after the sum reached 1; this lets it in
    // before the lists are compared.
    Settle();
    if (focused == button) {
      EXPECT_EQ(panel->ids, std::vector<int>{9014});
      EXPECT_TRUE(other->ids.empty());
    } else {
      EXPECT_EQ(other->ids, std::vector<int>{9024});
      EXPECT_TRUE(panel->ids.empty());
    }
  }
}

TEST_F(KeyFilterTest, AToggleHotkeySendsTheNegatedValue)
{
  Focus(button);
  wxUIActionSimulator keys;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    // The hotkey sends the opposite of the stored value: with false stored the event carries 1,
    // with true it carries 0.
    h.app.GetPrefs().SetBool("RectangleCrossingOn") = on;
    panel->ids.clear();
    panel->integers.clear();
    keys.Char('t', wxMOD_CONTROL);
    EXPECT_TRUE(Pump([&] { return !panel->ids.empty(); }));
    EXPECT_EQ(panel->ids, std::vector<int>{9015});
    EXPECT_EQ(panel->integers, std::vector<int>{on ? 0 : 1});
  }
}

// The menu bar's table, switched through the core over the toolkit's port.
TEST(KeyFilterAcceleratorTest, OffOffOnRestoresTheMenuBarsTable)
{
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Menus");
  auto* bar = new wxMenuBar();
  auto* menu = new wxMenu();
  menu->Append(wxID_EXIT, "Quit\tCtrl-Q");
  bar->Append(menu, "File");
  frame->SetMenuBar(bar);
  wxAcceleratorEntry entries[] = {wxAcceleratorEntry(wxACCEL_CTRL, 'Q', wxID_EXIT)};
  const wxAcceleratorTable table(1, entries);
  bar->SetAcceleratorTable(table);
  {
    // Declared before the core that refers to it, so it is destroyed after it.
    CWxPort port;
    port.SetFrame(frame);
    CApp app(port);
    port.SetApp(&app);
    app.EnableHotkeys(false);
    EXPECT_FALSE(bar->GetAcceleratorTable()->IsOk());
    // A second off must not save the already emptied table over the real one, and a single on must
    // undo both.
    app.EnableHotkeys(false);
    app.EnableHotkeys(true);
    // IsSameAs compares the shared data, not the entries: a new table with an equal Ctrl-Q entry
    // would not pass.
    EXPECT_TRUE(bar->GetAcceleratorTable()->IsSameAs(table));
    // The core is destroyed before the port, so the port must let go of its pointer first.
    port.SetApp(nullptr);
  }
  frame->Destroy();
  Settle();
}

}

// The desktop libraries below the toolkit keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
  // LeakSanitizer calls this function by name when it is linked in; each "leak:" line drops
  // reports whose stack matches that library.
  return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\nleak:libgtk\nleak:libgdk\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio\n";
}

// The toolkit has to run before the first test, hence a main of our own. Google Test goes first
// and removes its flags from the arguments that the toolkit then reads.
int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // Must come before wxEntryStart, which uses an existing instance; wxEntryCleanup deletes it.
  wxApp::SetInstance(new CFilterApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "No display: the key filter tests need one (xvfb-run).\n");
    return 1;
  }
  // Stands in for the start that wxEntry would make. No main loop is run, so events are delivered
  // only while a test yields.
  wxTheApp->CallOnInit();
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
