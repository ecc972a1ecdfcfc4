/*
 * Provides a task part with fixed construction values for commands that need one.
 */
#include "app/commands/CTaskPlaceholder.h"

CTaskPlaceholder::CTaskPlaceholder() : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true) {}

CTaskPlaceholder::~CTaskPlaceholder() = default;

NJIX::CVal* CTaskPlaceholder::Clone() const
{
  return new CTaskPlaceholder(*this);
}
