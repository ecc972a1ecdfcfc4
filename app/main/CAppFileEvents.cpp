// The file group of the application's command events: opening, reloading, dropped and clipboard
// paths, the recent list, saving under the loaded name, a new name or a new version, and the user
// texture. Each event ends in one posted command; what follows a load or a save (the recent list,
// quitting, a load waiting for a save) waits for that command's published output.
#include "app/base/CAppPrefs.h"
#include "app/commands/CCommand.h"
#include "app/main/CApp.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/io/CMeshIOFBX.h"
#include "lib/params/CTaskParamsIO.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <utility>

namespace {

const char* const kOpenDialogFilterAll = "All files (*.*)|*.*|";
// The OBJ reader and writer are ours, not the FBX layer's: their entry comes first in the dialogs,
// the FBX layer's formats after it.
const char* const kObjFilter = "OBJ files (*.obj)|*.obj|";
const char* const kTextureMessage = "Loading a texture file";
const char* const kTextureFilter = "All files (*.*)|*.*|TIFF files (*.tiff)|*.tiff|PNG files (*.png)|*.png|"
                                   "JPG files (*.jpg)|*.jpg|TGA files (*.tga)|*.tga|BMP files (*.bmp)|*.bmp";
const char* const kClipboardEmpty =
    "You pressed Ctrl-V, but the Clipboard doesn't contain any file path to load.";
const char* const kObjOneSet =
    "OBJ file format store only one UV set, and you currently have more than one. Only the current UVSet will be "
    "saved in that file. If you wish to save all UV Sets, consider using several OBJ files or use FBX file format.";
const char* const kNotSavedNoQuit = "The mesh could not be saved, so TalvoUV did not quit and your work is still "
                                    "here. Save it under another name, or quit without saving.";
const char* const kNotSavedNoLoad = "The mesh could not be saved, so the new mesh was not loaded and your work is "
                                    "still here. Save it under another name, or load without saving.";

const char* const kNoSaveAsDialog =
    "File > Save As shows no file dialog in an unattended run: nothing was saved (scripts save with JixSave).";

bool IsRecentId(int id)
{
  return id >= JIXID_LOAD_RECENT_0_UI && id <= JIXID_LOAD_RECENT_7_UI;
}

// Whether a command's output reports an error, in any of the forms a load or a save gives it: a box,
// a log line, or the task's own report (scripts get no boxes).
bool ReportsError(const NJIX::CRef& output)
{
  if (!output || !output->IsTable())
    return false;
  if (output->Exists("Error") || output->Exists("ErrorBox"))
    return true;
  return output->Exists("LibOutput") && NJIX::CTalvoUV::HasError(output->Ref("LibOutput"));
}

std::string LowerCase(std::string text)
{
  for (char& c : text)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void ReplaceBackslashes(std::string& path)
{
  std::replace(path.begin(), path.end(), '\\', '/');
}

// Switches the hotkeys off while a modal dialog runs its own event loop, so that no key press
// starts a command behind it, and back to how they were afterwards, whatever the answer.
class CHotkeysOff {
public:
  explicit CHotkeysOff(CApp& app) : m_app(app), m_were(app.HotkeysEnabled()) { m_app.EnableHotkeys(false); }
  ~CHotkeysOff() { m_app.EnableHotkeys(m_were); }
  CHotkeysOff(const CHotkeysOff&) = delete;
  CHotkeysOff& operator=(const CHotkeysOff&) = delete;

private:
  CApp& m_app;
  bool m_were;
};

}

// --- paths and names

std::string CApp::CleanPath(std::string path)
{
  ReplaceBackslashes(path);
  path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
  return path;
}

std::string CApp::FileExtension(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart)
    return "";
  return path.substr(dot + 1);
}

std::string CApp::DefaultSaveName(const std::string& lastLoaded, const std::string& suffix)
{
  // Without a loaded file there is nothing to name the save after (not even ".").
  if (lastLoaded.empty())
    return "";
  const std::string ext = FileExtension(lastLoaded);
  const std::string base = lastLoaded.size() < 4 ? lastLoaded : lastLoaded.substr(0, lastLoaded.size() - 4);
  const bool hasSuffix = base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (hasSuffix ? base : base + suffix) + "." + ext;
}

const std::set<std::string>& CApp::ExcludedExtensions()
{
  static const std::set<std::string> excluded{"bvh", "htr", "trc", "asf", "amc", "c3d", "aoa", "mcd", "3ds"};
  return excluded;
}

bool CApp::FileCommandSucceeded(const NJIX::CRef& output)
{
  return output && output->IsTable() && output->Exists("ObjFilePath") && !ReportsError(output);
}

// --- follow-ups of posted commands

void CApp::WhenPublished(std::future<NJIX::CRef> published, std::function<void(const NJIX::CRef&)> then)
{
  m_followUps.push_back({std::move(published), std::move(then)});
}

void CApp::ExecuteThenWarn(JIXIDS id, const NJIX::CVal& params, const std::string& warning)
{
  if (warning.empty()) {
    ExecuteCommand(id, params, true, false, false);
    return;
  }
  WhenPublished(m_handler->PostWithTicket(id, params, true),
                [this, warning](const NJIX::CRef&) { LogW("WARNING: " + warning); });
}

void CApp::ExecuteThenWarn(JIXIDS id, const NJIX::CVal& params,
                           std::function<std::string(const NJIX::CRef& output)> warning)
{
  WhenPublished(m_handler->PostWithTicket(id, params, true), [this, warning = std::move(warning)](const NJIX::CRef& output) {
    if (const std::string text = warning(output); !text.empty())
      LogW("WARNING: " + text);
  });
}

void CApp::RunFollowUps()
{
  if (m_followUps.empty())
    return;
  std::vector<CFollowUp> ready;
  for (auto it = m_followUps.begin(); it != m_followUps.end();) {
    if (it->published.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      ready.push_back(std::move(*it));
      it = m_followUps.erase(it);
    } else {
      ++it;
    }
  }
  // A follow-up may post commands and add follow-ups of its own.
  for (std::size_t i = 0; i < ready.size(); ++i) {
    NJIX::CRef output;
    try {
      output = ready[i].published.get();
    } catch (const std::future_error&) {
      // The entry went without an answer: nothing ran.
    }
    try {
      ready[i].then(output);
    } catch (...) {
      // The others run at the next idle step; the exception goes on to the loop's report.
      std::move(ready.begin() + std::ptrdiff_t(i) + 1, ready.end(), std::back_inserter(m_followUps));
      throw;
    }
  }
}

// --- the events

bool CApp::OnFileEvent(int id)
{
  if (id >= JIXID_LOAD_FILE_SELECTOR_UI && id <= JIXID_LOAD_RECENT_7_UI) {
    LoadFromEvent(id, std::nullopt);
    return true;
  }
  switch (id) {
  case JIXID_SAVE_LOADED_NAME_UI:
  case JIXID_SAVE_AS_UI:
  case JIXID_SAVE_INCREMENT_UI:
    SaveFromEvent(id);
    return true;
  case JIXID_WINDOW_SAVE_AND_QUIT: {
    std::optional<std::future<NJIX::CRef>> saved = SaveFromEvent(id);
    if (!saved) {
      m_port.ShowTitledBox(CAppPort::BOX_WARNING, "Quit", kNotSavedNoQuit);
      return true;
    }
    // Quitting after a failed save would lose the work the user just asked to keep.
    WhenPublished(std::move(*saved), [this](const NJIX::CRef& output) {
      if (FileCommandSucceeded(output))
        PostCommand(JIXID_CMD_QUIT, NJIX::CVal(NJIX::VT_TABLE), true);
      else
        m_port.ShowTitledBox(CAppPort::BOX_WARNING, "Quit", kNotSavedNoQuit);
    });
    return true;
  }
  case JIXID_LOAD_TEXTURE_MAP_UI:
    LoadTextureFromEvent();
    return true;
  default:
    return false;
  }
}

void CApp::LoadDroppedFile(const std::string& path)
{
  LoadFromEvent(JIXID_LOAD_DRAG_N_DROP_UI, path);
}

bool CApp::SaveBeforeLoad()
{
  m_saveBeforeLoad.reset();
  if (!CCommand::SomeWorkNeedToBeSaved())
    return true;
  CAppFileDialogs::ANSWERS answer = CAppFileDialogs::ANSWER_CANCEL;
  if (m_fileDialogs) {
    CHotkeysOff off(*this);
    answer = m_fileDialogs->AskYesNoCancel("Load new mesh", "Save changes before load ?");
  }
  if (answer == CAppFileDialogs::ANSWER_NO)
    return true;
  if (answer == CAppFileDialogs::ANSWER_CANCEL)
    return false;
  std::optional<std::future<NJIX::CRef>> saved = SaveFromEvent(JIXID_SAVE_LOADED_NAME_UI);
  if (!saved) {
    m_port.ShowTitledBox(CAppPort::BOX_WARNING, "Load new mesh", kNotSavedNoLoad);
    return false;
  }
  m_saveBeforeLoad = std::move(saved);
  return true;
}

void CApp::LoadFromEvent(int id, std::optional<std::string> given)
{
  if (!SaveBeforeLoad())
    return;
  std::optional<std::future<NJIX::CRef>> save = std::exchange(m_saveBeforeLoad, std::nullopt);

  const CAppPrefs& prefs = GetPrefs();
  bool withUV = id != JIXID_LOAD_FILE_SELECTOR_UI && id != JIXID_RELOAD_UI;
  std::string path;
  if (given) {
    path = *given;
  } else if (id == JIXID_LOAD_FILE_SELECTOR_UI || id == JIXID_LOAD_UV_FILE_SELECTOR_UI) {
    std::optional<std::string> chosen;
    if (m_fileDialogs) {
      const std::string filter =
          kOpenDialogFilterAll + std::string(kObjFilter) +
          NJIX::CMeshIOFBX::GetAvailableImportFileDescriptors(ExcludedExtensions(), true);
      CHotkeysOff off(*this);
      chosen = m_fileDialogs->AskOpenPath(prefs.GetString("LastLoadedFile"), filter);
    }
    if (!chosen)
      return;
    path = *chosen;
  } else if (IsRecentId(id)) {
    const std::vector<std::string>& recent = prefs.GetStrings("RecentPaths");
    const std::size_t entry = std::size_t(id - JIXID_LOAD_RECENT_0_UI);
    if (entry < recent.size()) {
      path = recent[entry];
      withUV = !prefs.GetBool("RecentListOpen3D");
    }
  } else if (id == JIXID_LOAD_UV_CLIPBOARD_FILE_UI) {
    // A clipboard that cannot be opened says nothing; one without a path says so.
    const std::optional<std::string> text = m_fileDialogs ? m_fileDialogs->ClipboardText() : std::nullopt;
    if (text) {
      path = *text;
      if (path.empty())
        m_port.ShowTitledBox(CAppPort::BOX_INFO, "Load UV failed.", kClipboardEmpty);
    }
  } else {
    path = prefs.GetString("LastLoadedFile");
  }
  path = CleanPath(std::move(path));
  if (path.empty())
    return;

  NJIX::CTaskImportParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::CVal::PathOf(NJIX::T_IMPORT_FILE_PATH), NJIX::CRef(path));
  params.Enable(NJIX::T_IMPORT_FILE_IMPORT_GROUPS);
  if (withUV) {
    params.Enable(NJIX::T_IMPORT_FILE_XYZ_UVW);
    if (prefs.GetBool("File.ExportImportIslandData"))
      params.Enable(NJIX::T_IMPORT_FILE_UVW_PROPS);
  } else {
    params.Enable(NJIX::T_IMPORT_FILE_XYZ);
    if (prefs.GetBool("Load3D.RescaleUV"))
      params.Enable(NJIX::T_IMPORT_NORMALIZE_UVW);
  }
  const std::string& upAxis = prefs.GetString("Import.UpAxis");
  if (upAxis != "y")
    params.Add(NJIX::CVal::PathOf(NJIX::T_IMPORT_FILE_UP_AXIS), NJIX::CRef(upAxis));
  if (prefs.GetBool("File.FBX.UseUVSetNames"))
    params.Enable(NJIX::T_IMPORT_FILE_FBX_USE_UV_SET_NAMES);
  params.Enable("__Focus");

  // The recent list takes the path only once the file was read: a path that fails stays out.
  auto post = [this, path, params = NJIX::CRef(params.Clone())] {
    WhenPublished(GetHandler().PostWithTicket(JIXID_CMD_LOAD, *params, true), [this, path](const NJIX::CRef& output) {
      if (!FileCommandSucceeded(output))
        return;
      GetPrefs().PutNewRecentPath(path);
      RelabelRecentMenu();
    });
  };
  if (!save) {
    post();
    return;
  }
  // The user asked to save first: a load after a failed save would replace the work unsaved.
  WhenPublished(std::move(*save), [this, post](const NJIX::CRef& output) {
    if (FileCommandSucceeded(output))
      post();
    else
      m_port.ShowTitledBox(CAppPort::BOX_WARNING, "Load new mesh", kNotSavedNoLoad);
  });
}

std::optional<std::future<NJIX::CRef>> CApp::SaveFromEvent(int id)
{
  const NJIX::CTalvoUV& library = GetLib();
  if (library.GetMultiMesh().GetPolysNB() == 0) {
    m_port.ShowTitledBox(CAppPort::BOX_INFO, "Nothing to save", "No mesh loaded. Please load a mesh.");
    return std::nullopt;
  }
  CAppPrefs& prefs = GetPrefs();
  const std::string lastLoaded = prefs.GetString("LastLoadedFile");
  const std::string ext = FileExtension(lastLoaded);
  if ((ext == "obj" || ext == "OBJ") && library.GetTable("UVSets").Size() > 1)
    m_port.ShowTitledBox(CAppPort::BOX_INFO, "OBJ and UVSets", kObjOneSet);

  std::string name = DefaultSaveName(lastLoaded, prefs.GetString("FileSuffix"));
  std::string descriptor;
  if (id == JIXID_SAVE_AS_UI) {
    if (!m_fileDialogs)
      return std::nullopt;
    // Nobody is there to choose a file: a silent no-op would look like a save.
    if (IsUnattended()) {
      m_port.ShowBox(CAppPort::BOX_WARNING, kNoSaveAsDialog);
      return std::nullopt;
    }
    const std::set<std::string>& excluded = ExcludedExtensions();
    const std::string& preset = GetVars().GetString("File.DefaultSaveDescriptor");
    // Entry 0 is OBJ, entry i + 1 the FBX layer's writer i; no writer found: the dialog starts on OBJ.
    const int writerIndex = preset.empty()
                                ? NJIX::CMeshIOFBX::GetExportFileDescriptorIndexByExt(excluded, LowerCase(ext))
                                : NJIX::CMeshIOFBX::GetExportFileDescriptorIndex(excluded, preset);
    const int filterIndex = writerIndex >= 0 ? writerIndex + 1 : 0;
    const std::size_t slash = lastLoaded.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : lastLoaded.substr(0, slash);
    std::string stem = slash == std::string::npos ? lastLoaded : lastLoaded.substr(slash + 1);
    if (!ext.empty())
      stem.resize(stem.size() - ext.size() - 1);
    std::optional<CAppFileDialogs::CSaveChoice> choice;
    {
      CHotkeysOff off(*this);
      choice = m_fileDialogs->AskSavePath(
          folder, stem, kObjFilter + NJIX::CMeshIOFBX::GetAvailableExportFileDescriptors(excluded, true),
          filterIndex);
    }
    if (!choice)
      return std::nullopt;
    name = choice->path;
    ReplaceBackslashes(name);
    const std::vector<std::string> descriptors = NJIX::CMeshIOFBX::GetAvailableExportFileDescriptors(excluded);
    const int writer = choice->filterIndex - 1;
    if (writer >= 0 && std::size_t(writer) < descriptors.size())
      descriptor = descriptors[std::size_t(writer)];
    // A name typed without an extension takes the chosen entry's, so the writer is the one chosen.
    const std::size_t nameStart = name.find_last_of('/') + 1;
    if (name.find('.', nameStart) == std::string::npos && !name.empty() && nameStart < name.size())
      name += choice->filterIndex == 0 ? ".obj" : descriptor.empty() ? "" : ".fbx";
  }
  if (id == JIXID_SAVE_INCREMENT_UI && !name.empty())
    name = IncrementName(name, ext);
  if (name.empty())
    return std::nullopt;

  prefs.PutNewRecentPath(name);
  RelabelRecentMenu();

  NJIX::CTaskExportParams params(NJIX::VP_ADDDEFAULT);
  const std::string& version = prefs.GetString("File.FBX.Version");
  if ((ext == "fbx" || ext == "FBX") && !version.empty())
    params.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_FBX_COMPATIBILITY), NJIX::CRef(version));
  params.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_PATH), NJIX::CRef(name));
  if (prefs.GetBool("File.ExportImportIslandData"))
    params.Enable(NJIX::T_EXPORT_FILE_UVW_PROPS);
  if (!descriptor.empty())
    params.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_FBX_FORMAT_DESCRIPTOR), NJIX::CRef(descriptor));
  if (prefs.GetBool("File.FBX.UseUVSetNames"))
    params.Enable(NJIX::T_EXPORT_FILE_FBX_USE_UV_SET_NAMES);
  if (prefs.GetBool("File.FBX.PartialUVSets"))
    params.Enable(NJIX::T_EXPORT_FILE_FBX_PARTIAL_UV_SETS);
  if (prefs.GetBool("File.FBX.DeleteUnusedUVSets"))
    params.Enable(NJIX::T_EXPORT_FILE_FBX_DELETE_UNUSED_UV_SETS);
  return GetHandler().PostWithTicket(JIXID_CMD_SAVE, params, true);
}

void CApp::LoadTextureFromEvent()
{
  std::string path;
  if (m_fileDialogs) {
    CHotkeysOff off(*this);
    path = m_fileDialogs->AskTexturePath(kTextureMessage, kTextureFilter);
  }
  ReplaceBackslashes(path);
  if (!path.empty())
    PostCommand(JIXID_CMD_LOAD_USER_TEXTURE, NJIX::CVal(path), true);
}

void CApp::RelabelRecentMenu()
{
  const std::vector<std::string>& recent = GetPrefs().GetStrings("RecentPaths");
  const std::size_t count = std::min(recent.size(), CAppPrefs::kRecentPathCount);
  for (std::size_t i = 0; i < count; ++i)
    m_port.SetMenuLabel(JIXID_LOAD_RECENT_0_UI + int(i), recent[i].empty() ? "..." : recent[i]);
}
