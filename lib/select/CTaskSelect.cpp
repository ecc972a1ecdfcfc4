/*
 * Runs one selection request on the mesh as an undoable task, and keeps the id of the island a
 * selection sequence started from. Do copies the selection record, then Select checks the whole
 * request before the selector of the requested primitive kind changes any flag. When something
 * throws, RollBack puts flags, stored undo data and the record back before the exception goes on.
 * The source lists drive the check: they say which ways of choosing primitives a kind has, and in
 * which order these are consulted. Other tasks can use the helpers further down, nearly all of
 * which forward to NPointSel and NEdgeSel. The two events at the end work as a pair, the first
 * noting the active islands that the second compares with.
 */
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
#include "lib/select/NEdgeSel.h"
#include "lib/select/NPointSel.h"
#include "lib/select/NPolySel.h"
#include "lib/select/NSelectTools.h"
#include "lib/select/NSubMeshSel.h"
#include "lib/select/NTrisSel.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

using namespace NSelectTools;

namespace {

const std::string kDataSelect = "DataSelect";
const std::string kFirstIsland = "SelectSequenceFirstIslandID";
// Leads to the same value as kFirstIsland: that key reads and sets it on the record itself, this
// path names it for the undo and redo store. Renaming the record or the key means changing this
// string too.
const std::string kFirstIslandPath = "Mesh.DataSelect.SelectSequenceFirstIslandID";
const std::string kRootGroupPath = "Mesh.RootGroup";

// Candidate sources of each mode, in the order the mode consults them, and those this build
// cannot serve yet; the first present source gives the list.
struct SModeSources
{
  std::vector<std::string> sources;
  std::vector<std::string> unavailable;
};

const SModeSources kVertexSources = {
  {T_SELECT_ALL, T_SELECT_LIST, T_SELECT_SHORTEST_PATH, T_SELECT_HIGHLIGHTED, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION,
   T_SELECT_GROW, T_SELECT_UNGROW, T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS,
   T_SELECT_OBJECTS, T_SELECT_BORDER},
  {}};
// "Auto" waits for the automatic seam pipeline.
const SModeSources kEdgeSources = {
  {T_SELECT_ALL, T_SELECT_LIST, T_SELECT_LOOP, T_SELECT_SHORTEST_PATH, T_SELECT_HIGHLIGHTED, T_SELECT_ARC,
   T_SELECT_PARALLEL, T_SELECT_CONVERT_SOURCE, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION, T_SELECT_BORDER,
   T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS, T_SELECT_OBJECTS, T_SELECT_GROW,
   T_SELECT_UNGROW, T_SELECT_AUTO},
  {KeyOf(T_SELECT_AUTO)}};
const SModeSources kTriangleSources = {
  {T_SELECT_ALL, T_SELECT_LIST, T_SELECT_GROW, T_SELECT_UNGROW, T_SELECT_HIGHLIGHTED, T_SELECT_POLY_GROUPS,
   T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS, T_SELECT_OBJECTS, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION},
  {}};
const SModeSources kPolygonSources = {
  {T_SELECT_ALL, T_SELECT_LIST, T_SELECT_GROW, T_SELECT_UNGROW, T_SELECT_HIGHLIGHTED, T_SELECT_POLY_GROUPS,
   T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS, T_SELECT_OBJECTS, T_SELECT_INVERTED_NORMALS, T_SELECT_ELEMENT,
   T_SELECT_OVERLAPS, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION},
  {}};
const SModeSources kIslandSources = {
  {T_SELECT_ALL, T_SELECT_LIST, T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS, T_SELECT_INVERTED_NORMALS,
   T_SELECT_OVERLAPS, T_SELECT_MATERIALS, T_SELECT_ELEMENT, T_SELECT_OBJECTS, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION},
  {}};
// Groups are chosen by name, not by number, which is why CheckRequest makes no id range check for
// them.
const SModeSources kIslandGroupSources = {{T_SELECT_ALL, T_SELECT_NAMES}, {}};

// The sources of a kind; null for a kind without mode in this build.
const SModeSources* SourcesOf(PRIMTYPES kind)
{
  switch (kind) {
  case PRIMTYPE_VERT: return &kVertexSources;
  case PRIMTYPE_EDGE: return &kEdgeSources;
  case PRIMTYPE_TRI: return &kTriangleSources;
  case PRIMTYPE_POLY: return &kPolygonSources;
  case PRIMTYPE_ISLAND: return &kIslandSources;
  case PRIMTYPE_ISLAND_GROUP: return &kIslandGroupSources;
  // CheckRequest turns the null into an exception, so a new kind needs its own list here before it
  // can be selected.
  default: return nullptr;
  }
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
  // With a count of 0 every id is out of range, so a kind not listed above cannot slip through the
  // id check.
  default: return 0;
  }
}

// Singular and Plural only word the error messages; their default covers island groups and any
// kind not named in the switch.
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

// The keys a source reads beyond its own, checked before anything changes: the path ends (-1 or
// an id of the kind), the loop count and the region.
void CheckSourceKeys(const CMultiMeshUV& mesh, const CTaskSelectParams& params, PRIMTYPES kind,
                     const std::string& source)
{
  if (source == KeyOf(T_SELECT_SHORTEST_PATH)) {
    const unsigned int count = CountOfKind(mesh, kind);
    for (const std::string* line : {&T_SELECT_SHORTEST_PATH_START_ID, &T_SELECT_SHORTEST_PATH_END_ID}) {
      // Either end may be left out; only an end that is present gets checked.
      if (!params.Exists(KeyOf(*line)))
        continue;
      const int id = params.GetInt(KeyOf(*line));
      // -1 passes as an end that names no primitive. With 10 vertices, -1 and 0 to 9 are accepted,
      // while -2 and 10 throw.
      if (id != -1 && (id < 0 || unsigned(id) >= count))
        throw CEx("The selection path \"" + KeyOf(*line) + "\" names " + Singular(kind) + " " + std::to_string(id) +
                  ", but the mesh has " + std::to_string(count) + " " + Plural(kind) + ".");
    }
  } else if (source == KeyOf(T_SELECT_LOOP)) {
    const std::string maxNum = KeyOf(T_SELECT_LOOP_MAX_NUM);
    // A limit of 0 is accepted here; only negative numbers are refused.
    if (params.Exists(maxNum) && params.GetInt(maxNum) < 0)
      throw CEx("The loop limit \"" + maxNum + "\" must be 0 or more, but " + std::to_string(params.GetInt(maxNum)) +
                " was given.");
    const std::string maxAngle = KeyOf(T_SELECT_LOOP_MAX_ANGLE);
    // The angle is read and dropped on purpose: if the read fails, it fails here, while the mesh
    // is still unchanged.
    if (params.Exists(maxAngle))
      params.GetDouble(maxAngle);
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    CheckRegion(params);
  } else if (source == KeyOf(T_SELECT_HIGHLIGHTED) && kind == PRIMTYPE_POLY) {
    // The polygon list does hold this source, so it gets past the lookup in CheckRequest and has
    // to be refused at this point.
    throw CEx("Selection Highlight unimplemented for polygons");
  }
  // The wand's settings are read after the source has changed flags: a wrong type is refused here.
  if ((kind == PRIMTYPE_TRI || kind == PRIMTYPE_POLY) && params.Exists(KeyOf(T_SELECT_POLY_AREA)))
    NTrisSel::ReadPolyArea(params);
}

// Builds the name under which the constructor files the task. With none of the three action keys
// enabled it stays TN_SELECT, even for a highlight request.
std::string TaskName(const CTaskSelectParams& params)
{
  const bool highlight = params.Enabled(T_SELECT_HIGHLIGHT);
  std::string name = TN_SELECT;
  // Tested in this order: the last present key names the task.
  if (params.Enabled(T_SELECT_SELECT))
    name = highlight ? "Highlight " : "Select ";
  // Replaces the name set for select, and mirror below replaces both: a highlight request with
  // select and mirror enabled ends up as "Mirror highlight ".
  if (params.Enabled(T_SELECT_DESELECT))
    name = highlight ? "Unhighlight " : "Deselect ";
  if (params.Enabled(T_SELECT_MIRROR))
    name = highlight ? "Mirror highlight " : "Mirror ";
  return name;
}

// Tells which flags the undo data must cover, and so has to name each kind of primitive whose
// flags a request can change. Polygons share the triangle flags. Island groups add nothing here,
// because Select stores their whole tree instead.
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
  // Isolating changes the visible flag of islands whatever the requested kind. An edge request
  // with this option therefore covers general, edge and island flags together.
  if (params.GetPrimType() == PRIMTYPE_ISLAND || params.Enabled(T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS))
    kinds |= TASKDATA_ISLAND_FLAGS;
  return kinds;
}

// Lets the constructor fill m_params in its initialiser list: a null handle would otherwise be
// dereferenced, so it gets a parameter set built from the defaults.
CTaskSelectParams Validated(const CRef& params)
{
  return params ? CTaskSelectParams(*params) : CTaskSelectParams(VP_ADDDEFAULT);
}

}  // namespace

// --- construction

CTaskSelect::CTaskSelect(const CRef& params)
  : CTask(TASKDATA_FLAGS, TN_SELECT, true), m_params(Validated(params))
{
  // The base class is constructed before m_params exists, so it starts with a general name and
  // kind; the real ones can only be derived and set here.
  SetString("Name") = TaskName(m_params);
  SetTaskDataType(UndoKinds(m_params));
}

CTaskSelect::CTaskSelect(const CTaskSelect& other) = default;

CTaskSelect::~CTaskSelect() = default;

CVal* CTaskSelect::Clone() const
{
  CTaskSelect* const clone = new CTaskSelect(*this);
  // The copy starts without a parent, so it does not claim the original's place in a tree. It is a
  // bare new object that the receiver has to own.
  clone->SetParentPtr(nullptr);
  return clone;
}

// --- running

void CTaskSelect::Do(CTalvoUV& library)
{
  CTask::Do(library);
  CDataSelect& dataSelect = library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect);
  // Must be taken before Select runs, since both Undo and RollBack write this copy back. It also
  // stays outside the try block, because RollBack relies on it being filled.
  m_snapshot = dataSelect;
  try {
    Select(library, m_params, dataSelect);
  } catch (...) {
    // Catches every exception type, restores the state and passes the same exception on. EndDo is
    // reached only by a request that succeeded.
    RollBack(library);
    throw;
  }
  CTask::EndDo(library);
}

void CTaskSelect::Undo(CTalvoUV& library)
{
  // The record is put back as a whole from the copy made in Do; the rest of the undo is left to
  // the base class.
  library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect) = m_snapshot;
  CTask::Undo(library);
}

// Undoes a half-finished request in a fixed order: recorded flags first, then the stored undo
// data, then the selection record. Without flag records the first step is skipped and the others
// still run.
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
        // SetProperty only adds bits, so the old word needs a cleared one to land on. If the flags
        // were 1 before and are 3 now, setting 1 alone would leave 3; clearing first gives 1.
        island.UnSetProperty(~0u);
        island.SetProperty(record.before);
        break;
      }
      }
    }
  }
  // Brings back what was stored by path, such as the group tree that Select keeps for island
  // groups. The stored data may be removed only after this step has used it.
  RestoreUndoData(library);
  Remove("UndoData", false);
  Remove("RedoData", false);
  // Written last, so that the copy from Do has the final word over anything the steps above put
  // into the record.
  library.GetMultiMesh().SetAs<CDataSelect>(kDataSelect) = m_snapshot;
}

// Refuses a bad request by throwing, and takes the mesh as const so that nothing can change
// meanwhile. The order decides which error the caller sees: kind, imported ids, id range, source,
// then the source's own keys. An edge request by T_SELECT_AUTO with a bad id thus reports the id.
void CTaskSelect::CheckRequest(const CMultiMeshUV& mesh, const CTaskSelectParams& params) const
{
  const PRIMTYPES kind = params.GetPrimType();
  if (kind == PRIMTYPE_DEFAULT)
    JIX_CODE_EX("Unsupported primType for select method: " + params.GetString(KeyOf(T_SELECT_PRIM_TYPE)));

  // The option matters for vertices only; with any other kind it is passed over here.
  const bool importedIDs = kind == PRIMTYPE_VERT && params.Enabled(T_SELECT_INTERPRET_IDS_USING_ORIGINAL_UVW_POLYS);
  if (importedIDs)
    throw CEx("Selecting vertices by the ids of the imported UV polygons (\"" +
              KeyOf(T_SELECT_INTERPRET_IDS_USING_ORIGINAL_UVW_POLYS) +
              "\") is not available in this version of the library.");

  // Ids first: a bad one is the caller's mistake whatever the mode.
  const std::vector<int> ids = RawIDs(params);
  if (kind == PRIMTYPE_EDGE && params.Enabled(T_SELECT_EDGES_AS_POLYEDGE_IDS)) {
    // In this form the ids describe polygon edges, so comparing them with the edge count would be
    // wrong. The conversion is run for its checks alone and its result is dropped.
    PolyEdgePairsToEdgeIDs(mesh, ids);
  } else if (kind != PRIMTYPE_ISLAND_GROUP) {
    const unsigned int count = CountOfKind(mesh, kind);
    for (const int id : ids)
      if (id < 0 || unsigned(id) >= count)
        throw CEx("The selection names " + Singular(kind) + " " + std::to_string(id) + ", but the mesh has " +
                  std::to_string(count) + " " + Plural(kind) + ".");
  }

  const SModeSources* modeSources = SourcesOf(kind);
  if (modeSources == nullptr)
    throw CEx("Selecting " + Plural(kind) + " is not available in this version of the library.");
  const std::string source = FirstSource(params, modeSources->sources);
  // An unavailable source is still listed among the sources, so that a request for it is
  // recognised and gets this message instead of being taken for a request without that source.
  if (std::find(modeSources->unavailable.begin(), modeSources->unavailable.end(), source) !=
      modeSources->unavailable.end())
    throw CEx("Selecting " + Plural(kind) + " by \"" + source + "\" is not available in this version of the library.");
  CheckSourceKeys(mesh, params, kind, source);
}

// Checks first, then hands over to one selector by kind. Keep CheckRequest ahead of the switch: it
// is what lets a refused request leave the flags untouched.
void CTaskSelect::Select(CTalvoUV& library, CTaskSelectParams& params, CDataSelect& dataSelect)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CheckRequest(mesh, params);
  CProgress& progress = library.GetVars().GetRootProgress();
  switch (params.GetPrimType()) {
  case PRIMTYPE_VERT: PointSel(progress, mesh, params, dataSelect); break;
  case PRIMTYPE_EDGE: EdgeSel(progress, mesh, params, dataSelect); break;
  case PRIMTYPE_TRI: TrisSel(mesh, params); break;
  case PRIMTYPE_POLY: PolySel(mesh, params); break;
  case PRIMTYPE_ISLAND: SubMeshSel(mesh, params, dataSelect); break;
  case PRIMTYPE_ISLAND_GROUP:
    // The groups' flags are no primitive flags: the whole tree is kept before and after.
    StoreUndoData(library, kRootGroupPath);
    SubMeshGroupSel(mesh, params, dataSelect);
    // Has to follow the group selection, as it keeps the tree in its new state for redo, while the
    // store before it kept the old one.
    StoreRedoData(library, kRootGroupPath);
    break;
  default: break;
  }
  // Runs after the switch because visibility is worked out from the edge selection the request
  // leaves behind. A highlight request does not touch visibility.
  if (params.Enabled(T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS) && !params.Enabled(T_SELECT_HIGHLIGHT))
    HideIslandsWithoutSelectedEdges(mesh);
}

// Works in two passes: the first marks each island that holds a selected edge, the second shows
// the marked islands and hides the others. With three islands and selected edges only in island 1,
// islands 0 and 2 are hidden. Only edge flags count, even when the request was for another kind.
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
    // An edge beyond the end of the table gets NO_PRIM_ID, and the range test below keeps such an
    // id from indexing holdsSelected. The edge still counts for anySelected.
    const unsigned int islandID = edgeID < edgeIslands.size() ? edgeIslands[edgeID].SubMeshID : NO_PRIM_ID;
    if (islandID < islandCount)
      holdsSelected[islandID] = true;
  }
  for (unsigned int islandID = 0; islandID < islandCount; ++islandID) {
    CSubMesh& island = mesh.GetSubMesh(islandID);
    // Without any selected edge all islands are shown; otherwise an empty selection would hide the
    // entire mesh.
    if (!anySelected || holdsSelected[islandID])
      island.SetProperty(CSubMesh::PROPERTY_VISIBLE);
    else
      island.UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  }
}

// --- vertices and edges

void CTaskSelect::PointSel(CProgress& /*progress*/, CMultiMeshUV& mesh, CTaskSelectParams& params,
                           CDataSelect& /*dataSelect*/)
{
  NPointSel::Select(mesh, params);
}

// The one selector here that is given both the progress and the selection record; its neighbours
// leave them unused.
void CTaskSelect::EdgeSel(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect)
{
  NEdgeSel::Select(progress, mesh, params, dataSelect);
}

// --- triangles, polygons, islands and island groups

void CTaskSelect::TrisSel(CMultiMeshUV& mesh, CTaskSelectParams& params)
{
  NTrisSel::Select(mesh, params);
}

void CTaskSelect::PolySel(CMultiMeshUV& mesh, CTaskSelectParams& params)
{
  NPolySel::Select(mesh, params);
}

void CTaskSelect::SubMeshSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& /*dataSelect*/)
{
  NSubMeshSel::Select(mesh, params);
}

void CTaskSelect::SubMeshGroupSel(CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& /*dataSelect*/)
{
  NSubMeshSel::SelectGroups(mesh, params);
}

// --- helpers for other tasks

bool CTaskSelect::IsVertexPseudoSelected(const CVertexUV& vertex, PRIMTYPES kind)
{
  // A vertex counts as selected for edges or triangles as soon as one that touches it is selected,
  // so a vertex without neighbours gives false. Polygons, islands and groups are not looked at and
  // give false as well.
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

// From here to GetParallels the helpers add no logic of their own; a change of behaviour belongs
// in NPointSel or NEdgeSel and then reaches callers of both.
void CTaskSelect::VertIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs,
                                  std::unordered_set<unsigned int>& triIDs)
{
  NPointSel::VertIDsToTriIDs(mesh, vertIDs, triIDs);
}

void CTaskSelect::VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                                  std::unordered_set<unsigned int>& triIDs)
{
  NPointSel::VertIDsToTriIDs(mesh, vertIDs, triIDs);
}

void CTaskSelect::EdgeIDsToVertIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                                   std::unordered_set<unsigned int>& vertIDs)
{
  NPointSel::EdgeIDsToVertIDs(mesh, edgeIDs, vertIDs);
}

void CTaskSelect::EdgeIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                                  std::unordered_set<unsigned int>& triIDs)
{
  NPointSel::EdgeIDsToTriIDs(mesh, edgeIDs, triIDs);
}

std::vector<unsigned int> CTaskSelect::FilterTris(const CMeshUV& mesh, const std::vector<unsigned int>& triIDs,
                                                  unsigned int bits, bool keep)
{
  return NPointSel::FilterTris(mesh, triIDs, bits, keep);
}

std::unordered_set<unsigned int> CTaskSelect::FilterTris(const CMeshUV& mesh,
                                                         const std::unordered_set<unsigned int>& triIDs,
                                                         unsigned int bits, bool keep)
{
  return NPointSel::FilterTris(mesh, triIDs, bits, keep);
}

std::vector<unsigned int> CTaskSelect::PathFinder(const CMultiMeshUV& mesh, const CTaskSelectParams& params,
                                                  unsigned int a, unsigned int b)
{
  return NPointSel::PathFinder(mesh, params, a, b);
}

void CTaskSelect::DistanceToVertexSet(const CMultiMeshUV& mesh, const std::vector<unsigned int>& sources,
                                      std::vector<double>& distances, bool in3D, double maxDistance)
{
  NPointSel::DistanceToVertexSet(mesh, sources, distances, in3D, maxDistance);
}

std::vector<unsigned int> CTaskSelect::EdgeLoop(const CMultiMeshUV& mesh, const CTaskSelectParams& params,
                                                unsigned int edgeID, CEdgeUV::PROPERTIES stopBits)
{
  return NEdgeSel::EdgeLoop(mesh, params, edgeID, stopBits);
}

void CTaskSelect::EdgeLoopTool(const CMultiMeshUV& mesh, std::unordered_set<unsigned int>& loop, unsigned int start,
                               unsigned int pivot, unsigned int maxNum, double maxAngle, bool geometryBased, bool in3D,
                               CEdgeUV::PROPERTIES stopBits)
{
  NEdgeSel::EdgeLoopTool(mesh, loop, start, pivot, maxNum, maxAngle, geometryBased, in3D, stopBits);
}

// The parameters are accepted but not used: the arc depends on the mesh, the start edge and the
// bits alone.
std::vector<unsigned int> CTaskSelect::EdgeArc(const CMultiMeshUV& mesh, const CTaskSelectParams& /*params*/,
                                               unsigned int edgeID, CEdgeUV::PROPERTIES bits)
{
  return NEdgeSel::EdgeArc(mesh, edgeID, bits);
}

void CTaskSelect::GetParallels(const CMultiMeshUV& mesh, unsigned int edgeID, std::unordered_set<unsigned int>& ring)
{
  NEdgeSel::GetParallels(mesh, edgeID, ring);
}

// --- the selection record's events, which must recognise this task and record into it

void CDataSelect::OnEventBeforeTask(CTalvoUV& library, CTask* task)
{
  // Other tasks leave the noted islands as they are, so the list dates from the start of the
  // latest selection task.
  if (dynamic_cast<CTaskSelect*>(task) == nullptr)
    return;
  std::vector<unsigned int> active;
  library.GetMultiMesh().GetActiveSubMeshIDs(active, true, true, false);
  m_prevIslandSelection.assign(active.begin(), active.end());
}

// Picks the first island of the sequence anew once a task has ended. Unlike the event before, it
// does not test the task's type, and it accepts a null task. Both the reverse walk and the binary
// search below need the active ids in ascending order.
void CDataSelect::OnEventAfterTask(CTalvoUV& library, CTask* task, CDataRepport& /*report*/)
{
  const int current = GetInt(kFirstIsland);
  std::vector<unsigned int> active;
  library.GetMultiMesh().GetActiveSubMeshIDs(active, true, true, false);
  // Stays -1, meaning no first island, when no island is active, so clearing the selection also
  // ends the sequence.
  int first = -1;
  if (!active.empty()) {
    // No sequence is running yet. With islands 1 and 4 active before and 1, 3, 4 and 6 now, the
    // walk from the end meets 6 first and takes it. If every active island was there before, the
    // value remains -1.
    if (current == -1) {
      // The newest island of the request: the highest one that was not selected before.
      for (auto it = active.rbegin(); it != active.rend() && first == -1; ++it)
        if (std::find(m_prevIslandSelection.begin(), m_prevIslandSelection.end(), *it) == m_prevIslandSelection.end())
          first = int(*it);
    } else {
      // A running sequence keeps its first island while that one is active, and otherwise falls
      // back to the lowest active id: with 5 stored and 2 and 7 active, it becomes 2.
      const bool kept = std::binary_search(active.begin(), active.end(), unsigned(current));
      first = kept ? current : int(active.front());
    }
  }
  // An unchanged value leaves no undo or redo entry on the task.
  if (first == current)
    return;
  // The undo store must come before SetInt and the redo store after it, as each keeps the value
  // found at that moment. Without a task the value still changes, but no entry is made.
  if (task != nullptr)
    task->StoreUndoData(library, kFirstIslandPath);
  SetInt(kFirstIsland) = first;
  if (task != nullptr)
    task->StoreRedoData(library, kFirstIslandPath);
}

}
