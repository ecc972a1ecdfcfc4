#pragma once

#include "lib/core/CRef.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTask.h"

namespace NJIX {

class CTalvoUV;

// The symmetry-plane task: replaces the mesh's "SymPlane" settings by the ones it was built with
// and has "DataSym" recompute the symmetry pairs and the symmetry bits of vertices, edges and
// triangles, which the mirror-aware tools read. Undone through a full copy of the mesh taken
// before the change; the symmetry kind tells the host that the plane changed.
class CTaskSetSymPlane : public CTask
{
public:
  // --- construction
  // The settings validated against CSymPlane::Definition (an unknown key: CExNotFound; a null
  // handle gives a disabled plane); name "SetSymPlane", full mesh copy and symmetry kinds,
  // undoable. CEx for an enabled geometric plane whose "Normal" is the zero vector: every vertex
  // would count as its own mirror.
  explicit CTaskSetSymPlane(const CRef& params);
  CTaskSetSymPlane(const CTaskSetSymPlane& other);
  ~CTaskSetSymPlane() override;
  CVal* Clone() const override;

  // --- running
  // The before copy of the mesh, then Task. No after copy: redo runs Task again.
  void Do(CTalvoUV& library) override;
  void Redo(CTalvoUV& library) override;
  // "Mesh.SymPlane" takes the task's settings (stamps moved even when equal), then the symmetry
  // bits are recomputed. std::bad_cast when "SymPlane" or "DataSym" is of another class.
  void Task(CTalvoUV& library);

  const CSymPlane& GetPlane() const { return m_plane; }

private:
  CSymPlane m_plane;
};

}
