#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <vector>

// The "Auto Select Islands" panel: selects, with one button, the islands of the working set whose
// polygon count and UV area pass up to four filters (at most / at least a polygon count, at most /
// at least an area), combined with "and"; the result replaces the island selection. The settings
// live under "Vars.AutoSelectIslands". Acts in island mode only. UI thread.
class CFeatureAutoSelectIslands : public CFeaturePanel {
public:
  // The four filters; a bound is inclusive: an island exactly at it passes.
  struct CFilters {
    bool maxCountOn = true;
    unsigned maxCount = 10;
    bool minCountOn = false;
    unsigned minCount = 0;
    bool maxAreaOn = false;
    double maxArea = 0.1;
    bool minAreaOn = false;
    double minArea = 0.0;
  };

  // Registers the 9 controls; no window yet.
  CFeatureAutoSelectIslands();

  // The "Polygon Count Filter", "Area Filter" and "Action" boxes.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Select Islands (605): in island mode replaces the island selection by IslandsToSelect; in any
  // other mode nothing is queued, so the island selection stays. Other ids go to the base.
  void OnCommandEvent(CCommandEvent& event) override;

  // The filters as "Vars.AutoSelectIslands" holds them now (counts read as unsigned 32-bit).
  static CFilters ReadFilters();
  // Whether an island of `polyCount` polygons and UV area `areaUV` passes every filter that is on.
  static bool Passes(const CFilters& filters, unsigned polyCount, double areaUV);
  // The ids of the islands of the view's working set (CAppData::VIEWPORTS, no selection
  // restriction) that pass, ascending.
  static std::vector<int> IslandsToSelect(int viewport);
};
