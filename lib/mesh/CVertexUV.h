#pragma once

#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <string>

namespace NJIX {

class CMeshUV;
class CEdgeUV;
class CTriUV;

// One mesh vertex: its UVW and 3D positions, its incident edges and triangles and its border state.
// Records live by value in the mesh's vertex array and refer to other primitives by id only; the
// back pointer resolves ids. Every position change is reported to the mesh before it is written,
// so that the coordinate stamps of the islands holding the vertex move.
//
// Fan order: once the mesh has sorted the fans, the edges stand in rotation order (each next edge
// is the other edge at this vertex of the triangle in which the current edge leaves it); a border
// vertex starts with the border edge that leaves it and ends with the other one. Triangle k of
// the rebuilt triangle list is the one shared by edges k and k + 1.
class CVertexUV
{
public:
  enum PROPERTIES : unsigned int {
    PROPERTY_VISIBLE = 0x1,
    PROPERTY_SELECTED = 0x2,
    PROPERTY_HIGHLIGHTED = 0x4,
    PROPERTY_INTERIOR = 0x8,   // no incident edge has a single triangle
    PROPERTY_FRONTIER = 0x10,  // an incident edge has one triangle or none
    PROPERTY_UNDRAWN = 0x20,   // left out of the display's vertex sets; nothing sets it
    PROPERTY_MIRROR_SELECTED = 0x40,
    PROPERTY_PINNED = 0x80,
    PROPERTY_SYM_SIDE_A = 0x100,
    PROPERTY_SYM_SIDE_B = 0x200,
    PROPERTY_SYM_ON_PLANE = 0x400,
    PROPERTY_SYM_PAIRED = 0x800,
    PROPERTY_REPAIRED = 0x1000,
    PROPERTY_UNREPAIRED = 0x2000,
    PROPERTY_KEEP_UV = 0x4000, // solved but not written back by one unfold or optimise run
    PROPERTY_HINGE = 0x8000,
  };

  // --- construction
  // Empty lists, zero positions, visible, id -1, no mesh.
  CVertexUV();
  // UVW and 3D positions both p; the container gives id and mesh when it adds the vertex.
  explicit CVertexUV(const CVector3& p);
  CVertexUV(const CVertexUV&) = default;
  CVertexUV(CVertexUV&&) noexcept = default;
  CVertexUV& operator=(const CVertexUV&) = default;
  CVertexUV& operator=(CVertexUV&&) noexcept = default;
  // Same id, lists, property word and positions bit for bit (the mesh link and the kept normal
  // aside).
  bool SameData(const CVertexUV& other) const;

  // --- identity and properties
  unsigned int GetID() const { return m_ID; }
  CMeshUV* GetMesh() const { return m_Mesh; }
  // Island-local id, from the whole mesh's maps of its last rebuild (-1 on a plain mesh).
  unsigned int GetSubID() const;
  unsigned int GetProperties() const { return m_Properties; }
  void SetProperties(unsigned int word) { m_Properties = word; }
  // Whether every bit of bits is set.
  bool HasProperty(unsigned int bits) const { return (m_Properties & bits) == bits; }
  void SetProperty(unsigned int bits) { m_Properties |= bits; }
  void UnSetProperty(unsigned int bits) { m_Properties &= ~bits; }

  // --- incident edge and triangle lists
  // Appends an edge id; with unique, an id already present leaves the list unchanged.
  void RefEdge(unsigned int edgeID, bool unique);
  // Removes the first occurrence, keeping the order of the others; an absent id changes nothing.
  void UnRefEdge(unsigned int edgeID);
  void ClearEdges() { m_EdgeIDs.clear(); }
  void ClearTris() { m_TriIDs.clear(); }
  // Overwrite position k; used when a whole mesh is re-indexed.
  void TransferEdgeID(unsigned int k, unsigned int edgeID) { m_EdgeIDs[k] = edgeID; }
  void TransferTriID(unsigned int k, unsigned int triID) { m_TriIDs[k] = triID; }
  unsigned int GetEdgesNB() const { return m_EdgeIDs.size(); }
  unsigned int GetTrisNB() const { return m_TriIDs.size(); }
  const CMVector<6u, unsigned int>& GetEdgeIDs() const { return m_EdgeIDs; }
  const CMVector<6u, unsigned int>& GetTriIDs() const { return m_TriIDs; }
  CMVector<6u, unsigned int>& SetTriIDs() { return m_TriIDs; }
  unsigned int GetEdgeID(unsigned int k) const { return m_EdgeIDs[k]; }
  // The edge id at position size - 1 - k.
  unsigned int GetEdgeIDInv(unsigned int k) const { return m_EdgeIDs[m_EdgeIDs.size() - 1 - k]; }
  const CEdgeUV& GetEdge(unsigned int k) const;
  CEdgeUV& GetEdge(unsigned int k);
  unsigned int GetTriID(unsigned int k) const { return m_TriIDs[k]; }
  const CTriUV& GetTri(unsigned int k) const;
  CTriUV& GetTri(unsigned int k);
  // Position of the edge in the list, -1 when absent.
  int FindEdgeCtdID(unsigned int edgeID) const { return m_EdgeIDs.Find(edgeID); }
  // First incident edge (list order) with vertexID at either end; -1 when none.
  unsigned int FindEdgeID(unsigned int vertexID) const;

  // --- fan
  // One step of the rotation: the edge that enters this vertex in the triangle where edgeID
  // leaves it; -1 when no triangle qualifies. CCodeEx when the edge does not hold this vertex.
  unsigned int NextEdgeID(unsigned int edgeID) const;
  // The mirror step: the edge that leaves this vertex in the triangle where edgeID enters it.
  unsigned int PrevEdgeID(unsigned int edgeID) const;
  // Puts the edge list in fan order and sets the border state. CCodeEx on a non-manifold edge or
  // vertex (nothing reordered then). Needs the edges' triangle lists.
  void SortEdges();
  // Rebuilds the triangle list from the sorted edge list; run SortEdges first.
  void FillTris();
  // Sets the border state from the edges' triangle counts without reordering.
  void UpdateTopological();
  // For an incident edge, the other edge at this vertex in its first and in its second triangle,
  // regardless of winding; each -1 when there is none.
  void GetUnOrientedEdges(unsigned int edgeID, unsigned int& first, unsigned int& second) const;
  bool IsInteriorVertex() const { return HasProperty(PROPERTY_INTERIOR); }

  // --- neighbours
  // The vertex at the other end of the k-th incident edge; CCodeEx "Connectivity problem" when that
  // edge does not hold this vertex.
  unsigned int GetVertID(unsigned int k) const;
  unsigned int GetVertIDInv(unsigned int k) const;
  const CVertexUV& GetVert(unsigned int k) const;
  CVertexUV& GetVert(unsigned int k);
  // The incident edge that continues edgeID through this vertex in a quad-dominant fan, polygon
  // diagonals ignored; -1 when the valence does not define one.
  unsigned int GetOppositeEdgeID(unsigned int edgeID) const;
  // The incident edge most nearly continuing edgeID straight through this vertex (border edges pair
  // with border edges); -1 when there is none. in3D chooses the space.
  unsigned int GetGeometricalOppositeEdgeID(unsigned int edgeID, bool in3D) const;
  // Incident edges whose property word lacks some bit of mask, counted or indexed in list order.
  unsigned int GetMissingPropEdgesNB(unsigned int mask) const;
  unsigned int GetEdgeIDUsingMissingPropCtdID(unsigned int k, unsigned int mask) const;
  int FindMissingPropCtdID(unsigned int edgeID, unsigned int mask) const;

  // --- positions (in3D true: 3D position, false: UVW position)
  const CVector3& GetUVW() const { return m_UVW; }
  const CVector3& Get3D() const { return m_3D; }
  const CVector3& Get(bool in3D) const { return in3D ? m_3D : m_UVW; }
  double x() const { return m_UVW.x; }
  double y() const { return m_UVW.y; }
  double z() const { return m_UVW.z; }
  // UVW setters: an exactly equal value changes and reports nothing; otherwise the mesh hears of
  // the change before it is written.
  CVertexUV& operator=(const CVector3& uvw);
  void SetUVW(const CVector3& uvw);
  void SetUVW(double u, double v, double w);
  void x(double u);
  void y(double v);
  void z(double w);
  CVertexUV& operator+=(const CVector3& d);
  CVertexUV& operator-=(const CVector3& d);
  // u and v only.
  CVertexUV& operator+=(const CVector2& d);
  CVertexUV& operator-=(const CVector2& d);
  // Nothing for s exactly 1.
  CVertexUV& operator*=(double s);
  // Nothing for s exactly 0 or 1.
  CVertexUV& operator/=(double s);
  // Moves the fraction t of the way to the target; nothing for t exactly 0.
  void MixUV(double u, double v, double w, double t);
  void MixUV(const CVector3& target, double t);
  // Writes without comparing or reporting: for callers that rewrite a whole island and step its
  // stamp once themselves.
  void SetUVWNoVersionIncrement(double u, double v, double w) { m_UVW.Set(u, v, w); }
  // 3D setter: reports the change and forgets the cached normals that depend on this position.
  void Set3D(const CVector3& p);
  // UVW becomes the 3D position; a 3D z of exactly 0 gives the smallest positive w instead, so the
  // copy never counts as flat.
  void Copy3DToUV();
  void CopyUVTo3D();
  // UVW becomes the mean of the other corners of the incident triangles (shared ones counted
  // twice); a vertex without triangles is left alone.
  void ProjectVertexBarycentric();

  // --- normal
  // Angle-weighted mean of the incident triangles' normals, normalised ((1, 0, 0) when null).
  CVector3 ComputeNormal(bool in3D) const;
  // in3D: the 3D normal, computed once and kept until a 3D position around it or the fan changes;
  // otherwise the UVW normal, computed on every call.
  CVector3 GetNormal(bool in3D) const;
  // Forgets the kept 3D normal.
  void InvalidateNormal() { m_NormalValid = false; }

  // --- other
  // Pinned, or an incident edge with a horizontal or vertical constraint.
  bool IsConstrained() const;
  // Debug text: "V id", with properties and triangles from level 2, edges from level 1.
  std::string GetStrInfos(int level) const;
  // Estimated bytes.
  unsigned int SizeInMem() const { return 133 + 4 * (m_EdgeIDs.size() + m_TriIDs.size()); }

private:
  friend class CMeshUV;

  // Writes a new UVW position after reporting it; nothing when exactly equal.
  void ChangeUVW(const CVector3& uvw);
  void Change3D(const CVector3& p);
  // The vertex at the other end of an edge, or -1 when the edge does not hold this vertex.
  unsigned int OtherEnd(unsigned int edgeID) const;
  const CMeshUV& Mesh() const { return *m_Mesh; }
  CMeshUV& Mesh() { return *m_Mesh; }

  unsigned int m_ID = NO_PRIM_ID;
  // Beside the id, so that the two share one 8-byte slot.
  unsigned int m_Properties = PROPERTY_VISIBLE;
  CMVector<6u, unsigned int> m_EdgeIDs;
  CMVector<6u, unsigned int> m_TriIDs;
  CMeshUV* m_Mesh = nullptr;
  CVector3 m_UVW;
  CVector3 m_3D;
  mutable CVector3 m_Normal;
  mutable bool m_NormalValid = false;
};

static_assert(sizeof(CVertexUV) == 152, "a vertex record holds its ids, fans, mesh, positions and normal only");

}
