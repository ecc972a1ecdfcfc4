#pragma once

#include "lib/core/CRef.h"

#include <set>
#include <string>
#include <vector>

class CFeature;
class COperation;
namespace NJIX {
class CVal;
}

// The keyboard half of the binding customizer as plain logic over the feature tree and the mouse
// bindings: the listed features and their order, the rows of the feature list with their clash
// marks, and the ".kbd" configuration file (checked whole before anything is applied, written
// through a temporary file). No window; UI thread only.
namespace NKeyboardConfig {

// Orders of the feature list: by hotkey, by feature id.
enum FEAT_SORTS { FEAT_SORT_BY_HOTKEY = 1, FEAT_SORT_BY_ID = 2 };

// The key a hotkey text sorts by: the part after its last "-", then the part before it ("Ctrl-Alt-E"
// gives "ECtrl-Alt"; "Ctrl--", the minus key, gives "-Ctrl"; a text without "-" is its own key).
std::string SortKey(const std::string& hotkey);

// The button, toggle and radio features below `root` (root included), one per id (the first in
// walk order). FEAT_SORT_BY_ID: ascending ids. FEAT_SORT_BY_HOTKEY: the features with a hotkey by
// SortKey (equal keys by id; features sharing a hotkey text are all listed, so that a clash shows),
// then those without one by id. Any other sort: empty.
std::vector<CFeature*> SortedFeatures(const CFeature& root, int sort);

// One row of the feature list.
struct CGridRow {
  std::string label;
  std::string hotkey;
  int id = 0;
  std::string macroName;
  // A viewport binding has the hotkey's modifiers and key.
  bool mouseClash = false;
  // Another feature (another id) has the same hotkey.
  bool featureClash = false;
};
// The rows of the feature list: SortedFeatures in that order, without the features lacking a
// hotkey when `onlyAssigned`.
std::vector<CGridRow> GridRows(const CFeature& root, const COperation& operations, bool byHotkey, bool onlyAssigned);

// --- the ".kbd" file: a table of "MousePresetMode" (int, -1 to 11), "MousePreset" (the custom
// bindings: per configurable operation's name a table of "MB" and "MODS" strings and a "KEYCODE" int, 0 or more)
// and "Hotkeys" (per macro name a hotkey text, "" for none); each entry optional.
// Throws NJIX::CEx naming the first entry of a wrong type or out of range: a hotkey text must pass
// NHotkey::Problem, a "KEYCODE" lie from 0 to NHotkey::kMaxKeyCode and, given `macroNames`, a hotkey
// name must be one of them. Names from the file are shown with their unprintable bytes escaped.
void Validate(const NJIX::CVal& config, const std::set<std::string>* macroNames = nullptr);
// Reads and validates the file. CEx "The configuration file '<path>' was refused: <why>. Nothing was
// changed." for a missing, unreadable, malformed or invalid file.
NJIX::CRef Read(const std::string& path);
// Writes the text form of `config` to a temporary file beside `path` and renames it over `path`.
// CEx "The configuration could not be exported: cannot write the file '<path>'." (an existing
// file is then left whole).
void Write(const std::string& path, const NJIX::CVal& config);

}
