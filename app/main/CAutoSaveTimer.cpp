#include "app/main/CAutoSaveTimer.h"

#include "app/base/CAppPrefs.h"
#include "app/commands/CCommand.h"
#include "app/main/CApp.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <utility>

namespace {

const char* const kIntervalKey = "AutoSave.TimeInterval";
constexpr int kMinuteMs = 60000;
// The longest period in milliseconds that still fits the timer's int.
constexpr int kMaxIntervalMinutes = std::numeric_limits<int>::max() / kMinuteMs;

}

CAutoSaveTimer::CAutoSaveTimer(CApp& app, CStarter start)
    : m_app(app), m_start(std::move(start)), m_state(std::make_shared<CState>())
{
}

CAutoSaveTimer::~CAutoSaveTimer() = default;

std::string CAutoSaveTimer::FilePath(const std::string& folder, std::uint32_t slot)
{
  return folder + "/TalvoUV_AutoSave_" + std::to_string(slot) + ".fbx";
}

void CAutoSaveTimer::Restart(int periodMs)
{
  m_periodMs = periodMs;
  if (m_start)
    m_start(periodMs);
}

void CAutoSaveTimer::Start()
{
  const NJIX::CVal& interval = CAppData::GetPrefs().Get(kIntervalKey);
  if (interval.GetType() != NJIX::VT_INT)
    throw NJIX::CExBadType(kIntervalKey, NJIX::VT_INT, interval.GetType());
  // Zero or negative minutes would fire at every idle turn; more than the maximum overflows.
  const int minutes = std::clamp(interval.GetInt(), 1, kMaxIntervalMinutes);
  Restart(minutes * kMinuteMs);
}

std::string CAutoSaveTimer::Unwritable(const std::string& folder, const std::string& path)
{
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0)
    return std::strerror(errno);
  if (!S_ISDIR(status.st_mode))
    return "it is not a folder";
  // The writer puts a new file beside the old one and renames it: the folder must take files.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return std::strerror(errno);
  if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return "the auto-save file is no regular file";
  return "";
}

void CAutoSaveTimer::Notify()
{
  if (m_app.IsBusy()) {
    Restart(kBusyPeriodMs);
    return;
  }
  // No triangles, nothing unsaved: an empty mesh is never written.
  if (!CCommand::SomeWorkNeedToBeSaved())
    return;
  const CAppPrefs& prefs = CAppData::GetPrefs();
  if (!prefs.GetBool("AutoSave.Enabled"))
    return;

  std::string folder = prefs.GetString("AutoSave.FolderPath");
  if (folder.empty()) {
    // Looked up once: without a data folder the look-up shows its own box at every call.
    if (!m_dataFolder) {
      m_dataFolder = m_app.GetAppDataPath();
      if (m_dataFolder->empty())
        m_state->failureReported = true;
    }
    folder = *m_dataFolder;
  }
  const std::string path = FilePath(folder, m_slot);
  // Without a data folder the path would name the root folder.
  const std::string reason = folder.empty() ? "there is no data folder (HOME)" : Unwritable(folder, path);
  if (!reason.empty()) {
    if (!m_state->failureReported) {
      m_state->failureReported = true;
      const std::string text = "Auto-save cannot write " + path + ": " + reason +
                               ". Auto-saving goes on and writes again once it can; another folder can be set "
                               "in the preferences (AutoSave.FolderPath).";
      m_app.LogE(text);
      m_app.GetPort().ShowBox(CAppPort::BOX_WARNING, text);
    }
    Start();
    return;
  }

  NJIX::CTaskExportParams params(NJIX::VP_ADDDEFAULT);
  const std::string& version = prefs.GetString("File.FBX.Version");
  if (!version.empty())
    params.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_FBX_COMPATIBILITY), NJIX::CRef(version));
  params.Add("__DontUpdateGUIFilePath", NJIX::CRef(true));
  params.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_PATH), NJIX::CRef(path));
  // A recovery file keeps everything: the island data always, and every UV set (no partial or
  // pruned sets).
  params.Enable(NJIX::T_EXPORT_FILE_UVW_PROPS);
  if (prefs.GetBool("File.FBX.UseUVSetNames"))
    params.Enable(NJIX::T_EXPORT_FILE_FBX_USE_UV_SET_NAMES);

  m_app.LogC("Auto Saving file: " + path);
  // No Lua line: replaying the script log must not write auto-save files.
  std::future<NJIX::CRef> saved = m_app.GetHandler().PostWithTicket(JIXID_CMD_SAVE, params, false);
  m_app.WhenPublished(std::move(saved), [state = std::weak_ptr<CState>(m_state)](const NJIX::CRef& output) {
    // Runs in the idle step that published the save, before the user can act: the user's own
    // file is still unsaved, whatever the save command did with the flag.
    CCommand::UnSavedWork = true;
    const std::shared_ptr<CState> kept = state.lock();
    if (!kept || !output || !output->IsTable())
      return;
    const bool failed = output->Exists("Error") || output->Exists("ErrorBox") ||
                        (output->Exists("LibOutput") && NJIX::CTalvoUV::HasError(output->Ref("LibOutput")));
    // The save command has reported this failure itself.
    kept->failureReported = failed;
  });

  ++m_slot;
  // Compared as unsigned, as the count is stored; a negative count keeps one file.
  const int amount = prefs.GetInt("AutoSave.FileAmount");
  if (amount < 0 || !(m_slot < static_cast<std::uint32_t>(amount)))
    m_slot = 0;
  Start();
}
