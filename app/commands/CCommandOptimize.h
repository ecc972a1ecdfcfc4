#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/flatten/CTaskOptimize.h"

// Optimise the UVs to lower their distortion (JIXID_CMD_OPTIMIZE): runs the library's CTaskOptimize as it is.
class CCommandOptimize : public CCommandLibTask<CCommandOptimize, NJIX::CTaskOptimize> {
public:
  using CCommandLibTask::CCommandLibTask;
};
