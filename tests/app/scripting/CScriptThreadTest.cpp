#include "tests/app/AppHome.h"
#include "tests/app/scripting/ScriptFixtures.h"

#include "app/base/CAppException.h"
#include "app/commands/CCommandQuit.h"
#include "app/scripting/CScriptThread.h"
#include "app/scripting/Clua.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

using apptest::CScriptHarness;

TEST(CScriptThread, ReportsWhatEscapesTheRunAndAlwaysRestoresTheFlags)
{
  struct CCase {
    const char* name;
    std::function<void()> fail;
    // Text the error line holds; whether the log window is shown.
    const char* line;
    bool showsLog;
  };
  const CCase cases[] = {
      {"nothing", [] {}, nullptr, false},
      {"code exception", [] { JIX_CODE_EX("internal slip"); }, "internal slip", true},
      {"library exception", [] { throw NJIX::CEx("bad parameter"); }, "bad parameter", true},
      {"out of memory", [] { throw std::bad_alloc(); }, "Not enough memory", false},
      {"standard exception", [] { throw std::runtime_error("standard"); }, "standard", false},
      {"anything else", [] { throw 7; }, "Unknown exception when executing script", true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptHarness h;
    std::atomic<bool> boxesOff{false}, busy{false};
    std::string seen;
    auto thread = std::make_unique<CScriptThread>(h.app, "the text", [&](const std::string& script) {
      seen = script;
      boxesOff = !CCommand::ErrorBoxEnabled;
      busy = h.app.IsBusy();
      c.fail();
      return true;
    });
    h.app.StartScriptThread(std::move(thread));
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(seen, "the text");
    EXPECT_TRUE(boxesOff);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(CCommand::ErrorBoxEnabled);
    EXPECT_FALSE(h.app.IsBusy());
    const auto errors = h.Errors();
    if (c.line == nullptr) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
    }
    EXPECT_EQ(h.port.LogWindowShown(), c.showsLog ? 1 : 0);
  }
}

TEST(CScriptThread, AStopLeftOverFromARunDoesNotStopTheNext)
{
  CScriptHarness h;
  h.Feature(JIXID_CMD_UNFOLD);
  // The stop comes during the script's last call: nothing takes it.
  h.Feature(JIXID_CMD_PACK, NJIX::CRef(NJIX::VT_NONE), [&](apptest::CTestCommand& command) {
    command.beforeWork = [&](apptest::CTestCommand&) { h.app.RequestScriptStop(); };
  });
  h.Run("JixPack()");
  EXPECT_FALSE(h.app.IsScriptStopRequested());
  h.Run("JixUnfold() print('ran')");
  EXPECT_TRUE(h.Printed("ran"));
  EXPECT_TRUE(h.Errors().empty());
  // Outside a script a stop request is ignored.
  h.app.RequestScriptStop();
  EXPECT_FALSE(h.app.IsScriptStopRequested());
}

// Unattended, a -cfit run ends with the script it runs: status 0 when the script ran to its end
// (quitting or not), 1 when an error, a cap or a quit-less stop ended it. Attended, and unattended
// without -cfit (a watched remote-control file), it goes on.
TEST(CScriptThread, UnattendedRunsEndWithTheirScript)
{
  struct CCase {
    const char* name;
    bool unattended;
    bool endsWithScript;
    const char* script;
    // The lowered instruction cap, when not null.
    const char* cap;
    bool ends;
    int status;
    // Text of an error line the run must log, if any.
    const char* error;
  };
  const CCase cases[] = {
      {"runs to its end", true, true, "print('done')", nullptr, true, 0, nullptr},
      {"raises", true, true, "error('boom')", nullptr, true, 1, "boom"},
      {"fails a call", true, true, "JixUnfold({Bad = 1})", nullptr, true, 1, "Please check script line number 1"},
      {"endless loop", true, true, "while true do end", "200000", true, 1, "too many Lua instructions"},
      {"quits", true, true, "JixQuit()", nullptr, true, 0, nullptr},
      // The stop of the quit ends the rest of the script: that is no failure.
      {"quits, then calls on", true, true, "JixQuit() JixUnfold()", nullptr, true, 0, nullptr},
      {"attended error", false, true, "error('boom')", nullptr, false, 0, "boom"},
      {"attended end", false, true, "print('done')", nullptr, false, 0, nullptr},
      // The -cf watcher of an unattended run keeps watching after each script, even a failed one.
      {"watched file, runs to its end", true, false, "print('done')", nullptr, false, 0, nullptr},
      {"watched file, raises", true, false, "error('boom')", nullptr, false, 0, "boom"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::CTempHome home;
    CScriptHarness h;
    h.port.unattended = c.unattended;
    h.app.SetEndsWithScript(c.endsWithScript);
    h.Feature(JIXID_CMD_QUIT);
    h.factories[JIXID_CMD_QUIT] = &CCommandQuit::Build;
    NJIX::CRef definition(NJIX::VT_TABLE);
    definition->Add(std::string("#Seq int"));
    h.Feature(JIXID_CMD_UNFOLD, definition);
    if (c.cap != nullptr)
      setenv(Clua::kInstructionCapVariable, c.cap, 1);
    h.Run(c.script);
    unsetenv(Clua::kInstructionCapVariable);
    // Joined: whatever the end of the run handed to the UI thread is queued now.
    h.app.StopScripts();
    h.port.RunUIJobs();
    const auto events = h.port.Events();
    const bool ended = std::find(events.begin(), events.end(), "ExitMainLoop") != events.end();
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(h.app.GetExitStatus(), c.status);
    if (c.error != nullptr) {
      const auto errors = h.Errors();
      const auto line = std::find_if(errors.begin(), errors.end(),
                                     [&](const std::string& e) { return e.find(c.error) != std::string::npos; });
      ASSERT_NE(line, errors.end()) << ::testing::PrintToString(errors);
      // The script thread's line, like every error line, starts with "ERROR: ".
      EXPECT_EQ(line->rfind("ERROR: ", 0), 0u) << *line;
    }
  }
}
