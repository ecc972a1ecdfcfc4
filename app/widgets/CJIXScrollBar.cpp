#include "app/widgets/CJIXScrollBar.h"

#include "app/widgets/CJIXWidgets.h"

#include <wx/dcclient.h>

#include <algorithm>

namespace {

// A move of `pixels` over a travel of none points to the end it goes to; no move stays put.
float Moved(float position, float pixels, float travel)
{
  if (pixels == 0)
    return position;
  return std::clamp(position + pixels / travel, 0.0f, 1.0f);
}

}

float CJIXScrollBar::Travel(float thumbFraction, int length)
{
  return (1 - thumbFraction) * static_cast<float>(length);
}

float CJIXScrollBar::WheelPosition(float position, int rotation, float thumbFraction, int length)
{
  return Moved(position, -static_cast<float>(rotation), Travel(thumbFraction, length));
}

float CJIXScrollBar::DragPosition(int pointer, int dragStart, float startPosition, float thumbFraction, int length)
{
  return Moved(startPosition, static_cast<float>(pointer - dragStart), Travel(thumbFraction, length));
}

int CJIXScrollBar::ThumbStart(float thumbFraction, float position, int length)
{
  return static_cast<int>((1 - thumbFraction) * position * static_cast<float>(length));
}

int CJIXScrollBar::ThumbLength(float thumbFraction, int length)
{
  return static_cast<int>(static_cast<float>(length) * thumbFraction);
}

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
  const auto follow = [&] {
    m_position = DragPosition(Along(event), m_dragStart, m_positionAtDragStart, m_thumbFraction, length);
  };
  if (type == wxEVT_MOUSEWHEEL) {
    m_position = WheelPosition(m_position, event.GetWheelRotation(), m_thumbFraction, length);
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
  const int start = ThumbStart(m_thumbFraction, m_position, length);
  const int thumb = ThumbLength(m_thumbFraction, length);
  dc.SetBrush(wxBrush(CJIXWidgets::Lightness(background, m_dragging ? 120 : m_hovering ? 115 : 110)));
  if (m_vertical)
    dc.DrawRectangle(0, start, size.x, thumb);
  else
    dc.DrawRectangle(start, 0, thumb, size.y);
}
