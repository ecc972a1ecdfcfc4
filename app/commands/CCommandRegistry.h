#pragma once

#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <map>
#include <string>

// What the command queue knows of each id it may run: the macro name, the scripting name made from
// it and the parameter definition that posted parameters are validated against. Filled at
// registration on the UI thread and read by the queue's build step on the same thread.
class CCommandRegistry {
public:
  struct CEntry {
    JIXIDS id = JIXID_NONE;
    // "JIXID_CMD_" + name.
    std::string macroName;
    // The name scripts call, e.g. "JixSet".
    std::string scriptingName;
    // A table of definition lines (type, default, properties per key).
    NJIX::CRef defaults;
  };

  // Adds or replaces the entry of `id` with a copy of `defaults`.
  void Register(JIXIDS id, const std::string& macroName, const NJIX::CVal& defaults);
  bool Has(JIXIDS id) const { return m_entries.count(id) != 0; }
  // The entry of `id`; CEx "Feature to get doesn't exist: " + the id in decimal.
  const CEntry& Get(JIXIDS id) const;

  // NJixIds::MacroNameToScriptingName.
  static std::string MacroNameToScriptingName(const std::string& macroName);
  // The Lua line of a call: scripting name, "(", the parameters as a Lua table, ")", a line feed.
  std::string FormatCommandScript(JIXIDS id, const NJIX::CVal& params) const;

private:
  std::map<JIXIDS, CEntry> m_entries;
};
