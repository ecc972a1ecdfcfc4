#pragma once

#include "lib/library/CTask.h"
#include "lib/params/CTaskParams.h"

namespace NJIX {

class CTalvoUV;

// The hide and show task ("Hide/UnHide"): hides, shows or isolates vertices, edges and triangles
// ("PrimType" "Vertex", "Edge", "Triangle"), or islands ("Island"), and can clear their
// selection. The elements worked on are the selected ones ("UseSelection"), those of "UseList",
// or all. With primitives, whole polygons are hidden or shown, and afterwards every vertex and
// edge is visible exactly when one of its triangles is. With islands, "Isolate" hides every other
// visible island and marks it isolated (island property 16); an isolate of no island brings the
// isolated ones back. Undo and redo put back the property words.
class CTaskHide : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskHideParams (a null handle gives the defaults); property
  // snapshots, undoable. CExNotFound for a key the definition lacks.
  explicit CTaskHide(const CRef& params);
  CTaskHide(const CTaskHide& other);
  ~CTaskHide() override;
  CVal* Clone() const override;

  // --- running
  // For each listed element: visible when "Show" or "Isolate", hidden when "Hide" (which wins),
  // unselected when "Deselect". CEx, before anything changes, for a kind other than the four
  // above and for an id of "UseList" that names no element of the kind.
  void Do(CTalvoUV& lib) override;

  const CTaskHideParams& GetParams() const { return m_params; }

private:
  CTaskHideParams m_params;
};

}
