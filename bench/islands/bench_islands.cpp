// Rebuilding the islands of an artist-sized mesh: one million triangles split into 1,000 islands
// (flat grids of 25 by 20 quads side by side), and for comparison the same count in one island.
// The whole rebuild (Upgrade: flood fill, island records and id maps, topology check, fan sort)
// and the flood fill alone are timed on a mesh built once; every rebuild starts from the same
// topology, as after a cut or weld that changed nothing.
#include "lib/islands/CMultiMeshUV.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace NJIX;

namespace {

constexpr unsigned int kTriangles = 1000000;

// `islands` flat grids of nx by ny quads, one unit apart: 2 nx ny triangles each.
std::unique_ptr<CMultiMeshUV> BuildGrids(unsigned int islands, unsigned int nx, unsigned int ny)
{
  auto mesh = std::make_unique<CMultiMeshUV>();
  const std::size_t pointsPerGrid = std::size_t(nx + 1) * (ny + 1);
  mesh->ReserveForPolygons(islands * pointsPerGrid, std::size_t(islands) * nx * ny * 4, std::size_t(islands) * nx * ny);
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  for (unsigned int k = 0; k < islands; ++k) {
    const unsigned int first = mesh->GetVertsNB();
    const double offset = k * (nx + 1.0);
    for (unsigned int j = 0; j <= ny; ++j)
      for (unsigned int i = 0; i <= nx; ++i)
        mesh->PushVert(CVector3(offset + i, j, 0.0));
    auto at = [first, nx](unsigned int i, unsigned int j) { return first + j * (nx + 1) + i; };
    for (unsigned int j = 0; j < ny; ++j)
      for (unsigned int i = 0; i < nx; ++i) {
        CMVector<4u, unsigned int> quad;
        for (const unsigned int id : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
          quad.push_back(id);
        mesh->PushPoly(quad, 0, true, tris, edges);
      }
  }
  mesh->Upgrade(false);
  return mesh;
}

// The mesh of the argument: 1,000 islands of 1,000 triangles, or one island of a million.
CMultiMeshUV& MeshFor(int islands)
{
  static std::unique_ptr<CMultiMeshUV> many;
  static std::unique_ptr<CMultiMeshUV> one;
  if (islands == 1) {
    if (!one)
      one = BuildGrids(1, 1000, kTriangles / 2000);
    return *one;
  }
  if (!many)
    many = BuildGrids(1000, 25, 20);
  return *many;
}

void BM_UpgradeIslands(benchmark::State& state)
{
  CMultiMeshUV& mesh = MeshFor(int(state.range(0)));
  double floodFillSeconds = 0.0;
  for (auto _ : state) {
    mesh.Upgrade(false);
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    mesh.UpdateTriGroupIDs();
    floodFillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Back to the state a rebuild leaves.
    mesh.Upgrade(false);
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(mesh.GetTrisNB());
  state.counters["islands"] = double(mesh.GetSubMeshsNB());
  state.counters["time_per_tri"] =
    benchmark::Counter(double(mesh.GetTrisNB()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["flood_fill_s"] = floodFillSeconds;
  state.counters["estimate_MiB"] = double(mesh.GetSizeInMem()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UpgradeIslands)
  ->ArgName("islands")
  ->Arg(1000)
  ->Arg(1)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(5)
  ->UseRealTime();

}

BENCHMARK_MAIN();
