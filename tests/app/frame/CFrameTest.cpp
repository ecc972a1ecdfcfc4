// The main window over stand-in features: where the bars go for each layout preference, that a
// refill keeps the same window tree, and that both views draw with one GL context.
#include "tests/app/AppFixtures.h"
#include "app/frame/CFrame.h"
#include "app/frame/NMainMenus.h"
#include "app/gl/CGLCanvas.h"
#include "app/panels/CFeatureUVPanel.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CFeaturePanel.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrolled.h"
#include "app/widgets/CJIXSplitterPanel.h"
#include "lib/core/CRef.h"

#include <gtest/gtest.h>

#include <wx/glcanvas.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every panel the frame places with its expand toggle, and the toggles in the panels' titles.
const std::vector<std::pair<JIXIDS, JIXIDS>> kPanels = {
    {JIXID_CUSTOM_USE_BRUSH_UI, JIXID_SHOW_CUSTOM_USE_BRUSH_UI},
    {JIXID_CUSTOM_SELECT_UI, JIXID_SHOW_CUSTOM_SELECT_UI},
    {JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, JIXID_SHOW_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI},
    {JIXID_CUSTOM_POLY_MAGIC_WAND_UI, JIXID_SHOW_POLY_MAGIC_WAND_UI},
    {JIXID_CUSTOM_EDGE_LOOP_UI, JIXID_SHOW_CUSTOM_EDGE_LOOP_UI},
    {JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, JIXID_SHOW_CUSTOM_AUTOSELECT_ISLANDS_UI},
    {JIXID_CUSTOM_AUTOSELECT_UI, JIXID_SHOW_CUSTOM_AUTOSELECT_UI},
    {JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, JIXID_SHOW_CUSTOM_MULTI_UV_SET_UI},
    {JIXID_CUSTOM_PROPORTIONAL_EDIT_UI, JIXID_SHOW_CUSTOM_PROPORTIONNAL_EDIT_UI},
    {JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI, JIXID_SHOW_CUSTOM_REAL_TIME_OPTIMIZE_UI},
    {JIXID_CUSTOM_HELP_EDITION_UI, JIXID_SHOW_CUSTOM_HELP_EDITION_UI},
    {JIXID_CUSTOM_SEAMS_UI, JIXID_SHOW_CUSTOM_SEAMS_UI},
    {JIXID_CUSTOM_UNWRAP_UI, JIXID_SHOW_CUSTOM_UNWRAP_UI},
    {JIXID_CUSTOM_LAYOUT_UI, JIXID_SHOW_CUSTOM_LAYOUT_UI},
    {JIXID_CUSTOM_PACK_PROPERTIES_UI, JIXID_SHOW_CUSTOM_PACK_PROPERTIES_UI},
    {JIXID_CUSTOM_ISLAND_GROUPS_UI, JIXID_SHOW_CUSTOM_ISLAND_GROUPS_UI},
    {JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, JIXID_SHOW_CUSTOM_TEXTURE_MULTIPLIERS_UI},
    {JIXID_CUSTOM_PROJECTION_UI, JIXID_SHOW_CUSTOM_PROJECTION_UI},
    {JIXID_CUSTOM_SCRIPT_LAUNCHER_UI, JIXID_SHOW_CUSTOM_SCRIPT_LAUNCHER_UI},
    {JIXID_CUSTOM_EDIT_MODE_TOOLBAR_UI, JIXID_SHOW_CUSTOM_MODE_UI},
};

// The application core as root, with a bare panel under every placed id, expand toggles bound to
// a local table and stand-ins for every menu entry; its preferences hold the layout switches.
class CFrameTest : public ::testing::Test {
protected:
  CFrameTest()
  {
    values->Add("Expanded", NJIX::CRef(true));
    for (const auto& [panel, toggle] : kPanels) {
      auto feature = std::make_unique<CFeaturePanel>();
      if (panel == JIXID_CUSTOM_POLY_MAGIC_WAND_UI) {
        Toggle(*feature, JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_ENABLE_UI);
        Toggle(*feature, JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI);
      }
      if (panel == JIXID_CUSTOM_PROPORTIONAL_EDIT_UI)
        Toggle(*feature, JIXID_PROPORTIONAL_EDITING_ENABLE_UI);
      if (panel == JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI)
        Toggle(*feature, JIXID_REAL_TIME_OPTIMIZE_ENABLE_UI);
      root.RegCustom(panel, NJixIds::MacroName(panel), std::move(feature));
      Toggle(root, toggle);
    }
    root.RegCustom(JIXID_CUSTOM_MAIN_TOOLBAR_UI, "JIXID_CUSTOM_MAIN_TOOLBAR_UI", std::make_unique<CFeaturePanel>());
    // The UV side with its own view and sections.
    root.RegCustom(JIXID_CUSTOM_UV_PANEL_UI, "JIXID_CUSTOM_UV_PANEL_UI",
                   std::make_unique<CFeatureUVPanel>(nullptr, JIXID_CUSTOM_UV_PANEL_UI));
    NMainMenus::RegisterMissing(root);

    frame = new CFrame(" ", wxPoint(50, 50), wxSize(700, 380));
    frame->Create(root, "/nonexistent/");
    frame->Show();
  }
  ~CFrameTest() override
  {
    // The windows go now, before the features and values they paint from; the frame later.
    frame->DestroyChildren();
    frame->Destroy();
  }

  void Toggle(CFeature& owner, JIXIDS id)
  {
    owner.RegToggle(id, NJixIds::MacroName(id), NJIX::CRef(new CBinder(values.Ptr(), "Expanded", NJIX::CVal(), false)),
                    "toggle", "", "help", -1, -1);
  }
  void SetLayout(bool infoOnTop, bool horizontalOnTop, bool editModeOnLeft)
  {
    CAppPrefs& prefs = h.app.GetPrefs();
    prefs.SetBool("UI.Frame.LayoutOptions.InfoBarOnTop") = infoOnTop;
    prefs.SetBool("UI.Frame.LayoutOptions.HorizontalPanelBarOnTop") = horizontalOnTop;
    prefs.SetBool("UI.Frame.LayoutOptions.EditModeBarOnLeft") = editModeOnLeft;
  }

  // One sizer item: what it holds, its proportion, flags and border.
  struct CItem {
    const void* held;
    int proportion;
    int flags;
    int border;
    bool operator==(const CItem&) const = default;
  };
  static std::vector<CItem> Items(const wxSizer* sizer)
  {
    std::vector<CItem> items;
    for (const wxSizerItem* item : sizer->GetChildren())
      items.push_back({item->IsWindow() ? static_cast<const void*>(item->GetWindow())
                                        : static_cast<const void*>(item->GetSizer()),
                       item->GetProportion(), item->GetFlag(), item->GetBorder()});
    return items;
  }
  static std::vector<const void*> Held(const wxSizer* sizer)
  {
    std::vector<const void*> held;
    for (const CItem& item : Items(sizer))
      held.push_back(item.held);
    return held;
  }
  // The window tree below `window`, depth first, as pointers.
  static void Tree(const wxWindow* window, std::vector<const void*>& out)
  {
    out.push_back(window);
    for (const wxWindow* child : window->GetChildren())
      Tree(child, out);
  }

  NJIX::CRef values{NJIX::VT_TABLE};
  apptest::CAppHarness h;
  CFeature& root = h.app;
  CFrame* frame = nullptr;
};

TEST_F(CFrameTest, EachLayoutPreferenceCombinationPlacesTheBars)
{
  const void* info = frame->GetInfoBar();
  const void* horizontal = frame->GetHorizontalBar();
  const void* middle = frame->GetMiddleSizer();
  const void* editMode = frame->GetEditModeBar();
  const void* splitter = frame->GetSplitter();
  const void* vertical = frame->GetVerticalBar();
  const int b = frame->GetBorder();
  ASSERT_EQ(b, 5);
  for (int combination = 0; combination < 8; ++combination) {
    const bool infoOnTop = combination & 1, horizontalOnTop = combination & 2, editOnLeft = combination & 4;
    SCOPED_TRACE("info on top " + std::to_string(infoOnTop) + ", horizontal bar on top " +
                 std::to_string(horizontalOnTop) + ", edit-mode bar on the left " + std::to_string(editOnLeft));
    SetLayout(infoOnTop, horizontalOnTop, editOnLeft);
    frame->FillMainSizer();
    frame->FillMiddleSizer();

    std::vector<CItem> main;
    const int down = wxEXPAND | wxBOTTOM;
    if (infoOnTop)
      main.push_back({info, 0, down, b});
    if (horizontalOnTop)
      main.push_back({horizontal, 0, down, b});
    main.push_back({middle, 1, down, b});
    if (!horizontalOnTop)
      main.push_back({horizontal, 0, down, b});
    if (!infoOnTop)
      main.push_back({info, 0, down, b});
    EXPECT_EQ(Items(frame->GetMainSizer()), main);

    const int right = wxEXPAND | wxRIGHT;
    const std::vector<CItem> row =
        editOnLeft ? std::vector<CItem>{{editMode, 0, right, b}, {splitter, 1, right, b}, {vertical, 0, wxEXPAND, 0}}
                   : std::vector<CItem>{{splitter, 1, right, b}, {vertical, 0, right, b}, {editMode, 0, wxEXPAND, 0}};
    EXPECT_EQ(Items(frame->GetMiddleSizer()), row);
    EXPECT_EQ(frame->GetAppliedLayout(), frame->ReadLayoutOptions());
  }
}

TEST_F(CFrameTest, ARefillGivesTheSameWindowTree)
{
  SetLayout(true, false, false);
  frame->Relayout();
  std::vector<const void*> before;
  Tree(frame, before);
  const auto main = Items(frame->GetMainSizer());
  const auto middle = Items(frame->GetMiddleSizer());
  const wxRect splitterRect = frame->GetSplitter()->GetRect();

  frame->FillMainSizer();
  frame->FillMiddleSizer();
  frame->FillMainSizer();
  frame->FillMiddleSizer();
  frame->Layout();

  std::vector<const void*> after;
  Tree(frame, after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Items(frame->GetMainSizer()), main);
  EXPECT_EQ(Items(frame->GetMiddleSizer()), middle);
  EXPECT_EQ(frame->GetSplitter()->GetRect(), splitterRect);
}

TEST_F(CFrameTest, BothViewsDrawWithTheFramesOneContext)
{
  CGLCanvas* view3D = frame->GetCanvas(true);
  CGLCanvas* viewUV = frame->GetCanvas(false);
  ASSERT_NE(view3D, nullptr);
  ASSERT_NE(viewUV, nullptr);
  const std::shared_ptr<wxGLContext> context = frame->GetGLContext(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(&view3D->GetContext(), context.get());
  EXPECT_EQ(&viewUV->GetContext(), context.get());
  // A canvas made later, before either has painted, gets the same one.
  auto* late = new CGLCanvas(frame->GetSplitter(), wxID_ANY, false);
  EXPECT_EQ(&late->GetContext(), context.get());
  late->Destroy();
  // The splitter holds the 3D view on the left and the UV side panel on the right, the UV view in it
  // above its sections.
  EXPECT_TRUE(frame->GetSplitter()->GetFirstPane()->IsDescendant(view3D));
  EXPECT_EQ(frame->GetSplitter()->GetSecondPane(), frame->GetSideUV());
  EXPECT_TRUE(frame->GetSideUV()->IsDescendant(viewUV));
  const auto& side = static_cast<CFeatureUVPanel&>(root.SetFeat(JIXID_CUSTOM_UV_PANEL_UI));
  for (const JIXIDS id : {JIXID_CUSTOM_TRANSFORM_UI, JIXID_CUSTOM_GRID_UI, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI,
                          JIXID_CUSTOM_MULTI_TILE_UI}) {
    ASSERT_NE(side.GetSection(id), nullptr) << NJixIds::MacroName(id);
    EXPECT_TRUE(frame->GetSideUV()->IsDescendant(side.GetSection(id))) << NJixIds::MacroName(id);
    EXPECT_EQ(frame->GetBarPanel(id), nullptr) << NJixIds::MacroName(id);
    EXPECT_GT(side.GetSection(id)->GetScreenPosition().y, viewUV->GetParent()->GetScreenRect().GetBottom());
  }
}

TEST_F(CFrameTest, TheBarsHoldTheirPanelsInOrder)
{
  // The vertical bar: a 200-pixel strut, then its eleven panels; the horizontal one: a 130-pixel
  // strut, then its eight; the last of each without a border. The transform, grid and UV tile
  // sections are the UV side panel's, under the UV view.
  const auto check = [&](CJIXScrolled* bar, const std::vector<JIXIDS>& ids, int side, const wxSize& strut) {
    const auto items = Items(bar->GetContent()->GetSizer());
    ASSERT_EQ(items.size(), ids.size() + 1);
    EXPECT_EQ(static_cast<const wxWindow*>(items[0].held)->GetMinSize(), strut);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(NJixIds::MacroName(ids[i]));
      const bool last = i + 1 == ids.size();
      EXPECT_EQ(items[i + 1], (CItem{frame->GetBarPanel(ids[i]), 0, last ? wxEXPAND : wxEXPAND | side, last ? 0 : 5}));
    }
  };
  check(frame->GetVerticalBar(),
        {JIXID_CUSTOM_USE_BRUSH_UI, JIXID_CUSTOM_SELECT_UI, JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI,
         JIXID_CUSTOM_POLY_MAGIC_WAND_UI, JIXID_CUSTOM_EDGE_LOOP_UI, JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI,
         JIXID_CUSTOM_AUTOSELECT_UI, JIXID_CUSTOM_MULTI_UV_SET_FEAT_UI, JIXID_CUSTOM_PROPORTIONAL_EDIT_UI,
         JIXID_CUSTOM_REAL_TIME_OPTIMIZE_UI, JIXID_CUSTOM_HELP_EDITION_UI},
        wxBOTTOM, wxSize(200, 0));
  check(frame->GetHorizontalBar(),
        {JIXID_CUSTOM_SEAMS_UI, JIXID_CUSTOM_UNWRAP_UI, JIXID_CUSTOM_LAYOUT_UI, JIXID_CUSTOM_PACK_PROPERTIES_UI,
         JIXID_CUSTOM_ISLAND_GROUPS_UI, JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, JIXID_CUSTOM_PROJECTION_UI,
         JIXID_CUSTOM_SCRIPT_LAUNCHER_UI},
        wxRIGHT, wxSize(0, 130));
  EXPECT_FALSE(frame->GetHorizontalBar()->IsVertical());
  EXPECT_TRUE(frame->GetVerticalBar()->IsVertical());
  // The layout panel shows two windows, neither stretched; the others one, stretched.
  const auto layout = Items(frame->GetBarPanel(JIXID_CUSTOM_LAYOUT_UI)->GetContentSizer());
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].proportion + layout[1].proportion, 0);
  // Map and Help have no help button: their title holds nothing but what the panel itself puts
  // there; Select has a spacer and the help button more than Map.
  const auto titleCount = [&](JIXIDS id) { return frame->GetBarPanel(id)->GetTitleSizer()->GetItemCount(); };
  EXPECT_EQ(titleCount(JIXID_CUSTOM_HELP_EDITION_UI), titleCount(JIXID_CUSTOM_USE_BRUSH_UI));
  EXPECT_EQ(titleCount(JIXID_CUSTOM_SELECT_UI), titleCount(JIXID_CUSTOM_USE_BRUSH_UI) + 2);
  EXPECT_EQ(titleCount(JIXID_CUSTOM_POLY_MAGIC_WAND_UI), titleCount(JIXID_CUSTOM_SELECT_UI) + 2);
  // One status field.
  ASSERT_NE(frame->GetStatusBar(), nullptr);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 10u);
}

}
