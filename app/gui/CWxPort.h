#pragma once

#include "app/base/CAppPort.h"
#include "app/viewport/COperation.h"

class CApp;

#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <condition_variable>
#include <functional>
#include <mutex>

// The wx side of the application core's port: log lines and other cross-thread requests travel
// through the toolkit's thread-safe event queue (CallAfter, wxWakeUpIdle); boxes are modal message
// boxes, or in unattended runs lines on standard error and in the log, so that nothing waits for a
// click; unattended, every error line also goes to standard error.
class CWxPort : public CAppPort {
public:
  // Unattended when the environment variable TALVO_UNATTENDED is set and not "0".
  CWxPort();

  // The window that gets the cursor and parents the boxes; may be null.
  void SetFrame(wxFrame* frame) { m_frame = frame; }
  void SetUnattended(bool unattended) { m_unattended = unattended; }
  bool IsUnattended() const override { return m_unattended; }
  // Whether a view has set up OpenGL, and how the post-initialisation event is queued.
  void SetViewsReady(std::function<bool()> ready) { m_viewsReady = std::move(ready); }
  void SetPostInitialisation(std::function<void()> post) { m_postInit = std::move(post); }
  // The application whose command events show the log lines; may be null.
  void SetApp(CApp* app) { m_app = app; }

  // Cuts a long line (NLogText::Cut) before it is queued.
  void Log(LOGS kind, const std::string& text) override;
  bool WaitForLogRoom(std::size_t bytes, std::chrono::milliseconds wait) override;
  void WakeIdle() override;
  void CallOnUI(std::function<void()> job) override;
  void ShowLogWindow() override;
  void ShowBox(BOXES kind, const std::string& text) override;
  void ShowTitledBox(BOXES kind, const std::string& title, const std::string& text) override;
  void Publish(const NJIX::CRef& output) override;
  // Frames the 3D view, the UV view or both on the box, angles reset, and repaints them.
  void FocusOnBox(int viewport, const NJIX::CBox3D& box) override;
  void SetCursor(CURSORS cursor) override;
  void SetProgress(double progress) override;
  bool ViewsReady() override;
  void PostInitialisation() override;
  void SetMenuLabel(int id, const std::string& label) override;
  void CheckMenuItem(int id, bool on) override;
  void EnableMenuItem(int id, bool on) override;
  void EnableMenuAccelerators(bool on) override;
  void SetFrameTitle(const std::string& fileName) override;
  // Refills the main window's sizers and lays it out again.
  void RefreshLayout() override;
  // The title of the Help panel of the vertical bar.
  void SetHelpTitle(const std::string& title) override;
  // Every format the toolkit's handlers read, TIFF included.
  bool DecodeImage(const std::string& path, CTextureImage& image) override;
  void ExitMainLoop() override;
  void DisplayLogLine(LOGS kind, const std::string& text, const std::string& status) override;
  // Opens `url` in the desktop's browser; when none starts, ShowPageWithoutBrowser.
  void OpenBrowser(const std::string& url) override;
  // A local HTML page ("file://" and a written .html file) in a window of our own (returned, shown);
  // any other address in a box that says where the page is (null).
  wxFrame* ShowPageWithoutBrowser(const std::string& url);
  // Who opens pages instead of the desktop's browser (tests record the launch); none: the browser.
  void SetBrowserLauncher(std::function<void(const std::string& url)> launch) { m_launchBrowser = std::move(launch); }
  void ShowText(const std::string& title, const std::string& text) override;
  void ShowAbout() override;
  ANSWERS Ask(const std::string& title, const std::string& text, bool withCancel) override;
  void DestroyMainWindow() override;
  // The views' mouse bindings: a built-in preset (0 to 10; others are ignored), or a customised set
  // read over the current bindings. A set with a wrongly typed entry changes nothing and is
  // reported once.
  void SetMousePreset(int preset) override;
  void SetMouseBindings(const NJIX::CVal& bindings) override;
  // The one table of operations and bindings the views' state machines read.
  COperation& GetOperations() { return m_operations; }
  // Where log lines are written and how the log window is shown (the script log window), on the UI
  // thread; without them lines go to standard output.
  void SetLogWindow(std::function<void(const std::string& line)> write, std::function<void()> show);
  // The same, the writer told each line's kind (for its colour).
  void SetLogWindow(std::function<void(LOGS kind, const std::string& line)> write, std::function<void()> show);

private:
  // Queues the line for the log (Log without the unattended copy on standard error).
  void Queue(LOGS kind, const std::string& text);

  // Cleared by the toolkit when the frame is destroyed.
  wxWeakRef<wxFrame> m_frame;
  bool m_unattended = false;
  std::function<bool()> m_viewsReady;
  std::function<void()> m_postInit;
  // The menu bar's accelerators while hotkeys are off.
  wxAcceleratorTable m_keptAccelerators;
  CApp* m_app = nullptr;
  COperation m_operations;
  // The last refusal of a customised set, reported once.
  std::string m_bindingsRefusal;
  // The script log window's side (UI thread).
  std::function<void(LOGS kind, const std::string&)> m_writeLog;
  std::function<void()> m_showLog;
  std::function<void(const std::string&)> m_launchBrowser;
  // Bytes of the log lines queued and not yet written (any thread).
  std::mutex m_backlogLock;
  std::condition_variable m_backlogChanged;
  std::size_t m_backlog = 0;
};
