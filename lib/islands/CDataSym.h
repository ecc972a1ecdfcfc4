#pragma once

#include "lib/core/CVal.h"

#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CSubMesh;
class CSubMeshPropSet;
class CSymPlane;

// The symmetry pairs of the mesh, the computed child "DataSym" of the whole mesh: one entry per
// global vertex id holding its mirror vertex (-1 for none, its own id on the plane). Recomputed at
// the first read after the polygons or a field of "SymPlane" changed; empty while the plane is
// disabled. Pairing is geometric ("SymPlane.EdgeID" -1: polygons matched by their mirrored
// centroids, then their corners) or topological (a walk from the seed edge "EdgeID" and its mirror
// "SymEdgeID"). The list may hold one-way entries; every query counts only mutual pairs (v -> m
// and m -> v).
//
// On top of the pairs it answers the mirrors of edges, triangles, polygons and islands, classes
// islands by symmetry, fits the UV mirror axis of an island, mirrors UV layouts and writes the
// symmetry property bits of vertices, edges and triangles.
class CDataSym : public CVal
{
public:
  // Symmetry class of an island.
  enum SYMTYPES : int {
    SYMTYPE_NONE = 0,     // not symmetric
    SYMTYPE_DISABLED = 1, // the mesh's symmetry plane is off
    SYMTYPE_SELF = 2,     // its own mirror: every mirror inside, at least one edge on the plane
    SYMTYPE_OTHER = 3,    // the mirror of another island: some mirror outside, no edge on the plane
  };

  // --- construction
  // An empty "ints" node (props "none") owned by mesh, with its dependencies on the mesh's
  // "PolygonVertIDs" and "SymPlane" fields. A null mesh leaves the node without owner; a mesh
  // that is no table raises CEx. The mesh is the parent link only: the caller adds the node.
  explicit CDataSym(CMultiMeshUV* mesh = nullptr);
  CDataSym(const CDataSym& other) = default;
  ~CDataSym() override;
  // A copy holding the same pair list, without parent.
  CVal* Clone() const override;

  // --- pairing
  // Recomputes the pair list from the owner mesh and its "SymPlane"; also sets vertex bit 0x800
  // (has a mutual mirror) on every vertex while the plane is on, and resets the entries of the
  // islands that are not symmetric. CEx without an owner mesh; the value tree's errors for
  // wrongly typed plane fields.
  void Update() override;
  // pairs becomes one entry per mesh vertex from the mirrored polygon centroids (one cell of a grid
  // over the mesh's 3D box is searched) and their nearest corners within "Threshold".
  static void ComputeVertPairsGeometryBased(const CMultiMeshUV& mesh, const CSymPlane& plane, std::vector<int>& pairs);
  // pairs becomes one entry per mesh vertex from a walk out of "EdgeID" and "SymEdgeID" (-1: the
  // seed edge lies on the plane), pairing neighbours in mirrored rotational order; when the walk
  // fails, the crossed orientation of the seed pair is tried once. A failed walk keeps what it
  // paired. CEx for "EdgeID" -1 and for an edge id that is not in the mesh.
  static void ComputeVertPairsTopoBased(const CMultiMeshUV& mesh, const CSymPlane& plane, std::vector<int>& pairs);
  // The pair list, brought up to date first.
  const std::vector<int>& GetVertPairIDs() const;

  // --- elementary queries on a pair list (as given by GetVertPairIDs)
  // The mutual mirror of a vertex, -1 when none or outside the list.
  static int GetSymVertID(const std::vector<int>& pairs, unsigned int vertexID);
  // The vertex is its own mirror.
  static bool IsOnSymPlane(const std::vector<int>& pairs, unsigned int vertexID);
  // The edge joining the mirrors of the edge's two vertices (the first in the first mirror's edge
  // list), -1 when either has no mirror or no edge joins them. Needs the owner mesh (CEx).
  int GetSymEdgeID(const std::vector<int>& pairs, unsigned int edgeID) const;
  // The class of an island (0, 2 or 3) from the list: every vertex needs a mutual mirror of the
  // same valence (real edges, diagonals not counted).
  static SYMTYPES Is3DGeometricalySymmetric(const std::vector<int>& pairs, const CSubMesh& island);
  // The class (0 to 3) from the island's mesh: 1 while its plane is off. A triangle set is
  // classed by the island it belongs to.
  static SYMTYPES Is3DGeometricalySymmetric(const CSubMesh& island);
  static SYMTYPES Is3DGeometricalySymmetric(const CSubMeshPropSet& set);

  // --- mirrors of larger elements (need the owner mesh, CEx otherwise)
  // The triangle made of the mirrors of the triangle's three edges; -1 when there is none.
  int GetSymTriID(const std::vector<int>& pairs, unsigned int triID) const;
  // The polygon whose loop is made of the mirrors of the polygon's loop edges; -1 when none.
  int GetSymPolyID(const std::vector<int>& pairs, unsigned int polyID) const;
  // The island holding the mirror of the island's first polygon; -1 for an island without
  // polygons. CCodeEx "Symmetry problem" when that polygon has no mirror.
  int GetSymSubMeshID(const std::vector<int>& pairs, const CSubMesh& island) const;

  // --- UV mirroring
  // Writes the island's UV mirror axis into plane: "Normal" (1, 0, 0) and "Point" the mean UVW of
  // the island's vertices on the plane, or (uPos, 0, 0) when it has none (the answer is then
  // false).
  static bool ComputeSymmetryPlaneUV(const CSubMesh& island, CSymPlane& plane, double uPos);
  // Mirrors UVs across the island's UV axis. Its own mirror (class 2): first-half and on-plane
  // vertices drive their mirrors, on-plane vertices are put on the axis, and a pinned vertex moves
  // only with a pinned mirror; answers -1. The mirror of another island (class 3): that island
  // takes the reflected layout of this one (keeping the centre of its UV box when
  // "SymPlane.LocalMode" is on); answers that island's id. Any other class: -1, nothing changed.
  // A triangle set works on the island it belongs to.
  static int ApplySymmetry(CSubMesh& island);
  static int ApplySymmetry(CSubMeshPropSet& set);

  // --- property bits
  // Rewrites the symmetry bits of every island from the pairs: triangles 0x20 first half, 0x80
  // second half, 0x100 straddling polygon; vertices and edges 0x100 / 0x2000 touching the first
  // half, 0x200 / 0x4000 only the second, 0x400 / 0x8000 on the plane. A mesh built from one half
  // of a selection ("CreationInfo.Mode" bit 1) inherits the bits of its parent mesh's polygons
  // instead. CEx when the node belongs to no mesh.
  void UpdatePropertyFlags();
  // Whether UpdatePropertyFlags on this mesh can only take bits off (its plane is off and it is
  // no half copy); the bits it may take off from vertices, edges and triangles then go to the
  // arguments.
  static bool OnlyClearsPropertyFlags(const CMultiMeshUV& mesh, unsigned int& verts, unsigned int& edges,
                                      unsigned int& tris);

private:
  // The owner mesh (the parent link); CEx without one.
  const CMultiMeshUV& Mesh() const;
  // The classification and fill of one island (Update's steps for UpdatePropertyFlags).
  void ClassifyHalves(CMultiMeshUV& mesh, const CSymPlane& plane, const std::vector<int>& pairs, CSubMesh& island) const;
  static void InheritPropertyFlags(CMultiMeshUV& mesh);
  // Takes the half and plane bits off every element of the islands (no island is symmetric).
  static void ClearPropertyFlags(CMultiMeshUV& mesh);
};

}
