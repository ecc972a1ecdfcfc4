/*
 * Replaces functions in a Lua state's io and string tables, the global loaders and setmetatable,
 * so that a script reaches only what these versions let through and long calls give up control at
 * intervals. The installers expect a state whose libraries are already open, and many replacements
 * keep the original function as an upvalue and forward to it after their own check. Pattern
 * matching, string.rep and standard input instead carry a poll callback as a light userdata
 * upvalue and report work to it, which lets the run be ended from inside one C call. The pattern
 * functions fill a CMatch through Begin, try start positions with the recursive Match, then push
 * the captures it recorded. Apart from one pushed-back input byte shared by the whole process,
 * state lives in the Lua stack, upvalues or locals.
 */
#include "app/scripting/NLuaSandbox.h"

#include <lua.hpp>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// Every function here may raise Lua errors (longjmp): none holds an object that needs destroying.

namespace NLuaSandbox {

const char* const kNotRegularFileMessage = "scripts may open regular files only";
const char* const kPatternTooComplexMessage =
    "string pattern needs too much work for its text (it backtracks too much): use a simpler pattern or a shorter "
    "text";
const char* const kFinalizerMessage =
    "__gc metamethods (finalizers) are not available to scripts: close or release the resource explicitly";

namespace {

// --- files

// The open(2) flags of an io.open mode ("r", "w", "a", each with an optional "+", then any "b").
// Truncation is left to after the check, so that opening a special file changes nothing.
bool ModeFlags(const char* mode, int& flags, bool& truncate)
{
  // The letter comes first, then an optional plus sign directly after it, then only "b"
  // characters. So "r+b" leaves "b" as the rest and passes, while "rb+" leaves "b+", of which
  // strspn accepts one character out of two, and is refused.
  const char kind = mode[0];
  const bool update = mode[1] == '+';
  const char* rest = mode + 1 + (update ? 1 : 0);
  if (std::strspn(rest, "b") != std::strlen(rest))
    return false;
  truncate = false;
  switch (kind) {
  case 'r':
    flags = update ? O_RDWR : O_RDONLY;
    return true;
  case 'w':
    // O_TRUNC is left out on purpose: the caller empties the file through the descriptor once it
    // has been checked.
    flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
    truncate = true;
    return true;
  case 'a':
    flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    return true;
  default:
    return false;
  }
}

// Whether the descriptor is a file of the disk: a regular file outside the kernel's pseudo file
// systems, whose "regular" files (/proc/self/mem, /sys/...) reach into processes and devices.
bool IsPlainFile(int fd)
{
  struct stat info {};
  // fstat looks at the opened object itself, so a path that was swapped after an earlier check by
  // name makes no difference here.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  struct statfs system {};
  // When the file system cannot be identified the file is refused rather than let through.
  if (fstatfs(fd, &system) != 0)
    return false;
  switch (static_cast<unsigned long>(system.f_type)) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
  case SELINUX_MAGIC:
  case SMACK_MAGIC:
  case CGROUP_SUPER_MAGIC:
  case CGROUP2_SUPER_MAGIC:
  case BPF_FS_MAGIC:
  case DEVPTS_SUPER_MAGIC:
  case EFIVARFS_MAGIC:
  case PSTOREFS_MAGIC:
  case 0x62656570: // configfs
  case 0x65735543: // fusectl
    return false;
  default:
    return true;
  }
}

// nil, "path: reason", errno: what io.open answers on failure.
int OpenFailure(lua_State* lua, const char* path, const char* reason, int code)
{
  lua_pushnil(lua);
  lua_pushfstring(lua, "%s: %s", path, reason);
  lua_pushinteger(lua, code);
  return 3;
}

// Runs through the handle's closef when Lua's io library closes or collects it. The library clears
// closef before the call, so the stream is closed once. The answer is true, or nil, message and
// errno.
int CloseStream(lua_State* lua)
{
  auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(lua, 1, LUA_FILEHANDLE));
  const int result = std::fclose(stream->f);
  return luaL_fileresult(lua, result == 0, nullptr);
}

// Opens `path` for io.open: pushes a file handle (1 result) or nil, message, errno (3 results).
int OpenChecked(lua_State* lua, const char* path, const char* mode)
{
  int flags = 0;
  bool truncate = false;
  if (!ModeFlags(mode, flags, truncate))
    return luaL_argerror(lua, 2, "invalid mode");
  // A name that is something else already is refused before open, which may itself act on a
  // device; the descriptor decides, since the name may change in between.
  struct stat info {};
  // A path that does not exist makes stat fail and falls through to open, so "w" and "a" can still
  // create files. stat follows symbolic links, so the target's type counts, not the link's.
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode))
    return OpenFailure(lua, path, kNotRegularFileMessage, EPERM);
  // Non-blocking, so that a FIFO without a peer does not hold the thread.
  const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  // errno is copied before any further call, since building the Lua strings could change it.
  if (fd < 0) {
    const int code = errno;
    return OpenFailure(lua, path, std::strerror(code), code);
  }
  const auto refuse = [&](const char* reason, int code) {
    close(fd);
    return OpenFailure(lua, path, reason, code);
  };
  // This has to come before truncation: a refused object must keep its content.
  if (!IsPlainFile(fd))
    return refuse(kNotRegularFileMessage, EPERM);
  // O_NONBLOCK was wanted for the open call alone, so it is cleared before the stream reads or
  // writes. The condition stops at its first failure, so ftruncate runs only when the flags were
  // restored.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
    const int code = errno;
    return refuse(std::strerror(code), code);
  }
  // The handle exists before the stream, so that running out of memory leaks nothing.
  auto* stream = static_cast<luaL_Stream*>(lua_newuserdata(lua, sizeof(luaL_Stream)));
  stream->f = nullptr;
  // Lua's io library treats a null closef as a closed handle. Until the stream exists, collecting
  // this userdata therefore does not try to close anything.
  stream->closef = nullptr;
  luaL_setmetatable(lua, LUA_FILEHANDLE);
  stream->f = fdopen(fd, mode);
  // A failed fdopen leaves the descriptor with this function, so refuse must close it. After
  // success the stream owns it and only fclose may.
  if (stream->f == nullptr) {
    const int code = errno;
    lua_pop(lua, 1);
    return refuse(std::strerror(code), code);
  }
  stream->closef = CloseStream;
  return 1;
}

// The mode defaults to "r" as in Lua. The path and mode pointers stay valid because both strings
// remain on the stack as arguments.
int Open(lua_State* lua)
{
  const char* path = luaL_checkstring(lua, 1);
  const char* mode = luaL_optstring(lua, 2, "r");
  return OpenChecked(lua, path, mode);
}

// The iterator of io.lines(path): the file's own line iterator, closing the file at the end.
int LinesStep(lua_State* lua)
{
  // The generic for passes its state and control values: the file's iterator takes none.
  lua_settop(lua, 0);
  // Upvalue 1 is the file handle and upvalue 2 the iterator made by its own lines method, in the
  // order in which Lines pushed them.
  lua_pushvalue(lua, lua_upvalueindex(2));
  lua_call(lua, 0, LUA_MULTRET);
  // A first value of nil marks the end of the file. Later values may be nil without ending the
  // loop, so only the first is tested.
  if (lua_gettop(lua) > 0 && !lua_isnil(lua, 1))
    return lua_gettop(lua);
  lua_settop(lua, 0);
  auto* stream = static_cast<luaL_Stream*>(lua_touserdata(lua, lua_upvalueindex(1)));
  if (stream != nullptr && stream->closef != nullptr) {
    // Closing goes through the handle's own method, so the library's bookkeeping for closed
    // handles stays right. The method raises an error on a closed handle, hence the test of closef
    // before it.
    lua_getfield(lua, lua_upvalueindex(1), "close");
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_call(lua, 1, 0);
  }
  lua_pushnil(lua);
  return 1;
}

// io.lines(path, ...): opened as io.open does; io.lines() reads the standard input as before.
int Lines(lua_State* lua)
{
  // Without a path the original io.lines, kept as upvalue 1, is moved below the arguments and
  // called with them.
  if (lua_isnoneornil(lua, 1)) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
  }
  const char* path = luaL_checkstring(lua, 1);
  const int formats = lua_gettop(lua) - 1;
  // On failure the stack ends with nil, message, errno, so index -2 is the message. io.lines
  // raises it as an error where io.open would return it.
  if (OpenChecked(lua, path, "r") != 1)
    return luaL_error(lua, "%s", lua_tostring(lua, -2));
  const int file = lua_gettop(lua);
  // file:lines(...) with the same formats.
  lua_getfield(lua, file, "lines");
  // The handle is passed as self, followed by the format arguments, which still sit at stack index
  // 2 and up.
  lua_pushvalue(lua, file);
  for (int format = 0; format < formats; ++format)
    lua_pushvalue(lua, 2 + format);
  lua_call(lua, formats + 1, 1);
  // The top two values, the handle and the iterator just returned, become the closure's upvalues.
  // Holding the handle there also keeps it from being collected while the loop runs.
  lua_pushcclosure(lua, LinesStep, 2);
  return 1;
}

// --- loaders

// load (and loadstring) for text chunks only: compiled chunks bypass every check of the compiler.
int TextOnlyLoad(lua_State* lua)
{
  // load(ld, source, mode, env): an env given as nil stays given, an absent one stays absent.
  if (lua_gettop(lua) < 3)
    lua_settop(lua, 3);
  // Mode "t" overwrites whatever mode the script passed, so asking for "b" or "bt" has no effect
  // and Lua itself rejects a compiled chunk.
  lua_pushliteral(lua, "t");
  lua_replace(lua, 3);
  lua_pushvalue(lua, lua_upvalueindex(1));
  lua_insert(lua, 1);
  lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
  return lua_gettop(lua);
}

// --- patterns: Lua's own matcher, with every step counted

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;
// Negative marks stored in a capture's length field, where a finished capture holds its byte count
// of zero or more.
constexpr std::ptrdiff_t kCaptureUnfinished = -1;
constexpr std::ptrdiff_t kCapturePosition = -2;

// Holds raw pointers into the subject and pattern, so both strings must stay on the stack or in an
// upvalue while a match runs. It is plain data without a destructor, because an error raised in
// the middle of a match jumps over it.
struct CMatch {
  const char* subjectBegin;
  const char* subjectEnd;
  const char* patternEnd;
  lua_State* lua;
  // Counts down the nested calls of Match that are still allowed. It guards the C stack, whereas
  // steps limits time.
  int depth;
  // Number of captures opened so far; entries at or above it are stale.
  int level;
  struct {
    const char* init;
    std::ptrdiff_t length;
  } captures[kMaxCaptures];
  CPatternPoll poll;
  std::uint64_t steps;
  // Value of steps at the last poll; the difference between the two is the work not yet reported.
  std::uint64_t polled;
  std::uint64_t cap;
};

// The ctype functions are undefined for negative values other than EOF, and a plain char above 127
// may be negative, so characters pass through here before being classified or compared by range.
unsigned char Byte(char c)
{
  return static_cast<unsigned char>(c);
}

// Reports only the work since the previous poll, so the callback can add up what it is given.
// polled is updated before the callback runs. The cap is tested here and not in Step, which keeps
// the common path to one addition and one comparison.
void Poll(CMatch& match)
{
  const std::uint64_t since = match.steps - match.polled;
  match.polled = match.steps;
  match.poll(match.lua, since);
  if (match.steps > match.cap)
    luaL_error(match.lua, "%s", kPatternTooComplexMessage);
}

void Step(CMatch& match, std::uint64_t steps = 1)
{
  match.steps += steps;
  if (match.steps - match.polled >= kPatternPollSteps)
    Poll(match);
}

// Expects the poll callback as upvalue 1 of the running C function, so every function that matches
// must be registered that way. The cap grows with the subject's length and covers all attempts
// made with this CMatch, not each start position on its own.
void Begin(CMatch& match, lua_State* lua, const char* subject, std::size_t subjectLength, const char* pattern,
           std::size_t patternLength)
{
  match.lua = lua;
  match.depth = kMaxDepth;
  match.level = 0;
  match.subjectBegin = subject;
  match.subjectEnd = subject + subjectLength;
  match.patternEnd = pattern + patternLength;
  match.poll = reinterpret_cast<CPatternPoll>(lua_touserdata(lua, lua_upvalueindex(1)));
  match.steps = 0;
  match.polled = 0;
  match.cap = kPatternBaseSteps + kPatternStepsPerByte * std::uint64_t(subjectLength);
}

const char* Match(CMatch& match, const char* s, const char* p);

int CheckCapture(CMatch& match, int capture)
{
  // Turns the pattern's digit into an index from zero: "%1" gives 0. "%0" gives -1 and is an
  // error, as is a capture that is not closed yet, such as "(%1)".
  capture -= '1';
  if (capture < 0 || capture >= match.level || match.captures[capture].length == kCaptureUnfinished)
    return luaL_error(match.lua, "invalid capture index %%%d", capture + 1);
  return capture;
}

int CaptureToClose(CMatch& match)
{
  // Searching from the newest capture down makes brackets nest: in "((a)b)" the first ")" closes
  // capture 2 and the second closes capture 1. Position captures carry another mark and are passed
  // over.
  for (int level = match.level - 1; level >= 0; --level)
    if (match.captures[level].length == kCaptureUnfinished)
      return level;
  return luaL_error(match.lua, "invalid pattern capture");
}

// Returns the position just after one single-character item, where a repeat sign may stand.
// Reading at patternEnd is allowed because Lua ends its strings with a zero byte.
const char* ClassEnd(CMatch& match, const char* p)
{
  switch (*p++) {
  case kEscape:
    if (p == match.patternEnd)
      luaL_error(match.lua, "malformed pattern (ends with '%%')");
    return p + 1;
  case '[':
    if (*p == '^')
      ++p;
    // The body runs once before "]" is tested, so a "]" placed first belongs to the set: "[]]"
    // matches one closing bracket. An escaped character is skipped as a pair, so "%]" does not end
    // the set.
    do {
      if (p == match.patternEnd)
        luaL_error(match.lua, "malformed pattern (missing ']')");
      if (*(p++) == kEscape && p < match.patternEnd)
        ++p;
    } while (*p != ']');
    return p + 1;
  default:
    return p;
  }
}

bool MatchClass(int c, int cl)
{
  bool result = false;
  switch (std::tolower(cl)) {
  case 'a': result = std::isalpha(c); break;
  case 'c': result = std::iscntrl(c); break;
  case 'd': result = std::isdigit(c); break;
  case 'g': result = std::isgraph(c); break;
  case 'l': result = std::islower(c); break;
  case 'p': result = std::ispunct(c); break;
  case 's': result = std::isspace(c); break;
  case 'u': result = std::isupper(c); break;
  case 'w': result = std::isalnum(c); break;
  case 'x': result = std::isxdigit(c); break;
  case 'z': result = c == 0; break;
  // A character that names no class stands for itself, so "%." matches only a dot.
  default: return cl == c;
  }
  // An upper-case letter inverts its class: for "%D" and the character 5, isdigit holds and the
  // answer is false.
  return std::islower(cl) ? result : !result;
}

// classEnd points at the closing "]" here, not after it. A leading "^" flips the answer for both
// outcomes by turning sign around.
bool MatchBracketClass(int c, const char* p, const char* classEnd)
{
  bool sign = true;
  if (*(p + 1) == '^') {
    sign = false;
    ++p;
  }
  while (++p < classEnd) {
    if (*p == kEscape) {
      ++p;
      if (MatchClass(c, Byte(*p)))
        return sign;
    } else if (*(p + 1) == '-' && p + 2 < classEnd) {
      // In "[a-c]" p moves from "a" to "c" and the character is compared with both ends. In "[a-]"
      // the character after the hyphen is the closing bracket, so the range test fails and the
      // hyphen is taken literally.
      p += 2;
      if (Byte(*(p - 2)) <= c && c <= Byte(*p))
        return sign;
    } else if (Byte(*p) == c) {
      return sign;
    }
  }
  return !sign;
}

bool SingleMatch(CMatch& match, const char* s, const char* p, const char* classEnd)
{
  // Counted even at the end of the subject, so each test of a single character costs a step
  // whether or not it succeeds.
  Step(match);
  if (s >= match.subjectEnd)
    return false;
  const int c = Byte(*s);
  switch (*p) {
  case '.': return true;
  case kEscape: return MatchClass(c, Byte(*(p + 1)));
  case '[': return MatchBracketClass(c, p, classEnd - 1);
  default: return Byte(*p) == c;
  }
}

// p points at the two delimiters. For "%b()" on "(a(b)c)d" the depth goes 1, 2, 1, 0 and the
// result points at "d".
const char* MatchBalance(CMatch& match, const char* s, const char* p)
{
  if (p >= match.patternEnd - 1)
    luaL_error(match.lua, "malformed pattern (missing arguments to '%%b')");
  if (s >= match.subjectEnd || *s != *p)
    return nullptr;
  const char open = *p;
  const char close = *(p + 1);
  int depth = 1;
  while (++s < match.subjectEnd) {
    Step(match);
    // The closing character is tested first, so when both delimiters are the same character the
    // second one ends the match instead of nesting deeper.
    if (*s == close) {
      if (--depth == 0)
        return s + 1;
    } else if (*s == open) {
      ++depth;
    }
  }
  return nullptr;
}

// Takes as many characters as fit, then gives them back one at a time until the rest of the
// pattern matches. With "a*ab" on "aaab" the count reaches 3, the rest fails there, and it
// succeeds at count 2. This retrying is where nested repeats become expensive.
const char* MaxExpand(CMatch& match, const char* s, const char* p, const char* classEnd)
{
  std::ptrdiff_t count = 0;
  while (SingleMatch(match, s + count, p, classEnd))
    ++count;
  for (; count >= 0; --count) {
    if (const char* result = Match(match, s + count, classEnd + 1))
      return result;
  }
  return nullptr;
}

// The opposite order to MaxExpand: the rest of the pattern is tried first and one more character
// is taken only when that fails, giving the shortest match.
const char* MinExpand(CMatch& match, const char* s, const char* p, const char* classEnd)
{
  for (;;) {
    if (const char* result = Match(match, s, classEnd + 1))
      return result;
    if (!SingleMatch(match, s, p, classEnd))
      return nullptr;
    ++s;
  }
}

const char* StartCapture(CMatch& match, const char* s, const char* p, std::ptrdiff_t what)
{
  const int level = match.level;
  if (level >= kMaxCaptures)
    luaL_error(match.lua, "too many captures");
  match.captures[level].init = s;
  match.captures[level].length = what;
  match.level = level + 1;
  const char* result = Match(match, s, p);
  // A failed branch must undo its capture, or the next alternative tried by a caller would see one
  // capture too many.
  if (result == nullptr)
    --match.level;
  return result;
}

const char* EndCapture(CMatch& match, const char* s, const char* p)
{
  const int capture = CaptureToClose(match);
  match.captures[capture].length = s - match.captures[capture].init;
  const char* result = Match(match, s, p);
  // Reopens the capture on failure, so that a later attempt with a longer or shorter text can
  // close it again.
  if (result == nullptr)
    match.captures[capture].length = kCaptureUnfinished;
  return result;
}

const char* MatchCapture(CMatch& match, const char* s, int capture)
{
  capture = CheckCapture(match, capture);
  const std::size_t length = std::size_t(match.captures[capture].length);
  // Comparing a long capture costs more than one step: a capture of 160 bytes counts as 1 + 10 =
  // 11.
  Step(match, 1 + length / 16);
  if (std::size_t(match.subjectEnd - s) >= length && std::memcmp(match.captures[capture].init, s, length) == 0)
    return s + length;
  return nullptr;
}

// One attempt at `s`; the end of the match or null. Lua's own algorithm, step by step.
const char* Match(CMatch& match, const char* s, const char* p)
{
  // Each nested call uses one level and gives it back on return. An error skips the increment at
  // the end, which does no harm because the CMatch is then abandoned.
  if (match.depth-- == 0)
    luaL_error(match.lua, "pattern too complex");
  Step(match);
  for (;;) {
    if (p == match.patternEnd)
      break;
    // The loop stands in for tail calls: a case that only has to go on with the next pattern item
    // moves s and p and sets again. A case that handed the rest to a recursive call leaves it
    // false, since s is then already the final answer.
    bool again = false;
    switch (*p) {
    case '(':
      if (*(p + 1) == ')')
        s = StartCapture(match, s, p + 2, kCapturePosition);
      else
        s = StartCapture(match, s, p + 1, kCaptureUnfinished);
      break;
    case ')':
      s = EndCapture(match, s, p + 1);
      break;
    case '$':
      // "$" anchors only as the last character of the pattern; elsewhere it is an ordinary
      // character.
      if (p + 1 == match.patternEnd) {
        s = s == match.subjectEnd ? s : nullptr;
        break;
      }
      goto single;
    case kEscape:
      switch (*(p + 1)) {
      case 'b':
        s = MatchBalance(match, s, p + 2);
        if (s != nullptr) {
          p += 4;
          again = true;
        }
        break;
      case 'f': {
        p += 2;
        if (*p != '[')
          luaL_error(match.lua, "missing '[' after '%%f' in pattern");
        const char* classEnd = ClassEnd(match, p);
        // The edges of the subject count as a zero byte, so "%f[%w]" can match at the very start
        // and "%f[%W]" at the very end. A frontier consumes no text: only p moves on.
        const char previous = s == match.subjectBegin ? '\0' : *(s - 1);
        const char current = s < match.subjectEnd ? *s : '\0';
        if (!MatchBracketClass(Byte(previous), p, classEnd - 1) && MatchBracketClass(Byte(current), p, classEnd - 1)) {
          p = classEnd;
          again = true;
        } else {
          s = nullptr;
        }
        break;
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        s = MatchCapture(match, s, Byte(*(p + 1)));
        if (s != nullptr) {
          p += 2;
          again = true;
        }
        break;
      default:
        goto single;
      }
      break;
    default:
    single: {
      const char* classEnd = ClassEnd(match, p);
      if (!SingleMatch(match, s, p, classEnd)) {
        // These three repeats accept zero occurrences, so a failed character skips the item. "+"
        // needs at least one and fails with the default.
        if (*classEnd == '*' || *classEnd == '?' || *classEnd == '-') {
          p = classEnd + 1;
          again = true;
        } else {
          s = nullptr;
        }
        break;
      }
      switch (*classEnd) {
      case '?':
        // Taking the character is tried first; only if the rest then fails does the loop go on
        // without it.
        if (const char* result = Match(match, s + 1, classEnd + 1)) {
          s = result;
        } else {
          p = classEnd + 1;
          again = true;
        }
        break;
      case '+':
        // The character just tested is the required first one, so the expansion starts after it.
        s = MaxExpand(match, s + 1, p, classEnd);
        break;
      case '*':
        s = MaxExpand(match, s, p, classEnd);
        break;
      case '-':
        s = MinExpand(match, s, p, classEnd);
        break;
      default:
        ++s;
        p = classEnd;
        again = true;
        break;
      }
      break;
    }
    }
    if (!again)
      break;
  }
  ++match.depth;
  return s;
}

void PushCapture(CMatch& match, int capture, const char* s, const char* e)
{
  if (capture >= match.level) {
    // Without explicit captures, capture 0 means the whole match. That is why "%1" in a gsub
    // replacement works with a pattern that has no brackets.
    if (capture != 0)
      luaL_error(match.lua, "invalid capture index");
    lua_pushlstring(match.lua, s, std::size_t(e - s));
    return;
  }
  const std::ptrdiff_t length = match.captures[capture].length;
  if (length == kCaptureUnfinished)
    luaL_error(match.lua, "unfinished capture");
  // A position capture yields a number counted from 1: "()" at the start of the subject gives 1.
  if (length == kCapturePosition)
    lua_pushinteger(match.lua, lua_Integer(match.captures[capture].init - match.subjectBegin + 1));
  else
    lua_pushlstring(match.lua, match.captures[capture].init, std::size_t(length));
}

int PushCaptures(CMatch& match, const char* s, const char* e)
{
  // A null s comes from find, which has already pushed the match's positions, so the whole match
  // is not added when there are no captures.
  const int count = match.level == 0 && s != nullptr ? 1 : match.level;
  luaL_checkstack(match.lua, count, "too many captures");
  for (int capture = 0; capture < count; ++capture)
    PushCapture(match, capture, s, e);
  return count;
}

// strpbrk and strlen stop at a zero byte, which a Lua string may contain, so the pattern is
// searched piece by piece from one zero byte to the next.
bool NoSpecials(const char* p, std::size_t length)
{
  std::size_t upto = 0;
  do {
    if (std::strpbrk(p + upto, "^$*+?.([%-") != nullptr)
      return false;
    upto += std::strlen(p + upto) + 1;
  } while (upto <= length);
  return true;
}

std::size_t RelativePosition(lua_Integer position, std::size_t length)
{
  if (position >= 0)
    return std::size_t(position);
  // Negating as an unsigned value avoids overflow for the smallest integer. With length 5, -1
  // becomes 5 and -6 becomes 0, which the caller raises to 1.
  if (std::size_t(0) - std::size_t(position) > length)
    return 0;
  return length - std::size_t(-position) + 1;
}

int FindOrMatch(lua_State* lua, bool find)
{
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = luaL_checklstring(lua, 1, &subjectLength);
  const char* pattern = luaL_checklstring(lua, 2, &patternLength);
  std::size_t init = RelativePosition(luaL_optinteger(lua, 3, 1), subjectLength);
  if (init < 1) {
    // One past the end is still a valid start, because an empty match can succeed there.
    init = 1;
  } else if (init > subjectLength + 1) {
    lua_pushnil(lua);
    return 1;
  }
  // A pattern without special characters takes the plain search too, which needs neither
  // backtracking nor step counting.
  if (find && (lua_toboolean(lua, 4) || NoSpecials(pattern, patternLength))) {
    // memmem runs in linear time (two-way search).
    const void* found = patternLength == 0
                            ? subject + init - 1
                            : memmem(subject + init - 1, subjectLength - init + 1, pattern, patternLength);
    if (found != nullptr) {
      const char* at = static_cast<const char*>(found);
      lua_pushinteger(lua, lua_Integer(at - subject + 1));
      // The end position is inclusive: finding "ll" in "hello" has offset 2 and gives 3 and 4. An
      // empty pattern gives an end one below its start.
      lua_pushinteger(lua, lua_Integer(at - subject + std::ptrdiff_t(patternLength)));
      return 2;
    }
    lua_pushnil(lua);
    return 1;
  }
  CMatch match;
  const bool anchor = *pattern == '^';
  if (anchor) {
    ++pattern;
    --patternLength;
  }
  Begin(match, lua, subject, subjectLength, pattern, patternLength);
  const char* start = subject + init - 1;
  do {
    // Captures of the previous attempt must be dropped, since an attempt that fails or succeeds
    // may leave the count above zero.
    match.level = 0;
    if (const char* end = Match(match, start, pattern)) {
      if (find) {
        lua_pushinteger(lua, lua_Integer(start - subject + 1));
        lua_pushinteger(lua, lua_Integer(end - subject));
        return PushCaptures(match, nullptr, nullptr) + 2;
      }
      return PushCaptures(match, start, end);
    }
  } while (start++ < match.subjectEnd && !anchor);
  lua_pushnil(lua);
  return 1;
}

int Find(lua_State* lua)
{
  return FindOrMatch(lua, true);
}

int MatchFunction(lua_State* lua)
{
  return FindOrMatch(lua, false);
}

// Upvalues: the poll, the subject, the pattern, the next start.
int GMatchStep(lua_State* lua)
{
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = lua_tolstring(lua, lua_upvalueindex(2), &subjectLength);
  const char* pattern = lua_tolstring(lua, lua_upvalueindex(3), &patternLength);
  CMatch match;
  Begin(match, lua, subject, subjectLength, pattern, patternLength);
  // The loop position lives in upvalue 4 as an offset, so nothing points into the strings between
  // two calls. Each call starts a new step count with the full cap.
  for (const char* start = subject + std::size_t(lua_tointeger(lua, lua_upvalueindex(4)));
       start <= match.subjectEnd; ++start) {
    match.level = 0;
    if (const char* end = Match(match, start, pattern)) {
      lua_Integer next = end - subject;
      // An empty match moves on by one.
      if (end == start)
        ++next;
      lua_pushinteger(lua, next);
      lua_replace(lua, lua_upvalueindex(4));
      return PushCaptures(match, start, end);
    }
  }
  // Returning no values gives the generic for a nil and ends it. This is also reached when an
  // empty match at the end has stored an offset of length + 1.
  return 0;
}

int GMatch(lua_State* lua)
{
  luaL_checkstring(lua, 1);
  luaL_checkstring(lua, 2);
  lua_settop(lua, 2);
  // The poll is handed on as upvalue 1 because Begin, running inside GMatchStep, reads it from
  // there. Inserting it below the two strings gives the order that GMatchStep expects.
  lua_pushvalue(lua, lua_upvalueindex(1));
  lua_insert(lua, 1);
  lua_pushinteger(lua, 0);
  lua_pushcclosure(lua, GMatchStep, 4);
  return 1;
}

void AddReplacement(CMatch& match, luaL_Buffer& buffer, const char* s, const char* e)
{
  std::size_t length = 0;
  const char* replacement = lua_tolstring(match.lua, 3, &length);
  for (std::size_t i = 0; i < length; ++i) {
    if (replacement[i] != kEscape) {
      luaL_addchar(&buffer, replacement[i]);
      continue;
    }
    ++i;
    // A "%" at the very end makes this read the string's closing zero byte, which is neither a
    // digit nor "%", so it ends in the error below.
    if (!std::isdigit(Byte(replacement[i]))) {
      if (replacement[i] != kEscape)
        luaL_error(match.lua, "invalid use of '%c' in replacement string", kEscape);
      luaL_addchar(&buffer, replacement[i]);
    } else if (replacement[i] == '0') {
      luaL_addlstring(&buffer, s, std::size_t(e - s));
    } else {
      PushCapture(match, replacement[i] - '1', s, e);
      luaL_addvalue(&buffer);
    }
  }
}

void AddValue(CMatch& match, luaL_Buffer& buffer, const char* s, const char* e, int replacementType)
{
  lua_State* lua = match.lua;
  switch (replacementType) {
  case LUA_TFUNCTION: {
    // Index 3 is absolute because the buffer may keep a value of its own on the stack above the
    // arguments.
    lua_pushvalue(lua, 3);
    const int count = PushCaptures(match, s, e);
    lua_call(lua, count, 1);
    break;
  }
  case LUA_TTABLE:
    // Looks up the first capture, or the whole match when there is none. lua_gettable honours an
    // __index metamethod, so script code may run here.
    PushCapture(match, 0, s, e);
    lua_gettable(lua, 3);
    break;
  default:
    AddReplacement(match, buffer, s, e);
    return;
  }
  if (!lua_toboolean(lua, -1)) {
    // nil or false keeps the original text.
    lua_pop(lua, 1);
    lua_pushlstring(lua, s, std::size_t(e - s));
  } else if (!lua_isstring(lua, -1)) {
    luaL_error(lua, "invalid replacement value (a %s)", luaL_typename(lua, -1));
  }
  luaL_addvalue(&buffer);
}

int GSub(lua_State* lua)
{
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = luaL_checklstring(lua, 1, &subjectLength);
  const char* pattern = luaL_checklstring(lua, 2, &patternLength);
  const int replacementType = lua_type(lua, 3);
  // The default of length + 1 is the largest possible number of matches: replacing the empty
  // pattern in "abc" with "-" matches at offsets 0 to 3 and gives "-a-b-c-" and 4.
  const std::size_t maxReplacements = std::size_t(luaL_optinteger(lua, 4, lua_Integer(subjectLength + 1)));
  luaL_argcheck(lua,
                replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                    replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                3, "string/function/table expected");
  const bool anchor = *pattern == '^';
  if (anchor) {
    ++pattern;
    --patternLength;
  }
  luaL_Buffer buffer;
  luaL_buffinit(lua, &buffer);
  CMatch match;
  Begin(match, lua, subject, subjectLength, pattern, patternLength);
  const char* at = subject;
  std::size_t replaced = 0;
  while (replaced < maxReplacements) {
    match.level = 0;
    const char* end = Match(match, at, pattern);
    if (end != nullptr) {
      ++replaced;
      AddValue(match, buffer, at, end, replacementType);
    }
    // A match that consumed text moves on to its end. An empty or failed match copies one
    // character instead, which guarantees progress; at the end of the subject there is nothing
    // left to copy and the loop stops.
    if (end != nullptr && end > at)
      at = end;
    else if (at < match.subjectEnd)
      luaL_addchar(&buffer, *at++);
    else
      break;
    if (anchor)
      break;
  }
  luaL_addlstring(&buffer, at, std::size_t(match.subjectEnd - at));
  luaL_pushresult(&buffer);
  lua_pushinteger(lua, lua_Integer(replaced));
  return 2;
}

}

// Replaces only entries that exist, so a state built without io.open or io.lines does not gain
// them. The original lines function becomes the upvalue that Lines uses for standard input.
void OpenFiles(lua_State* lua)
{
  lua_getglobal(lua, LUA_IOLIBNAME);
  if (!lua_istable(lua, -1)) {
    lua_pop(lua, 1);
    return;
  }
  const int io = lua_gettop(lua);
  lua_getfield(lua, io, "open");
  const bool hasOpen = !lua_isnil(lua, -1);
  lua_pop(lua, 1);
  if (hasOpen) {
    lua_pushcfunction(lua, Open);
    lua_setfield(lua, io, "open");
  }
  lua_getfield(lua, io, "lines");
  if (!lua_isnil(lua, -1)) {
    lua_pushcclosure(lua, Lines, 1);
    lua_setfield(lua, io, "lines");
  } else {
    lua_pop(lua, 1);
  }
  lua_pop(lua, 1);
}

// The original loader on the stack becomes TextOnlyLoad's upvalue and is then reachable only
// through it. string.dump is removed as well, since its output is a compiled chunk that these
// loaders refuse.
void TextOnlyLoaders(lua_State* lua)
{
  for (const char* name : {"load", "loadstring"}) {
    lua_getglobal(lua, name);
    if (lua_isfunction(lua, -1)) {
      lua_pushcclosure(lua, TextOnlyLoad, 1);
      lua_setglobal(lua, name);
    } else {
      lua_pop(lua, 1);
    }
  }
  lua_getglobal(lua, LUA_STRLIBNAME);
  if (lua_istable(lua, -1)) {
    lua_pushnil(lua);
    lua_setfield(lua, -2, "dump");
  }
  lua_pop(lua, 1);
}

// The functions are replaced inside the existing string table, which Lua's string metatable uses
// as its __index, so method calls such as s:find(p) reach them too.
void BoundedPatterns(lua_State* lua, CPatternPoll poll)
{
  lua_getglobal(lua, LUA_STRLIBNAME);
  if (!lua_istable(lua, -1)) {
    lua_pop(lua, 1);
    return;
  }
  const std::pair<const char*, lua_CFunction> functions[] = {
      {"find", Find}, {"match", MatchFunction}, {"gmatch", GMatch}, {"gsub", GSub}};
  for (const auto& function : functions) {
    // A light userdata holds an object pointer, so the function pointer is cast here and cast back
    // in Begin; POSIX systems support this round trip.
    lua_pushlightuserdata(lua, reinterpret_cast<void*>(poll));
    lua_pushcclosure(lua, function.second, 1);
    lua_setfield(lua, -2, function.first);
  }
  lua_pop(lua, 1);
}


namespace {

// --- string.rep

int Rep(lua_State* lua)
{
  const auto poll = reinterpret_cast<CPatternPoll>(lua_touserdata(lua, lua_upvalueindex(1)));
  std::size_t length = 0;
  std::size_t separatorLength = 0;
  const char* piece = luaL_checklstring(lua, 1, &length);
  const lua_Integer count = luaL_checkinteger(lua, 2);
  const char* separator = luaL_optlstring(lua, 3, "", &separatorLength);
  // With both texts empty the result is empty for any count, and leaving early avoids a loop that
  // might run a huge number of times without adding a byte.
  if (count <= 0 || (length == 0 && separatorLength == 0)) {
    lua_pushliteral(lua, "");
    return 1;
  }
  const auto n = std::uint64_t(count);
  const std::uint64_t stride = std::uint64_t(length) + separatorLength;
  // Checked before multiplying: the result of a huge count would wrap.
  const std::uint64_t largest = std::uint64_t(PTRDIFF_MAX) / 2;
  // Dividing the limit by n is the same test as stride * n > largest, but cannot overflow. n is at
  // least 1 here.
  if (stride > largest / n)
    return luaL_error(lua, "resulting string too large");
  // There is one separator fewer than pieces: "ab" three times with "," has stride 3 and gives 3 *
  // 3 - 1 = 8 bytes.
  const std::uint64_t total = stride * n - separatorLength;
  // One block of the whole size: the memory cap refuses it at once when it is too much.
  luaL_Buffer buffer;
  char* out = luaL_buffinitsize(lua, &buffer, std::size_t(total));
  std::uint64_t sincePoll = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::memcpy(out, piece, length);
    out += length;
    if (i + 1 < n && separatorLength > 0) {
      std::memcpy(out, separator, separatorLength);
      out += separatorLength;
    }
    sincePoll += stride;
    // Copied bytes are converted to the same unit as pattern steps, so the callback gets
    // comparable amounts from both. The part below one full slice is reported after the loop.
    if (sincePoll >= kPatternPollSteps * kRepBytesPerStep) {
      poll(lua, sincePoll / kRepBytesPerStep);
      sincePoll = 0;
    }
  }
  poll(lua, sincePoll / kRepBytesPerStep);
  luaL_pushresultsize(&buffer, std::size_t(total));
  return 1;
}

// --- setmetatable

int SetMetatableWithoutFinalizer(lua_State* lua)
{
  if (lua_type(lua, 2) == LUA_TTABLE) {
    lua_pushliteral(lua, "__gc");
    // A raw read sees the field itself and cannot be answered by an __index metamethod of the
    // metatable. Any value other than nil is refused, false included. Lua 5.2 marks an object for
    // finalization when its metatable is set, so this is the moment to test.
    lua_rawget(lua, 2);
    const bool finalizer = !lua_isnil(lua, -1);
    lua_pop(lua, 1);
    if (finalizer)
      return luaL_error(lua, "%s", kFinalizerMessage);
  }
  lua_pushvalue(lua, lua_upvalueindex(1));
  lua_insert(lua, 1);
  lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
  return lua_gettop(lua);
}

// --- standard input

CPatternPoll InputPoll(lua_State* lua)
{
  return reinterpret_cast<CPatternPoll>(lua_touserdata(lua, lua_upvalueindex(1)));
}

// The next byte of standard input, -1 at its end (or when it cannot be read). Waits in short
// slices, polling the run between them; reads one byte at a time, so that nothing is read ahead
// of what the script asked for.
// The byte after a number, which ends it and is left for the next read (as C's scanf leaves it).
std::atomic<int> g_pushedBack{-1};

// The exchange takes the pushed-back byte and empties its place in one operation, so it is
// delivered once even if two threads read.
int NextByte(lua_State* lua, CPatternPoll poll)
{
  if (const int pushed = g_pushedBack.exchange(-1); pushed >= 0)
    return pushed;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kInputWaitMilliseconds);
    if (ready < 0 && errno != EINTR)
      return -1;
    // A timeout and an interrupted wait both end here, and the callback runs before waiting again,
    // so a script that waits for input can still be stopped.
    if (ready <= 0) {
      poll(lua, 1);
      continue;
    }
    unsigned char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1)
      return byte;
    // The wait may report input that is no longer there when read runs; these two errors mean
    // trying again, not the end of the input.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    return -1;
  }
}

// Pushes a line (with its end when `keepEnd`); nil at the end of the input. True when pushed text.
bool PushLine(lua_State* lua, CPatternPoll poll, bool keepEnd)
{
  luaL_Buffer buffer;
  luaL_buffinit(lua, &buffer);
  // Tells an empty line from the end of the input: both leave the buffer empty, but only the empty
  // line has consumed a byte. A last line without a line end is still returned.
  bool any = false;
  for (;;) {
    const int byte = NextByte(lua, poll);
    if (byte < 0)
      break;
    any = true;
    if (byte == '\n') {
      if (keepEnd)
        luaL_addchar(&buffer, '\n');
      break;
    }
    luaL_addchar(&buffer, char(byte));
  }
  luaL_pushresult(&buffer);
  if (any)
    return true;
  lua_pop(lua, 1);
  lua_pushnil(lua);
  return false;
}

// Pushes up to `count` bytes (all of them for a negative count); nil when none came and some were
// asked for.
bool PushBytes(lua_State* lua, CPatternPoll poll, lua_Integer count)
{
  luaL_Buffer buffer;
  luaL_buffinit(lua, &buffer);
  lua_Integer got = 0;
  while (count < 0 || got < count) {
    const int byte = NextByte(lua, poll);
    if (byte < 0)
      break;
    luaL_addchar(&buffer, char(byte));
    ++got;
  }
  luaL_pushresult(&buffer);
  // A negative count asks for the whole rest, and an empty rest is then an empty string rather
  // than nil.
  if (got > 0 || count <= 0)
    return true;
  lua_pop(lua, 1);
  lua_pushnil(lua);
  return false;
}

// A number: the next blank-separated word, read as Lua reads a number; nil when it is none.
bool PushNumber(lua_State* lua, CPatternPoll poll)
{
  luaL_Buffer buffer;
  luaL_buffinit(lua, &buffer);
  int byte = NextByte(lua, poll);
  while (byte >= 0 && std::isspace(byte))
    byte = NextByte(lua, poll);
  std::size_t length = 0;
  // A number is short: a longer word is no number, and reading on would only fill memory.
  while (byte >= 0 && !std::isspace(byte) && length < 200) {
    luaL_addchar(&buffer, char(byte));
    ++length;
    byte = NextByte(lua, poll);
  }
  // With "12 abc" as input the space that ended the number is kept, so a following line read
  // returns " abc". A word cut at the length limit likewise leaves its next byte unread.
  if (byte >= 0)
    g_pushedBack = byte;
  luaL_pushresult(&buffer);
  int isNumber = 0;
  // Lua's own conversion decides what counts as a number, so "0x10" reads as 16 and an empty word
  // as none. The word has been consumed even when it is not a number.
  const lua_Number number = lua_tonumberx(lua, -1, &isNumber);
  lua_pop(lua, 1);
  if (isNumber == 0) {
    lua_pushnil(lua);
    return false;
  }
  lua_pushnumber(lua, number);
  return true;
}

// io.read(...) on standard input.
int ReadInput(lua_State* lua)
{
  const CPatternPoll poll = InputPoll(lua);
  const int formats = lua_gettop(lua);
  if (formats == 0) {
    PushLine(lua, poll, false);
    return 1;
  }
  // Each format pushes one result while the formats stay below them, so the stack must have room
  // for both.
  luaL_checkstack(lua, formats + LUA_MINSTACK, "too many arguments");
  for (int i = 1; i <= formats; ++i) {
    bool pushed = false;
    if (lua_type(lua, i) == LUA_TNUMBER) {
      pushed = PushBytes(lua, poll, luaL_checkinteger(lua, i));
    } else {
      const char* format = luaL_checkstring(lua, i);
      // The leading "*" is optional, so "*l" and "l" mean the same, and only the first letter
      // after it is looked at.
      if (*format == '*')
        ++format;
      switch (*format) {
      case 'l':
        pushed = PushLine(lua, poll, false);
        break;
      case 'L':
        pushed = PushLine(lua, poll, true);
        break;
      case 'n':
        pushed = PushNumber(lua, poll);
        break;
      case 'a':
        pushed = PushBytes(lua, poll, -1);
        break;
      default:
        return luaL_argerror(lua, i, "invalid format");
      }
    }
    // Lua stops at the first format that found nothing.
    if (!pushed)
      return i;
  }
  return formats;
}

// Serves as a generic for iterator: the nil that PushLine leaves at the end of the input ends the
// loop. The state and control values passed by the loop are ignored.
int InputLine(lua_State* lua)
{
  PushLine(lua, InputPoll(lua), false);
  return 1;
}

// io.lines(): standard input line by line; io.lines(path, ...) as before.
int LinesOrInput(lua_State* lua)
{
  if (lua_isnoneornil(lua, 1)) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    // Upvalue 1, the poll, is handed on because InputPoll looks for it at the same place in
    // InputLine.
    lua_pushcclosure(lua, InputLine, 1);
    return 1;
  }
  lua_pushvalue(lua, lua_upvalueindex(2));
  lua_insert(lua, 1);
  lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
  return lua_gettop(lua);
}

}

// Needs nothing from the original string.rep, so that function is overwritten and not kept as an
// upvalue.
void BoundedRep(lua_State* lua, CPatternPoll poll)
{
  lua_getglobal(lua, LUA_STRLIBNAME);
  if (lua_istable(lua, -1)) {
    lua_pushlightuserdata(lua, reinterpret_cast<void*>(poll));
    lua_pushcclosure(lua, Rep, 1);
    lua_setfield(lua, -2, "rep");
  }
  lua_pop(lua, 1);
}

// The original setmetatable stays reachable only as the upvalue of its replacement, which calls it
// once the check has passed.
void NoFinalizers(lua_State* lua)
{
  lua_getglobal(lua, "setmetatable");
  if (lua_isnil(lua, -1)) {
    lua_pop(lua, 1);
    return;
  }
  lua_pushcclosure(lua, SetMetatableWithoutFinalizer, 1);
  lua_setglobal(lua, "setmetatable");
}

// Wraps whatever function stands in io.lines when this runs, so calls with a path keep the
// behaviour installed before. io.read is replaced outright and does not call its predecessor.
void InterruptibleInput(lua_State* lua, CPatternPoll poll)
{
  lua_getglobal(lua, LUA_IOLIBNAME);
  if (!lua_istable(lua, -1)) {
    lua_pop(lua, 1);
    return;
  }
  lua_getfield(lua, -1, "read");
  const bool hasRead = !lua_isnil(lua, -1);
  lua_pop(lua, 1);
  if (hasRead) {
    lua_pushlightuserdata(lua, reinterpret_cast<void*>(poll));
    lua_pushcclosure(lua, ReadInput, 1);
    lua_setfield(lua, -2, "read");
  }
  lua_getfield(lua, -1, "lines");
  if (lua_isnil(lua, -1)) {
    lua_pop(lua, 2);
    return;
  }
  const int lines = lua_gettop(lua);
  lua_pushlightuserdata(lua, reinterpret_cast<void*>(poll));
  lua_pushvalue(lua, lines);
  lua_pushcclosure(lua, LinesOrInput, 2);
  // At this point the stack holds the io table, the old lines function and the new closure, so the
  // table is at -3. The final pop removes the first two.
  lua_setfield(lua, -3, "lines");
  lua_pop(lua, 2);
}

}
