#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Leaves the program: a running script is asked to stop at its next feature call, then the event
// loop ends (the shut-down joins the script's thread). Saving first is the caller's choice.
class CCommandQuit : public CCommandApp {
public:
  // Takes no parameters; any value given is ignored.
  static NJIX::CRef Build(const NJIX::CRef& params);
  CCommandQuit();
  CCommandQuit(const CCommandQuit& other);
  ~CCommandQuit() override;
  CCommandQuit* Clone() const override;

  void Post() override;
};
