// Isometric optimisation of hemispheres of about 10k, 100k and 1M triangles from their Tutte discs,
// with the flip and border keepers on: time per step, steps, total, peak memory, area-weighted L2
// stretch and flipped triangles before and after. Prints a table.
//
//   bench_optimize            every size
//   bench_optimize N          only the islands of about N triangles (10000, 100000 or 1000000)

#include "bench/BenchMemory.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace NJIX;

int main(int argc, char** argv)
{
  const long only = argc > 1 ? std::atol(argv[1]) : 0;
  struct SSize { unsigned int around, rings; };
  const SSize sizes[] = {{100, 50}, {316, 158}, {1000, 500}};
  std::printf("| triangles | steps | s/step | total s | peak MiB | L2 before | L2 after | flipped before | flipped after |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const SSize& size : sizes) {
    const long tris = long(size.around) * (2 * size.rings - 1);
    if (only > 0 && (tris < only / 2 || tris > only * 2))
      continue;
    CTalvoUV library;
    NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(size.around, size.rings));
    CSubMesh& island = library.GetMultiMesh().GetSubMesh(0);
    NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
    const CFVector start = CIsomap::GetPositions(island);
    const double l2Before = CIsomap::L2Stretch(island, start);
    const unsigned int flippedBefore = CIsomap::FlippedNB(island, start);
    CTaskOptimizeParams params(VP_ADDDEFAULT);
    params.Add("TriangleFlips", CRef(true));
    params.Add("BorderIntersections", CRef(true));
    params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
    unsigned int steps = 0;
    CTaskOptimize::Testing::SetIterationHook([&steps](const CSubMesh&, const CFVector&, unsigned int, double) { ++steps; });
    NBenchMemory::ResetPeakResident();
    std::vector<CIsomap::CGeoTri2> frames;
    CProgress progress;
    const auto begin = std::chrono::steady_clock::now();
    CTaskOptimize::DoIsomap(progress, library, island, params, frames);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const CFVector after = CIsomap::GetPositions(island);
    std::printf("| %u | %u | %.3f | %.2f | %.0f | %.4f | %.4f | %u | %u |\n", island.GetTrisNB(), steps,
                steps > 0 ? total / steps : 0.0, total, NBenchMemory::PeakResidentMiB(), l2Before,
                CIsomap::L2Stretch(island, after), flippedBefore, CIsomap::FlippedNB(island, after));
    std::fflush(stdout);
  }
  return 0;
}
