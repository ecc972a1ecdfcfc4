/*
 * Checks the help panel in a real frame: its tip and its two-column table of bindings must follow
 * the current tool mode. A test posts a set command and drains the queue, the panel refreshes from
 * the resulting publication, and its texts are read back and compared with the edit mode and the
 * viewport's operation table. A last test calls the line count of the tip by itself, without a
 * window.
 */
#include "app/panels/CFeatureHelpEdition.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/viewport/COperation.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

// The panel in a frame 250 pixels wide, as the main window places it, over the real commands.
class CFeatureHelpEditionTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder([](JIXIDS id, NJIX::CRef params) { return NCommandTable::Build(id, params); });
    h.app.RegisterFeatures();
    help = &static_cast<CFeatureHelpEdition&>(
        h.app.RegCustom(JIXID_CUSTOM_HELP_EDITION_UI, "JIXID_CUSTOM_HELP_EDITION_UI",
                        std::make_unique<CFeatureHelpEdition>(nullptr, JIXID_CUSTOM_HELP_EDITION_UI)));
    m_frame = new wxFrame(nullptr, wxID_ANY, "Help", wxPoint(0, 0), wxSize(250, 500));
    help->CreateWindow(m_frame, JIXID_CUSTOM_HELP_EDITION_UI, CFeature::WIN_TYPES(0), wxSize(250, -1), "");
    m_frame->Show();
    wxYield();
  }
  void TearDown() override
  {
    // Null when SetUp stopped before making the frame, since TearDown runs even then.
    if (m_frame != nullptr)
      m_frame->Destroy();
    // Destroying a frame only schedules its deletion; the yield gives the event loop a turn before
    // h goes away.
    wxYield();
  }
  // Sets the tool mode through the set command; the publication refreshes the panel.
  void SetToolMode(int tool)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef(std::string("Vars.EditMode.ToolMode")));
    params.Add("Value", NJIX::CRef(tool));
    h.app.PostCommand(JIXID_CMD_SET, params, false);
    ASSERT_TRUE(h.Drain());
  }
  std::vector<std::string> Rows() const
  {
    std::vector<std::string> rows;
    wxGrid& grid = *help->GetGrid();
    for (int r = 0; r < grid.GetNumberRows(); ++r)
      rows.push_back(grid.GetCellValue(r, 0).ToStdString() + " | " + grid.GetCellValue(r, 1).ToStdString());
    return rows;
  }
  static std::vector<std::string> Expected(CEditMode::TOOLMODES tool)
  {
    const std::vector<std::string> docs = CFeatureViewport::GetOperations().GetDocsForToolMode(tool);
    std::vector<std::string> rows;
    // The texts come as a flat list of pairs. Testing i + 1 keeps the second read in range: 5
    // strings give two rows and drop the last one, and an empty list gives none.
    for (std::size_t i = 0; i + 1 < docs.size(); i += 2)
      rows.push_back(docs[i] + " | " + docs[i + 1]);
    return rows;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureHelpEdition* help = nullptr;

private:
  wxFrame* m_frame = nullptr;
};

}

TEST_F(CFeatureHelpEditionTest, ATipAndTheBindingsOfTheCurrentToolFollowTheToolMode)
{
  ASSERT_NE(help->GetTip(), nullptr);
  EXPECT_EQ(help->GetTip()->GetId(), CFeatureHelpEdition::kTipId);
  EXPECT_EQ(help->GetGrid()->GetId(), CFeatureHelpEdition::kGridId);
  for (const CEditMode::TOOLMODES tool : {CEditMode::TOOL_SELECT, CEditMode::TOOL_TRANSLATE, CEditMode::TOOL_DENSITY}) {
    SCOPED_TRACE(tool);
    SetToolMode(tool);
    const CEditMode& mode = CAppData::GetEditMode();
    ASSERT_EQ(mode.GetToolMode(), tool);
    // The tip always ends with a line feed.
    EXPECT_EQ(help->GetTip()->GetLabel().ToStdString(), mode.GetHelp() + "\n");
    EXPECT_EQ(Rows(), Expected(tool));
    EXPECT_FALSE(Rows().empty());
  }
  // If the tools had equal bindings, a table that is never refilled could pass the loop above.
  EXPECT_NE(Expected(CEditMode::TOOL_SELECT), Expected(CEditMode::TOOL_DENSITY));
}

TEST_F(CFeatureHelpEditionTest, ARefreshWithoutAnEditModeChangeLeavesThePanelAlone)
{
  SetToolMode(CEditMode::TOOL_TRANSLATE);
  // A refill would overwrite these marks, so finding them afterwards shows that the panel was left
  // alone. The tool mode set above gives the table the row written to.
  help->GetGrid()->SetCellValue(0, 0, "marked");
  help->GetTip()->SetLabel("marked");
  // Another command's publication: the edit mode did not change.
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("Path", NJIX::CRef(std::string("Vars.UI.Display.DialogExporterShown")));
  params.Add("Value", NJIX::CRef(true));
  h.app.PostCommand(JIXID_CMD_SET, params, false);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(help->GetGrid()->GetCellValue(0, 0), "marked");
  EXPECT_EQ(help->GetTip()->GetLabel(), "marked");
  // The grid is a plain read-only table.
  EXPECT_FALSE(help->GetGrid()->IsEditable());
  EXPECT_EQ(help->GetGrid()->GetColLabelSize(), 0);
  EXPECT_EQ(help->GetGrid()->GetRowLabelSize(), 0);
}

TEST(CFeatureHelpEditionTipLines, LinesFollowTheTextWidthOverTheWindowWidth)
{
  struct SCase {
    int text, window, lines;
  };
  // 1000 over 250 is exactly 4 yet gives 5 lines, and 218 is less than 250 yet gives 2, so the
  // count leaves slack. A window width of 0 gives one line instead of a division by zero.
  for (const SCase& c : {SCase{1000, 250, 5}, SCase{100, 250, 1}, SCase{218, 250, 2}, SCase{1, 250, 1}, SCase{500, 0, 1}}) {
    SCOPED_TRACE(std::to_string(c.text) + " in " + std::to_string(c.window));
    EXPECT_EQ(CFeatureHelpEdition::TipLines(c.text, c.window), c.lines);
  }
}
