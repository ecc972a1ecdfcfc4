/*
 * Feeds hand-built toolkit events to the application's event filter and checks what comes out: the
 * return value, the hotkey composed so far and the command events that reach the panels. A press
 * goes through FilterEvent, the feature owning the hotkey sends a command event, and the recording
 * panel above that feature stores it for the test to read. In the expectations 1 stands for an
 * event the filter has used up and -1 for one that goes on to the toolkit. The closing tests call
 * the base command handler directly and take the hotkeys through the preferences table and back.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/NHotkey.h"
#include "app/main/CApp.h"
#include "app/main/CHotkeyCustomizer.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::CAppHarness;

// A panel that records the command events reaching it from its children and keeps them there.
class CRecordingPanel : public CFeature {
public:
  // The vector belongs to the test and is only borrowed, so it must still exist whenever an event
  // arrives.
  explicit CRecordingPanel(std::vector<CCommandEvent>& seen) : m_seen(seen) {}
  // The base handler is not called, which is what ends the climb here. A copy is stored, so the
  // values can be read after the sender's event is gone.
  void OnCommandEvent(CCommandEvent& event) override { m_seen.push_back(event); }

private:
  std::vector<CCommandEvent>& m_seen;
};

// The binding customizer as the filter sees it.
class CFakeCustomizer : public CFeature, public CHotkeyCustomizer {
public:
  void SetCurrentHotkeyDisplay(const std::string& hotkey) override { shown.push_back(hotkey); }
  void SetCurrentKeyEvent(const CUIEvent& event) override { keyEvents.push_back(event.kind); }
  // Records the call before answering, so a refused assignment is listed too, in the form "9011
  // Ctrl-K".
  bool AssignActionHotkey(int id, const std::string& hotkey) override
  {
    assigned.push_back(std::to_string(id) + " " + hotkey);
    return accept;
  }

  std::vector<std::string> shown;
  std::vector<CUIEvent::KINDS> keyEvents;
  std::vector<std::string> assigned;
  // The answer to the assignments that follow; a test sets it to false to play a refusal.
  bool accept = true;
};

// Stand-ins for toolkit windows: only their addresses matter.
struct CWindows {
  int panelA = 0, buttonA = 0, panelB = 0, buttonB = 0, textInA = 0, stray = 0;
};

constexpr int kWxRight = 316;
constexpr int kWxControl = 308;

// Builds a key press. The windows run from the innermost outwards to its ancestors, an order the
// nearest-owner cases depend on.
CUIEvent Press(std::uint32_t modifiers, int keyCode, const std::string& name, std::vector<const void*> windows = {})
{
  CUIEvent event;
  event.kind = CUIEvent::KIND_CHAR_HOOK;
  event.keyCode = keyCode;
  event.modifiers = modifiers;
  event.keyName = name;
  event.windows = std::move(windows);
  // Sized from event.windows because the parameter has just been moved from. One -1 per window
  // keeps the two lists equally long.
  event.windowIds.assign(event.windows.size(), -1);
  return event;
}

// The counterpart of Press for events judged by ids: windowIds runs from the control outwards, and
// each window pointer is null.
CUIEvent Of(CUIEvent::KINDS kind, int id = -1, std::vector<int> windowIds = {})
{
  CUIEvent event;
  event.kind = kind;
  event.id = id;
  event.windowIds = std::move(windowIds);
  event.windows.assign(event.windowIds.size(), nullptr);
  return event;
}

// Two panels under the application root, each with a button; the windows each created.
class CAppHotkeysTest : public ::testing::Test {
protected:
  CAppHotkeysTest()
  {
    // The application takes over the panel; the reference that comes back is used to hang controls
    // and windows on it.
    CFeature& a = h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_A_UI", std::make_unique<CRecordingPanel>(seenA));
    CFeature& b = h.app.RegCustom(JIXIDS(9002), "JIXID_PANEL_B_UI", std::make_unique<CRecordingPanel>(seenB));
    // No toolkit runs here, so the test itself lists the windows by which the filter finds the
    // feature of an event.
    a.CreatedWindows().push_back({&w.panelA, {}});
    b.CreatedWindows().push_back({&w.panelB, {}});
    // Both buttons get Ctrl-K on purpose, so only the window of the press can decide between them.
    // The three features registered below have hotkeys of their own.
    buttonA = &a.RegButton(JIXIDS(9011), "JIXID_BUTTON_A_UI", "Button A", "Ctrl-K", "", -1, -1);
    buttonB = &b.RegButton(JIXIDS(9012), "JIXID_BUTTON_B_UI", "Button B", "Ctrl-K", "", -1, -1);
    buttonA->CreatedWindows().push_back({&w.buttonA, {}});
    buttonB->CreatedWindows().push_back({&w.buttonB, {}});
    alone = &a.RegButton(JIXIDS(9013), "JIXID_ALONE_UI", "Alone", "Ctrl-Alt-E", "", -1, -1);
    letter = &b.RegButton(JIXIDS(9014), "JIXID_LETTER_UI", "Letter", "K", "", -1, -1);
    toggle = &b.RegToggle(JIXIDS(9015), "JIXID_TOGGLE_UI", "Crossing", "Shift-RIGHT", "", -1, -1);
    // Ties the toggle to a preference, so a test can set the value that its hotkey has to negate.
    toggle->SetValueBinder(NJIX::CRef(new CBinder("Prefs.RectangleCrossingOn", NJIX::CVal())));
  }

  // Lists panel A's events before panel B's, whatever order they arrived in.
  std::vector<int> IdsSeen() const
  {
    std::vector<int> ids;
    for (const auto* seen : {&seenA, &seenB})
      for (const CCommandEvent& event : *seen)
        ids.push_back(event.id);
    return ids;
  }

  CAppHarness h;
  CWindows w;
  std::vector<CCommandEvent> seenA, seenB;
  // These pointers only borrow: the features belong to the tree inside the harness.
  CFeature* buttonA = nullptr;
  CFeature* buttonB = nullptr;
  CFeature* alone = nullptr;
  CFeature* letter = nullptr;
  CFeature* toggle = nullptr;
};

TEST_F(CAppHotkeysTest, PressesComposeTheCurrentHotkeyAndAModifierAloneEmptiesIt)
{
  // The flags give the prefixes and the key name the last part, so "S" with both flags becomes
  // "Ctrl-Shift-S". Nobody owns that hotkey, so the result is -1, yet it is still remembered.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_SHIFT, 'S', "S")), -1);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Ctrl-Shift-S");
  // Control itself arrives with its flag set but without a key name. The result is the empty
  // string, not a dangling "Ctrl-".
  h.app.FilterEvent(Press(NHotkey::MOD_CTRL, kWxControl, ""));
  EXPECT_EQ(h.app.GetCurrentHotkey(), "");
  // Other events leave it as the last press made it.
  h.app.FilterEvent(Press(NHotkey::MOD_SHIFT, kWxRight, "RIGHT"));
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_KEY_UP)), -1);
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_BUTTON, 9011)), -1);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Shift-RIGHT");
}

TEST_F(CAppHotkeysTest, AHotkeyRunsItsOwnerWhateverTheOrderOfTheModifiers)
{
  // Registered "Ctrl-Alt-E", written by the toolkit "Alt-Ctrl-E".
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_ALT | NHotkey::MOD_CTRL, 'E', "E", {&w.stray})), 1);
  // The press came from w.stray, which no feature lists. That does no harm here because Ctrl-Alt-E
  // has a single owner; the next test shows that the window matters once two features share a
  // hotkey.
  ASSERT_EQ(seenA.size(), 1u);
  EXPECT_EQ(seenA[0].id, JIXIDS(9013));
  EXPECT_EQ(seenA[0].type, CCommandEvent::TYPE_COMMAND);
  // The command event carries the innermost window of the press, not a window of the feature that
  // ran.
  EXPECT_EQ(seenA[0].object, &w.stray);
  // A hotkey nobody owns goes on to the focused control and the menus.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL, 'J', "J")), -1);
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL, kWxControl, "")), -1);
  EXPECT_EQ(IdsSeen(), std::vector<int>{9013});
}

TEST_F(CAppHotkeysTest, TheNearestOwnerWinsAndAnUnownedWindowIsAnError)
{
  struct CCase {
    const char* name;
    std::vector<const void*> windows;
    int fired;
  };
  // For the second case, textInA is listed nowhere, so the search moves on to panelA. Button A
  // (9011) hangs directly under that panel while button B sits under the other one, so 9011 wins.
  const CCase cases[] = {
      {"the owner's own window", {&w.buttonB, &w.panelB}, 9012},
      // A window no feature lists counts as its nearest listed ancestor.
      {"a child window of panel A", {&w.textInA, &w.panelA}, 9011},
      {"panel B", {&w.panelB}, 9012},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are emptied because IdsSeen joins them: a command sent to the wrong panel then
    // shows up as a wrong or extra id.
    seenA.clear();
    seenB.clear();
    EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL, 'K', "K", c.windows)), 1);
    EXPECT_EQ(IdsSeen(), std::vector<int>{c.fired});
  }
  seenA.clear();
  seenB.clear();
  // With two owners the filter needs a feature to measure from. Neither an unlisted window nor an
  // empty list provides one.
  for (const std::vector<const void*>& windows :
       {std::vector<const void*>{&w.stray}, std::vector<const void*>{}}) {
    try {
      h.app.FilterEvent(Press(NHotkey::MOD_CTRL, 'K', "K", windows));
      // Reached only if the filter returns normally, so a silent choice between the owners fails
      // the test.
      ADD_FAILURE() << "no error";
    } catch (const NJIX::CEx& error) {
      EXPECT_EQ(error.Msg(), "Associated feature to the event window not found");
    }
  }
  // The error comes before any command is sent, so neither button has run.
  EXPECT_TRUE(IdsSeen().empty());
}

TEST_F(CAppHotkeysTest, AToggleHotkeySendsTheNegationOfItsValue)
{
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    // The test changes the preference itself: the recording panel keeps the event, so the press
    // alone would never flip the value.
    h.app.GetPrefs().SetBool("RectangleCrossingOn") = on;
    seenB.clear();
    EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_SHIFT, kWxRight, "RIGHT", {&w.panelB})), 1);
    ASSERT_EQ(seenB.size(), 1u);
    EXPECT_EQ(seenB[0].id, JIXIDS(9015));
    // The event carries the value to be set, not the present one: with the preference off it sends
    // 1, with it on 0.
    EXPECT_EQ(seenB[0].integer, on ? 0 : 1);
  }
  // A button sends 0.
  seenA.clear();
  h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_ALT, 'E', "E"));
  ASSERT_EQ(seenA.size(), 1u);
  EXPECT_EQ(seenA[0].integer, 0);
}

TEST_F(CAppHotkeysTest, ATextFieldSwallowsHotkeysUntilItsFocusLeaves)
{
  CUIEvent focus = Of(CUIEvent::KIND_SET_FOCUS);
  // This flag alone tells a text field's focus from a plain window's, as the second focus event
  // further down shows.
  focus.objectIsTextEntry = true;
  EXPECT_EQ(h.app.FilterEvent(focus), -1);
  EXPECT_TRUE(h.app.UserIsEnteringText());
  EXPECT_FALSE(h.app.HotkeysEnabled());
  // Typing "k" types the letter: the filter lets it through.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_NONE, 'K', "K", {&w.panelB})), -1);
  // A second field taking the focus changes nothing; a plain window's focus does not end typing.
  h.app.FilterEvent(focus);
  h.app.FilterEvent(Of(CUIEvent::KIND_SET_FOCUS));
  // Three focus events have arrived, but only the first one changed the state, so the port was
  // told to switch its accelerators off just once.
  EXPECT_EQ(h.port.accelerators, std::vector<bool>{false});
  EXPECT_TRUE(IdsSeen().empty());

  // The filter takes note of the lost focus and still lets the event through.
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_KILL_FOCUS)), -1);
  EXPECT_FALSE(h.app.UserIsEnteringText());
  EXPECT_TRUE(h.app.HotkeysEnabled());
  EXPECT_EQ(h.port.accelerators, (std::vector<bool>{false, true}));
  // The same press of K that was let through during typing now runs its owner.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_NONE, 'K', "K", {&w.panelB})), 1);
  EXPECT_EQ(IdsSeen(), std::vector<int>{9014});
  // A kill-focus while nobody types changes nothing.
  h.app.FilterEvent(Of(CUIEvent::KIND_KILL_FOCUS));
  EXPECT_EQ(h.port.accelerators.size(), 2u);
}

TEST_F(CAppHotkeysTest, SwitchingOffTwiceThenOnRestoresTheAcceleratorsOnce)
{
  h.app.EnableHotkeys(false);
  // Off is a state and not a count: the second call neither reaches the port nor asks for a second
  // switching on.
  h.app.EnableHotkeys(false);
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_ALT, 'E', "E")), -1);
  h.app.EnableHotkeys(true);
  h.app.EnableHotkeys(true);
  EXPECT_EQ(h.port.accelerators, (std::vector<bool>{false, true}));
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_ALT, 'E', "E")), 1);
}

TEST_F(CAppHotkeysTest, NothingIsSwallowedWhileBusy)
{
  // Leaves a known hotkey behind. It is still "Ctrl-J" after the next press, which shows that a
  // press while busy is not even composed.
  h.app.FilterEvent(Press(NHotkey::MOD_CTRL, 'J', "J"));
  h.app.SetScriptRunning(true);
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_ALT, 'E', "E")), -1);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Ctrl-J");
  // Being busy also outranks assignment mode: the click below goes on instead of being taken for
  // an assignment.
  h.app.SetHotkeyAssignment(true);
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_BUTTON, 9011)), -1);
  // Focus still switches hotkeys while busy.
  CUIEvent focus = Of(CUIEvent::KIND_SET_FOCUS);
  focus.objectIsTextEntry = true;
  h.app.FilterEvent(focus);
  EXPECT_FALSE(h.app.HotkeysEnabled());
  h.app.SetScriptRunning(false);
  EXPECT_TRUE(IdsSeen().empty());
}

TEST_F(CAppHotkeysTest, AssignmentModeGivesTheComposedHotkeyToAClickedControl)
{
  // The customizer sits one level below a dialog, so the application has to find it by its id
  // deeper in the tree.
  CFeature& dialog = h.app.RegCustom(JIXIDS(9100), "JIXID_DIALOG_UI", std::make_unique<CFeature>());
  // RegCustom returns the base type; the cast goes back to the class created in this very call,
  // and the tree keeps the object.
  auto* customizer = static_cast<CFakeCustomizer*>(&dialog.RegCustom(
      JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI, "JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI",
      std::make_unique<CFakeCustomizer>()));
  h.app.SetHotkeyAssignment(true);

  // Keys compose and are shown, never reach the controls, never fire a hotkey.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL, 'K', "K", {&w.panelA})), 1);
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_KEY_DOWN)), 1);
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_KEY_UP)), -1);
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_MENU, 5006)), 1);
  // Both reports carry "Ctrl-K", since releasing the key leaves the composed hotkey as it was.
  EXPECT_EQ(customizer->shown, (std::vector<std::string>{"Ctrl-K", "Ctrl-K"}));
  // Of the four events only the press and the key-up are reported to the customizer. The key-down
  // and the menu event are swallowed without a report.
  EXPECT_EQ(customizer->keyEvents, (std::vector<CUIEvent::KINDS>{CUIEvent::KIND_CHAR_HOOK, CUIEvent::KIND_KEY_UP}));
  EXPECT_TRUE(IdsSeen().empty());

  // The customizer's own buttons work as usual.
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_BUTTON, 770, {770, JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI, 1})), -1);
  // The customizer's id stands among the window ids of the click, between the button 770 and the
  // outermost 1. That marks the click as its own, so nothing is assigned.
  EXPECT_TRUE(customizer->assigned.empty());

  // A refused assignment keeps the hotkey for another click; an accepted one uses it up.
  customizer->accept = false;
  // A refused click is swallowed all the same; otherwise button A would run while the user is only
  // choosing a target.
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_BUTTON, 9011, {9011, 9001})), 1);
  EXPECT_EQ(h.app.GetCurrentHotkey(), "Ctrl-K");
  customizer->accept = true;
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_TOGGLE_BUTTON, 9015, {9015})), 1);
  // The refused attempt on 9011 is listed as well, because the fake records before it answers.
  EXPECT_EQ(customizer->assigned, (std::vector<std::string>{"9011 Ctrl-K", "9015 Ctrl-K"}));
  EXPECT_EQ(h.app.GetCurrentHotkey(), "");

  // Control alone: the customizer shows the empty hotkey.
  h.app.FilterEvent(Press(NHotkey::MOD_CTRL, kWxControl, ""));
  EXPECT_EQ(customizer->shown.back(), "");
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_SET_FOCUS)), -1);

  h.app.SetHotkeyAssignment(false);
  // Outside assignment mode the same click goes on to the button, and the count below stays at the
  // two earlier attempts.
  EXPECT_EQ(h.app.FilterEvent(Of(CUIEvent::KIND_BUTTON, 9011, {9011})), -1);
  EXPECT_EQ(customizer->assigned.size(), 2u);
}

TEST_F(CAppHotkeysTest, UpdateHotKeyMovesTheHotkeyAndRelabelsTheMenuItem)
{
  h.app.UpdateHotKey(alone, "Ctrl-Shift-L");
  // The menu label is the feature's text, a tab and the hotkey. Clearing the hotkey further down
  // leaves the tab in place.
  EXPECT_EQ(h.port.menuLabels[9013], "Alone\tCtrl-Shift-L");
  EXPECT_EQ(alone->GetHotkey(), "Ctrl-Shift-L");
  // The current and the built-in hotkey are kept apart, so a change by the user does not lose the
  // default.
  EXPECT_EQ(alone->GetBuiltInHotkey(), "Ctrl-Alt-E");
  // The old hotkey has to stop working as soon as the new one is set.
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_CTRL | NHotkey::MOD_ALT, 'E', "E")), -1);
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_SHIFT | NHotkey::MOD_CTRL, 'L', "L")), 1);
  h.app.UpdateHotKey(alone, "");
  EXPECT_EQ(h.port.menuLabels[9013], "Alone\t");
  EXPECT_EQ(h.app.FilterEvent(Press(NHotkey::MOD_SHIFT | NHotkey::MOD_CTRL, 'L', "L")), -1);
  // Three presses gave a single command, from Ctrl-Shift-L while it was assigned.
  EXPECT_EQ(IdsSeen(), std::vector<int>{9013});
}

// The base handler: stop and quit go on while busy, the rest climbs only while idle.
TEST(CFeatureCommandEventTest, EventsClimbToTheRootUnlessBusy)
{
  CAppHarness h;
  std::vector<CCommandEvent> seen;
  CFeature& panel = h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_A_UI", std::make_unique<CRecordingPanel>(seen));
  // A plain feature between the button and the recording panel, so the event has to climb through
  // the base handler at more than one level.
  CFeature& inner = panel.RegCustom(JIXIDS(9002), "JIXID_INNER_UI", std::make_unique<CFeature>());
  CFeature& button = inner.RegButton(JIXIDS(9003), "JIXID_B_UI", "B", "", "", -1, -1);
  CFeature& quit = inner.RegButton(JIXID_QUIT_UI, "JIXID_QUIT_UI", "Quit", "", "", -1, -1);
  CFeature& stop = inner.RegButton(JIXID_STOP_COMPUTATION_UI, "JIXID_STOP_COMPUTATION_UI", "Stop", "", "", -1, -1);

  CCommandEvent event;
  event.id = JIXIDS(9003);
  button.OnCommandEvent(event);
  ASSERT_EQ(seen.size(), 1u);

  h.app.SetScriptRunning(true);
  button.OnCommandEvent(event);
  EXPECT_EQ(seen.size(), 1u);
  for (CFeature* control : {&quit, &stop}) {
    // Drops a stop request left from earlier, so the one found after the press can only come from
    // this control.
    h.app.TakeScriptStop();
    CCommandEvent pressed;
    pressed.id = control->GetId();
    control->OnCommandEvent(pressed);
    EXPECT_EQ(seen.back().id, control->GetId());
    EXPECT_TRUE(h.app.TakeScriptStop());
  }
  // One event from the idle button, one from quit and one from stop; the button pressed while busy
  // adds none.
  EXPECT_EQ(seen.size(), 3u);
  h.app.SetScriptRunning(false);
}

}

// The hotkey table of the preferences: every button, toggle and radio of the tree (nested panels
// included) by macro name in id order, and back onto the features.
TEST(CAppHotkeyTable, TheTableNamesEveryHotkeyFeatureAndAppliesBack)
{
  CAppHarness h;
  h.app.RegButton(JIXID_RESET_TO_3D_UI, "RESET", "Reset", "Ctrl-R", "", -1, -1);
  // The panel is filled before it joins the tree, so the table must also find features that were
  // registered while it was still detached.
  auto panel = std::make_unique<CFeature>();
  panel->RegToggle(JIXID_STOP_COMPUTATION_UI, "STOP", "Stop", "", "", -1, -1);
  panel->RegRadio(JIXID_QUIT_UI, "QUIT", "Quit", "Alt-Q", "", -1, -1);
  // A command is no hotkey feature.
  panel->RegCommand(JIXID_CMD_UNFOLD, "UNFOLD_CMD", "Unfold", "", NJIX::CVal(NJIX::VT_NONE));
  h.app.RegCustom(JIXID_CUSTOM_UV_PANEL_UI, "PANEL", std::move(panel));

  // Flattens a table to "NAME=hotkey" strings in the order of its elements, so order and content
  // are compared together.
  const auto names = [](const NJIX::CRef& table) {
    std::vector<std::string> out;
    for (const NJIX::CTable::CElem& elem : table->GetTable().GetElems())
      out.push_back(elem.GetName() + "=" + elem.Ref()->GetString());
    return out;
  };
  // Ascending ids, whatever the registration order.
  std::vector<std::pair<JIXIDS, std::string>> expected = {
      {JIXID_RESET_TO_3D_UI, "RESET=Ctrl-R"}, {JIXID_STOP_COMPUTATION_UI, "STOP="}, {JIXID_QUIT_UI, "QUIT=Alt-Q"}};
  // Pairs compare by id first, so the expected order follows the ids without the test having to
  // know their numbers.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> all, assigned;
  for (const auto& [id, entry] : expected) {
    all.push_back(entry);
    // An entry ending in '=' has no hotkey: "STOP=" is left out here while "QUIT=Alt-Q" stays.
    // That is what the true argument of HotkeysToVal asks for.
    if (entry.back() != '=')
      assigned.push_back(entry);
  }
  EXPECT_EQ(names(h.app.HotkeysToVal(false)), all);
  EXPECT_EQ(names(h.app.HotkeysToVal(true)), assigned);

  // A stored table: named features take its text, unnamed ones (a table older than the feature)
  // keep theirs, a non-text is skipped.
  NJIX::CVal stored(NJIX::VT_TABLE);
  stored.SetTable().Append("STOP", NJIX::CRef("Ctrl-Alt-S"), true);
  stored.SetTable().Append("QUIT", NJIX::CRef(5), true);
  // No feature bears this name, and the entry has to pass without an error.
  stored.SetTable().Append("UNKNOWN", NJIX::CRef("F2"), true);
  h.app.HotkeysFromVal(stored);
  EXPECT_EQ(h.app.FindFeatRecursive(JIXID_STOP_COMPUTATION_UI)->GetHotkey(), "Ctrl-Alt-S");
  EXPECT_EQ(h.app.FindFeatRecursive(JIXID_RESET_TO_3D_UI)->GetHotkey(), "Ctrl-R");
  EXPECT_EQ(h.app.FindFeatRecursive(JIXID_QUIT_UI)->GetHotkey(), "Alt-Q");
  // The built-in hotkeys stay; the menu shows the new one.
  EXPECT_EQ(h.app.FindFeatRecursive(JIXID_RESET_TO_3D_UI)->GetBuiltInHotkey(), "Ctrl-R");
  EXPECT_EQ(h.port.menuLabels[JIXID_STOP_COMPUTATION_UI], "Stop\tCtrl-Alt-S");
  // What the table gives, it takes back unchanged.
  const NJIX::CRef saved = h.app.HotkeysToVal(false);
  // Gives the saved table something to undo. Without this change the comparison would hold even if
  // applying the table did nothing.
  h.app.UpdateHotKey(h.app.FindFeatRecursive(JIXID_QUIT_UI), "F9");
  h.app.HotkeysFromVal(*saved);
  EXPECT_EQ(names(h.app.HotkeysToVal(false)), names(saved));
}
