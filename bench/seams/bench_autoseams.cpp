// The automatic seams, in two tables.
//
// Patches: the proposal on a mesh of 64 separate bumpy patches of 24 x 24 quads (73,728
// triangles), run as a script runs it: the selection task with "Auto" asking for the UV table,
// which copies the islands into a working mesh, flattens and rates every island once (unfold,
// average-normal and box projection in turn) and hands out one UV entry per vertex. For the
// engine itself, a pipeline whose one step asks every island of the working mesh for its middle
// row of edges: the cut of all of them at once with the data maps carried across, and the mapping
// back to the real mesh. Medians of 3 runs and the peak growth of the resident size.
//
// Meshes: every shared test mesh, unseamed (positions only), through the auto seams panel's Pack
// sequence with the panel's default options: the lines its builders send (NAutoSeamsDefaults for
// the selection, cut and load, NLayoutDefaults for the distributions and the pack, checked against
// the panel's logged lines by CFeatureAutoSelectTest): per mesh the wall time of the
// whole sequence and of the selection, islands, seam share of the edge length, area-weighted L2
// stretch, flipped triangles, overlapping triangle pairs between and within islands, coverage of
// the unit square and UVs outside it, beside the previous build's islands and L2 (with the panel's
// defaults, a row that falls short of them is marked WORSE). One run per mesh unless runs=N is given. Below each mesh's
// row: wall and processor seconds of the five stages (select, cut, load, groups, pack), the processor
// seconds of every pipeline step, the wall seconds of the unfold's own stages and the peak
// resident growth of the run.
//
// Usage: bench_autoseams [patches | meshes] [meshes folder] [name prefix] [key=value ...]. Without
// a first argument both tables. key=value pairs change a panel option of SPanelOptions for the
// meshes table (openMesh, leafs, branches, trunk, linkHoles, cutHandles, openCylinders,
// sizeLimiter, lengthRatio, bijectiver, bijectiverMinQ, reWeld, reWeldThreshold, reWeldPolyMax,
// reWeldLengthMax, triangleFlipsAndOverlaps) or, with a key starting "Auto.", set that selection
// key (a number with a dot a double, else an int); runs=N runs each mesh N times and prints the
// median times (the layout measures are the last run's).
// BENCH_AUTOSEAMS_LOG=1 in the environment prints the pipeline's log; BENCH_AUTOSEAMS_DUMP=folder
// writes each mesh's final layout there (every vertex's UV in hexadecimal floating point, every
// triangle's vertices and the edges the selection left selected), to compare two builds' results
// byte for byte. BENCH_AUTOSEAMS_UNFOLD_AHEAD=0 makes a lone island's unfold build its holed relax's
// system and fit its finish where they are used, as before they were made ahead (the same
// layouts), to compare both in one build.

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSegStep.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/pack/CTaskIslandGroups.h"
#include "lib/pack/CTaskPack.h"
#include "lib/seams/NAutoSelect.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <functional>
#include <string>
#include <ctime>
#include <sstream>
#include <unistd.h>
#include <unordered_set>
#include <utility>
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

void PatchesTable()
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
    const NBenchMemory::CPeakAboveStart above;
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
    peakMiB = std::max(peakMiB, above.MiB());
  }
  std::printf("%-44s %10s\n", "stage", "median s");
  for (int mode = 0; mode < 3; ++mode)
    std::printf("%-44s %10.4f\n", (std::string("proposal with UV table, ") + modeNames[mode]).c_str(),
                Median(proposal[mode]));
  std::printf("%-44s %10.4f\n", "working mesh copy", Median(copy));
  std::printf("%-44s %10.4f\n", "pipeline: one step, one cut of all islands", Median(engine));
  std::printf("%-44s %10.4f\n", "map back of the cut edges", Median(mapBack));
  std::printf("UV entries %zu, cut edges %zu, peak resident growth %.1f MiB\n", entries, cutEdges, peakMiB);
  }

namespace fs = std::filesystem;

const char* const kSharedMeshes[] = {"spot_low_resolution.obj", "torus.obj",         "wingnut.obj",
                                     "plane_holes.obj",         "armadillo.obj",     "boat.obj",
                                     "boot.obj",                "pizza.obj.xz",      "skull.obj.xz",
                                     "nefertiti-280k.obj.xz",   "nefertiti-1m.obj.xz"};


// The previous build's islands and L2 with the panel's defaults, each mesh's row is checked against:
// islands within a fifth of them, L2 at most 0.003 above, and no flip, overlap or UV outside the tile.
struct SReference
{
  const char* mesh;
  unsigned int islands;
  double l2;
};
constexpr SReference kPrevious[] = {
  {"spot_low_resolution.obj", 16, 1.0150}, {"torus.obj", 12, 1.0008},          {"wingnut.obj", 4, 1.0058},
  {"plane_holes.obj", 49, 1.0028},         {"armadillo.obj", 12, 1.0178},      {"boat.obj", 2, 1.0094},
  {"boot.obj", 124, 1.0165},               {"pizza.obj.xz", 693, 1.0070},      {"skull.obj.xz", 37, 1.0208},
  {"nefertiti-280k.obj.xz", 25, 1.0139},   {"nefertiti-1m.obj.xz", 24, 1.0131}};
constexpr double kIslandsSpread = 0.2;
constexpr double kL2Allowance = 0.003;

const SReference* PreviousOf(const char* mesh)
{
  for (const SReference& reference : kPrevious)
    if (std::string(mesh) == reference.mesh)
      return &reference;
  return nullptr;
}

using TExtraKeys = std::vector<std::pair<std::string, CRef>>;

// Processor seconds of the whole process (every thread).
double ProcessSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Wall and processor seconds of one stage of the run.
struct SStage
{
  const char* name;
  double wall = 0.0;
  double cpu = 0.0;
};

template <class F>
void Timed(SStage& stage, F&& step)
{
  const double cpu = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  step();
  stage.wall += NBenchTiming::SecondsSince(start);
  stage.cpu += ProcessSeconds() - cpu;
}

void SetOption(NAutoSeamsRun::SPanelOptions& o, TExtraKeys& extra, const std::string& key, const std::string& value)
{
  const bool on = value == "1" || value == "true";
  if (key.rfind("Auto.", 0) == 0) {
    if (value.find('.') != std::string::npos)
      extra.emplace_back(key, CRef(std::atof(value.c_str())));
    else
      extra.emplace_back(key, CRef(std::atoi(value.c_str())));
    return;
  }
  bool* flags[] = {&o.openMesh,      &o.leafs,       &o.branches,   &o.trunk,
                   &o.linkHoles,     &o.cutHandles,  &o.openCylinders, &o.sizeLimiter,
                   &o.bijectiver,    &o.reWeld,      &o.triangleFlipsAndOverlaps};
  const char* names[] = {"openMesh",   "leafs",      "branches",      "trunk",
                         "linkHoles",  "cutHandles", "openCylinders", "sizeLimiter",
                         "bijectiver", "reWeld",     "triangleFlipsAndOverlaps"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (key == names[i]) {
      *flags[i] = on;
      return;
    }
  if (key == "lengthRatio")
    o.lengthRatio = std::atof(value.c_str());
  else if (key == "bijectiverMinQ")
    o.bijectiverMinQ = std::atof(value.c_str());
  else if (key == "reWeldThreshold")
    o.reWeldThreshold = std::atof(value.c_str());
  else if (key == "reWeldPolyMax")
    o.reWeldPolyMax = std::atoi(value.c_str());
  else if (key == "reWeldLengthMax")
    o.reWeldLengthMax = std::atof(value.c_str());
  else
    std::printf("unknown option %s\n", key.c_str());
}

// One run of the Pack sequence on a freshly loaded mesh, and what it left.
struct SMeshRun
{
  bool loaded = false;
  unsigned int tris = 0;
  double total = 0.0;
  double select = 0.0;
  double seamShare = 0.0;
  NAutoSeamsRun::SMeasures measures;
  std::string failure;
  SStage stages[5] = {{"select"}, {"cut"}, {"load"}, {"groups"}, {"pack"}};
  std::string stepTotals;
  double peakMiB = 0.0;
  double unfoldStages[6] = {};
  // With BENCH_AUTOSEAMS_STOP: the seconds from the stop asked to the selection's end, and the
  // unfold stage the task's thread was in when asked (-1: none).
  double stopLag = -1.0;
  int stopStage = -1;
  std::string stopStep;
};

// The layout in a form that two builds giving the same result write byte for byte alike.
void DumpLayout(const CMultiMeshUV& mesh, const fs::path& file)
{
  std::FILE* out = std::fopen(file.string().c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    return;
  }
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3 uv = mesh.GetVert(v).GetUVW();
    std::fprintf(out, "vt %a %a\n", uv.x, uv.y);
  }
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    std::fprintf(out, "f %u %u %u\n", tri.GetVertID(0), tri.GetVertID(1), tri.GetVertID(2));
  }
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_SELECTED))
      std::fprintf(out, "e %u\n", e);
  std::fclose(out);
}

SMeshRun RunMesh(const fs::path& source, const fs::path& work, const NAutoSeamsRun::SPanelOptions& options,
                 const TExtraKeys& extra)
{
  SMeshRun run;
  CTalvoUV library;
  if (!NAutoSeamsRun::LoadPositions(source, work, library))
    return run;
  library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);
  run.loaded = true;
  CMultiMeshUV& mesh = library.GetMultiMesh();
  run.tris = mesh.GetTrisNB();
  const char* logEnv = std::getenv("BENCH_AUTOSEAMS_LOG");
  const bool log = logEnv != nullptr && std::string(logEnv) == "1";
  library.LogCallback = [&](const std::string& text, CTalvoUV::LOGS) {
    if (text.find("TOTAL TIME") != std::string::npos)
      run.stepTotals = text;
    if (log)
      std::fprintf(stderr, "%s\n", text.c_str());
  };
  // The panel's own lines; the options given on the command line change its selection table.
  std::vector<NAutoSeamsRun::SPanelLine> lines = NAutoSeamsRun::PackButtonLines(options);
  for (const auto& [key, value] : extra)
    lines.front().params->Add(key, value);
  // A stop asked that many seconds into the selection, as the stop control sets it.
  const char* stopEnv = std::getenv("BENCH_AUTOSEAMS_STOP");
  const double stopAfter = stopEnv != nullptr ? std::atof(stopEnv) : -1.0;
  std::chrono::steady_clock::time_point stopAt{};
  if (stopAfter >= 0.0)
    library.StopAskedCallback = [&](const CTalvoUV&) {
      return stopAt != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= stopAt;
    };
  CDataRepport report;
  CTaskUnfold::Testing::ResetCounters();
  const NBenchMemory::CPeakAboveStart above;
  const auto start = std::chrono::steady_clock::now();
  for (const NAutoSeamsRun::SPanelLine& line : lines) {
    if (!run.failure.empty())
      break;
    const struct {
      const char* command;
      SStage* stage;
      std::function<CRef(CRef)> make;
    } tasks[] = {
        {"JixSelect", &run.stages[0], [](CRef p) { return CRef(new CTaskSelect(p)); }},
        {"JixCut", &run.stages[1], [](CRef p) { return CRef(new CTaskCut(p)); }},
        {"JixLoad", &run.stages[2], [](CRef p) { return CRef(new CTaskImport(p)); }},
        {"JixIslandGroups", &run.stages[3], [](CRef p) { return CRef(new CTaskIslandGroups(p)); }},
        {"JixPack", &run.stages[4], [](CRef p) { return CRef(new CTaskPack(p)); }},
    };
    for (const auto& task : tasks) {
      if (line.command != task.command)
        continue;
      CRef out;
      if (stopAfter >= 0.0 && line.command == "JixSelect")
        stopAt = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(stopAfter));
      // The stage the task's thread is in when the stop is asked.
      std::thread sampler;
      if (stopAfter >= 0.0 && line.command == "JixSelect")
        sampler = std::thread([&] {
          std::this_thread::sleep_until(stopAt);
          run.stopStage = CTaskUnfold::Testing::TaskThreadStage();
          run.stopStep = library.GetVars().GetInfoString();
        });
      Timed(*task.stage, [&] { out = library.Do(task.make(line.params), report); });
      if (sampler.joinable()) {
        run.stopLag = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
        sampler.join();
      }
      if (CTalvoUV::HasError(out))
        run.failure = line.command + ": " + CTalvoUV::GetErrorString(out);
    }
    if (line.command == "JixSelect") {
      run.select = run.stages[0].wall;
      run.seamShare = NAutoSeamsRun::SelectedLengthShare(mesh);
      // A stopped selection ends the panel's sequence.
      if (stopAfter >= 0.0)
        break;
    }
  }
  run.total = NBenchTiming::SecondsSince(start);
  run.peakMiB = above.MiB();
  for (unsigned int k = 0; k < 6; ++k)
    run.unfoldStages[k] = CTaskUnfold::Testing::StageSeconds(k);
  run.measures = NAutoSeamsRun::Measure(mesh);
  if (const char* dump = std::getenv("BENCH_AUTOSEAMS_DUMP"))
    DumpLayout(mesh, fs::path(dump) / (source.filename().string() + ".layout"));
  return run;
}

// The pipeline's own totals: processor seconds per step, from its closing report.
void PrintStepTotals(const std::string& stepTotals)
{
  std::istringstream lines(stepTotals);
  std::string line;
  std::printf("    steps cpu s:");
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::vector<std::string> words;
    for (std::string word; fields >> word;)
      words.push_back(word);
    if (words.size() < 3 || words.back().back() != 'e' || words[words.size() - 2].back() != 's')
      continue;
    for (std::size_t i = 0; i + 2 < words.size(); ++i)
      name += (i ? " " : "") + words[i];
    std::printf(" %s %s", name.c_str(), words[words.size() - 2].c_str());
  }
  std::printf("\n");
}

void MeshesTable(const fs::path& folder, const std::string& only, const NAutoSeamsRun::SPanelOptions& options,
                 const TExtraKeys& extra, int runs, bool defaults)
{
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_autoseams_" + std::to_string(getpid()));
  fs::create_directories(work);
  std::printf("%-22s %8s %8s %8s %7s %7s %7s %7s %6s %8s %8s %7s %7s %7s %7s\n", "mesh", "tris", "total s", "select s",
              "islands", "seam%", "L2", "p99", "flips", "overlap", "self-ov", "cover", "outside", "prev is", "prev L2");
  for (const char* name : kSharedMeshes) {
    if (!only.empty() && std::string(name).rfind(only, 0) != 0)
      continue;
    std::vector<double> totals, selects;
    SMeshRun run;
    for (int r = 0; r < runs; ++r) {
      run = RunMesh(folder / name, work, options, extra);
      if (!run.loaded)
        break;
      totals.push_back(run.total);
      selects.push_back(run.select);
    }
    if (!run.loaded) {
      std::printf("%-22s cannot load\n", name);
      continue;
    }
    // Times are medians over the runs; the layout is the last run's.
    const NAutoSeamsRun::SMeasures& m = run.measures;
    std::printf("%-22s %8u %8.2f %8.2f %7u %7.2f %7.4f %7.4f %6zu %8zu %8zu %7.3f %7zu", name, run.tris,
                Median(totals), Median(selects), m.islands, 100.0 * run.seamShare, m.l2, m.p99, m.flips, m.overlapsBetween,
                m.overlapsWithin, m.coverage, m.outside);
    const SReference* previous = PreviousOf(name);
    if (previous != nullptr) {
      const bool worse = m.islands < (1.0 - kIslandsSpread) * previous->islands ||
                         m.islands > (1.0 + kIslandsSpread) * previous->islands || m.l2 > previous->l2 + kL2Allowance ||
                         m.flips > 0 || m.overlapsBetween > 0 || m.overlapsWithin > 0 || m.outside > 0;
      // Only the defaults have a previous row to be held to.
      std::printf(" %7u %7.4f%s", previous->islands, previous->l2, worse && defaults ? "  WORSE" : "");
    }
    std::printf("\n");
    if (!run.failure.empty())
      std::printf("    %s\n", run.failure.c_str());
    if (m.notFinite > 0)
      std::printf("    %zu triangles with UVs that are not finite\n", m.notFinite);
    std::printf("    stages wall/cpu s:");
    for (const SStage& stage : run.stages)
      std::printf(" %s %.2f/%.2f", stage.name, stage.wall, stage.cpu);
    std::printf("; peak resident growth %.0f MiB\n", run.peakMiB);
    if (run.stopLag >= 0.0)
      std::printf("    stop: ended %.3f s after it was asked (step %s, unfold stage %d)\n", run.stopLag,
                  run.stopStep.c_str(), run.stopStage);
    PrintStepTotals(run.stepTotals);
    std::printf("    unfold stages wall s:");
    const char* unfoldStages[6] = {"copy", "angles", "positions", "convex", "keeper", "isometric"};
    for (unsigned int k = 0; k < 6; ++k)
      std::printf(" %s %.2f", unfoldStages[k], run.unfoldStages[k]);
    std::printf("\n");
    std::fflush(stdout);
  }
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv)
{
  if (const char* ahead = std::getenv("BENCH_AUTOSEAMS_UNFOLD_AHEAD"); ahead != nullptr && std::string(ahead) == "0") {
    CTaskUnfold::Testing::SetHoledRelaxesAhead(false);
    CTaskUnfold::Testing::SetFinishesAhead(false);
  }
  const std::string which = argc > 1 ? argv[1] : "";
  if (which.empty() || which == "patches")
    PatchesTable();
  if (which.empty() || which == "meshes") {
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
    const std::string only = argc > 3 ? argv[3] : "";
    NAutoSeamsRun::SPanelOptions options;
    TExtraKeys extra;
    int runs = 1;
    bool defaults = true;
    for (int i = 4; i < argc; ++i) {
      const std::string arg = argv[i];
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos)
        continue;
      if (arg.substr(0, eq) == "runs")
        runs = std::max(1, std::atoi(arg.c_str() + eq + 1));
      else {
        SetOption(options, extra, arg.substr(0, eq), arg.substr(eq + 1));
        defaults = false;
      }
    }
    MeshesTable(folder, only, options, extra, runs, defaults);
  }
  return 0;
}
