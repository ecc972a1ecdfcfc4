// The edit-mode strip over the real commands: what its radios write, the edge-path radios' enable
// rule, and the one- and two-column strips.
#include "app/frame/CFeatureEditModeToolBar.h"

#include "app/base/CAppData.h"
#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CJIXToggleButton.h"
#include "lib/core/CEx.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <map>
#include <string>
#include <vector>

namespace {

class CFeatureEditModeToolBarTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder([](JIXIDS id, NJIX::CRef params) { return NCommandTable::Build(id, params); });
    h.app.RegisterFeatures();
    toolbar = &static_cast<CFeatureEditModeToolBar&>(
        h.app.RegCustom(JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI, "JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI",
                        std::make_unique<CFeatureEditModeToolBar>(nullptr, 0)));
    m_frame = new wxFrame(nullptr, wxID_ANY, "Edit modes", wxPoint(0, 0), wxSize(120, 900));
  }
  void TearDown() override
  {
    m_frame->Destroy();
    wxYield();
  }
  wxWindow* Build() { return toolbar->CreateWindow(m_frame, JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI, CFeature::WIN_PANEL, wxDefaultSize, ""); }
  // Clicks a control as its button does: the event goes to its feature.
  void Click(JIXIDS id)
  {
    CCommandEvent event;
    event.id = id;
    event.integer = 1;
    toolbar->SetFeat(id).OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  // The group boxes of a strip by title: how many items each content sizer holds.
  static std::map<std::string, int> Items(wxWindow* strip)
  {
    std::map<std::string, int> items;
    for (wxWindow* child : strip->GetChildren())
      if (auto* group = dynamic_cast<CJIXStaticBoxSizer*>(child))
        items[group->GetTitle().utf8_string()] = int(group->GetContentSizer()->GetItemCount());
    return items;
  }
  static std::string LocalLabel(CFeature& root)
  {
    const auto& windows = root.SetFeat(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI).CreatedWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (auto* toggle = dynamic_cast<CJIXToggleButton*>(static_cast<wxWindow*>(const_cast<void*>(it->window))))
        return toggle->GetLabelText().utf8_string();
    return "";
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureEditModeToolBar* toolbar = nullptr;

private:
  wxFrame* m_frame = nullptr;
};

}

TEST_F(CFeatureEditModeToolBarTest, EachRadioWritesItsModeAndAtMostOneToolRadioIsOn)
{
  struct CCase {
    JIXIDS id;
    const char* path;
    NJIX::CRef value;
  };
  const CCase cases[] = {
      {JIXID_PRIM_MODE_SELECT_EDGE_UI, "Vars.EditMode.ElementMode", NJIX::CRef(1)},
      {JIXID_PRIM_MODE_SELECT_MESH_UI, "Vars.EditMode.ElementMode", NJIX::CRef(3)},
      {JIXID_SHOW_TRANSFORM_TOOL_UI, "Vars.EditMode.ToolMode", NJIX::CRef(13)},
      {JIXID_EDIT_MODE_PINCH_UI, "Vars.EditMode.ToolMode", NJIX::CRef(11)},
      {JIXID_EDIT_MODE_SELECT_UI, "Vars.EditMode.ToolMode", NJIX::CRef(1)},
      {JIXID_AREA_TOOL_MODE_LASSO_UI, "Vars.EditMode.AreaTool", NJIX::CRef(2)},
      {JIXID_AREA_TOOL_MODE_POLYLINES_UI, "Vars.EditMode.AreaTool", NJIX::CRef(1)},
      {JIXID_AREA_TOOL_RAY_CASTING_OFF_UI, "Vars.EditMode.RayCasting", NJIX::CRef(std::string("Off"))},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    Click(c.id);
    EXPECT_EQ(std::as_const(*CAppData::GetData()).Get(c.path), *c.value);
  }
  // Tool mode 1 now: only the select radio shows on; a mode no radio covers shows none.
  const auto toolsOn = [&] {
    int on = 0;
    for (const JIXIDS id : {JIXID_EDIT_MODE_SELECT_UI, JIXID_SHOW_TRANSFORM_TOOL_UI, JIXID_EDIT_MODE_UNFOLD_PAINT_UI,
                            JIXID_EDIT_MODE_OPTIMIZE_PAINT_UI, JIXID_EDIT_MODE_DENSITY_PAINT_UI,
                            JIXID_EDIT_MODE_PIN_PAINT_UI, JIXID_EDIT_MODE_PROTECT_PAINT_UI, JIXID_EDIT_MODE_SPREAD_UI,
                            JIXID_EDIT_MODE_PINCH_UI, JIXID_EDIT_MODE_DRAG_UI})
      on += CFeature::ReadCondition(toolbar->SetFeat(id).GetValueBinder());
    return on;
  };
  EXPECT_EQ(toolsOn(), 1);
  CAppData::GetVars().SetInt("EditMode.ToolMode") = 3;
  EXPECT_EQ(toolsOn(), 0);
  // The hotkeys the menus and the key filter use.
  EXPECT_EQ(toolbar->GetFeat(JIXID_SHOW_TRANSFORM_TOOL_UI).GetHotkey(), "F5");
  EXPECT_EQ(toolbar->GetFeat(JIXID_EDIT_MODE_PINCH_UI).GetHotkey(), "Ctrl-F11");
  EXPECT_EQ(toolbar->GetFeat(JIXID_PATH_MODE_EDGE_LOOP_UI).GetHotkey(), "B");
  EXPECT_EQ(toolbar->GetFeat(JIXID_AREA_TOOL_MODE_CIRCLE_UI).GetLabel(), "Area Tool Mode Circle ");
}

TEST_F(CFeatureEditModeToolBarTest, TheEdgePathRadiosAreEnabledInEdgeModeOnly)
{
  CFeature& loop = toolbar->SetFeat(JIXID_PATH_MODE_EDGE_LOOP_UI);
  CFeature& shortest = toolbar->SetFeat(JIXID_PATH_MODE_EDGE_SHORTEST_PATH_UI);
  for (const JIXIDS mode : {JIXID_PRIM_MODE_SELECT_POINT_UI, JIXID_PRIM_MODE_SELECT_POLY_UI,
                            JIXID_PRIM_MODE_SELECT_MESH_UI, JIXID_PRIM_MODE_SELECT_EDGE_UI}) {
    SCOPED_TRACE(NJixIds::MacroName(mode));
    Click(mode);
    const bool edge = mode == JIXID_PRIM_MODE_SELECT_EDGE_UI;
    EXPECT_EQ(CFeature::ReadCondition(loop.GetEnableCondition()), edge);
    EXPECT_EQ(CFeature::ReadCondition(shortest.GetEnableCondition()), edge);
  }
  // In edge mode exactly one of them is on, by the path preference.
  Click(JIXID_PATH_MODE_EDGE_SHORTEST_PATH_UI);
  EXPECT_TRUE(CAppData::GetVars().GetBool("Viewport.ShortcutPathAsPrimary"));
  EXPECT_FALSE(CFeature::ReadCondition(loop.GetValueBinder()));
  EXPECT_TRUE(CFeature::ReadCondition(shortest.GetValueBinder()));
  Click(JIXID_PATH_MODE_EDGE_LOOP_UI);
  EXPECT_FALSE(CAppData::GetVars().GetBool("Viewport.ShortcutPathAsPrimary"));
}

TEST_F(CFeatureEditModeToolBarTest, OneColumnByDefaultAndTwoColumnsByThePreference)
{
  // One column: every button its own item; the symmetry group ends with "Loc".
  wxWindow* strip = Build();
  EXPECT_EQ(Items(strip), (std::map<std::string, int>{{"Edit.", 10}, {"Prim.", 4}, {"Area", 4}, {"Sym.", 3}}));
  EXPECT_EQ(LocalLabel(h.app), "Loc");
  strip->Destroy();

  // Two columns: a row per pair, the rows of select and protect alone; "Local" under the pair.
  CAppData::GetPrefs().Add("UI.Frame.LayoutOptions.EditBarTwoColumns", NJIX::CRef(true));
  strip = Build();
  EXPECT_EQ(Items(strip), (std::map<std::string, int>{{"Edit.", 6}, {"Prim.", 2}, {"Area", 2}, {"Sym.", 2}}));
  EXPECT_EQ(LocalLabel(h.app), "Local");
  strip->Destroy();

  // The ray-casting and edge-path radios have no button in the strip.
  for (const JIXIDS id : {JIXID_AREA_TOOL_RAY_CASTING_AUTO_UI, JIXID_PATH_MODE_EDGE_LOOP_UI})
    EXPECT_TRUE(toolbar->SetFeat(id).CreatedWindows().empty());
}

TEST_F(CFeatureEditModeToolBarTest, AColumnModeThatIsNoBoolIsRefused)
{
  CAppData::GetPrefs().Add("UI.Frame.LayoutOptions.EditBarTwoColumns", NJIX::CRef(std::string("yes")));
  EXPECT_THROW(Build(), NJIX::CExBadType);
}
