/*
 * Posts commands through an application harness and checks what the command handler does with
 * them: which ones run, what is logged, how failures are reported and when outputs are published.
 * A typical test queues its entries, calls Drain to let them finish, then reads the tags in ran or
 * the records of the fake port. Others step through idle calls or handler stages by hand to look
 * at the states in between.
 */
#include "tests/app/AppFixtures.h"

#include "app/base/CAppData.h"
#include "app/commands/CCommandHandler.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using apptest::CAppHarness;
using apptest::CFakePort;
using apptest::CTestCommand;

namespace {

// Must quote the same key that UnknownKey() puts in its table.
const char* const kUnknownKey = "Error: The parameter 'k' is not recognized.";

class CCommandHandlerTest : public ::testing::Test {
protected:
  CCommandHandlerTest()
  {
    // Every command notes its tag when its worker runs.
    h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE, [this](CTestCommand& command) {
      // The inner lambda captures this itself, because it runs on the worker long after the setup
      // lambda has returned.
      command.afterWork = [this](CTestCommand& c) { ran.push_back(c.tag); };
    });
    h.DefineTest(JIXID_CMD_SELECT, "JIXID_CMD_SELECT", CCommand::LIB_TASK_NONE, [this](CTestCommand& command) {
      // The prefix tells the two commands apart in the one list, so a test can read the order
      // across both.
      command.afterWork = [this](CTestCommand& c) { ran.push_back("select " + c.tag); };
    });
  }

  // Posts with the log flag on. A test that has to vary that flag calls ExecuteCommand directly.
  void Post(JIXIDS id, const NJIX::CVal& params, bool dedup = false)
  {
    h.app.ExecuteCommand(id, params, true, true, dedup);
  }
  static NJIX::CVal UnknownKey()
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("k", NJIX::CRef(1));
    return params;
  }

  CAppHarness h;
  // Worker thread, one command at a time; read after Drain.
  std::vector<std::string> ran;
};

}

// A repeat is judged against the last post, not against the whole queue. In a, b, a the second a
// stays because b came between; in x, x the second is dropped, unless the flag is off.
TEST_F(CCommandHandlerTest, DeduplicatedPostsDropOnlyAnImmediateRepeat)
{
  const struct {
    const char* name;
    std::vector<const char*> selections;
    bool dedup;
    std::vector<std::string> expected;
  } cases[] = {
      {"same selection twice", {"x", "x"}, true, {"select x"}},
      {"A, B, A", {"a", "b", "a"}, true, {"select a", "select b", "select a"}},
      {"flag off", {"x", "x"}, false, {"select x", "select x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    // Another post in between, so that each case starts after a different last post.
    Post(JIXID_CMD_UNFOLD, CAppHarness::Tag("separator"));
    ASSERT_TRUE(h.Drain());
    // The drained separator has left its own tag in ran; clearing again keeps it out of the
    // expected lists.
    ran.clear();
    for (const char* selection : c.selections)
      Post(JIXID_CMD_SELECT, CAppHarness::Tag(selection), c.dedup);
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(ran, c.expected);
  }
}

// The first entry fails validation while a second one waits behind it. Neither may run, and the
// report goes to an error box when boxes are enabled, or to the error log and the log window when
// they are not.
TEST_F(CCommandHandlerTest, AnUnknownParameterIsLoggedReportedAndDropsTheQueue)
{
  // The interactive pass has to come first: the script pass counts on the single box it leaves
  // behind.
  for (const bool scriptRuns : {false, true}) {
    SCOPED_TRACE(scriptRuns ? "while a script runs" : "interactive");
    CFakePort& port = h.port;
    // Both passes share one port, whose records pile up, so the checks compare growth against
    // these counts.
    const std::size_t linesBefore = port.LinesOf(CFakePort::LOG_PLAIN).size();
    const std::size_t errorsBefore = port.LinesOf(CFakePort::LOG_ERROR).size();
    const int logWindowBefore = port.LogWindowShown();
    ran.clear();
    CCommand::ErrorBoxEnabled = !scriptRuns;
    Post(JIXID_CMD_UNFOLD, UnknownKey());
    Post(JIXID_CMD_UNFOLD, CAppHarness::Tag("behind"));
    ASSERT_TRUE(h.Drain());
    EXPECT_TRUE(ran.empty());
    // The line is logged before validation, so the failed entry stands in the log.
    const auto plain = port.LinesOf(CFakePort::LOG_PLAIN);
    // One new line, not two: the entry behind was dropped before it got as far as being logged.
    ASSERT_EQ(plain.size(), linesBefore + 1);
    EXPECT_EQ(plain.back(), "JixUnfold({k=1})\n");
    if (scriptRuns) {
      // This one box is left from the interactive pass, so a count of 1 means the script pass
      // opened none.
      EXPECT_EQ(port.BoxTexts(CFakePort::BOX_ERROR).size(), 1u);
      ASSERT_EQ(port.LinesOf(CFakePort::LOG_ERROR).size(), errorsBefore + 1);
      EXPECT_EQ(port.LinesOf(CFakePort::LOG_ERROR).back(), std::string("ERROR: ") + kUnknownKey);
      EXPECT_EQ(port.LogWindowShown(), logWindowBefore + 1);
    } else {
      EXPECT_EQ(port.BoxTexts(CFakePort::BOX_ERROR), std::vector<std::string>{kUnknownKey});
      EXPECT_EQ(port.LinesOf(CFakePort::LOG_ERROR).size(), errorsBefore);
    }
    // Entries posted afterwards run.
    Post(JIXID_CMD_UNFOLD, CAppHarness::Tag("after"));
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(ran, std::vector<std::string>{"after"});
  }
}

// The post step comes after the worker has done its work, so its failure is reported but the
// entries behind still run, unlike a failure in the worker itself.
TEST_F(CCommandHandlerTest, AFailingPostReportsAndKeepsTheQueue)
{
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE, [](CTestCommand& command) {
    command.post = [](CTestCommand&) { throw NJIX::CEx("post failed"); };
  });
  Post(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE));
  Post(JIXID_CMD_UNFOLD, CAppHarness::Tag("tail"));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.BoxTexts(CFakePort::BOX_ERROR), std::vector<std::string>{"post failed"});
  EXPECT_EQ(ran, std::vector<std::string>{"tail"});
}

TEST_F(CCommandHandlerTest, AFailingWorkerLeavesOnlyItsReportAndDropsTheQueue)
{
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE, [](CTestCommand& command) {
    command.afterWork = [](CTestCommand& c) {
      // Added before the throw so that the table size checked below shows whether partial results
      // are discarded.
      c.GetCommandOutput()->Add("Partial", NJIX::CRef(1));
      throw NJIX::CEx("worker failed");
    };
  });
  Post(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE));
  Post(JIXID_CMD_UNFOLD, CAppHarness::Tag("tail"));
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(ran.empty());
  const NJIX::CRef& output = h.port.Published().back();
  EXPECT_EQ(output->GetTable().Size(), 1u);
  EXPECT_EQ(output->GetString("ErrorBox"), "worker failed");
}

// Library exceptions are published under ErrorBox, while standard and foreign ones go under Error.
// Texts are compared by prefix because some go on with details that vary, such as a compilation
// date. An empty prefix matches any text, so that case checks the key alone.
TEST_F(CCommandHandlerTest, ErrorsAreMappedByKind)
{
  const struct {
    const char* name;
    std::function<void()> fail;
    const char* key;
    const char* prefix;
  } cases[] = {
      {"library not initialised", [] { throw NJIX::CInitFailedEx("f.cpp", 1, "linux"); }, "ErrorBox",
       "TalvoUV is not well initialized."},
      {"internal error", [] { JIX_CODE_EX("broken"); }, "ErrorBox", "TalvoUVLib Code Exception, compilation date : "},
      {"library error", [] { throw NJIX::CExNotFound("Mesh.X"); }, "ErrorBox", ""},
      {"out of memory", [] { throw std::bad_alloc(); }, "Error", "Not enough memory ("},
      {"standard error", [] { throw std::runtime_error("odd"); }, "Error",
       "odd\nSave your work in a new file, quit TalvoUV, reload it with Load UV mode\n"},
      {"anything else", [] { throw 3; }, "Error", "Unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambdas hold c by reference; that works because the command is drained within the same
    // pass of the loop.
    h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE,
                 [&](CTestCommand& command) { command.afterWork = [&](CTestCommand&) { c.fail(); }; });
    Post(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE));
    ASSERT_TRUE(h.Drain());
    const NJIX::CRef& output = h.port.Published().back();
    ASSERT_TRUE(output->Exists(c.key));
    // Searching backwards from position 0 can match at the very start or not at all, so 0 means
    // the text begins with the prefix.
    EXPECT_EQ(output->GetString(c.key).rfind(c.prefix, 0), 0u) << output->GetString(c.key);
  }
  // Internal errors carry the build's report, with the custom message.
  EXPECT_NE(h.port.BoxTexts(CFakePort::BOX_ERROR)[1].find("Custom msg : broken"), std::string::npos);
}

TEST_F(CCommandHandlerTest, PostPrecedesPublicationAndAFastWorkerIsPublishedOnce)
{
  CCommandHandler& handler = h.app.GetHandler();
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE, [&](CTestCommand& command) {
    command.post = [&](CTestCommand&) { h.port.Event("Post"); };
  });
  // Between the worker start and the publication of the same idle call, let the worker end: the
  // call must leave its output to the post step of the next call.
  h.port.onProgress = [&] {
    // Spins only when a worker has been started; progress calls in other states pass straight
    // through.
    if (handler.GetState() == CCommandHandler::STATUS_WORKING_THREAD)
      while (handler.GetState() != CCommandHandler::STATUS_WORKING_THREAD_DONE)
        std::this_thread::yield();
  };
  Post(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE));
  h.app.OnIdle();
  EXPECT_EQ(handler.GetState(), CCommandHandler::STATUS_WORKING_THREAD_DONE);
  EXPECT_TRUE(h.port.Events().empty());
  ASSERT_TRUE(h.Drain());
  // Extra idle calls give a second publication the chance to show up in the events.
  for (int extra = 0; extra < 3; ++extra)
    h.app.OnIdle();
  EXPECT_EQ(h.port.Events(), (std::vector<std::string>{"Post", "Publish"}));
}

TEST_F(CCommandHandlerTest, AnIdWithoutCommandIsLoggedAndPublishesNothing)
{
  h.Define(JIXID_CMD_TEST, "JIXID_CMD_TEST", nullptr);
  Post(JIXID_CMD_TEST, NJIX::CVal(NJIX::VT_TABLE));
  h.app.OnIdle();
  EXPECT_EQ(h.app.GetHandler().GetState(), CCommandHandler::STATUS_IDLE);
  EXPECT_FALSE(h.app.IsBusy());
  EXPECT_TRUE(h.port.Published().empty());
  EXPECT_EQ(h.port.LinesOf(CFakePort::LOG_PLAIN), std::vector<std::string>{"JixTest({})\n"});
}

TEST_F(CCommandHandlerTest, CommandLineGoesToTheLogsItIsAskedFor)
{
  std::vector<std::string> commandLog;
  h.app.GetHandler().SetCommandLogWriter([&](const std::string& line) { commandLog.push_back(line); });
  const struct {
    bool logFlag;
    bool writeCommandLog;
    std::size_t scriptLines;
    std::size_t commandLines;
  } cases[] = {{false, false, 0, 0}, {true, false, 1, 0}, {false, true, 0, 1}, {true, true, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.logFlag) + std::to_string(c.writeCommandLog));
    // Script lines accumulate over the cases and are counted as a difference, whereas commandLog
    // is simply cleared.
    const std::size_t before = h.port.LinesOf(CFakePort::LOG_PLAIN).size();
    commandLog.clear();
    h.app.GetPrefs().Add("Log.WriteCommandLog", NJIX::CRef(c.writeCommandLog));
    h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("t"), c.logFlag, true, false);
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(h.port.LinesOf(CFakePort::LOG_PLAIN).size() - before, c.scriptLines);
    EXPECT_EQ(commandLog.size(), c.commandLines);
  }
  // Relies on the last case having the command log on; otherwise the list would be empty here.
  EXPECT_EQ(commandLog.back(), "JixUnfold({Tag=\"t\"})\n");
}

TEST_F(CCommandHandlerTest, OutsideAWorkerNothingIsAddedOrStopped)
{
  CCommandHandler& handler = h.app.GetHandler();
  try {
    handler.AddToOutput("Info", NJIX::CRef("x"));
    FAIL() << "AddToOutput outside a worker";
  } catch (const NJIX::CEx& error) {
    EXPECT_EQ(error.Msg(), "AddToOutput is not in STATUS_WORKING_THREAD");
  }
  handler.StopWorkingThread();
  EXPECT_FALSE(h.app.GetLib().StopAsked());
  EXPECT_FALSE(handler.ResultsReady());
}

TEST_F(CCommandHandlerTest, AWorkerThatCannotStartEndsTheCommandWithAReport)
{
  // A handler of its own over the harness's data tree, whose threads cannot be created.
  class CNoThreads : public CCommandHandler {
  public:
    using CCommandHandler::CCommandHandler;

  protected:
    // Throws what std::thread throws when the system has no thread to give.
    std::thread LaunchWorker(std::function<void()>) override
    {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  };
  CFakePort port;
  CNoThreads handler(port);
  NJIX::CVal defaults(NJIX::VT_TABLE);
  handler.GetRegistry().Register(JIXID_CMD_PACK, "JIXID_CMD_PACK", defaults);
  handler.SetCommandBuilder([](JIXIDS, NJIX::CRef) {
    return NJIX::CRef(static_cast<NJIX::CTask*>(new CTestCommand(CCommand::LIB_TASK_NONE, "T")));
  });
  // The stages are called by hand in their order: post, build, then worker start.
  handler.Post(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), false, false);
  handler.ExecuteBuildAndPre();
  // Without this check, a command that failed to build could be mistaken for the failed thread
  // start tested below.
  ASSERT_EQ(handler.GetState(), CCommandHandler::STATUS_BUILT);
  handler.ExecuteWorkingThread();
  EXPECT_EQ(handler.GetState(), CCommandHandler::STATUS_ABORTED);
  EXPECT_TRUE(handler.ResultsReady());
  EXPECT_EQ(handler.GetCurrentOutput()->GetString("ErrorBox"), "Couldn't create thread for ExecuteWorkingThread");
}
