/*
 * Translates the layout controls into pack, deform, island-group and variable-set commands, and
 * mirrors the selection's spacing and margin back into its fields. OnCommandEvent first works out
 * what is selected (tile, regular group, island), then each case builds parameters from that
 * state, from the preferences and, for some rescales, from summed UV and 3D areas, and sends them
 * to the application. Packs and fits go through PackThenWarn, which joins a warning known
 * beforehand with one read from the pack's output. In the other direction, UpdateFromData gathers
 * the pack tables of the selected elements, reduces them to one value per field and refreshes the
 * enable flags that the controls are bound to. Lengths are stored in UV units; pixels are purely a
 * display factor.
 */
#include "app/panels/CFeatureLayout.h"

#include "app/base/CEditMode.h"
#include "app/commands/CCommandHandler.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/panels/NInformationBox.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/library/CTalvoUV.h"
#include "lib/pack/NFinalPack.h"
#include "lib/pack/NLayoutDefaults.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

// Shown by the two rescales that divide by the measured areas, when either sum is not positive;
// they then send no command.
const char* const CFeatureLayout::kNoAreaMessage =
    "The islands have no area to measure (their UV or 3D areas add up to 0): nothing was scaled.";
const char* const CFeatureLayout::kFitWarning =
    "This tool will rescale the UV's coordinates. So the model's UV space dimensions will no more correspond to "
    "their counterpart in 3D space.";
const char* const CFeatureLayout::kSquarifyWarning =
    "This tool will rescale the UV's coordinates in an anamorphic way. So the model's UV space dimensions will no "
    "more correspond to their counterparts in 3D space. Also, as the tool is anamorphic, angles will be changed (e.g: "
    "a circle in 3D space will become an ellipse in UV space).";

namespace {

// Throws std::bad_cast if the current application data is not a CApp.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// The root of the group tree, where the recursive walks below start; its pack table also supplies
// the default spacing and margin.
NJIX::CRef RootGroup()
{
  return CAppData::GetLib().GetMultiMesh().GetRef("RootGroup");
}

// Strict on purpose: a group with no IsTile entry, or one that is not a bool, raises CExBadType
// naming the type found (VT_NONE for a missing or null value) instead of passing as a regular
// group.
bool IsTile(const NJIX::CRef& group)
{
  if (!group->Exists("IsTile"))
    throw NJIX::CExBadType("IsTile", NJIX::VT_BOOL, NJIX::VT_NONE);
  const NJIX::CRef& value = group->GetRef("IsTile");
  const NJIX::VALTYPES type = value ? value->GetType() : NJIX::VT_NONE;
  if (type != NJIX::VT_BOOL)
    throw NJIX::CExBadType("IsTile", NJIX::VT_BOOL, type);
  return value->GetBool();
}

// The flag sits under TopoStable, the same branch that holds the group's Pack table.
bool IsSelected(const NJIX::CRef& group)
{
  return group->GetBool("TopoStable.Selected");
}

// The islands of the view's working set, as the deform task's "IDs".
std::vector<int> IslandIDs(CAppData::VIEWPORTS view, bool selectionAware)
{
  // With selectionAware false the selection does not narrow the set. Callers often pass "is any
  // island active", so an empty selection widens the command to the whole working set.
  const unsigned flags = CAppData::GetWorkingSetFlags(view, selectionAware, false);
  const std::vector<unsigned int> ids = CAppData::GetLib().GetMultiMesh().WorkingSetIDs(NJIX::IWS(flags));
  return std::vector<int>(ids.begin(), ids.end());
}

// IslandIDs yields ints because the deform parameters take them, while AreaSums wants unsigned
// ids; this bridges the two.
std::vector<unsigned int> Unsigned(const std::vector<int>& ids)
{
  return std::vector<unsigned int>(ids.begin(), ids.end());
}

// An island rescale about each island's own centre (or the common one), by the deform task.
NJIX::CTaskDeformParams Rescale(const std::vector<int>& ids, double scale, const char* centre, bool reset)
{
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::T_DEFORM_PRIMTYPE, NJIX::CRef("Island"));
  params.Add(NJIX::T_DEFORM_CENTER_MODE, NJIX::CRef(centre));
  // Without the reset the scale multiplies the present size. With it, the island's own scale is
  // reset as well, so the factor is relative to the 3D size: 1.0 gives equal UV and 3D areas.
  if (reset)
    params.Add(NJIX::T_DEFORM_RESET_ISLANDS_SCALE, NJIX::CRef(true));
  params.Add(NJIX::T_DEFORM_TRANSFORM, NJIX::CRef(CFeatureLayout::Scale(scale)));
  params.Add(NJIX::T_DEFORM_IDS, NJIX::CRef(ids));
  return params;
}

void ShowMessage(const std::string& text)
{
  App().GetPort().ShowTitledBox(CAppPort::BOX_INFO, "Message", text);
}

}

// --- predicates

bool CFeatureLayout::OneTileIsSelected()
{
  bool found = false;
  NJIX::CSubMeshGroup::Recursion(RootGroup(), -1, [&](const NJIX::CRef& group) {
    if (IsTile(group) && IsSelected(group))
      found = true;
  });
  return found;
}

// Unlike the tile test this does not read the Selected flag itself: it asks the pack's own element
// wrapper whether the group belongs to the view's working set, so the answer agrees with what a
// pack would include.
bool CFeatureLayout::OneRegularGroupIsSelected(VIEWPORTS view)
{
  const NJIX::IWS flags = NJIX::IWS(CAppData::GetWorkingSetFlags(view, true, true));
  bool found = false;
  NJIX::CSubMeshGroup::Recursion(RootGroup(), -1, [&](const NJIX::CRef& group) {
    if (!IsTile(group) && NJIX::NFinalPack::CPackElemRef(group).Included(flags))
      found = true;
  });
  return found;
}

// Uses the selection-aware working set of the view, so it is true as soon as that set holds one
// island.
bool CFeatureLayout::OneIslandActive(VIEWPORTS view)
{
  const NJIX::IWS flags = NJIX::IWS(CAppData::GetWorkingSetFlags(view, true, true));
  return !CAppData::GetLib().GetMultiMesh().WorkingSetIDs(flags).empty();
}

// Counts the set twice, the second time narrowed by appending "&NotFlat" to the expression, and
// returns an empty string if no raw island is left. The noun follows the packed count and the verb
// the raw one: 1 raw of 10 gives "1 of 10 islands was never unfolded", 3 of 10 gives "3 of 10
// islands were".
std::string CFeatureLayout::NeverUnfoldedWarning(const std::string& workingSet)
{
  const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
  const std::size_t packed = mesh.WorkingSetIDs(workingSet).size();
  const std::size_t raw = mesh.WorkingSetIDs(workingSet + "&NotFlat").size();
  if (raw == 0)
    return "";
  const bool one = raw == 1;
  return std::to_string(raw) + " of " + std::to_string(packed) + (packed == 1 ? " island" : " islands") +
         (one ? " was" : " were") +
         " never unfolded: Pack lays out " + (one ? "its" : "their") +
         " 3D projection, which folds over itself. Unfold " + (one ? "it" : "them") + " first (U).";
}

// Gives an empty string when the output is null, is not a table, lacks the id list, or holds no id
// that is new.
std::string CFeatureLayout::SelfOverlapWarning(const NJIX::CRef& packOutput, const std::vector<int>& alreadySaid)
{
  const char* const key = "SelfOverlappingIslandIDs";
  if (!packOutput || !packOutput->IsTable())
    return "";
  const NJIX::CVal* result = packOutput.Ptr();
  // The list may sit at the top level or one level down under LibOutput; the top level is
  // preferred when both have it.
  if (!result->Exists(key) && result->Exists("LibOutput"))
    result = &result->Get("LibOutput");
  if (!result->IsTable() || !result->Exists(key))
    return "";
  std::vector<unsigned int> folded;
  // Negative ids are dropped before the cast to unsigned, which would turn them into huge indexes.
  // Example: the output {3, 7, -1} with 3 already said leaves only 7, so the message uses the
  // singular wording.
  for (const int id : result->GetInts(key))
    if (id >= 0 && std::find(alreadySaid.begin(), alreadySaid.end(), id) == alreadySaid.end())
      folded.push_back(unsigned(id));
  if (folded.empty())
    return "";
  const bool one = folded.size() == 1;
  const char* them = one ? "it" : "them";
  return NJIX::NTaskMarks::IslandsPhrase(folded, one ? "folded over itself" : "folded over themselves") +
         ": Pack keeps the shape of each island. Select " + them + " and press U to unfold " + them + " again.";
}

// The first warning is passed in ready-made because it describes the state before the pack, while
// the second can only be read from its output.
void CFeatureLayout::PackThenWarn(const NJIX::CVal& params, const std::string& before,
                                  std::function<std::vector<int>()> alreadySaid)
{
  // Both captures are held by value, so the lambda does not depend on this call's arguments still
  // existing when it runs.
  App().ExecuteThenWarn(JIXID_CMD_PACK, params,
                        [before, alreadySaid = std::move(alreadySaid)](const NJIX::CRef& output) {
                          // alreadySaid is called only now, once the output is there, so it can
                          // report what was said in the meantime. An empty function counts as an
                          // empty list.
                          const std::string after =
                              SelfOverlapWarning(output, alreadySaid ? alreadySaid() : std::vector<int>());
                          // The blank goes in only between two non-empty texts: "A" and "B" give
                          // "A B", while "A" alone gets no trailing space. Two empty texts give an
                          // empty message.
                          return before + (before.empty() || after.empty() ? "" : " ") + after;
                        });
}

// --- builders

NJIX::CTaskIslandGroupParams CFeatureLayout::CreateDistributeByBBoxParams()
{
  return NJIX::NLayoutDefaults::DistributeByBBoxKeys();
}

// Takes a snapshot of preferences and variables, so the key builders in NLayoutDefaults need no
// access to the application.
NJIX::NLayoutDefaults::SLayoutOptions CFeatureLayout::LayoutOptions()
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  const CAppVars& vars = CAppData::GetVars();
  NJIX::NLayoutDefaults::SLayoutOptions options;
  options.recursive = prefs.GetBool("PackOptions.__Recursive");
  options.bestFit = prefs.GetBool("PackOptions.__BestFit");
  options.scalingMode = prefs.GetInt("PackOptions.__ScalingMode");
  options.distributeEvenly = prefs.GetBool("Layout.DistributeEvenly");
  options.displayLevel = prefs.GetInt("Viewport.InteractiveDisplayLevel");
  // Only scaling mode 6 reads a density; in other modes specifiedScale keeps its default. The
  // custom packing density applies if it is switched on, otherwise the value of this panel's
  // density field.
  if (options.scalingMode == 6)
    options.specifiedScale = vars.GetBool("Packing.UseCustomTexelDensity") ? vars.GetDouble("Packing.TexelDensity")
                                                                           : vars.GetDouble("TexelDensity");
  return options;
}

// Pack and even distribution both take their target from here, so the two commands sent by one
// button press agree on which islands they work on.
NJIX::NLayoutDefaults::STarget CFeatureLayout::LayoutTarget(VIEWPORTS view)
{
  NJIX::NLayoutDefaults::STarget target;
  target.tileSelected = OneTileIsSelected();
  // A selected regular group narrows the set just as a selected island does. Tiles are reported
  // separately and do not count as narrowing.
  target.narrowed = OneRegularGroupIsSelected(view) || OneIslandActive(view);
  target.workingSet = CApp::GetWorkingSetString(view, target.narrowed, true);
  return target;
}

// Reads the selection and options at the time of the call, so it must be called again for each
// command instead of being kept.
NJIX::CTaskPackParams CFeatureLayout::CreatePackParams(VIEWPORTS view, bool translateOnly)
{
  const NJIX::NLayoutDefaults::STarget target = LayoutTarget(view);
  return NJIX::NLayoutDefaults::PackKeys(LayoutOptions(), target, translateOnly);
}

NJIX::CTaskIslandGroupParams CFeatureLayout::CreateDistributeEvenlyParams(VIEWPORTS view, bool moveIslands)
{
  return NJIX::NLayoutDefaults::DistributeEvenlyKeys(LayoutTarget(view), moveIslands);
}

// Reduces one key over several tables to a single value: the shared one, or mixed as soon as two
// differ. A null table or a missing key counts as defaultValue. With default 0.01, the tables
// {0.01, missing} give 0.01 and {0.02, missing} give mixed.
NJIX::CVal CFeatureLayout::MixedOrDefault(const std::string& key, std::vector<NJIX::CRef>& tables, NJIX::CVal mixed,
                                          NJIX::CVal defaultValue)
{
  NJIX::CVal common;
  bool set = false;
  for (const NJIX::CRef& table : tables) {
    NJIX::CVal value = defaultValue;
    if (table && table->Exists(key)) {
      const NJIX::CVal& stored = *table->GetRef(key);
      // When the caller works with ints, a stored bool is turned into 0 or 1 first, so that true
      // and 1 compare as equal instead of differing by type.
      if (mixed.GetType() == NJIX::VT_INT && stored.GetType() == NJIX::VT_BOOL)
        value = NJIX::CVal(stored.GetBool() ? 1 : 0);
      else
        value = stored;
    }
    if (!set) {
      common = value;
      set = true;
    } else if (common != value) {
      return mixed;
    }
  }
  // With no tables at all there is nothing to compare and the default is returned.
  return set ? common : defaultValue;
}

// --- measures



CFeatureLayout::CPackSelection CFeatureLayout::SelectedPackTables(const std::vector<unsigned int>& islandIDs)
{
  CPackSelection selection;
  NJIX::CSubMeshGroup::Recursion(RootGroup(), -1, [&](const NJIX::CRef& group) {
    if (!IsSelected(group))
      return;
    selection.groups.push_back(group);
    if (group->Enabled("IsTile"))
      ++selection.tiles;
    else
      ++selection.regulars;
  });
  // Elements without a Pack table are all represented by a single empty one. MixedOrDefault reads
  // it as the default, so one is enough for any number of them, and the list is empty only if
  // nothing is selected.
  bool emptyGiven = false;
  const auto gather = [&](const NJIX::CRef& element) {
    if (element->Exists("TopoStable.Pack")) {
      selection.tables.push_back(element->GetRef("TopoStable.Pack"));
    } else if (!emptyGiven) {
      selection.tables.push_back(NJIX::CRef(NJIX::VT_TABLE));
      emptyGiven = true;
    }
  };
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  for (const unsigned int islandID : islandIDs)
    gather(mesh.GetSubMeshRef(islandID));
  // Groups follow islands in the same list, so an island and a group with different spacing
  // already count as mixed.
  for (const NJIX::CRef& group : selection.groups)
    gather(group);
  return selection;
}

// Writes to the panel around the control, so it does nothing when the control is null or its
// parent is not a CJIXPanel.
void CFeatureLayout::ShowSelectionTitle(wxWindow* control, const std::string& name, bool global, std::size_t islands,
                                        unsigned int groups, unsigned int tiles)
{
  auto* panel = control != nullptr ? dynamic_cast<CJIXPanel*>(control->GetParent()) : nullptr;
  if (panel == nullptr)
    return;
  if (global) {
    panel->SetTitle(wxString::FromUTF8(name + " [Global]"));
    // Clears the coloured part too; otherwise the counts of the last selection would stay next to
    // "[Global]".
    panel->SetTitleFollow("");
  } else {
    // Zero counts are left out: 3 islands, 0 groups and 1 tile give "[3 island(s)] [1 tile(s)]".
    std::string follow;
    if (islands > 0)
      follow += "[" + std::to_string(islands) + " island(s)] ";
    if (groups > 0)
      follow += "[" + std::to_string(groups) + " group(s)] ";
    if (tiles > 0)
      follow += "[" + std::to_string(tiles) + " tile(s)]";
    const CColour& colour = CFeatureColorDB::Selected;
    panel->SetTitleFollowColor(wxColour(colour.r, colour.g, colour.b, 255));
    panel->SetTitle(wxString::FromUTF8(name + " "));
    panel->SetTitleFollow(wxString::FromUTF8(follow));
  }
  panel->Refresh();
}

// Adds up the areas, so a ratio taken from the sums is weighted by island size and is not the mean
// of each island's ratio. An empty list gives two zeros, which callers must test for before
// dividing.
CFeatureLayout::CAreaSums CFeatureLayout::AreaSums(const std::vector<unsigned int>& islandIDs)
{
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  CAreaSums sums;
  for (const unsigned int islandID : islandIDs) {
    const NJIX::CRef& island = mesh.GetSubMeshRef(islandID);
    sums.uv += island->GetDouble("AreaUV");
    sums.xyz += island->GetDouble("Area3D");
  }
  return sums;
}

// A uniform 2D scale in homogeneous form: the last diagonal entry stays 1 so that only u and v are
// scaled, not the third coordinate.
NJIX::CMatrix3 CFeatureLayout::Scale(double s)
{
  return NJIX::CMatrix3(s, 0, 0, 0, s, 0, 0, 0, 1);
}

// --- the feature

CFeatureLayout::CFeatureLayout(wxWindow*, int)
{
  SetLabel("Layout");
  SetHelp("Layout contains tools and settings related to the island placement and areas in each UV tile. Tools such "
          "as Pack, Fit and Rescale are applied on all islands or on the current island selection if any.\n\n"
          "Remarks about packing (Regular Pack and Pack translate):\n"
          "1. Pack transforms the island and group selection if any. If the selection is empty, the full displayed "
          "island and group set is packed.\n"
          "2. If a group box is selected (and its content unselected) the box itself will be translated along with its "
          "content as a solid set.\n"
          "3. In case of a multiple tile layout, if some tiles are selected, only the selected tiles content will be "
          "packed.\n\n"
          "Remarks about Map Rez, Spacing and Margin paremeters:\n"
          "1. In case of multiple tile layout (UDims) Spacing and Margin can be set by tile.\n"
          "2. Map Rez is a global parameter and has the same values for all tiles.\n");

  // These entries live on the feature itself. UpdateFromData rewrites them after commands, and the
  // controls registered below read them through binders.
  for (const char* flag : {"NonEmptySelection", "NonEmptyIslandSelection", "NonEmptyGroupSelection",
                           "NonEmptyTileSelection", "NonEmptyIslandOrRegularGroupSelection"})
    Add(flag, NJIX::CRef(false));
  Add("SpacingSize", NJIX::CRef(0.0));
  Add("MarginSize", NJIX::CRef(0.0));

  // Returns the registered button so that a caller can adjust it further, as the density pick does
  // with its icon part.
  const auto button = [&](JIXIDS id, const char* label, const char* hotkey, const char* help, int column, int row) {
    return &RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
  };
  button(JIXID_PACK_UI, "Pack", "P", "Packs islands (on selected islands, or on all islands if none selected)", 1, 2);
  button(JIXID_PACK_TRANSLATE_ONLY_UI, "Pack Translate", "Shift-P",
         "Packs islands but keeps theirs current orientation and scale (on selected islands, or on all islands if none "
         "selected)",
         5, 5);
  button(JIXID_FIT_UI, "Fit", "Alt-B", "Rescale Selected Islands to fit the UV Square (without deforming them)", 5, 3);
  button(JIXID_SQUARIFY_UI, "Squarify", "Shift-B",
         "Rescale Selected Islands to fit the UV Square, islands will be slightly deformed to fit both UV tile "
         "dimensions",
         5, 4);
  button(JIXID_ISLAND_RESCALE_1_1_UI, "Islands Rescale 1:1", "",
         "Rescale Island(s) to their original 3D space absolute dimension so that their area will be the same in 3D "
         "space and in UV space (on selected islands, or on all islands if none selected, hidden island are ignored)",
         8, 2);
  button(JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI, "Islands Rescale Match Selection's Avg Ratio", "",
         "Set the UV/3D area ratio to the current average UV/3D area ratio of the selected islands. (on selected "
         "islands, or on all islands if none selected, hidden island are ignored)",
         9, 2);
  button(JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE, "Islands Rescale Match Tile's Avg Ratio", "",
         "Set the UV/3D area ratio to the average UV/3D area ratio of the unselected islands in each tile. (Applied on "
         "selected islands, or on all islands if none selected, hidden island are ignored)",
         10, 9);
  button(JIXID_ISLAND_DENSITY_PICK_UI, "Pick Density", "Alt-Q",
         "Pick texel density of the current island selection. If nothing selected it will take the average texel "
         "density of all islands.",
         13, 8)
      ->iconSubPart = 2;
  button(JIXID_ISLAND_DENSITY_APPLY_UI, "Apply Density", "Shift-Q",
         "Scale selected islands so that they target the specified texel density", 13, 9);
  button(JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI, "Apply Density Uniformly", "",
         "Scale selected islands so that their average density targets the specified texel density, and using a "
         "uniform transformation.",
         13, 10);

  const double largest = std::numeric_limits<double>::max();
  RegDouble(JIXID_ISLAND_DENSITY_UI, NJixIds::MacroName(JIXID_ISLAND_DENSITY_UI),
            NJIX::CRef(new CBinder("Vars.TexelDensity", NJIX::CVal())), "Layout Texel Density",
            "Layout texel density (in pixel/unit if 'Units' is set to 'Px' or by unit only if 'Units' is set to 'Re').",
            0.0, largest, 0.0, largest, 0.001);
  // Bound to the feature's own entry, not to a preference: the value shown is a summary of the
  // selection, and an edit reaches the groups through OnSpinDoubleEvent.
  RegDouble(JIXID_SPACING_SIZE_UI, NJixIds::MacroName(JIXID_SPACING_SIZE_UI),
            NJIX::CRef(new CBinder(this, "SpacingSize", NJIX::CVal(), false)), "Island Spacing",
            "The space left around each island", 0.0, largest, 0.0, largest, 0.001);
  RegDouble(JIXID_MARGIN_SIZE_UI, NJixIds::MacroName(JIXID_MARGIN_SIZE_UI),
            NJIX::CRef(new CBinder(this, "MarginSize", NJIX::CVal(), false)), "Tile Border",
            "The space on the left/right/top/bottom of the UV tile", 0.0, largest, 0.0, largest, 0.001)
      .SetEnableCondition(
          NJIX::CRef(new CBinder(this, "NonEmptyIslandOrRegularGroupSelection", NJIX::CVal(false), false)));
  RegInt(JIXID_PACK_MAP_REZ_UI, NJixIds::MacroName(JIXID_PACK_MAP_REZ_UI),
         NJIX::CRef(new CBinder("Prefs.PackOptions.MapResolution", NJIX::CVal())), "Map Resolution",
         "The horizontal resolution of the texture map. It affects Margin and Spacing values if the Units is set to "
         "pixel (px)",
         1, 16384, 1, 16384)
      .SetEnableCondition(NJIX::CRef(new CBinder("Prefs.UI.DisplayRealDim", NJIX::CVal(false))));
  // This toggle and the next share one preference with opposite values, so pressing one releases
  // the other and the pair acts like radio buttons.
  RegToggle(JIXID_LAYOUT_UNIT_REAL_UI, NJixIds::MacroName(JIXID_LAYOUT_UNIT_REAL_UI),
            NJIX::CRef(new CBinder("Prefs.UI.DisplayRealDim", NJIX::CVal(true))), "Real units Mode", "",
            "Set margin island spacing and texel density in real UV units.", -1, -1);
  RegToggle(JIXID_LAYOUT_UNIT_PIXEL_UI, NJixIds::MacroName(JIXID_LAYOUT_UNIT_PIXEL_UI),
            NJIX::CRef(new CBinder("Prefs.UI.DisplayRealDim", NJIX::CVal(false))), "Pixels units Mode", "",
            "Set margin island spacing and texel density in pixel units.", -1, -1);
}

CFeatureLayout::~CFeatureLayout() = default;

// --- windows

double CFeatureLayout::DisplayFactor()
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  if (prefs.GetBool("UI.DisplayRealDim"))
    return 1.0;
  const double width = CFeatureUVTile::GetReferenceTileSize(false).x;
  return width > 0.0 ? double(prefs.GetInt("PackOptions.MapResolution")) / width : 1.0;
}

// The increment in stored UV units: 0.001 in real mode, otherwise exactly one pixel, the inverse
// of DisplayFactor. A 1024 map on a tile of width 1 gives 0.0009765625. The resolution must not be
// 0; its field starts at 1.
double CFeatureLayout::LengthStep()
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  if (prefs.GetBool("UI.DisplayRealDim"))
    return 0.001;
  return CFeatureUVTile::GetReferenceTileSize(false).x / double(prefs.GetInt("PackOptions.MapResolution"));
}

wxWindow* CFeatureLayout::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                       const wxString& title)
{
  // Kind 1 asks for the settings alone and kind 2 for the buttons alone; any other kind gets a
  // window holding both.
  if (kind == 1)
    return CreateWindowPartHideable(parent, id, kind, size, title);
  if (kind == 2)
    return CreateWindowPartUnHideable(parent, id, kind, size, title);
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  // The button part is built first, so in the combined window it is the one that becomes m_first
  // when that is still unset.
  sizer->Add(CreateWindowPartUnHideable(window, id, kind, size, title), 0, wxEXPAND | wxRIGHT, 0);
  sizer->Add(CreateWindowPartHideable(window, id, kind, size, title), 0, wxEXPAND | wxRIGHT, 0);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureLayout::OnCloseEvent, this);
  window->SetSizer(sizer);
  sizer->Fit(window);
  return window;
}

wxWindow* CFeatureLayout::CreateWindowPartUnHideable(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                     const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // Only the first part ever made is remembered, whichever it is; UpdateFromData writes the
  // selection title on that part's parent panel.
  if (m_first == nullptr)
    m_first = window;
  const int border = GetBorder();
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  // Each row is one box with its two stacked buttons, so a new pair needs only a new row here and
  // a registered id.
  const struct {
    const char* title;
    JIXIDS first;
    JIXIDS second;
  } boxes[] = {{"Pack", JIXID_PACK_UI, JIXID_PACK_TRANSLATE_ONLY_UI},
               {"Fit", JIXID_FIT_UI, JIXID_SQUARIFY_UI},
               {"Scale", JIXID_ISLAND_RESCALE_1_1_UI, JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI}};
  for (const auto& box : boxes) {
    auto* group = new CJIXStaticBoxSizer(wxVERTICAL, window, box.title, GetBoxMargin(), 0);
    for (const JIXIDS button : {box.first, box.second})
      group->Add(CreateBitmapButton(*this, group, button, wxDefaultSize, 0, ""), 1, wxEXPAND, 0);
    sizer->Add(group, 0, wxEXPAND | wxALL, border);
  }
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureLayout::OnCloseEvent, this);
  window->SetSizer(sizer);
  sizer->Fit(window);
  return window;
}

wxWindow* CFeatureLayout::CreateWindowPartHideable(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                   const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  if (m_first == nullptr)
    m_first = window;
  const int border = GetBorder();
  const int margin = GetBoxMargin();
  // Handed over as functions and not as numbers, so the fields can ask again after the unit or the
  // map resolution has changed. The argument is ignored because neither depends on the field's
  // value.
  const auto factor = [](double) { return DisplayFactor(); };
  const auto step = [](double) { return LengthStep(); };
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);

  auto* lengths = new wxBoxSizer(wxVERTICAL);
  // Both length fields get the same factor and step, so one press of the arrows means one pixel in
  // pixel mode for either.
  for (const auto& [name, field] : {std::pair{"Margin", JIXID_MARGIN_SIZE_UI}, {"Spacing", JIXID_SPACING_SIZE_UI}}) {
    auto* group = new CJIXStaticBoxSizer(wxHORIZONTAL, window, name, margin, 0);
    CJIXCtrlDouble* control = CreateCtrlDouble(*this, group, field, wxSize(60, -1), 0, " ");
    control->SetDisplayFactor(factor);
    control->SetIncrementFunction(step);
    group->Add(control, 0, wxEXPAND, 0);
    lengths->Add(group, 1, wxEXPAND, 0);
  }
  sizer->Add(lengths, 0, wxEXPAND | wxALL, border);

  auto* units = new wxBoxSizer(wxVERTICAL);
  auto* unitBox = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Units", margin, 0);
  unitBox->Add(CreateButton(*this, unitBox, JIXID_LAYOUT_UNIT_PIXEL_UI, "Px", wxDefaultSize, 0), 1, wxEXPAND, 0);
  unitBox->Add(CreateButton(*this, unitBox, JIXID_LAYOUT_UNIT_REAL_UI, "Re", wxDefaultSize, 0), 1, wxEXPAND, 0);
  units->Add(unitBox, 1, wxEXPAND, 0);
  auto* rez = new CJIXStaticBoxSizer(wxVERTICAL, window, "Map Rez", margin, 0);
  rez->Add(CreateCtrlInt(*this, rez, JIXID_PACK_MAP_REZ_UI, wxSize(60, -1), 0, " "), 1, wxEXPAND, 0);
  units->Add(rez, 1, wxEXPAND, 0);
  sizer->Add(units, 0, wxEXPAND | wxALL, border);

  auto* density = new CJIXStaticBoxSizer(wxVERTICAL, window, "Texel Density", margin, 0);
  auto* pick = new wxBoxSizer(wxHORIZONTAL);
  pick->Add(CreateBitmapButton(*this, density, JIXID_ISLAND_DENSITY_PICK_UI, wxDefaultSize, 0, ""), 0, wxEXPAND, 0);
  CJIXCtrlDouble* densityField = CreateCtrlDouble(*this, density, JIXID_ISLAND_DENSITY_UI, wxSize(60, -1), 0, " ");
  // The density takes the same factor as the lengths: it is UV length per 3D length, and
  // multiplying by pixels per UV unit gives pixels per 3D unit. It gets no increment function, so
  // the step given at registration is not overridden here.
  densityField->SetDisplayFactor(factor);
  pick->Add(densityField, 1, wxEXPAND, 0);
  density->Add(pick, 1, wxEXPAND, 0);
  density->AddSpacer(border);
  auto* apply = new wxBoxSizer(wxHORIZONTAL);
  apply->Add(CreateBitmapButton(*this, density, JIXID_ISLAND_DENSITY_APPLY_UI, wxDefaultSize, 0, ""), 1, wxEXPAND, 0);
  apply->AddSpacer(border);
  apply->Add(CreateBitmapButton(*this, density, JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI, wxDefaultSize, 0, ""), 1,
             wxEXPAND, 0);
  density->Add(apply, 1, wxEXPAND, 0);
  sizer->Add(density, 0, wxEXPAND | wxALL, border);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureLayout::OnCloseEvent, this);
  window->SetSizer(sizer);
  sizer->Fit(window);
  return window;
}

// Vetoing makes wxWidgets' Close() report failure, so a close request leaves these windows in
// place.
void CFeatureLayout::OnCloseEvent(wxCloseEvent& event)
{
  event.Veto();
}

// --- refresh

void CFeatureLayout::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  std::vector<unsigned int> islands;
  // Outside island mode the list stays empty, so selected islands affect neither the flags nor the
  // fields; selected groups still do.
  if (CAppData::GetEditMode().HasMode(CEditMode::ELEMENT_ISLAND)) {
    const auto view = VIEWPORTS(App().EvtToVP(std::nullopt));
    islands = mesh.WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(view, true, false)));
  }
  const NJIX::CRef root = RootGroup();
  const CPackSelection selection = SelectedPackTables(islands);
  const std::vector<NJIX::CRef>& groups = selection.groups;
  // A copy, because MixedOrDefault takes the list by non-const reference and the selection is
  // const.
  std::vector<NJIX::CRef> tables = selection.tables;
  const unsigned int tiles = selection.tiles, regulars = selection.regulars;

  // An empty table list means that neither an island nor a group is selected, which is what the
  // "[Global]" title stands for.
  ShowSelectionTitle(m_first, "Layout", tables.empty(), islands.size(), regulars, tiles);

  SetBool("NonEmptySelection") = !islands.empty() || !groups.empty();
  SetBool("NonEmptyIslandSelection") = !islands.empty();
  SetBool("NonEmptyIslandOrRegularGroupSelection") = !islands.empty() || regulars > 0;
  SetBool("NonEmptyGroupSelection") = !groups.empty();
  SetBool("NonEmptyTileSelection") = tiles > 0;

  // A marker that no real length should reach; it lands in the field's entry when the selected
  // elements disagree.
  const NJIX::CVal mixed(std::numeric_limits<float>::max());
  // The value for elements that have none of their own, and for an empty selection. If the root
  // lacks the key too, the result is 0.
  const auto rootValue = [&](const char* key) {
    const std::string path = std::string("TopoStable.Pack.") + key;
    return root->Exists(path) ? NJIX::CVal(root->GetDouble(path)) : NJIX::CVal(0.0);
  };
  SetDouble("SpacingSize") = MixedOrDefault(NJIX::T_PACK_SPACING_SIZE, tables, mixed, rootValue("SpacingSize")).GetDouble();
  SetDouble("MarginSize") = MixedOrDefault(NJIX::T_PACK_MARGIN_SIZE, tables, mixed, rootValue("MarginSize")).GetDouble();
}

// --- events

void CFeatureLayout::OnSpinDoubleEvent(CCommandEvent& event)
{
  std::string key;
  if (event.id == JIXID_SPACING_SIZE_UI)
    key = "Pack.SpacingSize";
  else if (event.id == JIXID_MARGIN_SIZE_UI)
    key = "Pack.MarginSize";
  else
    return;
  std::vector<NJIX::CSubMeshGroup::GroupAndName> all;
  // Paths are needed here, not references, because the command names its groups by their dotted
  // path starting at "RootGroup".
  NJIX::CSubMeshGroup::FindGroupsAndPathByDepth(RootGroup(), all, -1, "RootGroup");
  std::vector<std::string> paths;
  for (const auto& [group, path] : all)
    if (IsSelected(group))
      paths.push_back(path);
  // With no group selected the root takes the value, and UpdateFromData then offers it as the
  // default for elements without their own.
  if (paths.empty())
    paths.push_back("RootGroup");
  NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::T_ISLAND_GROUP_GROUP_PATHS, NJIX::CRef(paths));
  params.Add(NJIX::T_ISLAND_GROUP_MODE, NJIX::CRef("SetGroupsProperties"));
  // Only the edited key goes into the table, so changing the spacing does not send a margin, and
  // the other way round.
  NJIX::CRef properties(NJIX::VT_TABLE);
  properties->Add(key, NJIX::CRef(event.real));
  params.Add(NJIX::T_ISLAND_GROUP_PROPERTIES, properties);
  App().PostCommand(JIXID_CMD_ISLAND_GROUPS, params, true);
}

// A false result makes the caller return before it has sent any command, so a declined fit changes
// nothing.
bool CFeatureLayout::ConfirmWarning(const std::string& preference, const std::string& message)
{
  return NInformationBox::Show(preference, message, true, askWarning);
}

void CFeatureLayout::OnCommandEvent(CCommandEvent& event)
{
  CApp& app = App();
  // A negative object id means the event names no view, and EvtToVP is then left to choose one
  // from an empty optional.
  const auto view = VIEWPORTS(app.EvtToVP(event.objectId >= 0 ? std::optional<int>(event.objectId) : std::nullopt));
  // These three are taken once, before any case sends a command, so every parameter built below
  // describes the selection the user acted on.
  const bool tile = OneTileIsSelected();
  const bool regular = OneRegularGroupIsSelected(view);
  const bool island = OneIslandActive(view);
  const CAppPrefs& prefs = app.GetPrefs();
  const auto queue = [&](JIXIDS id, const NJIX::CVal& params) { app.ExecuteCommand(id, params, true, false, false); };
  const auto plainPack = [] { return NJIX::CTaskPackParams(NJIX::VP_ADDDEFAULT); };

  switch (event.id) {
  case JIXID_PACK_UI:
  case JIXID_PACK_TRANSLATE_ONLY_UI: {
    // The distribution over the tiles is posted ahead of the pack, since the pack then lays out
    // what each tile holds. Here moveIslands is true; the fit below passes false.
    if (prefs.GetBool("Layout.DistributeEvenly"))
      app.PostCommand(JIXID_CMD_ISLAND_GROUPS, CreateDistributeEvenlyParams(view, true), true);
    const NJIX::CTaskPackParams params = CreatePackParams(view, event.id == JIXID_PACK_TRANSLATE_ONLY_UI);
    // The working set is read back from the finished parameters, so the warning counts exactly the
    // islands this pack is given.
    PackThenWarn(params, NeverUnfoldedWarning(params.GetString("WorkingSet")));
    break;
  }
  case JIXID_FIT_UI:
  case JIXID_SQUARIFY_UI: {
    const bool fit = event.id == JIXID_FIT_UI;
    // Asked before anything is posted, including the distribution, so refusing leaves both groups
    // and islands untouched.
    if (!ConfirmWarning(fit ? "UI.WarningBox.BestFit" : "UI.WarningBox.Squarify", fit ? kFitWarning : kSquarifyWarning))
      return;
    if (prefs.GetBool("Layout.DistributeEvenly"))
      app.PostCommand(JIXID_CMD_ISLAND_GROUPS, CreateDistributeEvenlyParams(view, false), true);
    NJIX::CTaskPackParams params = plainPack();
    // Fit and Squarify differ only in this mode and in the warning text. Rotation and island
    // scaling modes are both 0 for either.
    params.Add(NJIX::T_PACK_LAYOUT_SCALING_MODE, NJIX::CRef(fit ? 2 : 3));
    params.Add(NJIX::T_PACK_ROTATE_MODE, NJIX::CRef(0));
    params.Add(NJIX::T_PACK_SCALING_MODE, NJIX::CRef(0));
    if (tile)
      params.Enable(NJIX::T_PACK_PROCESS_TILE_SELECTION);
    params.Add(NJIX::T_PACK_WORKING_SET, NJIX::CRef(CApp::GetWorkingSetString(view, island || regular, true)));
    // The same condition that narrows the working set also enables the selection-only rescale
    // after the layout, so the two must change together.
    if (island || regular)
      params.Enable(NJIX::T_PACK_POST_LAYOUT_SCALING_PROCESS_ISLAND_SELECTION);
    // A fit is a pack that keeps the islands' places: it says the same of their folds.
    PackThenWarn(params, "");
    break;
  }
  case JIXID_ISLAND_RESCALE_1_1_UI: {
    NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
    params.Add(NJIX::T_DEFORM_PRIMTYPE, NJIX::CRef("Island"));
    params.Add(NJIX::T_MOVE_CENTER_MODE, NJIX::CRef("MultiCOG"));
    params.Add(NJIX::T_DEFORM_RESET_ISLANDS_SCALE, NJIX::CRef(true));
    // The matrix is the identity: the resize comes wholly from the reset flag.
    params.Add(NJIX::T_DEFORM_TRANSFORM, NJIX::CRef(Scale(1.0)));
    params.Add(NJIX::T_DEFORM_IDS, NJIX::CRef(IslandIDs(view, island)));
    queue(JIXID_CMD_DEFORM, params);
    break;
  }
  case JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI: {
    // Always selection-aware, unlike the other rescales: this one needs a selection as its
    // reference, so an empty set gives a message and not a run over all islands.
    const std::vector<int> ids = IslandIDs(view, true);
    if (ids.empty()) {
      ShowMessage("Please select some island(s) before");
      return;
    }
    const CAreaSums sums = AreaSums(Unsigned(ids));
    // A zero area would give an infinite or a zero scale and wreck every island.
    if (!(sums.uv > 0.0 && sums.xyz > 0.0)) {
      ShowMessage(kNoAreaMessage);
      return;
    }
    // Areas grow with the square of lengths, hence the root. UV 0.5 against 3D 8 gives 0.0625 and
    // a scale of 0.25, and each island is resized about its own centre.
    queue(JIXID_CMD_DEFORM, Rescale(ids, std::sqrt(sums.uv / sums.xyz), "MultiCOG", true));
    break;
  }
  case JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE: {
    // Sent as a pack command and not as a deform, so no area is measured here and no zero-area
    // test is needed before sending.
    NJIX::CTaskPackParams params = plainPack();
    params.Add(NJIX::T_PACK_LAYOUT_SCALING_MODE, NJIX::CRef(0));
    params.Add(NJIX::T_PACK_ROTATE_MODE, NJIX::CRef(0));
    params.Add(NJIX::T_PACK_SCALING_MODE, NJIX::CRef(4));
    params.Add(NJIX::T_PACK_WORKING_SET, NJIX::CRef(CApp::GetWorkingSetString(view, island, false)));
    queue(JIXID_CMD_PACK, params);
    break;
  }
  case JIXID_ISLAND_DENSITY_PICK_UI: {
    const std::vector<int> ids = IslandIDs(view, island);
    // Stays 0 when the working set is empty, so the density variable is then set to 0.
    double ratio = 0.0;
    if (!ids.empty()) {
      const CAreaSums sums = AreaSums(Unsigned(ids));
      // A 3D area of 0 would mean dividing by zero, so the UV area alone is taken as the ratio.
      ratio = sums.xyz != 0.0 ? sums.uv / sums.xyz : sums.uv;
    }
    // The root turns the area ratio into a length ratio, the same measure that the two apply
    // buttons use as their target: UV 4 over 3D 16 stores 0.5.
    queue(JIXID_CMD_SET, CTaskDataTreeChangeParam("Vars.TexelDensity", NJIX::CRef(std::sqrt(ratio)), false, false));
    break;
  }
  case JIXID_ISLAND_DENSITY_APPLY_UI: {
    NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
    params.Add(NJIX::T_DEFORM_PRIMTYPE, NJIX::CRef("Island"));
    params.Add(NJIX::T_DEFORM_RESET_ISLANDS_SCALE, NJIX::CRef(true));
    params.Add(NJIX::T_DEFORM_CENTER_MODE, NJIX::CRef("MultiCOG"));
    params.Add(NJIX::T_DEFORM_IDS, NJIX::CRef(IslandIDs(view, island)));
    // With the reset the density is itself the scale, so each island ends at the target whatever
    // its size was before.
    params.Add(NJIX::T_DEFORM_TRANSFORM, NJIX::CRef(Scale(app.GetVars().GetDouble("TexelDensity"))));
    app.PostCommand(JIXID_CMD_DEFORM, params, true);
    break;
  }
  case JIXID_ISLAND_DENSITY_APPLY_UNIFORMLY_UI: {
    const std::vector<int> ids = IslandIDs(view, island);
    const CAreaSums sums = AreaSums(Unsigned(ids));
    // Written as a negated test so that a NaN sum is refused as well. An empty working set sums to
    // 0 and also ends in the message.
    if (!(sums.uv > 0.0 && sums.xyz > 0.0)) {
      ShowMessage(kNoAreaMessage);
      return;
    }
    const double density = app.GetVars().GetDouble("TexelDensity");
    // No reset, and one common centre: all islands get the same factor, so their relative sizes
    // stay. A target of 0.5 with a present average of 0.25 gives a factor of 2, and the new
    // average is 0.5.
    queue(JIXID_CMD_DEFORM, Rescale(ids, density / std::sqrt(sums.uv / sums.xyz), "COG", false));
    break;
  }
  // Ids without a case, such as those of the bound fields and toggles, are dropped here and not
  // passed to the base class.
  default:
    break;
  }
}
