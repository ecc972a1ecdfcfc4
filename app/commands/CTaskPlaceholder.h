#pragma once

#include "lib/library/CTask.h"

// The task part of commands the library never runs (modes other than Do): fixed name
// "DefaultName", mesh snapshot kind, undoable. The values have no effect since no library call
// ever sees the task.
class CTaskPlaceholder : public virtual NJIX::CTask {
public:
  CTaskPlaceholder();
  CTaskPlaceholder(const CTaskPlaceholder& other) = default;
  ~CTaskPlaceholder() override;
  NJIX::CVal* Clone() const override;
};
