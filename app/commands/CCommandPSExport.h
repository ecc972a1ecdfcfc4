#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/files/CTaskPSExport.h"

// Write the UV layout as an Encapsulated PostScript file (JIXID_CMD_PS_EXPORT): runs the library's
// CTaskPSExport as it is. A file that cannot be written is the task's "Error" in "LibOutput": the
// publisher logs it as an "ERROR: " line (no box) and a script receives it as the call's result and
// goes on. A picture is no saved work: the unsaved-work flag stays set.
class CCommandPSExport : public CCommandLibTask<CCommandPSExport, NJIX::CTaskPSExport> {
public:
  using CCommandLibTask::CCommandLibTask;
};
