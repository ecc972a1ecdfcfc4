#include "app/base/AppTools.h"

#include "lib/core/CEx.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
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
    const double alpha = lightness < 100 ? 1.0 - double(lightness) / 100.0 : double(lightness - 100) / 100.0;
    return ClampByte(int(double(value) * (1.0 - alpha) + bg * alpha));
  };
  return {channel(colour.r), channel(colour.g), channel(colour.b), colour.a};
}

std::time_t ParseCompiledDate(const std::string& date, const std::string& time)
{
  static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  std::string clock = time;
  std::replace(clock.begin(), clock.end(), ':', ' ');
  if (std::sscanf(date.c_str(), "%3s %d %d", month, &day, &year) != 3 ||
      std::sscanf(clock.c_str(), "%d %d %d", &hours, &minutes, &seconds) != 3)
    throw NJIX::CEx("The build date '" + date + " " + time + "' does not read as a date.");
  const auto found = std::find_if(months.begin(), months.end(),
                                  [&](const char* name) { return std::strcmp(name, month) == 0; });
  if (found == months.end())
    throw NJIX::CEx("The build date '" + date + "' names no month.");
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
  return ParseCompiledDate(__DATE__, __TIME__);
}

}
