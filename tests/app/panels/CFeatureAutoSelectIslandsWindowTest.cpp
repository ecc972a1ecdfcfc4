// The automatic island selection panel's window in a test frame: its nine controls, number fields
// that follow their filter switch, slider bars that take any stored value.
#include "app/panels/CFeatureAutoSelectIslands.h"

#include "app/widgets/CJIXCtrlNumberBase.h"
#include "app/widgets/CJIXSlider.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cfloat>
#include <climits>

namespace {

// Builds the panel's real window inside a frame of its own. The destructor's body runs before the
// members are destroyed, so the frame is told to close while the harness and the panel still
// exist; wxWidgets top-level windows are removed with Destroy, not delete.
class CFeatureAutoSelectIslandsWindowTest : public ::testing::Test {
protected:
  CFeatureAutoSelectIslandsWindowTest()
  {
    panel = static_cast<CFeatureAutoSelectIslands*>(
        &h.app.RegCustom(JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, "JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI",
                         std::make_unique<CFeatureAutoSelectIslands>()));
    frame = new wxFrame(nullptr, wxID_ANY, "auto select");
    window = panel->CreateWindow(frame, JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
  }
  ~CFeatureAutoSelectIslandsWindowTest() override { frame->Destroy(); }
  // Controls carry their JIXIDS value as window id. The result is null when the id has no window
  // or its window is not a number field.
  CJIXCtrlNumberBase* Field(JIXIDS id) const { return dynamic_cast<CJIXCtrlNumberBase*>(window->FindWindow(int(id))); }

  apptest::CAppHarness h;
  CFeatureAutoSelectIslands* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeatureAutoSelectIslandsWindowTest, FieldsFollowTheirSwitchAndTakeAnyStoredValue)
{
  EXPECT_EQ(panel->GetChildrenOrder().size(), 9u);
  for (const JIXIDS id : panel->GetChildrenOrder())
    EXPECT_NE(window->FindWindow(int(id)), nullptr) << id;
  // Brings the stored variables into the controls; the fields' values and enabled states are read
  // after it.
  h.app.BaseDataToUI();
  EXPECT_TRUE(Field(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI)->IsFieldEnabled());
  EXPECT_FALSE(Field(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI)->IsFieldEnabled());
  EXPECT_EQ(Field(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI)->GetValue(), 10.0);

  // Values far past the bars' ranges: the largest area and the largest count.
  CAppVars& vars = h.app.GetVars();
  vars.SetBool("AutoSelectIslands.AreaMoreThanOn") = true;
  vars.SetDouble("AutoSelectIslands.AreaMoreThan") = DBL_MAX;
  vars.SetInt("AutoSelectIslands.PolyCountLessThan") = INT_MAX;
  h.app.BaseDataToUI();
  // Refresh marks the window for repainting and Update paints it at once, so drawing with the
  // extreme values happens within the test.
  window->Refresh();
  window->Update();
  EXPECT_TRUE(Field(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI)->IsFieldEnabled());
  EXPECT_EQ(Field(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI)->GetValue(), DBL_MAX);
  // The field keeps the full double, while the slider's integer position stops at its largest
  // value.
  EXPECT_EQ(Field(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI)->GetSlider()->GetValue(), INT_MAX);
  EXPECT_EQ(Field(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI)->GetValue(), double(INT_MAX));
}
