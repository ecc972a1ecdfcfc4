#pragma once

#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

#include <optional>
#include <string>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTalvoUV;

// The island-group task ("IslandGroup"): edits the tree of island groups and tiles at
// "Mesh.RootGroup" in one of its modes ("Mode"):
//   "DefineGroup"                 islands ("IslandIDs", or the islands of "IslandByPolygonIDs")
//                                 into the group at "GroupPath" (DefineGroup)
//   "SetGroupsProperties"         "Properties" merged into the "TopoStable" of the named groups
//   "TransferToParent"            islands, and the content of whole groups, handed one level up
//   "SetMultiTileLayout"          a grid of "TileColumns" by "TileRows" tiles
//   "DistributeInTilesEvenly",
//   "DistributeInTilesByBBox"     islands and groups handed out over the tiles
//   "DefineGroupsByOverlapness"   one new group per cluster of overlapping islands
// Every run then logs a warning for an island listed by two groups, and for islands listed by
// none. The validated parameters are the child "Params". Undo puts back the UVs of every island
// (hidden ones included) and the whole group tree; after the task (and after its undo or redo)
// the root group files the islands under the tiles they lie in, unless "FreezeIslands" is on.
class CTaskIslandGroups : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskIslandGroupParams (a null handle gives the defaults) and
  // kept as "Params"; name "IslandGroup", UV coordinate snapshots, undoable. CExNotFound for a key
  // the definition lacks; CEx for a mode name it does not know.
  explicit CTaskIslandGroups(const CRef& params);
  CTaskIslandGroups(const CTaskIslandGroups& other);
  ~CTaskIslandGroups() override;
  CVal* Clone() const override;

  // --- running
  // Runs the mode between the snapshots of the UVs and of "Mesh.RootGroup". CEx for an island or
  // polygon id outside the mesh, a tile count below 1 or a group path that names no group, before
  // the tree changes; the value tree's errors for missing required keys and mistyped values.
  void Do(CTalvoUV& lib) override;
  // The root group refiles islands after this task.
  bool EditsIslandGroups() const override { return true; }

  // Puts the islands into the group at `path` (a dotted path under the mesh, "RootGroup" +
  // ".Children." + name per level), taking them out of wherever they were below the path's top
  // group. An existing group lists them first, before its own islands, and each is moved in UV to
  // the centre of the group's box; a new group is made around them where they lie. Its box is
  // then reset to its content, and with both `properties` and `mergePolicy` its "TopoStable"
  // merges in `properties`. With autoDelete the emptied groups below the top group go (tiles
  // stay). The ids must be islands of the mesh (checked by the caller).
  static void DefineGroup(CMultiMeshUV& mesh, const std::string& path, const std::vector<int>& islandIDs,
                          const CRef& properties, std::optional<CRef::MERGES> mergePolicy, bool autoDelete);

  // The names of the modes, in the order they are tested.
  static const std::vector<std::string>& ModeNames();
};

}
