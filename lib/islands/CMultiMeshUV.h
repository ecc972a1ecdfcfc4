#pragma once

#include "lib/core/CBox3D.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/core/CPrimIDs.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/core/CVal.h"
#include "lib/core/PrimTypeNames.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CTable;
class CTransform;

// Working-set bits: an island is in the working set when it passes the test of every set bit.
enum IWS : unsigned int {
  IWS_NONE = 0x0,
  IWS_VISIBLE = 0x1,    // "Visible": island property bit 1
  IWS_SELECTED = 0x8,   // "Selected": island property bit 2
  IWS_FLAT = 0x10,      // "Flat": every W is 0 (and "NotFlat" not asked too)
  IWS_NOTFLAT = 0x20,   // "NotFlat"
  IWS_FALLBACK = 0x40,  // no name: with "Selected", fall back to the other bits when nothing passes
  IWS_LOCKED = 0x80,    // "Locked": pack lock on
  IWS_UNLOCKED = 0x100, // "UnLocked": pack lock off
};
constexpr IWS operator|(IWS a, IWS b) { return IWS(unsigned(a) | unsigned(b)); }
constexpr IWS operator&(IWS a, IWS b) { return IWS(unsigned(a) & unsigned(b)); }
constexpr IWS operator~(IWS a) { return IWS(~unsigned(a)); }
constexpr IWS& operator|=(IWS& a, IWS b) { return a = a | b; }
constexpr IWS& operator&=(IWS& a, IWS b) { return a = a & b; }

// The whole mesh of the library, the node "Mesh": the base mesh with its primitive arrays, the
// owner of the islands and the root of every piece of per-mesh data that tasks, the interface and
// scripts address by path. Other subsystems read the paths below directly.
//
// Children added after the base mesh's own (in order; props "none" unless a class gives others):
//   "Islands"                      table of CSubMesh "0" .. "n-1", rebuilt by Upgrade
//   "DataSelect"                   CDataSelect with "SelectSequenceFirstIslandID" int -1
//   "DataSym"                      CDataSym (ints), the vertex symmetry pairs, recomputed on read
//   "SymPlane"                     CSymPlane made with (false, 0.01)
//   "RayTraceXYZ", "RayTraceUVW"   CDataRayTrace nodes, the scenes in 3D and in UVW
//   "MaterialsNames", "ObjectsNames"                         strings, filled by the import task
//   "MaterialsPolyIDs", "ObjectsPolyIDs", "SmoothingGroupsPolyIDs"   ints, one per polygon
//   "PolyGroups"                   table, named polygon groups
//   "Maps"                         table of CDataMap: "Density" (polygon), "Pin" and "Protect"
//                                  (vertex)
//   "RootGroup"                    CSubMeshGroup, the island-group root with "Tile_0_0"
//   "SelectedIslandIDs"            ints
//   "CreationInfo"                 "PolyIDToParentPolyIDs" ints, "SymTypeByPoly" ints, "Mode" int 0
//   "Quality"                      table computed at every read: "TotalBorderLUV",
//                                  "TotalBorderL3D", "NumSelectedVert", "SMinus", "SPlus",
//                                  "NegativeUVArea", "TotalPolyPerimeter3D"
//   "PolyIDToIslandIDs"            ints, computed from the topology: island of each ordinary polygon
//   "BBox3D", "Area3D", "BBoxUV", "AreaUV", "SMax", "SMin", "SAvg", "SNormMin", "SNormMax", "SQ",
//   "AQ"                           computed over the islands' measures (the statistics fill them)
//   "SizeInMem"                    int, computed from the topology: bytes held (capped at the
//                                  largest int; GetSizeInMem gives the full count)
//
// Beside the tree it keeps, rebuilt together by Upgrade: the triangles of each island in local
// order and, for every global vertex, edge, triangle and polygon id, the pair (island id, local
// id). Until the next Upgrade they describe the topology of the last one.
class CMultiMeshUV : public CMeshUV
{
public:
  // Island id and island-local id of a primitive; -1 in both: on no island.
  struct SDoubleSubID
  {
    unsigned int SubMeshID = NO_PRIM_ID;
    unsigned int SubID = NO_PRIM_ID;
    friend bool operator==(const SDoubleSubID&, const SDoubleSubID&) = default;
  };

  // --- construction and copy
  // The base mesh, then the children above. A given parent must be a table (CEx otherwise); it
  // becomes the parent link, but the mesh is not added there.
  explicit CMultiMeshUV(CVal* parent = nullptr);
  // Default construction, then assignment.
  CMultiMeshUV(const CMultiMeshUV& other);
  ~CMultiMeshUV() override;
  // Assigns the base mesh (tree and arrays), steps the stamp of the copied "Islands" (CExBadType
  // when it is no table) and copies the triangle groups and the four maps. The registered
  // property-set sub-meshes stay as they were.
  CMultiMeshUV& operator=(const CMultiMeshUV& other);
  // A new mesh made by the copy constructor (whole-mesh undo snapshots).
  CVal* Clone() const override;
  // (Re)makes "RootGroup": the root with the unit box, the default pack settings and "Tile_0_0".
  // CExBadType when the new root's "TopoStable.Box" is not a box3d.
  void AddDefaultSubMeshRootGroup();

  // --- building from imports, islands and selections
  // Bits of BuildMultiMeshFromSelection, kept in "CreationInfo.Mode".
  enum CREATE_MODES : unsigned int {
    CREATE_MODE_SYM_HALF = 0x1,   // of a 3D-symmetric island (class 2 or 3), only the polygons whose
                                  // first triangle has triangle bit 0x20
    CREATE_MODE_FILLIN = 0x2,     // copy hole-filling polygons too
    CREATE_MODE_FILL_HOLES = 0x4, // fill the holes of the new mesh's islands
  };
  // Loads points and polygons (corner loops of point ids): the container's import and repair in a
  // child span of 0.9 of progress, the islands without hole filling, then every triangle whose 3D
  // corner angles fall below 1e-5 rad or whose 3D area is 0 is nudged apart (CVector3::Perturb,
  // amplitude 1e-15 growing tenfold, at most 15 times; moved vertices get bit 0x1000). Answers 0.
  // A failure (CEx for bad ids, CTopoErrors when the topology blocks the mesh, any other) leaves
  // the mesh as it was before the call.
  // `plan`: as CMeshUV::Import takes it.
  int Import(CProgress& progress, const std::vector<CVector3>& points,
             const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan = nullptr);
  // The same from a given triangulation (3 (n - 2) point ids per polygon of n corners), without
  // repair; the islands are built with fillHoles and the nudge tests the angles only.
  int ImportTriangulated(CProgress& progress, const std::vector<CVector3>& points,
                         const std::vector<CMVector<4u, unsigned int>>& polygons,
                         const std::vector<int>& triangleCorners, bool fillHoles);
  // A new mesh (parent link: this mesh) from the polygons of the given islands of this mesh, in the
  // given order, filtered by modes (CREATE_MODES). Vertices are numbered by first use in the copied
  // triangles; UVW and 3D come from the source vertices' UVW and 3D. "CreationInfo" records the
  // source polygon and the island's symmetry class of every new polygon and the modes; the
  // symmetry plane and the named data maps are carried over. Polygons without edges are left out
  // (they hold no triangle). CEx for a null island or one of another mesh, before anything is made.
  CRef BuildMultiMeshFromSelection(CProgress& progress, const std::vector<CSubMesh*>& islands, unsigned int modes,
                                   const std::vector<std::string>& mapNames);
  // A new mesh (parent link: the island) holding a copy of the island whose global ids are the
  // island-local ids of the source; edges lose their sister. The symmetry plane is carried over
  // (a topological one on an edge outside the island comes disabled) and so are the named data
  // maps. CEx when a polygon of a triangle set is not whole in the set. The progress is not used.
  static CRef BuildMultiMeshFromSubMesh(CProgress& progress, CSubMesh& island, bool fillHoles,
                                        const std::vector<std::string>& mapNames);

  // --- memory
  // Bytes of the records, the maps and the triangle groups, capped at the largest unsigned.
  unsigned int SizeInMem() const override;
  // The same count in 64 bits: large meshes pass 4 GiB.
  std::uint64_t SizeInMemBytes() const;
  // The count kept by the computed child "SizeInMem", brought up to date first (CExBadType naming
  // "SizeInMem" when the child is not an int).
  std::uint64_t GetSizeInMem() const;

  // --- change reports
  // Steps the UV (3D) stamp of the island holding the vertex and of every registered set holding
  // it. CExBadArrayIndex for a vertex on no island or unknown to the last Upgrade.
  void IncrementUVCoords(unsigned int vertexID) override;
  void Increment3DCoords(unsigned int vertexID) override;
  // Steps the UV stamp of every island and registered set.
  void IncrementUVCoords() override;
  // Local id of a vertex, edge, triangle or polygon (-1 for other kinds and for a primitive on no
  // island). CExBadArrayIndex for a primitive unknown to the last Upgrade.
  unsigned int GetPrimSubID(PRIMTYPES kind, unsigned int id) const override;
  // Triangle-set sub-meshes that want the change reports: not owned, never copied.
  void RefSubMeshPropSet(CSubMesh* set);
  // Removes the first occurrence; nothing when absent.
  void UnRefSubMeshPropSet(CSubMesh* set);
  const std::vector<CSubMesh*>& GetRegisteredPropSets() const { return m_RegisteredPropSets; }
  // A table of triangle-set sub-meshes "0", "1", ..., one per connected group of the triangles
  // (CSubMeshPropSet::SplitIntoSets); islands and maps are unchanged.
  CRef SubMeshsFromTriProps(const std::unordered_set<unsigned int>& triIDs);

  // --- islands from topology
  // Rebuilds the triangle groups alone: flood fill across edges with exactly two triangles, seeded
  // at the smallest unvisited triangle.
  void UpdateTriGroupIDs();
  // Rebuilds "Islands", the triangle groups and the four maps, then checks the topology (throws a
  // copy of the error list as CTopoErrors when it blocks the mesh), sorts the fans. With fillHoles
  // every island closes its holes with fill-in polygons. topologyChecked: the caller has just run
  // the topology check and nothing changed the mesh since; without fillHoles the islands leave the
  // topology as it is, so the check is not run twice.
  void Upgrade(bool fillHoles, bool topologyChecked = false);
  // Cuts (cut) or welds the listed global edges, drops the hole-filling polygons and rebuilds the
  // islands with fillHoles, keeping the islands' state: every new island takes the property word,
  // a clone of "TopoStable" and the group membership of the old island that held its first
  // triangle, and the islands on either side of the edges get bit 0x8. Listed edges of fill-in
  // triangles only go with them and are not edited. CEx for an edge id not in the mesh, before
  // any change; CTopoErrors when the edit leaves a blocking error (the mesh is
  // then edited but its islands are not rebuilt: the caller's undo restores it).
  // The result equals Upgrade(fillHoles) followed by that inheritance, but only the islands the
  // edit reaches (those of the edges' triangles, of a welded edge's sister, and every island
  // sharing a vertex with one of them) are built again; the others keep their records, follow
  // the records moved by removals and are renumbered. When the maps do not describe the mesh,
  // or anything unexpected shows, the whole rebuild runs instead. A cut checks the topology
  // only around its edges when the mesh was checked clean before it, and, when every fan was
  // sorted and no holes are filled, sorts only the fans it changed.
  virtual void CutWeld(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut, bool fillHoles);
  // Cut and weld with the whole rebuild, check and fan sort always (reference for the short roads).
  void CutWeldFullRebuild(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut, bool fillHoles);
  // CutWeld without first trying to keep a one-island mesh in place: for an edit that is expected
  // to split the island (a file's seams), where that try would walk the whole island only to fail.
  // The same result as CutWeld.
  void CutWeldIntoIslands(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut, bool fillHoles);
  // Whether a cut of the edges without hole filling takes the partial rebuild and removes no
  // record: the mesh has no fill-in polygon and the reached islands are known (they go to
  // reached, one mark per island). Reads only.
  bool ReachedByCut(const std::vector<unsigned int>& edgeIDs, std::vector<char>& reached) const;
  // CutWeld(progress, edgeIDs, true, false) when ReachedByCut holds, changing records only in the
  // reached islands (and property words elsewhere). False, before any change when ReachedByCut
  // fails and after the edit when the partial rebuild refuses (the islands are then not rebuilt:
  // the caller puts the mesh back); the whole rebuild never runs.
  // The same for a weld without hole filling. The weld also removes records, each removal moving
  // the last record of its array into the freed slot and renaming it in its neighbours: moved
  // gets (vertices, edges, triangles, polygons) every record outside the reached islands that
  // those moves and the removal of edges without triangles can change.
  bool ReachedByWeld(const std::vector<unsigned int>& edgeIDs, std::vector<char>& reached,
                     std::vector<std::vector<unsigned int>>& moved) const;
  // CutWeld(progress, edgeIDs, false, false) on the same terms as CutReached.
  bool WeldReached(CProgress& progress, const std::vector<unsigned int>& edgeIDs, const std::vector<char>& reached);
  // reached: the marks ReachedByCut gave, the mesh unchanged since.
  bool CutReached(CProgress& progress, const std::vector<unsigned int>& edgeIDs, const std::vector<char>& reached);
  unsigned int GetSubMeshsNB() const;
  // Island at that position of "Islands" (the const forms bring it up to date first).
  // CExBadArrayIndex outside the table (-1 included); std::bad_cast for another class.
  const CSubMesh& GetSubMesh(unsigned int id) const;
  CSubMesh& GetSubMesh(unsigned int id);
  const CSubMesh& operator[](unsigned int id) const { return GetSubMesh(id); }
  CSubMesh& operator[](unsigned int id) { return GetSubMesh(id); }
  const CRef& GetSubMeshRef(unsigned int id) const;
  const std::string& GetSubMeshName(unsigned int id) const;
  // Global id of local triangle k of an island (unchecked).
  unsigned int GetTriGlobIDFromSubID(unsigned int island, unsigned int k) const { return m_TriGroupIDs[island][k]; }
  const CTriUV& GetTriFromSubID(unsigned int island, unsigned int k) const;
  CTriUV& GetTriFromSubID(unsigned int island, unsigned int k);
  // Triangle count of an island; CExBadArrayIndex for an unknown island.
  unsigned int GetSubMeshTriNB(unsigned int island) const;
  // Polygon of the island's first triangle; for an island without triangles its first polygon;
  // -1 for an unknown island or one with neither.
  unsigned int GetPolyIDFromSubMeshID(unsigned int island) const;
  // Triangle groups: global triangle ids of each island in local order.
  const std::vector<std::vector<unsigned int>>& GetTriGroupIDs() const { return m_TriGroupIDs; }
  // The maps, one entry per primitive at the last Upgrade.
  const std::vector<SDoubleSubID>& GetVertGlobIDToDoubleSubID() const { return m_VertGlobIDToDoubleSubID; }
  const std::vector<SDoubleSubID>& GetTriGlobIDToDoubleSubID() const { return m_TriGlobIDToDoubleSubID; }
  const std::vector<SDoubleSubID>& GetEdgeGlobIDToDoubleSubID() const { return m_EdgeGlobIDToDoubleSubID; }
  const std::vector<SDoubleSubID>& GetPolyGlobIDToDoubleSubID() const { return m_PolyGlobIDToDoubleSubID; }
  // One entry of a map; CExBadArrayIndex for an id the last Upgrade did not see.
  const SDoubleSubID& GetVertDoubleSubID(unsigned int vertexID) const { return CheckedAt(m_VertGlobIDToDoubleSubID, vertexID); }
  const SDoubleSubID& GetTriDoubleSubID(unsigned int triID) const { return CheckedAt(m_TriGlobIDToDoubleSubID, triID); }
  const SDoubleSubID& GetEdgeDoubleSubID(unsigned int edgeID) const { return CheckedAt(m_EdgeGlobIDToDoubleSubID, edgeID); }
  const SDoubleSubID& GetPolyDoubleSubID(unsigned int polyID) const { return CheckedAt(m_PolyGlobIDToDoubleSubID, polyID); }
  // Report of inconsistencies between the base mesh, the maps and the islands; holds only the base
  // mesh's own report when they agree.
  std::string InvariantTest() const override;

  // --- working sets
  // OR of the bits of the '&'-joined names (exact case); other pieces are ignored.
  static IWS StrToWorkingSetFlags(const std::string& names);
  // Names of the set bits in the order Visible, Selected, Flat, NotFlat, Locked, UnLocked, joined
  // by '&'; 0x40 and unnamed bits are not written.
  static std::string WorkingSetFlagsToStr(IWS flags);
  // Whether the island passes every set bit.
  static bool Included(const CSubMesh& island, IWS flags);
  // Some island passes a | b.
  bool OneSubMeshActiveAtLeast(IWS a, IWS b) const;
  // Ids of the islands that pass, ascending. With 0x40 and "Selected" and no island passing, the
  // islands that pass the other bits.
  std::vector<unsigned int> WorkingSetIDs(IWS flags) const;
  std::vector<unsigned int> WorkingSetIDs(const std::string& names) const;
  // The same into a set (emptied first).
  void WorkingSetIDs(IWS flags, std::set<unsigned int>& out) const;
  void WorkingSetIDs(const std::string& names, std::set<unsigned int>& out) const;
  // The islands of WorkingSetIDs, each brought up to date.
  std::vector<const CSubMesh*> WorkingSet(IWS flags) const;
  std::vector<const CSubMesh*> WorkingSet(const std::string& names) const;
  std::vector<CSubMesh*> WorkingSet(IWS flags);
  std::vector<CSubMesh*> WorkingSet(const std::string& names);
  // out (emptied) gets the islands with the selected bit (when selected) and the visible bit (when
  // visible); true when some island is both visible and selected. Otherwise, with selected and
  // fallBack, every island (visible ones only when visible) and false.
  bool GetActiveSubMeshIDs(std::vector<unsigned int>& out, bool selected, bool visible, bool fallBack) const;
  // Union of the islands' "BBox3D" (in3D) or "BBoxUV"; unset for none. CExBadType when an island's
  // box is not a box.
  CBox3D GetBBox(const std::vector<unsigned int>& islandIDs, bool in3D) const;
  CBox3D GetBBox(bool in3D, IWS flags) const;

  // --- primitive queries (ids in the order met; repeats kept)
  // out (emptied) gets the selected and visible primitives of the working set (polygons: bits 0x2
  // and 0x4), or the islands themselves for PRIMTYPE_ISLAND. With fallBack, 0x40 is added to the
  // flags and, when nothing is selected, the visible primitives are taken.
  void GetActivePrimitiveIDs(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags, bool fallBack) const;
  // The vertices of those primitives (edge: vertex 0, 1; triangle: corners; polygon: loop corners;
  // island: its vertices in local order).
  void GetVertIDsFromActivePrimitives(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags, bool fallBack) const;
  // Box of those vertices' 3D (in3D) or UVW positions; unset for none.
  CBox3D GetActivePrimitivesBBox(bool in3D, PRIMTYPES type, IWS flags, bool fallBack) const;
  // Appends (out is not emptied) the primitives of the working set holding every bit of bits; for
  // PRIMTYPE_ISLAND the ids of the islands holding every island property bit of bits.
  void GetPrimitiveIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags,
                                     unsigned int bits) const;
  // out (emptied) gets the vertices of those primitives, as GetVertIDsFromActivePrimitives.
  void GetVertIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags, unsigned int bits) const;
  CBox3D GetBBoxFromProperties(bool in3D, PRIMTYPES type, IWS flags, unsigned int bits) const;
  // out (emptied): for triangles the triangle ids of GetPrimitiveIDsFromProperties, for islands all
  // triangles of the islands found. CEx "Not yet implemented" for the default, vertex, edge and
  // polygon kinds; other kinds give nothing.
  void GetTriIDsFromProperties(std::vector<unsigned int>& out, PRIMTYPES type, IWS flags, unsigned int bits) const;
  // Every triangle of every polygon that one of the triangles belongs to (a triangle of no polygon
  // stands for itself).
  std::unordered_set<unsigned int> SelectPolygonsByTris(const std::unordered_set<unsigned int>& triIDs) const;
  // The same, replacing the list's content (in the set's order).
  void SelectPolygonsByTris(std::vector<unsigned int>& triIDs) const;

  // --- whole-mesh transforms of the UVW positions
  void Transform(const CTransform& t);
  void Transform(const CTransform& t, const std::vector<unsigned int>& islandIDs);

  // --- update functions of the computed children (given the child)
  static void UpdatePolyIDToIslandIDs(CVal& node);
  static void UpdateSizeInMem(CVal& node);
  // Statistics folded over the islands in id order (CExBadType naming the island child when it is
  // of another type): boxes grown by the islands' boxes (unset for none), areas summed; "SMin" /
  // "SMax" the smallest / largest magnitude of the islands' extreme stretches, "SAvg" the mean
  // stretches weighted by UV area (left unnormalised when the UV area is 0), "SNormMin" /
  // "SNormMax" the extremes over "SAvg", "SQ" the worst stretch quality ratio and "AQ" the worst
  // angular quality. Minima start at the largest double, maxima at 0.
  static void UpdateBBox3D(CVal& node);
  static void UpdateBBoxUV(CVal& node);
  static void UpdateArea3D(CVal& node);
  static void UpdateAreaUV(CVal& node);
  static void UpdateSMin(CVal& node);
  static void UpdateSMax(CVal& node);
  static void UpdateSAvg(CVal& node);
  static void UpdateSNormMin(CVal& node);
  static void UpdateSNormMax(CVal& node);
  static void UpdateSQ(CVal& node);
  static void UpdateAQ(CVal& node);
  // The "Quality" table, at every read: border lengths in UV and 3D, the mean triangle stretch
  // over "SAvg" below ("SMinus") and from 1 up ("SPlus"), the sum of the negative signed UV areas
  // and the 3D perimeter of every polygon. "NumSelectedVert" is left as it is.
  static void UpdateQuality(CVal& node);

  // The sides (triangles across) of the triangles around an edit's vertices, taken before the
  // edit: the walk order before it depends on them (the in-place road below).
  // With them, the island's border edges of before (its loops): the edges not interior.
  struct SSidesBefore
  {
    std::vector<unsigned int> tris;
    std::vector<std::array<unsigned int, 3>> across;
    std::vector<unsigned int> borders;
  };
  // Test hook: how many cuts and welds updated a one-island mesh in place.
  static std::atomic<unsigned int>& InPlaceUpdates();

private:
  friend class CSubMesh;
  friend class CMeshRegionRecord;

  void AddChildren();
  void AddMaps();
  // The "Islands" payload, found again when the child was replaced (copy, text read).
  const CTable& IslandsTable() const;
  CTable& SetIslandsTable();
  // Vertices of a list of primitives of one kind, appended to out.
  void AppendVertIDs(PRIMTYPES type, const std::vector<unsigned int>& primIDs, std::vector<unsigned int>& out) const;
  CBox3D BoxOfVerts(const std::vector<unsigned int>& vertIDs, bool in3D) const;
  // Upgrade; with fanVerts, only the fans of those vertices are sorted again (the list is sorted
  // and made unique): the caller knows every other fan is as the last sort left it.
  void UpgradeSteps(bool fillHoles, bool topologyChecked, std::vector<unsigned int>* fanVerts);
  // What Upgrade does after the islands are built: the topology stamp, the check, the fans and
  // the symmetry flags.
  // fans: a plan of the whole fan sort made on the records as they are (taken instead of fanVerts).
  void FinishUpgradeSteps(bool fillHoles, bool topologyChecked, std::vector<unsigned int>* fanVerts,
                          const std::shared_ptr<SFanPlan>* fans = nullptr);
  // SortEdges then FillTris at the listed vertices (sorted, made unique, ids past the end dropped).
  void SortFansAt(std::vector<unsigned int>& vertIDs);
  // Steps 2 to 5 of Upgrade: the islands and the maps from the triangle groups.
  void BuildIslands(bool fillHoles);
  // The last island, without vertices, of the polygons that have no edge (none when empty).
  void AppendEdgelessIsland(CTable& islands, const std::vector<unsigned int>& polys);
  // UpdateTriGroupIDs then BuildIslands in one walk: the sides, corners and polygon of every
  // triangle are gathered once in id order, and the flood fill lists each island's elements, maps
  // them and notes its interior edges as it meets its triangles. The same groups, lists, maps and
  // records; false, with nothing changed, when the triangle and edge records do not agree (the
  // record walks then decide) or when the record walks are asked for.
  // beside, when given, runs on the pool while the lists and the island records are made, once the
  // walk over the mesh's records is done (every triangle's corner cache then filled): it may read
  // the vertex, edge and triangle records, which the lists only read. Not run when false is
  // returned; ended before the return.
  bool FloodAndBuildIslands(bool fillHoles, const std::function<void()>& beside = {});
  // Throws a detached copy of the error list when it blocks the mesh.
  void ThrowIfBlocking() const;
  // The topology check of Upgrade, run before the islands are built; throws as ThrowIfBlocking.
  void ThrowIfTopologyBlocks();
  // Runs the steps; when they throw, the mesh gets back its state from before them.
  template <class Steps>
  void RestoreOnFailure(Steps steps);
  // The nudge of the imports (3D positions): testArea adds the zero-area test to the angle test.
  void NudgeDegenerateTris(bool testArea);
  // The cut and weld, with (partial) or without the partial island rebuild.
  // partialOnly: false instead of the whole rebuild (see CutReached); true otherwise.
  // givenReached: the reached islands, already found.
  bool CutWeldSteps(CProgress& progress, const std::vector<unsigned int>& edgeIDs, bool cut, bool fillHoles,
                    bool partial, bool partialOnly = false, const std::vector<char>* givenReached = nullptr,
                    bool inPlaceRoad = true);
  // The islands a cut (cut) or weld of the edges changes, one mark per island: the islands of the
  // edges' triangles, for a weld of their sisters' triangles too, then every island sharing a
  // vertex with a marked one, until none is added. False when the maps and groups do not describe
  // the mesh, or as soon as the marked islands hold more than half of the triangles (the whole
  // rebuild, which gives the same result, is then the cheaper one). Reads only.
  bool FindReachedIslands(const std::vector<unsigned int>& edgeIDs, bool cut, std::vector<char>& reached) const;
  // After the edit: follows the removals of the log in the maps and the kept islands' records,
  // builds the reached islands again from their triangles and renumbers the others in the order
  // the whole rebuild gives; inheritFrom gets, per new island, the old island it takes its state
  // from, and fresh whether it is a new record. False, before any island is renumbered or made,
  // when something does not fit (the caller then runs Upgrade); the maps may then have followed
  // the log. Throws as Upgrade when the topology blocks the mesh.
  // With fanVerts, only those fans (and the moved records') are sorted again: the caller knows
  // the others are as the last sort left them.
  bool UpgradeReached(bool fillHoles, const std::vector<char>& reached, const std::vector<SRemoval>& log,
                      std::vector<unsigned int>& inheritFrom, std::vector<char>& fresh,
                      const std::vector<unsigned int>* fanVerts = nullptr);
  // The in-place road of a mesh that is one island (no fill-in records): its walk order, lists and
  // maps are updated where the edit changed them, not built again, and come out as the whole
  // rebuild makes them. SSidesBefore (public, for the walk's helpers) holds what it reads of before.
  // Whether the mesh is one island holding every record, as the in-place road needs.
  bool IsOneWholeIsland() const;
  // False when the records there disagree.
  bool SidesBeforeEdit(const std::vector<unsigned int>& vertIDs, SSidesBefore& out) const;
  // After the edit (log: its removals, editVerts: the vertices whose records it changed): the one
  // island's walk is kept up to the first triangle that pops differently and walked again from
  // there; its lists keep what that part met first, with the changed records placed again, and
  // take the rest from the new walk; only map entries that change are written. False, with nothing
  // changed, when the island would fall apart or the records do not fit (the caller then runs
  // Upgrade).
  bool UpgradeIslandInPlace(const SSidesBefore& before, const std::vector<SRemoval>& log,
                            const std::vector<unsigned int>& editVerts);
  // Its last step: the new lists (moved from), the maps where entries change and the new record.
  // `borders`: the edges not interior after the edit.
  void CommitIslandInPlace(unsigned int from, const std::vector<unsigned int>& suffix,
                           std::array<std::vector<unsigned int>, 3>& lists, const std::vector<unsigned int>& borders);
  // The island's list of global ids of a kind (triangles: its group), and the id map of a kind.
  std::vector<unsigned int>& IslandList(PRIMTYPES kind, CSubMesh& record, unsigned int island);
  std::vector<SDoubleSubID>& IdMap(PRIMTYPES kind);
  // Step 1 of UpgradeReached: the removals of the log, in order, in the maps and in the lists of
  // the islands (records, by old id); listsChanged marks the islands whose lists changed, moved*
  // the slots that received a moved vertex or edge. False when an entry does not fit.
  bool FollowRemovals(const std::vector<SRemoval>& log, const std::vector<CSubMesh*>& records,
                      std::vector<char>& listsChanged, std::vector<unsigned int>& movedVerts,
                      std::vector<unsigned int>& movedEdges);
  // Step 2: the kept islands' lists lose the removed (fill-in) records at their ends; redoBorders
  // marks those that close their holes again. False when a kept island lost another record.
  bool TrimKeptIslands(bool fillHoles, const std::vector<char>& reached, const std::vector<CSubMesh*>& records,
                       const std::vector<char>& listsChanged, std::vector<char>& redoBorders);
  // The reached islands' triangles, gathered once in id order for the walk and the new records;
  // per triangle (by position in tris): the position of the triangle across each side (-1 where
  // the side joins nothing), the corners, the sides, whether each side's edge has two triangles,
  // and the polygon; groups: the positions of each new island in walk order.
  struct SReachedTris
  {
    std::vector<unsigned int> tris;
    std::vector<unsigned int> across;
    std::vector<unsigned int> corners;
    std::vector<unsigned int> sides;
    std::vector<unsigned char> joined;
    std::vector<unsigned int> polys;
    std::vector<std::vector<unsigned int>> groups;
  };
  // False when the records disagree, a fill-in triangle is reached, or a reached triangle touches
  // a vertex, edge, polygon or triangle of a kept island (the walk would leave the reached ones).
  bool GatherReachedTris(const std::vector<char>& reached, SReachedTris& out) const;
  // The groups of FloodTriGroup over the gathered sides: the same groups in the same order.
  void FloodReachedTris(SReachedTris& reachedTris) const;
  // The record of new island `island` from its group (positions in reachedTris), as BuildIslands
  // makes it: the lists by first use, the map entries, the borders (holes closed with fillHoles).
  // Marks in shares (new numbering) this island and each island that claimed a corner of it first.
  CRef BuildReachedRecord(unsigned int island, const SReachedTris& reachedTris, const std::vector<unsigned int>& group,
                          bool fillHoles, CVal* islandsNode, std::vector<signed char>& shares);
  // Step 3 of UpgradeReached: the reached triangles gathered and walked into the new islands'
  // groups (global triangle ids, walk order). False where GatherReachedTris refuses or a reached
  // polygon lost its edges.
  bool GroupReachedTris(const std::vector<char>& reached, const std::vector<CSubMesh*>& records,
                        SReachedTris& gathered, std::vector<std::vector<unsigned int>>& groups);
  // An island of the new numbering: a kept one (index: its old id) or a new group (index: its
  // place in the groups), keyed by its first triangle.
  struct SIslandPlace
  {
    unsigned int key;
    bool isNew;
    unsigned int index;
  };
  // Step 4: the new order, by first triangle, with what each new island inherits from.
  std::vector<SIslandPlace> PlaceIslands(const std::vector<char>& reached,
                                         const std::vector<std::vector<unsigned int>>& groups,
                                         std::vector<unsigned int>& inheritFrom, std::vector<char>& fresh) const;
  // The reached islands' map entries freed; the kept islands' groups, ids and entries renumbered.
  void RenumberKeptIslands(const std::vector<char>& reached, const std::vector<SIslandPlace>& order,
                           const std::vector<CSubMesh*>& records);
  // Step 5: the "Islands" table in the new order (kept nodes, new records); sortVerts gets the
  // vertices whose fans may have changed (the new groups' corners with sortNewFans).
  void FillIslandsTable(bool fillHoles, const std::vector<char>& reached, const std::vector<SIslandPlace>& order,
                        const std::vector<CSubMesh*>& records, const std::vector<char>& redoBorders,
                        const std::vector<char>& listsChanged, const SReachedTris& gathered,
                        std::vector<std::vector<unsigned int>>& groups, bool sortNewFans,
                        std::vector<unsigned int>& sortVerts);
  // Step 6: the topology stamp, the check where new holes were filled, the fans at sortVerts and
  // the moved records, and the symmetry flags.
  void FinishReachedUpgrade(bool filledNewHoles, std::vector<unsigned int>& sortVerts,
                            const std::vector<unsigned int>& movedVerts, const std::vector<unsigned int>& movedEdges);
  // The island walk both rebuilds share: from seed (state 1) across interior edges (two
  // triangles), every triangle of state 1 joins group in the walk's order and becomes 2. False when
  // the walk meets a triangle of state 0 (not to be regrouped); stack is scratch.
  bool FloodTriGroup(unsigned int seed, std::vector<char>& state, std::vector<unsigned int>& stack,
                     std::vector<unsigned int>& group) const;

  // Cached "Islands" node and its position in this table, checked at every use.
  mutable CVal* m_IslandsNode = nullptr;
  mutable std::size_t m_IslandsIndex = 0;
  std::vector<CSubMesh*> m_RegisteredPropSets;
  std::vector<std::vector<unsigned int>> m_TriGroupIDs;
  std::vector<SDoubleSubID> m_VertGlobIDToDoubleSubID;
  std::vector<SDoubleSubID> m_TriGlobIDToDoubleSubID;
  std::vector<SDoubleSubID> m_EdgeGlobIDToDoubleSubID;
  std::vector<SDoubleSubID> m_PolyGlobIDToDoubleSubID;
  // Full byte count behind the computed child "SizeInMem".
  mutable std::uint64_t m_SizeInMemBytes = 0;
};

}
