// The automatic seam proposal on a mesh of 64 separate bumpy patches of 24 x 24 quads (73,728
// triangles), run as a script runs it: the selection task with "Auto" asking for the UV table,
// which copies the islands into a working mesh, flattens and rates every island once (unfold,
// average-normal and box projection in turn) and hands out one UV entry per vertex. For the
// engine itself, a pipeline whose one step asks every island of the working mesh for its middle
// row of edges: the cut of all of them at once with the data maps carried across, and the mapping
// back to the real mesh. Usage: bench_autoseams. Prints medians of 3 runs and the peak growth of
// the resident size.

#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSegStep.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/NAutoSelect.h"
#include "lib/select/CTaskSelect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;

constexpr unsigned int kPatchesPerSide = 8;
constexpr unsigned int kQuads = 24;
constexpr int kRuns = 3;

using NBenchTiming::Median;
using NBenchTiming::Seconds;

// Every island's edges along its middle row, y = kQuads / 2 in the patch's own frame.
class CMiddleRowStep : public CSegStep
{
public:
  CMiddleRowStep() : CSegStep("Middle row", false) {}
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& /*progress*/, CVal& /*params*/) override
  {
    const double minY = island.GetBBox3D().GetYMin();
    std::vector<unsigned int> out;
    for (unsigned int edgeSubID = 0; edgeSubID < island.GetEdgesNB(); ++edgeSubID) {
      const CEdgeUV& edge = island.GetEdge(edgeSubID);
      const double a = edge.GetVert(0).Get3D().y - minY;
      const double b = edge.GetVert(1).Get3D().y - minY;
      if (edge.GetTrisNB() == 2 && a == kQuads / 2 && b == kQuads / 2)
        out.push_back(edgeSubID);
    }
    return out;
  }
};

void BuildPatches(CTalvoUV& library)
{
  std::vector<CVector3> points;
  std::vector<CMVector<4u, unsigned int>> polygons;
  for (unsigned int py = 0; py < kPatchesPerSide; ++py)
    for (unsigned int px = 0; px < kPatchesPerSide; ++px) {
      const auto base = unsigned(points.size());
      const double ox = px * (kQuads + 4.0);
      const double oy = py * (kQuads + 4.0);
      for (unsigned int j = 0; j <= kQuads; ++j)
        for (unsigned int i = 0; i <= kQuads; ++i)
          points.emplace_back(ox + i, oy + j, 2.0 * std::sin(i * 0.3) * std::cos(j * 0.2));
      const auto at = [&](unsigned int i, unsigned int j) { return base + j * (kQuads + 1) + i; };
      for (unsigned int j = 0; j < kQuads; ++j)
        for (unsigned int i = 0; i < kQuads; ++i) {
          CMVector<4u, unsigned int> quad;
          for (const unsigned int corner : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
            quad.push_back(corner);
          polygons.push_back(quad);
        }
    }
  CProgress progress;
  library.GetMultiMesh().Import(progress, points, polygons);
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(10));
  CDataRepport report;
  library.Do(CRef(new CTaskInit(init)), report);
  library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);
}

CRef AutoRequest(int flatteningMode)
{
  CRef params(VT_TABLE);
  params->Add("PrimType", CRef(std::string("Edge")));
  params->Add("Auto", CRef(VT_TABLE));
  params->Add("Auto.OutputCoordsUVW", CRef(true));
  params->Add("Auto.FlatteningMode", CRef(flatteningMode));
  params->Add("Auto.Quality", CRef(0.8));
  params->Add("Select", CRef(true));
  return params;
}

}  // namespace

int main()
{
  CTalvoUV library;
  BuildPatches(library);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  std::printf("mesh: %u triangles, %u vertices, %u islands\n", mesh.GetTrisNB(), mesh.GetVertsNB(),
              mesh.GetSubMeshsNB());

  const char* modeNames[3] = {"unfold", "average normal", "box"};
  std::vector<double> proposal[3];
  std::vector<double> copy, engine, mapBack;
  std::size_t entries = 0;
  std::size_t cutEdges = 0;
  double peakMiB = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    NBenchMemory::ResetPeakResident();
    const double baseMiB = double(NBenchMemory::StatusKB("VmRSS:")) / 1024.0;
    for (int mode = 0; mode < 3; ++mode) {
      proposal[mode].push_back(Seconds([&] {
        CDataRepport report;
        const CRef output = library.Do(CRef(new CTaskSelect(AutoRequest(mode))), report);
        entries = output->GetInts("Auto.UVW.PolyVertIDs").size() / 2;
      }));
    }
    CRef working;
    copy.push_back(Seconds([&] {
      std::vector<CSubMesh*> islands;
      for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID)
        islands.push_back(&mesh.GetSubMesh(islandID));
      CProgress progress;
      working = mesh.BuildMultiMeshFromSelection(progress, islands, 0, {});
    }));
    auto& workingMesh = dynamic_cast<CMultiMeshUV&>(*working);
    std::unordered_set<unsigned int> cut;
    engine.push_back(Seconds([&] {
      CSerialSegment pipeline;
      pipeline.PushStep(new CMiddleRowStep());
      CRef params(VT_TABLE);
      CProgress progress;
      cut = pipeline.Execute(workingMesh, progress, *params);
    }));
    cutEdges = cut.size();
    mapBack.push_back(Seconds([&] {
      NAutoSelect::MapBack(workingMesh, std::vector<unsigned int>(cut.begin(), cut.end()));
    }));
    peakMiB = std::max(peakMiB, NBenchMemory::PeakResidentMiB() - baseMiB);
  }
  std::printf("%-44s %10s\n", "stage", "median s");
  for (int mode = 0; mode < 3; ++mode)
    std::printf("%-44s %10.4f\n", (std::string("proposal with UV table, ") + modeNames[mode]).c_str(),
                Median(proposal[mode]));
  std::printf("%-44s %10.4f\n", "working mesh copy", Median(copy));
  std::printf("%-44s %10.4f\n", "pipeline: one step, one cut of all islands", Median(engine));
  std::printf("%-44s %10.4f\n", "map back of the cut edges", Median(mapBack));
  std::printf("UV entries %zu, cut edges %zu, peak resident growth %.1f MiB\n", entries, cutEdges, peakMiB);
  return 0;
}
