#pragma once

#include "lib/core/CVal.h"

// The transient state of the interface: the "Vars" child of the application data tree. It holds
// the edit mode ("EditMode", and "EditModeBeginOperation" for an operation in progress), the
// transform settings, the brushes, the switches of the views and tool panels, the open-dialog flags,
// the colour-map choice and a transient remote-control path. Nothing of it is saved: start-up builds
// it with Init and the reset-variables command rebuilds it. UI thread only.
class CAppVars : public NJIX::CVal {
public:
  // Colour maps of the mesh display (values of "Viewport.ColorMapIDDisplayMode" and
  // "Viewport.ColorMapIDDisplayed").
  enum COLOR_MAPS : std::int32_t {
    COLOR_MAP_NONE = 0,
    COLOR_MAP_STRETCH_PER_ISLAND = 1,
    COLOR_MAP_STRETCH = 2,
    COLOR_MAP_DENSITY = 3,
    COLOR_MAP_TEXEL_DENSITY = 4,
    COLOR_MAP_PIN = 5,
    COLOR_MAP_PROTECT = 6,
    COLOR_MAP_ISLANDS = 7,
    COLOR_MAP_MATERIAL = 8
  };

  // An empty table; call Init to fill it.
  CAppVars();
  CAppVars(const CAppVars& other) = default;
  ~CAppVars() override;
  using NJIX::CVal::operator=;

  // Replaces every child by a new object with its initial value, in a fixed order (kept handles to
  // old children stay valid, outside the tree). CExBadType (empty path, expected table) when this
  // node is no table; nothing changes then.
  void Init();

  // Update function of "Viewport.ColorMapIDDisplayed": the user's choice
  // "Viewport.ColorMapIDDisplayMode", except that the density tool (5) shows the density map and
  // the protect tool (7) the protect map. `node` sits at "Viewport.ColorMapIDDisplayed" of a
  // "Vars" table. CExBadType naming the path for an input that is no int, with an empty path when
  // the node itself is no longer an int.
  static void UpdateColorMapIDDisplayed(NJIX::CVal& node);
};
