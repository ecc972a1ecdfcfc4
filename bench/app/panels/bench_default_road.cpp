// The one-click roads of a new user (bench/app/panels/OneClickRoads.h: U, UOP, AUTO, P, FIRST-U),
// pressed through the panels themselves over the real command queue with a fresh set of
// preferences, so that every road sends exactly the lines its panel logs.
//
// Per mesh and road: wall seconds from the first press until the queue is idle, islands,
// area-weighted L2 stretch and its 99th percentile, flipped triangles, overlapping triangle pairs
// between and within islands, coverage of the unit square and triangles with UVs outside it (the
// measures of bench/seams/AutoSeamsRun.h), then the warning the road left in the status bar.
//
// Usage (under xvfb-run): bench_default_road [meshes folder] [name prefix] [roads=U,UOP,AUTO,P,FIRST-U; also UO: UOP without the pack, PP: P twice]
// [Prefs.<path>=<value> ...] (a preference changed from its default: true/false, a number with a
// dot a double, else an int, for comparing a default with another value)
// Without a folder every shared mesh of ../shared/meshes and ../shared/meshes/seamed.
// BENCH_ROAD_LINES=1 prints every command line the roads sent; BENCH_ROAD_STEPS=1 the wall seconds and
// peak resident set of each step of a road (each press until the queue is idle) and the unfold's
// stage seconds; BENCH_ROAD_RSS=<ms> a timeline of the resident set and the unfold's stage.

#include "app/base/CAppPort.h"
#include "app/commands/NCommandTable.h"
#include "app/main/CApp.h"
#include "bench/BenchFiles.h"
#include "bench/app/BenchApp.h"
#include "bench/app/panels/OneClickRoads.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "bench/app/gl/BenchViews.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/core/TaskConstants.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/params/CTaskParamsIO.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kMeshes[] = {"spot_low_resolution.obj", "torus.obj", "wingnut.obj", "plane_holes.obj",
                               "armadillo.obj", "boat.obj", "boot.obj", "pizza.obj.xz", "skull.obj.xz",
                               "nefertiti-280k.obj.xz", "nefertiti-1m.obj.xz",
                               "seamed/spot_low_resolution.obj.xz", "seamed/torus.obj.xz",
                               "seamed/wingnut.obj.xz", "seamed/boat.obj.xz", "seamed/armadillo.obj.xz",
                               "seamed/skull.obj.xz", "seamed/nefertiti-1m.obj.xz"};

// BENCH_ROAD_RSS=<ms>: the resident set and where the unfold's thread is (stage, island), sampled
// every <ms> over each road and printed every ten samples.
std::unique_ptr<NBenchMemory::CResidentSampler> NewSampler()
{
  const char* rss = std::getenv("BENCH_ROAD_RSS");
  if (rss == nullptr)
    return nullptr;
  const auto probe = [] {
    static const char* const stages[] = {"copies", "angles", "positions", "convex starts", "keeper", "finish"};
    const int stage = NJIX::CTaskUnfold::Testing::TaskThreadStage();
    const int island = NJIX::CTaskUnfold::Testing::TaskThreadIsland();
    std::string where = island >= 0 ? "island " + std::to_string(island) : std::string();
    if (stage >= 0 && stage < 6)
      where += std::string(where.empty() ? "" : " ") + stages[stage];
    return where;
  };
  return std::make_unique<NBenchMemory::CResidentSampler>(unsigned(std::max(1, std::atoi(rss))), false, probe);
}

class CRoads {
public:
  CRoads(CApp& app, CQueuedBenchPort& port) : m_app(app), m_port(port) {}

  // Opens the file as File > Open does (positions, UVs and groups).
  bool Open(const fs::path& file)
  {
    NJIX::CTaskImportParams params(NJIX::VP_ADDDEFAULT);
    params.Add(NJIX::CVal::PathOf(NJIX::T_IMPORT_FILE_PATH), NJIX::CRef(file.string()));
    params.Enable(NJIX::T_IMPORT_FILE_IMPORT_GROUPS);
    params.Enable(NJIX::T_IMPORT_FILE_XYZ_UVW);
    m_app.PostCommand(JIXID_CMD_LOAD, params, true);
    Drain(m_app, m_port);
    m_port.TakeLines();
    NOneClickRoads::Opened(m_app);
    return std::as_const(m_app.GetLib()).GetMultiMesh().GetTrisNB() > 0;
  }

  // Runs a road after the open; its wall seconds.
  double Run(const std::string& road)
  {
    const bool steps = std::getenv("BENCH_ROAD_STEPS") != nullptr;
    const std::unique_ptr<NBenchMemory::CResidentSampler> sampler = NewSampler();
    NBenchMemory::ResetPeakResident();
    NJIX::CTaskUnfold::Testing::ResetCounters();
    const auto start = std::chrono::steady_clock::now();
    auto step = start;
    NOneClickRoads::Run(m_app, road, [&] {
      Drain(m_app, m_port);
      if (steps) {
        std::printf("    step %.2f s, peak %.0f MiB\n", NBenchTiming::SecondsSince(step), NBenchMemory::PeakResidentMiB());
        step = std::chrono::steady_clock::now();
      }
      return true;
    });
    const double seconds = NBenchTiming::SecondsSince(start);
    if (steps) {
      using Testing = NJIX::CTaskUnfold::Testing;
      std::printf("    unfold stages (all threads / task thread): copies %.2f/%.2f angles %.2f/%.2f positions %.2f/%.2f "
                  "convex %.2f/%.2f keeper %.2f/%.2f finish %.2f/%.2f s; walks ahead %u, finishes on the pool %u\n",
                  Testing::StageSeconds(0), Testing::TaskThreadStageSeconds(0), Testing::StageSeconds(1),
                  Testing::TaskThreadStageSeconds(1), Testing::StageSeconds(2), Testing::TaskThreadStageSeconds(2),
                  Testing::StageSeconds(3), Testing::TaskThreadStageSeconds(3), Testing::StageSeconds(4),
                  Testing::TaskThreadStageSeconds(4), Testing::StageSeconds(5), Testing::TaskThreadStageSeconds(5),
                  Testing::WalksAheadNB(), Testing::IsometricOnPoolNB());
    }
    if (sampler) {
      sampler->Stop();
      sampler->Print(unsigned(std::max(1, std::atoi(std::getenv("BENCH_ROAD_RSS")))) * 10);
    }
    return seconds;
  }

private:
  CApp& m_app;
  CQueuedBenchPort& m_port;
};

std::vector<std::string> Split(const std::string& text)
{
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

}

int main(int argc, char** argv)
{
  if (!NBenchViews::StartToolkit("bench_default_road"))
    return 1;
  const fs::path folder = argc > 1 && std::string(argv[1]).find('=') == std::string::npos
                              ? fs::path(argv[1])
                              : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  const std::string only = argc > 2 && std::string(argv[2]).find('=') == std::string::npos ? argv[2] : "";
  std::vector<std::string> roads(std::begin(NOneClickRoads::kRoads), std::end(NOneClickRoads::kRoads));
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("roads=", 0) == 0)
      roads = Split(std::string(argv[i]).substr(6));
  for (const std::string& road : roads)
    if (road != "UO" && road != "PP" && std::find(std::begin(NOneClickRoads::kRoads), std::end(NOneClickRoads::kRoads), road) ==
                          std::end(NOneClickRoads::kRoads)) {
      std::fprintf(stderr, "bench_default_road: no road is called \"%s\"\n", road.c_str());
      return 1;
    }
  std::vector<std::pair<std::string, std::string>> prefs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (arg.rfind("Prefs.", 0) == 0 && eq != std::string::npos)
      prefs.emplace_back(arg.substr(6, eq - 6), arg.substr(eq + 1));
  }
  const char* linesEnv = std::getenv("BENCH_ROAD_LINES");
  const bool printLines = linesEnv != nullptr && std::string(linesEnv) == "1";

  std::printf("%-34s %-8s %8s %7s %7s %7s %6s %8s %8s %7s %8s\n", "mesh", "road", "time s", "islands", "L2", "p99",
              "flips", "overlap", "self-ov", "cover", "outside");
  {
    CQueuedBenchPort port(true);
    CApp app(port);
    app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    app.RegisterFeatures();
    NOneClickRoads::RegisterPanels(app);
    NJIX::CRef init(NJIX::VT_TABLE);
    init->Add("UndoHistorySize", NJIX::CRef(2));
    NJIX::CDataRepport report;
    app.GetLib().Do(NJIX::CRef(new NJIX::CTaskInit(init)), report);
    for (const auto& [path, value] : prefs) {
      if (value == "true" || value == "false")
        app.GetPrefs().SetBool(path) = value == "true";
      else if (value.find('.') != std::string::npos)
        app.GetPrefs().SetDouble(path) = std::atof(value.c_str());
      else
        app.GetPrefs().SetInt(path) = std::atoi(value.c_str());
      std::printf("Prefs.%s = %s\n", path.c_str(), value.c_str());
    }
    CRoads run(app, port);
    for (const char* name : kMeshes) {
      if (!only.empty() && std::string(name).rfind(only, 0) != 0)
        continue;
      const fs::path source = folder / name;
      if (!fs::exists(source)) {
        std::printf("%-34s absent\n", name);
        continue;
      }
      const NBenchFiles::CReadableFile file(source, "talvo_bench_default_road");
      for (const std::string& road : roads) {
        if (!run.Open(file.Path())) {
          std::printf("%-34s cannot open\n", name);
          break;
        }
        const double seconds = run.Run(road);
        const NAutoSeamsRun::SMeasures m = NAutoSeamsRun::Measure(std::as_const(app.GetLib()).GetMultiMesh());
        std::printf("%-34s %-8s %8.2f %7u %7.4f %7.4f %6zu %8zu %8zu %7.3f %8zu\n", name, road.c_str(), seconds,
                    m.islands, m.l2, m.p99, m.flips, m.overlapsBetween, m.overlapsWithin, m.coverage, m.outside);
        std::string said;
        for (const auto& [kind, text] : port.TakeLines()) {
          if (printLines && kind == CAppPort::LOG_PLAIN)
            std::printf("    > %s", text.c_str());
          if (kind == CAppPort::LOG_WARNING || kind == CAppPort::LOG_ERROR)
            said += (said.empty() ? "" : " | ") + text;
        }
        if (!said.empty())
          std::printf("    says: %s\n", said.c_str());
        std::fflush(stdout);
      }
    }
  }
  wxEntryCleanup();
  return 0;
}
