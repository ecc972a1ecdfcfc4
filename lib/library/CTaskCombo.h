#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

#include <cstdint>
#include <string>

namespace NJIX {

class CDataRepport;
class CTalvoUV;

// A list of tasks run as one task: one library Do, one before/after event pair, one change report
// and one undo step for the whole list. Sub-tasks live in the child table "Tasks", one slot per task
// named after its "Name" (names may repeat), each task's parent being that table. Every slot must
// hold a task: any other value makes the operations below throw std::bad_cast.
class CTaskCombo : public CTask {
public:
  // --- construction
  // No snapshot kinds of its own, "UndoAble" true, and the non-null tasks pushed in argument order.
  explicit CTaskCombo(std::string name, CRef t1 = {}, CRef t2 = {}, CRef t3 = {}, CRef t4 = {});
  // A deep copy: every sub-task is cloned with its snapshots.
  CTaskCombo(const CTaskCombo& other);
  ~CTaskCombo() override;
  CVal* Clone() const override;

  // --- sub-tasks
  // Appends a slot holding the task (shared), named after its "Name"; the task's parent becomes
  // "Tasks". CEx "Trying to add parent table which is not a TABLE" when "Tasks" is no table.
  void PushTask(const CRef& task);
  // Number of slots of "Tasks".
  unsigned GetTasksNB() const;
  // The sub-task in slot i; CExBadArrayIndex out of range, std::bad_cast for a slot without a task.
  CTask& GetTask(unsigned i);
  const CTask& GetTask(unsigned i) const;
  // A new table with "Task_0", "Task_1", ... holding each sub-task's output (shared), slot order.
  CRef GetOutValues() const;

  // --- what the library asks of a task
  // True when some sub-task is undoable; the composite's own "UndoAble" is not read.
  bool IsUndoAble() const override;
  // The sub-tasks' names joined with ", ".
  std::string GetName() const override;
  // OR of the sub-tasks' kinds.
  TASKDATAS GetTaskDataType() const override;
  // Each sub-task's Do in slot order, the status's task name following along; then the output
  // becomes GetOutValues(). A sub-task's exception propagates; the sub-tasks done before it are
  // not undone here (the library stores nothing for a task that threw).
  void Do(CTalvoUV& library) override;
  using CTask::Update;
  // Each sub-task's Update, in slot order.
  void Update(CTalvoUV& library, CRef data) override;
  // Each sub-task's EndDo(library) (the form without data), in slot order.
  void EndDo(CTalvoUV& library, CRef data) override;
  void EndDo(CTalvoUV& library) override;
  // Each sub-task's Undo from the last slot to the first; Redo in slot order.
  void Undo(CTalvoUV& library) override;
  void Redo(CTalvoUV& library) override;
  // The sub-tasks' reports: last to first when `undo`, else in slot order.
  void DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const override;
  // Sum of the sub-tasks' sizes (slots holding a table).
  std::uint64_t SizeInMem() const override;

private:
  const CTable& Tasks() const;
  CTable& SetTasks();
};

}
