#pragma once

#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CFeatureWidget;
struct CCommandEvent;

// A node of the feature tree: everything a user, a menu, a hotkey or a script can address. The
// application object is the root; each registration call adds one child under its id. This is the
// part the application core needs (ids, names, texts, hotkeys, parameter definitions, binders, the
// tree and its look-ups); the interface adds the windows a feature creates. UI thread only.
class CFeature {
public:
  enum TYPE : std::int32_t {
    TYPE_NONE = 0,
    TYPE_BUTTON = 1,
    TYPE_TOGGLE = 2,
    TYPE_RADIO = 3,
    TYPE_INTEGER = 4,
    TYPE_DOUBLE = 5,
    TYPE_STRING = 6,
    TYPE_SCRIPT_COMMAND = 7,
    TYPE_COLOR_MAP = 8,
    TYPE_COLOR_PICKER = 9,
    TYPE_COMPOSITE = 10
  };

  // One window a feature created, seen from the core: what sets its tooltip.
  struct CCreatedWindow {
    const void* window = nullptr;
    std::function<void(const std::string&)> setToolTip;
  };

  // --- construction
  CFeature();
  CFeature(const CFeature&) = delete;
  CFeature& operator=(const CFeature&) = delete;
  virtual ~CFeature();

  // --- registration: each adds one child (replacing a child of the same id) and returns it
  // A script command: kind 7, a copy of `defaults` as the parameter definition.
  CFeatureWidget& RegCommand(JIXIDS id, const std::string& macroName, const std::string& label,
                             const std::string& help, const NJIX::CVal& defaults);
  // A button (kind 1); the hotkey text is the built-in and the current hotkey. Icon -1, -1: none.
  CFeatureWidget& RegButton(JIXIDS id, const std::string& macroName, const std::string& label,
                            const std::string& hotkey, const std::string& help, int iconColumn, int iconRow);
  // A toggle (kind 2), without binder or with `binder` as value and UI-to-data binder.
  CFeatureWidget& RegToggle(JIXIDS id, const std::string& macroName, const std::string& label,
                            const std::string& hotkey, const std::string& help, int iconColumn, int iconRow);
  CFeatureWidget& RegToggle(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                            const std::string& label, const std::string& hotkey, const std::string& help,
                            int iconColumn, int iconRow);
  // A radio (kind 3), the same forms.
  CFeatureWidget& RegRadio(JIXIDS id, const std::string& macroName, const std::string& label,
                           const std::string& hotkey, const std::string& help, int iconColumn, int iconRow);
  CFeatureWidget& RegRadio(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                           const std::string& label, const std::string& hotkey, const std::string& help,
                           int iconColumn, int iconRow);
  // A real-value field (kind 5): limits, UI limits and increment; no hotkey, no icon.
  CFeatureWidget& RegDouble(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                            const std::string& label, const std::string& help, double min, double max,
                            double uiMin, double uiMax, double increment);
  // A text field (kind 6) bound through `binder`.
  CFeatureWidget& RegString(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                            const std::string& label, const std::string& help);
  // Gives an already made panel the id, kind 10 and the names, and makes it a child.
  CFeature& RegCustom(JIXIDS id, const std::string& macroName, std::unique_ptr<CFeature> panel);
  // Makes `child` a child under its id, replacing an earlier child of the same id.
  CFeature& PushChildrenFeature(std::unique_ptr<CFeature> child);

  // --- look-ups
  // The child with the id; CEx "Feature to get doesn't exist: <id>".
  const CFeature& GetFeat(JIXIDS id) const;
  // The child with the id, for changes; CEx "Feature to set doesn't exist: <id>".
  CFeature& SetFeat(JIXIDS id);
  // The direct child with that scripting name, else GetFeat(JIXID_NONE) (which throws: the none id
  // is never registered).
  const CFeature& GetFeatByIDSTR(const std::string& scriptingName) const;
  // The children by id (no order).
  const std::unordered_map<JIXIDS, std::unique_ptr<CFeature>>& GetChildrenFeats() const { return m_children; }
  // The children's ids in registration order (the order scripts see them in).
  const std::vector<JIXIDS>& GetChildrenOrder() const { return m_order; }
  // The one feature with the id below this one; null when none; CEx when there are several.
  CFeature* FindFeatRecursive(JIXIDS id);
  // Among the features below this one whose current hotkey is the same hotkey as `hotkey` (parsed,
  // so "Ctrl-Alt-E" finds "Alt-Ctrl-E"): null for an empty text or no owner; the owner when there is
  // one; with several, the nearest in the tree to `near` (the first of equals), null without `near`.
  CFeature* FindNearestFeatByHotkey(const std::string& hotkey, const CFeature* near);

  // --- texts
  static std::string MacroNameToScriptingName(const std::string& macroName);
  // Scripting name, "(", the parameters as a Lua table, ")", a line feed.
  std::string FormatCommandScript(const NJIX::CVal& params) const;
  // The label, " (Hotkey: <hotkey>)" when there is one, a blank line, the help.
  std::string FormatToolTipString() const;
  // Sets the current hotkey (the built-in one stays) and, when the feature shows tooltips, the
  // tooltip of every window it created.
  virtual void SetHotkey(std::string hotkey);

  // --- the value a control sends: turned into a value by kind (toggle: bool; integer: the int;
  // string: the text; others: none) and handed to the UI-to-data binder when there is one. Dropped
  // while the application is busy.
  void OnControlValue(int integer, const std::string& text);
  // A control's, menu item's or hotkey's event: the stop (74) and quit (5006) ids first ask a
  // running script to stop and go on while busy; any other id is dropped while the application is
  // busy. Then the value goes to the UI-to-data binder (OnControlValue) and the event climbs to the
  // parent feature; the application object, at the root, acts on it.
  virtual void OnCommandEvent(CCommandEvent& event);

  // --- fields
  JIXIDS GetId() const { return m_id; }
  TYPE GetKind() const { return m_kind; }
  const std::string& GetMacroName() const { return m_macroName; }
  const std::string& GetScriptingName() const { return m_scriptingName; }
  const std::string& GetLabel() const { return m_label; }
  const std::string& GetHelp() const { return m_help; }
  void SetLabel(std::string label) { m_label = std::move(label); }
  void SetHelp(std::string help) { m_help = std::move(help); }
  const std::string& GetBuiltInHotkey() const { return m_builtInHotkey; }
  const std::string& GetHotkey() const { return m_hotkey; }
  // The parameter definition of a command (null for other features).
  const NJIX::CRef& GetDefaultParams() const { return m_defaults; }
  const NJIX::CRef& GetValueBinder() const { return m_valueBinder; }
  const NJIX::CRef& GetUIToDataBinder() const { return m_uiToDataBinder; }
  const NJIX::CRef& GetVisibleCondition() const { return m_visibleCondition; }
  const NJIX::CRef& GetEnableCondition() const { return m_enableCondition; }
  void SetValueBinder(NJIX::CRef binder) { m_valueBinder = std::move(binder); }
  void SetUIToDataBinder(NJIX::CRef binder) { m_uiToDataBinder = std::move(binder); }
  void SetVisibleCondition(NJIX::CRef binder) { m_visibleCondition = std::move(binder); }
  void SetEnableCondition(NJIX::CRef binder) { m_enableCondition = std::move(binder); }
  bool GetToolTipEnabled() const { return m_toolTip; }
  void SetToolTipEnabled(bool on) { m_toolTip = on; }
  int GetBorder() const { return m_border; }
  void SetBorder(int pixels) { m_border = pixels; }
  CFeature* GetParent() const { return m_parent; }
  std::vector<CCreatedWindow>& CreatedWindows() { return m_windows; }

protected:
  // Fills the fields every registration call sets.
  void Describe(JIXIDS id, TYPE kind, const std::string& macroName, const std::string& label,
                const std::string& hotkey, const std::string& help);
  // Stores `binder` as value and UI-to-data binder; a custom binder learns the feature's id.
  void Bind(NJIX::CRef binder);

private:
  CFeatureWidget& AddWidget(std::unique_ptr<CFeatureWidget> widget);
  void CollectById(JIXIDS id, std::vector<CFeature*>& found);
  void CollectByHotkey(const std::string& hotkey, std::vector<CFeature*>& found);
  // Steps up and down the tree from this feature to `other`; -1 when they share no root.
  int Distance(const CFeature& other) const;

  JIXIDS m_id = JIXID_NONE;
  TYPE m_kind = TYPE_NONE;
  std::string m_macroName;
  std::string m_scriptingName;
  std::string m_label;
  std::string m_help;
  std::string m_builtInHotkey;
  std::string m_hotkey;
  NJIX::CRef m_defaults;
  NJIX::CRef m_valueBinder;
  NJIX::CRef m_uiToDataBinder;
  NJIX::CRef m_visibleCondition;
  NJIX::CRef m_enableCondition;
  bool m_toolTip = true;
  int m_border = 2;
  CFeature* m_parent = nullptr;
  std::unordered_map<JIXIDS, std::unique_ptr<CFeature>> m_children;
  std::vector<JIXIDS> m_order;
  std::vector<CCreatedWindow> m_windows;

  friend class CFeatureWidget;
};
