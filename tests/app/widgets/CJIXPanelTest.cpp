// The expandable panel: what each style builds in the title row, which sizer a child goes to, and
// what it paints expanded, collapsed and with a follow text.
#include "app/widgets/CJIXPanel.h"

#include "app/widgets/CJIXToggleButton.h"
#include "app/widgets/CJIXWidgets.h"
#include "lib/core/CRef.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

namespace {

class CJIXPanelTest : public widgettest::CControlTest {
protected:
  CJIXPanelTest() { h.app.RegisterFeatures(); }
  // The panels go while the features their toggles reach exist.
  ~CJIXPanelTest() override { panel->DestroyChildren(); }

  CJIXPanel* Make(int style, const wxString& title = "Layout")
  {
    return new CJIXPanel(wxVERTICAL, panel, title, JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI, style, wxALL | wxEXPAND, 0);
  }
  // The panel laid out at 200 x 120 and painted.
  static wxImage Paint(CJIXPanel* made)
  {
    made->SetSize(200, 120);
    made->Layout();
    wxBitmap bitmap(200, 120, 24);
    {
      wxMemoryDC dc(bitmap);
      made->Draw(dc);
    }
    return bitmap.ConvertToImage();
  }
  wxColour Band() const { return CJIXWidgets::Lightness(panel->GetBackgroundColour(), 88); }

  apptest::CAppHarness h;
};

}

TEST_F(CJIXPanelTest, TheStyleDecidesTheTitleStrutAndTheExpandToggle)
{
  struct CCase {
    int style;
    bool strut;
    bool toggle;
  };
  const CCase cases[] = {{0, true, true}, {8, true, true}, {0x20, true, true},
                         {4, false, false}, {0x10, true, false}, {0x14, false, false}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.style);
    CJIXPanel* made = Make(c.style);
    EXPECT_EQ(made->GetTitleStrut() != nullptr, c.strut);
    EXPECT_EQ(made->GetExpandToggle() != nullptr, c.toggle);
    if (c.strut) {
      // The title row is at least the font's letter height plus 8.
      wxClientDC dc(made);
      dc.SetFont(made->GetFont());
      EXPECT_EQ(made->GetTitleStrut()->GetMinSize().y, dc.GetTextExtent("A").y + 8);
    }
    if (c.toggle) {
      EXPECT_EQ(made->GetExpandToggle()->GetId(), JIXID_VIEWPORT_TEXTURE_DECAL_ENABLE_UI);
      EXPECT_FALSE(made->GetExpandToggle()->IsShown());
    }
    // A press on the panel reaches the toggle when there is one; otherwise nobody takes it.
    EXPECT_EQ(Mouse(made, wxEVT_LEFT_DCLICK), c.toggle);
    // The panel's font is its parent's at 1.2 times the size.
    EXPECT_NEAR(made->GetFont().GetFractionalPointSize(), panel->GetFont().GetFractionalPointSize() * 1.2, 0.01);
  }
}

TEST_F(CJIXPanelTest, ChildrenGoToTheSizerTheirVisibilityNames)
{
  CJIXPanel* made = Make(CJIXPanel::STYLE_NO_TOGGLE);
  struct CCase {
    int visibility;
    wxBoxSizer* sizer;
  };
  const CCase cases[] = {{CJIXPanel::VISIBILITY_CONTENT, made->GetContentSizer()},
                         {CJIXPanel::VISIBILITY_TOP, made->GetTopSizer()},
                         {CJIXPanel::VISIBILITY_BOTTOM, made->GetBottomSizer()},
                         {5, made->GetTopSizer()}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.visibility);
    auto* child = new wxWindow(panel, wxID_ANY);
    made->Add(child, 0, 0, 0, c.visibility);
    EXPECT_EQ(child->GetParent(), made);
    EXPECT_NE(c.sizer->GetItem(child), nullptr);
  }
  // A sizer's windows, nested ones too, are reparented; spacers are left alone.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  auto* deep = new wxWindow(panel, wxID_ANY);
  inner->Add(deep);
  row->AddSpacer(4);
  row->Add(inner);
  made->Add(row, 0, 0, 0, CJIXPanel::VISIBILITY_CONTENT);
  EXPECT_EQ(deep->GetParent(), made);
  auto* help = new wxWindow(panel, wxID_ANY);
  made->AddInTitle(help, 0, 0, 0);
  EXPECT_EQ(help->GetParent(), made);
  EXPECT_NE(made->GetTitleSizer()->GetItem(help), nullptr);
}

TEST_F(CJIXPanelTest, TheTitleBandIsDarkerAndACollapsedStripIsBandAllOver)
{
  CJIXPanel* expanded = Make(CJIXPanel::STYLE_COLLAPSED_STRIP);
  const int band = expanded->GetTitleStrut()->GetMinSize().y;
  // No bound value: drawn expanded.
  wxImage image = Paint(expanded);
  EXPECT_EQ(widgettest::At(image, 190, 1), Band());
  EXPECT_EQ(widgettest::At(image, 190, band + 10), expanded->GetBackgroundColour());

  expanded->SetBoundValue(NJIX::CRef(false));
  image = Paint(expanded);
  EXPECT_FALSE(expanded->IsExpanded());
  EXPECT_EQ(widgettest::At(image, 190, band + 10), Band());
  EXPECT_EQ(widgettest::At(image, 190, 110), Band());

  // Without the strip style a false value changes nothing in the look.
  CJIXPanel* plain = Make(CJIXPanel::STYLE_DEFAULT);
  plain->SetBoundValue(NJIX::CRef(false));
  EXPECT_EQ(widgettest::At(Paint(plain), 190, band + 10), plain->GetBackgroundColour());

  // A bare title row is zero high: no band.
  EXPECT_EQ(widgettest::At(Paint(Make(CJIXPanel::STYLE_BARE_TITLE, "")), 190, 1), plain->GetBackgroundColour());
}

TEST_F(CJIXPanelTest, AFollowTextIsDrawnFlushAfterTheTitleInItsColour)
{
  const auto followPixels = [&](const wxString& follow) {
    CJIXPanel* made = Make(CJIXPanel::STYLE_NO_TOGGLE, "Pack");
    made->SetTitleFollowColor(wxColour(255, 0, 0));
    made->SetTitleFollow(follow);
    EXPECT_EQ(made->GetTitleFollow(), follow);
    const wxImage image = Paint(made);
    int red = 0;
    for (int x = 0; x < image.GetWidth(); ++x)
      for (int y = 0; y < made->GetTitleSizer()->GetSize().y; ++y)
        if (image.GetRed(x, y) > 150 && image.GetGreen(x, y) < 80)
          ++red;
    return red;
  };
  EXPECT_EQ(followPixels(""), 0);
  EXPECT_GT(followPixels(" (3 islands)"), 10);
}
