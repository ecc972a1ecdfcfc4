#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskIslandProperties.h"

// Change island properties (JIXID_CMD_ISLAND_PROPERTIES): runs the library's CTaskIslandProperties as it is.
class CCommandIslandProperties : public CCommandLibTask<CCommandIslandProperties, NJIX::CTaskIslandProperties> {
public:
  using CCommandLibTask::CCommandLibTask;
};
