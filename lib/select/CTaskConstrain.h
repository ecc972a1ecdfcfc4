#pragma once

#include "lib/core/CRef.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTalvoUV;

// The constraint task: marks what the unfold and optimise solvers hold fixed or straight. It pins
// and unpins UV vertices through the islands' "Pin" arrays (one double per island vertex, 1.0
// pinned), makes vertices hinges (vertex bit 0x8000) and gives edges a horizontal, vertical or
// aligned constraint (edge bits 0x100, 0x200, 0x400, at most one). It works on the selected and
// visible primitives of the working-set islands and consumes that selection.
//
// "Mode" names the operation: "Hinge", "UnHinge" (kind Vertex only), "Pin", "UnPin" (Vertex,
// Edge, Triangle, Island), "UnPinAll" (any kind), "EdgeH", "EdgeV", "EdgeA", "UnConstrainEdge"
// (Edge, Island) and "UnConstrainAllEdges" (any kind). The request is checked before anything
// changes. Undo covers the flags (task snapshots) and the pin arrays of every island (copies kept
// by the task, never handed to the mesh).
class CTaskConstrain : public CTask
{
public:
  // Edge constraint kinds.
  enum CONSTRAINS : int {
    CONSTRAIN_NONE = 0,
    CONSTRAIN_HORIZONTAL = 1, // edge bit 0x100
    CONSTRAIN_VERTICAL = 2,   // edge bit 0x200
    CONSTRAIN_ALIGNED = 3,    // edge bit 0x400
  };
  // Pin arrays by island id.
  using PinArrays = std::unordered_map<std::uint32_t, CRef>;

  // --- construction
  // Parameters validated against CTaskConstrainParams (a null handle gives the defaults: "Edge",
  // "Visible", "Pin"); name "Constrain", flag snapshots of every kind, undoable.
  explicit CTaskConstrain(const CRef& params);
  CTaskConstrain(const CTaskConstrain& other);
  ~CTaskConstrain() override;
  CVal* Clone() const override;

  // --- running
  // Checks the mode and the kind (CEx "Unknown mode for Constrain Task: " + mode; CEx "Hinge
  // constraints work only with vertex primitive mode."; CCodeEx "Unsupported primType for
  // pinUnPin method"), then moves the data maps into the islands, copies the pin arrays, carries
  // out the mode on the working-set islands and copies the pin arrays again.
  void Do(CTalvoUV& library) override;
  // The flags of the task snapshots, then every island's pin array as before (after) the task:
  // an island that had none has none.
  void Undo(CTalvoUV& library) override;
  void Redo(CTalvoUV& library) override;
  // The flag changes, and the pin mark of every island of the current working set.
  void DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const override;

  // --- the operations (islands: ids of the working-set islands)
  // Edges lose their selected flag and their constraint bits, then get the bit of `constraint`:
  // the selected visible edges (kind Edge) or every edge (kind Island). CCodeEx for another kind.
  static void ConstrainSelectedEdges(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands,
                                     CONSTRAINS constraint, PRIMTYPES kind);
  // Writes 1.0 (pin) or 0.0 into the pin entries of the vertices of the selected visible vertices,
  // edges or triangles, deselecting them with `deselect`; an island's array is made (zeros) or
  // grown to its vertex count first. Kind Island removes the arrays whatever `pin` says. CCodeEx
  // for another kind.
  static void PinUnPinSelectedPrim(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands, bool pin,
                                   PRIMTYPES kind, bool deselect);
  // Removes the islands' pin arrays.
  static void UnPinAll(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands);
  // Clears the constraint bits of every edge of the islands; selection flags stay.
  static void RemoveAllEdgeConstrains(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands);

  // --- access
  const CTaskConstrainParams& GetParams() const { return m_params; }
  // Pin arrays of every island that had one before (after) Do.
  const PinArrays& GetPinsBefore() const { return m_pinsBefore; }
  const PinArrays& GetPinsAfter() const { return m_pinsAfter; }

private:
  // Every island's pin array replaced by the stored one (removed when none is stored).
  static void RestorePins(CTalvoUV& library, const PinArrays& pins);
  // Copies of the pin arrays of every island that has one.
  static PinArrays CopyPins(const CMultiMeshUV& mesh);
  // Runs the checked mode.
  void Apply(CMultiMeshUV& mesh, const std::string& mode, PRIMTYPES kind, const std::vector<unsigned int>& islands);

  CTaskConstrainParams m_params;
  PinArrays m_pinsBefore;
  PinArrays m_pinsAfter;
};

}
