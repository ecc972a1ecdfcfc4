#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Run status of the library and nested progress ranges. The worker thread
// that runs a task writes them; the interface thread asks for a stop and
// reads them for display while the task runs.
namespace NJIX {

// Receives the value of a progress chain at every assignment. The library
// object implements it and forwards to the application's progress callback.
// Called on the worker thread.
class CProgressListener {
public:
  virtual ~CProgressListener() = default;
  // `value` is the root's Eval(), not clamped (it may exceed 1).
  virtual void UpdateProgressBar(double value) = 0;
};

// One node of a chain of nested progress ranges, evaluating to
// value + span * clamp(child, 0, 1). A task sets values on its node and, before
// a long sub-step, opens a sub-range with SendChild and hands the child on.
// Value, span and child link are atomic words so the interface thread may walk
// the chain while the worker writes it; nodes are freed only with the root.
class CProgress {
public:
  CProgress() = default;
  ~CProgress() = default;
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  // Value of the chain from this node down: value + span * clamp(child, 0, 1),
  // or the value alone without a child. Not clamped itself.
  double Eval() const;
  // Stores x clamped to [0, 1] (NaN gives 0), closes the open sub-range
  // (span 0) and reports the root's Eval() to the root's listener, if any.
  void operator=(double x);
  // Opens a sub-range of width `span` after the current value and returns the
  // child node, created on first need, else reused; the child and every node
  // below it are reset to 0. Reports nothing.
  CProgress& SendChild(double span);

  // Queries for display and tests.
  double GetValue() const { return m_value.load(std::memory_order_relaxed); }
  double GetSpan() const { return m_span.load(std::memory_order_relaxed); }
  // Sub-range node; null until the first SendChild.
  const CProgress* GetChild() const { return m_child.load(std::memory_order_acquire); }
  // Node that opened this one; null at the root.
  const CProgress* GetParent() const { return m_parent; }

  // Listener of the root (set once, before tasks run); may be null.
  void SetListener(CProgressListener* listener) { m_listener = listener; }
  CProgressListener* GetListener() const { return m_listener; }

  // Stores x as is: no clamping, no report, the span stays.
  void SetValueNoReport(double x) { m_value.store(x, std::memory_order_relaxed); }
  // Sets the value of this node and of every node below it to 0; spans and
  // nodes stay.
  void ResetValues();

  // Only a node makes its child: only CProgress can construct the key.
  class CChildKey {
    friend class CProgress;
    CChildKey() = default;
  };
  CProgress(CChildKey, CProgress* parent) : m_parent(parent) {}

private:
  std::atomic<double> m_value{0.0};
  std::atomic<double> m_span{0.0};
  // Owner of the sub-range node; m_child publishes the same node to readers.
  std::unique_ptr<CProgress> m_childOwner;
  std::atomic<CProgress*> m_child{nullptr};
  CProgress* m_parent = nullptr;
  CProgressListener* m_listener = nullptr;
};

// Run status held by the library object: initialised flag, undo memory
// budget, run state, root progress, iteration counter, start clock, task
// name and information text.
class CLibStatus {
public:
  enum STATE : std::int32_t { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_STOP_ASKED = 2 };

  // Idle, progress 0 without child or listener, empty texts, not initialised,
  // budget 0, iteration -1, start clock 0.
  CLibStatus() = default;
  CLibStatus(const CLibStatus&) = delete;
  CLibStatus& operator=(const CLibStatus&) = delete;

  // --- Initialisation and undo budget (set by the library object)
  bool IsInitialised() const { return m_initialised.load(); }
  void SetInitialised(bool initialised) { m_initialised.store(initialised); }
  // Most memory the undo queue may hold, in bytes.
  std::uint32_t GetUndoMemoryBudget() const { return m_undoMemoryBudget.load(); }
  void SetUndoMemoryBudget(std::uint32_t bytes) { m_undoMemoryBudget.store(bytes); }

  // --- Run state
  std::int32_t GetState() const { return m_state.load(); }
  // Running becomes stop asked; nothing happens in any other state, so a stop
  // between two tasks does not stop the next one. Interface thread.
  void Stop();
  // True while a stop is asked; long computations poll it between steps.
  bool StopAsked() const { return m_state.load() == STATE_STOP_ASKED; }
  // Start of a run: restarts the clock, iteration -1, state running.
  void SetRunning();
  // Stop asked only: restarts the clock, iteration -1, back to running (a task
  // that ended its loop at the stop request and goes on).
  void CancelStop();
  // End of a run: empties the information text, then the task name (each under
  // its own lock), then idle. Progress values stay.
  void ReleaseStop();

  // --- Progress
  // Root of the progress chain; the library object is its listener.
  CProgress& GetRootProgress() { return m_progress; }
  const CProgress& GetRootProgress() const { return m_progress; }
  // Sets the root's value to x, unclamped and without a report.
  void SetProgress(double x) { m_progress.SetValueNoReport(x); }
  // Sets every value of the chain to 0; spans and nodes stay.
  void ResetProgress() { m_progress.ResetValues(); }
  double GetProgressValue() const { return m_progress.Eval(); }

  // --- Iteration of a long task, -1 for none
  std::int32_t GetIteration() const { return m_iteration.load(std::memory_order_relaxed); }
  void SetIteration(std::int32_t iteration) { m_iteration.store(iteration, std::memory_order_relaxed); }

  // Seconds of processor time since the start of the run.
  double GetElapsed() const;

  // --- Texts, each guarded by its own lock
  void SetTaskName(std::string name);
  std::string GetTaskName() const;
  void SetInfoString(std::string info);
  std::string GetInfoString() const;

private:
  void RestartClock();

  std::atomic<bool> m_initialised{false};
  std::atomic<std::uint32_t> m_undoMemoryBudget{0};
  std::atomic<std::int32_t> m_state{STATE_IDLE};
  CProgress m_progress;
  std::atomic<std::int32_t> m_iteration{-1};
  // Processor clock reading at the start of the run, at its full width.
  std::atomic<std::int64_t> m_startClock{0};
  mutable std::mutex m_infoMutex;
  mutable std::mutex m_taskNameMutex;
  std::string m_taskName;
  std::string m_info;
};

}
