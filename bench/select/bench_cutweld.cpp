// Cutting and welding a 1,000-edge seam on meshes of a million triangles, through the library as a
// script does it: the cut task on the seam's edge ids, the weld task on the same ids (its twins
// follow), and the undo and redo of the cut. The cut and weld of the mesh alone are timed too,
// with the partial island rebuild (CutWeld) and with the whole one (CutWeldFullRebuild), and so
// are the steps that scale with the whole mesh: one full island rebuild (Upgrade) and one mesh
// copy (each task takes two for its undo).
//
// Inputs: nefertiti-1m.obj.xz of the shared meshes (one island; the seam runs inside it) and
// seamed/nefertiti-1m.obj.xz (its UV islands; the seam is made of walks inside the largest
// islands), decompressed once into a temporary folder outside the timed part.
// Usage: bench_cutweld [meshes folder]. Prints medians of 5 runs (processor time of the thread)
// and the peak growth of the resident size over the task steps.
//
// Last, the live cut on the seamed mesh: a short seam cut inside the island nearest 10,000
// triangles, then the unfold of the islands just cut ("ProcessJustCut"), as the seams panel queues
// them; wall-clock and thread times of each step, undone after each run. BENCH_CUTWELD_LIVE_ONLY=1
// runs the live cut alone, BENCH_CUTWELD_SEAMED_ONLY=1 the seamed mesh alone,
// BENCH_CUTWELD_ONE_ISLAND_ONLY=1 the one-island mesh alone (for profiling).

#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/select/CTaskCutWeld.h"
#include "tests/lib/pack/PackMeasures.h"
#include "tests/lib/XzFiles.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

constexpr unsigned int kSeamEdges = 1000;
constexpr int kRuns = 5;

// Processor time of the calling thread: the machine is shared, and waiting for a processor is
// not the step's cost.
double ThreadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& step)
{
  const double start = ThreadSeconds();
  step();
  return ThreadSeconds() - start;
}

// Thread time, with the wall time beside it: the tasks also run blocks on the workers.
double Seconds(const std::function<void()>& step, std::vector<double>& wall)
{
  const auto start = std::chrono::steady_clock::now();
  const double seconds = Seconds(step);
  wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return seconds;
}

using NBenchTiming::Median;

// A path of interior, non-diagonal edges walked from an interior vertex, each step the edge that
// goes furthest along `direction`, never coming back to a vertex: an open seam inside one island.
std::vector<int> SeamPath(const CMultiMeshUV& mesh, unsigned int count, unsigned int startID, const CVector3& direction)
{
  std::vector<int> path;
  std::unordered_set<unsigned int> visited;
  unsigned int vertexID = startID;
  while (vertexID < mesh.GetVertsNB() && !mesh.GetVert(vertexID).IsInteriorVertex())
    ++vertexID;
  if (vertexID >= mesh.GetVertsNB())
    return path;
  visited.insert(vertexID);
  while (path.size() < count) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    unsigned int next = NO_PRIM_ID;
    unsigned int nextEdge = NO_PRIM_ID;
    double best = -1e300;
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const CEdgeUV& edge = mesh.GetEdge(vertex.GetEdgeID(k));
      const unsigned int other = edge.GetOtherVertID(vertexID);
      if (edge.GetTrisNB() != 2 || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) || visited.contains(other) ||
          !mesh.GetVert(other).IsInteriorVertex())
        continue;
      const double along = (mesh.GetVert(other).Get3D() - vertex.Get3D()).Dot(direction);
      if (along <= best)
        continue;
      best = along;
      next = other;
      nextEdge = vertex.GetEdgeID(k);
    }
    if (next == NO_PRIM_ID)
      break;
    path.push_back(int(nextEdge));
    visited.insert(next);
    vertexID = next;
  }
  return path;
}

CRef IDsParams(const std::vector<int>& ids)
{
  CRef params(VT_TABLE);
  params->Add("IDs", CRef(ids, VP_NONE));
  return params;
}


// The longest of a few straight walks from a few starts, cut to count edges.
std::vector<int> LongestWalk(const CMultiMeshUV& mesh, unsigned int count, const std::vector<unsigned int>& starts)
{
  std::vector<int> seam;
  for (const unsigned int startID : starts)
    for (const CVector3& direction : {CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1), CVector3(-1, 0, 0),
                                      CVector3(0, -1, 0), CVector3(0, 0, -1)}) {
      std::vector<int> path = SeamPath(mesh, count, startID, direction);
      if (path.size() > seam.size())
        seam = std::move(path);
    }
  return seam;
}

// Walks inside the largest islands, largest first, until the seam has count edges.
std::vector<int> SeamInLargestIslands(const CMultiMeshUV& mesh, unsigned int count, unsigned int& islandsUsed,
                                      unsigned int& trisUsed)
{
  std::vector<unsigned int> order(mesh.GetSubMeshsNB());
  for (unsigned int k = 0; k < order.size(); ++k)
    order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](unsigned int a, unsigned int b) { return mesh.GetSubMeshTriNB(a) > mesh.GetSubMeshTriNB(b); });
  std::vector<int> seam;
  islandsUsed = 0;
  trisUsed = 0;
  for (const unsigned int island : order) {
    if (seam.size() >= count)
      break;
    const CSubMesh& subMesh = mesh.GetSubMesh(island);
    const unsigned int verts = subMesh.GetVertsNB();
    if (verts == 0)
      continue;
    // A walk stops at the island's border: interior vertices only.
    std::vector<int> walk = LongestWalk(mesh, count - unsigned(seam.size()),
                                        {subMesh.GetVertGlobID(verts / 2), subMesh.GetVertGlobID(verts / 3)});
    if (walk.empty())
      continue;
    ++islandsUsed;
    trisUsed += mesh.GetSubMeshTriNB(island);
    seam.insert(seam.end(), walk.begin(), walk.end());
  }
  return seam;
}

struct SRow
{
  std::string name;
  std::vector<double> values;
};

void Print(const std::vector<SRow>& rows, const char* unit)
{
  for (const SRow& row : rows)
    std::printf("  %-44s %10.3f %s\n", row.name.c_str(), Median(row.values), unit);
}

// Cut, weld and undo through the tasks, then the mesh alone, then the references.
void Run(CTalvoUV& library, const std::vector<int>& seam)
{
  CDataRepport initReport;
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(10));
  library.Do(CRef(new CTaskInit(init)), initReport);
  // Each step keeps two whole-mesh copies for its undo: room for the few steps of a run.
  library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);

  std::vector<unsigned int> edges(seam.begin(), seam.end());
  std::vector<SRow> rows = {{"cut task, 1,000 edges", {}},
                            {"weld task, same edges", {}},
                            {"undo of the cut", {}},
                            {"undo or redo (mean of the pair)", {}},
                            {"undo of the weld", {}},
                            {"mesh cut, islands reached only", {}},
                            {"mesh weld, islands reached only", {}},
                            {"mesh cut, whole rebuild", {}},
                            {"mesh weld, whole rebuild", {}},
                            {"reference: full island rebuild", {}},
                            {"reference: one mesh copy", {}},
                            {"cut task (wall)", {}},
                            {"weld task (wall)", {}}};
  double peakMiB = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    const NBenchMemory::CPeakAboveStart above;
    CDataRepport report;
    rows[0].values.push_back(Seconds([&] { library.Do(CRef(new CTaskCut(IDsParams(seam))), report); }, rows[11].values));
    // Undo and redo run together: halve the pair for one step.
    rows[3].values.push_back(Seconds([&] {
      library.Undo(report);
      library.Redo(report);
    }) / 2.0);
    rows[1].values.push_back(Seconds([&] { library.Do(CRef(new CTaskWeld(IDsParams(seam))), report); }, rows[12].values));
    rows[4].values.push_back(Seconds([&] { library.Undo(report); }));
    rows[2].values.push_back(Seconds([&] { library.Undo(report); }));
    peakMiB = std::max(peakMiB, above.MiB());

    CMultiMeshUV& mesh = library.GetMultiMesh();
    CProgress progress;
    rows[5].values.push_back(Seconds([&] { mesh.CutWeld(progress, edges, true, false); }));
    rows[6].values.push_back(Seconds([&] { mesh.CutWeld(progress, edges, false, false); }));
    rows[7].values.push_back(Seconds([&] { mesh.CutWeldFullRebuild(progress, edges, true, false); }));
    rows[8].values.push_back(Seconds([&] { mesh.CutWeldFullRebuild(progress, edges, false, false); }));
    rows[9].values.push_back(Seconds([&] { mesh.Upgrade(false); }));
    rows[10].values.push_back(Seconds([&] { const CRef clone(mesh.Clone()); }));
  }
  std::printf("  %-44s %10s\n", "step (median of 5)", "");
  Print(rows, "s");
  std::printf("  %-44s %10.1f MiB\n", "peak resident growth over the task steps", peakMiB);
  std::printf("  %-44s %10u\n", "edits that updated one island in place", CMultiMeshUV::InPlaceUpdates().load());
}

// Cut and re-unfold of one island of about 10,000 triangles.
void RunLiveCut(CTalvoUV& library)
{
  {
    CDataRepport initReport;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(10));
    library.Do(CRef(new CTaskInit(init)), initReport);
    library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);
  }
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // The mesh-level edits above marked their islands as just cut: only this seam's count.
  for (unsigned int k = 0; k < mesh.GetSubMeshsNB(); ++k)
    mesh.GetSubMesh(k).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  unsigned int island = NO_PRIM_ID;
  for (unsigned int k = 0; k < mesh.GetSubMeshsNB(); ++k) {
    const auto distance = [](unsigned int tris) { return tris > 10000u ? tris - 10000u : 10000u - tris; };
    if (island == NO_PRIM_ID || distance(mesh.GetSubMeshTriNB(k)) < distance(mesh.GetSubMeshTriNB(island)))
      island = k;
  }
  if (island == NO_PRIM_ID)
    return;
  const CSubMesh& subMesh = mesh.GetSubMesh(island);
  const unsigned int verts = subMesh.GetVertsNB();
  const std::vector<int> seam =
    LongestWalk(mesh, 60, {subMesh.GetVertGlobID(verts / 2), subMesh.GetVertGlobID(verts / 3)});
  std::printf("live cut: island %u of %u triangles, seam of %zu edges\n", island, mesh.GetSubMeshTriNB(island),
              seam.size());
  using CClock = std::chrono::steady_clock;
  const auto wall = [](const std::function<void()>& step) {
    const auto start = CClock::now();
    step();
    return std::chrono::duration<double>(CClock::now() - start).count();
  };
  SRow cutWall{"live cut: cut task (wall)", {}}, cutCPU{"live cut: cut task (thread)", {}};
  SRow unfoldWall{"live cut: unfold of the cut islands (wall)", {}}, unfoldCPU{"live cut: unfold (thread)", {}};
  SRow bothWall{"live cut: cut + unfold (wall)", {}};
  for (int run = 0; run < kRuns; ++run) {
    CDataRepport report;
    double cpu = 0.0;
    const double cutSeconds = wall([&] { cpu = Seconds([&] { library.Do(CRef(new CTaskCut(IDsParams(seam))), report); }); });
    cutWall.values.push_back(cutSeconds);
    cutCPU.values.push_back(cpu);
    CRef params(VT_TABLE);
    params->Add("ProcessJustCut", CRef(true));
    params->Add("TriangleFlips", CRef(true));
    const double unfoldSeconds =
      wall([&] { cpu = Seconds([&] { library.Do(CRef(new CTaskUnfold(params)), report); }); });
    unfoldWall.values.push_back(unfoldSeconds);
    unfoldCPU.values.push_back(cpu);
    bothWall.values.push_back(cutSeconds + unfoldSeconds);
    library.Undo(report);
    library.Undo(report);
  }
  Print({cutWall, cutCPU, unfoldWall, unfoldCPU, bothWall}, "s");
}

bool Decompressed(const fs::path& source, const fs::path& obj)
{
  return fs::exists(source) && NXzFiles::Decompress(source, obj);
}

}  // namespace

int main(int argc, char** argv)
{
  const fs::path meshes = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_cutweld_" + std::to_string(getpid()));
  fs::create_directories(work);

  // BENCH_CUTWELD_LIVE_ONLY=1: only the live cut (for profiling).
  if (std::getenv("BENCH_CUTWELD_LIVE_ONLY") == nullptr && std::getenv("BENCH_CUTWELD_SEAMED_ONLY") == nullptr) {
    const fs::path obj = work / "nefertiti-1m.obj";
    if (!Decompressed(meshes / "nefertiti-1m.obj.xz", obj)) {
      std::fprintf(stderr, "cannot read %s\n", (meshes / "nefertiti-1m.obj.xz").string().c_str());
      return 1;
    }
    CTalvoUV library;
    CMeshIO io;
    if (io.LoadOBJFile(obj.string().c_str(), NGeo::UP_AXIS::y) != 0) {
      std::fprintf(stderr, "cannot load %s\n", obj.string().c_str());
      return 1;
    }
    fs::remove(obj);
    CProgress progress;
    library.GetMultiMesh().Import(progress, io.m_Positions, io.m_Polygons);
    CMultiMeshUV& mesh = library.GetMultiMesh();
    const std::vector<int> seam =
      LongestWalk(mesh, kSeamEdges, {mesh.GetVertsNB() / 2, mesh.GetVertsNB() / 3, mesh.GetVertsNB() / 5});
    std::printf("nefertiti-1m: %u triangles, %u vertices, %u islands; seam: %zu edges in 1 island\n", mesh.GetTrisNB(),
                mesh.GetVertsNB(), mesh.GetSubMeshsNB(), seam.size());
    Run(library, seam);
  }
  if (std::getenv("BENCH_CUTWELD_ONE_ISLAND_ONLY") == nullptr) {
    const fs::path obj = work / "nefertiti-1m-seamed.obj";
    if (!Decompressed(meshes / "seamed" / "nefertiti-1m.obj.xz", obj)) {
      std::fprintf(stderr, "cannot read %s\n", (meshes / "seamed" / "nefertiti-1m.obj.xz").string().c_str());
      return 1;
    }
    CTalvoUV library;
    const std::string error = NPackMeasures::LoadSeamed(obj.string(), library.GetMultiMesh());
    fs::remove(obj);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    CMultiMeshUV& mesh = library.GetMultiMesh();
    unsigned int islandsUsed = 0;
    unsigned int trisUsed = 0;
    const std::vector<int> seam = SeamInLargestIslands(mesh, kSeamEdges, islandsUsed, trisUsed);
    std::printf("seamed/nefertiti-1m: %u triangles, %u vertices, %u islands; seam: %zu edges in %u islands of %u "
                "triangles\n",
                mesh.GetTrisNB(), mesh.GetVertsNB(), mesh.GetSubMeshsNB(), seam.size(), islandsUsed, trisUsed);
    if (std::getenv("BENCH_CUTWELD_LIVE_ONLY") == nullptr)
      Run(library, seam);
    RunLiveCut(library);
  }
  fs::remove_all(work);
  return 0;
}
