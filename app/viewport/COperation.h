#pragma once

#include "app/base/CEditMode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NJIX {
class CRef;
class CVal;
}
class CJIXGLMouseEvent;
class wxMouseEvent;

// Everything a user does with the mouse in a viewport, and the binding (mouse buttons, modifiers,
// key, tool mode) that starts each operation: the current bindings, eleven built-in presets, the
// text form bindings are written in, the preferences form a customised set is saved in, and the
// predicates with which the viewport state machines test each mouse event against a binding. The
// application keeps one; the predicates read its current bindings every time they run, so a preset
// change reaches the machines already built. UI thread only.
class COperation {
public:
  // Operations 0 to 27 are configurable; the names (OperationNames) are those after "OPERATION_".
  enum OPERATIONS : std::int32_t {
    OPERATION_ORBIT = 0,
    OPERATION_ZOOM = 1,
    OPERATION_PAN = 2,
    OPERATION_DENSITY_PAINT = 3,
    OPERATION_OPTIMIZE_PAINT = 4,
    OPERATION_PIN_PAINT = 5,
    OPERATION_PROTECT_PAINT = 6,
    OPERATION_UNFOLD_PAINT = 7,
    OPERATION_SPREAD = 8,
    OPERATION_PINCH = 9,
    OPERATION_DRAG = 10,
    OPERATION_SELECT = 11,
    OPERATION_ADD_SELECT = 12,
    OPERATION_DESELECT = 13,
    OPERATION_ADD_SELECT_SHORT_PATH = 14,
    OPERATION_SELECT_LOOP_PATH = 15,
    OPERATION_ADD_SELECT_LOOP_PATH = 16, // derived from 12
    OPERATION_DESELECT_PATH = 17,        // derived from 13
    OPERATION_SELECT_TRANSLATE = 18,
    OPERATION_SELECT_ROTATE = 19,
    OPERATION_SELECT_SCALE = 20,
    OPERATION_ADD_SELECT_TRANSLATE = 21,
    OPERATION_ADD_SELECT_ROTATE = 22,
    OPERATION_ADD_SELECT_SCALE = 23,
    OPERATION_TRANSLATE_ISLAND = 24,
    OPERATION_ROTATE_ISLAND = 25,
    OPERATION_SCALE_ISLAND = 26,
    OPERATION_PREVIEW_SHORT_PATH = 27, // derived from 14
    OPERATION_CONFIGURABLENUMBER = 28,
    OPERATION_PREVIEW_LOOP_PATH = 29,
    OPERATION_IDLE = 30, // nothing pressed
    OPERATION_NONE = 31,
    OPERATION_NUMBER = 32
  };
  // The step a brush operation of the canvas is told to perform: press, drag, release.
  enum OPERATIONSTEPS : std::int32_t { OPERATIONSTEP_START = 0, OPERATIONSTEP_PROCESS = 1, OPERATIONSTEP_END = 2 };
  // The built-in presets, as the binding customizer lists them: "TalvoUV", "TalvoUV Legacy",
  // "Maya", "3DSMax", "Softimage", "Rhino", "C4D", "Blender", "ZBrush", "Modo", "RMB Orbit".
  enum PRESETS : std::int32_t {
    PRESET_TALVOUV = 0,
    PRESET_TALVOUV_LEGACY = 1,
    PRESET_MAYA = 2,
    PRESET_3DSMAX = 3,
    PRESET_SOFTIMAGE = 4,
    PRESET_RHINO = 5,
    PRESET_C4D = 6,
    PRESET_BLENDER = 7,
    PRESET_ZBRUSH = 8,
    PRESET_MODO = 9,
    PRESET_RMB_ORBIT = 10,
    PRESET_NUMBER = 11
  };
  // The label of a preset in the customizer; "" out of range.
  static const char* PresetLabel(PRESETS preset);

  // One binding: modifiers, buttons and double click, the tool mode it applies in (0: every one),
  // whether it is assigned (an unassigned binding never matches) and a key held (0: none; a letter
  // upper case). A plain value.
  class CSymbol {
  public:
    // Nothing pressed, tool mode 0, unassigned.
    CSymbol() = default;
    // The text form (SetFromString); the binding starts unassigned.
    explicit CSymbol(std::string text);
    // The binding an event represents. With `pressedOnly` only the button this very event presses
    // counts, otherwise every button held. The Shift, Alt and Control keys themselves are no key.
    // CExBadType naming "ToolMode" when the event's edit mode holds no integer tool mode.
    CSymbol(const CJIXGLMouseEvent& event, bool assigned, bool pressedOnly);

    // Modifiers and held buttons from the event, that key code, no double click; tool mode and
    // assigned flag unchanged.
    void Set(const wxMouseEvent& event, int keyCode);

    // --- text form: words found anywhere in the lower-cased text, order and separators free
    // "-" alone is the minus key; otherwise buttons, modifiers, key and tool mode, each from the
    // whole text. The assigned flag is left.
    void SetFromString(std::string text);
    // "lmb", "mmb", "rmb"; double click for "dlmb", "dmmb", "drmb" or "dclick".
    void SetMouseFromString(std::string text);
    // "alt", "shift", "ctrl".
    void SetModsFromString(std::string text);
    // What remains once the button, modifier and tool words and "-" are removed, read by the
    // toolkit's accelerator parser ("S", "SPACE", "F1"...); letters stored upper case; 0 when
    // nothing, or nothing known, remains.
    void SetKeyCodeFromString(std::string text);
    // The first tool word found decides ("select" 1, "rotate" 3, "translate" 2, "scale" 4, the
    // brushes, "transform" 13); 0 without one.
    void SetToolModeFromString(std::string text);

    // --- comparison
    // Both assigned, same key code and bit code, tool modes equal or either 0.
    bool operator==(const CSymbol& other) const;
    // Every field equal, tool mode exactly.
    bool IsIdentical(const CSymbol& other) const;
    // assigned 1, alt 2, ctrl 4, shift 8, right 16, middle 32, left 64, double click 128.
    unsigned GetBitCode() const;
    bool HasModifiers() const { return m_alt || m_control || m_shift; }
    // No modifier and no button (double click and key do not count).
    bool IsUnbinded() const { return !HasModifiers() && !m_left && !m_middle && !m_right; }

    // --- documentation: the parts of `parts` (1 buttons with double click, 2 modifiers, 4 key),
    // "-" between elements: a left double click with Alt is "DLMB-Alt"; nothing set gives "".
    std::string GetDoc(int parts) const;

    // --- fields
    bool GetAssigned() const { return m_assigned; }
    void SetAssigned(bool on) { m_assigned = on; }
    bool GetAltDown() const { return m_alt; }
    void SetAltDown(bool on) { m_alt = on; }
    bool GetControlDown() const { return m_control; }
    void SetControlDown(bool on) { m_control = on; }
    bool GetShiftDown() const { return m_shift; }
    void SetShiftDown(bool on) { m_shift = on; }
    bool GetLeftDown() const { return m_left; }
    void SetLeftDown(bool on) { m_left = on; }
    bool GetMiddleDown() const { return m_middle; }
    void SetMiddleDown(bool on) { m_middle = on; }
    bool GetRightDown() const { return m_right; }
    void SetRightDown(bool on) { m_right = on; }
    bool GetDClick() const { return m_dClick; }
    void SetDClick(bool on) { m_dClick = on; }
    int GetToolMode() const { return m_toolMode; }
    void SetToolMode(int mode) { m_toolMode = mode; }
    int GetKeyCode() const { return m_keyCode; }
    void SetKeyCode(int code) { m_keyCode = code; }

  private:
    bool m_alt = false;
    bool m_control = false;
    bool m_left = false;
    bool m_middle = false;
    bool m_right = false;
    bool m_shift = false;
    bool m_dClick = false;
    std::int32_t m_toolMode = CEditMode::TOOL_ANY;
    bool m_assigned = false;
    std::int32_t m_keyCode = 0;
  };

  // A test of one mouse event, for the transitions of CMachine<CJIXGLMouseEvent>.
  using Predicate = std::function<bool(const CJIXGLMouseEvent&)>;
  // An optional test of the event's id (the colour index a GL widget passes on); empty: none.
  using Filter = std::function<bool(int)>;

  // --- construction
  // Builds the presets and starts with preset 0.
  COperation();

  // --- names
  // The 33 names without "OPERATION_" ("ORBIT" ...), filled at the first use.
  static std::vector<std::string> OperationNames;
  static void InitOperationNames();
  static const std::string& GetOperationName(OPERATIONS op);
  int GetConfigurableNB() const { return OPERATION_CONFIGURABLENUMBER; }

  // --- the current bindings
  void SetPreset(PRESETS preset);
  CSymbol GetOperationSymbol(OPERATIONS op) const { return m_current.at(std::size_t(op)); }
  // The current binding itself, to modify (derived bindings are not updated).
  CSymbol& SetOperationSymbol(OPERATIONS op) { return m_current.at(std::size_t(op)); }
  // Stores the binding, marked assigned, in the current set and fills its derived bindings.
  void AssignSymbolToOperation(CSymbol symbol, OPERATIONS op);
  // The same in a preset.
  void AssignSymbolToPresetOperation(CSymbol symbol, OPERATIONS op, PRESETS preset);
  void AssignSymbolToPresetOperation(const std::string& text, OPERATIONS op, PRESETS preset);
  // A binding of a preset (0 to 31).
  const CSymbol& GetPresetSymbol(PRESETS preset, OPERATIONS op) const;
  // op's binding is assigned and another current binding is assigned and identical in every field.
  bool DetectConflict(OPERATIONS op) const;
  // The lowest operation whose current binding has the text's Alt, Ctrl, Shift and key; 32 none.
  int HasHotkey(const std::string& text) const;

  // --- preferences form: one table per configurable operation, keyed by its name, of "MB" (a
  // leading "D" for a double click, then "LMB", "MMB", "RMB" joined by "-"; "DClick" for a double
  // click without button), "MODS" ("Alt", "Shift", "Ctrl" joined by "-") and "KEYCODE".
  NJIX::CRef GetVal() const;
  // Reads each configurable operation's entry over its current binding (tool mode and assigned flag
  // stay: select the preset the set is based on first). A missing entry or key ends that
  // operation's reading; a wrong type throws CExBadType.
  void SetFromVal(const NJIX::CVal& val);

  // --- predicates
  // True when the filter accepts the event's id and op's binding is assigned and equals the
  // event's binding (read with `pressedOnly`).
  Predicate TransitorFactory(OPERATIONS op, bool pressedOnly, Filter filter = {}) const;
  // The first assigned binding of the list equal to the event's makes it true.
  Predicate TransitorFactory(std::vector<OPERATIONS> ops, bool pressedOnly, Filter filter = {}) const;
  // False when the filter rejects the event; else true when op's binding is unassigned or differs.
  Predicate InvertedTransitorFactory(OPERATIONS op, bool pressedOnly, Filter filter = {}) const;
  // False when the filter rejects the event or an assigned binding of the list equals the event's.
  Predicate InvertedTransitorFactory(std::vector<OPERATIONS> ops, bool pressedOnly, Filter filter = {}) const;

  // --- documentation
  // Two strings per configurable operation whose current binding is assigned and applies in tool
  // mode `mode` (its tool mode is `mode` or 0): the binding text (GetDoc(7)), then the name.
  std::vector<std::string> GetDocsForToolMode(CEditMode::TOOLMODES mode) const;

private:
  using CSymbols = std::vector<CSymbol>;
  void CreatePresets();
  // Stores into `set` and fills the bindings derived from op.
  static void Assign(CSymbols& set, CSymbol symbol, OPERATIONS op);

  CSymbols m_current;
  std::vector<CSymbols> m_presets;
};
