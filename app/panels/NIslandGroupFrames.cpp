/*
 * Works out what the frame of one island group or tile shows in the UV view, without touching GL.
 * Describe joins the parts: colours from GroupColour and StateColour, texts from RatioText,
 * TileIdText and CoverageText, and pick indexes from IndexOf. Decode reverses IndexOf, so that an
 * index leads back to a list position and a role. Results follow from the arguments alone; nothing
 * is kept between calls.
 */
#include "app/panels/NIslandGroupFrames.h"

#include "app/panels/CFeaturePackProperties.h"

#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"

#include <cmath>
#include <sstream>

namespace NIslandGroupFrames {

std::uint32_t IndexOf(std::size_t position, unsigned role)
{
  // Position 2 with ROLE_CONTENT gives 4184304 + 8 + 2 = 4184314; Decode gets 10 back, and 10 / 4
  // = 2 and 10 % 4 = 2.
  return kFirstIndex + std::uint32_t(kBlock * position) + role;
}

std::optional<SIndex> Decode(std::uint32_t index)
{
  if (index < kFirstIndex)
    return std::nullopt;
  return SIndex{(index - kFirstIndex) / kBlock, (index - kFirstIndex) % kBlock};
}

std::size_t PickablePositions(std::uint64_t granted)
{
  // A partly granted block does not count: 11 ids give 2 positions, 0 and 1.
  return std::size_t(granted / kBlock);
}

CColourf GroupColour(const std::string& name)
{
  int sum = 0;
  // The signed cast makes bytes above 127 negative on every platform, so a name keeps its colour
  // everywhere and the sum can drop below 0.
  for (const char c : name)
    sum += static_cast<signed char>(c);
  // The remainder keeps the dividend's sign, as C++ does.
  const double hue = double((5 * sum) % 36) / 36.0;
  const double s = 0.35, v = 0.25 * hue + 0.65;
  // Six sectors of the hue in turns; a negative hue falls in the last one.
  const double sector = hue * 6.0;
  // Floor, not a plain cast, sends -0.5 to -1 and so to the default case instead of case 0. "G0"
  // sums to 71 + 48 = 119; 595 rem 36 is 19, the sector is 3.17, and case 3 makes blue the
  // strongest channel.
  const int i = int(std::floor(sector));
  const double f = sector - i, p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  double r = v, g = p, b = q;
  switch (i) {
  case 0: r = v, g = t, b = p; break;
  case 1: r = q, g = v, b = p; break;
  case 2: r = p, g = v, b = t; break;
  case 3: r = p, g = q, b = v; break;
  case 4: r = t, g = p, b = v; break;
  default: break;
  }
  // Bytes truncated, then back to 0..1.
  const auto channel = [](double c) { return float(int(c * 255.0)) / 255.0f; };
  return CColourf{channel(r), channel(g), channel(b), 1.0f};
}

CColourf StateColour(bool selected, bool locked, bool tile, const CColourf& group)
{
  if (selected)
    return CColourf{0.0f, 1.0f, 1.0f, 1.0f};
  if (locked)
    return CColourf{0.0f, 0.0f, 0.0f, 1.0f};
  if (tile)
    return CColourf{0.43f, 0.43f, 0.43f, 1.0f};
  return group;
}

std::string TileIdText(const std::string& display, int u, int v)
{
  if (display == "UDim")
    return NJIX::NJIXTools::UDimString(u, v, 10);
  if (display == "_U_V")
    return "u" + std::to_string(u + 1) + " v" + std::to_string(v + 1);
  if (display == "_u_v")
    return "u" + std::to_string(u) + " v" + std::to_string(v);
  return "";
}

std::string CoverageText(double areaUV, double boxArea)
{
  // A degenerate tile covers nothing rather than an undefined amount.
  const double ratio = boxArea > 0.0 ? 100.0 * areaUV / boxArea : 0.0;
  // The cast truncates, so 99.9 reads "99%".
  return std::to_string(int(ratio)) + "%";
}

std::string RatioText(double width, double height)
{
  std::ostringstream text;
  // The classic locale keeps the decimal point a dot whatever the global locale is.
  text.imbue(std::locale::classic());
  text << std::floor(width / height * 100.0) / 100.0;
  return text.str();
}

std::string PackPropertiesText(const NJIX::CVal& pack, double factor)
{
  return CFeaturePackProperties::PackPropertiesToStr(pack, factor);
}

SFrame Describe(const SGroup& group, std::size_t position, const SSettings& settings, bool pickable)
{
  SFrame frame;
  if (!group.tile && !group.inWorkingSet)
    return frame;
  frame.drawn = true;
  frame.groupColour = GroupColour(group.name);
  frame.stateColour = StateColour(group.selected, group.locked, group.tile, frame.groupColour);
  frame.frameBox = group.tile || settings.showBBoxes;
  frame.frameWidth = group.locked ? 3.0f : 1.0f;
  frame.outlines = !group.tile && settings.showOutlines;
  frame.texture = group.tile && settings.backgroundTexture;
  if (group.tile) {
    frame.margin = true;
    const double m = group.margin;
    // The constructor takes both x limits before both y limits; the margin moves each side
    // inwards.
    frame.marginBox = NJIX::CBox2D(group.box.GetXMin() + m, group.box.GetXMax() - m, group.box.GetYMin() + m,
                                   group.box.GetYMax() - m);
  }
  const auto index = [&](unsigned role) { return pickable ? IndexOf(position, role) : CJIXGLWidget::kNoIndex; };
  if (!group.tile && settings.showLabels)
    frame.labels.push_back({RatioText(group.box.GetXDim(), group.box.GetYDim()), index(ROLE_RESIZE), 2, 2, false});
  // Groups without labels own nothing: they cannot be picked or resized. Tiles always keep theirs.
  if (!group.tile && !settings.showLabels)
    return frame;
  std::string text = group.tile ? "Tile " + TileIdText(settings.tileIdDisplay, group.u, group.v) : group.name;
  text += group.packText;
  if (group.tile)
    text += " " + CoverageText(group.areaUV, group.box.GetArea());
  frame.labels.push_back({text, index(ROLE_SELECT), 0, 0, false});
  if (settings.islandMode)
    frame.labels.push_back({"islands", index(ROLE_CONTENT), 0, 0, true});
  if (pickable) {
    // A tile owns the resize index too, although only groups get the ratio label that carries it.
    frame.owned = {IndexOf(position, ROLE_SELECT), IndexOf(position, ROLE_RESIZE)};
    if (settings.islandMode)
      frame.owned.push_back(IndexOf(position, ROLE_CONTENT));
  }
  return frame;
}

}
