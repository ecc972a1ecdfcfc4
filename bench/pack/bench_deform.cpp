// A drag of the deform task with real-time optimisation, on hemispheres of about 10k, 100k and 1M
// triangles laid flat by their Tutte discs: the vertices of a patch at the border are selected and
// dragged by a growing translation in 12 steps, each step relaxing the island with "Iterations" 0
// (one solve), 1 (two solves) or 3. Times of Do, of the first step (factorisation included) and the median of the
// later steps (factorisation kept), factorisations over the drag, peak memory (mesh included) and
// flipped triangles at the end. Prints a table.
//
// Each size runs twice: with the library's worker threads (wall-clock times), and on one thread
// (the calling thread's CPU time), the figure that holds on a machine shared with other work. The
// BLAS under the solver keeps the library's own pinning (one thread) in both, as in the program.
//
//   bench_deform            10k and 100k
//   bench_deform N          only the islands of about N triangles (10000, 100000 or 1000000)
//
// For profiling: BENCH_DEFORM_STEPS=k drags in k steps, BENCH_DEFORM_ITERATIONS=i runs only
// "Iterations" i, BENCH_DEFORM_SINGLE=1 only the one-thread runs, BENCH_DEFORM_THREADED=1 only the
// runs with the worker threads.

#include "bench/BenchMemory.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CTaskDeform.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;

// Wall-clock or this thread's CPU time, in milliseconds.
double Now(bool cpu)
{
  if (!cpu)
    return std::chrono::duration<double, std::milli>(CClock::now().time_since_epoch()).count();
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return 1e3 * double(ts.tv_sec) + 1e-6 * double(ts.tv_nsec);
}

CRef Translation(double tx, double ty)
{
  return CRef(CMatrix3(1, 0, tx, 0, 1, ty, 0, 0, 1));
}

}

int main(int argc, char** argv)
{
  const long only = argc > 1 ? std::atol(argv[1]) : 0;
  const char* stepsEnv = std::getenv("BENCH_DEFORM_STEPS");
  const char* iterEnv = std::getenv("BENCH_DEFORM_ITERATIONS");
  const bool singleOnly = std::getenv("BENCH_DEFORM_SINGLE") != nullptr;
  const bool threadedOnly = std::getenv("BENCH_DEFORM_THREADED") != nullptr;
  struct SSize { unsigned int around, rings; };
  const SSize sizes[] = {{100, 50}, {316, 158}, {1000, 500}};
  const int iterationRuns[] = {0, 1, 3};
  const int steps = stepsEnv ? std::max(2, std::atoi(stepsEnv)) : 12;
  std::printf("| triangles | threads | clock | iterations | Do ms | step 1 ms | later steps ms (median) "
              "| slowest later ms | factorisations | peak MiB | flipped after |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const SSize& size : sizes) {
    const long tris = long(size.around) * (2 * size.rings - 1);
    if (only > 0 ? (tris < only / 2 || tris > only * 2) : tris > 200000)
      continue;
    for (const bool single : {false, true})
    for (const int iterations : iterationRuns) {
      if ((singleOnly && !single) || (threadedOnly && single) || (iterEnv && std::atoi(iterEnv) != iterations))
        continue;
      NParallel::Testing::ForcedThreads() = single ? 1u : 0u;
      NSparseDirect::SetBlasThreads(1);
      CTalvoUV library;
      {
        CRef init(VT_TABLE);
        init->Add("UndoHistorySize", CRef(4));
        CDataRepport report;
        library.Do(CRef(new CTaskInit(init)), report);
      }
      NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(size.around, size.rings));
      CSubMesh& island = library.GetMultiMesh().GetSubMesh(0);
      NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
      // The patch: vertices within 0.15 of the border point (1, 0).
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        const CVector3& uv = island.GetVert(v).GetUVW();
        if ((uv - CVector3(1, 0, 0)).Norm() < 0.15)
          island.GetVert(v).SetProperty(CVertexUV::PROPERTY_SELECTED);
      }

      CRef optimize(VT_TABLE);
      optimize->Add("Iterations", CRef(iterations));
      optimize->Add("TriangleFlips", CRef(true));
      CRef params(VT_TABLE);
      params->Add("PrimType", CRef(std::string("Vertex")));
      params->Add("Optimize", optimize);
      params->Add("ApplyOptimizeOnUpdate", CRef(true));
      NBenchMemory::ResetPeakResident();
      CRef taskRef(new CTaskDeform(params));
      auto& task = dynamic_cast<CTaskDeform&>(*taskRef);
      CDataRepport report;
      const double begin = Now(single);
      library.Do(taskRef, report);
      const double afterDo = Now(single);
      std::vector<double> times;
      for (int k = 1; k <= steps; ++k) {
        const double start = Now(single);
        library.Update(report, Translation(0.01 * k, 0.005 * k));
        times.push_back(Now(single) - start);
      }
      library.EndDo(report, CRef());
      std::vector<double> later(times.begin() + 1, times.end());
      std::sort(later.begin(), later.end());
      std::printf("| %u | %s | %s | %d | %.1f | %.1f | %.1f | %.1f | %u | %.0f | %u |\n", island.GetTrisNB(),
                  single ? "1" : "all", single ? "thread CPU" : "wall", iterations, afterDo - begin, times.front(), later[later.size() / 2], later.back(),
                  task.FactorisationsNB(), NBenchMemory::PeakResidentMiB(),
                  CIsomap::FlippedNB(island, CIsomap::GetPositions(island)));
      std::fflush(stdout);
    }
  }
  return 0;
}
