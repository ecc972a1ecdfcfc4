#include "tests/app/AppHome.h"
#include "tests/app/scripting/ScriptFixtures.h"

#include "app/scripting/CCommandWatcherTimer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using apptest::CScriptHarness;
using apptest::CTestCommand;

namespace {

class CCommandWatcherTimerTest : public ::testing::Test {
protected:
  CCommandWatcherTimerTest()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-watch-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
    m_path = (m_folder / "remote.lua").string();
  }
  ~CCommandWatcherTimerTest() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  // Writes a script that prints `tag` (mode 0600) and sets its modification time to the given
  // second and nanosecond: tests decide when two versions differ only by their time.
  void Write(const std::string& tag, long nanoseconds = 0, time_t seconds = 1700000000)
  {
    {
      std::ofstream out(m_path, std::ios::trunc);
      out << "print('" << tag << "')\n";
    }
    chmod(m_path.c_str(), 0600);
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
  }

  // One tick, then the idle loop until the script it started has ended.
  void Tick()
  {
    h.app.GetCommandWatcher().Notify();
    ASSERT_TRUE(h.Drain());
  }
  int Runs(const std::string& tag) const
  {
    int runs = 0;
    for (const std::string& line : h.Printed())
      runs += line == tag ? 1 : 0;
    return runs;
  }

  CScriptHarness h;
  std::filesystem::path m_folder;
  std::string m_path;
};

}

TEST_F(CCommandWatcherTimerTest, ATransientPathRunsEachNewVersionOnce)
{
  Write("v1", 100);
  h.app.StartRemoteControl(m_path, false);
  EXPECT_EQ(h.app.GetCommandWatcher().FilePath(), m_path);
  // First sighting: the file that is already there does not run.
  Tick();
  Tick();
  EXPECT_EQ(Runs("v1"), 0);
  // Two writes within one second, same size: told apart by the nanoseconds.
  Write("v2", 200);
  Tick();
  Tick();
  Write("v3", 300);
  Tick();
  EXPECT_EQ(Runs("v2"), 1);
  EXPECT_EQ(Runs("v3"), 1);
  // A version of another size with the same time is new too.
  Write("v4-longer", 300);
  Tick();
  EXPECT_EQ(Runs("v4-longer"), 1);
  // The preferences keep their own path.
  EXPECT_EQ(h.app.GetPrefs().GetString("RemoteControlFilePath"), "");
}

TEST_F(CCommandWatcherTimerTest, AnImmediateRequestRunsOnceTheApplicationIsIdle)
{
  Write("now");
  // A command queued before (the post-initialisation's), still running.
  std::atomic<bool> release{false};
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [&](CTestCommand& command) {
    command.beforeWork = [&](CTestCommand&) {
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  });
  h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(), false);
  h.app.OnIdle();
  h.app.StartRemoteControl(m_path, true);
  ASSERT_TRUE(h.app.IsBusy());
  h.app.GetCommandWatcher().Notify();
  // Taken up while busy, run later.
  EXPECT_FALSE(h.app.GetVars().GetBool("RemoteControlFile.ImmediateOn"));
  release = true;
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Runs("now"), 0);
  Tick();
  Tick();
  EXPECT_EQ(Runs("now"), 1);
  // A request made while the file is missing waits for it.
  std::filesystem::remove(m_path);
  h.app.GetCommandWatcher().ForceExecution();
  Tick();
  EXPECT_EQ(Runs("later"), 0);
  Write("later");
  Tick();
  EXPECT_EQ(Runs("later"), 1);
}

TEST_F(CCommandWatcherTimerTest, ABusyApplicationDefersTheRunAndChangesMeanwhileRunOnce)
{
  Write("first", 1);
  h.app.StartRemoteControl(m_path, false);
  Tick();
  // A script runs: the watcher waits for it.
  h.app.ExecuteLUA("print('blocker') while not stop do end");
  Write("changed", 2);
  h.app.GetCommandWatcher().Notify();
  Write("changed", 3);
  h.app.GetCommandWatcher().Notify();
  EXPECT_EQ(Runs("changed"), 0);
  h.app.RequestScriptStop();
  ASSERT_TRUE(h.Drain());
  Tick();
  Tick();
  EXPECT_EQ(Runs("changed"), 1);
}

TEST_F(CCommandWatcherTimerTest, ADeletedAndRecreatedFileRunsOnce)
{
  Write("old", 10);
  h.app.StartRemoteControl(m_path, false);
  Tick();
  std::filesystem::remove(m_path);
  Tick();
  Tick();
  Write("again", 20);
  Tick();
  Tick();
  EXPECT_EQ(Runs("again"), 1);
}

TEST_F(CCommandWatcherTimerTest, AFileDatedZeroRunsOnlyWhenAsked)
{
  Write("epoch", 0, 0);
  h.app.StartRemoteControl(m_path, false);
  for (int i = 0; i < 4; ++i)
    Tick();
  EXPECT_EQ(Runs("epoch"), 0);
  h.app.GetCommandWatcher().ForceExecution();
  for (int i = 0; i < 4; ++i)
    Tick();
  EXPECT_EQ(Runs("epoch"), 1);
}

TEST_F(CCommandWatcherTimerTest, TheStoredPathNeedsConfirmationAndMonitoring)
{
  Write("stored", 1);
  CAppPrefs& prefs = h.app.GetPrefs();
  prefs.SetString("RemoteControlFilePath") = m_path;
  prefs.SetBool("RemoteControlFileMonitoringOn") = true;
  // Not confirmed: nothing, even when forced.
  EXPECT_EQ(h.app.StoredRemoteControlPath(), m_path);
  EXPECT_EQ(h.app.GetCommandWatcher().FilePath(), "");
  h.app.GetCommandWatcher().ForceExecution();
  Tick();
  EXPECT_EQ(Runs("stored"), 0);
  h.app.ArmStoredRemoteControl();
  EXPECT_EQ(h.app.StoredRemoteControlPath(), "");
  EXPECT_EQ(h.app.GetCommandWatcher().FilePath(), m_path);
  Tick();
  EXPECT_EQ(Runs("stored"), 1);
  // Monitoring off: changes run nothing, a forced run runs once.
  prefs.SetBool("RemoteControlFileMonitoringOn") = false;
  Write("stored", 2);
  Tick();
  EXPECT_EQ(Runs("stored"), 1);
  h.app.GetCommandWatcher().ForceExecution();
  Tick();
  Tick();
  EXPECT_EQ(Runs("stored"), 2);
  // The transient path wins.
  const std::string other = (m_folder / "other.lua").string();
  h.app.StartRemoteControl(other, false);
  EXPECT_EQ(h.app.GetCommandWatcher().FilePath(), other);
}

TEST_F(CCommandWatcherTimerTest, UnsafeFilesAreRefused)
{
  struct CCase {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* reason;
  };
  const CCase cases[] = {
      {"group-writable", [](const std::string& path) { chmod(path.c_str(), 0620); }, "other users may write it"},
      {"world-writable", [](const std::string& path) { chmod(path.c_str(), 0602); }, "other users may write it"},
      {"another user's",
       [](const std::string& path) {
         // Root can give the file away; anybody else cannot own a file of another user.
         if (geteuid() == 0) {
           ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         }
       },
       "it belongs to another user"},
      {"a FIFO",
       [](const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "it is not a regular file"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's" && geteuid() != 0)
      continue;
    std::filesystem::remove(m_path);
    Write("unsafe");
    c.spoil(m_path);
    h.app.StartRemoteControl(m_path, true);
    const std::size_t before = h.Errors().size();
    Tick();
    Tick();
    EXPECT_EQ(Runs("unsafe"), 0);
    ASSERT_EQ(h.Errors().size(), before + 1);
    EXPECT_NE(h.Errors().back().find(c.reason), std::string::npos) << h.Errors().back();
  }
}

TEST_F(CCommandWatcherTimerTest, AnImmediateFileRunsOnceAfterThePostInitialisationCommands)
{
  h.Feature(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE);
  h.Feature(JIXID_CMD_LOAD_GRID_TEXTURE);
  Write("immediate");
  h.app.StartRemoteControl(m_path, true);
  // Idle steps before the post-initialisation step leave the file alone: the watcher is not started.
  const auto waitUntil = std::chrono::steady_clock::now() + 2 * CCommandWatcherTimer::kPeriod;
  ASSERT_TRUE(h.RunUntil([&] { return std::chrono::steady_clock::now() > waitUntil; }));
  EXPECT_EQ(Runs("immediate"), 0);

  h.app.OnPostInit();
  std::size_t postedWhenRun = 0;
  ASSERT_TRUE(h.RunUntil([&] {
    if (Runs("immediate") == 0)
      return false;
    postedWhenRun = h.posted.size();
    return true;
  }));
  // The textures were built before the script ran.
  EXPECT_EQ(postedWhenRun, 2u);
  const auto later = std::chrono::steady_clock::now() + 3 * CCommandWatcherTimer::kPeriod;
  ASSERT_TRUE(h.RunUntil([&] { return std::chrono::steady_clock::now() > later; }));
  EXPECT_EQ(Runs("immediate"), 1);
}

TEST_F(CCommandWatcherTimerTest, TheIdleStepTicksAStartedWatcherEveryPeriod)
{
  Write("polled");
  h.app.StartRemoteControl(m_path, true);
  CCommandWatcherTimer& watcher = h.app.GetCommandWatcher();
  const auto start = std::chrono::steady_clock::now();
  watcher.Poll(start);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Runs("polled"), 0);
  watcher.Start();
  watcher.Poll(start + std::chrono::seconds(1));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Runs("polled"), 1);
  watcher.ForceExecution();
  watcher.Poll(start + std::chrono::seconds(1) + std::chrono::milliseconds(100));
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Runs("polled"), 1);
  watcher.Poll(start + std::chrono::seconds(1) + CCommandWatcherTimer::kPeriod);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Runs("polled"), 2);
  // The idle step ticks it on its own.
  watcher.ForceExecution();
  ASSERT_TRUE(h.RunUntil([&] { return Runs("polled") == 3; }));
}

// Unattended with -cfit, a remote-control script that cannot run ends the program as a failed
// script does: a refused file, and an immediate run of a file that is not there (nobody will write
// it). Without -cfit the watcher keeps watching.
TEST(CCommandWatcherTimerUnattended, AScriptThatCannotRunEndsTheProgramWithAFailure)
{
  struct CCase {
    const char* name;
    bool unattended;
    bool endsWithScript;
    // Whether the file is there (else it is missing) and the mode it gets.
    bool present;
    mode_t mode;
    const char* reason;
    bool ends;
  };
  const CCase cases[] = {
      {"refused", true, true, true, 0622, "other users may write it", true},
      {"missing", true, true, false, 0600, "it does not exist", true},
      // Attended, a missing file may still come: the immediate run waits for it.
      {"missing, attended", false, true, false, 0600, nullptr, false},
      {"refused, attended", false, true, true, 0622, "other users may write it", false},
      // Unattended without -cfit, the same: the watcher goes on.
      {"missing, watched", true, false, false, 0600, nullptr, false},
      {"refused, watched", true, false, true, 0622, "other users may write it", false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Quitting saves the preferences into HOME.
    apptest::CTempHome home;
    const std::string path = (home.Folder() / "remote.lua").string();
    if (c.present) {
      std::ofstream(path) << "print('never')\n";
      chmod(path.c_str(), c.mode);
    }
    CScriptHarness h;
    h.port.unattended = c.unattended;
    h.app.SetEndsWithScript(c.endsWithScript);
    h.app.StartRemoteControl(path, true);
    h.app.GetCommandWatcher().Notify();
    h.port.RunUIJobs();
    EXPECT_FALSE(h.Printed("never"));
    const auto events = h.port.Events();
    EXPECT_EQ(std::find(events.begin(), events.end(), "ExitMainLoop") != events.end(), c.ends);
    EXPECT_EQ(h.app.GetExitStatus(), c.ends ? 1 : 0);
    const auto errors = h.Errors();
    if (c.reason == nullptr) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors.front().find(c.reason), std::string::npos) << errors.front();
    }
  }
}
