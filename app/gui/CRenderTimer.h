#pragma once

#include <wx/timer.h>

// Wakes the idle loop every 30 ms, so that the command queue and redraws keep moving while a
// command runs and nothing else happens.
class CRenderTimer : public wxTimer {
public:
  // Starts the continuous 30 ms period.
  void Start();
  void Notify() override;
};
