/*
 * Maps pointer positions to an integer value and draws that value back as a split bar. ValueAt
 * converts a position to a value, the mouse handler stores it in m_value, and Send reports what is
 * stored, so the value must be set before sending. Draw makes the reverse conversion from value to
 * pixels. SetValue changes the same field from outside without sending an event, so an owner can
 * call it from its own scroll handler without a loop.
 */
#include "app/widgets/CJIXSlider.h"

#include "app/widgets/CJIXWidgets.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The style bits are the slider's own, so the base window gets 0 and m_style keeps them. A label
// reserves its text size plus 8 pixels across and 6 down.
CJIXSlider::CJIXSlider(wxWindow* parent, int id, wxString label, int value, int minimum, int maximum,
                       const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, 0, wxPanelNameStr), m_maximum(maximum), m_minimum(minimum), m_value(value),
      m_style(style), m_label(std::move(label))
{
  Bind(wxEVT_PAINT, &CJIXSlider::OnPaint, this);
  for (const auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP})
    Bind(type, &CJIXSlider::OnMouse, this);
  if (!m_label.empty())
    SetMinSize(GetTextExtent(m_label) + wxSize(8, 6));
}

CJIXSlider::~CJIXSlider() = default;

void CJIXSlider::SetValue(double value)
{
  // A value outside the int range would make the conversion undefined; NaN has no position.
  if (std::isnan(value))
    return;
  // The cut is toward zero: 3.9 becomes 3 and -3.9 becomes -3. The value is not held to the
  // slider's range here; Draw limits the filled part instead.
  const double limit = double(std::numeric_limits<int>::max());
  const int v = static_cast<int>(std::clamp(value, -limit, limit));
  if (v == m_value)
    return;
  m_value = v;
  Refresh();
}

bool CJIXSlider::Enable(bool enable)
{
  if (enable == IsEnabled())
    return false;
  wxWindow::Enable(enable);
  Refresh();
  return true;
}

int CJIXSlider::ValueAt(int x) const
{
  const int width = GetSize().x;
  // A window without width has no position to read; the range's start is as good as any.
  if (width <= 0)
    return m_minimum;
  // For a range of 10 to 20 and width 200, x = 50 gives 10 + 2 = 12. While the mouse is captured x
  // can lie outside the window: x = -20 gives 9, which the clamp raises to 10.
  const int v = m_minimum + static_cast<int>(double(x) / width * (m_maximum - m_minimum));
  return std::max(std::min(v, m_maximum), m_minimum);
}

void CJIXSlider::Send(wxEventType type)
{
  wxScrollEvent event(type, GetId(), m_value, 0);
  event.SetEventObject(this);
  ProcessEvent(event);
}

void CJIXSlider::OnMouse(wxMouseEvent& event)
{
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_MOTION) {
    if (!event.LeftIsDown())
      return;
    m_value = ValueAt(event.GetX());
    Send(wxEVT_SCROLL_THUMBTRACK);
    Refresh();
  } else if (type == wxEVT_ENTER_WINDOW) {
    m_hovered = true;
    Refresh();
  } else if (type == wxEVT_LEAVE_WINDOW) {
    m_hovered = false;
    m_dragging = false;
    if (event.LeftIsDown()) {
      m_value = ValueAt(event.GetX());
      Send(wxEVT_SCROLL_CHANGED);
    }
    Refresh();
  } else if (type == wxEVT_LEFT_DOWN) {
    // Capture keeps motion and the release coming here when the pointer leaves the bar.
    if (!HasCapture())
      CaptureMouse();
    m_dragging = true;
    // The press itself sends nothing; the owner hears of the new value with the next motion or the
    // release.
    m_value = ValueAt(event.GetX());
    Refresh();
  } else if (type == wxEVT_LEFT_UP) {
    if (HasCapture())
      ReleaseMouse();
    Refresh();
    m_dragging = false;
    Send(wxEVT_SCROLL_CHANGED);
  }
}

void CJIXSlider::Draw(wxDC& dc)
{
  const wxSize size = GetSize();
  // In doubles: the differences of far-apart ints overflow an int. An empty range shows an empty
  // bar rather than dividing by zero; a value past the range fills the whole bar.
  const double range = double(m_maximum) - double(m_minimum);
  // For a range of 0 to 100, value 25 and width 200, the share is 0.25 and the split lies at pixel
  // 50.
  const double share = range != 0 ? (double(m_value) - double(m_minimum)) / range : 0.0;
  const int fill = static_cast<int>(std::clamp(share, 0.0, 1.0) * std::max(size.x, 0));
  const bool enabled = IsEnabled();
  const int light = enabled ? (m_hovered ? 125 : 115) : 100;
  const int text = enabled ? (m_hovered ? 160 : 150) : 135;
  const wxColour background = GetBackgroundColour();
  const bool swapped = (m_style & STYLE_SWAPPED) != 0;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(CJIXWidgets::Lightness(background, light)));
  if (swapped)
    dc.DrawRectangle(fill, 0, size.x - fill, size.y);
  else
    dc.DrawRectangle(0, 0, fill, size.y);
  // A disabled slider leaves the part beyond the split unpainted, so the window's background shows
  // there.
  if (enabled) {
    dc.SetBrush(wxBrush(CJIXWidgets::Lightness(background, 60)));
    if (swapped)
      dc.DrawRectangle(0, 0, fill, size.y);
    else
      dc.DrawRectangle(fill, 0, size.x - fill, size.y);
  }
  if (m_label.empty())
    return;
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(CJIXWidgets::Lightness(background, text));
  dc.DrawText(m_label, 4, (size.y - dc.GetTextExtent(m_label).y) / 2);
}

void CJIXSlider::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

// The height floor of 22 also covers a slider without a label, for which the constructor sets no
// minimum size.
wxSize CJIXSlider::DoGetBestSize() const
{
  const wxSize minimum = GetMinSize();
  return wxSize(std::max(GetTextExtent(m_label).x, minimum.x), std::max(minimum.y, 22));
}
