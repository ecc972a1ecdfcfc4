// The toggle button: a click flips it on release inside and reports the new state.
#include "app/widgets/CJIXToggleButton.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

namespace {

using widgettest::CSent;

// Plays mouse sequences on toggle buttons and compares the events that reach the panel, the public
// value and the painted pixels. The fixture's list of sent events is shared by all toggles of a
// test, so each entry is told apart by its id and carries the new state as 1 or 0. Covered are the
// text form, the bitmap form and the composite one, where a holder wraps an inner toggle and a
// label.
class CJIXToggleButtonTest : public widgettest::CControlTest {};

const wxEventType kDown = wxEVT_LEFT_DOWN, kUp = wxEVT_LEFT_UP, kDouble = wxEVT_LEFT_DCLICK,
                  kEnter = wxEVT_ENTER_WINDOW, kLeave = wxEVT_LEAVE_WINDOW;

wxBitmap Square(int width, int height)
{
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), 200, 60, 20);
  // Without a mask, InitAlpha makes the image fully opaque, so the bitmap gets an alpha channel
  // and still shows its plain colour.
  image.InitAlpha();
  return wxBitmap(image);
}

TEST_F(CJIXToggleButtonTest, ClicksFlipOnReleaseInsideOnly)
{
  struct CCase {
    const char* name;
    std::vector<wxEventType> events;
    std::vector<int> sentValues;
    bool value;
  };
  // Each case starts unchecked, so the first flip reports 1. A leave cancels the press, and the
  // release after it does nothing. wxWidgets can deliver the second press of a fast pair as a
  // double click in place of a down, so that has to count as a press too, or the last release
  // would flip nothing.
  const std::vector<CCase> cases = {
      {"press and release", {kEnter, kDown, kUp}, {1}, true},
      {"two clicks", {kDown, kUp, kDown, kUp}, {1, 0}, false},
      {"press, drag out, release", {kEnter, kDown, kLeave, kUp}, {}, false},
      {"release without a press", {kUp}, {}, false},
      {"double click", {kDown, kUp, kDouble, kUp}, {1, 0}, false},
      {"hover only", {kEnter, kLeave}, {}, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool bitmapForm : {false, true}) {
      SCOPED_TRACE(bitmapForm ? "bitmap" : "text");
      sent.clear();
      auto* toggle = bitmapForm ? new CJIXToggleButton(panel, 240, Square(16, 16), wxDefaultPosition, wxDefaultSize, 0, "")
                                : new CJIXToggleButton(panel, 240, "Text");
      // A new toggle is checked; the table assumes the opposite.
      toggle->value = false;
      for (const wxEventType type : c.events)
        // Mouse events stop at the toggle.
        EXPECT_TRUE(Mouse(toggle, type));
      std::vector<CSent> expected;
      for (const int value : c.sentValues)
        expected.push_back({wxEVT_TOGGLEBUTTON, 240, value});
      EXPECT_EQ(sent, expected);
      EXPECT_EQ(toggle->value, c.value);
      // Whatever the sequence, no press may be left over, or a later stray release would flip the
      // button.
      EXPECT_FALSE(toggle->IsPressed());
      toggle->Destroy();
    }
  }
}

TEST_F(CJIXToggleButtonTest, FormsStylesAndStates)
{
  auto* text = new CJIXToggleButton(panel, 241, "Flat", wxDefaultPosition, wxDefaultSize, CJIXToggleButton::STYLE_FLAT);
  auto* bitmapFlat = new CJIXToggleButton(panel, 242, Square(16, 16), wxDefaultPosition, wxDefaultSize,
                                          CJIXToggleButton::STYLE_FLAT, "");
  // A new text or bitmap toggle is checked.
  EXPECT_TRUE(text->value);
  EXPECT_TRUE(bitmapFlat->value);
  // A flat text toggle ignores the mouse; a flat bitmap toggle still toggles, without hover look.
  Mouse(text, {kEnter, kDown, kUp});
  Mouse(bitmapFlat, {kEnter, kDown, kUp});
  // One entry for two clicked toggles: the flat text one sent nothing, and the flat bitmap one
  // went from checked to 0.
  EXPECT_EQ(sent, (std::vector<CSent>{{wxEVT_TOGGLEBUTTON, 242, 0}}));
  EXPECT_FALSE(text->IsHovered());
  EXPECT_TRUE(text->value);

  // Enabling what is enabled changes nothing.
  EXPECT_FALSE(text->Enable(true));
  EXPECT_TRUE(text->Enable(false));
  EXPECT_FALSE(text->IsEnabled());

  auto* hidden = new CJIXToggleButton(panel, 243, "Hidden", wxDefaultPosition, wxDefaultSize,
                                      CJIXToggleButton::STYLE_NEVER_SHOWN);
  // The style outranks the call: asking for the window to be shown leaves it hidden.
  hidden->Show(true);
  EXPECT_FALSE(hidden->IsShown());
}

TEST_F(CJIXToggleButtonTest, TheCompositeFormClicksThroughItsInnerToggle)
{
  auto* holder = new CJIXToggleButton(panel, 244, Square(16, 16), wxDefaultPosition, wxDefaultSize, 0, "Caption");
  ASSERT_NE(holder->GetInner(), nullptr);
  ASSERT_NE(holder->GetLabelWindow(), nullptr);
  EXPECT_EQ(holder->GetLabelWindow()->GetLabel(), "Caption");
  // The requested id goes to the inner toggle, so a handler bound to 244 hears the click itself;
  // the holder must not answer to the same id.
  EXPECT_NE(holder->GetId(), 244);
  EXPECT_EQ(holder->GetInner()->GetId(), 244);
  // The state lives in the inner toggle. The holder's own value is not the one to read: it is
  // false while the inner one starts checked.
  EXPECT_FALSE(holder->value);
  EXPECT_TRUE(holder->GetInner()->value);
  // The inner toggle's event climbs through the holder to the panel.
  Mouse(holder->GetInner(), {kDown, kUp});
  EXPECT_EQ(sent, (std::vector<CSent>{{wxEVT_TOGGLEBUTTON, 244, 0}}));

  // Disabling dims the label by half the distance between the holder's foreground and the label's
  // background; enabling again gives its colour back.
  holder->SetForegroundColour(wxColour(200, 200, 200));
  holder->GetLabelWindow()->SetForegroundColour(wxColour(180, 170, 160));
  holder->GetLabelWindow()->SetBackgroundColour(wxColour(40, 60, 80));
  EXPECT_TRUE(holder->Enable(false));
  // Worked per channel: red 180 - (200 - 40) / 2 = 100, green 170 - (200 - 60) / 2 = 100, blue 160
  // - (200 - 80) / 2 = 100.
  EXPECT_EQ(holder->GetLabelWindow()->GetForegroundColour(), wxColour(100, 100, 100));
  EXPECT_FALSE(holder->GetInner()->IsEnabled());
  // A second disable reports no change. It must not dim again or save the dimmed colour as the one
  // to restore, which the last check would reveal.
  EXPECT_FALSE(holder->Enable(false));
  EXPECT_TRUE(holder->Enable(true));
  EXPECT_EQ(holder->GetLabelWindow()->GetForegroundColour(), wxColour(180, 170, 160));
}

TEST_F(CJIXToggleButtonTest, PaintShowsTheStateByBrandTextAndShade)
{
  auto* toggle = new CJIXToggleButton(panel, 245, "WWWW", wxDefaultPosition, wxSize(60, 24));
  toggle->SetBackgroundColour(wxColour(100, 100, 100));
  toggle->SetForegroundColour(wxColour(170, 170, 170));
  // A grey pixel has equal channels and so cannot have red above 200 with green below 120; the
  // grey background and the grey 170 text are never counted.
  const auto brandPixels = [](const wxImage& image) {
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        count += image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 120 && image.GetBlue(x, y) < 60 ? 1 : 0;
    return count;
  };
  // Setting the field directly changes the state without a click; the new look is seen at the next
  // paint.
  toggle->value = true;
  const wxImage checked = Painted(toggle);
  // Checked paints as pressed: the background at lightness 60; its text in the brand colour.
  EXPECT_EQ(widgettest::At(checked, 1, 1), wxColour(100, 100, 100).ChangeLightness(60));
  EXPECT_GT(brandPixels(checked), 0);
  toggle->value = false;
  const wxImage unchecked = Painted(toggle);
  // Lightness below 100 darkens towards black: the background of 100 becomes about 90 unchecked,
  // against 60 when checked.
  EXPECT_EQ(widgettest::At(unchecked, 1, 1), wxColour(100, 100, 100).ChangeLightness(90));
  EXPECT_EQ(brandPixels(unchecked), 0);
}

}
