#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskUVSet.h"

// Select, create, copy or delete UV sets (JIXID_CMD_UVSET): runs the library's CTaskUVSet as it is.
class CCommandUVSet : public CCommandLibTask<CCommandUVSet, NJIX::CTaskUVSet> {
public:
  using CCommandLibTask::CCommandLibTask;
};
