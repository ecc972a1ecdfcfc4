#pragma once

#include "app/main/CHotkeyCustomizer.h"
#include "app/scripting/CFeature.h"
#include "lib/core/CRef.h"

#include <wx/weakref.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CApp;
class COperation;
class wxButton;
class wxCloseEvent;
class wxCommandEvent;
class wxFrame;
class wxGrid;
class wxGridEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxShowEvent;
class wxSizer;
class wxSize;
class wxStaticText;
class wxString;
class wxWindow;

// The keyboard and mouse binding customizer (feature JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI): a
// floating frame where hotkeys are given to buttons, toggles and radios (compose a combination and
// click the control, or pick the feature in the list and press it), the viewports' mouse preset is
// chosen or a custom set of bindings captured, and the whole configuration is saved, reverted,
// exported to and imported from a ".kbd" file. Edits take effect at once; closing without saving
// restores what was there when the dialog was shown. Without a parent window it has no window and
// its logic still works (the lists are then not filled). UI thread only.
class CFeatureKeyboardMouseCustomizer : public CFeature, public CHotkeyCustomizer {
public:
  // The orders of GetAppFeaturesSorted: by hotkey, by feature id.
  enum FEAT_SORTS { FEAT_SORT_BY_HOTKEY = 1, FEAT_SORT_BY_ID = 2 };
  // Ids of the "Import to Custom" buttons: the first preset's, and "Saved Custom".
  static constexpr int kImportPresetFirstId = 770;
  static constexpr int kImportSavedCustomId = 781;

  // Registers the dialog's controls; with a parent, makes its window (hidden). `operations` are the
  // viewports' bindings (the port's), read for clashes and edited by the custom capture.
  CFeatureKeyboardMouseCustomizer(CApp& app, COperation& operations, wxWindow* parent, int id);
  ~CFeatureKeyboardMouseCustomizer() override;
  // Registers a customizer under `app` with its visibility variable and the toggle that shows it.
  static CFeatureKeyboardMouseCustomizer& Register(CApp& app, COperation& operations, wxWindow* parent);

  // Builds the window (a top-level frame of `parent`) and returns it.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title);
  // The window; null without one or once the toolkit destroyed it.
  wxFrame* GetWindow() const;
  wxGrid* GetFeatureList() const;

  // --- the keyboard half
  void SetCurrentHotkeyDisplay(const std::string& hotkey) override;
  void SetCurrentKeyEvent(const CUIEvent& event) override;
  // Gives `hotkey` to the features `id` after the clash checks: a viewport binding with the same
  // keys refuses it with a message; another feature's hotkey asks "Hotkey Conflict Resolution"
  // (Replace takes it from every feature that had it). False for an empty text, a clash with a
  // binding or no such feature; true otherwise (also when the user cancelled).
  bool AssignActionHotkey(int id, const std::string& hotkey) override;
  // Removes the hotkey of the features `id`; false when there is none.
  bool UnAssignActionHotkey(int id);
  // Refills the feature list from the feature tree (nothing without a window).
  void FillActionGrid();
  // The features the list shows, in order (see NKeyboardConfig::SortedFeatures).
  std::vector<CFeature*> GetAppFeaturesSorted(int sort) const;
  // The "Hotkeys" table: every button, toggle and radio by macro name in id order.
  NJIX::CRef HotkeysToVal(bool onlyAssigned) const;
  // Applies such a table; features it does not name keep their hotkeys.
  void HotkeysFromVal(const NJIX::CVal& hotkeys);
  // The instruction line and the key code held (0 for none or a modifier alone).
  const std::string& GetInstruction() const { return m_instruction; }
  int GetCurrentKeyCode() const { return m_keyCode; }

  // --- the configuration, as a ".kbd" file holds it
  NJIX::CRef ExportToVal() const;
  // Checks the whole table first (NKeyboardConfig::Validate; CEx and nothing changed when it is
  // bad), then applies its hotkeys at once and queues its mouse entries as set commands.
  void ImportFromVal(const NJIX::CVal& config);
  // The file forms; errors are shown in a box and change nothing.
  void ExportToFile(const std::string& path);
  void ImportFromFile(const std::string& path);
  // What the configuration was when the dialog was last shown or hidden.
  const NJIX::CRef& GetSnapshot() const { return m_snapshot; }
  // Shown or hidden: the application's assignment mode follows, the snapshot is taken.
  void Shown(bool shown);
  // The close box and "Cancel and Close": the snapshot comes back and the dialog hides.
  void CloseRestoring();

  // --- feature
  void UpdateFromData(const NJIX::CRef& data) override;
  void OnCommandEvent(CCommandEvent& event) override;

  // Stand-ins for tests: the file selectors (true: save) and the conflict question (true: Replace).
  // Empty: the toolkit's selectors and the "Hotkey Conflict Resolution" dialog.
  std::function<std::string(bool save)> chooseFile;
  std::function<bool(const std::string& hotkey, const std::string& label)> resolveConflict;
  // Recolours the main window when the dialog is shown (true: the controls that take a hotkey are
  // tinted) or hidden; the toolkit application sets it. Empty: no recolouring.
  std::function<void(bool assigning)> applyTheme;

private:
  void RegisterControls();
  void PostSet(const std::string& path, NJIX::CRef value);
  bool AskReplace(const std::string& hotkey, const std::string& label);
  std::string ChooseFile(bool save);
  void FillOperationGrid();
  void ShowInstruction(const std::string& text, bool colour, unsigned char r, unsigned char g, unsigned char b);
  void RevertBuiltIn();
  int PresetMode() const;

  // --- toolkit handlers
  void OnActionGridEvent(wxGridEvent& event);
  void OnActionKeyEvent(wxKeyEvent& event);
  void OnOperationMouseEvent(wxMouseEvent& event);
  void OnImportPreset(wxCommandEvent& event);
  void OnCloseEvent(wxCloseEvent& event);
  void OnShowEvent(wxShowEvent& event);

  CApp& m_app;
  COperation& m_operations;
  NJIX::CRef m_snapshot;
  int m_keyCode = 0;
  int m_selectedRow = -1;
  std::string m_instruction;
  wxWeakRef<wxFrame> m_window;
  wxGrid* m_grid = nullptr;
  wxStaticText* m_label = nullptr;
  wxWindow* m_operationBox = nullptr;
  wxSizer* m_operationSizer = nullptr;
  wxWindow* m_importBox = nullptr;
  // The listed operations' rows: (operation, name button, binding button).
  struct COperationRow {
    int operation;
    wxButton* name;
    wxButton* binding;
  };
  std::vector<COperationRow> m_operationRows;
};
