#pragma once

#include "app/base/AppTools.h"

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <optional>

// What the owner-drawn controls share: their backgrounds and bevelled borders, and the colour rules
// by which every state (hovered, pressed, checked, disabled) is derived at paint time from the
// window's own colours, so a control follows whatever colours its panel sets. UI thread only.
namespace CJIXWidgets {

// The fixed text colour of a pressed text button and a checked text toggle.
wxColour BrandColour();
// `colour` with the toolkit's lightness change: 100 unchanged, below toward black, above toward
// white.
wxColour Lightness(const wxColour& colour, int lightness);
// `colour` mixed half with `background`, channel by channel (alpha included), truncated.
wxColour HalfMix(const wxColour& colour, const wxColour& background);
// The opaque toolkit colour of an RGBA colour (its alpha dropped).
wxColour TowxColor(const AppTools::CColour& colour);

// Background of a text button or toggle: the window's background at lightness 60 pressed, else
// 120 hovered, else 90. The third flag is accepted for symmetry with PaintBG and ignored.
void PaintBGSimpleText(wxDC& dc, bool hovered, bool pressed, bool unused);
// Background of a bitmap button or toggle: as PaintBGSimpleText from the parent's background when
// `parentBackground`, else the window's, and unchanged (100) when neither pressed nor hovered.
void PaintBG(wxDC& dc, bool hovered, bool pressed, bool unused, bool parentBackground);
// A two-pixel bevelled frame inside the rectangle at `position` of `size`, on the sides whose bits
// are set (wxLEFT, wxRIGHT, wxTOP, wxBOTTOM). Nothing for a zero height.
void PaintBorders(wxDC& dc, wxPoint position, wxSize size, wxColour colour, int sides);

// The same on a context of any kind (a memory picture in tests) for the given window.
void PaintBGSimpleText(wxDC& dc, const wxWindow& window, bool hovered, bool pressed);
void PaintBG(wxDC& dc, const wxWindow& window, bool hovered, bool pressed, bool parentBackground);
void PaintBorders(wxDC& dc, const wxWindow& window, wxPoint position, wxSize size, wxColour colour, int sides);

// What one mouse event did to a control's hover and press state.
enum class PRESS_STEP { NONE, CHANGED, PRESSED, CLICKED };
// Follows hover and press through `event`: entering hovers, leaving drops hover and press, a
// (double) click presses, and a release ends the press, as a click when the press was still held.
PRESS_STEP TrackPress(const wxMouseEvent& event, bool& hovered, bool& pressed);
// TrackPress for a two-state control: repaints `window` on any change, and on a click flips
// `value` and sends `checkedType` from the window with the new state as its int.
void TrackFlip(wxWindow& window, const wxMouseEvent& event, bool& hovered, bool& pressed, bool& value,
               wxEventType checkedType);

// The theme's class of an owner-drawn control of the kit, for the theme walk; none for others.
std::optional<AppTools::THEME_WINDOWS> ThemeKind(wxWindow* window);

}
