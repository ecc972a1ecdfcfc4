#include "lib/mesh/NTopoTools.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/core/CPrimIDs.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace NJIX::NTopo {

namespace {

// A set covering at least 1/DENSE_RATIO of the mesh's elements is tracked in a flat array: one
// byte per element beats a hash node per id there, and below it the array would cost more than
// the set.
constexpr std::size_t DENSE_RATIO = 8;

// The elements of a consumed id set still to be grouped, with the set's iteration order kept for
// choosing seeds. Taking an element removes it for good, so the seed cursors only move forward.
class CWorkSet
{
public:
  CWorkSet(std::unordered_set<unsigned int>&& ids, unsigned int universe)
    : m_Order(ids.begin(), ids.end()), m_Remaining(m_Order.size())
  {
    for (const unsigned int id : m_Order)
      if (id >= universe)
        JIX_CODE_EX("Element id out of range of the mesh");
    if (m_Order.size() * DENSE_RATIO >= universe) {
      m_Dense.assign(universe, 0);
      for (const unsigned int id : m_Order)
        m_Dense[id] = 1;
      std::unordered_set<unsigned int>().swap(ids);
    } else {
      m_Sparse = std::move(ids);
    }
  }

  bool Empty() const { return m_Remaining == 0; }
  // The ids in the input set's iteration order (taken ones included).
  const std::vector<unsigned int>& Order() const { return m_Order; }

  bool Contains(unsigned int id) const
  {
    if (!m_Dense.empty())
      return id < m_Dense.size() && m_Dense[id] != 0;
    return m_Sparse.contains(id);
  }

  // Removes the id; answers whether it was still there.
  bool Take(unsigned int id)
  {
    if (!m_Dense.empty()) {
      if (id >= m_Dense.size() || m_Dense[id] == 0)
        return false;
      m_Dense[id] = 0;
    } else if (m_Sparse.erase(id) == 0) {
      return false;
    }
    --m_Remaining;
    return true;
  }

  // The first remaining id in iteration order; the set must not be empty.
  unsigned int FirstRemaining()
  {
    while (!Contains(m_Order[m_Cursor]))
      ++m_Cursor;
    return m_Order[m_Cursor];
  }

private:
  std::vector<unsigned int> m_Order;
  std::size_t m_Remaining = 0;
  std::size_t m_Cursor = 0;
  std::vector<std::uint8_t> m_Dense;
  std::unordered_set<unsigned int> m_Sparse;
};

// The depth-first walk shared by the groupings. chooseSeed() names the next seed (a remaining
// element); forEachNeighbour(id, visit) calls visit for every neighbour of id in the function's
// order, and visit pushes those still to be grouped.
template <class ChooseSeed, class ForEachNeighbour>
void Walk(CWorkSet& work, TIDGroups& groups, ChooseSeed&& chooseSeed, ForEachNeighbour&& forEachNeighbour)
{
  std::vector<unsigned int> stack;
  auto visit = [&work, &stack](unsigned int id) {
    if (work.Take(id))
      stack.push_back(id);
  };
  while (!work.Empty()) {
    const unsigned int seed = chooseSeed();
    work.Take(seed);
    stack.push_back(seed);
    std::vector<unsigned int>& group = groups.emplace_back();
    while (!stack.empty()) {
      const unsigned int id = stack.back();
      stack.pop_back();
      group.push_back(id);
      forEachNeighbour(id, visit);
    }
  }
}

template <class ForEachNeighbour>
void WalkFromFirstRemaining(CWorkSet& work, TIDGroups& groups, ForEachNeighbour&& forEachNeighbour)
{
  Walk(work, groups, [&work] { return work.FirstRemaining(); }, forEachNeighbour);
}

bool IsInterior(const CEdgeUV& edge)
{
  return edge.GetTrisNB() == 2;
}

// The triangle of an interior edge that is not triID.
unsigned int OtherTriID(const CEdgeUV& edge, unsigned int triID)
{
  return edge.GetTriID(0) == triID ? edge.GetTriID(1) : edge.GetTriID(0);
}

// The polygon on the other side of an interior edge from polyID.
unsigned int OtherPolyID(const CMeshUV& mesh, const CEdgeUV& edge, unsigned int polyID)
{
  const unsigned int first = mesh.GetTri(edge.GetTriID(0)).GetPolyID();
  return first == polyID ? mesh.GetTri(edge.GetTriID(1)).GetPolyID() : first;
}

// Polygon groups across interior sides whose edge crossable(edgeID) accepts.
template <class Crossable>
void PolyGroupsWhere(const CMeshUV& mesh, std::unordered_set<unsigned int>&& polyIDs, TIDGroups& groups,
                     Crossable&& crossable)
{
  CWorkSet work(std::move(polyIDs), mesh.GetPolysNB());
  groups.clear();
  if (mesh.GetTrisNB() == 0)
    return;
  WalkFromFirstRemaining(work, groups, [&mesh, &crossable](unsigned int polyID, auto&& visit) {
    for (const unsigned int edgeID : mesh.GetPoly(polyID).GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (IsInterior(edge) && crossable(edgeID))
        visit(OtherPolyID(mesh, edge, polyID));
    }
  });
}

// Flags for the quad-loop walk: two bits per polygon. Dense for walks that may cover much of the
// mesh, hashed for a few seeds on a large mesh.
class CPolyMarks
{
public:
  CPolyMarks(std::size_t seeds, unsigned int polys)
  {
    if (seeds * DENSE_RATIO >= polys)
      m_Dense.assign(polys, 0);
  }

  bool Has(unsigned int polyID, std::uint8_t mark) const
  {
    if (!m_Dense.empty())
      return (m_Dense[polyID] & mark) != 0;
    const auto found = m_Sparse.find(polyID);
    return found != m_Sparse.end() && (found->second & mark) != 0;
  }

  void Set(unsigned int polyID, std::uint8_t marks)
  {
    if (!m_Dense.empty())
      m_Dense[polyID] |= marks;
    else
      m_Sparse[polyID] |= marks;
  }

private:
  std::vector<std::uint8_t> m_Dense;
  std::unordered_map<unsigned int, std::uint8_t> m_Sparse;
};

template <class Ids>
std::vector<unsigned int> EncodeEdges(const CMeshUV& mesh, const Ids& edgeIDs)
{
  std::vector<unsigned int> polySides;
  polySides.reserve(2 * edgeIDs.size());
  for (const unsigned int edgeID : edgeIDs) {
    if (edgeID >= mesh.GetEdgesNB())
      JIX_CODE_EX("Edge id out of range of the mesh");
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    const unsigned int polyID = edge.GetTrisNB() == 0 ? NO_PRIM_ID : mesh.GetTri(edge.GetTriID(0)).GetPolyID();
    polySides.push_back(polyID);
    polySides.push_back(polyID == NO_PRIM_ID ? NO_PRIM_ID : unsigned(mesh.GetPoly(polyID).FindEdgeCtdID(edgeID)));
  }
  return polySides;
}

}

unsigned int GetCommonVertID(const CEdgeUV& a, const CEdgeUV& b)
{
  if (a.GetVertID(0) == b.GetVertID(0))
    return a.GetVertID(0);
  if (a.GetVertID(1) == b.GetVertID(1))
    return a.GetVertID(1);
  if (a.GetVertID(0) == b.GetVertID(1))
    return a.GetVertID(0);
  if (b.GetVertID(0) == a.GetVertID(1))
    return b.GetVertID(0);
  return NO_PRIM_ID;
}

void VertexGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> vertexIDs, TIDGroups& groups,
                  bool selectedEdgesOnly)
{
  CWorkSet work(std::move(vertexIDs), mesh.GetVertsNB());
  groups.clear();
  const unsigned int skipped = CEdgeUV::PROPERTY_DIAGONAL;
  const unsigned int required = selectedEdgesOnly ? unsigned(CEdgeUV::PROPERTY_SELECTED) : 0u;
  WalkFromFirstRemaining(work, groups, [&](unsigned int vertexID, auto&& visit) {
    for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      const unsigned int word = edge.GetProperties();
      if ((word & skipped) != 0 || (word & required) != required)
        continue;
      visit(edge.GetOtherVertID(vertexID));
    }
  });
}

void EdgeGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> edgeIDs, TIDGroups& groups,
                bool fromChainEnds, const std::unordered_set<unsigned int>* stopVertIDs)
{
  CWorkSet work(std::move(edgeIDs), mesh.GetEdgesNB());
  groups.clear();
  auto isStop = [stopVertIDs](unsigned int vertexID) {
    return stopVertIDs != nullptr && stopVertIDs->contains(vertexID);
  };
  auto forEachNeighbour = [&](unsigned int edgeID, auto&& visit) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    for (unsigned int k = 0; k < 2; ++k) {
      const unsigned int vertexID = edge.GetVertID(k);
      if (isStop(vertexID))
        continue;
      for (const unsigned int otherID : mesh.GetVert(vertexID).GetEdgeIDs())
        if (otherID != edgeID)
          visit(otherID);
    }
  };
  if (!fromChainEnds) {
    WalkFromFirstRemaining(work, groups, forEachNeighbour);
    return;
  }

  // A chain end touches a stop vertex or has other than two remaining neighbours. An edge off the
  // stop vertices is grouped together with all its neighbours, so while it remains its count does
  // not change: one that failed once fails for good, and the search never needs to look back.
  auto isChainEnd = [&](unsigned int edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    unsigned int neighbours = 0;
    for (unsigned int k = 0; k < 2; ++k) {
      const unsigned int vertexID = edge.GetVertID(k);
      for (const unsigned int otherID : mesh.GetVert(vertexID).GetEdgeIDs()) {
        if (neighbours > 2)
          break;
        if (otherID != edgeID && work.Contains(otherID))
          ++neighbours;
      }
      if (isStop(vertexID))
        return true;
    }
    return neighbours != 2;
  };
  std::size_t cursor = 0;
  auto chooseSeed = [&] {
    const std::vector<unsigned int>& order = work.Order();
    for (; cursor < order.size(); ++cursor)
      if (work.Contains(order[cursor]) && isChainEnd(order[cursor]))
        return order[cursor];
    return work.FirstRemaining();
  };
  Walk(work, groups, chooseSeed, forEachNeighbour);
}

void PolyGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> polyIDs, TIDGroups& groups)
{
  PolyGroupsWhere(mesh, std::move(polyIDs), groups, [](unsigned int) { return true; });
}

void TriGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> triIDs, TIDGroups& groups)
{
  CWorkSet work(std::move(triIDs), mesh.GetTrisNB());
  groups.clear();
  WalkFromFirstRemaining(work, groups, [&mesh](unsigned int triID, auto&& visit) {
    const CTriUV& tri = mesh.GetTri(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const CEdgeUV& edge = mesh.GetEdge(tri.GetEdgeID(k));
      if (IsInterior(edge))
        visit(OtherTriID(edge, triID));
    }
  });
}

void EdgeFrontiersPolyGroups(const CMeshUV& mesh, std::unordered_set<unsigned int> polyIDs,
                             const std::unordered_set<unsigned int>& frontierEdgeIDs, TIDGroups& groups)
{
  PolyGroupsWhere(mesh, std::move(polyIDs), groups,
                  [&frontierEdgeIDs](unsigned int edgeID) { return !frontierEdgeIDs.contains(edgeID); });
}

void EdgesGroupsSubIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeGlobIDs,
                       const std::function<unsigned int(unsigned int)>& edgeSubIDFromGlobID,
                       const std::vector<unsigned int>& edgeSubIDs, TIDGroups& groups)
{
  const std::size_t islandEdges = edgeGlobIDs.size();
  for (const unsigned int subID : edgeSubIDs)
    if (subID >= islandEdges)
      JIX_CODE_EX("Edge sub id out of range of the island");
  if (edgeSubIDs.empty())
    return;

  std::vector<std::uint8_t> pending(islandEdges, 0);
  for (const unsigned int subID : edgeSubIDs)
    pending[subID] = 1;
  // Seeds come from the list in order; grouped edges never come back, so the scan only moves on.
  std::size_t cursor = 0;
  std::vector<unsigned int> stack;
  for (;;) {
    while (cursor < edgeSubIDs.size() && pending[edgeSubIDs[cursor]] == 0)
      ++cursor;
    if (cursor == edgeSubIDs.size())
      break;
    pending[edgeSubIDs[cursor]] = 0;
    stack.push_back(edgeSubIDs[cursor]);
    std::vector<unsigned int>& group = groups.emplace_back();
    while (!stack.empty()) {
      const unsigned int subID = stack.back();
      stack.pop_back();
      group.push_back(subID);
      const unsigned int globID = edgeGlobIDs[subID];
      const CEdgeUV& edge = mesh.GetEdge(globID);
      for (unsigned int k = 0; k < 2; ++k)
        for (const unsigned int otherGlobID : mesh.GetVert(edge.GetVertID(k)).GetEdgeIDs()) {
          if (otherGlobID == globID)
            continue;
          // The whole mesh's maps give an edge's local id in whatever island holds it, so an edge
          // of another island at a shared vertex may answer a local id of this one.
          const unsigned int otherSubID = edgeSubIDFromGlobID(otherGlobID);
          if (otherSubID < islandEdges && edgeGlobIDs[otherSubID] == otherGlobID && pending[otherSubID] != 0) {
            pending[otherSubID] = 0;
            stack.push_back(otherSubID);
          }
        }
    }
  }
}

void ConnectedPolys(const CMeshUV& mesh, std::unordered_set<unsigned int>& polyIDs, bool acrossSeams)
{
  if (mesh.GetTrisNB() == 0)
    return;
  for (const unsigned int polyID : polyIDs)
    if (polyID >= mesh.GetPolysNB())
      JIX_CODE_EX("Polygon id out of range of the mesh");
  // A polygon joins the set when first reached, so each is expanded once.
  std::vector<unsigned int> stack(polyIDs.begin(), polyIDs.end());
  auto reach = [&](unsigned int polyID) {
    if (polyID != NO_PRIM_ID && polyIDs.insert(polyID).second)
      stack.push_back(polyID);
  };
  while (!stack.empty()) {
    const unsigned int polyID = stack.back();
    stack.pop_back();
    for (const unsigned int edgeID : mesh.GetPoly(polyID).GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (IsInterior(edge)) {
        reach(OtherPolyID(mesh, edge, polyID));
      } else if (edge.GetTrisNB() == 1 && acrossSeams) {
        const unsigned int twinID = edge.GetSisterEdgeID();
        if (twinID == NO_PRIM_ID)
          continue;
        const CEdgeUV& twin = mesh.GetEdge(twinID);
        if (twin.GetTrisNB() > 0)
          reach(mesh.GetTri(twin.GetTriID(0)).GetPolyID());
      }
    }
  }
}

void NonManifoldTriGroups(const CMeshUV& mesh, unsigned int edgeID, TIDGroups& groups)
{
  if (edgeID >= mesh.GetEdgesNB())
    JIX_CODE_EX("Edge id out of range of the mesh");
  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  const unsigned int vertex0 = edge.GetVertID(0);
  const unsigned int vertex1 = edge.GetVertID(1);
  auto touchesEdge = [&](const CTriUV& tri) {
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int vertexID = tri.GetVertID(k);
      if (vertexID == vertex0 || vertexID == vertex1)
        return true;
    }
    return false;
  };

  // The fans: every triangle around the edge's two vertices reached from the edge's triangles
  // across interior edges. The edge itself has three or more triangles, so it is never crossed.
  std::unordered_set<unsigned int> fanTris;
  std::vector<unsigned int> stack;
  for (const unsigned int triID : edge.GetTriIDs())
    if (fanTris.insert(triID).second)
      stack.push_back(triID);
  while (!stack.empty()) {
    const unsigned int triID = stack.back();
    stack.pop_back();
    const CTriUV& tri = mesh.GetTri(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const CEdgeUV& side = mesh.GetEdge(tri.GetEdgeID(k));
      if (!IsInterior(side))
        continue;
      const unsigned int otherID = OtherTriID(side, triID);
      if (!fanTris.contains(otherID) && touchesEdge(mesh.GetTri(otherID))) {
        fanTris.insert(otherID);
        stack.push_back(otherID);
      }
    }
  }

  TIDGroups fans;
  TriGroups(mesh, std::move(fanTris), fans);
  std::unordered_map<unsigned int, unsigned int> fanOf;
  for (unsigned int f = 0; f < fans.size(); ++f)
    for (const unsigned int triID : fans[f])
      fanOf.emplace(triID, f);

  // One group per fan, numbered by first appearance along the edge.
  TIDGroups result;
  std::vector<unsigned int> groupOfFan(fans.size(), NO_PRIM_ID);
  bool fanHoldsThree = false;
  for (const unsigned int triID : edge.GetTriIDs()) {
    const auto found = fanOf.find(triID);
    if (found == fanOf.end())
      JIX_CODE_EX("Topology problem in NonManifoldTriGroups (1)");
    unsigned int& group = groupOfFan[found->second];
    if (group == NO_PRIM_ID) {
      group = unsigned(result.size());
      result.emplace_back();
    }
    result[group].push_back(triID);
    fanHoldsThree = fanHoldsThree || result[group].size() >= 3;
  }
  if (fanHoldsThree) {
    result.clear();
    for (const unsigned int triID : edge.GetTriIDs())
      result.push_back({triID});
  }
  groups = std::move(result);
}

void ExtractQuadPolyLoops(const CMeshUV& mesh, const std::vector<unsigned int>& seedPolyIDs,
                          std::unordered_set<unsigned int>& loopPolyIDs, int firstSide)
{
  for (const unsigned int seedID : seedPolyIDs)
    if (seedID >= mesh.GetPolysNB())
      JIX_CODE_EX("Polygon id out of range of the mesh");
  constexpr std::uint8_t EVEN = 1;
  constexpr std::uint8_t ODD = 2;
  auto parity = [](unsigned int side) { return side % 2 == 0 ? EVEN : ODD; };

  CPolyMarks marks(seedPolyIDs.size(), mesh.GetPolysNB());
  std::vector<unsigned int> loop;
  for (const unsigned int seedID : seedPolyIDs) {
    const CPolyUV& seed = mesh.GetPoly(seedID);
    for (unsigned int side = unsigned(std::max(firstSide, 0)); side < seed.GetEdgesNB(); ++side) {
      if (marks.Has(seedID, parity(side)))
        continue;
      marks.Set(seedID, parity(side));
      unsigned int currentID = seed.GetPolyID(side);
      if (currentID == NO_PRIM_ID)
        continue;
      // The entry side is found from the edge actually crossed: two polygons may share more than
      // one side (around a vertex of valence two), and the first shared side may not be the one
      // the loop came through.
      unsigned int crossedID = seed.GetEdgeID(side);
      loop.clear();
      bool closed = false;
      for (;;) {
        const CPolyUV& current = mesh.GetPoly(currentID);
        loop.push_back(currentID);
        if (currentID == seedID) {
          closed = true;
          break;
        }
        const int entry = current.FindEdgeCtdID(crossedID);
        if (entry < 0 || marks.Has(currentID, parity(unsigned(entry))))
          break;
        marks.Set(currentID, parity(unsigned(entry)));
        if (current.GetEdgesNB() != 4)
          break;
        const unsigned int exit = (unsigned(entry) + 2) % 4;
        const unsigned int nextID = current.GetPolyID(exit);
        if (nextID == NO_PRIM_ID)
          break;
        crossedID = current.GetEdgeID(exit);
        currentID = nextID;
      }
      if (!closed)
        continue;
      for (const unsigned int polyID : loop) {
        loopPolyIDs.insert(polyID);
        marks.Set(polyID, EVEN | ODD);
      }
    }
  }
}

std::vector<unsigned int> EdgeIDtoPolyIDPolySideID(const CMeshUV& mesh, const std::unordered_set<unsigned int>& edgeIDs)
{
  return EncodeEdges(mesh, edgeIDs);
}

std::vector<unsigned int> EdgeIDtoPolyIDPolySideID(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs)
{
  return EncodeEdges(mesh, edgeIDs);
}

std::vector<unsigned int> TrisAroundVerts(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs)
{
  std::vector<unsigned int> tris;
  for (const unsigned int vertexID : vertIDs) {
    if (vertexID >= mesh.GetVertsNB())
      continue;
    for (const unsigned int edgeID : mesh.GetVert(vertexID).GetEdgeIDs()) {
      if (edgeID >= mesh.GetEdgesNB())
        continue;
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
        tris.push_back(edge.GetTriID(k));
    }
  }
  std::sort(tris.begin(), tris.end());
  tris.erase(std::unique(tris.begin(), tris.end()), tris.end());
  return tris;
}

std::vector<unsigned int> PolySidetoEdgeID(const CMeshUV& mesh, const std::vector<unsigned int>& polySides)
{
  if (polySides.size() % 2 != 0)
    JIX_CODE_EX("The (polygon, side) list holds an odd number of entries");
  std::vector<unsigned int> edgeIDs;
  edgeIDs.reserve(polySides.size() / 2);
  for (std::size_t i = 0; i < polySides.size(); i += 2) {
    const unsigned int polyID = polySides[i];
    if (polyID == NO_PRIM_ID) {
      edgeIDs.push_back(NO_PRIM_ID);
      continue;
    }
    if (polyID >= mesh.GetPolysNB())
      JIX_CODE_EX("Bad polyID");
    edgeIDs.push_back(mesh.GetPoly(polyID).GetEdgeID(polySides[i + 1]));
  }
  return edgeIDs;
}

}
