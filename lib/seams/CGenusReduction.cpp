#include "lib/seams/CGenusReduction.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CEx.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVal.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

namespace NJIX {

namespace {

constexpr std::uint64_t kEmptySlot = ~std::uint64_t(0); // a NaN pattern: never a weight

int PackColour(unsigned int r, unsigned int g, unsigned int b, unsigned int a)
{
  return int(std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24));
}

constexpr unsigned int kNone = NO_PRIM_ID;

// An island's loop edges by island-local id, with the polygons on each side and the ends each edge
// record gives, read once (global ids, made island-local by GatherFans).
struct CLoopSides {
  std::vector<std::array<unsigned int, 2>> sides;
  std::vector<std::array<unsigned int, 2>> ends;
  std::vector<unsigned int> corners;  // polygon corners per island vertex
  std::size_t loopEdges = 0;
};

// False unless every edge has at most two distinct polygons and the polygons are one piece. A
// polygon's corners are found as its own loop finds them (the end of the edge before that the
// next edge shares), from the ends read here: each edge record is read once, not twice per corner.
bool GatherSides(const CSubMesh& island, CLoopSides& loop)
{
  const unsigned int polysNB = island.GetPolysNB();
  if (polysNB == 0)
    return false;
  const CMultiMeshUV& mesh = island.GetMeshUV();
  loop.sides.assign(island.GetEdgesNB(), {kNone, kNone});
  loop.ends.assign(island.GetEdgesNB(), {kNone, kNone});
  loop.corners.assign(island.GetVertsNB(), 0);
  CDisjointSets<> parts(polysNB);
  std::vector<unsigned int> local;
  // The records are far apart in memory and each visit waits for them: the polygons a few ahead
  // are asked for early, and the edges of those nearer.
  for (unsigned int p = 0; p < polysNB; ++p) {
    NRecordsAhead::PolyAhead(island, p);
    const CPolyUV& poly = island.GetPoly(p);
    local.clear();
    for (const unsigned int edgeID : poly.GetEdgeIDs()) {
      if (!island.IsEdgeIDOnSubMesh(edgeID))
        return false;
      local.push_back(island.GetEdgeSubIDFromGlobID(edgeID));
      std::array<unsigned int, 2>& on = loop.sides[local.back()];
      if (on[0] == kNone) {
        on[0] = p;
        ++loop.loopEdges;
        const CEdgeUV& edge = mesh.GetEdge(edgeID);
        loop.ends[local.back()] = {edge.GetVertID(0), edge.GetVertID(1)};
      } else if (on[1] == kNone && on[0] != p) {
        on[1] = p;
        parts.Unite(on[0], p);
      } else {
        return false;
      }
    }
    const std::size_t count = local.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::array<unsigned int, 2>& previous = loop.ends[local[(k + count - 1) % count]];
      const std::array<unsigned int, 2>& current = loop.ends[local[k]];
      // Vertex 0 of the previous edge wins when the two edges share both vertices.
      unsigned int vertexID = kNone;
      for (unsigned int end = 0; end < 2 && vertexID == kNone; ++end)
        if (previous[end] == current[0] || previous[end] == current[1])
          vertexID = previous[end];
      if (!island.IsVertIDOnSubMesh(vertexID))
        return false;
      ++loop.corners[island.GetVertSubIDFromGlobID(vertexID)];
    }
  }
  for (unsigned int p = 1; p < polysNB; ++p)
    if (parts.Root(p) != 0)
      return false;
  return true;
}

// A run of ids in an array.
struct CIDSpan
{
  const unsigned int *first, *last;
  const unsigned int* begin() const { return first; }
  const unsigned int* end() const { return last; }
  std::size_t size() const { return std::size_t(last - first); }
  bool empty() const { return first == last; }
};

// Each vertex's loop edges in ascending order, in one array (a million-triangle island has half a
// million vertices: one list each cost more than the test); the loop edges' ends become
// island-local. False when an end is not on the island.
struct CLoopFans
{
  std::vector<unsigned int> start, edges;
};

bool GatherFans(const CSubMesh& island, CLoopSides& loop, CLoopFans& fans)
{
  const auto& sides = loop.sides;
  const unsigned int vertsNB = island.GetVertsNB();
  fans.start.assign(vertsNB + 1, 0);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (sides[e][0] != kNone) {
      for (unsigned int end = 0; end < 2; ++end) {
        const unsigned int vertexID = loop.ends[e][end];
        if (!island.IsVertIDOnSubMesh(vertexID))
          return false;
        loop.ends[e][end] = island.GetVertSubIDFromGlobID(vertexID);
        ++fans.start[loop.ends[e][end] + 1];
      }
    }
  for (unsigned int v = 0; v < vertsNB; ++v)
    fans.start[v + 1] += fans.start[v];
  fans.edges.resize(fans.start[vertsNB]);
  std::vector<unsigned int> fill(fans.start.begin(), fans.start.end() - 1);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (sides[e][0] != kNone)
      for (unsigned int end = 0; end < 2; ++end)
        fans.edges[fill[loop.ends[e][end]]++] = e;
  return true;
}

// Around each vertex its loop edges: a single fan has as many as corners (closed) or one more
// with two of them on the border (open), and its corners joined through those edges are one.
// Each vertex is tested from the arrays alone, so the vertices are shared out over the threads.
bool FansAreSingle(const CLoopSides& loop, const CLoopFans& fans, std::size_t& usedVerts)
{
  const auto& sides = loop.sides;
  const std::size_t vertsNB = fans.start.size() - 1;
  std::atomic<bool> single{true};
  std::atomic<std::size_t> used{0};
  NParallel::For(vertsNB, 16384, [&](std::size_t first, std::size_t last) {
    std::vector<unsigned int> fanPolys, parent;
    std::size_t usedHere = 0;
    const auto fanIsSingle = [&](std::size_t v) {
      const CIDSpan around{fans.edges.data() + fans.start[v], fans.edges.data() + fans.start[v + 1]};
      const unsigned int corners = loop.corners[v];
      if (corners == 0 && around.empty())
        return true;
      ++usedHere;
      unsigned int border = 0;
      fanPolys.clear();
      for (const unsigned int e : around) {
        border += sides[e][1] == kNone ? 1u : 0u;
        for (const unsigned int p : sides[e])
          if (p != kNone)
            fanPolys.push_back(p);
      }
      if (!(border == 0 && around.size() == corners) && !(border == 2 && around.size() == corners + 1))
        return false;
      std::sort(fanPolys.begin(), fanPolys.end());
      fanPolys.erase(std::unique(fanPolys.begin(), fanPolys.end()), fanPolys.end());
      if (fanPolys.size() != corners)
        return false;
      // The fan's own union-find in one reused array: a set made per vertex cost an allocation each.
      parent.resize(fanPolys.size());
      for (std::size_t k = 0; k < parent.size(); ++k)
        parent[k] = unsigned(k);
      const auto root = [&](unsigned int k) {
        while (parent[k] != k)
          k = parent[k] = parent[parent[k]];
        return k;
      };
      const auto slot = [&](unsigned int p) {
        return unsigned(std::lower_bound(fanPolys.begin(), fanPolys.end(), p) - fanPolys.begin());
      };
      std::size_t joins = 0;
      for (const unsigned int e : around)
        if (sides[e][1] != kNone) {
          const unsigned int a = root(slot(sides[e][0])), b = root(slot(sides[e][1]));
          if (a != b) {
            parent[std::max(a, b)] = std::min(a, b);
            ++joins;
          }
        }
      return joins + 1 == fanPolys.size();
    };
    for (std::size_t v = first; v < last && single.load(std::memory_order_relaxed); ++v)
      if (!fanIsSingle(v))
        single = false;
    used += usedHere;
  });
  usedVerts = used;
  return single;
}

// Border vertices each have two border edges, so the border is cycles: edges − joins of them.
std::size_t BorderLoops(const CLoopSides& loop, std::size_t vertsNB)
{
  CDisjointSets<> borderLoops(vertsNB);
  std::size_t borderEdges = 0, borderParts = 0;
  for (std::size_t e = 0; e < loop.sides.size(); ++e)
    if (loop.sides[e][0] != kNone && loop.sides[e][1] == kNone) {
      ++borderEdges;
      if (borderLoops.Unite(loop.ends[e][0], loop.ends[e][1]))
        ++borderParts;
    }
  return borderEdges - borderParts;
}

}  // namespace

// ---------------------------------------------------------------- front

void CGenusReduction::CPFront::TagPoly(unsigned int polySubID)
{
  m_owner->m_visited[polySubID] = true;
}

void CGenusReduction::CPFront::TagPoly(const CPolyUV& poly)
{
  TagPoly(m_owner->m_polySubIDs[poly.GetID()]);
}

bool CGenusReduction::CPFront::IsPolyVisited(unsigned int polySubID) const
{
  return polySubID >= m_owner->m_visited.size() || m_owner->m_visited[polySubID];
}

bool CGenusReduction::CPFront::IsPolyVisited(const CPolyUV& poly) const
{
  return IsPolyVisited(m_owner->m_polySubIDs[poly.GetID()]);
}

bool CGenusReduction::CPFront::HasEdge(unsigned int edgeID) const
{
  // Held by no front, or by one front only: the holder tables answer without the set.
  const std::vector<SEdgeState>& edges = m_owner->m_edges;
  if (edgeID >= edges.size() || edges[edgeID].holders == 0)
    return false;
  if (edges[edgeID].holders == 1)
    return edges[edgeID].holderIDs == m_id;
  return m_edgeIDs.contains(edgeID);
}

bool CGenusReduction::CPFront::HasEdge(const CEdgeUV& edge) const
{
  return HasEdge(edge.GetID());
}

unsigned int CGenusReduction::CPFront::Cardinal(const CVertexUV& vertex) const
{
  return CardinalID(vertex.GetID());
}

unsigned int CGenusReduction::CPFront::CardinalID(unsigned int vertexID) const
{
  const SLinks& edges = m_owner->m_vertEdges;
  unsigned int count = 0;
  for (const unsigned int* edgeID = edges.begin(vertexID); edgeID != edges.end(vertexID); ++edgeID)
    count += HasEdge(*edgeID);
  return count;
}

bool CGenusReduction::CPFront::HasCross(const CVertexUV& vertex) const
{
  const unsigned int cardinal = Cardinal(vertex);
  return cardinal % 2 == 1 && cardinal != 1;
}

double CGenusReduction::CPFront::PolyWeight(const CPolyUV& poly, const CEdgeUV*) const
{
  return PolyWeightID(poly.GetID());
}

double CGenusReduction::CPFront::PolyWeightID(unsigned int polyID) const
{
  const SLinks& edges = m_owner->m_polyEdges;
  double weight = 0.0;
  for (const unsigned int* edgeID = edges.begin(polyID); edgeID != edges.end(polyID); ++edgeID)
    if (!HasEdge(*edgeID))
      weight += m_owner->EdgeLen(*edgeID);
  return weight;
}

void CGenusReduction::CPFront::AddToQueue(const CEdgeUV& edge)
{
  AddToQueueID(edge.GetID());
}

void CGenusReduction::CPFront::AddToQueueID(unsigned int edgeID)
{
  const SLinks& polys = m_owner->m_edgePolys;
  for (const unsigned int* polyID = polys.begin(edgeID); polyID != polys.end(edgeID); ++polyID) {
    if (IsPolyVisited(m_owner->m_polySubIDs[*polyID]))
      continue;
    double weight = PolyWeightID(*polyID);
    // Keys are unique: an equal weight is nudged up until free, so both polygons stay reachable.
    while (!m_queuedWeights.Insert(weight))
      weight = (weight + std::numeric_limits<float>::min()) * 1.0001;
    m_queue.emplace_back(weight, edgeID);
    if (m_heaped)
      std::push_heap(m_queue.begin(), m_queue.end(), std::greater<>());
  }
}

void CGenusReduction::CPFront::AddEdge(const CEdgeUV& edge)
{
  AddEdgeID(edge.GetID());
}

void CGenusReduction::CPFront::AddEdgeID(unsigned int edgeID)
{
  m_length += m_owner->EdgeLen(edgeID);
  if (m_edgeIDs.insert(edgeID).second) {
    ++m_owner->m_edges[edgeID].holders;
    m_owner->m_edges[edgeID].holderIDs ^= m_id;
  }
  AddToQueueID(edgeID);
}

void CGenusReduction::CPFront::RemEdge(unsigned int edgeID)
{
  m_length -= m_owner->EdgeLen(edgeID);
  if (m_edgeIDs.erase(edgeID) != 0) {
    --m_owner->m_edges[edgeID].holders;
    m_owner->m_edges[edgeID].holderIDs ^= m_id;
  }
}

void CGenusReduction::CPFront::Release()
{
  for (const unsigned int edgeID : m_edgeIDs) {
    --m_owner->m_edges[edgeID].holders;
    m_owner->m_edges[edgeID].holderIDs ^= m_id;
  }
}

void CGenusReduction::CPFront::Hold()
{
  for (const unsigned int edgeID : m_edgeIDs) {
    ++m_owner->m_edges[edgeID].holders;
    m_owner->m_edges[edgeID].holderIDs ^= m_id;
  }
}

CGenusReduction::CPFront::CPFront(const CPFront& other)
  : m_length(other.m_length), m_edgeIDs(other.m_edgeIDs), m_queue(other.m_queue), m_heaped(other.m_heaped),
    m_queuedWeights(other.m_queuedWeights), m_owner(other.m_owner), m_id(++other.m_owner->m_nextFrontID),
    m_advancable(other.m_advancable)
{
  Hold();
}

CGenusReduction::CPFront& CGenusReduction::CPFront::operator=(const CPFront& other)
{
  if (this == &other)
    return *this;
  Release();
  m_length = other.m_length;
  m_edgeIDs = other.m_edgeIDs;
  m_queue = other.m_queue;
  m_heaped = other.m_heaped;
  m_queuedWeights = other.m_queuedWeights;
  m_owner = other.m_owner;
  m_id = ++m_owner->m_nextFrontID;
  m_advancable = other.m_advancable;
  Hold();
  return *this;
}

void CGenusReduction::CPFront::EatPoly(const CPolyUV& poly, const CEdgeUV* via)
{
  EatPolyID(poly.GetID(), via != nullptr ? via->GetID() : NO_PRIM_ID);
}

void CGenusReduction::CPFront::EatPolyID(unsigned int polyID, unsigned int viaID)
{
  const SLinks& edges = m_owner->m_polyEdges;
  const std::vector<unsigned int>& ends = m_owner->m_edgeEnds;
  TagPoly(m_owner->m_polySubIDs[polyID]);
  for (const unsigned int* edgeID = edges.begin(polyID); edgeID != edges.end(polyID); ++edgeID)
    if (!HasEdge(*edgeID))
      AddEdgeID(*edgeID);
  if (viaID != NO_PRIM_ID)
    RemEdge(viaID);
  // Prune the edges left hanging by an end no other front edge meets.
  bool removed = true;
  while (removed) {
    removed = false;
    for (const unsigned int* edgeID = edges.begin(polyID); edgeID != edges.end(polyID); ++edgeID) {
      if (!HasEdge(*edgeID))
        continue;
      if (CardinalID(ends[2 * std::size_t(*edgeID)]) == 1 || CardinalID(ends[2 * std::size_t(*edgeID) + 1]) == 1) {
        RemEdge(*edgeID);
        removed = true;
      }
    }
  }
}

bool CGenusReduction::CPFront::Advance(double maxLength)
{
  const SLinks& polys = m_owner->m_edgePolys;
  const SLinks& corners = m_owner->m_polyVerts;
  m_advancable = false;
  if (!m_heaped) {
    std::make_heap(m_queue.begin(), m_queue.end(), std::greater<>());
    m_heaped = true;
  }
  while (!m_queue.empty()) {
    std::pop_heap(m_queue.begin(), m_queue.end(), std::greater<>());
    const auto [weight, edgeID] = m_queue.back();
    m_queue.pop_back();
    m_queuedWeights.Erase(weight);
    if (!HasEdge(edgeID)) {
      m_advancable = true;
      continue;
    }
    for (const unsigned int* polyID = polys.begin(edgeID); polyID != polys.end(edgeID); ++polyID) {
      if (IsPolyVisited(m_owner->m_polySubIDs[*polyID]))
        continue;
      m_advancable = true;
      EatPolyID(*polyID, edgeID);
      for (const unsigned int* vertexID = corners.begin(*polyID); vertexID != corners.end(*polyID); ++vertexID) {
        const unsigned int cardinal = CardinalID(*vertexID);
        if (cardinal != 0 && cardinal != 2)
          return true;
      }
      if (m_length > maxLength)
        return false;
    }
  }
  return false;
}

void CGenusReduction::CPFront::Split(std::vector<CPFront>& out, std::size_t minEdges) const
{
  const std::vector<unsigned int>& ends = m_owner->m_edgeEnds;
  const SLinks& vertEdges = m_owner->m_vertEdges;
  out.clear();
  // The front's edges at each vertex, counted once instead of looked up at every visit; the
  // front's own order walked once, since its set is a list of scattered nodes.
  std::vector<unsigned int>& cardinal = m_owner->m_splitCardinal;
  // One mark per edge, read once per look at a neighbour: this split's member, then placed.
  std::vector<std::uint64_t>& mark = m_owner->m_splitMarks;
  std::vector<unsigned int>& order = m_owner->m_splitOrder;
  std::vector<unsigned int>& piece = m_owner->m_splitPiece;
  const std::uint64_t stamp = ++m_owner->m_splitStamp;
  const std::uint64_t member = 2 * stamp, placed = 2 * stamp + 1;
  order.assign(m_edgeIDs.begin(), m_edgeIDs.end());
  for (const unsigned int edgeID : order) {
    ++cardinal[ends[2 * std::size_t(edgeID)]];
    ++cardinal[ends[2 * std::size_t(edgeID) + 1]];
    mark[edgeID] = member;
  }
  // Each piece starts at the first edge of the front's own order not yet placed, and grows depth
  // first: the pieces, their order and the order their edges are added in follow the front alone.
  // A piece is built once its edges are known, so that one too small to keep costs no queue.
  std::vector<unsigned int> stack;
  std::size_t seen = 0;
  for (const unsigned int first : order) {
    if (seen == order.size())
      break;
    if (mark[first] == placed)
      continue;
    mark[first] = placed;
    stack.push_back(first);
    piece.clear();
    while (!stack.empty()) {
      const unsigned int edgeID = stack.back();
      stack.pop_back();
      piece.push_back(edgeID);
      for (unsigned int end = 0; end < 2; ++end) {
        const unsigned int vertexID = ends[2 * std::size_t(edgeID) + end];
        // Where the front touches itself (more than two of its edges) the pieces part.
        if (cardinal[vertexID] > 2)
          continue;
        for (const unsigned int* other = vertEdges.begin(vertexID); other != vertEdges.end(vertexID); ++other)
          if (*other != edgeID && mark[*other] == member) {
            mark[*other] = placed;
            stack.push_back(*other);
          }
      }
    }
    seen += piece.size();
    if (piece.size() < minEdges)
      continue;
    CPFront& built = out.emplace_back(m_owner);
    built.m_heaped = false;
    for (const unsigned int edgeID : piece)
      built.AddEdgeID(edgeID);
  }
  for (const unsigned int edgeID : order) {
    cardinal[ends[2 * std::size_t(edgeID)]] = 0;
    cardinal[ends[2 * std::size_t(edgeID) + 1]] = 0;
  }
  if (seen != m_edgeIDs.size())
    throw CEx("seen != EdgeIDs.size()");
}

// ---------------------------------------------------------------- taken weights

std::uint64_t CGenusReduction::CPFront::CWeightSet::Key(double weight)
{
  // +0 and -0 are one weight, as they compare equal.
  if (weight == 0.0)
    weight = 0.0;
  std::uint64_t key = 0;
  std::memcpy(&key, &weight, sizeof key);
  return key;
}

std::size_t CGenusReduction::CPFront::CWeightSet::Home(std::uint64_t key) const
{
  key ^= key >> 29;
  key *= 0x9E3779B97F4A7C15ull;
  return std::size_t(key >> 32) & (m_slots.size() - 1);
}

void CGenusReduction::CPFront::CWeightSet::Grow()
{
  std::vector<std::uint64_t> old = std::move(m_slots);
  m_slots.assign(old.empty() ? 64 : 2 * old.size(), kEmptySlot);
  for (const std::uint64_t key : old)
    if (key != kEmptySlot) {
      std::size_t slot = Home(key);
      while (m_slots[slot] != kEmptySlot)
        slot = (slot + 1) & (m_slots.size() - 1);
      m_slots[slot] = key;
    }
}

bool CGenusReduction::CPFront::CWeightSet::Insert(double weight)
{
  if (2 * (m_count + 1) > m_slots.size())
    Grow();
  const std::uint64_t key = Key(weight);
  std::size_t slot = Home(key);
  while (m_slots[slot] != kEmptySlot) {
    if (m_slots[slot] == key)
      return false;
    slot = (slot + 1) & (m_slots.size() - 1);
  }
  m_slots[slot] = key;
  ++m_count;
  return true;
}

bool CGenusReduction::CPFront::CWeightSet::Contains(double weight) const
{
  if (m_slots.empty())
    return false;
  const std::uint64_t key = Key(weight);
  for (std::size_t slot = Home(key); m_slots[slot] != kEmptySlot; slot = (slot + 1) & (m_slots.size() - 1))
    if (m_slots[slot] == key)
      return true;
  return false;
}

void CGenusReduction::CPFront::CWeightSet::Erase(double weight)
{
  if (m_slots.empty())
    return;
  const std::uint64_t key = Key(weight);
  const std::size_t mask = m_slots.size() - 1;
  std::size_t slot = Home(key);
  while (m_slots[slot] != key) {
    if (m_slots[slot] == kEmptySlot)
      return;
    slot = (slot + 1) & mask;
  }
  // Backward shift: later keys of the run move into the hole when their home allows it.
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & mask; m_slots[next] != kEmptySlot; next = (next + 1) & mask) {
    const std::size_t home = Home(m_slots[next]);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      m_slots[hole] = m_slots[next];
      hole = next;
    }
  }
  m_slots[hole] = kEmptySlot;
  --m_count;
}

// ---------------------------------------------------------------- sweep

bool CGenusReduction::Init(const CSubMesh& island)
{
  m_island = &island;
  if (island.GetPolysNB() == 0)
    return false;
  const CMultiMeshUV& mesh = island.GetMeshUV();
  m_edges.assign(mesh.GetEdgesNB(), SEdgeState());
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    m_edges[edge.GetID()].length = mesh.GetVert(edge.GetVertID(0)).Get3D().Dist(mesh.GetVert(edge.GetVertID(1)).Get3D());
  }
  m_polySubIDs.assign(mesh.GetPolysNB(), NO_PRIM_ID);
  for (unsigned int p = 0; p < island.GetPolysNB(); ++p)
    m_polySubIDs[island.GetPolyGlobID(p)] = p;
  BuildLinks(island);
  m_splitCardinal.assign(mesh.GetVertsNB(), 0);
  m_splitMarks.assign(mesh.GetEdgesNB(), 0);
  m_splitStamp = 0;
  m_active.clear();
  m_finished.clear();
  m_stamps.clear();
  m_longest = {};
  m_visited.assign(island.GetPolysNB(), false);
  CPFront& first = m_active.emplace_back(this);
  m_stamps.push_back(0);
  first.EatPoly(island.GetPoly(island.GetPolysNB() / 2), nullptr);
  Queue(0);
  return true;
}

void CGenusReduction::BuildLinks(const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  // Counts per global id of the island's items, then the lists in the mesh's own orders.
  const auto fill = [](SLinks& links, std::size_t size, const auto& items, const auto& listOf) {
    links.start.assign(size + 1, 0);
    for (const unsigned int id : items)
      links.start[id + 1] = unsigned(listOf(id, nullptr));
    for (std::size_t k = 0; k < size; ++k)
      links.start[k + 1] += links.start[k];
    links.ids.resize(links.start[size]);
    for (const unsigned int id : items)
      listOf(id, links.ids.data() + links.start[id]);
  };
  std::vector<unsigned int> edges(island.GetEdgesNB()), polys(island.GetPolysNB()), verts(island.GetVertsNB());
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    edges[e] = island.GetEdge(e).GetID();
  for (unsigned int p = 0; p < island.GetPolysNB(); ++p)
    polys[p] = island.GetPolyGlobID(p);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    verts[v] = island.GetVert(v).GetID();
  fill(m_edgePolys, mesh.GetEdgesNB(), edges, [&](unsigned int id, unsigned int* out) {
    const CEdgeUV& edge = mesh.GetEdge(id);
    for (unsigned int k = 0; out != nullptr && k < edge.GetTrisNB(); ++k)
      out[k] = mesh.GetTri(edge.GetTriID(k)).GetPolyID();
    return edge.GetTrisNB();
  });
  fill(m_polyEdges, mesh.GetPolysNB(), polys, [&](unsigned int id, unsigned int* out) {
    const CPolyUV& poly = mesh.GetPoly(id);
    for (unsigned int k = 0; out != nullptr && k < poly.GetEdgesNB(); ++k)
      out[k] = poly.GetEdgeIDs()[k];
    return poly.GetEdgesNB();
  });
  fill(m_polyVerts, mesh.GetPolysNB(), polys, [&](unsigned int id, unsigned int* out) {
    const CPolyUV& poly = mesh.GetPoly(id);
    for (unsigned int k = 0; out != nullptr && k < poly.GetVertsNB(); ++k)
      out[k] = poly.GetVertID(k);
    return poly.GetVertsNB();
  });
  fill(m_vertEdges, mesh.GetVertsNB(), verts, [&](unsigned int id, unsigned int* out) {
    const CVertexUV& vertex = mesh.GetVert(id);
    for (unsigned int k = 0; out != nullptr && k < vertex.GetEdgeIDs().size(); ++k)
      out[k] = vertex.GetEdgeIDs()[k];
    return unsigned(vertex.GetEdgeIDs().size());
  });
  m_edgeEnds.assign(2 * std::size_t(mesh.GetEdgesNB()), NO_PRIM_ID);
  for (const unsigned int id : edges) {
    m_edgeEnds[2 * std::size_t(id)] = mesh.GetEdge(id).GetVertID(0);
    m_edgeEnds[2 * std::size_t(id) + 1] = mesh.GetEdge(id).GetVertID(1);
  }
}

void CGenusReduction::Queue(unsigned int index)
{
  m_stamps[index] = ++m_nextStamp;
  m_longest.push(SLongest{m_active[index].GenLenght(), index, m_stamps[index]});
}

void CGenusReduction::Clean()
{
  while (!m_longest.empty()) {
    const SLongest& top = m_longest.top();
    if (top.Index < m_active.size() && m_stamps[top.Index] == top.Stamp)
      return;
    m_longest.pop();
  }
}

void CGenusReduction::RemPFront(unsigned int index)
{
  const unsigned int last = unsigned(m_active.size()) - 1;
  if (index != last)
    m_active[index] = std::move(m_active[last]);
  m_active.pop_back();
  m_stamps.pop_back();
  if (index < m_active.size())
    Queue(index);
}

std::unordered_set<unsigned int> CGenusReduction::GetFinalizedEdgeIDs() const
{
  std::unordered_set<unsigned int> edges;
  for (const CPFront& front : m_finished)
    edges.insert(front.GetEdgeIDs().begin(), front.GetEdgeIDs().end());
  return edges;
}

std::unordered_set<unsigned int> CGenusReduction::GetEdgeIDs() const
{
  std::unordered_set<unsigned int> edges;
  for (const CPFront& front : m_active)
    edges.insert(front.GetEdgeIDs().begin(), front.GetEdgeIDs().end());
  return edges;
}

int CGenusReduction::GetLongestPFrontID(int index) const
{
  int best = -1;
  double longest = 0.0;
  for (unsigned int k = 0; k < m_active.size(); ++k) {
    if (int(k) == index || !m_active[k].Advancable())
      continue;
    if (m_active[k].GenLenght() > longest) {
      longest = m_active[k].GenLenght();
      best = int(k);
    }
  }
  return best;
}

bool CGenusReduction::IsSphereWithHoles(const CSubMesh& island)
{
  CLoopSides loop;
  CLoopFans fans;
  std::size_t usedVerts = 0;
  if (!GatherSides(island, loop) || !GatherFans(island, loop, fans) || !FansAreSingle(loop, fans, usedVerts))
    return false;
  const long long euler = (long long)usedVerts - (long long)loop.loopEdges + (long long)island.GetPolysNB();
  return euler == 2 - (long long)BorderLoops(loop, island.GetVertsNB());
}

std::vector<unsigned int> CGenusReduction::Do(const CSubMesh& island, const CVal& params)
{
  const bool display = params.Exists("__IteDisp");
  if (display) {
    m_display = CRef(new CMultiMeshUV(island.GetMeshUV()));
    m_display->Add("DrawMode", CRef(2));
    m_display->Add("SpaceMode", CRef(std::string("3D")));
  }
  if (!Init(island))
    return {};
  const unsigned int displayEvery = display ? unsigned(params.GetInt("__IteDisp")) : 0u;
  const CTalvoUV* library = CTalvoUV::FindAbove(island.GetMeshUV());
  const bool limited = params.Exists("__IteMax");
  const int iterationMax = limited ? params.GetInt("__IteMax") : 0;

  // Every active front is advancable: one that ate nothing is finished at once. So the longest
  // front is the top of the heap and the bound it may grow to is the next one's length.
  for (std::int64_t iteration = 0; !m_active.empty(); ++iteration) {
    // A stopped sweep cuts nothing: its fronts close no handle yet. Polled every few advances,
    // which are short.
    if (iteration % kStopPollEvery == 0 && library != nullptr && library->StopAsked())
      return {};
    Clean();
    if (m_longest.empty() || !(m_longest.top().Length > 0.0))
      break;
    const unsigned int chosen = m_longest.top().Index;
    m_longest.pop();
    Clean();
    const double maxLength = m_longest.empty() ? std::numeric_limits<double>::max() : m_longest.top().Length;

    CPFront& front = m_active[chosen];
    if (front.Advance(maxLength)) {
      std::vector<CPFront> pieces;
      // The pieces take over its edges: while they are built, they alone count as holding them.
      front.Release();
      // Pieces of one or two edges close nothing and are dropped.
      front.Split(pieces, 3);
      RemPFront(chosen);
      for (CPFront& piece : pieces) {
        m_active.push_back(std::move(piece));
        m_stamps.push_back(0);
        Queue(unsigned(m_active.size()) - 1);
      }
    } else if (!front.Advancable()) {
      m_finished.push_back(std::move(front));
      RemPFront(chosen);
    } else {
      Queue(chosen);
    }
    if (display && displayEvery != 0 && std::uint64_t(iteration) % displayEvery == 0)
      SendDisplayMesh();
    if (limited && iterationMax < iteration + 1)
      break;
  }

  std::vector<unsigned int> cut;
  for (const unsigned int edgeID : GetFinalizedEdgeIDs())
    if (!island.GetMeshUV().GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_FRONTIER))
      cut.push_back(island.GetEdgeSubIDFromGlobID(edgeID));
  std::sort(cut.begin(), cut.end());
  return cut;
}

void CGenusReduction::SendDisplayMesh()
{
  if (!m_display || m_island == nullptr)
    return;
  const auto& copy = dynamic_cast<const CMultiMeshUV&>(*m_display);
  std::vector<int> edgeColours(2 * std::size_t(copy.GetEdgesNB()), 0x1E000000);
  const std::size_t fronts = m_active.size();
  for (std::size_t k = 0; k < fronts; ++k) {
    const unsigned int x = unsigned(float(k) / float(fronts) * 255.0f);
    const int colour = PackColour(255, 255 - x, x, 255);
    for (const unsigned int edgeID : m_active[k].GetEdgeIDs())
      if (edgeID < copy.GetEdgesNB())
        edgeColours[2 * std::size_t(edgeID)] = edgeColours[2 * std::size_t(edgeID) + 1] = colour;
  }
  std::vector<int> triColours(copy.GetTrisNB(), int(0xFF808080u));
  std::vector<unsigned int> triIDs;
  for (unsigned int t = 0; t < m_visited.size(); ++t) {
    if (!m_visited[t])
      continue;
    m_island->GetPoly(t).GetTriIDs(triIDs);
    for (const unsigned int triID : triIDs)
      if (triID < triColours.size())
        triColours[triID] = 0x00805080;
  }
  m_display->Add("EdgeColors", CRef(std::move(edgeColours)));
  m_display->Add("TriColors", CRef(std::move(triColours)));
  if (const CTalvoUV* library = CTalvoUV::FindAbove(m_island->GetMeshUV()))
    library->SendData("MeshDebug", m_display);
}

}
