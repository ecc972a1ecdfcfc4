/*
 * Constructs and copies a command that is tied to no library task.
 */
#include "app/commands/CCommandDefault.h"

CCommandDefault::CCommandDefault()
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_NONE)
{
}

// A base left out of this list would be default-constructed, losing its copied state.
CCommandDefault::CCommandDefault(const CCommandDefault& other)
    : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other)
{
}

CCommandDefault::~CCommandDefault() = default;

CCommandDefault* CCommandDefault::Clone() const
{
  return new CCommandDefault(*this);
}
