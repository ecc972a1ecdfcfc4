#include "lib/core/CBigArrayAllocator.h"

#include "lib/core/NParallel.h"

#include <algorithm>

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
  // Aligned whole huge pages let a system that hands them out by itself back the block with them.
  // No MADV_HUGEPAGE: where fragmented memory makes the kernel compact on each huge-page fault of
  // an advised block, an import spent twice the system time (2,000 compaction stalls a run).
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

void CBigArrayBlocks::Prefault(const void* begin, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kPiece = std::uintptr_t(4) << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kPage - 1);
  if (to < from + kPiece)
    return;
  NParallel::ForEach((to - from + kPiece - 1) / kPiece, [&](std::size_t k) {
    const std::uintptr_t at = from + k * kPiece;
    (void)madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kPiece, to - at), MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)bytes;
#endif
}

}
