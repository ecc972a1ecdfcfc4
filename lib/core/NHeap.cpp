#include "lib/core/NHeap.h"

// Defines __GLIBC__ where the C library is glibc.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace NJIX::NHeap {

namespace {

#ifdef __GLIBC__
// glibc's own ceilings for its moving thresholds on 64-bit systems: the heap keeps the behaviour it
// settles on after a first large task, from the start and after a scope ends.
constexpr int kMapFromBytes = 32 << 20;
constexpr int kKeptTopBytes = 2 * kMapFromBytes;
#endif

std::mutex g_ScopeMutex;
unsigned int g_Scopes = 0;

}

void ReturnFreed()
{
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::size_t PhysicalBytes()
{
  std::ifstream info("/proc/meminfo");
  std::string key;
  std::size_t kB = 0;
  while (info >> key >> kB) {
    if (key == "MemTotal:")
      return kB * 1024;
    info.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::numeric_limits<std::size_t>::max();
}

CFreedPagesBack::CFreedPagesBack(std::size_t keptBytes)
{
  const std::lock_guard<std::mutex> lock(g_ScopeMutex);
  if (g_Scopes++ > 0)
    return;
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
  mallopt(M_TRIM_THRESHOLD, int(std::min<std::size_t>(keptBytes, kKeptTopBytes)));
#else
  (void)keptBytes;
#endif
}

CFreedPagesBack::~CFreedPagesBack()
{
  const std::lock_guard<std::mutex> lock(g_ScopeMutex);
  if (--g_Scopes > 0)
    return;
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
#endif
}

}
