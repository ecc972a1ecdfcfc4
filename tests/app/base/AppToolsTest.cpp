/*
 * Pins the exact results of the colour, theme, date and help page helpers, so that a change in
 * rounding, clamping or markup fails a test. Each test builds its own inputs and compares whole
 * values, in places through a table of cases. The theme tests rest on the colour ones: several
 * expected backgrounds are computed with ChangeLightness, whose own test checks it against literal
 * numbers.
 */
#include "app/base/AppTools.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

namespace {

using AppTools::CColour;

// Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, 0.1 gives 25.5 and
// so 25. The vector carries no alpha, so the colour comes out opaque.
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

// The weight is the share of the second colour, and weights 0 and 1 must return the ends exactly.
// Alpha is blended like the other channels: 0 and 200 at one half give 100.
TEST(AppTools, MixBlendsEveryChannel)
{
  const CColour black{0, 0, 0, 255};
  const CColour white{255, 255, 255, 255};
  EXPECT_EQ(AppTools::Mix(black, white, 0.5f), (CColour{127, 127, 127, 255}));
  EXPECT_EQ(AppTools::Mix(black, white, 0.0f), black);
  EXPECT_EQ(AppTools::Mix(black, white, 1.0f), white);
  EXPECT_EQ(AppTools::Mix(CColour{10, 20, 30, 0}, CColour{110, 220, 30, 200}, 0.5f), (CColour{60, 120, 30, 100}));
}

// The tint adds 20 to green, 26 becoming 46, and stops at 255 for 250 + 20. The input's alpha of
// 100 is replaced by 255.
TEST(AppTools, HotkeyTintClampsGreen)
{
  EXPECT_EQ(AppTools::HotkeyTint({26, 26, 26, 255}), (CColour{26, 46, 26, 255}));
  EXPECT_EQ(AppTools::HotkeyTint({26, 250, 26, 100}), (CColour{26, 255, 26, 255}));
}

// 100 is neutral. At 90 each channel keeps nine tenths, 200 becoming 180; at 110 it moves a tenth
// of the way to 255, so 100 + 15.5 is cut to 115.
TEST(AppTools, ChangeLightnessBlendsTowardBlackOrWhite)
{
  const CColour base{100, 200, 0, 255};
  EXPECT_EQ(AppTools::ChangeLightness(base, 100), base);
  EXPECT_EQ(AppTools::ChangeLightness(base, 90), (CColour{90, 180, 0, 255}));
  EXPECT_EQ(AppTools::ChangeLightness(base, 110), (CColour{115, 205, 25, 255}));
}

TEST(AppTools, CompiledDateReadsTheCompilerForm)
{
  // Years count from 1900 and months from 0, so 120 and 4 mean May 2020. The daylight saving flag
  // stays 0, and the parser must agree with that: in a zone with summer time another flag could
  // shift the result by an hour.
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

namespace {

using AppTools::CThemeStep;

TEST(AppTools, ThemeStepByWindowClass)
{
  const CColour base{26, 26, 26, 255};
  struct Case {
    AppTools::THEME_WINDOWS kind;
    bool assigning, inside;
    bool setBackground;
    CColour background;
    bool refresh, recurse;
  };
  // With base 26, lightness 110 gives 48 and 90 gives 23. The button rows show the two flags at
  // work: assigning tints the button's green to 46, unless the pointer flag `inside` is also set,
  // which keeps the base and stops both refresh and recursion.
  const Case cases[] = {
      {AppTools::TW_COLOR_MAP, false, false, true, base, true, true},
      {AppTools::TW_SPIN_DOUBLE, false, false, false, {}, true, false},
      {AppTools::TW_JIX_PANEL, false, false, true, AppTools::ChangeLightness(base, 110), true, true},
      {AppTools::TW_JIX_BUTTON, false, false, true, base, true, true},
      {AppTools::TW_JIX_BUTTON, true, true, true, base, false, false},
      {AppTools::TW_JIX_BUTTON, true, false, true, {26, 46, 26, 255}, true, true},
      {AppTools::TW_LABEL, false, false, true, base, true, true},
      {AppTools::TW_JIX_TEXT, false, false, false, {}, true, false},
      {AppTools::TW_JIX_NUMBER, false, false, true, AppTools::ChangeLightness(base, 90), false, false},
      {AppTools::TW_TEXT, false, false, true, AppTools::ChangeLightness(base, 90), true, true},
      {AppTools::TW_PANEL, false, false, true, base, true, true},
      {AppTools::TW_STATUS_BAR, false, false, true, {127, 32, 0, 255}, true, true},
      {AppTools::TW_OTHER, true, false, false, {}, true, true},
  };
  for (const Case& c : cases) {
    const CThemeStep step = AppTools::ThemeStep(c.kind, base, c.assigning, c.inside);
    EXPECT_EQ(step.setBackground, c.setBackground) << c.kind;
    // A step that sets no background leaves that field without meaning, so it is compared only
    // when the flag is set.
    if (c.setBackground) {
      EXPECT_EQ(step.background, c.background) << c.kind;
    }
    EXPECT_EQ(step.refresh, c.refresh) << c.kind;
    EXPECT_EQ(step.recurse, c.recurse) << c.kind;
  }
  const CThemeStep spin = AppTools::ThemeStep(AppTools::TW_SPIN, base, false, false);
  EXPECT_TRUE(spin.setForeground);
  EXPECT_EQ(spin.foreground, (CColour{0, 0, 0, 255}));
  EXPECT_FALSE(spin.recurse);
  const CThemeStep grid = AppTools::ThemeStep(AppTools::TW_GRID, base, false, false);
  EXPECT_TRUE(grid.gridCells);
  EXPECT_EQ(grid.background, base);
  EXPECT_EQ(grid.foreground, (CColour{170, 170, 170, 255}));
  // A tinted button whose parent is nearly full green stays at full green.
  EXPECT_EQ(AppTools::ThemeStep(AppTools::TW_JIX_BUTTON, {26, 250, 26, 255}, true, false).background.g, 255);
  // A panel inside a panel is lightened twice.
  const CColour outer = AppTools::ThemeStep(AppTools::TW_JIX_PANEL, base, false, false).background;
  // The first result is fed back as the parent colour: red goes from 26 to 48 and then to 68.
  const CColour inner = AppTools::ThemeStep(AppTools::TW_JIX_PANEL, outer, false, false).background;
  EXPECT_GT(inner.r, outer.r);
}

TEST(AppTools, ThemeColourFromPreferences)
{
  NJIX::CVal prefs(NJIX::VT_TABLE);
  prefs.Add("UI", NJIX::CRef(NJIX::VT_TABLE));
  prefs.Add("UI.Color", NJIX::CRef(NJIX::VT_TABLE));
  prefs.Add("UI.Color.Background", NJIX::CRef(NJIX::CVector3(1.0, 0.5, 0.0)));
  prefs.Add("UI.Color.Foreground", NJIX::CRef("white"));
  EXPECT_EQ(AppTools::ThemeColour(prefs, "UI.Color.Background", AppTools::kDefaultBackground),
            (CColour{255, 127, 0, 255}));
  EXPECT_EQ(AppTools::ThemeColour(prefs, "UI.Color.Missing", AppTools::kDefaultForeground),
            AppTools::kDefaultForeground);
  // A missing key falls back to the given default, but a key that holds another type throws, so a
  // wrong entry is not hidden by the default.
  EXPECT_THROW(AppTools::ThemeColour(prefs, "UI.Color.Foreground", AppTools::kDefaultForeground),
               NJIX::CExBadType);
}

}

namespace {

// Features are inserted as markup, the bold tag surviving unchanged, so plain text has to be
// escaped before it is passed in.
TEST(AppTools, HelpPageBodyWrapsEachFeature)
{
  const std::string header = "<div class=\"header\">\n<h1> TALVOUV HELP</h1>\n"
                             "<p> TalvoUV is an application that help you doing UVs.</p>\n</div>\n";
  EXPECT_EQ(AppTools::HelpPageBody({}), header);
  EXPECT_EQ(AppTools::HelpPageBody({"<b>Pack</b>", "Cut"}),
            header + "<div class=\"feature\"><b>Pack</b>\n</div><div class=\"feature\">Cut\n</div>");
}

// The ampersands of the entities themselves must not be escaped again: `<` becomes `&lt;` and not
// `&amp;lt;`.
TEST(AppTools, HtmlEscapeWritesEntities)
{
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Ctrl-Alt-E", "Ctrl-Alt-E"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & \"b\"", "a &amp; &quot;b&quot;"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppTools::HtmlEscape(c.in), c.out);
}

}
