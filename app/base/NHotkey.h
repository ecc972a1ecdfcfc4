#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Hotkey texts compared as what they mean. Features are registered with texts such as
// "Ctrl-Alt-E" while the toolkit writes a key press as "Alt-Ctrl-E" (modifiers always Alt, Ctrl,
// Shift) and names some keys in its own spelling ("Right" for "RIGHT"): two texts are one hotkey
// when they parse to the same (modifiers, key) pair.
namespace NHotkey {

// Modifier bits, the toolkit's accelerator flags.
enum MODIFIERS : std::uint32_t { MOD_NONE = 0, MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4, MOD_META = 8 };

// One parsed hotkey. `key` is the key's canonical name (upper case: "E", "F5", "RIGHT", "-");
// an empty key means "no hotkey".
struct CHotkey {
  std::uint32_t modifiers = MOD_NONE;
  std::string key;
  bool operator==(const CHotkey& other) const = default;
};

// Parses "Mod-Mod-Key" (also with '+' between the parts, modifier and key names in any case, key
// name aliases such as "Right", "PgDn", "Esc", "Return"). An empty text gives the empty hotkey.
// CEx "Invalid hotkey: '<text>'" for a text without a key or with an unknown modifier.
CHotkey Parse(const std::string& text);
// Longest hotkey text taken from a file ("Alt-Ctrl-Shift-NUM_ENTER" needs 24).
constexpr std::size_t kMaxTextLength = 64;
// Highest key code a stored binding may hold (the last Unicode code point).
constexpr int kMaxKeyCode = 0x10FFFF;
// Why a hotkey text from a file or a script cannot be a hotkey ("" when it can): longer than
// kMaxTextLength, holding a byte outside printable ASCII, not parsing, or naming a key no keyboard
// has (one printable character, F1 to F24, or a named key such as "RIGHT", "NUM_ENTER", "KP_5").
// The text itself is not quoted.
std::string Problem(const std::string& text);
// The toolkit's text of a hotkey: "Alt-", "Ctrl-", "Shift-" as held, in that order, then the key
// (Meta writes nothing). The empty hotkey gives "".
std::string ToText(const CHotkey& hotkey);
// Whether two texts name the same hotkey; texts that do not parse are equal only as texts.
bool Same(const std::string& a, const std::string& b);

// The toolkit's key codes of a press that names no key: none, and Shift, Alt or Control alone.
enum KEYCODES : int { KEY_NONE = 0, KEY_SHIFT = 306, KEY_ALT = 307, KEY_CONTROL = 308 };
// The hotkey text of a key press: "" for a press without a key (KEYCODES above, or an empty key
// name); otherwise the held Alt, Ctrl and Shift in that order, then the key's canonical name (Meta
// writes nothing): Ctrl with Shift and "s" gives "Ctrl-Shift-S", Shift with "Right" "Shift-RIGHT".
std::string PressText(int keyCode, std::uint32_t modifiers, const std::string& keyName);

}
