/*
 * Turns mouse input into a scroll fraction and reports it to the owner through scroll events. A
 * handler updates m_position first, then calls Send, which reads it, and requests a repaint; Draw
 * derives the thumb from the same fraction. NJIXLayout does the arithmetic for both directions, so
 * the drawn thumb and the dragged one depend on the same thumb fraction and length. Moving the
 * content is left to whoever handles the events.
 */
#include "app/widgets/CJIXScrollBar.h"

#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NJIXLayout.h"

#include <wx/dcclient.h>

#include <algorithm>

// Full repaint on resize is needed because the thumb's place and length both depend on the whole
// length.
CJIXScrollBar::CJIXScrollBar(wxWindow* parent, int id, wxOrientation orientation, const wxSize& size, long style)
    : wxWindow(parent, id, wxDefaultPosition, size, style | wxFULL_REPAINT_ON_RESIZE, wxPanelNameStr),
      m_vertical(orientation == wxVERTICAL)
{
  Bind(wxEVT_PAINT, &CJIXScrollBar::OnPaint, this);
  for (const auto type :
       {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOUSEWHEEL})
    Bind(type, &CJIXScrollBar::OnMouse, this);
}

CJIXScrollBar::~CJIXScrollBar()
{
  // The toolkit must not be left with a destroyed window holding the mouse capture.
  if (HasCapture())
    ReleaseMouse();
}

void CJIXScrollBar::SetPosition(float position)
{
  m_position = std::clamp(position, 0.0f, 1.0f);
}

int CJIXScrollBar::Length() const
{
  const wxSize size = GetSize();
  return m_vertical ? size.y : size.x;
}

int CJIXScrollBar::Along(const wxMouseEvent& event) const
{
  return m_vertical ? event.GetPosition().y : event.GetPosition().x;
}

// The pixel position is the fraction of the whole bar length, cut to an integer: length 200 at
// 0.25 sends 50.
void CJIXScrollBar::Send(wxEventType type)
{
  wxScrollEvent event(type, GetId(), static_cast<int>(static_cast<float>(Length()) * m_position),
                      m_vertical ? wxVERTICAL : wxHORIZONTAL);
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void CJIXScrollBar::OnMouse(wxMouseEvent& event)
{
  const wxEventType type = event.GetEventType();
  const int length = Length();
  // Works from the pointer and position stored at the press, not from the previous motion, so
  // rounding does not add up during a drag.
  const auto follow = [&] {
    m_position = NJIXLayout::DragPosition(Along(event), m_dragStart, m_positionAtDragStart, m_thumbFraction, length);
  };
  if (type == wxEVT_MOUSEWHEEL) {
    m_position = NJIXLayout::WheelPosition(m_position, event.GetWheelRotation(), m_thumbFraction, length);
    Send(wxEVT_SCROLL_THUMBTRACK);
    Refresh();
  } else if (type == wxEVT_MOTION) {
    if (!event.LeftIsDown())
      return;
    follow();
    Send(wxEVT_SCROLL_THUMBTRACK);
    Refresh();
  } else if (type == wxEVT_ENTER_WINDOW) {
    m_hovering = true;
    Refresh();
  } else if (type == wxEVT_LEAVE_WINDOW) {
    m_hovering = false;
    // With the button still held the drag goes on: the position is reported, but m_dragging stays
    // set until the release.
    if (event.LeftIsDown()) {
      follow();
      Send(wxEVT_SCROLL_CHANGED);
    } else {
      m_dragging = false;
    }
    Refresh();
  } else if (type == wxEVT_LEFT_DOWN) {
    if (!HasCapture())
      CaptureMouse();
    m_dragging = true;
    m_dragStart = Along(event);
    m_positionAtDragStart = m_position;
    Refresh();
  } else if (type == wxEVT_LEFT_UP) {
    if (HasCapture())
      ReleaseMouse();
    Refresh();
    m_dragging = false;
    Send(wxEVT_SCROLL_CHANGED);
  }
}

void CJIXScrollBar::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXScrollBar::Draw(wxDC& dc)
{
  const wxSize size = GetSize();
  const wxColour background = GetBackgroundColour();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const int length = Length();
  const int start = NJIXLayout::ThumbStart(m_thumbFraction, m_position, length);
  const int thumb = NJIXLayout::ThumbLength(m_thumbFraction, length);
  // Dragging outranks hovering in the choice of shade.
  dc.SetBrush(wxBrush(CJIXWidgets::Lightness(background, m_dragging ? 120 : m_hovering ? 115 : 110)));
  if (m_vertical)
    dc.DrawRectangle(0, start, size.x, thumb);
  else
    dc.DrawRectangle(start, 0, thumb, size.y);
}
