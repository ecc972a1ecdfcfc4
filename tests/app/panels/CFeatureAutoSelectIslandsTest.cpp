// The automatic island selection without a window: the filters with their inclusive bounds, and
// Select Islands pressed through its event over the real select command on three islands of 1, 10
// and 12 polygons.
#include "app/panels/CFeatureAutoSelectIslands.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

namespace {

using apptest::CAppHarness;
using CFilters = CFeatureAutoSelectIslands::CFilters;
namespace fx = NJIX::NFixtures;

// Runs the panel over the real command queue, with the mesh's selection flags and the log as the
// results to check. The panel pointer does not own its object: the application received it as a
// unique_ptr, so it is valid as long as the harness lives.
class CFeatureAutoSelectIslandsTest : public ::testing::Test {
protected:
  CFeatureAutoSelectIslandsTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = static_cast<CFeatureAutoSelectIslands*>(
        &h.app.RegCustom(JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI, "JIXID_CUSTOM_AUTOSELECT_ISLANDS_UI",
                         std::make_unique<CFeatureAutoSelectIslands>()));
    // The grids hold 1 x 1, 2 x 5 and 3 x 4 quads and are moved 5 apart, so they share no points
    // and stay separate islands. Their order fixes the island numbers the tests use: 0 has 1
    // polygon, 1 has 10 and 2 has 12.
    apptest::LoadFaces(h.app.GetLib(), fx::Joined(fx::Joined(fx::QuadGrid(1, 1), fx::Moved(fx::QuadGrid(2, 5), {5, 0, 0})),
                                                  fx::Moved(fx::QuadGrid(3, 4), {10, 0, 0})));
    // The button queues its selection in this element mode and not in the point, edge or polygon
    // mode, so the tests start from here.
    h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  // The ids come out in ascending order, so a result can be compared directly with a literal list.
  std::vector<unsigned> Selected()
  {
    std::vector<unsigned> ids;
    for (unsigned island = 0; island < Mesh().GetSubMeshsNB(); ++island)
      if (Mesh().GetSubMesh(island).HasProperty(NJIX::CSubMesh::PROPERTY_SELECTED))
        ids.push_back(island);
    return ids;
  }
  // Presses Select Islands through the event its button sends.
  void Press()
  {
    CCommandEvent press;
    press.id = JIXID_AUTOSELECT_ISLAND_SELECT_UI;
    panel->SetFeat(press.id).OnCommandEvent(press);
    ASSERT_TRUE(h.Drain());
  }
  // Counts over the whole log since the fixture was built, not since the last press. The rfind
  // with position 0 matches at the start of a line only.
  std::size_t SelectLines() const
  {
    std::size_t count = 0;
    for (const auto& line : h.port.Lines())
      count += line.text.rfind("JixSelect(", 0) == 0 ? 1 : 0;
    return count;
  }
  // The argument's type picks the overload, and with it the kind of variable written: pass true or
  // false for a switch and a double for an area. An int converts equally well to both and does not
  // compile.
  void SetVar(const char* key, bool on) { h.app.GetVars().SetBool(std::string("AutoSelectIslands.") + key) = on; }
  void SetVar(const char* key, double value)
  {
    h.app.GetVars().SetDouble(std::string("AutoSelectIslands.") + key) = value;
  }

  CAppHarness h;
  CFeatureAutoSelectIslands* panel = nullptr;
};

}

// The single-filter cases start from `none`, so one bound decides the result. In the band, filters
// must all agree: 5 polygons of area 0.5 pass, while 7 polygons fail the maximum of 6 although
// their area of 0.9 is large enough.
TEST(CFeatureAutoSelectIslandsFilterTest, BoundsAreInclusiveAndFiltersCombine)
{
  CFilters none;
  none.maxCountOn = false;
  // Left at its defaults, which have the maximum count switched on at 10: 10 polygons pass and 11
  // do not.
  CFilters maxCount;
  CFilters minCount = none;
  minCount.minCountOn = true;
  minCount.minCount = 4;
  CFilters maxArea = none;
  maxArea.maxAreaOn = true;
  maxArea.maxArea = 0.25;
  CFilters minArea = none;
  minArea.minAreaOn = true;
  minArea.minArea = 0.125;
  CFilters band = minCount;
  band.maxCountOn = true;
  band.maxCount = 6;
  band.minAreaOn = true;
  band.minArea = 0.5;
  const struct {
    const char* name;
    CFilters filters;
    unsigned polygons;
    double area;
    bool passes;
  } cases[] = {
      {"every filter off", none, 4000000000u, 1e300, true},
      {"at the maximum count", maxCount, 10, 0, true},
      {"above the maximum count", maxCount, 11, 0, false},
      {"at the minimum count", minCount, 4, 0, true},
      {"below the minimum count", minCount, 3, 0, false},
      {"at the maximum area", maxArea, 1, 0.25, true},
      {"above the maximum area", maxArea, 1, 0.2500001, false},
      {"at the minimum area", minArea, 1, 0.125, true},
      {"below the minimum area", minArea, 1, 0.1249999, false},
      {"inside the band", band, 5, 0.5, true},
      {"count inside, area below", band, 5, 0.4, false},
      {"area inside, count above", band, 7, 0.9, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CFeatureAutoSelectIslands::Passes(c.filters, c.polygons, c.area), c.passes) << c.name;
}

// Island 2 is selected beforehand and has 12 polygons, above the default limit of 10. It must lose
// its selection, which shows that a press replaces the old selection and does not add to it.
TEST_F(CFeatureAutoSelectIslandsTest, TheDefaultsSelectTheIslandsOfTenPolygonsOrFewer)
{
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  Mesh().GetSubMesh(2).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
  Press();
  EXPECT_EQ(Selected(), (std::vector<unsigned>{0, 1}));

  // Every filter off: the whole working set. A hidden island is left out and loses its selection.
  SetVar("PolyCountLessThanOn", false);
  Mesh().GetSubMesh(0).UnSetProperty(NJIX::CSubMesh::PROPERTY_VISIBLE);
  Press();
  EXPECT_EQ(Selected(), (std::vector<unsigned>{1, 2}));

  // An island exactly at the minimum area passes.
  Mesh().GetSubMesh(0).SetProperty(NJIX::CSubMesh::PROPERTY_VISIBLE);
  // The threshold is the island's own area read back from the mesh, so the filter compares two
  // identical doubles and the inclusive bound is met exactly.
  const double area = Mesh().GetSubMesh(1).GetDouble("AreaUV");
  // The count filter is still off, so the area alone decides: island 0 is visible again but falls
  // below the threshold and stays out.
  SetVar("AreaMoreThanOn", true);
  SetVar("AreaMoreThan", area);
  Press();
  EXPECT_EQ(Selected(), (std::vector<unsigned>{1, 2}));
}

TEST_F(CFeatureAutoSelectIslandsTest, OutsideIslandModeNothingIsQueuedAndTheSelectionStays)
{
  // Set directly on the mesh and not through the select command, so the log holds no selection
  // line that would upset the count of zero below.
  Mesh().GetSubMesh(2).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
  for (const int mode : {CEditMode::ELEMENT_POINT, CEditMode::ELEMENT_EDGE, CEditMode::ELEMENT_POLYGON}) {
    SCOPED_TRACE(mode);
    h.app.SetEditMode().SetInt("ElementMode") = mode;
    Press();
    EXPECT_EQ(SelectLines(), 0u);
    EXPECT_EQ(Selected(), (std::vector<unsigned>{2}));
  }
}

TEST_F(CFeatureAutoSelectIslandsTest, NumberFieldsFollowTheirFilterSwitch)
{
  // Reads the condition attached to the field itself, so no window is needed to tell whether the
  // field would be enabled.
  const auto enabled = [&](JIXIDS id) { return CFeature::ReadCondition(panel->SetFeat(id).GetEnableCondition()); };
  EXPECT_TRUE(enabled(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI));
  EXPECT_FALSE(enabled(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_MORE_THAN_UI));
  EXPECT_FALSE(enabled(JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_UI));
  SetVar("PolyCountLessThanOn", false);
  SetVar("AreaLessThanOn", true);
  EXPECT_FALSE(enabled(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI));
  EXPECT_TRUE(enabled(JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_UI));
  // The stored threshold stays for when the filter comes back.
  EXPECT_EQ(h.app.GetVars().GetInt("AutoSelectIslands.PolyCountLessThan"), 10);
}
