#pragma once

#include "app/base/CAppPort.h"
#include "lib/core/CRef.h"

#include <cstdio>
#include <functional>
#include <string>

// The port of the interface benchmarks' application objects: nothing is shown, boxes go to
// standard error. The toolkit's start and the mesh display are in bench/app/gl/BenchViews.h.

class CBenchPort : public CAppPort {
public:
  void Log(LOGS, const std::string&) override {}
  void WakeIdle() override {}
  void CallOnUI(std::function<void()> job) override { job(); }
  void ShowLogWindow() override {}
  void ShowBox(BOXES, const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void Publish(const NJIX::CRef&) override {}
  void SetCursor(CURSORS) override {}
  void SetProgress(double) override {}
  bool ViewsReady() override { return true; }
  void PostInitialisation() override {}
};
