/*
 * Selects parts of a skeleton graph by level and returns the border edges that belong to them.
 * ExtractTree first directs the graph's edges from the leaves inward, storing in S[v] the
 * neighbours that v points to; the vertex left without successors becomes the root. Levels are
 * then counted either outward from that root over plain adjacency or inward from the leaves along
 * S, and the chosen nodes are turned into edge ids through the border lists. The static functions
 * take S or the root as arguments, while the member versions run ExtractTree again on every call
 * and cache nothing.
 */
#include "lib/seams/CTreeSelection.h"

#include "lib/core/CPrimIDs.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>

namespace NJIX {

namespace {

bool Live(const CMeshUV& mesh, unsigned int vertexID)
{
  // The range test must come first, because GetVert is then called with an id known to be inside
  // the array; a slot whose own id is NO_PRIM_ID counts as dead.
  return vertexID < mesh.GetVertsNB() && mesh.GetVert(vertexID).GetID() != NO_PRIM_ID;
}

unsigned int EdgesOf(const CMeshUV& mesh, unsigned int vertexID)
{
  // Dead or out-of-range ids give 0, so a test such as EdgesOf(...) == 1 also proves that the
  // vertex is live.
  return Live(mesh, vertexID) ? mesh.GetVert(vertexID).GetEdgesNB() : 0u;
}

unsigned int OtherEnd(const CMeshUV& mesh, unsigned int edgeID, unsigned int vertexID)
{
  if (edgeID >= mesh.GetEdgesNB() || mesh.GetEdge(edgeID).GetID() == NO_PRIM_ID)
    return NO_PRIM_ID;
  return mesh.GetEdge(edgeID).GetOtherVertID(vertexID);
}

// Depth-first walk over neighbours from the root: visit(vertex, level) answers whether to expand.
template <class Visit>
void WalkFromRoot(const CMeshUV& skeleton, int root, Visit visit)
{
  // GetRootNodeID answers -1 when it finds no root; the walk then visits nothing, which gives
  // depth 0 and empty node lists.
  if (root < 0 || !Live(skeleton, unsigned(root)))
    return;
  std::vector<bool> visited(skeleton.GetVertsNB(), false);
  std::vector<std::pair<unsigned int, unsigned int>> stack{{unsigned(root), 0u}};
  visited[unsigned(root)] = true;
  while (!stack.empty()) {
    const auto [v, level] = stack.back();
    stack.pop_back();
    if (!visit(v, level))
      continue;
    for (const unsigned int edgeID : skeleton.GetVert(v).GetEdgeIDs()) {
      const unsigned int w = OtherEnd(skeleton, edgeID, v);
      if (w == NO_PRIM_ID || !Live(skeleton, w) || visited[w])
        continue;
      // Marked when pushed rather than when popped, so a vertex with several visited neighbours is
      // stacked only once and the walk ends even on a graph with cycles.
      visited[w] = true;
      stack.emplace_back(w, level + 1);
    }
  }
}

}  // namespace

// Works through a queue that starts with the leaves; a vertex is settled once its remaining edge
// can be directed from those already known. On a path a-m-n-b, a points to m and b to n, then m,
// entered from a, points to n; n has no unused edge left, keeps an empty S and becomes the root.
void CTreeSelection::ExtractTree(const CMeshUV& skeleton, TSuccessors& S)
{
  const unsigned int n = skeleton.GetVertsNB();
  S.assign(n, {});
  std::vector<bool> used(skeleton.GetEdgesNB(), false);
  std::vector<bool> visited(n, false);
  std::vector<unsigned int> retries(n, 0);
  std::deque<unsigned int> queue;
  for (unsigned int v = 0; v < n; ++v)
    if (EdgesOf(skeleton, v) == 1)
      queue.push_back(v);
  // Marks the edge between two vertices as directed; the size test also skips an id outside the
  // edge array.
  auto use = [&](unsigned int a, unsigned int b) {
    const unsigned int edgeID = skeleton.FindEdgeID(a, b);
    if (edgeID < used.size())
      used[edgeID] = true;
  };

  while (!queue.empty()) {
    const unsigned int v = queue.front();
    queue.pop_front();
    // A vertex can be queued by several neighbours, so later copies are dropped here once it is
    // settled. One passed over without being settled stays unvisited and is looked at again if
    // another neighbour queues it.
    if (visited[v] || !Live(skeleton, v))
      continue;
    const CVertexUV& vertex = skeleton.GetVert(v);
    const unsigned int edges = vertex.GetEdgesNB();
    if (edges == 1) {
      const unsigned int w = OtherEnd(skeleton, vertex.GetEdgeID(0), v);
      if (w == NO_PRIM_ID)
        continue;
      S[v].insert(w);
      used[vertex.GetEdgeID(0)] = true;
      queue.push_back(w);
      visited[v] = true;
    } else if (edges == 2) {
      // In a chain, prev lies across the edge already directed and next across the one still open.
      // If both edges are used, two fronts have met here and the vertex is left without a new
      // successor.
      unsigned int next = NO_PRIM_ID;
      unsigned int prev = NO_PRIM_ID;
      for (unsigned int k = 0; k < 2; ++k) {
        const unsigned int edgeID = vertex.GetEdgeID(k);
        const bool isUsed = edgeID < used.size() && used[edgeID];
        if (!isUsed && next == NO_PRIM_ID)
          next = OtherEnd(skeleton, edgeID, v);
        if (isUsed && prev == NO_PRIM_ID)
          prev = OtherEnd(skeleton, edgeID, v);
      }
      if (next == NO_PRIM_ID || prev == NO_PRIM_ID || EdgesOf(skeleton, next) < 2)
        continue;
      if (S[v].contains(prev))
        S[next].insert(v);
      // The direction carries on through the chain: when prev points to v, v points to next, and
      // in the opposite case above, next points to v.
      if (S[prev].contains(v))
        S[v].insert(next);
      if (!S[next].contains(v) && !S[v].contains(next))
        continue;
      queue.push_back(next);
      use(v, next);
      visited[v] = true;
    } else {
      // At a junction each neighbour is incoming, outgoing or not yet directed. Nothing is added
      // when all are directed, so a junction whose neighbours all point to it keeps an empty S and
      // can be the root.
      unsigned int incoming = 0;
      unsigned int outgoing = 0;
      std::vector<unsigned int> unresolved;
      for (const unsigned int edgeID : vertex.GetEdgeIDs()) {
        const unsigned int w = OtherEnd(skeleton, edgeID, v);
        if (w == NO_PRIM_ID)
          continue;
        if (S[w].contains(v))
          ++incoming;
        else if (S[v].contains(w))
          ++outgoing;
        else
          unresolved.push_back(w);
      }
      if (unresolved.size() == 1) {
        const unsigned int m0 = unresolved.front();
        if (EdgesOf(skeleton, m0) == 2 && visited[m0]) {
          const CVertexUV& middle = skeleton.GetVert(m0);
          unsigned int usedEdge = NO_PRIM_ID;
          for (unsigned int k = 0; k < 2 && usedEdge == NO_PRIM_ID; ++k)
            if (middle.GetEdgeID(k) < used.size() && used[middle.GetEdgeID(k)])
              usedEdge = middle.GetEdgeID(k);
          if (usedEdge == NO_PRIM_ID)
            continue;
          const CEdgeUV& edge = skeleton.GetEdge(usedEdge);
          const unsigned int m = edge.GetVertID(0) == v ? edge.GetVertID(1) : edge.GetVertID(0);
          if (S[m0].contains(m))
            S[v].insert(m0);
          if (S[m].contains(m0))
            S[m0].insert(v);
          if (S[m0].contains(m) || S[m].contains(m0)) {
            queue.push_back(m0);
            use(v, m0);
            visited[v] = true;
          }
        } else {
          // The last open edge continues the majority flow: with two incoming and none outgoing, v
          // points to m0. A tie makes m0 point to v.
          if (outgoing < incoming)
            S[v].insert(m0);
          else
            S[m0].insert(v);
          queue.push_back(m0);
          use(v, m0);
          visited[v] = true;
        }
      } else if (unresolved.size() >= 2) {
        // With two or more open edges the junction waits for its neighbours. The limit allows 49
        // requeues and gives up on the 50th visit, without which a cycle that never resolves would
        // keep the queue running forever.
        if (++retries[v] <= 49)
          queue.push_back(v);
      }
    }
  }
}

// The root is the sole live vertex without successors. With none or several, as for two joined
// leaves that point at each other or for separate trees, the vertex with the most edges is taken,
// the lowest id on a tie, or -1 if no vertex has an edge.
int CTreeSelection::GetRootNodeID(const CMeshUV& skeleton, const TSuccessors& S)
{
  std::vector<unsigned int> candidates;
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    if (Live(skeleton, v) && (v >= S.size() || S[v].empty()))
      candidates.push_back(v);
  if (candidates.size() == 1)
    return int(candidates.front());
  int root = -1;
  unsigned int most = 0;
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    if (EdgesOf(skeleton, v) > most) {
      most = EdgesOf(skeleton, v);
      root = int(v);
    }
  return root;
}

// Counts the edges to the deepest vertex, so a lone root gives 0 and a root with only leaves
// around it gives 1. Vertices not connected to the root are not counted.
unsigned int CTreeSelection::GetTreeDepth(const CMeshUV& skeleton, const TSuccessors& S)
{
  unsigned int depth = 0;
  WalkFromRoot(skeleton, GetRootNodeID(skeleton, S), [&](unsigned int, unsigned int level) {
    depth = std::max(depth, level);
    return true;
  });
  return depth;
}

std::vector<unsigned int> CTreeSelection::GetNodeIDsFromRoot(const CMeshUV& skeleton, int root, unsigned int level,
                                                             bool within)
{
  std::vector<unsigned int> nodes;
  WalkFromRoot(skeleton, root, [&](unsigned int v, unsigned int d) {
    if (within) {
      // Levels only grow along a branch, so the walk can stop here. The opposite selection below
      // has to expand every vertex, since the deeper ones are reached through the shallow ones.
      if (d >= level)
        return false;
      nodes.push_back(v);
      return true;
    }
    if (d >= level)
      nodes.push_back(v);
    return true;
  });
  return nodes;
}

// Follows S from all leaves, which are level 0; within takes levels below the given one, otherwise
// that level and above. Where branches merge, a vertex is taken once, with the level of the walk
// that reaches it first, and the stack starts from the leaf with the highest id.
std::vector<unsigned int> CTreeSelection::GetNodeIDsFromLeaf(const CMeshUV& skeleton, const TSuccessors& S,
                                                             unsigned int level, bool within)
{
  std::vector<unsigned int> nodes;
  std::vector<bool> visited(skeleton.GetVertsNB(), false);
  std::vector<std::pair<unsigned int, unsigned int>> stack;
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    if (EdgesOf(skeleton, v) == 1) {
      stack.emplace_back(v, 0u);
      visited[v] = true;
    }
  while (!stack.empty()) {
    const auto [v, d] = stack.back();
    stack.pop_back();
    if (within) {
      if (d >= level)
        continue;
      nodes.push_back(v);
    } else if (d >= level) {
      nodes.push_back(v);
    }
    if (v >= S.size())
      continue;
    for (const unsigned int w : S[v])
      if (w < visited.size() && !visited[w]) {
        visited[w] = true;
        stack.emplace_back(w, d + 1);
      }
  }
  return nodes;
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromNodeList(const CMeshUV& skeleton, const TBorders& borders,
                                                                      const std::vector<unsigned int>& nodeIDs,
                                                                      bool unite)
{
  // Live vertices numbered in id order index the border lists.
  std::unordered_map<unsigned int, unsigned int> number;
  // Dead slots get no number: live ids 0, 2 and 5 use border lists 0, 1 and 2. The borders must
  // therefore be in the same order as the live vertices.
  for (unsigned int v = 0, k = 0; v < skeleton.GetVertsNB(); ++v)
    if (Live(skeleton, v))
      number[v] = k++;
  std::unordered_map<unsigned int, unsigned int> seen;
  std::unordered_set<unsigned int> taken;
  for (const unsigned int node : nodeIDs) {
    const auto found = number.find(node);
    // A node listed twice is counted once; otherwise its own border edges would reach a count of 2
    // and vanish from the frontier.
    if (found == number.end() || found->second >= borders.size() || !taken.insert(node).second)
      continue;
    for (const unsigned int edge : borders[found->second])
      ++seen[edge];
  }
  std::vector<unsigned int> edges;
  // Without unite, an edge shared by two chosen nodes is interior and drops out: borders {1,2,3}
  // and {3,4} give 1, 2, 4, while unite gives 1, 2, 3, 4.
  for (const auto& [edge, count] : seen)
    if (unite || count == 1)
      edges.push_back(edge);
  // The hash map has no defined order, so sorting makes the result repeatable.
  std::sort(edges.begin(), edges.end());
  return edges;
}

// Type 0 takes the nodes below the level and only their outer frontier, type 1 the same nodes with
// all their border edges, and type 2 the nodes at or beyond the level with all their border edges.
std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromRoot(const CMeshUV& skeleton, const TBorders& borders,
                                                                  int root, unsigned int level, int type)
{
  return GetEdgeFrontierFromNodeList(skeleton, borders, GetNodeIDsFromRoot(skeleton, root, level, type != 2),
                                     type != 0);
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromLeaf(const CMeshUV& skeleton, const TSuccessors& S,
                                                                  const TBorders& borders, unsigned int level, int type)
{
  return GetEdgeFrontierFromNodeList(skeleton, borders, GetNodeIDsFromLeaf(skeleton, S, level, type != 2), type != 0);
}

CTreeSelection::CTreeSelection(const CMeshUV& skeleton, const TBorders& borders)
  : m_Skeleton(skeleton), m_Borders(borders)
{
}

int CTreeSelection::GetRootID() const
{
  TSuccessors S;
  ExtractTree(m_Skeleton, S);
  return GetRootNodeID(m_Skeleton, S);
}

unsigned int CTreeSelection::GetTreeDepth() const
{
  TSuccessors S;
  ExtractTree(m_Skeleton, S);
  return GetTreeDepth(m_Skeleton, S);
}

std::vector<unsigned int> CTreeSelection::GetNodeIDsFromRoot(unsigned int level, bool within) const
{
  return GetNodeIDsFromRoot(m_Skeleton, GetRootID(), level, within);
}

std::vector<unsigned int> CTreeSelection::GetNodeIDsFromLeaf(unsigned int level, bool within) const
{
  TSuccessors S;
  ExtractTree(m_Skeleton, S);
  return GetNodeIDsFromLeaf(m_Skeleton, S, level, within);
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromRoot(unsigned int level, int type) const
{
  return GetEdgeFrontierFromRoot(m_Skeleton, m_Borders, GetRootID(), level, type);
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromLeaf(unsigned int level, int type) const
{
  TSuccessors S;
  ExtractTree(m_Skeleton, S);
  return GetEdgeFrontierFromLeaf(m_Skeleton, S, m_Borders, level, type);
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromRootRelative(double share, int type) const
{
  // Depth plus one is the number of levels, and the product is cut down to a whole level: depth 4
  // and share 0.5 give 2.5, hence level 2. A share of 1 gives 5, which puts every node connected
  // to the root below the level.
  return GetEdgeFrontierFromRoot(unsigned((GetTreeDepth() + 1) * share), type);
}

std::vector<unsigned int> CTreeSelection::GetEdgeFrontierFromLeafRelative(double share, int type) const
{
  // The scale is the depth measured from the root, though the resulting level is then counted from
  // the leaves.
  return GetEdgeFrontierFromLeaf(unsigned((GetTreeDepth() + 1) * share), type);
}

}
