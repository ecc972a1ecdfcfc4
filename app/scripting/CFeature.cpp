/*
 * Builds the tree of features and moves data through it. The registration calls describe a node,
 * bind it and hand it to PushChildrenFeature, which checks its ids against the whole tree.
 * Published data goes down through BaseUpdateFromData, BaseDataToUI carries bound values and
 * conditions to menus and windows, and control events write to the binder and then climb through
 * m_parent. The root may be a CScriptHost, found by a dynamic cast; its busy state decides whether
 * control input is accepted, and without it the menu and layout calls are left out.
 */
#include "app/scripting/CFeature.h"

#include "app/base/AppTools.h"
#include "app/base/CAppPort.h"
#include "app/base/NHotkey.h"
#include "app/scripting/CBinderBase.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/scripting/CScriptHost.h"
#include "lib/core/CEx.h"
#include "lib/core/NStageClock.h"

#include "lib/core/CVector3.h"

#include <chrono>
#include <sstream>

CFeature::CFeature() : NJIX::CVal(NJIX::VT_TABLE, NJIX::VP_NONE) {}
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
  // The built-in hotkey is kept beside the current one: SetHotkey replaces only m_hotkey, so the
  // registered default stays known.
  m_builtInHotkey = hotkey;
  m_hotkey = hotkey;
}

void CFeature::Bind(NJIX::CRef binder)
{
  // A custom binder receives the id as it stands now, so Describe has to run before Bind.
  if (auto* custom = dynamic_cast<CCustomBinder*>(binder.Ptr()))
    custom->SetFeatureId(m_id);
  // One binder serves both directions. It is copied here and moved only in the next step, because
  // the move may leave the parameter empty.
  m_valueBinder = binder;
  m_uiToDataBinder = std::move(binder);
}

CFeatureWidget& CFeature::AddWidget(std::unique_ptr<CFeatureWidget> widget)
{
  // The reference is taken before ownership moves into the tree. It stays valid because the widget
  // lives on the heap and only its pointer is moved.
  CFeatureWidget& added = *widget;
  PushChildrenFeature(std::move(widget));
  return added;
}

CFeatureWidget& CFeature::RegCommand(JIXIDS id, const std::string& macroName, const std::string& label,
                                     const std::string& help, const NJIX::CVal& defaults)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_SCRIPT_COMMAND, macroName, label, "", help);
  // The widget keeps its own copy of the defaults, so the caller may pass a temporary.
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
  // Changing the kind after the insertion is harmless, since PushChildrenFeature goes by ids and
  // does not look at the kind.
  widget.m_kind = TYPE_TOGGLE;
  return widget;
}

CFeatureWidget& CFeature::RegToggle(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                    const std::string& label, const std::string& hotkey,
                                    const std::string& help, int iconColumn, int iconRow)
{
  CFeatureWidget& widget = RegToggle(id, macroName, label, hotkey, help, iconColumn, iconRow);
  // Binding after registration works because RegButton has already described the widget, so a
  // custom binder gets the right id.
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
  // Without a binder the widget stays unbound: UIToData then returns false and a changed value is
  // written nowhere by this class.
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

CFeatureWidget& CFeature::RegInt(JIXIDS id, const std::string& macroName, const std::string& label,
                                 const std::string& help, int min, int max, int uiMin, int uiMax)
{
  return RegInt(id, macroName, NJIX::CRef(), label, help, min, max, uiMin, uiMax);
}

CFeatureWidget& CFeature::RegInt(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                 const std::string& label, const std::string& help, int min, int max,
                                 int uiMin, int uiMax)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_INTEGER, macroName, label, "", help);
  widget->intMinimum = min;
  widget->intMaximum = max;
  widget->intUiMinimum = uiMin;
  widget->intUiMaximum = uiMax;
  if (binder)
    widget->Bind(std::move(binder));
  return AddWidget(std::move(widget));
}

CFeatureWidget& CFeature::RegColorMap(JIXIDS id, const std::string& macroName, ColorMapFiller filler,
                                      const std::string& label, const std::string& help)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_COLOR_MAP, macroName, label, "", help);
  widget->colorMapFiller = std::move(filler);
  return AddWidget(std::move(widget));
}

CFeatureWidget& CFeature::RegColorPicker(JIXIDS id, const std::string& macroName, NJIX::CRef binder,
                                         const std::string& label, const std::string& help)
{
  auto widget = std::make_unique<CFeatureWidget>();
  widget->Describe(id, TYPE_COLOR_PICKER, macroName, label, "", help);
  if (binder)
    widget->Bind(std::move(binder));
  return AddWidget(std::move(widget));
}

CFeature& CFeature::RegCustom(JIXIDS id, const std::string& macroName, std::unique_ptr<CFeature> panel)
{
  if (!panel)
    JIX_CODE_EX("A panel to register is missing");
  // The fields are set one by one instead of through Describe, which would overwrite the label,
  // help and hotkey the panel has given itself. The id must be in place before the push, which
  // checks it and files the panel under it.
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
  // A second feature under an id already in the tree would make every look-up by that id (events,
  // hotkeys, scripts) fail or pick one at random: refused, the first stays. The none id marks
  // plain nodes and is not a key anyone looks up.
  const std::unordered_map<JIXIDS, CFeature*> present = Root().GetAllChildren();
  // The whole new subtree is checked before anything is linked. On a clash the exception leaves
  // the existing tree as it was, and the refused child is destroyed with its owning pointer.
  child->Recurse(
      [&](const CFeature& added) {
        if (added.m_id == JIXID_NONE)
          return;
        const auto found = present.find(added.m_id);
        if (found != present.end())
          throw NJIX::CEx("FindFeatRecursive: The feature '" + found->second->m_label +
                          "' is present more than one time. Use FindFeatsRecursive instead or remove one of them.");
      },
      true);
  child->m_parent = this;
  child->SetParentPtr(this);
  // The id and the reference are taken now because child no longer holds the feature once it has
  // been moved into the map.
  const JIXIDS id = child->m_id;
  CFeature& added = *child;
  m_children.emplace(id, std::move(child));
  // m_children serves look-up by id, while m_order keeps the registration sequence. The tree walks
  // go through m_order and fetch each child with at(), which throws for an unknown id, so whoever
  // changes one container must change the other.
  m_order.push_back(id);
  return added;
}

const CFeature& CFeature::GetFeat(JIXIDS id) const
{
  // Only direct children are searched, and a missing id is an error. For a search of the whole
  // subtree that may find nothing, use FindFeatRecursive.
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
  // An unknown name falls back to the direct child filed under the none id; if there is no such
  // child, GetFeat throws.
  return GetFeat(JIXID_NONE);
}

void CFeature::Recurse(const Visitor& visit, bool flag) const
{
  // A node comes before its children, and children come in registration order. For A with children
  // B and C, where B has a child D, the visits are A, B, D, C.
  visit(*this);
  for (const JIXIDS id : m_order)
    m_children.at(id)->Recurse(visit, flag);
}

void CFeature::RecurseWrite(const WriteVisitor& visit, bool includeSelf)
{
  // includeSelf concerns the starting node alone; descendants are visited in either case.
  if (includeSelf)
    visit(*this);
  for (const JIXIDS id : m_order)
    m_children.at(id)->RecurseWrite(visit, true);
}

std::vector<CFeature*> CFeature::FindFeatsRecursive(JIXIDS id) const
{
  // The walk starts at this feature, so a search can return the very node it was called on.
  // Recurse hands out const references, hence the cast to the mutable pointers that callers
  // expect.
  std::vector<CFeature*> found;
  Recurse(
      [&](const CFeature& feature) {
        if (feature.m_id == id)
          found.push_back(const_cast<CFeature*>(&feature));
      },
      true);
  return found;
}

std::vector<CFeature*> CFeature::FindFeatsRecursiveByIDSTR(const std::string& scriptingName) const
{
  std::vector<CFeature*> found;
  Recurse(
      [&](const CFeature& feature) {
        if (feature.m_scriptingName == scriptingName)
          found.push_back(const_cast<CFeature*>(&feature));
      },
      true);
  return found;
}

const CFeature* CFeature::FindFeatRecursive(JIXIDS id) const
{
  const std::vector<CFeature*> found = FindFeatsRecursive(id);
  // Several matches raise an error instead of returning an arbitrary one; no match is a normal
  // result and gives null.
  if (found.size() > 1)
    throw NJIX::CEx("FindFeatRecursive: The feature '" + found.front()->m_label +
                    "' is present more than one time. Use FindFeatsRecursive instead or remove one of them.");
  return found.empty() ? nullptr : found.front();
}

CFeature* CFeature::FindFeatRecursive(JIXIDS id)
{
  // as_const selects the const overload. Without it this method would call itself without end.
  return const_cast<CFeature*>(std::as_const(*this).FindFeatRecursive(id));
}

CFeature* CFeature::FindFeatRecursive(const CCommandEvent& event)
{
  // The id alone does not decide: the child must also own the window that sent the event, and an
  // event without a window matches nothing. Direct children are tried first, then each subtree in
  // registration order; the feature itself is not a candidate.
  if (const auto found = m_children.find(event.id); found != m_children.end()) {
    for (const CCreatedWindow& window : found->second->m_windows)
      if (window.window != nullptr && window.window == event.object)
        return found->second.get();
  }
  for (const JIXIDS id : m_order)
    if (CFeature* feature = m_children.at(id)->FindFeatRecursive(event))
      return feature;
  return nullptr;
}

CFeature* CFeature::FindFeatByWindow(const void* window, const WindowParent& parentOf) const
{
  // Starts at the given window and climbs through parentOf until a feature owns the step. If W3
  // lies in W2 and W2 in W1, and only W1 was created by a feature, the first two rounds find
  // nothing and the third returns that feature. Without parentOf only the given window is tried.
  for (const void* step = window; step != nullptr; step = parentOf ? parentOf(step) : nullptr) {
    std::vector<CFeature*> owners;
    Recurse(
        [&](const CFeature& feature) {
          for (const CCreatedWindow& created : feature.m_windows)
            if (created.window == step) {
              owners.push_back(const_cast<CFeature*>(&feature));
              // One entry is enough: a feature that lists the same window twice must not count as
              // two owners.
              break;
            }
        },
        true);
    if (owners.size() > 1)
      throw NJIX::CEx("FindFeatByWindow: Two features reference the same window'");
    if (!owners.empty())
      return owners.front();
  }
  return nullptr;
}

std::unordered_map<JIXIDS, CFeature*> CFeature::GetAllChildren() const
{
  std::unordered_map<JIXIDS, CFeature*> all;
  // This feature is included as well. Nodes sharing an id collapse into one entry, the last one
  // visited, which in practice concerns plain nodes with the none id.
  Recurse([&](const CFeature& feature) { all[feature.m_id] = const_cast<CFeature*>(&feature); }, false);
  return all;
}

std::map<JIXIDS, CFeature*> CFeature::GetAllChildrenOrdered() const
{
  std::map<JIXIDS, CFeature*> all;
  Recurse([&](const CFeature& feature) { all[feature.m_id] = const_cast<CFeature*>(&feature); }, false);
  return all;
}

std::multimap<std::string, CFeature*> CFeature::GetAllChildrenUniqueNameOrderedMulti() const
{
  // A multimap, because macro names may repeat; features with equal names are all kept.
  std::multimap<std::string, CFeature*> all;
  Recurse([&](const CFeature& feature) { all.emplace(feature.m_macroName, const_cast<CFeature*>(&feature)); },
          false);
  return all;
}

CFeature& CFeature::Root()
{
  CFeature* root = this;
  while (root->m_parent != nullptr)
    root = root->m_parent;
  return *root;
}

bool CFeature::ApplicationBusy()
{
  const auto* app = dynamic_cast<const CScriptHost*>(&Root());
  // A tree whose root is not a script host counts as idle, so its controls keep working.
  return app != nullptr && app->IsBusy();
}

void CFeature::CollectByHotkey(const std::string& hotkey, std::vector<CFeature*>& found)
{
  // Registration order, so that "the first of equals" does not depend on the hash map.
  for (const JIXIDS id : m_order) {
    CFeature& child = *m_children.at(id);
    // Features without a hotkey are passed over, but their descendants are still searched.
    if (!child.m_hotkey.empty() && NHotkey::Same(child.m_hotkey, hotkey))
      found.push_back(&child);
    child.CollectByHotkey(hotkey, found);
  }
}

int CFeature::Distance(const CFeature& other) const
{
  // Counts the steps from both features to their nearest common ancestor. Let this be X under P
  // under R, and other be Y under R: the list is X, P, R at 0, 1, 2; Y is not in it, and R is
  // reached with up = 1, which gives 1 + 2 = 3. Features without a common ancestor give -1.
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
  // Several features share the hotkey and there is no point of reference to choose by, so none is
  // picked.
  if (near == nullptr)
    return nullptr;
  CFeature* nearest = nullptr;
  int best = -1;
  for (CFeature* owner : owners) {
    const int distance = owner->Distance(*near);
    // Owners with no common ancestor are left out. The strict comparison keeps the earlier
    // registered owner on a tie: with distances 3, 2, 2 the second owner wins.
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

std::string CFeature::GetHelpWithHotkey() const
{
  if (m_hotkey.empty())
    return m_help;
  return m_help + " (Shortcut : " + m_hotkey + ")";
}

std::string CFeature::TypeToStr(TYPE type)
{
  switch (type) {
  case TYPE_NONE:
    return "Default";
  case TYPE_BUTTON:
    return "Button";
  case TYPE_TOGGLE:
    return "Toggle";
  case TYPE_RADIO:
    return "Radio";
  case TYPE_INTEGER:
    return "Integer";
  case TYPE_DOUBLE:
    return "Real Value";
  case TYPE_STRING:
    return "String";
  case TYPE_SCRIPT_COMMAND:
    return "Script Command";
  case TYPE_COMPOSITE:
    return "Composite";
  // Kinds without a name here, colour maps and colour pickers among them, give an empty text.
  default:
    return "";
  }
}

namespace {

// Escaped text with every line end as a line break: labels and help texts are ours, but hotkeys
// come from .kbd files and labels may name meshes.
std::string HelpHtml(const std::string& text)
{
  // Escaping comes first; done after the loop, it would turn the inserted break tags into visible
  // text.
  const std::string escaped = AppTools::HtmlEscape(text);
  std::string html;
  html.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\n')
      html += "<br>";
    else
      html += c;
  }
  return html;
}

}

std::string CFeature::GenerateHTMLHelpContent(const std::string& folder, const HelpPictureSaver& pictures) const
{
  std::string block = "<div class=\"feature\">    \n";
  block += "<h1>" + HelpHtml(m_label) + "</h1>";
  block += "<p>" + HelpHtml(m_help) + "</p>\n";
  block += GenerateHTMLHelpGraphicRepresentation(folder, pictures);
  block += "</div>    \n<div class=\"subFeatures\">    \n";
  // Only direct children are described, one level deep. A child without a picture gets the name of
  // its kind as a heading instead.
  for (const JIXIDS id : m_order) {
    const CFeature& child = *m_children.at(id);
    block += "<div class=\"subFeature\">    \n";
    const std::string picture = child.GenerateHTMLHelpGraphicRepresentation(folder, pictures);
    block += picture.empty() ? "<h3>" + TypeToStr(child.m_kind) + "</h3>" : picture;
    block += "<h2>" + HelpHtml(child.m_label) + "</h2>";
    block += "<p>" + HelpHtml(child.GetHelpWithHotkey()) + "</p>\n";
    block += "</div>    \n";
  }
  block += "</div>    \n";
  return block;
}

std::string CFeature::GenerateHTMLHelpGraphicRepresentation(const std::string&, const HelpPictureSaver&) const
{
  // An empty string means "no picture", which GenerateHTMLHelpContent tests for.
  return "";
}

void CFeature::OnFeatureHelp() const
{
  CFeature* root = const_cast<CFeature*>(this);
  while (root->m_parent != nullptr)
    root = root->m_parent;
  if (auto* host = dynamic_cast<CScriptHost*>(root))
    host->ShowFeatureHelp(*this);
}

// The tooltip text contains the hotkey, so a new hotkey has to be pushed to the windows that
// already exist.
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

// --- refresh passes

bool CFeature::ReadCondition(const NJIX::CRef& condition)
{
  // Reading a binder recomputes its cache; the condition itself is not changed.
  if (auto* binder = dynamic_cast<CBinderBase*>(const_cast<NJIX::CVal*>(condition.Ptr())))
    return binder->IsOn();
  // From here on the condition is a plain value, not a binder: an empty value is off, a boolean
  // counts as itself, and any other type is on, even the number 0. Callers test first that a
  // condition is set, since it is dereferenced here.
  if (condition->GetType() == NJIX::VT_NONE)
    return false;
  if (condition->GetType() == NJIX::VT_BOOL)
    return condition->GetBool();
  return true;
}

// The answer depends on the previous call, so ask once per pass. Starting with m_skipped false, a
// feature that gets hidden returns false on the first pass and true on later ones; once shown
// again it returns false and the flag is reset.
bool CFeature::Skipable()
{
  // The enable condition is read first; a disabled feature's visibility is not read.
  const bool enabled = !m_enableCondition || ReadCondition(m_enableCondition);
  if (enabled && (!m_visibleCondition || ReadCondition(m_visibleCondition))) {
    m_skipped = false;
    return false;
  }
  // One more update after it went away, so that it shows the latest data when it comes back.
  const bool skip = m_skipped;
  m_skipped = true;
  return skip;
}

void CFeature::UpdateFromData(const NJIX::CRef&) {}

void CFeature::DataToUI() {}

void CFeature::BaseUpdateFromData(const NJIX::CRef& data)
{
  // Returning here leaves out the whole subtree, not just this feature.
  if (Skipable())
    return;
  if (NJIX::NStageClock::Enabled()) {
    // A feature's own share of a publication, when it is large enough to matter.
    const auto start = std::chrono::steady_clock::now();
    UpdateFromData(data);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The time covers this feature's own update, because the children run after the measurement.
    // Adding 0.5 before the cut to int rounds to the nearest millisecond: 2.6 is reported as 3.
    if (ms >= 2.0) {
      const std::string mark = "publish: " + GetScriptingName() + " " + std::to_string(int(ms + 0.5)) + " ms";
      NJIX::NStageClock::Mark(mark.c_str());
    }
  } else {
    UpdateFromData(data);
  }
  for (const JIXIDS id : m_order)
    m_children.at(id)->BaseUpdateFromData(data);
}

void CFeature::BaseDataToUI()
{
  // Children are refreshed before their parent, and also when this feature is hidden, since its
  // conditions are read only further down.
  for (const JIXIDS id : m_order)
    m_children.at(id)->BaseDataToUI();

  auto* app = dynamic_cast<CScriptHost*>(&Root());
  if (m_inMenu && m_valueBinder) {
    // The binder is updated first so that the menu shows the current value. A real binder is then
    // asked for the value it holds, while a plain value stands for itself; only a boolean can set
    // a check mark.
    m_valueBinder->Update();
    const NJIX::CRef shown =
        dynamic_cast<CBinderBase*>(m_valueBinder.Ptr()) != nullptr
            ? static_cast<CBinderBase&>(*m_valueBinder).Value()
            : m_valueBinder;
    if (app != nullptr && shown->GetType() == NJIX::VT_BOOL)
      app->GetPort().CheckMenuItem(m_id, shown->GetBool());
  }
  // Without a condition the feature counts as enabled, and its windows and menu entry are left
  // untouched.
  bool enabled = true;
  if (m_enableCondition) {
    enabled = ReadCondition(m_enableCondition);
    if (m_inMenu && app != nullptr)
      app->GetPort().EnableMenuItem(m_id, enabled);
  }
  bool visible = true;
  if (m_visibleCondition)
    visible = ReadCondition(m_visibleCondition);

  bool shownChanged = false;
  for (const CCreatedWindow& window : m_windows) {
    // A true result from show marks a change, which is collected over all windows so that the
    // layout is requested once. The enable call works alike, but each window that reports a change
    // is refreshed on the spot.
    if (m_visibleCondition && window.show && window.show(visible))
      shownChanged = true;
    if (m_enableCondition && window.enable && window.enable(enabled) && window.refresh)
      window.refresh();
  }
  if (shownChanged && app != nullptr)
    app->RequestLayoutRefresh();

  // A hidden feature does not fill its controls; the pass that makes it visible again does so, as
  // the condition has been read just before.
  if (visible)
    DataToUI();
}

bool CFeature::UIToData(const NJIX::CVal& value)
{
  // Only a binder can take a write. A plain value bound for display, or no binding at all, gives
  // false.
  auto* binder = dynamic_cast<CBinderBase*>(m_uiToDataBinder.Ptr());
  if (binder == nullptr)
    return false;
  binder->UIToData(value);
  return true;
}

// --- control events

NJIX::CVal CFeature::CommandValue(int integer, const std::string& text) const
{
  switch (m_kind) {
  case TYPE_TOGGLE:
    return NJIX::CVal(integer != 0);
  case TYPE_INTEGER:
    return NJIX::CVal(integer);
  case TYPE_STRING:
    return NJIX::CVal(text);
  // The other kinds, buttons and radio entries among them, pass an empty value: the binder learns
  // that the event happened and nothing more.
  default:
    return NJIX::CVal();
  }
}

void CFeature::OnControlValue(int integer, const std::string& text)
{
  // A control changed while a command or a script runs would post behind its back: dropped.
  if (ApplicationBusy())
    return;
  // The value goes to this feature's binder only; unlike the event handlers, this path does not
  // climb to the parent.
  UIToData(CommandValue(integer, text));
}

template <class Handler>
void CFeature::HandleControlEvent(CCommandEvent& event, const NJIX::CVal& value, Handler parentHandler)
{
  // Each ancestor that comes through here tests the busy state again, so the event stops climbing
  // if the write made below it has set a command going.
  if (ApplicationBusy())
    return;
  UIToData(value);
  if (m_parent != nullptr)
    (m_parent->*parentHandler)(event);
}

void CFeature::OnCommandEvent(CCommandEvent& event)
{
  // Tested before the busy state, which would otherwise swallow the request. As the event climbs,
  // each ancestor running this handler repeats the call, so RequestScriptStop has to bear being
  // called more than once for one click.
  if (event.id == JIXID_STOP_COMPUTATION_UI || event.id == JIXID_QUIT_UI) {
    // Stop and quit reach the application even while it is busy.
    if (auto* app = dynamic_cast<CScriptHost*>(&Root()))
      app->RequestScriptStop();
  } else if (ApplicationBusy()) {
    return;
  }
  // Every level converts the event by its own kind, so a toggle writes a boolean while a composite
  // above it passes an empty value to its binder, if it has one.
  UIToData(CommandValue(event.integer, event.text));
  if (m_parent != nullptr)
    m_parent->OnCommandEvent(event);
}

void CFeature::OnSpinEvent(CCommandEvent& event)
{
  // A spin control passes its whole number whatever the kind of the feature; CommandValue is not
  // involved.
  HandleControlEvent(event, NJIX::CVal(event.integer), &CFeature::OnSpinEvent);
}

void CFeature::OnSpinDoubleEvent(CCommandEvent& event)
{
  HandleControlEvent(event, NJIX::CVal(event.real), &CFeature::OnSpinDoubleEvent);
}

void CFeature::OnChoiceEvent(CCommandEvent& event)
{
  HandleControlEvent(event, NJIX::CVal(event.integer), &CFeature::OnChoiceEvent);
}

void CFeature::OnColorPickerChangeEvent(CCommandEvent& event)
{
  // Scales each channel from 0..255 to 0..1, so 51 becomes 0.2 and 255 becomes 1. The
  // floating-point divisor matters, as whole-number division would turn everything below 255 into
  // 0.
  const NJIX::CVector3 colour(event.red / 255.0, event.green / 255.0, event.blue / 255.0);
  HandleControlEvent(event, NJIX::CVal(colour), &CFeature::OnColorPickerChangeEvent);
}
