/*
 * Builds small feature trees in memory and checks what registration, look-up and text output make
 * of them; no real toolkit window is involved, as addresses of local integers or null stand in for
 * windows. A feature enters the tree through a Reg call on its parent, and the look-ups then find
 * it by id, scripting name, window or hotkey. Registration order is part of what is checked: it
 * decides the order of walks, of the help output and of ties between hotkeys. Most tests build
 * their own tree, so changes such as a new hotkey or window entry never leak from one test to the
 * next.
 */
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeature.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A small tree: root -> panel A (a "Ctrl-E" button 200, a toggle 201), panel B (a "Alt-Ctrl-E"
// button 202), and a root button 203 with "Ctrl-Q".
struct CTree {
  // The root holds the whole tree by value, and a and b merely point at panels inside it, so they
  // are valid only as long as this object lives.
  CFeature root;
  CFeature* a = nullptr;
  CFeature* b = nullptr;
  CTree()
  {
    // The order of these registrations is relied on: the walk test expects 330, 200, 201, 331,
    // 202, 203, and the hotkey tie is won by the button of the panel registered first.
    a = &root.RegCustom(static_cast<JIXIDS>(330), "JIXID_CUSTOM_A_UI", std::make_unique<CFeature>());
    b = &root.RegCustom(static_cast<JIXIDS>(331), "JIXID_CUSTOM_B_UI", std::make_unique<CFeature>());
    a->RegButton(static_cast<JIXIDS>(200), "JIXID_A_BUTTON_UI", "A Button", "Ctrl-E", "Help A", 1, 2);
    a->RegToggle(static_cast<JIXIDS>(201), "JIXID_A_TOGGLE_UI", "A Toggle", "", "Help T", -1, -1);
    // Written as Ctrl-Alt-E on purpose, since the hotkey test looks it up as Alt-Ctrl-E. With the
    // same spelling on both sides, a plain text comparison would pass as well.
    b->RegButton(static_cast<JIXIDS>(202), "JIXID_B_BUTTON_UI", "B Button", "Ctrl-Alt-E", "Help B", -1, -1);
    root.RegButton(static_cast<JIXIDS>(203), "JIXID_ROOT_BUTTON_UI", "Root", "Ctrl-Q", "Help R", -1, -1);
  }
};

}

// Registers one feature of several kinds under one root and checks the fields each call fills. The
// steps depend on each other: the child order is checked after three registrations, and the shared
// binder's id is read before another feature takes the binder over.
TEST(CFeatureTest, RegistrationFillsTheChild)
{
  CFeature root;
  NJIX::CVal defaults(NJIX::VT_TABLE);
  defaults.Add("#Mode string \"x\"");
  CFeatureWidget& command = root.RegCommand(JIXID_CMD_CUT, "JIXID_CMD_CUT", "Cut", "Cut help", defaults);
  // Added only after the command is registered, so the command's defaults would show Other if they
  // shared this table.
  defaults.Add("#Other int 1");
  EXPECT_EQ(command.GetKind(), CFeature::TYPE_SCRIPT_COMMAND);
  EXPECT_EQ(command.GetScriptingName(), "JixCut");
  EXPECT_EQ(command.GetParent(), &root);
  // A copy: later changes of the caller's table do not reach it.
  EXPECT_FALSE(command.GetDefaultParams()->Exists("Other"));
  EXPECT_EQ(command.GetHotkey(), "");

  // The fourth number is the UI maximum, 0.9999, which here stays below the 1.0 given as second
  // number. This call takes no icon position, which leaves the column at -1, the value the other
  // calls pass for a control without an icon.
  CFeatureWidget& field = root.RegDouble(static_cast<JIXIDS>(246), "JIXID_SELECT_SIMILARITY_UI", NJIX::CRef(),
                                         "Similarity", "h", 0.0, 1.0, 0.0, 0.9999, 0.1);
  EXPECT_EQ(field.GetKind(), CFeature::TYPE_DOUBLE);
  EXPECT_DOUBLE_EQ(field.uiMaximum, 0.9999);
  EXPECT_EQ(field.iconColumn, -1);

  // Registering a feature writes its id into the custom binder it is given. This one goes to the
  // toggle first and to the colour picker later, so its id reads 230 and then 248; a binder shared
  // in this way remembers just the latest feature.
  NJIX::CRef custom(new CCustomBinder(NJIX::VT_BOOL, {}, {}));
  CFeatureWidget& toggle = root.RegToggle(static_cast<JIXIDS>(230), "JIXID_CROSSING_ENABLE_UI", custom,
                                          "Crossing", "Alt-X", "h", 3, 4);
  EXPECT_EQ(toggle.GetKind(), CFeature::TYPE_TOGGLE);
  // The one binder passed to RegToggle fills both roles, reading the value and writing the
  // control's input back, so both getters return the same object.
  EXPECT_EQ(toggle.GetValueBinder().Ptr(), custom.Ptr());
  EXPECT_EQ(toggle.GetUIToDataBinder().Ptr(), custom.Ptr());
  EXPECT_EQ(dynamic_cast<CCustomBinder&>(*custom).GetFeatureId(), static_cast<JIXIDS>(230));
  EXPECT_EQ(toggle.GetBuiltInHotkey(), "Alt-X");
  EXPECT_EQ(toggle.iconRow, 4);

  // The order is that of registration and not of the numbers: 246 comes before 230. The check has
  // to stay ahead of the registrations below, which add more children.
  EXPECT_EQ(root.GetChildrenOrder(),
            (std::vector<JIXIDS>{JIXID_CMD_CUT, static_cast<JIXIDS>(246), static_cast<JIXIDS>(230)}));

  // An integer field keeps its four limits and leaves the real ones alone.
  CFeatureWidget& count = root.RegInt(static_cast<JIXIDS>(247), "JIXID_COUNT_UI", "Count", "h", 1, 100, 4, 64);
  EXPECT_EQ(count.GetKind(), CFeature::TYPE_INTEGER);
  EXPECT_EQ(count.intMinimum, 1);
  EXPECT_EQ(count.intMaximum, 100);
  EXPECT_EQ(count.intUiMinimum, 4);
  EXPECT_EQ(count.intUiMaximum, 64);
  // The real range stays at the widest double values and the step at 0.01, since RegInt is given
  // neither. It is given no binder either, so the last check finds an empty reference.
  EXPECT_EQ(count.minimum, -DBL_MAX);
  EXPECT_EQ(count.maximum, DBL_MAX);
  EXPECT_DOUBLE_EQ(count.increment, 0.01);
  EXPECT_FALSE(count.GetUIToDataBinder());

  CFeatureWidget& picker = root.RegColorPicker(static_cast<JIXIDS>(248), "JIXID_COLOR_UI", custom, "Colour", "h");
  EXPECT_EQ(picker.GetKind(), CFeature::TYPE_COLOR_PICKER);
  EXPECT_EQ(dynamic_cast<CCustomBinder&>(*custom).GetFeatureId(), static_cast<JIXIDS>(248));
  // The filler reports a caption and a value range through its reference parameters and leaves the
  // colour function untouched. The test only checks that the filler was stored and never calls it
  // itself.
  CFeatureWidget& legend = root.RegColorMap(
      static_cast<JIXIDS>(249), "JIXID_LEGEND_UI",
      [](std::string& text, float& low, float& high, std::function<CColour(float)>&) {
        text = "Stretch";
        low = 0;
        high = 1;
      },
      "Legend", "h");
  EXPECT_EQ(legend.GetKind(), CFeature::TYPE_COLOR_MAP);
  ASSERT_TRUE(legend.colorMapFiller);
  // Every feature is a table of the value tree of its own, with the spacing metrics.
  EXPECT_EQ(legend.GetType(), NJIX::VT_TABLE);
  EXPECT_EQ(legend.GetSpacing(), 2);
  EXPECT_EQ(legend.GetBoxMargin(), 3);
}

// Ids must be unique in the whole tree and not just among siblings. Each case tries to bring in a
// second 200 from another place, and afterwards the tree must be as it was, so the cases can share
// one tree.
TEST(CFeatureTest, AnIdAlreadyInTheTreeIsRefused)
{
  CTree tree;
  // The message quotes the label of the feature that is already there, 'A Button', and not the
  // newcomer's 'Twin'. The text is therefore the same for the four cases.
  const std::string twice = "FindFeatRecursive: The feature 'A Button' is present more than one time. Use "
                            "FindFeatsRecursive instead or remove one of them.";
  struct CCase {
    const char* name;
    std::function<void()> registration;
  };
  const CCase cases[] = {
      {"a sibling", [&] { tree.a->RegButton(static_cast<JIXIDS>(200), "JIXID_X_UI", "Twin", "", "", -1, -1); }},
      {"under another panel", [&] { tree.b->RegToggle(static_cast<JIXIDS>(200), "JIXID_X_UI", "Twin", "", "", -1, -1); }},
      {"at the root", [&] { tree.root.RegCommand(static_cast<JIXIDS>(200), "JIXID_X_UI", "Twin", "", NJIX::CVal()); }},
      {"inside a panel registered later", [&] {
         // The panel is filled while it is still outside the tree, where 200 is not yet a
         // duplicate, so both RegButton calls succeed. The clash appears when RegCustom attaches
         // the panel, and the whole panel is refused, including the harmless 500.
         auto panel = std::make_unique<CFeature>();
         panel->RegButton(static_cast<JIXIDS>(500), "JIXID_NEW_UI", "New", "", "", -1, -1);
         panel->RegButton(static_cast<JIXIDS>(200), "JIXID_X_UI", "Twin", "", "", -1, -1);
         tree.root.RegCustom(static_cast<JIXIDS>(332), "JIXID_CUSTOM_C_UI", std::move(panel));
       }},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.registration();
      // FAIL() returns from the test function without throwing, so the catch below cannot swallow
      // a missing exception. It also ends the remaining cases.
      FAIL();
    } catch (const NJIX::CEx& e) {
      EXPECT_EQ(e.what(), twice);
    }
    // The first stays, alone, and the tree did not grow.
    EXPECT_EQ(tree.root.FindFeatsRecursive(static_cast<JIXIDS>(200)).size(), 1u);
    EXPECT_EQ(tree.root.FindFeatRecursive(static_cast<JIXIDS>(200))->GetLabel(), "A Button");
    // Seven counts the root itself along with the panels 330 and 331 and the controls 200 to 203.
    EXPECT_EQ(tree.root.GetAllChildren().size(), 7u);
  }
  // A panel's own id counts too.
  EXPECT_THROW(tree.a->RegButton(static_cast<JIXIDS>(331), "JIXID_X_UI", "B again", "", "", -1, -1), NJIX::CEx);
}

// Separates two styles of look-up: GetFeat and SetFeat see direct children only and throw when
// there is no match, while the recursive finds search the whole subtree and return null.
TEST(CFeatureTest, LookUpsAndTheirErrors)
{
  CTree tree;
  // SetFeat assigns nothing. It finds the same child as GetFeat, but its result can be modified,
  // and its error text says "set" instead of "get".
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
  // The name is the scripting form of the macro: JIXID_ROOT_BUTTON_UI turns into Jixid, Root,
  // Button and Ui. It has to match in full, as the case below shows, where the missing Ui makes
  // the look-up fail.
  EXPECT_EQ(tree.root.GetFeatByIDSTR("JixidRootButtonUi").GetId(), static_cast<JIXIDS>(203));

  struct CCase {
    const char* name;
    std::function<void()> lookUp;
    const char* message;
  };
  const CCase cases[] = {
      {"get", [&] { tree.root.GetFeat(static_cast<JIXIDS>(1234)); }, "Feature to get doesn't exist: 1234"},
      {"set", [&] { tree.root.SetFeat(static_cast<JIXIDS>(1234)); }, "Feature to set doesn't exist: 1234"},
      {"unknown scripting name", [&] { tree.root.GetFeatByIDSTR("JixidRootButton"); },
       "Feature to get doesn't exist: 5002"},
      {"parent of the root", [&] { tree.root.SetParentAs<CFeature>(); },
       "Trying to set Parent Owner of CVal but the pointer to that parent is not set."},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.lookUp();
      FAIL();
    } catch (const NJIX::CEx& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  EXPECT_EQ(tree.root.FindFeatRecursive(static_cast<JIXIDS>(202))->GetParent(), tree.b);
  // SetParentAs gives the parent as a reference of the requested type. A reference cannot be null,
  // so on the root, which has no parent, the same call throws.
  EXPECT_EQ(&tree.root.FindFeatRecursive(static_cast<JIXIDS>(202))->SetParentAs<CFeature>(), tree.b);
  EXPECT_EQ(tree.root.FindFeatRecursive(static_cast<JIXIDS>(777)), nullptr);
  EXPECT_EQ(tree.root.FindFeatsRecursiveByIDSTR("JixidBButtonUi"),
            (std::vector<CFeature*>{&tree.b->SetFeat(static_cast<JIXIDS>(202))}));
}

// Compares the walk, which follows the tree, with the collections, which are sorted by id or by
// macro name.
TEST(CFeatureTest, WalkAndCollections)
{
  CTree tree;
  std::vector<int> visited;
  // The last argument says whether the starting feature is visited too. With true the root's
  // JIXID_NONE comes first; with false, further down, the list starts at 330.
  tree.root.Recurse([&](const CFeature& f) { visited.push_back(f.GetId()); }, true);
  // Depth first, parents before children, siblings in registration order.
  EXPECT_EQ(visited, (std::vector<int>{JIXID_NONE, 330, 200, 201, 331, 202, 203}));
  visited.clear();
  tree.root.RecurseWrite([&](CFeature& f) { visited.push_back(f.GetId()); }, false);
  EXPECT_EQ(visited, (std::vector<int>{330, 200, 201, 331, 202, 203}));

  // Sorted by id, the root moves from first place to last, because JIXID_NONE is numerically
  // greater than 331.
  std::vector<int> ordered;
  for (const auto& [id, feature] : tree.root.GetAllChildrenOrdered())
    ordered.push_back(id);
  EXPECT_EQ(ordered, (std::vector<int>{200, 201, 202, 203, 330, 331, JIXID_NONE}));
  // Sorted by macro name, the root's empty name comes before the others, and JIXID_A_BUTTON_UI
  // precedes JIXID_A_TOGGLE_UI because B sorts before T.
  const auto byName = tree.root.GetAllChildrenUniqueNameOrderedMulti();
  ASSERT_EQ(byName.size(), 7u);
  EXPECT_EQ(byName.begin()->first, ""); // the root has no macro name
  EXPECT_EQ(std::next(byName.begin())->first, "JIXID_A_BUTTON_UI");
}

TEST(CFeatureTest, WindowAndEventLookUps)
{
  CTree tree;
  // Windows: the panel A's window holds a plain child window no feature lists; the button 200 has
  // its own window, and the root button's window shares the event id 200 by accident.
  int panelWindow = 0, inner = 0, buttonWindow = 0, stray = 0, outside = 0;
  // Plays the toolkit's part in the climb from a window to its parent. The inner window and the
  // button's window lie in the panel's window; for the others it returns null, which ends the
  // climb.
  const auto parentOf = [&](const void* window) -> const void* {
    return window == &inner || window == &buttonWindow ? &panelWindow : nullptr;
  };
  CFeature& button = tree.a->SetFeat(static_cast<JIXIDS>(200));
  // An entry pairs a window with a function that sets its tooltip. The function is left empty here
  // because the look-ups need just the window.
  tree.a->CreatedWindows().push_back({&panelWindow, {}});
  button.CreatedWindows().push_back({&buttonWindow, {}});
  tree.root.SetFeat(static_cast<JIXIDS>(203)).CreatedWindows().push_back({&stray, {}});

  // The window's own entry wins over its parent's: panel A lists the parent window, yet the button
  // is found.
  EXPECT_EQ(tree.root.FindFeatByWindow(&buttonWindow, parentOf), &button);
  EXPECT_EQ(tree.root.FindFeatByWindow(&inner, parentOf), tree.a); // found through the parent window
  EXPECT_EQ(tree.root.FindFeatByWindow(&outside, parentOf), nullptr);
  EXPECT_EQ(tree.root.FindFeatByWindow(nullptr, parentOf), nullptr);

  // An event matches only if the same feature has its id and lists its window. Feature 200 does
  // not list the stray window, and feature 203 lists it but has another id, so the second look-up
  // gives null.
  CCommandEvent event;
  event.id = static_cast<JIXIDS>(200);
  event.object = &buttonWindow;
  EXPECT_EQ(tree.root.FindFeatRecursive(event), &button);
  event.object = &stray; // the id alone is not enough
  EXPECT_EQ(tree.root.FindFeatRecursive(event), nullptr);

  // From here on the button and panel B both list this window, and the look-up throws instead of
  // choosing one. This step comes last because it leaves the tree ambiguous for that window.
  tree.b->CreatedWindows().push_back({&buttonWindow, {}});
  try {
    tree.root.FindFeatByWindow(&buttonWindow, parentOf);
    FAIL();
  } catch (const NJIX::CEx& e) {
    EXPECT_STREQ(e.what(), "FindFeatByWindow: Two features reference the same window'");
  }
}

// Covers both halves of the hotkey search: which spellings count as the same key, and which
// feature wins when several own it.
TEST(CFeatureTest, NearestOwnerOfAHotkeyComparesParsedKeys)
{
  CTree tree;
  CFeature& aButton = tree.a->SetFeat(static_cast<JIXIDS>(200));
  CFeature& bButton = tree.b->SetFeat(static_cast<JIXIDS>(202));
  CFeature& toggle = tree.a->SetFeat(static_cast<JIXIDS>(201));
  struct CCase {
    const char* name;
    std::string hotkey;
    // The feature from which distance is measured. It may be null as long as the key has a single
    // owner, as in the last two cases.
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
  // From the toggle, button A is two steps away through panel A, while button B is four steps away
  // through the root. From panel B it is one step to button B against three to button A.
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", &toggle), &aButton);
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", tree.b), &bButton);
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", nullptr), nullptr);
  // Equal distance: the first registered.
  EXPECT_EQ(tree.root.FindNearestFeatByHotkey("Ctrl-E", &tree.root), &aButton);
}

// A hotkey change must reach the tooltips already on screen, so SetHotkey calls the tooltip
// function stored with each created window.
TEST(CFeatureTest, SetHotkeyRefreshesTooltipsOfCreatedWindows)
{
  CTree tree;
  CFeature& button = tree.a->SetFeat(static_cast<JIXIDS>(200));
  std::vector<std::string> tips;
  // The window pointer can be null here, since the refresh uses only the function. Each call is
  // recorded, so the list shows how often the tooltip was set as well as its text.
  button.CreatedWindows().push_back({nullptr, [&](const std::string& tip) { tips.push_back(tip); }});
  button.SetHotkey("Alt-F2");
  button.SetHotkey("");
  EXPECT_EQ(tips, (std::vector<std::string>{"A Button (Hotkey: Alt-F2)\n\nHelp A", "A Button\n\nHelp A"}));
  // The built-in hotkey keeps the registered Ctrl-E whatever SetHotkey does. An empty hotkey means
  // none at all and does not fall back to the built-in one.
  EXPECT_EQ(button.GetBuiltInHotkey(), "Ctrl-E");
  EXPECT_EQ(button.GetHotkey(), "");
  // Features without tooltips (the viewports) change only the hotkey.
  button.SetToolTipEnabled(false);
  button.SetHotkey("F3");
  EXPECT_EQ(tips.size(), 2u);
  EXPECT_EQ(button.GetHotkey(), "F3");
}

// OnControlValue receives both a number and a text, and the feature's kind decides which of them
// reaches the binder.
TEST(CFeatureTest, ControlValuesReachTheBinderByKind)
{
  CFeature root;
  std::vector<std::string> written;
  // Makes a new binder for each feature, because registration stamps the feature's id into it. A
  // shared one would report the last id for every write.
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
  // A toggle takes the number, 1 for true and 0 for false, and ignores the text. The string field
  // below does the opposite: it drops the 7 and writes abc.
  root.SetFeat(static_cast<JIXIDS>(230)).OnControlValue(1, "ignored");
  root.SetFeat(static_cast<JIXIDS>(230)).OnControlValue(0, "");
  root.SetFeat(static_cast<JIXIDS>(231)).OnControlValue(7, "abc");
  root.SetFeat(static_cast<JIXIDS>(63)).OnControlValue(1, "");
  root.SetFeat(static_cast<JIXIDS>(53)).OnControlValue(1, ""); // no binder: nothing
  // This has to be an ASSERT, since the lines below index the list and a shorter one would be read
  // past its end.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], "230:true");
  EXPECT_EQ(written[1], "230:false");
  EXPECT_EQ(written[2], "231:\"abc\"");
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
  // value a radio button writes is left open.
  EXPECT_EQ(written[3].rfind("63:", 0), 0u);
}

TEST(CFeatureTest, FormatCommandScriptWritesALuaCall)
{
  CFeature root;
  root.RegCommand(JIXID_CMD_SET, "JIXID_CMD_SET", "Set", "", NJIX::CVal());
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("Path", NJIX::CRef(std::string("Prefs.X")));
  const std::string line = root.GetFeat(JIXID_CMD_SET).FormatCommandScript(params);
  // Checks just the frame of the line: the scripting name with an opening bracket in front, the
  // parameter name somewhere inside, and the closing bracket with a line break at the end.
  EXPECT_EQ(line.rfind("JixSet(", 0), 0u);
  EXPECT_NE(line.find("Path"), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 2), ")\n");
}

TEST(CFeatureTest, BothViewsRegisterTheirControlsWithoutClash)
{
  CFeature root;
  CFeature& view3D = root.RegCustom(static_cast<JIXIDS>(334), "JIXID_CUSTOM_VIEWPORT_3D_UI", std::make_unique<CFeature>());
  CFeature& viewUV = root.RegCustom(static_cast<JIXIDS>(335), "JIXID_CUSTOM_VIEWPORT_UV_UI", std::make_unique<CFeature>());
  // Both views offer the same controls under the same macro names, which is allowed because only
  // ids must be unique. UVViewportControlId gives the second view an id of its own for each
  // control; without it the first pass of the loop would throw.
  for (int id = NJixIds::kFirstViewportControlId; id <= NJixIds::kLastViewportControlId; ++id) {
    const std::string macro = NJixIds::MacroName(id);
    view3D.RegButton(static_cast<JIXIDS>(id), macro, "3D", "", "", -1, -1);
    viewUV.RegButton(NJixIds::UVViewportControlId(static_cast<JIXIDS>(id)), macro, "UV", "", "", -1, -1);
  }
  EXPECT_EQ(root.FindFeatRecursive(JIXID_VIEWPORT_LIGHTING_UI)->GetParent(), &view3D);
  EXPECT_EQ(root.FindFeatRecursive(NJixIds::UVViewportControlId(JIXID_VIEWPORT_LIGHTING_UI))->GetParent(), &viewUV);
  // Registering the named id a second time is what is refused.
  EXPECT_THROW(viewUV.RegButton(JIXID_VIEWPORT_LIGHTING_UI, "JIXID_VIEWPORT_LIGHTING_UI", "UV", "", "", -1, -1),
               NJIX::CEx);
}

// --- scripting names, command lines and help texts

TEST(CFeatureTextTest, ScriptingNamesFollowTheMacroNames)
{
  // The first JIXID_CMD_ becomes Jix, then each letter after an underscore stays a capital and the
  // others turn to lower case. ISLAND_GROUPS thus gives IslandGroups, and the command is called
  // JixIslandGroups.
  const struct {
    const char* macro;
    const char* scripting;
  } cases[] = {
      {"JIXID_CMD_LOAD", "JixLoad"},
      {"JIXID_CMD_ISLAND_GROUPS", "JixIslandGroups"},
      // Without the command prefix the "id" letters stay.
      {"JIXID_QUIT_UI", "JixidQuitUi"},
      // Several underscores mark the same letter; a trailing one vanishes.
      {"JIXID_CMD__A___B", "JixAB"},
      {"JIXID_CMD_LOAD_", "JixLoad"},
      // Only the first command prefix is replaced.
      {"JIXID_CMD_JIXID_CMD_X", "JixJixidCmdX"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.macro);
    EXPECT_EQ(CFeature::MacroNameToScriptingName(c.macro), c.scripting);
  }
}

TEST(CFeatureTextTest, CommandLinesAreLuaCallsWithSixSignificantDigits)
{
  CFeature root;
  const CFeature& set = root.RegCommand(JIXID_CMD_SET, "JIXID_CMD_SET", "Set", "", NJIX::CVal());
  // Starts from an empty table, lets the case fill it and returns it, so each row can state its
  // parameters inline.
  const auto table = [](const std::function<void(NJIX::CVal&)>& fill) {
    NJIX::CVal params(NJIX::VT_TABLE);
    fill(params);
    return params;
  };
  // The expected lines are compared in full. The real 0.123456789 keeps its nine digits, and
  // 1234567.0 is written without a fraction or an exponent.
  const struct {
    const char* name;
    NJIX::CVal params;
    const char* line;
  } cases[] = {
      {"empty table", table([](NJIX::CVal&) {}), "JixSet({})\n"},
      {"real", table([](NJIX::CVal& p) { p.Add("Value", NJIX::CRef(0.123456789)); }), "JixSet({Value=0.123456789})\n"},
      {"large real", table([](NJIX::CVal& p) { p.Add("Value", NJIX::CRef(1234567.0)); }),
       "JixSet({Value=1234567})\n"},
      {"string and bool",
       table([](NJIX::CVal& p) {
         // The quote inside the text must come out with a backslash, or it would end the Lua
         // string early. Path is also written before On, so fields keep the order in which they
         // were added and are not sorted.
         p.Add("Path", NJIX::CRef(std::string("a\"b")));
         p.Add("On", NJIX::CRef(true));
       }),
       "JixSet({Path=\"a\\\"b\", On=true})\n"},
      // No parameters: an empty call, which a replay runs as written.
      {"none", NJIX::CVal(NJIX::VT_NONE), "JixSet()\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set.FormatCommandScript(c.params), c.line);
  }
}

TEST(CFeatureTextTest, TooltipsHelpTextsAndTypeNames)
{
  CFeature root;
  CFeature& plain = root.RegButton(static_cast<JIXIDS>(200), "JIXID_A_UI", "Label", "", "Help", -1, -1);
  CFeature& hot = root.RegButton(static_cast<JIXIDS>(201), "JIXID_B_UI", "Label", "Ctrl-E", "Help", -1, -1);
  // Without a hotkey the bracketed part is left out altogether. The tooltip writes "Hotkey:" and
  // the help text "Shortcut :" with a blank before the colon, and both are compared literally.
  EXPECT_EQ(plain.FormatToolTipString(), "Label\n\nHelp");
  EXPECT_EQ(hot.FormatToolTipString(), "Label (Hotkey: Ctrl-E)\n\nHelp");
  EXPECT_EQ(plain.GetHelpWithHotkey(), "Help");
  EXPECT_EQ(hot.GetHelpWithHotkey(), "Help (Shortcut : Ctrl-E)");

  // The kinds are given as plain numbers, which ties each name to its numeric value; reordering
  // the enumeration would fail here. Numbers without a name, including -1 and 11, give an empty
  // text.
  const struct {
    int type;
    const char* text;
  } names[] = {{0, "Default"}, {1, "Button"},         {2, "Toggle"}, {3, "Radio"},     {4, "Integer"},
               {5, "Real Value"}, {6, "String"},      {7, "Script Command"}, {8, ""}, {9, ""},
               {10, "Composite"}, {11, ""},           {-1, ""}};
  for (const auto& c : names)
    EXPECT_EQ(CFeature::TypeToStr(static_cast<CFeature::TYPE>(c.type)), c.text) << c.type;
}

// Compares a panel's complete help block, so a change to a tag, a blank or a line break in the
// generator shows up here.
TEST(CFeatureTextTest, TheHelpBlockEscapesTextsAndSavesPictures)
{
  CFeature root;
  CFeature& panel = root.RegCustom(static_cast<JIXIDS>(330), "JIXID_CUSTOM_A_UI", std::make_unique<CFeature>());
  panel.SetLabel("A <panel> & more");
  panel.SetHelp("First line\nsecond line");
  // Carries special characters in both the hotkey and the help, because the two are joined into
  // one text and each part has to be escaped.
  panel.RegButton(static_cast<JIXIDS>(200), "JIXID_WITH_ICON_UI", "Icon", "Ctrl-<", "Has <b>", 3, 4);
  // A colour map has no kind name, so its heading comes out as an empty h3 element. The toggle
  // after it has no icon either, but shows its kind.
  panel.RegColorMap(static_cast<JIXIDS>(201), "JIXID_LEGEND_UI", {}, "Legend", "");
  panel.RegToggle(static_cast<JIXIDS>(202), "JIXID_NO_ICON_UI", "Plain", "", "", -1, -1);

  std::vector<std::string> saved;
  // Records the path and icon position it is asked to save. Exactly one entry is expected, since
  // only the first control has an icon.
  const CFeature::HelpPictureSaver saver = [&saved](const CFeatureWidget& widget, const std::string& path) {
    saved.push_back(path + " " + std::to_string(widget.iconColumn) + "," + std::to_string(widget.iconRow));
    return false; // a picture that cannot be written still leaves its image element
  };
  const std::string html = panel.GenerateHTMLHelpContent("/pictures/", saver);
  // The image source is the bare file name, built from the scripting name and the id, while the
  // saver gets the same name with the folder in front. The folder is simply prefixed, so it must
  // end with a slash.
  const std::string expected = "<div class=\"feature\">    \n"
                               "<h1>A &lt;panel&gt; &amp; more</h1><p>First line<br>second line</p>\n"
                               "</div>    \n<div class=\"subFeatures\">    \n"
                               "<div class=\"subFeature\">    \n"
                               "<img src=\"feat_JixidWithIconUi_200.png\">\n"
                               "<h2>Icon</h2><p>Has &lt;b&gt; (Shortcut : Ctrl-&lt;)</p>\n"
                               "</div>    \n"
                               "<div class=\"subFeature\">    \n"
                               "<h3></h3><h2>Legend</h2><p></p>\n"
                               "</div>    \n"
                               "<div class=\"subFeature\">    \n"
                               "<h3>Toggle</h3><h2>Plain</h2><p></p>\n"
                               "</div>    \n"
                               "</div>    \n";
  EXPECT_EQ(html, expected);
  EXPECT_EQ(saved, std::vector<std::string>{"/pictures/feat_JixidWithIconUi_200.png 3,4"});

  // Without a saver there are no pictures: the kind names the control.
  const std::string plain = panel.GenerateHTMLHelpContent("/pictures/");
  EXPECT_EQ(plain.find("<img"), std::string::npos);
  EXPECT_NE(plain.find("<h3>Button</h3><h2>Icon</h2>"), std::string::npos);
}
