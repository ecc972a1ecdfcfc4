// A library with thread-local storage of its own: loaded at run time, each thread's copy of it is
// a block that the C library allocates on the thread's first use.
extern "C" void* TalvoDynamicTlsProbe();

namespace {
thread_local void* held = nullptr;
}

// The thread's copy, which is the start of its block: the library has no other thread-local value.
extern "C" void* TalvoDynamicTlsProbe()
{
  return &held;
}
