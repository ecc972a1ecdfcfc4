#pragma once

#include "app/commands/CCommand.h"
#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

// Base of the commands that only run one task of the library (unfold, pack, cut...): the command
// part first, the library's own task second, so the library runs, stores and undoes the object as
// an ordinary task. Adds no behaviour: the base worker body hands the object to the library's Do.
// TSelf is the concrete command class, TTask the library task with a constructor that validates
// and keeps its parameters.
template <class TSelf, class TTask>
class CCommandLibTask : public CCommand, public TTask {
public:
  // The command of validated parameters; the task constructor's exception passes unchanged and no
  // command is left behind.
  static NJIX::CRef Build(NJIX::CRef params)
  {
    return NJIX::CRef(static_cast<NJIX::CTask*>(new TSelf(params)));
  }

  explicit CCommandLibTask(const NJIX::CRef& params) : CCommand(LIB_TASK_DO), TTask(params) {}
  // Command part as CCommand's copy (output and update data shared), task part member by member.
  CCommandLibTask(const CCommandLibTask& other) = default;
  ~CCommandLibTask() override = default;

  // An independent command of the same class, outside any tree.
  NJIX::CVal* Clone() const override
  {
    TSelf* const clone = new TSelf(static_cast<const TSelf&>(*this));
    clone->SetParentPtr(nullptr);
    return clone;
  }
};
