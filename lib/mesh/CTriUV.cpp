/*
 * Implements a mesh triangle that stores three edge ids and derives its corners, neighbours and
 * measurements from them through the owning mesh. Corner k is the vertex shared by edges k - 1 and
 * k, so the order of the edges fixes the order of the corners and the direction of the normal. The
 * corners found are cached, and each method that changes an edge id drops that cache. The geometry
 * methods read positions through P, which picks the 3D or the UV position of a corner.
 */
#include "lib/mesh/CTriUV.h"

#include "lib/core/CEx.h"
#include "lib/core/CMatrix3.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/core/NMiscTools.h"

#include <cmath>
#include <sstream>

namespace NJIX {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThirdPi = 1.0471975511965976;

}

// The edge ids are stored unchecked and no edge is looked up here. The visible flag is added to
// whatever properties the caller passes.
CTriUV::CTriUV(CMeshUV* mesh, unsigned int id, unsigned int edge0, unsigned int edge1, unsigned int edge2,
               unsigned int polyID, unsigned int properties)
  : m_ID(id), m_PolyID(polyID), m_EdgeIDs{edge0, edge1, edge2}, m_Properties(properties | PROPERTY_VISIBLE),
    m_Mesh(mesh)
{
}

CTriUV& CTriUV::operator=(const CTriUV& other)
{
  m_ID = other.m_ID;
  m_PolyID = other.m_PolyID;
  for (unsigned int k = 0; k < 3; ++k)
    m_EdgeIDs[k] = other.m_EdgeIDs[k];
  m_Properties = other.m_Properties;
  m_Mesh = other.m_Mesh;
  // Corners cached for the old edges would be wrong for the new ones, so they are dropped and not
  // copied from other.
  InvalidateVertCache();
  return *this;
}

// --- edges and identity

const CEdgeUV& CTriUV::GetEdge(unsigned int k) const
{
  return m_Mesh->GetEdge(m_EdgeIDs[k]);
}

CEdgeUV& CTriUV::GetEdge(unsigned int k)
{
  return m_Mesh->GetEdge(m_EdgeIDs[k]);
}

void CTriUV::SetEdgeID(unsigned int k, unsigned int edgeID)
{
  if (edgeID >= m_Mesh->GetEdgesNB())
    JIX_CODE_EX("Bad edgeID");
  m_EdgeIDs[k] = edgeID;
  InvalidateVertCache();
}

// Replaces oldID in each slot that holds it and answers whether there was one. newID is not
// checked against the mesh.
bool CTriUV::ReplaceEdgeID(unsigned int oldID, unsigned int newID)
{
  bool replaced = false;
  for (unsigned int& edgeID : m_EdgeIDs)
    if (edgeID == oldID) {
      edgeID = newID;
      replaced = true;
      InvalidateVertCache();
    }
  return replaced;
}

// Unlike SetEdgeID, this accepts an id the mesh does not hold; the corners can be read only once
// the three edges exist and form a loop.
void CTriUV::TransferEdgeID(unsigned int k, unsigned int edgeID)
{
  m_EdgeIDs[k] = edgeID;
  InvalidateVertCache();
}

int CTriUV::GetEdgeCtdID(unsigned int edgeID) const
{
  for (unsigned int k = 0; k < 3; ++k)
    if (m_EdgeIDs[k] == edgeID)
      return int(k);
  return -1;
}

// Swapping edges 1 and 2 reverses the winding while edge 0 stays in place: corners (a, b, c)
// become (b, a, c), so the normal changes sign.
void CTriUV::Flip()
{
  std::swap(m_EdgeIDs[1], m_EdgeIDs[2]);
  InvalidateVertCache();
}

unsigned int CTriUV::GetSubID() const
{
  return m_Mesh->GetPrimSubID(PRIMTYPE_TRI, m_ID);
}

// Slot order is ignored, so a flipped copy compares equal. When this triangle's three ids are
// distinct, true means both triangles have the same set of edges.
bool CTriUV::CompareByEdgesIDs(const CTriUV& other) const
{
  for (const unsigned int edgeID : m_EdgeIDs)
    if (other.GetEdgeCtdID(edgeID) < 0)
      return false;
  return true;
}

// Looks at the ids alone: present and pairwise different. Whether the edges meet in a closed loop
// shows only when the corners are derived.
bool CTriUV::IsValid() const
{
  for (const unsigned int edgeID : m_EdgeIDs)
    if (edgeID == NO_PRIM_ID)
      return false;
  return m_EdgeIDs[0] != m_EdgeIDs[1] && m_EdgeIDs[1] != m_EdgeIDs[2] && m_EdgeIDs[0] != m_EdgeIDs[2];
}

// --- corners

unsigned int CTriUV::DoGetVertID(unsigned int k) const
{
  // Adding 2 stands for subtracting 1 without going below zero: corner 0 comes from edges 2 and 0.
  // An edge may run either way along the triangle, hence four comparisons; edges (7, 3) and (3, 5)
  // meet at 3 through the second one.
  const CEdgeUV& a = m_Mesh->GetEdge(m_EdgeIDs[(k + 2) % 3]);
  const CEdgeUV& b = m_Mesh->GetEdge(m_EdgeIDs[k % 3]);
  const unsigned int a0 = a.GetVertID(0), a1 = a.GetVertID(1);
  const unsigned int b0 = b.GetVertID(0), b1 = b.GetVertID(1);
  // Order of the tests matters when the two edges share both vertices.
  if (a0 == b0)
    return a0;
  if (b0 == a1)
    return b0;
  if (a0 == b1)
    return a0;
  if (a1 == b1)
    return a1;
  JIX_CODE_EX("Misformed triangle : edges doesn't make a closed loop on triangle");
}

void CTriUV::FillVertCache() const
{
  // All three corners are worked out before the first write, so a misformed triangle raises its
  // error without leaving a half-filled cache.
  const unsigned int c0 = DoGetVertID(0);
  const unsigned int c1 = DoGetVertID(1);
  const unsigned int c2 = DoGetVertID(2);
  m_VertCache[1] = c1;
  m_VertCache[2] = c2;
  m_VertCache[0] = c0;
}

const CVertexUV& CTriUV::GetVert(unsigned int k) const
{
  return m_Mesh->GetVert(GetVertID(k));
}

CVertexUV& CTriUV::GetVert(unsigned int k)
{
  return m_Mesh->GetVert(GetVertID(k));
}

int CTriUV::VertLocID(unsigned int vertexID) const
{
  for (unsigned int k = 0; k < 3; ++k)
    if (GetVertID(k) == vertexID)
      return int(k);
  return -1;
}

// --- neighbours and polygon

unsigned int CTriUV::GetTriID(unsigned int k) const
{
  // Answers the first other triangle listed on the edge, or NO_PRIM_ID on a border. If more than
  // two triangles share the edge, the rest are not reported.
  const CEdgeUV& edge = GetEdge(k);
  for (unsigned int i = 0; i < edge.GetTrisNB(); ++i)
    if (edge.GetTriID(i) != m_ID)
      return edge.GetTriID(i);
  return NO_PRIM_ID;
}

const CTriUV* CTriUV::GetTri(unsigned int k) const
{
  const unsigned int triID = GetTriID(k);
  return triID == NO_PRIM_ID ? nullptr : &m_Mesh->GetTri(triID);
}

CTriUV* CTriUV::GetTri(unsigned int k)
{
  const unsigned int triID = GetTriID(k);
  return triID == NO_PRIM_ID ? nullptr : &m_Mesh->GetTri(triID);
}

const CPolyUV& CTriUV::GetPoly() const
{
  return m_Mesh->GetPoly(m_PolyID);
}

CPolyUV& CTriUV::GetPoly()
{
  return m_Mesh->GetPoly(m_PolyID);
}

// --- geometry

const CVector3& CTriUV::P(unsigned int k, bool in3D) const
{
  return GetVert(k).Get(in3D);
}

CVector3 CTriUV::GetNormal(bool in3D, bool keepZero) const
{
  // The cross product follows the corner order. For a collapsed triangle it is zero, and keepZero
  // is passed on for that case.
  const CVector3& p0 = P(0, in3D);
  CVector3 normal = (P(1, in3D) - p0).Cross(P(2, in3D) - p0);
  normal.NormalizeInPlace(keepZero);
  return normal;
}

double CTriUV::Area(bool in3D, bool isSigned) const
{
  return Area(P(0, in3D), P(1, in3D), P(2, in3D), isSigned);
}

CVector3 CTriUV::GetG(bool in3D) const
{
  return (P(0, in3D) + P(1, in3D) + P(2, in3D)) / 3.0;
}

double CTriUV::Angles(unsigned int k, bool in3D) const
{
  if (k > 2)
    return kThirdPi; // no corner: as a collapsed triangle
  return Angles(P(0, in3D), P(1, in3D), P(2, in3D), k);
}

double CTriUV::Angles(const CVector3& p0, const CVector3& p1, const CVector3& p2, unsigned int k)
{
  // a and b are the sides leaving corner k; c is the side opposite, needed only to tell the
  // collapsed cases apart.
  CVector3 a, b, c;
  switch (k) {
  case 0:
    a = p2 - p0, b = p1 - p0, c = p1 - p2;
    break;
  case 1:
    a = p0 - p1, b = p2 - p1, c = p0 - p2;
    break;
  // Any k other than 0 or 1 is taken as corner 2 here; the member version sorts out k > 2
  // beforehand.
  default:
    a = p1 - p2, b = p0 - p2, c = p1 - p0;
    break;
  }
  const double lengthA = a.Norm();
  const double lengthB = b.Norm();
  // A collapsed side: a right angle when the opposite side remains, else the equilateral third.
  if (lengthA == 0.0 || lengthB == 0.0)
    return c.Norm() != 0.0 ? kHalfPi : kThirdPi;
  const double cosine = a.Dot(b) / (lengthA * lengthB);
  // Rounding can push the cosine of nearly parallel sides just past 1 or -1, where acos would give
  // NaN.
  if (cosine <= -1.0)
    return kPi;
  if (cosine >= 1.0)
    return 0.0;
  return std::acos(cosine);
}

// Builds a right-handed frame at corner 0: X along side 0-1, Z along the normal, Y in the plane
// towards corner 2. Answers the length of side 0-1.
double CTriUV::GetBasis(CVector3& X, CVector3& Y, CVector3& Z, bool in3D) const
{
  const CVector3& p0 = P(0, in3D);
  X = P(1, in3D) - p0;
  Z = X.Cross(P(2, in3D) - p0);
  const double length = X.NormalizeInPlace(false);
  Z.NormalizeInPlace(false);
  Y = Z.Cross(X);
  return length;
}

// Same construction as GetBasis, but centred on the centroid G with X pointing to corner 0; the
// answer is the distance from G to that corner.
double CTriUV::GetBasisG(CVector3& X, CVector3& Y, CVector3& Z, CVector3& G, bool in3D) const
{
  G = GetG(in3D);
  X = P(0, in3D) - G;
  Z = X.Cross(P(1, in3D) - G);
  const double length = X.NormalizeInPlace(false);
  Z.NormalizeInPlace(false);
  Y = Z.Cross(X);
  return length;
}

void CTriUV::Dimensions(double& length, double& offset, double& height, bool in3D) const
{
  Dimensions(P(0, in3D), P(1, in3D), P(2, in3D), length, offset, height);
}

void CTriUV::Dimensions(const CVector3& p0, const CVector3& p1, const CVector3& p2, double& length, double& offset,
                        double& height)
{
  // GetBasis's frame.
  CVector3 X = p1 - p0;
  CVector3 Z = X.Cross(p2 - p0);
  X.NormalizeInPlace(false);
  Z.NormalizeInPlace(false);
  const CVector3 Y = Z.Cross(X);
  // Lays the triangle flat with corner 0 at the origin and corner 1 on X. For (0,0,0), (4,0,0),
  // (1,3,0) this gives length 4, offset 1, height 3. The offset is negative when the angle at
  // corner 0 is obtuse; the height is not, as Y points towards corner 2.
  length = (p1 - p0).Norm();
  const CVector3 toCorner2 = p2 - p0;
  offset = X.Dot(toCorner2);
  height = Y.Dot(toCorner2);
}

void CTriUV::DimensionsG(double out[6], bool in3D, bool centred) const
{
  if (!centred) {
    double length = 0, offset = 0, height = 0;
    Dimensions(length, offset, height, in3D);
    // Three x, y pairs, one per corner: length 4, offset 1 and height 3 become 0, 0, 4, 0, 1, 3.
    const double values[6] = {0.0, 0.0, length, 0.0, offset, height};
    for (unsigned int i = 0; i < 6; ++i)
      out[i] = values[i];
    return;
  }
  CVector3 X, Y, Z, G;
  const double distance = GetBasisG(X, Y, Z, G, in3D);
  const CVector3 toCorner1 = P(1, in3D) - G;
  const CVector3 toCorner2 = P(2, in3D) - G;
  // Corner 0 lies on the X axis by construction, so its second coordinate is exactly 0.
  // Coordinates are relative to the centroid, so the three corners sum to zero up to rounding.
  out[0] = distance;
  out[1] = 0.0;
  out[2] = X.Dot(toCorner1);
  out[3] = Y.Dot(toCorner1);
  out[4] = X.Dot(toCorner2);
  out[5] = Y.Dot(toCorner2);
}

CVector3 CTriUV::GetBarycentricCoords(CVector3 p) const
{
  // Corner coordinates pass through single precision, as the UV solvers store them.
  auto rounded = [](double value) { return double(float(value)); };
  const CVector3& a = P(0, false);
  const CVector3& b = P(1, false);
  const CVector3& c = P(2, false);
  const CMatrix3 system(rounded(a.x), rounded(b.x), rounded(c.x), rounded(a.y), rounded(b.y), rounded(c.y), 1.0,
                        1.0, 1.0);
  // The third equation says that the three weights sum to 1, so the caller's z is overwritten; p
  // is a by-value copy.
  p.z = 1.0;
  bool singular = false;
  return system.Solve(p, singular, 1e-10);
}

// The reverse of GetBarycentricCoords: weights (1, 0, 0) give corner 0 and (0.5, 0.5, 0) the
// middle of side 0-1.
CVector3 CTriUV::GetRealCoords(const CVector3& b) const
{
  return P(0, false) * b.x + P(1, false) * b.y + P(2, false) * b.z;
}

bool CTriUV::RayIntersection(const CVector3& origin, const CVector3& direction, CVector3& out, bool in3D,
                             double minDistance) const
{
  const CVector3& p0 = P(0, in3D);
  const CVector3 e1 = P(1, in3D) - p0;
  const CVector3 e2 = P(2, in3D) - p0;
  const CVector3 s = origin - p0;
  const CVector3 p = direction.Cross(e2);
  const CVector3 q = s.Cross(e1);
  const double det = p.Dot(e1);
  // The ray is parallel to the triangle's plane or the triangle is collapsed; out keeps its old
  // value. Either sign of det is accepted, so both faces can be hit.
  if (det == 0.0)
    return false;
  const double t = q.Dot(e2) / det;
  const double u = p.Dot(s) / det;
  const double v = q.Dot(direction) / det;
  // t counts in lengths of direction, u and v are the weights of corners 1 and 2. With corners
  // (0,0,0), (1,0,0), (0,1,0), a ray from (0.25,0.25,1) along (0,0,-1) gives (1, 0.25, 0.25). out
  // is written even when the test below fails.
  out.Set(t, u, v);
  return u >= 0.0 && v >= 0.0 && u + v <= 1.0 && t > minDistance;
}

bool CTriUV::IsInverted() const
{
  const CVector3& a = P(0, false);
  const CVector3& b = P(1, false);
  const CVector3& c = P(2, false);
  // This is twice the signed UV area: corners (0,0), (1,0), (0,1) give 1, and swapping the last
  // two gives -1, which is inverted. A zero area does not count as inverted.
  return (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y) < 0.0;
}

std::string CTriUV::GetStrInfos(int level) const
{
  std::ostringstream out;
  out << 'T' << m_ID;
  if (level >= 2)
    out << " Properties [" << NJIXTools::BitsToString(m_Properties) << ']';
  if (m_ID != NO_PRIM_ID && level >= 1) {
    out << " Eab " << m_EdgeIDs[0] << " Ebc " << m_EdgeIDs[1] << " Eca " << m_EdgeIDs[2];
    // Level 2 derives the corners through the mesh, so it fails on edges that do not close a loop;
    // level 1 prints stored ids only.
    if (level >= 2)
      out << " Va " << GetVertID(0) << " Vb " << GetVertID(1) << " Vc " << GetVertID(2);
  }
  return out.str();
}

}
