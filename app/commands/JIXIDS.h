#pragma once

#include <cstdint>
#include <span>
#include <string>

// Ids of everything the user or a script can address: the 41 commands of the queue (1 to 44; 30,
// 36 and 37 unassigned), every panel and dialog (328 to 371) and every control, toggle and menu
// entry. One number is at once a feature's key among its parent's children, the toolkit window id
// of its controls and, for commands, the queue entry's id. The named ids and their macro names live
// once, as data, in JIXIDS.inc.
enum JIXIDS : std::int32_t {
#define JIXID_ENTRY(name, number) name = number,
#include "app/commands/JIXIDS.inc"
#undef JIXID_ENTRY
  // No feature: an entry not filled yet, the last id before any post, a failed look-up by name.
  // Never registered.
  JIXID_NONE = 5002
};

// Window ids that no feature registers; they share the number space and stay off the table.
enum JIXID_WINDOWS : std::int32_t {
  JIXID_WINDOW_FEATURE_HELP_BUTTON = 45,     // the "?" button beside a feature's controls
  JIXID_WINDOW_HELP_EDITION_GRID = 46,
  JIXID_WINDOW_HELP_EDITION_TEXT = 47,
  JIXID_WINDOW_SAVE_AND_QUIT = 68,           // posted by the quit prompt's Yes
  JIXID_WINDOW_COMMAND_LOG_TEXT = 373,
  JIXID_WINDOW_SCRIPT_MENU_OPEN = 377,
  JIXID_WINDOW_SCRIPT_MENU_AUTO_SAVE = 378,
  JIXID_WINDOW_SCRIPT_MENU_SAVE = 379,
  JIXID_WINDOW_SCRIPT_MENU_SAVE_AS = 380,
  JIXID_WINDOW_TRANSFORM_RW_LABEL = 399,
  JIXID_WINDOW_MOUSE_PRESET_0 = 770,         // presets 0 to 10 are 770 + n
  JIXID_WINDOW_MOUSE_PRESET_CUSTOM = 781
};

// The table of named ids, and the names scripts know them by.
namespace NJixIds {

// One named id.
struct CEntry {
  JIXIDS id;
  // The enumerator's own name, "JIXID_" + upper-case words: the stable key of hotkey tables.
  const char* macroName;
};

// Every named id in ascending order (719 entries).
std::span<const CEntry> Table();
// Whether `id` carries a name.
bool IsNamed(std::int32_t id);
// The macro name of a named id; "" for any other number.
std::string MacroName(std::int32_t id);
// The id of a macro name; JIXID_NONE when no id has it (exact match).
JIXIDS FromMacroName(const std::string& macroName);

// The scripting name: the first "JIXID_CMD_" becomes "JIX_", then every '_' is dropped; the first
// character and each one after a dropped '_' stay as they are, the others are lower-cased
// ("JIXID_CMD_RESET_TO_3D" gives "JixResetTo3d", "JIXID_PACK_UI" gives "JixidPackUi").
std::string MacroNameToScriptingName(const std::string& macroName);
// The reverse, through the table (the rule drops underscores, so it cannot be undone by text):
// the macro name whose scripting name is `scriptingName`, also given in its alias form; "" when
// none has it.
std::string ScriptingNameToMacroName(const std::string& scriptingName);
// The id whose scripting name (or alias) is `scriptingName`; JIXID_NONE when none has it.
JIXIDS FromScriptingName(const std::string& scriptingName);
// The second name scripts may call: the first three characters replaced by "K7f" ("JixLoad" gives
// "K7fLoad"). Names of three characters or fewer are returned unchanged.
std::string ScriptingNameToAlias(const std::string& scriptingName);
// An alias turned back into its scripting name ("K7f" at the start of a name longer than three
// characters becomes "Jix"); any other name is returned unchanged.
std::string AliasToScriptingName(const std::string& name);

// Both views carry the same controls (JIXID_FRAME_LAYOUT_FULLSCREEN_UI 461 to
// JIXID_VIEWPORT_DISPLAY_NOTFLAT 484), and an id names one feature in the whole feature tree: the
// 3D view registers the named ids, the UV view these, past every named and window id.
constexpr std::int32_t kFirstViewportControlId = 461;
constexpr std::int32_t kLastViewportControlId = 484;
constexpr std::int32_t kUVViewportIdOffset = 6000;
// The UV view's id of a viewport control; any other id is returned unchanged.
constexpr JIXIDS UVViewportControlId(JIXIDS id)
{
  return id >= kFirstViewportControlId && id <= kLastViewportControlId
             ? static_cast<JIXIDS>(id + kUVViewportIdOffset)
             : id;
}
// The named id of a view control, whichever view's id it is given.
constexpr JIXIDS ViewportControlBaseId(std::int32_t id)
{
  return id >= kFirstViewportControlId + kUVViewportIdOffset && id <= kLastViewportControlId + kUVViewportIdOffset
             ? static_cast<JIXIDS>(id - kUVViewportIdOffset)
             : static_cast<JIXIDS>(id);
}

}
