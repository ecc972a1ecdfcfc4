#pragma once
// Comparisons of solutions found by two solvers or at two thread counts.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

namespace NJIX::NSolveChecks {

// How many entries differ in any bit.
template <class T>
std::size_t DifferingBits(const std::vector<T>& x, const std::vector<T>& y)
{
  std::size_t differing = 0;
  for (std::size_t k = 0; k < x.size(); ++k)
    differing += std::memcmp(&x[k], &y[k], sizeof(T)) != 0 ? 1 : 0;
  return differing;
}

// The largest difference from the reference, as a share of the reference's largest entry (any
// vector of real or complex entries).
template <class V>
double LargestRelativeDifference(const V& x, const V& reference)
{
  double largest = 0.0, scale = 0.0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    largest = std::max(largest, double(std::abs(x[k] - reference[k])));
    scale = std::max(scale, double(std::abs(reference[k])));
  }
  return largest / scale;
}

}
