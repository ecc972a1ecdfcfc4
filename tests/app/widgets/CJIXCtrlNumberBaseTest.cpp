// The number fields: typed expressions, steps, clamps, the slider's drag and what they report.
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXSlider.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/spinctrl.h>

#include <chrono>

namespace {

// Drives integer and real number fields by typed text, step buttons, scroll events and a slider's
// mouse events, then compares the stored value with the spin events that reach the panel. Values
// set by code through SetValue are expected to stay silent; only user input reports. The two lists
// grow through a test unless it clears them, so later checks often compare the whole history.
class CJIXCtrlNumberBaseTest : public widgettest::CControlTest {
protected:
  CJIXCtrlNumberBaseTest()
  {
    panel->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& event) { ints.push_back(event.GetPosition()); });
    panel->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent& event) { doubles.push_back(event.GetValue()); });
  }
  // Enter in the field's entry, as the entry sends it.
  static void Type(CJIXCtrlNumberBase* field, const wxString& text)
  {
    // ChangeValue sends no text event, so the Enter event below is the only thing the field reacts
    // to.
    field->GetEntry()->ChangeValue(text);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetEntry()->GetId());
    enter.SetEventObject(field->GetEntry());
    enter.SetString(text);
    field->GetEntry()->GetEventHandler()->ProcessEvent(enter);
  }
  static void Scroll(CJIXCtrlNumberBase* field, wxEventType type, int position)
  {
    wxScrollEvent event(type, wxID_ANY, position);
    event.SetEventObject(field);
    field->GetEventHandler()->ProcessEvent(event);
  }
  static void Press(CJIXButton* button) { Mouse(button, wxEVT_LEFT_DOWN); }

  std::vector<int> ints;
  std::vector<double> doubles;
};

TEST_F(CJIXCtrlNumberBaseTest, TypedTextIsEvaluatedSafelyAndClamped)
{
  // The hard range is -10 to 10 and the soft one 0 to 5. Typed values are held to the hard range
  // only, which is why 6 is accepted below.
  auto* field = new CJIXCtrlDouble(panel, 300, "Size", wxDefaultPosition, wxDefaultSize, 0, -10, 10, 0, 5, 0.5);
  field->SetValue(1.5);
  struct CCase {
    const char* name;
    const char* text;
    double value;
    std::vector<double> sent;
  };
  // The rows share one field, so a refused text is expected to keep the value of the row before
  // it. A clamped result is compared after the clamp: 11 becomes 10, which is already there, and
  // nothing is sent.
  const std::vector<CCase> cases = {
      {"an expression", "2*3", 6, {6}},
      {"the same value again", "6", 6, {}},
      {"math", "math.floor(math.pi)", 3, {3}},
      {"an unknown name", "nothing_here", 3, {}},
      {"a string", "'abc'", 3, {}},
      {"above the maximum", "1e300", 10, {10}},
      {"at the maximum already", "11", 10, {}},
      {"below the minimum", "-99", -10, {-10}},
      {"code after the value", "0 end os.execute(\"x\") function f() return 0", -10, {}},
      {"no os", "os.execute('x')", -10, {}},
      {"a loop that never ends", "(function() while true do end end)()", -10, {}},
      {"a bare loop", "while true do end", -10, {}},
      {"not finite", "0/0", -10, {}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear();
    const auto start = std::chrono::steady_clock::now();
    Type(field, c.text);
    // Refused within a generous deadline that only catches a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(field->GetValue(), c.value);
    EXPECT_EQ(doubles, c.sent);
  }
  // A kept value leaves the typed text in the entry; a new one is shown.
  Type(field, "nothing_here");
  EXPECT_EQ(field->GetEntry()->GetValue(), "nothing_here");
  Type(field, "0.25");
  EXPECT_EQ(field->GetEntry()->GetValue(), "0.25");
}

TEST_F(CJIXCtrlNumberBaseTest, IntegerFieldsTruncateAndStepByOne)
{
  auto* field = new CJIXCtrlInt(panel, 301, "Count", wxDefaultPosition, wxDefaultSize, 0, 0, 100);
  // An integer field is expected to ignore this step of 10: the presses below go 2, 3, 4, 3.
  field->SetIncrementFunction([](double) { return 10.0; });
  field->SetValue(5);
  Type(field, "2.7");
  EXPECT_EQ(field->GetIntValue(), 2);
  Press(field->GetPlusButton());
  Press(field->GetPlusButton());
  Press(field->GetMinusButton());
  EXPECT_EQ(ints, (std::vector<int>{2, 3, 4, 3}));
  // The clamp has to come before any conversion to int: 1e300 does not fit, and converting it
  // would be undefined behaviour.
  Type(field, "1e300");
  EXPECT_EQ(field->GetIntValue(), 100);
  Type(field, "-1e300");
  EXPECT_EQ(field->GetIntValue(), 0);
  EXPECT_EQ(ints, (std::vector<int>{2, 3, 4, 3, 100, 0}));
}

TEST_F(CJIXCtrlNumberBaseTest, RealStepsDisplayFactorsAndTheMarker)
{
  auto* field = new CJIXCtrlDouble(panel, 302, "", wxDefaultPosition, wxDefaultSize, 0, 0, 1, 0, 1, 0.1);
  field->SetValue(0.5);
  // The factor applies to the entry alone: 0.5 is shown as 50, and a typed 70 is divided back to
  // 0.7.
  field->SetDisplayFactor([](double) { return 100.0; });
  field->SetValue(0.5);
  EXPECT_EQ(field->GetEntry()->GetValue(), "50");
  Type(field, "70");
  EXPECT_DOUBLE_EQ(field->GetValue(), 0.7);
  field->SetDisplayFactor({});
  // The step is worked out from the value: 0.7 / 7 = 0.1, so one press on minus leads to 0.6.
  field->SetIncrementFunction([](double v) { return v / 7; });
  Press(field->GetMinusButton());
  EXPECT_DOUBLE_EQ(field->GetValue(), 0.6);

  field->SetValue(CJIXCtrlNumberBase::kSeveralValues);
  EXPECT_EQ(field->GetEntry()->GetValue(), "(?)");
  // This text shows whether the entry is rewritten: setting the marker a second time must leave it
  // alone.
  field->GetEntry()->ChangeValue("kept");
  field->SetValue(CJIXCtrlNumberBase::kSeveralValues);
  EXPECT_EQ(field->GetEntry()->GetValue(), "kept");
}

TEST_F(CJIXCtrlNumberBaseTest, ASliderDragReportsOnceAtItsEnd)
{
  auto* field = new CJIXCtrlDouble(panel, 303, "", wxDefaultPosition, wxDefaultSize, 0, 0, 10, 0, 2, 0.1);
  field->SetValue(0);
  // A position counts hundredths of the soft range, here 0 to 2, so 50 gives 1.0. Tracking moves
  // the value at once but holds the report back.
  Scroll(field, wxEVT_SCROLL_THUMBTRACK, 25);
  Scroll(field, wxEVT_SCROLL_THUMBTRACK, 50);
  EXPECT_DOUBLE_EQ(field->GetValue(), 1.0);
  EXPECT_TRUE(doubles.empty());
  // Back where it started: the drag still ends with one report.
  Scroll(field, wxEVT_SCROLL_THUMBTRACK, 0);
  // The report depends on whether the value moved during the drag, not on comparing its start with
  // its end: both are 0 here.
  Scroll(field, wxEVT_SCROLL_CHANGED, 0);
  EXPECT_EQ(doubles, std::vector<double>{0.0});
  // A drag that changed nothing reports nothing.
  Scroll(field, wxEVT_SCROLL_THUMBTRACK, 0);
  Scroll(field, wxEVT_SCROLL_CHANGED, 0);
  EXPECT_EQ(doubles.size(), 1u);
}

TEST_F(CJIXCtrlNumberBaseTest, TheSliderFormReportsADragOnceWhenItEnds)
{
  auto* field = new CJIXCtrlDouble(panel, 305, "Weight", wxDefaultPosition, wxSize(200, 22),
                                   CJIXCtrlNumberBase::STYLE_SLIDER, 0, 100, 0, 10, 1);
  CJIXSlider* slider = field->GetSlider();
  ASSERT_NE(slider, nullptr);
  // The slider form has no label window even when given a label, so callers must expect null.
  EXPECT_EQ(field->GetLabelWindow(), nullptr);
  // At 100 pixels for the soft range 0 to 10, x = 80 means 8. The pointer's place sets the value,
  // not the distance dragged, which would give 5 + 6 = 11.
  slider->SetSize(100, 22);
  field->SetValue(5);
  EXPECT_EQ(slider->GetValue(), 50);
  const auto mouse = [&](wxEventType type, int x, bool down) {
    wxMouseEvent event(type);
    event.SetEventObject(slider);
    event.SetPosition(wxPoint(x, 5));
    event.SetLeftDown(down);
    slider->GetEventHandler()->ProcessEvent(event);
  };
  mouse(wxEVT_LEFT_DOWN, 20, true);
  mouse(wxEVT_MOTION, 30, true);
  mouse(wxEVT_MOTION, 80, true);
  EXPECT_DOUBLE_EQ(field->GetValue(), 8);
  EXPECT_TRUE(doubles.empty());
  mouse(wxEVT_LEFT_UP, 80, false);
  EXPECT_EQ(doubles, std::vector<double>{8});
  // wxWidgets asserts when a window is destroyed while it still holds the mouse capture.
  if (slider->HasCapture())
    slider->ReleaseMouse();
  // Above the soft range the slider stays where the value puts it; the value is not held to it.
  field->SetValue(50);
  // 50 is five times the soft maximum, so the position is 5 * 100 = 500.
  EXPECT_EQ(slider->GetValue(), 500);
  EXPECT_TRUE(field->Enable(false));
  EXPECT_FALSE(slider->IsEnabled());
}

TEST_F(CJIXCtrlNumberBaseTest, DisablingKeepsTheFieldWindowEnabled)
{
  auto* field = new CJIXCtrlInt(panel, 304, "Label", wxDefaultPosition, wxDefaultSize, 0, 0, 10);
  field->SetForegroundColour(wxColour(200, 100, 50));
  // Enable returns whether the state changed, so the repeated call gives false.
  EXPECT_TRUE(field->Enable(false));
  EXPECT_FALSE(field->Enable(false));
  // The field window itself stays enabled while its entry turns read-only and its buttons are
  // disabled; IsEnabled on the field therefore does not tell whether it accepts input.
  EXPECT_TRUE(field->IsEnabled());
  EXPECT_FALSE(field->GetEntry()->IsEditable());
  EXPECT_FALSE(field->GetPlusButton()->IsEnabled());
  // The greyed label is the midpoint of its own colour and the parent's background, rounded down:
  // 200 over a red of 41 gives 120.
  const wxColour back = field->GetParent()->GetBackgroundColour();
  EXPECT_EQ(field->GetLabelWindow()->GetForegroundColour(),
            wxColour((200 + back.Red()) / 2, (100 + back.Green()) / 2, (50 + back.Blue()) / 2));
  EXPECT_TRUE(field->Enable(true));
  // The full colour has to be remembered while disabled, as it cannot be recovered exactly from
  // the rounded mix.
  EXPECT_EQ(field->GetLabelWindow()->GetForegroundColour(), wxColour(200, 100, 50));
}

}
