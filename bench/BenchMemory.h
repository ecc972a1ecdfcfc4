#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

// Memory figures of the benchmark process, read from /proc/self.
namespace NBenchMemory {

// A "Key:" field of /proc/self/status in kB (VmRSS:, VmHWM:, …); -1 when absent.
inline long StatusKB(const char* key)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0)
      return std::strtol(line.c_str() + length, nullptr, 10);
  return -1;
}

// Peak resident set of the process in MiB (VmHWM).
inline double PeakResidentMiB()
{
  const long kb = StatusKB("VmHWM:");
  return kb < 0 ? 0.0 : double(kb) / 1024.0;
}

// Starts a new high-water mark at the current resident set; false where the kernel refuses.
inline bool ResetPeakResident()
{
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// The peak resident set a run adds above the resident set it starts from: made just before the
// run (it starts a new high-water mark), read after it. Where the kernel refuses the new mark, the
// figure is the process's whole peak.
class CPeakAboveStart
{
public:
  CPeakAboveStart() : m_BaseKB(ResetPeakResident() ? StatusKB("VmRSS:") : 0) {}
  // The peak since the start less the resident set then, in MiB.
  double MiB() const
  {
    const long peakKB = StatusKB("VmHWM:");
    return peakKB < 0 ? 0.0 : double(peakKB - m_BaseKB) / 1024.0;
  }

private:
  const long m_BaseKB;
};

// The resident set over a run, read from /proc/self/statm every `periodMs` on a thread of its
// own, each sample tagged with the phase the benchmark last named; with `heap`, also the bytes
// the C library's heap has handed out (mallinfo2: every arena, taking their locks), so that
// memory held live and memory freed but kept by the heap show apart.
class CResidentSampler
{
public:
  struct SSample
  {
    double seconds;
    double residentMiB, heapMiB;
    const char* phase;
    std::string detail;
  };

  // probe, when given, names at each sample where the measured code is (shown beside the phase).
  CResidentSampler(unsigned int periodMs, bool heap, std::function<std::string()> probe = {})
    : m_Period(periodMs), m_Heap(heap), m_Probe(std::move(probe))
  {
    m_Thread = std::thread([this] { Loop(); });
  }
  ~CResidentSampler() { Stop(); }
  CResidentSampler(const CResidentSampler&) = delete;
  CResidentSampler& operator=(const CResidentSampler&) = delete;

  // `phase` must outlive the sampler (a literal).
  void Phase(const char* phase) { m_Phase.store(phase); }
  void Stop()
  {
    if (m_Thread.joinable()) {
      m_Stop.store(true);
      m_Thread.join();
    }
  }
  std::vector<SSample> Samples()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Samples;
  }

  // Per phase in the order first seen: its highest resident set and the heap beside it, and the
  // time and place of that sample; then the `tops` highest places (phase and probe's answer) with
  // theirs, and with the heap sampled the `tops` places whose heap in use was highest; then the
  // run's samples thinned to one per `everyMs`.
  void Print(unsigned int everyMs, std::size_t tops = 8)
  {
    const std::vector<SSample> samples = Samples();
    const auto printTop = [](const char* label, const SSample& top) {
      std::printf("    resident peak in %-20s %7.0f MiB at %7.2f s (heap in use %7.0f MiB) %s\n", label, top.residentMiB,
                  top.seconds, top.heapMiB, top.detail.c_str());
    };
    std::vector<const char*> phases;
    for (const SSample& s : samples)
      if (std::find(phases.begin(), phases.end(), s.phase) == phases.end())
        phases.push_back(s.phase);
    for (const char* phase : phases) {
      const SSample* top = nullptr;
      for (const SSample& s : samples)
        if (s.phase == phase && (top == nullptr || s.residentMiB > top->residentMiB))
          top = &s;
      printTop(phase, *top);
    }
    const std::vector<const SSample*> places = HighestPlaces(samples, &SSample::residentMiB);
    for (std::size_t i = 0; i < places.size() && i < tops; ++i)
      printTop("place", *places[i]);
    if (m_Heap) {
      // The same places by their highest heap in use: what is held live, apart from what the
      // heap keeps after a free.
      const std::vector<const SSample*> held = HighestPlaces(samples, &SSample::heapMiB);
      for (std::size_t i = 0; i < held.size() && i < tops; ++i)
        std::printf("    heap peak in place %7.0f MiB at %7.2f s (resident %7.0f MiB) %s %s\n", held[i]->heapMiB,
                    held[i]->seconds, held[i]->residentMiB, held[i]->phase, held[i]->detail.c_str());
    }
    double next = 0.0;
    for (const SSample& s : samples)
      if (s.seconds >= next) {
        std::printf("      t %7.2f s  resident %6.0f MiB  heap %6.0f MiB  %s %s\n", s.seconds, s.residentMiB, s.heapMiB,
                    s.phase, s.detail.c_str());
        next = s.seconds + everyMs * 1e-3;
      }
  }

private:
  // Per place (phase and probe's answer), its sample with the highest measure, highest first.
  static std::vector<const SSample*> HighestPlaces(const std::vector<SSample>& samples, double SSample::*measure)
  {
    std::vector<const SSample*> places;
    for (const SSample& s : samples) {
      auto same = std::find_if(places.begin(), places.end(),
                               [&](const SSample* p) { return p->phase == s.phase && p->detail == s.detail; });
      if (same == places.end())
        places.push_back(&s);
      else if (s.*measure > (*same)->*measure)
        *same = &s;
    }
    std::sort(places.begin(), places.end(), [&](const SSample* a, const SSample* b) { return a->*measure > b->*measure; });
    return places;
  }

  void Loop()
  {
    const auto start = std::chrono::steady_clock::now();
    const double page = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    while (!m_Stop.load()) {
      long size = 0, resident = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
          resident = 0;
        std::fclose(statm);
      }
      double heap = 0.0;
#ifdef __GLIBC__
      if (m_Heap) {
        const struct mallinfo2 info = mallinfo2();
        heap = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
      }
#endif
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Samples.push_back({seconds, double(resident) * page, heap, m_Phase.load(), m_Probe ? m_Probe() : std::string()});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(m_Period));
    }
  }

  const unsigned int m_Period;
  const bool m_Heap;
  const std::function<std::string()> m_Probe;
  std::atomic<bool> m_Stop{false};
  std::atomic<const char*> m_Phase{"start"};
  std::mutex m_Mutex;
  std::vector<SSample> m_Samples;
  std::thread m_Thread;
};

}
