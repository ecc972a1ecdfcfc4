// The wx port's side of the mouse bindings: presets and customised sets from the preferences.
#include "app/gui/CWxPort.h"

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/html/htmlwin.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(CWxPort, MouseBindingsFollowPresetsAndRefuseABadSetWhole)
{
  CWxPort port;
  std::vector<std::string> lines;
  port.SetLogWindow([&](const std::string& line) { lines.push_back(line); }, {});
  COperation& operations = port.GetOperations();
  port.SetMousePreset(COperation::PRESET_BLENDER);
  EXPECT_TRUE(operations.GetOperationSymbol(COperation::OPERATION_ORBIT).GetMiddleDown());
  // Not a preset: the bindings stay.
  port.SetMousePreset(11);
  port.SetMousePreset(-1);
  EXPECT_TRUE(operations.GetOperationSymbol(COperation::OPERATION_ORBIT).GetMiddleDown());

  // A customised set over the current bindings.
  NJIX::CRef custom = COperation().GetVal();
  custom->SetString("ORBIT.MB") = "RMB";
  custom->SetString("ORBIT.MODS") = "Shift";
  port.SetMouseBindings(*custom);
  const COperation::CSymbol orbit = operations.GetOperationSymbol(COperation::OPERATION_ORBIT);
  EXPECT_TRUE(orbit.GetRightDown() && orbit.GetShiftDown() && !orbit.GetMiddleDown());
  EXPECT_TRUE(operations.GetOperationSymbol(COperation::OPERATION_SELECT).GetLeftDown());

  // A wrongly typed entry late in the set: nothing of it is applied, and it is reported once.
  NJIX::CRef bad = COperation().GetVal();
  bad->SetString("ORBIT.MB") = "MMB";
  bad->Add("SCALE_ISLAND.KEYCODE", NJIX::CRef("D"));
  port.SetMouseBindings(*bad);
  port.SetMouseBindings(*bad);
  wxTheApp->ProcessPendingEvents();
  EXPECT_TRUE(operations.GetOperationSymbol(COperation::OPERATION_ORBIT).IsIdentical(orbit));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("The custom mouse bindings were not applied"), std::string::npos) << lines[0];
}

// Without a browser, a local page shows in a window of our own; any other address is named in a box
// (the log, unattended), never the toolkit's bare "Failed to open URL".
TEST(CWxPort, APageThatNoBrowserOpensShowsInOurOwnWindowOrSaysWhereItIs)
{
  const std::filesystem::path page = std::filesystem::temp_directory_path() / "talvo-port-help-page.html";
  {
    std::ofstream file(page);
    file << "<html><head><title>Commands</title></head><body><h1>Commands</h1><p>Pack: P</p></body></html>";
  }
  CWxPort port;
  port.SetUnattended(true);
  wxFrame* window = port.ShowPageWithoutBrowser("file://" + page.string());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsShown());
  wxHtmlWindow* html = nullptr;
  for (wxWindow* child : window->GetChildren())
    if (auto* found = dynamic_cast<wxHtmlWindow*>(child))
      html = found;
  ASSERT_NE(html, nullptr);
  EXPECT_NE(html->ToText().Find("Pack: P"), wxNOT_FOUND);
  window->Destroy();
  std::filesystem::remove(page);

  testing::internal::CaptureStderr();
  EXPECT_EQ(port.ShowPageWithoutBrowser("https://example.org/talvo/docs"), nullptr);
  EXPECT_EQ(port.ShowPageWithoutBrowser("file:///no/such/page.html"), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("The page is at:\nhttps://example.org/talvo/docs"), std::string::npos) << said;
  EXPECT_NE(said.find("The page is at:\n/no/such/page.html"), std::string::npos) << said;
  wxYield();
}
