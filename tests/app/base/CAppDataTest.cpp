/*
 * Checks the one application data object, which the static accessors reach only while it is alive,
 * and the bit mask that tells a view which elements it works on. Each test therefore keeps its own
 * CAppData in a local scope, whose end makes room for the next.
 */
#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <gtest/gtest.h>

TEST(CAppDataTest, TreeHoldsLibPrefsAndVarsAndIsReachableWhileAlive)
{
  {
    // The inner block ends this object's life, so that the check after it can see Current() throw
    // again.
    CAppData data;
    EXPECT_EQ(&CAppData::Current(), &data);
    EXPECT_EQ(&CAppData::GetLib(), &dynamic_cast<NJIX::CTalvoUV&>(*CAppData::GetData()->SetRef("Lib")));
    EXPECT_FALSE(CAppData::GetPrefs().GetBool("Log.WriteCommandLog"));
    EXPECT_EQ(CAppData::GetVars().GetInt("EditMode.ToolMode"), 1);
    EXPECT_THROW(CAppData second, NJIX::CCodeEx);
  }
  EXPECT_THROW(CAppData::Current(), NJIX::CCodeEx);
}

// Here 0x1 stands for Visible, 0x10 for Flat and 0x20 for NotFlat. Both views together keep the
// shared bits: 0x11 and 0x21 leave 0x1. Selection adds 0x8 only when the caller is selection aware
// and either forces it or element mode is 3.
TEST(CAppDataTest, WorkingSetsOfTheViews)
{
  CAppData data;
  NJIX::CVal& vars = CAppData::GetVars();
  const struct {
    const char* set3D;
    const char* setUV;
    CAppData::VIEWPORTS viewport;
    bool selectionAware;
    bool forceSelected;
    int elementMode;
    unsigned expected;
  } cases[] = {
      {"Visible&Flat", "Visible&NotFlat", CAppData::VIEWPORT_BOTH, false, false, 0, 0x1},
      {"Visible&Flat", "Visible&Flat", CAppData::VIEWPORT_BOTH, false, false, 0, 0x11},
      {"Visible&Flat", "Visible&NotFlat", CAppData::VIEWPORT_UV, false, false, 0, 0x21},
      {"Visible&Flat", "Visible&NotFlat", CAppData::VIEWPORT_3D, false, false, 0, 0x11},
      {"Visible", "Visible", CAppData::VIEWPORT_UV, true, true, 0, 0x9},
      {"Visible", "Visible", CAppData::VIEWPORT_UV, true, false, 3, 0x9},
      {"Visible", "Visible", CAppData::VIEWPORT_UV, true, false, 2, 0x1},
      {"Visible", "Visible", CAppData::VIEWPORT_UV, false, true, 3, 0x1},
      {"Visible", "Visible", static_cast<CAppData::VIEWPORTS>(7), true, true, 3, 0x0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set3D) + " / " + c.setUV + " view " + std::to_string(c.viewport));
    vars.Add("Viewport.Viewport3D.WorkingSet", NJIX::CRef(c.set3D));
    vars.Add("Viewport.ViewportUV.WorkingSet", NJIX::CRef(c.setUV));
    vars.Add("EditMode.ElementMode", NJIX::CRef(c.elementMode));
    EXPECT_EQ(CAppData::GetWorkingSetFlags(c.viewport, c.selectionAware, c.forceSelected), c.expected);
  }
}
