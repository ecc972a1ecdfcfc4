#include "lib/core/NParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

class NParallelTest : public ::testing::Test {
protected:
  void TearDown() override { NParallel::Testing::ForcedThreads() = 0; }
};

// Every item once, in the blocks the split promises (contiguous, ceil(count / threads) long),
// whatever thread ran them.
TEST_F(NParallelTest, EveryItemOnceInTheSameBlocks)
{
  struct SCase { std::size_t count; unsigned int threads; };
  const SCase cases[] = {{0, 4}, {1, 4}, {7, 3}, {10, 4}, {1000, 16}, {1000, 64}, {5, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " over " + std::to_string(c.threads));
    NParallel::Testing::ForcedThreads() = c.threads;
    std::vector<std::atomic<int>> visits(c.count);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    NParallel::For(c.count, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        ++visits[k];
      const std::lock_guard<std::mutex> lock(mutex);
      blocks.emplace_back(begin, end);
    });
    for (std::size_t k = 0; k < c.count; ++k)
      EXPECT_EQ(visits[k].load(), 1) << k;
    std::sort(blocks.begin(), blocks.end());
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(c.threads, c.count));
    const std::size_t size = threads <= 1 ? c.count : (c.count + threads - 1) / threads;
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    if (threads <= 1)
      expected.emplace_back(0, c.count);
    else
      for (std::size_t begin = 0; begin < c.count; begin += size)
        expected.emplace_back(begin, std::min(c.count, begin + size));
    EXPECT_EQ(blocks, expected);
  }
}

// A body that runs For itself, and two threads calling For at once: no call waits for another
// and every item is reached.
TEST_F(NParallelTest, NestedAndConcurrentCallsFinish)
{
  NParallel::Testing::ForcedThreads() = 8;
  auto nestedSum = [] {
    std::atomic<long> sum{0};
    NParallel::For(16, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        NParallel::For(100, 1, [&](std::size_t b, std::size_t e) {
          for (std::size_t k = b; k < e; ++k)
            sum += long(i * 100 + k);
        });
    });
    return sum.load();
  };
  const long expected = 1599L * 1600L / 2L;
  long other = 0;
  std::thread second([&] {
    for (int repeat = 0; repeat < 20; ++repeat)
      other += nestedSum();
  });
  long mine = 0;
  for (int repeat = 0; repeat < 20; ++repeat)
    mine += nestedSum();
  second.join();
  EXPECT_EQ(mine, 20 * expected);
  EXPECT_EQ(other, 20 * expected);
}

// Calls back to back, a little apart (the workers still watching for work) and far apart (the
// workers asleep again): every item once, and the workers, woken or not, take blocks.
TEST_F(NParallelTest, CallsAtAnyGapReachEveryItemAndWakeTheWorkers)
{
  NParallel::Testing::ForcedThreads() = 8;
  const std::chrono::microseconds gaps[] = {std::chrono::microseconds(0), std::chrono::microseconds(200),
                                            std::chrono::microseconds(5000)};
  for (const std::chrono::microseconds gap : gaps) {
    SCOPED_TRACE(std::to_string(gap.count()) + " us apart");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> byWorkers{0};
    for (int call = 0; call < 10; ++call) {
      std::this_thread::sleep_for(gap);
      std::vector<std::atomic<int>> visits(64);
      NParallel::For(visits.size(), 1, [&](std::size_t begin, std::size_t end) {
        // Long enough that the caller alone cannot take every block before a woken worker comes.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        for (std::size_t k = begin; k < end; ++k)
          ++visits[k];
        if (std::this_thread::get_id() != caller)
          ++byWorkers;
      });
      for (std::size_t k = 0; k < visits.size(); ++k)
        ASSERT_EQ(visits[k].load(), 1) << "call " << call << " item " << k;
    }
    EXPECT_GT(byWorkers.load(), 0);
  }
}

// After the workers fell asleep, a call of many long blocks is taken by most of them: the call
// wakes as many sleeping workers as it has blocks beyond the caller's own.
TEST_F(NParallelTest, ACallAfterTheWorkersSleptWakesThemForItsBlocks)
{
  if (NParallel::HardwareThreads() < 6)
    GTEST_SKIP() << "too few threads to tell";
  NParallel::Testing::ForcedThreads() = NParallel::HardwareThreads();
  const std::size_t enough = NParallel::HardwareThreads() / 2 + 1;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::thread::id> threads;
  // The workers started (they look for work at once), then asleep: longer apart than they watch.
  NParallel::For(NParallel::HardwareThreads(), 1, [](std::size_t, std::size_t) {});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  NParallel::For(NParallel::HardwareThreads(), 1, [&](std::size_t, std::size_t) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
      threads.push_back(std::this_thread::get_id());
    arrived.notify_all();
    // Each block keeps its thread until enough threads came (or long past any wake-up on a busy
    // machine): a thread done early would take the next block from a worker not yet awake.
    arrived.wait_for(lock, std::chrono::seconds(2), [&] { return threads.size() >= enough; });
  });
  // Not only the caller and a few workers that woke by themselves.
  EXPECT_GE(threads.size(), enough);
}

// ForEach reaches every item once on at most the threads it is given, one thread being the
// caller's own; an item that throws stops no other, and its exception reaches the caller.
TEST_F(NParallelTest, ForEachTakesEveryItemOnceOnItsThreads)
{
  struct SCase { std::size_t count; unsigned int threads; std::size_t failing; };
  const std::size_t kNone = ~std::size_t(0);
  const SCase cases[] = {{0, 4, kNone}, {1, 4, kNone}, {5, 1, kNone}, {9, 3, kNone},
                         {40, 7, kNone}, {40, 3, 17}, {12, 1, 4}, {6, 0, kNone}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " on " + std::to_string(c.threads));
    NParallel::Testing::ForcedThreads() = c.threads;
    std::vector<std::atomic<int>> visits(c.count);
    std::atomic<int> running{0}, most{0};
    std::atomic<bool> elsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    const auto work = [&](std::size_t i) {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (std::this_thread::get_id() != caller)
        elsewhere = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++visits[i];
      --running;
      if (i == c.failing)
        throw std::runtime_error("item");
    };
    if (c.failing != kNone) {
      EXPECT_THROW(NParallel::ForEach(c.count, work), std::runtime_error);
    } else {
      NParallel::ForEach(c.count, work);
    }
    for (std::size_t k = 0; k < c.count; ++k)
      EXPECT_EQ(visits[k].load(), 1) << k;
    if (c.threads > 0) {
      EXPECT_LE(most.load(), int(c.threads));
    }
    if (c.threads == 1) {
      EXPECT_FALSE(elsewhere.load());
    }
  }
}

// An asynchronous job runs once beside the caller, whether a worker takes it or the caller does at
// Wait; Wait raises its exception, and a handle dropped without Wait still waits for the job.
TEST_F(NParallelTest, AsyncJobRunsOnceAndItsExceptionReachesWait)
{
  for (int repeat = 0; repeat < 50; ++repeat) {
    std::atomic<int> runs{0};
    long sum = 0;
    {
      const auto job = [&] {
        for (long k = 1; k <= 1000; ++k)
          sum += k;
        ++runs;
      };
      NParallel::CAsync<decltype(job)> async(job);
      if (repeat % 2 == 0)
        async.Wait();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sum, 500500L);
  }
  const auto failing = [] { throw std::runtime_error("job"); };
  NParallel::CAsync<decltype(failing)> async(failing);
  EXPECT_THROW(async.Wait(), std::runtime_error);
}

// An exception of any block reaches the caller, after every block has ended (none still reads the
// caller's frame).
TEST_F(NParallelTest, ABlockExceptionReachesTheCallerAfterEveryBlock)
{
  NParallel::Testing::ForcedThreads() = 6;
  for (std::size_t failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    std::atomic<int> ended{0};
    EXPECT_THROW(NParallel::For(60, 1,
                                [&](std::size_t begin, std::size_t) {
                                  if (begin / 10 == failing)
                                    throw std::runtime_error("block");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                  ++ended;
                                }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 5);
  }
}

}
}
