/*
 * Lets the packer treat an island and a group of islands through one handle, branching on isGroup
 * where the two differ. The constructor sets that flag from the type of the referenced value, and
 * the typed accessors cast on each call. Group work rests on two helpers: one resolves the ids in
 * "IslandIDs" through the parent mesh, the other wraps the entries of "Children"; searches, moves
 * and visits recurse over both. The elements they return are fresh handles on shared values, so a
 * move through one changes the island itself.
 */
#include "lib/pack/CPackElemRef.h"

#include "lib/core/CEx.h"
#include "lib/core/CPrimIDs.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/NFinalPack.h"
#include "lib/pack/NFinalPackDetail.h"

#include <optional>
#include <typeinfo>

namespace NJIX::NFinalPack {

namespace {

using Detail::kPackedFill;
using Detail::PackTableOf;

template <class T>
const T& As(const CRef& ref)
{
  if (!ref)
    throw std::bad_cast();
  return dynamic_cast<const T&>(*ref);
}

template <class T>
T& AsMutable(CRef& ref)
{
  if (!ref)
    throw std::bad_cast();
  return dynamic_cast<T&>(*ref);
}

// The islands of a group as elements, in "IslandIDs" order.
std::vector<CPackElemRef> IslandsOf(const CSubMeshGroup& group)
{
  std::vector<CPackElemRef> islands;
  const std::vector<int>& islandIDs = group.GetInts("IslandIDs");
  // Leaves before the parent search, so a group without islands needs no CMultiMeshUV above it.
  if (islandIDs.empty())
    return islands;
  const CMultiMeshUV& mesh = group.FindParentAs<CMultiMeshUV>();
  for (const int islandID : islandIDs)
    islands.emplace_back(mesh.GetSubMeshRef(unsigned(islandID)));
  return islands;
}

// The child groups of a group with their names, in "Children" order.
std::vector<std::pair<CPackElemRef, std::string>> ChildGroupsOf(const CSubMeshGroup& group)
{
  std::vector<std::pair<CPackElemRef, std::string>> children;
  for (const CTable::CElem& child : group.GetTable("Children").GetElems())
    children.emplace_back(CPackElemRef(child.Ref()), child.GetName());
  return children;
}

}

// --- construction and identity

CPackElemRef::CPackElemRef(CRef value) : ref(std::move(value))
{
  // Reads the member ref, since value has already been moved from. isGroup is set to match it
  // here; code that replaces the public ref must keep the flag in step.
  if (ref && dynamic_cast<const CSubMeshGroup*>(ref.Ptr()) != nullptr)
    isGroup = true;
  else if (!ref || dynamic_cast<const CSubMesh*>(ref.Ptr()) == nullptr)
    throw CEx("Must be a CSubMeshGroup or a CSubMesh");
}

const CSubMeshGroup& CPackElemRef::GetSubMeshGroup() const
{
  return As<CSubMeshGroup>(ref);
}

const CSubMesh& CPackElemRef::GetSubMesh() const
{
  return As<CSubMesh>(ref);
}

CSubMeshGroup& CPackElemRef::SetSubMeshGroup()
{
  return AsMutable<CSubMeshGroup>(ref);
}

CSubMesh& CPackElemRef::SetSubMesh()
{
  return AsMutable<CSubMesh>(ref);
}

// --- typed reads

int CPackElemRef::GetInt(std::string_view path) const
{
  return ref->GetInt(path);
}

double CPackElemRef::GetDouble(std::string_view path) const
{
  return ref->GetDouble(path);
}

bool CPackElemRef::GetBool(std::string_view path) const
{
  return ref->GetBool(path);
}

CBox3D CPackElemRef::GetBox3D(std::string_view path) const
{
  return ref->GetBox3D(path);
}

CBox3D CPackElemRef::GetBox3D(const std::vector<CPackElemRef>& elements, std::string_view path)
{
  CBox3D box;
  for (const CPackElemRef& element : elements)
    box.Grow(element.GetBox3D(path));
  return box;
}

bool CPackElemRef::Exists(std::string_view path) const
{
  return ref->Exists(path);
}

bool CPackElemRef::Enabled(std::string_view path) const
{
  return ref->Enabled(path);
}

// --- settings

CRef CPackElemRef::GetPackTable() const
{
  return PackTableOf(ref);
}

CRef CPackElemRef::GetSetting(std::string_view key, const CRef& params, const CRef& rootPack, CRef fallback) const
{
  return LookUp(key, params, GetPackTable(), rootPack, std::move(fallback));
}

// --- state

bool CPackElemRef::IsLocked() const
{
  return isGroup ? GetSubMeshGroup().IsLocked() : GetSubMesh().IsLocked();
}

bool CPackElemRef::Included(IWS ws) const
{
  return isGroup ? GetSubMeshGroup().Included(ws) : CMultiMeshUV::Included(GetSubMesh(), ws);
}

bool CPackElemRef::Included(IWS islandSet, IWS groupSet) const
{
  return Included(isGroup ? groupSet : islandSet);
}

bool CPackElemRef::IsActive(bool selectedMode) const
{
  if (!selectedMode)
    return !IsLocked();
  if (isGroup)
    return GetSubMeshGroup().IsSelected();
  return GetSubMesh().HasProperty(CSubMesh::PROPERTY_SELECTED);
}

bool CPackElemRef::CanRotate(bool useStored)
{
  // Until a call with useStored false has run, the stored flag is the initial true, even for a
  // group.
  if (useStored)
    return canRotate;
  // Groups stop at the first test. The < relies on the order of the symmetry codes: none and a
  // switched-off plane come before SYMTYPE_SELF, a mirror of another island after it.
  canRotate = !isGroup && Is3DGeometricalySymmetric() < CDataSym::SYMTYPE_SELF && !HasAbsoluteOrientationConstrains();
  return canRotate;
}

bool CPackElemRef::SelectionIsEmpty(bool visibleOnly, bool recursive) const
{
  if (!isGroup) {
    const CSubMesh& island = GetSubMesh();
    return !island.HasProperty(CSubMesh::PROPERTY_SELECTED) ||
           (visibleOnly && !island.HasProperty(CSubMesh::PROPERTY_VISIBLE));
  }
  const CSubMeshGroup& group = GetSubMeshGroup();
  // A selected child group ends the search whatever visibleOnly says; that filter is applied to
  // islands only.
  for (const auto& [child, name] : ChildGroupsOf(group))
    if (child.GetSubMeshGroup().IsSelected() || (recursive && !child.SelectionIsEmpty(visibleOnly, true)))
      return false;
  // Without recursive the group's own islands are not looked at, so a group whose only selection
  // is a direct island counts as empty.
  if (recursive)
    for (const CPackElemRef& island : IslandsOf(group))
      if (!island.SelectionIsEmpty(visibleOnly, false))
        return false;
  return true;
}

// --- geometry

namespace {

// Applies t to the UVW of every vertex of the island, reporting the change once for the island
// (and once for each registered set holding one of its vertices) instead of once per vertex: a
// report walks the value tree, which costs more than the move itself.
void MoveIslandUVs(CSubMesh& island, const CTransform& t)
{
  const unsigned int count = island.GetVertsNB();
  if (count == 0)
    return;
  // Taken before the vertices move, while it still describes the old coordinates;
  // KeepOwnOverlapThrough gets it together with t after the version step.
  const std::optional<bool> known = island.KnownOwnOverlap();
  for (unsigned int k = 0; k < count; ++k) {
    CVertexUV& vertex = island.GetVert(k);
    const CVector3 uvw = t * vertex.GetUVW();
    vertex.SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  island.IncUVCoordsVers();
  island.KeepOwnOverlapThrough(known, t);
  for (CSubMesh* set : island.GetMeshUV().GetRegisteredPropSets())
    for (unsigned int k = 0; k < count; ++k)
      if (set->GetVertSubIDFromGlobID(island.GetVertGlobID(k)) != NO_PRIM_ID) {
        set->IncUVCoordsVers();
        // One shared vertex is enough: without the break a set sharing 50 vertices would be
        // stepped 50 times.
        break;
      }
}

// The islands of a group and of every group below it, as CSubMeshGroup::Transform moves them.
void MoveGroupUVs(const CSubMeshGroup& group, const CTransform& t)
{
  // The move is applied per listing: an island id found twice in this tree is moved twice, so the
  // tree must list each island once.
  for (CPackElemRef& island : IslandsOf(group))
    MoveIslandUVs(island.SetSubMesh(), t);
  for (const auto& [child, name] : ChildGroupsOf(group))
    MoveGroupUVs(child.GetSubMeshGroup(), t);
}

}

void CPackElemRef::Transform(const CTransform& t)
{
  if (isGroup)
    MoveGroupUVs(GetSubMeshGroup(), t);
  else
    MoveIslandUVs(SetSubMesh(), t);
}

void CPackElemRef::Transform(std::vector<CPackElemRef>& elements, const CTransform& t)
{
  // The elements must not overlap: a group passed together with one of its islands moves that
  // island twice.
  for (CPackElemRef& element : elements)
    element.Transform(t);
}

std::vector<CVector2> CPackElemRef::GetOutline() const
{
  return isGroup ? GetSubMeshGroup().GetOutline() : GetSubMesh().GetOutline();
}

double CPackElemRef::GetPredictedConsumedArea() const
{
  return GetDouble("AreaUV") / kPackedFill;
}

double CPackElemRef::GetAbsoluteOrientation() const
{
  if (isGroup)
    return 0.0;
  const CSubMesh& island = GetSubMesh();
  if (island.GetEdgesNB() == 0)
    return 0.0;
  const CEdgeUV& edge = island.GetEdge(0);
  return (edge.GetVert(0).GetUVW() - edge.GetVert(1).GetUVW()).AngleInXY();
}

int CPackElemRef::Is3DGeometricalySymmetric() const
{
  return isGroup ? 0 : int(CDataSym::Is3DGeometricalySymmetric(GetSubMesh()));
}

bool CPackElemRef::HasAbsoluteOrientationConstrains() const
{
  return isGroup || GetSubMesh().HasAbsoluteOrientationConstrains();
}

double CPackElemRef::GetLeastSquareRotationFromBothSpace(const CVector3& axis) const
{
  if (isGroup)
    return 0.0;
  const CSubMesh& island = GetSubMesh();
  CVector3 normal;
  const unsigned int tris = island.GetTrisNB();
  for (unsigned int k = 0; k < tris; ++k)
    normal += island.GetTri(k).GetNormal(true, false);
  if (tris > 0)
    normal /= double(tris);
  // A frame of the plane seen along the mean normal, its second axis the part of `axis` across it.
  const CVector3 e1 = axis.Cross(normal);
  // For axis (0, 0, 1) and normal (0, -1, 0), e1 is (1, 0, 0) and e2 is (0, 0, 1): the plane is
  // seen with the axis pointing up. An axis parallel to the normal makes both vectors zero, so the
  // axis must lie off it.
  const CVector3 e2 = normal.Cross(e1);
  std::vector<CVector2> seen;
  std::vector<CVector2> uvs;
  // Both lists grow together, so index j names the same vertex in each, as the fit pairs the
  // points by index.
  for (unsigned int j = 0; j < island.GetVertsNB(); ++j) {
    const CVertexUV& vertex = island.GetVert(j);
    seen.emplace_back(vertex.Get3D().Dot(e1), vertex.Get3D().Dot(e2));
    uvs.push_back(vertex.GetUVW().GetXY());
  }
  return NGeo::LeastSquareRST2D(seen, uvs).angle;
}

// --- tree

void CPackElemRef::GetChildrenElements(std::vector<CPackElemRef>& out, IWS islandSet, IWS groupSet,
                                       const std::string& descriptor, bool recursive) const
{
  if (!isGroup)
    return;
  const CSubMeshGroup& group = GetSubMeshGroup();
  for (const CPackElemRef& island : IslandsOf(group))
    if (island.Included(islandSet) && (descriptor.empty() || island.Enabled(descriptor)))
      out.push_back(island);
  for (const auto& [child, name] : ChildGroupsOf(group)) {
    if (child.Included(groupSet) && (descriptor.empty() || child.Enabled(descriptor)))
      out.push_back(child);
    // Goes depth first into the same list: a group holding island 1, child A with island 2, and
    // child B gives 1, A, 2, B when all pass the filters.
    if (recursive)
      child.GetChildrenElements(out, islandSet, groupSet, descriptor, true);
  }
}

void CPackElemRef::GetChildrenElements(std::vector<std::pair<CPackElemRef, std::string>>& out, bool selectedOnly,
                                       bool visibleOnly, const std::string& key, bool recursive) const
{
  if (!isGroup)
    return;
  const CSubMeshGroup& group = GetSubMeshGroup();
  for (const CPackElemRef& island : IslandsOf(group)) {
    const CSubMesh& record = island.GetSubMesh();
    if (selectedOnly && !record.HasProperty(CSubMesh::PROPERTY_SELECTED))
      continue;
    if (visibleOnly && !record.HasProperty(CSubMesh::PROPERTY_VISIBLE))
      continue;
    if (key.empty() || island.Enabled(key))
      out.emplace_back(island, std::string());
  }
  for (const auto& [child, name] : ChildGroupsOf(group)) {
    // Skipping a group here also skips everything below it, unlike the other overload, which
    // searches child groups it did not take. visibleOnly is not tested on the groups themselves.
    if (selectedOnly && !child.GetSubMeshGroup().IsSelected())
      continue;
    if (!key.empty() && !child.Enabled(key))
      continue;
    out.emplace_back(child, name);
    if (recursive)
      child.GetChildrenElements(out, selectedOnly, visibleOnly, key, true);
  }
}

void CPackElemRef::AddChild(const CPackElemRef& child, const std::string& name)
{
  if (!isGroup)
    throw CEx("Trying to add a child element in an island");
  // A group is attached by handle under its name. An island is recorded by id alone, so name is
  // dropped and the id is later resolved in this group's parent mesh: the island must belong to
  // that mesh. The list is not searched first, so adding an island twice lists it twice.
  if (child.isGroup)
    SetSubMeshGroup().AddChildGroup(name, child.ref);
  else
    SetSubMeshGroup().SetInts("IslandIDs").push_back(int(child.GetSubMesh().GetID()));
}

void CPackElemRef::NamedRecursion(const CPackElemRef& element, const NamedVisitor& visit)
{
  NamedRecursion(element, -1, visit);
}

void CPackElemRef::NamedRecursion(const CPackElemRef& element, int depth, const NamedVisitor& visit)
{
  if (!element.isGroup)
    throw CEx("CPackElemRef::NamedRecursion is called on an element that is not a group");
  const CSubMeshGroup& group = element.GetSubMeshGroup();
  for (const CPackElemRef& island : IslandsOf(group))
    visit(island, std::string());
  // Taken once for both loops: all child groups of a level are visited before the first is
  // entered, and a group the visitor adds here during those visits is not seen at this level.
  const auto children = ChildGroupsOf(group);
  for (const auto& [child, name] : children)
    visit(child, name);
  if (depth == 0)
    return;
  // Depth 1 visits this group's members, then each child's members with depth 0, where the test
  // above stops. A negative depth is passed on as -1, so it never counts down to 0.
  for (const auto& [child, name] : children)
    NamedRecursion(child, depth < 0 ? -1 : depth - 1, visit);
}

}
