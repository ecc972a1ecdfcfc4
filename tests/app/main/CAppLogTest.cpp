/*
 * Checks how the application logs and how it recovers when an exception escapes into the main
 * loop. Log lines are formatted so that the log remains a runnable Lua script, and they reach a
 * fake port that the tests read back. The main-loop hook examines the exception in flight, reports
 * it by an error line or a message box, and empties the command queue while a worker already
 * running is left to finish. The last test follows one command from the queue into the log file
 * and, where Lua is available, runs that file again.
 */
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include "app/base/CAppException.h"
#include "app/commands/CCommandSet.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#ifdef TALVO_TESTS_HAVE_LUA
#include <lua.hpp>
#endif

#include <atomic>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

using apptest::CAppHarness;
using apptest::CFakePort;
using apptest::CTestCommand;

namespace {

// Runs `failure` and hands what it throws to the main-loop hook, as the toolkit does.
bool ThroughTheHook(CApp& app, const std::function<void()>& failure)
{
  try {
    failure();
  } catch (...) {
    // The hook takes no argument and has to find the exception by itself, so it must be called
    // before this handler ends.
    return app.OnExceptionInMainLoop();
  }
  // Reached only when nothing was thrown, so a case that fails to throw is noticed by a caller
  // expecting true.
  return false;
}

}

TEST(CAppLogTest, LinesKeepTheLogARunnableScript)
{
  // Plain text is script and stays as it is; each line of the other kinds gets "-- " in front and
  // a line end. A lone "\r" counts as a line break too, because Lua ends a comment there: in the
  // last case "JixQuit()" would otherwise run when the log is replayed.
  const struct {
    CAppPort::LOGS kind;
    const char* text;
    const char* shown;
  } cases[] = {
      {CAppPort::LOG_PLAIN, "JixSet({Path=\"\"})\nJixUndo({})", "JixSet({Path=\"\"})\nJixUndo({})"},
      {CAppPort::LOG_COMMENT, "two\nlines", "-- two\n-- lines\n"},
      {CAppPort::LOG_ERROR, "", "-- \n"},
      {CAppPort::LOG_WARNING, "a\r\nb", "-- a\n-- b\n"},
      {CAppPort::LOG_DEBUG, "file name\rJixQuit()", "-- file name\n-- JixQuit()\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CApp::FormatLogLine(c.kind, c.text), c.shown);
  }

  CAppHarness h;
  h.app.Log("p");
  h.app.LogC("c");
  h.app.LogD("d");
  h.app.LogW("w");
  // Any thread may log.
  std::thread([&] { h.app.LogE("e"); }).join();
  // The thread was joined before this point, so its line is certain to be the fifth and the order
  // can be checked.
  const auto lines = h.port.Lines();
  ASSERT_EQ(lines.size(), 5u);
  const CAppPort::LOGS kinds[] = {CAppPort::LOG_PLAIN, CAppPort::LOG_COMMENT, CAppPort::LOG_DEBUG,
                                  CAppPort::LOG_WARNING, CAppPort::LOG_ERROR};
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].kind, kinds[i]);
  EXPECT_EQ(lines[4].text, "e");
}

TEST(CAppLogTest, EachKindOfEscapedFailureIsReported)
{
  // A null means that this kind of report must be absent. The internal error has "" as its
  // expected start, so one error line is required but its wording is left open.
  const struct {
    const char* name;
    std::function<void()> failure;
    const char* errorLine;  // start of the error line, or null for none
    const char* boxTitle;   // or null for no box
    const char* boxText;
  } cases[] = {
      {"internal error", [] { throw NJIX::CCodeEx("CFrame.cpp", 3, "Paint", "broken link"); }, "", nullptr, nullptr},
      {"library error", [] { throw NJIX::CEx("No mesh is loaded."); }, "No mesh is loaded.", nullptr, nullptr},
      {"application exception", [] { throw CAppException("CMesh.cpp", 5, "linux"); }, "Begin program exception",
       "Frame Error", "Begin program exception"},
      {"out of memory", [] { throw std::bad_alloc(); }, nullptr, "Exception", "Not enough memory "},
      {"standard exception", [] { throw std::runtime_error("bad timer"); }, nullptr, "Exception", "bad timer"},
      {"anything else", [] { throw 7; }, "Unknown exception catch in OnExceptionInMainLoop.", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so the counts of lines, boxes and window openings start from
    // zero.
    CAppHarness h;
    EXPECT_TRUE(ThroughTheHook(h.app, c.failure));
    const auto errors = h.port.LinesOf(CAppPort::LOG_ERROR);
    ASSERT_EQ(errors.size(), c.errorLine ? 1u : 0u);
    if (c.errorLine) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      EXPECT_EQ(errors[0].rfind(c.errorLine, 0), 0u) << errors[0];
      EXPECT_EQ(h.port.LogWindowShown(), 1);
    }
    const auto boxes = h.port.Boxes();
    ASSERT_EQ(boxes.size(), c.boxTitle ? 1u : 0u);
    if (c.boxTitle) {
      EXPECT_EQ(h.port.BoxTitles()[0], c.boxTitle);
      EXPECT_EQ(boxes[0].text.rfind(c.boxText, 0), 0u);
    }
  }
  CAppHarness h;
  try {
    throw 7;
  } catch (...) {
    h.app.OnUnhandledException();
  }
  ASSERT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR).size(), 1u);
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR)[0].rfind("Unhandled exception catch in OnUnhandledException.", 0), 0u);
  // Outside a catch handler there is nothing to report.
  EXPECT_TRUE(h.app.OnExceptionInMainLoop());
  // Still the one line from before: the hook returned true without reporting anything new.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR).size(), 1u);
}

TEST(CAppLogTest, ARepeatedApplicationExceptionStillShowsItsReport)
{
  CAppHarness h;
  // Both rounds throw with the same file, line and text, so a report suppressed as already known
  // would show up as a missing or empty box.
  for (int i = 0; i < 2; ++i)
    ThroughTheHook(h.app, [] { throw CAppException("CMesh.cpp", 5, "linux"); });
  const auto boxes = h.port.Boxes();
  const auto errors = h.port.LinesOf(CAppPort::LOG_ERROR);
  ASSERT_EQ(boxes.size(), 2u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_FALSE(boxes[1].text.empty());
  EXPECT_EQ(boxes[1].text, boxes[0].text);
  EXPECT_EQ(errors[1], errors[0]);
}

TEST(CAppLogTest, AfterTheHookTheQueueIsEmptyAndTakesCommands)
{
  CAppHarness h;
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  // A thread waiting for a queued command is released too.
  std::atomic<bool> answered{false};
  // BGCommand holds its thread until the command is answered, so it needs a thread of its own.
  std::thread waiter([&] {
    h.app.BGCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("waiting"), false);
    answered = true;
  });
  // The hook must not run before the waiting command is in the queue; otherwise that command would
  // arrive after the clearing and be built.
  while (!h.app.HasPendingCommands())
    std::this_thread::yield();
  for (int i = 0; i < 3; ++i)
    h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("queued"), false);
  ThroughTheHook(h.app, [] { throw std::runtime_error("timer"); });
  EXPECT_FALSE(h.app.HasPendingCommands());
  EXPECT_EQ(h.app.GetHandler().GetState(), CCommandHandler::STATUS_IDLE);
  EXPECT_FALSE(h.app.GetHandler().ResultsReady());
  // The other thread sets the flag, so the test waits for it instead of reading it once.
  ASSERT_TRUE(h.RunUntil([&] { return answered.load(); }));
  waiter.join();
  // None of the four queued commands, the awaited one included, got as far as being built.
  EXPECT_EQ(h.builds, 0);

  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("after"), false);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.builds, 1);
}

TEST(CAppLogTest, ACommandWhoseWorkerRunsEndsNormally)
{
  CAppHarness h;
  std::atomic<bool> release{false};
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE, [&](CTestCommand& command) {
    // Holds the worker until the test lets go, so the exception is certain to arrive in the middle
    // of the work.
    command.beforeWork = [&](CTestCommand&) {
      while (!release)
        std::this_thread::yield();
    };
  });
  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("running"), false);
  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("queued"), false);
  ASSERT_TRUE(h.RunUntil([&] { return h.app.GetHandler().GetState() == CCommandHandler::STATUS_WORKING_THREAD; }));
  ThroughTheHook(h.app, [] { throw NJIX::CEx("escaped"); });
  // No second command may start beside the running one.
  EXPECT_EQ(h.app.GetHandler().GetState(), CCommandHandler::STATUS_WORKING_THREAD);
  // The second command is dropped even though the first one goes on, which is why a single build
  // and a single published result are expected at the end.
  EXPECT_FALSE(h.app.HasPendingCommands());
  release = true;
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.builds, 1);
  EXPECT_EQ(h.port.Published().size(), 1u);
}

TEST(CAppLogTest, OnExitStopsTakingCommands)
{
  CAppHarness h;
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  EXPECT_EQ(h.app.OnExit(), 0);
  // A late command is dropped without an error, so the queue stays empty.
  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("late"), false);
  EXPECT_FALSE(h.app.HasPendingCommands());
}

TEST(CAppLogTest, ACommandLogReplaysOddValuesAsTheSameStrings)
{
  // Declared before the harness and therefore destroyed after it, so the home is there for as long
  // as the application has its log open.
  apptest::CTempHome home;
  CAppHarness h;
  h.app.GetHandler().GetRegistry().Register(JIXID_CMD_SET, "JIXID_CMD_SET", *CTaskDataTreeChangeParam::Definition());
  // Registering the name and the parameters is not enough: the harness also needs a factory to
  // build the command from them.
  h.factories[JIXID_CMD_SET] = [](const NJIX::CRef& params) { return CCommandSet::Build(params); };
  const auto logPath = home.Folder() / "CommandLog.lua";
  ASSERT_TRUE(h.app.GetCommandLog().OpenFile(logPath.string()));
  h.app.GetCommandLog().W("TalvoUV start-up step...", true);
  // Commands are written to the file only from here on; the start-up line above was written
  // directly.
  h.app.GetPrefs().SetBool("Log.WriteCommandLog") = true;

  // A path as a file dialog may give it: quotes, line ends, a long-bracket closer, a backslash.
  const std::string odd = "/m/a \"b\"\nc]]--\r os.exit(1) \\ end.obj";
  const CTaskDataTreeChangeParam set("Prefs.LastLoadedFile", NJIX::CRef(odd), false, false);
  h.app.PostCommand(JIXID_CMD_SET, set, true);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetPrefs().GetString("LastLoadedFile"), odd);
  // Closed before reading, so that everything written has reached the file.
  h.app.GetCommandLog().Close();

  // Binary mode keeps every "\r" and "\n" as written, which the counts below rely on.
  std::ifstream in(logPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // One command line then an empty line; no raw line end inside it.
  ASSERT_NE(log.find("\nJixSet({"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
  // The start-up line, the command and the empty line give three. The "\n" inside the path would
  // make it four if it were not escaped.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  // The script log window shows the same line.
  ASSERT_FALSE(h.port.LinesOf(CAppPort::LOG_PLAIN).empty());
  // The file has two line ends after the command. The window's text already carries one of them,
  // so only one is added.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN)[0] + "\n", log.substr(log.find("JixSet(")));

#ifdef TALVO_TESTS_HAVE_LUA
  // Replayed, the line calls JixSet once with the very same string and runs nothing else.
  lua_State* lua = luaL_newstate();
  ASSERT_NE(lua, nullptr);
  luaL_openlibs(lua);
  // JixSet merely collects its arguments, and os.exit raises an error. If the path broke out of
  // its string, the replay would fail instead of ending the test program.
  ASSERT_EQ(luaL_dostring(lua, "calls = {} function JixSet(t) calls[#calls + 1] = t end "
                               "os.exit = function() error('code ran') end"),
            LUA_OK);
  ASSERT_EQ(luaL_dostring(lua, log.c_str()), LUA_OK) << lua_tostring(lua, -1);
  ASSERT_EQ(luaL_dostring(lua, "return #calls, calls[1].Path, calls[1].Value"), LUA_OK);
  // The three results lie on the stack in order: the count at -3, Path at -2 and Value at -1.
  EXPECT_EQ(lua_tointeger(lua, -3), 1);
  EXPECT_STREQ(lua_tostring(lua, -2), "Prefs.LastLoadedFile");
  std::size_t length = 0;
  const char* replayed = lua_tolstring(lua, -1, &length);
  // Built with the explicit length and compared before lua_close, because the characters belong to
  // the Lua state.
  EXPECT_EQ(std::string(replayed, length), odd);
  lua_close(lua);
#endif
}
