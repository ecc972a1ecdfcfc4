/*
 * Tests an RGB picture from single pixels up to the JPEG file. Lit reduces a picture to the set of
 * its non-black pixels, so drawn lines are compared as sets and clipping shows as absent entries.
 * The stream test decodes the encoder's output again to read its size, sampling, comment and
 * quantisation tables. The file test writes into a temporary folder and checks that a failed write
 * leaves the earlier file as it was.
 */
#include "tests/lib/files/JpegDecode.h"
#include "tests/lib/files/LayoutFixtures.h"

#include "lib/core/CEx.h"
#include "lib/files/CRGBImage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

namespace fs = std::filesystem;
using NJpegDecode::Decode;
using Pixels = std::set<std::pair<unsigned, unsigned>>;

// The pixels that are not black.
Pixels Lit(const CRGBImage& image) {
  Pixels lit;
  for (unsigned y = 0; y < image.GetHeight(); ++y)
    for (unsigned x = 0; x < image.GetWidth(); ++x) {
      // Rows follow each other without padding, three bytes a pixel; the cast makes the product
      // std::size_t before it can overflow unsigned.
      const unsigned char* pixel = image.GetPixels() + 3 * (std::size_t(y) * image.GetWidth() + x);
      if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0) lit.insert({x, y});
    }
  return lit;
}

TEST(CRGBImageTest, LinesCoverTheSamePixelsFromEitherEnd) {
  struct SCase {
    const char* name;
    CPixelC from, to;
    Pixels expected;
  };
  // The "x leads" case fixes how ties round: at x = 1 the exact y is 0.5 and at x = 3 it is 1.5,
  // and both go to the larger y from either end.
  const SCase cases[] = {
      {"x leads", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"y leads", {0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"one point", {2, 3}, {2, 3}, {{2, 3}}},
      {"vertical", {5, 1}, {5, 4}, {{5, 1}, {5, 2}, {5, 3}, {5, 4}}},
      {"anti-diagonal", {3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      // Parts outside the 8 x 6 picture are dropped, also from ends far away.
      {"clipped", {-2, 2}, {9, 2}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
      {"outside", {-5, -5}, {-1, 7}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRGBImage forward(8, 6);
    forward.WriteLine(c.from, c.to, 255, 255, 255);
    EXPECT_EQ(Lit(forward), c.expected);
    CRGBImage backward(8, 6);
    backward.WriteLine(c.to, c.from, 255, 255, 255);
    EXPECT_EQ(Lit(backward), c.expected);
  }
}

TEST(CRGBImageTest, PixelsSizesAndColours) {
  CRGBImage image(3, 2);
  EXPECT_EQ(image.GetByteCount(), 18u);
  EXPECT_TRUE(Lit(image).empty());
  image.WritePixel(2, 1, 10, 20, 30);
  // An x equal to the width must be dropped and not run on into the next row: index 3 of this
  // picture is pixel (0, 1).
  image.WritePixel(3, 0, 255, 255, 255);
  image.WritePixel(0, 2, 255, 255, 255);
  EXPECT_EQ(Lit(image), (Pixels{{2, 1}}));
  // Pixel (2, 1) has index 1 x 3 + 2 = 5, so its bytes start at 15.
  const unsigned char* last = image.GetPixels() + 15;
  EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{10, 20, 30}));

  image.SetSize(2, 1, 7, 8, 9);
  EXPECT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(std::vector<unsigned char>(image.GetPixels(), image.GetPixels() + 6),
            (std::vector<unsigned char>{7, 8, 9, 7, 8, 9}));

  // An empty picture draws nothing, whatever the line.
  CRGBImage empty(0, 5);
  empty.WriteLine({0, 0}, {2000000000, -2000000000}, 255, 255, 255);
  empty.WritePixel(0, 0, 1, 1, 1);
  EXPECT_EQ(empty.GetByteCount(), 0u);
}

TEST(CRGBImageTest, JpegStreamHasTheAskedSettings) {
  CRGBImage image(40, 24);
  image.WriteLine({0, 12}, {39, 12}, 255, 255, 255);
  std::string stream;
  ASSERT_TRUE(image.EncodeJpeg(stream));
  const NJpegDecode::SDecoded decoded = Decode(stream);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 40u);
  EXPECT_EQ(decoded.height, 24u);
  EXPECT_EQ(decoded.components, 3);
  EXPECT_TRUE(decoded.jfif);
  EXPECT_EQ(decoded.sampling, (std::vector<std::pair<int, int>>(3, {1, 1})));
  EXPECT_EQ(decoded.comment, "File written by TalvoUV Software");
  // Quality 90: each standard entry becomes (entry x 20 + 50) / 100; 16 and 99 open and close the
  // luminance table, 17 and 99 the chrominance one.
  ASSERT_EQ(decoded.luminance.size(), 64u);
  ASSERT_EQ(decoded.chrominance.size(), 64u);
  // 16 gives 370 / 100 and 17 gives 390 / 100, both cut to 3; 99 gives 2030 / 100, cut to 20.
  EXPECT_EQ(decoded.luminance.front(), 3u);
  EXPECT_EQ(decoded.luminance.back(), 20u);
  EXPECT_EQ(decoded.chrominance.front(), 3u);
  EXPECT_EQ(decoded.chrominance.back(), 20u);
  // JPEG is lossy, so bounds replace exact values. Row 2 lies in another 8 x 8 block than the line
  // in row 12 and stays dark.
  EXPECT_GT(decoded.Red(20, 12), 200);
  EXPECT_LT(decoded.Red(20, 2), 40);
}

TEST(CRGBImageTest, JpegFileIsWholeOrAbsent) {
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string and end with
  // them.
  std::string pattern = (fs::temp_directory_path() / "talvo_rgb_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path target = folder / "picture.jpg";
  {
    std::ofstream old(target);
    old << "previous picture";
  }
  // The JPEG format stops at 65500 pixels a side and an empty picture has nothing to encode: the
  // encoder fails and the previous file stays.
  for (const unsigned width : {65501u, 0u}) {
    SCOPED_TRACE(width);
    const CRGBImage wide(width, 1);
    EXPECT_FALSE(wide.WriteJpeg(target.c_str()));
    EXPECT_EQ(NLayoutFixtures::ReadFile(target), "previous picture");
  }

  const CRGBImage image(16, 16);
  ASSERT_TRUE(image.WriteJpeg(target.c_str()));
  EXPECT_TRUE(Decode(NLayoutFixtures::ReadFile(target)).ok);

  const fs::path missing = folder / "missing" / "picture.jpg";
  try {
    // A folder that does not exist throws, whereas an encoder failure above returns false.
    image.WriteJpeg(missing.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to open file" + missing.string() + " for writing");
  }
  // Neither the failed writes nor the good one may leave another file beside the picture.
  EXPECT_EQ(NLayoutFixtures::FolderEntries(folder), std::vector<std::string>{"picture.jpg"});
  fs::remove_all(folder);
}

}  // namespace
}  // namespace NJIX
