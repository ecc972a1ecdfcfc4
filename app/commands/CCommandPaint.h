#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/flatten/CTaskPaint.h"

// Paint map values with brushes; interactive through update and end commands (JIXID_CMD_PAINT_MAP): runs the library's CTaskPaint as it is.
class CCommandPaint : public CCommandLibTask<CCommandPaint, NJIX::CTaskPaint> {
public:
  using CCommandLibTask::CCommandLibTask;
};
