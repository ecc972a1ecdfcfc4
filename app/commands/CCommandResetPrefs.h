#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Puts every preference back to its default and clears the file name from the window title. The
// file is not written: the defaults reach it with the next save.
class CCommandResetPrefs : public CCommandApp {
public:
  // Takes no parameters; any value given is ignored.
  static NJIX::CRef Build(const NJIX::CRef& params);
  CCommandResetPrefs();
  CCommandResetPrefs(const CCommandResetPrefs& other);
  ~CCommandResetPrefs() override;
  CCommandResetPrefs* Clone() const override;

  void Post() override;
};
