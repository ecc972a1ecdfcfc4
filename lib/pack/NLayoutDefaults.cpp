/*
 * Turns layout options and a target into the key tables for the pack and distribution tasks. The
 * functions share no state: each starts a new table with VP_ADDDEFAULT, adds the keys its
 * arguments call for and returns it, so a key that is not added stays as the constructor left it.
 */
#include "lib/pack/NLayoutDefaults.h"

#include "lib/core/TaskConstants.h"

#include <string>
#include <vector>

namespace NJIX {

namespace NLayoutDefaults {

CTaskPackParams PackKeys(const SLayoutOptions& options, const STarget& target, bool translateOnly)
{
  CTaskPackParams params(VP_ADDDEFAULT);
  params.Add(T_PACK_RECURSION_DEPTH, CRef(options.recursive ? 1000 : 1));
  params.Enable(T_PACK_TRANSLATE);
  if (options.displayLevel > 0)
    params.Add("DisplayLevel", CRef(options.displayLevel));
  params.Add(T_PACK_LAYOUT_SCALING_MODE, CRef(options.bestFit ? 2 : 0));
  // Translate only overrides the options: scalingMode and specifiedScale are not read, and both
  // modes are written as 0. In the other branch the rotate mode is not written at all.
  if (translateOnly) {
    params.Add(T_PACK_ROTATE_MODE, CRef(0));
    params.Add(T_PACK_SCALING_MODE, CRef(0));
  } else {
    params.Add(T_PACK_SCALING_MODE, CRef(options.scalingMode));
    if (options.scalingMode == 6)
      params.Add(T_PACK_SCALING_SPECIFIED_SCALE, CRef(options.specifiedScale));
  }
  if (target.tileSelected)
    params.Enable(T_PACK_PROCESS_TILE_SELECTION);
  params.Add(T_PACK_WORKING_SET, CRef(target.workingSet));
  return params;
}

CTaskIslandGroupParams DistributeByBBoxKeys()
{
  CTaskIslandGroupParams params(VP_ADDDEFAULT);
  params.Add(T_ISLAND_GROUP_MODE, CRef("DistributeInTilesByBBox"));
  return params;
}

CTaskIslandGroupParams DistributeEvenlyKeys(const STarget& target, bool moveIslands)
{
  CTaskIslandGroupParams params(VP_ADDDEFAULT);
  if (!moveIslands)
    params.Add(T_ISLAND_GROUP_FREEZE_ISLANDS, CRef(true));
  params.Add(T_ISLAND_GROUP_USE_TILE_LOCKS, CRef(true));
  params.Add(T_ISLAND_GROUP_USE_ISLAND_LOCKS, CRef(true));
  if (target.tileSelected)
    params.Add(T_ISLAND_GROUP_USE_TILE_SELECTION, CRef(true));
  params.Add(T_ISLAND_GROUP_WORKING_SET, CRef(target.workingSet));
  // The group path is written only for a narrowed target; otherwise the key is not added.
  if (target.narrowed)
    params.Add(T_ISLAND_GROUP_GROUP_PATHS, CRef(std::vector<std::string>{"RootGroup"}));
  params.Add(T_ISLAND_GROUP_MODE, CRef("DistributeInTilesEvenly"));
  return params;
}

}

}
