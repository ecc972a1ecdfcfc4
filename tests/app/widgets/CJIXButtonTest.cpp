// The push button: a click is reported on the press.
#include "app/widgets/CJIXButton.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

namespace {

using widgettest::CSent;

// Feeds mouse events straight to buttons on the fixture's panel and compares the events recorded
// in the fixture's list with the expected ones. Further tests read the best size, the bitmaps
// derived from a source image, and a pixel of the painted face. Within a test one button often
// takes a whole table of cases, so its hover and press state runs on from row to row.
class CJIXButtonTest : public widgettest::CControlTest {};

TEST_F(CJIXButtonTest, ClicksAreReportedOnThePress)
{
  struct CCase {
    const char* name;
    std::vector<wxEventType> events;
    int clicks;
  };
  const std::vector<CCase> cases = {
      {"press", {wxEVT_LEFT_DOWN}, 1},
      {"press, leave, release outside", {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_UP}, 1},
      {"double click", {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}, 2},
      {"release only", {wxEVT_LEFT_UP}, 0},
      {"hover", {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW}, 0},
  };
  auto* button = new CJIXButton(panel, 230, "Go");
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    for (const wxEventType type : c.events)
      // The button lets every mouse event go on to other handlers.
      EXPECT_FALSE(Mouse(button, type));
    // Comparing whole lists checks id, value and count together; with 0 clicks the expected list
    // is empty, so any stray event fails.
    EXPECT_EQ(sent, std::vector<CSent>(std::size_t(c.clicks), CSent{wxEVT_BUTTON, 230, 0}));
  }
  EXPECT_FALSE(button->AcceptsFocusFromKeyboard());
}

TEST_F(CJIXButtonTest, SizesAndDerivedBitmaps)
{
  auto* text = new CJIXButton(panel, 231, "Label");
  EXPECT_EQ(text->GetBestSize(), text->GetTextExtent("Label") + wxSize(10, 10));

  // An odd-sized bitmap: the pressed one is the image at three quarters, offset rounded down, on a
  // transparent canvas; the disabled one has every alpha halved.
  wxImage image(11, 9);
  image.SetRGB(wxRect(0, 0, 11, 9), 0, 200, 0);
  image.InitAlpha();
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x)
      image.SetAlpha(x, y, 201);
  auto* bitmap = new CJIXButton(panel, 232, wxBitmap(image));
  EXPECT_EQ(bitmap->GetBestSize(), wxSize(11, 9));
  const wxImage pressed = bitmap->GetPressedBitmap().ConvertToImage();
  ASSERT_EQ(pressed.GetSize(), wxSize(11, 9));
  ASSERT_TRUE(pressed.HasAlpha());
  // 8 x 6 at (1, 1).
  EXPECT_EQ(pressed.GetAlpha(0, 0), 0);
  // 11 * 3 / 4 = 8 and 9 * 3 / 4 = 6, with offsets (11 - 8) / 2 = 1 and (9 - 6) / 2 = 1. The image
  // thus fills x 1 to 8 and y 1 to 6, and (9, 7) lies just outside.
  EXPECT_EQ(pressed.GetAlpha(1, 1), 201);
  EXPECT_EQ(pressed.GetAlpha(8, 6), 201);
  EXPECT_EQ(pressed.GetAlpha(9, 7), 0);
  const wxImage disabled = bitmap->GetDisabledBitmap().ConvertToImage();
  ASSERT_TRUE(disabled.HasAlpha());
  // 201 is odd, so this also fixes the rounding: 100, not 101.
  EXPECT_EQ(disabled.GetAlpha(5, 5), 100);
}

TEST_F(CJIXButtonTest, PaintFollowsTheWindowColours)
{
  auto* button = new CJIXButton(panel, 233, "WWWW", wxDefaultPosition, wxSize(60, 24));
  button->SetBackgroundColour(wxColour(100, 100, 100));
  button->SetForegroundColour(wxColour(170, 170, 170));
  struct CCase {
    const char* name;
    std::vector<wxEventType> events;
    int lightness;
  };
  // The rows are one continuous sequence and their order matters: the press row sends no enter
  // event because the hover of the row before still holds.
  const std::vector<CCase> cases = {
      {"idle", {}, 90},
      {"hovered", {wxEVT_ENTER_WINDOW}, 120},
      {"hovered and pressed", {wxEVT_LEFT_DOWN}, 60},
      {"released", {wxEVT_LEFT_UP}, 120},
      {"left", {wxEVT_LEAVE_WINDOW}, 90},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mouse(button, c.events);
    EXPECT_EQ(widgettest::At(Painted(button), 1, 1), wxColour(100, 100, 100).ChangeLightness(c.lightness));
  }
}

}
