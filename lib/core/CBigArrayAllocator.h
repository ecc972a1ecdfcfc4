#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace NJIX {

// Raw blocks for arrays of many megabytes (a big mesh's records and per-element tables). Blocks of
// kBigBytes or more are mapped on their own on Linux, aligned to 2 MiB and given back whole when
// freed; their pages can be backed ahead of a fill on worker threads (Prefault): the kernel's
// clearing of fresh pages is a large part of filling a new 100 MB record array. Smaller blocks, and
// every block elsewhere, come from the heap.
class CBigArrayBlocks
{
public:
  static constexpr std::size_t kBigBytes = std::size_t(4) << 20;
  static constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

  // A block of at least `bytes` bytes, aligned for any plain type; throws std::bad_alloc.
  static void* Allocate(std::size_t bytes);
  // Gives back a block from Allocate with the same byte count.
  static void Free(void* block, std::size_t bytes) noexcept;
  // Whether a block of this size is mapped on its own (else it comes from the heap).
  static bool IsMapped(std::size_t bytes);
  // Has worker threads back the pages of [begin, begin + bytes) before a fill on one thread writes
  // them: the kernel clears fresh pages, a large part of the cost of filling a new array. Contents
  // stay as they are; only a hint, and nothing for less than a few megabytes.
  static void Prefault(const void* begin, std::size_t bytes);
};

// Allocator for containers that may grow to many megabytes: std::vector<T, CBigArrayAllocator<T>>.
// Stateless, so containers using it swap and move like those using std::allocator.
template <class T>
class CBigArrayAllocator
{
public:
  using value_type = T;

  CBigArrayAllocator() noexcept = default;
  template <class U>
  CBigArrayAllocator(const CBigArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n)
  {
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned types need their own allocator");
    if (n > std::size_t(-1) / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T*>(CBigArrayBlocks::Allocate(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { CBigArrayBlocks::Free(block, n * sizeof(T)); }

  friend bool operator==(const CBigArrayAllocator&, const CBigArrayAllocator&) { return true; }
};

// A vector that may grow to many megabytes.
template <class T>
using CBigArray = std::vector<T, CBigArrayAllocator<T>>;

// Prefault for the elements of records from its size up to count, once it holds room for them.
template <class T>
void PrefaultTail(const CBigArray<T>& records, std::size_t count)
{
  if (count > records.size() && count <= records.capacity())
    CBigArrayBlocks::Prefault(records.data() + records.size(), (count - records.size()) * sizeof(T));
}

}
