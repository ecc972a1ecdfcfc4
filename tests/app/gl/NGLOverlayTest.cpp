#include "app/gl/NGLOverlay.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

TEST(NGLOverlay, RulerScale)
{
  struct SCase {
    std::string name;
    double width;
    double g;
    int n;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SCase> cases = {
      {"one and a half tiles", 1.5, 10.0, 15},
      {"a tenth of that", 0.15, 100.0, 15},
      {"twenty tiles", 20.0, 0.1, 2},
      {"a tiny span keeps the finest scale", 1e-9, 10000.0, 0},
      {"a span past every float scale", 1e300, 0.0, 0},
      {"not a number", nan, 0.0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NGLOverlay::SRulerScale scale = NGLOverlay::RulerScale(c.width);
    EXPECT_NEAR(scale.g, c.g, c.g * 1e-12);
    EXPECT_EQ(scale.n, c.n);
  }
}

TEST(NGLOverlay, RulerTicks)
{
  // The unit tile seen whole: g = 10 (n = 10), steps of 0.01 along the bottom and the left.
  const std::vector<NGLOverlay::STick> ticks = NGLOverlay::RulerTicks(0.0, 1.0, 1.0, 0.0, 0.002);
  ASSERT_FALSE(ticks.empty());
  // Bottom ruler: u from -1 while u < 12, 0.1 apart: about 130 ticks, the first at x = -0.1.
  const NGLOverlay::STick& first = ticks.front();
  EXPECT_NEAR(first.x0, -0.1, 1e-12);
  EXPECT_EQ(first.y1, 0.0);
  EXPECT_NEAR(first.y0, 10 * 0.002, 1e-12);               // tick 0: long
  EXPECT_NEAR(ticks[5].y0, 5 * 0.002, 1e-12);             // tick 5: middle
  EXPECT_NEAR(ticks[3].y0, 2.5 * 0.002, 1e-12);           // short
  EXPECT_NEAR(ticks[1].x0 - ticks[0].x0, 0.01, 1e-12);    // a minor step
  std::size_t bottom = 0;
  while (bottom < ticks.size() && ticks[bottom].y1 == 0.0 && ticks[bottom].x0 == ticks[bottom].x1)
    ++bottom;
  EXPECT_NEAR(double(bottom), 130.0, 1.0);
  // Left ruler: from the top down, horizontal ticks starting on the left edge.
  ASSERT_LT(bottom, ticks.size());
  EXPECT_EQ(ticks[bottom].x0, 0.0);
  EXPECT_NEAR(ticks[bottom].y0, 1.1, 1e-12);
  EXPECT_EQ(ticks[bottom].y0, ticks[bottom].y1);
  // No ruler over a span no scale fits; a very tall view is cut rather than drawn without end.
  EXPECT_TRUE(NGLOverlay::RulerTicks(0.0, 1e300, 1.0, 0.0, 1.0).empty());
  EXPECT_LT(NGLOverlay::RulerTicks(0.0, 1.0, 1e12, 0.0, 1.0).size(), 200000u);
}

}
