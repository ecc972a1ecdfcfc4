#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

#include <atomic>
#include <cstdint>

// Base of every command class. A concrete command derives first from CCommand and second from the
// task that does its work, so one object is both the entry the queue steps and the task the library
// runs and keeps for undo. It is always owned through a CRef to its task part; the command part is
// reached with FromTask.
//
// The queue runs Pre() on the UI thread, WorkingThread() once on a worker thread and Post() on the
// UI thread, then publishes the output table.
class CCommand {
public:
  // What the worker asks of the library; any other value behaves as LIB_TASK_NONE.
  enum LIB_TASK_MODES : std::int32_t {
    LIB_TASK_NONE = 0,   // no library call (the work happens in Pre() or Post())
    LIB_TASK_DO = 1,     // run the command itself as a new task
    LIB_TASK_UPDATE = 2, // feed the update data to the current interactive task
    LIB_TASK_END_DO = 3, // end the current interactive task with the update data
    LIB_TASK_UNDO = 4,   // undo the batch at the undo position
    LIB_TASK_REDO = 5    // redo the batch after the undo position
  };

  // Set at every run of the base worker body; cleared by a save or a load.
  static std::atomic<bool> UnSavedWork;
  // When true the error mapping files library and internal errors under "ErrorBox" (a message
  // box), else under "Error" (a log line); scripts clear it while they run.
  static std::atomic<bool> ErrorBoxEnabled;

  // --- construction
  // No output and update data, an empty report, batch 0.
  explicit CCommand(LIB_TASK_MODES mode);
  // Shares the output and the update data; copies the report, the mode, the batch number.
  CCommand(const CCommand& other);
  CCommand& operator=(const CCommand&) = delete;
  virtual ~CCommand();

  // --- the three steps
  // UI thread, after the build and before the worker starts. Does nothing here.
  virtual void Pre();
  // Worker thread; `task` is this command's own task part. Makes a fresh output table, drives the
  // library by the mode, adds "LibOutput" and the change markers "Mesh", "SymPlane", "BBoxUV".
  // Throws what the library throws (the handler maps it to a report).
  virtual void WorkingThread(NJIX::CRef task);
  // UI thread, after a worker that did not throw, before publication. Does nothing here.
  virtual void Post();

  // Whether the library's mesh has a triangle and UnSavedWork is set.
  static bool SomeWorkNeedToBeSaved();
  // The command part of a task, or null for a task that is no command.
  static CCommand* FromTask(NJIX::CVal* task);

  // --- data
  // The output table: null until the worker starts. (The task part has an output of its own:
  // the library task's results, which the worker adds as "LibOutput".)
  NJIX::CRef GetCommandOutput() const { return m_output; }
  void SetCommandOutput(NJIX::CRef output) { m_output = std::move(output); }
  NJIX::CRef GetUpdateData() const { return m_updateData; }
  void SetUpdateData(NJIX::CRef data) { m_updateData = std::move(data); }
  // What the library task changed (its accumulated snapshot kinds drive the markers).
  NJIX::CDataRepport& GetReport() { return m_report; }
  LIB_TASK_MODES GetMode() const { return m_mode; }
  // Batch of the queue entry that built the command; set before Pre().
  std::int32_t GetBatch() const { return m_batch; }
  void SetBatch(std::int32_t batch) { m_batch = batch; }
  // Working-set flags of the UV view, taken on the UI thread before Pre() so that the worker never
  // reads "Vars" (the UV box marker uses them).
  unsigned GetUVWorkingSet() const { return m_uvWorkingSet; }
  void SetUVWorkingSet(unsigned flags) { m_uvWorkingSet = flags; }

private:
  // Undoes (redoes) the batch at (after) the undo position; "InfoNNL" names the tasks.
  void UndoRedoBatch(bool undo);

  NJIX::CRef m_output;
  NJIX::CRef m_updateData;
  NJIX::CDataRepport m_report;
  LIB_TASK_MODES m_mode;
  std::int32_t m_batch = 0;
  unsigned m_uvWorkingSet = 0;
};
