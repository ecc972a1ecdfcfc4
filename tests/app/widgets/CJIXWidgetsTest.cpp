// The shared look of the owner-drawn controls: backgrounds, borders, colours.
#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXToggleButton.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each check draws through a helper into an off-screen picture and reads single pixels back. The
// widgets supply only sizes and colours, so no paint event or event loop is involved.
class CJIXWidgetsTest : public widgettest::CControlTest {
protected:
  // What `paint` draws over a black picture of `window`'s size.
  static wxImage Paint(wxWindow* window, const std::function<void(wxDC&)>& paint)
  {
    const wxSize size = window->GetSize();
    // At 24 bits the bitmap has no alpha channel, so the pixels read back compare directly with
    // opaque colours.
    wxBitmap bitmap(size.x, size.y, 24);
    {
      // The inner block ends the memory DC before the conversion: a bitmap still selected into a
      // DC must not be read.
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      paint(dc);
    }
    return bitmap.ConvertToImage();
  }
};

TEST_F(CJIXWidgetsTest, BackgroundsByState)
{
  auto* window = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(20, 10));
  window->SetBackgroundColour(wxColour(100, 80, 60));
  panel->SetBackgroundColour(wxColour(20, 40, 60));
  struct CCase {
    const char* name;
    bool simpleText, hovered, pressed, parentBackground;
    wxColour base;
    // Percent for `ChangeLightness`: 100 leaves the colour as it is, lower values darken it and
    // higher ones lighten it.
    int lightness;
  };
  const wxColour own(100, 80, 60), parent(20, 40, 60);
  const CCase cases[] = {
      {"text idle darkens", true, false, false, false, own, 90},
      {"bitmap idle is unchanged", false, false, false, false, own, 100},
      {"text hovered", true, true, false, false, own, 120},
      {"hovered and pressed is pressed", true, true, true, false, own, 60},
      {"bitmap pressed on the parent's colour", false, false, true, true, parent, 60},
      {"bitmap idle on the parent's colour", false, false, false, true, parent, 100},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const wxImage image = Paint(window, [&](wxDC& dc) {
      // Only `PaintBG` takes `parentBackground`, so the text cases leave that flag false.
      if (c.simpleText)
        CJIXWidgets::PaintBGSimpleText(dc, *window, c.hovered, c.pressed);
      else
        CJIXWidgets::PaintBG(dc, *window, c.hovered, c.pressed, c.parentBackground);
    });
    EXPECT_EQ(widgettest::At(image, 10, 5), c.base.ChangeLightness(c.lightness));
    // (19, 9) is the last pixel of the 20 by 10 window, so the fill has to reach the far corner as
    // well as the middle.
    EXPECT_EQ(widgettest::At(image, 19, 9), c.base.ChangeLightness(c.lightness));
  }
}

TEST_F(CJIXWidgetsTest, BordersAreBevelledOnTheChosenSides)
{
  auto* window = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(20, 12));
  panel->SetBackgroundColour(wxColour(100, 100, 100));
  const wxColour colour(50, 150, 200);
  const wxColour black(0, 0, 0);
  // The outer line is a shade of the parent's background and the inner line a shade of the border
  // colour. Left and top pair dark outside with light inside; right and bottom swap the two.
  const wxColour outerDark = wxColour(100, 100, 100).ChangeLightness(95);
  const wxColour innerLight = colour.ChangeLightness(103);
  const wxColour outerLight = wxColour(100, 100, 100).ChangeLightness(103);
  const wxColour innerDark = colour.ChangeLightness(95);

  // Only the left side: two vertical lines, nothing else.
  const wxImage left = Paint(window, [&](wxDC& dc) {
    CJIXWidgets::PaintBorders(dc, *window, wxPoint(2, 1), wxSize(10, 8), colour, wxLEFT);
  });
  // The box starts at x = 2, so the outer line is column 2 and the inner one column 3. Column 4
  // and the top row at x = 6 must still be black.
  EXPECT_EQ(widgettest::At(left, 2, 4), outerDark);
  EXPECT_EQ(widgettest::At(left, 3, 4), innerLight);
  EXPECT_EQ(widgettest::At(left, 4, 4), black);
  EXPECT_EQ(widgettest::At(left, 6, 1), black);

  // All four sides: the bottom and right edges in the other pair of shades, the right edge up to the
  // top row.
  const wxImage all = Paint(window, [&](wxDC& dc) {
    CJIXWidgets::PaintBorders(dc, *window, wxPoint(2, 1), wxSize(10, 8), colour, wxLEFT | wxRIGHT | wxTOP | wxBOTTOM);
  });
  EXPECT_EQ(widgettest::At(all, 6, 1), outerDark);
  EXPECT_EQ(widgettest::At(all, 6, 2), innerLight);
  // The far edges lie inside the box: the bottom outer row is 1 + 8 - 1 = 8 and the right outer
  // column 2 + 10 - 1 = 11, with the inner lines at 7 and 10. Column 12 is already outside.
  EXPECT_EQ(widgettest::At(all, 6, 8), outerLight);
  EXPECT_EQ(widgettest::At(all, 6, 7), innerDark);
  EXPECT_EQ(widgettest::At(all, 11, 4), outerLight);
  EXPECT_EQ(widgettest::At(all, 10, 4), innerDark);
  // The top and right edges share this corner pixel, and the right edge's light shade must win
  // over the top's dark one.
  EXPECT_EQ(widgettest::At(all, 11, 1), outerLight);
  EXPECT_EQ(widgettest::At(all, 12, 4), black);

  // A zero height draws nothing and leaves the origin alone.
  const wxImage none = Paint(window, [&](wxDC& dc) {
    CJIXWidgets::PaintBorders(dc, *window, wxPoint(2, 1), wxSize(10, 0), colour, wxLEFT | wxTOP);
    // This is checked inside the callback because the DC is gone once `Paint` returns.
    EXPECT_EQ(dc.GetDeviceOrigin(), wxPoint(0, 0));
  });
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(widgettest::At(none, x, y), black) << x << "," << y;
}

TEST_F(CJIXWidgetsTest, ColoursAndThemeKinds)
{
  // The alpha of 90 is dropped: the result is opaque.
  EXPECT_EQ(CJIXWidgets::TowxColor({10, 20, 30, 90}), wxColour(10, 20, 30, 255));
  EXPECT_EQ(CJIXWidgets::BrandColour(), wxColour(255, 64, 0));
  // Halves are cut down, not rounded: 51 / 2 gives 25.
  EXPECT_EQ(CJIXWidgets::HalfMix(wxColour(200, 100, 51, 255), wxColour(0, 0, 0, 255)), wxColour(100, 50, 25, 255));

  auto* button = new CJIXButton(panel, wxID_ANY, "b");
  auto* toggle = new CJIXToggleButton(panel, wxID_ANY, "t");
  auto* box = new CJIXCheckBox(panel, wxID_ANY, "c");
  EXPECT_EQ(CJIXWidgets::ThemeKind(button), AppTools::TW_JIX_BUTTON);
  EXPECT_EQ(CJIXWidgets::ThemeKind(toggle), AppTools::TW_JIX_BUTTON);
  EXPECT_EQ(CJIXWidgets::ThemeKind(box), AppTools::TW_LABEL);
  // A window that is none of the themed controls yields an empty optional rather than a default
  // kind.
  EXPECT_FALSE(CJIXWidgets::ThemeKind(panel).has_value());
}

}
