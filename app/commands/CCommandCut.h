#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskCutWeld.h"

// Cut seams (JIXID_CMD_CUT): runs the library's CTaskCut as it is.
class CCommandCut : public CCommandLibTask<CCommandCut, NJIX::CTaskCut> {
public:
  using CCommandLibTask::CCommandLibTask;
};
