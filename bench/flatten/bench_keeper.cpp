// The unfold's barrier relax of islands whose border crosses after the unfold, alone: the layouts
// it starts from are captured once from the unfold task and replayed from a file.
//
//   bench_keeper capture <mesh.obj[.xz]> <capture file> [island ids...]
//   bench_keeper relax <mesh.obj[.xz]> <capture file> [whole|finish|ordered|region|both|steps]
//
// capture unfolds the given islands (all when none is given) with "TriangleFlips",
// "BorderIntersections" and "DisableOptimize" and writes, for each barrier relax the unfold runs,
// the island's id, its convex start and its layout. relax imports the mesh the same way and runs,
// per captured island, the relax from the convex start (whole: what the unfold did before the
// region relax) and NInjectiveRelax::RelaxCrossings (region), printing wall and process CPU time
// (the relax's kernels run on the pool; the whole relaxes also the calling thread's own), steps,
// L2 stretch, flips, whether the border still crosses, and how many vertices moved (the region
// relax also at how many places it crossed and why it gave up; the captured layout which of its
// border loops turn otherwise than a flat layout's without overlap); finish runs the whole relax
// as the unfold does when its isometric finish follows (it may stop once near the island's
// lengths); steps runs the ordered relax cut at 10, 15 and 20 steps (or at
// BENCH_KEEPER_CUTS=<n>,<n>..., each cut layout written to <prefix><n> with
// BENCH_KEEPER_DUMP=<prefix>); ordered runs finish with a fill-reducing order of the island's
// vertex graph given (found before the clock starts), as the unfold gives its angle solve's. The
// whole relaxes print where their steps spent their time and the counts of their path (the steps
// that reach energies 10 and 4.3, what cut their line searches); with BENCH_KEEPER_TRACE set,
// each step.
// With BENCH_KEEPER_JITTER=<seed> the convex starts are moved by a relative 1e-12 first (see
// Jitter): compare changes to the relax over several seeds. BENCH_KEEPER_SUBSPACE=0 takes Newton's
// steps along its direction alone, BENCH_KEEPER_COLLAPSE=<share> sets the share of the way to the
// first collapse they first try, BENCH_KEEPER_EXCESS=0 lets the relax go on where it creeps far
// above an isometry, and BENCH_KEEPER_RESUME=<file> starts the whole relaxes from a
// layout so written instead of the convex start. BENCH_KEEPER_RSS=<ms>[,<every ms>] samples the
// resident set and the heap in use every <ms> over the relaxes and prints them (one sample per
// <every ms>, 200 when not given): what a relax holds, apart from what the heap keeps after a free.

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchMeshes.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

struct CCaptured
{
  unsigned int id = 0;
  std::vector<double> convex, positions;
};

double Wall()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCPU()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The calling thread's own processor time: the relax's critical path, less the machine's load.
double ThreadCPU()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

bool Load(CTalvoUV& library, const char* file)
{
  const NBenchFiles::CReadableFile readable(file, "talvo_bench_keeper");
  CMeshIO io;
  if (io.LoadOBJFile(readable.Path().c_str(), NGeo::UP_AXIS::y) != 0 || io.GetUVSetsNB() == 0)
    return false;
  NBenchMeshes::Init(library, 1);
  NBenchMeshes::ImportFirstUVSet(library.GetMultiMesh(), io);
  return true;
}

void Write(std::ofstream& out, const std::vector<double>& v)
{
  const std::uint64_t size = v.size();
  out.write(reinterpret_cast<const char*>(&size), sizeof size);
  out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(size * sizeof(double)));
}

bool Read(std::ifstream& in, std::vector<double>& v)
{
  std::uint64_t size = 0;
  if (!in.read(reinterpret_cast<char*>(&size), sizeof size))
    return false;
  v.resize(size);
  return bool(in.read(reinterpret_cast<char*>(v.data()), std::streamsize(size * sizeof(double))));
}

int Capture(const char* meshFile, const char* captureFile, const std::vector<int>& ids)
{
  CTalvoUV library;
  if (!Load(library, meshFile))
    return 1;
  std::ofstream out(captureFile, std::ios::binary);
  std::mutex lock;
  CTaskUnfold::Testing::SetRelaxCapture([&](const CSubMesh& island, const CFVector& convex, const CFVector& positions) {
    const std::lock_guard<std::mutex> guard(lock);
    const std::uint32_t id = island.GetID();
    out.write(reinterpret_cast<const char*>(&id), sizeof id);
    Write(out, std::vector<double>(convex.begin(), convex.end()));
    Write(out, std::vector<double>(positions.begin(), positions.end()));
    std::printf("captured island %u (%u vertices)\n", id, island.GetVertsNB());
  });
  CRef params(VT_TABLE);
  params->Add("TriangleFlips", CRef(true));
  params->Add("BorderIntersections", CRef(true));
  params->Add("DisableOptimize", CRef(true));
  if (!ids.empty())
    params->Add("IDs", CRef(ids));
  CDataRepport report;
  const double start = Wall();
  library.Do(CRef(new CTaskUnfold(params)), report);
  std::printf("unfold %.2f s\n", Wall() - start);
  CTaskUnfold::Testing::SetRelaxCapture({});
  return 0;
}

void Print(const char* kind, const CSubMesh& island, const CFVector& before, const CFVector& x, double wall,
           double cpu, unsigned int steps)
{
  unsigned int moved = 0;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    if (x[2 * v] != before[2 * v] || x[2 * v + 1] != before[2 * v + 1])
      ++moved;
  std::printf("  %-7s %7.2f s wall %7.2f s cpu, %3u steps, L2 %.5f, flips %u, crosses %d, moved %u of %u, peak %.0f MB\n",
              kind, wall, cpu, steps, CIsomap::L2Stretch(island, x), CIsomap::FlippedNB(island, x),
              int(NInjectiveRelax::Crosses(island, x)), moved, island.GetVertsNB(), NBenchMemory::PeakResidentMiB());
}

// The border loops of x that do not turn as a flat layout's without overlap would (the opening
// once round counterclockwise, each hole once clockwise), as "loop (sides) turns t" items: a loop
// that turns otherwise can be mended only by moving the island round it, not by a region relax
// near its crossings.
std::string OddTurnings(const CSubMesh& island, const CFVector& x)
{
  const NBijectiveKeeper::CBorderLoops loops = NBijectiveKeeper::BorderLoops(island);
  std::string out;
  for (std::size_t l = 0; l + 1 < loops.loopStart.size(); ++l) {
    const unsigned int first = loops.loopStart[l], size = loops.loopStart[l + 1] - first;
    const auto at = [&](unsigned int k) {
      const unsigned int v = loops.verts[first + k % size];
      return std::array<double, 2>{x[2 * v], x[2 * v + 1]};
    };
    double turned = 0.0;
    for (unsigned int k = 0; k < size; ++k) {
      const auto a = at(k + size - 1), b = at(k), c = at(k + 1);
      turned += std::remainder(std::atan2(c[1] - b[1], c[0] - b[0]) - std::atan2(b[1] - a[1], b[0] - a[0]),
                               2.0 * std::numbers::pi);
    }
    const long turns = std::lround(turned / (2.0 * std::numbers::pi));
    if (turns != (l == 0 ? 1 : -1))
      out += " loop " + std::to_string(l) + " (" + std::to_string(size) + ") turns " + std::to_string(turns);
  }
  return out.empty() ? " none" : out;
}

// The first step after which the energy (per unit of 3D area) is at most `energy`, or -1.
int StepReaching(const NInjectiveRelax::CBijectiveReport& report, double energy)
{
  for (std::size_t k = 0; k < report.trace.size(); ++k)
    if (report.trace[k].energy <= energy)
      return int(k);
  return -1;
}

// How a whole relax made its way from the crushed start: the steps that first reach energies 10
// and 4.3 (4 is an isometry's), the first Newton step, and per kind of step what cut its line
// search's first trial and how many were bent off as many contacts as the most bent step (the
// bending's cap when contacts crowd). These counts do not change with the machine's load.
void PrintPath(const NInjectiveRelax::CBijectiveReport& report)
{
  int firstNewton = -1;
  unsigned int limits[2][3] = {}, mostHolds = 0, atMost[2] = {};
  for (std::size_t k = 0; k < report.trace.size(); ++k)
    mostHolds = std::max(mostHolds, report.trace[k].holds);
  for (std::size_t k = 0; k < report.trace.size(); ++k) {
    const NInjectiveRelax::CBijectiveReport::CStep& step = report.trace[k];
    if (step.newton && firstNewton < 0)
      firstNewton = int(k);
    ++limits[int(step.newton)][int(step.limit)];
    if (step.holds == mostHolds && mostHolds > 0)
      ++atMost[int(step.newton)];
  }
  std::printf("          path: energy 10 at step %d, 4.3 at %d, first Newton step %d\n", StepReaching(report, 10.0),
              StepReaching(report, 4.3), firstNewton);
  for (const int newton : {0, 1})
    std::printf("          %s steps cut by: nothing %u, collapse %u, contact %u; bent with %u bounds: %u\n",
                newton ? "Newton" : "local ", limits[newton][0], limits[newton][1], limits[newton][2], mostHolds,
                atMost[newton]);
}

// Where a whole relax's steps spent their time, and with BENCH_KEEPER_TRACE each step.
void PrintSteps(const NInjectiveRelax::CBijectiveReport& report)
{
  std::printf("          steps' terms %.3f s, local/global %.3f s, Newton %.3f s, bending %.3f s, line search %.3f s\n",
              report.termsSec, report.localSec, report.newtonSec, report.holdsSec, report.searchSec);
  std::printf("          whole steps: local/global %.3f s, Newton %.3f s\n", report.localStepsSec, report.newtonStepsSec);
  std::printf("          of Newton: %u new patterns' order, analysis and set-up, %u grown within the factor, %.3f s\n",
              report.newtonPatternsNB, report.newtonExtensionsNB, report.newtonPatternSec);
  PrintPath(report);
  if (std::getenv("BENCH_KEEPER_TRACE") == nullptr)
    return;
  for (std::size_t k = 0; k < report.trace.size(); ++k) {
    const NInjectiveRelax::CBijectiveReport::CStep& step = report.trace[k];
    const char* limits[] = {"whole", "collapse", "contact"};
    std::printf("            %3zu %s taken %.4f energy %.6f pairs %zu first %.4f (%s) halved %u holds %u predicted %.3g"
                " actual/predicted %.2f\n",
                k, step.newton ? "Newton" : "local ", step.taken, step.energy, step.pairs, step.first,
                limits[int(step.limit)], step.halvings, step.holds, step.predicted,
                k > 0 && step.predicted > 0.0 ? (report.trace[k - 1].energy - step.energy) / step.predicted : 0.0);
  }
}

// With BENCH_KEEPER_JITTER=<seed> (not 0), each start coordinate is moved by a relative 1e-12
// drawn from the seed: the relax's end point depends on such differences (it may land in another
// basin after a different number of steps), so that a change to its steps is judged over several
// seeds rather than on one run.
void Jitter(CFVector& x)
{
  const char* seed = std::getenv("BENCH_KEEPER_JITTER");
  if (seed == nullptr || std::strtoul(seed, nullptr, 10) == 0)
    return;
  std::uint64_t state = std::strtoul(seed, nullptr, 10);
  for (unsigned int k = 0; k < x.Size(); ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = double(state >> 11) / double(1ull << 53) * 2.0 - 1.0;
    x[k] *= 1.0 + 1e-12 * u;
  }
}

CFVector ToVector(const std::vector<double>& values)
{
  CFVector x(unsigned(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k)
    x[unsigned(k)] = values[k];
  return x;
}

// A fill-reducing order of the island's vertex graph, as the unfold gives its angle solve's.
std::vector<int> VertexOrder(const CSubMesh& island)
{
  std::vector<NPositionSolve::CTriplet> edges;
  for (const auto& corner : CIsomap::TriCorners(island))
    for (unsigned int k = 0; k < 3; ++k)
      edges.push_back({std::max(corner[k], corner[(k + 1) % 3]), std::min(corner[k], corner[(k + 1) % 3]), 0.0});
  return NSparseDirect::VertexOrder(NPositionSolve::Compress(island.GetVertsNB(), edges).View());
}

// The whole relax from the captured convex start (which: whole, both, finish or ordered).
void RelaxWhole(const CSubMesh& island, const CCaptured& c, const CFVector& positions, const std::string& which)
{
  const std::vector<int> order = which == "ordered" ? VertexOrder(island) : std::vector<int>();
  NBenchMemory::ResetPeakResident();
  CFVector x = ToVector(c.convex);
  if (const char* resume = std::getenv("BENCH_KEEPER_RESUME")) {
    std::ifstream in(resume, std::ios::binary);
    in.read(reinterpret_cast<char*>(&x[0]), std::streamsize(x.Size() * sizeof(double)));
  }
  Jitter(x);
  std::printf("  convex start L2 %.5g\n", CIsomap::L2Stretch(island, x));
  const double wall = Wall(), cpu = ProcessCPU(), thread = ThreadCPU();
  NInjectiveRelax::CBijectiveReport report;
  NInjectiveRelax::MinimiseBijective(island, x, NInjectiveRelax::BijectiveSteps(island), &report,
                                     NInjectiveRelax::kBijectiveHopeless, which == "finish" || which == "ordered",
                                     order.empty() ? nullptr : &order);
  Print(which == "whole" || which == "both" ? "whole" : which.c_str(), island, positions, x, Wall() - wall,
        ProcessCPU() - cpu, report.steps);
  std::printf("          energy %.6f, task thread %.2f s\n", report.energy, ThreadCPU() - thread);
  PrintSteps(report);
}

// The whole relax as the unfold runs it (ordered), cut at 10, 15 and 20 steps or at those of
// BENCH_KEEPER_CUTS; with BENCH_KEEPER_DUMP=<prefix> each cut layout goes to <prefix><steps>.
void RelaxCut(const CSubMesh& island, const CCaptured& c, const CFVector& positions)
{
  std::vector<unsigned int> cuts{10u, 15u, 20u};
  if (const char* list = std::getenv("BENCH_KEEPER_CUTS"); list != nullptr) {
    cuts.clear();
    for (const char* p = list; *p != 0;) {
      char* end = nullptr;
      cuts.push_back(unsigned(std::strtoul(p, &end, 10)));
      p = *end == ',' ? end + 1 : end;
    }
  }
  const std::vector<int> order = VertexOrder(island);
  for (const unsigned int steps : cuts) {
    CFVector x = ToVector(c.convex);
    Jitter(x);
    const double wall = Wall(), cpu = ProcessCPU();
    NInjectiveRelax::CBijectiveReport report;
    NInjectiveRelax::MinimiseBijective(island, x, steps, &report, NInjectiveRelax::kBijectiveHopeless, true, &order);
    Print("steps", island, positions, x, Wall() - wall, ProcessCPU() - cpu, report.steps);
    if (const char* dump = std::getenv("BENCH_KEEPER_DUMP")) {
      std::ofstream out(std::string(dump) + std::to_string(steps), std::ios::binary);
      out.write(reinterpret_cast<const char*>(&x[0]), std::streamsize(x.Size() * sizeof(double)));
    }
    std::printf("          energy %.6f\n", report.energy);
  }
}

// The relax of the regions around the crossings, from the captured layout.
void RelaxRegion(const CSubMesh& island, const CFVector& positions)
{
  NBenchMemory::ResetPeakResident();
  CFVector x = positions;
  const double wall = Wall(), cpu = ProcessCPU();
  NInjectiveRelax::CRegionReport report;
  const bool done = NInjectiveRelax::RelaxCrossings(island, x, &report);
  Print(done ? "region" : "failed", island, positions, x, Wall() - wall, ProcessCPU() - cpu, report.steps);
  const char* gaveUp[] = {"no", "a place found no start", "a region outgrew its share", "still crosses"};
  std::printf("          rounds %u, region %u vertices, crossings %u at %u places, gave up: %s\n", report.rounds,
              report.regionVerts, report.crossings, report.places, gaveUp[int(report.gaveUp)]);
}

int Relax(const char* meshFile, const char* captureFile, const std::string& which)
{
  const char* rss = std::getenv("BENCH_KEEPER_RSS");
  const char* every = rss != nullptr ? std::strchr(rss, ',') : nullptr;
  std::unique_ptr<NBenchMemory::CResidentSampler> sampler;
  if (rss != nullptr)
    sampler = std::make_unique<NBenchMemory::CResidentSampler>(unsigned(std::max(1, std::atoi(rss))), true);
  CTalvoUV library;
  if (!Load(library, meshFile))
    return 1;
  if (sampler)
    sampler->Phase("relax");
  std::ifstream in(captureFile, std::ios::binary);
  CCaptured c;
  while (in.read(reinterpret_cast<char*>(&c.id), sizeof c.id) && Read(in, c.convex) && Read(in, c.positions)) {
    const CSubMesh& island = library.GetMultiMesh().GetSubMesh(c.id);
    const CFVector positions = ToVector(c.positions);
    std::printf("island %u: %u vertices %u triangles, layout L2 %.5f flips %u crosses %d, loops turning oddly:%s\n",
                c.id, island.GetVertsNB(), island.GetTrisNB(), CIsomap::L2Stretch(island, positions),
                CIsomap::FlippedNB(island, positions), int(NInjectiveRelax::Crosses(island, positions)),
                OddTurnings(island, positions).c_str());
    if (which == "whole" || which == "both" || which == "finish" || which == "ordered")
      RelaxWhole(island, c, positions, which);
    if (which == "steps")
      RelaxCut(island, c, positions);
    if (which == "region" || which == "both")
      RelaxRegion(island, positions);
    std::fflush(stdout);
  }
  if (sampler) {
    sampler->Stop();
    sampler->Print(every != nullptr ? unsigned(std::max(1, std::atoi(every + 1))) : 200u);
  }
  return 0;
}

}

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_keeper capture|relax <mesh> <capture file> [ids...|whole|region|both]\n");
    return 2;
  }
  if (std::strcmp(argv[1], "capture") == 0) {
    std::vector<int> ids;
    for (int i = 4; i < argc; ++i)
      ids.push_back(std::atoi(argv[i]));
    return Capture(argv[2], argv[3], ids);
  }
  if (const char* subspace = std::getenv("BENCH_KEEPER_SUBSPACE"); subspace != nullptr)
    NInjectiveRelax::Testing::SubspaceSteps() = std::atoi(subspace) != 0;
  if (const char* share = std::getenv("BENCH_KEEPER_COLLAPSE"); share != nullptr)
    NInjectiveRelax::Testing::NewtonCollapseShare() = std::atof(share);
  if (const char* excess = std::getenv("BENCH_KEEPER_EXCESS"); excess != nullptr)
    NInjectiveRelax::Testing::ExcessStop() = std::atoi(excess) != 0;
  return Relax(argv[2], argv[3], argc > 4 ? argv[4] : "both");
}
