/*
 * Checks CFVector, a dense vector of doubles, on its sizing, its arithmetic and its copies. Vec
 * builds a vector from a list and ExpectEntries compares size and entries exactly, which works
 * because the inputs are small whole numbers with exact results.
 */
#include "lib/flatten/CFVector.h"

#include "lib/flatten/CSVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace NJIX {
namespace {

CFVector Vec(std::initializer_list<double> values)
{
  CFVector v;
  for (double value : values)
    v.push_back(value);
  return v;
}

void ExpectEntries(const CFVector& v, std::initializer_list<double> expected)
{
  // A fatal assertion leaves only this helper, not the calling test, but it keeps the loop from
  // indexing past a shorter vector.
  ASSERT_EQ(v.Size(), expected.size());
  std::uint32_t i = 0;
  for (double value : expected) {
    EXPECT_EQ(v[i], value) << "entry " << i;
    ++i;
  }
}

TEST(CFVectorTest, ConstructionGivesZeros)
{
  const CFVector empty(0);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
  ExpectEntries(CFVector(3), {0.0, 0.0, 0.0});
  EXPECT_EQ(CFVector(3).SizeInMem(), 24u);
}

TEST(CFVectorTest, SetSizeDiscardsAndReSizeKeeps)
{
  CFVector v = Vec({1, 2, 3});
  v.ReSize(5);
  ExpectEntries(v, {1, 2, 3, 0, 0});
  v.ReSize(2);
  ExpectEntries(v, {1, 2});
  v.ReSize(3);
  // The slot that held 3 before the shrink must read 0 when it is exposed again.
  ExpectEntries(v, {1, 2, 0});
  v.SetSize(4);
  ExpectEntries(v, {0, 0, 0, 0});
  v[1] = 5.0;
  v.SetZero();
  ExpectEntries(v, {0, 0, 0, 0});
}

TEST(CFVectorTest, NormIsSumOfSquares)
{
  // No root is taken: 9 + 16 = 25, not 5.
  EXPECT_EQ(Vec({3, 4}).Norm(), 25.0);
  EXPECT_EQ(Vec({}).Norm(), 0.0);
  EXPECT_EQ(Vec({-2}).Norm(), 4.0);
}

TEST(CFVectorTest, HasNANFindsOnlyNaN)
{
  EXPECT_FALSE(Vec({1, std::numeric_limits<double>::infinity()}).HasNAN());
  EXPECT_TRUE(Vec({1, std::nan(""), 2}).HasNAN());
  EXPECT_FALSE(Vec({}).HasNAN());
}

TEST(CFVectorTest, RangeCopiesASlice)
{
  const CFVector v = Vec({1, 2, 3, 4, 5});
  ExpectEntries(v.Range(1, 3), {2, 3, 4});
  // A start equal to the size is valid when the length is 0.
  ExpectEntries(v.Range(5, 0), {});
}

TEST(CFVectorTest, AddInPlaceDenseUsesOwnLength)
{
  CFVector v = Vec({1, 1});
  // Entries become 1 + 2 * 1 = 3 and 1 + 2 * 2 = 5; the third operand entry is ignored.
  v.AddInPlace(2.0, Vec({1, 2, 100}));
  ExpectEntries(v, {3, 5});
}

TEST(CFVectorTest, AddInPlaceSparseCountsEveryEntry)
{
  CFVector v = Vec({1, 1, 1});
  CSVector s;
  s.Create(2, 1.0);
  s.Create(0, 3.0);
  s.Create(2, 1.0); // repeated index: both count here
  // Entry 2 loses 1 twice and ends at -1, entry 0 becomes 1 - 3 = -2.
  v.AddInPlace(-1.0, s);
  ExpectEntries(v, {-2, 1, -1});
}

TEST(CFVectorTest, ScalingAndElementWiseProduct)
{
  CFVector v = Vec({1, -2});
  v.MultInPlace(-3.0);
  ExpectEntries(v, {-3, 6});

  const CFVector a = Vec({1, 2});
  CFVector out = Vec({9, 9, 9, 9});
  // The output shrinks from four entries to two: 2 * 1 * 3 = 6 and 2 * 2 * 4 = 16.
  a.Mult(2.0, Vec({3, 4}), out);
  ExpectEntries(out, {6, 16});

  // The output may be one of the inputs.
  CFVector self = Vec({2, 3});
  self.Mult(1.0, self, self);
  ExpectEntries(self, {4, 9});
}

TEST(CFVectorTest, CopyIsIndependent)
{
  CFVector v = Vec({1, 2});
  CFVector copy(v);
  copy[0] = 7;
  ExpectEntries(v, {1, 2});
  v = copy;
  ExpectEntries(v, {7, 2});
}

}
}
