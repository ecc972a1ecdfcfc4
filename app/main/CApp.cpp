#include "app/main/CApp.h"

#include "app/base/AppTools.h"
#include "app/base/CAppException.h"
#include "app/base/CAppPort.h"
#include "app/base/NLogText.h"
#include "app/main/CActionThread.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"
#include "lib/core/NStageClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <new>
#include <sstream>
#include <vector>

namespace {

// Writes the whole text to the descriptor, past interruptions; stops at the first failure.
void WriteAll(int fd, const std::string& text)
{
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += std::size_t(written);
  }
}

// Tool modes of the brush tools (density, optimise, protect, pin, unfold, spread, pinch), which
// show the cross-hair.
constexpr int kFirstBrushTool = 5;
constexpr int kLastBrushTool = 11;

// Output key of each library log level, NJIX::CTalvoUV::LOGS 0 to 7.
const char* const kLogLevelKeys[] = {"Debug", "DebugBox", "Info", "Warning", "Error", "InfoBox", "WarningBox", "ErrorBox"};

// Highest built-in mouse preset; "MousePresetMode" above it means the custom bindings.
constexpr int kLastMousePreset = 10;

const char* const kTopoNoteLine = "The problematic vertices are colorized in orange in the viewports (the list is not "
                                  "exhaustive).";
const std::string kTopo3DNote =
    std::string("\n") + kTopoNoteLine + "\n" +
    "As the 3D polygon topology has been corrected inside TalvoUV, you can safely work on your model.\n" +
    "Remark: The correction applied on the 3D polygon topology will not be exported, the vertexes indexes will not "
    "change so that you will not loose compatibility inside your 3D application's data.";
const std::string kTopoUVNote =
    std::string("\n") + kTopoNoteLine + "\n" +
    "As the UV polygon topology has been corrected, you can safely work on your model.\n" +
    "Remark: The 3D polygon topology remains unchanged, there will be no renumbering so that you will not loose "
    "compatibility inside your 3D application's data.";

// Title of the fast-help panel: "Help Select (Polygons)". The transform gizmo, which has no entry in
// the tool names, is named here.
std::string HelpTitle(int toolMode, int elementMode)
{
  const std::string tool = toolMode == CEditMode::TOOL_TRANSFORM
                               ? "Transform"
                               : CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(toolMode));
  std::string element = CEditMode::ElementName(static_cast<CEditMode::ELEMENTMODES>(elementMode));
  if (!element.empty())
    element[0] = char(std::toupper(static_cast<unsigned char>(element[0])));
  return "Help " + tool + " (" + element + "s)";
}

// Version in the preferences file's name: the preferences of another version are another file.
const char* const kPrefsVersion = "0.3.33";
const char* const kPrefsBoxTitle = "Preferences file error";
// A preferences file is a few kilobytes; anything far beyond is no preferences file.
constexpr off_t kMaxPrefsFileSize = 64 * 1024 * 1024;

// Why an open preferences file may not be trusted; "" when it may.
std::string UnsafeReason(int fd)
{
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return "it is not a regular file";
  if (status.st_uid != geteuid())
    return "it belongs to another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "other users may write it";
  if (status.st_size > kMaxPrefsFileSize)
    return "it is far too large";
  return "";
}

// The whole content of an open file; false on a read error.
bool ReadAll(int fd, std::string& content)
{
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    content.append(chunk, std::size_t(got));
    if (content.size() > std::size_t(kMaxPrefsFileSize))
      return false;
  }
}

// Number of UTF-8 characters in `text` (continuation bytes are not counted).
std::size_t CharCount(const std::string& text)
{
  const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  return std::size_t(std::count_if(text.begin(), text.end(), starts));
}

// `text` without its last `count` UTF-8 characters.
std::string DropLastChars(const std::string& text, std::size_t count)
{
  std::size_t end = text.size();
  while (count > 0 && end > 0) {
    --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
      --count;
  }
  return text.substr(0, end);
}

// Clears a flag on every way out of a scope.
class CFlagGuard {
public:
  explicit CFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CFlagGuard() { m_flag = false; }
  CFlagGuard(const CFlagGuard&) = delete;
  CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
  bool& m_flag;
};

}

namespace {

// The three layout preferences of the main window as one text, '1' for each that is on.
std::string LayoutOptionsKey(const CAppPrefs& prefs)
{
  std::string key;
  for (const char* name : {"InfoBarOnTop", "HorizontalPanelBarOnTop", "EditModeBarOnLeft"}) {
    const std::string path = std::string("UI.Frame.LayoutOptions.") + name;
    key += prefs.Exists(path) && prefs.Get(path).GetType() == NJIX::VT_BOOL && prefs.GetBool(path) ? '1' : '0';
  }
  return key;
}

}

CApp::CApp(CAppPort& port) : m_port(port), m_handler(std::make_unique<CCommandHandler>(port))
{
  m_handler->SetIdleStep([this] { OnIdle(); });
  m_handler->SetUIAction([this](JIXIDS id, const NJIX::CVal& params) { return RunScriptedAction(id, params); });
  // Each command line is followed by an empty line.
  m_handler->SetCommandLogWriter([this](const std::string& line) { m_commandLog.W(line, false); });
  SetUIWake([this] { m_port.WakeIdle(); });
  NJIX::CTalvoUV& library = GetLib();
  library.LogCallback = &CApp::LibLogCallback;
  library.SendDataCallback = &CApp::LibSendDataCallback;
  // The main window is first laid out with the default preferences.
  m_appliedLayout = LayoutOptionsKey(GetPrefs());
}

CApp::~CApp()
{
  // A worker waiting for the UI thread would never be joined.
  CloseUIJobs();
  m_handler->Shutdown();
  StopScripts();
  // Released from their waits, the jobs end; one may still start another before it does.
  for (;;) {
    std::vector<std::unique_ptr<CActionThread>> actions;
    {
      std::lock_guard<std::mutex> guard(m_actionsLock);
      actions.swap(m_actions);
    }
    if (actions.empty())
      break;
    actions.clear();
  }
  m_handler.reset();
  if (!m_helpFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_helpFolder, ignored);
  }
}

// --- the idle step

void CApp::OnIdle()
{
  if (m_inIdle || m_workEnded)
    return;
  CFlagGuard guard(m_inIdle);
  // Changes of "Prefs" and "Vars" that a worker handed over.
  RunUIJobs();
  StepQueue();

  const CCommandHandler::CSnapshot now = m_handler->Snapshot();
  UpdateCursor(now.state != CCommandHandler::STATUS_IDLE || now.resultsReady || m_handler->HasPendingCommands());
  m_port.SetProgress(GetLib().GetProgress());

  // A worker that has just ended is published after its post step, in the next call: its output
  // never appears before its Post() and never twice.
  const CCommandHandler::CSnapshot publish = m_handler->Snapshot();
  const bool published = publish.resultsReady && publish.state != CCommandHandler::STATUS_WORKING_THREAD_DONE;
  if (published)
    PublishOutput();
  // In the same call as the publication, before the user can act on the result.
  RunFollowUps();
  // The next queued command starts before the toolkit paints what was just published: the views
  // draw from their own lists while it works, so a run of queued commands waits for no frame.
  if (published && m_handler->GetState() == CCommandHandler::STATUS_PENDING)
    StepQueue();

  if (m_postInitPending && m_port.ViewsReady()) {
    m_port.PostInitialisation();
    m_postInitPending = false;
  }
  TickCommandWatcher();
  if (!m_statusWarning.empty() && !IsBusy())
    m_statusWarning.clear();
}

void CApp::StepQueue()
{
  CCommandHandler& handler = *m_handler;
  CCommandHandler::STATUS state = handler.GetState();
  if (state == CCommandHandler::STATUS_ABORTED) {
    handler.DiscardQueue();
    return;
  }
  if (handler.HasPendingCommands() &&
      (state == CCommandHandler::STATUS_IDLE || state == CCommandHandler::STATUS_PENDING)) {
    handler.SetResultsReady(false);
    handler.ExecuteBuildAndPre();
    // A failed build has its report pending: it is published in this call.
    if (handler.ResultsReady())
      return;
    state = handler.GetState();
  }
  if (state == CCommandHandler::STATUS_BUILT) {
    handler.ExecuteWorkingThread();
  } else if (state == CCommandHandler::STATUS_WORKING_THREAD_DONE) {
    handler.ExecutePost();
    handler.SetStateWithResults(handler.HasPendingCommands() ? CCommandHandler::STATUS_PENDING
                                                             : CCommandHandler::STATUS_IDLE);
  }
}

void CApp::UpdateCursor(bool busy)
{
  const int toolMode = GetEditMode().GetToolMode();
  if (busy == m_lastBusy && toolMode == m_lastToolMode)
    return;
  if (busy)
    m_port.SetCursor(CAppPort::CURSOR_BUSY);
  else if (toolMode >= kFirstBrushTool && toolMode <= kLastBrushTool)
    m_port.SetCursor(CAppPort::CURSOR_CROSS);
  else
    m_port.SetCursor(CAppPort::CURSOR_ARROW);
  m_lastBusy = busy;
  m_lastToolMode = toolMode;
}

// --- publication

void CApp::PublishOutput()
{
  NJIX::CRef output = m_handler->GetCurrentOutput();
  if (!output)
    output = NJIX::CRef(NJIX::VT_TABLE);
  // Waiting posters and library callbacks are released even when a feature throws while the output
  // is published (the exception goes on to the toolkit's hook).
  try {
    NJIX::NStageClock::Mark("publish");
    BaseUpdateFromData(output);
    NJIX::NStageClock::Mark("publish: features updated");
    m_port.Publish(output);
    BaseDataToUI();
    NJIX::NStageClock::Mark("publish: done");
  } catch (...) {
    m_handler->EndPublication(std::move(output));
    throw;
  }
  m_handler->EndPublication(std::move(output));
}

void CApp::UpdateFromData(const NJIX::CRef& output)
{
  if (m_hotkeysEnabled) {
    const NJIX::CTalvoUV& library = GetLib();
    m_port.SetMenuLabel(JIXID_UNDO_UI, "Undo " + library.GetUndoTaskName() + "\tCtrl-Z");
    m_port.SetMenuLabel(JIXID_REDO_UI, "Redo " + library.GetRedoTaskName() + "\tCtrl-Shift-Z");
  }
  if (!output || !output->IsTable())
    return;
  if (output->Exists("LibOutput"))
    LogLibReports(output->Ref("LibOutput"));

  const auto text = [&](const char* key) { return output->GetString(key); };
  if (output->Exists("Error")) {
    m_port.Log(CAppPort::LOG_ERROR, "ERROR: " + text("Error"));
    if (!output->Exists("ErrorBox"))
      m_port.ShowLogWindow();
  }
  if (output->Exists("ErrorBox"))
    m_port.ShowBox(CAppPort::BOX_ERROR, text("ErrorBox"));
  if (output->Exists("Warning"))
    m_port.Log(CAppPort::LOG_WARNING, "WARNING: " + text("Warning"));
  if (output->Exists("WarningBox")) {
    try {
      m_port.ShowBox(CAppPort::BOX_WARNING, text("WarningBox"));
    } catch (const std::exception&) {
      // A comment line: the script log stays a runnable script.
      m_port.Log(CAppPort::LOG_COMMENT, "TRHOW");
    }
  }
  if (output->Exists("Debug"))
    m_port.Log(CAppPort::LOG_DEBUG, text("Debug"));
  if (output->Exists("DebugBox"))
    m_port.ShowBox(CAppPort::BOX_DEBUG, text("DebugBox"));
  if (output->Exists("Info"))
    m_port.Log(CAppPort::LOG_COMMENT, text("Info"));
  if (output->Exists("InfoBox"))
    m_port.ShowBox(CAppPort::BOX_INFO, text("InfoBox"));
  if (output->Exists("InfoNNL"))
    m_port.Log(CAppPort::LOG_COMMENT, text("InfoNNL"));

  if (output->Exists("ObjFilePath")) {
    const std::string path = text("ObjFilePath");
    GetPrefs().SetString("LastLoadedFile") = path;
    m_port.SetFrameTitle(GetPrefs().GetString("LastLoadedFile"));
  }
  if (output->Exists("BBox3D"))
    m_port.FocusOnBox(VIEWPORT_3D, output->GetBox3D("BBox3D"));
  if (output->Exists("BBoxUV"))
    m_port.FocusOnBox(VIEWPORT_UV, output->GetBox3D("BBoxUV"));
}

void CApp::LogLibReports(const NJIX::CRef& reports)
{
  // The topology reports of a mesh that was mended on reading: what was wrong, and for warnings
  // what that means for the user's data.
  const auto topology = [&](const std::string& kind, bool withNotes) {
    std::string report;
    if (reports->Exists(kind + ".Topo3D"))
      report += "in 3D polygons : \n" + reports->GetString(kind + ".Topo3D.Msg") + (withNotes ? kTopo3DNote : "");
    if (reports->Exists(kind + ".TopoUV"))
      report += "in UV polygons : \n" + reports->GetString(kind + ".TopoUV.Msg") + (withNotes ? kTopoUVNote : "");
    return report;
  };
  if (NJIX::CTalvoUV::HasWarning(reports)) {
    m_port.Log(CAppPort::LOG_WARNING, "WARNING: " + NJIX::CTalvoUV::GetWarningString(reports));
    const std::string report = topology("Warning", true);
    if (!report.empty())
      m_port.Log(CAppPort::LOG_WARNING, report);
  }
  if (NJIX::CTalvoUV::HasError(reports)) {
    m_port.Log(CAppPort::LOG_ERROR, "ERROR: " + NJIX::CTalvoUV::GetErrorString(reports));
    const std::string report = topology("Error", false);
    if (!report.empty())
      m_port.Log(CAppPort::LOG_ERROR, report);
  }
}

void CApp::DataToUI()
{
  const CEditMode& editMode = GetEditMode();
  m_port.SetHelpTitle(HelpTitle(editMode.GetToolMode(), editMode.GetElementMode()));

  const CAppPrefs& prefs = GetPrefs();
  if (m_hotkeysEnabled) {
    const std::vector<std::string>& recent = prefs.GetStrings("RecentPaths");
    // A preferences file may hold a longer list: the ids past the eighth belong to other items.
    const std::size_t count = std::min(recent.size(), CAppPrefs::kRecentPathCount);
    for (std::size_t i = 0; i < count; ++i)
      m_port.SetMenuLabel(JIXID_LOAD_RECENT_0_UI + int(i), recent[i].empty() ? "..." : recent[i]);
  }

  const int preset = prefs.GetInt("MousePresetMode");
  if (preset > kLastMousePreset) {
    if (prefs.Exists("CustomMousePreset"))
      m_port.SetMouseBindings(prefs.Get("CustomMousePreset"));
  } else if (preset >= 0) {
    // A negative number from a preferences file names no preset: the bindings stay.
    m_port.SetMousePreset(preset);
  }

  // A switched layout preference moves the bars at once, not at the next shown or hidden window.
  const std::string layout = LayoutOptionsKey(prefs);
  if (layout != m_appliedLayout) {
    m_appliedLayout = layout;
    m_layoutRefresh = true;
  }
  if (m_layoutRefresh) {
    m_port.RefreshLayout();
    m_layoutRefresh = false;
  }
}

// --- library callbacks

CApp& CApp::CurrentApp()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

void CApp::LibLogCallback(std::string text, NJIX::CTalvoUV::LOGS level)
{
  if (level < 0 || level >= NJIX::CTalvoUV::LOGS(std::size(kLogLevelKeys)))
    return;
  const char* const key = kLogLevelKeys[level];
  CCommandHandler& handler = CurrentApp().GetHandler();
  handler.AddToOutput(key, NJIX::CRef(std::move(text)));
  handler.WaitForPublication();
  handler.RemoveFromOutput(key);
}

void CApp::LibSendDataCallback(std::string name, NJIX::CRef data)
{
  CCommandHandler& handler = CurrentApp().GetHandler();
  const bool named = !name.empty();
  const bool hasData = bool(data);
  // The name and the data are published together.
  if (named)
    handler.AddToOutput("LibOutputName", NJIX::CRef(std::move(name)), !hasData);
  if (hasData)
    handler.AddToOutput("LibOutput", std::move(data));
  if (handler.ResultsReady())
    handler.WaitForPublication();
  if (named)
    handler.RemoveFromOutput("LibOutputName");
  if (hasData)
    handler.RemoveFromOutput("LibOutput");
}

void CApp::EnableHotkeys(bool on)
{
  if (on == m_hotkeysEnabled)
    return;
  m_port.EnableMenuAccelerators(on);
  m_hotkeysEnabled = on;
}

// --- entry points

NJIX::CRef CApp::ExecuteCommand(JIXIDS id, const NJIX::CVal& params, bool log, bool, bool dedup)
{
  m_handler->Post(id, params, log, dedup);
  return NJIX::CRef(NJIX::VT_TABLE);
}

NJIX::CRef CApp::PostCommand(JIXIDS id, const NJIX::CVal& params, bool log)
{
  return ExecuteCommand(id, params, log, true, false);
}

NJIX::CRef CApp::BGCommand(JIXIDS id, const NJIX::CVal& params, bool log)
{
  if (m_handler->IsUIThread())
    JIX_CODE_EX("BGCommand waits for the UI thread and cannot run on it");
  std::future<NJIX::CRef> published = m_handler->PostWithTicket(id, params, log);
  NJIX::CRef output;
  try {
    output = published.get();
  } catch (const std::future_error&) {
    // The entry was dropped without an answer: the command produced nothing for us.
  }
  if (!output)
    return NJIX::CRef(NJIX::VT_TABLE);
  if (output->IsTable() && output->Exists("LibOutput"))
    return NJIX::CRef(output->Get("LibOutput").Clone());
  return output;
}

NJIX::CRef CApp::ExecuteCommandTriggerIdleWaitReturn(JIXIDS id, const NJIX::CVal& params, bool log)
{
  m_handler->Post(id, params, log, false);
  while (m_handler->IsBusy()) {
    m_handler->WaitForChange(std::chrono::milliseconds(10));
    OnIdle();
  }
  return NJIX::CRef(NJIX::VT_TABLE);
}

void CApp::ExecuteBG(std::function<void()> job)
{
  auto action = std::make_unique<CActionThread>(m_port, std::move(job));
  std::vector<std::unique_ptr<CActionThread>> finished;
  std::lock_guard<std::mutex> guard(m_actionsLock);
  // Jobs that have returned are joined here, so that the list stays short.
  const auto done = std::partition(m_actions.begin(), m_actions.end(),
                                   [](const std::unique_ptr<CActionThread>& a) { return !a->Finished(); });
  std::move(done, m_actions.end(), std::back_inserter(finished));
  m_actions.erase(done, m_actions.end());
  m_actions.push_back(std::move(action));
}

bool CApp::IsBusy() const
{
  return m_handler->IsBusy() || m_scriptRunning;
}

bool CApp::HasPendingCommands() const
{
  return m_handler->HasPendingCommands();
}

// --- log lines (a long line is cut here: the port may queue it for a while)

void CApp::Log(const std::string& text)
{
  m_port.Log(CAppPort::LOG_PLAIN, NLogText::Cut(text));
}

void CApp::LogC(const std::string& text)
{
  m_port.Log(CAppPort::LOG_COMMENT, NLogText::Cut(text));
}

void CApp::LogD(const std::string& text)
{
  m_port.Log(CAppPort::LOG_DEBUG, NLogText::Cut(text));
}

void CApp::LogW(const std::string& text)
{
  m_port.Log(CAppPort::LOG_WARNING, NLogText::Cut(text));
}

void CApp::LogE(const std::string& text)
{
  m_port.Log(CAppPort::LOG_ERROR, NLogText::Cut(text));
}

std::string CApp::FormatLogLine(CAppPort::LOGS kind, const std::string& text)
{
  if (kind == CAppPort::LOG_PLAIN)
    return text;
  return CStartupLog::CommentLines(text, "-- ") + "\n";
}

// --- failure reports

void CApp::ReportException(bool unhandled)
{
  if (!std::current_exception())
    return;
  try {
    throw;
  } catch (const NJIX::CCodeEx& error) {
    LogE(error.Msg(__FILE__, __LINE__));
    m_port.ShowLogWindow();
  } catch (const NJIX::CEx& error) {
    LogE(error.Msg());
    m_port.ShowLogWindow();
  } catch (const CAppException& error) {
    const std::string report = error.Msg();
    LogE(report);
    m_port.ShowLogWindow();
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, "Frame Error", report);
  } catch (const std::bad_alloc&) {
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, "Exception", "Not enough memory ");
  } catch (const std::exception& error) {
    m_port.ShowTitledBox(CAppPort::BOX_ERROR, "Exception", error.what());
  } catch (...) {
    LogE(unhandled ? "Unhandled exception catch in OnUnhandledException. Save your work in a new file, quit TalvoUV "
                     "and reload it with UV mode"
                   : "Unknown exception catch in OnExceptionInMainLoop. Save your work in a new file, quit TalvoUV "
                     "and reload it with UV mode");
    m_port.ShowLogWindow();
  }
}

bool CApp::OnExceptionInMainLoop()
{
  ReportException(false);
  m_handler->ResetAfterFailure();
  return true;
}

void CApp::OnUnhandledException()
{
  ReportException(true);
  m_handler->ResetAfterFailure();
}

// --- shut-down

void CApp::EndWork()
{
  m_workEnded = true;
  CloseUIJobs();
  m_handler->Shutdown();
  StopScripts(std::chrono::steady_clock::now() + kScriptStopWait);
}

int CApp::OnExit()
{
  CloseUIJobs();
  m_handler->Shutdown();
  if (!StopScripts(std::chrono::steady_clock::now() + kScriptStopWait)) {
    if (m_stuckScriptExit) {
      m_stuckScriptExit();
    } else {
      // The script thread cannot be ended from outside, and the shut-down would wait for it for
      // ever. The stuck thread may hold a stdio lock (a read of standard input, a write to a full
      // pipe): the line goes out through the descriptor, and no stream is flushed.
      const std::string line = "TalvoUV: a script did not stop within " + std::to_string(kScriptStopWait.count()) +
                               " seconds; quitting without it.\n";
      WriteAll(STDERR_FILENO, line);
      std::_Exit(EXIT_FAILURE);
    }
  }
  return 0;
}

// --- preferences

std::string CApp::GetAppDataPath()
{
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  if (folder.empty())
    folder = AppTools::PasswordHome();
  if (folder.empty()) {
    PrefsBox("Sorry, the environment variable HOME is not set, TalvoUV cannot load preferences file");
    return "";
  }
  return folder + "/";
}

std::string CApp::GetPrefFilePath()
{
  const std::string folder = GetAppDataPath();
  if (folder.empty())
    return "";
  return folder + "/.TalvoUVPreferences." + kPrefsVersion + ".txt";
}

void CApp::PrefsBox(const std::string& text)
{
  m_port.ShowTitledBox(CAppPort::BOX_ERROR, kPrefsBoxTitle, text);
}

void CApp::SetPrefsHooks(std::function<void(CAppPrefs&)> beforeSave,
                         std::function<void(const NJIX::CVal&)> applyHotkeys)
{
  m_beforeSavePrefs = std::move(beforeSave);
  m_applyHotkeys = std::move(applyHotkeys);
}

void CApp::LoadPrefs()
{
  const NJIX::CRef prefs = GetData()->Ref("Prefs");
  const std::string path = GetPrefFilePath();
  // Opened for reading only: a file the user may read but not write is still the user's settings.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    CAppPrefs::RestoreDefaults(prefs);
    return;
  }
  const std::string unsafe = UnsafeReason(fd);
  std::string content;
  const bool read = unsafe.empty() && ReadAll(fd, content);
  close(fd);
  if (!unsafe.empty()) {
    PrefsBox("Preferences file : " + path + " was ignored: " + unsafe + ". Default preferences loaded.");
    CAppPrefs::RestoreDefaults(prefs);
    return;
  }
  std::istringstream in(content);
  std::vector<std::string> refused;
  if (read && CAppPrefs::Read(prefs, in, &refused)) {
    if (!refused.empty()) {
      std::string text = "Preferences file : " + path + " holds entries that cannot be used; their default values are "
                                                        "used instead:";
      // A file of thousands of bad entries must still give a box one can read.
      constexpr std::size_t kListed = 20;
      for (std::size_t i = 0; i < std::min(refused.size(), kListed); ++i)
        text += "\n" + refused[i];
      if (refused.size() > kListed)
        text += "\nand " + std::to_string(refused.size() - kListed) + " more.";
      m_port.ShowTitledBox(CAppPort::BOX_WARNING, kPrefsBoxTitle, text);
    }
    if (prefs->Exists("Hotkeys") && m_applyHotkeys)
      m_applyHotkeys(prefs->Get("Hotkeys"));
    return;
  }
  PrefsBox("Preferences file : " + path + " seems corrupted. Default preferences loaded.");
  CAppPrefs::RestoreDefaults(prefs);
}

void CApp::SavePrefs()
{
  if (m_beforeSavePrefs)
    m_beforeSavePrefs(GetPrefs());
  const std::string path = GetPrefFilePath();
  if (path.empty())
    return;
  std::ostringstream text;
  // Every double written back as it was read (the stream's default keeps six digits).
  text.precision(17);
  GetPrefs().WriteTo(text);
  if (!AppTools::ReplaceFile(path, text.str()))
    PrefsBox("Sorry, the preferences file : " + path +
             "  could not be opened for writing. Verify that you have correct access rights.");
}

std::string CApp::IncrementName(std::string name, std::string extension)
{
  if (CharCount(name) <= 3)
    return name;
  const std::string stem = DropLastChars(name, 4);
  if (CharCount(stem) < 4)
    return stem + "001." + extension;
  // Only digits count: with a sign or a blank taken in, "mesh-12" would become "mesh-11", a lower
  // number that can overwrite an earlier file.
  const std::string last = stem.substr(stem.size() - 3);
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    char number[16];
    std::snprintf(number, sizeof number, "%03i", std::stoi(last) + 1);
    return stem.substr(0, stem.size() - 3) + number + "." + extension;
  }
  return stem + "001." + extension;
}

// --- services of the application commands

void CApp::RequestScriptStop()
{
  if (m_scriptRunning)
    m_scriptStop = true;
}

void CApp::SetFrameTitle(const std::string& fileName)
{
  m_port.SetFrameTitle(fileName);
}

void CApp::ShowTexture(TEXTURES slot)
{
  m_port.ShowTexture(int(slot));
}

bool CApp::DecodeImage(const std::string& path, CTextureImage& image)
{
  return m_port.DecodeImage(path, image);
}

void CApp::Quit()
{
  m_quitting = true;
  // Every way out keeps the settings of this run.
  SavePrefs();
  RequestScriptStop();
  m_port.ExitMainLoop();
}
