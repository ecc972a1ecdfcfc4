/*
 * Moves Lua text between the window's editor, script files and the script thread, and posts the
 * window's preference changes. Commands enter at OnCommand; those of buttons and toggles pass
 * OnControl first, which drops them while the application is busy. Saving the editor and running
 * it whole both trim the last line in the same way, so the file and the run get the same text. Two
 * files are kept apart: execute commands and an auto-saving close write the user script, while
 * Open, Save and Save As work on the current script path. Without a view, these operations do
 * nothing and report failure.
 */
#include "app/scripting/CScriptLog.h"

#include "app/base/AppTools.h"
#include "app/base/NProcess.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandWatcherTimer.h"
#include "app/scripting/CScriptHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

const char* const kUserScriptName = "/userScript.lua";

// The lines that end with a line end: an editor whose text ends with one shows an empty last line,
// which is not written (else every load and save would add a blank line to the file).
std::vector<std::string> ScriptLines(std::vector<std::string> lines)
{
  // Just one empty line goes: {"a", "", ""} becomes {"a", ""}, which is written as "a\n\n". The
  // parameter is a copy, so the caller's lines stay as they were.
  if (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

// Hotkeys off while a selector is open, back as they were afterwards (also when it throws).
class CHotkeysOff {
public:
  // The old state is read before the body switches the hotkeys off. If they were off already, the
  // destructor leaves them off.
  explicit CHotkeysOff(CScriptHost& app) : m_app(app), m_was(app.HotkeysEnabled()) { m_app.EnableHotkeys(false); }
  ~CHotkeysOff() { m_app.EnableHotkeys(m_was); }
  CHotkeysOff(const CHotkeysOff&) = delete;
  CHotkeysOff& operator=(const CHotkeysOff&) = delete;

private:
  CScriptHost& m_app;
  bool m_was;
};

}

CScriptLog::CScriptLog(CScriptHost& app) : m_app(app)
{
  SetLabel("Script and Log");
  const auto button = [this](JIXIDS id, const std::string& label, const std::string& help) {
    RegButton(id, NJixIds::MacroName(id), label, "", help, -1, -1);
  };
  button(JIXID_SCRIPT_CLEAR_UI, "Clear Script", "Clear the script");
  button(JIXID_SCRIPT_EXECUTE_UI, "Execute Script", "Execute current script");
  button(JIXID_SCRIPT_EXECUTE_SELECTED_UI, "Execute Selected Script", "Execute the selected part of the script");
  button(JIXID_LOG_CLEAR_UI, "Clear Log", "Clear log text");
  button(JIXID_LOG_REEXECUTE_SELECTED_UI, "Re-execute Selected Log Text", "Re-execute the selected part of the log");
  // This field and the browse button share one preference: the button posts the chosen path there
  // and does not touch the field itself.
  RegString(JIXID_REMOTE_CONTROL_FILE_PATH_UI, NJixIds::MacroName(JIXID_REMOTE_CONTROL_FILE_PATH_UI),
            NJIX::CRef(new CBinder("Prefs.RemoteControlFilePath", NJIX::CVal())), "Remote Control File Path",
            "Remote Control File Path");
  button(JIXID_REMOTE_CONTROL_EXECUTE_UI, "Execute Now", "Execute the remote control file now");
  button(JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI, "Browse Remote Control File", "Remote Control File Path");
  RegToggle(JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI, NJixIds::MacroName(JIXID_REMOTE_CONTROL_MONITORING_ENABLE_UI),
            NJIX::CRef(new CBinder("Prefs.RemoteControlFileMonitoringOn", NJIX::CVal())),
            "Remote Control File Enabled",
            "", "Activate the remote control by file. When enabled, TalvoUV will execute the macro command file each "
                "time the date of the file change.",
            -1, -1);
}

// --- files

std::string CScriptLog::UserScriptPathFor(const char* home, const std::string& passwordHome)
{
  std::string folder = home != nullptr ? home : "";
  if (folder.empty())
    folder = passwordHome;
  if (folder.empty())
    return "";
  // Trailing slashes go because the appended name brings its own: "/home/u//" gives
  // "/home/u/userScript.lua". The loop leaves a lone "/" standing, which is then cleared, so a
  // root home gives "/userScript.lua" and not "//userScript.lua".
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder == "/")
    folder.clear();
  return folder + kUserScriptName;
}

std::string CScriptLog::UserScriptPath()
{
  const char* home = std::getenv("HOME");
  // The password database is asked only when HOME is unset or empty; otherwise its answer would go
  // unused.
  return UserScriptPathFor(home, home != nullptr && *home != '\0' ? std::string() : AppTools::PasswordHome());
}

bool CScriptLog::LoadScript(const std::string& path, std::string& text)
{
  if (path.empty())
    return false;
  // Not blocking: a FIFO in the file's place must not hang the interface.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat status {};
  std::string content;
  // The type is checked on the open descriptor, not on the path, so the file tested is the very
  // one that is read. For any other type the loop is skipped and the descriptor is still closed
  // below.
  bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  char buffer[65536];
  while (read) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before it read anything, so the read is simply repeated.
    if (got < 0 && errno == EINTR)
      continue;
    // Zero means the end of the file, a negative count an error. After an error the part already
    // read is dropped, because `text` is assigned only once the whole file is in.
    if (got <= 0) {
      read = got == 0;
      break;
    }
    content.append(buffer, std::size_t(got));
  }
  close(fd);
  if (!read)
    return false;
  text = std::move(content);
  return true;
}

bool CScriptLog::SaveScript(const std::string& path, const std::vector<std::string>& lines)
{
  if (path.empty())
    return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file)
    return false;
  for (const std::string& line : ScriptLines(lines))
    file << line << '\n';
  // Buffered bytes may be written only at this point, so a full disk can show up as late as here.
  // That is why the stream is tested after the close and not before.
  file.close();
  return !file.fail();
}

std::string CScriptLog::JoinLines(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : ScriptLines(lines))
    text += line + "\n";
  return text;
}

bool CScriptLog::SaveUserScript() const
{
  // Without a home folder the path is "", which SaveScript refuses, so that case needs no test
  // here.
  return m_view != nullptr && SaveScript(UserScriptPath(), m_view->EditorLines());
}

bool CScriptLog::LoadUserScript()
{
  std::string text;
  if (m_view == nullptr || !LoadScript(UserScriptPath(), text))
    return false;
  m_view->SetEditorText(text);
  return true;
}

bool CScriptLog::OpenScript()
{
  const std::string path = Choose(CScriptLogView::CHOOSE_OPEN_SCRIPT, "");
  if (path.empty())
    return false;
  m_scriptPath = path;
  std::string text;
  if (!LoadScript(path, text))
    return false;
  // The view needs no null test: Choose answers "" without one, and an empty path has already
  // returned.
  m_view->SetEditorText(text);
  return true;
}

bool CScriptLog::SaveScriptAs()
{
  std::string path = Choose(CScriptLogView::CHOOSE_SAVE_SCRIPT, "");
  std::replace(path.begin(), path.end(), '\\', '/');
  // The order of the tests matters: a non-empty path proves that there is a view, so the editor is
  // read only then. A cancelled selector or a failed write leaves the current path unchanged.
  if (path.empty() || !SaveScript(path, m_view->EditorLines()))
    return false;
  m_scriptPath = path;
  return true;
}

bool CScriptLog::Save()
{
  if (m_scriptPath.empty())
    return SaveScriptAs();
  return m_view != nullptr && SaveScript(m_scriptPath, m_view->EditorLines());
}

// --- runs and commands

bool CScriptLog::RunScript(const std::string& text)
{
  // True means that the text was handed to ExecuteLUA, not that the script succeeded; errors of
  // the run go to the log.
  if (m_app.IsBusy())
    return false;
  m_app.ExecuteLUA(text);
  return true;
}

void CScriptLog::OnCommand(int id)
{
  if (m_view == nullptr)
    return;
  switch (id) {
  case JIXID_SCRIPT_CLEAR_UI:
    // With a selection, only the selected text is removed; otherwise the whole editor is emptied.
    if (m_view->EditorHasSelection())
      m_view->DeleteEditorSelection();
    else
      m_view->SetEditorText("");
    break;
  case JIXID_SCRIPT_EXECUTE_UI:
    // The whole editor is saved before either kind of run, even if only a selection is executed.
    // The result is not looked at, so a failed save does not keep the script from running.
    SaveUserScript();
    RunScript(JoinLines(m_view->EditorLines()));
    break;
  case JIXID_SCRIPT_EXECUTE_SELECTED_UI:
    SaveUserScript();
    RunScript(m_view->EditorSelection());
    break;
  case kMenuOpen:
    OpenScript();
    break;
  case kMenuSave:
    Save();
    break;
  case kMenuSaveAs:
    SaveScriptAs();
    break;
  case JIXID_LOG_REEXECUTE_SELECTED_UI:
    RunScript(m_view->LogSelection());
    break;
  case JIXID_LOG_CLEAR_UI:
    m_view->ClearLog();
    break;
  case JIXID_REMOTE_CONTROL_BROWSE_FILE_PATH_UI: {
    const std::string path = Choose(CScriptLogView::CHOOSE_REMOTE_CONTROL_FILE, " ");
    // Cancelling gives "", and then nothing is posted, so the stored path survives.
    if (!path.empty())
      PostSet("Prefs.RemoteControlFilePath", NJIX::CRef(path));
    break;
  }
  case JIXID_REMOTE_CONTROL_EXECUTE_UI:
    m_app.GetCommandWatcher().ForceExecution();
    break;
  default:
    break;
  }
}

void CScriptLog::OnControl(int id)
{
  if (!m_app.IsBusy())
    OnCommand(id);
}

void CScriptLog::OnClose()
{
  // The save does not pass through OnControl, so it also happens while a script is running.
  if (m_view != nullptr && m_view->AutoSave())
    SaveUserScript();
  PostSet("Prefs.UI.Display.ScriptLog", NJIX::CRef(false));
}

// --- links

bool CScriptLog::IsWebLink(const std::string& url)
{
  const auto startsWith = [&](const std::string& scheme) {
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
  };
  if (!startsWith("http://") && !startsWith("https://"))
    return false;
  // A blank or control byte would not be part of a detected link: such a text is no plain address.
  return std::none_of(url.begin(), url.end(), [](char c) {
    // The cast keeps UTF-8 bytes from 0x80 up positive; as negative chars they would count as
    // control characters and be refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

void CScriptLog::OpenLink(const std::string& url) const
{
  if (!IsWebLink(url)) {
    m_app.LogW("Only web addresses (http, https) open from the log: " + url);
    return;
  }
  // The address has passed IsWebLink and so starts with "http", which means the opener cannot take
  // it for an option. An empty answer means that the start reported no failure.
  const std::string failure = NProcess::StartDetached({"xdg-open", url});
  if (!failure.empty())
    m_app.LogW("Couldn't open the web browser: " + failure);
}

// --- helpers

std::string CScriptLog::Choose(CScriptLogView::CHOICES choice, const std::string& defaultName) const
{
  if (m_view == nullptr)
    return "";
  // The guard lives until the selector has returned its path, so the hotkeys stay off for as long
  // as it is open.
  CHotkeysOff off(m_app);
  return m_view->ChooseFile(choice, defaultName);
}

void CScriptLog::PostSet(const std::string& path, NJIX::CRef value) const
{
  m_app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
}
