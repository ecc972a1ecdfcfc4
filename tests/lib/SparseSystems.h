#pragma once

#include "lib/core/NParallel.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NSparseDirect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

// Sparse systems built in code for the solver tests.
namespace NJIX::NSparseSystems {

// While it lives, every factor is solved through the planned sweeps, as a large island's is; at its
// end the sweeps and the thread count are left to the solver again.
struct SPlannedSweeps
{
  SPlannedSweeps() { NSparseDirect::Testing::SetPlannedSweepEntries(1.0); }
  ~SPlannedSweeps()
  {
    NSparseDirect::Testing::SetPlannedSweepEntries(0.0);
    NParallel::Testing::ForcedThreads() = 0;
  }
  SPlannedSweeps(const SPlannedSweeps&) = delete;
  SPlannedSweeps& operator=(const SPlannedSweeps&) = delete;
};

// n unknowns on a near-square grid, each coupled to its grid neighbours with random values in
// [-1, 1] (mirrored when symmetric), and a diagonal of 1 plus the magnitudes of its column's and
// row's couplings: strictly diagonally dominant, hence well conditioned (and positive definite when
// symmetric). With shuffle the unknowns are numbered at random so that the ordering matters, as on
// a real mesh; without, they follow the grid's rows.
inline CSMatrix GridSystem(std::uint32_t n, bool symmetric, std::uint32_t seed, bool shuffle = true)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coupling(-1.0, 1.0);
  std::vector<std::uint32_t> id(n);
  std::iota(id.begin(), id.end(), 0u);
  if (shuffle)
    std::shuffle(id.begin(), id.end(), random);

  const auto width = std::uint32_t(std::max(1.0, std::floor(std::sqrt(double(n)))));
  std::vector<double> magnitude(n, 0.0);
  CSMatrix A(n, n);
  const auto couple = [&](std::uint32_t p, std::uint32_t q) {
    const double pq = coupling(random);
    const double qp = symmetric ? pq : coupling(random);
    A.Create(id[p], id[q], pq);
    A.Create(id[q], id[p], qp);
    magnitude[id[p]] += std::fabs(pq) + std::fabs(qp);
    magnitude[id[q]] += std::fabs(pq) + std::fabs(qp);
  };
  for (std::uint32_t p = 0; p < n; ++p) {
    if ((p + 1) % width != 0 && p + 1 < n)
      couple(p, p + 1);
    if (p + width < n)
      couple(p, p + width);
  }
  for (std::uint32_t p = 0; p < n; ++p)
    A.Create(p, p, 1.0 + magnitude[p]);
  return A;
}

inline CFVector RandomVector(std::uint32_t n, std::uint32_t seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  CFVector v(n);
  for (double& entry : v)
    entry = value(random);
  return v;
}

// |A x - b| / |b| in the Euclidean norm.
inline double RelativeResidual(const CSMatrix& A, const CFVector& x, const CFVector& b)
{
  CFVector residual;
  A.Mult(x, residual);
  residual.AddInPlace(-1.0, b);
  return std::sqrt(residual.Norm() / b.Norm());
}

// |x - y| / |y|.
inline double RelativeDifference(const CFVector& x, const CFVector& y)
{
  CFVector difference(x);
  difference.AddInPlace(-1.0, y);
  return std::sqrt(difference.Norm() / y.Norm());
}

}
