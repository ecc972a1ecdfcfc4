/*
 * Passes the closing data of an interactive task to the library. The constructor stores the data
 * as update data and selects the end call; the worker first makes sure that a task is there to
 * receive it.
 */
#include "app/commands/CCommandLibTaskEnd.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

CCommandLibTaskEnd::CCommandLibTaskEnd(NJIX::CRef data)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_END_DO)
{
  SetUpdateData(std::move(data));
}

// The virtual base CTask must be named here, or it would be default-constructed instead of copied.
CCommandLibTaskEnd::CCommandLibTaskEnd(const CCommandLibTaskEnd& other) : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other) {}

CCommandLibTaskEnd::~CCommandLibTaskEnd() = default;

NJIX::CVal* CCommandLibTaskEnd::Clone() const
{
  CCommandLibTaskEnd* const clone = new CCommandLibTaskEnd(*this);
  // The copy belongs to no tree, whatever parent the source had.
  clone->SetParentPtr(nullptr);
  return clone;
}

void CCommandLibTaskEnd::WorkingThread(NJIX::CRef task)
{
  // The library would fail on the empty slot with an index error that tells the user nothing.
  if (CAppData::GetLib().SetTask() == nullptr)
    throw NJIX::CEx("There is no task to end: start one first (with an undo history size of 0 no task is "
                    "kept, so none can be ended).");
  CCommand::WorkingThread(std::move(task));
}
