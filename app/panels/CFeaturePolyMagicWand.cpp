/*
 * Registers the settings that limit how far a polygon selection spreads, binds each to a
 * preference, and lays out the fields that edit them. The panel keeps no values itself: the
 * controls and the selection code meet in the preferences. Each angle field is enabled by its own
 * switch, while the smoothing and hole settings are enabled when either switch is on. The
 * constructor registers the controls by id, and CreateWindow builds its fields from those ids.
 */
#include "app/panels/CFeaturePolyMagicWand.h"

#include "app/base/CAppData.h"
#include "app/gl/NSelectionOps.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/NWxFeatureControls.h"

#include <wx/sizer.h>

#include <climits>
#include <string>

namespace {

// Makes a new binder at every call, so a switch and the enable condition that follows it hold
// separate binders over the same preference.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

}

void CFeaturePolyMagicWand::AddMagicWandParams(NJIX::CVal& params)
{
  NSelectionOps::AddMagicWandParams(params, CAppData::GetPrefs());
}

bool CFeaturePolyMagicWand::SmoothingApplies()
{
  // The keys carry no "Prefs." here because they are read from the preferences object itself; the
  // binders in the constructor name the same values by their full path. With the deviation switch
  // off and the edge switch on the result is true.
  const CAppPrefs& prefs = CAppData::GetPrefs();
  return prefs.GetBool("PolygonMagicWand.MaxAbsoluteAngleEnable") ||
         prefs.GetBool("PolygonMagicWand.MaxRelativeAngleEnable");
}

CFeaturePolyMagicWand::CFeaturePolyMagicWand()
{
  SetLabel("Polygon Magic Wand");
  SetHelp("Enable the maximum absolute angle (normal deviation) to select planar shapes, and the maximum relative "
          "angle (edge angle) to select revolution or curved shapes. A larger angle selects more polygons: start "
          "small and raise it. Smoothing iterations give cleaner sets on noisy meshes or on hard-surface meshes "
          "with bevels.");
  const std::string prefs = "Prefs.PolygonMagicWand.";
  const auto id = [](JIXIDS feature) { return NJixIds::MacroName(feature); };

  // The widget is kept because its enable condition is set after its switch has been registered,
  // so the reference has to stay valid across that RegToggle call.
  CFeatureWidget& deviation =
      RegDouble(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI, id(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI),
                Bound(prefs + "MaxAbsoluteAngle"), "Max Deviation Normal (Shift+MouseWheel)",
                "Maximum angle between the selected polygon normals and the others that allow them to be selected. "
                "0 will select coplanar polygons only, 180 will select all polygons",
                0, 180, 0, 45, 10);
  RegToggle(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_ENABLE_UI, id(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_ENABLE_UI),
            Bound(prefs + "MaxAbsoluteAngleEnable"), "Max Deviation Normal Enable", "",
            "Enable max absolute angle when propagating polygon selection", -1, -1);
  // Follows the switch just above: the angle can be edited only while its limit is on.
  deviation.SetEnableCondition(Bound(prefs + "MaxAbsoluteAngleEnable"));
  CFeatureWidget& edge =
      RegDouble(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI, id(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI),
                Bound(prefs + "MaxRelativeAngle"), "Max Edge Angle (Alt+MouseWheel)",
                "Maximum angle between two polygons that allow the selection to be propagated. 0 will select "
                "coplanar polygons only, 180 will select all polygons",
                0, 180, 0, 30, 5);
  // The switch of the edge angle names the edge angle, not the deviation.
  RegToggle(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI, id(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI),
            Bound(prefs + "MaxRelativeAngleEnable"), "Max Edge Angle Enable", "",
            "Enable max edge angle when propagating polygon selection", -1, -1);
  edge.SetEnableCondition(Bound(prefs + "MaxRelativeAngleEnable"));

  // No single preference says whether smoothing applies, so the condition is computed from both
  // switches. One binder serves three controls, and its callback captures nothing, so it does not
  // depend on this panel's lifetime.
  const NJIX::CRef smoothing(new CCustomBinder(
      NJIX::VT_BOOL, [](CCustomBinder& binder) { binder.SetComputed().SetBool() = SmoothingApplies(); }, {}));
  RegDouble(JIXID_POLY_MAGIC_WAND_SMOOTH_MIX_UI, id(JIXID_POLY_MAGIC_WAND_SMOOTH_MIX_UI), Bound(prefs + "SmoothMix"),
            "Smooth Mix Value", "Mix value of the smoothing step applied before selecting polygons", 0, 1, 0, 1, 0.1)
      .SetEnableCondition(smoothing);
  // The accepted range runs to INT_MAX, while the second pair, 0 to 5, is the narrower range meant
  // for the interface.
  RegInt(JIXID_POLY_MAGIC_WAND_SMOOTH_ITERATIONS_UI, id(JIXID_POLY_MAGIC_WAND_SMOOTH_ITERATIONS_UI),
         Bound(prefs + "SmoothIterations"), "Smooth Iteration Count",
         "Iteration count of smoothing operation applied before selecting polygons", 0, INT_MAX, 0, 5)
      .SetEnableCondition(smoothing);
  RegInt(JIXID_POLY_MAGIC_WAND_MIN_HOLE_SIZE_UI, id(JIXID_POLY_MAGIC_WAND_MIN_HOLE_SIZE_UI),
         Bound(prefs + "MinHoleSize"), "Minimum Hole Size",
         "Minimum size of the isolated polygon groups (in polygons). If the size is superior to zero, unselected "
         "polygon groups surrounded by selected ones will be automatically selected even if they are above angles "
         "tolerances",
         0, INT_MAX, 0, 100)
      .SetEnableCondition(smoothing);
}

wxWindow* CFeaturePolyMagicWand::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                              const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  // The four fields have the same proportion, so they share spare height equally; a width of 100
  // with a height of -1 leaves the height to the control.
  auto* column = new wxBoxSizer(wxVERTICAL);
  const wxSize fieldSize(100, -1);
  const int border = GetBorder();
  column->Add(CreateCtrlDouble(*this, window, JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI, fieldSize, 0,
                               "Max Deviation Normal Angle (Planar Shapes)"),
              1, wxEXPAND | wxALL, border);
  column->Add(CreateCtrlDouble(*this, window, JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI, fieldSize, 0,
                               "Max Edge Angle (Curved Shapes)"),
              1, wxEXPAND | wxALL, border);
  column->Add(CreateCtrlDouble(*this, window, JIXID_POLY_MAGIC_WAND_SMOOTH_MIX_UI, fieldSize, 0,
                               "Smoothing (Noisy Shapes)"),
              1, wxEXPAND | wxALL, border);
  column->Add(CreateCtrlInt(*this, window, JIXID_POLY_MAGIC_WAND_MIN_HOLE_SIZE_UI, fieldSize, 0,
                            "Select Isolated Groups"),
              1, wxEXPAND | wxALL, border);
  window->SetSizer(column);
  // Takes the minimum window size from the sizer, so it has to come after every field has been
  // added.
  column->SetSizeHints(window);
  window->Fit();
  return window;
}
