#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"
#include "lib/core/CRef.h"

// JIXID_CMD_LIB_TASK_END: hands its parameter table to the library's EndDo of the interactive task at
// the undo position (a drag's steps). It never adds an undo entry.
class CCommandLibTaskEnd : public CCommand, public CTaskPlaceholder {
public:
  // Keeps `data` itself (shared) as the update data.
  explicit CCommandLibTaskEnd(NJIX::CRef data);
  CCommandLibTaskEnd(const CCommandLibTaskEnd& other);
  ~CCommandLibTaskEnd() override;
  NJIX::CVal* Clone() const override;

  // CEx before the library is called when no task stands at the undo position (none started, or
  // an undo history of size 0 that keeps none); then the base worker body.
  void WorkingThread(NJIX::CRef task) override;
};
