#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsPack.h"

#include <cstdint>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTalvoUV;

// The island-properties task: merges the table "Properties" into the "TopoStable" table (the
// stored settings that survive cut and weld, such as "TopoStable.Pack") of the islands named by
// "IslandIDs" and by one of their polygons ("IslandByPolygonIDs"; repeats kept, merged in order).
// The merge follows "MergingPolicy" (bits of CRef::MERGES), else "MergingPolicyString" (default
// "A_ADD|AIB_ADD_A_VALUE_B|B_CLONE": keys of the island stay, new keys come in, shared keys take
// the new value). Every merge is computed before the first island changes, so a refused request
// changes nothing. Undo puts each touched "TopoStable" back as it was before the task.
class CTaskIslandProperties : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskIslandPropertiesParams (a null handle gives the defaults);
  // name "IslandProperties", no snapshot, undoable.
  explicit CTaskIslandProperties(const CRef& params);
  CTaskIslandProperties(const CTaskIslandProperties& other);
  ~CTaskIslandProperties() override;
  CVal* Clone() const override;

  // --- running
  // CEx "Island Properties: Invalid Island ID: " + id for an island id outside the islands or a
  // polygon id outside the polygons (or on no island); CExNotFound without "Properties";
  // CExBadType for a policy of the wrong type; the merge's own errors. All before any change.
  void Do(CTalvoUV& library) override;
  // The islands the request names, in order, repeats kept. Same id errors as Do.
  std::vector<std::uint32_t> IslandList(const CMultiMeshUV& mesh) const;

  const CTaskIslandPropertiesParams& GetParams() const { return m_params; }

private:
  CTaskIslandPropertiesParams m_params;
};

}
