// Fill-reducing orders of a mesh's vertex graph: METIS's nested dissection (NSparseDirect::
// VertexOrder, under the process-wide lock) against the dissection by planes (NPlaneDissection::
// Order, from the vertices' positions) and minimum degree (AMD), by time and by the entries of
// the factor each gives.
//
//   bench_vertex_order [--repeat R] [--threads T] [--leaf L] mesh.obj[.xz] [sizes...]
//
// For each size N (default: the whole mesh) the vertex graph of a patch of N vertices grown
// breadth first from vertex 0 is ordered R times (default 3) each way; times are wall clock,
// medians; --leaf sets the planes' leaf size. The factor's entries are those of the symbolic analysis in the order found.

#include "bench/BenchFiles.h"
#include "bench/BenchTiming.h"
#include "lib/core/NParallel.h"
#include "lib/io/CMeshIO.h"
#include "lib/flatten/NPlaneDissection.h"
#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;

using NBenchTiming::SecondsSince;
using NBenchTiming::Median;

// The lower triangle (diagonal first) of the graph of a patch: its vertices joined where they
// share a polygon's edge, with their positions.
struct CPatch
{
  std::vector<int> colStart, rowIndex;
  std::vector<double> xyz;
  NSparseDirect::CCompressedView View() const { return {int(colStart.size()) - 1, colStart.data(), rowIndex.data()}; }
};

CPatch Patch(const CMeshIO& io, std::size_t size)
{
  const std::size_t n = io.m_Positions.size();
  std::vector<std::vector<unsigned int>> adjacent(n);
  for (const CMeshIOBase::CPolygon& poly : io.m_Polygons)
    for (unsigned int k = 0; k < poly.size(); ++k) {
      const unsigned int a = poly[k], b = poly[(k + 1) % poly.size()];
      adjacent[a].push_back(b);
      adjacent[b].push_back(a);
    }
  std::vector<int> slot(n, -1);
  std::vector<unsigned int> order{0};
  slot[0] = 0;
  for (std::size_t head = 0; head < order.size() && order.size() < size; ++head)
    for (const unsigned int w : adjacent[order[head]])
      if (slot[w] < 0 && order.size() < size) {
        slot[w] = int(order.size());
        order.push_back(w);
      }
  CPatch patch;
  patch.colStart.push_back(0);
  for (const unsigned int v : order) {
    std::vector<int> rows{slot[v]};
    for (const unsigned int w : adjacent[v])
      if (slot[w] > slot[v])
        rows.push_back(slot[w]);
    std::sort(rows.begin() + 1, rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    patch.rowIndex.insert(patch.rowIndex.end(), rows.begin(), rows.end());
    patch.colStart.push_back(int(patch.rowIndex.size()));
    const CVector3& p = io.m_Positions[v];
    patch.xyz.insert(patch.xyz.end(), {p.x, p.y, p.z});
  }
  return patch;
}

// The symbolic analysis in the given order, as CHOLMOD counts the factor's entries.
double FactorEntries(const CPatch& patch, std::vector<int> perm)
{
  const NSparseDirect::CCompressedView view = patch.View();
  if (perm.size() != std::size_t(view.n))
    return -1.0;
  cholmod_common common{};
  cholmod_start(&common);
  common.print = 0;
  common.nmethods = 1;
  common.method[0].ordering = CHOLMOD_GIVEN;
  cholmod_sparse A{};
  A.nrow = A.ncol = std::size_t(view.n);
  A.nzmax = std::size_t(view.colStart[view.n]);
  A.p = const_cast<int*>(view.colStart);
  A.i = const_cast<int*>(view.rowIndex);
  A.stype = -1;
  A.itype = CHOLMOD_INT;
  A.xtype = CHOLMOD_PATTERN;
  A.dtype = CHOLMOD_DOUBLE;
  A.sorted = 1;
  A.packed = 1;
  cholmod_factor* L = cholmod_analyze_p(&A, perm.data(), nullptr, 0, &common);
  const double entries = L != nullptr ? common.lnz : -1.0;
  cholmod_free_factor(&L, &common);
  cholmod_finish(&common);
  return entries;
}

}

int main(int argc, char** argv)
{
  int repeat = 3;
  int leaf = NPlaneDissection::kLeafVertices;
  std::vector<const char*> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--leaf") == 0 && i + 1 < argc)
      leaf = std::max(2, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      NParallel::Testing::ForcedThreads() = unsigned(std::max(1, std::atoi(argv[++i])));
    else
      rest.push_back(argv[i]);
  }
  if (rest.empty()) {
    std::fprintf(stderr, "usage: bench_vertex_order [--repeat R] [--threads T] [--leaf L] mesh.obj[.xz] [sizes...]\n");
    return 2;
  }
  NBenchFiles::CReadableFile file(rest[0], "bench_vertex_order");
  CMeshIO io;
  if (file.Path().empty() || io.LoadOBJFile(file.Path().string().c_str(), NGeo::UP_AXIS::y) != 0) {
    std::fprintf(stderr, "cannot read %s\n", rest[0]);
    return 1;
  }
  std::vector<std::size_t> sizes;
  for (std::size_t i = 1; i < rest.size(); ++i)
    sizes.push_back(std::size_t(std::atoll(rest[i])));
  if (sizes.empty())
    sizes.push_back(io.m_Positions.size());
  std::printf("%10s %12s %12s %12s %12s %12s %12s\n", "vertices", "metis s", "metis M", "planes s", "planes M",
              "amd s", "amd M");
  for (const std::size_t size : sizes) {
    const CPatch patch = Patch(io, size);
    std::vector<double> metisSec, planesSec, amdSec;
    std::vector<int> metis, planes, amd;
    for (int r = 0; r < repeat; ++r) {
      CClock::time_point start = CClock::now();
      metis = NSparseDirect::VertexOrder(patch.View());
      metisSec.push_back(SecondsSince(start));
      start = CClock::now();
      planes = NPlaneDissection::Order(patch.View(), patch.xyz.data(), leaf);
      planesSec.push_back(SecondsSince(start));
      start = CClock::now();
      amd = NSparseDirect::MinimumDegreeVertexOrder(patch.View());
      amdSec.push_back(SecondsSince(start));
    }
    std::printf("%10d %12.3f %12.2f %12.3f %12.2f %12.3f %12.2f\n", patch.View().n, Median(metisSec),
                FactorEntries(patch, metis) / 1e6, Median(planesSec), FactorEntries(patch, planes) / 1e6,
                Median(amdSec), FactorEntries(patch, amd) / 1e6);
    std::fflush(stdout);
  }
  return 0;
}
