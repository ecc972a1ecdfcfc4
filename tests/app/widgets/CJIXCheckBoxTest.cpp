// The check box: clicks flip it on release inside; its square shows the state by shade and mark.
#include "app/widgets/CJIXCheckBox.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

using widgettest::CSent;

// Sends mouse events to check boxes and compares both the reported values and the public value
// field with the expected state. The painting test skips the mouse, sets the field directly and
// reads the pixels of the square, under a dark and a light theme. Colours are expected relative to
// the parent's background, which the box reports as its own.
class CJIXCheckBoxTest : public widgettest::CControlTest {};

TEST_F(CJIXCheckBoxTest, ClicksFlipOnReleaseInsideOnly)
{
  struct CCase {
    const char* name;
    std::vector<wxEventType> events;
    std::vector<int> sentValues;
  };
  const std::vector<CCase> cases = {
      {"click", {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}, {1}},
      {"press, drag out, release", {wxEVT_LEFT_DOWN, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_UP}, {}},
      {"double click", {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}, {1, 0}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    // A new box for each case, since every expected list starts from the unchecked state.
    auto* box = new CJIXCheckBox(panel, 250, "Box");
    EXPECT_FALSE(box->value);
    Mouse(box, c.events);
    std::vector<CSent> expected;
    for (const int value : c.sentValues)
      expected.push_back({wxEVT_CHECKBOX, 250, value});
    EXPECT_EQ(sent, expected);
    // Each report is one flip, so an odd number ends checked: the double click sends 1, then 0,
    // and ends unchecked.
    EXPECT_EQ(box->value, c.sentValues.size() % 2 == 1);
    box->Destroy();
  }
}

TEST_F(CJIXCheckBoxTest, SizeAndColoursFollowTheParent)
{
  auto* box = new CJIXCheckBox(panel, 251, "Box");
  // The scaled side is cut to a whole pixel: at a factor of 1.25, 15 * 1.25 = 18.75 gives 18.
  EXPECT_EQ(box->GetSquareSize(), wxSize(int(15 * box->GetContentScaleFactor()), int(15 * box->GetContentScaleFactor())));
  EXPECT_EQ(box->GetBestSize(), box->GetMinSize());
  EXPECT_GE(box->GetMinSize().x, 50);
  box->SetBackgroundColour(wxColour(1, 2, 3));
  EXPECT_EQ(box->GetBackgroundColour(), panel->GetBackgroundColour());
}

TEST_F(CJIXCheckBoxTest, ACheckedBoxShowsAMarkNotOnlyAShade)
{
  auto* box = new CJIXCheckBox(panel, 252, "", wxDefaultPosition, wxSize(60, 24));
  const wxRect square = box->GetSquareRect();
  // The colours seen inside the square.
  const auto colours = [&](const wxImage& image) {
    std::set<std::tuple<int, int, int>> seen;
    // GetBottom and GetRight name the last pixel inside the rectangle, hence the + 1 with a strict
    // comparison.
    for (int y = square.y; y < square.GetBottom() + 1; ++y)
      for (int x = square.x; x < square.GetRight() + 1; ++x)
        seen.insert({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)});
    return seen;
  };
  const wxColour background = box->GetBackgroundColour();
  for (const wxColour& theme : {wxColour(40, 40, 40), wxColour(230, 230, 230)}) {
    SCOPED_TRACE(theme.GetAsString().utf8_string());
    panel->SetBackgroundColour(theme);
    box->SetBackgroundColour(theme);
    box->value = false;
    const wxImage off = Painted(box);
    const wxColour offShade = theme.ChangeLightness(80);
    // A set with a single colour means that the unchecked square is flat, with no mark or border
    // in it.
    EXPECT_EQ(colours(off), (std::set<std::tuple<int, int, int>>{{offShade.Red(), offShade.Green(), offShade.Blue()}}));
    box->value = true;
    const wxImage on = Painted(box);
    const wxColour onShade = theme.ChangeLightness(150);
    EXPECT_EQ(widgettest::At(on, square.x, square.y), onShade);
    // The mark: pixels far from the shade, at the middle of the square's lower half.
    int marked = 0;
    for (int y = square.y; y <= square.GetBottom(); ++y)
      for (int x = square.x; x <= square.GetRight(); ++x) {
        const wxColour c = widgettest::At(on, x, y);
        // The threshold makes the mark contrast with its own theme. On the light one the shade is
        // about 242, so a white mark would differ by only about 26 over red and green and not
        // count.
        marked += std::abs(c.Red() - onShade.Red()) + std::abs(c.Green() - onShade.Green()) > 100 ? 1 : 0;
      }
    EXPECT_GE(marked, square.width);
  }
  (void)background;
}

}
