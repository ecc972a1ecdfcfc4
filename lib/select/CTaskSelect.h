#pragma once

#include "lib/islands/CDataSelect.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/core/PrimTypeNames.h"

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
// pairs of polygon id and corner index); a bad one is refused before anything changes. So far
// the edge and island modes take their candidates from "All" and "List"; other kinds and
// sources are refused as not available, before anything changes. An error met once the mode has
// started (a reset already made) puts every flag, the group tree and "DataSelect" back.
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
  // Edges: candidates, filters (working set, island visible or selected, no diagonals), operation,
  // highlight, twin marks (0x1000), mirror marks (0x800) and the anchors of dataSelect.
  void EdgeSel(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);
  // Islands: candidates, working-set and visibility filters, operation on island property 2 and
  // highlight on property 4.
  void SubMeshSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect);

  // --- helpers for other tasks
  // Whether the vertex counts as selected for a kind: Vertex its own bit, Edge one of its edges
  // selected, Triangle one of its triangles selected; false for other kinds.
  static bool IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind);
  // triIDs gets (added to what it holds) every triangle that has one of the vertices.
  static void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                              std::unordered_set<unsigned int>& triIDs);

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
