// The UV side panel under real mouse input (Xvfb, the toolkit's input simulator): a click on a
// collapsed section's title bar opens it, a second one closes it again.
#include "app/panels/CFeatureUVPanel.h"

#include "app/commands/NCommandTable.h"
#include "app/widgets/CJIXPanel.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace {

class CFeatureUVPanelRealInputTest : public ::testing::Test {
protected:
  CFeatureUVPanelRealInputTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = static_cast<CFeatureUVPanel*>(&h.app.RegCustom(
        JIXID_CUSTOM_UV_PANEL_UI, "JIXID_CUSTOM_UV_PANEL_UI",
        std::make_unique<CFeatureUVPanel>(nullptr, JIXID_CUSTOM_UV_PANEL_UI)));
    frame = new wxFrame(nullptr, wxID_ANY, "UV", wxPoint(0, 0), wxDefaultSize);
    window = panel->CreateWindow(frame, JIXID_CUSTOM_UV_PANEL_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->SetClientSize(1200, 700);
    frame->Show();
    frame->Raise();
    // The refresh after a command hides the collapsed sections' contents.
    layouttest::Set(h, "!", NJIX::CRef(NJIX::VT_NONE));
    Refresh();
  }
  ~CFeatureUVPanelRealInputTest() override
  {
    frame->Destroy();
    wxYield();
  }
  static void Settle()
  {
    for (int i = 0; i < 30; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
  }
  // Runs what the clicks queued, then the refresh shows or hides the contents and the panel lays out.
  void Refresh()
  {
    Settle();
    ASSERT_TRUE(h.Drain());
    window->Layout();
    Settle();
  }
  // A left click in the title bar of `section`, a few pixels in from its top left corner.
  void ClickTitle(CJIXPanel& section)
  {
    wxUIActionSimulator sim;
    sim.MouseMove(section.ClientToScreen(wxPoint(6, 6)));
    Settle();
    sim.MouseClick();
    Refresh();
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureUVPanel* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeatureUVPanelRealInputTest, AClickOnACollapsedSectionsTitleOpensItAndASecondClosesIt)
{
  CJIXPanel* section = panel->GetSection(JIXID_CUSTOM_MULTI_TILE_UI);
  ASSERT_NE(section, nullptr);
  wxWindow* columns = frame->FindWindow(int(JIXID_MULTI_TILE_NBU_UI));
  ASSERT_NE(columns, nullptr);
  ASSERT_FALSE(h.app.GetPrefs().GetBool("UI.Display.MultiTile"));
  ASSERT_FALSE(columns->IsShownOnScreen());

  ClickTitle(*section);
  EXPECT_TRUE(h.app.GetPrefs().GetBool("UI.Display.MultiTile"));
  EXPECT_TRUE(columns->IsShownOnScreen());
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "JixSet({Path=\"Prefs.UI.Display.MultiTile\", Value=true})\n");

  ClickTitle(*section);
  EXPECT_FALSE(h.app.GetPrefs().GetBool("UI.Display.MultiTile"));
  EXPECT_FALSE(columns->IsShownOnScreen());
}
