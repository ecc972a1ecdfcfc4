// The application root's features: every command with its parameter definition, and the root's own
// buttons, toggles and radios with their hotkeys, icons and binders.
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSymPlane.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <string>

namespace {

// The layout export to PostScript has no task in the library yet; its parameters are known.
NJIX::CRef PostScriptExportDefinition()
{
  // Each text line packs a parameter's name, type and default into one string, so a parameter
  // needs no separate key and value arguments.
  NJIX::CRef definition(NJIX::VT_TABLE);
  definition->Add("#FilePath string \"\"");
  definition->Add(NJIX::T_PSEXPORT_WORKING_SET);
  definition->Add("#Flags int 3");
  // The type decides how many numbers follow it: box2d takes four here and vector3d further down
  // takes three, while the int and double entries take one.
  definition->Add("#CropBox box2d 0 1 0 1");
  definition->Add("#SizeX double 100.0");
  definition->Add("#SizeY double 100.0");
  definition->Add("#Offset double 5.0");
  definition->Add("#WidthInside double 1.0");
  definition->Add("#ColFrontier vector3d 0.5 0.5 0.5");
  return definition;
}

// Lets a definition be extended inside the argument list of a command registration: the extra
// lines are added after those already there, and the same definition is handed back. The lines use
// the text form of name, type and default.
NJIX::CRef With(NJIX::CRef definition, std::initializer_list<const char*> lines)
{
  // The order of the list is kept, and an empty list returns the definition as it came.
  for (const char* line : lines)
    definition->Add(line);
  return definition;
}

// Binder for a control that shows whatever value sits at the path. The empty value passed along
// marks that no fixed value belongs to the control.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}
// Binder for one choice among several: the controls of a group share the path and differ only in
// the fixed value. The three import axis radios, for example, all bind Prefs.Import.UpAxis, with
// "x", "y" and "z".
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed)
{
  return NJIX::CRef(new CBinder(path, fixed));
}

}

// Two local helpers do the registering: one for plain commands, which have a parameter definition,
// and one for commands that are shown as buttons. The root's own controls follow at the end, so
// one call registers the whole set.
void CApp::RegisterFeatures()
{
  // A command is a feature for scripts and a definition for the queue's validation.
  const auto command = [this](JIXIDS id, const std::string& label, const std::string& help,
                              const NJIX::CRef& defaults) {
    // The name is derived once from the id and used for both registrations, so that scripts and
    // the queue know the command under the same name.
    const std::string macroName = NJixIds::MacroName(id);
    RegCommand(id, macroName, label, help, *defaults);
    // The definition is dereferenced here and in the line before, so a caller must always pass a
    // real value. A command without parameters passes a value of type none, not an empty
    // reference.
    GetHandler().GetRegistry().Register(id, macroName, *defaults);
  };
  // Shared by the commands that take no parameters. The button helper further down captures it by
  // reference, which holds because that helper is only called inside this method.
  const NJIX::CRef none(NJIX::VT_NONE);
  // Default for commands whose whole parameter is one string instead of a table of named entries.
  // A caller then posts the bare string, as LoadTextureFromEvent does with the chosen path.
  const NJIX::CRef emptyString{NJIX::VT_STRING};
  const char* internalUse = "This is intended for internal use only";

  command(JIXID_CMD_LIB_TASK_UPDATE, "Update Internal Task State", internalUse, none);
  command(JIXID_CMD_LIB_TASK_END, "End Internal Task State", internalUse, none);
  // The two extra keys are the application's additions to the library's import parameters.
  // LoadFromEvent switches __Focus on for each load it posts, so the key has to be part of the
  // definition that the queue validates against.
  command(JIXID_CMD_LOAD, "Import mesh data", "Import mesh data from file or specified data",
          With(NJIX::CTaskImportParams::Definition(),
               {"#__UpdateGUIFilePath bool false", "#__Focus bool false"}));
  command(JIXID_CMD_INIT_LIB, "Init Lib", "Must be executed once at start",
          NJIX::CTaskInitParams::Definition());
  // Both extra keys default to false, and SaveFromEvent sets neither, so a save from the menu runs
  // with these defaults.
  command(JIXID_CMD_SAVE, "Save", "Save mesh into file",
          With(NJIX::CTaskExportParams::Definition(),
               {"#__UpdateGUIFilePath bool false", "#__DontUpdateGUIFilePath bool false"}));
  command(JIXID_CMD_PAINT_MAP, "Paint Map", "Modify map values", NJIX::CTaskPaintParams::Definition());
  command(JIXID_CMD_PS_EXPORT, "Export PS", "Export UV layout in a postscript file.",
          PostScriptExportDefinition());
  command(JIXID_CMD_RASTER_EXPORT, "Export Renderized UV Layout", "Exports UV layout in an image file.",
          NJIX::CTaskRasterExportParams::Definition());
  command(JIXID_CMD_HIDE, "Hide Isolate Show",
          "Hide or Isolate or Show, the selection set or a given list of primitives or islands",
          NJIX::CTaskHideParams::Definition());
  command(JIXID_CMD_CUT, "Cut", "Cut mesh using specified parameters.", NJIX::CTaskCutParams::Definition());
  command(JIXID_CMD_WELD, "Weld", "Weld edges", NJIX::CTaskWeldParams::Definition());
  command(JIXID_CMD_RESET_TO_3D, "Copy XYZ Coordinates to UVW space",
          "Copy XYZ coordinates to UVW space, keeping current UVW space topology (no weld)",
          NJIX::CTaskXYZToUVWParams::Definition());
  command(JIXID_CMD_UNFOLD, "Unfold", "Unfold using specified parameters.",
          NJIX::CTaskUnfoldParams::Definition());
  command(JIXID_CMD_SYMMETRY_SET, "Set Symmetry Params", "Set symmetry plane parameters",
          NJIX::CSymPlane::Definition());
  // The added entry gives only a name and a type, with no default value after it.
  command(JIXID_CMD_CONSTRAIN, "Constrain and Pin", "Constrain/UnConstrain and Pin/UnPin",
          With(NJIX::CTaskConstrainParams::Definition(), {"#__Deform table"}));
  command(JIXID_CMD_UNDO, "Undo", "Undo last command", none);
  command(JIXID_CMD_REDO, "Redo", "Redo undoed command", none);
  command(JIXID_CMD_OPTIMIZE, "Optimize", "Optimize UV coordinates to reduce their distortion and stretching",
          NJIX::CTaskOptimizeParams::Definition());
  command(JIXID_CMD_PACK, "Pack", "Pack island algorithm", NJIX::CTaskPackParams::Definition());
  command(JIXID_CMD_SELECT, "Select", "Selection task", NJIX::CTaskSelectParams::Definition());
  command(JIXID_CMD_MOVE, "Move UV Selection", "Transform UV Selection", NJIX::CTaskMoveParams::Definition());
  command(JIXID_CMD_DEFORM, "Deform UV Selection",
          "Transform UV Selection then apply optimize algorithm if specified",
          NJIX::CTaskDeformParams::Definition());
  command(JIXID_CMD_ISLAND_PROPERTIES, "Island Properties", "Change islands properties",
          NJIX::CTaskIslandPropertiesParams::Definition());
  command(JIXID_CMD_ISLAND_GROUPS, "Island Groups", "Create/delete and change properties of island groups",
          NJIX::CTaskIslandGroupParams::Definition());
  // This definition comes from the application's own command class, while most of its neighbours
  // take theirs from a library task.
  command(JIXID_CMD_SET, "Set Application Variable Value", "Set Application Variable Value",
          CTaskDataTreeChangeParam::Definition());
  command(JIXID_CMD_GENERATE_SCRIPTING_HELP, "Generate Help String or File", "Generate Help String or File",
          none);
  // Saving and quitting in one step posts this command only after the save's output has reported
  // success. The button with the Ctrl-Q hotkey has an id of its own and is registered with the
  // root controls.
  command(JIXID_CMD_QUIT, "Quit ", "Quit this program", none);
  command(JIXID_CMD_SAVE_PREFERENCES, "Save Preferences", "Save preferences and current settings", none);
  // Built from keys and typed values with the two-argument Add, not from text lines. The defaults
  // are a resolution of 2000 and a repetition count of 20.
  NJIX::CRef checkerboard(NJIX::VT_TABLE);
  checkerboard->Add("Resolution", NJIX::CRef(2000));
  checkerboard->Add("Repetition", NJIX::CRef(20));
  command(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, "Generate CheckBoard Texture",
          "Generate the check board texture. Must be called if its resolution or repetition count changed.",
          checkerboard);
  // Receives the path that LoadTextureFromEvent gets from its file dialog; an empty path is never
  // posted from there.
  command(JIXID_CMD_LOAD_USER_TEXTURE, "Load User Texture",
          "Load a texture from an image file (used for the viewports in texture mode User)", emptyString);
  command(JIXID_CMD_LOAD_GRID_TEXTURE, "Load Grid Texture",
          "Load a texture from an image file (used for the viewports in texture mode Grid)", emptyString);
  command(JIXID_CMD_COUNT, "Get Table Element Count", "Get table element count.", emptyString);
  command(JIXID_CMD_ITEM_NAMES, "Get Table Elements Name",
          "Get a list of the names of the items contained in the table.", emptyString);
  command(JIXID_CMD_GET, "Get Some Data", "Get some application data.", emptyString);
  command(JIXID_CMD_GET_AS_STRING, "Get Some Data as String",
          "Get some application data and transform them into a string.", emptyString);
  command(JIXID_CMD_TEST, "Test algorithms", "Test internal code of TalvoUV", none);
  command(JIXID_CMD_LOAD_PREFS, "Load Preferences From File",
          "Load preferences and set UI widgets according to the loaded values", none);
  command(JIXID_CMD_ISLAND_COPY, "Clone Similar Island's Properties",
          "Copy UV coordinates or Island selection state or Edge selection state of the selected islands to "
          "islands having the same topology",
          NJIX::CTaskTopoCopyParams::Definition());
  command(JIXID_CMD_UVSET, "Manipulate UVSet", "Select / Create / Copy UVSets",
          NJIX::CTaskUVSetParams::Definition());

  // Buttons with command names: no parameters of their own, yet the queue builds them.
  const auto commandButton = [this, &none](JIXIDS id, const std::string& label, const std::string& help) {
    // As with the plain commands, one derived name serves both registrations. The difference is
    // that the feature is registered as a button, while the queue still gets an entry for the id
    // and can build the command when it is clicked.
    const std::string macroName = NJixIds::MacroName(id);
    RegButton(id, macroName, label, "", help, -1, -1);
    GetHandler().GetRegistry().Register(id, macroName, *none);
  };
  commandButton(JIXID_CMD_RESET_PREFS, "Reset all preferences",
                "Set preferences at their initial state as if TalvoUV was just been installed");
  commandButton(JIXID_CMD_RESET_VARS, "Reset all UI states",
                "Set user interface at its initial states as if TalvoUV was just been launched");

  // Controls from here on get no entry in the queue's registry: they are features only, and those
  // that act do so through the application's events.
  RegisterRootControls();
}

// The three helpers derive the macro name from the id and fill in the arguments that stay the
// same. Only the button helper accepts a hotkey; toggles and radios made through the helpers pass
// an empty one, which is why the symmetry toggle with its Alt-S calls RegToggle directly.
void CApp::RegisterRootControls()
{
  const auto button = [this](JIXIDS id, const std::string& label, const std::string& hotkey,
                             const std::string& help) {
    RegButton(id, NJixIds::MacroName(id), label, hotkey, help, -1, -1);
  };
  // The binder is taken by value and moved on, so each call passes a fresh one made by Bound.
  const auto toggle = [this](JIXIDS id, NJIX::CRef binder, const std::string& label, const std::string& help,
                             int iconColumn, int iconRow) -> CFeatureWidget& {
    return RegToggle(id, NJixIds::MacroName(id), std::move(binder), label, "", help, iconColumn, iconRow);
  };
  const auto radio = [this](JIXIDS id, NJIX::CRef binder, const std::string& label, const std::string& help) {
    RegRadio(id, NJixIds::MacroName(id), std::move(binder), label, "", help, -1, -1);
  };

  button(JIXID_QUIT_UI, "Quit ", "Ctrl-Q", "Quit this program");

  // The symmetry toggles only show the plane's state: their clicks reach the application's command
  // events, which set the plane through its own command.
  CFeatureWidget& symmetry =
      RegToggle(JIXID_SYMMETRY_ENABLED_UI, NJixIds::MacroName(JIXID_SYMMETRY_ENABLED_UI), "Enable/Disable",
                "Alt-S", "Enable/Disable symmetry mode for selection, unfolding and edition", 5, 8);
  // The binder is attached after registration, through the RegToggle form that takes none, because
  // this toggle displays the state and does not set it.
  symmetry.SetValueBinder(Bound("Lib.Mesh.SymPlane.Enabled"));
  CFeatureWidget& local = RegToggle(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI,
                                    NJixIds::MacroName(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI), "Local", "",
                                    "Enable/Disable symmetry local mode. When enabled, symmetric islands "
                                    "will remain at their place while their "
                                    "symmetric counterparts are translated.",
                                    5, 8);
  local.SetValueBinder(Bound("Lib.Mesh.SymPlane.LocalMode"));
  // Uses the same path that the symmetry toggle shows, so the local mode can be operated only
  // while symmetry is on.
  local.SetEnableCondition(Bound("Lib.Mesh.SymPlane.Enabled"));

  // LoadFromEvent reads this preference for recent entries only and inverts it: checked means the
  // UV data is left out and just the XYZ data is requested. Other ways of loading decide by their
  // event id.
  toggle(JIXID_RECENT_FILE_LIST_OPEN_3D_ENABLE_UI, Bound("Prefs.RecentListOpen3D"),
         "Recent File List Ignore UV Data Mode Enable",
         "When checked, the recent file list will load only the 3D data. If unchecked, the UV data are also "
         "loaded.",
         -1, -1);
  // The fixed values of the three radios are compared as text. LoadFromEvent adds the up-axis
  // parameter only when the preference differs from "y", so the lower-case spelling matters.
  radio(JIXID_IMPORT_AXIS_UP_X, Bound("Prefs.Import.UpAxis", NJIX::CVal("x")), "OBJ Import X-up",
        "Import OBJ file assuming X axis is up. OBJ file format only.");
  radio(JIXID_IMPORT_AXIS_UP_Y, Bound("Prefs.Import.UpAxis", NJIX::CVal("y")), "OBJ Import Y-up",
        "Import OBJ file assuming Y axis is up. OBJ file format only.");
  radio(JIXID_IMPORT_AXIS_UP_Z, Bound("Prefs.Import.UpAxis", NJIX::CVal("z")), "OBJ Import Z-up",
        "Import OBJ file assuming Z axis is up. OBJ file format only.");

  // Both reload buttons use the last loaded path and differ only by id: LoadFromEvent requests XYZ
  // data alone for this one and UV data as well for the next. Unsaved work triggers the save
  // question first.
  button(JIXID_RELOAD_UI, "ReLoad", "Ctrl-R", "ReLoad last loaded mesh file");
  button(JIXID_RELOAD_UV_UI, "ReLoad with UVs", "Ctrl-Shift-R", "ReLoad with UVs the last loaded mesh file");
  // SaveFromEvent builds the name from the last loaded path and the suffix preference, then passes
  // it through IncrementName. Without a last loaded path the name stays empty and nothing is
  // saved.
  button(JIXID_SAVE_INCREMENT_UI, "Save As New Version", "Alt-Shift-S",
         "Saves and add or increment a version number in the file name");
  // Ends in the command for the User texture; the Grid texture has a separate command.
  button(JIXID_LOAD_TEXTURE_MAP_UI, "Load Texture Map...", "Ctrl-T",
         "Load a texture from an image file (used in viewports)");
  // The eight ids must stay consecutive, because LoadFromEvent subtracts the first one to get the
  // index into the recent list. For n = 2 the label reads "Load Recent File 3" and the click loads
  // entry 2. RelabelRecentMenu later replaces the menu labels with the paths, using the same
  // offsets, and an id beyond the end of the list loads nothing.
  for (int n = 0; n < 8; ++n)
    button(static_cast<JIXIDS>(JIXID_LOAD_RECENT_0_UI + n), "Load Recent File " + std::to_string(n + 1), "",
           "Reload recent loaded/saved file " + std::to_string(n + 1));
  // LoadDroppedFile passes this id together with the dropped path, so no dialog opens and the UV
  // data is requested too.
  button(JIXID_LOAD_DRAG_N_DROP_UI, "Drag and Drop File", "", "Load file by drag and drop.");

  // Three steps times four directions, from 291: right, left, up, down.
  struct CStep {
    const char* word;
    // Carries its own trailing dash, so an empty modifier leaves the bare arrow key: "Ctrl-" gives
    // "Ctrl-RIGHT", the empty one gives "RIGHT".
    const char* modifier;
    const char* unit;
  };
  // The row order is part of the id mapping: each row claims the next four ids.
  static const CStep steps[] = {{"Move", "Ctrl-", "grid subdivision unit"},
                                {"Small Move", "", "grid subdivision unit square"},
                                {"Tile Move", "Shift-", "tile unit"}};
  // Each direction is spelled three times: for the label, for the hotkey and for the help
  // sentence. The column order is the one the loop below indexes.
  static const char* const directions[][3] = {
      {"Right", "RIGHT", "right"}, {"Left", "LEFT", "left"}, {"Up", "UP", "up"}, {"Down", "DOWN", "down"}};
  // Ids are counted, not looked up: step s and direction d get the first id plus 4 * s + d. "Small
  // Move Up" is step 1 and direction 2, so offset 6, or 297 when counting from 291. Reordering or
  // inserting a row in either table would shift labels and hotkeys onto other ids.
  int moveId = JIXID_MOVE_RIGHT_UI;
  for (const CStep& step : steps)
    for (const auto& direction : directions)
      button(static_cast<JIXIDS>(moveId++), std::string(step.word) + " " + direction[0],
             std::string(step.modifier) + direction[1],
             std::string("Move ") + direction[2] + " selection by one " + step.unit);

  toggle(JIXID_CROSSING_ENABLE_UI, Bound("Prefs.RectangleCrossingOn"), "Selection Crossing Mode",
         "When active, primitives will be selected even if they are partially inside the selection volume",
         -1, -1);
  button(JIXID_MESH_STATS_UI, "Mesh Stats...", "",
         "Show some informations statistic on the current loaded mesh.");
  button(JIXID_TOPO_REPPORT_UI, "Topology Repport (Debug)", "", "Show topology errors information if any");
  button(JIXID_ABOUT_UI, "About TalvoUV...", "", "About TalvoUV");
  button(JIXID_SHOW_EULA_UI, "End User License Agreement (EULA)...", "",
         "Show the licence under which TalvoUV is distributed");
  // The help pages open the project's own documentation and issue page; the chat invitation and the
  // account downloads have no counterpart here and are left out.
  button(JIXID_YOUTUBE_UI, "Video Channel...", "", "Launch browser to the TalvoUV documentation.");
  button(JIXID_SCRIPTING_HELP_UI, "Scripting Help...", "",
         "Launch browser on Lua Scripting help and reference page.");
  button(JIXID_OPEN_HOWTO_DIALOG_UI, "HowTo Videos...", "", "Launch browser to the TalvoUV how-to pages");
  // A key of its own: without one the toolkit shows and binds its stock F1 for this id, which is
  // "Primitive Mode Point".
  button(JIXID_COMMAND_HELP_UI, "Help...", "Shift-F1", "Display TalvoUV Command List");
  button(JIXID_GO_TO_FORUM_UI, "Forum...", "", "Launch browser to the TalvoUV discussion page...");
  button(JIXID_GO_TO_BUG_REPPORT_UI, "Bug Repport...", "", "Launch browser to the TalvoUV issue page...");
  button(JIXID_GO_TO_FEAT_REQUEST_UI, "Feat Request...", "", "Launch browser to the TalvoUV issue page...");
  // This state is kept under Vars, while the crossing toggle above keeps its own under Prefs.
  toggle(JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, Bound("Vars.Viewport.TextureDecal"),
         "Viewport Texture Decal Toggle", "Enable/Disable texture decal for both viewport", 2, 11);

  // Similarity settings: registered here until the panels that surround them in the tree exist. The
  // three modes are toggles that behave as radios through their fixed values.
  RegDouble(
      JIXID_SELECT_SIMILARITY_UI, NJixIds::MacroName(JIXID_SELECT_SIMILARITY_UI),
      Bound("Prefs.Similar.AreaSimilarity"), "Similarity",
      "Required similarity for the similar features to process similar islands. 0 will process all "
      "topologically equal islands, 1 will process islands that have exact matching geometric properties. "
      "Note that the similarity is based on the 3D space only!",
      0.0, 1.0, 0.0, 0.9999, 0.1);
  // The three mode toggles share one path, so the fixed texts must stay distinct: storing one of
  // them is what makes the other two show as off.
  toggle(JIXID_SELECT_SIMILAR_MODE_BOTH_UI, Bound("Prefs.Similar.Mode", NJIX::CVal("Both")), "Similar Both",
         "Will process islands that have the same topology and same normal orientation and also the ones "
         "that have "
         "inverted normal orientation (which include the symmetric parts).",
         -1, -1);
  toggle(JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, Bound("Prefs.Similar.Mode", NJIX::CVal("Straight")),
         "Similar Straight",
         "Will process islands that have the same topology and same normal orientation (which exclude the "
         "symmetric "
         "parts).",
         -1, -1);
  toggle(
      JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, Bound("Prefs.Similar.Mode", NJIX::CVal("Symmetric")),
      "Similar Symmetric",
      "Will process islands that have the same topology and inverted normal orientation (which include the "
      "symmetric parts).",
      -1, -1);
  button(JIXID_S_PREFERENCE_DIALOG_UI, "Preferences...", "", "Global settings of TalvoUV");
}
