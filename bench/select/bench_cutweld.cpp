// Cutting and welding a 1,000-edge seam on a mesh of a million triangles, through the library as a
// script does it: the cut task on the seam's edge ids, the weld task on the same ids (its twins
// follow), and the undo and redo of the cut. For comparison, the steps inside the tasks that scale
// with the whole mesh are timed alone: one full island rebuild (Upgrade) and one mesh copy (each
// task takes two for its undo).
//
// Input: nefertiti-1m.obj.xz of the shared meshes, decompressed once into a temporary folder
// outside the timed part. Usage: bench_cutweld [meshes folder]. Prints medians of 5 runs and the
// peak growth of the resident size.

#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/select/CTaskCutWeld.h"

#include <algorithm>
#include <chrono>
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

using NBenchTiming::Median;
using NBenchTiming::Seconds;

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

}  // namespace

int main(int argc, char** argv)
{
  const fs::path meshes = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  const fs::path source = meshes / "nefertiti-1m.obj.xz";
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_cutweld_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path obj = work / "nefertiti-1m.obj";
  const std::string command = "xz -dc '" + source.string() + "' > '" + obj.string() + "'";
  if (!fs::exists(source) || std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot read %s\n", source.string().c_str());
    return 1;
  }

  CTalvoUV library;
  {
    CMeshIO io;
    if (io.LoadOBJFile(obj.string().c_str(), NGeo::UP_AXIS::y) != 0) {
      std::fprintf(stderr, "cannot load %s\n", obj.string().c_str());
      return 1;
    }
    CProgress progress;
    library.GetMultiMesh().Import(progress, io.m_Positions, io.m_Polygons);
  }
  fs::remove_all(work);
  CDataRepport initReport;
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(10));
  library.Do(CRef(new CTaskInit(init)), initReport);
  // Each step keeps two whole-mesh copies for its undo: room for the few steps of a run.
  library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);

  CMultiMeshUV& start = library.GetMultiMesh();
  // The longest of a few straight walks across the mesh, cut to 1,000 edges.
  std::vector<int> seam;
  for (const unsigned int startID : {start.GetVertsNB() / 2, start.GetVertsNB() / 3, start.GetVertsNB() / 5})
    for (const CVector3& direction : {CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1), CVector3(-1, 0, 0),
                                      CVector3(0, -1, 0), CVector3(0, 0, -1)}) {
      std::vector<int> path = SeamPath(start, kSeamEdges, startID, direction);
      if (path.size() > seam.size())
        seam = std::move(path);
    }
  std::printf("mesh: %u triangles, %u vertices, %u islands; seam: %zu edges\n", start.GetTrisNB(), start.GetVertsNB(),
              start.GetSubMeshsNB(), seam.size());

  std::vector<double> cut, weld, undoCut, redoCut, undoWeld, upgrade, copy;
  double peakMiB = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    NBenchMemory::ResetPeakResident();
    const double baseMiB = double(NBenchMemory::StatusKB("VmRSS:")) / 1024.0;
    CDataRepport report;
    cut.push_back(Seconds([&] { library.Do(CRef(new CTaskCut(IDsParams(seam))), report); }));
    redoCut.push_back(Seconds([&] {
      library.Undo(report);
      library.Redo(report);
    }));
    weld.push_back(Seconds([&] { library.Do(CRef(new CTaskWeld(IDsParams(seam))), report); }));
    undoWeld.push_back(Seconds([&] { library.Undo(report); }));
    undoCut.push_back(Seconds([&] { library.Undo(report); }));
    peakMiB = std::max(peakMiB, NBenchMemory::PeakResidentMiB() - baseMiB);
    CMultiMeshUV& mesh = library.GetMultiMesh();
    upgrade.push_back(Seconds([&] { mesh.Upgrade(false); }));
    copy.push_back(Seconds([&] { const CRef clone(mesh.Clone()); }));
  }
  // Undo and redo ran together above: halve the pair for one step.
  const double undoRedo = Median(redoCut) / 2.0;

  std::printf("%-34s %10s\n", "step (median of 5)", "seconds");
  std::printf("%-34s %10.3f\n", "cut task, 1,000 edges", Median(cut));
  std::printf("%-34s %10.3f\n", "weld task, same edges", Median(weld));
  std::printf("%-34s %10.3f\n", "undo of the cut", Median(undoCut));
  std::printf("%-34s %10.3f\n", "undo or redo (mean of the pair)", undoRedo);
  std::printf("%-34s %10.3f\n", "undo of the weld", Median(undoWeld));
  std::printf("%-34s %10.3f\n", "reference: full island rebuild", Median(upgrade));
  std::printf("%-34s %10.3f\n", "reference: one mesh copy", Median(copy));
  std::printf("%-34s %10.1f\n", "peak resident growth, MiB", peakMiB);
  return 0;
}
