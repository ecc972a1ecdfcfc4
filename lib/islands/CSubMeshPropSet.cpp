/*
 * Implements a set of triangles with its own vertex, edge and polygon lists, read through the same
 * local-id interface as an island. A local id is a position in the imported lists, and one hash
 * map per kind of element leads back from a mesh id to that position. The set registers with its
 * mesh on construction and holds no elements until Import fills lists and maps together;
 * SplitIntoSets does both for each edge-connected group of triangles. Border queries ask whether
 * neighbouring triangles belong to the set. UpdateStartFrontierEdgeSubIDs chains the border edges
 * into loops, from which GetVertsOnOpening picks the longest and caches its vertices.
 */
#include "lib/islands/CSubMeshPropSet.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <set>
#include <string>
#include <unordered_set>

namespace NJIX {

namespace {

// Being noreturn, it lets functions with a return type end in this call without a return
// statement.
[[noreturn]] void ThrowNotImplemented()
{
  JIX_CODE_EX("Not implemented");
}

// The map's entry for g, -1 when absent.
unsigned int Lookup(const std::unordered_map<unsigned int, unsigned int>& map, unsigned int g)
{
  const auto found = map.find(g);
  return found == map.end() ? NO_PRIM_ID : found->second;
}

// When an id occurs twice its last position wins: {5, 8, 5} gives 5 -> 2 and 8 -> 1.
void FillMap(std::unordered_map<unsigned int, unsigned int>& map, const std::vector<unsigned int>& ids)
{
  map.clear();
  map.reserve(ids.size());
  for (unsigned int k = 0; k < ids.size(); ++k)
    map[ids[k]] = k;
}

// CEx naming the first id of the list that is not below count.
void CheckIDs(const std::vector<unsigned int>& ids, unsigned int count, const char* what)
{
  for (const unsigned int id : ids)
    if (id >= count)
      throw CEx(std::string("Cannot import ") + what + " " + std::to_string(id) + " into a sub-mesh: the mesh has only " +
                std::to_string(count) + ".");
}

}

// --- construction, copy, import

CSubMeshPropSet::CSubMeshPropSet(CVal* parent) : CSubMesh(parent)
{
  // Needs the parent already handed to the base class, because the mesh is looked up from there.
  Register();
}

// The copy takes lists, maps and the cached opening but does not call Register. The start edges
// are left out because each read of them rebuilds the list.
CSubMeshPropSet::CSubMeshPropSet(const CSubMeshPropSet& other)
  : CSubMesh(other), m_TriSubIDToGlobID(other.m_TriSubIDToGlobID), m_OpeningVertSubIDs(other.m_OpeningVertSubIDs),
    m_OpeningComputed(other.m_OpeningComputed), m_VertMap(other.m_VertMap), m_EdgeMap(other.m_EdgeMap),
    m_TriMap(other.m_TriMap), m_PolyMap(other.m_PolyMap)
{
}

CSubMeshPropSet::~CSubMeshPropSet()
{
  Unregister();
}

CVal* CSubMeshPropSet::Clone() const
{
  return new CSubMeshPropSet(*this);
}

// The set stays with its own mesh, not the mesh of other, so the copied ids are read against that
// mesh from then on. The pointer is held in a local because Unregister clears the member before
// the new registration.
CSubMeshPropSet& CSubMeshPropSet::operator=(const CSubMeshPropSet& other)
{
  if (this == &other)
    return *this;
  // Found before anything changes: a set that cannot find its mesh stays as it was.
  CMultiMeshUV* const mesh = m_RegisteredMesh != nullptr ? m_RegisteredMesh : &GetMeshUV();
  CSubMesh::operator=(other);
  Unregister();
  mesh->RefSubMeshPropSet(this);
  m_RegisteredMesh = mesh;
  m_TriSubIDToGlobID = other.m_TriSubIDToGlobID;
  m_VertMap = other.m_VertMap;
  m_EdgeMap = other.m_EdgeMap;
  m_TriMap = other.m_TriMap;
  m_PolyMap = other.m_PolyMap;
  m_OpeningComputed = other.m_OpeningComputed;
  m_OpeningVertSubIDs = other.m_OpeningVertSubIDs;
  return *this;
}

void CSubMeshPropSet::Register()
{
  CMultiMeshUV& mesh = GetMeshUV();
  mesh.RefSubMeshPropSet(this);
  m_RegisteredMesh = &mesh;
}

// Works from the stored pointer instead of looking the mesh up again, so it does not depend on the
// parent link at destruction. Clearing the pointer makes a second call do nothing.
void CSubMeshPropSet::Unregister()
{
  if (m_RegisteredMesh == nullptr)
    return;
  m_RegisteredMesh->UnRefSubMeshPropSet(this);
  m_RegisteredMesh = nullptr;
}

// All four lists are checked before the first change, so a bad id leaves the set as it was. The
// base class takes vertices, edges and polygons, while the triangles are kept here. Triangles {7,
// 3, 9} get the local ids 0, 1 and 2, and m_TriMap then answers 1 for mesh id 3.
void CSubMeshPropSet::Import(const std::vector<unsigned int>& tris, const std::vector<unsigned int>& verts,
                             const std::vector<unsigned int>& edges, const std::vector<unsigned int>& polys)
{
  const CMultiMeshUV& mesh = GetMeshUV();
  CheckIDs(tris, mesh.GetTrisNB(), "triangle");
  CheckIDs(verts, mesh.GetVertsNB(), "vertex");
  CheckIDs(edges, mesh.GetEdgesNB(), "edge");
  CheckIDs(polys, mesh.GetPolysNB(), "polygon");
  CSubMesh::Import(NO_PRIM_ID, verts, edges, polys);
  m_TriSubIDToGlobID = tris;
  FillMap(m_VertMap, verts);
  FillMap(m_EdgeMap, edges);
  FillMap(m_TriMap, tris);
  FillMap(m_PolyMap, polys);
}

// --- sets from triangles

CRef CSubMeshPropSet::SplitIntoSets(CMultiMeshUV& mesh, const std::vector<unsigned int>& triIDs)
{
  // The ordered set drops duplicates, and ids beyond the mesh are skipped. Every flood fill starts
  // at the lowest triangle left, so the order of the input does not matter: {9, 2, 9, 5}, where
  // only 2 and 5 share an edge, gives set "0" with 2 and 5 and set "1" with 9.
  std::set<unsigned int> remaining;
  for (const unsigned int triID : triIDs)
    if (triID < mesh.GetTrisNB())
      remaining.insert(triID);
  // Stays whole while remaining shrinks, so a neighbour outside the request is turned away by a
  // hash lookup before the ordered set is searched.
  const std::unordered_set<unsigned int> members(remaining.begin(), remaining.end());
  // The sets hang below "Islands" as islands do, so that their grandparent is the mesh; reading
  // the node keeps the mesh's stamp.
  CVal* const islands = const_cast<CVal*>(&mesh.Get("Islands"));
  CRef table(VT_TABLE, VP_NONE);
  std::vector<unsigned int> group;
  std::vector<unsigned int> stack;
  while (!remaining.empty()) {
    group.clear();
    stack.assign(1, *remaining.begin());
    remaining.erase(remaining.begin());
    while (!stack.empty()) {
      const unsigned int triID = stack.back();
      stack.pop_back();
      group.push_back(triID);
      const CTriUV& tri = mesh.GetTri(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        const CEdgeUV& edge = tri.GetEdge(k);
        // Only an edge with exactly two triangles connects them; the fill stops at borders and at
        // edges shared by three or more.
        if (edge.GetTrisNB() != 2)
          continue;
        const unsigned int other = edge.GetTriID(0) == triID ? edge.GetTriID(1) : edge.GetTriID(0);
        // Erasing at the moment of pushing marks the triangle as visited, so one reached from two
        // neighbours is stacked only once.
        if (members.count(other) != 0 && remaining.erase(other) != 0)
          stack.push_back(other);
      }
    }
    // Per set: two sets that touch at a vertex both hold it.
    std::vector<unsigned int> verts;
    std::vector<unsigned int> edges;
    std::vector<unsigned int> polys;
    std::unordered_set<unsigned int> vertSeen;
    std::unordered_set<unsigned int> edgeSeen;
    std::unordered_set<unsigned int> polySeen;
    // Keeps the order of first appearance, which becomes the local id order. NO_PRIM_ID is skipped
    // because Import would reject it as out of range.
    auto collect = [](unsigned int id, std::unordered_set<unsigned int>& seen, std::vector<unsigned int>& out) {
      if (id != NO_PRIM_ID && seen.insert(id).second)
        out.push_back(id);
    };
    for (const unsigned int triID : group)
      for (unsigned int c = 0; c < 3; ++c)
        collect(mesh.GetTri(triID).GetVertID(c), vertSeen, verts);
    for (const unsigned int triID : group)
      for (unsigned int c = 0; c < 3; ++c)
        collect(mesh.GetTri(triID).GetEdgeID(c), edgeSeen, edges);
    for (const unsigned int triID : group)
      collect(mesh.GetTri(triID).GetPolyID(), polySeen, polys);
    // The parent must be given here, since the constructor already looks for the mesh through it,
    // and Import does so again.
    CRef set(new CSubMeshPropSet(islands));
    set->SetAs<CSubMeshPropSet>().Import(group, verts, edges, polys);
    table->Add(std::to_string(table->GetTable().Size()), set);
  }
  return table;
}

// --- id translation and elements

unsigned int CSubMeshPropSet::GetTriSubIDFromGlobID(unsigned int g) const
{
  return Lookup(m_TriMap, g);
}

unsigned int CSubMeshPropSet::GetVertSubIDFromGlobID(unsigned int g) const
{
  return Lookup(m_VertMap, g);
}

unsigned int CSubMeshPropSet::GetEdgeSubIDFromGlobID(unsigned int g) const
{
  return Lookup(m_EdgeMap, g);
}

unsigned int CSubMeshPropSet::GetPolySubIDFromGlobID(unsigned int g) const
{
  return Lookup(m_PolyMap, g);
}

bool CSubMeshPropSet::IsTriIDOnSubMesh(unsigned int g) const
{
  return m_TriMap.count(g) != 0;
}

bool CSubMeshPropSet::IsVertIDOnSubMesh(unsigned int g) const
{
  return m_VertMap.count(g) != 0;
}

bool CSubMeshPropSet::IsEdgeIDOnSubMesh(unsigned int g) const
{
  return m_EdgeMap.count(g) != 0;
}

bool CSubMeshPropSet::IsPolyIDOnSubMesh(unsigned int g) const
{
  return m_PolyMap.count(g) != 0;
}

// k is a local id and must be below the length of the triangle list; it is not checked.
CTriUV& CSubMeshPropSet::GetTri(unsigned int k)
{
  return GetMeshUV().GetTri(m_TriSubIDToGlobID[k]);
}

const CTriUV& CSubMeshPropSet::GetTri(unsigned int k) const
{
  return GetMeshUV().GetTri(m_TriSubIDToGlobID[k]);
}

// Tests the triangles by local id but gives out mesh ids. Without clear the matches are appended,
// so an id already in out can appear twice.
void CSubMeshPropSet::GetTriIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  if (clear)
    out.clear();
  for (unsigned int k = 0; k < GetTrisNB(); ++k)
    if (GetTri(k).HasProperty(mask))
      out.push_back(m_TriSubIDToGlobID[k]);
}

void CSubMeshPropSet::GetTriIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  if (clear)
    out.clear();
  for (unsigned int k = 0; k < GetTrisNB(); ++k)
    if (GetTri(k).HasProperty(mask))
      out.insert(m_TriSubIDToGlobID[k]);
}

// --- the island the set belongs to

const CSubMesh& CSubMeshPropSet::GetRealSubMesh() const
{
  // The first triangle alone decides the island; the others are not compared with it. An empty set
  // has no island and raises the error, which IsComplete and IsOpen pass on.
  if (m_TriSubIDToGlobID.empty())
    JIX_CODE_EX("CSubMeshPropSet Contains no triangles");
  const CMultiMeshUV& mesh = GetMeshUV();
  return mesh.GetSubMesh(mesh.GetTriDoubleSubID(m_TriSubIDToGlobID.front()).SubMeshID);
}

CSubMesh& CSubMeshPropSet::GetRealSubMesh()
{
  if (m_TriSubIDToGlobID.empty())
    JIX_CODE_EX("CSubMeshPropSet Contains no triangles");
  CMultiMeshUV& mesh = GetMeshUV();
  return mesh.GetSubMesh(mesh.GetTriDoubleSubID(m_TriSubIDToGlobID.front()).SubMeshID);
}

// Compares counts only, which is enough as long as the whole set lies in the island of its first
// triangle.
bool CSubMeshPropSet::IsComplete() const
{
  const CSubMesh& island = GetRealSubMesh();
  return GetVertsNB() == island.GetVertsNB() && GetTrisNB() == island.GetTrisNB();
}

// A part of a closed island is open too, because the cut around it is a border: 10 triangles out
// of a closed island of 12 answer true.
bool CSubMeshPropSet::IsOpen() const
{
  const CSubMesh& island = GetRealSubMesh();
  return island.IsOpen() || GetTrisNB() != island.GetTrisNB();
}

// --- borders

bool CSubMeshPropSet::IsEdgeFrontier(unsigned int k) const
{
  const CEdgeUV& edge = GetEdge(k);
  if (edge.GetTrisNB() <= 1)
    return true;
  // With two or more triangles on the edge, the first two decide: one of them outside the set
  // makes it a border.
  return !HasTri(edge.GetTriID(0)) || !HasTri(edge.GetTriID(1));
}

bool CSubMeshPropSet::IsEdgeVirtualFrontier(unsigned int k) const
{
  // Must come first: an edge that passes has at least two triangles, so GetTri(0) and GetTri(1)
  // below exist.
  if (IsEdgeFrontier(k))
    return false;
  const CEdgeUV& edge = GetEdge(k);
  return edge.GetTri(0).HasProperty(CTriUV::PROPERTY_FILLIN) || edge.GetTri(1).HasProperty(CTriUV::PROPERTY_FILLIN);
}

bool CSubMeshPropSet::IsInteriorVertex(unsigned int k) const
{
  const CVertexUV& vertex = GetVert(k);
  // Interior in the mesh is not enough; every triangle around the vertex must also be in the set.
  return vertex.IsInteriorVertex() && !IsOnSetLimit(k);
}

bool CSubMeshPropSet::IsOnSetLimit(unsigned int k) const
{
  for (const unsigned int triID : GetVert(k).GetTriIDs())
    if (!HasTri(triID))
      return true;
  return false;
}

void CSubMeshPropSet::GetVertCtdTriIDs(unsigned int k, CMVector<6u, unsigned int>& out) const
{
  out = CMVector<6u, unsigned int>();
  for (const unsigned int triID : GetVert(k).GetTriIDs())
    if (HasTri(triID))
      out.push_back(triID);
}

// Puts each border edge into exactly one loop, as mesh ids in walking order, and records the local
// id of each loop's first edge.
void CSubMeshPropSet::UpdateStartFrontierEdgeSubIDs(std::vector<std::vector<unsigned int>>& loops) const
{
  loops.clear();
  m_StartEdgeSubIDs.clear();
  const CMultiMeshUV& mesh = GetMeshUV();
  const unsigned int edgesNB = GetEdgesNB();
  // The border edges not walked yet, by local id; a new loop starts at the lowest one left.
  std::vector<bool> pending(edgesNB, false);
  unsigned int pendingNB = 0;
  for (unsigned int k = 0; k < edgesNB; ++k)
    if (IsEdgeFrontier(k)) {
      pending[k] = true;
      ++pendingNB;
    }
  // Only moves forward, which is enough because an edge once taken never becomes pending again.
  unsigned int lowest = 0;
  unsigned int holder = NO_PRIM_ID;
  auto take = [&](unsigned int local) {
    pending[local] = false;
    --pendingNB;
    holder = local;
  };
  while (holder != NO_PRIM_ID || pendingNB > 0) {
    if (holder == NO_PRIM_ID) {
      loops.emplace_back();
      while (!pending[lowest])
        ++lowest;
      take(lowest);
    }
    const unsigned int globalID = GetEdgeGlobID(holder);
    // Cleared before the search for a successor: if none is found it stays empty, and the next
    // round opens a new loop or ends the walk.
    holder = NO_PRIM_ID;
    loops.back().push_back(globalID);
    const CEdgeUV& edge = mesh.GetEdge(globalID);
    // Where the edge ends in the winding of its triangle in the set (the last one decides).
    unsigned int end = NO_PRIM_ID;
    for (unsigned int t = 0; t < edge.GetTrisNB(); ++t)
      if (HasTri(edge.GetTriID(t)))
        end = edge.GetDestID(int(t));
    // Reached when the set lists an edge but none of that edge's triangles.
    if (end == NO_PRIM_ID)
      JIX_CODE_EX("Problem in SubMeshPropset");
    const CVertexUV& vertex = mesh.GetVert(end);
    const int at = vertex.FindEdgeCtdID(globalID);
    if (at < 0)
      JIX_CODE_EX("Problem in SubMeshPropset");
    // Backwards through the vertex's edge list from the edge, wrapping at its start.
    const int count = int(vertex.GetEdgesNB());
    // With count 5 and at 1 the positions tried are 0, 4, 3, 2, never the edge itself. The first
    // pending edge wins, which settles the way on where several borders meet at one vertex.
    for (int step = count - 1; step >= 1; --step) {
      const unsigned int local = GetEdgeSubIDFromGlobID(vertex.GetEdgeID(unsigned((at + step) % count)));
      // The vertex may have edges outside the set, so NO_PRIM_ID has to be ruled out before
      // indexing pending.
      if (local != NO_PRIM_ID && pending[local]) {
        take(local);
        break;
      }
    }
  }
  for (const std::vector<unsigned int>& loop : loops)
    m_StartEdgeSubIDs.push_back(GetEdgeSubIDFromGlobID(loop.front()));
}

const std::vector<unsigned int>& CSubMeshPropSet::GetStartFrontierEdgeSubIDs() const
{
  // Walks the border again on every call. The returned reference is to a member that the next walk
  // refills, including one started by GetVertsOnOpening.
  std::vector<std::vector<unsigned int>> loops;
  UpdateStartFrontierEdgeSubIDs(loops);
  return m_StartEdgeSubIDs;
}

const std::vector<unsigned int>& CSubMeshPropSet::GetVertsOnOpening() const
{
  if (m_OpeningComputed)
    return m_OpeningVertSubIDs;
  // The flag is set only once the list is complete, so after an error midway the next call starts
  // afresh from an empty list. A set without border caches the empty list.
  m_OpeningVertSubIDs.clear();
  std::vector<std::vector<unsigned int>> loops;
  UpdateStartFrontierEdgeSubIDs(loops);
  if (loops.empty()) {
    m_OpeningComputed = true;
    return m_OpeningVertSubIDs;
  }
  const CMultiMeshUV& mesh = GetMeshUV();
  // Loop 0 remains the choice when no loop has a length above zero.
  std::size_t longest = 0;
  double longestLength = 0.0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    double length = 0.0;
    for (const unsigned int edgeID : loops[l])
      length += mesh.GetEdge(edgeID).Getlo();
    // Of equal lengths the earlier loop stays.
    if (length > longestLength) {
      longestLength = length;
      longest = l;
    }
  }
  const std::vector<unsigned int>& loop = loops[longest];
  // Entry j is the vertex shared by edge j and the next one, the last edge wrapping to the first.
  // Edges (1,2), (2,3), (3,1) give vertices 2, 3, 1, stored as local ids. Neighbouring edges
  // without a common vertex raise the error.
  for (std::size_t j = 0; j < loop.size(); ++j) {
    const CEdgeUV& a = mesh.GetEdge(loop[j]);
    const CEdgeUV& b = mesh.GetEdge(loop[(j + 1) % loop.size()]);
    auto onB = [&b](unsigned int vertexID) { return b.GetVertID(0) == vertexID || b.GetVertID(1) == vertexID; };
    unsigned int shared = NO_PRIM_ID;
    if (onB(a.GetVertID(0)))
      shared = a.GetVertID(0);
    else if (onB(a.GetVertID(1)))
      shared = a.GetVertID(1);
    else
      JIX_CODE_EX("Problem in SubMeshPropset subfrontier");
    m_OpeningVertSubIDs.push_back(GetVertSubIDFromGlobID(shared));
  }
  m_OpeningComputed = true;
  return m_OpeningVertSubIDs;
}

// --- not available on a set

void CSubMeshPropSet::Upgrade()
{
  ThrowNotImplemented();
}

void CSubMeshPropSet::Upgrade(bool)
{
  // The island's rebuild follows the mesh's border links and writes the island maps under the
  // island id: neither fits a set.
  ThrowNotImplemented();
}

// This and the two functions below raise the error even when the set covers its whole island;
// GetRealSubMesh gives the island itself.
unsigned int CSubMeshPropSet::FindOpeningEdgeSubID(const std::vector<unsigned int>&) const
{
  ThrowNotImplemented();
}

double CSubMeshPropSet::Integrate(unsigned int, unsigned int) const
{
  ThrowNotImplemented();
}

std::vector<CVector2> CSubMeshPropSet::GetOutline() const
{
  ThrowNotImplemented();
}

}
