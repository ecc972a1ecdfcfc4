// The sanitizer runtime's defaults for every program of a sanitizer build; ASAN_OPTIONS still
// overrides them flag by flag.
//
// intercept_tls_get_addr=0: this runtime (GCC 12's) guesses where a thread's dynamic TLS block
// of a loaded library begins and how long it is from the 16 bytes before the block, a header that
// glibc has not written since 2.25. When glibc's malloc'd block happens to start 16 bytes into a
// page, those bytes are the allocator's own chunk header, and the leak check at exit scans a
// range starting near address zero and dies ("Tracer caught signal 11"). GL programs meet it
// through the software renderer's compiler library, whose TLS the drawing thread touches.
// Without the interceptor the blocks are still scanned: they are heap chunks that glibc's thread
// vector points to.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
  return "intercept_tls_get_addr=0";
}
