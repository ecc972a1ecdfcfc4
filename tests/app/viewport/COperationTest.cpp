// The operation bindings without a display: presets, the text and preferences forms, derived
// bindings, the predicates of the state machines and the documentation texts.
#include "app/viewport/COperation.h"

#include "app/base/CEditMode.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <wx/event.h>

#include <map>
#include <string>
#include <vector>

namespace {

using OP = COperation::OPERATIONS;
using CSymbol = COperation::CSymbol;

// A binding as "<MB> <MODS> <KEYCODE>" of the preferences form, "_" for an empty text.
std::string Entry(const NJIX::CVal& val, OP op)
{
  const NJIX::CVal& entry = val.Get(COperation::GetOperationName(op));
  const auto text = [](const std::string& s) { return s.empty() ? std::string("_") : s; };
  return text(entry.GetString("MB")) + " " + text(entry.GetString("MODS")) + " " +
         std::to_string(entry.GetInt("KEYCODE"));
}

// Every field of a binding as one text: flags a(lt) c(trl) s(hift) l m r d(click), tool, key, assigned.
std::string Fields(const CSymbol& s)
{
  std::string flags;
  for (const auto& [on, c] : {std::pair{s.GetAltDown(), 'a'}, {s.GetControlDown(), 'c'}, {s.GetShiftDown(), 's'},
                              {s.GetLeftDown(), 'l'}, {s.GetMiddleDown(), 'm'}, {s.GetRightDown(), 'r'},
                              {s.GetDClick(), 'd'}})
    if (on)
      flags += c;
  return (flags.empty() ? "_" : flags) + " t" + std::to_string(s.GetToolMode()) + " k" +
         std::to_string(s.GetKeyCode()) + (s.GetAssigned() ? " A" : "");
}

// A GL mouse event of `type` with the buttons and modifiers held, the last key and the tool mode.
CJIXGLMouseEvent Event(wxEventType type, const std::string& held, int keyCode = 0, int toolMode = 1, int id = 0)
{
  wxMouseEvent e(type);
  e.SetLeftDown(held.find('l') != std::string::npos);
  e.SetMiddleDown(held.find('m') != std::string::npos);
  e.SetRightDown(held.find('r') != std::string::npos);
  e.SetAltDown(held.find('a') != std::string::npos);
  e.SetControlDown(held.find('c') != std::string::npos);
  e.SetShiftDown(held.find('s') != std::string::npos);
  e.SetId(id);
  CEditMode mode;
  mode.SetInt("ToolMode") = toolMode;
  return CJIXGLMouseEvent(e, keyCode, mode, nullptr);
}

}

TEST(COperation, NamesDropThePrefix)
{
  EXPECT_EQ(COperation::GetOperationName(COperation::OPERATION_ORBIT), "ORBIT");
  EXPECT_EQ(COperation::GetOperationName(COperation::OPERATION_PREVIEW_SHORT_PATH), "PREVIEW_SHORT_PATH");
  EXPECT_EQ(COperation::GetOperationName(COperation::OPERATION_NUMBER), "NUMBER");
  EXPECT_EQ(COperation::OperationNames.size(), 33u);
  EXPECT_EQ(COperation().GetConfigurableNB(), 28);
  EXPECT_STREQ(COperation::PresetLabel(COperation::PRESET_C4D), "C4D");
  EXPECT_STREQ(COperation::PresetLabel(COperation::PRESET_RMB_ORBIT), "RMB Orbit");
}

TEST(COperation, PresetsWriteTheirGoldenPreferencesForm)
{
  // Preset 0 whole; the others by what differs from it.
  const std::vector<std::string> preset0 = {
      "LMB Alt 0",   "RMB Alt 0",         "MMB Alt 0",        "LMB _ 0",     "LMB _ 0",     "LMB _ 0",
      "LMB _ 0",     "LMB _ 0",           "LMB _ 0",          "LMB _ 0",     "LMB _ 0",     "LMB _ 0",
      "LMB Ctrl 0",  "LMB Shift-Ctrl 0",  "LMB Shift 0",      "DLMB _ 0",    "DLMB Ctrl 0", "DLMB Shift-Ctrl 0",
      "MMB _ 32",    "RMB _ 32",          "LMB _ 32",         "MMB Ctrl 32", "RMB Ctrl 32", "LMB Ctrl 32",
      "MMB _ 68",    "RMB _ 68",          "LMB _ 68",         "_ Shift 0"};
  // ORBIT, ZOOM, PAN, SELECT, ADD_SELECT, DESELECT, ADD_SELECT_SHORT_PATH and the derived 16, 17, 27.
  const std::vector<OP> own = {COperation::OPERATION_ORBIT,
                               COperation::OPERATION_ZOOM,
                               COperation::OPERATION_PAN,
                               COperation::OPERATION_SELECT,
                               COperation::OPERATION_ADD_SELECT,
                               COperation::OPERATION_DESELECT,
                               COperation::OPERATION_ADD_SELECT_SHORT_PATH,
                               COperation::OPERATION_ADD_SELECT_LOOP_PATH,
                               COperation::OPERATION_DESELECT_PATH,
                               COperation::OPERATION_PREVIEW_SHORT_PATH};
  const std::vector<std::string> maya = {"LMB Alt 0",   "RMB Alt 0",   "MMB Alt 0",        "LMB _ 0",
                                         "LMB Shift 0", "LMB Ctrl 0",  "LMB Shift-Ctrl 0", "DLMB Shift 0",
                                         "DLMB Ctrl 0", "_ Shift-Ctrl 0"};
  const std::map<int, std::vector<std::string>> owns = {
      {1, {"LMB _ 83", "RMB _ 83", "MMB _ 83", "LMB _ 0", "LMB Shift 0", "LMB Ctrl 0", "LMB Alt 0", "DLMB Shift 0",
           "DLMB Ctrl 0", "_ Alt 0"}},
      {2, maya},
      {3, {"MMB Alt 0", "MMB Alt-Ctrl 0", "MMB _ 0", "LMB _ 0", "LMB Ctrl 0", "LMB Alt 0", "LMB Shift 0",
           "DLMB Ctrl 0", "DLMB Alt 0", "_ Shift 0"}},
      {4, {"RMB _ 83", "MMB _ 83", "LMB _ 83", "LMB _ 0", "LMB Shift 0", "LMB Shift-Ctrl 0", "LMB Alt 0",
           "DLMB Shift 0", "DLMB Shift-Ctrl 0", "_ Alt 0"}},
      {5, {"RMB _ 0", "RMB Ctrl 0", "RMB Shift 0", "LMB _ 0", "LMB Shift 0", "LMB Ctrl 0", "LMB Alt 0",
           "DLMB Shift 0", "DLMB Ctrl 0", "_ Alt 0"}},
      {6, maya},
      {7, {"MMB _ 0", "MMB Ctrl 0", "MMB Shift 0", "RMB _ 0", "RMB Shift 0", "RMB Ctrl 0", "RMB Alt 0",
           "DRMB Shift 0", "DRMB Ctrl 0", "_ Alt 0"}},
      {8, {"RMB _ 0", "RMB Ctrl 0", "RMB Alt 0", "LMB _ 0", "LMB Ctrl 0", "LMB Shift-Ctrl 0", "LMB Shift 0",
           "DLMB Ctrl 0", "DLMB Shift-Ctrl 0", "_ Shift 0"}},
      {9, {"LMB Alt 0", "LMB Alt-Ctrl 0", "LMB Alt-Shift 0", "LMB _ 0", "RMB Shift 0", "RMB Ctrl 0",
           "LMB Shift-Ctrl 0", "DRMB Shift 0", "DRMB Ctrl 0", "_ Shift-Ctrl 0"}},
      {10, {"RMB _ 0", "RMB Shift 0", "RMB Ctrl 0", "LMB _ 0", "LMB Ctrl 0", "LMB Shift-Ctrl 0", "LMB Shift 0",
            "DLMB Ctrl 0", "DLMB Shift-Ctrl 0", "_ Shift 0"}},
  };
  // C4D translates with the left button, scales with the middle one and adds with Shift.
  const std::map<int, std::string> c4dMoves = {{18, "LMB _ 32"},     {19, "RMB _ 32"},     {20, "MMB _ 32"},
                                               {21, "LMB Shift 32"}, {22, "RMB Shift 32"}, {23, "MMB Shift 32"},
                                               {24, "LMB _ 68"},     {25, "RMB _ 68"},     {26, "MMB _ 68"}};
  COperation operations;
  for (int p = 0; p < COperation::PRESET_NUMBER; ++p) {
    SCOPED_TRACE("preset " + std::to_string(p));
    std::vector<std::string> expected = preset0;
    if (p != 0)
      for (std::size_t i = 0; i < own.size(); ++i)
        expected[std::size_t(own[i])] = owns.at(p)[i];
    if (p == COperation::PRESET_C4D)
      for (const auto& [op, text] : c4dMoves)
        expected[std::size_t(op)] = text;
    operations.SetPreset(COperation::PRESETS(p));
    const NJIX::CRef val = operations.GetVal();
    ASSERT_EQ(val->GetTable().Size(), 28u);
    for (int op = 0; op < 28; ++op)
      EXPECT_EQ(Entry(*val, OP(op)), expected[std::size_t(op)]) << COperation::GetOperationName(OP(op));
    // Never bound by a preset; the idle binding is the assigned empty one.
    for (const OP op : {COperation::OPERATION_CONFIGURABLENUMBER, COperation::OPERATION_PREVIEW_LOOP_PATH,
                        COperation::OPERATION_NONE})
      EXPECT_FALSE(operations.GetOperationSymbol(op).GetAssigned());
    EXPECT_EQ(Fields(operations.GetOperationSymbol(COperation::OPERATION_IDLE)), "_ t0 k0 A");
  }
  // Brushes are the left button in their own tool mode.
  EXPECT_EQ(operations.GetOperationSymbol(COperation::OPERATION_PIN_PAINT).GetToolMode(), CEditMode::TOOL_PIN);
  EXPECT_EQ(operations.GetOperationSymbol(COperation::OPERATION_OPTIMIZE_PAINT).GetToolMode(),
            CEditMode::TOOL_OPTIMIZE);
  EXPECT_EQ(operations.GetOperationSymbol(COperation::OPERATION_PROTECT_PAINT).GetToolMode(),
            CEditMode::TOOL_PROTECT);
}

TEST(COperation, TextFormIsReadWordByWord)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ctrl-shift-lmb", "csl t0 k0"},
      {"mmb-S", "m t0 k83"},
      {"mmb-D", "m t0 k68"},
      {"mmb-ctrl-SPACE", "cm t0 k32"},
      {"dclick-lmb", "ld t0 k0"},
      {"DRMB-Alt", "ard t0 k0"},
      {"pin_paint-lmb", "l t8 k0"},
      // Not among the removed words: the parser rejects the rest, no key.
      {"optimize_paint-lmb", "l t6 k0"},
      {"protect-lmb", "l t7 k0"},
      {"lmb-transform", "l t13 k0"},
      {"rotate-rmb-translate", "r t3 k0"},
      {"shift-F5", "s t0 k344"},
      {"lmb-x", "l t0 k88"},
      {"lmb-nonsense", "l t0 k0"},
      {"", "_ t0 k0"},
      // The minus key alone; elsewhere "-" only separates.
      {"-", "_ t0 k45"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Fields(CSymbol(text)), expected);
  }
  // Parsing never assigns; a parse keeps the flag it finds.
  CSymbol assigned("lmb");
  assigned.SetAssigned(true);
  assigned.SetFromString("rmb");
  EXPECT_EQ(Fields(assigned), "r t0 k0 A");
}

TEST(COperation, DerivedBindingsFollowAddDeselectAndShortPath)
{
  COperation operations;
  const auto preset = COperation::PRESET_RHINO;
  operations.AssignSymbolToPresetOperation("select-ctrl-lmb", COperation::OPERATION_ADD_SELECT, preset);
  operations.AssignSymbolToPresetOperation("alt-mmb-K", COperation::OPERATION_DESELECT, preset);
  operations.AssignSymbolToPresetOperation("dclick-shift-rmb-F2", COperation::OPERATION_ADD_SELECT_SHORT_PATH, preset);
  const auto at = [&](OP op) { return Fields(operations.GetPresetSymbol(preset, op)); };
  EXPECT_EQ(at(COperation::OPERATION_ADD_SELECT), "cl t1 k0 A");
  // Double click added, any tool.
  EXPECT_EQ(at(COperation::OPERATION_ADD_SELECT_LOOP_PATH), "cld t0 k0 A");
  EXPECT_EQ(at(COperation::OPERATION_DESELECT_PATH), "amd t0 k75 A");
  // Same modifiers, double click and key, no button, in the select tool.
  EXPECT_EQ(at(COperation::OPERATION_PREVIEW_SHORT_PATH), "sd t1 k341 A");
  // The current set derives the same way; other operations derive nothing.
  operations.SetPreset(COperation::PRESET_TALVOUV);
  const CSymbol before = operations.GetOperationSymbol(COperation::OPERATION_ADD_SELECT_LOOP_PATH);
  operations.AssignSymbolToOperation(CSymbol("shift-rmb"), COperation::OPERATION_SELECT);
  EXPECT_TRUE(operations.GetOperationSymbol(COperation::OPERATION_ADD_SELECT_LOOP_PATH).IsIdentical(before));
  operations.AssignSymbolToOperation(CSymbol("alt-lmb"), COperation::OPERATION_ADD_SELECT_SHORT_PATH);
  EXPECT_EQ(Fields(operations.GetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH)), "a t1 k0 A");
  // The presets are not touched by the current set.
  EXPECT_EQ(Fields(operations.GetPresetSymbol(COperation::PRESET_TALVOUV, COperation::OPERATION_PREVIEW_SHORT_PATH)),
            "s t1 k0 A");
}

TEST(COperation, PreferencesFormRoundTrips)
{
  for (int p = 0; p < COperation::PRESET_NUMBER; ++p) {
    SCOPED_TRACE("preset " + std::to_string(p));
    COperation written;
    written.SetPreset(COperation::PRESETS(p));
    const NJIX::CRef val = written.GetVal();
    // Read over the same preset whose bindings were wiped of what the form carries.
    COperation read;
    read.SetPreset(COperation::PRESETS(p));
    for (int op = 0; op < 28; ++op) {
      CSymbol& s = read.SetOperationSymbol(OP(op));
      s.SetMouseFromString("");
      s.SetModsFromString("");
      s.SetKeyCode(0);
    }
    read.SetFromVal(*val);
    for (int op = 0; op < 32; ++op)
      EXPECT_TRUE(read.GetOperationSymbol(OP(op)).IsIdentical(written.GetOperationSymbol(OP(op))))
          << COperation::GetOperationName(OP(op));
  }
}

TEST(COperation, DoubleClickWithoutButtonRoundTrips)
{
  // A double-clicked path start derives a button-less double click for its preview.
  COperation written;
  written.AssignSymbolToOperation(CSymbol("dclick-shift-lmb"), COperation::OPERATION_ADD_SELECT_SHORT_PATH);
  const CSymbol preview = written.GetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH);
  ASSERT_TRUE(preview.GetDClick());
  ASSERT_FALSE(preview.GetLeftDown());
  const NJIX::CRef val = written.GetVal();
  // The form written is one the text parser reads as a double click too.
  EXPECT_TRUE(CSymbol(val->GetString("PREVIEW_SHORT_PATH.MB")).GetDClick());
  COperation read;
  read.SetFromVal(*val);
  EXPECT_TRUE(read.GetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH).IsIdentical(preview));
  // A file of an earlier version wrote a lone "D" there: it reads as the double click it meant.
  NJIX::CRef old = written.GetVal();
  old->SetString("PREVIEW_SHORT_PATH.MB") = "D";
  COperation fromOld;
  fromOld.SetFromVal(*old);
  EXPECT_TRUE(fromOld.GetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH).IsIdentical(preview));
}

TEST(COperation, PreferencesFormSkipsMissingEntriesAndRefusesWrongTypes)
{
  COperation written;
  written.SetPreset(COperation::PRESET_BLENDER);
  COperation read;
  read.SetOperationSymbol(COperation::OPERATION_ZOOM).SetKeyCode('Q');
  NJIX::CRef partial = written.GetVal();
  partial->Remove("ORBIT");
  partial->Remove("ZOOM.KEYCODE");
  // ZOOM keeps what was read before the missing key.
  read.SetFromVal(*partial);
  EXPECT_EQ(Fields(read.GetOperationSymbol(COperation::OPERATION_ORBIT)), "al t0 k0 A"); // preset 0's own
  EXPECT_EQ(Fields(read.GetOperationSymbol(COperation::OPERATION_ZOOM)), "cm t0 k81 A");
  EXPECT_EQ(Fields(read.GetOperationSymbol(COperation::OPERATION_PAN)), "sm t0 k0 A");
  for (const auto& [path, value] : {std::pair{"PAN.MB", NJIX::CRef(3)}, {"PAN.MODS", NJIX::CRef(true)},
                                    {"PAN.KEYCODE", NJIX::CRef("S")}}) {
    SCOPED_TRACE(path);
    NJIX::CRef bad = written.GetVal();
    bad->Add(path, value);
    EXPECT_THROW(read.SetFromVal(*bad), NJIX::CExBadType);
  }
}

TEST(COperation, SymbolsCompareByCodeKeyAndCompatibleToolModes)
{
  const auto bound = [](const std::string& text) {
    CSymbol s(text);
    s.SetAssigned(true);
    return s;
  };
  EXPECT_TRUE(bound("ctrl-lmb") == bound("lmb-ctrl"));
  EXPECT_FALSE(CSymbol("ctrl-lmb") == CSymbol("ctrl-lmb")); // unassigned never matches
  EXPECT_FALSE(bound("ctrl-lmb") == bound("ctrl-lmb-S"));
  EXPECT_FALSE(bound("lmb") == bound("dclick-lmb"));
  // Tool mode 0 matches every tool; two different tools do not match.
  EXPECT_TRUE(bound("lmb") == bound("pin_paint-lmb"));
  EXPECT_FALSE(bound("density_paint-lmb") == bound("pin_paint-lmb"));
  EXPECT_EQ(bound("dclick-lmb").GetBitCode(), 1u + 64u + 128u);
  EXPECT_EQ(bound("alt-ctrl-shift-rmb-mmb").GetBitCode(), 1u + 2u + 4u + 8u + 16u + 32u);
  EXPECT_TRUE(CSymbol("dclick-S").IsUnbinded());
  EXPECT_FALSE(CSymbol("alt").IsUnbinded());
  EXPECT_TRUE(CSymbol("shift").HasModifiers());
}

TEST(COperation, ConflictsAndHotkeys)
{
  COperation operations;
  // Preset 0: SELECT and every brush are the left button, the brushes in their own tools.
  EXPECT_FALSE(operations.DetectConflict(COperation::OPERATION_SELECT));
  EXPECT_FALSE(operations.DetectConflict(COperation::OPERATION_PIN_PAINT));
  operations.AssignSymbolToOperation(CSymbol("pin_paint-lmb"), COperation::OPERATION_SPREAD);
  EXPECT_TRUE(operations.DetectConflict(COperation::OPERATION_SPREAD));
  EXPECT_TRUE(operations.DetectConflict(COperation::OPERATION_PIN_PAINT));
  // An unassigned binding conflicts with nothing.
  operations.SetOperationSymbol(COperation::OPERATION_SPREAD).SetAssigned(false);
  EXPECT_FALSE(operations.DetectConflict(COperation::OPERATION_SPREAD));
  EXPECT_FALSE(operations.DetectConflict(COperation::OPERATION_PIN_PAINT));

}

// A hotkey clashes with a binding that holds its key with the same modifiers, whatever the
// buttons; a click bound with the same modifiers but no key is no clash.
TEST(COperation, HotkeysMatchOnlyBindingsOfTheirKeyAndModifiers)
{
  COperation operations;
  // Preset 0 has Space and D with buttons, Ctrl+Space with buttons, and clicks with Alt, Ctrl,
  // Shift and Shift+Ctrl. Ctrl+R joins as a key held with the middle button.
  operations.AssignSymbolToOperation(CSymbol("ctrl-r-mmb"), COperation::OPERATION_SCALE_ISLAND);
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      // A key binding: the first of the same key and modifiers, in either spelling.
      {"D", COperation::OPERATION_TRANSLATE_ISLAND},
      {"d", COperation::OPERATION_TRANSLATE_ISLAND},
      {"Space", COperation::OPERATION_SELECT_TRANSLATE},
      {"Ctrl+Space", COperation::OPERATION_ADD_SELECT_TRANSLATE},
      {"Ctrl-SPACE", COperation::OPERATION_ADD_SELECT_TRANSLATE},
      {"ctrl+r", COperation::OPERATION_SCALE_ISLAND},
      {"Ctrl-R", COperation::OPERATION_SCALE_ISLAND},
      // The same key with other modifiers.
      {"R", COperation::OPERATION_NUMBER},
      {"Alt+Ctrl+R", COperation::OPERATION_NUMBER},
      {"Shift+D", COperation::OPERATION_NUMBER},
      {"Shift+Space", COperation::OPERATION_NUMBER},
      // Other keys with the modifiers of clicks: Alt+LMB orbits, Ctrl+LMB adds to the selection.
      {"Ctrl+E", COperation::OPERATION_NUMBER},
      {"Alt+X", COperation::OPERATION_NUMBER},
      {"Shift+F", COperation::OPERATION_NUMBER},
      {"Shift+Ctrl+S", COperation::OPERATION_NUMBER},
      {"ctrl-alt-shift-F5", COperation::OPERATION_NUMBER},
      // Texts that name no key.
      {"ctrl", COperation::OPERATION_NUMBER},
      {"Alt+", COperation::OPERATION_NUMBER},
      {"-", COperation::OPERATION_NUMBER},
      // A binding text is read as such.
      {"rmb-SPACE", COperation::OPERATION_SELECT_TRANSLATE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(operations.HasHotkey(c.text), c.expected);
  }
}

TEST(COperation, EventsReadAsBindings)
{
  // A left press while the right button is held.
  const CJIXGLMouseEvent press = Event(wxEVT_LEFT_DOWN, "lrc", 0, 5);
  EXPECT_EQ(Fields(CSymbol(press, true, true)), "cl t5 k0 A");
  EXPECT_EQ(Fields(CSymbol(press, false, false)), "clr t5 k0");
  EXPECT_EQ(Fields(CSymbol(Event(wxEVT_MIDDLE_DCLICK, "m"), true, false)), "md t1 k0 A");
  EXPECT_EQ(Fields(CSymbol(Event(wxEVT_MOTION, "m"), true, true)), "_ t1 k0 A");
  // Holding a modifier key is no key; another key is.
  EXPECT_EQ(CSymbol(Event(wxEVT_MOTION, "s", 306), true, false).GetKeyCode(), 0);
  EXPECT_EQ(CSymbol(Event(wxEVT_MOTION, "a", 307), true, false).GetKeyCode(), 0);
  EXPECT_EQ(CSymbol(Event(wxEVT_MOTION, "", 'D'), true, false).GetKeyCode(), 'D');
  // A tool mode that is no integer.
  wxMouseEvent plain(wxEVT_LEFT_DOWN);
  CEditMode broken;
  broken.Add("ToolMode", NJIX::CRef("select"));
  EXPECT_THROW(CSymbol(CJIXGLMouseEvent(plain, 0, broken, nullptr), true, true), NJIX::CExBadType);
  // Set keeps the tool mode and the assigned flag.
  CSymbol s("pin_paint-dclick-lmb");
  s.SetAssigned(true);
  wxMouseEvent held(wxEVT_MOTION);
  held.SetRightDown(true);
  held.SetShiftDown(true);
  s.Set(held, 'Q');
  EXPECT_EQ(Fields(s), "sr t8 k81 A");
}

TEST(COperation, PredicatesFollowTheCurrentBindings)
{
  COperation operations;
  const auto orbit = operations.TransitorFactory(COperation::OPERATION_ORBIT, false);
  const auto leaveOrbit = operations.InvertedTransitorFactory(COperation::OPERATION_ORBIT, false);
  const CJIXGLMouseEvent altLeft = Event(wxEVT_MOTION, "al");
  const CJIXGLMouseEvent left = Event(wxEVT_MOTION, "l");
  EXPECT_TRUE(orbit(altLeft));
  EXPECT_FALSE(orbit(left));
  EXPECT_FALSE(leaveOrbit(altLeft));
  EXPECT_TRUE(leaveOrbit(left));
  // A preset change reaches the predicates already made.
  operations.SetPreset(COperation::PRESET_RHINO);
  EXPECT_FALSE(orbit(altLeft));
  EXPECT_TRUE(orbit(Event(wxEVT_MOTION, "r")));
  // Unassigned: never entered, always left.
  operations.SetOperationSymbol(COperation::OPERATION_ORBIT).SetAssigned(false);
  EXPECT_FALSE(orbit(Event(wxEVT_MOTION, "r")));
  EXPECT_TRUE(leaveOrbit(Event(wxEVT_MOTION, "r")));

  // Press-only reading: the right press while the left is held reads as the right button alone.
  operations.SetPreset(COperation::PRESET_RHINO);
  const auto orbitPress = operations.TransitorFactory(COperation::OPERATION_ORBIT, true);
  EXPECT_TRUE(orbitPress(Event(wxEVT_RIGHT_DOWN, "lr")));
  EXPECT_FALSE(operations.TransitorFactory(COperation::OPERATION_ORBIT, false)(Event(wxEVT_RIGHT_DOWN, "lr")));

  // Lists: the first assigned match; the inverse holds while none matches.
  operations.SetPreset(COperation::PRESET_TALVOUV);
  const std::vector<OP> selects = {COperation::OPERATION_SELECT, COperation::OPERATION_ADD_SELECT,
                                   COperation::OPERATION_DESELECT};
  const auto anySelect = operations.TransitorFactory(selects, true);
  const auto noSelect = operations.InvertedTransitorFactory(selects, true);
  const CJIXGLMouseEvent ctrlShiftPress = Event(wxEVT_LEFT_DOWN, "lcs");
  EXPECT_TRUE(anySelect(ctrlShiftPress));
  EXPECT_FALSE(noSelect(ctrlShiftPress));
  EXPECT_FALSE(anySelect(Event(wxEVT_LEFT_DOWN, "la")));
  EXPECT_TRUE(noSelect(Event(wxEVT_LEFT_DOWN, "la")));
  // Tool modes: the density brush only in its tool.
  const auto density = operations.TransitorFactory(COperation::OPERATION_DENSITY_PAINT, true);
  EXPECT_TRUE(density(Event(wxEVT_LEFT_DOWN, "l", 0, CEditMode::TOOL_DENSITY)));
  EXPECT_FALSE(density(Event(wxEVT_LEFT_DOWN, "l", 0, CEditMode::TOOL_PIN)));

  // The filter looks at the event's id first, in all four forms.
  const auto odd = [](int id) { return id % 2 == 1; };
  const CJIXGLMouseEvent even = Event(wxEVT_MOTION, "al", 0, 1, 4);
  const CJIXGLMouseEvent oddEvent = Event(wxEVT_MOTION, "al", 0, 1, 5);
  const auto filtered = operations.TransitorFactory(COperation::OPERATION_ORBIT, false, odd);
  EXPECT_TRUE(filtered(oddEvent));
  EXPECT_FALSE(filtered(even));
  EXPECT_FALSE(operations.InvertedTransitorFactory(COperation::OPERATION_PAN, false, odd)(even));
  EXPECT_TRUE(operations.InvertedTransitorFactory(COperation::OPERATION_PAN, false, odd)(oddEvent));
  EXPECT_FALSE(operations.TransitorFactory({COperation::OPERATION_ORBIT}, false, odd)(even));
  EXPECT_FALSE(operations.InvertedTransitorFactory({COperation::OPERATION_PAN}, false, odd)(even));
}

TEST(COperation, DocumentationTexts)
{
  const auto bound = [](const std::string& text) {
    CSymbol s(text);
    s.SetAssigned(true);
    return s;
  };
  EXPECT_EQ(bound("ctrl-lmb").GetDoc(7), "LMB-Ctrl");
  EXPECT_EQ(bound("ctrl-lmb").GetDoc(6), "Ctrl");
  EXPECT_EQ(bound("alt-dclick-lmb").GetDoc(7), "DLMB-Alt");
  EXPECT_EQ(bound("shift-alt-ctrl-rmb-lmb-F3").GetDoc(7), "LMB-RMB-Alt-Shift-Ctrl-F3");
  EXPECT_EQ(bound("mmb-ctrl-SPACE").GetDoc(5), "MMB-Space");
  // A key alone reads like the double-click mark of a button-less double click.
  EXPECT_EQ(CSymbol("D").GetDoc(7), "D");
  EXPECT_EQ(CSymbol("dclick").GetDoc(7), "D");
  EXPECT_EQ(CSymbol("").GetDoc(7), "");
}

TEST(COperation, DocsForTheDensityToolOnPreset0)
{
  const COperation operations;
  const std::vector<std::string> expected = {
      "LMB-Alt",        "ORBIT",
      "RMB-Alt",        "ZOOM",
      "MMB-Alt",        "PAN",
      "LMB",            "DENSITY_PAINT",
      "LMB",            "SELECT",
      "LMB-Ctrl",       "ADD_SELECT",
      "LMB-Shift-Ctrl", "DESELECT",
      "LMB-Shift",      "ADD_SELECT_SHORT_PATH",
      "DLMB",           "SELECT_LOOP_PATH",
      "DLMB-Ctrl",      "ADD_SELECT_LOOP_PATH",
      "DLMB-Shift-Ctrl", "DESELECT_PATH",
      "MMB-Space",      "SELECT_TRANSLATE",
      "RMB-Space",      "SELECT_ROTATE",
      "LMB-Space",      "SELECT_SCALE",
      "MMB-Ctrl-Space", "ADD_SELECT_TRANSLATE",
      "RMB-Ctrl-Space", "ADD_SELECT_ROTATE",
      "LMB-Ctrl-Space", "ADD_SELECT_SCALE",
      "MMB-D",          "TRANSLATE_ISLAND",
      "RMB-D",          "ROTATE_ISLAND",
      "LMB-D",          "SCALE_ISLAND"};
  EXPECT_EQ(operations.GetDocsForToolMode(CEditMode::TOOL_DENSITY), expected);
  // The select tool adds the path preview.
  const std::vector<std::string> select = operations.GetDocsForToolMode(CEditMode::TOOL_SELECT);
  EXPECT_EQ(select.size(), expected.size() - 2 + 2);
  EXPECT_EQ(select.back(), "PREVIEW_SHORT_PATH");
  EXPECT_EQ(select[select.size() - 2], "Shift");
  // Nothing assigned, nothing listed.
  COperation empty;
  for (int op = 0; op < 32; ++op)
    empty.SetOperationSymbol(OP(op)).SetAssigned(false);
  EXPECT_TRUE(empty.GetDocsForToolMode(CEditMode::TOOL_DENSITY).empty());
}
