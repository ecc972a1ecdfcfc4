#include "lib/flatten/NUntangle.h"

#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace NJIX::NUntangle {

bool HasNaN(const CFVector& x, unsigned int count)
{
  for (unsigned int i = 0; i < count && i < x.Size(); ++i)
    if (std::isnan(x[i]))
      return true;
  return false;
}

namespace {

// Rings around a few flipped triangles that are laid out again, as many as each try takes.
constexpr std::array<unsigned int, 5> kUntangleRings = {1, 2, 4, 8, 16};

// The triangles flipped at x (NBijectiveKeeper::TriangleFlips' test).
std::vector<unsigned int> FlippedTriangles(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x)
{
  std::vector<unsigned int> flipped;
  for (std::size_t t = 0; t < corners.size(); ++t) {
    const auto& c = corners[t];
    const double ax = x[2 * c[0]], ay = x[2 * c[0] + 1];
    if ((x[2 * c[1]] - ax) * (x[2 * c[2] + 1] - ay) - (x[2 * c[2]] - ax) * (x[2 * c[1] + 1] - ay) < 0.0)
      flipped.push_back(unsigned(t));
  }
  return flipped;
}

std::span<const std::uint32_t> FanOf(const CUntangleGraph& graph, unsigned int v)
{
  return std::span<const std::uint32_t>(graph.neighbours.data() + graph.begin[v], graph.begin[v + 1] - graph.begin[v]);
}

// The near region of an untangle: one flag per vertex, and the vertices last reached.
struct CUntangleRegion
{
  std::vector<bool> near;
  std::vector<unsigned int> front;
  unsigned int rings = 0;
};

// The corners of the flipped triangles, the region's ring 0.
CUntangleRegion FlippedCorners(const std::vector<unsigned int>& flipped,
                               const std::vector<std::array<std::uint32_t, 3>>& corners, unsigned int n)
{
  CUntangleRegion region;
  region.near.assign(n, false);
  for (const unsigned int t : flipped)
    for (unsigned int c = 0; c < 3; ++c) {
      const unsigned int v = corners[t][c];
      if (!region.near[v]) {
        region.near[v] = true;
        region.front.push_back(v);
      }
    }
  return region;
}

// Grows the region ring by ring through the fans until it spans rings rings.
void GrowRegion(const CUntangleGraph& graph, unsigned int rings, CUntangleRegion& region)
{
  for (; region.rings < rings; ++region.rings) {
    std::vector<unsigned int> next;
    for (const unsigned int v : region.front)
      for (const unsigned int w : FanOf(graph, v))
        if (!region.near[w]) {
          region.near[w] = true;
          next.push_back(w);
        }
    region.front = std::move(next);
  }
}

enum class EUntangleTry { Untangled, Tangled, NothingHeld };

// One try: the region's free vertices (inner ones; with border 1 also the flipped triangles'
// corners, seed; with border 2 every one) averaged with their fan neighbours, the rest held at
// boundary. x takes the result when no triangle is flipped in it.
EUntangleTry TryUntangle(const CUntangleGraph& graph, const std::vector<std::array<std::uint32_t, 3>>& corners,
                         const std::vector<bool>& near, const std::vector<bool>& seed, unsigned int border,
                         const std::vector<double>& boundary, CFVector& x)
{
  const auto n = unsigned(graph.inner.size());
  std::vector<NPositionSolve::CTriplet> laplacian;
  std::vector<bool> hasRow(n, false), onBoundary(n, true);
  unsigned int held = 0;
  for (unsigned int v = 0; v < n; ++v) {
    const std::span<const std::uint32_t> fan = FanOf(graph, v);
    if (!near[v] || !(graph.inner[v] || (border == 1 && seed[v]) || border == 2) || fan.empty()) {
      ++held;
      continue;
    }
    hasRow[v] = true;
    onBoundary[v] = false;
    for (const unsigned int w : fan)
      laplacian.push_back({v, w, -1.0});
    laplacian.push_back({v, v, double(fan.size())});
  }
  // Nothing held: the solve would gather the island into a point.
  if (held == 0)
    return EUntangleTry::NothingHeld;
  CFVector untangled;
  if (NPositionSolve::SolveDirichlet(n, laplacian, hasRow, onBoundary, boundary, untangled) !=
        NSparseDirect::kSolved ||
      HasNaN(untangled, 2 * n) || !FlippedTriangles(corners, untangled).empty())
    return EUntangleTry::Tangled;
  for (unsigned int k = 0; k < 2 * n; ++k)
    x[k] = untangled[k];
  return EUntangleTry::Untangled;
}

}

CUntangleGraph UntangleGraphOf(const CSubMesh& island)
{
  const unsigned int n = island.GetVertsNB();
  CUntangleGraph graph;
  graph.begin.assign(std::size_t(n) + 1, 0);
  graph.inner.assign(n, false);
  for (unsigned int j = 0; j < n; ++j) {
    const CVertexUV& vertex = island.GetVert(j);
    unsigned int used = vertex.GetEdgesNB();
    if (used > 1 && vertex.GetEdgeID(0) == vertex.GetEdgeID(used - 1))
      --used;
    graph.inner[j] = island.IsInteriorVertex(j);
    for (unsigned int k = 0; k < used; ++k)
      graph.neighbours.push_back(island.GetVertSubIDFromGlobID(vertex.GetVertID(k)));
    graph.begin[j + 1] = std::uint32_t(graph.neighbours.size());
  }
  return graph;
}

bool Untangle(const CUntangleGraph& graph, const std::vector<std::array<std::uint32_t, 3>>& corners, CFVector& x)
{
  const std::vector<unsigned int> flipped = FlippedTriangles(corners, x);
  if (flipped.empty())
    return true;
  const auto n = unsigned(graph.inner.size());
  CUntangleRegion region = FlippedCorners(flipped, corners, n);
  const std::vector<bool> seed = region.near;
  const std::vector<double> boundary(x.begin(), x.begin() + 2 * std::size_t(n));
  for (const unsigned int rings : kUntangleRings) {
    GrowRegion(graph, rings, region);
    // The border vertices are held first; a tangle the border takes part in (a border squeezed
    // to a point) needs the border corners of the flipped triangles moved too, then the border
    // vertices near them (averaged with their neighbours, they draw the border inwards: the last
    // resort).
    for (const unsigned int border : {0u, 1u, 2u}) {
      const EUntangleTry tried = TryUntangle(graph, corners, region.near, seed, border, boundary, x);
      if (tried == EUntangleTry::Untangled)
        return true;
      if (tried == EUntangleTry::NothingHeld)
        break;
    }
  }
  return false;
}

bool UntangleOver(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners, CFVector& x)
{
  if (CIsomap::FlippedNB(corners, x) == 0)
    return true;
  return Untangle(UntangleGraphOf(island), corners, x);
}

bool Untangle(const CSubMesh& island, CFVector& x)
{
  return UntangleOver(island, CIsomap::TriCorners(island), x);
}

}
