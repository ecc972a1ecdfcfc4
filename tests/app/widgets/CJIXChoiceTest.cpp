// The choice: toggles that act as one selection, shifted by a display offset, or a drop-down.
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXToggleButton.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

namespace {

class CJIXChoiceTest : public widgettest::CControlTest {
protected:
  CJIXChoiceTest()
  {
    panel->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { chosen.push_back(event.GetInt()); });
  }
  static wxArrayString Options()
  {
    wxArrayString options;
    for (const char* option : {"One", "Two", "Three"})
      options.Add(option);
    return options;
  }
  std::vector<bool> Checked(const CJIXChoice& choice) const
  {
    std::vector<bool> checked;
    for (const CJIXToggleButton* toggle : choice.GetToggles())
      checked.push_back(toggle->value);
    return checked;
  }
  void Click(const CJIXChoice& choice, int k) { Mouse(choice.GetToggles()[std::size_t(k)], {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}); }

  std::vector<int> chosen;
};

TEST_F(CJIXChoiceTest, AnOffsetMapsIndicesToValues)
{
  auto* choice = new CJIXChoice(panel, 310, Options(), "Pick");
  choice->SetDisplayOffset(1);
  choice->SetSelection(1);
  EXPECT_EQ(Checked(*choice), (std::vector<bool>{true, false, false}));
  Click(*choice, 2);
  EXPECT_EQ(chosen, std::vector<int>{3});
  EXPECT_EQ(Checked(*choice), (std::vector<bool>{false, false, true}));
  // The selected option clicked again stays selected and sends nothing.
  Click(*choice, 2);
  EXPECT_EQ(chosen, std::vector<int>{3});
  EXPECT_EQ(Checked(*choice), (std::vector<bool>{false, false, true}));
  // A value that matches no toggle unchecks them all, silently.
  choice->SetSelection(7);
  EXPECT_EQ(Checked(*choice), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(chosen.size(), 1u);

  EXPECT_FALSE(choice->Enable(false));
  for (const CJIXToggleButton* toggle : choice->GetToggles())
    EXPECT_FALSE(toggle->IsEnabled());
  EXPECT_TRUE(choice->Enable(true));
}

TEST_F(CJIXChoiceTest, TheDropDownIgnoresTheOffsetAndStaysUsable)
{
  auto* choice = new CJIXChoice(panel, 311, Options(), "Pick", wxDefaultPosition, wxDefaultSize,
                                CJIXChoice::STYLE_DROP_DOWN);
  ASSERT_NE(choice->GetDropDown(), nullptr);
  EXPECT_TRUE(choice->GetToggles().empty());
  choice->SetDisplayOffset(1);
  choice->SetSelection(1);
  EXPECT_EQ(choice->GetDropDown()->GetSelection(), 1);
  choice->Enable(false);
  // Not disabled itself: only its parent, the choice, is.
  EXPECT_TRUE(choice->GetDropDown()->IsThisEnabled());
  EXPECT_NE(choice->GetLabelWindow()->GetForegroundColour(), panel->GetForegroundColour());
  choice->Enable(true);
  EXPECT_EQ(choice->GetLabelWindow()->GetForegroundColour(), panel->GetForegroundColour());
}

// Whoever asks, the choice or the toolkit's window under it, gets the same answer: the refresh
// passes and the panels' tests hold controls as wxWindow pointers.
TEST_F(CJIXChoiceTest, ItsStateReadsTheSameThroughAToolkitWindow)
{
  for (const long style : {0L, CJIXChoice::STYLE_DROP_DOWN}) {
    SCOPED_TRACE(style);
    auto* choice = new CJIXChoice(panel, 312, Options(), "Pick", wxDefaultPosition, wxDefaultSize, style);
    const wxWindow* window = choice;
    EXPECT_TRUE(window->IsEnabled());
    choice->Enable(false);
    EXPECT_FALSE(choice->IsEnabled());
    EXPECT_FALSE(window->IsEnabled());
    EXPECT_FALSE(window->IsThisEnabled());
    // Enabled again, and again disabled with its parent, as any window.
    EXPECT_TRUE(choice->Enable(true));
    EXPECT_TRUE(window->IsEnabled());
    panel->Enable(false);
    EXPECT_FALSE(window->IsEnabled());
    EXPECT_TRUE(window->IsThisEnabled());
    panel->Enable(true);
    EXPECT_TRUE(window->IsEnabled());
    choice->Destroy();
  }
}

}
