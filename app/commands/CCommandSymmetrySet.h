#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/select/CTaskSetSymPlane.h"

// Set the symmetry plane (JIXID_CMD_SYMMETRY_SET): runs the library's CTaskSetSymPlane as it is.
class CCommandSymmetrySet : public CCommandLibTask<CCommandSymmetrySet, NJIX::CTaskSetSymPlane> {
public:
  using CCommandLibTask::CCommandLibTask;
};
