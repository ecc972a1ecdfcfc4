/*
 * Turns a parameter table into one change of the data tree and guards updates when they run. Build
 * picks one of three forms from "UndoAble" and "Update"; the change itself is done by the
 * CTaskDataTreeChange part. WorkingThread checks an update's target before the base class runs it.
 */
#include "app/commands/CCommandSet.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

CCommandSet::CCommandSet(LIB_TASK_MODES mode, CTaskDataTreeChange change, std::string updatePath)
    : CCommand(mode), CTaskDataTreeChange(std::move(change)), m_updatePath(std::move(updatePath))
{
}

CCommandSet::~CCommandSet() = default;

NJIX::CVal* CCommandSet::Clone() const
{
  return new CCommandSet(*this);
}

NJIX::CRef CCommandSet::Build(NJIX::CRef params)
{
  const std::string path = params->Exists("Path") ? params->GetString("Path") : std::string();
  const NJIX::CRef value = params->Exists("Value") ? params->Ref("Value") : NJIX::CRef(NJIX::VT_NONE);
  CCommandSet* command = nullptr;
  if (params->Enabled("UndoAble") && params->Enabled("Update")) {
    // The task part gets an empty path because the value travels as update data to the task at the
    // undo position; the real path is kept only for the check in WorkingThread.
    command = new CCommandSet(LIB_TASK_UPDATE, CTaskDataTreeChange("", NJIX::CRef()), path);
    command->SetUpdateData(value);
  } else if (params->Enabled("UndoAble")) {
    const NJIX::CVal& root = *CAppData::GetData();
    // The empty path, "!" and a path not in the tree have no earlier value to read, so VT_NONE
    // stands in as the old value.
    const bool exists = !path.empty() && path != "!" && root.Exists(path);
    const NJIX::CRef before = exists ? root.Ref(path) : NJIX::CRef(NJIX::VT_NONE);
    command = new CCommandSet(LIB_TASK_DO, CTaskDataTreeChange(path, before, value), path);
  } else {
    command = new CCommandSet(LIB_TASK_DO, CTaskDataTreeChange(path, value), path);
  }
  return NJIX::CRef(static_cast<NJIX::CTask*>(command));
}

void CCommandSet::WorkingThread(NJIX::CRef task)
{
  if (GetMode() == LIB_TASK_UPDATE) {
    // The library feeds an update to whatever task is at the undo position; only the change this
    // drag began may take it, or the value would land in another task (or another path).
    const auto* change = dynamic_cast<const CTaskDataTreeChange*>(CAppData::GetLib().SetTask());
    // An update of "Prefs.A" is refused when the undo position holds a change of "Prefs.B", a
    // plain set, another kind of task or nothing.
    if (change == nullptr || !change->IsUndoAble() || change->GetPath() != m_updatePath)
      throw NJIX::CEx("The update of '" + m_updatePath +
                      "' was refused: it must follow an undoable set of the same path.");
  }
  CCommand::WorkingThread(std::move(task));
}
