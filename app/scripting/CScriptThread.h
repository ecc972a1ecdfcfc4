#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class CScriptHost;

// One script run on a thread of its own, so that the UI thread keeps stepping the queue that the
// script's feature calls feed. For the run, command errors go to the log instead of message boxes
// and the application counts as busy; every exception that escapes the run becomes an error line.
// Joinable: the application joins it when the next script starts and at exit.
class CScriptThread {
public:
  // What runs the text (Clua::ExecuteScript with the root features, for the application's ExecuteLUA).
  using CRunner = std::function<void(const std::string& script)>;

  // Keeps a copy of the text; nothing runs before Start.
  CScriptThread(CScriptHost& app, std::string script, CRunner runner);
  CScriptThread(const CScriptThread&) = delete;
  CScriptThread& operator=(const CScriptThread&) = delete;
  // Joins the thread.
  ~CScriptThread();

  // Starts the thread; CEx "Couldn't run thread for script" when no thread can be made.
  void Start();
  // Whether Entry has returned (the thread then joins at once).
  bool Finished() const { return m_finished.load(); }

  // The thread's body: switches error boxes off and raises the script-running flag, runs the text,
  // reports what escaped it, then restores both flags (whatever happened) and drops a stop request
  // the run left unused.
  void Entry();

private:
  CScriptHost& m_app;
  std::string m_script;
  CRunner m_runner;
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};
