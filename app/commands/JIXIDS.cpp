/*
 * Maps ids, macro names and scripting names to one another from a single table generated out of
 * JIXIDS.inc. Look-ups by id use binary search, which relies on the compile-time order check.
 * Look-ups by scripting name first turn an alias into its scripting name, then use a map derived
 * from the macro names on first use.
 */
#include "app/commands/JIXIDS.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// The same list also generates the enum, so an id and its text cannot drift apart.
constexpr NJixIds::CEntry kTable[] = {
#define JIXID_ENTRY(name, number) {name, #name},
#include "app/commands/JIXIDS.inc"
#undef JIXID_ENTRY
};

constexpr bool Ascending()
{
  // Comparing with >= rejects a repeated number as well as a wrong order.
  for (std::size_t i = 1; i < std::size(kTable); ++i)
    if (kTable[i - 1].id >= kTable[i].id)
      return false;
  return true;
}
static_assert(Ascending(), "JIXIDS.inc must list each number once, in ascending order");

const NJixIds::CEntry* Find(std::int32_t id)
{
  const auto found = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                                      [](const NJixIds::CEntry& entry, std::int32_t key) { return entry.id < key; });
  // lower_bound stops at the first id not below the wanted one, so an unassigned number such as 30
  // lands on a later entry and the equality test turns it into null.
  return found != std::end(kTable) && found->id == id ? found : nullptr;
}

// Scripting name to table entry, built once (a function-local static: thread-safe start).
const std::map<std::string, const NJixIds::CEntry*>& ByScriptingName()
{
  static const std::map<std::string, const NJixIds::CEntry*> names = [] {
    std::map<std::string, const NJixIds::CEntry*> built;
    for (const NJixIds::CEntry& entry : kTable)
      built.emplace(NJixIds::MacroNameToScriptingName(entry.macroName), &entry);
    return built;
  }();
  return names;
}

const NJixIds::CEntry* FindScripting(const std::string& name)
{
  const auto& names = ByScriptingName();
  const auto found = names.find(NJixIds::AliasToScriptingName(name));
  return found == names.end() ? nullptr : found->second;
}

constexpr std::string_view kAliasPrefix = "K7f";
constexpr std::string_view kScriptingPrefix = "Jix";

}

namespace NJixIds {

std::span<const CEntry> Table()
{
  return kTable;
}

bool IsNamed(std::int32_t id)
{
  return Find(id) != nullptr;
}

std::string MacroName(std::int32_t id)
{
  const CEntry* entry = Find(id);
  return entry ? entry->macroName : "";
}

JIXIDS FromMacroName(const std::string& macroName)
{
  // The table is ordered by id, not by name, hence the linear scan.
  for (const CEntry& entry : kTable)
    if (macroName == entry.macroName)
      return entry.id;
  return JIXID_NONE;
}

std::string MacroNameToScriptingName(const std::string& macroName)
{
  std::string name = macroName;
  const std::string command = "JIXID_CMD_";
  if (const std::size_t at = name.find(command); at != std::string::npos)
    name.replace(at, command.size(), "JIX_");
  std::string scripting;
  // Starts true so that the first character keeps its case. "JIXID_CMD_UVSET" becomes "JIX_UVSET"
  // and then "JixUvset".
  bool keep = true;
  for (const char c : name) {
    if (c == '_') {
      keep = true;
      continue;
    }
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    scripting += keep ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keep = false;
  }
  return scripting;
}

std::string ScriptingNameToMacroName(const std::string& scriptingName)
{
  const CEntry* entry = FindScripting(scriptingName);
  return entry ? entry->macroName : "";
}

JIXIDS FromScriptingName(const std::string& scriptingName)
{
  const CEntry* entry = FindScripting(scriptingName);
  return entry ? entry->id : JIXID_NONE;
}

std::string ScriptingNameToAlias(const std::string& scriptingName)
{
  // The first three characters are replaced whatever they are: "JixidPackUi" gives "K7fidPackUi".
  if (scriptingName.size() <= kAliasPrefix.size())
    return scriptingName;
  return std::string(kAliasPrefix) + scriptingName.substr(kAliasPrefix.size());
}

std::string AliasToScriptingName(const std::string& name)
{
  // The bare prefix "K7f" is no alias and comes back unchanged.
  if (name.size() <= kAliasPrefix.size() || name.compare(0, kAliasPrefix.size(), kAliasPrefix) != 0)
    return name;
  return std::string(kScriptingPrefix) + name.substr(kAliasPrefix.size());
}

}
