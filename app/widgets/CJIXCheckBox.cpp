/*
 * Draws a label with a square and lets the mouse flip the public value field. OnMouse passes the
 * two flags and the value to CJIXWidgets::TrackFlip, and Draw turns them into a shade and a check
 * mark. The square's side is fixed in the constructor, and both GetSquareRect and the label's
 * position depend on it.
 */
#include "app/widgets/CJIXCheckBox.h"

#include "app/widgets/CJIXWidgets.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

#include <algorithm>

CJIXCheckBox::CJIXCheckBox(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size,
                           long style)
    : m_style(style), m_label(std::move(label))
{
  // The base is built empty and the window made here, so the scale factor and size calls below
  // must stay after it.
  Create(parent, id, pos, size, 0, wxPanelNameStr);
  // Rounds down: a scale of 1.5 gives 22.5, hence 22.
  m_squareWidth = int(15 * GetContentScaleFactor());
  m_squareHeight = m_squareWidth;
  SetMinSize(ClientToWindowSize(wxSize(50, 20)));
  Bind(wxEVT_PAINT, &CJIXCheckBox::OnPaint, this);
  for (const auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK})
    Bind(type, &CJIXCheckBox::OnMouse, this);
}

CJIXCheckBox::~CJIXCheckBox() = default;

bool CJIXCheckBox::SetBackgroundColour(const wxColour&)
{
  if (GetParent() == nullptr)
    return false;
  return wxNavigationEnabled<wxWindow>::SetBackgroundColour(GetParent()->GetBackgroundColour());
}

bool CJIXCheckBox::SetForegroundColour(const wxColour& colour)
{
  return wxNavigationEnabled<wxWindow>::SetForegroundColour(colour);
}

wxRect CJIXCheckBox::GetSquareRect() const
{
  const wxSize size = GetSize();
  // In a box of 100 x 20 with a side of 15, the square starts at (85, 2).
  return wxRect(GetClientSize().x - m_squareWidth, (size.y - m_squareHeight) / 2, m_squareWidth, m_squareHeight);
}

void CJIXCheckBox::OnMouse(wxMouseEvent& event)
{
  CJIXWidgets::TrackFlip(*this, event, m_hovered, m_pressed, value, wxEVT_CHECKBOX);
}

void CJIXCheckBox::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXCheckBox::Draw(wxDC& dc)
{
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  const wxColour background = GetBackgroundColour();
  const auto shown = [&](const wxColour& colour) {
    return IsEnabled() ? colour : CJIXWidgets::HalfMix(colour, background);
  };
  const wxSize size = GetSize();
  const wxSize text = dc.GetTextExtent(m_label);
  // With width 100, text 40 and square 15 the label starts at 41 and ends 4 pixels before the
  // square.
  const int x = (m_style & STYLE_LABEL_BY_SQUARE) ? size.x - text.x - m_squareWidth - 4 : 0;
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(shown(GetForegroundColour()));
  dc.DrawText(m_label, x, (size.y - text.y) / 2);

  const int lightness = value ? (m_hovered ? 160 : 150) : (m_hovered ? 110 : 80);
  const wxRect square = GetSquareRect();
  const wxColour fill = CJIXWidgets::Lightness(background, lightness);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(shown(fill), wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(square);
  if (!value)
    return;
  // A check mark: the state must not hang on a shade alone, which a theme can make hard to tell
  // apart. Dark on a light square, light on a dark one.
  const bool lightSquare = fill.GetLuminance() > 0.5;
  // Chosen from the undimmed fill; on a disabled box, mark and square then go through the same mix
  // with the background.
  const wxColour mark = CJIXWidgets::Lightness(fill, lightSquare ? 25 : 185);
  const int pen = std::max(2, m_squareWidth / 7);
  dc.SetPen(wxPen(shown(mark), pen, wxPENSTYLE_SOLID));
  const double w = square.width, h = square.height;
  // For a side of 15 the offsets are (3, 7), (6, 11) and (12, 3): down to the low point, then up
  // to the right.
  const wxPoint stroke[] = {
      wxPoint(square.x + int(w * 0.2), square.y + int(h * 0.5)),
      wxPoint(square.x + int(w * 0.42), square.y + int(h * 0.75)),
      wxPoint(square.x + int(w * 0.8), square.y + int(h * 0.25)),
  };
  dc.DrawLines(3, stroke);
}

wxSize CJIXCheckBox::DoGetBestSize() const
{
  // Relies on the SetMinSize call in the constructor.
  return GetMinSize();
}
