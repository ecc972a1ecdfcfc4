// The selection panel in a test frame over the real command table: every button pressed through
// the event it sends in every element mode, the command log as the oracle; the similar-island
// commands, the enable conditions of the mode-bound buttons and the dialog toggle.
#include "app/panels/CFeatureSelect.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/tglbtn.h>

#include <utility>


namespace {

using apptest::CAppHarness;

class CFeatureSelectTest : public ::testing::Test {
protected:
  CFeatureSelectTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = static_cast<CFeatureSelect*>(
        &h.app.RegCustom(JIXID_CUSTOM_SELECT_UI, "JIXID_CUSTOM_SELECT_UI", std::make_unique<CFeatureSelect>()));
    frame = new wxFrame(nullptr, wxID_ANY, "select");
    window = panel->CreateWindow(frame, JIXID_CUSTOM_SELECT_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    apptest::LoadFaces(h.app.GetLib(), NJIX::NFixtures::QuadGrid(2, 2));
  }
  ~CFeatureSelectTest() override { frame->Destroy(); }

  void SetMode(int element)
  {
    h.app.SetEditMode().SetInt("ElementMode") = element;
    h.app.BaseDataToUI();
  }
  // Presses a control through the event it sends and returns the lines the press logged.
  std::vector<std::string> Press(int id)
  {
    const std::size_t before = h.port.Lines().size();
    if (wxWindow* control = window->FindWindow(id)) {
      wxCommandEvent click(id == JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI ? wxEVT_TOGGLEBUTTON : wxEVT_BUTTON, id);
      click.SetEventObject(control);
      click.SetInt(1);
      control->ProcessWindowEvent(click);
    } else {
      // Not placed in the window (Invert): its hotkey and menu entry send the feature's event.
      CCommandEvent event;
      event.id = static_cast<JIXIDS>(id);
      panel->SetFeat(event.id).OnCommandEvent(event);
    }
    EXPECT_TRUE(h.Drain());
    std::vector<std::string> lines;
    const auto all = h.port.Lines();
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].kind == CAppPort::LOG_PLAIN && all[i].text.rfind("Jix", 0) == 0)
        lines.push_back(all[i].text);
    return lines;
  }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureSelect* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
};

bool Has(const std::string& line, const std::string& part)
{
  return line.find(part) != std::string::npos;
}

}

TEST_F(CFeatureSelectTest, EachButtonSendsItsSelectionOnlyInTheModesItActsIn)
{
  // The primitive type each mode sends (point, edge, polygon, island); null: nothing is queued.
  using CTypes = std::array<const char*, 4>;
  const CTypes any{"Vertex", "Edge", "Triangle", "Island"};
  const CTypes pointEdge{"Vertex", "Edge", nullptr, nullptr};
  const CTypes edge{nullptr, "Edge", nullptr, nullptr};
  const CTypes polygonIsland{nullptr, nullptr, "Polygon", "Island"};
  const struct {
    JIXIDS button;
    CTypes types;
    std::vector<std::string> parts;
    std::vector<std::string> absent;
  } cases[] = {
      {JIXID_SELECTION_ALL_UI, any, {"Select=true", "All=true"}, {"ResetBefore"}},
      {JIXID_SELECTION_INVERT_UI, any, {"Mirror=true", "All=true"}, {}},
      {JIXID_SELECT_BORDER_UI, pointEdge, {"Select=true", "Border=true"}, {}},
      {JIXID_SELECT_ELEMENTS_UI, polygonIsland, {"Select=true", "Element={}"}, {}},
      // The defaults of the loop preferences: stop at the selection, topological propagation.
      {JIXID_SELECT_LOOP_UI, edge, {"Selected=true", "Loop={", "StopAtSelection=true"}, {"GeometryBased"}},
      {JIXID_SELECT_PARALLEL_EDGES_UI, edge, {"Selected=true", "Parallel=true"}, {}},
      {JIXID_SELECT_CONVERT_FROM_POLY_UI, edge, {"Source=\"Polygon\""}, {}},
      {JIXID_SELECT_SMOOTHING_GROUPS_FRONTIERS_UI, pointEdge, {"SmoothingGroups={"}, {"Materials"}},
      // The group frontiers name the file's polygroups, not the materials.
      {JIXID_SELECT_GROUPS_FRONTIERS_UI, pointEdge, {"PolyGroups={"}, {"Materials"}},
      {JIXID_SELECT_MATERIALS_GROUPS_FRONTIERS_UI, pointEdge, {"Materials={"}, {"PolyGroups"}},
      {JIXID_SELECTION_GROW_UI, {"Vertex", "Edge", "Triangle", nullptr}, {"Select=true", "Grow=true"}, {}},
      {JIXID_SELECTION_UNGROW_UI, {"Vertex", "Edge", "Triangle", nullptr}, {"DeSelect=true", "UnGrow=true"}, {}},
      {JIXID_SELECT_FLIPPED_NORMALS_UI, {"Vertex", "Edge", "Polygon", "Island"}, {"InvertedNormals=true"}, {}},
      {JIXID_SELECT_OVERLAPS_UI, polygonIsland, {"ResetBefore=true", "Overlaps=true"}, {}},
  };
  for (const auto& c : cases)
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(::testing::Message() << NJixIds::MacroName(c.button) << " in mode " << mode);
      SetMode(mode);
      const std::vector<std::string> lines = Press(c.button);
      if (c.types[std::size_t(mode)] == nullptr) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        continue;
      }
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("JixSelect({", 0), 0u) << lines[0];
      EXPECT_TRUE(Has(lines[0], std::string("PrimType=\"") + c.types[std::size_t(mode)] + "\"")) << lines[0];
      EXPECT_TRUE(Has(lines[0], "WorkingSet=\"Visible\"")) << lines[0];
      for (const std::string& part : c.parts)
        EXPECT_TRUE(Has(lines[0], part)) << part << " in " << lines[0];
      for (const std::string& part : c.absent)
        EXPECT_FALSE(Has(lines[0], part)) << part << " in " << lines[0];
    }
}

TEST_F(CFeatureSelectTest, ClearAlsoLetsGoOfTheIslandGroupsInTheSameStep)
{
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    SetMode(mode);
    const std::vector<std::string> lines = Press(JIXID_SELECTION_CLEAR_UI);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[0], "DeSelect=true") && Has(lines[0], "All=true")) << lines[0];
    EXPECT_TRUE(Has(lines[1], "PrimType=\"IslandGroup\"") && Has(lines[1], "DeSelect=true")) << lines[1];
  }
  // Auto-hide adds its key to the selections that carry it, not to the conversion.
  h.app.SetEditMode().SetBool("AutoHideMode") = true;
  SetMode(CEditMode::ELEMENT_EDGE);
  EXPECT_TRUE(Has(Press(JIXID_SELECTION_ALL_UI).at(0), "AutoHideIslands=true"));
  EXPECT_FALSE(Has(Press(JIXID_SELECT_CONVERT_FROM_POLY_UI).at(0), "AutoHideIslands"));
}

TEST_F(CFeatureSelectTest, OverlapsReadTheUVViewsWorkingSet)
{
  h.app.GetVars().SetString("Viewport.Viewport3D.WorkingSet") = "Selected";
  SetMode(CEditMode::ELEMENT_POLYGON);
  EXPECT_TRUE(Has(Press(JIXID_SELECT_OVERLAPS_UI).at(0), "WorkingSet=\"Visible\""));
  // The panel's buttons belong to both views.
  EXPECT_TRUE(Has(Press(JIXID_SELECTION_ALL_UI).at(0), "WorkingSet=\"Visible&Selected\""));
}

TEST_F(CFeatureSelectTest, SimilarIslandsAndTheCloneOfAnEdgeSelection)
{
  SetMode(CEditMode::ELEMENT_ISLAND);
  const std::vector<std::string> similar = Press(JIXID_SELECT_SIMILAR_ISLANDS_UI);
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(similar[0].rfind("JixIslandCopy({", 0), 0u) << similar[0];
  EXPECT_TRUE(Has(similar[0], "Mode=\"SelectSimilarIslands\"")) << similar[0];
  EXPECT_TRUE(Has(similar[0], "Orientation=\"Straight\"")) << similar[0];
  EXPECT_TRUE(Has(similar[0], "AreaThreshold=0.01")) << similar[0];
  // Computed in double precision, so not exactly 0.01.
  const auto posts = CFeatureSelect::Commands(JIXID_SELECT_SIMILAR_ISLANDS_UI, CAppData::VIEWPORT_BOTH);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].params.GetDouble("AreaThreshold"), 1.0 - 0.99);

  // In island mode the clone works on the selected islands; in edge mode on the view's set.
  const std::vector<std::string> cloneIsland = Press(JIXID_ISLAND_COPY_EDGESEL_UI);
  ASSERT_EQ(cloneIsland.size(), 1u);
  EXPECT_TRUE(Has(cloneIsland[0], "Mode=\"EdgeSelection\"") && Has(cloneIsland[0], "Selected")) << cloneIsland[0];
  SetMode(CEditMode::ELEMENT_EDGE);
  h.app.GetPrefs().SetString("Similar.Mode") = "Both";
  const std::vector<std::string> cloneEdge = Press(JIXID_ISLAND_COPY_EDGESEL_UI);
  ASSERT_EQ(cloneEdge.size(), 1u);
  EXPECT_TRUE(Has(cloneEdge[0], "WorkingSet=\"Visible\"") && Has(cloneEdge[0], "Orientation=\"Both\""))
      << cloneEdge[0];
}

TEST_F(CFeatureSelectTest, ModeBoundButtonsAreEnabledWhereTheyAct)
{
  const std::vector<std::pair<JIXIDS, std::array<bool, 4>>> buttons = {
      {JIXID_SELECT_SMOOTHING_GROUPS_FRONTIERS_UI, {true, true, false, false}},
      {JIXID_SELECT_GROUPS_FRONTIERS_UI, {true, true, false, false}},
      {JIXID_SELECT_MATERIALS_GROUPS_FRONTIERS_UI, {true, true, false, false}},
      {JIXID_SELECT_BORDER_UI, {true, true, false, false}},
      {JIXID_SELECT_LOOP_UI, {false, true, false, false}},
      {JIXID_SELECT_SIMILAR_ISLANDS_UI, {false, false, false, true}},
      {JIXID_SELECT_OVERLAPS_UI, {false, false, true, true}},
      {JIXID_SELECTION_ALL_UI, {true, true, true, true}},
  };
  for (int mode = 0; mode < 4; ++mode) {
    SetMode(mode);
    for (const auto& [button, enabled] : buttons)
      EXPECT_EQ(!panel->SetFeat(button).GetEnableCondition() ||
                    CFeature::ReadCondition(panel->SetFeat(button).GetEnableCondition()),
                enabled[std::size_t(mode)])
          << NJixIds::MacroName(button) << " in mode " << mode;
  }
  // The frontier buttons the window shows follow their condition too.
  SetMode(CEditMode::ELEMENT_POLYGON);
  wxWindow* groups = window->FindWindow(JIXID_SELECT_OVERLAPS_UI);
  ASSERT_NE(groups, nullptr);
  EXPECT_TRUE(groups->IsEnabled());
  EXPECT_FALSE(window->FindWindow(JIXID_SELECT_BORDER_UI)->IsEnabled());
}

TEST_F(CFeatureSelectTest, TheToggleShowsTheModelGroupDialog)
{
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogPolygroupSelectionShown"));
  Press(JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI);
  EXPECT_TRUE(h.app.GetVars().GetBool("UI.Display.DialogPolygroupSelectionShown"));
  // The similarity controls of the application sit in the panel's window.
  for (const JIXIDS id : {JIXID_SELECT_SIMILARITY_UI, JIXID_SELECT_SIMILAR_MODE_BOTH_UI,
                          JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI})
    EXPECT_NE(window->FindWindow(int(id)), nullptr) << id;
}

namespace {

// The mosaic cell (column, row) a registered control names.
std::pair<int, int> IconCell(const CFeature& panel, JIXIDS id)
{
  const auto& widget = dynamic_cast<const CFeatureWidget&>(panel.GetFeat(id));
  return {widget.iconColumn, widget.iconRow};
}

}

// The buttons name the mosaic cells their pictograms are drawn in, column first (read the other way
// round they showed other tools' pictures).
TEST(CFeatureSelectIcons, EachButtonNamesTheCellOfItsPictogram)
{
  const CFeatureSelect select;
  const std::pair<JIXIDS, std::pair<int, int>> cells[] = {
      {JIXID_SELECTION_ALL_UI, {10, 7}},          {JIXID_SELECTION_CLEAR_UI, {2, 9}},
      {JIXID_SELECT_BORDER_UI, {3, 3}},           {JIXID_SELECT_ELEMENTS_UI, {0, 10}},
      {JIXID_SELECT_LOOP_UI, {4, 2}},             {JIXID_SELECT_PARALLEL_EDGES_UI, {3, 5}},
      {JIXID_SELECT_CONVERT_FROM_POLY_UI, {6, 10}}, {JIXID_SHOW_FILE_DATA_SELECT_DIALOG_UI, {8, 5}},
      {JIXID_SELECT_SIMILAR_ISLANDS_UI, {10, 4}}, {JIXID_SELECTION_GROW_UI, {10, 5}},
      {JIXID_SELECTION_UNGROW_UI, {10, 6}},       {JIXID_SELECT_FLIPPED_NORMALS_UI, {0, 11}},
      {JIXID_ISLAND_COPY_EDGESEL_UI, {7, 0}},     {JIXID_SELECT_OVERLAPS_UI, {3, 10}},
  };
  for (const auto& [id, cell] : cells)
    EXPECT_EQ(IconCell(select, id), cell) << NJixIds::MacroName(id) << " (column, row)";
}
