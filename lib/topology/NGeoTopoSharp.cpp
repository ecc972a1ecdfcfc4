/*
 * Picks out an island's sharp edges by the angle between their adjacent triangles, either alone or
 * weighed against nearby edges, and finds the vertices lying furthest along an average edge
 * direction. The weighted tests first compute the angles of the whole island, then read them by
 * local edge id; one looks at the edges meeting at both ends, the other at those
 * GetNeighboringEdges reaches. Edge results are appended to out, which is not cleared first.
 */
#include "lib/topology/NGeoTopoSharp.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/islands/NGeoTopoMeasures.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace NJIX::NGeoTopo::EdgesTools {

namespace {

std::vector<double> Angles(const CSubMesh& island, bool in3D) {
  std::vector<double> angles(island.GetEdgesNB());
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) angles[e] = GetAdjTriAngle(island.GetEdge(e), in3D);
  return angles;
}

CVector3 UnitDirection(const CEdgeUV& edge, bool in3D) {
  CVector3 d = edge.GetVector(in3D);
  d.NormalizeInPlace(false);
  return d;
}

}  // namespace

// The comparison is strict, so an angle equal to the threshold is left out, whereas the two
// weighted overloads accept equality.
void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, double threshold, bool in3D) {
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    if (GetAdjTriAngle(island.GetEdge(e), in3D) > threshold) out.push_back(e);
  }
}

void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, double a, double b, double c,
                           bool in3D) {
  const std::vector<double> theta = Angles(island, in3D);
  const CMeshUV& mesh = island.GetMeshUV();
  // Scales the score so that an edge at pi with eight neighbours at pi scores 1. With a = 1, b =
  // 0.5, an own angle of pi / 2 and neighbours summing to pi, s = pi / (5 pi) = 0.2.
  const double denominator = (8.0 * b + a) * M_PI;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    double neighbours = 0.0;
    for (unsigned int end = 0; end < 2; ++end) {
      for (const unsigned int edgeID : mesh.GetVert(edge.GetVertID(end)).GetEdgeIDs()) {
        // The edge is in the lists of both its end vertices and already counts through a, so it
        // must not be added to its neighbours.
        if (edgeID == edge.GetID()) continue;
        const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
        if (local != NO_PRIM_ID) neighbours += theta[local];
      }
    }
    const double g = a * theta[e] + b * neighbours;
    // A zero denominator, as with a = b = 0, gives the largest double instead of a division, so
    // the edge passes for any finite c.
    const double s = denominator != 0.0 ? g / denominator : DBL_MAX;
    if (s >= c) out.push_back(e);
  }
}

void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, int depth, double threshold,
                           bool in3D) {
  const std::vector<double> theta = Angles(island, in3D);
  const unsigned int steps = depth > 0 ? unsigned(depth) : 0u;
  std::vector<unsigned int> around;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    // Must be emptied for each edge because GetNeighboringEdges appends. A depth of 0 or less
    // leaves it empty, and the test is then theta[e] >= threshold.
    around.clear();
    GetNeighboringEdges(island, e, around, steps);
    const CVector3 de = UnitDirection(island.GetEdge(e), in3D);
    // Parallel neighbours count fully and perpendicular ones not at all: an angle of 1.0 beside a
    // parallel edge of 0.4 gives 1.0 + 0.6 = 1.6, while a sharper parallel neighbour lowers the
    // value.
    double value = theta[e];
    for (const unsigned int f : around)
      value += std::abs(de.Dot(UnitDirection(island.GetEdge(f), in3D))) * (theta[e] - theta[f]);
    if (value >= threshold) out.push_back(e);
  }
}

void GetNeighboringEdges(const CSubMesh& island, unsigned int startEdge, std::vector<unsigned int>& out,
                         unsigned int depth) {
  const unsigned int edgesNB = island.GetEdgesNB();
  if (startEdge >= edgesNB) JIX_CODE_EX("Edge id outside the island: " + std::to_string(startEdge));
  const CMeshUV& mesh = island.GetMeshUV();
  std::vector<std::uint8_t> visited(edgesNB, 0);
  std::deque<std::pair<unsigned int, unsigned int>> queue;
  queue.emplace_back(startEdge, 0u);
  while (!queue.empty()) {
    const auto [e, step] = queue.front();
    queue.pop_front();
    // An edge may be queued several times before it is visited; the queue is in step order, so the
    // first visit has the smallest step.
    if (visited[e]) continue;
    visited[e] = 1;
    if (e != startEdge) out.push_back(e);
    // Edges at the last step are reported but not expanded, so depth 1 gives just the edges
    // sharing a vertex with startEdge.
    if (step >= depth) continue;
    const CEdgeUV& edge = island.GetEdge(e);
    for (unsigned int end = 0; end < 2; ++end) {
      for (const unsigned int edgeID : mesh.GetVert(edge.GetVertID(end)).GetEdgeIDs()) {
        const CEdgeUV& next = mesh.GetEdge(edgeID);
        // Such edges are neither reported nor walked through; startEdge itself is not tested.
        if (!next.HasProperty(CEdgeUV::PROPERTY_VISIBLE) || next.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) continue;
        const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
        if (local != NO_PRIM_ID && !visited[local]) queue.emplace_back(local, step + 1);
      }
    }
  }
}

void GetExtremumVertInAverageDirection(const CSubMesh& island, const std::vector<unsigned int>& edgeSubIDs,
                                       unsigned int& lo, unsigned int& hi, bool in3D) {
  for (const unsigned int e : edgeSubIDs) {
    if (e >= island.GetEdgesNB()) JIX_CODE_EX("Edge id outside the island: " + std::to_string(e));
  }
  const CVector3 direction = GetAverageVector(island, edgeSubIDs, in3D);
  double lowest = 0.0;
  double highest = 0.0;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const double p = island.GetVert(v).Get(in3D).Dot(direction);
    // Vertex 0 sets both ends whatever the sign of its projection. Strict comparisons keep the
    // lowest id on ties, and an island without vertices leaves lo and hi unchanged.
    if (v == 0 || p < lowest) lowest = p, lo = v;
    if (v == 0 || p > highest) highest = p, hi = v;
  }
}

void GetExtremumVertInAverageDirection(const CSubMesh& island, unsigned int& lo, unsigned int& hi, bool in3D) {
  std::vector<unsigned int> all(island.GetEdgesNB());
  std::iota(all.begin(), all.end(), 0u);
  GetExtremumVertInAverageDirection(island, all, lo, hi, in3D);
}

}
