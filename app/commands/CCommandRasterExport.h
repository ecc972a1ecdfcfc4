#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/files/CTaskRasterExport.h"

// Write the UV layout as a JPEG image (JIXID_CMD_RASTER_EXPORT): runs the library's
// CTaskRasterExport as it is. The task throws when the picture cannot be written, which the command
// handler reports (a box, or in a script the output's "Error"); an unknown extension is only an
// error line of the library's log. A picture is no saved work: the unsaved-work flag stays set.
class CCommandRasterExport : public CCommandLibTask<CCommandRasterExport, NJIX::CTaskRasterExport> {
public:
  using CCommandLibTask::CCommandLibTask;
};
