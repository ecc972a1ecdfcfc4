/*
 * Registers the controls of the auto seams panel, lays them out, and turns the settings under
 * "Vars.AutoSelect" into an edge selection command, alone or as the head of a longer sequence. The
 * constructor ties each control to a setting and to the conditions that show or enable it;
 * CreateWindow then places the controls by id. On a button, OnCommandEvent reads the settings
 * through CreateSelectParams and either runs the selection alone or queues selection, cut and
 * load, with distribution and packing after them for the pack button. The ticket of the queued
 * selection is kept in m_selectEnded, and UpdateFromData uses it to drop the rest of the queue
 * when the selection has left no coordinates at kStoredUVWPath.
 */
#include "app/panels/CFeatureAutoSelect.h"

#include "app/base/CEditModeBoolBinder.h"
#include "app/commands/CCommandHandler.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureLayout.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlNumberBase.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/seams/NAutoSeamsDefaults.h"

#include <wx/event.h>
#include <wx/sizer.h>

#include <cfloat>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Whether this path exists is the signal between the steps: OnCommandEvent removes it before
// queuing a sequence, and UpdateFromData looks for it once the selection has ended.
const char* const CFeatureAutoSelect::kStoredUVWPath = "Mesh.Tmp.AutoSelect.UVW";

namespace {

// Two prefixes for the same settings: binders take the path with "Vars.", while
// CAppData::GetVars() is read without it. The toggle bound to "Vars.AutoSelect.ReWeld" is thus
// read back as "AutoSelect.ReWeld", and a renamed key must change on both sides.
const std::string kVars = "Vars.AutoSelect.";
const std::string kKey = "AutoSelect.";

// The twelve edges of the virtual box, in the order of their toggles and of "Auto.Box.ActiveEdges".
const char* const kBoxEdges[] = {"XPYP", "XPZP", "XPYM", "XPZM", "YPZP", "YMZP",
                                 "YMZM", "YPZM", "XMYP", "XMZP", "XMYM", "XMZM"};

// Without `fixed` the control follows the setting itself. With it the control stands for one value
// of the setting, so several toggles can share a key like radio buttons, and the same binder
// serves as a condition on that value.
NJIX::CRef Bound(const std::string& key, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(kVars + key, fixed));
}

// Serves both as the binder of a master tool button and as the visibility condition of that tool's
// options. The numbers 0 to 5 are the cases of the switch in CreateSelectParams, so the two must
// be changed together.
NJIX::CRef MasterTool(int tool)
{
  return Bound("MasterTool", NJIX::CVal(tool));
}

// The cast is to a reference, so a current application object that is not a CApp raises
// std::bad_cast here instead of giving a null pointer.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

const CAppVars& Vars()
{
  return CAppData::GetVars();
}

// The three readers below take the key without its prefix, for example "Box.XPYP", and fetch the
// value at the moment of the call; nothing is cached between two events.
bool VarBool(const char* key)
{
  return Vars().GetBool(kKey + key);
}

double VarDouble(const char* key)
{
  return Vars().GetDouble(kKey + key);
}

int VarInt(const char* key)
{
  return Vars().GetInt(kKey + key);
}

// "Face one and face two" of a box toggle label such as "X+Y-".
std::string BoxHelp(const std::string& faces)
{
  // Relies on a label of exactly two faces of two characters each: "X+Y-" splits into "X+" and
  // "Y-". The strings BoxLabel makes from kBoxEdges have that form.
  return "Auto Select Box will select the edge intersecting virtual box faces " + faces.substr(0, 2) + " and " +
         faces.substr(2, 2);
}

// Replaces each P by a plus and each M by a minus and copies the other characters, so "XPYM"
// becomes "X+Y-". This works because the axis letters X, Y and Z are neither P nor M.
std::string BoxLabel(const char* edge)
{
  std::string text;
  for (const char* c = edge; *c != '\0'; ++c)
    text += *c == 'P' ? '+' : *c == 'M' ? '-' : *c;
  return text;
}

const char* const kHelp =
    "The Auto Seams panel contains advanced algorithms to select automatically some edges of the visible islands set "
    "that would be good candidate to serve to cut and segment your islands.\n\n"
    "Select Hierarchical Pelt algorithm when dealing with characters or threes, or more generally geometries that "
    "could be represented hierarchically or with a skeleton.\n\n"
    "Select Mosaic when dealing with big terrains or hard surface models or mesh coming from photogrammetry. If you "
    "deal with CAD model that contains some revolution shapes, \"Fit Cones\" can help to produce better "
    "segmentation. \n\n"
    "Select Sharpest Edge when dealing with geometry containing many sharp edges that defines well the boundaries of "
    "the different parts of the model. Some hard surface models are good candidates for this feature.\n\n"
    "Select Box when dealing with simple cubic like geometry or when you want a robust result on big and dirty "
    "assets without any overlaps. In that case you may enable the Box flattening method which is available in the "
    "advanced options set.\n\n\n"
    "Then click on the Selects icon if you just want to select edge or click on Flatten if you want the edges to be "
    "cut then new islands flattened, or on Pack if you a full auto unwrapping process including packing.\n\n\n"
    "Activate Link holes to link the mesh's holes using path of edges (recommended especially for meshes that come "
    "from photogrammetry).\n\n"
    "Activate Select handle to remove higher topologies genus automatically (recommended in most cases).\n\n"
    "Activate the Smooth when dealing with scanned meshes that have many small useless details that you don't want "
    "to be separated from the rest of the mesh. Note that smooth influence can be controlled using the "
    "protect/attract map.\n\n"
    "Activate the Stretch Control if you want to remove excessive stretching and angle distortion that remains after "
    "the main seam tool algorithm segmentation. The downside of that option is it creates more cut, sometimes "
    "oversegmentation.\n\n"
    "Activate the Size Limiter when you get too much long/bigger islands comparatively to the others. Long islands "
    "can make the packing unable to utilize efficiently the UV area since they form an island stack not square.\n\n";

}

// Registration comes before the window, because CreateWindow names the controls by id only and
// relies on what was registered here for their binders, ranges and conditions. With a null parent
// the constructor stops after registering and makes no window.
CFeatureAutoSelect::CFeatureAutoSelect(wxWindow* parent, int id)
{
  SetLabel("Auto Seams");
  SetHelp(kHelp);
  // Returns the registered control so that conditions can be chained onto it. Column and row are
  // real positions for the master tools, which are shown as bitmap buttons; the toggles shown as
  // text or as a check box pass -1 for both.
  const auto toggle = [this](JIXIDS control, NJIX::CRef binder, const char* label, const std::string& help, int column,
                             int row) -> CFeatureWidget& {
    return RegToggle(control, NJixIds::MacroName(control), std::move(binder), label, "", help, column, row);
  };
  // `min` and `max` are the wide bounds of the value, `uiMin` and `uiMax` a narrower or equal
  // range for the interface. The length ratio, for instance, has 1 to DBL_MAX against 1 to 10.
  const auto real = [this](JIXIDS control, const char* key, const char* label, const char* help, double min,
                           double max, double uiMin, double uiMax, double step) -> CFeatureWidget& {
    return RegDouble(control, NJixIds::MacroName(control), Bound(key), label, help, min, max, uiMin, uiMax, step);
  };
  const auto integer = [this](JIXIDS control, const char* key, const char* label, const char* help, int min, int max,
                              int uiMin, int uiMax) -> CFeatureWidget& {
    return RegInt(control, NJixIds::MacroName(control), Bound(key), label, help, min, max, uiMin, uiMax);
  };
  // The visibility condition is required and the enabling one optional: an empty reference leaves
  // the control without an enable condition.
  const auto shown = [](CFeatureWidget& control, NJIX::CRef visible, NJIX::CRef enabled = NJIX::CRef()) {
    control.SetVisibleCondition(std::move(visible));
    if (enabled)
      control.SetEnableCondition(std::move(enabled));
  };
  // A function rather than one shared reference, so each control gets a binder of its own.
  const auto advanced = [] { return Bound("ShowAdvanced"); };
  // True while the island count is automatic. It disables the force field and its presets in
  // manual mode, where CreateSelectParams ignores the stored force and sends 0.
  const auto manualOff = [] { return Bound("Mosaic.IslandCountManual", NJIX::CVal(false)); };

  toggle(JIXID_AUTOSELECT_MASTER_TOOL_HIERARCHICAL_PELT_UI, MasterTool(0), "Auto Select Hierarchical Pelt",
         "Select edges using the Hierarchical Pelt algorithm. Extremities of the visible islands will be linked (if "
         "Pelt is activated) and the hierarchy sections will be also selected if Trunk/Branches/Leafs are enabled. ",
         9, 7);
  toggle(JIXID_AUTOSELECT_MASTER_TOOL_MOSAIC_UI, MasterTool(1), "Auto Select Mosaic",
         "Select edges using the Mosaic algorithm. Planar surfaces of the model will be extracted so that the mesh will "
         "be segmented into smaller parts.",
         9, 5);
  toggle(JIXID_AUTOSELECT_MASTER_TOOL_SHARP_EDGES_UI, MasterTool(2), "Auto Select Sharp Edges",
         "Select edges using the sharp edges algorithm. Each edge that has their two connected polygon normals that "
         "make an angle superior to a threshold will be selected.",
         10, 8);
  toggle(JIXID_AUTOSELECT_MASTER_TOOL_BOX_UI, MasterTool(3), "Auto Select Box",
         "Select edges using the Box algorithm. Each island are projected on 6 orthogonal planes and form several "
         "polygon groups. All polygon groups frontiers are then selected.",
         11, 6);
  toggle(JIXID_AUTOSELECT_MASTER_TOOL_LINK_HOLES_UI, MasterTool(4), "Auto Select Hole Links",
         "Link all holes and frontiers with path of edges.", 8, 3);
  toggle(JIXID_AUTOSELECT_MASTER_TOOL_HANDLES_UI, MasterTool(5), "Auto Select Handles",
         "Select all handles of the mesh using path of edges.", 11, 0);

  // From here the options of the individual tools carry MasterTool(n) as their visibility
  // condition, so choosing a tool swaps the options seen without rebuilding the window. Tools 4
  // and 5 have no options of their own.
  shown(toggle(JIXID_AUTOSELECT_HIERARCHICAL_OPEN_MESH_UI, Bound("Hierarchical.OpenMesh"), "Pelt",
               "Hierarchical segmentation will select the edges as a pelter would do it", -1, -1),
        MasterTool(0));
  shown(toggle(JIXID_AUTOSELECT_HIERARCHICAL_LEAF_UI, Bound("Hierarchical.Leafs"), "Select Leafs",
               "Hierarchical segmentation will select the leaf's sections", -1, -1),
        MasterTool(0));
  shown(toggle(JIXID_AUTOSELECT_HIERARCHICAL_BRANCH_UI, Bound("Hierarchical.Branches"), "Select Branches",
               "Hierarchical segmentation will select the branche's sections", -1, -1),
        MasterTool(0));
  shown(toggle(JIXID_AUTOSELECT_HIERARCHICAL_TRUNK_UI, Bound("Hierarchical.Trunk"), "Select Trunks",
               "Hierarchical segmentation will select the trunk's sections", -1, -1),
        MasterTool(0));
  shown(real(JIXID_AUTOSELECT_SHARP_EDGES_ANGLE_UI, "SharpEdges.Angle", "Sharp Edges Angle",
             "Edges that have their polygon's normals forming an angle superior to this value will be selected", 0,
             180, 0, 180, 10),
        MasterTool(2));
  // The bounds keep the value strictly between 0 and 1. Zero is left for manual mode, where
  // CreateSelectParams sends it in place of this setting.
  shown(real(JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_UI, "Mosaic.Developability", "Force",
             "High values will segment more so the islands will be unfolded with less distortion. Low values will "
             "segment less but the cut will generate more distortion.",
             0.00001, 0.99999, 0.01, 0.99, 0.05),
        MasterTool(1), manualOff());
  // The presets write the same key as the force field above, so pressing "High Force" puts 0.75 in
  // the field too. A typed 0.6 is the value of none of the five.
  const struct {
    JIXIDS id;
    const char* label;
    double force;
    const char* help;
  } presets[] = {
      {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_LOW_UI, "Low Force", 0.25, "Low number of cuts, but will generate distortion"},
      {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_NORMAL_UI, "Normal Force", 0.5,
       "Generate some distortion and average number of cuts"},
      {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_HIGH_UI, "High Force", 0.75, "High number of cuts, low distortion"},
      {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_VERY_HIGH_UI, "Very High Force", 0.95,
       "Very high number of cuts, very low distortion"},
      {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_EXTREME_UI, "Extreme Force", 0.99,
       "Extreme number of cuts, very low distortion"},
  };
  for (const auto& preset : presets)
    shown(toggle(preset.id, Bound("Mosaic.Developability", NJIX::CVal(preset.force)), preset.label, preset.help, -1, -1),
          MasterTool(1), manualOff());
  shown(toggle(JIXID_AUTOSELECT_MOSAIC_ISLAND_COUNT_MANUAL_UI, Bound("Mosaic.IslandCountManual"),
               "Island Count Manual",
               "Mosaic segmentation will not automatically determines the island count for each island to segment but "
               "use the specified value.",
               -1, -1),
        MasterTool(1));
  // Enabled under the opposite condition to the force controls: either the force or the count
  // steers the mosaic, never both.
  shown(integer(JIXID_AUTOSELECT_MOSAIC_ISLAND_COUNT_UI, "Mosaic.IslandCount", "Island Count",
                "Number of parts in which each island must be segmented into.", 1, 100000, 1, 25),
        MasterTool(1), Bound("Mosaic.IslandCountManual"));
  shown(toggle(JIXID_AUTOSELECT_MOSAIC_REVOLUTION_SHAPES_UI, Bound("Mosaic.FitCones"), "Fit Revolution Shapes",
               "When enabled the algorithm will fit cones and cylindrical shapes. If disabled the algorithm will fit "
               "only planes. Use this when dealing with CAD models that are made using simple shapes, notably "
               "cylinders and cones.",
               -1, -1),
        MasterTool(1));
  // Must stay in the order of kBoxEdges, since the loop pairs the two arrays by index. An id out
  // of place would give a button the label and the setting of another edge.
  const JIXIDS boxIds[] = {JIXID_AUTOSELECT_BOX_FACE_XPYP_UI, JIXID_AUTOSELECT_BOX_FACE_XPZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XPYM_UI, JIXID_AUTOSELECT_BOX_FACE_XPZM_UI,
                           JIXID_AUTOSELECT_BOX_FACE_YPZP_UI, JIXID_AUTOSELECT_BOX_FACE_YMZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_YMZM_UI, JIXID_AUTOSELECT_BOX_FACE_YPZM_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XMYP_UI, JIXID_AUTOSELECT_BOX_FACE_XMZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XMYM_UI, JIXID_AUTOSELECT_BOX_FACE_XMZM_UI};
  // For i = 2 the name is "XPYM": the toggle is labelled "Box X+Y-", is bound to
  // "Vars.AutoSelect.Box.XPYM", and its help names the faces X+ and Y-.
  for (int i = 0; i < 12; ++i) {
    const std::string label = BoxLabel(kBoxEdges[i]);
    shown(toggle(boxIds[i], Bound(std::string("Box.") + kBoxEdges[i]), ("Box " + label).c_str(), BoxHelp(label), -1,
                 -1),
          MasterTool(3));
  }
  toggle(JIXID_AUTOSELECT_SHOW_ADVANCED_UI, advanced(), "Show Advanced Auto Seams",
         "Display advanced option of the auto seam algorithms.", -1, -1);
  // The force counts in "On" mode only. "Map" mode sends a fixed 1.0, so the slider is disabled
  // there as well as in "Off".
  shown(real(JIXID_AUTOSELECT_SMOOTH_MIX_UI, "Smooth.Force", "Mix",
             "Value near 1 will make the mesh's small details ignored. Warning: Too much denoise can make some local "
             "stretching appears, even if the stretch limiter is enabled. ",
             0, 1, 0, 1, 0.1),
        advanced(), Bound("Smooth.Mode", NJIX::CVal("On")));
  shown(integer(JIXID_AUTOSELECT_SMOOTH_ITERATIONS_UI, "Smooth.Iterations", "Iterations",
                "The more iterations will be, the more small details will be ignored", 0, 100, 0, 5),
        advanced());
  shown(toggle(JIXID_AUTOSELECT_SMOOTH_MODE_OFF_UI, Bound("Smooth.Mode", NJIX::CVal("Off")), "Details Remover Off",
               "Details will be selected.", -1, -1),
        advanced());
  shown(toggle(JIXID_AUTOSELECT_SMOOTH_MODE_ON_UI, Bound("Smooth.Mode", NJIX::CVal("On")), "Details Remover On",
               "Small details will tend to be ignored.", -1, -1),
        advanced());
  shown(toggle(JIXID_AUTOSELECT_SMOOTH_MODE_MAP_UI, Bound("Smooth.Mode", NJIX::CVal("Map")),
               "Details Remover Map Controlled",
               "The protect/attract map will be used to determine the zones to protect from being selected. Red zones "
               "will prevents the edges to be selected.",
               -1, -1),
        advanced());
  toggle(JIXID_AUTOSELECT_BIJECTIVER_UI, Bound("Bijectiver"), "Enable",
         "Check stretching and add enough cuts to ensure no flips and no overlaps once the mesh will be unfolded as a "
         "post process.",
         -1, -1);
  // Stays visible without the advanced options, like its toggle, and is merely disabled while the
  // toggle is off. The setting is then not sent by CreateSelectParams.
  real(JIXID_AUTOSELECT_BIJECTIVER_MIN_Q_UI, "BijectiverMinQ", "Stretch Control",
       "High values give less stretching and angle distortion but select more edges (more islands count after cut).",
       0, 0.99, 0, 0.99, 0.1)
      .SetEnableCondition(Bound("Bijectiver"));
  shown(toggle(JIXID_AUTOSELECT_REWELD_ENABLE_UI, Bound("ReWeld"), "ReWeld",
               "Weld edges that can be welded without creating overlaps. WARNING: If enabled, the stretch limit and "
               "angle limit may not be respected and may create additional distortion.",
               -1, -1),
        advanced());
  shown(real(JIXID_AUTOSELECT_REWELD_THRESHOLD_UI, "ReWeldThreshold", "ReWeld Threshold",
             "Maximum relative distance between two edge that allows them to be welded. The distance is relative to "
             "the average edge length.",
             0.001, DBL_MAX, 0, 0.5, 0.1),
        advanced(), Bound("ReWeld"));
  shown(integer(JIXID_AUTOSELECT_REWELD_POLY_MAX_UI, "ReWeldPolyMax", "ReWeld Poly Max",
                "Authorize welding of islands if their polycount is below the specified value", 1, INT_MAX, 1, 100),
        advanced(), Bound("ReWeld"));
  shown(real(JIXID_AUTOSELECT_REWELD_LENGHT_MAX_UI, "ReWeldLengthMax", "ReWeld Length Max",
             "Authorize welding of islands if their UV space maximum bounding box dimension is below the specified "
             "value",
             0, DBL_MAX, 0, 1, 0.1),
        advanced(), Bound("ReWeld"));
  shown(toggle(JIXID_AUTOSELECT_CUT_HANDLES_UI, Bound("CutHandles"), "Select Handles",
               "Select the handles in the post-process step", -1, -1),
        advanced());
  shown(toggle(JIXID_AUTOSELECT_LINK_HOLES_UI, Bound("LinkHoles"), "Select Hole's Links",
               "Select links between holes in the post-process step", -1, -1),
        advanced());
  shown(toggle(JIXID_AUTOSELECT_OPEN_CYLINDERS_UI, Bound("OpenCylinders"), "Select Cylinders",
               "Select all cylinder's and extruded shape's caps and one caps link", -1, -1),
        advanced());
  // The flattening method matters for Box even without the advanced options.
  const auto flatteningShown = [] {
    // A computed binder is needed because the condition joins two settings with "or", while Bound
    // follows a single key. With the advanced options off, tool 3 gives true and tool 1 gives
    // false.
    return NJIX::CRef(new CCustomBinder(
        NJIX::VT_BOOL,
        [](CCustomBinder& binder) {
          binder.SetComputed().SetBool() = VarBool("ShowAdvanced") || VarInt("MasterTool") == 3;
        },
        {}));
  };
  // `mode` is the string stored in the setting and compared in AddFlattening, `label` only the
  // text registered for the control: "Avg Normal" is stored as "AvgNormal". A mode added here
  // needs a branch there, otherwise that method throws.
  const struct {
    JIXIDS id;
    const char* label;
    const char* mode;
    const char* help;
  } modes[] = {
      {JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI, "Auto", "Auto",
       "Automatically select the correct flattening method to use to flatten the geometry when checking for "
       "stretching and when running Flatten"},
      {JIXID_AUTOSELECT_FLATTENNING_MODE_UNFOLD_UI, "Unfold", "Unfold",
       "Use Unfold method to flatten the geometry when checking for stretching and when running Flatten"},
      {JIXID_AUTOSELECT_FLATTENNING_MODE_AVG_NORMAL_UI, "Avg Normal", "AvgNormal",
       "Use Average Normal projection method when checking for stretching and when running Flatten"},
      {JIXID_AUTOSELECT_FLATTENNING_MODE_BOX_UI, "Box", "Box",
       "Use Box projection method to flatten the geometry when checking for stretching and when running Flatten"},
  };
  for (const auto& mode : modes)
    shown(toggle(mode.id, Bound("Flattening.Mode", NJIX::CVal(mode.mode)), mode.label, mode.help, -1, -1),
          flatteningShown());
  shown(toggle(JIXID_AUTOSELECT_FLATTENNING_TRIANGLE_FLIPS_AND_OVERLAPS_ON_UI,
               Bound("Flattening.TriangleFlipsAndOverlapsOn"), "High Quality",
               "Prevent overlap and triangle flip formation when unfolding to get less cuts at the end. This option "
               "makes the computation of the auto segmentation and the unfolding far more slower but gives a better "
               "segmentation quality. (Unfold method only)",
               -1, -1),
        flatteningShown());
  shown(toggle(JIXID_AUTOSELECT_FLATTENNING_FILL_HOLES_UI, Bound("Flattening.FillHolesOn"), "Fill Holes",
               "Fill mesh holes with triangle when unfolding. (Unfold method only)", -1, -1),
        flatteningShown());
  shown(toggle(JIXID_AUTOSELECT_SIZE_LIMITER_ENABLE_UI, Bound("SizeLimiter.Enabled"), "Size Limiter",
               "Cut island in two if its maximum bounding box length over the average of the maximum bounding box "
               "length of all islands exceeds the LengthRatio. ",
               -1, -1),
        advanced());
  shown(real(JIXID_AUTOSELECT_SIZE_LIMITER_LENGTH_RATIO_UI, "SizeLimiter.LengthRatio", "Length Ratio",
             "Maximum allowed ratio of the bounding box length over the average of the maximum bounding box length of "
             "all islands. Low values create many cuts, wigh values create less cuts.",
             1, DBL_MAX, 1, 10, 1),
        advanced(), Bound("SizeLimiter.Enabled"));
  // Only the plain selection depends on the edge edit mode. Flatten and pack are registered
  // without an enable condition.
  RegButton(JIXID_AUTOSELECT_SELECT_UI, NJixIds::MacroName(JIXID_AUTOSELECT_SELECT_UI), "Auto Select Edges", "",
            "Auto select edges using the master selection tool and options.", 12, 6)
      .SetEnableCondition(NJIX::CRef(new CEditModeBoolBinder(CEditMode::ELEMENT_EDGE)));
  RegButton(JIXID_AUTOSELECT_FLATTEN_UI, NJixIds::MacroName(JIXID_AUTOSELECT_FLATTEN_UI),
            "Cut and Flatten After Selecting Edges", "",
            "Auto Seams tool will cut then flatten the processed geometry after the edges being selected. This option "
            "makes the computation of the auto segmentation and the unfolding far more slower but gives better "
            "quality.",
            12, 7);
  RegButton(JIXID_AUTOSELECT_PACK_UI, NJixIds::MacroName(JIXID_AUTOSELECT_PACK_UI), "Pack After Select Edges", "",
            "Auto Seams tool will pack the processed islands after the edges being selected, island cut then "
            "flattened.",
            12, 8);

  if (parent != nullptr)
    CreateWindow(parent, id, WIN_TYPES(3), wxDefaultSize, "Auto select Dialog");
}

// Builds the groups from top to bottom in one vertical sizer. Controls are created for all tools
// and all advanced options at once; the conditions set in the constructor decide which of them are
// seen, so changing a setting never calls for a new layout here.
wxWindow* CFeatureAutoSelect::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                           const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  const int b = GetBorder();
  const long slider = CJIXCtrlNumberBase::STYLE_SLIDER;
  auto* top = new wxBoxSizer(wxVERTICAL);
  // The box returned has two roles: it is the parent window of the controls inside it and also the
  // object to which their sizers are added. Adding it to `top` at once fixes the order of the
  // groups on screen.
  const auto group = [&](int orientation, const char* name) {
    auto* box = new CJIXStaticBoxSizer(orientation, window, name, GetBoxMargin(), 0);
    top->Add(box, 0, wxEXPAND | wxALL, b);
    return box;
  };
  const auto text = [&](wxWindow* in, JIXIDS control, const char* shown, wxSize size = wxDefaultSize) {
    return CreateButton(*this, in, control, shown, size, 0);
  };

  auto* tools = group(wxVERTICAL, "Master Seam Tool Selector");
  auto* toolRow = new wxBoxSizer(wxHORIZONTAL);
  for (const JIXIDS control : {JIXID_AUTOSELECT_MASTER_TOOL_HIERARCHICAL_PELT_UI, JIXID_AUTOSELECT_MASTER_TOOL_MOSAIC_UI,
                               JIXID_AUTOSELECT_MASTER_TOOL_SHARP_EDGES_UI, JIXID_AUTOSELECT_MASTER_TOOL_BOX_UI,
                               JIXID_AUTOSELECT_MASTER_TOOL_LINK_HOLES_UI, JIXID_AUTOSELECT_MASTER_TOOL_HANDLES_UI})
    toolRow->Add(CreateBitmapButton(*this, tools, control, wxDefaultSize, 0, ""), 1, wxEXPAND, 0);
  tools->Add(toolRow, 0, wxEXPAND | wxALL, 0);

  // The options of the first four tools are stacked in this one group. As each is visible for its
  // own tool only, the rows of the others show nothing.
  auto* options = group(wxVERTICAL, "Master Seam Tool Options");
  auto* peltColumn = new wxBoxSizer(wxVERTICAL);
  auto* pelt = new wxBoxSizer(wxHORIZONTAL);
  pelt->Add(text(options, JIXID_AUTOSELECT_HIERARCHICAL_OPEN_MESH_UI, "PELT"), 0, wxEXPAND | wxALL, b);
  pelt->AddStretchSpacer(1);
  pelt->Add(text(options, JIXID_AUTOSELECT_HIERARCHICAL_LEAF_UI, "Leaf"), 0, wxEXPAND | wxALL, 0);
  pelt->Add(text(options, JIXID_AUTOSELECT_HIERARCHICAL_BRANCH_UI, "Branch"), 0, wxEXPAND | wxALL, 0);
  pelt->Add(text(options, JIXID_AUTOSELECT_HIERARCHICAL_TRUNK_UI, "Trunk"), 0, wxEXPAND | wxALL, 0);
  peltColumn->Add(pelt, 1, wxEXPAND | wxALL, 0);
  options->Add(peltColumn, 0, wxEXPAND | wxALL, 0);

  auto* mosaic = new wxBoxSizer(wxVERTICAL);
  auto* forces = new wxBoxSizer(wxHORIZONTAL);
  // The digits stand for the forces 0.25, 0.5, 0.75, 0.95 and 0.99, and `presets` must keep that
  // rising order for "1" to remain the weakest. A height of -1 leaves the default height.
  const char* const digits[] = {"1", "2", "3", "4", "5"};
  const JIXIDS presets[] = {JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_LOW_UI, JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_NORMAL_UI,
                            JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_HIGH_UI,
                            JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_VERY_HIGH_UI,
                            JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_EXTREME_UI};
  for (int i = 0; i < 5; ++i)
    forces->Add(text(options, presets[i], digits[i], wxSize(25, -1)), 0, wxEXPAND | wxALL, 0);
  forces->Add(CreateCtrlDouble(*this, options, JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_UI, wxSize(68, -1), 0, ""), 1,
              wxEXPAND | wxALL, 0);
  mosaic->Add(forces, 1, wxEXPAND | wxALL, b);
  auto* count = new wxBoxSizer(wxHORIZONTAL);
  count->Add(text(options, JIXID_AUTOSELECT_MOSAIC_ISLAND_COUNT_MANUAL_UI, "Island Count"), 1, wxEXPAND | wxALL, 0);
  count->Add(CreateCtrlInt(*this, options, JIXID_AUTOSELECT_MOSAIC_ISLAND_COUNT_UI, wxSize(68, -1), 0, ""), 0,
             wxEXPAND | wxALL, 0);
  mosaic->Add(count, 1, wxEXPAND | wxALL, b);
  options->Add(mosaic, 0, wxEXPAND | wxALL, 0);

  auto* angle = new wxBoxSizer(wxHORIZONTAL);
  angle->Add(CreateCtrlDouble(*this, options, JIXID_AUTOSELECT_SHARP_EDGES_ANGLE_UI, wxDefaultSize, slider, ""), 1,
             wxEXPAND | wxALL, b);
  options->Add(angle, 0, wxEXPAND | wxALL, 0);

  // The same order as kBoxEdges again, because the loop below takes the button text from that
  // array by index.
  const JIXIDS boxIds[] = {JIXID_AUTOSELECT_BOX_FACE_XPYP_UI, JIXID_AUTOSELECT_BOX_FACE_XPZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XPYM_UI, JIXID_AUTOSELECT_BOX_FACE_XPZM_UI,
                           JIXID_AUTOSELECT_BOX_FACE_YPZP_UI, JIXID_AUTOSELECT_BOX_FACE_YMZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_YMZM_UI, JIXID_AUTOSELECT_BOX_FACE_YPZM_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XMYP_UI, JIXID_AUTOSELECT_BOX_FACE_XMZP_UI,
                           JIXID_AUTOSELECT_BOX_FACE_XMYM_UI, JIXID_AUTOSELECT_BOX_FACE_XMZM_UI};
  // Two rows of six buttons: half 0 covers the indices 0 to 5, from X+Y+ to Y-Z+, and half 1
  // covers 6 to 11, from Y-Z- to X-Z-.
  for (int half = 0; half < 2; ++half) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 6 * half; i < 6 * half + 6; ++i)
      row->Add(text(options, boxIds[i], BoxLabel(kBoxEdges[i]).c_str()), 1, wxEXPAND, 0);
    options->Add(row, 0, wxEXPAND | wxALL, 0);
  }

  auto* stretch = group(wxHORIZONTAL, "Check Overlaps and Limit Stretch");
  // The proportions 4 and 10 share the width of the row between toggle and slider, so the slider
  // gets 10/14 of it, about 71 percent. The size limiter row uses the same pair, which gives both
  // rows the same split.
  stretch->Add(text(stretch, JIXID_AUTOSELECT_BIJECTIVER_UI, "Enable"), 4, wxEXPAND | wxALL, 0);
  stretch->Add(CreateCtrlDouble(*this, stretch, JIXID_AUTOSELECT_BIJECTIVER_MIN_Q_UI, wxDefaultSize, slider,
                                "Stretch Limiter"),
               10, wxEXPAND | wxALL, 0);

  // The check box stays visible, while the rows below it carry their own conditions. The
  // flattening buttons sit here too, but their condition also shows them for the box tool when the
  // advanced options are off.
  auto* more = group(wxVERTICAL, "");
  auto* showRow = new wxBoxSizer(wxHORIZONTAL);
  showRow->Add(CreateCheckBox(*this, more, JIXID_AUTOSELECT_SHOW_ADVANCED_UI, "Show Advanced Options", wxDefaultSize, 2),
               1, wxEXPAND | wxALL, b);
  more->Add(showRow, 0, wxEXPAND | wxALL, 0);
  more->AddSpacer(b);
  auto* smooth = new wxBoxSizer(wxHORIZONTAL);
  smooth->Add(text(more, JIXID_AUTOSELECT_SMOOTH_MODE_OFF_UI, "Off"), 0, wxEXPAND | wxALL, 0);
  smooth->Add(text(more, JIXID_AUTOSELECT_SMOOTH_MODE_ON_UI, "Denoise"), 0, wxEXPAND | wxALL, 0);
  // The only item of this row with a proportion, so the slider takes the free width while the mode
  // buttons keep their own size.
  smooth->Add(CreateCtrlDouble(*this, more, JIXID_AUTOSELECT_SMOOTH_MIX_UI, wxDefaultSize, slider, "Mix"), 2,
              wxEXPAND | wxALL, 0);
  smooth->Add(text(more, JIXID_AUTOSELECT_SMOOTH_MODE_MAP_UI, "Map"), 0, wxEXPAND | wxALL, 0);
  more->Add(smooth, 0, wxEXPAND | wxALL, b);
  more->AddSpacer(b);
  auto* cutters = new wxBoxSizer(wxHORIZONTAL);
  cutters->Add(text(more, JIXID_AUTOSELECT_CUT_HANDLES_UI, "Cut Handles"), 1, wxEXPAND | wxALL, b);
  cutters->Add(text(more, JIXID_AUTOSELECT_LINK_HOLES_UI, "Link Holes"), 1, wxEXPAND | wxALL, b);
  cutters->Add(text(more, JIXID_AUTOSELECT_OPEN_CYLINDERS_UI, "Open Cylinders"), 1, wxEXPAND | wxALL, b);
  more->Add(cutters, 0, wxEXPAND | wxALL, 0);
  more->AddSpacer(b);
  auto* weld = new wxBoxSizer(wxHORIZONTAL);
  weld->Add(text(more, JIXID_AUTOSELECT_REWELD_ENABLE_UI, "ReWeld"), 0, wxEXPAND | wxALL, 0);
  weld->Add(CreateCtrlDouble(*this, more, JIXID_AUTOSELECT_REWELD_THRESHOLD_UI, wxDefaultSize, 0, ""), 0,
            wxEXPAND | wxALL, 0);
  auto* weldLimits = new wxBoxSizer(wxVERTICAL);
  weldLimits->Add(CreateCtrlInt(*this, more, JIXID_AUTOSELECT_REWELD_POLY_MAX_UI, wxDefaultSize, slider, "Max Poly"), 1,
                  wxEXPAND | wxALL, 0);
  weldLimits->Add(
      CreateCtrlDouble(*this, more, JIXID_AUTOSELECT_REWELD_LENGHT_MAX_UI, wxDefaultSize, slider, "Max Length"), 1,
      wxEXPAND | wxALL, 0);
  weld->Add(weldLimits, 1, wxEXPAND | wxALL, 0);
  more->Add(weld, 0, wxEXPAND | wxALL, b);
  auto* limiter = new wxBoxSizer(wxHORIZONTAL);
  limiter->Add(text(more, JIXID_AUTOSELECT_SIZE_LIMITER_ENABLE_UI, "Size Limiter"), 4, wxEXPAND | wxALL, 0);
  limiter->Add(CreateCtrlDouble(*this, more, JIXID_AUTOSELECT_SIZE_LIMITER_LENGTH_RATIO_UI, wxDefaultSize, slider,
                             "Length Ratio"),
            10, wxEXPAND | wxALL, 0);
  more->Add(limiter, 0, wxEXPAND | wxALL, b);
  auto* flattening = new wxBoxSizer(wxHORIZONTAL);
  for (const JIXIDS control : {JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI, JIXID_AUTOSELECT_FLATTENNING_MODE_UNFOLD_UI,
                               JIXID_AUTOSELECT_FLATTENNING_MODE_AVG_NORMAL_UI, JIXID_AUTOSELECT_FLATTENNING_MODE_BOX_UI})
    flattening->Add(text(more, control, ""), 1, wxEXPAND | wxALL, 0);
  more->Add(flattening, 0, wxEXPAND | wxALL, b);

  auto* actions = group(wxVERTICAL, "Select or Full AUTO");
  auto* actionRow = new wxBoxSizer(wxHORIZONTAL);
  for (const JIXIDS control : {JIXID_AUTOSELECT_SELECT_UI, JIXID_AUTOSELECT_FLATTEN_UI, JIXID_AUTOSELECT_PACK_UI})
    actionRow->Add(CreateBitmapButton(*this, actions, control, wxDefaultSize, 0, ""), 1, wxEXPAND | wxALL, b);
  actions->Add(actionRow, 0, wxEXPAND | wxALL, 0);

  // Bound at run time, so the handler gets the close event before the window class's own event
  // table does.
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureAutoSelect::OnCloseEvent, this);
  // Comes after the rows have been added, since the size hints are computed from what the sizer
  // holds at that moment. They set the smallest size of the window, and Fit then brings it to the
  // size of its content.
  window->SetSizer(top);
  top->SetSizeHints(window);
  window->Fit();
  return window;
}

// The event is not skipped, so wxWidgets treats it as handled and does not pass it on to the
// window's default close handling.
void CFeatureAutoSelect::OnCloseEvent(wxCloseEvent&)
{
}

// --- the selection table

void CFeatureAutoSelect::AddPostProcessCutters(NJIX::CVal& params)
{
  // A key is added only when its option is on, so an option that is off leaves the table as it
  // was. For the sharp edges tool the first two keys have been written already from the same
  // settings, so a second write carries the same value.
  if (VarBool("LinkHoles"))
    params.Add(NJIX::T_SELECT_AUTO_PIPE_CUTTER, NJIX::CRef(true));
  if (VarBool("CutHandles"))
    params.Add(NJIX::T_SELECT_AUTO_HANDLE_CUTTER, NJIX::CRef(true));
  if (VarBool("OpenCylinders"))
    params.Add(NJIX::T_SELECT_AUTO_QUAD_LOOP_CUTTER, NJIX::CRef(true));
}

// The ratio has no separate on/off key: leaving it out is what keeps the limiter off. According to
// the toggle's help the ratio is relative to the average island length, so with an average of 2
// and a ratio of 3 islands longer than 6 are cut.
void CFeatureAutoSelect::AddSizeLimiter(NJIX::CVal& params)
{
  if (VarBool("SizeLimiter.Enabled"))
    params.Add(NJIX::T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO, NJIX::CRef(VarDouble("SizeLimiter.LengthRatio")));
}

// Does not look at "Bijectiver" itself. The caller must test it first, because calling this method
// turns the limiter on whatever the setting says.
void CFeatureAutoSelect::AddStretchLimiter(NJIX::CVal& params)
{
  // The definition declares a table: its presence turns the limiter on.
  params.Add(NJIX::T_SELECT_AUTO_STRETCH_LIMITER, NJIX::CRef(NJIX::VT_TABLE));
  // The quality goes in as a key of its own beside the empty table, not inside it.
  params.Add(NJIX::T_SELECT_AUTO_QUALITY, NJIX::CRef(VarDouble("BijectiverMinQ")));
}

// Like the stretch limiter this adds its keys unconditionally, so the test of "ReWeld" belongs to
// the caller. The threshold, the polygon limit and the length limit are sent together.
void CFeatureAutoSelect::AddReWeld(NJIX::CVal& params)
{
  params.Add(NJIX::T_SELECT_AUTO_REWELD_THRESHOLD, NJIX::CRef(VarDouble("ReWeldThreshold")));
  params.Add(NJIX::T_SELECT_AUTO_REWELD_POLY_MAX, NJIX::CRef(VarInt("ReWeldPolyMax")));
  params.Add(NJIX::T_SELECT_AUTO_REWELD_LENGTH_MAX, NJIX::CRef(VarDouble("ReWeldLengthMax")));
}

// "Off", like any string other than "On" and "Map", adds nothing, and the selection then runs
// without smoothing keys.
void CFeatureAutoSelect::AddSmoothing(NJIX::CVal& params)
{
  const std::string& mode = Vars().GetString(kKey + "Smooth.Mode");
  if (mode == "On") {
    params.Add(NJIX::T_SELECT_AUTO_SMOOTH_ITERATIONS, NJIX::CRef(VarInt("Smooth.Iterations")));
    params.Add(NJIX::T_SELECT_AUTO_SMOOTH_FORCE, NJIX::CRef(VarDouble("Smooth.Force")));
  } else if (mode == "Map") {
    params.Add(NJIX::T_SELECT_AUTO_SMOOTH_ITERATIONS, NJIX::CRef(VarInt("Smooth.Iterations")));
    // The full force is sent instead of the "Mix" setting, which is disabled in this mode; the
    // variation over the mesh is left to the map named below.
    params.Add(NJIX::T_SELECT_AUTO_SMOOTH_FORCE, NJIX::CRef(1.0));
    params.Add(NJIX::T_SELECT_AUTO_SMOOTH_MAP_NAME, NJIX::CRef("Protect"));
  }
}

// Tells whether the selection leaves anything of the view's working set. When nothing relevant is
// selected the narrowed set is empty, and the callers then ask for the whole working set instead
// of working on nothing.
bool CFeatureAutoSelect::Narrowed(VIEWPORTS view)
{
  const auto flags = static_cast<NJIX::IWS>(CAppData::GetWorkingSetFlags(view, true, false));
  // The const view of the library is taken because this is only a question; the non-const access
  // is kept for code that changes data.
  return !std::as_const(CAppData::GetLib()).GetMultiMesh().WorkingSetIDs(flags).empty();
}

// Starts from the default parameters, adds the keys shared by all tools, then those of the chosen
// tool, then the optional post-processing. It only reads settings and the current selection, so
// the three action buttons can start from the same result and AddFlattening can extend it.
NJIX::CTaskSelectParams CFeatureAutoSelect::CreateSelectParams(VIEWPORTS view)
{
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.Enable(NJIX::T_SELECT_SELECT);
  params.Enable(NJIX::T_SELECT_RESET_BEFORE);

  // The selected islands when there are any, otherwise the whole working set of the view.
  // OnCommandEvent builds the set for distribution and packing by the same rule, and the two must
  // agree for the pack to take the islands processed here.
  params.Add(NJIX::T_SELECT_WORKING_SET, NJIX::CRef(CApp::GetWorkingSetString(view, Narrowed(view), false)));
  params.SetPrimType(NJIX::PRIMTYPE_EDGE);
  params.Add(NJIX::T_SELECT_PROTECT_MAP_NAME, NJIX::CRef("Protect"));
  params.Add(NJIX::T_SELECT_FILTER_ISLAND_VISIBLE, NJIX::CRef(true));

  // Cleared by the tools that do a single job. With the hole link tool, for example, a
  // "CutHandles" setting left on must not add handles to the result.
  bool common = true;
  switch (VarInt("MasterTool")) {
  case 0: {
    // Added without a value: the presence of the key is what chooses this algorithm.
    params.Add(NJIX::T_SELECT_AUTO_SKELETON);
    if (VarBool("Hierarchical.OpenMesh"))
      params.Add(NJIX::T_SELECT_AUTO_SKELETON_OPEN, NJIX::CRef(true));
    // Leafs are level 1, branches 2 and the trunk 3, so leafs and trunk together give {1, 3}. With
    // none chosen the key is left out rather than sent with an empty list.
    std::vector<int> levels;
    if (VarBool("Hierarchical.Leafs"))
      levels.push_back(1);
    if (VarBool("Hierarchical.Branches"))
      levels.push_back(2);
    if (VarBool("Hierarchical.Trunk"))
      levels.push_back(3);
    if (!levels.empty())
      params.Add(NJIX::T_SELECT_AUTO_SKELETON_SEG_LEVELS, NJIX::CRef(levels));
    break;
  }
  case 1: {
    // The manual count replaces the force. With a force of 0.75 and a count of 12, manual mode
    // sends 0.0 and 12; automatic mode sends 0.75 and no count key at all.
    const bool manual = VarBool("Mosaic.IslandCountManual");
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_DEVELOPABILITY,
               NJIX::CRef(manual ? 0.0 : VarDouble("Mosaic.Developability")));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_ISLAND_POLY_NB_MIN, NJIX::CRef(VarInt("Mosaic.IslandPolyNBMin")));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_FIT_CONES, NJIX::CRef(VarBool("Mosaic.FitCones")));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_STRAIGHTEN, NJIX::CRef(VarBool("Mosaic.Straighten")));
    if (manual)
      params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_ISLANDS_NB, NJIX::CRef(VarInt("Mosaic.IslandCount")));
    break;
  }
  case 2:
    // Besides the angle this tool sends the mosaic keys with fixed values, so whatever the user
    // has set for the mosaic has no effect on sharp edges.
    params.Add(NJIX::T_SELECT_AUTO_SHARP_EDGES_ANGLE_MIN, NJIX::CRef(VarDouble("SharpEdges.Angle")));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_DEVELOPABILITY, NJIX::CRef(0.95));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_ISLAND_POLY_NB_MIN, NJIX::CRef(1));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_FIT_CONES, NJIX::CRef(true));
    params.Add(NJIX::T_SELECT_AUTO_QUASIDEVELOPABLE_STRAIGHTEN, NJIX::CRef(true));
    // Here the two cutters are written even when they are off, with the value false, whereas
    // AddPostProcessCutters writes them only when they are on.
    params.Add(NJIX::T_SELECT_AUTO_PIPE_CUTTER, NJIX::CRef(VarBool("LinkHoles")));
    params.Add(NJIX::T_SELECT_AUTO_HANDLE_CUTTER, NJIX::CRef(VarBool("CutHandles")));
    break;
  case 3: {
    // The names are sent as they stand in kBoxEdges and in its order, so X+Y+ and Y-Z- together
    // give {"XPYP", "YMZM"}. With no edge active the key is still sent, with an empty list.
    std::vector<std::string> edges;
    for (const char* edge : kBoxEdges)
      if (VarBool((std::string("Box.") + edge).c_str()))
        edges.push_back(edge);
    params.Add(NJIX::T_SELECT_AUTO_BOX_ACTIVE_EDGES, NJIX::CRef(edges));
    break;
  }
  case 4:
    // Forced to true whatever "LinkHoles" says, as that setting belongs to the post-processing of
    // the other tools. The handle tool treats "CutHandles" the same way.
    params.Add(NJIX::T_SELECT_AUTO_PIPE_CUTTER, NJIX::CRef(true));
    common = false;
    break;
  case 5:
    params.Add(NJIX::T_SELECT_AUTO_HANDLE_CUTTER, NJIX::CRef(true));
    common = false;
    break;
  // An unknown tool number names no algorithm and gets no post-processing; the table goes back
  // with the shared keys alone.
  default:
    common = false;
    break;
  }
  // The limiter and the reweld are tested here because their methods add keys unconditionally; the
  // other three helpers test their own settings.
  if (common) {
    AddPostProcessCutters(params);
    AddSizeLimiter(params);
    if (VarBool("Bijectiver"))
      AddStretchLimiter(params);
    if (VarBool("ReWeld"))
      AddReWeld(params);
    AddSmoothing(params);
  }
  // Sent only from 2 upwards. For 0 and 1 the key is absent and the defaults of the command apply.
  const int displayLevel = CAppData::GetPrefs().GetInt("Viewport.InteractiveDisplayLevel");
  if (displayLevel > 1)
    params.Add(NJIX::T_SELECT_DISPLAY_LEVEL, NJIX::CRef(displayLevel));
  return params;
}

// Turns a plain selection into one that also flattens and stores the coordinates, which the load
// command queued later depends on. The numbers are 0 for unfold, 1 for average normal and 2 for
// box; "Auto" gives 2 with the box tool and 0 with the others. An unknown name throws before any
// key is added, so `params` is then unchanged.
void CFeatureAutoSelect::AddFlattening(NJIX::CVal& params)
{
  const std::string& name = Vars().GetString(kKey + "Flattening.Mode");
  int mode = 0;
  if (name == "Auto")
    mode = VarInt("MasterTool") == 3 ? 2 : 0;
  else if (name == "Unfold")
    mode = 0;
  else if (name == "AvgNormal")
    mode = 1;
  else if (name == "Box")
    mode = 2;
  else
    throw NJIX::CEx("Unknown FlatteningMode");
  // Needed by the rest of the sequence: UpdateFromData takes the absence of stored coordinates as
  // a sign that the selection did not succeed and discards the cut and the load.
  params.Add(NJIX::T_SELECT_AUTO_STORE_COORDS_UVW, NJIX::CRef(true));
  params.Add(NJIX::T_SELECT_AUTO_FLATTENING_MODE, NJIX::CRef(mode));
  // The nested table belongs to the unfold method, so the two projection modes send the mode
  // number only.
  if (mode == 0) {
    NJIX::CRef unfold(NJIX::VT_TABLE);
    // Present only together with the stretch check, unlike the two quality keys below, which are
    // written in either state: with high quality off both are sent as false.
    if (VarBool("Bijectiver"))
      unfold->Add("StopIfZeroMix", NJIX::CRef(true));
    const bool quality = VarBool("Flattening.TriangleFlipsAndOverlapsOn");
    unfold->Add("BorderIntersections", NJIX::CRef(quality));
    unfold->Add("TriangleFlips", NJIX::CRef(quality));
    params.Add(NJIX::T_SELECT_AUTO_FLATTENING_UNFOLD_PARAMS, unfold);
  }
}

// --- the sequences

void CFeatureAutoSelect::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  // A negative object id means that the event names no object; it is turned into an empty
  // optional, and EvtToVP chooses the view without one.
  const auto view =
      VIEWPORTS(app.EvtToVP(event.objectId >= 0 ? std::optional<int>(event.objectId) : std::nullopt));
  NJIX::CTaskSelectParams select = CreateSelectParams(view);
  if (event.id == JIXID_AUTOSELECT_SELECT_UI) {
    // Nothing follows this command, so it needs no ticket, and the path of the stored coordinates
    // is left alone.
    app.ExecuteCommand(JIXID_CMD_SELECT, select, true, false, false);
    return;
  }
  // Events of toggles and fields end here. Only the flatten and pack buttons go on to queue a
  // sequence.
  if (event.id != JIXID_AUTOSELECT_FLATTEN_UI && event.id != JIXID_AUTOSELECT_PACK_UI)
    return;
  // Done before anything is removed or queued, because it throws on an unknown flattening mode; at
  // this point a failure leaves the stored data and the command queue as they were.
  AddFlattening(select);

  // The cut is given the whole working set even when the selection was narrowed.
  const NJIX::CTaskCutParams cut = NJIX::NAutoSeamsDefaults::CutKeys(CApp::GetWorkingSetString(view, false, false));
  const NJIX::CTaskImportParams load = NJIX::NAutoSeamsDefaults::LoadKeys();

  // The distribution and the pack take the islands the selection processed, which are those the
  // cut and the load leave flattened: the pieces of a selected island inherit its selection, so a
  // narrowed selection narrows them too, and an unselected island keeps its place. Without that
  // narrowing the view's whole working set was flattened, and all of it is packed.
  std::optional<NJIX::CTaskPackParams> pack;
  // Both optionals are filled before the first command is posted, so the settings and the
  // selection are read in the state the user saw, not in the one the selection and the cut leave
  // behind.
  std::optional<NJIX::CTaskIslandGroupParams> evenly;
  if (event.id == JIXID_AUTOSELECT_PACK_UI) {
    // Asked in the same event as the one in CreateSelectParams, before any command is posted here,
    // so both give the same answer and the pack gets the same working set string as the selection.
    const bool narrowed = Narrowed(view);
    const std::string processed = CApp::GetWorkingSetString(view, narrowed, false);
    pack = CFeatureLayout::CreatePackParams(view, false);
    // Overrides the set chosen by the layout panel, which knows nothing of the islands handled
    // here. The even distribution gets the same string below.
    pack->Add(NJIX::T_PACK_WORKING_SET, NJIX::CRef(processed));
    if (app.GetPrefs().GetBool("Layout.DistributeEvenly")) {
      evenly = CFeatureLayout::CreateDistributeEvenlyParams(view, true);
      evenly->Add(NJIX::T_ISLAND_GROUP_WORKING_SET, NJIX::CRef(processed));
      // Group paths are kept only when the selection is narrowed. For the whole working set they
      // are taken out, and the string written above alone says which islands take part.
      if (!narrowed)
        evenly->Remove(NJIX::CVal::PathOf(NJIX::T_ISLAND_GROUP_GROUP_PATHS), false);
    }
  }

  // A table left by an earlier run must never reach this load: a selection that stores nothing
  // makes the load fail cleanly instead.
  NJIX::CTalvoUV& library = CAppData::GetLib();
  // The removal also makes the test in UpdateFromData meaningful: if the path exists once the
  // selection has ended, it was this run that stored it.
  if (std::as_const(library).Exists(kStoredUVWPath))
    library.Remove(kStoredUVWPath);
  // The selection must come first, since the cut needs its edges and the load its coordinates.
  // Assigning the ticket replaces one left by an earlier press, so only the latest sequence is
  // watched.
  m_selectEnded = app.GetHandler().PostWithTicket(JIXID_CMD_SELECT, select, true);
  app.PostCommand(JIXID_CMD_CUT, cut, true);
  app.PostCommand(JIXID_CMD_LOAD, load, true);
  // Flatten ends with the load; the steps below are for the pack button alone.
  if (!pack)
    return;
  // The distribution steps are queued ahead of the pack so that it finds the islands already
  // distributed. The one by bounding box is part of each pack sequence, the even one only if the
  // "Layout.DistributeEvenly" preference is set.
  app.PostCommand(JIXID_CMD_ISLAND_GROUPS, CFeatureLayout::CreateDistributeByBBoxParams(), true);
  if (evenly)
    app.PostCommand(JIXID_CMD_ISLAND_GROUPS, *evenly, true);
  CFeatureLayout::PackThenWarn(*pack, "");
}

// Called on publications, which may come from commands other than the selection, so it must first
// find out whether this one marks the end of the watched selection. It has three outcomes: forget
// the ticket, keep waiting, or decide the fate of the queue.
void CFeatureAutoSelect::UpdateFromData(const NJIX::CRef& data)
{
  CFeaturePanel::UpdateFromData(data);
  // No ticket means that no sequence is being watched. The test must precede wait_for, whose
  // behaviour is undefined on a future without a shared state.
  if (!m_selectEnded.valid())
    return;
  // Fulfilled before this publication: the selection was published, or emptied out of the queue,
  // without this panel seeing it, and what publishes now is no part of its sequence.
  if (m_selectEnded.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    // The zero timeout only polls, so the interface never blocks here. An assigned empty ticket
    // makes later publications stop at the validity test above.
    m_selectEnded = {};
    return;
  }
  CCommandHandler& handler = App().GetHandler();
  // Messages published while the selection still runs are not its end.
  if (handler.GetState() == CCommandHandler::STATUS_WORKING_THREAD)
    return;
  // Cleared before the decision, so the outcome is acted on once and publications that follow,
  // including those of the cut and the load, cannot discard the queue.
  m_selectEnded = {};
  // Example: flatten removes the path and queues three commands. If the selection ends without
  // storing anything, the path is still missing here, and the cut and the load are dropped instead
  // of cutting the mesh for nothing. If the path exists, the queue simply runs on.
  if (!std::as_const(CAppData::GetLib()).Exists(kStoredUVWPath))
    handler.DiscardQueue();
}
