#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/window.h>

// An owner-drawn button with a checked state, showing a text or a bitmap; a bitmap toggle with a
// text is a holder (the composite form) with the text beside an inner bitmap toggle that does the
// clicking and painting. A click flips the state on release inside and sends wxEVT_TOGGLEBUTTON with
// the new value (1 or 0); leaving while held cancels it. Owners write `value` and repaint: that
// sends nothing. Mouse events stop here. UI thread only.
class CJIXToggleButton : public wxWindow {
public:
  // Style bits.
  static constexpr long STYLE_FLAT = 4;         // text: rounded, ignores the mouse; bitmap: no hover look
  static constexpr long STYLE_NEVER_SHOWN = 8;  // Show always hides (a panel forwards clicks to it)

  // --- construction (window style 0; the value starts checked)
  CJIXToggleButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0);
  // Empty `text`: a bitmap toggle. Otherwise the holder of the composite form, made with any id and
  // starting unchecked; its inner toggle gets `id`, the bitmap, position, size and style.
  CJIXToggleButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& text);
  ~CJIXToggleButton() override;

  // The normal and checked bitmap; derives the unchecked (grey), disabled and pressed ones.
  void SetBitmap(const wxBitmap& bitmap);
  // False at once when the state does not change. A composite toggle recolours its label by half
  // the distance between its own foreground and the label's background.
  bool Enable(bool enable = true) override;
  // With STYLE_NEVER_SHOWN the window is hidden whatever is asked.
  bool Show(bool show = true) override;
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // The inner toggle of the composite form, else null.
  CJIXToggleButton* GetInner() const { return m_inner; }
  wxStaticText* GetLabelWindow() const { return m_labelWindow; }
  // The text of a text toggle (empty for a bitmap toggle).
  const wxString& GetLabelText() const { return m_label; }
  bool IsPressed() const { return m_pressed; }
  bool IsHovered() const { return m_hovered; }

  void OnMouse(wxMouseEvent& event);
  void OnPaintSimpleText(wxPaintEvent& event);
  void OnPaintBitmap(wxPaintEvent& event);
  // Paints the toggle into any context (the paint handlers pass theirs); a holder paints nothing.
  void Draw(wxDC& dc);

  // The checked state; owners write it and call Refresh.
  bool value = true;

protected:
  // Text: the label's extent plus 10 each way; bitmap: the bitmap's size.
  wxSize DoGetBestSize() const override;

private:
  void BindMouse();
  void DrawSimpleText(wxDC& dc);
  void DrawBitmap(wxDC& dc);

  wxBitmap m_normalBitmap;
  wxBitmap m_checkedBitmap;
  wxBitmap m_uncheckedBitmap;
  wxBitmap m_disabledBitmap;
  wxBitmap m_pressedBitmap;
  wxString m_label;
  wxStaticText* m_labelWindow = nullptr;
  CJIXToggleButton* m_inner = nullptr;
  bool m_enabled = true;
  bool m_hovered = false;
  bool m_pressed = false;
  long m_style = 0;
  bool m_bitmapForm = false;
};
