// The scroll bar driven by the pointer: its drag, its thumb's look and the events it sends.
#include "app/widgets/CJIXScrollBar.h"

#include "app/widgets/CJIXWidgets.h"
#include "app/widgets/NJIXLayout.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <vector>

namespace {

class CJIXScrollBarTest : public widgettest::CControlTest {
protected:
  CJIXScrollBarTest()
  {
    frame->SetSize(300, 600);
    bar = new CJIXScrollBar(panel, 77, wxVERTICAL, wxSize(10, 400));
    // Half the content shown: 200 pixels of travel, exact in single precision.
    bar->SetThumbFraction(0.5f);
    const auto record = [this](wxScrollEvent& event) {
      scrolls.push_back({event.GetEventType(), event.GetId(), event.GetPosition()});
    };
    panel->Bind(wxEVT_SCROLL_THUMBTRACK, record);
    panel->Bind(wxEVT_SCROLL_CHANGED, record);
  }
  void Send(wxEventType type, int y, bool leftDown)
  {
    wxMouseEvent event(type);
    event.SetEventObject(bar);
    event.SetPosition(wxPoint(5, y));
    event.SetLeftDown(leftDown);
    bar->GetEventHandler()->ProcessEvent(event);
  }
  wxColour Thumb()
  {
    wxBitmap bitmap(10, 400, 24);
    {
      wxMemoryDC dc(bitmap);
      bar->Draw(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    // The thumb at position p starts at 0.5 x p x 400.
    return widgettest::At(image, 5, NJIXLayout::ThumbStart(0.5f, bar->GetPosition(), 400) + 1);
  }

  CJIXScrollBar* bar = nullptr;
  std::vector<widgettest::CSent> scrolls;
};

}

TEST_F(CJIXScrollBarTest, ADragSendsThumbTracksAndAChangeAtTheEnd)
{
  const wxColour idle = Thumb();
  EXPECT_EQ(idle, CJIXWidgets::Lightness(bar->GetBackgroundColour(), 110));
  Send(wxEVT_LEFT_DOWN, 100, true);
  EXPECT_TRUE(bar->IsDragging());
  Send(wxEVT_MOTION, 200, true);
  EXPECT_FLOAT_EQ(bar->GetPosition(), 0.5f);
  EXPECT_EQ(Thumb(), CJIXWidgets::Lightness(bar->GetBackgroundColour(), 120));
  Send(wxEVT_MOTION, 900, true);
  EXPECT_FLOAT_EQ(bar->GetPosition(), 1.0f);
  Send(wxEVT_LEFT_UP, 900, false);
  EXPECT_FALSE(bar->IsDragging());
  EXPECT_FALSE(bar->HasCapture());
  const std::vector<widgettest::CSent> expected = {
      {wxEVT_SCROLL_THUMBTRACK, 77, 200}, {wxEVT_SCROLL_THUMBTRACK, 77, 400}, {wxEVT_SCROLL_CHANGED, 77, 400}};
  EXPECT_EQ(scrolls, expected);
  // Motion without the button sends nothing.
  Send(wxEVT_MOTION, 100, false);
  EXPECT_EQ(scrolls.size(), expected.size());
}
