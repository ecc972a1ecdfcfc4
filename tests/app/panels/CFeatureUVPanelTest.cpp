// The UV side panel on a screen (Xvfb in CI) over the real command table: what it registers and in
// which order, the UV view over the wrapping row of its four sections, the sections collapsing with
// their preferences, wrapping when the side narrows, and each section's help button.
#include "app/panels/CFeatureUVPanel.h"

#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrollBar.h"
#include "app/widgets/CJIXScrolled.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>
#include <wx/wrapsizer.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apptest::CAppHarness;

const std::vector<JIXIDS> kSections = {JIXID_CUSTOM_TRANSFORM_UI, JIXID_CUSTOM_GRID_UI,
                                       JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, JIXID_CUSTOM_MULTI_TILE_UI};
const char* const kKeys[] = {"Transform", "Grid", "TileSizeOffset", "MultiTile"};

class CFeatureUVPanelTest : public ::testing::Test {
protected:
  CFeatureUVPanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    before = h.app.GetChildrenOrder().size();
    panel = static_cast<CFeatureUVPanel*>(&h.app.RegCustom(
        JIXID_CUSTOM_UV_PANEL_UI, "JIXID_CUSTOM_UV_PANEL_UI",
        std::make_unique<CFeatureUVPanel>(nullptr, JIXID_CUSTOM_UV_PANEL_UI)));
  }
  ~CFeatureUVPanelTest() override
  {
    if (frame != nullptr)
      frame->Destroy();
    wxYield();
  }
  // The panel's window alone in a frame of that client size.
  void Build(const wxSize& client)
  {
    frame = new wxFrame(nullptr, wxID_ANY, "UV", wxPoint(0, 0), wxDefaultSize);
    window = panel->CreateWindow(frame, JIXID_CUSTOM_UV_PANEL_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->SetClientSize(client);
    frame->Show();
    // The refresh after a command shows and hides the sections' contents.
    layouttest::Set(h, "!", NJIX::CRef(NJIX::VT_NONE));
    window->Layout();
    Settle();
  }
  void Resize(const wxSize& client)
  {
    frame->SetClientSize(client);
    frame->Layout();
    Settle();
  }
  static void Settle()
  {
    for (int i = 0; i < 20; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
  }
  void Expand(int section, bool on)
  {
    layouttest::Set(h, std::string("Prefs.UI.Display.") + kKeys[section], NJIX::CRef(on));
    window->Layout();
    Settle();
  }
  wxWindow* View() const { return CFeatureViewport::Find(false)->GetCanvas()->GetParent(); }
  // The top edges of the four sections, on the screen.
  std::set<int> SectionRows() const
  {
    std::set<int> rows;
    for (const JIXIDS id : kSections)
      rows.insert(panel->GetSection(id)->GetScreenPosition().y);
    return rows;
  }
  int ViewBottom() const { return View()->GetScreenRect().GetBottom(); }

  apptest::CTempHome home;
  CAppHarness h;
  std::size_t before = 0;
  CFeatureUVPanel* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeatureUVPanelTest, RegistersTheViewThenEachSectionWithItsToggleOnTheRoot)
{
  const std::vector<JIXIDS> expected = {
      JIXID_CUSTOM_CANVAS_UV,     JIXID_CUSTOM_TRANSFORM_UI,
      JIXID_SHOW_CUSTOM_TRANSFORM_UI, JIXID_CUSTOM_GRID_UI,
      JIXID_SHOW_CUSTOM_GRID_UI,  JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI,
      JIXID_SHOW_CUSTOM_TILE_UV_SIZE_AND_OFFSET_UI, JIXID_CUSTOM_MULTI_TILE_UI,
      JIXID_SHOW_CUSTOM_MULTI_TILE_UI, JIXID_CUSTOM_UV_PANEL_UI};
  const std::vector<JIXIDS>& order = h.app.GetChildrenOrder();
  ASSERT_EQ(order.size(), before + expected.size());
  EXPECT_EQ(std::vector<JIXIDS>(order.begin() + std::ptrdiff_t(before), order.end()), expected);
  // The view is the application's UV view before any window exists.
  ASSERT_NE(CFeatureViewport::Find(false), nullptr);
  EXPECT_FALSE(CFeatureViewport::Find(false)->Is3D());
  EXPECT_EQ(CFeatureViewport::Find(false)->GetCanvas(), nullptr);
  EXPECT_EQ(panel->GetChildrenFeats().size(), 0u) << "the sections belong to the root, not the panel";

  struct CToggle {
    JIXIDS id;
    const char* label;
    const char* help;
    const char* path;
  };
  const CToggle toggles[] = {
      {JIXID_SHOW_CUSTOM_TRANSFORM_UI, "Expand Transform Panel", "Expand Transform Panel.", "Prefs.UI.Display.Transform"},
      {JIXID_SHOW_CUSTOM_GRID_UI, "Expand Grid Panel", "Expand grid panel.", "Prefs.UI.Display.Grid"},
      {JIXID_SHOW_CUSTOM_TILE_UV_SIZE_AND_OFFSET_UI, "Expand Tile Size and Offset Panel",
       "Expand Tile size and offset Panel.", "Prefs.UI.Display.TileSizeOffset"},
      {JIXID_SHOW_CUSTOM_MULTI_TILE_UI, "Expand Multi-Tile Panel", "Expand multi-tile panel.",
       "Prefs.UI.Display.MultiTile"},
  };
  for (const CToggle& t : toggles) {
    SCOPED_TRACE(t.label);
    const CFeature& toggle = h.app.GetFeat(t.id);
    EXPECT_EQ(toggle.GetKind(), CFeature::TYPE_TOGGLE);
    EXPECT_EQ(toggle.GetLabel(), t.label);
    EXPECT_EQ(toggle.GetHelp(), t.help);
    EXPECT_TRUE(toggle.GetHotkey().empty());
    const auto* binder = dynamic_cast<const CBinder*>(toggle.GetValueBinder().Ptr());
    ASSERT_NE(binder, nullptr);
    EXPECT_EQ(binder->GetBoundPath(), t.path);
    EXPECT_FALSE(binder->HasFixed());
  }
}

TEST_F(CFeatureUVPanelTest, TheViewSitsOverTheWrappingRowOfTheFourSections)
{
  Build(wxSize(1400, 700));
  wxSizer* column = window->GetSizer();
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->GetItemCount(), 2u);
  wxSizerItem* view = column->GetItem(std::size_t(0));
  EXPECT_EQ(view->GetWindow(), View());
  EXPECT_EQ(view->GetProportion(), 1);
  EXPECT_EQ(view->GetFlag(), wxEXPAND | wxBOTTOM);
  EXPECT_EQ(view->GetBorder(), 7);
  // Under it, the scrolled area of the sections at the height they are given.
  EXPECT_EQ(column->GetItem(std::size_t(1))->GetProportion(), 0);
  CJIXScrolled* area = panel->GetSectionsArea();
  ASSERT_NE(area, nullptr);
  EXPECT_NE(column->GetItem(std::size_t(1))->GetSizer()->GetItem(area), nullptr);
  auto* row = dynamic_cast<wxWrapSizer*>(area->GetContent()->GetSizer());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->GetItemCount(), kSections.size());
  const char* const titles[] = {"Transform", "Grid & Snap", "UV Tile", "Multi-Tile"};
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    wxSizerItem* item = row->GetItem(i);
    CJIXPanel* section = panel->GetSection(kSections[i]);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(item->GetWindow(), section);
    const bool last = i + 1 == kSections.size();
    EXPECT_EQ(item->GetFlag(), last ? wxEXPAND : wxEXPAND | wxRIGHT);
    EXPECT_EQ(item->GetBorder(), last ? 0 : 7);
    EXPECT_EQ(section->GetTitle(), titles[i]);
  }
  // Wide enough: one line under the view, which takes the height left; nothing to scroll.
  EXPECT_EQ(SectionRows().size(), 1u);
  EXPECT_EQ(area->GetBar()->GetThumbFraction(), 1.0f);
  EXPECT_GT(View()->GetSize().y, 300);
  EXPECT_LT(ViewBottom(), panel->GetSection(kSections[0])->GetScreenPosition().y);
}

TEST_F(CFeatureUVPanelTest, SectionsCollapseWithTheirPreferencesAndWrapWhenTheSideNarrows)
{
  for (int section = 0; section < 4; ++section)
    layouttest::Set(h, std::string("Prefs.UI.Display.") + kKeys[section], NJIX::CRef(section == 2));
  Build(wxSize(1400, 700));
  // Only the UV tile section is open: its fields show, the others' contents do not.
  EXPECT_TRUE(frame->FindWindow(int(JIXID_UV_TILE_SIZE_U_UI))->IsShownOnScreen());
  EXPECT_FALSE(frame->FindWindow(int(JIXID_MULTI_TILE_NBU_UI))->IsShownOnScreen());
  const int openView = View()->GetSize().y;

  Expand(2, false);
  EXPECT_FALSE(frame->FindWindow(int(JIXID_UV_TILE_SIZE_U_UI))->IsShownOnScreen());
  // All four closed: title bars only, and the view takes the height they gave up.
  EXPECT_GT(View()->GetSize().y, openView);
  for (const JIXIDS id : kSections)
    EXPECT_LT(panel->GetSection(id)->GetSize().y, 40) << NJixIds::MacroName(id);

  Expand(3, true);
  EXPECT_TRUE(frame->FindWindow(int(JIXID_MULTI_TILE_NBU_UI))->IsShownOnScreen());
  EXPECT_TRUE(frame->FindWindow(int(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE))->IsShownOnScreen());

  // Narrow: the sections wrap onto further lines under the view; wide again: back on one line.
  EXPECT_EQ(SectionRows().size(), 1u);
  Resize(wxSize(260, 700));
  EXPECT_GT(SectionRows().size(), 1u);
  for (const JIXIDS id : kSections)
    EXPECT_GT(panel->GetSection(id)->GetScreenPosition().y, ViewBottom()) << NJixIds::MacroName(id);
  Resize(wxSize(1400, 700));
  EXPECT_EQ(SectionRows().size(), 1u);
}

TEST_F(CFeatureUVPanelTest, EachSectionsHelpButtonOpensTheHelpOfItsOwnFeature)
{
  Build(wxSize(1400, 700));
  for (const JIXIDS id : kSections) {
    CFeature& feature = h.app.SetFeat(id);
    SCOPED_TRACE(feature.GetLabel());
    // The "?" button in the section's title is one of the feature's own windows.
    CJIXButton* help = nullptr;
    for (const CFeature::CCreatedWindow& created : feature.CreatedWindows())
      if (auto* button = dynamic_cast<CJIXButton*>(static_cast<wxWindow*>(const_cast<void*>(created.window)));
          button != nullptr && button->GetLabelText() == "?" && panel->GetSection(id)->IsDescendant(button))
        help = button;
    ASSERT_NE(help, nullptr);
    const std::size_t events = h.port.Events().size();
    wxCommandEvent click(wxEVT_BUTTON, help->GetId());
    click.SetEventObject(help);
    help->ProcessWindowEvent(click);
    const auto after = h.port.Events();
    ASSERT_EQ(after.size(), events + 1);
    const std::string prefix = "Browse file://";
    ASSERT_EQ(after.back().rfind(prefix, 0), 0u) << after.back();
    std::ifstream page(after.back().substr(prefix.size()));
    std::stringstream text;
    text << page.rdbuf();
    EXPECT_NE(text.str().find(feature.GetHelp().substr(0, 40)), std::string::npos);
  }
}
