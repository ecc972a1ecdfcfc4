#pragma once

#include <wx/clrpicker.h>
#include <wx/containr.h>
#include <wx/panel.h>
#include <wx/stattext.h>

// The toolkit's colour picker with an optional label; a change made in the picker is queued again
// under the control's own id, so it reaches the parents after the current event. UI thread only.
class CJIXColorPicker : public wxNavigationEnabled<wxPanel> {
public:
  // Style bits.
  static constexpr long STYLE_LABEL_AFTER = 2;
  static constexpr long STYLE_NO_STRETCH = 4;
  static constexpr long STYLE_TEXT = 8;        // the picker shows the colour's value as text
  static constexpr long STYLE_SHOW_LABEL = 0x10;

  CJIXColorPicker(wxWindow* parent, int id, wxString label, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXColorPicker() override;

  // Sets the picker's colour; sends nothing.
  void SetColour(const wxColour& colour) { m_picker->SetColour(colour); }
  wxColour GetColour() const { return m_picker->GetColour(); }
  // The label moves halfway toward or back from its background (relative to the picker's
  // foreground); the picker follows.
  bool Enable(bool enable = true) override;
  bool SetBackgroundColour(const wxColour& colour) override;
  bool SetForegroundColour(const wxColour& colour) override;
  virtual void SetToolTip(const wxString& tip);

  wxColourPickerCtrl* GetPicker() const { return m_picker; }
  wxStaticText* GetLabelWindow() const { return m_label; }

  void OnColorPicker(wxColourPickerEvent& event);

protected:
  wxSize DoGetBestSize() const override { return GetMinSize(); }

private:
  wxStaticText* m_label = nullptr;
  wxColourPickerCtrl* m_picker = nullptr;
  long m_style = 0;
};
