/*
 * Holds the whole main menu as one table of nested entries and turns it into features and a
 * wxMenuBar. MakeMenus writes the table once, and Menus hands out that single copy to both walks.
 * RegisterMissing goes through it first and makes a disabled placeholder for each id that has no
 * feature under the root; Build then goes through it again and adds the feature of each id to its
 * menu. That order matters, since Build looks entries up by id and relies on a feature being
 * there. The order of the table is the order on screen.
 */
#include "app/frame/NMainMenus.h"

#include "app/scripting/CFeature.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CRef.h"

#include <wx/menu.h>

#include <memory>

namespace NMainMenus {

namespace {

// Makes an entry that becomes a button feature if RegisterMissing has to create it. As with the
// next two helpers, kind and label serve only that case: AppendAll passes nothing but the id on,
// so for a feature that exists already, changing the label here does not change what is handed to
// the menu.
CEntry I(JIXIDS id, const char* label)
{
  return {id, ITEM, label, {}};
}
// As above, but a missing feature is made as a toggle.
CEntry C(JIXIDS id, const char* label)
{
  return {id, CHECK, label, {}};
}
// As above, but a missing feature is made as a radio.
CEntry R(JIXIDS id, const char* label)
{
  return {id, RADIO, label, {}};
}
// Relies on a default-made CEntry having the kind SEP, because both walks recognise a separator by
// its kind alone. Changing the defaults of the struct would change every divider in the menus.
CEntry Sep()
{
  return {};
}
// A submenu has no feature of its own, hence JIXID_NONE. Both walks must therefore test the kind
// before they use the id.
CEntry Sub(const char* title, std::vector<CEntry> entries)
{
  return {JIXID_NONE, SUBMENU, title, std::move(entries)};
}
// Lets an id be computed as "first plus offset". The result is only meaningful where the ids of
// such a run follow each other without a gap.
JIXIDS Id(int id)
{
  return static_cast<JIXIDS>(id);
}

// Eight entries of the script launcher, S0 to S7, from `first`.
std::vector<CEntry> Slots(int first, const std::string& before, const std::string& after)
{
  // Slot 3 of the "Define S" run gets the id first + 3 and the label "Define S3's Path...". The
  // eight ids must be consecutive in JIXIDS, in slot order, or an entry would start the action of
  // another slot.
  std::vector<CEntry> entries;
  for (int slot = 0; slot < 8; ++slot)
    entries.push_back({Id(first + slot), ITEM, before + std::to_string(slot) + after, {}});
  return entries;
}

// Builds each menu as its own vector and joins them at the end. To add an entry it is enough to
// place its id here: if no feature has it yet, RegisterMissing supplies a greyed one.
std::vector<CMenu> MakeMenus()
{
  // This literal holds only the top of the Files menu; the recent files and the closing block are
  // appended below, so the order of the three steps is the order of the menu.
  std::vector<CEntry> files = {
      I(JIXID_LOAD_FILE_SELECTOR_UI, "Load..."), I(JIXID_LOAD_UV_FILE_SELECTOR_UI, "Load with UV..."),
      I(JIXID_RELOAD_UI, "ReLoad"), I(JIXID_RELOAD_UV_UI, "ReLoad with UVs"), Sep(),
      I(JIXID_SAVE_LOADED_NAME_UI, "Save"), I(JIXID_SAVE_AS_UI, "Save As..."),
      I(JIXID_SAVE_INCREMENT_UI, "Save As New Version"), Sep(),
      I(JIXID_LOAD_TEXTURE_MAP_UI, "Load Texture Map..."), Sep(),
      C(JIXID_SHOW_EXPORTER_DIALOG_UI, "Export..."), Sep(),
      C(JIXID_RECENT_FILE_LIST_OPEN_3D_ENABLE_UI, "Recent File List Ignore UV Data Mode Enable")};
  // Ids count from 0 and labels from 1: n = 0 is JIXID_LOAD_RECENT_0_UI with the label "Load
  // Recent File 1", and n = 7 ends the run with "Load Recent File 8". The eight ids must be
  // consecutive.
  for (int n = 0; n < 8; ++n)
    files.push_back({Id(JIXID_LOAD_RECENT_0_UI + n), ITEM, "Load Recent File " + std::to_string(n + 1), {}});
  files.insert(files.end(), {Sep(), I(JIXID_LOAD_UV_CLIPBOARD_FILE_UI, "Load Clipboard's File"),
                             I(JIXID_COPY_FILE_PATH_INTO_CLIPBOARD_UI, "Copy File Path into Clipboard"),
                             I(JIXID_OPEN_CONTAINING_FOLDER_UI, "Open Containing Folder"), Sep(),
                             I(JIXID_QUIT_UI, "Quit ")});

  // The edit modes are radios because they are alternatives to each other, while the dialogs are
  // toggles, their features standing for a state that can be on or off.
  std::vector<CEntry> edit = {
      I(JIXID_UNDO_UI, "Undo"), I(JIXID_REDO_UI, "Redo"), Sep(), I(JIXID_CUT_UI, "Cut"), I(JIXID_WELD_UI, "Weld"),
      I(JIXID_WELD_SELF_ISLAND_UI, "Weld Self Islands"), I(JIXID_WELD_ACROSS_ISLANDS_UI, "Weld Across Islands"),
      Sep(), R(JIXID_EDIT_MODE_SELECT_UI, "Edit Mode Select"),
      R(JIXID_EDIT_MODE_UNFOLD_PAINT_UI, "Edit Mode Unfold Brush"),
      R(JIXID_EDIT_MODE_OPTIMIZE_PAINT_UI, "Edit Mode Optimize Brush"), R(JIXID_EDIT_MODE_SPREAD_UI, "Edit Mode Spread"),
      R(JIXID_EDIT_MODE_PINCH_UI, "Edit Mode Pinch"), R(JIXID_EDIT_MODE_DRAG_UI, "Edit Mode Drag"),
      R(JIXID_EDIT_MODE_DENSITY_PAINT_UI, "Edit Mode Density Multiplier Map"),
      R(JIXID_EDIT_MODE_PIN_PAINT_UI, "Edit Mode Pin Map"),
      R(JIXID_EDIT_MODE_PROTECT_PAINT_UI, "Edit Mode Protect/Attract Map"), Sep(),
      Sub("Symmetry", {C(JIXID_SYMMETRY_ENABLED_UI, "Enable/Disable"),
                       C(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI, "Local"),
                       C(JIXID_SHOW_SYMMETRY_DIALOG_UI, "Show Dialog...")}),
      Sep(), C(JIXID_SHOW_CUSTOM_PREFERENCE_DIALOG_UI, "Preferences Dialog..."),
      C(JIXID_SHOW_KEYBOARD_MOUSE_CUSTOMIZER_UI, "Keyboard Mouse Customizer...")};

  // Hiding, isolating and showing occur twice with separate ids, once for islands and once for the
  // selection, so the two blocks must not be merged.
  std::vector<CEntry> select = {
      R(JIXID_PRIM_MODE_SELECT_POINT_UI, "Primitive Mode Point"), R(JIXID_PRIM_MODE_SELECT_EDGE_UI, "Primitive Mode Edge"),
      R(JIXID_PRIM_MODE_SELECT_POLY_UI, "Primitive Mode Polygon"),
      R(JIXID_PRIM_MODE_SELECT_MESH_UI, "Primitive Mode Island"), Sep(), I(JIXID_SELECTION_CLEAR_UI, "Clear"),
      I(JIXID_SELECTION_ALL_UI, "Select All"), I(JIXID_SELECTION_INVERT_UI, "Invert"),
      I(JIXID_SELECT_ELEMENTS_UI, "Select Elements"), I(JIXID_SELECT_BORDER_UI, "Select Borders"),
      I(JIXID_SELECT_CONVERT_FROM_POLY_UI, "Convert From Poly"), I(JIXID_SELECT_LOOP_UI, "Select Loops"),
      I(JIXID_SELECT_PARALLEL_EDGES_UI, "Select Parallel"),
      I(JIXID_SELECT_SIMILAR_ISLANDS_UI, "Select Similar Islands"), I(JIXID_SELECT_OVERLAPS_UI, "Select Overlaps"),
      I(JIXID_SELECT_FLIPPED_NORMALS_UI, "Select Flipped"),
      I(JIXID_ISLAND_COPY_EDGESEL_UI, "Clone Selection Across Similar Islands"), Sep(),
      Sub("Area Selection Mode", {R(JIXID_AREA_TOOL_MODE_RECTANGLE_UI, "Area Tool Mode Rectangle"),
                                  R(JIXID_AREA_TOOL_MODE_LASSO_UI, "Area Tool Mode Lasso"),
                                  R(JIXID_AREA_TOOL_MODE_POLYLINES_UI, "Area Tool Mode Polyline"),
                                  R(JIXID_AREA_TOOL_MODE_CIRCLE_UI, "Area Tool Mode Circle ")}),
      Sub("Ray Casting", {R(JIXID_AREA_TOOL_RAY_CASTING_AUTO_UI, "Ray Casting Mode Auto"),
                          R(JIXID_AREA_TOOL_RAY_CASTING_ON_UI, "Ray Casting Mode Enabled"),
                          R(JIXID_AREA_TOOL_RAY_CASTING_OFF_UI, "Ray Casting Mode Disabled")}),
      Sep(), R(JIXID_PATH_MODE_EDGE_LOOP_UI, "Edge Tool Loop"),
      R(JIXID_PATH_MODE_EDGE_SHORTEST_PATH_UI, "Edge Tool Shortest Path"), Sep(),
      C(JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI, "Show Model Groups..."), Sep(),
      I(JIXID_HIDE_SELECTED_ISLANDS_UI, "Hide Selected/Hovered Island(s)"),
      I(JIXID_ISOLATE_SELECTED_ISLANDS_UI, "Toggle Isolate Selected/Hovered Island(s)"),
      I(JIXID_SHOW_ALL_ISLANDS_UI, "Show All Islands"), Sep(),
      C(JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI, "Auto Isolate Island Mode Enable"), Sep(),
      I(JIXID_HIDE_SELECTED_UI, "Hide Selected"), I(JIXID_ISOLATE_SELECTED_UI, "Isolate Selected"),
      I(JIXID_SHOW_ALL_UI, "Show All"), Sep(), I(JIXID_SELECTION_GROW_UI, "Grow "),
      I(JIXID_SELECTION_UNGROW_UI, "UnGrow")};

  // Actions on groups come first, then selecting them, then the toggles for what is drawn.
  std::vector<CEntry> groups = {
      I(JIXID_ISLAND_GROUPS_CREATE_UI, "Island Group Create Group"),
      I(JIXID_ISLAND_GROUPS_DELETE_UI, "Island Group Delete Group"),
      I(JIXID_ISLAND_GROUPS_REMOVE_UI, "Island Group Remove from Group(s)"),
      I(JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI, "Island Group Stack Similar"),
      I(JIXID_ISLAND_GROUPS_STACK_SELECTED_UI, "Island Group Stack Selected"),
      I(JIXID_ISLAND_GROUPS_STACK_OVERLAPPED_UI, "Island Group Stack Overlapped"), Sep(),
      I(JIXID_ISLAND_GROUPS_SELECT_ALL_UI, "Select All Groups"),
      I(JIXID_ISLAND_GROUPS_SELECT_NONE_UI, "Deselect All Groups"), Sep(),
      C(JIXID_ISLAND_GROUPS_ENABLE_OUTLINES_UI, "Island Group Show Outlines"),
      C(JIXID_ISLAND_GROUPS_ENABLE_BBOX_UI, "Island Group Show BBoxes"),
      C(JIXID_ISLAND_GROUPS_ENABLE_LABELS_UI, "Island Group Show Labels")};

  // The three live cut entries are one choice with an explicit "Disabled", so they are radios,
  // whereas the limits above them are independent toggles.
  std::vector<CEntry> unwrap = {
      I(JIXID_RESET_TO_3D_UI, "Unflatten"), Sep(), I(JIXID_UNFOLD_UI, "Unfold Selected/Hovered"), Sep(),
      I(JIXID_OPTIMIZE_UI, "Optimize Selected/Hovered"), Sep(),
      C(JIXID_TRIANGLE_FLIPS_ENABLE_UI, "Prevent Triangle Flips"),
      C(JIXID_BORDER_INTERSECTION_ENABLE_UI, "Prevent Self Border Intersections"),
      C(JIXID_UNWRAP_FREE_SELECTION_LIMIT_ENABLE_UI, "Free Selection Limit"),
      C(JIXID_UNWRAP_FILL_HOLES_ENABLE_UI, "Fill Holes"), Sep(), R(JIXID_LIVE_CUT_DISABLED_UI, "Live Cut Disabled"),
      R(JIXID_LIVE_CUT_UNFOLD_UI, "Live Cut ReUnfold"), R(JIXID_LIVE_CUT_OPTIMIZE_UI, "Live Cut ReOptimize")};

  // The first block sets pins and constraints, the second takes them off the selection and the
  // last clears them everywhere.
  std::vector<CEntry> constrain = {
      I(JIXID_PIN_SELECTED_UI, "Pin"),
      I(JIXID_CONSTRAIN_HORIZONTALY_SELECTED_EDGES_UI, "Constrain Edge(s) Horizontally"),
      I(JIXID_CONSTRAIN_VERTICALY_SELECTED_EDGES_UI, "Constrain Edge(s) Vertically"),
      I(JIXID_CONSTRAIN_ALIGN_SELECTED_EDGES_UI, "Constrain Edge(s) Aligned"),
      I(JIXID_CONSTRAIN_HINGE_SELECTED_UI, "Hinge"), Sep(), I(JIXID_UNPIN_SELECTED_UI, "UnPin"),
      I(JIXID_CONSTRAIN_CLEAR_SELECTED_UI, "Unconstrain Edge(s)"), I(JIXID_CONSTRAIN_CLEAR_HINGE_UI, "Clear Hinge"),
      Sep(), I(JIXID_UNPIN_ALL_UI, "UnPin All Points"), I(JIXID_CONSTRAIN_CLEAR_ALL_UI, "Unconstrain All Edges")};

  // Four directions in three step sizes, each size with its own ids. The list is kept apart only
  // to keep the table below readable; Sub takes its entries by value, so the submenu gets a copy.
  std::vector<CEntry> moves = {I(JIXID_MOVE_RIGHT_UI, "Move Right"), I(JIXID_MOVE_LEFT_UI, "Move Left"),
                               I(JIXID_MOVE_UP_UI, "Move Up"), I(JIXID_MOVE_DOWN_UI, "Move Down"), Sep(),
                               I(JIXID_SUB_MOVE_RIGHT_UI, "Small Move Right"), I(JIXID_SUB_MOVE_LEFT_UI, "Small Move Left"),
                               I(JIXID_SUB_MOVE_UP_UI, "Small Move Up"), I(JIXID_SUB_MOVE_DOWN_UI, "Small Move Down"),
                               Sep(), I(JIXID_TILE_MOVE_RIGHT_UI, "Tile Move Right"),
                               I(JIXID_TILE_MOVE_LEFT_UI, "Tile Move Left"), I(JIXID_TILE_MOVE_UP_UI, "Tile Move Up"),
                               I(JIXID_TILE_MOVE_DOWN_UI, "Tile Move Down")};
  // Submenus are plain entries of this vector and can stand between items and separators. Both
  // walks recurse, so a deeper nesting would need no change in them.
  std::vector<CEntry> transform = {
      Sub("Straighten", {I(JIXID_STRAIGHTEN_UI, "Straighten"), I(JIXID_VERTICALIZE_UI, "Verticalize"),
                         I(JIXID_HORIZONTALIZE_UI, "Horizontalize"), I(JIXID_PARALLELIZE_UI, "Parallelize Edges"),
                         I(JIXID_RECTANGULARIZE_UI, "Rectangularize Polygons"),
                         I(JIXID_RECTANGULARIZE_HORIZONTAL_UI, "Rectangularize Polygons Horizontal"),
                         I(JIXID_RECTANGULARIZE_VERTICAL_UI, "Rectangularize Polygons Vertical")}),
      Sub("Align", {I(JIXID_ALIGN_LEFT_UI, "Align Left"), I(JIXID_ALIGN_HORIZONTAL_UI, "Align Horizontal"),
                    I(JIXID_ALIGN_RIGHT_UI, "Align Right"), I(JIXID_ALIGN_TOP_UI, "Align Top"),
                    I(JIXID_ALIGN_VERTICAL_UI, "Align Vertical"), I(JIXID_ALIGN_BOTTOM_UI, "Align Bottom")}),
      Sub("Fit To Grid", {I(JIXID_FIT_TO_GRID_LARGER_UI, "Fit to Grid Larger"),
                          I(JIXID_FIT_TO_GRID_SMALLER_UI, "Fit to Grid Smaller"),
                          I(JIXID_FIT_TO_GRID_CLOSEST_UI, "Fit to Grid Closest"), Sep(),
                          C(JIXID_FIT_TO_GRID_PIXEL_ENABLE_UI, "Fit to Pixel Enable")}),
      Sub("Flip", {I(JIXID_FLIP_HORIZONTAL_LEFT_UI, "Flip Horizontal Left"), I(JIXID_FLIP_HORIZONTAL_UI, "Flip Horizontal"),
                   I(JIXID_FLIP_HORIZONTAL_RIGHT_UI, "Flip Horizontal Right"),
                   I(JIXID_FLIP_VERTICAL_TOP_UI, "Flip Vertical Top"), I(JIXID_FLIP_VERTICAL_UI, "Flip Vertical"),
                   I(JIXID_FLIP_VERTICAL_BOTTOM_UI, "Flip Vertical Bottom")}),
      Sub("Distribute", {I(JIXID_DISTRIBUTE_LEFT_UI, "Distribute Left"),
                         I(JIXID_DISTRIBUTE_CENTER_HORIZONTALLY_UI, "Distribute Center Horizontally"),
                         I(JIXID_DISTRIBUTE_RIGHT_UI, "Distribute Right"), I(JIXID_DISTRIBUTE_TOP_UI, "Distribute Top"),
                         I(JIXID_DISTRIBUTE_CENTER_VERTICALLY_UI, "Distribute Center Vertically"),
                         I(JIXID_DISTRIBUTE_BOTTOM_UI, "Distribute Bottom"),
                         I(JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI, "Distribute Space Horizontally"),
                         I(JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI, "Distribute Space Vertically")}),
      Sub("Move", moves),
      Sub("Rotate", {I(JIXID_TRANSFORM_ROTATE_90_CCW_UI, "Rotate 90 CCW"),
                     I(JIXID_TRANSFORM_ROTATE_90_CW_UI, "Rotate 90 CW"), I(JIXID_TRANSFORM_ROTATE_180_UI, "Rotate 180")}),
      Sep(), I(JIXID_ALIGN_OTHER_ISLAND_TO_EDGE_UI, "Align Other Island to Edge"), Sep(),
      I(JIXID_STACK_SIMILAR_ISLANDS_UI, "Stack Similar Islands"),
      I(JIXID_STACK_SYMMETRICAL_MASTER_UI, "Stack Symmetrical On Master"),
      I(JIXID_STACK_SYMMETRICAL_SLAVE_UI, "Stack Symmetrical On Slave"), Sep(),
      C(JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI, "Real Time Optimize"),
      C(JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI, "Real Time Optimize Restart Mode Enable")};

  // The packing settings are toggles in a submenu of their own, next to the two pack actions.
  std::vector<CEntry> layout = {
      I(JIXID_PACK_UI, "Pack"), I(JIXID_PACK_TRANSLATE_ONLY_UI, "Pack Translate"),
      Sub("Packing Settings",
          {C(JIXID_PACK_RECURSIVE_UI, "Pack All Groups"), C(JIXID_PACK_AUTO_FIT_UI, "Fit After Pack")}),
      I(JIXID_FIT_UI, "Fit"), I(JIXID_SQUARIFY_UI, "Squarify"), I(JIXID_ISLAND_RESCALE_1_1_UI, "Islands Rescale 1:1"),
      I(JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_TILE, "Islands Rescale Match Tile's Avg Ratio"),
      I(JIXID_ISLAND_RESCALE_USING_AVG_RATIO_OF_SELECTION_UI, "Islands Rescale Match Selection's Avg Ratio")};

  // The topology report belongs with the statistics: every action of the application's own command
  // events has a menu entry, so that a user (and a script by the same id) reaches it.
  std::vector<CEntry> tools = {C(JIXID_SHOW_EXPLORER_DIALOG_UI, "Explorer Dialog..."),
                               I(JIXID_MESH_STATS_UI, "Mesh Stats..."),
                               I(JIXID_TOPO_REPPORT_UI, "Topology Repport (Debug)"),
                               C(JIXID_SHOW_CUSTOM_SCRIPT_LOG_UI, "Show Script Log Window"), Sep(),
                               Sub("Define Script Paths", Slots(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI, "Define S", "'s Path...")),
                               Sub("Edit Scripts", Slots(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI, "Edit S", ""))};
  // The run entries go straight into the Tools menu, not into a submenu like the define and edit
  // runs, so that a script is one step away.
  for (const CEntry& run : Slots(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI, "Run S", ""))
    tools.push_back(run);

  // The pages open the project's own documentation; the chat invitation and the account's
  // downloads have no counterpart here.
  std::vector<CEntry> help = {I(JIXID_COMMAND_HELP_UI, "Help..."),
                              I(JIXID_SCRIPTING_HELP_UI, "Scripting Help..."),
                              I(JIXID_OPEN_HOWTO_DIALOG_UI, "HowTo Videos..."),
                              I(JIXID_YOUTUBE_UI, "Video Channel..."),
                              I(JIXID_GO_TO_FORUM_UI, "Forum..."),
                              I(JIXID_GO_TO_BUG_REPPORT_UI, "Bug Repport..."),
                              I(JIXID_GO_TO_FEAT_REQUEST_UI, "Feat Request..."), Sep(),
                              I(JIXID_SHOW_EULA_UI, "End User License Agreement (EULA)..."),
                              I(JIXID_ABOUT_UI, "About TalvoUV...")};

  // The order of this list is the order of the menu bar. Each title is paired with its entries
  // here, so a vector built above but not named here would appear nowhere.
  return {{"Files", files},       {"Edit", edit},         {"Select", select}, {"Island Groups", groups},
          {"Unwrap", unwrap},     {"Constrain", constrain}, {"Transform", transform}, {"Layout", layout},
          {"Tools", tools},       {"Help", help}};
}

// Adds to the caller's counter instead of returning a count, so that nested submenus and
// successive menus sum into one total.
void RegisterMissingIn(CFeature& root, const std::vector<CEntry>& entries, int& made)
{
  for (const CEntry& entry : entries) {
    if (entry.kind == SUBMENU) {
      RegisterMissingIn(root, entry.entries, made);
      continue;
    }
    // The search covers the whole tree below the root, so a feature registered deep inside a panel
    // counts as present and is left untouched. It also means that an id placed twice in the table
    // gets only one placeholder.
    if (entry.kind == SEP || root.FindFeatRecursive(entry.id) != nullptr)
      continue;
    // The macro name comes from the id, not from the label, so rewording a label leaves the name
    // that scripts use unchanged.
    const std::string macroName = NJixIds::MacroName(entry.id);
    const std::string help = "Not available yet: the panel or toolbar of this action is still to come.";
    // Only ITEM, CHECK and RADIO get this far, so the last branch needs no test of its own. The
    // new feature is made directly under the root. Note the two similar names: made_ is the
    // feature, made the counter.
    CFeatureWidget& made_ = entry.kind == ITEM    ? root.RegButton(entry.id, macroName, entry.label, "", help, -1, -1)
                            : entry.kind == CHECK ? root.RegToggle(entry.id, macroName, entry.label, "", help, -1, -1)
                                                  : root.RegRadio(entry.id, macroName, entry.label, "", help, -1, -1);
    // A condition that is constantly false keeps the placeholder disabled: the entry can be seen
    // but not used.
    made_.SetEnableCondition(NJIX::CRef(false));
    ++made;
  }
}

// Follows the table in order and mirrors its nesting, one wxMenu for each SUBMENU entry. The same
// root is passed down at every level, because features are found by id and not by their place in
// the menus.
void AppendAll(CFeature& root, const std::vector<CEntry>& entries, wxMenu* menu)
{
  for (const CEntry& entry : entries) {
    switch (entry.kind) {
    case SEP:
      menu->AppendSeparator();
      break;
    case SUBMENU: {
      auto* sub = new wxMenu;
      AppendAll(root, entry.entries, sub);
      // From here on the parent menu owns the submenu and deletes it with itself. The title is
      // converted from the table's bytes to a wxString; the last argument is an empty help text.
      menu->AppendSubMenu(sub, NWxText::FromBytes(entry.label), "");
      break;
    }
    // Items, toggles and radios are treated alike: what the menu entry looks like is decided from
    // the feature with this id, not from the kind in the table.
    default:
      NWxFeatureControls::AddFeatToMenu(root, entry.id, menu);
      break;
    }
  }
}

}

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. It is const and shared by all callers.
const std::vector<CMenu>& Menus()
{
  static const std::vector<CMenu> menus = MakeMenus();
  return menus;
}

// Returns how many placeholders were made, 0 when every id of the table already had a feature.
// Call it after the real features are registered: an id that is still unclaimed at this point gets
// a placeholder.
int RegisterMissing(CFeature& root)
{
  int made = 0;
  for (const CMenu& menu : Menus())
    RegisterMissingIn(root, menu.entries, made);
  return made;
}

// The caller takes over the returned bar; until then the unique_ptr holds it.
wxMenuBar* Build(CFeature& root)
{
  auto bar = std::make_unique<wxMenuBar>();
  for (const CMenu& menu : Menus()) {
    auto* items = new wxMenu;
    // The menu is handed to the bar before it is filled. If adding a feature throws, destroying
    // the bar also destroys this menu and those appended before it.
    bar->Append(items, NWxText::FromBytes(menu.title));
    AppendAll(root, menu.entries, items);
  }
  return bar.release();
}

}
