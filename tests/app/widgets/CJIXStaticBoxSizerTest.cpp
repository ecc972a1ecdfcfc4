// The titled group box: the room its title takes, its rows, and what it paints.
#include "app/widgets/CJIXStaticBoxSizer.h"

#include "app/widgets/CJIXWidgets.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>

namespace {

using CJIXStaticBoxSizerTest = widgettest::CControlTest;

}

// Builds group boxes on the fixture's panel and checks their layout through the main sizer and
// their look by drawing into a bitmap. A title adds a row above the content and sets the least
// width once, so a later, longer title does not widen the box. Child windows start on the panel
// and move into the box when they are added as rows.
TEST_F(CJIXStaticBoxSizerTest, ATitleTakesARowAndKeepsTheBoxAsWideAsTheFirstTitle)
{
  auto* blank = new CJIXStaticBoxSizer(wxVERTICAL, panel, " ", 3, 0);
  EXPECT_EQ(blank->GetTitle(), "");
  EXPECT_EQ(blank->GetMainSizer()->GetItemCount(), 1u);

  auto* box = new CJIXStaticBoxSizer(wxVERTICAL, panel, "Options", 3, 1);
  ASSERT_EQ(box->GetMainSizer()->GetItemCount(), 3u);
  const wxSize letter = box->GetTextExtent("A");
  // The size_t cast picks the lookup by index; a plain 0 could also mean a null window or sizer
  // pointer.
  EXPECT_EQ(box->GetMainSizer()->GetItem(size_t(0))->GetMinSize().y, letter.y + 2);
  const int minimum = box->GetBestSize().x;
  EXPECT_EQ(minimum, box->GetTextExtent("Options").x + 8);
  box->SetTitle("A much longer title than before");
  EXPECT_EQ(box->GetTitle(), "A much longer title than before");
  // wxWidgets caches the best size, so without this the next check could just read back the old
  // result.
  box->InvalidateBestSize();
  EXPECT_EQ(box->GetBestSize().x, minimum);

  // Rows are reparented and can be hidden one by one.
  auto* first = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 20));
  auto* second = new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(40, 20));
  box->Add(first, 0, 0, 0);
  box->Add(second, 0, 0, 0);
  EXPECT_EQ(first->GetParent(), box);
  // The index counts the added rows and not the title's: 1 is the second window.
  box->Show(size_t(1), false);
  EXPECT_FALSE(second->IsShown());
  EXPECT_TRUE(first->IsShown());
}

TEST_F(CJIXStaticBoxSizerTest, TheTitleBandHasTheParentsColourAndARuleAfterTheTitle)
{
  auto* box = new CJIXStaticBoxSizer(wxVERTICAL, panel, "Grid", 3, 0);
  box->SetBackgroundColour(wxColour(60, 60, 60));
  box->SetSize(200, 80);
  wxBitmap bitmap(200, 80, 24);
  {
    // The inner block ends the DC's life, which releases the bitmap before it is converted.
    wxMemoryDC dc(bitmap);
    // A new bitmap's pixels are undefined; on black, a spot that Draw leaves untouched cannot pass
    // for a painted one.
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    box->Draw(dc);
  }
  const wxImage image = bitmap.ConvertToImage();
  const wxSize title = box->GetTextExtent("Grid");
  EXPECT_EQ(widgettest::At(image, 198, 0), panel->GetBackgroundColour());
  // x = 190 lies well to the right of the short title, so this pixel belongs to the rule and not
  // to a letter.
  EXPECT_EQ(widgettest::At(image, 190, title.y - 2), CJIXWidgets::Lightness(wxColour(60, 60, 60), 105));
}
