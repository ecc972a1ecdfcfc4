#pragma once

#include "lib/CEventListener.h"
#include "lib/CRef.h"
#include "lib/CVal.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace NJIX {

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
// child groups as they are. The library notifies the root around every task; its handlers do
// nothing yet.
class CSubMeshGroup : public CEventListener
{
public:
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

  // --- tree
  // Adds the group under "Children" by name, with parent linking. CEx when the handle's node is
  // not a group (nothing changed).
  void AddChildGroup(const std::string& name, CRef group);
  // Calls function on the group (depth 0); on the group and then every descendant in pre-order,
  // children in table order (depth -1); or on the descendants exactly depth levels down (depth > 0).
  // The children are listed before function runs on them, so it may edit their tables.
  static void Recursion(CRef group, int depth, const std::function<void(CRef&)>& function);

  // --- state
  // "TopoStable.Pack.Locked" enabled (missing: false).
  bool IsLocked() const { return CVal::Enabled("TopoStable.Pack.Locked"); }
  // The bool "IsTile" (CExBadType when not convertible).
  bool IsTile() const { return GetBool("IsTile"); }
  // The bool "IsRoot" (CExBadType when not convertible).
  bool IsRoot() const { return GetBool("IsRoot"); }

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
};

}
