// The grid and snap panel without a window: the lines of a tile, the rebuild rule and the
// conditions of the snap controls, over the real set command.
#include "app/panels/CFeatureGrid.h"

#include "app/commands/NCommandTable.h"
#include "app/gl/CJIXGLWidget.h"
#include "lib/core/CBox3D.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The panel runs in an application harness with no window. A test changes a setting through Set,
// then reads the panel's drawables or the conditions of its controls.
class CFeatureGridTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    // The application owns the panel; grid only borrows it and is valid as long as h lives.
    grid = &static_cast<CFeatureGrid&>(
        h.app.RegCustom(JIXID_CUSTOM_GRID_UI, NJixIds::MacroName(JIXID_CUSTOM_GRID_UI), std::make_unique<CFeatureGrid>()));
  }
  void Set(const std::string& path, NJIX::CRef value)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef(path));
    params.Add("Value", std::move(value));
    h.app.PostCommand(JIXID_CMD_SET, params, false);
    // The queue is drained so that a test sees the panel after the command. A failure here leaves
    // only this helper; the calling test goes on, marked as failed.
    ASSERT_TRUE(h.Drain());
  }
  // The U of each vertical line and the V of each horizontal one of drawable `tile`, in order.
  void Lines(unsigned tile, std::vector<double>& us, std::vector<double>& vs) const
  {
    us.clear();
    vs.clear();
    const CJIXGLWidget* widget = grid->GetGridWidget();
    ASSERT_NE(widget, nullptr);
    ASSERT_GT(widget->GetDrawables().size(), tile);
    const CDispPrimSet& set = widget->GetDrawables()[tile].primSet;
    ASSERT_EQ(set.GetPrimType(), CDispPrimSet::PRIM_EDGES);
    const CVBO<float>& uvw = set.GetUVW();
    // Each edge takes six floats, three coordinates per end, so the reads in the loop stay in
    // range.
    ASSERT_EQ(uvw.size(), std::size_t(6 * set.GetPrimNB()));
    for (unsigned e = 0; e < set.GetPrimNB(); ++e) {
      const float* a = &uvw[6 * e];
      // A vertical line has the same U at both ends: (0.4, 0, 0) to (0.4, 1, 0) adds 0.4 to us.
      // The comparison is exact, so both ends must carry the identical float.
      if (a[0] == a[3])
        us.push_back(a[0]);
      else
        vs.push_back(a[1]);
    }
  }
  bool Visible(JIXIDS id) { return CFeature::ReadCondition(grid->GetFeat(id).GetVisibleCondition()); }
  bool Enabled(JIXIDS id) { return CFeature::ReadCondition(grid->GetFeat(id).GetEnableCondition()); }

  // Declared before h, so the temporary home exists before the harness starts and outlasts it.
  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureGrid* grid = nullptr;
};

void ExpectPositions(const std::vector<double>& got, const std::vector<double>& want)
{
  ASSERT_EQ(got.size(), want.size());
  // The positions come from floats, where 0.1 is off by about 1.5e-9, hence a tolerance rather
  // than equality.
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], 1e-6) << k;
}

}

TEST_F(CFeatureGridTest, LinesFallInsideTheTileNeverOnItsBorder)
{
  // The expected positions below hold only for a single tile starting at U 0 and 1 wide, so that
  // is checked first.
  const NJIX::CBox3D tile = h.app.GetLib().GetBox3D("Mesh.RootGroup.TopoStable.Box");
  ASSERT_EQ(tile.GetXMin(), 0.0);
  ASSERT_EQ(tile.GetXDim(), 1.0);
  ASSERT_EQ(h.app.GetLib().GetInt("Mesh.RootGroup.TopoStable.NU"), 1);
  ASSERT_EQ(h.app.GetLib().GetInt("Mesh.RootGroup.TopoStable.NV"), 1);
  struct SCase {
    double subdivU, subdivV;
    std::vector<double> us, vs;
  };
  // The step is the tile's size over the subdivision. For 2.5 it is 1 / 2.5 = 0.4, giving 0.4 and
  // 0.8 while 1.2 falls outside; for 1 the first step already lands on the border.
  const std::vector<SCase> cases = {
      // Ten steps of 0.1 add up to a little less than 1: still no line on the border.
      {10, 10, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}},
      {2.5, 1, {0.4, 0.8}, {}},
      {1, 3, {}, {1.0 / 3, 2.0 / 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.subdivU) + " x " + std::to_string(c.subdivV));
    Set("Prefs.Grid.SubdivU", NJIX::CRef(c.subdivU));
    Set("Prefs.Grid.SubdivV", NJIX::CRef(c.subdivV));
    std::vector<double> us, vs;
    ASSERT_NO_FATAL_FAILURE(Lines(0, us, vs));
    ExpectPositions(us, c.us);
    ExpectPositions(vs, c.vs);
  }
  // A tile elsewhere: the lines from its own lower bound; a subdivision that is not above 0 draws
  // nothing rather than looping.
  grid->AddSubGridWidget(3, NJIX::CBox2D(2, 4, 1, 2), 4, -1);
  std::vector<double> us, vs;
  ASSERT_NO_FATAL_FAILURE(Lines(3, us, vs));
  // Two units over 4 cells make a step of 0.5 from U 2; the next line, at 4, would be the border.
  ExpectPositions(us, {2.5, 3, 3.5});
  ExpectPositions(vs, {});
  EXPECT_EQ(grid->GetGridWidget()->GetDrawables().size(), 4u);
}

TEST_F(CFeatureGridTest, TheGridIsRebuiltOnlyWhenItsInputsChange)
{
  Set("Prefs.Grid.SubdivU", NJIX::CRef(4.0));
  // Taken as a baseline, because the setup and the Set above may already have built the grid.
  const unsigned builds = grid->GetBuildsNB();
  ASSERT_NE(grid->GetGridWidget(), nullptr);
  EXPECT_EQ(grid->GetGLWidgets().size(), 1u);
  EXPECT_EQ(grid->GetGridWidget()->GetLayerIDs(), std::vector<unsigned>{CFeatureGrid::kLayer});
  EXPECT_TRUE(grid->GetGridWidget()->GetDrawables()[0].uvOnly);
  // Another setting: nothing is rebuilt.
  Set("Vars.Viewport.Snap.GridSnapOn", NJIX::CRef(true));
  EXPECT_EQ(grid->GetBuildsNB(), builds);
  // Hidden: no widget; shown again: built again.
  Set("Prefs.Grid.Visible", NJIX::CRef(false));
  EXPECT_EQ(grid->GetGridWidget(), nullptr);
  EXPECT_TRUE(grid->GetGLWidgets().empty());
  Set("Prefs.Grid.Visible", NJIX::CRef(true));
  ASSERT_NE(grid->GetGridWidget(), nullptr);
  // Hiding counts as one build although it leaves no widget, and showing again as the second.
  EXPECT_EQ(grid->GetBuildsNB(), builds + 2);
  EXPECT_FALSE(grid->Skipable());
}

TEST_F(CFeatureGridTest, SnapControlsFollowTheSwitches)
{
  const JIXIDS modes[] = {JIXID_SNAP_DISTANCE_MODE_GRID_UI, JIXID_SNAP_DISTANCE_MODE_VIEW_UI,
                          JIXID_SNAP_DISTANCE_MODE_ABSOLUTE_UI};
  struct SCase {
    bool grid, point, pixel;
    const char* mode;
    bool modesShown, absoluteShown, subdivisionShown;
  };
  // In these rows the mode buttons need grid or point snapping on and pixel snapping off. The
  // absolute distance shows when the mode is also Absolute, the subdivision when it is also Grid.
  const std::vector<SCase> cases = {
      {false, false, false, "View", false, false, false},  {true, false, false, "View", true, false, false},
      {false, true, false, "Absolute", true, true, false}, {true, false, false, "Grid", true, false, true},
      {true, true, true, "Grid", false, false, false},     {false, false, true, "Absolute", false, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.grid) + std::to_string(c.point) + std::to_string(c.pixel) + c.mode);
    Set("Vars.Viewport.Snap.GridSnapOn", NJIX::CRef(c.grid));
    Set("Vars.Viewport.Snap.PointSnapOn", NJIX::CRef(c.point));
    Set("Vars.Viewport.Snap.PixelSnapOn", NJIX::CRef(c.pixel));
    Set("Vars.Viewport.Snap.DistanceMode", NJIX::CRef(std::string(c.mode)));
    for (const JIXIDS id : modes)
      EXPECT_EQ(Visible(id), c.modesShown) << id;
    EXPECT_EQ(Visible(JIXID_POINT_SNAP_ABSOLUTE_DISTANCE_UI), c.absoluteShown);
    EXPECT_EQ(Visible(JIXID_SNAP_SUBDIVISION_UI), c.subdivisionShown);
    // Pixel snapping has its own switch, always there; it takes the place of the other two.
    EXPECT_EQ(Enabled(JIXID_GRID_SNAP_ENABLE_UI), !c.pixel);
    EXPECT_EQ(Enabled(JIXID_POINT_SNAP_ENABLE_UI), !c.pixel);
    // Here the condition itself is absent; it is not one that reads as true.
    EXPECT_FALSE(grid->GetFeat(JIXID_PIXEL_SNAP_ENABLE_UI).GetEnableCondition());
    EXPECT_FALSE(grid->GetFeat(JIXID_PIXEL_SNAP_ENABLE_UI).GetVisibleCondition());
  }
}
