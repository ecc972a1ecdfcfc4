#pragma once

#include "app/main/CAutoSaveTimer.h"

#include <wx/timer.h>

class CApp;

// The toolkit timer behind the auto-save: its own owner, it hands every tick to the core's
// CAutoSaveTimer, which restarts it with the interval or the five-second retry period. Created and
// started once at start-up; runs until the program ends.
class CWxAutoSaveTimer : public wxTimer {
public:
  explicit CWxAutoSaveTimer(CApp& app);
  // Starts with "Prefs.AutoSave.TimeInterval" minutes (CExBadType when that is no int).
  void Start() { m_core.Start(); }
  void Notify() override { m_core.Notify(); }
  const CAutoSaveTimer& GetCore() const { return m_core; }

private:
  CAutoSaveTimer m_core;
};
