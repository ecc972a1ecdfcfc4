// The pack task on the islands of the seamed test meshes, as they come: each mesh is read with
// its UV layout, every island is packed with its own scale into the unit tile, and the result is
// measured: time of the pack (processor time of this thread, median of the runs; "pack s" the
// task's work alone, "with undo s" the whole run through the library with the task's before and
// after UV snapshots), coverage (UV area inside the unit square), pixels two islands share on a
// 2048 x 2048 raster, and UVs outside the tile less its margin. Two settings: the defaults of the task and of the root group, and
// rotations every 90 degrees with 4 trials. Prints one table; the .xz files are decompressed once,
// outside the timed part. Usage: bench_pack [seamed meshes folder [name part of the meshes to run]].
// BENCH_PACK_HASH=1 adds, per row, a hash of every UVW's bytes after the last run, so that two
// builds can be shown to pack to the same bits.

#include "bench/BenchMemory.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/pack/CTaskPack.h"
#include "tests/lib/pack/PackMeasures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

double ThreadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

// FNV-1a over the bytes of every vertex's UVW, in vertex order.
std::uint64_t UVHash(const CMultiMeshUV& mesh)
{
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& uvw = mesh.GetVert(v).GetUVW();
    const double coords[3] = {uvw.x, uvw.y, uvw.z};
    unsigned char bytes[sizeof coords];
    std::memcpy(bytes, coords, sizeof coords);
    for (const unsigned char byte : bytes)
      hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash;
}

struct SSetting
{
  const char* name;
  CRef params;
};

std::vector<SSetting> Settings()
{
  CRef defaults(VT_TABLE);
  defaults->Add("Translate", CRef(true));
  CRef rotations(VT_TABLE);
  rotations->Add("Translate", CRef(true));
  rotations->Add("Rotate.Min", CRef(0.0));
  rotations->Add("Rotate.Max", CRef(360.0));
  rotations->Add("Rotate.Step", CRef(90.0));
  rotations->Add("MaxMutations", CRef(4));
  return {{"defaults", defaults}, {"90deg-x4", rotations}};
}

struct SRow
{
  double packSeconds = 0.0;
  double seconds = 0.0;
  double coverage = 0.0;
  std::size_t overlaps = 0;
  std::size_t outside = 0;
  double peakMiB = 0.0;
};

}

int main(int argc, char** argv)
{
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : NPackMeasures::SeamedFolder();
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_pack_" + std::to_string(getpid()));
  fs::create_directories(work);
  const char* const files[] = {"boat.obj.xz",     "torus.obj.xz", "wingnut.obj.xz",     "spot_low_resolution.obj.xz",
                               "armadillo.obj.xz", "skull.obj.xz", "nefertiti-1m.obj.xz"};
  const std::vector<SSetting> settings = Settings();
  const char* const hashEnv = std::getenv("BENCH_PACK_HASH");
  const bool hashes = hashEnv != nullptr && std::strcmp(hashEnv, "0") != 0;
  std::vector<std::vector<double>> coverages(settings.size());

  std::printf("%-20s %7s %8s %-9s %7s %12s %9s %8s %8s %8s\n", "mesh", "islands", "tris", "setting", "pack s",
              "with undo s", "coverage", "overlap", "outside", "peak MB");
  for (const char* file : files) {
    const fs::path source = folder / file;
    if (!fs::exists(source) || (argc > 2 && std::string(file).find(argv[2]) == std::string::npos))
      continue;
    const std::string obj = NPackMeasures::Decompress(source, work);
    if (obj.empty()) {
      std::printf("%s: cannot decompress\n", file);
      continue;
    }
    CTalvoUV library;
    const std::string error = NPackMeasures::LoadSeamed(obj, library.GetMultiMesh());
    fs::remove(obj);
    if (!error.empty()) {
      std::printf("%s: %s\n", file, error.c_str());
      continue;
    }
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(2));
    library.Do(CRef(new CTaskInit(init)), report);
    library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);

    CMultiMeshUV& mesh = library.GetMultiMesh();
    std::vector<CVector3> start;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      start.push_back(mesh.GetVert(v).GetUVW());
    const double margin = mesh.GetDouble("RootGroup.TopoStable.Pack.MarginSize");
    const CBox2D inner(margin, 1.0 - margin, margin, 1.0 - margin);
    const std::string name = fs::path(file).stem().stem().string();
    const int runs = mesh.GetTrisNB() > 200000 ? 3 : 5;

    for (std::size_t s = 0; s < settings.size(); ++s) {
      std::vector<double> seconds;
      std::vector<double> packSeconds;
      SRow row;
      const auto restart = [&] {
        for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
          mesh.GetVert(v).SetUVW(start[v]);
      };
      for (int run = 0; run < runs; ++run) {
        restart();
        CTaskPack task(settings[s].params);
        const double packBegin = ThreadSeconds();
        task.Task(library, task.GetRef("Params"));
        packSeconds.push_back(ThreadSeconds() - packBegin);
      }
      for (int run = 0; run < runs; ++run) {
        restart();
        const NBenchMemory::CPeakAboveStart above;
        const double begin = ThreadSeconds();
        library.Do(CRef(new CTaskPack(settings[s].params)), report);
        seconds.push_back(ThreadSeconds() - begin);
        row.peakMiB = std::max(row.peakMiB, above.MiB());
      }
      row.seconds = Median(seconds);
      row.packSeconds = Median(packSeconds);
      row.coverage = NPackMeasures::AreaInside(mesh, CBox2D(0, 1, 0, 1));
      row.overlaps = NPackMeasures::OverlappingPixels(mesh, 2048);
      row.outside = NPackMeasures::UVsOutside(mesh, inner);
      coverages[s].push_back(row.coverage);
      std::printf("%-20s %7u %8u %-9s %7.3f %12.3f %9.3f %8zu %8zu %8.1f\n", name.c_str(), mesh.GetSubMeshsNB(),
                  mesh.GetTrisNB(), settings[s].name, row.packSeconds, row.seconds, row.coverage, row.overlaps,
                  row.outside, row.peakMiB);
      if (hashes)
        std::printf("  UV hash %016llx\n", static_cast<unsigned long long>(UVHash(mesh)));
      std::fflush(stdout);
    }
  }
  for (std::size_t s = 0; s < settings.size(); ++s)
    std::printf("median coverage, %s: %.3f\n", settings[s].name, Median(coverages[s]));
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
