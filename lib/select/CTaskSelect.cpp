#include "lib/select/CTaskSelect.h"

#include "lib/islands/CDataSym.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/core/TaskConstants.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

constexpr unsigned int kSelected = 0x2;
constexpr unsigned int kHighlighted = 0x4;
const std::string kDataSelect = "DataSelect";
const std::string kFirstIsland = "SelectSequenceFirstIslandID";
const std::string kFirstIslandPath = "Mesh.DataSelect.SelectSequenceFirstIslandID";
const std::string kRootGroupPath = "Mesh.RootGroup";

// Candidate sources of each mode, in the order the mode consults them; the first present one
// gives the list.
const std::vector<std::string> kEdgeSources = {
  T_SELECT_ALL,       T_SELECT_LIST,        T_SELECT_LOOP,   T_SELECT_SHORTEST_PATH, T_SELECT_HIGHLIGHTED,
  T_SELECT_ARC,       T_SELECT_PARALLEL,    T_SELECT_CONVERT_SOURCE, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION,
  T_SELECT_BORDER,    T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS,  T_SELECT_MATERIALS,
  T_SELECT_OBJECTS,   T_SELECT_GROW,        T_SELECT_UNGROW, T_SELECT_AUTO};
const std::vector<std::string> kIslandSources = {
  T_SELECT_ALL,       T_SELECT_LIST,        T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS,
  T_SELECT_INVERTED_NORMALS, T_SELECT_OVERLAPS, T_SELECT_MATERIALS, T_SELECT_ELEMENT,
  T_SELECT_OBJECTS,   T_SELECT_PYRAMIDAL_FRUSTUM_SECTION};

// The key of a definition line ("#All bool" gives "All").
std::string KeyOf(const std::string& line)
{
  const std::size_t start = line.empty() || line[0] != '#' ? 0 : 1;
  const std::size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first present source of the list, or empty when none is.
std::string FirstSource(const CTaskSelectParams& params, const std::vector<std::string>& sources)
{
  for (const std::string& line : sources)
    if (params.Enabled(line))
      return KeyOf(line);
  return {};
}

// "IDs" as given (signed), empty when absent.
std::vector<int> RawIDs(const CTaskSelectParams& params)
{
  if (!params.Enabled(T_SELECT_IDS))
    return {};
  return params.GetInts(KeyOf(T_SELECT_IDS));
}

// The count of primitives of a kind the "IDs" of that kind must stay below.
unsigned int CountOfKind(const CMultiMeshUV& mesh, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return mesh.GetVertsNB();
  case PRIMTYPE_EDGE: return mesh.GetEdgesNB();
  case PRIMTYPE_TRI: return mesh.GetTrisNB();
  case PRIMTYPE_POLY: return mesh.GetPolysNB();
  case PRIMTYPE_ISLAND: return mesh.GetSubMeshsNB();
  default: return 0;
  }
}

std::string Singular(PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return "vertex";
  case PRIMTYPE_EDGE: return "edge";
  case PRIMTYPE_TRI: return "triangle";
  case PRIMTYPE_POLY: return "polygon";
  case PRIMTYPE_ISLAND: return "island";
  default: return "island group";
  }
}

std::string Plural(PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return "vertices";
  case PRIMTYPE_EDGE: return "edges";
  case PRIMTYPE_TRI: return "triangles";
  case PRIMTYPE_POLY: return "polygons";
  case PRIMTYPE_ISLAND: return "islands";
  default: return "island groups";
  }
}

// Edge ids from (polygon id, corner index) pairs, every pair checked first.
std::vector<unsigned int> PolyEdgePairsToEdgeIDs(const CMultiMeshUV& mesh, const std::vector<int>& pairs)
{
  if (pairs.size() % 2 != 0)
    throw CEx("The selection \"IDs\" must hold pairs of polygon id and corner index with \"EdgesAsPolyEdgeIDs\", but " +
              std::to_string(pairs.size()) + " numbers were given.");
  std::vector<unsigned int> edgeIDs;
  edgeIDs.reserve(pairs.size() / 2);
  for (std::size_t k = 0; k < pairs.size(); k += 2) {
    const int polyID = pairs[k];
    const int corner = pairs[k + 1];
    if (polyID < 0 || unsigned(polyID) >= mesh.GetPolysNB())
      throw CEx("The selection names polygon " + std::to_string(polyID) + ", but the mesh has " +
                std::to_string(mesh.GetPolysNB()) + " polygons.");
    const CPolyUV& poly = mesh.GetPoly(unsigned(polyID));
    if (corner < 0 || unsigned(corner) >= poly.GetEdgesNB())
      throw CEx("The selection names corner " + std::to_string(corner) + " of polygon " + std::to_string(polyID) +
                ", which has " + std::to_string(poly.GetEdgesNB()) + " sides.");
    edgeIDs.push_back(poly.GetEdgeID(unsigned(corner)));
  }
  return edgeIDs;
}

// The operation of the request on one flag word: Select sets, else DeSelect clears, else Mirror
// toggles; nothing without any of them.
enum class EOperation { None, Set, Clear, Toggle };

EOperation OperationOf(const CTaskSelectParams& params)
{
  if (params.Enabled(T_SELECT_SELECT))
    return EOperation::Set;
  if (params.Enabled(T_SELECT_DESELECT))
    return EOperation::Clear;
  if (params.Enabled(T_SELECT_MIRROR))
    return EOperation::Toggle;
  return EOperation::None;
}

template <class Prim>
void Apply(EOperation operation, Prim& prim, unsigned int bit)
{
  switch (operation) {
  case EOperation::Set: prim.SetProperty(bit); break;
  case EOperation::Clear: prim.UnSetProperty(bit); break;
  case EOperation::Toggle:
    if (prim.HasProperty(bit))
      prim.UnSetProperty(bit);
    else
      prim.SetProperty(bit);
    break;
  case EOperation::None: break;
  }
}

// Islands of the working set as a membership table indexed by island id.
std::vector<bool> WorkingSetMask(const CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  std::vector<bool> inSet(mesh.GetSubMeshsNB(), false);
  for (const unsigned int islandID : mesh.WorkingSetIDs(params.GetString(KeyOf(T_SELECT_WORKING_SET))))
    inSet[islandID] = true;
  return inSet;
}

std::string TaskName(const CTaskSelectParams& params)
{
  const bool highlight = params.Enabled(T_SELECT_HIGHLIGHT);
  std::string name = TN_SELECT;
  // Tested in this order: the last present key names the task.
  if (params.Enabled(T_SELECT_SELECT))
    name = highlight ? "Highlight " : "Select ";
  if (params.Enabled(T_SELECT_DESELECT))
    name = highlight ? "Unhighlight " : "Deselect ";
  if (params.Enabled(T_SELECT_MIRROR))
    name = highlight ? "Mirror highlight " : "Mirror ";
  return name;
}

TASKDATAS UndoKinds(const CTaskSelectParams& params)
{
  TASKDATAS kinds = TASKDATA_FLAGS;
  switch (params.GetPrimType()) {
  case PRIMTYPE_VERT: kinds |= TASKDATA_VERT_FLAGS; break;
  case PRIMTYPE_EDGE: kinds |= TASKDATA_EDGE_FLAGS; break;
  case PRIMTYPE_TRI:
  case PRIMTYPE_POLY: kinds |= TASKDATA_TRI_FLAGS; break;
  default: break;
  }
  if (params.GetPrimType() == PRIMTYPE_ISLAND || params.Enabled(T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS))
    kinds |= TASKDATA_ISLAND_FLAGS;
  return kinds;
}

CTaskSelectParams Validated(const CRef& params)
{
  return params ? CTaskSelectParams(*params) : CTaskSelectParams(VP_ADDDEFAULT);
}

}  // namespace

// --- construction

CTaskSelect::CTaskSelect(const CRef& params)
  : CTask(TASKDATA_FLAGS, TN_SELECT, true), m_params(Validated(params))
{
  SetString("Name") = TaskName(m_params);
  SetTaskDataType(UndoKinds(m_params));
}

CTaskSelect::CTaskSelect(const CTaskSelect& other) = default;

CTaskSelect::~CTaskSelect() = default;

CVal* CTaskSelect::Clone() const
{
  CTaskSelect* const clone = new CTaskSelect(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// --- running

void CTaskSelect::Do(CTalvoUV& library)
{
  CTask::Do(library);
  CDataSelect& dataSelect = library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect);
  m_snapshot = dataSelect;
  try {
    Select(library, m_params, dataSelect);
  } catch (...) {
    RollBack(library);
    throw;
  }
  CTask::EndDo(library);
}

void CTaskSelect::Undo(CTalvoUV& library)
{
  library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect) = m_snapshot;
  CTask::Undo(library);
}

void CTaskSelect::RollBack(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Exact words, highlight included: the request failed, so nothing of it may show.
  if (const std::vector<CPropIO>* records = GetFlagRecords()) {
    for (const CPropIO& record : *records) {
      switch (record.kind) {
      case CPropIO::KIND_TRI: mesh.GetTri(record.id).SetProperties(record.before); break;
      case CPropIO::KIND_EDGE: mesh.GetEdge(record.id).SetProperties(record.before); break;
      case CPropIO::KIND_VERT: mesh.GetVert(record.id).SetProperties(record.before); break;
      default: {
        CSubMesh& island = mesh.GetSubMesh(record.id);
        island.UnSetProperty(~0u);
        island.SetProperty(record.before);
        break;
      }
      }
    }
  }
  RestoreUndoData(library);
  Remove("UndoData", false);
  Remove("RedoData", false);
  library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect) = m_snapshot;
}

void CTaskSelect::CheckRequest(const CMultiMeshUV& mesh, const CTaskSelectParams& params) const
{
  const PRIMTYPES kind = params.GetPrimType();
  if (kind == PRIMTYPE_DEFAULT)
    JIX_CODE_EX("Unsupported primType for select method: " + params.GetString(KeyOf(T_SELECT_PRIM_TYPE)));

  // Ids first: a bad one is the caller's mistake whatever the mode.
  const std::vector<int> ids = RawIDs(params);
  if (kind == PRIMTYPE_EDGE && params.Enabled(T_SELECT_EDGES_AS_POLYEDGE_IDS)) {
    PolyEdgePairsToEdgeIDs(mesh, ids);
  } else if (kind != PRIMTYPE_ISLAND_GROUP && !(kind == PRIMTYPE_VERT && params.Enabled(T_SELECT_INTERPRET_IDS_USING_ORIGINAL_UVW_POLYS))) {
    const unsigned int count = CountOfKind(mesh, kind);
    for (const int id : ids)
      if (id < 0 || unsigned(id) >= count)
        throw CEx("The selection names " + Singular(kind) + " " + std::to_string(id) + ", but the mesh has " +
                  std::to_string(count) + " " + Plural(kind) + ".");
  }

  const std::vector<std::string>* sources = nullptr;
  if (kind == PRIMTYPE_EDGE)
    sources = &kEdgeSources;
  else if (kind == PRIMTYPE_ISLAND)
    sources = &kIslandSources;
  else
    throw CEx("Selecting " + Plural(kind) + " is not available in this version of the library.");
  const std::string source = FirstSource(params, *sources);
  if (!source.empty() && source != KeyOf(T_SELECT_ALL) && source != KeyOf(T_SELECT_LIST))
    throw CEx("Selecting " + Plural(kind) + " by \"" + source + "\" is not available in this version of the library.");
}

void CTaskSelect::Select(CTalvoUV& library, CTaskSelectParams& params, CDataSelect& dataSelect)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CheckRequest(mesh, params);
  switch (params.GetPrimType()) {
  case PRIMTYPE_EDGE: EdgeSel(library.GetVars().GetRootProgress(), mesh, params, dataSelect); break;
  case PRIMTYPE_ISLAND: SubMeshSel(mesh, params, dataSelect); break;
  default: break;
  }
  if (params.Enabled(T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS) && !params.Enabled(T_SELECT_HIGHLIGHT))
    HideIslandsWithoutSelectedEdges(mesh);
}

void CTaskSelect::HideIslandsWithoutSelectedEdges(CMultiMeshUV& mesh)
{
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  std::vector<bool> holdsSelected(islandCount, false);
  bool anySelected = false;
  const std::vector<CMultiMeshUV::SDoubleSubID>& edgeIslands = mesh.GetEdgeGlobIDToDoubleSubID();
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    if (!mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED))
      continue;
    anySelected = true;
    const unsigned int islandID = edgeID < edgeIslands.size() ? edgeIslands[edgeID].SubMeshID : NO_PRIM_ID;
    if (islandID < islandCount)
      holdsSelected[islandID] = true;
  }
  for (unsigned int islandID = 0; islandID < islandCount; ++islandID) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    if (!anySelected || holdsSelected[islandID])
      island.SetProperty(CSubMesh::PROPERTY_VISIBLE);
    else
      island.UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  }
}

// --- edges

void CTaskSelect::EdgeSel(CProgress& /*progress*/, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const std::vector<int> rawIDs = RawIDs(params);
  std::vector<unsigned int> ids;
  if (params.Enabled(T_SELECT_EDGES_AS_POLYEDGE_IDS))
    ids = PolyEdgePairsToEdgeIDs(mesh, rawIDs);
  else
    ids.assign(rawIDs.begin(), rawIDs.end());

  std::vector<unsigned int> previous;
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
    if (mesh.GetEdge(edgeID).HasProperty(kSelected))
      previous.push_back(edgeID);

  const bool resetIfUnselected = params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() &&
                                 ids.front() < edgeCount && !mesh.GetEdge(ids.front()).HasProperty(kSelected);
  if (params.Enabled(T_SELECT_RESET_BEFORE) || resetIfUnselected) {
    for (const unsigned int edgeID : previous)
      mesh.GetEdge(edgeID).UnSetProperty(kSelected);
    previous.clear();
  }

  std::vector<unsigned int> candidates;
  const std::string source = FirstSource(params, kEdgeSources);
  if (source == KeyOf(T_SELECT_ALL)) {
    candidates.resize(edgeCount);
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
      candidates[edgeID] = edgeID;
  } else if (source == KeyOf(T_SELECT_LIST)) {
    for (const unsigned int edgeID : ids)
      if (edgeID < edgeCount)
        candidates.push_back(edgeID);
  }

  const std::vector<bool> inWorkingSet = WorkingSetMask(mesh, params);
  const bool onlyVisible = params.Enabled(T_SELECT_FILTER_ISLAND_VISIBLE);
  const bool onlySelected = params.Enabled(T_SELECT_FILTER_ISLAND_SELECTED);
  const std::vector<CMultiMeshUV::SDoubleSubID>& edgeIslands = mesh.GetEdgeGlobIDToDoubleSubID();
  std::erase_if(candidates, [&](unsigned int edgeID) {
    const unsigned int islandID = edgeID < edgeIslands.size() ? edgeIslands[edgeID].SubMeshID : NO_PRIM_ID;
    if (islandID >= inWorkingSet.size() || !inWorkingSet[islandID])
      return true;
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (onlyVisible && !island.HasProperty(CSubMesh::PROPERTY_VISIBLE))
      return true;
    if (onlySelected && !island.HasProperty(CSubMesh::PROPERTY_SELECTED))
      return true;
    return mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
  });

  const EOperation operation = OperationOf(params);
  for (const unsigned int edgeID : candidates)
    Apply(operation, mesh.GetEdge(edgeID), kSelected);

  const bool keepHighlighted = params.Enabled(T_SELECT_KEEP_HIGHLIGHTED);
  const bool highlight = params.Enabled(T_SELECT_HIGHLIGHT);
  if (!keepHighlighted)
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
      mesh.GetEdge(edgeID).UnSetProperty(kHighlighted);
  if (highlight)
    for (const unsigned int edgeID : candidates)
      mesh.GetEdge(edgeID).SetProperty(kHighlighted);

  // Twins of selected seam edges are marked for the display; an edge without twin keeps no mark.
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    CEdgeUV& edge = mesh.GetEdge(edgeID);
    const unsigned int twinID = edge.GetSisterEdgeID();
    if (twinID == NO_PRIM_ID || twinID >= edgeCount) {
      edge.UnSetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
      continue;
    }
    if (edge.HasProperty(kSelected))
      mesh.GetEdge(twinID).SetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
    else
      mesh.GetEdge(twinID).UnSetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
  }
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    CEdgeUV& edge = mesh.GetEdge(edgeID);
    if (!keepHighlighted)
      edge.UnSetProperty(CEdgeUV::PROPERTY_MARKED);
    edge.UnSetProperty(CEdgeUV::PROPERTY_MIRROR_SELECTED);
  }

  // Mirror marks follow the symmetry pairs; without a plane the pair list is empty.
  const CDataSym& sym = mesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  if (!pairs.empty()) {
    auto mirrorOf = [&](unsigned int edgeID) { return sym.GetSymEdgeID(pairs, edgeID); };
    for (const unsigned int edgeID : previous) {
      const int mirror = mirrorOf(edgeID);
      if (mirror >= 0)
        mesh.GetEdge(unsigned(mirror)).SetProperty(CEdgeUV::PROPERTY_MIRROR_SELECTED);
    }
    for (const unsigned int edgeID : candidates) {
      const int mirror = mirrorOf(edgeID);
      if (mirror >= 0)
        Apply(operation, mesh.GetEdge(unsigned(mirror)), CEdgeUV::PROPERTY_MIRROR_SELECTED);
    }
  }

  // Anchors: the edge that ended this request starts the next path.
  const std::uint32_t endID = params.GetEndID();
  std::int32_t anchor = -1;
  if (endID < edgeCount)
    anchor = std::int32_t(endID);
  else if (!rawIDs.empty() && rawIDs.front() >= 0 && unsigned(rawIDs.front()) < edgeCount)
    anchor = rawIDs.front();
  if (highlight)
    dataSelect.SetHighlightAnchor(anchor);
  else
    dataSelect.SetSelectAnchor(anchor);
  if (params.Enabled(T_SELECT_HIGHLIGHTED)) {
    dataSelect.SetSelectAnchor(dataSelect.GetHighlightAnchor());
    const std::int32_t highlighted = dataSelect.GetHighlightAnchor();
    if (highlighted >= 0 && unsigned(highlighted) < edgeCount)
      mesh.GetEdge(unsigned(highlighted)).SetProperty(kHighlighted);
  }
}

// --- islands

void CTaskSelect::SubMeshSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& /*dataSelect*/)
{
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  const std::vector<int> ids = RawIDs(params);
  auto deselectAll = [&] {
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      mesh.GetSubMesh(islandID).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  };
  if (params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() && ids.front() >= 0 &&
      unsigned(ids.front()) < islandCount && !mesh.GetSubMesh(unsigned(ids.front())).HasProperty(CSubMesh::PROPERTY_SELECTED))
    deselectAll();
  if (params.Enabled(T_SELECT_RESET_BEFORE))
    deselectAll();

  std::vector<unsigned int> candidates;
  const std::string source = FirstSource(params, kIslandSources);
  if (source == KeyOf(T_SELECT_ALL)) {
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      candidates.push_back(islandID);
  } else if (source == KeyOf(T_SELECT_LIST)) {
    for (const int id : ids)
      if (id >= 0 && unsigned(id) < islandCount)
        candidates.push_back(unsigned(id));
  }

  const std::vector<bool> inWorkingSet = WorkingSetMask(mesh, params);
  const bool onlyVisible = params.Enabled(T_SELECT_FILTER_ISLAND_VISIBLE);
  std::erase_if(candidates, [&](unsigned int islandID) {
    return !inWorkingSet[islandID] ||
           (onlyVisible && !mesh.GetSubMesh(islandID).HasProperty(CSubMesh::PROPERTY_VISIBLE));
  });

  // An island listed twice under "Mirror" flips twice.
  const EOperation operation = OperationOf(params);
  for (const unsigned int islandID : candidates)
    Apply(operation, mesh.GetSubMesh(islandID), CSubMesh::PROPERTY_SELECTED);

  if (!params.Enabled(T_SELECT_KEEP_HIGHLIGHTED))
    for (unsigned int islandID = 0; islandID < islandCount; ++islandID)
      mesh.GetSubMesh(islandID).UnSetProperty(CSubMesh::PROPERTY_HIGHLIGHTED);
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    for (const unsigned int islandID : candidates)
      mesh.GetSubMesh(islandID).SetProperty(CSubMesh::PROPERTY_HIGHLIGHTED);
}

// --- helpers for other tasks

bool CTaskSelect::IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return vertex.HasProperty(CVertexUV::PROPERTY_SELECTED);
  case PRIMTYPE_EDGE:
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        return true;
    return false;
  case PRIMTYPE_TRI:
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      if (vertex.GetTri(k).HasProperty(CTriUV::PROPERTY_SELECTED))
        return true;
    return false;
  default: return false;
  }
}

void CTaskSelect::VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                                  std::unordered_set<unsigned int>& triIDs)
{
  for (const unsigned int vertexID : vertIDs) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      triIDs.insert(vertex.GetTriID(k));
  }
}

// --- the selection record's events, which must recognise this task and record into it

void CDataSelect::OnEventBeforeTask(CTalvoUV& library, CTask* task)
{
  if (dynamic_cast<CTaskSelect*>(task) == nullptr)
    return;
  std::vector<unsigned int> active;
  library.GetMultiMesh().GetActiveSubMeshIDs(active, true, true, false);
  m_prevIslandSelection.assign(active.begin(), active.end());
}

void CDataSelect::OnEventAfterTask(CTalvoUV& library, CTask* task, CDataRepport& /*report*/)
{
  const int current = GetInt(kFirstIsland);
  std::vector<unsigned int> active;
  library.GetMultiMesh().GetActiveSubMeshIDs(active, true, true, false);
  int first = -1;
  if (!active.empty()) {
    if (current == -1) {
      // The newest island of the request: the highest one that was not selected before.
      for (auto it = active.rbegin(); it != active.rend() && first == -1; ++it)
        if (std::find(m_prevIslandSelection.begin(), m_prevIslandSelection.end(), *it) == m_prevIslandSelection.end())
          first = int(*it);
    } else {
      const bool kept = std::binary_search(active.begin(), active.end(), unsigned(current));
      first = kept ? current : int(active.front());
    }
  }
  if (first == current)
    return;
  if (task != nullptr)
    task->StoreUndoData(library, kFirstIslandPath);
  SetInt(kFirstIsland) = first;
  if (task != nullptr)
    task->StoreRedoData(library, kFirstIslandPath);
}

}
