#include "lib/core/CVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace NJIX {
namespace {

constexpr std::uint32_t kFactor = 1103515245u;

// Runs in a freshly started copy of the test program, so nothing but static
// initialisation can have drawn a stamp before it. Exits 0 when the first
// stamps of the process are 1 and 2 and stepping stamp 1 gives 1103527590.
[[noreturn]] void CheckFirstStampsOfProcess() {
  const std::uint32_t counterAtStart = CVersion::NextID;
  const CVersion first;
  const CVersion second;
  CVersion stepped(1u);
  stepped++;
  const bool ok = counterAtStart == 1 && first.Value() == 1 && second.Value() == 2 &&
                  stepped.Value() == 1103527590u && CVersion::NextID == 5;
  std::_Exit(ok ? 0 : 1);
}

TEST(CVersionTest, FirstStampOfAProcessIsOne) {
  // The threadsafe style re-executes the program instead of forking, so the
  // check sees a fresh counter whatever ran in this process before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckFirstStampsOfProcess(), ::testing::ExitedWithCode(0), "");
}

TEST(CVersionTest, EveryOperationCountsTheCounterOnce) {
  const std::uint32_t start = CVersion::NextID;
  CVersion a;
  EXPECT_EQ(a.Value(), start);
  CVersion b(77u);
  EXPECT_EQ(b.Value(), 77u);
  a++;
  a += b;
  const CVersion sum = a + b;
  EXPECT_EQ(CVersion::NextID, start + 5);

  // Copying, comparing and the other queries leave the counter alone.
  const CVersion copy(sum);
  CVersion assigned = copy;
  assigned = sum;
  EXPECT_TRUE(copy == sum);
  EXPECT_FALSE(copy != assigned);
  assigned.SetSpecial();
  assigned.PrepareForSum();
  EXPECT_TRUE(assigned.Update(sum));
  EXPECT_FALSE(assigned.IsSpecial());
  EXPECT_EQ(CVersion::NextID, start + 5);

  // A fresh stamp is the counter's value.
  EXPECT_EQ(CVersion().Value(), start + 5);
}

TEST(CVersionTest, StepIsLinearCongruentialAndReturnsTheNewStamp) {
  const struct {
    std::uint32_t from;
    std::uint32_t expected;
  } cases[] = {
      {0u, 12345u},
      {1u, 1103527590u},
      {2u, static_cast<std::uint32_t>(2u * kFactor + 12345u)},
      {0xFFFFFFFEu, static_cast<std::uint32_t>(0xFFFFFFFEu * kFactor + 12345u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    CVersion v(c.from);
    const CVersion returned = v++;
    EXPECT_EQ(v.Value(), c.expected);
    EXPECT_EQ(returned.Value(), c.expected);
  }
}

// Inverse of the odd step factor modulo 2^32 (Newton iteration, each round
// doubles the number of correct low bits).
constexpr std::uint32_t InverseOfFactor() {
  std::uint32_t inverse = kFactor;
  for (int i = 0; i < 5; ++i) inverse *= 2u - kFactor * inverse;
  return inverse;
}

TEST(CVersionTest, StepNeverProducesTheSpecialStamp) {
  // The one stamp whose step lands on 0xFFFFFFFF.
  const std::uint32_t s = (0xFFFFFFFFu - 12345u) * InverseOfFactor();
  ASSERT_EQ(static_cast<std::uint32_t>(s * kFactor + 12345u), 0xFFFFFFFFu);
  CVersion v(s);
  v++;
  EXPECT_EQ(v.Value(), 0u);
  EXPECT_FALSE(v.IsSpecial());
}

TEST(CVersionTest, CombineNeverProducesTheSpecialStamp) {
  // The sum a + b whose combination lands on 0xFFFFFFFF.
  const std::uint32_t total = (0xFFFFFFFFu - 24690u) * InverseOfFactor();
  ASSERT_EQ(static_cast<std::uint32_t>(total * kFactor + 24690u), 0xFFFFFFFFu);
  CVersion sum(0u);
  sum += CVersion(total);
  EXPECT_EQ(sum.Value(), 0u);
  const CVersion a(total - 5u);
  EXPECT_EQ((a + CVersion(5u)).Value(), 0u);
}

TEST(CVersionTest, CombiningDependsOnOrder) {
  CVersion single(0u);
  single.PrepareForSum();
  single += CVersion(1u);
  EXPECT_EQ(single.Value(), 1u * kFactor + 24690u);

  CVersion oneThenTwo(0u);
  oneThenTwo += CVersion(1u);
  oneThenTwo += CVersion(2u);
  CVersion twoThenOne(0u);
  twoThenOne += CVersion(2u);
  twoThenOne += CVersion(1u);
  EXPECT_NE(oneThenTwo, twoThenOne);
  const std::uint32_t expected = (1u * kFactor + 24690u + 2u) * kFactor + 24690u;
  EXPECT_EQ(oneThenTwo.Value(), expected);
}

TEST(CVersionTest, PlusStoresNothing) {
  const CVersion a(10u);
  const CVersion b(20u);
  const CVersion sum = a + b;
  EXPECT_EQ(a.Value(), 10u);
  EXPECT_EQ(b.Value(), 20u);
  EXPECT_EQ(sum.Value(), 30u * kFactor + 24690u);
}

TEST(CVersionTest, SpecialSumAndUpdate) {
  CVersion v(5u);
  EXPECT_FALSE(v.IsSpecial());
  v.SetSpecial();
  EXPECT_TRUE(v.IsSpecial());
  EXPECT_EQ(v.Value(), 0xFFFFFFFFu);
  v.PrepareForSum();
  EXPECT_EQ(v.Value(), 0u);

  const CVersion other(9u);
  EXPECT_TRUE(v.Update(other));
  EXPECT_EQ(v, other);
  EXPECT_FALSE(v.Update(other));
}

TEST(CVersionTest, HashSumsWrap) {
  EXPECT_EQ(CHash().Value(), 0u);
  EXPECT_EQ((CHash(0xFFFFFFFFu) + CHash(1u)).Value(), 0u);
  CHash h(0xFFFFFFF0u);
  h += CHash(0x20u);
  EXPECT_EQ(h, CHash(0x10u));
  EXPECT_NE(h, CHash(0x11u));
}

} // namespace
} // namespace NJIX
