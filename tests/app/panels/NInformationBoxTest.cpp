// The text of the "Information" box: broken into lines the box can show whole.
#include "app/panels/NInformationBox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(NInformationBoxTest, LongLinesBreakAtSpacesAndOwnLineEndsStay)
{
  struct CCase {
    const char* name;
    std::string message;
    std::size_t columns;
    std::string wrapped;
  };
  // The limit is inclusive: "four five" is exactly 9 characters and stays together, while "three
  // four" would be 10 and breaks. A word wider than the limit is left whole, so the fourth case
  // has a line of 19 characters against 5 columns.
  const CCase cases[] = {
      {"short", "Tiles are kept.", 20, "Tiles are kept."},
      {"broken", "one two three four five", 9, "one two\nthree\nfour five"},
      {"own line ends", "first line\n\nsecond one here", 10, "first line\n\nsecond one\nhere"},
      {"a word longer than a line", "a unbreakablewordhere b", 5, "a\nunbreakablewordhere\nb"},
      {"runs of spaces", "a   b", 10, "a b"},
      {"empty", "", 10, ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NInformationBox::Wrapped(c.message, c.columns), c.wrapped);
  }
}

TEST(NInformationBoxTest, EveryWrappedLineFitsAndNoWordIsLost)
{
  const std::string message =
      "Redistribute is off: islands keep their tiles when the tile grid changes, so islands of a removed tile "
      "lie outside the grid until you move them or turn Redistribute on again in the Multi-Tile section.";
  // No width is passed, so the default one is tested. The message has 200 characters and two lines
  // of 72 hold at most 144, hence three lines or more.
  const std::string wrapped = NInformationBox::Wrapped(message);
  std::istringstream lines(wrapped);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 72u) << line;
    ++count;
  }
  EXPECT_GE(count, 3);
  // The round trip works only because the message has single spaces and no line ends of its own.
  std::string joined = wrapped;
  for (char& c : joined)
    if (c == '\n')
      c = ' ';
  EXPECT_EQ(joined, message);
}

}
