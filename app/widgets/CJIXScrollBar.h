#pragma once

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

// An owner-drawn scroll bar: a position from 0 (start) to 1 (end) and a thumb whose length is the
// visible part of the content. Dragging the thumb or turning the wheel moves the position and sends
// wxEVT_SCROLL_THUMBTRACK (wxEVT_SCROLL_CHANGED when a drag ends) with the bar's id and the position
// in pixels; the events climb to the parent. UI thread only.
class CJIXScrollBar : public wxWindow {
public:
  CJIXScrollBar(wxWindow* parent, int id, wxOrientation orientation, const wxSize& size = wxDefaultSize,
                long style = 0);
  ~CJIXScrollBar() override;

  float GetPosition() const { return m_position; }
  // Held to [0, 1]; sends nothing.
  void SetPosition(float position);
  float GetThumbFraction() const { return m_thumbFraction; }
  void SetThumbFraction(float fraction) { m_thumbFraction = fraction; }
  bool IsVertical() const { return m_vertical; }
  void SetVertical(bool vertical) { m_vertical = vertical; }
  bool IsDragging() const { return m_dragging; }
  bool IsHovering() const { return m_hovering; }

  void OnMouse(wxMouseEvent& event);
  void OnPaint(wxPaintEvent& event);
  // Paints the bar into any context (the paint handler passes its own).
  void Draw(wxDC& dc);

private:
  int Length() const;
  int Along(const wxMouseEvent& event) const;
  void Send(wxEventType type);

  float m_position = 0;
  float m_thumbFraction = 0.5f;
  int m_dragStart = 0;
  float m_positionAtDragStart = 0;
  bool m_dragging = false;
  bool m_hovering = false;
  bool m_vertical = true;
};
