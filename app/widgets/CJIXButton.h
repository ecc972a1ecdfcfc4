#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

// An owner-drawn push button showing a text or a bitmap. It reports a click (wxEVT_BUTTON, integer
// 0) the moment the left button goes down or on a double click, not on release, so a press that
// then leaves the button still counts. Mouse events go on to other handlers. UI thread only.
class CJIXButton : public wxWindow {
public:
  // --- construction (window style 0; `style` is kept, no bit changes the button)
  CJIXButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0);
  CJIXButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXButton() override;

  // The normal bitmap; derives the pressed (three quarters, centred) and disabled (alpha halved)
  // ones and repaints.
  void SetBitmap(const wxBitmap& bitmap);
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // --- state, for owners and tests
  const wxString& GetLabelText() const { return m_label; }
  bool IsPressed() const { return m_pressed; }
  bool IsHovered() const { return m_hovered; }
  const wxBitmap& GetPressedBitmap() const { return m_pressedBitmap; }
  const wxBitmap& GetDisabledBitmap() const { return m_disabledBitmap; }

  void OnMouse(wxMouseEvent& event);
  void OnPaintSimpleText(wxPaintEvent& event);
  void OnPaintBitmap(wxPaintEvent& event);
  // Paints the button into any context (the paint handlers pass theirs).
  void Draw(wxDC& dc);

protected:
  // Text: the label's extent plus 10 each way; bitmap: the bitmap's size.
  wxSize DoGetBestSize() const override;

private:
  void BindMouse();
  void DrawSimpleText(wxDC& dc);
  void DrawBitmap(wxDC& dc);

  wxBitmap m_normalBitmap;
  wxBitmap m_pressedBitmap;
  wxBitmap m_disabledBitmap;
  wxString m_label;
  bool m_pressed = false;
  bool m_hovered = false;
  bool m_bitmapForm = false;
  long m_style = 0;
};
