#pragma once

#include "app/commands/CCommand.h"
#include "app/commands/CTaskPlaceholder.h"
#include "lib/core/CRef.h"

// JIXID_CMD_LIB_TASK_UPDATE: hands its parameter table to the library's Update of the interactive task at
// the undo position (a drag's steps). It never adds an undo entry.
class CCommandLibTaskUpdate : public CCommand, public CTaskPlaceholder {
public:
  // Keeps `data` itself (shared) as the update data.
  explicit CCommandLibTaskUpdate(NJIX::CRef data);
  CCommandLibTaskUpdate(const CCommandLibTaskUpdate& other);
  ~CCommandLibTaskUpdate() override;
  NJIX::CVal* Clone() const override;

  // CEx before the library is called when no task stands at the undo position (none started, or
  // an undo history of size 0 that keeps none); then the base worker body.
  void WorkingThread(NJIX::CRef task) override;
};
