#pragma once

#include "lib/core/CVal.h"

#include <string>

namespace NJIX {

class CTalvoUV;
class CTask;
class CDataRepport;

// What a finished task did, in terms that need no library type: for listeners that live below the
// library (the island-group root).
struct STaskSummary {
  // The task node (its "Params" can be read), null when there is none.
  const CVal* Task = nullptr;
  // The task's name ("" without a task).
  std::string Name;
  // Some island moved in UV (any island report's UVCoordsChanged).
  bool UVCoordsChanged = false;
  // The task edits the island-group tree (CTask::EditsIslandGroups).
  bool EditsIslandGroups = false;
  // The event follows an undo or a redo of the task, not its Do.
  bool UndoRedo = false;
};

// Base of the value-tree nodes that the library object notifies around every task, undo and redo
// (the island-group root, the selection sequence). The library keeps listeners by path and looks
// them up at each event, so a listener follows its node when "Mesh" is replaced. Every handler
// does nothing here; derived listeners override the ones they need. Handlers run on the thread
// that runs tasks, and an exception they throw propagates out of the library call that sent the
// event.
class CEventListener : public CVal {
public:
  // --- construction
  // A node of that type (a table by default, props "none") with no parent.
  explicit CEventListener(VALTYPES type = VT_TABLE, VALPROPS props = VP_NONE);
  CEventListener(const CEventListener& other) = default;
  ~CEventListener() override;
  // A new listener holding a copy of this node's value, without parent.
  CVal* Clone() const override;

  // --- events
  // Before a task's Do runs.
  virtual void OnEventBeforeTask(CTalvoUV& library, CTask* task);
  // After a task's Do (and after the EndDo of an interactive task), with what the command changed
  // so far.
  virtual void OnEventAfterTask(CTalvoUV& library, CTask* task, CDataRepport& report);
  // Right after OnEventAfterTask, the same event summarised, with the library's mesh node ("Mesh");
  // also after a task was undone or redone (UndoRedo set, no OnEventAfterTask then).
  virtual void OnEventAfterTaskSummary(CVal& mesh, const STaskSummary& summary);
  // Before a stored task is undone.
  virtual void OnEventUndo(CTalvoUV& library, CTask* task);
  // Before a stored task is redone.
  virtual void OnEventRedo(CTalvoUV& library, CTask* task);
};

}
