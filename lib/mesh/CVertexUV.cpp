/*
 * Keeps a vertex's fan of incident edges and triangles, derives its border state and neighbours
 * from it, and guards position changes. Neighbours are held as ids, so topology queries go through
 * the mesh pointer, which must be set; position setters also work without a mesh. Edges are
 * registered first, SortEdges then puts them in rotation order by stepping with NextEdgeID, and
 * FillTris derives the triangle list from that order. The UVW setters here funnel through
 * ChangeUVW and the 3D ones through Change3D, which report to the mesh before writing; Change3D
 * also drops the normals that GetNormal keeps.
 */
#include "lib/mesh/CVertexUV.h"

#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <sstream>
#include <vector>

namespace NJIX {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A connection type holds the edge's slot in a triangle and its direction: 0 to 2 is the slot
// itself, run from vertex 0 to vertex 1; 3 to 5 is the slot plus 3, run the other way. Type 4 is
// therefore slot 1 run backward. Other values match neither test.
bool IsForward(int ctdType) { return ctdType >= 0 && ctdType <= 2; }
bool IsBackward(int ctdType) { return ctdType >= 3 && ctdType <= 5; }

// Whether b holds exactly the ids of a (each once), in any order.
bool IsReordering(const CMVector<6u, unsigned int>& a, const CMVector<6u, unsigned int>& b)
{
  if (a.size() != b.size())
    return false;
  // Small fans, the usual case, are compared in place without allocating.
  if (a.size() <= 16) {
    for (unsigned int i = 0; i < b.size(); ++i) {
      if (!a.Contains(b[i]))
        return false;
      // With equal sizes, no repeated id in b and each of them present in a, nothing of a can be
      // left out, so the reverse check is not needed.
      for (unsigned int j = 0; j < i; ++j)
        if (b[j] == b[i])
          return false;
    }
    return true;
  }
  std::vector<unsigned int> sortedA(a.begin(), a.end());
  std::vector<unsigned int> sortedB(b.begin(), b.end());
  std::sort(sortedA.begin(), sortedA.end());
  std::sort(sortedB.begin(), sortedB.end());
  return sortedA == sortedB;
}

}

CVertexUV::CVertexUV() = default;

CVertexUV::CVertexUV(const CVector3& p) : m_UVW(p), m_3D(p) {}

bool CVertexUV::SameData(const CVertexUV& other) const
{
  // Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN, both unlike the ==
  // of doubles.
  const auto sameBits = [](const CVector3& a, const CVector3& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
  };
  return m_ID == other.m_ID && m_Properties == other.m_Properties && m_EdgeIDs == other.m_EdgeIDs &&
         m_TriIDs == other.m_TriIDs && sameBits(m_UVW, other.m_UVW) && sameBits(m_3D, other.m_3D);
}

unsigned int CVertexUV::GetSubID() const
{
  return Mesh().GetPrimSubID(PRIMTYPE_VERT, m_ID);
}

// --- lists

void CVertexUV::RefEdge(unsigned int edgeID, bool unique)
{
  // The check costs a scan of the list. Without it the caller makes sure the id is new, because
  // SortEdges expects to meet each edge once.
  if (unique && m_EdgeIDs.Contains(edgeID))
    return;
  m_EdgeIDs.push_back(edgeID);
}

void CVertexUV::UnRefEdge(unsigned int edgeID)
{
  // Only the edge list changes here; the triangle list and the kept normal still describe the old
  // fan until FillTris runs.
  m_EdgeIDs.EraseValue(edgeID);
}

const CEdgeUV& CVertexUV::GetEdge(unsigned int k) const
{
  return Mesh().GetEdge(m_EdgeIDs[k]);
}

CEdgeUV& CVertexUV::GetEdge(unsigned int k)
{
  return Mesh().GetEdge(m_EdgeIDs[k]);
}

const CTriUV& CVertexUV::GetTri(unsigned int k) const
{
  return Mesh().GetTri(m_TriIDs[k]);
}

CTriUV& CVertexUV::GetTri(unsigned int k)
{
  return Mesh().GetTri(m_TriIDs[k]);
}

unsigned int CVertexUV::FindEdgeID(unsigned int vertexID) const
{
  // The ends are not told apart, so passing this vertex's own id matches the first edge that holds
  // it rather than giving -1.
  for (const unsigned int edgeID : m_EdgeIDs) {
    const CEdgeUV& edge = Mesh().GetEdge(edgeID);
    if (edge.GetVertID(0) == vertexID || edge.GetVertID(1) == vertexID)
      return edgeID;
  }
  return NO_PRIM_ID;
}

// --- fan

unsigned int CVertexUV::NextEdgeID(unsigned int edgeID) const
{
  const CEdgeUV& edge = Mesh().GetEdge(edgeID);
  bool atVertex0 = edge.GetVertID(0) == m_ID;
  if (!atVertex0 && edge.GetVertID(1) != m_ID)
    JIX_CODE_EX("The edgeID is not connected to the vertex");
  // This vertex is the edge's origin in a triangle that runs it forward when it is vertex 0, backward
  // when it is vertex 1; the edge entering it there is the slot before.
  for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
    const int type = edge.GetTriCtdType(k);
    if (atVertex0 ? IsForward(type) : IsBackward(type)) {
      // Example: this vertex is vertex 1 of the edge and the type is 4. The slot is 1, the vertex
      // is corner 1 of the triangle, and (1 + 2) % 3 = 0 picks the edge from corner 0 to corner 1,
      // which enters here.
      const int slot = atVertex0 ? type : type - 3;
      return edge.GetTri(k).GetEdgeID((slot + 2) % 3);
    }
  }
  return NO_PRIM_ID;
}

unsigned int CVertexUV::PrevEdgeID(unsigned int edgeID) const
{
  const CEdgeUV& edge = Mesh().GetEdge(edgeID);
  bool atVertex1 = edge.GetVertID(1) == m_ID;
  if (!atVertex1 && edge.GetVertID(0) != m_ID)
    JIX_CODE_EX("The edgeID is not connected to the vertex");
  // Here the vertex must be where the triangle's run along the edge ends, so the wanted edge is
  // the slot after. For vertex 0 and type 4 the slot is 1, the vertex is corner 2, and slot 2
  // leaves it.
  for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
    const int type = edge.GetTriCtdType(k);
    if (atVertex1 ? IsForward(type) : IsBackward(type)) {
      const int slot = atVertex1 ? type : type - 3;
      return edge.GetTri(k).GetEdgeID((slot + 1) % 3);
    }
  }
  return NO_PRIM_ID;
}

void CVertexUV::SortEdges()
{
  if (m_EdgeIDs.empty())
    return;
  unsigned int borderEdges = 0;
  unsigned int start = NO_PRIM_ID;
  for (const unsigned int edgeID : m_EdgeIDs) {
    const unsigned int tris = Mesh().GetEdge(edgeID).GetTrisNB();
    // An edge without triangles gives the walk nothing to step through, so the vertex counts as
    // border and the list keeps its present order.
    if (tris == 0) {
      SetProperty(PROPERTY_FRONTIER);
      UnSetProperty(PROPERTY_INTERIOR);
      return;
    }
    if (tris > 2)
      JIX_CODE_EX("Non manifold edge in CVertex::SortEdges, bad mesh input ?");
    if (tris == 1) {
      ++borderEdges;
      // Of the border edges, only the one that leaves this vertex in its single triangle has a
      // next edge. Starting from the other one would end the walk at once.
      if (start == NO_PRIM_ID && NextEdgeID(edgeID) != NO_PRIM_ID)
        start = edgeID;
    }
  }
  if (borderEdges > 0) {
    SetProperty(PROPERTY_FRONTIER);
    UnSetProperty(PROPERTY_INTERIOR);
    // A single open fan has exactly two border edges. The border flags are already written when
    // these checks raise, but the list order is not touched.
    if (borderEdges > 2)
      JIX_CODE_EX("Non manifold vertex, Bad mesh input ?");
    if (borderEdges == 1)
      JIX_CODE_EX("Implementation problem");
  } else {
    // A closed fan has no natural beginning, so the edge now first stays first.
    start = m_EdgeIDs[0];
    SetProperty(PROPERTY_INTERIOR);
    UnSetProperty(PROPERTY_FRONTIER);
  }

  // The walk is built aside and kept only when it is a reordering of the list: two fans meeting at
  // the vertex or an inconsistent winding would otherwise write -1 or lose edges.
  const unsigned int count = m_EdgeIDs.size();
  CMVector<6u, unsigned int> sorted;
  sorted.reserve(count);
  unsigned int current = start;
  // Example of a rejected walk: six edges forming two closed fans of three. It goes round the
  // first fan twice, giving a, b, c, a, b, c, and the repeated ids fail the check below.
  for (unsigned int i = 0; i < count && current != NO_PRIM_ID; ++i) {
    sorted.push_back(current);
    // No step is taken after the last edge: on a border it would give -1, and on a closed fan it
    // would return to the start.
    if (i + 1 < count)
      current = NextEdgeID(current);
  }
  if (!IsReordering(m_EdgeIDs, sorted))
    JIX_CODE_EX("Inconsistent fan around the vertex in CVertex::SortEdges, bad mesh input ?");
  m_EdgeIDs = sorted;
}

void CVertexUV::FillTris()
{
  m_TriIDs.clear();
  // The kept normal was computed from the old triangle list.
  m_NormalValid = false;
  const unsigned int count = m_EdgeIDs.size();
  if (count == 0)
    return;
  // A closed fan also pairs its last edge with its first, an open one does not: six edges give six
  // triangles on an interior vertex and five on a border one. The flag read here must be current,
  // which is why SortEdges comes first.
  const unsigned int pairs = IsInteriorVertex() ? count : count - 1;
  for (unsigned int k = 0; k < pairs; ++k) {
    const CEdgeUV& a = Mesh().GetEdge(m_EdgeIDs[k]);
    const CEdgeUV& b = Mesh().GetEdge(m_EdgeIDs[(k + 1) % count]);
    bool found = false;
    // The first triangle common to both edges is taken, at most one for each pair. A pair sharing
    // none adds nothing, and the later triangles then move up a position.
    for (unsigned int i = 0; i < a.GetTrisNB() && !found; ++i)
      for (unsigned int j = 0; j < b.GetTrisNB() && !found; ++j)
        if (a.GetTriID(i) == b.GetTriID(j)) {
          m_TriIDs.push_back(a.GetTriID(i));
          found = true;
        }
  }
}

void CVertexUV::UpdateTopological()
{
  unsigned int borderEdges = 0;
  for (const unsigned int edgeID : m_EdgeIDs) {
    const unsigned int tris = Mesh().GetEdge(edgeID).GetTrisNB();
    if (tris > 2)
      JIX_CODE_EX("Non manifold edge in CVertex::UpdateTopological, bad mesh input ?");
    if (tris == 1)
      ++borderEdges;
  }
  // The flags are written only after every edge has passed the check, so an exception leaves the
  // previous border state in place.
  if (borderEdges > 0) {
    SetProperty(PROPERTY_FRONTIER);
    UnSetProperty(PROPERTY_INTERIOR);
  } else {
    SetProperty(PROPERTY_INTERIOR);
    UnSetProperty(PROPERTY_FRONTIER);
  }
}

void CVertexUV::GetUnOrientedEdges(unsigned int edgeID, unsigned int& first, unsigned int& second) const
{
  const CEdgeUV& edge = Mesh().GetEdge(edgeID);
  // Finds the other edge by its ends rather than by winding, so it also works where neighbouring
  // triangles run in inconsistent directions. With corners 5, 7, 9 and this vertex 7, slots 0 and
  // 1 touch it; given slot 0 it answers slot 1.
  auto otherEdgeHere = [&](unsigned int k) {
    if (k >= edge.GetTrisNB())
      return NO_PRIM_ID;
    const CTriUV& tri = edge.GetTri(k);
    // With three distinct cached corners, edge s runs between corners s and s + 1: the triangle
    // answers without reading the other edges.
    const unsigned int corners[3] = {tri.VertCacheFilled() ? tri.GetVertID(0) : NO_PRIM_ID,
                                     tri.VertCacheFilled() ? tri.GetVertID(1) : NO_PRIM_ID,
                                     tri.VertCacheFilled() ? tri.GetVertID(2) : NO_PRIM_ID};
    if (corners[0] != NO_PRIM_ID && corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2]) {
      for (unsigned int s = 0; s < 3; ++s) {
        const unsigned int candidate = tri.GetEdgeID(s);
        if (candidate != edgeID && (corners[s] == m_ID || corners[(s + 1) % 3] == m_ID))
          return candidate;
      }
      return NO_PRIM_ID;
    }
    // With a stale cache or repeated corners, the ends of the triangle's edges are read directly,
    // which neither fills the cache nor depends on it.
    for (unsigned int s = 0; s < 3; ++s) {
      const unsigned int candidate = tri.GetEdgeID(s);
      if (candidate == edgeID)
        continue;
      const CEdgeUV& other = Mesh().GetEdge(candidate);
      if (other.GetVertID(0) == m_ID || other.GetVertID(1) == m_ID)
        return candidate;
    }
    return NO_PRIM_ID;
  };
  first = otherEdgeHere(0);
  second = otherEdgeHere(1);
}

// --- neighbours

unsigned int CVertexUV::OtherEnd(unsigned int edgeID) const
{
  const CEdgeUV& edge = Mesh().GetEdge(edgeID);
  if (edge.GetVertID(0) == m_ID)
    return edge.GetVertID(1);
  if (edge.GetVertID(1) == m_ID)
    return edge.GetVertID(0);
  return NO_PRIM_ID;
}

unsigned int CVertexUV::GetVertID(unsigned int k) const
{
  const unsigned int other = OtherEnd(m_EdgeIDs[k]);
  if (other == NO_PRIM_ID)
    JIX_CODE_EX("Connectivity problem");
  return other;
}

unsigned int CVertexUV::GetVertIDInv(unsigned int k) const
{
  // k must be below the edge count; a larger one wraps round in the unsigned subtraction.
  return GetVertID(m_EdgeIDs.size() - 1 - k);
}

const CVertexUV& CVertexUV::GetVert(unsigned int k) const
{
  return Mesh().GetVert(GetVertID(k));
}

CVertexUV& CVertexUV::GetVert(unsigned int k)
{
  return Mesh().GetVert(GetVertID(k));
}

unsigned int CVertexUV::GetOppositeEdgeID(unsigned int edgeID) const
{
  const unsigned int count = m_EdgeIDs.size();
  if (count <= 2)
    return NO_PRIM_ID;
  auto isDiagonal = [&](unsigned int id) { return Mesh().GetEdge(id).HasProperty(CEdgeUV::PROPERTY_DIAGONAL); };
  auto isFrontier = [&](unsigned int id) { return Mesh().GetEdge(id).IsFrontier(); };
  unsigned int polygonEdges = 0;
  for (const unsigned int id : m_EdgeIDs)
    if (!isDiagonal(id))
      ++polygonEdges;

  if (isFrontier(edgeID)) {
    // Three polygon edges mean two border edges and one inner edge in a regular border fan, so the
    // border continues along the other border edge.
    if (polygonEdges != 3)
      return NO_PRIM_ID;
    for (const unsigned int id : m_EdgeIDs)
      if (id != edgeID && isFrontier(id))
        return id;
    return NO_PRIM_ID;
  }
  if (polygonEdges != 4)
    return NO_PRIM_ID;
  const int position = m_EdgeIDs.Find(edgeID);
  if (position < 0)
    return NO_PRIM_ID;
  unsigned int met = 0;
  // Walks the fan from the edge and takes the second polygon edge met, so the list must be in fan
  // order. In a, d, b, c, e with d a diagonal, starting from a skips d, counts b and answers c.
  for (unsigned int step = 1; step < count; ++step) {
    const unsigned int id = m_EdgeIDs[(unsigned(position) + step) % count];
    if (isDiagonal(id) || isFrontier(id))
      continue;
    if (++met == 2)
      return id;
  }
  return NO_PRIM_ID;
}

unsigned int CVertexUV::GetGeometricalOppositeEdgeID(unsigned int edgeID, bool in3D) const
{
  if (m_EdgeIDs.size() <= 2)
    return NO_PRIM_ID;
  const CEdgeUV& edge = Mesh().GetEdge(edgeID);
  CVector3 direction = edge.GetVector(in3D);
  direction.NormalizeInPlace(false);
  const bool edgeOnFrontier = edge.IsFrontier();
  unsigned int best = NO_PRIM_ID;
  // The comparison below is strict, so an edge scoring exactly -1, folded straight back over the
  // given one, is not chosen.
  double bestScore = -1.0;
  for (const unsigned int id : m_EdgeIDs) {
    if (id == edgeID)
      continue;
    const CEdgeUV& other = Mesh().GetEdge(id);
    if (other.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    // Border edges are paired without measuring angles: the first other border edge in the list
    // that is not a diagonal is the answer.
    if (edgeOnFrontier) {
      if (other.IsFrontier())
        return id;
      continue;
    }
    if (other.IsFrontier())
      continue;
    CVector3 u = other.GetVector(in3D);
    u.NormalizeInPlace(false);
    // Cosine between the edge's direction into the vertex and the other's direction out of it.
    const bool headToTail = edge.GetVertID(0) == other.GetVertID(1) || edge.GetVertID(1) == other.GetVertID(0);
    const double score = headToTail ? direction.Dot(u) : -direction.Dot(u);
    if (score > bestScore) {
      bestScore = score;
      best = id;
    }
  }
  return best;
}

unsigned int CVertexUV::GetMissingPropEdgesNB(unsigned int mask) const
{
  unsigned int count = 0;
  for (const unsigned int id : m_EdgeIDs)
    if (!Mesh().GetEdge(id).HasProperty(mask))
      ++count;
  return count;
}

unsigned int CVertexUV::GetEdgeIDUsingMissingPropCtdID(unsigned int k, unsigned int mask) const
{
  unsigned int rank = 0;
  for (const unsigned int id : m_EdgeIDs) {
    if (Mesh().GetEdge(id).HasProperty(mask))
      continue;
    // Ranks count only edges lacking the mask, as FindMissingPropCtdID does, so the two undo each
    // other. With edges 10, 11, 12 where 11 has the mask, rank 1 is edge 12.
    if (rank++ == k)
      return id;
  }
  return NO_PRIM_ID;
}

int CVertexUV::FindMissingPropCtdID(unsigned int edgeID, unsigned int mask) const
{
  int rank = 0;
  for (const unsigned int id : m_EdgeIDs) {
    if (Mesh().GetEdge(id).HasProperty(mask))
      continue;
    if (id == edgeID)
      return rank;
    ++rank;
  }
  return -1;
}

// --- positions

void CVertexUV::ChangeUVW(const CVector3& uvw)
{
  if (uvw == m_UVW)
    return;
  // A vertex not yet added to a mesh has nobody to report to. The kept normal needs no reset here,
  // as it is computed from 3D positions only.
  if (m_Mesh != nullptr)
    m_Mesh->IncrementUVCoords(m_ID);
  m_UVW = uvw;
}

void CVertexUV::Change3D(const CVector3& p)
{
  if (p == m_3D)
    return;
  if (m_Mesh != nullptr) {
    m_Mesh->Increment3DCoords(m_ID);
    // The kept normals of this vertex and of its neighbours read this position.
    for (const unsigned int edgeID : m_EdgeIDs)
      m_Mesh->GetVert(m_Mesh->GetEdge(edgeID).GetOtherVertID(m_ID)).InvalidateNormal();
  }
  m_NormalValid = false;
  m_3D = p;
}

// Assigning a vector moves the UVW position only; id, lists, properties and the 3D position stay.
CVertexUV& CVertexUV::operator=(const CVector3& uvw)
{
  ChangeUVW(uvw);
  return *this;
}

void CVertexUV::SetUVW(const CVector3& uvw)
{
  ChangeUVW(uvw);
}

void CVertexUV::SetUVW(double u, double v, double w)
{
  ChangeUVW(CVector3(u, v, w));
}

void CVertexUV::x(double u)
{
  ChangeUVW(CVector3(u, m_UVW.y, m_UVW.z));
}

void CVertexUV::y(double v)
{
  ChangeUVW(CVector3(m_UVW.x, v, m_UVW.z));
}

void CVertexUV::z(double w)
{
  ChangeUVW(CVector3(m_UVW.x, m_UVW.y, w));
}

CVertexUV& CVertexUV::operator+=(const CVector3& d)
{
  if (!d.IsNull())
    ChangeUVW(m_UVW + d);
  return *this;
}

CVertexUV& CVertexUV::operator-=(const CVector3& d)
{
  if (!d.IsNull())
    ChangeUVW(m_UVW - d);
  return *this;
}

CVertexUV& CVertexUV::operator+=(const CVector2& d)
{
  if (!d.IsNull())
    ChangeUVW(CVector3(m_UVW.x + d.x, m_UVW.y + d.y, m_UVW.z));
  return *this;
}

CVertexUV& CVertexUV::operator-=(const CVector2& d)
{
  if (!d.IsNull())
    ChangeUVW(CVector3(m_UVW.x - d.x, m_UVW.y - d.y, m_UVW.z));
  return *this;
}

CVertexUV& CVertexUV::operator*=(double s)
{
  if (s != 1.0)
    ChangeUVW(m_UVW * s);
  return *this;
}

CVertexUV& CVertexUV::operator/=(double s)
{
  if (s != 0.0 && s != 1.0)
    ChangeUVW(CVector3(m_UVW.x / s, m_UVW.y / s, m_UVW.z / s));
  return *this;
}

void CVertexUV::MixUV(double u, double v, double w, double t)
{
  MixUV(CVector3(u, v, w), t);
}

void CVertexUV::MixUV(const CVector3& target, double t)
{
  if (t == 0.0 || target == m_UVW)
    return;
  // The fraction is not clamped: from (0, 0, 0) toward (4, 8, 0), 0.25 gives (1, 2, 0) and 1.5
  // overshoots to (6, 12, 0).
  ChangeUVW(target * t + m_UVW * (1.0 - t));
}

void CVertexUV::Set3D(const CVector3& p)
{
  Change3D(p);
}

void CVertexUV::Copy3DToUV()
{
  CVector3 uvw = m_3D;
  // A w of exactly 0 would mark the copy as flattened.
  if (m_3D.z == 0.0)
    uvw.z = DBL_MIN;
  ChangeUVW(uvw);
}

void CVertexUV::CopyUVTo3D()
{
  Change3D(m_UVW);
}

void CVertexUV::ProjectVertexBarycentric()
{
  CVector3 sum;
  unsigned int count = 0;
  // In a closed fan each neighbour belongs to two triangles and all weigh the same. On a border
  // the two end neighbours count once: with two triangles and neighbours A, B, C the result is (A
  // + 2B + C) / 4.
  for (const unsigned int triID : m_TriIDs) {
    const CTriUV& tri = Mesh().GetTri(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int corner = tri.GetVertID(k);
      if (corner == m_ID)
        continue;
      sum += Mesh().GetVert(corner).GetUVW();
      ++count;
    }
  }
  if (count > 0)
    ChangeUVW(sum / double(count));
}

// --- normal

CVector3 CVertexUV::ComputeNormal(bool in3D) const
{
  CVector3 sum;
  for (const unsigned int triID : m_TriIDs) {
    const CTriUV& tri = Mesh().GetTri(triID);
    const int corner = tri.VertLocID(m_ID);
    const double angle = tri.Angles(corner < 0 ? 3u : unsigned(corner), in3D);
    // Degenerate triangles give a zero normal here and so add nothing. Weighting by angle keeps
    // the result independent of how a flat face is cut: a 90 degree corner weighs 0.25, and split
    // in two it weighs 0.125 + 0.125.
    sum += tri.GetNormal(in3D, true) * (angle / kTwoPi);
  }
  sum.NormalizeInPlace(false);
  return sum;
}

CVector3 CVertexUV::GetNormal(bool in3D) const
{
  if (!in3D)
    return ComputeNormal(false);
  // Filled on first use, even though the method is const, so threads sharing a vertex must not
  // make the first call at the same time. FillTris, Change3D and InvalidateNormal drop the kept
  // value; ClearTris and SetTriIDs do not.
  if (!m_NormalValid) {
    m_Normal = ComputeNormal(true);
    m_NormalValid = true;
  }
  return m_Normal;
}

// --- other

bool CVertexUV::IsConstrained() const
{
  if (HasProperty(PROPERTY_PINNED))
    return true;
  // Either constraint bit is enough, hence the direct mask test; HasProperty with both bits would
  // ask for both at once.
  for (const unsigned int id : m_EdgeIDs)
    if ((Mesh().GetEdge(id).GetProperties() & (CEdgeUV::PROPERTY_CONSTRAINED_H | CEdgeUV::PROPERTY_CONSTRAINED_V)) != 0)
      return true;
  return false;
}

std::string CVertexUV::GetStrInfos(int level) const
{
  std::ostringstream out;
  out << "V " << m_ID;
  // Levels add up: 0 gives "V 5", 1 appends the edge ids, and 2 puts properties, the interior flag
  // and triangle ids before them.
  if (level >= 2) {
    out << " Props [" << NJIXTools::BitsToString(m_Properties) << "]";
    out << " Int " << (IsInteriorVertex() ? 1 : 0) << " Tris";
    for (const unsigned int id : m_TriIDs)
      out << ' ' << id;
  }
  if (level >= 1) {
    out << " Edges";
    for (const unsigned int id : m_EdgeIDs)
      out << ' ' << id;
  }
  return out.str();
}

}
