/*
 * Runs one script on its own thread and turns whatever escapes it into a log line. Start launches
 * Entry, which raises the application's script state, calls the runner, lowers the state again and
 * only then marks itself finished. WaitFinished sleeps on that mark, and the destructor joins the
 * thread.
 */
#include "app/scripting/CScriptThread.h"

#include "app/base/CAppException.h"
#include "app/base/CAppPort.h"
#include "app/commands/CCommand.h"
#include "app/scripting/CScriptHost.h"
#include "app/scripting/Clua.h"
#include "lib/core/CEx.h"
#include "lib/core/NStageClock.h"

#include <new>
#include <system_error>

CScriptThread::CScriptThread(CScriptHost& app, std::string script, CRunner runner)
    : m_app(app), m_script(std::move(script)), m_runner(std::move(runner))
{
}

CScriptThread::~CScriptThread()
{
  // Destroying a std::thread that is still joinable ends the process. Joining here also keeps the
  // members alive for as long as Entry uses them.
  if (m_thread.joinable())
    m_thread.join();
}

void CScriptThread::Start()
{
  try {
    // Call this once per object: assigning over a thread that is still joinable ends the process.
    m_thread = std::thread([this] { Entry(); });
  } catch (const std::system_error&) {
    throw NJIX::CEx("Couldn't run thread for script");
  }
}

bool CScriptThread::WaitFinished(std::chrono::steady_clock::time_point deadline)
{
  std::unique_lock<std::mutex> lock(m_finishedLock);
  return m_finishedChanged.wait_until(lock, deadline, [this] { return m_finished.load(); });
}

void CScriptThread::Entry()
{
  NJIX::NStageClock::Mark("script");
  CCommand::ErrorBoxEnabled = false;
  m_app.SetScriptRunning(true);
  bool completed = false;
  const auto fail = [&](const std::string& text, bool showLog) {
    m_app.LogE(Clua::kErrorPrefix + text);
    if (showLog)
      m_app.GetPort().ShowLogWindow();
  };
  try {
    completed = m_runner(std::string(m_script));
  } catch (const NJIX::CCodeEx& error) {
    fail(error.Msg(__FILE__, __LINE__), true);
  } catch (const NJIX::CEx& error) {
    fail(error.Msg(), true);
  } catch (const CAppException& error) {
    fail(error.Msg(), true);
  } catch (const std::bad_alloc&) {
    fail("Not enough memory", false);
  } catch (const std::exception& error) {
    fail(error.what(), false);
  } catch (...) {
    fail("Unknown exception when executing script. Save your work in a new file, quit TalvoUV and reload it "
         "with UV mode",
         true);
  }
  CCommand::ErrorBoxEnabled = true;
  // A stop asked for during the last feature call was not used: it must not stop the next script.
  m_app.TakeScriptStop();
  m_app.SetScriptRunning(false);
  m_app.ScriptEnded(completed);
  {
    // The flag is set under the lock so that a waiter cannot miss the notification between testing
    // it and falling asleep.
    std::lock_guard<std::mutex> guard(m_finishedLock);
    m_finished = true;
  }
  m_finishedChanged.notify_all();
  // The idle loop may have waited for the script (the watcher, queued work).
  m_app.GetPort().WakeIdle();
}
