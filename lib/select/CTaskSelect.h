#pragma once

#include "lib/islands/CDataSelect.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/mesh/CEdgeUV.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMeshUV;
class CMultiMeshUV;
class CProgress;
class CTalvoUV;
class CVertexUV;

// The selection task: sets, clears or toggles the selected (or highlighted) flag of vertices,
// edges, triangles, polygons, islands or island groups. "PrimType" picks the mode; each mode
// builds a candidate list from the first source key present ("All", "List", ...), filters it by
// the working set and applies the operation ("Select", "DeSelect" or "Mirror"). Undo restores the
// flags of the kind, the group tree (island groups) and the mesh's "DataSelect" record.
//
// Every id of "IDs" must name a primitive of the kind in the mesh (with "EdgesAsPolyEdgeIDs":
// pairs of polygon id and corner index), and so must the path ends of "ShortestPath" (or be -1);
// "Loop.MaxNum" must not be negative, the region keys must make a frustum and the "PolyArea" keys
// must be numbers. A bad request is refused before anything changes. Every kind has its mode; the
// automatic seams ("Auto") and the highlighted polygons ("Highlighted" with "Polygon") are
// refused, before anything changes. An error met once the mode has started (a reset already made)
// puts every flag, the group tree and "DataSelect" back.
//
// The modes live in NPointSel, NEdgeSel, NTrisSel, NPolySel and NSubMeshSel; the static
// operations below are their names for other tasks.
class CTaskSelect : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskSelectParams (an unknown top-level key: CExNotFound naming
  // it; a null handle gives the defaults); the name follows the operation keys and the undo kinds
  // the primitive kind.
  explicit CTaskSelect(const CRef& params);
  CTaskSelect(const CTaskSelect& other);
  ~CTaskSelect() override;
  CVal* Clone() const override;

  // --- running
  // Snapshots, the record of "DataSelect", Select, then the after snapshots.
  void Do(CTalvoUV& library) override;
  // "DataSelect" gets the record taken by Do back, then the base undo (flags, stored data).
  void Undo(CTalvoUV& library) override;
  // The dispatch by kind, then the island hiding of "AutoHideIslands". CCodeEx for a kind without
  // mode ("Default"); CEx for a bad id or a kind or source not available.
  void Select(CTalvoUV& library, CTaskSelectParams& params, CDataSelect& dataSelect);

  // --- modes
  // Vertices: candidates, filters (working set, island visible or selected), operation,
  // highlight and the marks 0x40 on the mirrors of selected vertices. See NPointSel::Select.
  void PointSel(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);
  // Edges: candidates, filters (working set, island visible or selected, no diagonals), operation,
  // highlight, twin marks (0x1000), mirror marks (0x800) and the anchors of dataSelect.
  void EdgeSel(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);
  // Islands: candidates, working-set and visibility filters, operation on island property 2 and
  // highlight on property 4.
  void SubMeshSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);
  // Island groups: "TopoStable.Selected" of all groups ("All") or of the named ones ("Names").
  void SubMeshGroupSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);
  // Triangles: candidates, the magic wand of "PolyArea", completion to whole polygons, filters,
  // operation, highlight and the marks 0x200 on the mirrors of selected polygons.
  void TrisSel(CMultiMeshUV& mesh, CTaskSelectParams& params);
  // Polygons: as triangles on a list of polygons, with "InvertedNormals", "Element" and "Overlaps";
  // no highlight, no mirror marks.
  void PolySel(CMultiMeshUV& mesh, CTaskSelectParams& params);

  // --- helpers for other tasks
  // Whether the vertex counts as selected for a kind: Vertex its own bit, Edge one of its edges
  // selected, Triangle one of its triangles selected; false for other kinds.
  static bool IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind);
  // The conversions of NPointSel: each empties its output first; CCodeEx for an id outside the
  // mesh. Every triangle touching one of the vertices.
  static void VertIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs,
                              std::unordered_set<unsigned int>& triIDs);
  static void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                              std::unordered_set<unsigned int>& triIDs);
  // Both end vertices of every edge.
  static void EdgeIDsToVertIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                               std::unordered_set<unsigned int>& vertIDs);
  // Every triangle of every polygon owning a triangle of one of the edges.
  static void EdgeIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                              std::unordered_set<unsigned int>& triIDs);
  // The triangles holding all bits (keep) or lacking one (not keep); the vector keeps its order.
  static std::vector<unsigned int> FilterTris(const CMeshUV& mesh, const std::vector<unsigned int>& triIDs,
                                              unsigned int bits, bool keep);
  static std::unordered_set<unsigned int> FilterTris(const CMeshUV& mesh, const std::unordered_set<unsigned int>& triIDs,
                                                     unsigned int bits, bool keep);
  // The shortest path of the kind of "PrimType" from a to b, then a and b (NPointSel::PathFinder).
  static std::vector<unsigned int> PathFinder(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int a,
                                              unsigned int b);
  // Geodesic distance along edges from the sources, searched up to maxDistance
  // (NPointSel::DistanceToVertexSet).
  static void DistanceToVertexSet(const CMultiMeshUV& mesh, const std::vector<unsigned int>& sources,
                                  std::vector<double>& distances, bool in3D, double maxDistance);
  // The walks of the edge mode (NEdgeSel): loop through an edge, one direction of it, the arc of
  // edges with bits through an edge, the ring across quads.
  static std::vector<unsigned int> EdgeLoop(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int edgeID,
                                            CEdgeUV::PROPERTIES stopBits);
  static void EdgeLoopTool(const CMultiMeshUV& mesh, std::unordered_set<unsigned int>& loop, unsigned int start,
                           unsigned int pivot, unsigned int maxNum, double maxAngle, bool geometryBased, bool in3D,
                           CEdgeUV::PROPERTIES stopBits);
  static std::vector<unsigned int> EdgeArc(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int edgeID,
                                           CEdgeUV::PROPERTIES bits);
  static void GetParallels(const CMultiMeshUV& mesh, unsigned int edgeID, std::unordered_set<unsigned int>& ring);

  // --- access
  const CTaskSelectParams& GetParams() const { return m_params; }
  // "DataSelect" as it was when Do started.
  const CDataSelect& GetSnapshot() const { return m_snapshot; }

private:
  // CEx before any change for an id outside the mesh or a kind or source this build lacks;
  // CCodeEx for a kind without mode.
  void CheckRequest(const CMultiMeshUV& mesh, const CTaskSelectParams& params) const;
  // Flags and stored group data back to the before records, "DataSelect" back to the snapshot.
  void RollBack(CTalvoUV& library);
  // "AutoHideIslands": visible exactly the islands holding a selected edge (all when none is).
  static void HideIslandsWithoutSelectedEdges(CMultiMeshUV& mesh);

  CTaskSelectParams m_params;
  CDataSelect m_snapshot;
};

}
