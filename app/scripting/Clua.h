#pragma once

#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;
class CFeature;
class CScriptHost;

// The bridge between Lua 5.2 and the application: every root feature is a global function of a
// script; a call posts the feature with one converted parameter value, blocks until the queue has
// published its command and answers the output. Also the one conversion between the value tree and
// Lua, and the evaluation of what users type into number fields.
//
// Every run and every evaluation owns a fresh Lua state from creation to close. Scripts get a
// reduced library set (no process execution, no C modules, no debug library, text chunks only),
// and a count hook and a memory cap end a runaway run with a message.
//
// Lua raises its errors with longjmp: no function below lets a Lua error cross a C++ object that
// needs its destructor, and no C++ exception crosses Lua's own frames.
class Clua {
public:
  // Caps of one Lua state: instructions run (counted by the hook) and bytes allocated.
  struct CLimits {
    std::uint64_t instructions;
    std::size_t memory;
  };
  // A script may drive a long pipeline; an expression is one short formula typed into a field.
  static constexpr CLimits kScriptLimits{std::uint64_t(1) << 36, std::size_t(1) << 30};
  static constexpr CLimits kExpressionLimits{100000, std::size_t(4) << 20};

  // One root feature as scripts see it, taken on the UI thread when a run starts (the feature tree
  // belongs to that thread).
  struct CFeatureName {
    std::string scriptingName;
    // The same name with "K7f" in place of "Jix".
    std::string alias;
    JIXIDS id = JIXID_NONE;
    // The feature's parameter is one text (a path, a data path): a single string argument stays a
    // string even when it reads as a number.
    bool takesString = false;
  };
  // The direct children of the root feature (the application object), in registration order (UI thread).
  static std::vector<CFeatureName> RootFeatures(const CFeature& root);

  // Runs the script text to its end in a new state with the root features as globals; Lua errors
  // and the caps are logged as error lines. A C++ exception raised on this thread by a feature call
  // (converting its argument, out of memory) ends the script and leaves this function.
  static void ExecuteScript(CScriptHost& app, const std::string& script, const std::vector<CFeatureName>& features,
                            const CLimits& limits = kScriptLimits);
  // The function behind every feature global (one upvalue: the name it was registered under).
  static int JIXFeat(lua_State* lua);
  // Lua's print: argument 1 as a comment line of the script log.
  static int Print(lua_State* lua);

  // Evaluates what a number field holds: "return " .. expression, in a state holding only the math
  // library, text mode, small caps. A number (or a text that reads as one) gives an int when it is
  // integral within 32 bits, else a double; another text a string; a boolean a bool; anything else,
  // a syntax error, a runtime error or a cap reached gives an empty value. Any thread.
  static NJIX::CRef EvalExpression(const std::string& expression);

  // --- conversions (absolute stack indices)
  // Pushes exactly one Lua value for the value (nil for none, extended types and empty children).
  static void ValToLua(lua_State* lua, const NJIX::CVal& value);
  // A new table value from the Lua table at `index`; the stack is left as found. Nested lists of
  // integers, numbers or strings become ints, doubles or strings values, other tables tables; a
  // pair holding a function or userdata is skipped with an error line. CEx when tables nest too
  // deeply (or hold themselves).
  static NJIX::CRef LuaTableToVal(lua_State* lua, int index);
  static std::vector<int> LuaTableToVectorInts(lua_State* lua, int index);
  static std::vector<double> LuaTableToVectorNumbers(lua_State* lua, int index);
  static std::vector<std::string> LuaTableToVectorStrings(lua_State* lua, int index);
  static bool IsTableEmpty(lua_State* lua, int index);
  static bool IsVectorInt(lua_State* lua, int index);
  static bool IsVectorNumbers(lua_State* lua, int index);
  static bool IsVectorString(lua_State* lua, int index);

  // Texts of the system.
  static const char* const kStopMessage;
  static const char* const kBadValueMessage;
};
