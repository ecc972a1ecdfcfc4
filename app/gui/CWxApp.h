#pragma once

#include "app/gui/CRenderTimer.h"
#include "app/gui/CWxPort.h"
#include "app/main/CApp.h"

#include <wx/app.h>

#include <memory>

// The toolkit application: owns the application core and the wx side of its port, steps the command
// queue from idle events and keeps them flowing with the render timer.
class CWxApp : public wxApp {
public:
  bool OnInit() override;
  int OnExit() override;
  // The core reports what escaped an event handler and frees the queue; the loop goes on.
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  // Every event passes the core's key filter once the main window exists (NWxEvents::Filter).
  int FilterEvent(wxEvent& event) override;

  CApp& GetApp() { return *m_app; }

private:
  void OnIdle(wxIdleEvent& event);

  CWxPort m_port;
  std::unique_ptr<CApp> m_app;
  std::unique_ptr<CRenderTimer> m_renderTimer;
};

wxDECLARE_APP(CWxApp);
