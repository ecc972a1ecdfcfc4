/*
 * Creates the application's panels, toolbars and dialogs and adds them to the feature tree of
 * CApp, along with the toggles that show them. For most panels Register adds the feature under its
 * id, then an expand toggle bound to a bool below "Prefs.UI.Display". Where an item depends on the
 * edit mode, the viewport layout or a preference, a condition is attached to the feature that the
 * registration returns. These conditions are binders that read the application's data themselves,
 * so nothing here has to refresh them. ScriptLog finds the log feature again by its id.
 */
#include "app/panels/NPanelRegistration.h"

#include "app/base/CAppData.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/frame/CFeatureEditModeToolBar.h"
#include "app/frame/CFeatureMainToolBar.h"
#include "app/frame/CFrame.h"
#include "app/main/CApp.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/panels/CFeatureAlignStraightenFlip.h"
#include "app/panels/CFeatureAutoSelect.h"
#include "app/panels/CFeatureAutoSelectIslands.h"
#include "app/panels/CFeatureBrushMap.h"
#include "app/panels/CFeatureEdgeLoop.h"
#include "app/panels/CFeatureIslandVisibility.h"
#include "app/panels/CFeatureExporter.h"
#include "app/panels/CFeatureHelpEdition.h"
#include "app/panels/CFeatureIslandGroups.h"
#include "app/panels/CFeatureLayout.h"
#include "app/panels/CFeatureMainColorMap.h"
#include "app/panels/CFeatureMeshVisualizer.h"
#include "app/panels/CFeaturePackProperties.h"
#include "app/panels/CFeatureModelGroupSelect.h"
#include "app/panels/CFeatureMultiUVSet.h"
#include "app/panels/CFeaturePolyMagicWand.h"
#include "app/panels/CFeatureProportionalEdit.h"
#include "app/panels/CFeaturePreferences.h"
#include "app/panels/CFeatureProjection.h"
#include "app/panels/CFeatureRealTimeOptim.h"
#include "app/panels/CFeatureScriptLauncher.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/panels/CFeatureSeams.h"
#include "app/panels/CFeatureSelect.h"
#include "app/panels/CFeatureSlicedAreaVisualizer.h"
#include "app/panels/CFeatureSymmetry.h"
#include "app/panels/CFeatureTextureMultiplier.h"
#include "app/panels/CFeatureUVPanel.h"
#include "app/panels/CFeatureUnwrap.h"
#include "app/panels/CFeatureVisibility.h"
#include "app/panels/CFeatureViewOrientationSelector.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/NWxFeatureWindows.h"

#include <wx/sizer.h>

#include <functional>
#include <memory>

namespace NPanelRegistration {

namespace {


// The path starts with the name of its tree, such as "Prefs." or "Vars.". A toggle and a
// visibility condition bound to one path work together without calling each other: the toggle
// changes the value and the condition reads it.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// A bool that a test of the edit mode's element and tool modes computes at every read.
NJIX::CRef ModeCondition(std::function<bool(int element, int tool)> test)
{
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL,
      [test = std::move(test)](CCustomBinder& binder) {
        // Asked for at each evaluation and not captured, so the answer follows the mode that is
        // current then.
        const CEditMode& mode = CAppData::GetEditMode();
        binder.SetComputed().SetBool() = test(mode.GetElementMode(), mode.GetToolMode());
      },
      {}));
}

// Visible for the given tools only.
NJIX::CRef ToolCondition(std::initializer_list<int> tools)
{
  auto* binder = new CEditModeBoolBinder(static_cast<CEditMode::ELEMENTMODES>(-1));
  // The mask is cleared first so that only the listed tools count, whatever the constructor left
  // in it. Each tool sets the bit of its own number: tools 1 and 3 would give 2 | 8 = 10. The
  // shifted 1 is an int, so tool numbers have to stay below 31.
  binder->toolMask = 0;
  for (const int tool : tools)
    binder->toolMask |= 1 << tool;
  return NJIX::CRef(binder);
}

// An empty list matches nothing.
bool OneOf(int value, std::initializer_list<int> values)
{
  for (const int v : values)
    if (v == value)
      return true;
  return false;
}

// Shortens the toggle registrations in Register. It holds only a reference to the application, so
// it must not outlive it; Register keeps it on the stack.
class CRegistrar {
public:
  explicit CRegistrar(CApp& app) : m_app(app) {}

  // A show toggle on the root bound to `path`.
  CFeatureWidget& Toggle(JIXIDS id, const std::string& label, const std::string& path, const std::string& help,
                         const std::string& hotkey = "")
  {
    // The macro name is derived from the id, so the caller cannot pass a pair that does not match.
    // The feature is returned to let the caller chain a visibility condition.
    return m_app.RegToggle(id, NJixIds::MacroName(id), Bound(path), label, hotkey, help, -1, -1);
  }
  CFeatureWidget& Expand(JIXIDS id, const std::string& label, const std::string& key, const std::string& help)
  {
    // The key names the preference and need not resemble the label: "Seams" gives
    // "Prefs.UI.Display.Seams", while the unwrap panel's toggle uses "UnfoldOptimize". Changing a
    // key binds the toggle to another preference.
    return Toggle(id, label, "Prefs.UI.Display." + key, help);
  }

private:
  CApp& m_app;
};

// The developers' views: the debugging meshes of long computations always; the packer's slices
// only when the developers' setting names the output to watch.
void RegisterVisualizers(CApp& app)
{
  app.RegCustom(JIXID_CUSTOM_SKELETON_MESH_VISUALIZER_UI, NJixIds::MacroName(JIXID_CUSTOM_SKELETON_MESH_VISUALIZER_UI),
                std::make_unique<CFeatureMeshVisualizer>());
  const NJIX::CVal& prefs = CAppData::GetPrefs();
  // The lookup starts inside the preferences, so the first six characters, the length of "Prefs.",
  // are cut from the path.
  const std::string key = std::string(CFeatureSlicedAreaVisualizer::kSettingPath).substr(6);
  // The order matters: the type is asked only of a value that exists, and the string is read only
  // once the type is known. The setting is looked at once, during registration, so a later change
  // does not add the view. The feature goes in as a plain child, without an id or a macro name of
  // its own.
  if (prefs.Exists(key) && prefs.Get(key).GetType() == NJIX::VT_STRING && !prefs.GetString(key).empty())
    app.PushChildrenFeature(std::make_unique<CFeatureSlicedAreaVisualizer>(prefs.GetString(key)));
}

}

NJIX::CRef ViewportsCondition(bool is3D)
{
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL,
      [is3D](CCustomBinder& binder) {
        const int mode = CAppData::GetVars().GetInt("Layout.ViewportsMode");
        // Each view names the one mode that hides it. In mode 1 the 3D test is 1 != 2, true, and
        // the UV test 1 != 1, false, so the 3D view stands alone; mode 2 is the reverse, and any
        // other value shows both.
        binder.SetComputed().SetBool() = mode != (is3D ? 2 : 1);
      },
      {}));
}

// The 3D canvas has to be in the application's tree before this call, because it is looked up here
// and not created. The frame is handed to the dialogs as a pointer and receives the window maker
// of the script launcher.
void Register(CApp& app, CFrame& frame)
{
  CRegistrar r(app);
  using E = CEditMode;

  app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, NJixIds::MacroName(JIXID_CUSTOM_SELECTION_STATE_UI),
                std::make_unique<CFeatureSelectionState>());
  // The colour map is moved into the toolbar, which owns it from then on; it is not registered
  // with the application separately.
  app.RegCustom(JIXID_CUSTOM_MAIN_TOOLBAR_UI, NJixIds::MacroName(JIXID_CUSTOM_MAIN_TOOLBAR_UI),
                std::make_unique<CFeatureMainToolBar>(std::make_unique<CFeatureMainColorMap>()));

  // Features with a window of their own, such as this dialog, get the frame here and further down;
  // the panels get nullptr or no parent.
  app.RegCustom(JIXID_CUSTOM_EXPORTER_DIALOG_UI, NJixIds::MacroName(JIXID_CUSTOM_EXPORTER_DIALOG_UI),
                std::make_unique<CFeatureExporter>(&frame, JIXID_CUSTOM_EXPORTER_DIALOG_UI));

  // The usual pair for a panel: the feature under a JIXID_CUSTOM id and its toggle under a
  // separate JIXID_SHOW id. A new panel of this kind needs both ids and a preference key.
  app.RegCustom(JIXID_CUSTOM_PROJECTION_UI, NJixIds::MacroName(JIXID_CUSTOM_PROJECTION_UI),
                std::make_unique<CFeatureProjection>());
  r.Expand(JIXID_SHOW_CUSTOM_PROJECTION_UI, "Expand Projection Panel", "Projection", "Expand classic projection panel.");
  // The align panel, shown in the vertical bar while its expand toggle is on.
  app.RegCustom(JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, NJixIds::MacroName(JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI),
                std::make_unique<CFeatureAlignStraightenFlip>(nullptr, 0));
  // The condition goes to the toggle that Expand returns, not to the panel. ToolCondition is
  // enough here because the element mode plays no part; toggles that depend on both use
  // ModeCondition.
  r.Expand(JIXID_SHOW_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, "Expand Align Straighten Flip Panel", "AlignStraightenFlip",
           "Expand Align Straighten Flip  panel.")
      .SetVisibleCondition(ToolCondition({E::TOOL_SELECT, E::TOOL_TRANSFORM}));
  app.RegCustom(JIXID_CUSTOM_AUTOSELECT_UI, NJixIds::MacroName(JIXID_CUSTOM_AUTOSELECT_UI),
                std::make_unique<CFeatureAutoSelect>());
  // Both tests must hold: edges with the protect tool pass, polygons with the select tool do not.
  r.Expand(JIXID_SHOW_CUSTOM_AUTOSELECT_UI, "Expand Auto Seam Panel", "AutoSelect", "Expand Auto Seam panel.")
      .SetVisibleCondition(ModeCondition([](int element, int tool) {
        return OneOf(element, {E::ELEMENT_EDGE, E::ELEMENT_ISLAND}) && OneOf(tool, {E::TOOL_SELECT, E::TOOL_PROTECT});
      }));
  app.RegCustom(JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, NJixIds::MacroName(JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI),
                std::make_unique<CFeatureAutoSelectIslands>());
  // Narrower than the auto seam condition above: with islands and the protect tool that toggle
  // shows and this one does not.
  r.Expand(JIXID_SHOW_CUSTOM_AUTOSELECT_ISLANDS_UI, "Expand Auto Select Islands Panel", "AutoSelectIslands",
           "Expand Auto Select Islands Panel.")
      .SetVisibleCondition(
          ModeCondition([](int element, int tool) { return tool == E::TOOL_SELECT && element == E::ELEMENT_ISLAND; }));

  // The script and log window, made now (hidden) so that no line of the start-up is lost.
  r.Toggle(JIXID_SHOW_CUSTOM_SCRIPT_LOG_UI, "Show Script Log Window", "Prefs.UI.Display.ScriptLog",
           "Show script and log window.", "L");
  // The returned reference is kept because the window and the condition are set up below. The cast
  // to CFeatureScriptLog relies on the type created in this very statement.
  CFeature& log = app.RegCustom(JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI, NJixIds::MacroName(JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI),
                                std::make_unique<CFeatureScriptLog>(app, &frame, JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI));
  // This window already exists, so no maker will report it; it is entered in the feature's list of
  // created windows by hand. Without a window there is nothing to enter.
  if (wxFrame* window = static_cast<CFeatureScriptLog&>(log).GetWindow())
    log.CreatedWindows().push_back(NWxFeatureWindows::Created(window));
  // Same path as the toggle registered just before, so switching that toggle, or its hotkey, shows
  // and hides the window.
  log.SetVisibleCondition(Bound("Prefs.UI.Display.ScriptLog"));

  app.RegCustom(JIXID_CUSTOM_SEAMS_UI, NJixIds::MacroName(JIXID_CUSTOM_SEAMS_UI), std::make_unique<CFeatureSeams>());
  r.Expand(JIXID_SHOW_CUSTOM_SEAMS_UI, "Expand Seams Panel", "Seams", "Expand seams panel.");
  app.RegCustom(JIXID_CUSTOM_UNWRAP_UI, NJixIds::MacroName(JIXID_CUSTOM_UNWRAP_UI), std::make_unique<CFeatureUnwrap>());
  r.Expand(JIXID_SHOW_CUSTOM_UNWRAP_UI, "Expand Unwrap Panel", "UnfoldOptimize", "Expand unfold and optimize panel.");
  app.RegCustom(JIXID_CUSTOM_LAYOUT_UI, NJixIds::MacroName(JIXID_CUSTOM_LAYOUT_UI),
                std::make_unique<CFeatureLayout>(nullptr, JIXID_CUSTOM_LAYOUT_UI));
  r.Expand(JIXID_SHOW_CUSTOM_LAYOUT_UI, "Expand Layout Panel", "PackLayout", "Expand pack and layout panel.");
  // The UV side of the view splitter: the UV view and its sections (transform, grid, UV tile, multi-tile).
  // Either side of the splitter goes while the other view is shown alone (E, Ctrl-E).
  app.RegCustom(JIXID_CUSTOM_UV_PANEL_UI, NJixIds::MacroName(JIXID_CUSTOM_UV_PANEL_UI),
                std::make_unique<CFeatureUVPanel>(nullptr, JIXID_CUSTOM_UV_PANEL_UI))
      .SetVisibleCondition(ViewportsCondition(false));
  // Without a 3D canvas in the tree this step is skipped, and only the UV side follows the
  // viewport mode.
  if (CFeature* view3D = app.FindFeatRecursive(JIXID_CUSTOM_CANVAS_3D))
    view3D->SetVisibleCondition(ViewportsCondition(true));
  app.RegCustom(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, NJixIds::MacroName(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI),
                std::make_unique<CFeatureTextureMultiplier>());
  r.Expand(JIXID_SHOW_CUSTOM_TEXTURE_MULTIPLIERS_UI, "Expand Texture Factors Panel", "TextureTransform",
           "Expand texture factor panel.");
  app.RegCustom(JIXID_CUSTOM_ISLAND_VISIBILITY_UI, NJixIds::MacroName(JIXID_CUSTOM_ISLAND_VISIBILITY_UI),
                std::make_unique<CFeatureIslandVisibility>());
  // The key "Islands" belongs to this panel alone; the general visibility panel below uses
  // "HideShow", so the two expand independently.
  r.Expand(JIXID_SHOW_CUSTOM_ISLAND_VISIBILITY_UI, "Expand Islands Visibility Panel", "Islands",
           "Expand Islands Visibility Panel.");
  app.RegCustom(JIXID_CUSTOM_SELECT_UI, NJixIds::MacroName(JIXID_CUSTOM_SELECT_UI), std::make_unique<CFeatureSelect>());
  r.Expand(JIXID_SHOW_CUSTOM_SELECT_UI, "Expand Select Panel", "Select", "Expand Select Panel.");
  app.RegCustom(JIXID_CUSTOM_VISIBILITY_UI, NJixIds::MacroName(JIXID_CUSTOM_VISIBILITY_UI),
                std::make_unique<CFeatureVisibility>());
  r.Expand(JIXID_SHOW_CUSTOM_VISIBILITY_UI, "Expand Visibility Panel", "HideShow", "Expand visibility panel.");

  app.RegCustom(JIXID_CUSTOM_PROPORTIONAL_EDIT_UI, NJixIds::MacroName(JIXID_CUSTOM_PROPORTIONAL_EDIT_UI),
                std::make_unique<CFeatureProportionalEdit>());
  // Every element mode except islands qualifies, but only with the select or transform tool.
  r.Expand(JIXID_SHOW_CUSTOM_PROPORTIONNAL_EDIT_UI, "Expand Proportional Edit Panel", "Proportional",
           "Expand Proportional Edit Panel.")
      .SetVisibleCondition(ModeCondition([](int element, int tool) {
        return element != E::ELEMENT_ISLAND && OneOf(tool, {E::TOOL_SELECT, E::TOOL_TRANSFORM});
      }));
  app.RegCustom(JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI, NJixIds::MacroName(JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI),
                std::make_unique<CFeatureRealTimeOptim>());
  // Accepts the spread, pinch and drag tools on top of the two that proportional editing allows,
  // so while dragging with the brush this toggle shows and that one does not.
  r.Expand(JIXID_SHOW_CUSTOM_REAL_TIME_OPTIMIZE_UI, "Expand Real Time Optimize Panel", "RealTimeOptimize",
           "Expand Real Time Optimize panel.")
      .SetVisibleCondition(ModeCondition([](int element, int tool) {
        return element != E::ELEMENT_ISLAND &&
               OneOf(tool, {E::TOOL_SELECT, E::TOOL_SPREAD, E::TOOL_PINCH, E::TOOL_DRAG, E::TOOL_TRANSFORM});
      }));
  app.RegCustom(JIXID_CUSTOM_EDGE_LOOP_UI, NJixIds::MacroName(JIXID_CUSTOM_EDGE_LOOP_UI),
                std::make_unique<CFeatureEdgeLoop>());
  // Tied to edges, as the magic wand toggle below is tied to polygons; since one element mode is
  // current at a time, the two never show together.
  r.Expand(JIXID_SHOW_CUSTOM_EDGE_LOOP_UI, "Expand Edge Loop Panel", "EdgeLoop", "Expand edge loop parameters panel.")
      .SetVisibleCondition(
          ModeCondition([](int element, int tool) { return element == E::ELEMENT_EDGE && tool == E::TOOL_SELECT; }));
  app.RegCustom(JIXID_CUSTOM_POLY_MAGIC_WAND_UI, NJixIds::MacroName(JIXID_CUSTOM_POLY_MAGIC_WAND_UI),
                std::make_unique<CFeaturePolyMagicWand>());
  r.Expand(JIXID_SHOW_POLY_MAGIC_WAND_UI, "Expand Poly Magic Wand Panel", "PolyMagicWand", "Expand Poly Magic Wand Panel.")
      .SetVisibleCondition(
          ModeCondition([](int element, int tool) { return element == E::ELEMENT_POLYGON && tool == E::TOOL_SELECT; }));
  app.RegCustom(JIXID_CUSTOM_USE_BRUSH_UI, NJixIds::MacroName(JIXID_CUSTOM_USE_BRUSH_UI), std::make_unique<CFeatureBrushMap>());
  // A range test, so it depends on the order of the tool enum: every tool numbered from
  // TOOL_DENSITY to TOOL_DRAG counts as a brush. A brush tool added outside that range would not
  // show this toggle, and any other tool placed inside it would.
  r.Expand(JIXID_SHOW_CUSTOM_USE_BRUSH_UI, "Expand Local Edit Panel", "UseBrush",
           "Expand brush option panel for the current edit mode.")
      .SetVisibleCondition(
          ModeCondition([](int, int tool) { return tool >= E::TOOL_DENSITY && tool <= E::TOOL_DRAG; }));
  app.RegCustom(JIXID_CUSTOM_HELP_EDITION_UI, NJixIds::MacroName(JIXID_CUSTOM_HELP_EDITION_UI),
                std::make_unique<CFeatureHelpEdition>(nullptr, JIXID_CUSTOM_HELP_EDITION_UI));
  r.Expand(JIXID_SHOW_CUSTOM_HELP_EDITION_UI, "Expand Help Panel", "Help", "Expand help panel.");
  app.RegCustom(JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, NJixIds::MacroName(JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI),
                std::make_unique<CFeatureMultiUVSet>());
  r.Expand(JIXID_SHOW_CUSTOM_MULTI_UV_SET_UI, "Expand MultiUVSet Panel", "MultiUVSet", "Expand multi UV set panel.");

  // The edit-mode toolbar shows while its own preference is on.
  app.RegCustom(JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI, NJixIds::MacroName(JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI),
                std::make_unique<CFeatureEditModeToolBar>(nullptr, 0))
      .SetVisibleCondition(Bound("Prefs.UI.Display.Mode"));
  // The key "Mode" expands to "Prefs.UI.Display.Mode", the path that the toolbar's own condition
  // reads; the two have to change together.
  r.Expand(JIXID_SHOW_CUSTOM_MODE_UI, "Expand Edit Mode Toolbar", "Mode", "Expand Edit Mode Toolbar.");
  app.RegCustom(JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI, NJixIds::MacroName(JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI),
                std::make_unique<CFeatureViewOrientationSelector>(nullptr, JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI));
  app.RegCustom(JIXID_CUSTOM_SYMMETRY_DIALOG_UI, NJixIds::MacroName(JIXID_CUSTOM_SYMMETRY_DIALOG_UI),
                std::make_unique<CFeatureSymmetry>(&frame, JIXID_CUSTOM_SYMMETRY_DIALOG_UI));
  app.RegCustom(JIXID_CUSTOM_PACK_PROPERTIES_UI, NJixIds::MacroName(JIXID_CUSTOM_PACK_PROPERTIES_UI),
                std::make_unique<CFeaturePackProperties>(nullptr, JIXID_CUSTOM_PACK_PROPERTIES_UI));
  r.Expand(JIXID_SHOW_CUSTOM_PACK_PROPERTIES_UI, "Expand Island Properties Panel", "IslandProperties",
           "Expand island packing properties panel.");
  app.RegCustom(JIXID_CUSTOM_ISLAND_GROUPS_UI, NJixIds::MacroName(JIXID_CUSTOM_ISLAND_GROUPS_UI),
                std::make_unique<CFeatureIslandGroups>());
  r.Expand(JIXID_SHOW_CUSTOM_ISLAND_GROUPS_UI, "Expand Island Groups Panel", "IslandGroups", "Expand island groups panel.");

  // The reference is kept for the window maker below, which needs this feature long after the
  // registration.
  CFeature& launcher = app.RegCustom(JIXID_CUSTOM_SCRIPT_LAUNCHER_UI, NJixIds::MacroName(JIXID_CUSTOM_SCRIPT_LAUNCHER_UI),
                                     std::make_unique<CFeatureScriptLauncher>(app));
  r.Expand(JIXID_SHOW_CUSTOM_SCRIPT_LAUNCHER_UI, "Expand Script Launcher Panel", "ScriptLauncher",
           "Expand script launcher panel.");
  // The maker runs when the frame wants the window, possibly after Register has returned. Its
  // capture refers to the feature itself and not to a local variable, so it stays valid for as
  // long as the application keeps the feature. The cast holds because the feature was registered
  // above with exactly that type.
  frame.SetWindowMaker(JIXID_CUSTOM_SCRIPT_LAUNCHER_UI,
                       [&launcher](CFeature&, wxWindow* parent, int id, int, const wxSize&) -> wxWindow* {
                         wxWindow* window = static_cast<CFeatureScriptLauncher&>(launcher).CreateWindow(parent, id);
                         // Entered in the created windows just as for the script log, only here at
                         // the time the window is made.
                         launcher.CreatedWindows().push_back(NWxFeatureWindows::Created(window));
                         return window;
                       });

  RegisterVisualizers(app);

  // Toggle is called directly because this path lies under "Vars"; Expand would put it below
  // "Prefs.UI.Display".
  r.Toggle(JIXID_SHOW_CUSTOM_PREFERENCE_DIALOG_UI, "Preferences Dialog...", "Vars.UI.Display.DialogPreferencesShown",
           "Show / Hide the preference dialog.");
  app.RegCustom(JIXID_CUSTOM_PREFERENCE_DIALOG_UI, NJixIds::MacroName(JIXID_CUSTOM_PREFERENCE_DIALOG_UI),
                std::make_unique<CFeaturePreferences>(&frame, JIXID_CUSTOM_PREFERENCE_DIALOG_UI));
  // Gets the frame as its parent like the other dialogs, but no toggle is registered for it here.
  app.RegCustom(JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI, NJixIds::MacroName(JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI),
                std::make_unique<CFeatureModelGroupSelect>(&frame, JIXID_CUSTOM_MODEL_GROUP_SELECT_DIALOG_UI));
}

CFeatureScriptLog* ScriptLog(CApp& app)
{
  // Null when the id is not in the tree, for instance before Register has run, or when it belongs
  // to a feature of another type; callers have to test the result. The tree is searched at every
  // call.
  return dynamic_cast<CFeatureScriptLog*>(app.FindFeatRecursive(JIXID_CUSTOM_SCRIPT_LOG_DIALOG_UI));
}

}
