#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskConstrain.h"

// Constrain or pin primitives (JIXID_CMD_CONSTRAIN): runs the library's CTaskConstrain as it is.
class CCommandConstrain : public CCommandLibTask<CCommandConstrain, NJIX::CTaskConstrain> {
public:
  using CCommandLibTask::CCommandLibTask;
};
