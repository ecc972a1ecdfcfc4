// Unfold and optimise every island of real meshes whose UV islands serve as given seams (the
// seamed test meshes), through the library's tasks, and measure the result.
//
//   bench_unfold [folder of seamed meshes] [file names...]
//
// Each .obj.xz is decompressed once into a temporary folder (not timed). Per file, stages: the OBJ
// read (CMeshIOOBJ), the import (the library mesh from the first UV set's corners: one vertex per
// UV id, so the UV seams are the mesh's seams; UVs start as the file's), the unfold task
// ("TriangleFlips" and "BorderIntersections" on, "DisableOptimize": angles, position solve and the
// keeper from the convex start), then the optimise task with the same two switches. Figures after
// each stage, over all islands: area-weighted L2 stretch (CIsomap::L2Stretch per island, the
// island scaled to its 3D area; combined as sqrt(Σ A3 L2² / Σ A3)), flipped triangles, islands
// whose triangles overlap each other (NGeoTopoOverlaps::TriOverlaps) and islands whose solve
// failed (left as they were). Islands with handles (genus above 0) and closed islands are counted
// apart; the optimise task runs once over the discs and once over the other islands, so that each
// kind's time shows. Peak is the process's resident high-water mark during the file (reset before
// each file). The unfold's stages are summed over all threads and, on the next line, over the
// task's own thread alone (its critical path); its convex starts and the border barrier relaxes
// run from them are counted too. BENCH_UNFOLD_ISLANDS=1 in the environment also lists the largest islands and every
// island whose L2 exceeds 1.02 or whose triangles overlap. BENCH_UNFOLD_OBJ=<folder> writes each
// result as <folder>/<name>.obj (v, vt, f v/vt), every island's UVs scaled to its 3D area, for
// ../shared/tools/uvmetrics.py. BENCH_UNFOLD_CACHE=<folder> keeps each file's unfolded UVs as
// <folder>/<name>.uv and takes them from there on later runs instead of unfolding (unfold time 0),
// so the optimise stage can be measured alone. BENCH_UNFOLD_REPEAT=<n> runs each file n times in
// the one process (read, import, unfold and optimise each time), for medians and profiles.
// BENCH_UNFOLD_RSS=<ms> samples the resident set every <ms> and prints each stage's highest and a
// timeline; BENCH_UNFOLD_RSS=<ms>,heap adds the heap's bytes in use beside it.
// BENCH_UNFOLD_UVW=<folder> writes the final UVWs of every vertex as raw doubles,
// <folder>/<name>.uvw, for byte comparisons of two builds. The resident set after the read and
// after the import is printed first: the bench holds the file's CMeshIO for the whole run, as the
// program's library does for the export. BENCH_UNFOLD_IMPORT=task reads and imports through the
// import task instead (the read's figure then holds both), to compare with what the program holds.
// BENCH_UNFOLD_ROAD=1 sends the unfold and the optimise as the unwrap panel's U and O do with the
// default preferences and every island selected: the unfold with its isometric finish, the
// optimise with Keep Metric, over every island in one task.

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "lib/core/CLibStatus.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "bench/BenchMeshes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Processor time of the calling thread, which runs the tasks: their critical path on a machine
// whose other threads are busy.
double ThreadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

enum class EKind { Disc, Holed, Handles, Closed };

// Genus from the Euler characteristic and the border loops (no fill-in polygons at import).
EKind KindOf(const CSubMesh& island)
{
  const auto loops = long(island.GetStartFrontierEdgeSubIDs().size());
  if (loops == 0 || !island.IsOpen())
    return EKind::Closed;
  const long euler = long(island.GetVertsNB()) - long(island.GetEdgesNB()) + long(island.GetTrisNB());
  if ((2 - euler - loops) / 2 > 0)
    return EKind::Handles;
  return loops > 1 ? EKind::Holed : EKind::Disc;
}

struct SFigures
{
  double l2Sum = 0.0, areaSum = 0.0;
  unsigned int flipped = 0, overlapping = 0, islands = 0;
  double L2() const { return areaSum > 0.0 ? std::sqrt(l2Sum / areaSum) : 0.0; }
};

struct SMeasure
{
  SFigures disc, holed, handles;
  unsigned int closed = 0;
};

SMeasure Measure(const CMultiMeshUV& mesh, const std::vector<EKind>& kinds)
{
  SMeasure out;
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const CSubMesh& island = mesh.GetSubMesh(i);
    if (kinds[i] == EKind::Closed) {
      ++out.closed;
      continue;
    }
    SFigures& f = kinds[i] == EKind::Disc ? out.disc : kinds[i] == EKind::Holed ? out.holed : out.handles;
    const CFVector x = CIsomap::GetPositions(island);
    const double area = island.GetDouble("Area3D");
    const double l2 = CIsomap::L2Stretch(island, x);
    f.l2Sum += area * l2 * l2;
    f.areaSum += area;
    f.flipped += CIsomap::FlippedNB(island, x);
    const auto overlaps = NGeoTopo::MeshTools::TriOverlaps(island, false, 64);
    if (!overlaps.empty()) {
      ++f.overlapping;
      if (std::getenv("BENCH_UNFOLD_ISLANDS") != nullptr) {
        std::printf("      island %u: %u tris, %zu overlapping, L2 %.4g, border crosses %d\n", i, island.GetTrisNB(), overlaps.size(), CIsomap::L2Stretch(island, x), int(NInjectiveRelax::Crosses(island, x)));
        if (std::getenv("BENCH_UNFOLD_DIAG")) {
          const auto corners = CIsomap::TriCorners(island);
          std::vector<double> sum(island.GetVertsNB(), 0.0);
          double minArea = 1e300;
          for (const auto& c : corners)
            for (unsigned int k = 0; k < 3; ++k) {
              const unsigned a = c[k], b = c[(k + 1) % 3], e = c[(k + 2) % 3];
              const double ux = x[2 * b] - x[2 * a], uy = x[2 * b + 1] - x[2 * a + 1], vx = x[2 * e] - x[2 * a], vy = x[2 * e + 1] - x[2 * a + 1];
              sum[a] += std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
              if (k == 0) minArea = std::min(minArea, 0.5 * (ux * vy - uy * vx));
            }
          for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
            if (sum[v] > 2.0 * M_PI - 1e-6 && !island.IsInteriorVertex(v))
              std::printf("        border vertex %u angle sum %.9f\n", v, sum[v]);
            else if (island.IsInteriorVertex(v) && std::fabs(sum[v] - 2.0 * M_PI) > 1e-6)
              std::printf("        interior vertex %u angle sum %.9f\n", v, sum[v]);
          for (const auto t : overlaps) {
            const unsigned lt = island.GetTriSubIDFromGlobID(unsigned(t));
            std::printf("        overlapping tri %u corners %u %u %u\n", lt, corners[lt][0], corners[lt][1], corners[lt][2]);
          }
          std::printf("        min area %.3g\n", minArea);
        }
      }
    }
    ++f.islands;
    if (std::getenv("BENCH_UNFOLD_ISLANDS") != nullptr && (l2 > 1.02 || std::isnan(l2)))
      std::printf("      island %u: %u tris %u verts %u edges %zu loops, L2 %.4g, flips %u\n", i, island.GetTrisNB(),
                  island.GetVertsNB(), island.GetEdgesNB(), island.GetStartFrontierEdgeSubIDs().size(), l2,
                  CIsomap::FlippedNB(island, x));
  }
  return out;
}

unsigned int FailedNB(const CRef& output, const char* key)
{
  return output && output->Exists(key) ? unsigned(output->GetInts(key).size()) : 0u;
}

void PrintFigures(const char* stage, const SMeasure& m)
{
  const auto print = [](const char* kind, const SFigures& f) {
    std::printf(" | %s %4u: L2 %.6g flips %u self-overlapping %u", kind, f.islands, f.L2(), f.flipped, f.overlapping);
  };
  std::printf("    %-9s", stage);
  print("discs", m.disc);
  print("discs with holes", m.holed);
  print("handles", m.handles);
  std::printf(" | closed %u\n", m.closed);
}

// The mesh with every island's UVs scaled about the origin to the island's 3D area.
void WriteOBJ(const CMultiMeshUV& mesh, const fs::path& path)
{
  std::vector<double> scale(mesh.GetVertsNB(), 1.0);
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const CSubMesh& island = mesh.GetSubMesh(i);
    const double area = CIsomap::ComputeArea(island, CIsomap::GetPositions(island));
    const double s = area > 0.0 ? std::sqrt(island.GetDouble("Area3D") / area) : 1.0;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      scale[island.GetVertGlobID(v)] = s;
  }
  NBenchMeshes::WriteOBJ(mesh, path, &scale, 10);
}

// BENCH_UNFOLD_RSS=<ms>[,heap][,every=<ms>]: the resident set sampled every <ms> over the file, tagged
// by stage, printed one sample per 500 ms (or per the given every).
std::unique_ptr<NBenchMemory::CResidentSampler> NewSampler()
{
  const char* rss = std::getenv("BENCH_UNFOLD_RSS");
  if (rss == nullptr)
    return nullptr;
  const unsigned int period = unsigned(std::max(1, std::atoi(rss)));
  // Where the unfold's thread is: its stage and the island it lays out.
  const auto probe = [] {
    static const char* const stages[] = {"copies", "angles", "positions", "convex starts", "keeper", "finish"};
    const int stage = CTaskUnfold::Testing::TaskThreadStage();
    const int island = CTaskUnfold::Testing::TaskThreadIsland();
    std::string where = island >= 0 ? "island " + std::to_string(island) : std::string();
    if (stage >= 0 && stage < 6)
      where += std::string(where.empty() ? "" : " ") + stages[stage];
    return where;
  };
  return std::make_unique<NBenchMemory::CResidentSampler>(period, std::strstr(rss, "heap") != nullptr, probe);
}

void RunFile(const std::string& name, const fs::path& obj)
{
  NBenchMemory::ResetPeakResident();
  const auto sampler = NewSampler();
  const auto phase = [&](const char* tag) {
    if (sampler)
      sampler->Phase(tag);
  };
  CTalvoUV library;
  CDataRepport report;
  NBenchMeshes::Init(library, 1);
  phase("read");
  auto start = CClock::now();
  // BENCH_UNFOLD_IMPORT=task: the file read and imported by the import task, as the program
  // does: the library keeps the file's arrays for the export (its CMeshIO) and builds the UV set's
  // mesh from the 3D mesh.
  const bool importTask = std::getenv("BENCH_UNFOLD_IMPORT") != nullptr &&
                          std::strcmp(std::getenv("BENCH_UNFOLD_IMPORT"), "task") == 0;
  CMeshIO io;
  if (importTask) {
    CRef params(VT_TABLE);
    params->Add("File.Path", CRef(obj.string()));
    params->Add("File.XYZUVW", CRef(true));
    library.Do(CRef(new CTaskImport(params)), report);
    if (library.GetMultiMesh().GetVertsNB() == 0) {
      std::printf("%s: cannot import\n", name.c_str());
      return;
    }
  } else if (io.LoadOBJFile(obj.c_str(), NGeo::UP_AXIS::y) != 0 || io.GetUVSetsNB() == 0) {
    std::printf("%s: cannot read\n", name.c_str());
    return;
  }
  const double readSec = Since(start);
  const double readMiB = NBenchMemory::StatusKB("VmRSS:") / 1024.0;

  phase("import");
  start = CClock::now();
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (!importTask)
    NBenchMeshes::ImportFirstUVSet(mesh, io);
  const double importSec = Since(start);
  std::printf("    resident after the read %.0f MiB, after the import %.0f MiB%s\n", readMiB,
              NBenchMemory::StatusKB("VmRSS:") / 1024.0, importTask ? " (import task: both in the read)" : "");

  if (std::getenv("BENCH_UNFOLD_ISLANDS") != nullptr) {
    std::vector<std::pair<unsigned int, unsigned int>> sizes;
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
      sizes.emplace_back(mesh.GetSubMesh(i).GetTrisNB(), i);
    std::sort(sizes.rbegin(), sizes.rend());
    std::printf("    largest islands (triangles, id):");
    for (std::size_t i = 0; i < sizes.size() && i < 12; ++i)
      std::printf(" %u (%u)", sizes[i].first, sizes[i].second);
    std::printf("\n");
  }
  std::vector<EKind> kinds;
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
    kinds.push_back(KindOf(mesh.GetSubMesh(i)));

  // BENCH_UNFOLD_ROAD: the unfold and the optimise with the lines the unwrap panel's U and O send
  // with the default preferences, every island selected (its finish on, Keep Metric on), the
  // optimise as one task over every island.
  const bool road = std::getenv("BENCH_UNFOLD_ROAD") != nullptr;
  CRef unfoldParams(VT_TABLE);
  if (road) {
    unfoldParams->Add("StopIfZeroMix", CRef(false));
    unfoldParams->Add("Mix", CRef(1.0));
    unfoldParams->Add("RoomSpace", CRef(0.0));
    unfoldParams->Add("MinAngle", CRef(1e-05));
    unfoldParams->Add("PreIterations", CRef(5));
    unfoldParams->Add("StopIfOutOFDomain", CRef(false));
    unfoldParams->Add("PinMapName", CRef(std::string("Pin")));
  }
  unfoldParams->Add("TriangleFlips", CRef(true));
  unfoldParams->Add("BorderIntersections", CRef(true));
  // BENCH_UNFOLD_FINISH: the unfold's own isometric finish too (as the command runs it).
  unfoldParams->Add("DisableOptimize", CRef(std::getenv("BENCH_UNFOLD_FINISH") == nullptr && !road));
  CTaskUnfold::Testing::ResetCounters();
  // BENCH_UNFOLD_AHEAD=<MiB>: the budget of a large island's walk ahead (0: none goes ahead).
  if (const char* ahead = std::getenv("BENCH_UNFOLD_AHEAD"))
    CTaskUnfold::Testing::SetWalkAheadBudget(std::size_t(std::max(0, std::atoi(ahead))) << 20);
  // BENCH_UNFOLD_LATER=0: a large island's isometric finish on the task's thread, not on the pool
  // beside the islands after it.
  if (const char* later = std::getenv("BENCH_UNFOLD_LATER"))
    CTaskUnfold::Testing::SetFinishesLater(std::atoi(later) != 0);
  // BENCH_UNFOLD_SUBSPACE=0: the border relax's Newton steps along Newton's direction alone.
  if (const char* subspace = std::getenv("BENCH_UNFOLD_SUBSPACE"))
    NInjectiveRelax::Testing::SubspaceSteps() = std::atoi(subspace) != 0;
  // BENCH_UNFOLD_COLLAPSE=<share>: the share of the way to the first collapse the border relax's
  // Newton steps first try; BENCH_UNFOLD_JITTER=<seed>: its starts moved by a relative 1e-12.
  if (const char* share = std::getenv("BENCH_UNFOLD_COLLAPSE"))
    NInjectiveRelax::Testing::NewtonCollapseShare() = std::atof(share);
  if (const char* seed = std::getenv("BENCH_UNFOLD_JITTER"))
    NInjectiveRelax::Testing::StartJitter() = std::strtoull(seed, nullptr, 10);
  // BENCH_UNFOLD_EXCESS=0: the border relax goes on where it creeps far above an isometry.
  if (const char* excess = std::getenv("BENCH_UNFOLD_EXCESS"))
    NInjectiveRelax::Testing::ExcessStop() = std::atoi(excess) != 0;
  phase("unfold");
  start = CClock::now();
  const double unfoldThreadStart = ThreadSeconds();
  CRef unfoldOut;
  const char* cacheFolder = std::getenv("BENCH_UNFOLD_CACHE");
  const fs::path cache = cacheFolder ? fs::path(cacheFolder) / (name + ".uv") : fs::path();
  std::vector<double> uvs;
  if (cacheFolder && fs::exists(cache) && fs::file_size(cache) == mesh.GetVertsNB() * 2 * sizeof(double)) {
    uvs.resize(std::size_t(mesh.GetVertsNB()) * 2);
    std::ifstream(cache, std::ios::binary).read(reinterpret_cast<char*>(uvs.data()), std::streamsize(uvs.size() * sizeof(double)));
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      mesh.GetVert(v).SetUVWNoVersionIncrement(uvs[2 * v], uvs[2 * v + 1], 0.0);
    mesh.IncrementUVCoords();
  } else {
    unfoldOut = library.Do(CRef(new CTaskUnfold(unfoldParams)), report);
    if (cacheFolder) {
      for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
        uvs.push_back(mesh.GetVert(v).x());
        uvs.push_back(mesh.GetVert(v).y());
      }
      std::ofstream(cache, std::ios::binary).write(reinterpret_cast<const char*>(uvs.data()), std::streamsize(uvs.size() * sizeof(double)));
    }
  }
  const double unfoldSec = unfoldOut ? Since(start) : 0.0;
  const double unfoldThreadSec = unfoldOut ? ThreadSeconds() - unfoldThreadStart : 0.0;
  phase("measure");
  const SMeasure afterUnfold = Measure(mesh, kinds);
  const double peakUnfold = NBenchMemory::PeakResidentMiB();
  CRef optimizeParams(VT_TABLE);
  if (road) {
    optimizeParams->Add("Mix", CRef(1.0));
    optimizeParams->Add("AngleDistanceMix", CRef(1.0));
    optimizeParams->Add("RoomSpace", CRef(0.0));
    optimizeParams->Add("MinAngle", CRef(1e-05));
  }
  optimizeParams->Add("TriangleFlips", CRef(true));
  optimizeParams->Add("BorderIntersections", CRef(true));
  if (road) {
    optimizeParams->Add("KeepMetric", CRef(true));
    optimizeParams->Add("PinMapName", CRef(std::string("Pin")));
  }
  // The discs first, then the other islands, each through one task: the time of each kind.
  std::vector<int> discIDs, otherIDs;
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
    (kinds[i] == EKind::Disc ? discIDs : otherIDs).push_back(int(i));
  unsigned int optimizeFailed = 0;
  double optimizeDiscSec = 0.0;
  start = CClock::now();
  const double optimizeThreadStart = ThreadSeconds();
  phase("optimise discs");
  if (road) {
    std::vector<int> all;
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
      all.push_back(int(i));
    discIDs.clear();
    otherIDs = all;
  }
  if (!discIDs.empty()) {
    optimizeParams->Add("IDs", CRef(discIDs));
    optimizeFailed += FailedNB(library.Do(CRef(new CTaskOptimize(optimizeParams)), report), "OptimizeFailedIslandIDs");
    optimizeDiscSec = Since(start);
  }
  phase("optimise others");
  if (!otherIDs.empty()) {
    optimizeParams->Add("IDs", CRef(otherIDs));
    optimizeFailed += FailedNB(library.Do(CRef(new CTaskOptimize(optimizeParams)), report), "OptimizeFailedIslandIDs");
  }
  const double optimizeSec = Since(start);
  const double optimizeThreadSec = ThreadSeconds() - optimizeThreadStart;
  const double peak = NBenchMemory::PeakResidentMiB();
  phase("measure");
  const SMeasure afterOptimize = Measure(mesh, kinds);
  if (sampler) {
    sampler->Stop();
    const char* every = std::strstr(std::getenv("BENCH_UNFOLD_RSS"), "every=");
    sampler->Print(every != nullptr ? unsigned(std::max(1, std::atoi(every + 6))) : 500u);
  }

  std::printf("%-22s tris %8u islands %5u | read %6.2f s import %6.2f s unfold %6.2f s optimise %6.2f s "
              "(unfold+optimise %6.2f s) | peak %6.0f MB | failed unfold %u optimise %u\n",
              name.c_str(), mesh.GetTrisNB(), mesh.GetSubMeshsNB(), readSec, importSec, unfoldSec, optimizeSec,
              unfoldSec + optimizeSec, peak, FailedNB(unfoldOut, "UnfoldFailedIslandIDs"),
              optimizeFailed);
  std::printf("    task thread: unfold %.3f s, optimise %.3f s\n", unfoldThreadSec, optimizeThreadSec);
  std::printf("    peak by the end of the unfold %.0f MB\n", peakUnfold);
  std::printf("    unfold stages: hole-filled copies %.2f s, angles %.2f s, positions %.2f s, convex starts %.2f s, "
              "keeper %.2f s\n",
              CTaskUnfold::Testing::StageSeconds(0), CTaskUnfold::Testing::StageSeconds(1),
              CTaskUnfold::Testing::StageSeconds(2),
              CTaskUnfold::Testing::StageSeconds(3), CTaskUnfold::Testing::StageSeconds(4));
  std::printf("    of which on the task thread: hole-filled copies %.2f s, angles %.2f s, positions %.2f s, convex "
              "starts %.2f s, keeper %.2f s\n",
              CTaskUnfold::Testing::TaskThreadStageSeconds(0), CTaskUnfold::Testing::TaskThreadStageSeconds(1),
              CTaskUnfold::Testing::TaskThreadStageSeconds(2),
              CTaskUnfold::Testing::TaskThreadStageSeconds(3), CTaskUnfold::Testing::TaskThreadStageSeconds(4));
  std::printf("    convex starts %u, barrier relaxes from them %u, walks ahead %u, smaller islands beside them %u, "
              "whole relaxes beside the rounds %u (taken %u)\n",
              CTaskUnfold::Testing::ConvexStartsNB(), CTaskUnfold::Testing::BarrierRelaxesNB(),
              CTaskUnfold::Testing::WalksAheadNB(), CTaskUnfold::Testing::PooledBesideWalksNB(),
              CTaskUnfold::Testing::WholeRelaxesAheadNB(), CTaskUnfold::Testing::WholeRelaxesAheadTakenNB());
  std::printf("    regions whose turned tip was not tried again %u\n", NInjectiveRelax::Testing::TurnedTipsSkipped());
  PrintFigures("unfold", afterUnfold);
  std::printf("    optimise: discs %.2f s, other islands %.2f s\n", optimizeDiscSec, optimizeSec - optimizeDiscSec);
  PrintFigures("optimise", afterOptimize);
  if (const char* folder = std::getenv("BENCH_UNFOLD_OBJ"))
    WriteOBJ(mesh, fs::path(folder) / (name + ".obj"));
  if (const char* folder = std::getenv("BENCH_UNFOLD_UVW")) {
    std::vector<double> uvw;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      for (unsigned int k = 0; k < 3; ++k)
        uvw.push_back(mesh.GetVert(v).GetUVW()[k]);
    std::ofstream(fs::path(folder) / (name + ".uvw"), std::ios::binary)
      .write(reinterpret_cast<const char*>(uvw.data()), std::streamsize(uvw.size() * sizeof(double)));
  }
  std::fflush(stdout);
}

using NBenchFiles::Decompress;


}

int main(int argc, char** argv)
{
  const fs::path folder = argc > 1 ? fs::path(argv[1])
                                   : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "seamed";
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i)
    names.emplace_back(argv[i]);
  if (names.empty())
    names = {"spot_low_resolution", "torus", "wingnut", "armadillo", "boat", "skull", "nefertiti-1m"};

  const char* repeat = std::getenv("BENCH_UNFOLD_REPEAT");
  const int repeats = repeat ? std::max(1, std::atoi(repeat)) : 1;
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_unfold_" + std::to_string(getpid()));
  fs::create_directories(work);
  for (const std::string& name : names) {
    const fs::path source = folder / (name + ".obj.xz");
    const fs::path obj = work / (name + ".obj");
    if (!fs::exists(source) || !Decompress(source, obj)) {
      std::printf("%s: not found\n", name.c_str());
      continue;
    }
    for (int run = 0; run < repeats; ++run)
      RunFile(name, obj);
    fs::remove(obj);
  }
  fs::remove_all(work);
  return 0;
}
