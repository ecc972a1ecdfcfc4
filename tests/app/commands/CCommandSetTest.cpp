/*
 * Drives variable sets through the command queue and checks the value, the undo position and the
 * published output after each step. The fixture registers the set command beside undo, redo and a
 * plain undoable task, and its helpers post one command, drain the queue and hand back what was
 * published. Most tests compare the state before and after a set, so they read the undo position
 * or clone the data tree first. The last two tests post directly instead, because they depend on
 * what happens while a set is still pending.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/CAppData.h"
#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using apptest::CAppHarness;
using apptest::CTestCommand;

namespace {

// Sets, undo, redo and an undoable library task through the queue, run by the test thread stepping
// the idle loop.
class CCommandSetTest : public ::testing::Test {
protected:
  // The harness already exists here, because the default initializer of h runs before the
  // constructor body.
  CCommandSetTest() { Prepare(*h); }

  static void Prepare(CAppHarness& harness)
  {
    harness.app.GetHandler().GetRegistry().Register(JIXID_CMD_SET, "JIXID_CMD_SET",
                                                    *CTaskDataTreeChangeParam::Definition());
    harness.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
    harness.DefineTest(JIXID_CMD_UNDO, "JIXID_CMD_UNDO", CCommand::LIB_TASK_UNDO);
    harness.DefineTest(JIXID_CMD_REDO, "JIXID_CMD_REDO", CCommand::LIB_TASK_REDO);
    harness.DefineTest(JIXID_CMD_MOVE, "JIXID_CMD_MOVE", CCommand::LIB_TASK_DO);
    // The value 4 is the baseline the tests count on: undoing every set must lead back to it.
    CAppData::GetPrefs().Add("Test.Size", NJIX::CRef(4));
  }

  // Posts one set and runs it to its publication; returns the published output.
  NJIX::CRef Set(const std::string& path, NJIX::CRef value, bool update, bool undoAble)
  {
    return Run(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), update, undoAble));
  }
  // Expects exactly one new publication per command, so the last entry is this command's own
  // output. The count is taken before posting for that reason.
  NJIX::CRef Run(JIXIDS id, const NJIX::CVal& params)
  {
    const std::size_t published = h->port.Published().size();
    h->app.PostCommand(id, params, true);
    EXPECT_TRUE(h->Drain());
    EXPECT_EQ(h->port.Published().size(), published + 1);
    return h->port.Published().empty() ? NJIX::CRef() : h->port.Published().back();
  }
  NJIX::CRef Run(JIXIDS id) { return Run(id, NJIX::CVal(NJIX::VT_TABLE)); }
  static int Size() { return CAppData::GetPrefs().GetInt("Test.Size"); }
  static bool Failed(const NJIX::CRef& output) { return output->Exists("ErrorBox") || output->Exists("Error"); }

  // Held by pointer so that a test can destroy the harness in the middle of its body.
  std::unique_ptr<CAppHarness> h = std::make_unique<CAppHarness>();
};

}

TEST_F(CCommandSetTest, AnUndoableSetAndItsUpdatesAreOneUndoStep)
{
  const NJIX::CRef first = Set("Prefs.Test.Size", NJIX::CRef(5), false, true);
  EXPECT_EQ(first->Get("LibOutput").GetString("Path"), "Prefs.Test.Size");
  // Read after the first set, so it already counts that step; the three updates must not move it.
  const std::int32_t position = h->app.GetLib().GetUndoPosition();
  for (const int value : {6, 7, 8})
    EXPECT_FALSE(Failed(Set("Prefs.Test.Size", NJIX::CRef(value), true, true)));
  EXPECT_EQ(Size(), 8);
  // The updates were fed to the stored change, not stored themselves.
  EXPECT_EQ(h->app.GetLib().GetUndoPosition(), position);

  // One undo goes from 8 straight to 4, not to 7 or 5, and one redo brings back 8, the value of
  // the last update.
  Run(JIXID_CMD_UNDO);
  EXPECT_EQ(Size(), 4);
  EXPECT_EQ(h->app.GetLib().GetUndoPosition(), position - 1);
  Run(JIXID_CMD_REDO);
  EXPECT_EQ(Size(), 8);
}

TEST_F(CCommandSetTest, WhatEachFormOfSetDoes)
{
  const struct {
    const char* name;
    const char* path;
    bool update;
    bool undoAble;
    int size;
    // Whether the set adds a step to the undo history, which moves the position by one.
    bool stored;
  } cases[] = {
      {"plain", "Prefs.Test.Size", false, false, 9, false},
      // Without "UndoAble", "Update" means nothing: a plain set.
      {"update alone", "Prefs.Test.Size", true, false, 9, false},
      {"undoable", "Prefs.Test.Size", false, true, 9, true},
      {"notify only", "!", false, false, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written directly and not through a command, so each row starts from 4 without adding to the
    // undo history.
    CAppData::GetPrefs().SetInt("Test.Size") = 4;
    const std::int32_t position = h->app.GetLib().GetUndoPosition();
    // A clone, because the live tree may change during the set and could not serve as its own
    // reference.
    const NJIX::CRef before(CAppData::GetData()->Clone());
    const NJIX::CRef output = Set(c.path, NJIX::CRef(9), c.update, c.undoAble);
    EXPECT_FALSE(Failed(output));
    EXPECT_EQ(output->Get("LibOutput").GetString("Path"), c.path);
    EXPECT_EQ(Size(), c.size);
    EXPECT_EQ(h->app.GetLib().GetUndoPosition(), position + (c.stored ? 1 : 0));
    if (std::string(c.path) == "!") {
      EXPECT_EQ(CAppData::GetVars(), before->Get("Vars"));
    }
  }
  // A set posted without a path does nothing.
  const NJIX::CRef output = Run(JIXID_CMD_SET);
  EXPECT_FALSE(Failed(output));
  EXPECT_EQ(Size(), 4);
}

TEST_F(CCommandSetTest, AnUpdateGoesOnlyToTheChangeItContinues)
{
  CAppData::GetPrefs().Add("Test.Other", NJIX::CRef(1));
  const struct {
    const char* name;
    // Runs between the undoable set and the update that tries to continue it.
    std::function<void()> before;
  } cases[] = {
      {"after another task", [&] { Run(JIXID_CMD_MOVE); }},
      {"after an undoable set of another path", [&] { Set("Prefs.Test.Other", NJIX::CRef(2), false, true); }},
      {"with nothing to undo", [&] {
         // Also undoes what the earlier rows left in the history; a negative position means that
         // nothing is left to undo.
         while (h->app.GetLib().GetUndoPosition() >= 0)
           Run(JIXID_CMD_UNDO);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("Prefs.Test.Size", NJIX::CRef(5), false, true);
    c.before();
    // Read after the step in between, since that step may change the value: the first two rows
    // leave 5, while undoing everything gives 4. The refused update must not turn either into 6.
    const int size = Size();
    const std::int32_t position = h->app.GetLib().GetUndoPosition();
    const NJIX::CRef output = Set("Prefs.Test.Size", NJIX::CRef(6), true, true);
    ASSERT_TRUE(output->Exists("ErrorBox"));
    EXPECT_NE(output->GetString("ErrorBox").find("refused"), std::string::npos);
    EXPECT_EQ(Size(), size);
    EXPECT_EQ(h->app.GetLib().GetUndoPosition(), position);
  }
}

TEST_F(CCommandSetTest, BadSetsAreReportedAndChangeNothing)
{
  // One key exists and the other does not. The set must fail as a whole: Size stays 4 and does not
  // become 3.
  NJIX::CRef partial(NJIX::VT_TABLE);
  partial->Add("Size", NJIX::CRef(3));
  partial->Add("Colour", NJIX::CRef(1));
  const struct {
    const char* name;
    const char* path;
    NJIX::CRef value;
    bool undoAble;
  } cases[] = {
      {"missing path", "Prefs.Test.Depth", NJIX::CRef(1), false},
      {"missing path, undoable", "Vars.Nothing", NJIX::CRef(1), true},
      {"key the node lacks", "Prefs.Test", partial, false},
      {"text for an int", "Prefs.Test.Size", NJIX::CRef("big"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t position = h->app.GetLib().GetUndoPosition();
    const NJIX::CRef before(CAppData::GetData()->Clone());
    const NJIX::CRef output = Set(c.path, c.value, false, c.undoAble);
    EXPECT_TRUE(output->Exists("ErrorBox"));
    EXPECT_EQ(CAppData::GetPrefs(), before->Get("Prefs"));
    EXPECT_EQ(CAppData::GetVars(), before->Get("Vars"));
    // Holds for the undoable rows too: a set that fails leaves no step behind.
    EXPECT_EQ(h->app.GetLib().GetUndoPosition(), position);
  }
}

TEST_F(CCommandSetTest, TheUIThreadReadsVariablesWhileSetsRun)
{
  // A script-like thread posts sets one after the other while the UI thread steps the idle loop and
  // reads the variable the sets change (as the cursor update does every idle call).
  constexpr int kSets = 1000;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 1; i <= kSets; ++i) {
      // The values cycle through 0 to 11. The last one is 1000 % 12 = 4, as 83 full cycles end at
      // 996.
      CTaskDataTreeChangeParam params("Vars.EditMode.ToolMode", NJIX::CRef(i % 12), false, false);
      h->app.PostCommand(JIXID_CMD_SET, params, false);
    }
    done = true;
    // Comes after done is set, so that the idle loop, once woken, finds the flag already true.
    h->port.WakeIdle();
  });
  int seen = 0;
  // Reads go on until every set ran: posting may end long before the first sets do.
  const bool finished = h->RunUntil([&] {
    // Keeps the highest value read. As the final value is 4, a single read after all the sets
    // could not give the 11 expected below.
    seen = std::max(seen, CAppData::GetVars().GetInt("EditMode.ToolMode"));
    return done.load() && !h->app.IsBusy();
  });
  // Joined before the assertion, which returns on failure: destroying a thread that is still
  // joinable ends the whole process.
  poster.join();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(h->Drain());
  EXPECT_EQ(CAppData::GetVars().GetInt("EditMode.ToolMode"), kSets % 12);
  EXPECT_EQ(seen, 11);
}

TEST_F(CCommandSetTest, ShutDownReleasesAWorkerWaitingForTheUIThread)
{
  h->app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Vars.EditMode.ToolMode", NJIX::CRef(3), false, false),
                     false);
  // Step until the worker runs; the idle step that would merge its change for it never comes.
  ASSERT_TRUE(h->RunUntil([&] { return h->app.GetHandler().GetState() == CCommandHandler::STATUS_WORKING_THREAD; }));
  // Destroys the harness while the set is still in progress. The check is that this call returns;
  // a worker that was never released would hang the test here.
  h.reset();
}
