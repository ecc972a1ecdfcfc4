#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskIslandGroups.h"

// Create, delete and change island groups (JIXID_CMD_ISLAND_GROUPS): runs the library's CTaskIslandGroups as it is.
class CCommandIslandGroups : public CCommandLibTask<CCommandIslandGroups, NJIX::CTaskIslandGroups> {
public:
  using CCommandLibTask::CCommandLibTask;
};
