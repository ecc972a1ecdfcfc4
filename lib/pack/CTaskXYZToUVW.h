#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"

namespace NJIX {

class CTalvoUV;

// The 3D-to-UVW task: the UVW of every vertex of the working-set islands becomes its 3D position
// (a z of exactly 0 as the smallest positive double, so no copy looks flattened). With "Rescale"
// the copied islands are then fitted, proportions kept, into the unit tile (u and v in [0, 1] along
// their largest extent, w in [-0.5, 0.5]); without it the whole UV layout moves in u and v so that
// the copied islands start at the origin, and the output gets "BBoxUV", the box of the working
// set after the move. Undo restores the UVW of every island, hidden ones included.
class CTaskXYZToUVW : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskXYZToUVWParams (a null handle gives the defaults); name
  // "XYZ to UVW", coordinate snapshots, undoable.
  explicit CTaskXYZToUVW(const CRef& params);
  CTaskXYZToUVW(const CTaskXYZToUVW& other);
  ~CTaskXYZToUVW() override;
  CVal* Clone() const override;

  // --- running
  // Snapshot of every island's UVW, Task, after snapshot.
  void Do(CTalvoUV& library) override;
  // The copy and the placement. A working set without islands changes nothing (the output box is
  // then unset).
  void Task(CTalvoUV& library);

  const CTaskXYZToUVWParams& GetParams() const { return m_params; }

private:
  CTaskXYZToUVWParams m_params;
};

}
