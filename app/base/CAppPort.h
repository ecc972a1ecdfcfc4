#pragma once

#include "lib/core/CBox3D.h"
#include "app/base/CTextureImage.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// The application core's one door to the interface. The core (command queue, commands, data tree)
// includes no toolkit GUI header and reaches the screen only through these calls; the wx side
// implements them with the toolkit's thread-safe event queue, and tests use a fake that records
// what it is told and steps the idle loop by hand.
class CAppPort {
public:
  // Kinds of script-log lines: all but plain are written as Lua comments ("-- " before every line).
  enum LOGS { LOG_PLAIN = 0, LOG_COMMENT = 1, LOG_DEBUG = 2, LOG_WARNING = 3, LOG_ERROR = 4 };
  // Message boxes, titled "TalvoUV Error", "TalvoUV Warning", "TalvoUV Debug", "TalvoUV Information".
  enum BOXES { BOX_ERROR = 0, BOX_WARNING = 1, BOX_DEBUG = 2, BOX_INFO = 3 };
  // Cursors of the main frame: the stock arrow, the busy arrow, the cross-hair of the brush tools.
  enum CURSORS { CURSOR_ARROW = 0, CURSOR_BUSY = 1, CURSOR_CROSS = 2 };

  virtual ~CAppPort() = default;

  // --- any thread
  // Hands one line to the script log (the UI thread writes it).
  virtual void Log(LOGS kind, const std::string& text) = 0;
  // Waits until the log lines handed over and not yet written hold at most `bytes`, or until
  // `wait` has passed; whether they do. A thread that floods the log (a script printing in a
  // loop) waits here, so that the lines in flight stay bounded. Never call it on the UI thread,
  // which writes them. A port that writes lines at once answers true.
  virtual bool WaitForLogRoom(std::size_t bytes, std::chrono::milliseconds wait)
  {
    (void)bytes;
    (void)wait;
    return true;
  }
  // Makes the idle loop run again soon (a worker that raised results, a waiting poster).
  virtual void WakeIdle() = 0;
  // Runs `job` later on the UI thread.
  virtual void CallOnUI(std::function<void()> job) = 0;
  // Asks the UI thread to show the script log window.
  virtual void ShowLogWindow() = 0;

  // --- UI thread only
  // A modal message box; in unattended runs the text goes to the log and standard error instead.
  virtual void ShowBox(BOXES kind, const std::string& text) = 0;
  // A modal message box with a title of its own ("Preferences file error", "Frame Error",
  // "Exception"); the icon follows `kind`. A port without titled boxes shows the plain box.
  virtual void ShowTitledBox(BOXES kind, const std::string& title, const std::string& text)
  {
    (void)title;
    ShowBox(kind, text);
  }
  // Hands a command's output to the interface's own parts that are no features (the views), between
  // the two refresh passes the application runs over the feature tree. The interface keeps no handle to the output or its children once it returns (a worker
  // held in a library callback goes on with them).
  virtual void Publish(const NJIX::CRef& output) = 0;
  // --- application-wide parts of the interface (a port without them ignores the call)
  // Sets the label of the menu item `id`; a tab separates the accelerator text.
  virtual void SetMenuLabel(int id, const std::string& label)
  {
    (void)id;
    (void)label;
  }
  // The check mark and the enable state of the main menu bar's item `id` (a missing item is left).
  virtual void CheckMenuItem(int id, bool on)
  {
    (void)id;
    (void)on;
  }
  virtual void EnableMenuItem(int id, bool on)
  {
    (void)id;
    (void)on;
  }
  // Gives the main menu bar its accelerator table back (true) or no accelerators at all (false).
  virtual void EnableMenuAccelerators(bool on) { (void)on; }
  // The main window's title: `fileName` and " - " before the program's name and version; an empty
  // name gives the title without a file.
  virtual void SetFrameTitle(const std::string& fileName) { (void)fileName; }
  // The view `viewport` (0 UV, 1 3D) frames `box` and resets its view angles.
  virtual void FocusOnBox(int viewport, const NJIX::CBox3D& box)
  {
    (void)viewport;
    (void)box;
  }
  // Title of the fast-help panel.
  virtual void SetHelpTitle(const std::string& title) { (void)title; }
  // Mouse bindings of the views: built-in preset 0 to 10, or the custom bindings of a preferences
  // table (one child per operation with "MB", "MODS" and "KEYCODE").
  virtual void SetMousePreset(int preset) { (void)preset; }
  virtual void SetMouseBindings(const NJIX::CVal& bindings) { (void)bindings; }
  // Refills the main frame's sizers, lays the frame out and posts its size events (a window was shown
  // or hidden).
  virtual void RefreshLayout() {}
  virtual void SetCursor(CURSORS cursor) = 0;
  // Progress of the running task, 0 to 1, for the main toolbar's gauge.
  virtual void SetProgress(double progress) = 0;
  // Whether a view has initialised OpenGL (then the post-initialisation step may run).
  virtual bool ViewsReady() = 0;
  // Queues the post-initialisation event once the views are ready.
  virtual void PostInitialisation() = 0;
  // Binds texture slot 0 (checkerboard), 1 (grid) or 2 (user image) on the 3D canvas, then the UV
  // canvas, rebuilding it from the application's image, and asks both for a deferred repaint.
  virtual void ShowTexture(int slot) { (void)slot; }
  // Decodes an image file (rows top first); false when it cannot. Without an interface: none.
  virtual bool DecodeImage(const std::string& path, CTextureImage& image)
  {
    (void)path;
    (void)image;
    return false;
  }
  // Asks the event loop to end (the shut-down follows it).
  virtual void ExitMainLoop() {}
  // Nobody is there to answer (-cfit, or the environment asks for it): boxes become lines on
  // standard error and in the log, and the program ends with the script it runs.
  virtual bool IsUnattended() const { return false; }

  // --- what the application command events show (UI thread; a port without them does nothing)
  enum ANSWERS { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_CANCEL = 2 };
  // Appends `text` to the script log window in the colour of its kind (CApp::LogStyle) and shows
  // `status` in field 0 of the main frame's status bar.
  virtual void DisplayLogLine(LOGS kind, const std::string& text, const std::string& status)
  {
    (void)kind;
    (void)text;
    (void)status;
  }
  // Opens a page in the default browser; what happens then is the desktop's.
  virtual void OpenBrowser(const std::string& url) { (void)url; }
  // A modal text dialog (the licence).
  virtual void ShowText(const std::string& title, const std::string& text)
  {
    (void)title;
    (void)text;
  }
  virtual void ShowAbout() {}
  // A question titled `title` with Yes and No, and Cancel when asked. A port that cannot ask (and an
  // unattended run) answers Cancel when offered, else No: nothing is lost and nothing waits.
  virtual ANSWERS Ask(const std::string& title, const std::string& text, bool withCancel)
  {
    (void)title;
    (void)text;
    return withCancel ? ANSWER_CANCEL : ANSWER_NO;
  }
  // Destroys the main window, which ends the event loop.
  virtual void DestroyMainWindow() {}
};
