/*
 * Runs a button from two kinds of event: mouse input changes its state and painting shows it. Each
 * constructor binds its own paint handler, but both handlers end in Draw, where m_bitmapForm picks
 * the form. OnMouse hands m_hovered and m_pressed to CJIXWidgets::TrackPress, and a step other
 * than NONE asks for a repaint that reads them again.
 */
#include "app/widgets/CJIXButton.h"

#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NJIXBitmaps.h"

#include <wx/dcclient.h>
#include <wx/panel.h>

CJIXButton::CJIXButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxWindow(parent, id, pos, size, 0, wxPanelNameStr), m_label(label), m_style(style)
{
  Bind(wxEVT_PAINT, &CJIXButton::OnPaintSimpleText, this);
  BindMouse();
}

CJIXButton::CJIXButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxWindow(parent, id, pos, size, 0, wxPanelNameStr), m_bitmapForm(true), m_style(style)
{
  SetBitmap(bitmap);
  Bind(wxEVT_PAINT, &CJIXButton::OnPaintBitmap, this);
  BindMouse();
}

CJIXButton::~CJIXButton() = default;

void CJIXButton::BindMouse()
{
  for (const auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK})
    Bind(type, &CJIXButton::OnMouse, this);
}

void CJIXButton::SetBitmap(const wxBitmap& bitmap)
{
  // The two derived bitmaps are made here once, so painting only picks one.
  m_normalBitmap = bitmap;
  m_pressedBitmap = NJIXBitmaps::Pressed(bitmap);
  m_disabledBitmap = NJIXBitmaps::Disabled(bitmap);
  Refresh();
}

void CJIXButton::OnMouse(wxMouseEvent& event)
{
  const CJIXWidgets::PRESS_STEP step = CJIXWidgets::TrackPress(event, m_hovered, m_pressed);
  if (step != CJIXWidgets::PRESS_STEP::NONE)
    Refresh();
  // A button answers on press, so a held mouse shows it down while its action already runs.
  if (step == CJIXWidgets::PRESS_STEP::PRESSED) {
    // ProcessEvent runs the owner's handlers before it returns, and a command event climbs to the
    // parents if none takes it.
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    click.SetInt(0);
    ProcessEvent(click);
  }
  event.Skip();
}

void CJIXButton::OnPaintSimpleText(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXButton::OnPaintBitmap(wxPaintEvent&)
{
  wxPaintDC dc(this);
  Draw(dc);
}

void CJIXButton::Draw(wxDC& dc)
{
  if (m_bitmapForm)
    DrawBitmap(dc);
  else
    DrawSimpleText(dc);
}

void CJIXButton::DrawSimpleText(wxDC& dc)
{
  CJIXWidgets::PaintBGSimpleText(dc, *this, m_hovered, m_pressed);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  const wxSize text = dc.GetTextExtent(m_label);
  const wxSize size = GetSize();
  const wxColour background = GetBackgroundColour();
  const auto shown = [&](const wxColour& colour) {
    return IsEnabled() ? colour : CJIXWidgets::HalfMix(colour, background);
  };
  // A 40 x 14 label in an 80 x 30 button starts at (20, 8). Its shadow goes down first, one row
  // lower at 9, so the label covers all but its edge.
  const int x = (size.x - text.x) / 2, y = (size.y - text.y) / 2;
  dc.SetTextForeground(shown(CJIXWidgets::Lightness(background, 50)));
  dc.DrawText(m_label, x, y + 1);
  dc.SetTextForeground(m_pressed ? CJIXWidgets::BrandColour() : shown(GetForegroundColour()));
  dc.DrawText(m_label, x, y);
}

void CJIXButton::DrawBitmap(wxDC& dc)
{
  CJIXWidgets::PaintBG(dc, *this, m_hovered, m_pressed, false);
  // Disabled comes before pressed, so a button disabled while held shows the disabled bitmap.
  const wxBitmap& shown = !IsEnabled() ? m_disabledBitmap : m_pressed ? m_pressedBitmap : m_normalBitmap;
  if (!shown.IsOk())
    return;
  const wxSize size = GetSize();
  // The normal bitmap's size places all three forms, so the origin stays put when the state
  // changes.
  dc.DrawBitmap(shown, (size.x - m_normalBitmap.GetWidth()) / 2, (size.y - m_normalBitmap.GetHeight()) / 2, true);
}

wxSize CJIXButton::DoGetBestSize() const
{
  if (m_bitmapForm)
    return m_normalBitmap.IsOk() ? m_normalBitmap.GetSize() : wxSize(0, 0);
  return GetTextExtent(m_label) + wxSize(10, 10);
}
