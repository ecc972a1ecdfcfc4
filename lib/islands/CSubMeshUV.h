#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CMVector.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/core/PrimTypeNames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTransform;
class CVertexUV;
class CEdgeUV;
class CTriUV;
class CPolyUV;

// One island: a maximal set of triangles connected across interior edges (edges with exactly two
// triangles). The island holds no geometry: it lists the global ids of its vertices, edges and
// polygons (the position in a list is the island-local id), reaches its triangles through the
// whole mesh's triangle group of the island, knows its border loops and its opening, and carries
// a property word. Islands live under "Mesh.Islands" as "0", "1", ... and are rebuilt as a whole
// by the mesh after every topology change (CMultiMeshUV::Upgrade).
//
// Children, in order (props "none"):
//   "UVCoords", "3DCoords"   doubles, stay empty: their stamps are the island's UV and 3D stamps
//   "TopoStable"             table kept across cut and weld (pack settings under "Pack")
//     "Selected", "Visible"  bool, computed at every read from property bits 2 and 1
//   "Cache"                  table, free room for per-island results of operations
//   measures                 "BBox3D", "TrisArea3D", "Area3D", "BBoxUV", "TrisAreaUV", "AreaUV",
//                            "TrisS", "PolysS", "Stretch", "ADMin_ADMax_AQS_AQP", "Genus" (ints
//                            "Euler", "EulerHoles", "Genus"), "PolyIDs": computed values with their
//                            dependencies on the two stamps; the island measures compute them.
//
// Local and global ids are used without range checks unless stated; the look-ups in the whole
// mesh's maps answer CExBadArrayIndex for a global id the last rebuild did not see.
class CSubMesh : public CVal
{
  // The whole mesh's partial rebuild after a cut or weld renumbers kept islands and follows their
  // moved records in place.
  friend class CMultiMeshUV;
  friend class CMeshRegionRecord;

public:
  // Island property bits.
  enum PROPERTIES : unsigned int {
    PROPERTY_VISIBLE = 0x1,
    PROPERTY_SELECTED = 0x2,
    PROPERTY_HIGHLIGHTED = 0x4,
    PROPERTY_CUT_WELDED = 0x8, // touched by a cut or weld since its UVs were last recomputed
    PROPERTY_ISOLATED = 0x10,  // hidden by an isolation
  };

  // --- construction, copy, import
  // An empty island: id -1, property word 1, the children above. A given parent must be a table
  // (CEx otherwise); the parent link is set but the island is not added there.
  explicit CSubMesh(CVal* parent = nullptr);
  // Copies the tree part, the id lists, the border data, the id and the property word; no parent
  // and no cached mesh.
  CSubMesh(const CSubMesh& other);
  ~CSubMesh() override;
  CVal* Clone() const override;
  // As the copy, but keeps the target's parent and cached mesh.
  virtual CSubMesh& operator=(const CSubMesh& other);
  // Sets the island id and copies the three global id lists (their order fixes the local ids).
  void Import(const unsigned int& id, const std::vector<unsigned int>& verts, const std::vector<unsigned int>& edges,
              const std::vector<unsigned int>& polys);
  // Bytes of the id lists and border data.
  std::uint64_t SizeInMem() const;

  // --- identity and mesh
  unsigned int GetID() const { return m_ID; }
  // The whole mesh, found once through the parent chain (island -> "Islands" -> mesh) and kept.
  // CEx when the island has no parent, or its grandparent is no whole mesh.
  const CMultiMeshUV& GetMeshUV() const;
  CMultiMeshUV& GetMeshUV();

  // --- elements by local id
  unsigned int GetVertsNB() const { return unsigned(m_VertSubIDToGlobID.size()); }
  unsigned int GetEdgesNB() const { return unsigned(m_EdgeSubIDToGlobID.size()); }
  unsigned int GetPolysNB() const { return unsigned(m_PolySubIDToGlobID.size()); }
  virtual unsigned int GetTrisNB() const;
  const CVertexUV& GetVert(unsigned int k) const;
  CVertexUV& GetVert(unsigned int k);
  const CEdgeUV& GetEdge(unsigned int k) const;
  CEdgeUV& GetEdge(unsigned int k);
  const CPolyUV& GetPoly(unsigned int k) const;
  CPolyUV& GetPoly(unsigned int k);
  virtual CTriUV& GetTri(unsigned int k);
  virtual const CTriUV& GetTri(unsigned int k) const;
  unsigned int GetVertGlobID(unsigned int k) const { return m_VertSubIDToGlobID[k]; }
  unsigned int GetEdgeGlobID(unsigned int k) const { return m_EdgeSubIDToGlobID[k]; }
  unsigned int GetPolyGlobID(unsigned int k) const { return m_PolySubIDToGlobID[k]; }
  unsigned int GetTriGlobID(unsigned int k) const;
  // The global id lists, one entry per local id.
  const std::vector<unsigned int>& GetVertSubIDToGlobID() const { return m_VertSubIDToGlobID; }
  const std::vector<unsigned int>& GetEdgeSubIDToGlobID() const { return m_EdgeSubIDToGlobID; }
  const std::vector<unsigned int>& GetPolySubIDToGlobID() const { return m_PolySubIDToGlobID; }

  // --- global to local (from the whole mesh's maps, whatever island holds the element; -1 when
  // the element is on no island)
  virtual unsigned int GetTriSubIDFromGlobID(unsigned int g) const;
  virtual unsigned int GetVertSubIDFromGlobID(unsigned int g) const;
  virtual unsigned int GetEdgeSubIDFromGlobID(unsigned int g) const;
  virtual unsigned int GetPolySubIDFromGlobID(unsigned int g) const;
  // Whether the maps give this island for the element.
  virtual bool IsTriIDOnSubMesh(unsigned int g) const;
  virtual bool IsVertIDOnSubMesh(unsigned int g) const;
  virtual bool IsEdgeIDOnSubMesh(unsigned int g) const;
  virtual bool IsPolyIDOnSubMesh(unsigned int g) const;
  // Local id of global edge g when the edge is on this island, NO_PRIM_ID otherwise (g may be
  // NO_PRIM_ID).
  unsigned int GetEdgeSubIDIfOn(unsigned int g) const
  {
    return g == NO_PRIM_ID || !IsEdgeIDOnSubMesh(g) ? NO_PRIM_ID : GetEdgeSubIDFromGlobID(g);
  }
  // out becomes the global triangle ids around local vertex k.
  virtual void GetVertCtdTriIDs(unsigned int k, CMVector<6u, unsigned int>& out) const;
  // A real island holds every triangle of its vertices and edges: true.
  virtual bool IsComplete() const { return true; }
  virtual const CSubMesh& GetRealSubMesh() const { return *this; }
  virtual CSubMesh& GetRealSubMesh() { return *this; }

  // Whether a vertex of this island is also a corner of another island's triangle, as the island
  // rebuild that made this record found it: 1 yes, 0 no, -1 not known (a record made otherwise).
  // Kept through copies; the search for the islands a cut or weld reaches walks only islands not
  // known to share none.
  int SharesVertex() const { return m_SharesVertex; }

  // --- property word
  unsigned int GetProperties() const { return m_Properties; }
  // OR in / clear the bits; each answers whether all of them were set before.
  bool SetProperty(unsigned int bits);
  bool UnSetProperty(unsigned int bits);
  bool HasProperty(unsigned int bits) const { return (m_Properties & bits) == bits; }
  // "TopoStable.Pack.Locked" enabled: false when absent, the bool's value, true for another type.
  bool IsLocked() const;

  // --- property-filtered id collections: elements in local order whose property word holds every
  // bit of mask (0 takes all; polygons through CPolyUV::HasProperty). With clear the output is
  // emptied first, otherwise the ids are added.
  void GetVertSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetVertSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetEdgeSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetEdgeSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetTriSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetTriSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetVertIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetVertIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetEdgeIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetEdgeIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetTriIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetTriIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  void GetPolyIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetPolyIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;
  // out becomes the global vertex ids of the visible (with selectedToo: visible and selected)
  // primitives of one kind: an edge gives vertex 0 then 1, a triangle its corners, a polygon its
  // corners in loop order, an island every vertex; other kinds nothing. Repeats are kept.
  void GetVertIDsFromActivePrimitives(std::vector<unsigned int>& out, PRIMTYPES type, bool selectedToo) const;
  // Number of vertices, edges, triangles or polygons holding every bit of mask (and, in the
  // second form, none of excluded). CEx for the island, default and unknown kinds.
  unsigned int CountPrims(PRIMTYPES type, unsigned int mask) const;
  unsigned int CountPrims(PRIMTYPES type, unsigned int mask, unsigned int excluded) const;

  // --- borders and opening (an island edge with one triangle is a border; with two of which one
  // is a fill-in triangle, a virtual border)
  // Recomputes the start edge of every border loop (its lowest local edge id), ascending.
  virtual void UpdateStartFrontierEdgeSubIDs();
  virtual const std::vector<unsigned int>& GetStartFrontierEdgeSubIDs() const { return m_StartFrontierEdgeSubIDs; }
  // out becomes the local edge ids of the loop through start, beginning with start.
  void GetFrontierEdgeSubIDs(unsigned int start, std::vector<unsigned int>& out) const;
  // Perimeter of the loop through start: UV lengths when uv is not 0, 3D lengths when it is.
  virtual double Integrate(unsigned int start, unsigned int uv) const;
  // The start edge whose loop is longest in 3D (the first of equal ones); -1 for an empty list.
  virtual unsigned int FindOpeningEdgeSubID(const std::vector<unsigned int>& starts) const;
  // Local vertex ids of the opening loop in walk order (empty for a closed island).
  virtual const std::vector<unsigned int>& GetVertsOnOpening() const { return m_FrontierVertSubIDs; }
  // The opening has at least three vertices.
  virtual bool IsOpen() const { return m_FrontierVertSubIDs.size() >= 3; }
  virtual bool IsEdgeFrontier(unsigned int k) const;
  virtual bool IsEdgeVirtualFrontier(unsigned int k) const;
  virtual bool IsInteriorVertex(unsigned int k) const;
  // Flat and open: the (u, v) of the opening's vertices in walk order; otherwise the four corners
  // of "BBoxUV" (CExBadType when it is not a box).
  virtual std::vector<CVector2> GetOutline() const;
  // Builds the border data after Import; with fillHoles every border loop of more than two vertices
  // but the opening is closed by a fill-in polygon pushed on the mesh and registered in its maps
  // under this island.
  virtual void Upgrade(bool fillHoles);

  // --- coordinates and geometry
  // Step the island's UV or 3D stamp (the children "UVCoords" and "3DCoords").
  virtual void IncUVCoordsVers();
  virtual void Inc3DCoordsVers();
  // Every vertex's UVW becomes t applied to it (through the UVW setter). A kept answer on its own
  // overlaps follows a map of the plane that keeps the island's figure (KeepOwnOverlapThrough).
  void Transform(const CTransform& t);
  void Copy3DToUV();
  void CopyUVTo3D();
  // Every W exactly 0 (a NaN W is not flat).
  bool IsFlat() const;
  // IsFlat kept per UV stamp and vertex count: for readers of a published mesh (the interface), where
  // every UV write has stepped the stamp. A task that writes UVs and steps the stamp later asks IsFlat.
  // One thread at a time, as for the tree.
  bool IsFlatAtStamp() const;
  bool UVWHasNAN() const;
  // Some edge carries the horizontal or vertical constraint bit.
  bool HasAbsoluteOrientationConstrains() const;
  // Area of local triangle k with corner positions taken from coords (indexed by local vertex id).
  double GetTriArea(const std::vector<CVector3>& coords, unsigned int k) const;
  // coords[vertex 1] - coords[vertex 0] of local edge k.
  CVector3 GetEdgeVector(const std::vector<CVector3>& coords, unsigned int k) const;
  // Sum of the polygons' corner counts.
  unsigned int GetPolyNodesNB() const;
  // Box of the UVW positions, computed now; unset without vertices.
  CBox3D GetBBox() const;
  // Box of the 3D positions, computed now (not the cached "BBox3D"); unset without vertices.
  CBox3D GetBBox3D() const;

  // --- answers kept for the UVs as they are
  // Whether two of the island's polygons overlap in UV, as last kept for the UVs it has now: none
  // when a vertex moved since, or nothing was kept. Kept under "Cache.OwnOverlap" with the UV stamp
  // and the vertex count, so a rebuilt or renumbered island never reads another's answer.
  std::optional<bool> KnownOwnOverlap() const;
  void KeepOwnOverlap(bool overlapping);
  // After the island's UVs went through t: keeps `before` (the answer known before the move) when
  // t maps the plane onto itself without folding it flat and without reading W (a move, turn,
  // mirror, scale or shear: which polygons overlap is unchanged, up to rounding at touching
  // corners); otherwise nothing.
  void KeepOwnOverlapThrough(std::optional<bool> before, const CTransform& t);

  // --- diagnostics
  std::string GetStrInfos() const;
  // Writes the island as an OBJ-like text file (positions from xyz / uvw when given). CEx when the
  // file cannot be opened.
  void ExportOBJFile(const std::string& path, const std::vector<CVector3>* xyz,
                     const std::vector<CVector3>* uvw) const;

  // --- update functions of the computed children (given the child)
  static void UpdateSelected(CVal& node);
  static void UpdateVisible(CVal& node);
  // The measures. Each writes its child through the typed setter (CExBadType with an empty name
  // when a script left another type there) from the island's positions; areas and stretches per
  // local triangle ("PolysS" per entry of "PolyIDs"), stretch as NGeoTopo::PolygonTools::S of UV
  // over 3D area, signed in UV only for a flat island.
  static void UpdateBBox3D(CVal& node);
  static void UpdateTrisArea3D(CVal& node);
  static void UpdateArea3D(CVal& node);
  static void UpdateBBoxUV(CVal& node);
  static void UpdateTrisAreaUV(CVal& node);
  static void UpdateAreaUV(CVal& node);
  // Brings "TrisAreaUV" of every island given up to date, as many reads would, the small islands
  // measured side by side on the workers (a group's first "AreaUV" after a load asks all of them).
  static void RefreshTrisAreaUV(const std::vector<CSubMesh*>& islands);
  static void UpdateTrisS(CVal& node);
  static void UpdatePolysS(CVal& node);
  static void UpdateStretches(CVal& node);
  static void UpdateAngularDisto(CVal& node);
  // On the "Genus" table: "Euler" = V + F - E (fill-in polygons counted), "EulerHoles" without
  // them, "Genus" = (2 - "Euler" - border loops) / 2 truncated; diagonals are not edges here.
  static void UpdateGenus(CVal& node);
  // Global ids of the polygons that are not fill-in polygons, in local order.
  static void UpdatePolyIDs(CVal& node);

protected:
  // For sub-meshes that fill their own lists.
  std::vector<unsigned int>& SetVertSubIDToGlobID() { return m_VertSubIDToGlobID; }
  std::vector<unsigned int>& SetEdgeSubIDToGlobID() { return m_EdgeSubIDToGlobID; }
  std::vector<unsigned int>& SetPolySubIDToGlobID() { return m_PolySubIDToGlobID; }

private:
  void AddChildren();
  // Local id of the edge that follows local edge k on its border loop. CCodeEx when the next edge
  // is not on this island.
  unsigned int NextBorderEdge(unsigned int k) const;
  // The loop through start as local edge ids; CCodeEx when the walk does not come back to start.
  void WalkLoop(unsigned int start, std::vector<unsigned int>& out) const;
  // Lists the start edges as UpdateStartFrontierEdgeSubIDs does and returns every loop's edges
  // in walk order, one loop after another (ends: the end of each in walked).
  // interior: when given, one flag per local edge, set for an edge of two triangles (read instead
  // of the edge records).
  void WalkBorderLoops(std::vector<unsigned int>& walked, std::vector<std::size_t>& ends,
                       const unsigned char* interior = nullptr);
  // Upgrade with the interior flags of the edges given (see WalkBorderLoops).
  void UpgradeBorders(bool fillHoles, const unsigned char* interior);
  // Closes one border loop (global vertex ids in walk order) with a fill-in polygon.
  void FillHole(const std::vector<unsigned int>& loopVertIDs);

  mutable CMultiMeshUV* m_MeshUV = nullptr;
  unsigned int m_ID = 0xFFFFFFFFu;
  std::vector<unsigned int> m_VertSubIDToGlobID;
  std::vector<unsigned int> m_EdgeSubIDToGlobID;
  std::vector<unsigned int> m_PolySubIDToGlobID;
  std::vector<unsigned int> m_FrontierVertSubIDs;
  std::vector<unsigned int> m_StartFrontierEdgeSubIDs;
  unsigned int m_Properties = PROPERTY_VISIBLE;
  signed char m_SharesVertex = -1;
  // IsFlatAtStamp's answer: stamp in the low 32 bits, vertex count in bits 32-61, the answer in bit
  // 62, bit 63 set once known. Not copied: a copy may read other records.
  mutable std::uint64_t m_FlatAtStamp = 0;
};

}
