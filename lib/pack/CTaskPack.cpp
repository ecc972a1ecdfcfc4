#include "lib/pack/CTaskPack.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/NFinalPack.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace NJIX {

namespace {

using NFinalPack::CPackElemRef;
using NFinalPack::LookUp;

// Past this a UV's square (an area) overflows.
constexpr double kLargestUV = 1e150;
// Grid of the islands' own overlap search, as the unfold's.
constexpr unsigned int kOverlapGrid = 64;

const CSubMeshGroup& GroupOf(const CRef& ref)
{
  if (!ref)
    throw std::bad_cast();
  return dynamic_cast<const CSubMeshGroup&>(*ref);
}

CRef PackTableOf(const CRef& group)
{
  return group->Exists("TopoStable.Pack") ? group->GetRef("TopoStable.Pack") : CRef();
}

// The groups of level `level` to pack, depth first, children in table order.
std::vector<CRef> GroupsAtLevel(const CRef& root, int level, IWS ws, bool processTiles)
{
  const bool selectedMode = (ws & IWS_SELECTED) != 0;
  const IWS included = IWS(ws & ~IWS_SELECTED);
  std::vector<CRef> groups;
  CSubMeshGroup::ConditionnalRecursion(
    root,
    [&](const CRef& ref, int depth) {
      const CSubMeshGroup& group = GroupOf(ref);
      if (!group.Included(included))
        return false;
      const bool tileRule = group.IsTile() && processTiles;
      if (depth == level) {
        if (!group.IsRoot() && (tileRule ? group.IsSelected() : !group.IsLocked()))
          groups.push_back(ref);
        return false;
      }
      if (group.IsRoot())
        return true;
      return (tileRule || (!group.IsTile() && selectedMode)) ? group.IsSelected() : !group.IsLocked();
    },
    0);
  return groups;
}

// The frame box shrunk by margin on each side.
CBox3D Shrunk(const CBox3D& box, double margin)
{
  return CBox3D(box.GetXMin() + margin, box.GetXMax() - margin, box.GetYMin() + margin, box.GetYMax() - margin,
                box.GetZMin(), box.GetZMax());
}

CBox3D UnionOfBoxes(const std::vector<CPackElemRef>& elements)
{
  return CPackElemRef::GetBox3D(elements, "BBoxUV");
}

}

// --- construction

CTaskPack::CTaskPack(const CRef& params) : CTask(TASKDATA_COORDS, TN_PACK, true)
{
  const CRef validated(params ? new CTaskPackParams(*params) : new CTaskPackParams(VP_ADDDEFAULT));
  Add("Params", validated, true);
}

CTaskPack::CTaskPack(const CTaskPack& other) = default;

CTaskPack::~CTaskPack() = default;

CVal* CTaskPack::Clone() const
{
  CTaskPack* const clone = new CTaskPack(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// --- running

void CTaskPack::Do(CTalvoUV& lib)
{
  CTask::Do(lib);
  // A handle of its own: the undo records the pack adds to this task move the task's children.
  const CRef params = GetRef("Params");
  Task(lib, params);
  CTask::EndDo(lib);
}

void CTaskPack::Task(CTalvoUV& lib, const CRef& params)
{
  CRef output(VT_TABLE);
  output->Add("Coverages", CRef(std::vector<double>()));
  SetOutput(output);
  std::vector<double>& coverages = output->SetDoubles("Coverages");

  CMultiMeshUV& mesh = lib.GetMultiMesh();
  const CRef root = mesh.GetRef(params->GetString(T_PACK_ROOT_GROUP));
  const CSubMeshGroup& rootGroup = GroupOf(root);
  const bool processTiles = params->Enabled(T_PACK_PROCESS_TILE_SELECTION);
  const IWS ws = CMultiMeshUV::StrToWorkingSetFlags(params->GetString(T_PACK_WORKING_SET));
  const bool selectedMode = (ws & IWS_SELECTED) != 0;
  const bool islandSelectionOnly = params->Enabled(T_PACK_POST_LAYOUT_SCALING_PROCESS_ISLAND_SELECTION);

  // UVs that are not finite, or so large that their areas overflow, cannot be laid out: nothing moves.
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (!CPackElemRef(mesh.GetSubMeshRef(islandID)).Included(IWS(ws & ~IWS_SELECTED)))
      continue;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVector3& uvw = island.GetVert(v).GetUVW();
      if (!(std::fabs(uvw.x) <= kLargestUV && std::fabs(uvw.y) <= kLargestUV && std::fabs(uvw.z) <= kLargestUV)) {
        SetOutputError("The island " + std::to_string(islandID) +
                         " has UVs that are not finite numbers or too large to pack; nothing was packed.",
                       1);
        return;
      }
    }
  }

  FileLooseIslands(lib, root, "Mesh." + params->GetString(T_PACK_ROOT_GROUP), ws, processTiles);

  const unsigned int maxDepth = rootGroup.FindMaxDepth(0);
  unsigned int first = 0;
  if (selectedMode)
    first = maxDepth;
  else if (params->Enabled(T_PACK_RECURSION_DEPTH))
    // Unsigned on purpose: a negative depth asks for every level.
    first = std::min(static_cast<unsigned int>(params->GetInt(T_PACK_RECURSION_DEPTH)), maxDepth);
  const CRef rootPack = PackTableOf(root);

  // The frame of a group before its pack: a tile's box less the margin, any other group's box.
  const auto frameOf = [&](const CSubMeshGroup& group, const CRef& groupPack) {
    const CBox3D box = group.GetBox3D("TopoStable.Box");
    if (!group.IsTile()) {
      // A group that never had a box (a new one) has no proportions to keep: its content's box
      // stands in, as FitBox would make it.
      if (!(box.GetXDim() > 0.0 && box.GetYDim() > 0.0))
        return group.GetBox3D("BBoxUV");
      return box;
    }
    return Shrunk(box, LookUp(T_PACK_MARGIN_SIZE, params, groupPack, rootPack, CRef(0.0))->GetDouble());
  };
  // Every group's settings are checked before the first group moves.
  for (int level = int(first); level >= 0; --level)
    for (const CRef& ref : GroupsAtLevel(root, level, ws, processTiles)) {
      const CSubMeshGroup& group = GroupOf(ref);
      if (!group.Enabled("TopoStable.Pack.Stacked"))
        NFinalPack::CheckPlacementSettings(params, PackTableOf(ref), rootPack, frameOf(group, PackTableOf(ref)).GetBoxXY());
    }

  bool stopped = false;
  for (int level = int(first); level >= 0 && !stopped; --level) {
    for (const CRef& ref : GroupsAtLevel(root, level, ws, processTiles)) {
      const CSubMeshGroup& group = GroupOf(ref);
      if (group.Enabled("TopoStable.Pack.Stacked"))
        continue;
      const CRef groupPack = PackTableOf(ref);
      CBox3D frame = frameOf(group, groupPack);
      const bool tile = group.IsTile();
      const int mode = LookUp(T_PACK_LAYOUT_SCALING_MODE, params, groupPack, rootPack, CRef(0))->GetInt();
      const bool fitted = tile && (mode == PACK_LAYOUT_SCALING_FIT || mode == PACK_LAYOUT_SCALING_STRETCH);
      std::string notice;
      double area =
        NFinalPack::RotateScaleTranslateElements(lib, params, root, ref, fitted, frame.GetBoxXY(), &notice);
      if (!notice.empty())
        SetOutputWarning(notice, 1);
      if (tile) {
        area *= PostScaling(lib, E_PACK_LAYOUT_SCALING_MODES(mode), ref, frame,
                            islandSelectionOnly ? IWS(ws & IWS_SELECTED) : IWS(ws & ~IWS_SELECTED));
      } else {
        CRef writable = ref;
        dynamic_cast<CSubMeshGroup&>(*writable).FitBox();
        frame = group.GetBox3D("TopoStable.Box");
      }
      const double frameArea = frame.GetXDim() * frame.GetYDim();
      coverages.push_back(frameArea > 0.0 ? area / frameArea : 0.0);
      if (lib.StopAsked()) {
        stopped = true;
        break;
      }
    }
  }
  if (stopped)
    return;
  CSubMeshGroup::RecursionNonConst(root, -1, [](CRef& ref) {
    const CSubMeshGroup& group = GroupOf(ref);
    if (group.IsTile() || group.IsRoot())
      return;
    const CBox3D content = group.GetBox3D("BBoxUV");
    ref->SetBox3D("TopoStable.Box") = content;
  });
  // A pack keeps each island's shape, so an island folded over itself stays so: the caller may
  // say which. Answers known from before the pack followed its moves; only the others are searched.
  std::vector<int> own;
  for (const unsigned int id : NGeoTopo::MeshTools::OwnOverlappingIslands(
         mesh, mesh.WorkingSetIDs(params->GetString(T_PACK_WORKING_SET) + "&Flat"), kOverlapGrid))
    own.push_back(int(id));
  output->Add("SelfOverlappingIslandIDs", CRef(std::move(own)));
}

void CTaskPack::FileLooseIslands(CTalvoUV& lib, const CRef& root, const std::string& path, IWS ws,
                                 bool processTiles)
{
  const CSubMeshGroup& rootGroup = GroupOf(root);
  const CMultiMeshUV& mesh = lib.GetMultiMesh();
  // Islands in no group below the root: held by the root itself, or by no group at all.
  std::vector<char> filed(mesh.GetSubMeshsNB(), 0);
  CSubMeshGroup::Recursion(root, -1, [&](const CRef& ref) {
    const CSubMeshGroup& group = GroupOf(ref);
    if (group.IsRoot())
      return;
    for (const int islandID : group.GetInts("IslandIDs"))
      if (islandID >= 0 && unsigned(islandID) < filed.size())
        filed[unsigned(islandID)] = 1;
  });
  // In selected mode only the selected islands are packed: an unselected one filed into the tile
  // would be taken into the tile's layout scaling and moved.
  std::vector<int> loose;
  for (unsigned int islandID = 0; islandID < filed.size(); ++islandID)
    if (!filed[islandID] && CPackElemRef(mesh.GetSubMeshRef(islandID)).Included(ws))
      loose.push_back(int(islandID));
  if (loose.empty())
    return;
  // The reference tile: the root's tile at (0, 0), whose square is the root's frame.
  CRef reference;
  for (const CTable::CElem& child : rootGroup.GetTable("Children").GetElems()) {
    const CSubMeshGroup& group = GroupOf(child.Ref());
    if (group.IsTile() && group.GetInt("TopoStable.U") == 0 && group.GetInt("TopoStable.V") == 0) {
      reference = child.Ref();
      break;
    }
  }
  if (!reference)
    return;
  const CSubMeshGroup& tile = GroupOf(reference);
  // (An empty tile counts as hidden, so its own working-set test would always keep it out.)
  if (tile.IsLocked() || (processTiles && !tile.IsSelected()))
    return;
  StoreUndoData(lib, path);
  std::vector<int> kept;
  for (const int islandID : rootGroup.GetInts("IslandIDs"))
    if (!std::binary_search(loose.begin(), loose.end(), islandID))
      kept.push_back(islandID);
  std::vector<int> held = tile.GetInts("IslandIDs");
  held.insert(held.end(), loose.begin(), loose.end());
  CRef writableTile = reference;
  writableTile->SetInts("IslandIDs") = held;
  CRef writableRoot = root;
  writableRoot->SetInts("IslandIDs") = kept;
  StoreRedoData(lib, path);
}

double CTaskPack::PostScaling(CTalvoUV& /*lib*/, E_PACK_LAYOUT_SCALING_MODES mode, const CRef& tile,
                              const CBox3D& frame, IWS ws)
{
  std::vector<CPackElemRef> elements;
  CPackElemRef(tile).GetChildrenElements(elements, ws, IWS(ws & ~0x30u), std::string(), false);
  for (CPackElemRef& element : elements) {
    if (!element.IsGroup())
      element.SetSubMesh().UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    const double w = element.GetBox3D("BBoxUV").GetZCenter();
    if (w == 0.0)
      continue;
    CTransform3 centreW;
    centreW.SetMatrix() = CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1);
    centreW.SetTranslation() = CVector3(0.0, 0.0, -w);
    element.Transform(centreW);
  }
  const CBox3D content = UnionOfBoxes(elements);
  if (!content.GetIsSet())
    return 1.0;
  const auto moveAll = [&](const CTransform2& t) {
    CPackElemRef::Transform(elements, t);
    return std::fabs(t.GetDet2D());
  };
  switch (mode) {
  case PACK_LAYOUT_SCALING_MOVE:
    return moveAll(CTransl2(frame.GetXMin() - content.GetXMin(), frame.GetYMin() - content.GetYMin()));
  case PACK_LAYOUT_SCALING_FIT: {
    CBox3D destination = frame;
    const double contentWidth = content.GetXDim() == 0.0 ? 1.0 : content.GetXDim();
    if (frame.GetXDim() / frame.GetYDim() > content.GetXDim() / content.GetYDim())
      destination.SetXMax() = frame.GetXMin() + content.GetXDim() * frame.GetYDim() / content.GetYDim();
    else
      destination.SetYMax() = frame.GetYMin() + content.GetYDim() * frame.GetXDim() / contentWidth;
    return moveAll(CBoxTransform2(content, destination));
  }
  case PACK_LAYOUT_SCALING_STRETCH:
    return moveAll(CBoxTransform2(content, frame));
  default:
    return 1.0;
  }
}

double CTaskPack::GetAbsoluteOrientation(const CSubMesh& island)
{
  if (island.GetEdgesNB() == 0)
    return 0.0;
  const CEdgeUV& edge = island.GetEdge(0);
  return (edge.GetVert(0).GetUVW() - edge.GetVert(1).GetUVW()).AngleInXY();
}

}
