#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace NJIX::NParallel {

// Runs body(begin, end) over [0, count) in contiguous blocks on up to hardware-concurrency worker
// threads, the calling thread taking the first block; below minPerThread items per thread it runs
// inline. For numeric kernels whose items are independent: each item's result is then the same at
// any thread count. The body must touch no value-tree node or mesh record it does not only read.
namespace Testing {
// Test hook: when not 0, every For splits its range over this many threads whatever its size, so
// that small fixtures run the threaded paths (results must not change).
inline std::atomic<unsigned int>& ForcedThreads()
{
  static std::atomic<unsigned int> forced{0};
  return forced;
}
}

template <class Body>
void For(std::size_t count, std::size_t minPerThread, const Body& body)
{
  const std::size_t hw = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::size_t threads = std::min(hw, std::max<std::size_t>(1, count / std::max<std::size_t>(1, minPerThread)));
  if (const unsigned int forced = Testing::ForcedThreads(); forced > 0)
    threads = std::max<std::size_t>(1, std::min<std::size_t>(forced, count));
  if (threads <= 1) {
    body(std::size_t(0), count);
    return;
  }
  const std::size_t block = (count + threads - 1) / threads;
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(count, t * block);
    const std::size_t end = std::min(count, begin + block);
    if (begin < end)
      workers.emplace_back([&body, begin, end] { body(begin, end); });
  }
  body(std::size_t(0), std::min(count, block));
  for (std::thread& worker : workers)
    worker.join();
}

}
