#pragma once

// The whole program started inside the test process in a fresh home: the real frame with every
// panel, stepped by a timer until a test's step answers true. Also the screen helpers the frame's
// tests share: a picture of a screen area, a control's rectangle, the folder of the kept pictures.

#include "tests/app/AppHome.h"
#include "app/frame/CFrame.h"
#include "app/gui/CWxApp.h"
#include "app/main/CApp.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

inline bool HasDisplay()
{
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

class CRunningApp {
public:
  // Unattended, a message box goes to the log instead of waiting for a click (and a failed script
  // ends the program). `prepare` sees the fresh home before the program starts (a preferences file
  // to read).
  explicit CRunningApp(std::vector<std::string> args,
                       const std::function<void(const std::filesystem::path& home)>& prepare = {},
                       bool unattended = true)
      : m_args(std::move(args))
  {
    if (prepare)
      prepare(home.Folder());
    setenv("TALVO_UNATTENDED", unattended ? "1" : "0", 1);
    m_args.insert(m_args.begin(), "TalvoUV");
    for (std::string& arg : m_args)
      m_argv.push_back(arg.data());
    m_argv.push_back(nullptr);
    int argc = int(m_args.size());
    wxapp = new CWxApp;
    wxApp::SetInstance(wxapp);
    started = wxEntryStart(argc, m_argv.data());
    if (started) {
      wxapp->SetResourceFolder(std::string(TALVO_APP_DIR) + "/");
      initialised = wxapp->CallOnInit();
    }
  }
  ~CRunningApp()
  {
    if (initialised)
      wxapp->OnExit();
    if (started)
      wxEntryCleanup();
  }
  CRunningApp(const CRunningApp&) = delete;
  CRunningApp& operator=(const CRunningApp&) = delete;

  // Steps the event loop every 50 ms until `step` answers true (then closes the window) or the
  // deadline passes; false in that case.
  bool Run(const std::function<bool()>& step, std::chrono::seconds timeout = std::chrono::seconds(120))
  {
    bool done = false;
    wxTimer timer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      done = step();
      if (!done && std::chrono::steady_clock::now() < deadline)
        return;
      timer.Stop();
      wxapp->GetFrame()->Close();
    });
    timer.Start(50);
    wxapp->OnRun();
    timer.Stop();
    return done;
  }
  CApp& App() { return wxapp->GetApp(); }
  CFrame& Frame() { return *wxapp->GetFrame(); }
  // Started, the first paint done and nothing queued or running.
  bool Ready() { return wxapp->GetPostInitCount() == 1 && !App().IsBusy(); }

  CTempHome home;
  CWxApp* wxapp = nullptr;
  bool started = false;
  bool initialised = false;

private:
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

// What the screen shows in `rect` (screen coordinates).
inline wxImage ScreenPicture(const wxRect& rect)
{
  wxScreenDC screen;
  wxBitmap bitmap(rect.width, rect.height, 24);
  {
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  }
  return bitmap.ConvertToImage();
}

// The folder the tests keep their pictures in (made on the first call): "screenshots" in the
// working folder, the test's build folder under ctest.
inline std::filesystem::path ArtefactFolder()
{
  const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// Keeps a picture of the whole frame as `name`.png among the artefacts.
inline void KeepPicture(wxWindow& frame, const std::string& name)
{
  frame.Raise();
  frame.Update();
  const wxImage picture = ScreenPicture(frame.GetScreenRect());
  if (picture.IsOk())
    picture.SaveFile(wxString::FromUTF8((ArtefactFolder() / (name + ".png")).string()), wxBITMAP_TYPE_PNG);
}

}
