#pragma once

#include "app/base/AppTools.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

// The legend of a colour map: a horizontal bar of 20 gradient segments from a colour function over
// a value range, the legend's text centred on it, and ticks with their values below. Text, range and
// colour function come at every paint from a provider, so the legend always follows the current map
// without any notice. Display only; UI thread only.
class CJIXColorMapWindow : public wxWindow {
public:
  using ColourFunction = std::function<AppTools::CColour(float)>;
  using Provider = std::function<void(wxString&, float&, float&, ColourFunction&)>;

  explicit CJIXColorMapWindow(wxWindow* parent);
  ~CJIXColorMapWindow() override;

  // One gradient segment of the bar: [left, right] in pixels, values at both ends.
  struct CSegment {
    int left;
    int right;
    float from;
    float to;
  };
  // One tick: its column, its value and the value's text (at most four significant digits).
  struct CTick {
    int x;
    float value;
    std::string text;
  };
  // The 20 segments of a bar in a window w pixels wide, from x = 15 to w - 15.
  static std::vector<CSegment> Segments(int w, float minimum, float maximum);
  // One tick per 75 pixels of bar, both ends included; none when there is room for fewer than two
  // (a single tick's place would be 0 / 0).
  static std::vector<CTick> Ticks(int w, float minimum, float maximum);

  void Draw(wxDC& dc);
  void OnPaint(wxPaintEvent& event);

  // Filled by the factory; empty at construction.
  Provider provider;
  wxString text;
  float minimum = 0;
  float maximum = 0;
  ColourFunction colourFunction;

  wxDECLARE_EVENT_TABLE();
};
