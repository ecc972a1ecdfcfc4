// Importing an artist-sized closed mesh (one million triangles) from arrays through the whole
// container import and repair: the topology doctor, the polygon pushes, the orientation pass, the
// clean-up of unconnected primitives, then the repair of non-manifold edges and the vertex split.
// The torus comes as quads, and as a shuffled soup of triangles with every second one listed with
// the opposite winding (so the orientation pass has half of them to flip). Reports the wall time of
// one import, of its two stages, the time per triangle and the peak resident memory of the run
// (the high-water mark is reset before each run where the kernel allows).
#include "bench/BenchMemory.h"
#include "lib/core/CLibStatus.h"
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

// Points of a unit-sized torus of nu by nv quads.
std::vector<CVector3> TorusPoints(unsigned int nu, unsigned int nv)
{
  std::vector<CVector3> points;
  points.reserve(std::size_t(nu) * nv);
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i) {
      const double u = 2.0 * M_PI * i / nu;
      const double v = 2.0 * M_PI * j / nv;
      const double r = 1.0 + 0.3 * std::cos(v);
      points.emplace_back(r * std::cos(u), r * std::sin(u), 0.3 * std::sin(v));
    }
  return points;
}

// nu by nv quads: 2 nu nv triangles once triangulated.
SFaceList TorusQuads(unsigned int nu, unsigned int nv)
{
  SFaceList out;
  out.points = TorusPoints(nu, nv);
  auto at = [nu, nv](unsigned int i, unsigned int j) { return (j % nv) * nu + i % nu; };
  out.polys.reserve(std::size_t(nu) * nv);
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// The same torus as a shuffled soup of triangles, every second one wound the other way.
SFaceList TorusMixedSoup(unsigned int nu, unsigned int nv)
{
  SFaceList out;
  out.points = TorusPoints(nu, nv);
  auto at = [nu, nv](unsigned int i, unsigned int j) { return (j % nv) * nu + i % nu; };
  out.polys.reserve(2 * std::size_t(nu) * nv);
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i) {
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  std::mt19937 rng(2024);
  std::shuffle(out.polys.begin(), out.polys.end(), rng);
  return out;
}

void ImportMesh(benchmark::State& state, const SFaceList& input)
{
  std::size_t triangles = 0;
  std::size_t records = 0;
  double peak = 0.0;
  double importSeconds = 0.0;
  double repairSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<CMeshUV>();
    CProgress progress;
    const NBenchMemory::CPeakAboveStart above;
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(mesh->Import(progress, input.points, input.polys));
    const auto imported = std::chrono::steady_clock::now();
    mesh->Repair();
    const auto repaired = std::chrono::steady_clock::now();

    state.PauseTiming();
    importSeconds = std::chrono::duration<double>(imported - start).count();
    repairSeconds = std::chrono::duration<double>(repaired - imported).count();
    triangles = mesh->GetTrisNB();
    records = mesh->GetErrors().ErrorsNB();
    peak = above.MiB();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(triangles);
  state.counters["records"] = double(records);
  state.counters["time_per_tri"] =
    benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["import_s"] = importSeconds;
  state.counters["repair_s"] = repairSeconds;
  state.counters["peak_MiB"] = peak;
}

void BM_ImportTorusQuads1MTriangles(benchmark::State& state)
{
  static const SFaceList torus = TorusQuads(1000, 500);
  ImportMesh(state, torus);
}
BENCHMARK(BM_ImportTorusQuads1MTriangles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportTorusMixedSoup1MTriangles(benchmark::State& state)
{
  static const SFaceList soup = TorusMixedSoup(1000, 500);
  ImportMesh(state, soup);
}
BENCHMARK(BM_ImportTorusMixedSoup1MTriangles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}

BENCHMARK_MAIN();
