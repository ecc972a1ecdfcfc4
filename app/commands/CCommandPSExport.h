#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/files/CTaskPSExport.h"

// Write the UV layout as an Encapsulated PostScript file (JIXID_CMD_PS_EXPORT): runs the library's CTaskPSExport as it is.
class CCommandPSExport : public CCommandLibTask<CCommandPSExport, NJIX::CTaskPSExport> {
public:
  using CCommandLibTask::CCommandLibTask;
};
