// The colour-map legend: where its bar segments and ticks fall, and what it paints.
#include "app/widgets/CJIXColorMapWindow.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Window = CJIXColorMapWindow;

// Red grows from 0 at 0 to 250 at 10.
AppTools::CColour Ramp(float v)
{
  const float red = std::clamp(v * 25.0f, 0.0f, 250.0f);
  return {std::uint8_t(red), 0, 0, 10};
}

TEST(CJIXColorMapWindowTicks, OnePerSeventyFivePixelsOfBar)
{
  struct CCase {
    int width;
    float minimum;
    float maximum;
    std::vector<int> xs;
    std::vector<std::string> texts;
  };
  const CCase cases[] = {
      {103, 0, 1, {}, {}},
      {20, 0, 1, {}, {}},
      // Room for a single tick, whose place would be 0 / 0: none.
      {104, 2, 5, {}, {}},
      {178, -1.5f, 5, {}, {}},
      {179, 0, 10, {15, 164}, {"0", "10"}},
      // The last tick is held inside the bar.
      {329, 0, 1, {15, 115, 215, 314}, {"0", "0.3333", "0.6667", "1"}},
      {329, 1000, 0, {15, 115, 215, 314}, {"1000", "666.7", "333.3", "0"}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<Window::CTick> ticks = Window::Ticks(c.width, c.minimum, c.maximum);
    std::vector<int> xs;
    std::vector<std::string> texts;
    for (const Window::CTick& tick : ticks) {
      EXPECT_TRUE(std::isfinite(tick.value));
      xs.push_back(tick.x);
      texts.push_back(tick.text);
    }
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(CJIXColorMapWindowTicks, TwentySegmentsCoverTheBar)
{
  const std::vector<Window::CSegment> segments = Window::Segments(229, 0, 10);
  ASSERT_EQ(segments.size(), 20u);
  EXPECT_EQ(segments.front().left, 15);
  EXPECT_EQ(segments.front().right, 25);
  EXPECT_EQ(segments.back().right, 214);
  for (std::size_t i = 1; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].left, segments[i - 1].right);
    EXPECT_FLOAT_EQ(segments[i].from, segments[i - 1].to);
  }
  EXPECT_FLOAT_EQ(segments.front().from, 0);
  EXPECT_FLOAT_EQ(segments.back().to, 10);
  // A reversed range runs from the minimum on the left.
  const std::vector<Window::CSegment> reversed = Window::Segments(229, 10, 0);
  EXPECT_FLOAT_EQ(reversed.front().from, 10);
  EXPECT_FLOAT_EQ(reversed.back().to, 0);
}

class CJIXColorMapWindowTest : public widgettest::CControlTest {
protected:
  Window* Legend(int width)
  {
    auto* legend = new Window(panel);
    legend->SetBackgroundColour(wxColour(40, 40, 40));
    legend->SetForegroundColour(wxColour(170, 170, 170));
    legend->SetSize(width, 60);
    return legend;
  }
  static bool AllOf(const wxImage& image, const wxColour& colour)
  {
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        if (widgettest::At(image, x, y) != colour)
          return false;
    return true;
  }
};

TEST_F(CJIXColorMapWindowTest, WithoutAColourFunctionOnlyClears)
{
  Window* legend = Legend(229);
  legend->text = "Stretch";
  EXPECT_TRUE(AllOf(Painted(legend), wxColour(40, 40, 40)));

  // A provider that leaves the function empty: the same, with its text taken.
  int calls = 0;
  legend->provider = [&](wxString& text, float&, float&, Window::ColourFunction&) {
    ++calls;
    text = "Distortion";
  };
  EXPECT_TRUE(AllOf(Painted(legend), wxColour(40, 40, 40)));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(legend->text, "Distortion");
}

TEST_F(CJIXColorMapWindowTest, TheBarFollowsTheProviderAtEveryPaint)
{
  Window* legend = Legend(229);
  float minimum = 0;
  float maximum = 10;
  legend->provider = [&](wxString& text, float& low, float& high, Window::ColourFunction& colour) {
    text = "";
    low = minimum;
    high = maximum;
    colour = Ramp;
  };
  struct CCase {
    float minimum;
    float maximum;
    bool darkLeft;
  };
  for (const CCase& c : {CCase{0, 10, true}, CCase{10, 0, false}}) {
    minimum = c.minimum;
    maximum = c.maximum;
    const wxImage image = Painted(legend);
    const int left = widgettest::At(image, 16, 2).Red();
    const int right = widgettest::At(image, 212, 2).Red();
    EXPECT_EQ(left < right, c.darkLeft) << left << " " << right;
    // Opaque whatever the function's alpha; the margins stay the background.
    EXPECT_EQ(widgettest::At(image, 5, 2), wxColour(40, 40, 40));
    EXPECT_EQ(widgettest::At(image, 220, 2), wxColour(40, 40, 40));
  }
}

TEST_F(CJIXColorMapWindowTest, ANarrowLegendPaintsNoTicks)
{
  // Tick marks sit just under the bar in the function's colour; the bar ends th + 12 above the
  // bottom and the ticks run from th + 13 to th + 10.
  for (const int width : {103, 150, 179}) {
    SCOPED_TRACE(width);
    Window* legend = Legend(width);
    legend->minimum = 10;
    legend->maximum = 10;
    legend->colourFunction = Ramp;
    const wxImage image = Painted(legend);
    wxMemoryDC probe;
    probe.SetFont(legend->GetFont());
    const int th = probe.GetTextExtent(" ").y;
    const wxColour atTick = widgettest::At(image, 15, 60 - th - 11);
    EXPECT_EQ(atTick == wxColour(250, 0, 0), width >= 179) << atTick.GetAsString().ToStdString();
  }
}

}
