// The scrolled container on a tall, a short and a wide content: the thumb's share, where the bar
// stands, where the content moves for a scroll position, and the wheel's route from the bar to the
// content.
#include "app/widgets/CJIXScrolled.h"

#include "app/widgets/CJIXScrollBar.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include <vector>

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

// A horizontal bar of wrapping items (three of 150 x 100 in 400 pixels): two rows without a scroll
// when rows are allowed and the window has the room, else the one row, scrolled.
TEST_F(CJIXScrolledTest, WrappingItemsFillRowsBeforeTheBarScrolls)
{
  struct CCase {
    const char* name;
    int rows;
    int leastWindowHeight;
    bool wraps;
  };
  for (const CCase& c : {CCase{"no wrapping", 0, 0, false}, CCase{"two rows allowed", 2, 0, true},
                         CCase{"one row allowed", 1, 0, false}, CCase{"window too low", 2, 100000, false}}) {
    SCOPED_TRACE(c.name);
    scrolled = new CJIXScrolled(panel, wxID_ANY, wxVERTICAL, wxPoint(0, 0), wxSize(400, 300));
    scrolled->SetVertical(false);
    scrolled->SetWrapRows(c.rows, c.leastWindowHeight);
    inner = new wxPanel(scrolled, wxID_ANY);
    auto* sizer = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    std::vector<wxWindow*> items;
    for (int i = 0; i < 3; ++i) {
      items.push_back(new wxWindow(inner, wxID_ANY, wxDefaultPosition, wxSize(150, 100)));
      sizer->Add(items.back());
    }
    inner->SetSizer(sizer);
    scrolled->AttachContent(inner);
    scrolled->Layout();
    if (c.wraps) {
      EXPECT_EQ(inner->GetSize(), wxSize(400, 200));
      EXPECT_FLOAT_EQ(scrolled->GetBar()->GetThumbFraction(), 1.0f);
      EXPECT_EQ(items[1]->GetPosition(), wxPoint(150, 0));
      EXPECT_EQ(items[2]->GetPosition(), wxPoint(0, 100));
      EXPECT_EQ(scrolled->GetMinSize().y, 200);
    } else {
      EXPECT_EQ(inner->GetSize(), wxSize(450, 100));
      EXPECT_LT(scrolled->GetBar()->GetThumbFraction(), 1.0f);
      EXPECT_EQ(items[2]->GetPosition(), wxPoint(300, 0));
    }
    scrolled->Destroy();
  }
}
