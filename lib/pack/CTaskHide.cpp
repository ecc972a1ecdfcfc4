/*
 * Shows, hides, isolates or deselects islands, triangles, edges or vertices by changing bits in
 * their property words. The run reads its switches and checks the element kind and id list before
 * it touches the mesh, then brackets the flag changes between the base task's Do and EndDo.
 * Islands carry their own visible bit. For the other kinds the chosen elements are expanded to the
 * triangles around them, and the visibility of vertices and edges is finally derived again from
 * the triangles.
 */
#include "lib/pack/CTaskHide.h"

#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <unordered_set>

namespace NJIX {

namespace {

// These bits are tested and written on islands, triangles, edges and vertices alike, so their
// meaning must stay the same in all four property words.
constexpr unsigned int VISIBLE = 0x1;
constexpr unsigned int SELECTED = 0x2;
constexpr unsigned int ISLAND_ISOLATED = CSubMesh::PROPERTY_ISOLATED;

// A null handle gives the default parameters instead of being dereferenced.
CTaskHideParams Validated(const CRef& params)
{
  return params ? CTaskHideParams(*params) : CTaskHideParams(VP_ADDDEFAULT);
}

// The switches of one run.
struct SSwitches {
  bool hide = false;
  bool isolate = false;
  bool show = false;
  bool useList = false;
  // Takes precedence over useList when both are set; the list is then neither read nor checked.
  bool useSelection = false;
  bool deselect = false;
};

// The per-element rule on a property word: shown (Show or Isolate), then hidden (Hide wins),
// then unselected.
template <class TElement>
void ApplyRule(TElement& element, const SSwitches& switches)
{
  // The order settles conflicts: with show and hide both on, the visible bit is set and then
  // cleared, so the element ends hidden. Applying the rule twice gives the same result, so
  // duplicate ids do no harm.
  if (switches.show || switches.isolate)
    element.SetProperty(VISIBLE);
  if (switches.hide)
    element.UnSetProperty(VISIBLE);
  if (switches.deselect)
    element.UnSetProperty(SELECTED);
}

unsigned int CountOf(const CMultiMeshUV& mesh, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return mesh.GetVertsNB();
  case PRIMTYPE_EDGE: return mesh.GetEdgesNB();
  case PRIMTYPE_TRI: return mesh.GetTrisNB();
  // Do rejects other kinds beforehand, so this case stands for islands.
  default: return mesh.GetSubMeshsNB();
  }
}

// The ids to work on: the elements whose word holds `selectedBits` with UseSelection, the list
// with UseList, else every element.
template <class TWord>
std::vector<unsigned int> ListOf(unsigned int count, const TWord& wordOf, unsigned int selectedBits,
                                 const SSwitches& switches, const std::vector<int>& list)
{
  std::vector<unsigned int> ids;
  if (switches.useSelection) {
    // All the asked bits must be present. With a mask of 0x3 (selected and visible), a word of 0x2
    // gives 0x2 and is skipped.
    for (unsigned int id = 0; id < count; ++id)
      if ((wordOf(id) & selectedBits) == selectedBits) ids.push_back(id);
  } else if (switches.useList) {
    // The conversion to unsigned relies on Do having refused negative ids.
    ids.assign(list.begin(), list.end());
  } else {
    for (unsigned int id = 0; id < count; ++id) ids.push_back(id);
  }
  return ids;
}

void HideIslands(CMultiMeshUV& mesh, const SSwitches& switches, const std::vector<int>& list)
{
  const std::vector<unsigned int> islandIDs = ListOf(
    mesh.GetSubMeshsNB(), [&mesh](unsigned int id) { return mesh.GetSubMesh(id).GetProperties(); }, SELECTED,
    switches, list);
  if (switches.isolate) {
    const std::unordered_set<unsigned int> listed(islandIDs.begin(), islandIDs.end());
    for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
      CSubMesh& island = mesh.GetSubMesh(id);
      // Only islands visible until now get the isolated mark, so ending the isolation brings back
      // just those. With islands 0 to 3, 2 already hidden and 1 listed, 0 and 3 are hidden and
      // marked; a later isolate with an empty list shows 0 and 3 again and leaves 2 hidden.
      if (!islandIDs.empty() && island.HasProperty(VISIBLE) && listed.count(id) == 0) {
        island.UnSetProperty(VISIBLE);
        island.SetProperty(ISLAND_ISOLATED);
      } else if (islandIDs.empty() && island.HasProperty(ISLAND_ISOLATED)) {
        island.UnSetProperty(ISLAND_ISOLATED);
        island.SetProperty(VISIBLE);
      }
    }
  }
  // Isolate also counts as showing here, so a listed island that was hidden becomes visible.
  for (const unsigned int id : islandIDs) ApplyRule(mesh.GetSubMesh(id), switches);
}

void HidePrimitives(CMultiMeshUV& mesh, PRIMTYPES kind, const SSwitches& switches, const std::vector<int>& list)
{
  std::vector<unsigned int> vertexIDs;
  std::vector<unsigned int> edgeIDs;
  std::vector<unsigned int> triIDs;
  if (kind == PRIMTYPE_VERT) {
    vertexIDs = ListOf(
      mesh.GetVertsNB(), [&mesh](unsigned int id) { return mesh.GetVert(id).GetProperties(); }, SELECTED, switches,
      list);
    // Takes in every triangle and edge around each vertex. The lists may repeat ids, which the
    // rule tolerates.
    for (const unsigned int vertexID : vertexIDs) {
      const CVertexUV& vertex = mesh.GetVert(vertexID);
      for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) triIDs.push_back(vertex.GetTriID(k));
      for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) edgeIDs.push_back(vertex.GetEdgeID(k));
    }
  } else if (kind == PRIMTYPE_EDGE) {
    // Unlike the other kinds, a selected edge must also be visible to be picked.
    edgeIDs = ListOf(
      mesh.GetEdgesNB(), [&mesh](unsigned int id) { return mesh.GetEdge(id).GetProperties(); }, SELECTED | VISIBLE,
      switches, list);
    for (const unsigned int edgeID : edgeIDs) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) triIDs.push_back(edge.GetTriID(k));
      vertexIDs.push_back(edge.GetVertID(0));
      vertexIDs.push_back(edge.GetVertID(1));
    }
  } else {
    triIDs = ListOf(
      mesh.GetTrisNB(), [&mesh](unsigned int id) { return mesh.GetTri(id).GetProperties(); }, SELECTED, switches,
      list);
    for (const unsigned int triID : triIDs) {
      const CTriUV& tri = mesh.GetTri(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        edgeIDs.push_back(tri.GetEdgeID(k));
        vertexIDs.push_back(tri.GetVertID(k));
      }
    }
  }
  // Whole polygons are hidden or shown.
  mesh.SelectPolygonsByTris(triIDs);

  // Everything is hidden first, so that the rule below shows only the chosen elements again. No
  // isolated mark is set on this path.
  if (switches.isolate) {
    for (unsigned int id = 0; id < mesh.GetVertsNB(); ++id) mesh.GetVert(id).UnSetProperty(VISIBLE);
    for (unsigned int id = 0; id < mesh.GetEdgesNB(); ++id) mesh.GetEdge(id).UnSetProperty(VISIBLE);
    for (unsigned int id = 0; id < mesh.GetTrisNB(); ++id) mesh.GetTri(id).UnSetProperty(VISIBLE);
  }
  for (const unsigned int id : vertexIDs) ApplyRule(mesh.GetVert(id), switches);
  for (const unsigned int id : edgeIDs) ApplyRule(mesh.GetEdge(id), switches);
  // The triangles' visible bits decide the final result, since the loops below overwrite those of
  // vertices and edges; the two passes above still matter for deselecting.
  for (const unsigned int id : triIDs) ApplyRule(mesh.GetTri(id), switches);

  // A vertex or an edge is seen exactly when one of its triangles is.
  const auto anyVisible = [&mesh](const auto& element) {
    for (unsigned int k = 0; k < element.GetTrisNB(); ++k)
      if (mesh.GetTri(element.GetTriID(k)).HasProperty(VISIBLE)) return true;
    return false;
  };
  for (unsigned int id = 0; id < mesh.GetVertsNB(); ++id) {
    CVertexUV& vertex = mesh.GetVert(id);
    if (anyVisible(vertex)) vertex.SetProperty(VISIBLE);
    else vertex.UnSetProperty(VISIBLE);
  }
  for (unsigned int id = 0; id < mesh.GetEdgesNB(); ++id) {
    CEdgeUV& edge = mesh.GetEdge(id);
    if (anyVisible(edge)) edge.SetProperty(VISIBLE);
    else edge.UnSetProperty(VISIBLE);
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

CTaskHide::CTaskHide(const CRef& params) : CTask(TASKDATA_FLAGS, "Hide/UnHide", true), m_params(Validated(params)) {}

CTaskHide::CTaskHide(const CTaskHide& other) = default;

CTaskHide::~CTaskHide() = default;

CVal* CTaskHide::Clone() const
{
  CTaskHide* const clone = new CTaskHide(*this);
  // The copy starts detached from any parent.
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- running

void CTaskHide::Do(CTalvoUV& lib)
{
  CMultiMeshUV& mesh = lib.GetMultiMesh();
  SSwitches switches;
  switches.hide = m_params.Enabled("Hide");
  switches.isolate = m_params.Enabled("Isolate");
  switches.show = m_params.Enabled("Show");
  // The key's presence is what counts, so an empty list means no elements rather than all of them.
  switches.useList = m_params.Exists("UseList");
  switches.useSelection = m_params.Enabled("UseSelection");
  switches.deselect = m_params.Enabled("Deselect");
  const std::string& kindName = m_params.GetString("PrimType");
  const PRIMTYPES kind = NJIXTools::StrToPrimType(kindName);
  if (kind != PRIMTYPE_VERT && kind != PRIMTYPE_EDGE && kind != PRIMTYPE_TRI && kind != PRIMTYPE_ISLAND)
    throw CEx("The hide task works on \"Vertex\", \"Edge\", \"Triangle\" or \"Island\", not on \"" + kindName + "\".");
  std::vector<int> list;
  if (switches.useList && !switches.useSelection) {
    list = m_params.GetInts("UseList");
    const unsigned int count = CountOf(mesh, kind);
    // Ids run from 0 to count - 1: with 10 elements, 9 passes and 10 throws.
    for (const int id : list)
      if (id < 0 || unsigned(id) >= count)
        throw CEx("The hide task's list names " + kindName + " " + std::to_string(id) + ", but the mesh has " +
                  std::to_string(count) + ".");
  }

  // All checks come before this call, so a refused kind or id throws with the flags untouched.
  CTask::Do(lib);
  if (kind == PRIMTYPE_ISLAND)
    HideIslands(mesh, switches, list);
  else
    HidePrimitives(mesh, kind, switches, list);
  CTask::EndDo(lib);
}

}
