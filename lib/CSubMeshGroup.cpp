/*
 * Builds an island group as a value table and computes its boxes, areas, frame and tile counts
 * from the islands and child groups it holds. The constructor creates the children first and then
 * attaches the update functions by path; ReadValue attaches them again after loading. An update
 * function receives the computed child, climbs to the owning group and writes its result back into
 * that child. Boxes and areas read the same-named value of each member, so a request on the root
 * works its way down through the child groups.
 */
#include "lib/CSubMeshGroup.h"

#include "lib/CBox3D.h"
#include "lib/CEx.h"
#include "lib/CMultiMeshUV.h"
#include "lib/CVector3.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <vector>

namespace NJIX {

namespace {

const char* const kNotAGroup = "Trying yo add island in the children list of an SubMeshGroup";
// NU and NV of a group without child groups.
constexpr int kNoChildTiles = std::numeric_limits<int>::min() + 1;

struct SComputed
{
  const char* path;
  CVal::UpdateFunction update;
};

// AttachUpdateFunctions walks this list, so a new computed child needs an entry here as well as an
// Add in the constructor.
const SComputed kComputed[] = {
  {"BBoxUV", &CSubMeshGroup::UpdateBBoxUV},
  {"BBox3D", &CSubMeshGroup::UpdateBBox3D},
  {"AreaUV", &CSubMeshGroup::UpdateAreaUV},
  {"Area3D", &CSubMeshGroup::UpdateArea3D},
  {"TopoStable.Box", &CSubMeshGroup::UpdateBox},
  {"TopoStable.NU", &CSubMeshGroup::UpdateNU},
  {"TopoStable.NV", &CSubMeshGroup::UpdateNV},
};

// The group that owns a computed child: its parent, or the group above "TopoStable".
CSubMeshGroup& OwnerOf(CVal& node)
{
  return node.FindParentAs<CSubMeshGroup>();
}

// Calls visit on the islands held directly (by their node) and then on the child groups.
template <class Visit>
void ForEachMember(const CSubMeshGroup& group, Visit visit)
{
  const std::vector<int>& islandIDs = group.GetInts("IslandIDs");
  // The mesh is looked up only when there are island ids, so a group made of child groups alone
  // needs no mesh above it.
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = group.FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      visit(static_cast<const CVal&>(mesh.GetSubMesh(static_cast<unsigned int>(islandID))));
  }
  for (const CTable::CElem& child : group.GetTable("Children").GetElems())
    visit(static_cast<const CVal&>(child.Ref()->GetAs<CSubMeshGroup>()));
}

void UpdateUnionBox(CVal& node, const char* name)
{
  // Collects into a fresh box and assigns it whole, so an island that has left no longer stretches
  // the result. Without members the default-constructed box is stored.
  CBox3D box;
  ForEachMember(OwnerOf(node), [&box, name](const CVal& member) { box.Grow(member.GetBox3D(name)); });
  node.SetBox3D() = box;
}

void UpdateSumArea(CVal& node, const char* name)
{
  // A plain sum that ignores overlap: islands of 2 and 3 plus a child group of 4 give 9, and no
  // members give 0.
  double area = 0.0;
  ForEachMember(OwnerOf(node), [&area, name](const CVal& member) { area += member.GetDouble(name); });
  node.SetDouble() = area;
}

void UpdateTileCount(CVal& node, const char* name)
{
  // Child groups with U 0, 1 and 3 give 4, although column 2 is empty: the highest index counts,
  // not the number of children. Without child groups the start value is the result.
  int count = kNoChildTiles;
  for (const CTable::CElem& child : OwnerOf(node).GetTable("Children").GetElems())
    count = std::max(count, child.Ref()->GetInt(name) + 1);
  node.SetInt() = count;
}

}

CSubMeshGroup::CSubMeshGroup(CVal*) : CEventListener(VT_TABLE, VP_NONE)
{
  CVal::Add("Children", CRef(VT_TABLE, VP_NONE));
  CVal::Add("IslandIDs", CRef(VT_INTS, VP_NONE));
  CVal::Add("BBoxUV", CRef(VT_BOX3D, VP_NONE));
  CVal::Add("BBox3D", CRef(VT_BOX3D, VP_NONE));
  CVal::Add("AreaUV", CRef(VT_DOUBLE, VP_NONE));
  CVal::Add("Area3D", CRef(VT_DOUBLE, VP_NONE));
  CVal::Add("IsRoot", CRef(false, VP_NONE));
  CVal::Add("TopoStable", CRef(VT_TABLE, VP_NONE));
  CVal::Add("TopoStable.Selected", CRef(false, VP_NONE));
  CVal::Add("IsTile", CRef(false, VP_NONE));
  CVal::Add("TopoStable.Box", CRef(VT_BOX3D, VP_NONE));
  CVal::Add("TopoStable.U", CRef(0, VP_NONE));
  CVal::Add("TopoStable.V", CRef(0, VP_NONE));
  CVal::Add("TopoStable.NU", CRef(VT_INT, VP_NONE));
  CVal::Add("TopoStable.NV", CRef(VT_INT, VP_NONE));
  CVal::Add("TopoStable.Tiling", CRef(CVector3(1, 1, 1), VP_NONE));
  CVal::Add("TopoStable.TileRatioMode", CRef(std::string("1:1"), VP_NONE));
  AttachUpdateFunctions();
}

CSubMeshGroup::~CSubMeshGroup() = default;

CVal* CSubMeshGroup::Clone() const
{
  return new CSubMeshGroup(*this);
}

void CSubMeshGroup::ReadValue(std::istream& in, bool replace)
{
  CVal::ReadValue(in, replace);
  // Must follow the read, because the text holds values only and the read may put new nodes in
  // place of those that had functions.
  AttachUpdateFunctions();
}

void CSubMeshGroup::WriteType(std::ostream& out) const
{
  out << "CSubMeshGroup ";
}

void CSubMeshGroup::AttachUpdateFunctions()
{
  for (const SComputed& computed : kComputed)
    Set(computed.path).SetUpdateFunction(computed.update);
}

void CSubMeshGroup::AddChildGroup(const std::string& name, CRef group)
{
  if (!group || dynamic_cast<const CSubMeshGroup*>(group.Ptr()) == nullptr)
    throw CEx(kNotAGroup);
  // ForEachMember takes each entry as a CSubMeshGroup, which is why other nodes are turned away
  // above.
  SetTable("Children").Add(name, std::move(group), true);
}

void CSubMeshGroup::Recursion(CRef group, int depth, const std::function<void(CRef&)>& function)
{
  // With depth -1 the function runs before this group's children are listed, so children it adds
  // here are visited too. With depth 2 nothing is called until two levels down, where depth has
  // reached 0 and the descent stops.
  if (depth == 0 || depth == -1)
    function(group);
  if (depth == 0)
    return;
  // These handles keep a child alive, and still visited, when the function takes it out of the
  // table.
  std::vector<CRef> children;
  for (const CTable::CElem& child : group->GetTable("Children").GetElems())
    children.push_back(child.Ref());
  for (CRef& child : children)
    Recursion(child, depth == -1 ? -1 : depth - 1, function);
}

// --- computed children

void CSubMeshGroup::UpdateBBoxUV(CVal& node)
{
  UpdateUnionBox(node, "BBoxUV");
}

void CSubMeshGroup::UpdateBBox3D(CVal& node)
{
  UpdateUnionBox(node, "BBox3D");
}

void CSubMeshGroup::UpdateAreaUV(CVal& node)
{
  UpdateSumArea(node, "AreaUV");
}

void CSubMeshGroup::UpdateArea3D(CVal& node)
{
  UpdateSumArea(node, "Area3D");
}

void CSubMeshGroup::UpdateNU(CVal& node)
{
  UpdateTileCount(node, "TopoStable.U");
}

void CSubMeshGroup::UpdateNV(CVal& node)
{
  UpdateTileCount(node, "TopoStable.V");
}

void CSubMeshGroup::UpdateBox(CVal& node)
{
  CSubMeshGroup& group = OwnerOf(node);
  // The root's frame is the reference tile: only its writers change it.
  if (group.CVal::Enabled("IsRoot"))
    return;
  if (!group.CVal::Enabled("IsTile")) {
    // A user group keeps the size of its frame and follows its content.
    const CBox3D content = group.GetBox3D("BBoxUV");
    // Shifts the old frame by the gap between the two minimum corners. A frame from (0, 0) to (1,
    // 1) with content starting at (2.5, 0.25) becomes (2.5, 0.25) to (3.5, 1.25).
    CBox3D& box = node.SetBox3D();
    box = box.Translate(CVector3(content.GetXMin() - box.GetXMin(), content.GetYMin() - box.GetYMin(),
                                 content.GetZMin() - box.GetZMin()));
    return;
  }
  const double u = group.GetDouble("TopoStable.U");
  const double v = group.GetDouble("TopoStable.V");
  // The tile is placed afresh from the frame of the group above, so repeated updates do not add
  // up. With a reference from (0, 0) to (1, 1), U 2 and V 1 give (2, 1) to (3, 2).
  const CBox3D reference = group.FindParentAs<CSubMeshGroup>().GetBox3D("TopoStable.Box");
  node.SetBox3D() = reference.Translate(CVector3(u * reference.GetXDim(), v * reference.GetYDim(), 0.0));
}

}
