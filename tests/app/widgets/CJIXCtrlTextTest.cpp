// The text field: Enter stores and reports the text; a focus loss reports without storing.
#include "app/widgets/CJIXCtrlText.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

namespace {

class CJIXCtrlTextTest : public widgettest::CControlTest {
protected:
  CJIXCtrlTextTest()
  {
    panel->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent& event) {
      entered.push_back(event.GetString());
      ids.push_back(event.GetId());
    });
  }
  std::vector<wxString> entered;
  std::vector<int> ids;
};

TEST_F(CJIXCtrlTextTest, EnterStoresAndQueuesTheTextAFocusLossOnlyReports)
{
  auto* field = new CJIXCtrlText(panel, 330, "Name");
  ASSERT_NE(field->GetLabelWindow(), nullptr);
  field->GetEntry()->ChangeValue("first");
  wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetEntry()->GetId());
  enter.SetEventObject(field->GetEntry());
  enter.SetString("first");
  field->GetEntry()->GetEventHandler()->ProcessEvent(enter);
  // Queued: nothing reaches the panel before the pending events run, and the entry's own event
  // does not climb.
  EXPECT_TRUE(entered.empty());
  field->GetEventHandler()->ProcessPendingEvents();
  EXPECT_EQ(entered, std::vector<wxString>{"first"});
  EXPECT_EQ(ids, std::vector<int>{330});
  EXPECT_EQ(field->GetValue(), "first");

  field->GetEntry()->ChangeValue("second");
  wxFocusEvent lost(wxEVT_KILL_FOCUS, field->GetEntry()->GetId());
  lost.SetEventObject(field->GetEntry());
  field->GetEntry()->GetEventHandler()->ProcessEvent(lost);
  field->GetEventHandler()->ProcessPendingEvents();
  EXPECT_EQ(entered.back(), "second");
  EXPECT_EQ(field->GetValue(), "first");

  auto* bare = new CJIXCtrlText(panel, 331, "Hidden", wxDefaultPosition, wxDefaultSize, CJIXCtrlText::STYLE_NO_LABEL);
  EXPECT_EQ(bare->GetLabelWindow(), nullptr);
}

}
