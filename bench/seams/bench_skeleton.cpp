// Skeleton extraction by mesh contraction (CSkeletonExtraction::Do) on closed test meshes.
//
//   bench_skeleton [folder] [name...]     one child process per mesh and solve, as a table
//
// Meshes come from the shared test meshes (default: wingnut 6k, armadillo 29k, skull 100k,
// nefertiti-280k and nefertiti-1m triangles; .obj.xz files are decompressed once into a temporary
// folder, not timed) and are read by a minimal OBJ reader (v and f lines). Each run contracts the
// whole mesh as one island until the volume ratio is at most 1e-4. Solves: "factorised" (L² formed
// once, one Cholesky factorisation per iteration for the three coordinates, the symbolic analysis
// kept) and "fresh" (Kᵀ assembled, KᵀK formed and factorised by LU for each coordinate, the plain
// form; skipped above 150k triangles). Times are wall clock, the median of 3 runs (1 above 500k
// triangles), with the split into setup (weights, L²), solves and updates (attraction weights,
// volume). BENCH_SKELETON_NO_FRESH=1 in the environment skips the plain form. Peak is the child
// process's resident high-water mark, mesh included.
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "lib/core/CLibStatus.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/seams/CSkeletonExtraction.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace NJIX;

namespace {

namespace fs = std::filesystem;
using CClock = std::chrono::steady_clock;

double Since(CClock::time_point start)
{
  return std::chrono::duration<double>(CClock::now() - start).count();
}

using NBenchFiles::Decompress;

// Points and polygons of an OBJ file (v and f lines; f corners as v, v/t or v/t/n, one-based).
bool ReadOBJ(const fs::path& path, std::vector<CVector3>& points, std::vector<CMVector<4u, unsigned int>>& polygons)
{
  std::ifstream file(path);
  if (!file)
    return false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() > 2 && line[0] == 'v' && line[1] == ' ') {
      std::istringstream in(line.substr(2));
      CVector3 p;
      in >> p.x >> p.y >> p.z;
      points.push_back(p);
    } else if (line.size() > 2 && line[0] == 'f' && line[1] == ' ') {
      std::istringstream in(line.substr(2));
      CMVector<4u, unsigned int> corners;
      for (std::string corner; in >> corner;)
        corners.push_back(unsigned(std::stoul(corner.substr(0, corner.find('/')))) - 1u);
      polygons.push_back(corners);
    }
  }
  return !points.empty();
}

struct SRun
{
  double seconds = 0.0;
  unsigned int iterations = 0;
  double ratio = 0.0;
  bool ok = false;
  CSkeletonExtraction::CTimes times;
};

// One child: the mesh, then the runs; prints one table row.
int RunChild(const std::string& name, const fs::path& obj, CSkeletonExtraction::ESolve solve)
{
  std::vector<CVector3> points;
  std::vector<CMVector<4u, unsigned int>> polygons;
  if (!ReadOBJ(obj, points, polygons)) {
    std::printf("| %s | cannot read |\n", name.c_str());
    return 1;
  }
  CMultiMeshUV mesh;
  {
    CProgress progress;
    mesh.Import(progress, points, polygons);
  }
  if (mesh.GetSubMeshsNB() == 0)
    return 1;
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int repeats = island.GetTrisNB() > 500000 ? 1 : 3;
  std::vector<SRun> runs;
  for (unsigned int r = 0; r < repeats; ++r) {
    CSkeletonExtraction skeleton;
    skeleton.SetSolve(solve);
    CProgress progress;
    const CClock::time_point start = CClock::now();
    SRun run;
    run.ok = skeleton.Do(island, progress, 0);
    run.seconds = Since(start);
    run.iterations = skeleton.GetIterationsNB();
    run.ratio = skeleton.GetVolumeRatio();
    run.times = skeleton.GetTimes();
    runs.push_back(run);
  }
  std::sort(runs.begin(), runs.end(), [](const SRun& a, const SRun& b) { return a.seconds < b.seconds; });
  const SRun& median = runs[runs.size() / 2];
  std::printf("| %s | %u | %u | %s | %u | %.2e | %s | %.2f | %.2f / %.2f / %.2f | %.0f |\n", name.c_str(),
              island.GetTrisNB(), island.GetVertsNB(),
              solve == CSkeletonExtraction::ESolve::Factorised ? "factorised" : "fresh", median.iterations,
              median.ratio, median.ok ? "yes" : "no", median.seconds, median.times.setup, median.times.solve,
              median.times.update, NBenchMemory::PeakResidentMiB());
  std::fflush(stdout);
  return 0;
}

}

int main(int argc, char** argv)
{
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i)
    names.emplace_back(argv[i]);
  if (names.empty())
    names = {"wingnut", "armadillo", "skull", "nefertiti-280k", "nefertiti-1m"};

  const bool skipFresh = std::getenv("BENCH_SKELETON_NO_FRESH") != nullptr;
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_skeleton_" + std::to_string(getpid()));
  fs::create_directories(work);
  std::printf("| mesh | triangles | vertices | solve | iterations | volume ratio | done | time (s) | setup / solves / "
              "updates (s) | peak (MiB) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const std::string& name : names) {
    fs::path obj = folder / (name + ".obj");
    if (!fs::exists(obj)) {
      const fs::path packed = folder / (name + ".obj.xz");
      obj = work / (name + ".obj");
      if (!fs::exists(packed) || !Decompress(packed, obj)) {
        std::printf("| %s | missing |\n", name.c_str());
        continue;
      }
    }
    const auto size = fs::file_size(obj);
    for (const auto solve : {CSkeletonExtraction::ESolve::Factorised, CSkeletonExtraction::ESolve::Fresh}) {
      // The plain form takes minutes and gigabytes above 150k triangles (about 9 MB of OBJ).
      if (solve == CSkeletonExtraction::ESolve::Fresh && (size > 9'000'000 || skipFresh))
        continue;
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0)
        _exit(RunChild(name, obj, solve));
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  fs::remove_all(work);
  return 0;
}
