/*
 * Scales, blends and clamps colours, decides how the theme paints each class of window, and holds
 * small helpers for the home folder, help pages, the build date and file replacement. ThemeStep
 * only fills in a CThemeStep from its arguments; applying it to a window is left to the caller.
 * The functions share no changeable state, so they can be called in any order. Failures come back
 * as false, null or an empty string, except that a theme colour of the wrong type and an
 * unreadable build date throw.
 */
#include "app/base/AppTools.h"

#include "lib/core/CEx.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace AppTools {

namespace {

std::uint8_t ClampByte(int value)
{
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}

CColour Vector3DToColour(const NJIX::CVector3& rgb)
{
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. NaN has a branch of its own
  // because clamping cannot turn it into a number.
  const auto channel = [](double component) {
    // Clamp before converting: a huge or NaN component has no int.
    const double scaled = std::isnan(component) ? 0.0 : std::clamp(255.0 * component, 0.0, 255.0);
    return static_cast<std::uint8_t>(int(scaled));
  };
  return {channel(rgb.x), channel(rgb.y), channel(rgb.z), 255};
}

CColour Mix(const CColour& c1, const CColour& c2, float t)
{
  const auto channel = [t](std::uint8_t a, std::uint8_t b) {
    // With a = 100, b = 200 and t = 0.25 the sum is 50 + 75 = 125. A t outside 0 to 1 can
    // overshoot, as t = 2 does with 300, and ClampByte then holds the result at 255.
    return ClampByte(int(float(b) * t + float(a) * (1.0f - t)));
  };
  return {channel(c1.r, c2.r), channel(c1.g, c2.g), channel(c1.b, c2.b), channel(c1.a, c2.a)};
}

CColour HotkeyTint(const CColour& base)
{
  return {base.r, ClampByte(int(base.g) + 20), base.b, 255};
}

CColour ChangeLightness(const CColour& colour, int lightness)
{
  // A blend toward black (0) or white (200) by the distance from 100, as the toolkit does.
  const auto channel = [lightness](std::uint8_t value) {
    if (lightness == 100)
      return value;
    const double bg = lightness < 100 ? 0.0 : 255.0;
    // alpha is the share of black or white in the blend. A value of 26 at lightness 110 gives 23.4
    // + 25.5 = 48.9, stored as 48; at 90 it gives 23.4, stored as 23. Levels outside 0 to 200 push
    // alpha past 1, and ClampByte then yields plain black or white.
    const double alpha = lightness < 100 ? 1.0 - double(lightness) / 100.0 : double(lightness - 100) / 100.0;
    return ClampByte(int(double(value) * (1.0 - alpha) + bg * alpha));
  };
  return {channel(colour.r), channel(colour.g), channel(colour.b), colour.a};
}

CThemeStep ThemeStep(THEME_WINDOWS kind, const CColour& base, bool assigningHotkeys, bool insideCustomizer)
{
  // The step starts with refresh and recurse on and no colour set, so each case states only what
  // differs. TW_OTHER therefore keeps its colours while its children are still visited.
  CThemeStep step;
  const auto background = [&step](const CColour& colour) {
    step.setBackground = true;
    step.background = colour;
  };
  switch (kind) {
  case TW_COLOR_MAP:
  case TW_JIX_STATIC_BOX:
  case TW_LABEL:
  case TW_PANEL:
    background(base);
    break;
  case TW_SPIN_DOUBLE:
    step.recurse = false;
    break;
  case TW_SPIN:
    step.setForeground = true;
    step.foreground = {0, 0, 0, 255};
    step.recurse = false;
    break;
  case TW_JIX_PANEL:
    background(ChangeLightness(base, 110));
    break;
  case TW_JIX_BUTTON:
    if (!assigningHotkeys) {
      background(base);
    } else if (insideCustomizer) {
      // The customizer's own buttons keep the plain colour and are left as they are.
      background(base);
      step.refresh = false;
      step.recurse = false;
    } else {
      // Buttons the user may click to give a hotkey stand out while the customizer is open.
      background(HotkeyTint(base));
    }
    break;
  case TW_GRID:
    // setBackground stays false: both colours are for the cells, which gridCells announces, and
    // not for the window itself.
    step.gridCells = true;
    step.background = base;
    step.foreground = kDefaultForeground;
    break;
  case TW_JIX_TEXT:
    step.recurse = false;
    break;
  case TW_JIX_NUMBER:
    background(ChangeLightness(base, 90));
    step.refresh = false;
    step.recurse = false;
    break;
  case TW_TEXT:
    background(ChangeLightness(base, 90));
    break;
  case TW_STATUS_BAR:
    // The bar ignores `base` and takes half the brand colour: (255, 64, 0) becomes (127, 32, 0).
    background({std::uint8_t(kBrandColour.r >> 1), std::uint8_t(kBrandColour.g >> 1),
                std::uint8_t(kBrandColour.b >> 1), 255});
    break;
  case TW_OTHER:
    break;
  }
  return step;
}

CColour ThemeColour(const NJIX::CVal& prefs, const std::string& key, const CColour& fallback)
{
  if (!prefs.Exists(key))
    return fallback;
  const NJIX::CVal& value = prefs.Get(key);
  // The type has to match exactly; `fallback` stands in for a missing key only, so a wrong value
  // is reported rather than hidden.
  if (value.GetType() != NJIX::VT_VECTOR3D)
    throw NJIX::CExBadType(key, NJIX::VT_VECTOR3D, value.GetType());
  return Vector3DToColour(value.GetVector3D());
}

std::string PasswordHome()
{
  // sysconf answers -1 when the system states no size, hence the 16384 bytes.
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with `found` null when the user has no entry, so both are tested. The
  // strings of `entry` lie in `buffer`, so the path must be copied into the result before `buffer`
  // goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return "";
  return found->pw_dir;
}

std::string HelpPageBody(const std::vector<std::string>& featureHelps)
{
  std::string body = "<div class=\"header\">\n"
                     "<h1> TALVOUV HELP</h1>\n"
                     "<p> TalvoUV is an application that help you doing UVs.</p>\n"
                     "</div>\n";
  for (const std::string& help : featureHelps)
    body += "<div class=\"feature\">" + help + "\n</div>";
  return body;
}

std::string HtmlEscape(const std::string& text)
{
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the input, so the & of an entity just written is not escaped again. Escaping a
  // text twice does change it: "&lt;" becomes "&amp;lt;".
  for (const char c : text) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

std::time_t ParseCompiledDate(const std::string& date, const std::string& time)
{
  static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  std::string clock = time;
  std::replace(clock.begin(), clock.end(), ':', ' ');
  // A blank in the format matches any run of blanks, so the padded day in "May  5 2020" reads as
  // 5. %3s writes at most three letters and the terminator, which fills `month` exactly.
  if (std::sscanf(date.c_str(), "%3s %d %d", month, &day, &year) != 3 ||
      std::sscanf(clock.c_str(), "%d %d %d", &hours, &minutes, &seconds) != 3)
    throw NJIX::CEx("The build date '" + date + " " + time + "' does not read as a date.");
  const auto found = std::find_if(months.begin(), months.end(),
                                  [&](const char* name) { return std::strcmp(name, month) == 0; });
  if (found == months.end())
    throw NJIX::CEx("The build date '" + date + "' names no month.");
  // tm_mon counts from 0 and tm_year from 1900, so May 2020 is stored as 4 and 120. tm_isdst keeps
  // the 0 of the initialisation, which makes mktime read the hours as standard time.
  std::tm calendar{};
  calendar.tm_mday = day;
  calendar.tm_mon = int(found - months.begin());
  calendar.tm_year = year - 1900;
  calendar.tm_hour = hours;
  calendar.tm_min = minutes;
  calendar.tm_sec = seconds;
  return std::mktime(&calendar);
}

std::time_t CompiledDate()
{
  // The compiler fills in both macros when it compiles this source file, so the moment is that of
  // its last compilation, not of the link.
  return ParseCompiledDate(__DATE__, __TIME__);
}

bool ReplaceFile(const std::string& path, const std::string& content)
{
  // The temporary file lies in the folder of `path` so that the rename stays on one file system.
  // mkstemp overwrites the six X characters in place, so `name` afterwards holds the real name.
  std::string name = path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0)
    return false;
  bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  for (std::size_t done = 0; written && done < content.size();) {
    // write may take only part of the data: if 4 of 10 bytes went out, the next round starts at
    // byte 4 with 6 left. An interrupted call is repeated, and a result of 0 counts as failure so
    // that the loop cannot spin for ever.
    const ssize_t put = write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      written = false;
    else
      done += std::size_t(put);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // a file without its content.
  written = written && fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even after an earlier
  // step failed.
  written = close(fd) == 0 && written;
  written = written && std::rename(name.c_str(), path.c_str()) == 0;
  if (!written)
    unlink(name.c_str());
  return written;
}

const NJIX::CVal* LibOutputNamed(const NJIX::CRef& output, const std::string& name)
{
  if (!output || output->GetType() != NJIX::VT_TABLE || !output->Exists("LibOutputName") || !output->Exists("LibOutput"))
    return nullptr;
  const NJIX::CVal& sent = output->Get("LibOutputName");
  if (sent.GetType() != NJIX::VT_STRING || sent.GetString() != name)
    return nullptr;
  // The pointer leads into `output`, so the caller has to hold on to the output for as long as it
  // uses the value.
  return &output->Get("LibOutput");
}

}
