#pragma once

// Timing helpers of the table-printing benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace NBenchTiming {

// Wall-clock seconds of one call of step.
inline double Seconds(const std::function<void()>& step)
{
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall-clock seconds since start.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the upper one of an even count); values must not be empty.
inline double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}
