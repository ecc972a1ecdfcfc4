/*
 * Runs the preferences dialog. The constructor registers the controls against preference paths,
 * and CreateWindow lays them out in two columns. Most edits are stored by the controls' binders,
 * but the grid texture, text editor and auto-save paths go through the dialog's own handlers,
 * which normalise and check a path before storing it by command. Closing saves the preferences and
 * clears the flag that keeps the window visible. On each refresh UpdateFromData compares the
 * contrast and two interface colours with the last applied ones and calls the theme hook when one
 * differs.
 */
#include "app/panels/CFeaturePreferences.h"

#include "app/base/CAppPrefs.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXColorPicker.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlText.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/params/CTaskParams.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTitle = "Preferences Dialog";
// Two places depend on this path: the constructor binds the window's visibility to it and
// OnCloseEvent sets it to false. If they named different paths, the close box would no longer hide
// the dialog.
const char* const kShownFlag = "Vars.UI.Display.DialogPreferencesShown";
const char* const kRefusedTitle = "Preferences";

// `fixed` is the value one control stands for when several share a path: the anti-aliasing toggles
// bind one preference with 0, 1 and 2. It stays empty for controls that edit the value directly,
// such as number fields.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// The cast is to a reference, so it throws std::bad_cast when the current application is not a
// CApp; it never yields null.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// The dialog's handlers issue their commands through here, which gives them all the same three
// execution flags.
void Run(JIXIDS id, const NJIX::CVal& params)
{
  App().ExecuteCommand(id, params, true, false, false);
}

// Changes the data tree by a command rather than directly. The command may still be queued on
// return, so a caller must not read the path back and expect the new value.
void SetCommand(const std::string& path, NJIX::CRef value)
{
  Run(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false));
}

// Works on its own copy, so the caller's string is untouched: "C:\art\grid.png" becomes
// "C:/art/grid.png". Both typed and browsed paths pass through here before they are checked.
std::string Normalised(std::string path)
{
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The preference a checked path field or its browser stores.
const char* PathKey(JIXIDS id)
{
  // A text field and its browse button share a case, so both write the same preference. The
  // default covers the two auto-save controls; a new path control needs its own case here and in
  // Accept, or it would be treated as the auto-save folder.
  switch (id) {
  case JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI:
  case JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI:
    return "Prefs.Viewport.GridTexturePath";
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI:
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI:
    return "Prefs.ExternalTextEditor.Path";
  default:
    return "Prefs.AutoSave.FolderPath";
  }
}

// What stat finds at `path`, in words; "" when it is of the wanted kind.
std::string KindProblem(const std::string& path, bool folder)
{
  // stat follows symbolic links, so a link to a file counts as a file. Any failure of the call
  // gives the same "does not exist" wording.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return "does not exist";
  // Only a regular file passes when a file is wanted, so devices and pipes are refused along with
  // folders.
  if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
    return folder ? "is not a folder" : "is not a file";
  return "";
}

// Joins the parts into one message. For the editor, "/tmp/x" and "does not exist" it reads "The
// external text editor must be a program file; '/tmp/x' does not exist. The editor was not
// changed."
std::string Refusal(const std::string& what, const std::string& path, const std::string& reason,
                    const std::string& kept)
{
  return what + "; '" + path + "' " + reason + ". The " + kept + " was not changed.";
}

std::string VersionText(unsigned version)
{
  // Integer arithmetic picks out the thousands and hundreds digits: for 7400, 7400 / 1000 is 7,
  // and 7400 / 100 is 74, whose remainder by 10 is 4, which gives "FBX 7.4". The two lower digits
  // are dropped.
  return "FBX " + std::to_string(version / 1000) + "." + std::to_string(version / 100 % 10);
}

}

// --- construction

CFeaturePreferences::CFeaturePreferences(wxWindow* parent, int id)
{
  SetLabel("Preferences");
  SetVisibleCondition(Bound(kShownFlag));
  const auto name = [](JIXIDS control) { return NJixIds::MacroName(control); };
  // Returns the widget so that a caller can chain further settings onto it, as the OpenGL debug
  // log toggle does with its enable condition.
  const auto toggle = [&](JIXIDS control, const std::string& path, const char* label, const std::string& help,
                          const NJIX::CVal& fixed = NJIX::CVal()) -> CFeatureWidget& {
    return RegToggle(control, name(control), Bound(path, fixed), label, "", help, -1, -1);
  };
  // The radios share one preference, and `mode` is the text stored in it. A respelled mode would
  // no longer match a value saved earlier.
  const auto radio = [&](JIXIDS control, const char* mode, const char* label, const char* help) {
    RegRadio(control, name(control), Bound("Prefs.Viewport.OrbitMode", NJIX::CVal(mode)), label, "", help, -1, -1);
  };
  const auto integer = [&](JIXIDS control, const char* path, const char* label, const char* help, int min, int max,
                           int uiMin, int uiMax) {
    RegInt(control, name(control), Bound(path), label, help, min, max, uiMin, uiMax);
  };
  // A checked path: the field shows the preference, and only the dialog's handler writes it.
  const auto path = [&](JIXIDS control, const char* key, const char* label, const char* help) {
    // Passing an empty reference takes away the binder that would write the field's text back.
    // With it in place, an unchecked path could be stored without waiting for OnPathEntered to
    // accept it.
    RegString(control, name(control), Bound(key), label, help).SetUIToDataBinder(NJIX::CRef());
  };
  const auto button = [&](JIXIDS control, const char* label, const char* help) {
    RegButton(control, name(control), label, "", help, -1, -1);
  };
  // Adds the "Prefs." prefix, so "UI.Color.Background" is bound as "Prefs.UI.Color.Background".
  // UpdateFromData reads the same colour by the short key, because it asks the preferences object.
  const auto colour = [&](JIXIDS control, const char* key, const char* label, const char* help) {
    RegColorPicker(control, name(control), Bound(std::string("Prefs.") + key), label, help);
  };
  // The version string serves twice: as the value the toggle stores and as the question put to the
  // FBX writer for the help text. The help is therefore worked out once, at registration.
  const auto fbx = [&](JIXIDS control, const char* version, const char* label) {
    toggle(control, "Prefs.File.FBX.Version", label, FbxVersionHelp(version), NJIX::CVal(version));
  };
  const char* const antialias = "Prefs.Viewport.AntialiasMode";

  toggle(JIXID_PREFERENCES_ANTIALIAS_OFF_UI, antialias, "Preferences Anti Aliasing Disabled",
         "Anti aliasing in viewports disabled", NJIX::CVal(0));
  toggle(JIXID_PREFERENCES_ANTIALIAS_ENABLED_UI, antialias, "Preferences Enable Anti Aliasing",
         "Activate anti aliasing in viewports", NJIX::CVal(1));
  toggle(JIXID_PREFERENCES_ANTIALIAS_AUTO_UI, antialias, "Preferences Anti Aliasing Auto",
         "Activate anti aliasing in viewports only if there not much polygons displayed.", NJIX::CVal(2));
  RegDouble(JIXID_PREFERENCES_NEAR_PLANE_UI, name(JIXID_PREFERENCES_NEAR_PLANE_UI), Bound("Prefs.Viewport.NearPlane"),
            "Preferences Near Plane",
            "Near plane clipping distance to eye. Lowest values can create artifacts (z-fighting)",
            0.0010000000149011613, 0.04, 0.0010000000149011613, 0.04, 0.0010000000149011613);
  // The near plane's range ends at 0.04 and this one starts at about 1, so values within the two
  // ranges keep the near plane in front of the far plane without a cross-check.
  RegDouble(JIXID_PREFERENCES_FAR_PLANE_UI, name(JIXID_PREFERENCES_FAR_PLANE_UI), Bound("Prefs.Viewport.FarPlane"),
            "Preferences Far Plane", "Viewport far plane distance from camera", 1.0000000149011612, 40,
            1.0000000149011612, 40, 1.0000000149011612);
  radio(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI, "Trackball", "Orbit Trackball",
        "The viewport will rotate like like a trackball");
  radio(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_VIEW_CENTERED_UI, "ViewCentered", "View Centered Orbit mode",
        "The viewport will rotate around the its center");
  radio(JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_MOUSE_CENTERED_UI, "MouseCentered", "Mouse Centered Orbit Mode",
        "The viewport will rotate around the mouse pointer position");
  path(JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI, "Prefs.Viewport.GridTexturePath", "Grid Texture Path",
       "Image file shown as the tile texture when the texture mode is the texture grid. Clear the text to return to "
       "the built-in numbered grid.");
  button(JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI, "Tile Texture File Browser",
         "Opens a file selector to select a program file name.");
  toggle(JIXID_PREFERENCES_DISPLAY_FRAME_RATE_UI, "Prefs.Viewport.DisplayFPS", "Preferences Enable Frame Rate Display",
         "Activate the frame rate display");
  integer(JIXID_PREFERENCES_INTERACTIVE_DISPLAY_LEVEL_UI, "Prefs.Viewport.InteractiveDisplayLevel",
          "Preferences Interactive Display Level",
          "Display Level=0 nothing displayed while computing. =1 Display each time a an island has been unfolded / "
          "packed.",
          0, 2, 0, 2);
  // A change of this value or of the tile count also reaches OnSpinEvent, which has the texture
  // generated again; storing the preference is not the whole effect.
  integer(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI, "Prefs.Viewport.CheckBoard.Resolution",
          "Checkerboard Texture Resolution", "CheckBoard texture resolution in pixel", 2, 16384, 2, 16384);
  integer(JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_TILE_COUNT_UI, "Prefs.Viewport.CheckBoard.TileCount",
          "Checkerboard Tile Count", "CheckBoard tile count, or repetition", 1, 16384, 1, 16384);
  path(JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI, "Prefs.ExternalTextEditor.Path", "External Text Editor",
       "Your favorite text and script editor program path.");
  button(JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI, "Browse External Text Editor Path",
         "Show a file selector that allows to select your program editor.");
  toggle(JIXID_PREFERENCES_AUTOSAVE_ENABLED_UI, "Prefs.AutoSave.Enabled", "Enabled Auto Save",
         "Auto save feature save your current project into FBX file regularly.");
  path(JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI, "Prefs.AutoSave.FolderPath", "Auto Save Folder Path",
       "Auto save feature will save the backup files into that folder.");
  button(JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI, "Auto Save Folder Path Browser",
         "Opens a file selector to select folder to save backup files into.");
  integer(JIXID_PREFERENCES_AUTOSAVE_TIME_INTERVAL_UI, "Prefs.AutoSave.TimeInterval", "Auto Save Time Interval",
          "Auto save time interval", 1, 1000, 0, 60);
  integer(JIXID_PREFERENCES_AUTOSAVE_FILE_AMOUNT_UI, "Prefs.AutoSave.FileAmount", "Auto Save File Amount",
          "Auto save file amount", 1, 1000, 0, 10);
  integer(JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI, "Prefs.UndoHistorySize", "Preferences Undo History Size",
          "Number of undo steps", 0, 100, 0, 100);
  // Registered without the `path` helper, so this text keeps its write-back binder and is stored
  // without any check by the dialog.
  RegString(JIXID_PREFERENCES_FILE_SAVE_SUFFIX_UI, name(JIXID_PREFERENCES_FILE_SAVE_SUFFIX_UI), Bound("Prefs.FileSuffix"),
            "Preferences File Name Suffix", "File suffix added when saving file.");
  toggle(JIXID_PREFERENCES_RECENT_FILE_LIST_OPEN_3D_UI, "Prefs.RecentListOpen3D",
         "Preferences Recent file list open 3D instead of UVs", "Recent file list open 3D instead of UVs.");
  fbx(JIXID_PREFERENCES_FBX_2010_UI, "FBX201000", "Preferences FBX 2010");
  fbx(JIXID_PREFERENCES_FBX_2011_UI, "FBX201100", "Preferences FBX 2011");
  fbx(JIXID_PREFERENCES_FBX_2012_UI, "FBX201200", "Preferences FBX 2012");
  fbx(JIXID_PREFERENCES_FBX_2013_UI, "FBX201300", "Preferences FBX 2013");
  fbx(JIXID_PREFERENCES_FBX_2014_UI, "FBX201400", "Preferences FBX 2014/2015");
  fbx(JIXID_PREFERENCES_FBX_2016_UI, "FBX201600", "Preferences FBX 2016");
  fbx(JIXID_PREFERENCES_FBX_2017_UI, "", "Preferences FBX 2018");
  toggle(JIXID_PREFERENCES_FBX_USE_UV_SET_NAMES_UI, "Prefs.File.FBX.UseUVSetNames", "Order UV Set by Names",
         "On: every mesh keeps the order of UV sets it has in the FBX file. Off: the UV sets are recreated in the "
         "order TalvoUV shows.");
  toggle(JIXID_PREFERENCES_FBX_PARTIAL_UV_SETS_UI, "Prefs.File.FBX.PartialUVSets", "Enable Partial UV Sets",
         "On: polygons that are not flattened, and their UV nodes, are not exported. Warning: not every 3D program "
         "accepts such partial UV sets.");
  toggle(JIXID_PREFERENCES_FBX_DELETE_UNUSED_UV_SETS_UI, "Prefs.File.FBX.DeleteUnusedUVSets", "Delete Unused UV Sets",
         "On: UV sets without any flattened polygon are not exported; when such a set was the first channel, the "
         "second one takes its place.");
  toggle(JIXID_PREFERENCES_EXPORT_IMPORT_ISLAND_DATA_UI, "Prefs.File.ExportImportIslandData",
         "Export Import Tile and Island Related Data",
         "Export and import tile, island related data such as island groups and island packing properties.");
  toggle(JIXID_PREFERENCES_LOG_WRITE_COMMAND_LOG_UI, "Prefs.Log.WriteCommandLog", "Write Command Log Into File",
         "Write command log into file (for debugging purpose)");
  // This toggle depends on another preference: it is enabled only while the command log is
  // switched on.
  toggle(JIXID_PREFERENCES_LOG_WRITE_GL_DEBUG_LOG_UI, "Prefs.Log.WriteGLDebugLog", "Write OpenGL Debug Into File",
         "Write openGL debug message into file (for debugging purpose)")
      .SetEnableCondition(Bound("Prefs.Log.WriteCommandLog"));
  toggle(JIXID_PREFERENCES_LOG_WRITE_EVENT_LOG_UI, "Prefs.Log.WriteEventLog", "Write Event Log Into File",
         "Write event log into file (for debugging purpose)");
  button(JIXID_PREFERENCES_RESET_UI, "Preferences Reset All Settings", "Reset All TalvoUV Settings.");
  toggle(JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_ON_LEFT_UI, "Prefs.UI.Frame.LayoutOptions.EditModeBarOnLeft",
         "Edit Mode On Left", "Place the edit bar on left");
  toggle(JIXID_PREFERENCES_LAYOUT_OPTIONS_INFO_BAR_ON_TOP_UI, "Prefs.UI.Frame.LayoutOptions.InfoBarOnTop",
         "Info Bar On Top", "Place the Info Bar on top");
  toggle(JIXID_PREFERENCES_LAYOUT_OPTIONS_HORIZONTAL_PANEL_BAR_ON_TOP_UI,
         "Prefs.UI.Frame.LayoutOptions.HorizontalPanelBarOnTop", "Horizontal Panel Bar On Top",
         "Place the Horizontal Panel Bar on top");
  toggle(JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_TWO_COLUMNS_UI,
         "Prefs.UI.Frame.LayoutOptions.EditBarTwoColumns", "Edit Bar in Two Columns",
         "Create the Edit Bar in two columns instead of one");
  RegDouble(JIXID_PREFERENCES_COLOR_CONTRAST_UI, name(JIXID_PREFERENCES_COLOR_CONTRAST_UI),
            Bound("Prefs.UI.Color.Contrast"), "UI Contrast", "Contrast of the UI", 0, 2, 0, 2, 0.1);
  colour(JIXID_PREFERENCES_UI_COLOR_BACKGROUND_UI, "UI.Color.Background", "UI Background Color",
         "UI background color");
  colour(JIXID_PREFERENCES_UI_COLOR_FOREGROUND_UI, "UI.Color.Foreground", "UI Foreground Foreground",
         "UI foreground color");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_SELECTED_UI, "Viewport.Colors.Selected", "Selection Color",
         "Color of selected elements");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_UV_UI, "Viewport.Colors.BackgroundUV", "UV Background Color",
         "UV viewport background color ");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_UP_UI, "Viewport.Colors.Background3DUp",
         "Up Part Background Color", "3D viewport up part gradient color");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_LOW_UI, "Viewport.Colors.Background3DLow",
         "Low Part Background Color", "3D viewport low part gradient color");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_UI, "Viewport.Colors.MeshWire", "Mesh Wire",
         "Mesh wire color when polygons are not displayed");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLYS_UI, "Viewport.Colors.MeshWireOverPolys",
         "Mesh Wire Over Polys", "Mesh wire color when polygons are displayed");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLY_EDGE_MODE_UI,
         "Viewport.Colors.MeshWireOverPolysEdgeMode", "Mesh Wire Over Poly",
         "Mesh wire color when polygons are displayed and the edge is the primitive selection mode");
  colour(JIXID_PREFERENCES_VIEWPORT_COLORS_BORDERS_UI, "Viewport.Colors.MeshBorders", "Mesh MeshBorders",
         "Mesh's borders color");

  // Has to stay after the registrations, since CreateWindow makes its controls from the registered
  // ids. Without a parent the features exist but no window is made here.
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, kTitle);
}

CFeaturePreferences::~CFeaturePreferences()
{
  // The window can outlive this object, and a later close event would then call a method on a
  // destroyed dialog. Unbind finds the handler only if event type, method and object match those
  // given to Bind in CreateWindow, so the two calls have to change together.
  if (wxWindow* window = m_window.get())
    window->Unbind(wxEVT_CLOSE_WINDOW, &CFeaturePreferences::OnCloseEvent, this);
}

// --- texts

std::string CFeaturePreferences::FbxVersionHelp(const std::string& version)
{
  // Used only to ask the writer about versions; no file is exported through it.
  NJIX::FbxExporter probe(nullptr, "");
  // Read before SetFileExportVersion is called, because that call can change the version the probe
  // reports. This is the version named when a requested one is refused.
  const std::string fallback = VersionText(probe.GetFileVersion());
  if (version.empty())
    return "Export FBX files in the default file version of TalvoUV's FBX writer, " + fallback + ".";
  if (!probe.SetFileExportVersion(version))
    return "TalvoUV's FBX writer has no file version for this choice: FBX files are exported in its default file "
           "version, " + fallback + ".";
  // Asks the probe again, so the text gives the version number the writer took rather than the
  // product year printed on the button.
  return "Export FBX files in file version " + VersionText(probe.GetFileVersion()) + ".";
}

// Builds a file dialog filter of "description|patterns" pairs, with the entry for all images
// first. PNG with png, and JPEG with jpg and jpeg, give "Image files
// (*.png;*.jpg;*.jpeg)|*.png;*.jpg;*.jpeg|PNG (*.png)|*.png|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg".
std::string CFeaturePreferences::ImageWildcard(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& formats)
{
  const auto patterns = [](const std::vector<std::string>& extensions) {
    std::string joined;
    // The separator goes in front of every pattern but the first, so the list neither starts nor
    // ends with a semicolon.
    for (const std::string& extension : extensions)
      joined += (joined.empty() ? "*." : ";*.") + extension;
    return joined;
  };
  std::vector<std::string> every;
  std::string entries;
  for (const auto& [name, extensions] : formats) {
    // A format without extensions would add an entry with an empty pattern, so it is left out of
    // both the combined list and the separate entries.
    if (extensions.empty())
      continue;
    every.insert(every.end(), extensions.begin(), extensions.end());
    const std::string list = patterns(extensions);
    entries += "|" + name + " (" + list + ")|" + list;
  }
  const std::string all = patterns(every);
  return "Image files (" + all + ")|" + all + entries;
}

std::vector<std::pair<std::string, std::vector<std::string>>> CFeaturePreferences::DecodedImageFormats()
{
  // The same handlers the texture decoder registers before its first read.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxInitAllImageHandlers();
  std::vector<std::pair<std::string, std::vector<std::string>>> formats;
  // Follows the order of the registered wxImage handlers, which thus becomes the order of the
  // entries in the file dialog.
  for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
    const auto* handler = static_cast<const wxImageHandler*>(node->GetData());
    std::vector<std::string> extensions{NWxText::ToBytes(handler->GetExtension())};
    for (const wxString& alternative : handler->GetAltExtensions())
      extensions.push_back(NWxText::ToBytes(alternative));
    // An empty extension would turn into the pattern "*." later. A handler left with none is still
    // returned, and ImageWildcard then skips it.
    extensions.erase(std::remove(extensions.begin(), extensions.end(), std::string()), extensions.end());
    formats.emplace_back(NWxText::ToBytes(handler->GetName()), std::move(extensions));
  }
  return formats;
}

// --- path checks

std::string CFeaturePreferences::EditorProblem(const std::string& path)
{
  // An empty path counts as valid, so clearing the field is accepted and stored. The folder and
  // texture checks follow the same rule.
  if (path.empty())
    return "";
  std::string reason = KindProblem(path, false);
  // Asked only when the kind is right, so the message names the first obstacle found. A regular
  // file without execute permission for the user, such as one with mode 644, is refused here.
  if (reason.empty() && ::access(path.c_str(), X_OK) != 0)
    reason = "is not a program you may run";
  return reason.empty() ? "" : Refusal("The external text editor must be a program file", path, reason, "editor");
}

std::string CFeaturePreferences::FolderProblem(const std::string& path)
{
  if (path.empty())
    return "";
  std::string reason = KindProblem(path, true);
  // Creating a file in a folder takes both write and search permission, so either one missing is
  // enough to refuse it.
  if (reason.empty() && ::access(path.c_str(), W_OK | X_OK) != 0)
    reason = "is not writable";
  return reason.empty() ? "" : Refusal("The auto-save folder must be a folder you may write in", path, reason,
                                       "auto-save folder");
}

std::string CFeaturePreferences::TextureProblem(const std::string& path) const
{
  if (path.empty())
    return "";
  std::string reason = KindProblem(path, false);
  if (reason.empty() && ::access(path.c_str(), R_OK) != 0)
    reason = "cannot be read";
  CTextureImage image;
  // Decoding comes last, after the cheaper checks, and is skipped once a reason is known. It
  // catches a readable file that is no image, for example a text file renamed to .png. The decoded
  // image is dropped; loading the texture is left to a separate command.
  if (reason.empty() && (!App().GetPort().DecodeImage(path, image) || !image.IsOk()))
    reason = "is not an image TalvoUV reads";
  return reason.empty() ? "" : Refusal("The grid texture must be an image file", path, reason, "grid texture");
}

// Chooses the check by control and reports a refusal in an error box itself, so callers only have
// to act on the result. The ids are grouped as in PathKey, so a path is checked by the rule of the
// preference it will be stored in.
bool CFeaturePreferences::Accept(JIXIDS id, const std::string& path)
{
  std::string problem;
  switch (id) {
  case JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI:
  case JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI:
    problem = TextureProblem(path);
    break;
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI:
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI:
    problem = EditorProblem(path);
    break;
  default:
    problem = FolderProblem(path);
    break;
  }
  if (problem.empty())
    return true;
  App().GetPort().ShowTitledBox(CAppPort::BOX_ERROR, kRefusedTitle, problem);
  return false;
}

// --- window

wxWindow* CFeaturePreferences::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                            const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // Kept for the later users of the window: DataToUI lays it out again and the destructor removes
  // the close handler.
  m_window = window;
  const int margin = GetBorder();
  using namespace NWxFeatureControls;
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* right = new wxBoxSizer(wxVERTICAL);
  // Equal proportions make the two columns share the width evenly, whichever holds more boxes.
  columns->Add(left, 1, wxEXPAND, 0);
  columns->Add(right, 1, wxEXPAND, 0);

  const auto box = [&](wxBoxSizer* column, const wxString& name) {
    // The content takes the box's whole width, so that its rows can stretch to it.
    auto* made =
        new CJIXPanel(wxVERTICAL, window, name, 0, CJIXPanel::STYLE_NO_TOGGLE, wxEXPAND | wxALL, margin);
    column->Add(made, 0, wxEXPAND | wxALL, GetBoxMargin());
    return made;
  };
  // A caption (none when empty), then the controls; a stretching control takes the free width,
  // else a blank does.
  const auto row = [&](CJIXPanel* in, const wxString& caption, std::initializer_list<wxWindow*> controls,
                       wxWindow* stretching) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    if (!caption.empty())
      line->Add(new wxStaticText(in, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    // The blank takes the free width between caption and controls, which pushes number fields and
    // buttons to the right edge of the box.
    if (stretching == nullptr)
      line->AddStretchSpacer(1);
    // `stretching` is matched by pointer and has to be one of `controls`. A pointer that is not in
    // the list would leave the row with neither a blank nor a control to take up the free width.
    for (wxWindow* control : controls)
      line->Add(control, control == stretching ? 1 : 0, wxEXPAND | wxLEFT, margin);
    in->Add(line, 0, wxEXPAND | wxBOTTOM, 2 * margin, CJIXPanel::VISIBILITY_CONTENT);
  };
  const wxSize numberSize(100, -1);
  const auto number = [&](CJIXPanel* in, JIXIDS control, const wxString& caption) {
    row(in, caption, {CreateCtrlInt(*this, in, control, numberSize, 0, "")}, nullptr);
  };
  const auto real = [&](CJIXPanel* in, JIXIDS control, const wxString& caption) {
    row(in, caption, {CreateCtrlDouble(*this, in, control, numberSize, 0, "")}, nullptr);
  };
  // A check box draws its caption at its left and its square at its right, within its own width:
  // it takes the row's, or a long caption would be cut at the box's small minimum width.
  const auto check = [&](CJIXPanel* in, JIXIDS control, const wxString& caption) {
    wxWindow* box = CreateCheckBox(*this, in, control, caption, wxDefaultSize, 0);
    // The same pointer is passed as the only control and as the stretching one, which gives the
    // box the full row.
    row(in, "", {box}, box);
  };
  const auto picker = [&](CJIXPanel* in, JIXIDS control, const wxString& caption) {
    row(in, caption, {CreateColorPicker(*this, in, control, " ", wxDefaultSize, 0)}, nullptr);
  };
  // Does for a group of buttons what `row` does for ready-made controls: it creates them itself,
  // in list order, so the order of the pairs is the order on screen.
  const auto toggles = [&](CJIXPanel* in, const wxString& caption,
                           std::initializer_list<std::pair<JIXIDS, const char*>> buttons) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(in, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    line->AddStretchSpacer(1);
    for (const auto& [control, label] : buttons)
      line->Add(CreateButton(*this, in, control, label, wxDefaultSize, 0), 0, wxEXPAND | wxLEFT, margin);
    in->Add(line, 0, wxEXPAND | wxBOTTOM, 2 * margin, CJIXPanel::VISIBILITY_CONTENT);
  };
  const auto pathField = [&](CJIXPanel* in, JIXIDS control) {
    // Made without a label of its own, since the caption, where there is one, is drawn by `row`.
    return CreateCtrlString(*this, in, control, " ", wxSize(200, -1), CJIXCtrlText::STYLE_NO_LABEL);
  };

  CJIXPanel* views = box(left, "Viewports");
  views->AddSpacer(2 * margin);
  // Created ahead of the row because its pointer is needed twice: as a control and as the one that
  // stretches beside the fixed browse button. The folder and editor rows do the same.
  wxWindow* grid = pathField(views, JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI);
  row(views, "Grid Texture",
      {grid, CreateButton(*this, views, JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI, "...", wxDefaultSize, 0)}, grid);
  number(views, JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI, "Checkerboard Texture Resolution");
  number(views, JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_TILE_COUNT_UI, "Checkerboard Texture Tile Count");
  toggles(views, "Anti-aliasing",
          {{JIXID_PREFERENCES_ANTIALIAS_OFF_UI, "Off"},
           {JIXID_PREFERENCES_ANTIALIAS_ENABLED_UI, "On"},
           {JIXID_PREFERENCES_ANTIALIAS_AUTO_UI, "Auto"}});
  real(views, JIXID_PREFERENCES_NEAR_PLANE_UI, "Near Plane");
  real(views, JIXID_PREFERENCES_FAR_PLANE_UI, "Far Plane");
  toggles(views, "Orbit Mode",
          {{JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_TRACKBALL_UI, "Trackball"},
           {JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_VIEW_CENTERED_UI, "View Centered"},
           {JIXID_PREFERENCES_VIEWPORT_ORBIT_MODE_MOUSE_CENTERED_UI, "Mouse Centered"}});
  check(views, JIXID_PREFERENCES_DISPLAY_FRAME_RATE_UI, "Display Frame Rate");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_UP_UI, "3D Background Up Part");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_3D_LOW_UI, "3D Background Low Part");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_BACKGROUND_UV_UI, "UV Background");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_SELECTED_UI, "Selected");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_BORDERS_UI, "Borders");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_UI, "Wire");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLYS_UI, "Wire Over Polys");
  picker(views, JIXID_PREFERENCES_VIEWPORT_COLORS_MESH_WIRE_OVER_POLY_EDGE_MODE_UI, "Wire Over Polys in Edge Mode");

  CJIXPanel* layout = box(right, "Frame Layout");
  check(layout, JIXID_PREFERENCES_LAYOUT_OPTIONS_EDIT_MODE_BAR_ON_LEFT_UI, "Edit mode toolBar on left");
  check(layout, JIXID_PREFERENCES_LAYOUT_OPTIONS_INFO_BAR_ON_TOP_UI, "Info bar on top");
  check(layout, JIXID_PREFERENCES_LAYOUT_OPTIONS_HORIZONTAL_PANEL_BAR_ON_TOP_UI, "Horizontal panel bar on top");

  CJIXPanel* theme = box(right, "UI");
  picker(theme, JIXID_PREFERENCES_UI_COLOR_BACKGROUND_UI, "Background color");
  picker(theme, JIXID_PREFERENCES_UI_COLOR_FOREGROUND_UI, "Foreground color");

  CJIXPanel* autoSave = box(right, "Auto Save");
  check(autoSave, JIXID_PREFERENCES_AUTOSAVE_ENABLED_UI, "Enabled");
  wxWindow* folder = pathField(autoSave, JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI);
  row(autoSave, "Auto save folder path",
      {folder, CreateButton(*this, autoSave, JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI, "...", wxDefaultSize, 0)},
      folder);
  number(autoSave, JIXID_PREFERENCES_AUTOSAVE_TIME_INTERVAL_UI, "Auto save time interval");
  number(autoSave, JIXID_PREFERENCES_AUTOSAVE_FILE_AMOUNT_UI, "File amount");

  CJIXPanel* misc = box(right, "Miscellaneous");
  misc->AddSpacer(2 * margin);
  wxWindow* editor = pathField(misc, JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI);
  row(misc, "",
      {editor,
       CreateButton(*this, misc, JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI, "...", wxDefaultSize, 0)},
      editor);
  number(misc, JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI, "Undo history size");
  wxWindow* suffix = CreateCtrlString(*this, misc, JIXID_PREFERENCES_FILE_SAVE_SUFFIX_UI, " ", wxSize(100, -1),
                                      CJIXCtrlText::STYLE_NO_LABEL);
  // Nothing stretches in this row, so the field keeps its width of 100 and sits at the right,
  // unlike the path fields.
  row(misc, "File suffix added when saving", {suffix}, nullptr);
  check(misc, JIXID_PREFERENCES_RECENT_FILE_LIST_OPEN_3D_UI, "Recent file list ignore UV data");
  check(misc, JIXID_PREFERENCES_EXPORT_IMPORT_ISLAND_DATA_UI, "Import and export island groups and properties");
  toggles(misc, "FBX compatibility version",
          {{JIXID_PREFERENCES_FBX_2010_UI, "2010"},
           {JIXID_PREFERENCES_FBX_2011_UI, "2011"},
           {JIXID_PREFERENCES_FBX_2012_UI, "2012"},
           {JIXID_PREFERENCES_FBX_2013_UI, "2013"},
           {JIXID_PREFERENCES_FBX_2014_UI, "2014/2015"},
           {JIXID_PREFERENCES_FBX_2016_UI, "2016"},
           {JIXID_PREFERENCES_FBX_2017_UI, "2017/2018"}});
  check(misc, JIXID_PREFERENCES_FBX_USE_UV_SET_NAMES_UI, "FBX Order UV sets by their name");
  check(misc, JIXID_PREFERENCES_FBX_PARTIAL_UV_SETS_UI, "FBX Enable partial UV sets");
  check(misc, JIXID_PREFERENCES_FBX_DELETE_UNUSED_UV_SETS_UI, "FBX Delete unused UV sets");

  CJIXPanel* debug = box(right, "Debug");
  check(debug, JIXID_PREFERENCES_LOG_WRITE_COMMAND_LOG_UI, "Write command log");

  CJIXPanel* settings = box(right, "TalvoUV's settings");
  row(settings, "", {CreateButton(*this, settings, JIXID_PREFERENCES_RESET_UI, "Reset all (irreversible)",
                                  wxDefaultSize, 0)},
      nullptr);

  // The handler is tied to this object, so the destructor has to remove it if the window is still
  // there.
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeaturePreferences::OnCloseEvent, this);
  window->SetSizer(columns);
  // The minimum size is computed from what the sizer holds at this moment, so boxes have to be
  // added before this call to be counted.
  columns->SetSizeHints(window);
  window->Fit();
  return window;
}

void CFeaturePreferences::DataToUI()
{
  // Null until a window has been made, in which case a refresh has nothing to lay out.
  if (wxWindow* window = m_window.get())
    window->Layout();
}

void CFeaturePreferences::OnCloseEvent(wxCloseEvent&)
{
  // Consumed: hidden by its flag, never destroyed.
  Run(JIXID_CMD_SAVE_PREFERENCES, NJIX::CVal());
  // This is what hides the window, through the visible condition set in the constructor. The event
  // is not skipped, so the default handler, which would destroy the frame, does not run.
  SetCommand(kShownFlag, NJIX::CRef(false));
}

// --- control handlers

void CFeaturePreferences::OnCommandEvent(CCommandEvent& event)
{
  // Handles just the controls that need more than storing a value: checked paths, their browsers
  // and the reset button. The other events fall through to the default and do nothing here.
  switch (event.id) {
  case JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI:
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_UI:
  case JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_UI:
    OnPathEntered(event.id, event.text);
    break;
  case JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI:
  case JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI:
  case JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI:
    Browse(event.id);
    break;
  case JIXID_PREFERENCES_RESET_UI:
    Reset();
    break;
  default:
    break;
  }
}

void CFeaturePreferences::OnPathEntered(JIXIDS id, const std::string& typed)
{
  // What is checked is what is loaded and stored: the path with slashes.
  const std::string path = Normalised(typed);
  // Accept has already told the user about a refusal, so what remains is to restore the field and
  // leave without any command.
  if (!Accept(id, path)) {
    // The field shows the kept value again.
    SetFeat(id).DataToUI();
    return;
  }
  const std::string key = PathKey(id);
  // Entering the stored path again issues no set command. The texture load below does not depend
  // on this test, so confirming the same path still reads the image again, for example after it
  // was edited on disk.
  if (CAppData::GetData()->GetString(key) != path)
    SetCommand(key, NJIX::CRef(path));
  // Clearing the texture path only stores the empty value; there is no image to load, so no load
  // command is issued.
  if (id == JIXID_PREFERENCES_TILE_TEXTURE_PATH_UI && !path.empty())
    Run(JIXID_CMD_LOAD_GRID_TEXTURE, NJIX::CVal(path));
}

void CFeaturePreferences::Browse(JIXIDS id)
{
  std::string path;
  // Each browser asks for the kind its check expects: a folder, any file, or a file with one of
  // the extensions that the image handlers know.
  if (id == JIXID_PREFERENCES_AUTOSAVE_FOLDER_PATH_BROWSE_UI)
    path = ChooseFolder("Auto save folder path");
  else if (id == JIXID_PREFERENCES_EXTERNAL_TEXT_EDITOR_PATH_BROWSE_UI)
    path = ChooseFile("Text editor program path", "*");
  else
    path = ChooseFile("Loading a texture file", ImageWildcard(DecodedImageFormats()));
  path = Normalised(path);
  // A cancelled dialog gives an empty path. It has to be caught before Accept, which passes an
  // empty path as valid, or cancelling would clear the stored preference.
  if (path.empty() || !Accept(id, path))
    return;
  if (id == JIXID_PREFERENCES_BROWSE_TILE_TEXTURE_PATH_UI)
    Run(JIXID_CMD_LOAD_GRID_TEXTURE, NJIX::CVal(path));
  // Stored without comparing it with the current value, so picking the same file again still
  // issues the command.
  SetCommand(PathKey(id), NJIX::CRef(path));
}

std::string CFeaturePreferences::ChooseFile(const std::string& message, const std::string& filter)
{
  CApp& app = App();
  // Shortcuts are off while the selector is open, so that keys typed into it do not run commands.
  // Every way out has to pass the call that turns them on again.
  app.EnableHotkeys(false);
  std::string path;
  // A callback, when set, answers in place of the system dialog; like the dialog, it has to return
  // an empty string for a cancelled choice.
  if (chooseFile)
    path = chooseFile(message, filter);
  else
    path = NWxText::ToBytes(wxFileSelector(NWxText::FromBytes(message), "", " ", "", NWxText::FromBytes(filter),
                                           wxFD_OPEN | wxFD_FILE_MUST_EXIST, nullptr));
  app.EnableHotkeys(true);
  return path;
}

std::string CFeaturePreferences::ChooseFolder(const std::string& message)
{
  CApp& app = App();
  // The same bracket as in ChooseFile: shortcuts stay off for as long as the folder selector or
  // its callback is running.
  app.EnableHotkeys(false);
  const std::string path =
      chooseFolder ? chooseFolder(message) : NWxText::ToBytes(wxDirSelector(NWxText::FromBytes(message), ""));
  app.EnableHotkeys(true);
  return path;
}

void CFeaturePreferences::Reset()
{
  // Nothing brings the old preferences back: the user says so first.
  const CAppPort::ANSWERS answer =
      App().GetPort().Ask("Reset all settings",
                          "Reset every TalvoUV preference to its default value? This cannot be undone.", false);
  // Only an explicit yes resets; any other answer leaves the preferences as they are.
  if (answer == CAppPort::ANSWER_YES)
    Run(JIXID_CMD_RESET_PREFS, NJIX::CVal());
}

void CFeaturePreferences::OnSpinEvent(CCommandEvent& event)
{
  // The value comes from the event: its set command is still waiting in the queue.
  const CAppPrefs& prefs = CAppData::GetPrefs();
  // The command takes both numbers though one edit changes just one. The caller passes the edited
  // one from the event and the other from the preferences: a resolution changed to 1024 beside a
  // stored tile count of 8 gives Resolution 1024 and Repetition 8.
  const auto checkerboard = [](int resolution, int repetition) {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Resolution", NJIX::CRef(resolution));
    params.Add("Repetition", NJIX::CRef(repetition));
    Run(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, params);
  };
  switch (event.id) {
  // Hands the new size on to the library by its init command, in addition to the preference. The
  // braces give `params` its own scope, since the later case labels may not jump past its
  // initialisation.
  case JIXID_PREFERENCES_UNDO_HISTORY_SIZE_UI: {
    NJIX::CTaskInitParams params(NJIX::VP_ADDDEFAULT);
    params.Add(NJIX::CVal::PathOf(NJIX::T_INIT_UNDO_HISTORY_SIZE), NJIX::CRef(event.integer));
    Run(JIXID_CMD_INIT_LIB, params);
    break;
  }
  case JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_RESOLUTION_UI:
    checkerboard(event.integer, prefs.GetInt("Viewport.CheckBoard.TileCount"));
    break;
  // The mirror of the case above: here the tile count is the fresh value and the resolution is the
  // stored one.
  case JIXID_PREFERENCES_VIEWPORT_CHECKERBOARD_TILE_COUNT_UI:
    checkerboard(prefs.GetInt("Viewport.CheckBoard.Resolution"), event.integer);
    break;
  default:
    break;
  }
}

// --- theme watch

bool CFeaturePreferences::Skipable()
{
  // The theme follows the preferences while the dialog is hidden too.
  return false;
}

void CFeaturePreferences::ApplyTheme()
{
  // The hook is optional, and without it nothing is applied. UpdateFromData records the values
  // either way, so a hook set later is first called at the next change.
  if (applyTheme)
    applyTheme();
}

// Ignores its argument and reads the preferences directly. Since Skipable returns false, it also
// works while the dialog is hidden, so it returns early when nothing has changed.
void CFeaturePreferences::UpdateFromData(const NJIX::CRef&)
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  const double contrast = prefs.GetDouble("UI.Color.Contrast");
  const auto colour = [&](const char* key) {
    const NJIX::CVal& value = prefs.Get(key);
    // Tested before the conversion so that the exception names the full preference path, such as
    // "Prefs.UI.Color.Background", together with the type found there.
    if (!NJIX::CVal::IsConvertibleTo(value.GetType(), NJIX::VT_VECTOR3D, false))
      throw NJIX::CExBadType(std::string("Prefs.") + key, NJIX::VT_VECTOR3D, value.GetType());
    return value.GetVector3D();
  };
  const NJIX::CVector3 background = colour("UI.Color.Background");
  const NJIX::CVector3 foreground = colour("UI.Color.Foreground");
  // The comparison is exact, without a tolerance, so even the smallest change of one component
  // applies the theme again.
  const auto same = [](const NJIX::CVector3& a, const NJIX::CVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  // A NaN on either side counts as a change. The theme reads all three, so one application
  // follows any number of them changed together (each costs a pass over the whole window).
  if (contrast == m_oldContrast && same(background, m_oldBackground) && same(foreground, m_oldForeground))
    return;
  // The remembered values are updated only after this returns. If applying the theme throws, they
  // stay old, and the next refresh sees the same difference and tries again.
  ApplyTheme();
  m_oldContrast = contrast;
  m_oldBackground = background;
  m_oldForeground = foreground;
}
