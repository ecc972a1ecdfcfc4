#include "app/base/NLogText.h"

#include <gtest/gtest.h>

#include <string>

TEST(NLogText, LongLinesKeepAHeadAndSayWhatWasLeftOut)
{
  struct CCase {
    const char* name;
    std::string text;
    std::size_t max;
    std::string cut;
  };
  const CCase cases[] = {
      {"short", "JixUnfold()\n", 64, "JixUnfold()\n"},
      // Within the room of a note: whole.
      {"at the cap and its note", std::string(8 + NLogText::kNoteBytes, 'x'), 8, std::string(8 + NLogText::kNoteBytes, 'x')},
      {"long", std::string(100, 'x'), 8, std::string(8, 'x') + " [... 92 more bytes left out]"},
      // The line end of a comment line stays its end.
      {"long with its line end", std::string(100, 'x') + "\n", 8, std::string(8, 'x') + " [... 93 more bytes left out]\n"},
      // "é" is two bytes: the cut falls inside it and backs up before it.
      {"inside a character", "abc\xC3\xA9" + std::string(100, 'z'), 4, "abc [... 102 more bytes left out]"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NLogText::Cut(c.text, c.max), c.cut);
  }
  // A print of megabytes becomes a line of the cap and its note.
  const std::string cut = NLogText::Cut(std::string(5'000'000, 'p'));
  EXPECT_LT(cut.size(), NLogText::kMaxLineBytes + 64);
  EXPECT_NE(cut.find("[... " + std::to_string(5'000'000 - NLogText::kMaxLineBytes) + " more bytes left out]"),
            std::string::npos);
  // A line cut once passes a second cut unchanged.
  EXPECT_EQ(NLogText::Cut(cut), cut);
}
