// The default automatic seams (pelt) end to end on unseamed meshes: the working mesh of all
// islands, the pipeline's steps (quad loops twice, skeleton with linked extremities, handle
// cutter, one flatten step), the cut of the proposed seams on the real mesh, the flattened UVs
// written onto it, and the pack task. Each result is written as an OBJ (vertices, UVs, faces) into
// the output folder, for ../shared/tools/uvmetrics.py to rate.
//
// Usage: bench_default_seams [output folder] [meshes folder] [name prefix]. Prints, per mesh, the
// wall time of each stage, the processor time of each step, island and seam counts, the share of
// the 3D edge length made seam (seam%) and the peak growth of the resident size.
// BENCH_SEAMS_FOLD_CHECKS=0 in the environment flattens without the fold and border-crossing checks;
// BENCH_SEAMS_NO_FLATTEN=1 stops after the seams (no flatten step, no pack), for timing the seam
// steps alone. The sorted seam edge ids of each mesh go to "<name>.seams" in the output folder, to
// compare two builds' seams.

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/pack/CTaskPack.h"
#include "lib/seams/CSegStep.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/NAutoSelect.h"
#include "lib/select/CTaskCutWeld.h"
#include "bench/BenchMeshes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

const char* const kMeshes[] = {"spot_low_resolution.obj", "armadillo.obj", "skull.obj.xz", "nefertiti-280k.obj.xz"};

using NBenchTiming::SecondsSince;

bool Load(const fs::path& source, const fs::path& work, CTalvoUV& library)
{
  fs::path obj = source;
  if (source.extension() == ".xz") {
    obj = work / source.stem();
    if (!NBenchFiles::Decompress(source, obj))
      return false;
  }
  CMeshIO io;
  if (io.LoadOBJFile(obj.string().c_str(), NGeo::UP_AXIS::y) != 0)
    return false;
  CProgress progress;
  library.GetMultiMesh().Import(progress, io.m_Positions, io.m_Polygons);
  if (obj != source)
    fs::remove(obj);
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  const fs::path output = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "talvo_default_seams";
  const fs::path meshes = argc > 2 ? fs::path(argv[2]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  fs::create_directories(output);
  // A third argument keeps only the meshes whose file name starts with it.
  const std::string only = argc > 3 ? argv[3] : "";
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_seams_" + std::to_string(getpid()));
  fs::create_directories(work);

  std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s | %7s %7s %7s %7s | %7s %7s %7s %9s\n", "mesh", "tris", "working",
              "pipeline", "cut", "uvs", "pack", "total", "quads", "skel", "handle", "flatten", "islands", "seams",
              "seam%", "peak MiB");
  for (const char* name : kMeshes) {
    if (!only.empty() && std::string(name).rfind(only, 0) != 0)
      continue;
    CTalvoUV library;
    CTaskUnfold::Testing::ResetCounters();
    if (!Load(meshes / name, work, library)) {
      std::printf("%s: cannot load\n", name);
      continue;
    }
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(2));
    library.Do(CRef(new CTaskInit(init)), report);
    library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);
    const NBenchMemory::CPeakAboveStart above;
    const auto start = std::chrono::steady_clock::now();

    CMultiMeshUV& real = library.GetMultiMesh();
    const unsigned int tris = real.GetTrisNB();
    auto stage = std::chrono::steady_clock::now();
    std::vector<CSubMesh*> islands;
    for (unsigned int islandID = 0; islandID < real.GetSubMeshsNB(); ++islandID)
      islands.push_back(&real.GetSubMesh(islandID));
    CProgress progress;
    CRef workingRef = real.BuildMultiMeshFromSelection(progress, islands, 0, {});
    CMultiMeshUV& working = dynamic_cast<CMultiMeshUV&>(*workingRef);
    const double workingSeconds = SecondsSince(stage);

    stage = std::chrono::steady_clock::now();
    // The keys the auto seams panel sent with its former defaults (pelt, handles, cylinders, the
    // flattening with fold and border-crossing prevention, no stretch limiter), assembled as the
    // selection task does; bench_autoseams runs the current defaults.
    CRef paramsRef(VT_TABLE);
    paramsRef->Add("ProtectMapName", CRef(std::string("Protect")));
    paramsRef->Add("Auto.Skeleton", CRef(VT_TABLE));
    paramsRef->Add("Auto.Skeleton.Open", CRef(true));
    paramsRef->Add("Auto.HandleCutter", CRef(true));
    paramsRef->Add("Auto.QuadLoopCutter", CRef(true));
    const char* noFlattenEnv = std::getenv("BENCH_SEAMS_NO_FLATTEN");
    const bool flatten = noFlattenEnv == nullptr || std::string(noFlattenEnv) != "1";
    if (flatten)
      paramsRef->Add("Auto.StoreCoordsUVW", CRef(true));
    paramsRef->Add("Auto.FlatteningMode", CRef(0));
    // BENCH_SEAMS_FOLD_CHECKS=0 flattens without the fold and crossing checks.
    const char* checksEnv = std::getenv("BENCH_SEAMS_FOLD_CHECKS");
    const bool checks = checksEnv == nullptr || std::string(checksEnv) != "0";
    CRef unfold(VT_TABLE);
    unfold->Add("BorderIntersections", CRef(checks));
    unfold->Add("TriangleFlips", CRef(checks));
    paramsRef->Add("Auto.FlatteningUnfoldParams", unfold);
    CSerialSegment pipeline;
    NAutoSelect::PushSteps(pipeline, *paramsRef);
    const std::unordered_set<unsigned int> cutSet = pipeline.Execute(working, progress, *paramsRef);
    const double pipelineSeconds = SecondsSince(stage);

    stage = std::chrono::steady_clock::now();
    const std::vector<unsigned int> seams =
      NAutoSelect::MapBack(working, std::vector<unsigned int>(cutSet.begin(), cutSet.end()));
    // Share of the 3D edge length that becomes seam (each seam edge once, before the cut).
    double seamLength = 0.0, edgeLength = 0.0;
    for (unsigned int edgeID = 0; edgeID < real.GetEdgesNB(); ++edgeID)
      edgeLength += real.GetEdge(edgeID).GetLen(true);
    for (const unsigned int edgeID : std::unordered_set<unsigned int>(seams.begin(), seams.end()))
      seamLength += real.GetEdge(edgeID).GetLen(true);
    CRef cut(VT_TABLE);
    cut->Add("PrimType", CRef(std::string("Edge")));
    cut->Add("IDs", CRef(std::vector<int>(seams.begin(), seams.end())));
    const CRef cutOutput = library.Do(CRef(new CTaskCut(cut)), report);
    if (CTalvoUV::HasError(cutOutput))
      std::printf("%s: the cut failed: %s\n", name, CTalvoUV::GetErrorString(cutOutput).c_str());
    const double cutSeconds = SecondsSince(stage);

    // The flattened corners onto the cut mesh: a cut keeps polygon ids and corner order.
    stage = std::chrono::steady_clock::now();
    const std::vector<int> creation = working.GetInts("CreationInfo.PolyIDToParentPolyIDs");
    for (unsigned int polyID = 0; polyID < working.GetPolysNB(); ++polyID) {
      const CPolyUV& from = working.GetPoly(polyID);
      const CPolyUV& to = real.GetPoly(unsigned(creation[polyID]));
      for (unsigned int k = 0; k < from.GetVertsNB() && k < to.GetVertsNB(); ++k)
        real.GetVert(to.GetVertID(k)).SetUVW(from.GetVert(k).GetUVW());
    }
    real.IncrementUVCoords();
    // Every island in the first tile, as the island groups task files them before a pack.
    std::vector<int> islandIDs(real.GetSubMeshsNB());
    for (unsigned int islandID = 0; islandID < real.GetSubMeshsNB(); ++islandID)
      islandIDs[islandID] = int(islandID);
    real.SetAs<CSubMeshGroup>("RootGroup").FindGroup("Tile_0_0", false)->SetInts("IslandIDs") = islandIDs;
    const double uvSeconds = SecondsSince(stage);

    stage = std::chrono::steady_clock::now();
    CRef pack(VT_TABLE);
    pack->Add("Translate", CRef(true));
    const CRef packed = flatten ? library.Do(CRef(new CTaskPack(pack)), report) : CRef();
    if (flatten && CTalvoUV::HasError(packed))
      std::printf("%s: the pack failed: %s\n", name, CTalvoUV::GetErrorString(packed).c_str());
    const double packSeconds = SecondsSince(stage);
    const double total = SecondsSince(start);
    const double peak = above.MiB();

    double stepSeconds[4] = {0, 0, 0, 0};
    // Quad loops (both passes), skeleton, handle cutter, flatten, by the steps' names.
    for (const auto& step : pipeline.GetSteps()) {
      const std::string& stepName = step->GetName();
      const int column = stepName == "Quads analysis" ? 0 : stepName == "Ske" ? 1 : stepName == "Handle cutter" ? 2 : 3;
      stepSeconds[column] += step->GetTotalTime();
    }
    std::printf("%-22s %8u %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f | %7.2f %7.2f %7.2f %7.2f | %7u %7zu %7.2f %9.0f\n",
                name, tris, workingSeconds, pipelineSeconds, cutSeconds, uvSeconds, packSeconds, total, stepSeconds[0],
                stepSeconds[1], stepSeconds[2], stepSeconds[3], real.GetSubMeshsNB(), seams.size(),
                edgeLength > 0.0 ? 100.0 * seamLength / edgeLength : 0.0, peak);
    std::printf("    flatten stages (wall s): hole-filled copies %.2f, angles %.2f, positions %.2f, convex starts %.2f, "
                "keeper %.2f, isometric finish %.2f\n",
                CTaskUnfold::Testing::StageSeconds(0), CTaskUnfold::Testing::StageSeconds(1),
                CTaskUnfold::Testing::StageSeconds(2),
                CTaskUnfold::Testing::StageSeconds(3), CTaskUnfold::Testing::StageSeconds(4),
                CTaskUnfold::Testing::StageSeconds(5));
    std::fflush(stdout);
    const std::string stem = fs::path(name).stem().stem().string();
    std::vector<unsigned int> sorted(seams.begin(), seams.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::ofstream seamFile(output / (stem + ".seams"));
    for (const unsigned int edgeID : sorted)
      seamFile << edgeID << '\n';
    if (flatten)
      NBenchMeshes::WriteOBJ(real, output / (stem + ".obj"));
  }
  fs::remove_all(work);
  return 0;
}
