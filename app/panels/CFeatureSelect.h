#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVal.h"

#include <vector>

// The "Select" panel: the one-click selections of the current element mode (all, clear, invert,
// borders, elements, loops, parallel edges, conversion from polygons, grow and shrink, flipped and
// overlapping polygons, the frontiers of the file's groups), the similar-island selection and the
// copy of an edge selection onto similar islands, and the toggle of the model-group dialog. Every
// button queues JIXID_CMD_SELECT or JIXID_CMD_ISLAND_COPY; a button pressed in a mode where it does
// not act queues nothing. Keeps no state. UI thread.
class CFeatureSelect : public CFeaturePanel {
public:
  // One queued command.
  struct CPost {
    JIXIDS command;
    NJIX::CVal params;
  };

  // Registers the 18 controls; no window yet.
  CFeatureSelect();

  // The "Classics" and "Similar Islands" boxes.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Queues the commands of the button (Commands), asks a running command to stop on 74; any other
  // id goes to the base.
  void OnCommandEvent(CCommandEvent& event) override;

  // What `button` queues, in order, for an event concerning `viewport` (CAppData::VIEWPORTS), read
  // from the edit mode and the preferences now; empty when the button does not act in the current
  // element mode or is none of the panel's.
  static std::vector<CPost> Commands(JIXIDS button, int viewport);
};
