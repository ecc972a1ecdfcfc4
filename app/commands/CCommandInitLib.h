#pragma once

#include "app/commands/CCommand.h"
#include "lib/core/CRef.h"
#include "lib/library/CTaskInit.h"

// Initialises the library (its undo history size from "UndoHistorySize"), then writes the size the
// library actually took into "Prefs.UndoHistorySize", so the preference never claims another.
class CCommandInitLib : public CCommand, public NJIX::CTaskInit {
public:
  // `params`: the initialisation task's parameters.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandInitLib(NJIX::CRef params);
  CCommandInitLib(const CCommandInitLib& other);
  ~CCommandInitLib() override;
  CCommandInitLib* Clone() const override;

  // The library's initialisation; sizing the undo history is a preference, not unsaved work.
  void WorkingThread(NJIX::CRef task) override;
  void Post() override;
};
