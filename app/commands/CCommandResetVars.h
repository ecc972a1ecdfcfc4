#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

// Puts the edit mode and the run-time variables ("Vars") back to their start values.
class CCommandResetVars : public CCommandApp {
public:
  // Takes no parameters; any value given is ignored.
  static NJIX::CRef Build(const NJIX::CRef& params);
  CCommandResetVars();
  CCommandResetVars(const CCommandResetVars& other);
  ~CCommandResetVars() override;
  CCommandResetVars* Clone() const override;

  void Post() override;
};
