#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeature.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A small tree: root -> panel A (a "Ctrl-E" button 200, a toggle 201), panel B (a "Alt-Ctrl-E"
// button 202), and a root button 203 with "Ctrl-Q".
struct CTree {
  CFeature root;
  CFeature* a = nullptr;
  CFeature* b = nullptr;
  CTree()
  {
    a = &root.RegCustom(static_cast<JIXIDS>(330), "JIXID_CUSTOM_A_UI", std::make_unique<CFeature>());
    b = &root.RegCustom(static_cast<JIXIDS>(331), "JIXID_CUSTOM_B_UI", std::make_unique<CFeature>());
    a->RegButton(static_cast<JIXIDS>(200), "JIXID_A_BUTTON_UI", "A Button", "Ctrl-E", "Help A", 1, 2);
    a->RegToggle(static_cast<JIXIDS>(201), "JIXID_A_TOGGLE_UI", "A Toggle", "", "Help T", -1, -1);
    b->RegButton(static_cast<JIXIDS>(202), "JIXID_B_BUTTON_UI", "B Button", "Ctrl-Alt-E", "Help B", -1, -1);
    root.RegButton(static_cast<JIXIDS>(203), "JIXID_ROOT_BUTTON_UI", "Root", "Ctrl-Q", "Help R", -1, -1);
  }
};

}

TEST(CFeatureTest, RegistrationFillsTheChild)
{
  CFeature root;
  NJIX::CVal defaults(NJIX::VT_TABLE);
  defaults.Add("#Mode string \"x\"");
  CFeatureWidget& command = root.RegCommand(JIXID_CMD_CUT, "JIXID_CMD_CUT", "Cut", "Cut help", defaults);
  defaults.Add("#Other int 1");
  EXPECT_EQ(command.GetKind(), CFeature::TYPE_SCRIPT_COMMAND);
  EXPECT_EQ(command.GetScriptingName(), "JixCut");
  EXPECT_EQ(command.GetParent(), &root);
  // A copy: later changes of the caller's table do not reach it.
  EXPECT_FALSE(command.GetDefaultParams()->Exists("Other"));
  EXPECT_EQ(command.GetHotkey(), "");

  CFeatureWidget& field = root.RegDouble(static_cast<JIXIDS>(246), "JIXID_SELECT_SIMILARITY_UI", NJIX::CRef(),
                                         "Similarity", "h", 0.0, 1.0, 0.0, 0.9999, 0.1);
  EXPECT_EQ(field.GetKind(), CFeature::TYPE_DOUBLE);
  EXPECT_DOUBLE_EQ(field.uiMaximum, 0.9999);
  EXPECT_EQ(field.iconColumn, -1);

  NJIX::CRef custom(new CCustomBinder(NJIX::VT_BOOL, {}, {}));
  CFeatureWidget& toggle = root.RegToggle(static_cast<JIXIDS>(230), "JIXID_CROSSING_ENABLE_UI", custom,
                                          "Crossing", "Alt-X", "h", 3, 4);
  EXPECT_EQ(toggle.GetKind(), CFeature::TYPE_TOGGLE);
  EXPECT_EQ(toggle.GetValueBinder().Ptr(), custom.Ptr());
  EXPECT_EQ(toggle.GetUIToDataBinder().Ptr(), custom.Ptr());
  EXPECT_EQ(dynamic_cast<CCustomBinder&>(*custom).GetFeatureId(), static_cast<JIXIDS>(230));
  EXPECT_EQ(toggle.GetBuiltInHotkey(), "Alt-X");
  EXPECT_EQ(toggle.iconRow, 4);

  // Registration order is kept; a second registration under an id replaces the first in place.
  root.RegButton(JIXID_CMD_CUT, "JIXID_CMD_CUT", "Other", "", "", -1, -1);
  EXPECT_EQ(root.GetChildrenOrder(),
            (std::vector<JIXIDS>{JIXID_CMD_CUT, static_cast<JIXIDS>(246), static_cast<JIXIDS>(230)}));
  EXPECT_EQ(root.GetFeat(JIXID_CMD_CUT).GetLabel(), "Other");
}

TEST(CFeatureTest, LookUpsAndTheirErrors)
{
  CTree tree;
  EXPECT_EQ(&tree.root.GetFeat(static_cast<JIXIDS>(203)), &tree.root.SetFeat(static_cast<JIXIDS>(203)));
  try {
    tree.root.GetFeat(static_cast<JIXIDS>(200)); // a grandchild is no child
    FAIL();
  } catch (const NJIX::CEx& e) {
    EXPECT_STREQ(e.what(), "Feature to get doesn't exist: 200");
  }
  try {
    tree.root.SetFeat(static_cast<JIXIDS>(999));
    FAIL();
  } catch (const NJIX::CEx& e) {
    EXPECT_STREQ(e.what(), "Feature to set doesn't exist: 999");
  }
  EXPECT_EQ(tree.root.GetFeatByIDSTR("JixidRootButtonUi").GetId(), static_cast<JIXIDS>(203));
  EXPECT_THROW(tree.root.GetFeatByIDSTR("JixidRootButton"), NJIX::CEx);

  EXPECT_EQ(tree.root.FindFeatRecursive(static_cast<JIXIDS>(202))->GetParent(), tree.b);
  EXPECT_EQ(tree.root.FindFeatRecursive(static_cast<JIXIDS>(777)), nullptr);
  tree.b->RegButton(static_cast<JIXIDS>(200), "JIXID_A_BUTTON_UI", "Twin", "", "", -1, -1);
  EXPECT_THROW(tree.root.FindFeatRecursive(static_cast<JIXIDS>(200)), NJIX::CEx);
}

TEST(CFeatureTest, NearestOwnerOfAHotkeyComparesParsedKeys)
{
  CTree tree;
  CFeature& aButton = tree.a->SetFeat(static_cast<JIXIDS>(200));
  CFeature& bButton = tree.b->SetFeat(static_cast<JIXIDS>(202));
  CFeature& toggle = tree.a->SetFeat(static_cast<JIXIDS>(201));
  struct CCase {
    const char* name;
    std::string hotkey;
    const CFeature* near;
    const CFeature* expected;
  };
  const CCase cases[] = {
      {"empty text", "", &toggle, nullptr},
      {"no owner", "Ctrl-W", &toggle, nullptr},
      {"one owner, any spelling", "ctrl+q", nullptr, &tree.root.SetFeat(static_cast<JIXIDS>(203))},
      {"toolkit spelling of the registered Ctrl-Alt-E", "Alt-Ctrl-E", nullptr, &bButton},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree.root.FindNearestFeatByHotkey(c.hotkey, c.near), c.expected);
  }
  // Two owners of "Ctrl-E": the nearer to the window's feature wins; without one, nobody.
  bButton.SetHotkey("Ctrl-E");
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", &toggle), &aButton);
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", tree.b), &bButton);
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", nullptr), nullptr);
  // Equal distance: the first registered.
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", &tree.root), &aButton);
}

TEST(CFeatureTest, SetHotkeyRefreshesTooltipsOfCreatedWindows)
{
  CTree tree;
  CFeature& button = tree.a->SetFeat(static_cast<JIXIDS>(200));
  std::vector<std::string> tips;
  button.CreatedWindows().push_back({nullptr, [&](const std::string& tip) { tips.push_back(tip); }});
  button.SetHotkey("Alt-F2");
  button.SetHotkey("");
  EXPECT_EQ(tips, (std::vector<std::string>{"A Button (Hotkey: Alt-F2)\n\nHelp A", "A Button\n\nHelp A"}));
  EXPECT_EQ(button.GetBuiltInHotkey(), "Ctrl-E");
  EXPECT_EQ(button.GetHotkey(), "");
  // Features without tooltips (the viewports) change only the hotkey.
  button.SetToolTipEnabled(false);
  button.SetHotkey("F3");
  EXPECT_EQ(tips.size(), 2u);
  EXPECT_EQ(button.GetHotkey(), "F3");
}

TEST(CFeatureTest, ControlValuesReachTheBinderByKind)
{
  CFeature root;
  std::vector<std::string> written;
  const auto make = [&] {
    return NJIX::CRef(
        new CCustomBinder(NJIX::VT_NONE, {}, [&](CCustomBinder& binder, const NJIX::CVal& value) {
          std::ostringstream text;
          text << binder.GetFeatureId() << ":";
          value.WriteValue(text, true);
          written.push_back(text.str());
        }));
  };
  root.RegToggle(static_cast<JIXIDS>(230), "JIXID_CROSSING_ENABLE_UI", make(), "t", "", "", -1, -1);
  root.RegString(static_cast<JIXIDS>(231), "JIXID_STRING_UI", make(), "s", "");
  root.RegRadio(static_cast<JIXIDS>(63), "JIXID_IMPORT_AXIS_UP_X", make(), "r", "", "", -1, -1);
  root.RegButton(static_cast<JIXIDS>(53), "JIXID_RELOAD_UI", "b", "", "", -1, -1);
  root.SetFeat(static_cast<JIXIDS>(230)).OnControlValue(1, "ignored");
  root.SetFeat(static_cast<JIXIDS>(230)).OnControlValue(0, "");
  root.SetFeat(static_cast<JIXIDS>(231)).OnControlValue(7, "abc");
  root.SetFeat(static_cast<JIXIDS>(63)).OnControlValue(1, "");
  root.SetFeat(static_cast<JIXIDS>(53)).OnControlValue(1, ""); // no binder: nothing
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], "230:true");
  EXPECT_EQ(written[1], "230:false");
  EXPECT_EQ(written[2], "231:\"abc\"");
  EXPECT_EQ(written[3].rfind("63:", 0), 0u);
}

TEST(CFeatureTest, FormatCommandScriptWritesALuaCall)
{
  CFeature root;
  root.RegCommand(JIXID_CMD_SET, "JIXID_CMD_SET", "Set", "", NJIX::CVal());
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("Path", NJIX::CRef(std::string("Prefs.X")));
  const std::string line = root.GetFeat(JIXID_CMD_SET).FormatCommandScript(params);
  EXPECT_EQ(line.rfind("JixSet(", 0), 0u);
  EXPECT_NE(line.find("Path"), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 2), ")\n");
}
