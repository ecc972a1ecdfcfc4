/*
 * Edits the tree of island groups below the mesh's root group, through one function per family of
 * modes. Do takes the undo snapshots, picks the function by the "Mode" string, then checks which
 * islands the tree lists and stores the redo state. The explicit group definition and the overlap
 * clustering both end in the static DefineGroup, which takes islands out of their old groups
 * before it lists them in the target. Group paths are dotted and start at a top group. The edits
 * look paths up again after a change to the tree instead of relying on earlier references to
 * nested groups.
 */
#include "lib/pack/CTaskIslandGroups.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <set>

namespace NJIX {

namespace {

// Two spellings of one group: this one is a path inside the mesh, while kRootGroupPath is the form
// that goes with the library into StoreUndoData and StoreRedoData.
const char* const kRootGroup = "RootGroup";
const char* const kRootGroupPath = "Mesh.RootGroup";
// The default merge policy: A_ADD | AIB_ADD_A_VALUE_B | B_CLONE.
constexpr CRef::MERGES kDefaultMergePolicy = CRef::MERGES(8322);

// The first component of a dotted path: the top group.
std::string TopOf(const std::string& path)
{
  // Without a dot, find gives npos and substr returns the whole path, so "RootGroup" stays as it
  // is and "RootGroup.Children.A" gives "RootGroup".
  return path.substr(0, path.find('.'));
}

// Write access to a group. The callers pass the path through CheckGroupPaths first or have just
// added the group there, so a wrong path is reported before anything is edited.
CSubMeshGroup& GroupAt(CMultiMeshUV& mesh, const std::string& path)
{
  return mesh.SetAs<CSubMeshGroup>(path);
}

// The top group named by "GroupPath", or the root group.
std::string TopGroupPath(const CVal& params)
{
  // A nested "GroupPath" is cut down to its first component, so the modes that use this work on
  // the top group even when the request names a group further down.
  return params.Exists("GroupPath") ? TopOf(params.GetString("GroupPath")) : std::string(kRootGroup);
}

// Island ids checked against the mesh, in the order given.
std::vector<int> CheckedIslandIDs(const CMultiMeshUV& mesh, const std::vector<int>& ids, const std::string& mode)
{
  // The count is held as an int so that a negative id is compared as a negative number and
  // refused, instead of wrapping to a large unsigned one.
  const int islandsNB = int(mesh.GetSubMeshsNB());
  for (const int id : ids)
    if (id < 0 || id >= islandsNB)
      throw CEx(mode + ": Invalid Island ID: " + std::to_string(id));
  return ids;
}

// The island of each polygon, in the order given, after every polygon id is checked.
std::vector<int> IslandsOfPolygons(const CMultiMeshUV& mesh, const std::vector<int>& polyIDs, const std::string& mode)
{
  // A first pass over all ids keeps a bad one from reaching the lookup below, where it is
  // converted to unsigned.
  const int polysNB = int(mesh.GetPolysNB());
  for (const int id : polyIDs)
    if (id < 0 || id >= polysNB)
      throw CEx(mode + ": Invalid Poly ID: " + std::to_string(id));
  std::vector<int> islands;
  for (const int id : polyIDs) {
    // A polygon that belongs to no island is skipped, so the result can be shorter than the input.
    // Two polygons of one island give that island twice; a caller that needs distinct ids has to
    // reduce the list itself.
    const unsigned int island = mesh.GetPolyDoubleSubID(unsigned(id)).SubMeshID;
    if (island != NO_PRIM_ID)
      islands.push_back(int(island));
  }
  return islands;
}

// "MergingPolicyString" read by name, the int "MergingPolicy" winning; `fallback` without either.
std::optional<CRef::MERGES> MergePolicyOf(const CVal& params, std::optional<CRef::MERGES> fallback)
{
  // Later assignments win: the fallback, then the string, then the int. With std::nullopt as
  // fallback, an empty result tells the caller that the request named no policy.
  std::optional<CRef::MERGES> policy = fallback;
  if (params.Exists("MergingPolicyString"))
    policy = CRef::StringToMergePolicy(params.GetString("MergingPolicyString"));
  if (params.Exists("MergingPolicy"))
    policy = CRef::MERGES(std::uint32_t(params.GetInt("MergingPolicy")));
  return policy;
}

// A null handle stands for "no properties", which DefineGroup tests before it merges.
CRef PropertiesOf(const CVal& params)
{
  return params.Exists("Properties") ? params.GetRef("Properties") : CRef();
}

// Every path must name a group before any of them changes (std::bad_cast, or the value tree's
// not-found error).
void CheckGroupPaths(CMultiMeshUV& mesh, const std::vector<std::string>& paths)
{
  // The pointer form of dynamic_cast yields nullptr on a mismatch, hence the explicit throw.
  // Lookups go through a const view because this pass is meant to read the tree and not to change
  // it.
  for (const std::string& path : paths)
    if (dynamic_cast<const CSubMeshGroup*>(&std::as_const(mesh).Get(path)) == nullptr)
      throw std::bad_cast();
}

// The group's own table is the first operand and the new properties the second, so under the
// default policy keys the group already has survive, and a key in both takes the new value.
void MergeProperties(CSubMeshGroup& group, const CRef& properties, CRef::MERGES policy)
{
  group.Add("TopoStable", CRef::Merge(group.GetRef("TopoStable"), properties, policy));
}

// --- the modes

void DefineGroupMode(CMultiMeshUV& mesh, const CVal& params)
{
  std::vector<int> islandIDs;
  if (params.Exists("IslandIDs"))
    islandIDs = CheckedIslandIDs(mesh, params.GetInts("IslandIDs"), "DefineGroup");
  // The polygon form replaces the list from "IslandIDs" when both are given, although those ids
  // have been checked by then. The set sorts and removes repeats: polygons on islands 7, 2 and 7
  // give 2, 7.
  if (params.Exists("IslandByPolygonIDs")) {
    const std::vector<int> islands = IslandsOfPolygons(mesh, params.GetInts("IslandByPolygonIDs"), "DefineGroup");
    const std::set<int> distinct(islands.begin(), islands.end());
    islandIDs.assign(distinct.begin(), distinct.end());
  }
  const std::string& path = params.GetString("GroupPath");
  // No fallback policy is passed, so "Properties" without a merging policy in the request leaves
  // the group's "TopoStable" unmerged.
  CTaskIslandGroups::DefineGroup(mesh, path, islandIDs, PropertiesOf(params), MergePolicyOf(params, std::nullopt),
                                 params.Enabled("AutoDelete"));
}

void SetGroupsPropertiesMode(CMultiMeshUV& mesh, const CVal& params)
{
  std::vector<std::string> paths;
  if (params.Exists("GroupPath"))
    paths = {params.GetString("GroupPath")};
  // "GroupPaths" replaces "GroupPath" when both are present; the two are not joined.
  if (params.Exists("GroupPaths"))
    paths = params.GetStrings("GroupPaths");
  // Leaves before "Properties" is read, so a request without any path does not need that key.
  if (paths.empty())
    return;
  // The dereference relies on the fallback: with a default passed in, the optional has a value
  // even when the request names no policy.
  const CRef::MERGES policy = *MergePolicyOf(params, kDefaultMergePolicy);
  const CRef& properties = params.GetRef("Properties");
  // All paths are checked before the first merge, so a wrong second path cannot leave the first
  // group already changed.
  CheckGroupPaths(mesh, paths);
  for (const std::string& path : paths) {
    CSubMeshGroup& group = GroupAt(mesh, path);
    MergeProperties(group, properties, policy);
    if (params.Enabled("Deselect"))
      group.DeSelect();
  }
}

void TransferToParentMode(CMultiMeshUV& mesh, const CVal& params)
{
  std::vector<int> islandIDs;
  if (params.Exists("IslandIDs"))
    islandIDs = CheckedIslandIDs(mesh, params.GetInts("IslandIDs"), "TransferToParent");
  // Here the islands found through polygons are added to those of "IslandIDs", unlike in
  // DefineGroupMode, where they replace them.
  if (params.Exists("IslandByPolygonIDs")) {
    const std::vector<int> islands =
      IslandsOfPolygons(mesh, params.GetInts("IslandByPolygonIDs"), "TransferToParent");
    islandIDs.insert(islandIDs.end(), islands.begin(), islands.end());
  }
  const std::vector<std::string> paths =
    params.Exists("GroupPaths") ? params.GetStrings("GroupPaths") : std::vector<std::string>();
  const std::string top = TopGroupPath(params);
  CheckGroupPaths(mesh, {top});
  CheckGroupPaths(mesh, paths);
  // A top group has no group above to take its content: removing it would lose the tree.
  for (const std::string& path : paths)
    if (path.find('.') == std::string::npos)
      throw CEx("TransferToParent: the group \"" + path + "\" has no group above it to take its content.");

  CSubMeshGroup& topGroup = GroupAt(mesh, top);
  // The flag is true because the islands are to move one level up. DefineGroup passes false, since
  // it lists the removed islands in their new group itself.
  topGroup.RemoveIslandIDs(islandIDs, true);
  for (const std::string& path : paths) {
    // An earlier path may have been the parent of this one and gone with it.
    if (!mesh.Exists(path))
      continue;
    // The content must go up before the group is removed, or the islands it lists would vanish
    // from the tree along with it.
    GroupAt(mesh, path).TransferContentToParent();
    mesh.Remove(path);
  }
  if (params.Enabled("AutoDelete"))
    topGroup.DeleteEmptyGroups(true);
}

// Column first, then row, without padding: column 2, row 0 is "Tile_2_0".
std::string TileName(int column, int row)
{
  return "Tile_" + std::to_string(column) + "_" + std::to_string(row);
}

void SetMultiTileLayoutMode(CMultiMeshUV& mesh, const CVal& params)
{
  const std::string top = TopGroupPath(params);
  CheckGroupPaths(mesh, {top});
  CSubMeshGroup& layout = GroupAt(mesh, top);
  const int oldColumns = layout.GetInt("TopoStable.NU");
  const int oldRows = layout.GetInt("TopoStable.NV");
  // A count the request leaves out keeps its present value, so columns can be changed without
  // naming the rows.
  const int columns = params.Exists("TileColumns") ? params.GetInt("TileColumns") : oldColumns;
  const int rows = params.Exists("TileRows") ? params.GetInt("TileRows") : oldRows;
  // No tile at all would leave the layout without its reference tile.
  if (columns < 1 || rows < 1)
    throw CEx("SetMultiTileLayout: a layout needs at least one tile column and one tile row, not " +
              std::to_string(columns) + " by " + std::to_string(rows) + ".");

  // Children outside the new grid hand their content to the layout group and go.
  std::vector<std::string> outside;
  // Names are collected first and the children removed in a second loop, because removing them
  // here would change the table being walked. Every child is tested by its U and V, whether or not
  // it is a tile: going from 3 by 2 to 2 by 2 sends out those with U = 2.
  for (const CTable::CElem& child : layout.GetTable("Children").GetElems()) {
    const CVal& group = *child.Ref();
    if (group.GetInt("TopoStable.U") >= columns || group.GetInt("TopoStable.V") >= rows)
      outside.push_back(child.GetName());
  }
  for (const std::string& name : outside) {
    layout.SetAs<CSubMeshGroup>("Children." + name).TransferContentToParent();
    layout.Remove("Children." + name);
  }
  for (int column = 0; column < columns; ++column) {
    for (int row = 0; row < rows; ++row) {
      // Cells inside the old grid are left alone, so their tiles keep their content and settings.
      // Growing from 2 by 2 to 3 by 2 adds just (2, 0) and (2, 1).
      if (column < oldColumns && row < oldRows)
        continue;
      CRef tile(new CSubMeshGroup(nullptr));
      tile->SetInt("TopoStable.U") = column;
      tile->SetInt("TopoStable.V") = row;
      tile->SetBool("IsTile") = true;
      layout.AddChildGroup(TileName(column, row), tile);
    }
  }
  layout.SetInt("TopoStable.NU") = columns;
  layout.SetInt("TopoStable.NV") = rows;
}

void DistributeMode(CMultiMeshUV& mesh, const CVal& params, const std::string& mode)
{
  // The flag travels beside the list so that Distribute can tell an empty "GroupPaths" from an
  // absent one.
  const bool groupPathsGiven = params.Exists("GroupPaths");
  const std::vector<std::string> groupPaths =
    groupPathsGiven ? params.GetStrings("GroupPaths") : std::vector<std::string>();
  CSubMeshGroup::Distribute(mesh, TopGroupPath(params), CMultiMeshUV::StrToWorkingSetFlags(params.GetString("WorkingSet")),
                            params.Enabled("UseIslandLocks"), params.Enabled("UseTileSelection"),
                            params.Enabled("UseTileLocks"), groupPathsGiven, groupPaths, mode,
                            !params.Enabled("FreezeIslands"));
}

void DefineGroupsByOverlapnessMode(CMultiMeshUV& mesh, const CVal& params)
{
  const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(params.GetString("WorkingSet"));
  // The clusters are computed once, before any group is made. They stay valid through the loop
  // because each goes to a free name, and DefineGroup leaves the islands of a new group where they
  // lie.
  const std::vector<std::vector<unsigned int>> clusters =
    NGeoTopo::MeshTools::IslandGroupOverlaps(mesh, false, 250, workingSet);
  const std::string parentPath = TopGroupPath(params);
  CheckGroupPaths(mesh, {parentPath});
  const CRef properties = PropertiesOf(params);
  const std::optional<CRef::MERGES> policy = MergePolicyOf(params, std::nullopt);
  for (const std::vector<unsigned int>& cluster : clusters) {
    // Asked again each time, so consecutive clusters get consecutive free names.
    const std::string name = GroupAt(mesh, parentPath).GetAvailableName();
    CTaskIslandGroups::DefineGroup(mesh, parentPath + ".Children." + name, std::vector<int>(cluster.begin(), cluster.end()),
                                   properties, policy, params.Enabled("AutoDelete"));
  }
}

// Warnings for islands listed twice, and for a count of listed islands that differs from the
// mesh's.
void CheckMembership(const CTalvoUV& lib, const CMultiMeshUV& mesh)
{
  // Holds distinct ids, so an island listed twice counts once in the comparison below. With five
  // islands and the lists {0, 1} and {1, 2}, the repeat of 1 is logged, and so is the count of 3.
  // Nothing here throws or repairs the tree.
  std::set<int> listed;
  CSubMeshGroup::Recursion(mesh.GetRef(kRootGroup), -1, [&](const CRef& group) {
    for (const int islandID : group->GetInts("IslandIDs"))
      if (!listed.insert(islandID).second)
        lib.Log(*CRef("Island in two groups at least" + std::to_string(islandID)), CTalvoUV::LOG_WARNING);
  });
  if (listed.size() != mesh.GetSubMeshsNB())
    lib.Log(*CRef("Number of assigned islands is different from the number of total islands. Assigned island number: " +
                  std::to_string(listed.size())),
            CTalvoUV::LOG_WARNING);
}

}  // namespace

// ---------------------------------------------------------------- construction

const std::vector<std::string>& CTaskIslandGroups::ModeNames()
{
  static const std::vector<std::string> names = {
    "DefineGroup",           "SetGroupsProperties",   "TransferToParent",         "SetMultiTileLayout",
    "DistributeInTilesEvenly", "DistributeInTilesByBBox", "DefineGroupsByOverlapness"};
  return names;
}

CTaskIslandGroups::CTaskIslandGroups(const CRef& params) : CTask(TASKDATA_COORDS, TN_ISLAND_GROUP, true)
{
  // The mode name is checked here as well as in Do, so an unknown one already fails when the task
  // is created.
  const CRef validated(params ? new CTaskIslandGroupParams(*params) : new CTaskIslandGroupParams(VP_ADDDEFAULT));
  const std::string& mode = validated->GetString("Mode");
  const std::vector<std::string>& names = ModeNames();
  if (std::find(names.begin(), names.end(), mode) == names.end())
    throw CEx("The island-group task has no mode \"" + mode + "\".");
  Add("Params", validated, true);
}

CTaskIslandGroups::CTaskIslandGroups(const CTaskIslandGroups& other) = default;

CTaskIslandGroups::~CTaskIslandGroups() = default;

CVal* CTaskIslandGroups::Clone() const
{
  CTaskIslandGroups* const clone = new CTaskIslandGroups(*this);
  // The copy belongs to no tree yet, so it must not go on naming the original's parent.
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- running

void CTaskIslandGroups::Do(CTalvoUV& lib)
{
  CMultiMeshUV& mesh = lib.GetMultiMesh();
  const CVal& params = Get("Params");
  const std::string mode = params.GetString("Mode");

  CTask::Do(lib);
  // Hidden islands can move too (a distribution, a group recentred): undo takes them all back.
  std::vector<std::uint32_t> allIslands(mesh.GetSubMeshsNB());
  for (std::uint32_t id = 0; id < allIslands.size(); ++id) allIslands[id] = id;
  // Both undo records must be taken before the mode runs, since they have to hold the state from
  // before the edit.
  StoreUndoCoordinates(lib, &allIslands);
  StoreUndoData(lib, kRootGroupPath);

  // The two distribution names share one function, which receives the name to tell them apart.
  if (mode == "DefineGroup") DefineGroupMode(mesh, params);
  else if (mode == "SetGroupsProperties") SetGroupsPropertiesMode(mesh, params);
  else if (mode == "TransferToParent") TransferToParentMode(mesh, params);
  else if (mode == "SetMultiTileLayout") SetMultiTileLayoutMode(mesh, params);
  else if (mode == CSubMeshGroup::kDistributeEvenly || mode == CSubMeshGroup::kDistributeByBox)
    DistributeMode(mesh, params, mode);
  else if (mode == "DefineGroupsByOverlapness") DefineGroupsByOverlapnessMode(mesh, params);
  else throw CEx("The island-group task has no mode \"" + mode + "\".");

  CheckMembership(lib, mesh);
  StoreRedoData(lib, kRootGroupPath);
  CTask::EndDo(lib);
}

void CTaskIslandGroups::DefineGroup(CMultiMeshUV& mesh, const std::string& path, const std::vector<int>& islandIDs,
                                    const CRef& properties, std::optional<CRef::MERGES> mergePolicy, bool autoDelete)
{
  const std::string top = TopOf(path);
  // Both checks come before RemoveIslandIDs: once the islands have left their groups, a bad path
  // would leave them listed nowhere.
  CheckGroupPaths(mesh, {top});
  if (mesh.Exists(path))
    CheckGroupPaths(mesh, {path});
  CSubMeshGroup& topGroup = GroupAt(mesh, top);
  // This also clears the ids from the target group if they were there. If it lists {4, 7, 9} and
  // the request is {7, 2}, the removal leaves {4, 9} and the joined list becomes {7, 2, 4, 9},
  // with 7 named once.
  topGroup.RemoveIslandIDs(islandIDs, false);

  if (mesh.Exists(path)) {
    CSubMeshGroup& group = GroupAt(mesh, path);
    std::vector<int> listed = islandIDs;
    const std::vector<int>& previous = group.GetInts("IslandIDs");
    listed.insert(listed.end(), previous.begin(), previous.end());
    group.SetInts("IslandIDs") = listed;
    // Read once: a plain group's box follows its content, which is about to move.
    const CBox3D box = group.GetBox3D("TopoStable.Box");
    const CVector2 target(box.GetXCenter(), box.GetYCenter());
    for (const int islandID : islandIDs) {
      CSubMesh& island = mesh.GetSubMesh(unsigned(islandID));
      const CBox3D islandBox = island.GetBox3D("BBoxUV");
      // The shift carries the island's box centre onto the group's: from (2.5, 0.25) to (0.5, 0.5)
      // it is (-2, 0.25). Size and rotation stay as they are.
      island.Transform(CTransl2(target.x - islandBox.GetXCenter(), target.y - islandBox.GetYCenter()));
    }
  } else {
    CRef group(new CSubMeshGroup(nullptr));
    group->SetInts("IslandIDs") = islandIDs;
    mesh.Add(path, group, true);
  }
  // Looked up again because both branches end here and their own handles are out of scope.
  CSubMeshGroup& group = GroupAt(mesh, path);
  group.ResetBox();
  if (properties && mergePolicy)
    MergeProperties(group, properties, *mergePolicy);
  // Done last, when the target has its islands back; right after the removal above it could itself
  // have counted as empty.
  if (autoDelete)
    topGroup.DeleteEmptyGroups(true);
}

}
