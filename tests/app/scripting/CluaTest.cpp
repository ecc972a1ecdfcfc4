/*
 * Tests the Lua side of the application in three layers: conversion between Lua values and value
 * trees, evaluation of typed number expressions, and whole scripts calling features. A script's
 * feature call is converted, posted as a command to the application's queue and answered with that
 * command's converted output, while the script waits on its own thread. Test commands hook into
 * this path: `beforeWork` acts while the script is waiting, and `post` fills in the output. The
 * rest covers what ends a script (errors, stop requests, instruction and memory caps, shutdown)
 * and which library functions it gets.
 */
#include "tests/app/scripting/ScriptFixtures.h"

#include "app/base/CAppData.h"
#include "app/base/NLogText.h"
#include "app/commands/CCommandCount.h"
#include "app/commands/CCommandGet.h"
#include "app/commands/CCommandGetAsString.h"
#include "app/commands/CCommandItemNames.h"
#include "app/scripting/Clua.h"
#include "app/scripting/NLuaSandbox.h"
#include "lib/core/CVector3.h"
#include "lib/core/CTable.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's own count of the bytes it has handed out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

using apptest::CScriptHarness;
using apptest::CTestCommand;

namespace {

// A plain Lua state of the test's own.
struct CLuaState {
  // Opens the full standard libraries, unlike the state that scripts get, so expressions can use
  // functions such as print as values.
  CLuaState() : lua(luaL_newstate()) { luaL_openlibs(lua); }
  ~CLuaState() { lua_close(lua); }
  // Pushes the value of a Lua expression; false when it does not run.
  bool Push(const std::string& expression)
  {
    // The result stays on the stack, or the error message does when the expression fails. Pushes
    // add up: a second successful one on the same state lands at index 2.
    return luaL_dostring(lua, ("return " + expression).c_str()) == LUA_OK;
  }
  lua_State* lua;
};

// Equal trees, children compared by name whatever their order (Lua's traversal order of hash keys
// is its own).
bool SameTree(const NJIX::CVal& a, const NJIX::CVal& b)
{
  // Types are compared first, so an int 2 and a double 2.0 count as different. That lets the tests
  // check which type a number was given.
  if (a.GetType() != b.GetType())
    return false;
  if (!a.IsTable())
    return a == b;
  // With equal sizes, finding each child of `a` in `b` is enough, provided that names are not
  // repeated within a table.
  if (a.GetTable().Size() != b.GetTable().Size())
    return false;
  for (const NJIX::CTable::CElem& child : a.GetTable().GetElems()) {
    const auto other = b.GetTable().Find(child.GetName());
    // A child without a value makes the trees unequal, even when both have it. Trees with empty
    // children cannot be compared with this helper.
    if (other < 0 || !child.Ref() || !b.GetTable().GetAt(std::size_t(other)) ||
        !SameTree(*child.Ref(), *b.GetTable().GetAt(std::size_t(other))))
      return false;
  }
  return true;
}

// Builds a table node from name and value pairs. List entries are named by their position as text,
// so {10, 20} has the children "1" and "2".
NJIX::CRef Table(std::initializer_list<std::pair<const char*, NJIX::CRef>> children)
{
  NJIX::CRef table(NJIX::VT_TABLE);
  for (const auto& child : children)
    table->Add(child.first, child.second);
  return table;
}

// Bytes the heap has handed out now.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped separately by the allocator and counted in hblkhd; without them a big
  // Lua table or string would be missed.
  return info.uordblks + info.hblkhd;
#endif
}

// Names the type for failure messages and also copes with a reference that holds nothing.
std::string TypeOf(const NJIX::CRef& value)
{
  return value ? NJIX::TypeName(value->GetType()) : "empty";
}

}

// --- value tree <-> Lua

TEST(CluaConversion, LuaTablesBecomeValueTrees)
{
  using R = NJIX::CRef;
  struct CCase {
    const char* lua;
    NJIX::CRef expected;
  };
  // Nested lists become typed vectors when all elements agree: integers that fit an int first,
  // then doubles, then strings. So {'1', '2'} gives ints, {3e9, 1} gives doubles because 3e9 is
  // too large for an int, and a mixed or boolean list stays a table. Number keys turn into text
  // with six significant digits, so 1234567 becomes "1.23457e+06", and 1234568 would get the same
  // name.
  const CCase cases[] = {
      // The top-level table stays a table when it is a list.
      {"{10, 20}", Table({{"1", R(10)}, {"2", R(20)}})},
      {"{a = {1, 2, 3}}", Table({{"a", R(std::vector<int>{1, 2, 3})}})},
      {"{a = {1, 2.5}}", Table({{"a", R(std::vector<double>{1.0, 2.5})}})},
      {"{a = {'x', 'y'}}", Table({{"a", R(std::vector<std::string>{"x", "y"})}})},
      {"{a = {'1', '2'}}", Table({{"a", R(std::vector<int>{1, 2})}})},
      {"{a = {1, 'x'}}", Table({{"a", Table({{"1", R(1)}, {"2", R("x")}})}})},
      {"{a = {true, false}}", Table({{"a", Table({{"1", R(true)}, {"2", R(false)}})}})},
      {"{a = {}}", Table({{"a", R(NJIX::VT_TABLE)}})},
      {"{a = {3e9, 1}}", Table({{"a", R(std::vector<double>{3e9, 1.0})}})},
      // Inside a table a text that reads as a number stays a text.
      {"{a = 2.0, b = 3e9, c = '5', d = true}", Table({{"a", R(2)}, {"b", R(3e9)}, {"c", R("5")}, {"d", R(true)}})},
      {"{[1234567] = 1}", Table({{"1.23457e+06", R(1)}})},
      {"{[2.5] = 1}", Table({{"2.5", R(1)}})},
      {"{[true] = 1}", Table({{"0", R(1)}})},
      // A dotted key nests.
      {"{['Part.Child'] = 7}", Table({{"Part", Table({{"Child", R(7)}})}})},
      {"{a = {b = {c = 'deep'}}}", Table({{"a", Table({{"b", Table({{"c", R("deep")}})}})}})},
      // A function is skipped.
      {"{a = 1, f = print}", Table({{"a", R(1)}})},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.lua);
    CLuaState state;
    ASSERT_TRUE(state.Push(c.lua));
    const int top = lua_gettop(state.lua);
    const NJIX::CRef value = Clua::LuaTableToVal(state.lua, top);
    // The converter must leave the stack as it found it, or repeated conversions in one script
    // would slowly fill it.
    EXPECT_EQ(lua_gettop(state.lua), top);
    ASSERT_TRUE(value);
    EXPECT_TRUE(SameTree(*value, *c.expected)) << TypeOf(value);
  }
}

TEST(CluaConversion, ListTestsAndExtraction)
{
  struct CCase {
    const char* lua;
    bool empty, ints, numbers, strings;
  };
  // An empty table passes all three list tests, so code choosing a type must ask for emptiness
  // first. {'1', '2'} passes all three as well, which makes the order of the questions decide the
  // type. Numbers do not pass as strings, and 2147483648 is one more than an int can hold. A text
  // key such as '3' counts as an index, whereas -1 and 'a' do not.
  const CCase cases[] = {
      {"{}", true, true, true, true},
      {"{1, 2}", false, true, true, false},
      {"{1, 2.5}", false, false, true, false},
      {"{'1', '2'}", false, true, true, true},
      {"{'a'}", false, false, false, true},
      {"{[-1] = 1}", false, false, false, false},
      {"{a = 1}", false, false, false, false},
      {"{['3'] = 1}", false, true, true, false},
      {"{2147483648}", false, false, true, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.lua);
    CLuaState state;
    ASSERT_TRUE(state.Push(c.lua));
    const int top = lua_gettop(state.lua);
    EXPECT_EQ(Clua::IsTableEmpty(state.lua, top), c.empty);
    EXPECT_EQ(Clua::IsVectorInt(state.lua, top), c.ints);
    EXPECT_EQ(Clua::IsVectorNumbers(state.lua, top), c.numbers);
    EXPECT_EQ(Clua::IsVectorString(state.lua, top), c.strings);
    EXPECT_EQ(lua_gettop(state.lua), top);
  }
  CLuaState state;
  ASSERT_TRUE(state.Push("{4, 5.75, 6}"));
  EXPECT_EQ(Clua::LuaTableToVectorNumbers(state.lua, 1), (std::vector<double>{4, 5.75, 6}));
  // Extraction stops at the first element that fails.
  EXPECT_EQ(Clua::LuaTableToVectorInts(state.lua, 1), (std::vector<int>{4}));
  ASSERT_TRUE(state.Push("{'a', 'b\\0c'}"));
  // The first table is still on the stack, so this one is at index 2. The text with a zero byte
  // inside is cut there, leaving "b".
  EXPECT_EQ(Clua::LuaTableToVectorStrings(state.lua, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(CluaConversion, TablesThatHoldThemselvesAreRefused)
{
  CLuaState state;
  // The table is its own child, so following it would never end. The conversion has to give up
  // with an exception before it exhausts the native stack.
  ASSERT_EQ(luaL_dostring(state.lua, "t = {} t.t = t return t"), LUA_OK);
  EXPECT_THROW(Clua::LuaTableToVal(state.lua, lua_gettop(state.lua)), NJIX::CEx);
}

TEST(CluaConversion, ValuesBecomeLuaValues)
{
  using R = NJIX::CRef;
  // A child that holds no value becomes nil in Lua, which means that the key is simply absent from
  // the resulting table.
  NJIX::CRef withEmpty(NJIX::VT_TABLE);
  withEmpty->Add("empty", NJIX::CRef());
  withEmpty->Add("n", R(1));
  // Each check is Lua code that answers true for the value `v`.
  struct CCase {
    const char* name;
    NJIX::CRef value;
    const char* check;
  };
  // The float rows use 1.5 and 0.5 because these are exact in binary; a value such as 0.1f would
  // differ from Lua's double 0.1. Boxes, vectors and the matrix arrive as flat lists counted from
  // 1, and texts are cut at a zero byte.
  const CCase cases[] = {
      {"none", R(NJIX::VT_NONE), "v == nil"},
      {"int", R(7), "v == 7"},
      {"float", R(1.5f), "v == 1.5"},
      {"double", R(0.1), "v == 0.1"},
      {"string", R(std::string("ab\0cd", 5)), "v == 'ab'"},
      {"bool", R(false), "v == false"},
      {"ints", R(std::vector<int>{3, 4}), "#v == 2 and v[1] == 3 and v[2] == 4"},
      {"floats", R(std::vector<float>{0.5f}), "#v == 1 and v[1] == 0.5"},
      {"doubles", R(std::vector<double>{1e300, -2}), "#v == 2 and v[1] == 1e300 and v[2] == -2"},
      {"strings", R(std::vector<std::string>{"x", "y"}), "#v == 2 and v[1] == 'x' and v[2] == 'y'"},
      {"bools", R(std::vector<bool>{true, false}), "#v == 2 and v[1] == true and v[2] == false"},
      {"box3d", R(NJIX::CBox3D(1, 2, 3, 4, 5, 6)),
       "#v == 6 and v[1] == 1 and v[2] == 2 and v[3] == 3 and v[4] == 4 and v[5] == 5 and v[6] == 6"},
      {"box2d", R(NJIX::CBox2D(1, 2, 3, 4)), "#v == 4 and v[1] == 1 and v[2] == 2 and v[3] == 3 and v[4] == 4"},
      {"vector3d", R(NJIX::CVector3(1, 2, 3)), "#v == 3 and v[1] == 1 and v[3] == 3"},
      // Child names stay texts: "1" and "2" are no sequence.
      {"table", Table({{"1", R(10)}, {"2", R(std::vector<int>{5})}}), "v['1'] == 10 and v[1] == nil and v['2'][1] == 5"},
      {"empty child", withEmpty, "v.empty == nil and v.n == 1"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLuaState state;
    Clua::ValToLua(state.lua, *c.value);
    // Exactly one value must be pushed, also for a value of type none, which arrives as nil.
    // lua_setglobal then takes it off the stack.
    ASSERT_EQ(lua_gettop(state.lua), 1);
    lua_setglobal(state.lua, "v");
    ASSERT_EQ(luaL_dostring(state.lua, (std::string("return ") + c.check).c_str()), LUA_OK);
    EXPECT_TRUE(lua_toboolean(state.lua, -1));
  }
  // Row-major matrix.
  NJIX::CMatrix3 matrix;
  // Element i holds i + 1, so the Lua entry at index k must be k. This checks both the element
  // order and the shift from counting at 0 to counting at 1.
  for (unsigned i = 0; i < 9; ++i)
    matrix[i] = double(i + 1);
  CLuaState state;
  Clua::ValToLua(state.lua, *R(matrix));
  lua_setglobal(state.lua, "v");
  ASSERT_EQ(luaL_dostring(state.lua, "return #v == 9 and v[2] == 2 and v[4] == 4 and v[9] == 9"), LUA_OK);
  EXPECT_TRUE(lua_toboolean(state.lua, -1));
}

// --- number fields

TEST(CluaExpression, EvaluatesWhatIsTypedAndNothingElse)
{
  struct CCase {
    const char* text;
    const char* type;
    std::function<bool(const NJIX::CVal&)> check;
  };
  const auto none = [](const NJIX::CVal&) { return true; };
  // Whole results that fit an int come back as ints, so "4.0" gives 4 and "3e9" stays a double.
  // Texts that read as numbers are converted too, which is why '1e999' is refused like any other
  // number that is not finite. Syntax errors, unavailable libraries, tables, nil and formulas that
  // hit a cap all end as a value of type none.
  const CCase cases[] = {
      {"2 * 3", "int", [](const NJIX::CVal& v) { return v.GetInt() == 6; }},
      {"1 / 3", "double", [](const NJIX::CVal& v) { return v.GetDouble() == 1.0 / 3.0; }},
      {"4.0", "int", [](const NJIX::CVal& v) { return v.GetInt() == 4; }},
      {"3e9", "double", [](const NJIX::CVal& v) { return v.GetDouble() == 3e9; }},
      {"math.sqrt(2)", "double", [](const NJIX::CVal& v) { return v.GetDouble() == std::sqrt(2.0); }},
      {"'abc'", "string", [](const NJIX::CVal& v) { return v.GetString() == "abc"; }},
      {"'42'", "int", [](const NJIX::CVal& v) { return v.GetInt() == 42; }},
      {"1 < 2", "bool", [](const NJIX::CVal& v) { return v.GetBool(); }},
      {"{}", "none", none},
      {"nil", "none", none},
      {"1 +", "none", none},
      {"", "none", none},
      // Text that closes the expression early and goes on is a syntax error, never code.
      {"1 end os.execute('touch /tmp/talvo-eval-injected') function f() return 1", "none", none},
      {"1; os.execute('x')", "none", none},
      // Only the math library is there.
      {"os.time()", "none", none},
      {"string.rep('x', 3)", "none", none},
      {"io.open('/etc/passwd')", "none", none},
      {"load('return 1')()", "none", none},
      // Runaway formulas end at the caps.
      {"(function() while true do end end)()", "none", none},
      {"(function() local s = 'xxxxxxxx' while true do s = s .. s end end)()", "none", none},
      {"(function() local t = {} for i = 1, 1e9 do t[i] = i end end)()", "none", none},
      // A field holds a finite number.
      {"0/0", "none", none},
      {"math.huge", "none", none},
      {"-math.huge", "none", none},
      {"1e308 * 10", "none", none},
      {"'1e999'", "none", none},
      {"1e308", "double", [](const NJIX::CVal& v) { return v.GetDouble() == 1e308; }},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.text);
    const NJIX::CRef value = Clua::EvalExpression(c.text);
    // Failure is reported as a value of type none, never as an empty reference, so callers may
    // look at the type without a null check.
    ASSERT_TRUE(value);
    EXPECT_EQ(TypeOf(value), c.type);
    if (std::string(c.type) != "none") {
      EXPECT_TRUE(c.check(*value));
    }
  }
  // If the text that closes the expression early had run as code, its touch command would have
  // created this file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/talvo-eval-injected"));
}

// --- scripts

class CluaScriptTest : public ::testing::Test {
protected:
  CScriptHarness h;
};

TEST_F(CluaScriptTest, ArgumentsArePostedAsConvertedValues)
{
  h.Feature(JIXID_CMD_UNFOLD);
  // The second argument gives the feature a text parameter. That declared type is what keeps '123'
  // and '0x10' from being turned into numbers in the rows below.
  h.Feature(JIXID_CMD_LOAD_USER_TEXTURE, NJIX::CRef(NJIX::VT_STRING));
  using R = NJIX::CRef;
  struct CCase {
    const char* call;
    JIXIDS id;
    NJIX::CRef expected;
  };
  // At the top level a text that reads as a number becomes one ('12' gives the int 12), but inside
  // a table it stays a text, as with Name = '3'. Nil, a function and no argument at all are posted
  // as a value of type none.
  const CCase cases[] = {
      {"JixUnfold()", JIXID_CMD_UNFOLD, R(NJIX::VT_NONE)},
      {"JixUnfold(nil)", JIXID_CMD_UNFOLD, R(NJIX::VT_NONE)},
      {"JixUnfold(print)", JIXID_CMD_UNFOLD, R(NJIX::VT_NONE)},
      {"JixUnfold('12')", JIXID_CMD_UNFOLD, R(12)},
      {"JixUnfold('5.5')", JIXID_CMD_UNFOLD, R(5.5)},
      {"JixUnfold(3e9)", JIXID_CMD_UNFOLD, R(3e9)},
      {"JixUnfold(2.0)", JIXID_CMD_UNFOLD, R(2)},
      {"JixUnfold('path')", JIXID_CMD_UNFOLD, R("path")},
      {"JixUnfold(true)", JIXID_CMD_UNFOLD, R(true)},
      {"JixUnfold({10, 20})", JIXID_CMD_UNFOLD, Table({{"1", R(10)}, {"2", R(20)}})},
      {"JixUnfold({Pos = {0.5, 1}, Name = '3'})", JIXID_CMD_UNFOLD,
       Table({{"Pos", R(std::vector<double>{0.5, 1.0})}, {"Name", R("3")}})},
      // The alias posts the same id with the same value.
      {"K7fUnfold({Seq = 4})", JIXID_CMD_UNFOLD, Table({{"Seq", R(4)}})},
      // A feature that takes a text keeps a text that reads as a number.
      {"JixLoadUserTexture('123')", JIXID_CMD_LOAD_USER_TEXTURE, R("123")},
      {"K7fLoadUserTexture('0x10')", JIXID_CMD_LOAD_USER_TEXTURE, R("0x10")},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.call);
    h.posted.clear();
    h.Run(c.call);
    // The streamed message is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
    ASSERT_EQ(h.posted.size(), 1u);
    EXPECT_EQ(h.posted[0].id, c.id);
    ASSERT_TRUE(h.posted[0].params);
    EXPECT_TRUE(SameTree(*h.posted[0].params, *c.expected)) << TypeOf(h.posted[0].params);
  }
}

TEST_F(CluaScriptTest, CallsAnswerTheLibraryOutputOrTheWholeOutput)
{
  // Its output has a LibOutput entry, so the script receives the content of that entry directly
  // and can index it as a list.
  h.Feature(JIXID_CMD_GET, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    command.post = [](CTestCommand& c) { c.GetCommandOutput()->Add("LibOutput", NJIX::CRef(std::vector<int>{7, 8})); };
  });
  // Without a LibOutput entry the script receives the whole output as a table and has to name the
  // entry, as in JixCount().Answer.
  h.Feature(JIXID_CMD_COUNT, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    command.post = [](CTestCommand& c) { c.GetCommandOutput()->Add("Answer", NJIX::CRef(42)); };
  });
  // A task that reports an error in its own output raises it, as a failed command does.
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    command.post = [](CTestCommand& c) {
      NJIX::CRef report(NJIX::VT_TABLE);
      // The dotted names nest, so the report gets an Error table with Msg and Code inside.
      report->Add("Error.Msg", NJIX::CRef("no mesh"));
      report->Add("Error.Code", NJIX::CRef(3));
      c.GetCommandOutput()->Add("LibOutput", report);
    };
  });
  // An id the queue knows without a command: an empty table.
  h.Feature(JIXID_CMD_PACK);
  h.factories[JIXID_CMD_PACK] = nullptr;
  h.Run("local l = JixGet('x') print(#l .. ' ' .. l[1] .. ' ' .. l[2])\n"
        "print(JixCount().Answer)\n"
        "local ok, m = pcall(JixUnfold) print(tostring(ok))\n"
        "local p = JixPack() print(type(p) .. ' ' .. tostring(next(p)))\n"
        "print('end')");
  // The third line comes from pcall: the reported error was raised in Lua instead of being
  // returned as an ordinary table.
  EXPECT_EQ(h.Printed(), (std::vector<std::string>{"2 7 8", "42", "false", "table nil", "end"}));
}

// The value commands answer a plain value, not a table: the script gets it converted as it is.
TEST_F(CluaScriptTest, ValueCommandsAnswerTheirValueConverted)
{
  const std::pair<JIXIDS, NJIX::CRef (*)(const NJIX::CRef&)> commands[] = {
      {JIXID_CMD_GET, &CCommandGet::Build},
      {JIXID_CMD_GET_AS_STRING, &CCommandGetAsString::Build},
      {JIXID_CMD_COUNT, &CCommandCount::Build},
      {JIXID_CMD_ITEM_NAMES, &CCommandItemNames::Build},
  };
  // The harness's test commands are replaced by the real builders, so the answers come from the
  // application data filled in below.
  for (const auto& [id, build] : commands) {
    h.Feature(id, NJIX::CRef(NJIX::VT_STRING));
    h.factories[id] = build;
  }
  NJIX::CRef data = CAppData::GetData();
  data->Add("T.Int", NJIX::CRef(12));
  data->Add("T.Double", NJIX::CRef(2.5));
  data->Add("T.Text", NJIX::CRef("abc"));
  data->Add("T.Switch", NJIX::CRef(true));
  data->Add("T.Vector", NJIX::CRef(NJIX::CVector3(1.0, 2.0, 3.0)));
  data->Add("T.Names", NJIX::CRef(std::vector<std::string>{"a", "b"}));
  data->Add("T.Sub.x", NJIX::CRef(1));
  data->Add("T.Sub.y", NJIX::CRef(2));
  struct CCase {
    const char* call;
    std::string shown;
  };
  // Vectors and name lists reach the script as plain sequences. JixCount counts direct children: T
  // has seven, with Sub counted once although it holds x and y. The GetAsString row takes its
  // expectation from the value's own ToString, so it does not fix the number format.
  const CCase cases[] = {
      {"JixGet('T.Int')", "number 12"},
      {"JixGet('T.Double')", "number 2.5"},
      {"JixGet('T.Text')", "string abc"},
      {"JixGet('T.Switch')", "boolean true"},
      {"JixGet('T.Vector')", "list 1,2,3"},
      {"JixGet('T.Names')", "list a,b"},
      {"JixGet('T.Sub').y", "number 2"},
      {"JixGetAsString('T.Int')", "string " + data->Get("T.Int").ToString()},
      {"JixCount('T.Sub')", "number 2"},
      {"JixItemNames('T.Sub')", "list x,y"},
      // The alias answers the same.
      {"K7fCount('T')", "number 7"},
  };
  // The helper shows the Lua type along with the value, so the number 12 and the text '12' cannot
  // be mistaken for each other.
  std::string script = "local function show(v)\n"
                       "  if type(v) ~= 'table' then return type(v) .. ' ' .. tostring(v) end\n"
                       "  local t = {} for i, x in ipairs(v) do t[i] = tostring(x) end\n"
                       "  return 'list ' .. table.concat(t, ',')\n"
                       "end\n";
  std::vector<std::string> expected;
  // All calls go into one script in table order, so the printed lines can be compared with the
  // expected ones as a whole.
  for (const CCase& c : cases) {
    script += std::string("print(show(") + c.call + "))\n";
    expected.push_back(c.shown);
  }
  h.Run(script);
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(h.Printed(), expected);
  // A missing path is the command's failure: the script stops at that line.
  h.Run("print(JixGet('T.Nothing'))\nprint('after')");
  EXPECT_FALSE(h.Printed("after"));
  EXPECT_TRUE(h.HasError("ERROR: Please check script line number 1\n")) << ::testing::PrintToString(h.Errors());
}

TEST_F(CluaScriptTest, FailuresRaiseLuaErrorsWithTheLine)
{
  // This failure sits directly in the command's output under "Error", the first of the two places
  // where a call has to look.
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    command.post = [](CTestCommand& c) { c.GetCommandOutput()->Add("Error", NJIX::CRef("it failed")); };
  });
  h.Feature(JIXID_CMD_PACK);
  // A library task's failure sits in its report (a load of a missing file), not at the top.
  h.Feature(JIXID_CMD_LOAD, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    command.post = [](CTestCommand& c) {
      NJIX::CRef report(NJIX::VT_TABLE);
      NJIX::CRef error(NJIX::VT_TABLE);
      error->Add("Code", NJIX::CRef(1));
      error->Add("Msg", NJIX::CRef("File not found: /x.obj"));
      report->Add("Error", error);
      c.GetCommandOutput()->Add("LibOutput", report);
    };
  });
  struct CCase {
    const char* script;
    const char* error;
    std::size_t posts;
  };
  // `posts` tells when the failure happened: a command that fails was posted once, while a call
  // with too many parameters is refused before posting. error with level 0 adds no position, so
  // its text arrives bare.
  const CCase cases[] = {
      {"print('a')\n\nJixUnfold()\nprint('never')", "Please check script line number 3\n", 1},
      {"\nJixLoad({File = {Path = '/x.obj'}})\nprint('never')", "Please check script line number 2\n", 1},
      {"\nJixPack(1, 2)", "Lua message for line number 2: function JixPack() doens't take more than one parameter.\n", 0},
      // The alias is named by its scripting name.
      {"K7fPack(1, 2)", "Lua message for line number 1: function JixPack() doens't take more than one parameter.\n", 0},
      {"error('boom', 0)", "boom", 0},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.script);
    h.posted.clear();
    h.Run(c.script);
    // The line that ends a script starts as every error line does.
    EXPECT_TRUE(h.HasError(std::string("ERROR: ") + c.error)) << (h.Errors().empty() ? "" : h.Errors().back());
    EXPECT_FALSE(h.Printed("never"));
    // Commands posted after the failing line would raise this count, as would a refused call that
    // was posted anyway.
    EXPECT_EQ(h.posted.size(), c.posts);
  }
  // A command failure is a log line during a script, never a box.
  EXPECT_TRUE(h.port.BoxTexts(CAppPort::BOX_ERROR).empty());
  // A script can catch a feature's error and go on.
  h.Run("local ok, message = pcall(function() JixUnfold() end) print(tostring(ok) .. ' ' .. message)");
  // The caught message is the same text as in the log, with its line end but without the "ERROR: "
  // prefix, which is added when an error ends the script.
  EXPECT_TRUE(h.Printed("false Please check script line number 1\n"));
}

TEST_F(CluaScriptTest, FailingCommandsLogInScriptsAndShowBoxesOutside)
{
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [](CTestCommand& command) {
    // Throwing from the command's work, not reporting through its output, takes the other way in
    // which a command can fail.
    command.beforeWork = [](CTestCommand&) { throw NJIX::CEx("worker failed"); };
  });
  h.Run("JixUnfold()");
  EXPECT_TRUE(h.port.BoxTexts(CAppPort::BOX_ERROR).empty());
  EXPECT_TRUE(h.HasError("ERROR: Please check script line number 1\n"));
  // The switch is shared by all commands. If a script left it off, later failures outside scripts
  // would show no box.
  EXPECT_TRUE(CCommand::ErrorBoxEnabled);
  // The same failing command, now posted without a script: here the box is the only change
  // expected.
  h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(), false);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_ERROR).size(), 1u);
}

TEST_F(CluaScriptTest, StopEndsTheScriptAtTheNextCallOrInAPureLoop)
{
  // The stop arrives while the script waits in its first call: that call finishes.
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [this](CTestCommand& command) {
    command.beforeWork = [this](CTestCommand&) { h.app.RequestScriptStop(); };
  });
  h.Feature(JIXID_CMD_PACK);
  // Printing still works after the stop request because print posts no command. The stop is raised
  // on entering JixPack, before it is posted, hence one posted command in total.
  h.Run("JixUnfold() print('after') JixPack() print('never')");
  EXPECT_TRUE(h.Printed("after"));
  EXPECT_FALSE(h.Printed("never"));
  EXPECT_TRUE(h.HasError(std::string("ERROR: ") + Clua::kStopMessage));
  EXPECT_EQ(h.posted.size(), 1u);
  // Raising the stop has to consume the request, or the next script would end at its first call.
  EXPECT_FALSE(h.app.IsScriptStopRequested());
  // The stop was taken: the next script runs.
  h.Run("JixPack() print('next')");
  EXPECT_TRUE(h.Printed("next"));
  EXPECT_EQ(h.posted.size(), 2u);

  // A loop that calls no feature, even one that catches the stop, ends too.
  const std::size_t stops = h.Errors().size();
  // ExecuteLUA returns while the script is still running. The inner pcall catches the stop when it
  // is first raised, so raising it once would leave the outer loop going.
  h.app.ExecuteLUA("print('looping') while true do pcall(function() while true do end end) end");
  // Waiting for the printed line makes sure the script is running; a stop requested outside a
  // script is ignored, and Drain would then never see it end.
  ASSERT_TRUE(h.RunUntil([&] { return h.Printed("looping"); }));
  h.app.RequestScriptStop();
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(h.Errors().size(), stops + 1);
  EXPECT_EQ(h.Errors().back(), std::string("ERROR: ") + Clua::kStopMessage);
}

TEST_F(CluaScriptTest, ScriptsHaveTheReducedLibrarySet)
{
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const auto file = std::filesystem::temp_directory_path() / ("talvo-lua-io-" + std::to_string(getpid()));
  // Each name is looked up through load, so a dotted one such as 'os.execute' is evaluated as
  // written and shows "nil" when the function is absent. The text starting with '\27Lua' has the
  // mark of a precompiled chunk, which load must refuse. The type of os.getenv('HOME') is a string
  // only if HOME is set where the tests run.
  const std::string script = "for _, name in ipairs({'os.execute', 'io.popen', 'require', 'package', 'debug',\n"
                             "    'dofile', 'loadfile', 'os.remove', 'os.exit', 'io.input', 'collectgarbage'}) do\n"
                             "  local f = load('return ' .. name) print(name .. ' ' .. type(f()))\n"
                             "end\n"
                             "print(tostring(string.dump == nil and load('\\27Lua') == nil))\n"
                             "print(load('return 1 + 1')())\n"
                             "print(bit32.band(6, 3) .. string.rep('x', 2) .. #table.concat({'a', 'b'}))\n"
                             "print(type(os.time()) .. type(os.clock()) .. type(os.date()) .. type(os.getenv('HOME')))\n"
                             "local f = io.open('" +
                             file.string() +
                             "', 'w') f:write('written') f:close()\n"
                             "for line in io.lines('" +
                             file.string() + "') do print(line) end\n";
  // With an empty feature list the script can run directly on the test's thread: it posts no
  // command, so nothing blocks waiting for the queue.
  Clua::ExecuteScript(h.app, script, {});
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  for (const char* absent : {"os.execute", "io.popen", "require", "package", "debug", "dofile", "loadfile",
                             "os.remove", "os.exit", "io.input"})
    EXPECT_TRUE(h.Printed(std::string(absent) + " nil")) << absent;
  EXPECT_TRUE(h.Printed("collectgarbage function"));
  EXPECT_TRUE(h.Printed("true"));
  EXPECT_TRUE(h.Printed("2"));
  // bit32.band(6, 3) is 2, followed by "xx" and the length of "ab".
  EXPECT_TRUE(h.Printed("2xx2"));
  EXPECT_TRUE(h.Printed("numbernumberstringstring"));
  EXPECT_TRUE(h.Printed("written"));
  std::filesystem::remove(file);
}

TEST_F(CluaScriptTest, PrintLogsItsFirstArgument)
{
  Clua::ExecuteScript(h.app, "print(1, 2) print(nil) print(2.5) print('a\\0b') print({})", {});
  // Nil and tables print as empty lines, further arguments are dropped, and a text ends at its
  // first zero byte.
  EXPECT_EQ(h.Printed(), (std::vector<std::string>{"1", "", "2.5", "a", ""}));
}

TEST_F(CluaScriptTest, CapsEndRunawayScriptsWithAMessage)
{
  struct CCase {
    const char* script;
    Clua::CLimits limits;
    const char* message;
  };
  // Each row lowers one cap and keeps the other out of reach, so the message shows which one
  // acted: 2,000,000 instructions with 64 MiB, or 2^40 instructions with 4 MiB. A coroutine is a
  // Lua thread of its own, so its row checks that the instructions in it are counted as well.
  const CCase cases[] = {
      {"while true do end", {2000000, std::size_t(64) << 20}, "too many Lua instructions"},
      {"local t = {} for i = 1, 1e9 do t[i] = i end", {std::uint64_t(1) << 40, std::size_t(4) << 20},
       "more memory than a script may use"},
      {"local s = 'x' while true do s = s .. s end", {std::uint64_t(1) << 40, std::size_t(4) << 20},
       "more memory than a script may use"},
      {"local c = coroutine.wrap(function() while true do end end) c()", {2000000, std::size_t(64) << 20},
       "too many Lua instructions"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.script);
    const std::size_t before = h.Errors().size();
    Clua::ExecuteScript(h.app, c.script, {}, c.limits);
    // A capped script reports once; the error must not be logged again while the state is closed.
    ASSERT_EQ(h.Errors().size(), before + 1);
    EXPECT_NE(h.Errors().back().find(c.message), std::string::npos) << h.Errors().back();
  }
}

TEST_F(CluaScriptTest, EachRunHasAFreshState)
{
  h.Run("leftover = 5 print(tostring(leftover))");
  h.Run("print(tostring(leftover))");
  // The global set by the first run is nil in the second, so scripts cannot pass values on through
  // globals.
  EXPECT_EQ(h.Printed(), (std::vector<std::string>{"5", "nil"}));
}

TEST_F(CluaScriptTest, AnExceptionOnTheScriptThreadEndsTheScript)
{
  h.Feature(JIXID_CMD_UNFOLD);
  // The argument is converted before the call is posted. The refusal therefore leaves nothing in
  // the queue, as the empty `posted` list below confirms.
  h.Run("local t = {} t.t = t JixUnfold(t) print('never')");
  EXPECT_FALSE(h.Printed("never"));
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_NE(h.Errors().back().find("nests more than"), std::string::npos);
  EXPECT_EQ(h.port.LogWindowShown(), 1);
  EXPECT_TRUE(h.posted.empty());
  // The busy state and the error boxes must be restored on this way out too, or the application
  // would refuse all later scripts.
  EXPECT_FALSE(h.app.IsBusy());
  EXPECT_TRUE(CCommand::ErrorBoxEnabled);
}

TEST_F(CluaScriptTest, CalledFeaturesAreLoggedAsLuaLines)
{
  h.Feature(JIXID_CMD_UNFOLD);
  h.Run("JixUnfold({Seq = 2})");
  // Calls are logged as plain lines and prints as comment lines, which keeps the two apart when
  // the log is searched.
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("JixUnfold("), std::string::npos);
}

// A call written in the Lua form and the log line of its run both give back the numbers bit for
// bit: a replayed log must do what the user did.
TEST_F(CluaScriptTest, CallsAndTheirLogLinesCarryNumbersBitForBit)
{
  h.Feature(JIXID_CMD_UNFOLD);
  const double denormal = std::numeric_limits<double>::denorm_min() * 3;
  // The values need many digits (1 - 0.99), have extreme exponents, lie below the normal range, or
  // carry a sign that is easily lost. 2.0 may travel as the int 2 and read back the same, but -0.0
  // must not become the int 0.
  const std::pair<const char*, double> numbers[] = {
      {"Pi", 3.141592653589793}, {"Hundredth", 1 - 0.99}, {"Tiny", 1e-300}, {"Huge", 1e300},
      {"Tenth", 0.1},           {"Two", 2.0},             {"MinusZero", -0.0}, {"Denormal", denormal},
      {"Turn", 1.5707963267948966}, {"Grid", 1.0 / 1024},
  };
  NJIX::CRef params(NJIX::VT_TABLE);
  std::vector<double> list;
  for (const auto& [name, number] : numbers) {
    params->Add(name, NJIX::CRef(number));
    list.push_back(number);
  }
  params->Add("List", NJIX::CRef(list));
  std::ostringstream call;
  params->WriteValue(call, true);

  // Comparing bits catches what == hides: -0.0 equals 0.0, although their signs differ.
  const auto bits = [](double number) { return std::bit_cast<std::uint64_t>(number); };
  const auto expectSame = [&](const NJIX::CRef& read) {
    // A fatal assertion leaves just this lambda, so the test itself goes on after the call.
    ASSERT_TRUE(read);
    for (const auto& [name, number] : numbers) {
      SCOPED_TRACE(name);
      EXPECT_EQ(bits(read->GetDouble(name)), bits(number)) << read->GetDouble(name);
    }
    const std::vector<double> readList = read->Get("List").GetDoubles();
    ASSERT_EQ(readList.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(bits(readList[i]), bits(list[i])) << i << ": " << readList[i];
  };

  h.Run("JixUnfold(" + call.str() + ")");
  ASSERT_TRUE(h.Errors().empty()) << h.Errors().front();
  ASSERT_EQ(h.posted.size(), 1u);
  {
    SCOPED_TRACE("the call");
    expectSame(h.posted[0].params);
  }
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  // Exactly one plain line is needed, because that line is run as a script below.
  ASSERT_EQ(lines.size(), 1u);
  h.posted.clear();
  // The log line is run unchanged, so it has to be a complete and valid Lua call.
  h.Run(lines[0]);
  ASSERT_TRUE(h.Errors().empty()) << h.Errors().front();
  ASSERT_EQ(h.posted.size(), 1u);
  SCOPED_TRACE("the replayed log line " + lines[0]);
  expectSame(h.posted[0].params);
}

TEST_F(CluaScriptTest, ShutDownEndsAWaitingOrLoopingScript)
{
  h.Feature(JIXID_CMD_UNFOLD);
  // Waits in a call that the idle loop no longer steps, then would loop for ever.
  h.app.ExecuteLUA("print('start') JixUnfold() while true do end");
  // The script has to be under way before the exit begins; otherwise the test could pass without a
  // waiting call.
  ASSERT_TRUE(h.RunUntil([&] { return h.Printed("start"); }));
  // Returns once the script has ended.
  h.app.OnExit();
  // The stop has to work in either place: it ends the wait inside JixUnfold, and it would end the
  // loop behind it too.
  EXPECT_TRUE(h.HasError(std::string("ERROR: ") + Clua::kStopMessage));
}

// --- the sandbox as scripts meet it

TEST_F(CluaScriptTest, EscapesFailWithAMessageAndTheNextScriptRuns)
{
  const auto folder = std::filesystem::temp_directory_path() / ("talvo-lua-escape-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Opening a fifo normally blocks until the other end is opened, so the check on the file type
  // has to come before the open. If it came later, these rows would hang.
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct CCase {
    const char* name;
    std::string code;
    const char* message;
  };
  // io.open answers nil and a message, while io.lines and string.find raise, which is why those
  // rows go through pcall and pick its second result. The pattern row puts thirty 'a*' before a
  // 'b' that never occurs, so the matcher would try an enormous number of ways to divide 3000
  // letters.
  const CCase cases[] = {
      {"mem", "local f, m = io.open('/proc/self/mem', 'r+b') assert(f == nil) print(m)", NLuaSandbox::kNotRegularFileMessage},
      {"fifo read", "local f, m = io.open('" + fifo + "', 'r') assert(f == nil) print(m)",
       NLuaSandbox::kNotRegularFileMessage},
      {"fifo write", "local f, m = io.open('" + fifo + "', 'w') assert(f == nil) print(m)",
       NLuaSandbox::kNotRegularFileMessage},
      {"fifo lines", "print(select(2, pcall(io.lines, '" + fifo + "')))", NLuaSandbox::kNotRegularFileMessage},
      {"device", "local f, m = io.open('/dev/zero') assert(f == nil) print(m)", NLuaSandbox::kNotRegularFileMessage},
      {"bytecode", "print(tostring(string.dump) .. ' ' .. select(2, loadstring('\\27Lua\\82\\0')))",
       "nil attempt to load a binary chunk"},
      {"pattern", "print(select(2, pcall(string.find, string.rep('a', 3000), string.rep('a*', 30) .. 'b')))",
       NLuaSandbox::kPatternTooComplexMessage},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t printed = h.Printed().size();
    h.Run(c.code + " print('went on')");
    EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
    const auto lines = h.Printed();
    // Two new lines are expected: the refusal's message and "went on". The script survives the
    // refusal, and no error is logged.
    ASSERT_EQ(lines.size(), printed + 2);
    EXPECT_NE(lines[printed].find(c.message), std::string::npos) << lines[printed];
    EXPECT_EQ(lines.back(), "went on");
  }
  std::filesystem::remove_all(folder);
}

TEST_F(CluaScriptTest, AStopReachesAPatternThatBacktracks)
{
  // Requested while the first call waits: the pattern that follows is where the script is when
  // the stop is due.
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [this](CTestCommand& command) {
    command.beforeWork = [this](CTestCommand&) { h.app.RequestScriptStop(); };
  });
  // All of this runs inside one C call, where instruction counting does not reach. The script ends
  // only if the matcher itself looks for the stop request.
  h.Run("JixUnfold() string.find(string.rep('a', 1e7), string.rep('a*', 30) .. 'b') print('never')");
  EXPECT_FALSE(h.Printed("never"));
  ASSERT_EQ(h.Errors().size(), 1u);
  EXPECT_EQ(h.Errors().back(), std::string("ERROR: ") + Clua::kStopMessage);
}

TEST_F(CluaScriptTest, QuittingEndsAScriptInAPatternAndDoesNotWaitForeverForAStuckOne)
{
  // A pattern that would run for many seconds ends at the quit.
  bool abandoned = false;
  // Replaces what happens when a script does not end in time, so that a failure is recorded here
  // instead of ending the test process.
  h.app.SetStuckScriptExit([&] { abandoned = true; });
  h.app.ExecuteLUA("print('matching') string.find(string.rep('a', 1e7), string.rep('a*', 30) .. 'b')");
  ASSERT_TRUE(h.RunUntil([&] { return h.Printed("matching"); }));
  h.app.OnExit();
  // The flag must stay false: the pattern has to end through the ordinary stop, within the time
  // allowed for it.
  EXPECT_FALSE(abandoned);
  EXPECT_TRUE(h.HasError(std::string("ERROR: ") + Clua::kStopMessage));
}

TEST(CluaShutDown, QuittingDoesNotWaitForeverForAScriptStuckInACall)
{
  CScriptHarness h;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  // The shared future is captured by value, so the thread has its own handle to wait on, while
  // `entered` is a reference to the test's variable.
  h.app.StartScriptThread(std::make_unique<CScriptThread>(h.app, "", [&entered, released](const std::string&) {
    // A call no stop reaches (a blocking read, C code without polls).
    entered = true;
    released.wait();
    return true;
  }));
  // Without this wait the exit could begin before the thread is stuck, and it would test an
  // ordinary stop.
  ASSERT_TRUE(h.RunUntil([&] { return entered.load(); }));
  bool abandoned = false;
  h.app.SetStuckScriptExit([&] { abandoned = true; });
  const auto started = std::chrono::steady_clock::now();
  h.app.OnExit();
  EXPECT_TRUE(abandoned);
  // The 30 seconds beyond the allowed wait are slack for a slow machine. The check is that the
  // wait has an end, not how exact it is.
  EXPECT_LT(std::chrono::steady_clock::now() - started, CApp::kScriptStopWait + std::chrono::seconds(30));
  // Kept for joining: joined once it has ended.
  release.set_value();
  // The release has to come first: joining before it would wait for a thread that cannot end.
  h.app.StopScripts();
}

TEST_F(CluaScriptTest, TheMemoryCapCountsWhatTheHeapGives)
{
  const Clua::CLimits limits{std::uint64_t(1) << 40, std::size_t(32) << 20};
  std::size_t before = 0;
  std::size_t during = 0;
  // Samples the heap from inside JixPack, the script's last call, while nearly all its strings are
  // still alive.
  h.Feature(JIXID_CMD_PACK, NJIX::CRef(NJIX::VT_NONE),
            [&](CTestCommand& command) { command.beforeWork = [&](CTestCommand&) { during = HeapInUse(); }; });
  const std::vector<Clua::CFeatureName> features = Clua::RootFeatures(h.app);
  // Many small strings, the case where the heap's rounding and headers count most; kept alive past
  // the cap. The refusal leaves less room than a printed line needs, as few bytes as the heap's
  // rounding happens to give: some are let go before the print.
  const std::string script = "keep = {} local ok, m = pcall(function() for i = 1, 1e8 do keep[i] = tostring(i) .. 'x' "
                             "end end) for i = 1, 1000 do keep[#keep] = nil end collectgarbage() print(m) JixPack()";
  // Taken after the feature list and the script text were built, so their memory does not count as
  // the script's.
  before = HeapInUse();
  // The thread is started by hand because the limits have to be passed to ExecuteScript; the
  // harness's Run takes just the text.
  h.app.StartScriptThread(std::make_unique<CScriptThread>(
      h.app, script, [&](const std::string& text) { return Clua::ExecuteScript(h.app, text, features, limits); }));
  ASSERT_TRUE(h.Drain());
  ASSERT_FALSE(h.Printed().empty()) << (h.Errors().empty() ? std::string() : h.Errors().back());
  EXPECT_NE(h.Printed().front().find("not enough memory"), std::string::npos) << h.Printed().front();
  ASSERT_GT(during, 0u);
  // Growth may reach the 32 MiB cap plus 2 MiB for what lives outside the Lua state, such as the
  // thread and the log. Counting the requested sizes alone, without the heap's rounding and
  // headers, would let many small strings overshoot this.
  EXPECT_LT(during, before + limits.memory + (std::size_t(2) << 20));
}

// --- what a script hands out

TEST_F(CluaScriptTest, LongPrintsAndCommandLinesReachTheLogCut)
{
  h.Feature(JIXID_CMD_UNFOLD);
  h.Run("print(string.rep('p', 100000)) JixUnfold({Value = string.rep('v', 100000)}) print('short')");
  const auto printed = h.Printed();
  ASSERT_EQ(printed.size(), 2u);
  // The line keeps its first kMaxLineBytes bytes, and the notice tells how many of the 100,000
  // were dropped.
  EXPECT_EQ(printed[0], std::string(NLogText::kMaxLineBytes, 'p') + " [... " +
                            std::to_string(100000 - NLogText::kMaxLineBytes) + " more bytes left out]");
  EXPECT_EQ(printed[1], "short");
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_EQ(lines.size(), 1u);
  // The 64 extra bytes leave room for the notice that is added after the cut.
  EXPECT_LT(lines[0].size(), NLogText::kMaxLineBytes + 64);
  // The start of the call survives the cut, so the log still shows which feature was called.
  EXPECT_EQ(lines[0].rfind("JixUnfold(", 0), 0u) << lines[0].substr(0, 40);
  EXPECT_NE(lines[0].find("more bytes left out]"), std::string::npos);
  // The command itself gets its whole value.
  ASSERT_EQ(h.posted.size(), 1u);
  // The cut applies to the log text alone; the posted parameter has all its bytes.
  EXPECT_EQ(h.posted[0].params->GetString("Value").size(), 100000u);
}

TEST_F(CluaScriptTest, WhatACallHandsOutCountsAgainstTheMemoryCap)
{
  h.Feature(JIXID_CMD_UNFOLD);
  const std::vector<Clua::CFeatureName> features = Clua::RootFeatures(h.app);
  const Clua::CLimits limits{std::uint64_t(1) << 40, std::size_t(32) << 20};
  struct CCase {
    const char* name;
    std::size_t bytes;
    bool posted;
  };
  // Its text lives on outside the script three times over (the value, its posted copy, its line).
  const CCase cases[] = {{"small", 1000000, true}, {"a third of the cap and more", 9000000, false}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    h.posted.clear();
    const std::size_t errors = h.Errors().size();
    // The text itself takes 9,000,000 bytes, well within the cap of 33,554,432, so the script can
    // build it. Three outside copies add 27,000,000 and bring the total to 36,000,000, which must
    // be refused. With 1,000,000 bytes the total is about 4,000,000 and the call goes through.
    const std::string script = "local s = string.rep('v', " + std::to_string(c.bytes) +
                               ") JixUnfold({Nested = {Value = s}}) print('posted')";
    h.app.StartScriptThread(std::make_unique<CScriptThread>(
        h.app, script, [&](const std::string& text) { return Clua::ExecuteScript(h.app, text, features, limits); }));
    ASSERT_TRUE(h.Drain());
    // The large call has to be refused before it is posted; refusing it afterwards would mean that
    // the copies had already been made.
    EXPECT_EQ(h.posted.size(), c.posted ? 1u : 0u);
    if (c.posted)
      continue;
    ASSERT_EQ(h.Errors().size(), errors + 1);
    EXPECT_NE(h.Errors().back().find("more memory than a script may use"), std::string::npos) << h.Errors().back();
  }
}

// --- C-level work and finalizers

TEST_F(CluaScriptTest, StringRepMeetsTheStopAndTheInstructionCap)
{
  // An empty text repeated 2147483647 times must come back at once and not loop over the count.
  // The remaining parts check the separator, which goes between copies and not after the last, and
  // the counts 0 and 1.
  h.Run("print(string.rep('', 2147483647) == '' and ('ab'):rep(3, ',') .. string.rep('x', 0) .. string.rep('y', 1))");
  EXPECT_TRUE(h.Printed("ab,ab,aby"));
  // The stop arrives during the call before: the copying loop is where the script is when it is due.
  h.Feature(JIXID_CMD_UNFOLD, NJIX::CRef(NJIX::VT_NONE), [this](CTestCommand& command) {
    command.beforeWork = [this](CTestCommand&) { h.app.RequestScriptStop(); };
  });
  // Five million copies are made in a single library call, so the stop takes effect only if the
  // copying loop checks for it.
  h.Run("JixUnfold() local s = string.rep('ab', 5e6, ',') print('never')");
  EXPECT_FALSE(h.Printed("never"));
  EXPECT_TRUE(h.HasError(std::string("ERROR: ") + Clua::kStopMessage));
  // Its copying counts as work.
  Clua::ExecuteScript(h.app, "local s = string.rep('x', 1e8) print('never')", {},
                      {1000000, std::size_t(256) << 20});
  EXPECT_FALSE(h.Printed("never"));
  ASSERT_FALSE(h.Errors().empty());
  // The memory cap of 256 MiB has room for 100,000,000 bytes, so the message must come from the
  // cap of 1,000,000 instructions: copied bytes are charged against it.
  EXPECT_NE(h.Errors().back().find("too many Lua instructions"), std::string::npos) << h.Errors().back();
}

TEST_F(CluaScriptTest, ScriptsGetNoFinalizers)
{
  // Lua runs finalizers with the hooks off, also while the state closes: neither a stop nor a cap
  // would reach `while true do end` in one.
  h.Run("local ok, m = pcall(setmetatable, {}, {__gc = function() print('finalized') end})\n"
        "print(tostring(ok) .. ' ' .. m)\n"
        "local t = setmetatable({}, {__index = function() return 'kept' end}) print(t.x)\n"
        "collectgarbage()");
  // The script ends with a full collection, which would have run a finalizer had one been
  // registered.
  EXPECT_FALSE(h.Printed("finalized"));
  EXPECT_TRUE(h.Printed(std::string("false ") + NLuaSandbox::kFinalizerMessage));
  // Other metamethods still work; a metatable is refused for its __gc entry.
  EXPECT_TRUE(h.Printed("kept"));
}

// A script waiting for a line of standard input that never comes ends at a stop.
TEST_F(CluaScriptTest, AStopReachesAScriptReadingStandardInput)
{
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // Keeps the real standard input so that it can be put back at the end; later tests in this
  // process share it.
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);
  h.app.ExecuteLUA("print('reading') print('read ' .. tostring(io.read()))");
  // The outcome is kept in a variable and checked further down, because a fatal assertion here
  // would leave the test with a thread still reading from the pipe.
  const bool reading = h.RunUntil([&] { return h.Printed("reading"); });
  h.app.RequestScriptStop();
  const bool stopped = h.RunUntil([&] { return !h.app.IsBusy(); });
  if (!stopped) {
    // A read no stop reaches: the line it waits for lets the test end.
    ASSERT_EQ(write(input[1], "late\n", 5), 5);
    // Finishes the script after the rescue line, so its thread no longer reads when the checks
    // run.
    h.Drain();
  }
  EXPECT_TRUE(reading);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(h.HasError(std::string("ERROR: ") + Clua::kStopMessage));

  // What does come is read as Lua reads it.
  const std::string text = "12 abc\nsecond\nthird\nrest";
  ASSERT_EQ(write(input[1], text.data(), text.size()), ssize_t(text.size()));
  // Closing the write end marks the end of input. Without it the loop over io.lines would wait for
  // more after "rest".
  close(input[1]);
  // '*n' takes 12 and leaves " abc" for the next read, '*L' keeps the line end, and io.lines
  // delivers "third" and "rest", the latter without a line end. At the end of input a line read
  // gives nil, while '*a' gives an empty text of length 0.
  h.Run("print(io.read('*n')) print(io.read()) print(io.read('*L')) for l in io.lines() do print('line ' .. l) end "
        "print(tostring(io.read()) .. ' ' .. #io.read('*a'))");
  // Restored before the final comparison, so a mismatch does not leave standard input pointing at
  // the closed pipe.
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(input[0]);
  EXPECT_EQ(h.Printed(), (std::vector<std::string>{"reading", "12", " abc", "second\n", "line third", "line rest",
                                                   "nil 0"}));
}

// A script thread stuck where no stop reaches, holding the lock of standard input as a blocked
// read does: the forced exit after the wait must not wait for that lock.
TEST(CluaShutDownDeathTest, TheForcedExitTakesNoLockAStuckScriptHolds)
{
  // In this style the child process runs the test program anew up to this statement, instead of
  // continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A hang ends the child with a signal, which fails the expectation.
        alarm(60);
        CScriptHarness h;
        std::atomic<bool> holding{false};
        h.app.StartScriptThread(std::make_unique<CScriptThread>(h.app, "", [&holding](const std::string&) {
          // The lock is never released. An ordinary exit cleans up the standard streams and could
          // block on it, so the forced exit has to leave without that cleanup.
          flockfile(stdin);
          holding = true;
          for (;;)
            pause();
          // Never reached, but it gives the lambda the bool result that the script thread's
          // function type needs.
          return true;
        }));
        while (!holding)
          std::this_thread::yield();
        h.app.OnExit();
        std::exit(0);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "did not stop within 3 seconds; quitting without it");
}
