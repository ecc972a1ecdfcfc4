/*
 * Shrinks an island's triangle mesh to a skeleton of nodes and lines by collapsing edges, then
 * finds the island edges that separate the vertex groups gathered by the surviving nodes. Do runs
 * the whole sequence: copy the mesh, price both directions of its edges on the contracted
 * positions, collapse from a queue, merge nodes as type asks, and derive the borders. Two
 * structures tie the steps together: record[v] lists the vertices folded directly into v, and
 * collapsed marks those folded away. They must change with every collapse, because the groups are
 * rebuilt from them alone.
 */
#include "lib/seams/CMeshReduction.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskTest.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSkeletonExtraction.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace NJIX {

namespace {

// A removed vertex is recognised by its own ID being NO_PRIM_ID while its slot is still addressed
// by the old index. That is why positions, Q, record and collapsed can keep their initial indexing
// during the whole reduction.
bool Live(const CMeshUV& mesh, unsigned int vertexID)
{
  return vertexID < mesh.GetVertsNB() && mesh.GetVert(vertexID).GetID() != NO_PRIM_ID;
}

bool LiveEdge(const CMeshUV& mesh, unsigned int edgeID)
{
  return edgeID < mesh.GetEdgesNB() && mesh.GetEdge(edgeID).GetID() != NO_PRIM_ID;
}

// Every triangle of the edge is live and has only live sides: a collapse rewires nothing removed.
bool TrisIntact(const CMeshUV& mesh, unsigned int edgeID)
{
  for (const unsigned int triID : mesh.GetEdge(edgeID).GetTriIDs()) {
    if (triID >= mesh.GetTrisNB() || mesh.GetTri(triID).GetID() == NO_PRIM_ID)
      return false;
    for (unsigned int k = 0; k < 3; ++k)
      if (!LiveEdge(mesh, mesh.GetTri(triID).GetEdgeID(k)))
        return false;
  }
  return true;
}

// A removed node counts 0 edges, so it passes for neither a junction (3 or more), a tube node (2)
// nor a leaf (1).
unsigned int EdgesOf(const CMeshUV& mesh, unsigned int vertexID)
{
  return Live(mesh, vertexID) ? mesh.GetVert(vertexID).GetEdgesNB() : 0u;
}

// The live neighbours of a node through its edges, in edge order.
std::vector<unsigned int> Neighbours(const CMeshUV& mesh, unsigned int vertexID)
{
  std::vector<unsigned int> out;
  for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs())
    if (LiveEdge(mesh, edgeID)) {
      // Two live edges to the same vertex put it in the list twice; MergeTubeNodes relies on this
      // to notice a loop of two edges.
      const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(vertexID);
      if (Live(mesh, other))
        out.push_back(other);
    }
  return out;
}

// Σ |positions[v] − positions[w]| over the live edges of v (w their other end), in edge order.
double NeighbourDistances(const CMeshUV& mesh, const std::vector<CVector3>& positions, unsigned int v)
{
  const CVector3& from = positions[v];
  double sum = 0.0;
  for (const unsigned int edgeID : mesh.GetVert(v).GetEdgeIDs()) {
    if (!LiveEdge(mesh, edgeID))
      continue;
    const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(v);
    if (other == NO_PRIM_ID || other >= positions.size())
      continue;
    sum += from.Dist(positions[other]);
  }
  return sum;
}

double PairCenteredness(const CSubMesh& island, const CMeshUV& skeleton, unsigned int a, unsigned int b,
                        const std::unordered_set<unsigned int>& groupA, const std::unordered_set<unsigned int>& groupB)
{
  // The score is the root of the summed squared distances from the midpoint of the two nodes to
  // the original island vertices of both groups, divided by the vertex count less 2; groups of 3
  // and 5 vertices divide by 6. A lower value means that a node at the midpoint would lie closer
  // to the surface points it stands for.
  const CVector3 middle = (skeleton.GetVert(a).Get3D() + skeleton.GetVert(b).Get3D()) * 0.5;
  double sum = 0.0;
  for (const auto* group : {&groupA, &groupB})
    for (const unsigned int v : *group)
      sum += middle.DistSquared(island.GetVert(v).Get3D());
  return std::sqrt(sum / (double(groupA.size() + groupB.size()) - 2.0));
}

}  // namespace

// ---------------------------------------------------------------- building and costs

void CMeshReduction::CreateMeshFromSubMesh(CProgress& progress, const CSubMesh& island, CMeshUV& mesh)
{
  // Points go in by island-local vertex id. The rest of the reduction relies on skeleton vertex v
  // being island vertex v, since it uses one index for the contracted positions, the groups and
  // the original points.
  std::vector<CVector3> points(island.GetVertsNB());
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    points[v] = island.GetVert(v).Get3D();
  std::vector<CMVector<4u, unsigned int>> triangles;
  triangles.reserve(island.GetTrisNB());
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    CMVector<4u, unsigned int> corners;
    // Triangles name their corners by global id, which has to become the local id that indexes
    // points.
    for (unsigned int c = 0; c < 3; ++c)
      corners.push_back(island.GetVertSubIDFromGlobID(tri.GetVertID(c)));
    triangles.push_back(corners);
  }
  mesh.Import(progress, points, triangles);
}

// Gives each live vertex a matrix that measures squared distance to the lines through its
// contracted position, one line per live edge. Summing the matrices lets a single product p·Qp
// stand for the sum of all those squared distances.
void CMeshReduction::InitQ(const CMeshUV& mesh, const std::vector<CVector3>& positions, std::vector<CMatrix4>& Q)
{
  Q.assign(mesh.GetVertsNB(), CMatrix4());
  for (unsigned int i = 0; i < mesh.GetVertsNB() && i < positions.size(); ++i) {
    if (!Live(mesh, i))
      continue;
    for (const unsigned int edgeID : mesh.GetVert(i).GetEdgeIDs()) {
      if (!LiveEdge(mesh, edgeID))
        continue;
      const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(i);
      CVector3 a = mesh.GetVert(other).Get3D() - mesh.GetVert(i).Get3D();
      a.NormalizeInPlace(true);
      // K times (p, 1) equals a × p − b, which is a × (p − positions[i]); with a of unit length,
      // its size is the distance from p to the line. For a = (1, 0, 0), positions[i] at the origin
      // and p = (5, 3, 4) it gives (0, −4, 3), so the squared distance is 25.
      const CVector3 b = a.Cross(positions[i]);
      CMatrix4 K;
      K(0, 1) = -a.z; K(0, 2) = a.y;  K(0, 3) = -b.x;
      K(1, 0) = a.z;  K(1, 2) = -a.x; K(1, 3) = -b.y;
      K(2, 0) = -a.y; K(2, 1) = a.x;  K(2, 3) = -b.z;
      CMatrix4 KtK;
      for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) {
          double s = 0.0;
          for (unsigned int k = 0; k < 4; ++k)
            s += K(k, r) * K(k, c);
          KtK(r, c) = s;
        }
      // KtK is the transpose of K times K, so p·KtK·p is the squared length of K·p, and adding it
      // to Q[i] adds one more line to the sum.
      Q[i] += KtK;
    }
  }
}

double CMeshReduction::HalfEdgeShapeCost(const std::vector<CVector3>& positions, const std::vector<CMatrix4>& Q,
                                         const CHalfEdge& halfEdge)
{
  // The merged node stays at the position of the kept end, so both matrices are evaluated there.
  // Before any collapse the lines in Q[to] pass through that very point and its term is 0 up to
  // rounding; it starts to count once Q[to] has taken in other vertices.
  const CVector3& target = positions[halfEdge.to];
  const CVector4 p(target.x, target.y, target.z, 1.0);
  return p.Dot(Q[halfEdge.from] * p) + p.Dot(Q[halfEdge.to] * p);
}

double CMeshReduction::HalfEdgeSamplingCost(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                                            const CHalfEdge& halfEdge)
{
  // Charges long edges that leave a vertex with distant neighbours, which discourages collapses
  // that would leave very long skeleton edges. With an edge of length 2 and neighbour distances 2,
  // 3 and 1 the cost is 2 · 6 = 12.
  return positions[halfEdge.from].Dist(positions[halfEdge.to]) * NeighbourDistances(mesh, positions, halfEdge.from);
}

double CMeshReduction::HalfEdgeCost(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                                    const std::vector<CMatrix4>& Q, const CHalfEdge& halfEdge, double a, double b)
{
  return a * HalfEdgeShapeCost(positions, Q, halfEdge) + b * HalfEdgeSamplingCost(mesh, positions, halfEdge);
}

bool CMeshReduction::IsCollapsible(const CMeshUV& mesh, const CHalfEdge& halfEdge)
{
  if (!Live(mesh, halfEdge.from) || !Live(mesh, halfEdge.to))
    return false;
  // The edge itself still joins the two ends (a contraction past its link condition may leave a
  // second edge between them, which a search by ends would find instead).
  if (!LiveEdge(mesh, halfEdge.edge))
    return false;
  const CEdgeUV& edge = mesh.GetEdge(halfEdge.edge);
  const bool joins = (edge.GetVertID(0) == halfEdge.from && edge.GetVertID(1) == halfEdge.to) ||
                     (edge.GetVertID(1) == halfEdge.from && edge.GetVertID(0) == halfEdge.to);
  // An edge with no triangle is already a line of the skeleton and is left alone. This is what
  // stops the main loop before the skeleton itself is eaten up.
  return joins && edge.GetTrisNB() > 0 && TrisIntact(mesh, halfEdge.edge);
}

// The table has two halves of one slot per edge: the first for half-edges running to the higher
// vertex id, the second for the opposite direction. With 10 edges, 3 to 7 on edge 4 uses slot 4
// and 7 to 3 uses slot 14. GetActualHalfEdgeWeight must apply the same rule.
void CMeshReduction::SetActualHalfEdgeWeight(const CHalfEdge& halfEdge, std::vector<double>& table, double value)
{
  const std::size_t edges = table.size() / 2;
  table[halfEdge.to >= halfEdge.from ? halfEdge.edge : edges + halfEdge.edge] = value;
}

double CMeshReduction::GetActualHalfEdgeWeight(const CHalfEdge& halfEdge, const std::vector<double>& table)
{
  const std::size_t edges = table.size() / 2;
  return table[halfEdge.to >= halfEdge.from ? halfEdge.edge : edges + halfEdge.edge];
}

void CMeshReduction::InitHalfEdgeQueue(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                                       const std::vector<CMatrix4>& Q, TQueue& queue, std::vector<double>& table)
{
  queue.clear();
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    if (!LiveEdge(mesh, edgeID))
      continue;
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    // Both directions are queued because they are different moves: each removes another vertex and
    // keeps another position, so their costs differ in general. Edges that cannot be collapsed are
    // queued too and dropped by Do when they come up.
    for (const CHalfEdge halfEdge : {CHalfEdge{edge.GetVertID(0), edge.GetVertID(1), edgeID},
                                     CHalfEdge{edge.GetVertID(1), edge.GetVertID(0), edgeID}}) {
      const double cost = HalfEdgeCost(mesh, positions, Q, halfEdge, 1.0, 0.1);
      SetActualHalfEdgeWeight(halfEdge, table, cost);
      queue.push(cost, halfEdge);
    }
  }
}

void CMeshReduction::MajHalfEdgeWeights(const CMeshUV& mesh, const CHalfEdge& collapsed,
                                        const std::vector<CVector3>& positions, const std::vector<CMatrix4>& Q,
                                        std::vector<double>& table, TQueue& queue)
{
  // Expects the collapse to be done and the removed vertex's matrix already added to Q[to], since
  // both feed the new costs. Old queue entries are not searched for; the new value in the table is
  // what makes them stale.
  const unsigned int to = collapsed.to;
  // The sampling cost's sum over the edges of `to` is the same for every half-edge leaving it:
  // summed once, in the same order, for the same value.
  double fromTo = -1.0;
  for (const unsigned int edgeID : mesh.GetVert(to).GetEdgeIDs()) {
    if (!LiveEdge(mesh, edgeID))
      continue;
    const unsigned int w = mesh.GetEdge(edgeID).GetOtherVertID(to);
    if (!Live(mesh, w))
      continue;
    for (const CHalfEdge halfEdge : {CHalfEdge{to, w, edgeID}, CHalfEdge{w, to, edgeID}}) {
      if (!IsCollapsible(mesh, halfEdge))
        continue;
      double cost = 0.0;
      if (halfEdge.from == to) {
        // The negative start value means "not summed yet", which works because a sum of distances
        // is never below 0.
        if (fromTo < 0.0)
          fromTo = NeighbourDistances(mesh, positions, to);
        // This spells out HalfEdgeCost with factors 1.0 and 0.1 around the stored sum. The factors
        // must stay equal to those in the other branch and in InitHalfEdgeQueue, or the queue
        // would compare costs on different scales.
        cost = 1.0 * HalfEdgeShapeCost(positions, Q, halfEdge) +
               0.1 * (positions[to].Dist(positions[w]) * fromTo);
      } else {
        cost = HalfEdgeCost(mesh, positions, Q, halfEdge, 1.0, 0.1);
      }
      // Table and queue must receive the very same double, because Do tells current entries from
      // stale ones by exact comparison.
      SetActualHalfEdgeWeight(halfEdge, table, cost);
      queue.push(cost, halfEdge);
    }
  }
}

// ---------------------------------------------------------------- groups and merges

void CMeshReduction::GetGroupFromVertID(const TRecord& record, unsigned int vertexID,
                                        std::unordered_set<unsigned int>& set)
{
  // Walks record with an explicit stack, so long chains of collapses cost no call depth. With
  // record[5] = {2, 9} and record[9] = {4}, vertex 5 yields {2, 4, 5, 9}. The walk ends because a
  // vertex is folded away at most once, and the set is added to, not cleared.
  std::vector<unsigned int> stack{vertexID};
  while (!stack.empty()) {
    const unsigned int v = stack.back();
    stack.pop_back();
    set.insert(v);
    if (v < record.size())
      stack.insert(stack.end(), record[v].begin(), record[v].end());
  }
}

void CMeshReduction::GetVertSubIDsGroups(const std::vector<bool>& collapsed, const TRecord& record, TGroups& sets,
                                         std::vector<unsigned int>& nodes)
{
  // Fills two parallel lists: sets[k] holds the vertices gathered by nodes[k], the node itself
  // included. Nodes come in ascending id order, and a vertex that took in nothing forms a group of
  // one.
  sets.clear();
  nodes.clear();
  for (unsigned int v = 0; v < collapsed.size(); ++v) {
    if (collapsed[v])
      continue;
    GetGroupFromVertID(record, v, sets.emplace_back());
    nodes.push_back(v);
  }
}

void CMeshReduction::ReplaceSkeletonAtCenter(const CSubMesh& island, CMeshUV& skeleton,
                                             const std::vector<unsigned int>& nodes, const TGroups& sets)
{
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (sets[k].empty() || !Live(skeleton, nodes[k]))
      continue;
    // The mean uses the original island points, not the contracted positions, so a node ends up
    // amid the part of the surface it represents.
    CVector3 sum;
    for (const unsigned int v : sets[k])
      sum += island.GetVert(v).Get3D();
    skeleton.GetVert(nodes[k]).Set3D(sum / double(sets[k].size()));
  }
}

double CMeshReduction::GetNodeCenteredness(const CSubMesh& island, const CMeshUV& skeleton, unsigned int i,
                                           unsigned int k, const std::vector<unsigned int>& nodes, const TGroups& sets)
{
  // Here i and k are indices into nodes and sets, not vertex ids, which is why MergeJunctionNodes
  // translates through indexOf first.
  return PairCenteredness(island, skeleton, nodes[i], nodes[k], sets[i], sets[k]);
}

bool CMeshReduction::CollapseBetween(CMeshUV& skeleton, unsigned int removed, unsigned int kept, TRecord& record,
                                     std::vector<bool>& collapsed)
{
  const unsigned int edgeID = skeleton.FindEdgeID(removed, kept);
  // Unlike IsCollapsible, this accepts an edge without triangles, for which TrisIntact has nothing
  // to reject. The merge steps need that, as they contract plain skeleton lines.
  if (!LiveEdge(skeleton, edgeID) || !TrisIntact(skeleton, edgeID))
    return false;
  skeleton.CollapseEdge(edgeID, removed, false);
  // The history is written only after the collapse has taken place; a refused merge returns
  // earlier and leaves groups and mesh in agreement.
  collapsed[removed] = true;
  record[kept].push_back(removed);
  return true;
}

void CMeshReduction::MergeJunctionNodes(const CSubMesh& island, CMeshUV& skeleton, TRecord& record,
                                        std::vector<bool>& collapsed)
{
  // Each round picks the first untried junction and folds it into the adjacent junction with the
  // lowest centeredness score, if one qualifies. Entering every pick in handled bounds the number
  // of rounds, even when nothing could be merged.
  std::unordered_set<unsigned int> handled;
  TGroups sets;
  std::vector<unsigned int> nodes;
  for (;;) {
    // Groups, node list and positions are rebuilt every round because the last merge may have
    // changed all three, and the scores depend on them. The final round also leaves the nodes
    // recentred for MergeTubeNodes.
    GetVertSubIDsGroups(collapsed, record, sets, nodes);
    ReplaceSkeletonAtCenter(island, skeleton, nodes, sets);
    std::unordered_map<unsigned int, unsigned int> indexOf;
    for (unsigned int k = 0; k < nodes.size(); ++k)
      indexOf[nodes[k]] = k;
    unsigned int junction = NO_PRIM_ID;
    for (const unsigned int node : nodes)
      if (EdgesOf(skeleton, node) >= 3 && !handled.contains(node)) {
        junction = node;
        break;
      }
    if (junction == NO_PRIM_ID)
      return;
    handled.insert(junction);
    const std::vector<unsigned int> around = Neighbours(skeleton, junction);
    const std::unordered_set<unsigned int> aroundSet(around.begin(), around.end());
    unsigned int chosen = NO_PRIM_ID;
    double best = std::numeric_limits<double>::max();
    for (const unsigned int candidate : around) {
      if (EdgesOf(skeleton, candidate) < 3 || !indexOf.contains(candidate))
        continue;
      // The edge between them must lie on no 3-cycle.
      bool shared = false;
      // A common neighbour w closes a 3-cycle, and contracting one of its sides would bring the
      // other two together between the same pair of nodes.
      for (const unsigned int w : Neighbours(skeleton, candidate))
        shared = shared || (w != junction && aroundSet.contains(w));
      if (shared)
        continue;
      const double centeredness =
        GetNodeCenteredness(island, skeleton, indexOf[junction], indexOf[candidate], nodes, sets);
      // The strict comparison lets the first candidate in edge order win a tie.
      if (centeredness < best) {
        best = centeredness;
        chosen = candidate;
      }
    }
    if (chosen != NO_PRIM_ID)
      CollapseBetween(skeleton, junction, chosen, record, collapsed);
  }
}

void CMeshReduction::MergeTubeNodes(const CSubMesh& island, CMeshUV& skeleton, TRecord& record,
                                    std::vector<bool>& collapsed, bool betweenJunctions, bool nextToLeaves)
{
  // Removes nodes that merely continue a line by folding them into one of their two neighbours.
  // Nodes are stacked in ascending order, so the highest ids are treated first.
  TGroups sets;
  std::vector<unsigned int> nodes;
  GetVertSubIDsGroups(collapsed, record, sets, nodes);
  std::vector<unsigned int> stack;
  for (const unsigned int node : nodes)
    if (EdgesOf(skeleton, node) == 2)
      stack.push_back(node);
  // Only the groups of the three nodes in play are needed: each is gathered on demand rather than
  // every group at every step.
  auto groupOf = [&](unsigned int node) {
    std::unordered_set<unsigned int> set;
    GetGroupFromVertID(record, node, set);
    return set;
  };
  while (!stack.empty()) {
    const unsigned int j = stack.back();
    stack.pop_back();
    // The stack was filled before any merge, so the node has to be tested again.
    if (collapsed[j] || EdgesOf(skeleton, j) != 2)
      continue;
    const std::vector<unsigned int> ends = Neighbours(skeleton, j);
    // Two edges to one neighbour form a loop, which contracting either edge would destroy.
    if (ends.size() != 2 || ends[0] == ends[1])
      continue;
    const unsigned int o = ends[0];
    const unsigned int u = ends[1];
    // With betweenJunctions false, a line between two junctions keeps its last tube node. In
    // junction, p, q, junction the node q still has p as an end and can be merged; after that p
    // has junctions on both sides and stays.
    if (!betweenJunctions && EdgesOf(skeleton, o) >= 3 && EdgesOf(skeleton, u) >= 3)
      continue;
    // In the same way, nextToLeaves false keeps a tube node that touches the end of a branch.
    if (!nextToLeaves && (EdgesOf(skeleton, o) == 1 || EdgesOf(skeleton, u) == 1))
      continue;
    const std::unordered_set<unsigned int> groupJ = groupOf(j);
    const double co = PairCenteredness(island, skeleton, j, o, groupJ, groupOf(o));
    const double cu = PairCenteredness(island, skeleton, j, u, groupJ, groupOf(u));
    // Takes the neighbour with the lower score, and u on a tie. Positions are not averaged again
    // here; Do recentres the nodes once all merges are finished.
    CollapseBetween(skeleton, j, cu > co ? o : u, record, collapsed);
  }
}

void CMeshReduction::GetOriginEdgesBorderFromGroupsVert(const CSubMesh& island, const TGroups& sets,
                                                        std::vector<unsigned int>& allBorders,
                                                        std::vector<std::vector<unsigned int>>& borders)
{
  allBorders.clear();
  // Works in two steps: vertices pass their group on to polygons, then edges between polygons of
  // different groups become borders. A vertex found in several sets keeps the first group.
  std::vector<unsigned int> groupOfVertex(island.GetVertsNB(), NO_PRIM_ID);
  for (unsigned int g = 0; g < sets.size(); ++g)
    for (const unsigned int v : sets[g])
      if (v < groupOfVertex.size() && groupOfVertex[v] == NO_PRIM_ID)
        groupOfVertex[v] = g;

  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> groupOfPoly(island.GetPolysNB(), NO_PRIM_ID);
  std::unordered_map<unsigned int, unsigned int> counts;
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t) {
    const CPolyUV& poly = island.GetPoly(t);
    counts.clear();
    std::vector<unsigned int> order;
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      const unsigned int v = island.GetVertSubIDFromGlobID(poly.GetVertID(k));
      if (v >= groupOfVertex.size() || groupOfVertex[v] == NO_PRIM_ID)
        continue;
      if (counts[groupOfVertex[v]]++ == 0)
        order.push_back(groupOfVertex[v]);
    }
    unsigned int most = 0;
    // The group holding most corners takes the polygon, and a tie goes to the lower group index.
    // Corners in groups 4, 4, 2, 2 give two votes each: 4 is set first, then 2 replaces it.
    for (const unsigned int g : order)
      if (counts[g] > most || (counts[g] == most && g < groupOfPoly[t])) {
        most = counts[g];
        groupOfPoly[t] = g;
      }
  }

  borders.assign(sets.size(), {});
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // An edge with fewer than two triangles has a single side and cannot separate two groups.
    if (edge.GetTrisNB() < 2)
      continue;
    const unsigned int a = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(0)).GetPolyID());
    const unsigned int b = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(1)).GetPolyID());
    if (a >= groupOfPoly.size() || b >= groupOfPoly.size())
      continue;
    const unsigned int ga = groupOfPoly[a];
    const unsigned int gb = groupOfPoly[b];
    // Equal groups also cover an edge whose two triangles belong to one polygon, such as the
    // diagonal of a quad.
    if (ga == NO_PRIM_ID || gb == NO_PRIM_ID || ga == gb)
      continue;
    // Edges are stored by island-local index, once in the common list and once for each of the two
    // groups they separate.
    allBorders.push_back(e);
    borders[ga].push_back(e);
    borders[gb].push_back(e);
  }
}

// ---------------------------------------------------------------- reduction

bool CMeshReduction::Do(const CSubMesh& island, CProgress& progress, const CSkeletonExtraction& extraction,
                        CMeshUV& skeleton, std::vector<std::vector<unsigned int>>& borders, int type, bool display)
{
  // Positions are matched to island vertices by local id, so a different count means that they
  // belong to another island.
  const std::vector<CVector3> positions = extraction.GetPositions();
  if (positions.size() != island.GetVertsNB())
    JIX_CODE_EX("The contracted positions do not fit the island.");
  skeleton = CMeshUV();
  CreateMeshFromSubMesh(progress.SendChild(0.1), island, skeleton);
  progress = 0.1;

  std::vector<CMatrix4> Q;
  InitQ(skeleton, positions, Q);
  const unsigned int edgeCount = skeleton.GetEdgesNB();
  std::vector<double> table(2 * std::size_t(edgeCount), 0.0);
  TQueue queue;
  InitHalfEdgeQueue(skeleton, positions, Q, queue, table);
  TRecord record(skeleton.GetVertsNB());
  std::vector<bool> collapsed(skeleton.GetVertsNB(), false);
  CProgress& collapsing = progress.SendChild(0.6);
  collapsing = 0.0;
  const CTalvoUV* library = CTalvoUV::FindAbove(island.GetMeshUV());
  // The lower bound of 1 keeps the remainder below defined: a single edge would give 0.6,
  // truncated to 0.
  const unsigned int reportEvery = std::max(1u, unsigned(0.6 * edgeCount));
  unsigned int collapses = 0;

  while (!queue.empty()) {
    const double cost = queue.top().Key;
    const CHalfEdge halfEdge = queue.top().ID;
    queue.pop();
    // MajHalfEdgeWeights pushes new entries without removing old ones, so an entry counts only if
    // its cost is still the one in the table. The second test drops half-edges whose vertices,
    // edge or triangles have changed too much since they were queued.
    if (cost != GetActualHalfEdgeWeight(halfEdge, table) || !IsCollapsible(skeleton, halfEdge))
      continue;
    // On a stop request the skeleton is left partly collapsed and borders is not touched, so the
    // caller must not use the result after false.
    if (library != nullptr && library->StopAsked())
      return false;
    // The order matters: MajHalfEdgeWeights walks the edges that the kept vertex has after the
    // collapse and reads its summed matrix, so both steps have to come before it.
    skeleton.CollapseEdge(halfEdge.edge, halfEdge.from, false);
    Q[halfEdge.to] += Q[halfEdge.from];
    MajHalfEdgeWeights(skeleton, halfEdge, positions, Q, table, queue);
    collapsed[halfEdge.from] = true;
    record[halfEdge.to].push_back(halfEdge.from);
    ++collapses;
    if (edgeCount > 0 && collapses % reportEvery != 0)
      collapsing = double(collapses) / edgeCount;
  }

  progress = 0.7;
  // Lower types simplify more. Type 0 merges junctions and every kind of tube node, 1 spares tube
  // nodes between two junctions, 2 also spares those next to leaves, 3 merges junctions only, and
  // 4 or more merges nothing.
  if (type <= 3)
    MergeJunctionNodes(island, skeleton, record, collapsed);
  if (type <= 2)
    MergeTubeNodes(island, skeleton, record, collapsed, type == 0, type <= 1);
  progress = 0.95;

  TGroups sets;
  std::vector<unsigned int> nodes;
  // Gathered afresh because the merges extended record, and recentred because MergeTubeNodes
  // leaves the nodes where they were. The borders below follow from these final sets.
  GetVertSubIDsGroups(collapsed, record, sets, nodes);
  ReplaceSkeletonAtCenter(island, skeleton, nodes, sets);
  borders.clear();
  std::vector<unsigned int> allBorders;
  GetOriginEdgesBorderFromGroupsVert(island, sets, allBorders, borders);

  if (display && library != nullptr) {
    std::vector<int> vertColours(skeleton.GetVertsNB(), 0);
    for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v) {
      // Removed vertices still have a slot and need a colour; they count 0 edges and share the
      // last case with leaves and isolated nodes.
      const unsigned int edges = EdgesOf(skeleton, v);
      const unsigned colour = edges > 4    ? NJIXTools::RGBAToInt(0, 0, 255, 255)
                              : edges == 4 ? NJIXTools::RGBAToInt(255, 0, 0, 255)
                              : edges == 3 ? NJIXTools::RGBAToInt(0, 0, 0, 255)
                              : edges == 2 ? NJIXTools::RGBAToInt(0, 255, 0, 255)
                                           : NJIXTools::RGBAToInt(255, 255, 255, 255);
      vertColours[v] = int(colour);
    }
    // A copy is sent, so the colour attributes are not added to the caller's skeleton.
    CRef shown(new CMeshUV(skeleton));
    shown->Add("VertColors", CRef(std::move(vertColours)));
    shown->Add("EdgeColors",
               CRef(std::vector<int>(skeleton.GetEdgesNB(), int(NJIXTools::RGBAToInt(255, 180, 180, 100)))));
    CTaskTest::FillPrimitiveInfosStrings(shown->SetAs<CMeshUV>(), 0);
    library->SendData("MeshSkeleton", shown);
  }
  progress = 1.0;
  return true;
}

}
