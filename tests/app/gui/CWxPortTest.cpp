// The wx port's side of the mouse bindings: presets and customised sets from the preferences.
#include "app/gui/CWxPort.h"

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <wx/app.h>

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
