#include "tests/app/scripting/ScriptFixtures.h"

#include "app/base/CAppException.h"
#include "app/scripting/CScriptThread.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <atomic>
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
