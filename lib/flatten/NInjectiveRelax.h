#pragma once

#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/NBijectiveKeeper.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace NJIX {

class CSubMesh;

// Lowers the distortion of a layout without a flipped triangle and keeps it so: descent on the
// symmetric Dirichlet energy Σ A (σ1² + σ1⁻² + σ2² + σ2⁻²), whose barrier grows without bound as a
// triangle collapses, by reweighted local/global steps (Rabinovich, Poranne, Panozzo & Sorkine-
// Hornung, "Scalable Locally Injective Mappings", 2017, with one weight per triangle) and a line
// search that never lets a triangle reach zero area (Smith & Schaefer, "Bijective
// Parameterization with Free Boundaries", 2015). For layouts crushed into a few triangles, where
// the isometric loop's steps fold the crushed triangles at any fraction its keeper samples.
namespace NInjectiveRelax {

// Stretch (L2) above which the unfold relaxes a flip-free layout before its isometric finish.
constexpr double kCrushedStretch = 10.0;
constexpr unsigned int kIterations = 60;

// Fraction of a border side's length within which a border vertex is repelled by it in
// MinimiseBijective, and that relax's iterations in the unfold.
constexpr double kContactFraction = 0.1;
constexpr unsigned int kBijectiveIterations = 300;
// Steps × triangles the unfold and the optimiser spend at most on that relax per island: all its
// steps up to 20k triangles, fewer above (each step factorises the island's Newton system).
constexpr double kBijectiveWork = 6e6;
// Stretch (L2) up to which the unfold takes that relax's layout instead of one whose border
// crosses itself.
constexpr double kBijectiveStretch = 1.05;

// What Minimise, MinimiseBijective and RelaxCrossings read of an island, gathered on the task's thread: its
// triangles' corners (island-local ids, as CIsomap::TriCorners gives), its vertices' 3D positions
// and its border loops (NBijectiveKeeper::BorderLoops). Their forms over it read no record, so that
// a worker thread may relax an island while the task's thread goes on; the island's own forms
// gather it and give the same results.
struct CRelaxInput
{
  std::span<const std::array<std::uint32_t, 3>> corners;
  std::span<const CVector3> points3D; // per island vertex
  const NBijectiveKeeper::CBorderLoops* loops = nullptr;
  // When given and set, MinimiseBijective ends at its next step: its result is no longer wanted.
  const std::atomic<bool>* stop = nullptr;

  std::uint32_t VertsNB() const { return std::uint32_t(points3D.size()); }
};

// At most `iterations` steps on x (2n island positions, no triangle flipped or degenerate),
// scaled first to the island's 3D area; only the translation is held (no pins). Stops when a
// step lowers the energy by less than a thousandth. Returns the steps taken; x is unchanged when
// it starts with a flipped or degenerate triangle or a solve fails at once. With keepBorder, a
// step that makes two border sides cross that did not at the start is shortened as well.
unsigned int Minimise(const CSubMesh& island, CFVector& x, unsigned int iterations, bool keepBorder);
unsigned int Minimise(const CRelaxInput& input, CFVector& x, unsigned int iterations, bool keepBorder);

// MinimiseBijective's figures of its last call (diagnosis and benches).
struct CBijectiveReport
{
  unsigned int steps = 0;
  double energy = 0.0;  // symmetric Dirichlet energy per unit of 3D area at the end
  double barrier = 0.0; // the border barrier's share, per unit of 3D area
  // Each step that lowered the energy: Newton's or local/global, the fraction of it taken, the
  // energy after it (per unit of 3D area, the barrier's share included) and the barrier's pairs
  // within reach before it; what bounded the line search's first trial (the whole step, 0.8 of
  // the first collapse or 0.8 of the first contact) and that trial's fraction, the halvings
  // from it to the fraction taken, the bounds the step was bent off contacts with, and its
  // model's predicted decrease per unit of 3D area (−∇Eᵀ d of the whole step).
  enum class ELimit : unsigned char { Whole, Collapse, Contact };
  struct CStep
  {
    bool newton = false;
    double taken = 0.0, energy = 0.0;
    std::size_t pairs = 0;
    ELimit limit = ELimit::Whole;
    double first = 0.0, predicted = 0.0;
    unsigned int halvings = 0, holds = 0;
  };
  std::vector<CStep> trace;
  // Seconds the steps spent on their terms (gradient, pairs), directions (local/global, Newton),
  // bending off contacts and line search.
  double termsSec = 0.0, localSec = 0.0, newtonSec = 0.0, holdsSec = 0.0, searchSec = 0.0;
  // Seconds of the whole local/global steps and of the whole Newton steps.
  double localStepsSec = 0.0, newtonStepsSec = 0.0;
  // Of newtonSec, the new patterns' order, symbolic analysis and kernel set-up, and their number.
  double newtonPatternSec = 0.0;
  unsigned int newtonPatternsNB = 0;
  // Of those changes of Newton's pattern, the ones its factor held (no analysis; in the seconds
  // above, not in the number).
  unsigned int newtonExtensionsNB = 0;
};

// Lowers the symmetric Dirichlet energy of x (2n island positions: no triangle flipped or
// degenerate, border loops crossing nowhere) plus a barrier that keeps each border vertex away
// from the border sides not ending at it (NBorderBarrier), with steps that stop short of the first
// collapse of a triangle and the first contact of a border vertex with a side: the layout stays
// free of overlap. Far from its lengths the steps solve with the local/global matrix of Minimise
// (u and v share it), near them with the energy's Hessian made positive per triangle (projected
// Newton); each barrier pair's Hessian, made positive, couples the vertex with the side's ends in
// either (in the shared matrix as the mean of its u and v parts), and in Newton's matrix the pairs
// just out of reach add a stiffness toward the side (NBorderBarrier::ApproachHessians), so that
// whole steps do not run onto a side; the right-hand side is the exact gradient, and each matrix
// keeps its Cholesky analysis while no new pair comes near. A step that would still run border
// vertices onto sides is bent off the first few it meets (their distances bounded in the step's
// model) before its line search. x is scaled to the island's 3D area
// first; stops when a step lowers the energy by less than 1e-7 of it, ten steps lowered it by
// less than 2e-3 of it, a whole Newton step predicts a negligible decrease, or two steps in a row
// fail.
// Returns the steps taken; x is unchanged when none was.
// After kBijectiveCheck steps it gives up when the energy per unit of 3D area is still above
// `hopeless` (a layout that will not come near its lengths within the steps), and after
// kBijectiveEarlyCheck steps when it is above kBijectiveEarlyFactor times that; with a finite
// `hopeless` it does not start above kBijectiveHopelessStart.
// With finishFollows (the isometric loop takes the layout on: the unfold's finish, or the optimise
// after an unfold without it), it also stops after a whole Newton step whose predicted decrease is
// small once the energy is near an isometry's. vertexOrder, when it holds a fill-reducing order of
// the island's vertices (the unfold's, from its angle solve), orders the steps' factors instead of
// their own dissection of the same graph.
unsigned int MinimiseBijective(const CSubMesh& island, CFVector& x, unsigned int iterations,
                               CBijectiveReport* report = nullptr,
                               double hopeless = std::numeric_limits<double>::infinity(), bool finishFollows = false,
                               const std::vector<int>* vertexOrder = nullptr);
unsigned int MinimiseBijective(const CRelaxInput& input, CFVector& x, unsigned int iterations,
                               CBijectiveReport* report = nullptr,
                               double hopeless = std::numeric_limits<double>::infinity(), bool finishFollows = false,
                               const std::vector<int>* vertexOrder = nullptr);

// Steps after which MinimiseBijective judges its progress, and the energy per unit of 3D area
// (4 for an isometry; about 4.4 at L2 1.05) above which the unfold and the optimiser give up there.
constexpr unsigned int kBijectiveCheck = 100;
constexpr double kBijectiveHopeless = 4.5;
constexpr unsigned int kBijectiveEarlyCheck = 50;
constexpr double kBijectiveEarlyFactor = 20.0;
// With a finite `hopeless`, MinimiseBijective does not start from a layout whose energy per unit of
// 3D area (at the rest scale) is above this: a start crushed beyond what its steps climb out of.
// On the seamed meshes the relaxes that came near their lengths started at up to 9e5 (convex
// starts of L2 up to 674); starts at 1e11 and 1e21 (L2 3e5 and 2e10) stopped after two steps,
// their line searches finding no lower energy, after 1–2 s each on 65k–105k vertices.
constexpr double kBijectiveHopelessStart = 1e9;

// Whether two border sides of the island without a common end cross or touch at x (also sides of
// one loop a few sides apart, which the keeper's crossing test leaves out), or the triangles
// around a border vertex turn a whole turn or more (its two sides passing over each other with no
// other point in common).
bool Crosses(const CSubMesh& island, const CFVector& x);
// The same over the island's gathered triangle corners and border loops (NBijectiveKeeper's
// IslandShape): reads no mesh record, so that a worker thread can test a layout.
bool Crosses(const std::vector<std::array<std::uint32_t, 3>>& corners, const NBijectiveKeeper::CBorderLoops& loops,
             unsigned int vertsNB, const CFVector& x);

// For the optimiser: x its result, start the layout it started from (2n positions each, no
// pin or constraint on the island). When start is flip-free with border loops that cross nowhere
// and x's border crosses itself, x becomes start relaxed by MinimiseBijective (scaled to x's
// area) if that is flip-free without crossings. Returns whether x was replaced.
bool KeepBorderUncrossed(const CSubMesh& island, const CFVector& start, CFVector& x);
// Whether KeepBorderUncrossed tries its relax there (x's border crosses, start is flip-free and
// uncrossed, the island not too large for it), over the island's gathered corners and border loops
// (NBijectiveKeeper's IslandShape): reads no mesh record. Where it answers false, KeepBorderUncrossed
// leaves x as it is.
bool KeepBorderUncrossedRelaxes(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                const NBijectiveKeeper::CBorderLoops& loops, unsigned int vertsNB,
                                const CFVector& start, const CFVector& x);

// The steps of that relax for the island in the unfold and the optimiser (kBijectiveIterations
// within kBijectiveWork); neither tries it with fewer than kBijectiveMinSteps (above 200k
// triangles), which no convex start has come near its lengths in.
constexpr unsigned int kBijectiveMinSteps = 30;
unsigned int BijectiveSteps(const CSubMesh& island);
unsigned int BijectiveSteps(std::size_t trisNB);

// RelaxCrossings' figures of its last call (diagnosis and benches).
struct CRegionReport
{
  // Why it gave up: not at all (it mended x, or x did not cross or could not be relaxed at all);
  // some place found no start in any region up to kRegionShare of the island (searched before
  // any region is relaxed, when there are several places); a place's region outgrew that share;
  // the regions came out right but their result crosses or flips all the same.
  enum class EGaveUp : unsigned char { No, NoStart, TooLarge, StillCrosses };
  unsigned int rounds = 0;      // regions tried
  unsigned int regionVerts = 0; // vertices of the regions that came out right
  unsigned int crossings = 0;   // border vertices where the border crossed at the start
  unsigned int places = 0;      // places where it crosses, each mended in one region
  unsigned int steps = 0;       // relax steps over all rounds
  EGaveUp gaveUp = EGaveUp::No;
};

// Mends a flip-free layout x (2n positions) whose border crosses itself by relaxing only the
// vertices within a few triangle rings of each crossing, every other vertex held:
// MinimiseBijective's descent on the region alone, from a start where the region's free border
// runs are pulled straight between the held vertices that end them (a small hole inside the
// region opened on a circle), or else drawn back into their own triangles (lips of a slit lying
// over each other), and the region's other vertices follow by a harmonic map of that move, taken
// only as far as leaves nothing crossed, flipped or turned a whole turn round a border vertex;
// when no fraction does, the whole move's folded triangles are unfolded by rigid local/global
// steps. A place none of whose regions starts or comes out right that way (a strip's tip bent
// back over the body beside it) is tried again from the free border over material turned off it
// as one piece, the rest of the region following by rigid steps that collapse no triangle. Crossings whose regions meet, and the two ends of each crossing (sides far apart along
// the border), are mended in one region, the largest first; crossings of held sides are left to
// their own regions. Each region's rings double until it comes out without flip or crossing;
// gives up (x unchanged) when a region would take more than kRegionShare of the island's vertices
// or the result still crosses, and at once when some place finds no start in any region up to
// that size (sought for every place before any is relaxed). The vertices outside the regions keep their positions exactly.
constexpr unsigned int kRegionRings = 4;
constexpr double kRegionShare = 0.25;
constexpr unsigned int kRegionIterations = 200;
// L2 stretch by which the unfold lets that relax's layout exceed the crossed one's before it tries
// the whole island's relax instead.
constexpr double kRegionStretchSlack = 0.002;
bool RelaxCrossings(const CSubMesh& island, CFVector& x, CRegionReport* report = nullptr);
bool RelaxCrossings(const CRelaxInput& input, CFVector& x, CRegionReport* report = nullptr);

// The symmetric Dirichlet energy of x per unit of 3D area (4 for an isometry; infinite with a
// flipped or degenerate triangle).
double Energy(const CSubMesh& island, const CFVector& x);
// The same of x first scaled to the island's 3D area (as MinimiseBijective starts from it), over
// the gathered island; infinite too where x has no area.
double RestEnergy(const CRelaxInput& input, const CFVector& x);

namespace Testing {
// Test hook: false makes MinimiseBijective's steps run onto contacts unbent (cut short by the line
// search), as they did before the steps were bent off them.
bool& BendOffContacts();
// Test hook: false makes the bent steps solve each bound's gradient whole instead of in the halves
// of a supernodal factor (the same steps to rounding); and the rounds of bounds solved in halves
// since the start.
bool& SplitHoldSolves();
unsigned int SplitHoldRounds();
// Test hook: true keeps MinimiseBijective on its local/global steps (no Newton step).
bool& LocalStepsOnly();
// Test hook: false makes MinimiseBijective's Newton steps go along Newton's direction alone,
// without the best step over it and the last moves.
bool& SubspaceSteps();
// Test hook: false keeps Newton's pattern on smaller islands to the pairs the local step's holds
// (a new pattern whenever a pair within reach is out of it), as before it held the wider pairs.
bool& WiderNewtonPattern();
// Test hook: false gives every change of Newton's pattern on smaller islands its own analysis,
// also where its factor already holds the new pairs' entries.
bool& NewtonWithinFactor();
// Test hook: false makes MinimiseBijective add each triangle's Newton block in turn on the calling
// thread instead of summing them slot by slot on the pool (the same sums, the same bits).
bool& GatheredNewtonBlocks();
// Test hook: the share of the way to the first collapse that MinimiseBijective's Newton steps
// first try (0.8 unless set).
double& NewtonCollapseShare();
// Test hook: not 0, MinimiseBijective moves each start coordinate by a relative 1e-12 drawn from
// this seed first. Its end point depends on such differences, so that a change to its steps is
// judged over several seeds rather than on one path.
std::uint64_t& StartJitter();
// Test hook: false keeps MinimiseBijective going where it creeps far above an isometry's energy
// (the last steps took little of the energy's excess over it), as before it stopped there.
bool& ExcessStop();
// Test hook: true has RelaxCrossings relax its places one after another, each from the layout the
// earlier ones left, instead of side by side with those whose inputs an earlier one moved redone.
bool& PlacesInTurn();
// Test hook: false has a place's growing regions turn their tip again where a larger region lies
// over material along no more of its border than the last one that found no start that way; and
// the regions not turned again for that since the start of the process.
bool& TurnedOncePerBorder();
unsigned int TurnedTipsSkipped();
// The exact second derivative uᵀ ∇²E w of Energy (per unit of 3D area) at x, as those steps take it.
double EnergySecondDerivative(const CSubMesh& island, const CFVector& x, const CFVector& u, const CFVector& w);
// wᵀ K u of the Newton matrix's triangle terms at x, as assembled into its lower half (first) and
// from the triangles' blocks one by one (second); u and w zero at the held vertex (the first).
std::array<double, 2> NewtonTriangleForm(const CSubMesh& island, const CFVector& x, const CFVector& u,
                                         const CFVector& w);
}

}

}
