#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskPack.h"

// Pack the islands (JIXID_CMD_PACK): runs the library's CTaskPack as it is.
class CCommandPack : public CCommandLibTask<CCommandPack, NJIX::CTaskPack> {
public:
  using CCommandLibTask::CCommandLibTask;
};
