/*
 * Checks how a value reported by a control travels through a binder into the application's tables.
 * A binder given a path posts a set command, so the table changes when Drain runs the queue, and
 * the log then holds the matching Lua line. A binder given a feature writes into that feature's
 * own table at once. The tests therefore compare the table, the pending commands and the last
 * plain log line before or after Drain.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/CAppData.h"
#include "app/commands/CCommandSet.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CBinderVector.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using apptest::CAppHarness;

namespace {

constexpr JIXIDS kRadio = static_cast<JIXIDS>(9200);
constexpr JIXIDS kPanel = static_cast<JIXIDS>(9201);

class CBinderTest : public ::testing::Test {
protected:
  CBinderTest()
  {
    // The real set command, registered as the application registers it, so that its log line is
    // the one a replay runs.
    h->app.RegisterFeatures();
    h->factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
  }

  // The plain lines (the replayable Lua lines) of the script log.
  std::vector<std::string> LuaLines() const
  {
    std::vector<std::string> lines;
    for (const auto& line : h->port.Lines())
      if (line.kind == CAppPort::LOG_PLAIN)
        lines.push_back(line.text);
    return lines;
  }
  // Renders a value as text through WriteValue, to name the reported value in the trace of a
  // failing round.
  static std::string Lua(const NJIX::CVal& value)
  {
    std::ostringstream text;
    value.WriteValue(text, true);
    return text.str();
  }

  std::unique_ptr<CAppHarness> h = std::make_unique<CAppHarness>();
};

}

// The binder carries the fixed value 3, so what the control reports is a mere trigger: false,
// true, 7 and an empty value each end with ToolMode at 3 and with the same log line.
TEST_F(CBinderTest, ARadioPostsItsValueWhateverTheControlSays)
{
  NJIX::CRef binder(new CBinder("Vars.EditMode.ToolMode", NJIX::CVal(3)));
  CFeatureWidget& radio = h->app.RegRadio(kRadio, "JIXID_TEST_RADIO_UI", binder, "Rotate", "", "", -1, -1);
  // The radio was given this same binder; a wrong type would throw std::bad_cast here.
  auto& bound = dynamic_cast<CBinder&>(*binder);
  CAppData::GetVars().SetInt("EditMode.ToolMode") = 1;
  // ToolMode is 1 and the binder stands for 3, so it is off.
  EXPECT_FALSE(bound.IsOn());

  const NJIX::CVal said[] = {NJIX::CVal(false), NJIX::CVal(true), NJIX::CVal(7), NJIX::CVal()};
  for (const NJIX::CVal& value : said) {
    SCOPED_TRACE(Lua(value));
    // Back to 1 in each round: a previous round leaves 3, and the check before Drain could then
    // not tell a pending write from a finished one.
    CAppData::GetVars().SetInt("EditMode.ToolMode") = 1;
    ASSERT_TRUE(radio.UIToData(value));
    // Nothing is written before the command runs.
    EXPECT_EQ(CAppData::GetVars().GetInt("EditMode.ToolMode"), 1);
    ASSERT_TRUE(h->Drain());
    EXPECT_EQ(CAppData::GetVars().GetInt("EditMode.ToolMode"), 3);
    EXPECT_TRUE(bound.IsOn());
    ASSERT_FALSE(LuaLines().empty());
    EXPECT_EQ(LuaLines().back(), "JixSet({Path=\"Vars.EditMode.ToolMode\", Value=3})\n");
  }
}

// The binder reads one component but writes the whole vector: with index 1, (2, 3, 4) reads as 3,
// and writing 5 gives (2, 5, 4). The replay line carries all three components too.
TEST_F(CBinderTest, AVectorComponentBinderWritesTheWholeVector)
{
  CAppData::GetPrefs().SetVector3D("Viewport.Colors.Selected") = NJIX::CVector3(2, 3, 4);
  CBinderVector binder("Prefs.Viewport.Colors.Selected", 1, NJIX::CVal());
  EXPECT_DOUBLE_EQ(binder.Value()->GetDouble(), 3.0);
  binder.UIToData(NJIX::CVal(5.0));
  ASSERT_TRUE(h->Drain());
  const NJIX::CVector3 written = CAppData::GetPrefs().GetVector3D("Viewport.Colors.Selected");
  EXPECT_EQ(written, NJIX::CVector3(2, 5, 4));
  ASSERT_FALSE(LuaLines().empty());
  EXPECT_EQ(LuaLines().back(), "JixSet({Path=\"Prefs.Viewport.Colors.Selected\", Value={2, 5, 4}})\n");

  // One entry of a bool list.
  CAppData::GetData()->Add("TestFlags", NJIX::CRef(new NJIX::CVal(std::vector<bool>{false, false, true})));
  // A path without the Vars or Prefs prefix is found in the root data table. Index 1 turns {false,
  // false, true} into {false, true, true} and leaves the neighbours alone.
  CBinderVector flag("TestFlags", 1, NJIX::CVal());
  EXPECT_FALSE(flag.Value()->GetBool());
  flag.UIToData(NJIX::CVal(true));
  ASSERT_TRUE(h->Drain());
  EXPECT_EQ(CAppData::GetData()->GetBools("TestFlags"), (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(flag.Value()->GetBool());
}

// A bad index or type throws CEx with the exact message before a command is queued, so a refused
// write leaves nothing for Drain to run.
TEST_F(CBinderTest, VectorBinderRefusals)
{
  CAppData::GetPrefs().SetVector3D("Viewport.Colors.Selected") = NJIX::CVector3(2, 3, 4);
  CAppData::GetData()->Add("TestFlags", NJIX::CRef(new NJIX::CVal(std::vector<bool>{false, true})));
  CAppData::GetData()->Add("TestText", NJIX::CRef(new NJIX::CVal(std::string("abc"))));
  struct CCase {
    const char* name;
    const char* path;
    unsigned index;
    bool write; // false: a read
    NJIX::CVal value;
    const char* message;
  };
  // Types must match exactly: an int is refused both for a vector component, which takes a double,
  // and for a bool entry. Index 2 is the first one past a list of two.
  const CCase cases[] = {
      {"vector index 3 read", "Prefs.Viewport.Colors.Selected", 3, false, NJIX::CVal(), "A vector 3D has only 3 values."},
      {"vector index 3 write", "Prefs.Viewport.Colors.Selected", 3, true, NJIX::CVal(1.0),
       "A vector 3D has only 3 values."},
      {"an int into a vector", "Prefs.Viewport.Colors.Selected", 0, true, NJIX::CVal(1), "val needs to be a double."},
      {"an int into a bool list", "TestFlags", 0, true, NJIX::CVal(1), "val needs to be a bool."},
      {"a string read", "TestText", 0, false, NJIX::CVal(), "Unrecognized vector type"},
      {"a string write", "TestText", 0, true, NJIX::CVal(1.0), "Unrecognized vector type"},
      {"past the bool list read", "TestFlags", 2, false, NJIX::CVal(), "The bool list has only 2 values."},
      {"past the bool list write", "TestFlags", 5, true, NJIX::CVal(true), "The bool list has only 2 values."},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built outside the try block: the constructor accepts a bad index or type, and the refusal
    // comes from the read or the write.
    CBinderVector binder(c.path, c.index, NJIX::CVal());
    try {
      if (c.write)
        binder.UIToData(c.value);
      else
        binder.Update();
      // Reached when nothing was thrown. FAIL returns from the test, so the cases after it do not
      // run.
      FAIL();
    } catch (const NJIX::CEx& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(h->app.HasPendingCommands());
  }
  // With a fixed value it neither reads nor writes.
  CBinderVector fixed("TestText", 7, NJIX::CVal(1));
  // The string was refused above for reads and writes alike, so silence here shows that the fixed
  // value bypasses the type check.
  EXPECT_NO_THROW(fixed.Update());
  EXPECT_NO_THROW(fixed.UIToData(NJIX::CVal(true)));
  EXPECT_FALSE(h->app.HasPendingCommands());
}

TEST_F(CBinderTest, ABinderOnAPanelsOwnTableWritesAtOnce)
{
  auto owned = std::make_unique<CFeature>();
  CFeature& panel = h->app.RegCustom(kPanel, "JIXID_TEST_PANEL_UI", std::move(owned));
  // Without notify: written, nothing posted.
  CBinder quiet(&panel, "NonEmptySelection", NJIX::CVal(), false);
  quiet.UIToData(NJIX::CVal(true));
  EXPECT_TRUE(panel.GetBool("NonEmptySelection"));
  EXPECT_TRUE(quiet.IsOn());
  EXPECT_FALSE(h->app.HasPendingCommands());
  // With notify: written, then the empty set command makes the interface refresh.
  CBinder loud(&panel, "Mode", NJIX::CVal(2), true);
  // The control reports 0, but the fixed value 2 lands in the table, and it is there before Drain.
  loud.UIToData(NJIX::CVal(0));
  EXPECT_EQ(panel.GetInt("Mode"), 2);
  EXPECT_TRUE(h->app.HasPendingCommands());
  ASSERT_TRUE(h->Drain());
  ASSERT_FALSE(LuaLines().empty());
  EXPECT_EQ(LuaLines().back(), "JixSet({Path=\"!\", Value=none})\n");
  EXPECT_TRUE(loud.IsOn());
  // The panel is reached as a feature from its children through the value tree.
  CFeatureWidget& child = panel.RegToggle(static_cast<JIXIDS>(9202), "JIXID_TEST_CHILD_UI", "C", "", "", -1, -1);
  // Comparing addresses proves that the child reaches the panel itself and not a copy.
  EXPECT_EQ(&child.SetParentAs<CFeature>(), &panel);
}

// With both functions empty, a control's value is dropped without a command, and the binder reads
// as off.
TEST_F(CBinderTest, ACustomBinderWithoutWriteFunctionIgnoresControls)
{
  CCustomBinder binder(NJIX::VT_BOOL, {}, {});
  binder.UIToData(NJIX::CVal(true));
  EXPECT_FALSE(h->app.HasPendingCommands());
  EXPECT_FALSE(binder.IsOn());
}
