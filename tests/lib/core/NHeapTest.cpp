#include "lib/core/NHeap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using NJIX::NHeap::CFreedPagesBack;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Read without the heap: a stream's buffers left at the arena's top would hold the freed blocks
// below them.
std::size_t ResidentBytes()
{
  char text[128] = {};
  const int file = ::open("/proc/self/statm", O_RDONLY);
  if (file < 0)
    return 0;
  const ssize_t length = ::read(file, text, sizeof(text) - 1);
  ::close(file);
  long size = 0, resident = 0;
  if (length <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2)
    return 0;
  return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// On a thread of its own (so on an arena of its own, as a pool worker): fills 48 blocks of 1 MiB,
// frees them last first so that they end at the arena's top, and answers how many bytes of resident
// set that gave back.
std::size_t GivenBackByAWorker()
{
  std::size_t given = 0;
  std::thread([&] {
    std::vector<void*> blocks;
    blocks.reserve(48);
    for (int i = 0; i < 48; ++i) {
      blocks.push_back(std::malloc(kMiB));
      std::memset(blocks.back(), 1, kMiB);
    }
    const std::size_t filled = ResidentBytes();
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
      std::free(*block);
    const std::size_t freed = ResidentBytes();
    given = filled > freed ? filled - freed : 0;
  }).join();
  return given;
}

}

// A worker that frees what it filled hands the pages back while a scope lives, an inner scope
// ending leaves the outer one's bound, and once the last scope ends the heap keeps them again (the
// drags between tasks refill the same blocks every step).
TEST(NHeapTest, AWorkersFreedPagesGoBackWhileAScopeLives)
{
  if (kOwnAllocator)
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap";
#ifndef __GLIBC__
  GTEST_SKIP() << "only the C library's heap keeps pages this way";
#endif
  struct SCase
  {
    const char* name;
    bool outer, inner, givesBack;
  };
  const SCase cases[] = {
    {"one scope", true, false, true},
    {"an inner scope ended inside an outer one", true, true, true},
    {"after the last scope ended", false, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CFreedPagesBack> outer;
    if (c.outer)
      outer = std::make_unique<CFreedPagesBack>(4 * kMiB);
    if (c.inner)
      CFreedPagesBack(2 * kMiB);
    const std::size_t given = GivenBackByAWorker();
    if (c.givesBack)
      EXPECT_GE(given, 32 * kMiB);
    else
      EXPECT_LT(given, 16 * kMiB);
  }
}
