#include "app/base/NProcess.h"

#include "tests/app/AppHome.h"
#include "tests/app/ArgvRecorder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>

namespace {

using apptest::CArgvRecorder;

// Arguments reach the program as they are: no shell splits, unquotes or expands them.
TEST(NProcessTest, ArgumentsArriveUnchanged)
{
  const apptest::CTempHome home;
  struct CCase {
    const char* name;
    std::vector<std::string> arguments;
  };
  const CCase cases[] = {
      {"blank and quotes", {home.Folder().string() + "/my script's \"copy\".lua"}},
      {"shell syntax", {"a;b", "$(touch pwned)", "`id`", "x|y", "&&", "*"}},
      {"empty and dashed", {"", "-n", "--", "line\nbreak"}},
  };
  int run = 0;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A program whose own path holds a blank and a quote.
    const CArgvRecorder recorder(home.Folder() / "tool's dir", "editor " + std::to_string(run++));
    std::vector<std::string> argv{recorder.Program().string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_EQ(NProcess::StartDetached(argv), "");
    std::vector<std::string> expected{std::to_string(c.arguments.size())};
    for (const std::string& arg : c.arguments) {
      // The record holds one line per line of an argument.
      std::string::size_type start = 0;
      for (auto end = arg.find('\n'); end != std::string::npos; end = arg.find('\n', start)) {
        expected.push_back(arg.substr(start, end - start));
        start = end + 1;
      }
      expected.push_back(arg.substr(start));
    }
    EXPECT_EQ(recorder.WaitForRecord(), expected);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(home.Folder() / "tool's dir" / "pwned"));
  // The programs were handed over: nothing is left for this process to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(NProcessTest, ProgramThatCannotStartSaysWhy)
{
  const apptest::CTempHome home;
  const std::filesystem::path notExecutable = home.Folder() / "plain.txt";
  std::ofstream(notExecutable) << "text\n";
  struct CCase {
    const char* name;
    std::vector<std::string> argv;
  };
  const CCase cases[] = {
      {"missing program", {(home.Folder() / "no such editor").string(), "file.lua"}},
      {"not on PATH", {"talvo-no-such-program-anywhere", "file.lua"}},
      {"not executable", {notExecutable.string()}},
      {"empty program", {"", "file.lua"}},
      {"nothing", {}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(NProcess::StartDetached(c.argv), "");
  }
}

}
