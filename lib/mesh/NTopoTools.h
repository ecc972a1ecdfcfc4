#pragma once

#include "lib/core/NParallel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <unordered_set>
#include <vector>

// Connected groups of mesh elements and simple walks over the mesh: vertices, edges, triangles and
// polygons split into connected groups, polygons grown to whole regions, the fans of triangles
// around a non-manifold edge, closed loops of quads, and a (polygon, side) name for an edge that
// survives the renumbering of a cut or weld. Stateless; the mesh is only read.
//
// Shared conventions:
// - Ids are global mesh ids (unsigned 32-bit); -1 (all bits set) means none. An id in an input
//   set that is not below the mesh's count of that element is an internal error (CCodeEx, thrown
//   before the result changes).
// - A grouping result is a list of groups, each an ordered list of ids. It is emptied first.
// - Every grouping walks depth first with an explicit stack (no recursion, so any mesh size is
//   safe): a seed opens a group, and each element is appended when popped, after which its
//   neighbours still to be grouped are pushed. Inside a group every element after the first is a
//   neighbour of an element before it. The seed is the first remaining element in the input
//   set's iteration order, so the group order follows that order.
// - Id sets are taken by value and consumed: pass a copy (or std::move one you no longer need).
// - Cost: linear in the elements of the set and their incident edges. A set that covers a good
//   part of the mesh is tracked in a flat array of one byte per mesh element; a small set stays in
//   its hash set, so calls on a few ids of a huge mesh cost nothing per mesh element.
// - An interior edge has exactly two triangles; one triangle makes a border or seam edge, three or
//   more a non-manifold edge.
namespace NJIX {

class CEdgeUV;
class CMeshUV;

namespace NTopo {

using TIDGroups = std::vector<std::vector<unsigned int>>;

// --- read-only scans on worker threads
// For passes over a whole mesh that only read it: the records are walked in file order, so one
// thread waits on memory most of the time. pred(i) must read nothing that another thread writes
// (fill the triangles' corner caches before, GetVertID fills them on a read otherwise). Blocks
// are contiguous and the answers are merged in block order, so they do not depend on the thread
// count; small counts run inline.
namespace Testing {
// Test hook: when not 0, every scan splits its range over this many threads whatever its size.
inline std::atomic<unsigned int>& ForcedThreads()
{
  static std::atomic<unsigned int> forced{0};
  return forced;
}
}

namespace Testing {
// Test hook: when true, CMeshUV::Upgrade sorts the fans and CheckTopology checks record by
// record, without the walks over plain copies, so tests compare both.
inline std::atomic<bool>& RecordWalks()
{
  static std::atomic<bool> records{false};
  return records;
}
// Test hook: when true, the mesh import takes the road of every check and repair even for a file
// proved clean, so tests compare both roads.
inline std::atomic<bool>& FullImportChecks()
{
  static std::atomic<bool> full{false};
  return full;
}
}

// Runs block(t, begin, end) for t < the returned count of contiguous blocks covering [0, count),
// claimed one by one by the calling thread and the workers: on a busy machine a worker that is not
// scheduled in time leaves its blocks to the others. The first exception of a block is raised
// again on the calling thread after all have ended.
template <class TBlock>
std::size_t ForBlocks(std::size_t count, const TBlock& block)
{
  constexpr std::size_t kMinPerThread = 32768;
  constexpr std::size_t kMaxThreads = 8;
  constexpr std::size_t kBlocksPerThread = 4;
  constexpr std::size_t kMaxBlocks = 64;
  const std::size_t forced = Testing::ForcedThreads().load();
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  std::size_t threads = forced != 0 ? forced : std::min({hardware, kMaxThreads, count / kMinPerThread});
  threads = std::max<std::size_t>(1, std::min({threads, std::max<std::size_t>(1, count), kMaxBlocks}));
  if (threads == 1) {
    block(std::size_t(0), std::size_t(0), count);
    return 1;
  }
  const std::size_t blocks = std::min({threads * kBlocksPerThread, count, kMaxBlocks});
  const std::size_t size = (count + blocks - 1) / blocks;
  NParallel::ForEach(blocks, [&](std::size_t t) { block(t, std::min(count, t * size), std::min(count, (t + 1) * size)); });
  return blocks;
}

// Lowest i below count for which pred(i) holds; -1 when none.
template <class TPred>
unsigned int FirstWhere(unsigned int count, const TPred& pred)
{
  std::atomic<unsigned int> best{0xFFFFFFFFu};
  ForBlocks(count, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // A later block stops once an earlier one has found an answer before it.
      if ((i & 1023u) == 0 && best.load(std::memory_order_relaxed) < begin)
        return;
      if (pred(unsigned(i))) {
        unsigned int seen = best.load();
        while (unsigned(i) < seen && !best.compare_exchange_weak(seen, unsigned(i))) {
        }
        return;
      }
    }
  });
  return best.load();
}

// Every i below count for which pred(i) holds, increasing.
template <class TPred>
std::vector<unsigned int> AllWhere(unsigned int count, const TPred& pred)
{
  std::vector<std::vector<unsigned int>> found(64);
  const std::size_t blocks = ForBlocks(count, [&](std::size_t t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (pred(unsigned(i)))
        found[t].push_back(unsigned(i));
  });
  std::vector<unsigned int> all;
  for (std::size_t t = 0; t < blocks; ++t)
    all.insert(all.end(), found[t].begin(), found[t].end());
  return all;
}

// --- small queries

// A vertex both edges hold, tested in this order: a.0 == b.0, a.1 == b.1, a.0 == b.1 (answers
// a.0), b.0 == a.1 (answers b.0); -1 when they share none. An edge with itself answers its vertex 0.
unsigned int GetCommonVertID(const CEdgeUV& a, const CEdgeUV& b);

// --- groupings (result emptied first)

// Vertices connected through edges (the vertex's edges in its list order). Polygon diagonals
// (edge bit 0x40) never join; with selectedEdgesOnly, neither do edges without the selected bit
// (0x2).
void VertexGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> vertexIDs, TIDGroups& groups,
                  bool selectedEdgesOnly);

// Edges connected through shared vertices (vertex 0 first, then vertex 1; at each, the vertex's
// other edges in list order). A walk never passes through a vertex of stopVertIDs (null: none).
// With fromChainEnds, each group starts at an edge that touches a stop vertex or whose remaining
// neighbours in the set are not exactly two (a chain end or a junction); only closed chains start
// at their first remaining edge. A simple chain is then listed from one end to the other.
void EdgeGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> edgeIDs, TIDGroups& groups,
                bool fromChainEnds, const std::unordered_set<unsigned int>* stopVertIDs = nullptr);

// Polygons connected across interior sides (each side in loop order). Empty when the mesh has no
// triangle.
void PolyGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> polyIDs, TIDGroups& groups);

// Triangles connected across interior edges (edges 0, 1, 2). Empty when the mesh has no triangle.
void TriGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> triIDs, TIDGroups& groups);

// As PolyGroups, never crossing a side whose edge id is in frontierEdgeIDs.
void EdgeFrontiersPolyGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> polyIDs,
                             const std::unordered_set<unsigned int>& frontierEdgeIDs, TIDGroups& groups);

// Island edges (by island-local id) connected through shared vertices, appended to groups (which
// is not emptied; an empty list leaves it as it was). The island is given by its edge table:
// edgeGlobIDs[local id] is the global id, and edgeSubIDFromGlobID answers the local id of a
// global edge id; an answer that does not map back to that edge (-1, or the local id of an edge of
// another island met at a shared vertex) means the edge is not in the island.
// The first listed edge seeds the first group, each later group the first listed edge not yet
// grouped. CCodeEx for a listed id not below edgeGlobIDs.size().
void EdgesGroupsSubIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeGlobIDs,
                       const std::function<unsigned int(unsigned int)>& edgeSubIDFromGlobID,
                       const std::vector<unsigned int>& edgeSubIDs, TIDGroups& groups);
// The same on an island (or triangle-set sub-mesh): its edge table and its GetEdgeSubIDFromGlobID.
// A template so that the mesh layer needs no island header.
template <class TIsland>
void EdgesGroupsSubIDs(const TIsland& island, const std::vector<unsigned int>& edgeSubIDs, TIDGroups& groups)
{
  EdgesGroupsSubIDs(
    island.GetMeshUV(), island.GetEdgeSubIDToGlobID(),
    [&island](unsigned int globID) { return island.GetEdgeSubIDFromGlobID(globID); }, edgeSubIDs, groups);
}

// Grows polyIDs in place to every polygon connected to it across interior sides and, with
// acrossSeams, across seams (a side with one triangle whose edge has a twin leads to the polygon
// of the twin's first triangle). Nothing when the mesh has no triangle.
void ConnectedPolys(const CMeshUV& mesh, std::unordered_set<unsigned int>& polyIDs, bool acrossSeams);

// The triangles of edge edgeID grouped by fan: triangles that hold together through the mesh
// across interior edges, among the triangles around the edge's two vertices. Each group lists the
// edge's own triangles in the edge's order; groups come in the order of their first triangle on
// the edge. When a fan holds three or more of the edge's triangles the sheets cannot be told
// apart, and every triangle gets a group of its own. The mesh repair keeps the first group on the
// edge and gives each further group an edge of its own. CCodeEx "Topology problem in
// NonManifoldTriGroups (1)" (groups untouched) when a triangle of the edge falls in no fan.
void NonManifoldTriGroups(const CMeshUV& mesh, unsigned int edgeID, TIDGroups& groups);

// --- quad loops

// Adds to loopPolyIDs the polygons of the closed loops of quads through the seeds. A loop leaves a
// polygon through the side opposite the one it came in by. For each seed, the sides from firstSide
// (0 or 1; a negative value counts as 0) to its last are tried in order, and a side is skipped when
// the seed already lies on a walk crossing sides of that parity: so the direction of firstSide is
// tried first, and a closed loop through a seed (which claims its polygons in both directions)
// keeps the other direction from being tried. A walk ends at a border, a polygon that is not a
// quad, or a polygon already crossed in that direction; every walk therefore ends (Moebius strips
// and tori included) and the whole call is linear in the polygons visited.
void ExtractQuadPolyLoops(const CMeshUV& mesh, const std::vector<unsigned int>& seedPolyIDs,
                          std::unordered_set<unsigned int>& loopPolyIDs, int firstSide);

// --- (polygon, side) edge names

// For each edge, in the set's iteration order or the list's order, the pair (polygon of its first
// triangle, index of the edge in that polygon's loop), flattened. The side is -1 for an edge that
// is not a side of that polygon (a polygon diagonal); an edge without a triangle gives (-1, -1).
std::vector<unsigned int> EdgeIDtoPolyIDPolySideID(const CMeshUV& mesh, const std::unordered_set<unsigned int>& edgeIDs);
std::vector<unsigned int> EdgeIDtoPolyIDPolySideID(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs);

// The triangles around the vertices, through their edges: ascending, each once. Vertex and edge
// ids out of range pass.
std::vector<unsigned int> TrisAroundVerts(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs);

// Back from flattened (polygon, side) pairs to the edge ids of the (possibly renumbered) mesh, in
// order; a pair with polygon -1 gives edge -1. CCodeEx for an odd entry count or a polygon id out
// of range, and "Bad edgeCtdID" for a side out of the polygon's loop (a diagonal's -1 included).
std::vector<unsigned int> PolySidetoEdgeID(const CMeshUV& mesh, const std::vector<unsigned int>& polySides);

}

}
