/*
 * Joins a set of island vertices into one network of edges. Do takes candidate paths from
 * GetRegionLinks, measures them in 3D and keeps those picked by a minimum spanning tree, so edge
 * weights decide where a path runs and 3D length decides whether it is used. GetRegionLinks grows
 * regions from all linked vertices in one shortest-path search over the flat arrays of Prepare,
 * then turns the cheapest crossing between two touching regions into a path. GetAllPossiblePaths,
 * ComputeMST and ExtractPaths offer the same job as separate steps over a full table of paths,
 * with distances supplied by the caller. Throughout, a weight of DBL_MAX means a blocked edge.
 */
#include "lib/seams/CNetworkSelection.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CGraphKruskal.h"
#include "lib/seams/CShortestPathParam.h"
#include "lib/topology/NGeoTopoLinkers.h"
#include "lib/topology/NGeoTopoPaths.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

namespace NJIX {

namespace {

// Whether the library object above node in the value tree was asked to stop.
bool StopAsked(const CVal& node)
{
  // An island with no library above it cannot be asked to stop, so its searches run to the end.
  const CTalvoUV* library = CTalvoUV::FindAbove(node);
  return library != nullptr && library->StopAsked();
}

// The protect values of the island, one per vertex; empty when the name is empty or the island
// holds no such list.
std::vector<double> ProtectValues(const CSubMesh& island, const std::string& mapName)
{
  if (mapName.empty() || !island.Exists(mapName))
    return {};
  const CVal& node = island.Get(mapName);
  if (!CVal::IsConvertibleTo(node.GetType(), VT_DOUBLES, false))
    return {};
  std::vector<double> values = node.GetDoubles();
  // Callers index the list by local vertex id, so one of another length counts as absent and
  // switches the protection check off.
  if (values.size() != island.GetVertsNB())
    return {};
  return values;
}

// Each vertex of the lists once, in order of first occurrence. CCodeEx for an id outside the island.
std::vector<unsigned int> LinkedVertices(const CSubMesh& island, const std::vector<unsigned int>& sources,
                                         const std::vector<unsigned int>& targets)
{
  // The position in this list is the number the rest of the code uses for a linked vertex: row and
  // column in the paths table, region in the search. Sources {5, 2} with targets {2, 9} give {5,
  // 2, 9}, so vertex 9 has number 2.
  std::vector<unsigned int> linked;
  std::unordered_set<unsigned int> seen;
  for (const auto* list : {&sources, &targets})
    for (const unsigned int v : *list) {
      // The ids index per-vertex arrays later without another check, so a bad one has to be caught
      // here.
      if (v >= island.GetVertsNB())
        throw CCodeEx(__FILE__, __LINE__, "linux", "Vertex id outside the island: " + std::to_string(v));
      if (seen.insert(v).second)
        linked.push_back(v);
    }
  return linked;
}

// One weight per island edge. The two calls differ only in the shape factors passed last, so a
// change to the other arguments has to be made in both.
std::vector<double> PathWeights(const CSubMesh& island, const std::vector<unsigned int>& linked,
                                const CShortestPathParam& param, const std::string& protectMapName,
                                const NGeoTopo::EdgesTools::SShapeFactors* shape = nullptr)
{
  std::vector<double> weights;
  if (shape != nullptr)
    NGeoTopo::EdgesTools::ComputeEdgesWeights(island, weights, param.m_LoopFactor, param.m_SharpFactor,
                                              param.m_SymFactor, protectMapName, true, linked, true, true,
                                              param.m_PreferredEdges, 0.999, *shape);
  else
    NGeoTopo::EdgesTools::ComputeEdgesWeights(island, weights, param.m_LoopFactor, param.m_SharpFactor,
                                              param.m_SymFactor, protectMapName, true, linked, true, true,
                                              param.m_PreferredEdges, 0.999);
  // Blocking comes after the weights are computed, so an edge that is both preferred and forbidden
  // ends up blocked. Ids past the end are skipped without an error, unlike vertex ids.
  for (const unsigned int e : param.m_ForbiddenEdges)
    if (e < weights.size())
      weights[e] = DBL_MAX;
  return weights;
}

// Whether a path crosses an edge whose ends' protect values average above 0.95.
bool CrossesProtected(const CSubMesh& island, const std::vector<double>& protect, const std::vector<unsigned int>& path)
{
  // Ends of 1.0 and 0.92 average 0.96 and reject the path, while 1.0 and 0.8 average 0.9 and pass,
  // so a path may touch a fully protected vertex. An empty path crosses nothing. The protect list
  // must not be empty here, which both callers check first.
  return std::any_of(path.begin(), path.end(), [&](unsigned int e) {
    const CEdgeUV& edge = island.GetEdge(e);
    return 0.5 * (protect[island.GetVertSubIDFromGlobID(edge.GetVertID(0))] +
                  protect[island.GetVertSubIDFromGlobID(edge.GetVertID(1))]) >
           0.95;
  });
}

// An empty path measures 0, and an edge listed twice counts twice.
double PathLength3D(const CSubMesh& island, const std::vector<unsigned int>& path)
{
  double length = 0.0;
  for (const unsigned int e : path)
    length += island.GetEdge(e).GetLen(true);
  return length;
}

// Whether the search may follow edge e (an entry of the prepared arrays): an island edge, not a
// polygon diagonal, not blocked.
bool Usable(unsigned int e, bool diagonal, const std::vector<double>& weights)
{
  // The id test has to come first, because NO_PRIM_ID is no index into weights.
  return e != NO_PRIM_ID && !diagonal && weights[e] < DBL_MAX;
}

// The end of vertex m's entries the search may leave it by: all of them, except where two blocked
// lines (seams to be) meet at a junction: then only the vertex's first edge, so that paths keep to
// one side.
unsigned int LeavesEnd(const CNetworkSelection::CPrepared& arrays, const std::vector<double>& weights, unsigned int m)
{
  // Entries first up to, but not including, last belong to m; the next vertex's entries begin at
  // last.
  const unsigned int first = arrays.start[m], last = arrays.start[m + 1];
  unsigned int open = 0, blocked = 0;
  for (unsigned int k = first; k < last; ++k) {
    const unsigned int e = arrays.edges[k];
    if (e == NO_PRIM_ID)
      continue;
    if (!arrays.diagonals[k])
      ++open;
    if (!(weights[e] < DBL_MAX))
      ++blocked;
  }
  // Blocked edges count as open too, so a vertex with four island edges, two of them blocked, has
  // open 4 and blocked 2 and may be left by its first entry only. With just two edges, both
  // blocked, the full range is returned and Usable rejects them one by one. The limit applies to
  // leaving: the vertex can still be reached through any usable edge.
  return open > 2 && blocked >= 2 ? std::min(first + 1, last) : last;
}

// One multi-source search: every vertex joins the region of its cheapest linked vertex, with the
// vertex and edge it was reached by.
struct CRegionSearch
{
  using TCrossings = std::map<std::pair<unsigned int, unsigned int>, std::pair<double, unsigned int>>;

  // A vertex not yet reached has cost DBL_MAX and no region. Linked vertices never get a
  // predecessor, which is how HalfPath knows where to stop.
  explicit CRegionSearch(unsigned int vertsNB)
    : cost(vertsNB, DBL_MAX), region(vertsNB, NO_PRIM_ID), prevVert(vertsNB, NO_PRIM_ID), prevEdge(vertsNB, NO_PRIM_ID)
  {
  }

  // False when the library was asked to stop.
  bool Grow(const CSubMesh& island, CProgress& progress, const CNetworkSelection::CPrepared& arrays,
            const std::vector<double>& weights, const std::vector<unsigned int>& linked)
  {
    const unsigned int vertsNB = unsigned(cost.size());
    std::vector<std::uint8_t> settled(vertsNB, 0);
    CPriorityQueue<unsigned int> queue;
    // A region is named by the index k in linked, not by the vertex id, and CRegionLink passes
    // these indexes on as a and b.
    for (std::size_t k = 0; k < linked.size(); ++k) {
      cost[linked[k]] = 0.0;
      region[linked[k]] = unsigned(k);
      queue.push(0.0, linked[k]);
    }
    unsigned int settledNB = 0;
    while (!queue.empty()) {
      const unsigned int m = queue.top().ID;
      queue.pop();
      // A vertex is pushed again each time its cost drops, so it can come out more than once. Only
      // the first time counts; later entries are stale.
      if (settled[m])
        continue;
      settled[m] = 1;
      // Stop requests and progress are handled once per 4096 settled vertices to keep the loop
      // cheap, so a smaller island runs through without either.
      if (++settledNB % 4096 == 0) {
        if (StopAsked(island))
          return false;
        progress = double(settledNB) / double(vertsNB);
      }
      const unsigned int last = LeavesEnd(arrays, weights, m);
      for (unsigned int k = arrays.start[m]; k < last; ++k) {
        const unsigned int e = arrays.edges[k];
        if (!Usable(e, arrays.diagonals[k] != 0, weights))
          continue;
        // A settled vertex keeps its cost and region for good, and an id beyond the vertex count
        // has no slot in the arrays.
        const unsigned int u = arrays.others[k];
        if (u >= vertsNB || settled[u])
          continue;
        const double candidate = cost[m] + weights[e];
        // Strictly less: on a tie the predecessor met first stays.
        if (candidate < cost[u]) {
          // The four values change together. Since m is settled, its own region and predecessor no
          // longer change, so following prevVert from u stays inside one region and ends at that
          // region's linked vertex.
          cost[u] = candidate;
          region[u] = region[m];
          prevVert[u] = m;
          prevEdge[u] = e;
          queue.push(candidate, u);
        }
      }
    }
    return true;
  }

  // The cheapest crossing edge of every pair of neighbouring regions, with its path's cost.
  TCrossings CheapestCrossings(const CSubMesh& island, const CNetworkSelection::CPrepared& arrays,
                               const std::vector<double>& weights) const
  {
    // The map is sorted by region pair, which gives the links a fixed order whatever order the
    // edges are met in.
    TCrossings crossings;
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      if (!Usable(e, arrays.edgeDiagonals[e] != 0, weights))
        continue;
      const auto [p, q] = arrays.ends[e];
      // An edge with an unreached end or with both ends in one region joins nothing.
      if (region[p] == NO_PRIM_ID || region[q] == NO_PRIM_ID || region[p] == region[q])
        continue;
      // Sorting the two numbers makes an edge from region 3 to 1 and one from 1 to 3 compete for
      // the same entry, and gives the links their a < b.
      const auto key = std::minmax(region[p], region[q]);
      // With end costs 2 and 3 and an edge weight of 1.5 the whole path costs 6.5. On equal costs
      // the edge with the lower id stays.
      const double through = cost[p] + weights[e] + cost[q];
      const auto [it, added] = crossings.try_emplace(key, through, e);
      if (!added && through < it->second.first)
        it->second = {through, e};
    }
    return crossings;
  }

  // The path between the regions' linked vertices through edge crossing.
  CNetworkSelection::CRegionLink LinkThrough(const CSubMesh& island, std::pair<unsigned int, unsigned int> pair,
                                             unsigned int crossing) const
  {
    const CEdgeUV& edge = island.GetEdge(crossing);
    unsigned int p = island.GetVertSubIDFromGlobID(edge.GetVertID(0));
    unsigned int q = island.GetVertSubIDFromGlobID(edge.GetVertID(1));
    // The two ends lie in different regions, so if p is not on the first region's side, q is.
    // After the swap the path can be built from a to b.
    if (region[p] != pair.first)
      std::swap(p, q);
    CNetworkSelection::CRegionLink link;
    link.a = pair.first;
    link.b = pair.second;
    link.edges = HalfPath(p);
    link.edges.push_back(crossing);
    const std::vector<unsigned int> back = HalfPath(q);
    // HalfPath runs outward from a linked vertex, so the second half is appended backwards. Halves
    // {7, 4} and {2, 5} around crossing 9 give {7, 4, 9, 5, 2}.
    link.edges.insert(link.edges.end(), back.rbegin(), back.rend());
    return link;
  }

  // Edges from the linked vertex of v's region out to v.
  std::vector<unsigned int> HalfPath(unsigned int v) const
  {
    std::vector<unsigned int> edges;
    // Walks back towards the linked vertex, hence the reversal afterwards. For a linked vertex
    // itself the result is empty.
    for (; prevVert[v] != NO_PRIM_ID; v = prevVert[v])
      edges.push_back(prevEdge[v]);
    std::reverse(edges.begin(), edges.end());
    return edges;
  }

  // Cost of the cheapest path found so far from the region's linked vertex, one value per island
  // vertex, as in the arrays below.
  std::vector<double> cost;
  std::vector<unsigned int> region, prevVert, prevEdge;
};

}

// Runs one linker call per linked vertex, against the single search of GetRegionLinks. A stop
// request before the table is sized leaves paths as it was; a later one leaves the remaining rows
// empty, or the remaining rows unchecked against the protect values.
void CNetworkSelection::GetAllPossiblePaths(const CSubMesh& island, CProgress& progress,
                                            const std::vector<unsigned int>& sources,
                                            const std::vector<unsigned int>& targets, TPaths& paths,
                                            const CShortestPathParam& param, const std::string& protectMapName)
{
  const std::vector<unsigned int> linked = LinkedVertices(island, sources, targets);
  if (StopAsked(island))
    return;
  const std::vector<double> weights = PathWeights(island, linked, param, protectMapName);

  paths.assign(linked.size(), {});
  std::vector<std::vector<unsigned int>> groups;
  groups.reserve(linked.size());
  // Each linked vertex forms a group of its own, so group numbers equal positions in linked.
  for (const unsigned int v : linked)
    groups.push_back({v});
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (StopAsked(island))
      return;
    NGeoTopo::VertTools::VertGroupLinker(island, unsigned(i), groups, weights, paths[i], true, false, true);
    progress = double(i) / double(groups.size());
  }

  const std::vector<double> protect = ProtectValues(island, protectMapName);
  if (protect.empty())
    return;
  for (auto& row : paths) {
    if (StopAsked(island))
      return;
    // A rejected path is emptied rather than erased, because its column number identifies the
    // vertex it leads to.
    for (auto& path : row)
      if (CrossesProtected(island, protect, path))
        path.clear();
  }
}

// The returned count says nothing about success: after a stop request it is still the number of
// linked vertices, while links stays empty.
unsigned int CNetworkSelection::GetRegionLinks(const CSubMesh& island, CProgress& progress,
                                               const std::vector<unsigned int>& vertexSubIDs,
                                               std::vector<CRegionLink>& links, const CShortestPathParam& param,
                                               const std::string& protectMapName, const CPrepared* prepared)
{
  links.clear();
  const std::vector<unsigned int> linked = LinkedVertices(island, vertexSubIDs, {});
  if (linked.size() < 2 || StopAsked(island))
    return unsigned(linked.size());
  // Declared outside the branch because prepared may point to it until the end of the method.
  CPrepared own;
  // Only the array sizes are compared. Arrays made for another island with equal counts, or with
  // other parameters, would pass, so matching them is up to the caller. Arrays built here carry no
  // shape factors, and the weights are then computed without them.
  if (prepared == nullptr || prepared->start.size() != std::size_t(island.GetVertsNB()) + 1 ||
      prepared->ends.size() != island.GetEdgesNB()) {
    own = Prepare(island, param, false);
    prepared = &own;
  }
  const std::vector<double> weights =
    PathWeights(island, linked, param, protectMapName, prepared->hasShape ? &prepared->shape : nullptr);
  CRegionSearch search(island.GetVertsNB());
  if (!search.Grow(island, progress, *prepared, weights, linked))
    return unsigned(linked.size());
  const std::vector<double> protect = ProtectValues(island, protectMapName);
  // Each pair of regions has a single candidate. When it crosses protected edges the pair gets no
  // link at all, and the next cheapest crossing is not tried.
  for (const auto& [pair, crossing] : search.CheapestCrossings(island, *prepared, weights)) {
    CRegionLink link = search.LinkThrough(island, pair, crossing.second);
    if (protect.empty() || !CrossesProtected(island, protect, link.edges))
      links.push_back(std::move(link));
  }
  return unsigned(linked.size());
}

// Reads only the part of the table with c >= r, so values below the diagonal have no effect and
// rows may differ in length. The vertex ids are not used.
bool CNetworkSelection::ComputeMST(CGraphKruskal& kruskal, const std::vector<std::vector<double>>& distances,
                                   const std::vector<unsigned int>&)
{
  kruskal.Clear();
  for (std::size_t r = 0; r < distances.size(); ++r)
    for (std::size_t c = r; c < distances[r].size(); ++c)
      if (distances[r][c] != DBL_MAX)
        kruskal.AddLink(int(r), int(c), distances[r][c]);
  if (kruskal.GetLinksNB() == 0)
    return false;
  kruskal.Kruskal();
  return true;
}

// The tree's numbers index paths directly, so the distances given to ComputeMST must have used the
// same rows and columns. An edge shared by two paths is listed twice.
void CNetworkSelection::ExtractPaths(const CGraphKruskal& kruskal, const TPaths& paths,
                                     std::vector<unsigned int>& edgeSubIDs)
{
  edgeSubIDs.clear();
  if (kruskal.GetLinksNB() == 0)
    return;
  for (const auto& [r, c] : kruskal.GetTree()) {
    const auto& path = paths[std::size_t(r)][std::size_t(c)];
    edgeSubIDs.insert(edgeSubIDs.end(), path.begin(), path.end());
  }
}

// Packs the edges of all vertices into one run of entries. If vertex 0 has three edges and vertex
// 1 has two, start is {0, 3, 5} and vertex 1 owns entries 3 and 4.
CNetworkSelection::CPrepared CNetworkSelection::Prepare(const CSubMesh& island, const CShortestPathParam& param,
                                                        bool shape)
{
  CPrepared prepared;
  if (shape) {
    prepared.shape = NGeoTopo::EdgesTools::ShapeFactors(island, param.m_SharpFactor, true, true);
    prepared.hasShape = true;
  }
  const CMeshUV& mesh = island.GetMeshUV();
  const unsigned int vertsNB = island.GetVertsNB();
  prepared.start.assign(vertsNB + 1, 0);
  // The records are far apart: each walk asks for them some steps ahead of its visits, which
  // otherwise each wait for memory.
  for (unsigned int m = 0; m < vertsNB; ++m) {
    NRecordsAhead::VertAhead(island, m);
    const CVertexUV& vertex = island.GetVert(m);
    for (const unsigned int edgeID : vertex.GetEdgeIDs()) {
      // An edge of the mesh that is not on this island still gets an entry, marked NO_PRIM_ID, so
      // the vertex's own edge order is kept. LeavesEnd depends on which entry comes first.
      const unsigned int e = island.GetEdgeSubIDIfOn(edgeID);
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      prepared.edges.push_back(e);
      prepared.diagonals.push_back(edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) ? 1 : 0);
      prepared.others.push_back(e == NO_PRIM_ID ? NO_PRIM_ID
                                                : island.GetVertSubIDFromGlobID(edge.GetOtherVertID(vertex.GetID())));
    }
    prepared.start[m + 1] = unsigned(prepared.edges.size());
  }
  const unsigned int edgesNB = island.GetEdgesNB();
  prepared.ends.resize(edgesNB);
  prepared.edgeDiagonals.resize(edgesNB);
  // These two arrays are indexed by local edge id, for the pass over all edges in
  // CheapestCrossings, whereas diagonals above is indexed by vertex entry.
  for (unsigned int e = 0; e < edgesNB; ++e) {
    NRecordsAhead::EdgeRecordAhead(island, e);
    const CEdgeUV& edge = island.GetEdge(e);
    prepared.ends[e] = {island.GetVertSubIDFromGlobID(edge.GetVertID(0)), island.GetVertSubIDFromGlobID(edge.GetVertID(1))};
    prepared.edgeDiagonals[e] = edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) ? 1 : 0;
  }
  return prepared;
}

void CNetworkSelection::Do(const CSubMesh& island, CProgress& progress, const std::vector<unsigned int>& vertexSubIDs,
                           std::vector<unsigned int>& edgeSubIDs, const CShortestPathParam& param,
                           const std::string& protectMapName, const CPrepared* prepared)
{
  progress = 0.0;
  std::vector<CRegionLink> links;
  GetRegionLinks(island, progress.SendChild(0.9), vertexSubIDs, links, param, protectMapName, prepared);
  progress = 0.9;

  // Link lengths are the paths' 3D lengths; a path of length 0 between two vertices links nothing.
  CGraphKruskal kruskal;
  // Holds pointers into links, which therefore must not be changed from here on.
  std::vector<const CRegionLink*> linkOf;
  for (const CRegionLink& link : links) {
    const double length = PathLength3D(island, link.edges);
    if (length > 0.0) {
      kruskal.AddLink(int(link.a), int(link.b), length);
      linkOf.push_back(&link);
    }
  }
  edgeSubIDs.clear();
  if (kruskal.GetLinksNB() > 0) {
    kruskal.Kruskal();
    // Finds the path again from the pair the tree returns. The pairs are unique because the search
    // yields one link per pair of regions, and they must come back as given to AddLink, smaller
    // number first, or at throws.
    std::map<std::pair<int, int>, const CRegionLink*> byPair;
    for (const CRegionLink* link : linkOf)
      byPair.emplace(std::pair{int(link->a), int(link->b)}, link);
    for (const auto& treeLink : kruskal.GetTree()) {
      const CRegionLink* link = byPair.at(treeLink);
      edgeSubIDs.insert(edgeSubIDs.end(), link->edges.begin(), link->edges.end());
    }
  }
  progress = 1.0;
}

}
