#pragma once

#include "app/base/CAppPort.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/main/CApp.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// What the interface benchmarks share: their application's port (nothing is shown, boxes go to
// standard error), the toolkit's start and the mesh display.

// The port of the benchmarks' application objects.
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

// Starts the toolkit for the benchmark `name`; false, with a line on standard error, without a
// screen.
inline bool StartToolkit(const char* name)
{
  static std::string program;
  program = name;
  static char* argv[] = {program.data(), nullptr};
  int argc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "%s needs a screen: run it under xvfb-run\n", name);
    return false;
  }
  return true;
}

// The library initialised with one undo step, the colour database and the mesh display
// registered, the views connected to them; answers the mesh display.
inline CFeatureMeshDisplay& AddMeshDisplay(CApp& app)
{
  NJIX::CRef init(NJIX::VT_TABLE);
  init->Add("UndoHistorySize", NJIX::CRef(1));
  NJIX::CDataRepport report;
  app.GetLib().Do(NJIX::CRef(new NJIX::CTaskInit(init)), report);
  app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
  auto& display = static_cast<CFeatureMeshDisplay&>(
      app.RegCustom(JIXID_CUSTOM_MESH_DISPLAY_UI, "JIXID_CUSTOM_MESH_DISPLAY_UI",
                    std::make_unique<CFeatureMeshDisplay>(nullptr, JIXID_CUSTOM_MESH_DISPLAY_UI)));
  CFeatureColorDB::Refresh(*CAppData::GetData());
  CFeatureMeshDisplay::ConnectViews(app);
  return display;
}
