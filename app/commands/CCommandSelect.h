#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskSelect.h"

// Select, deselect, mirror or highlight primitives (JIXID_CMD_SELECT): runs the library's
// CTaskSelect. Highlighting follows the pointer and is never undoable; every other selection is.
class CCommandSelect : public CCommandLibTask<CCommandSelect, NJIX::CTaskSelect> {
public:
  using CCommandLibTask::CCommandLibTask;

  // The command of validated parameters, undoable unless "Highlight" is on (a missing key is off).
  static NJIX::CRef Build(NJIX::CRef params);
};
