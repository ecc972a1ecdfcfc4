#pragma once

#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector3.h"

#include <string>

namespace NJIX {

class CMeshUV;
class CVertexUV;
class CTriUV;
class CPolyUV;

// One mesh edge: two vertex ids (stored as given; the direction has no geometric meaning), the
// triangles that use it and its border bits. An edge's direction in a triangle comes from the
// triangle's winding. One triangle: border or seam; two: interior; more: non-manifold.
class CEdgeUV
{
public:
  enum PROPERTIES : unsigned int {
    PROPERTY_VISIBLE = 0x1,
    PROPERTY_SELECTED = 0x2,
    PROPERTY_HIGHLIGHTED = 0x4,
    PROPERTY_FRONTIER = 0x8,          // fewer than two triangles
    PROPERTY_VIRTUAL_FRONTIER = 0x20, // exactly one of its triangles is a fill-in triangle
    PROPERTY_DIAGONAL = 0x40,         // interior diagonal made by triangulating a polygon
    PROPERTY_MARKED = 0x80,           // second highlight mark; nothing sets it
    PROPERTY_CONSTRAINED_H = 0x100,
    PROPERTY_CONSTRAINED_V = 0x200,
    PROPERTY_CONSTRAINED_ALIGNED = 0x400,
    PROPERTY_MIRROR_SELECTED = 0x800,
    PROPERTY_SISTER_SELECTED = 0x1000,
    PROPERTY_SYM_SIDE_A = 0x2000,
    PROPERTY_SYM_SIDE_B = 0x4000,
    PROPERTY_SYM_ON_PLANE = 0x8000,
    PROPERTY_WELD_MARK = 0x20000, // working mark of the weld only
  };
  // The frontier test of the library: an edge with either bit lies on an island outline.
  static constexpr unsigned int FRONTIER_MASK = PROPERTY_FRONTIER | PROPERTY_VIRTUAL_FRONTIER;
  static constexpr unsigned int CONSTRAINT_MASK =
    PROPERTY_CONSTRAINED_H | PROPERTY_CONSTRAINED_V | PROPERTY_CONSTRAINED_ALIGNED;

  // --- construction
  // No triangles, no sister, visible and frontier, id -1, no mesh.
  CEdgeUV() = default;
  // As passed, with visible and frontier added.
  CEdgeUV(CMeshUV* mesh, unsigned int id, unsigned int vertex0, unsigned int vertex1, unsigned int properties);
  CEdgeUV(const CEdgeUV&) = default;
  CEdgeUV(CEdgeUV&&) noexcept = default;
  CEdgeUV& operator=(const CEdgeUV&) = default;
  CEdgeUV& operator=(CEdgeUV&&) noexcept = default;
  // Same id, vertices, triangles, sister and property word (the mesh link aside).
  bool SameData(const CEdgeUV& other) const
  {
    return m_ID == other.m_ID && m_VertIDs[0] == other.m_VertIDs[0] && m_VertIDs[1] == other.m_VertIDs[1] &&
           m_TriIDs == other.m_TriIDs && m_SisterEdgeID == other.m_SisterEdgeID && m_Properties == other.m_Properties;
  }

  // --- identity and vertices
  unsigned int GetID() const { return m_ID; }
  // Island-local id, from the whole mesh's maps of its last rebuild (-1 on a plain mesh).
  unsigned int GetSubID() const;
  CMeshUV* GetMesh() const { return m_Mesh; }
  void SetMesh(CMeshUV* mesh) { m_Mesh = mesh; }
  // Vertex id k: vertex 0 for k = 0, vertex 1 otherwise.
  unsigned int GetVertID(unsigned int k) const { return m_VertIDs[k == 0 ? 0 : 1]; }
  const CVertexUV& GetVert(unsigned int k) const;
  CVertexUV& GetVert(unsigned int k);
  // The id at the end other than vertexID: vertex 1 when vertexID is vertex 0, else vertex 0.
  unsigned int GetOtherVertID(unsigned int vertexID) const { return vertexID == m_VertIDs[0] ? m_VertIDs[1] : m_VertIDs[0]; }
  const CVertexUV& GetOtherVert(unsigned int vertexID) const;
  CVertexUV& GetOtherVert(unsigned int vertexID);
  // Whether the edge joins a and b in either order.
  bool HasVertexes(unsigned int a, unsigned int b) const
  {
    return (m_VertIDs[0] == a && m_VertIDs[1] == b) || (m_VertIDs[0] == b && m_VertIDs[1] == a);
  }
  // Writable vertex id k (0 or 1), after making stale the corner caches of the edge's triangles
  // and of their polygons. CCodeEx "Bad vertCtdID" for another k.
  unsigned int& SetVertID(unsigned int k);
  // Store a vertex id without invalidating caches; used when a whole mesh is re-indexed.
  void TransferVert0ID(unsigned int vertexID) { m_VertIDs[0] = vertexID; }
  void TransferVert1ID(unsigned int vertexID) { m_VertIDs[1] = vertexID; }

  // --- triangles
  // Adds a triangle (with unique, an id already present changes nothing) and updates the border bits.
  void RefTri(unsigned int triID, bool unique);
  // RefTri(triID, false) for a bulk build in which no triangle of the edge is fill-in: the border
  // bits are set without reading the other triangles.
  void RefPlainTri(unsigned int triID)
  {
    m_TriIDs.push_back(triID);
    if (m_TriIDs.size() < 2)
      m_Properties |= PROPERTY_FRONTIER;
    else
      m_Properties &= ~PROPERTY_FRONTIER;
    m_Properties &= ~PROPERTY_VIRTUAL_FRONTIER;
  }
  // Removes the first occurrence, keeping the order of the others, and updates the border bits.
  void UnRefTri(unsigned int triID);
  // Empties the list and sets the frontier bit; the virtual frontier bit waits for the next change.
  void ClearTris();
  unsigned int GetTrisNB() const { return m_TriIDs.size(); }
  unsigned int GetTriID(unsigned int k) const { return m_TriIDs[k]; }
  CMVector<2u, unsigned int> GetTriIDs() const { return m_TriIDs; }
  const CTriUV& GetTri(unsigned int k) const;
  CTriUV& GetTri(unsigned int k);
  unsigned int GetPolyID(unsigned int k) const;
  const CPolyUV& GetPoly(unsigned int k) const;
  CPolyUV& GetPoly(unsigned int k);
  // Overwrites the k-th triangle id with no bit update; used when a whole mesh is re-indexed.
  void TransferTriID(unsigned int k, unsigned int triID) { m_TriIDs[k] = triID; }
  // How the k-th triangle runs the edge: slot s (0 to 2) forward, s + 3 backward, -1 not at all.
  int GetTriCtdType(unsigned int k) const;

  // --- orientation along outlines
  // Where the edge starts in the winding of its frontier triangle (its only triangle, or of two
  // the one that is not fill-in). CCodeEx when the edge has no frontier triangle.
  unsigned int GetOrigID() const;
  // Where the edge ends in the winding of its k-th triangle; k = -1: the frontier triangle.
  unsigned int GetDestID(int k) const;
  // The next and previous frontier edges along the outline. CCodeEx "Implementation problem" when
  // the vertex has no other frontier edge.
  unsigned int GetNextID() const;
  unsigned int GetPrevID() const;
  // Whether the edge's triangles fail to run it in opposite directions (always for more than two).
  bool BadTriOrientation() const;
  unsigned int GetSisterEdgeID() const { return m_SisterEdgeID; }
  void SetSisterEdgeID(unsigned int edgeID) { m_SisterEdgeID = edgeID; }
  // The sister's origin and destination in its own frontier triangle; -1 without a sister.
  unsigned int GetOtherSideOrigVertID() const;
  unsigned int GetOtherSideDestVertID() const;

  // --- properties
  unsigned int GetProperties() const { return m_Properties; }
  void SetProperties(unsigned int word) { m_Properties = word; }
  // Whether every bit of bits is set.
  bool HasProperty(unsigned int bits) const { return (m_Properties & bits) == bits; }
  bool IsFrontier() const { return (m_Properties & FRONTIER_MASK) != 0; }
  // Setting a constraint bit clears the other two and the selection.
  void SetProperty(unsigned int bits);
  void UnSetProperty(unsigned int bits) { m_Properties &= ~bits; }

  // --- geometry (in3D true: 3D positions, false: UVW positions)
  // Position of vertex 1 minus position of vertex 0.
  CVector3 GetVector(bool in3D) const;
  double GetLen(bool in3D) const { return GetVector(in3D).Norm(); }
  double Getl() const { return GetLen(false); }
  double Getlo() const { return GetLen(true); }
  // 3D length over UVW length; FLT_MAX when only the UVW length is 0, 1 when both are.
  double GetS() const;
  CVector3 GetG(bool in3D) const;

  // --- other
  // Debug text: "Eid", properties from level 2, vertices and triangles from level 1.
  std::string GetStrInfos(int level) const;
  unsigned int SizeInMem() const { return 36; }

private:
  friend class CMeshUV;

  // Index of the triangle whose winding orients the edge on an outline; CCodeEx when none.
  unsigned int FrontierTriCtdID() const;
  // How triangle triID runs the edge (as GetTriCtdType).
  int CtdTypeOf(unsigned int triID) const;
  void UpdateBorderBits();
  // The vertex where the edge ends (or starts) in triangle k; corner 0 when it does not hold it.
  unsigned int EndInTri(unsigned int k, bool destination) const;
  unsigned int NextFrontierAt(unsigned int vertexID) const;

  unsigned int m_ID = NO_PRIM_ID;
  unsigned int m_VertIDs[2] = {NO_PRIM_ID, NO_PRIM_ID};
  CMVector<2u, unsigned int> m_TriIDs;
  unsigned int m_SisterEdgeID = NO_PRIM_ID;
  unsigned int m_Properties = PROPERTY_VISIBLE | PROPERTY_FRONTIER;
  CMeshUV* m_Mesh = nullptr;
};

// A million-triangle mesh holds one and a half million of these.
static_assert(sizeof(CEdgeUV) == 40, "an edge record holds its ids, triangle list, twin, properties and mesh only");

}
