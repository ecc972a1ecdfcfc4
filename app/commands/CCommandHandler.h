#pragma once

#include "app/commands/CCommandRegistry.h"
#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CAppPort;

// The application's single command queue and the state machine that runs its entries one at a
// time. Any thread posts; the UI thread's idle step takes the front entry, logs it, validates its
// parameters against the registered definition, builds the command and runs Pre(), starts a worker
// for WorkingThread(), later runs Post() and publishes the output. Every exception on that road
// becomes an error report in the command's output; an error before or in the worker discards the
// rest of the queue.
//
// Locks and waits: one mutex guards the queue, the last posted id and parameters and the batch
// counter. The state and the results-ready flag share one atomic word, so that a reader never sees
// a worker's end half done (the flag without state 5, or state 7 without the flag). Every change of
// the word, and every push, is announced on a condition variable: waiting threads sleep instead of
// polling. Nobody waits while holding the queue lock.
class CCommandHandler {
public:
  enum STATUS : std::int32_t {
    STATUS_IDLE = 0,                 // nothing in progress
    STATUS_PENDING = 1,              // a command was published and entries wait
    STATUS_BUILDING = 2,             // the front entry is logged, validated and built
    STATUS_BUILT = 3,                // the command exists and its Pre() ran
    STATUS_WORKING_THREAD = 4,       // the worker runs WorkingThread()
    STATUS_WORKING_THREAD_DONE = 5,  // the worker finished without an exception
    STATUS_POST = 6,                 // Post() runs on the UI thread
    STATUS_ABORTED = 7               // an error was reported; the queue is to be discarded
  };

  // Delivers a deep copy of the published output of the command built from one entry.
  using CTicket = std::promise<NJIX::CRef>;

  // One queue entry.
  struct CCommandParams {
    JIXIDS id = JIXID_NONE;
    // The parameter table as posted (a copy).
    NJIX::CVal params;
    // Write the entry as a Lua line to the script log.
    bool log = true;
    // Posted with de-duplication.
    bool dedup = false;
    std::int32_t batch = 0;
    // Fulfilled after the entry's command is published (or the entry is dropped); may be null.
    std::shared_ptr<CTicket> ticket;
  };

  // Makes the command object of an id from validated parameters; null for an id without one.
  using CBuilder = std::function<NJIX::CRef(JIXIDS id, NJIX::CRef params)>;
  // The builder of the command table (NCommandTable::Build), the handler's own until
  // SetCommandBuilder replaces it. Reads no handler state.
  static NJIX::CRef CommandBuilder(JIXIDS id, NJIX::CRef params);

  // --- construction: the UI thread is the constructing thread
  explicit CCommandHandler(CAppPort& port);
  CCommandHandler(const CCommandHandler&) = delete;
  CCommandHandler& operator=(const CCommandHandler&) = delete;
  // Shuts down (see Shutdown).
  virtual ~CCommandHandler();

  // --- set-up (UI thread, before posting)
  CCommandRegistry& GetRegistry() { return m_registry; }
  void SetCommandBuilder(CBuilder builder) { m_builder = std::move(builder); }
  // Runs the action of an id that is no command (a button, toggle or radio a script calls), on the
  // UI thread in the build step; false when the id has no such action.
  using CUIAction = std::function<bool(JIXIDS id, const NJIX::CVal& params)>;
  void SetUIAction(CUIAction action) { m_uiAction = std::move(action); }
  // Receives each command line when "Log.WriteCommandLog" is on; none writes nowhere.
  void SetCommandLogWriter(std::function<void(const std::string&)> writer) { m_commandLog = std::move(writer); }
  // The idle step that WaitIfBusy may drive.
  void SetIdleStep(std::function<void()> step) { m_idleStep = std::move(step); }
  // Makes the calling thread the UI thread (the one that never waits to post).
  void SetUIThread() { m_uiThread = std::this_thread::get_id(); }
  bool IsUIThread() const { return std::this_thread::get_id() == m_uiThread; }

  // --- posting (any thread)
  // Queues {id, params, log, dedup} by the posting rule: a de-duplicated post equal to the last
  // post is dropped (false); a thread other than the UI thread first waits until the handler is
  // idle with no results pending; a post that finds the queue empty opens a new batch. After
  // Shutdown nothing is queued (false).
  bool Post(JIXIDS id, const NJIX::CVal& params, bool log, bool dedup);
  // As Post without de-duplication; the future gives a deep copy of the published output of the
  // command built from this entry (an empty table when the id builds none or at shut-down; the
  // failed command's report when the entry is discarded after an error).
  std::future<NJIX::CRef> PostWithTicket(JIXIDS id, const NJIX::CVal& params, bool log);
  // Returns when the state is idle, no results are pending and the queue is empty, waiting at most
  // `periodMs` between tests; with `driveIdle` (UI thread only) runs the idle step after each wait.
  void WaitIfBusy(int periodMs, bool driveIdle);
  // Sleeps until the handler's state, results flag or queue changes, at most `timeout`.
  void WaitForChange(std::chrono::milliseconds timeout);

  // --- the steps (UI thread, called by the idle step)
  // Takes the front entry: logs, validates, builds, sets the batch and runs Pre() (state 3), or
  // state 0 when the id builds no command; failures are mapped (state 7).
  void ExecuteBuildAndPre();
  // Hands the current command to the worker (state 4). The worker thread is made at the first
  // command and serves every later one, one at a time (making a thread per command would cost
  // more than many commands do); one that cannot be made is mapped like any error.
  void ExecuteWorkingThread();
  // Runs Post() of the current command (state 6); a failure is mapped.
  void ExecutePost();
  // Drops every queued entry after an error (their tickets get the failed command's output).
  void DiscardQueue();
  // After a failure outside the queue (the application's exception hooks): drops every queued entry
  // (their tickets get an empty table) and returns to idle with no results pending. A command whose
  // worker still runs is left to end normally, so no second command can start beside it.
  void ResetAfterFailure();
  // After a publication: unless the worker still runs, fulfils the ticket of the current command's
  // entry with a copy of `output`; then drops `output` and clears the results flag. The caller hands
  // over its last handle: a worker held in a library callback resumes on the output's counts.
  void EndPublication(NJIX::CRef output);

  // --- control (UI thread)
  // In state 4 asks the library to stop; otherwise nothing.
  void StopWorkingThread();
  // Stops taking posts, asks a running task to stop, releases every waiting poster, ends and joins
  // the worker thread. Called by the destructor.
  void Shutdown();

  // --- worker side
  // Adds a key to the running command's output (library callbacks): CEx "AddToOutput is not in
  // STATUS_WORKING_THREAD" outside state 4; raises the results flag unless `raise` is false (more
  // keys follow that are to be published together).
  void AddToOutput(const std::string& key, NJIX::CRef value, bool raise = true);
  // Removes a key from the running command's output when there is one: CEx "RemoveFromOutput is
  // not in STATUS_WORKING_THREAD" outside state 4.
  void RemoveFromOutput(const std::string& key);
  // Returns once the results flag is clear (the UI thread has published) or the handler shuts down.
  void WaitForPublication();
  // The error mapping; call only inside a catch handler. Classifies the exception in flight into a
  // report that replaces the current command's output (a CCommandDefault when none exists), then
  // state 7 with results ready.
  static void Lippincott(CCommandHandler* handler);

  // --- state (any thread)
  // The state and the results flag read together.
  struct CSnapshot {
    STATUS state;
    bool resultsReady;
  };
  CSnapshot Snapshot() const;
  STATUS GetState() const { return Snapshot().state; }
  bool ResultsReady() const { return Snapshot().resultsReady; }
  // Changes one of the two, keeping the other.
  void SetState(STATUS state);
  void SetResultsReady(bool ready);
  // Sets the state and raises the results flag in one step.
  void SetStateWithResults(STATUS state);
  bool HasPendingCommands() const;
  // State not idle, results pending or entries queued.
  bool IsBusy() const;
  // The command built from the last entry taken, kept until the next build. UI thread (or a worker
  // in state 4).
  NJIX::CRef GetCurrentCommand() const { return m_current; }
  // Its output, or null.
  NJIX::CRef GetCurrentOutput() const;

  // The web address failure reports ask users to send their log to.
  static const char* const kSupportAddress;

protected:
  // Starts `body` on a new thread; throws std::system_error when the thread cannot be created.
  virtual std::thread LaunchWorker(std::function<void()> body);

private:
  // The worker thread: runs each handed command's WorkingThread until Shutdown.
  void WorkerLoop();
  void WorkerBody();
  void Push(JIXIDS id, const NJIX::CVal& params, bool log, bool dedup, std::shared_ptr<CTicket> ticket);
  // Wakes every waiting thread and the idle loop.
  void Announce();
  static void Fulfil(std::shared_ptr<CTicket>& ticket, NJIX::CRef output);

  CAppPort& m_port;
  CCommandRegistry m_registry;
  CBuilder m_builder;
  CUIAction m_uiAction;
  std::function<void(const std::string&)> m_commandLog;
  std::function<void()> m_idleStep;
  std::thread::id m_uiThread;

  // Guarded by m_lock.
  mutable std::mutex m_lock;
  std::deque<CCommandParams> m_queue;
  JIXIDS m_lastId = JIXID_NONE;
  NJIX::CVal m_lastParams;
  std::int32_t m_batch = 0;

  std::atomic<bool> m_shutdown{false};

  // Announcements of state, flag and queue changes.
  std::mutex m_waitLock;
  std::condition_variable m_changed;

  // The state in the low byte, the results flag in kResultsBit.
  static constexpr std::uint32_t kResultsBit = 0x100;
  std::atomic<std::uint32_t> m_word{STATUS_IDLE};

  // UI thread (and the worker while the state is 4).
  NJIX::CRef m_current;
  std::shared_ptr<CTicket> m_currentTicket;

  // Hand-over of commands to the worker thread.
  std::thread m_worker;
  std::mutex m_workerLock;
  std::condition_variable m_workerWake;
  bool m_workPending = false;
  bool m_workerStop = false;
};
