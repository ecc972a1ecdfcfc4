/*
 * Reads the environment once into a constant clock that every later query and mark shares.
 */
#include "lib/core/NStageClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace NJIX::NStageClock {

namespace {

struct SClock
{
  bool enabled = false;
  double origin = 0;
  SClock()
  {
    enabled = std::getenv("TALVO_STAGE_TIMES") != nullptr;
    const char* t0 = std::getenv("TALVO_STAGE_T0");
    origin = t0 != nullptr ? std::atof(t0) : Now();
  }
  static double Now()
  {
    using namespace std::chrono;
    // Wall-clock time, because a steady clock's epoch could not be compared with an origin taken
    // by another process.
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
};

const SClock& Clock()
{
  static const SClock clock;
  return clock;
}

}

bool Enabled()
{
  return Clock().enabled;
}

void Mark(const char* name)
{
  const SClock& clock = Clock();
  if (!clock.enabled)
    return;
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  // The time is read under the lock, so lines keep time order; origin 100.25 and now 100.5 print
  // 250.0.
  std::fprintf(stderr, "stage %8.1f %s\n", (SClock::Now() - clock.origin) * 1000.0, name);
  std::fflush(stderr);
}

}
