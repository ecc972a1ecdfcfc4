/*
 * Tests a vector that keeps its first N elements inside the object and turns to the heap when it
 * grows past them. The tests watch the overflow size and capacity to see when heap memory is taken
 * and given back, and compare the contents with std::vector. Small cases fix the rules for
 * resizing, copying, moving and erasing, and a long random run then applies the same edits to the
 * vector and to a model, for several inline capacities.
 */
#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h" // a plain element type

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using NJIX::CMVector;

namespace {

// Copies through begin and end, so one comparison covers the elements and also the iterators
// across inline and heap storage.
template <unsigned N, class T>
std::vector<T> ToStd(const CMVector<N, T>& v)
{
  return std::vector<T>(v.begin(), v.end());
}

}

TEST(CMVector, GrowsPastInlineAndShrinksBack)
{
  CMVector<2u, unsigned> v;
  v.push_back(7);
  v.push_back(8);
  EXPECT_EQ(v.OverflowSize(), 0u);
  EXPECT_EQ(v.OverflowCapacity(), 0u);
  v.push_back(9);
  EXPECT_EQ(v.size(), 3u);
  // The overflow size is the number of elements past the inline capacity: 3 - 2 = 1.
  EXPECT_EQ(v.OverflowSize(), 1u);
  EXPECT_GE(v.OverflowCapacity(), 1u);
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{7, 8, 9}));
  // The argument is an index. Back at two elements the vector fits inline again, and the heap
  // block must be released at once.
  v.erase(2);
  EXPECT_EQ(v.OverflowSize(), 0u);
  EXPECT_EQ(v.OverflowCapacity(), 0u);
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{7, 8}));
}

TEST(CMVector, ResizeFillsNewSlotsInlineAndOnHeap)
{
  CMVector<6u, unsigned> v;
  v.resize(7, 42u);
  EXPECT_EQ(v.size(), 7u);
  EXPECT_EQ(v.OverflowSize(), 1u);
  for (unsigned x : v)
    EXPECT_EQ(x, 42u);
  // The fill value goes only into slots that are new, here indexes 7 and 8. When shrinking, as in
  // the next resize, it is not used at all.
  v.resize(9, 5u);
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{42, 42, 42, 42, 42, 42, 42, 5, 5}));
  v.resize(3, 1u);
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{42, 42, 42}));
  EXPECT_EQ(v.OverflowCapacity(), 0u);
}

TEST(CMVector, AssignmentTakesTheSourceSizeAndElements)
{
  CMVector<4u, unsigned> small;
  CMVector<4u, unsigned> big;
  for (unsigned i = 0; i < 5; ++i)
    small.push_back(i);
  for (unsigned i = 0; i < 9; ++i)
    big.push_back(100 + i);
  // The target shrinks from nine elements to five, so it must take over the size of the source and
  // keep none of its own tail.
  big = small;
  EXPECT_EQ(big.size(), 5u);
  EXPECT_EQ(big.OverflowSize(), 1u);
  EXPECT_EQ(ToStd(big), ToStd(small));

  // Deep copy: changing the copy leaves the source alone, inline and heap slots alike.
  big[0] = 77;
  big[4] = 88;
  EXPECT_EQ(small[0], 0u);
  EXPECT_EQ(small[4], 4u);

  CMVector<4u, unsigned> empty;
  big = empty;
  EXPECT_TRUE(big.empty());
  EXPECT_EQ(big.OverflowCapacity(), 0u);
}

TEST(CMVector, MoveHandsOverTheHeapArray)
{
  CMVector<2u, unsigned> a{1, 2, 3, 4, 5};
  CMVector<2u, unsigned> b(std::move(a));
  EXPECT_EQ(ToStd(b), (std::vector<unsigned>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): a moved-from vector is empty
  // The moved-from vector must be usable again and not just safe to destroy; a heap address left
  // behind would show up here.
  a.push_back(6);
  EXPECT_EQ(ToStd(a), (std::vector<unsigned>{6}));
  CMVector<2u, unsigned> c;
  c = std::move(b);
  EXPECT_EQ(c.size(), 5u);
  EXPECT_EQ(c[4], 5u);
}

TEST(CMVector, RemovalKeepsOrder)
{
  CMVector<2u, unsigned> v{4, 9, 6};
  v.erase(1);
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{4, 6}));
  // EraseValue searches for a value and tells whether it found one, while erase takes a position.
  // Find gives -1 for a value that is absent.
  EXPECT_FALSE(v.EraseValue(9));
  EXPECT_TRUE(v.EraseValue(4));
  EXPECT_EQ(ToStd(v), (std::vector<unsigned>{6}));
  EXPECT_EQ(v.Find(6), 0);
  EXPECT_EQ(v.Find(4), -1);
}

TEST(CMVector, PushingAnOwnElementWhileGrowingIsSafe)
{
  CMVector<2u, unsigned> v{10, 20, 30, 40};
  const unsigned capacity = v.OverflowCapacity();
  // Pushing until the capacity changes makes sure that one push reallocates while its argument
  // still refers to the old array. The value must be read before that array is freed, or the last
  // element would not be 40.
  while (v.OverflowCapacity() == capacity)
    v.push_back(v[v.size() - 1]); // the argument lives in the array that is reallocated
  EXPECT_EQ(v.back(), 40u);
  EXPECT_EQ(v[2], 30u);
}

// A high-valence vertex must not cost one reallocation per push.
TEST(CMVector, GrowthIsGeometric)
{
  CMVector<6u, unsigned> v;
  std::set<unsigned> capacities;
  for (unsigned i = 0; i < 10000; ++i) {
    v.push_back(i);
    capacities.insert(v.OverflowCapacity());
  }
  // Doubling passes 10000 in about 14 steps, so 16 distinct capacities are enough, while growth by
  // a fixed amount would give many more.
  EXPECT_LE(capacities.size(), 16u);
  for (unsigned i = 0; i < 10000; ++i)
    ASSERT_EQ(v[i], i);

  // Emptying it down gives memory back but keeps order.
  while (v.size() > 20)
    v.erase(v.size() - 1);
  EXPECT_LT(v.OverflowCapacity(), 100u);
  for (unsigned i = 0; i < 20; ++i)
    EXPECT_EQ(v[i], i);
}

TEST(CMVector, IteratorsWorkWithStandardAlgorithms)
{
  CMVector<3u, int> v{5, -1, 9, 2, 7, 0};
  std::sort(v.begin(), v.end());
  EXPECT_EQ(ToStd(v), (std::vector<int>{-1, 0, 2, 5, 7, 9}));
  EXPECT_EQ(std::find(v.begin(), v.end(), 7) - v.begin(), 4);
  const auto& cv = v;
  EXPECT_EQ(std::count_if(cv.begin(), cv.end(), [](int x) { return x > 1; }), 4);
}

TEST(CMVector, HoldsOtherPlainTypes)
{
  CMVector<4u, NJIX::CPolyVertID> ids;
  for (unsigned i = 0; i < 6; ++i)
    ids.push_back(NJIX::CPolyVertID(i, i + 1));
  EXPECT_EQ(ids[5], NJIX::CPolyVertID(5, 6));
  CMVector<4u, double> d;
  d.resize(5, 0.5);
  EXPECT_DOUBLE_EQ(d[4], 0.5);
}

// Random edits checked against std::vector, for several inline capacities.
template <class V>
void RunAgainstModel(unsigned seed)
{
  // The trace names the seed of a failing run, and a fixed seed repeats the same edits.
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  V v;
  std::vector<unsigned> model;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 10;
    // Half of the draws push and three in ten erase, so the size drifts upward until a resize sets
    // it anew to 0 to 39. An erase drawn while the model is empty falls through to the copy or
    // move branches.
    if (op < 5) {
      const unsigned x = rng();
      v.push_back(x);
      model.push_back(x);
    } else if (op < 8 && !model.empty()) {
      const unsigned i = rng() % model.size();
      v.erase(i);
      model.erase(model.begin() + i);
    } else if (op == 8) {
      const unsigned n = rng() % 40;
      const unsigned x = rng();
      v.resize(n, x);
      model.resize(n, x);
    } else if (step % 2 == 0) {
      V copy(v);
      v = copy;
    } else {
      // Through a vector of another size, inline or on the heap, and back by a move: the
      // elements cross between the object and a heap block either way.
      V other;
      // Sizes from 0 to 11 lie on both sides of the tested inline capacities, so the target may
      // start inline or on the heap.
      other.resize(rng() % 12, 7u);
      other = v;
      V moved;
      moved.resize(rng() % 12, 9u);
      moved = std::move(other);
      v = std::move(moved);
    }
    ASSERT_EQ(v.size(), model.size());
    // Checked after every step: there is heap memory exactly when the elements do not fit inline.
    ASSERT_EQ(v.OverflowCapacity() == 0, model.size() <= V::InlineCapacity());
  }
  EXPECT_EQ(ToStd(v), model);
}

TEST(CMVector, RandomEditsMatchStdVector)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    RunAgainstModel<CMVector<1u, unsigned>>(seed); // fewer inline bytes than a heap address
    RunAgainstModel<CMVector<2u, unsigned>>(seed);
    RunAgainstModel<CMVector<4u, unsigned>>(seed);
    RunAgainstModel<CMVector<6u, unsigned>>(seed);
  }
}
