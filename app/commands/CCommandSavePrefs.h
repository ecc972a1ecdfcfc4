#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Stores the window geometry and hotkeys into the preferences and writes the preferences file.
class CCommandSavePrefs : public CCommandApp {
public:
  // Takes no parameters; any value given is ignored.
  static NJIX::CRef Build(const NJIX::CRef& params);
  CCommandSavePrefs();
  CCommandSavePrefs(const CCommandSavePrefs& other);
  ~CCommandSavePrefs() override;
  CCommandSavePrefs* Clone() const override;

  void Post() override;
};
