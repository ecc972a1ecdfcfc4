#include "app/gl/NGLOverlay.h"

#include <cmath>

namespace NGLOverlay {

namespace {

// The smallest normal float: below it the scale has no usable precision.
constexpr double kSmallestScale = 1.1754943508222875e-38;
// A ruler longer than this many steps is cut: a thin, tall view would otherwise draw without end.
constexpr double kMostSteps = 10000.0;

double TickLength(int j)
{
  if (j % 10 == 0)
    return 10.0;
  if (j % 5 == 0)
    return 5.0;
  return 2.5;
}

}

SRulerScale RulerScale(double width)
{
  if (!std::isfinite(width))
    return {};
  double g = 100000.0;
  double steps = 0.0;
  // Compared as a double before any int conversion: a huge span has no int.
  do {
    g /= 10.0;
    steps = std::trunc(width * g);
  } while (steps > 15.0 && g >= kSmallestScale);
  if (g < kSmallestScale)
    return {};
  return {g, int(steps)};
}

std::vector<STick> RulerTicks(double left, double right, double top, double bottom, double pixel2)
{
  const SRulerScale scale = RulerScale(right - left);
  if (scale.g == 0.0)
    return {};
  const double g = scale.g;
  std::vector<STick> ticks;
  int j = 0;
  for (double u = -1.0; u < scale.n + 2; u += 0.1, ++j) {
    const double x = std::floor(g * left) / g + u / g;
    ticks.push_back({x, bottom + TickLength(j) * pixel2, x, bottom});
  }
  const double height = std::trunc((top - bottom) * g);
  const double m = std::isfinite(height) ? std::fmin(height, kMostSteps) : 0.0;
  j = 0;
  for (double v = -1.0; v < m + 2; v += 0.1, ++j) {
    const double y = std::floor(g * top) / g - v / g;
    ticks.push_back({left, y, left + TickLength(j) * pixel2, y});
  }
  return ticks;
}

}
