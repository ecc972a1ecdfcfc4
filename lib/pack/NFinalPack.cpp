#include "lib/pack/NFinalPack.h"

#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cmath>
#include <typeinfo>

namespace NJIX::NFinalPack {

namespace {

const char* const kPackTable = "TopoStable.Pack";
constexpr double kHalfPi = 1.5707963267948966;
// Share of its UV area that a packed element is expected to fill.
constexpr double kPackedFill = 0.8;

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

const CMultiMeshUV& MeshOf(const CPackElemRef& element)
{
  if (element.IsGroup())
    return element.GetSubMeshGroup().FindParentAs<CMultiMeshUV>();
  return element.GetSubMesh().GetMeshUV();
}

CRef PackTableOf(const CRef& value)
{
  if (!value || !value->Exists(kPackTable))
    return CRef();
  return value->GetRef(kPackTable);
}

// The islands of a group as elements, in "IslandIDs" order.
std::vector<CPackElemRef> IslandsOf(const CSubMeshGroup& group)
{
  std::vector<CPackElemRef> islands;
  const std::vector<int>& islandIDs = group.GetInts("IslandIDs");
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

CRef LookUp(std::string_view key, const CRef& params, const CRef& elementPack, const CRef& rootPack, CRef fallback)
{
  return CRef::FirstPresent(key, params, elementPack, rootPack, std::move(fallback));
}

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
  if (useStored)
    return canRotate;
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
  for (const auto& [child, name] : ChildGroupsOf(group))
    if (child.GetSubMeshGroup().IsSelected() || (recursive && !child.SelectionIsEmpty(visibleOnly, true)))
      return false;
  if (recursive)
    for (const CPackElemRef& island : IslandsOf(group))
      if (!island.SelectionIsEmpty(visibleOnly, false))
        return false;
  return true;
}

// --- geometry

void CPackElemRef::Transform(const CTransform& t)
{
  if (isGroup)
    SetSubMeshGroup().Transform(t);
  else
    SetSubMesh().Transform(t);
}

void CPackElemRef::Transform(std::vector<CPackElemRef>& elements, const CTransform& t)
{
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
  const CVector3 e2 = normal.Cross(e1);
  std::vector<CVector2> seen;
  std::vector<CVector2> uvs;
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
  const auto children = ChildGroupsOf(group);
  for (const auto& [child, name] : children)
    visit(child, name);
  if (depth == 0)
    return;
  for (const auto& [child, name] : children)
    NamedRecursion(child, depth < 0 ? -1 : depth - 1, visit);
}

// --- pre-orientation and scaling

namespace {

struct SAreaTotals
{
  double uv = 0.0;
  double xyz = 0.0;
};

// Totals of "AreaUV" and "Area3D" of the reference set of a scaling mode: 2 the active elements, 4
// the inactive ones, 5 the whole mesh, any other mode all elements. An empty or flat reference set
// falls back to all elements.
SAreaTotals ReferenceTotals(const std::vector<CPackElemRef>& elements, int mode, bool selectedMode)
{
  const auto sum = [&](auto take) {
    SAreaTotals totals;
    for (const CPackElemRef& element : elements)
      if (take(element)) {
        totals.uv += element.GetDouble("AreaUV");
        totals.xyz += element.GetDouble("Area3D");
      }
    return totals;
  };
  const auto all = [](const CPackElemRef&) { return true; };
  SAreaTotals totals;
  if (mode == 2)
    totals = sum([&](const CPackElemRef& e) { return e.IsActive(selectedMode); });
  else if (mode == 4)
    totals = sum([&](const CPackElemRef& e) { return !e.IsActive(selectedMode); });
  else if (mode == 5 && !elements.empty())
    totals = SAreaTotals{MeshOf(elements.front()).GetDouble("AreaUV"), MeshOf(elements.front()).GetDouble("Area3D")};
  else
    totals = sum(all);
  if (!(totals.uv > 0.0) || !(totals.xyz > 0.0))
    totals = sum(all);
  return totals;
}

// The turn that gives an element the orientation of its rotate mode, deciding canRotate. Modes 1
// and 2 first turn the element about the origin by minus its edge-0 angle.
double OrientationAngle(CPackElemRef& element, int mode, bool active)
{
  if (mode == 0 || !active)
    return 0.0;
  if (element.Is3DGeometricalySymmetric() >= CDataSym::SYMTYPE_SELF || element.HasAbsoluteOrientationConstrains()) {
    element.canRotate = false;
    return 0.0;
  }
  element.canRotate = true;
  if (mode == 1 || mode == 2) {
    element.Transform(CRot2(-element.GetAbsoluteOrientation(), CVector2(0.0, 0.0)));
    std::vector<CVector2> hull;
    NGeo::ConvexPolygon(element.GetOutline(), hull);
    const double alpha = NGeo::MinimalBBoxOrientation(hull);
    return mode == 1 ? -alpha : kHalfPi - alpha;
  }
  const CVector3 axis = mode == 3 ? CVector3(1, 0, 0) : (mode == 5 ? CVector3(0, 0, 1) : CVector3(0, 1, 0));
  return -element.GetLeastSquareRotationFromBothSpace(axis);
}

}

double RotateScaleElements(std::vector<CPackElemRef>& elements, const CRef& params, const CRef& group, const CRef& root,
                           bool selectedMode)
{
  const CRef rootPack = PackTableOf(root);
  const int scalingMode = LookUp(T_PACK_SCALING_MODE, params, PackTableOf(group), rootPack, CRef(0))->GetInt();
  double specifiedScale = 1.0;
  if (scalingMode == 6) {
    if (!params || !params->Exists(T_PACK_SCALING_SPECIFIED_SCALE))
      throw CEx("Scaling mode 6 needs \"Scaling.SpecifiedScale\" in the pack parameters.");
    specifiedScale = params->GetDouble(T_PACK_SCALING_SPECIFIED_SCALE);
  }
  const SAreaTotals reference = ReferenceTotals(elements, scalingMode, selectedMode);

  double predicted = 0.0;
  for (CPackElemRef& element : elements) {
    const bool active = element.IsActive(selectedMode);
    const int rotateMode = element.GetSetting(T_PACK_ROTATE_MODE, params, rootPack, CRef(0))->GetInt();
    const double theta = OrientationAngle(element, rotateMode, active);

    double scale = 1.0;
    if (active && scalingMode != 0) {
      const double areaUV = element.GetDouble("AreaUV");
      const double ratio = std::sqrt(element.GetDouble("Area3D") / (areaUV == 0.0 ? 1.0 : areaUV));
      if (scalingMode == 1)
        scale = ratio;
      else if (scalingMode == 6)
        scale = ratio * specifiedScale;
      else
        scale = ratio * std::sqrt(reference.uv / reference.xyz);
      if (!(std::isfinite(scale) && scale > 0.0))
        scale = 1.0;
    }

    if (theta != 0.0 || scale != 1.0) {
      const CVector2 centre = element.GetBox3D("BBoxUV").GetBoxXY().GetCenter();
      element.Transform(CRot2(theta, centre) * CScale2(scale, centre));
    }
    predicted += element.GetPredictedConsumedArea();
  }
  return predicted;
}

}
