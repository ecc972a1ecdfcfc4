/*
 * Picks out the vertices and triangles that a brush or a selection names, holds the vertices
 * around them in place with temporary marks during a pass, and afterwards tests islands for
 * inverted or overlapping UVs and writes the outcome to the task's output. MarkFrame leads the
 * first half: its triangle set goes to the caller, while the marks stay listed in a CMarkGuard
 * that takes them back. COverlapSearches moves islands through a later list, a gathering batch and
 * a searched batch into a table of answers. InvertedIslandIDs can take that table and then
 * searches just the islands it leaves open.
 */
#include "lib/flatten/NTaskMarks.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace NJIX::NTaskMarks {

namespace {

constexpr const char* kPatches = "SubMeshPropSets";
// Bucket grid of the overlap search: it sets only the speed.
constexpr unsigned int kOverlapGrid = 64;

// CTriUV::IsInverted over packed UVs, the same sum.
bool Inverted(const CTriUV& tri, const std::vector<std::array<double, 2>>& uvs)
{
  // With a = (0,0), b = (1,0), c = (0,1) the sum is 1, not inverted; with b and c swapped it is
  // -1, inverted. A triangle of zero area does not count as inverted.
  const std::array<double, 2>& a = uvs[tri.GetVertID(0)];
  const std::array<double, 2>& b = uvs[tri.GetVertID(1)];
  const std::array<double, 2>& c = uvs[tri.GetVertID(2)];
  return (c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1]) < 0.0;
}

}

void CMarkGuard::MarkFrame(const std::unordered_set<unsigned int>& triIDs,
                           const std::unordered_set<unsigned int>& inner, unsigned int bit)
{
  for (const unsigned int t : triIDs) {
    const CTriUV& tri = m_Mesh.GetTri(t);
    for (unsigned int c = 0; c < 3; ++c) {
      const unsigned int v = tri.GetVertID(c);
      CVertexUV& vertex = m_Mesh.GetVert(v);
      // A vertex that already carries either mark is passed over, for Release clears both bits on
      // every listed vertex and would otherwise wipe a mark set before the pass. It also keeps a
      // corner shared by several triangles from being listed twice.
      if (inner.count(v) != 0 || vertex.HasProperty(CVertexUV::PROPERTY_PINNED) ||
          vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
        continue;
      m_Marked.push_back(v);
      vertex.SetProperty(bit);
    }
  }
}

void CMarkGuard::SetPatches(CRef patches)
{
  m_Patches = std::move(patches);
  m_Mesh.Add(kPatches, m_Patches);
}

void CMarkGuard::DropPatches()
{
  // The emptied reference makes a second call do nothing, so an explicit Release followed by the
  // destructor's is harmless.
  if (m_Patches) {
    m_Mesh.Remove(kPatches, false);
    m_Patches = CRef();
  }
}

// The destructor runs this, possibly while another exception unwinds, so nothing may escape from
// it.
void CMarkGuard::Release() noexcept
{
  for (const unsigned int v : m_Marked)
    m_Mesh.GetVert(v).UnSetProperty(CVertexUV::PROPERTY_PINNED | CVertexUV::PROPERTY_KEEP_UV);
  m_Marked.clear();
  try {
    DropPatches();
  } catch (...) {
    // The table only leaves the mesh; nothing to repair when that fails.
    m_Patches = CRef();
  }
}

// The walk counts vertices by their place in the island, but the result holds GetID's ids, the
// ones the whole mesh is addressed by.
std::vector<unsigned int> BrushedVertIDs(const CMultiMeshUV& mesh, const std::string& workingSet, bool selectedOnly,
                                         const CBrush& brush)
{
  std::vector<unsigned int> out;
  for (const unsigned int id : mesh.WorkingSetIDs(workingSet)) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVertexUV& vertex = island.GetVert(v);
      if (selectedOnly && !vertex.HasProperty(CVertexUV::PROPERTY_SELECTED))
        continue;
      double distance = 0.0;
      if (brush.IsInside(vertex.GetUVW(), distance))
        out.push_back(vertex.GetID());
    }
  }
  return out;
}

// A triangle with all three corners in vertIDs is met three times; the set keeps it once.
void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs)
{
  for (const unsigned int v : vertIDs) {
    const CVertexUV& vertex = mesh.GetVert(v);
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      triIDs.insert(vertex.GetTriID(k));
  }
}

void ActiveVertIDs(const CMultiMeshUV& mesh, PRIMTYPES kind, const std::string& workingSet, bool fallBack,
                   std::unordered_set<unsigned int>& out)
{
  std::vector<unsigned int> ids;
  mesh.GetVertIDsFromActivePrimitives(ids, kind, CMultiMeshUV::StrToWorkingSetFlags(workingSet), fallBack);
  out.insert(ids.begin(), ids.end());
}

// The lookups that can throw fill front first, so a failure leaves "ProcessedVertIDs" as it was.
// Repeated calls, one per brush, add to the same list, and an id touched by two brushes then
// stands in it twice: duplicates are removed within one call's imported ids, not across calls.
void ExportVertIDs(const CTalvoUV& library, const CVal& params, CVal& output, const std::vector<unsigned int>& touched)
{
  std::vector<int> front;
  if (params.Enabled("ExportVertIDs.UseImportedPolygonUVW")) {
    const CMultiMeshUV& mesh = library.GetMultiMesh();
    // A vertex can give the same corner more than once: in a quad cut into triangles 0-1-2 and
    // 0-2-3, vertex 0 yields (quad, 0) twice. The set of UV ids below removes the repeats.
    std::vector<std::pair<unsigned int, unsigned int>> corners;
    for (const unsigned int v : touched) {
      const CVertexUV& vertex = mesh.GetVert(v);
      for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) {
        const unsigned int polyID = vertex.GetTri(k).GetPolyID();
        const CPolyUV& poly = mesh.GetPoly(polyID);
        // Fill-in polygons are left out, so their ids are never looked up in the imported mesh's
        // table.
        if (poly.HasProperty(CPolyUV::PROPERTY_FILLIN))
          continue;
        const int corner = poly.FindVertCtdID(v);
        if (corner < 0)
          throw CCodeEx("src/CTaskUnfold", 95, "linux",
                        "API Implementation problem when converting vertex ids from internal mesh into internal IOmesh.");
        corners.emplace_back(polyID, unsigned(corner));
      }
    }
    // The ids are read from UV set 0 alone, so the request is refused unless exactly one set
    // exists.
    if (library.GetTable("UVSets").Size() != 1)
      throw CEx("UseImportedPolygonUVW is not compatible yet when working with several UV channels at a time.");
    const CMeshIO& io = library.GetMeshIO();
    if (io.GetUVSetsNB() == 0)
      throw CEx("The imported mesh holds no UV set to export ids from.");
    const auto& uvIDs = io.GetUVSet(0).m_PolyUVWIDs;
    std::unordered_set<int> distinct;
    for (const auto& [polyID, corner] : corners) {
      if (polyID >= uvIDs.size() || corner >= uvIDs[polyID].size())
        throw CEx("The imported mesh holds no UV for polygon " + std::to_string(polyID) + ".");
      distinct.insert(int(uvIDs[polyID][corner]));
    }
    // The ids come in the hash set's order, which is neither sorted nor the order of touched.
    front.assign(distinct.begin(), distinct.end());
  }
  if (!output.Exists("ProcessedVertIDs"))
    output.Add("ProcessedVertIDs", CRef(std::vector<int>()));
  std::vector<int>& ids = output.SetInts("ProcessedVertIDs");
  if (params.Enabled("ExportVertIDs.UseImportedPolygonUVW"))
    ids.insert(ids.begin(), front.begin(), front.end());
  else
    for (const unsigned int v : touched)
      ids.push_back(int(v));
}

bool MarkFrame(CTalvoUV& library, const CVal& params, CVal& output, const CBrush& brush, CMarkGuard& marks,
               std::unordered_set<unsigned int>& tris)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const bool selection = params.Enabled("ProcessSelection");
  if (params.Enabled("ProcessUsingBrushes")) {
    const std::vector<unsigned int> touched =
      BrushedVertIDs(mesh, params.GetString("WorkingSet"), selection, brush);
    // This comes before the return for an empty touch, so the output gets its list even when the
    // brush met no vertex.
    if (params.Exists("ExportVertIDs"))
      ExportVertIDs(library, params, output, touched);
    const std::unordered_set<unsigned int> touchedSet(touched.begin(), touched.end());
    VertIDsToTriIDs(mesh, touchedSet, tris);
    // The touched vertices stay free and the other corners of their triangles are pinned: with
    // vertex 4 touched in triangle (4, 5, 6), 5 and 6 become the frame.
    marks.MarkFrame(tris, touchedSet, CVertexUV::PROPERTY_PINNED);
    return touched.empty();
  }
  if (selection && params.GetString("PrimType") != "Island") {
    std::unordered_set<unsigned int> active;
    ActiveVertIDs(mesh, NTaskParams::GetPrimType(params, "PrimType"), params.GetString("WorkingSet"),
                  params.Enabled("ProcessAllIfNoneSelected"), active);
    VertIDsToTriIDs(mesh, active, tris);
    // The set is replaced before the marking, so the frame is drawn around the same triangles the
    // caller receives.
    tris = mesh.SelectPolygonsByTris(tris);
    marks.MarkFrame(tris, active,
                    params.Enabled("FreeSelectionBorders") ? unsigned(CVertexUV::PROPERTY_KEEP_UV)
                                                           : unsigned(CVertexUV::PROPERTY_PINNED));
  }
  return false;
}

// "IDs" wins whenever it is present, even when empty: the result is then empty and the working set
// is not consulted. The ids keep their given order and repeats.
std::vector<unsigned int> ParamIslandIDs(const CMultiMeshUV& mesh, const CVal& params)
{
  std::vector<unsigned int> ids;
  if (params.Exists("IDs")) {
    for (const int id : params.GetInts("IDs")) {
      if (id < 0 || unsigned(id) >= mesh.GetSubMeshsNB())
        throw CEx("The island id " + std::to_string(id) + " does not exist.");
      ids.push_back(unsigned(id));
    }
    return ids;
  }
  IWS flags = CMultiMeshUV::StrToWorkingSetFlags(params.GetString("WorkingSet"));
  if (params.Enabled("ProcessAllIfNoneSelected"))
    flags = IWS(flags | IWS_FALLBACK);
  return mesh.WorkingSetIDs(flags);
}

std::vector<char> InvertedIslands(const CMultiMeshUV& mesh, const std::vector<char>* walked)
{
  // One walk over the triangles in id order, each marking its island, and the UVs packed first:
  // a large mesh's records are then read in memory order rather than island by island.
  std::vector<std::array<double, 2>> uvs(mesh.GetVertsNB());
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& uvw = mesh.GetVert(v).GetUVW();
    uvs[v] = {uvw.x, uvw.y};
  }
  std::vector<char> inverted(mesh.GetSubMeshsNB(), 0);
  const std::vector<CMultiMeshUV::SDoubleSubID>& places = mesh.GetTriGlobIDToDoubleSubID();
  for (unsigned int t = 0; t < places.size() && t < mesh.GetTrisNB(); ++t) {
    const unsigned int island = places[t].SubMeshID;
    // The cheap tests come first: once an island is marked, its remaining triangles cost no
    // geometry. An island past the end of walked counts as not walked.
    if (island < inverted.size() && inverted[island] == 0 &&
        (walked == nullptr || (island < walked->size() && (*walked)[island] != 0)) && Inverted(mesh.GetTri(t), uvs))
      inverted[island] = 1;
  }
  return inverted;
}

// Entry k of ids, searches and found belongs to the same island. While the job runs, the pool
// writes searches and found, so the task's thread reads just the atomic searched until it has
// waited for the job.
struct COverlapSearches::CBatch
{
  std::vector<unsigned int> ids;
  std::vector<std::unique_ptr<NGeoTopo::MeshTools::CPolygonOverlapSearch>> searches;
  std::vector<char> found;
  std::size_t trisNB = 0;
  std::atomic<bool> searched{false};
  std::optional<NParallel::CAsync<std::function<void()>>> job;
};

// -1 stands for no answer yet, and InvertedIslandIDs searches such islands itself.
COverlapSearches::COverlapSearches(std::size_t islandsNB, std::size_t batchTris)
  : m_BatchTris(batchTris), m_Answers(islandsNB, -1)
{
}

// A batch's job, its last member, is waited for before the rest of the batch goes.
COverlapSearches::~COverlapSearches() = default;

// The search object is built on the calling thread, so the island's UVs must be final by now. An
// id outside the table is ignored, which keeps TakeSearched's writes in range. With the default
// limit of 262144, islands of 200000 and 100000 triangles fill a batch together, and this call
// then blocks if the previous batch is still being searched.
void COverlapSearches::GatherNow(const CSubMesh& island)
{
  if (island.GetID() >= m_Answers.size())
    return;
  if (!m_Gathering)
    m_Gathering = std::make_unique<CBatch>();
  m_Gathering->ids.push_back(island.GetID());
  m_Gathering->searches.push_back(std::make_unique<NGeoTopo::MeshTools::CPolygonOverlapSearch>(island, false));
  m_Gathering->trisNB += island.GetTrisNB();
  if (m_Gathering->trisNB >= m_BatchTris)
    Launch();
}

// Only the address is kept: the island must stay where it is until GatherOne or Answers reaches
// it, and its UVs are read then, not now.
void COverlapSearches::GatherLater(const CSubMesh& island)
{
  m_Later.push_back(&island);
}

void COverlapSearches::OverlapsNowhere(const CSubMesh& island)
{
  if (island.GetID() < m_Answers.size())
    m_Answers[island.GetID()] = 0;
}

bool COverlapSearches::GatherOne()
{
  if (m_LaterAt == m_Later.size())
    return false;
  GatherNow(*m_Later[m_LaterAt++]);
  // When GatherNow has just launched the batch by its size, nothing is gathering and this call
  // returns at once.
  if (m_LaterAt == m_Later.size())
    Launch();
  return true;
}

void COverlapSearches::EndSearch()
{
  TakeSearched();
}

void COverlapSearches::SearchGathered(std::size_t minTris)
{
  // Launch waits for the batch before it; asking searched first keeps this call from blocking on a
  // search still under way.
  if (m_Gathering && m_Gathering->trisNB >= minTris && (!m_Searched || m_Searched->searched.load()))
    Launch();
}

void COverlapSearches::TakeSearched()
{
  if (!m_Searched)
    return;
  // The wait must come before found is read and before the batch is freed, since the job works on
  // both through a reference.
  m_Searched->job->Wait();
  for (std::size_t k = 0; k < m_Searched->ids.size(); ++k)
    m_Answers[m_Searched->ids[k]] = static_cast<signed char>(m_Searched->found[k]);
  m_Searched.reset();
}

void COverlapSearches::Launch()
{
  if (!m_Gathering)
    return;
  // The earlier batch's answers are taken before its pointer is overwritten. The new batch is
  // moved into place before its job starts; the move leaves its address alone, so the job's
  // reference holds.
  TakeSearched();
  m_Searched = std::move(m_Gathering);
  CBatch& batch = *m_Searched;
  // Sized before the job starts, and of char rather than bool: threads may write neighbouring
  // chars at once, but not neighbouring bits of a packed vector.
  batch.found.assign(batch.ids.size(), 0);
  batch.job.emplace([&batch] {
    NParallel::ForEach(batch.searches.size(), [&batch](std::size_t k) {
      batch.found[k] = char(batch.searches[k]->Overlapping(kOverlapGrid));
      // Each search is freed as soon as it is answered, without waiting for the rest of the batch.
      batch.searches[k].reset();
    });
    batch.searched = true;
  });
}

std::vector<signed char> COverlapSearches::Answers()
{
  while (GatherOne()) {
  }
  // Needed even after the loop, which launches nothing when no island was left for later. Launch
  // takes the batch before; TakeSearched then takes the last one.
  Launch();
  TakeSearched();
  return m_Answers;
}

std::vector<int> InvertedIslandIDs(const CMultiMeshUV& mesh, const std::string& workingSet, bool selfOverlaps,
                                   const std::vector<unsigned int>* overlapIDs, const std::vector<char>* inverted,
                                   const std::vector<signed char>* answers,
                                   std::vector<std::pair<unsigned int, bool>>* tested)
{
  const std::vector<unsigned int> ids = mesh.WorkingSetIDs(workingSet);
  const std::vector<char> found = inverted != nullptr ? std::vector<char>() : InvertedIslands(mesh);
  // marks refers to the caller's vector or to found, without a copy.
  const std::vector<char>& marks = inverted != nullptr ? *inverted : found;
  // The islands searched for overlaps, all at once on worker threads.
  std::vector<char> failed(ids.size(), 0);
  std::vector<char> answered(ids.size(), 0);
  std::vector<const CSubMesh*> searched;
  std::vector<std::size_t> searchedAt;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const unsigned int id = ids[k];
    failed[k] = char(id < marks.size() && marks[id] != 0);
    const bool checked =
      overlapIDs == nullptr || std::binary_search(overlapIDs->begin(), overlapIDs->end(), id);
    // An island with an inverted triangle has failed already, so it skips the costly test and does
    // not appear in tested.
    if (failed[k] != 0 || !selfOverlaps || !checked)
      continue;
    answered[k] = 1;
    // A negative answer means not searched, and the island then joins the search below.
    if (answers != nullptr && id < answers->size() && (*answers)[id] >= 0) {
      failed[k] = char((*answers)[id] != 0);
    } else {
      searched.push_back(&mesh.GetSubMesh(id));
      searchedAt.push_back(k);
    }
  }
  const std::vector<char> overlapping = NGeoTopo::MeshTools::HavePolygonOverlaps(searched, false, kOverlapGrid);
  // searchedAt leads back to the working-set position: with ids 7, 2, 9 and 2 already answered,
  // searchedAt is 0, 2, so the second result belongs to island 9.
  for (std::size_t k = 0; k < searched.size(); ++k)
    failed[searchedAt[k]] = overlapping[k];
  std::vector<int> out;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (failed[k] != 0)
      out.push_back(int(ids[k]));
    if (tested != nullptr && answered[k] != 0)
      tested->emplace_back(ids[k], failed[k] != 0);
  }
  return out;
}

std::string IslandsPhrase(const std::vector<unsigned int>& ids, const std::string& what)
{
  std::string list;
  for (std::size_t k = 0; k < ids.size() && k < 5; ++k)
    list += (k > 0 ? ", " : "") + std::to_string(ids[k]);
  if (ids.size() > 5)
    list += ", ...";
  return ids.size() == 1 ? "1 island is " + what + " (island " + list + ")"
                         : std::to_string(ids.size()) + " islands are " + what + " (islands " + list + ")";
}

// The ids add up under key over several calls, and the warning gives the running total: two
// failures, then three more, read as 5 the second time.
void ReportFailures(CTask& task, const std::vector<int>& islandIDs, const std::string& key)
{
  if (islandIDs.empty())
    return;
  CVal& output = *task.GetOutput();
  if (!output.Exists(key))
    output.Add(key, CRef(std::vector<int>()));
  std::vector<int>& ids = output.SetInts(key);
  ids.insert(ids.end(), islandIDs.begin(), islandIDs.end());
  task.SetOutputWarning("The solve failed on " + std::to_string(ids.size()) +
                          " island(s); their UVs were left unchanged.",
                        1);
}

void RunPasses(bool useBrushes, const CRef& stroke, const std::function<void(const CBrush&)>& pass)
{
  if (!useBrushes) {
    pass(CBrush());
    return;
  }
  if (!stroke)
    return;
  // An empty table gives no pass at all, unlike the call without brushes, which gives one.
  std::vector<CBrush> brushes;
  const CTable& table = stroke->GetTable();
  for (std::size_t i = 0; i < table.Size(); ++i)
    brushes.emplace_back(*table.GetAt(i));
  for (const CBrush& brush : brushes)
    pass(brush);
}

CPatchMaps::CPatchMaps(const CMultiMeshUV& mesh, const CVal& params)
  : m_Density(NDataMap::GetMeshBased(mesh, "Density")),
    m_PinMapName(params.Enabled("PinMapName") ? params.GetString("PinMapName") : std::string())
{
  // Set here and not in the initialiser list: m_Pins is declared before m_PinMapName, so the name
  // would not exist yet there.
  if (!m_PinMapName.empty())
    m_Pins = NDataMap::GetMeshBased(mesh, m_PinMapName);
}

// A map that is absent or has no "Data" is skipped, and the patch is then solved without it.
void CPatchMaps::CopyTo(CSubMesh& patch) const
{
  if (m_Density && m_Density->Exists("Data"))
    NDataMap::CopyDataToIsland(patch, *m_Density, "Density");
  if (m_Pins && m_Pins->Exists("Data"))
    NDataMap::CopyDataToIsland(patch, *m_Pins, m_PinMapName);
}

// The display gets the reference the mesh holds under this id, not the object passed in.
void IslandDone(CTalvoUV& library, CSubMesh& island, int displayLevel)
{
  island.UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
  if (displayLevel > 0)
    library.SendData("SubMesh", library.GetMultiMesh().GetSubMeshRef(island.GetID()));
}

}
