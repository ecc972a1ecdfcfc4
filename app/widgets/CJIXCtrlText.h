#pragma once

#include <wx/containr.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

// A free-text field: an optional label and a borderless entry. Enter stores the text and queues
// wxEVT_TEXT_ENTER with it; losing the focus queues the entry's first line without storing it. UI
// thread only.
class CJIXCtrlText : public wxNavigationEnabled<wxWindow> {
public:
  // Style bit: no label.
  static constexpr long STYLE_NO_LABEL = 1;

  CJIXCtrlText(wxWindow* parent, int id, wxString label, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXCtrlText() override;

  // Stores and shows the text; nothing when it is the stored one.
  void SetValue(wxString text);
  const wxString& GetValue() const { return m_value; }
  bool SetBackgroundColour(const wxColour& colour) override;
  bool SetForegroundColour(const wxColour& colour) override;
  virtual void SetToolTip(const wxString& tip);

  wxTextCtrl* GetEntry() const { return m_entry; }
  wxStaticText* GetLabelWindow() const { return m_label; }

  void OnCommandEvent(wxCommandEvent& event);
  void OnFocus(wxFocusEvent& event);

protected:
  wxSize DoGetBestSize() const override { return GetMinSize(); }

private:
  void Queue(const wxString& text);

  wxTextCtrl* m_entry = nullptr;
  wxStaticText* m_label = nullptr;
  wxWindow* m_upperSpacer = nullptr;
  wxWindow* m_lowerSpacer = nullptr;
  wxString m_value;
  long m_style = 0;
};
