// The reference tile's box arithmetic and accessors without a display: the field edits, the fits,
// the refusal of a tile without extent, and the set command the panel queues.
#include "app/panels/CFeatureUVTile.h"

#include "app/commands/NCommandTable.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

namespace {

using apptest::CAppHarness;

void ExpectBox(const NJIX::CBox3D& box, double xmin, double xmax, double ymin, double ymax, double zmin, double zmax)
{
  EXPECT_DOUBLE_EQ(box.GetXMin(), xmin);
  EXPECT_DOUBLE_EQ(box.GetXMax(), xmax);
  EXPECT_DOUBLE_EQ(box.GetYMin(), ymin);
  EXPECT_DOUBLE_EQ(box.GetYMax(), ymax);
  EXPECT_DOUBLE_EQ(box.GetZMin(), zmin);
  EXPECT_DOUBLE_EQ(box.GetZMax(), zmax);
}

class CFeatureUVTileTest : public ::testing::Test {
protected:
  CFeatureUVTileTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    tile = static_cast<CFeatureUVTile*>(&h.app.RegCustom(
        JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
        std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI)));
  }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureUVTile* tile = nullptr;
};

}

TEST(CFeatureUVTileBox, FieldEditsKeepTheOtherEdgeOrTheExtent)
{
  const NJIX::CBox3D box(0.5, 2.5, -1.0, 0.0, 0.0, 1.0);
  struct CCase {
    JIXIDS id;
    double value;
    double xmin, xmax, ymin, ymax;
  };
  const CCase cases[] = {
      // A size keeps the minimum: the left (bottom) edge stays, the right (top) one moves.
      {JIXID_UV_TILE_SIZE_U_UI, 3.0, 0.5, 3.5, -1.0, 0.0},
      {JIXID_UV_TILE_SIZE_V_UI, 0.25, 0.5, 2.5, -1.0, -0.75},
      // An offset keeps the extent: both edges move.
      {JIXID_UV_TILE_OFFSET_U_UI, 4.0, 4.0, 6.0, -1.0, 0.0},
      {JIXID_UV_TILE_OFFSET_V_UI, 2.0, 0.5, 2.5, 2.0, 3.0},
      {JIXID_UV_TILE_FIT_UI, 9.0, 0.5, 2.5, -1.0, 0.0},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.id);
    ExpectBox(CFeatureUVTile::EditedBox(box, c.id, c.value), c.xmin, c.xmax, c.ymin, c.ymax, 0.0, 1.0);
  }
  EXPECT_DOUBLE_EQ(CFeatureUVTile::FieldValue(box, JIXID_UV_TILE_SIZE_U_UI), 2.0);
  EXPECT_DOUBLE_EQ(CFeatureUVTile::FieldValue(box, JIXID_UV_TILE_SIZE_V_UI), 1.0);
  EXPECT_DOUBLE_EQ(CFeatureUVTile::FieldValue(box, JIXID_UV_TILE_OFFSET_U_UI), 0.5);
  EXPECT_DOUBLE_EQ(CFeatureUVTile::FieldValue(box, JIXID_UV_TILE_OFFSET_V_UI), -1.0);
}

TEST(CFeatureUVTileBox, FitsAroundTheSelection)
{
  const NJIX::CBox3D selection(0.2, 0.7, 0.3, 0.5, 0.0, 0.0);
  ExpectBox(CFeatureUVTile::FittedTile(selection, 0.0), 0.2, 0.7, 0.3, 0.5, 0.0, 1.0);
  ExpectBox(CFeatureUVTile::FittedTile(selection, 0.1), 0.1, 0.8, 0.2, 0.6, 0.0, 1.0);
  // A low corner within 1e-7 of the margin gives offsets of exactly 0.
  const NJIX::CBox3D nearMargin(0.05 + 4e-8, 0.5, 0.05 - 4e-8, 0.5, 0.0, 0.0);
  const NJIX::CBox3D snapped = CFeatureUVTile::FittedTile(nearMargin, 0.05);
  EXPECT_EQ(snapped.GetXMin(), 0.0);
  EXPECT_EQ(snapped.GetYMin(), 0.0);
  // With nothing to fit around, the margin alone.
  ExpectBox(CFeatureUVTile::FittedTile(NJIX::CBox3D(0, 0, 0, 0, 0, 0), 0.1), -0.1, 0.1, -0.1, 0.1, 0.0, 1.0);

  // Fit origin: the move puts the low corner on (m, m); the tile holds the moved selection and margin.
  const NJIX::CMatrix3 move = CFeatureUVTile::OriginMove(selection, 0.1);
  EXPECT_EQ(move, NJIX::CMatrix3(1, 0, 0.1 - 0.2, 0, 1, 0.1 - 0.3, 0, 0, 1));
  ExpectBox(CFeatureUVTile::OriginTile(selection, 0.1), 0.0, 0.7, 0.0, 0.4, 0.0, 1.0);
}

TEST_F(CFeatureUVTileTest, AccessorsReadTheLibraryTileAndTheLocalCopyAfterARefresh)
{
  // Before the first refresh the local copy is empty; the library holds the unit box.
  ExpectBox(CFeatureUVTile::GetReferenceTileBox(false), 0, 1, 0, 1, 0, 1);
  CFeatureUVTile::SetReferenceTileBox(NJIX::CVector3(0.5, 1.0, 0.0), NJIX::CVector3(2.0, 3.0, 1.0));
  ASSERT_TRUE(h.Drain());
  ExpectBox(CFeatureUVTile::GetReferenceTileBox(false), 0.5, 2.5, 1.0, 4.0, 0.0, 1.0);
  ExpectBox(CFeatureUVTile::GetReferenceTileBox(true), 0.5, 2.5, 1.0, 4.0, 0.0, 1.0);
  const NJIX::CVector3 offset = CFeatureUVTile::GetReferenceTileOffset(false);
  const NJIX::CVector3 size = CFeatureUVTile::GetReferenceTileSize(true);
  EXPECT_EQ(offset, NJIX::CVector3(0.5, 1.0, 0.0));
  EXPECT_EQ(size, NJIX::CVector3(2.0, 3.0, 1.0));
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "JixSet({Path=\"Lib.Mesh.RootGroup.TopoStable.Box\", Value={0.5, 2.5, 1, 4, 0, 1}, "
            "UndoAble=true})\n");

  // A tile value of another type is named in the error.
  h.app.GetLib().GetMultiMesh().SetRef("RootGroup")->Add("TopoStable.Box", NJIX::CRef(1.0));
  try {
    CFeatureUVTile::GetReferenceTileBox(false);
    ADD_FAILURE() << "no error for a tile that is no box";
  } catch (const NJIX::CExBadType& error) {
    EXPECT_NE(error.Msg().find("Lib.Mesh.RootGroup.TopoStable.Box"), std::string::npos) << error.Msg();
  }
}

TEST_F(CFeatureUVTileTest, ATileWithoutExtentIsRefusedWithAMessage)
{
  const std::size_t before = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  for (const NJIX::CVector3& size : {NJIX::CVector3(0.0, 1.0, 1.0), NJIX::CVector3(1.0, 0.0, 1.0),
                                     NJIX::CVector3(-1.0, 1.0, 1.0)}) {
    EXPECT_FALSE(CFeatureUVTile::SetReferenceTileBox(NJIX::CVector3(0, 0, 0), size));
    ASSERT_TRUE(h.Drain());
  }
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), before) << "a set command went out";
  ASSERT_EQ(h.port.BoxTitles().size(), 3u);
  EXPECT_EQ(h.port.BoxTitles()[0], "UV Tile");
  EXPECT_NE(h.port.BoxTexts(CAppPort::BOX_WARNING)[0].find("larger than 0"), std::string::npos);
  ExpectBox(CFeatureUVTile::GetReferenceTileBox(false), 0, 1, 0, 1, 0, 1);
}

TEST_F(CFeatureUVTileTest, AMapPixelIsTheLibraryTileOverTheMapResolutionInEachDirection)
{
  struct CCase {
    const char* name;
    NJIX::CVector3 tile;
    int resolution;
    NJIX::CVector3 pixel;
  };
  const CCase cases[] = {
      // The pixel grid of fit to grid: 1/1024 each way, so 4 pixels of distribute space are 4/1024;
      // x is the unit of distributing horizontally, y vertically.
      {"unit tile", NJIX::CVector3(1.0, 1.0, 1.0), 1024, NJIX::CVector3(1.0 / 1024, 1.0 / 1024, 1.0)},
      {"wide tile", NJIX::CVector3(2.0, 3.0, 1.0), 1024, NJIX::CVector3(2.0 / 1024, 3.0 / 1024, 1.0)},
      {"coarse map", NJIX::CVector3(1.0, 0.5, 1.0), 256, NJIX::CVector3(1.0 / 256, 0.5 / 256, 1.0)},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFeatureUVTile::SetReferenceTileBox(NJIX::CVector3(0.25, -1.0, 0.0), c.tile);
    layouttest::Set(h, "Prefs.PackOptions.MapResolution", NJIX::CRef(c.resolution));
    // The panel's copy as it is while the UV Tile section is collapsed: older than the library's.
    tile->SetRef("Box")->SetBox3D() = NJIX::CBox3D(0, 1, 0, 1, 0, 1);
    const NJIX::CVector3 pixel = CFeatureUVTile::GetMapPixelSize();
    EXPECT_DOUBLE_EQ(pixel.x, c.pixel.x);
    EXPECT_DOUBLE_EQ(pixel.y, c.pixel.y);
    EXPECT_DOUBLE_EQ(pixel.z, 1.0);
  }
}
