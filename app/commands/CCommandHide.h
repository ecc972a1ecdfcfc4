#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskHide.h"

// Hide, isolate or show primitives or islands (JIXID_CMD_HIDE): runs the library's CTaskHide as it is.
class CCommandHide : public CCommandLibTask<CCommandHide, NJIX::CTaskHide> {
public:
  using CCommandLibTask::CCommandLibTask;
};
