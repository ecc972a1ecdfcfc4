#pragma once

// The whole program started inside the test process in a fresh home: the real frame with every
// panel, stepped by a timer until a test's step answers true. Also the helpers the frame's tests
// share: a menu choice, a picture of a screen area, the folder of the kept pictures.

#include "tests/app/AppHome.h"
#include "app/commands/CCommand.h"
#include "app/frame/CFrame.h"
#include "app/gui/CWxApp.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureScriptLog.h"
#include "app/panels/NPanelRegistration.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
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

// Chooses the menu item `id` as a click does: its menu sends the menu event (a check item with its
// new state).
inline void Choose(const wxMenuBar& bar, int id, int integer = 0)
{
  wxMenu* menu = nullptr;
  bar.FindItem(id, &menu);
  ASSERT_NE(menu, nullptr);
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetInt(integer);
  event.SetEventObject(menu);
  menu->ProcessEvent(event);
}

class CRunningApp {
public:
  // Unattended, a message box goes to the log instead of waiting for a click (and a failed script
  // ends the program). Attended, boxes are asked (a test answers them with a modal-dialog hook),
  // and the window's close at the end of a run drops unsaved work: no quit prompt is left for
  // nobody to answer. `prepare` sees the fresh home before the program starts (a preferences file
  // to read). Pages the program opens are recorded in `browsed`, never shown in a browser.
  explicit CRunningApp(std::vector<std::string> args,
                       const std::function<void(const std::filesystem::path& home)>& prepare = {},
                       bool unattended = true)
      : m_args(std::move(args)), m_unattended(unattended)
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
    if (initialised)
      wxapp->GetPort().SetBrowserLauncher([this](const std::string& url) { browsed.push_back(url); });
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

  // Steps the event loop every 50 ms until `step` answers true (then closes the window), the
  // window has gone (a quit the step chose) or the deadline passes; false unless `step` answered.
  bool Run(const std::function<bool()>& step, std::chrono::seconds timeout = std::chrono::seconds(120))
  {
    bool done = false;
    wxTimer timer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (wxapp->GetFrame() != nullptr)
        done = step();
      if (!done && wxapp->GetFrame() != nullptr && std::chrono::steady_clock::now() < deadline)
        return;
      timer.Stop();
      if (wxapp->GetFrame() == nullptr)
        return;
      if (!m_unattended)
        CCommand::UnSavedWork = false;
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
  // The log window's text ("" before it exists).
  std::string LogText()
  {
    CFeatureScriptLog* log = NPanelRegistration::ScriptLog(App());
    return log != nullptr && log->GetLogControl() != nullptr ? log->GetLogControl()->GetValue().utf8_string() : "";
  }
  // A key press as the toolkit hands it to the application's filter first.
  void Press(int keyCode, bool control = false, bool shift = false)
  {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = keyCode;
    key.SetControlDown(control);
    key.SetShiftDown(shift);
    key.SetEventObject(&Frame());
    wxapp->FilterEvent(key);
  }
  void Choose(int id) { apptest::Choose(*Frame().GetMenuBar(), id); }

  CTempHome home;
  CWxApp* wxapp = nullptr;
  bool started = false;
  bool initialised = false;
  std::vector<std::string> browsed;

private:
  std::vector<std::string> m_args;
  bool m_unattended;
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
