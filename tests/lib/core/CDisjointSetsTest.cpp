#include "lib/core/CDisjointSets.h"
#include "lib/core/CMVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using NJIX::CDisjointSets;
using NJIX::CMVector;

namespace {

using CPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The smallest member of each index's set: a search through the pairs from each index not yet
// reached, in increasing order.
std::vector<std::uint32_t> SmallestMembers(std::size_t n, const CPairs& pairs)
{
  std::vector<std::vector<std::uint32_t>> next(n);
  for (const auto& [a, b] : pairs) {
    next[a].push_back(b);
    next[b].push_back(a);
  }
  const auto none = std::uint32_t(-1);
  std::vector<std::uint32_t> smallest(n, none), stack;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (smallest[k] != none)
      continue;
    smallest[k] = k;
    stack.assign(1, k);
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      for (const std::uint32_t w : next[v])
        if (smallest[w] == none) {
          smallest[w] = k;
          stack.push_back(w);
        }
    }
  }
  return smallest;
}

template <class Sets>
std::vector<std::uint32_t> Roots(Sets& sets)
{
  std::vector<std::uint32_t> roots;
  for (std::size_t k = 0; k < sets.Size(); ++k)
    roots.push_back(std::uint32_t(sets.Root(typename Sets::Index(k))));
  return roots;
}

}

// Whatever the order of the joins, each set's root is its smallest member and Unite tells which
// joins merged two sets: chains joined from either end, a star joined to its largest index, a
// cycle whose last join finds one set, pairs joined twice.
TEST(CDisjointSetsTest, RootIsTheSmallestMemberWhateverTheJoinOrder)
{
  struct SCase
  {
    const char* name;
    std::size_t n;
    CPairs pairs;
    std::vector<std::uint32_t> roots;
    unsigned int merges;
  };
  const SCase cases[] = {
    {"none", 4, {}, {0, 1, 2, 3}, 0},
    {"chain from the low end", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {0, 0, 0, 0, 0}, 4},
    {"chain from the high end", 5, {{4, 3}, {3, 2}, {2, 1}, {1, 0}}, {0, 0, 0, 0, 0}, 4},
    {"star on the largest", 6, {{5, 1}, {5, 3}, {5, 4}}, {0, 1, 2, 1, 1, 1}, 3},
    {"cycle", 4, {{1, 2}, {2, 3}, {3, 1}}, {0, 1, 1, 1}, 2},
    {"pairs twice", 6, {{4, 5}, {2, 3}, {5, 4}, {3, 2}, {0, 5}}, {0, 1, 2, 2, 0, 0}, 3},
    {"two sets joined last", 8, {{6, 7}, {5, 7}, {2, 3}, {1, 3}, {7, 3}}, {0, 1, 1, 1, 4, 1, 1, 1}, 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDisjointSets<> sets(c.n);
    unsigned int merges = 0;
    for (const auto& [a, b] : c.pairs)
      merges += sets.Unite(a, b) ? 1 : 0;
    EXPECT_EQ(merges, c.merges);
    EXPECT_EQ(Roots(sets), c.roots);
    EXPECT_EQ(c.roots, SmallestMembers(c.n, c.pairs));
  }
}

// Many random joins, as a partition and its roots, match the joined labels, in a std::vector and
// in a small-buffer array grown by Add past its inline slots.
TEST(CDisjointSetsTest, RandomJoinsMatchTheJoinedLabels)
{
  std::mt19937 random(7);
  for (const std::size_t n : {std::size_t(3), std::size_t(20), std::size_t(300)}) {
    SCOPED_TRACE(n);
    std::uniform_int_distribution<std::uint32_t> index(0, std::uint32_t(n - 1));
    CPairs pairs;
    for (std::size_t i = 0; i < n / 2 + 1; ++i)
      pairs.emplace_back(index(random), index(random));
    const std::vector<std::uint32_t> expected = SmallestMembers(n, pairs);
    std::size_t setsNB = 0;
    for (std::size_t k = 0; k < n; ++k)
      setsNB += expected[k] == k ? 1 : 0;
    CDisjointSets<> sets(n);
    CDisjointSets<CMVector<4u, unsigned int>> small;
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_EQ(small.Add(), k);
    std::size_t merges = 0, smallMerges = 0;
    for (const auto& [a, b] : pairs) {
      merges += sets.Unite(a, b) ? 1 : 0;
      smallMerges += small.Unite(a, b) ? 1 : 0;
    }
    EXPECT_EQ(Roots(sets), expected);
    EXPECT_EQ(Roots(small), expected);
    EXPECT_EQ(n - merges, setsNB);
    EXPECT_EQ(smallMerges, merges);
  }
}

// Reset leaves nothing of the joins before, also when the sets shrink and grow again.
TEST(CDisjointSetsTest, ResetForgetsEarlierJoins)
{
  CDisjointSets<> sets(6);
  for (std::uint32_t k = 1; k < 6; ++k)
    sets.Unite(k - 1, k);
  for (const std::size_t n : {std::size_t(3), std::size_t(6), std::size_t(0), std::size_t(2)}) {
    SCOPED_TRACE(n);
    sets.Reset(n);
    EXPECT_EQ(sets.Size(), n);
    std::vector<std::uint32_t> alone(n);
    for (std::size_t k = 0; k < n; ++k)
      alone[k] = std::uint32_t(k);
    EXPECT_EQ(Roots(sets), alone);
    if (n > 1) {
      EXPECT_TRUE(sets.Unite(0, std::uint32_t(n - 1)));
    }
  }
}
