#pragma once

#include "lib/core/ValTypes.h"

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

// The library's exception family. Each class builds its whole message once,
// in its constructor; what() and Msg() are all a catcher needs. Thrown by
// value, caught by reference.
namespace NJIX {

// Root of the family; also thrown as is with a free message.
class CEx : public std::exception {
public:
  explicit CEx(const std::string& message) : m_msg(message) {}
  ~CEx() override = default;

  // The stored message.
  const char* what() const noexcept override { return m_msg.c_str(); }
  // A copy of the stored message.
  std::string Msg() const { return m_msg; }

protected:
  // Subclasses that rewrite their message after construction (parameter
  // validation replaces the text of a caught "not found").
  void SetMsg(std::string message) { m_msg = std::move(message); }

private:
  std::string m_msg;
};

// A value (by path or its own payload) does not have, and cannot be converted
// to, the expected type.
class CExBadType : public CEx {
public:
  CExBadType(std::string name, VALTYPES expected, VALTYPES present);
  // For a value's own payload: the name is "?".
  CExBadType(VALTYPES expected, VALTYPES present);

  const std::string& GetName() const { return m_name; }
  VALTYPES GetExpected() const { return m_expected; }
  VALTYPES GetPresent() const { return m_present; }

private:
  std::string m_name;
  VALTYPES m_expected;
  VALTYPES m_present;
};

// A path operation met a value that is not a table.
class CExNotATable : public CEx {
public:
  CExNotATable(std::string name, VALTYPES present);
  // For a value's own path operations: the name is "?".
  explicit CExNotATable(VALTYPES present);

  const std::string& GetName() const { return m_name; }
  VALTYPES GetPresent() const { return m_present; }

private:
  std::string m_name;
  VALTYPES m_present;
};

// A type name that is neither built in nor known to the factory hook.
class CExUnknownType : public CEx {
public:
  explicit CExUnknownType(std::string name);

  const std::string& GetName() const { return m_name; }

private:
  std::string m_name;
};

// A path segment or key that is not there.
class CExNotFound : public CEx {
public:
  explicit CExNotFound(std::string name);

  const std::string& GetName() const { return m_name; }
  // Replaces the message, keeping class and name (parameter validation
  // reports an unrecognised parameter this way).
  void ReplaceMsg(std::string message) { SetMsg(std::move(message)); }

private:
  std::string m_name;
};

// A dotted path ending in '.' or holding an empty name before a dot (".a", "a..b").
class CExMisformedPath : public CEx {
public:
  explicit CExMisformedPath(std::string path);

  const std::string& GetPath() const { return m_path; }

private:
  std::string m_path;
};

// A child index out of range; `max` is the largest allowed index.
class CExBadArrayIndex : public CEx {
public:
  CExBadArrayIndex(unsigned long long index, unsigned long long max);

  unsigned long long GetIndex() const { return m_index; }
  unsigned long long GetMax() const { return m_max; }

private:
  unsigned long long m_index;
  unsigned long long m_max;
};

// Internal error: a broken invariant in library or application code. Throw
// sites pass their source file name, line, "linux" as the method and a fixed
// English message; JIX_CODE_EX does that.
class CCodeEx : public CEx {
public:
  CCodeEx(std::string file, int line, std::string method, std::string message);

  using CEx::Msg;
  // Long report shown to users: build date and time, commit, custom message.
  // Both arguments are ignored (callers pass their own file and line); the
  // stored file, line and method do not appear in it.
  std::string Msg(std::string file, int line) const;

  const std::string& GetFile() const { return m_file; }
  const std::string& GetMethod() const { return m_method; }
  const std::string& GetCustomMsg() const { return m_customMsg; }
  int GetLine() const { return m_line; }

private:
  std::string m_file;
  std::string m_method;
  std::string m_customMsg;
  std::int32_t m_line;
};

// A task other than the initialisation task was run before the library was
// initialised. The library object exposes this class as
// CTalvoUV::CInitFailedEx through a nested alias.
class CInitFailedEx : public CCodeEx {
public:
  CInitFailedEx(std::string file, int line, std::string method);

  // The fixed custom message.
  static const char* const kMessage;
};

// Readable C++ name of a run-time type (abi demangling), for messages that
// name classes; the raw mangled name when demangling fails.
std::string DemangledName(const std::type_info& type);

// File name without its directories, at compile time: throw sites name their
// own source unit only.
constexpr const char* SourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}

// Throws an internal error from the current source file and line.
#define JIX_CODE_EX(message)                                                                       \
  throw ::NJIX::CCodeEx(::NJIX::SourceBaseName(__FILE__), __LINE__, "linux", (message))
