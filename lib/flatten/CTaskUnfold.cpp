#include "lib/flatten/CTaskUnfold.h"

#include "lib/flatten/CIslandsPass.h"
#include "lib/flatten/CTaskUnfoldDetail.h"

#include "lib/core/CEx.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/TaskConstants.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/flatten/NUntangle.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

namespace NJIX {

using namespace NUntangle;
using namespace TaskUnfoldDetail;

namespace {

// Cells per side of the grid that finds triangles of an island overlapping each other.
constexpr unsigned int kOverlapGrid = 64;
// Coordinates past this, squared in lengths and areas, overflow to infinity and end as NaN UVs.
constexpr double kLargestCoordinate = 1e150;
// A hole-filled copy whose first layout's stretch exceeds its island's own by this factor takes no
// further rounds: it is kept only when it ends less than twice as stretched as the island's own.
constexpr double kHopelessCopy = 20.0;
// Free bytes a thread's heap may keep at its top during the task: the pool's threads each kept up to
// 64 MiB of what their islands freed, where the walks ahead must fit beside the next island. Not
// less: the angle steps and the relax free and refill blocks of 10-30 MB at every step.
constexpr std::size_t kKeptFreeBytes = std::size_t(32) << 20;

// Some 3D or UVW coordinate of the island is not a number, infinite or too large to square.
bool CoordinatesOutOfRange(const CSubMesh& island)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    for (const CVector3& p : {island.GetVert(v).Get3D(), island.GetVert(v).GetUVW()})
      for (const double c : {p.x, p.y, p.z})
        if (!(std::fabs(c) <= kLargestCoordinate))
          return true;
  return false;
}

CTaskUnfoldParams Validated(const CRef& params)
{
  return params ? CTaskUnfoldParams(*params) : CTaskUnfoldParams(VP_ADDDEFAULT);
}

void ApplySymmetryTo(CSubMesh& island)
{
  if (auto* set = dynamic_cast<CSubMeshPropSet*>(&island))
    CDataSym::ApplySymmetry(*set);
  else
    CDataSym::ApplySymmetry(island);
}

// The position solve of AnglesToPos from the island's UVs: its pins and constraints, no start.
int SolveAnglePositions(const CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params, CFVector& x)
{
  CCtMan ct;
  const std::string pinMap =
    params.Exists("PinMapName") && island.IsFlat() ? params.GetString("PinMapName") : std::string();
  ct.Collect(island, SymmetryOf(island), pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  ct.Regularize(1e-6, 0, false);
  const unsigned int n = island.GetVertsNB();
  x.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVector3& uvw = island.GetVert(v).GetUVW();
    x[2 * v] = uvw.x;
    x[2 * v + 1] = uvw.y;
  }
  const int code = SolvePositionSystem(CIsomap::TriCorners(island), n, params.GetDouble("MinAngle"), angles, ct, x);
  return code == NSparseDirect::kSolved && HasNaN(x, 2 * n) ? NSparseDirect::kFailed : code;
}

}

namespace TaskUnfoldDetail {

// The position system of a layout by its angles over the triangles' corners (n vertices), solved:
// in complex form when the constraints keep it (and its factorisation finds it positive
// definite), else in real form. x holds the guess on entry. held, when given, keeps the factors
// and order orders the first analysis (NPositionSolve::Solve).
int SolvePositionSystem(std::span<const std::array<std::uint32_t, 3>> corners, unsigned int n, double minAngle,
                        const CFVector& angles, const CCtMan& ct, CFVector& x,
                        NPositionSolve::CHeldFactor* held, const std::vector<int>* order)
{
  if (NPositionSolve::TakesComplexForm(ct, 2 * n)) {
    bool notPosDef = false;
    int code = NSparseDirect::kFailed;
    if (held != nullptr) {
      // The rounds' systems share one layout (laid out ahead, or by the first); only the
      // pattern is held between them.
      NPositionSolve::CComplexLayout& layout = held->layout;
      if (!layout.Laid())
        CABF::LayOutComplex(corners, n, layout);
      CABF::AngleToPosComplex(corners, minAngle, angles, layout);
      code = NPositionSolve::SolveComplex(layout.H, ct, x, held, order, notPosDef);
      layout.H.values = {};
    } else {
      NPositionSolve::CComplexLower H;
      CABF::AngleToPosComplex(corners, n, minAngle, angles, H);
      code = NPositionSolve::SolveComplex(H, ct, x, held, order, notPosDef);
    }
    if (!notPosDef)
      return code;
  }
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(corners, n, minAngle, angles, M, rhs);
  return NPositionSolve::Solve(M, rhs, ct, x, held != nullptr ? &held->real : nullptr, order);
}

}

// ---------------------------------------------------------------- task

CTaskUnfold::CTaskUnfold(const CRef& params)
  : CTask(TASKDATA_COORDS | TASKDATA_FLAGS, TN_UNFOLD, true), m_params(Validated(params))
{
}

CTaskUnfold::CTaskUnfold(const CTaskUnfold& other) = default;

CTaskUnfold::~CTaskUnfold() = default;

CVal* CTaskUnfold::Clone() const
{
  auto* clone = new CTaskUnfold(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskUnfold::Do(CTalvoUV& library)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  std::unique_ptr<CIslandsPass> early = StartIslandsPass(library);
  if (const std::optional<std::vector<unsigned int>> ids = RecordedIslandIDs(library.GetMultiMesh())) {
    StoreUndoCoordinates(library, &*ids);
    StoreUndoFlags(library, &*ids);
  } else {
    CTask::Do(library);
  }
  SetOutput(CRef(VT_TABLE, VP_NONE));
  RunPasses(library, m_params.Ref("BrushStroke"), std::move(early));
  CTask::EndDo(library);
}

void CTaskUnfold::Update(CTalvoUV& library, CRef brushes)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  RunPasses(library, brushes);
  CTask::EndDo(library);
}

void CTaskUnfold::RunPasses(CTalvoUV& library, const CRef& stroke, std::unique_ptr<CIslandsPass> early)
{
  NTaskMarks::RunPasses(m_params.Enabled("ProcessUsingBrushes"), stroke,
                        [&](const CBrush& brush) { Task(library, brush, std::move(early)); });
}

void CTaskUnfold::Task(CTalvoUV& library, const CBrush& brush)
{
  Task(library, brush, nullptr);
}

std::unique_ptr<CTaskUnfold::CIslandsPass> CTaskUnfold::StartIslandsPass(CTalvoUV& library) const
{
  if (!UnfoldsWholeIslands())
    return nullptr;
  std::unique_ptr<CIslandsPass> pass;
  try {
    pass = std::make_unique<CIslandsPass>(library, m_params, IslandIDs(library.GetMultiMesh()));
  } catch (const CEx&) {
    return nullptr; // the pass meets the error where it would have
  }
  pass->StartAhead();
  return pass;
}

namespace {

// Marks the calling thread as the task's for as long as it lives.
struct CTaskThread
{
  const bool was = t_TaskThread;
  CTaskThread() { t_TaskThread = true; }
  ~CTaskThread() { t_TaskThread = was; }
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;
};

// The taken islands' inverted triangles, looked for after the pass, added to those of the islands
// it left (inverted, found while the rounds ran); untaken is reset when those were not found.
void AddTakenInverted(const CMultiMeshUV& mesh, std::optional<std::vector<char>>& untaken, std::vector<char>& inverted)
{
  if (untaken && inverted.size() == untaken->size()) {
    for (char& mark : *untaken)
      mark = mark != 0 ? 0 : 1;
    const std::vector<char> taken = NTaskMarks::InvertedIslands(mesh, &*untaken);
    for (std::size_t id = 0; id < taken.size() && id < inverted.size(); ++id)
      inverted[id] = char(inverted[id] | taken[id]);
  } else {
    untaken.reset();
  }
}

}

std::vector<int> CTaskUnfold::UnfoldIslands(CTalvoUV& library, std::unique_ptr<CIslandsPass>& early,
                                            const std::vector<unsigned int>& flattened,
                                            std::optional<std::vector<char>>& untaken, std::vector<char>& inverted,
                                            std::optional<std::vector<signed char>>& overlapping)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (!early)
    early = std::make_unique<CIslandsPass>(library, m_params, IslandIDs(mesh));
  CIslandsPass& pass = *early;
  // Without a symmetry plane the islands the pass does not take keep their UVs: their inverted
  // triangles are looked for while the taken islands' rounds run, and only the taken islands'
  // after the pass.
  if (!mesh.GetBool("SymPlane.Enabled")) {
    untaken.emplace(mesh.GetSubMeshsNB(), 1);
    for (const unsigned int id : flattened)
      (*untaken)[id] = 0;
    pass.WhileRoundsRun([&] { inverted = NTaskMarks::InvertedIslands(mesh, &*untaken); });
  }
  std::vector<int> failed = pass.Run();
  overlapping = pass.OverlapAnswers();
  return failed;
}

namespace {

// The working-set names joined by '&' less "NotFlat" ("Visible" when nothing else is left).
std::string WithoutNotFlat(const std::string& workingSet)
{
  std::string kept;
  std::size_t start = 0;
  while (start <= workingSet.size()) {
    const std::size_t end = std::min(workingSet.find('&', start), workingSet.size());
    const std::string name = workingSet.substr(start, end - start);
    if (!name.empty() && name != "NotFlat")
      kept += (kept.empty() ? "" : "&") + name;
    start = end + 1;
  }
  return kept.empty() ? "Visible" : kept;
}

}

void CTaskUnfold::Task(CTalvoUV& library, const CBrush& brush, std::unique_ptr<CIslandsPass> early)
{
  const CTaskThread taskThread;
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Every temporary mark and the patch table go on every exit, exceptions included.
  NTaskMarks::CMarkGuard marks(mesh);
  std::unordered_set<unsigned int> tris;
  const bool brushMissed = NTaskMarks::MarkFrame(library, m_params, *GetOutput(), brush, marks, tris);
  if (m_params.Exists("DisplayLevel") && m_params.GetInt("DisplayLevel") > 0)
    library.SendData("Mesh", library.GetRef("Mesh"));
  mesh.Set("DataSym").Update();

  std::vector<int> failed;
  // The islands this pass may lay out (the candidates, some of which the pass skips).
  std::vector<unsigned int> flattened;
  bool wholeIslands = false;
  // Islands mode: the islands the pass leaves (1) and which islands have an inverted triangle.
  std::optional<std::vector<char>> untaken;
  std::vector<char> inverted;
  std::optional<std::vector<signed char>> overlapping;
  if (!tris.empty() && (m_params.Enabled("ProcessUsingBrushes") || m_params.Enabled("ProcessSelection"))) {
    failed = UnfoldPatches(library, brush, marks, tris, flattened);
  } else if (!brushMissed) { // a brush that touched nothing unfolds nothing
    flattened = TakenIslandIDs(mesh);
    wholeIslands = true;
    failed = UnfoldIslands(library, early, flattened, untaken, inverted, overlapping);
  }
  // The pass's islands freed their working sets in the workers' arenas: what follows (an optimise,
  // say) allocates on other threads and could not reuse them.
  ReturnFreedMemory(mesh.GetTrisNB());
  marks.Release();
  std::sort(flattened.begin(), flattened.end());
  AddTakenInverted(mesh, untaken, inverted);

  CVal& output = *GetOutput();
  // With border crossings watched, an island left overlapping itself failed the bijection as
  // surely as one with a flipped triangle; only the islands laid out here are tested for it, so
  // that unfolding one island of a large mesh does not test them all.
  // A working set that asks for islands not flat yet holds none of those just laid out once the
  // pass is done: their failures are looked for among the islands it held before.
  std::string failureSet = m_params.GetString("WorkingSet");
  const bool notFlatAsked = failureSet.find("NotFlat") != std::string::npos;
  if (notFlatAsked)
    failureSet = WithoutNotFlat(failureSet);
  std::vector<std::pair<unsigned int, bool>> tested;
  std::vector<int> failedBijection =
    NTaskMarks::InvertedIslandIDs(mesh, failureSet, m_params.Enabled("BorderIntersections"), &flattened,
                                  untaken ? &inverted : nullptr, overlapping ? &*overlapping : nullptr, &tested);
  // A later press (a pack, an unfold with nothing to do) asks the same of these UVs.
  for (const auto& [id, overlaps] : tested)
    mesh.GetSubMesh(id).KeepOwnOverlap(overlaps);
  if (notFlatAsked)
    std::erase_if(failedBijection, [&](int id) {
      return !std::binary_search(flattened.begin(), flattened.end(), unsigned(id)) &&
             mesh.GetSubMesh(unsigned(id)).IsFlat();
    });
  output.Add("BijectionFailedIslandIDs", CRef(failedBijection));
  NTaskMarks::ReportFailures(*this, failed, "UnfoldFailedIslandIDs");
  if (wholeIslands)
    ReportToUser(mesh, flattened, output.GetInts("BijectionFailedIslandIDs"));
}

void CTaskUnfold::ReportToUser(CMultiMeshUV& mesh, const std::vector<unsigned int>& candidates,
                               const std::vector<int>& folded)
{
  using NTaskMarks::IslandsPhrase;
  // A press that changes nothing, or leaves islands unusable, says why in the words of the
  // buttons the user has.
  std::string message;
  if (candidates.empty()) {
    const std::string workingSet = m_params.GetString("WorkingSet");
    if (workingSet.find("NotFlat") != std::string::npos) {
      // Flat islands may still lie folded over themselves (a file's own UVs): the way to mend
      // them is the same press on them.
      const std::vector<unsigned int> own = NGeoTopo::MeshTools::OwnOverlappingIslands(
        mesh, mesh.WorkingSetIDs(WithoutNotFlat(workingSet) + "&Flat"), kOverlapGrid);
      const char* them = own.size() == 1 ? "it" : "them";
      if (own.empty())
        message = "Nothing to unfold: every visible island is flat already. Select the islands (or point at one) "
                  "and press U to unfold them again, or press Unflatten first.";
      else
        message = "Nothing to unfold: every visible island is flat already, but " +
                  IslandsPhrase(own, own.size() == 1 ? "folded over itself" : "folded over themselves") +
                  ". Select " + them + " (or point at one) and press U to unfold " + them +
                  " again, or press Unflatten first.";
    } else
      message = "Nothing to unfold: no island is in the working set \"" + workingSet + "\".";
  } else {
    std::vector<unsigned int> closed;
    for (const unsigned int id : candidates)
      if (!mesh.GetSubMesh(id).IsOpen())
        closed.push_back(id);
    // Closed islands keep their 3D projection, which is folded too: said once, as closed.
    std::vector<unsigned int> overlapping;
    for (const int id : folded)
      if (id >= 0 && unsigned(id) < mesh.GetSubMeshsNB() && mesh.GetSubMesh(unsigned(id)).IsOpen())
        overlapping.push_back(unsigned(id));
    const char* them = closed.size() == 1 ? "it" : "them";
    if (!closed.empty())
      message = IslandsPhrase(closed, "closed") + " and cannot be unfolded without seams: cut seams on " + them +
                " first, by hand or with Auto Seams.";
    const bool prevented = m_params.Enabled("TriangleFlips") && m_params.Enabled("BorderIntersections");
    if (!overlapping.empty())
      message += (message.empty() ? "" : " ") +
                 IslandsPhrase(overlapping, overlapping.size() == 1 ? "folded over itself" : "folded over themselves") +
                 (prevented ? " after the unfold: cut more seams and unfold again."
                            : " after the unfold: tick Prevent T. Flips and Overlaps and unfold again, or cut more "
                              "seams.");
    if (message.empty())
      return;
  }
  CVal& output = *GetOutput();
  if (output.Exists("Warning"))
    message = output.GetString("Warning.Msg") + " " + message;
  SetOutputWarning(message, 2);
}

std::vector<int> CTaskUnfold::UnfoldPatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                                            const std::unordered_set<unsigned int>& tris,
                                            std::vector<unsigned int>& flattened)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CProgress& progress = library.GetVars().GetRootProgress();
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;
  std::vector<int> failed;
  const std::unordered_set<unsigned int> whole = mesh.SelectPolygonsByTris(tris);
  marks.SetPatches(mesh.SubMeshsFromTriProps(whole));
  const NTaskMarks::CPatchMaps maps(mesh, m_params);
  CRef patches = marks.Patches();
  progress = 0.0;
  const auto n = unsigned(patches->GetTable().Size());
  for (unsigned int k = 0; k < n; ++k) {
    CRef patchRef = patches->GetTable().GetAt(k);
    auto& patch = dynamic_cast<CSubMesh&>(*patchRef);
    maps.CopyTo(patch);
    if (patch.UVWHasNAN() || patch.GetDouble("AreaUV") == 0.0)
      patch.Copy3DToUV();
    const CRef result = Unfold(progress.SendChild(1.0 / n), library, patch, m_params, brush);
    if (patch.UVWHasNAN())
      patch.Copy3DToUV();
    CSubMesh& island = patch.GetRealSubMesh();
    flattened.push_back(island.GetID());
    if (result && result->Exists("PositionSolveFailed"))
      failed.push_back(int(island.GetID()));
    NTaskMarks::IslandDone(library, island, displayLevel);
    progress = double(k + 1) / n;
    if (library.StopAsked())
      break;
  }
  marks.DropPatches();
  return failed;
}

std::vector<unsigned int> CTaskUnfold::IslandIDs(const CMultiMeshUV& mesh) const
{
  return NTaskMarks::ParamIslandIDs(mesh, m_params);
}

bool CTaskUnfold::UnfoldsWholeIslands() const
{
  return !m_params.Enabled("ProcessUsingBrushes") &&
         !(m_params.Enabled("ProcessSelection") && m_params.GetString("PrimType") != "Island");
}

std::optional<std::vector<unsigned int>> CTaskUnfold::RecordedIslandIDs(const CMultiMeshUV& mesh) const
{
  if (!UnfoldsWholeIslands() || mesh.GetBool("SymPlane.Enabled"))
    return std::nullopt;
  return TakenIslandIDs(mesh);
}

std::vector<unsigned int> CTaskUnfold::TakenIslandIDs(const CMultiMeshUV& mesh) const
{
  std::vector<unsigned int> ids = IslandIDs(mesh);
  if (m_params.Enabled("ProcessJustCut"))
    std::erase_if(ids, [&](unsigned int id) { return !mesh.GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); });
  return ids;
}

unsigned int CTaskUnfold::Testing::ConvexStartsNB()
{
  return g_ConvexStarts.load();
}

unsigned int CTaskUnfold::Testing::BarrierRelaxesNB()
{
  return g_BarrierRelaxes.load();
}

unsigned int CTaskUnfold::Testing::RegionRelaxesNB()
{
  return g_RegionRelaxes.load();
}

unsigned int CTaskUnfold::Testing::PooledRelaxesNB()
{
  return g_PooledRelaxes.load();
}

unsigned int CTaskUnfold::Testing::PositionsWithRoundsNB()
{
  return g_PositionsWithRounds;
}

unsigned int CTaskUnfold::Testing::PositionsAheadNB()
{
  return g_PositionsAhead;
}

void CTaskUnfold::Testing::SetPositionsAheadVerts(unsigned int vertsNB)
{
  g_PositionsAheadVerts = vertsNB > 0 ? vertsNB : kPositionsAheadVerts;
}

unsigned int CTaskUnfold::Testing::DiskSolversAheadNB()
{
  return g_DiskSolversAhead;
}

void CTaskUnfold::Testing::SetDiskSolversAhead(bool on)
{
  g_DiskSolversAheadOn = on;
}

unsigned int CTaskUnfold::Testing::FinishesAheadNB()
{
  return g_FinishesAhead;
}

void CTaskUnfold::Testing::SetFinishesAhead(bool on)
{
  g_FinishesAheadOn = on;
}

unsigned int CTaskUnfold::Testing::HoledRelaxesAheadNB()
{
  return g_HoledRelaxesAhead;
}

void CTaskUnfold::Testing::SetHoledRelaxesAhead(bool on)
{
  g_HoledRelaxesAheadOn = on;
}

unsigned int CTaskUnfold::Testing::IsometricOnPoolNB()
{
  return g_IsometricOnPool;
}

double CTaskUnfold::Testing::StageSeconds(unsigned int stage)
{
  return stage < g_StageSeconds.size() ? g_StageSeconds[stage].load() : 0.0;
}

int CTaskUnfold::Testing::TaskThreadStage()
{
  return g_TaskThreadStage.load();
}

int CTaskUnfold::Testing::TaskThreadIsland()
{
  return g_TaskThreadIsland.load();
}

double CTaskUnfold::Testing::TaskThreadStageSeconds(unsigned int stage)
{
  return stage < g_TaskThreadStageSeconds.size() ? g_TaskThreadStageSeconds[stage].load() : 0.0;
}

void CTaskUnfold::Testing::SetWholeAheadTris(std::size_t trisNB)
{
  g_WholeAheadTris = trisNB > 0 ? trisNB : kWholeAheadTris;
}

unsigned int CTaskUnfold::Testing::WholeRelaxesAheadNB()
{
  return g_WholeRelaxesAhead;
}

unsigned int CTaskUnfold::Testing::WholeRelaxesAheadTakenNB()
{
  return g_WholeRelaxesAheadTaken;
}

void CTaskUnfold::Testing::SetLargeIslandTris(std::size_t trisNB)
{
  g_TogetherTris = trisNB > 0 ? trisNB : kTogetherTris;
}

void CTaskUnfold::Testing::SetOrderedStartRows(std::size_t rows)
{
  g_OrderedStartRows = rows > 0 ? rows : kOrderedStartRows;
}

void CTaskUnfold::Testing::SetWalkAheadBudget(std::size_t bytes)
{
  g_WalkAheadBytes = bytes == SIZE_MAX ? kWalkAheadBytes : bytes;
}

unsigned int CTaskUnfold::Testing::WalksAheadNB()
{
  return g_WalksAhead;
}

unsigned int CTaskUnfold::Testing::PooledBesideWalksNB()
{
  return g_PooledBesideWalks;
}

void CTaskUnfold::Testing::SetPooledBesideWholeWalks(bool whole)
{
  g_PooledBesideWholeWalks = whole;
}

void CTaskUnfold::Testing::SetFinishesLater(bool later)
{
  g_FinishesLater = later;
}

void CTaskUnfold::Testing::SetEarlyStartsHeld(bool held)
{
  g_EarlyStartsHeld = held;
}

void CTaskUnfold::Testing::SetRelaxCapture(CRelaxCapture capture)
{
  g_RelaxCapture = std::move(capture);
}

void CTaskUnfold::Testing::SetCopyCapture(CCopyCapture capture)
{
  g_CopyCapture = std::move(capture);
}

void CTaskUnfold::Testing::ResetCounters()
{
  g_ConvexStarts = 0;
  g_BarrierRelaxes = 0;
  g_RegionRelaxes = 0;
  g_PooledRelaxes = 0;
  g_PositionsWithRounds = 0;
  g_PositionsAhead = 0;
  g_DiskSolversAhead = 0;
  g_HoledRelaxesAhead = 0;
  g_FinishesAhead = 0;
  g_IsometricOnPool = 0;
  g_WalksAhead = 0;
  g_PooledBesideWalks = 0;
  g_WholeRelaxesAhead = 0;
  g_WholeRelaxesAheadTaken = 0;
  for (auto& seconds : g_StageSeconds)
    seconds = 0.0;
  for (auto& seconds : g_TaskThreadStageSeconds)
    seconds = 0.0;
}

// ---------------------------------------------------------------- one island

CRef CTaskUnfold::Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                         const CTaskUnfoldParams& params, const CBrush& brush)
{
  return Unfold(progress, library, island, params, brush, nullptr, nullptr);
}

CRef CTaskUnfold::Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                         const CBrush& brush, CRounds* rounds, std::unique_ptr<CCopyPass>* defer, CWalkAhead* ahead)
{
  if (CoordinatesOutOfRange(island)) {
    // No solve can give finite UVs here: the island keeps its own and is reported failed.
    CRef refused(VT_TABLE, VP_NONE);
    refused->Add("PositionSolveFailed", CRef(int(NSparseDirect::kFailed)));
    refused->Add("MixAcheived", CRef(0.0));
    return refused;
  }
  if (island.GetStartFrontierEdgeSubIDs().size() < 2)
    return UnfoldDisk(progress, library, island, params, brush, rounds, nullptr, ahead);

  auto pass = std::make_unique<CCopyPass>();
  if (rounds != nullptr && rounds->done)
    pass->corners = std::move(rounds->keptCorners);
  // The hole-filled copy itself is built only for a pass through it, from the island's UVs before.
  CProgress& copyProgress = progress.SendChild(0.01);
  if (params.Enabled("BorderIntersections")) {
    pass->before.resize(island.GetVertsNB());
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      pass->before[v] = island.GetVert(v).GetUVW();
  }
  StartFilledConvex(copyProgress, island, params, rounds, *pass);
  // The fill polygons add no vertex, so their 3D angles are far from flat wherever a hole's border
  // is not: as angle targets they fold the island around its holes. The angle and position solves
  // therefore run on the island, whose inner loops the angles close as holes; the filled copy only
  // gives the convex start, which must be a disc for the keeper's walk to start without a flip.
  const CRef result = UnfoldDisk(progress.SendChild(0.99), library, island, params, brush, rounds, &pass->start, ahead);
  if (!result) {
    // Its walk went ahead: FinishAhead ends the pass.
    ahead->pass = std::move(pass);
    return result;
  }
  if (result->Exists("Stopped"))
    return result;
  // Rounds run just now kept the corners for the overlap count of the island's own layout.
  if (rounds != nullptr && pass->corners.empty())
    pass->corners = std::move(rounds->keptCorners);
  // Its finish was handed back to iterate on the pool: the test of its own overlaps waits for it.
  if (rounds != nullptr && rounds->isometric) {
    rounds->isometric->holed = std::move(pass);
    return result;
  }
  return FinishHoled(progress, library, island, params, brush, result, std::move(pass), defer);
}

void CTaskUnfold::StartFilledConvex(CProgress& copyProgress, CSubMesh& island, const CTaskUnfoldParams& params,
                                    CRounds* rounds, CCopyPass& pass)
{
  // The copy's Tutte start, which AnglesToPos may walk from, is solved on the pool while the
  // island's own rounds are gathered or its layout is relaxed here; pins are counted only there.
  CStartSolve& startSolve = pass.start;
  if (rounds != nullptr && rounds->done && rounds->haveFilledConvex) {
    startSolve.Take(std::move(rounds->filledConvex));
    return;
  }
  if (!NeedsFilledConvexStart(island, params))
    return;
  bool gathered = false;
  {
    const CStageTimer timer(3);
    // Rounds gathered next on this thread take the corners read here for their shape.
    if (rounds != nullptr && !rounds->done) {
      rounds->corners = CIsomap::TriCorners(island);
      gathered = startSolve.GatherFilled(island, rounds->corners);
    } else {
      gathered = startSolve.GatherFilled(island);
    }
  }
  if (!gathered) {
    BuildCopy(copyProgress, island, params, pass);
    const CStageTimer timer(3);
    startSolve.Gather(*pass.copy);
  }
  // The island's vertex order, being found for its angle solver already (a large island's), or
  // found by the rounds run already.
  std::shared_ptr<CSharedOrder> order;
  if (rounds != nullptr && !rounds->done && rounds->ahead != nullptr)
    order = rounds->ahead->SharedOrder();
  else if (rounds != nullptr && rounds->done && !rounds->vertexOrder.empty())
    order = std::make_shared<CSharedOrder>(rounds->vertexOrder);
  startSolve.Start(std::move(order));
}

void CTaskUnfold::BuildCopy(CProgress& progress, CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  if (pass.filled)
    return;
  const CStageTimer timer(0);
  // Built from the island's UVs before its unfold, then the island's own put back.
  const unsigned int n = island.GetVertsNB();
  std::vector<CVector3> now;
  const bool restore = pass.before.size() == n;
  if (restore) {
    now.resize(n);
    for (unsigned int v = 0; v < n; ++v) {
      now[v] = island.GetVert(v).GetUVW();
      island.GetVert(v).SetUVWNoVersionIncrement(pass.before[v].x, pass.before[v].y, pass.before[v].z);
    }
    island.IncUVCoordsVers();
  }
  pass.filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, true, FillMapNames(params));
  pass.copy = &dynamic_cast<CMultiMeshUV&>(*pass.filled).GetSubMesh(0);
  if (restore) {
    for (unsigned int v = 0; v < n; ++v)
      island.GetVert(v).SetUVWNoVersionIncrement(now[v].x, now[v].y, now[v].z);
    island.IncUVCoordsVers();
  }
}

CRef CTaskUnfold::FinishHoled(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                              const CBrush& brush, const CRef& own, std::unique_ptr<CCopyPass> pass,
                              std::unique_ptr<CCopyPass>* defer)
{
  CRef result = own;
  // A flap of the island may still come to lie over one of its holes, which the keeper (flips and
  // border crossings) cannot see. When crossings are watched, such an island is also unfolded
  // through the filled copy, whose fill holds the holes open.
  if (!params.Enabled("BorderIntersections") || result->Exists("PositionSolveFailed"))
    return result;
  if (defer != nullptr) {
    // Counted on the pool from the layout as placed; the task's thread goes on meanwhile.
    CCopyPass& held = *pass;
    held.result = result;
    held.placed = CIsomap::GetPositions(island);
    if (held.corners.size() != island.GetTrisNB())
      held.corners = CIsomap::TriCorners(island);
    held.overlapCount.emplace([&held] {
      held.overlapsOwn = NGeoTopo::MeshTools::TriOverlapsNB(held.corners, held.placed.data(), kOverlapGrid);
      held.counted = true;
    });
    *defer = std::move(pass);
    return result;
  }
  pass->overlapsOwn =
    pass->corners.size() == island.GetTrisNB()
      ? NGeoTopo::MeshTools::TriOverlapsNB(pass->corners, CIsomap::GetPositions(island).data(), kOverlapGrid)
      : NGeoTopo::MeshTools::TriOverlaps(island, false, kOverlapGrid).size();
  pass->corners = {};
  if (pass->overlapsOwn == 0)
    return result;
  pass->result = result;
  if (!ReadyCopy(island, params, *pass))
    return result;
  return RunCopy(progress, library, island, params, brush, *pass);
}

CRef CTaskUnfold::RunCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                          const CBrush& brush, CCopyPass& pass)
{
  CSubMesh& copy = *pass.copy;
  if (copy.IsOpen()) {
    GatherRounds(copy, params, pass.rounds, false, false);
    RunRounds(pass.rounds);
  }
  return FinishCopy(progress, library, island, params, brush, pass);
}

bool CTaskUnfold::TakeOverlapCount(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  pass.overlapCount->Wait();
  pass.overlapCount.reset();
  pass.corners = {};
  pass.placed = CFVector();
  return pass.overlapsOwn != 0 && ReadyCopy(island, params, pass);
}

bool CTaskUnfold::ReadyCopy(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass)
{
  // The copy still holds the UVs the island had before. The layout that overlaps less is kept,
  // unless it is far more stretched: a layout crowded into a few triangles overlaps little.
  const CFVector ownPositions = CIsomap::GetPositions(island);
  if (CopyCannotWin(island, params, ownPositions))
    return false;
  pass.stretchOwn = CIsomap::L2Stretch(island, ownPositions);
  NBijectiveKeeper::CFlipSet ownFlipped;
  pass.flipsOwn = NBijectiveKeeper::TriangleFlips(island, ownPositions, ownFlipped);
  pass.own.resize(island.GetVertsNB());
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i)
    pass.own[i] = island.GetVert(i).GetUVW();
  pass.rounds.hopelessStretch = kHopelessCopy * pass.stretchOwn;
  CProgress copyProgress;
  BuildCopy(copyProgress, island, params, pass);
  return true;
}

CRef CTaskUnfold::FinishCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                             const CBrush& brush, CCopyPass& pass)
{
  CSubMesh& copy = *pass.copy;
  CRef result = pass.result;
  // The copy's convex start is the island's own, already solved for the island's walk.
  if (pass.rounds.done && !pass.rounds.haveConvex && pass.start.Asked()) {
    pass.rounds.convex = pass.start.Wait();
    pass.rounds.haveConvex = true;
  }
  CRef copyResult = UnfoldDisk(progress, library, copy, params, brush, &pass.rounds);
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
    const CVector3& uvw = copy.GetVert(i).GetUVW();
    island.GetVert(i).SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  island.IncUVCoordsVers();
  // Nor is a layout with more flipped triangles kept when flips are watched: the copy's fill
  // lets its solve fold the island where the island's own walk did not.
  NBijectiveKeeper::CFlipSet flipped;
  const bool keepCopy =
    !copyResult->Exists("PositionSolveFailed") &&
    (!params.Enabled("TriangleFlips") ||
     NBijectiveKeeper::TriangleFlips(island, CIsomap::GetPositions(island), flipped) <= pass.flipsOwn) &&
    NGeoTopo::MeshTools::TriOverlaps(island, false, kOverlapGrid).size() < pass.overlapsOwn &&
    CIsomap::L2Stretch(island, CIsomap::GetPositions(island)) < 2.0 * pass.stretchOwn;
  if (keepCopy)
    result = copyResult;
  if (g_CopyCapture) {
    CFVector own(2 * std::size_t(island.GetVertsNB()));
    for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
      own[2 * std::size_t(i)] = pass.own[i].x;
      own[2 * std::size_t(i) + 1] = pass.own[i].y;
    }
    g_CopyCapture(island, own, CIsomap::GetPositions(island), keepCopy);
  }
  if (!keepCopy) {
    for (unsigned int i = 0; i < island.GetVertsNB(); ++i)
      island.GetVert(i).SetUVWNoVersionIncrement(pass.own[i].x, pass.own[i].y, pass.own[i].z);
    island.IncUVCoordsVers();
  }
  if (&island.GetRealSubMesh() != &island)
    island.GetRealSubMesh().IncUVCoordsVers();
  return result;
}

CRef CTaskUnfold::UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                             const CTaskUnfoldParams& params, const CBrush& brush)
{
  return UnfoldDisk(progress, library, island, params, brush, nullptr, nullptr);
}

namespace {

// The finish's parameters from the unfold's, but its start and wanted area.
CTaskOptimizeParams FinishParams(const CTaskUnfoldParams& params, const CBrush& brush, bool wasFlat)
{
  CTaskOptimizeParams optimize(VP_ADDDEFAULT);
  if (params.Enabled("ProcessUsingBrushes")) {
    const double pressure = brush.GetPressure();
    const bool hasMix = optimize.Exists("Mix");
    optimize.Add("Mix", CRef(hasMix ? pressure * optimize.GetDouble("Mix") : pressure));
    optimize.Add("ProcessUsingBrushes", CRef(true));
  }
  if (params.Enabled("BorderIntersections"))
    optimize.Add("BorderIntersections", CRef(true));
  if (params.Enabled("TriangleFlips"))
    optimize.Add("TriangleFlips", CRef(true));
  const auto copyKey = [&](const char* key) {
    if (params.Exists(key))
      optimize.Add(key, CRef(params.Get(key).Clone()));
  };
  copyKey("FreeSelectionBorders");
  copyKey("FillHoles");
  if (params.Enabled("PinMapName") && wasFlat)
    optimize.Add("PinMapName", CRef(params.GetString("PinMapName")));
  if (params.Exists("Iterations"))
    optimize.Add("Iterations", CRef(params.GetInt("Iterations")));
  copyKey("RoomSpace");
  return optimize;
}

}

CTaskUnfold::CRounds& CTaskUnfold::RunDiskRounds(CSubMesh& island, const CTaskUnfoldParams& params, CRounds& here,
                                                CStartSolve* holedStart)
{
  // A large island's vertex order (a nested dissection, the costliest step before its
  // first angle solve), when no start finds it, and the solver's set-up go to the pool while
  // this thread gathers the rest of the rounds' input; the order and the set-up are the ones the
  // solver would find for itself.
  std::optional<CSolverAhead> own;
  struct SOwnAhead
  {
    CRounds& rounds;
    const CSolverAhead* own = nullptr;
    ~SOwnAhead()
    {
      if (own != nullptr && rounds.ahead == own)
        rounds.ahead = nullptr;
    }
  } ownAhead{here};
  if (here.ahead == nullptr && (holedStart == nullptr || !holedStart->Order()) && SolverAheadServes(island, params)) {
    own.emplace(island);
    own->PrepareSolver(island, params.GetDouble("MinAngle"));
    here.ahead = &*own;
    ownAhead.own = &*own;
    ++g_DiskSolversAhead;
  }
  GatherRounds(island, params, here, true, false);
  // A large island watched for nothing solves its positions with its rounds, their analysis set
  // up beside its first angle solve.
  GatherPositionsAhead(island, params, here);
  // An island with holes whose angle solver is set up on the pool: meanwhile this thread tells
  // whether it is free (as UnfoldDisk would ask: nothing that reads changes before then) and
  // gathers what the relax of a free one's layout reads, whose system is then made on the pool.
  if (holedStart != nullptr && here.ahead != nullptr && here.ahead->SolverAsked() && g_HoledRelaxesAheadOn &&
      !here.holedSystem) {
    if (!here.free)
      here.free = NHoledLayout::IsFree(island, params);
    if (*here.free)
      here.holedSystem = std::make_unique<CHoledRelaxAhead>(island, params.GetDouble("MinAngle"));
  }
  // An island unfolded alone, its angle solver set up on the pool: once the angles are solved and
  // their factorisation let go (not before: at 1M triangles what the finish fits would add to the
  // angle solve's peak), this thread reads what its isometric finish fits of it, whose terms and
  // solver's order are then made on the pool beside the position solve and the placement. Only
  // where the finish runs as CTaskOptimize::Isomap would, on a wanted area it is given.
  if (ownAhead.own != nullptr && here.ahead->SolverAsked() && g_FinishesAheadOn && !here.finishAhead &&
      !params.Enabled("DisableOptimize") && island.GetDouble("AreaUV") != 0.0) {
    CTaskOptimizeParams finish = FinishParams(params, CBrush(), island.IsFlat());
    if (!finish.Enabled("KeepMetric") && !island.GetMeshUV().GetBool("SymPlane.Enabled") &&
        !(finish.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2))
      here.afterAngles = [&island, &here, finish = std::move(finish)] {
        here.finishAhead = std::make_unique<CFinishAhead>(island, finish);
      };
  }
  // The order the copy's start found serves the island's angle solver (the same order).
  if (holedStart != nullptr && here.ahead == nullptr)
    here.startOrder = holedStart->Order();
  // The overlap count of an island with holes' own layout reads the corners its rounds gathered.
  if (holedStart != nullptr && params.Enabled("BorderIntersections"))
    here.keepCorners = true;
  here.keepShape = true;
  // An island with holes: its copy's start, solved beside the gather and the solver's set-up,
  // ends before the first angle factorisation, so that its factorisation and theirs are never
  // held at once.
  if (holedStart != nullptr)
    here.beforeSolve = [holedStart, then = std::move(here.beforeSolve)] {
      {
        const CStageTimer timer(3);
        holedStart->Join();
      }
      if (then)
        then();
    };
  RunRounds(here);
  here.beforeSolve = nullptr;
  here.afterAngles = nullptr;
  // What a large island's rounds freed goes back to the system before its placement, whose
  // relax needs as much again: the heap would keep the gaps.
  if (island.GetTrisNB() >= kTogetherTris)
    ReturnFreedMemory(island.GetTrisNB());
  return here;
}

namespace {

void RelaxHoledBeforeWalk(const CSubMesh& island, const CTaskUnfoldParams& params, const CRounds& rounds,
                          const CFVector& angles, CFVector& solved, bool& haveSolved)
{
  const CStageTimer timer(2);
  if (haveSolved || SolveAnglePositions(island, angles, params, solved) == NSparseDirect::kSolved) {
    haveSolved = true;
    RelaxHoled(island, params.GetDouble("MinAngle"), rounds, solved);
  }
}

}

const CFVector* CTaskUnfold::HoledWalkStart(CStartSolve& holedStart)
{
  if (!holedStart.Gathered())
    return nullptr;
  const CStageTimer timer(3);
  return &holedStart.Wait();
}

CRef CTaskUnfold::UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                             const CTaskUnfoldParams& params, const CBrush& brush, CRounds* rounds,
                             CStartSolve* holedStart, CWalkAhead* ahead)
{
  CRef result(VT_TABLE, VP_NONE);
  result->Add("MixAcheived", CRef(0));
  if (!island.IsOpen()) {
    result->Add("IslandClosed", CRef(true));
    return result;
  }
  progress = 1.0 / 30.0;
  CRounds local;
  // Rounds given but not run are run here (a large island's, its vertex order found ahead).
  if (rounds == nullptr || !rounds->done)
    rounds = &RunDiskRounds(island, params, rounds != nullptr ? *rounds : local, holedStart);
  CFVector angles = std::move(rounds->angles);
  CFVector solved = std::move(rounds->solved);
  bool haveSolved = rounds->haveSolved;
  CFVector convex = std::move(rounds->convex);
  const bool haveConvex = rounds->haveConvex;
  std::optional<CWalk> walk = std::move(rounds->walk);
  const std::vector<int> vertexOrder = std::move(rounds->vertexOrder);
  // Stopped: the position solve and the finish, each a whole factorisation or more, are skipped.
  if (rounds->stopped || NUnfoldStop::Asked(NUnfoldStop::kPositions)) {
    result->Add("Stopped", CRef(true));
    return result;
  }
  if (rounds->stopIfOutOfDomain && rounds->outOfDomain >= rounds->preIterations) {
    result->Add("OutOfPreIterations", CRef(true));
    return result;
  }
  // Around holes the angle layout keeps lengths only where the angles close in scale too: an
  // island with holes is brought to its lengths before the keeper walks to it.
  const bool holed = holedStart != nullptr;
  // An island with holes walked to with its rounds has a layout the relax would leave as it is.
  const bool holedWalk = holed && walk;
  if (holed && !holedWalk && (rounds->free ? *rounds->free : NHoledLayout::IsFree(island, params)))
    RelaxHoledBeforeWalk(island, params, *rounds, angles, solved, haveSolved);
  // What the relax's system held goes before the placement and the finish.
  rounds->holedSystem.reset();
  progress = 1.0 / 3.0;
  const bool wasFlat = island.IsFlat();
  const double areaUV = island.GetDouble("AreaUV");

  // A disc's walk was taken from the rounds' own solve and start; an island with holes' from its
  // hole-filled copy's start.
  const bool ownStart = haveConvex && !holed;
  const CFVector* start = holed ? HoledWalkStart(*holedStart) : ownStart ? &convex : nullptr;
  result = AnglesToPos(island, angles, params, brush, haveSolved ? &solved : nullptr, start,
                       (ownStart || holedWalk) && walk ? &*walk : nullptr, &vertexOrder, rounds,
                       ahead != nullptr && rounds == &ahead->rounds ? ahead : nullptr);
  if (!result) {
    // Its walk went ahead: FinishAhead finishes the island.
    ahead->wasFlat = wasFlat;
    ahead->areaUV = areaUV;
    return result;
  }
  if (rounds->afterWalk)
    rounds->afterWalk();
  return FinishDisk(progress, library, island, params, brush, result, wasFlat, areaUV,
                    rounds->isometricLater ? &rounds->isometric : nullptr, rounds->finishAhead.get());
}

namespace {

// Flat, and no vertex keeps its UV (the marks stay until the island is done): the iterations'
// thread may then work out the write-back and its placement from the run's arrays.
bool FlatKeepingNoUV(const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (const unsigned int id : island.GetVertSubIDToGlobID()) {
    const CVertexUV& vertex = mesh.GetVert(id);
    if (!(vertex.z() == 0.0) || vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
      return false;
  }
  return true;
}

}

CRef CTaskUnfold::FinishDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                             const CBrush& brush, const CRef& placed, bool wasFlat, double areaUV,
                             std::unique_ptr<CIsometricLater>* later, CFinishAhead* finishAhead)
{
  CRef result = placed;
  // A failed placement leaves the island as it was: nothing to optimise.
  if (result->Exists("PositionSolveFailed"))
    return result;
  if (params.GetBool("StopIfZeroMix") && result->GetDouble("MixAcheived") <= 0.0)
    return result;
  progress = 2.0 / 3.0;
  if (params.Enabled("DisableOptimize")) {
    progress = 1.0;
    return result;
  }

  CTaskOptimizeParams optimize = FinishParams(params, brush, wasFlat);
  optimize.Add("Start", CRef(result->GetDouble("MixAcheived")));
  if (areaUV != 0.0)
    optimize.Add("WantedUVSurface", CRef(areaUV));

  // Stopped: the finish's iterations, which poll the stop themselves, are not begun.
  if (NUnfoldStop::Asked(NUnfoldStop::kIsometric)) {
    result->Add("Stopped", CRef(true));
    result->Add("MixAcheived", CRef(0.0));
    return result;
  }
  // Isomap's own steps, with nothing of the mesh read beyond the island: its iterations may run on
  // the pool.
  const bool pooled = later != nullptr && !optimize.Enabled("KeepMetric") &&
                      !(optimize.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2) &&
                      !island.GetMeshUV().GetBool("SymPlane.Enabled");
  if (pooled) {
    const CStageTimer timer(5);
    auto iso = std::make_unique<CIsometricLater>(optimize);
    iso->run = std::make_unique<TaskOptimizeDetail::CIsomapRun>(island, iso->params, iso->frames, nullptr, 0.0);
    if (FlatKeepingNoUV(island))
      iso->run->AllowPlacedWriteBack();
    const bool active = iso->run->Setup();
    const CDataSym::SYMTYPES symmetry = iso->run->Symmetry();
    if (active && symmetry != CDataSym::SYMTYPE_SELF && symmetry != CDataSym::SYMTYPE_OTHER) {
      iso->result = result;
      iso->trisNB = island.GetTrisNB();
      *later = std::move(iso);
      return result;
    }
    // Nothing to iterate, or a mirror written by the write-back: here, as Isomap would.
    if (active) {
      iso->run->Iterate(&progress.SendChild(1.0 / 3.0), &library);
      iso->run->Finish();
    }
    result->Add("MixAcheived", CRef(iso->run->Result()));
    if (NUnfoldStop::Asked(NUnfoldStop::kIsometric))
      result->Add("Stopped", CRef(true));
    progress = 1.0;
    return result;
  }
  std::vector<CIsomap::CGeoTri2> frames;
  const CStageTimer timer(5);
  double mix = 0.0;
  if (finishAhead != nullptr && !optimize.Enabled("KeepMetric") &&
      !(optimize.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2)) {
    // CTaskOptimize::Isomap's own steps, on what was fitted of the island ahead.
    CProgress& child = progress.SendChild(1.0 / 3.0);
    const CTaskOptimizeParams finish(optimize);
    TaskOptimizeDetail::CIsomapRun run(island, finish, frames, nullptr, 0.0);
    run.GiveData(finishAhead->Take());
    ++g_FinishesAhead;
    if (run.Setup()) {
      run.Iterate(&child, &library);
      run.Finish();
    }
    mix = run.Result();
  } else {
    mix = CTaskOptimize::Isomap(progress.SendChild(1.0 / 3.0), library, island, CTaskOptimizeParams(optimize), frames);
  }
  result->Add("MixAcheived", CRef(mix));
  if (NUnfoldStop::Asked(NUnfoldStop::kIsometric))
    result->Add("Stopped", CRef(true));
  progress = 1.0;
  return result;
}

CTaskUnfold::CIsometricLater::CIsometricLater(const CTaskOptimizeParams& given) : params(given) {}

CTaskUnfold::CIsometricLater::~CIsometricLater() = default;

void CTaskUnfold::LaunchIsometric(CIsometricLater& later)
{
  if (later.job || !later.run)
    return;
  ++g_IsometricOnPool;
  later.job = std::make_unique<NParallel::CAsync<std::function<void()>>>([&later] {
    {
      const CStageTimer timer(5);
      later.run->Iterate(nullptr, nullptr);
      // The border's test and what the end would work out from the run's arrays, here rather
      // than on the task's thread.
      later.run->AfterIterate();
    }
    // What its solver freed, in this worker's arena, goes back: the islands beside it would
    // raise the peak instead.
    ReturnFreedMemory(later.trisNB);
  });
}

CRef CTaskUnfold::EndIsometric(CIsometricLater& later)
{
  CRef result = later.result;
  if (!later.run)
    return result;
  if (later.job) {
    const CStageTimer timer(5);
    later.job->Wait();
    later.job.reset();
    later.run->Finish();
  }
  result->Add("MixAcheived", CRef(later.run->Result()));
  later.run.reset();
  if (NUnfoldStop::Asked(NUnfoldStop::kIsometric))
    result->Add("Stopped", CRef(true));
  return result;
}

CRef CTaskUnfold::AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                              const CBrush& brush)
{
  return AnglesToPos(island, angles, params, brush, nullptr);
}

namespace {

// A relax of a layout that crosses, before it runs (convex and positions: what it starts from),
// and what it took.
void CountRelax(const CSubMesh& island, const CFVector& convex, const CFVector& positions)
{
  ++g_BarrierRelaxes;
  if (g_RelaxCapture)
    g_RelaxCapture(island, convex, positions);
}

void CountRelaxed(ERelaxed relaxed)
{
  if (relaxed == ERelaxed::Region)
    ++g_RegionRelaxes;
}

// RelaxWithoutCrossings of a flip-free layout whose border loops cross, on the task's thread.
void UnfoldWithoutCrossings(const CSubMesh& island, const CFVector& convex, CFVector& positions,
                            const CIslandArrays& arrays, const std::vector<int>* vertexOrder)
{
  const CLayoutTests tests = arrays.Tests();
  if (tests.Flipped(positions) != 0 || !tests.Crosses(positions))
    return;
  CountRelax(island, convex, positions);
  CountRelaxed(RelaxWithoutCrossings(tests, convex, positions, vertexOrder));
}

// The blend of the layout into the UVs, by the brush's pressure and "Mix".
double MixOf(const CTaskUnfoldParams& params, const CBrush& brush)
{
  double t = params.Enabled("ProcessUsingBrushes") ? brush.GetPressure() : 1.0;
  if (params.Exists("Mix"))
    t *= params.GetDouble("Mix");
  return t;
}

// The layout into the island's UVs, blended by t, and the placement and symmetry restored.
CRef PlaceLayout(CSubMesh& island, CCtMan& ct, int fullyPinned, CDataSym::SYMTYPES symmetry, double t,
                 const CFVector& positions, CRef result, double mix)
{
  const unsigned int n = island.GetVertsNB();
  if (fullyPinned <= 1)
    ct.RecordSRT(island);
  const bool nan = HasNaN(positions, 2 * n);
  {
    // The UV stamps stepped once for all the writes, before the placement reads the area.
    CTaskOptimize::CUVWrites writes(island.GetMeshUV());
    for (unsigned int v = 0; v < n; ++v) {
      CVertexUV& vertex = island.GetVert(v);
      const CVector3& uvw = vertex.GetUVW();
      if (uvw.z != 0.0)
        writes.Set(vertex, CVector3(uvw.x, uvw.y, 0.0));
      if (nan || vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
        continue;
      writes.Mix(vertex, CVector3(positions[2 * v], positions[2 * v + 1], 0.0), t);
    }
  }

  if (symmetry == CDataSym::SYMTYPE_SELF) {
    ApplySymmetryTo(island);
    if (fullyPinned <= 1)
      ct.ApplySRT(island, true, false, fullyPinned == 0);
  } else {
    if (fullyPinned <= 1)
      ct.ApplySRT(island, true, !ct.HasAbsOrientation(), fullyPinned == 0);
    if (symmetry == CDataSym::SYMTYPE_OTHER)
      ApplySymmetryTo(island);
  }
  result->Add("MixAcheived", CRef(mix));
  return result;
}

}

namespace {

// The keeper's walk from the convex start to the solution xs, and what follows when it stopped
// short or left the island crushed or crossing itself; the layout into positions, the mix reached.
// walk, when given, is that walk already taken with the island's rounds, and what follows it too
// where the rounds could; the island's own tests are made only where its answers cannot stand in
// for them.
// kept, when given, holds the island's arrays its rounds already gathered for the keeper (for the walk here).
double WalkFromConvexStart(CSubMesh& island, const CTaskUnfoldParams& params, CFVector& xs, const CFVector& convex,
                           CFVector& positions, CWalk* walk, const std::vector<int>* vertexOrder,
                           std::optional<CIslandArrays> kept)
{
  const bool crossings = params.Enabled("BorderIntersections");
  const CStageTimer timer(4);
  double mix = 0.0;
  std::optional<CIslandArrays> gathered;
  if (walk != nullptr) {
    positions = std::move(walk->positions);
    mix = walk->mix;
    if (walk->checked || walk->finished) {
      // Neither stalled nor crushed: only the crossing test is left, answered by the walk; or the
      // steps after a walk that stalled were taken with the rounds too. A relax the rounds ran
      // is taken as it came (they ran it where this island's own tests ask for it).
      if (walk->relaxed) {
        CountRelax(island, convex, walk->crossed);
        CountRelaxed(*walk->relaxed);
        ++g_PooledRelaxes;
      } else if (!walk->finished && crossings && walk->flipped == 0 && walk->crosses &&
                 NHoledLayout::IsFree(island, params) && !NHoledLayout::HasFillIn(island)) {
        gathered.emplace(island, std::nullopt);
        UnfoldWithoutCrossings(island, convex, positions, *gathered, vertexOrder);
      }
      return mix;
    }
    gathered.emplace(island, std::nullopt);
  } else {
    NBijectiveKeeper::CGroupList groups;
    if (kept)
      gathered = std::move(kept);
    else
      gathered.emplace(island, params.GetDouble("RoomSpace"));
    mix = NBijectiveKeeper::BijectiveKeeper(gathered->shape, positions, xs, convex, groups, NBijectiveKeeper::CPairSet(),
                                            params.GetDouble("RoomSpace"), NBijectiveKeeper::CFlipSet(),
                                            KeeperModes(params));
  }
  const auto untangle = [&](CFVector& x) { return UntangleOver(island, gathered->shape.corners, x); };
  const bool free = (gathered->free ? *gathered->free : NHoledLayout::IsFree(island, params)) &&
                    !NHoledLayout::HasFillIn(island);
  CAfterWalk after = AfterWalk(gathered->Tests(), untangle, crossings, free, xs, convex, positions, mix, vertexOrder);
  if (after.relaxed) {
    CountRelax(island, convex, after.crossed);
    CountRelaxed(*after.relaxed);
  }
  return after.mix;
}

}

namespace {

// The island's constraints for AnglesToPos, collected fresh (Regularize comes after the convex
// start).
std::unique_ptr<CCtMan> CollectForPositions(const CSubMesh& island, const CTaskUnfoldParams& params,
                                            CDataSym::SYMTYPES symmetry, bool flat)
{
  auto ct = std::make_unique<CCtMan>();
  const std::string pinMap = params.Exists("PinMapName") && flat ? params.GetString("PinMapName") : std::string();
  ct->Collect(island, symmetry, pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  return ct;
}

// The convex start the keeper walks from, when the island takes one (empty otherwise): the one
// given, or solved here, timed apart from the positions stage (no stage's time holds another's).
CFVector ConvexStartFor(const CSubMesh& island, const CTaskUnfoldParams& params, int fullyPinned,
                        const CFVector* convexStart, std::optional<CStageTimer>& positionTimer)
{
  CFVector convex;
  const bool flips = params.Enabled("TriangleFlips");
  const bool crossings = params.Enabled("BorderIntersections");
  if (fullyPinned != 0 || !island.IsComplete() || !(flips || crossings) || island.GetVertsNB() <= 3)
    return convex;
  if (convexStart != nullptr) {
    convex = *convexStart;
  } else {
    positionTimer.reset();
    {
      const CStageTimer timer(3);
      CTaskUnfold::ConvexSolution(island, convex);
    }
    positionTimer.emplace(2u);
  }
  ++g_ConvexStarts;
  return convex;
}

// The position solve's guess: the answer already found, else the convex start, else the UVs.
CFVector PositionGuess(const CSubMesh& island, const CFVector* solved, const CFVector& convex)
{
  if (solved != nullptr)
    return *solved;
  if (convex.Size() != 0)
    return convex;
  const unsigned int n = island.GetVertsNB();
  CFVector x;
  x.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVector3& uvw = island.GetVert(v).GetUVW();
    x[2 * v] = uvw.x;
    x[2 * v + 1] = uvw.y;
  }
  return x;
}

// "ABFPositions" into the result; false, with the failure noted, when the solve failed or left a
// NaN (the island keeps its UVs: a failed solve must not collapse it).
bool TakePositions(CRef& result, int code, const CFVector& x, unsigned int n)
{
  result->Add("ABFPositions", CRef(std::vector<double>(x.begin(), x.end())));
  if (code == NSparseDirect::kSolved && !HasNaN(x, 2 * n))
    return true;
  result->Add("PositionSolveFailed", CRef(code != NSparseDirect::kSolved ? code : NSparseDirect::kFailed));
  result->Add("MixAcheived", CRef(0.0));
  return false;
}

// The shape the rounds gathered, when they ran just before on this thread.
std::optional<CIslandArrays> KeptShapeOf(CTaskUnfold::CRounds* rounds, const CSubMesh& island)
{
  std::optional<CIslandArrays> kept;
  if (rounds != nullptr && rounds->keptShape.corners.size() == island.GetTrisNB() &&
      rounds->keptPoints.size() == island.GetVertsNB())
    kept.emplace(std::move(rounds->keptShape), std::move(rounds->keptPoints), rounds->free);
  return kept;
}

}

CRef CTaskUnfold::AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                              const CBrush& brush, const CFVector* solved, const CFVector* convexStart,
                              CWalk* walk, const std::vector<int>* vertexOrder, CRounds* rounds, CWalkAhead* ahead)
{
  CRef result(VT_TABLE, VP_NONE);
  const CDataSym::SYMTYPES symmetry = SymmetryOf(island);
  const unsigned int n = island.GetVertsNB();

  std::optional<CStageTimer> positionTimer(std::in_place, 2u);
  // The walk's constraints were collected from the island as it still is.
  std::unique_ptr<CCtMan> collected = walk != nullptr ? std::move(walk->ct) : nullptr;
  const bool fresh = collected == nullptr;
  if (fresh)
    collected = CollectForPositions(island, params, symmetry, island.IsFlat());
  CCtMan& ct = *collected;
  const int fullyPinned = ct.pinnedVertsNB;
  CFVector convex = ConvexStartFor(island, params, fullyPinned, convexStart, positionTimer);
  const bool convexFound = convex.Size() != 0;
  if (fresh)
    ct.Regularize(1e-6, 0, false);

  CFVector x = PositionGuess(island, solved, convex);
  const int code = solved != nullptr ? NSparseDirect::kSolved
                                      : SolvePositionSystem(CIsomap::TriCorners(island), n,
                                                            params.GetDouble("MinAngle"), angles, ct, x);
  positionTimer.reset();
  if (!TakePositions(result, code, x, n))
    return result;

  CFVector positions;
  double mix = 1.0;
  if (convexFound && walk != nullptr) {
    mix = WalkFromConvexStart(island, params, walk->xs, walk->convex, positions, walk, vertexOrder, std::nullopt);
  } else if (convexFound) {
    std::optional<CIslandArrays> kept = KeptShapeOf(rounds, island);
    const std::vector<std::array<std::uint32_t, 3>> ownCorners =
      kept ? std::vector<std::array<std::uint32_t, 3>>() : CIsomap::TriCorners(island);
    CFVector xs = FacedToStart(kept ? kept->shape.corners : ownCorners, n, island.GetDouble("AreaUV"), x, convex);
    // The walk reads only the rounds' arrays, and the placement writes only this island.
    if (ahead != nullptr && ahead->allowed && kept && symmetry != CDataSym::SYMTYPE_SELF &&
        symmetry != CDataSym::SYMTYPE_OTHER) {
      {
        const CStageTimer timer(4);
        ahead->Launch(island, params, std::move(*kept), std::move(xs), std::move(convex), vertexOrder);
      }
      ahead->result = result;
      ahead->ct = std::move(collected);
      ahead->fullyPinned = fullyPinned;
      ahead->symmetry = symmetry;
      ahead->t = MixOf(params, brush);
      return CRef();
    }
    mix = WalkFromConvexStart(island, params, xs, convex, positions, nullptr, vertexOrder, std::move(kept));
  } else {
    positions = x;
  }
  return PlaceLayout(island, ct, fullyPinned, symmetry, MixOf(params, brush), positions, result, mix);
}

CRef CTaskUnfold::FinishAhead(CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                              const CBrush& brush, CWalkAhead& ahead, std::unique_ptr<CCopyPass>* defer,
                              std::unique_ptr<CIsometricLater>* later)
{
  {
    const CStageTimer timer(4);
    ahead.job->Wait();
    ahead.job.reset();
  }
  if (ahead.after.relaxed) {
    CountRelax(island, ahead.convex, ahead.after.crossed);
    CountRelaxed(*ahead.after.relaxed);
  }
  ++g_WalksAhead;
  ahead.arrays.reset();
  CRef result = PlaceLayout(island, *ahead.ct, ahead.fullyPinned, ahead.symmetry, ahead.t, ahead.positions,
                            ahead.result, ahead.after.mix);
  ahead.ct.reset();
  if (ahead.rounds.afterWalk)
    ahead.rounds.afterWalk();
  CProgress progress;
  result = FinishDisk(progress, library, island, params, brush, result, ahead.wasFlat, ahead.areaUV, later);
  if (!ahead.pass)
    return result;
  if (ahead.pass->corners.empty())
    ahead.pass->corners = std::move(ahead.rounds.keptCorners);
  if (later != nullptr && *later) {
    (*later)->holed = std::move(ahead.pass);
    return result;
  }
  return FinishHoled(progress, library, island, params, brush, result, std::move(ahead.pass), defer);
}

bool CTaskUnfold::UntangleFlips(const CSubMesh& island, CFVector& x)
{
  return Untangle(island, x);
}

void CTaskUnfold::ConvexSolution(const CSubMesh& island, CFVector& out)
{
  CConvexStart start;
  GatherConvex(island, start);
  SolveConvex(start, out);
}

}
