#include "app/gl/CPickImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 40;
constexpr int kCx = 20, kCy = 20;

// A kSize x kSize read-back (GL order, bottom row first) whose pixel at window position (x, y) from
// the top left holds paint(x, y).
CPickImage Image(const std::function<std::uint32_t(int, int)>& paint)
{
  std::vector<std::uint8_t> rgba(4 * kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const std::uint32_t id = paint(x, y);
      std::uint8_t* p = &rgba[4 * ((kSize - 1 - y) * kSize + x)];
      p[0] = std::uint8_t(id);
      p[1] = std::uint8_t(id >> 8);
      p[2] = std::uint8_t(id >> 16);
      p[3] = 0;
    }
  CPickImage image;
  image.Assign(kSize, kSize, rgba);
  return image;
}

// The ring around the centre a pixel lies on.
int Ring(int x, int y)
{
  return std::max(std::abs(x - kCx), std::abs(y - kCy));
}

TEST(CPickImage, ScanRequests)
{
  struct SCase {
    std::string name;
    std::function<std::uint32_t(int, int)> paint;
    unsigned modes;
    std::vector<int> expected;
  };
  const auto white = [](int, int) { return CPickImage::kNoId; };
  const std::vector<SCase> cases = {
      {"hover pick: the one pixel, once per side of ring 0",
       [](int x, int y) { return x == kCx && y == kCy ? 42u : CPickImage::kNoId; }, 5, {42, 42, 42, 42}},
      {"hover pick over nothing", white, 5, {}},
      {"nearest first: ring 1 before ring 2",
       [](int x, int y) { return Ring(x, y) == 1 ? 7u : Ring(x, y) == 2 ? 9u : CPickImage::kNoId; }, 258, {7}},
      {"nearest over nothing", white, 258, {}},
      {"one-pixel selection pick", [](int x, int y) { return x == kCx && y == kCy ? 0u : 5u; }, 6, {0}},
      {"centre only", [](int x, int y) { return Ring(x, y) == 0 ? 11u : 12u; }, 8, {11, 11, 11, 11}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image(c.paint).Scan(kCx, kCy, kCx, kCy, c.modes), c.expected);
  }
}

TEST(CPickImage, FullBlockCountsEveryPixelTest)
{
  // 4 tests in ring 0 and 4 (2r + 1) in rings 1 to 5: 144.
  const CPickImage image = Image([](int, int) { return 3u; });
  EXPECT_EQ(image.Scan(kCx, kCy, kCx, kCy, 0x100), std::vector<int>(144, 3));
  // Six rings (0 to 5) are scanned: ring 6 is never reached.
  const CPickImage ring6 = Image([](int x, int y) { return Ring(x, y) == 6 ? 4u : CPickImage::kNoId; });
  EXPECT_TRUE(ring6.Scan(kCx, kCy, kCx, kCy, 0x100).empty());
}

TEST(CPickImage, ScanOrderAndRowsFromTheTop)
{
  // Ring 1: the row below the centre (window y + 1) is scanned first, left to right.
  const CPickImage image = Image([](int x, int y) {
    if (Ring(x, y) != 1)
      return CPickImage::kNoId;
    return std::uint32_t(100 * (y - kCy + 1) + (x - kCx + 1));
  });
  EXPECT_EQ(image.Scan(kCx, kCy, kCx, kCy, 0x10 | CPickImage::SCAN_FIRST), std::vector<int>{200});
  EXPECT_EQ(image.Scan(kCx, kCy, kCx, kCy, 0x10),
            (std::vector<int>{200, 201, 202, 0, 1, 2, 0, 100, 200, 2, 102, 202}));
  // The top and bottom rows of the view are pickable and not swapped.
  const CPickImage edges = Image([](int, int y) { return y == 0 ? 1u : y == kSize - 1 ? 2u : CPickImage::kNoId; });
  EXPECT_EQ(edges.At(5, 0), 1u);
  EXPECT_EQ(edges.At(5, kSize - 1), 2u);
  EXPECT_EQ(edges.Scan(5, 0, 5, 0, 5), std::vector<int>(4, 1));
  EXPECT_EQ(edges.At(-1, 0), CPickImage::kNoId);
  EXPECT_EQ(edges.At(0, kSize), CPickImage::kNoId);
}

TEST(CPickImage, ShortReadBackLeavesPixelsEmpty)
{
  CPickImage image;
  image.Assign(4, 4, std::vector<std::uint8_t>(4 * 4 * 2, 0)); // two rows of id 0, at the bottom
  EXPECT_EQ(image.At(0, 3), 0u);
  EXPECT_EQ(image.At(0, 0), CPickImage::kNoId);
}

}
