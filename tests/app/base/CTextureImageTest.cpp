/*
 * Checks the checkerboard, the vertical flip and the size limit of CTextureImage, which stores
 * three bytes per pixel. The checkerboard is compared first with greys worked out by hand, then at
 * every pixel with the cell rule.
 */
#include "app/base/CTextureImage.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

TEST(CTextureImage, CheckerboardCells)
{
  struct Case {
    unsigned resolution, repetition;
    // (x, y, grey)
    std::vector<std::array<unsigned, 3>> pixels;
  };
  const Case cases[] = {
      {4, 1, {{0, 0, 100}, {1, 1, 100}, {2, 0, 255}, {0, 2, 255}, {2, 2, 100}, {3, 1, 255}}},
      // 3 / 10 is 0: one-pixel cells.
      {3, 5, {{0, 0, 100}, {1, 0, 255}, {2, 0, 100}, {0, 1, 255}, {1, 1, 100}}},
      // No repetition: two cells across of 5 pixels.
      {10, 0, {{4, 4, 100}, {5, 4, 255}, {5, 5, 100}, {9, 0, 255}}},
      {2000, 20, {{49, 49, 100}, {50, 0, 255}, {1999, 1999, 100}, {1999, 0, 255}}},
  };
  for (const Case& c : cases) {
    const CTextureImage image = CTextureImage::Checkerboard(c.resolution, c.repetition);
    ASSERT_EQ(image.GetWidth(), c.resolution);
    ASSERT_EQ(image.GetHeight(), c.resolution);
    for (const auto& p : c.pixels) {
      const std::uint8_t* rgb = image.Pixel(p[0], p[1]);
      EXPECT_EQ(rgb[0], p[2]) << c.resolution << "/" << c.repetition << " at " << p[0] << "," << p[1];
      EXPECT_EQ(rgb[1], rgb[0]);
      EXPECT_EQ(rgb[2], rgb[0]);
    }
  }
}

TEST(CTextureImage, CheckerboardFollowsTheCellRuleAtEveryPixel)
{
  // Sizes that divide into cells evenly, with a remainder, one-pixel cells and a single pixel.
  const std::array<std::array<unsigned, 2>, 6> cases{{{4, 1}, {3, 5}, {10, 0}, {37, 3}, {64, 4}, {1, 1}}};
  for (const auto& [resolution, repetition] : cases) {
    const CTextureImage image = CTextureImage::Checkerboard(resolution, repetition);
    // A repetition is a dark and a light cell, so 2000 pixels with 20 repetitions give cells of
    // 50. 37 with 3 gives 6 and leaves a last cell of one pixel. Repetition 0 counts as 1.
    const unsigned cell = std::max(1u, resolution / (repetition == 0 ? 2 : 2 * repetition));
    ASSERT_EQ(image.GetData().size(), std::size_t(resolution) * resolution * 3);
    // Counted, so that a wrong rule gives one failure per size instead of one per pixel.
    unsigned wrong = 0;
    for (unsigned y = 0; y < resolution; ++y)
      for (unsigned x = 0; x < resolution; ++x) {
        const std::uint8_t grey = (x / cell) % 2 == (y / cell) % 2 ? 100 : 255;
        const std::uint8_t* rgb = image.Pixel(x, y);
        wrong += rgb[0] != grey || rgb[1] != grey || rgb[2] != grey;
      }
    EXPECT_EQ(wrong, 0u) << resolution << "/" << repetition;
  }
}

TEST(CTextureImage, FlipReversesRows)
{
  for (unsigned height : {1u, 2u, 3u}) {
    CTextureImage image(2, height);
    // Red holds the row and green the column, which tells reversed rows from mirrored columns.
    // With three rows the middle one stays in place.
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < 2; ++x)
        image.SetPixel(x, y, std::uint8_t(y), std::uint8_t(x), 7);
    image.FlipVertical();
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < 2; ++x) {
        EXPECT_EQ(image.Pixel(x, y)[0], height - 1 - y);
        EXPECT_EQ(image.Pixel(x, y)[1], x);
      }
  }
}

TEST(CTextureImage, RefusesAbsurdSizes)
{
  // This picture would need only 600,000 bytes: the limit is on the side, not on the memory.
  EXPECT_THROW(CTextureImage(100000, 2), NJIX::CEx);
  EXPECT_THROW(CTextureImage::Checkerboard(unsigned(-1), 20), NJIX::CEx);
}

}
