#pragma once

namespace NJIX {

// The C library's heap. Each worker thread allocates from an arena of its own, which keeps what it
// freed for that thread alone: after a large working set is gone, its pages stay with the process
// unless handed back.
namespace NHeap {

// Hands the free pages of every arena back to the system (no-op where the C library has no such
// call). Takes each arena's lock in turn: for the ends of large working sets, not inner loops.
void ReturnFreed();

}

}
