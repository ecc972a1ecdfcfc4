#pragma once

#include "app/base/CAppData.h"
#include "app/commands/CCommandHandler.h"
#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CActionThread;
class CAppPort;

// The application object of the core: owns the data tree and the command queue, drives the queue
// from the interface's idle events (OnIdle, on the UI thread) and offers the entry points through
// which panels, scripts and background jobs post commands. It reaches the interface only through
// its port. The UI thread is the thread that constructs it.
class CApp : public CAppData {
public:
  // --- construction and shut-down
  explicit CApp(CAppPort& port);
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;
  // Stops taking commands, asks a running task to stop, releases every waiting poster and joins the
  // worker and the background jobs.
  ~CApp() override;

  CCommandHandler& GetHandler() { return *m_handler; }
  CAppPort& GetPort() { return m_port; }

  // --- the idle step (UI thread)
  // Runs the changes other threads handed to the UI thread; advances the queue by at most one build
  // with its worker start, or one post step with its publication; then the cursor, the progress
  // gauge, pending publication and the post-initialisation request. Re-entrant calls return at once.
  void OnIdle();
  // Turns the message keys of an output into log lines and boxes, then hands the output to the
  // interface. Keys, in order: "Error" (an "ERROR: " line; shows the log window unless there is an
  // "ErrorBox"), "ErrorBox", "Warning" ("WARNING: "), "WarningBox", "Debug", "DebugBox", "Info",
  // "InfoBox", "InfoNNL".
  void UpdateFromData(const NJIX::CRef& output);

  // --- entry points
  // Posts {id, params, log, dedup} by the posting rule (a thread other than the UI thread waits for
  // an idle handler first) and returns a new empty table. The fourth argument is ignored. UI code
  // posts only while IsBusy() is false.
  NJIX::CRef ExecuteCommand(JIXIDS id, const NJIX::CVal& params, bool log, bool unused, bool dedup);
  // ExecuteCommand without de-duplication.
  NJIX::CRef PostCommand(JIXIDS id, const NJIX::CVal& params, bool log);
  // For threads other than the UI thread: posts without de-duplication, blocks until the command
  // built from this very entry is published, and returns a copy of its "LibOutput" when the output
  // has one, else of the whole output (an empty table for an id that builds no command). CCodeEx on
  // the UI thread, which would wait for itself.
  NJIX::CRef BGCommand(JIXIDS id, const NJIX::CVal& params, bool log);
  // For the UI thread before the event loop runs: posts, then drives the idle step itself until the
  // queue is idle and empty. Returns a new empty table.
  NJIX::CRef ExecuteCommandTriggerIdleWaitReturn(JIXIDS id, const NJIX::CVal& params, bool log);
  // Runs the job on a new background thread; CEx "Couldn't create thread for lambda".
  void ExecuteBG(std::function<void()> job);

  // --- busy tests (any thread)
  // The handler is not idle, results are pending or entries wait; otherwise whether a script runs.
  bool IsBusy() const;
  bool HasPendingCommands() const;
  // Held by the script thread while a Lua script runs.
  void SetScriptRunning(bool running) { m_scriptRunning = running; }

private:
  // Advances the state machine: one build with its worker start, or one post step.
  void StepQueue();
  void UpdateCursor(bool busy);

  CAppPort& m_port;
  std::unique_ptr<CCommandHandler> m_handler;
  std::atomic<bool> m_scriptRunning{false};

  // Idle-step state (UI thread).
  bool m_inIdle = false;
  bool m_lastBusy = false;
  int m_lastToolMode = 0;
  bool m_postInitPending = true;

  std::mutex m_actionsLock;
  std::vector<std::unique_ptr<CActionThread>> m_actions;
};
