#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CRef.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NJIX {

class CSubMesh;
class CSubMeshGroup;
class CTransform;
enum IWS : unsigned int;

namespace NFinalPack {

// A pack element: a copyable reference to an island (CSubMesh) or to a node of the island-group
// tree (CSubMeshGroup: a group, a tile or the root) that the packer places, turns and scales as
// one rigid piece. Copies share the referenced value and keep it alive.
class CPackElemRef
{
public:
  // --- construction and identity
  // CEx "Must be a CSubMeshGroup or a CSubMesh" for an empty handle or any other value.
  explicit CPackElemRef(CRef ref);
  bool IsGroup() const { return isGroup; }
  const CRef& GetRef() const { return ref; }
  // The referenced group or island; std::bad_cast for an element of the other kind.
  const CSubMeshGroup& GetSubMeshGroup() const;
  const CSubMesh& GetSubMesh() const;
  CSubMeshGroup& SetSubMeshGroup();
  CSubMesh& SetSubMesh();

  // --- typed reads on the referenced value (dotted path, or a whole definition line of which
  // the path counts); CExNotFound for a missing path, CExBadType naming the path for a value of
  // another type
  int GetInt(std::string_view path) const;
  double GetDouble(std::string_view path) const;
  bool GetBool(std::string_view path) const;
  CBox3D GetBox3D(std::string_view path) const;
  // The union of GetBox3D(path) over the elements; unset for an empty list.
  static CBox3D GetBox3D(const std::vector<CPackElemRef>& elements, std::string_view path);
  bool Exists(std::string_view path) const;
  // False when missing, the bool's value, true for any other type.
  bool Enabled(std::string_view path) const;

  // --- settings
  // The handle of a pack setting from the first place that holds it: the task parameters, this
  // element's "TopoStable.Pack", rootPack (the root group's "TopoStable.Pack"), else fallback.
  // Null handles and missing tables are skipped.
  CRef GetSetting(std::string_view key, const CRef& params, const CRef& rootPack, CRef fallback) const;
  // This element's "TopoStable.Pack" (null when it has none).
  CRef GetPackTable() const;

  // --- state
  // "TopoStable.Pack.Locked" enabled.
  bool IsLocked() const;
  // Whether the working set takes the element (an island by its property bits, a group by its
  // own rule).
  bool Included(IWS ws) const;
  // An island is tested with the first set, a group with the second.
  bool Included(IWS islandSet, IWS groupSet) const;
  // Whether the pack may move the element: in selected mode when it is selected (island bit 2,
  // group "TopoStable.Selected", CExBadType when that is no bool), even if locked; otherwise when
  // it is not locked.
  bool IsActive(bool selectedMode) const;
  // With useStored the stored flag; otherwise true only for an island neither symmetric in 3D
  // (with itself or another island) nor constrained horizontally or vertically, stored too.
  bool CanRotate(bool useStored);
  // An island: not selected (or, with visibleOnly, not visible). A group: no selected child group
  // and, with recursive, every child group and every island empty by these rules.
  bool SelectionIsEmpty(bool visibleOnly, bool recursive) const;

  // --- geometry
  // Applies t to the UVW of every vertex the element covers.
  void Transform(const CTransform& t);
  static void Transform(std::vector<CPackElemRef>& elements, const CTransform& t);
  // The 2D outline points (opening of a flat open island, else its box corners; a group joins
  // its members').
  std::vector<CVector2> GetOutline() const;
  // "AreaUV" / 0.8: the UV area the element is expected to take in a packed layout.
  double GetPredictedConsumedArea() const;
  // Angle in the UV plane of (vertex 0 - vertex 1) of local edge 0; 0 for a group or an island
  // without edges.
  double GetAbsoluteOrientation() const;
  // 0 for a group; for an island 0 none, 1 symmetry plane off, 2 its own mirror, 3 mirrors another.
  int Is3DGeometricalySymmetric() const;
  // True for every group; for an island whether an edge is constrained horizontally or vertically.
  bool HasAbsoluteOrientationConstrains() const;
  // 0 for a group; for an island the angle (radians) of the least-squares similarity from its 3D
  // positions, seen along its mean normal with axis as the up direction, to its UVs. Turning the
  // UVs by minus that angle points the 3D axis along +V.
  double GetLeastSquareRotationFromBothSpace(const CVector3& axis) const;

  // --- tree
  // Appends the children of a group: its islands that islandSet includes, then its child groups
  // that groupSet includes; with a descriptor only those on which it is enabled; with recursive
  // each child group is searched the same way, whether or not it was taken itself. An island
  // appends nothing.
  void GetChildrenElements(std::vector<CPackElemRef>& out, IWS islandSet, IWS groupSet, const std::string& descriptor,
                           bool recursive) const;
  // Appends (element, name) pairs: the islands ("" name) passing the selected and visible filters,
  // then the child groups (selected ones when selectedOnly) under their names, each followed, with
  // recursive, by its own children; with a key only the elements on which it is enabled.
  void GetChildrenElements(std::vector<std::pair<CPackElemRef, std::string>>& out, bool selectedOnly, bool visibleOnly,
                           const std::string& key, bool recursive) const;
  // Adds an island (its id to "IslandIDs") or a group (under "Children" by name) to this group.
  // CEx "Trying to add a child element in an island" on an island element.
  void AddChild(const CPackElemRef& child, const std::string& name);
  using NamedVisitor = std::function<void(const CPackElemRef& element, const std::string& name)>;
  // On a group: visit each island ("" name), then each child group by name, then descend into
  // every child group alike; depth -1 every level, otherwise the levels below are depth - 1 (0:
  // this group's members only). CEx on an island element.
  static void NamedRecursion(const CPackElemRef& element, const NamedVisitor& visit);
  static void NamedRecursion(const CPackElemRef& element, int depth, const NamedVisitor& visit);

  // --- data
  CRef ref;
  // Whether placement may try rotations; true after construction, decided by the pre-orientation.
  bool canRotate = true;
  bool isGroup = false;
};

}
}
