#include "lib/core/CBigArrayAllocator.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace NJIX {

namespace {

std::size_t RoundUp(std::size_t bytes, std::size_t unit)
{
  return (bytes + unit - 1) / unit * unit;
}

}

bool CBigArrayBlocks::IsMapped(std::size_t bytes)
{
#if defined(__linux__)
  return bytes >= kBigBytes;
#else
  (void)bytes;
  return false;
#endif
}

void* CBigArrayBlocks::Allocate(std::size_t bytes)
{
  if (!IsMapped(bytes))
    return ::operator new(bytes);
#if defined(__linux__)
  // Whole huge pages only: map one more than needed, then unmap the unaligned head and the tail.
  const std::size_t length = RoundUp(bytes, kHugePageBytes);
  if (length < bytes || length + kHugePageBytes < length)
    throw std::bad_alloc();
  void* mapped = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = RoundUp(start, kHugePageBytes);
  const std::size_t head = aligned - start;
  if (head > 0)
    munmap(mapped, head);
  const std::size_t tail = kHugePageBytes - head;
  if (tail > 0)
    munmap(reinterpret_cast<void*>(aligned + length), tail);
  // Only a hint: without huge pages the block is still good, with ordinary pages.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
#else
  return nullptr;
#endif
}

void CBigArrayBlocks::Free(void* block, std::size_t bytes) noexcept
{
  if (block == nullptr)
    return;
  if (!IsMapped(bytes)) {
    ::operator delete(block);
    return;
  }
#if defined(__linux__)
  munmap(block, RoundUp(bytes, kHugePageBytes));
#endif
}

}
