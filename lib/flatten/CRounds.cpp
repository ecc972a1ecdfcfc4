#include "lib/flatten/CRounds.h"

#include "lib/flatten/CTaskUnfoldDetail.h"
#include "lib/flatten/NUnfoldStop.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NUntangle.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>

// The rounds of an island, on any thread over the arrays gathered for them: the angle solve and
// its rounds of eased chains, the Tutte starts, the keeper's walk and the relaxes after it, and the
// whole relax started ahead beside them.
namespace NJIX {

using namespace NUntangle;

namespace TaskUnfoldDetail {

// Chains of border vertices whose turning made the border cross itself nearby: sides at most this
// many apart along their loop. On a large island a chain reaches as far as its loop goes: there
// the relaxes after the walk seldom mend what the angles leave (a whole relax is beyond its work
// budget or starts crushed), and a hole's lips lying over each other far apart along it are only
// eased by their own chain (nefertiti-1m's island 4: a hole of 354 sides crossing itself, left
// overlapping with the reach of the smaller islands).
constexpr unsigned int kChainReach = 32;
// Angle (radians) taken off a crossing chain's total at the first round, beyond the half turn;
// each further round takes one more.
constexpr double kChainMargin = 0.2;
constexpr unsigned int kChainRounds = 8;
// Below this fraction of the walk from the convex start, the angles' own layout is taken instead.
constexpr double kStuckMix = 0.5;
// ... and only when the stalled walk's stretch exceeds the solution's by this factor: a milder
// start is left to the isometric loop, which keeps it free of crossings.
constexpr double kStuckStretch = 2.0;
// How much more stretched than the crossed layout the whole relax of an island that lies flat
// nowhere near its lengths may come out, and still be taken over it.
constexpr double kFarStretchSlack = 1.25;
// A round of eased chains is kept only while its layout's stretch stays within this factor of
// the first layout's.
constexpr double kChainStretch = 1.1;
// Vertices from which an island counts as large for the rounds of eased chains.
constexpr unsigned int kLargeIsland = 20000;
constexpr unsigned int kLargeChainRounds = 3;
// Rounds in a row too stretched to be kept that end the rounds; on a large island the first such
// round ends them: the next would start from its angles, eased too far, and cost a full solve.
constexpr unsigned int kBlownRounds = 2;
constexpr unsigned int kLargeBlownRounds = 1;
// Share of a hole-filled copy's fill triangles turned over in the island's own layout from which
// the copy is not tried.
constexpr double kTurnedFill = 0.1;
// Steps of a round after the first, which starts from the last round's angles: only the chains'
// totals changed, and the steps from the estimate would go the same way again.
constexpr unsigned int kWarmSteps = 2;

// Border chains for the angle solve. marked (one entry per border position of loops) gathers the
// positions between every pair of sides of one loop that cross at x, at most kChainReach apart
// (any distance on a large island);
// the chains are the runs of marked positions. A run holding a crossing of this round has its
// turn eased; the others keep their sum. Returns whether a new crossing was found; pairsNB gets
// the number of crossing pairs, far ones and those between loops included.
bool CrossingChains(const NBijectiveKeeper::CBorderLoops& loops, const CFVector& x, double threshold,
                    const std::vector<double>& sums, unsigned int round, bool large, std::vector<bool>& marked,
                    std::vector<CABF::CBorderSum>& chains, unsigned int& pairsNB)
{
  const unsigned int reach = large ? std::numeric_limits<unsigned int>::max() : kChainReach;
  NBijectiveKeeper::CPairSet pairs;
  pairsNB = NBijectiveKeeper::BorderIntersection(loops, x, pairs, threshold);
  std::vector<bool> fresh(loops.SidesNB(), false);
  bool found = false;
  for (const auto& [a, b] : pairs) {
    const unsigned int loop = loops.LoopOf(a);
    if (loops.LoopOf(b) != loop)
      continue;
    const unsigned int first = loops.loopStart[loop];
    const unsigned int size = loops.loopStart[loop + 1] - first;
    const unsigned int s = std::min(a, b) - first, t = std::max(a, b) - first;
    const unsigned int forward = t - s;
    const unsigned int apart = std::min(forward, size - forward);
    if (apart > reach)
      continue;
    // The vertices between the two sides along the shorter way.
    const unsigned int from = forward <= size - forward ? s + 1 : t + 1;
    for (unsigned int k = 0; k < apart; ++k) {
      const unsigned int position = first + (from + k) % size;
      marked[position] = true;
      fresh[position] = true;
    }
    found = true;
  }
  if (!found)
    return false;
  chains.clear();
  for (unsigned int loop = 0; loop + 1 < loops.loopStart.size(); ++loop) {
    const unsigned int first = loops.loopStart[loop];
    const unsigned int size = loops.loopStart[loop + 1] - first;
    unsigned int begin = 0;
    while (begin < size && marked[first + begin])
      ++begin;
    if (begin == size)
      continue; // a whole loop is no chain
    for (unsigned int k = 1; k <= size; ++k) {
      const unsigned int p = first + (begin + k) % size;
      if (!marked[p])
        continue;
      CABF::CBorderSum chain;
      bool crossing = false;
      double sum = 0.0;
      unsigned int q = p;
      while (marked[q]) {
        chain.verts.push_back(loops.verts[q]);
        sum += sums[loops.verts[q]];
        crossing = crossing || fresh[q];
        q = first + (q - first + 1) % size;
        ++k;
      }
      const double halfTurn = double(chain.verts.size() + 1) * std::numbers::pi;
      chain.target = crossing ? std::min(sum, halfTurn) - kChainMargin * (round + 1) : sum;
      chains.push_back(std::move(chain));
    }
  }
  return true;
}

// The keeper's modes of AnglesToPos's walk from the convex start.
unsigned int KeeperModes(const CTaskUnfoldParams& params)
{
  unsigned int modes = NBijectiveKeeper::BIJKEEPER_KEEP_SCANNING;
  if (params.Enabled("TriangleFlips"))
    modes |= NBijectiveKeeper::BIJKEEPER_TRIANGLE_FLIPS;
  if (params.Enabled("BorderIntersections"))
    modes |= NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS;
  return modes;
}

// A convex start (on the unit circle) scaled to a disc of area A.
void ScaleToDisc(double A, CFVector& convex)
{
  const double disc = std::sqrt(A / std::numbers::pi);
  for (double& c : convex)
    c *= disc;
}

// AnglesToPos's steps from the convex start. The solution x scaled to the island's UV area,
// centred and turned to best match the start; the start scaled to a disc of that area.
// Over the island's triangle corners, n vertices and UV area A: reads no mesh record.
CFVector FacedToStart(const std::vector<std::array<std::uint32_t, 3>>& corners, unsigned int n, double A,
                      const CFVector& x, CFVector& convex)
{
  CFVector xs(2 * n);
  for (unsigned int i = 0; i < 2 * n; ++i)
    xs[i] = x[i];
  const double a = CIsomap::ComputeArea(corners, xs);
  const double s = std::sqrt(A / (a > kTiny ? a : 1.0));
  double minU = std::numeric_limits<double>::max(), maxU = -minU, minV = minU, maxV = -minU;
  for (unsigned int v = 0; v < n; ++v) {
    minU = std::min(minU, xs[2 * v]);
    maxU = std::max(maxU, xs[2 * v]);
    minV = std::min(minV, xs[2 * v + 1]);
    maxV = std::max(maxV, xs[2 * v + 1]);
  }
  const double cu = 0.5 * (minU + maxU), cv = 0.5 * (minV + maxV);
  for (unsigned int v = 0; v < n; ++v) {
    xs[2 * v] = (xs[2 * v] - cu) * s;
    xs[2 * v + 1] = (xs[2 * v + 1] - cv) * s;
  }
  ScaleToDisc(A, convex);
  // The keeper walks the straight path from the convex start to the solution: turned as the
  // solve left it, the path would fold the island on its way (the blend of two layouts turned
  // against each other shrinks and flips), so the solution first takes the rotation that best
  // matches the start. The placement is restored afterwards anyway.
  double dot = 0.0, cross = 0.0;
  for (unsigned int v = 0; v < n; ++v) {
    dot += xs[2 * v] * convex[2 * v] + xs[2 * v + 1] * convex[2 * v + 1];
    cross += xs[2 * v] * convex[2 * v + 1] - xs[2 * v + 1] * convex[2 * v];
  }
  const double norm = std::hypot(dot, cross);
  if (norm > kTiny) {
    const double c = dot / norm, sn = cross / norm;
    for (unsigned int v = 0; v < n; ++v) {
      const double u = xs[2 * v], w = xs[2 * v + 1];
      xs[2 * v] = c * u - sn * w;
      xs[2 * v + 1] = sn * u + c * w;
    }
  }
  return xs;
}

// Whether the island's hole-filled copy cannot give a layout to keep over the island's own x.
// With flips watched, the copy's layouts keep every fill triangle unfolded (its keeper walks from
// its Tutte start, its finish keeps flips), so where many of them are turned over in the island's
// own layout, which is near its lengths, the holes' own shapes cannot hold the fill: the copy can
// only bend the island far from its lengths around them (nefertiti-1m's islands 4 and 13: 17 % and
// 28 % of the fill turned; their copies ended at L2 2.2e10 and 2.6e5 after 4.3 and 3.0 s).
bool CopyCannotWin(const CSubMesh& island, const CTaskUnfoldParams& params, const CFVector& x)
{
  return params.Enabled("TriangleFlips") && NHoledLayout::TurnedFillShare(island, x) >= kTurnedFill;
}

// The maps a hole-filled copy takes along.
std::vector<std::string> FillMapNames(const CTaskUnfoldParams& params)
{
  std::vector<std::string> mapNames;
  if (params.Exists("PinMapName"))
    mapNames.push_back(params.GetString("PinMapName"));
  mapNames.emplace_back("Density");
  return mapNames;
}

// Whether AnglesToPos may start the keeper from the island's own Tutte layout: a disc (an island
// with holes starts from its hole-filled copy), complete, with flips or crossings watched. Pins
// are counted only there: a start solved for a pinned island goes unused.
bool NeedsOwnConvexStart(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return (params.Enabled("TriangleFlips") || params.Enabled("BorderIntersections")) && island.GetVertsNB() > 3 &&
         island.GetStartFrontierEdgeSubIDs().size() < 2 && island.IsComplete();
}


// Whether AnglesToPos may start the keeper of an island with holes from its hole-filled copy's
// Tutte layout (complete, flips or crossings watched).
bool NeedsFilledConvexStart(const CSubMesh& island, const CTaskUnfoldParams& params)
{
  return (params.Enabled("TriangleFlips") || params.Enabled("BorderIntersections")) && island.GetVertsNB() > 3 &&
         island.GetStartFrontierEdgeSubIDs().size() >= 2 && island.IsComplete();
}

// The filled start of the rounds' island (its hole-filled copy's Tutte start), or none where the
// island does not answer for its copy or the copy is large.
void GatherFilledStart(const CSubMesh& island, CRounds& rounds)
{
  const bool gathered = rounds.chainRounds ? GatherFilledConvexOf(island, rounds.shape.corners, *rounds.filledStart)
                                           : CTaskUnfold::GatherFilledConvex(island, *rounds.filledStart);
  if (!gathered || rounds.filledStart->corners.size() >= kTrimTris)
    rounds.filledStart.reset();
}

// GatherFilledStart of rounds handed over without it; the rounds learn of it also when it threw.
void GatherFilledLater(const CSubMesh& island, CRounds& rounds)
{
  if (!rounds.filledLater)
    return;
  const auto tell = [&] {
    const std::lock_guard<std::mutex> lock(rounds.filledLater->mutex);
    rounds.filledLater->done = true;
    rounds.filledLater->ready.notify_all();
  };
  try {
    GatherFilledStart(island, rounds);
  } catch (...) {
    rounds.filledStart.reset();
    tell();
    throw;
  }
  tell();
}

}

CHoledRelaxAhead::CHoledRelaxAhead(const CSubMesh& island, double minAngle)
  : m_Corners(CIsomap::TriCorners(island)), m_Points(island.GetVertsNB()), m_Walk(NHoledLayout::GatherRelax(island, minAngle))
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    m_Points[v] = island.GetVert(v).Get3D();
  m_Job.emplace([this] {
    m_System = NHoledLayout::RelaxSystem(m_Walk, unsigned(m_Points.size()));
    m_Walk = NHoledLayout::CRelaxWalk();
  });
}

CTaskUnfold::CFinishAhead::CFinishAhead(const CSubMesh& island, const CTaskOptimizeParams& finish)
  : m_Data(std::make_unique<CTaskOptimize::CSolveCache::CData>())
{
  m_Data->Fit(island, finish.GetDouble("MinAngle"), finish.Enabled("FillHoles"), finish.Enabled("BorderIntersections"),
              finish.GetDouble("RoomSpace"));
  CTaskOptimize::CSolveCache::CData* data = m_Data.get();
  m_Job.emplace([data] {
    data->CompleteTerms();
    data->orderAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>(
      [data] { data->order = TaskOptimizeDetail::CouplingOrder(data->terms); });
  });
}

std::unique_ptr<CTaskOptimize::CSolveCache::CData> CTaskUnfold::CFinishAhead::Take()
{
  m_Job->Wait();
  m_Job.reset();
  return std::move(m_Data);
}

namespace TaskUnfoldDetail {

// NHoledLayout::Relax of the island's layout x, over the shape and points its rounds kept when
// they did, else over those gathered with its system made ahead (the same corners and points it
// would read).
void RelaxHoled(const CSubMesh& island, double minAngle, const CRounds& rounds, CFVector& x)
{
  const bool kept = rounds.keptShape.corners.size() == island.GetTrisNB() && rounds.keptPoints.size() == island.GetVertsNB();
  CHoledRelaxAhead* const ahead = rounds.holedSystem.get();
  if (!kept && ahead == nullptr) {
    NHoledLayout::Relax(island, minAngle, NHoledLayout::kRelaxIterations, x);
    return;
  }
  const std::vector<std::array<std::uint32_t, 3>>& corners = kept ? rounds.keptShape.corners : ahead->Corners();
  const std::vector<CVector3>& points = kept ? rounds.keptPoints : ahead->Points();
  if (points.size() < 3 || !NHoledLayout::WorthRelaxing(corners, points, x))
    return;
  if (ahead != nullptr) {
    ++g_HoledRelaxesAhead;
    NHoledLayout::Relax(corners, points, ahead->System(), NHoledLayout::kRelaxIterations, x);
  } else {
    NHoledLayout::Relax(corners, points, NHoledLayout::GatherRelax(island, minAngle), NHoledLayout::kRelaxIterations, x);
  }
}

// The rounds' wait for a filled start gathered after they were handed over.
void WaitFilledStart(CRounds& rounds)
{
  if (!rounds.filledLater)
    return;
  std::unique_lock<std::mutex> lock(rounds.filledLater->mutex);
  rounds.filledLater->ready.wait(lock, [&] { return rounds.filledLater->done; });
}

// warmStart: the rounds after the first start from the last round's angles. Not on a hole-filled
// copy, whose fill angles, far from flat, leave the domain at every step: its rounds keep their
// own course.
// pooled: the rounds run on the pool, where the keeper's walk is taken with them (rounds run on the
// task's thread leave it to AnglesToPos, after their arrays are gone).
// The convex starts the rounds' walk may start from: the hole-filled copy's (a pooled island's,
// maybe gathered later) and the island's own.
void GatherStarts(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds, bool pooled)
{
  if (pooled && NeedsFilledConvexStart(island, params)) {
    rounds.filledStart.emplace();
    // Gathered later only beside a chain of rounds (whose gathered corners it reads).
    if (!rounds.chainRounds)
      rounds.filledLater.reset();
    if (!rounds.filledLater)
      GatherFilledStart(island, rounds);
    rounds.keepCorners = true;
  } else {
    rounds.filledLater.reset();
  }
  if (NeedsOwnConvexStart(island, params)) {
    rounds.convexStart.emplace();
    // The corners read once for both.
    if (rounds.chainRounds)
      GatherConvexOpen(island, *rounds.convexStart, rounds.shape.corners);
    else
      CTaskUnfold::GatherConvex(island, *rounds.convexStart);
  }
}

// What a pooled island's walk and the steps after it read, when they run with its rounds.
// AnglesToPos walks from the convex start only without a fully pinned vertex. A mirrored island's
// UVs (and area) may be written by its mirror's placement after this gather.
void GatherWalkWithRounds(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds,
                          CDataSym::SYMTYPES symmetry)
{
  if (!(rounds.convexStart || rounds.filledStart) || rounds.ct->pinnedVertsNB != 0 ||
      symmetry == CDataSym::SYMTYPE_SELF || symmetry == CDataSym::SYMTYPE_OTHER)
    return;
  rounds.walkWithRounds = true;
  rounds.areaUV = island.GetDouble("AreaUV");
  rounds.keeperModes = KeeperModes(params);
  // The manager is collected as IsFree collects it.
  const bool free = NHoledLayout::IsFree(island, *rounds.ct);
  rounds.holedFree = !rounds.convexStart && free;
  rounds.relaxWithRounds = params.Enabled("BorderIntersections") && free && !NHoledLayout::HasFillIn(island);
  if (rounds.holedFree)
    rounds.holedRelax.emplace(NHoledLayout::GatherRelax(island, rounds.minAngle));
  // Read for every island whose walk may stall: the steps after it need the graph at once.
  if (rounds.relaxWithRounds)
    rounds.untangle.emplace(UntangleGraphOf(island));
}

void GatherPoints(const CSubMesh& island, CRounds& rounds)
{
  const unsigned int n = island.GetVertsNB();
  rounds.points3D.resize(n);
  rounds.uvs.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVertexUV& vertex = island.GetVert(v);
    rounds.points3D[v] = vertex.Get3D();
    rounds.uvs[2 * v] = vertex.GetUVW().x;
    rounds.uvs[2 * v + 1] = vertex.GetUVW().y;
  }
}

// What the position solve of a pooled island reads, when it runs with the rounds: the island
// watches neither flips nor crossings (its guess is its UVs, no convex start), has no mirror (whose
// placement may write its UVs after this gather) and is no hole-filled copy.
void GatherPositions(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds)
{
  const CDataSym::SYMTYPES symmetry = SymmetryOf(island);
  if (rounds.preIterations == 0 || params.Enabled("TriangleFlips") || params.Enabled("BorderIntersections") ||
      symmetry == CDataSym::SYMTYPE_SELF || symmetry == CDataSym::SYMTYPE_OTHER ||
      dynamic_cast<const CSubMeshPropSet*>(&island) != nullptr)
    return;
  rounds.positionsWithRounds = true;
  rounds.positionCt = std::make_unique<CCtMan>();
  const std::string pinMap =
    params.Exists("PinMapName") && island.IsFlat() ? params.GetString("PinMapName") : std::string();
  rounds.positionCt->Collect(island, symmetry, pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  rounds.positionCt->Regularize(1e-6, 0, false);
  rounds.positionCorners = CIsomap::TriCorners(island);
  const unsigned int n = island.GetVertsNB();
  rounds.positionGuess.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    const CVector3& uvw = island.GetVert(v).GetUVW();
    rounds.positionGuess[2 * v] = uvw.x;
    rounds.positionGuess[2 * v + 1] = uvw.y;
  }
}

NPositionSolve::CHeldFactor& PositionFactor(CRounds& rounds);

// The position solve gathered by GatherPositions, on the first round's angles: kept as the
// solved layout when it solved without a NaN, else left to the task's thread, which meets the
// same failure and reports it.
void SolvePositionsWithRounds(CRounds& rounds)
{
  const CStageTimer timer(2);
  const auto n = unsigned(rounds.positionGuess.Size() / 2);
  CFVector x = std::move(rounds.positionGuess);
  // The analysis set up ahead is the one this solve would find: the same pattern in the same
  // (CHOLMOD's own) order, so the same bits.
  NPositionSolve::CHeldFactor* held = nullptr;
  if (rounds.positionFactor) {
    rounds.positionAhead.reset();
    if (!rounds.positionAheadFailed)
      ++g_PositionsAhead;
    held = &PositionFactor(rounds);
  }
  const int code =
    SolvePositionSystem(rounds.positionCorners, n, rounds.minAngle, rounds.angles, *rounds.positionCt, x, held);
  if (code == NSparseDirect::kSolved && !HasNaN(x, 2 * n)) {
    rounds.solved = std::move(x);
    rounds.haveSolved = true;
    ++g_PositionsWithRounds;
  }
}

void GatherRounds(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds, bool warmStart,
                  bool pooled)
{
  rounds.preIterations = unsigned(std::max(0, params.GetInt("PreIterations")));
  rounds.stopIfOutOfDomain = params.Enabled("StopIfOutOFDomain");
  rounds.minAngle = params.GetDouble("MinAngle");
  if (rounds.preIterations > 0) {
    if (rounds.ahead == nullptr || !rounds.ahead->SolverAsked())
      rounds.solverInput.emplace(island);
    rounds.warmSteps = warmStart ? kWarmSteps : 0;
  }
  rounds.chainRounds = params.Enabled("BorderIntersections") &&
                       dynamic_cast<const CSubMeshPropSet*>(&island) == nullptr && rounds.preIterations > 0;
  if (rounds.chainRounds)
    rounds.shape = rounds.corners.size() == island.GetTrisNB()
                     ? NBijectiveKeeper::KeeperShape(island, std::move(rounds.corners), params.GetDouble("RoomSpace"))
                     : NBijectiveKeeper::KeeperShape(island, params.GetDouble("RoomSpace"));
  rounds.corners = {};
  GatherStarts(island, params, rounds, pooled);
  if (!rounds.chainRounds) {
    if (pooled)
      GatherPositions(island, params, rounds);
    return;
  }
  rounds.large = island.GetVertsNB() >= kLargeIsland;
  rounds.roomSpace = params.GetDouble("RoomSpace");
  rounds.ct = std::make_unique<CCtMan>();
  const std::string pinMap =
    params.Exists("PinMapName") && island.IsFlat() ? params.GetString("PinMapName") : std::string();
  const CDataSym::SYMTYPES symmetry = SymmetryOf(island);
  rounds.ct->Collect(island, symmetry, pinMap, PRIMTYPE_DEFAULT, !params.Enabled("FreeSelectionBorders"), 1.0);
  if (!pooled)
    rounds.free = NHoledLayout::IsFree(island, *rounds.ct);
  if (pooled)
    GatherWalkWithRounds(island, params, rounds, symmetry);
  rounds.ct->Regularize(1e-6, 0, false);
  GatherPoints(island, rounds);
}

// SolveAnglePositions over the gathered arrays.
int SolveRoundPositions(const CRounds& rounds, const CFVector& angles, CFVector& x, NPositionSolve::CHeldFactor& factor)
{
  const auto n = unsigned(rounds.points3D.size());
  x = rounds.uvs;
  const std::vector<int>& order = rounds.solver->VertexOrder();
  const int code = SolvePositionSystem(rounds.shape.corners, n, rounds.minAngle, angles, *rounds.ct, x, &factor,
                                       order.empty() ? nullptr : &order);
  return code == NSparseDirect::kSolved && HasNaN(x, 2 * n) ? NSparseDirect::kFailed : code;
}

// CIsomap::L2Stretch over the gathered arrays, the same sums in the same order.
double RoundStretch(const CRounds& rounds, const CFVector& x)
{
  return CIsomap::L2Stretch(rounds.shape.corners, rounds.points3D, x);
}


// The steps after the keeper's walk from the convex start to the solution xs, which reached mix
// and left positions, over the island's gathered arrays; untangle is Untangle of the island, free
// whether its layout is free (NHoledLayout::IsFree) and not a hole-filled copy's.
CAfterWalk AfterWalk(const CLayoutTests& tests, const std::function<bool(CFVector&)>& untangle, bool crossings,
                     bool free, CFVector& xs, const CFVector& convex, CFVector& positions, double mix,
                     const std::vector<int>* vertexOrder, CWholeAhead* wholeAhead)
{
  CAfterWalk after;
  after.mix = mix;
  // A layout whose border still crosses itself cannot be reached, and a walk that stopped near
  // the convex start may leave the island crowded into a few of its triangles (stretch in the
  // millions on large islands, which the isometric loop cannot undo under the keeper). When it
  // did, the solution itself, if it has no flipped triangle, is the better layout: true to the
  // angles everywhere, its only fault the few crossings the keeper keeps from growing.
  // A few flipped triangles of the solution are laid out again around them first.
  // The stretch of positions, once known (each is a pass over the triangles).
  std::optional<double> stretch;
  if (mix < kStuckMix && untangle(xs)) {
    const double solutionStretch = tests.Stretch(xs);
    if (!(tests.Stretch(positions) <= kStuckStretch * solutionStretch)) {
      positions = xs;
      after.mix = 1.0;
      stretch = solutionStretch;
    }
  }
  // A layout left crushed into a few of its triangles (a nearly closed surface opened by short
  // seams lies flat with its area piled up in a corner) is relaxed without letting any triangle
  // collapse: the isometric loop's steps would fold the crushed triangles at any fraction. Not
  // on a hole-filled copy, whose fill would take the relaxed area.
  if ((stretch ? *stretch : tests.Stretch(positions)) > NInjectiveRelax::kCrushedStretch && tests.Flipped(positions) == 0 &&
      free) {
    // The relax needs every triangle of positive area; failing that, it starts from the convex
    // start, where every triangle has some. With crossings watched it first keeps the border
    // from crossing itself anew; a layout still crushed then is relaxed freely: the surface
    // cannot lie flat both uncrushed and without overlap through such seams.
    const NInjectiveRelax::CRelaxInput input = tests.Input();
    const auto relax = [&](CFVector& y) {
      CFVector kept = y;
      unsigned int steps = 0;
      if (crossings) {
        steps = NInjectiveRelax::Minimise(input, kept, NInjectiveRelax::kIterations, true);
        if (steps > 0 && !(tests.Stretch(kept) > NInjectiveRelax::kCrushedStretch)) {
          y = kept;
          return steps;
        }
      }
      return NInjectiveRelax::Minimise(input, y, NInjectiveRelax::kIterations, false) + steps;
    };
    if (relax(positions) == 0) {
      CFVector start = convex;
      if (relax(start) > 0 && tests.Stretch(start) < tests.Stretch(positions))
        positions = start;
    }
  }
  // A layout whose border still crosses itself (arms folded over each other along slit-like
  // holes) is laid out again from the convex start, its border kept from crossing.
  if (crossings && free && tests.Flipped(positions) == 0 && tests.Crosses(positions)) {
    after.crossed = positions;
    after.relaxed = RelaxWithoutCrossings(tests, convex, positions, vertexOrder, wholeAhead);
  }
  return after;
}


// The steps after a walk that stalled or left the layout crushed, taken with the rounds where the
// island's layout is free.
void FinishWithRounds(const CRounds& rounds, CWalk& walk)
{
  if (!rounds.untangle || !rounds.relaxWithRounds)
    return;
  const CStageTimer timer(4);
  const auto untangle = [&](CFVector& x) { return Untangle(*rounds.untangle, rounds.shape.corners, x); };
  CAfterWalk after = AfterWalk(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D}, untangle,
                               true, true, walk.xs, walk.convex, walk.positions, walk.mix, &rounds.vertexOrder,
                               rounds.wholeAhead.get());
  walk.mix = after.mix;
  walk.relaxed = after.relaxed;
  walk.crossed = std::move(after.crossed);
  walk.finished = true;
}

// A walk whose layout crosses, relaxed with the rounds on the pool: the relaxes of different islands
// run side by side, each reading its gathered arrays only.
void RelaxWithRounds(const CRounds& rounds, CWalk& walk)
{
  if (!rounds.relaxWithRounds || !walk.crosses)
    return;
  const CStageTimer timer(4);
  walk.crossed = walk.positions;
  walk.relaxed = RelaxWithoutCrossings(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                       walk.convex, walk.positions, &rounds.vertexOrder, rounds.wholeAhead.get());
}

// AnglesToPos's walk from the convex start to the kept round's layout, over the gathered arrays,
// and the tests the steps after it make of the layout reached (the same answers as the island's).
void WalkWithRounds(CRounds& rounds)
{
  const auto n = unsigned(rounds.points3D.size());
  const bool haveStart = rounds.haveConvex || rounds.haveFilledConvex;
  const CFVector& start = rounds.haveConvex ? rounds.convex : rounds.filledConvex;
  if (!rounds.walkWithRounds || !rounds.haveSolved || !haveStart || start.Size() == 0 || HasNaN(rounds.solved, 2 * n))
    return;
  // A layout with holes is brought to its lengths first, as UnfoldDisk does before the walk.
  if (rounds.holedFree && NHoledLayout::WorthRelaxing(rounds.shape.corners, rounds.points3D, rounds.solved)) {
    if (!rounds.holedRelax)
      return;
    const CStageTimer timer(2);
    NHoledLayout::Relax(rounds.shape.corners, rounds.points3D, *rounds.holedRelax, NHoledLayout::kRelaxIterations,
                        rounds.solved);
  }
  CWalk& walk = rounds.walk.emplace();
  walk.convex = start;
  walk.xs = FacedToStart(rounds.shape.corners, n, rounds.areaUV, rounds.solved, walk.convex);
  {
    const CStageTimer timer(4);
    NBijectiveKeeper::CGroupList groups;
    walk.mix = NBijectiveKeeper::BijectiveKeeper(rounds.shape, walk.positions, walk.xs, walk.convex, groups,
                                                 NBijectiveKeeper::CPairSet(), rounds.roomSpace,
                                                 NBijectiveKeeper::CFlipSet(), rounds.keeperModes);
  }
  walk.ct = std::move(rounds.ct);
  walk.checked = !(walk.mix < kStuckMix) && !(RoundStretch(rounds, walk.positions) > NInjectiveRelax::kCrushedStretch);
  if (!walk.checked) {
    FinishWithRounds(rounds, walk);
    return;
  }
  walk.flipped = CIsomap::FlippedNB(rounds.shape.corners, walk.positions);
  walk.crosses = walk.flipped == 0 && (rounds.keeperModes & NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS) != 0 &&
                 NInjectiveRelax::Crosses(rounds.shape.corners, rounds.shape.loops, n, walk.positions);
  RelaxWithRounds(rounds, walk);
}

// The own angle sum of every island vertex, from the gathered corners.
std::vector<double> RoundAngleSums(const CRounds& rounds, const CFVector& angles)
{
  std::vector<double> sums(rounds.points3D.size(), 0.0);
  for (std::size_t t = 0; t < rounds.shape.corners.size(); ++t)
    for (unsigned int c = 0; c < 3; ++c)
      sums[rounds.shape.corners[t][c]] += angles[unsigned(3 * t + c)];
  return sums;
}

void PrepareGatheredPositionsAhead(CRounds& rounds);

// A large island's position solve set up on the pool while its first angle solve runs: the
// system's pattern is the island's whatever the angles, so its analysis (CHOLMOD's, on one thread)
// and the kernel's plan need not wait for them. Reads the gathered corners and constraints alone.
void PreparePositionsAhead(CRounds& rounds)
{
  if (rounds.positionsAhead) {
    PrepareGatheredPositionsAhead(rounds);
    return;
  }
  const auto n = unsigned(rounds.points3D.size());
  if (!rounds.chainRounds || !rounds.large || !rounds.ct || !rounds.solver || rounds.preIterations == 0 ||
      !NPositionSolve::TakesComplexForm(*rounds.ct, 2 * n))
    return;
  rounds.positionFactor = std::make_unique<NPositionSolve::CHeldFactor>();
  std::function<void()> job = [&rounds, n, order = rounds.solver->VertexOrder()] {
    const CStageTimer timer(2);
    try {
      NPositionSolve::CComplexLayout& layout = rounds.positionFactor->layout;
      CABF::LayOutComplex(rounds.shape.corners, n, layout);
      NPositionSolve::PrepareComplex(layout.H, *rounds.ct, *rounds.positionFactor, order.empty() ? nullptr : &order);
    } catch (...) {
      // The first solve analyses for itself, on a fresh factor.
      rounds.positionAheadFailed = true;
    }
    // What the set-up freed, on this worker's heap, goes back to the system: it ran beside the
    // angle solve's factorisation, at the island's high-water mark.
    ReturnFreedMemory(kTrimTris);
  };
  rounds.positionAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>(std::move(job));
}

// The same for the one position solve gathered by GatherPositionsAhead, in the order that solve
// finds for itself (no vertex order: its bits are those of the solve analysed in place).
void PrepareGatheredPositionsAhead(CRounds& rounds)
{
  const auto n = unsigned(rounds.positionGuess.Size() / 2);
  if (!rounds.positionsWithRounds || !rounds.positionCt || !rounds.solver || rounds.preIterations == 0 ||
      !NPositionSolve::TakesComplexForm(*rounds.positionCt, 2 * n))
    return;
  rounds.positionFactor = std::make_unique<NPositionSolve::CHeldFactor>();
  std::function<void()> job = [&rounds, n] {
    const CStageTimer timer(2);
    try {
      NPositionSolve::CComplexLayout& layout = rounds.positionFactor->layout;
      CABF::LayOutComplex(rounds.positionCorners, n, layout);
      NPositionSolve::PrepareComplex(layout.H, *rounds.positionCt, *rounds.positionFactor, nullptr);
    } catch (...) {
      rounds.positionAheadFailed = true;
    }
    ReturnFreedMemory(kTrimTris);
  };
  rounds.positionAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>(std::move(job));
}

void GatherPositionsAhead(const CSubMesh& island, const CTaskUnfoldParams& params, CRounds& rounds)
{
  if (rounds.chainRounds || rounds.positionsWithRounds || island.GetVertsNB() < g_PositionsAheadVerts)
    return;
  GatherPositions(island, params, rounds);
  rounds.positionsAhead = rounds.positionsWithRounds;
}

// The held factor of the rounds' position solves, once its set-up ahead (if any) ended.
NPositionSolve::CHeldFactor& PositionFactor(CRounds& rounds)
{
  rounds.positionAhead.reset();
  if (!rounds.positionFactor || rounds.positionAheadFailed)
    rounds.positionFactor = std::make_unique<NPositionSolve::CHeldFactor>();
  rounds.positionAheadFailed = false;
  return *rounds.positionFactor;
}

// The solver, built ahead or here from the gathered input, and what comes before its first solve.
void SetUpFirstSolve(CRounds& rounds)
{
  std::optional<CStageTimer> timer(std::in_place, 1u);
  if (rounds.preIterations > 0 && rounds.ahead != nullptr && rounds.ahead->SolverAsked()) {
    rounds.solver.emplace(rounds.ahead->TakeSolver(rounds.whileWaiting));
  } else if (rounds.solverInput) {
    if (rounds.ahead != nullptr)
      rounds.solverInput->GiveVertexOrder(rounds.ahead->Take());
    else if (rounds.startOrder)
      rounds.solverInput->GiveVertexOrder(rounds.startOrder->Order());
    rounds.solver.emplace(std::move(*rounds.solverInput), rounds.minAngle);
    rounds.solverInput.reset();
  }
  if (rounds.solver && rounds.warmSteps > 0)
    rounds.solver->SetWarmStart(rounds.warmSteps);
  if (rounds.beforeSolve) {
    timer.reset(); // timed as its own stage
    rounds.beforeSolve();
    timer.emplace(1u);
  }
  PreparePositionsAhead(rounds);
}

// The first, cold angle solve.
void FirstAngleSolve(CRounds& rounds)
{
  const CStageTimer timer(1);
  if (rounds.preIterations > 0)
    rounds.outOfDomain = rounds.solver->Solve(rounds.angles, rounds.preIterations);
  else
    rounds.angles.SetZero();
}

// The rounds' choice of layout: the round kept is the one with the fewest crossings whose stretch
// stays near the first's (a chain eased too far can leave angles that no layout follows), and when
// the search ends.
class CRoundsChoice
{
public:
  explicit CRoundsChoice(const CRounds& rounds) : m_Rounds(rounds) {}
  // Takes the round's layout; whether it is the best so far.
  bool Take(unsigned int round, unsigned int pairsNB, double stretch)
  {
    if (round == 0)
      m_FirstStretch = stretch;
    m_Round = round;
    m_Stretch = stretch;
    const bool near = stretch <= kChainStretch * m_FirstStretch;
    if (round == 0 || (pairsNB < m_BestPairs && near)) {
      m_BestPairs = pairsNB;
      m_IdleRounds = 0;
      m_BlownRounds = 0;
      return true;
    }
    ++m_IdleRounds;
    m_BlownRounds = near ? 0 : m_BlownRounds + 1;
    return false;
  }
  // On a large island each round costs a full solve: fewer rounds, and two rounds without a
  // better layout, or one too stretched to be kept, end the search there. Each round eases the
  // chains further from the last one's angles: two rounds in a row too stretched to be kept
  // (stretch in the hundreds, as a rule) end it on any island. A hole-filled copy whose first
  // layout is far more stretched than the island's own is not kept whatever its rounds do.
  // Crossing pairs of the round kept.
  unsigned int BestPairs() const { return m_BestPairs; }
  bool Ends(bool found) const
  {
    const bool large = m_Rounds.large;
    const bool hopeless =
      m_Round == 0 && m_Rounds.hopelessStretch > 0.0 && !(m_Stretch <= m_Rounds.hopelessStretch);
    return !found || m_BestPairs == 0 || m_Round == (large ? kLargeChainRounds : kChainRounds) ||
           (large && m_IdleRounds == 2) || m_BlownRounds == (large ? kLargeBlownRounds : kBlownRounds) || hopeless;
  }

private:
  const CRounds& m_Rounds;
  unsigned int m_Round = 0, m_BestPairs = 0, m_IdleRounds = 0, m_BlownRounds = 0;
  double m_FirstStretch = 0.0, m_Stretch = 0.0;
};

// A large island's warm round takes one step: a step that stays in [0, π] ends a solve anyway,
// and one that leaves it ends the rounds (AbandonsRound).
unsigned int WarmRoundSteps(const CRounds& rounds)
{
  return rounds.large && rounds.warmSteps > 0 ? 1 : rounds.preIterations;
}

// Whether a round whose solve took outOfDomain steps out of [0, π] ends the rounds before its
// layout is solved: on a large island's warm round, the angles clamped back into the domain lay
// out far too stretched to be kept (stretch in the hundreds where the first round's is near 1),
// and a round too stretched ends a large island's rounds (kLargeBlownRounds); its further steps
// and its position solve, each a large factorisation, would be paid for nothing.
bool AbandonsRound(const CRounds& rounds, unsigned int outOfDomain)
{
  static_assert(kLargeBlownRounds == 1, "an abandoned round ends the rounds as a blown one does");
  return rounds.large && rounds.warmSteps > 0 && outOfDomain > 0;
}

void StartWholeAhead(CRounds& rounds);
void StartWholeAheadEarly(CRounds& rounds);
bool TakeEarlyStart(CRounds& rounds);
void RestartWholeAhead(CRounds& rounds);

// Where the flat layout's border crosses itself over a few vertices (a border running through a
// saddle keeps more than a half turn there), those vertices' angle totals lowered and the angles
// solved again, a few rounds at most: the keeper cannot reach a layout that overlaps.
void EaseCrossingChains(CRounds& rounds)
{
  const NBijectiveKeeper::CBorderLoops& loops = rounds.shape.loops;
  std::vector<bool> marked(loops.SidesNB(), false);
  std::vector<CABF::CBorderSum> chains;
  CFVector bestAngles, x;
  NPositionSolve::CHeldFactor& positionFactor = PositionFactor(rounds);
  CRoundsChoice choice(rounds);
  CFVector& angles = rounds.angles;
  for (unsigned int round = 0;; ++round) {
    if (NUnfoldStop::Asked(NUnfoldStop::kPositions)) {
      rounds.stopped = true;
      break;
    }
    bool solvedNow = false;
    {
      const CStageTimer timer(2);
      solvedNow = SolveRoundPositions(rounds, angles, x, positionFactor) == NSparseDirect::kSolved;
    }
    if (!solvedNow)
      break;
    const double stretch = RoundStretch(rounds, x);
    const double threshold = std::min(rounds.roomSpace, 0.7 * NBijectiveKeeper::ThresholdLimit(rounds.shape, x));
    unsigned int pairsNB = 0;
    const bool found = CrossingChains(loops, x, threshold, RoundAngleSums(rounds, angles), round, rounds.large, marked,
                                      chains, pairsNB);
    if (choice.Take(round, pairsNB, stretch)) {
      bestAngles = angles;
      rounds.solved = x;
      rounds.haveSolved = true;
    }
    if (pairsNB > 0)
      StartWholeAhead(rounds);
    if (choice.Ends(found))
      break;
    // The position factor's values are gone before the angle factorisation allocates its own.
    {
      const CStageTimer dropTimer(2);
      positionFactor.complex.WaitDropped();
    }
    const CStageTimer timer(1);
    if (AbandonsRound(rounds, rounds.solver->Solve(angles, WarmRoundSteps(rounds), chains)))
      break;
  }
  if (rounds.haveSolved)
    angles = bestAngles;
  rounds.positionFactor.reset();
  // The kept layout does not cross: its walk need not stall, and the relax would be paid for
  // nothing.
  if (choice.BestPairs() == 0) {
    TakeEarlyStart(rounds);
    rounds.wholeAhead.reset();
  }
}

// The Tutte starts gathered with the rounds.
void SolveConvexStarts(CRounds& rounds)
{
  const bool restart = TakeEarlyStart(rounds);
  WaitFilledStart(rounds);
  if (rounds.filledStart) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*rounds.filledStart, rounds.filledConvex, &rounds.vertexOrder);
    rounds.haveFilledConvex = true;
    rounds.filledStart.reset();
  }
  if (rounds.convexStart) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*rounds.convexStart, rounds.convex, &rounds.vertexOrder);
    rounds.haveConvex = true;
    rounds.convexStart.reset();
  }
  if (restart)
    RestartWholeAhead(rounds);
}

void SolveRounds(CRounds& rounds);

// The angle solve, its rounds of eased chains, the convex starts and, where the placement reads
// nothing else of the island, the keeper's walk. Reads the gathered arrays only; drops them when
// done.
void RunRounds(CRounds& rounds)
{
  SetUpFirstSolve(rounds);
  SolveRounds(rounds);
}

// RunRounds' steps after the set-up.
void SolveRounds(CRounds& rounds)
{
  StartWholeAheadEarly(rounds);
  FirstAngleSolve(rounds);
  // A stop seen by the angle steps ends the rounds here: the island's layout is dropped.
  rounds.stopped = NUnfoldStop::Asked(NUnfoldStop::kAngles);
  if (!rounds.stopped && rounds.chainRounds &&
      !(rounds.stopIfOutOfDomain && rounds.outOfDomain >= rounds.preIterations))
    EaseCrossingChains(rounds);
  rounds.positionAhead.reset();
  if (!rounds.positionsAhead)
    rounds.positionFactor.reset();
  // The solver's factorisation goes before the Tutte starts and the walk: a large island's would
  // add to their peak.
  if (rounds.solver)
    rounds.vertexOrder = rounds.solver->VertexOrder();
  rounds.solver.reset();
  if (!rounds.stopped && rounds.afterAngles)
    rounds.afterAngles();
  if (!rounds.stopped && rounds.positionsWithRounds &&
      !(rounds.stopIfOutOfDomain && rounds.outOfDomain >= rounds.preIterations))
    SolvePositionsWithRounds(rounds);
  rounds.positionFactor.reset();
  rounds.positionCt.reset();
  rounds.positionCorners = {};
  rounds.positionGuess = CFVector();
  if (!rounds.stopped) {
    SolveConvexStarts(rounds);
    WalkWithRounds(rounds);
  }
  rounds.wholeAhead.reset();
  rounds.done = true;
  rounds.ct.reset();
  rounds.holedRelax.reset();
  rounds.untangle.reset();
  if (rounds.keepCorners)
    rounds.keptCorners = rounds.keepShape ? rounds.shape.corners : std::move(rounds.shape.corners);
  if (rounds.keepShape) {
    rounds.keptShape = std::move(rounds.shape);
    rounds.keptPoints = std::move(rounds.points3D);
  }
  rounds.shape = NBijectiveKeeper::CIslandShape();
  rounds.points3D = {};
  rounds.uvs = CFVector();
}

// ended, when given, learns of each island whose rounds ended, also when they threw; shared, when
// given, is the budget of several such calls at once.
void RunRoundsTogether(std::vector<std::pair<std::size_t, CRounds*>> items, CRoundsDone* ended,
                       CRoundsBudget* shared)
{
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::optional<CRoundsBudget> own;
  if (shared == nullptr)
    shared = &own.emplace(items.empty() ? 0 : items.front().first);
  CRoundsBudget& budget = *shared;
  NParallel::ForEach(items.size(), [&](std::size_t i) {
    const std::size_t weight = items[i].first;
    budget.Enter(weight);
    const auto release = [&] {
      budget.Leave(weight);
      if (ended != nullptr)
        ended->Mark(items[i].second);
    };
    try {
      RunRounds(*items[i].second);
    } catch (...) {
      release();
      throw;
    }
    ReturnFreedMemory(weight);
    release();
  });
  ReturnFreedMemory(kTrimTris);
}

// RelaxWithoutCrossings' relax of the whole island from the convex start, when its start is free
// of flips and crossings; stop ends it at its next check once the regions' layout is taken at once.
struct CWholeRelax
{
  CWholeRelax(const CLayoutTests& layoutTests, const CFVector& convexStart, const std::vector<int>* order)
    : tests(layoutTests), convex(convexStart), vertexOrder(order)
  {
  }

  const CLayoutTests& tests;
  const CFVector& convex;
  const std::vector<int>* vertexOrder;
  std::atomic<bool> stop{false};
  CFVector start;
  bool startFree = false;
  unsigned int steps = 0;

  void Run()
  {
    const unsigned int n = tests.VertsNB();
    start.SetSize(2 * n);
    for (unsigned int k = 0; k < 2 * n; ++k)
      start[k] = convex[k];
    startFree = !tests.Crosses(start) && tests.Flipped(start) == 0;
    if (!startFree)
      return;
    NInjectiveRelax::CRelaxInput input = tests.Input();
    input.stop = &stop;
    steps = NInjectiveRelax::MinimiseBijective(input, start, NInjectiveRelax::BijectiveSteps(tests.corners.size()),
                                               nullptr, NInjectiveRelax::kBijectiveHopeless, true, vertexOrder);
  }
  // Its layout, when it came out without flip or crossing and near its lengths.
  bool Near() const
  {
    return startFree && steps > 0 && tests.Flipped(start) == 0 && !tests.Crosses(start) &&
           tests.Stretch(start) <= NInjectiveRelax::kBijectiveStretch;
  }
};

// The whole relax of a pooled island started on the pool while its rounds still run: it reads only
// the island's arrays, its convex start (scaled as the walk scales it) and the angle solver's vertex
// order, none of which the rounds or the walk change, so it leaves the bits RelaxWithoutCrossings'
// own would.
struct CWholeAhead
{
  CWholeAhead(const CLayoutTests& layoutTests, CFVector start, std::vector<int> order)
    : tests(layoutTests), convex(std::move(start)), vertexOrder(std::move(order)), whole(tests, convex, &vertexOrder),
      job([this] { whole.Run(); })
  {
  }
  // Started before its start is solved: solve, on the pool, gives the walk's start (empty when it
  // cannot), scaled here by the island's UV area; the rounds take it once solved (TakeSolved).
  CWholeAhead(const CLayoutTests& layoutTests, std::function<CFVector()> solve, double areaUV, std::vector<int> order,
              bool ownStart)
    : tests(layoutTests), vertexOrder(std::move(order)), whole(tests, convex, &vertexOrder), early(true),
      own(ownStart), job([this, solve = std::move(solve), areaUV] { SolveThenRun(solve, areaUV); })
  {
  }
  // The start as solved, unscaled, once it is; empty when it was not, or when no worker has begun
  // the job yet (it then reads nothing: with every worker busy, waiting for it could wait forever).
  CFVector TakeSolved()
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Began) {
      m_Dropped = true;
      return CFVector();
    }
    m_Ready.wait(lock, [&] { return m_Told; });
    return std::move(m_Solved);
  }
  // Whether it is known already (without waiting) that it solved no start, and so relaxes nothing.
  bool SolvedNothing()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Told && m_Solved.Size() == 0;
  }
  // Whether it relaxes what RelaxWithoutCrossings would, from that start.
  bool Relaxes(const CLayoutTests& other, const CFVector& start, const std::vector<int>* order) const
  {
    return &other.corners == &tests.corners && &other.points3D == &tests.points3D && start.Size() == convex.Size() &&
           std::equal(start.begin(), start.end(), convex.begin()) && order != nullptr && *order == vertexOrder;
  }

  const CLayoutTests tests;
  // Written only before it is told solved, when started early.
  CFVector convex;
  const std::vector<int> vertexOrder;
  CWholeRelax whole;
  // Started before its start was solved, from the island's own start (else its filled copy's).
  const bool early = false, own = false;
  bool taken = false; // its solved start taken by the rounds

private:
  void SolveThenRun(const std::function<CFVector()>& solve, double areaUV)
  {
    {
      const std::lock_guard<std::mutex> lock(m_Mutex);
      if (m_Dropped || g_EarlyStartsHeld)
        return;
      m_Began = true;
    }
    CFVector solved;
    try {
      solved = solve();
    } catch (...) {
      Tell(CFVector());
      throw;
    }
    const bool solvedHere = solved.Size() >= 2 * std::size_t(tests.VertsNB());
    if (solvedHere) {
      convex = solved;
      ScaleToDisc(areaUV, convex);
    }
    Tell(std::move(solved));
    if (solvedHere)
      whole.Run();
  }
  void Tell(CFVector solved)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Solved = std::move(solved);
    m_Told = true;
    m_Ready.notify_all();
  }

  std::mutex m_Mutex;
  std::condition_variable m_Ready;
  bool m_Began = false, m_Dropped = false, m_Told = false;
  CFVector m_Solved;

public:
  // Last: waited for before what it reads goes.
  NParallel::CAsync<std::function<void()>> job;
};

void CWholeAheadEnd::operator()(CWholeAhead* ahead) const
{
  ahead->whole.stop = true;
  try {
    ahead->job.Wait();
  } catch (...) {
  }
  delete ahead;
}

// Whether the filled start gathered later is there (without waiting for it).
bool FilledStartReady(CRounds& rounds)
{
  if (!rounds.filledLater)
    return true;
  const std::lock_guard<std::mutex> lock(rounds.filledLater->mutex);
  return rounds.filledLater->done;
}

// A pooled island whose round's layout crosses, relaxed whole beside its later rounds: such a
// crossing is seldom eased away, and the walk to a layout that crosses stalls against it, so that
// the relax after the walk would be the island's critical path. Only for the first batch's islands
// (the pass's longest chains) from kWholeAheadTris on, where that relax is long, and only beside
// other threads: elsewhere it would take the threads from chains that end sooner. Not before the
// walk's start is gathered (tried again at the next round that crosses).
bool MayRelaxAhead(const CRounds& rounds)
{
  const std::size_t trisNB = rounds.shape.corners.size();
  return !rounds.wholeAhead && rounds.relaxAhead && Concurrent() && rounds.walkWithRounds && rounds.relaxWithRounds &&
         rounds.solver && trisNB >= g_WholeAheadTris && trisNB < g_TogetherTris &&
         NInjectiveRelax::BijectiveSteps(trisNB) >= NInjectiveRelax::kBijectiveMinSteps;
}

void StartWholeAhead(CRounds& rounds)
{
  const auto n = unsigned(rounds.points3D.size());
  // A relax started early whose start could not be solved there (it solves in the island's
  // vertex order) relaxes nothing: this one takes its place.
  if (rounds.wholeAhead && rounds.wholeAhead->early && !rounds.wholeAhead->taken && rounds.wholeAhead->SolvedNothing())
    rounds.wholeAhead.reset();
  if (!MayRelaxAhead(rounds))
    return;
  // The walk's own start, solved now (the island's own, else its hole-filled copy's).
  const bool own = rounds.convexStart || rounds.haveConvex;
  if (!own && !FilledStartReady(rounds))
    return;
  std::optional<CTaskUnfold::CConvexStart>& gathered = own ? rounds.convexStart : rounds.filledStart;
  CFVector& solved = own ? rounds.convex : rounds.filledConvex;
  if (gathered) {
    const CStageTimer timer(3);
    CTaskUnfold::SolveConvex(*gathered, solved);
    (own ? rounds.haveConvex : rounds.haveFilledConvex) = true;
    gathered.reset();
  }
  if (!(own ? rounds.haveConvex : rounds.haveFilledConvex) || solved.Size() < 2 * std::size_t(n))
    return;
  CFVector start = solved;
  ScaleToDisc(rounds.areaUV, start);
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          std::move(start), rounds.solver->VertexOrder()));
}

// StartWholeAhead before the first round, its start solved in its own job (beside the first angle
// solve, once a filled start gathered later is there): the first round's layout crosses on such
// islands as a rule, and the relax is their chain's longest step. Its start is solved as
// StartWholeAhead solves it, so only where the island's vertex order plays no part in that solve
// (OrdersStart); it is stopped with the rounds' first layout that does not cross.
void StartWholeAheadEarly(CRounds& rounds)
{
  if (!MayRelaxAhead(rounds) || rounds.haveConvex || rounds.haveFilledConvex)
    return;
  const bool own = rounds.convexStart.has_value();
  if (!own && !rounds.filledStart)
    return;
  const auto solve = [&rounds, own] {
    if (!own)
      WaitFilledStart(rounds);
    const std::optional<CTaskUnfold::CConvexStart>& gathered = own ? rounds.convexStart : rounds.filledStart;
    CFVector solved;
    if (gathered && !OrdersStart(*gathered)) {
      const CStageTimer timer(3);
      CTaskUnfold::SolveConvex(*gathered, solved);
    }
    return solved;
  };
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          solve, rounds.areaUV, rounds.solver->VertexOrder(), own));
}

// The start a relax started early solved, taken as the rounds' own (as StartWholeAhead's is); the
// rounds solve it themselves when it could not. A relax that solved no start (no worker had begun
// it, or its start solves in the vertex order) relaxes nothing and goes: true then, so that
// RestartWholeAhead takes its place once the rounds solved the start.
bool TakeEarlyStart(CRounds& rounds)
{
  CWholeAhead* ahead = rounds.wholeAhead.get();
  if (ahead == nullptr || !ahead->early || ahead->taken)
    return false;
  ahead->taken = true;
  CFVector solved = ahead->TakeSolved();
  if (solved.Size() == 0) {
    // A job not begun is run on this thread as it goes, and finds itself dropped.
    rounds.wholeAhead.reset();
    return true;
  }
  (ahead->own ? rounds.convex : rounds.filledConvex) = std::move(solved);
  (ahead->own ? rounds.haveConvex : rounds.haveFilledConvex) = true;
  (ahead->own ? rounds.convexStart : rounds.filledStart).reset();
  return false;
}

// The relax of an early one that went (TakeEarlyStart), started from the start the rounds solved,
// the one their walk takes: it runs beside the walk instead of after it. The early one was let
// start by MayRelaxAhead, and the rounds have ended, so their vertex order is kept already.
void RestartWholeAhead(CRounds& rounds)
{
  const CFVector& solved = rounds.haveConvex ? rounds.convex : rounds.filledConvex;
  if (rounds.wholeAhead || !(rounds.haveConvex || rounds.haveFilledConvex) ||
      solved.Size() < 2 * rounds.points3D.size())
    return;
  CFVector start = solved;
  ScaleToDisc(rounds.areaUV, start);
  ++g_WholeRelaxesAhead;
  rounds.wholeAhead.reset(new CWholeAhead(CLayoutTests{rounds.shape.corners, rounds.shape.loops, rounds.points3D},
                                          std::move(start), rounds.vertexOrder));
}

// The relax of only the regions around the crossings (RelaxCrossings), and how near its lengths it
// came against the layout it started from.
struct CRegionRelax
{
  CFVector region;
  bool mended = false;
  double stretch = 0.0, regionStretch = 0.0;

  CRegionRelax(const CLayoutTests& tests, const CFVector& positions)
    : region(positions), stretch(tests.Stretch(positions))
  {
    mended = NInjectiveRelax::RelaxCrossings(tests.Input(), region);
    regionStretch = mended ? tests.Stretch(region) : 0.0;
  }
  // About as near its lengths as the layout was: taken at once.
  bool AtOnce() const { return mended && regionStretch <= stretch + NInjectiveRelax::kRegionStretchSlack; }
  bool Near() const { return mended && regionStretch <= NInjectiveRelax::kBijectiveStretch; }
};

// Both relaxes at once, whole's stopped when the regions' layout is taken at once (what it ran
// into then no longer matters). Below the large islands the whole relax runs on the pool beside
// the regions' on this thread. A large island's runs on this thread (the task's, or the worker its
// walk went ahead on), after what its rounds freed went back to the system (its factors are the
// largest of the unfold: their memory is handed back as it goes), and the regions' beside it on
// the pool; its stop is seen between the steps of its set-up too.
// running, when given, is whole's job started ahead (CWholeAhead's).
std::optional<CRegionRelax> RelaxBoth(const CLayoutTests& tests, const CFVector& positions, CWholeRelax& whole,
                                      NParallel::CAsync<std::function<void()>>* running = nullptr)
{
  std::optional<CRegionRelax> regions;
  const std::size_t trisNB = tests.corners.size();
  if (trisNB < g_TogetherTris) {
    std::optional<NParallel::CAsync<std::function<void()>>> own;
    NParallel::CAsync<std::function<void()>>& job = running ? *running : own.emplace([&] { whole.Run(); });
    try {
      regions.emplace(tests, positions);
    } catch (...) {
      whole.stop = true;
      throw; // the job is waited for, its failure dropped, as it goes
    }
    if (regions->AtOnce()) {
      whole.stop = true;
      try {
        job.Wait();
      } catch (...) {
      }
    } else {
      job.Wait();
    }
    return regions;
  }
  ReturnFreedMemory(trisNB);
  NParallel::CAsync<std::function<void()>> job([&] {
    regions.emplace(tests, positions);
    // What the search freed on the worker goes back while the whole relax runs.
    ReturnFreedMemory(trisNB);
    if (regions->AtOnce())
      whole.stop = true;
  });
  std::exception_ptr failed;
  try {
    whole.Run();
  } catch (...) {
    failed = std::current_exception();
  }
  job.Wait();
  if (failed && !regions->AtOnce())
    std::rethrow_exception(failed);
  return regions;
}

// An island that lies flat nowhere near its lengths even where its border crosses itself (a nearly
// closed surface opened at a small hole) has no layout within kBijectiveStretch, so its whole relax
// gives up there as hopeless by that measure. It goes on from where it stopped, judged by the
// crossed layout's own energy instead, and is taken when it comes out without flip or crossing and
// not much farther from its lengths than the crossed layout (the isometric finish goes on from it).
bool RelaxFarFromLengths(const CLayoutTests& tests, const CWholeRelax& whole, CFVector& positions,
                         const std::vector<int>* vertexOrder)
{
  const unsigned int budget = NInjectiveRelax::BijectiveSteps(tests.corners.size());
  if (!whole.startFree || whole.steps == 0 || whole.steps >= budget)
    return false;
  const double crossedStretch = tests.Stretch(positions);
  if (!(crossedStretch > NInjectiveRelax::kBijectiveStretch))
    return false;
  const NInjectiveRelax::CRelaxInput input = tests.Input();
  const double hopeless =
    std::max(NInjectiveRelax::kBijectiveHopeless, NInjectiveRelax::RestEnergy(input, positions));
  CFVector further = whole.start;
  if (NInjectiveRelax::MinimiseBijective(input, further, budget - whole.steps, nullptr, hopeless, true,
                                         vertexOrder) == 0 ||
      tests.Flipped(further) != 0 || tests.Crosses(further) ||
      !(tests.Stretch(further) <= kFarStretchSlack * crossedStretch))
    return false;
  positions = further;
  return true;
}

// Replaces a flip-free layout whose border loops cross by one without: the barrier relax of only
// the regions around the crossings (the rest of the layout held) when it comes out about as near
// its lengths as the layout was, else the relax of the whole island from the convex start
// (injective: the island's part of the filled copy's Tutte embedding), else the regions' relax
// all the same; each only without flip or crossing and near its lengths. Where none is, an island
// that lies far from its lengths even crossed takes its whole relax carried on (RelaxFarFromLengths). The whole relax leaves
// the last stretch near the island's lengths to the isometric loop (the unfold's own finish, or
// the optimise that follows an unfold without it). The whole relax, when it may follow, does not
// depend on the regions' result and runs beside it (RelaxBoth). Reads the gathered arrays only.
ERelaxed RelaxWithoutCrossings(const CLayoutTests& tests, const CFVector& convex, CFVector& positions,
                               const std::vector<int>* vertexOrder, CWholeAhead* ahead)
{
  const bool wholeMay = convex.Size() >= 2 * std::size_t(tests.VertsNB()) &&
                        NInjectiveRelax::BijectiveSteps(tests.corners.size()) >= NInjectiveRelax::kBijectiveMinSteps;
  // A relax started ahead is taken where it relaxes the same start as this one would, beside the
  // regions' relax on this thread.
  if (ahead != nullptr &&
      !(wholeMay && tests.corners.size() < g_TogetherTris && ahead->Relaxes(tests, convex, vertexOrder)))
    ahead = nullptr;
  if (ahead != nullptr)
    ++g_WholeRelaxesAheadTaken;
  CWholeRelax own(tests, convex, vertexOrder);
  CWholeRelax& whole = ahead != nullptr ? ahead->whole : own;
  const std::optional<CRegionRelax> regions =
    wholeMay ? RelaxBoth(tests, positions, whole, ahead != nullptr ? &ahead->job : nullptr)
             : std::optional<CRegionRelax>(std::in_place, tests, positions);
  const auto takeRegion = [&] {
    positions = regions->region;
    return ERelaxed::Region;
  };
  if (regions->AtOnce())
    return takeRegion();
  if (wholeMay && whole.Near() && !(regions->Near() && regions->regionStretch < tests.Stretch(whole.start))) {
    positions = whole.start;
    return ERelaxed::Whole;
  }
  if (regions->Near())
    return takeRegion();
  return wholeMay && RelaxFarFromLengths(tests, whole, positions, vertexOrder) ? ERelaxed::Whole : ERelaxed::Kept;
}

}

}
