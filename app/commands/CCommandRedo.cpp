/*
 * Selects the library's redo call in the constructor and leaves all the work to the base worker
 * body.
 */
#include "app/commands/CCommandRedo.h"

CCommandRedo::CCommandRedo() : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_REDO) {}

CCommandRedo::CCommandRedo(const CCommandRedo& other) : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other) {}

CCommandRedo::~CCommandRedo() = default;

NJIX::CVal* CCommandRedo::Clone() const
{
  CCommandRedo* const clone = new CCommandRedo(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}
