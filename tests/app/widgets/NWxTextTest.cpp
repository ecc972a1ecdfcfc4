#include "app/widgets/NWxText.h"

#include <gtest/gtest.h>

namespace {

// Text of a file reaches the editor whatever its encoding, so that saving it back loses nothing.
TEST(NWxTextTest, BytesBecomeTextWithoutLoss)
{
  struct CCase {
    const char* name;
    std::string bytes;
    wxString text;
  };
  const CCase cases[] = {
      {"ascii", "print('a')\n", "print('a')\n"},
      {"utf-8", "-- caf\xc3\xa9\n", wxString::FromUTF8("-- caf\xc3\xa9\n")},
      {"latin-1", "-- caf\xe9\n", wxString::FromUTF8("-- caf\xc3\xa9\n")},
      {"empty", "", ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString text = NWxText::FromBytes(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(NWxText::FromBytes(NWxText::ToBytes(text)), text);
  }
  EXPECT_EQ(NWxText::ToBytes(wxString::FromUTF8("\xc3\xa9t\xc3\xa9")), "\xc3\xa9t\xc3\xa9");
}

}
