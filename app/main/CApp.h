#pragma once

#include "app/base/CAppData.h"
#include "app/base/CAppFileDialogs.h"
#include "app/base/CAppPort.h"
#include "app/base/CAppServices.h"
#include "app/base/CStartupLog.h"
#include "app/commands/CCommandHandler.h"
#include "app/commands/JIXIDS.h"
#include "app/main/CUIEvent.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCommandWatcherTimer.h"
#include "app/scripting/CFeature.h"
#include "app/scripting/CScriptHost.h"
#include "app/scripting/CScriptThread.h"
#include "lib/core/CRef.h"
#include "lib/library/CTalvoUV.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CVector2.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CActionThread;
namespace NJIX {
class CMultiMeshUV;
}

// The application object of the core: owns the data tree and the command queue, drives the queue
// from the interface's idle events (OnIdle, on the UI thread) and offers the entry points through
// which panels, scripts and background jobs post commands. It reaches the interface only through
// its port. The UI thread is the thread that constructs it.
class CApp : public CAppData, public CAppServices, public CFeature, public CScriptHost {
public:
  // --- construction and shut-down
  // Also installs the library's log and send-data callbacks (LibLogCallback, LibSendDataCallback).
  explicit CApp(CAppPort& port);
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;
  // Stops taking commands, asks a running task to stop, releases every waiting poster and joins the
  // worker and the background jobs.
  ~CApp() override;

  CCommandHandler& GetHandler() override { return *m_handler; }
  CAppPort& GetPort() override { return m_port; }

  // --- the idle step (UI thread)
  // Runs the changes other threads handed to the UI thread; advances the queue by at most one build
  // with its worker start, or one post step with its publication; then the cursor, the progress
  // gauge, pending publication and the post-initialisation request. Re-entrant calls return at once.
  void OnIdle();

  // --- publication of a command's output (UI thread): the first refresh pass over the feature tree
  // (BaseUpdateFromData: this root's UpdateFromData, then every feature's), the port's Publish,
  // then the second pass (BaseDataToUI: every feature's, this root's DataToUI last)
  // The application's part of the output: the undo and redo menu labels (while hotkeys are on); the
  // warning and error reports of "LibOutput"; the message keys in the order "Error" (an "ERROR: "
  // line; shows the log window unless there is an "ErrorBox"), "ErrorBox", "Warning"
  // ("WARNING: "), "WarningBox", "Debug", "DebugBox", "Info", "InfoBox", "InfoNNL"; "ObjFilePath"
  // (becomes "Prefs.LastLoadedFile" and the window title); "BBox3D" and "BBoxUV" (the views frame
  // them). A value of the wrong type throws the value tree's exception, which ends the publication,
  // except under "WarningBox", where it becomes the comment line "TRHOW".
  void UpdateFromData(const NJIX::CRef& output) override;
  // The application-wide parts of the interface: the fast-help title from the edit mode, the
  // recent-file menu labels (while hotkeys are on), the mouse bindings of "MousePresetMode", and
  // the frame's layout when a window was shown or hidden.
  void DataToUI() override;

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
  NJIX::CRef PostCommand(JIXIDS id, const NJIX::CVal& params, bool log) override;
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
  bool IsBusy() const override;
  bool HasPendingCommands() const;
  // Held by the script thread while a Lua script runs.
  void SetScriptRunning(bool running) override { m_scriptRunning = running; }
  bool IsScriptRunning() const { return m_scriptRunning; }
  // The stop request of the quit command and the stop controls: raised only while a script runs;
  // the script's next feature call takes it (clearing it) and ends the script.
  void RequestScriptStop() override;
  bool TakeScriptStop() override { return m_scriptStop.exchange(false); }
  bool IsScriptStopRequested() const { return m_scriptStop; }

  // --- scripts and the remote-control file (CAppLua.cpp)
  // Runs the script text on a script thread of its own with the root features present now as its
  // globals, and returns once the thread runs; the application is busy until the script ends. CEx
  // "Couldn't create thread for script" / "Couldn't run thread for script" (no flag changed).
  // Callers test IsBusy first: runs are not serialised here. UI thread.
  void ExecuteLUA(std::string script) override;
  // Starts a prepared script thread as ExecuteLUA does (raises the script-running flag first, so
  // that the application is busy from this call on) and keeps it for joining.
  void StartScriptThread(std::unique_ptr<CScriptThread> thread);
  // The command line's remote-control switches, for this run only (the preferences keep their own
  // path): -cf PATH watches the file (a file already there does not run until it changes); -cfi and
  // -cfit PATH also run it once, as soon as the application is idle after the post-initialisation
  // step has started the watcher. UI thread.
  void StartRemoteControl(const std::string& path, bool immediate);
  // The stored remote-control path that needs the user's confirmation at start-up before the
  // watcher uses it: "" when none is stored, its monitoring is off or it is armed already. Never
  // confirm it in unattended runs.
  std::string StoredRemoteControlPath() const;
  void ArmStoredRemoteControl();
  // The remote-control watcher (made at the first call); the post-initialisation step starts it and
  // the idle step ticks it.
  CCommandWatcherTimer& GetCommandWatcher() override;
  // Set for good by shut-down: running scripts stop at their next hook or feature call.
  bool IsScriptAborted() const override { return m_scriptAbort; }
  // Ends the running scripts and joins their threads (shut-down, after the queue released its
  // waiting posters). Waits until `deadline` at most: false when a script is still running then
  // (stuck in a C call no stop reaches); it stays kept and is joined by the destructor.
  void StopScripts();
  bool StopScripts(std::chrono::steady_clock::time_point deadline);
  // How long quitting waits for a script before the process ends without it.
  static constexpr std::chrono::seconds kScriptStopWait{3};
  // What OnExit does when a script has not stopped within kScriptStopWait: by default a line on
  // standard error and the end of the process (the preferences were saved when quitting began).
  void SetStuckScriptExit(std::function<void()> exit) { m_stuckScriptExit = std::move(exit); }
  // The end of a script run (any thread). An unattended run that ends with its script (-cfit): the
  // UI thread then quits as JixQuit does, with the exit status 1 when the script did not run to its
  // end (an error, a stop, a cap, a refused file) and 0 when it did. A quit under way keeps its
  // status. Any other run, unattended or not, goes on (the -cf watcher keeps watching).
  void ScriptEnded(bool completed) override;
  // Whether the program ends with the script it runs: set by -cfit (ApplyCommandLine) in an
  // unattended run. UI thread, before any script starts.
  void SetEndsWithScript(bool ends) { m_endsWithScript = ends; }
  bool EndsWithScript() const override { return m_endsWithScript && IsUnattended(); }
  bool IsUnattended() const override { return m_port.IsUnattended(); }
  // The status the program ends with: 0 unless an unattended script failed.
  int GetExitStatus() const { return m_exitStatus; }

  // --- services of the application commands (UI thread), through the port
  void SetFrameTitle(const std::string& fileName) override;
  void ShowTexture(TEXTURES slot) override;
  void LogError(const std::string& text) override { LogE(text); }
  // Saves the preferences, asks a running script to stop and leaves the main loop. UI thread.
  void Quit() override;

  // --- interface flags (UI thread)
  // Switches the menu accelerators off (around modal dialogs, while text is typed) and on again;
  // a repeated switch changes nothing.
  void EnableHotkeys(bool on) override;
  bool HotkeysEnabled() const override { return m_hotkeysEnabled; }
  // Raised by a feature whose window was shown or hidden; DataToUI lays the frame out and clears it.
  void RequestLayoutRefresh() override { m_layoutRefresh = true; }

  // --- log lines (any thread): each queues one line for the script log window and returns at once
  void Log(const std::string& text);  // plain: a Lua line, shown as given
  void LogC(const std::string& text) override; // comment: start-up notes, script output
  void LogD(const std::string& text); // debug
  void LogW(const std::string& text) override; // warning
  void LogE(const std::string& text) override; // error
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
  // Before the main window goes while work may still run: stops taking commands, asks the running
  // task and scripts to stop and joins them (a script stuck past kScriptStopWait is left to OnExit);
  // from then on the idle step does nothing, so no output is published into closed windows.
  void EndWork();
  bool WorkEnded() const { return m_workEnded; }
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
  // Whether a follow-up is still to run: its command not yet published, or published but left for
  // the next idle step (one before it threw, or its ticket was answered outside the idle step).
  // The queue may be idle meanwhile.
  bool HasFollowUps() const { return !m_followUps.empty(); }
  // Queues `id` logged, as ExecuteCommand without de-duplication does; a `warning` that is not
  // empty is logged once the command is published, after the command's own line, so that the
  // status bar keeps it.
  void ExecuteThenWarn(JIXIDS id, const NJIX::CVal& params, const std::string& warning);
  // The same with the warning made from the command's published output (a deep copy; "" for none).
  void ExecuteThenWarn(JIXIDS id, const NJIX::CVal& params,
                       std::function<std::string(const NJIX::CRef& output)> warning);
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

  // --- start-up (UI thread, before the event loop; app/main/CAppStartup.cpp)
  // What the command line asked for; the interface's parser fills it.
  struct CCommandLine {
    std::string meshPath; // "" for none
    bool iconized = false;
    bool noUVs = false;
    std::optional<std::string> commandFile;              // -cf
    std::optional<std::string> commandFileImmediate;     // -cfi
    std::optional<std::string> commandFileImmediateTemp; // -cfit
  };
  // Opens "CommandLog.lua" in the data folder, emptying it, and writes the header line. Without a
  // data folder no log is written at all (never into the current folder). Whether it is open.
  bool OpenCommandLog();
  // One start-up step: `text` as a comment line, the work, then "--OK." once it returned.
  void StartupStep(const std::string& text, const std::function<void()>& work);
  // The three start-up commands, each its own step, run through the queue and waited for: the
  // preferences file over the defaults (`defaultHotkeys` becomes "Prefs.Hotkeys" first when given),
  // the library with the preferred undo history, then an empty set that publishes the whole tree.
  void RunStartupCommands(const NJIX::CVal* defaultHotkeys);
  // The start-up notes of the script log, the two logged steps among them; `toolkitVersion` is the
  // version of the toolkit the program was built with.
  void LogStartupMessages(const std::string& toolkitVersion);
  // The mesh to import after the first paint (its own step) and the remote-control file: only the
  // first of -cf, -cfi, -cfit counts, for this run only (StartRemoteControl); no preference changes.
  // Stale temporary files of killed saves are removed first (RemoveStaleSaves with that mesh).
  void ApplyCommandLine(const CCommandLine& options);
  // The import parameters the command line's mesh is loaded with; rescaleUV ("Load3D.RescaleUV")
  // counts only with noUVs.
  static NJIX::CRef CommandLineImport(const std::string& meshPath, bool noUVs, bool rescaleUV);
  // Removes the temporary files that killed saves left (NJIXTools::RemoveStaleTempFilesIn: our
  // name, our user, unlocked, untouched for 10 s) in the folders this program writes to: the data
  // folder (preferences, command log), the auto-save folder, the folders of the recent paths and
  // the last loaded file, and that of `meshPath` when given. Answers how many were removed.
  int RemoveStaleSaves(const std::string& meshPath);
  // Asks whether to watch the remote-control file stored in the preferences and arms it on Yes;
  // asks nothing in unattended runs, without a stored path or when the command line named a file.
  // Whether it was armed.
  bool ConfirmStoredRemoteControl(bool unattended);
  // The import parameters of the command-line mesh; empty when none was named.
  const NJIX::CRef& GetPendingImport() const { return m_pendingImport; }
  // After the first paint of a view: queues the checkerboard, the grid texture and the
  // command-line mesh, then starts the remote-control watcher and runs the hook, when one is set.
  void OnPostInit();
  void SetWatcherStart(std::function<void()> start) { m_startWatcher = std::move(start); }
  // The auto-save timer's start, run by the start-up step "AutoSaving Timer Start..." (none: no
  // auto-save).
  void SetAutoSaveStart(std::function<void()> start) { m_startAutoSave = std::move(start); }
  void StartAutoSave()
  {
    if (m_startAutoSave)
      m_startAutoSave();
  }

  // --- viewport and selection queries (UI thread; app/main/CAppStartup.cpp)
  // The view an event concerns from the id of its window (none: no object, or not a window):
  // "Vars.Layout.ViewportsMode" 2 or 1 decides alone; then 334 the 3D view, 335 the UV view, else
  // both.
  int EvtToVP(std::optional<int> windowId) const;
  // GetWorkingSetFlags as the library tasks' "WorkingSet" text.
  static std::string GetWorkingSetString(VIEWPORTS viewport, bool selectionAware, bool forceSelected);
  // Whether the mesh has active primitives of the edit mode's kind in the view's working set.
  static bool NonEmptySelection(VIEWPORTS viewport, bool forceSelected);
  // The selection-state cache's list (JIXID_CUSTOM_SELECTION_STATE_UI, refreshed after every
  // command): the selected primitives of the edit mode's kind; empty when the cache is not
  // registered.
  static const std::vector<unsigned>& GetSelectedPrimIDs();
  // Whether that list holds an id.
  static bool NonEmptySelectionSafe() { return !GetSelectedPrimIDs().empty(); }
  // What the transform panel fitted to the selection.
  struct CTransformFit {
    NJIX::CBox3D box; // the UV box of the points (z unused)
    NJIX::CVector2 center;
    NJIX::CVector2 size;
    double angle = 0.0; // radians
    std::uint32_t count = 0;
  };
  void SetTransformFit(const CTransformFit& fit) { m_transformFit = fit; }
  const CTransformFit& GetTransformFit() const { return m_transformFit; }
  // The user centre with "CenterMode" 3, else the centre of the last fit.
  NJIX::CVector2 GetTransformCenter() const;
  // --- key filter and hotkeys (UI thread; CAppHotkeys.cpp)
  // The toolkit's filter protocol: -1 lets the event go on, 1 marks it processed. A text-entry
  // control taking the focus switches hotkeys off until a focus leaves. While hotkeys are off or the
  // application is busy nothing is swallowed. A key press becomes the current hotkey text
  // (NHotkey::PressText). In assignment mode the customizer sees the keys, a click on another
  // control's button gives that control's feature the hotkey instead of pressing it, and key and
  // menu events outside the customizer are swallowed. Otherwise the nearest feature that owns the
  // hotkey gets a menu command event (a bool toggle the negation of its value) and the press is
  // processed. CEx "Associated feature to the event window not found" when several features own
  // the hotkey and none owns the event's window.
  int FilterEvent(const CUIEvent& event);
  // Gives the feature the hotkey and relabels its menu item: label, a tab, the hotkey.
  void UpdateHotKey(CFeature* feature, const std::string& hotkey);
  // The hotkeys of every button, toggle and radio feature of the tree (one per id), in ascending id
  // order, each under its macro name; with `onlyAssigned`, features without a hotkey are left out.
  // What "Prefs.Hotkeys" stores.
  NJIX::CRef HotkeysToVal(bool onlyAssigned);
  // Applies such a table: each button, toggle and radio feature named in it takes that hotkey (""
  // removes it); a feature the table does not name, or names with a value that is no text, keeps
  // its hotkey, so that a table written before a feature existed does not wipe it.
  void HotkeysFromVal(const NJIX::CVal& hotkeys);
  // Held by the binding customizer while it is shown.
  void SetHotkeyAssignment(bool on) { m_hotkeyAssignment = on; }
  bool HotkeyAssignment() const { return m_hotkeyAssignment; }
  const std::string& GetCurrentHotkey() const { return m_currentHotkey; }
  bool UserIsEnteringText() const { return m_enteringText; }

  // --- application command events (UI thread; CAppCommandEvents.cpp)
  // The dispatch of OnCommandEvent once the busy rule let the event through.
  void DispatchCommandEvent(CCommandEvent& event);
  // The root's handler: log lines are shown at any time; while busy only quit (5006) is acted on;
  // otherwise moves, unflatten, symmetry toggles, statistics, reports, help and documentation
  // pages and quit, and the file ids go to the file-event handler.
  void OnCommandEvent(CCommandEvent& event) override;
  // The action of one of the root's buttons, toggles or radios called from a script (through the
  // queue): the event a press of its menu item sends, acted on while the script runs. False for an
  // id without such a feature.
  bool RunScriptedAction(JIXIDS id, const NJIX::CVal& params);
  // Who takes the file ids (48 to 61, 67 to 70, 140); none: OnFileEvent.
  void SetFileEventHandler(std::function<void(CCommandEvent& event)> handler) { m_fileEvents = std::move(handler); }
  // The main window's close request: asks about unsaved work (or a running command) and saves the
  // preferences on every way that closes. True when the window may close now. Without `canVeto`
  // the answer is always true.
  bool CloseRequest(bool canVeto);
  // Colour of a script-log line: a shade of the log's background (lightness 0 black, 100 unchanged,
  // 200 white) or a fixed colour.
  struct CLogStyle {
    bool shadeOfBackground = false;
    int lightness = 100;
    unsigned char red = 0, green = 0, blue = 0;
  };
  static CLogStyle LogStyle(CAppPort::LOGS kind);
  // The translation (du, dv) of a move id (291 to 302) for a reference tile and grid subdivisions;
  // false for another id.
  static bool MoveStep(JIXIDS id, double tileU, double tileV, double subdivU, double subdivV, double& du, double& dv);
  // "Islands n\nPolys n\nTriangles n\nVertexes n\n" of a mesh.
  static std::string MeshStatsText(const NJIX::CMultiMeshUV& mesh);
  static std::string BugReportText();
  // The body of the feature help page: a header, then one block per top-level feature, every text
  // escaped.
  std::string GenerateHTMLHelpContent(const std::string& folder) const;
  // Writes the feature help page into a private folder made for this run (mode 0700, removed at
  // shut-down; a later request rewrites the same page) and answers its path; "" (after an error
  // box) when it cannot be written.
  std::string WriteCommandHelpPage();
  // The help page of one feature and its direct children ("TalvoUVHelpTmp.htm" in the same private
  // folder, pictures beside it); its path, or "" after an error box.
  std::string WriteFeatureHelpPage(const CFeature& feature);
  // Writes the feature's page and opens it in the browser (a panel's "?" button).
  void ShowFeatureHelp(const CFeature& feature) override;
  // The full manual of the registered features: one section per feature that has children (its
  // label and help), then a table of those children: label, kind, hotkey, scripting name and help.
  // Every text escaped. A whole page, style included; the build writes it as "doc/index.html".
  std::string GenerateManualPage() const;
  // How the help pages save the icons of controls (the interface's icon mosaic); none by default.
  void SetHelpPictureSaver(CFeature::HelpPictureSaver saver) { m_helpPictures = std::move(saver); }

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
  // The last warning or error of the commands running now: the status bar keeps it while the rest
  // of their chain logs its lines; emptied once the queue is idle.
  std::string m_statusWarning;
  bool m_hotkeysEnabled = true;
  bool m_layoutRefresh = false;
  // The three layout preferences the frame was last laid out with ("Prefs.UI.Frame.LayoutOptions").
  std::string m_appliedLayout;

  CStartupLog m_commandLog;
  std::function<void(CAppPrefs&)> m_beforeSavePrefs;
  std::function<void(const NJIX::CVal&)> m_applyHotkeys;

  // Start-up state (UI thread).
  NJIX::CRef m_pendingImport;
  std::string m_commandLogPath;
  std::function<void()> m_startWatcher;
  std::function<void()> m_startAutoSave;
  CTransformFit m_transformFit;
  // Scripts and the remote-control watcher (CAppLua.cpp).
  void TickCommandWatcher();
  std::unique_ptr<CCommandWatcherTimer> m_watcher;
  std::mutex m_scriptsLock;
  std::vector<std::unique_ptr<CScriptThread>> m_scripts;
  std::function<void()> m_stuckScriptExit;
  std::atomic<bool> m_scriptAbort{false};
  // Set by Quit (UI thread): a script that ends after it does not change the exit status.
  bool m_quitting = false;
  // Set by EndWork (UI thread).
  bool m_workEnded = false;
  int m_exitStatus = 0;
  std::atomic<bool> m_endsWithScript{false};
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

  // Key filter and command events (UI thread).
  std::string m_currentHotkey;
  bool m_enteringText = false;
  bool m_hotkeyAssignment = false;
  std::function<void(CCommandEvent&)> m_fileEvents;
  std::string m_helpFolder;
  CFeature::HelpPictureSaver m_helpPictures;
  // Writes `fileName` in the private help folder: the page's head and style, then body(folder).
  std::string WriteHelpPage(const std::string& fileName, const std::function<std::string(const std::string&)>& body);
  // Helpers of the command events.
  void DisplayLog(const CCommandEvent& event);
  void PostMove(const CCommandEvent& event);
  void PostSymmetry(const CCommandEvent& event);
  void TopologyReport();
  void ShowLicence();
  std::string EventWorkingSet(const CCommandEvent& event) const;
};
