/*
 * Relaxes flat layouts in place so that stretch falls while no triangle flips, and optionally
 * while the border stays uncrossed. Each solver works on a copy scaled to the island's 3D area and
 * writes to the caller's x only once it has a result, so a refused start or a failed solve leaves
 * x alone. Minimise runs plain local/global steps, MinimiseBijective drives a barrier descent, and
 * RelaxCrossings relaxes only the regions around crossings. The forms taking a CSubMesh gather the
 * island first and then call the record-free forms. The Testing functions expose process-wide
 * switches and the Hessian checks.
 */
#include "lib/flatten/NInjectiveRelax.h"

#include "lib/flatten/CBarrierDescent.h"
#include "lib/flatten/CRegionProblem.h"
#include "lib/flatten/NInjectiveRelaxDetail.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CDisjointSets.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NBorderBarrier.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace NJIX::NInjectiveRelax {

using namespace Detail;

double Energy(const CSubMesh& island, const CFVector& x)
{
  const CShape shape = ShapeOf(island);
  // An island without 3D area has no energy per unit of area, so it reports infinity instead of
  // dividing by zero.
  return shape.area3D > 0.0 ? EnergyOf(shape, x) / shape.area3D : kInfinity;
}

double RestEnergy(const CRelaxInput& input, const CFVector& x)
{
  const CShape shape = ShapeOf(input);
  CFVector y;
  // A layout that is too short or cannot be brought to the rest scale counts as infinitely bad, so
  // a caller comparing energies rejects it without a separate error path.
  if (x.Size() < 2 * std::size_t(input.VertsNB()) || !AtRestScale(shape, x, input.VertsNB(), y))
    return kInfinity;
  return EnergyOf(shape, y) / shape.area3D;
}

unsigned int Minimise(const CSubMesh& island, CFVector& x, unsigned int iterations, bool keepBorder)
{
  // The gathered data needs a name of its own here: the input made from it holds only spans and a
  // pointer, which must stay valid through the whole call.
  const CGathered gathered(island);
  return Minimise(gathered.Input(), x, iterations, keepBorder);
}

unsigned int Minimise(const CRelaxInput& input, CFVector& x, unsigned int iterations, bool keepBorder)
{
  const std::uint32_t n = input.VertsNB();
  if (n < 3 || iterations == 0 || x.Size() < 2 * std::size_t(n))
    return 0;
  const CShape shape = ShapeOf(input);
  CFVector y;
  // From here the steps work on y, the scaled copy, and x is not touched again until at least one
  // step has succeeded.
  if (!AtRestScale(shape, x, n, y))
    return 0;
  double energy = EnergyOf(shape, y);
  // A flipped or degenerate triangle makes the energy infinite. The line search could not compare
  // trials against that, so such a start is refused.
  if (!std::isfinite(energy))
    return 0;
  // The border crossings the layout starts with; a step that adds one is shortened.
  NBijectiveKeeper::CBorderLoops loops;
  NBijectiveKeeper::CPairSet crossings, found;
  if (keepBorder) {
    // With keepBorder the input must carry loops, as the pointer is followed without a test;
    // without it loops may be null.
    loops = *input.loops;
    NBijectiveKeeper::BorderIntersection(loops, y, crossings, 0.0);
  }
  // The reference count is never updated in the loop, so each trial is measured against the layout
  // at the start and not against the last accepted step.
  const auto newCrossing = [&](const CFVector& z) {
    if (!keepBorder)
      return false;
    return NBijectiveKeeper::BorderIntersection(loops, z, found, 0.0) > crossings.size();
  };

  CSystem system = SystemOf(shape, n, HeldFirst(n));
  NSparseDirect::CCholesky factor;
  NSparseDirect::CCompressedView view = system.L.View();
  // Both arrays keep the u coordinates of the n vertices first and the v coordinates after them,
  // unlike the layouts, which interleave u and v.
  std::vector<double> rhs(2 * std::size_t(n)), solution(2 * std::size_t(n));
  CFVector d(2 * n), trial(2 * n);
  unsigned int done = 0;
  for (; done < iterations; ++done) {
    AssembleLocalStep(shape, system, y, n, system.L, rhs);
    // The matrix values change with each step, so the view is pointed at them again after the
    // assembly and before the factorisation.
    view.values = system.L.values.data();
    if (factor.Solve(view, rhs.data(), solution.data()) != NSparseDirect::kSolved)
      break;
    // u and v share one matrix, so the factor just made serves both halves of the right-hand side
    // in one call, and this call's solution is the one used.
    if (factor.SolveFactorised(rhs.data(), solution.data(), 2) != NSparseDirect::kSolved)
      break;
    for (std::uint32_t v = 0; v < n; ++v) {
      // The solve gives target positions, so the step is the target minus the present position,
      // turned back to interleaved order. With n = 4, vertex 1 takes d[2] from solution[1] and
      // d[3] from solution[5].
      d[2 * v] = solution[v] - y[2 * v];
      d[2 * v + 1] = solution[n + v] - y[2 * v + 1];
    }
    const double next = SearchLocalStep(shape, y, d, energy, newCrossing, trial);
    // Written as a negation so that a NaN from the search ends the loop too; y still holds the
    // last good layout.
    if (!(next < energy))
      break;
    y = trial;
    // Falling from 1000 to 999.5 gains 0.5, less than the threshold of 1, so that step is kept but
    // is the last. It is counted by hand because break skips the loop's own increment.
    const bool slow = energy - next < 1e-3 * energy;
    energy = next;
    if (slow) {
      ++done;
      break;
    }
  }
  // The result is handed back at the scale of the 3D area, not at the scale x came in with.
  if (done > 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      x[k] = y[k];
  return done;
}

namespace Testing {

bool& SplitHoldSolves()
{
  // This and the other switches here are plain function statics returned by reference: a write
  // lasts for the rest of the process and is seen by all threads, so set them only while no relax
  // is running.
  static bool split = true;
  return split;
}

unsigned int SplitHoldRounds()
{
  return g_SplitHoldRounds.load();
}

bool& LocalStepsOnly()
{
  static bool local = false;
  return local;
}

bool& BendOffContacts()
{
  static bool bend = true;
  return bend;
}

bool& SubspaceSteps()
{
  static bool subspace = true;
  return subspace;
}

bool& WiderNewtonPattern()
{
  static bool wider = true;
  return wider;
}

bool& NewtonWithinFactor()
{
  static bool within = true;
  return within;
}

bool& GatheredNewtonBlocks()
{
  static bool gathered = true;
  return gathered;
}

double& NewtonCollapseShare()
{
  static double share = kNewtonCollapseShare;
  return share;
}

std::uint64_t& StartJitter()
{
  // Zero means no jitter; another value becomes the first state of the generator in
  // MinimiseBijective, so the same seed gives the same start.
  static std::uint64_t seed = 0;
  return seed;
}

bool& PlacesInTurn()
{
  static bool inTurn = false;
  return inTurn;
}

bool& TurnedOncePerBorder()
{
  static bool once = true;
  return once;
}

unsigned int TurnedTipsSkipped()
{
  return g_TurnedTipsSkipped.load();
}

bool& ExcessStop()
{
  static bool excess = true;
  return excess;
}

}

namespace Testing {

double EnergySecondDerivative(const CSubMesh& island, const CFVector& x, const CFVector& u, const CFVector& w)
{
  const CShape shape = ShapeOf(island);
  // The Hessian is taken over the two directions u and w as a 2×2 matrix. Entries 0 and 3 pair a
  // direction with itself, and entry 2 is the mixed term wanted here.
  std::vector<double> H(4, 0.0);
  SubspaceHessian(shape, x, {&u, &w}, H);
  return H[2] / shape.area3D;
}

std::array<double, 2> NewtonTriangleForm(const CSubMesh& island, const CFVector& x, const CFVector& u,
                                         const CFVector& w)
{
  const CShape shape = ShapeOf(island);
  const auto n = std::uint32_t(island.GetVertsNB());
  const CHeld held = HeldFirst(n);
  CNewtonSystem system = NewtonSystemOf(shape, n, held);
  double direct = 0.0;
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    std::array<double, 36> K{};
    TriangleHessian(shape, t, x, K);
    // A triangle without rest area is left out of both sums, so that the two results stay
    // comparable.
    if (shape.rest[t].area == 0.0)
      continue;
    AddTriangleBlock(system, shape.corners[t], t, K);
    const auto& c = shape.corners[t];
    for (unsigned int a = 0; a < 6; ++a)
      for (unsigned int b = 0; b < 6; ++b)
        direct += w[2 * c[a / 2] + a % 2] * K[6 * a + b] * u[2 * c[b / 2] + b % 2];
  }
  const NPositionSolve::CCompressed& H = system.H;
  double assembled = 0.0;
  for (int col = 0; col < H.n; ++col)
    for (int p = H.colStart[std::size_t(col)]; p < H.colStart[std::size_t(col) + 1]; ++p) {
      const int row = H.rowIndex[std::size_t(p)];
      const double value = H.values[std::size_t(p)];
      assembled += w[unsigned(row)] * value * u[unsigned(col)];
      // Only one half of the symmetric matrix is stored, so an entry off the diagonal stands for
      // two and is added a second time with u and w swapped. A diagonal entry counts once.
      if (row != col)
        assembled += w[unsigned(col)] * value * u[unsigned(row)];
    }
  return {assembled, direct};
}

}

unsigned int MinimiseBijective(const CSubMesh& island, CFVector& x, unsigned int iterations, CBijectiveReport* report,
                               double hopeless, bool finishFollows, const std::vector<int>* vertexOrder)
{
  const CGathered gathered(island);
  return MinimiseBijective(gathered.Input(), x, iterations, report, hopeless, finishFollows, vertexOrder);
}

unsigned int MinimiseBijective(const CRelaxInput& input, CFVector& x, unsigned int iterations, CBijectiveReport* report,
                               double hopeless, bool finishFollows, const std::vector<int>* vertexOrder)
{
  // Cleared before any early return, so a call that takes no step cannot leave an earlier call's
  // figures behind.
  if (report != nullptr)
    *report = CBijectiveReport();
  const std::uint32_t n = input.VertsNB();
  // Seen between the parts of the set-up too (on a large island they take a step's time); the
  // automatic seams' stop ends it as the caller's own does.
  const auto stopped = [&] {
    return (input.stop != nullptr && input.stop->load()) || NUnfoldStop::Asked(NUnfoldStop::kKeeper);
  };
  if (n < 3 || iterations == 0 || x.Size() < 2 * std::size_t(n) || stopped())
    return 0;
  const CShape shape = ShapeOf(input);
  CFVector y;
  if (stopped() || !AtRestScale(shape, x, n, y))
    return 0;
  if (std::uint64_t state = Testing::StartJitter(); state != 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k) {
      // The top 53 bits of the state give a fraction in [0, 1), stretched to [-1, 1), so each
      // coordinate is multiplied by a factor within 1e-12 of one. The unsigned state wraps on
      // overflow by design of the generator.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      y[k] *= 1.0 + 1e-12 * (double(state >> 11) / double(1ull << 53) * 2.0 - 1.0);
    }
  // Before the systems are built (a second or more on a large island).
  if (std::isfinite(hopeless) && !(EnergyOf(shape, y) <= kBijectiveHopelessStart * shape.area3D))
    return 0;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(*input.loops);
  if (stopped())
    return 0;
  // The descent takes over y, so from here on the layout must be read through descent.Layout().
  CBarrierDescent descent(shape, border, n, std::move(y), {}, input.stop);
  if (!descent.Started())
    return 0;
  // The descent's options are set before its first step, and report may be null here.
  descent.FinishFollows(finishFollows);
  descent.Trace(report);
  if (vertexOrder != nullptr)
    descent.OrderVertices(*vertexOrder);
  // A failed step counts unless it ends the descent; a step that ends it after lowering the
  // energy counts.
  unsigned int done = 0;
  for (; done < iterations; ++done) {
    if (stopped())
      break;
    // Go for steps 0 to 2 and then EndAfter at step 3 gives done = 4; another ending at step 3
    // gives 3.
    const CBarrierDescent::EStep step = descent.Step(done, hopeless);
    if (step == CBarrierDescent::EStep::EndAfter)
      ++done;
    if (step != CBarrierDescent::EStep::Go)
      break;
  }
  if (done > 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      x[k] = descent.Layout()[k];
  if (report != nullptr) {
    report->steps = done;
    report->energy = descent.Energy();
    report->barrier = descent.Barrier();
  }
  return done;
}

bool Crosses(const CSubMesh& island, const CFVector& x)
{
  return Crosses(island, NBorderBarrier::BorderOf(NBijectiveKeeper::BorderLoops(island)), x);
}

bool Crosses(const std::vector<std::array<std::uint32_t, 3>>& corners, const NBijectiveKeeper::CBorderLoops& loops,
             unsigned int vertsNB, const CFVector& x)
{
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  // Two tests are needed: sides may pass over each other around a shared vertex without meeting
  // anywhere else, which only the turning of the triangles shows. That second test runs only when
  // the first finds nothing.
  return NBorderBarrier::Crosses(border, x) || !WholeTurns(corners, border, x, vertsNB, true).empty();
}

bool KeepBorderUncrossedRelaxes(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                const NBijectiveKeeper::CBorderLoops& loops, unsigned int vertsNB,
                                const CFVector& start, const CFVector& x)
{
  const unsigned int n = vertsNB;
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  // The relax is worth trying only when x needs it and start can carry it: the descent needs a
  // start without flips, and a start that crosses could not give an uncrossed result.
  if (!Crosses(corners, border, x, n) || CIsomap::FlippedNB(corners, start) != 0 || Crosses(corners, border, start, n))
    return false;
  // At 150000 triangles the work limit allows 40 steps and the relax is tried; at 250000 it allows
  // 24, below the minimum of 30, and it is not.
  return BijectiveSteps(corners.size()) >= kBijectiveMinSteps;
}

bool KeepBorderUncrossed(const CSubMesh& island, const CFVector& start, CFVector& x)
{
  const unsigned int n = island.GetVertsNB();
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  const NBijectiveKeeper::CBorderLoops loops = NBijectiveKeeper::BorderLoops(island);
  if (!KeepBorderUncrossedRelaxes(CIsomap::TriCorners(island), loops, n, start, x))
    return false;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  CFVector y(2 * n);
  for (unsigned int k = 0; k < 2 * n; ++k)
    y[k] = start[k];
  // The relaxed layout is tested again before it replaces anything; no step taken, a flip or a
  // crossing each leave x as it was.
  if (MinimiseBijective(island, y, BijectiveSteps(island), nullptr, kBijectiveHopeless) == 0 ||
      CIsomap::FlippedNB(island, y) != 0 || Crosses(island, border, y))
    return false;
  const double areaX = CIsomap::ComputeArea(island, x), areaY = CIsomap::ComputeArea(island, y);
  if (!(areaX > 0.0) || !(areaY > 0.0))
    return false;
  // Lengths grow with the square root of area: if x covers 4 and y covers 1, y is enlarged by 2 to
  // cover what x did.
  const double scale = std::sqrt(areaX / areaY);
  for (unsigned int k = 0; k < 2 * n; ++k)
    x[k] = y[k] * scale;
  return true;
}

unsigned int BijectiveSteps(const CSubMesh& island)
{
  return BijectiveSteps(std::size_t(island.GetTrisNB()));
}

unsigned int BijectiveSteps(std::size_t trisNB)
{
  // The floor of one avoids a division by zero for an empty island. 20000 triangles get the full
  // 300 steps, 40000 get 150, and above 6 million the result truncates to 0, which
  // MinimiseBijective takes as nothing to do.
  const double triangles = std::max(1.0, double(trisNB));
  return unsigned(std::min(double(kBijectiveIterations), kBijectiveWork / triangles));
}

bool RelaxCrossings(const CSubMesh& island, CFVector& x, CRegionReport* report)
{
  const CGathered gathered(island);
  return RelaxCrossings(gathered.Input(), x, report);
}

using TRelaxPlace =
  std::function<CRegionReport::EGaveUp(std::size_t, CFVector&, CRegionReport&, CRegionFootprint*)>;

// The places side by side, each from the layout as it is before any; then taken in their order,
// each as it came out unless an earlier one moved what it read (then it is relaxed again from the
// layout as the earlier ones left it). The same as one after another: y as they leave it, add
// given each place's figures in order, and the first place's reason for giving up (No when none).
CRegionReport::EGaveUp RelaxPlacesSideBySide(std::size_t placesNB, const NBorderBarrier::CBorder& border,
                                             std::uint32_t n, CFVector& y, const TRelaxPlace& relaxPlace,
                                             const std::function<void(const CRegionReport&)>& add)
{
  // What one place leaves behind: its figures, what it read, and the vertices it moved. For entry
  // j of moved, the new position is to[2j] and to[2j + 1].
  struct CPlace
  {
    CRegionReport figures;
    CRegionFootprint footprint;
    std::vector<std::uint32_t> moved;
    std::vector<double> to;
    CRegionReport::EGaveUp why = CRegionReport::EGaveUp::No;
  };
  std::vector<CPlace> places(placesNB);
  NParallel::ForEach(placesNB, [&](std::size_t k) {
    CPlace& place = places[k];
    // Each place works on its own copy and writes only its own slot, so y stays constant while the
    // places run in parallel.
    CFVector z = y;
    place.why = relaxPlace(k, z, place.figures, &place.footprint);
    // The footprint has a vertex list for each region tried; on success the last one is the region
    // that came out right, and only its vertices can have moved.
    if (place.why == CRegionReport::EGaveUp::No && !place.footprint.verts.empty())
      for (const std::uint32_t v : place.footprint.verts.back())
        if (z[2 * v] != y[2 * v] || z[2 * v + 1] != y[2 * v + 1]) {
          place.moved.push_back(v);
          place.to.push_back(z[2 * v]);
          place.to.push_back(z[2 * v + 1]);
        }
  });
  // Only a border vertex is read outside a problem's own vertices (by its reach).
  std::vector<char> isMoved(n, 0), onBorder(n, 0);
  for (const auto& side : border.sides)
    for (const std::uint32_t v : side)
      onBorder[v] = 1;
  std::vector<std::uint32_t> movedSoFar;
  const auto mark = [&](std::uint32_t v) {
    // Each vertex enters once. Inner vertices are only flagged, while border vertices are also
    // listed, for the test against the reaches.
    if (!isMoved[v]) {
      isMoved[v] = 1;
      if (onBorder[v])
        movedSoFar.push_back(v);
    }
  };
  for (std::size_t k = 0; k < places.size(); ++k) {
    CPlace& place = places[k];
    bool asItCame = true;
    // The lists of failed regions are checked as well, because their failure decided how large the
    // final region became.
    for (const auto& verts : place.footprint.verts)
      for (const std::uint32_t v : verts)
        asItCame = asItCame && !isMoved[v];
    for (const CBox2D& reach : place.footprint.reaches)
      for (const std::uint32_t v : movedSoFar)
        asItCame = asItCame && !reach.IsInside(CVector2(y[2 * v], y[2 * v + 1]));
    if (asItCame) {
      for (std::size_t j = 0; j < place.moved.size(); ++j) {
        // No earlier place has moved anything in this place's lists, so writing its positions over
        // y loses no earlier result.
        y[2 * place.moved[j]] = place.to[2 * j];
        y[2 * place.moved[j] + 1] = place.to[2 * j + 1];
        mark(place.moved[j]);
      }
    } else {
      // The first attempt's figures are dropped, since it started from a layout that no longer
      // holds and would otherwise be counted twice.
      place.figures = CRegionReport();
      CRegionFootprint footprint;
      place.why = relaxPlace(k, y, place.figures, &footprint);
      if (place.why == CRegionReport::EGaveUp::No && !footprint.verts.empty())
        for (const std::uint32_t v : footprint.verts.back())
          mark(v);
    }
    // Added before the test, so the place that gives up still shows in the figures; the places
    // after it do not, just as when they run in turn.
    add(place.figures);
    if (place.why != CRegionReport::EGaveUp::No)
      return place.why;
  }
  return CRegionReport::EGaveUp::No;
}

bool RelaxCrossings(const CRelaxInput& input, CFVector& x, CRegionReport* report)
{
  CRegionReport figures;
  // The work sits in a lambda so that every way out of it passes the line that fills the report.
  const bool done = [&] {
    const std::uint32_t n = input.VertsNB();
    if (n < 3 || x.Size() < 2 * std::size_t(n))
      return false;
    const CShape shape = ShapeOf(input);
    CFVector y;
    if (!AtRestScale(shape, x, n, y) || !std::isfinite(EnergyOf(shape, y)))
      return false;
    const CFVector before = y;
    // Leads from the rest scale back to the scale of x: with x covering 4 and a 3D area of 1,
    // positions are multiplied by 2 at the end.
    const double scale = std::sqrt(CIsomap::ComputeArea(shape.corners, x) / shape.area3D);
    const NBijectiveKeeper::CBorderLoops& loops = *input.loops;
    const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
    const std::vector<std::uint32_t> seeds = CrossingSeeds(shape, border, y, n);
    figures.crossings = unsigned(seeds.size());
    // Nothing crosses, so the answer is false with gaveUp still No: x was not changed and this is
    // not a failure.
    if (seeds.empty())
      return false;
    const CIncidence incidence = IncidenceOf(shape, n);
    // Each place where the border crosses on its own, its rings doubled until it comes out right.
    // The largest first: when one cannot be mended, the others' work is spared.
    auto clusters = SeedClusters(shape, incidence, border, y, seeds, n);
    // The stable sort keeps places of equal size in their found order, so the order of mending,
    // and with it the result, is repeatable.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    figures.places = unsigned(clusters.size());
    const auto giveUp = [&](CRegionReport::EGaveUp why) {
      figures.gaveUp = why;
      return false;
    };
    // A place that finds no start is known before the others are relaxed.
    std::vector<char> pushOff(clusters.size(), 0);
    // With a single place this search would spare no other work, so it is skipped and pushOff
    // stays zero; relaxPlace then finds out for itself.
    if (clusters.size() > 1 && !EveryCanStart(shape, border, loops, incidence, clusters, y, n, pushOff))
      return giveUp(CRegionReport::EGaveUp::NoStart);
    // A place that finds none of the usual starts up to the largest region is tried again from
    // its free border moved off the material it lies over (a place that found one but whose relax
    // failed is not: that start does not help there).
    const auto relaxPlace = [&](std::size_t k, CFVector& z, CRegionReport& own, CRegionFootprint* footprint) {
      bool turned = pushOff[k] != 0;
      std::vector<std::uint32_t> turnedOver;
      for (unsigned int rings = kRegionRings, started = 0;; rings *= 2) {
        const std::vector<char> inside = RegionAround(shape, incidence, clusters[k], rings, n);
        const auto free = unsigned(std::count(inside.begin(), inside.end(), char(1)));
        // In an island of 10000 vertices, a region of more than 2500 ends this series of regions.
        if (double(free) > kRegionShare * double(n)) {
          if (turned || started > 0)
            return CRegionReport::EGaveUp::TooLarge;
          turned = true;
          // The loop doubles rings on continue, so half the first size makes the second series
          // begin again at kRegionRings: 2 becomes 4.
          rings = kRegionRings / 2;
          continue;
        }
        ++own.rounds;
        bool hadStart = false;
        // turnedOver is kept outside the loop so that it carries over from one region of this
        // place to the next.
        const bool relaxed = RelaxRegion(shape, border, loops, incidence, inside, rings <= kThoroughRings, turned, z,
                                         n, own, &hadStart, footprint, &turnedOver);
        started += hadStart ? 1 : 0;
        if (relaxed) {
          own.regionVerts += free;
          return CRegionReport::EGaveUp::No;
        }
      }
    };
    const auto add = [&](const CRegionReport& own) {
      figures.rounds += own.rounds;
      figures.steps += own.steps;
      figures.regionVerts += own.regionVerts;
    };
    // In turn, each place works directly on y and so sees what the earlier ones did; no footprint
    // is needed, since nothing has to be redone.
    if (clusters.size() == 1 || Testing::PlacesInTurn()) {
      for (std::size_t k = 0; k < clusters.size(); ++k) {
        CRegionReport own;
        const CRegionReport::EGaveUp why = relaxPlace(k, y, own, nullptr);
        add(own);
        if (why != CRegionReport::EGaveUp::No)
          return giveUp(why);
      }
    } else if (const CRegionReport::EGaveUp why = RelaxPlacesSideBySide(clusters.size(), border, n, y, relaxPlace, add);
               why != CRegionReport::EGaveUp::No) {
      return giveUp(why);
    }
    // The regions' results in x's scale; the rest of x as it was.
    CFVector z = x;
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      if (y[k] != before[k])
        z[k] = y[k] * scale;
    // The regions were relaxed one by one and then rescaled, so the assembled layout is tested as
    // a whole before x is replaced.
    if (CIsomap::FlippedNB(shape.corners, z) != 0 || Crosses(shape.corners, border, z, n))
      return giveUp(CRegionReport::EGaveUp::StillCrosses);
    x = z;
    return true;
  }();
  if (report != nullptr)
    *report = figures;
  return done;
}

}
