/*
 * Checks CFastVector, a growable array, mainly on when it reallocates and how much room it then
 * takes. Growing past the capacity for a needed size n allocates n * 3 / 2 + 1 slots in
 * whole-number arithmetic, while reserve allocates exactly what is asked. The other tests cover
 * the filling of exposed slots and who owns the storage after a copy, an assignment or a move.
 */
#include "lib/flatten/CFastVector.h"
#include "lib/flatten/CSVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace NJIX {
namespace {

TEST(CFastVectorTest, AppendingGrowsByHalfPlusOne)
{
  CFastVector<double> array;
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(array.data(), nullptr);
  std::vector<std::uint32_t> capacities;
  for (int i = 0; i < 50; ++i) {
    array.push_back(double(i));
    if (capacities.empty() || capacities.back() != array.capacity())
      capacities.push_back(array.capacity());
  }
  // Each step follows from the first size that no longer fits: 1 gives 2, 3 gives 4 + 1 = 5, 6
  // gives 10, 11 gives 17, and so on up to 45, which gives 68. Changing the rule means changing
  // this list.
  EXPECT_EQ(capacities, (std::vector<std::uint32_t>{2, 5, 10, 17, 28, 44, 68}));
  ASSERT_EQ(array.size(), 50u);
  for (std::uint32_t i = 0; i < array.size(); ++i)
    EXPECT_EQ(array[i], double(i));
}

TEST(CFastVectorTest, GrowthRuleForLargerJumps)
{
  struct Case
  {
    std::uint32_t need;
    std::uint32_t capacity;
  };
  // The rule starts from the needed size and not from the old capacity, so one jump to 1000 gives
  // 1500 + 1 slots.
  for (const Case& c : {Case{1, 2}, Case{3, 5}, Case{10, 16}, Case{1000, 1501}}) {
    SCOPED_TRACE(c.need);
    CFastVector<float> array;
    array.resize(c.need, 1.0f);
    EXPECT_EQ(array.capacity(), c.capacity);
  }
}

TEST(CFastVectorTest, ResizeFillsOnlyNewlyExposedSlotsAndKeepsStorage)
{
  CFastVector<unsigned int> array;
  for (unsigned v : {1u, 2u, 3u, 4u, 5u})
    array.push_back(v);
  const std::uint32_t capacity = array.capacity();
  array.resize(2, 9u);
  EXPECT_EQ(array.size(), 2u);
  // Shrinking changes the size only, so the old values may still lie in storage beyond it.
  EXPECT_EQ(array.capacity(), capacity);
  array.resize(4, 7u);
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(array[0], 1u);
  EXPECT_EQ(array[1], 2u);
  // The former 3 and 4 must not come back.
  EXPECT_EQ(array[2], 7u);
  EXPECT_EQ(array[3], 7u);
}

TEST(CFastVectorTest, ReserveSetsExactCapacityAndNeverShrinks)
{
  CFastVector<double> array;
  array.push_back(1.5);
  array.reserve(40);
  EXPECT_EQ(array.capacity(), 40u);
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0], 1.5);
  array.reserve(3);
  EXPECT_EQ(array.capacity(), 40u);
  // Growth within the reserved room keeps the array.
  const double* storage = array.data();
  array.resize(40, 0.0);
  EXPECT_EQ(array.data(), storage);
}

TEST(CFastVectorTest, AssignmentTakesSizeButNeverLowersCapacity)
{
  CFastVector<double> big;
  big.resize(10, 1.0);
  const std::uint32_t bigCapacity = big.capacity();
  CFastVector<double> small;
  for (double v : {4.0, 5.0, 6.0})
    small.push_back(v);

  // Three elements fit in the 16 slots that big already has, so only the size drops.
  big = small;
  EXPECT_EQ(big.size(), 3u);
  EXPECT_EQ(big.capacity(), bigCapacity);
  EXPECT_EQ(big[0], 4.0);
  EXPECT_EQ(big[2], 6.0);

  // Growing by assignment follows the growth rule from the source's size.
  CFastVector<double> empty;
  empty = big;
  // The capacity comes from the source's size 3, giving 4 + 1 = 5, and not from its 16 slots.
  EXPECT_EQ(empty.capacity(), 5u);
  // Copies never share storage.
  empty[0] = -1.0;
  EXPECT_EQ(big[0], 4.0);
}

TEST(CFastVectorTest, CopyConstructionStartsFromEmpty)
{
  CFastVector<double> source;
  source.reserve(100);
  for (int i = 0; i < 7; ++i)
    source.push_back(i);
  const CFastVector<double> copy(source);
  EXPECT_EQ(copy.size(), 7u);
  // The reserved 100 slots are not carried over: seven elements give 10 + 1 = 11.
  EXPECT_EQ(copy.capacity(), 7u * 3u / 2u + 1u);
  EXPECT_EQ(copy[6], 6.0);

  const CFastVector<double> emptyCopy{CFastVector<double>()};
  EXPECT_EQ(emptyCopy.capacity(), 0u);
}

TEST(CFastVectorTest, FreshSparseElementsStartAtZero)
{
  CFastVector<CSElem> array;
  // No fill value is passed, so the new elements must come out zeroed by themselves.
  array.resize(3);
  for (const CSElem& elem : array) {
    EXPECT_EQ(elem.m_Value, 0.0);
    EXPECT_EQ(elem.m_Index, 0u);
  }
}

TEST(CFastVectorTest, AppendingOwnElementWhileFullIsSafe)
{
  // The appended value lives in the array that growing replaces.
  CFastVector<double> array;
  array.push_back(3.25);
  array.push_back(4.5);
  // Both slots are taken, so the next push_back has to grow. If the growth rule left spare room
  // here, the case would no longer be exercised.
  ASSERT_EQ(array.size(), array.capacity());
  array.push_back(array[0]);
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[2], 3.25);
}

TEST(CFastVectorTest, MoveLeavesSourceEmpty)
{
  CFastVector<double> source;
  source.resize(4, 2.0);
  CFastVector<double> moved(std::move(source));
  EXPECT_EQ(moved.size(), 4u);
  // The source gives up its storage along with its elements, so its capacity must also drop to 0.
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(source.capacity(), 0u);
  source.push_back(1.0); // a moved-from array is usable again
  EXPECT_EQ(source[0], 1.0);
}

}
}
