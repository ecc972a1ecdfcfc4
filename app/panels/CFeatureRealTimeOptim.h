#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <wx/event.h>

// The "Real Time Optimize" panel: the switch, the iteration count and the rubber (restart) mode of
// the engine that relaxes islands while they are deformed. It only binds the three settings; the
// deform builders of the views and panels read them. The switch itself sits in the panel's title
// bar. UI thread.
class CFeatureRealTimeOptim : public CFeaturePanel {
public:
  CFeatureRealTimeOptim();
  ~CFeatureRealTimeOptim() override;

  // One row: the iteration count and the restart toggle (both enabled only while the engine is on).
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Close requests are swallowed: the panel lives as long as the main window.
  void OnCloseEvent(wxCloseEvent& event);
};
