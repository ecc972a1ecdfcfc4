/*
 * Keeps a tree of groups over the islands of a mesh. A group stores plain island indices in
 * "IslandIDs" and its child groups in the "Children" table, while the islands stay in the
 * CMultiMeshUV above the tree, so code that needs an island climbs to that mesh first. Boxes,
 * areas and tile counts are computed children, refilled from the members by update functions.
 * Distribute takes elements out of their groups, picks a tile for them and adds them there, and
 * the task event runs it again after UV or group edits. For storage, island indices are swapped
 * for polygon indices and back.
 */
#include "lib/islands/CSubMeshGroup.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <ostream>
#include <set>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

const char* const kNotAGroup = "Trying yo add island in the children list of an SubMeshGroup";
const char* const kNotAnElement = "Must be a CSubMeshGroup or a CSubMesh";
// NU and NV of a group without child groups.
constexpr int kNoChildTiles = std::numeric_limits<int>::min() + 1;

struct SComputed
{
  const char* path;
  CVal::UpdateFunction update;
};

// AttachUpdateFunctions walks this table, so the constructor and ReadValue install the same set. A
// new computed child needs an entry here and an Add in the constructor, because the paths are
// looked up in the group's own table.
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
  // The mesh is looked up only when there are islands to fetch, so a group with an empty list can
  // be walked without a mesh above it.
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = group.FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      visit(static_cast<const CVal&>(mesh.GetSubMesh(static_cast<unsigned int>(islandID))));
  }
  for (const CTable::CElem& child : group.GetTable("Children").GetElems())
    visit(static_cast<const CVal&>(child.Ref()->GetAs<CSubMeshGroup>()));
}

// Joins the boxes of the members read under the same name, so islands and groups must both offer
// that name. Reading a child group's box may run its own update function, which is how values
// climb from the leaves. Without members the node gets a default-built box.
void UpdateUnionBox(CVal& node, const char* name)
{
  CBox3D box;
  ForEachMember(OwnerOf(node), [&box, name](const CVal& member) { box.Grow(member.GetBox3D(name)); });
  node.SetBox3D() = box;
}

void UpdateSumArea(CVal& node, const char* name)
{
  // An empty group has area 0, since nothing is added to the start value.
  double area = 0.0;
  ForEachMember(OwnerOf(node), [&area, name](const CVal& member) { area += member.GetDouble(name); });
  node.SetDouble() = area;
}

void UpdateTileCount(CVal& node, const char* name)
{
  // The highest index plus one is the count along that direction: children with U of 0, 1 and 3
  // give 4, gaps included. Without children the start value is stored as it is.
  int count = kNoChildTiles;
  for (const CTable::CElem& child : OwnerOf(node).GetTable("Children").GetElems())
    count = std::max(count, child.Ref()->GetInt(name) + 1);
  node.SetInt() = count;
}

// The group a handle holds; std::bad_cast for an empty handle or another value.
const CSubMeshGroup& GroupOf(const CRef& ref)
{
  // dynamic_cast on a reference reports a wrong type by throwing but cannot deal with an empty
  // handle, so that case is tested first and given the same exception.
  if (!ref)
    throw std::bad_cast();
  return dynamic_cast<const CSubMeshGroup&>(*ref);
}

CSubMeshGroup& GroupOf(CRef& ref)
{
  if (!ref)
    throw std::bad_cast();
  return dynamic_cast<CSubMeshGroup&>(*ref);
}

// A copy of a group's child list: callbacks may edit the table while it is walked.
std::vector<CTable::CElem> ChildrenOf(const CVal& group)
{
  return group.GetTable("Children").GetElems();
}

CVector2 CentreXY(const CBox3D& box)
{
  return CVector2(box.GetXCenter(), box.GetYCenter());
}

// What a walker hands its callback beside the group.
enum class ELabel
{
  None,
  Name,
  Path
};

// Pre-order walk by the depth rule: 0 visits the group, -1 the group and everything below, n > 0
// the groups n levels down, below -1 nothing (the walk still descends).
template <class Visit>
void WalkByDepth(CRef group, int depth, const std::string& label, ELabel mode, const Visit& visit)
{
  // The visit comes before the child list is copied, so children that the visitor adds to or
  // removes from this group are taken into account by the walk below.
  if (depth == 0 || depth == -1)
    visit(group, label);
  if (depth == 0)
    return;
  // The depth counts down to 0, where the visit happens: a start of 2 passes 2 and 1 silently and
  // visits the grandchildren. -1 is handed down unchanged, and a start of -2 goes on to -3, -4 and
  // so on, never meeting a value that visits.
  const int below = depth == -1 ? -1 : depth - 1;
  for (const CTable::CElem& child : ChildrenOf(*group)) {
    // Called for its check alone: a child that is not a group throws std::bad_cast before a
    // visitor gets to see it.
    GroupOf(child.Ref());
    std::string childLabel;
    // With the start label "RootGroup", a child "G0" is labelled "G0" by name and
    // "RootGroup.Children.G0" by path. The first group keeps the label the caller passed.
    if (mode == ELabel::Name)
      childLabel = child.GetName();
    else if (mode == ELabel::Path)
      childLabel = label + ".Children." + child.GetName();
    WalkByDepth(child.Ref(), below, childLabel, mode, visit);
  }
}

bool Lists(const std::vector<int>& ids, int id)
{
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Translates the element so that the centre of its "BBoxUV" lands on the centre of the frame.
void MoveIntoBox(const CSubMeshGroup& frame, CRef& element)
{
  // Only X and Y are used, and the element is shifted without scaling. For a frame centred on
  // (0.5, 0.5) and an element centred on (2.25, 0.5) the move is (-1.75, 0). A group that holds
  // islands must already be in the tree, because its Transform looks for the mesh above it.
  const CVector2 target = CentreXY(frame.GetBox3D("TopoStable.Box"));
  const CVector2 centre = CentreXY(element->GetBox3D("BBoxUV"));
  const CTransl2 move(target - centre);
  if (CSubMeshGroup* group = dynamic_cast<CSubMeshGroup*>(element.Ptr()))
    group->Transform(move);
  else
    dynamic_cast<CSubMesh&>(*element).Transform(move);
}

// An element taken out of a source group by a distribution, with the measure that places it,
// read while the element was still in the tree (a group out of the tree cannot reach the mesh).
struct STakenElem
{
  CRef ref;
  // The name in the source's child table; it is empty for an island, which is listed by its ID
  // alone.
  std::string name;
  // A plain pointer, not an owner: the handles in Distribute's source list must outlive the
  // elements.
  CSubMeshGroup* source = nullptr;
  double area = 0.0;
  CVector2 centre;
  // Set once AddElem has returned, so that PutBack leaves the elements that reached their new
  // group alone.
  bool placed = false;
};

// An element is recorded before its source drops it, so a failure in between leaves it recorded
// and still listed. This test keeps PutBack from listing it twice. Groups are matched by object
// and not by name, islands by their ID.
bool StillIn(const CSubMeshGroup& group, const STakenElem& element)
{
  if (dynamic_cast<const CSubMeshGroup*>(element.ref.Ptr()) != nullptr)
    return group.GetTable("Children").Find(element.ref.Ptr()) >= 0;
  const int islandID = int(dynamic_cast<const CSubMesh&>(*element.ref).GetID());
  return Lists(group.GetInts("IslandIDs"), islandID);
}

// Puts back into its source every element that left it and was not placed: a failed
// distribution must not drop islands out of the tree.
void PutBack(std::vector<STakenElem>& elements) noexcept
{
  for (STakenElem& element : elements) {
    // The try sits inside the loop so that one failed element does not keep the later ones out of
    // the tree. The last argument is false because the geometry has not moved and must stay where
    // it is.
    try {
      if (!element.placed && !StillIn(*element.source, element))
        element.source->AddElem(element.name, element.ref, false);
    } catch (...) {
      // Keep restoring the others; the original failure is the one reported.
    }
  }
}

// Target index of each element for the box mode: the first square holding the element's centre
// (border included), or the number of squares when none does.
std::vector<std::size_t> BoxTargets(const std::vector<STakenElem>& elements, const std::vector<CBox2D>& squares)
{
  std::vector<std::size_t> out;
  for (const STakenElem& element : elements) {
    // A centre on a border shared by two squares goes to the earlier one: with squares covering U
    // 0 to 1 and 1 to 2, a centre at U = 1 gives index 0. Running off the end leaves the number of
    // squares, which Distribute reads as "send to the root".
    std::size_t index = 0;
    while (index < squares.size() && !squares[index].IsInside(element.centre))
      ++index;
    out.push_back(index);
  }
  return out;
}

// Target index of each element for the even mode (see Distribute): one per target while there
// are few elements, else shares of the UV area laid on a line of length 1.
std::vector<std::size_t> EvenTargets(const std::vector<STakenElem>& elements, std::size_t targetCount)
{
  const std::size_t count = elements.size();
  std::vector<std::size_t> out(count);
  const auto clampToTargets = [targetCount](double position) {
    const double slot = std::floor(double(targetCount) * position);
    // Written as a negated test so that NaN lands on target 0 together with zero and negative
    // values; converting those to an unsigned type would not be defined. At the other end, a
    // position of 1 would give targetCount and is held to the last target. With 4 targets, 0.6
    // gives floor(2.4) = 2.
    if (!(slot > 0.0))
      return std::size_t(0);
    return std::min(std::size_t(slot), targetCount - 1);
  };
  if (count <= targetCount) {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = i;
    return out;
  }
  // With up to four elements more than targets the areas are ignored and the order alone decides.
  // For 4 targets and 6 elements, i / 6 * 4 gives the targets 0, 0, 1, 2, 2, 3.
  if (count <= targetCount + 4) {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = clampToTargets(double(i) / double(count));
    return out;
  }
  double total = 0.0;
  for (const STakenElem& element : elements)
    total += element.area;
  // An element larger than one tile's share counts as one share, so it does not push all the
  // others into the last tiles.
  const double share = total / double(targetCount);
  std::vector<double> weights(count);
  double weightSum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    // Areas from 99% of the share upwards all weigh exactly one share. A NaN area fails the
    // comparison as well and takes this branch.
    weights[i] = elements[i].area < 0.99 * share ? elements[i].area : share;
    weightSum += weights[i];
  }
  // Without a usable total (no area, or areas that cancel out), balance by count.
  const bool byArea = weightSum > 0.0 && std::isfinite(weightSum);
  double before = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    // The middle of an element's stretch on the line picks its target. With 2 targets, one area of
    // 14 and six of 1, the share is 10 and the weights add up to 16. The first middle is 5 / 16,
    // target 0; the second is 10.5 / 16, target 1, and the rest follow it there.
    const double position =
      byArea ? 0.5 * weights[i] / weightSum + before / weightSum : (double(i) + 0.5) / double(count);
    out[i] = clampToTargets(position);
    before += weights[i];
  }
  return out;
}

}

// The order of the Add calls matters: "TopoStable" has to exist before the dotted paths that go
// into it, and the update functions come last because they are set on children already in the
// table.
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
  // The functions belong to the children and not to the group, so they are set again on whatever
  // children the table holds after the read.
  AttachUpdateFunctions();
}

void CSubMeshGroup::WriteType(std::ostream& out) const
{
  out << "CSubMeshGroup ";
}

// Brings the computed children up to date, then writes the group in the normal way unless its
// frame box is unset. In that case the same layout is written by hand, with the "Box" entry of
// "TopoStable" left out.
void CSubMeshGroup::WriteTo(std::ostream& out) const
{
  UpdateIfNeeded();
  const CRef stable = Ref("TopoStable");
  // Each test protects the next one: the handle may be empty, may not hold a table, or the table
  // may have no "Box" or one of another type. GetBox3D is reached only for a real box.
  const bool frameUnset = stable && stable->IsTable() && stable->Exists("Box") &&
                          stable->Get("Box").GetType() == VT_BOX3D && !stable->GetBox3D("Box").GetIsSet();
  if (!frameUnset) {
    CVal::WriteTo(out);
    return;
  }
  // Writes the entries of one table as name and value pairs. The skipped name is compared at this
  // level only, so an entry of that name deeper down is still written.
  const auto writeTable = [&out](const CTable& table, const std::string& skipped) {
    out << '{';
    for (const CTable::CElem& elem : table.GetElems()) {
      if (elem.GetName() == skipped)
        continue;
      CVal::WriteName(out, elem.GetName());
      out << ' ';
      if (elem.Ref())
        elem.Ref()->WriteTo(out);
      else
        out << "none ";
      out << ' ';
    }
    out << '}';
  };
  WriteType(out);
  out << '{';
  for (const CTable::CElem& elem : GetTable().GetElems()) {
    CVal::WriteName(out, elem.GetName());
    out << ' ';
    // The entry is recognised by the object it holds, so that the table about to be filtered is
    // the very one whose frame was tested above.
    if (elem.Ref().Ptr() == stable.Ptr()) {
      stable->WriteType(out);
      writeTable(stable->GetTable(), "Box");
    } else if (elem.Ref()) {
      elem.Ref()->WriteTo(out);
    } else {
      out << "none ";
    }
    out << ' ';
  }
  out << '}';
}

void CSubMeshGroup::AttachUpdateFunctions()
{
  for (const SComputed& computed : kComputed)
    Set(computed.path).SetUpdateFunction(computed.update);
}

CSubMeshGroup* CSubMeshGroup::ParentGroup()
{
  // Steps over the nodes that are not groups, such as the "Children" table that stands between a
  // group and its parent. The topmost group gets nullptr, and callers have to handle that.
  for (CVal* node = GetParentPtr(); node != nullptr; node = node->GetParentPtr())
    if (CSubMeshGroup* group = dynamic_cast<CSubMeshGroup*>(node))
      return group;
  return nullptr;
}

// --- state

void CSubMeshGroup::Select()
{
  SetBool("TopoStable.Selected") = true;
}

void CSubMeshGroup::DeSelect()
{
  SetBool("TopoStable.Selected") = false;
}

// Looks through the whole subtree: a group whose child groups hold no islands at any level still
// counts as empty.
bool CSubMeshGroup::IsEmpty() const
{
  if (!GetInts("IslandIDs").empty())
    return false;
  for (const CTable::CElem& child : GetTable("Children").GetElems())
    if (!GroupOf(child.Ref()).IsEmpty())
      return false;
  return true;
}

// One visible island anywhere below is enough. A group without islands is not visible, so a
// working set with IWS_VISIBLE leaves it out.
bool CSubMeshGroup::IsVisible() const
{
  const std::vector<int>& islandIDs = GetInts("IslandIDs");
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      if (mesh.GetSubMesh(unsigned(islandID)).HasProperty(CSubMesh::PROPERTY_VISIBLE))
        return true;
  }
  for (const CTable::CElem& child : GetTable("Children").GetElems())
    if (GroupOf(child.Ref()).IsVisible())
      return true;
  return false;
}

// Returns 1 when everything below is flat, 3 when nothing is, and 2 when both kinds occur or there
// are no islands at all. Included relies on these numbers.
int CSubMeshGroup::IsFlat() const
{
  bool flatSeen = false;
  bool notFlatSeen = false;
  // True once both kinds were met: the answer is then "mixed" whatever follows.
  const auto see = [&flatSeen, &notFlatSeen](bool flat) {
    (flat ? flatSeen : notFlatSeen) = true;
    return flatSeen && notFlatSeen;
  };
  const std::vector<int>& islandIDs = GetInts("IslandIDs");
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      if (see(mesh.GetSubMesh(unsigned(islandID)).IsFlat()))
        return 2;
  }
  for (const CTable::CElem& child : GetTable("Children").GetElems()) {
    const int childFlat = GroupOf(child.Ref()).IsFlat();
    // A child answering 2 settles the result at once, and that includes a child group without
    // islands. An answer of 3 is noted as not flat.
    if (childFlat == 2 || see(childFlat == 1))
      return 2;
  }
  if (flatSeen)
    return 1;
  return notFlatSeen ? 3 : 2;
}

// The flags are conditions that must hold together, and with none set every group passes. The
// recursive tests for visibility and flatness run only when their flags ask for them.
bool CSubMeshGroup::Included(IWS flags) const
{
  if ((flags & IWS_VISIBLE) != 0 && !IsVisible())
    return false;
  if ((flags & IWS_SELECTED) != 0 && !IsSelected())
    return false;
  const bool flat = (flags & IWS_FLAT) != 0;
  const bool notFlat = (flags & IWS_NOTFLAT) != 0;
  if (flat || notFlat) {
    const int flatness = IsFlat();
    // Only a clear opposite is turned away: a group answering 2 passes IWS_FLAT as well as
    // IWS_NOTFLAT, and it alone passes when both are set.
    if ((flat && flatness == 3) || (notFlat && flatness == 1))
      return false;
  }
  const bool locked = (flags & IWS_LOCKED) != 0;
  const bool unLocked = (flags & IWS_UNLOCKED) != 0;
  if (!locked && !unLocked)
    return true;
  const bool isLocked = IsLocked();
  if (locked && !isLocked)
    return false;
  return unLocked ? !isLocked : true;
}

// Looks at the islands listed by this group itself; those of child groups do not count.
bool CSubMeshGroup::OneSubMeshSelectedAtLeast() const
{
  const std::vector<int>& islandIDs = GetInts("IslandIDs");
  if (islandIDs.empty())
    return false;
  const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
  constexpr unsigned int bits = CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_VISIBLE;
  return std::any_of(islandIDs.begin(), islandIDs.end(),
                     [&mesh](int islandID) { return mesh.GetSubMesh(unsigned(islandID)).HasProperty(bits); });
}

// Fills the list with this group's own islands and returns whether a selection was found. That is
// not the same as the list having entries: with the fallback the list may be filled while the
// result is false.
bool CSubMeshGroup::GetActiveSubMeshIDs(std::vector<unsigned int>& out, bool selected, bool visible,
                                        bool fallBack) const
{
  out.clear();
  const bool anySelected = OneSubMeshSelectedAtLeast();
  const std::vector<int>& islandIDs = GetInts("IslandIDs");
  if (islandIDs.empty())
    return anySelected;
  const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
  // When a selection is asked for but there is none, the selection bit is left out of the filter
  // below, while the visibility bit still applies if it was requested.
  const bool everyIsland = selected && fallBack && !anySelected;
  unsigned int bits = visible ? unsigned(CSubMesh::PROPERTY_VISIBLE) : 0u;
  if (selected && !everyIsland)
    bits |= CSubMesh::PROPERTY_SELECTED;
  for (const int islandID : islandIDs)
    if (mesh.GetSubMesh(unsigned(islandID)).HasProperty(bits))
      out.push_back(unsigned(islandID));
  return anySelected;
}

// --- geometry

std::vector<CVector2> CSubMeshGroup::GetOutline() const
{
  std::vector<CVector2> outline;
  // Blocks pile up at the front, each keeping its own point order: islands A and B followed by
  // child group C come out as C, B, A.
  const auto putInFront = [&outline](const std::vector<CVector2>& block) {
    outline.insert(outline.begin(), block.begin(), block.end());
  };
  const std::vector<int>& islandIDs = GetInts("IslandIDs");
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      putInFront(mesh.GetSubMesh(unsigned(islandID)).GetOutline());
  }
  for (const CTable::CElem& child : GetTable("Children").GetElems())
    putInFront(GroupOf(child.Ref()).GetOutline());
  return outline;
}

// Passes the transform to the islands of the whole subtree. An island listed twice would be moved
// twice, which is why an ID should occur once in the tree; ValidateOverlapFree checks for that.
void CSubMeshGroup::Transform(const CTransform& t)
{
  const std::vector<int> islandIDs = GetInts("IslandIDs");
  if (!islandIDs.empty()) {
    CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      mesh.GetSubMesh(unsigned(islandID)).Transform(t);
  }
  for (CTable::CElem& child : ChildrenOf(*this))
    GroupOf(child.Ref()).Transform(t);
}

// Lays the frame around the content while keeping the frame's proportions, growing it from the
// minimum corner. A 2 by 1 frame around 3 by 1 content becomes 3 by 1.5; around 1 by 1 content it
// becomes 2 by 1.
void CSubMeshGroup::FitBox()
{
  const CBox3D content = GetBox3D("BBoxUV");
  CBox3D& box = SetBox3D("TopoStable.Box");
  // Read before the assignment further down, since box refers to the stored frame and its old
  // proportions are gone after that. A height of 0 counts as ratio 1.
  double ratio = box.GetYDim() != 0.0 ? box.GetXDim() / box.GetYDim() : 1.0;
  // A frame of no width (or an unsorted one) has no ratio to keep: fitting would stretch the
  // frame to infinity.
  if (!(ratio > 0.0) || !std::isfinite(ratio))
    ratio = 1.0;
  box = content;
  const double width = content.GetXDim();
  const double height = content.GetYDim();
  // Content without height cannot be divided by; if it has some width, the width sets the size. If
  // both are 0 the other branch runs and adds nothing.
  const bool wider = height != 0.0 ? width / height > ratio : width > 0.0;
  if (wider)
    box.SetYMax() = box.GetYMin() + width / ratio;
  else
    box.SetXMax() = box.GetXMin() + height * ratio;
}

void CSubMeshGroup::ResetBox()
{
  // Unlike FitBox this takes the content's box as it is, so the former proportions of the frame
  // are lost.
  const CBox3D content = GetBox3D("BBoxUV");
  SetBox3D("TopoStable.Box") = content;
}

// --- walkers

void CSubMeshGroup::Recursion(const CRef& group, int depth, const ConstVisitor& visit)
{
  WalkByDepth(group, depth, std::string(), ELabel::None,
              [&visit](const CRef& ref, const std::string&) { visit(ref); });
}

void CSubMeshGroup::RecursionNonConst(CRef group, int depth, const Visitor& visit)
{
  WalkByDepth(std::move(group), depth, std::string(), ELabel::None,
              [&visit](CRef& ref, const std::string&) { visit(ref); });
}

void CSubMeshGroup::ConditionnalRecursion(const CRef& group, const DepthVisitor& visit, int startDepth)
{
  // A visitor returning false cuts off the groups below this one only; its siblings are still
  // visited. The number it receives starts at startDepth and grows by one per level.
  if (!visit(group, startDepth))
    return;
  for (const CTable::CElem& child : ChildrenOf(*group)) {
    GroupOf(child.Ref());
    ConditionnalRecursion(child.Ref(), visit, startDepth + 1);
  }
}

void CSubMeshGroup::NamedRecursion(const CRef& group, int depth, const NamedVisitor& visit,
                                   const std::string& startPath, bool fullPath)
{
  WalkByDepth(group, depth, startPath, fullPath ? ELabel::Path : ELabel::Name,
              [&visit](const CRef& ref, const std::string& label) { visit(ref, label); });
}

void CSubMeshGroup::FindGroupsByDepth(const CRef& group, std::vector<CRef>& out, int depth)
{
  Recursion(group, depth, [&out](const CRef& ref) { out.push_back(ref); });
}

void CSubMeshGroup::FindGroupsByDepth(const CRef& group, std::vector<GroupAndName>& out, int depth,
                                      const std::string& startName)
{
  NamedRecursion(
    group, depth, [&out](const CRef& ref, const std::string& name) { out.emplace_back(ref, name); }, startName,
    false);
}

void CSubMeshGroup::FindGroupsAndPathByDepth(const CRef& group, std::vector<GroupAndName>& out, int depth,
                                             const std::string& startPath)
{
  NamedRecursion(
    group, depth, [&out](const CRef& ref, const std::string& path) { out.emplace_back(ref, path); }, startPath,
    true);
}

// Finds the group that lists the island itself, not one of the groups above it. Without a match
// the result is a VT_NONE handle and an empty path, so callers should test for that.
CSubMeshGroup::GroupAndName CSubMeshGroup::FindGroupPathByIslandID(const CRef& group, const std::string& startPath,
                                                                   unsigned int islandID)
{
  GroupAndName found{CRef(VT_NONE), std::string()};
  NamedRecursion(
    group, -1,
    [&found, islandID](const CRef& ref, const std::string& path) {
      // The walk does not stop at a match, so if several groups list the island, the last one in
      // walking order is returned.
      if (Lists(ref->GetInts("IslandIDs"), int(islandID)))
        found = GroupAndName(ref, path);
    },
    startPath, true);
  return found;
}

// --- lookups

const CSubMeshGroup* CSubMeshGroup::FindGroup(const std::string& name, bool recursive) const
{
  // Direct children are tried before any subtree, so a child of this group wins over a group of
  // the same name deeper inside an earlier sibling. A direct match that is not a group gives
  // nullptr and ends the search.
  const CTable& children = GetTable("Children");
  const std::ptrdiff_t index = children.Find(name);
  if (index >= 0)
    return dynamic_cast<const CSubMeshGroup*>(children.GetAt(std::size_t(index)).Ptr());
  if (!recursive)
    return nullptr;
  for (const CTable::CElem& child : children.GetElems())
    if (const CSubMeshGroup* found = GroupOf(child.Ref()).FindGroup(name, true))
      return found;
  return nullptr;
}

CSubMeshGroup* CSubMeshGroup::FindGroup(const std::string& name, bool recursive)
{
  // Casting const away is allowed here because this overload is called on an object that is not
  // const.
  return const_cast<CSubMeshGroup*>(std::as_const(*this).FindGroup(name, recursive));
}

// The group itself counts as start and each level below adds one: with start 0, a group whose
// children have no children gives 1.
unsigned int CSubMeshGroup::FindMaxDepth(unsigned int start) const
{
  unsigned int deepest = start;
  for (const CTable::CElem& child : GetTable("Children").GetElems())
    deepest = std::max(deepest, GroupOf(child.Ref()).FindMaxDepth(start + 1));
  return deepest;
}

void CSubMeshGroup::GetNames(std::vector<std::string>& out, bool recursive) const
{
  for (const CTable::CElem& child : GetTable("Children").GetElems()) {
    out.push_back(child.GetName());
    if (recursive)
      GroupOf(child.Ref()).GetNames(out, true);
  }
}

std::string CSubMeshGroup::GetAvailableName() const
{
  std::vector<std::string> names;
  GetNames(names, true);
  // Names are gathered from the whole subtree of this group and not from its siblings or parents.
  // The lowest free number is used: with "G0" and "G2" taken, the result is "G1".
  const std::unordered_set<std::string> taken(names.begin(), names.end());
  for (unsigned long long k = 0;; ++k) {
    std::string name("G");
    name += std::to_string(k);
    if (taken.count(name) == 0)
      return name;
  }
}

// --- edits

std::string CSubMeshGroup::AddChildGroup(const std::string& name, CRef group)
{
  if (!group || dynamic_cast<const CSubMeshGroup*>(group.Ptr()) == nullptr)
    throw CEx(kNotAGroup);
  // A second child of the same name could not be reached by path and would hide the first: the
  // newcomer takes a free name instead.
  const CTable& children = GetTable("Children");
  // If "A" exists the newcomer becomes "A_1", or "A_2" if that is taken too. The name in use is
  // returned, and callers that need the path must take it from there.
  std::string freeName = name;
  for (unsigned long long k = 1; children.Find(freeName) >= 0; ++k)
    freeName = name + "_" + std::to_string(k);
  SetTable("Children").Append(freeName, std::move(group), true);
  return freeName;
}

// Adds a group as a child or an island as an ID, and throws std::bad_cast for anything else. The
// ID is appended without looking for it elsewhere, so the caller has to take the island out of its
// former group.
void CSubMeshGroup::AddElem(const std::string& name, CRef element, bool moveIntoBox)
{
  if (!element)
    throw std::bad_cast();
  if (dynamic_cast<const CSubMeshGroup*>(element.Ptr()) != nullptr) {
    AddChildGroup(name, element);
  } else {
    const CSubMesh& island = dynamic_cast<const CSubMesh&>(*element);
    SetInts("IslandIDs").push_back(int(island.GetID()));
  }
  // Done after the insertion, because a group can move its islands only once it hangs below the
  // mesh.
  if (moveIntoBox)
    MoveIntoBox(*this, element);
}

// Removes the first occurrence found, searching this group before its children, and returns
// whether something changed. With toParent the island goes to the group directly above the one
// that listed it, which for a hit in the recursion is not this group's parent.
bool CSubMeshGroup::RemoveIslandID(int islandID, bool toParent)
{
  std::vector<int>& islandIDs = SetInts("IslandIDs");
  const auto found = std::find(islandIDs.begin(), islandIDs.end(), islandID);
  if (found != islandIDs.end()) {
    if (!toParent) {
      islandIDs.erase(found);
      return true;
    }
    CSubMeshGroup* const parent = ParentGroup();
    // With no group above there is nowhere to hand it: it stays, and the caller must not believe
    // it moved.
    if (parent == nullptr)
      return false;
    // Appending to the parent first means that a failed allocation leaves the island listed here.
    // The iterator stays valid because the parent's list is another vector.
    parent->SetInts("IslandIDs").push_back(islandID);
    islandIDs.erase(found);
    return true;
  }
  for (CTable::CElem& child : ChildrenOf(*this))
    if (GroupOf(child.Ref()).RemoveIslandID(islandID, toParent))
      return true;
  return false;
}

// Takes the list by value because a caller may pass the group's own list, which shrinks during the
// loop. Working backwards also reverses the order in the parent: 3, 5, 7 arrive as 7, 5, 3.
void CSubMeshGroup::RemoveIslandIDs(std::vector<int> islandIDs, bool toParent)
{
  for (auto it = islandIDs.rbegin(); it != islandIDs.rend(); ++it)
    RemoveIslandID(*it, toParent);
}

// Asks the predicate about the child groups and removes the chosen ones, then does the same for
// the islands. Within each kind all questions come before the first removal, so the predicate can
// still read values that need the tree. The toParent flag concerns islands alone; chosen groups
// are just taken out of the table.
void CSubMeshGroup::RemoveContent(const ElemPredicate& pred, bool toParent)
{
  std::vector<CRef> takenGroups;
  for (const CTable::CElem& child : ChildrenOf(*this))
    if (pred(child.Ref(), child.GetName()))
      takenGroups.push_back(child.Ref());
  if (!takenGroups.empty()) {
    CTable& children = SetTable("Children");
    for (const CRef& taken : takenGroups) {
      // Looked up again for every group, since each removal shifts the positions behind it.
      const std::ptrdiff_t index = children.Find(taken.Ptr());
      if (index >= 0)
        children.RemoveAt(std::size_t(index));
    }
  }
  const std::vector<int> islandIDs = GetInts("IslandIDs");
  if (islandIDs.empty())
    return;
  const CMultiMeshUV& mesh = FindParentAs<CMultiMeshUV>();
  std::vector<int> takenIDs;
  for (const int islandID : islandIDs)
    if (pred(mesh.GetSubMeshRef(unsigned(islandID)), std::string()))
      takenIDs.push_back(islandID);
  RemoveIslandIDs(std::move(takenIDs), toParent);
}

void CSubMeshGroup::RemoveChildren(const GroupPredicate& pred)
{
  std::vector<CRef> taken;
  for (const CTable::CElem& child : ChildrenOf(*this))
    if (pred(GroupOf(child.Ref())))
      taken.push_back(child.Ref());
  if (taken.empty())
    return;
  CTable& children = SetTable("Children");
  for (const CRef& group : taken) {
    const std::ptrdiff_t index = children.Find(group.Ptr());
    if (index >= 0)
      children.RemoveAt(std::size_t(index));
  }
}

void CSubMeshGroup::RemoveAll()
{
  // Only the lists are emptied; the islands themselves remain in the mesh.
  SetInts("IslandIDs").clear();
  SetTable("Children").Clear();
}

// Hands the islands and child groups to the group above and leaves this one empty but in place. A
// child may get another name there if its own is taken. Without a group above nothing happens.
void CSubMeshGroup::TransferContentToParent()
{
  CSubMeshGroup* const parent = ParentGroup();
  if (parent == nullptr)
    return;
  const std::vector<CTable::CElem> children = ChildrenOf(*this);
  // Checked first, so that no group ends up listed both here and in the parent.
  for (const CTable::CElem& child : children)
    GroupOf(child.Ref());
  RemoveIslandIDs(GetInts("IslandIDs"), true);
  for (const CTable::CElem& child : children)
    parent->AddChildGroup(child.GetName(), child.Ref());
  SetTable("Children").Clear();
}

// Removes direct children that have neither islands nor child groups, sparing tiles, and returns
// how many children remain. A child is tested before its own children are cleaned, so one that
// becomes empty through the recursion stays until the next call.
unsigned int CSubMeshGroup::DeleteEmptyGroups(bool recursive)
{
  CTable& children = SetTable("Children");
  std::size_t index = 0;
  while (index < children.Size()) {
    CSubMeshGroup& child = GroupOf(children.SetAt(index));
    if (!child.CVal::Enabled("IsTile") && child.GetTable("Children").IsEmpty() && child.GetInts("IslandIDs").empty()) {
      // The next child slides into this position, so the index must not advance or that child
      // would be skipped.
      children.RemoveAt(index);
      continue;
    }
    if (recursive)
      child.DeleteEmptyGroups(true);
    ++index;
  }
  return unsigned(children.Size());
}

// --- distribution into tiles

void CSubMeshGroup::Distribute(CMultiMeshUV& mesh, const std::string& rootPath, IWS workingSet, bool useIslandLocks,
                               bool useTileSelection, bool useTileLocks, bool useGroupPaths,
                               const std::vector<std::string>& groupPaths, const std::string& mode,
                               bool moveIntoTile)
{
  // The mode is checked before anything is read or moved, so a misspelt mode leaves the tree as it
  // was.
  const bool evenly = mode == kDistributeEvenly;
  if (!evenly && mode != kDistributeByBox)
    throw CEx("Unknown tile distribution mode '" + mode + "': use '" + kDistributeEvenly + "' or '" +
              kDistributeByBox + "'.");
  CRef root = mesh.GetRef(rootPath);
  CSubMeshGroup& rootGroup = GroupOf(root);
  std::vector<CRef> sources;
  if (useGroupPaths) {
    for (const std::string& path : groupPaths) {
      sources.push_back(mesh.GetRef(path));
      // Called for its check: a path leading to something other than a group throws here, while
      // all elements are still in place.
      GroupOf(sources.back());
    }
  }

  // A request for selected tiles overrides the locks: a selected tile is accepted even when it is
  // locked.
  const auto passesTileFilter = [useTileSelection, useTileLocks](const CSubMeshGroup& tile) {
    if (useTileSelection)
      return tile.IsSelected();
    return !useTileLocks || !tile.IsLocked();
  };
  std::vector<CRef> targets;
  // A single walk gathers both lists. The root gives elements away but is not a target, and a tile
  // turned down by the filter neither gives nor receives. User groups are not sources, so their
  // content stays together and travels with them. Explicit paths replace the sources but not the
  // targets.
  Recursion(root, -1, [&](const CRef& ref) {
    const CSubMeshGroup& group = GroupOf(ref);
    const bool isRoot = group.IsRoot();
    const bool target = !isRoot && group.IsTile() && passesTileFilter(group);
    if (target)
      targets.push_back(ref);
    if (!useGroupPaths && (isRoot || target))
      sources.push_back(ref);
  });
  if (targets.empty())
    return;
  // Filled in the order of targets, so that an index returned by BoxTargets fits both lists.
  std::vector<CBox2D> targetSquares;
  for (const CRef& target : targets)
    targetSquares.push_back(target->GetBox3D("TopoStable.Box").GetBoxXY());

  const bool selectedOnly = (workingSet & IWS_SELECTED) != 0;
  // Decides whether an element may leave its source. Tiles stay put, and the working set must
  // accept the element. For a selected working set the selection alone then decides, and island
  // locks are not consulted.
  const auto movable = [&](const CRef& ref) {
    if (const CSubMeshGroup* group = dynamic_cast<const CSubMeshGroup*>(ref.Ptr())) {
      if (group->CVal::Enabled("IsTile") || !group->Included(workingSet))
        return false;
      if (selectedOnly)
        return group->IsSelected();
      return !useIslandLocks || !group->IsLocked();
    }
    const CSubMesh* island = dynamic_cast<const CSubMesh*>(ref.Ptr());
    if (island == nullptr)
      throw CEx(kNotAnElement);
    if (!CMultiMeshUV::Included(*island, workingSet))
      return false;
    if (selectedOnly)
      return island->HasProperty(CSubMesh::PROPERTY_SELECTED);
    return !useIslandLocks || !island->IsLocked();
  };

  std::vector<STakenElem> elements;
  std::vector<std::size_t> placement;
  // One past the last target stands for the root. Only the box mode can produce it, because
  // EvenTargets keeps its results below the number of targets.
  const std::size_t toRoot = targets.size();
  try {
    for (CRef& sourceRef : sources) {
      CSubMeshGroup& source = GroupOf(sourceRef);
      // The predicate does more than answer: it records the element and its measure while the
      // element is still in the tree, and true then makes RemoveContent take it out.
      source.RemoveContent(
        [&](const CRef& ref, const std::string& name) {
          if (!movable(ref))
            return false;
          STakenElem element;
          element.ref = ref;
          element.name = name;
          element.source = &source;
          if (evenly)
            element.area = ref->GetDouble("AreaUV");
          else
            element.centre = CentreXY(ref->GetBox3D("BBoxUV"));
          elements.push_back(std::move(element));
          return true;
        },
        false);
    }
    // Targets are chosen only after every source has been emptied, because the even mode needs the
    // total area of everything taken.
    placement = evenly ? EvenTargets(elements, targets.size()) : BoxTargets(elements, targetSquares);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      CSubMeshGroup& receiver = placement[i] == toRoot ? rootGroup : GroupOf(targets[placement[i]]);
      receiver.AddElem(elements[i].name, elements[i].ref, false);
      elements[i].placed = true;
    }
  } catch (...) {
    // Elements that already reached a tile stay there and the others return to their source, so
    // the tree still lists them when the exception goes on.
    PutBack(elements);
    throw;
  }
  // Moves islands only once every element is placed, because a group outside the tree cannot reach
  // the mesh. The box mode has nothing to move: its elements were matched by where they already
  // lie.
  if (evenly && moveIntoTile)
    for (std::size_t i = 0; i < elements.size(); ++i)
      MoveIntoBox(GroupOf(targets[placement[i]]), elements[i].ref);
}

// --- events

void CSubMeshGroup::OnEventAfterTaskSummary(CVal& mesh, const STaskSummary& summary)
{
  const bool groupTask = summary.EditsIslandGroups;
  // A group task that freezes the islands asked that nothing moves between tiles, on its undo and
  // redo as well.
  if (groupTask && summary.Task != nullptr && summary.Task->Enabled("Params.FreezeIslands"))
    return;
  // Tasks that touched neither UV coordinates nor groups cannot have changed which tile an island
  // belongs to.
  if (!summary.UVCoordsChanged && !groupTask)
    return;
  // Sorts visible elements by the tile their centre lies in. Locked tiles neither give nor
  // receive, while locks on the islands themselves are ignored. An element whose centre is in no
  // accepted tile goes to the root.
  Distribute(dynamic_cast<CMultiMeshUV&>(mesh), "RootGroup", IWS_VISIBLE, false, false, true, false, {},
             kDistributeByBox, true);
}

// --- consistency and storage with the mesh

bool CSubMeshGroup::ValidateOverlapFree(const CRef& group, unsigned int count)
{
  try {
    std::set<int> listed;
    bool repeated = false;
    Recursion(group, -1, [&listed, &repeated](const CRef& ref) {
      for (const int islandID : ref->GetInts("IslandIDs"))
        if (!listed.insert(islandID).second)
          repeated = true;
    });
    return !repeated && listed.size() == count;
  } catch (const std::exception&) {
    return false;
  }
}

void CSubMeshGroup::ConvertIslandIDToPolyIDs(const CRef& group,
                                              const std::vector<std::vector<unsigned int>>& islandPolys)
{
  // A separate pass checks all indices before the first change, so the exception leaves the whole
  // tree unconverted. It also lets the second pass index islandPolys without a test.
  Recursion(group, -1, [&islandPolys](const CRef& ref) {
    if (!ref->Exists("IslandIDs"))
      return;
    for (const int islandID : ref->GetInts("IslandIDs"))
      if (islandID < 0 || std::size_t(islandID) >= islandPolys.size())
        throw CEx("Cannot store the island groups: they list island " + std::to_string(islandID) +
                  " but the mesh has " + std::to_string(islandPolys.size()) + " islands.");
  });
  RecursionNonConst(group, -1, [&islandPolys](CRef& ref) {
    if (!ref->Exists("IslandIDs"))
      return;
    std::vector<unsigned int> polyIDs;
    for (const int islandID : ref->GetInts("IslandIDs")) {
      const std::vector<unsigned int>& polys = islandPolys[std::size_t(islandID)];
      polyIDs.insert(polyIDs.end(), polys.begin(), polys.end());
    }
    // From here until the reverse conversion the group has "PolyIDs" in place of "IslandIDs". A
    // group without "IslandIDs" is skipped, so a second run changes nothing.
    ref->Remove("IslandIDs");
    ref->Add("PolyIDs", CRef(polyIDs, VP_NONE));
  });
}

void CSubMeshGroup::ConvertPolyIDsToIslandIDs(const CRef& group, const std::vector<unsigned int>& polyIslands)
{
  // As in the other direction, everything is checked before the first group is changed.
  Recursion(group, -1, [&polyIslands](const CRef& ref) {
    if (!ref->Exists("PolyIDs"))
      return;
    for (const int polyID : ref->GetInts("PolyIDs"))
      if (polyID < 0 || std::size_t(polyID) >= polyIslands.size())
        throw CEx("Cannot read the island groups: they list polygon " + std::to_string(polyID) +
                  " but the mesh has " + std::to_string(polyIslands.size()) + " polygons.");
  });
  RecursionNonConst(group, -1, [&polyIslands](CRef& ref) {
    if (!ref->Exists("PolyIDs"))
      return;
    std::vector<unsigned int> islandIDs;
    for (const int polyID : ref->GetInts("PolyIDs")) {
      const unsigned int islandID = polyIslands[std::size_t(polyID)];
      // An island is listed once per group, in the order its first polygon appears: polygons lying
      // on islands 2, 2 and 0 give 2, 0. The search covers this group only, so an island whose
      // polygons are spread over two groups is listed in both.
      if (std::find(islandIDs.begin(), islandIDs.end(), islandID) == islandIDs.end())
        islandIDs.push_back(islandID);
    }
    ref->Add("IslandIDs", CRef(islandIDs, VP_NONE));
    ref->Remove("PolyIDs");
  });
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
  // The islands' triangle areas first, side by side: after a load or a change of every island they
  // are all stale, and one at a time a million small triangles take a publication's worth of time.
  CSubMeshGroup& group = OwnerOf(node);
  const std::vector<int>& islandIDs = group.GetInts("IslandIDs");
  // A single island gains nothing from running side by side. This step only prepares the islands
  // listed here; child groups do the same when their own area is read, and the sum below is formed
  // as usual.
  if (islandIDs.size() > 1) {
    CMultiMeshUV& mesh = group.FindParentAs<CMultiMeshUV>();
    std::vector<CSubMesh*> islands;
    islands.reserve(islandIDs.size());
    for (const int islandID : islandIDs)
      islands.push_back(&mesh.GetSubMesh(static_cast<unsigned int>(islandID)));
    CSubMesh::RefreshTrisAreaUV(islands);
  }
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
    CBox3D& box = node.SetBox3D();
    // Moves the frame so that its minimum corner meets that of the content: a 2 by 1 frame at the
    // origin with content starting at (3, 1) comes to span (3, 1) to (5, 2).
    box = box.Translate(CVector3(content.GetXMin() - box.GetXMin(), content.GetYMin() - box.GetYMin(),
                                 content.GetZMin() - box.GetZMin()));
    return;
  }
  const double u = group.GetDouble("TopoStable.U");
  const double v = group.GetDouble("TopoStable.V");
  // A tile's frame is that of the group above it, shifted by whole frame sizes: with a 1 by 1
  // reference at the origin, U = 2 and V = 1 give (2, 1) to (3, 2). The tile's content plays no
  // part in it.
  const CBox3D reference = group.FindParentAs<CSubMeshGroup>().GetBox3D("TopoStable.Box");
  node.SetBox3D() = reference.Translate(CVector3(u * reference.GetXDim(), v * reference.GetYDim(), 0.0));
}

}
