#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

}
