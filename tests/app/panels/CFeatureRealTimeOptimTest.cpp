// The real-time optimisation panel in a test frame over the real command table: its controls follow
// the engine's switch, its changes go through the set command.
#include "app/panels/CFeatureRealTimeOptim.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/frame/CFeatureMainToolBar.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

class CFeatureRealTimeOptimTest : public ::testing::Test {
protected:
  CFeatureRealTimeOptimTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = &static_cast<CFeatureRealTimeOptim&>(h.app.RegCustom(
        JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI, "JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI", std::make_unique<CFeatureRealTimeOptim>()));
    frame = new wxFrame(nullptr, wxID_ANY, "rto");
    window = panel->CreateWindow(frame, JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    Set("!", NJIX::CRef());
  }
  ~CFeatureRealTimeOptimTest() override { frame->Destroy(); }

  void Set(const std::string& path, NJIX::CRef value)
  {
    h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), false);
    ASSERT_TRUE(h.Drain());
  }
  CFeatureWidget& Widget(JIXIDS id) { return dynamic_cast<CFeatureWidget&>(panel->SetFeat(id)); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureRealTimeOptim* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeatureRealTimeOptimTest, TheCountAndTheRestartModeWorkOnlyWhileTheEngineIsOn)
{
  auto* count = dynamic_cast<CJIXCtrlInt*>(window->FindWindow(int(JIXID_REAL_TIME_OPTIMIZE_ITE_UI)));
  wxWindow* restart = window->FindWindow(int(JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(restart, nullptr);
  // The switch is not in this window: the main window puts it in the panel's title.
  EXPECT_EQ(window->FindWindow(int(JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI)), nullptr);
  EXPECT_FALSE(h.app.GetPrefs().GetBool("Deform.RealTimeOn"));
  EXPECT_FALSE(count->GetPlusButton()->IsEnabled());
  EXPECT_FALSE(restart->IsEnabled());

  Set("Prefs.Deform.RealTimeOn", NJIX::CRef(true));
  EXPECT_TRUE(count->GetPlusButton()->IsEnabled());
  EXPECT_TRUE(restart->IsEnabled());

  // The slider ends at 10; a typed count goes up to the largest int.
  EXPECT_EQ(Widget(JIXID_REAL_TIME_OPTIMIZE_ITE_UI).intUiMaximum, 10);
  EXPECT_EQ(Widget(JIXID_REAL_TIME_OPTIMIZE_ITE_UI).intMaximum, INT_MAX);
  const std::size_t from = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  wxCommandEvent typed(wxEVT_TEXT_ENTER, int(JIXID_REAL_TIME_OPTIMIZE_ITE_UI));
  typed.SetString("2147483647");
  typed.SetEventObject(count);
  count->ProcessWindowEvent(typed);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetPrefs().GetInt("Deform.IterationsNB"), INT_MAX);

  // The restart toggle writes its preference through one set command.
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, int(JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI));
  click.SetInt(1);
  click.SetEventObject(restart);
  restart->ProcessWindowEvent(click);
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(h.app.GetPrefs().GetBool("Deform.RestartModeOn"));
  const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_EQ(lines.size(), from + 2);
  EXPECT_NE(lines.back().find("Prefs.Deform.RestartModeOn"), std::string::npos) << lines.back();
}

// The two switches name the mosaic cells their pictograms are drawn in, column first: read the other
// way round, the restart switch showed the main toolbar's Undo picture.
TEST(CFeatureRealTimeOptimIcons, TheSwitchesNameTheCellsOfTheirPictograms)
{
  const CFeatureRealTimeOptim optim;
  const CFeatureMainToolBar toolbar;
  const auto cell = [](const CFeature& panel, JIXIDS id) {
    const auto& widget = dynamic_cast<const CFeatureWidget&>(panel.GetFeat(id));
    return std::pair{widget.iconColumn, widget.iconRow};
  };
  EXPECT_EQ(cell(optim, JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI), (std::pair{4, 8}));
  EXPECT_EQ(cell(optim, JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI), (std::pair{8, 0}));
  EXPECT_NE(cell(optim, JIXID_REAL_TIME_OPTIMIZE_RESTART_MODE_ENABLE_UI), cell(toolbar, JIXID_UNDO_UI));
}
