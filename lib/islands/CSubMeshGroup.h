#pragma once

#include "lib/core/CEventListener.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CTransform;
enum IWS : unsigned int;

// One island group of the tree rooted at "Mesh.RootGroup": the islands it holds directly (by
// island id) and its child groups (by name). The root frames the reference UV tile; its children
// marked "IsTile" are the UV tiles ("Tile_" + U + "_" + V); other groups gather islands that are
// packed and moved together. All state lives in the children, so a group copies, compares and
// writes like a table; its text form carries the type word "CSubMeshGroup".
//
// Children, in order (props "none"):
//   "Children"                 table   child groups by name (every entry a CSubMeshGroup)
//   "IslandIDs"                ints    ids of the islands held directly
//   "BBoxUV", "BBox3D"         box3d   computed: boxes of the islands and child groups
//   "AreaUV", "Area3D"         double  computed: areas of the islands and child groups
//   "IsRoot"                   bool    false; true only on the root
//   "TopoStable"               table   persistent settings:
//     "Selected"               bool    false
//     "Box"                    box3d   computed frame (root: stored; tile: the reference box
//                                      moved by (U, V) tiles; other groups: keeps its size and
//                                      follows the content's minimum corner)
//     "U", "V"                 int     0, tile column and row
//     "NU", "NV"               int     computed: largest U (V) of the child groups plus one
//     "Tiling"                 vector3d (1, 1, 1)
//     "TileRatioMode"          string  "1:1"
//     ("Pack" with "Pack.Locked" is added by whoever sets pack properties)
//   "IsTile"                   bool    false (made after "TopoStable")
// The computed children have no dependencies, so every read recomputes them from the islands and
// child groups as they are. The library notifies the root around every task; after a task that
// moved islands in UV it hands each visible island and group to the tile whose square holds it.
//
// Walkers take a start group and a depth d: 0 the start group only; -1 the start group and every
// group below in pre-order (a group before its children, children in table order); n > 0 only the
// groups exactly n levels below; below -1 none. Paths built by the walkers are the parent's path +
// ".Children." + the name, from the start path given for the start group.
class CSubMeshGroup : public CEventListener
{
public:
  using ConstVisitor = std::function<void(const CRef& group)>;
  using Visitor = std::function<void(CRef& group)>;
  using NamedVisitor = std::function<void(const CRef& group, const std::string& name)>;
  // Answers whether the walk goes on below the group; depth is the start depth plus the levels
  // walked down.
  using DepthVisitor = std::function<bool(const CRef& group, int depth)>;
  // An element (a group or an island) and its key in "Children" ("" for an island).
  using ElemPredicate = std::function<bool(const CRef& element, const std::string& name)>;
  using GroupPredicate = std::function<bool(const CSubMeshGroup& group)>;
  using GroupAndName = std::pair<CRef, std::string>;

  // Modes of Distribute.
  static constexpr const char* kDistributeEvenly = "DistributeInTilesEvenly";
  static constexpr const char* kDistributeByBox = "DistributeInTilesByBBox";

  // --- construction
  // The children above. The argument is not used: the parent link is set when a table adds the
  // group with parent linking.
  explicit CSubMeshGroup(CVal* parent = nullptr);
  CSubMeshGroup(const CSubMeshGroup& other) = default;
  ~CSubMeshGroup() override;
  // A deep copy whose computed children keep their update functions; it keeps this group's
  // parent pointer until it is added somewhere.
  CVal* Clone() const override;

  // --- text form
  // Reads the table as a table node does, then gives the seven computed children their update
  // functions again (CExNotFound when the text lacks one of them).
  void ReadValue(std::istream& in, bool replace) override;
  // "CSubMeshGroup " (class name and one blank).
  void WriteType(std::ostream& out) const override;
  // Type and table as a table node writes them, without "TopoStable.Box" while that frame is not
  // set: six zeros would read back as a set frame at the origin, and the group built by the reader
  // starts with the unset frame.
  void WriteTo(std::ostream& out) const override;

  // --- state (CExBadType naming the path when a fixed child has a wrong type)
  // "TopoStable.Pack.Locked" enabled (missing: false).
  bool IsLocked() const { return CVal::Enabled("TopoStable.Pack.Locked"); }
  // The bool "IsTile".
  bool IsTile() const { return GetBool("IsTile"); }
  // The bool "IsRoot".
  bool IsRoot() const { return GetBool("IsRoot"); }
  // The bool "TopoStable.Selected".
  bool IsSelected() const { return GetBool("TopoStable.Selected"); }
  // Write "TopoStable.Selected" (it must be exactly a bool); the stamps on the path step.
  void Select();
  void DeSelect();
  // No island here and every child group empty.
  bool IsEmpty() const;
  // Some island here has the visible bit, or some child group is visible.
  bool IsVisible() const;
  // 1 every member flat, 3 none flat, 2 mixed or no member (a child group answering 2 makes 2).
  int IsFlat() const;
  // Whether the group passes the working-set bits: "Visible", "Selected" (its own selection),
  // "Flat"/"NotFlat" (a mixed group passes both), then "Locked"/"UnLocked".
  bool Included(IWS flags) const;
  // Some island held directly is both selected and visible.
  bool OneSubMeshSelectedAtLeast() const;
  // out (emptied) gets the islands held directly that are selected (when selected) and visible
  // (when visible); with selected and fallBack and no island selected and visible, every island
  // held directly (the visible ones when visible). Answers OneSubMeshSelectedAtLeast().
  bool GetActiveSubMeshIDs(std::vector<unsigned int>& out, bool selected, bool visible, bool fallBack) const;

  // --- geometry
  // Outline points of the islands held directly and of the child groups; each member's block is
  // put in front, so the last child group's block comes first.
  std::vector<CVector2> GetOutline() const;
  // Applies t to the UVs of the islands held directly, then of every child group.
  void Transform(const CTransform& t);
  // "TopoStable.Box" becomes the content's "BBoxUV" grown along one axis to the previous frame's
  // width-to-height ratio (ratio 1 when the previous frame was flat or degenerate).
  void FitBox();
  // "TopoStable.Box" becomes the content's "BBoxUV".
  void ResetBox();

  // --- walkers (static; CExNotFound when a visited group lacks "Children", std::bad_cast at a
  // "Children" entry that is not a group; a throwing callback stops the walk)
  // Calls visit on each visited group. The children of a group are listed after visit ran on it.
  static void Recursion(const CRef& group, int depth, const ConstVisitor& visit);
  // The same with a writable handle.
  static void RecursionNonConst(CRef group, int depth, const Visitor& visit);
  // visit(start, startDepth); when it answers true, the walk goes on into each child group with
  // the depth plus one.
  static void ConditionnalRecursion(const CRef& group, const DepthVisitor& visit, int startDepth);
  // The start group gets startPath; the others their full path (fullPath) or their own name.
  static void NamedRecursion(const CRef& group, int depth, const NamedVisitor& visit, const std::string& startPath,
                             bool fullPath);
  // Append the visited groups (not cleared first), with their names (the start group with
  // startName) or with their full paths from startPath.
  static void FindGroupsByDepth(const CRef& group, std::vector<CRef>& out, int depth);
  static void FindGroupsByDepth(const CRef& group, std::vector<GroupAndName>& out, int depth,
                                const std::string& startName);
  static void FindGroupsAndPathByDepth(const CRef& group, std::vector<GroupAndName>& out, int depth,
                                       const std::string& startPath);
  // The group whose "IslandIDs" holds the island (the last in pre-order when several do) with its
  // full path; a new value of type none and "" when no group does.
  static GroupAndName FindGroupPathByIslandID(const CRef& group, const std::string& startPath, unsigned int islandID);

  // --- lookups
  // The direct child group called name (null when that child is not a group); when none and
  // recursive, the first hit of each child group searched the same way, in order.
  const CSubMeshGroup* FindGroup(const std::string& name, bool recursive) const;
  CSubMeshGroup* FindGroup(const std::string& name, bool recursive);
  // start when the group has no child group, else the largest FindMaxDepth(start + 1) of them.
  unsigned int FindMaxDepth(unsigned int start) const;
  // Appends the names of the child groups in order; when recursive each name is followed by the
  // names below that child.
  void GetNames(std::vector<std::string>& out, bool recursive) const;
  // "G" + the smallest k from 0 that no group below this one (at any depth) is named.
  std::string GetAvailableName() const;

  // --- edits
  // Appends the group under "Children" with parent linking and answers the name it got: name,
  // or, when a child already bears it, name + "_" + the smallest k from 1 that is free, so no
  // group drops out. CEx when the handle is empty or not a group (nothing changed).
  std::string AddChildGroup(const std::string& name, CRef group);
  // A group joins with AddChildGroup, an island by appending its id to "IslandIDs" (name unused);
  // with moveIntoBox the element is then translated so that the centre of its "BBoxUV" lands on
  // the centre of this group's "TopoStable.Box" (x and y). std::bad_cast for any other value,
  // before any change.
  void AddElem(const std::string& name, CRef element, bool moveIntoBox);
  // Takes the island out of this group or of the first group below that lists it; with toParent
  // it is handed to the group above the one that held it. True when it was taken out. A group
  // without a group above keeps the island under toParent, and the answer is then false.
  bool RemoveIslandID(int islandID, bool toParent);
  // RemoveIslandID for each id, from the last to the first.
  void RemoveIslandIDs(std::vector<int> islandIDs, bool toParent);
  // Removes the child groups, then the islands held directly, for which pred answers true (the
  // predicate sees every element before any is removed). Islands are handed on as by
  // RemoveIslandIDs. The mesh is looked up only when islands are held.
  void RemoveContent(const ElemPredicate& pred, bool toParent);
  // Removes every child group for which pred answers true.
  void RemoveChildren(const GroupPredicate& pred);
  // Empties "IslandIDs" and "Children" (nothing handed on).
  void RemoveAll();
  // Hands the islands (they arrive in reverse order) and then the child groups to the group
  // above; this group stays there, empty. Nothing without a group above.
  void TransferContentToParent();
  // Removes the direct children that are not tiles and have neither child groups nor islands;
  // with recursive, descends into the others first left in place. Answers the number of children
  // left. A child removed only because its children went is removed by the next call.
  unsigned int DeleteEmptyGroups(bool recursive);

  // --- distribution into tiles
  // Takes the elements (child groups, then islands) out of the sources and hands them to target
  // tiles. rootPath and groupPaths are paths under the mesh. Targets: the tiles of the subtree of
  // rootPath in pre-order (not the root) that pass the tile filter (useTileSelection: selected;
  // else useTileLocks: unlocked). Sources: the groups of groupPaths when useGroupPaths, else the
  // root and the filtered tiles of that subtree. An element moves when it is no tile, is in
  // workingSet and, when workingSet has "Selected", is selected, else (useIslandLocks) unlocked.
  // kDistributeEvenly: in list order, balanced by count, or by "AreaUV" when there are more than
  // targets + 4 elements; moveIntoTile centres each element in its tile. kDistributeByBox: each
  // element to the first target whose square holds the centre of its "BBoxUV", else to the group
  // at rootPath, without moving. No target: nothing changes. CExNotFound for a missing path and
  // CEx for another mode, both before any change; on a failure while placing, the elements not
  // yet placed go back where they were.
  static void Distribute(CMultiMeshUV& mesh, const std::string& rootPath, IWS workingSet, bool useIslandLocks,
                         bool useTileSelection, bool useTileLocks, bool useGroupPaths,
                         const std::vector<std::string>& groupPaths, const std::string& mode, bool moveIntoTile);

  // --- events (the root group is the listener at "Mesh.RootGroup")
  // After a task that moved some island in UV, or after a task that edits the island groups,
  // unless that task has "Params.FreezeIslands" enabled: distributes the mesh by box from
  // "RootGroup" over the unlocked tiles, moving only the visible elements. The same after the
  // undo or redo of such a task, so the tree follows the UVs put back.
  void OnEventAfterTaskSummary(CVal& mesh, const STaskSummary& summary) override;

  // --- consistency and storage with the mesh (static)
  // True when no island id is listed twice in the subtree and exactly count distinct ids are
  // listed; every error met gives false.
  static bool ValidateOverlapFree(const CRef& group, unsigned int count);
  // In every group of the subtree holding "IslandIDs", replaces it by "PolyIDs": the polygon ids
  // of its islands in order (islandPolys: one list per island id). CEx before any change when a
  // listed id has no entry.
  static void ConvertIslandIDToPolyIDs(const CRef& group, const std::vector<std::vector<unsigned int>>& islandPolys);
  // In every group of the subtree holding "PolyIDs", replaces it by "IslandIDs": the distinct
  // islands of its polygons in order of first appearance (polyIslands: the island of each
  // polygon id). CEx before any change when a listed id has no entry.
  static void ConvertPolyIDsToIslandIDs(const CRef& group, const std::vector<unsigned int>& polyIslands);

  // --- update functions of the computed children (given the child)
  static void UpdateBBoxUV(CVal& node);
  static void UpdateBBox3D(CVal& node);
  static void UpdateAreaUV(CVal& node);
  static void UpdateArea3D(CVal& node);
  static void UpdateBox(CVal& node);
  static void UpdateNU(CVal& node);
  static void UpdateNV(CVal& node);

private:
  // Attaches the update functions to the seven computed children, found by path.
  void AttachUpdateFunctions();
  // The nearest group above, or null.
  CSubMeshGroup* ParentGroup();
};

}
