#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskDeform.h"

// Deform the UV selection, optimising as it goes; interactive through update and end commands (JIXID_CMD_DEFORM): runs the library's CTaskDeform as it is.
class CCommandDeform : public CCommandLibTask<CCommandDeform, NJIX::CTaskDeform> {
public:
  using CCommandLibTask::CCommandLibTask;
};
