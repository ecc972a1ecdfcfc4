/*
 * Pins the exact text and stored fields of the exception classes, and the helpers that build them.
 * Tables pair an exception with its full expected message, so a change of a single character in
 * the wording fails here. The code exceptions have two texts: the short one from what() and Msg(),
 * and a report from Msg(file, line) that starts with the build identity. The remaining tests cover
 * catching through base classes, the throwing macro, path stripping and readable type names.
 */
#include "lib/core/CEx.h"

#include "lib/core/BuildInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace NJIX {
namespace {

// The exception is held through a pointer to the base class, so one table can mix the derived
// classes without slicing them down to CEx.
struct MessageCase {
  const char* label;
  std::shared_ptr<CEx> ex;
  std::string expected;
};

// An exception built without a name shows '?', while one given an empty name shows '' as it is.
// The largest 64-bit index must be printed in full, which would fail if the limit were narrowed or
// treated as signed.
TEST(CExTest, DataExceptionsBuildTheirMessages) {
  const std::vector<MessageCase> cases = {
      {"free", std::make_shared<CEx>("anything at all"), "anything at all"},
      {"bad type, named", std::make_shared<CExBadType>("Mesh.Size", VT_INT, VT_STRING),
       "Error: Bad type (or not convertible) for variable: 'Mesh.Size' expected variable type is: "
       "int. But present type is: string"},
      {"bad type, unnamed", std::make_shared<CExBadType>(VT_TABLE, VT_INT),
       "Error: Bad type (or not convertible) for variable: '?' expected variable type is: table. "
       "But present type is: int"},
      {"not a table, named", std::make_shared<CExNotATable>("A.B", VT_BOX2D),
       "Error: The variable: 'A.B' is not a TABLE. The type is: box2d"},
      {"not a table, unnamed", std::make_shared<CExNotATable>(VT_DOUBLES),
       "Error: The variable: '?' is not a TABLE. The type is: doubles"},
      {"unknown type", std::make_shared<CExUnknownType>("CFoo"),
       "Error: The type of that variable is unknown: 'CFoo'"},
      {"not found", std::make_shared<CExNotFound>("Mesh"), "Error: The variable is not found: 'Mesh'"},
      {"not found, empty", std::make_shared<CExNotFound>(""), "Error: The variable is not found: ''"},
      {"misformed path", std::make_shared<CExMisformedPath>("A.B."),
       "Error: The path cannot end with '.': 'A.B.'"},
      {"bad index", std::make_shared<CExBadArrayIndex>(3, 2), "Error: Bad array index: 3. Max ID allowed: 2"},
      {"bad index, full width", std::make_shared<CExBadArrayIndex>(0, 18446744073709551615ull),
       "Error: Bad array index: 0. Max ID allowed: 18446744073709551615"},
      {"code", std::make_shared<CCodeEx>("CMeshUV.cpp", 42, "linux", "The current edge is not on a frontier"),
       "Code Exception in method linux\nCustom Msg: The current edge is not on a frontier"},
      {"code, empty message", std::make_shared<CCodeEx>("X.cpp", 1, "linux", ""),
       "Code Exception in method linux\nCustom Msg: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(c.ex->what()), c.expected);
    EXPECT_EQ(c.ex->Msg(), c.expected);
    // what() through the standard base gives the same text.
    const std::exception& asStd = *c.ex;
    EXPECT_STREQ(asStd.what(), c.expected.c_str());
  }
}

TEST(CExTest, FieldsAreKept) {
  const CExBadType badType("p", VT_BOOL, VT_FLOATS);
  EXPECT_EQ(badType.GetName(), "p");
  EXPECT_EQ(badType.GetExpected(), VT_BOOL);
  EXPECT_EQ(badType.GetPresent(), VT_FLOATS);
  // The constructors that take no name store "?" as the name itself, so GetName agrees with the
  // message.
  EXPECT_EQ(CExBadType(VT_INT, VT_NONE).GetName(), "?");
  EXPECT_EQ(CExNotATable(VT_INT).GetName(), "?");

  const CExBadArrayIndex index(7, 5);
  EXPECT_EQ(index.GetIndex(), 7u);
  EXPECT_EQ(index.GetMax(), 5u);

  const CCodeEx code("File.cpp", 123, "linux", "boom");
  EXPECT_EQ(code.GetFile(), "File.cpp");
  EXPECT_EQ(code.GetLine(), 123);
  EXPECT_EQ(code.GetMethod(), "linux");
  EXPECT_EQ(code.GetCustomMsg(), "boom");
}

TEST(CExTest, ThrownByValueCaughtThroughTheFamily) {
  try {
    throw CExNotFound("Islands");
  } catch (const CEx& e) {
    // Catching by reference keeps the thrown object whole, so the cast back to the derived class
    // succeeds. A handler that caught by value would hold a plain CEx and the cast would give
    // null.
    EXPECT_NE(dynamic_cast<const CExNotFound*>(&e), nullptr);
    EXPECT_EQ(e.Msg(), "Error: The variable is not found: 'Islands'");
  }
  EXPECT_THROW(throw CInitFailedEx("Lib.cpp", 1, "linux"), CCodeEx);
  EXPECT_THROW(throw CExBadArrayIndex(1, 0), std::exception);
}

TEST(CExTest, NotFoundMessageCanBeReplacedKeepingClassAndName) {
  CExNotFound ex("Foo");
  // Only the text is replaced. The copy must carry both the new text and the old name, since
  // throwing or rethrowing by value may copy the exception.
  ex.ReplaceMsg("Error: The parameter 'Foo' is not recognized.");
  const CExNotFound copy(ex);
  EXPECT_STREQ(copy.what(), "Error: The parameter 'Foo' is not recognized.");
  EXPECT_EQ(copy.GetName(), "Foo");
}

// Builds the two opening lines of the report from the same NBuildInfo functions the tests check
// for shape, so the expected text follows each build instead of being fixed. It ends with a
// newline, and callers append the custom message part directly.
std::string ExpectedReportHead() {
  return std::string("TalvoUVLib Code Exception, compilation date : ") + NBuildInfo::Date() + " " +
         NBuildInfo::Time() + "\nCommit Hash: " + NBuildInfo::CommitId() + "\n";
}

TEST(CExTest, CodeReportHasBuildIdentityAndCustomMessage) {
  const CCodeEx ex("CMeshUV.cpp", 42, "linux", "The current edge is not on a frontier");
  EXPECT_EQ(ex.Msg("Caller.cpp", 7),
            ExpectedReportHead() + "Custom msg : The current edge is not on a frontier\n\n\n");
}

// With an empty custom message the "Custom msg" line is left out altogether. The head brings two
// newlines and the tail two more, which makes the four counted below; a report with a one-line
// message has five.
TEST(CExTest, CodeReportWithoutCustomMessageHasTwoTextLines) {
  const CCodeEx ex("X.cpp", 1, "linux", "");
  const std::string report = ex.Msg("X.cpp", 1);
  EXPECT_EQ(report, ExpectedReportHead() + "\n\n");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
}

// The report is built from the build identity and the custom message alone, so two calls with
// different arguments must give equal strings.
TEST(CExTest, CodeReportIgnoresCallerFileAndLine) {
  const CCodeEx ex("Stored.cpp", 99, "stored-method", "msg");
  const std::string first = ex.Msg("A.cpp", 1);
  EXPECT_EQ(first, ex.Msg("B.cpp", 20000));
  // The exact text proves that neither the stored nor the caller's file, line or method appear
  // (searching for "99" alone would trip over commit ids that contain it).
  EXPECT_EQ(first, ExpectedReportHead() + "Custom msg : msg\n\n\n");
}

// regex_match must match the whole string, so extra text before or after also fails. The day
// pattern accepts a leading space because a one-digit day is padded to two characters. The commit
// id must be exactly 40 lowercase hexadecimal digits.
TEST(CExTest, BuildIdentityHasTheDocumentedShape) {
  EXPECT_TRUE(std::regex_match(NBuildInfo::Date(), std::regex(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4})")))
      << NBuildInfo::Date();
  EXPECT_TRUE(std::regex_match(NBuildInfo::Time(), std::regex(R"([0-9]{2}:[0-9]{2}:[0-9]{2})")))
      << NBuildInfo::Time();
  EXPECT_TRUE(std::regex_match(NBuildInfo::CommitId(), std::regex(R"([0-9a-f]{40})")))
      << NBuildInfo::CommitId();
}

// The caller passes only file, line and method; the message comes from kMessage, and what remains
// behaves as in the base class CCodeEx.
TEST(CExTest, InitFailedIsACodeExceptionWithAFixedMessage) {
  const CInitFailedEx ex("CTalvoUV.cpp", 310, "linux");
  EXPECT_EQ(ex.GetFile(), "CTalvoUV.cpp");
  EXPECT_EQ(ex.GetLine(), 310);
  EXPECT_EQ(ex.GetCustomMsg(), CInitFailedEx::kMessage);
  EXPECT_FALSE(ex.GetCustomMsg().empty());
  EXPECT_EQ(ex.Msg(), std::string("Code Exception in method linux\nCustom Msg: ") + CInitFailedEx::kMessage);
}

TEST(CExTest, CodeExMacroNamesTheSourceUnitOnly) {
  // The offset of 2 leads from this line to the macro call inside the try block. Keep the distance
  // when editing: a line added between them makes the GetLine check fail.
  const int line = __LINE__ + 2;
  try {
    JIX_CODE_EX("The current edge is not on a frontier");
  } catch (const CCodeEx& e) {
    EXPECT_EQ(e.GetFile(), "CExTest.cpp");
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_EQ(e.GetMethod(), "linux");
    EXPECT_EQ(e.GetCustomMsg(), "The current edge is not on a frontier");
    // Returning from the handler is what marks success; control reaches FAIL only when the macro
    // throws nothing.
    return;
  }
  FAIL() << "JIX_CODE_EX did not throw";
}

// Both kinds of slash count as separators, a path without one comes back whole, and a path that
// ends in one gives an empty name.
TEST(CExTest, SourceBaseNameStripsDirectories) {
  const std::map<std::string, std::string> cases = {
      {"/a/b/CMeshUV.cpp", "CMeshUV.cpp"}, {"CMeshUV.cpp", "CMeshUV.cpp"},
      {"a\\b\\C.cpp", "C.cpp"},            {"dir/", ""},
  };
  for (const auto& [path, base] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::string(SourceBaseName(path.c_str())), base);
  }
  // This compiles only if the function can run at compile time, so it also guards its being
  // constexpr.
  static_assert(SourceBaseName("x/y.h")[0] == 'y');
}

namespace inner {
// A template nested in a named and an unnamed namespace, so that its readable name has to show all
// three parts.
template <typename T> struct Holder {};
} // namespace inner

TEST(CExTest, DemangledNamesAreReadable) {
  EXPECT_EQ(DemangledName(typeid(CExNotFound)), "NJIX::CExNotFound");
  EXPECT_EQ(DemangledName(typeid(inner::Holder<int>)), "NJIX::(anonymous namespace)::inner::Holder<int>");
  EXPECT_EQ(DemangledName(typeid(int)), "int");
  // Dynamic type through a base reference.
  const CCodeEx code("f", 1, "linux", "m");
  const CEx& base = code;
  EXPECT_EQ(DemangledName(typeid(base)), "NJIX::CCodeEx");
}

} // namespace
} // namespace NJIX
