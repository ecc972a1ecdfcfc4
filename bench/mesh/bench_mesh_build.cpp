// Building an artist-sized mesh (one million triangles) through the container's push operations:
// a flat quad grid pushed quad by quad, and a closed surface (a torus) pushed as a shuffled soup
// of triangles; plus a hub vertex of valence 10,000. Reports the wall time of one build, the time
// per triangle and the peak resident memory of the build (the high-water mark is reset before each
// build where the kernel allows). The build ends with the fan rebuild (Upgrade) that every
// whole-mesh rebuild runs. Argument "reserve": 1 when the mesh first reserves room from the counts
// an importer knows.
#include "bench/BenchMemory.h"
#include "lib/mesh/CMeshUV.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

struct SFaceList
{
  std::vector<CVector3> points;
  std::vector<CMVector<4u, unsigned int>> polys;
};

// nx by ny unit quads in the z = 0 plane: 2 nx ny triangles.
SFaceList QuadGrid(unsigned int nx, unsigned int ny)
{
  SFaceList out;
  out.points.reserve(std::size_t(nx + 1) * (ny + 1));
  for (unsigned int j = 0; j <= ny; ++j)
    for (unsigned int i = 0; i <= nx; ++i)
      out.points.emplace_back(i, j, 0.0);
  auto at = [nx](unsigned int i, unsigned int j) { return j * (nx + 1) + i; };
  out.polys.reserve(std::size_t(nx) * ny);
  for (unsigned int j = 0; j < ny; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// A torus of nu by nv quads, each split in two triangles, listed in a shuffled order: 2 nu nv
// triangles of a closed surface.
SFaceList TorusSoup(unsigned int nu, unsigned int nv)
{
  SFaceList out;
  out.points.reserve(std::size_t(nu) * nv);
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i) {
      const double u = 2.0 * M_PI * i / nu;
      const double v = 2.0 * M_PI * j / nv;
      // Unit-sized, as artists' meshes are: the triangles are far smaller than the ear-clipping
      // tolerance, so every one of them takes the best-variant path.
      const double r = 1.0 + 0.3 * std::cos(v);
      out.points.emplace_back(r * std::cos(u), r * std::sin(u), 0.3 * std::sin(v));
    }
  auto at = [nu, nv](unsigned int i, unsigned int j) { return (j % nv) * nu + i % nu; };
  out.polys.reserve(2 * std::size_t(nu) * nv);
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i) {
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  std::mt19937 rng(2024);
  std::shuffle(out.polys.begin(), out.polys.end(), rng);
  return out;
}

void BuildMesh(benchmark::State& state, const SFaceList& input)
{
  const bool reserve = state.range(0) != 0;
  std::size_t corners = 0;
  for (const auto& poly : input.polys)
    corners += poly.size();
  std::size_t triangles = 0;
  double peak = 0.0;
  double memoryEstimate = 0.0;
  double pushSeconds = 0.0;
  double upgradeSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<CMeshUV>();
    const NBenchMemory::CPeakAboveStart above;
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    if (reserve)
      mesh->ReserveForPolygons(input.points.size(), corners, input.polys.size());
    for (const CVector3& p : input.points)
      mesh->PushVert(p);
    CMVector<2u, unsigned int> tris;
    CMVector<6u, unsigned int> edges;
    for (const auto& poly : input.polys)
      benchmark::DoNotOptimize(mesh->PushPolyChecked(poly, 0, true, tris, edges));
    const auto pushed = std::chrono::steady_clock::now();
    mesh->Upgrade();
    const auto upgraded = std::chrono::steady_clock::now();

    state.PauseTiming();
    pushSeconds = std::chrono::duration<double>(pushed - start).count();
    upgradeSeconds = std::chrono::duration<double>(upgraded - pushed).count();
    triangles = mesh->GetTrisNB();
    peak = above.MiB();
    memoryEstimate = mesh->SizeInMem() / (1024.0 * 1024.0);
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(triangles);
  state.counters["time_per_tri"] =
    benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["push_s"] = pushSeconds;
  state.counters["upgrade_s"] = upgradeSeconds;
  state.counters["peak_MiB"] = peak;
  state.counters["estimate_MiB"] = memoryEstimate;
}

void BM_QuadGrid1MTriangles(benchmark::State& state)
{
  static const SFaceList grid = QuadGrid(1000, 500);
  BuildMesh(state, grid);
}
BENCHMARK(BM_QuadGrid1MTriangles)
  ->ArgName("reserve")
  ->Arg(0)
  ->Arg(1)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3)
  ->UseRealTime();

void BM_TorusTriangleSoup1MTriangles(benchmark::State& state)
{
  static const SFaceList soup = TorusSoup(1000, 500);
  BuildMesh(state, soup);
}
BENCHMARK(BM_TorusTriangleSoup1MTriangles)
  ->ArgName("reserve")
  ->Arg(0)
  ->Arg(1)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3)
  ->UseRealTime();

// One vertex of valence 10,000: a disc of thin triangles around a hub. Its edge and triangle
// lists grow far past their inline room.
void BM_HubOfValence10000(benchmark::State& state)
{
  constexpr unsigned int kSectors = 10000;
  SFaceList fan;
  fan.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int i = 0; i < kSectors; ++i) {
    const double a = 2.0 * M_PI * i / kSectors;
    fan.points.emplace_back(std::cos(a), std::sin(a), 0.0);
  }
  for (unsigned int i = 0; i < kSectors; ++i)
    fan.polys.push_back({0, 1 + i, 1 + (i + 1) % kSectors});
  BuildMesh(state, fan);
}
BENCHMARK(BM_HubOfValence10000)->Arg(0)->ArgName("reserve")->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
