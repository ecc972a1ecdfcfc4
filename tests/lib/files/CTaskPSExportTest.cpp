/*
 * Runs the PostScript export task on small UV layouts and checks the EPS text it leaves in a
 * temporary folder. A test loads a layout, builds a parameter table, runs the task and then either
 * compares the text byte for byte or parses it back into page coordinates. The fixture aims each
 * table it builds at layout.eps in its folder, so a later export in one test overwrites the
 * earlier one. Tests that ask whether a run wrote anything therefore delete that file first.
 */
#include "tests/lib/files/LayoutFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/files/CTaskPSExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

using NLayoutFixtures::CLayoutTest;
using NLayoutFixtures::ReadFile;
namespace fs = std::filesystem;

// Tail of a 100 by 100 page: the black frame as a second path, then showpage. The uneven double
// spaces are part of the expected bytes, so tidying them breaks the exact comparisons.
const std::string kFrame100 =
    "0 0 0 setrgbcolor\n0.5 setlinewidth\n[ ] 0 setdash\nnewpath\n0  0  moveto\n100  0  lineto\n"
    "100 100  lineto\n0 100 lineto\nclosepath\nstroke\nshowpage\n";
// Everything up to and including the first newpath. An expected file is this text, the drawn
// segments, "stroke\n" and the frame; the borders test also uses its length to find where the
// drawing starts.
const std::string kHeader100 =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%HiResBoundingBox: 0 0 100 100\n0 0 translate\n0.5 0.5 0.5 setrgbcolor\n"
    "1 setlinewidth\n[ ] 0 setdash\nnewpath\n";

// What a reader of the file takes from it: the %%HiResBoundingBox, the whole-point %%BoundingBox,
// the points of the drawing (the first path) and the corners of the frame (the second path).
struct SPageRead {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  // Kept as text, so a value written as 3e+02 or 300.0 would not pass for the integer 300.
  std::string whole[4];
  std::vector<std::pair<double, double>> drawn, frame;
};

// A small token reader, not a PostScript interpreter. Numbers pile up until an operator arrives,
// and moveto and lineto take the last two as a point. Any other word empties the pile, so operands
// of setrgbcolor or setdash never leak into a point.
SPageRead ReadPage(const std::string& text) {
  SPageRead page;
  std::istringstream in(text);
  std::string token;
  std::vector<double> numbers;
  int path = 0;
  bool bounded = false;
  while (in >> token) {
    if (token == "%%HiResBoundingBox:") {
      in >> page.llx >> page.lly >> page.urx >> page.ury;
      // If the four numbers can't be read, the stream stays failed and the loop ends, leaving the
      // check after it to report the whole text.
      bounded = !in.fail();
    } else if (token == "%%BoundingBox:") {
      for (std::string& number : page.whole) in >> number;
    } else if (token == "newpath") {
      ++path;
      numbers.clear();
    } else if (token == "moveto" || token == "lineto") {
      // Points after the first newpath go to the drawing; those after a later one go to the frame.
      if (numbers.size() >= 2) (path == 1 ? page.drawn : page.frame).emplace_back(numbers[numbers.size() - 2], numbers.back());
      numbers.clear();
    } else {
      char* end = nullptr;
      const double value = std::strtod(token.c_str(), &end);
      // The whole token has to parse: strtod alone would accept a word that merely begins with
      // digits.
      if (end != token.c_str() && *end == '\0') numbers.push_back(value);
      else numbers.clear();
    }
  }
  EXPECT_TRUE(bounded) << text;
  return page;
}

class CTaskPSExportTest : public CLayoutTest {
protected:
  // Leaves the page size out, so the task falls back on its defaults, which give the 100 by 100
  // page of the expected texts. Tests add further entries to the returned table.
  CRef Params(int flags) {
    CRef params(VT_TABLE);
    params->Add("FilePath", CRef((folder / "layout.eps").string()));
    params->Add("Flags", CRef(flags));
    return params;
  }
  // The error check does not stop the test, and a file that was not written comes back as a marker
  // text, so the caller's comparison fails with something readable.
  std::string Export(CRef params) {
    const CRef out = Run(new CTaskPSExport(params));
    EXPECT_FALSE(CTalvoUV::HasError(out)) << CTalvoUV::GetErrorString(out);
    return fs::exists(folder / "layout.eps") ? ReadFile(folder / "layout.eps") : std::string("<no file>");
  }
};

TEST_F(CTaskPSExportTest, TriangleOutlineIsByteExact) {
  Load(NLayoutFixtures::Triangle());
  // Flag 2 draws each polygon side as its own moveto and lineto pair. UV times 100 gives the page
  // point, so the corner (0.8, 0.2) is written as 80 20.
  EXPECT_EQ(Export(Params(2)),
            kHeader100 + "80 20 moveto 20 20 lineto 50 80 moveto 80 20 lineto 20 20 moveto 50 80 lineto stroke\n" + kFrame100);
}

TEST_F(CTaskPSExportTest, PageSizesAndEmptyDrawing) {
  Load(NLayoutFixtures::Triangle());
  struct SCase {
    const char* name;
    double sizeX, sizeY;
    std::string boundingLine, frameCorners;
  };
  const SCase cases[] = {
      {"100 by 50", 100, 50, "%%BoundingBox: 0 0 100 50\n%%HiResBoundingBox: 0 0 100 50\n",
       "100  0  lineto\n100 50  lineto\n0 50 lineto\n"},
      // Single precision first, still written with six digits; the whole points rounded out.
      {"a tenth", 0.1, 0.1, "%%BoundingBox: 0 0 1 1\n%%HiResBoundingBox: 0 0 0.1 0.1\n",
       "0.1  0  lineto\n0.1 0.1  lineto\n0 0.1 lineto\n"},
      {"a millimetre", 2.83465, 2.83465, "%%BoundingBox: 0 0 3 3\n%%HiResBoundingBox: 0 0 2.83465 2.83465\n",
       "2.83465  0  lineto\n"},
      {"large", 3e7, 2048, "%%BoundingBox: 0 0 30000000 2048\n%%HiResBoundingBox: 0 0 3e+07 2048\n",
       "3e+07  0  lineto\n3e+07 2048  lineto\n0 2048 lineto\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No drawing flags are set, so the first path must be empty: newpath directly followed by
    // stroke.
    CRef params = Params(0);
    params->Add("SizeX", CRef(c.sizeX));
    params->Add("SizeY", CRef(c.sizeY));
    const std::string text = Export(params);
    EXPECT_NE(text.find(c.boundingLine), std::string::npos) << text;
    EXPECT_NE(text.find("newpath\nstroke\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.frameCorners), std::string::npos) << text;
  }
}

// A reader maps the page back onto the layout through the bounding box: on pages that are not
// square, each axis by its own size, the frame on the box, every drawn point on a vertex's UV.
TEST_F(CTaskPSExportTest, ReaderFindsTheLayoutThroughTheBoundingBox) {
  Load(NLayoutFixtures::Triangle());
  // The triangle's UV corners, which each page must lead back to.
  const std::vector<std::pair<double, double>> corners = {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}};
  struct SCase {
    const char* name;
    double sizeX, sizeY;
    bool crop;
    double u0, u1, v0, v1;  // the UVs shown on the page
  };
  const SCase cases[] = {
      {"2:1", 200, 100, false, 0, 1, 0, 1},
      {"1:2", 100, 200, false, 0, 1, 0, 1},
      {"4:1, not whole points", 300.5, 75.25, false, 0, 1, 0, 1},
      {"2:1 through a crop box of 1:2", 200, 100, true, 0.1, 0.6, 0.0, 1.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Flag 4 switches the crop box on. The box is added in every case, but without the flag it
    // equals the full 0 to 1 range.
    CRef params = Params(c.crop ? 2 | 4 : 2);
    params->Add("SizeX", CRef(c.sizeX));
    params->Add("SizeY", CRef(c.sizeY));
    params->Add("CropBox", CRef(CBox2D(c.u0, c.u1, c.v0, c.v1)));
    const SPageRead page = ReadPage(Export(params));
    EXPECT_EQ(page.llx, 0.0);
    EXPECT_EQ(page.lly, 0.0);
    // Sizes pass through single precision in the task, so the expected value takes the same route.
    EXPECT_DOUBLE_EQ(page.urx, double(float(c.sizeX)));
    EXPECT_DOUBLE_EQ(page.ury, double(float(c.sizeY)));
    // The whole-point box: integers that hold the exact page.
    EXPECT_EQ(page.whole[0], "0");
    EXPECT_EQ(page.whole[1], "0");
    // Rounded up so that the integer box still contains the page: 300.5 gives 301 and 75.25 gives
    // 76.
    EXPECT_EQ(page.whole[2], std::to_string(long(std::ceil(float(c.sizeX)))));
    EXPECT_EQ(page.whole[3], std::to_string(long(std::ceil(float(c.sizeY)))));
    const std::vector<std::pair<double, double>> frame = {
        {page.llx, page.lly}, {page.urx, page.lly}, {page.urx, page.ury}, {page.llx, page.ury}};
    // Exact equality works because the frame corners and the bounding box are printed from the
    // same sizes. The order is counterclockwise from the lower left.
    EXPECT_EQ(page.frame, frame);
    // Three polygon sides, each moveto and lineto.
    ASSERT_EQ(page.drawn.size(), 6u);
    const double width = page.urx - page.llx, height = page.ury - page.lly;
    std::vector<bool> reached(corners.size(), false);
    for (const auto& [x, y] : page.drawn) {
      // The inverse of the export's mapping. With the crop box on the 200 wide page, u = 0.2 is
      // drawn at (0.2 - 0.1) / 0.5 * 200 = 40, and 40 / 200 * 0.5 + 0.1 gives 0.2 again. The
      // corner at u = 0.8 lands at 280, off the page, and must still be in the file because lines
      // are not clipped.
      const double u = c.u0 + (x - page.llx) / width * (c.u1 - c.u0);
      const double v = c.v0 + (y - page.lly) / height * (c.v1 - c.v0);
      bool found = false;
      for (std::size_t k = 0; k < corners.size(); ++k)
        if (std::fabs(u - corners[k].first) < 1e-5 && std::fabs(v - corners[k].second) < 1e-5) {
          found = true;
          reached[k] = true;
        }
      EXPECT_TRUE(found) << "(" << x << ", " << y << ") reads as (" << u << ", " << v << ")";
    }
    // Matching points alone would also pass if all of them sat on one corner, so each corner has
    // to be hit.
    EXPECT_EQ(reached, std::vector<bool>(corners.size(), true));
  }
}

TEST_F(CTaskPSExportTest, BordersAndCropping) {
  // Two quads side by side: the shared edge is no border, so bit 1 draws six edges.
  NFixtures::SFaceList strip = NLayoutFixtures::Placed(NFixtures::QuadStrip(2), 0.25, CVector3(0.25, 0.25, 0));
  Load(strip);
  const std::string borders = Export(Params(1));
  // Cuts out the drawing between the header and the first stroke, so the frame's own moveto is not
  // counted.
  const std::string body = borders.substr(kHeader100.size(), borders.find("stroke\n") - kHeader100.size());
  std::size_t moves = 0;
  for (std::size_t at = body.find("moveto"); at != std::string::npos; at = body.find("moveto", at + 1)) ++moves;
  EXPECT_EQ(moves, 6u) << body;
  // The shared edge lies at u = 0.5 from v = 0.25 to 0.5, which is X = 50 from 25 to 50. Both
  // directions are searched, as either quad could have supplied it.
  EXPECT_EQ(body.find("50 25 moveto 50 50 lineto"), std::string::npos) << body;
  EXPECT_EQ(body.find("50 50 moveto 50 25 lineto"), std::string::npos) << body;

  // Crop box (0.5, 1.5, 0, 1): u = 0.75 (the strip's right end) lands at X = 25, u = 0.25 at -25.
  CRef cropped = Params(1 | 4);
  cropped->Add("CropBox", CRef(CBox2D(0.5, 1.5, 0, 1)));
  const std::string text = Export(cropped);
  EXPECT_NE(text.find("25 25 "), std::string::npos) << text;
  EXPECT_NE(text.find("-25 25 "), std::string::npos) << text;
}

// Flag 8 makes the export skip the file when the crop box shows nothing. That is a normal result,
// not an error, and it only takes effect together with flag 4.
TEST_F(CTaskPSExportTest, NothingInsideWritesNothing) {
  Load(NLayoutFixtures::Triangle());
  struct SCase {
    const char* name;
    int flags;
    CBox2D crop;
    bool written;
  };
  const SCase cases[] = {
      {"crop box away from the island", 1 | 2 | 4 | 8, CBox2D(5, 6, 5, 6), false},
      {"crop box on the island", 1 | 2 | 4 | 8, CBox2D(0, 2, 0, 2), true},
      {"nothing drawn", 4 | 8, CBox2D(0, 1, 0, 1), false},
      {"no crop: the page counts as filled", 8, CBox2D(5, 6, 5, 6), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the previous case would make a skipped export look written.
    fs::remove(folder / "layout.eps");
    CRef params = Params(c.flags);
    params->Add("CropBox", CRef(c.crop));
    const CRef out = Run(new CTaskPSExport(params));
    EXPECT_FALSE(CTalvoUV::HasError(out));
    EXPECT_EQ(fs::exists(folder / "layout.eps"), c.written);
  }
}

TEST_F(CTaskPSExportTest, UnwritableFileReportsAndLeavesNothing) {
  Load(NLayoutFixtures::Triangle());
  fs::create_directory(folder / "taken.eps");
  // Three ways for opening to fail: an empty path, a parent folder that does not exist, and a path
  // already taken by a folder.
  const std::string targets[] = {"", (folder / "missing" / "layout.eps").string(), (folder / "taken.eps").string()};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    CRef params(VT_TABLE);
    params->Add("FilePath", CRef(target));
    const CRef out = Run(new CTaskPSExport(params));
    // Stops here if there is no error, since the next lines read the error's fields.
    ASSERT_TRUE(CTalvoUV::HasError(out));
    EXPECT_EQ(out->GetString("Error.Msg"), "Failed to open file for writing, please check access rights.");
    EXPECT_EQ(out->GetInt("Error.Code"), 0);
    // No temporary file left beside the target, and the folder in the way untouched.
    EXPECT_EQ(NLayoutFixtures::FolderEntries(folder), std::vector<std::string>{"taken.eps"});
    EXPECT_TRUE(fs::is_directory(folder / "taken.eps"));
  }
}

TEST_F(CTaskPSExportTest, OverwritesAndRefusesBadParameters) {
  Load(NLayoutFixtures::Triangle());
  {
    // The inner block closes this stream, so the old text is on disk before the export replaces
    // it.
    std::ofstream old(folder / "layout.eps");
    old << "an older, much longer file that must not leave a tail behind the new text\n";
  }
  EXPECT_EQ(Export(Params(0)), kHeader100 + "stroke\n" + kFrame100);

  CRef unknown = Params(0);
  unknown->Add("Colour", CRef(1.0));
  // An unknown key is refused by the constructor, before anything runs.
  EXPECT_THROW(CTaskPSExport{unknown}, CExNotFound);

  CRef flat = Params(2 | 4);
  // A crop box of zero width leaves nothing to scale by. It must throw rather than return an error
  // result, and no file may appear.
  flat->Add("CropBox", CRef(CBox2D(0.5, 0.5, 0, 1)));
  fs::remove(folder / "layout.eps");
  EXPECT_THROW(Run(new CTaskPSExport(flat)), CEx);
  EXPECT_FALSE(fs::exists(folder / "layout.eps"));
}

TEST_F(CTaskPSExportTest, DefaultsAndTaskRecord) {
  // An empty reference stands for no parameters, so every value read below is a default. Flags 3
  // is borders (1) plus polygon sides (2), without cropping.
  const CTaskPSExport task(CRef{});
  const CTaskPSExport::CParams& params = task.GetParams();
  EXPECT_EQ(params.GetString("FilePath"), "");
  EXPECT_EQ(params.GetString("WorkingSet"), "Visible");
  EXPECT_EQ(params.GetInt("Flags"), 3);
  EXPECT_EQ(params.GetBox2D("CropBox"), CBox2D(0, 1, 0, 1));
  EXPECT_EQ(params.GetDouble("SizeX"), 100.0);
  EXPECT_EQ(params.GetDouble("Offset"), 5.0);
  EXPECT_EQ(params.GetVector3D("ColFrontier"), CVector3(0.5, 0.5, 0.5));
  EXPECT_EQ(task.GetName(), "Postscript Export");
  EXPECT_FALSE(task.IsUndoAble());
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_NONE);
}

}  // namespace
}  // namespace NJIX
