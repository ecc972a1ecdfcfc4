/*
 * Passes one step of an interactive task to the library. The constructor stores the step's data as
 * update data and selects the update call; the worker checks that a task exists before the base
 * body runs.
 */
#include "app/commands/CCommandLibTaskUpdate.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

CCommandLibTaskUpdate::CCommandLibTaskUpdate(NJIX::CRef data)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_UPDATE)
{
  SetUpdateData(std::move(data));
}

// The virtual base CTask must be named here, or it would be default-constructed instead of copied.
CCommandLibTaskUpdate::CCommandLibTaskUpdate(const CCommandLibTaskUpdate& other) : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other) {}

CCommandLibTaskUpdate::~CCommandLibTaskUpdate() = default;

NJIX::CVal* CCommandLibTaskUpdate::Clone() const
{
  CCommandLibTaskUpdate* const clone = new CCommandLibTaskUpdate(*this);
  // The copy belongs to no tree, whatever parent the source had.
  clone->SetParentPtr(nullptr);
  return clone;
}

void CCommandLibTaskUpdate::WorkingThread(NJIX::CRef task)
{
  // The library would fail on the empty slot with an index error that tells the user nothing.
  if (CAppData::GetLib().SetTask() == nullptr)
    throw NJIX::CEx("There is no task to update: start one first (with an undo history size of 0 no task is "
                    "kept, so none can be updated).");
  CCommand::WorkingThread(std::move(task));
}
