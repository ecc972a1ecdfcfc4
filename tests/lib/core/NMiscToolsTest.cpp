/*
 * Checks the text, number, colour, file and pair-container helpers of NMiscTools against known
 * answers. Many tests walk a table of inputs and expected results, with SCOPED_TRACE naming the
 * row that failed. Some results are also checked a second way: Split against std::getline, number
 * lists by a round trip, matrix inverses by multiplying back. The file-replacing tests share a
 * fixture that gives each test its own temporary folder and afterwards resets the global write
 * hook. In those tests the order of steps matters, since a temporary file's age and the lock held
 * through its open descriptor decide whether a sweep may remove it.
 */
#include "lib/core/NMiscTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace NJIX;
using namespace NJIX::NJIXTools;

namespace {

using Strings = std::vector<std::string>;

// The fields std::getline gives, the reference for Split.
Strings GetlineFields(const std::string& s, char sep) {
  // std::getline gives no field after a final separator, so "a," yields one field and "" yields
  // none, while ",," yields two empty ones.
  Strings fields;
  std::istringstream stream(s);
  std::string field;
  while (std::getline(stream, field, sep)) fields.push_back(field);
  return fields;
}

// A numeric facet with ',' as decimal point and grouping by thousands, as
// many user locales have.
struct SCommaNumpunct : std::numpunct<char> {
  // With these three overrides a stream using this facet prints 1234567 as 1.234.567, so a helper
  // that formats through the global locale shows up at once.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the character of value 3, not the digit '3': each element is a group size,
  // and the last one repeats.
  std::string do_grouping() const override { return "\3"; }
};

// Puts a comma-decimal locale in place for one scope: always for C++ streams,
// and for the C functions when such a locale is installed.
class CCommaLocaleScope {
public:
  // std::locale::global returns the locale it replaces, which is kept for the destructor. The new
  // locale owns the facet, so nothing here deletes it. A locale built from a facet has no name, so
  // this call leaves the C library's locale alone, and LC_NUMERIC has to be set separately below.
  CCommaLocaleScope() : m_OldGlobal(std::locale::global(std::locale(std::locale::classic(), new SCommaNumpunct))) {
    // A null name only asks for the current setting. The text is copied before the loop because a
    // later setlocale call may overwrite the buffer it points to.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    m_OldNumeric = old != nullptr ? old : "C";
    // Names differ between systems. A name that is not installed returns null and changes nothing,
    // so the loop goes on to the next and stops at the first that works.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        m_CLocaleChanged = true;
        break;
      }
    }
  }
  ~CCommaLocaleScope() {
    // The C++ locale goes back first: if the old one has a name, this call also sets the whole C
    // locale, and the next line must have the last word on LC_NUMERIC.
    std::locale::global(m_OldGlobal);
    std::setlocale(LC_NUMERIC, m_OldNumeric.c_str());
  }
  bool CLocaleChanged() const { return m_CLocaleChanged; }

private:
  std::locale m_OldGlobal;
  std::string m_OldNumeric;
  // Stays false when none of the names is installed, and then the scope affects C++ streams alone.
  bool m_CLocaleChanged = false;
};

}  // namespace

// --- primitive kinds

TEST(NMiscToolsTest, PrimTypeNamesRoundTrip) {
  const std::vector<std::pair<PRIMTYPES, std::string>> cases = {
      {PRIMTYPE_DEFAULT, "Default"}, {PRIMTYPE_VERT, "Vertex"},     {PRIMTYPE_EDGE, "Edge"},
      {PRIMTYPE_TRI, "Triangle"},    {PRIMTYPE_POLY, "Polygon"},    {PRIMTYPE_ISLAND, "Island"},
      {PRIMTYPE_ISLAND_GROUP, "IslandGroup"},
  };
  // The row index doubles as the expected numeric value, from Default at 0 to IslandGroup at 6, so
  // the rows must stay in the order of the enum.
  for (std::size_t value = 0; value < cases.size(); ++value) {
    const auto& [type, name] = cases[value];
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<std::size_t>(type), value);
    EXPECT_EQ(PrimTypeToStr(type), name);
    EXPECT_EQ(StrToPrimType(name), type);
    // A reference to one constant, not a temporary.
    EXPECT_EQ(&PrimTypeToStr(type), &PrimTypeToStr(type));
  }
}

TEST(NMiscToolsTest, UnknownPrimTypesAreDefault) {
  // 7 is one past the last named kind and -1 lies below the first, so both ends of the range are
  // covered.
  EXPECT_EQ(PrimTypeToStr(static_cast<PRIMTYPES>(7)), "Default");
  EXPECT_EQ(PrimTypeToStr(static_cast<PRIMTYPES>(-1)), "Default");
  // Names must match exactly: other case, a trailing space or a plural falls back to the default
  // kind.
  for (const std::string name : {"vertex", "VERTEX", "", "Vertex ", "Default", "Vertices"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(StrToPrimType(name), PRIMTYPE_DEFAULT);
  }
}

// --- strings and lists

TEST(NMiscToolsTest, SplitBehavesLikeGetline) {
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"a,,b,", {"a", "", "b"}}, {"", {}},          {",a", {"", "a"}},      {"abc", {"abc"}},
      {",", {""}},               {",,", {"", ""}},  {"a,b", {"a", "b"}},    {" a , b ", {" a ", " b "}},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE("'" + input + "'");
    EXPECT_EQ(Split(input, ','), expected);
    // Compared with getline as well, so a mistake in the table itself would show.
    EXPECT_EQ(Split(input, ','), GetlineFields(input, ','));
  }
}

TEST(NMiscToolsTest, SplitAppendsToGivenList) {
  Strings out = {"old"};
  // The given list is extended, not cleared, and the return value is the whole list including
  // "old".
  const Strings returned = Split("x;y", ';', out);
  EXPECT_EQ(out, (Strings{"old", "x", "y"}));
  EXPECT_EQ(returned, out);
}

TEST(NMiscToolsTest, SplitParams) {
  using Params = std::map<std::string, std::string>;
  // Spaces around a key are dropped but those of a value stay: " b = 2" gives "b" with " 2". A key
  // without a separator gets an empty value, an entry with a blank key is left out, the last of
  // two equal keys wins, and in "k=1=2" the value ends at the second separator.
  const std::vector<std::tuple<std::string, char, char, Params>> cases = {
      {"a=1, b = 2,c", ',', '=', {{"a", "1"}, {"b", " 2"}, {"c", ""}}},
      {" x =1;y;=3", ';', '=', {{"x", "1"}, {"y", ""}}},
      {"k=1;k=2", ';', '=', {{"k", "2"}}},
      {"k=1=2", ';', '=', {{"k", "1"}}},
      {"k=", ';', '=', {{"k", ""}}},
      {"", ';', '=', {}},
      {";;", ';', '=', {}},
      {"   =x", ';', '=', {}},
  };
  for (const auto& [input, pairSep, keySep, expected] : cases) {
    SCOPED_TRACE("'" + input + "'");
    EXPECT_EQ(SplitParams(input, pairSep, keySep), expected);
  }
}

TEST(NMiscToolsTest, ReplaceAll) {
  // Replaced text is not searched again, otherwise "a" to "aa" would never end: "aaa" gives six
  // letters. Matches are taken from the left without overlap, so "aaaa" with "aa" to "a" has two
  // matches and gives "aa".
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"a.b.c", ".", "___dot___", "a___dot___b___dot___c"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abcabc", "abc", "", ""},
      {"xyz", "q", "r", "xyz"},
      {"", "a", "b", ""},
      {"aaaa", "aa", "a", "aa"},
      {"text", "", "X", "text"},  // an empty pattern changes nothing
  };
  for (const auto& [input, from, to, expected] : cases) {
    SCOPED_TRACE("'" + input + "' '" + from + "'");
    std::string s = input;
    ReplaceAll(s, from, to);
    EXPECT_EQ(s, expected);
  }
}

TEST(NMiscToolsTest, ToLowerAndBaseName) {
  EXPECT_EQ(ToLower("AbC 1.X_y"), "abc 1.x_y");
  EXPECT_EQ(ToLower(""), "");

  // Both kinds of slash separate folders on any platform, and whichever comes last counts:
  // "a/b\\c.txt" gives "c.txt". A path ending in a slash has an empty base name.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"/home/u/mesh.obj", "mesh.obj"}, {"C:\\meshes\\boot.fbx", "boot.fbx"}, {"a/b\\c.txt", "c.txt"},
      {"plain.obj", "plain.obj"},       {"dir/", ""},                          {"dir\\", ""},
      {"", ""},
  };
  for (const auto& [path, expected] : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(BaseName(path), expected);
  }
}

TEST(NMiscToolsTest, NumberListsToText) {
  EXPECT_EQ(IntsToStr({}, ','), "");
  EXPECT_EQ(IntsToStr({5}, ','), "5");
  EXPECT_EQ(IntsToStr({-3, 0, 2147483647, std::numeric_limits<int>::min()}, ' '), "-3 0 2147483647 -2147483648");
  // Unsigned values are written as the signed number with the same bits, so 4294967295 becomes -1.
  // StrToUInts accepts that form back.
  EXPECT_EQ(UIntsToStr({4294967295u, 7u}, ';'), "-1;7");
  EXPECT_EQ(UIntsToStr({2147483648u}, ';'), "-2147483648");
  EXPECT_EQ(DoublesToStr({}, ','), "");
  // Doubles get six significant digits, as a stream prints by default, so 123456.7 loses its
  // fraction and 0.1234567 is rounded.
  EXPECT_EQ(DoublesToStr({1.5, -2.0, 1e6, 1e-5, 0.1234567, 123456.7}, ','), "1.5,-2,1e+06,1e-05,0.123457,123457");
}

TEST(NMiscToolsTest, TextToNumberLists) {
  EXPECT_EQ(StrToInts("1, 2,x,3", ','), (std::vector<int>{1, 2, 3}));
  // A number is read from the start of each item and the rest ignored, so "12ab" gives 12. Items
  // without a number, such as "x" or an empty one, are skipped and leave no zero behind, so
  // positions in the result may not match those in the text.
  EXPECT_EQ(StrToInts("12ab,  -4,+5,,", ','), (std::vector<int>{12, -4, 5}));
  EXPECT_EQ(StrToInts("", ','), std::vector<int>{});
  EXPECT_EQ(StrToUInts("-1", ','), std::vector<unsigned>{4294967295u});
  EXPECT_EQ(StrToUInts("4294967295;3", ';'), (std::vector<unsigned>{4294967295u, 3u}));
  EXPECT_EQ(StrToDoubles("1.5; -2e3;abc;.25x", ';'), (std::vector<double>{1.5, -2000.0, 0.25}));
}

TEST(NMiscToolsTest, NumberListsRoundTrip) {
  // These values lie on both sides of the signed limit, where the text turns negative: 2147483648
  // travels as -2147483648.
  const std::vector<unsigned> uints = {0u, 1u, 2147483647u, 2147483648u, 4294967295u};
  EXPECT_EQ(StrToUInts(UIntsToStr(uints, ','), ','), uints);
  const std::vector<int> ints = {0, -1, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  EXPECT_EQ(StrToInts(IntsToStr(ints, ' '), ' '), ints);
  // Each value fits in six significant digits. One that needs more would not survive the trip
  // through text.
  const std::vector<double> doubles = {0.5, -3.25, 1e6, 2e-7};
  EXPECT_EQ(StrToDoubles(DoublesToStr(doubles, ','), ','), doubles);
}

TEST(NMiscToolsTest, NumbersUseCFormatWhateverTheLocale) {
  // The scope needs a name: an unnamed temporary would restore the locales before the first check.
  const CCommaLocaleScope scope;
  EXPECT_EQ(DoublesToStr({1.5, 1234567.0}, ';'), "1.5;1.23457e+06");
  EXPECT_EQ(IntsToStr({1234567}, ';'), "1234567");
  EXPECT_EQ(to_string_with_precision(1234.5, 2), "1234.50");
  // With the global locale's grouping this would read "1.013".
  EXPECT_EQ(UDimString(2, 1, 10), "1013");
  // The comma is no decimal point here, so "2,5" is read as 2 and the rest is ignored.
  EXPECT_EQ(StrToDoubles("1.5;2,5", ';'), (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(StrToInts("1234", ';'), std::vector<int>{1234});
  if (scope.CLocaleChanged()) {
    // The C library itself now reads "0.5" as 0: the check above is meaningful.
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.0);
  } else {
    std::cout << "[ INFO ] no comma-decimal C locale installed; C++ side only\n";
  }
}

TEST(NMiscToolsTest, SignAndUnsignKeepBits) {
  // The output list starts longer than the input and with other values, which shows that it is
  // replaced and resized rather than appended to.
  std::vector<unsigned> unsignedValues = {9u, 9u, 9u, 9u, 9u};
  Unsign({-1, 0, 5}, unsignedValues);
  EXPECT_EQ(unsignedValues, (std::vector<unsigned>{4294967295u, 0u, 5u}));
  std::vector<int> signedValues;
  Sign(unsignedValues, signedValues);
  EXPECT_EQ(signedValues, (std::vector<int>{-1, 0, 5}));
}

TEST(NMiscToolsTest, BitsToString) {
  EXPECT_EQ(BitsToString(5u), "0 2 ");
  EXPECT_EQ(BitsToString(0u), "");
  EXPECT_EQ(BitsToString(0x80000001u), "0 31 ");
  // 0x130 is 256 + 32 + 16, which is bits 8, 5 and 4. They are listed from the lowest, each
  // followed by a space, the last one too.
  EXPECT_EQ(BitsToString(0x130u), "4 5 8 ");
}

TEST(NMiscToolsTest, UDimString) {
  // The expected values follow 1001 + u + 10 * v: for u = 2 and v = 3 that is 1001 + 2 + 30 =
  // 1033.
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {0, 0, "1001"}, {1, 1, "1012"}, {2, 3, "1033"}, {2, 1, "1013"}, {9, 0, "1010"}};
  for (const auto& [u, v, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(UDimString(u, v, 10), expected);
  }
}

TEST(NMiscToolsTest, FixedPrecisionText) {
  EXPECT_EQ(to_string_with_precision(3.14159, 2), "3.14");
  EXPECT_EQ(to_string_with_precision(2.0, 0), "2");
  EXPECT_EQ(to_string_with_precision(-0.5, 3), "-0.500");
  // Fixed notation whatever the size, where a stream's default would switch to 1e+06.
  EXPECT_EQ(to_string_with_precision(1e6, 1), "1000000.0");
}

TEST(NMiscToolsTest, CreateStlArgv) {
  // Writable arrays, because argv holds char* and a string literal does not convert to that.
  char program[] = "talvo";
  char option[] = "-i";
  char* argv[] = {program, option, nullptr};
  EXPECT_EQ(CreateStlArgv(2, argv), (Strings{"talvo", "-i"}));
  EXPECT_TRUE(CreateStlArgv(0, argv).empty());
  // A negative count is treated like zero and gives an empty list.
  EXPECT_TRUE(CreateStlArgv(-3, argv).empty());
}

// --- numbers and ranges

TEST(NMiscToolsTest, RangeRemapping) {
  // The last argument clamps to the target range: 15 in [0, 10] maps to 1.5, which is cut to 1.0
  // here and kept in the next check.
  EXPECT_DOUBLE_EQ(ChRg(15, 0, 10, 0, 1, true), 1.0);
  EXPECT_DOUBLE_EQ(ChRg(15, 0, 10, 0, 1, false), 1.5);
  EXPECT_DOUBLE_EQ(ChRg(-5, 0, 10, 0, 1, true), 0.0);
  EXPECT_DOUBLE_EQ(ChRg(5, 0, 10, 100, 200, true), 150.0);
  EXPECT_DOUBLE_EQ(ChRg(2, 0, 4, 1, -1, false), 0.0);  // decreasing target range

  // x is the slope and y the offset of the same mapping: (20 - 10) / (4 - 2) = 5 and 10 - 5 * 2 =
  // 0.
  const CVector2 coefs = ChRgCoefs(2, 4, 10, 20);
  EXPECT_DOUBLE_EQ(coefs.x, 5.0);
  EXPECT_DOUBLE_EQ(coefs.y, 0.0);
  EXPECT_DOUBLE_EQ(InvChRg(0.5, 0, 10, 0, 1), 5.0);
  for (double x : {-3.0, 0.0, 1.25, 7.5, 40.0}) {
    SCOPED_TRACE(x);
    // Clamping must be off for the way back to work: 40 lies outside [-1, 3] and would otherwise
    // return as 3. For x = 0 the mapping gives 5 - 3 * 1 = 2, and the inverse leads back to 0.
    EXPECT_NEAR(InvChRg(ChRg(x, -1, 3, 5, -7, false), -1, 3, 5, -7), x, 1e-12);
  }
}

TEST(NMiscToolsTest, Solve2D) {
  double x = -1, y = -1;
  EXPECT_TRUE(Solve2D(2, 1, 5, 1, -1, 1, x, y));  // 2x + y = 5, x - y = 1
  EXPECT_DOUBLE_EQ(x, 2.0);
  EXPECT_DOUBLE_EQ(y, 1.0);

  // A singular system is reported, with zeros as the answer.
  x = y = -1;
  // The second equation is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0. The -1 set
  // before shows that the zeros are really written.
  EXPECT_FALSE(Solve2D(1, 2, 3, 2, 4, 6, x, y));
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
}

TEST(NMiscToolsTest, RoundHalfAwayFromZero) {
  // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it rounds up to 1.0, so the
  // usual floor(x + 0.5) would answer 1 instead of 0.
  const std::vector<std::pair<double, double>> cases = {
      {2.5, 3},   {-2.5, -3}, {-0.4, 0}, {0.4, 0},       {1.49, 1},
      {-1.5, -2}, {0.0, 0},   {7.0, 7},  {0.49999999999999994, 0}, {2147483647.4, 2147483647}};
  for (const auto& [x, expected] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Round(x), expected);
  }
}

TEST(NMiscToolsTest, PosPartAndPairs) {
  EXPECT_EQ(PosPart(2.5), 2.5);
  EXPECT_EQ(PosPart(-2.5), 0.0);
  // Comparisons with NaN are false, so the result depends on which way round the test is written;
  // zero is the answer to keep.
  EXPECT_EQ(PosPart(std::nan("")), 0.0);
  EXPECT_TRUE(ArePairEquals(1, 2, 1, 2));
  EXPECT_TRUE(ArePairEquals(1, 2, 2, 1));
  EXPECT_FALSE(ArePairEquals(1, 2, 1, 3));
  // The value 1 may not be matched twice: testing only whether each member of the first pair
  // occurs in the second would wrongly accept this.
  EXPECT_FALSE(ArePairEquals(1, 1, 1, 2));
}

TEST(NMiscToolsTest, IntSawWrapsIntoRange) {
  // The % operator keeps the sign of its left side: -12 % 10 is -2, and adding 10 gives 8. A
  // multiple such as -10 must stay 0 and not become 10. The smallest int cannot be negated within
  // int: 2147483648 leaves 2 when divided by 3, so its negative wraps to 1.
  const std::vector<std::tuple<int, unsigned, unsigned>> cases = {
      {-1, 10, 9}, {-12, 10, 8}, {23, 10, 3}, {-11, 10, 9}, {-10, 10, 0}, {0, 10, 0},
      {9, 10, 9},  {10, 10, 0},  {-1, 1, 0},  {std::numeric_limits<int>::min(), 3, 1},
      {5, 0, 0},  // no range to wrap into
  };
  for (const auto& [i, n, expected] : cases) {
    SCOPED_TRACE(std::to_string(i) + " mod " + std::to_string(n));
    EXPECT_EQ(IntSaw(i, n), expected);
  }
}

TEST(NMiscToolsTest, InvertMatrixGivesIdentityProduct) {
  // A fixed seed, so that a failing trial can be repeated.
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    double m[16];
    for (double& entry : m) entry = value(generator);
    double inv[16];
    // ASSERT rather than EXPECT, because inv holds no values to multiply if the inversion failed.
    ASSERT_TRUE(gluInvertMatrix(m, inv));
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) {
        double sum = 0;
        double sumOther = 0;
        for (int k = 0; k < 4; ++k) {
          // Both orders of the product are summed, since a true inverse works from either side.
          sum += m[row * 4 + k] * inv[k * 4 + col];
          sumOther += inv[row * 4 + k] * m[k * 4 + col];
        }
        EXPECT_NEAR(sum, row == col ? 1.0 : 0.0, 1e-9);
        EXPECT_NEAR(sumOther, row == col ? 1.0 : 0.0, 1e-9);
      }
    }
    // In place gives the same answer.
    double same[16];
    std::copy(std::begin(m), std::end(m), same);
    // Input and output are the same array, so no entry may be overwritten while a later one still
    // needs it.
    ASSERT_TRUE(gluInvertMatrix(same, same));
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(same[i], inv[i]);
  }
}

TEST(NMiscToolsTest, InvertMatrixKnownAndSingular) {
  // Scale 2 and translation (1, 2, 3), column-major as OpenGL stores it.
  const double m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  double inv[16];
  ASSERT_TRUE(gluInvertMatrix(m, inv));
  // The inverse halves the scale and turns the translation into -(1, 2, 3) / 2.
  const double expected[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, -0.5, -1, -1.5, 1};
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(inv[i], expected[i]) << i;

  // Two equal rows: no inverse, output untouched.
  const double singular[16] = {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0};
  double untouched[16];
  // A marker value, so that even a partial write by the failed inversion would be noticed.
  std::fill(std::begin(untouched), std::end(untouched), 42.0);
  EXPECT_FALSE(gluInvertMatrix(singular, untouched));
  for (double entry : untouched) EXPECT_EQ(entry, 42.0);
}

// --- colours

TEST(NMiscToolsTest, ColourPacking) {
  // Red goes to the lowest byte and alpha to the highest, so the hexadecimal text reads in the
  // order alpha, blue, green, red.
  EXPECT_EQ(RGBAToInt(0x11, 0x22, 0x33, 0x44), 0x44332211u);
  EXPECT_EQ(RGBAToInt(255, 255, 255, 255), 0xFFFFFFFFu);

  // Channels are scaled by 255 and cut to whole numbers: 0.5 gives 127.5 and so 7F, 0.999 gives
  // 254.7 and so FE. Values above 1 stop at FF, but negative ones are not raised to 0, and NaN
  // counts as 0.
  const std::vector<std::tuple<double, double, double, double, unsigned>> cases = {
      {1.5, 0.5, 0.0, 1.0, 0xFF007FFFu},
      {0.0, 0.0, 0.0, 0.0, 0x00000000u},
      {1.0, 1.0, 1.0, 1.0, 0xFFFFFFFFu},
      {0.999, 0.002, 0.0, 0.0, 0x000000FEu},  // truncated, not rounded
      {-0.5, 0.0, 0.0, 0.0, 0x00000081u},     // -127 wraps to its low byte
      {std::nan(""), 0.2, 0.0, 0.0, 0x00003300u},
  };
  for (const auto& [r, g, b, a, expected] : cases) {
    SCOPED_TRACE(::testing::Message() << r << " " << g << " " << b << " " << a);
    EXPECT_EQ(RGBAdToInt(r, g, b, a), expected);
  }
}

TEST(NMiscToolsTest, HSLColours) {
  const std::vector<std::tuple<double, double, double, unsigned>> cases = {
      {0.0, 1.0, 0.5, 0xFF0000FFu},          // red
      {1.0 / 3.0, 1.0, 0.5, 0xFF00FF00u},    // green
      {2.0 / 3.0, 1.0, 0.5, 0xFFFF0000u},    // blue
      {0.5, 0.0, 0.5, 0xFF7F7F7Fu},          // grey: no saturation
      {0.25, 1.0, 1.0, 0xFFFFFFFFu},         // white
      {0.25, 1.0, 0.0, 0xFF000000u},         // black
  };
  for (const auto& [h, s, l, expected] : cases) {
    SCOPED_TRACE(::testing::Message() << h << " " << s << " " << l);
    EXPECT_EQ(HSLToInt(h, s, l, 1.0), expected);
  }
  // The hue wraps once into [0, 1].
  EXPECT_DOUBLE_EQ(Hue2rgb(0.0, 1.0, -0.25), Hue2rgb(0.0, 1.0, 0.75));
  EXPECT_DOUBLE_EQ(Hue2rgb(0.0, 1.0, 1.1), Hue2rgb(0.0, 1.0, 0.1));
}

// --- files

TEST(NMiscToolsTest, FileExists) {
  // The source folder is a string literal given at compile time and joined with the path here, so
  // moving this header breaks the check.
  EXPECT_TRUE(FileExists(TALVO_SOURCE_DIR "/lib/core/NMiscTools.h"));
  EXPECT_FALSE(FileExists(TALVO_SOURCE_DIR "/lib/no such file.h"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
}

// --- replacing files

namespace {

// A fresh folder for one test, removed with everything in it.
class CReplaceFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, which is why the pattern is a modifiable string. The
    // unique name keeps test runs at the same time apart.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo_replace_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the folder exists. If the assertion above fails, the test body does not run.
    m_Dir = pattern;
  }
  void TearDown() override {
    // The hook is global and a test may stop early at an ASSERT, so it is reset here; otherwise
    // later tests would inherit failing writes.
    SetReplaceFileWriter(nullptr);
    // With an error code remove_all reports instead of throwing, so a failed clean-up does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_Dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    // A file that cannot be opened reads as empty text, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder, sorted.
  Strings Names() const {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir)) names.push_back(entry.path().filename());
    // A directory is listed in no particular order, so callers must sort their expected names too.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sets the file's change time back, as for a file left by a save long ago.
  static void MakeOld(const std::string& path) {
    // The access time is left alone and the modification time goes back one hour, which is old
    // enough for the sweeps to count the file as stale. Links are not followed, so a link's target
    // keeps its time.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  std::filesystem::path m_Dir;
};

// Fails every write as the file system would with the errno of the test.
int g_writeError = 0;
// Reports failure as the system's write does, with -1 and errno. The hook is a plain function
// pointer that cannot carry data, so the error comes from a global.
std::ptrdiff_t FailingWrite(int, const void*, std::size_t) {
  errno = g_writeError;
  return -1;
}

}  // namespace

// A rename would replace a file whatever its mode: the mode bits are checked first, so that even
// root, who may write anything, keeps a file without write bits.
TEST_F(CReplaceFileTest, AReadOnlyFileIsRefusedAndKept) {
  for (const mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(mode);
    const std::string path = Write("kept.obj", "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // Starts at a value the call must change, so the check below cannot pass by accident. The
    // writable case further down starts at OTHER for the same reason.
    EWriteFailure failure = EWriteFailure::NONE;
    EXPECT_FALSE(ReplaceFile(path.c_str(), "new", &failure));
    EXPECT_EQ(failure, EWriteFailure::READ_ONLY);
    EXPECT_EQ(Read(path), "old");
    // The folder holds nothing else, so a refused save leaves no temporary file behind.
    EXPECT_EQ(Names(), Strings{"kept.obj"});
    // Through a link too.
    const std::string link = Path("link.obj");
    std::filesystem::create_symlink(path, link);
    EXPECT_FALSE(ReplaceFile(link.c_str(), "new", &failure));
    EXPECT_EQ(failure, EWriteFailure::READ_ONLY);
    EXPECT_EQ(Read(path), "old");
    // Creating the link again in the next round would throw if it still existed.
    std::filesystem::remove(link);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    std::filesystem::remove(path);
  }
  EXPECT_NE(WriteFailureText(EWriteFailure::READ_ONLY, "a.obj").find("'a.obj' is read-only"), std::string::npos);

  // A writable file keeps its mode across the replacement.
  const std::string path = Write("open.obj", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EWriteFailure failure = EWriteFailure::OTHER;
  ASSERT_TRUE(ReplaceFile(path.c_str(), "new", &failure));
  EXPECT_EQ(failure, EWriteFailure::NONE);
  EXPECT_EQ(Read(path), "new");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(CReplaceFileTest, AFullDiskIsToldFromOtherWriteFailures) {
  struct SCase {
    int error;
    EWriteFailure failure;
  };
  // An exhausted quota (EDQUOT) is reported like a full disk, while an input/output error is not.
  const SCase cases[] = {{ENOSPC, EWriteFailure::DISK_FULL}, {EDQUOT, EWriteFailure::DISK_FULL},
                         {EIO, EWriteFailure::OTHER}};
  const std::string path = Write("mesh.obj", "old");
  SetReplaceFileWriter(&FailingWrite);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.error);
    g_writeError = c.error;
    EWriteFailure failure = EWriteFailure::NONE;
    EXPECT_FALSE(ReplaceFile(path.c_str(), "new", &failure));
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(Read(path), "old");
    // The temporary file of the failed save must be gone as well, not just the target kept.
    EXPECT_EQ(Names(), Strings{"mesh.obj"});
  }
  SetReplaceFileWriter(nullptr);
  EXPECT_NE(WriteFailureText(EWriteFailure::DISK_FULL, "a.obj").find("The disk is full"), std::string::npos);
  EXPECT_TRUE(WriteFailureText(EWriteFailure::OTHER, "a.obj").empty());
  // The failure argument may be left out, and a null hook brings the normal writing back.
  EXPECT_TRUE(ReplaceFile(path.c_str(), "new"));
  EXPECT_EQ(Read(path), "new");
}

// What a save killed while writing leaves behind is removed by the next save of the same file, and
// nothing else: not the files of other targets, not names that only look like ours, not a file a
// save in progress still holds, not one just made.
TEST_F(CReplaceFileTest, TheNextSaveRemovesStaleTemporaryFilesOfItsTargetOnly) {
  const std::string target = Write("mesh.obj", "old");
  // A save in progress, its file old: it holds the lock.
  std::string busyTarget = target;
  std::string busy;
  // The descriptor stays open on purpose: the lock lives as long as it does. busy receives the
  // path of the new file.
  const int busyFd = CreateTempBeside(busyTarget, ".fbxpart", busy);
  ASSERT_GE(busyFd, 0);
  MakeOld(busy);
  // A temporary name is the prefix, the target's name, two numbers and one of two endings. Names
  // with either ending are cleaned up, whichever kind of save made them.
  const Strings stale = {".talvo_mesh.obj_4242_0.part", ".talvo_mesh.obj_77_12.fbxpart"};
  // Each name breaks one part of the pattern: something after the ending, a letter in a number, an
  // empty number, another ending, another target, no target, or no prefix.
  const Strings kept = {".talvo_mesh.obj_4242_1.part.bak", ".talvo_mesh.obj_42x_1.part", ".talvo_mesh.obj__1.part",
                        ".talvo_mesh.obj_1_2.partial",     ".talvo_mesh.ob_1_2.part",   ".talvo_other.obj_1_2.part",
                        ".talvo_4242_0.part",              "mesh.obj_1_2.part"};
  for (const std::string& name : stale) MakeOld(Write(name, "partial"));
  // These are aged as well, so their names alone are what keeps them.
  for (const std::string& name : kept) MakeOld(Write(name, "partial"));
  // A link named like ours is not followed, let alone removed.
  std::filesystem::create_symlink(Path("elsewhere"), Path(".talvo_mesh.obj_5_5.part"));
  // Not aged, so its name fits and its recent time is what protects it.
  const std::string fresh = Write(".talvo_mesh.obj_9_9.part", "being made");

  ASSERT_TRUE(ReplaceFile(target.c_str(), "new"));
  EXPECT_EQ(Read(target), "new");
  Strings expected = kept;
  expected.insert(expected.end(), {"mesh.obj", ".talvo_mesh.obj_5_5.part",
                                   std::filesystem::path(fresh).filename(), std::filesystem::path(busy).filename()});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);

  // Once its save ends (a killed process drops its lock as well), the file is stale.
  close(busyFd);
  // Just the file whose lock was dropped goes: the fresh one is still too young for the default
  // age.
  EXPECT_EQ(RemoveStaleTempFiles(target), 1);
  EXPECT_FALSE(std::filesystem::exists(busy));
  // An age limit of 0 takes the fresh file too. The count is still 1 because the link with a
  // matching name stays.
  EXPECT_EQ(RemoveStaleTempFiles(target, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// At start-up the killed saves are not known: a folder's sweep takes the stale temporary files of
// every target under the same rules, and leaves what is not ours or still in use.
TEST_F(CReplaceFileTest, AFolderSweepRemovesStaleTemporaryFilesOfEveryTarget) {
  const std::string target = Write("mesh.obj", "kept");
  std::string busyTarget = target;
  std::string busy;
  const int busyFd = CreateTempBeside(busyTarget, ".fbxpart", busy);
  ASSERT_GE(busyFd, 0);
  MakeOld(busy);
  // Target names may contain underscores, so the two numbers are the last two parts: in the third
  // name the target is a_b_c.
  const Strings stale = {".talvo_mesh.obj_4242_0.part", ".talvo_other_name.fbx_77_12.fbxpart",
                         ".talvo_a_b_c_1_2.part"};
  const Strings kept = {".talvo_mesh.obj_4242_1.part.bak", ".talvo_mesh.obj_42x_1.part", ".talvo_mesh.obj__1.part",
                        ".talvo_mesh.obj_1_2.partial",     ".talvo_4242_0.part",         "mesh.obj_1_2.part",
                        ".talvo_.part",                    "talvo_x_1_2.part"};
  for (const std::string& name : stale) MakeOld(Write(name, "partial"));
  for (const std::string& name : kept) MakeOld(Write(name, "partial"));
  std::filesystem::create_symlink(Path("elsewhere"), Path(".talvo_mesh.obj_5_5.part"));
  const std::string fresh = Write(".talvo_mesh.obj_9_9.part", "being made");

  // Three is the size of the stale list: the locked, the fresh and the linked entries are not
  // counted.
  EXPECT_EQ(RemoveStaleTempFilesIn(m_Dir.string()), 3);
  Strings expected = kept;
  expected.insert(expected.end(), {"mesh.obj", ".talvo_mesh.obj_5_5.part",
                                   std::filesystem::path(fresh).filename(), std::filesystem::path(busy).filename()});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(Read(target), "kept");
  close(busyFd);
  EXPECT_EQ(RemoveStaleTempFilesIn(m_Dir.string()), 1);
  // A folder that does not exist counts as nothing removed, not as an error.
  EXPECT_EQ(RemoveStaleTempFilesIn((m_Dir / "missing").string()), 0);
}

// A long file name still gets a temporary name the file system takes, and its stale files are
// still found.
TEST_F(CReplaceFileTest, LongNamesKeepTheirTemporaryNamesShort) {
  // The name has 244 characters. With the prefix .talvo_ (7) and the ending .part (5) it would
  // reach 256 before the numbers are added, past the usual limit of 255.
  const std::string name = std::string(240, 'm') + ".obj";
  const std::string target = Write(name, "old");
  std::string resolved = target;
  std::string temp;
  const int fd = CreateTempBeside(resolved, ".part", temp);
  ASSERT_GE(fd, 0);
  EXPECT_LE(std::filesystem::path(temp).filename().string().size(), 255u);
  // Closing drops the lock and the next line ages the file; both are needed before the save may
  // remove it.
  close(fd);
  MakeOld(temp);
  ASSERT_TRUE(ReplaceFile(target.c_str(), "new"));
  EXPECT_EQ(Names(), Strings{name});
}

// --- containers

TEST(NMiscToolsTest, IntPairSet) {
  CIntPairSet symmetric(true);
  CIntPairSet ordered(false);
  for (CIntPairSet* set : {&symmetric, &ordered}) {
    // Inserted twice to show that a repeated pair counts once.
    set->Insert(3, 7);
    set->Insert(3, 7);
  }
  EXPECT_EQ(symmetric.Size(), 1u);
  EXPECT_TRUE(symmetric.Exists(3, 7));
  EXPECT_TRUE(symmetric.Exists(7, 3));
  EXPECT_TRUE(ordered.Exists(3, 7));
  EXPECT_FALSE(ordered.Exists(7, 3));
  EXPECT_FALSE(symmetric.Exists(3, 8));

  symmetric.Insert(7, 3);
  EXPECT_EQ(symmetric.Size(), 1u);
  ordered.Insert(7, 3);
  EXPECT_EQ(ordered.Size(), 2u);

  // The key packs two 32-bit ids into 64 bits. A symmetric set puts the larger id in the upper
  // half, so (3, 7) and (7, 3) share a key; an ordered set puts the second id there.
  EXPECT_EQ(symmetric.PaitToInt(3, 7), (std::uint64_t{7} << 32) | 3u);
  EXPECT_EQ(symmetric.PaitToInt(7, 3), (std::uint64_t{7} << 32) | 3u);
  EXPECT_EQ(ordered.PaitToInt(3, 7), (std::uint64_t{7} << 32) | 3u);
  EXPECT_EQ(ordered.PaitToInt(7, 3), (std::uint64_t{3} << 32) | 7u);
  // The full 32-bit range of ids stays apart.
  EXPECT_NE(ordered.PaitToInt(0xFFFFFFFFu, 0), ordered.PaitToInt(0, 0xFFFFFFFFu));
}

TEST(NMiscToolsTest, IntPairMapKeepsFirstValue) {
  CIntPairMap map(true);
  map.Insert(1, 2, 5);
  map.Insert(1, 2, 9);
  // In a symmetric map (2, 1) is the same key as (1, 2), so this value is ignored too and 5 stays.
  map.Insert(2, 1, 11);
  // Checked before the result of a Find is dereferenced, which End would not allow.
  ASSERT_NE(map.Find(2, 1), map.End());
  EXPECT_EQ(map.Find(1, 2)->second, 5u);
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_EQ(map.Find(1, 3), map.End());
  EXPECT_TRUE(map.Exists(2, 1));
  EXPECT_FALSE(map.Exists(4, 4));

  CIntPairMap ordered(false);
  ordered.Insert(1, 2, 5);
  ordered.Insert(2, 1, 6);
  EXPECT_EQ(ordered.Find(1, 2)->second, 5u);
  EXPECT_EQ(ordered.Find(2, 1)->second, 6u);
  // Through a const reference the const forms of Find and End are the ones called.
  const CIntPairMap& constMap = ordered;
  EXPECT_EQ(constMap.Find(7, 7), constMap.End());
}

TEST(NMiscToolsTest, ChronoMeasuresProcessorTime) {
  CChrono chrono("solve", 1, "", std::ios_base::app);
  EXPECT_EQ(chrono.Name(), "solve");
  const double first = chrono.Now();
  const double second = chrono.Now();
  EXPECT_GE(first, 0.0);
  // Equality is allowed, because the clock may not advance between two calls this close together.
  EXPECT_GE(second, first);
  chrono.ReStart();
  EXPECT_GE(chrono.Now(), 0.0);
  chrono.LogNow("nothing happens", 0);
}
