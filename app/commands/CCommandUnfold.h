#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/flatten/CTaskUnfold.h"

// Unfold the chosen islands or selection (JIXID_CMD_UNFOLD): runs the library's CTaskUnfold as it is.
class CCommandUnfold : public CCommandLibTask<CCommandUnfold, NJIX::CTaskUnfold> {
public:
  using CCommandLibTask::CCommandLibTask;
};
