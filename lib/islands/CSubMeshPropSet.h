#pragma once

#include "lib/islands/CSubMeshUV.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMultiMeshUV;

// An island record over any connected set of triangles: the selected polygons of an island, the
// polygons under a brush. It answers the island's queries in its own local ids, so that code
// written for islands (solvers, measures) runs on a part of one. Its triangles are listed
// explicitly, its global-to-local look-ups come from hash maps of its own, and its borders are
// where the set ends (not only the mesh's borders), found by a walk of its own.
//
// The set is registered with its whole mesh for its whole life, so that the mesh steps the set's
// "UVCoords" and "3DCoords" stamps when one of its vertices moves and the measures follow. Its
// island id is -1. Upgrade, FindOpeningEdgeSubID, Integrate and GetOutline are not available on a
// set (CCodeEx "Not implemented"); GetFrontierEdgeSubIDs and GetStrInfos serve islands only.
class CSubMeshPropSet : public CSubMesh
{
public:
  // --- construction, copy, import
  // An empty set with parent (a table whose parent is the whole mesh, as the mesh's "Islands"),
  // registered with that mesh. CEx when the parent chain leads to no whole mesh (nothing is
  // registered then).
  explicit CSubMeshPropSet(CVal* parent);
  // A copy of the lists and maps without parent; it is registered with no mesh, so moves of its
  // vertices leave its stamps alone.
  CSubMeshPropSet(const CSubMeshPropSet& other);
  // Unregisters from the mesh (when that mesh still exists).
  ~CSubMeshPropSet() override;
  // A copy as above.
  CVal* Clone() const override;
  // The island part's assignment, then the set's lists, maps and opening; stays registered once
  // with its own mesh.
  CSubMeshPropSet& operator=(const CSubMeshPropSet& other);
  using CSubMesh::operator=;
  // Fills the set: the triangle list becomes tris (global ids, the position is the local id),
  // verts, edges and polys the island's global id lists; each map is rebuilt from its list (an id
  // listed twice keeps its last position). CEx for an id that is not in the mesh (nothing
  // changed).
  void Import(const std::vector<unsigned int>& tris, const std::vector<unsigned int>& verts,
              const std::vector<unsigned int>& edges, const std::vector<unsigned int>& polys);
  // The mesh forgets its sets when it goes; the set then has nothing to unregister from.
  void ForgetMeshUV() { m_RegisteredMesh = nullptr; }

  // --- sets from triangles
  // Splits the triangles (global ids; repeats and ids outside the mesh are ignored) into groups
  // connected across edges with exactly two triangles, both in the list, seeded at the smallest
  // id left. Answers a table of sets "0", "1", ... in seed order, each with the mesh's "Islands"
  // as parent and its vertices, edges and polygons in order of first appearance over its
  // triangles' corners, edges and polygon.
  static CRef SplitIntoSets(CMultiMeshUV& mesh, const std::vector<unsigned int>& triIDs);

  // --- id translation and elements (hash look-ups; -1 for an element outside the set)
  unsigned int GetTriSubIDFromGlobID(unsigned int g) const override;
  unsigned int GetVertSubIDFromGlobID(unsigned int g) const override;
  unsigned int GetEdgeSubIDFromGlobID(unsigned int g) const override;
  unsigned int GetPolySubIDFromGlobID(unsigned int g) const override;
  bool IsTriIDOnSubMesh(unsigned int g) const override;
  bool IsVertIDOnSubMesh(unsigned int g) const override;
  bool IsEdgeIDOnSubMesh(unsigned int g) const override;
  bool IsPolyIDOnSubMesh(unsigned int g) const override;
  unsigned int GetTrisNB() const override { return unsigned(m_TriSubIDToGlobID.size()); }
  CTriUV& GetTri(unsigned int k) override;
  const CTriUV& GetTri(unsigned int k) const override;
  // Global triangle id of each local triangle.
  const std::vector<unsigned int>& GetTriSubIDToGlobID() const { return m_TriSubIDToGlobID; }
  // The island's forms reach triangles through the island id, which a set lacks: called on a set
  // (not through a CSubMesh reference) these answer from the set's own list.
  unsigned int GetTriGlobID(unsigned int k) const { return m_TriSubIDToGlobID[k]; }
  void GetTriIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const;
  void GetTriIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const;

  // --- the island the set belongs to
  // The island holding the set's first triangle. CCodeEx "CSubMeshPropSet Contains no triangles"
  // for an empty set.
  const CSubMesh& GetRealSubMesh() const override;
  CSubMesh& GetRealSubMesh() override;
  // As many vertices and triangles as that island.
  bool IsComplete() const override;
  // That island is open, or the set is a part of it.
  bool IsOpen() const override;

  // --- borders of the set
  // Local edge k has at most one triangle, or one of its first two triangles is outside the set.
  bool IsEdgeFrontier(unsigned int k) const override;
  // Not a set border, and its first (else second) triangle is a fill-in triangle.
  bool IsEdgeVirtualFrontier(unsigned int k) const override;
  // Interior in the mesh and every triangle around it in the set.
  bool IsInteriorVertex(unsigned int k) const override;
  // Some triangle around local vertex k is outside the set.
  bool IsOnSetLimit(unsigned int k) const;
  // out becomes the global ids of the set's triangles around local vertex k, in the vertex's order.
  void GetVertCtdTriIDs(unsigned int k, CMVector<6u, unsigned int>& out) const override;
  // loops becomes the border loops of the set, each a list of global edge ids walked from its
  // first edge; refreshes the start edges. CCodeEx "Problem in SubMeshPropset" when a border edge
  // has no triangle in the set or is missing from its end vertex's edge list.
  void UpdateStartFrontierEdgeSubIDs(std::vector<std::vector<unsigned int>>& loops) const;
  using CSubMesh::UpdateStartFrontierEdgeSubIDs;
  // The local id of the first edge of every border loop, recomputed at every call.
  const std::vector<unsigned int>& GetStartFrontierEdgeSubIDs() const override;
  // Local ids of the vertices of the longest border loop in 3D (the first of equal ones), from the
  // vertex between its first and second edge on; computed at the first call and kept for the
  // set's life. CCodeEx "Problem in SubMeshPropset subfrontier" when two consecutive edges of that
  // loop share no vertex.
  const std::vector<unsigned int>& GetVertsOnOpening() const override;

  // --- not available on a set: CCodeEx "Not implemented"
  void Upgrade();
  void Upgrade(bool fillHoles) override;
  unsigned int FindOpeningEdgeSubID(const std::vector<unsigned int>& starts) const override;
  double Integrate(unsigned int start, unsigned int uv) const override;
  std::vector<CVector2> GetOutline() const override;

private:
  void Register();
  void Unregister();
  // Whether the global triangle is in the set.
  bool HasTri(unsigned int g) const { return m_TriMap.count(g) != 0; }

  std::vector<unsigned int> m_TriSubIDToGlobID;
  mutable std::vector<unsigned int> m_OpeningVertSubIDs;
  mutable bool m_OpeningComputed = false;
  mutable std::vector<unsigned int> m_StartEdgeSubIDs;
  std::unordered_map<unsigned int, unsigned int> m_VertMap;
  std::unordered_map<unsigned int, unsigned int> m_EdgeMap;
  std::unordered_map<unsigned int, unsigned int> m_TriMap;
  std::unordered_map<unsigned int, unsigned int> m_PolyMap;
  // The mesh this set registered with, null when none (a copy, or after the mesh went).
  CMultiMeshUV* m_RegisteredMesh = nullptr;
};

}
