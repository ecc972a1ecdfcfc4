#include "lib/mesh/CPolyUV.h"

#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"

#include <sstream>

namespace NJIX {

// --- loop editing

void CPolyUV::AddEdgeID(unsigned int edgeID)
{
  m_EdgeIDs.push_back(edgeID);
}

unsigned int& CPolyUV::SetEdgeID(unsigned int k)
{
  if (k >= m_EdgeIDs.size())
    JIX_CODE_EX("Bad edgeCtdID");
  return m_EdgeIDs[k];
}

bool CPolyUV::ReplaceEdgeID(unsigned int oldID, unsigned int newID)
{
  const int position = m_EdgeIDs.Find(oldID);
  if (position < 0)
    return false;
  m_EdgeIDs[unsigned(position)] = newID;
  return true;
}

void CPolyUV::TransferEdgeID(unsigned int k, unsigned int edgeID)
{
  m_EdgeIDs[k] = edgeID;
}

// --- access

unsigned int CPolyUV::GetEdgeID(unsigned int k) const
{
  if (k >= m_EdgeIDs.size())
    JIX_CODE_EX("Bad edgeCtdID");
  return m_EdgeIDs[k];
}

const CEdgeUV& CPolyUV::GetEdge(unsigned int k) const
{
  return m_Mesh->GetEdge(GetEdgeID(k));
}

CEdgeUV& CPolyUV::GetEdge(unsigned int k)
{
  return m_Mesh->GetEdge(GetEdgeID(k));
}

unsigned int CPolyUV::CornerOf(unsigned int k) const
{
  const unsigned int count = m_EdgeIDs.size();
  const CEdgeUV& previous = m_Mesh->GetEdge(m_EdgeIDs[(k + count - 1) % count]);
  const CEdgeUV& current = m_Mesh->GetEdge(m_EdgeIDs[k]);
  // Vertex 0 of the previous edge wins when the two edges share both vertices.
  for (unsigned int end = 0; end < 2; ++end) {
    const unsigned int candidate = previous.GetVertID(end);
    if (candidate == current.GetVertID(0) || candidate == current.GetVertID(1))
      return candidate;
  }
  return NO_PRIM_ID;
}

unsigned int CPolyUV::GetVertID(unsigned int k) const
{
  if (k >= m_EdgeIDs.size())
    JIX_CODE_EX("Bad vertCtdID");
  return CornerOf(k);
}

unsigned int CPolyUV::DoGetVertID(unsigned int k) const
{
  if (k >= m_EdgeIDs.size())
    JIX_CODE_EX("Bad edgeCtdID");
  return CornerOf(k);
}

const CVertexUV& CPolyUV::GetVert(unsigned int k) const
{
  const unsigned int vertexID = GetVertID(k);
  if (vertexID == NO_PRIM_ID)
    JIX_CODE_EX("Polygon is not closed : bad connectivity ?");
  return m_Mesh->GetVert(vertexID);
}

CVertexUV& CPolyUV::GetVert(unsigned int k)
{
  const unsigned int vertexID = GetVertID(k);
  if (vertexID == NO_PRIM_ID)
    JIX_CODE_EX("Polygon is not closed : bad connectivity ?");
  return m_Mesh->GetVert(vertexID);
}

unsigned int CPolyUV::GetSubID() const
{
  return m_Mesh->GetPrimSubID(PRIMTYPE_POLY, m_ID);
}

unsigned int CPolyUV::GetEdgeSubID(unsigned int k) const
{
  return m_Mesh->GetPrimSubID(PRIMTYPE_EDGE, GetEdgeID(k));
}

// --- searches

int CPolyUV::FindVertCtdID(unsigned int vertexID) const
{
  for (unsigned int k = 0; k < m_EdgeIDs.size(); ++k)
    if (CornerOf(k) == vertexID)
      return int(k);
  return -1;
}

int CPolyUV::FindPolyCtdID(unsigned int polyID) const
{
  const CPolyUV& other = m_Mesh->GetPoly(polyID);
  for (unsigned int k = 0; k < m_EdgeIDs.size(); ++k)
    if (other.m_EdgeIDs.Contains(m_EdgeIDs[k]))
      return int(k);
  return -1;
}

bool CPolyUV::CompareByEdgesIDs(const CPolyUV& other) const
{
  if (m_EdgeIDs.size() != other.m_EdgeIDs.size())
    return false;
  for (const unsigned int edgeID : m_EdgeIDs)
    if (!other.m_EdgeIDs.Contains(edgeID))
      return false;
  return true;
}

// --- triangles and neighbours

unsigned int CPolyUV::GetTriID(unsigned int k) const
{
  const CEdgeUV& edge = GetEdge(k);
  for (unsigned int i = 0; i < edge.GetTrisNB(); ++i)
    if (edge.GetTri(i).GetPolyID() == m_ID)
      return edge.GetTriID(i);
  return NO_PRIM_ID;
}

const CTriUV& CPolyUV::GetTri(unsigned int k) const
{
  const unsigned int triID = GetTriID(k);
  if (triID == NO_PRIM_ID)
    JIX_CODE_EX("No triangle connected to the edge.");
  return m_Mesh->GetTri(triID);
}

CTriUV& CPolyUV::GetTri(unsigned int k)
{
  const unsigned int triID = GetTriID(k);
  if (triID == NO_PRIM_ID)
    JIX_CODE_EX("No triangle connected to the edge.");
  return m_Mesh->GetTri(triID);
}

void CPolyUV::GetTriIDs(std::vector<unsigned int>& out) const
{
  out.clear();
  const unsigned int count = m_EdgeIDs.size();
  if (count <= 2)
    return;
  if (count == 3) {
    out.push_back(GetTriID(0));
    return;
  }
  if (count == 4) {
    const unsigned int first = GetTriID(0);
    const unsigned int onEdge1 = GetTriID(1);
    out.push_back(first);
    // Edges 0 and 1 share a triangle when the diagonal runs from corner 0 to corner 2.
    out.push_back(onEdge1 != first ? onEdge1 : GetTriID(2));
    return;
  }
  // Larger polygons: walk from the triangle on edge 0 across edges with two triangles of this polygon.
  std::unordered_set<unsigned int> visited;
  std::vector<unsigned int> stack;
  const unsigned int seed = GetTriID(0);
  if (seed != NO_PRIM_ID)
    stack.push_back(seed);
  while (!stack.empty()) {
    const unsigned int triID = stack.back();
    stack.pop_back();
    if (!visited.insert(triID).second)
      continue;
    out.push_back(triID);
    const CTriUV& tri = m_Mesh->GetTri(triID);
    for (unsigned int s = 0; s < 3; ++s) {
      const CEdgeUV& edge = tri.GetEdge(s);
      if (edge.GetTrisNB() != 2)
        continue;
      for (unsigned int i = 0; i < 2; ++i) {
        const unsigned int neighbour = edge.GetTriID(i);
        if (!visited.count(neighbour) && m_Mesh->GetTri(neighbour).GetPolyID() == m_ID) {
          stack.push_back(neighbour);
          break;
        }
      }
    }
  }
}

void CPolyUV::GetTriIDs(std::unordered_set<unsigned int>& out) const
{
  out.clear();
  std::vector<unsigned int> ids;
  GetTriIDs(ids);
  out.insert(ids.begin(), ids.end());
}

std::vector<CTriUV*> CPolyUV::GetTris() const
{
  std::vector<unsigned int> ids;
  GetTriIDs(ids);
  std::vector<CTriUV*> tris;
  tris.reserve(ids.size());
  for (const unsigned int id : ids)
    if (id != NO_PRIM_ID)
      tris.push_back(&m_Mesh->GetTri(id));
  return tris;
}

unsigned int CPolyUV::PolyAcross(unsigned int edgeID) const
{
  const CEdgeUV& edge = m_Mesh->GetEdge(edgeID);
  if (edge.GetTrisNB() == 0)
    return NO_PRIM_ID;
  if (edge.GetTri(0).GetPolyID() == m_ID)
    return edge.GetTrisNB() < 2 ? NO_PRIM_ID : edge.GetTri(1).GetPolyID();
  return edge.GetTri(0).GetPolyID();
}

unsigned int CPolyUV::GetPolyID(unsigned int k) const
{
  return PolyAcross(GetEdgeID(k));
}

const CPolyUV& CPolyUV::GetPoly(unsigned int k) const
{
  const unsigned int polyID = GetPolyID(k);
  if (polyID == NO_PRIM_ID)
    JIX_CODE_EX("Requesting polygon neighbor on border edge");
  return m_Mesh->GetPoly(polyID);
}

CPolyUV& CPolyUV::GetPoly(unsigned int k)
{
  const unsigned int polyID = GetPolyID(k);
  if (polyID == NO_PRIM_ID)
    JIX_CODE_EX("Requesting polygon neighbor on border edge");
  return m_Mesh->GetPoly(polyID);
}

unsigned int CPolyUV::OppositeEdgeID(unsigned int edgeID) const
{
  if (m_EdgeIDs.size() != 4)
    return NO_PRIM_ID;
  const int position = m_EdgeIDs.Find(edgeID);
  if (position < 0)
    return NO_PRIM_ID;
  return m_EdgeIDs[(unsigned(position) + 2) % 4];
}

unsigned int CPolyUV::OppositePolyID(unsigned int polyID) const
{
  if (m_EdgeIDs.size() != 4)
    return NO_PRIM_ID;
  const int shared = FindPolyCtdID(polyID);
  if (shared < 0)
    return NO_PRIM_ID;
  return PolyAcross(m_EdgeIDs[(unsigned(shared) + 2) % 4]);
}

unsigned int CPolyUV::OppositePolyID(unsigned int polyID, unsigned int& position) const
{
  if (m_EdgeIDs.size() != 4)
    return NO_PRIM_ID;
  position = NO_PRIM_ID;
  const CPolyUV& other = m_Mesh->GetPoly(polyID);
  for (unsigned int k = 0; k < 4; ++k)
    for (const unsigned int otherEdge : other.m_EdgeIDs)
      if (otherEdge == m_EdgeIDs[k])
        position = k;
  if (position == NO_PRIM_ID)
    return NO_PRIM_ID;
  return PolyAcross(m_EdgeIDs[(position + 2) % 4]);
}

// --- geometry

CVector3 CPolyUV::GetG(bool in3D) const
{
  const unsigned int count = m_EdgeIDs.size();
  if (count == 0)
    return CVector3();
  CVector3 sum;
  for (unsigned int k = 0; k < count; ++k)
    sum += GetVert(k).Get(in3D);
  return sum / double(count);
}

CVector3 CPolyUV::ComputeNormal(bool in3D) const
{
  CVector3 sum;
  const auto add = [&](unsigned int id) {
    if (id != NO_PRIM_ID)
      sum += m_Mesh->GetTri(id).GetNormal(in3D, false);
  };
  // Triangles and quads, the most of any mesh, without a list on the heap; the same triangles in
  // the same order as GetTriIDs.
  const unsigned int count = m_EdgeIDs.size();
  if (count == 3) {
    add(GetTriID(0));
  } else if (count == 4) {
    const unsigned int first = GetTriID(0);
    const unsigned int onEdge1 = GetTriID(1);
    add(first);
    add(onEdge1 != first ? onEdge1 : GetTriID(2));
  } else {
    std::vector<unsigned int> ids;
    GetTriIDs(ids);
    for (const unsigned int id : ids)
      add(id);
  }
  if (sum.IsNull())
    sum.x = 1.0;
  return sum.Normalize();
}

// --- properties

bool CPolyUV::AnyTriHas(unsigned int triBits) const
{
  std::vector<unsigned int> ids;
  GetTriIDs(ids);
  for (const unsigned int id : ids)
    if (id != NO_PRIM_ID && m_Mesh->GetTri(id).HasProperty(triBits))
      return true;
  return false;
}

void CPolyUV::ApplyToTris(unsigned int triBits, bool set)
{
  std::vector<unsigned int> ids;
  GetTriIDs(ids);
  for (const unsigned int id : ids) {
    if (id == NO_PRIM_ID)
      continue;
    if (set)
      m_Mesh->GetTri(id).SetProperty(triBits);
    else
      m_Mesh->GetTri(id).UnSetProperty(triBits);
  }
}

bool CPolyUV::SetProperty(unsigned int bits)
{
  const bool hadAll = (m_Properties & bits) == bits;
  if ((bits & PROPERTY_SELECTED) != 0)
    ApplyToTris(CTriUV::PROPERTY_SELECTED, true);
  if ((bits & PROPERTY_VISIBLE) != 0)
    ApplyToTris(CTriUV::PROPERTY_VISIBLE, true);
  m_Properties |= bits;
  return hadAll;
}

bool CPolyUV::UnSetProperty(unsigned int bits)
{
  const bool hadAll = (m_Properties & bits) == bits;
  if ((bits & PROPERTY_SELECTED) != 0)
    ApplyToTris(CTriUV::PROPERTY_SELECTED, false);
  if ((bits & PROPERTY_VISIBLE) != 0)
    ApplyToTris(CTriUV::PROPERTY_VISIBLE, false);
  m_Properties &= ~bits;
  return hadAll;
}

bool CPolyUV::HasProperty(unsigned int bits) const
{
  if (bits == 0)
    return true;
  const bool askSelected = (bits & PROPERTY_SELECTED) != 0;
  const bool askVisible = (bits & PROPERTY_VISIBLE) != 0;
  if (askSelected && !AnyTriHas(CTriUV::PROPERTY_SELECTED))
    return false;
  if (askVisible && !AnyTriHas(CTriUV::PROPERTY_VISIBLE))
    return false;
  if ((bits & PROPERTY_FILLIN) != 0)
    return (m_Properties & PROPERTY_FILLIN) != 0;
  return askSelected || askVisible;
}

bool CPolyUV::HasAtLeastOneOfProperty(unsigned int bits) const
{
  if (bits == 0)
    return true;
  if ((bits & PROPERTY_SELECTED) != 0 && AnyTriHas(CTriUV::PROPERTY_SELECTED))
    return true;
  if ((bits & PROPERTY_VISIBLE) != 0 && AnyTriHas(CTriUV::PROPERTY_VISIBLE))
    return true;
  return (bits & PROPERTY_FILLIN) != 0 && (m_Properties & PROPERTY_FILLIN) != 0;
}

// --- other

std::string CPolyUV::GetStrInfos() const
{
  std::ostringstream out;
  const unsigned int count = m_EdgeIDs.size();
  out << "Poly " << m_ID << " Verts";
  for (unsigned int k = 0; k < count; ++k)
    out << ' ' << GetVertID(k);
  out << " Edges";
  for (const unsigned int id : m_EdgeIDs)
    out << ' ' << id;
  out << " Tris";
  for (unsigned int k = 0; k < count; ++k)
    out << ' ' << GetTriID(k);
  out << " Polys";
  for (unsigned int k = 0; k < count; ++k)
    out << ' ' << GetPolyID(k);
  return out.str();
}

}
