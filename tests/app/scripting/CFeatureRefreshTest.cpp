/*
 * Exercises the two refresh passes over a small feature tree, and the control events that travel
 * the other way. UpdateFromData runs over the tree first and DataToUI second; a panel and its
 * child field count the calls, while a fake window and the port record what became visible. The
 * panel's conditions read two bools of the fixture, so a test flips a bool, runs Passes and
 * compares totals. The last tests cover the refresh after a command, events while a script runs,
 * and a condition that throws.
 */
#include "tests/app/AppFixtures.h"

#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using apptest::CAppHarness;

namespace {

// Ids no registration of the application uses.
constexpr JIXIDS kPanel = static_cast<JIXIDS>(9100);
constexpr JIXIDS kField = static_cast<JIXIDS>(9101);
constexpr JIXIDS kToggle = static_cast<JIXIDS>(9102);
constexpr JIXIDS kOther = static_cast<JIXIDS>(9103);

// A feature that counts both passes and records the events that reach it.
class CCountingFeature : public CFeature {
public:
  // Counts instead of calling the base, so the number is how often the pass reached this feature.
  void UpdateFromData(const NJIX::CRef&) override { ++updates; }
  void DataToUI() override { ++shows; }
  // The id is recorded before the base handles the event, so the list shows arrivals whatever the
  // base then does with them.
  void OnCommandEvent(CCommandEvent& event) override
  {
    events.push_back(event.id);
    CFeature::OnCommandEvent(event);
  }
  int updates = 0;
  int shows = 0;
  std::vector<JIXIDS> events;
};

// A window as the passes see it: a shown and an enabled state, and what was done to it.
struct CFakeWindow {
  bool shown = true;
  bool enabled = true;
  int refreshes = 0;
  // The callbacks capture this, so the window must stay at the same address while passes can call
  // them.
  CFeature::CCreatedWindow Attach()
  {
    CFeature::CCreatedWindow created;
    created.window = this;
    // Returns whether the state changed: hiding a shown window gives true, hiding it again gives
    // false. The layout counts below depend on this answer.
    created.show = [this](bool on) { return std::exchange(shown, on) != on; };
    created.enable = [this](bool on) { return std::exchange(enabled, on) != on; };
    created.refresh = [this] { ++refreshes; };
    return created;
  }
};

// A bool condition the test switches.
NJIX::CRef Condition(const bool& flag)
{
  // The flag is captured by reference, so a later change shows at the next evaluation; the bool
  // must live as long as the binder is evaluated.
  return NJIX::CRef(new CCustomBinder(NJIX::VT_BOOL, [&flag](CCustomBinder& binder) {
    binder.SetComputed().SetBool() = flag;
  }, {}));
}

// A binder that records every value written through it.
NJIX::CRef Recorder(std::vector<std::string>& written)
{
  // Values are kept as text, so that ints, reals and colour tables can be compared in one list.
  return NJIX::CRef(new CCustomBinder(NJIX::VT_NONE, {}, [&written](CCustomBinder&, const NJIX::CVal& value) {
    std::ostringstream text;
    value.WriteValue(text, true);
    written.push_back(text.str());
  }));
}

class CFeatureRefreshTest : public ::testing::Test {
protected:
  CFeatureRefreshTest()
  {
    // The raw pointer is taken before the move, which empties the unique_ptr. The application owns
    // the panel from then on, and the panel owns the field.
    auto owned = std::make_unique<CCountingFeature>();
    panel = owned.get();
    h->app.RegCustom(kPanel, "JIXID_TEST_PANEL_UI", std::move(owned));
    auto child = std::make_unique<CCountingFeature>();
    field = child.get();
    panel->RegCustom(kField, "JIXID_TEST_FIELD_UI", std::move(child));
    panel->SetVisibleCondition(Condition(visible));
    panel->SetEnableCondition(Condition(enabled));
    panel->CreatedWindows().push_back(window.Attach());
  }

  // Runs one full refresh, in this order. If the first pass throws, the second does not run.
  void Passes()
  {
    h->app.BaseUpdateFromData(NJIX::CRef(NJIX::VT_TABLE));
    h->app.BaseDataToUI();
  }

  std::unique_ptr<CAppHarness> h = std::make_unique<CAppHarness>();
  CCountingFeature* panel = nullptr;
  CCountingFeature* field = nullptr;
  CFakeWindow window;
  bool visible = true;
  bool enabled = true;
};

}

// The expected counts are running totals, never reset between passes. The field's DataToUI still
// runs while its parent is hidden, so it reaches 5 after five passes while the panel's stays at 2.
// The layout is refreshed in passes 2 and 5, where the window's state flips.
TEST_F(CFeatureRefreshTest, AHiddenPanelGetsOneMoreUpdateThenIsSkipped)
{
  // Pass after pass: the panel's visibility, then the counts after that pass.
  struct CStep {
    bool visible;
    int panelUpdates;
    int fieldUpdates;
    int panelShows;
    int fieldShows;
    int layouts;
  };
  const CStep steps[] = {
      {true, 1, 1, 1, 1, 0},
      {false, 2, 2, 1, 2, 1}, // one more update; hidden, so its own DataToUI is not called
      {false, 2, 2, 1, 3, 1}, // skipped with its subtree; no new layout, the window did not change
      {false, 2, 2, 1, 4, 1},
      {true, 3, 3, 2, 5, 2},
  };
  int pass = 0;
  for (const CStep& step : steps) {
    SCOPED_TRACE("pass " + std::to_string(++pass));
    visible = step.visible;
    Passes();
    EXPECT_EQ(panel->updates, step.panelUpdates);
    EXPECT_EQ(field->updates, step.fieldUpdates);
    EXPECT_EQ(panel->shows, step.panelShows);
    EXPECT_EQ(field->shows, step.fieldShows);
    EXPECT_EQ(window.shown, step.visible);
    EXPECT_EQ(h->port.layoutRefreshes, step.layouts);
  }
}

// Unlike a hidden panel, a disabled one still gets its DataToUI: three passes give one update but
// three shows. Enabling it again brings the second update.
TEST_F(CFeatureRefreshTest, ADisabledPanelIsSkippedButStillShown)
{
  panel->SetInMenu(true);
  enabled = false;
  Passes();
  Passes();
  Passes();
  EXPECT_EQ(panel->updates, 1);
  EXPECT_EQ(panel->shows, 3);
  EXPECT_FALSE(window.enabled);
  EXPECT_EQ(window.refreshes, 1); // repainted when the state changed, not after
  // Enabling and disabling leave the window in place, so no new layout is asked for.
  EXPECT_EQ(h->port.layoutRefreshes, 0);
  ASSERT_FALSE(h->port.menuEnables.empty());
  EXPECT_EQ(h->port.menuEnables.back(), std::make_pair(int(kPanel), false));
  enabled = true;
  Passes();
  EXPECT_EQ(panel->updates, 2);
  EXPECT_TRUE(window.enabled);
  EXPECT_EQ(h->port.menuEnables.back(), std::make_pair(int(kPanel), true));
}

// The port receives check marks once the toggle is in a menu: the first pass sends none, the next
// two send true and then false.
TEST_F(CFeatureRefreshTest, AMenuToggleCheckMarkFollowsItsBool)
{
  bool on = false;
  CFeatureWidget& toggle = h->app.RegToggle(kToggle, "JIXID_TEST_TOGGLE_UI", Condition(on), "T", "", "", -1, -1);
  Passes();
  EXPECT_TRUE(h->port.menuChecks.empty()); // not a menu item yet
  toggle.SetInMenu(true);
  on = true;
  Passes();
  on = false;
  Passes();
  EXPECT_EQ(h->port.menuChecks, (std::vector<std::pair<int, bool>>{{kToggle, true}, {kToggle, false}}));
}

TEST_F(CFeatureRefreshTest, PublicationRunsBothPassesAfterACommand)
{
  h->factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
  // Passes is not called in this test, so the single update and show counted below come from the
  // refresh that follows the command.
  h->app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("!", NJIX::CRef(NJIX::VT_NONE), false, false), false);
  ASSERT_TRUE(h->Drain());
  EXPECT_EQ(panel->updates, 1);
  EXPECT_EQ(panel->shows, 1);
}

// Of the handlers called here, OnCommandEvent is the one that climbs to the panel; the others
// write through the spin's own binder. While a script runs, neither happens.
TEST_F(CFeatureRefreshTest, ControlEventsClimbAndAreDroppedWhileBusy)
{
  std::vector<std::string> written;
  CFeatureWidget& spin = panel->RegInt(kOther, "JIXID_TEST_SPIN_UI", Recorder(written), "S", "", 0, 10, 0, 10);
  panel->RegButton(JIXID_STOP_COMPUTATION_UI, "JIXID_STOP_COMPUTATION_UI", "Stop", "", "", -1, -1);
  panel->RegButton(JIXID_QUIT_UI, "JIXID_QUIT_UI", "Quit ", "Ctrl-Q", "", -1, -1);

  // Each handler builds its value from the event.
  CCommandEvent event;
  // Distinct values show which field a handler reads: spin and choice take 4, the double spin
  // takes 0.5, and the colour picker scales red 255 to 1, giving {1, 0, 0}.
  event.integer = 4;
  event.real = 0.5;
  event.red = 255;
  spin.OnSpinEvent(event);
  spin.OnSpinDoubleEvent(event);
  spin.OnChoiceEvent(event);
  spin.OnColorPickerChangeEvent(event);
  event.id = kOther;
  spin.OnCommandEvent(event);
  EXPECT_EQ(written, (std::vector<std::string>{"4", "0.5", "4", "{1, 0, 0}", "4"}));
  EXPECT_EQ(panel->events, (std::vector<JIXIDS>{kOther})); // the command event climbed

  // While a script runs: everything is dropped but stop and quit, which also ask the script to stop.
  h->app.SetScriptRunning(true);
  written.clear();
  panel->events.clear();
  spin.OnSpinEvent(event);
  spin.OnSpinDoubleEvent(event);
  spin.OnChoiceEvent(event);
  spin.OnColorPickerChangeEvent(event);
  spin.OnCommandEvent(event);
  spin.OnControlValue(1, "");
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(panel->events.empty());
  for (const JIXIDS id : {JIXID_STOP_COMPUTATION_UI, JIXID_QUIT_UI}) {
    SCOPED_TRACE(int(id));
    // Clears the request left by the previous id; otherwise quit could pass on the strength of
    // stop's request.
    h->app.TakeScriptStop();
    CCommandEvent pressed;
    pressed.id = id;
    panel->SetFeat(id).OnCommandEvent(pressed);
    EXPECT_TRUE(h->app.IsScriptStopRequested());
    EXPECT_EQ(panel->events.back(), id);
  }
  h->app.TakeScriptStop();
  h->app.SetScriptRunning(false);
}

// The panel's visibility is evaluated before its children are visited, so the exception leaves the
// pass with the field not updated.
TEST_F(CFeatureRefreshTest, APassThatThrowsStopsThere)
{
  panel->SetVisibleCondition(NJIX::CRef(new CCustomBinder(NJIX::VT_BOOL, [](CCustomBinder&) {
    throw NJIX::CEx("condition failed");
  }, {})));
  EXPECT_THROW(Passes(), NJIX::CEx);
  EXPECT_EQ(field->updates, 0);
}
