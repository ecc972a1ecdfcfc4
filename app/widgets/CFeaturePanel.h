#pragma once

#include "app/scripting/CFeature.h"

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

// A feature with a window of its own: the base of the panels and tool windows. The main frame asks
// each for its window with CreateWindow; a panel overrides it, takes its bare window from
// DoCreateWindow and fills it with its children's controls (NWxFeatureControls). UI thread only.
class CFeaturePanel : public CFeature {
public:
  // The bare window of DoCreateWindow with no extra style.
  virtual wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title);
  // A floating tool frame for a kind above 2, else a panel; see NWxFeatureControls::DoCreateWindow.
  wxWindow* DoCreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title,
                           long style);
};
