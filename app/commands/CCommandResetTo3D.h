#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/pack/CTaskXYZToUVW.h"

// Copy the 3D coordinates to UV space (JIXID_CMD_RESET_TO_3D): runs the library's CTaskXYZToUVW as it is.
class CCommandResetTo3D : public CCommandLibTask<CCommandResetTo3D, NJIX::CTaskXYZToUVW> {
public:
  using CCommandLibTask::CCommandLibTask;
};
