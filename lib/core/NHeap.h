#pragma once

#include <cstddef>

namespace NJIX {

// The C library's heap. Each worker thread allocates from an arena of its own, which keeps what it
// freed for that thread alone: after a large working set is gone, its pages stay with the process
// unless handed back.
namespace NHeap {

// Hands the free pages of every arena back to the system (no-op where the C library has no such
// call). Takes each arena's lock in turn: for the ends of large working sets, not inner loops.
void ReturnFreed();

// The machine's memory (MemTotal): the same at every run, unlike what is free at the moment, so
// that a path chosen by it is the same for the same input on the same machine. The largest size
// where unknown.
std::size_t PhysicalBytes();

// While one lives, an arena hands the free pages at its top back to the system as soon as they pass
// keptBytes. Without it glibc lets each arena keep up to 64 MiB there once large blocks have come
// and gone, and ReturnFreed cannot reach a worker arena's top: over an unfold of a million
// triangles the pool's arenas kept 150–400 MiB that way. Blocks under 32 MiB still come from the
// arenas (mapping each one on its own would make every fill fault its pages in afresh). Scopes may
// nest; the outermost sets the bound. Made and ended on the task's thread while no other thread
// allocates much (at a task's start and end): the bounds are process-wide.
class CFreedPagesBack
{
public:
  explicit CFreedPagesBack(std::size_t keptBytes);
  ~CFreedPagesBack();
  CFreedPagesBack(const CFreedPagesBack&) = delete;
  CFreedPagesBack& operator=(const CFreedPagesBack&) = delete;
};

}

}
