// The application's start-up in the core: the command log, the logged steps, the start-up commands,
// the command line's mesh and remote-control file, the post-initialisation step; and the queries
// that panels and canvases ask about the views and the selection.
#include "app/main/CApp.h"
#include "app/main/CFeatureSelectionState.h"

#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/core/NStageClock.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace {

// Takes the program from an opened command log to its first queued commands, then answers
// questions about the viewports and the selection. The start-up commands come first, because later
// steps read the preferences they load. ApplyCommandLine then leaves its results in members and
// application variables: OnPostInit queues the import kept in m_pendingImport, and
// ConfirmStoredRemoteControl looks at the remote-control path before it asks anything. The queries
// at the end change none of this state; they read the layout, the edit mode and the library's
// mesh.
constexpr int kCanvas3DId = 334;
constexpr int kCanvasUVId = 335;
// "Vars.Layout.ViewportsMode": only the 3D view, only the UV view.
constexpr int kOnly3D = 1;
constexpr int kOnlyUV = 2;

// The local time as ctime writes it, without its line end.
std::string LocalTime()
{
  // ctime_r needs room for at least 26 characters and returns null for a time it cannot express;
  // the text is then empty.
  const std::time_t now = std::time(nullptr);
  char buffer[64] = {};
  std::string text = ctime_r(&now, buffer) != nullptr ? buffer : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// Gives an empty string when getcwd fails, for instance when the path with its terminator exceeds
// 4096 bytes or the folder has been removed.
std::string CurrentFolder()
{
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

}

// --- start-up

bool CApp::OpenCommandLog()
{
  // Without a data folder the log would land in whatever folder the program was started from.
  const std::string folder = GetAppDataPath();
  if (folder.empty())
    return false;
  // The file name is appended without a separator, so the folder text has to end with one.
  m_commandLogPath = folder + "CommandLog.lua";
  if (!m_commandLog.OpenFile(m_commandLogPath))
    return false;
  m_commandLog.W("TalvoUV " + NJIX::CTalvoUV::GetLibVersion() + " : Run Time " + LocalTime(), true);
  return true;
}

// The text is logged before the work runs and the OK after it, so when a step throws, the log ends
// with that step's name and no OK. An empty function is allowed and logs the step alone.
void CApp::StartupStep(const std::string& text, const std::function<void()>& work)
{
  m_commandLog.W(text, true);
  NJIX::NStageClock::Mark(text.c_str());
  if (work)
    work();
  m_commandLog.OK();
}

// Runs its steps in a fixed order: the library's initialisation takes UndoHistorySize from the
// preferences, so these must be loaded first. The lambdas may capture by reference because
// StartupStep calls them before it returns.
void CApp::RunStartupCommands(const NJIX::CVal* defaultHotkeys)
{
  StartupStep("JIXID_CMD_LOAD_PREFS...", [&] {
    // The built-in hotkeys are the defaults the file's own override.
    if (defaultHotkeys != nullptr)
      GetData()->Add("Prefs.Hotkeys", NJIX::CRef(defaultHotkeys->Clone()));
    ExecuteCommandTriggerIdleWaitReturn(JIXID_CMD_LOAD_PREFS, NJIX::CVal(NJIX::VT_TABLE), true);
  });
  StartupStep("JIXID_CMD_INIT_LIB...", [&] {
    NJIX::CTaskInitParams params(NJIX::VP_ADDDEFAULT);
    params.Add(NJIX::CVal::PathOf(NJIX::T_INIT_UNDO_HISTORY_SIZE), NJIX::CRef(GetPrefs().GetInt("UndoHistorySize")));
    ExecuteCommandTriggerIdleWaitReturn(JIXID_CMD_INIT_LIB, params, false);
  });
  StartupStep("JIXID_CMD_SET...", [&] {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef(""));
    ExecuteCommandTriggerIdleWaitReturn(JIXID_CMD_SET, params, true);
  });
}

// Reads a preference, so it belongs after RunStartupCommands.
void CApp::LogStartupMessages(const std::string& toolkitVersion)
{
  if (GetPrefs().GetBool("Log.WriteCommandLog")) {
    LogC(LocalTime());
    LogC("Command log is written into file: " + m_commandLogPath);
  }
  StartupStep("Script message...", [&] {
    LogC("wxWidgets Version: " + toolkitVersion);
    LogC("On line Lua 5.2 reference manual: https://www.lua.org/manual/5.2/");
    LogC("Unofficial Lua FAQ: http://lua-users.org/wiki/LuaFaq");
    LogC("DISCLAIMER: The LUA script interface is subject to change.");
    LogC("Current Directory: " + CurrentFolder());
  });
  StartupStep("TalvoUV is Ready Message...", [&] { LogC("TalvoUV " + NJIX::CTalvoUV::GetLibVersion() + " is ready"); });
}

// Gathers the folders where saves may have left temporary files: the data folder, the auto-save
// folder and the parents of the recent, last loaded and given files. Returns the sum of what was
// removed in them.
int CApp::RemoveStaleSaves(const std::string& meshPath)
{
  const CAppPrefs& prefs = GetPrefs();
  const std::string data = GetAppDataPath();
  std::vector<std::string> targets = prefs.GetStrings("RecentPaths");
  targets.push_back(prefs.GetString("LastLoadedFile"));
  targets.push_back(meshPath);
  // The set holds normalised paths, so "/a/./b" and "/a/b" are cleaned once. Normalising is purely
  // textual: symbolic links are not resolved.
  std::set<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    if (!folder.empty())
      folders.insert(std::filesystem::path(folder).lexically_normal().string());
  };
  add(data);
  add(prefs.GetString("AutoSave.FolderPath"));
  // A bare name such as "mesh.fbx" has an empty parent path, which add would drop; "." stands for
  // the current folder instead.
  for (const std::string& target : targets)
    if (!target.empty())
      add(std::filesystem::path(target).parent_path().empty() ? std::string(".")
                                                              : std::filesystem::path(target).parent_path().string());
  int removed = 0;
  for (const std::string& folder : folders)
    removed += NJIX::NJIXTools::RemoveStaleTempFilesIn(folder);
  return removed;
}

// Builds the parameters for a later JIXID_CMD_LOAD and loads nothing itself. The flag rescaleUV
// counts only together with noUVs; when UVs are read it is ignored.
NJIX::CRef CApp::CommandLineImport(const std::string& meshPath, bool noUVs, bool rescaleUV)
{
  using NJIX::CVal;
  NJIX::CTaskImportParams params(NJIX::VP_ADDDEFAULT);
  params.Add(CVal::PathOf(NJIX::T_IMPORT_FILE_PATH), NJIX::CRef(meshPath));
  params.Enable(NJIX::T_IMPORT_FILE_IMPORT_GROUPS);
  params.Add("__Focus", NJIX::CRef(true));
  if (noUVs) {
    params.Enable(NJIX::T_IMPORT_FILE_XYZ);
    if (rescaleUV)
      params.Enable(NJIX::T_IMPORT_NORMALIZE_UVW);
  } else {
    params.Enable(NJIX::T_IMPORT_FILE_XYZ_UVW);
    params.Enable(NJIX::T_IMPORT_FILE_UVW_PROPS);
  }
  // The clone is a value of its own that outlives the local params.
  return NJIX::CRef(params.Clone());
}

// Needs loaded preferences, both for the clean-up and for Load3D.RescaleUV. If several
// remote-control options are set, one wins: commandFile, then commandFileImmediate, then
// commandFileImmediateTemp.
void CApp::ApplyCommandLine(const CCommandLine& options)
{
  RemoveStaleSaves(options.meshPath);
  if (!options.meshPath.empty()) {
    StartupStep("Reading input mesh file parameters...", [&] {
      m_pendingImport =
          CommandLineImport(options.meshPath, options.noUVs, options.noUVs && GetPrefs().GetBool("Load3D.RescaleUV"));
    });
  }
  // For this run only: a path from the command line never becomes the stored preference, which
  // would otherwise run unasked at every later start.
  if (options.commandFile)
    StartRemoteControl(*options.commandFile, false);
  else if (options.commandFileImmediate)
    StartRemoteControl(*options.commandFileImmediate, true);
  else if (options.commandFileImmediateTemp)
    StartRemoteControl(*options.commandFileImmediateTemp, true);
  // Only a -cfit run is a pipeline that ends with its script; -cf and -cfi keep watching.
  SetEndsWithScript(!options.commandFile && !options.commandFileImmediate && options.commandFileImmediateTemp);
}

// Must follow ApplyCommandLine, which sets the variable tested here. Returns true only when the
// user agreed and the stored path was armed; once it is armed, StoredRemoteControlPath gives ""
// and a further call does not ask again.
bool CApp::ConfirmStoredRemoteControl(bool unattended)
{
  const std::string stored = StoredRemoteControlPath();
  // A path of the command line takes the stored one's place; nobody answers in unattended runs.
  if (stored.empty() || unattended || !GetVars().GetString("RemoteControlFile.Path").empty())
    return false;
  const std::string question = "The preferences ask TalvoUV to watch the remote control file\n" + stored +
                               "\nand to run it as a Lua script whenever it changes. Watch it in this session ?";
  // Anything but an explicit yes, such as a closed box, leaves the file unwatched.
  if (m_port.Ask("Remote Control File", question, false) != CAppPort::ANSWER_YES)
    return false;
  ArmStoredRemoteControl();
  return true;
}

// The order of the calls is the order in the queue: both textures, then the mesh. m_pendingImport
// is kept afterwards, so a second call would queue the import again.
void CApp::OnPostInit()
{
  const CAppPrefs& prefs = GetPrefs();
  NJIX::CVal checkerboard(NJIX::VT_TABLE);
  checkerboard.Add("Resolution", NJIX::CRef(prefs.GetInt("Viewport.CheckBoard.Resolution")));
  checkerboard.Add("Repetition", NJIX::CRef(prefs.GetInt("Viewport.CheckBoard.TileCount")));
  ExecuteCommand(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, checkerboard, true, true, false);
  ExecuteCommand(JIXID_CMD_LOAD_GRID_TEXTURE, NJIX::CVal(prefs.GetString("Viewport.GridTexturePath")), true, true,
                 false);
  if (m_pendingImport)
    ExecuteCommand(JIXID_CMD_LOAD, *m_pendingImport, true, true, false);
  // Behind the queued commands: an immediate remote-control run waits until they are done.
  GetCommandWatcher().Start();
  // The callback is optional; calling an empty std::function would throw.
  if (m_startWatcher)
    m_startWatcher();
}

// --- viewport and selection queries

int CApp::EvtToVP(std::optional<int> windowId) const
{
  // The layout outranks the window: in mode 2 an event from window 334 still gives VIEWPORT_UV.
  // The window id decides only when neither single-view mode is set.
  const int mode = GetVars().GetInt("Layout.ViewportsMode");
  if (mode == kOnlyUV)
    return VIEWPORT_UV;
  if (mode == kOnly3D)
    return VIEWPORT_3D;
  // An empty optional equals no int, so a missing window id falls through both tests to
  // VIEWPORT_BOTH, as does the id of any other window.
  if (windowId == kCanvas3DId)
    return VIEWPORT_3D;
  if (windowId == kCanvasUVId)
    return VIEWPORT_UV;
  return VIEWPORT_BOTH;
}

// The text form of the flags from GetWorkingSetFlags, the same source NonEmptySelection uses for
// its test.
std::string CApp::GetWorkingSetString(VIEWPORTS viewport, bool selectionAware, bool forceSelected)
{
  return NJIX::CMultiMeshUV::WorkingSetFlagsToStr(
      static_cast<NJIX::IWS>(GetWorkingSetFlags(viewport, selectionAware, forceSelected)));
}

// Asks the mesh for the ids of the working set and tests whether there are any. Only primitives of
// the edit mode's current type count, so the answer can change with the mode while the selection
// stays the same.
bool CApp::NonEmptySelection(VIEWPORTS viewport, bool forceSelected)
{
  // std::as_const makes the call go through the const GetLib, as this query only reads the mesh.
  const NJIX::CMultiMeshUV& mesh = std::as_const(GetLib()).GetMultiMesh();
  const unsigned flags = GetWorkingSetFlags(viewport, true, forceSelected);
  std::vector<unsigned> ids;
  mesh.GetActivePrimitiveIDs(ids, GetEditMode().GetPrimType(), static_cast<NJIX::IWS>(flags), false);
  return !ids.empty();
}

const std::vector<unsigned>& CApp::GetSelectedPrimIDs()
{
  // Static because the function returns a reference: the empty list has to outlive the call.
  static const std::vector<unsigned> kNone;
  // A cast to a reference throws std::bad_cast if the current data is no CApp, while the pointer
  // cast below yields null for an absent or different feature and leads to the empty list.
  const auto& app = dynamic_cast<const CApp&>(CAppData::Current());
  const auto* cache =
      dynamic_cast<const CFeatureSelectionState*>(app.FindFeatRecursive(JIXID_CUSTOM_SELECTION_STATE_UI));
  return cache != nullptr ? cache->GetSelectedPrimIDs() : kNone;
}

// With CENTER_USER set the centre comes from the two user variables; otherwise it is the one
// stored in m_transformFit, which is not recomputed here and is as current as its last update.
NJIX::CVector2 CApp::GetTransformCenter() const
{
  if (GetEditMode().HasMode(CEditMode::CENTER_USER)) {
    const CAppVars& vars = GetVars();
    return {vars.GetDouble("Transform.UserCenterU"), vars.GetDouble("Transform.UserCenterV")};
  }
  return m_transformFit.center;
}
