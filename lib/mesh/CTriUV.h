#pragma once

#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector3.h"

#include <string>

namespace NJIX {

class CMeshUV;
class CVertexUV;
class CEdgeUV;
class CPolyUV;

// One mesh triangle: three edge ids whose order is its winding (edge k joins corner k and corner
// k + 1), the polygon it belongs to and a cache of its three corner vertex ids, derived from
// consecutive edges on first use. Geometric queries take a flag: true reads the 3D positions,
// false the UVW positions.
class CTriUV
{
public:
  enum PROPERTIES : unsigned int {
    PROPERTY_VISIBLE = 0x1,
    PROPERTY_SELECTED = 0x2,
    PROPERTY_HIGHLIGHTED = 0x4,
    PROPERTY_FILLIN = 0x8, // closes a hole; border logic, display and ray casting ignore it
    PROPERTY_SYM_SIDE_A = 0x20,
    PROPERTY_SYM_SIDE_B = 0x80,
    PROPERTY_SYM_ON_PLANE = 0x100,
    PROPERTY_MIRROR_SELECTED = 0x200,
  };

  // --- construction
  // No edges, no polygon, visible, id -1, no mesh.
  CTriUV() = default;
  // As passed, with the visible bit added; the corner cache starts stale. A triangle made this
  // way on a mesh without being added to it can still answer every query.
  CTriUV(CMeshUV* mesh, unsigned int id, unsigned int edge0, unsigned int edge1, unsigned int edge2,
         unsigned int polyID, unsigned int properties);
  CTriUV(const CTriUV&) = default;
  CTriUV(CTriUV&&) noexcept = default;
  // Copies every field but the corner cache, which becomes stale.
  CTriUV& operator=(const CTriUV& other);
  CTriUV& operator=(CTriUV&& other) noexcept { return *this = static_cast<const CTriUV&>(other); }
  // Same id, polygon, edges and property word (the mesh link and the corner cache aside).
  bool SameData(const CTriUV& other) const
  {
    return m_ID == other.m_ID && m_PolyID == other.m_PolyID && m_EdgeIDs[0] == other.m_EdgeIDs[0] &&
           m_EdgeIDs[1] == other.m_EdgeIDs[1] && m_EdgeIDs[2] == other.m_EdgeIDs[2] && m_Properties == other.m_Properties;
  }

  // --- edges and identity
  unsigned int GetID() const { return m_ID; }
  CMeshUV* GetMesh() const { return m_Mesh; }
  void SetMesh(CMeshUV* mesh) { m_Mesh = mesh; }
  unsigned int GetEdgeID(unsigned int k) const { return m_EdgeIDs[k]; }
  const CEdgeUV& GetEdge(unsigned int k) const;
  CEdgeUV& GetEdge(unsigned int k);
  // CCodeEx "Bad edgeID" (and no change) when edgeID is not below the mesh's edge count.
  void SetEdgeID(unsigned int k, unsigned int edgeID);
  // Replaces every slot holding oldID; answers whether one matched.
  bool ReplaceEdgeID(unsigned int oldID, unsigned int newID);
  // No check; used when a whole mesh is re-indexed.
  void TransferEdgeID(unsigned int k, unsigned int edgeID);
  // Slot (0 to 2) holding the edge, -1 when none.
  int GetEdgeCtdID(unsigned int edgeID) const;
  // Reverses the winding (edges 1 and 2 swap; corners 0 and 1 exchange their vertices).
  void Flip();
  // Island-local id, from the whole mesh's maps of its last rebuild (-1 on a plain mesh).
  unsigned int GetSubID() const;
  // Whether each of this triangle's edge ids occurs among the other's.
  bool CompareByEdgesIDs(const CTriUV& other) const;
  // No edge id is -1 and the three are pairwise different.
  bool IsValid() const;
  unsigned int SizeInMem() const { return 16; }

  // --- corners
  // Corner k (filling the cache when stale). CCodeEx "Misformed triangle ..." when two consecutive
  // edges share no vertex.
  unsigned int GetVertID(unsigned int k) const
  {
    if (m_VertCache[0] == NO_PRIM_ID)
      FillVertCache();
    return m_VertCache[k];
  }
  // Corner k derived from edges k - 1 and k, without the cache.
  unsigned int DoGetVertID(unsigned int k) const;
  const CVertexUV& GetVert(unsigned int k) const;
  CVertexUV& GetVert(unsigned int k);
  // The corner (0 to 2) holding the vertex, -1 when none.
  int VertLocID(unsigned int vertexID) const;
  // Marks the corner cache stale; whoever changes an edge's vertices calls it.
  void InvalidateVertCache() const { m_VertCache[0] = NO_PRIM_ID; }
  // Whether the corner cache is filled (GetVertID then reads no edge).
  bool VertCacheFilled() const { return m_VertCache[0] != NO_PRIM_ID; }

  // --- neighbours and polygon
  // The first triangle of edge k that is not this one; -1 when there is none.
  unsigned int GetTriID(unsigned int k) const;
  // That triangle's record, or null.
  const CTriUV* GetTri(unsigned int k) const;
  CTriUV* GetTri(unsigned int k);
  unsigned int GetPolyID() const { return m_PolyID; }
  void SetPolyID(unsigned int polyID) { m_PolyID = polyID; }
  // The polygon's record; the polygon id must not be -1.
  const CPolyUV& GetPoly() const;
  CPolyUV& GetPoly();

  // --- properties
  unsigned int GetProperties() const { return m_Properties; }
  void SetProperties(unsigned int word) { m_Properties = word; }
  bool HasProperty(unsigned int bits) const { return (m_Properties & bits) == bits; }
  void SetProperty(unsigned int bits) { m_Properties |= bits; }
  void UnSetProperty(unsigned int bits) { m_Properties &= ~bits; }

  // --- geometry
  // (P1 - P0) x (P2 - P0) normalised; degenerate: zero with keepZero, else (1, 0, 0).
  CVector3 GetNormal(bool in3D, bool keepZero) const;
  // Half the cross product's length; with isSigned, negative when its z is (orientation in UV).
  double Area(bool in3D, bool isSigned) const;
  // The same over three positions: what Area gives for corners at them.
  static double Area(const CVector3& p0, const CVector3& p1, const CVector3& p2, bool isSigned)
  {
    const CVector3 cross = (p1 - p0).Cross(p2 - p0);
    const double area = 0.5 * cross.Norm();
    return isSigned && cross.z < 0.0 ? -area : area;
  }
  // Centroid.
  CVector3 GetG(bool in3D) const;
  // Interior angle at corner k in radians; collapsed sides give pi/2 or pi/3.
  double Angles(unsigned int k, bool in3D) const;
  // The same over the three corners' positions (k 0 to 2).
  static double Angles(const CVector3& p0, const CVector3& p1, const CVector3& p2, unsigned int k);
  // Orthonormal frame: X along edge 0, Z the normal, Y = Z x X; answers the length of edge 0.
  double GetBasis(CVector3& X, CVector3& Y, CVector3& Z, bool in3D) const;
  // Frame centred on the centroid G with X toward corner 0; answers |P0 - G|.
  double GetBasisG(CVector3& X, CVector3& Y, CVector3& Z, CVector3& G, bool in3D) const;
  // The triangle in its own frame: edge-0 length, and corner 2's offset and height.
  void Dimensions(double& length, double& offset, double& height, bool in3D) const;
  // The same for three corner points, off the records.
  static void Dimensions(const CVector3& p0, const CVector3& p1, const CVector3& p2, double& length, double& offset,
                         double& height);
  // The corners' 2D coordinates (x0, y0, x1, y1, x2, y2) in the frame of GetBasis, or of
  // GetBasisG when centred.
  void DimensionsG(double out[6], bool in3D, bool centred) const;
  // Barycentric coordinates of p's (u, v) in the UV triangle; (0, 0, 0) when it is degenerate.
  CVector3 GetBarycentricCoords(CVector3 p) const;
  // UVW point at barycentric coordinates b.
  CVector3 GetRealCoords(const CVector3& b) const;
  // Moller-Trumbore: on a hit (beyond minDistance) out = (t, u, v). A ray parallel to the plane
  // leaves out untouched.
  bool RayIntersection(const CVector3& origin, const CVector3& direction, CVector3& out, bool in3D,
                       double minDistance) const;
  // Clockwise in the UV plane.
  bool IsInverted() const;

  // --- other
  // Debug text: "Tid", properties from level 2, edges from level 1, corners from level 2.
  std::string GetStrInfos(int level) const;

private:
  friend class CMeshUV;

  void FillVertCache() const;
  const CVector3& P(unsigned int k, bool in3D) const;

  unsigned int m_ID = NO_PRIM_ID;
  unsigned int m_PolyID = NO_PRIM_ID;
  mutable unsigned int m_VertCache[3] = {NO_PRIM_ID, NO_PRIM_ID, NO_PRIM_ID};
  unsigned int m_EdgeIDs[3] = {NO_PRIM_ID, NO_PRIM_ID, NO_PRIM_ID};
  unsigned int m_Properties = PROPERTY_VISIBLE;
  CMeshUV* m_Mesh = nullptr;
};

static_assert(sizeof(CTriUV) == 48, "a triangle record holds its ids, corners, edges, properties and mesh only");

}
