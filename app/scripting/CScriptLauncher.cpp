/*
 * Keeps a fixed row of script slots, each a file path in the preferences that can be run, defined
 * or opened in an external editor. The constructor registers three buttons per slot, and OnCommand
 * turns a button's id back into a slot and an action. A path is changed by posting a set command,
 * not by writing the preferences here; UpdateFromData then recognises that change in the command's
 * output and renews the slot's tooltip. File choice and tooltips go through m_view, which may be
 * null.
 */
#include "app/scripting/CScriptLauncher.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPort.h"
#include "app/base/NProcess.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CScriptHost.h"
#include "app/scripting/CScriptLog.h"


const char* const CScriptLauncher::kNoPathTitle = "Script File Path Undefined";
const char* const CScriptLauncher::kNoPathText =
    "Script file path undefined. Please define the script file's path before.";
const char* const CScriptLauncher::kNotFoundTitle = "File not found";
const char* const CScriptLauncher::kNotFoundText = "Script file not found: ";
const char* const CScriptLauncher::kNoEditorTitle = "Text Editor Path Undefined";
const char* const CScriptLauncher::kNoEditorText =
    "No external editor has been defined yet. Please visit the preference window (Menu->Edit->Preferences) and "
    "define your external text editor.";

CScriptLauncher::CScriptLauncher(CScriptHost& app) : m_app(app)
{
  SetLabel("Scripts");
  SetHelp("Launch registered LUA script files (.lua)");
  const auto button = [this](int id, const std::string& label, const std::string& help) {
    const auto featureId = static_cast<JIXIDS>(id);
    RegButton(featureId, NJixIds::MacroName(featureId), label, "", help, -1, -1);
  };
  // Each button id is its S0 id plus the slot, so each of the three id ranges needs kSlots
  // consecutive ids. Slot 2 gets the run id JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + 2, from which SlotOf
  // gets 2 back.
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string k = std::to_string(slot);
    button(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + slot, "Run S" + k, "Run lua script S" + k + ".");
    button(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI + slot, "Define S" + k + "'s Path...",
           "Define the file path of the script " + k + ".");
    button(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI + slot, "Edit S" + k,
           "Open script " + k + " for edition in the user-defined editor.");
  }
}

// --- slots

std::string CScriptLauncher::SlotPreference(int slot)
{
  // Slot 3 gives "UI.ScriptLauncher.S3Path". Reading uses this key as it is; the set command and
  // the comparison in UpdateFromData put "Prefs." in front, so all three must change together.
  return "UI.ScriptLauncher.S" + std::to_string(slot) + "Path";
}

int CScriptLauncher::SlotOf(int id, JIXIDS first)
{
  // An id below the range gives a negative difference and one past it gives kSlots or more; both
  // answer -1.
  const int slot = id - first;
  return slot >= 0 && slot < kSlots ? slot : -1;
}

std::string CScriptLauncher::SlotPath(int slot) const
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  const std::string key = SlotPreference(slot);
  // A key not stored yet reads as an empty path, which callers take as "no path defined".
  return prefs.Exists(key) ? prefs.GetString(key) : std::string();
}

void CScriptLauncher::SetSlotPath(int slot, const std::string& path)
{
  m_app.PostCommand(JIXID_CMD_SET,
                    CTaskDataTreeChangeParam("Prefs." + SlotPreference(slot), NJIX::CRef(path), false, false), true);
}

// --- buttons

CScriptLauncher::RUNS CScriptLauncher::RunSlot(int slot)
{
  // OnCommand has already tested this; here it gives a direct caller its own answer, before any
  // box is shown.
  if (m_app.IsBusy())
    return RUN_BUSY;
  const std::string path = SlotPath(slot);
  if (path.empty()) {
    m_app.GetPort().ShowTitledBox(CAppPort::BOX_WARNING, kNoPathTitle, kNoPathText);
    return RUN_NO_PATH;
  }
  std::string script;
  if (!CScriptLog::LoadScript(path, script)) {
    m_app.GetPort().ShowTitledBox(CAppPort::BOX_WARNING, kNotFoundTitle, kNotFoundText + path);
    return RUN_NOT_FOUND;
  }
  m_app.ExecuteLUA(std::move(script));
  return RUN_STARTED;
}

bool CScriptLauncher::DefinePath(int slot)
{
  const std::string path = ChooseScript(false);
  // Empty means no choice was made or there is no view; the stored path then stays as it was.
  if (path.empty())
    return false;
  SetSlotPath(slot, path);
  return true;
}

CScriptLauncher::EDITS CScriptLauncher::EditSlot(int slot)
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  const std::string editor = prefs.Exists("ExternalTextEditor.Path") ? prefs.GetString("ExternalTextEditor.Path") : "";
  // Tested before the path, so nobody is asked to choose a file that no editor could open.
  if (editor.empty()) {
    m_app.GetPort().ShowTitledBox(CAppPort::BOX_INFO, kNoEditorTitle, kNoEditorText);
    return EDIT_NO_EDITOR;
  }
  std::string path = SlotPath(slot);
  if (path.empty()) {
    path = ChooseScript(true);
    if (path.empty())
      return EDIT_CANCELLED;
    // The editor is started with the local path, so it doesn't depend on the posted command having
    // run. The slot keeps the new path even if the start fails.
    SetSlotPath(slot, path);
  }
  // The file need not exist yet: the editor makes it.
  const std::string failure = NProcess::StartDetached({editor, path});
  if (!failure.empty()) {
    m_app.GetPort().ShowBox(CAppPort::BOX_ERROR, "Couldn't start the external text editor " + editor + ": " + failure);
    return EDIT_FAILED;
  }
  return EDIT_STARTED;
}

void CScriptLauncher::OnCommand(int id)
{
  if (m_app.IsBusy())
    return;
  // Slot 0 is valid, hence the test against 0 rather than for truth. An id outside all three
  // ranges does nothing.
  if (const int slot = SlotOf(id, JIXID_SCRIPT_LAUNCHER_RUN_S0_UI); slot >= 0)
    RunSlot(slot);
  else if (const int slot = SlotOf(id, JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI); slot >= 0)
    DefinePath(slot);
  else if (const int slot = SlotOf(id, JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI); slot >= 0)
    EditSlot(slot);
}

std::string CScriptLauncher::ChooseScript(bool forNewFile)
{
  if (m_view == nullptr)
    return "";
  // Typing a file name must not fire hotkeys; they come back as they were, also when it throws.
  const bool hotkeys = m_app.HotkeysEnabled();
  m_app.EnableHotkeys(false);
  std::string path;
  try {
    path = m_view->ChooseScript(forNewFile);
  } catch (...) {
    m_app.EnableHotkeys(hotkeys);
    throw;
  }
  m_app.EnableHotkeys(hotkeys);
  return path;
}

// --- tooltips

void CScriptLauncher::UpdateFromData(const NJIX::CRef& output)
{
  // Done ahead of the output test, so the first tooltips are filled even by a pass that carries no
  // usable output.
  if (m_toolTipsPending) {
    for (int slot = 0; slot < kSlots; ++slot)
      RefreshToolTip(slot);
    m_toolTipsPending = false;
  }
  // The order matters: null and non-table outputs are ruled out before the path is looked up, and
  // its type is known before GetString reads it.
  if (!output || output->GetType() != NJIX::VT_TABLE || !output->Exists("LibOutput.Path") ||
      output->Get("LibOutput.Path").GetType() != NJIX::VT_STRING)
    return;
  const std::string& changed = output->GetString("LibOutput.Path");
  for (int slot = 0; slot < kSlots; ++slot)
    if (changed == "Prefs." + SlotPreference(slot))
      RefreshToolTip(slot);
}

void CScriptLauncher::RefreshToolTip(int slot)
{
  if (m_view != nullptr)
    m_view->SetRunToolTip(slot, "Run " + SlotPath(slot));
}
