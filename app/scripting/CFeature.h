#pragma once

#include "app/base/AppTools.h"
#include "app/commands/JIXIDS.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CFeatureWidget;
class CJIXGLWidgetBase;
struct CCommandEvent;
// The RGBA colour the colour-map legends and the colour database hand on.
using CColour = AppTools::CColour;

// A node of the feature tree: everything a user, a menu, a hotkey or a script can address. The
// application object is the root; each registration call adds one child under its id. A feature is
// also a table of the value tree, so a panel keeps local properties under its own node and binds
// controls to them by path. This is the part the application core needs (ids, names, texts,
// hotkeys, parameter definitions, binders, the tree, its look-ups and both refresh passes); the
// interface adds the windows a feature creates, seen here only through CCreatedWindow. UI thread
// only; the script thread only reads the root's children by scripting name (the shape is fixed
// after start-up).
class CFeature : public NJIX::CVal {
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

  // The kind of window CreateWindow builds: 0 to 2 a panel (the layout panel gives 1 and 2 meanings
  // of its own), above 2 a floating tool frame.
  enum WIN_TYPES : std::int32_t { WIN_PANEL = 0, WIN_FRAME = 3 };

  // What a colour-map legend shows: its text, its two range values and its colour function.
  using ColorMapFiller =
      std::function<void(std::string& text, float& low, float& high, std::function<CColour(float)>& colour)>;

  // One window a feature created, seen from the core: its identity and what the refresh passes do
  // to it. `show` and `enable` answer whether the state changed; any may be empty.
  struct CCreatedWindow {
    CCreatedWindow() = default;
    CCreatedWindow(const void* created, std::function<void(const std::string&)> toolTip = {})
        : window(created), setToolTip(std::move(toolTip))
    {
    }
    const void* window = nullptr;
    std::function<void(const std::string&)> setToolTip;
    std::function<bool(bool)> show;
    std::function<bool(bool)> enable;
    // Repaints the whole window, background included.
    std::function<void()> refresh;
    // Shows the feature's bound value (read afresh through its binder); empty for a window that
    // shows no value.
    std::function<void(const NJIX::CVal& value)> showValue;
    // Whether the window and its parent window are both shown.
    std::function<bool()> shownWithParent;
    // Gives a colour-map legend a fresh copy of the filler and repaints it.
    std::function<void(const ColorMapFiller& filler)> fillColorMap;
  };
  // The parent of a toolkit window (null above the top window).
  using WindowParent = std::function<const void*(const void*)>;
  using Visitor = std::function<void(const CFeature&)>;
  using WriteVisitor = std::function<void(CFeature&)>;
  // Saves the icon of a control as a PNG file at `path`; false when it could not be written. The
  // interface supplies it (the icon mosaic is a toolkit picture); without one, no pictures.
  using HelpPictureSaver = std::function<bool(const CFeatureWidget& widget, const std::string& path)>;

  // --- construction
  CFeature();
  CFeature(const CFeature&) = delete;
  CFeature& operator=(const CFeature&) = delete;
  virtual ~CFeature();

  // --- registration: each adds one child and returns it. An id already used anywhere in the tree
  // is refused (CEx "... is present more than one time ..."): look-ups by id must stay unique.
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
  // An integer field (kind 4): hard limits and the range the control offers.
  CFeatureWidget& RegInt(JIXIDS id, const std::string& macroName, const std::string& label,
                         const std::string& help, int min, int max, int uiMin, int uiMax);
  CFeatureWidget& RegInt(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                         const std::string& label, const std::string& help, int min, int max, int uiMin,
                         int uiMax);
  // A colour-map legend (kind 8).
  CFeatureWidget& RegColorMap(JIXIDS id, const std::string& macroName, ColorMapFiller filler,
                              const std::string& label, const std::string& help);
  // A colour picker (kind 9) bound through `binder` (a 3D vector of 0 to 1 components).
  CFeatureWidget& RegColorPicker(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                 const std::string& label, const std::string& help);
  // A text field (kind 6) bound through `binder`.
  CFeatureWidget& RegString(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                            const std::string& label, const std::string& help);
  // Gives an already made panel the id, kind 10 and the names, and makes it a child.
  CFeature& RegCustom(JIXIDS id, const std::string& macroName, std::unique_ptr<CFeature> panel);
  // Makes `child` a child under its id. CEx when an id of the child's subtree is already in this
  // feature's tree (the earlier feature stays); the child is then destroyed.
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
  // --- look-ups in the subtree, this feature included, in walk order
  std::vector<CFeature*> FindFeatsRecursive(JIXIDS id) const;
  std::vector<CFeature*> FindFeatsRecursiveByIDSTR(const std::string& scriptingName) const;
  // The one feature with the id; null when none; CEx "FindFeatRecursive: The feature '<label>' is
  // present more than one time. ..." when there are several.
  CFeature* FindFeatRecursive(JIXIDS id);
  const CFeature* FindFeatRecursive(JIXIDS id) const;
  // The feature an event comes from: the event's id and its object must both match (a child with
  // the id that lists the object among its windows); null when none.
  CFeature* FindFeatRecursive(const CCommandEvent& event);
  // The feature that lists `window`, else the one that lists its parent window, and so on up; null
  // for a null window or above the top window. CEx when two features list the same window.
  CFeature* FindFeatByWindow(const void* window, const WindowParent& parentOf) const;
  // Every feature of the subtree (this one included) by id; a later one replaces an earlier one.
  std::unordered_map<JIXIDS, CFeature*> GetAllChildren() const;
  std::map<JIXIDS, CFeature*> GetAllChildrenOrdered() const;
  std::multimap<std::string, CFeature*> GetAllChildrenUniqueNameOrderedMulti() const;
  // The walk: this feature, then each child's subtree in registration order, depth first. With
  // `includeSelf` false RecurseWrite starts with the children.
  void Recurse(const Visitor& visit, bool flag) const;
  void RecurseWrite(const WriteVisitor& visit, bool includeSelf);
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
  // The help, then " (Shortcut : <hotkey>)" when there is a hotkey.
  std::string GetHelpWithHotkey() const;
  // The display name of a kind ("Button", "Real Value", ...); empty for legends, pickers and
  // unknown kinds.
  static std::string TypeToStr(TYPE type);
  // The HTML block of this feature and its direct children (in registration order): every label,
  // help text and hotkey escaped, line ends as <br>. Pictures of the children's icons are saved into
  // `folder` through `pictures`; a child without a picture gets its kind as a small heading.
  std::string GenerateHTMLHelpContent(const std::string& folder, const HelpPictureSaver& pictures = {}) const;
  // The picture of this feature as an <img> line, its file saved into `folder`; empty when the
  // feature has no icon or there is no saver.
  virtual std::string GenerateHTMLHelpGraphicRepresentation(const std::string& folder,
                                                            const HelpPictureSaver& pictures) const;
  // The help button's action: asks the application at the root to write and open this feature's
  // help page.
  void OnFeatureHelp() const;
  // Sets the current hotkey (the built-in one stays) and, when the feature shows tooltips, the
  // tooltip of every window it created.
  virtual void SetHotkey(std::string hotkey);

  // --- refresh passes (after every command, on the UI thread)
  // First pass: unless Skipable(), UpdateFromData(data) here, then in every child's subtree.
  void BaseUpdateFromData(const NJIX::CRef& data);
  // Second pass: children first; then the menu check mark and enable state, show and enable of
  // the windows (a real show change asks the application for a new layout); then DataToUI() when
  // the feature is not hidden.
  void BaseDataToUI();
  // Whether the first pass may leave this subtree out: false while enabled and visible; a feature
  // that becomes disabled or hidden gets one more update, then is skipped.
  virtual bool Skipable();
  virtual void UpdateFromData(const NJIX::CRef& data);
  virtual void DataToUI();
  // Writes a control's value through the UI-to-data binder; false when there is none.
  virtual bool UIToData(const NJIX::CVal& value);
  // Reads a visibility or enable condition: false for none, a bool as it is, true otherwise.
  static bool ReadCondition(const NJIX::CRef& condition);

  // --- control events. Each is dropped while the application is busy; otherwise the handler turns
  // the event into a value, writes it through UIToData and hands the event on to the parent's
  // same handler, up to the application object at the root.
  // The value of a command event by kind (toggle: bool; integer: the int; string: the text; others:
  // none), written through UIToData unless the application is busy.
  void OnControlValue(int integer, const std::string& text);
  // The stop (74) and quit (5006) ids first ask a running script to stop and go on while busy.
  virtual void OnCommandEvent(CCommandEvent& event);
  // An int: the spin position.
  virtual void OnSpinEvent(CCommandEvent& event);
  // A double: the field's value.
  virtual void OnSpinDoubleEvent(CCommandEvent& event);
  // An int: the selected index.
  virtual void OnChoiceEvent(CCommandEvent& event);
  // A 3D vector: red, green, blue of the event's colour over 255.
  virtual void OnColorPickerChangeEvent(CCommandEvent& event);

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
  // The GL widgets this feature draws in the views, in drawing order; the views collect them from
  // the tree at every pass. The feature that adds a widget owns it and removes it before deleting it.
  const std::vector<CJIXGLWidgetBase*>& GetGLWidgets() const { return m_glWidgets; }
  void SetToolTipEnabled(bool on) { m_toolTip = on; }
  int GetBorder() const { return m_border; }
  void SetBorder(int pixels) { m_border = pixels; }
  int GetSpacing() const { return m_spacing; }
  int GetBoxMargin() const { return m_boxMargin; }
  bool IsInMenu() const { return m_inMenu; }
  void SetInMenu(bool inMenu) { m_inMenu = inMenu; }
  CFeature* GetParent() const { return m_parent; }
  std::vector<CCreatedWindow>& CreatedWindows() { return m_windows; }

protected:
  std::vector<CJIXGLWidgetBase*> m_glWidgets;
  // Fills the fields every registration call sets.
  void Describe(JIXIDS id, TYPE kind, const std::string& macroName, const std::string& label,
                const std::string& hotkey, const std::string& help);
  // Stores `binder` as value and UI-to-data binder; a custom binder learns the feature's id.
  void Bind(NJIX::CRef binder);

private:
  CFeatureWidget& AddWidget(std::unique_ptr<CFeatureWidget> widget);
  // The root of the tree this feature hangs in.
  CFeature& Root();
  bool ApplicationBusy();
  NJIX::CVal CommandValue(int integer, const std::string& text) const;
  // The busy rule and the climb shared by every control event.
  template <class Handler>
  void HandleControlEvent(CCommandEvent& event, const NJIX::CVal& value, Handler parentHandler);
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
  bool m_inMenu = false;
  // What Skipable() answered last time the feature was hidden or disabled.
  bool m_skipped = false;
  int m_border = 2;
  int m_spacing = 2;
  int m_boxMargin = 3;
  CFeature* m_parent = nullptr;
  std::unordered_map<JIXIDS, std::unique_ptr<CFeature>> m_children;
  std::vector<JIXIDS> m_order;
  std::vector<CCreatedWindow> m_windows;

  friend class CFeatureWidget;
};
