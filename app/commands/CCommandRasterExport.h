#pragma once

#include "app/commands/CCommandLibTask.h"
#include "lib/files/CTaskRasterExport.h"

// Write the UV layout as a JPEG image (JIXID_CMD_RASTER_EXPORT): runs the library's CTaskRasterExport as it is.
class CCommandRasterExport : public CCommandLibTask<CCommandRasterExport, NJIX::CTaskRasterExport> {
public:
  using CCommandLibTask::CCommandLibTask;
};
