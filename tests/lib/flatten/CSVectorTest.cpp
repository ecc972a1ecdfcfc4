/*
 * Checks a sparse vector kept as index and value entries in insertion order, where writes and
 * scaled sums look an index up before appending it. The expected values are exact binary
 * fractions, so exact comparison holds.
 */
#include "lib/flatten/CSVector.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

TEST(CSVectorTest, SetAppendsOnlyMissingIndexes)
{
  CSVector s;
  s.Create(3, 2.0);
  EXPECT_FALSE(s.Exist(7));
  // Reading a missing index yields 0 without adding an entry, as the size of 2 after Set shows.
  EXPECT_EQ(s.Get(7), 0.0);
  s.Set(7, 1.5);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].m_Index, 7u);
  EXPECT_EQ(s[1].m_Value, 1.5);
  s.Set(3, -1.0);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.Get(3), -1.0);
}

TEST(CSVectorTest, RepeatedIndexOnlyFirstEntryIsSeen)
{
  CSVector s;
  s.Create(4, 1.0);
  // Create appends without looking for the index, so 4 now has two entries.
  s.Create(4, 2.0);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.Get(4), 1.0);
  s.Add(4, 0.5);
  EXPECT_EQ(s[0].m_Value, 1.5);
  EXPECT_EQ(s[1].m_Value, 2.0);
  s.Set(4, 9.0);
  EXPECT_EQ(s[0].m_Value, 9.0);
  EXPECT_EQ(s[1].m_Value, 2.0);
}

TEST(CSVectorTest, AddAccumulatesOrAppends)
{
  CSVector s;
  s.Add(2, 1.0);
  s.Add(2, 0.25);
  s.Add(0, 3.0);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.Get(2), 1.25);
  EXPECT_EQ(s[1].m_Index, 0u);
}

TEST(CSVectorTest, AddInPlaceScalesAndMergesByIndex)
{
  CSVector s;
  s.Create(1, 1.0);
  CSVector w;
  w.Create(5, 2.0);
  w.Create(1, 4.0);
  // Index 1 becomes 1 + 0.5 * 4 = 3; index 5 is missing, so 0.5 * 2 = 1 is appended.
  s.AddInPlace(0.5, w);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.Get(1), 3.0);
  EXPECT_EQ(s[1].m_Index, 5u);
  EXPECT_EQ(s[1].m_Value, 1.0);

  s.AddInPlace(1.0, s); // doubling through itself
  EXPECT_EQ(s.Get(1), 6.0);
  EXPECT_EQ(s.Get(5), 2.0);
}

TEST(CSVectorTest, MultInPlaceKeepsIndexes)
{
  CSVector s;
  s.Create(8, 2.0);
  s.Create(1, -3.0);
  s.MultInPlace(-2.0);
  EXPECT_EQ(s[0].m_Index, 8u);
  EXPECT_EQ(s[0].m_Value, -4.0);
  EXPECT_EQ(s[1].m_Index, 1u);
  EXPECT_EQ(s[1].m_Value, 6.0);
}

}
}
