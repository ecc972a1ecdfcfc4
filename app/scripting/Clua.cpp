#include "app/scripting/Clua.h"

#include "app/base/CAppPort.h"
#include "app/base/NLogText.h"
#include "app/commands/CCommandHandler.h"
#include "app/scripting/CFeature.h"
#include "app/scripting/CScriptHost.h"
#include "app/scripting/NLuaSandbox.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/library/CTalvoUV.h"

#include <lua.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <locale>
#include <new>
#include <sstream>
#include <unordered_map>

const char* const Clua::kStopMessage = "Script execution has been stopped by User";
const char* const Clua::kErrorPrefix = "ERROR: ";
const char* const Clua::kInstructionCapVariable = "TALVO_SCRIPT_INSTRUCTION_CAP";
const char* const Clua::kBadValueMessage =
    "JIX LuaTableToDyData : cannot handle this data type (maybe there is nil a value ?)";

namespace {

// The hook runs every this many instructions: often enough that a stop request ends a pure Lua loop
// at once, rarely enough to cost nothing.
constexpr int kScriptHookPeriod = 10000;
constexpr int kExpressionHookPeriod = 1000;
// Deeper nesting than this is no parameter table: most likely a table that holds itself.
constexpr int kMaxNesting = 100;
// Bytes of printed lines a script may have on their way to the log window before its next print
// waits for them (in slices, so that a stop still reaches it).
constexpr std::size_t kLogBacklogBytes = std::size_t(4) << 20;
constexpr std::chrono::milliseconds kLogWaitSlice{50};
// What a feature call hands out lives outside the script's heap: the parameter value, its posted
// copy and its Lua line for the logs. It counts this many times its text against the memory cap.
constexpr std::size_t kPassedOutCopies = 3;

// What one state may still use, and the run it belongs to (none for an expression). The allocator's
// user data, so that every Lua callback finds it without touching the stack.
struct CBudget {
  Clua::CLimits limits{};
  std::size_t used = 0;
  bool memoryRefused = false;
  std::uint64_t instructions = 0;
  int hookPeriod = kScriptHookPeriod;
  struct CRun* run = nullptr;
};

// One script run.
struct CRun {
  CScriptHost& app;
  std::unordered_map<std::string, const Clua::CFeatureName*> features;
  // Once taken, a stop holds for the rest of the run: a script that catches it ends at the next
  // feature call or hook anyway.
  bool stopped = false;
  // Filled by the C++ half of a feature call for the Lua half, which raises or pushes it after
  // every C++ object of the call is gone.
  std::string error;
  NJIX::CRef result;
  std::exception_ptr escaped;
};

// What a block costs the process: the allocator rounds it up and keeps a header word beside it.
std::size_t Footprint(void* block)
{
  return malloc_usable_size(block) + sizeof(std::size_t);
}

void* LimitedAlloc(void* userData, void* block, std::size_t oldSize, std::size_t newSize)
{
  auto& budget = *static_cast<CBudget*>(userData);
  const std::size_t old = block != nullptr ? Footprint(block) : 0;
  if (newSize == 0) {
    std::free(block);
    budget.used -= old;
    return nullptr;
  }
  // Lua relies on a shrink never failing. Growing may hold the old block and the new one at once.
  const bool grows = block == nullptr || newSize > oldSize;
  const std::size_t needed = newSize + 2 * sizeof(std::size_t);
  if (grows && (needed > budget.limits.memory || budget.used + needed > budget.limits.memory)) {
    budget.memoryRefused = true;
    return nullptr;
  }
  void* grown = std::realloc(block, newSize);
  if (grown != nullptr)
    budget.used = budget.used - old + Footprint(grown);
  return grown;
}

CBudget& BudgetOf(lua_State* lua)
{
  void* userData = nullptr;
  lua_getallocf(lua, &userData);
  return *static_cast<CBudget*>(userData);
}

// The run of a script state; null for any other state.
CRun* RunOf(lua_State* lua)
{
  void* userData = nullptr;
  return lua_getallocf(lua, &userData) == LimitedAlloc ? static_cast<CBudget*>(userData)->run : nullptr;
}

// Raises `message` as it is (no position prefix). Call only where no C++ object needs destroying.
int Raise(lua_State* lua, const char* message)
{
  lua_pushstring(lua, message);
  return lua_error(lua);
}

const char* const kInstructionsMessage =
    "Script stopped: it ran too many Lua instructions without ending (an endless loop?)";
const char* const kMemoryMessage = "Script stopped: it needed more memory than a script may use";

void CountHook(lua_State* lua, lua_Debug*);

// Raises the end of a run from the hook. From now on the hook fires at every instruction of this
// coroutine, so that a script that catches the error in a loop meets it again at once, outside its
// protected call, until nothing catches it any more.
void EndRun(lua_State* lua, const char* message)
{
  lua_sethook(lua, CountHook, LUA_MASKCOUNT, 1);
  Raise(lua, message);
}

// Ends the run when it was stopped or has used up its instructions.
void CheckBudget(lua_State* lua)
{
  CBudget& budget = BudgetOf(lua);
  if (budget.run != nullptr) {
    CRun& run = *budget.run;
    if (run.app.IsScriptAborted() || run.app.TakeScriptStop())
      run.stopped = true;
    if (run.stopped) {
      EndRun(lua, Clua::kStopMessage);
      return;
    }
  }
  if (budget.instructions > budget.limits.instructions)
    EndRun(lua, kInstructionsMessage);
}

void CountHook(lua_State* lua, lua_Debug*)
{
  BudgetOf(lua).instructions += std::uint64_t(BudgetOf(lua).hookPeriod);
  CheckBudget(lua);
}

// Pattern steps run in C where the hook does not reach: they count as instructions, and a stop
// reaches them here.
void PatternPoll(lua_State* lua, std::uint64_t steps)
{
  BudgetOf(lua).instructions += steps;
  CheckBudget(lua);
}

// The line of the script code that called the running C function.
int CallerLine(lua_State* lua)
{
  lua_Debug info{};
  if (lua_getstack(lua, 1, &info) == 0 || lua_getinfo(lua, "l", &info) == 0)
    return -1;
  return info.currentline;
}

// Whether the value at `index` is a number or a text that reads as one; its value in `number`.
bool ReadNumber(lua_State* lua, int index, double& number)
{
  const int type = lua_type(lua, index);
  if (type != LUA_TNUMBER && type != LUA_TSTRING)
    return false;
  int isNumber = 0;
  number = lua_tonumberx(lua, index, &isNumber);
  return isNumber != 0;
}

// -0 is no int: as one it would lose its sign, and a logged -0 would replay as 0.
bool IsInt32(double number)
{
  return std::floor(number) == number && number >= double(INT_MIN) && number <= double(INT_MAX) &&
         !(number == 0.0 && std::signbit(number));
}

NJIX::CRef NumberValue(double number)
{
  return IsInt32(number) ? NJIX::CRef(int(number)) : NJIX::CRef(number);
}

// The characters of the text at `index` up to the first zero byte (never converts a number in
// place, which would allocate and confuse a traversal).
std::string TextAt(lua_State* lua, int index)
{
  const char* text = lua_type(lua, index) == LUA_TSTRING ? lua_tostring(lua, index) : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

// Child name of a key: a text unchanged, anything else as a number in the stream's default form.
std::string KeyName(lua_State* lua, int index)
{
  if (lua_type(lua, index) == LUA_TSTRING)
    return TextAt(lua, index);
  int isNumber = 0;
  const double number = lua_type(lua, index) == LUA_TNUMBER ? lua_tonumberx(lua, index, &isNumber) : 0.0;
  std::ostringstream name;
  name.imbue(std::locale::classic());
  name << (isNumber != 0 ? number : 0.0);
  return name.str();
}

// Visits every pair of the table at absolute `index` until `visit` (key at -2, value at -1)
// answers false; the stack is left as found. False when a pair failed.
template <class Visit>
bool EveryPair(lua_State* lua, int index, Visit visit)
{
  if (!lua_checkstack(lua, 3))
    throw std::bad_alloc();
  lua_pushnil(lua);
  while (lua_next(lua, index) != 0) {
    if (!visit()) {
      lua_pop(lua, 2);
      return false;
    }
    lua_pop(lua, 1);
  }
  return true;
}

// The key test the three list tests share: a number, or a text that reads as one, not below 0.
bool IsListKey(lua_State* lua)
{
  double key = 0.0;
  return ReadNumber(lua, -2, key) && key >= 0.0;
}

NJIX::CRef TableToVal(lua_State* lua, int index, CRun* run, int depth);

// The value of a table's pair (at the top of the stack); empty for a type that does not convert.
NJIX::CRef PairValue(lua_State* lua, CRun* run, int depth)
{
  const int top = lua_gettop(lua);
  switch (lua_type(lua, top)) {
  case LUA_TBOOLEAN:
    return NJIX::CRef(lua_toboolean(lua, top) != 0);
  case LUA_TNUMBER:
    return NumberValue(lua_tonumberx(lua, top, nullptr));
  case LUA_TSTRING:
    return NJIX::CRef(TextAt(lua, top));
  case LUA_TTABLE:
    if (Clua::IsTableEmpty(lua, top))
      return NJIX::CRef(NJIX::VT_TABLE);
    if (Clua::IsVectorInt(lua, top))
      return NJIX::CRef(Clua::LuaTableToVectorInts(lua, top));
    if (Clua::IsVectorNumbers(lua, top))
      return NJIX::CRef(Clua::LuaTableToVectorNumbers(lua, top));
    if (Clua::IsVectorString(lua, top))
      return NJIX::CRef(Clua::LuaTableToVectorStrings(lua, top));
    return TableToVal(lua, top, run, depth + 1);
  default:
    return NJIX::CRef();
  }
}

NJIX::CRef TableToVal(lua_State* lua, int index, CRun* run, int depth)
{
  if (depth > kMaxNesting)
    throw NJIX::CEx("A Lua table given to a feature nests more than " + std::to_string(kMaxNesting) +
                    " levels deep (does it hold itself?)");
  NJIX::CRef table(NJIX::VT_TABLE, NJIX::VP_NONE);
  EveryPair(lua, index, [&] {
    NJIX::CRef child = PairValue(lua, run, depth);
    if (!child) {
      if (run != nullptr)
        run->app.LogE(Clua::kBadValueMessage);
      return true;
    }
    table->Add(KeyName(lua, -2), std::move(child), true);
    return true;
  });
  return table;
}

// Bytes a value holds (texts, names, lists), as a measure of what it costs outside the script.
std::size_t PayloadBytes(const NJIX::CVal& value)
{
  switch (value.GetType()) {
  case NJIX::VT_STRING:
    return value.GetString().size();
  case NJIX::VT_STRINGS: {
    std::size_t bytes = 0;
    for (const std::string& text : value.GetStrings())
      bytes += text.size() + sizeof(std::string);
    return bytes;
  }
  case NJIX::VT_INTS:
    return value.GetInts().size() * sizeof(int);
  case NJIX::VT_DOUBLES:
    return value.GetDoublesStrict().size() * sizeof(double);
  case NJIX::VT_FLOATS:
    return value.GetFloatsStrict().size() * sizeof(float);
  case NJIX::VT_TABLE: {
    std::size_t bytes = 0;
    for (const NJIX::CTable::CElem& child : value.GetTable().GetElems())
      bytes += child.GetName().size() + sizeof(std::string) + (child.Ref() ? PayloadBytes(*child.Ref()) : 0);
    return bytes;
  }
  default:
    return sizeof(double);
  }
}

// Whether `bytes` handed out of the script still fit under its memory cap beside its heap.
bool FitsUnderCap(lua_State* lua, std::size_t bytes)
{
  const CBudget& budget = BudgetOf(lua);
  return bytes <= budget.limits.memory && budget.used <= budget.limits.memory - bytes;
}

// --- the C++ half of a feature call: everything that holds C++ objects, no Lua error raised.

// The parameter value of a call's one argument.
NJIX::CRef ArgumentValue(lua_State* lua, CRun& run, const Clua::CFeatureName& feature)
{
  const int type = lua_type(lua, 1);
  double number = 0.0;
  if (type == LUA_TSTRING && feature.takesString)
    return NJIX::CRef(TextAt(lua, 1));
  if (ReadNumber(lua, 1, number))
    return NumberValue(number);
  if (type == LUA_TSTRING)
    return NJIX::CRef(TextAt(lua, 1));
  if (type == LUA_TBOOLEAN)
    return NJIX::CRef(lua_toboolean(lua, 1) != 0);
  // The top-level table is a table also when it is a list.
  if (type == LUA_TTABLE)
    return TableToVal(lua, 1, &run, 0);
  return NJIX::CRef(NJIX::VT_NONE);
}

enum FEAT_OUTCOME { FEAT_RESULT, FEAT_RAISE };

// Keeps the exception in flight for the script thread and its text for the Lua error that ends the
// script. Call only inside a catch handler.
void KeepException(CRun& run)
{
  run.escaped = std::current_exception();
  try {
    throw;
  } catch (const NJIX::CEx& error) {
    run.error = error.Msg();
  } catch (const std::exception& error) {
    run.error = error.what();
  } catch (...) {
    run.error = "Unknown exception";
  }
}

FEAT_OUTCOME FeatureCall(lua_State* lua, CRun& run)
{
  run.result = NJIX::CRef();
  run.escaped = nullptr;
  try {
    if (run.app.IsScriptAborted() || run.app.TakeScriptStop())
      run.stopped = true;
    if (run.stopped) {
      run.error = Clua::kStopMessage;
      return FEAT_RAISE;
    }
    std::string name = TextAt(lua, lua_upvalueindex(1));
    if (name.size() > 3 && name.compare(0, 3, "K7f") == 0)
      name = "Jix" + name.substr(3);
    const auto found = run.features.find(name);
    if (found == run.features.end())
      throw NJIX::CEx("The feature " + name + " does not exist");
    const Clua::CFeatureName& feature = *found->second;
    if (lua_gettop(lua) > 1) {
      run.error = "Lua message for line number " + std::to_string(CallerLine(lua)) + ": function " + name +
                  "() doens't take more than one parameter.\n";
      return FEAT_RAISE;
    }
    const NJIX::CRef params =
        lua_gettop(lua) == 0 ? NJIX::CRef(NJIX::VT_NONE) : ArgumentValue(lua, run, feature);
    if (!FitsUnderCap(lua, kPassedOutCopies * PayloadBytes(*params))) {
      BudgetOf(lua).memoryRefused = true;
      run.error = kMemoryMessage;
      return FEAT_RAISE;
    }
    std::future<NJIX::CRef> published = run.app.GetHandler().PostWithTicket(feature.id, *params, true);
    NJIX::CRef output;
    try {
      output = published.get();
    } catch (const std::future_error&) {
      // Dropped without an answer: the command produced nothing for us.
    }
    if (!output)
      output = NJIX::CRef(NJIX::VT_TABLE);
    // The value commands (get, count, item names) answer a plain value, not a table with keys:
    // the script receives it as it is.
    const bool table = output->IsTable();
    // A failure is raised whichever form the command gave it: its own error line, a box, or the
    // library task's report (a failed load).
    if (table && (output->Exists("Error") || output->Exists("ErrorBox") ||
                  (output->Exists("LibOutput") && NJIX::CTalvoUV::HasError(output->Ref("LibOutput"))))) {
      run.error = "Please check script line number " + std::to_string(CallerLine(lua)) + "\n";
      return FEAT_RAISE;
    }
    run.result = table && output->Exists("LibOutput") ? output->Ref("LibOutput") : output;
    return FEAT_RESULT;
  } catch (...) {
    // Reported by the script thread once the script has ended.
    KeepException(run);
  }
  return FEAT_RAISE;
}

// Pushes the call's result; false (an exception kept in the run) when a value could not be read.
bool PushResult(lua_State* lua, CRun& run)
{
  try {
    if (run.result)
      Clua::ValToLua(lua, *run.result);
    else
      lua_pushnil(lua);
    return true;
  } catch (...) {
    KeepException(run);
  }
  return false;
}

// Keeps only the listed fields of the global table `name`.
void KeepFields(lua_State* lua, const char* name, std::initializer_list<const char*> keep)
{
  lua_getglobal(lua, name);
  const int library = lua_gettop(lua);
  lua_newtable(lua);
  const int kept = lua_gettop(lua);
  for (const char* field : keep) {
    lua_getfield(lua, library, field);
    lua_setfield(lua, kept, field);
  }
  lua_setglobal(lua, name);
  lua_pop(lua, 1);
}

// Protected set-up of a script state: the allowed libraries, the feature globals, print.
int OpenScriptState(lua_State* lua)
{
  const auto& features = *static_cast<const std::vector<Clua::CFeatureName>*>(lua_touserdata(lua, 1));
  const std::pair<const char*, lua_CFunction> libraries[] = {
      {"_G", luaopen_base},     {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_IOLIBNAME, luaopen_io}, {LUA_OSLIBNAME, luaopen_os},      {LUA_STRLIBNAME, luaopen_string},
      {LUA_BITLIBNAME, luaopen_bit32}, {LUA_MATHLIBNAME, luaopen_math}};
  for (const auto& library : libraries) {
    luaL_requiref(lua, library.first, library.second, 1);
    lua_pop(lua, 1);
  }
  lua_pushnil(lua);
  lua_setglobal(lua, "dofile");
  lua_pushnil(lua);
  lua_setglobal(lua, "loadfile");
  NLuaSandbox::TextOnlyLoaders(lua);
  KeepFields(lua, LUA_IOLIBNAME, {"open", "lines", "read", "write", "close"});
  NLuaSandbox::OpenFiles(lua);
  KeepFields(lua, LUA_OSLIBNAME, {"time", "clock", "date", "getenv"});
  NLuaSandbox::BoundedPatterns(lua, PatternPoll);
  NLuaSandbox::BoundedRep(lua, PatternPoll);
  NLuaSandbox::NoFinalizers(lua);
  NLuaSandbox::InterruptibleInput(lua, PatternPoll);
  for (const Clua::CFeatureName& feature : features) {
    for (const std::string* name : {&feature.scriptingName, &feature.alias}) {
      lua_pushstring(lua, name->c_str());
      lua_pushcclosure(lua, Clua::JIXFeat, 1);
      lua_setglobal(lua, name->c_str());
    }
  }
  lua_pushcfunction(lua, Clua::Print);
  lua_setglobal(lua, "print");
  return 0;
}

int OpenExpressionState(lua_State* lua)
{
  luaL_requiref(lua, LUA_MATHLIBNAME, luaopen_math, 1);
  lua_pop(lua, 1);
  return 0;
}

// Closes the state on every path.
struct CStateCloser {
  lua_State* lua;
  ~CStateCloser()
  {
    if (lua != nullptr)
      lua_close(lua);
  }
};

// The text of the error value at the top of the stack.
std::string ErrorText(lua_State* lua)
{
  const char* text = lua_type(lua, -1) == LUA_TSTRING ? lua_tostring(lua, -1) : nullptr;
  return text != nullptr ? std::string(text) : std::string("(error object is not a string)");
}

}

// --- feature names

std::vector<Clua::CFeatureName> Clua::RootFeatures(const CFeature& root)
{
  std::vector<CFeatureName> names;
  for (const JIXIDS id : root.GetChildrenOrder()) {
    const CFeature& feature = root.GetFeat(id);
    CFeatureName name;
    name.scriptingName = feature.GetScriptingName();
    if (name.scriptingName.size() <= 3)
      continue;
    name.alias = "K7f" + name.scriptingName.substr(3);
    name.id = id;
    const NJIX::CRef& defaults = feature.GetDefaultParams();
    name.takesString = defaults && defaults->GetType() == NJIX::VT_STRING;
    names.push_back(std::move(name));
  }
  return names;
}

// --- scripts

bool Clua::ExecuteScript(CScriptHost& app, const std::string& script, const std::vector<CFeatureName>& features,
                         const CLimits& limits)
{
  CRun run{app, {}, false, {}, {}, {}};
  for (const CFeatureName& feature : features)
    run.features.emplace(feature.scriptingName, &feature);
  CBudget budget;
  budget.limits = limits;
  budget.hookPeriod = kScriptHookPeriod;
  budget.run = &run;

  CStateCloser state{lua_newstate(LimitedAlloc, &budget)};
  if (state.lua == nullptr)
    throw std::bad_alloc();
  lua_State* lua = state.lua;
  lua_sethook(lua, CountHook, LUA_MASKCOUNT, kScriptHookPeriod);
  lua_pushcfunction(lua, OpenScriptState);
  lua_pushlightuserdata(lua, const_cast<std::vector<CFeatureName>*>(&features));
  int status = lua_pcall(lua, 1, 0, 0);
  if (status == LUA_OK)
    status = luaL_loadbufferx(lua, script.data(), script.size(), "", "t");
  if (status == LUA_OK)
    status = lua_pcall(lua, 0, 0, 0);
  if (status == LUA_OK)
    return true;
  std::string message = ErrorText(lua);
  lua_pop(lua, 1);
  // The exception of a feature call, unless the script caught it and failed later of something else.
  if (run.escaped && message == run.error)
    std::rethrow_exception(run.escaped);
  if (status == LUA_ERRMEM && budget.memoryRefused)
    message = kMemoryMessage;
  app.LogE(kErrorPrefix + message);
  return false;
}

Clua::CLimits Clua::ScriptLimits()
{
  CLimits limits = kScriptLimits;
  // Tests make a runaway script end in moments; the variable can only lower the cap.
  if (const char* text = std::getenv(kInstructionCapVariable); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long long cap = std::strtoull(text, &end, 10);
    if (end != nullptr && *end == '\0' && cap > 0 && cap < limits.instructions)
      limits.instructions = cap;
  }
  return limits;
}

int Clua::JIXFeat(lua_State* lua)
{
  CRun& run = *BudgetOf(lua).run;
  const int arguments = lua_gettop(lua);
  if (FeatureCall(lua, run) == FEAT_RAISE) {
    lua_settop(lua, arguments);
    return Raise(lua, run.error.c_str());
  }
  if (!PushResult(lua, run)) {
    lua_settop(lua, arguments);
    return Raise(lua, run.error.c_str());
  }
  run.result = NJIX::CRef();
  return 1;
}

int Clua::Print(lua_State* lua)
{
  const int type = lua_type(lua, 1);
  std::size_t size = 0;
  // A number is converted in place, on a slot of our own.
  const char* text = type == LUA_TNUMBER || type == LUA_TSTRING ? lua_tolstring(lua, 1, &size) : "";
  CRun* run = RunOf(lua);
  if (run == nullptr)
    return 0;
  // The line ends at its first zero byte; the log keeps a head of a long one.
  const void* zero = std::memchr(text, '\0', size);
  const std::size_t length = zero != nullptr ? std::size_t(static_cast<const char*>(zero) - text) : size;
  const std::size_t kept = std::min(length, NLogText::kMaxLineBytes);
  // The copy on its way to the window counts against the cap; no C++ object is alive yet.
  if (!FitsUnderCap(lua, kept)) {
    BudgetOf(lua).memoryRefused = true;
    return Raise(lua, kMemoryMessage);
  }
  // A flood of lines waits for the window to take the earlier ones.
  while (!run->app.GetPort().WaitForLogRoom(kLogBacklogBytes, kLogWaitSlice))
    CheckBudget(lua);
  try {
    run->app.LogC(NLogText::Cut(std::string_view(text, length)));
  } catch (...) {
    // A line that cannot be queued is lost; the script goes on.
  }
  return 0;
}

// --- expressions

NJIX::CRef Clua::EvalExpression(const std::string& expression)
{
  CBudget budget;
  budget.limits = kExpressionLimits;
  budget.hookPeriod = kExpressionHookPeriod;
  CStateCloser state{lua_newstate(LimitedAlloc, &budget)};
  if (state.lua == nullptr)
    return NJIX::CRef(NJIX::VT_NONE);
  lua_State* lua = state.lua;
  lua_sethook(lua, CountHook, LUA_MASKCOUNT, kExpressionHookPeriod);
  lua_pushcfunction(lua, OpenExpressionState);
  if (lua_pcall(lua, 0, 0, 0) != LUA_OK)
    return NJIX::CRef(NJIX::VT_NONE);
  // One return statement and nothing after it: text that closes the chunk early is a syntax error.
  const std::string chunk = "return " + expression;
  if (luaL_loadbufferx(lua, chunk.data(), chunk.size(), "=expression", "t") != LUA_OK ||
      lua_pcall(lua, 0, 1, 0) != LUA_OK)
    return NJIX::CRef(NJIX::VT_NONE);
  double number = 0.0;
  // A field holds a finite number: "0/0" and "math.huge" are no values.
  if (ReadNumber(lua, -1, number))
    return std::isfinite(number) ? NumberValue(number) : NJIX::CRef(NJIX::VT_NONE);
  if (lua_type(lua, -1) == LUA_TSTRING)
    return NJIX::CRef(TextAt(lua, -1));
  if (lua_type(lua, -1) == LUA_TBOOLEAN)
    return NJIX::CRef(lua_toboolean(lua, -1) != 0);
  return NJIX::CRef(NJIX::VT_NONE);
}

// --- conversions

void Clua::ValToLua(lua_State* lua, const NJIX::CVal& value)
{
  if (!lua_checkstack(lua, 4))
    throw std::bad_alloc();
  // Lists: the Lua table is made first, with room for every element, so that filling it allocates
  // nothing while a copy of the elements is alive.
  const auto list = [&](std::size_t count, const auto& push) {
    lua_createtable(lua, int(count), 0);
    const int table = lua_gettop(lua);
    for (std::size_t i = 0; i < count; ++i) {
      push(i);
      lua_rawseti(lua, table, int(i + 1));
    }
  };
  const auto numbers = [&](std::size_t count, const auto& read) {
    lua_createtable(lua, int(count), 0);
    const int table = lua_gettop(lua);
    const auto values = read();
    for (std::size_t i = 0; i < values.size() && i < count; ++i) {
      lua_pushnumber(lua, lua_Number(values[i]));
      lua_rawseti(lua, table, int(i + 1));
    }
  };
  switch (value.GetType()) {
  case NJIX::VT_TABLE: {
    const NJIX::CTable& table = value.GetTable();
    lua_createtable(lua, 0, int(table.Size()));
    const int target = lua_gettop(lua);
    for (const NJIX::CTable::CElem& child : table.GetElems()) {
      lua_pushstring(lua, child.GetName().c_str());
      if (child.Ref())
        ValToLua(lua, *child.Ref());
      else
        lua_pushnil(lua);
      lua_rawset(lua, target);
    }
    return;
  }
  case NJIX::VT_INT:
    lua_pushnumber(lua, lua_Number(value.GetInt()));
    return;
  case NJIX::VT_FLOAT:
    lua_pushnumber(lua, lua_Number(value.GetFloat()));
    return;
  case NJIX::VT_DOUBLE:
    lua_pushnumber(lua, value.GetDouble());
    return;
  case NJIX::VT_STRING:
    lua_pushstring(lua, value.GetString().c_str());
    return;
  case NJIX::VT_BOOL:
    lua_pushboolean(lua, value.GetBool() ? 1 : 0);
    return;
  case NJIX::VT_INTS: {
    const std::vector<int>& ints = value.GetInts();
    list(ints.size(), [&](std::size_t i) { lua_pushnumber(lua, lua_Number(ints[i])); });
    return;
  }
  case NJIX::VT_FLOATS:
    numbers(value.GetFloatsStrict().size(), [&] { return value.GetFloats(); });
    return;
  case NJIX::VT_DOUBLES:
    numbers(value.GetDoublesStrict().size(), [&] { return value.GetDoubles(); });
    return;
  case NJIX::VT_STRINGS: {
    const std::vector<std::string>& strings = value.GetStrings();
    list(strings.size(), [&](std::size_t i) { lua_pushstring(lua, strings[i].c_str()); });
    return;
  }
  case NJIX::VT_BOOLS: {
    const std::vector<bool>& bools = value.GetBools();
    list(bools.size(), [&](std::size_t i) { lua_pushboolean(lua, bools[i] ? 1 : 0); });
    return;
  }
  case NJIX::VT_BOX3D: {
    const NJIX::CBox3D box = value.GetBox3D();
    const double corners[] = {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax(), box.GetZMin(), box.GetZMax()};
    list(6, [&](std::size_t i) { lua_pushnumber(lua, corners[i]); });
    return;
  }
  case NJIX::VT_VECTOR3D: {
    const NJIX::CVector3 vector = value.GetVector3D();
    const double xyz[] = {vector.x, vector.y, vector.z};
    list(3, [&](std::size_t i) { lua_pushnumber(lua, xyz[i]); });
    return;
  }
  case NJIX::VT_MATRIX3D: {
    const NJIX::CMatrix3 matrix = value.GetMatrix3D();
    list(9, [&](std::size_t i) { lua_pushnumber(lua, matrix[unsigned(i)]); });
    return;
  }
  case NJIX::VT_BOX2D: {
    const NJIX::CBox2D box = value.GetBox2D();
    const double corners[] = {box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax()};
    list(4, [&](std::size_t i) { lua_pushnumber(lua, corners[i]); });
    return;
  }
  default:
    lua_pushnil(lua);
    return;
  }
}

NJIX::CRef Clua::LuaTableToVal(lua_State* lua, int index)
{
  return TableToVal(lua, index, RunOf(lua), 0);
}

bool Clua::IsTableEmpty(lua_State* lua, int index)
{
  return EveryPair(lua, index, [] { return false; });
}

bool Clua::IsVectorInt(lua_State* lua, int index)
{
  return EveryPair(lua, index, [&] {
    double value = 0.0;
    return IsListKey(lua) && ReadNumber(lua, -1, value) && IsInt32(value);
  });
}

bool Clua::IsVectorNumbers(lua_State* lua, int index)
{
  return EveryPair(lua, index, [&] {
    double value = 0.0;
    return IsListKey(lua) && ReadNumber(lua, -1, value);
  });
}

bool Clua::IsVectorString(lua_State* lua, int index)
{
  return EveryPair(lua, index, [&] { return IsListKey(lua) && lua_type(lua, -1) == LUA_TSTRING; });
}

std::vector<int> Clua::LuaTableToVectorInts(lua_State* lua, int index)
{
  std::vector<int> values;
  EveryPair(lua, index, [&] {
    double value = 0.0;
    if (!IsListKey(lua) || !ReadNumber(lua, -1, value) || !IsInt32(value))
      return false;
    values.push_back(int(value));
    return true;
  });
  return values;
}

std::vector<double> Clua::LuaTableToVectorNumbers(lua_State* lua, int index)
{
  std::vector<double> values;
  EveryPair(lua, index, [&] {
    double value = 0.0;
    if (!IsListKey(lua) || !ReadNumber(lua, -1, value))
      return false;
    values.push_back(value);
    return true;
  });
  return values;
}

std::vector<std::string> Clua::LuaTableToVectorStrings(lua_State* lua, int index)
{
  std::vector<std::string> values;
  EveryPair(lua, index, [&] {
    if (!IsListKey(lua) || lua_type(lua, -1) != LUA_TSTRING)
      return false;
    values.push_back(TextAt(lua, -1));
    return true;
  });
  return values;
}
