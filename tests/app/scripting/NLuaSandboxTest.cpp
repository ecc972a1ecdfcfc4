/*
 * Tests the Lua sandbox by running short scripts in a real Lua state and reading their results
 * back through globals. Building the fixture state first saves Lua's own pattern functions, then
 * installs the sandboxed file, loader and pattern functions, so scripts can compare both. Two
 * globals link the tests to the poll callback: one sums the matcher steps it reports, the other
 * makes it raise an error. Constructing a state resets both, so a test sets them afterwards. The
 * file tests add a temporary folder holding a regular file, links, a fifo and a socket.
 */
#include "app/scripting/NLuaSandbox.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::uint64_t g_polledSteps = 0;
bool g_stopAtPoll = false;

void CountingPoll(lua_State* lua, std::uint64_t steps)
{
  // Counted before the possible error below, so the steps of the poll that stops a match are in
  // the total too.
  g_polledSteps += steps;
  if (g_stopAtPoll)
    luaL_error(lua, "stopped by the poll");
}

// A state with every standard library, Lua's own pattern functions kept as lua_find, lua_match,
// lua_gmatch and lua_gsub, and the sandboxed ones installed.
struct CSandboxState {
  CSandboxState() : lua(luaL_newstate())
  {
    luaL_openlibs(lua);
    // Must run after the libraries open and before BoundedPatterns, or the lua_ names would hold
    // the bounded functions and the comparison would prove nothing.
    luaL_dostring(lua, "lua_find, lua_match, lua_gmatch, lua_gsub = string.find, string.match, string.gmatch, "
                       "string.gsub");
    NLuaSandbox::OpenFiles(lua);
    NLuaSandbox::TextOnlyLoaders(lua);
    NLuaSandbox::BoundedPatterns(lua, CountingPoll);
    g_polledSteps = 0;
    g_stopAtPoll = false;
  }
  ~CSandboxState() { lua_close(lua); }
  // Runs `code`; "" when it ran, else the error text.
  std::string Run(const std::string& code)
  {
    // Syntax errors and runtime errors both end up here, since the macro loads the chunk and then
    // calls it protected. The text is passed as a C string, so a script must write a zero byte as
    // a Lua escape.
    if (luaL_dostring(lua, code.c_str()) == LUA_OK)
      return "";
    // Copied before the pop, because Lua may collect the string once it leaves the stack. An error
    // value that is neither string nor number becomes "?".
    std::string error = lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "?";
    lua_pop(lua, 1);
    // An empty error text also turns into "?", so "" can only mean success.
    return error.empty() ? "?" : error;
  }
  // The value of a global as text.
  std::string Global(const char* name)
  {
    lua_getglobal(lua, name);
    const char* text = lua_tostring(lua, -1);
    // Numbers come back as text, but booleans and tables give "?". That is why the scripts wrap
    // such results in tostring before storing them.
    std::string value = text != nullptr ? text : (lua_isnil(lua, -1) ? "nil" : "?");
    lua_pop(lua, 1);
    return value;
  }
  lua_State* lua;
};

// Each call is made with the bounded function and Lua's own; both must answer the same values, or
// both fail.
TEST(NLuaSandboxPatterns, AnswerAsLuasOwnMatcher)
{
  CSandboxState state;
  // pack keeps pcall's success flag apart from the values and counts them with select, so trailing
  // nils matter too. When both calls fail they count as equal, whatever their messages say. Each
  // disagreement is noted with the function and case number, as in 'gsub 3'.
  ASSERT_EQ(state.Run(R"(
    local function pack(ok, ...) return {ok = ok, n = select('#', ...), ...} end
    local function same(a, b)
      if a.ok ~= b.ok then return false end
      if not a.ok then return true end
      if a.n ~= b.n then return false end
      for i = 1, a.n do if a[i] ~= b[i] then return false end end
      return true
    end
    local function all(iterate, s, p)
      local out = {}
      for a, b, c in iterate(s, p) do out[#out + 1] = tostring(a) .. '|' .. tostring(b) .. '|' .. tostring(c) end
      return table.concat(out, ';')
    end
    local cases = {
      {'hello world', 'o w'}, {'hello world', 'l+'}, {'hello world', 'l-o'}, {'hello', 'x*'},
      {'hello', '^h(.)(l+)'}, {'hello', '()ll()'}, {'hello', 'o$'}, {'hello', '^$'}, {'', '^$'},
      {'a.b', '.', 1, true}, {'a.b', '%.'}, {'key = value', '^(%w+)%s*=%s*(%w+)$'},
      {'THE (quick) fox', '%b()'}, {'THE (quick) fox', '%f[%a]%a+'}, {'abcabc', '(abc)%1'},
      {'x = [[a]] y', '%[(=*)%[(.-)%]%1%]'}, {'2024-01-31', '(%d+)-(%d+)-(%d+)'}, {'aaa', 'a?a?a?aaa'},
      {'hello', 'l', -2}, {'hello', 'l', 10}, {'hello', '', 3}, {'hello', 'h', -10},
      {'[x]', '[%]]'}, {'a-b', '[a-]'}, {'tab\there', '%c'}, {'MiXeD', '%u%l'}, {'z\0z', '%z'},
      {'hello', '[^aeiou]+'}, {'hello', '%'}, {'hello', '[a'}, {'hello', '(()'}, {'hello', '%1'},
      {'hello', '%b'}, {'hello', '%f'}, {'hello', '(h)(e)(l)(l)(o)'},
    }
    bad = {}
    for i, c in ipairs(cases) do
      local s, p, init, plain = c[1], c[2], c[3], c[4]
      if not same(pack(pcall(string.find, s, p, init, plain)), pack(pcall(lua_find, s, p, init, plain))) then
        bad[#bad + 1] = 'find ' .. i end
      if not same(pack(pcall(string.match, s, p, init)), pack(pcall(lua_match, s, p, init))) then
        bad[#bad + 1] = 'match ' .. i end
      for _, r in ipairs({'<%0>', '%1%1', '%%', string.upper, {hello = 'HI', l = false}, 7}) do
        if not same(pack(pcall(string.gsub, s, p, r)), pack(pcall(lua_gsub, s, p, r))) then
          bad[#bad + 1] = 'gsub ' .. i end
      end
      if not same(pack(pcall(string.gsub, s, p, 'x', 1)), pack(pcall(lua_gsub, s, p, 'x', 1))) then
        bad[#bad + 1] = 'gsub once ' .. i end
      if not same(pack(pcall(all, string.gmatch, s, p)), pack(pcall(all, lua_gmatch, s, p))) then
        bad[#bad + 1] = 'gmatch ' .. i end
    end
    bad = table.concat(bad, ', ')
  )"),
            "");
  EXPECT_EQ(state.Global("bad"), "");
  // Methods of strings reach the same functions.
  EXPECT_EQ(state.Run("method = ('a=1'):match('(%w)=(%d)')"), "");
  // The match yields two captures, "a" and "1"; assigning to a single global keeps the first.
  EXPECT_EQ(state.Global("method"), "a");
}

TEST(NLuaSandboxPatterns, BacktrackingEndsWithAMessageAndLinearWorkDoesNot)
{
  CSandboxState state;
  // Lua's own matcher would take far longer than the age of the universe here.
  const std::string error = state.Run("string.find(string.rep('a', 3000), string.rep('a*', 30) .. 'b')");
  EXPECT_NE(error.find(NLuaSandbox::kPatternTooComplexMessage), std::string::npos) << error;
  EXPECT_GE(g_polledSteps, NLuaSandbox::kPatternBaseSteps);
  for (const char* call : {"string.match(s, string.rep('(.-)', 20) .. 'x$')", "string.gsub(s, '(a*)*b', '')",
                           "for m in string.gmatch(s, 'a*a*a*a*a*b') do end"}) {
    SCOPED_TRACE(call);
    // The subject is built inside each chunk because a local does not outlive its chunk. All three
    // calls share one state, so this also shows that a failed match leaves it usable.
    const std::string code = std::string("local s = string.rep('a', 20000) ") + call;
    EXPECT_NE(state.Run(code).find(NLuaSandbox::kPatternTooComplexMessage), std::string::npos);
  }

  // A few MB of lines, split and rewritten in linear time, and a plain search that would be
  // quadratic done naively.
  EXPECT_EQ(state.Run("local s = string.rep('some line of text\\n', 200000) "
                      "lines = 0 for line in s:gmatch('[^\\n]+') do lines = lines + 1 end "
                      "local t, n = s:gsub('%f[%w]%w+', string.upper) replaced = n "
                      "local a = string.rep('a', 2000000) found = tostring(a:find(string.rep('a', 1000000) .. 'b', 1, "
                      "true))"),
            "");
  EXPECT_EQ(state.Global("lines"), "200000");
  // Each of the 200000 lines has four words, and the frontier pattern matches once per word:
  // 800000 replacements.
  EXPECT_EQ(state.Global("replaced"), "800000");
  // The needle is a million a's and a b, the subject two million a's. Comparing naively at each of
  // the million possible starts would take about 10^12 steps.
  EXPECT_EQ(state.Global("found"), "nil");
}

TEST(NLuaSandboxPatterns, ThePollCanEndAMatchInTheMiddle)
{
  CSandboxState state;
  // Set after the state is built, since its constructor clears the flag.
  g_stopAtPoll = true;
  const std::string error = state.Run("string.find(string.rep('a', 3000), string.rep('a*', 30) .. 'b')");
  EXPECT_NE(error.find("stopped by the poll"), std::string::npos) << error;
  // The total equals one poll interval, so the first poll ended the match and no further steps
  // were reported.
  EXPECT_EQ(g_polledSteps, NLuaSandbox::kPatternPollSteps);
}

class NLuaSandboxFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder = fs::temp_directory_path() / ("talvo-sandbox-" + std::to_string(getpid()));
    // Clears what an earlier run with the same id may have left; mkfifo and the symlinks fail on
    // names that exist.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "file.txt") << "one\ntwo\n";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "file.txt", folder / "link");
    fs::create_symlink("/dev/zero", folder / "devlink");
    socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Zero-filled, so the path copied in below stays terminated; the strict size check leaves room
    // for that last zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's file in the folder. Nothing listens on it.
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  void TearDown() override
  {
    close(socketFd);
    fs::remove_all(folder);
  }
  // The result is pasted into single-quoted Lua strings, so the folder's path must hold no quote
  // or backslash.
  std::string Path(const char* name) const { return (folder / name).string(); }

  fs::path folder;
  int socketFd = -1;
};

TEST_F(NLuaSandboxFiles, ScriptsOpenRegularFilesOnly)
{
  struct CCase {
    std::string path;
    const char* mode;
    bool opens;
  };
  const CCase cases[] = {
      {Path("file.txt"), "r", true},
      {Path("file.txt"), "a+", true},
      {Path("link"), "rb", true},
      {Path("new.txt"), "w", true},
      {"/proc/self/mem", "r+b", false},
      {"/proc/self/mem", "rb", false},
      {"/proc/self/status", "r", false},
      {"/dev/null", "w", false},
      {"/dev/zero", "r", false},
      {Path("devlink"), "r", false},
      {"/sys/kernel", "r", false},
      {folder.string(), "r", false},
      // Neither blocks for want of a peer.
      {Path("fifo"), "r", false},
      {Path("fifo"), "w", false},
      {Path("fifo"), "r+", false},
      {Path("socket"), "r", false},
      {Path("missing"), "r", false},
  };
  CSandboxState state;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.path + " " + c.mode);
    const auto started = std::chrono::steady_clock::now();
    // io.open returns nil and a message on refusal. The message defaults to '' so that a
    // successful open does not leave the previous case's text behind.
    ASSERT_EQ(state.Run("local f, message = io.open('" + c.path + "', '" + c.mode +
                        "') opened = tostring(f ~= nil) said = message or '' if f then f:close() end"),
              "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(state.Global("opened"), c.opens ? "true" : "false");
    const std::string message = state.Global("said");
    // The missing file fails because it is absent, not because of its kind, so its message is not
    // compared.
    if (!c.opens && c.path != Path("missing")) {
      EXPECT_NE(message.find(NLuaSandbox::kNotRegularFileMessage), std::string::npos) << message;
    }
  }
  // A malformed mode raises an error instead of returning nil and a message, so it shows up in
  // Run's result.
  EXPECT_NE(state.Run("io.open('x', 'rw')").find("invalid mode"), std::string::npos);
}

TEST_F(NLuaSandboxFiles, WritesReadsAndLinesWorkOnRegularFiles)
{
  CSandboxState state;
  // Mode 'w' drops the two lines SetUp wrote. Each handle is closed before the next open, so
  // buffered text has reached the file by then.
  ASSERT_EQ(state.Run("local f = assert(io.open('" + Path("file.txt") +
                      "', 'w')) f:write('a\\nb\\nc') f:close() "
                      "local g = assert(io.open('" +
                      Path("file.txt") +
                      "', 'a')) g:write('\\nd') g:close() "
                      "collected = {} for line in io.lines('" +
                      Path("file.txt") +
                      "') do collected[#collected + 1] = line end collected = table.concat(collected, ',') "
                      "local h = io.open('" +
                      Path("file.txt") + "') whole = h:read('*a') closed = tostring(h:close())"),
            "");
  EXPECT_EQ(state.Global("collected"), "a,b,c,d");
  EXPECT_EQ(state.Global("whole"), "a\nb\nc\nd");
  EXPECT_EQ(state.Global("closed"), "true");
  // io.lines raises on what it may not open, and closes its file at the end.
  for (const std::string& path : {Path("fifo"), std::string("/proc/self/mem"), Path("missing")}) {
    SCOPED_TRACE(path);
    EXPECT_NE(state.Run("for line in io.lines('" + path + "') do end"), "");
  }
  // Each round reads one character, then the rest of its line: "a" and "", and so on. On the last
  // line "d" is followed by nil, yet the round counts because the loop only tests the first value,
  // which gives 4.
  ASSERT_EQ(state.Run("local n = 0 for a, b in io.lines('" + Path("file.txt") +
                      "', 1, '*l') do n = n + 1 end pairs_read = n"),
            "");
  EXPECT_EQ(state.Global("pairs_read"), "4");
}

TEST(NLuaSandboxLoaders, OnlyTextChunksLoad)
{
  CSandboxState state;
  // The string starts with the escape byte and "Lua", the mark of a precompiled chunk. It is tried
  // directly, through loadstring, with mode 'b' and through a reader function that hands it over
  // once and then ends. A refused load returns nil first, which tostring turns into "nil".
  ASSERT_EQ(state.Run("dump = tostring(string.dump) "
                      "local bytecode = '\\27Lua\\82\\0\\1\\4\\8\\4\\8\\0' "
                      "a = tostring(load(bytecode)) b = tostring(loadstring(bytecode)) "
                      "c = tostring(load(bytecode, 'x', 'b')) "
                      "local parts = {bytecode} d = tostring(load(function() return table.remove(parts) end)) "
                      "e = load('return 1 + 1')() f = loadstring('return 2 + 2')() "
                      "g = load('return x', 'chunk', 'bt', {x = 5})()"),
            "");
  EXPECT_EQ(state.Global("dump"), "nil");
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_EQ(state.Global(name), "nil") << name;
  EXPECT_EQ(state.Global("e"), "2");
  EXPECT_EQ(state.Global("f"), "4");
  // Mode 'bt' still accepts text, and the fourth argument is the chunk's environment, so x is 5
  // there.
  EXPECT_EQ(state.Global("g"), "5");
}

}
