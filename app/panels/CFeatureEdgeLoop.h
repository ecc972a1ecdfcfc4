#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <wx/event.h>

// The "Edge Loop" panel: the limits of the edge-loop selection (largest angle between consecutive
// edges, largest edge count, each with its switch), geometry-based propagation and stopping at the
// selection. It only binds preferences, which the views' loop selection and the selection panel
// read; it runs no command. UI thread.
class CFeatureEdgeLoop : public CFeaturePanel {
public:
  // Registers the six controls; no window yet.
  CFeatureEdgeLoop();

  // The two limit rows and the "Options" box.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Close requests change nothing: the panel lives as long as the main window.
  void OnCloseEvent(wxCloseEvent& event);
};
