#include "lib/core/CBigArrayAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

using NJIX::CBigArray;
using NJIX::CBigArrayAllocator;
using NJIX::CBigArrayBlocks;

namespace {

constexpr std::size_t kBig = CBigArrayBlocks::kBigBytes;
constexpr std::size_t kHuge = CBigArrayBlocks::kHugePageBytes;

std::uintptr_t Address(const void* p)
{
  return reinterpret_cast<std::uintptr_t>(p);
}

}

// Blocks on both sides of the size where they start to be mapped on their own: aligned, every
// byte writable and kept, and given back without disturbing a neighbouring block.
TEST(CBigArrayBlocks, BlocksAroundTheMappedSizeHoldEveryByte)
{
  const std::size_t sizes[] = {0, 1, 4096, kBig - 1, kBig, kBig + 1, kBig + kHuge - 3, 3 * kBig + 4097};
  for (const std::size_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(CBigArrayBlocks::Allocate(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Address(block) % alignof(std::max_align_t), 0u);
    if (CBigArrayBlocks::IsMapped(bytes)) {
      EXPECT_EQ(Address(block) % kHuge, 0u);
    }
    // A neighbour allocated after, filled too: freeing the first must leave it whole.
    auto* neighbour = static_cast<unsigned char*>(CBigArrayBlocks::Allocate(bytes));
    for (std::size_t i = 0; i < bytes; ++i) {
      block[i] = static_cast<unsigned char>(i * 7 + 1);
      neighbour[i] = static_cast<unsigned char>(i * 5 + 3);
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      wrong += block[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(wrong, 0u);
    CBigArrayBlocks::Free(block, bytes);
    for (std::size_t i = 0; i < bytes; ++i)
      wrong += neighbour[i] != static_cast<unsigned char>(i * 5 + 3);
    EXPECT_EQ(wrong, 0u);
    CBigArrayBlocks::Free(neighbour, bytes);
  }
  CBigArrayBlocks::Free(nullptr, kBig);
}

TEST(CBigArrayBlocks, OnlyLargeBlocksAreMappedOnTheirOwn)
{
  EXPECT_FALSE(CBigArrayBlocks::IsMapped(0));
  EXPECT_FALSE(CBigArrayBlocks::IsMapped(kBig - 1));
#if defined(__linux__)
  EXPECT_TRUE(CBigArrayBlocks::IsMapped(kBig));
#endif
}

TEST(CBigArrayAllocator, RefusesACountWhoseByteSizeOverflows)
{
  CBigArrayAllocator<double> allocator;
  EXPECT_THROW((void)allocator.allocate(std::size_t(-1) / 4), std::bad_array_new_length);
}

// A vector growing from heap blocks into mapped ones, copied, moved and shrunk, keeps its values.
TEST(CBigArray, ValuesSurviveGrowthAcrossTheMappedSizeCopiesAndMoves)
{
  const std::size_t count = 2 * kBig / sizeof(unsigned) + 11;
  CBigArray<unsigned> grown;
  for (std::size_t i = 0; i < count; ++i)
    grown.push_back(unsigned(i * 2654435761u));
  CBigArray<unsigned> expected(count);
  for (std::size_t i = 0; i < count; ++i)
    expected[i] = unsigned(i * 2654435761u);
  EXPECT_TRUE(grown == expected);

  CBigArray<unsigned> copy = grown;
  EXPECT_TRUE(copy == expected);
  CBigArray<unsigned> moved = std::move(copy);
  EXPECT_TRUE(moved == expected);
  CBigArray<unsigned> small(3, 9u);
  std::swap(small, moved);
  EXPECT_TRUE(small == expected);
  EXPECT_EQ(moved.size(), 3u);

  small.resize(5);
  small.shrink_to_fit();
  EXPECT_EQ(small, (CBigArray<unsigned>{expected.begin(), expected.begin() + 5}));
  // Fresh elements of a value-initialising resize are zero, mapped or not.
  small.resize(count);
  EXPECT_EQ(std::accumulate(small.begin() + 5, small.end(), std::uint64_t(0)), 0u);
}
