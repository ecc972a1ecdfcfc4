#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/core/CVersion.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX {

class CBrush;
class CDataRayTrace;
class CMultiMeshUV;
class CSubMesh;
class CTalvoUV;

// The library task "TaskPaint": edits one per-primitive map of the islands ("MapName", typically
// "Density", "Pin" or "Protect"; its record under "Mesh.Maps" gives "PrimType" "Vertex" or
// "Polygon", "DefaultValue" and "ScaleType"). "PaintMode" 1 paints with brush strokes (Update
// during the drag), 2 inverts the map, 3 fills it with the occlusion of ray casts, anything else
// clears it from the working set. On symmetric meshes EndDo copies the painted half onto the
// mirror half (or the twin island).
//
// While the task runs the values live on the islands: one doubles array per island, one value per
// island vertex or polygon in local order. The task keeps its own undo data, a copy of every
// island's array before Do and after the last EndDo; Undo and Redo put those back.
class CTaskPaint : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskPaintParams (CExNotFound "Error: The parameter '...' is not
  // recognized." for an unknown key); a null handle takes the whole definition. Data mask 128,
  // undoable.
  explicit CTaskPaint(const CRef& params = CRef());
  CTaskPaint(const CTaskPaint& other);
  ~CTaskPaint() override;
  CVal* Clone() const override;

  // --- running
  // Moves every map to the islands, records the arrays, runs the mode, then EndDo. Bad input
  // (no map record, an unknown map kind or scale type, "RayNum" below 1, a brush that does not
  // validate) throws before any array changes.
  void Do(CTalvoUV& library) override;
  // Paints the brushes of the table (children in order, each a CBrush table) onto the working
  // set; no mirroring until EndDo.
  void Update(CTalvoUV& library, CRef brushes) override;
  // Mirrors the changed arrays on symmetric islands, then records the after-values.
  void EndDo(CTalvoUV& library, CRef data) override;
  using CTask::EndDo;
  // Remove every island's array of the map, then put back the before (after) values.
  void Undo(CTalvoUV& library) override;
  void Redo(CTalvoUV& library) override;
  // The report becomes the task's change report, with the data mask of the modes run.
  void DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const override;

  const CTaskPaintParams& GetParams() const { return m_params; }

private:
  struct CMapInfo
  {
    std::string name;
    bool polygons = false; // "Polygon" map, else "Vertex"
    double defaultValue = 0.0;
  };

  // The map record's name, kind and default; CEx for a kind other than Vertex and Polygon.
  CMapInfo ReadMap(const CMultiMeshUV& mesh, const std::string& paintError) const;
  std::vector<unsigned int> WorkingSet(const CMultiMeshUV& mesh) const;
  // Sets the island's change flag of the map (only "Density", "Pin" and "Protect" have one).
  void MarkChanged(std::uint32_t islandID);
  // Whether the island passes the change test of EndDo.
  bool Changed(std::uint32_t islandID) const;
  // Copies of every island's array, by island id.
  std::unordered_map<std::uint32_t, CRef> Record(const CMultiMeshUV& mesh) const;
  void PutBack(CTalvoUV& library, const std::unordered_map<std::uint32_t, CRef>& values);

  void Invert(CTalvoUV& library);
  void FillOcclusion(CTalvoUV& library);
  void Clear(CTalvoUV& library);
  // One brush over one island; the tracer is consulted only with "UseRayCast".
  void PaintIsland(CSubMesh& island, const CMapInfo& map, const CBrush& brush, const CDataRayTrace* tracer);
  void Symmetrise(CTalvoUV& library);

  // The island's brushable primitives (vertices, or polygons by their triangles' centres) sorted
  // into boxes of space, made at the first touch of a stroke: a touch then looks at the primitives
  // of the boxes the brush reaches, not at the whole island.
  struct CCells
  {
    bool in3D = false;
    bool polygons = false;
    unsigned int count = 0;
    bool hasStamp = false;
    CVersion stamp;
    std::vector<unsigned int> members; // primitive ids, box after box
    std::vector<unsigned int> starts;  // box k holds members[starts[k], starts[k + 1])
    std::vector<CVector3> low, high;   // each box's bounds over every point of its primitives
    // The points a brush tests of members[m], in the order a touch tries them, are
    // points[firstPoint[m], firstPoint[m + 1]); none for a hidden or mirrored primitive.
    std::vector<unsigned int> firstPoint;
    std::vector<CVector3> points;
    // The normal a primitive is painted with, by primitive id, made at its first hit: it depends
    // on the same positions as the points.
    std::vector<CVector3> normals;
    std::vector<char> normalKnown;
  };
  CCells& CellsOf(const CSubMesh& island, bool polygons, bool in3D);

  CTaskPaintParams m_params;
  std::string m_mapName;
  std::unordered_map<std::uint32_t, CRef> m_before;
  std::unordered_map<std::uint32_t, CRef> m_after;
  CDataRepport m_report;
  std::uint32_t m_reportMask = 0;
  std::unordered_map<std::uint32_t, CCells> m_cells; // by island id, for one stroke
};

}
