// The topology repair that runs on every mesh import, on artist-sized input: a flat grid of one
// million triangles (in file order and shuffled), the same grid with one triangle in twenty listed
// twice (every duplicate is repaired), a hub vertex of valence 100,000 and a cylinder whose two
// caps are polygons of 100,000 corners. Reports the wall time of one import plus repair, split into
// the two phases, and the number of vertex copies made.
#include "lib/core/CLibStatus.h"
#include "lib/mesh/CTopoDoctor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace NJIX;

namespace {

struct SFaceList
{
  unsigned int pointCount = 0;
  std::vector<CMVector<4u, unsigned int>> polys;
};

// nx by ny unit quads, each split in two triangles: 2 nx ny triangles.
SFaceList TriangleGrid(unsigned int nx, unsigned int ny)
{
  SFaceList out;
  out.pointCount = (nx + 1) * (ny + 1);
  auto at = [nx](unsigned int i, unsigned int j) { return j * (nx + 1) + i; };
  out.polys.reserve(2 * std::size_t(nx) * ny);
  for (unsigned int j = 0; j < ny; ++j)
    for (unsigned int i = 0; i < nx; ++i) {
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

SFaceList Shuffled(SFaceList list)
{
  std::mt19937 rng(2024);
  std::shuffle(list.polys.begin(), list.polys.end(), rng);
  return list;
}

// Every twentieth triangle listed a second time, right after itself.
SFaceList WithDuplicates(const SFaceList& list)
{
  SFaceList out;
  out.pointCount = list.pointCount;
  for (std::size_t i = 0; i < list.polys.size(); ++i) {
    out.polys.push_back(list.polys[i]);
    if (i % 20 == 0)
      out.polys.push_back(list.polys[i]);
  }
  return out;
}

void Repair(benchmark::State& state, const SFaceList& input)
{
  double importSeconds = 0.0;
  double solveSeconds = 0.0;
  unsigned int copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doctor = std::make_unique<CTopoDoctor>();
    CProgress progress;
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    CTopoDoctor::CheckPolys(input.pointCount, input.polys);
    doctor->ImportTopo(input.pointCount, input.polys, progress);
    const auto imported = std::chrono::steady_clock::now();
    doctor->TopoSolve();
    const auto solved = std::chrono::steady_clock::now();

    state.PauseTiming();
    importSeconds = std::chrono::duration<double>(imported - start).count();
    solveSeconds = std::chrono::duration<double>(solved - imported).count();
    copies = doctor->GetVertsNB() - input.pointCount;
    doctor.reset();
    state.ResumeTiming();
  }
  state.counters["polygons"] = double(input.polys.size());
  state.counters["import_s"] = importSeconds;
  state.counters["solve_s"] = solveSeconds;
  state.counters["copies"] = copies;
}

void BM_TriangleGrid1M(benchmark::State& state)
{
  static const SFaceList grid = TriangleGrid(1000, 500);
  static const SFaceList shuffled = Shuffled(grid);
  Repair(state, state.range(0) != 0 ? shuffled : grid);
}
BENCHMARK(BM_TriangleGrid1M)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TriangleGrid1MWithDuplicates(benchmark::State& state)
{
  static const SFaceList input = WithDuplicates(TriangleGrid(1000, 500));
  Repair(state, input);
}
BENCHMARK(BM_TriangleGrid1MWithDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HubOfValence100000(benchmark::State& state)
{
  constexpr unsigned int kSectors = 100000;
  static const SFaceList fan = [] {
    SFaceList out;
    out.pointCount = kSectors + 1;
    for (unsigned int i = 0; i < kSectors; ++i)
      out.polys.push_back({0, 1 + i, 1 + (i + 1) % kSectors});
    return out;
  }();
  Repair(state, fan);
}
BENCHMARK(BM_HubOfValence100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CylinderWithLongCaps(benchmark::State& state)
{
  constexpr unsigned int kSides = 100000;
  static const SFaceList cylinder = [] {
    SFaceList out;
    out.pointCount = 2 * kSides;
    CMVector<4u, unsigned int> bottom, top;
    for (unsigned int i = 0; i < kSides; ++i) {
      const unsigned int next = (i + 1) % kSides;
      out.polys.push_back({i, next, kSides + next, kSides + i});
      bottom.push_back(kSides - 1 - i);
      top.push_back(kSides + i);
    }
    out.polys.push_back(bottom);
    out.polys.push_back(top);
    return out;
  }();
  Repair(state, cylinder);
}
BENCHMARK(BM_CylinderWithLongCaps)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
