#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/core/CVector4.h"
#include "lib/seams/CSegStep.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CProgress;
class CSubMesh;
class CTalvoUV;
class CVal;

// The automatic seam pipeline: an ordered list of steps run over a working mesh that lies below
// the library object. After every step the edges it returned are cut at once, so the next step
// sees the smaller islands; two per-polygon state arrays (quality and overlaps, indexed by the
// working mesh's polygon ids) carry the ratings between steps. Cutting never changes the polygon
// count, so the arrays stay valid for the whole run.
class CSerialSegment
{
public:
  // --- construction
  // No steps, empty state arrays, empty display copy.
  CSerialSegment();
  virtual ~CSerialSegment();
  CSerialSegment(const CSerialSegment&) = delete;
  CSerialSegment& operator=(const CSerialSegment&) = delete;

  // --- steps
  // Takes ownership of the step, sets its owner and appends it. CCodeEx for a null step.
  void PushStep(CSegStep* step);
  const std::vector<std::unique_ptr<CSegStep>>& GetSteps() const { return m_steps; }
  // The 3D positions the two smoothing steps of a run share: one stores, the other restores.
  std::vector<CVector3>& GetSmoothPositions() { return m_smoothPositions; }

  // --- running
  // Runs the steps (the run loop) and answers the working-mesh ids of every edge cut (a cut keeps
  // the id of the edge it cuts). Logs the closing report and the cut time. A stop request ends the
  // run after the island in progress: the edges found so far are still cut and answered, and
  // WasStopped tells. CEx when the mesh lies below no library object.
  virtual std::unordered_set<unsigned int> Execute(CMultiMeshUV& mesh, CProgress& progress, CVal& params);
  // The last Execute ended at a stop request.
  bool WasStopped() const { return m_stopped; }

  // --- state arrays (one entry per polygon of the working mesh)
  // Resizes both arrays; new entries unrated, existing ones kept.
  void Init(int polyCount);
  // Polygon ids outside the arrays are ignored by the setters and read as unrated.
  void SetPolyQ(unsigned int polyID, PState state);
  PState GetPolyQ(unsigned int polyID) const;
  void SetOverlapPolyState(unsigned int polyID, PState state);
  PState GetOverlapPolyState(unsigned int polyID) const;
  std::vector<PState>& GetPolyQVector() { return m_polyQ; }
  const std::vector<PState>& GetPolyQVector() const { return m_polyQ; }
  std::vector<PState>& GetPolyOverlapsVector() { return m_polyOverlaps; }
  const std::vector<PState>& GetPolyOverlapsVector() const { return m_polyOverlaps; }

  // --- reports
  // Every step's ReportBase with totals, then "TOTAL TIME", "EDGES" and "ISLANDS before -> after".
  std::string FinalReport(unsigned int islandsBefore, unsigned int islandsAfter) const;

  // --- display copies ("MeshDebug")
  // The display copy becomes a full copy of the mesh with "DrawMode" (bits 0x1 vertices, 0x2
  // edges, 0x4 triangles) and "SpaceMode".
  void CreateDisplayMesh(const CMultiMeshUV& mesh, int drawMode, const std::string& spaceMode);
  // A copy of the island's whole mesh, "DrawMode" 4, "SpaceMode" "3D".
  void CreateDisplayMesh(const CSubMesh& island);
  // Triangles coloured by the quality states, edges by the overlap states; sent as "MeshDebug".
  void SendPolygonsDisplayMeshQ(const CMultiMeshUV& mesh);
  // Every triangle of polygon i gets colours[i] (components 0 to 1), "EdgeStrings" the edge ids.
  void SendPolygonsDisplayMesh(const CMultiMeshUV& mesh, const std::vector<CVector4>& colours);
  // The same for the polygons of one island (colours by island-local polygon), no "EdgeStrings".
  void SendPolygonsDisplayMesh(const CSubMesh& island, const std::vector<CVector4>& colours);
  const CRef& GetDisplayMesh() const { return m_displayMesh; }

private:
  // The cut after a step, with the data maps carried across; answers its processor seconds.
  static double Cut(CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs);
  // Raises the progress to the share of good polygons; it never goes down.
  void RaiseProgress(CProgress& progress) const;

  std::vector<std::unique_ptr<CSegStep>> m_steps;
  std::vector<CVector3> m_smoothPositions;
  std::vector<PState> m_polyQ;
  std::vector<PState> m_polyOverlaps;
  CRef m_displayMesh;
  bool m_stopped = false;
};

}
