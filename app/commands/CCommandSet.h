#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskDataTreeChange.h"
#include "lib/core/CRef.h"

#include <string>

// The set command (JIXID_CMD_SET): one change of the application data tree through the queue, so
// that it is logged, replayable and, when asked, undoable. Built from validated
// CTaskDataTreeChangeParam parameters:
//   - "UndoAble" and "Update": mode Update; the value goes to the undoable change of the same path
//     at the undo position (a drag is one undo step). Anything else there is refused.
//   - "UndoAble" alone: an undoable change remembering the value now at the path.
//   - otherwise: a plain change (binders, scripts), not undoable.
class CCommandSet : public CCommand, public CTaskDataTreeChange {
public:
  // The command for `params` (UI thread: an undoable set reads the value now at the path).
  static NJIX::CRef Build(NJIX::CRef params);

  CCommandSet(const CCommandSet& other) = default;
  ~CCommandSet() override;
  NJIX::CVal* Clone() const override;

  // In mode Update first checks the task at the undo position: CEx unless it is an undoable change
  // of the same path. Then the base worker body.
  void WorkingThread(NJIX::CRef task) override;

private:
  CCommandSet(LIB_TASK_MODES mode, CTaskDataTreeChange change, std::string updatePath);

  // The path an Update set changes (its task part carries none).
  std::string m_updatePath;
};
