// Overlap finding on UV layouts of about a million triangles, as the island-group task, the
// selection task and the island measures run it.
//   Layout/islands: k by k islands of 14 by 14 quads packed in the unit square, every 97th island
//   pushed half a cell sideways onto its neighbour (a few overlaps); k = 25 (245k triangles) and
//   k = 50 (980k triangles), resolution 250 as the tasks pass it.
//   Island/...: one island of n by n quads (2 n^2 triangles) with a small fold in its middle, with
//   the resolutions of the island measure (sqrt(polygons) + 1) and of the automatic seams
//   (sqrt(polygons / 2) + 1).
//   Crushed/...: the same island crushed into a corner a thousandth of its size but for a few border
//   vertices far out (a few huge triangles over the rest), as a stalled unfold leaves it, at the
//   unfold's resolution 64; threads 1 and all.
// The time per triangle should stay flat from the smaller to the larger layout: the grid keeps the
// candidate search near linear.
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace NJIX;

namespace {

void PushQuadGrid(CMultiMeshUV& mesh, unsigned int n, double x, double y, double size)
{
  const unsigned int first = mesh.GetVertsNB();
  for (unsigned int j = 0; j <= n; ++j)
    for (unsigned int i = 0; i <= n; ++i)
      mesh.PushVert(CVector3(x + size * i / n, y + size * j / n, 0.0));
  auto at = [&](unsigned int i, unsigned int j) { return first + j * (n + 1) + i; };
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  for (unsigned int j = 0; j < n; ++j)
    for (unsigned int i = 0; i < n; ++i) {
      CMVector<4u, unsigned int> loop;
      for (const unsigned int v : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
        loop.push_back(v);
      mesh.PushPoly(loop, 0, false, tris, edges);
    }
}

// k by k islands, a few of them overlapping a neighbour.
const CMultiMeshUV& Layout(unsigned int k)
{
  static std::map<unsigned int, std::unique_ptr<CMultiMeshUV>> meshes;
  std::unique_ptr<CMultiMeshUV>& mesh = meshes[k];
  if (!mesh) {
    mesh = std::make_unique<CMultiMeshUV>();
    const unsigned int n = 14;
    mesh->ReserveForPolygons(std::size_t(k) * k * (n + 1) * (n + 1), std::size_t(k) * k * n * n * 4,
                             std::size_t(k) * k * n * n);
    const double cell = 1.0 / k;
    for (unsigned int island = 0; island < k * k; ++island) {
      const double shift = island % 97 == 0 ? 0.5 * cell : 0.0;
      PushQuadGrid(*mesh, n, (island % k) * cell + shift, (island / k) * cell, 0.9 * cell);
    }
    mesh->Upgrade(false);
  }
  return *mesh;
}

// One island of n by n quads; a few vertices in the middle pushed over their neighbours.
const CMultiMeshUV& BigIsland(unsigned int n)
{
  static std::map<unsigned int, std::unique_ptr<CMultiMeshUV>> meshes;
  std::unique_ptr<CMultiMeshUV>& mesh = meshes[n];
  if (!mesh) {
    mesh = std::make_unique<CMultiMeshUV>();
    mesh->ReserveForPolygons(std::size_t(n + 1) * (n + 1), std::size_t(n) * n * 4, std::size_t(n) * n);
    PushQuadGrid(*mesh, n, 0.0, 0.0, 1.0);
    mesh->Upgrade(false);
    for (unsigned int i = 0; i < 5; ++i) {
      const unsigned int v = (n / 2) * (n + 1) + n / 2 + i;
      const CVector3 p = mesh->GetVert(v).GetUVW();
      mesh->GetVert(v).SetUVW(p + CVector3(2.5 / n, 0.0, 0.0));
    }
  }
  return *mesh;
}

// BigIsland(n) with its UVs crushed: every vertex scaled by 1e-3, but every 50th of the last row
// thrown far out.
const CMultiMeshUV& CrushedIsland(unsigned int n)
{
  static std::map<unsigned int, std::unique_ptr<CMultiMeshUV>> meshes;
  std::unique_ptr<CMultiMeshUV>& mesh = meshes[n];
  if (!mesh) {
    mesh = std::make_unique<CMultiMeshUV>();
    mesh->ReserveForPolygons(std::size_t(n + 1) * (n + 1), std::size_t(n) * n * 4, std::size_t(n) * n);
    PushQuadGrid(*mesh, n, 0.0, 0.0, 1.0);
    mesh->Upgrade(false);
    for (unsigned int v = 0; v < mesh->GetVertsNB(); ++v) {
      const CVector3 p = mesh->GetVert(v).GetUVW();
      const bool far = v / (n + 1) == n && v % 50 == 0;
      mesh->GetVert(v).SetUVW(far ? CVector3(p.x * 3.0, 2.0 + p.x, 0.0) : p * 1e-3);
    }
  }
  return *mesh;
}

void SetCounters(benchmark::State& state, unsigned int triangles, std::size_t found)
{
  state.counters["triangles"] = triangles;
  state.counters["found"] = double(found);
  state.counters["ns_per_triangle"] =
    benchmark::Counter(double(triangles) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LayoutIslandGroupOverlaps(benchmark::State& state)
{
  const CMultiMeshUV& mesh = Layout(unsigned(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto groups = NGeoTopo::MeshTools::IslandGroupOverlaps(mesh, false, 250, IWS_NONE);
    found = groups.size();
    benchmark::DoNotOptimize(groups.data());
  }
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_LayoutIslandGroupOverlaps)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_LayoutPolyOverlaps(benchmark::State& state)
{
  const CMultiMeshUV& mesh = Layout(unsigned(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto polys = NGeoTopo::MeshTools::PolyOverlaps(mesh, false, 250, IWS_NONE);
    found = polys.size();
    benchmark::DoNotOptimize(found);
  }
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_LayoutPolyOverlaps)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_IslandTriOverlaps(benchmark::State& state)
{
  const CMultiMeshUV& mesh = BigIsland(unsigned(state.range(0)));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int r = unsigned(std::sqrt(double(island.GetPolysNB()))) + 1;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto tris = NGeoTopo::MeshTools::TriOverlaps(island, false, r);
    found = tris.size();
    benchmark::DoNotOptimize(found);
  }
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_IslandTriOverlaps)->Arg(350)->Arg(700)->Unit(benchmark::kMillisecond);

void BM_IslandPolygonOverlaps(benchmark::State& state)
{
  const CMultiMeshUV& mesh = BigIsland(unsigned(state.range(0)));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int r = unsigned(std::sqrt(island.GetPolysNB() / 2.0)) + 1;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto polys = NGeoTopo::MeshTools::PolygonOverlaps(island, false, r);
    found = polys.size();
    benchmark::DoNotOptimize(found);
  }
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_IslandPolygonOverlaps)->Arg(350)->Arg(700)->Unit(benchmark::kMillisecond);

void BM_CrushedTriOverlaps(benchmark::State& state)
{
  const CMultiMeshUV& mesh = CrushedIsland(unsigned(state.range(0)));
  const CSubMesh& island = mesh.GetSubMesh(0);
  NParallel::Testing::ForcedThreads() = unsigned(state.range(1));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto tris = NGeoTopo::MeshTools::TriOverlaps(island, false, 64);
    found = tris.size();
    benchmark::DoNotOptimize(found);
  }
  NParallel::Testing::ForcedThreads() = 0;
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_CrushedTriOverlaps)->Args({50, 1})->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond);

void BM_IslandTriOverlapsThreads(benchmark::State& state)
{
  const CMultiMeshUV& mesh = BigIsland(unsigned(state.range(0)));
  const CSubMesh& island = mesh.GetSubMesh(0);
  NParallel::Testing::ForcedThreads() = unsigned(state.range(1));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto tris = NGeoTopo::MeshTools::TriOverlaps(island, false, 64);
    found = tris.size();
    benchmark::DoNotOptimize(found);
  }
  NParallel::Testing::ForcedThreads() = 0;
  SetCounters(state, mesh.GetTrisNB(), found);
}
BENCHMARK(BM_IslandTriOverlapsThreads)->Args({320, 1})->Args({320, 0})->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
