/*
 * Checks how NHotkey turns texts and key presses into one form. Parse reads a text into modifiers
 * and a key, ToText writes them in the toolkit's order, and Same compares two texts. PressText
 * goes from a key code to a text, so that a key press can be matched with a registered hotkey.
 */
#include "app/base/NHotkey.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

using NHotkey::CHotkey;

TEST(NHotkeyTest, TextsOfOneKeyPressParseAlike)
{
  struct CCase {
    const char* registered;
    const char* toolkit;
    std::uint32_t modifiers;
    const char* key;
  };
  const CCase cases[] = {
      {"Ctrl-Alt-E", "Alt-Ctrl-E", NHotkey::MOD_ALT | NHotkey::MOD_CTRL, "E"},
      {"Ctrl-Shift-R", "Ctrl-Shift-R", NHotkey::MOD_CTRL | NHotkey::MOD_SHIFT, "R"},
      {"Shift-Alt-S", "Alt-Shift-S", NHotkey::MOD_ALT | NHotkey::MOD_SHIFT, "S"},
      {"Ctrl-RIGHT", "Ctrl-Right", NHotkey::MOD_CTRL, "RIGHT"},
      {"DOWN", "Down", NHotkey::MOD_NONE, "DOWN"},
      {"ctrl+q", "Ctrl-Q", NHotkey::MOD_CTRL, "Q"},
      {"Ctrl-PgDn", "Ctrl-PAGEDOWN", NHotkey::MOD_CTRL, "PAGEDOWN"},
      {"Esc", "ESCAPE", NHotkey::MOD_NONE, "ESCAPE"},
      {"Ctrl--", "Ctrl-MINUS", NHotkey::MOD_CTRL, "-"},
      {"Shift-+", "Shift-+", NHotkey::MOD_SHIFT, "+"},
      {"-", "-", NHotkey::MOD_NONE, "-"},
      {"Alt-F5", "Alt-f5", NHotkey::MOD_ALT, "F5"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.registered);
    const CHotkey parsed = NHotkey::Parse(c.registered);
    EXPECT_EQ(parsed.modifiers, c.modifiers);
    EXPECT_EQ(parsed.key, c.key);
    // Case, the order of modifiers and aliases such as PgDn and PAGEDOWN must all vanish in
    // parsing, since hotkeys are matched by the parsed value.
    EXPECT_EQ(parsed, NHotkey::Parse(c.toolkit));
    EXPECT_TRUE(NHotkey::Same(c.registered, c.toolkit));
    // The toolkit's order of modifiers, whatever the order registered.
    EXPECT_EQ(NHotkey::Parse(NHotkey::ToText(parsed)), parsed);
  }
  EXPECT_EQ(NHotkey::ToText(NHotkey::Parse("Shift-Ctrl-Alt-E")), "Alt-Ctrl-Shift-E");
}

TEST(NHotkeyTest, DifferentKeysOrModifiersDiffer)
{
  EXPECT_FALSE(NHotkey::Same("Ctrl-R", "Ctrl-Shift-R"));
  EXPECT_FALSE(NHotkey::Same("Alt-S", "Alt-Shift-S"));
  EXPECT_FALSE(NHotkey::Same("RIGHT", "LEFT"));
  EXPECT_FALSE(NHotkey::Same("Ctrl-Q", ""));
  // An empty text is a valid "no hotkey" and does not throw, unlike the malformed texts below.
  EXPECT_TRUE(NHotkey::Parse("").key.empty());
  EXPECT_EQ(NHotkey::ToText(CHotkey{}), "");
}

TEST(NHotkeyTest, MalformedTextsAreRefused)
{
  // A dash can be the key only at the end: "Ctrl--" is Ctrl with "-", while "Ctrl--E" has
  // something other than a modifier before its key.
  for (const char* text : {"Ctrl-", "Hyper-E", "Ctrl--E", "-E", "Ctrl-+-E"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(NHotkey::Parse(text), NJIX::CEx);
    // Compared as plain texts then.
    EXPECT_TRUE(NHotkey::Same(text, text));
    // Same must not let the exception of Parse out, even when just one of the two texts is
    // malformed.
    EXPECT_FALSE(NHotkey::Same(text, "Ctrl-E"));
  }
}

TEST(NHotkeyTest, KeyPressesBecomeTheToolkitsText)
{
  // Key codes of the toolkit: 316 the right arrow, 306 to 308 Shift, Alt and Control alone.
  struct CCase {
    std::uint32_t modifiers;
    int keyCode;
    const char* name;
    const char* text;
  };
  using namespace NHotkey;
  // Meta has no place in the text and is dropped, so Meta with Ctrl and "a" gives "Ctrl-A". A
  // modifier's own key code gives "" even when it comes with a name, and so does key code 0 with
  // the name "A".
  const CCase cases[] = {
      {MOD_CTRL | MOD_SHIFT, 'S', "S", "Ctrl-Shift-S"},
      {MOD_ALT | MOD_SHIFT, 'S', "S", "Alt-Shift-S"},
      {MOD_SHIFT, 316, "RIGHT", "Shift-RIGHT"},
      // The toolkit's own spelling of a key name is read as ours.
      {MOD_SHIFT, 316, "Right", "Shift-RIGHT"},
      {MOD_CTRL | MOD_ALT, 'E', "E", "Alt-Ctrl-E"},
      {MOD_META | MOD_CTRL, 'A', "a", "Ctrl-A"},
      {MOD_NONE, 342, "F5", "F5"},
      // Modifiers alone, no key, a key without a name: no hotkey.
      {MOD_CTRL, 308, "", ""},
      {MOD_CTRL, 308, "CONTROL", ""},
      {MOD_SHIFT, 306, "SHIFT", ""},
      {MOD_ALT, 307, "ALT", ""},
      {MOD_NONE, 0, "A", ""},
      {MOD_CTRL, 400, "", ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The key code goes first here, although a case lists the modifiers first. Both are integers,
    // so swapped arguments would still compile.
    EXPECT_EQ(NHotkey::PressText(c.keyCode, c.modifiers, c.name), c.text);
  }
}
