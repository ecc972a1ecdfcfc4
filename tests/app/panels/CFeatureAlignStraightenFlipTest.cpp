// The align, straighten and flip panel without a display: the flip axis and the tile that holds the
// selection, the fit-to-grid cell, the distribute-space gap and the tables its buttons build from
// the settings, the selection and the tile (compared as the Lua text the command log shows).
#include "app/panels/CFeatureAlignStraightenFlip.h"

#include "app/commands/NCommandTable.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/panels/CFeatureTransform.h"
#include "app/panels/CFeatureUVTile.h"
#include "app/scripting/CBinder.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using CPanel = CFeatureAlignStraightenFlip;

// The tests search this text for fragments such as `PrimType="Edge"`, so its quoting and spacing
// count: a list comes out as `{ 1}`, with a blank after the opening brace.
std::string Lua(const NJIX::CVal& table)
{
  std::ostringstream text;
  table.WriteValue(text, true);
  return text.str();
}

// Starts from an empty box and grows it by its two opposite corners, so both must be added before
// the box has its full extent. The arguments pair the bounds by direction (both u, then both v),
// while Grow takes points; z stays 0, which keeps the box flat.
NJIX::CBox3D Box(double umin, double umax, double vmin, double vmax)
{
  NJIX::CBox3D box;
  box.Grow(umin, vmin, 0.0);
  box.Grow(umax, vmax, 0.0);
  return box;
}

}

// In "Global" mode the expected axis comes from the box alone: its middle or one of its sides. In
// "Tile" mode the box serves to find a tile through its centre, and the axis is that tile's middle
// or side. A box from u 1.2 to 1.4 has its centre at 1.3, in column 1, so the three horizontal
// buttons give 1.0, 1.5 and 2.0, whatever the box's width.
TEST(CFeatureAlignStraightenFlipTest, FlipAxesLieOnTheBoxOrOnTheTileThatHoldsItsCentre)
{
  const NJIX::CVector3 unitOffset(0.0, 0.0, 0.0), unitSize(1.0, 1.0, 1.0);
  // Worked through for the box centre (3.0, 1.3): in u, (3.0 - 0.5) / 2 = 1.25 gives column 1,
  // which runs from 2.5 to 4.5 with its middle at 3.5. In v, (1.3 - 0.25) / 0.5 = 2.1 gives row 2,
  // which runs from 1.25 to 1.75 with its middle at 1.5.
  const NJIX::CVector3 offset(0.5, 0.25, 0.0), size(2.0, 0.5, 1.0);
  const struct {
    const char* name;
    JIXIDS button;
    const char* mode;
    NJIX::CBox3D box;
    NJIX::CVector3 offset, size;
    // A u coordinate for the horizontal buttons and a v coordinate for the vertical ones.
    double axis;
  } cases[] = {
      {"global centre", JIXID_FLIP_HORIZONTAL_UI, "Global", Box(0.2, 0.6, 0.0, 1.0), unitOffset, unitSize, 0.4},
      {"global left", JIXID_FLIP_HORIZONTAL_LEFT_UI, "Global", Box(0.2, 0.6, 0.0, 1.0), unitOffset, unitSize, 0.2},
      {"global right", JIXID_FLIP_HORIZONTAL_RIGHT_UI, "Global", Box(0.2, 0.6, 0.0, 1.0), unitOffset, unitSize, 0.6},
      {"global v centre", JIXID_FLIP_VERTICAL_UI, "Global", Box(0.0, 1.0, 0.3, 0.9), unitOffset, unitSize, 0.6},
      {"global top", JIXID_FLIP_VERTICAL_TOP_UI, "Global", Box(0.0, 1.0, 0.3, 0.9), unitOffset, unitSize, 0.9},
      {"global bottom", JIXID_FLIP_VERTICAL_BOTTOM_UI, "Global", Box(0.0, 1.0, 0.3, 0.9), unitOffset, unitSize, 0.3},
      {"tile centre", JIXID_FLIP_HORIZONTAL_UI, "Tile", Box(1.2, 1.4, 0.1, 0.2), unitOffset, unitSize, 1.5},
      {"tile left", JIXID_FLIP_HORIZONTAL_LEFT_UI, "Tile", Box(1.2, 1.4, 0.1, 0.2), unitOffset, unitSize, 1.0},
      {"tile right", JIXID_FLIP_HORIZONTAL_RIGHT_UI, "Tile", Box(1.2, 1.4, 0.1, 0.2), unitOffset, unitSize, 2.0},
      // A centre exactly on a tile's left edge belongs to that tile, not the one before.
      {"centre on u = 1", JIXID_FLIP_HORIZONTAL_UI, "Tile", Box(0.8, 1.2, 0.1, 0.2), unitOffset, unitSize, 1.5},
      {"below the origin", JIXID_FLIP_HORIZONTAL_UI, "Tile", Box(-0.4, -0.2, 0.1, 0.2), unitOffset, unitSize, -0.5},
      // A tile grid of 2 x 0.5 tiles from (0.5, 0.25): the centre (3.0, 1.3) is in column 1, row 2.
      {"offset tile u", JIXID_FLIP_HORIZONTAL_UI, "Tile", Box(2.9, 3.1, 1.2, 1.4), offset, size, 3.5},
      {"offset tile left", JIXID_FLIP_HORIZONTAL_LEFT_UI, "Tile", Box(2.9, 3.1, 1.2, 1.4), offset, size, 2.5},
      {"offset tile v", JIXID_FLIP_VERTICAL_UI, "Tile", Box(2.9, 3.1, 1.2, 1.4), offset, size, 1.5},
      {"offset tile top", JIXID_FLIP_VERTICAL_TOP_UI, "Tile", Box(2.9, 3.1, 1.2, 1.4), offset, size, 1.75},
      {"offset tile bottom", JIXID_FLIP_VERTICAL_BOTTOM_UI, "Tile", Box(2.9, 3.1, 1.2, 1.4), offset, size, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with a tolerance because bounds such as 0.2 and 0.6 have no exact binary form, so
    // their mean can miss 0.4 by a rounding step.
    EXPECT_NEAR(CPanel::FlipAxis(c.button, c.mode, c.box, c.offset, c.size), c.axis, 1e-12);
  }
  // The pair is (column, row). A coordinate on a boundary belongs to the tile that starts there,
  // in both directions: u = 1.0 is column 1 here, and v = 1.0 is row 1 in the next check.
  EXPECT_EQ(CPanel::TileOf(NJIX::CVector2(1.0, 0.5), unitOffset, unitSize), std::make_pair(1, 0));
  EXPECT_EQ(CPanel::TileOf(NJIX::CVector2(0.999, 1.0), unitOffset, unitSize), std::make_pair(0, 1));
  // Negative coordinates round down, not towards zero: -0.001 is in column -1 and -2.5 in row -3.
  // Truncation would give 0 and -2 and put the tiles on both sides of the origin together.
  EXPECT_EQ(CPanel::TileOf(NJIX::CVector2(-0.001, -2.5), unitOffset, unitSize), std::make_pair(-1, -3));
}

// Without the pixel option a cell is the tile's size divided by the subdivision count of its
// direction, so the wide tile gives 2.0 / 4 = 0.5 by 0.5 / 5 = 0.1. A count of 0 leaves that
// direction undivided, and the cell is then as long as the tile.
TEST(CFeatureAlignStraightenFlipTest, TheGridCellDividesTheTileAndNoSubdivisionCountsAsOne)
{
  const NJIX::CVector3 unit(1.0, 1.0, 1.0);
  const struct {
    const char* name;
    NJIX::CVector3 size;
    double su, sv;
    // When set, the subdivisions no longer matter: the counts 10 and 0 both end up as one pixel of
    // the 1024 map, 1 / 1024 of the unit tile.
    bool pixels;
    NJIX::CVector3 cell;
  } cases[] = {
      {"ten by ten", unit, 10.0, 10.0, false, NJIX::CVector3(0.1, 0.1, 1.0)},
      {"no v subdivision", unit, 10.0, 0.0, false, NJIX::CVector3(0.1, 1.0, 1.0)},
      {"no u subdivision", unit, 0.0, 4.0, false, NJIX::CVector3(1.0, 0.25, 1.0)},
      {"map pixels", unit, 10.0, 0.0, true, NJIX::CVector3(1.0 / 1024, 1.0 / 1024, 1.0)},
      {"a wide tile", NJIX::CVector3(2.0, 0.5, 1.0), 4.0, 5.0, false, NJIX::CVector3(0.5, 0.1, 1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NJIX::CVector3 cell = CPanel::GridCell(c.size, c.su, c.sv, c.pixels, 1024);
    // A plain division by a subdivision of 0 would give infinity, so this is checked before the
    // values are compared. Being an ASSERT, it ends the whole test, not just the current case.
    ASSERT_TRUE(std::isfinite(cell.x) && std::isfinite(cell.y));
    EXPECT_NEAR(cell.x, c.cell.x, 1e-15);
    EXPECT_NEAR(cell.y, c.cell.y, 1e-15);
    EXPECT_EQ(cell.z, 1.0);
  }
}

// In "Pixel" mode the gap is the pixel count times the pixel's extent along the direction of
// distribution: x for horizontal, y for vertical. With 4 pixels on the wide tile that is 4 * 2 /
// 1024 = 8 / 1024 along u and 4 * 0.5 / 1024 = 2 / 1024 along v. "Real" takes its number unscaled,
// and "Available" has no gap.
TEST(CFeatureAlignStraightenFlipTest, TheDistributeGapFollowsItsModeAndTheDirectionsPixel)
{
  // Both sizes are present in all the cases, so the mode alone has to pick the right one.
  NJIX::CVal settings(NJIX::VT_TABLE);
  settings.Add("IntervalSizePixel", NJIX::CRef(4.0));
  settings.Add("IntervalSizeReal", NJIX::CRef(0.01));
  const NJIX::CVector2 square(1.0 / 1024, 1.0 / 1024), wide(2.0 / 1024, 0.5 / 1024);
  const struct {
    const char* name;
    const char* mode;
    bool vertical;
    NJIX::CVector2 pixel;
    std::optional<double> gap;
  } cases[] = {
      {"pixels, vertical", "Pixel", true, square, 4.0 / 1024},
      {"pixels, horizontal", "Pixel", false, square, 4.0 / 1024},
      {"pixels of a wide tile, along u", "Pixel", false, wide, 8.0 / 1024},
      {"pixels of a wide tile, along v", "Pixel", true, wide, 2.0 / 1024},
      {"real units", "Real", true, wide, 0.01},
      {"available space", "Available", false, square, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is shared by the cases, so each round puts its mode over the one the previous
    // round left.
    settings.Add("Mode", NJIX::CRef(c.mode));
    const std::optional<double> gap = CPanel::IntervalSize(c.vertical, settings, c.pixel);
    // Presence is compared first and stops the test on a mismatch, so the dereferences below
    // happen with both optionals filled.
    ASSERT_EQ(gap.has_value(), c.gap.has_value());
    if (gap) {
      EXPECT_DOUBLE_EQ(*gap, *c.gap);
    }
  }
}

namespace {

// The three-island layout mesh with the transform frame kept up to date and a collapsed UV tile
// panel, whose copy of the tile lags behind the library's.
class CFeatureAlignStraightenFlipCommandsTest : public ::testing::Test {
protected:
  CFeatureAlignStraightenFlipCommandsTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    h.app.RegCustom(JIXID_CUSTOM_TRANSFORM_UI, "JIXID_CUSTOM_TRANSFORM_UI",
                    std::make_unique<CFeatureTransform>(nullptr, JIXID_CUSTOM_TRANSFORM_UI));
    // Visibility is bound to a preference, so a test can collapse this panel by setting that path
    // to false.
    h.app.RegCustom(JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
                    std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI))
        .SetVisibleCondition(NJIX::CRef(new CBinder("Prefs.UI.Display.TileSizeOffset", NJIX::CVal())));
    h.app.RegCustom(JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI, "JIXID_CUSTOM_ALIGN_STRAIGHTEN_FLIP_UI",
                    std::make_unique<CFeatureAlignStraightenFlip>(nullptr, 0));
    layouttest::LoadThreeIslands(h, home.Folder());
  }

  // For buttons that must queue exactly one command. The count is checked before posts[0] is read;
  // since the function returns a value, it cannot use a fatal assertion, so it records the failure
  // and hands back an empty text. A wrong command id is recorded too, but the table's text is
  // still returned for the caller's own checks.
  std::string Only(JIXIDS button, JIXIDS command)
  {
    const std::vector<CPanel::CPost> posts = CPanel::Commands(button, CAppData::VIEWPORT_UV);
    if (posts.size() != 1) {
      ADD_FAILURE() << posts.size() << " commands";
      return {};
    }
    EXPECT_EQ(posts[0].command, command);
    return Lua(posts[0].params);
  }
  void Set(const std::string& path, NJIX::CRef value) { layouttest::Set(h, path, std::move(value)); }

  // Declared before the harness, so it is built first and destroyed last: the temporary folder
  // outlives the application that loaded its mesh from there.
  apptest::CTempHome home;
  apptest::CAppHarness h;
};

}

// The tile size exists twice, in the library and in the panel's copy, and the two are made to
// differ here. A gap computed from the copy would be 4 / 1024 in both directions; the library's 2
// x 0.5 tile gives 8 / 1024 and 2 / 1024. The interval sizes themselves, 4 pixels and 0.01, are
// the settings' starting values.
TEST_F(CFeatureAlignStraightenFlipCommandsTest, DistributeSpaceInPixelsTakesEachDirectionsSizeFromTheLibrarysTile)
{
  // Collapsed, the UV tile panel refreshes once more and then no longer.
  Set("Prefs.UI.Display.TileSizeOffset", NJIX::CRef(false));
  Set("Vars.DistributeSpace.Mode", NJIX::CRef("Pixel"));
  // A 2 x 0.5 tile: the panel's collapsed copy still holds the unit square.
  ASSERT_TRUE(CFeatureUVTile::SetReferenceTileBox(NJIX::CVector3(0.0, 0.0, 0.0), NJIX::CVector3(2.0, 0.5, 1.0)));
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(CFeatureUVTile::GetReferenceTileSize(true).x, 1.0) << "the copy is fresh: the test would not tell";
  const NJIX::CVector3 pixel = CFeatureUVTile::GetMapPixelSize();
  EXPECT_DOUBLE_EQ(pixel.x, 2.0 / 1024);
  EXPECT_DOUBLE_EQ(pixel.y, 0.5 / 1024);

  // Gives the gap the button would send, or -1 when its table has no IntervalSize or the button
  // does not queue exactly one command. The gaps expected here are positive, so -1 cannot be
  // mistaken for one.
  const auto gapOf = [&](JIXIDS button) {
    const std::vector<CPanel::CPost> posts = CPanel::Commands(button, CAppData::VIEWPORT_UV);
    return posts.size() == 1 && posts[0].params.Exists("IntervalSize") ? posts[0].params.GetDouble("IntervalSize")
                                                                       : -1.0;
  };
  EXPECT_DOUBLE_EQ(gapOf(JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI), 4.0 * 2.0 / 1024);
  EXPECT_DOUBLE_EQ(gapOf(JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI), 4.0 * 0.5 / 1024);
  Set("Vars.DistributeSpace.Mode", NJIX::CRef("Available"));
  EXPECT_EQ(gapOf(JIXID_DISTRIBUTE_SPACE_VERTICALLY_UI), -1.0) << "available space sends no gap";
  Set("Vars.DistributeSpace.Mode", NJIX::CRef("Real"));
  EXPECT_DOUBLE_EQ(gapOf(JIXID_DISTRIBUTE_SPACE_HORIZONTALLY_UI), 0.01);
  // The mode is still "Real", which has just produced a gap for the distribute space button, so
  // the missing key here comes from the button and not from the mode.
  EXPECT_EQ(gapOf(JIXID_DISTRIBUTE_LEFT_UI), -1.0) << "only distribute space sends a gap";
}

// A single selected island is the reference, so the search has to reach beyond the selection to
// find islands similar to it. With two selected, the search narrows to the selection and the first
// of them stays the reference.
TEST_F(CFeatureAlignStraightenFlipCommandsTest, StackSimilarSearchesTheWholeWorkingSetForOneSelectedIsland)
{
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  // With no island selected the command is still queued, but without a reference key.
  const std::string none = Only(JIXID_STACK_SIMILAR_ISLANDS_UI, JIXID_CMD_ISLAND_COPY);
  EXPECT_EQ(none.find("ReferenceIslandIDs"), std::string::npos) << none;

  layouttest::SelectIslands(h, {1});
  const std::string one = Only(JIXID_STACK_SIMILAR_ISLANDS_UI, JIXID_CMD_ISLAND_COPY);
  // The second argument decides between the view's whole working set (false) and the one narrowed
  // to the selection (true); the expected texts are built from both forms.
  const std::string whole = "WorkingSet=\"" + CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, false, false) + "\"";
  EXPECT_NE(one.find(whole), std::string::npos) << one;
  EXPECT_NE(one.find("ReferenceIslandIDs={ 1}"), std::string::npos) << one;
  EXPECT_NE(one.find("Mode=\"CopyCoordinates\""), std::string::npos) << one;
  EXPECT_NE(one.find("Orientation=\"Straight\""), std::string::npos) << one;

  // This adds island 2 to the selection and keeps island 1, which is why the reference below is
  // still 1.
  layouttest::SelectIslands(h, {2});
  const std::string two = Only(JIXID_STACK_SIMILAR_ISLANDS_UI, JIXID_CMD_ISLAND_COPY);
  const std::string narrowed = "WorkingSet=\"" + CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, true, false) + "\"";
  // If both working sets had the same text, the search below would succeed for either and prove
  // nothing.
  ASSERT_NE(narrowed, whole);
  EXPECT_NE(two.find(narrowed), std::string::npos) << two;
  EXPECT_NE(two.find("ReferenceIslandIDs={ 1}"), std::string::npos) << "the first selected is the reference: " << two;
}

// The settings build up from step to step: a value set for one group of checks stays in force for
// the next unless it is set again. Moving a group or adding one in between can therefore change
// the tables that later checks see.
TEST_F(CFeatureAlignStraightenFlipCommandsTest, ButtonsBuildTheirTablesFromTheSettingsAndTheSelection)
{
  // Nothing selected: the straightening buttons queue nothing, the others act on every island.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(1));
  for (const JIXIDS button : {JIXID_STRAIGHTEN_UI, JIXID_VERTICALIZE_UI, JIXID_HORIZONTALIZE_UI}) {
    EXPECT_TRUE(CPanel::NeedsSelection(button));
    EXPECT_TRUE(CPanel::Commands(button, CAppData::VIEWPORT_UV).empty()) << button;
  }
  // Compared as a whole, unlike the fragment searches below, so an additional key in this table
  // would fail here too.
  EXPECT_EQ(Only(JIXID_ALIGN_LEFT_UI, JIXID_CMD_DEFORM),
            "{WorkingSet=\"Visible\", PrimType=\"Island\", Geometrical=\"AlignLeft\"}");
  Set("Vars.Align.CrushMode", NJIX::CRef(true));
  EXPECT_NE(Only(JIXID_ALIGN_HORIZONTAL_UI, JIXID_CMD_DEFORM).find("Geometrical=\"CrushHorizontal\""),
            std::string::npos);
  // Real-time optimisation with nothing selected in edge mode: the islands move, edges are optimised.
  Set("Prefs.Deform.RealTimeOn", NJIX::CRef(true));
  // PrimType occurs twice in this table: "Island" for what moves and "Edge" for what is optimised.
  // Both fragments are searched for in the same text.
  const std::string realTime = Only(JIXID_FLIP_VERTICAL_UI, JIXID_CMD_DEFORM);
  for (const char* key : {"PrimType=\"Island\"", "ApplyOptimizeOnUpdate=true", "CenterMode=\"MultiCOG\"",
                          "Optimize={", "PrimType=\"Edge\"", "PinMapName=\"Pin\"", "Iterations=1"})
    EXPECT_NE(realTime.find(key), std::string::npos) << key << " in " << realTime;
  // With CenterMode "MultiCOG" in the table, no common flip axis is sent.
  EXPECT_EQ(realTime.find("AxisPosition"), std::string::npos) << realTime;
  Set("Prefs.Deform.RealTimeOn", NJIX::CRef(false));

  // Rectangularize in polygon mode sends Parallelize on triangles.
  Set("Vars.EditMode.ElementMode", NJIX::CRef(2));
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Triangle"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{0}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  layouttest::Run(h, JIXID_CMD_SELECT, select);
  // The primitive type expected below depends on there being a selection, so the setup is
  // confirmed before the button's table is read.
  ASSERT_TRUE(CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false));
  const std::string rectangle = Only(JIXID_RECTANGULARIZE_UI, JIXID_CMD_DEFORM);
  EXPECT_NE(rectangle.find("Geometrical=\"Parallelize\""), std::string::npos) << rectangle;
  EXPECT_NE(rectangle.find("PrimType=\"Triangle\""), std::string::npos) << rectangle;

  // Fit to grid: the cell of a 10 x 0 grid, no centre mode with the multi switch off.
  const auto table = [](JIXIDS button) {
    const std::vector<CPanel::CPost> posts = CPanel::Commands(button, CAppData::VIEWPORT_UV);
    // Any count other than one gives an empty table, in which the lookups for an expected key then
    // fail.
    return posts.size() == 1 ? posts[0].params : NJIX::CVal(NJIX::VT_TABLE);
  };
  // The ASSERT leaves this lambda and not the test: a missing key is reported once, its vector is
  // not read, and the remaining checks still run.
  const auto expectVector = [](const NJIX::CVal& params, const char* key, double x, double y, double z) {
    ASSERT_TRUE(params.Exists(key)) << key;
    const NJIX::CVector3 v = params.GetVector3D(key);
    EXPECT_DOUBLE_EQ(v.x, x) << key;
    EXPECT_DOUBLE_EQ(v.y, y) << key;
    EXPECT_DOUBLE_EQ(v.z, z) << key;
  };
  // The u subdivision keeps its starting value of 10, so the cell is 1 / 10 = 0.1 wide and, with v
  // undivided, the full 1.0 high.
  Set("Prefs.Grid.SubdivV", NJIX::CRef(0.0));
  Set("Vars.Align.FitToGridMulti", NJIX::CRef(false));
  const NJIX::CVal fit = table(JIXID_FIT_TO_GRID_CLOSEST_UI);
  expectVector(fit, "GridSize", 0.1, 1.0, 1.0);
  expectVector(fit, "GridOffset", 0.0, 0.0, 0.0);
  EXPECT_EQ(fit.GetString("Geometrical"), "FitToGridClosest");
  EXPECT_FALSE(fit.Exists("CenterMode"));
  Set("Vars.Align.FitToGridPixels", NJIX::CRef(true));
  // The counterpart of the check above: with the multi switch on, the same kind of command carries
  // a CenterMode.
  Set("Vars.Align.FitToGridMulti", NJIX::CRef(true));
  const NJIX::CVal pixels = table(JIXID_FIT_TO_GRID_LARGER_UI);
  expectVector(pixels, "GridSize", 1.0 / 1024, 1.0 / 1024, 1.0);
  EXPECT_EQ(pixels.GetString("CenterMode"), "MultiCOG");

  // Distribute without groups moves every vertex by itself.
  Set("Vars.DistributeSpace.GroupModeEnabled", NJIX::CRef(false));
  EXPECT_FALSE(table(JIXID_DISTRIBUTE_TOP_UI).Exists("CenterMode"));
  // The island alignments turn by a quarter for the vertical one.
  EXPECT_EQ(table(JIXID_ALIGN_ISLAND_VERTICALLY_USING_SELECTION_UI).GetDouble("Rotation"), 1.5707963267948966);
  EXPECT_EQ(table(JIXID_ALIGN_ISLAND_HORIZONTALLY_USING_SELECTION_UI).GetDouble("Rotation"), 0.0);
  // Toggles, radios and fields queue nothing.
  for (const JIXIDS control : {JIXID_ALIGN_CRUSH_MODE_UI, JIXID_FLIP_TILE_MODE_UI,
                               JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_MODE_PIXEL_UI,
                               JIXID_DISTRIBUTE_SPACE_INTERVAL_SIZE_REAL_UI})
    EXPECT_TRUE(CPanel::Commands(control, CAppData::VIEWPORT_UV).empty()) << control;
}
