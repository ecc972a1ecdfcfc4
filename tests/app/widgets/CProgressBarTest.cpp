// The progress strip: the repaint throttle, the texture's grey and the status line.
#include "app/widgets/CProgressBar.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class CProgressBarTest : public widgettest::CControlTest {
protected:
  CProgressBarTest()
  {
    CProgressBar::SetClock([this] { return now; });
  }
  ~CProgressBarTest() override { CProgressBar::SetClock({}); }

  double now = 1000.0;
};

TEST_F(CProgressBarTest, RepaintsAreThrottledByAWallClock)
{
  auto* bar = new CProgressBar(panel, wxID_ANY);
  // Each step: the clock, the value offered, whether it repaints, the value kept.
  struct CStep {
    const char* name;
    double clock;
    double v;
    bool repaint;
    double kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CStep steps[] = {
      {"a task starts", 1000.0, 0.0, true, 0.0},
      {"a small step soon after", 1000.05, 0.005, false, 0.0},
      {"not a number", 1000.5, nan, false, 0.0},
      {"a hundredth", 1000.1, 0.01, true, 0.01},
      {"a small step after 0.2 s", 1000.31, 0.012, true, 0.012},
      {"a small step at once", 1000.32, 0.013, false, 0.012},
      {"the task ends", 1000.33, 1.0, true, 1.0},
      {"still idle", 1000.34, 1.0, false, 1.0},
      // A clock far past the last repaint, as after hours of idling: no wrap, it repaints.
      {"much later", 1000.0 + 3.0e6, 1.0, true, 1.0},
  };
  for (const CStep& step : steps) {
    SCOPED_TRACE(step.name);
    now = step.clock;
    EXPECT_EQ(bar->SetValue(step.v), step.repaint);
    EXPECT_EQ(bar->GetValue(), step.kept);
  }
}

TEST_F(CProgressBarTest, TheTextureStaysFiniteAndInRange)
{
  // A zero or tiny progress has a held exponent, not an infinite one.
  EXPECT_EQ(CProgressBar::WaveExponent(0.0), CProgressBar::kMaxExponent);
  EXPECT_EQ(CProgressBar::WaveExponent(1e-300), CProgressBar::kMaxExponent);
  EXPECT_DOUBLE_EQ(CProgressBar::WaveExponent(0.25), 2.0);
  EXPECT_DOUBLE_EQ(CProgressBar::WaveExponent(0.75), 0.5);
  for (const double v : {0.0, 1e-12, 0.001, 0.3, 0.5, 0.9, 0.999})
    for (const double r : {0.0, 0.5, 0.9999})
      for (const double l : {0.0, 0.5, 0.99}) {
        const unsigned char grey = CProgressBar::TextureGrey(l, 0.75, r, v, 0.37);
        // At least the floor of 26; p is 0 for a zero draw.
        EXPECT_GE(grey, 26) << v << " " << r << " " << l;
        if (r == 0.0)
          EXPECT_EQ(grey, 26);
      }
  // A bright wave near the end of a task stays white rather than wrapping to black.
  EXPECT_EQ(CProgressBar::TextureGrey(0.0, 0.0, 0.9999, 0.6, 0.0), 255);

  const wxImage texture = CProgressBar::Texture(40, 10, 0.0, 0.0, wxColour(12, 34, 56));
  EXPECT_EQ(widgettest::At(texture, 39, 4), wxColour(12, 34, 56));
  const wxColour lower = widgettest::At(texture, 20, 7);
  EXPECT_EQ(lower.Red(), lower.Blue());
}

TEST_F(CProgressBarTest, TheStatusLine)
{
  struct CCase {
    CProgressBar::CStatus status;
    double v;
    const char* text;
  };
  const CCase cases[] = {
      {{5.9, "Unfold", -1, ""}, 0.256, "00:05 Unfold 25%"},
      {{125.0, "Pack", 3, "tile 2"}, 0.5, "02:05 Pack_3 50% tile 2"},
      {{600.0, "Optimize", 0, ""}, 0.999, "10:00 Optimize_0 99%"},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(CProgressBar::StatusText(c.status, c.v), c.text);
}

}
