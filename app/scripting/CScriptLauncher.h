#pragma once

#include "app/scripting/CFeature.h"
#include "lib/core/CRef.h"

#include <string>
#include <vector>

class CScriptHost;

// What the launcher panel shows, as the core changes it; the toolkit's panel implements it (tests
// use a fake). UI thread only.
class CScriptLauncherView {
public:
  virtual ~CScriptLauncherView() = default;
  // The tooltip of slot `slot`'s run button.
  virtual void SetRunToolTip(int slot, const std::string& text) = 0;
  // A file selector for a script: an existing one to run (`forNewFile` false) or a new one to write
  // (true). The chosen path, or "" when the user cancelled.
  virtual std::string ChooseScript(bool forNewFile) = 0;
};

// The script launcher panel: eight slots, S0 to S7, each a Lua script file whose path lives in the
// preferences ("Prefs.UI.ScriptLauncher.S<k>Path"). Per slot one button runs the script on the
// script thread, one opens it in the external text editor ("Prefs.ExternalTextEditor.Path", started
// with the argument vector {editor, script}, never through a shell) and one chooses its path. This
// is its logic; the toolkit's panel (CFeatureScriptLauncher) adds the buttons. UI thread only.
class CScriptLauncher : public CFeature {
public:
  static constexpr int kSlots = 8;

  // Registers the 24 buttons; the run buttons' tooltips are pending until the first publication.
  explicit CScriptLauncher(CScriptHost& app);

  void SetView(CScriptLauncherView* view) { m_view = view; }

  // --- slots
  // "UI.ScriptLauncher.S<slot>Path" (under "Prefs").
  static std::string SlotPreference(int slot);
  // The slot of a button id of the family starting at `first` (run, path or edit); -1 for another id.
  static int SlotOf(int id, JIXIDS first);
  // The slot's path in the preferences ("" when none).
  std::string SlotPath(int slot) const;
  // Posts the set command that stores the slot's path (logged, neither update nor undoable).
  void SetSlotPath(int slot, const std::string& path);

  // --- the three buttons
  enum RUNS { RUN_STARTED = 0, RUN_BUSY = 1, RUN_NO_PATH = 2, RUN_NOT_FOUND = 3 };
  // Runs the slot's file as a Lua script unless the application is busy; an empty path or an
  // unreadable file shows its box and runs nothing.
  RUNS RunSlot(int slot);
  // Asks for the slot's path (hotkeys off) and stores the chosen one; false when cancelled.
  bool DefinePath(int slot);
  enum EDITS { EDIT_STARTED = 0, EDIT_NO_EDITOR = 1, EDIT_CANCELLED = 2, EDIT_FAILED = 3 };
  // Opens the slot's script in the external editor without waiting for it; a slot without a path
  // first asks for a new file and stores it. No editor: a box. An editor that cannot start: an
  // error box naming it.
  EDITS EditSlot(int slot);
  // The buttons by id (other ids do nothing): dropped while the application is busy.
  void OnCommand(int id);

  // --- tooltips
  // For every published command output: all run buttons' tooltips the first time, then the one of
  // the slot whose preference the output's set command changed ("LibOutput.Path").
  void UpdateFromData(const NJIX::CRef& output);

  // Texts of the system.
  static const char* const kNoPathTitle;
  static const char* const kNoPathText;
  static const char* const kNotFoundTitle;
  static const char* const kNotFoundText;
  static const char* const kNoEditorTitle;
  static const char* const kNoEditorText;

private:
  // The view's selector with the hotkeys off; "" without a view.
  std::string ChooseScript(bool forNewFile);
  void RefreshToolTip(int slot);

  CScriptHost& m_app;
  CScriptLauncherView* m_view = nullptr;
  bool m_toolTipsPending = true;
};
