/*
 * Supplies construction and copying for the undo command; the undo itself is selected by the mode
 * LIB_TASK_UNDO given to CCommand.
 */
#include "app/commands/CCommandUndo.h"

CCommandUndo::CCommandUndo() : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), CCommand(LIB_TASK_UNDO) {}

// The virtual base CTask must be copied explicitly here, since the copy made by CTaskPlaceholder's
// constructor is skipped for it.
CCommandUndo::CCommandUndo(const CCommandUndo& other) : NJIX::CTask(other), CCommand(other), CTaskPlaceholder(other) {}

CCommandUndo::~CCommandUndo() = default;

NJIX::CVal* CCommandUndo::Clone() const
{
  CCommandUndo* const clone = new CCommandUndo(*this);
  // The copy starts detached from the original's parent.
  clone->SetParentPtr(nullptr);
  return clone;
}
