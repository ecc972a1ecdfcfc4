#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <wx/panel.h>
#include <wx/weakref.h>

#include <vector>

class CJIXStaticBoxSizer;

// The "Island Visibility" panel: hide, isolate and show islands, the automatic isolation mode, and
// in each view's button bar the counters of the selected and hidden islands. Each view asks for a
// window of its own, so the feature owns up to two; the counters of all are refreshed after every
// command. Hidden islands are not processed by the algorithms. UI thread.
class CFeatureIslandVisibility : public CFeaturePanel {
public:
  // One view's "Selected" and "Hidden" boxes, whose titles carry the counters.
  class CWindowIslandVisibility : public wxPanel {
  public:
    CWindowIslandVisibility(wxWindow* parent, int id, const wxSize& size, const wxString& name);
    CJIXStaticBoxSizer* selected = nullptr;
    CJIXStaticBoxSizer* hidden = nullptr;
  };

  // Registers the four controls; no window yet.
  CFeatureIslandVisibility();

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Hide, Isolate, Show and the automatic mode; other ids go to the base.
  void OnCommandEvent(CCommandEvent& event) override;
  // The counters "%i Selected" and "%i Hidden" over the whole mesh in every window.
  void UpdateFromData(const NJIX::CRef& data) override;
  // The counters live in the views' bars, shown whatever the panel's own toggle says.
  bool Skipable() override { return false; }

private:
  // The windows made so far; a bar destroyed with its view drops out by itself.
  std::vector<wxWeakRef<CWindowIslandVisibility>> m_bars;
};
