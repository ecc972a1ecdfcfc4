// The slider: values from the pointer, the drag's events, the split bar.
#include "app/widgets/CJIXSlider.h"

#include "app/widgets/CJIXCtrlDouble.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Feeds the slider synthetic mouse events and compares its value, the scroll events it sends and
// the pixels it paints. The constructor binds the parent panel before a test makes its slider, so
// what lands in the shared list has climbed from the child. The list keeps the order and tags a
// track 't' and a change 'c', which lets one comparison cover a whole drag.
class CJIXSliderTest : public widgettest::CControlTest {
protected:
  CJIXSliderTest()
  {
    panel->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& event) { events.push_back({'t', event.GetPosition()}); });
    panel->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) { events.push_back({'c', event.GetPosition()}); });
  }
  static void At(CJIXSlider* slider, wxEventType type, int x, bool leftDown)
  {
    // The position is in the slider's own coordinates. The held button is set apart from the event
    // type, so a motion can be sent as a drag or as a plain hover.
    wxMouseEvent event(type);
    event.SetEventObject(slider);
    event.SetPosition(wxPoint(x, 5));
    event.SetLeftDown(leftDown);
    slider->GetEventHandler()->ProcessEvent(event);
  }

  std::vector<std::pair<char, int>> events;
};

TEST_F(CJIXSliderTest, ADragTracksAndEndsOnce)
{
  auto* slider = new CJIXSlider(panel, 320, "Amount", 0, 0, 100, wxDefaultPosition, wxSize(200, 22));
  slider->SetSize(200, 22);
  // With 200 pixels for 0 to 100, x = 50 gives 50 / 200 x 100 = 25. The press moves the value at
  // once but sends nothing.
  At(slider, wxEVT_LEFT_DOWN, 50, true);
  EXPECT_EQ(slider->GetValue(), 25);
  EXPECT_TRUE(events.empty());
  // 500 would give 250 and -40 would give -20; a drag stops at the ends of the range, 100 and 0.
  At(slider, wxEVT_MOTION, 500, true);
  EXPECT_EQ(slider->GetValue(), 100);
  At(slider, wxEVT_MOTION, -40, true);
  EXPECT_EQ(slider->GetValue(), 0);
  At(slider, wxEVT_MOTION, 100, false); // no button: nothing
  At(slider, wxEVT_LEFT_UP, 100, false);
  // The change carries 0, the last tracked value, although the release came at x = 100, which
  // would be 50.
  EXPECT_EQ(events, (std::vector<std::pair<char, int>>{{'t', 100}, {'t', 0}, {'c', 0}}));
  EXPECT_FALSE(slider->IsDragging());

  // Leaving with the button held ends the drag.
  events.clear();
  At(slider, wxEVT_LEFT_DOWN, 20, true);
  At(slider, wxEVT_LEAVE_WINDOW, 210, true);
  // Here the leave's own position counts: 210 of 200 pixels is clamped to 100, and only the
  // closing change is sent.
  EXPECT_EQ(events, (std::vector<std::pair<char, int>>{{'c', 100}}));
  // wxWidgets asserts when a window is destroyed while it holds the mouse capture.
  if (slider->HasCapture())
    slider->ReleaseMouse();
}

TEST_F(CJIXSliderTest, TheBarIsSplitAtTheValue)
{
  auto* slider = new CJIXSlider(panel, 321, "", 0, 0, 100, wxDefaultPosition, wxSize(100, 22));
  slider->SetSize(100, 22);
  slider->SetBackgroundColour(wxColour(100, 100, 100));
  const wxColour dark = wxColour(100, 100, 100).ChangeLightness(60);
  const wxColour light = wxColour(100, 100, 100).ChangeLightness(115);
  EXPECT_EQ(widgettest::At(Painted(slider), 2, 10), dark);
  // The fraction is cut off, not rounded: 50.9 becomes 50. At 100 pixels for 100 units the split
  // then lies near x = 50, between the two sampled columns.
  slider->SetValue(50.9);
  EXPECT_EQ(slider->GetValue(), 50);
  const wxImage half = Painted(slider);
  EXPECT_EQ(widgettest::At(half, 10, 10), light);
  EXPECT_EQ(widgettest::At(half, 90, 10), dark);

  // An empty range and a window without width are no division by zero.
  auto* empty = new CJIXSlider(panel, 322, "", 3, 3, 3, wxDefaultPosition, wxSize(0, 22));
  EXPECT_EQ(empty->ValueAt(10), 3);
  Painted(slider);
}

TEST_F(CJIXSliderTest, ValuesBeyondTheIntRangeAreClampedAndNaNIsIgnored)
{
  auto* slider = new CJIXSlider(panel, 323, "", 0, 0, 100, wxDefaultPosition, wxSize(100, 22));
  slider->SetSize(100, 22);
  slider->SetBackgroundColour(wxColour(100, 100, 100));
  const wxColour light = wxColour(100, 100, 100).ChangeLightness(115);
  // A value set by code is not held to the slider's 0 to 100, only to what an int can hold; the
  // lower limit is -INT_MAX, not INT_MIN.
  slider->SetValue(1e300);
  EXPECT_EQ(slider->GetValue(), INT_MAX);
  // Far past the range the bar is full, not wrapped round.
  EXPECT_EQ(widgettest::At(Painted(slider), 90, 10), light);
  slider->SetValue(-DBL_MAX);
  EXPECT_EQ(slider->GetValue(), -INT_MAX);
  slider->SetValue(std::nan(""));
  EXPECT_EQ(slider->GetValue(), -INT_MAX);
  Painted(slider);

  // A range as wide as the ints: the differences are taken in doubles.
  auto* wide = new CJIXSlider(panel, 324, "", INT_MAX, INT_MIN, INT_MAX, wxDefaultPosition, wxSize(100, 22));
  wide->SetSize(100, 22);
  wide->SetBackgroundColour(wxColour(100, 100, 100));
  EXPECT_EQ(widgettest::At(Painted(wide), 90, 10), light);

  // A slider field before its first value, and one holding the largest double.
  auto* field = new CJIXCtrlDouble(panel, 325, "Area", wxDefaultPosition, wxSize(100, -1), CJIXCtrlDouble::STYLE_SLIDER,
                                   0, DBL_MAX, 0, 0.05, 0.05);
  field->SetUIMax(0.1);
  field->SetValue(DBL_MAX);
  ASSERT_NE(field->GetSlider(), nullptr);
  EXPECT_EQ(field->GetSlider()->GetValue(), INT_MAX);
  field->SetValue(0.05);
  EXPECT_EQ(field->GetSlider()->GetValue(), 50);
}

}
