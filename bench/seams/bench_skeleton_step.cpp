// The skeleton step and the handle cutter as the automatic seams run them, in detail.
//
//   bench_skeleton_step [folder] [name...]
//
// Per shared mesh (default: armadillo, boot, skull, nefertiti-280k), loaded as bench_autoseams
// loads it, with the selection keys of the auto seams panel's defaults:
// - "pieces": the skeleton step's work on island 0, piece by piece (the contraction's set-up,
//   solves and updates; the reduction's collapses, merges and polygon borders; the tree frontier,
//   the polygon groups and their edges; the extremities and the network of paths; the handle
//   cutter's sphere-with-holes test and its sweep). Wall and this thread's processor seconds.
// - "steps": a pipeline of the skeleton step then the handle cutter on the whole mesh, cut between
//   them as the pipeline cuts: wall and process processor seconds of each step, the edges each
//   returned, and the handle cutter's three largest islands with their wall seconds.
// Medians of runs=N (default 3) are printed for the times; the edge counts are the last run's.
#include "bench/BenchFiles.h"
#include "bench/BenchTiming.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CGenusReduction.h"
#include "lib/seams/CMeshReduction.h"
#include "lib/seams/CNetworkSelection.h"
#include "lib/seams/CSegStepHandleCutter.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSegStepSkeleton.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/CShortestPathParam.h"
#include "lib/seams/CSkeletonExtraction.h"
#include "lib/seams/CTreeSelection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
namespace fs = std::filesystem;
using CClock = std::chrono::steady_clock;

double Cpu(clockid_t clock)
{
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Wall and processor seconds of named parts, summed over a run, kept per run for medians.
class CTimes
{
public:
  template <typename F>
  auto Time(const std::string& name, clockid_t clock, F&& body)
  {
    const CClock::time_point start = CClock::now();
    const double cpu = Cpu(clock);
    struct SAdd
    {
      CTimes& times;
      const std::string& name;
      CClock::time_point start;
      double cpu;
      clockid_t clock;
      ~SAdd()
      {
        SPart& part = times.Part(name);
        part.wall.back() += std::chrono::duration<double>(CClock::now() - start).count();
        part.cpu.back() += Cpu(clock) - cpu;
      }
    } add{*this, name, start, cpu, clock};
    return body();
  }
  // A part whose wall seconds were measured elsewhere (no processor time).
  void Add(const std::string& name, double wall) { Part(name).wall.back() += wall; }
  void NextRun()
  {
    for (auto& [name, part] : m_parts) {
      part.wall.push_back(0.0);
      part.cpu.push_back(0.0);
    }
    ++m_runs;
  }
  void Print(const char* title) const
  {
    std::printf("    %s wall/cpu s:", title);
    for (const std::string& name : m_order) {
      const SPart& part = m_parts.at(name);
      std::printf(" %s %.3f/%.3f", name.c_str(), NBenchTiming::Median(part.wall), NBenchTiming::Median(part.cpu));
    }
    std::printf("\n");
  }

private:
  struct SPart
  {
    std::vector<double> wall, cpu;
  };
  SPart& Part(const std::string& name)
  {
    auto [it, added] = m_parts.try_emplace(name);
    if (added) {
      m_order.push_back(name);
      it->second.wall.assign(std::size_t(m_runs), 0.0);
      it->second.cpu.assign(std::size_t(m_runs), 0.0);
    }
    return it->second;
  }
  std::map<std::string, SPart> m_parts;
  std::vector<std::string> m_order;
  int m_runs = 0;
};


// The skeleton step's work on one island, in the step's order, each piece timed; hash gets a hash
// of the edges it cuts.
std::size_t Pieces(const CSubMesh& island, CVal& params, CTimes& times, std::uint64_t& hash)
{
  constexpr clockid_t kThread = CLOCK_THREAD_CPUTIME_ID;
  CProgress progress;
  CSkeletonExtraction extraction(1e-6);
  const bool contracted = times.Time("contraction", kThread, [&] { return extraction.Do(island, progress, 0); });
  if (!contracted)
    return 0;
  const CSkeletonExtraction::CTimes& parts = extraction.GetTimes();
  times.Add("  set-up", parts.setup);
  times.Add("  solves", parts.solve);
  times.Add("  updates", parts.update);
  hash = 0;
  // The panel's defaults ask no levels: the reduction and the tree cut run only with levels, and
  // are timed here with the three levels of leaves, branches and trunk.
  std::vector<unsigned int> result;
  {
    CMeshUV skeleton;
    std::vector<std::vector<unsigned int>> borders;
    CMeshReduction reduction;
    times.Time("(reduction)", kThread,
               [&] { return reduction.Do(island, progress, extraction, skeleton, borders, 0, false); });
    times.Time("(tree+groups)", kThread, [&] {
      const CTreeSelection tree(skeleton, borders);
      std::unordered_set<unsigned int> frontier;
      for (const unsigned int level : {1u, 2u, 3u})
        for (const unsigned int e : tree.GetEdgeFrontierFromLeaf(level, 0))
          frontier.insert(island.GetEdgeGlobID(e));
      const std::unordered_set<unsigned int> polys(island.GetPolySubIDToGlobID().begin(),
                                                   island.GetPolySubIDToGlobID().end());
      NTopo::TIDGroups groups;
      NTopo::EdgeFrontiersPolyGroups(island.GetMeshUV(), polys, frontier, groups);
      std::vector<unsigned int> edges = CSegStepOverlapState::PolyGroupsToEdgeIDs(island, groups);
      std::sort(edges.begin(), edges.end());
      for (const unsigned int e : edges)
        hash = hash * 1000003u + e;
      return edges.size();
    });
  }
  std::vector<unsigned int> extremities;
  times.Time("extremities", kThread,
             [&] { extraction.GetVertSubIDsByCurvature(island, 0.5, 1.0, extremities, true); });
  times.Time("network", kThread, [&] {
    CShortestPathParam path;
    path.m_LoopFactor = 0.3;
    path.m_SharpFactor = 0.9;
    path.m_SymFactor = 0.9;
    path.m_ForbiddenEdges = result;
    std::vector<unsigned int> network;
    CNetworkSelection selection;
    if (extremities.size() >= 2)
      selection.Do(island, progress, extremities, network, path, params.GetString("ProtectMapName"));
    result.insert(result.end(), network.begin(), network.end());
  });
  for (const unsigned int e : result)
    hash = hash * 1000003u + e;
  return result.size();
}

// A step run through another, timed per island.
class CTimedStep : public CSegStep
{
public:
  CTimedStep(CSegStep& inner, CTimes& times, const std::string& name)
    : CSegStep(inner.GetName(), false), m_inner(inner), m_times(times), m_name(name)
  {
  }
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override
  {
    const CClock::time_point start = CClock::now();
    std::vector<unsigned int> edges =
      m_times.Time(m_name, CLOCK_PROCESS_CPUTIME_ID, [&] { return m_inner.Execute(island, progress, params); });
    m_islands.push_back({island.GetTrisNB(), std::chrono::duration<double>(CClock::now() - start).count()});
    m_edges += edges.size();
    return edges;
  }
  bool Condition(const CSubMesh& island) const override
  {
    m_inner.SetOwner(GetOwner());
    return m_inner.Condition(island);
  }
  std::size_t m_edges = 0;
  // Triangles and wall seconds of every island it ran on.
  std::vector<std::pair<unsigned int, double>> m_islands;

private:
  CSegStep& m_inner;
  CTimes& m_times;
  std::string m_name;
};

}  // namespace

int main(int argc, char** argv)
{
  const fs::path folder = argc > 1 && std::string(argv[1]).find('=') == std::string::npos
                            ? fs::path(argv[1])
                            : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  std::vector<std::string> names;
  int runs = 3;
  // BENCH_SKELETON_STEP_HANDLES=1: only the handle cutter's sweep of the uncut mesh.
  const bool handlesOnly = std::getenv("BENCH_SKELETON_STEP_HANDLES") != nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("runs=", 0) == 0)
      runs = std::max(1, std::atoi(arg.c_str() + 5));
    else
      names.push_back(arg);
  }
  if (names.empty())
    names = {"armadillo", "boot", "skull", "nefertiti-280k"};
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_skeleton_step_" + std::to_string(getpid()));
  fs::create_directories(work);
  for (const std::string& name : names) {
    fs::path source = folder / (name + ".obj");
    if (!fs::exists(source))
      source = folder / (name + ".obj.xz");
    CTimes pieces, steps;
    // The sweep's cut, hashed: to compare two builds' cuts.
    std::uint64_t sweepHash = 0, pieceHash = 0;
    std::size_t pieceEdges = 0, sweepEdges = 0, skeletonEdges = 0, handleEdges = 0;
    std::vector<std::pair<unsigned int, double>> handleIslands;
    unsigned int tris = 0;
    for (int r = 0; r < runs; ++r) {
      pieces.NextRun();
      sweepHash = 0;
      steps.NextRun();
      CRef params = NAutoSeamsRun::PanelKeys(NAutoSeamsRun::SPanelOptions());
      {
        CTalvoUV library;
        if (!NAutoSeamsRun::LoadPositions(source, work, library)) {
          std::printf("%s: cannot load\n", name.c_str());
          break;
        }
        tris = library.GetMultiMesh().GetTrisNB();
        if (!handlesOnly)
          pieceEdges = Pieces(library.GetMultiMesh().GetSubMesh(0), *params, pieces, pieceHash);
        pieces.Time("sphere test", CLOCK_THREAD_CPUTIME_ID,
                    [&] { return CGenusReduction::IsSphereWithHoles(library.GetMultiMesh().GetSubMesh(0)); });
        sweepEdges = pieces.Time("sweep alone", CLOCK_THREAD_CPUTIME_ID, [&] {
          CGenusReduction sweep;
          const std::vector<unsigned int> cut = sweep.Do(library.GetMultiMesh().GetSubMesh(0), *params);
          for (const unsigned int e : cut)
            sweepHash = sweepHash * 1000003u + e;
          return cut.size();
        });
      }
      if (handlesOnly)
        continue;
      CTalvoUV library;
      NAutoSeamsRun::LoadPositions(source, work, library);
      CSegStepSkeleton skeleton;
      CSegStepHandleCutter handles;
      auto* timedSkeleton = new CTimedStep(skeleton, steps, "skeleton");
      auto* timedHandles = new CTimedStep(handles, steps, "handle cutter");
      CSerialSegment pipeline;
      pipeline.PushStep(timedSkeleton);
      pipeline.PushStep(timedHandles);
      CProgress progress;
      steps.Time("pipeline", CLOCK_PROCESS_CPUTIME_ID,
                 [&] { return pipeline.Execute(library.GetMultiMesh(), progress, *params); });
      skeletonEdges = timedSkeleton->m_edges;
      handleEdges = timedHandles->m_edges;
      handleIslands = timedHandles->m_islands;
    }
    std::printf("%s: %u triangles; skeleton pieces give %zu edges (hash %016llx), the sweep alone %zu (hash %016llx), the steps %zu and %zu\n",
                name.c_str(), tris, pieceEdges, (unsigned long long)pieceHash, sweepEdges, (unsigned long long)sweepHash, skeletonEdges, handleEdges);
    pieces.Print("pieces");
    steps.Print("steps");
    std::sort(handleIslands.begin(), handleIslands.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("    handle cutter on %zu islands, largest:", handleIslands.size());
    for (std::size_t k = 0; k < handleIslands.size() && k < 3; ++k)
      std::printf(" %u tris %.3f s", handleIslands[k].first, handleIslands[k].second);
    std::printf("\n");
    std::fflush(stdout);
  }
  fs::remove_all(work);
  return 0;
}
