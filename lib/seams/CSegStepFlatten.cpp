#include "lib/seams/CSegStepFlatten.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CIsomapRun.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/params/CTaskParamsUnfold.h"
#include "lib/seams/CSegStepSplit.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace NJIX {

namespace {

const std::string kQuality = "Auto.Quality";
// In the order of the failure counters and minima.
const char* const kTestKeys[4] = {"Auto.SQS", "Auto.SQP", "Auto.AQS", "Auto.AQP"};
const std::string kProtectMapName = "ProtectMapName";
const std::string kUnfoldOverrides = "Auto.FlatteningUnfoldParams";
const std::string kBorderIntersections = "BorderIntersections";
const std::string kTriangleFlips = "TriangleFlips";
const std::string kPassIndent(31, ' ');
// The islands' coordinate stamps: a layout measured again with the same stamps has the same measures.
const std::string kUVCoords = "UVCoords";
const std::string k3DCoords = "3DCoords";
// Bucket grid of the overlap search: it sets only the speed.
constexpr unsigned int kOverlapGrid = 64;
// Triangles whose finishes iterate on the pool at once: half a million-triangle pelt's pieces, so
// that they hold less than the pelt's own unfold did (all of them at once raise that run's peak).
constexpr std::size_t kFinishBudget = 600000;

std::atomic<bool> g_UnfoldTogether{true};
std::atomic<unsigned int> g_UnfoldedTogetherNB{0};
std::atomic<unsigned int> g_EarlySplitsNB{0};
std::atomic<unsigned int> g_EarlySplitTris{0};
std::atomic<bool> g_RateFromBound{true};
std::atomic<std::size_t> g_FinishBudget{0};
std::atomic<std::size_t> g_EarlySplitBudget{0};
std::atomic<std::size_t> g_SureSplitBudget{0};
std::atomic<unsigned int> g_FinishBatchesNB{0};
std::atomic<unsigned int> g_OrderAheadTris{0};
std::atomic<unsigned int> g_MeasuredNB{0};

// Per island vertex, from the island's protect array; null when the island holds none.
std::unique_ptr<std::vector<double>> ProtectValues(const CSubMesh& island, const CVal& params)
{
  if (!params.Exists(kProtectMapName))
    return nullptr;
  const std::string name = params.GetString(kProtectMapName);
  if (name.empty() || !island.Exists(name))
    return nullptr;
  auto values = std::make_unique<std::vector<double>>(island.GetDoubles(name));
  if (values->size() < island.GetVertsNB())
    throw CEx("The protect map \"" + name + "\" holds " + std::to_string(values->size()) +
              " values for an island of " + std::to_string(island.GetVertsNB()) + " vertices.");
  return values;
}

// Mean protect value at each island triangle's corners.
std::vector<double> TriangleWeights(const CSubMesh& island, const std::vector<double>& protect)
{
  std::vector<double> weights(island.GetTrisNB(), 0.0);
  for (unsigned int triSubID = 0; triSubID < island.GetTrisNB(); ++triSubID) {
    const CTriUV& tri = island.GetTri(triSubID);
    double sum = 0.0;
    for (unsigned int corner = 0; corner < 3; ++corner)
      sum += protect[island.GetVertSubIDFromGlobID(tri.GetVertID(corner))];
    weights[triSubID] = sum / 3.0;
  }
  return weights;
}

// Sum over the island's triangles of 3D area times 3D normal, and the total area.
CVector3 AreaWeightedNormal(const CSubMesh& island, double& totalArea)
{
  CVector3 sum(0.0, 0.0, 0.0);
  totalArea = 0.0;
  for (unsigned int triSubID = 0; triSubID < island.GetTrisNB(); ++triSubID) {
    const CTriUV& tri = island.GetTri(triSubID);
    const double area = tri.Area(true, false);
    sum += tri.GetNormal(true, true) * area;
    totalArea += area;
  }
  return sum;
}

// Twice the signed UV area of a triangle, positive when its corners turn counter-clockwise.
double TwiceUVArea(const CTriUV& tri)
{
  const CVector3 a = tri.GetVert(0).GetUVW();
  const CVector3 b = tri.GetVert(1).GetUVW();
  const CVector3 c = tri.GetVert(2).GetUVW();
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether every triangle of the island (fill-ins aside) turns the same way with some UV area.
bool TurnsOneWay(const CSubMesh& island)
{
  // The way triangles [first, last) turn: 1 or -1, 0 for fill-ins alone; false when they do not
  // turn one way.
  const auto way = [&island](unsigned int first, unsigned int last, int& sign) {
    sign = 0;
    for (unsigned int t = first; t < last; ++t) {
      const CTriUV& tri = island.GetTri(t);
      if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
        continue;
      const double area = TwiceUVArea(tri);
      // A crushed triangle (no area, or not a number) is no layout either.
      const int own = area > 0.0 ? 1 : (area < 0.0 ? -1 : 0);
      if (own == 0 || (sign != 0 && own != sign))
        return false;
      sign = own;
    }
    return true;
  };
  const unsigned int trisNB = island.GetTrisNB();
  // A large island's triangles in blocks on the pool (records read only: a block holding a
  // triangle whose corner cache is still to be filled is walked afterwards, on this thread), their
  // ways then met in block order.
  constexpr unsigned int kBlock = 1u << 14;
  int sign = 0;
  if (trisNB < 4 * kBlock)
    return way(0, trisNB, sign);
  const std::size_t blocks = (trisNB + kBlock - 1) / kBlock;
  std::vector<int> signs(blocks, 0);
  // Per block: 1 one way, 0 not, -1 left for this thread.
  std::vector<signed char> oneWay(blocks, 0);
  const auto walk = [&](std::size_t block) {
    return way(unsigned(block) * kBlock, std::min<unsigned int>(trisNB, unsigned(block + 1) * kBlock), signs[block])
             ? 1
             : 0;
  };
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      const unsigned int last = std::min<unsigned int>(trisNB, unsigned(block + 1) * kBlock);
      bool filled = true;
      for (unsigned int t = unsigned(block) * kBlock; t < last && filled; ++t)
        filled = island.GetTri(t).VertCacheFilled();
      oneWay[block] = filled ? static_cast<signed char>(walk(block)) : -1;
    }
  });
  for (std::size_t block = 0; block < blocks; ++block)
    if (oneWay[block] < 0)
      oneWay[block] = static_cast<signed char>(walk(block));
  for (std::size_t block = 0; block < blocks; ++block) {
    if (!oneWay[block] || (sign != 0 && signs[block] != 0 && signs[block] != sign))
      return false;
    if (signs[block] != 0)
      sign = signs[block];
  }
  return true;
}

// Whether some triangle of the island (fill-ins aside) has no UV area, or one that is not a number.
bool CrushedUVs(const CSubMesh& island)
{
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    if (!(std::abs(TwiceUVArea(tri)) > 0.0))
      return true;
  }
  return false;
}

// Writes the island's UVs as its 3D shape seen along n, `scale` UV units per 3D unit, about the
// centre of its UV box.
void ProjectAlong(CSubMesh& island, const CVector3& n, double scale)
{
  const CVector3 centre3D = island.GetBBox3D().GetCenter();
  const CVector3 centreUV = island.GetBBox().GetCenter();
  CVector3 a;
  NGeo::GetArbitraryOrthonormal(n, a);
  const CVector3 b = n.Cross(a);
  for (unsigned int vertSubID = 0; vertSubID < island.GetVertsNB(); ++vertSubID) {
    CVertexUV& vertex = island.GetVert(vertSubID);
    const CVector3 d = vertex.Get3D() - centre3D;
    vertex.SetUVWNoVersionIncrement(scale * a.Dot(d) + centreUV.x, scale * b.Dot(d) + centreUV.y, 0.0);
  }
  island.IncUVCoordsVers();
}

// Around a vertex inside the island, a layout without folds turns its corners by a full turn in UV
// whatever their 3D angles sum to: some corner is widened (or narrowed) at least by that ratio, and
// no layout gets the worst angle measure above what that corner allows.
double AngleBoundOfTurn(double angleSum)
{
  constexpr double kFullTurn = 2.0 * 3.14159265358979323846;
  if (!(angleSum > 0.0))
    return 1.0;
  const double ratio = kFullTurn / angleSum;
  // Widened corners: distortion 1 - e^(1 - ratio); narrowed ones: min(1, 1 - ratio).
  return ratio >= 1.0 ? std::exp(1.0 - ratio) : std::max(0.0, std::min(1.0, ratio));
}

}  // namespace

double CSegStepFlatten::AngleBound(const CSubMesh& island, const std::vector<double>* protect)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const unsigned int vertsNB = island.GetVertsNB();
  const unsigned int edgesNB = island.GetEdgesNB(), trisNB = island.GetTrisNB();
  // The records are read in blocks on the pool (a large island's corners each cost their angles
  // and a wait for memory) into plain arrays; the sums then run over those in triangle order, as
  // one walk would.
  constexpr unsigned int kBlock = 1u << 14;
  // Vertices on the island's border, beside a fill-in (whose UVs the unfold may leave folded) or at
  // a collapsed 3D corner (measured otherwise) bound nothing.
  std::vector<std::vector<unsigned int>> border((edgesNB + kBlock - 1) / kBlock);
  NParallel::For(border.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      const unsigned int last = std::min<unsigned int>(edgesNB, unsigned(block + 1) * kBlock);
      for (unsigned int e = unsigned(block) * kBlock; e < last; ++e) {
        const CEdgeUV& edge = island.GetEdge(e);
        bool inside = edge.GetTrisNB() == 2;
        for (unsigned int k = 0; inside && k < 2; ++k)
          inside = island.IsPolyIDOnSubMesh(mesh.GetTri(edge.GetTriID(k)).GetPolyID());
        if (!inside)
          for (unsigned int k = 0; k < 2; ++k)
            border[block].push_back(island.GetVertSubIDFromGlobID(edge.GetVertID(k)));
      }
    }
  });
  std::vector<char> excluded(vertsNB, 0);
  for (const std::vector<unsigned int>& block : border)
    for (const unsigned int v : block)
      excluded[v] = 1;
  border.clear();
  // Per corner: its 3D angle and vertex; per triangle whether it is a fill-in.
  std::vector<double> angles(3 * std::size_t(trisNB));
  std::vector<unsigned int> corners(3 * std::size_t(trisNB));
  std::vector<char> fillIns(trisNB);
  const auto read = [&](unsigned int t) {
    const CTriUV& tri = island.GetTri(t);
    const double a0 = tri.Angles(0, true), a1 = tri.Angles(1, true);
    const std::size_t at = 3 * std::size_t(t);
    angles[at] = a0;
    angles[at + 1] = a1;
    angles[at + 2] = 3.14159265358979323846 - a0 - a1;
    fillIns[t] = tri.HasProperty(CTriUV::PROPERTY_FILLIN) ? 1 : 0;
    for (unsigned int k = 0; k < 3; ++k)
      corners[at + k] = island.GetVertSubIDFromGlobID(tri.GetVertID(k));
  };
  // A triangle whose corner cache is still to be filled is read afterwards, on this thread.
  std::vector<std::vector<unsigned int>> unfilled((trisNB + kBlock - 1) / kBlock);
  NParallel::For(unfilled.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      const unsigned int last = std::min<unsigned int>(trisNB, unsigned(block + 1) * kBlock);
      for (unsigned int t = unsigned(block) * kBlock; t < last; ++t)
        if (island.GetTri(t).VertCacheFilled())
          read(t);
        else
          unfilled[block].push_back(t);
    }
  });
  for (const std::vector<unsigned int>& block : unfilled)
    for (const unsigned int t : block)
      read(t);
  std::vector<double> sums(vertsNB, 0.0);
  for (unsigned int t = 0; t < trisNB; ++t)
    for (unsigned int k = 0; k < 3; ++k) {
      const std::size_t at = 3 * std::size_t(t) + k;
      const unsigned int v = corners[at];
      sums[v] += angles[at];
      if (fillIns[t] || !(angles[at] > 0.0))
        excluded[v] = 1;
    }
  double bound = 1.0;
  for (unsigned int v = 0; v < vertsNB; ++v) {
    if (excluded[v])
      continue;
    // A protect value scales the distortion of the vertex's own corners by 1 - p.
    const double kept = protect ? 1.0 - (*protect)[v] : 1.0;
    if (!(kept >= 0.0))
      continue;
    bound = std::min(bound, 1.0 - kept * (1.0 - AngleBoundOfTurn(sums[v])));
  }
  return bound;
}

// --- construction

CSegStepFlatten::CSegStepFlatten(FLATTENING_MODES flatteningMode, BIJECTIVE_MODES bijectiveMode)
  : CSegStep("Flatten", false), m_bijectiveMode(bijectiveMode), m_flatteningMode(flatteningMode)
{
}

// The eigen-solves running beside the step; the stop scope outlives the job (members go in
// reverse order), so that a stop asked meanwhile ends them.
struct CSegStepFlatten::SEarlySolve
{
  explicit SEarlySolve(const CTalvoUV& library) : scope(library) {}
  NUnfoldStop::CScope scope;
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> job;
};

CSegStepFlatten::~CSegStepFlatten() = default;

void CSegStepFlatten::Testing::SetUnfoldTogether(bool together) { g_UnfoldTogether = together; }

unsigned int CSegStepFlatten::Testing::UnfoldedTogetherNB() { return g_UnfoldedTogetherNB; }

unsigned int CSegStepFlatten::Testing::EarlySplitsNB() { return g_EarlySplitsNB; }

void CSegStepFlatten::Testing::ResetCounters()
{
  g_UnfoldedTogetherNB = 0;
  g_EarlySplitsNB = 0;
  g_FinishBatchesNB = 0;
  g_MeasuredNB = 0;
}

unsigned int CSegStepFlatten::Testing::LayoutsMeasuredNB() { return g_MeasuredNB; }

void CSegStepFlatten::Testing::SetEarlySplitTris(unsigned int tris) { g_EarlySplitTris = tris; }

void CSegStepFlatten::Testing::SetRateFromBound(bool rate) { g_RateFromBound = rate; }

void CSegStepFlatten::Testing::SetFinishBudget(std::size_t tris) { g_FinishBudget = tris; }

void CSegStepFlatten::Testing::SetEarlySplitBudgets(std::size_t others, std::size_t sure)
{
  g_EarlySplitBudget = others;
  g_SureSplitBudget = sure;
}

void CSegStepFlatten::Testing::SetOrderAheadTris(unsigned int tris) { g_OrderAheadTris = tris; }

unsigned int CSegStepFlatten::Testing::FinishBatchesNB() { return g_FinishBatchesNB; }

// --- step operations

void CSegStepFlatten::ResetPass()
{
  for (unsigned int test = 0; test < 4; ++test) {
    m_failures[test] = 0;
    m_minima[test] = 1.0;
  }
  m_closed = 0;
  m_angleFailures = 0;
}

void CSegStepFlatten::Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& /*cutEdges*/)
{
  ResetPass();
  m_measured.clear();
  BoundIslands(mesh, params);
  FinishLayoutsFirst(mesh, params);
  // After the ratings that need no unfold: the islands they fail are sure to reach the split.
  StartEarlySplits(mesh, params);
  UnfoldFirstTogether(mesh, params);
}

void CSegStepFlatten::End(CMultiMeshUV& /*mesh*/, CVal& /*params*/)
{
  m_firstUnfolds.clear();
  m_finished.clear();
  m_bounded.clear();
  m_measured.clear();
  WaitEarlySplits();
}

void CSegStepFlatten::StartEarlySplits(CMultiMeshUV& mesh, CVal& params)
{
  WaitEarlySplits();
  const int vectors = CSegStepSplit::SpectralFirstVectors(params);
  if (!m_earlySplits || vectors <= 0 || m_loopPasses == 0)
    return;
  // The islands the pass fails without an unfold first, then the others; the largest first, in id
  // order among equals, as many as the budgets hold.
  const unsigned int leastTris = g_EarlySplitTris > 0 ? g_EarlySplitTris.load() : kEarlySplitTris;
  std::vector<unsigned int> ids;
  std::vector<bool> sure(mesh.GetSubMeshsNB(), false);
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (island.GetTrisNB() < leastTris || island.GetPolysNB() <= 2 || !Condition(island))
      continue;
    ids.push_back(islandID);
    const auto finished = m_finished.find(islandID);
    sure[islandID] = Bounded(island) || (finished != m_finished.end() && !finished->second.good) ||
                     (finished == m_finished.end() && MayRateFromLayout(island, params));
  }
  std::stable_sort(ids.begin(), ids.end(), [&](unsigned int a, unsigned int b) {
    if (sure[a] != sure[b])
      return bool(sure[a]);
    return mesh.GetSubMesh(a).GetTrisNB() > mesh.GetSubMesh(b).GetTrisNB();
  });
  const std::size_t othersBudget = g_EarlySplitBudget > 0 ? g_EarlySplitBudget.load() : kEarlySplitBudget;
  const std::size_t sureBudget = g_SureSplitBudget > 0 ? g_SureSplitBudget.load() : kSureSplitBudget;
  std::size_t tris = 0;
  bool added = false;
  const unsigned int orderTris = g_OrderAheadTris > 0 ? g_OrderAheadTris.load() : kOrderAheadTris;
  for (const unsigned int islandID : ids) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (tris + island.GetTrisNB() > (sure[islandID] ? sureBudget : othersBudget)) {
      if (island.GetTrisNB() >= orderTris) {
        m_earlySplits->Order(island);
        added = true;
      }
      continue;
    }
    tris += island.GetTrisNB();
    // Its sides too where the split is likely to go in four: an island without a layout yet, or
    // whose layout (its parent's, cut) lies far below the thresholds already.
    m_earlySplits->Add(island, island.GetTrisNB() >= CSegStepSplit::kFourWayTris &&
                                 (!island.IsFlat() || InFourOf(island, params)));
    ++g_EarlySplitsNB;
    added = true;
  }
  if (!added)
    return;
  m_earlySolve = std::make_unique<SEarlySolve>(mesh.FindParentAs<CTalvoUV>());
  CSpectralSegmentation::CBatch* splits = m_earlySplits.get();
  m_earlySolve->job = std::make_unique<NParallel::CAsync<std::function<void()>>>(
    std::function<void()>([splits, vectors] { splits->Solve(vectors); }));
}

bool CSegStepFlatten::InFourOf(const CSubMesh& island, CVal& params) const
{
  if (!CSegStepSplit::MayGoInFour(island))
    return false;
  double measures[4], thresholds[4];
  MeasuresOf(island, params, measures, thresholds);
  return CSegStepSplit::InFour(measures, thresholds);
}

void CSegStepFlatten::WaitEarlySplits()
{
  if (!m_earlySolve)
    return;
  // The job is let go before its exception, if any, reaches the caller.
  const std::unique_ptr<SEarlySolve> solve = std::move(m_earlySolve);
  if (solve->job)
    solve->job->Wait();
}

bool CSegStepFlatten::Condition(const CSubMesh& island) const { return BadQ(island) || BadOverlap(island); }

std::vector<unsigned int> CSegStepFlatten::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  switch (m_flatteningMode) {
  case FLATTENING_MODE_UNFOLD: ExecuteUnfold(island, progress, params); break;
  case FLATTENING_MODE_AVG_NORMAL: ExecuteAvgNormal(island, progress, params); break;
  case FLATTENING_MODE_BOX: ExecuteBox(island, progress, params); break;
  default: throw CEx("Flatten mode unknown");
  }
  return {};
}

std::string CSegStepFlatten::Report(bool totals) const
{
  if (totals)
    return {};
  return kPassIndent + (boost::format("\\__ Processed %-7d [SQS %-4d %-4f] [SQP %-4d %-4f] [AQS %-4d %-6f] "
                                      "[AQP %-4d %-4f] Closed %-4d ABFFAIL %-4d DESPERATEOVERLAP %-4d") %
                        GetProcessed() % m_failures[0] % m_minima[0] % m_failures[1] % m_minima[1] % m_failures[2] %
                        m_minima[2] % m_failures[3] % m_minima[3] % m_closed % m_angleFailures % m_desperateOverlaps)
                         .str();
}

// --- unfold

CRef CSegStepFlatten::UnfoldTable(CVal& params) const
{
  CRef table(VT_TABLE);
  const bool check = m_bijectiveMode == BIJECTIVE_MODE_CHECK;
  table->Add("MinAngle", CRef(0.00001));
  table->Add(kBorderIntersections, CRef(check));
  table->Add(kTriangleFlips, CRef(check));
  table->Add("StopIfZeroMix", CRef(false));
  table->Add("PreIterations", CRef(check ? 5 : 2));
  table->Add("StopIfOutOFDomain", CRef(true));
  table->Add("Mix", CRef(1.0));
  if (params.Exists(kUnfoldOverrides)) {
    const CVal& overrides = params.Get(kUnfoldOverrides);
    for (const char* key : {"DisableOptimize", "StopIfZeroMix"})
      if (overrides.Exists(key))
        table->Add(key, CRef(overrides.GetBool(key)));
    if (m_bijectiveMode == BIJECTIVE_MODE_PARAMS) {
      table->Add(kBorderIntersections, CRef(overrides.Enabled(kBorderIntersections)));
      table->Add(kTriangleFlips, CRef(overrides.Enabled(kTriangleFlips)));
    }
  }
  return table;
}

bool CSegStepFlatten::Guarded(const CVal& table)
{
  return table.GetBool(kBorderIntersections) && table.GetBool(kTriangleFlips);
}

CRef CSegStepFlatten::FreeTable(const CVal& guardedTable)
{
  CRef free(guardedTable.Clone());
  free->Add(kBorderIntersections, CRef(false));
  free->Add(kTriangleFlips, CRef(false));
  return free;
}

void CSegStepFlatten::UnfoldFirstTogether(CMultiMeshUV& mesh, CVal& params)
{
  m_firstUnfolds.clear();
  if (m_flatteningMode != FLATTENING_MODE_UNFOLD || !g_UnfoldTogether)
    return;
  // The islands Execute unfolds first with the same table: a guarded one without the keeper.
  std::vector<unsigned int> ids;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    // The layout's measures last: they cost a pass over the island.
    if (island.GetPolysNB() > 1 && Condition(island) && !m_finished.count(islandID) && !Bounded(island) &&
        !MayRateFromLayout(island, params))
      ids.push_back(islandID);
  }
  // One island alone gains nothing from a pass.
  if (ids.size() < 2)
    return;
  const CRef table = UnfoldTable(params);
  const CRef first = Guarded(*table) ? FreeTable(*table) : table;
  for (const unsigned int islandID : ids) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    SFirstUnfold& entry = m_firstUnfolds[islandID];
    entry.polysNB = island.GetPolysNB();
    entry.kept = NGeoTopo::MeshTools::ExtractCoordinates(island, false);
  }
  CProgress progress;
  CTalvoUV& library = mesh.GetSubMesh(ids.front()).FindParentAs<CTalvoUV>();
  // A stopped run drops its layouts: the unfolds may end early.
  const NUnfoldStop::CScope stopScope(library);
  std::vector<CRef> results = CTaskUnfold::UnfoldBatch(progress, library, mesh, ids, CTaskUnfoldParams(*first));
  for (std::size_t k = 0; k < ids.size(); ++k)
    m_firstUnfolds[ids[k]].result = std::move(results[k]);
  g_UnfoldedTogetherNB += unsigned(ids.size());
  if (Guarded(*table))
    SearchFirstLayouts(mesh, ids);
}

void CSegStepFlatten::SearchFirstLayouts(CMultiMeshUV& mesh, const std::vector<unsigned int>& ids)
{
  // The layouts UnfoldFree would test, in the order of ids: flattened, of more than one polygon.
  std::vector<const CSubMesh*> searched;
  std::vector<SFirstUnfold*> entries;
  for (const unsigned int islandID : ids) {
    SFirstUnfold& entry = m_firstUnfolds[islandID];
    const CRef& result = entry.result;
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (!result || island.GetPolysNB() <= 1 || result->Exists("IslandClosed") ||
        result->Exists("OutOfPreIterations") || result->Exists("Stopped") ||
        result->Exists("PositionSolveFailed") || !(result->GetDouble("MixAcheived") > 0.0))
      continue;
    if (!TurnsOneWay(island)) {
      entry.bijective = false;
      continue;
    }
    searched.push_back(&island);
    entries.push_back(&entry);
  }
  const std::vector<char> overlapping = NGeoTopo::MeshTools::HavePolygonOverlaps(searched, false, kOverlapGrid);
  for (std::size_t k = 0; k < entries.size(); ++k)
    entries[k]->bijective = overlapping[k] == 0;
}

CSegStepFlatten::SFirstUnfold* CSegStepFlatten::TakeFirstUnfold(const CSubMesh& island)
{
  const auto found = m_firstUnfolds.find(island.GetID());
  if (found == m_firstUnfolds.end() || found->second.polysNB != island.GetPolysNB())
    return nullptr;
  return &found->second;
}

void CSegStepFlatten::ExecuteUnfold(CSubMesh& island, CProgress& progress, CVal& params)
{
  progress = 0.0;
  const CRef table = UnfoldTable(params);
  const bool guarded = Guarded(*table);
  StartFromShapeIfCrushed(island);
  // An island Begin unfolded holds that layout now, not its parent's.
  SFirstUnfold* first = TakeFirstUnfold(island);
  if (!first && RatedWithoutUnfold(island, params, guarded)) {
    progress = 1.0;
    return;
  }
  const std::vector<CVector3> kept = first ? first->kept : NGeoTopo::MeshTools::ExtractCoordinates(island, false);
  CTalvoUV& library = island.FindParentAs<CTalvoUV>();
  const NUnfoldStop::CScope stopScope(library);
  // A stopped run keeps no layout, and an island a stop left in the pass that unfolded the step's
  // islands has none: either is left as it was.
  if (library.StopAsked() || (first && (!first->result || first->result->Exists("Stopped")))) {
    NGeoTopo::MeshTools::SetCoordinates(island, kept, false);
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  CRef result;
  if (guarded && UnfoldFree(island, progress, params, *table, library, result, first, kept))
    return;
  if (!result && first && !guarded)
    result = first->result;
  if (!result)
    result = CTaskUnfold::Unfold(progress, library, island, CTaskUnfoldParams(*table), CBrush());
  progress = 1.0;
  RateUnfolded(island, params, *result, kept, guarded);
}

void CSegStepFlatten::StartFromShapeIfCrushed(CSubMesh& island)
{
  // A one-polygon island skips the free unfold, and the guarded unfold keeps what it starts from:
  // start UVs crushed to a line or a point (a box side given UV = (x, y)) would stay crushed. Such
  // an island starts from its 3D shape, seen along its mean normal.
  if (island.GetPolysNB() != 1 || !island.IsOpen() || !CrushedUVs(island))
    return;
  double totalArea = 0.0;
  CVector3 n = AreaWeightedNormal(island, totalArea);
  n.NormalizeInPlace(false);
  ProjectAlong(island, n, 1.0);
}

bool CSegStepFlatten::RatedWithoutUnfold(CSubMesh& island, CVal& params, bool guarded)
{
  if (RatedFromBound(island) || RatedFromLayout(island, params)) {
    SetUniformOverlapState(island, PSTATE_BAD);
    SetUniformQ(island, PSTATE_BAD);
    return true;
  }
  return FinishedFromLayout(island, params, guarded);
}

void CSegStepFlatten::RateUnfolded(CSubMesh& island, CVal& params, const CVal& result,
                                   const std::vector<CVector3>& kept, bool guarded)
{
  if (result.Exists("Stopped") || island.FindParentAs<CTalvoUV>().StopAsked()) {
    NGeoTopo::MeshTools::SetCoordinates(island, kept, false);
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  // An island the unfold left unflattened is bad whatever its size: its UVs are no layout.
  if (result.Exists("IslandClosed")) {
    ++m_closed;
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  if (result.Exists("OutOfPreIterations")) {
    ++m_angleFailures;
    NGeoTopo::MeshTools::SetCoordinates(island, kept, false);
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  if (!(result.GetDouble("MixAcheived") > 0.0)) {
    NGeoTopo::MeshTools::SetCoordinates(island, kept, false);
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  if (island.GetPolysNB() == 1) {
    SetUniformQ(island, PSTATE_GOOD);
    return;
  }
  const PState quality = Q(island, params);
  if (guarded && !Bijective(island)) {
    // The keeper was asked for but the layout still folds or runs over itself: no rating can
    // pass it, and the overlap steps must see it.
    SetUniformOverlapState(island, PSTATE_BAD);
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  SetUniformOverlapState(island, guarded ? PSTATE_GOOD : PSTATE_UNRATED);
  SetUniformQ(island, quality);
}

bool CSegStepFlatten::UnfoldFree(CSubMesh& island, CProgress& progress, CVal& params, const CVal& guardedTable,
                                 CTalvoUV& library, CRef& unflattened, const SFirstUnfold* first,
                                 const std::vector<CVector3>& kept)
{
  // The keeper's convex start, walk and guarded finish cost several times the free unfold, and most
  // pieces of a split lie flat without them: a free layout that neither folds nor overlaps itself
  // is all the keeper could give, with less stretch. Any other layout is thrown away.
  if (island.GetPolysNB() <= 1)
    return false;
  const CRef result = first ? first->result
                            : CTaskUnfold::Unfold(progress, library, island,
                                                  CTaskUnfoldParams(*FreeTable(guardedTable)), CBrush());
  // A closed island and an angle solve out of its pre-iterations come out the same under the
  // keeper, which changes neither the topology nor the angle solve's start; a stopped unfold is
  // not run again.
  if (result->Exists("IslandClosed") || result->Exists("OutOfPreIterations") || result->Exists("Stopped")) {
    unflattened = result;
    return false;
  }
  const bool flattened = !result->Exists("PositionSolveFailed") && result->GetDouble("MixAcheived") > 0.0;
  // Begin searched the layouts it made, side by side.
  const bool bijective = flattened && (first && first->bijective ? *first->bijective : Bijective(island));
  if (bijective) {
    progress = 1.0;
    const PState quality = Q(island, params);
    SetUniformOverlapState(island, PSTATE_GOOD);
    SetUniformQ(island, quality);
    return true;
  }
  // The keeper only holds the free layout back, so it cannot pass a rating that the free one
  // fails: while the loop comes back for the island's pieces, such an island is split at once.
  // Its UVs then hold a folded layout, but the pass that splits it flattens its pieces again.
  if (flattened && GetPasses() < int(m_loopPasses)) {
    std::uint32_t failures[4];
    double minima[4];
    std::copy(m_failures, m_failures + 4, failures);
    std::copy(m_minima, m_minima + 4, minima);
    if (Q(island, params) == PSTATE_BAD) {
      progress = 1.0;
      SetUniformOverlapState(island, PSTATE_BAD);
      SetUniformQ(island, PSTATE_BAD);
      return true;
    }
    // The keeper's layout is rated instead.
    std::copy(failures, failures + 4, m_failures);
    std::copy(minima, minima + 4, m_minima);
  }
  // The guarded unfold starts from the island as it was.
  NGeoTopo::MeshTools::SetCoordinates(island, kept, false);
  return false;
}

bool CSegStepFlatten::Bijective(const CSubMesh& island)
{
  return TurnsOneWay(island) && NGeoTopo::MeshTools::PolygonOverlaps(island, false, kOverlapGrid).empty();
}

// --- projections

void CSegStepFlatten::ExecuteAvgNormal(CSubMesh& island, CProgress& progress, CVal& params)
{
  Project(island, progress, params, false);
}

void CSegStepFlatten::ExecuteBox(CSubMesh& island, CProgress& progress, CVal& params)
{
  Project(island, progress, params, true);
}

CVector3 CSegStepFlatten::BoxAxis(const CVector3& n)
{
  static const CVector3 kAxes[6] = {CVector3(1, 0, 0),  CVector3(0, 1, 0),  CVector3(0, 0, 1),
                                    CVector3(-1, 0, 0), CVector3(0, -1, 0), CVector3(0, 0, -1)};
  CVector3 best = kAxes[0];
  double bestDot = -std::numeric_limits<double>::infinity();
  // Strictly larger only: a tie keeps the earlier axis.
  for (const CVector3& axis : kAxes) {
    const double dot = axis.Dot(n);
    if (dot > bestDot) {
      bestDot = dot;
      best = axis;
    }
  }
  return best;
}

void CSegStepFlatten::Project(CSubMesh& island, CProgress& progress, CVal& params, bool box)
{
  progress = 0.0;
  if (!island.IsOpen()) {
    ++m_closed;
    SetUniformQ(island, PSTATE_BAD);
    return;
  }
  double totalArea = 0.0;
  CVector3 n = AreaWeightedNormal(island, totalArea);
  if (box) {
    if (totalArea > 0.0)
      n = n * (1.0 / totalArea);
    n = BoxAxis(n);
  } else {
    n.NormalizeInPlace(false);
  }
  double scale = std::sqrt(island.GetDouble("AreaUV") / island.GetDouble("Area3D"));
  // An island without UV area (or without 3D area) would collapse to a point or to NaN: it keeps
  // its 3D size instead.
  if (!std::isfinite(scale) || scale <= 0.0)
    scale = 1.0;
  ProjectAlong(island, n, scale);
  progress = 1.0;
  SetUniformQ(island, Q(island, params));
  SetUniformOverlapState(island, PSTATE_UNRATED);
}

// --- rating

void CSegStepFlatten::Thresholds(CVal& params, double thresholds[4])
{
  const double fallback = params.Exists(kQuality) ? params.GetDouble(kQuality) : std::numeric_limits<double>::max();
  for (unsigned int test = 0; test < 4; ++test)
    thresholds[test] = params.Exists(kTestKeys[test]) ? params.GetDouble(kTestKeys[test]) : fallback;
}

void CSegStepFlatten::Measures(const CSubMesh& island, CVal& params, double measures[4], double thresholds[4])
{
  Thresholds(params, thresholds);

  const std::unique_ptr<std::vector<double>> protect = ProtectValues(island, params);
  std::vector<double> triWeights;
  if (protect)
    triWeights = TriangleWeights(island, *protect);

  const std::vector<double> angulars = NGeoTopo::MeshTools::Angulars(island, protect.get());
  const std::vector<double> stretches = NGeoTopo::PolygonTools::Stretches(
    island.GetDoubles("TrisS"), protect ? &triWeights : nullptr, std::numeric_limits<double>::max());
  measures[0] = stretches[5];
  measures[1] = stretches[6];
  measures[2] = angulars[2];
  measures[3] = angulars[3];
}

PState CSegStepFlatten::Q(const CSubMesh& island, CVal& params)
{
  double measures[4], thresholds[4];
  Measures(island, params, measures, thresholds);
  return Rate(measures, thresholds);
}

PState CSegStepFlatten::Rate(const double measures[4], const double thresholds[4])
{
  bool good = true;
  for (unsigned int test = 0; test < 4; ++test) {
    if (measures[test] < m_minima[test])
      m_minima[test] = measures[test];
    // Written so that a measure that is not a number fails: it proves nothing about the layout.
    if (!(measures[test] >= thresholds[test])) {
      ++m_failures[test];
      good = false;
    }
  }
  return good ? PSTATE_GOOD : PSTATE_BAD;
}

bool CSegStepFlatten::RatedFromLayout(const CSubMesh& island, CVal& params)
{
  // Only while the loop brings the island's pieces back, so that every island it ends with was
  // unfolded; and only on large islands, where the unfold saved outweighs a wrong guess (an
  // island split that would have passed).
  if (GetPasses() <= 0 || GetPasses() >= int(m_loopPasses) || island.GetTrisNB() < kRatedFromLayoutTris)
    return false;
  double measures[4], thresholds[4];
  MeasuresOf(island, params, measures, thresholds);
  if (!Hopeless(measures, thresholds))
    return false;
  Rate(measures, thresholds);
  ++m_ratedFromLayout;
  return true;
}

bool CSegStepFlatten::InLoopPass() const { return GetPasses() > 0 && GetPasses() < int(m_loopPasses); }

bool CSegStepFlatten::MayFinishLayout(const CSubMesh& island, CVal& params) const
{
  // A piece's layout is its parent's unfold, cut, or its parent's finished layout: near what the
  // piece alone would take, so that the finish gets there at a share of an unfold's cost.
  // Only large pieces: a small one's unfold costs little beside the others of its pass, and gives
  // a layout nearer its lengths than the finished one.
  return m_flatteningMode == FLATTENING_MODE_UNFOLD && InLoopPass() && island.GetTrisNB() >= kRatedFromLayoutTris &&
         island.GetPolysNB() > 1 && island.IsOpen() && island.IsFlat() && !Bounded(island) &&
         !MayRateFromLayout(island, params) && TurnsOneWay(island);
}

// One island's isometric finish in a batch of FinishLayoutsFirst: set up and written back on the
// task's thread, iterated over its own arrays on the pool.
struct CSegStepFlatten::SFinishRun
{
  unsigned int islandID = 0;
  std::vector<CVector3> kept;
  std::vector<CIsomap::CGeoTri2> frames;
  std::unique_ptr<TaskOptimizeDetail::CIsomapRun> run;
  bool active = false;
};

void CSegStepFlatten::FinishLayoutsFirst(CMultiMeshUV& mesh, CVal& params)
{
  m_finished.clear();
  if (m_flatteningMode != FLATTENING_MODE_UNFOLD || !InLoopPass() || mesh.GetBool("SymPlane.Enabled"))
    return;
  const std::vector<unsigned int> ids = FinishCandidates(mesh, params);
  if (ids.empty())
    return;
  CTalvoUV& library = mesh.GetSubMesh(ids.front()).FindParentAs<CTalvoUV>();
  const NUnfoldStop::CScope stopScope(library);
  const bool guarded = Guarded(*UnfoldTable(params));
  // The finish the unfold gives its layout, without the keeper, at the island's own UV area.
  CTaskOptimizeParams optimize(VP_ADDDEFAULT);
  optimize.Add("Start", CRef(1.0));
  // A batch starts from the largest island left and takes every smaller one the budget still
  // holds: the largest runs bound the wall time, so they go side by side (a piece larger than the
  // budget alone). Each run's answer is its own, whatever its batch.
  const std::size_t budget = g_FinishBudget > 0 ? g_FinishBudget.load() : kFinishBudget;
  std::vector<bool> taken(ids.size(), false);
  std::size_t left = ids.size();
  while (left > 0) {
    if (library.StopAsked())
      return;
    std::vector<std::unique_ptr<SFinishRun>> batch;
    std::size_t tris = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const unsigned int islandTris = mesh.GetSubMesh(ids[k]).GetTrisNB();
      if (taken[k] || (!batch.empty() && tris + islandTris > budget))
        continue;
      taken[k] = true;
      --left;
      tris += islandTris;
      batch.push_back(SetUpFinish(mesh.GetSubMesh(ids[k]), optimize));
    }
    ++g_FinishBatchesNB;
    IterateFinishes(batch);
    for (auto& item : batch)
      RateFinished(mesh.GetSubMesh(item->islandID), params, *item, guarded, library);
  }
}

std::vector<unsigned int> CSegStepFlatten::FinishCandidates(const CMultiMeshUV& mesh, CVal& params) const
{
  std::vector<unsigned int> ids;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (Condition(island) && MayFinishLayout(island, params) && island.GetDouble("AreaUV") > 0.0)
      ids.push_back(islandID);
  }
  // The largest first, in id order among equals.
  std::stable_sort(ids.begin(), ids.end(), [&](unsigned int a, unsigned int b) {
    return mesh.GetSubMesh(a).GetTrisNB() > mesh.GetSubMesh(b).GetTrisNB();
  });
  return ids;
}

std::unique_ptr<CSegStepFlatten::SFinishRun> CSegStepFlatten::SetUpFinish(CSubMesh& island,
                                                                          const CTaskOptimizeParams& optimize)
{
  auto item = std::make_unique<SFinishRun>();
  item->islandID = island.GetID();
  item->kept = NGeoTopo::MeshTools::ExtractCoordinates(island, false);
  item->run = std::make_unique<TaskOptimizeDetail::CIsomapRun>(island, optimize, item->frames, nullptr, 1.0);
  item->active = item->run->Setup();
  const CDataSym::SYMTYPES symmetry = item->run->Symmetry();
  // A mirror is written by the write-back: such an island is unfolded instead.
  if (symmetry == CDataSym::SYMTYPE_SELF || symmetry == CDataSym::SYMTYPE_OTHER)
    item->active = false;
  return item;
}

void CSegStepFlatten::IterateFinishes(std::vector<std::unique_ptr<SFinishRun>>& batch)
{
  std::vector<SFinishRun*> order;
  for (auto& item : batch)
    if (item->active)
      order.push_back(item.get());
  std::stable_sort(order.begin(), order.end(),
                   [](const SFinishRun* a, const SFinishRun* b) { return a->run->TrisNB() > b->run->TrisNB(); });
  NParallel::ForEach(order.size(), [&](std::size_t k) {
    order[k]->run->Iterate(nullptr, nullptr);
    order[k]->run->AfterIterate();
  });
}

void CSegStepFlatten::RateFinished(CSubMesh& island, CVal& params, SFinishRun& item, bool guarded,
                                   const CTalvoUV& library)
{
  if (!item.active) {
    item.run.reset();
    NGeoTopo::MeshTools::SetCoordinates(island, item.kept, false);
    return;
  }
  item.run->Finish();
  const double mix = item.run->Result();
  item.run.reset();
  if (NUnfoldStop::Asked(NUnfoldStop::kIsometric) || library.StopAsked()) {
    NGeoTopo::MeshTools::SetCoordinates(island, item.kept, false);
    return;
  }
  // The finish wrote a new layout.
  m_measured.erase(item.islandID);
  double measures[4], thresholds[4];
  MeasuresOf(island, params, measures, thresholds);
  bool passes = mix > 0.0 && TurnsOneWay(island);
  bool hopeless = false;
  for (unsigned int test = 0; test < 4; ++test) {
    passes = passes && measures[test] >= thresholds[test];
    hopeless = hopeless || measures[test] < kFinishedHopelessShare * thresholds[test];
  }
  if (passes && guarded)
    passes = NGeoTopo::MeshTools::PolygonOverlaps(island, false, kOverlapGrid).empty();
  // An unfold of the piece alone lands near its finished layout: far below a threshold there, a
  // large piece would fail after the unfold too.
  if (passes || hopeless)
    m_finished[item.islandID] = SFinished{island.GetPolysNB(), passes, std::move(item.kept)};
  else
    NGeoTopo::MeshTools::SetCoordinates(island, item.kept, false);
}

bool CSegStepFlatten::FinishedFromLayout(CSubMesh& island, CVal& params, bool guarded)
{
  const auto found = m_finished.find(island.GetID());
  if (found == m_finished.end() || found->second.polysNB != island.GetPolysNB())
    return false;
  const bool good = found->second.good;
  if (island.FindParentAs<CTalvoUV>().StopAsked()) {
    // A stopped run keeps no layout.
    NGeoTopo::MeshTools::SetCoordinates(island, found->second.kept, false);
    m_finished.erase(found);
    SetUniformQ(island, PSTATE_BAD);
    return true;
  }
  m_finished.erase(found);
  double measures[4], thresholds[4];
  MeasuresOf(island, params, measures, thresholds);
  if (Rate(measures, thresholds) != (good ? PSTATE_GOOD : PSTATE_BAD))
    JIX_CODE_EX("A finished layout no longer has the rating it was found with.");
  ++m_finishedFromLayout;
  if (!good) {
    SetUniformOverlapState(island, PSTATE_BAD);
    SetUniformQ(island, PSTATE_BAD);
    return true;
  }
  SetUniformOverlapState(island, guarded ? PSTATE_GOOD : PSTATE_UNRATED);
  SetUniformQ(island, PSTATE_GOOD);
  return true;
}

void CSegStepFlatten::BoundIslands(CMultiMeshUV& mesh, CVal& params)
{
  m_bounded.clear();
  // The loop's last pass unfolds every island it ends with.
  if (m_flatteningMode != FLATTENING_MODE_UNFOLD || !InLoopPass() || !g_RateFromBound)
    return;
  double thresholds[4];
  Thresholds(params, thresholds);
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    if (island.GetPolysNB() <= 1 || !Condition(island))
      continue;
    const std::unique_ptr<std::vector<double>> protect = ProtectValues(island, params);
    const double bound = AngleBound(island, protect.get());
    // A bound below the threshold fails the worst-angle test of any layout the unfold can give; a
    // layout that folds or overlaps itself is split as well, by its overlap state. Only a vertex
    // bounds it: a threshold above every measure is left to the unfold's roads.
    if (bound < 1.0 && bound < thresholds[2] * (1.0 - kBoundMargin))
      m_bounded[islandID] = SBounded{island.GetPolysNB(), bound};
  }
}

bool CSegStepFlatten::Bounded(const CSubMesh& island) const
{
  const auto found = m_bounded.find(island.GetID());
  return found != m_bounded.end() && found->second.polysNB == island.GetPolysNB();
}

bool CSegStepFlatten::RatedFromBound(const CSubMesh& island)
{
  const auto found = m_bounded.find(island.GetID());
  if (found == m_bounded.end() || found->second.polysNB != island.GetPolysNB())
    return false;
  ++m_failures[2];
  m_minima[2] = std::min(m_minima[2], found->second.bound);
  ++m_ratedFromBound;
  m_bounded.erase(found);
  return true;
}

bool CSegStepFlatten::Hopeless(const double measures[4], const double thresholds[4])
{
  // The island's layout is its parent's, cut: an unfold of the island alone eases its stretch and
  // angles, but not from a spread or a worst angle this far below the threshold.
  return measures[0] < kHopelessShare * thresholds[0] || measures[2] < kHopelessShare * thresholds[2];
}

bool CSegStepFlatten::MayRateFromLayout(const CSubMesh& island, CVal& params) const
{
  if (GetPasses() <= 0 || GetPasses() >= int(m_loopPasses) || island.GetTrisNB() < kRatedFromLayoutTris)
    return false;
  double measures[4], thresholds[4];
  MeasuresOf(island, params, measures, thresholds);
  return Hopeless(measures, thresholds);
}

void CSegStepFlatten::MeasuresOf(const CSubMesh& island, CVal& params, double measures[4], double thresholds[4]) const
{
  const CVersion uv = island.Get(kUVCoords).GetVersion(), shape = island.Get(k3DCoords).GetVersion();
  const auto found = m_measured.find(island.GetID());
  if (found != m_measured.end() && found->second.polysNB == island.GetPolysNB() && found->second.uv == uv &&
      found->second.shape == shape) {
    std::copy(found->second.measures, found->second.measures + 4, measures);
    std::copy(found->second.thresholds, found->second.thresholds + 4, thresholds);
    return;
  }
  Measures(island, params, measures, thresholds);
  ++g_MeasuredNB;
  SMeasured& entry = m_measured.insert_or_assign(island.GetID(), SMeasured{island.GetPolysNB(), uv, shape}).first->second;
  std::copy(measures, measures + 4, entry.measures);
  std::copy(thresholds, thresholds + 4, entry.thresholds);
}

}
