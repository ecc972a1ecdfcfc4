#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <functional>
#include <string>

namespace NJIX {
class CVal;
}

// The main colour map panel: which colour map both views paint over the mesh
// ("Vars.Viewport.ColorMapIDDisplayMode"), how the texel density range is found
// ("Prefs.UI.TexelDensity.*"), and the legend that maps the displayed map's colours to numbers. It
// keeps no state: the legend ranges of every map live under "Vars.Maps" and are written at every
// refresh. The main toolbar hosts its strip. UI thread only.
class CFeatureMainColorMap : public CFeaturePanel {
public:
  CFeatureMainColorMap();

  // Writes the legend range of the density, pin, protect, texel density and stretch maps into
  // "Vars.Maps.<map>.Min" / ".Max" (a range the map does not give stays as it was).
  void UpdateFromData(const NJIX::CRef& data) override;
  // The strip: the map buttons in two rows, the texel density range modes, the minimum field, the
  // legend and the maximum field.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // The same controls in one column.
  wxWindow* CreateWindowVertical(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title);

  // The legend of the displayed map ("Vars.Viewport.ColorMapIDDisplayed" of `root`): its text, its
  // range from "Vars.Maps" (left as given for maps without a colour function) and its colour
  // function (emptied for those maps). A minimum that is not a number becomes 0, a maximum 1.
  static void FillLegend(const NJIX::CVal& root, std::string& text, float& low, float& high,
                         std::function<AppTools::CColour(float)>& colour);
  // The legend ranges over `root`, as UpdateFromData writes them.
  static void WriteLegendRanges(NJIX::CVal& root, const std::function<void(const std::string&)>& logError);
};
