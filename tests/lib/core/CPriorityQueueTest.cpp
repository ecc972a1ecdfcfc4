/*
 * Checks that entries leave the queue by ascending key, whatever order they were pushed in. An
 * entry pairs a key with an ID, and its type also serves as the comparison, which is true when the
 * first argument has the greater key.
 */
#include "lib/core/CPriorityQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using NJIX::CPriorityOperatorLower;
using NJIX::CPriorityQueue;

TEST(CPriorityQueueTest, LowestKeyComesFirst)
{
  CPriorityQueue<unsigned int> queue;
  EXPECT_TRUE(queue.empty());
  const unsigned int a = 10, b = 11, c = 12;
  queue.push(3.0, a);
  queue.push(1.0, b);
  queue.push(2.0, c);
  std::vector<unsigned int> order;
  while (!queue.empty()) {
    order.push_back(queue.top().ID);
    queue.pop();
  }
  EXPECT_EQ(order, (std::vector<unsigned int>{b, c, a}));
}

TEST(CPriorityQueueTest, AnIdMayBeQueuedSeveralTimes)
{
  CPriorityQueue<unsigned int> queue;
  queue.push(5.0, 7u);
  // A ready-made entry can be pushed too. It does not replace the earlier entry for ID 7, so both
  // keys, 2.0 and 5.0, come out.
  queue.push(CPriorityOperatorLower<unsigned int>(2.0, 7u));
  queue.push(-1.0, 3u);
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.top().ID, 3u);
  queue.pop();
  EXPECT_EQ(queue.top().ID, 7u);
  EXPECT_EQ(queue.top().Key, 2.0);
  queue.pop();
  EXPECT_EQ(queue.top().Key, 5.0);
  queue.clear();
  EXPECT_TRUE(queue.empty());
}

TEST(CPriorityQueueTest, PopsAnyMixOfKeysInAscendingOrder)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<double> key(-100.0, 100.0);
  CPriorityQueue<unsigned int> queue;
  std::vector<double> keys;
  for (unsigned int i = 0; i < 500; ++i) {
    // Every fiftieth key is 0.0, ten in all, so duplicates are covered. The order of IDs among
    // equal keys is left open.
    keys.push_back(i % 50 == 0 ? 0.0 : key(random));
    queue.push(keys.back(), i);
  }
  std::sort(keys.begin(), keys.end());
  for (const double expected : keys) {
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.top().Key, expected);
    queue.pop();
  }
  EXPECT_TRUE(queue.empty());
}

TEST(CPriorityQueueTest, OrderingPutsTheGreaterKeyAfter)
{
  const CPriorityOperatorLower<unsigned int> low(1.0, 0u), high(2.0, 1u);
  EXPECT_TRUE(low(high, low));
  EXPECT_FALSE(low(low, high));
  // An entry does not come after itself, which a strict ordering requires.
  EXPECT_FALSE(low(low, low));
}
