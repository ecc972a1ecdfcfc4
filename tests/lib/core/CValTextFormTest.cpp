// Text forms of the value tree: the native form (writer, reader, files), the
// definition lines, the Lua and HTML forms, the box blobs and the escaping of
// dots in names.
#include "lib/core/CVal.h"

#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace NJIX;
using ::testing::HasSubstr;

namespace {

template <class Ex>
std::string MessageOf(const std::function<void()>& f) {
  try {
    // Exceptions that are not an Ex leave through this call unhandled, so they fail the calling
    // test under their own type.
    f();
  } catch (const Ex& e) {
    return e.what();
  }
  // The test goes on after this, with an empty string as the message.
  ADD_FAILURE() << "expected exception was not thrown";
  return {};
}

// The fresh stream has the default precision of six digits, and the writer follows it. Tests that
// compare a node with its reading through this helper need values that survive six digits, such as
// 0.03.
std::string WriteToText(const CVal& node) {
  std::ostringstream out;
  node.WriteTo(out);
  return out.str();
}

// With sourceBytes left at 0, the number of list items a read may produce follows from the length
// of the text alone. Tests that want larger runs pass the size of an assumed surrounding file.
CRef ReadText(const std::string& text, std::uint64_t sourceBytes = 0) {
  std::istringstream in(text);
  return CVal::CreateFrom(in, nullptr, sourceBytes);
}

// One child of every built-in type with the values of the reference table,
// lists with repeated items, and a nested table of the same.
CRef MakeEveryType() {
  // Runs twice and makes new nodes each time, so the nested table equals the outer one without
  // sharing children.
  const auto fill = [](CVal& t) {
    t.Add("none", CRef(VT_NONE));
    t.Add("int", CRef(33));
    t.Add("float", CRef(4.5f));
    t.Add("double", CRef(0.03));
    t.Add("string", CRef("myStringValue"));
    t.Add("bool", CRef(false));
    t.Add("ints", CRef(std::vector<int>{0, 1, 2, 3, 4}));
    t.Add("floats", CRef(std::vector<float>{0.f, 0.1f, 0.2f, 0.3f, 0.4f}));
    t.Add("doubles", CRef(std::vector<double>{0, 0.01, 0.02, 0.03, 0.04}));
    t.Add("strings", CRef(std::vector<std::string>{"myStringValue0", "myStringValue1", "myStringValue2"}));
    t.Add("bools", CRef(std::vector<bool>{true, false, true}));
    t.Add("box3d", CRef(CBox3D(0, 1, 0, 2, 0, 3)));
    t.Add("vector3d", CRef(CVector3(0, 1, 2)));
    t.Add("matrix3d", CRef(CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8)));
    t.Add("box2d", CRef(CBox2D(0, 1, 0, 2)));
    t.Add("repeatedInts", CRef(std::vector<int>{1, 1, 2, 2, 2, 3}));
    t.Add("repeatedDoubles", CRef(std::vector<double>{0.5, 0.5, 0.5}));
    t.Add("repeatedFloats", CRef(std::vector<float>{7.f, 7.f, 8.f}));
    // An empty list, an empty table and a list of one item are the cases where braces or runs have
    // nothing, or no pair of equal items, to work on.
    t.Add("emptyList", CRef(std::vector<int>{}));
    t.Add("emptyTable", CRef(VT_TABLE));
    t.Add("oneItem", CRef(std::vector<int>{4}));
  };
  CRef table(VT_TABLE);
  fill(*table);
  CRef nested(VT_TABLE);
  fill(*nested);
  table->Add("nested", nested);
  return table;
}

// A class deriving from the node with a type word of its own, made by the
// extended factory.
class CTestGroup : public CVal {
public:
  CTestGroup() : CVal(VT_TABLE) {}
  // The copy constructor keeps the parent pointer, so it is cleared here to give a clone that
  // stands alone.
  CTestGroup* Clone() const override {
    auto* clone = new CTestGroup(*this);
    clone->SetParentPtr(nullptr);
    return clone;
  }
  // The blank ends the word for the reader, and the word itself must be the one that MakeTestGroup
  // compares with, or a written group could not be read back.
  void WriteType(std::ostream& out) const override { out << "CTestGroup "; }
};

CRef MakeTestGroup(const std::string& typeName, CVal* parent) {
  // An empty CRef says that the name is not known here, which the reader then reports as a failure
  // to build the data.
  if (typeName != "CTestGroup") return CRef();
  CRef node(new CTestGroup());
  // Sets the parent pointer only. Whoever asked for the node puts it into the table.
  node->SetParentPtr(parent);
  return node;
}

// Installs a factory hook for one test and puts the previous one back.
class CFactoryHook {
public:
  // The previous hook is saved in the initializer list, before the body replaces it. Hooks may
  // therefore nest, as long as they end in the reverse order.
  explicit CFactoryHook(CVal::ExtendedFactoryFunction hook) : m_previous(CVal::ExtendedFactory) {
    CVal::ExtendedFactory = hook;
  }
  ~CFactoryHook() { CVal::ExtendedFactory = m_previous; }
  // A copy would put the previous hook back a second time, possibly while another one is in use,
  // so copying is ruled out.
  CFactoryHook(const CFactoryHook&) = delete;
  CFactoryHook& operator=(const CFactoryHook&) = delete;

private:
  CVal::ExtendedFactoryFunction m_previous;
};

// Numbers with a decimal comma and grouped thousands, as in many user locales.
struct CCommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits: with this locale 1234567 would be written 1.234.567, and 1234.5 would
  // be written 1.234,5.
  std::string do_grouping() const override { return "\3"; }
};

// The locale takes over the facet made with new and deletes it along with its last copy, so no
// delete is needed here.
std::locale CommaLocale() { return std::locale(std::locale::classic(), new CCommaNumbers); }

// Tells whether a stream still has the caller's locale after a read or write that had to use
// another one inside.
char DecimalPoint(const std::ios& stream) {
  return std::use_facet<std::numpunct<char>>(stream.getloc()).decimal_point();
}

// A file path of this process in the temporary folder, removed at the end.
class CTempFile {
public:
  // Only the path is made here, not the file. The process id keeps test programs running at the
  // same time from using the same file.
  explicit CTempFile(const std::string& name)
      : m_path((std::filesystem::temp_directory_path() /
                ("njix_textform_" + std::to_string(::getpid()) + "_" + name))
                   .string()) {}
  ~CTempFile() {
    std::error_code ignored;
    // The overload with an error code does not throw, which matters in a destructor, and a file
    // that was never created is no problem.
    std::filesystem::remove(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

// A Lua 5.2 state with the base library only: no os, no io.
class CLuaState {
public:
  CLuaState() : m_L(luaL_newstate()) {
    // Opens the base library and sets it as a global. The call also leaves a copy of the module on
    // the stack, which the next line removes so that the stack starts empty.
    luaL_requiref(m_L, "_G", luaopen_base, 1);
    lua_pop(m_L, 1);
  }
  ~CLuaState() { lua_close(m_L); }
  CLuaState(const CLuaState&) = delete;
  CLuaState& operator=(const CLuaState&) = delete;

  // Runs "return " .. expression and leaves its value on the stack; the error
  // text when it does not load or run.
  std::string Evaluate(const std::string& expression) {
    const std::string chunk = "return " + expression;
    // The chunk is run only if it loads. Either failure leaves exactly one value on the stack, the
    // error, which is copied before it is popped.
    if (luaL_loadstring(m_L, chunk.c_str()) != LUA_OK || lua_pcall(m_L, 0, 1, 0) != LUA_OK) {
      std::string error = lua_tostring(m_L, -1);
      lua_pop(m_L, 1);
      return error;
    }
    // An empty text means success. The value stays on top of the stack, where the field readers
    // below expect a table.
    return {};
  }
  // String field `key` of the table on top of the stack; "<not a string>" otherwise.
  std::string StringField(const std::string& key) {
    lua_getfield(m_L, -1, key.c_str());
    std::string value = "<not a string>";
    // The type is tested first because lua_tolstring would also accept a number and turn it into a
    // string, hiding a value of the wrong type.
    if (lua_type(m_L, -1) == LUA_TSTRING) {
      std::size_t length = 0;
      const char* bytes = lua_tolstring(m_L, -1, &length);
      // Copying by length and not up to a zero byte keeps strings with embedded zeros whole.
      value.assign(bytes, length);
    }
    lua_pop(m_L, 1);
    return value;
  }
  double NumberField(const std::string& key) {
    lua_getfield(m_L, -1, key.c_str());
    // Gives 0 for a field that is missing or not a number, so an expected 0 would prove little
    // here.
    const double value = lua_tonumber(m_L, -1);
    // Each reader pops what it pushed, so the table is on top again for the next one.
    lua_pop(m_L, 1);
    return value;
  }
  bool GlobalIsNil(const char* name) {
    lua_getglobal(m_L, name);
    const bool nil = lua_isnil(m_L, -1);
    lua_pop(m_L, 1);
    return nil;
  }

private:
  lua_State* m_L;
};

std::string LuaText(const CVal& node) {
  std::ostringstream out;
  // The flag selects the Lua form. With false the same call writes the native form.
  node.WriteValue(out, true);
  return out.str();
}

} // namespace

// ---------------------------------------------------------------- native writer

TEST(CValTextForm, WriteToGivesTheTypeNameABlankAndTheValueForm) {
  struct SCase {
    const char* name;
    CRef node;
    const char* text;
  };
  // Built outside the list, since a table needs its children added step by step. The expected text
  // shows them in the order of adding.
  CRef table(VT_TABLE);
  table->Add("a", CRef(1));
  table->Add("b", CRef(0.5));
  CRef unset(VT_BOX3D);
  // In lists, "r 3 3" stands for three times the value 3, so 1, 3, 3, 3, 5 becomes "1 r 3 3 5".
  // Numbers follow the stream's default six digits, which turns 0.7777777 into 0.777778 and a
  // million into 1e+06. An unset box is written as zeros, so its state is lost in the text.
  const std::vector<SCase> cases = {
      {"none", CRef(VT_NONE), "none "},
      {"table", table, "table {a int 1 b double 0.5 }"},
      {"empty table", CRef(VT_TABLE), "table {}"},
      {"int", CRef(-3), "int -3"},
      {"float", CRef(4.5f), "float 4.5"},
      {"double", CRef(0.03), "double 0.03"},
      {"million", CRef(1e6), "double 1e+06"},
      {"six digits", CRef(0.7777777), "double 0.777778"},
      {"float 0.1", CRef(0.1f), "float 0.1"},
      {"string", CRef("Vertex"), "string \"Vertex\""},
      {"bool", CRef(false), "bool false"},
      {"ints", CRef(std::vector<int>{1, 3, 3, 3, 5}), "ints { 1 r 3 3 5 }"},
      {"empty ints", CRef(std::vector<int>{}), "ints { }"},
      {"floats", CRef(std::vector<float>{0.5f, 0.5f}), "floats { r 2 0.5 }"},
      {"doubles", CRef(std::vector<double>{4}), "doubles { 4 }"},
      {"strings", CRef(std::vector<std::string>{"Vertex", "Edge"}), "strings { \"Vertex\" \"Edge\" }"},
      {"bools", CRef(std::vector<bool>{true, false, true}), "bools { 1 0 1 }"},
      {"box3d", CRef(CBox3D(0, 1, 0, 2, 0, 3)), "box3d 0 1 0 2 0 3"},
      {"unset box3d", unset, "box3d 0 0 0 0 0 0"},
      {"vector3d", CRef(CVector3(0, 1, 2)), "vector3d 0 1 2"},
      {"matrix3d", CRef(CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8)), "matrix3d 0 1 2 3 4 5 6 7 8"},
      {"box2d", CRef(CBox2D(0, 1, 0, 2)), "box2d 0 1 0 2"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteToText(*c.node), c.text);
  }
}

TEST(CValTextForm, RunLengthFormCutsTheListIntoMaximalRuns) {
  struct SCase {
    std::vector<int> items;
    const char* text;
  };
  // Two equal neighbours already make a run, and a single item is written plain. Each entry ends
  // with a blank, and the braces are left to the caller: 1, 1, 2, 2 gives "r 2 1 r 2 2 ".
  const std::vector<SCase> cases = {
      {{1, 3, 3, 3, 5}, "1 r 3 3 5 "}, {{7, 7}, "r 2 7 "},         {{5, 2, 2}, "5 r 2 2 "},
      {{1, 1, 2, 2}, "r 2 1 r 2 2 "},  {{7, 8}, "7 8 "},           {{4}, "4 "},
      {{}, ""},                        {{-1, -1, -1}, "r 3 -1 "},
  };
  for (const SCase& c : cases) {
    std::ostringstream native;
    CVal::GetFormatedStream(native, &c.items, false);
    EXPECT_EQ(native.str(), c.text);
  }
  // NaN is never equal to itself: no run forms.
  const std::vector<double> nans(3, std::numeric_limits<double>::quiet_NaN());
  std::ostringstream out;
  CVal::GetFormatedStream(out, &nans, false);
  EXPECT_EQ(out.str().find('r'), std::string::npos) << out.str();
}

TEST(CValTextForm, ToStringAndStreamOperatorsWriteTheValueFormOnly) {
  EXPECT_EQ(CVal(0.1).ToString(), "0.1");
  // The type word is left out for the node itself, but elements inside a table keep theirs, as the
  // "int" after "a" below shows.
  EXPECT_EQ(CVal(std::vector<std::string>{"Vertex", "Edge"}).ToString(), "{ \"Vertex\" \"Edge\" }");
  CRef table(VT_TABLE);
  table->Add("a", CRef(1));
  table->Add("s", CRef(std::vector<int>{2, 2}));
  EXPECT_EQ(table->ToString(), "{a int 1 s ints { r 2 2 } }");

  std::ostringstream value;
  value << *table->Ref("a");
  EXPECT_EQ(value.str(), "1");
  std::ostringstream lines;
  // Streaming the table itself differs from ToString on its node: there is one element per line
  // and no type words, so the native reader has no types to go by.
  lines << table->GetTable();
  EXPECT_EQ(lines.str(), "{\na 1\ns { r 2 2 }\n}");
}

TEST(CValTextForm, ACallersStreamKeepsItsPrecision) {
  std::ostringstream out;
  // The precision set by the caller is used. With the default six digits the value would come out
  // as 0.777778.
  out.precision(12);
  CVal(0.7777777).WriteTo(out);
  EXPECT_EQ(out.str(), "double 0.7777777");
}

// ---------------------------------------------------------------- native reader

TEST(CValTextForm, EveryTypeReadsBackEqual) {
  CRef source = MakeEveryType();
  // Gives one child some props, so the checks below can show that they are missing after reading.
  // The equality that follows still holds, which means that comparing nodes does not look at
  // props.
  source->Set("int").SetProps(VP_ADDDEFAULT | VP_DISCREET);
  const std::string text = WriteToText(*source);
  const CRef read = ReadText(text);
  EXPECT_TRUE(*read == *source) << text;
  // Writing the read tree gives the same text again, so one pass through text reaches a stable
  // form.
  EXPECT_EQ(WriteToText(*read), text);
  // Props are not carried: a read node has "none".
  EXPECT_EQ(read->Get("int").GetProps(), VP_NONE);
  EXPECT_EQ(read->Get("nested").GetParentPtr(), read.Ptr());
  EXPECT_EQ(read->Get("nested.box3d").GetParentPtr(), &read->Get("nested"));
}

TEST(CValTextForm, ReaderSamples) {
  struct SCase {
    const char* text;
    CRef expected;
  };
  CRef nested(VT_TABLE);
  nested->Add("t.u", CRef(std::vector<int>{4}));
  // A run count of zero or less takes its item and adds nothing. In a single bool any word but
  // "true" gives false, as "yes" shows, while in a list a number such as 5 counts as true. Commas
  // between strings are passed over, backslashes are ordinary characters, and a string may span
  // lines. Blanks next to braces are optional, and carriage returns count as white space.
  const std::vector<SCase> cases = {
      {"ints { r 3 7 }", CRef(std::vector<int>{7, 7, 7})},
      {"ints { r 0 7 1 }", CRef(std::vector<int>{1})},
      {"ints { r -2 7 1 }", CRef(std::vector<int>{1})},
      {"doubles {1.5 r 2 -2e-3}", CRef(std::vector<double>{1.5, -0.002, -0.002})},
      {"bool yes", CRef(false)},
      {"bool true", CRef(true)},
      {"bools { 1 0 5 }", CRef(std::vector<bool>{true, false, true})},
      {"strings { \"a\", \"b c\" }", CRef(std::vector<std::string>{"a", "b c"})},
      {"strings { }", CRef(std::vector<std::string>{})},
      {"string \"two\nlines\tand blanks \"", CRef("two\nlines\tand blanks ")},
      {"string \"C:\\temp\\\"", CRef("C:\\temp\\")},
      {"table {\r\n t table {\n  u ints { 4 }\n }\n}", nested},
      {"float 4.5", CRef(4.5f)},
      {"box2d 1 2 3 4", CRef(CBox2D(1, 2, 3, 4))},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(*ReadText(c.text) == *c.expected) << ReadText(c.text)->ToString();
  }
}

TEST(CValTextForm, AnUnsetBoxReadsBackAsASetBoxAtZero) {
  const CRef read = ReadText(WriteToText(CVal(VT_BOX3D)));
  // The text holds six zeros and no sign that the box was unset, so the reader makes a set box at
  // the origin.
  EXPECT_TRUE(read->GetBox3D().GetIsSet());
  EXPECT_FALSE(*read == CVal(VT_BOX3D));
  EXPECT_TRUE(*read == CVal(CBox3D(0, 0, 0, 0, 0, 0)));
}

TEST(CValTextForm, ReaderErrors) {
  // The closing brace is missing. The reader looks for another element, finds no type word at the
  // end of the stream and names an empty type in its message.
  EXPECT_EQ(MessageOf<CEx>([] { ReadText("table {a int 1 b int 2 "); }),
            "Invalid CRef. Failed to build CVal data while reading stream. typeName: ");
  EXPECT_EQ(MessageOf<CEx>([] { ReadText("table {a integer 1 }"); }),
            "Invalid CRef. Failed to build CVal data while reading stream. typeName: integer");
  EXPECT_EQ(MessageOf<CEx>([] { ReadText(""); }),
            "Invalid CRef. Failed to build CVal data while reading stream. typeName: ");
  CRef leaf(1);
  std::istringstream in("int 2");
  EXPECT_EQ(MessageOf<CEx>([&] { CVal::CreateFrom(in, leaf.Ptr()); }),
            "Trying to add parent table which is not a TABLE");
  // A word where a number belongs fails the stream without an error: what was
  // read before stays.
  const CRef partial = ReadText("table {a int 1 b ints { 2 x 3 } c int 4 }");
  EXPECT_EQ(partial->GetInts("b"), (std::vector<int>{2}));
  EXPECT_FALSE(partial->Exists("c"));
  // A name with an empty part would be written in a form that does not read back.
  for (const char* text : {"table {.a int 1 }", "table {a..b int 1 }", "table {a table {b. int 1 } }"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadText(text), CExMisformedPath);
  }
}

TEST(CValTextForm, ReadingIntoAPresentTableMergesOrReplaces) {
  // Makes a fresh table on each call, because the merging and the replacing read both change the
  // table they are given.
  const auto make = [] {
    CRef table(VT_TABLE);
    table->Add("keep", CRef(1));
    table->Add("x", CRef(1.5));
    table->Add("sub.a", CRef(1));
    return table;
  };
  const char* text = "{x int 3 sub table {b int 2 } new string \"n\" }";

  CRef merged = make();
  // The address is kept to show that merging writes into the node already there and does not put a
  // new one in its place.
  const CVal* x = &merged->Get("x");
  std::istringstream in(text);
  merged->ReadValue(in, false);
  // The text says int for x, but the present node is a double and stays one: its value becomes 3
  // and its type is unchanged. The sub table keeps a and gains b, and names unknown so far are
  // appended.
  EXPECT_EQ(merged->ToString(), "{keep int 1 x double 3 sub table {a int 1 b int 2 } new string \"n\" }");
  EXPECT_EQ(&merged->Get("x"), x);
  EXPECT_EQ(merged->Get("new").GetParentPtr(), merged.Ptr());

  CRef replaced = make();
  std::istringstream again(text);
  replaced->ReadValue(again, true);
  // With replacing, the types come from the text and what it does not mention is gone, both at the
  // top and inside sub.
  EXPECT_EQ(replaced->ToString(), "{x int 3 sub table {b int 2 } new string \"n\" }");

  // A name read twice: replacing keeps the second, merging merges it.
  CRef twiceReplaced(VT_TABLE);
  std::istringstream twice("{a double 1 a int 2 }");
  twiceReplaced->ReadValue(twice, true);
  EXPECT_EQ(twiceReplaced->ToString(), "{a int 2 }");
  // Plain reading merges, so the second value is read into the double made by the first and the
  // word int has no effect on the type.
  EXPECT_EQ(ReadText("table {a double 1 a int 2 }")->ToString(), "{a double 2 }");
}

TEST(CValTextForm, ReadingAppendsToStringsAndLists) {
  // ReadValue does not clear strings or lists first: "ab" followed by "cd" gives "abcd", and the
  // run below adds two items after the 1.
  CVal text("ab");
  std::istringstream in("\"cd\"");
  text.ReadValue(in, false);
  EXPECT_EQ(text.GetString(), "abcd");
  CVal ints(std::vector<int>{1});
  std::istringstream list("{ r 2 5 }");
  ints.ReadValue(list, false);
  EXPECT_EQ(ints.GetInts(), (std::vector<int>{1, 5, 5}));
}

TEST(CValTextForm, SkippingFunctions) {
  std::istringstream in("ab{ \n\tx");
  // The searched character is consumed as well, so the next call starts at the blank behind the
  // brace.
  CVal::SkipUntil(in, '{');
  CVal::SkipUntilNonSpace(in);
  // The blank and the newline were passed over but the tab was not, so it is still the next
  // character.
  EXPECT_EQ(in.peek(), '\t');
  CVal::SkipUntil(in, '#');
  // When the character does not occur, the search runs to the end and leaves the stream failed.
  EXPECT_TRUE(in.fail());
  std::istringstream words("  \n word next");
  EXPECT_EQ(CVal::ReadType(words), "word");
  EXPECT_EQ(CVal::ReadType(words), "next");
  // At the end of the stream the word is empty. Errors about an empty typeName come from this.
  EXPECT_EQ(CVal::ReadType(words), "");
}

TEST(CValTextForm, NumbersAreInTheCFormWhateverTheLocale) {
  const std::locale comma = CommaLocale();
  std::ostringstream out;
  out.imbue(comma);
  CRef table(VT_TABLE);
  table->Add("d", CRef(1234.5));
  table->Add("i", CRef(std::vector<int>{1234567}));
  table->Add("b", CRef(CBox2D(0.5, 1000, 0, 1)));
  table->WriteTo(out);
  // Neither grouping nor a decimal comma appears. With them 1234567 would be split by dots and the
  // text would not read back.
  EXPECT_EQ(out.str(), "table {d double 1234.5 i ints { 1234567 } b box2d 0.5 1000 0 1 }");
  // The caller's locale is in place again afterwards; the switch to the C form must not leak out
  // of the call.
  EXPECT_EQ(DecimalPoint(out), ',');

  std::ostringstream lua;
  lua.imbue(comma);
  CVal(std::vector<double>{0.5, 1.5}).WriteValue(lua, true);
  EXPECT_EQ(lua.str(), "{ 0.5, 1.5}");

  // Under the comma locale the dot is a thousands separator, so 1234.5 could not be read correctly
  // without switching the locale during the read.
  std::istringstream in("doubles { 1234.5 r 2 0.25 }");
  in.imbue(comma);
  EXPECT_EQ(CVal::CreateFrom(in, nullptr)->GetDoubles(), (std::vector<double>{1234.5, 0.25, 0.25}));
  EXPECT_EQ(DecimalPoint(in), ',');

  // Fresh streams made inside (ToString, definition lines) too.
  const std::locale previous = std::locale::global(comma);
  const std::string text = CVal(0.5).ToString();
  CRef defs(VT_TABLE);
  defs->Add(std::string("#Scale double 0.25"));
  // The global locale belongs to the whole process, so it is put back before the results are
  // checked.
  std::locale::global(previous);
  EXPECT_EQ(text, "0.5");
  EXPECT_EQ(defs->GetDouble("Scale"), 0.25);
}

// ---------------------------------------------------------------- quotes in strings

TEST(CValTextForm, AQuoteInAStringCannotInjectKeys) {
  CRef prefs(VT_TABLE);
  // If the quote were written as it stands, the string would end after x and the rest would be
  // read as an element called Injected. The writer doubles each quote inside a string, and the
  // reader takes a doubled quote as one character of the text.
  prefs->Add("Path", CRef("x\" Injected int 5 y string \""));
  // Covers a quote between letters, a string that is nothing but a quote, which is written as
  // four, and the empty string, which is written as two.
  prefs->Add("Names", CRef(std::vector<std::string>{"a\"b", "\"", ""}));
  prefs->Add("After", CRef(1));
  EXPECT_EQ(prefs->ToString(), "{Path string \"x\"\" Injected int 5 y string \"\"\" "
                               "Names strings { \"a\"\"b\" \"\"\"\" \"\" } After int 1 }");
  const CRef read = ReadText(WriteToText(*prefs));
  EXPECT_TRUE(*read == *prefs) << read->ToString();
  EXPECT_FALSE(read->Exists("Injected"));
}

// Names are keys from files and scripts (group, set and material names): one that would end the
// table, split into words or start a quoted name is written quoted, and every name reads back as
// written, with its siblings intact.
TEST(CValTextForm, NamesWithStructuralCharactersReadBackAsWritten) {
  struct SCase {
    std::string name;
    const char* written;  // the element's text before its type, "" when written as it stands
  };
  // Quoted are names that are empty, hold white space or a quote, or begin with a closing brace. A
  // brace further on is harmless, as is an opening brace at the front. Words such as r and int
  // stay plain, since the reader knows from the position that a name is due.
  const SCase cases[] = {
      {"}", "\"}\""},           {"}}", "\"}}\""},          {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""}, {"line\nend", "\"line\nend\""}, {"cr\r", "\"cr\r\""},
      {"\"quoted\"", "\"\"\"quoted\"\"\""}, {"a\"b", "\"a\"\"b\""}, {"", "\"\""},
      {"a}", ""},               {"{", ""},                 {"x{y}z", ""},
      {"plain", ""},            {"r", ""},                 {"int", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef table(VT_TABLE);
    table->Add("before", CRef(1));
    // Goes to the table itself and not through Add of the node, whose string is taken as a dotted
    // path.
    table->SetTable().Add(c.name, CRef(2), true);
    CRef inner(VT_TABLE);
    inner->SetTable().Add(c.name, CRef("v"), true);
    table->Add("inner", inner);
    table->Add("after", CRef(3));
    const std::string text = WriteToText(*table);
    const std::string written = *c.written ? c.written : c.name;
    // The leading blank and the type behind the name pin down the whole written name, so a quoted
    // form cannot pass for a plain one.
    EXPECT_NE(text.find(" " + written + " int 2 "), std::string::npos) << text;
    const CRef read = ReadText(text);
    EXPECT_TRUE(*read == *table) << text;
    // Before, the tested name, inner and after: a name that ended the table early or split in two
    // would change this count or the comparison above.
    EXPECT_EQ(read->GetTable().Size(), 4u);
  }
  // Texts written before names were quoted read as they always did.
  const CRef old = ReadText("table {a} int 1 {b int 2 c{d} int 3 }");
  EXPECT_EQ(old->GetInt("a}"), 1);
  EXPECT_EQ(old->GetInt("{b"), 2);
  EXPECT_EQ(old->GetInt("c{d}"), 3);
}

TEST(CValTextForm, SaveAndLoadAFile) {
  const CTempFile file("prefs.txt");
  CRef source = MakeEveryType();
  source->Add("quoted", CRef("say \"hi\""));
  source->Save(file.Path());

  CRef root(VT_TABLE);
  // Starts as an int with props inside a parent, to show what a load replaces and what it leaves.
  // Type, value and props are those of a freshly read node afterwards, while the place in the tree
  // stays.
  CRef target(7, VP_DISCREET);
  root->Add("Prefs", target);
  target->Load(file.Path());
  EXPECT_TRUE(*target == *source);
  EXPECT_EQ(target->GetType(), VT_TABLE);
  EXPECT_EQ(target->GetProps(), VP_NONE);
  EXPECT_EQ(target->GetParentPtr(), root.Ptr());

  std::ifstream in(file.Path());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the same text as WriteTo on a fresh stream, with nothing before or after it.
  EXPECT_EQ(text, WriteToText(*source));
}

TEST(CValTextForm, SaveReportsAFileThatCannotBeWritten) {
  // The folder does not exist, so opening the file fails, and this has to be reported and not pass
  // silently.
  const std::string path = "/nonexistent-njix-folder/prefs.txt";
  EXPECT_EQ(MessageOf<CEx>([&] { CVal(1).Save(path); }),
            "Error saving values: cannot write the file '/nonexistent-njix-folder/prefs.txt'.");
}

TEST(CValTextForm, LoadOfAMissingOrEmptyFileLeavesTheNodeUnchanged) {
  const CTempFile empty("empty.txt");
  // Opening for writing and closing at once leaves a file of zero bytes.
  std::ofstream(empty.Path()).close();
  // Both cases give the reader nothing to read, so they share one message. The node is changed
  // only after a value was read completely, hence it is still 5.
  for (const std::string& path : {empty.Path(), std::string("/nonexistent-njix-folder/none.txt")}) {
    SCOPED_TRACE(path);
    CVal node(5);
    EXPECT_EQ(MessageOf<CEx>([&] { node.Load(path); }),
              "Invalid CRef. Failed to build CVal data while reading stream. typeName: ");
    EXPECT_EQ(node.GetInt(), 5);
  }
}

// ---------------------------------------------------------------- bounds and robustness

TEST(CValTextForm, HugeRunsAndDeepNestingAreRefused) {
  // The source size is large enough for the cap of 64000000 items to be the limit in force. The
  // run is refused as a whole before its items are made.
  EXPECT_THAT(MessageOf<CEx>([] { ReadText("ints { r 2000000000 1 }", 1u << 30); }),
              HasSubstr("2000000000 items more would make the lists of this text hold more than 64000000 items"));
  // This count is too large to be read as a number, so the stream fails as it does for a stray
  // word: the list stays empty and no exception is thrown.
  EXPECT_EQ(ReadText("ints { r 99999999999 1 }")->GetInts(), std::vector<int>{});

  // `tables` tables around an int: the int is node number tables + 1.
  const auto nested = [](int tables) {
    // For two tables the text is "table {a table {a int 1 } } ".
    std::string text;
    for (int i = 0; i < tables; ++i) text += "table {a ";
    text += "int 1 ";
    for (int i = 0; i < tables; ++i) text += "} ";
    return text;
  };
  std::string deepest = "a";
  // The path needs one name per table. With kMaxReadDepth - 1 tables it starts with one name and
  // the loop adds kMaxReadDepth - 2 more.
  for (int i = 1; i < CVal::kMaxReadDepth - 1; ++i) deepest += ".a";
  EXPECT_EQ(ReadText(nested(CVal::kMaxReadDepth - 1))->GetInt(deepest), 1);
  // The first count is just one level too deep. The second would nest so many calls that the limit
  // has to stop the descent early, not after the whole text was followed.
  for (const int tables : {CVal::kMaxReadDepth, 100000}) {
    SCOPED_TRACE(tables);
    EXPECT_THAT(MessageOf<CEx>([&] { ReadText(nested(tables)); }),
                HasSubstr("tables are nested more than 256 levels deep"));
  }
  // The depth count is back to zero after an error.
  EXPECT_NO_THROW(ReadText(nested(CVal::kMaxReadDepth - 1)));
}

// Texts that once asked a read for gigabytes: runs in several lists add up against one budget per
// read, and each run is refused before it is allocated.
TEST(CValTextForm, AllListsOfOneReadShareOneItemBudget) {
  // A source large enough for the whole cap.
  constexpr std::uint64_t kLargeSource = 1u << 30;
  // Each run alone is above the cap of 64000000, so the first is already refused. The message
  // names 99999999, the size of one run and not a sum.
  const std::string threeLists =
      "table { a doubles { r 99999999 1 } b doubles { r 99999999 1 } c doubles { r 99999999 1 } }";
  EXPECT_THAT(MessageOf<CEx>([&] { ReadText(threeLists, kLargeSource); }),
              HasSubstr("Error reading values: 99999999 items more would make the lists of this text hold more "
                        "than 64000000 items in all"));

  // Two lists that each fit, but not together; the second is refused, in a table or as a list
  // read into a present table.
  // More than half the budget of a text of a few dozen bytes.
  const long long halfCount = CVal::kReadItemsFloor / 2 + 64 * CVal::kReadItemsPerByte;
  // Two such counts make the floor plus the allowance for 128 bytes. The text with both lists is
  // much shorter than that, so the first list fits and the second goes over.
  const std::string half = std::to_string(halfCount);
  const std::string twoLists = "table { a ints { r " + half + " 0 } b ints { r " + half + " 0 } }";
  EXPECT_THAT(MessageOf<CEx>([&] { ReadText(twoLists); }), HasSubstr(half + " items more"));
  CRef present(VT_TABLE);
  present->Add("keep", CRef(1));
  std::istringstream in(twoLists);
  // ReadValue expects the stream at the value, so the word "table" is taken off first. CreateFrom
  // does this step itself.
  CVal::ReadType(in);
  EXPECT_THROW(present->ReadValue(in, false), CEx);
  // The refused read left the earlier child in place, since merging does not clear the table.
  EXPECT_EQ(present->GetInt("keep"), 1);

  // The next read has the whole budget again.
  EXPECT_EQ(ReadText("ints { r " + half + " 0 }")->GetInts().size(), std::size_t(halfCount));
}

// A few bytes that claim huge runs cost at most the floor of items, whatever the runs claim: the
// budget of a read grows with its input, up to the cap, so memory is bounded by the text's size.
TEST(CValTextForm, RunsAreBoundedByTheSizeOfTheirText) {
  // The budget is the floor plus a fixed number of items per byte, limited by kMaxReadItems. An
  // empty source still gets the floor.
  EXPECT_EQ(CVal::ReadItemsBudget(0), CVal::kReadItemsFloor);
  EXPECT_EQ(CVal::ReadItemsBudget(1000), CVal::kReadItemsFloor + 1000 * CVal::kReadItemsPerByte);
  // At this size a plain product with the items per byte could wrap around in 64 bits; the result
  // must still be the cap.
  EXPECT_EQ(CVal::ReadItemsBudget(std::uint64_t(1) << 62), CVal::kMaxReadItems);

  // Each list within the cap, all of them far beyond what 90 bytes may hold.
  std::string text = "table {";
  // Five runs of 12000000 make 60000000 items, which is under the general cap of 64000000. What
  // refuses them is the smaller budget that this short text earns.
  for (const char name : {'a', 'b', 'c', 'd', 'e'}) text += std::string(1, name) + " doubles { r 12000000 1 } ";
  text += "}";
  const std::string budget = std::to_string(CVal::ReadItemsBudget(text.size()));
  EXPECT_THAT(MessageOf<CEx>([&] { ReadText(text); }), HasSubstr("more than " + budget + " items in all"));
  // A run within the floor still reads from a few bytes.
  EXPECT_EQ(ReadText("ints { r 1000 7 }")->GetInts(), std::vector<int>(1000, 7));

  // The budget is the bytes left in the stream, not those of what came before.
  std::istringstream in(std::string(4 * CVal::kReadItemsFloor, ' ') + "ints { r 2000000 1 }");
  in.seekg(std::streamoff(4 * CVal::kReadItemsFloor));
  EXPECT_THROW(CVal::CreateFrom(in, nullptr), CEx);
  // A source size given by the caller (the file a property block comes from) raises it.
  EXPECT_EQ(ReadText("ints { r 2000000 1 }", 1u << 20)->GetInts().size(), 2000000u);
}

// A text within the budget of its own size may be written shorter (runs joined, leading zeros and
// junk dropped); the written text still reads back on its own, whatever was around the list.
TEST(CValTextForm, AWrittenTextReadsBackWithinItsOwnBudget) {
  // Lies above what an empty text may hold, so whether such a list is read depends on the bytes
  // around it.
  const long long beyond = CVal::kReadItemsFloor + 5000;
  const std::string count = std::to_string(beyond);
  // The blanks lengthen the source text and so raise its budget enough for the run.
  const std::string padding(200, ' ');
  // The first text has a leading zero in the count, the second two neighbouring runs of the same
  // value that the writer can join, and the third puts the list between other elements. The halves
  // are taken as beyond / 2 and the remainder, so that they add up for odd counts too.
  const std::vector<std::string> texts = {
      "doubles { r 0" + count + " 1" + padding + "}",
      "table {a doubles { r " + std::to_string(beyond / 2) + " 1 r " + std::to_string(beyond - beyond / 2) + " 1" +
          padding + "} b ints { 6 r 2 9 } }",
      "table {s strings { \"x\" \"y\" } a floats { 2 r " + count + " 0.5" + padding + "} c bools { 1 0 } }",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const CRef read = ReadText(text);
    std::ostringstream written;
    // With 17 significant digits a double survives the way through text exactly, so the comparison
    // below tests the lists and not rounding.
    written.precision(17);
    read->WriteTo(written);
    // No source size is passed for this read, so the budget comes from the written text alone and
    // not from the longer text it was first read from.
    std::istringstream again(written.str());
    CRef back;
    ASSERT_NO_THROW(back = CVal::CreateFrom(again, nullptr)) << written.str().size();
    EXPECT_TRUE(*back == *read);
    std::ostringstream second;
    second.precision(17);
    back->WriteTo(second);
    // A second round gives the same text, so repeated saving and loading does not let it grow or
    // shrink.
    EXPECT_EQ(second.str(), written.str());
  }
  // Below the floor nothing is added.
  const CRef small(std::vector<int>(1000, 7));
  EXPECT_EQ(small->ToString(), "{ r 1000 7 }");
}

// What the program writes for a mesh of a million triangles with several per-corner maps (three
// corners per triangle, mostly long runs) reads back whole.
TEST(CValTextForm, PerCornerMapsOfAMillionTrianglesReadBack) {
  constexpr std::size_t kCorners = 3'000'000;
  CRef maps(VT_TABLE);
  // Five maps of 3000000 items and the 1000000 pinned flags make 16000000 items in one read, which
  // is below the cap but needs a source of some size.
  for (int m = 0; m < 5; ++m) {
    // In each map 12 corners, 250000 apart and shifted by the map number, get a value from 0.25 to
    // 1.25. These values are exact in six digits, so the equality at the end can hold.
    std::vector<double> data(kCorners, 0.0);
    // A few painted corners break the runs.
    for (std::size_t c = std::size_t(m); c < kCorners; c += 250'000) data[c] = 0.25 * (m + 1);
    CRef map(VT_TABLE);
    map->Add("PrimType", CRef("PolygonNode"));
    map->Add("Size", CRef(1));
    map->Add("Data", CRef(std::move(data)));
    maps->Add("Map" + std::to_string(m), map);
  }
  maps->Add("Pinned", CRef(std::vector<int>(kCorners / 3, 0)));
  // Such maps come in the property block of a file of at least a few bytes per corner.
  const CRef back = ReadText(WriteToText(*maps), 2 * kCorners);
  // Compares all the items, so a run cut short or a painted corner moved by one would show.
  EXPECT_TRUE(*back == *maps);
}

TEST(CValTextForm, ARunMarkerIsAWordOfItsOwn) {
  // The marker glued to its count is text that does not parse: the reading stops there.
  std::istringstream in("floats { r21474647 60 01.. ");
  const CRef glued = CVal::CreateFrom(in, nullptr);
  EXPECT_TRUE(glued->GetFloats().empty());
  EXPECT_TRUE(in.fail());
  struct SCase {
    const char* text;
    std::vector<int> items;
  };
  // White space of any kind may separate the marker from its count, a newline included. A glued
  // marker or one without a count ends the list, and the items read before it stay.
  const SCase cases[] = {
      {"ints { 1 r 3 7 2 }", {1, 7, 7, 7, 2}},
      {"ints { r\n2 5 }", {5, 5}},
      {"ints { 4 r2 5 }", {4}},
      {"ints { r }", {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadText(c.text)->GetInts(), c.items);
  }
}

TEST(CValTextForm, TruncatedAndRandomTextsEndInAValueOrAnError) {
  // The seeds bring in the built-in types, a doubled quote inside a nested table, and one name
  // given three times with different types.
  std::vector<std::string> seeds = {WriteToText(*MakeEveryType()),
                                    "table {a table {b strings { \"x\" \"y\"\"z\" } c ints { r 3 7 } } }",
                                    "table {x double 1 x table {y int 2 } x ints { 1 } }"};
  // The pieces aim at the decisions of the reader: braces and quotes, runs with negative, huge and
  // unreadable counts, type words, numbers outside the range of a double, and names with empty
  // parts.
  const std::vector<std::string> tokens = {"{",        "}",      "\"",     " ",       "\n",       "r ",
                                           "r 99999 ", "r -4 ",  "r 2147483647 ", "r 99999999999 ", "table {",
                                           "int ",     "ints ",  "double ", "string ", "strings ", "bools ",
                                           "box3d ",   "none ",  "CTestGroup ", "nan ",  "-1e308 ", "1e999 ",
                                           "a ",       "a.b ",   ". ",     "x..y ",   "9",        "\r"};
  // A fixed seed and a generator whose sequence the C++ standard lays down make the inputs the
  // same on each run, so a failure can be repeated.
  std::mt19937 random(20240611u);
  std::vector<std::string> inputs;
  for (const std::string& seed : seeds) {
    // Cuts each seed after every third character, beginning with the empty text, so the end of
    // input falls inside words, numbers, strings and tables.
    for (std::size_t cut = 0; cut <= seed.size(); cut += 3) inputs.push_back(seed.substr(0, cut));
  }
  for (int i = 0; i < 2500; ++i) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    // The check for an empty text matters because an erase may remove what is left, and the
    // position below is taken modulo the size.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
      case 0:
        text.insert(at, tokens[random() % tokens.size()]);
        break;
      case 1:
        // An erase that reaches past the end is cut off there by std::string.
        text.erase(at, 1 + random() % 8);
        break;
      default:
        // Puts in an arbitrary byte, including zero and values outside ASCII.
        text[at] = static_cast<char>(random() % 256);
        break;
      }
    }
    inputs.push_back(std::move(text));
  }
  for (int i = 0; i < 1000; ++i) {
    // Every other text starts inside a table, so that the random pieces get past the first type
    // word more often.
    std::string text = i % 2 == 0 ? "table {" : "";
    const int count = static_cast<int>(random() % 20);
    for (int t = 0; t < count; ++t) text += tokens[random() % tokens.size()];
    inputs.push_back(std::move(text));
  }

  // With the hook installed the CTestGroup piece makes a real node of a derived class, which takes
  // the reader through the extended branch too.
  const CFactoryHook hook(&MakeTestGroup);
  int values = 0;
  int errors = 0;
  for (const std::string& text : inputs) {
    try {
      std::istringstream in(text);
      const CRef node = CVal::CreateFrom(in, nullptr);
      std::ostringstream out;
      // Writing the result walks through the whole tree, so a node left half built by the reader
      // would be met here.
      node->WriteTo(out);
      // Read again into a present tree: the merge path.
      CRef present = MakeEveryType();
      std::istringstream into(text);
      // The type word is dropped whatever it was, so the value of a string or a list may be read
      // as if it were the content of a table.
      CVal::ReadType(into);
      present->ReadValue(into, false);
      // Counted only when both readings and the writing finished. An exception other than a CEx is
      // not caught here and fails the test.
      ++values;
    } catch (const CEx&) {
      ++errors;
    }
  }
  // Both limits keep the test meaningful: if nearly all inputs ended the same way, one of the two
  // outcomes would hardly be exercised.
  EXPECT_GT(values, 100);
  EXPECT_GT(errors, 100);
}

// ---------------------------------------------------------------- extended types

TEST(CValTextForm, ExtendedTypesComeFromTheFactoryHook) {
  const CVal::ExtendedFactoryFunction before = CVal::ExtendedFactory;
  // Without a hook the same text must fail, which shows that the type is not known to the reader
  // itself.
  CVal::ExtendedFactory = nullptr;
  const std::string text = "table {g CTestGroup {a int 1 } }";
  EXPECT_EQ(MessageOf<CEx>([&] { ReadText(text); }),
            "Invalid CRef. Failed to build CVal data while reading stream. typeName: CTestGroup");
  {
    // The inner block ends the life of this hook, and the check after the block sees that null is
    // back.
    const CFactoryHook hook(&MakeTestGroup);
    const CRef read = ReadText(text);
    const CVal& group = read->Get("g");
    EXPECT_NE(dynamic_cast<const CTestGroup*>(&group), nullptr);
    EXPECT_EQ(group.GetParentPtr(), read.Ptr());
    EXPECT_EQ(group.GetInt("a"), 1);
    // The type word comes from the overridden WriteType, so the group keeps its class in the text
    // and does not turn into a plain table.
    EXPECT_EQ(WriteToText(*read), text);

    CRef defs(VT_TABLE);
    // Definition lines look up their types through the same hook, and the middle table Root is
    // created on the way.
    defs->Add(std::string("#Root.Group CTestGroup"));
    EXPECT_NE(dynamic_cast<const CTestGroup*>(&defs->Get("Root.Group")), nullptr);
  }
  EXPECT_EQ(CVal::ExtendedFactory, nullptr);
  CVal::ExtendedFactory = before;
}

// ---------------------------------------------------------------- definition lines

TEST(CValDefinitionLine, EntriesTakeTypeValueAndProps) {
  struct SCase {
    const char* line;
    const char* path;
    CRef expected;
    VALPROPS props;
  };
  // A line with a value marks the entry VP_ADDDEFAULT; one that stops after the type gives the
  // default payload and no props. Words after the value add further props, and an unknown one is
  // ignored. Extra blanks between the parts do not matter.
  const std::vector<SCase> cases = {
      {"#Size int 1", "Size", CRef(1), VP_ADDDEFAULT},
      {"#Data doubles", "Data", CRef(std::vector<double>{}), VP_NONE},
      {"#PrimType string \"Vertex\"", "PrimType", CRef("Vertex"), VP_ADDDEFAULT},
      {"#StopIfZeroMix bool false", "StopIfZeroMix", CRef(false), VP_ADDDEFAULT},
      {"#Value none", "Value", CRef(VT_NONE), VP_NONE},
      {"#Hidden int 3 discreet", "Hidden", CRef(3), VP_ADDDEFAULT | VP_DISCREET},
      {"#Live double 0.5 discreet|alwaysUpdate", "Live", CRef(0.5),
       static_cast<VALPROPS>(28)},
      {"#Other int 3 nonsense", "Other", CRef(3), VP_ADDDEFAULT},
      {"#IDs ints { 1 r 2 0 } discreet", "IDs", CRef(std::vector<int>{1, 0, 0}), VP_ADDDEFAULT | VP_DISCREET},
      {"#  Spaced   int   2", "Spaced", CRef(2), VP_ADDDEFAULT},
      // One number for three: the rest stays 0 and no props are read after it.
      {"#Center vector3d 1.5 discreet", "Center", CRef(CVector3(1.5, 0, 0)), VP_ADDDEFAULT},
      {"#Box box3d 0 1 0 2 0 3", "Box", CRef(CBox3D(0, 1, 0, 2, 0, 3)), VP_ADDDEFAULT},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    CRef table(VT_TABLE);
    table->Add(std::string(c.line));
    ASSERT_TRUE(table->Exists(c.path));
    // Fetched by the plain path, without the leading sharp sign, which marks the line and is not
    // part of the name.
    const CVal& entry = table->Get(c.path);
    EXPECT_TRUE(entry == *c.expected) << entry.ToString();
    EXPECT_EQ(entry.GetProps(), c.props);
    EXPECT_EQ(entry.GetParentPtr(), table.Ptr());
  }
}

TEST(CValDefinitionLine, DottedPathsCreateMiddleTables) {
  CRef table(VT_TABLE);
  table->Add(std::string("#Loop.MaxNum int 9999"));
  const CVal& loop = table->Get("Loop");
  EXPECT_EQ(loop.GetType(), VT_TABLE);
  // The middle table was not named with a value of its own, so it gets no props; only the entry at
  // the end of the path is marked.
  EXPECT_EQ(loop.GetProps(), VP_NONE);
  const CVal& maxNum = table->Get("Loop.MaxNum");
  EXPECT_EQ(maxNum.GetInt(), 9999);
  EXPECT_EQ(maxNum.GetProps(), VP_ADDDEFAULT);
  EXPECT_EQ(maxNum.GetParentPtr(), &loop);

  table->Add(std::string("#Scaling.Mode int"));
  EXPECT_EQ(table->Get("Scaling").GetProps(), VP_NONE);
  // Without a value the entry holds the default of its type, here 0.
  EXPECT_EQ(table->GetInt("Scaling.Mode"), 0);
  EXPECT_EQ(table->Get("Scaling.Mode").GetProps(), VP_NONE);

  // The same line again replaces the entry in place.
  table->Add(std::string("#Loop.MaxNum int 5"));
  EXPECT_EQ(table->GetTable("Loop").Size(), 1u);
  EXPECT_EQ(table->GetInt("Loop.MaxNum"), 5);
  // The entry count stays at 1 and Loop remains the first name, so repeating a line neither
  // duplicates nor reorders.
  EXPECT_EQ(table->GetTable().GetNameAt(0), "Loop");
}

TEST(CValDefinitionLine, BadLinesAreRefusedBeforeAnythingIsAdded) {
  CRef table(VT_TABLE);
  EXPECT_EQ(MessageOf<CEx>([&] { table->Add(std::string()); }),
            "Error adding variable: Cannot add a variable with an empty name.");
  EXPECT_EQ(MessageOf<CEx>([&] { table->Add(std::string("Size int 1")); }),
            "Error adding variable in formated mode: Size int 1. The string definition should start with a sharp "
            "character: #. Or maybe you are using Add without giving any value or TYPE?");
  // The type word is checked before the table is touched. A line with a name and no type fails in
  // the same way below.
  EXPECT_EQ(MessageOf<CExUnknownType>([&] { table->Add(std::string("#Size integer 1")); }),
            "Error: The type of that variable is unknown: 'integer'");
  EXPECT_THROW(table->Add(std::string("#Size")), CExUnknownType);
  // Checked after all four refused lines, so none of them left an entry or a middle table behind.
  EXPECT_TRUE(table->GetTable().IsEmpty());
  CVal leaf(1);
  EXPECT_THROW(leaf.Add(std::string("#Size int 1")), CExNotATable);
}

// ---------------------------------------------------------------- Lua form

TEST(CValLuaForm, Samples) {
  struct SCase {
    const char* name;
    CRef node;
    const char* lua;
  };
  CRef pack(VT_TABLE);
  pack->Add("Pack", CRef(true));
  pack->Add("Size", CRef(3));
  CRef list(VT_TABLE);
  list->Add("L", CRef(std::vector<int>{1, 2, 2}));
  // Runs are spelled out, because Lua has no run form: 1, 2, 2 is written item by item. A single
  // bool is written as a word, but bools in a list become 1 and 0. The names of elements become
  // table keys, and their types are not written.
  const std::vector<SCase> cases = {
      {"none", CRef(VT_NONE), "none"},
      {"empty table", CRef(VT_TABLE), "{}"},
      {"table", pack, "{Pack=true, Size=3}"},
      {"list in a table", list, "{L={ 1, 2, 2}}"},
      {"double", CRef(0.5), "0.5"},
      {"float", CRef(4.5f), "4.5"},
      {"string", CRef("Vertex"), "\"Vertex\""},
      {"bool", CRef(false), "false"},
      {"empty ints", CRef(std::vector<int>{}), "{ }"},
      {"floats", CRef(std::vector<float>{0.5f, 0.5f}), "{ 0.5, 0.5}"},
      {"strings", CRef(std::vector<std::string>{"Vertex", "Edge"}), "{ \"Vertex\", \"Edge\" }"},
      {"empty strings", CRef(std::vector<std::string>{}), "{ }"},
      {"bools", CRef(std::vector<bool>{true, false}), "{ 1, 0 }"},
      {"box3d", CRef(CBox3D(0, 1, 0, 2, 0, 3)), "{0, 1, 0, 2, 0, 3}"},
      {"vector3d", CRef(CVector3(0, 1, 2)), "{0, 1, 2}"},
      {"matrix3d", CRef(CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8)), "{ 0, 1, 2, 3, 4, 5, 6, 7, 8}"},
      {"box2d", CRef(CBox2D(0, 1, 0, 2)), "{0, 1, 0, 2}"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LuaText(*c.node), c.lua);
  }
}

TEST(CValLuaForm, RunsAreWrittenItemByItemWithTheStreamsSettings) {
  // Short and long runs, at the start, in the middle and at the end of the list.
  const double third = 1.0 / 3.0;
  const double inf = std::numeric_limits<double>::infinity();
  // 0.0 and -0.0 compare equal but are written differently, so a run must not join them: the first
  // case expects "0, -0, -0". Infinity has no literal in Lua and is written as the division 1/0.
  const struct {
    std::vector<double> items;
    const char* lua;
  } cases[] = {
      {{0.0, -0.0, -0.0, 0.25, third, third, third, inf, 2.0},
       "0, -0, -0, 0.25, 0.3333333333333333, 0.3333333333333333, 0.3333333333333333, (1/0), 2"},
      {{third, third, third, third, third, 0.0, 0.0, 0.0, 0.0, -0.0},
       "0.3333333333333333, 0.3333333333333333, 0.3333333333333333, 0.3333333333333333, 0.3333333333333333, 0, 0, 0, "
       "0, -0"},
      {{2.0, inf, inf, inf, inf}, "2, (1/0), (1/0), (1/0), (1/0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lua);
    std::ostringstream out;
    // The caller's three digits do not shorten Lua numbers, which get the digits they need, and
    // the setting is found unchanged afterwards.
    out.precision(3);
    CVal::GetFormatedStream(out, &c.items, true);
    EXPECT_EQ(out.str(), c.lua);
    EXPECT_EQ(out.precision(), 3);
  }

  // A long run goes out whole, in pieces larger than the writer's buffer.
  const std::vector<int> run(100'000, 7);
  std::ostringstream long_;
  CVal::GetFormatedStream(long_, &run, true);
  const std::string text = long_.str();
  // Each item takes three characters, "7, ", and the last one has no separator: 3 * 100000 - 2 =
  // 299998.
  EXPECT_EQ(text.size(), run.size() * 3 - 2);
  EXPECT_EQ(text.substr(0, 8), "7, 7, 7,");
  EXPECT_EQ(text.substr(text.size() - 4), "7, 7");
}

// Scripts and command logs are replayed: every number must read back bit for bit, with the
// digits it needs and no more.
TEST(CValLuaForm, NumbersReadBackBitForBit) {
  // A denormal number has fewer significant bits than a normal one, so six digits are enough to
  // identify it.
  const double denormal = std::numeric_limits<double>::denorm_min() * 12345;
  // The expected texts are the shortest that identify the number. For floats this means shortest
  // among floats: a third is 0.33333334, not the longer digits of the same value as a double. One
  // minus 0.99 is not exactly 0.01 and must show it.
  const struct {
    const char* name;
    CRef node;
    const char* lua;
    double read; // the number Lua reads, for a float narrowed back
  } cases[] = {
      {"two", CRef(2.0), "2", 2.0},
      {"half", CRef(0.5), "0.5", 0.5},
      {"a hundredth", CRef(0.01), "0.01", 0.01},
      {"one minus 0.99", CRef(1 - 0.99), "0.010000000000000009", 1 - 0.99},
      {"pi", CRef(3.141592653589793), "3.141592653589793", 3.141592653589793},
      {"a half turn", CRef(1.5707963267948966), "1.5707963267948966", 1.5707963267948966},
      {"2^-10", CRef(0.0009765625), "0.0009765625", 0.0009765625},
      {"huge", CRef(1e300), "1e+300", 1e300},
      {"tiny", CRef(1e-300), "1e-300", 1e-300},
      {"a million", CRef(1e6), "1e+06", 1e6},
      {"seven digits", CRef(1234567.0), "1234567", 1234567.0},
      {"denormal", CRef(denormal), "6.09924e-320", denormal},
      {"minus zero", CRef(-0.0), "-0", -0.0},
      {"float tenth", CRef(0.1f), "0.1", 0.1f},
      {"float third", CRef(1.0f / 3.0f), "0.33333334", 1.0f / 3.0f},
      {"doubles", CRef(std::vector<double>{0.1, 1 - 0.99}), "{ 0.1, 0.010000000000000009}", 1 - 0.99},
      {"floats", CRef(std::vector<float>{0.7f, 1.0f / 3.0f}), "{ 0.7, 0.33333334}", 1.0f / 3.0f},
      {"vector3d", CRef(CVector3(0, 1, 1 - 0.99)), "{0, 1, 0.010000000000000009}", 1 - 0.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = LuaText(*c.node);
    EXPECT_EQ(text, c.lua);
    // The number, or the last item of a list, as Lua reads it.
    CLuaState lua;
    // The function stores its argument in field x, or the last item when the argument is a list,
    // so single numbers and lists can be checked in the same way.
    ASSERT_EQ(lua.Evaluate("(function(v) return {x = type(v) == 'table' and v[#v] or v} end)(" + text + ")"), "");
    const double lua_read = lua.NumberField("x");
    const bool single = c.node->GetType() == VT_FLOAT || c.node->GetType() == VT_FLOATS;
    // Lua keeps numbers as doubles, and the text 0.1 read as a double is not the same as 0.1f.
    // Narrowing the result to a float first gives back the stored value.
    const double read = single ? static_cast<float>(lua_read) : lua_read;
    // Comparing bits tells -0 from 0, which a comparison of the numbers would not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(c.read)) << read;
  }
}

TEST(CValLuaForm, EveryTypeIsAValidLuaExpression) {
  CLuaState lua;
  const CRef every = MakeEveryType();
  // The value of type none is written as a bare word. Lua reads that as the name of an undefined
  // global, which is nil, so the table is still a valid expression.
  EXPECT_EQ(lua.Evaluate(LuaText(*every)), "");
  EXPECT_EQ(lua.NumberField("int"), 33);
  EXPECT_EQ(lua.StringField("string"), "myStringValue");
}

TEST(CValLuaForm, StringsAndKeysFromOutsideCannotInjectCode) {
  // The keys cover a plain name, one with a blank, a Lua keyword, one that contains code, one that
  // starts with a digit and the empty one. The text with control characters is given with its
  // length of 9, so that its zero byte is kept.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"plain", "x\" .. os.exit() .. \""},
      {"a b", "C:\\dir\\"},
      {"end", "x\" .. tostring(rawset(_G, \"pwned\", 1)) .. \""},
      {"x=rawset(_G,\"pwned\",1),y", "line\nbreak\r\ttab]]"},
      {"1st", std::string("ctl\x01" "2\x7f\x1b\0z", 9)},
      {"", "]=1, [\""},
  };
  CRef table(VT_TABLE);
  for (const auto& [key, value] : entries) table->SetTable().Append(key, CRef(value), true);
  const std::string text = LuaText(*table);
  EXPECT_THAT(text, HasSubstr("plain=\"x\\\" .. os.exit() .. \\\"\""));
  // A key that is not a valid Lua name goes into brackets as a quoted string. The keyword "end"
  // needs this too, although it looks like a name.
  EXPECT_THAT(text, HasSubstr("[\"a b\"]=\"C:\\\\dir\\\\\""));
  EXPECT_THAT(text, HasSubstr("[\"end\"]="));
  // Control bytes are written as three decimal digits. The fixed width matters for byte 1, which
  // is followed by the character 2: a shorter escape would take in that digit.
  EXPECT_THAT(text, HasSubstr("\"ctl\\0012\\127\\027\\000z\""));
  EXPECT_EQ(text.find('\n'), std::string::npos);

  CLuaState lua;
  // The state has no os library, so if the call to os.exit became code, the evaluation would end
  // in an error here.
  ASSERT_EQ(lua.Evaluate(text), "");
  for (const auto& [key, value] : entries) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lua.StringField(key), value);
  }
  // Had one of the rawset calls run, this global would exist.
  EXPECT_TRUE(lua.GlobalIsNil("pwned"));
}

TEST(CValLuaForm, NonFiniteNumbersAreLuaNumbers) {
  CRef table(VT_TABLE);
  table->Add("nan", CRef(std::numeric_limits<double>::quiet_NaN()));
  table->Add("inf", CRef(std::numeric_limits<double>::infinity()));
  table->Add("minus", CRef(-std::numeric_limits<float>::infinity()));
  CLuaState lua;
  ASSERT_EQ(lua.Evaluate(LuaText(*table)), "");
  // NaN is unequal to itself, so it needs a test of its own and no comparison.
  EXPECT_TRUE(std::isnan(lua.NumberField("nan")));
  EXPECT_EQ(lua.NumberField("inf"), std::numeric_limits<double>::infinity());
  // The node holds a float infinity, which Lua returns as a double; the sign and the infinity
  // survive.
  EXPECT_EQ(lua.NumberField("minus"), -std::numeric_limits<double>::infinity());
}

// ---------------------------------------------------------------- HTML rows

TEST(CTableHTML, RowsNameEachElementAndTypeByDepth) {
  CRef table(VT_TABLE);
  // The dotted name makes two rows. The start depth 0 gives two non-breaking spaces, and the child
  // one level down gets four.
  table->Add("Outer.Count", CRef(1));
  // Angle brackets in a name are written as entities, otherwise the browser would take the name
  // for a tag.
  table->Add("<b>", CRef(0.5));
  std::ostringstream out;
  table->GetTable().FormatHTML(out, 0);
  EXPECT_EQ(out.str(),
            "<tr><td>&nbsp;&nbsp;|___Outer</td><td> <i>table </i> </td> </tr>"
            "<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;|___Count</td><td> <i>int </i> </td> </tr>"
            "<tr><td>&nbsp;&nbsp;|___&lt;b&gt;</td><td> <i>double </i> </td> </tr>");
  std::ostringstream empty;
  CVal(VT_TABLE).GetTable().FormatHTML(empty, 3);
  EXPECT_EQ(empty.str(), "");
}

// ---------------------------------------------------------------- blobs

TEST(CValBlob, BoxesMakeLittleEndianBlobsAndBack) {
  struct SCase {
    const char* name;
    CRef box;
    std::size_t size;
    unsigned char type;
  };
  // A blob is a four-byte type number followed by the coordinates as doubles: 4 + 6 * 8 = 52 bytes
  // for a 3D box and 4 + 4 * 8 = 36 for a 2D one.
  const std::vector<SCase> cases = {
      {"box3d", CRef(CBox3D(0, 1, 0, 2, 0, 3)), 52, 0x0C},
      {"box2d", CRef(CBox2D(-1, 1, 0.5, 2)), 36, 0x0F},
      {"unset box3d", CRef(VT_BOX3D), 52, 0x0C},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t size = 0;
    // Returns a block that the caller has to release with free, and sets size to its length.
    void* blob = c.box->GetAsBlob(size);
    ASSERT_EQ(size, c.size);
    const auto* bytes = static_cast<const unsigned char*>(blob);
    // The type number stands first with its lowest byte in front.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{c.type, 0, 0, 0}));
    double xmax = 0;
    // The second double starts at 4 + 8 = 12, which is not a multiple of 8, so it is copied out
    // with memcpy and not read through a double pointer.
    std::memcpy(&xmax, bytes + 12, 8);
    EXPECT_EQ(xmax, c.box->GetType() == VT_BOX3D ? c.box->GetBox3D().GetXMax() : c.box->GetBox2D().GetXMax());

    // Starts as a string with props, to show that the blob replaces type and value but leaves the
    // props.
    CVal node(std::string("replaced"), VP_DISCREET);
    node.SetFromBlob(blob, size);
    // Freed before the node is looked at, so the checks below would fail on a node that still
    // pointed into the block.
    std::free(blob);
    EXPECT_EQ(node.GetType(), c.box->GetType());
    EXPECT_EQ(node.GetProps(), VP_DISCREET);
    if (node.GetType() == VT_BOX3D) {
      EXPECT_TRUE(node.GetBox3D().GetIsSet());
      const CBox3D& b = c.box->GetBox3D();
      // An unset box comes back as a set box at zero, which does not equal the original. The
      // expected box is therefore rebuilt from the coordinates.
      EXPECT_EQ(node.GetBox3D(), CBox3D(b.GetXMin(), b.GetXMax(), b.GetYMin(), b.GetYMax(), b.GetZMin(), b.GetZMax()));
    } else {
      EXPECT_TRUE(node == *c.box);
    }
  }
}

TEST(CValBlob, OtherTypesAndBadBlobsAreRefusedWithoutChange) {
  std::size_t size = 0;
  EXPECT_EQ(MessageOf<CEx>([&] { CVal(3).GetAsBlob(size); }), "Unimplemented type in GetAsBlob: int");
  EXPECT_EQ(MessageOf<CEx>([&] { CVal(CVector3()).GetAsBlob(size); }),
            "Unimplemented type in GetAsBlob: vector3d");

  // Makes a block of the size of a 3D box with the given type number in front and zeros behind, so
  // what varies between the cases is the type.
  const auto blobOfType = [](std::int32_t type) {
    std::vector<unsigned char> blob(52, 0);
    std::memcpy(blob.data(), &type, 4);
    return blob;
  };
  CVal node(7);
  const std::vector<unsigned char> vector3d = blobOfType(13);
  EXPECT_EQ(MessageOf<CEx>([&] { node.SetFromBlob(vector3d.data(), vector3d.size()); }),
            "Unimplemented type in SetAsBlob: vector3d");
  // This number lies beyond the known types, so the message has no type name to give, unlike the
  // one for vector3d above.
  const std::vector<unsigned char> beyond = blobOfType(99);
  EXPECT_EQ(MessageOf<CEx>([&] { node.SetFromBlob(beyond.data(), beyond.size()); }),
            "Unimplemented type in GetAsBlob");
  const std::vector<unsigned char> extended = blobOfType(16);
  EXPECT_THROW(node.SetFromBlob(extended.data(), extended.size()), CExUnknownType);
  const std::vector<unsigned char> box3d = blobOfType(12);
  // The buffer really has 52 bytes; only the size passed in is too short. The check has to go by
  // that size.
  EXPECT_THAT(MessageOf<CEx>([&] { node.SetFromBlob(box3d.data(), 36); }),
              HasSubstr("36 bytes for a box3d that needs 52"));
  // Three bytes do not even hold the type number, so the size must be checked before the type is
  // read.
  EXPECT_THAT(MessageOf<CEx>([&] { node.SetFromBlob(box3d.data(), 3); }), HasSubstr("3 bytes"));
  // Checked after all the refusals: the node still has its first type and value.
  EXPECT_EQ(node.GetType(), VT_INT);
  EXPECT_EQ(node.GetInt(), 7);
}

// ---------------------------------------------------------------- dots in names

TEST(CValDotNames, DotsAreEscapedAndRestored) {
  EXPECT_EQ(CVal::H2M("UV.set.1"), "UV___dot___set___dot___1");
  EXPECT_EQ(CVal::M2H("UV___dot___set___dot___1"), "UV.set.1");
  // Each dot is replaced on its own, so two neighbours give two complete sequences in a row.
  EXPECT_EQ(CVal::H2M(".."), "___dot______dot___");
  // Going back only looks for the escape sequence; real dots in the input are left as they are.
  EXPECT_EQ(CVal::M2H(".."), "..");
  EXPECT_EQ(CVal::H2M("plain"), "plain");
  // A name that already holds the sequence is refused, because on the way back it would turn into
  // a dot and give another name.
  EXPECT_EQ(MessageOf<CEx>([] { CVal::H2M("a___dot___b"); }),
            "Trying to convert a string that contains the following reserved characters sequence: '___dot___'.");
  // An escaped name is one key, not a path.
  CRef sets(VT_TABLE);
  sets->Add(CVal::H2M("UV.set.1"), CRef(1));
  EXPECT_EQ(sets->GetTable().Size(), 1u);
  EXPECT_EQ(CVal::M2H(sets->GetTable().GetNameAt(0)), "UV.set.1");
}
