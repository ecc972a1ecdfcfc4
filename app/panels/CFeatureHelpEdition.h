#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <wx/event.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

namespace NJIX {
class CVersionTree;
}
class wxGrid;
class wxStaticText;

// The "Help" panel: a tip for the current element and tool mode, and the table of the mouse and key
// bindings that act in the current tool mode, with the button of the keyboard and mouse
// customizer. It refreshes only when a value of the edit mode changed. Runs no command. UI thread.
class CFeatureHelpEdition : public CFeaturePanel {
public:
  static constexpr int kTipId = 47;
  static constexpr int kGridId = 46;

  // The parent and id are not used: the window comes from CreateWindow.
  CFeatureHelpEdition(wxWindow* parent, int id);
  ~CFeatureHelpEdition() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Refills the tip and the bindings when the edit mode changed since the last refresh.
  void UpdateFromData(const NJIX::CRef& data) override;
  // Close requests are swallowed: the panel lives as long as the main window.
  void OnCloseEvent(wxCloseEvent& event);

  // A plain read-only table: no lines, no labels, no editing, no resizing or moving, no margins,
  // no frame around the current cell.
  static void ConfigureGrid(wxGrid& grid, int rows, int columns);
  // Lines of a text w pixels wide in a window W pixels wide: ceiling(w x 1.15 / W), at least 1.
  static int TipLines(int textWidth, int windowWidth);

  wxStaticText* GetTip() const { return m_tip; }
  wxGrid* GetGrid() const { return m_grid; }

private:
  std::unique_ptr<NJIX::CVersionTree> m_seen;
  wxWeakRef<wxWindow> m_window;
  wxStaticText* m_tip = nullptr;
  wxGrid* m_grid = nullptr;
};
