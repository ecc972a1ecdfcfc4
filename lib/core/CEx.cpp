/*
 * Builds the error texts of the value tree and of internal failures. The constructors compose the
 * whole message first, pass it to the CEx base, and then keep the pieces (name, types, index,
 * path) in members. Overloads without a name delegate with a placeholder. CCodeEx can also produce
 * a longer report that carries the build's identity.
 */
#include "lib/core/CEx.h"

#include "lib/core/BuildInfo.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace NJIX {

namespace {

constexpr const char* kUnnamed = "?";

std::string BadTypeMsg(const std::string& name, VALTYPES expected, VALTYPES present) {
  return "Error: Bad type (or not convertible) for variable: '" + name +
         "' expected variable type is: " + TypeName(expected) +
         ". But present type is: " + TypeName(present);
}

std::string NotATableMsg(const std::string& name, VALTYPES present) {
  return "Error: The variable: '" + name + "' is not a TABLE. The type is: " + TypeName(present);
}

} // namespace

// The base is initialised before the members, so the message is composed from name while it is
// still whole; only then is name moved into m_name. The other constructors here that move a string
// rely on the same order.
CExBadType::CExBadType(std::string name, VALTYPES expected, VALTYPES present)
    : CEx(BadTypeMsg(name, expected, present)), m_name(std::move(name)), m_expected(expected),
      m_present(present) {}

CExBadType::CExBadType(VALTYPES expected, VALTYPES present)
    : CExBadType(kUnnamed, expected, present) {}

CExNotATable::CExNotATable(std::string name, VALTYPES present)
    : CEx(NotATableMsg(name, present)), m_name(std::move(name)), m_present(present) {}

CExNotATable::CExNotATable(VALTYPES present) : CExNotATable(kUnnamed, present) {}

CExUnknownType::CExUnknownType(std::string name)
    : CEx("Error: The type of that variable is unknown: '" + name + "'"), m_name(std::move(name)) {}

CExNotFound::CExNotFound(std::string name)
    : CEx("Error: The variable is not found: '" + name + "'"), m_name(std::move(name)) {}

// Testing empty() first keeps back() from being called on an empty string, which is undefined. An
// empty path or "Mesh." gets the first text, "a..b" the second.
CExMisformedPath::CExMisformedPath(std::string path)
    : CEx((path.empty() || path.back() == '.' ? "Error: The path cannot end with '.': '"
                                               : "Error: The path cannot hold an empty name between dots: '") +
          path + "'"),
      m_path(std::move(path)) {}

CExBadArrayIndex::CExBadArrayIndex(unsigned long long index, unsigned long long max)
    : CEx("Error: Bad array index: " + std::to_string(index) +
          ". Max ID allowed: " + std::to_string(max)),
      m_index(index), m_max(max) {}

CCodeEx::CCodeEx(std::string file, int line, std::string method, std::string message)
    : CEx("Code Exception in method " + method + "\nCustom Msg: " + message),
      m_file(std::move(file)), m_method(std::move(method)), m_customMsg(std::move(message)),
      m_line(line) {}

// Both arguments are ignored, and the stored file, line and method are not printed either; the
// custom line is left out when the message is empty.
std::string CCodeEx::Msg(std::string /*file*/, int /*line*/) const {
  std::string report = "TalvoUVLib Code Exception, compilation date : ";
  report += NBuildInfo::Date();
  report += ' ';
  report += NBuildInfo::Time();
  report += '\n';
  report += "Commit Hash: ";
  report += NBuildInfo::CommitId();
  report += '\n';
  if (!m_customMsg.empty()) report += "Custom msg : " + m_customMsg + '\n';
  report += "\n\n";
  return report;
}

const char* const CInitFailedEx::kMessage =
    "TalvoUV is not well initialized.";

CInitFailedEx::CInitFailedEx(std::string file, int line, std::string method)
    : CCodeEx(std::move(file), line, std::move(method), kMessage) {}

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // When demangling fails, the raw type name is returned instead.
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

}
