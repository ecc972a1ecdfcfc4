/*
 * Runs a list of tasks as if it were one, by forwarding each call the library makes on the
 * composite to the sub-tasks held under "Tasks". Do, Update, EndDo and Redo walk the slots
 * forward, while Undo walks them backward. The composite declares no snapshot kinds of its own, so
 * the state needed for undo lives in the sub-tasks, and kinds, size and report are gathered from
 * them on request. Each access to a slot goes through a checked cast.
 */
#include "lib/library/CTaskCombo.h"

#include "lib/core/CEx.h"
#include "lib/library/CTalvoUV.h"

#include <string>
#include <typeinfo>
#include <utility>

namespace NJIX {

namespace {

const std::string kTasks = "Tasks";

// The task held by a slot; std::bad_cast for an empty slot or another value.
CTask& TaskOf(const CRef& slot) {
  if (!slot) throw std::bad_cast();
  return dynamic_cast<CTask&>(*const_cast<CVal*>(slot.Ptr()));
}

}  // namespace

// ---------------------------------------------------------------- construction

CTaskCombo::CTaskCombo(std::string name, CRef t1, CRef t2, CRef t3, CRef t4)
    : CTask(TASKDATA_NONE, std::move(name), true) {
  Add(kTasks, CRef(VT_TABLE));
  // The unused arguments default to empty handles, which PushTask would reject, so they are
  // skipped here.
  for (const CRef* task : {&t1, &t2, &t3, &t4}) {
    if (*task) PushTask(*task);
  }
}

CTaskCombo::CTaskCombo(const CTaskCombo& other) = default;

CTaskCombo::~CTaskCombo() = default;

CVal* CTaskCombo::Clone() const {
  CTaskCombo* const clone = new CTaskCombo(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- sub-tasks

const CTable& CTaskCombo::Tasks() const { return GetTable(kTasks); }

CTable& CTaskCombo::SetTasks() { return SetTable(kTasks); }

void CTaskCombo::PushTask(const CRef& task) {
  if (!task) throw std::bad_cast();
  // The qualified call bypasses the override: a nested composite is filed under its own "Name",
  // not its sub-tasks' joined names. The cast also rejects a value that is no task before "Tasks"
  // is touched.
  const std::string name = TaskOf(task).CTask::GetName();
  CVal& tasks = Set(kTasks);
  if (!tasks.IsTable()) throw CEx("Trying to add parent table which is not a TABLE");
  // Appended without a name look-up: two sub-tasks may carry the same name.
  tasks.SetTable().Append(name, task, true);
}

unsigned CTaskCombo::GetTasksNB() const { return static_cast<unsigned>(Tasks().Size()); }

CTask& CTaskCombo::GetTask(unsigned i) { return TaskOf(SetTasks().SetAt(i)); }

const CTask& CTaskCombo::GetTask(unsigned i) const { return TaskOf(Tasks().GetAt(i)); }

CRef CTaskCombo::GetOutValues() const {
  CRef out(VT_TABLE);
  CTable& table = out->SetTable();
  for (unsigned i = 0; i < GetTasksNB(); ++i)
    table.Append("Task_" + std::to_string(i), const_cast<CTask&>(GetTask(i)).GetOutput(), false);
  return out;
}

// ---------------------------------------------------------------- task slots

bool CTaskCombo::IsUndoAble() const {
  for (unsigned i = 0; i < GetTasksNB(); ++i) {
    if (GetTask(i).IsUndoAble()) return true;
  }
  return false;
}

std::string CTaskCombo::GetName() const {
  std::string names;
  for (unsigned i = 0; i < GetTasksNB(); ++i) {
    if (i > 0) names += ", ";
    names += GetTask(i).GetName();
  }
  return names;
}

TASKDATAS CTaskCombo::GetTaskDataType() const {
  TASKDATAS kinds = TASKDATA_NONE;
  for (unsigned i = 0; i < GetTasksNB(); ++i) kinds |= GetTask(i).GetTaskDataType();
  return kinds;
}

void CTaskCombo::Do(CTalvoUV& library) {
  // No base Do: the composite takes no snapshots itself, each sub-task takes its own.
  for (unsigned i = 0; i < GetTasksNB(); ++i) {
    CTask& task = GetTask(i);
    library.GetVars().SetTaskName(task.GetName());
    task.Do(library);
  }
  // The table holds the output handles as they are now; a sub-task that replaces its output during
  // Update or EndDo does not change what is listed here.
  SetOutput(GetOutValues());
}

void CTaskCombo::Update(CTalvoUV& library, CRef data) {
  for (unsigned i = 0; i < GetTasksNB(); ++i) GetTask(i).Update(library, data);
}

// The qualified call keeps to this class's loop even if a derived class overrides the other form.
void CTaskCombo::EndDo(CTalvoUV& library, CRef /*data*/) { CTaskCombo::EndDo(library); }

void CTaskCombo::EndDo(CTalvoUV& library) {
  for (unsigned i = 0; i < GetTasksNB(); ++i) GetTask(i).EndDo(library);
}

void CTaskCombo::Undo(CTalvoUV& library) {
  // A later sub-task's before state already contains the earlier ones' changes, so the last must
  // be undone first. The test precedes the decrement: three slots give 2, 1, 0, and an empty list
  // gives no pass without wrapping the unsigned index.
  for (unsigned i = GetTasksNB(); i-- > 0;) GetTask(i).Undo(library);
}

void CTaskCombo::Redo(CTalvoUV& library) {
  for (unsigned i = 0; i < GetTasksNB(); ++i) GetTask(i).Redo(library);
}

void CTaskCombo::DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const {
  const unsigned count = GetTasksNB();
  // With three slots, undo visits 2, 1, 0, the order in which Undo ran them.
  for (unsigned k = 0; k < count; ++k) GetTask(undo ? count - 1 - k : k).DataRepport(library, report, undo);
}

std::uint64_t CTaskCombo::SizeInMem() const {
  std::uint64_t bytes = 0;
  for (const CTable::CElem& slot : Tasks().GetElems()) {
    if (slot.Ref() && slot.Ref()->IsTable()) bytes += TaskOf(slot.Ref()).SizeInMem();
  }
  return bytes;
}

}
