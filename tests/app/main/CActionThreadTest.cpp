/*
 * Checks that CActionThread runs its job on another thread and turns what the job throws into one
 * error line on the port. The fake port keeps the lines and log window calls for the tests to
 * read.
 */
#include "tests/app/AppFixtures.h"

#include "app/main/CActionThread.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <stdexcept>

using apptest::CFakePort;

TEST(CActionThreadTest, AJobNeverThrowsPastItsThread)
{
  const struct {
    const char* name;
    std::function<void()> job;
    std::string line;
    bool showsLog;
  } cases[] = {
      {"library error", [] { throw NJIX::CEx("no mesh"); }, "no mesh", true},
      {"out of memory", [] { throw std::bad_alloc(); }, "Not enough memory", false},
      {"standard error", [] { throw std::runtime_error("odd"); }, "odd", false},
      {"anything else", [] { throw 1; },
       "Unknown exception. Save your work in a new file, quit TalvoUV and reload it with UV mode", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePort port;
    {
      // The block destroys the action before the port is read; the checks below rely on the job
      // being over by then.
      CActionThread action(port, c.job);
    }
    EXPECT_EQ(port.LinesOf(CFakePort::LOG_ERROR), std::vector<std::string>{c.line});
    EXPECT_EQ(port.LogWindowShown(), c.showsLog ? 1 : 0);
  }
}

TEST(CActionThreadTest, JobsRunOnTheirOwnThreadAndFinish)
{
  CFakePort port;
  std::thread::id ranOn;
  CActionThread action(port, [&] { ranOn = std::this_thread::get_id(); });
  while (!action.Finished())
    std::this_thread::yield();
  // ranOn is written by the job, so it is read only after Finished has answered true.
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(port.Lines().empty());
}
