#pragma once

#include "app/gui/CRenderTimer.h"
#include "app/gui/CWxAutoSaveTimer.h"
#include "app/gui/CWxPort.h"
#include "app/main/CApp.h"
#include "app/widgets/CIconManager.h"

#include <wx/app.h>
#include <wx/event.h>

#include <memory>
#include <optional>
#include <string>

class CFrame;

// Posted once, at the first idle step after a view initialised OpenGL.
wxDECLARE_EVENT(JIX_EVT_POST_ONINIT_TASKS, wxCommandEvent);

// The toolkit application: owns the application core and the wx side of its port, runs the logged
// start-up, steps the command queue from idle events and keeps them flowing with the render timer.
class CWxApp : public wxApp {
public:
  // Runs the start-up; what escapes it ends the program with a fatal box.
  bool OnInit() override;
  // The event loop; the program's exit status is the application's when that is not 0 (an
  // unattended script that failed).
  int OnRun() override;
  int OnExit() override;
  // The core reports what escaped an event handler and frees the queue; the loop goes on.
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  // Every event passes the core's key filter once the main window exists (NWxEvents::Filter).
  int FilterEvent(wxEvent& event) override;

  // The start-up sequence: true to enter the event loop, false to end the program.
  bool DoOnInit();
  // Before the toolkit starts: the mesh the arguments name is read (and planned) on a thread of its
  // own; the start-up gives it the load's parameters once it can make them (DoOnInit). Nothing
  // when no OBJ file is named. Without this call, DoOnInit starts the read itself.
  static void StartReadingAhead(int argc, char** argv);

  CApp& GetApp() { return *m_app; }
  bool HasApp() const { return m_app != nullptr; }
  CFrame* GetFrame() const { return m_frame; }
  CIconManager& GetIconManager() { return m_icons; }
  CWxPort& GetPort() { return m_port; }
  // How often the post-initialisation step ran.
  int GetPostInitCount() const { return m_postInits; }
  // The folder of the resource files (icon mosaic, window icon, grid texture) with its trailing
  // '/'; by default the executable's.
  void SetResourceFolder(std::string folder) { m_resourceFolder = std::move(folder); }

  // The view an event concerns (CApp::VIEWPORTS).
  int EvtToVP(const wxEvent& event) const;

private:
  void OnIdle(wxIdleEvent& event);
  void OnPostInit(wxCommandEvent& event);
  // The log lines go to the script log window, and "show the log window" shows it.
  void ConnectLogWindow();
  // The command-line steps; false when the program is to end (help, syntax error).
  bool ParseCommandLine(CApp::CCommandLine& options);
  // Steps of the start-up (DoOnInit), in its order.
  void HandMeshToReadAhead();
  void RegisterFeatureTree(CApp& app);
  void ConnectMainFrame(CApp& app);
  void HookPreferencesToTheFrame(CApp& app);
  void RestoreFrameGeometry(const CAppPrefs& prefs, bool firstStart);

  CWxPort m_port;
  std::unique_ptr<CApp> m_app;
  std::unique_ptr<CRenderTimer> m_renderTimer;
  std::unique_ptr<CWxAutoSaveTimer> m_autoSaveTimer;
  CIconManager m_icons;
  CFrame* m_frame = nullptr;
  std::optional<std::string> m_resourceFolder;
  int m_postInits = 0;
};
