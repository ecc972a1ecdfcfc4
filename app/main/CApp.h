#pragma once

#include "app/base/CAppData.h"
#include "app/base/CAppFileDialogs.h"
#include "app/base/CAppPort.h"
#include "app/base/CAppServices.h"
#include "app/base/CStartupLog.h"
#include "app/commands/CCommandHandler.h"
#include "app/commands/JIXIDS.h"
#include "app/main/CFeature.h"
#include "lib/core/CRef.h"
#include "lib/library/CTalvoUV.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CActionThread;

// The application object of the core: owns the data tree and the command queue, drives the queue
// from the interface's idle events (OnIdle, on the UI thread) and offers the entry points through
// which panels, scripts and background jobs post commands. It reaches the interface only through
// its port. The UI thread is the thread that constructs it.
class CApp : public CAppData, public CAppServices, public CFeature {
public:
  // --- construction and shut-down
  // Also installs the library's log and send-data callbacks (LibLogCallback, LibSendDataCallback).
  explicit CApp(CAppPort& port);
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;
  // Stops taking commands, asks a running task to stop, releases every waiting poster and joins the
  // worker and the background jobs.
  ~CApp() override;

  CCommandHandler& GetHandler() { return *m_handler; }
  CAppPort& GetPort() { return m_port; }

  // --- the idle step (UI thread)
  // Runs the changes other threads handed to the UI thread; advances the queue by at most one build
  // with its worker start, or one post step with its publication; then the cursor, the progress
  // gauge, pending publication and the post-initialisation request. Re-entrant calls return at once.
  void OnIdle();

  // --- publication of a command's output (UI thread): UpdateFromData, then the interface's
  // features (the port's Publish), then DataToUI
  // The application's part of the output: the undo and redo menu labels (while hotkeys are on); the
  // warning and error reports of "LibOutput"; the message keys in the order "Error" (an "ERROR: "
  // line; shows the log window unless there is an "ErrorBox"), "ErrorBox", "Warning"
  // ("WARNING: "), "WarningBox", "Debug", "DebugBox", "Info", "InfoBox", "InfoNNL"; "ObjFilePath"
  // (becomes "Prefs.LastLoadedFile" and the window title); "BBox3D" and "BBoxUV" (the views frame
  // them). A value of the wrong type throws the value tree's exception, which ends the publication,
  // except under "WarningBox", where it becomes the comment line "TRHOW".
  void UpdateFromData(const NJIX::CRef& output);
  // The application-wide parts of the interface: the fast-help title from the edit mode, the
  // recent-file menu labels (while hotkeys are on), the mouse bindings of "MousePresetMode", and
  // the frame's layout when a window was shown or hidden.
  void DataToUI();

  // --- library callbacks (the worker thread, while a task runs): each puts its keys into the
  // running command's output, waits until the UI thread has published it and takes them out again,
  // so that the message shows once, during the run, and never in the final output. Outside a
  // running command: CEx "AddToOutput is not in STATUS_WORKING_THREAD".
  // A log line under the key of its level ("Debug", "DebugBox", "Info", "Warning", "Error",
  // "InfoBox", "WarningBox", "ErrorBox" for 0 to 7); any other level does nothing.
  static void LibLogCallback(std::string text, NJIX::CTalvoUV::LOGS level);
  // Intermediate data: `name` under "LibOutputName" unless empty, `data` under "LibOutput" unless
  // null (shared, not re-parented).
  static void LibSendDataCallback(std::string name, NJIX::CRef data);

  // --- entry points
  // Posts {id, params, log, dedup} by the posting rule (a thread other than the UI thread waits for
  // an idle handler first) and returns a new empty table. The fourth argument is ignored. UI code
  // posts only while IsBusy() is false.
  NJIX::CRef ExecuteCommand(JIXIDS id, const NJIX::CVal& params, bool log, bool unused, bool dedup);
  // ExecuteCommand without de-duplication.
  NJIX::CRef PostCommand(JIXIDS id, const NJIX::CVal& params, bool log);
  // For threads other than the UI thread: posts without de-duplication, blocks until the command
  // built from this very entry is published, and returns a copy of its "LibOutput" when the output
  // has one, else of the whole output (an empty table for an id that builds no command). CCodeEx on
  // the UI thread, which would wait for itself.
  NJIX::CRef BGCommand(JIXIDS id, const NJIX::CVal& params, bool log);
  // For the UI thread before the event loop runs: posts, then drives the idle step itself until the
  // queue is idle and empty. Returns a new empty table.
  NJIX::CRef ExecuteCommandTriggerIdleWaitReturn(JIXIDS id, const NJIX::CVal& params, bool log);
  // Runs the job on a new background thread; CEx "Couldn't create thread for lambda".
  void ExecuteBG(std::function<void()> job);

  // --- busy tests (any thread)
  // The handler is not idle, results are pending or entries wait; otherwise whether a script runs.
  bool IsBusy() const;
  bool HasPendingCommands() const;
  // Held by the script thread while a Lua script runs.
  void SetScriptRunning(bool running) { m_scriptRunning = running; }
  // The stop request of the quit command and the stop controls: raised only while a script runs;
  // the script's next feature call takes it (clearing it) and ends the script.
  void RequestScriptStop();
  bool TakeScriptStop() { return m_scriptStop.exchange(false); }
  bool IsScriptStopRequested() const { return m_scriptStop; }

  // --- services of the application commands (UI thread), through the port
  void SetFrameTitle(const std::string& fileName) override;
  void ShowTexture(TEXTURES slot) override;
  void LogError(const std::string& text) override { LogE(text); }
  void Quit() override;

  // --- interface flags (UI thread)
  // Switches the menu accelerators off (around modal dialogs, while text is typed) and on again;
  // a repeated switch changes nothing.
  void EnableHotkeys(bool on);
  bool HotkeysEnabled() const { return m_hotkeysEnabled; }
  // Raised by a feature whose window was shown or hidden; DataToUI lays the frame out and clears it.
  void RequestLayoutRefresh() { m_layoutRefresh = true; }

  // --- log lines (any thread): each queues one line for the script log window and returns at once
  void Log(const std::string& text);  // plain: a Lua line, shown as given
  void LogC(const std::string& text); // comment: start-up notes, script output
  void LogD(const std::string& text); // debug
  void LogW(const std::string& text); // warning
  void LogE(const std::string& text); // error
  // The text the window shows for a line: plain lines as given; the other kinds as Lua comment
  // lines ("-- " at the start and after every line end, "\r" included) ending with a line feed, so
  // that the log stays a runnable Lua script whatever the text holds.
  static std::string FormatLogLine(CAppPort::LOGS kind, const std::string& text);

  // --- failure reports that escaped the UI thread's own handlers (call inside a catch handler)
  // Reports the exception in flight by its class (error line and log window, or a box titled
  // "Frame Error" or "Exception"), then drops every queued entry and lets the queue take commands
  // again; a command whose worker still runs ends normally. Always true: the event loop goes on.
  bool OnExceptionInMainLoop();
  // The same, for an exception that escaped the event loop; the program ends after it.
  void OnUnhandledException();

  // --- shut-down
  // After the event loop: stops taking commands, asks a running task to stop, releases every
  // waiting thread and joins the worker. Saves nothing. Answers 0.
  int OnExit();

  // --- the command log "CommandLog.lua" (UI thread): start-up steps, then the command lines
  // while "Prefs.Log.WriteCommandLog" is on.
  CStartupLog& GetCommandLog() { return m_commandLog; }

  // --- preferences (UI thread)
  // The data folder: HOME, else the home folder of the password database, followed by "/". With
  // neither, a box says so (at every call) and the answer is "": nothing is read or written then.
  std::string GetAppDataPath();
  // The data folder + "/.TalvoUVPreferences.0.3.33.txt"; "" without a data folder.
  std::string GetPrefFilePath();
  // Merges the preferences file into "Prefs" and hands the stored hotkeys to the interface. No file:
  // the defaults, silently. A file that is not the user's, or that others may write: ignored with a
  // box, defaults. A rejected file (empty, cut short, damaged, a value of another type): one box,
  // the defaults. The "Prefs" node stays the same object.
  void LoadPrefs() override;
  // Lets the interface store the window geometry and hotkeys, then writes "Prefs" to a new private
  // file (mode 0600) that replaces the old one only once it is complete: a failed write keeps the
  // old file whole and shows a box.
  void SavePrefs() override;
  // Interface hooks: what SavePrefs stores first, and who takes the hotkeys of a loaded file.
  void SetPrefsHooks(std::function<void(CAppPrefs& prefs)> beforeSave,
                     std::function<void(const NJIX::CVal& hotkeys)> applyHotkeys);
  // The next numbered file name for saving under an incremented name: the name's last four
  // characters (".ext") dropped; three trailing digits counted up ("%03i"), otherwise "001"
  // appended; then "." + `extension`. Names of three characters or fewer come back unchanged.
  static std::string IncrementName(std::string name, std::string extension);

  // --- file actions (UI thread; app/main/CAppFileEvents.cpp)
  // The file group of the command events, for ids the busy gate let through: the loads 48 to 61,
  // the saves 67, 68 (save, then quit once the save succeeded), 69 and 70, and the texture 140.
  // False for any other id. A load's path enters the recent list once the file was read.
  bool OnFileEvent(int id);
  // Loads the file dropped on the main window, with its UV data, after the save prompt; the last
  // loaded file changes only when the load succeeds.
  void LoadDroppedFile(const std::string& path);
  // Without unsaved work true. Otherwise asks "Save changes before load ?": No answers true, Cancel
  // false, Yes posts the save and answers whether it was posted; the next load then waits for that
  // save and is dropped, with a box, when the save fails. The loads of the file group ask it
  // themselves.
  bool SaveBeforeLoad();
  // The dialogs and clipboard of the file actions; none: every dialog counts as cancelled and the
  // clipboard as closed.
  void SetFileDialogs(std::unique_ptr<CAppFileDialogs> dialogs) { m_fileDialogs = std::move(dialogs); }
  // Runs `then` on the UI thread, at the end of the idle step that published the command of the
  // entry behind `published` (or dropped the entry: then with the output the ticket got).
  void WhenPublished(std::future<NJIX::CRef> published, std::function<void(const NJIX::CRef&)> then);
  // Whether the published output of a load or save says the file was read or written: the file's
  // path came back and no error was reported (an entry that never ran answers false).
  static bool FileCommandSucceeded(const NJIX::CRef& output);
  // A path as the file actions take it: every "\" turned into "/", every '"' removed.
  static std::string CleanPath(std::string path);
  // The text after the last '.' of the file name (not of a folder); "" when there is none.
  static std::string FileExtension(const std::string& path);
  // The name a save writes to: `lastLoaded` less its last four characters (".ext"), `suffix`
  // added unless that already ends with it, then "." + the extension; "" for no last loaded file.
  static std::string DefaultSaveName(const std::string& lastLoaded, const std::string& suffix);
  // The extensions the open and save dialogs leave out (motion and scene formats).
  static const std::set<std::string>& ExcludedExtensions();

  // --- registration (UI thread, once at start-up): every command as a root feature and as a
  // definition the queue validates against, then the root's buttons, toggles and radios.
  void RegisterFeatures();

protected:
  bool DecodeImage(const std::string& path, CTextureImage& image) override;

private:
  // The root's own buttons, toggles, radios and fields, with their hotkeys and binders.
  void RegisterRootControls();
  // Advances the state machine: one build with its worker start, or one post step.
  void StepQueue();
  void UpdateCursor(bool busy);
  // Publishes the current command's output, then lets go of it and clears the results flag, also
  // when the publication throws.
  void PublishOutput();
  // Log lines for the warning and error reports of a library task's output.
  void LogLibReports(const NJIX::CRef& reports);
  // The application object of the current data tree (worker side of the callbacks).
  static CApp& CurrentApp();
  // The report half of the two exception hooks.
  void ReportException(bool unhandled);
  // Shows one of the preferences boxes.
  void PrefsBox(const std::string& text);

  CAppPort& m_port;
  std::unique_ptr<CCommandHandler> m_handler;
  std::atomic<bool> m_scriptRunning{false};
  std::atomic<bool> m_scriptStop{false};

  // Idle-step state (UI thread).
  bool m_inIdle = false;
  bool m_lastBusy = false;
  int m_lastToolMode = 0;
  bool m_postInitPending = true;
  bool m_hotkeysEnabled = true;
  bool m_layoutRefresh = false;

  CStartupLog m_commandLog;
  std::function<void(CAppPrefs&)> m_beforeSavePrefs;
  std::function<void(const NJIX::CVal&)> m_applyHotkeys;

  // File actions (UI thread; app/main/CAppFileEvents.cpp).
  // A load of the ids 48 to 61; `given` is the path of a dropped file.
  void LoadFromEvent(int id, std::optional<std::string> given);
  // Posts the save of the ids 67 to 70; the ticket of the posted save, none when nothing was posted.
  std::optional<std::future<NJIX::CRef>> SaveFromEvent(int id);
  void LoadTextureFromEvent();
  void RelabelRecentMenu();
  // Runs the follow-ups whose command was published.
  void RunFollowUps();
  struct CFollowUp {
    std::future<NJIX::CRef> published;
    std::function<void(const NJIX::CRef&)> then;
  };
  std::unique_ptr<CAppFileDialogs> m_fileDialogs;
  std::vector<CFollowUp> m_followUps;
  // The save the user asked for before the next load.
  std::optional<std::future<NJIX::CRef>> m_saveBeforeLoad;

  std::mutex m_actionsLock;
  std::vector<std::unique_ptr<CActionThread>> m_actions;
};
