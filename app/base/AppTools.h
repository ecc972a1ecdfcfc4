#pragma once

#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Colour and build helpers of the application, free of the toolkit: the interface turns a CColour
// into its own colour type.
namespace AppTools {

// Writes `content` to a new private file (mode 0600) beside `path` and renames it over `path` once
// all of it is on disk: a crash or a full disk leaves the old file whole. False when it failed (the
// old file, if any, is then untouched).
bool ReplaceFile(const std::string& path, const std::string& content);

// The value the library sent under `name` through its send-data callback ("LibOutput" of a
// published output whose "LibOutputName" is `name`); null for any other output.
const NJIX::CVal* LibOutputNamed(const NJIX::CRef& output, const std::string& name);

// An 8-bit RGBA colour.
struct CColour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const CColour&) const = default;
};

// Default theme colours when a preference is missing, and the status bar's brand colour.
inline constexpr CColour kDefaultBackground{26, 26, 26, 255};
inline constexpr CColour kDefaultForeground{170, 170, 170, 255};
inline constexpr CColour kBrandColour{255, 64, 0, 255};

// (red, green, blue) in 0 to 1 to bytes: each channel int(255 x component), clamped to 0..255 (a
// component a little over 1 stays white instead of wrapping round to a dark value); alpha 255.
CColour Vector3DToColour(const NJIX::CVector3& rgb);
// Per channel, alpha included, trunc(c2 t + c1 (1 - t)) in single precision: t = 0 gives c1.
CColour Mix(const CColour& c1, const CColour& c2, float t);
// The tint of buttons that take a hotkey while the binding customizer is open: green 20 brighter,
// held at 255; alpha 255.
CColour HotkeyTint(const CColour& base);
// The toolkit's ChangeLightness: 100 leaves the colour, below darkens toward black (0), above
// lightens toward white (200); alpha kept.
CColour ChangeLightness(const CColour& colour, int lightness);

// --- theme colours of the windows
// The classes of window the theme tells apart, first match wins (an owner-drawn button is also a
// panel: the caller classifies by the most specific class).
enum THEME_WINDOWS {
  TW_COLOR_MAP = 0,   // colour-map window, owner-drawn scroll bar
  TW_SPIN_DOUBLE,     // spin control of doubles
  TW_SPIN,            // spin control of ints
  TW_JIX_PANEL,       // owner-drawn panel
  TW_JIX_STATIC_BOX,  // owner-drawn static box
  TW_JIX_BUTTON,      // owner-drawn button or toggle button
  TW_GRID,            // grid
  TW_LABEL,           // static text, check box, slider, owner-drawn choice
  TW_JIX_TEXT,        // owner-drawn text control
  TW_JIX_NUMBER,      // owner-drawn number control
  TW_TEXT,            // text control, styled text control
  TW_PANEL,           // plain panel
  TW_STATUS_BAR,      // status bar
  TW_OTHER            // any other window
};
// What the theme does to one window after giving it the theme's background and foreground.
struct CThemeStep {
  bool setBackground = false; // background := background
  CColour background;
  bool setForeground = false; // foreground := foreground
  CColour foreground;
  bool gridCells = false; // default cell background := background, cell text (170, 170, 170)
  bool refresh = true;    // repaint with background erase
  bool recurse = true;    // then the children, in order
};
// The step for a window of `kind` whose parent's background is `base`. `assigningHotkeys`: the
// binding customizer is open; `insideCustomizer`: the window is the customizer or lies inside it.
CThemeStep ThemeStep(THEME_WINDOWS kind, const CColour& base, bool assigningHotkeys, bool insideCustomizer);
// The theme colour at `key` of the preferences ("UI.Color.Background", "UI.Color.Foreground"), a
// vector3d in 0 to 1; `fallback` when the key is missing; CExBadType naming the key when it holds
// something else.
CColour ThemeColour(const NJIX::CVal& prefs, const std::string& key, const CColour& fallback);

// The home folder of the user in the password database, or "" (for when HOME is not set).
std::string PasswordHome();

// --- help page
// The body of the feature help page: a header, then each top-level feature's help text (already
// HTML, written by the feature) in a "feature" block, in order.
std::string HelpPageBody(const std::vector<std::string>& featureHelps);
// `text` with & < > " ' written as entities, for labels, help texts and hotkeys put into a page.
std::string HtmlEscape(const std::string& text);

// The build moment read as local time, daylight saving time off.
std::time_t CompiledDate();
// The same from a date in the compiler's form ("May  5 2020") and a time "19:14:28"; CEx for a
// month name that is none of the twelve or a text that does not read.
std::time_t ParseCompiledDate(const std::string& date, const std::string& time);

}
