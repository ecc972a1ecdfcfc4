#pragma once

#include "lib/CBox3D.h"
#include "lib/CEdgeUV.h"
#include "lib/CEx.h"
#include "lib/CMVector.h"
#include "lib/CPolyUV.h"
#include "lib/CPrimIDs.h"
#include "lib/CTopoError.h"
#include "lib/CTriUV.h"
#include "lib/CVal.h"
#include "lib/CVector3.h"
#include "lib/CVertexUV.h"
#include "lib/PrimTypeNames.h"

#include <cstddef>
#include <vector>

namespace NJIX {

// The mesh container: owns the vertex, edge, triangle and polygon arrays, hands out their ids (an
// id is the index in its array) and builds the edge-based topology as vertices and polygons are
// pushed. It is a table node, so it can sit in the library tree with children:
//   "Errors"              CTopoErrors, topology problems written by import, repair and checks;
//   "PolygonSizes"        ints, computed: corner count of every polygon;
//   "PolygonVertIDs"      ints, computed: corners of every polygon, concatenated; its stamp is the
//                         topology stamp, stepped by every push (IncTopoVers);
//   "TriangleVertIDs"     ints, computed: three corners per triangle that is not fill-in;
//   "UVCoords"            doubles, computed: u, v, w per vertex;
//   "SelectedPolyEdgeIDs" ints, computed: (polygon, loop position) of every selected non-diagonal
//                         edge.
// The computed children are rebuilt from the arrays at each read. "PolygonSizes" and
// "PolygonVertIDs" take the polygon count from the sibling "PolyIDToIslandIDs", which only the
// whole mesh holds.
//
// The whole mesh (the "Mesh" node) derives from this class and overrides the change reports and the
// island-local id look-up; plain meshes serve as private working meshes of algorithms.
//
// Access by id is unchecked (ids come from the library's own code). Ids that come from files go
// through the checked push operations, which refuse a bad id with CEx before changing anything.
class CMeshUV : public CVal
{
public:
  // --- construction and copy
  // Empty arrays and the six children.
  CMeshUV();
  // A copy of the source's arrays with records pointing to the copy, and an empty error list.
  CMeshUV(const CMeshUV& other);
  ~CMeshUV() override;
  CVal* Clone() const override;
  // The node's children first, then the arrays; every record then points to this mesh and every
  // polygon's corner cache is emptied. The error list ends empty.
  virtual CMeshUV& operator=(const CMeshUV& other);

  // --- change reports and island look-ups (the whole mesh overrides them)
  // Estimated bytes of all records (the value-tree children are not counted).
  virtual unsigned int SizeInMem() const;
  // A vertex's UVW (3D) position is about to change. Nothing here.
  virtual void IncrementUVCoords(unsigned int vertexID);
  virtual void Increment3DCoords(unsigned int vertexID);
  // Every UVW position may have changed. Nothing here.
  virtual void IncrementUVCoords();
  // Island-local id of a primitive (kind PRIMTYPE_VERT, _EDGE, _TRI or _POLY), from the maps of the
  // last rebuild. A plain mesh has no islands: -1.
  virtual unsigned int GetPrimSubID(PRIMTYPES kind, unsigned int id) const;

  // --- counts and access (unchecked: id below the count)
  unsigned int GetVertsNB() const { return unsigned(m_Verts.size()); }
  unsigned int GetEdgesNB() const { return unsigned(m_Edges.size()); }
  unsigned int GetTrisNB() const { return unsigned(m_Tris.size()); }
  unsigned int GetPolysNB() const { return unsigned(m_Polys.size()); }
  // Sum of all polygons' corner counts.
  unsigned int GetPolyNodesNB() const;
  const CVertexUV& GetVert(unsigned int id) const { return m_Verts[id]; }
  CVertexUV& GetVert(unsigned int id) { return m_Verts[id]; }
  const CEdgeUV& GetEdge(unsigned int id) const { return m_Edges[id]; }
  CEdgeUV& GetEdge(unsigned int id) { return m_Edges[id]; }
  const CTriUV& GetTri(unsigned int id) const { return m_Tris[id]; }
  CTriUV& GetTri(unsigned int id) { return m_Tris[id]; }
  const CPolyUV& GetPoly(unsigned int id) const { return m_Polys[id]; }
  CPolyUV& GetPoly(unsigned int id) { return m_Polys[id]; }
  const std::vector<CEdgeUV>& GetEdges() const { return m_Edges; }
  std::vector<CEdgeUV>& GetEdges() { return m_Edges; }
  // First edge of vertex a's list with b at either end; -1 when none.
  unsigned int FindEdgeID(unsigned int a, unsigned int b) const;
  unsigned int PolyVertIDToVertID(CPolyVertID id) const;
  unsigned int PolyEdgeIDToEdgeID(CPolyEdgeID id) const;
  // The (polygon, loop position) of an edge, preferring a polygon that is not fill-in; none when
  // the edge has no triangle or only fill-in ones.
  CPolyEdgeID EdgeIDtoPolyEdgeID(unsigned int edgeID) const;
  // Primitives of a kind (1 vertices, 2 edges, 3 triangles, 4 polygons) holding every bit of
  // required (and, in the second form, none of excluded). CEx for the other kinds.
  unsigned int CountPrims(PRIMTYPES kind, unsigned int required) const;
  unsigned int CountPrims(PRIMTYPES kind, unsigned int required, unsigned int excluded) const;
  // Whether a u, v or w of any vertex is NaN.
  bool CoordsHasNAN() const;
  // Box of the UVW positions; with no vertex, prints an error line and returns the unset box.
  CBox3D CompBBox() const;
  const CTopoErrors& GetErrors() const;
  CTopoErrors& SetErrors();

  // --- topology
  // Steps the topology stamp (the stamp of "PolygonVertIDs") and the mesh node's stamp.
  void IncTopoVers();
  // Sorts every vertex's fan and rebuilds its triangle list (SortEdges then FillTris).
  void Upgrade();
  // Clears the error list, empties the arrays, steps the topology stamp.
  void FreeDatas();
  // Makes room for that many records, so a bulk build does not reallocate.
  void Reserve(std::size_t verts, std::size_t edges, std::size_t tris, std::size_t polys);
  // Makes room for a build from that many points and polygons with that many corners in all (an
  // n-gon gives n - 2 triangles; edges are at most the sides plus the diagonals). Untouched room
  // costs address space only.
  void ReserveForPolygons(std::size_t points, std::size_t corners, std::size_t polys);

  // --- building, unchecked: the arguments are ids of existing primitives
  // A vertex at position (UVW and 3D).
  unsigned int PushVert(const CVector3& position);
  // A copy of the record with its id and mesh replaced.
  unsigned int PushVert(CVertexUV record);
  // An edge from a to b (visible and frontier added). No search for an existing edge.
  unsigned int PushEdge(unsigned int a, unsigned int b, unsigned int properties);
  // A triangle over three edges forming the loop corner 0 -> 1 -> 2 -> 0. With fixOrientation it
  // is flipped when one of its edges then shows a bad orientation.
  unsigned int PushTri(unsigned int edge0, unsigned int edge1, unsigned int edge2, unsigned int polyID,
                       unsigned int properties, bool fixOrientation);
  // A polygon from its corner loop, triangulated in place; triangleIDs receives its triangles and
  // newEdgeIDs the edges made for it. -1 (and no change) when it cannot be triangulated; an
  // empty loop gives a polygon without edges.
  unsigned int PushPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties, bool fixOrientation,
                        CMVector<2u, unsigned int>& triangleIDs, CMVector<6u, unsigned int>& newEdgeIDs);
  // A polygon whose triangles are given as consecutive corner triples. CEx on a side shared with
  // another polygon's diagonal or with an edge that already has two triangles; what was pushed
  // before the throw stays (the caller discards the mesh).
  unsigned int PushPolyTriangulated(const CMVector<4u, unsigned int>& corners,
                                    const CMVector<6u, unsigned int>& triangleCorners, unsigned int properties);

  // --- building, checked: for ids that come from outside (importers). A bad id throws CEx before
  // anything changes; the other failures are those of the unchecked forms.
  unsigned int PushEdgeChecked(unsigned int a, unsigned int b, unsigned int properties);
  unsigned int PushTriChecked(unsigned int edge0, unsigned int edge1, unsigned int edge2, unsigned int polyID,
                              unsigned int properties, bool fixOrientation);
  unsigned int PushPolyChecked(const CMVector<4u, unsigned int>& corners, unsigned int properties,
                               bool fixOrientation, CMVector<2u, unsigned int>& triangleIDs,
                               CMVector<6u, unsigned int>& newEdgeIDs);
  unsigned int PushPolyTriangulatedChecked(const CMVector<4u, unsigned int>& corners,
                                           const CMVector<6u, unsigned int>& triangleCorners,
                                           unsigned int properties);

  // --- triangulation (const: the mesh is not changed)
  // Cuts a polygon given by its corner vertex ids: ear clipping in the polygon's plane, falling
  // back to TriangulateBestVariant when that fails or would duplicate an existing edge. On success
  // result holds n - 2 triplets of vertex ids whose edge references are existing edge ids, -1
  // (side to make) or a diagonal mark. False for fewer than 3 corners, a repeated corner, a corner
  // not below the vertex count, or when no variant is free of duplicate diagonals.
  bool Triangulate(const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result) const;
  // Tries every strip and fan of the polygon and keeps the one whose smallest angle is largest
  // (ties: the later). False (result untouched) when none is free of duplicate diagonals.
  bool TriangulateBestVariant(const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result) const;
  // Variant k (k < n: the zig-zag strip starting at corner k; else the fan around corner k - n)
  // into result with its smallest angle in score; answers whether a diagonal duplicates an edge.
  bool TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result,
                        const CMVector<4u, const CVector3*>& positions, double& score) const;

  // --- update functions of the computed children (given the child node)
  static void UpdatePolygonSizes(CVal* node);
  static void UpdatePolygonVertIDs(CVal* node);
  static void UpdateTriangleVertIDs(CVal* node);
  static void UpdateUVCoords(CVal* node);
  static void UpdateSelectedPolyEdgeIDs(CVal* node);

protected:
  // Entry id of a per-primitive map built at the last rebuild. A primitive pushed since has no entry:
  // CExBadArrayIndex instead of a read past the end.
  template <class T>
  static const T& CheckedAt(const std::vector<T>& map, unsigned int id)
  {
    if (id >= map.size())
      throw CExBadArrayIndex(id, static_cast<unsigned long long>(map.size()) - 1);
    return map[id];
  }

private:
  class CCornerEdges;

  void AddChildren();
  // FindEdgeID(a, b) for the building paths, searched from the end with fewer edges.
  unsigned int EdgeBetween(unsigned int a, unsigned int b) const;
  bool TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result,
                        const CMVector<4u, const CVector3*>& positions, double& score, CCornerEdges& edges) const;
  // The polygon record with its loop of side edges (corner i to corner i + 1).
  unsigned int AppendPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties);
  // Checks that every id is below count; CEx naming what is wrong otherwise.
  static void CheckIDs(const CMVector<4u, unsigned int>& ids, unsigned int count, const char* what,
                       const char* whats);
  static void CheckID(unsigned int id, unsigned int count, const char* what, const char* whats);
  // Polygon count for the polygon views: the length of "PolyIDToIslandIDs" (checked against the
  // polygon array).
  unsigned int ViewPolysNB() const;

  std::vector<CVertexUV> m_Verts;
  std::vector<CTriUV> m_Tris;
  std::vector<CEdgeUV> m_Edges;
  std::vector<CPolyUV> m_Polys;
  // The child holding the topology stamp and its position, found once instead of by path at every
  // push; looked up again when the child was replaced.
  CVal* m_TopoNode = nullptr;
  std::size_t m_TopoIndex = 0;
};

}
