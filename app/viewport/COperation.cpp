/*
 * Turns texts, mouse events and saved preferences into bindings, and tests events against them.
 * Texts are parsed into CSymbol values, which Assign stores per operation in the preset tables;
 * SetPreset copies one table into m_current. The predicate factories return closures that read
 * each event into a fresh CSymbol and compare it with the entry m_current holds at that moment.
 * Hotkey lookup, conflict detection, the documentation list and the preferences form also work on
 * m_current. Preferences carry neither tool mode nor assigned flag, so a preset has to be selected
 * before they are read over it.
 */
#include "app/viewport/COperation.h"

#include "app/gl/CJIXGLMouseEvent.h"
#include "app/base/NHotkey.h"
#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/log.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

std::string Lower(std::string text)
{
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can become.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A plain substring test without word boundaries: "lmb" is also found inside "dlmb". The caller
// must pass text that is already lower case, since the words are.
bool Has(const std::string& lower, const char* word)
{
  return lower.find(word) != std::string::npos;
}

// The search resumes at the place of the erasure, so a word that forms across the cut is not
// removed: taking "ab" out of "aabb" leaves "ab".
void RemoveAll(std::string& text, const std::string& word)
{
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
    text.erase(at, word.size());
}

// Every enumerator's text, in enumeration order.
constexpr std::array<const char*, 33> kEnumerators{
    "OPERATION_ORBIT",
    "OPERATION_ZOOM",
    "OPERATION_PAN",
    "OPERATION_DENSITY_PAINT",
    "OPERATION_OPTIMIZE_PAINT",
    "OPERATION_PIN_PAINT",
    "OPERATION_PROTECT_PAINT",
    "OPERATION_UNFOLD_PAINT",
    "OPERATION_SPREAD",
    "OPERATION_PINCH",
    "OPERATION_DRAG",
    "OPERATION_SELECT",
    "OPERATION_ADD_SELECT",
    "OPERATION_DESELECT",
    "OPERATION_ADD_SELECT_SHORT_PATH",
    "OPERATION_SELECT_LOOP_PATH",
    "OPERATION_ADD_SELECT_LOOP_PATH",
    "OPERATION_DESELECT_PATH",
    "OPERATION_SELECT_TRANSLATE",
    "OPERATION_SELECT_ROTATE",
    "OPERATION_SELECT_SCALE",
    "OPERATION_ADD_SELECT_TRANSLATE",
    "OPERATION_ADD_SELECT_ROTATE",
    "OPERATION_ADD_SELECT_SCALE",
    "OPERATION_TRANSLATE_ISLAND",
    "OPERATION_ROTATE_ISLAND",
    "OPERATION_SCALE_ISLAND",
    "OPERATION_PREVIEW_SHORT_PATH",
    "OPERATION_CONFIGURABLENUMBER",
    "OPERATION_PREVIEW_LOOP_PATH",
    "OPERATION_IDLE",
    "OPERATION_NONE",
    "OPERATION_NUMBER",
};

// Indexed by PRESETS, so the labels must stay in the enum's order, which differs from the row
// order in CreatePresets. A label too few would still compile and leave a null pointer at the end.
constexpr std::array<const char*, COperation::PRESET_NUMBER> kPresetLabels{
    "TalvoUV", "TalvoUV Legacy", "Maya", "3DSMax", "Softimage", "Rhino", "C4D", "Blender", "ZBrush", "Modo", "RMB Orbit"};

// Words that name no key, removed before the key is read, in this order ("-" last: it separates).
constexpr std::array<const char*, 23> kNoKeyWords{
    "dlmb", "dmmb", "drmb", "dclick", "lmb", "mmb", "rmb", "alt", "shift", "ctrl",
    "select", "transform", "rotate", "translate", "scale", "density_paint", "pin_paint",
    "unfold_paint", "spread", "pinch", "drag", "protect", "-"};

// The toolkit's key code of a key name ("R", "F5", "SPACE", "-"), a letter upper case; 0 when the
// name is no key.
int KeyCodeOf(const std::string& name)
{
  // An unknown key is no error here: the parser's debug line would only be noise.
  wxLogNull quiet;
  wxAcceleratorEntry entry;
  if (!entry.FromString(wxString::FromUTF8(name)))
    return 0;
  const int code = entry.GetKeyCode();
  // Letters are folded to upper case so that they compare equal to the codes of key-down events:
  // 'r' (114) becomes 'R' (82).
  return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

// A hotkey text as a binding: "Ctrl+R" and "Ctrl-R" read through the hotkey parser, so that the
// '+' is a separator and not part of the key; any other text as a binding text.
COperation::CSymbol HotkeySymbol(const std::string& text)
{
  // The binding reading comes first and serves as the fallback. Parse finishes before the first
  // setter runs, so when it throws, the symbol is still exactly what the binding text gave. When
  // it succeeds, only modifiers and key are replaced; buttons, double click and tool mode stay as
  // first read.
  COperation::CSymbol symbol(text);
  try {
    const NHotkey::CHotkey hotkey = NHotkey::Parse(text);
    symbol.SetAltDown((hotkey.modifiers & NHotkey::MOD_ALT) != 0);
    symbol.SetControlDown((hotkey.modifiers & NHotkey::MOD_CTRL) != 0);
    symbol.SetShiftDown((hotkey.modifiers & NHotkey::MOD_SHIFT) != 0);
    symbol.SetKeyCode(KeyCodeOf(hotkey.key));
  } catch (const NJIX::CEx&) {
  }
  return symbol;
}

// The tool words in the order they are looked for.
constexpr std::array<std::pair<const char*, int>, 13> kToolWords{{
    {"select", CEditMode::TOOL_SELECT},
    {"rotate", CEditMode::TOOL_ROTATE},
    {"translate", CEditMode::TOOL_TRANSLATE},
    {"scale", CEditMode::TOOL_SCALE},
    {"density_paint", CEditMode::TOOL_DENSITY},
    {"pin_paint", CEditMode::TOOL_PIN},
    {"optimize_paint", CEditMode::TOOL_OPTIMIZE},
    {"unfold_paint", CEditMode::TOOL_UNFOLD},
    {"spread", CEditMode::TOOL_SPREAD},
    {"pinch", CEditMode::TOOL_PINCH},
    {"drag", CEditMode::TOOL_DRAG},
    {"protect", CEditMode::TOOL_PROTECT},
    {"transform", CEditMode::TOOL_TRANSFORM},
}};

// Joins the words that are on with "-".
std::string Join(std::initializer_list<std::pair<bool, const char*>> words)
{
  std::string text;
  // The separator goes in only once something has been written, so Alt and Ctrl without Shift give
  // "Alt-Ctrl", with no doubled or leading dash.
  for (const auto& [on, word] : words)
    if (on)
      text += (text.empty() ? "" : "-") + std::string(word);
  return text;
}

}

// ---------------------------------------------------------------------------------------------
// CSymbol

COperation::CSymbol::CSymbol(std::string text)
{
  SetFromString(std::move(text));
}

// The result is meant to be compared with a stored binding through operator==, so the predicates
// pass true for `assigned`; with false it would match nothing.
COperation::CSymbol::CSymbol(const CJIXGLMouseEvent& event, bool assigned, bool pressedOnly)
{
  const wxEventType type = event.GetEventType();
  m_dClick = type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DCLICK || type == wxEVT_MIDDLE_DCLICK;
  m_alt = event.AltDown();
  m_control = event.ControlDown();
  m_shift = event.ShiftDown();
  // With pressedOnly a move or a release yields no button even while one is held, so a drag does
  // not look like a new press. A double click is a different event type from a button-down: it
  // sets m_dClick but no button here, so "dclick-lmb" cannot match in this mode.
  if (pressedOnly) {
    m_left = type == wxEVT_LEFT_DOWN;
    m_right = type == wxEVT_RIGHT_DOWN;
    m_middle = type == wxEVT_MIDDLE_DOWN;
  } else {
    m_left = event.LeftIsDown();
    m_right = event.RightIsDown();
    m_middle = event.MiddleIsDown();
  }
  m_toolMode = event.GetEditMode().GetToolMode();
  // Key codes are compared exactly. If a held Alt stayed as the key, the event would not match
  // "alt-lmb", whose key code is 0; the modifier is already recorded in m_alt.
  const int key = event.GetKeyCode();
  // Holding a modifier key is no key.
  m_keyCode = key == NHotkey::KEY_SHIFT || key == NHotkey::KEY_ALT || key == NHotkey::KEY_CONTROL ? 0 : key;
  m_assigned = assigned;
}

void COperation::CSymbol::Set(const wxMouseEvent& event, int keyCode)
{
  m_alt = event.AltDown();
  m_control = event.ControlDown();
  m_shift = event.ShiftDown();
  m_left = event.LeftIsDown();
  m_middle = event.MiddleIsDown();
  m_right = event.RightIsDown();
  m_dClick = false;
  m_keyCode = keyCode;
}

void COperation::CSymbol::SetFromString(std::string text)
{
  // The general path strips "-" as a separator and would end with no key, so the minus key alone
  // needs its own case. Like the general path, it sets everything but the assigned flag.
  if (text == "-") {
    m_alt = m_control = m_left = m_middle = m_right = m_shift = m_dClick = false;
    m_toolMode = CEditMode::TOOL_ANY;
    m_keyCode = '-';
    return;
  }
  // Each reader scans the whole text and picks out its own words, so none depends on another's
  // result. The first three get copies; only the last call may move the text away.
  SetMouseFromString(text);
  SetModsFromString(text);
  SetKeyCodeFromString(text);
  SetToolModeFromString(std::move(text));
}

void COperation::CSymbol::SetMouseFromString(std::string text)
{
  const std::string lower = Lower(std::move(text));
  m_left = Has(lower, "lmb");
  m_middle = Has(lower, "mmb");
  m_right = Has(lower, "rmb");
  // The double-click words with a button contain the button's own word, so "dlmb" sets both m_left
  // and m_dClick. "dclick" names no button and needs one beside it, as in "dclick-lmb".
  m_dClick = Has(lower, "dlmb") || Has(lower, "drmb") || Has(lower, "dmmb") || Has(lower, "dclick");
}

void COperation::CSymbol::SetModsFromString(std::string text)
{
  const std::string lower = Lower(std::move(text));
  m_alt = Has(lower, "alt");
  m_shift = Has(lower, "shift");
  m_control = Has(lower, "ctrl");
}

// Works by elimination: "mmb-ctrl-SPACE" loses "mmb", "ctrl" and both dashes, and "space" is left
// for the parser. The word order matters: if "lmb" were removed before "dlmb", the leftover "d"
// would be read as the D key. A new button, modifier or tool word must not leave a valid key name
// behind.
void COperation::CSymbol::SetKeyCodeFromString(std::string text)
{
  std::string rest = Lower(std::move(text));
  for (const char* word : kNoKeyWords)
    RemoveAll(rest, word);
  // Cleared before the early returns, so a text without a usable key also drops the key of an
  // earlier binding.
  m_keyCode = 0;
  if (rest.empty())
    return;
  // An unknown key is no error here: the parser's debug line would only be noise.
  wxLogNull quiet;
  wxAcceleratorEntry entry;
  if (!entry.FromString(wxString::FromUTF8(rest)))
    return;
  m_keyCode = entry.GetKeyCode();
  if (m_keyCode >= 'a' && m_keyCode <= 'z')
    m_keyCode -= 'a' - 'A';
}

void COperation::CSymbol::SetToolModeFromString(std::string text)
{
  const std::string lower = Lower(std::move(text));
  m_toolMode = CEditMode::TOOL_ANY;
  // Priority follows the table and not the position in the text: "rotate-select" gives
  // TOOL_SELECT, because "select" is looked for first.
  for (const auto& [word, mode] : kToolWords)
    if (Has(lower, word)) {
      m_toolMode = mode;
      return;
    }
}

// Packs the flags so that two bindings can be compared in one step. An assigned Alt with the left
// button is 1 + 2 + 64 = 67. Key code and tool mode are not included and must be compared
// separately.
unsigned COperation::CSymbol::GetBitCode() const
{
  return (m_assigned ? 1u : 0u) | (m_alt ? 2u : 0u) | (m_control ? 4u : 0u) | (m_shift ? 8u : 0u) |
         (m_right ? 16u : 0u) | (m_middle ? 32u : 0u) | (m_left ? 64u : 0u) | (m_dClick ? 128u : 0u);
}

// A match test and not a true equality. An unassigned symbol does not even equal itself, and
// TOOL_ANY acts as a wildcard on either side, so two bindings for different tools can both equal a
// third. Buttons and modifiers must agree exactly: an extra button held prevents the match.
bool COperation::CSymbol::operator==(const CSymbol& other) const
{
  if (!m_assigned || !other.m_assigned)
    return false;
  const bool toolModes = m_toolMode == other.m_toolMode || m_toolMode == CEditMode::TOOL_ANY ||
                         other.m_toolMode == CEditMode::TOOL_ANY;
  return m_keyCode == other.m_keyCode && GetBitCode() == other.GetBitCode() && toolModes;
}

// Here TOOL_ANY is an ordinary value and the assigned flag is merely compared, so two unassigned
// symbols can be identical.
bool COperation::CSymbol::IsIdentical(const CSymbol& other) const
{
  return GetBitCode() == other.GetBitCode() && m_toolMode == other.m_toolMode && m_keyCode == other.m_keyCode;
}

std::string COperation::CSymbol::GetDoc(int parts) const
{
  std::string text;
  bool element = false;
  // `element` records whether a real element was written. Testing the text for emptiness would not
  // do, since the "D" mark may already be there and "DLMB" must not become "D-LMB".
  const auto add = [&](const std::string& word) {
    text += (element ? "-" : "") + word;
    element = true;
  };
  if (parts & 1) {
    // The double-click mark stands directly before what follows and is no element of its own.
    if (m_dClick)
      text += "D";
    for (const auto& [on, word] : {std::pair{m_left, "LMB"}, {m_middle, "MMB"}, {m_right, "RMB"}})
      if (on)
        add(word);
  }
  if (parts & 2)
    for (const auto& [on, word] : {std::pair{m_alt, "Alt"}, {m_shift, "Shift"}, {m_control, "Ctrl"}})
      if (on)
        add(word);
  if ((parts & 4) && m_keyCode != 0)
    add(wxAcceleratorEntry(wxACCEL_NORMAL, m_keyCode).ToString().utf8_string());
  return text;
}

// ---------------------------------------------------------------------------------------------
// COperation

std::vector<std::string> COperation::OperationNames;

const char* COperation::PresetLabel(PRESETS preset)
{
  return preset >= 0 && preset < PRESET_NUMBER ? kPresetLabels[std::size_t(preset)] : "";
}

// Every table gets OPERATION_NUMBER unassigned entries up front, so any operation below that
// number is a valid index. The presets must be built before SetPreset copies one of them.
COperation::COperation()
    : m_current(OPERATION_NUMBER), m_presets(PRESET_NUMBER, CSymbols(OPERATION_NUMBER))
{
  CreatePresets();
  if (OperationNames.empty())
    InitOperationNames();
  SetPreset(PRESET_TALVOUV);
}

void COperation::InitOperationNames()
{
  OperationNames.resize(kEnumerators.size());
  // The prefix "OPERATION_" is 10 characters long, so "OPERATION_ORBIT" becomes "ORBIT".
  for (std::size_t i = 0; i < kEnumerators.size(); ++i)
    OperationNames[i] = std::string(kEnumerators[i]).substr(10);
}

const std::string& COperation::GetOperationName(OPERATIONS op)
{
  // The function is static and can be called before any COperation exists, so it fills the table
  // itself. OPERATION_NUMBER also has a name, "NUMBER"; a value beyond it makes at() throw
  // std::out_of_range.
  if (OperationNames.empty())
    InitOperationNames();
  return OperationNames.at(std::size_t(op));
}

void COperation::SetPreset(PRESETS preset)
{
  // Copies the whole table: customised bindings in m_current are replaced, and later edits of
  // m_current leave the preset untouched.
  m_current = m_presets.at(std::size_t(preset));
}

void COperation::Assign(CSymbols& set, CSymbol symbol, OPERATIONS op)
{
  symbol.SetAssigned(true);
  // at() checks the operation before anything is stored. The derived copy below is taken after the
  // flag was set, so derived bindings are assigned too.
  set.at(std::size_t(op)) = symbol;
  // Adding and removing by path are the same gestures with a double click; the path preview is the
  // path's modifiers hovering in the select tool.
  CSymbol derived = symbol;
  // Binding "ctrl-lmb" to OPERATION_ADD_SELECT also stores a Ctrl double click with the left
  // button for the loop path. This overwrites whatever the derived operation held, so a separate
  // binding for it must be assigned after its source.
  switch (op) {
  case OPERATION_ADD_SELECT:
  case OPERATION_DESELECT:
    derived.SetDClick(true);
    derived.SetToolMode(CEditMode::TOOL_ANY);
    set[op == OPERATION_ADD_SELECT ? OPERATION_ADD_SELECT_LOOP_PATH : OPERATION_DESELECT_PATH] = derived;
    break;
  case OPERATION_ADD_SELECT_SHORT_PATH:
    derived.SetLeftDown(false);
    derived.SetMiddleDown(false);
    derived.SetRightDown(false);
    derived.SetToolMode(CEditMode::TOOL_SELECT);
    set[OPERATION_PREVIEW_SHORT_PATH] = derived;
    break;
  default:
    break;
  }
}

void COperation::AssignSymbolToOperation(CSymbol symbol, OPERATIONS op)
{
  Assign(m_current, symbol, op);
}

void COperation::AssignSymbolToPresetOperation(CSymbol symbol, OPERATIONS op, PRESETS preset)
{
  Assign(m_presets.at(std::size_t(preset)), symbol, op);
}

void COperation::AssignSymbolToPresetOperation(const std::string& text, OPERATIONS op, PRESETS preset)
{
  AssignSymbolToPresetOperation(CSymbol(text), op, preset);
}

const COperation::CSymbol& COperation::GetPresetSymbol(PRESETS preset, OPERATIONS op) const
{
  return m_presets.at(std::size_t(preset)).at(std::size_t(op));
}

void COperation::CreatePresets()
{
  struct SOwn {
    PRESETS preset;
    const char* orbit;
    const char* zoom;
    const char* pan;
    const char* select;
    const char* addSelect;
    const char* deselect;
    const char* shortPath;
  };
  // In the order they have always been built; the order does not change the result.
  static const SOwn kOwn[PRESET_NUMBER] = {
      {PRESET_TALVOUV, "alt-lmb", "alt-rmb", "alt-mmb", "lmb", "ctrl-lmb", "ctrl-shift-lmb", "shift-lmb"},
      {PRESET_TALVOUV_LEGACY, "lmb-S", "rmb-S", "mmb-S", "lmb", "shift-lmb", "ctrl-lmb", "alt-lmb"},
      {PRESET_3DSMAX, "mmb-alt", "mmb-ctrl-alt", "mmb", "lmb", "ctrl-lmb", "alt-lmb", "shift-lmb"},
      {PRESET_MAYA, "alt-lmb", "alt-rmb", "alt-mmb", "lmb", "shift-lmb", "ctrl-lmb", "ctrl-shift-lmb"},
      {PRESET_SOFTIMAGE, "rmb-S", "mmb-S", "lmb-S", "lmb", "shift-lmb", "ctrl-shift-lmb", "alt-lmb"},
      {PRESET_RHINO, "rmb", "ctrl-rmb", "shift-rmb", "lmb", "shift-lmb", "ctrl-lmb", "alt-lmb"},
      {PRESET_BLENDER, "mmb", "ctrl-mmb", "shift-mmb", "rmb", "shift-rmb", "ctrl-rmb", "alt-rmb"},
      {PRESET_C4D, "alt-lmb", "alt-rmb", "alt-mmb", "lmb", "shift-lmb", "ctrl-lmb", "ctrl-shift-lmb"},
      {PRESET_ZBRUSH, "rmb", "ctrl-rmb", "alt-rmb", "lmb", "ctrl-lmb", "ctrl-shift-lmb", "shift-lmb"},
      {PRESET_MODO, "alt-lmb", "ctrl-alt-lmb", "alt-shift-lmb", "lmb", "shift-rmb", "ctrl-rmb", "shift-ctrl-lmb"},
      {PRESET_RMB_ORBIT, "rmb", "shift-rmb", "ctrl-rmb", "lmb", "ctrl-lmb", "ctrl-shift-lmb", "shift-lmb"},
  };
  for (const SOwn& own : kOwn) {
    const PRESETS p = own.preset;
    // C4D translates with the left button and holds Shift to add.
    const std::string m = p == PRESET_C4D ? "shift" : "ctrl";
    // The letters name the buttons for translate, scale and rotate, in that order. With "mlr" and
    // "ctrl", adding and translating is "mmb-ctrl-SPACE"; for C4D it is "lmb-shift-SPACE".
    const std::string b = p == PRESET_C4D ? "lmr" : "mlr";
    const std::string t(1, b[0]), s(1, b[1]), r(1, b[2]);
    const auto assign = [&](const std::string& text, OPERATIONS op) { AssignSymbolToPresetOperation(text, op, p); };
    assign("", OPERATION_IDLE);
    assign(t + "mb-SPACE", OPERATION_SELECT_TRANSLATE);
    assign(t + "mb-" + m + "-SPACE", OPERATION_ADD_SELECT_TRANSLATE);
    assign(t + "mb-D", OPERATION_TRANSLATE_ISLAND);
    assign(s + "mb-SPACE", OPERATION_SELECT_SCALE);
    assign(s + "mb-" + m + "-SPACE", OPERATION_ADD_SELECT_SCALE);
    assign(s + "mb-D", OPERATION_SCALE_ISLAND);
    assign(r + "mb-SPACE", OPERATION_SELECT_ROTATE);
    assign(r + "mb-" + m + "-SPACE", OPERATION_ADD_SELECT_ROTATE);
    assign(r + "mb-D", OPERATION_ROTATE_ISLAND);
    assign("dclick-lmb", OPERATION_SELECT_LOOP_PATH);
    // The tool word limits each brush to its own mode, which lets the brushes share the left
    // button. A plain "lmb" selection has TOOL_ANY and so matches the same press in a brush mode;
    // the bindings alone do not decide between the two.
    assign("density_paint-lmb", OPERATION_DENSITY_PAINT);
    assign("optimize_paint-lmb", OPERATION_OPTIMIZE_PAINT);
    assign("pin_paint-lmb", OPERATION_PIN_PAINT);
    assign("protect-lmb", OPERATION_PROTECT_PAINT);
    assign("unfold_paint-lmb", OPERATION_UNFOLD_PAINT);
    assign("spread-lmb", OPERATION_SPREAD);
    assign("pinch-lmb", OPERATION_PINCH);
    assign("drag-lmb", OPERATION_DRAG);

    assign(own.orbit, OPERATION_ORBIT);
    assign(own.zoom, OPERATION_ZOOM);
    assign(own.pan, OPERATION_PAN);
    assign(own.select, OPERATION_SELECT);
    assign(own.addSelect, OPERATION_ADD_SELECT);
    assign(own.deselect, OPERATION_DESELECT);
    assign(own.shortPath, OPERATION_ADD_SELECT_SHORT_PATH);
  }
}

// Uses the exact comparison on purpose: with operator== the wildcard tool mode would report a
// plain "lmb" selection as clashing with the brushes on that button.
bool COperation::DetectConflict(OPERATIONS op) const
{
  const CSymbol& mine = m_current.at(std::size_t(op));
  if (!mine.GetAssigned())
    return false;
  for (std::size_t other = 0; other < m_current.size(); ++other)
    if (other != std::size_t(op) && m_current[other].GetAssigned() && m_current[other].IsIdentical(mine))
      return true;
  return false;
}

// Buttons, double click, tool mode and the assigned flag are ignored, so a key counts as taken
// even if its operation also needs a button. In the TalvoUV preset, Space without modifiers gives
// 18, the lowest of the three operations that hold it.
int COperation::HasHotkey(const std::string& text) const
{
  const CSymbol wanted = HotkeySymbol(text);
  // A text that names no key is no hotkey: it must not match the clicks bound with its modifiers.
  if (wanted.GetKeyCode() == 0)
    return OPERATION_NUMBER;
  for (std::size_t op = 0; op < m_current.size(); ++op) {
    const CSymbol& s = m_current[op];
    if (s.GetAltDown() == wanted.GetAltDown() && s.GetControlDown() == wanted.GetControlDown() &&
        s.GetShiftDown() == wanted.GetShiftDown() && s.GetKeyCode() == wanted.GetKeyCode())
      return int(op);
  }
  return OPERATION_NUMBER;
}

NJIX::CRef COperation::GetVal() const
{
  NJIX::CRef table(NJIX::VT_TABLE);
  for (int op = 0; op < GetConfigurableNB(); ++op) {
    const CSymbol& s = m_current[std::size_t(op)];
    const std::string buttons =
        Join({{s.GetLeftDown(), "LMB"}, {s.GetMiddleDown(), "MMB"}, {s.GetRightDown(), "RMB"}});
    // A double click without a button must read back as one: "D" alone would not.
    const std::string mb = !s.GetDClick() ? buttons : buttons.empty() ? "DClick" : "D" + buttons;
    NJIX::CRef entry(NJIX::VT_TABLE);
    entry->Add("MB", NJIX::CRef(mb));
    entry->Add("MODS", NJIX::CRef(Join({{s.GetAltDown(), "Alt"}, {s.GetShiftDown(), "Shift"}, {s.GetControlDown(), "Ctrl"}})));
    entry->Add("KEYCODE", NJIX::CRef(s.GetKeyCode()));
    // The operation name is the key in the saved table, so changing an enumerator's text makes
    // entries saved under the old name unreadable. Derived operations lie in the configurable
    // range and get entries of their own.
    table->Add(GetOperationName(OPERATIONS(op)), entry);
  }
  return table;
}

// Writes directly into m_current without Assign, so derived bindings are not recomputed; they come
// from their own entries. Only a missing entry is caught. Any other exception leaves the method
// with the earlier operations already changed.
void COperation::SetFromVal(const NJIX::CVal& val)
{
  for (int op = 0; op < GetConfigurableNB(); ++op) {
    CSymbol& s = m_current[std::size_t(op)];
    try {
      const NJIX::CVal& entry = val.Get(GetOperationName(OPERATIONS(op)));
      const std::string& mb = entry.Get("MB").GetString();
      // Files written before "DClick" hold a lone "D" there; this field never names a key.
      s.SetMouseFromString(mb == "D" || mb == "d" ? "dclick" : mb);
      s.SetModsFromString(entry.Get("MODS").GetString());
      s.SetKeyCode(entry.Get("KEYCODE").GetInt());
    } catch (const NJIX::CExNotFound&) {
      // What was read stays; the next operation is read.
    }
  }
}

// The closure keeps `this` and looks the binding up on each call, so this object must outlive the
// predicate and stay at its address. An operation out of range throws when the predicate runs, not
// when it is made.
COperation::Predicate COperation::TransitorFactory(OPERATIONS op, bool pressedOnly, Filter filter) const
{
  return [this, op, pressedOnly, filter = std::move(filter)](const CJIXGLMouseEvent& event) {
    if (filter && !filter(event.GetId()))
      return false;
    const CSymbol& bound = m_current.at(std::size_t(op));
    return bound.GetAssigned() && CSymbol(event, true, pressedOnly) == bound;
  };
}

COperation::Predicate COperation::TransitorFactory(std::vector<OPERATIONS> ops, bool pressedOnly, Filter filter) const
{
  return [this, ops = std::move(ops), pressedOnly, filter = std::move(filter)](const CJIXGLMouseEvent& event) {
    if (filter && !filter(event.GetId()))
      return false;
    // The event is read once and compared with each listed binding. An empty list gives false.
    const CSymbol read(event, true, pressedOnly);
    return std::any_of(ops.begin(), ops.end(), [&](OPERATIONS op) {
      const CSymbol& bound = m_current.at(std::size_t(op));
      return bound.GetAssigned() && read == bound;
    });
  };
}

// Not the plain negation of TransitorFactory: a filter that rejects the event makes both return
// false, so such an event triggers neither transition.
COperation::Predicate COperation::InvertedTransitorFactory(OPERATIONS op, bool pressedOnly, Filter filter) const
{
  return [this, op, pressedOnly, filter = std::move(filter)](const CJIXGLMouseEvent& event) {
    if (filter && !filter(event.GetId()))
      return false;
    const CSymbol& bound = m_current.at(std::size_t(op));
    return !bound.GetAssigned() || !(CSymbol(event, true, pressedOnly) == bound);
  };
}

COperation::Predicate COperation::InvertedTransitorFactory(std::vector<OPERATIONS> ops, bool pressedOnly,
                                                           Filter filter) const
{
  return [this, ops = std::move(ops), pressedOnly, filter = std::move(filter)](const CJIXGLMouseEvent& event) {
    if (filter && !filter(event.GetId()))
      return false;
    const CSymbol read(event, true, pressedOnly);
    // With an empty list, or one whose operations are all unassigned, this is true for each event
    // the filter lets through.
    return std::none_of(ops.begin(), ops.end(), [&](OPERATIONS op) {
      const CSymbol& bound = m_current.at(std::size_t(op));
      return bound.GetAssigned() && read == bound;
    });
  };
}

// The result is flat, with binding texts at even positions and names at odd ones, so readers must
// step by two. In the density tool, the brush bound to "density_paint-lmb" adds "LMB" and
// "DENSITY_PAINT".
std::vector<std::string> COperation::GetDocsForToolMode(CEditMode::TOOLMODES mode) const
{
  std::vector<std::string> docs;
  for (int op = 0; op < GetConfigurableNB(); ++op) {
    const CSymbol& s = m_current[std::size_t(op)];
    if (!s.GetAssigned() || (s.GetToolMode() != mode && s.GetToolMode() != CEditMode::TOOL_ANY))
      continue;
    docs.push_back(s.GetDoc(7));
    docs.push_back(GetOperationName(OPERATIONS(op)));
  }
  return docs;
}
