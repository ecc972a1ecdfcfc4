/*
 * Runs CStartupLog on a file in a temporary folder made anew for each file test, then reads the
 * bytes back. The flag given to W chooses between comment lines, which start with two dashes, and
 * text written as it is; OK and Failed write comments too. CommentLines needs no file and is
 * tested by itself.
 */
#include "app/base/CStartupLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CStartupLogTest : public ::testing::Test {
protected:
  CStartupLogTest()
  {
    // mkdtemp replaces the six X in the buffer it is given, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-log-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
  }
  ~CStartupLogTest() override { std::filesystem::remove_all(m_folder); }

  std::filesystem::path m_folder;
};

}

TEST_F(CStartupLogTest, StepsAreLuaCommentsAndCommandsPlainLines)
{
  const auto path = m_folder / "CommandLog.lua";
  {
    // The text expected below starts with the new run, so OpenFile has to truncate this file, not
    // append to it.
    std::ofstream old(path);
    old << "an older run\n";
  }
  CStartupLog log;
  ASSERT_TRUE(log.OpenFile(path.string()));
  log.W("TalvoUV 0.3.33 : Run Time now", false);
  log.W("Step one...", true);
  log.OK();
  log.W("two\nlines\r\nand\rthree", true);
  log.Failed("badly");
  // Zero stands for no code and leaves "--FAILED."; any detail, such as -3, follows the word
  // instead.
  log.Failed(0);
  log.Failed(-3);
  // W adds its own line end even after one in the text, hence the empty line at the end.
  log.W("JixSet({Path=\"\"})\n", false);
  // Each write is on disk at once: a start-up that dies leaves its last step.
  EXPECT_EQ(ReadFile(path),
            "TalvoUV 0.3.33 : Run Time now\n"
            "--Step one...\n"
            "--OK.\n"
            "--two\n--lines\n--and\n--three\n"
            "--FAILED badly\n"
            "--FAILED.\n"
            "--FAILED -3\n"
            "JixSet({Path=\"\"})\n\n");
  log.Close();
  log.W("after closing", true);
  EXPECT_EQ(ReadFile(path).find("after closing"), std::string::npos);
}

TEST_F(CStartupLogTest, AFileThatCannotBeOpenedIsSkipped)
{
  CStartupLog log;
  EXPECT_FALSE(log.OpenFile((m_folder / "missing" / "CommandLog.lua").string()));
  EXPECT_FALSE(log.IsOpen());
  log.W("nothing", true);
  log.OK();
  EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST(CStartupLogLinesTest, CommentLinesSplitOnEveryLineEnd)
{
  const struct {
    const char* text;
    const char* lines;
  } cases[] = {
      {"", "-- "},
      {"one", "-- one"},
      {"one\ntwo", "-- one\n-- two"},
      {"one\r\ntwo", "-- one\n-- two"},
      // A bare carriage return ends a Lua comment too: the rest would run as code.
      {"one\ros.exit()", "-- one\n-- os.exit()"},
      {"end\n", "-- end\n-- "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CStartupLog::CommentLines(c.text, "-- "), c.lines);
  }
}
