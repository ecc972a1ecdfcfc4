#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <string>
#include <utility>
#include <vector>

// Stands in for a panel, toolbar or dialog whose own class is still to come: registered under the
// real id with the real show toggle, its window says that the panel is not there yet. The toggles
// the main window puts in the panel's title are registered as disabled stand-ins (their label is the
// feature's; the title shows a short text of its own). UI thread only.
class CFeaturePlaceholder : public CFeaturePanel {
public:
  struct CTitleToggle {
    JIXIDS id;
    std::string label;
  };
  // `name` is what the window says is missing ("Seams" gives "Seams: this panel is not there
  // yet."). A dialog (`dialogToggle` not none) gets a floating window of its own, made at once with
  // `parent`, that its toggle shows; its close box clears the toggle.
  CFeaturePlaceholder(std::string name, std::vector<CTitleToggle> toggles = {}, wxWindow* parent = nullptr,
                      JIXIDS dialogToggle = JIXID_NONE);

  // A panel (any kind but 3) or a floating frame holding the one line of text.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

  // The text the window shows.
  std::string Text() const { return m_name + ": this panel is not there yet."; }
  // The dialog's window; null for a panel.
  wxWindow* GetDialog() const { return m_dialog; }

private:
  std::string m_name;
  wxWindow* m_dialog = nullptr;
  JIXIDS m_dialogToggle = JIXID_NONE;
};
