// Edge loops, shortest paths and geodesic distances on a flat grid of a million triangles (708 x
// 708 quads, one island), the way artists draw seams by hand: the walks and searches alone, and
// the selection task that wraps them as a script runs it (its undo records of every edge flag
// included). Usage: bench_edgesel. Prints medians of 5 runs and the peak growth of the resident
// size.

#include "bench/BenchMemory.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/CTaskSelect.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/topology/NGeoTopoPaths.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace NJIX;

// Quads along each side. The grid has 708 x 708 = 501,264 quads, so 1,002,528 triangles at two per
// quad, and 709 x 709 = 502,681 vertices.
constexpr unsigned int kQuads = 708;
// An odd count gives the median a true middle: index 5 / 2 = 2 of the sorted times.
constexpr int kRuns = 5;

// Wall and processor seconds of one step. The steps run on one thread, so on a shared machine
// the processor time is what the step costs; the wall time adds the waits for a core.
struct STime
{
  double wall = 0.0;
  double cpu = 0.0;
};

// The wall clock is read right around the step, so whatever the step allocates or builds inside
// its lambda is part of the time.
STime Seconds(const std::function<void()>& step)
{
  const auto start = std::chrono::steady_clock::now();
  // std::clock counts the processor time of the whole process, so work on other threads during the
  // step would be added too.
  const std::clock_t cpuStart = std::clock();
  step();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

// Sorts wall and processor times separately, so the two medians may come from different runs. The
// list must not be empty, since the middle element is read without a check; an even count would
// give the upper of the two middle values.
STime Median(const std::vector<STime>& times)
{
  std::vector<double> wall;
  std::vector<double> cpu;
  for (const STime& time : times) {
    wall.push_back(time.wall);
    cpu.push_back(time.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void Print(const char* step, const std::vector<STime>& times)
{
  const STime median = Median(times);
  std::printf("%-46s %10.3f %10.3f\n", step, median.wall, median.cpu);
}

// Vertex id of column i, row j. Rows hold kQuads + 1 vertices, one more than the quads, so At(1,
// 1) is 710 and the far corner At(708, 708) is 502,680. Both i and j may go up to kQuads
// inclusive.
unsigned int At(unsigned int i, unsigned int j) { return j * (kQuads + 1) + i; }

CRef Table(const std::vector<std::pair<std::string, CRef>>& entries)
{
  CRef table(VT_TABLE);
  for (const auto& [key, value] : entries)
    table->Add(key, value);
  return table;
}

}  // namespace

int main()
{
  CTalvoUV library;
  {
    std::vector<CVector3> points;
    std::vector<CMVector<4u, unsigned int>> polygons;
    // Rows outside, columns inside: points must be pushed in this order for their index to equal
    // At(i, j), on which the polygons and the later lookups rely.
    for (unsigned int j = 0; j <= kQuads; ++j)
      for (unsigned int i = 0; i <= kQuads; ++i)
        points.emplace_back(double(i), double(j), 0.0);
    for (unsigned int j = 0; j < kQuads; ++j)
      for (unsigned int i = 0; i < kQuads; ++i) {
        CMVector<4u, unsigned int> quad;
        // Corners go around the quad, counter-clockwise seen from +z; the first quad is 0, 1, 710,
        // 709. Neighbours name the same vertex ids, which keeps the grid connected.
        for (const unsigned int corner : {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)})
          quad.push_back(corner);
        polygons.push_back(quad);
      }
    CProgress progress;
    library.GetMultiMesh().Import(progress, points, polygons);
  }
  CDataRepport initReport;
  library.Do(CRef(new CTaskInit(Table({{"UndoHistorySize", CRef(10)}}))), initReport);
  // The largest 32-bit value, so that the budget leaves room for the undo records of the three
  // tasks in each run.
  library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);

  CMultiMeshUV& mesh = library.GetMultiMesh();
  const unsigned int middle = kQuads / 2;
  // An edge along x in the middle of the grid, between columns 354 and 355 of row 354.
  const unsigned int loopStart = mesh.FindEdgeID(At(middle, middle), At(middle + 1, middle));
  // The edge paths take edge ids, so their ends are the bottom edge at the origin and the top edge
  // at the opposite corner. The vertex paths pass the corner vertices themselves.
  const unsigned int firstCorner = mesh.FindEdgeID(At(0, 0), At(1, 0));
  const unsigned int lastCorner = mesh.FindEdgeID(At(kQuads - 1, kQuads), At(kQuads, kQuads));
  std::printf("mesh: %u triangles, %u vertices, %u edges, %u islands\n", mesh.GetTrisNB(), mesh.GetVertsNB(),
              mesh.GetEdgesNB(), mesh.GetSubMeshsNB());

  CTaskSelectParams loopParams(VP_ADDDEFAULT);
  loopParams.Add("XYZSpace", CRef(true));
  CTaskSelectParams edgePathParams(VP_ADDDEFAULT);
  edgePathParams.Add("XYZSpace", CRef(true));
  CTaskSelectParams vertPathParams(VP_ADDDEFAULT);
  vertPathParams.Add("XYZSpace", CRef(true));
  // Makes PathFinder treat the two ids it gets as vertices; the edge path leaves the default type
  // and passes edge ids.
  vertPathParams.SetPrimType(PRIMTYPE_VERT);

  std::vector<STime> weights, search, loop, loopTask, edgePath, vertPath, pathTask, distance, undo;
  std::size_t loopSize = 0;
  std::size_t edgePathSize = 0;
  std::size_t vertPathSize = 0;
  double peakMiB = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    // Created anew in each run and read after the undos, so the peak covers the direct calls,
    // their result vectors and the tasks alike.
    const NBenchMemory::CPeakAboveStart above;
    loop.push_back(Seconds([&] {
      loopSize = CTaskSelect::EdgeLoop(mesh, loopParams, loopStart, CEdgeUV::PROPERTIES(0x10000)).size();
    }));
    edgePath.push_back(Seconds([&] {
      edgePathSize = CTaskSelect::PathFinder(mesh, edgePathParams, lastCorner, firstCorner).size();
    }));
    vertPath.push_back(Seconds([&] {
      vertPathSize = CTaskSelect::PathFinder(mesh, vertPathParams, At(kQuads, kQuads), At(0, 0)).size();
    }));
    // The two halves of a vertex path: the edge weights and the search over them.
    std::vector<double> edgeWeights;
    const CSubMesh& island = mesh.GetSubMesh(0);
    // Must run before the search below, which reads the weights filled in here. The vector is new
    // in each run, so its allocation is timed every time.
    weights.push_back(Seconds([&] {
      NGeoTopo::EdgesTools::ComputeEdgesWeights(island, edgeWeights, 0.5, 0.1, 0.5, "Protect", true,
                                                {At(kQuads, kQuads), At(0, 0)}, true, true, {}, 0.999);
    }));
    std::vector<unsigned int> found;
    search.push_back(Seconds([&] {
      NGeoTopo::VertTools::VertPathFinderWithEdgeWeight(island, At(kQuads, kQuads), At(0, 0), edgeWeights, found,
                                                        false, false);
    }));
    std::vector<double> distances;
    // DBL_MAX as the limit keeps the whole grid within reach.
    distance.push_back(Seconds([&] { CTaskSelect::DistanceToVertexSet(mesh, {At(0, 0)}, distances, true, DBL_MAX); }));

    CDataRepport report;
    loopTask.push_back(Seconds([&] {
      library.Do(CRef(new CTaskSelect(Table({{"Loop", CRef(VT_TABLE)},
                                             {"IDs", CRef(std::vector<int>{int(loopStart)})},
                                             {"XYZSpace", CRef(true)},
                                             {"Select", CRef(true)}}))),
                 report);
    }));
    // The click that anchors the path, then the path from it.
    library.Do(CRef(new CTaskSelect(Table({{"List", CRef(true)},
                                           {"IDs", CRef(std::vector<int>{int(firstCorner)})},
                                           {"Select", CRef(true)},
                                           {"ResetBefore", CRef(true)}}))),
               report);
    // Only the end of the path is given; its start is the edge selected by the untimed click just
    // before. Building the parameter table is inside the timed step, as for the loop task.
    pathTask.push_back(Seconds([&] {
      CRef params = Table({{"ShortestPath", CRef(VT_TABLE)}, {"XYZSpace", CRef(true)}, {"Select", CRef(true)}});
      params->Add("ShortestPath.EndID", CRef(int(lastCorner)));
      library.Do(CRef(new CTaskSelect(params)), report);
    }));
    // The path was the last task, so the first undo reverts it and is the one timed. The next two
    // revert the click and the loop, so each run starts from the same selection; a task added
    // above needs its own undo here.
    undo.push_back(Seconds([&] { library.Undo(report); }));
    library.Undo(report);
    library.Undo(report);
    peakMiB = std::max(peakMiB, above.MiB());
  }

  std::printf("loop: %zu edges; edge path: %zu ids; vertex path: %zu ids\n", loopSize, edgePathSize, vertPathSize);
  std::printf("%-46s %10s %10s\n", "step (median of 5, seconds)", "wall", "processor");
  Print("edge loop across the grid (walk alone)", loop);
  Print("edge path corner to corner (search alone)", edgePath);
  Print("vertex path corner to corner (search alone)", vertPath);
  // These two rows come from separate calls, not from inside the vertex path above, so their sum
  // need not match it exactly.
  Print("  of which: edge weights", weights);
  Print("  of which: search over the weights", search);
  Print("distances from a corner to every vertex", distance);
  Print("selection task: loop", loopTask);
  Print("selection task: path from the previous click", pathTask);
  Print("undo of the path", undo);
  std::printf("%-46s %10.1f\n", "peak resident growth, MiB", peakMiB);
  return 0;
}
