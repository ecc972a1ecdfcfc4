/*
 * Implements a two-state button in three shapes: a text, a bitmap, or a holder that pairs a label
 * with an inner bitmap toggle. Mouse events go through OnMouse to the shared flip tracking, which
 * updates hover, press and value and asks for a repaint; the paint handlers then reach Draw, which
 * picks the look from those same fields. A holder binds neither mouse nor paint handlers and
 * passes enabling on to its inner toggle, whose value is the one clicks change.
 */
#include "app/widgets/CJIXToggleButton.h"

#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NJIXBitmaps.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/tglbtn.h>

#include <cstdlib>

namespace {

// One channel moved by half the distance between the reference and the background, down or up.
unsigned char Shifted(unsigned char label, unsigned char reference, unsigned char background, int sign)
{
  // With label 100, reference 200 and background 50 the step is 75: disabling gives 25, and
  // enabling moves 25 back to 100.
  const int moved = int(label + sign * std::abs(int(reference) - int(background)) * 0.5);
  // A channel pushed past either end stays there rather than wrapping round (light themes).
  return static_cast<unsigned char>(moved < 0 ? 0 : moved > 255 ? 255 : moved);
}

}

CJIXToggleButton::CJIXToggleButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, 0, wxPanelNameStr), m_label(label), m_style(style)
{
  // A flat text toggle gets no mouse handlers, so its hover and press flags stay false and its
  // value changes only when other code writes it.
  Bind(wxEVT_PAINT, &CJIXToggleButton::OnPaintSimpleText, this);
  if (!(m_style & STYLE_FLAT))
    BindMouse();
}

CJIXToggleButton::CJIXToggleButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos,
                                   const wxSize& size, long style, const wxString& text)
    : m_style(style)
{
  // The base is default-constructed here and gets its native window from Create, because the two
  // forms need different ids, positions and sizes.
  if (text.empty()) {
    Create(parent, id, pos, size, 0, wxPanelNameStr);
    m_bitmapForm = true;
    Bind(wxEVT_PAINT, &CJIXToggleButton::OnPaintBitmap, this);
    BindMouse();
    SetBitmap(bitmap);
    return;
  }
  // The holder: a label, a stretch and the inner toggle that does the work.
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr);
  value = false;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  m_labelWindow = new wxStaticText(this, wxID_ANY, text);
  row->Add(m_labelWindow, 0, wxALIGN_CENTER_VERTICAL);
  row->AddStretchSpacer(1);
  // The empty text sends this nested construction into the bitmap branch above, so the recursion
  // ends after one level.
  m_inner = new CJIXToggleButton(this, id, bitmap, pos, size, style, wxString());
  row->Add(m_inner, 0, wxEXPAND);
  SetSizer(row);
  row->SetSizeHints(this);
}

CJIXToggleButton::~CJIXToggleButton() = default;

void CJIXToggleButton::BindMouse()
{
  // The second press of a quick pair arrives as a double click instead of a left down; without
  // that type every other fast click would be lost.
  for (const auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK})
    Bind(type, &CJIXToggleButton::OnMouse, this);
}

void CJIXToggleButton::SetBitmap(const wxBitmap& bitmap)
{
  m_normalBitmap = bitmap;
  m_checkedBitmap = bitmap;
  m_uncheckedBitmap = NJIXBitmaps::Grey(bitmap);
  m_pressedBitmap = NJIXBitmaps::Pressed(bitmap);
  m_disabledBitmap = NJIXBitmaps::Disabled(bitmap);
  Refresh();
}

bool CJIXToggleButton::Enable(bool enable)
{
  // This guard also protects the label colour: the shift below starts from the label's current
  // colour, so a repeated call with the same state would move it twice.
  if (enable == m_enabled)
    return false;
  m_enabled = enable;
  if (m_inner == nullptr)
    return wxWindow::Enable(enable);
  const wxColour reference = GetForegroundColour();
  const wxColour label = m_labelWindow->GetForegroundColour();
  const wxColour background = m_labelWindow->GetBackgroundColour();
  const int sign = enable ? 1 : -1;
  m_labelWindow->SetForegroundColour(wxColour(Shifted(label.Red(), reference.Red(), background.Red(), sign),
                                              Shifted(label.Green(), reference.Green(), background.Green(), sign),
                                              Shifted(label.Blue(), reference.Blue(), background.Blue(), sign)));
  // Just the inner toggle is disabled; the holder window itself stays enabled and shows the state
  // through its label colour.
  return m_inner->Enable(enable);
}

bool CJIXToggleButton::Show(bool show)
{
  return wxWindow::Show((m_style & STYLE_NEVER_SHOWN) ? false : show);
}

void CJIXToggleButton::OnMouse(wxMouseEvent& event)
{
  CJIXWidgets::TrackFlip(*this, event, m_hovered, m_pressed, value, wxEVT_TOGGLEBUTTON);
}

void CJIXToggleButton::OnPaintSimpleText(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXToggleButton::OnPaintBitmap(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXToggleButton::Draw(wxDC& dc)
{
  if (m_inner != nullptr)
    return;
  if (m_bitmapForm)
    DrawBitmap(dc);
  else
    DrawSimpleText(dc);
}

void CJIXToggleButton::DrawSimpleText(wxDC& dc)
{
  const wxSize size = GetSize();
  const wxColour background = GetBackgroundColour();
  if (m_style & STYLE_FLAT) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The plain rectangle comes first so that the corners outside the rounded shape get the
    // background colour instead of keeping old pixels.
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetBrush(wxBrush(CJIXWidgets::Lightness(background, 95), wxBRUSHSTYLE_SOLID));
    dc.DrawRoundedRectangle(0, 0, size.x, size.y, 3);
  } else {
    CJIXWidgets::PaintBGSimpleText(dc, *this, m_hovered, value || m_pressed);
  }
  wxColour text = value                     ? CJIXWidgets::BrandColour()
                  : (m_style & STYLE_FLAT) ? CJIXWidgets::Lightness(GetForegroundColour(), 80)
                                           : GetForegroundColour();
  // Mixing comes last, so a disabled toggle that is checked shows a muted brand colour and still
  // differs from an unchecked one.
  if (!IsEnabled())
    text = CJIXWidgets::HalfMix(text, background);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetTextForeground(text);
  const wxSize extent = dc.GetTextExtent(m_label);
  dc.DrawText(m_label, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
}

void CJIXToggleButton::DrawBitmap(wxDC& dc)
{
  CJIXWidgets::PaintBG(dc, *this, m_hovered && !(m_style & STYLE_FLAT), value || m_pressed, false);
  // Disabled wins over pressed, and pressed over checked. While the button is held the pressed
  // picture shows, and the new checked or unchecked one appears after the release.
  const wxBitmap& shown = !IsEnabled() ? m_disabledBitmap
                          : m_pressed  ? m_pressedBitmap
                          : value      ? m_checkedBitmap
                                       : m_uncheckedBitmap;
  if (!shown.IsOk())
    return;
  const wxSize size = GetSize();
  // Centring uses the normal bitmap's size in each state, so the picture's corner does not jump:
  // 16 by 16 in a window of 24 by 20 lands at 4, 2.
  dc.DrawBitmap(shown, (size.x - m_normalBitmap.GetWidth()) / 2, (size.y - m_normalBitmap.GetHeight()) / 2, true);
}

wxSize CJIXToggleButton::DoGetBestSize() const
{
  if (m_inner != nullptr)
    return wxWindow::DoGetBestSize();
  if (m_bitmapForm)
    return m_normalBitmap.IsOk() ? m_normalBitmap.GetSize() : wxSize(0, 0);
  return GetTextExtent(m_label) + wxSize(10, 10);
}
