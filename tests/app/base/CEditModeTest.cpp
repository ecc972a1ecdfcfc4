/*
 * Checks the edit mode record: its default children, the typed reads over them, and the names,
 * help texts and primitive types derived from its modes. Most tests change a key on a local edit
 * mode and look at what the accessors then return or throw. The last two use the application's own
 * edit mode, reached through CAppData, to show that clones are independent and that asking for
 * write access counts as a change.
 */
#include "app/base/CEditMode.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Begins with a space because it is joined directly to the sentence before it.
const std::string kTabAndDrag = " When something is selected, hit 'TAB' to display the Gizmo and have a rapid access to "
                                "rotate, translate and scale. Press key 'D' + mouse buttons to drag the island located "
                                "under the mouse pointer.";

bool StartsWith(const std::string& text, const std::string& start)
{
  // A text shorter than the start compares as unequal, so no length check is needed.
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
  // The length check has to come first: with a shorter text the unsigned subtraction would wrap
  // round, and compare would throw for a position past the end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}

TEST(CEditModeTest, ANewEditModeHoldsTheSchemaDefaultsInOrder)
{
  const CEditMode mode;
  NJIX::CRef schema = CEditMode::Definition();
  EXPECT_EQ(mode, *schema);
  const char* const keys[] = {"ToolMode",   "ElementMode",     "AxisEnableMode", "RotationByStep",
                              "SelectBeforeMoveTransRot", "HideSel", "AutoHideMode", "CenterMode",
                              "BoundingBoxMode", "AreaTool", "RayCasting"};
  const NJIX::CTable& children = mode.GetTable();
  // Must stop the test on a mismatch, because the loop uses the child index on the key array and
  // would run past its end if there were more children.
  ASSERT_EQ(children.Size(), std::size(keys));
  for (std::size_t i = 0; i < children.Size(); ++i) {
    EXPECT_EQ(children.GetNameAt(i), keys[i]);
    EXPECT_EQ(children.GetAt(i)->GetProps(), NJIX::VP_NONE) << keys[i];
  }
  EXPECT_EQ(mode.GetToolMode(), 1);
  EXPECT_EQ(mode.GetElementMode(), 1);
  EXPECT_EQ(mode.GetAxisEnableMode(), 2);
  EXPECT_EQ(mode.GetInt("CenterMode"), 1);
  EXPECT_EQ(mode.GetInt("BoundingBoxMode"), 1);
  EXPECT_EQ(mode.GetInt("AreaTool"), 0);
  EXPECT_EQ(mode.GetRayCastingMode(), "Auto");
  EXPECT_FALSE(mode.GetBool("RotationByStep"));
  EXPECT_TRUE(mode.GetBool("SelectBeforeMoveTransRot"));
  EXPECT_TRUE(mode.GetBool("HideSel"));
  EXPECT_FALSE(mode.GetAutoHideMode());
  EXPECT_TRUE(mode.HasMode(CEditMode::TOOL_SELECT));
  EXPECT_TRUE(mode.HasMode(CEditMode::ELEMENT_EDGE));
  EXPECT_TRUE(mode.HasMode(CEditMode::AREA_RECTANGLE));
  EXPECT_TRUE(mode.HasMode(CEditMode::CENTER_BOX));
  // TOOL_ANY is no wildcard: it does not match while the select tool is active.
  EXPECT_FALSE(mode.HasMode(CEditMode::TOOL_ANY));
  // Each edit mode has its own copy of the defaults.
  schema->SetInt("ToolMode") = 9;
  // This object is created after the write to the schema, so a 9 here would mean that the defaults
  // are shared.
  EXPECT_EQ(CEditMode().GetToolMode(), 1);
}

TEST(CEditModeTest, PrimitiveTypeOfEachElementMode)
{
  const struct {
    int element;
    NJIX::PRIMTYPES type;
  } cases[] = {{0, NJIX::PRIMTYPE_VERT}, {1, NJIX::PRIMTYPE_EDGE}, {2, NJIX::PRIMTYPE_TRI}, {3, NJIX::PRIMTYPE_ISLAND}};
  CEditMode mode;
  for (const auto& c : cases) {
    mode.SetInt("ElementMode") = c.element;
    EXPECT_EQ(mode.GetPrimType(), c.type) << c.element;
  }
  // The values just outside 0 to 3 must throw; there is no fallback type.
  for (const int element : {4, -1}) {
    mode.SetInt("ElementMode") = element;
    EXPECT_THROW(mode.GetPrimType(), NJIX::CCodeEx) << element;
  }
}

TEST(CEditModeTest, NamesOfToolsAndElements)
{
  // One name shorter than the upper-case list: tool 13 is "TRANSFORM" there, but has no name here
  // and gives the fallback text. That is why 13 is among the unknown tools for the first function
  // and not for the second.
  const char* const names[] = {"Any",    "Select", "Translate", "Rotate", "Scale", "Density", "Optimize",
                               "Protect", "Pin",   "Unfold",    "Spread", "Pinch", "Drag"};
  const char* const high[] = {"ANY",     "SELECT", "TRANSLATE", "ROTATE", "SCALE", "DENSITY", "OPTIMIZE",
                              "PROTECT", "PIN",    "UNFOLD",    "SPREAD", "PINCH", "DRAG",    "TRANSFORM"};
  for (int tool = 0; tool < 13; ++tool)
    EXPECT_STREQ(CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(tool)), names[tool]);
  for (int tool = 0; tool < 14; ++tool)
    EXPECT_STREQ(CEditMode::ToolModeNameHighCase(static_cast<CEditMode::TOOLMODES>(tool)), high[tool]);
  for (const int tool : {13, 14, -1})
    EXPECT_STREQ(CEditMode::ToolModeName(static_cast<CEditMode::TOOLMODES>(tool)), "Unknown global mode") << tool;
  for (const int tool : {14, -1})
    EXPECT_STREQ(CEditMode::ToolModeNameHighCase(static_cast<CEditMode::TOOLMODES>(tool)), "Unknown global mode");
  const char* const elements[] = {"point", "edge", "polygon", "island"};
  for (int element = 0; element < 4; ++element)
    EXPECT_STREQ(CEditMode::ElementName(static_cast<CEditMode::ELEMENTMODES>(element)), elements[element]);
  for (const int element : {4, -1})
    EXPECT_STREQ(CEditMode::ElementName(static_cast<CEditMode::ELEMENTMODES>(element)), "Unknown elem mode");
}

TEST(CEditModeTest, HelpTextOfEachToolAndElement)
{
  // Only the beginning and the end of each text are compared, so a change in the middle of a long
  // one is not caught. For tools 2 to 4 the start includes the element's name, as in "point(s)"
  // for element 0. Tool 1 is listed with elements 1 and 3 because its advice differs between them.
  // Tools 14 and -3 return the fallback text; they do not throw.
  const struct {
    int tool;
    int element;
    std::string start;
    std::string end;
  } cases[] = {
      {0, 1, "No help", "No help"},
      {1, 1, "Select some edges then hit key 'C' for cut and 'W' for weld/uncut them. Then hit 'U' to unfold your mesh.",
       kTabAndDrag},
      {1, 3,
       "Select some island(s) then hit 'U' for unwrap your selection then 'O' (optimize) to reduce the distortion." +
           kTabAndDrag,
       kTabAndDrag},
      {2, 0, "Select some point(s) then drag mouse to translate them. Activate the Proportional Mode",
       "Enable the Real Time Optimization engine to globally reduce the distortion while transforming."},
      {3, 2, "Select some polygon(s) then drag mouse vertically to rotate them.", "reduce the distortion while transforming."},
      {4, 1, "Select some edge(s) then drag mouse vertically to rescale them.",
       "Enable the Real Time Optimization engine to globally the distortion while transforming."},
      {5, 1, "Paint areas where you need more texel density", "Yellow for more density and violet for less."},
      {6, 1, "Paint areas where you want to reduce the distortion as much as possible.", "as much as possible."},
      {7, 1, "Paint areas where you don't want that the Auto seams tools cut your mesh.", "cut your mesh."},
      {8, 1, "Paint areas where you want to pin (stick) vertices", "Black for maximum pining effect."},
      {9, 1, "Paint areas where that you want to unfold again.", "unfold again."},
      {10, 1, "Drag your mouse on areas where that you want to increase accuracy/resolution in your UV map.", "map."},
      {11, 1, "Drag your mouse on areas where that you want to reduce accuracy/resolution in your UV map.", "map."},
      {12, 1, "Drag your mouse on areas that you want to pull.", "pull."},
      {13, 3, "Select some island(s) then drag gizmo's handles to deform the selection. Press SHIFT",
       "reduce the distortion while transforming."},
      {14, 1, "Unknown global mode", "Unknown global mode"},
      {-3, 1, "Unknown global mode", "Unknown global mode"},
  };
  CEditMode mode;
  for (const auto& c : cases) {
    SCOPED_TRACE("tool " + std::to_string(c.tool) + " element " + std::to_string(c.element));
    // Both keys are set for every case, since the text can depend on either and the object is
    // reused.
    mode.SetInt("ToolMode") = c.tool;
    mode.SetInt("ElementMode") = c.element;
    const std::string help = mode.GetHelp();
    EXPECT_TRUE(StartsWith(help, c.start)) << help;
    EXPECT_TRUE(EndsWith(help, c.end)) << help;
  }
}

// Each read goes through a typed accessor, and the error must name the key that was read. HasMode
// picks its key from the enum type of its argument: TOOL_SELECT reads "ToolMode" and AREA_LASSO
// reads "AreaTool".
TEST(CEditModeTest, ReadsOfTheWrongTypeNameTheKey)
{
  const struct {
    const char* key;
    NJIX::CRef value;
    std::function<void(const CEditMode&)> read;
  } cases[] = {
      {"ToolMode", NJIX::CRef("Select"), [](const CEditMode& m) { m.GetToolMode(); }},
      {"ToolMode", NJIX::CRef("Select"), [](const CEditMode& m) { m.HasMode(CEditMode::TOOL_SELECT); }},
      {"ElementMode", NJIX::CRef("edge"), [](const CEditMode& m) { m.GetElementMode(); }},
      {"AxisEnableMode", NJIX::CRef(NJIX::VT_TABLE), [](const CEditMode& m) { m.GetAxisEnableMode(); }},
      {"AutoHideMode", NJIX::CRef("yes"), [](const CEditMode& m) { m.GetAutoHideMode(); }},
      {"RayCasting", NJIX::CRef(1), [](const CEditMode& m) { m.GetRayCastingMode(); }},
      {"AreaTool", NJIX::CRef("lasso"), [](const CEditMode& m) { m.HasMode(CEditMode::AREA_LASSO); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A new object for each case, so the wrong value of one cannot trigger the error expected from
    // the next.
    CEditMode mode;
    // Add replaces the default already stored under this key.
    mode.Add(c.key, c.value);
    try {
      c.read(mode);
      ADD_FAILURE() << "no error";
    } catch (const NJIX::CExBadType& error) {
      EXPECT_EQ(error.GetName(), c.key);
    }
  }
}

TEST(CEditModeTest, SetAxisEnableModeWritesOnlyAnInt)
{
  CEditMode mode;
  const NJIX::CVersion before = mode.Get("AxisEnableMode").GetVersion();
  mode.SetAxisEnableMode(CEditMode::AXIS_V);
  EXPECT_EQ(mode.GetAxisEnableMode(), 1);
  // The write must give the child a new version, as its changed value alone would not show that
  // the change is tracked.
  EXPECT_NE(mode.Get("AxisEnableMode").GetVersion(), before);

  // A double is refused although 2.0 could be converted to an int without loss.
  mode.Add("AxisEnableMode", NJIX::CRef(2.0));
  EXPECT_THROW(mode.SetAxisEnableMode(CEditMode::AXIS_U), NJIX::CExBadType);
  // Type and value are both as before, so the failed call has neither converted nor overwritten
  // the child.
  EXPECT_EQ(mode.Get("AxisEnableMode").GetType(), NJIX::VT_DOUBLE);
  EXPECT_EQ(mode.GetDouble("AxisEnableMode"), 2.0);
}

TEST(CEditModeTest, ACloneOfTheEditModeIsAnIndependentEditMode)
{
  CAppData data;
  NJIX::CRef clone(CAppData::GetVars().Get("EditMode").Clone());
  // Cloning keeps the dynamic type. The test stops here if it does not, since the rest is about an
  // edit mode.
  ASSERT_NE(dynamic_cast<CEditMode*>(clone.Ptr()), nullptr);
  // The original sits inside the variables, but its clone belongs to no tree.
  EXPECT_EQ(clone->GetParentPtr(), nullptr);
  // Independence is tested in both directions: the clone's tool 7 must not reach the application,
  // which keeps 1, and the application's element 3 must not reach the clone, which also keeps 1.
  clone->SetInt("ToolMode") = 7;
  CAppData::SetEditMode().SetInt("ElementMode") = 3;
  EXPECT_EQ(CAppData::GetEditMode().GetToolMode(), 1);
  EXPECT_EQ(clone->GetInt("ElementMode"), 1);
}

TEST(CEditModeTest, TheApplicationsEditModeAccessors)
{
  CAppData data;
  const NJIX::CVersion varsBefore = CAppData::GetVars().GetVersion();
  const NJIX::CVersion nodeBefore = CAppData::GetEditMode().GetVersion();
  // Nothing is written through the result, yet the versions of the node and of the variables above
  // it must both change. Code that only reads should therefore use GetEditMode.
  CAppData::SetEditMode();
  EXPECT_NE(CAppData::GetVars().GetVersion(), varsBefore);
  EXPECT_NE(CAppData::GetEditMode().GetVersion(), nodeBefore);
  // A plain table in its place is no edit mode.
  CAppData::GetVars().Add("EditMode", NJIX::CRef(NJIX::VT_TABLE));
  // Both accessors need the node to be a real CEditMode, and throw instead of returning a table of
  // another class.
  EXPECT_THROW(CAppData::GetEditMode(), std::bad_cast);
  EXPECT_THROW(CAppData::SetEditMode(), std::bad_cast);
}
