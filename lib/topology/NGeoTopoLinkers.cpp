/*
 * Finds least-cost paths along mesh edges from one group of island vertices to the other groups.
 * VertGroupLinker checks its input, runs a single Dijkstra search started from all source vertices
 * together, then walks the predecessor links back from the first settled member of each reached
 * group. EdgeGroupLinker turns edge groups into vertex groups and passes them on. The caller's
 * output is written only after the search, so a failed check leaves it as it was.
 */
#include "lib/topology/NGeoTopoLinkers.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX::NGeoTopo {

namespace {

using TGroups = std::vector<std::vector<unsigned int>>;

// Written as a negation so that NaN, for which each comparison is false, counts as blocked along
// with DBL_MAX and infinity.
bool Blocked(double weight) { return !(weight < DBL_MAX); }

// The incident edges of island vertex m the search may leave by (global ids, the vertex's order).
void CandidateEdges(const CSubMesh& island, const std::vector<double>& weights, unsigned int m, bool junction,
                    std::vector<unsigned int>& candidates) {
  const CMeshUV& mesh = island.GetMeshUV();
  const CVertexUV& vertex = island.GetVert(m);
  candidates.assign(vertex.GetEdgeIDs().begin(), vertex.GetEdgeIDs().end());
  if (!junction || candidates.empty()) return;
  // The usable count includes blocked edges: four plain edges of which two are blocked give 4 and
  // 2, so only the first incident edge remains. The caller still tests that edge, and when it is
  // blocked the search ends at this vertex.
  unsigned int usable = 0;
  unsigned int blocked = 0;
  for (const unsigned int edgeID : candidates) {
    const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
    if (local == NO_PRIM_ID) continue;
    if (!mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) ++usable;
    if (Blocked(weights[local])) ++blocked;
  }
  // Where two blocked lines (seams to be) meet at a junction, the path keeps to one side.
  if (usable > 2 && blocked >= 2) candidates.resize(1);
}

}  // namespace

void VertTools::VertGroupLinker(const CSubMesh& island, unsigned int sourceGroup, const TGroups& vertGroups,
                                const std::vector<double>& weights, TGroups& out, bool asEdges, bool bordersOnly,
                                bool junction) {
  const unsigned int vertsNB = island.GetVertsNB();
  const std::size_t groupsNB = vertGroups.size();
  if (sourceGroup >= groupsNB) JIX_CODE_EX("Source group outside the group list: " + std::to_string(sourceGroup));
  if (weights.size() < island.GetEdgesNB()) JIX_CODE_EX("Fewer edge weights than island edges");
  for (const std::vector<unsigned int>& group : vertGroups) {
    for (const unsigned int v : group) {
      if (v >= vertsNB) JIX_CODE_EX("Vertex id outside the island: " + std::to_string(v));
    }
  }
  const CMeshUV& mesh = island.GetMeshUV();

  // Later groups overwrite earlier ones, so a shared vertex counts for the last group that lists
  // it.
  std::vector<unsigned int> groupOf(vertsNB, NO_PRIM_ID);
  for (std::size_t g = 0; g < groupsNB; ++g) {
    for (const unsigned int v : vertGroups[g]) groupOf[v] = unsigned(g);
  }
  std::vector<double> dist(vertsNB, DBL_MAX);
  std::vector<unsigned int> prevVert(vertsNB, NO_PRIM_ID);
  std::vector<unsigned int> prevEdge(vertsNB, NO_PRIM_ID);
  std::vector<std::uint8_t> settled(vertsNB, 0);
  std::vector<std::uint8_t> isSource(vertsNB, 0);
  std::vector<std::uint8_t> reached(groupsNB, 0);
  std::vector<unsigned int> touches;
  CPriorityQueue<unsigned int> queue;
  // All source vertices start at cost 0, so one search finds the nearest of them for each target.
  for (const unsigned int v : vertGroups[sourceGroup]) {
    isSource[v] = 1;
    dist[v] = 0.0;
    queue.push(0.0, v);
  }
  reached[sourceGroup] = 1;
  std::size_t reachedNB = 1;

  // Lazy Dijkstra: an improvement queues a new entry and outdated entries are skipped, so a vertex
  // is settled at its least cost. A group counts as reached when its first member is settled, which
  // is its member nearest to the source group.
  std::vector<unsigned int> candidates;
  while (!queue.empty() && reachedNB < groupsNB) {
    const unsigned int m = queue.top().ID;
    queue.pop();
    // A vertex is queued again at each improvement; once settled, its older and dearer entries are
    // dropped here.
    if (settled[m]) continue;
    settled[m] = 1;
    const unsigned int g = groupOf[m];
    if (g != NO_PRIM_ID && !reached[g]) {
      reached[g] = 1;
      // Each reached group adds one vertex, whose predecessor links no longer change because it is
      // settled. That makes leaving the loop early harmless to the paths.
      touches.push_back(m);
      if (++reachedNB == groupsNB) break;
    }
    CandidateEdges(island, weights, m, junction, candidates);
    const unsigned int vertexID = island.GetVertGlobID(m);
    for (const unsigned int edgeID : candidates) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) continue;
      if (bordersOnly && !edge.IsFrontier()) continue;
      const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
      if (local == NO_PRIM_ID || Blocked(weights[local])) continue;
      const unsigned int u = island.GetVertSubIDFromGlobID(edge.GetOtherVertID(vertexID));
      if (u >= vertsNB || settled[u]) continue;
      // Settling vertices for good relies on weights that are not negative; nothing here checks
      // that.
      const double candidate = dist[m] + weights[local];
      // Strictly less: on a tie the predecessor met first stays.
      if (candidate < dist[u]) {
        dist[u] = candidate;
        prevVert[u] = m;
        prevEdge[u] = local;
        queue.push(candidate, u);
      }
    }
  }

  out.assign(groupsNB, {});
  for (const unsigned int touch : touches) {
    const unsigned int g = groupOf[touch];
    // A source member listed in a later group reaches that group without a path.
    if (isSource[touch]) continue;
    std::vector<unsigned int> vertices;
    std::vector<unsigned int> edges;
    unsigned int v = touch;
    vertices.push_back(v);
    // Links run from the member towards the source. For source vertex 0, edge 4 to vertex 5 and
    // edge 7 to vertex 9, the walk collects vertices 9, 5, 0 and edges 7, 4. The vertex list is
    // returned as it is, the edge list reversed to 4, 7.
    while (!isSource[v] && prevVert[v] != NO_PRIM_ID) {
      edges.push_back(prevEdge[v]);
      v = prevVert[v];
      vertices.push_back(v);
    }
    if (asEdges)
      out[g].assign(edges.rbegin(), edges.rend());
    else
      out[g] = std::move(vertices);
  }
}

void EdgesTools::EdgeGroupLinker(const CSubMesh& island, unsigned int sourceGroup, const TGroups& edgeGroups,
                                 const std::vector<double>& weights, TGroups& out) {
  TGroups vertGroups;
  vertGroups.reserve(edgeGroups.size());
  for (const std::vector<unsigned int>& group : edgeGroups) {
    // An empty edge group still gets its empty vertex list, so that group indices, and with them
    // sourceGroup and the result, stay aligned.
    std::vector<unsigned int>& verts = vertGroups.emplace_back();
    for (const unsigned int e : group) {
      if (e >= island.GetEdgesNB()) JIX_CODE_EX("Edge id outside the island: " + std::to_string(e));
      const CEdgeUV& edge = island.GetEdge(e);
      for (unsigned int end = 0; end < 2; ++end) {
        const unsigned int v = island.GetVertSubIDFromGlobID(edge.GetVertID(end));
        // Edges 1-2 and 2-3 give vertices 1, 2, 3. The search is linear in the group's size.
        if (std::find(verts.begin(), verts.end(), v) == verts.end()) verts.push_back(v);
      }
    }
  }
  VertTools::VertGroupLinker(island, sourceGroup, vertGroups, weights, out, true, false, false);
}

}
