// The scrolled container on a tall, a short and a wide content: the thumb's share, where the bar
// stands, where the content moves for a scroll position, and the wheel's route from the bar to the
// content.
#include "app/widgets/CJIXScrolled.h"

#include "app/widgets/CJIXScrollBar.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>

namespace {

// A container 400 pixels long holding a content panel whose best size is `content`.
class CJIXScrolledTest : public widgettest::CControlTest {
protected:
  CJIXScrolledTest() { frame->SetSize(900, 900); }

  void Build(wxSize content, bool vertical)
  {
    scrolled = new CJIXScrolled(panel, wxID_ANY, wxVERTICAL, wxPoint(0, 0), vertical ? wxSize(200, 400) : wxSize(400, 200));
    if (!vertical)
      scrolled->SetVertical(false);
    scrolled->SetGap(3);
    inner = new wxPanel(scrolled, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxWindow(inner, wxID_ANY, wxDefaultPosition, content));
    inner->SetSizer(sizer);
    scrolled->AttachContent(inner);
    scrolled->Layout();
  }

  CJIXScrolled* scrolled = nullptr;
  wxPanel* inner = nullptr;
};

}

TEST_F(CJIXScrolledTest, ATallPanelShowsTheBarAndScrollsByThePosition)
{
  Build(wxSize(150, 1000), true);
  CJIXScrollBar* bar = scrolled->GetBar();
  EXPECT_FLOAT_EQ(bar->GetThumbFraction(), 0.4f);
  EXPECT_EQ(bar->GetRect(), wxRect(150 + 3, 0, 10, 400));
  EXPECT_EQ(inner->GetRect(), wxRect(0, 0, 150, 1000));
  EXPECT_EQ(scrolled->GetMinSize().x, 150 + 10 + 3);
  // Along its axis it scrolls: however long the content, a sizer may give it any length.
  EXPECT_EQ(scrolled->GetEffectiveMinSize().y, 0);

  bar->SetPosition(1);
  scrolled->ScrollContent();
  EXPECT_EQ(inner->GetPosition(), wxPoint(0, -600));
  // A layout keeps the position.
  scrolled->Layout();
  EXPECT_EQ(inner->GetPosition(), wxPoint(0, -600));

  // A wheel notch on the bar: half the travel back, and the content follows through the bar's event.
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.SetEventObject(bar);
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  bar->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_FLOAT_EQ(bar->GetPosition(), 0.5f);
  EXPECT_EQ(inner->GetPosition(), wxPoint(0, -300));
}

TEST_F(CJIXScrolledTest, ShortContentHidesTheBarAndStaysAtTheTop)
{
  Build(wxSize(150, 300), true);
  CJIXScrollBar* bar = scrolled->GetBar();
  EXPECT_FLOAT_EQ(bar->GetThumbFraction(), 1.0f);
  EXPECT_EQ(bar->GetRect(), wxRect(150, 0, 0, 400));
  bar->SetPosition(1);
  scrolled->Layout();
  EXPECT_EQ(inner->GetPosition(), wxPoint(0, 0));
  EXPECT_EQ(scrolled->GetMinSize().x, 150);
}

TEST_F(CJIXScrolledTest, AHorizontalBarStandsBelowAWideContent)
{
  Build(wxSize(1000, 120), false);
  CJIXScrollBar* bar = scrolled->GetBar();
  EXPECT_FALSE(bar->IsVertical());
  EXPECT_FLOAT_EQ(bar->GetThumbFraction(), 0.4f);
  EXPECT_EQ(bar->GetRect(), wxRect(0, 120 + 3, 400, 10));
  EXPECT_EQ(scrolled->GetMinSize().y, 120 + 10 + 3);
  EXPECT_EQ(scrolled->GetEffectiveMinSize().x, 0);
  bar->SetPosition(0.25f);
  scrolled->ScrollContent();
  EXPECT_EQ(inner->GetPosition(), wxPoint(-150, 0));
}
