// The application's scripts: the script threads and the remote-control file.
#include "app/base/CAppData.h"
#include "app/main/CApp.h"
#include "app/scripting/Clua.h"
#include "lib/core/CEx.h"

#include <chrono>
#include <iterator>
#include <new>

void CApp::ExecuteLUA(std::string script)
{
  std::unique_ptr<CScriptThread> thread;
  try {
    // The feature tree belongs to this thread: the script gets the names as they are now.
    std::vector<Clua::CFeatureName> features = Clua::RootFeatures(*this);
    thread = std::make_unique<CScriptThread>(
        *this, std::move(script),
        [this, features = std::move(features)](const std::string& text) {
          return Clua::ExecuteScript(*this, text, features, Clua::ScriptLimits());
        });
  } catch (const std::bad_alloc&) {
    throw NJIX::CEx("Couldn't create thread for script");
  }
  StartScriptThread(std::move(thread));
}

void CApp::StartScriptThread(std::unique_ptr<CScriptThread> thread)
{
  std::vector<std::unique_ptr<CScriptThread>> finished;
  std::lock_guard<std::mutex> guard(m_scriptsLock);
  // Runs that have ended are joined here, so that the list stays short.
  for (auto& script : m_scripts)
    if (script->Finished())
      finished.push_back(std::move(script));
  std::erase(m_scripts, nullptr);
  // A stop meant for an earlier script must not end this one. Busy from here on: a watcher tick
  // between this call and the thread's start must not start a second script.
  m_scriptStop = false;
  SetScriptRunning(true);
  try {
    thread->Start();
  } catch (...) {
    SetScriptRunning(false);
    throw;
  }
  m_scripts.push_back(std::move(thread));
}

void CApp::StopScripts()
{
  StopScripts(std::chrono::steady_clock::time_point::max());
}

bool CApp::StopScripts(std::chrono::steady_clock::time_point deadline)
{
  m_scriptAbort = true;
  m_scriptStop = true;
  std::vector<std::unique_ptr<CScriptThread>> scripts;
  {
    std::lock_guard<std::mutex> guard(m_scriptsLock);
    scripts.swap(m_scripts);
  }
  // Each ends at its next hook, feature call or pattern step (the queue answers at once now).
  bool stopped = true;
  for (auto& script : scripts)
    stopped = script->WaitFinished(deadline) && stopped;
  if (stopped)
    return true;
  // Destroying one that runs would wait for it: kept for the destructor.
  std::lock_guard<std::mutex> guard(m_scriptsLock);
  for (auto& script : scripts)
    m_scripts.push_back(std::move(script));
  return false;
}

void CApp::ScriptEnded(bool completed)
{
  if (!EndsWithScript())
    return;
  m_port.CallOnUI([this, completed] {
    if (m_quitting)
      return;
    if (!completed) {
      m_exitStatus = 1;
      LogE("ERROR: the unattended run ends: its script did not run to its end.");
    }
    Quit();
  });
}

void CApp::StartRemoteControl(const std::string& path, bool immediate)
{
  CAppVars& vars = GetVars();
  vars.SetString("RemoteControlFile.Path") = path;
  if (immediate)
    vars.SetBool("RemoteControlFile.ImmediateOn") = true;
}

std::string CApp::StoredRemoteControlPath() const
{
  const CAppPrefs& prefs = GetPrefs();
  if ((m_watcher && m_watcher->IsStoredPathArmed()) || !prefs.Exists("RemoteControlFilePath") ||
      !prefs.Exists("RemoteControlFileMonitoringOn") || !prefs.GetBool("RemoteControlFileMonitoringOn"))
    return "";
  return prefs.GetString("RemoteControlFilePath");
}

void CApp::ArmStoredRemoteControl()
{
  GetCommandWatcher().ArmStoredPath(true);
}

CCommandWatcherTimer& CApp::GetCommandWatcher()
{
  if (!m_watcher)
    m_watcher = std::make_unique<CCommandWatcherTimer>(*this);
  return *m_watcher;
}

void CApp::TickCommandWatcher()
{
  if (m_watcher)
    m_watcher->Poll(std::chrono::steady_clock::now());
}
