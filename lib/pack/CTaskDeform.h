#pragma once

#include "lib/core/CTransform.h"
#include "lib/core/CVector3.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/flatten/CDragUVs.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/geometry/CVertexIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <cstdint>
#include <map>
#include <vector>

namespace NJIX {

class CBrush;
class CTalvoUV;

// The library task "Deform": moves UVs during a drag, by brush strokes (the vertices under a
// brush go through its "Value" transform, weighted by its falloff), by one 2D transform of the
// selected sets (about no centre, each set's centre or their common centre, optionally rescaling
// islands to their 3D area and spreading softly around the sets), or by a named layout move of
// the move task. With "Optimize" the touched islands relax in real time: the moved vertices are
// pinned as strongly as they were moved (the temporary island map "PinMapTmp") and the rest of
// each island follows the isometric loop towards its UV shape at Do (its 3D shape in
// "ElasticMode").
//
// Interactive: Do at the start of the drag, Update per step, EndDo(library, data) at the end.
// Each transform step re-applies the whole transform from the UVs of Do, with the same rescale
// and the same centres as Do. The factorisations of the loop are kept per island across the
// steps of one drag (its pins stay the same in a transform drag) and dropped at EndDo; a drag
// that relaxes on its steps makes them at Do. With "Optimize.TriangleFlips" each relaxation
// starts from where the last one left the island, so a drag from a layout without flipped
// triangles leaves none. A transform drag that relaxes keeps its islands' UVs as plain arrays
// (CDragUVs, read at Do): a step resets and reads them there and writes each vertex record at
// most once, where its UV changes.
class CTaskDeform : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskDeformParams (CExNotFound naming an unknown key; a null
  // handle gives the defaults); name "Deform", coordinate snapshots, undoable.
  explicit CTaskDeform(const CRef& params);
  CTaskDeform(const CTaskDeform& other);
  ~CTaskDeform() override;
  CVal* Clone() const override;

  // --- running
  // The start of a deform: fills the optimisation caches (with "Optimize"), then moves by the
  // brush stroke, the geometrical move or the transform. CEx for an island id that does not
  // exist and CExBadType for a "Transform" or brush "Value" that is no matrix, before anything
  // moves.
  void Do(CTalvoUV& library) override;
  // One drag step: `data` holds "Brush" in brush mode, else it is the transform matrix (from the
  // UVs of Do). CCodeEx "No coordinates available for undo" when Do recorded nothing; CExBadType
  // for a datum that is no matrix; both before anything moves.
  void Update(CTalvoUV& library, CRef data) override;
  // The after snapshot, then the optimisation caches are emptied.
  void EndDo(CTalvoUV& library, CRef data) override;
  using CTask::EndDo;
  // The base report; after an identity step every recorded island counts as changed.
  void DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const override;
  std::uint64_t SizeInMem() const override;

  // Real-time optimisation of every flat island the list touches: pin weight per vertex = min(1,
  // sum of its entries' weights plus the "Optimize.PinMapName" map's value), then the isometric
  // loop towards the island's UV area at Do (an island without one is left alone). CExBadType
  // when that map is not doubles. A stop request ends it between islands.
  void ApplyOptimize(CTalvoUV& library, const CVertexIOs& moves);

  // --- access
  const CTaskDeformParams& GetParams() const { return m_params; }
  // The move groups of the transform mode and their centres (mean UVW at Do).
  const std::vector<CVertexIOs>& GetGroups() const { return m_groups; }
  const std::vector<CVector3>& GetCentres() const { return m_centres; }
  bool IsIdentity() const { return m_identity; }
  // Factorisations of the loop made since Do, over every island.
  unsigned int FactorisationsNB() const;

  struct Testing
  {
    // Each step walks the islands as separate passes and takes its after snapshot at once, as
    // without the shortcuts of a drag step (the reference for them).
    static void SetWholeWalks(bool on);
  };

private:
  enum class EMode { Brush, Geometrical, Transform };

  // The islands the task works on: "IDs" for islands, else the working set.
  std::vector<unsigned int> IslandIDs(const CMultiMeshUV& mesh) const;
  // Pin map name of the move kernel ("PinMapName", or empty).
  std::string PinMapName() const;
  bool Optimizing() const { return m_params.Enabled("Optimize"); }
  // ApplyOptimize, or with prepareOnly only the solve caches of those islands made ready for it
  // (nothing moves).
  void RelaxIslands(CTalvoUV& library, const CVertexIOs& moves, bool prepareOnly);
  // The moves by island id, in id order; throws CEx when a move names a vertex the mesh lacks.
  static std::map<std::uint32_t, std::vector<const CVertexIO*>> MovesByIsland(
    const CMultiMeshUV& mesh, const CVertexIOs& moves);
  // One pin weight per island vertex: the moves' weights summed, plus the user's pin map when
  // the island holds one (it must be doubles), each capped at 1.
  static std::vector<double> IslandPins(
    const CSubMesh& island, const std::vector<const CVertexIO*>& entries, const std::string& userMap);
  // The drag's arrays of the island when they still hold its UVs, else null (a start they kept
  // then moves to the starts).
  CDragUVs* HeldDragUVs(std::uint32_t id, const CSubMesh& island);
  // The relaxation's parameters of an island: the "Optimize" table (null: defaults), the
  // temporary pin map and the island's area at Do.
  CTaskOptimizeParams RelaxParams(std::uint32_t id, const CRef& optimize) const;
  // Hands the island's kept start, if any, to its solve cache.
  void TakeStartIntoCache(std::uint32_t id);
  void DropStarts();
  // Whether the relaxation is asked to leave no flipped triangle ("Optimize.TriangleFlips").
  bool KeepsFlipsOut() const;
  // With KeepsFlipsOut, the UVs of the islands as they are now: the next relaxation of each
  // starts from them rather than from the moved UVs, which may fold triangles over.
  void KeepStarts(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islands);
  // Whether the records hold whole islands, each once, vertex after vertex.
  static bool RecordsWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records);
  // RecordsWholeIslands of the task's records, found once a drag: Do takes them, the steps keep
  // them as they are.
  bool RecordsWholeIslandsOnce(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records);
  // Whether RecordsWholeIslandsOnce found these records to be whole islands in vertex order.
  bool KnownWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records) const;
  // The report of a step whose after values are pending, for records of whole islands in vertex
  // order: each island's run is known from its vertex count, and it counts as changed at its
  // first vertex that differs (the base report walks every record to find where a run ends).
  static void ReportWholeIslands(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records,
                                 CDataRepport& report);
  // A transform step's start: every recorded vertex gets its UV of Do back; with keepStarts the
  // UVs it had are kept first as the next relaxation's starts (KeepStarts).
  // A step that does not relax, with records of whole islands and no symmetry: the UVs of Do and
  // each group's move computed in arrays and every record written once, with the bits of
  // RestoreDoUVs and then MoveGroups. False, with nothing written, where that walk is needed.
  bool MoveFromDoUVs(CTalvoUV& library, const std::vector<CVector3Undo>& records, const CTransform2& transform);
  void RestoreDoUVs(CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records, bool keepStarts);
  // The after snapshot of a step: taken when the next step or the end needs it (EndDoStep).
  void EndStep(CTalvoUV& library);
  // RestoreDoUVs on the drag's arrays of the islands (records of whole islands in vertex order):
  // the records keep what they hold until the write-back or a reader needs the UVs of Do.
  void ResetInArrays(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records, bool keepStarts);
  // ApplyGroups; with inArrays the moved vertices' records get their reset UVs first and the
  // arrays the moved UVs after.
  void MoveGroups(CTalvoUV& library, const CTransform2& transform, bool inArrays);
  // Writes every UV the arrays hold for the records and the records do not hold yet.
  void PutPendingUVs(CMultiMeshUV& mesh);

  void DoBrush(CTalvoUV& library, const std::vector<unsigned int>& islands);
  void DoGeometrical(CTalvoUV& library);
  void DoTransform(CTalvoUV& library);
  // DoTransform's steps. The groups to transform: each island whole when "IDs" names islands,
  // else the kind's selection, one group, or one per group of the selection with perGroup
  // ("MultiCOG").
  void BuildGroups(const CMultiMeshUV& mesh, PRIMTYPES kind, bool perGroup);
  // Each group's rescale ("ResetIslandScale"): the factor that gives the island of its first
  // entry its 3D area; 1 otherwise.
  void FindRescales(const CMultiMeshUV& mesh, PRIMTYPES kind);
  // Each group's centre and the mean of the centres.
  void FindCentres();
  // Each group extended by the proportional fall-off, when asked.
  void SoftExtendGroups(const CMultiMeshUV& mesh, PRIMTYPES kind);
  // The islands the groups reach, in the order they first appear.
  std::vector<std::uint32_t> ReachedIslands() const;
  // Moves the vertices of the islands under one brush; returns the move list.
  CVertexIOs BrushMove(CTalvoUV& library, const std::vector<unsigned int>& islands, const CBrush& brush);
  // The transform of group i for the user's transform T: the group's rescale first, then T,
  // about the group's centre ("MultiCOG") or the common centre ("COG").
  CTransform2 GroupTransform(std::size_t group, const CTransform2& transform) const;
  // Applies every group transformed by T as displacements.
  void ApplyGroups(CTalvoUV& library, const CTransform2& transform);
  CVertexIOs JoinedGroups() const;

  CTaskDeformParams m_params;
  // Optimisation caches of one drag, by island id.
  std::map<std::uint32_t, std::vector<CIsomap::CGeoTri2>> m_frames;
  std::map<std::uint32_t, double> m_areas;
  std::map<std::uint32_t, CTaskOptimize::CSolveCache> m_solveCaches;
  // Start positions of the next relaxation, by island id (KeepStarts).
  std::map<std::uint32_t, std::vector<double>> m_starts;
  // The UVs of the recorded islands as plain arrays while a transform drag relaxes them, by
  // island id. Kept for one drag: a copy of the task starts without.
  struct CDragArrays
  {
    CDragArrays() = default;
    CDragArrays(const CDragArrays&) {}
    CDragArrays& operator=(const CDragArrays& other)
    {
      if (this != &other)
        islands.clear();
      return *this;
    }
    std::map<std::uint32_t, CDragUVs> islands;
  };
  CDragArrays m_uvs;
  // RecordsWholeIslandsOnce's answer, for the records and the mesh of these counts; unknown after
  // Do.
  bool m_recordsWholeKnown = false, m_recordsWhole = false;
  std::size_t m_recordsWholeSize = 0;
  unsigned int m_recordsWholeVerts = 0;
  unsigned int m_factorisationsDone = 0;
  // Transform mode: groups (positions and weights at Do), their centres, rescale factors (1 when
  // none) and the common centre.
  std::vector<CVertexIOs> m_groups;
  std::vector<CVector3> m_centres;
  std::vector<double> m_scales;
  CVector3 m_commonCentre;
  bool m_identity = false;
};

}
