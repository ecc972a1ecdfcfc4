// The magic wand panel's window in a test frame: its four fields, and the smoothing and hole
// fields that follow the two angle switches at every refresh.
#include "app/panels/CFeaturePolyMagicWand.h"

#include "app/widgets/CJIXCtrlNumberBase.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace {

// Builds the panel's real window in a plain frame. No command builder is set: the tests write
// preferences directly and call the refresh themselves.
class CFeaturePolyMagicWandWindowTest : public ::testing::Test {
protected:
  CFeaturePolyMagicWandWindowTest()
  {
    wand = static_cast<CFeaturePolyMagicWand*>(
        &h.app.RegCustom(JIXID_CUSTOM_POLY_MAGIC_WAND_UI, "JIXID_CUSTOM_POLY_MAGIC_WAND_UI",
                         std::make_unique<CFeaturePolyMagicWand>()));
    frame = new wxFrame(nullptr, wxID_ANY, "wand");
    window = wand->CreateWindow(frame, JIXID_CUSTOM_POLY_MAGIC_WAND_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
  }
  // The frame takes the panel window with it, and this body runs before the harness member is
  // destroyed.
  ~CFeaturePolyMagicWandWindowTest() override { frame->Destroy(); }
  // Gives null both when the window has no control of that ID and when the control is not a number
  // field.
  CJIXCtrlNumberBase* Field(JIXIDS id) const { return dynamic_cast<CJIXCtrlNumberBase*>(window->FindWindow(int(id))); }

  apptest::CAppHarness h;
  CFeaturePolyMagicWand* wand = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

}

TEST_F(CFeaturePolyMagicWandWindowTest, SmoothingFieldsAreEditableWhileAnAngleLimitIsOn)
{
  // The order matters: the enabled flags of each case below are matched to these fields by index.
  const JIXIDS fields[] = {JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI, JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI,
                           JIXID_POLY_MAGIC_WAND_SMOOTH_MIX_UI, JIXID_POLY_MAGIC_WAND_MIN_HOLE_SIZE_UI};
  for (const JIXIDS id : fields)
    ASSERT_NE(Field(id), nullptr) << id;
  // Registered and scriptable, but placed in no window.
  EXPECT_EQ(window->FindWindow(int(JIXID_POLY_MAGIC_WAND_SMOOTH_ITERATIONS_UI)), nullptr);

  const struct {
    bool absolute;
    bool relative;
    std::array<bool, 4> enabled;
  } cases[] = {
      {false, false, {false, false, false, false}},
      {false, true, {false, true, true, true}},
      {true, false, {true, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.absolute << c.relative);
    h.app.GetPrefs().SetBool("PolygonMagicWand.MaxAbsoluteAngleEnable") = c.absolute;
    h.app.GetPrefs().SetBool("PolygonMagicWand.MaxRelativeAngleEnable") = c.relative;
    // Direct writes to the preferences do not reach the controls; this refresh makes the fields
    // take up the new switch states.
    h.app.BaseDataToUI();
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(Field(fields[i])->IsFieldEnabled(), c.enabled[i]) << fields[i];
  }
  // The field shows its preference, past the slider's range too.
  h.app.GetPrefs().SetDouble("PolygonMagicWand.MaxAbsoluteAngle") = 170.0;
  h.app.BaseDataToUI();
  // 170 lies beyond the slider's end of 45 but within the field's limit of 180, so it has to
  // appear unclamped.
  EXPECT_EQ(Field(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI)->GetValue(), 170.0);
}
