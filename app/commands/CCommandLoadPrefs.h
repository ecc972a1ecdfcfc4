#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Reads the preferences file into "Prefs", applies its hotkeys and clears the file name from the
// window title.
class CCommandLoadPrefs : public CCommandApp {
public:
  // Takes no parameters; any value given is ignored.
  static NJIX::CRef Build(const NJIX::CRef& params);
  CCommandLoadPrefs();
  CCommandLoadPrefs(const CCommandLoadPrefs& other);
  ~CCommandLoadPrefs() override;
  CCommandLoadPrefs* Clone() const override;

  void Post() override;
};
