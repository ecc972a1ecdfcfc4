#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskCutWeld.h"

// Weld seams (JIXID_CMD_WELD): runs the library's CTaskWeld as it is.
class CCommandWeld : public CCommandLibTask<CCommandWeld, NJIX::CTaskWeld> {
public:
  using CCommandLibTask::CCommandLibTask;
};
