#pragma once

#include "app/commands/JIXIDS.h"

#include <string>
#include <vector>

class CFeature;
class wxMenuBar;

// The ten menus of the main window, as a table: each entry a feature id (the item takes the
// feature's label, hotkey and kind), a separator or a submenu. The labels and kinds written here
// are what a feature still missing at start-up is registered with (a disabled stand-in until the
// panel or toolbar that owns it exists). UI thread only.
namespace NMainMenus {

enum KINDS { ITEM, CHECK, RADIO, SEP, SUBMENU };

struct CEntry {
  JIXIDS id = JIXID_NONE;
  KINDS kind = SEP;
  std::string label;
  // The entries of a submenu, in order.
  std::vector<CEntry> entries;
};

struct CMenu {
  std::string title;
  std::vector<CEntry> entries;
};

// The menus left to right, "Files" to "Help".
const std::vector<CMenu>& Menus();

// Registers, on `root`, a disabled stand-in of the entry's kind and label for every menu id that
// no feature of the tree has yet; answers how many were made. Run after every real registration.
int RegisterMissing(CFeature& root);

// The menu bar with every entry appended through the features of `root` (NWxFeatureControls::
// AddFeatToMenu); CEx "Feature to set doesn't exist." when an id has no feature.
wxMenuBar* Build(CFeature& root);

}
