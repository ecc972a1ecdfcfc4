/*
 * Turns hotkey texts into a modifier mask and a canonical key name, so that differently spelled
 * texts compare equal. Parse splits the text and throws when it is malformed; Problem and Same
 * catch that exception and answer with a reason or a plain text comparison instead. PressText
 * starts from a key event, not a text, but takes the key through the same CanonicalKey as Parse,
 * so a press and a registered text arrive at one name. No state is kept between calls.
 */
#include "app/base/NHotkey.h"

#include "lib/core/CEx.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace NHotkey {

namespace {

std::string Upper(std::string_view text)
{
  std::string upper(text);
  // Taken as unsigned char because toupper is undefined for the negative values a plain char can
  // hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// Spellings of the same key, each mapped to the name we keep (upper case, the toolkit's name).
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> KEY_ALIASES{{
    {"ESC", "ESCAPE"},
    {"RETURN", "ENTER"},
    {"DEL", "DELETE"},
    {"INS", "INSERT"},
    {"BACK", "BACKSPACE"},
    {"PGUP", "PAGEUP"},
    {"PAGE_UP", "PAGEUP"},
    {"PRIOR", "PAGEUP"},
    {"PGDN", "PAGEDOWN"},
    {"PAGE_DOWN", "PAGEDOWN"},
    {"NEXT", "PAGEDOWN"},
    {"SPC", "SPACE"},
    {" ", "SPACE"},
    {"ARROWRIGHT", "RIGHT"},
    {"ARROWLEFT", "LEFT"},
    {"ARROWUP", "UP"},
    {"ARROWDOWN", "DOWN"},
    {"KP_ENTER", "NUM_ENTER"},
    {"NUMPAD_ENTER", "NUM_ENTER"},
    {"MINUS", "-"},
    {"PLUS", "+"},
    {"COMMA", ","},
}};

std::string CanonicalKey(std::string_view key)
{
  // Upper-cased first because the alias table is matched in upper case: "PgDn" becomes "PGDN",
  // then "PAGEDOWN". A name without an alias comes back upper-cased, whether or not such a key
  // exists.
  std::string upper = Upper(key);
  for (const auto& [alias, name] : KEY_ALIASES)
    if (upper == alias)
      return std::string(name);
  return upper;
}

// The modifier bit of a name, 0 for a name that is no modifier.
std::uint32_t ModifierOf(std::string_view name)
{
  const std::string upper = Upper(name);
  if (upper == "ALT")
    return MOD_ALT;
  if (upper == "CTRL" || upper == "CONTROL" || upper == "RAWCTRL")
    return MOD_CTRL;
  if (upper == "SHIFT")
    return MOD_SHIFT;
  if (upper == "META" || upper == "WIN" || upper == "CMD")
    return MOD_META;
  return MOD_NONE;
}

[[noreturn]] void Invalid(const std::string& text)
{
  throw NJIX::CEx("Invalid hotkey: '" + text + "'");
}

}

CHotkey Parse(const std::string& text)
{
  CHotkey hotkey;
  if (text.empty())
    return hotkey;
  const auto isSeparator = [](char c) { return c == '-' || c == '+'; };
  const std::string_view all(text);
  std::string_view key;
  std::string_view prefix;
  // A lone character is the key even when it is a separator, so "-" parses. This also keeps the
  // size() - 2 of the next test in range.
  if (all.size() == 1) {
    key = all;
  } else if (isSeparator(all.back()) && isSeparator(all[all.size() - 2])) {
    // "Ctrl--": the last character is the key, the one before it the separator.
    key = all.substr(all.size() - 1);
    // For "Ctrl--" this leaves "Ctrl". For "--" it is empty, and the result is the key "-" without
    // modifiers.
    prefix = all.substr(0, all.size() - 2);
  } else {
    const std::size_t separator = all.find_last_of("-+");
    if (separator == std::string_view::npos) {
      key = all;
    } else {
      key = all.substr(separator + 1);
      prefix = all.substr(0, separator);
      // "Ctrl-" ends up here with no key and "-E" with no modifier before the separator.
      if (key.empty() || prefix.empty())
        Invalid(text);
    }
  }
  while (!prefix.empty()) {
    const std::size_t end = prefix.find_first_of("-+");
    const std::uint32_t bit = ModifierOf(prefix.substr(0, end));
    if (bit == MOD_NONE)
      Invalid(text);
    // Or-ed together, so order and repeats do not matter: "Shift-Ctrl-Shift-E" gives 4 | 2 | 4 =
    // 6.
    hotkey.modifiers |= bit;
    if (end == std::string_view::npos)
      break;
    prefix.remove_prefix(end + 1);
    // A separator must be followed by another modifier: "Ctrl---" has the key "-" and the prefix
    // "Ctrl-", which runs empty here.
    if (prefix.empty())
      Invalid(text);
  }
  hotkey.key = CanonicalKey(key);
  return hotkey;
}

namespace {

// The named keys of the toolkit's key table (canonical spelling), besides F1 to F24 and KP_0 to KP_9.
constexpr std::array<std::string_view, 52> NAMED_KEYS{{
    "BACKSPACE", "TAB",      "ENTER",       "ESCAPE",   "SPACE",      "DELETE",      "INSERT",
    "HOME",      "END",      "PAGEUP",      "PAGEDOWN", "LEFT",       "RIGHT",       "UP",
    "DOWN",      "PAUSE",    "PRINT",       "NUM_ENTER", "KP_ADD",    "KP_SUBTRACT", "KP_MULTIPLY",
    "KP_DIVIDE", "KP_DECIMAL", "KP_LEFT",   "KP_RIGHT", "KP_UP",      "KP_DOWN",     "KP_HOME",
    "KP_END",    "KP_PAGEUP", "KP_PAGEDOWN", "KP_INSERT", "KP_DELETE", "KP_SPACE",    "KP_TAB",
    "KP_BEGIN",  "KP_EQUAL", "KP_SEPARATOR", "CAPITAL",  "NUMLOCK",    "SCROLL",      "MENU",
    "CLEAR",     "SELECT",   "EXECUTE",     "SNAPSHOT", "HELP",       "CANCEL",      "BACK",
    "RETURN",    "KP_ENTER", "WINDOWS_MENU",
}};

// Whether `key` is `prefix` plus one or two digits forming a number from `first` to `last`. With
// "F", 1 and 24, "F5" and "F24" pass; "F", "F25" and "F05" do not.
bool NumberedKey(const std::string& key, std::string_view prefix, int first, int last)
{
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 || key.size() > prefix.size() + 2)
    return false;
  int number = 0;
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9')
      return false;
    number = number * 10 + (key[i] - '0');
  }
  // A leading zero is refused only when a second digit follows, so "KP_0" stays valid and "KP_05"
  // does not.
  if (key.size() > prefix.size() + 1 && key[prefix.size()] == '0')
    return false;
  return number >= first && number <= last;
}

bool KnownKey(const std::string& key)
{
  // A blank is refused here, but the space key still passes: Parse has already turned " " into
  // "SPACE".
  if (key.size() == 1)
    return key[0] > ' ' && key[0] < 0x7f;
  if (NumberedKey(key, "F", 1, 24) || NumberedKey(key, "KP_", 0, 9))
    return true;
  return std::find(NAMED_KEYS.begin(), NAMED_KEYS.end(), key) != NAMED_KEYS.end();
}

}

std::string Problem(const std::string& text)
{
  if (text.size() > kMaxTextLength)
    return "it is " + std::to_string(text.size()) + " characters long, more than a hotkey (at most " +
           std::to_string(kMaxTextLength) + ")";
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return "it holds a character that is no printable letter, digit or sign";
  CHotkey hotkey;
  try {
    hotkey = Parse(text);
  } catch (const NJIX::CEx&) {
    return "it names no key combination";
  }
  // An empty text parses to a hotkey without a key, which means "no hotkey" and is no problem, so
  // the key test must skip it.
  if (!text.empty() && !KnownKey(hotkey.key))
    return "it names no key of a keyboard";
  return "";
}

std::string ToText(const CHotkey& hotkey)
{
  // Without a key the modifiers are dropped too.
  if (hotkey.key.empty())
    return {};
  std::string text;
  if (hotkey.modifiers & MOD_ALT)
    text += "Alt-";
  if (hotkey.modifiers & MOD_CTRL)
    text += "Ctrl-";
  if (hotkey.modifiers & MOD_SHIFT)
    text += "Shift-";
  return text + hotkey.key;
}

bool Same(const std::string& a, const std::string& b)
{
  // One text that fails to parse sends both to the plain comparison, where case counts again:
  // "Foo-A" and "foo-a" differ.
  try {
    return Parse(a) == Parse(b);
  } catch (const NJIX::CEx&) {
    return a == b;
  }
}

std::string PressText(int keyCode, std::uint32_t modifiers, const std::string& keyName)
{
  if (keyCode == KEY_NONE || keyCode == KEY_SHIFT || keyCode == KEY_ALT || keyCode == KEY_CONTROL || keyName.empty())
    return {};
  CHotkey hotkey;
  // Other bits are dropped: modifiers 10 (Ctrl with Meta) keep only 2, so "e" gives "Ctrl-E".
  hotkey.modifiers = modifiers & (MOD_ALT | MOD_CTRL | MOD_SHIFT);
  hotkey.key = CanonicalKey(keyName);
  return ToText(hotkey);
}

}
