/*
 * Paints a colour legend: Draw asks the provider for text, range and colour function, then lays
 * out the bar and ticks from the window's width. Segments and Ticks are static and only do
 * arithmetic, so a layout can be worked out without a window. With no colour function only the
 * background is drawn.
 */
#include "app/widgets/CJIXColorMapWindow.h"

#include "app/widgets/CJIXWidgets.h"

#include <wx/dcbuffer.h>
#include <wx/panel.h>

#include <algorithm>
#include <sstream>

wxBEGIN_EVENT_TABLE(CJIXColorMapWindow, wxWindow)
  EVT_PAINT(CJIXColorMapWindow::OnPaint)
wxEND_EVENT_TABLE()

namespace {

wxColour Opaque(const AppTools::CColour& colour)
{
  return wxColour(colour.r, colour.g, colour.b);
}

}

CJIXColorMapWindow::CJIXColorMapWindow(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr)
{
  // wxAutoBufferedPaintDC requires this style; the background is then not erased beforehand, so
  // Draw clears it.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

CJIXColorMapWindow::~CJIXColorMapWindow() = default;

std::vector<CJIXColorMapWindow::CSegment> CJIXColorMapWindow::Segments(int w, float minimum, float maximum)
{
  std::vector<CSegment> segments;
  // For w = 429 a step is 20, so the segments run 15 to 35, 35 to 55 and so on; the last would end
  // at 415 and is held at 414.
  const float step = float(w - 29) / 20;
  const float range = maximum - minimum;
  float x = 15;
  for (int i = 0; i < 20; ++i) {
    const int left = int(x);
    x += step;
    const int right = int(std::min(x, float(w - 15)));
    segments.push_back({left, right, minimum + (float(i) / 20) * range, minimum + (float(i + 1) / 20) * range});
  }
  return segments;
}

std::vector<CJIXColorMapWindow::CTick> CJIXColorMapWindow::Ticks(int w, float minimum, float maximum)
{
  std::vector<CTick> ticks;
  // For w = 429 this gives 5 ticks, 100 apart, at 15, 115, 215, 315 and 414; below w = 179 there
  // are none.
  const int n = (w - 29) / 75;
  // Ticks mark both ends of the bar; room for only one gives none rather than a tick at 0 / 0.
  if (n < 2)
    return ticks;
  const float spacing = float(w - 29) / float(n - 1);
  float x = 15;
  for (int j = 0; j < n; ++j) {
    const float fraction = float(j) / float(n - 1);
    const float value = minimum + fraction * (maximum - minimum);
    std::ostringstream stream;
    // In the default float format 0.123456 becomes 0.1235 and 123456 becomes 1.235e+05.
    stream.precision(4);
    stream << double(value);
    ticks.push_back({int(x), value, stream.str()});
    x = std::min(x + spacing, float(w - 15));
  }
  return ticks;
}

void CJIXColorMapWindow::Draw(wxDC& dc)
{
  if (provider)
    provider(text, minimum, maximum, colourFunction);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (!colourFunction)
    return;
  dc.SetFont(GetFont());
  const wxSize size = GetClientSize();
  const int w = size.x;
  const int h = size.y;
  const int th = dc.GetTextExtent(" ").y;
  // The right edge is inclusive, hence the + 1; neighbours share a column and leave no gap. With h
  // = 60 and th = 15 the bar fills rows 0 to 32, the ticks start at row 32 and their labels at 35.
  for (const CSegment& segment : Segments(w, minimum, maximum))
    dc.GradientFillLinear(wxRect(segment.left, 0, segment.right - segment.left + 1, h - th - 12),
                          Opaque(colourFunction(segment.from)), Opaque(colourFunction(segment.to)), wxRIGHT);

  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(GetForegroundColour(), 1));
  dc.SetTextForeground(GetForegroundColour());
  const wxSize extent = dc.GetTextExtent(text);
  dc.DrawText(text, int(w * 0.5) - wxRound(extent.x * 0.5), int((h - th - 13) * 0.5) - wxRound(extent.y * 0.5));

  for (const CTick& tick : Ticks(w, minimum, maximum)) {
    dc.SetPen(wxPen(Opaque(colourFunction(tick.value)), 1));
    dc.DrawLine(tick.x, h - th - 13, tick.x, h - th - 10);
    const wxString label = wxString::FromUTF8(tick.text);
    const int tw = dc.GetTextExtent(label).x;
    dc.DrawText(label, tick.x - tw / 2 + 1, h - th - 10);
  }
}

void CJIXColorMapWindow::OnPaint(wxPaintEvent&)
{
  wxAutoBufferedPaintDC dc(this);
  Draw(dc);
}
