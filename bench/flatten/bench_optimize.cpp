// Isometric optimisation of hemispheres of about 10k, 100k and 1M triangles from their Tutte discs,
// with the flip and border keepers on, under the automatic stop and with "Iterations" 10: steps,
// time to the end of the first step (set-up and factorisation included), time per later step,
// total, peak memory (mesh included), area-weighted L2 stretch and flipped triangles before and
// after. Prints a table.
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
#include <vector>

using namespace NJIX;

int main(int argc, char** argv)
{
  const long only = argc > 1 ? std::atol(argv[1]) : 0;
  struct SSize { unsigned int around, rings; };
  const SSize sizes[] = {{100, 50}, {316, 158}, {1000, 500}};
  // "auto": the automatic stop; a number: that many "Iterations".
  const int runs[] = {0, 10};
  std::printf("| triangles | stop | steps | to step 1 s | s/step after | total s | peak MiB | L2 before | L2 after "
              "| flipped before | flipped after |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const SSize& size : sizes) {
    const long tris = long(size.around) * (2 * size.rings - 1);
    if (only > 0 && (tris < only / 2 || tris > only * 2))
      continue;
    for (const int iterations : runs) {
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
      if (iterations > 0)
        params.Add("Iterations", CRef(iterations));
      // Times at the end of every step: the first includes the set-up and the factorisation.
      using CClock = std::chrono::steady_clock;
      std::vector<CClock::time_point> stepEnds;
      CTaskOptimize::Testing::SetIterationHook(
        [&stepEnds](const CSubMesh&, const CFVector&, unsigned int, double) { stepEnds.push_back(CClock::now()); });
      NBenchMemory::ResetPeakResident();
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress progress;
      const CClock::time_point begin = CClock::now();
      CTaskOptimize::DoIsomap(progress, library, island, params, frames);
      const CClock::time_point end = CClock::now();
      auto seconds = [](CClock::time_point a, CClock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
      const std::size_t steps = stepEnds.size();
      const double first = steps > 0 ? seconds(begin, stepEnds[0]) : 0.0;
      const double perStep = steps > 1 ? seconds(stepEnds[0], stepEnds.back()) / double(steps - 1) : 0.0;
      const CFVector after = CIsomap::GetPositions(island);
      char stop[16];
      std::snprintf(stop, sizeof stop, iterations > 0 ? "%d" : "auto", iterations);
      std::printf("| %u | %s | %zu | %.2f | %.3f | %.2f | %.0f | %.4f | %.4f | %u | %u |\n", island.GetTrisNB(), stop,
                  steps, first, perStep, seconds(begin, end), NBenchMemory::PeakResidentMiB(), l2Before,
                  CIsomap::L2Stretch(island, after), flippedBefore, CIsomap::FlippedNB(island, after));
      std::fflush(stdout);
      CTaskOptimize::Testing::SetIterationHook({});
    }
  }
  return 0;
}
