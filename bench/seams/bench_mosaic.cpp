// The quasi-developable segmentation (the Mosaic step's work) of one closed mesh, run directly on
// its single island under a few settings: the default keys (one chart, no cut), a minimum chart
// size, a minimum chart area, a wanted chart count and cone proxies.
//
// Input: armadillo.obj of the shared meshes (or the file given). Usage: bench_mosaic [mesh.obj].
// Prints medians of 3 runs, the chart and seam counts and the peak growth of the resident size.

#include "bench/BenchMemory.h"
#include "lib/core/CLibStatus.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/seams/CQuasiDevelopable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

constexpr int kRuns = 3;

struct SSetting
{
  const char* name;
  double developability;
  int islandPolyNBMin;
  double areaMinRatio;
  bool fitCones;
  int islandsNB;
  bool straighten;
};

// Charts left by the cut edges: polygons connected across uncut edges.
unsigned int ChartCount(const CQuasiDevelopable& segmenter, const std::vector<unsigned int>& cut)
{
  const auto& cache = segmenter.GetCache();
  const std::unordered_set<unsigned int> cutSet(cut.begin(), cut.end());
  std::vector<bool> seen(cache.Normals.size());
  unsigned int count = 0;
  std::vector<unsigned int> stack;
  for (unsigned int start = 0; start < seen.size(); ++start) {
    if (seen[start])
      continue;
    ++count;
    seen[start] = true;
    stack.assign(1, start);
    while (!stack.empty()) {
      const unsigned int t = stack.back();
      stack.pop_back();
      for (std::size_t k = 0; k < cache.Neighbours[t].size(); ++k) {
        const unsigned int n = cache.Neighbours[t][k];
        if (!seen[n] && !cutSet.contains(cache.NeighbourEdges[t][k])) {
          seen[n] = true;
          stack.push_back(n);
        }
      }
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv)
{
  const fs::path file =
    argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "armadillo.obj";
  CTalvoUV library;
  {
    CMeshIO io;
    if (io.LoadOBJFile(file.string().c_str(), NGeo::UP_AXIS::y) != 0) {
      std::fprintf(stderr, "cannot load %s\n", file.string().c_str());
      return 1;
    }
    CProgress progress;
    library.GetMultiMesh().Import(progress, io.m_Positions, io.m_Polygons);
  }
  CMultiMeshUV& mesh = library.GetMultiMesh();
  unsigned int largest = 0;
  for (unsigned int island = 1; island < mesh.GetSubMeshsNB(); ++island)
    if (mesh.GetSubMesh(island).GetPolysNB() > mesh.GetSubMesh(largest).GetPolysNB())
      largest = island;
  const CSubMesh& island = mesh.GetSubMesh(largest);
  std::printf("%s: island %u of %u, %u polygons, %u edges\n", file.filename().string().c_str(), largest,
              mesh.GetSubMeshsNB(), island.GetPolysNB(), island.GetEdgesNB());

  const SSetting settings[] = {
    {"default keys", 0.8, -1, -1.0, false, -1, true},
    {"min 200 polygons", 0.8, 200, -1.0, false, -1, true},
    {"min area 0.5%", 0.8, -1, 0.005, false, -1, true},
    {"40 charts wanted", 0.8, 1, -1.0, false, 40, true},
    {"min 200, cones", 0.8, 200, -1.0, true, -1, true},
  };
  std::printf("%-20s %10s %10s %8s %8s %10s\n", "setting", "median s", "min s", "charts", "seams", "peak MiB");
  for (const SSetting& s : settings) {
    std::vector<double> times;
    unsigned int charts = 0;
    std::size_t seams = 0;
    const NBenchMemory::CPeakAboveStart above;
    for (int run = 0; run < kRuns; ++run) {
      CQuasiDevelopable segmenter(&library);
      CProgress progress;
      const auto start = std::chrono::steady_clock::now();
      const std::vector<unsigned int> cut =
        segmenter.Do(island, progress, 1.0 - s.developability, s.islandPolyNBMin, s.areaMinRatio, s.fitCones,
                     s.islandsNB, s.straighten, 10, "");
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      charts = ChartCount(segmenter, cut);
      seams = cut.size();
    }
    const double peak = above.MiB();
    std::sort(times.begin(), times.end());
    std::printf("%-20s %10.3f %10.3f %8u %8zu %10.1f\n", s.name, times[times.size() / 2], times.front(), charts, seams,
                std::max(peak, 0.0));
  }
  return 0;
}
