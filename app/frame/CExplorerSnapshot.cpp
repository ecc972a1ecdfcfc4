/*
 * Copies a value tree into nodes of plain text, depth first: Take makes the root node and Fill
 * fills it, calling itself for each table entry. Type and class are noted even for a stale
 * computed value, but its text and children are not read. The finished copy keeps no pointer to
 * the source values.
 */
#include "app/frame/CExplorerSnapshot.h"

#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/core/ValTypes.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

// A computed node that is stale would recompute on any read: the explorer must not trigger that.
bool Stale(const NJIX::CVal& value)
{
  return value.IsDGNode() && !value.IsUpToDate();
}

void Fill(CExplorerSnapshot::CNode& node, const NJIX::CVal* value)
{
  if (value == nullptr) {
    node.value = "?";
    return;
  }
  node.type = NJIX::TypeName(value->GetType());
  node.className = CExplorerSnapshot::ClassName(*value);
  if (Stale(*value)) {
    node.value = "(not computed)";
    return;
  }
  node.value = CExplorerSnapshot::ValueText(*value);
  if (value->GetType() != NJIX::VT_TABLE)
    return;
  node.container = true;
  for (const NJIX::CTable::CElem& elem : value->GetTable().GetElems()) {
    auto child = std::make_unique<CExplorerSnapshot::CNode>();
    child->name = elem.GetName();
    // The address holds while the list of children grows, because the nodes sit behind unique_ptr
    // and only the pointers move.
    child->parent = &node;
    Fill(*child, elem.Ref().Ptr());
    node.children.push_back(std::move(child));
  }
}

}

std::unique_ptr<CExplorerSnapshot::CNode> CExplorerSnapshot::Take(const NJIX::CVal* root, const std::string& name)
{
  auto node = std::make_unique<CNode>();
  node->name = name;
  Fill(*node, root);
  return node;
}

std::string CExplorerSnapshot::ValueText(const NJIX::CVal& value)
{
  switch (value.GetType()) {
  case NJIX::VT_TABLE:
    return "";
  case NJIX::VT_INTS:
    // Exactly 100 integers are still written out; 101 give the placeholder.
    if (value.GetInts().size() > kMaxNumberListShown)
      return "(Long list of integers)";
    break;
  case NJIX::VT_FLOATS:
    if (value.GetFloats().size() > kMaxNumberListShown)
      return "(Long list of floats)";
    break;
  case NJIX::VT_DOUBLES:
    if (value.GetDoubles().size() > kMaxNumberListShown)
      return "(Long list of doubles)";
    break;
  case NJIX::VT_STRINGS:
    if (value.GetStrings().size() > kMaxStringListShown)
      return "(Long list of strings)";
    break;
  default:
    break;
  }
  return value.ToString();
}

std::string CExplorerSnapshot::ClassName(const NJIX::CVal& value)
{
  const char* mangled = typeid(value).name();
  // The star is no part of the mangled name, and the demangler would reject it.
  if (*mangled == '*')
    ++mangled;
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // A name that cannot be demangled is shown as it is.
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return name;
}
