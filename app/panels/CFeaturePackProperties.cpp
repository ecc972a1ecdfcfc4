/*
 * Shows and edits the packing settings of the selected islands, groups and tiles, or of the root
 * group when nothing is selected. UpdateFromData() gathers the selection's pack tables, StatesOf()
 * reduces them to one value per setting, with markers for mixed and unset ones, and the results
 * fill the local values the widgets are bound to. Edits of these settings arrive as events, whose
 * handlers choose islands and group paths and post a command to change them. Scaling, Auto Fit and
 * density are preferences or variables bound by tree path instead. Controls are registered in the
 * constructor before CreateWindow() places them.
 */
#include "app/panels/CFeaturePackProperties.h"

#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureLayout.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/panels/NInformationBox.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsPack.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

// Passed to ConfirmWarning(), so it appears only while Auto Fit is on. A refusal puts the previous
// scaling mode back.
const char* const CFeaturePackProperties::kDensityWarning =
    "You switched to 'Texel Density' scaling mode but 'Auto Fit' is enabled. Auto Fit automatically rescales the full "
    "layout after a pack operation. Therefore islands won't match the specified texel density. Consider disabling "
    "'Auto Fit' in 'Texel Density' scaling mode (see Packing Properties panel).";
// Passed to ConfirmWarning() before a lock is queued. A refusal leaves the selection as it was.
const char* const CFeaturePackProperties::kLockWarning =
    "You locked some islands but 'Auto Fit' is enabled. 'Auto Fit' automatically rescales the full layout after a pack "
    "operation. Therefore islands will be moved from their current position even if they are locked. Consider "
    "disabling 'Auto Fit' when locking islands (see Packing Properties panel).";

namespace {

// Removes the named key from each element whatever value is sent (A_ADD, B_IGNORE, AIB_IGNORE_LEAF_B).
constexpr int kRemovePolicy = 524306;
// The same number goes to the outline widget and to its drawable, so that the two stay in step.
constexpr unsigned kOutlineLayer = 13;
// Marks an integer setting that differs within the selection. DataToUI() looks for exactly this
// value to show the field as holding several values.
constexpr int kMixedInt = INT_MAX;
// The largest float, held as a double. It passes through a float and back without change, which
// lets StatesOf() compare its negative with == safely.
const double kMixedReal = double(std::numeric_limits<float>::max());
// Marks an angle that is not set in the selection, as opposed to kMixedReal for one that is set to
// different values.
const double kUnsetReal = -kMixedReal;

// The reference cast throws std::bad_cast if the current application data is not a CApp; callers
// get a usable object or no return at all.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

NJIX::CRef RootGroup()
{
  return CAppData::GetLib().GetMultiMesh().GetRef("RootGroup");
}

bool IsSelected(const NJIX::CRef& group)
{
  return group->GetBool("TopoStable.Selected");
}

// A negative object id means that the event names no object. It becomes an empty optional, and
// EvtToVP() picks the view without one.
CAppData::VIEWPORTS EventView(const CCommandEvent& event)
{
  return CAppData::VIEWPORTS(
      App().EvtToVP(event.objectId >= 0 ? std::optional<int>(event.objectId) : std::nullopt));
}

// The selected islands of the view, only in the island element mode: the panel shows and edits
// no island in the other modes.
std::vector<int> SelectedIslands(CAppData::VIEWPORTS view)
{
  if (!CAppData::GetEditMode().HasMode(CEditMode::ELEMENT_ISLAND))
    return {};
  const unsigned flags = CAppData::GetWorkingSetFlags(view, true, false);
  const std::vector<unsigned int> ids = CAppData::GetLib().GetMultiMesh().WorkingSetIDs(NJIX::IWS(flags));
  // The mesh gives unsigned ids, while the island command is handed a list of int, so the ids are
  // converted once here.
  return std::vector<int>(ids.begin(), ids.end());
}

// Keeps the tile flag next to the path, because some settings apply to tiles as well and others
// must leave them out.
struct CGroupPath {
  std::string path;
  bool tile = false;
};

std::vector<CGroupPath> SelectedGroups()
{
  std::vector<NJIX::CSubMeshGroup::GroupAndName> all;
  // The search starts from the path "RootGroup", so the paths it returns begin at the root and can
  // be handed to the group command as they are.
  NJIX::CSubMeshGroup::FindGroupsAndPathByDepth(RootGroup(), all, -1, "RootGroup");
  std::vector<CGroupPath> selected;
  for (const auto& [group, path] : all)
    if (IsSelected(group))
      selected.push_back({path, group->Enabled("IsTile")});
  return selected;
}

// Lock, quality, mutations and the three angle fields pass true, so that selected tiles are
// changed too. Orientation, outline and stacking pass false and skip them.
std::vector<std::string> SelectedGroupPaths(bool includeTiles)
{
  std::vector<std::string> paths;
  for (const CGroupPath& group : SelectedGroups())
    if (includeTiles || !group.tile)
      paths.push_back(group.path);
  return paths;
}

// Builds the one-entry table that both commands take as their properties, for instance
// "Pack.Locked" with true. Several settings changed together would need one table with several
// entries.
NJIX::CRef Property(const std::string& key, NJIX::CRef value)
{
  NJIX::CRef table(NJIX::VT_TABLE);
  table->Add(key, std::move(value));
  return table;
}

// Starts from the task's defaults and adds what differs. The merging policy is named only for a
// removal; otherwise the default policy stays. The callers test that `ids` is not empty before
// they come here, so that no command is posted for nothing.
void QueueIslands(const std::vector<int>& ids, const NJIX::CRef& properties, bool remove)
{
  NJIX::CTaskIslandPropertiesParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::T_ISLAND_PROPERTIES_ISLAND_IDS, NJIX::CRef(ids));
  params.Add(NJIX::T_ISLAND_PROPERTIES_PROPERTIES, properties);
  if (remove)
    params.Add(NJIX::T_ISLAND_PROPERTIES_MERGING_POLICY, NJIX::CRef(kRemovePolicy));
  App().PostCommand(JIXID_CMD_ISLAND_PROPERTIES, params, true);
}

// `paths` null: the command names no group (it then changes none).
void QueueGroups(const std::vector<std::string>* paths, const NJIX::CRef& properties, bool remove)
{
  // With null paths the key is left out altogether, so it keeps the task's default and is not sent
  // as an empty list.
  NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::T_ISLAND_GROUP_MODE, NJIX::CRef("SetGroupsProperties"));
  if (paths != nullptr)
    params.Add(NJIX::T_ISLAND_GROUP_GROUP_PATHS, NJIX::CRef(*paths));
  params.Add(NJIX::T_ISLAND_GROUP_PROPERTIES, properties);
  if (remove)
    params.Add(NJIX::T_ISLAND_GROUP_MERGING_POLICY, NJIX::CRef(kRemovePolicy));
  App().PostCommand(JIXID_CMD_ISLAND_GROUPS, params, true);
}

// Turns a stored density into the displayed one. With real dimensions shown the factor is 1;
// otherwise it is pixels per unit: a map resolution of 2048 over a tile of width 1 gives 2048, so
// a stored 0.25 reads 512. A width of zero or less also gives 1, which avoids the division.
double DensityFactor()
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  if (prefs.GetBool("UI.DisplayRealDim"))
    return 1.0;
  const double width = CFeatureUVTile::GetReferenceTileSize(false).x;
  return width > 0.0 ? double(prefs.GetInt("PackOptions.MapResolution")) / width : 1.0;
}

// In scaling mode 6 exactly one of the two arguments gives true, so either the custom density or
// the layout's one is visible. In the other modes both calls give false and neither field shows.
bool CustomDensityShown(bool custom)
{
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  return prefs.GetInt("PackOptions.__ScalingMode") == 6 &&
         CAppData::Current().GetVars().GetBool("Packing.UseCustomTexelDensity") == custom;
}

// The classic locale keeps the decimal point a "." whatever the user's regional settings are, so
// the summary reads the same on each machine.
std::string Number(double value)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

}

// --- summary

std::string CFeaturePackProperties::PackPropertiesToStr(const NJIX::CVal& pack, double scale)
{
  // The text starts with one space and each part ends with one, so parts can be added in sequence
  // without separators. An empty table gives just the single space.
  std::string text = " ";
  // A setting that is absent adds nothing, so the summary lists what this table itself holds and
  // not what it inherits.
  const auto has = [&pack](const char* key) { return pack.Exists(key); };
  const auto length = [&](const char* key) {
    // The scale is applied before the rounding. A margin of 0.005 reads "5" at a scale of 1024
    // (5.12 without decimals) and "0.005" at a scale of 1.
    const double value = pack.GetDouble(key) * scale;
    // Pixels read whole; UV units keep their digits, else every margin of the unit tile reads 0.
    if (scale > 1.0) {
      std::ostringstream fixed;
      fixed.imbue(std::locale::classic());
      fixed.setf(std::ios::fixed);
      fixed.precision(0);
      fixed << value;
      return fixed.str();
    }
    return Number(value);
  };
  if (has("Resolution"))
    text += "Q" + pack.Get("Resolution").ToString() + " ";
  if (has("MaxMutations"))
    text += "M" + pack.Get("MaxMutations").ToString() + " ";
  if (has("MarginSize"))
    text += "Margin " + length("MarginSize") + " ";
  if (has("SpacingSize"))
    text += "Spacing " + length("SpacingSize") + " ";
  // Stacking is mentioned only when it is on, whereas the outline below is printed for both of its
  // values as soon as the key exists.
  if (pack.Enabled("Stacked"))
    text += "STACK ";
  if (has("BBoxMode"))
    text += pack.Enabled("BBoxMode") ? "Box " : "Frontier ";
  // The type is tested as well as the presence, because the value is used as an index into the
  // table below.
  if (has("Rotate.Mode") && pack.Get("Rotate.Mode").GetType() == NJIX::VT_INT) {
    // The order follows the orientation modes 0 to 5: off, horizontal, vertical, then the X, Y and
    // Z axes. A mode outside that range adds no text.
    static const char* const modes[] = {".  ", "H ", "V ", "X ", "Y ", "Z "};
    const int mode = pack.GetInt("Rotate.Mode");
    if (mode >= 0 && mode <= 5)
      text += modes[mode];
  }
  if (has("Rotate.Step"))
    text += "Step=" + pack.Get("Rotate.Step").ToString() + " ";
  if (has("Rotate.Min"))
    text += "min=" + pack.Get("Rotate.Min").ToString() + " ";
  if (has("Rotate.Max"))
    text += "Max=" + pack.Get("Rotate.Max").ToString() + " ";
  return text;
}

// --- the feature

CFeaturePackProperties::CFeaturePackProperties(wxWindow* parent, int id)
    : m_free(NJIX::VT_TABLE), m_outline(std::make_unique<CJIXGLWidget>(kOutlineLayer))
{
  // The list receives a plain pointer; m_outline stays the owner and must live as long as the list
  // may be used.
  m_glWidgets.push_back(m_outline.get());
  SetLabel("Packing Properties");
  SetHelp("The feature contains parameters that plays when the packing algorithm is applied on islands.\nPacking can be "
          "launched by pressing key 'P', it is applied on selected islands or/and island groups in selected tiles, or "
          "everything if the selection is empty.\n\nEach tile, island groups, and island can have their own properties "
          "values. To change the parameters of a island, select some of them then change their values, it will "
          "override the values of their island group or tile. If you want to remove specific parameters on a specific "
          "element (tile / island group / island), select the element then click on 'G' button or the 'Global' "
          "button.");

  // The enable conditions registered below read these flags by name, so they are created first.
  // They start as an empty selection and UpdateFromData() sets the real values.
  for (const char* flag : {"NonEmptySelection", "NonEmptyIslandSelection", "NonEmptyNormalGroupOrIslandSelection",
                           "NonEmptyGroupSelection", "NonEmptyTileSelection", "NonEmptyNormalGroupSelection"})
    Add(flag, NJIX::CRef(false));
  // -1 matches none of the fixed values of the toggles (0 and up, or -2 for mixed), so none of
  // them appears chosen before the first refresh.
  Add("Resolution", NJIX::CRef(-1));
  Add("Mutations", NJIX::CRef(-1));
  Add("LockState", NJIX::CRef(-1));
  Add("RotState", NJIX::CRef(-1));
  Add("RotStateInherited", NJIX::CRef(false));
  Add(NJIX::T_PACK_ROTATE_STEP, NJIX::CRef(0.0));
  Add("BBoxState", NJIX::CRef(-1));
  Add("StackState", NJIX::CRef(-1));
  // These starting values are replaced by the first refresh. Until then the angles count as unset,
  // so their "G" buttons are the ones lit.
  m_free->Add("Min", NJIX::CRef(0.0));
  m_free->Add("Max", NJIX::CRef(180.0));
  m_free->Add("MinUnset", NJIX::CRef(true));
  m_free->Add("MaxUnset", NJIX::CRef(true));
  m_free->Add("StepUnset", NJIX::CRef(true));

  // Binds a widget to one of this feature's own values. Given a fixed value, the widget stands for
  // that one value, which is how several toggles share a single state.
  const auto local = [this](const std::string& name, NJIX::CVal fixed) {
    return NJIX::CRef(new CBinder(this, name, fixed, false));
  };
  // The same for a path in the application's data tree, used for preferences and variables that
  // are not part of the selection.
  const auto tree = [](const std::string& path, NJIX::CVal fixed) { return NJIX::CRef(new CBinder(path, fixed)); };
  const auto when = [&](const char* flag, bool value) { return local(flag, NJIX::CVal(value)); };
  // A null `enable` leaves the widget without an enable condition. The widget is returned so that
  // a caller can go on to replace its binder or give it a visible condition.
  const auto toggle = [&](JIXIDS id, NJIX::CRef binder, const char* label, const char* help, NJIX::CRef enable) {
    CFeatureWidget& widget = RegToggle(id, NJixIds::MacroName(id), std::move(binder), label, "", help, -1, -1);
    if (enable)
      widget.SetEnableCondition(std::move(enable));
    return &widget;
  };

  // Quality and mutations: groups, tiles and the root only.
  const char* const quality =
      "The packing algorithm quality value. It is not necessary to put values equal to the size of the final texture "
      "map resolution (in pixels) but the more your island are be small the more you should set high values for that "
      "parameter.\nNote that with low values => the packing will be not precise but fast to compute. With high values "
      "the packing will be precise but could be very slow";
  // The presets' help swaps the first sentence of `quality` and keeps the rest from " It is" on.
  // Those words must stay in the text: without them find() gives npos and substr() throws
  // std::out_of_range.
  const std::string qualityPreset = std::string("The resolution of the packing algorithm.") +
                                    std::string(quality).substr(std::string(quality).find(" It is"));
  // The field is off while islands are selected, because quality is sent to groups, tiles and the
  // root only; OnSpinEvent() never queues an island command.
  RegInt(JIXID_PACK_ALGO_REZ_UI, NJixIds::MacroName(JIXID_PACK_ALGO_REZ_UI), local("Resolution", NJIX::CVal()),
         "Pack Algorithm Quality", quality, 1, 4096, 1, 4096)
      .SetEnableCondition(when("NonEmptyIslandSelection", false));
  const auto preset = [&](JIXIDS id, JIXIDS field, const char* key, int value, const char* label,
                          const std::string& help) {
    // The local value decides which preset is lit: a resolution of 200 lights "Norm", while 300
    // lights none of them.
    CFeatureWidget* widget = toggle(id, local(key, NJIX::CVal(value)), label, help.c_str(),
                                    when("NonEmptyIslandSelection", false));
    // A preset sends what typing it into the field sends.
    widget->SetUIToDataBinder(NJIX::CRef(new CCustomBinder(
        NJIX::VT_BOOL, nullptr, [this, field, value](CCustomBinder&, const NJIX::CVal&) {
          CCommandEvent event;
          event.id = field;
          event.integer = value;
          OnSpinEvent(event);
        })));
  };
  // Pressing this one makes an event with the field's id and the integer 100, so it takes the same
  // path through OnSpinEvent() as a typed 100.
  preset(JIXID_PACK_ALGO_REZ_FAST_UI, JIXID_PACK_ALGO_REZ_UI, "Resolution", 100, "Pack Quality Fast", qualityPreset);
  preset(JIXID_PACK_ALGO_REZ_NORMAL_UI, JIXID_PACK_ALGO_REZ_UI, "Resolution", 200, "Pack Quality Normal", qualityPreset);
  preset(JIXID_PACK_ALGO_REZ_HIGH_UI, JIXID_PACK_ALGO_REZ_UI, "Resolution", 500, "Pack Quality High", qualityPreset);
  preset(JIXID_PACK_ALGO_REZ_GOLD_UI, JIXID_PACK_ALGO_REZ_UI, "Resolution", 1000, "Pack Quality Gold", qualityPreset);
  const std::string mutationsHelp = "Maximum number of trial to find best packing solution (press stop button to stop "
                                    "the computations). The more islands there is, the less it is useful to set high "
                                    "values.";
  // Keeps the help up to and including the first closing bracket, which drops the advice about the
  // number of islands. Removing the bracket from the text would leave an empty string, as npos + 1
  // is 0.
  const std::string mutationsPreset = mutationsHelp.substr(0, mutationsHelp.find(')') + 1);
  RegInt(JIXID_PACK_MUTATIONS_UI, NJixIds::MacroName(JIXID_PACK_MUTATIONS_UI), local("Mutations", NJIX::CVal()),
         "Maximum Mutations", mutationsHelp, 1, INT_MAX, 1, INT_MAX)
      .SetEnableCondition(when("NonEmptyIslandSelection", false));
  preset(JIXID_PACK_MUTATIONS_1_UI, JIXID_PACK_MUTATIONS_UI, "Mutations", 1, "Maximum Mutations 1", mutationsPreset);
  preset(JIXID_PACK_MUTATIONS_10_UI, JIXID_PACK_MUTATIONS_UI, "Mutations", 10, "Maximum Mutations 10", mutationsPreset);
  preset(JIXID_PACK_MUTATIONS_100_UI, JIXID_PACK_MUTATIONS_UI, "Mutations", 100, "Maximum Mutations 100",
         mutationsPreset);
  preset(JIXID_PACK_MUTATIONS_1000_UI, JIXID_PACK_MUTATIONS_UI, "Mutations", 1000, "Maximum Mutations 1000",
         mutationsPreset);

  // Global options: only with nothing selected.
  toggle(JIXID_PACK_RECURSIVE_UI, tree("Prefs.PackOptions.__Recursive", NJIX::CVal()), "Pack All Groups",
         "Pack all island groups hierarchy before packing the full layout.", when("NonEmptySelection", false));
  toggle(JIXID_PACK_AUTO_FIT_UI, tree("Prefs.PackOptions.__BestFit", NJIX::CVal()), "Fit After Pack",
         "Once the packing is finished, rescale the whole island set to best fit inside the tile. WARNING: if this "
         "option is enabled, even the locked islands will be moved and the texel density of the islands will be "
         "modified.",
         when("NonEmptySelection", false));
  // The four scaling toggles share this one preference, each with its own fixed value (0, 6, 4 and
  // 2), which makes them exclude one another.
  const char* const scaling = "Prefs.PackOptions.__ScalingMode";
  // Unlike the two options above, the scaling toggles stay enabled when groups or tiles are
  // selected; only an island selection switches them off.
  toggle(JIXID_PACK_PROPERTIES_SCALE_OFF_UI, tree(scaling, NJIX::CVal(0)), "Keep", "Do not resize the islands.",
         when("NonEmptyIslandSelection", false));
  toggle(JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_USER_SPECIFIED_UI, tree(scaling, NJIX::CVal(6)),
         "Match Specified Texel Density",
         "Resize the islands so that they match the specified texel density value. WARNING: if the 'Auto fit' option "
         "is enabled, the whole tile will be rescaled, so that you the specified texel density will not be kept.",
         when("NonEmptyIslandSelection", false));
  toggle(JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_OF_FIXED_ISLANDS_UI, tree(scaling, NJIX::CVal(4)),
         "Follow Average Texel Density",
         "Resize the islands so that their texel density will match the average texel density of islands that are "
         "not selected and not locked.",
         when("NonEmptyIslandSelection", false));
  toggle(JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_OF_MOVABLE_ISLANDS_UI, tree(scaling, NJIX::CVal(2)),
         "Keep Average Texel Density",
         "Resize the islands so that their texel density will match the average texel density of the selected "
         "islands or currently transformed.",
         when("NonEmptyIslandSelection", false));
  // Builds a condition that is computed from the scaling mode and the custom flag. It has no
  // function for writing, since nothing sets a visibility from the interface.
  const auto densityShown = [](bool custom) {
    return NJIX::CRef(new CCustomBinder(
        NJIX::VT_BOOL, [custom](CCustomBinder& binder) { binder.SetComputed().SetBool() = CustomDensityShown(custom); },
        nullptr));
  };
  CFeatureWidget& pick = RegButton(
      JIXID_PACK_PROPERTIES_DENSITY_PICK, NJixIds::MacroName(JIXID_PACK_PROPERTIES_DENSITY_PICK),
      "Pick Density For Packing", "",
      "Pick relative texel density of the current island selection and set it for next packing operations. "
      "WARNING: if the 'Auto fit' option is enabled, the whole tile will be rescaled, so that you the specified "
      "texel density will not be kept.",
      13, 8);
  pick.SetVisibleCondition(densityShown(true));
  // The pipette fills the cell's top-left quarter only, as on the layout panel's pick.
  pick.iconSubPart = 2;
  const double largest = std::numeric_limits<double>::max();
  // The field is bound straight to the variable, so a typed density does not pass through
  // OnSpinDoubleEvent(), which ignores this id.
  RegDouble(JIXID_PACK_PROPERTIES_DENSITY, NJixIds::MacroName(JIXID_PACK_PROPERTIES_DENSITY),
            tree("Vars.Packing.TexelDensity", NJIX::CVal()), "Packing Texel Density",
            "Target relative texel density for next packing operations. WARNING: if the 'Auto fit' option is enabled, "
            "the whole tile will be rescaled, so that you the specified texel density will not be kept.",
            0.0, largest, 0.0, largest, 0.001)
      .SetVisibleCondition(densityShown(true));
  // Visible only in scaling mode 6, the one mode that uses a given density. It passes no enable
  // condition, so the selection does not matter to it.
  toggle(JIXID_PACK_PROPERTIES_SCALE_USE_CUSTOM_TEXEL_DENSITY_UI, tree("Vars.Packing.UseCustomTexelDensity", NJIX::CVal()),
         "Use Custom Texel Density", "Use custom texel density value instead of the layout panel's one.", nullptr)
      ->SetVisibleCondition(tree(scaling, NJIX::CVal(6)));
  CFeatureWidget& reminder =
      RegDouble(JIXID_ISLAND_DENSITY_READ_ONLY_UI, NJixIds::MacroName(JIXID_ISLAND_DENSITY_READ_ONLY_UI),
                tree("Vars.TexelDensity", NJIX::CVal()), "Layout Texel Density Display",
                "Read-only layout texel density reminder display (in pixel/unit if 'Units' is set to 'Px' or by unit "
                "only if 'Units' is set to 'Re'). Use the numerical text entry present in the Layout panel to change "
                "it, or enable Custom mode.",
                0.0, largest, 0.0, largest, 0.001);
  // A condition that is always false keeps the field disabled, so that it shows the layout's
  // density without letting the user change it here.
  reminder.SetEnableCondition(NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL, [](CCustomBinder& binder) { binder.SetComputed().SetBool() = false; }, nullptr)));
  reminder.SetVisibleCondition(densityShown(false));

  // Lock: everything selected.
  toggle(JIXID_PACK_PROPERTIES_LOCK_DISABLED_UI, local("LockState", NJIX::CVal(0)), "UnLock",
         "Allow island transformation for the packing algorithm.", when("NonEmptySelection", true));
  toggle(JIXID_PACK_PROPERTIES_LOCK_ENABLED_UI, local("LockState", NJIX::CVal(1)), "Lock",
         "Forbid island transformation for the packing algorithm.", when("NonEmptySelection", true));
  // Shared by the "M" indicators, which are bound to -2, the value StatesOf() gives when the
  // selected elements disagree.
  const char* const mixedHelp = "Value is not the same for all islands/groups of the current selection.";
  toggle(JIXID_PACK_PROPERTIES_LOCK_MIXED_UI, local("LockState", NJIX::CVal(-2)), "Mixed", mixedHelp,
         when("NonEmptySelection", true));

  // Orientation: islands and the root only.
  const struct {
    JIXIDS id;
    const char* label;
    const char* help;
  } rotations[] = {
      {JIXID_PACK_PROPERTIES_ROTATE_OFF_UI, "Rotate Off", "No pre-orientation of the island(s)."},
      {JIXID_PACK_PROPERTIES_ROTATE_HORIZONTAL_UI, "Horizontal",
       "Pre-orient the island(s) horizontally before packing (using its bounding box)."},
      {JIXID_PACK_PROPERTIES_ROTATE_VERTICAL_UI, "Vertical",
       "Pre-orient the island(s) vertically before packing (using its bounding box)."},
      {JIXID_PACK_PROPERTIES_ROTATE_X2V_UI, "X",
       "Pre-orient the island(s) so that its X axis in 3D space be aligned to the V axis in UV Space"},
      {JIXID_PACK_PROPERTIES_ROTATE_Y2V_UI, "Y",
       "Pre-orient the island(s) so that its Y axis in 3D space be aligned to the V axis in UV Space"},
      {JIXID_PACK_PROPERTIES_ROTATE_Z2V_UI, "Z",
       "Pre-orient the island(s) so that its Z axis in 3D space be aligned to the V axis in UV Space"},
  };
  // The value of each toggle is its distance from the "off" id, the same sum that OnCommandEvent()
  // does on a press. The six ids therefore have to stay consecutive and in the order of the stored
  // modes.
  for (const auto& rotation : rotations)
    toggle(rotation.id, local("RotState", NJIX::CVal(int(rotation.id - JIXID_PACK_PROPERTIES_ROTATE_OFF_UI))),
           rotation.label, rotation.help, when("NonEmptyGroupSelection", false));
  // Has its own flag because an inherited mode is also shown as a mode: with nothing set on the
  // selection and a global mode of 1, both "Global" and "--" are lit.
  toggle(JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI, local("RotStateInherited", NJIX::CVal()), "Inherit",
         "Value is not set and so equal to global packing settings.", when("NonEmptyGroupSelection", false));
  toggle(JIXID_PACK_PROPERTIES_ROTATE_MIXED_UI, local("RotState", NJIX::CVal(-2)), "Mixed", mixedHelp,
         when("NonEmptyGroupSelection", false));
  const char* const stepHelp = "Step angle when finding best orientation for the packing algorithm.";
  // The step goes up to 180 degrees while the minimum and maximum below go up to 360. An arrow
  // press on any of the three moves by 45.
  RegDouble(JIXID_PACK_PROPERTIES_STEP_ROT_UI, NJixIds::MacroName(JIXID_PACK_PROPERTIES_STEP_ROT_UI),
            local(NJIX::T_PACK_ROTATE_STEP, NJIX::CVal()), "Step Angle", stepHelp, 0.0, 180.0, 0.0, 180.0, 45.0)
      .SetEnableCondition(when("NonEmptyGroupSelection", false));
  const struct {
    JIXIDS id;
    double angle;
    const char* label;
    const char* help;
  } steps[] = {{JIXID_PACK_PROPERTIES_STEP_ROT_OFF_UI, 0.0, "Step Angle Disabled", "Island orientation disabled."},
               {JIXID_PACK_PROPERTIES_STEP_ROT_45_UI, 45.0, "Step Angle 45", stepHelp},
               {JIXID_PACK_PROPERTIES_STEP_ROT_90_UI, 90.0, "Step Angle 90", stepHelp},
               {JIXID_PACK_PROPERTIES_STEP_ROT_180_UI, 180.0, "Step Angle 180", stepHelp}};
  for (const auto& step : steps) {
    CFeatureWidget* widget = toggle(step.id, local(NJIX::T_PACK_ROTATE_STEP, NJIX::CVal(step.angle)), step.label,
                                    step.help, when("NonEmptyGroupSelection", false));
    const double angle = step.angle;
    // As with the quality presets, the toggle does not write the local value; it sends the field's
    // event with the angle, and so the change reaches the islands or groups through the one
    // handler.
    widget->SetUIToDataBinder(NJIX::CRef(
        new CCustomBinder(NJIX::VT_BOOL, nullptr, [this, angle](CCustomBinder&, const NJIX::CVal&) {
          CCommandEvent event;
          event.id = JIXID_PACK_PROPERTIES_STEP_ROT_UI;
          event.real = angle;
          OnSpinDoubleEvent(event);
        })));
  }
  // The minimum, the maximum and the three unset flags live in this separate table. The binders
  // are given a plain pointer to it, so a refresh must set values inside the table and never put
  // another table in m_free.
  NJIX::CVal* free = m_free.Ptr();
  const auto freeValue = [free](const char* name) { return NJIX::CRef(new CBinder(free, name, NJIX::CVal(), false)); };
  // Lit while the selection holds no step of its own. A press goes to OnCommandEvent(), which
  // removes the key from the selected islands.
  toggle(JIXID_PACK_PROPERTIES_STEP_ROT_UNSET_UI, freeValue("StepUnset"), "Step Angle Unset",
         "Step angle value of the selected elements is determined by the global packing setting.",
         when("NonEmptyGroupSelection", false));
  RegDouble(JIXID_PACK_PROPERTIES_MIN_ROT_UI, NJixIds::MacroName(JIXID_PACK_PROPERTIES_MIN_ROT_UI), freeValue("Min"),
            "Min Angle", "Min angle when finding best orientation for the packing algorithm.", 0.0, 360.0, 0.0, 360.0,
            45.0)
      .SetEnableCondition(when("NonEmptyGroupSelection", false));
  toggle(JIXID_PACK_PROPERTIES_MIN_ROT_UNSET_UI, freeValue("MinUnset"), "Min Angle Unset",
         "Min angle value of the selected elements is determined by the global packing setting.",
         when("NonEmptyGroupSelection", false));
  RegDouble(JIXID_PACK_PROPERTIES_MAX_ROT_UI, NJixIds::MacroName(JIXID_PACK_PROPERTIES_MAX_ROT_UI), freeValue("Max"),
            "Max Angle", "Max angle when finding best orientation for the packing algorithm.", 0.0, 360.0, 0.0, 360.0,
            45.0)
      .SetEnableCondition(when("NonEmptyGroupSelection", false));
  toggle(JIXID_PACK_PROPERTIES_MAX_ROT_UNSET_UI, freeValue("MaxUnset"), "Max Angle Unset",
         "Max angle value of the selected elements is determined by the global packing setting.",
         when("NonEmptyGroupSelection", false));

  // Outline: islands and normal groups; stacking: normal groups.
  toggle(JIXID_PACK_PROPERTIES_BBOX_MODE_ENABLED_UI, local("BBoxState", NJIX::CVal(1)), "Box Mode On",
         "The outline of the island/group is replaced by their bounding box or control box.",
         when("NonEmptyNormalGroupOrIslandSelection", true));
  // Fixed at 0, which is also what StatesOf() gives for a missing key, so this toggle is lit both
  // for an explicit false and for an outline that was never set.
  toggle(JIXID_PACK_PROPERTIES_BBOX_MODE_DISABLED_UI, local("BBoxState", NJIX::CVal(0)), "Box Mode Off",
         "The outline of the island/group to determine placement while packing elements.",
         when("NonEmptyNormalGroupOrIslandSelection", true));
  toggle(JIXID_PACK_PROPERTIES_BBOX_MODE_MIXED_UI, local("BBoxState", NJIX::CVal(-2)), "Mixed", mixedHelp,
         when("NonEmptyNormalGroupOrIslandSelection", true));
  toggle(JIXID_PACK_PROPERTIES_STACKED_ENABLED_UI, local("StackState", NJIX::CVal(1)), "Stacked",
         "Islands of the group will no be repacked even if recursive packing is enabled. It allows to let island "
         "stacked on each others.",
         when("NonEmptyNormalGroupSelection", true));
  // Stacking belongs to normal groups, so its three toggles ignore selected islands and tiles when
  // they decide whether they are enabled.
  toggle(JIXID_PACK_PROPERTIES_STACKED_DISABLED_UI, local("StackState", NJIX::CVal(0)), "Normal",
         "Islands of the group will be repacked if recursive packing is enabled.",
         when("NonEmptyNormalGroupSelection", true));
  toggle(JIXID_PACK_PROPERTIES_STACKED_MIXED_UI, local("StackState", NJIX::CVal(-2)), "Mixed", mixedHelp,
         when("NonEmptyNormalGroupSelection", true));

  // Comes last, because the window asks for the controls by the ids registered above. Without a
  // parent the feature has its values and widgets but no window. Called from a constructor, this
  // runs the version of this class even if a derived class overrides it.
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_TYPES(3), wxDefaultSize, "Element Properties");
}

CFeaturePackProperties::~CFeaturePackProperties() = default;

// --- window

wxWindow* CFeaturePackProperties::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                               const wxString& title)
{
  using namespace NWxFeatureControls;
  constexpr long kDisplayOnly = 4;
  constexpr long kSlider = 1;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // Kept for the title and for DataToUI(), which finds the integer fields by id below this window.
  m_window = window;
  const int border = GetBorder();
  const int margin = GetBoxMargin();
  const wxSize narrow(60, -1);
  const auto button = [&](wxWindow* box, JIXIDS control, const char* caption, long style = 0) {
    return CreateButton(*this, box, control, caption, wxDefaultSize, style);
  };
  // The box is a window as well as a layout: controls are created as its children and then added
  // to it.
  const auto box = [&](int orientation, const char* caption) {
    return new CJIXStaticBoxSizer(orientation, window, caption, margin, 0);
  };
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);

  auto* presets = new wxBoxSizer(wxVERTICAL);
  const struct {
    const char* caption;
    JIXIDS ids[4];
    const char* captions[4];
    JIXIDS field;
  } rows[] = {{"Quality",
               {JIXID_PACK_ALGO_REZ_FAST_UI, JIXID_PACK_ALGO_REZ_NORMAL_UI, JIXID_PACK_ALGO_REZ_HIGH_UI,
                JIXID_PACK_ALGO_REZ_GOLD_UI},
               {"Fast", "Norm", "High", "Gold"},
               JIXID_PACK_ALGO_REZ_UI},
              {"Mutations",
               {JIXID_PACK_MUTATIONS_1_UI, JIXID_PACK_MUTATIONS_10_UI, JIXID_PACK_MUTATIONS_100_UI,
                JIXID_PACK_MUTATIONS_1000_UI},
               {"1", "10", "100", "1000"},
               JIXID_PACK_MUTATIONS_UI}};
  // Each row becomes four preset buttons followed by the number field they fill. The field has the
  // stretch factor 1, so it takes the width that the buttons leave.
  for (const auto& row : rows) {
    auto* group = box(wxHORIZONTAL, row.caption);
    for (int i = 0; i < 4; ++i)
      group->Add(button(group, row.ids[i], row.captions[i]), 0, wxEXPAND, 0);
    group->Add(CreateCtrlInt(*this, group, row.field, narrow, 0, ""), 1, wxEXPAND, 0);
    presets->Add(group, 1, wxEXPAND, 0);
  }
  sizer->Add(presets, 0, wxEXPAND | wxALL, border);

  auto* options = new wxBoxSizer(wxVERTICAL);
  for (const auto& [caption, control, text] :
       {std::tuple{"Groups", JIXID_PACK_RECURSIVE_UI, "Pack All"}, {"Layout", JIXID_PACK_AUTO_FIT_UI, "Auto Fit"}}) {
    auto* group = box(wxHORIZONTAL, caption);
    group->Add(button(group, control, text), 1, wxEXPAND, 0);
    options->Add(group, 1, wxEXPAND, 0);
  }
  sizer->Add(options, 0, wxEXPAND | wxALL, border);

  // A pair of exclusive toggles and the indicator of a mixed selection.
  const auto pair = [&](const char* caption, JIXIDS first, const char* firstText, JIXIDS second,
                        const char* secondText, JIXIDS mixed) {
    auto* group = box(wxHORIZONTAL, caption);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(button(group, first, firstText), 1, wxEXPAND, 0);
    column->Add(button(group, second, secondText), 1, wxEXPAND, 0);
    group->Add(column, 1, wxEXPAND, 0);
    // The "M" button is created as display only: it lights up for a mixed selection, and
    // OnCommandEvent() has no case for its id.
    group->Add(button(group, mixed, "M", kDisplayOnly), 0, wxEXPAND, 0);
    sizer->Add(group, 0, wxEXPAND | wxALL, border);
  };
  pair("Transform", JIXID_PACK_PROPERTIES_LOCK_ENABLED_UI, "Lock", JIXID_PACK_PROPERTIES_LOCK_DISABLED_UI, "Unlock",
       JIXID_PACK_PROPERTIES_LOCK_MIXED_UI);

  auto* scale = box(wxVERTICAL, "Initial Scale");
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  // Each entry is one column with two buttons, so the four scaling modes form a square: "Keep"
  // over "Average", then "Follow" over "Texel Density".
  for (const auto& [top, topText, bottom, bottomText] :
       {std::tuple{JIXID_PACK_PROPERTIES_SCALE_OFF_UI, "Keep", JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_OF_MOVABLE_ISLANDS_UI,
                   "Average"},
        {JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_OF_FIXED_ISLANDS_UI, "Follow",
         JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_USER_SPECIFIED_UI, "Texel Density"}}) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(button(scale, top, topText), 1, wxEXPAND, 0);
    column->Add(button(scale, bottom, bottomText), 1, wxEXPAND, 0);
    modes->Add(column, 1, wxEXPAND, 0);
  }
  scale->Add(modes, 1, wxEXPAND, 0);
  scale->AddSpacer(border);
  // Holds both density fields side by side. Their visible conditions are opposites within mode 6,
  // so at most one of them takes up space here.
  auto* density = new wxBoxSizer(wxHORIZONTAL);
  density->Add(button(scale, JIXID_PACK_PROPERTIES_SCALE_USE_CUSTOM_TEXEL_DENSITY_UI, "Custom"), 0,
               wxEXPAND, 0);
  density->Add(CreateBitmapButton(*this, scale, JIXID_PACK_PROPERTIES_DENSITY_PICK, wxDefaultSize, 0,
                                  ""),
               0, wxEXPAND, 0);
  // Passed as a function and not as a number, so that the factor follows later changes of the map
  // resolution, the tile size or the unit preference.
  const auto factor = [](double) { return DensityFactor(); };
  for (const JIXIDS field : {JIXID_PACK_PROPERTIES_DENSITY, JIXID_ISLAND_DENSITY_READ_ONLY_UI}) {
    CJIXCtrlDouble* control = CreateCtrlDouble(*this, scale, field, narrow, 0, "");
    // Only the display is scaled; the variable behind the field keeps the density without the
    // factor.
    control->SetDisplayFactor(factor);
    density->Add(control, 0, wxEXPAND, 0);
  }
  scale->Add(density, 0, wxEXPAND, 0);
  sizer->Add(scale, 0, wxEXPAND | wxALL, border);

  auto* orientation = box(wxHORIZONTAL, "Initial Orientation");
  auto* orientations = new wxBoxSizer(wxVERTICAL);
  for (const auto& row : {std::vector<std::pair<JIXIDS, const char*>>{{JIXID_PACK_PROPERTIES_ROTATE_OFF_UI, "/"},
                                                                       {JIXID_PACK_PROPERTIES_ROTATE_HORIZONTAL_UI, "--"},
                                                                       {JIXID_PACK_PROPERTIES_ROTATE_VERTICAL_UI, "|"}},
                          std::vector<std::pair<JIXIDS, const char*>>{{JIXID_PACK_PROPERTIES_ROTATE_X2V_UI, "X"},
                                                                       {JIXID_PACK_PROPERTIES_ROTATE_Y2V_UI, "Y"},
                                                                       {JIXID_PACK_PROPERTIES_ROTATE_Z2V_UI, "Z"}}}) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& [control, text] : row)
      line->Add(button(orientation, control, text), 1, wxEXPAND, 0);
    orientations->Add(line, 1, wxEXPAND, 0);
  }
  // The button that removes the mode spans the full width under the two rows of three, because it
  // clears whichever of the six was set.
  orientations->Add(button(orientation, JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI, "Global"), 1, wxEXPAND,
                    0);
  orientation->Add(orientations, 0, wxEXPAND, 0);
  orientation->Add(button(orientation, JIXID_PACK_PROPERTIES_ROTATE_MIXED_UI, "M", kDisplayOnly), 1,
                   wxEXPAND, 0);
  sizer->Add(orientation, 0, wxEXPAND | wxALL, border);

  auto* search = box(wxVERTICAL, "Orientation Optimization");
  wxWindow* searchBox = search;
  search->AddStretchSpacer(1);
  auto* stepRow = new wxBoxSizer(wxHORIZONTAL);
  stepRow->Add(new wxStaticText(searchBox, wxID_ANY, "Step"), 0, wxALIGN_CENTER_VERTICAL, 0);
  for (const auto& [control, text] :
       {std::pair{JIXID_PACK_PROPERTIES_STEP_ROT_OFF_UI, "Off"}, {JIXID_PACK_PROPERTIES_STEP_ROT_45_UI, "45"},
        {JIXID_PACK_PROPERTIES_STEP_ROT_90_UI, "90"}, {JIXID_PACK_PROPERTIES_STEP_ROT_180_UI, "180"}})
    stepRow->Add(button(searchBox, control, text), 0, wxEXPAND, 0);
  // The slider form writes its caption inside the bar; without one it is a blank box.
  stepRow->Add(CreateCtrlDouble(*this, searchBox, JIXID_PACK_PROPERTIES_STEP_ROT_UI, wxDefaultSize, kSlider, "Angle"),
               1, wxEXPAND, 0);
  // "G" stands next to the value it clears, here and in the two rows below, so each angle can go
  // back to the global setting separately.
  stepRow->Add(button(searchBox, JIXID_PACK_PROPERTIES_STEP_ROT_UNSET_UI, "G"), 0, wxEXPAND, 0);
  search->Add(stepRow, 0, wxEXPAND, 0);
  for (const auto& [field, unset, caption] :
       {std::tuple{JIXID_PACK_PROPERTIES_MIN_ROT_UI, JIXID_PACK_PROPERTIES_MIN_ROT_UNSET_UI, "Min Angle"},
        {JIXID_PACK_PROPERTIES_MAX_ROT_UI, JIXID_PACK_PROPERTIES_MAX_ROT_UNSET_UI, "Max Angle"}}) {
    search->AddStretchSpacer(1);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(CreateCtrlDouble(*this, searchBox, field, wxSize(100, -1), kSlider, caption), 1, wxEXPAND, 0);
    line->Add(button(searchBox, unset, "G"), 0, wxEXPAND, 0);
    search->Add(line, 0, wxEXPAND, 0);
  }
  search->AddStretchSpacer(1);
  sizer->Add(search, 0, wxEXPAND | wxALL, border);

  pair("Outline", JIXID_PACK_PROPERTIES_BBOX_MODE_ENABLED_UI, "Box", JIXID_PACK_PROPERTIES_BBOX_MODE_DISABLED_UI,
       "Frontier", JIXID_PACK_PROPERTIES_BBOX_MODE_MIXED_UI);
  pair("Isl. Group", JIXID_PACK_PROPERTIES_STACKED_ENABLED_UI, "Stacked", JIXID_PACK_PROPERTIES_STACKED_DISABLED_UI,
       "Normal", JIXID_PACK_PROPERTIES_STACKED_MIXED_UI);

  // Binding a handler that does not call Skip() ends the processing of the close event there, so
  // closing does not go on to a default handler that would destroy the window.
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeaturePackProperties::OnCloseEvent, this);
  window->SetSizer(sizer);
  sizer->Fit(window);
  return window;
}

void CFeaturePackProperties::OnCloseEvent(wxCloseEvent&) {}

// --- refresh

CFeaturePackProperties::CStates CFeaturePackProperties::StatesOf(std::vector<NJIX::CRef> tables,
                                                                  const NJIX::CVal& rootPack, std::size_t islands,
                                                                  unsigned int normalGroups, unsigned int tiles)
{
  // Works only on its arguments, with no access to the library or the window. The flags come from
  // the counts alone; tiles and normal groups are counted apart because stacking and outline are
  // open to normal groups but not to tiles.
  CStates states;
  states.nonEmpty = islands > 0 || normalGroups + tiles > 0;
  states.islands = islands > 0;
  states.groups = normalGroups + tiles > 0;
  states.normalGroups = normalGroups > 0;
  states.tiles = tiles > 0;
  states.normalGroupsOrIslands = islands > 0 || normalGroups > 0;

  // Asks for one setting over all the selected tables: the common value, `mixed` when they differ,
  // or `fallback` when it is not set.
  const auto mixedOf = [&](const std::string& key, NJIX::CVal mixed, NJIX::CVal fallback) {
    return CFeatureLayout::MixedOrDefault(key, tables, std::move(mixed), std::move(fallback));
  };
  // For the three on/off settings a missing key counts as off, so the result is 0, 1 or -2, the
  // fixed values of their toggles.
  states.lock = mixedOf("Locked", NJIX::CVal(-2), NJIX::CVal(0)).GetInt();
  states.bbox = mixedOf("BBoxMode", NJIX::CVal(-2), NJIX::CVal(0)).GetInt();
  states.stack = mixedOf("Stacked", NJIX::CVal(-2), NJIX::CVal(0)).GetInt();

  // A script may remove a global value: the root's creation defaults stand in for it.
  const auto globalInt = [&](const char* key, int fallback) {
    return rootPack.Exists(key) ? rootPack.GetInt(key) : fallback;
  };
  const auto globalReal = [&](const char* key, double fallback) {
    return rootPack.Exists(key) ? rootPack.GetDouble(key) : fallback;
  };
  // Here "not set" has to remain distinct from "off", which is mode 0, hence the fallback of -1.
  const int mode = mixedOf("#Rotate.Mode int", NJIX::CVal(-2), NJIX::CVal(-1)).GetInt();
  // An unset mode is shown as the one that will apply. With no mode in the selection and 4 in the
  // root, `rotation` is 4 and `rotationInherited` is true; a mixed selection passes through as -2.
  states.rotation = mode == -1 ? globalInt("Rotate.Mode", 2) : mode;
  states.rotationInherited = mode == -1;
  // The global value serves directly as the fallback, since these two settings have no separate
  // "unset" display.
  states.resolution =
      mixedOf("#Resolution int", NJIX::CVal(kMixedInt), NJIX::CVal(globalInt("Resolution", 200))).GetInt();
  states.mutations =
      mixedOf("#MaxMutations int", NJIX::CVal(kMixedInt), NJIX::CVal(globalInt("MaxMutations", 1))).GetInt();

  // Reads one angle and splits the marker from the value. If islands hold no maximum and the root
  // holds 180, the field shows 180 and `unset` is true; if they hold different ones, the value is
  // kMixedReal and `unset` is false.
  const auto angle = [&](const char* line, const char* key, double fallback, double& value, bool& unset) {
    const double r = mixedOf(line, NJIX::CVal(float(kMixedReal)), NJIX::CVal(float(kUnsetReal))).GetDouble();
    unset = r == kUnsetReal;
    value = unset ? globalReal(key, fallback) : r;
  };
  // The last fallbacks, used when the root lacks the key too, are a step of 0 and the full range
  // from 0 to 360.
  angle("#Rotate.Step double", "Rotate.Step", 0.0, states.step, states.stepUnset);
  angle("#Rotate.Max double", "Rotate.Max", 360.0, states.max, states.maxUnset);
  angle("#Rotate.Min double", "Rotate.Min", 0.0, states.min, states.minUnset);
  return states;
}

void CFeaturePackProperties::UpdateFromData(const NJIX::CRef&)
{
  // A refresh comes from no particular event, so the view is chosen without an object id. Outside
  // the island mode the list is empty and only groups and tiles count.
  const std::vector<int> islands = SelectedIslands(CAppData::VIEWPORTS(App().EvtToVP(std::nullopt)));
  const NJIX::CRef root = RootGroup();
  CFeatureLayout::CPackSelection selection =
      CFeatureLayout::SelectedPackTables(std::vector<unsigned int>(islands.begin(), islands.end()));
  // Copied out first, because the tables of the same `selection` are moved away further down.
  const unsigned int tiles = selection.tiles, normals = selection.regulars;

  // Has to stay before the call of StatesOf(): it asks whether the tables are empty, and after the
  // move that answer would no longer be about the selection.
  CFeatureLayout::ShowSelectionTitle(m_window, "Packing Properties", selection.tables.empty(), islands.size(),
                                     normals, tiles);

  const CStates states =
      StatesOf(std::move(selection.tables), root->Get("TopoStable.Pack"), islands.size(), normals, tiles);
  SetBool("NonEmptySelection") = states.nonEmpty;
  SetBool("NonEmptyIslandSelection") = states.islands;
  SetBool("NonEmptyGroupSelection") = states.groups;
  SetBool("NonEmptyNormalGroupSelection") = states.normalGroups;
  SetBool("NonEmptyTileSelection") = states.tiles;
  SetBool("NonEmptyNormalGroupOrIslandSelection") = states.normalGroupsOrIslands;
  SetInt("LockState") = states.lock;
  SetInt("BBoxState") = states.bbox;
  SetInt("StackState") = states.stack;
  SetInt("RotState") = states.rotation;
  SetBool("RotStateInherited") = states.rotationInherited;
  SetInt("Resolution") = states.resolution;
  SetInt("Mutations") = states.mutations;
  SetDouble(NJIX::T_PACK_ROTATE_STEP) = states.step;
  // The values are set inside the existing table, since the binders made in the constructor point
  // at it.
  m_free->SetBool("StepUnset") = states.stepUnset;
  m_free->SetDouble("Max") = states.max;
  m_free->SetBool("MaxUnset") = states.maxUnset;
  m_free->SetDouble("Min") = states.min;
  m_free->SetBool("MinUnset") = states.minUnset;

  // Remembered as the mode to return to when the user refuses the density warning, at which time
  // the preference may already have been asked to change.
  m_scalingMode = CAppData::GetPrefs().GetInt("PackOptions.__ScalingMode");
  UpdateLockedOutline();
}

// Collects the border edges of the visible locked islands into one drawable, a thick black line
// shown in the UV view only. It is rebuilt from nothing on each refresh, so an island that was
// unlocked or hidden loses its outline.
void CFeaturePackProperties::UpdateLockedOutline()
{
  std::vector<CJIXGLWidget::CGLDrawable>& drawables = m_outline->SetDrawables();
  // One drawable is made on the first call and used again afterwards, so refreshes do not pile up
  // outlines.
  if (drawables.empty())
    drawables.emplace_back();
  CJIXGLWidget::CGLDrawable& outline = drawables.front();
  outline.pen.colour = CColourf{0.0f, 0.0f, 0.0f, 1.0f};
  outline.pen.width = 3.0f;
  outline.uvOnly = true;
  outline.layer = kOutlineLayer;
  auto& coordinates = outline.primSet.SetUVW();
  // The old points must go before new ones are pushed, or edges of islands that are no longer
  // locked would stay in the drawing.
  coordinates.resize(0);
  outline.primSet.SetColourSets().clear();
  outline.primSet.SetLabelSets().clear();
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  constexpr unsigned kBorders = 0x08 | 0x20;
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const NJIX::CSubMesh& island = mesh.GetSubMesh(i);
    // Existence is tested before the value is read, since unlocking an island removes the key
    // instead of storing false.
    if (!island.HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE) || !island.Exists("TopoStable.Pack.Locked") ||
        !island.GetBool("TopoStable.Pack.Locked"))
      continue;
    for (unsigned e = 0; e < island.GetEdgesNB(); ++e) {
      const NJIX::CEdgeUV& edge = island.GetEdge(e);
      // One of the two bits is enough to keep the edge. Edges with neither are skipped, so the
      // triangles inside an island are not drawn.
      if ((edge.GetProperties() & kBorders) == 0)
        continue;
      for (unsigned k = 0; k < 2; ++k) {
        const NJIX::CVector3& uvw = edge.GetVert(k).GetUVW();
        coordinates.Push(uvw);
      }
    }
  }
  // Each edge adds two points of three coordinates, six numbers in all, so 60 stored numbers make
  // 10 edges.
  outline.primSet.Set(CDispPrimSet::PRIM_EDGES, 0, unsigned(coordinates.size() / 6));
}

// Replaces the marker for differing values in the quality and mutations fields by the "several
// values" display. It calls the base class's SetValue() by its full name, which bypasses an
// override in the field's own class and with it the clamping.
void CFeaturePackProperties::DataToUI()
{
  if (m_window == nullptr)
    return;
  // The integer fields would clamp the mixed marker to their limits and show a real value.
  for (const auto& [field, local] :
       {std::pair{JIXID_PACK_ALGO_REZ_UI, "Resolution"}, {JIXID_PACK_MUTATIONS_UI, "Mutations"}})
    if (GetInt(local) == kMixedInt)
      if (auto* control = dynamic_cast<CJIXCtrlNumberBase*>(m_window->FindWindow(int(field))))
        control->CJIXCtrlNumberBase::SetValue(CJIXCtrlNumberBase::kSeveralValues);
}

// --- events

bool CFeaturePackProperties::ConfirmWarning(const std::string& preference, const std::string& message)
{
  // Both warnings are about Auto Fit rescaling the layout, so with that option off there is
  // nothing to ask and the action goes ahead.
  if (!App().GetPrefs().GetBool("PackOptions.__BestFit"))
    return true;
  return NInformationBox::Show(preference, message, true, askWarning);
}

// Handles the button presses that change the selection. The targets are worked out when the press
// arrives, not taken from the last refresh. Toggles bound to a preference or variable have already
// done their work through the binder, so most of them need no case here.
void CFeaturePackProperties::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  const CAppData::VIEWPORTS view = EventView(event);
  const std::vector<int> islands = SelectedIslands(view);
  const int id = int(event.id);

  // The property on the islands (when any) and on the selected groups (when any).
  const auto apply = [&](const std::string& key, NJIX::CRef value, bool toIslands, bool removeOnIslands,
                         const std::vector<std::string>& paths, bool removeOnGroups) {
    // One table serves both commands; whether it adds or removes the key is chosen separately for
    // islands and for groups.
    const NJIX::CRef properties = Property(key, std::move(value));
    if (toIslands && !islands.empty())
      QueueIslands(islands, properties, removeOnIslands);
    if (!paths.empty())
      QueueGroups(&paths, properties, removeOnGroups);
  };
  const auto orFallback = [&](std::vector<std::string> paths) {
    // The root stands in only when neither groups nor islands are selected. With three islands and
    // no group, the list stays empty and the global setting is left alone.
    if (paths.empty() && islands.empty())
      paths.push_back("RootGroup");
    return paths;
  };

  // Handles the six modes by range, without a case for each. The stored mode is the distance from
  // the first id, so the first button stores 0 and the sixth 5.
  if (id >= JIXID_PACK_PROPERTIES_ROTATE_OFF_UI && id <= JIXID_PACK_PROPERTIES_ROTATE_Z2V_UI) {
    apply("Pack.Rotate.Mode", NJIX::CRef(id - int(JIXID_PACK_PROPERTIES_ROTATE_OFF_UI)), true, false,
          orFallback(SelectedGroupPaths(false)), false);
    return;
  }
  switch (event.id) {
  case JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI:
  case JIXID_PACK_PROPERTIES_MIN_ROT_UNSET_UI:
  case JIXID_PACK_PROPERTIES_MAX_ROT_UNSET_UI:
  case JIXID_PACK_PROPERTIES_STEP_ROT_UNSET_UI: {
    const char* key = event.id == JIXID_PACK_PROPERTIES_ROTATE_UNSET_UI    ? "Pack.Rotate.Mode"
                      : event.id == JIXID_PACK_PROPERTIES_MIN_ROT_UNSET_UI ? "Pack.Rotate.Min"
                      : event.id == JIXID_PACK_PROPERTIES_MAX_ROT_UNSET_UI ? "Pack.Rotate.Max"
                                                                           : "Pack.Rotate.Step";
    // The 0 is only a placeholder: under the removal policy the key is taken out whatever value
    // comes with it.
    const NJIX::CRef properties = Property(key, NJIX::CRef(0));
    if (!islands.empty())
      QueueIslands(islands, properties, true);
    // The group command names no group, so it changes nothing: only a real group selection
    // queues it, never the root fallback (an undo step that does nothing).
    if (!SelectedGroupPaths(false).empty())
      QueueGroups(nullptr, properties, true);
    break;
  }
  case JIXID_PACK_PROPERTIES_LOCK_ENABLED_UI:
    // Asked before anything is queued, so a refusal returns with no command posted and no undo
    // step.
    if (!ConfirmWarning("UI.WarningBox.AutoFitLock", kLockWarning))
      return;
    // Selected tiles are included, and there is no fallback to the root: with nothing selected, no
    // lock is queued.
    apply("Pack.Locked", NJIX::CRef(true), true, false, SelectedGroupPaths(true), false);
    break;
  case JIXID_PACK_PROPERTIES_LOCK_DISABLED_UI:
    // Islands lose the key altogether, while groups and tiles get an explicit false. Both read
    // back as unlocked, because StatesOf() takes a missing key for 0.
    apply("Pack.Locked", NJIX::CRef(false), true, true, SelectedGroupPaths(true), false);
    break;
  case JIXID_PACK_PROPERTIES_STACKED_ENABLED_UI:
    // `toIslands` is false, so islands selected together with a group are left as they are.
    apply("Pack.Stacked", NJIX::CRef(true), false, false, SelectedGroupPaths(false), false);
    break;
  case JIXID_PACK_PROPERTIES_STACKED_DISABLED_UI:
    // Going back to normal removes the key from the groups, and a missing key is displayed as
    // "Normal".
    apply("Pack.Stacked", NJIX::CRef(false), false, false, SelectedGroupPaths(false), true);
    break;
  case JIXID_PACK_PROPERTIES_BBOX_MODE_ENABLED_UI:
    apply("Pack.BBoxMode", NJIX::CRef(true), true, false, SelectedGroupPaths(false), false);
    break;
  case JIXID_PACK_PROPERTIES_BBOX_MODE_DISABLED_UI:
    // Removes the key on islands and groups alike; the false sent along does not get stored.
    apply("Pack.BBoxMode", NJIX::CRef(false), true, true, SelectedGroupPaths(false), true);
    break;
  // m_scalingMode is the mode seen by the last refresh. If it was 0, a refusal posts 0 again; if
  // it was 6 already, the press changed nothing and there is nothing to put back.
  case JIXID_PACK_PROPERTIES_SCALE_AVG_RATIO_USER_SPECIFIED_UI:
    // The toggle's binder has already asked for mode 6: a cancel puts the previous mode back.
    if (!ConfirmWarning("UI.WarningBox.AutoFitTexelDensity", kDensityWarning) && m_scalingMode != 6)
      app.PostCommand(JIXID_CMD_SET,
                      CTaskDataTreeChangeParam("Prefs.PackOptions.__ScalingMode", NJIX::CRef(m_scalingMode), false,
                                               false),
                      true);
    break;
  case JIXID_PACK_PROPERTIES_DENSITY_PICK: {
    const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
    const unsigned asked = CAppData::GetWorkingSetFlags(view, true, false);
    // Finds out whether the selection offers an island to measure. If not, the set is asked for
    // again below without the selection, so the pick still has islands to work on.
    const bool selected = mesh.OneSubMeshActiveAtLeast(NJIX::IWS(asked), NJIX::IWS(8));
    const std::vector<unsigned int> ids =
        mesh.WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(view, selected, false)));
    const CFeatureLayout::CAreaSums sums = CFeatureLayout::AreaSums(ids);
    // Density is a ratio of lengths, hence the root of the ratio of areas: a UV area of 0.25 over
    // a 3D area of 4 gives 0.0625, and so 0.25. With a 3D area of zero the UV area is used alone,
    // which avoids the division, and with no islands the density is 0.
    const double density = ids.empty() ? 0.0 : std::sqrt(sums.xyz != 0.0 ? sums.uv / sums.xyz : sums.uv);
    app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam("Vars.Packing.TexelDensity", NJIX::CRef(density), false, false),
                    true);
    break;
  }
  default:
    break;
  }
}

// Reached by typing in the two integer fields and by their presets, which build the same event.
// Other ids leave before a command is queued.
void CFeaturePackProperties::OnSpinEvent(CCommandEvent& event)
{
  std::string key;
  if (event.id == JIXID_PACK_ALGO_REZ_UI)
    key = "Pack.Resolution";
  else if (event.id == JIXID_PACK_MUTATIONS_UI)
    key = "Pack.MaxMutations";
  else
    return;
  // Tiles are included, and the root is used as soon as no group is selected. Selected islands are
  // not considered, as both fields are disabled while there are some.
  std::vector<std::string> paths = SelectedGroupPaths(true);
  if (paths.empty())
    paths.push_back("RootGroup");
  QueueGroups(&paths, Property(key, NJIX::CRef(event.integer)), false);
}

// The counterpart for the three angle fields, also called by the step presets. Unlike the integer
// settings, the angles can be stored on islands.
void CFeaturePackProperties::OnSpinDoubleEvent(CCommandEvent& event)
{
  std::string key;
  if (event.id == JIXID_PACK_PROPERTIES_MIN_ROT_UI)
    key = "Pack.Rotate.Min";
  else if (event.id == JIXID_PACK_PROPERTIES_MAX_ROT_UI)
    key = "Pack.Rotate.Max";
  else if (event.id == JIXID_PACK_PROPERTIES_STEP_ROT_UI)
    key = "Pack.Rotate.Step";
  else
    return;
  // The islands the panel shows: none outside the island element mode.
  const std::vector<int> islands = SelectedIslands(EventView(event));
  std::vector<std::string> paths = SelectedGroupPaths(true);
  // Both lists must be empty before the global angle is changed; otherwise an angle typed for a
  // few islands would alter the root as well.
  if (paths.empty() && islands.empty())
    paths.push_back("RootGroup");
  // The same table goes to both commands, without the removal policy, so an angle of 0 is stored
  // as a real value and differs from an unset one.
  const NJIX::CRef properties = Property(key, NJIX::CRef(event.real));
  if (!islands.empty())
    QueueIslands(islands, properties, false);
  if (!paths.empty())
    QueueGroups(&paths, properties, false);
}
