/*
 * Runs the optimise task on UV islands, either whole or as the patches a brush or selection marks.
 * Control goes from Do or Update through RunPasses to Task, which hands whole islands to
 * COptimizePass and marked triangles to OptimizePatches. Patches are relaxed by Isomap, which may
 * work on a hole-filled copy, and DoIsomap then drives a CIsomapRun through Setup, Iterate and
 * Finish. CSolveCache carries solver data from one call to the next, and CUVWrites delays the
 * version steps of changed islands until Flush. The Testing functions set and read g_ variables
 * shared by all tasks.
 */
#include "lib/flatten/CTaskOptimize.h"

#include "lib/flatten/COptimizePass.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CDragUVs.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace NJIX {

using namespace TaskOptimizeDetail;

CTaskOptimize::CSolveCache::CSolveCache() = default;

// A copy starts empty and makes its own data at first use, so two caches do not share one solver
// state.
CTaskOptimize::CSolveCache::CSolveCache(const CSolveCache&) {}

CTaskOptimize::CSolveCache& CTaskOptimize::CSolveCache::operator=(const CSolveCache& other)
{
  // Assignment copies nothing and drops the data held so far; assigning a cache to itself keeps
  // its data.
  if (this != &other)
    m_Data.reset();
  return *this;
}

CTaskOptimize::CSolveCache::~CSolveCache() = default;

unsigned int CTaskOptimize::CSolveCache::FactorisationsNB() const
{
  // A cache without data has factorised nothing. Otherwise the count adds the data's own
  // factorisations to those of its fast solver, if it has one.
  if (!m_Data)
    return 0;
  return m_Data->factorisationsNB + (m_Data->fast ? m_Data->fast->FactorisationsNB() : 0);
}

void CTaskOptimize::CSolveCache::SetStart(std::vector<double> uv)
{
  if (!m_Data)
    m_Data = std::make_unique<CData>();
  m_Data->start = std::move(uv);
}

void CTaskOptimize::CSolveCache::SetUVs(CDragUVs* uvs)
{
  if (!m_Data)
    m_Data = std::make_unique<CData>();
  // The pointer is kept without ownership and Isomap reads through it later, so the arrays must
  // outlive that use. Null is allowed there and means no arrays.
  m_Data->uvs = uvs;
}

CTaskOptimize::CUVWrites::~CUVWrites()
{
  // An exception leaving a destructor would end the program, so a failure is dropped here. Code
  // that has to see it must call Flush itself.
  try {
    Flush();
  } catch (...) {
    // A mesh that lost its island while writing has no stamp left to step.
  }
}

void CTaskOptimize::CUVWrites::Set(CVertexUV& vertex, const CVector3& uvw)
{
  // The comparison is exact: a vertex written with its present value is not recorded and causes no
  // version step.
  if (uvw == vertex.GetUVW())
    return;
  vertex.SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  m_Changed.push_back(vertex.GetID());
}

// For callers that know the island already: noting the island alone spares Flush the lookup per
// vertex. islandID must be the vertex's own, as it is not checked here.
void CTaskOptimize::CUVWrites::Set(CVertexUV& vertex, const CVector3& uvw, unsigned int islandID)
{
  if (uvw == vertex.GetUVW())
    return;
  vertex.SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  // Registered sets are stepped by the vertices they hold; the walk of Flush finds them.
  if (!m_Mesh.GetRegisteredPropSets().empty() || !m_Changed.empty()) {
    // Once a vertex has been recorded, later writes are recorded by vertex too. Flush steps the
    // noted islands first, so this keeps the steps in the order of the writes.
    m_Changed.push_back(vertex.GetID());
    return;
  }
  // The flags grow to the highest island seen: island 5 on an empty vector makes six entries.
  if (m_IslandChanged.size() <= islandID)
    m_IslandChanged.resize(std::size_t(islandID) + 1, 0);
  if (!m_IslandChanged[islandID]) {
    m_IslandChanged[islandID] = 1;
    m_ChangedIslands.push_back(islandID);
  }
}

// Moves the vertex the fraction t of the way to target: t = 0.25 takes a quarter of target and
// three quarters of the present value.
void CTaskOptimize::CUVWrites::Mix(CVertexUV& vertex, const CVector3& target, double t)
{
  const CVector3& uvw = vertex.GetUVW();
  // Leaving early is more than a saving: with equal ends, u * t + u * (1 - t) may round to a value
  // beside u, which Set would count as a change.
  if (t == 0.0 || target == uvw)
    return;
  Set(vertex, target * t + uvw * (1.0 - t));
}

// Records a vertex whose coordinates were written elsewhere. Nothing is compared, so its island is
// stepped even if the value stayed the same.
void CTaskOptimize::CUVWrites::Note(unsigned int vertexID)
{
  m_Changed.push_back(vertexID);
}

void CTaskOptimize::CUVWrites::Flush()
{
  if (m_ChangedIslands.empty() && m_Changed.empty())
    return;
  // Both loops below share these flags, so an island found in both lists is stepped once.
  std::vector<bool> islandStepped(m_Mesh.GetSubMeshsNB(), false);
  // The island writes came first (without a registered set): their islands in order, each once.
  const std::vector<unsigned int> islands = std::move(m_ChangedIslands);
  // The lists are emptied before the steps, so a later Flush, such as the destructor's, does not
  // step the same islands again.
  m_ChangedIslands.clear();
  m_IslandChanged.clear();
  for (const unsigned int islandID : islands)
    if (islandID < islandStepped.size() && !islandStepped[islandID]) {
      islandStepped[islandID] = true;
      m_Mesh.GetSubMesh(islandID).IncUVCoordsVers();
    }
  if (m_Changed.empty())
    return;
  const std::vector<unsigned int> changed = std::move(m_Changed);
  m_Changed.clear();
  const std::vector<CSubMesh*>& sets = m_Mesh.GetRegisteredPropSets();
  std::vector<bool> setStepped(sets.size(), false);
  for (const unsigned int vertexID : changed) {
    // The island is looked up now and not when the vertex was written, so the vertex IDs must
    // still be valid in the mesh at this point.
    const unsigned int islandID = m_Mesh.GetVertDoubleSubID(vertexID).SubMeshID;
    if (islandID < islandStepped.size() && !islandStepped[islandID]) {
      islandStepped[islandID] = true;
      m_Mesh.GetSubMesh(islandID).IncUVCoordsVers();
    }
    // A registered set is stepped at the first changed vertex it holds. Testing the flag first
    // spares the lookup for the vertices that follow.
    for (std::size_t k = 0; k < sets.size(); ++k)
      if (!setStepped[k] && sets[k]->GetVertSubIDFromGlobID(vertexID) != NO_PRIM_ID) {
        setStepped[k] = true;
        sets[k]->IncUVCoordsVers();
      }
  }
}

void CTaskOptimize::Testing::SetIterationHook(IterationHook hook)
{
  g_IterationHook = std::move(hook);
}

void CTaskOptimize::Testing::SetScaleToMetric(bool on)
{
  g_ScaleToMetric = on;
}

void CTaskOptimize::Testing::SetFullSolve(bool on)
{
  g_FullSolve = on;
}

void CTaskOptimize::Testing::SetFreshCollections(bool on)
{
  g_FreshCollections = on;
}

void CTaskOptimize::Testing::SetSolveFailure(int step)
{
  g_FailingStep = step;
}

void CTaskOptimize::Testing::SetRigidBorderRows(int rows)
{
  // A negative count restores the default, while 0 is kept as a limit of no rows.
  g_RigidBorderRows = rows < 0 ? kMaxBorderRows : std::size_t(rows);
}

void CTaskOptimize::Testing::SetTrisInFlight(std::size_t tris)
{
  // Here 0 stands for the default, as in the two setters that follow.
  g_TrisInFlight = tris > 0 ? tris : kTrisInFlight;
}

void CTaskOptimize::Testing::SetLongRunTris(std::size_t tris)
{
  g_LongRunTris = tris > 0 ? tris : kLongRunTris;
}

void CTaskOptimize::Testing::SetAheadTris(std::size_t tris)
{
  g_AheadTris = tris > 0 ? tris : kAheadTris;
}

std::size_t CTaskOptimize::Testing::UncrossedAheadRuns()
{
  // A running count: to measure one run, take the difference between the readings before and after
  // it.
  return g_UncrossedAhead.load();
}

std::size_t CTaskOptimize::Testing::UncrossedFromRecordsRuns()
{
  return g_UncrossedFromRecords.load();
}

std::size_t CTaskOptimize::Testing::PlacedAheadRuns()
{
  return g_PlacedAhead.load();
}

std::size_t CTaskOptimize::Testing::RigidEliminatedSteps()
{
  return g_RigidEliminatedSteps.load();
}

std::size_t CTaskOptimize::Testing::AreaHeldSteps()
{
  return g_AreaHeldSteps.load();
}

void CTaskOptimize::Testing::SetOwnOrder(bool on)
{
  g_OwnOrder = on;
}

std::size_t CTaskOptimize::Testing::CouplingOrderedBlocks()
{
  return g_CouplingOrderedBlocks.load();
}

// Relaxes the island directly, or through a copy with its holes filled whose coordinates are then
// brought back. A keptMetric of zero or less means the caller gave none.
double CTaskOptimize::Isomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                             std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache, double keptMetric)
{
  // The hole-filled copy is a mesh of its own: the scale comes from the island's.
  if (keptMetric <= 0.0 && params.Enabled("KeepMetric"))
    keptMetric = KeptMetric(island.GetMeshUV());
  // With fewer than two frontiers there is no hole to fill, so the copy would gain nothing.
  if (!params.Enabled("FillHoles") || island.GetStartFrontierEdgeSubIDs().size() < 2)
    return DoIsomap(progress, library, island, params, frames, cache, keptMetric);

  // The copy reads the island's records; a start kept with the drag's arrays goes to the cache.
  if (cache && cache->m_Data && cache->m_Data->uvs && cache->m_Data->uvs->Holds(island)) {
    // PutAll has to come before the copy is built, or the copy would start from older coordinates
    // than the drag holds.
    CDragUVs& uvs = *cache->m_Data->uvs;
    uvs.PutAll(island);
    if (uvs.HasStart())
      cache->m_Data->start = uvs.TakeStart();
  }
  std::vector<std::string> mapNames;
  if (params.Exists("PinMapName"))
    mapNames.push_back(params.GetString("PinMapName"));
  mapNames.emplace_back("Density");
  // filled owns the mesh that mesh and copy refer to, so it must live until the coordinates are
  // read back.
  CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress.SendChild(0.01), island, true, mapNames);
  CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*filled);
  CSubMesh& copy = mesh.GetSubMesh(0);
  const double result =
    DoIsomap(progress.SendChild(0.99), library, copy, CTaskOptimizeParams(params), frames, cache, keptMetric);
  // Relies on the copy keeping the island's vertices first and in the same order; vertices beyond
  // the island's count are ignored.
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
    const CVector3& uvw = copy.GetVert(i).GetUVW();
    island.GetVert(i).SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  // One step covers the whole loop, as the writes above do not step the version.
  island.IncUVCoordsVers();
  return result;
}

namespace {

// The relaxed layout only proves that the start can be kept uncrossed: the start itself is kept,
// scaled to the relaxed layout's area.
bool StartAtAreaOf(double areaX, double areaStart, const CFVector& start, CFVector& x, std::uint32_t n)
{
  // Written as negated comparisons so that a NaN area is refused as well as zero or a negative
  // one.
  if (!(areaX > 0.0) || !(areaStart > 0.0))
    return false;
  // Area grows with the square of length, hence the root: a relaxed area of 4 against a start of 1
  // doubles each coordinate.
  const double scale = std::sqrt(areaX / areaStart);
  for (std::size_t k = 0; k < 2 * std::size_t(n); ++k)
    x[k] = start[k] * scale;
  return true;
}

}

// Fills x with a layout whose border is uncrossed, or returns false. A start within the stretch
// bound is kept and only scaled, while one beyond it, or with a NaN stretch, goes to
// KeepBorderUncrossed. Both vectors must hold two coordinates per vertex.
bool CTaskOptimize::UncrossedFromStart(const CSubMesh& island, const CFVector& start, CFVector& x)
{
  const std::uint32_t n = island.GetVertsNB();
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  // A start near its lengths is what the optimise is after already: the whole relax would spend
  // its steps (0.7-2.4 s on a 10k-vertex island) for a few thousandths of L2.
  if (!(CIsomap::L2Stretch(island, start) <= NInjectiveRelax::kBijectiveStretch))
    return NInjectiveRelax::KeepBorderUncrossed(island, start, x);
  if (!NInjectiveRelax::KeepBorderUncrossedRelaxes(CIsomap::TriCorners(island), NBijectiveKeeper::BorderLoops(island),
                                                   n, start, x))
    return false;
  // The area of x is measured before the call overwrites x with the scaled start.
  return StartAtAreaOf(CIsomap::ComputeArea(island, x), CIsomap::ComputeArea(island, start), start, x, n);
}

// Does the same from plain arrays, without the island. It has three answers: true with x filled,
// false when no layout was found, and no value when the start's stretch is over the bound, the
// case that needs the island overload.
std::optional<bool> CTaskOptimize::UncrossedFromStart(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                                      const NBijectiveKeeper::CBorderLoops& loops,
                                                      std::span<const CVector3> points3D, const CFVector& start,
                                                      CFVector& x)
{
  // UncrossedFromStart's steps on the same values in the same order.
  const auto n = std::uint32_t(points3D.size());
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  if (!(CIsomap::L2Stretch(corners, points3D, start) <= NInjectiveRelax::kBijectiveStretch))
    return std::nullopt;
  if (!NInjectiveRelax::KeepBorderUncrossedRelaxes(corners, loops, n, start, x))
    return false;
  return StartAtAreaOf(CIsomap::ComputeArea(corners, x), CIsomap::ComputeArea(corners, start), start, x, n);
}

double CTaskOptimize::DoIsomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                               std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache, double keptMetric)
{
  // KeptMetric returns a positive value, so a metric that Isomap has already worked out is not
  // computed again here.
  if (keptMetric <= 0.0 && params.Enabled("KeepMetric"))
    keptMetric = KeptMetric(island.GetMeshUV());
  // Stays null without a cache, and the run then has no data to carry over to a later call.
  CSolveCache::CData* data = nullptr;
  if (cache) {
    if (!cache->m_Data)
      cache->m_Data = std::make_unique<CSolveCache::CData>();
    data = cache->m_Data.get();
  }
  CIsomapRun run(island, params, frames, data, keptMetric);
  // When Setup returns false the run is not iterated or finished, and its result is taken as it
  // stands.
  if (!run.Setup())
    return run.Result();
  run.Iterate(&progress, &library);
  run.Finish();
  return run.Result();
}

// Does the costly setup ahead of a drag and leaves it in the cache. Finish is not called, and the
// result is not reported.
void CTaskOptimize::PrepareIsomap(CSubMesh& island, CTaskOptimizeParams params, std::vector<CIsomap::CGeoTri2>& frames,
                                  CSolveCache& cache)
{
  // A holed island relaxed through a filled copy builds that copy at every call: nothing to keep.
  if (params.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2)
    return;
  if (!cache.m_Data)
    cache.m_Data = std::make_unique<CSolveCache::CData>();
  CIsomapRun run(island, params, frames, cache.m_Data.get(),
                 params.Enabled("KeepMetric") ? KeptMetric(island.GetMeshUV()) : 1.0);
  if (run.Setup()) {
    run.Prepare();
    // One step on the cache's own arrays, none written back: the first step of the drag then
    // finds every work array made and its memory mapped (on 100k triangles a quarter of a step).
    run.Iterate(nullptr, nullptr, 1);
  }
}

// ---------------------------------------------------------------- the task

namespace {

CTaskOptimizeParams ValidatedOptimize(const CRef& params)
{
  // A null reference gives the default parameters.
  return params ? CTaskOptimizeParams(*params) : CTaskOptimizeParams(VP_ADDDEFAULT);
}

}

CTaskOptimize::CTaskOptimize(const CRef& params)
  : CTask(TASKDATA_COORDS, TN_OPTIMIZE, true), m_params(ValidatedOptimize(params))
{
}

CTaskOptimize::CTaskOptimize(const CTaskOptimize& other) = default;

CTaskOptimize::~CTaskOptimize() = default;

CVal* CTaskOptimize::Clone() const
{
  auto* clone = new CTaskOptimize(*this);
  // The copied parent pointer is cleared, so the clone belongs to no parent; the caller receives a
  // raw pointer to a new object.
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskOptimize::Do(CTalvoUV& library)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  // The undo coordinates must be stored before RunPasses changes them. An empty list still counts
  // as a list and stores no islands, whereas no value falls back to the base task's Do.
  if (const std::optional<std::vector<unsigned int>> ids = RecordedIslandIDs(library.GetMultiMesh()))
    StoreUndoCoordinates(library, &*ids);
  else
    CTask::Do(library);
  SetOutput(CRef(VT_TABLE, VP_NONE));
  RunPasses(library, m_params.Ref("BrushStroke"));
  CTask::EndDo(library);
}

// Runs the passes again with the given brushes, without storing undo coordinates or making a new
// output table. Task dereferences the output, so Do must have set it before.
void CTaskOptimize::Update(CTalvoUV& library, CRef brushes)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  RunPasses(library, brushes);
  CTask::EndDo(library);
}

void CTaskOptimize::RunPasses(CTalvoUV& library, const CRef& stroke)
{
  NTaskMarks::RunPasses(m_params.Enabled("ProcessUsingBrushes"), stroke,
                        [&](const CBrush& brush) { Task(library, brush); });
}

void CTaskOptimize::Task(CTalvoUV& library, const CBrush& brush)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  library.GetVars().GetRootProgress() = 0.0;
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;

  // Every temporary mark and the patch table go on every exit, exceptions included.
  NTaskMarks::CMarkGuard marks(mesh);
  std::unordered_set<unsigned int> tris;
  NTaskMarks::MarkFrame(library, m_params, *GetOutput(), brush, marks, tris);

  if (displayLevel > 0)
    library.SendData("Mesh", library.GetRef("Mesh"));
  mesh.Set("DataSym").Update();

  std::vector<int> repaired;
  // No triangles without brushes means whole islands. With brushes it means the stroke touched
  // nothing, so neither branch runs.
  if (tris.empty() && !m_params.Enabled("ProcessUsingBrushes"))
    COptimizePass(library, m_params, IslandIDs(mesh)).Run(repaired);
  else if (!tris.empty())
    OptimizePatches(library, brush, marks, tris, repaired);
  // On the normal path the marks go before failures are reported; on an exception the guard
  // removes them.
  marks.Release();
  NTaskMarks::ReportFailures(*this, repaired, "OptimizeFailedIslandIDs");
}

// UV length per unit of 3D length over the flat islands with positive areas. The areas are summed
// before the root, so large islands weigh more: a UV area of 1 over a 3D area of 4 gives 0.5.
double CTaskOptimize::KeptMetric(const CMultiMeshUV& mesh)
{
  double areaUV = 0.0, area3D = 0.0;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    const double uv = island.GetDouble("AreaUV"), xyz = island.GetDouble("Area3D");
    if (uv > 0.0 && xyz > 0.0 && island.IsFlat()) {
      areaUV += uv;
      area3D += xyz;
    }
  }
  const double metric = area3D > 0.0 ? std::sqrt(areaUV / area3D) : 1.0;
  // Without usable islands, or when the sums overflow, the metric is 1, so callers can count on a
  // finite positive number.
  return std::isfinite(metric) && metric > 0.0 ? metric : 1.0;
}

std::vector<unsigned int> CTaskOptimize::IslandIDs(const CMultiMeshUV& mesh) const
{
  return NTaskMarks::ParamIslandIDs(mesh, m_params);
}

// The islands whose coordinates are enough for undo, or no value when the task may write outside a
// known list of islands.
std::optional<std::vector<unsigned int>> CTaskOptimize::RecordedIslandIDs(const CMultiMeshUV& mesh) const
{
  // Brushes and selections reach into islands by their triangles, and a mirror writes its twin.
  if (m_params.Enabled("ProcessUsingBrushes") ||
      (m_params.Enabled("ProcessSelection") && m_params.GetString("PrimType") != "Island") ||
      mesh.GetBool("SymPlane.Enabled"))
    return std::nullopt;
  std::vector<unsigned int> ids = IslandIDs(mesh);
  if (m_params.Enabled("ProcessJustCut"))
    std::erase_if(ids, [&](unsigned int id) { return !mesh.GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); });
  return ids;
}

void CTaskOptimize::OptimizePatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                                    const std::unordered_set<unsigned int>& tris, std::vector<int>& repaired)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CProgress& progress = library.GetVars().GetRootProgress();
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;
  // Measured once before the first patch is relaxed, so all patches share a scale that their own
  // changes do not shift.
  const double keptMetric = m_params.Enabled("KeepMetric") ? KeptMetric(mesh) : 1.0;
  marks.SetPatches(mesh.SubMeshsFromTriProps(mesh.SelectPolygonsByTris(tris)));
  const NTaskMarks::CPatchMaps maps(mesh, m_params);
  CRef patches = marks.Patches();
  const auto n = unsigned(patches->GetTable().Size());
  for (unsigned int k = 0; k < n; ++k) {
    // The reference keeps the patch alive while it is worked on.
    CRef patchRef = patches->GetTable().GetAt(k);
    auto& patch = dynamic_cast<CSubMesh&>(*patchRef);
    if (patch.IsFlat()) {
      maps.CopyTo(patch);
      CTaskOptimizeParams params(m_params);
      const double pressure = brush.GetPressure();
      // Pressure scales the mix: a Mix of 0.5 at pressure 0.5 becomes 0.25. It is set on a copy of
      // the parameters, or it would multiply up from patch to patch.
      params.Add("Mix", CRef(params.Exists("Mix") ? params.GetDouble("Mix") * pressure : pressure));
      std::vector<CIsomap::CGeoTri2> frames;
      Isomap(progress.SendChild(1.0 / n), library, patch, params, frames, nullptr, keptMetric);
      CSubMesh& island = patch.GetRealSubMesh();
      // A patch left with NaN coordinates gets its 3D positions as UVs and its island is listed
      // for the report. An island with two such patches is listed twice here.
      if (patch.UVWHasNAN()) {
        patch.Copy3DToUV();
        repaired.push_back(int(island.GetID()));
      }
      NTaskMarks::IslandDone(library, island, displayLevel);
    }
    progress = double(k + 1) / n;
    // Asked after a patch is complete, so a stop leaves no patch half done and the remaining ones
    // as they were.
    if (library.StopAsked())
      break;
  }
}

}
