// The exporter's pure logic: names, tile suffixes, the crop-box text, size keeping and the check of
// the targets on a temporary folder.
#include "app/panels/NExporterModel.h"

#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace NExporterModel;

std::string Read(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}

TEST(NExporterModelTest, BasePathDropsOnlyTheFileNamesExtension)
{
  const struct {
    const char* last;
    const char* base;
  } cases[] = {
      {"/models/model.final.obj", "/models/model.final"},
      {"/models/v1.2/mesh", "/models/v1.2/mesh"},
      {"mesh.fbx", "mesh"},
      {"C:\\work.d\\cube.obj", "C:\\work.d\\cube"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BasePathOf(c.last), c.base) << c.last;
  EXPECT_EQ(NamesOf(BasePathOf("/d/model.final.obj"), "_U_V").croppedObj, "/d/model.final.exported.obj");
}

TEST(NExporterModelTest, TileSuffixesAndKeysFollowTheTileDisplay)
{
  const struct {
    const char* display;
    int u;
    int v;
    const char* suffix;
    const char* key;
  } cases[] = {
      {"_U_V", 0, 0, "._U1_V1", "_U1_V1"}, {"_u_v", 0, 0, "._u0_v0", "_u0_v0"}, {"UDim", 0, 0, ".1001", "1001"},
      {"UDim", 2, 1, ".1013", "1013"},     {"_U_V", -1, 0, "._U0_V1", "_U0_V1"}, {"other", 1, 0, ".1002", "1002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(TileSuffix(c.display, c.u, c.v), c.suffix);
    EXPECT_EQ(TileKey(TileSuffix(c.display, c.u, c.v)), c.key);
  }
  const CNames names = NamesOf("/d/m", "UDim");
  EXPECT_EQ(names.uvIn3DObj, "/d/m.uvin3d.obj");
  EXPECT_EQ(names.boxText, "/d/m.txt");
  EXPECT_EQ(names.postScript, "/d/m.<UDIM>.ps");
  // The raster stamps carry the extension of the format the raster export writes.
  EXPECT_EQ(names.raster, "/d/m.<UDIM>.jpg");
  EXPECT_EQ(NamesOf("/d/m", "none").postScript, "/d/m.ps");
}

TEST(NExporterModelTest, CropBoxTextOfTheUnitTileAndOfAShiftedBox)
{
  EXPECT_EQ(CropBoxText(0, 1, 0, 1),
            "UMin 0\nUMax 1\nVMin 0\nVMax 1\nUDim 1\nVDim 1\nScal U 1\nScal V 1\nTran U -0\nTran V -0\n");
  EXPECT_EQ(CropBoxText(1, 3, 0.5, 1),
            "UMin 1\nUMax 3\nVMin 0.5\nVMax 1\nUDim 2\nVDim 0.5\nScal U 0.5\nScal V 2\nTran U -0.5\nTran V -1\n");
}

TEST(NExporterModelTest, SizeKeepingConvertsUnitsAndKeepsTheRatio)
{
  // The first refresh converts nothing and keeps the whole pixels.
  CSize size;
  CSize absorbed;
  CSizeMemory memory;
  CSizeInput input;
  input.imposeSize = false;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.width, 512.0);
  EXPECT_EQ(size.height, 512.0);

  // px -> mm -> px at 72 px/in gives 512 again.
  size.unit = 1;
  KeepSize(size, absorbed, memory, input);
  EXPECT_NEAR(size.width, 512.0 / 72.0 * 25.4, 1e-9);
  size.unit = 0;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.width, 512.0);
  EXPECT_EQ(size.height, 512.0);

  // px/in -> px/cm.
  size.resolutionUnit = 0;
  KeepSize(size, absorbed, memory, input);
  EXPECT_NEAR(size.resolution, 72.0 * 39.3700787402 / 100.0, 1e-9);
  size.resolutionUnit = 2;
  KeepSize(size, absorbed, memory, input);

  // A 2:1 tile: the height follows the ratio once, then width and height edits keep it.
  input.tileWidth = 2.0;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.height, 256.0);
  size.width = 1000.0;
  input.widthChanged = true;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.height, 500.0);
  size.height = 300.0;
  input.widthChanged = false;
  input.heightChanged = true;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.width, 600.0);

  // Free: the height becomes the width once, then both are free.
  input.heightChanged = false;
  input.ratioMode = 2;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.height, 600.0);
  size.height = 100.0;
  input.heightChanged = true;
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.width, 600.0);
  EXPECT_EQ(size.height, 100.0);
}

TEST(NExporterModelTest, ImposedSizeOfAUnitTileIsShownInPixelsAndPoints)
{
  // The defaults: a tile of 1 x 1 model millimetres at 72 px/in is a stamp of 2 pixels, which
  // the dialog shows instead of leaving it silent.
  CSize size;
  CSize absorbed;
  CSizeMemory memory;
  CSizeInput input;
  // The first refresh brings the pixels to whole numbers; the next imposes the tile again.
  KeepSize(size, absorbed, memory, input);
  EXPECT_EQ(size.width, 3.0);
  KeepSize(size, absorbed, memory, input);
  EXPECT_NEAR(size.width, 72.0 / 25.4, 1e-9);
  const CStampSize stamp = StampSizeOf(size);
  EXPECT_EQ(stamp.pixelsX, 2.0);
  EXPECT_NEAR(stamp.pointsX, 72.0 / 25.4, 1e-9);
  EXPECT_EQ(StampSizeText(stamp), "Stamp: 2 x 2 px, 2.83465 x 2.83465 pt");

  // 512 px at 72 px/in are 512 points; 100 mm are 283.465 points whatever the resolution.
  CSize pixels;
  EXPECT_EQ(StampSizeOf(pixels).pointsX, 512.0);
  CSize millimetres{100.0, 50.0, 1, 300.0, 2};
  const CStampSize printed = StampSizeOf(millimetres);
  EXPECT_NEAR(printed.pointsX, 283.46456692, 1e-6);
  EXPECT_NEAR(printed.pointsY, 141.73228346, 1e-6);
  EXPECT_EQ(printed.pixelsX, std::trunc(100.0 / 25.4 * 300.0));
}

TEST(NExporterModelTest, TargetCheckListsEveryExistingFileAndEveryProblem)
{
  apptest::CTempHome home;
  const fs::path folder = home.Folder() / "out";
  fs::create_directories(folder / "taken.ps");
  std::ofstream(folder / "m.1001.ps") << "old";
  std::ofstream(folder / "m.1002.ps") << "old";
  const std::string missing = (home.Folder() / "nowhere" / "m.txt").string();

  const CTargetCheck fresh = CheckTargets({(folder / "m.txt").string()});
  EXPECT_TRUE(fresh.problems.empty());
  EXPECT_TRUE(fresh.existing.empty());

  const CTargetCheck check = CheckTargets({(folder / "m.1001.ps").string(), (folder / "m.1002.ps").string(),
                                           (folder / "m.1003.ps").string(), (folder / "taken.ps").string(), missing});
  const std::vector<std::string> existing{(folder / "m.1001.ps").string(), (folder / "m.1002.ps").string()};
  EXPECT_EQ(check.existing, existing);
  EXPECT_EQ(check.problems,
            (std::vector<std::string>{"The folder " + (home.Folder() / "nowhere").string() + " does not exist.",
                                      (folder / "taken.ps").string() + " is a folder, not a file."}));
  EXPECT_EQ(OverwriteQuestion({(folder / "m.1002.ps").string()}),
            "The file m.1002.ps already exists, would you like to overwrite all exported files ?");
  EXPECT_EQ(OverwriteQuestion(check.existing),
            "The files m.1001.ps, m.1002.ps already exist, would you like to overwrite all exported files ?");
  // Nothing was made or left in the folder by the check.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST(NExporterModelTest, WriteReplacingLeavesTheOldFileWhenItCannotWrite)
{
  apptest::CTempHome home;
  const fs::path path = home.Folder() / "box.txt";
  std::string error;
  ASSERT_TRUE(WriteReplacing(path.string(), "new\n", error)) << error;
  EXPECT_EQ(Read(path), "new\n");
  EXPECT_FALSE(WriteReplacing((home.Folder() / "gone" / "box.txt").string(), "x", error));
  EXPECT_FALSE(error.empty());
}
