/*
 * Implements one edge record of the triangle mesh. The record stores ids only and reaches
 * vertices, triangles and polygons through its mesh pointer, so those look-ups need the pointer
 * set and the ids in range. Adding or removing a triangle recomputes the two border bits from the
 * triangle list. Direction is not stored: it is read from a triangle's winding, and the start,
 * end, outline-walking and consistency queries build on that. An edge updates only its own side of
 * a link; the mesh keeps the lists of the other records in step.
 */
#include "lib/mesh/CEdgeUV.h"

#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/core/NMiscTools.h"

#include <cfloat>
#include <sstream>

namespace NJIX {

// Frontier is set from the start because a new edge has no triangles. The end vertices do not list
// the edge yet: CMeshUV::PushEdge adds it to them.
CEdgeUV::CEdgeUV(CMeshUV* mesh, unsigned int id, unsigned int vertex0, unsigned int vertex1,
                 unsigned int properties)
  : m_ID(id), m_VertIDs{vertex0, vertex1}, m_Properties(properties | PROPERTY_VISIBLE | PROPERTY_FRONTIER),
    m_Mesh(mesh)
{
}

unsigned int CEdgeUV::GetSubID() const
{
  return m_Mesh->GetPrimSubID(PRIMTYPE_EDGE, m_ID);
}

const CVertexUV& CEdgeUV::GetVert(unsigned int k) const
{
  return m_Mesh->GetVert(GetVertID(k));
}

CVertexUV& CEdgeUV::GetVert(unsigned int k)
{
  return m_Mesh->GetVert(GetVertID(k));
}

const CVertexUV& CEdgeUV::GetOtherVert(unsigned int vertexID) const
{
  return m_Mesh->GetVert(GetOtherVertID(vertexID));
}

CVertexUV& CEdgeUV::GetOtherVert(unsigned int vertexID)
{
  return m_Mesh->GetVert(GetOtherVertID(vertexID));
}

unsigned int& CEdgeUV::SetVertID(unsigned int k)
{
  // The caches are dropped before the caller writes through the returned reference, so no corner
  // may be read in between, or the old vertex would be cached again.
  for (const unsigned int triID : m_TriIDs)
    m_Mesh->GetTri(triID).InvalidateVertCache();
  if (k > 1)
    JIX_CODE_EX("Bad vertCtdID");
  return m_VertIDs[k];
}

// --- triangles

void CEdgeUV::UpdateBorderBits()
{
  // Reads the listed triangles from the mesh, so a triangle must be in the mesh's array before it
  // is referenced here.
  const unsigned int count = m_TriIDs.size();
  if (count < 2) {
    m_Properties |= PROPERTY_FRONTIER;
    if (count == 0) {
      m_Properties &= ~PROPERTY_VIRTUAL_FRONTIER;
      return;
    }
  } else {
    m_Properties &= ~PROPERTY_FRONTIER;
  }
  // Two triangles of which one is fill-in give the virtual bit without the plain one; a lone
  // fill-in triangle gives both.
  unsigned int fillIns = 0;
  for (const unsigned int triID : m_TriIDs)
    if (m_Mesh->GetTri(triID).HasProperty(CTriUV::PROPERTY_FILLIN))
      ++fillIns;
  if (fillIns == 1)
    m_Properties |= PROPERTY_VIRTUAL_FRONTIER;
  else
    m_Properties &= ~PROPERTY_VIRTUAL_FRONTIER;
}

void CEdgeUV::RefTri(unsigned int triID, bool unique)
{
  if (unique && m_TriIDs.Contains(triID))
    return;
  m_TriIDs.push_back(triID);
  UpdateBorderBits();
}

void CEdgeUV::UnRefTri(unsigned int triID)
{
  m_TriIDs.EraseValue(triID);
  UpdateBorderBits();
}

void CEdgeUV::ClearTris()
{
  m_TriIDs.clear();
  m_Properties |= PROPERTY_FRONTIER;
}

const CTriUV& CEdgeUV::GetTri(unsigned int k) const
{
  return m_Mesh->GetTri(m_TriIDs[k]);
}

CTriUV& CEdgeUV::GetTri(unsigned int k)
{
  return m_Mesh->GetTri(m_TriIDs[k]);
}

unsigned int CEdgeUV::GetPolyID(unsigned int k) const
{
  return GetTri(k).GetPolyID();
}

const CPolyUV& CEdgeUV::GetPoly(unsigned int k) const
{
  return m_Mesh->GetPoly(GetPolyID(k));
}

CPolyUV& CEdgeUV::GetPoly(unsigned int k)
{
  return m_Mesh->GetPoly(GetPolyID(k));
}

int CEdgeUV::CtdTypeOf(unsigned int triID) const
{
  const CTriUV& tri = m_Mesh->GetTri(triID);
  // With ends (5, 9), a triangle with corners 9, 5, 7 runs 9 to 5 at slot 0, hence 0 + 3 = 3;
  // corners 5, 9, 7 give 0.
  for (unsigned int s = 0; s < 3; ++s) {
    const unsigned int from = tri.GetVertID(s);
    const unsigned int to = tri.GetVertID((s + 1) % 3);
    if (from == m_VertIDs[0] && to == m_VertIDs[1])
      return int(s);
    if (from == m_VertIDs[1] && to == m_VertIDs[0])
      return int(s) + 3;
  }
  return -1;
}

int CEdgeUV::GetTriCtdType(unsigned int k) const
{
  return CtdTypeOf(m_TriIDs[k]);
}

// --- orientation

unsigned int CEdgeUV::FrontierTriCtdID() const
{
  const unsigned int count = m_TriIDs.size();
  if (count == 1)
    return 0;
  // The first triangle that is not fill-in wins, so an edge between two ordinary triangles also
  // answers 0.
  if (count == 2) {
    if (!m_Mesh->GetTri(m_TriIDs[0]).HasProperty(CTriUV::PROPERTY_FILLIN))
      return 0;
    if (m_Mesh->GetTri(m_TriIDs[1]).HasProperty(CTriUV::PROPERTY_FILLIN))
      JIX_CODE_EX("The current edge is not on a frontier but connected to two FILLIN TRIANGLE");
    return 1;
  }
  JIX_CODE_EX("The current edge is not on a frontier");
}

unsigned int CEdgeUV::GetOrigID() const
{
  const int type = CtdTypeOf(m_TriIDs[FrontierTriCtdID()]);
  // A triangle that does not hold the edge (-1) counts as running it backward.
  return type >= 0 && type <= 2 ? m_VertIDs[0] : m_VertIDs[1];
}

unsigned int CEdgeUV::GetDestID(int k) const
{
  const unsigned int slot = k == -1 ? FrontierTriCtdID() : unsigned(k);
  const int type = CtdTypeOf(m_TriIDs[slot]);
  return type >= 0 && type <= 2 ? m_VertIDs[1] : m_VertIDs[0];
}

unsigned int CEdgeUV::EndInTri(unsigned int k, bool destination) const
{
  const int type = CtdTypeOf(m_TriIDs[k]);
  if (type < 0)
    return m_Mesh->GetTri(m_TriIDs[k]).GetVertID(0);
  const bool forward = type <= 2;
  // For a backward triangle asked for its start, both flags are false and equal, so vertex 1 is
  // returned.
  return forward == destination ? m_VertIDs[1] : m_VertIDs[0];
}

unsigned int CEdgeUV::NextFrontierAt(unsigned int vertexID) const
{
  // Where several outlines meet at the vertex, the order of its edge list decides which one is
  // followed.
  for (const unsigned int edgeID : m_Mesh->GetVert(vertexID).GetEdgeIDs())
    if (edgeID != m_ID && m_Mesh->GetEdge(edgeID).IsFrontier())
      return edgeID;
  JIX_CODE_EX("Implementation problem");
}

unsigned int CEdgeUV::GetNextID() const
{
  return NextFrontierAt(EndInTri(FrontierTriCtdID(), true));
}

unsigned int CEdgeUV::GetPrevID() const
{
  return NextFrontierAt(EndInTri(FrontierTriCtdID(), false));
}

bool CEdgeUV::BadTriOrientation() const
{
  const unsigned int count = m_TriIDs.size();
  if (count < 2)
    return false;
  if (count > 2)
    return true;
  const int first = CtdTypeOf(m_TriIDs[0]);
  const int second = CtdTypeOf(m_TriIDs[1]);
  const bool firstForward = first >= 0 && first <= 2;
  const bool secondForward = second >= 0 && second <= 2;
  // Types 1 and 4 run the edge in opposite ways and are consistent; 0 and 2 run it the same way
  // and are not.
  if (first >= 0 && second >= 0)
    return firstForward == secondForward;
  // One of them does not hold the edge.
  if (firstForward)
    return false;
  // With one type or both unknown, only a known forward run passes as consistent.
  return !secondForward;
}

unsigned int CEdgeUV::GetOtherSideOrigVertID() const
{
  if (m_SisterEdgeID == NO_PRIM_ID)
    return NO_PRIM_ID;
  return m_Mesh->GetEdge(m_SisterEdgeID).GetOrigID();
}

unsigned int CEdgeUV::GetOtherSideDestVertID() const
{
  if (m_SisterEdgeID == NO_PRIM_ID)
    return NO_PRIM_ID;
  return m_Mesh->GetEdge(m_SisterEdgeID).GetDestID(-1);
}

void CEdgeUV::SetProperty(unsigned int bits)
{
  // The three constraints exclude each other, and a constrained edge leaves the selection.
  if ((bits & CONSTRAINT_MASK) != 0)
    m_Properties &= ~(CONSTRAINT_MASK | PROPERTY_SELECTED);
  // Set after the clearing, so a selection bit passed together with a constraint survives.
  m_Properties |= bits;
}

// --- geometry

CVector3 CEdgeUV::GetVector(bool in3D) const
{
  return m_Mesh->GetVert(m_VertIDs[1]).Get(in3D) - m_Mesh->GetVert(m_VertIDs[0]).Get(in3D);
}

double CEdgeUV::GetS() const
{
  const double lengthUV = Getl();
  const double length3D = Getlo();
  // A 3D length of 6 over a UVW length of 2 gives 3; the zero test avoids dividing by a collapsed
  // UVW length.
  if (lengthUV != 0.0)
    return length3D / lengthUV;
  return length3D != 0.0 ? double(FLT_MAX) : 1.0;
}

CVector3 CEdgeUV::GetG(bool in3D) const
{
  return (m_Mesh->GetVert(m_VertIDs[0]).Get(in3D) + m_Mesh->GetVert(m_VertIDs[1]).Get(in3D)) * 0.5;
}

std::string CEdgeUV::GetStrInfos(int level) const
{
  std::ostringstream out;
  out << 'E' << m_ID;
  if (level >= 2)
    out << " Properties [" << NJIXTools::BitsToString(m_Properties) << ']';
  if (level >= 1) {
    out << " VA " << m_VertIDs[0] << " VB " << m_VertIDs[1] << " Tris ";
    for (const unsigned int id : m_TriIDs)
      out << id << ' ';
  }
  return out.str();
}

}
