#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskTopoCopy.h"

// Copy UVs or selection states to islands of like topology (JIXID_CMD_ISLAND_COPY): runs the library's CTaskTopoCopy as it is.
class CCommandIslandCopy : public CCommandLibTask<CCommandIslandCopy, NJIX::CTaskTopoCopy> {
public:
  using CCommandLibTask::CCommandLibTask;
};
