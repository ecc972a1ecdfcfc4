#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVal.h"

#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <optional>
#include <string>

class wxListBox;
class wxStaticText;
struct CCommandEvent;

// The "Multiple UV Set" panel: the list of the mesh's UV sets, the current one, and the UV set
// command's five modes (make the selected set current, create, delete, copy into the current set,
// rename the current set). Names are shown and handed to the command in their shown form ("b.c"),
// while the library keeps them with every "." as "___dot___". A refused operation shows a box and
// runs nothing. UI thread only.
class CFeatureMultiUVSet : public CFeaturePanel {
public:
  // What a press of Set Current, Delete or Copy sees.
  struct SChoice {
    // The list's selected name in shown form; none when nothing is selected.
    std::optional<std::string> selected;
    // The current set's name in shown form.
    std::string current;
    // How many sets the mesh has.
    std::size_t count = 0;
  };
  // --- parameter builders
  // The UV set command's parameters: the task's defaults with "Mode" and "Name".
  static NJIX::CVal Params(const std::string& mode, const std::string& name);
  // Why the press of `button` (Set Current, Delete or Copy) is refused: the box's text, or empty
  // when it may go on. The count is tested before the current set.
  static std::string Refusal(JIXIDS button, const SChoice& choice);

  CFeatureMultiUVSet();
  ~CFeatureMultiUVSet() override;

  // The title, the current name and the list again, from the library (the list's selection goes).
  void UpdateFromData(const NJIX::CRef& data) override;
  // The base rule; a skipped refresh still brings the section's title up to date.
  bool Skipable() override;
  // Buttons 614 to 618.
  void OnCommandEvent(CCommandEvent& event) override;
  // "Current" (the name and Rename) above "UV Sets" (the list and the other four buttons).
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;

  // Asks for a name (caption, message): the text entered, none for Cancel. The toolkit's text entry
  // dialog (letters and digits only) unless a test sets its own.
  std::function<std::optional<std::string>(const std::string& caption, const std::string& message)> askName;

  wxListBox* GetList() const { return m_window.get() != nullptr ? m_list : nullptr; }
  wxStaticText* GetCurrentText() const { return m_window.get() != nullptr ? m_current : nullptr; }

private:
  void OnListEvent(wxCommandEvent& event);
  // Set Current, Delete or Copy of the selected set, unless refused.
  void OnSelected(JIXIDS button);
  // Create or Rename with the name asked for, unless cancelled.
  void OnNamed(JIXIDS button);
  std::optional<std::string> AskName(const std::string& caption, const std::string& message);
  SChoice Choice() const;
  // "UV Channel (<current set>)" on the section holding the window, or the section's own title
  // while no set is current.
  void ShowTitle();

  wxWeakRef<wxWindow> m_window;
  wxStaticText* m_current = nullptr;
  wxListBox* m_list = nullptr;
  std::optional<wxString> m_sectionTitle;
};
