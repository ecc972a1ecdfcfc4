/*
 * Checks a raster export task that draws the edges of a UV layout as white lines on black and
 * writes the picture to a file. The tests load a small face list, whose x and y become its UVs,
 * and follow one of two paths. Run sends the task through the library, and the resulting file or
 * error is examined, with NJpegDecode giving back the pixels. Drawn calls Draw on an image in
 * memory, which gives exact pixels without JPEG loss. The last two tests need no mesh: they cover
 * unit conversion and the parameter record.
 */
#include "tests/lib/files/JpegDecode.h"
#include "tests/lib/files/LayoutFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/files/CRGBImage.h"
#include "lib/files/CTaskRasterExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace NJIX {
namespace {

using NLayoutFixtures::CLayoutTest;
using NLayoutFixtures::ReadFile;
namespace fs = std::filesystem;

// A triangle whose lower edge runs from (0.25, 0.5) to (0.75, 0.5); its apex (0.5, 0.9) is above.
NFixtures::SFaceList LowerEdgeTriangle() {
  NFixtures::SFaceList out;
  out.points = {{0.25, 0.5, 0}, {0.75, 0.5, 0}, {0.5, 0.9, 0}};
  out.polys = {{0, 1, 2}};
  return out;
}

// Columns of row y whose red value passes the test.
template <class Test>
std::vector<unsigned> Columns(const NJpegDecode::SDecoded& picture, unsigned y, Test test) {
  std::vector<unsigned> columns;
  for (unsigned x = 0; x < picture.width; ++x)
    if (test(picture.Red(x, y))) columns.push_back(x);
  return columns;
}

class CTaskRasterExportTest : public CLayoutTest {
protected:
  // Sets the file path alone, inside the scratch folder that TearDown deletes, so everything else
  // keeps the task's defaults. Each call builds a new table, and a key added for one task does not
  // reach the next.
  CRef Params(const std::string& name) {
    CRef params(VT_TABLE);
    params->Add("FilePath", CRef((folder / name).string()));
    return params;
  }
  // The picture Draw makes, as (x, y) of its white pixels.
  std::set<std::pair<unsigned, unsigned>> Drawn(CRef params, unsigned width, unsigned height, bool* any = nullptr) {
    // The picture size comes from the arguments, not from Width and Height in params. The file
    // name is needed only to fill the record, as the tests never read a file after this call.
    const CTaskRasterExport task(params);
    CRGBImage image(width, height);
    const bool drawn = task.Draw(library, image);
    if (any != nullptr) *any = drawn;
    std::set<std::pair<unsigned, unsigned>> lit;
    // Reads the first of the three bytes of each pixel and wants exactly 255, which works because
    // no encoder has touched the image. Row 0 is the top, so a larger v gives a smaller y.
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x)
        if (image.GetPixels()[3 * (std::size_t(y) * width + x)] == 255) lit.insert({x, y});
    return lit;
  }
};

TEST_F(CTaskRasterExportTest, EdgeLightsItsRowInTheJpeg) {
  Load(LowerEdgeTriangle());
  const CRef out = Run(new CTaskRasterExport(Params("layout.jpg")));
  EXPECT_FALSE(CTalvoUV::HasError(out));
  const NJpegDecode::SDecoded picture = NJpegDecode::Decode(ReadFile(folder / "layout.jpg"));
  ASSERT_TRUE(picture.ok);
  ASSERT_EQ(picture.width, 512u);
  ASSERT_EQ(picture.height, 512u);
  std::vector<unsigned> expected;
  // The ends are u * 511 cut to a whole number: 0.25 gives 127.75, so column 127, and 0.75 gives
  // 383.25, so column 383. The row follows likewise from v = 0.5: 255.5 becomes 255.
  for (unsigned x = 127; x <= 383; ++x) expected.push_back(x);
  // JPEG is lossy, so a lit pixel only has to be brighter than mid-grey here; the direct drawing
  // below is held to 255.
  EXPECT_EQ(Columns(picture, 255, [](int red) { return red > 128; }), expected);
  // Below the edge the picture is black up to the encoder's ringing.
  EXPECT_TRUE(Columns(picture, 300, [](int red) { return red > 48; }).empty());

  // Drawn directly: row 255 holds exactly those columns; the apex edges meet it only at the ends.
  std::set<std::pair<unsigned, unsigned>> row;
  for (const auto& pixel : Drawn(Params("x.jpg"), 512, 512))
    if (pixel.second == 255) row.insert(pixel);
  // 383 - 127 + 1 = 257 columns. Pairs sort by column first and all of these share one row, so the
  // first and last elements are the leftmost and rightmost pixels.
  EXPECT_EQ(row.size(), 257u);
  EXPECT_EQ(row.begin()->first, 127u);
  EXPECT_EQ(row.rbegin()->first, 383u);
}

TEST_F(CTaskRasterExportTest, WhichEdgesAreDrawn) {
  // Two quads (u 0.25 to 0.75, v 0.25 to 0.5): 7 edges and 2 diagonals.
  Load(NLayoutFixtures::Placed(NFixtures::QuadStrip(2), 0.25, CVector3(0.25, 0.25, 0)));
  // On a 101 x 101 picture, the shared edge u = 0.5 lies on column 50 between rows 50 and 75.
  const auto has = [](const std::set<std::pair<unsigned, unsigned>>& lit, unsigned x, unsigned y) {
    return lit.count({x, y}) != 0;
  };
  const auto all = Drawn(Params("x.jpg"), 101, 101);
  EXPECT_TRUE(has(all, 50, 62));
  // Diagonals are never drawn: the middle of each quad stays dark.
  EXPECT_FALSE(has(all, 37, 62));
  // The middles of the quads are u = 0.375 and 0.625 at v = 0.375, which land on columns 37 and 62
  // of row 62.
  EXPECT_FALSE(has(all, 62, 62));

  CRef frontier = Params("x.jpg");
  frontier->Add("FrontierOnly", CRef(true));
  const auto borders = Drawn(frontier, 101, 101);
  // The shared edge belongs to both quads, so it is no border and disappears. Its lower end (50,
  // 75) stays lit below because the bottom border passes through it.
  EXPECT_FALSE(has(borders, 50, 62));
  EXPECT_TRUE(has(borders, 25, 62));
  EXPECT_TRUE(has(borders, 50, 75));

  // The same layout through a crop box of twice the size lands at half the scale.
  CRef cropped = Params("x.jpg");
  cropped->Add("CroppingBox", CRef(CBox2D(0, 2, 0, 2)));
  const auto half = Drawn(cropped, 101, 101);
  // The shared edge moves to u = 0.5 / 2, column 25, and its middle v = 0.375 to 0.1875, which is
  // 81.25 rows from the top. The whole layout now ends at column 37, so its former place at (50,
  // 62) is dark.
  EXPECT_TRUE(has(half, 25, 81));
  EXPECT_FALSE(has(half, 50, 62));

  // A one-pixel-wide picture puts every point in column 0.
  for (const auto& pixel : Drawn(Params("x.jpg"), 1, 40)) EXPECT_EQ(pixel.first, 0u);
}

// An edge is drawn only if at least one of its ends is strictly inside the unit square. A corner
// on u = 0 counts as outside, and an edge that crosses the whole square is skipped too when both
// ends are beyond it.
TEST_F(CTaskRasterExportTest, EdgesWithoutACornerInsideAreSkipped) {
  struct SCase {
    const char* name;
    std::vector<CVector3> points;
  };
  // A thin triangle built on the edge of each case; its other edges are outside as well.
  const SCase cases[] = {
      {"on u = 0", {{0, 0.2, 0}, {0, 0.8, 0}, {-0.1, 0.5, 0}}},
      {"across the square", {{-1, 0.5, 0}, {2, 0.6, 0}, {2, 5, 0}}},
      {"away", {{3, 3, 0}, {4, 3, 0}, {4, 4, 0}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    NFixtures::SFaceList faces;
    faces.points = c.points;
    faces.polys = {{0, 1, 2}};
    // Starts each case from an empty mesh, so that a lit pixel could only come from this case's
    // triangle.
    library.GetMultiMesh() = CMultiMeshUV();
    Load(faces);
    bool any = true;
    EXPECT_TRUE(Drawn(Params("x.jpg"), 64, 64, &any).empty());
    EXPECT_FALSE(any);

    // The last run of the previous case leaves this file behind, which would make the first
    // existence check fail.
    fs::remove(folder / "empty.jpg");
    CRef params = Params("empty.jpg");
    params->Add("NoExportIfEmpty", CRef(true));
    Run(new CTaskRasterExport(params));
    EXPECT_FALSE(fs::exists(folder / "empty.jpg"));
    // Without NoExportIfEmpty the picture is written even though nothing was drawn.
    Run(new CTaskRasterExport(Params("empty.jpg")));
    EXPECT_TRUE(fs::exists(folder / "empty.jpg"));
  }
}

TEST_F(CTaskRasterExportTest, FileNamesChooseTheFormat) {
  Load(LowerEdgeTriangle());
  std::vector<std::string> log;
  library.LogCallback = [&log](const std::string& text, CTalvoUV::LOGS level) {
    // Messages of other levels are dropped, so the log can be compared as a whole.
    if (level == CTalvoUV::LOG_ERROR) log.push_back(text);
  };
  Run(new CTaskRasterExport(Params("layout.JPG")));
  Run(new CTaskRasterExport(Params("layout.png")));
  // One error for each of the two names: the extension is matched by case, so JPG is refused like
  // png. Both are logged, whereas tiff throws.
  EXPECT_EQ(log, (std::vector<std::string>(2, "\"File extension is not recognized.\"")));
  try {
    Run(new CTaskRasterExport(Params("layout.tiff")));
    ADD_FAILURE() << "no exception";
  } catch (const CEx& error) {
    EXPECT_STREQ(error.what(), "LibTiff is not compiled into the TalvoUV library.");
  }
  EXPECT_TRUE(NLayoutFixtures::FolderEntries(folder).empty());

  // A path without '.' is its own extension.
  const fs::path before = fs::current_path();
  // The bare name is relative, so the working directory has to be the scratch folder during the
  // run. It is put back at once because it is shared by the whole process.
  fs::current_path(folder);
  CRef bare(VT_TABLE);
  bare->Add("FilePath", CRef(std::string("jpg")));
  Run(new CTaskRasterExport(bare));
  fs::current_path(before);
  EXPECT_TRUE(NJpegDecode::Decode(ReadFile(folder / "jpg")).ok);
}

TEST_F(CTaskRasterExportTest, BadSizesAndPathsLeaveNoFile) {
  Load(LowerEdgeTriangle());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    const char* name;
    double width, height;
  };
  // Each row breaks one rule: 0.9 is less than a whole pixel, and 40000 is an acceptable side, but
  // 40000 * 40000 * 3 bytes is 4.8e9, more than 32 bits can count.
  const SCase cases[] = {
      {"zero width", 0, 512},      {"below one pixel", 0.9, 512}, {"negative", -4, 512},
      {"too wide", 65536, 1},      {"too tall", 1, 1e12},         {"not a number", nan, 512},
      {"4 GiB of pixels", 40000, 40000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef params = Params("layout.jpg");
    params->Add("Width", CRef(c.width));
    params->Add("Height", CRef(c.height));
    EXPECT_THROW(Run(new CTaskRasterExport(params)), CEx);
  }
  // Wider than the JPEG format allows but a valid picture: the encoder's failure is an error.
  CRef wide = Params("layout.jpg");
  wide->Add("Width", CRef(65535.0));
  wide->Add("Height", CRef(2.0));
  EXPECT_THROW(Run(new CTaskRasterExport(wide)), CEx);

  CRef flat = Params("layout.jpg");
  // The box spans u from 0 to 1 but has no height, so there is no scale that would map v to rows.
  flat->Add("CroppingBox", CRef(CBox2D(0, 1, 0.5, 0.5)));
  EXPECT_THROW(Run(new CTaskRasterExport(flat)), CEx);

  const std::string missing = (folder / "missing" / "layout.jpg").string();
  CRef unreachable(VT_TABLE);
  unreachable->Add("FilePath", CRef(missing));
  try {
    Run(new CTaskRasterExport(unreachable));
    ADD_FAILURE() << "no exception";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to open file" + missing + " for writing");
  }
  // Covers every failure above, including the encoder's, which must not leave a partial file.
  EXPECT_TRUE(NLayoutFixtures::FolderEntries(folder).empty());
}

TEST(CTaskRasterExportConvertTest, UnitsAndResolutions) {
  using T = CTaskRasterExport;
  struct SCase {
    const char* name;
    double got, expected;
  };
  // The longer overload converts a length and uses the resolution only when pixels are involved:
  // 25.4 mm is one inch, so 300 pixels, while 254 mm is 10 inches whatever the 72 says. The
  // shorter one converts a resolution, where a smaller unit holds fewer pixels: 254 per inch /
  // 2.54 is 100 per cm. A NONE unit returns the value unchanged.
  const SCase cases[] = {
      {"inch at 300 px/inch", T::Convert(T::UNIT_MILLIMETRES, T::UNIT_PIXELS, T::RESOLUNIT_PER_INCH, 300, 25.4), 300},
      {"pixels to mm at 10 px/mm", T::Convert(T::UNIT_PIXELS, T::UNIT_MILLIMETRES, T::RESOLUNIT_PER_MM, 10, 50), 5},
      {"mm to inches", T::Convert(T::UNIT_MILLIMETRES, T::UNIT_INCHES, T::RESOLUNIT_PER_CM, 72, 254), 10},
      {"no conversion", T::Convert(T::UNIT_NONE, T::UNIT_PIXELS, T::RESOLUNIT_PER_CM, 72, 7.5), 7.5},
      {"px/inch to px/cm", T::Convert(T::RESOLUNIT_PER_INCH, T::RESOLUNIT_PER_CM, 254), 100},
      {"px/cm to px/inch", T::Convert(T::RESOLUNIT_PER_CM, T::RESOLUNIT_PER_INCH, 100), 254},
      {"px/cm to px/mm", T::Convert(T::RESOLUNIT_PER_CM, T::RESOLUNIT_PER_MM, 100), 10},
      {"resolution, no conversion", T::Convert(T::RESOLUNIT_NONE, T::RESOLUNIT_PER_CM, 3), 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.got, c.expected, 1e-9 * std::abs(c.expected));
  }
}

TEST(CTaskRasterExportTaskTest, DefaultsAndRecord) {
  // The braces matter: with CRef() this line would declare a function. An empty reference leaves
  // the defaults in place.
  const CTaskRasterExport task(CRef{});
  EXPECT_EQ(task.GetName(), "Raster Export");
  EXPECT_FALSE(task.IsUndoAble());
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_NONE);
  EXPECT_EQ(task.GetParams().GetDouble("Width"), 512.0);
  CRef unknown(VT_TABLE);
  unknown->Add("Depth", CRef(8));
  // Braces again, since parentheses would declare a new variable called unknown and never pass the
  // table. A key the task does not know is an error rather than being ignored.
  EXPECT_THROW(CTaskRasterExport{unknown}, CExNotFound);
}

}  // namespace
}  // namespace NJIX
