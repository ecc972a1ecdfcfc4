// The fall-off circle of proportional editing under real input (XTest through the toolkit's
// simulator, on a virtual screen of its own): with a transform tool it shows in the UV view only
// while the Tab key is held there, and with the Select tool without it.
#include "app/panels/CFeatureProportionalEdit.h"

#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/viewport/CFeatureViewport.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cmath>
#include <vector>

namespace {

using E = CEditMode;

class CFeatureProportionalEditInputTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    h.app.RegCustom(JIXID_CUSTOM_PROPORTIONAL_EDIT_UI, "JIXID_CUSTOM_PROPORTIONAL_EDIT_UI",
                    std::make_unique<CFeatureProportionalEdit>());
    paneltest::RegisterViewports(h);
    m_frame = new wxFrame(nullptr, wxID_ANY, "UV view", wxPoint(0, 0), wxDefaultSize);
    ASSERT_NO_FATAL_FAILURE(paneltest::ShowViewport(m_frame, false, wxSize(640, 480), 300, canvas, &view));
    viewtest::Set(h, "Vars.Proportional.Enabled", NJIX::CRef(true));
    viewtest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(int(E::ELEMENT_POINT)));
  }
  void TearDown() override
  {
    viewtest::CloseView(m_frame);
  }
  void Deliver()
  {
    for (int i = 0; i < 20; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
    ASSERT_TRUE(h.Drain());
  }
  // The painted row through the pointer.
  std::vector<viewtest::Pixel> Row()
  {
    const wxSize size = canvas->GetPixelSize();
    const int y = size.y - int(std::lround(canvas->currentMouse.y));
    return viewtest::Painted(*canvas, 0, y, size.x, 1);
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureViewport::CWindowViewport* view = nullptr;
  CGLCanvas* canvas = nullptr;
  wxUIActionSimulator sim;

private:
  wxFrame* m_frame = nullptr;
};

}

TEST_F(CFeatureProportionalEditInputTest, WithATransformToolTheCircleShowsOnlyWhileTabIsHeld)
{
  viewtest::Set(h, "Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_TRANSFORM)));
  const wxSize client = canvas->GetClientSize();
  sim.MouseMove(canvas->ClientToScreen(wxPoint(client.x / 2, client.y / 2)));
  Deliver();
  canvas->SetFocus();
  Deliver();
  ASSERT_TRUE(canvas->HasFocusOrCapture());
  ASSERT_EQ(canvas->currentMouse.x, client.x / 2) << "the pointer did not reach the view";
  const std::vector<viewtest::Pixel> plain = Row();

  sim.KeyDown(WXK_TAB);
  Deliver();
  ASSERT_EQ(view->GetFeature().GetLastKeyCode(), WXK_TAB);
  const std::vector<int> held = viewtest::Differing(plain, Row());
  EXPECT_FALSE(held.empty()) << "no circle while Tab is held";
  // The default distance, 0.5 in screen space: a quarter of the view's width from the pointer.
  for (const int at : held)
    EXPECT_LE(std::abs(std::abs(at - client.x / 2) - client.x / 4), 1) << at;

  sim.KeyUp(WXK_TAB);
  Deliver();
  EXPECT_EQ(view->GetFeature().GetLastKeyCode(), 0);
  EXPECT_TRUE(viewtest::Differing(plain, Row()).empty()) << "the circle stayed after Tab was released";

  // The Select tool needs no key.
  viewtest::Set(h, "Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_SELECT)));
  EXPECT_EQ(viewtest::Differing(plain, Row()), held);
}
