#pragma once

#include "app/scripting/CFeature.h"

#include <string>
#include <vector>

class CScriptHost;

// What the script log window shows, as the core reads and changes it; the toolkit's window
// implements it (tests use a fake). Texts are UTF-8 bytes. UI thread only.
class CScriptLogView {
public:
  // The file selectors of the window.
  enum CHOICES { CHOOSE_OPEN_SCRIPT = 0, CHOOSE_SAVE_SCRIPT = 1, CHOOSE_REMOTE_CONTROL_FILE = 2 };

  virtual ~CScriptLogView() = default;
  // Every line of the editor, without its line end.
  virtual std::vector<std::string> EditorLines() const = 0;
  // The editor's selected text; "" without a selection.
  virtual std::string EditorSelection() const = 0;
  virtual bool EditorHasSelection() const = 0;
  virtual void DeleteEditorSelection() = 0;
  // Replaces the whole editor text.
  virtual void SetEditorText(const std::string& text) = 0;
  // The log's selected text; "" without a selection.
  virtual std::string LogSelection() const = 0;
  virtual void ClearLog() = 0;
  // The check mark of the "Auto Save" menu item.
  virtual bool AutoSave() const = 0;
  // Shows a file selector; the chosen path, or "" when the user cancelled.
  virtual std::string ChooseFile(CHOICES choice, const std::string& defaultName) = 0;
};

// The feature behind the "Script and Log Window": a Lua editor whose text lives in the user script
// file, the application's log, and the controls of the remote-control file. This is its logic;
// the toolkit's window (CFeatureScriptLog) adds the controls and answers through CScriptLogView.
// UI thread only; the scripts it starts run on the script thread.
class CScriptLog : public CFeature {
public:
  // Menu items of the window.
  static constexpr int kMenuOpen = 377;
  static constexpr int kMenuAutoSave = 378;
  static constexpr int kMenuSave = 379;
  static constexpr int kMenuSaveAs = 380;
  // The log control.
  static constexpr int kLogControl = 373;

  // Registers the window's buttons, the remote-control path field and its monitoring toggle.
  explicit CScriptLog(CScriptHost& app);

  void SetView(CScriptLogView* view) { m_view = view; }
  CScriptHost& GetApp() const { return m_app; }

  // --- files
  // The user script file: `home`, else `passwordHome`, followed by "/userScript.lua"; "" when both
  // are empty (no file is read or written then: never "/userScript.lua").
  static std::string UserScriptPathFor(const char* home, const std::string& passwordHome);
  // The same from the environment's HOME and the password database.
  static std::string UserScriptPath();
  // Reads the whole regular file into `text`; false (text untouched) when it cannot be read or is no
  // regular file (a folder, a FIFO).
  static bool LoadScript(const std::string& path, std::string& text);
  // Writes every line followed by "\n", replacing the file; an empty last line (the editor's text
  // ended with a line end) is not written. False when it cannot be written whole.
  static bool SaveScript(const std::string& path, const std::vector<std::string>& lines);
  // Every line followed by "\n", as SaveScript writes them: the text a run of the editor executes.
  static std::string JoinLines(const std::vector<std::string>& lines);
  // Writes the editor into the user script file; false without a file or when it cannot be written.
  bool SaveUserScript() const;
  // Loads the user script file into the editor; false (editor untouched) when there is none.
  bool LoadUserScript();

  // --- the current script file (the one Save writes to): "" until Open or a successful Save As
  const std::string& GetScriptPath() const { return m_scriptPath; }
  void SetScriptPath(std::string path) { m_scriptPath = std::move(path); }
  // Open (377): asks for a file and loads it; a chosen path becomes the current one even when it
  // could not be loaded.
  bool OpenScript();
  // Save As (380): asks for a file (backslashes become slashes) and writes the editor there; only
  // a written file becomes the current one.
  bool SaveScriptAs();
  // Save (379): to the current file, else as Save As.
  bool Save();

  // --- runs
  // Runs `text` on the script thread unless the application is busy; whether it started.
  bool RunScript(const std::string& text);

  // --- the window's commands, by id (menus and buttons); other ids do nothing
  void OnCommand(int id);
  // A button or toggle of the window: dropped while the application is busy, else OnCommand.
  void OnControl(int id);
  // The window was closed: saves the user script when "Auto Save" is checked, then clears
  // "Prefs.UI.Display.ScriptLog" (the window hides; it is not destroyed).
  void OnClose();

  // --- links in the log
  // Whether a link may go to the browser: an http or https address, without blanks or control
  // characters.
  static bool IsWebLink(const std::string& url);
  // Hands a web link to the desktop's opener ("xdg-open" with the address as its one argument);
  // another link gets a warning line and opens nothing.
  void OpenLink(const std::string& url) const;

private:
  // Shows a file selector with the hotkeys off.
  std::string Choose(CScriptLogView::CHOICES choice, const std::string& defaultName) const;
  // Posts the set command for a preference of the window (logged, neither update nor undoable).
  void PostSet(const std::string& path, NJIX::CRef value) const;

  CScriptHost& m_app;
  CScriptLogView* m_view = nullptr;
  std::string m_scriptPath;
};
