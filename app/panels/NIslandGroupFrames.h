#pragma once

#include "app/gl/CJIXGLWidget.h"
#include "lib/core/CBox3D.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NJIX {
class CVal;
}

// What the island-group frames of the UV view show, worked out from plain values so that it can
// be checked without a view: the colour-index blocks, the group and state colours, the label texts
// and which drawables and labels one group's frame has. CFeatureIslandGroups reads the tree and
// turns a description into a GL widget.
namespace NIslandGroupFrames {

// The group at position i (i >= 1) of the depth-first group list owns the four indexes from
// kFirstIndex + 4 i; the root's block (position 0) is never owned.
constexpr std::uint32_t kFirstIndex = 4184304;
constexpr unsigned kBlock = 4;
// Roles of the four indexes of a block.
enum ROLES : unsigned { ROLE_SELECT = 0, ROLE_RESIZE = 1, ROLE_CONTENT = 2, ROLE_SPARE = 3 };
// The owner name of the group indexes in CGLWidgetIds.
constexpr const char* kIdOwner = "island group frames";

std::uint32_t IndexOf(std::size_t position, unsigned role);
struct SIndex {
  std::size_t position = 0;
  unsigned role = 0;
};
// The list position and role of an index; none below kFirstIndex.
std::optional<SIndex> Decode(std::uint32_t index);
// How many group positions (from 0) have their block inside `granted` ids from kFirstIndex.
std::size_t PickablePositions(std::uint64_t granted);

// --- colours
// From the name's bytes (signed) summed: hue ((5 s) rem 36) / 36, saturation 0.35, value 0.25 hue
// + 0.65, converted to bytes in six hue sectors, each channel truncated; alpha 1.
CColourf GroupColour(const std::string& name);
// Cyan when selected; else black when locked; else grey (0.43) for a tile; else the group colour.
CColourf StateColour(bool selected, bool locked, bool tile, const CColourf& group);

// --- label texts
// "UDim": 1001 + u + 10 v; "_U_V": "u" u+1 " v" v+1; "_u_v": "u" u " v" v; any other: "".
std::string TileIdText(const std::string& display, int u, int v);
// int(100 area / box area) + "%".
std::string CoverageText(double areaUV, double boxArea);
// floor(w / h x 100) / 100 in the value tree's text form: 4 by 3 gives "1.33", 2 by 1 "2".
std::string RatioText(double width, double height);
// The packing overrides of a "TopoStable.Pack" table on one line: CFeaturePackProperties::PackPropertiesToStr.
std::string PackPropertiesText(const NJIX::CVal& pack, double factor);

// --- one group's frame
// What the frame is built from.
struct SGroup {
  std::string name;
  bool tile = false;
  bool selected = false;
  bool locked = false;
  // At least one of its islands is in the UV view's working set (tiles are always drawn).
  bool inWorkingSet = false;
  NJIX::CBox2D box;
  int u = 0, v = 0;
  double areaUV = 0.0;
  // The " ..." text of its packing overrides; "" when it has none.
  std::string packText;
  // The tile's margin (its own, else the root's); 0 when neither has one.
  double margin = 0.0;
};
struct SSettings {
  bool showOutlines = true;
  bool showBBoxes = true;
  bool showLabels = true;
  bool backgroundTexture = false;
  bool islandMode = false;
  std::string tileIdDisplay = "UDim";
};
struct SLabel {
  std::string text;
  std::uint32_t index = CJIXGLWidget::kNoIndex;
  // Anchored at the box's corner 0 (kind 0) or 2 (kind 2).
  int corner = 0;
  int kind = 0;
  // Placed just right of the main label (the "islands" label).
  bool afterMain = false;
};
struct SFrame {
  // False: nothing drawn, nothing owned, no mouse handler.
  bool drawn = false;
  CColourf groupColour, stateColour;
  bool frameBox = false;
  float frameWidth = 1.0f;
  bool outlines = false;
  bool texture = false;
  bool margin = false;
  NJIX::CBox2D marginBox;
  // In drawing order: ratio, main, "islands".
  std::vector<SLabel> labels;
  // Every index the widget owns.
  std::vector<std::uint32_t> owned;
};
// The frame of the group at list position `position`; without `pickable` its labels are drawn
// but own no index (its block lies outside the ids granted to the frames).
SFrame Describe(const SGroup& group, std::size_t position, const SSettings& settings, bool pickable);

}
