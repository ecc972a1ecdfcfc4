#pragma once

#include "lib/params/CTaskParamsPack.h"

#include <string>

namespace NJIX {

// The default options of the layout (pack and distribution) and the tables they give. The layout
// panel's builders make their pack and distribution tables here from the preferences, and the
// preferences take their first values from SLayoutOptions; the benches build the same tables with
// the defaults, so what they measure is what a user's first press sends.
namespace NLayoutDefaults {

// The pack preferences, each named after its path below "Prefs.", at its default.
struct SLayoutOptions
{
  bool recursive = false;        // "PackOptions.__Recursive": pack every group level
  // "PackOptions.__BestFit": fit the packed layout into the tile. Off, a pack kept the islands'
  // 3D scale and one-click layouts ended far outside the tile (automatic seams and pack on the
  // skull spanned 27 tile widths).
  bool bestFit = true;
  int scalingMode = 2;           // "PackOptions.__ScalingMode": one texel density for the islands
  bool distributeEvenly = true;  // "Layout.DistributeEvenly"
  int displayLevel = 0;          // "Viewport.InteractiveDisplayLevel"
  double specifiedScale = 1.0;   // the texel density scaling mode 6 matches
};

// What a pack or distribution acts on: the working set text, and whether a tile is selected and
// the islands are narrowed to a selection (an island or a regular group selected).
struct STarget
{
  std::string workingSet = "Visible";
  bool tileSelected = false;
  bool narrowed = false;
};

// The pack table; with `translateOnly` the islands keep their orientation and size.
CTaskPackParams PackKeys(const SLayoutOptions& options, const STarget& target, bool translateOnly);
// The distribution of the islands into the tiles that hold their box centres.
CTaskIslandGroupParams DistributeByBBoxKeys();
// The even distribution over the tiles; with `moveIslands` false the islands are frozen.
CTaskIslandGroupParams DistributeEvenlyKeys(const STarget& target, bool moveIslands);

}

}
