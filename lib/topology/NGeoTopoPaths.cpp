/*
 * Finds cheapest paths over the edges of one island, between two vertices or between two edges.
 * Each edge first gets a weight, built as a product of length, straightness, crease, symmetry,
 * favoured-edge and painted-map factors; a Dijkstra search then adds these weights up along the
 * path. The two factor-based finders build the weights and hand them to
 * VertPathFinderWithEdgeWeight, which also takes weights made elsewhere. Weights and search arrays
 * are indexed by ids local to the island, while vertex and edge records refer to each other by
 * global ids, so ids are converted at each such step. A weight of DBL_MAX marks an edge that the
 * search may not use.
 */
#include "lib/topology/NGeoTopoPaths.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cfloat>
#include <cstdint>

namespace NJIX::NGeoTopo {

namespace {

// Scales an angle in radians so that a half turn becomes 1.
constexpr double ONE_OVER_PI = 0.3183098861837907;

// Raises an error on the first id that is not below count, before the ids are used as indices.
void CheckIDs(const std::vector<unsigned int>& ids, unsigned int count, const char* what)
{
  for (const unsigned int id : ids)
    if (id >= count)
      JIX_CODE_EX(std::string(what) + " id outside the island: " + std::to_string(id));
}

// Step 3 of the weights: straight runs of edges leading away from each listed vertex.
void WeightStraightRuns(const CSubMesh& island, std::vector<double>& weights, double factor,
                        const std::vector<unsigned int>& verts, bool topological)
{
  // Shared by the runs of all listed vertices, so a later run stops where it meets an edge that an
  // earlier one has weighted.
  std::vector<std::uint8_t> visited(weights.size(), 0);
  std::vector<unsigned int> stack;
  for (const unsigned int start : verts) {
    for (const unsigned int edgeID : island.GetVert(start).GetEdgeIDs()) {
      if (island.GetMeshUV().GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        continue;
      const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
      if (local == NO_PRIM_ID)
        continue;
      // Seeds are queued without looking at visited, so an edge joining two listed vertices is
      // weighted once from each: with factor 0.5 it ends at 0.25 of its weight.
      stack.push_back(local);
      // All edges around the start are marked before the walk begins, which keeps a run from
      // crossing the start vertex into another seed.
      visited[local] = 1;
    }
    while (!stack.empty()) {
      const unsigned int local = stack.back();
      stack.pop_back();
      weights[local] *= 1.0 - factor;
      // Marking on removal is enough: an edge pushes at most one successor, and that one is the
      // next to be popped. The mark also ends a run that closes on itself.
      visited[local] = 1;
      const CEdgeUV& edge = island.GetEdge(local);
      const unsigned int edgeID = island.GetEdgeGlobID(local);
      for (unsigned int end = 0; end < 2; ++end) {
        const CVertexUV& vertex = edge.GetVert(end);
        // The continuation is either the opposite edge by connectivity or the one by geometry,
        // looked up by global id at both ends of the edge; the end the run came from normally
        // yields a visited edge and is passed over.
        const unsigned int next =
          topological ? vertex.GetOppositeEdgeID(edgeID) : vertex.GetGeometricalOppositeEdgeID(edgeID, false);
        const unsigned int nextLocal = island.GetEdgeSubIDIfOn(next);
        if (nextLocal != NO_PRIM_ID && !visited[nextLocal]) {
          stack.push_back(nextLocal);
          break;
        }
      }
    }
  }
}

// Step 7 of the weights: the factor of a painted map value h (mean of an edge's two ends).
double MapFactor(double h)
{
  // Rises from 1 at h = 0: h = 0.5 gives 1 / 0.505, about 1.98, and h = 0.9 about 9.17.
  if (h > 0.0)
    return 1.0 / (1.0 - 0.99 * h);
  // The formula below has this same value at h = -0.9 (2 - 1 / 0.55). Holding it from there on
  // keeps the factor positive, as the formula reaches 0 at h = -1.
  if (h < -0.9)
    return 0.18181818181818188;
  return 2.0 - 1.0 / (0.5 * h + 1.0);
}

// Leaves the weights alone when the map is unnamed, absent, not convertible to doubles or not one
// value per island vertex.
void WeightMap(const CSubMesh& island, std::vector<double>& weights, const std::string& mapName)
{
  if (mapName.empty() || !island.Exists(mapName))
    return;
  const CVal& node = island.Get(mapName);
  if (!CVal::IsConvertibleTo(node.GetType(), VT_DOUBLES, false))
    return;
  const std::vector<double> values = node.GetDoubles();
  if (values.size() != island.GetVertsNB())
    return;
  for (unsigned int e = 0; e < weights.size(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // Map values are stored by island vertex id, but the edge knows its ends by global id. Ends
    // painted 1.0 and 0.6 give h = 0.8 and a factor of about 4.81; 1.0 and 0.9 give 0.95, which
    // blocks the edge.
    const double h = 0.5 * (values[island.GetVertSubIDFromGlobID(edge.GetVertID(0))] +
                            values[island.GetVertSubIDFromGlobID(edge.GetVertID(1))]);
    if (h > 0.9)
      weights[e] = DBL_MAX;
    else
      weights[e] *= MapFactor(h);
  }
}

}

// ---------------------------------------------------------------- edge weights

namespace {

// A flat edge keeps factor 1 and a sharper one gets cheaper: normals a quarter turn apart with
// sharpFactor 1 give 0.5. Edges without exactly two triangles have no angle to measure and stay
// neutral.
double CreaseFactor(const CEdgeUV& edge, double sharpFactor)
{
  if (edge.GetTrisNB() != 2)
    return 1.0;
  const double angle = edge.GetTri(0).GetNormal(true, true).Angle(edge.GetTri(1).GetNormal(true, true));
  return 1.0 - angle * sharpFactor * ONE_OVER_PI;
}

// Shared body of both ComputeEdgesWeights overloads. With factors null, lengths and creases are
// measured here; otherwise they are read from factors, whose arrays must have one entry per edge
// for each kind in use.
void EdgesWeights(const CSubMesh& island, std::vector<double>& weights, double straightFactor, double sharpFactor,
                  double symFactor, const std::string& mapName, bool useLengths,
                  const std::vector<unsigned int>& straightVerts, bool in3D, bool topological,
                  const std::vector<unsigned int>& favouredEdges, double edgeFactor,
                  const EdgesTools::SShapeFactors* factors)
{
  const unsigned int edgesNB = island.GetEdgesNB();
  CheckIDs(straightVerts, island.GetVertsNB(), "Vertex");
  CheckIDs(favouredEdges, edgesNB, "Edge");
  if (factors != nullptr && ((useLengths && factors->lengths.size() != edgesNB) ||
                             (sharpFactor != 0.0 && factors->creases.size() != edgesNB)))
    JIX_CODE_EX("Edge shape factors do not fit the island");
  // Only added entries become 1. Values already in the vector stay and are multiplied, so a caller
  // wanting fresh weights passes an empty one.
  weights.resize(edgesNB, 1.0);

  if (useLengths)
    for (unsigned int e = 0; e < edgesNB; ++e)
      weights[e] *= factors != nullptr ? factors->lengths[e] : island.GetEdge(e).GetVector(in3D).Norm();

  if (straightFactor != 0.0)
    WeightStraightRuns(island, weights, straightFactor, straightVerts, topological);

  if (sharpFactor != 0.0)
    for (unsigned int e = 0; e < edgesNB; ++e)
      weights[e] *= factors != nullptr ? factors->creases[e] : CreaseFactor(island.GetEdge(e), sharpFactor);

  if (symFactor != 0.0 && island.GetMeshUV().Enabled("SymPlane.Enabled"))
    for (unsigned int e = 0; e < edgesNB; ++e)
      if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE))
        weights[e] *= 1.0 - symFactor;

  // An edge listed twice is scaled twice. An edgeFactor of 0.999 leaves a thousandth of the
  // weight.
  for (const unsigned int e : favouredEdges)
    weights[e] *= 1.0 - edgeFactor;

  // Must come last: a factor below 1 applied after it would bring a DBL_MAX weight under the limit
  // and reopen the blocked edge.
  WeightMap(island, weights, mapName);
}

}

void EdgesTools::ComputeEdgesWeights(const CSubMesh& island, std::vector<double>& weights, double straightFactor,
                                     double sharpFactor, double symFactor, std::string mapName, bool useLengths,
                                     const std::vector<unsigned int>& straightVerts, bool in3D, bool topological,
                                     const std::vector<unsigned int>& favouredEdges, double edgeFactor)
{
  EdgesWeights(island, weights, straightFactor, sharpFactor, symFactor, mapName, useLengths, straightVerts, in3D,
               topological, favouredEdges, edgeFactor, nullptr);
}

// Same weights from lengths and creases measured beforehand. Only the array sizes are checked, so
// factors must come from ShapeFactors for the same island, sharpFactor and in3D.
void EdgesTools::ComputeEdgesWeights(const CSubMesh& island, std::vector<double>& weights, double straightFactor,
                                     double sharpFactor, double symFactor, std::string mapName, bool useLengths,
                                     const std::vector<unsigned int>& straightVerts, bool in3D, bool topological,
                                     const std::vector<unsigned int>& favouredEdges, double edgeFactor,
                                     const SShapeFactors& factors)
{
  EdgesWeights(island, weights, straightFactor, sharpFactor, symFactor, mapName, useLengths, straightVerts, in3D,
               topological, favouredEdges, edgeFactor, &factors);
}

// Measures the parts of the weights that depend on the island's shape, so that they can be reused
// over several weightings. sharpFactor is already worked into the creases; a kind not asked for is
// left empty.
EdgesTools::SShapeFactors EdgesTools::ShapeFactors(const CSubMesh& island, double sharpFactor, bool useLengths,
                                                   bool in3D)
{
  const unsigned int edgesNB = island.GetEdgesNB();
  SShapeFactors factors;
  if (useLengths) {
    factors.lengths.resize(edgesNB);
    for (unsigned int e = 0; e < edgesNB; ++e)
      factors.lengths[e] = island.GetEdge(e).GetVector(in3D).Norm();
  }
  if (sharpFactor != 0.0) {
    factors.creases.resize(edgesNB);
    for (unsigned int e = 0; e < edgesNB; ++e)
      factors.creases[e] = CreaseFactor(island.GetEdge(e), sharpFactor);
  }
  return factors;
}

// ---------------------------------------------------------------- searches

void VertTools::VertPathFinderWithEdgeWeight(const CSubMesh& island, unsigned int start, unsigned int end,
                                             const std::vector<double>& weights, std::vector<unsigned int>& out,
                                             bool asEdges, bool bordersOnly)
{
  const unsigned int vertsNB = island.GetVertsNB();
  if (start >= vertsNB || end >= vertsNB)
    JIX_CODE_EX("Path end vertex outside the island");
  // Weights of the wrong size end the search quietly with out untouched, unlike a bad vertex id,
  // which raises an error.
  if (weights.size() != island.GetEdgesNB())
    return;
  const CMeshUV& mesh = island.GetMeshUV();

  std::vector<double> dist(vertsNB, DBL_MAX);
  std::vector<unsigned int> prevEdge(vertsNB, NO_PRIM_ID);
  std::vector<unsigned int> prevVert(vertsNB, NO_PRIM_ID);
  std::vector<std::uint8_t> settled(vertsNB, 0);
  CPriorityQueue<unsigned int> queue;
  dist[start] = 0.0;
  queue.push(0.0, start);
  bool found = false;
  // Lazy Dijkstra: an improved distance queues a new entry and the outdated entries of a settled
  // vertex are skipped when they come up, so every vertex is settled at its least distance.
  while (!queue.empty()) {
    const unsigned int m = queue.top().ID;
    queue.pop();
    if (settled[m])
      continue;
    settled[m] = 1;
    // The end's distance is final once it is taken from the queue, so the rest of the island need
    // not be explored.
    if (m == end) {
      found = true;
      break;
    }
    const CVertexUV& vertex = island.GetVert(m);
    const unsigned int vertexID = vertex.GetID();
    for (const unsigned int edgeID : vertex.GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        continue;
      if (bordersOnly && !edge.IsFrontier())
        continue;
      // A vertex can also have edges that are not on this island; those have no weight here and
      // are skipped.
      const unsigned int local = island.GetEdgeSubIDIfOn(edgeID);
      if (local == NO_PRIM_ID)
        continue;
      const double weight = weights[local];
      // Written as a negation so that infinity and NaN block the edge as DBL_MAX does.
      if (!(weight < DBL_MAX))
        continue;
      const unsigned int u = island.GetVertSubIDFromGlobID(edge.GetOtherVertID(vertexID));
      if (settled[u])
        continue;
      const double candidate = dist[m] + weight;
      // Strictly less: on a tie the predecessor met first stays.
      if (candidate < dist[u]) {
        dist[u] = candidate;
        prevEdge[u] = local;
        prevVert[u] = m;
        queue.push(candidate, u);
      }
    }
  }
  // With no path, out keeps what it held; a found path is appended to it.
  if (!found)
    return;

  if (!asEdges) {
    // Vertices come out from end to start, both included: a path 3, 7, 9 is appended as 9, 7, 3.
    // The start is settled first and never gets a predecessor, which ends the loop.
    for (unsigned int v = end; v != NO_PRIM_ID; v = prevVert[v])
      out.push_back(v);
    return;
  }
  std::vector<unsigned int> edges;
  for (unsigned int v = end; v != start; v = prevVert[v])
    edges.push_back(prevEdge[v]);
  // Edges were gathered backwards, so they are reversed here and run from start to end. Equal
  // start and end add none.
  out.insert(out.end(), edges.rbegin(), edges.rend());
}

void VertTools::VertPathFinderWithFactors(const CSubMesh& island, unsigned int start, unsigned int end,
                                          std::vector<unsigned int>& out, double straightFactor,
                                          std::string mapName, double sharpFactor, double symFactor, bool in3D,
                                          bool asEdges, bool topological)
{
  std::vector<double> weights;
  // Both path ends serve as sources of straight runs, so edges in line with either end become
  // cheaper. The favoured list is empty, so the 0.999 has no effect.
  EdgesTools::ComputeEdgesWeights(island, weights, straightFactor, sharpFactor, symFactor, std::move(mapName), true,
                                  {start, end}, in3D, topological, {}, 0.999);
  VertPathFinderWithEdgeWeight(island, start, end, weights, out, asEdges, false);
}

void EdgesTools::EdgePathFinderWithFactors(const CSubMesh& island, unsigned int startEdge, unsigned int endEdge,
                                           std::vector<unsigned int>& out, double straightFactor,
                                           std::string mapName, double sharpFactor, double symFactor, bool in3D,
                                           bool bordersOnly, bool topological)
{
  CheckIDs({startEdge, endEdge}, island.GetEdgesNB(), "Edge");
  const CEdgeUV& first = island.GetEdge(startEdge);
  const CEdgeUV& last = island.GetEdge(endEdge);
  // Both corners of both edges start straight runs; entries 0 and 2 are also the ends of the
  // search.
  const std::vector<unsigned int> ends{
    island.GetVertSubIDFromGlobID(first.GetVertID(0)), island.GetVertSubIDFromGlobID(first.GetVertID(1)),
    island.GetVertSubIDFromGlobID(last.GetVertID(0)), island.GetVertSubIDFromGlobID(last.GetVertID(1))};
  std::vector<double> weights;
  ComputeEdgesWeights(island, weights, straightFactor, sharpFactor, symFactor, std::move(mapName), true, ends, in3D,
                      topological, {}, 0.999);
  // Set after the weighting, which would otherwise scale or block them. At no cost, the search may
  // leave startEdge by either corner and reach endEdge by either, so each edge appears in the
  // result only when the path runs along it.
  weights[startEdge] = 0.0;
  weights[endEdge] = 0.0;
  VertTools::VertPathFinderWithEdgeWeight(island, ends[0], ends[2], weights, out, true, bordersOnly);
}

}
