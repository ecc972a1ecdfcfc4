/*
 * Changes the selected state of islands, or of island groups, as one request asks. For islands the
 * order is fixed: optional resets, gathering candidates from a single source, filtering them by
 * working set and visibility, the operation, then the highlight. Several sources name polygons
 * rather than islands, and these pass through a small collector that maps each polygon to its
 * island and drops repeats. Groups take a shorter path, with no filters and no highlight. State
 * lives in the mesh, so each step sees what the one before it left there.
 */
#include "lib/select/NSubMeshSel.h"

#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/NSelectTools.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <set>
#include <unordered_set>

namespace NJIX::NSubMeshSel {

using namespace NSelectTools;

namespace {

constexpr unsigned int kOverlapGrid = 250;

// Candidate sources of the island mode, in the order they are consulted.
const std::vector<std::string> kSources = {
  T_SELECT_ALL,       T_SELECT_LIST,     T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS, T_SELECT_INVERTED_NORMALS,
  T_SELECT_OVERLAPS,  T_SELECT_MATERIALS, T_SELECT_ELEMENT,    T_SELECT_OBJECTS,       T_SELECT_PYRAMIDAL_FRUSTUM_SECTION};

// Gathers islands through their polygons: each island once, in ascending id order.
class CIslandsOfPolys
{
public:
  explicit CIslandsOfPolys(const CMultiMeshUV& mesh) : m_mesh(mesh) {}
  // A polygon id past the map, or one whose entry names no existing island, adds nothing. Callers
  // can therefore pass ids straight from a request or from file data once negative ones are
  // removed.
  void Add(unsigned int polyID)
  {
    const std::vector<CMultiMeshUV::SDoubleSubID>& map = m_mesh.GetPolyGlobIDToDoubleSubID();
    if (polyID < map.size() && map[polyID].SubMeshID < m_mesh.GetSubMeshsNB())
      m_islands.insert(map[polyID].SubMeshID);
  }
  std::vector<unsigned int> Result() const { return {m_islands.begin(), m_islands.end()}; }

private:
  // Held by reference, so the collector must not outlive the mesh.
  const CMultiMeshUV& m_mesh;
  // The ordered set provides both the removal of repeats and the ascending order of Result.
  std::set<unsigned int> m_islands;
};

// The islands of the polygons whose entry of the per-polygon list equals one of the values.
std::vector<unsigned int> IslandsByValue(const CMultiMeshUV& mesh, const std::string& listName,
                                         const std::vector<int>& values)
{
  CIslandsOfPolys islands(mesh);
  if (values.empty() || !mesh.Exists(listName))
    return {};
  const std::vector<int>& perPoly = mesh.GetInts(listName);
  // The shorter of the two lengths bounds the loop: with 10 polygons and 6 entries, the last four
  // polygons match no value.
  const unsigned int count = std::min<unsigned int>(mesh.GetPolysNB(), unsigned(perPoly.size()));
  for (unsigned int polyID = 0; polyID < count; ++polyID)
    for (const int value : values)
      if (perPoly[polyID] == value)
        islands.Add(polyID);
  return islands.Result();
}

// Islands with a vertex inside the frustum that, with "Raycast", is in sight.
std::vector<unsigned int> RegionIslands(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  // Built once for all islands, because with "Raycast" the constructor rebuilds the scene.
  const CRegion region(mesh, params);
  std::vector<unsigned int> out;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      const CVector3& position = mesh.GetVert(island.GetVertGlobID(k)).Get(region.In3D());
      // The frustum test comes first so that a ray is cast only for vertices inside it. One
      // visible vertex is enough to take the island; an island whose edges cross the frustum while
      // its vertices all lie outside is not taken.
      if (region.Included(position) && !region.Hidden(position)) {
        out.push_back(islandID);
        break;
      }
    }
  }
  return out;
}

// Every id returned is below the island count, which the filter in Select relies on when it
// indexes its mask. The branches for "All" and "List" fill the result directly, and the
// polygon-based ones go through the collector.
std::vector<unsigned int> Candidates(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  const std::string source = FirstSource(params, kSources);
  const std::vector<int> ids = RawIDs(params);
  std::vector<unsigned int> out;
  CIslandsOfPolys islands(mesh);
  if (source == KeyOf(T_SELECT_ALL)) {
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      out.push_back(islandID);
  } else if (source == KeyOf(T_SELECT_LIST)) {
    // Order and repeats are kept here, while ids outside the mesh are dropped silently.
    for (const int id : ids)
      if (id >= 0 && unsigned(id) < islandCount)
        out.push_back(unsigned(id));
  } else if (source == KeyOf(T_SELECT_POLY_GROUPS)) {
    if (mesh.Exists("PolyGroups")) {
      const CVal& groups = mesh.Get("PolyGroups");
      for (const std::string& name : params.GetStrings(source)) {
        if (name.empty() || name.find('.') != std::string::npos || !groups.Exists(name))
          continue;
        for (const int polyID : groups.GetInts(name))
          if (polyID >= 0)
            islands.Add(unsigned(polyID));
      }
    }
    out = islands.Result();
  } else if (source == KeyOf(T_SELECT_SMOOTH_GROUPS)) {
    out = IslandsByValue(mesh, "SmoothingGroupsPolyIDs", params.GetInts(source));
  } else if (source == KeyOf(T_SELECT_MATERIALS)) {
    out = IslandsByValue(mesh, "MaterialsPolyIDs", NameIndices(mesh, "MaterialsNames", params.GetStrings(source)));
  } else if (source == KeyOf(T_SELECT_OBJECTS)) {
    out = IslandsByValue(mesh, "ObjectsPolyIDs", NameIndices(mesh, "ObjectsNames", params.GetStrings(source)));
  } else if (source == KeyOf(T_SELECT_INVERTED_NORMALS)) {
    const std::vector<std::vector<unsigned int>>& islandTris = mesh.GetTriGroupIDs();
    for (unsigned int islandID = 0; islandID < islandCount && islandID < islandTris.size(); ++islandID) {
      // The sign of the summed area decides, not that of single triangles: areas of 3 and -1 sum
      // to 2 and leave the island out, -3 and 1 sum to -2 and take it. A sum of exactly zero is
      // not taken.
      double area = 0.0;
      for (const unsigned int triID : islandTris[islandID])
        area += mesh.GetTri(triID).Area(false, true);
      if (area < 0.0)
        out.push_back(islandID);
    }
  } else if (source == KeyOf(T_SELECT_OVERLAPS)) {
    const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(params.GetString(KeyOf(T_SELECT_WORKING_SET)));
    for (const unsigned int polyID : NGeoTopo::MeshTools::PolyOverlaps(mesh, false, kOverlapGrid, workingSet))
      islands.Add(polyID);
    out = islands.Result();
  } else if (source == KeyOf(T_SELECT_ELEMENT)) {
    std::vector<unsigned int> starts;
    // Presence of the key decides, not its content: an "IDs" list that is empty or holds only bad
    // ids gives no start and does not fall back to the selected islands.
    if (params.Exists(KeyOf(T_SELECT_IDS))) {
      for (const int id : ids)
        if (id >= 0 && unsigned(id) < islandCount)
          starts.push_back(unsigned(id));
    } else {
      for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
        if (mesh.GetSubMesh(islandID).HasProperty(CSubMesh::PROPERTY_SELECTED))
          starts.push_back(islandID);
    }
    // The growth works on polygons, so the start islands are broken up into theirs, the set is
    // extended in place, and what it then holds is mapped back to islands. The unordered set has
    // no fixed order, but the collector sorts the outcome.
    std::unordered_set<unsigned int> polys;
    for (const unsigned int islandID : starts) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      for (unsigned int k = 0; k < island.GetPolysNB(); ++k)
        polys.insert(island.GetPolyGlobID(k));
    }
    NTopo::ConnectedPolys(mesh, polys, true);
    for (const unsigned int polyID : polys)
      islands.Add(polyID);
    out = islands.Result();
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    out = RegionIslands(mesh, params);
  }
  return out;
}

}  // namespace

void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  const std::vector<int> ids = RawIDs(params);
  auto deselectAll = [&] {
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      mesh.GetSubMesh(islandID).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  };
  // Only the first id is consulted. For ids {7, 3}, the reset happens when island 7 is unselected,
  // even if 3 is selected; when 7 is already selected, the selection stays. An empty list or a
  // first id outside the mesh skips the reset.
  if (params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() && ids.front() >= 0 &&
      unsigned(ids.front()) < islandCount &&
      !mesh.GetSubMesh(unsigned(ids.front())).HasProperty(CSubMesh::PROPERTY_SELECTED))
    deselectAll();
  if (params.Enabled(T_SELECT_RESET_BEFORE))
    deselectAll();

  // Gathered after the resets on purpose of order: "Element" without "IDs" starts from the
  // selected flags, so it sees the state the resets left behind.
  std::vector<unsigned int> candidates = Candidates(mesh, params);

  const std::vector<bool> keepIsland = IslandFilter(mesh, params, false);
  // Filtering keeps the order and the repeats of the remaining candidates. The resets above are
  // not limited by it and reach every island.
  std::erase_if(candidates, [&](unsigned int islandID) { return !keepIsland[islandID]; });

  // An island listed twice under "Mirror" flips twice.
  const EOperation operation = OperationOf(params);
  for (const unsigned int islandID : candidates)
    Apply(operation, mesh.GetSubMesh(islandID), CSubMesh::PROPERTY_SELECTED);

  // Old highlights go before new ones are set, so a request replaces the highlight unless
  // "KeepHighlighted" is on, in which case it adds to it. The new highlight covers the filtered
  // candidates whatever the operation was, even with none or with "DeSelect".
  if (!params.Enabled(T_SELECT_KEEP_HIGHLIGHTED))
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      mesh.GetSubMesh(islandID).UnSetProperty(CSubMesh::PROPERTY_HIGHLIGHTED);
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    for (const unsigned int islandID : candidates)
      mesh.GetSubMesh(islandID).SetProperty(CSubMesh::PROPERTY_HIGHLIGHTED);
}

void SelectGroups(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  // The mesh is brought up to date before the group tree is read, so that the groups collected
  // below belong to its current state.
  mesh.UpdateIfNeeded();
  CSubMeshGroup& root = mesh.SetAs<CSubMeshGroup>("RootGroup");
  const CRef rootRef = mesh.Ref("RootGroup");
  std::vector<CRef> groups;
  CSubMeshGroup::FindGroupsByDepth(rootRef, groups, -1);

  if (params.Enabled(T_SELECT_RESET_BEFORE))
    for (CRef& group : groups)
      group->SetAs<CSubMeshGroup>().DeSelect();

  const EOperation operation = OperationOf(params);
  // Groups are changed through Select and DeSelect instead of a property bit, so the shared Apply
  // template does not fit and its cases are repeated here.
  auto apply = [operation](CSubMeshGroup& group) {
    switch (operation) {
    case EOperation::Set: group.Select(); break;
    case EOperation::Clear: group.DeSelect(); break;
    case EOperation::Toggle:
      if (group.IsSelected())
        group.DeSelect();
      else
        group.Select();
      break;
    case EOperation::None: break;
    }
  };
  // "All" takes precedence, and "Names" is then not read. Names are handled one by one, so a name
  // given twice under "Mirror" is toggled twice.
  if (params.Enabled(T_SELECT_ALL)) {
    for (CRef& group : groups)
      apply(group->SetAs<CSubMeshGroup>());
  } else if (params.Enabled(T_SELECT_NAMES)) {
    for (const std::string& name : params.GetStrings(KeyOf(T_SELECT_NAMES)))
      if (CSubMeshGroup* group = root.FindGroup(name, true))
        apply(*group);
  }
}

}
