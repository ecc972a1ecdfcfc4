// The proportional edit panel beside a UV view 800 pixels wide (Xvfb in CI) over the real command
// table: the switch clicked as the main window's title button sends it, the settings' controls
// following it, and the fall-off circle read back from the painted pixels around the pointer.
#include "app/panels/CFeatureProportionalEdit.h"

#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/NWxFeatureControls.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/tglbtn.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using E = CEditMode;
using viewtest::Pixel;

class CFeatureProportionalEditPanelTest : public paneltest::CPanelBesideUVViewTest {
protected:
  void SetUp() override
  {
    panel = &static_cast<CFeatureProportionalEdit&>(h.app.RegCustom(
        JIXID_CUSTOM_PROPORTIONAL_EDIT_UI, "JIXID_CUSTOM_PROPORTIONAL_EDIT_UI", std::make_unique<CFeatureProportionalEdit>()));
    OpenPanel(*panel, JIXID_CUSTOM_PROPORTIONAL_EDIT_UI, "Proportional", wxSize(300, 200));
    // The switch sits in the section's title, made as the main window makes it.
    enable = NWxFeatureControls::CreateButton(*panel, panelFrame, JIXID_PROPORTIONAL_EDITING_ENABLE_UI, "enable",
                                              wxSize(-1, 8), 0);
    ASSERT_NO_FATAL_FAILURE(ShowWithView());
    viewtest::Set(h, "!", NJIX::CRef());
  }

  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void ClickEnable(bool on)
  {
    wxCommandEvent click(wxEVT_TOGGLEBUTTON, int(JIXID_PROPORTIONAL_EDITING_ENABLE_UI));
    click.SetEventObject(enable);
    click.SetInt(on ? 1 : 0);
    enable->ProcessWindowEvent(click);
    ASSERT_TRUE(h.Drain());
    h.app.BaseDataToUI();
  }
  // The pixels of the row through the pointer that differ from `before`, as distances from it.
  std::vector<int> RowChanges(const std::vector<Pixel>& before)
  {
    std::vector<int> distances;
    for (const int at : viewtest::Differing(before, Row()))
      distances.push_back(std::abs(at - canvas->GetPixelSize().x / 2));
    return distances;
  }
  std::vector<Pixel> Row()
  {
    const wxSize size = canvas->GetPixelSize();
    return viewtest::Painted(*canvas, 0, size.y / 2, size.x, 1);
  }

  CFeatureProportionalEdit* panel = nullptr;
  wxWindow* enable = nullptr;
};

}

// Off, the settings are disabled and no circle is drawn; on, with the Select tool, a circle of the
// fall-off distance around the pointer: in screen space a distance of 0.25 is a quarter of half the
// view's width, in world space the distance times the pixels of one world unit; never in island mode.
TEST_F(CFeatureProportionalEditPanelTest, TheSwitchEnablesTheSettingsAndTheCircleHasTheFallOffRadius)
{
  auto* distance = dynamic_cast<CJIXCtrlDouble*>(window->FindWindow(int(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI)));
  ASSERT_NE(distance, nullptr);
  const std::vector<JIXIDS> others = {JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_SCREEN_SPACE_UI,
                                      JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI,
                                      JIXID_TRANSFORM_PROPORTIONAL_EDITING_PIN_MAP_ENABLED_UI};
  // The choice keeps its own enabled state.
  const auto enabled = [this](JIXIDS id) {
    wxWindow* control = window->FindWindow(int(id));
    EXPECT_NE(control, nullptr) << id;
    if (auto* choice = dynamic_cast<CJIXChoice*>(control))
      return choice->IsEnabled();
    return control != nullptr && control->IsEnabled();
  };
  h.app.BaseDataToUI();
  EXPECT_FALSE(distance->IsFieldEnabled());
  for (const JIXIDS id : others)
    EXPECT_FALSE(enabled(id)) << id;

  const wxSize size = canvas->GetPixelSize();
  ASSERT_EQ(size.x, 800);
  canvas->currentMouse = NJIX::CVector2(size.x / 2, size.y - size.y / 2);
  canvas->CaptureMouse();
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(E::TOOL_SELECT)));
  Set("Vars.Proportional.FallOffDistance", NJIX::CRef(0.25));
  const std::vector<Pixel> plain = Row();

  ClickEnable(true);
  EXPECT_TRUE(h.app.GetVars().GetBool("Proportional.Enabled"));
  EXPECT_TRUE(distance->IsFieldEnabled());
  for (const JIXIDS id : others)
    EXPECT_TRUE(enabled(id)) << id;
  std::vector<int> changes = RowChanges(plain);
  ASSERT_FALSE(changes.empty()) << "no circle drawn";
  for (const int d : changes)
    EXPECT_LE(std::abs(d - 100), 1) << d;

  // World space: the radius follows the zoom.
  Set("Vars.Proportional.FallOffDistanceScreenSpace", NJIX::CRef(false));
  const double pixelsPerUnit = 1.0 / canvas->ScreenSpaceToWorldSpaceSizeFactor();
  changes = RowChanges(plain);
  ASSERT_FALSE(changes.empty());
  for (const int d : changes)
    EXPECT_LE(std::abs(d - 0.25 * pixelsPerUnit), 2.0) << d;

  // The profile choice and the distance field write their settings.
  wxWindow* profile = window->FindWindow(int(JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI));
  wxCommandEvent chosen(wxEVT_CHOICE, int(JIXID_PROPORTIONAL_EDITING_FALLOFF_TYPE_UI));
  chosen.SetInt(2);
  chosen.SetEventObject(profile);
  profile->ProcessWindowEvent(chosen);
  // A control used while the set it queued waits is dropped: the queue runs first.
  ASSERT_TRUE(h.Drain());
  wxCommandEvent typed(wxEVT_TEXT_ENTER, int(JIXID_PROPORTIONAL_EDITING_FALLOFF_DISTANCE_UI));
  typed.SetString("0.125");
  typed.SetEventObject(distance);
  distance->ProcessWindowEvent(typed);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetVars().GetInt("Proportional.FallOffProfileType"), 2);
  EXPECT_DOUBLE_EQ(h.app.GetVars().GetDouble("Proportional.FallOffDistance"), 0.125);
  changes = RowChanges(plain);
  ASSERT_FALSE(changes.empty());
  for (const int d : changes)
    EXPECT_LE(std::abs(d - 0.125 * pixelsPerUnit), 2.0) << d;

  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(E::ELEMENT_ISLAND)));
  EXPECT_TRUE(RowChanges(plain).empty());
  Set("Vars.EditMode.ElementMode", NJIX::CRef(int(E::ELEMENT_POINT)));
  ClickEnable(false);
  EXPECT_TRUE(RowChanges(plain).empty());
}
