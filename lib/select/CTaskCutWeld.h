#pragma once

#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"
#include "lib/core/PrimTypeNames.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CTalvoUV;

// The seam tools. Both edit the whole mesh's topology through CMultiMeshUV::CutWeld, carry every
// data map across the change (vertex maps travel in their polygon-corner form), take the mirror of
// every processed edge under an enabled symmetry plane. An edit of a mesh without fill-in polygons
// is undone from what it changed (CMeshRegionRecord: the records the edit writes, which it tells
// the mesh's write log of, and the nodes of the islands it reaches, every island when it reaches
// most of the mesh); any other through a full mesh copy. A request is checked before anything changes (every id of "IDs" must name a
// primitive of the kind in the mesh, the weld "Mode" must be one of its names); when the edit
// itself fails, the mesh and its maps are put back as they were before the exception leaves Do. A
// task with a mesh copy keeps one, handed over between the library and the task by undo and redo
// (CTask::HandOverMeshSnapshots).

// Cut: "PrimType" "Edge" cuts the given ("IDs") or selected edges of the working set; "Triangle"
// cuts along the outline of the triangle selection (a triangle counts when selected or
// mirror-selected); other kinds cut nothing. Kind Edge consumes the edge selection with its mirror
// and twin marks.
class CTaskCut : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskCutParams (a null handle gives the defaults); name "Cut",
  // a handed-over mesh copy, undoable.
  explicit CTaskCut(const CRef& params);
  CTaskCut(const CTaskCut& other);
  ~CTaskCut() override;
  CVal* Clone() const override;

  // --- running
  void Do(CTalvoUV& library) override;
  // The edges the cut hands on, mirrors right after their edge (repeats kept). CEx for an id of
  // "IDs" outside the mesh.
  std::vector<unsigned int> EdgesToCut(const CMultiMeshUV& mesh) const;
  const CTaskCutParams& GetParams() const { return m_params; }

private:
  CTaskCutParams m_params;
};

// Weld: joins the two sides of seams. Candidates are the given or selected edges ("Edge"), the
// edges of the given or selected triangles ("Triangle") or of the given or working-set islands
// ("Island"); "Mode" keeps every seam edge met ("All"), those inside one island ("SelfIslands")
// or those between two islands ("AcrossIslands"). The side that was not examined snaps onto the
// examined one. Kind Edge consumes the edge selection with its mirror and twin marks.
class CTaskWeld : public CTask
{
public:
  // The island of an edge and the island across its seam; -1 while unknown.
  struct CPair
  {
    std::int32_t first = -1;
    std::int32_t second = -1;
  };

  // --- construction
  // Parameters validated against CTaskWeldParams (a null handle gives the defaults); name "Weld",
  // a handed-over mesh copy, undoable.
  explicit CTaskWeld(const CRef& params);
  CTaskWeld(const CTaskWeld& other);
  ~CTaskWeld() override;
  CVal* Clone() const override;

  // --- running
  void Do(CTalvoUV& library) override;
  // The seam edges to weld (examined edges and their twins) chosen by mode; touchedVerts gets the
  // end vertices of every edge examined directly. Ids are taken as given (the caller checks them);
  // an unknown mode or kind gives nothing.
  static std::unordered_set<unsigned int> FilterEdges(const CMultiMeshUV& mesh, PRIMTYPES kind, IWS workingSet,
                                                      const std::string& mode, const std::vector<int>& ids,
                                                      bool useIDs, std::unordered_set<unsigned int>& touchedVerts);
  const CTaskWeldParams& GetParams() const { return m_params; }

private:
  CTaskWeldParams m_params;
};

}
