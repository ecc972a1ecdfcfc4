// The containers' layout arithmetic, without a screen: splitter zones and drags, the scroll bar's
// place and thumb, wheel and drag steps.
#include "app/widgets/NJIXLayout.h"

#include <gtest/gtest.h>

namespace {

using Zones = NJIXLayout::CZones;

TEST(NJIXLayoutTest, TheSashIsCentredAtTheSplitFraction)
{
  struct CCase {
    int total;
    float fraction;
    int thickness;
    Zones zones;
  };
  const CCase cases[] = {
      {500, 0.5f, 10, {0, 245, 245, 10, 255, 245}},
      {501, 0.5f, 10, {0, 245, 245, 10, 255, 246}},
      {1000, 0.3f, 10, {0, 295, 295, 10, 305, 695}},
      {500, 0.5f, 7, {0, 247, 247, 7, 254, 246}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(NJIXLayout::SplitZones(c.total, c.fraction, c.thickness), c.zones);
  }
}

TEST(NJIXLayoutTest, ADragStopsAtTheMinimumPaneLength)
{
  EXPECT_FLOAT_EQ(NJIXLayout::DragFraction(-300, 500, 40), 40.0f / 500);
  EXPECT_FLOAT_EQ(NJIXLayout::DragFraction(900, 500, 40), 460.0f / 500);
  EXPECT_FLOAT_EQ(NJIXLayout::DragFraction(125, 500, 40), 0.25f);
  // Shorter than both minimums: the upper bound wins.
  EXPECT_FLOAT_EQ(NJIXLayout::DragFraction(10, 60, 40), 20.0f / 60);
}

TEST(NJIXLayoutTest, TheThumbIsTheVisibleShareAndShortContentStaysAtTheStart)
{
  EXPECT_FLOAT_EQ(NJIXLayout::ThumbFraction(1000, 400), 0.4f);
  EXPECT_FLOAT_EQ(NJIXLayout::ThumbFraction(300, 400), 1.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::ThumbFraction(0, 400), 1.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::ThumbFraction(0, 0), 1.0f);
  EXPECT_EQ(NJIXLayout::ContentOffset(1000, 400, 1.0f), -600);
  EXPECT_EQ(NJIXLayout::ContentOffset(1000, 400, 0.5f), -300);
  EXPECT_EQ(NJIXLayout::ContentOffset(1000, 400, 0.0f), 0);
  EXPECT_EQ(NJIXLayout::ContentOffset(300, 400, 1.0f), 0);
}

TEST(NJIXLayoutTest, TheBarStandsBesideTheContentOnlyWhileItIsTooLong)
{
  // A 1000-pixel panel in a 400-pixel vertical container: 10 pixels wide after the gap.
  EXPECT_EQ(NJIXLayout::ScrollBarBox(true, 150, 1000, 200, 400, 10, 3), (NJIXLayout::CBox{153, 0, 10, 400}));
  EXPECT_EQ(NJIXLayout::ScrollBarBox(true, 150, 300, 200, 400, 10, 3), (NJIXLayout::CBox{150, 0, 0, 400}));
  EXPECT_EQ(NJIXLayout::ScrollBarBox(false, 1000, 120, 400, 200, 10, 3), (NJIXLayout::CBox{0, 123, 400, 10}));
  EXPECT_EQ(NJIXLayout::ScrollBarBox(false, 300, 120, 400, 200, 10, 3), (NJIXLayout::CBox{0, 120, 400, 0}));
}

TEST(NJIXLayoutTest, WheelAndDragMoveThePositionOverTheThumbsTravel)
{
  // A notch toward the user on a 400-pixel bar showing 40 %: 120 of 240 pixels of travel.
  EXPECT_FLOAT_EQ(NJIXLayout::WheelPosition(1.0f, 120, 0.4f, 400), 0.5f);
  EXPECT_FLOAT_EQ(NJIXLayout::WheelPosition(0.5f, -120, 0.4f, 400), 1.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::WheelPosition(0.2f, 120, 0.4f, 400), 0.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::DragPosition(220, 100, 0.25f, 0.4f, 400), 0.75f);
  // Nothing to scroll: a step goes to the end it points to, no step stays.
  EXPECT_FLOAT_EQ(NJIXLayout::WheelPosition(0.3f, 120, 1.0f, 400), 0.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::WheelPosition(0.3f, -120, 1.0f, 400), 1.0f);
  EXPECT_FLOAT_EQ(NJIXLayout::DragPosition(100, 100, 0.3f, 1.0f, 400), 0.3f);
  EXPECT_EQ(NJIXLayout::ThumbStart(0.4f, 0.5f, 400), 120);
  EXPECT_EQ(NJIXLayout::ThumbLength(0.4f, 400), 160);
}

}
