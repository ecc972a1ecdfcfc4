#pragma once

#include "app/scripting/CScriptLauncher.h"

#include <wx/panel.h>
#include <wx/weakref.h>

#include <array>
#include <functional>
#include <string>

class wxButton;

// The script launcher panel: eight slots in three rows of buttons (run "S0" to "S7", edit "Ed",
// choose the path "..."). Its logic is CScriptLauncher's; this class adds the toolkit's buttons.
// The main window places the panel (CreateWindow). UI thread only.
class CFeatureScriptLauncher : public CScriptLauncher, private CScriptLauncherView {
public:
  // Registers the buttons; builds no window.
  explicit CFeatureScriptLauncher(CScriptHost& app);
  ~CFeatureScriptLauncher() override;

  // Builds the panel in `parent` and returns it.
  wxWindow* CreateWindow(wxWindow* parent, int id);
  wxPanel* GetWindow() const { return m_window.get(); }
  // The run button of a slot; null without a window.
  wxButton* GetRunButton(int slot) const { return m_window ? m_runButtons[std::size_t(slot)] : nullptr; }

  void OnCommandEvent(wxCommandEvent& event);

  // Stands in for the toolkit's file selector when set (tests).
  std::function<std::string(bool forNewFile)> chooseScript;

private:
  // CScriptLauncherView
  void SetRunToolTip(int slot, const std::string& text) override;
  std::string ChooseScript(bool forNewFile) override;

  wxWeakRef<wxPanel> m_window;
  std::array<wxButton*, kSlots> m_runButtons{};
};

// Makes the launcher panel in `parent` (until panels are placed by their registration).
wxWindow* CreateScriptLauncherWindow(CFeatureScriptLauncher& launcher, wxWindow* parent);
