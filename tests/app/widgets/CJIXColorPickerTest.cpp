// The colour picker: a change in the picker reaches the parent later, under the control's id.
#include "app/widgets/CJIXColorPicker.h"
#include "app/gui/WxAppTools.h"
#include "lib/core/CVal.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/app.h>

namespace {

class CJIXColorPickerTest : public widgettest::CControlTest {};

TEST_F(CJIXColorPickerTest, ChangesAreQueuedUnderTheControlsId)
{
  std::vector<std::pair<int, wxColour>> changes;
  panel->Bind(wxEVT_COLOURPICKER_CHANGED,
              [&](wxColourPickerEvent& event) { changes.push_back({event.GetId(), event.GetColour()}); });
  auto* control = new CJIXColorPicker(panel, 340, "Tint");
  control->SetColour(wxColour(10, 20, 30));
  wxTheApp->ProcessPendingEvents();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(control->GetColour(), wxColour(10, 20, 30));

  wxColourPickerEvent picked(control->GetPicker(), control->GetPicker()->GetId(), wxColour(200, 100, 0));
  control->GetPicker()->GetEventHandler()->ProcessEvent(picked);
  EXPECT_TRUE(changes.empty());
  wxTheApp->ProcessPendingEvents();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, 340);
  EXPECT_EQ(changes[0].second, wxColour(200, 100, 0));

  // Disabling and enabling again gives the label its colour back.
  control->GetLabelWindow()->SetForegroundColour(wxColour(150, 150, 150));
  const wxColour before = control->GetLabelWindow()->GetForegroundColour();
  control->Enable(false);
  control->Enable(true);
  EXPECT_EQ(control->GetLabelWindow()->GetForegroundColour(), before);
}

// The theme colours the window around it but leaves the native colour button its own look: with
// the theme's background over it, the button drew as an empty box.
TEST_F(CJIXColorPickerTest, TheThemeLeavesTheColourButtonItsOwnLook)
{
  auto* control = new CJIXColorPicker(panel, 341, "Selected");
  control->SetColour(wxColour(0, 255, 255));
  AppTools::SetThemeColors(panel, NJIX::CVal(NJIX::VT_TABLE), false);
  const wxColour theme(AppTools::kDefaultBackground.r, AppTools::kDefaultBackground.g, AppTools::kDefaultBackground.b);
  EXPECT_NE(control->GetPicker()->GetBackgroundColour(), theme)
      << control->GetPicker()->GetBackgroundColour().GetAsString().utf8_string();
  for (wxWindow* part : control->GetPicker()->GetChildren())
    EXPECT_NE(part->GetBackgroundColour(), theme) << part->GetBackgroundColour().GetAsString().utf8_string();
  EXPECT_EQ(control->GetColour(), wxColour(0, 255, 255));
}

}
