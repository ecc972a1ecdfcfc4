#include "app/base/CLogWindowLimit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CLogWindowLimit, OldLinesLeaveTheWindowInBatches)
{
  CLogWindowLimit kept;
  std::size_t dropped = 0;
  std::size_t batches = 0;
  const std::size_t written = 5 * CLogWindowLimit::kMaxLines;
  for (std::size_t i = 0; i < written; ++i) {
    const std::size_t now = kept.Append("-- line " + std::to_string(i) + "\n");
    dropped += now;
    batches += now > 0 ? 1 : 0;
    ASSERT_LE(kept.Lines(), CLogWindowLimit::kMaxLines);
  }
  EXPECT_EQ(kept.Lines() + dropped, written);
  // Removing from the start of a text control is slow: it happens once per tenth of the cap.
  EXPECT_LE(batches, written / (CLogWindowLimit::kMaxLines / 10));

  // Long lines: the bytes cap holds too.
  kept.Clear();
  const std::string line(16 * 1024, 'x');
  for (int i = 0; i < 1000; ++i) {
    kept.Append(line + "\n");
    ASSERT_LE(kept.Bytes(), CLogWindowLimit::kMaxBytes);
  }
  EXPECT_GT(kept.Lines(), 0u);
}

TEST(CLogWindowLimit, LinesAreTheTextControlsLines)
{
  struct CCase {
    const char* name;
    std::vector<std::string> texts;
    std::size_t lines;
    std::size_t bytes;
  };
  const CCase cases[] = {
      {"one text, several lines", {"-- a\n-- b\n"}, 2, 10},
      // A line handed over in pieces is one line.
      {"pieces of a line", {"Jix", "Unfold()", "\n"}, 1, 12},
      {"an open last line", {"a\nb"}, 2, 3},
      // What the control breaks a line at: \r, \r\n, the paragraph separator.
      {"other line ends", {"a\rb\r\nc\xE2\x80\xA9" "d"}, 4, 10},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLogWindowLimit kept;
    for (const std::string& text : c.texts)
      EXPECT_EQ(kept.Append(text), 0u);
    EXPECT_EQ(kept.Lines(), c.lines);
    EXPECT_EQ(kept.Bytes(), c.bytes);
  }
}
