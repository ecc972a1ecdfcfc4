#include "app/scripting/CFeature.h"

#include "app/base/NHotkey.h"
#include "app/scripting/CBinderBase.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/scripting/CScriptHost.h"
#include "lib/core/CEx.h"

#include <sstream>

CFeature::CFeature() = default;
CFeature::~CFeature() = default;

void CFeature::Describe(JIXIDS id, TYPE kind, const std::string& macroName, const std::string& label,
                        const std::string& hotkey, const std::string& help)
{
  m_id = id;
  m_kind = kind;
  m_macroName = macroName;
  m_scriptingName = MacroNameToScriptingName(macroName);
  m_label = label;
  m_help = help;
  m_builtInHotkey = hotkey;
  m_hotkey = hotkey;
}

void CFeature::Bind(NJIX::CRef binder)
{
  if (auto* custom = dynamic_cast<CCustomBinder*>(binder.Ptr()))
    custom->SetFeatureId(m_id);
  m_valueBinder = binder;
  m_uiToDataBinder = std::move(binder);
}

CFeatureWidget& CFeature::AddWidget(std::unique_ptr<CFeatureWidget> widget)
{
  CFeatureWidget& added = *widget;
  PushChildrenFeature(std::move(widget));
  return added;
}

CFeatureWidget& CFeature::RegCommand(JIXIDS id, const std::string& macroName, const std::string& label,
                                     const std::string& help, const NJIX::CVal& defaults)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_SCRIPT_COMMAND, macroName, label, "", help);
  widget->m_defaults = NJIX::CRef(defaults.Clone());
  return AddWidget(std::move(widget));
}

CFeatureWidget& CFeature::RegButton(JIXIDS id, const std::string& macroName, const std::string& label,
                                    const std::string& hotkey, const std::string& help, int iconColumn,
                                    int iconRow)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_BUTTON, macroName, label, hotkey, help);
  widget->iconColumn = iconColumn;
  widget->iconRow = iconRow;
  return AddWidget(std::move(widget));
}

CFeatureWidget& CFeature::RegToggle(JIXIDS id, const std::string& macroName, const std::string& label,
                                    const std::string& hotkey, const std::string& help, int iconColumn,
                                    int iconRow)
{
  CFeatureWidget& widget = RegButton(id, macroName, label, hotkey, help, iconColumn, iconRow);
  widget.m_kind = TYPE_TOGGLE;
  return widget;
}

CFeatureWidget& CFeature::RegToggle(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                    const std::string& label, const std::string& hotkey,
                                    const std::string& help, int iconColumn, int iconRow)
{
  CFeatureWidget& widget = RegToggle(id, macroName, label, hotkey, help, iconColumn, iconRow);
  widget.Bind(std::move(binder));
  return widget;
}

CFeatureWidget& CFeature::RegRadio(JIXIDS id, const std::string& macroName, const std::string& label,
                                   const std::string& hotkey, const std::string& help, int iconColumn,
                                   int iconRow)
{
  CFeatureWidget& widget = RegButton(id, macroName, label, hotkey, help, iconColumn, iconRow);
  widget.m_kind = TYPE_RADIO;
  return widget;
}

CFeatureWidget& CFeature::RegRadio(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                   const std::string& label, const std::string& hotkey,
                                   const std::string& help, int iconColumn, int iconRow)
{
  CFeatureWidget& widget = RegRadio(id, macroName, label, hotkey, help, iconColumn, iconRow);
  widget.Bind(std::move(binder));
  return widget;
}

CFeatureWidget& CFeature::RegDouble(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                    const std::string& label, const std::string& help, double min,
                                    double max, double uiMin, double uiMax, double increment)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_DOUBLE, macroName, label, "", help);
  widget->minimum = min;
  widget->maximum = max;
  widget->uiMinimum = uiMin;
  widget->uiMaximum = uiMax;
  widget->increment = increment;
  if (binder)
    widget->Bind(std::move(binder));
  return AddWidget(std::move(widget));
}

CFeatureWidget& CFeature::RegString(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                    const std::string& label, const std::string& help)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_STRING, macroName, label, "", help);
  if (binder)
    widget->Bind(std::move(binder));
  return AddWidget(std::move(widget));
}

CFeature& CFeature::RegCustom(JIXIDS id, const std::string& macroName, std::unique_ptr<CFeature> panel)
{
  if (!panel)
    JIX_CODE_EX("A panel to register is missing");
  panel->m_id = id;
  panel->m_kind = TYPE_COMPOSITE;
  panel->m_macroName = macroName;
  panel->m_scriptingName = MacroNameToScriptingName(macroName);
  return PushChildrenFeature(std::move(panel));
}

CFeature& CFeature::PushChildrenFeature(std::unique_ptr<CFeature> child)
{
  if (!child)
    JIX_CODE_EX("A feature to add is missing");
  child->m_parent = this;
  const JIXIDS id = child->m_id;
  CFeature& added = *child;
  const auto [slot, inserted] = m_children.insert_or_assign(id, std::move(child));
  (void)slot;
  if (inserted)
    m_order.push_back(id);
  return added;
}

const CFeature& CFeature::GetFeat(JIXIDS id) const
{
  const auto found = m_children.find(id);
  if (found == m_children.end())
    throw NJIX::CEx("Feature to get doesn't exist: " + std::to_string(static_cast<std::int32_t>(id)));
  return *found->second;
}

CFeature& CFeature::SetFeat(JIXIDS id)
{
  const auto found = m_children.find(id);
  if (found == m_children.end())
    throw NJIX::CEx("Feature to set doesn't exist: " + std::to_string(static_cast<std::int32_t>(id)));
  return *found->second;
}

const CFeature& CFeature::GetFeatByIDSTR(const std::string& scriptingName) const
{
  for (const auto& [id, child] : m_children)
    if (child->m_scriptingName.size() == scriptingName.size() && child->m_scriptingName == scriptingName)
      return *child;
  return GetFeat(JIXID_NONE);
}

void CFeature::CollectById(JIXIDS id, std::vector<CFeature*>& found)
{
  for (const auto& [childId, child] : m_children) {
    if (childId == id)
      found.push_back(child.get());
    child->CollectById(id, found);
  }
}

CFeature* CFeature::FindFeatRecursive(JIXIDS id)
{
  std::vector<CFeature*> found;
  CollectById(id, found);
  if (found.size() > 1)
    throw NJIX::CEx("Feature " + std::to_string(static_cast<std::int32_t>(id)) +
                    " is registered more than once");
  return found.empty() ? nullptr : found.front();
}

void CFeature::CollectByHotkey(const std::string& hotkey, std::vector<CFeature*>& found)
{
  // Registration order, so that "the first of equals" does not depend on the hash map.
  for (const JIXIDS id : m_order) {
    CFeature& child = *m_children.at(id);
    if (!child.m_hotkey.empty() && NHotkey::Same(child.m_hotkey, hotkey))
      found.push_back(&child);
    child.CollectByHotkey(hotkey, found);
  }
}

int CFeature::Distance(const CFeature& other) const
{
  std::vector<const CFeature*> ancestors;
  for (const CFeature* step = this; step != nullptr; step = step->m_parent)
    ancestors.push_back(step);
  int up = 0;
  for (const CFeature* step = &other; step != nullptr; step = step->m_parent, ++up)
    for (std::size_t down = 0; down < ancestors.size(); ++down)
      if (ancestors[down] == step)
        return up + static_cast<int>(down);
  return -1;
}

CFeature* CFeature::FindNearestFeatByHotkey(const std::string& hotkey, const CFeature* near)
{
  if (hotkey.empty())
    return nullptr;
  std::vector<CFeature*> owners;
  CollectByHotkey(hotkey, owners);
  if (owners.size() <= 1)
    return owners.empty() ? nullptr : owners.front();
  if (near == nullptr)
    return nullptr;
  CFeature* nearest = nullptr;
  int best = -1;
  for (CFeature* owner : owners) {
    const int distance = owner->Distance(*near);
    if (distance >= 0 && (best < 0 || distance < best)) {
      best = distance;
      nearest = owner;
    }
  }
  return nearest;
}

std::string CFeature::MacroNameToScriptingName(const std::string& macroName)
{
  return NJixIds::MacroNameToScriptingName(macroName);
}

std::string CFeature::FormatCommandScript(const NJIX::CVal& params) const
{
  std::ostringstream line;
  line << m_scriptingName << "(";
  // No parameters: an empty call, which a replay of the log runs as written.
  if (params.GetType() != NJIX::VT_NONE)
    params.WriteValue(line, true);
  line << ")\n";
  return line.str();
}

std::string CFeature::FormatToolTipString() const
{
  std::string text = m_label;
  if (!m_hotkey.empty())
    text += " (Hotkey: " + m_hotkey + ")";
  return text + "\n\n" + m_help;
}

void CFeature::SetHotkey(std::string hotkey)
{
  m_hotkey = std::move(hotkey);
  if (!m_toolTip)
    return;
  const std::string toolTip = FormatToolTipString();
  for (const CCreatedWindow& window : m_windows)
    if (window.setToolTip)
      window.setToolTip(toolTip);
}

void CFeature::OnControlValue(int integer, const std::string& text)
{
  auto* binder = dynamic_cast<CBinderBase*>(m_uiToDataBinder.Ptr());
  if (binder == nullptr)
    return;
  // A control changed while a command or a script runs would post behind its back: dropped.
  const CFeature* root = this;
  while (root->m_parent != nullptr)
    root = root->m_parent;
  if (const auto* app = dynamic_cast<const CScriptHost*>(root); app != nullptr && app->IsBusy())
    return;
  switch (m_kind) {
  case TYPE_TOGGLE:
    binder->UIToData(NJIX::CVal(integer != 0));
    break;
  case TYPE_INTEGER:
    binder->UIToData(NJIX::CVal(integer));
    break;
  case TYPE_STRING:
    binder->UIToData(NJIX::CVal(text));
    break;
  default:
    binder->UIToData(NJIX::CVal());
    break;
  }
}

void CFeature::OnCommandEvent(CCommandEvent& event)
{
  CFeature* root = this;
  while (root->m_parent != nullptr)
    root = root->m_parent;
  auto* app = dynamic_cast<CScriptHost*>(root);
  if (event.id == JIXID_STOP_COMPUTATION_UI || event.id == JIXID_QUIT_UI) {
    if (app != nullptr)
      app->RequestScriptStop();
  } else if (app != nullptr && app->IsBusy()) {
    return;
  }
  OnControlValue(event.integer, event.text);
  if (m_parent != nullptr)
    m_parent->OnCommandEvent(event);
}
