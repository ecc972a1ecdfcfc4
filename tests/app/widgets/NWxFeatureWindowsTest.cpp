/*
 * Checks the link between a tree of features and the real windows that show them. The fixture
 * builds both sides with matching ids, 330 for the panel and 200 for the button, then joins them
 * by adding a window record to each feature. From there a pass from the root pushes conditions out
 * to the windows, while the lookups go the other way, from a window or an event back to its
 * feature.
 */
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/NWxFeatureWindows.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>

namespace {

// A frame with a panel holding a button and a plain child window no feature lists; the panel's
// feature shows and enables its window by two switches.
class NWxFeatureWindowsTest : public ::testing::Test {
protected:
  NWxFeatureWindowsTest()
  {
    frame = new wxFrame(nullptr, wxID_ANY, "features");
    panelWindow = new wxPanel(frame, 330);
    button = new wxButton(panelWindow, 200, "A");
    inner = new wxPanel(panelWindow, wxID_ANY);
    frame->Show();
    panel = &root.RegCustom(static_cast<JIXIDS>(330), "JIXID_CUSTOM_A_UI", std::make_unique<CFeature>());
    buttonFeature = &panel->RegButton(static_cast<JIXIDS>(200), "JIXID_A_BUTTON_UI", "A", "", "", -1, -1);
    panel->CreatedWindows().push_back(NWxFeatureWindows::Created(panelWindow));
    buttonFeature->CreatedWindows().push_back(NWxFeatureWindows::Created(button));
    panel->SetVisibleCondition(Switch(visible));
    panel->SetEnableCondition(Switch(enabled));
  }
  ~NWxFeatureWindowsTest() override { frame->Destroy(); }

  // The binder keeps a reference to the flag, not its value, so a test can flip the member and the
  // next pass sees it; the flag must outlive any evaluation.
  static NJIX::CRef Switch(const bool& flag)
  {
    return NJIX::CRef(new CCustomBinder(NJIX::VT_BOOL, [&flag](CCustomBinder& binder) {
      binder.SetComputed().SetBool() = flag;
    }, {}));
  }

  CFeature root;
  CFeature* panel = nullptr;
  CFeature* buttonFeature = nullptr;
  wxFrame* frame = nullptr;
  wxPanel* panelWindow = nullptr;
  wxButton* button = nullptr;
  wxPanel* inner = nullptr;
  bool visible = true;
  bool enabled = true;
};

}

TEST_F(NWxFeatureWindowsTest, ThePassShowsAndEnablesTheRealWindow)
{
  visible = false;
  // Changing the flag alone does nothing to the window; this pass evaluates the conditions and
  // applies them.
  root.BaseDataToUI();
  EXPECT_FALSE(panelWindow->IsShown());
  visible = true;
  enabled = false;
  root.BaseDataToUI();
  EXPECT_TRUE(panelWindow->IsShown());
  EXPECT_FALSE(panelWindow->IsEnabled());
  EXPECT_FALSE(button->IsEnabled()); // disabled with its parent window

  buttonFeature->SetHotkey("Ctrl-E");
  // The text follows the new hotkey with no further pass. The two line breaks stand before the
  // help text, which is empty here.
  EXPECT_EQ(button->GetToolTipText(), "A (Hotkey: Ctrl-E)\n\n");
}

// A feature with nothing to say gives its window no tooltip: an empty one pops up as an empty box
// wherever the pointer rests.
TEST_F(NWxFeatureWindowsTest, ABlankTooltipTextLeavesTheWindowWithoutATooltip)
{
  const CFeature::CCreatedWindow created = NWxFeatureWindows::Created(inner);
  struct CCase {
    const char* text;
    bool tooltip;
  };
  // The cases share one window and their order matters: the first sets a tooltip, so the blank
  // ones after it must take it away, and the last must bring one back.
  for (const CCase c : {CCase{"B\n\nhelp", true}, CCase{"\n\n", false}, CCase{"", false}, CCase{" \n\t", false},
                        CCase{"\n\nhelp only", true}}) {
    SCOPED_TRACE(c.text);
    created.setToolTip(c.text);
    EXPECT_EQ(inner->GetToolTip() != nullptr, c.tooltip);
    EXPECT_EQ(NWxFeatureWindows::BlankToolTip(c.text), !c.tooltip);
  }
}

TEST_F(NWxFeatureWindowsTest, WindowsLeadToTheirFeatures)
{
  EXPECT_EQ(NWxFeatureWindows::FeatureOfWindow(root, button), buttonFeature);
  EXPECT_EQ(NWxFeatureWindows::FeatureOfWindow(root, inner), panel); // through the parent window
  // The frame has no feature and no parent window to climb to, so the search ends with null.
  EXPECT_EQ(NWxFeatureWindows::FeatureOfWindow(root, frame), nullptr);

  wxCommandEvent click(wxEVT_BUTTON, 200);
  click.SetEventObject(button);
  CCommandEvent event;
  event.id = static_cast<JIXIDS>(click.GetId());
  event.object = click.GetEventObject();
  EXPECT_EQ(root.FindFeatRecursive(event), buttonFeature);

  wxColourPickerEvent picked(inner, 201, wxColour(255, 0, 0));
  const CCommandEvent colour = NWxFeatureWindows::FromColourPicker(picked);
  EXPECT_EQ(colour.id, 201);
  EXPECT_EQ(colour.object, inner);
  EXPECT_EQ(colour.red, 255);
  EXPECT_EQ(colour.green, 0);
}
