#pragma once

#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/geometry/CVertexIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsBrush.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CTalvoUV;

// The move task: moves UV vertices of the working set, by a 2D affine transform of the selected
// primitives ("Geometrical" "Transform" with its "Transform" matrix) or by a named geometrical
// move (align, crush, flip, distribute, grid, projection, straightening, stacking...). The move is computed as a vertex move list first and
// applied in one step, so an error leaves the UVs as they were. Undo and redo re-apply the
// positions before and after, for every vertex Do or a drag (Update) moved.
//
// The static operations are the move kernel that the deform task shares: collecting the vertices
// of selected primitives, grouping them into sets, transforming a list, extending it softly by a
// falloff profile and applying it to the islands.
class CTaskMove : public CTask
{
public:
  // Centre of a transform.
  enum CENTERMODES : int {
    CENTERMODE_ORIGIN = 0,   // the origin of UV space
    CENTERMODE_MULTICOG = 1, // each set about its own centre ("MultiCOG")
    CENTERMODE_COG = 2,      // one common centre of everything moved ("COG")
  };
  // How ConstructSetsToTransform groups vertices into sets.
  enum CONSTRUCTSET_MODES : int {
    CONSTRUCTSET_PER_VERTEX = 0, // one set per vertex occurrence
    CONSTRUCTSET_PER_GROUP = 1,  // one set per connected group of selected primitives (per island for islands)
    CONSTRUCTSET_ONE = 2,        // one set holding everything
  };
  // The optional number of the geometrical moves: no value given.
  static constexpr double NO_VALUE = 1.7976931348623157e308;

  // --- construction
  // Parameters validated against CTaskMoveParams (an unknown top-level key: CExNotFound naming it;
  // a null handle gives the defaults). Whole-mesh snapshots, name "DefaultName", undoable.
  explicit CTaskMove(const CRef& params);
  CTaskMove(const CTaskMove& other);
  ~CTaskMove() override;
  CVal* Clone() const override;

  // --- running
  // Computes the move list (a geometrical move, or TransformSelected for "Transform"), records
  // the positions before it and applies it. Flips mirror about u = 0 or v = 0 with the centre
  // mode of the origin, else about each set's own axis; spacings place sets edge to edge; the
  // island turn aims at angle 0. The grid modes need a grid size the task has none of: refused.
  // CExNotFound for a missing "PrimType" or "Geometrical", CExBadType for a "Transform" that is not a matrix, before anything moves.
  void Do(CTalvoUV& library) override;
  // One drag step: applies the move list of `data` (CVertexIOs::FromDyData) absolutely, and
  // records the vertices it moves so that undo and redo cover them. CEx before anything moves
  // when an id names no island or vertex.
  void Update(CTalvoUV& library, CRef data) override;
  // Nothing: Do and the drag steps already moved everything.
  void EndDo(CTalvoUV& library, CRef data) override;
  using CTask::EndDo;
  // Apply the before (after) positions, then the symmetric pass.
  void Undo(CTalvoUV& library) override;
  void Redo(CTalvoUV& library) override;

  // --- access
  const CTaskMoveParams& GetParams() const { return m_params; }
  // Positions before the task and after it (or after the last drag step).
  const CVertexIOs& GetBefore() const { return m_before; }
  const CVertexIOs& GetAfter() const { return m_after; }

  // --- the move kernel
  // Each entry's position p becomes w·T(p) + (1 − w)·p, or with relative the displacement
  // w·(T(p) − p), w being the entry's weight.
  static void Transform(CTransform2 transform, CVertexIOs& moves, bool relative);
  // Applies a list: for the first entry of each vertex, moves its UVW to the entry's position
  // (relative: by it) by the fraction 1 − the island's `mapName` value (1 without such a child,
  // and 1 for a vertex pseudo-selected for `kind`), clears island property 8 of the touched
  // islands, and with `symmetrise` and the mesh's symmetry plane on makes every touched island of
  // symmetry class 2 or 3 symmetric. CEx before anything moves when an entry names no island or
  // vertex, or a map has fewer values than its island has vertices.
  static void Task(CTalvoUV& library, const CVertexIOs& moves, bool relative, const std::string& mapName,
                   PRIMTYPES kind, bool symmetrise);
  // `out` gets the transformed positions of the vertices of the selected primitives of `kind` in
  // the working set, T acting about the origin, each group's centre or the common centre.
  // CCodeEx for a kind outside 1 to 5 once an island is reached.
  static void TransformSelected(CTalvoUV& library, PRIMTYPES kind, IWS workingSet, CVertexIOs& out,
                                CTransform2 transform, CENTERMODES centerMode);
  // `sets` gets the vertex sets of the selected primitives of `kind` on the islands, by `setMode`
  // (mode 2 makes one set even without islands). Entries hold the current UVW and weight 1.
  // CCodeEx for a kind outside 1 to 5 once an island is reached.
  static void ConstructSetsToTransform(const CMultiMeshUV& mesh, const std::vector<std::uint32_t>& islandIDs,
                                       PRIMTYPES kind, CONSTRUCTSET_MODES setMode, std::vector<CVertexIOs>& sets);
  // Replaces `moves` by every vertex within `distance` of its vertices along edges (UVW lengths,
  // or 3D with in3D), pinned vertices left out unless pseudo-selected for `kind`. Each entry holds
  // the vertex's position in that space and the profile's weight at its distance (1 when
  // `distance` is 0). Distances come from CTaskSelect::DistanceToVertexSet (polygon diagonals
  // left out). CEx for an entry naming no island or vertex.
  static void SoftExtendGroup(const CMultiMeshUV& mesh, CVertexIOs& moves, bool in3D, double distance,
                              BRUSH_PROFILES profile, PRIMTYPES kind);
  // The absolute targets of a named layout move over the working set, changing nothing: align,
  // crush, flip and distribute (here), grid snapping and fitting and projections (NGridMoves),
  // straightening and turning to the selection (NStraightenMoves), stacking and seam matching
  // (NMatchMoves). `value` is an axis position, a spacing or an angle, NO_VALUE when none is given;
  // `gridSize` is the grid step of the grid modes (the offset is not read). CEx for an unknown mode
  // or one the kind does not take, and for a grid size that is zero or not finite in a grid mode.
  static CVertexIOs GeometricalMoves(PRIMTYPES kind, IWS workingSet, const std::string& mode, const CMultiMeshUV& mesh,
                                     CENTERMODES centerMode, const CVector2& gridSize, const CVector2& gridOffset,
                                     double value);

private:
  // Appends to m_before the current position of every vertex of `moves` not yet recorded.
  void RecordBefore(const CMultiMeshUV& mesh, const CVertexIOs& moves);
  // m_after becomes m_before with the current positions.
  void RecordAfter(const CMultiMeshUV& mesh);

  CTaskMoveParams m_params;
  CVertexIOs m_before;
  CVertexIOs m_after;
  // Vertices of m_before, as (island << 32 | vertex).
  std::unordered_set<std::uint64_t> m_recorded;
};

}
