// The numerical supernodal factorisations alone, on mesh-like systems of the sizes the unfold
// factorises: a plane of vertex pairs (real, as the angle and relax systems) and a plane of complex
// unknowns (Hermitian, as the position systems), each analysed once and factorised again and
// again, by CHOLMOD and by the library's own kernel on all threads and on one.
//
//   bench_kernel [side] [repeats]
//
// Default: a 320 × 320 plane (204,800 real unknowns, 102,400 complex ones), 15 factorisations;
// median and quartiles of wall time per factorisation (the Hermitian ones include one solve: the
// kernel's own or CHOLMOD's of the kernel's factor).

#include "bench/BenchMemory.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CHermitianCholesky.h"
#include "lib/flatten/NSparseDirect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;
using CComplex = std::complex<double>;

// The lower triangle of a plane of side × side nodes with `block` unknowns each, every node joined
// to its right, upper and upper-right neighbours (a triangulated grid); complex couplings turn
// with the node, a diagonal that dominates them.
template <class T>
struct CPlane
{
  std::vector<int> colStart, rowIndex;
  std::vector<T> values;
  int n = 0;
  CPlane(int side, int block) : n(side * side * block)
  {
    colStart.push_back(0);
    for (int j = 0; j < n; ++j) {
      const int node = j / block, b = j % block, x = node % side, y = node / side;
      rowIndex.push_back(j);
      values.push_back(T(9.0 * block + 0.3 * (j % 3)));
      std::vector<int> rows;
      for (int c = b + 1; c < block; ++c)
        rows.push_back(j - b + c);
      for (const int other : {x + 1 < side ? node + 1 : -1, y + 1 < side ? node + side : -1,
                              x + 1 < side && y + 1 < side ? node + side + 1 : -1})
        if (other >= 0)
          for (int c = 0; c < block; ++c)
            rows.push_back(other * block + c);
      for (const int i : rows) {
        rowIndex.push_back(i);
        values.push_back(Coupling(i, j));
      }
      colStart.push_back(int(rowIndex.size()));
    }
  }
  static T Coupling(int i, int j);
};

template <>
double CPlane<double>::Coupling(int i, int j)
{
  return -0.5 - 0.1 * ((i + j) % 5);
}

template <>
CComplex CPlane<CComplex>::Coupling(int i, int j)
{
  return std::polar(0.9 + 0.05 * ((i + j) % 4), 0.7 * (i - j) + 0.3 * j);
}

struct CStats
{
  double median = 0.0, low = 0.0, high = 0.0;
};

CStats Stats(std::vector<double> sec)
{
  std::sort(sec.begin(), sec.end());
  const std::size_t n = sec.size();
  return {sec[n / 2], sec[n / 4], sec[(3 * n) / 4]};
}

void Print(const char* name, const CStats& s)
{
  std::printf("%-34s median %7.1f ms  (quartiles %7.1f %7.1f)\n", name, 1e3 * s.median, 1e3 * s.low, 1e3 * s.high);
}

CStats RealRuns(const CPlane<double>& A, NSparseDirect::CCholesky::ENumeric numeric, int repeats)
{
  NSparseDirect::CCholesky factor;
  factor.SetNumeric(numeric);
  const NSparseDirect::CCompressedView view{A.n, A.colStart.data(), A.rowIndex.data(), A.values.data()};
  std::vector<double> sec;
  for (int r = 0; r <= repeats; ++r) {
    NSparseDirect::CSolveReport report;
    if (factor.FactoriseLower(view, &report) != NSparseDirect::kSolved || factor.NotPosDef())
      std::printf("real factorisation failed\n");
    if (r > 0)
      sec.push_back(report.m_FactoriseSec);
  }
  return Stats(sec);
}

CStats ComplexRuns(const CPlane<CComplex>& H, NSparseDirect::CCholesky::ENumeric numeric, int repeats,
                   CHermitianCholesky::ESolve solve = CHermitianCholesky::ESolve::Auto)
{
  CHermitianCholesky factor;
  factor.SetNumeric(numeric);
  factor.SetSolve(solve);
  const CHermitianCholesky::CView view{H.n, H.colStart.data(), H.rowIndex.data(),
                                       reinterpret_cast<const double*>(H.values.data())};
  std::vector<CComplex> f(std::size_t(H.n), CComplex(1.0, -0.5)), z(std::size_t(H.n));
  std::vector<double> sec;
  for (int r = 0; r <= repeats; ++r) {
    const CClock::time_point start = CClock::now();
    if (factor.Solve(view, reinterpret_cast<const double*>(f.data()), reinterpret_cast<double*>(z.data())) !=
        NSparseDirect::kSolved)
      std::printf("Hermitian factorisation failed\n");
    if (r > 0)
      sec.push_back(std::chrono::duration<double>(CClock::now() - start).count());
  }
  return Stats(sec);
}

// The solve alone, again and again on the held factor.
CStats SolveRuns(const CPlane<CComplex>& H, int repeats, CHermitianCholesky::ESolve solve)
{
  CHermitianCholesky factor;
  factor.SetNumeric(NSparseDirect::CCholesky::ENumeric::Own);
  factor.SetSolve(solve);
  const CHermitianCholesky::CView view{H.n, H.colStart.data(), H.rowIndex.data(),
                                       reinterpret_cast<const double*>(H.values.data())};
  std::vector<CComplex> f(std::size_t(H.n), CComplex(1.0, -0.5)), z(std::size_t(H.n));
  const auto* b = reinterpret_cast<const double*>(f.data());
  auto* x = reinterpret_cast<double*>(z.data());
  if (factor.Solve(view, b, x) != NSparseDirect::kSolved)
    std::printf("Hermitian factorisation failed\n");
  std::vector<double> sec;
  for (int r = 0; r < 4 * repeats; ++r) {
    const CClock::time_point start = CClock::now();
    factor.SolveFactorised(b, x);
    sec.push_back(std::chrono::duration<double>(CClock::now() - start).count());
  }
  return Stats(sec);
}

} // namespace

int main(int argc, char** argv)
{
  const int side = argc > 1 ? std::max(8, std::atoi(argv[1])) : 320;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  using ENumeric = NSparseDirect::CCholesky::ENumeric;
  const CPlane<double> A(side, 2);
  const CPlane<CComplex> H(side, 1);
  std::printf("plane %d x %d: %d real unknowns, %d complex ones, %u threads\n", side, side, A.n, H.n,
              NParallel::HardwareThreads());
  Print("real, CHOLMOD", RealRuns(A, ENumeric::Cholmod, repeats));
  Print("real, own kernel", RealRuns(A, ENumeric::Own, repeats));
  NParallel::Testing::ForcedThreads() = 1;
  Print("real, own kernel, one thread", RealRuns(A, ENumeric::Own, repeats));
  NParallel::Testing::ForcedThreads() = 0;
  Print("Hermitian + solve, CHOLMOD", ComplexRuns(H, ENumeric::Cholmod, repeats));
  Print("Hermitian + solve, own kernel", ComplexRuns(H, ENumeric::Own, repeats));
  Print("Hermitian own + CHOLMOD's solve", ComplexRuns(H, ENumeric::Own, repeats, CHermitianCholesky::ESolve::Cholmod));
  NParallel::Testing::ForcedThreads() = 1;
  Print("Hermitian + solve, own, one thread", ComplexRuns(H, ENumeric::Own, repeats));
  Print("Hermitian own + CHOLMOD's, one thread",
        ComplexRuns(H, ENumeric::Own, repeats, CHermitianCholesky::ESolve::Cholmod));
  NParallel::Testing::ForcedThreads() = 0;
  Print("Hermitian solve alone, own", SolveRuns(H, repeats, CHermitianCholesky::ESolve::Auto));
  Print("Hermitian solve alone, CHOLMOD's", SolveRuns(H, repeats, CHermitianCholesky::ESolve::Cholmod));
  NParallel::Testing::ForcedThreads() = 1;
  Print("Hermitian solve alone, own, one thread", SolveRuns(H, repeats, CHermitianCholesky::ESolve::Auto));
  NParallel::Testing::ForcedThreads() = 0;
  std::printf("peak %.0f MiB\n", NBenchMemory::PeakResidentMiB());
  return 0;
}
