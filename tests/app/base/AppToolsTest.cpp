#include "app/base/AppTools.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

namespace {

using AppTools::CColour;

TEST(AppTools, VectorToColourTruncatesAndClamps)
{
  struct Case {
    NJIX::CVector3 rgb;
    CColour expected;
  };
  const Case cases[] = {
      {{1.0, 0.5, 0.0}, {255, 127, 0, 255}},
      {{0.1, 0.1, 0.1}, {25, 25, 25, 255}},
      // Out of range stays at the nearest end instead of wrapping round.
      {{1.2, -0.5, 2.0}, {255, 0, 255, 255}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppTools::Vector3DToColour(c.rgb), c.expected) << c.rgb.x;
}

TEST(AppTools, MixBlendsEveryChannel)
{
  const CColour black{0, 0, 0, 255};
  const CColour white{255, 255, 255, 255};
  EXPECT_EQ(AppTools::Mix(black, white, 0.5f), (CColour{127, 127, 127, 255}));
  EXPECT_EQ(AppTools::Mix(black, white, 0.0f), black);
  EXPECT_EQ(AppTools::Mix(black, white, 1.0f), white);
  EXPECT_EQ(AppTools::Mix(CColour{10, 20, 30, 0}, CColour{110, 220, 30, 200}, 0.5f), (CColour{60, 120, 30, 100}));
}

TEST(AppTools, HotkeyTintClampsGreen)
{
  EXPECT_EQ(AppTools::HotkeyTint({26, 26, 26, 255}), (CColour{26, 46, 26, 255}));
  EXPECT_EQ(AppTools::HotkeyTint({26, 250, 26, 100}), (CColour{26, 255, 26, 255}));
}

TEST(AppTools, ChangeLightnessBlendsTowardBlackOrWhite)
{
  const CColour base{100, 200, 0, 255};
  EXPECT_EQ(AppTools::ChangeLightness(base, 100), base);
  EXPECT_EQ(AppTools::ChangeLightness(base, 90), (CColour{90, 180, 0, 255}));
  EXPECT_EQ(AppTools::ChangeLightness(base, 110), (CColour{115, 205, 25, 255}));
}

TEST(AppTools, CompiledDateReadsTheCompilerForm)
{
  std::tm expected{};
  expected.tm_year = 120;
  expected.tm_mon = 4;
  expected.tm_mday = 5;
  expected.tm_hour = 19;
  expected.tm_min = 14;
  expected.tm_sec = 28;
  EXPECT_EQ(AppTools::ParseCompiledDate("May  5 2020", "19:14:28"), std::mktime(&expected));
  EXPECT_THROW(AppTools::ParseCompiledDate("Mai  5 2020", "19:14:28"), NJIX::CEx);
  EXPECT_THROW(AppTools::ParseCompiledDate("May", "19:14:28"), NJIX::CEx);
  // The build itself is in the past.
  EXPECT_LE(AppTools::CompiledDate(), std::time(nullptr));
}

}
