#pragma once

#include "app/widgets/CFeaturePanel.h"

class CJIXStaticBoxSizer;

// The "Visibility" panel: hide, isolate and show the primitives of the current element mode, to
// clear the view while selecting on complex shapes. Unlike hidden islands, hidden points, edges
// and polygons are still processed by the algorithms. Reached through the menu, its hotkeys and
// scripts. UI thread.
class CFeatureVisibility : public CFeaturePanel {
public:
  // Registers the three buttons; no window yet.
  CFeatureVisibility();

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Hide Selected, Isolate Selected and Show All; other ids go to the base.
  void OnCommandEvent(CCommandEvent& event) override;
  // Nothing to refresh.
  void UpdateFromData(const NJIX::CRef& data) override;

private:
  CJIXStaticBoxSizer* m_selected = nullptr;
  CJIXStaticBoxSizer* m_hidden = nullptr;
};
