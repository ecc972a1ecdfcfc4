// Ray-tracing scenes at artist size: the build of a one-million-triangle height-field grid (with
// all hardware threads and with one), and single-ray queries against it: nearest hits straight
// down, nearest hits in random directions, and blocked-segment tests. Queries report rays per
// second as items per second.
#include "lib/geometry/CRayDevice.h"
#include "lib/geometry/CRayTraceScene.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace NJIX;

namespace {

constexpr unsigned int kNX = 1000;
constexpr unsigned int kNY = 500;

struct SGrid {
  std::vector<CVector3> vertices;
  std::vector<std::uint32_t> corners;
};

// kNX by kNY unit quads on a gentle wave, each split in two: 1,000,000 triangles.
const SGrid& Grid() {
  static const SGrid grid = [] {
    SGrid out;
    out.vertices.reserve(std::size_t(kNX + 1) * (kNY + 1));
    for (unsigned int j = 0; j <= kNY; ++j)
      for (unsigned int i = 0; i <= kNX; ++i)
        out.vertices.emplace_back(i, j, 3.0 * std::sin(i * 0.05) * std::cos(j * 0.07));
    const auto at = [](unsigned int i, unsigned int j) { return j * (kNX + 1) + i; };
    out.corners.reserve(std::size_t(6) * kNX * kNY);
    for (unsigned int j = 0; j < kNY; ++j)
      for (unsigned int i = 0; i < kNX; ++i)
        out.corners.insert(out.corners.end(),
                           {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return out;
  }();
  return grid;
}

const CRayDevice& Device() {
  static const CRayDevice device;
  return device;
}

const CRayTraceScene& Scene() {
  static const CRayTraceScene scene(Device(), Grid().vertices, Grid().corners);
  return scene;
}

// A fixed set of rays, so every run traces the same work.
std::vector<CRay> MakeRays(bool straightDown, double segmentLength) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(0, kNX), y(0, kNY), z(4, 8), unit(-1, 1);
  std::vector<CRay> rays;
  rays.reserve(1 << 16);
  while (rays.size() < rays.capacity()) {
    CVector3 direction(0, 0, -1);
    if (!straightDown) {
      direction.Set(unit(rng), unit(rng), unit(rng));
      if (direction.Norm() < 0.1) continue;
      direction = direction.Normalize();
    }
    rays.emplace_back(CVector3(x(rng), y(rng), z(rng)), direction, 0.0, segmentLength);
  }
  return rays;
}

void BM_BuildGrid(benchmark::State& state) {
  const CRayDevice device(state.range(0) == 0 ? "" : "threads=1");
  const SGrid& grid = Grid();
  for (auto _ : state) {
    const CRayTraceScene scene(device, grid.vertices, grid.corners);
    benchmark::DoNotOptimize(scene.GetTrisNB());
  }
  state.counters["triangles"] = double(grid.corners.size() / 3);
  state.SetLabel(state.range(0) == 0 ? "all threads" : "threads=1");
}
BENCHMARK(BM_BuildGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void TraceNearest(benchmark::State& state, bool straightDown) {
  const CRayTraceScene& scene = Scene();
  const std::vector<CRay> rays = MakeRays(straightDown, FLT_MAX);
  std::size_t hits = 0;
  for (auto _ : state) {
    for (const CRay& ray : rays) {
      CRay query = ray;
      hits += scene.Intersect(query);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(rays.size()));
  state.counters["hit %"] = 100.0 * double(hits) / double(state.iterations() * rays.size());
}

void BM_IntersectStraightDown(benchmark::State& state) { TraceNearest(state, true); }
BENCHMARK(BM_IntersectStraightDown)->Unit(benchmark::kMillisecond);

void BM_IntersectRandomDirections(benchmark::State& state) { TraceNearest(state, false); }
BENCHMARK(BM_IntersectRandomDirections)->Unit(benchmark::kMillisecond);

void BM_OccludedSegments(benchmark::State& state) {
  const CRayTraceScene& scene = Scene();
  // Segments of length 6 in random directions: some reach the surface, some stop short.
  const std::vector<CRay> rays = MakeRays(false, 6.0);
  std::size_t blocked = 0;
  for (auto _ : state)
    for (const CRay& ray : rays) blocked += scene.Occluded(ray);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(rays.size()));
  state.counters["blocked %"] = 100.0 * double(blocked) / double(state.iterations() * rays.size());
}
BENCHMARK(BM_OccludedSegments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
