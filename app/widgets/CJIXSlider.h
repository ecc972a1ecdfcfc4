#pragma once

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

// An owner-drawn horizontal slider over an integer range: a bar split at the value with the label
// written inside. A press sets the value from the pointer; moving with the button held sends
// wxEVT_SCROLL_THUMBTRACK, the release (or leaving while held) wxEVT_SCROLL_CHANGED. Mouse events
// stop here. UI thread only.
class CJIXSlider : public wxWindow {
public:
  // Style bit: the light part lies right of the value instead of left.
  static constexpr long STYLE_SWAPPED = 8;

  CJIXSlider(wxWindow* parent, int id, wxString label, int value, int minimum, int maximum,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
  ~CJIXSlider() override;

  // The integer part becomes the value; repaints on a change.
  void SetValue(double value);
  int GetValue() const { return m_value; }
  const wxString& GetCaption() const { return m_label; }
  // False when the state does not change.
  bool Enable(bool enable = true) override;
  bool IsDragging() const { return m_dragging; }
  // The value under horizontal position x: minimum + (x / width) (maximum - minimum), clamped; the
  // minimum for a window without width.
  int ValueAt(int x) const;

  void OnMouse(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  void Draw(wxDC& dc);

protected:
  // Width: the larger of the label's width and the minimum width; height: at least 22.
  wxSize DoGetBestSize() const override;

private:
  void Send(wxEventType type);

  int m_maximum;
  int m_minimum;
  int m_value;
  bool m_hovered = false;
  bool m_dragging = false;
  long m_style;
  wxString m_label;
};
