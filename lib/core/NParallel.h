#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace NJIX::NParallel {

// Runs body(begin, end) over [0, count) in contiguous blocks, up to hardware-concurrency of them,
// on a pool of worker threads and the calling thread; below minPerThread items per thread it runs
// inline. For numeric kernels whose items are independent: each item's result is then the same at
// any thread count. The body must touch no value-tree node or mesh record it does not only read.
//
// The blocks are the same whoever runs them. The calling thread claims blocks too and waits only
// for blocks that a worker has started: on a busy machine a worker that is not scheduled in time
// leaves its blocks to the others instead of holding the call up. The workers are started once;
// between calls they spin for a short while before they sleep (a numeric pass makes many calls a
// few milliseconds apart, and waking a sleeping thread costs up to milliseconds on a busy machine).
namespace Testing {
// Test hook: when not 0, every For splits its range over this many threads whatever its size, so
// that small fixtures run the threaded paths, and ForEach runs on at most this many (results must
// not change).
inline std::atomic<unsigned int>& ForcedThreads()
{
  static std::atomic<unsigned int> forced{0};
  return forced;
}
// Test hook: when not 0, a thread about to claim a block of a pool call, a job started beside the
// caller or an item of ForEach is first held for a while drawn from this seed (most often not at
// all, else up to kJitterTime), so that a test sees the work shared out and finished in other
// orders than an idle machine gives. Results must not change.
inline std::atomic<std::uint64_t>& ScheduleJitter()
{
  static std::atomic<std::uint64_t> seed{0};
  return seed;
}
}

// The machine's hardware threads, read once: the C library reads them from a system file at
// every ask, which costs more than a small loop.
inline unsigned int HardwareThreads()
{
  static const unsigned int hw = std::max(1u, std::thread::hardware_concurrency());
  return hw;
}

// The threads a parallel call may use: the test hook's count when set, else the hardware's.
inline unsigned int Threads()
{
  const unsigned int forced = Testing::ForcedThreads();
  return forced > 0 ? forced : HardwareThreads();
}

namespace Detail {

// How long an idle worker, or a caller waiting for the last blocks, watches for work before it
// sleeps: long enough to bridge the serial gaps between the calls of one pass (a drag step on 100k
// triangles makes a call every 0.05 to 0.3 ms), short enough that an idle program stops using the
// processors at once. 0.2 to 1 ms measured alike on the busy machine; longer costs more CPU.
constexpr std::chrono::microseconds kSpinTime{500};

// Watches ready() until it answers true (then true) or kSpinTime has passed (then false). The
// watcher yields its processor at every look: on a busy machine the threads it would hold up run
// first, and a worker descheduled in the middle of a block gets its processor back sooner.
template <class Ready>
bool SpinUntil(const Ready& ready)
{
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    if (ready())
      return true;
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::yield();
  }
}

constexpr std::chrono::microseconds kJitterTime{400};

// The test hook's hold before a claim (Testing::ScheduleJitter): one claim in three goes at once,
// the others wait up to kJitterTime. The draws are counted over the process, so which thread
// waits how long changes with the schedule itself.
inline void Jitter()
{
  const std::uint64_t seed = Testing::ScheduleJitter().load(std::memory_order_relaxed);
  if (seed == 0)
    return;
  static std::atomic<std::uint64_t> draws{0};
  std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * (draws.fetch_add(1, std::memory_order_relaxed) + 1);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  if (x % 3 == 0)
    return;
  std::this_thread::sleep_for(std::chrono::microseconds((x >> 8) % std::uint64_t(kJitterTime.count() + 1)));
}

// One call's blocks: claimed one by one by whichever thread comes first.
struct CJob
{
  virtual ~CJob() = default;
  virtual void RunBlock(std::size_t block) = 0;

  std::size_t blocks = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  // The first exception a block threw, raised again on the calling thread once every block ended.
  std::exception_ptr failure;

  bool Finished() const { return done.load(std::memory_order_acquire) == blocks; }

  // Waits for every block to end: spins a while first, as the last blocks are often about to.
  void WaitFinished()
  {
    if (SpinUntil([this] { return Finished(); }))
      return;
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return Finished(); });
  }

  // Claims and runs blocks until none is left.
  void Work()
  {
    for (;;) {
      if (next.load(std::memory_order_relaxed) < blocks)
        Jitter();
      const std::size_t block = next.fetch_add(1);
      if (block >= blocks)
        return;
      try {
        RunBlock(block);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
          failure = std::current_exception();
      }
      if (done.fetch_add(1) + 1 == blocks) {
        const std::lock_guard<std::mutex> lock(mutex);
        finished.notify_all();
      }
    }
  }
};

// The workers, started at the first parallel call and kept for the life of the process (never
// destroyed: they may still sleep in it while static objects go).
class CPool
{
public:
  static CPool& Get()
  {
    static CPool* const pool = new CPool();
    return *pool;
  }

  // Queues the job and wakes as many sleeping workers as it has blocks beyond the caller's first
  // (spinning workers take it without being woken).
  void Post(const std::shared_ptr<CJob>& job)
  {
    std::size_t sleeping = 0;
    {
      const std::lock_guard<std::mutex> lock(m_Mutex);
      m_Jobs.push_back(job);
      m_Queued.store(m_Jobs.size(), std::memory_order_release);
      sleeping = m_Sleeping;
    }
    const std::size_t spinning = m_Spinning.load(std::memory_order_acquire);
    const std::size_t wanted = job->blocks > 1 ? job->blocks - 1 : 0;
    const std::size_t wakes = std::min(sleeping, wanted > spinning ? wanted - spinning : 0);
    for (std::size_t k = 0; k < wakes; ++k)
      m_Wake.notify_one();
  }

  // Takes a job whose blocks are all claimed off the queue.
  void Retire(const CJob* job)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found =
      std::find_if(m_Jobs.begin(), m_Jobs.end(), [job](const std::shared_ptr<CJob>& queued) { return queued.get() == job; });
    if (found != m_Jobs.end())
      m_Jobs.erase(found);
    m_Queued.store(m_Jobs.size(), std::memory_order_release);
  }

private:
  CPool()
  {
    const unsigned int hw = HardwareThreads();
    for (unsigned int k = 1; k < hw; ++k)
      std::thread([this] { Loop(); }).detach();
  }

  void Loop()
  {
    for (;;) {
      const std::shared_ptr<CJob> job = Take();
      job->Work();
      Retire(job.get());
    }
  }

  // The next queued job: watched for a while, then waited for asleep.
  std::shared_ptr<CJob> Take()
  {
    m_Spinning.fetch_add(1, std::memory_order_acq_rel);
    const bool seen = SpinUntil([this] { return m_Queued.load(std::memory_order_acquire) > 0; });
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Spinning.fetch_sub(1, std::memory_order_acq_rel);
    if (!seen || m_Jobs.empty()) {
      ++m_Sleeping;
      m_Wake.wait(lock, [this] { return !m_Jobs.empty(); });
      --m_Sleeping;
    }
    return m_Jobs.front();
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::deque<std::shared_ptr<CJob>> m_Jobs;
  // The queue's length, read by spinning workers without the lock.
  std::atomic<std::size_t> m_Queued{0};
  // Workers spinning for work, and (under the lock) workers asleep.
  std::atomic<std::size_t> m_Spinning{0};
  std::size_t m_Sleeping = 0;
};

template <class Body>
struct CBodyJob : CJob
{
  CBodyJob(const Body& body, std::size_t count, std::size_t blockSize) : m_Body(body), m_Count(count), m_BlockSize(blockSize) {}
  void RunBlock(std::size_t block) override
  {
    const std::size_t begin = std::min(m_Count, block * m_BlockSize);
    const std::size_t end = std::min(m_Count, begin + m_BlockSize);
    if (begin < end)
      m_Body(begin, end);
  }
  const Body& m_Body;
  const std::size_t m_Count, m_BlockSize;
};

}

namespace Detail {

// Runs body over blocks of blockSize items of [0, count) on the pool and the calling thread; the
// first exception of a block reaches the caller once every block ended.
template <class Body>
void RunBlocks(std::size_t count, std::size_t blocks, std::size_t blockSize, const Body& body)
{
  auto job = std::make_shared<CBodyJob<Body>>(body, count, blockSize);
  job->blocks = blocks;
  CPool& pool = CPool::Get();
  pool.Post(job);
  job->Work();
  pool.Retire(job.get());
  job->WaitFinished();
  if (job->failure)
    std::rethrow_exception(job->failure);
}

}

template <class Body>
void For(std::size_t count, std::size_t minPerThread, const Body& body)
{
  const std::size_t hw = HardwareThreads();
  std::size_t threads = std::min(hw, std::max<std::size_t>(1, count / std::max<std::size_t>(1, minPerThread)));
  if (const unsigned int forced = Testing::ForcedThreads(); forced > 0)
    threads = std::max<std::size_t>(1, std::min<std::size_t>(forced, count));
  if (threads <= 1) {
    body(std::size_t(0), count);
    return;
  }
  Detail::RunBlocks(count, threads, (count + threads - 1) / threads, body);
}

// Appends the blocks' own results to out in block order: what one pass in order would have found.
template <class T>
void AppendInOrder(const std::vector<std::vector<T>>& parts, std::vector<T>& out)
{
  std::size_t total = out.size();
  for (const std::vector<T>& part : parts)
    total += part.size();
  out.reserve(total);
  for (const std::vector<T>& part : parts)
    out.insert(out.end(), part.begin(), part.end());
}

// One job started on the pool beside the caller's own work: Wait (or the destructor) runs it on the
// calling thread when no worker has taken it yet, then waits for its end; Wait raises its exception.
// For a numeric kernel on plain arrays only, whose result does not depend on the thread it runs on.
template <class Fn>
class CAsync
{
public:
  explicit CAsync(Fn fn) : m_Job(std::make_shared<CFnJob>(std::move(fn)))
  {
    // The second block is empty: Post wakes one worker per block beyond the caller's first.
    m_Job->blocks = 2;
    Detail::CPool::Get().Post(m_Job);
  }
  CAsync(const CAsync&) = delete;
  CAsync& operator=(const CAsync&) = delete;
  ~CAsync()
  {
    try {
      Wait();
    } catch (...) {
    }
  }

  void Wait()
  {
    if (m_Waited)
      return;
    m_Waited = true;
    m_Job->Work();
    Detail::CPool::Get().Retire(m_Job.get());
    m_Job->WaitFinished();
    if (m_Job->failure)
      std::rethrow_exception(m_Job->failure);
  }

private:
  struct CFnJob : Detail::CJob
  {
    explicit CFnJob(Fn fn) : m_Fn(std::move(fn)) {}
    void RunBlock(std::size_t block) override
    {
      if (block == 0)
        m_Fn();
    }
    Fn m_Fn;
  };
  std::shared_ptr<CFnJob> m_Job;
  bool m_Waited = false;
};

// Runs work(i) for every i in [0, count), each index taken in turn by whichever of the threads is
// free: for a few large items of uneven cost. One item, or one thread, runs on the calling thread.
// An item that throws stops no other; the first exception reaches the caller once all ended.
template <class Work>
void ForEach(std::size_t count, const Work& work)
{
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  // One block per thread, each taking the next index while any is left.
  const auto body = [&](std::size_t, std::size_t) {
    for (;;) {
      if (next.load(std::memory_order_relaxed) < count)
        Detail::Jitter();
      const std::size_t i = next.fetch_add(1);
      if (i >= count)
        break;
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
          failure = std::current_exception();
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(count, Threads());
  if (threads <= 1)
    body(0, count);
  else
    Detail::RunBlocks(threads, threads, 1, body);
  if (failure)
    std::rethrow_exception(failure);
}

}
