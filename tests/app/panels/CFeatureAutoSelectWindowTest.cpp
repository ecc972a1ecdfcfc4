// The auto seams panel's window in a test frame: every placed control has its window, and the
// options shown follow the master tool and "Show Advanced Options".
#include "app/panels/CFeatureAutoSelect.h"

#include "app/widgets/CJIXCtrlNumberBase.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace {

// Each test gets a fresh harness, panel and frame, so variables set in one test do not carry over
// to the next through these members.
class CFeatureAutoSelectWindowTest : public ::testing::Test {
protected:
  CFeatureAutoSelectWindowTest()
  {
    // The unique_ptr hands ownership to the registration call, and the fixture keeps only a raw
    // pointer. The unchecked downcast holds because the object was created as this very type.
    panel = static_cast<CFeatureAutoSelect*>(&h.app.RegCustom(
        JIXID_CUSTOM_AUTOSELECT_UI, "JIXID_CUSTOM_AUTOSELECT_UI", std::make_unique<CFeatureAutoSelect>()));
    frame = new wxFrame(nullptr, wxID_ANY, "auto seams");
    window = panel->CreateWindow(frame, JIXID_CUSTOM_AUTOSELECT_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
  }
  // The destructor body runs before the members are destroyed, so the frame is told to go while
  // the harness still exists.
  ~CFeatureAutoSelectWindowTest() override { frame->Destroy(); }
  bool Shown(JIXIDS id)
  {
    // Variables reach the controls only by this push, so it comes before the read. An id without a
    // window also gives false, so a false result alone does not prove that a control exists and is
    // hidden.
    h.app.BaseDataToUI();
    wxWindow* control = window->FindWindow(int(id));
    return control != nullptr && control->IsShown();
  }

  apptest::CAppHarness h;
  CFeatureAutoSelect* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeatureAutoSelectWindowTest, ControlsAreRegisteredAndPlaced)
{
  EXPECT_EQ(panel->GetChildrenOrder().size(), 58u);
  // Iterations, "Fit Revolution Shapes", "High Quality" and "Fill Holes" get no window.
  int placed = 0;
  for (const JIXIDS id : panel->GetChildrenOrder())
    placed += window->FindWindow(int(id)) != nullptr ? 1 : 0;
  // 58 registered children less the four without a window leaves 54.
  EXPECT_EQ(placed, 54);
}

TEST_F(CFeatureAutoSelectWindowTest, OptionsFollowTheMasterTool)
{
  CAppVars& vars = h.app.GetVars();
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_HIERARCHICAL_OPEN_MESH_UI));
  EXPECT_FALSE(Shown(JIXID_AUTOSELECT_BOX_FACE_XPYP_UI));
  EXPECT_FALSE(Shown(JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI));
  EXPECT_FALSE(Shown(JIXID_AUTOSELECT_REWELD_ENABLE_UI));
  vars.SetInt("AutoSelect.MasterTool") = 3;
  EXPECT_FALSE(Shown(JIXID_AUTOSELECT_HIERARCHICAL_OPEN_MESH_UI));
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_BOX_FACE_XMZM_UI));
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI));
  // With tool 1 the flattening mode stays hidden until the advanced switch is on, whereas tool 3
  // showed it with the switch untouched.
  vars.SetInt("AutoSelect.MasterTool") = 1;
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_MOSAIC_UNFOLDABILITY_UI));
  EXPECT_FALSE(Shown(JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI));
  vars.SetBool("AutoSelect.ShowAdvanced") = true;
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_FLATTENNING_MODE_AUTO_UI));
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_REWELD_ENABLE_UI));
  EXPECT_TRUE(Shown(JIXID_AUTOSELECT_PACK_UI));
}

TEST_F(CFeatureAutoSelectWindowTest, SelectNeedsEdgeModeWhileFlattenAndPackDoNot)
{
  // The window is dereferenced unchecked, so pass only ids of placed controls.
  const auto enabled = [&](JIXIDS id) {
    h.app.BaseDataToUI();
    return window->FindWindow(int(id))->IsEnabled();
  };
  h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_EDGE;
  EXPECT_TRUE(enabled(JIXID_AUTOSELECT_SELECT_UI));
  h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  EXPECT_FALSE(enabled(JIXID_AUTOSELECT_SELECT_UI));
  EXPECT_TRUE(enabled(JIXID_AUTOSELECT_FLATTEN_UI));
  EXPECT_TRUE(enabled(JIXID_AUTOSELECT_PACK_UI));
  // The stretch limit follows its switch.
  h.app.GetVars().SetBool("AutoSelect.Bijectiver") = false;
  h.app.BaseDataToUI();
  const auto* field =
      dynamic_cast<CJIXCtrlNumberBase*>(window->FindWindow(int(JIXID_AUTOSELECT_BIJECTIVER_MIN_Q_UI)));
  // The cast gives null for a missing window as well as for another control type, and the fatal
  // assertion ends the test before the dereference.
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->IsFieldEnabled());
}
