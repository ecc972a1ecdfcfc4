/*
 * Builds the parameter tables for an automatic seam run: the edge selection that computes the
 * seams, the cut along them, and the load of the UVs the selection stored. The three functions
 * share no state, but their tables belong together in that order. An option that is off mostly
 * leaves its key out instead of sending false, because the pipeline chooses its steps by which
 * keys are present.
 */
#include "lib/seams/NAutoSeamsDefaults.h"

#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsSelect.h"

#include <string>
#include <vector>

namespace NJIX {

namespace NAutoSeamsDefaults {

CRef PeltKeys(const SPeltOptions& o)
{
  // Built as the panel builds it, key by key in its order, so that both send the same line.
  CTaskSelectParams params(VP_ADDDEFAULT);
  params.Enable(T_SELECT_SELECT);
  params.Enable(T_SELECT_RESET_BEFORE);
  params.Add(T_SELECT_WORKING_SET, CRef("Visible"));
  params.SetPrimType(PRIMTYPE_EDGE);
  params.Add(T_SELECT_PROTECT_MAP_NAME, CRef("Protect"));
  params.Add(T_SELECT_FILTER_ISLAND_VISIBLE, CRef(true));
  params.Add(T_SELECT_AUTO_SKELETON);
  if (o.openMesh)
    params.Add(T_SELECT_AUTO_SKELETON_OPEN, CRef(true));
  // Levels are collected in ascending order: branches and trunk without leafs give {2, 3}. With
  // none chosen the key is left out, so no empty list is sent.
  std::vector<int> levels;
  if (o.leafs)
    levels.push_back(1);
  if (o.branches)
    levels.push_back(2);
  if (o.trunk)
    levels.push_back(3);
  if (!levels.empty())
    params.Add(T_SELECT_AUTO_SKELETON_SEG_LEVELS, CRef(levels));
  if (o.linkHoles)
    params.Add(T_SELECT_AUTO_PIPE_CUTTER, CRef(true));
  if (o.cutHandles)
    params.Add(T_SELECT_AUTO_HANDLE_CUTTER, CRef(true));
  if (o.openCylinders)
    params.Add(T_SELECT_AUTO_QUAD_LOOP_CUTTER, CRef(true));
  if (o.sizeLimiter)
    params.Add(T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO, CRef(o.lengthRatio));
  if (o.bijectiver) {
    // The definition declares a table: its presence turns the limiter on.
    params.Add(T_SELECT_AUTO_STRETCH_LIMITER, CRef(VT_TABLE));
    params.Add(T_SELECT_AUTO_QUALITY, CRef(o.bijectiverMinQ));
  }
  // The threshold key alone brings in the re-weld step, so the two limits are sent only together
  // with it.
  if (o.reWeld) {
    params.Add(T_SELECT_AUTO_REWELD_THRESHOLD, CRef(o.reWeldThreshold));
    params.Add(T_SELECT_AUTO_REWELD_POLY_MAX, CRef(o.reWeldPolyMax));
    params.Add(T_SELECT_AUTO_REWELD_LENGTH_MAX, CRef(o.reWeldLengthMax));
  }
  params.Add(T_SELECT_AUTO_STORE_COORDS_UVW, CRef(true));
  params.Add(T_SELECT_AUTO_FLATTENING_MODE, CRef(0));
  CRef unfold(VT_TABLE);
  if (o.bijectiver)
    unfold->Add("StopIfZeroMix", CRef(true));
  unfold->Add("BorderIntersections", CRef(o.triangleFlipsAndOverlaps));
  unfold->Add("TriangleFlips", CRef(o.triangleFlipsAndOverlaps));
  params.Add(T_SELECT_AUTO_FLATTENING_UNFOLD_PARAMS, unfold);
  // The local table dies with this call, so the caller gets a heap copy held by the CRef.
  return CRef(params.Clone());
}

CTaskCutParams CutKeys(const std::string& workingSet)
{
  CTaskCutParams cut(VP_ADDDEFAULT);
  cut.Add(T_CUT_PRIMTYPE, CRef("Edge"));
  cut.Add(T_CUT_WORKING_SET, CRef(workingSet));
  return cut;
}

CTaskImportParams LoadKeys()
{
  CTaskImportParams load(VP_ADDDEFAULT);
  load.Add(T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH, CRef(TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION));
  return load;
}

}

}
