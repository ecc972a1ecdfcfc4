#pragma once

#include "lib/core/CBox3D.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/core/CMVector.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/core/CBigArrayAllocator.h"
#include "lib/core/CPrimIDs.h"
#include "lib/mesh/CTopoError.h"
#include "lib/mesh/CTriUV.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/core/PrimTypeNames.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class CProgress;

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
  const CBigArray<CEdgeUV>& GetEdges() const { return m_Edges; }
  CBigArray<CEdgeUV>& GetEdges() { return m_Edges; }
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
  // Upgrade in two halves: PlanFans reads the records only (so it may run beside other readers of
  // them, while nothing writes them), and Upgrade(plan) writes the vertices from it. A null plan
  // leaves the sort to the record walk; a plan fits the records as they were when it was made.
  struct SFanPlan;
  std::shared_ptr<SFanPlan> PlanFans() const;
  void Upgrade(const std::shared_ptr<SFanPlan>& plan);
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

  // --- removal. Ids stay dense: removing a record moves the last one of its array into the freed
  // slot and rewrites every reference to it (edges and triangles of a moved vertex, triangles,
  // polygon loops, vertex lists and sister of a moved edge, edges and vertex triangle lists of a
  // moved triangle, triangles of a moved polygon). The ids given must be valid.
  // One removal as the arrays saw it: the freed slot id and the old id of the record moved into
  // it (-1 when the removed record was the last one).
  struct SRemoval
  {
    PRIMTYPES kind;
    unsigned int id;
    unsigned int movedFrom;
  };
  // While a log is set, every removal below is appended to it, so a caller keeping ids of its own
  // can follow the moves. The caller owns the log and sets nullptr when done; copies never take it.
  void SetRemovalLog(std::vector<SRemoval>* log) { m_RemovalLog = log; }
  // While set, told of every existing record an edit is about to change or remove, before it
  // does (records pushed since need no word): an undo record keeps what only those were. The cut,
  // the weld, the removals and the fan sorts tell it; the caller owns it, copies never take it.
  class IWriteLog
  {
  public:
    virtual ~IWriteLog() = default;
    virtual void Writes(PRIMTYPES kind, unsigned int id) = 0;
  };
  void SetWriteLog(IWriteLog* log) { m_WriteLog = log; }
  IWriteLog* GetWriteLog() const { return m_WriteLog; }
  void NoteWrite(PRIMTYPES kind, unsigned int id)
  {
    if (m_WriteLog != nullptr)
      m_WriteLog->Writes(kind, id);
  }
  // Removes a vertex without edges; CCodeEx when it still has one. Does not step the topology stamp.
  void DelVert(unsigned int vertexID);
  // Removes an edge without triangles (CCodeEx otherwise), with deleteVertices also its ends left
  // without edges; its sister loses the link. Answers the old id of the edge moved into its slot,
  // -1 when it was the last one.
  unsigned int DelEdge(unsigned int edgeID, bool deleteVertices);
  // Removes a triangle, with deleteEdges also its edges left without triangles (deleteVertices is
  // handed on). Its polygon is not updated: use DelPoly for whole faces. Answers the old id of the
  // moved triangle, or -1.
  unsigned int DelTri(unsigned int triID, bool deleteEdges, bool deleteVertices);
  // Removes a polygon, its triangles and the edges and vertices no remaining triangle needs.
  void DelPoly(unsigned int polyID);
  // Tombstones: the record keeps its slot with id -1 (an edge leaves its vertices' lists, a
  // triangle its edges' lists and its polygon). Meant for private meshes that are discarded or
  // rebuilt (edge collapse).
  void UnRefVert(unsigned int vertexID);
  void UnRefEdge(unsigned int edgeID);
  void UnRefTri(unsigned int triID);

  // --- seams and merges (bare topology: no islands, maps or error list)
  // Opens a seam along every listed edge with two triangles that is not a diagonal: the second
  // triangle gets a new sister edge, then the ends whose fans came apart are split (VertexSplit).
  // CEx "... (t-error)" / "... (p-error)" when a triangle or polygon does not hold the edge; that is
  // checked for the whole list before anything changes.
  void Cut(const std::vector<unsigned int>& edgeIDs);
  // Closes seams: every listed edge with one triangle and a sister takes over the sister's triangle
  // (lower id wins when both are listed); the sister side's vertices are merged into this side's and
  // the edges and vertices left unused are removed.
  void Weld(const std::vector<unsigned int>& edgeIDs);
  // Gives every fan of edges around each listed vertex (edges joined through triangles) its own
  // vertex: the first fan keeps the vertex, further fans get copies (positions, properties)
  // appended. The vertices' triangle lists are shared out with the fans.
  void VertexSplit(const std::vector<unsigned int>& vertexIDs);
  // Merges the end removedVertexID of an edge into its other end, for simplification of private
  // triangle meshes: the removed vertex, the edge, its triangles and the collapsed sides become
  // tombstones; polygon loops, vertex triangle lists and the topology stamp are not updated. CCodeEx
  // for a tombstoned edge or a vertex that is not its end, CEx for a triangle with a tombstoned
  // side, both before any change. Answers true; flag is only handed on to nested collapses.
  bool CollapseEdge(unsigned int edgeID, unsigned int removedVertexID, bool flag);

  // --- selection steps over visible triangles (bit 0x1), selected meaning bit 0x2
  // Unselected triangles in the triangle lists of the selected triangles' corners (needs the fans
  // rebuilt, Upgrade); a triangle may be listed more than once.
  std::vector<unsigned int> PolySelectionGrow() const;
  // Selected triangles on the rim of the selection: a side on a border (bit 0x08 or 0x20) or a
  // visible unselected neighbour.
  std::vector<unsigned int> PolySelectionUnGrow() const;

  // --- checks and diagnostics
  // Appends a fatal record to the error list for every inconsistency of edges, triangles,
  // polygons and, with checkVertices, vertices (whose triangle lists Upgrade fills). Never throws
  // for what it finds; the caller decides whether the list blocks the mesh.
  void CheckTopology(bool checkVertices);
  // CheckTopology(false) after an edit that changed records only at the listed vertices (their
  // edges, and the triangles and polygons of those edges): when the whole check had found nothing
  // before the edit (cleanBefore, IsTopologyCheckedClean then), it reads only the records near
  // them and finds the same records, in the same order, as the whole check; otherwise it is the
  // whole check.
  void CheckTopologyAround(const std::vector<unsigned int>& vertIDs, bool cleanBefore);
  // Whether CheckTopology(false) found nothing on the current topology (any push drops it).
  bool IsTopologyCheckedClean() const { return m_TopologyClean; }
  // Whether every vertex's fan is as SortEdges leaves it and no push came since.
  bool AreFansSorted() const { return m_FansSorted; }
  // Text report of broken internal invariants, one block per problem; empty when all hold.
  // Tombstones are skipped.
  virtual std::string InvariantTest() const;
  // Writes the triangles (3D positions as "v", UVW as "vt", faces 1-based) and a dump of every live
  // record as comments to a text file, for inspection; nothing when the file cannot be opened.
  void ExportTriangulatedInOBJ(const std::string& path) const;

  // --- import and repair. Point ids and corner ids come from files: every one is checked
  // (CEx naming the polygon) before the mesh is touched.
  // Builds the mesh from points (vertex id = point id) and polygons (corner loops of point ids),
  // repairing on the way: polygons sharing non-continuous borders are pulled apart, polygons that
  // cannot be triangulated are separated, triangle orientations are made uniform and what is left
  // unconnected is removed; every problem is recorded in the error list. Answers 0. Throws a copy
  // of the list (CTopoErrors) when it blocks the mesh: the mesh then holds the partial build for
  // the caller's report only and must be discarded. Any other failure empties the mesh. Progress:
  // the repair of borders in a child span of 0.1, polygons from 0.3 to 0.6, then 0.6.
  struct SImportPlan;
  int Import(CProgress& progress, const std::vector<CVector3>& points,
             const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan = nullptr);
  // What Import works out from a clean triangle file's two lists alone, before any record is made:
  // the proof that the file is clean and the lists the records get. Only the two lists are read, so
  // it may be made on any thread, ahead of the import. Import takes it (consuming its lists) only
  // for the very lists it was made from, still holding what they held then; given anything else it
  // does the work itself.
  static std::shared_ptr<SImportPlan> PlanImport(const std::vector<CVector3>& points,
                                                 const std::vector<CMVector<4u, unsigned int>>& polygons);
  // Builds the mesh from points, polygons and their triangulation (3 (n - 2) point ids per polygon
  // of n corners, polygon after polygon). Refuses with CEx anything that is not a clean manifold
  // (a point used by no triangle and a point whose triangles form two fans included); the mesh is
  // then unchanged. Answers 0. The progress node is not used.
  int ImportTriangulated(CProgress& progress, const std::vector<CVector3>& points,
                         const std::vector<CMVector<4u, unsigned int>>& polygons,
                         const std::vector<int>& triangleCorners);
  // Makes the triangle orientation agree within each piece connected across two-triangle edges:
  // the piece's lowest triangle id decides (breadth-first; where no orientation exists, as on a
  // Moebius strip, the triangle reached first decides and one disagreement stays).
  void UniformizeTrisOrient();
  // Splits every edge with more than two triangles, or two of opposite orientation, into one edge
  // per fan (NTopo::NonManifoldTriGroups), recording each, then splits every vertex whose fans
  // came apart. A failure to re-link is recorded and the repair goes on. An exception (fans that
  // cannot be told apart) empties the mesh, keeping the records, and is passed on.
  void Repair();
  // Whether the last Repair ran right after the import of a clean triangle file and changed no
  // record: the build then proves what CheckTopology(false) would find, nothing. Dropped by any
  // topology change.
  bool RepairProvedSound() const { return m_RepairProvedSound; }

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
  // A step of the topology stamp that changed no record (islands rebuilt) keeps a clean check.
  void KeepTopologyCheckedClean(bool clean) { m_TopologyClean = clean; }
  // Set by whoever sorted the fans a push left unsorted, or kept over a step that changed none.
  void KeepFansSorted(bool sorted) { m_FansSorted = sorted; }

private:
  friend class CMeshRegionRecord;
  // A record copied from another mesh object (an undo record) points to this one, caches emptied.
  void Adopt(CVertexUV& vertex) { vertex.m_Mesh = this; }
  void Adopt(CEdgeUV& edge) { edge.SetMesh(this); }
  void Adopt(CTriUV& tri)
  {
    tri.m_Mesh = this;
    tri.InvalidateVertCache();
  }
  void Adopt(CPolyUV& poly) { poly.m_Mesh = this; }
  class CCornerEdges;

  void AddChildren();
  // Hands every triangle of one live edge over to another live edge (of a collapse).
  void MoveTris(unsigned int fromEdgeID, unsigned int toEdgeID);
  // The collapse's removed sides q hand their triangles to the kept sides p, and are removed.
  void MoveTrisToKeptSides(const CMVector<2u, unsigned int>& q, const CMVector<2u, unsigned int>& p);
  // Collapse steps. The sides of each triangle of the edge: q[i] touches the removed end r, p[i]
  // the kept one. CEx for a tombstoned side.
  void CollapsedSides(unsigned int edgeID, unsigned int r, CMVector<2u, unsigned int>& q,
                      CMVector<2u, unsigned int>& p) const;
  // The edges of r and k, sorted, each once.
  std::vector<unsigned int> EdgesAround(unsigned int r, unsigned int k) const;
  // The live edges around become k's, their ends at r moved to k; r is removed and the edges that
  // now join k to itself are collapsed (CollapseSelfEdges).
  void MergeRemovedVertex(unsigned int r, unsigned int k, const std::vector<unsigned int>& around, bool flag);
  // Collapses each listed live edge that joins a vertex to itself, after dropping its crushed
  // triangles; one left without triangles is removed.
  void CollapseSelfEdges(const std::vector<unsigned int>& edgeIDs, bool flag);
  // FindEdgeID(a, b) for the building paths, searched from the end with fewer edges.
  unsigned int EdgeBetween(unsigned int a, unsigned int b) const;
  // The same; with floor, it stops (answered as a duplicate, result and score left partial) at the
  // first diagonal that duplicates an edge or once the smallest angle falls below *floor: such a
  // variant cannot be kept.
  bool TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result,
                        const CMVector<4u, const CVector3*>& positions, double& score, CCornerEdges& edges,
                        const double* floor) const;
  // The polygon record with its loop of side edges (corner i to corner i + 1).
  unsigned int AppendPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties);
  // Fills the corner cache of a just-built triangle from the corners it was built on, when they
  // are what the cache would hold; leaves it stale otherwise.
  void SeedVertCache(const CTriUV& tri, const unsigned int (&corners)[3]) const;
  // Checks that every id is below count; CEx naming what is wrong otherwise.
  static void CheckIDs(const CMVector<4u, unsigned int>& ids, unsigned int count, const char* what,
                       const char* whats);
  static void CheckID(unsigned int id, unsigned int count, const char* what, const char* whats);
  // Removal helpers: the triangle leaves the triangle lists of its edges' ends; the last triangle
  // moves into slot triID (answers its old id, -1 when triID was last).
  void ForgetTriAtVertices(unsigned int triID);
  unsigned int MoveLastTriInto(unsigned int triID);
  // Moves every edge of vertex from, except the given one, to vertex to (weld).
  void MoveEdgesOfVertex(unsigned int from, unsigned int to, unsigned int except);
  // Weld step for one edge: a marked edge j with one triangle takes over its sister's triangle and
  // the sister's vertices are merged into j's; answers the sister, left without a triangle, or -1
  // when j has nothing to take over.
  unsigned int WeldToSister(unsigned int j);
  // DelEdge(edge, true) of every edge without triangles among the candidates, in the order a scan
  // of the whole array meets them (the slot a removal refills is examined again); the caller knows
  // no other edge is without triangles.
  void RemoveEdgesWithoutTris(const std::vector<unsigned int>& candidates);
  // Takes the weld mark off every edge holding it.
  void ClearWeldMarks();
  // Corners of a triangle when its edges close a loop; false (out untouched) otherwise, without
  // throwing and without reading past the arrays.
  bool TryTriCorners(const CTriUV& tri, unsigned int out[3]) const;
  // Whether polygon polyID's loop edges are all in range (so its records can be read).
  bool PolyLoopInRange(unsigned int polyID) const;
  // The invariant test's report, built one family of records at a time.
  class CInvariantText;
  // The check over all records, or over the sorted edge, triangle and polygon lists given.
  void CheckTopologyOf(bool checkVertices, const std::vector<unsigned int>* edgeIDs,
                       const std::vector<unsigned int>* triIDs, const std::vector<unsigned int>* polyIDs);
  // Takes over the other mesh's arrays, re-pointing every record to this mesh.
  void AdoptArrays(CMeshUV& other);
  // Empties the arrays (not the error list) and steps the topology stamp.
  void ClearArrays();
  void RepairSteps();
  // Import steps.
  static void CheckImportInput(std::size_t pointCount, const std::vector<CMVector<4u, unsigned int>>& polygons);
  void ImportSteps(CProgress& progress, const std::vector<CVector3>& points,
                   const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan);
  void SeparatePolygon(const CMVector<4u, unsigned int>& corners);
  void RemoveUnconnected(bool& deleted);
  // The polygons of a clean file (CTopoDoctor::IsClean, around its polygons-around lists) when all
  // are triangles that Triangulate hands back as they are: pushed as PushPoly would, with the edges
  // numbered by one bucket pass instead of a search per side. While at it, records for Repair what
  // it would find (SetImportProof). False, with nothing pushed, for any other file.
  // The lists come from `planned` when given (made by PlanCleanTriangles for these polygons).
  struct SCleanTriangles;
  bool PushCleanTriangles(CProgress& progress, const std::vector<CVector3>& points,
                          const std::vector<CMVector<4u, unsigned int>>& polygons,
                          const std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                          SCleanTriangles* planned);
  // Whether the plan fits these lists (then taken: its proof, its polygons-around lists, and its
  // triangle lists when it has them, else null in `triangles`).
  static bool TakePlan(SImportPlan* plan, const std::vector<CVector3>& points,
                       const std::vector<CMVector<4u, unsigned int>>& polygons, bool& clean,
                       std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                       SCleanTriangles*& triangles);
  // The plain part of PushCleanTriangles: false when the triangles take another road.
  static bool PlanCleanTriangles(const std::vector<CVector3>& points,
                                 const std::vector<CMVector<4u, unsigned int>>& polygons,
                                 const std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                                 bool withSplitFans, SCleanTriangles& out);

  // Upgrade's fan sort: the record walk from vertex first on, and the vertices written from a
  // walk over plain copies of the lists (PlanFans: none when the mesh is small or a triangle is
  // broken).
  void SortFansOfRecords(std::size_t first);
  void ApplyFanPlan(const SFanPlan& plan);
  // Whether CheckTopology(false) would find nothing, proved over plain copies of the lists (false
  // when the mesh is small or anything is out of the ordinary: the records are walked then).
  bool ProvedSoundPlain() const;

  // Polygon count for the polygon views: the length of "PolyIDToIslandIDs" (checked against the
  // polygon array).
  unsigned int ViewPolysNB() const;

  CBigArray<CVertexUV> m_Verts;
  CBigArray<CTriUV> m_Tris;
  CBigArray<CEdgeUV> m_Edges;
  CBigArray<CPolyUV> m_Polys;
  // The child holding the topology stamp and its position, found once instead of by path at every
  // push; looked up again when the child was replaced.
  // While the import removes unconnected primitives: the original id of the vertex in each slot,
  // kept up to date by DelVert so the error records can follow the moves.
  std::vector<unsigned int>* m_VertOrigins = nullptr;
  std::vector<SRemoval>* m_RemovalLog = nullptr;
  IWriteLog* m_WriteLog = nullptr;
  CVal* m_TopoNode = nullptr;
  std::size_t m_TopoIndex = 0;
  // What the import of a clean triangle file proved for the Repair that follows it: no edge to
  // split and the vertices whose fans came apart, increasing. Any topology change drops it
  // (IncTopoVers), so it only serves a Repair right after the import.
  bool m_ProofValid = false;
  bool m_ProofEdgesClean = false;
  // The last CheckTopology(false) found nothing and no push came since (IncTopoVers drops it).
  bool m_TopologyClean = false;
  bool m_FansSorted = false;
  bool m_RepairProvedSound = false;
  std::vector<unsigned int> m_ProofSplitVerts;
};

}
