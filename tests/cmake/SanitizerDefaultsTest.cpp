// The sanitizer build's runtime defaults: the leak check must survive a loaded library's
// thread-local block wherever the C library's allocator puts it.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Probe = void* (*)();

// Starts threads that touch the probe library's thread-local value until one's block begins 16
// bytes into a page (where the runtime used to read a header that is not there), keeps that
// thread alive and runs the leak check. Ends the process: 0 when the check came back.
[[noreturn]] void LeakCheckWithABlockSixteenBytesIntoAPage()
{
  void* library = dlopen(TALVO_DYNAMIC_TLS_PROBE, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "the probe library did not load: %s\n", dlerror());
    std::_Exit(3);
  }
  const auto probe = reinterpret_cast<Probe>(dlsym(library, "TalvoDynamicTlsProbe"));
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  for (int attempt = 0; attempt < 20000; ++attempt) {
    bool landed = false;
    bool reported = false;
    std::thread thread([&] {
      const bool here = reinterpret_cast<std::uintptr_t>(probe()) % 4096 == 16;
      std::unique_lock<std::mutex> held(lock);
      landed = here;
      reported = true;
      changed.notify_all();
      changed.wait(held, [&] { return !here || release; });
    });
    {
      std::unique_lock<std::mutex> held(lock);
      changed.wait(held, [&] { return reported; });
    }
    if (landed) {
      __lsan_do_recoverable_leak_check();
      {
        std::lock_guard<std::mutex> held(lock);
        release = true;
      }
      changed.notify_all();
      thread.join();
      std::_Exit(0);
    }
    thread.join();
  }
  std::fprintf(stderr, "no thread's block began 16 bytes into a page\n");
  std::_Exit(2);
}

TEST(SanitizerDefaults, TheLeakCheckSurvivesALoadedLibrarysThreadBlockAtAnyPlace)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LeakCheckWithABlockSixteenBytesIntoAPage(), ::testing::ExitedWithCode(0), "");
}

}
#endif
