#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskMove.h"

// Move, turn or scale the UV selection; interactive through update and end commands (JIXID_CMD_MOVE): runs the library's CTaskMove as it is.
class CCommandMove : public CCommandLibTask<CCommandMove, NJIX::CTaskMove> {
public:
  using CCommandLibTask::CCommandLibTask;
};
