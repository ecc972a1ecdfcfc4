/*
 * Keeps one entry per command id and writes calls back as script lines, using the scripting name
 * worked out at registration.
 */
#include "app/commands/CCommandRegistry.h"

#include "lib/core/CEx.h"

#include <sstream>

void CCommandRegistry::Register(JIXIDS id, const std::string& macroName, const NJIX::CVal& defaults)
{
  CEntry entry;
  entry.id = id;
  entry.macroName = macroName;
  entry.scriptingName = MacroNameToScriptingName(macroName);
  // Cloned, so later changes to the caller's table do not reach the entry.
  entry.defaults = NJIX::CRef(defaults.Clone());
  m_entries[id] = std::move(entry);
}

const CCommandRegistry::CEntry& CCommandRegistry::Get(JIXIDS id) const
{
  const auto found = m_entries.find(id);
  if (found == m_entries.end())
    throw NJIX::CEx("Feature to get doesn't exist: " + std::to_string(static_cast<std::int32_t>(id)));
  return found->second;
}

std::string CCommandRegistry::MacroNameToScriptingName(const std::string& macroName)
{
  return NJixIds::MacroNameToScriptingName(macroName);
}

std::string CCommandRegistry::FormatCommandScript(JIXIDS id, const NJIX::CVal& params) const
{
  std::ostringstream line;
  // An unknown id throws from Get() before any text is returned. For "JixSet" without parameters
  // the result is "JixSet()" and a line feed.
  line << Get(id).scriptingName << "(";
  // No parameters: an empty call, which a replay of the log runs as written.
  if (params.GetType() != NJIX::VT_NONE)
    params.WriteValue(line, true);
  line << ")\n";
  return line.str();
}
