#pragma once

#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector3.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMeshUV;
class CVertexUV;
class CEdgeUV;
class CTriUV;

// One face as the file described it: the closed loop of its boundary edges. Corner k is the vertex
// shared by loop edges k - 1 and k. Its triangles are not stored: a triangle belongs to the polygon
// when its polygon id is the polygon's id. Selection and visibility live on those triangles.
class CPolyUV
{
public:
  enum PROPERTIES : unsigned int {
    PROPERTY_FILLIN = 0x1,   // closes a hole; stored in the polygon
    PROPERTY_SELECTED = 0x2, // acts on the triangles' selected bit
    PROPERTY_VISIBLE = 0x4,  // acts on the triangles' visible bit
  };

  // --- construction and loop editing
  CPolyUV() = default;
  // Property word 0, empty loop.
  CPolyUV(CMeshUV* mesh, unsigned int id) : m_ID(id), m_Mesh(mesh) {}
  CPolyUV(const CPolyUV&) = default;
  CPolyUV(CPolyUV&&) noexcept = default;
  CPolyUV& operator=(const CPolyUV& other) = default;
  CPolyUV& operator=(CPolyUV&& other) noexcept = default;
  // Same id, loop and property word (the mesh link aside).
  bool SameData(const CPolyUV& other) const
  {
    return m_ID == other.m_ID && m_Properties == other.m_Properties && m_EdgeIDs == other.m_EdgeIDs;
  }

  void AddEdgeID(unsigned int edgeID);
  // Writable loop entry k; CCodeEx "Bad edgeCtdID" outside the loop.
  unsigned int& SetEdgeID(unsigned int k);
  // Replaces the first entry equal to oldID; answers whether one was found.
  bool ReplaceEdgeID(unsigned int oldID, unsigned int newID);
  // k must be below the loop length.
  void TransferEdgeID(unsigned int k, unsigned int edgeID);

  // --- counts and direct access
  unsigned int GetID() const { return m_ID; }
  CMeshUV* GetMesh() const { return m_Mesh; }
  void SetMesh(CMeshUV* mesh) { m_Mesh = mesh; }
  unsigned int GetVertsNB() const { return m_EdgeIDs.size(); }
  unsigned int GetEdgesNB() const { return m_EdgeIDs.size(); }
  // n - 2 in unsigned arithmetic: the triangle count of a triangulated simple n-gon.
  unsigned int GetTrisNB() const { return m_EdgeIDs.size() - 2; }
  const CMVector<4u, unsigned int>& GetEdgeIDs() const { return m_EdgeIDs; }
  // Loop entry k; CCodeEx "Bad edgeCtdID" outside the loop.
  unsigned int GetEdgeID(unsigned int k) const;
  const CEdgeUV& GetEdge(unsigned int k) const;
  CEdgeUV& GetEdge(unsigned int k);
  // Corner k, read from loop edges k - 1 and k (the polygon keeps no corner list: a mesh holds
  // about as many polygons as triangles, and the triangles keep theirs); -1 when the two edges
  // share no vertex; CCodeEx "Bad vertCtdID" for k not below the corner count.
  unsigned int GetVertID(unsigned int k) const;
  // The same, CCodeEx "Bad edgeCtdID" for k not below the loop length.
  unsigned int DoGetVertID(unsigned int k) const;
  // CCodeEx "Polygon is not closed : bad connectivity ?" for a corner of -1.
  const CVertexUV& GetVert(unsigned int k) const;
  CVertexUV& GetVert(unsigned int k);
  // Island-local ids, from the whole mesh's maps of its last rebuild (-1 on a plain mesh).
  unsigned int GetSubID() const;
  unsigned int GetEdgeSubID(unsigned int k) const;
  unsigned int SizeInMem() const { return 12 + 4 * m_EdgeIDs.size(); }

  // --- searches (first match in loop order, -1 when none)
  int FindVertCtdID(unsigned int vertexID) const;
  int FindEdgeCtdID(unsigned int edgeID) const { return m_EdgeIDs.Find(edgeID); }
  // First loop position whose edge also belongs to polygon polyID's loop.
  int FindPolyCtdID(unsigned int polyID) const;
  // Same loop length and every entry of this loop in the other's.
  bool CompareByEdgesIDs(const CPolyUV& other) const;

  // --- triangles and neighbours
  // The polygon's triangle on loop edge k, or -1.
  unsigned int GetTriID(unsigned int k) const;
  // Its record; CCodeEx "No triangle connected to the edge." when there is none.
  const CTriUV& GetTri(unsigned int k) const;
  CTriUV& GetTri(unsigned int k);
  // The polygon's triangle ids (containers emptied first; order unspecified beyond quads).
  void GetTriIDs(std::vector<unsigned int>& out) const;
  void GetTriIDs(std::unordered_set<unsigned int>& out) const;
  std::vector<CTriUV*> GetTris() const;
  // The polygon across loop edge k, -1 on a border.
  unsigned int GetPolyID(unsigned int k) const;
  // Its record; CCodeEx "Requesting polygon neighbor on border edge" when there is none.
  const CPolyUV& GetPoly(unsigned int k) const;
  CPolyUV& GetPoly(unsigned int k);
  // Quads only: the loop entry two positions on from edgeID, else -1.
  unsigned int OppositeEdgeID(unsigned int edgeID) const;
  // Quads only: the polygon across the side opposite the one shared with polyID, else -1.
  unsigned int OppositePolyID(unsigned int polyID) const;
  // The same, taking the last shared side in scan order and giving its loop position.
  unsigned int OppositePolyID(unsigned int polyID, unsigned int& position) const;

  // --- geometry (in3D true: 3D positions, false: UVW positions)
  // Mean of the corners; (0, 0, 0) for a polygon with no edge.
  CVector3 GetG(bool in3D) const;
  // Direction of the sum of the unit triangle normals, computed afresh.
  CVector3 ComputeNormal(bool in3D) const;
  // ComputeNormal(in3D): nothing is kept, so that any thread may ask while none writes.
  CVector3 GetNormal(bool in3D) const { return ComputeNormal(in3D); }

  // --- properties: 0x1 is stored, 0x2 and 0x4 act on the triangles
  unsigned int GetProperties() const { return m_Properties; }
  // Answers whether the own word already held all bits.
  bool SetProperty(unsigned int bits);
  // Answers whether the own word held all bits before.
  bool UnSetProperty(unsigned int bits);
  bool HasProperty(unsigned int bits) const;
  bool HasAtLeastOneOfProperty(unsigned int bits) const;

  // --- other
  // "Poly id Verts ... Edges ... Tris ... Polys ...", numbers unsigned.
  std::string GetStrInfos() const;

private:
  friend class CMeshUV;

  unsigned int CornerOf(unsigned int k) const;
  // Whether some triangle of the polygon has every bit of triBits; false when it has none.
  bool AnyTriHas(unsigned int triBits) const;
  void ApplyToTris(unsigned int triBits, bool set);
  unsigned int PolyAcross(unsigned int edgeID) const;

  unsigned int m_ID = NO_PRIM_ID;
  unsigned int m_Properties = 0;
  CMVector<4u, unsigned int> m_EdgeIDs;
  CMeshUV* m_Mesh = nullptr;
};

// A million-polygon mesh holds a million of these.
static_assert(sizeof(CPolyUV) == 40, "a polygon record holds its id, properties, loop and mesh only");

}
