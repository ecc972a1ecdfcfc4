/*
 * Registers the features that choose a viewport colour map and the texel density range, each bound
 * to a path of the data tree, and lays them out in a horizontal and a vertical window. Everything
 * shared lives in the tree: UpdateFromData refreshes the bounds under "Vars.Maps" through
 * WriteLegendRanges, and the legend bar's callback reads them back through FillLegend. The bar
 * therefore shows the bounds of the last refresh. Both windows refer to features by id, so the
 * constructor has to register a feature before a window can use it.
 */
#include "app/panels/CFeatureMainColorMap.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/gl/CCustomColorMapper.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXColorMapWindow.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/NWxFeatureControls.h"

#include <wx/sizer.h>

#include <cmath>
#include <limits>

namespace {

using Mapper = CCustomColorMapper;

// The path alone serves the number fields. A toggle, radio or condition adds `fixed`, the one
// value of that path it stands for.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// The map on display, which is not the path the radios are bound to ("ColorMapIDDisplayMode"). The
// legend and the visibility of the texel density controls follow this one.
const char* const kDisplayedPath = "Vars.Viewport.ColorMapIDDisplayed";

// The legend range pair of each map under "Vars.Maps", in the order the refresh writes them.
struct SRange {
  Mapper::CUSTOM_COLOR_MAPS map;
  // Middle part of the tree path: "Pin" gives "Vars.Maps.Pin.Min" and "Vars.Maps.Pin.Max".
  // FillLegend spells the same names, so a rename has to be made in both places.
  const char* name;
};
// MAP_ABSOLUTE_STRETCH has no row because FillLegend shows it with the "Stretch" pair. A new map
// with a numeric legend needs a row here and a case in FillLegend.
const SRange kRanges[] = {{Mapper::MAP_DENSITY, "Density"},
                          {Mapper::MAP_PIN, "Pin"},
                          {Mapper::MAP_PROTECT, "Protect"},
                          {Mapper::MAP_TEXEL_DENSITY, "TexelDensity"},
                          {Mapper::MAP_STRETCH, "Stretch"}};

}

CFeatureMainColorMap::CFeatureMainColorMap()
{
  SetLabel("Color Map");
  const double largest = std::numeric_limits<double>::max();
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };

  // The density and protect brushes force their own map: choosing another one means nothing then.
  auto* notForced = new CEditModeBoolBinder(static_cast<CEditMode::ELEMENTMODES>(-1));
  // One bit per tool, the tool's number being the bit's position, so one binder can test for both
  // brushes.
  notForced->toolMask = (1 << CEditMode::TOOL_DENSITY) | (1 << CEditMode::TOOL_PROTECT);
  // Turns "one of these tools is active" into "neither is", which is what an enable condition
  // needs.
  notForced->invert = true;
  const NJIX::CRef radiosEnabled(notForced);

  // Used for the range modes and for the map radios below; `mode` is the integer each entry stands
  // for at its bound path.
  struct SToggle {
    JIXIDS id;
    int mode;
    const char* label;
    const char* help;
  };
  // The numbers are what the tree holds, so they must not follow a reordering of the buttons: the
  // windows show Manual, Auto, Target, which is 0, 2, 1. The value 0 is tested again in
  // `manualShown`.
  const SToggle rangeModes[] = {
      {JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_MANUAL_UI, 0, "Texel Density Range Mode Manual",
       "The range is determined using user specified values"},
      {JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_TARGET_CENTERED_UI, 1, "Texel Density Range Mode Neutral Centered",
       "The range will be adapted so that the neutral color matches the Layout->TargetDensity value."},
      {JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_AUTO_UI, 2, "Texel Density Range Mode Auto",
       "The range is determined automatically using the min and max texel density value on all islands"},
  };
  for (const SToggle& t : rangeModes)
    RegToggle(t.id, name(t.id), Bound("Prefs.UI.TexelDensity.RangeMode", NJIX::CVal(t.mode)), t.label, "", t.help, -1,
              -1);
  // The cast makes the value a plain int, the type the path is read as elsewhere here. The three
  // toggles share this one condition.
  const NJIX::CRef texelShown = Bound(kDisplayedPath, NJIX::CVal(int(Mapper::MAP_TEXEL_DENSITY)));
  for (const SToggle& t : rangeModes)
    SetFeat(t.id).SetVisibleCondition(texelShown);

  RegDouble(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI, name(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI),
            Bound("Prefs.UI.TexelDensity.UserMin"), "Texel Density Range Min", "Texel density map lower bound", 0,
            largest, 0, largest, 10);
  RegDouble(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI, name(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI),
            Bound("Prefs.UI.TexelDensity.UserMax"), "Texel Density Range Max", "Texel density map upper bound", 0,
            largest, 0, largest, 10);
  // Two paths decide here, which a single Bound cannot express, so the condition is computed. With
  // the texel density map on display, range mode 0 shows the two fields and mode 2 hides them.
  const NJIX::CRef manualShown(new CCustomBinder(
      NJIX::VT_BOOL,
      [](CCustomBinder& binder) {
        // The tree is fetched at each evaluation; the binder captures nothing that could go stale.
        const NJIX::CVal& root = *CAppData::GetData();
        binder.SetComputed().SetBool() = root.GetInt(kDisplayedPath) == Mapper::MAP_TEXEL_DENSITY &&
                                         root.GetInt("Prefs.UI.TexelDensity.RangeMode") == 0;
      },
      {}));
  SetFeat(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI).SetVisibleCondition(manualShown);
  SetFeat(JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI).SetVisibleCondition(manualShown);

  // MAP_PIN gets no radio although the legend can show it. Density and Protect are registered here
  // but have no button in either window.
  const SToggle maps[] = {
      {JIXID_COLOR_MAP_OFF_UI, Mapper::MAP_NONE, "Color Map Off", "No color map display in viewports"},
      {JIXID_COLOR_MAP_ISLAND_ID_UI, Mapper::MAP_ISLANDS, "Color Map From Island ID",
       "Display a color depending of the topology (triangles/vertices/edges count) for each island in viewports."},
      {JIXID_COLOR_MAP_STRETCH_UI, Mapper::MAP_STRETCH, "Color Map Stretch",
       "Display the by island normalized stretch color map in viewports"},
      {JIXID_COLOR_MAP_ABS_STRETCH_UI, Mapper::MAP_ABSOLUTE_STRETCH, "Color Map Absolute Stretch",
       "Display the absolute stretch color map in viewports"},
      {JIXID_COLOR_MAP_DENSITY_UI, Mapper::MAP_DENSITY, "Color Map Density", "Display the Density color map in viewports"},
      {JIXID_COLOR_MAP_TEXEL_DENSITY_UI, Mapper::MAP_TEXEL_DENSITY, "Color Map Texel Density",
       "Display the Texel Density color map in viewports"},
      {JIXID_COLOR_MAP_PROTECT_UI, Mapper::MAP_PROTECT, "Color Map Protect", "Display the Protect color map in viewports"},
      {JIXID_COLOR_MAP_MATERIAL_ID_UI, Mapper::MAP_MATERIALS, "Color Map From Material ID",
       "Display a color map built from model file's material indexes."},
  };
  for (const SToggle& m : maps)
    RegRadio(m.id, name(m.id), Bound("Vars.Viewport.ColorMapIDDisplayMode", NJIX::CVal(m.mode)), m.label, "", m.help,
             -1, -1)
        .SetEnableCondition(radiosEnabled);

  RegColorMap(
      JIXID_MAIN_COLOR_MAP_BAR_UI, name(JIXID_MAIN_COLOR_MAP_BAR_UI),
      [](std::string& text, float& low, float& high, std::function<AppTools::CColour(float)>& colour) {
        FillLegend(*CAppData::GetData(), text, low, high, colour);
      },
      "ColorMap",
      "The color map bar indicates correspondences between the polygon's color displayed in the viewport and "
      "numerical values.");
}

// --- legend

void CFeatureMainColorMap::WriteLegendRanges(NJIX::CVal& root, const std::function<void(const std::string&)>& logError)
{
  // All rows are refreshed whatever map is on display, so the legend finds a range ready when the
  // map changes.
  for (const SRange& range : kRanges) {
    const std::string prefix = std::string("Vars.Maps.") + range.name;
    // A map that gives no range (an unknown texel density mode) keeps the one it had.
    double upper = root.GetDouble(prefix + ".Max");
    double lower = root.GetDouble(prefix + ".Min");
    // The upper bound goes before the lower one. Both are doubles, so swapping them would compile
    // and silently reverse the legend.
    Mapper::GetTextMinMax(range.map, root, upper, lower, logError);
    root.SetDouble(prefix + ".Max") = upper;
    root.SetDouble(prefix + ".Min") = lower;
  }
}

void CFeatureMainColorMap::UpdateFromData(const NJIX::CRef&)
{
  // The argument is ignored in favour of the application's tree. Passing the logger in keeps
  // WriteLegendRanges usable on another root without the application services.
  WriteLegendRanges(*CAppData::GetData(), [](const std::string& text) { CAppServices::Current().LogError(text); });
}

void CFeatureMainColorMap::FillLegend(const NJIX::CVal& root, std::string& text, float& low, float& high,
                                      std::function<AppTools::CColour(float)>& colour)
{
  // Writes the caller's `low` and `high`. Cases that don't call it leave both as they came in,
  // apart from the NaN replacement at the end.
  const auto range = [&](const char* name) {
    const std::string prefix = std::string("Vars.Maps.") + name;
    low = float(root.GetDouble(prefix + ".Min"));
    high = float(root.GetDouble(prefix + ".Max"));
  };
  switch (root.GetInt(kDisplayedPath)) {
  case Mapper::MAP_STRETCH:
  // Both stretch maps share one range, colour function and caption.
  case Mapper::MAP_ABSOLUTE_STRETCH:
    range("Stretch");
    colour = &Mapper::ColorStretchMap;
    text = "Stretch";
    break;
  case Mapper::MAP_DENSITY:
    range("Density");
    colour = &Mapper::ColorDensityMap;
    text = "Density Factor";
    break;
  case Mapper::MAP_TEXEL_DENSITY: {
    range("TexelDensity");
    // The bounds are captured by value because the colour function outlives this call. It keeps
    // these doubles until the next FillLegend, even if the tree changes meanwhile.
    const double min = root.GetDouble("Vars.Maps.TexelDensity.Min");
    const double max = root.GetDouble("Vars.Maps.TexelDensity.Max");
    colour = [min, max](float x) { return Mapper::ColorTexelDensityMap(x, min, max); };
    text = "Texel Density";
    break;
  }
  case Mapper::MAP_PIN:
    range("Pin");
    colour = &Mapper::ColorPinMap;
    text = "Pin";
    break;
  case Mapper::MAP_PROTECT:
    range("Protect");
    colour = &Mapper::ColorProtectMap;
    text = "Protect";
    break;
  case Mapper::MAP_ISLANDS:
    // An empty function means there is no colour scale to draw; the caption alone describes the
    // map.
    colour = nullptr;
    text = "Island Triangle Count";
    break;
  case Mapper::MAP_MATERIALS:
    colour = nullptr;
    text = "Material ID";
    break;
  // Reached for MAP_NONE and for any value without a case above.
  default:
    colour = nullptr;
    text = "No Map";
    break;
  }
  // Each bound is replaced on its own: NaN and 5 become 0 and 5. A caller that passes NaN for both
  // gets 0 to 1 on maps without a range.
  if (std::isnan(low))
    low = 0.0f;
  if (std::isnan(high))
    high = 1.0f;
}

// --- windows

wxWindow* CFeatureMainColorMap::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                             const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  const int border = GetBorder();
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  // Two rows of three, filled row by row: Off, Texel D and Isl. Stretch on top, the rest below.
  // The six buttons fill it exactly, so a seventh needs a larger grid.
  auto* maps = new wxGridSizer(2, 3, 0, 0);
  const std::pair<JIXIDS, const char*> buttons[] = {
      {JIXID_COLOR_MAP_OFF_UI, "Off"},         {JIXID_COLOR_MAP_TEXEL_DENSITY_UI, "Texel D"},
      {JIXID_COLOR_MAP_STRETCH_UI, "Isl. Stretch"}, {JIXID_COLOR_MAP_ISLAND_ID_UI, "Topo"},
      {JIXID_COLOR_MAP_MATERIAL_ID_UI, "Mat ID"}, {JIXID_COLOR_MAP_ABS_STRETCH_UI, "Abs. Stretch"}};
  for (const auto& [button, label] : buttons)
    maps->Add(CreateButton(*this, window, button, label, wxDefaultSize, 0), 1, wxEXPAND, 0);
  row->Add(maps, 0, wxEXPAND, 0);
  row->AddSpacer(5);

  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  modes->Add(CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_MANUAL_UI, "M", wxDefaultSize, 0),
             0, wxALIGN_BOTTOM, 0);
  modes->Add(CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_AUTO_UI, "A", wxDefaultSize, 0),
             0, wxALIGN_BOTTOM, 0);
  modes->Add(
      CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_TARGET_CENTERED_UI, "T", wxDefaultSize, 0),
      0, wxALIGN_BOTTOM, 0);
  row->Add(modes, 0, wxEXPAND, 0);
  row->AddSpacer(5);

  auto* legend = new wxBoxSizer(wxHORIZONTAL);
  // The fields stand at the ends they bound, Min on the left and Max on the right.
  legend->Add(CreateCtrlDouble(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI, wxSize(100, -1), 0, " "), 0,
              wxEXPAND, 0);
  legend->AddSpacer(border);
  legend->Add(CreateColorMapWindow(*this, window, JIXID_MAIN_COLOR_MAP_BAR_UI, "Main Color Map"), 1, wxEXPAND, 0);
  legend->AddSpacer(border);
  legend->Add(CreateCtrlDouble(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI, wxSize(100, -1), 0, " "), 0,
              wxEXPAND, 0);
  // Only the legend has a proportion, so it takes the spare width, and within it the bar does.
  row->Add(legend, 1, wxEXPAND, 0);

  // The window now owns the sizer and those nested in it, so nothing is deleted here.
  window->SetSizer(row);
  // The empty handler consumes the event without Skip, so default close handling, which would
  // destroy a top-level window, does not run.
  window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
  return window;
}

wxWindow* CFeatureMainColorMap::CreateWindowVertical(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                     const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // A shorter choice than in the horizontal window: absolute stretch has no button here.
  const std::pair<JIXIDS, const char*> buttons[] = {{JIXID_COLOR_MAP_OFF_UI, "Off"},
                                                    {JIXID_COLOR_MAP_ISLAND_ID_UI, "Island Topo"},
                                                    {JIXID_COLOR_MAP_STRETCH_UI, "Stretch"},
                                                    {JIXID_COLOR_MAP_TEXEL_DENSITY_UI, "Texel Density"},
                                                    {JIXID_COLOR_MAP_MATERIAL_ID_UI, "Mat ID"}};
  for (const auto& [button, label] : buttons)
    column->Add(CreateButton(*this, window, button, label, wxDefaultSize, 0), 0, wxEXPAND, 0);
  column->AddSpacer(5);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  // Equal proportions make the three mode buttons share the column's width evenly.
  modes->Add(CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_MANUAL_UI, "M", wxDefaultSize, 0),
             1, wxEXPAND, 0);
  modes->Add(CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_AUTO_UI, "A", wxDefaultSize, 0),
             1, wxEXPAND, 0);
  modes->Add(
      CreateButton(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_RANGE_MODE_TARGET_CENTERED_UI, "T", wxDefaultSize, 0),
      1, wxEXPAND, 0);
  column->Add(modes, 0, wxEXPAND, 0);
  column->AddSpacer(5);
  auto* legend = new wxBoxSizer(wxVERTICAL);
  // Max is added first so that the upper bound stands above the bar and the lower one beneath it.
  legend->Add(CreateCtrlDouble(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MAX_UI, wxDefaultSize, 0, " "), 0,
              wxEXPAND, 0);
  legend->Add(CreateColorMapWindow(*this, window, JIXID_MAIN_COLOR_MAP_BAR_UI, "Main Color Map"), 1, wxEXPAND, 0);
  legend->Add(CreateCtrlDouble(*this, window, JIXID_MAIN_COLOR_MAP_TEXEL_DENSITY_MIN_UI, wxDefaultSize, 0, " "), 0,
              wxEXPAND, 0);
  // Spare height goes to the legend and there to the bar, while the buttons and fields keep their
  // own height.
  column->Add(legend, 1, wxEXPAND, 0);
  window->SetSizer(column);
  window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
  return window;
}
