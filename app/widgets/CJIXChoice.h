#pragma once

#include <wx/arrstr.h>
#include <wx/choice.h>
#include <wx/containr.h>
#include <wx/event.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <vector>

class CJIXToggleButton;

// A choice among a few named options: a row (or column) of text toggles with the selected one
// checked, or the toolkit's drop-down; an optional label; a display offset added to a toggle's
// index to make its selection value. A click on another option sends wxEVT_CHOICE with the new
// selection. UI thread only.
class CJIXChoice : public wxNavigationEnabled<wxWindow> {
public:
  // Style bits.
  static constexpr long STYLE_LABEL_AFTER = 2;
  static constexpr long STYLE_NO_STRETCH = 4;
  static constexpr long STYLE_SORTED = 8;
  static constexpr long STYLE_VERTICAL = 0x10;
  static constexpr long STYLE_DROP_DOWN = 0x20;

  CJIXChoice(wxWindow* parent, int id, const wxArrayString& choices, wxString label,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXChoice() override;

  // Toggles: the k-th is checked exactly when selection = k + offset. Drop-down: its own index, no
  // offset. Sends nothing.
  void SetSelection(int selection);
  int GetSelection() const { return m_selection; }
  void SetDisplayOffset(int offset) { m_offset = offset; }
  // The state last passed to Enable. The toolkit's IsEnabled asks this (and the parents), so the
  // choice answers the same through a wxWindow pointer as through its own.
  bool IsThisEnabled() const override { return m_enabled; }
  // The label dims (or gets the parent's foreground back); the toggles follow; a drop-down stays
  // usable. Answers IsEnabled().
  bool Enable(bool enable = true) override;
  bool SetBackgroundColour(const wxColour& colour) override;
  bool SetForegroundColour(const wxColour& colour) override;
  virtual void SetToolTip(const wxString& tip);

  const std::vector<CJIXToggleButton*>& GetToggles() const { return m_toggles; }
  wxChoice* GetDropDown() const { return m_dropDown; }
  wxStaticText* GetLabelWindow() const { return m_label; }

  void OnCommandEvent(wxCommandEvent& event);

protected:
  wxSize DoGetBestSize() const override { return GetMinSize(); }

private:
  wxStaticText* m_label = nullptr;
  wxBoxSizer* m_options = nullptr; // toggle form only
  wxChoice* m_dropDown = nullptr;
  std::vector<CJIXToggleButton*> m_toggles;
  int m_selection = -1;
  long m_style = 0;
  bool m_enabled = true;
  int m_offset = 0;
};
