#pragma once

#include "app/widgets/CFeaturePanel.h"

namespace NJIX {
class CVal;
}

// The "Polygon Magic Wand" panel: the limits of the polygon selection that spreads from the polygon
// under the mouse while the normals stay within a deviation (planar shapes) and the angle between
// neighbours within an edge angle (curved shapes), with the smoothing and hole filling that clean
// the set on noisy meshes. Every setting is a preference written through its binder; the panel runs
// no command of its own. The two angle switches are its children, shown in the host panel's title.
// UI thread.
class CFeaturePolyMagicWand : public CFeaturePanel {
public:
  // Registers the 7 controls; no window yet.
  CFeaturePolyMagicWand();

  // The four fields: deviation, edge angle, smoothing, isolated groups.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

  // Adds the wand's limits that are on (NSelectionOps::AddMagicWandParams over the application's
  // preferences) to a selection table: nothing when both angle limits are off. Throws as the value
  // tree does when a preference is missing or of another type.
  static void AddMagicWandParams(NJIX::CVal& params);
  // Whether smoothing and hole filling apply: at least one angle limit is on.
  static bool SmoothingApplies();
};
