// The splitter: where the panes and the sash lie, how a drag moves the split and where it stops,
// and what hiding a pane does.
#include "app/widgets/CJIXSplitterPanel.h"

#include "app/widgets/CJIXWidgets.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <cstdlib>

namespace {

class CJIXSplitterPanelTest : public widgettest::CControlTest {
protected:
  CJIXSplitterPanelTest()
  {
    splitter = new CJIXSplitterPanel(panel, wxID_ANY, wxHORIZONTAL, "", wxPoint(0, 0), wxSize(500, 300));
    first = new wxWindow(splitter, wxID_ANY);
    second = new wxWindow(panel, wxID_ANY);
    splitter->SetPanes(first, second);
    splitter->Layout();
  }

  static wxMouseEvent Event(wxWindow* window, wxEventType type, int x, bool leftDown)
  {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetPosition(wxPoint(x, 5));
    event.SetLeftDown(leftDown);
    return event;
  }
  void Sash(wxEventType type, int x, bool leftDown)
  {
    wxMouseEvent event = Event(splitter->GetSash(), type, x, leftDown);
    splitter->GetSash()->GetEventHandler()->ProcessEvent(event);
  }

  CJIXSplitterPanel* splitter = nullptr;
  wxWindow* first = nullptr;
  wxWindow* second = nullptr;
};

}

TEST_F(CJIXSplitterPanelTest, AFiveHundredPixelSplitterGivesTheSashTheMiddleTenPixels)
{
  EXPECT_EQ(second->GetParent(), splitter); // handed over, so reparented
  EXPECT_EQ(first->GetRect(), wxRect(0, 0, 245, 300));
  EXPECT_EQ(splitter->GetSash()->GetRect(), wxRect(245, 0, 10, 300));
  EXPECT_EQ(second->GetRect(), wxRect(255, 0, 245, 300));

  // Hiding a pane gives the other the whole splitter; showing it again brings the split back.
  second->Hide();
  splitter->Layout();
  EXPECT_EQ(first->GetRect(), wxRect(0, 0, 500, 300));
  EXPECT_EQ(splitter->GetSash()->GetSize(), wxSize(0, 0));
  second->Show();
  splitter->Layout();
  EXPECT_EQ(second->GetRect(), wxRect(255, 0, 245, 300));

  // A resize keeps the fraction.
  splitter->SetSize(800, 300);
  splitter->Layout();
  EXPECT_EQ(first->GetRect(), wxRect(0, 0, 395, 300));
}

TEST_F(CJIXSplitterPanelTest, DraggingTheSashMovesTheSplitUpToFortyPixelsFromEitherEnd)
{
  Sash(wxEVT_ENTER_WINDOW, 5, false);
  EXPECT_TRUE(splitter->IsHovering());
  Sash(wxEVT_LEFT_DOWN, 5, true);
  EXPECT_TRUE(splitter->IsDragging());
  EXPECT_FLOAT_EQ(splitter->GetSplitFraction(), 0.5f);
  // The pointer is in the sash's coordinates: 105 right of the sash is 350 in the splitter.
  Sash(wxEVT_MOTION, 105, true);
  EXPECT_FLOAT_EQ(splitter->GetSplitFraction(), 350.0f / 500);
  EXPECT_EQ(first->GetRect(), wxRect(0, 0, 345, 300));
  Sash(wxEVT_MOTION, -1000, true);
  EXPECT_FLOAT_EQ(splitter->GetSplitFraction(), 40.0f / 500);
  EXPECT_EQ(first->GetSize().x, 35);
  // Leaving with the button held goes on dragging.
  Sash(wxEVT_LEAVE_WINDOW, 1000, true);
  EXPECT_FLOAT_EQ(splitter->GetSplitFraction(), 460.0f / 500);
  Sash(wxEVT_LEFT_UP, 0, false);
  EXPECT_FALSE(splitter->IsDragging());
  EXPECT_FALSE(splitter->GetSash()->HasCapture());
  // Motion without the button changes nothing.
  Sash(wxEVT_MOTION, -1000, false);
  EXPECT_FLOAT_EQ(splitter->GetSplitFraction(), 460.0f / 500);
}

TEST_F(CJIXSplitterPanelTest, AVerticalSplitterStacksThePanesAndDrawsAHorizontalSash)
{
  auto* stacked = new CJIXSplitterPanel(panel, wxID_ANY, wxVERTICAL, "", wxPoint(0, 0), wxSize(200, 300));
  auto* top = new wxWindow(stacked, wxID_ANY);
  auto* bottom = new wxWindow(stacked, wxID_ANY);
  stacked->SetPanes(top, bottom);
  stacked->Layout();
  EXPECT_EQ(top->GetRect(), wxRect(0, 0, 200, 145));
  EXPECT_EQ(stacked->GetSash()->GetRect(), wxRect(0, 145, 200, 10));
  EXPECT_EQ(bottom->GetRect(), wxRect(0, 155, 200, 145));

  // The line is brightest at the centre and fades to the parent's background at both ends.
  const wxSize size = stacked->GetSash()->GetSize();
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    stacked->DrawSash(dc);
  }
  const wxImage image = bitmap.ConvertToImage();
  const wxColour line = CJIXWidgets::Lightness(CJIXWidgets::BrandColour(), 50);
  const wxColour centre = widgettest::At(image, size.x / 2 - 1, 4);
  EXPECT_LE(std::abs(centre.Red() - line.Red()), 12);
  EXPECT_LE(std::abs(centre.Green() - line.Green()), 12);
  const wxColour end = widgettest::At(image, 0, 4);
  EXPECT_LE(std::abs(end.Red() - panel->GetBackgroundColour().Red()), 12);
  // Off the two-pixel line: the splitter's background.
  EXPECT_EQ(widgettest::At(image, size.x / 2, 0), stacked->GetBackgroundColour());
}
