#include "tests/app/AppFixtures.h"

#include "app/main/CApp.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>
#include <thread>

using apptest::CAppHarness;
using apptest::CFakePort;
using apptest::CTestCommand;

namespace {

// CPU time of the calling thread, in seconds.
double ThreadCPUSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double WallSeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CAppTest : public ::testing::Test {
protected:
  // Runs `body` on a thread of its own while the test thread steps the idle loop, until it ends.
  void OffTheUIThread(const std::function<void()>& body)
  {
    std::atomic<bool> done{false};
    std::thread poster([&] {
      body();
      done = true;
      h.port.WakeIdle();
    });
    const bool finished = h.RunUntil([&] { return done.load(); });
    poster.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(h.Drain());
  }

  CAppHarness h;
};

}

TEST_F(CAppTest, BGCommandAnswersTheLibraryOutputOrTheWholeOutput)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO);
  h.DefineTest(JIXID_CMD_PACK, "JIXID_CMD_PACK", CCommand::LIB_TASK_NONE, [](CTestCommand& command) {
    command.post = [](CTestCommand& c) { c.GetCommandOutput()->Add("FromPost", NJIX::CRef(5)); };
  });
  h.Define(JIXID_CMD_TEST, "JIXID_CMD_TEST", nullptr);
  NJIX::CRef libOutput, whole, none;
  OffTheUIThread([&] {
    libOutput = h.app.BGCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("A"), true);
    whole = h.app.BGCommand(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), true);
    none = h.app.BGCommand(JIXID_CMD_TEST, NJIX::CVal(NJIX::VT_TABLE), true);
  });
  EXPECT_EQ(libOutput->GetString("Task"), "A");
  EXPECT_EQ(whole->GetInt("FromPost"), 5);
  ASSERT_TRUE(none->IsTable());
  EXPECT_EQ(none->GetTable().Size(), 0u);
  // On the UI thread it would wait for itself.
  EXPECT_THROW(h.app.BGCommand(JIXID_CMD_PACK, NJIX::CVal(NJIX::VT_TABLE), true), NJIX::CCodeEx);
}

TEST_F(CAppTest, BGCommandReadsItsOwnCommandWhenSeveralThreadsPost)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO);
  std::vector<std::string> seen[3];
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        seen[t].push_back(h.app.BGCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag(tag), false)->GetString("Task") == tag
                              ? "own"
                              : "other: " + tag);
      }
      ++finished;
      h.port.WakeIdle();
    });
  const bool done = h.RunUntil([&] { return finished == 3; });
  for (std::thread& poster : posters)
    poster.join();
  ASSERT_TRUE(done);
  for (const auto& answers : seen)
    EXPECT_EQ(answers, std::vector<std::string>(20, "own"));
}

TEST_F(CAppTest, EntryPointsPostAndReturnAnEmptyTable)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO);
  const NJIX::CRef posted = h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("A"), true, true, false);
  EXPECT_EQ(posted->GetTable().Size(), 0u);
  EXPECT_TRUE(h.app.HasPendingCommands());
  EXPECT_TRUE(h.app.IsBusy());
  ASSERT_TRUE(h.Drain());
  // At start-up the UI thread drives the idle step itself until the command is published.
  const NJIX::CRef waited = h.app.ExecuteCommandTriggerIdleWaitReturn(JIXID_CMD_UNFOLD, CAppHarness::Tag("B"), true);
  EXPECT_EQ(waited->GetTable().Size(), 0u);
  EXPECT_FALSE(h.app.IsBusy());
  EXPECT_EQ(h.port.Published().back()->GetString("LibOutput.Task"), "B");
  // The viewport's wait drives the idle step the same way.
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("C"), true, true, false);
  h.app.GetHandler().WaitIfBusy(100, true);
  EXPECT_FALSE(h.app.IsBusy());
  EXPECT_EQ(h.port.Published().back()->GetString("LibOutput.Task"), "C");
}

TEST_F(CAppTest, APostFromTheUIThreadDoesNotWaitForARunningCommand)
{
  // The worker holds its command until the UI thread has posted the next one. Only the UI thread's
  // idle step returns the handler to idle, so a UI post that waited for it would never return: a
  // watchdog then shuts the handler down, which releases the post and fails the test.
  std::promise<void> posted;
  const std::shared_future<void> postedOnce = posted.get_future().share();
  std::atomic<bool> releasedInTime{false};
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO, [&](CTestCommand& command) {
    if (command.tag == "running")
      command.beforeWork = [&](CTestCommand&) {
        releasedInTime = postedOnce.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      };
  });
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("running"), true, true, false);
  ASSERT_TRUE(h.RunUntil([&] { return h.app.GetHandler().GetState() == CCommandHandler::STATUS_WORKING_THREAD; }));
  std::thread watchdog([&] {
    if (postedOnce.wait_for(std::chrono::seconds(8)) != std::future_status::ready)
      h.app.GetHandler().Shutdown();
  });
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("next"), true, true, false);
  posted.set_value();
  watchdog.join();
  ASSERT_TRUE(h.RunUntil([&] { return h.app.GetHandler().GetState() != CCommandHandler::STATUS_WORKING_THREAD; }));
  ASSERT_TRUE(releasedInTime);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.Published().back()->GetString("LibOutput.Task"), "next");
}

TEST_F(CAppTest, IsBusyWhileAScriptRuns)
{
  EXPECT_FALSE(h.app.IsBusy());
  h.app.SetScriptRunning(true);
  EXPECT_TRUE(h.app.IsBusy());
  EXPECT_FALSE(h.app.HasPendingCommands());
  h.app.SetScriptRunning(false);
  EXPECT_FALSE(h.app.IsBusy());
}

TEST_F(CAppTest, IdleStepSetsTheCursorOnlyOnChangeAndAlwaysTheGauge)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  h.app.OnIdle();
  h.app.OnIdle();
  // The select tool of a fresh edit mode differs from the tool remembered at start (0): one arrow.
  EXPECT_EQ(h.port.Cursors(), (std::vector<CFakePort::CURSORS>{CFakePort::CURSOR_ARROW}));
  EXPECT_EQ(h.port.ProgressCalls(), 2);
  EXPECT_EQ(h.app.GetHandler().GetState(), CCommandHandler::STATUS_IDLE);

  h.app.GetVars().Add("EditMode.ToolMode", NJIX::CRef(9));
  h.app.OnIdle();
  ASSERT_EQ(h.port.Cursors().size(), 2u);
  EXPECT_EQ(h.port.Cursors().back(), CFakePort::CURSOR_CROSS);

  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("A"), true, true, false);
  h.app.OnIdle();
  EXPECT_EQ(h.port.Cursors().back(), CFakePort::CURSOR_BUSY);
  ASSERT_TRUE(h.Drain());
  h.app.OnIdle();
  EXPECT_EQ(h.port.Cursors().back(), CFakePort::CURSOR_CROSS);

  h.app.GetVars().Add("EditMode.ToolMode", NJIX::CRef(1));
  h.app.OnIdle();
  EXPECT_EQ(h.port.Cursors().back(), CFakePort::CURSOR_ARROW);
}

TEST_F(CAppTest, PostInitialisationIsRequestedOnceTheViewsAreReady)
{
  h.app.OnIdle();
  EXPECT_EQ(h.port.PostInits(), 0);
  h.port.viewsReady = true;
  for (int call = 0; call < 3; ++call)
    h.app.OnIdle();
  EXPECT_EQ(h.port.PostInits(), 1);
}

TEST_F(CAppTest, ABuildFailurePublishesInItsOwnCallAndDiscardsInTheNext)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  NJIX::CVal unknown(NJIX::VT_TABLE);
  unknown.Add("k", NJIX::CRef(1));
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, unknown, true, true, false);
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("dropped"), true, true, false);
  h.app.OnIdle();
  EXPECT_EQ(h.port.Published().size(), 1u);
  EXPECT_TRUE(h.app.HasPendingCommands());
  EXPECT_EQ(h.app.GetHandler().GetState(), CCommandHandler::STATUS_ABORTED);
  h.app.OnIdle();
  EXPECT_FALSE(h.app.IsBusy());
}

TEST_F(CAppTest, TheNextQueuedCommandStartsInTheCallThatPublishesThePreviousOne)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("first"), true, true, false);
  h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("second"), true, true, false);
  ASSERT_TRUE(h.RunUntil([&] { return !h.port.Published().empty(); }));
  // The toolkit paints the first result after this call returns: the second is already on its way.
  EXPECT_EQ(h.port.Published().size(), 1u);
  EXPECT_EQ(h.builds, 2);
  EXPECT_NE(h.app.GetHandler().GetState(), CCommandHandler::STATUS_PENDING);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(h.port.Published().size(), 2u);
  EXPECT_FALSE(h.app.IsBusy());
}

TEST_F(CAppTest, AWaitingPosterSleeps)
{
  // A task that works for 2 s; the pollers wait for it: the BGCommand poster for its output, the
  // second poster for an idle handler before it may post.
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE, [](CTestCommand& command) {
    if (command.tag == "slow")
      command.beforeWork = [](CTestCommand&) { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  });
  std::atomic<bool> slowTaken{false};
  h.port.onProgress = [&] {
    if (h.app.GetHandler().GetState() == CCommandHandler::STATUS_WORKING_THREAD)
      slowTaken = true;
  };
  double bgShare = 1, postShare = 1;
  std::thread second;
  OffTheUIThread([&] {
    second = std::thread([&] {
      while (!slowTaken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double cpu = ThreadCPUSeconds(), wall = WallSeconds();
      h.app.ExecuteCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("later"), true, true, false);
      postShare = (ThreadCPUSeconds() - cpu) / (WallSeconds() - wall);
    });
    const double cpu = ThreadCPUSeconds(), wall = WallSeconds();
    h.app.BGCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("slow"), true);
    bgShare = (ThreadCPUSeconds() - cpu) / (WallSeconds() - wall);
  });
  second.join();
  EXPECT_LT(bgShare, 0.05);
  EXPECT_LT(postShare, 0.05);
}

TEST_F(CAppTest, PostsFromThreeThreadsRunOnceInOrder)
{
  constexpr int kThreads = 3;
  // 10,000 posts in the ThreadSanitizer build, whose point this is; fewer elsewhere.
#ifdef __SANITIZE_THREAD__
  constexpr int kPerThread = 3334;
#else
  constexpr int kPerThread = 700;
#endif
  // Written by the workers one after the other; the queue's hand-overs order them.
  std::vector<std::pair<int, int>> runs;
  h.Define(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", [&](const NJIX::CRef& params) {
    auto* command = new CTestCommand(CCommand::LIB_TASK_NONE, "T");
    const int poster = std::stoi(params->GetString("Tag"));
    const int seq = params->GetInt("Seq");
    command->afterWork = [&runs, poster, seq](CTestCommand&) { runs.emplace_back(poster, seq); };
    return NJIX::CRef(static_cast<NJIX::CTask*>(command));
  });
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        NJIX::CVal params = CAppHarness::Tag(std::to_string(t));
        params.Add("Seq", NJIX::CRef(i));
        h.app.ExecuteCommand(JIXID_CMD_UNFOLD, params, false, true, false);
      }
      ++finished;
      h.port.WakeIdle();
    });
  const bool done = h.RunUntil([&] { return finished == kThreads && !h.app.IsBusy(); });
  for (std::thread& poster : posters)
    poster.join();
  ASSERT_TRUE(done);
  ASSERT_EQ(runs.size(), std::size_t(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const auto& [poster, seq] : runs) {
    ASSERT_EQ(seq, next[poster]) << "poster " << poster;
    ++next[poster];
  }
}

TEST(CAppShutDownTest, ShutDownReleasesAWaitingBackgroundPoster)
{
  // The application is destroyed while a background job waits for its command: the destructor must
  // release the job and join it.
  auto harness = std::make_unique<CAppHarness>();
  harness->DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE);
  CApp& app = harness->app;
  std::atomic<bool> posted{false};
  std::atomic<bool> answered{false};
  app.ExecuteBG([&] {
    posted = true;
    const NJIX::CRef output = app.BGCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("never"), false);
    answered = output && output->IsTable();
  });
  while (!posted || !app.HasPendingCommands())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  harness.reset();
  EXPECT_TRUE(answered);
}
