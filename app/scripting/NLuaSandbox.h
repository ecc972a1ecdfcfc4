#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// The parts of a script state that would otherwise let a script leave its sandbox or stall its
// thread where no hook reaches it: opening files, loading chunks and matching string patterns.
// Install after the standard libraries are open, inside a protected call.
namespace NLuaSandbox {

// Called by the pattern functions every few thousand steps with the steps done since the last
// call; it may raise a Lua error (a stop request, the run's instruction cap). Never null.
using CPatternPoll = void (*)(lua_State* lua, std::uint64_t steps);

// Steps one pattern call may take: a base plus a share per byte of its subject, so that a
// pattern that runs in linear time never meets the cap, and one that backtracks on a short text
// meets it within a fraction of a second.
constexpr std::uint64_t kPatternBaseSteps = std::uint64_t(1) << 22;
constexpr std::uint64_t kPatternStepsPerByte = 64;
// Steps between two polls.
constexpr std::uint64_t kPatternPollSteps = std::uint64_t(1) << 16;

// Replaces io.open and io.lines (when the io table has them) with functions that open regular
// files of the disk only (no FIFO, socket, device, directory, nor anything in /proc, /sys and the
// kernel's other pseudo file systems), checked on the opened descriptor; a FIFO is opened without
// waiting for its peer and refused. io.open answers nil and a message; io.lines raises it.
void OpenFiles(lua_State* lua);
// Makes load and loadstring text-only and removes string.dump.
void TextOnlyLoaders(lua_State* lua);
// Replaces string.find, string.match, string.gmatch and string.gsub by the same matcher with a
// step budget (kPatternBaseSteps + kPatternStepsPerByte per subject byte); `poll` is called every
// kPatternPollSteps steps. A plain find runs in linear time.
void BoundedPatterns(lua_State* lua, CPatternPoll poll);

// Replaces string.rep by one that makes its result in one allocation and calls `poll` while it
// copies (a step per kRepBytesPerStep bytes): an empty piece repeated two billion times returns at
// once, and a long result can be stopped and counts against the instruction cap.
void BoundedRep(lua_State* lua, CPatternPoll poll);
constexpr std::uint64_t kRepBytesPerStep = 64;
// Replaces setmetatable by one that refuses a metatable with a "__gc" field: Lua runs finalizers
// with the hooks off, where neither a stop nor a cap reaches them, also while the state closes.
void NoFinalizers(lua_State* lua);
// Replaces io.read and io.lines() (both on standard input) by readers that wait for input in short
// slices and call `poll` between them, so that a stop or a quit ends a script waiting for a line
// that never comes. Reads "*l", "*L", "*n", "*a" and counts, as Lua's do.
void InterruptibleInput(lua_State* lua, CPatternPoll poll);
// How long one wait for standard input lasts before `poll` is called.
constexpr int kInputWaitMilliseconds = 50;

// Texts of the system.
extern const char* const kNotRegularFileMessage;
extern const char* const kPatternTooComplexMessage;
extern const char* const kFinalizerMessage;

}
