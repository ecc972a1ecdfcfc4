// The application's event filter: key presses become hotkey texts that run the nearest feature
// owning them, text fields switch hotkeys off while they have the focus, and the binding customizer
// takes keys and clicks while it is open.
#include "app/base/NHotkey.h"
#include "app/main/CApp.h"
#include "app/main/CHotkeyCustomizer.h"
#include "app/scripting/CBinderBase.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"

#include <algorithm>
#include <map>

namespace {

constexpr int kCustomizerId = JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI;

// The features below `feature` that list `window` among their created windows.
void CollectWindowOwners(CFeature& feature, const void* window, std::vector<CFeature*>& owners)
{
  for (const JIXIDS id : feature.GetChildrenOrder()) {
    CFeature& child = *feature.GetChildrenFeats().at(id);
    const auto& windows = child.CreatedWindows();
    if (std::any_of(windows.begin(), windows.end(),
                    [&](const CFeature::CCreatedWindow& created) { return created.window == window; }))
      owners.push_back(&child);
    CollectWindowOwners(child, window, owners);
  }
}

// The feature that created the event's window or, failing that, its nearest ancestor window; null
// when none did.
CFeature* FindFeatByWindows(CFeature& root, const std::vector<const void*>& windows)
{
  for (const void* window : windows) {
    if (window == nullptr)
      continue;
    std::vector<CFeature*> owners;
    CollectWindowOwners(root, window, owners);
    if (owners.size() > 1)
      throw NJIX::CEx("FindFeatByWindow: Two features reference the same window'");
    if (!owners.empty())
      return owners.front();
  }
  return nullptr;
}

// The integer a hotkey sends: a toggle bound to a bool flips it; anything else sends 0.
int HotkeyInteger(CFeature& feature)
{
  if (feature.GetKind() != CFeature::TYPE_TOGGLE)
    return 0;
  NJIX::CRef bound = feature.GetValueBinder();
  auto* binder = dynamic_cast<CBinderBase*>(bound.Ptr());
  if (binder == nullptr)
    return 0;
  const NJIX::CRef value = binder->Value();
  if (!value || value->GetType() != NJIX::VT_BOOL)
    return 0;
  return value->GetBool() ? 0 : 1;
}

}

int CApp::FilterEvent(const CUIEvent& event)
{
  // Text entry: hotkeys stay off from the focus of a text field until a focus leaves.
  if (event.kind == CUIEvent::KIND_SET_FOCUS && event.objectIsTextEntry) {
    EnableHotkeys(false);
    m_enteringText = true;
  }
  if (m_enteringText && event.kind == CUIEvent::KIND_KILL_FOCUS) {
    EnableHotkeys(true);
    m_enteringText = false;
  }

  // While busy or typing nothing is swallowed: every event reaches its handler.
  if (!m_hotkeysEnabled || IsBusy())
    return -1;

  const bool charHook = event.kind == CUIEvent::KIND_CHAR_HOOK;
  if (charHook)
    m_currentHotkey = NHotkey::PressText(event.keyCode, event.modifiers, event.keyName);

  if (m_hotkeyAssignment) {
    auto* customizer = dynamic_cast<CHotkeyCustomizer*>(FindFeatRecursive(JIXIDS(kCustomizerId)));
    if (customizer != nullptr && (charHook || event.kind == CUIEvent::KIND_KEY_UP)) {
      customizer->SetCurrentHotkeyDisplay(m_currentHotkey);
      customizer->SetCurrentKeyEvent(event);
    }
    // The customizer's own controls work as usual.
    if (std::find(event.windowIds.begin(), event.windowIds.end(), kCustomizerId) != event.windowIds.end())
      return -1;
    if (event.kind == CUIEvent::KIND_BUTTON || event.kind == CUIEvent::KIND_TOGGLE_BUTTON) {
      if (customizer == nullptr)
        return -1;
      // A refused assignment keeps the hotkey for a click on another control.
      if (customizer->AssignActionHotkey(event.id, m_currentHotkey))
        m_currentHotkey.clear();
      return 1;
    }
    if (event.kind == CUIEvent::KIND_KEY_DOWN || charHook || event.kind == CUIEvent::KIND_MENU)
      return 1;
    return -1;
  }

  if (!charHook)
    return -1;
  CFeature* near = FindFeatByWindows(*this, event.windows);
  CFeature* feature = FindNearestFeatByHotkey(m_currentHotkey, near);
  // Several owners and a window that belongs to no feature: which one was meant is unknown.
  if (feature == nullptr && near == nullptr && FindNearestFeatByHotkey(m_currentHotkey, this) != nullptr)
    throw NJIX::CEx("Associated feature to the event window not found");
  if (feature == nullptr)
    return -1;
  CCommandEvent command;
  command.type = CCommandEvent::TYPE_COMMAND;
  command.id = feature->GetId();
  command.integer = HotkeyInteger(*feature);
  command.object = event.windows.empty() ? nullptr : event.windows.front();
  command.objectId = event.windowIds.empty() ? -1 : event.windowIds.front();
  feature->OnCommandEvent(command);
  return 1;
}

void CApp::UpdateHotKey(CFeature* feature, const std::string& hotkey)
{
  if (feature == nullptr)
    return;
  feature->SetHotkey(hotkey);
  m_port.SetMenuLabel(feature->GetId(), feature->GetLabel() + "\t" + hotkey);
}

namespace {

// The features that hold hotkeys, by id (the first found of an id).
void CollectHotkeyFeatures(CFeature& feature, std::map<JIXIDS, CFeature*>& found)
{
  const CFeature::TYPE kind = feature.GetKind();
  if (kind == CFeature::TYPE_BUTTON || kind == CFeature::TYPE_TOGGLE || kind == CFeature::TYPE_RADIO)
    found.emplace(feature.GetId(), &feature);
  for (const JIXIDS id : feature.GetChildrenOrder())
    CollectHotkeyFeatures(feature.SetFeat(id), found);
}

}

NJIX::CRef CApp::HotkeysToVal(bool onlyAssigned)
{
  std::map<JIXIDS, CFeature*> features;
  CollectHotkeyFeatures(*this, features);
  NJIX::CRef table(NJIX::VT_TABLE);
  for (const auto& [id, feature] : features) {
    if (onlyAssigned && feature->GetHotkey().empty())
      continue;
    // A macro name is one key, never a dotted path: appended, not added by path.
    table->SetTable().Append(feature->GetMacroName(), NJIX::CRef(feature->GetHotkey()), true);
  }
  return table;
}

void CApp::HotkeysFromVal(const NJIX::CVal& hotkeys)
{
  if (!hotkeys.IsTable())
    return;
  std::map<JIXIDS, CFeature*> features;
  CollectHotkeyFeatures(*this, features);
  const NJIX::CTable& table = hotkeys.GetTable();
  for (const auto& [id, feature] : features) {
    // A table written before a feature existed does not name it: the feature keeps its hotkey.
    const std::ptrdiff_t at = table.Find(feature->GetMacroName());
    if (at < 0)
      continue;
    const NJIX::CRef& value = table.GetAt(std::size_t(at));
    if (!value || value->GetType() != NJIX::VT_STRING)
      continue;
    const std::string& hotkey = value->GetString();
    if (hotkey != feature->GetHotkey())
      UpdateHotKey(feature, hotkey);
  }
}
