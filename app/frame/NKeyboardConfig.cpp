/*
 * Works out the rows of the hotkey list and guards the configuration file on its way in and out.
 * For the list, the feature tree is flattened into a map by id, put in order by id or by hotkey
 * text, and each row is then marked where its hotkey clashes. For the file, Read takes the whole
 * text into memory, parses it and runs Validate, and hands a value back only once both have
 * passed. The checking helpers report a problem by throwing CEx, and Read wraps that text into one
 * message naming the file.
 */
#include "app/frame/NKeyboardConfig.h"

#include "app/base/AppTools.h"
#include "app/base/NHotkey.h"
#include "app/scripting/CFeature.h"
#include "app/viewport/COperation.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/core/ValTypes.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace NKeyboardConfig {

namespace {

// A feature of another kind is left out of the list itself, but Collect still walks its children.
bool TakesHotkey(const CFeature& feature)
{
  const CFeature::TYPE kind = feature.GetKind();
  return kind == CFeature::TYPE_BUTTON || kind == CFeature::TYPE_TOGGLE || kind == CFeature::TYPE_RADIO;
}

// Walks depth first, a parent before its children. emplace leaves an existing entry alone, so when
// an id occurs twice in the tree the feature met first stays listed.
void Collect(const CFeature& feature, std::map<int, CFeature*>& found)
{
  for (const JIXIDS id : feature.GetChildrenOrder()) {
    CFeature* child = feature.GetChildrenFeats().at(id).get();
    if (TakesHotkey(*child))
      found.emplace(int(id), child);
    Collect(*child, found);
  }
}

// What a hotkey means, for telling clashes apart: its parsed form, or the text for one that does not
// parse (such texts clash only with the same text).
std::string Meaning(const std::string& hotkey)
{
  // A parsed form starts with a number and the fallback with "?", so the two kinds of result can
  // never be equal.
  try {
    const NHotkey::CHotkey parsed = NHotkey::Parse(hotkey);
    return std::to_string(parsed.modifiers) + ":" + parsed.key;
  } catch (const NJIX::CEx&) {
    return "?" + hotkey;
  }
}

[[noreturn]] void Refuse(const std::string& why)
{
  throw NJIX::CEx(why);
}

// A name or text from the file as a message may show it: bytes outside printable ASCII as \xNN,
// cut after `limit` characters.
std::string Shown(const std::string& text, std::size_t limit = 60)
{
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The limit is tested before each byte and an escape adds four characters at once, so the text
    // can run up to three characters past the limit before the dots.
    if (shown.size() >= limit) {
      shown += "...";
      break;
    }
    // Plain char may be signed, and a negative value would index kDigits out of range. As
    // unsigned, the byte 0xe9 splits into 14 and 9 and is shown as \xe9.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += text[i];
    } else {
      static const char* const kDigits = "0123456789abcdef";
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    }
  }
  return shown;
}

// An absent entry gives null, which the callers take as "optional, skip it"; an entry that is
// present without a value is refused.
const NJIX::CVal* Entry(const NJIX::CVal& table, const std::string& name)
{
  const std::ptrdiff_t at = table.GetTable().Find(name);
  if (at < 0)
    return nullptr;
  const NJIX::CRef& value = table.GetTable().GetAt(std::size_t(at));
  if (!value)
    Refuse("\"" + Shown(name) + "\" holds no value");
  return value.Ptr();
}

void ExpectType(const NJIX::CVal& value, NJIX::VALTYPES type, const std::string& name)
{
  if (value.GetType() != type)
    Refuse("\"" + Shown(name) + "\" is " + NJIX::TypeName(value.GetType()) + " where " + NJIX::TypeName(type) +
           " was expected");
}

void ValidateBindings(const NJIX::CVal& bindings)
{
  ExpectType(bindings, NJIX::VT_TABLE, "MousePreset");
  // The loop below compares against the operation names, so they are set up first.
  COperation::InitOperationNames();
  for (const NJIX::CTable::CElem& elem : bindings.GetTable().GetElems()) {
    const std::string name = "MousePreset." + elem.GetName();
    bool known = false;
    for (int op = 0; op < COperation::OPERATION_CONFIGURABLENUMBER; ++op)
      known = known || COperation::GetOperationName(COperation::OPERATIONS(op)) == elem.GetName();
    // The bindings are stored over the preferences' own entries: an unknown one would fail there.
    if (!known)
      Refuse("\"" + Shown(name) + "\" names no mouse operation");
    if (!elem.Ref())
      Refuse("\"" + Shown(name) + "\" holds no value");
    const NJIX::CVal& binding = *elem.Ref();
    ExpectType(binding, NJIX::VT_TABLE, name);
    for (const char* key : {"MB", "MODS"})
      if (const NJIX::CVal* text = Entry(binding, key))
        ExpectType(*text, NJIX::VT_STRING, name + "." + key);
    if (const NJIX::CVal* code = Entry(binding, "KEYCODE")) {
      ExpectType(*code, NJIX::VT_INT, name + ".KEYCODE");
      // The type is settled before GetInt reads the value. The name can go into the message
      // unescaped because it has already matched a known operation.
      if (code->GetInt() < 0 || code->GetInt() > NHotkey::kMaxKeyCode)
        Refuse("\"" + name + ".KEYCODE\" is " + std::to_string(code->GetInt()) + ", not a key code from 0 to " +
               std::to_string(NHotkey::kMaxKeyCode));
    }
  }
}

void ValidateHotkeys(const NJIX::CVal& hotkeys, const std::set<std::string>* macroNames)
{
  ExpectType(hotkeys, NJIX::VT_TABLE, "Hotkeys");
  for (const NJIX::CTable::CElem& elem : hotkeys.GetTable().GetElems()) {
    const std::string name = "Hotkeys." + Shown(elem.GetName());
    // Without a set of names every name passes here, and only the hotkey text is judged.
    if (macroNames != nullptr && macroNames->count(elem.GetName()) == 0)
      Refuse("\"" + name + "\" names no feature that takes a hotkey");
    if (!elem.Ref())
      Refuse("\"" + name + "\" holds no value");
    ExpectType(*elem.Ref(), NJIX::VT_STRING, name);
    if (const std::string problem = NHotkey::Problem(elem.Ref()->GetString()); !problem.empty())
      Refuse("\"" + name + "\" is no hotkey: " + problem);
  }
}

}

std::string SortKey(const std::string& hotkey)
{
  // "Ctrl--": the key is the minus sign itself.
  if (hotkey.size() > 1 && hotkey.back() == '-') {
    // Both "Ctrl--" and "Ctrl-" drop their trailing minus signs: for "Ctrl--" (6 characters) the
    // cut is at 4, giving "-Ctrl". The general rule below would find nothing after the last "-"
    // and file the text under "C".
    const std::size_t cut = hotkey[hotkey.size() - 2] == '-' ? hotkey.size() - 2 : hotkey.size() - 1;
    return "-" + hotkey.substr(0, cut);
  }
  // "Shift-F5" has its last "-" at 5 and gives "F5Shift", so the hotkeys of one key stand together
  // whatever their modifiers. A lone "-" is its own key; splitting it would leave an empty one.
  const std::size_t last = hotkey.rfind('-');
  if (last == std::string::npos || hotkey.size() == 1)
    return hotkey;
  return hotkey.substr(last + 1) + hotkey.substr(0, last);
}

std::vector<CFeature*> SortedFeatures(const CFeature& root, int sort)
{
  if (sort != FEAT_SORT_BY_HOTKEY && sort != FEAT_SORT_BY_ID)
    return {};
  // The map does two jobs: it holds one feature per id and yields them in ascending id order.
  std::map<int, CFeature*> byId;
  if (TakesHotkey(root))
    byId.emplace(int(root.GetId()), const_cast<CFeature*>(&root));
  // The root was entered first, so it wins over a descendant with the same id.
  Collect(root, byId);
  std::vector<CFeature*> listed;
  listed.reserve(byId.size());
  for (const auto& [id, feature] : byId)
    listed.push_back(feature);
  if (sort == FEAT_SORT_BY_ID)
    return listed;
  // Ids ascend already: a stable sort keeps them in order among equal keys.
  std::vector<std::pair<std::string, CFeature*>> keyed;
  std::vector<CFeature*> without;
  for (CFeature* feature : listed) {
    if (feature->GetHotkey().empty())
      without.push_back(feature);
    else
      keyed.emplace_back(SortKey(feature->GetHotkey()), feature);
  }
  // Keys compare character by character, not as numbers: "F10" comes before "F2".
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CFeature*> sorted;
  sorted.reserve(listed.size());
  for (const auto& [key, feature] : keyed)
    sorted.push_back(feature);
  sorted.insert(sorted.end(), without.begin(), without.end());
  return sorted;
}

std::vector<CGridRow> GridRows(const CFeature& root, const COperation& operations, bool byHotkey, bool onlyAssigned)
{
  const std::vector<CFeature*> features = SortedFeatures(root, byHotkey ? FEAT_SORT_BY_HOTKEY : FEAT_SORT_BY_ID);
  // Clashes are counted by meaning, not by text, so two spellings that parse to the same modifiers
  // and key count as one hotkey with two owners. The counts are complete before the first row is
  // made, because a row must also know of features listed after it.
  std::map<std::string, int> owners;
  for (const CFeature* feature : features)
    if (!feature->GetHotkey().empty())
      ++owners[Meaning(feature->GetHotkey())];
  std::vector<CGridRow> rows;
  for (const CFeature* feature : features) {
    const std::string& hotkey = feature->GetHotkey();
    if (hotkey.empty() && onlyAssigned)
      continue;
    CGridRow row;
    row.label = feature->GetLabel();
    row.hotkey = hotkey;
    row.id = int(feature->GetId());
    row.macroName = feature->GetMacroName();
    if (!hotkey.empty()) {
      row.mouseClash = operations.HasHotkey(hotkey) < COperation::OPERATION_NUMBER;
      row.featureClash = owners[Meaning(hotkey)] > 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Stops at the first problem, in the order mode, bindings, hotkeys. Entries under other names at
// the top level are not looked at.
void Validate(const NJIX::CVal& config, const std::set<std::string>* macroNames)
{
  if (config.GetType() != NJIX::VT_TABLE)
    Refuse(std::string("it holds ") + NJIX::TypeName(config.GetType()) + " where a table was expected");
  if (const NJIX::CVal* mode = Entry(config, "MousePresetMode")) {
    ExpectType(*mode, NJIX::VT_INT, "MousePresetMode");
    // -1 and 11 both mean the custom bindings; anything else names no preset.
    if (mode->GetInt() < -1 || mode->GetInt() > COperation::PRESET_NUMBER)
      Refuse("\"MousePresetMode\" is " + std::to_string(mode->GetInt()) + ", not a preset from -1 to " +
             std::to_string(int(COperation::PRESET_NUMBER)));
  }
  if (const NJIX::CVal* bindings = Entry(config, "MousePreset"))
    ValidateBindings(*bindings);
  if (const NJIX::CVal* hotkeys = Entry(config, "Hotkeys"))
    ValidateHotkeys(*hotkeys, macroNames);
}

NJIX::CRef Read(const std::string& path)
{
  // Builds the exception instead of throwing it, so that each exit below is a visible throw.
  const auto refused = [&](const std::string& why) {
    return NJIX::CEx("The configuration file '" + path + "' was refused: " + why + ". Nothing was changed.");
  };
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw refused("it cannot be opened");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    throw refused("it cannot be read");
  std::istringstream text(content.str());
  NJIX::CRef config;
  try {
    // Parsing and checking share one handler, so both kinds of failure get the same wording.
    // Validate is called without macro names here: a hotkey for an unknown feature passes Read,
    // and a caller who minds must validate again with the names.
    config = NJIX::CVal::CreateFrom(text, nullptr, content.str().size());
    Validate(*config);
  } catch (const NJIX::CEx& error) {
    // The reader's messages may quote what it could not read.
    throw refused(Shown(error.Msg(), 400));
  }
  return config;
}

void Write(const std::string& path, const NJIX::CVal& config)
{
  // The text is complete in memory before the target is touched; if writing it out fails,
  // ReplaceFile is not called at all.
  std::ostringstream text;
  config.WriteTo(text);
  if (!text || !AppTools::ReplaceFile(path, text.str()))
    throw NJIX::CEx("The configuration could not be exported: cannot write the file '" + path + "'.");
}

}
