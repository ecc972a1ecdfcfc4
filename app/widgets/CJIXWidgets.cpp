/*
 * Holds the painting and mouse logic that the owner-drawn controls have in common. The paint
 * functions come in pairs: the short form finds the window behind the context and calls the form
 * that takes a window, which does the drawing. Colours are computed from the window or its parent
 * on each call and nothing is cached, so a colour change shows at the next repaint. TrackPress is
 * a small state machine over flags owned by the control, and TrackFlip builds the checked state,
 * the repaint and the notification on top of it.
 */
#include "app/widgets/CJIXWidgets.h"

#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/core/CEx.h"

#include <wx/brush.h>
#include <wx/pen.h>

namespace CJIXWidgets {

namespace {

// The window a paint context draws into.
const wxWindow& WindowOf(wxDC& dc)
{
  // A memory context has no window, so painting into a picture has to use the overloads that take
  // the window explicitly.
  const wxWindow* window = dc.GetWindow();
  if (window == nullptr)
    throw NJIX::CCodeEx(__FILE__, __LINE__, "CJIXWidgets", "a widget was painted on a context without a window");
  return *window;
}

void FillAll(wxDC& dc, const wxWindow& window, const wxColour& colour)
{
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Without a transparent pen the rectangle would get an outline in whatever pen was set before.
  // The pen and brush set here stay on the context afterwards.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
  const wxSize size = window.GetSize();
  dc.DrawRectangle(0, 0, size.x, size.y);
}

int StateLightness(bool hovered, bool pressed, int idle)
{
  // Pressed is tested before hovered because a held control is normally hovered too. Toggles pass
  // their checked state as pressed, so a checked one keeps lightness 60 even under the mouse.
  if (pressed)
    return 60;
  return hovered ? 120 : idle;
}

}

wxColour BrandColour()
{
  return TowxColor(AppTools::kBrandColour);
}

wxColour Lightness(const wxColour& colour, int lightness)
{
  return colour.ChangeLightness(lightness);
}

wxColour HalfMix(const wxColour& colour, const wxColour& background)
{
  const auto bytes = [](const wxColour& c) { return AppTools::CColour{c.Red(), c.Green(), c.Blue(), c.Alpha()}; };
  const AppTools::CColour mixed = AppTools::Mix(bytes(colour), bytes(background), 0.5f);
  return wxColour(mixed.r, mixed.g, mixed.b, mixed.a);
}

wxColour TowxColor(const AppTools::CColour& colour)
{
  return wxColour(colour.r, colour.g, colour.b, wxALPHA_OPAQUE);
}

void PaintBGSimpleText(wxDC& dc, bool hovered, bool pressed, bool)
{
  PaintBGSimpleText(dc, WindowOf(dc), hovered, pressed);
}

void PaintBGSimpleText(wxDC& dc, const wxWindow& window, bool hovered, bool pressed)
{
  FillAll(dc, window, Lightness(window.GetBackgroundColour(), StateLightness(hovered, pressed, 90)));
}

void PaintBG(wxDC& dc, bool hovered, bool pressed, bool, bool parentBackground)
{
  PaintBG(dc, WindowOf(dc), hovered, pressed, parentBackground);
}

void PaintBG(wxDC& dc, const wxWindow& window, bool hovered, bool pressed, bool parentBackground)
{
  // A window without a parent falls back to its own background.
  const wxColour base = parentBackground && window.GetParent() != nullptr ? window.GetParent()->GetBackgroundColour()
                                                                          : window.GetBackgroundColour();
  FillAll(dc, window, Lightness(base, StateLightness(hovered, pressed, 100)));
}

void PaintBorders(wxDC& dc, wxPoint position, wxSize size, wxColour colour, int sides)
{
  PaintBorders(dc, WindowOf(dc), position, size, colour, sides);
}

void PaintBorders(wxDC& dc, const wxWindow& window, wxPoint position, wxSize size, wxColour colour, int sides)
{
  const int w = size.x, h = size.y;
  if (h == 0)
    return;
  const wxColour parent =
      window.GetParent() != nullptr ? window.GetParent()->GetBackgroundColour() : window.GetBackgroundColour();
  const wxPoint origin = dc.GetDeviceOrigin();
  // SetDeviceOrigin replaces the origin instead of adding to it, so the old one is added in here
  // and put back at the end; later drawing on the context would otherwise be displaced.
  dc.SetDeviceOrigin(origin.x + position.x, origin.y + position.y);
  const auto pen = [&](const wxColour& penColour) { dc.SetPen(wxPen(penColour, 1, wxPENSTYLE_SOLID)); };
  // The outer lines shade the parent's colour and the inner ones the given colour, with the light
  // and dark steps swapped between top left and bottom right to form the bevel. At height 10 the
  // left line covers rows 0 to 8, and the bottom line supplies the corner pixel in row 9.
  pen(Lightness(parent, 95));
  if (sides & wxLEFT)
    dc.DrawLine(0, 0, 0, h - 1);
  if (sides & wxTOP)
    dc.DrawLine(0, 0, w - 1, 0);
  pen(Lightness(colour, 103));
  if (sides & wxLEFT)
    dc.DrawLine(1, 1, 1, h - 2);
  if (sides & wxTOP)
    dc.DrawLine(1, 1, w - 2, 1);
  pen(Lightness(parent, 103));
  if (sides & wxBOTTOM)
    dc.DrawLine(0, h - 1, w - 1, h - 1);
  // DrawLine leaves out its end point: the right edge runs to -1 so that its top pixel is drawn.
  if (sides & wxRIGHT)
    dc.DrawLine(w - 1, h - 1, w - 1, -1);
  pen(Lightness(colour, 95));
  if (sides & wxBOTTOM)
    dc.DrawLine(1, h - 2, w - 2, h - 2);
  // Ending at 0 makes row 1 the last pixel drawn, which leaves the outer top line intact.
  if (sides & wxRIGHT)
    dc.DrawLine(w - 2, h - 2, w - 2, 0);
  dc.SetDeviceOrigin(origin.x, origin.y);
}

std::optional<AppTools::THEME_WINDOWS> ThemeKind(wxWindow* window)
{
  // A null window fails each cast and so gives no kind.
  if (dynamic_cast<CJIXButton*>(window) != nullptr || dynamic_cast<CJIXToggleButton*>(window) != nullptr)
    return AppTools::TW_JIX_BUTTON;
  if (dynamic_cast<CJIXCheckBox*>(window) != nullptr)
    return AppTools::TW_LABEL;
  return std::nullopt;
}

PRESS_STEP TrackPress(const wxMouseEvent& event, bool& hovered, bool& pressed)
{
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_ENTER_WINDOW) {
    hovered = true;
    return PRESS_STEP::CHANGED;
  }
  if (type == wxEVT_LEAVE_WINDOW) {
    // Dropping the press here means that a release after leaving and coming back counts as a mere
    // change, not a click.
    hovered = false;
    pressed = false;
    return PRESS_STEP::CHANGED;
  }
  if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
    pressed = true;
    return PRESS_STEP::PRESSED;
  }
  if (type == wxEVT_LEFT_UP) {
    const bool click = pressed;
    pressed = false;
    return click ? PRESS_STEP::CLICKED : PRESS_STEP::CHANGED;
  }
  return PRESS_STEP::NONE;
}

void TrackFlip(wxWindow& window, const wxMouseEvent& event, bool& hovered, bool& pressed, bool& value,
               wxEventType checkedType)
{
  const PRESS_STEP step = TrackPress(event, hovered, pressed);
  if (step == PRESS_STEP::NONE)
    return;
  if (step == PRESS_STEP::CLICKED)
    value = !value;
  // The value is flipped before the repaint request and the event, so both the paint and the
  // handlers see the new state. The handlers run inside ProcessWindowEvent, and nothing in the
  // window is touched after it.
  window.Refresh();
  if (step == PRESS_STEP::CLICKED) {
    wxCommandEvent flipped(checkedType, window.GetId());
    flipped.SetEventObject(&window);
    flipped.SetInt(value ? 1 : 0);
    window.ProcessWindowEvent(flipped);
  }
}

}
