#include "lib/flatten/NInjectiveRelax.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "tests/lib/flatten/FlattenFixtures.h"
#include "tests/lib/flatten/IslandFixtures.h"
#include "tests/lib/flatten/SolveChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace NJIX {
namespace {

using NFlattenFixtures::Ramp;


unsigned int CrossingsNB(const CSubMesh& island, const CFVector& x)
{
  NBijectiveKeeper::CPairSet pairs;
  return NBijectiveKeeper::BorderIntersection(island, x, pairs, 0.0);
}

// How a case runs the bijective relax.
struct SRelax
{
  unsigned int threads = 0; // 0: as the pool has them
  unsigned int steps = 0;   // 0: the island's own budget
  bool finishFollows = false;
  const std::vector<int>* order = nullptr;
};

class NInjectiveRelaxTest : public ::testing::Test {
protected:
  void Load(const NFixtures::SFaceList& faces)
  {
    NIslandFixtures::Load(library, faces);
    CDataRepport report;
    library.Do(CRef(new CTaskInit(CRef(VT_TABLE))), report);
  }
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }

  // Every relax hook a case sets goes back to its default, also after a failed assertion.
  void TearDown() override
  {
    NParallel::Testing::ForcedThreads() = 0;
    NInjectiveRelax::Testing::BendOffContacts() = true;
    NInjectiveRelax::Testing::SplitHoldSolves() = true;
    NInjectiveRelax::Testing::LocalStepsOnly() = false;
    NInjectiveRelax::Testing::SubspaceSteps() = true;
    NInjectiveRelax::Testing::WiderNewtonPattern() = true;
    NInjectiveRelax::Testing::NewtonWithinFactor() = true;
    NInjectiveRelax::Testing::GatheredNewtonBlocks() = true;
    NInjectiveRelax::Testing::ExcessStop() = true;
    NInjectiveRelax::Testing::PlacesInTurn() = false;
  }

  // The island's bijective relax from start, into x.
  NInjectiveRelax::CBijectiveReport Relax(const CFVector& start, CFVector& x, const SRelax& how = {})
  {
    x = start;
    NInjectiveRelax::CBijectiveReport report;
    NParallel::Testing::ForcedThreads() = how.threads;
    NInjectiveRelax::MinimiseBijective(Island(), x, how.steps > 0 ? how.steps : NInjectiveRelax::BijectiveSteps(Island()),
                                       &report, NInjectiveRelax::kBijectiveHopeless, how.finishFollows, how.order);
    NParallel::Testing::ForcedThreads() = 0;
    return report;
  }
  void ExpectClean(const CFVector& x)
  {
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
  }

  // The region relax from a flip-free layout whose border crosses: it succeeds, x comes out
  // flip-free and uncrossed.
  void RelaxCrossingsCleanly(const CFVector& before, CFVector& x, NInjectiveRelax::CRegionReport& report)
  {
    ASSERT_EQ(CIsomap::FlippedNB(Island(), before), 0u);
    ASSERT_TRUE(NInjectiveRelax::Crosses(Island(), before));
    x = before;
    ASSERT_TRUE(NInjectiveRelax::RelaxCrossings(Island(), x, &report));
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
  }

  CTalvoUV library;
};

// Tutte's embedding of a nearly closed sphere piles the far cap into a sliver of the disc: flip-free
// but crushed, the start the unfold keeps when its keeper walk stalls. The relax spreads it out,
// never through a collapsed triangle.
TEST_F(NInjectiveRelaxTest, CrushedFlipFreeLayoutRelaxesWithoutFlips)
{
  Load(NIslandFixtures::SphericalCap(24, 16, 0.85 * std::numbers::pi));
  CFVector x = NIslandFixtures::Tutte(Island());
  ASSERT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  const double before = CIsomap::L2Stretch(Island(), x);
  const double energyBefore = NInjectiveRelax::Energy(Island(), x);
  EXPECT_GT(before, 3.0);
  EXPECT_GT(NInjectiveRelax::Minimise(Island(), x, NInjectiveRelax::kIterations, false), 0u);
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_LT(NInjectiveRelax::Energy(Island(), x), energyBefore);
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 0.5 * before);
}

// A start with a flipped triangle has infinite energy: nothing to descend from, x stays.
TEST_F(NInjectiveRelaxTest, FlippedStartIsLeftAsItWas)
{
  Load(NIslandFixtures::SphericalCap(12, 8, 0.6 * std::numbers::pi));
  CFVector x = NIslandFixtures::Tutte(Island());
  // The pole pushed past its ring flips its fan.
  x[0] = 3.0;
  ASSERT_GT(CIsomap::FlippedNB(Island(), x), 0u);
  const CFVector before = x;
  EXPECT_EQ(NInjectiveRelax::Minimise(Island(), x, 10, false), 0u);
  for (unsigned int k = 0; k < x.Size(); ++k)
    EXPECT_EQ(x[k], before[k]) << k;
  EXPECT_TRUE(std::isinf(NInjectiveRelax::Energy(Island(), x)));
}

// Through the unfold task with flips and crossings watched: a nearly closed sphere, whose keeper
// walk from the convex start stalls in a crushed layout, comes out unfolded and far less
// stretched, without a flip.
TEST_F(NInjectiveRelaxTest, UnfoldOfANearlyClosedSphereIsNotLeftCrushed)
{
  Load(NIslandFixtures::SphericalCap(24, 16, 0.9 * std::numbers::pi));
  CRef params(VT_TABLE);
  params->Add("TriangleFlips", CRef(true));
  params->Add("BorderIntersections", CRef(true));
  params->Add("DisableOptimize", CRef(true));
  CDataRepport report;
  library.Do(CRef(new CTaskUnfold(params)), report);
  const CFVector x = CIsomap::GetPositions(Island());
  EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
  EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.5); // 11.8 when left crushed
}


// From the convex start of the ramp (with and without its slit hole) the barrier relax comes near
// the ramp's lengths without a flip and without the border crossing itself.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxOfARampKeepsItsBorderUncrossed)
{
  for (const bool slit : {false, true}) {
    SCOPED_TRACE(slit ? "slit" : "no hole");
    library.GetMultiMesh() = CMultiMeshUV();
    Load(Ramp(66, slit));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    ASSERT_EQ(Island().GetStartFrontierEdgeSubIDs().size(), slit ? 2u : 1u);
    CFVector x;
    if (slit) {
      CProgress progress;
      CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, Island(), true, {});
      CTaskUnfold::ConvexSolution(dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0), x);
      x.ReSize(2 * Island().GetVertsNB());
    } else {
      CTaskUnfold::ConvexSolution(Island(), x);
    }
    ASSERT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    ASSERT_EQ(CrossingsNB(Island(), x), 0u);
    const double before = NInjectiveRelax::Energy(Island(), x);
    NInjectiveRelax::CBijectiveReport report;
    EXPECT_GT(NInjectiveRelax::MinimiseBijective(Island(), x, NInjectiveRelax::kBijectiveIterations, &report), 0u);
    EXPECT_LT(NInjectiveRelax::Energy(Island(), x), before);
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_EQ(CrossingsNB(Island(), x), 0u);
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.05);
    EXPECT_GT(report.steps, 0u);
    EXPECT_GE(report.barrier, 0.0);
  }
}

// A start crushed far beyond what the relax climbs out of (the ramp's convex start pressed flat to
// a ten-billionth of its height) is not started from when the caller judges progress, and is left
// bit-identical; without that judgement, and from the convex start itself, the relax runs.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxDoesNotStartFromAHopelesslyCrushedLayout)
{
  Load(Ramp(66, false));
  CFVector convex;
  CTaskUnfold::ConvexSolution(Island(), convex);
  CFVector pressed = convex;
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v)
    pressed[2 * v + 1] *= 1e-10;
  ASSERT_EQ(CIsomap::FlippedNB(Island(), pressed), 0u);
  ASSERT_GT(NInjectiveRelax::Energy(Island(), pressed), NInjectiveRelax::kBijectiveHopelessStart);
  struct SCase
  {
    const char* what;
    const CFVector& start;
    double hopeless;
    bool runs;
  };
  const SCase cases[] = {
    {"pressed, progress judged", pressed, NInjectiveRelax::kBijectiveHopeless, false},
    {"pressed, not judged", pressed, std::numeric_limits<double>::infinity(), true},
    {"convex start, progress judged", convex, NInjectiveRelax::kBijectiveHopeless, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector x = c.start;
    const unsigned int steps = NInjectiveRelax::MinimiseBijective(Island(), x, 20, nullptr, c.hopeless);
    if (c.runs) {
      EXPECT_GT(steps, 0u);
      EXPECT_LT(NInjectiveRelax::Energy(Island(), x), NInjectiveRelax::Energy(Island(), c.start));
    } else {
      EXPECT_EQ(steps, 0u);
      EXPECT_EQ(std::vector<double>(x.begin(), x.end()), std::vector<double>(c.start.begin(), c.start.end()));
    }
  }
}

// Fine ramps with a slit hole from their convex start, with the unfold's budget and its checks of
// progress. With the barrier only on the matrix's diagonal the Newton steps kept running into
// contacts, each cut short, and the relax took 105 to 158 steps; with each pair's block coupling
// the vertex to the side's ends it comes near its lengths, without a flip or a crossing, well
// within the unfold's first check.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxOfFineRampsReachesAnUncrossedLayout)
{
  struct SCase
  {
    const char* what;
    unsigned int around, across;
    bool slit;
    double turns;
  };
  const SCase cases[] = {
    {"slit ramp, 1.12 turns", 240, 6, true, 1.12},
    {"slit ramp, 1.3 turns", 240, 6, true, 1.3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(Ramp(c.around, c.slit, c.turns, c.across));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    CFVector x;
    CProgress progress;
    CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, Island(), true, {});
    CTaskUnfold::ConvexSolution(dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0), x);
    x.ReSize(2 * Island().GetVertsNB());
    ASSERT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    ASSERT_EQ(CrossingsNB(Island(), x), 0u);
    NInjectiveRelax::CBijectiveReport report;
    EXPECT_GT(NInjectiveRelax::MinimiseBijective(Island(), x, NInjectiveRelax::BijectiveSteps(Island()), &report,
                                                 NInjectiveRelax::kBijectiveHopeless),
              0u);
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_EQ(CrossingsNB(Island(), x), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), NInjectiveRelax::kBijectiveStretch);
    EXPECT_LT(report.steps, NInjectiveRelax::kBijectiveCheck);
    // The trace holds the steps that lowered the energy, each below the one before, down to the
    // energy reported at the end.
    ASSERT_FALSE(report.trace.empty());
    EXPECT_LE(report.trace.size(), std::size_t(report.steps));
    for (std::size_t k = 1; k < report.trace.size(); ++k)
      EXPECT_LT(report.trace[k].energy, report.trace[k - 1].energy) << "step " << k;
    EXPECT_NEAR(report.trace.back().energy, report.energy + report.barrier, 1e-9 * report.trace.back().energy);
    EXPECT_TRUE(std::any_of(report.trace.begin(), report.trace.end(), [](const auto& step) { return step.newton; }));
    // Each step's first trial is the whole step unless a collapse or a contact bounded it, and the
    // fraction taken is that trial halved as often as the trace says.
    using ELimit = NInjectiveRelax::CBijectiveReport::ELimit;
    for (std::size_t k = 0; k < report.trace.size(); ++k) {
      const NInjectiveRelax::CBijectiveReport::CStep& step = report.trace[k];
      SCOPED_TRACE(k);
      EXPECT_EQ(step.limit == ELimit::Whole, step.first == 1.0);
      EXPECT_LE(step.first, 1.0);
      EXPECT_EQ(step.taken, std::ldexp(step.first, -int(step.halvings)));
    }
    // Each kind's whole steps hold their parts: every part's seconds lie inside one step.
    const double parts = report.termsSec + report.localSec + report.newtonSec + report.holdsSec + report.searchSec;
    EXPECT_GE(report.localStepsSec + report.newtonStepsSec, parts - 1e-9);
    EXPECT_GE(report.newtonStepsSec, report.newtonSec - 1e-9);
    EXPECT_GE(report.localStepsSec, report.localSec - 1e-9);
    EXPECT_GT(report.newtonStepsSec, 0.0);
  }
}

// A disc of `rings` rings of `sectors` quads around its centre spanning `span` radians, rising along
// z with the angle (SpiralFan with rings): past a whole turn its layout true to its lengths lays
// the last sectors over the first, and a relax without overlap presses its two radial border runs
// against each other all along.
NFixtures::SFaceList HelicalDisc(unsigned int rings, unsigned int sectors, double span, double rise)
{
  NFixtures::SFaceList out;
  out.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int k = 1; k <= rings; ++k)
    for (unsigned int j = 0; j <= sectors; ++j) {
      const double theta = span * j / sectors, r = double(k) / rings;
      out.points.emplace_back(r * std::cos(theta), r * std::sin(theta), rise * theta);
    }
  NIslandFixtures::AddPolarTriangles(out, rings, sectors, [sectors](unsigned int k, unsigned int j) {
    return 1 + (k - 1) * (sectors + 1) + j;
  });
  return out;
}

// The start of the relax: the convex start of the island itself, or for a slit ramp its part of
// the hole-filled copy's.
CFVector ConvexStart(CSubMesh& island, bool holed)
{
  CFVector x;
  if (!holed) {
    CTaskUnfold::ConvexSolution(island, x);
    return x;
  }
  CProgress progress;
  CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, true, {});
  CTaskUnfold::ConvexSolution(dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0), x);
  x.ReSize(2 * island.GetVertsNB());
  return x;
}

// The convex start of the small disc the second-derivative tests load, and that start after 20
// steps of Minimise: the layouts they take their forms at.
struct SSmallDisc
{
  CFVector start, relaxed;
};

SSmallDisc RelaxedSmallDisc(CSubMesh& island)
{
  SSmallDisc disc{ConvexStart(island, false), {}};
  disc.relaxed = disc.start;
  NInjectiveRelax::Minimise(island, disc.relaxed, 20, false);
  return disc;
}

// A form's case: the layout it is taken at and its two directions.
struct SFormCase
{
  const char* what;
  const CFVector* x;
  CFVector u, w;
};

// A direction along one coordinate alone.
CFVector Along(std::size_t size, std::size_t m, double value)
{
  CFVector d(size);
  d[m] = value;
  return d;
}

// A smooth direction over the coordinates from `from` on (the rest zero).
CFVector Wave(std::size_t size, double a, double b, double scale, std::size_t from = 0)
{
  CFVector d(size);
  for (std::size_t m = from; m < size; ++m)
    d[m] = scale * std::sin(a * double(m) + b);
  return d;
}

// With the unfold's isometric finish to follow, the relax stops after a whole Newton step that
// predicts little once the energy is near an isometry's: fewer steps, flip-free and uncrossed,
// a little above the energy it would have reached. Far from the lengths (the disc turning 1.3
// times, whose energy stays above that) it runs as it did, bit for bit.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxWithTheFinishToFollowStopsNearTheLengths)
{
  struct SCase
  {
    const char* what;
    NFixtures::SFaceList faces;
    bool holed, stopsEarlier;
  };
  const SCase cases[] = {
    {"slit ramp, 1.12 turns", Ramp(240, true, 1.12, 6), true, true},
    {"slit ramp, 1.3 turns", Ramp(240, true, 1.3, 6), true, true},
    {"disc turning 1.15 times", HelicalDisc(8, 64, 2.3 * std::numbers::pi, 0.05), false, true},
    {"disc turning 1.3 times", HelicalDisc(8, 64, 2.6 * std::numbers::pi, 0.05), false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const CFVector start = ConvexStart(Island(), c.holed);
    CFVector whole = start, finished = start;
    NInjectiveRelax::CBijectiveReport wholeReport, finishedReport;
    NInjectiveRelax::MinimiseBijective(Island(), whole, NInjectiveRelax::BijectiveSteps(Island()), &wholeReport,
                                       NInjectiveRelax::kBijectiveHopeless, false);
    NInjectiveRelax::MinimiseBijective(Island(), finished, NInjectiveRelax::BijectiveSteps(Island()), &finishedReport,
                                       NInjectiveRelax::kBijectiveHopeless, true);
    EXPECT_EQ(CIsomap::FlippedNB(Island(), finished), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), finished));
    EXPECT_GT(finishedReport.steps, 0u);
    if (!c.stopsEarlier) {
      EXPECT_GT(wholeReport.energy, 4.02);
      EXPECT_EQ(finishedReport.steps, wholeReport.steps);
      EXPECT_EQ(std::vector<double>(finished.begin(), finished.end()), std::vector<double>(whole.begin(), whole.end()));
      continue;
    }
    EXPECT_LT(finishedReport.steps, wholeReport.steps);
    // The steps lower the energy with the barrier's share: only that sum cannot be lower for the
    // relax that stopped sooner (its energy alone can, where its border sits nearer the sides).
    EXPECT_GE(finishedReport.energy + finishedReport.barrier, wholeReport.energy + wholeReport.barrier);
    EXPECT_LT(finishedReport.energy, 4.02);
    EXPECT_LT(CIsomap::L2Stretch(Island(), finished), 1.005);
  }
}

// Far above an isometry's energy (discs turning 1.5 and 1.8 times, their radial border runs pressed
// against each other all along) the relax stops once its last steps take little of the energy's
// excess over an isometry: it takes the steps it would have taken, fewer of them, and ends near
// the energy it would have crept on to, flip-free and uncrossed. Near the lengths (a slit ramp,
// a disc turning 1.15 times, with and without the finish to follow) it runs as it did, bit for bit.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxCreepingFarAboveAnIsometryStopsSooner)
{
  struct SCase
  {
    const char* what;
    NFixtures::SFaceList faces;
    bool holed, finishFollows, stopsEarlier;
  };
  const SCase cases[] = {
    {"slit ramp, 1.3 turns", Ramp(240, true, 1.3, 6), true, false, false},
    {"slit ramp, 1.3 turns, finish to follow", Ramp(240, true, 1.3, 6), true, true, false},
    {"disc turning 1.15 times", HelicalDisc(8, 64, 2.3 * std::numbers::pi, 0.05), false, false, false},
    {"disc turning 1.5 times", HelicalDisc(8, 64, 3.0 * std::numbers::pi, 0.05), false, false, true},
    {"disc turning 1.8 times, finish to follow", HelicalDisc(8, 64, 3.6 * std::numbers::pi, 0.05), false, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const CFVector start = ConvexStart(Island(), c.holed);
    const auto relax = [&](bool excessStop, unsigned int steps, CFVector& x) {
      NInjectiveRelax::Testing::ExcessStop() = excessStop;
      return Relax(start, x, {.steps = steps, .finishFollows = c.finishFollows});
    };
    const unsigned int budget = NInjectiveRelax::BijectiveSteps(Island());
    CFVector stopped, onward, cut;
    const NInjectiveRelax::CBijectiveReport stoppedReport = relax(true, budget, stopped);
    const NInjectiveRelax::CBijectiveReport onwardReport = relax(false, budget, onward);
    ExpectClean(stopped);
    if (!c.stopsEarlier) {
      EXPECT_LT(stoppedReport.energy, 4.02);
      EXPECT_EQ(stoppedReport.steps, onwardReport.steps);
      EXPECT_EQ(std::vector<double>(stopped.begin(), stopped.end()), std::vector<double>(onward.begin(), onward.end()));
      continue;
    }
    EXPECT_GT(stoppedReport.energy, 4.1);
    EXPECT_LT(stoppedReport.steps, onwardReport.steps);
    // The relax that goes on takes the same steps up to the stop.
    relax(false, stoppedReport.steps, cut);
    EXPECT_EQ(std::vector<double>(stopped.begin(), stopped.end()), std::vector<double>(cut.begin(), cut.end()));
    const double excess = stoppedReport.energy + stoppedReport.barrier - 4.0;
    EXPECT_LT(stoppedReport.energy + stoppedReport.barrier - (onwardReport.energy + onwardReport.barrier), 0.02 * excess);
  }
}

// A disc turning 1.2 times presses its radial border runs against each other: the relax's steps
// run onto contacts there. Bent off them, the relax comes to the same energy in fewer steps, without
// a flip or a crossing, and the same bits on 1, 3 and 7 threads (Newton's steps along its direction
// alone: over the last moves too, they need fewer bends on this disc).
TEST_F(NInjectiveRelaxTest, StepsBentOffContactsComeToTheSameEnergyInFewerSteps)
{
  Load(HelicalDisc(16, 48, 2.4 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const auto relax = [&](bool bend, unsigned int threads, CFVector& x) {
    NInjectiveRelax::Testing::BendOffContacts() = bend;
    NInjectiveRelax::Testing::SubspaceSteps() = false;
    const NInjectiveRelax::CBijectiveReport report = Relax(start, x, {.threads = threads});
    ExpectClean(x);
    return report;
  };
  CFVector unbent, bent;
  const NInjectiveRelax::CBijectiveReport unbentReport = relax(false, 1, unbent);
  const NInjectiveRelax::CBijectiveReport bentReport = relax(true, 1, bent);
  EXPECT_LT(bentReport.steps, unbentReport.steps);
  EXPECT_NEAR(bentReport.energy, unbentReport.energy, 1e-4);
  EXPECT_NE(std::vector<double>(bent.begin(), bent.end()), std::vector<double>(unbent.begin(), unbent.end()));
  for (const unsigned int threads : {3u, 7u}) {
    SCOPED_TRACE(threads);
    CFVector bentThreaded;
    relax(true, threads, bentThreaded);
    EXPECT_EQ(std::vector<double>(bentThreaded.begin(), bentThreaded.end()), std::vector<double>(bent.begin(), bent.end()));
  }
}

// Newton's matrix sums the triangles' blocks slot by slot on the pool, each slot's terms in the
// order the triangles would add them one by one: the relax takes the same bits either way, on 1, 3
// and 7 threads (the helical disc's Newton steps also meet new patterns, which move the slots).
TEST_F(NInjectiveRelaxTest, NewtonBlocksSummedBySlotTakeTheTrianglesSums)
{
  Load(HelicalDisc(16, 48, 2.4 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const auto relax = [&](bool gathered, unsigned int threads, CFVector& x) {
    NInjectiveRelax::Testing::GatheredNewtonBlocks() = gathered;
    return Relax(start, x, {.threads = threads});
  };
  CFVector byTriangle;
  const NInjectiveRelax::CBijectiveReport report = relax(false, 1, byTriangle);
  ASSERT_GT(report.newtonPatternsNB, 1u);
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    CFVector bySlot;
    relax(true, threads, bySlot);
    EXPECT_EQ(std::vector<double>(bySlot.begin(), bySlot.end()), std::vector<double>(byTriangle.begin(), byTriangle.end()));
  }
}

// On a small island Newton's pattern also holds the pairs within a wider reach, as explicit zeros:
// the steps are those of the pattern of the pairs within reach alone, to rounding (compared over the
// first Newton steps, before rounding can steer a line search elsewhere), with fewer analyses over
// the whole relax, to the same energy, flip-free and uncrossed, and the same bits at any thread
// count. The helical disc presses its two radial border runs against each other all along, and its
// Newton steps meet pairs out of the narrower pattern twice.
TEST_F(NInjectiveRelaxTest, NewtonsWiderPatternTakesTheSameStepsWithFewerAnalyses)
{
  Load(HelicalDisc(24, 96, 2.6 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const auto relax = [&](bool wider, unsigned int threads, unsigned int iterations, CFVector& x) {
    NInjectiveRelax::Testing::WiderNewtonPattern() = wider;
    // Each pattern analysed: the narrower one's would otherwise grow within its factor once.
    NInjectiveRelax::Testing::NewtonWithinFactor() = false;
    const NInjectiveRelax::CBijectiveReport report = Relax(start, x, {.threads = threads, .steps = iterations});
    ExpectClean(x);
    return report;
  };
  const unsigned int steps = NInjectiveRelax::BijectiveSteps(Island());
  CFVector narrow, wider, widerThreaded;
  const NInjectiveRelax::CBijectiveReport narrowReport = relax(false, 1, steps, narrow);
  const NInjectiveRelax::CBijectiveReport widerReport = relax(true, 1, steps, wider);
  relax(true, 3, steps, widerThreaded);
  EXPECT_LT(widerReport.newtonPatternsNB, narrowReport.newtonPatternsNB);
  // Rounding may move the stall rule's stop by a step or two at the same energy.
  EXPECT_NEAR(double(widerReport.steps), double(narrowReport.steps), 2.0);
  EXPECT_NEAR(widerReport.energy, narrowReport.energy, 1e-6 * narrowReport.energy);
  EXPECT_EQ(std::vector<double>(widerThreaded.begin(), widerThreaded.end()),
            std::vector<double>(wider.begin(), wider.end()));

  const auto firstNewton = std::find_if(narrowReport.trace.begin(), narrowReport.trace.end(),
                                        [](const NInjectiveRelax::CBijectiveReport::CStep& step) { return step.newton; });
  ASSERT_NE(firstNewton, narrowReport.trace.end());
  const auto early = unsigned(firstNewton - narrowReport.trace.begin()) + 4;
  relax(false, 1, early, narrow);
  relax(true, 1, early, wider);
  double largest = 0.0, extent = 0.0;
  for (unsigned int k = 0; k < narrow.Size(); ++k) {
    largest = std::max(largest, std::abs(wider[k] - narrow[k]));
    extent = std::max(extent, std::abs(narrow[k]));
  }
  EXPECT_LT(largest, 1e-8 * extent);
}

// Where Newton's factor already holds the entries of the pairs that come out of its pattern, the
// pattern grows without a new analysis: the relax comes to the energy of the analysed patterns'
// steps (the grown pattern's factor is in the older order: other rounding), flip-free and
// uncrossed, with the same bits at any thread count. On the helical disc with Newton's pattern
// narrowed to the pairs within reach, its pressed radial runs bring in such pairs once.
TEST_F(NInjectiveRelaxTest, NewtonsPatternGrownWithinItsFactorComesToTheSameEnergy)
{
  Load(HelicalDisc(24, 96, 2.6 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const auto relax = [&](bool within, unsigned int threads, CFVector& x) {
    NInjectiveRelax::Testing::WiderNewtonPattern() = false;
    NInjectiveRelax::Testing::NewtonWithinFactor() = within;
    const NInjectiveRelax::CBijectiveReport report = Relax(start, x, {.threads = threads});
    ExpectClean(x);
    return report;
  };
  CFVector analysed, grown, grownThreaded;
  const NInjectiveRelax::CBijectiveReport analysedReport = relax(false, 1, analysed);
  const NInjectiveRelax::CBijectiveReport grownReport = relax(true, 1, grown);
  relax(true, 3, grownThreaded);
  EXPECT_EQ(analysedReport.newtonExtensionsNB, 0u);
  EXPECT_GT(grownReport.newtonExtensionsNB, 0u);
  // Rounding may move the stall rule's stop by a step or two at the same energy.
  EXPECT_NEAR(double(grownReport.steps), double(analysedReport.steps), 2.0);
  EXPECT_NEAR(grownReport.energy, analysedReport.energy, 1e-6 * analysedReport.energy);
  EXPECT_EQ(std::vector<double>(grownThreaded.begin(), grownThreaded.end()),
            std::vector<double>(grown.begin(), grown.end()));
}

// The exact second derivatives Newton's subspace steps take: uᵀ ∇²E w equals the energy's central
// mixed difference, for directions along the whole layout, one corner alone, the same direction
// twice, and a layout's scaling (where the energy curves most), on a relaxed layout and on the
// crushed convex start.
TEST_F(NInjectiveRelaxTest, EnergySecondDerivativesEqualTheEnergysDifferences)
{
  Load(HelicalDisc(6, 24, 2.2 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const SSmallDisc disc = RelaxedSmallDisc(Island());
  const CFVector &start = disc.start, &relaxed = disc.relaxed;
  const std::size_t size = start.Size();
  const auto wave = [size](double a, double b) { return Wave(size, a, b, 0.05); };
  const auto corner = [size](std::size_t m) { return Along(size, m, 0.03); };
  const auto scaling = [](const CFVector& x) {
    CFVector d = x;
    for (double& value : d)
      value *= 0.02;
    return d;
  };
  const SFormCase cases[] = {
    {"two waves, relaxed", &relaxed, wave(0.7, 0.1), wave(1.3, 2.0)},
    {"one wave twice, relaxed", &relaxed, wave(0.9, 0.4), wave(0.9, 0.4)},
    {"one corner and a wave, relaxed", &relaxed, corner(9), wave(0.3, 1.0)},
    {"scaling, relaxed", &relaxed, scaling(relaxed), scaling(relaxed)},
    {"two waves, convex start", &start, wave(0.7, 0.1), wave(1.3, 2.0)},
  };
  for (const SFormCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CIsomap::FlippedNB(Island(), *c.x), 0u);
    const auto energyAt = [&](double a, double b) {
      CFVector z = *c.x;
      for (std::size_t m = 0; m < size; ++m)
        z[m] += a * c.u[m] + b * c.w[m];
      return NInjectiveRelax::Energy(Island(), z);
    };
    const double h = 1e-3;
    const double differences =
      (energyAt(h, h) - energyAt(h, -h) - energyAt(-h, h) + energyAt(-h, -h)) / (4.0 * h * h);
    const double exact = NInjectiveRelax::Testing::EnergySecondDerivative(Island(), *c.x, c.u, c.w);
    EXPECT_NEAR(exact, differences, 1e-4 * std::fabs(differences) + 1e-8);
    EXPECT_NEAR(exact, NInjectiveRelax::Testing::EnergySecondDerivative(Island(), *c.x, c.w, c.u),
                1e-12 * std::fabs(exact));
  }
}

// Newton's matrix keeps only its lower half, each triangle's 21 entries of it placed by how its
// corners' ids are ordered: the assembled matrix's form wᵀ K u is the sum of the triangles' own
// blocks' forms, on a disc whose triangles come in every order of their corners' ids.
TEST_F(NInjectiveRelaxTest, NewtonMatrixAssembledInItsLowerHalfHoldsEveryTrianglesBlock)
{
  Load(HelicalDisc(6, 24, 2.2 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const SSmallDisc disc = RelaxedSmallDisc(Island());
  const CFVector &start = disc.start, &relaxed = disc.relaxed;
  const std::size_t size = start.Size();
  // Zero at the held vertex (the first), whose rows are the identity.
  const auto wave = [size](double a, double b) { return Wave(size, a, b, 1.0, 2); };
  const auto coordinate = [size](std::size_t m) { return Along(size, m, 1.0); };
  const SFormCase cases[] = {
    {"two waves, relaxed", &relaxed, wave(0.7, 0.1), wave(1.3, 2.0)},
    {"one wave twice, convex start", &start, wave(0.9, 0.4), wave(0.9, 0.4)},
    {"u and v of one vertex", &relaxed, coordinate(10), coordinate(11)},
    {"two coordinates of far vertices", &relaxed, coordinate(size - 1), coordinate(7)},
  };
  for (const SFormCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool swapped : {false, true}) {
      const std::array<double, 2> form = swapped ? NInjectiveRelax::Testing::NewtonTriangleForm(Island(), *c.x, c.w, c.u)
                                                 : NInjectiveRelax::Testing::NewtonTriangleForm(Island(), *c.x, c.u, c.w);
      EXPECT_NEAR(form[0], form[1], 1e-12 * (std::fabs(form[1]) + 1.0));
    }
  }
  // The product of two waves is not the trivial zero the test would pass on.
  EXPECT_GT(std::fabs(NInjectiveRelax::Testing::NewtonTriangleForm(Island(), relaxed, wave(0.7, 0.1), wave(1.3, 2.0))[1]),
            1e-3);
}

// Newton's steps taken over its direction and the last moves: on the disc turning 1.2 times, whose
// border runs press against each other, the relax comes to the energy of the steps along Newton's
// direction alone by another way, without a flip or a crossing, and with the same bits on 1 and 3
// threads.
TEST_F(NInjectiveRelaxTest, NewtonStepsOverTheLastMovesComeToTheSameEnergy)
{
  Load(HelicalDisc(16, 48, 2.4 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const auto relax = [&](bool subspace, unsigned int threads, CFVector& x) {
    NInjectiveRelax::Testing::SubspaceSteps() = subspace;
    const NInjectiveRelax::CBijectiveReport report = Relax(start, x, {.threads = threads});
    ExpectClean(x);
    return report;
  };
  CFVector plain, subspace, subspaceThreaded;
  const NInjectiveRelax::CBijectiveReport plainReport = relax(false, 1, plain);
  const NInjectiveRelax::CBijectiveReport subspaceReport = relax(true, 1, subspace);
  relax(true, 3, subspaceThreaded);
  EXPECT_NEAR(subspaceReport.energy, plainReport.energy, 1e-5);
  EXPECT_NE(std::vector<double>(subspace.begin(), subspace.end()), std::vector<double>(plain.begin(), plain.end()));
  EXPECT_EQ(std::vector<double>(subspaceThreaded.begin(), subspaceThreaded.end()),
            std::vector<double>(subspace.begin(), subspace.end()));
}

// The bent steps' solves split in the factor's halves (each bound's forward half, one backward
// half of the bounds' combination a round) take the steps the whole solves of every bound take,
// to rounding, on Newton's steps and on local/global ones (u and v on one factor); the split
// rounds are really taken, on a small island's local factor too (which CHOLMOD alone would make
// simplicial, with no halves).
TEST_F(NInjectiveRelaxTest, BentStepsSolvedInHalvesTakeTheWholeSolvesSteps)
{
  const struct
  {
    const char* what;
    unsigned int rings, sectors;
    bool localOnly;
  } cases[] = {{"Newton steps", 24, 72, false}, {"local steps", 40, 120, true}, {"local steps, small", 10, 36, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(HelicalDisc(c.rings, c.sectors, 2.4 * std::numbers::pi, 0.05));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const CFVector start = ConvexStart(Island(), false);
    const auto relax = [&](bool split, CFVector& x) {
      NInjectiveRelax::Testing::SplitHoldSolves() = split;
      NInjectiveRelax::Testing::LocalStepsOnly() = c.localOnly;
      return Relax(start, x);
    };
    CFVector whole, halves;
    const unsigned int splitBefore = NInjectiveRelax::Testing::SplitHoldRounds();
    const NInjectiveRelax::CBijectiveReport wholeReport = relax(false, whole);
    EXPECT_EQ(NInjectiveRelax::Testing::SplitHoldRounds(), splitBefore);
    const NInjectiveRelax::CBijectiveReport halvesReport = relax(true, halves);
    EXPECT_GT(NInjectiveRelax::Testing::SplitHoldRounds(), splitBefore);
    EXPECT_EQ(halvesReport.steps, wholeReport.steps);
    // Each kind's whole steps are timed apart: local steps alone leave Newton's at nothing.
    EXPECT_EQ(halvesReport.newtonStepsSec == 0.0, c.localOnly);
    EXPECT_GT(halvesReport.localStepsSec, 0.0);
    EXPECT_NEAR(halvesReport.energy, wholeReport.energy, 1e-9 * wholeReport.energy);
    EXPECT_LT(NSolveChecks::LargestRelativeDifference(halves, whole), 1e-7);
    ExpectClean(halves);
  }
}

// A caller's fill-reducing order of the vertices (the unfold's, from its angle solve) orders the
// relax's factors: the same steps to rounding, other bits (it is taken); an order that does not
// cover the island is ignored.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxTakesTheCallersVertexOrder)
{
  Load(HelicalDisc(24, 72, 2.4 * std::numbers::pi, 0.05));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const CFVector start = ConvexStart(Island(), false);
  const std::uint32_t n = Island().GetVertsNB();
  std::vector<NPositionSolve::CTriplet> edges;
  for (const auto& c : CIsomap::TriCorners(Island()))
    for (unsigned int k = 0; k < 3; ++k)
      edges.push_back({std::max(c[k], c[(k + 1) % 3]), std::min(c[k], c[(k + 1) % 3]), 0.0});
  const std::vector<int> order = NSparseDirect::VertexOrder(NPositionSolve::Compress(n, edges).View());
  ASSERT_EQ(order.size(), std::size_t(n));
  const auto relax = [&](const std::vector<int>* given, CFVector& x) { return Relax(start, x, {.order = given}); };
  CFVector own, ordered, partial;
  const NInjectiveRelax::CBijectiveReport ownReport = relax(nullptr, own);
  const NInjectiveRelax::CBijectiveReport orderedReport = relax(&order, ordered);
  const std::vector<int> tooShort(order.begin(), order.end() - 1);
  relax(&tooShort, partial);
  EXPECT_EQ(orderedReport.steps, ownReport.steps);
  EXPECT_NEAR(orderedReport.energy, ownReport.energy, 1e-9 * ownReport.energy);
  EXPECT_LT(NSolveChecks::LargestRelativeDifference(ordered, own), 1e-7);
  EXPECT_NE(std::vector<double>(ordered.begin(), ordered.end()), std::vector<double>(own.begin(), own.end()));
  EXPECT_EQ(std::vector<double>(partial.begin(), partial.end()), std::vector<double>(own.begin(), own.end()));
  ExpectClean(ordered);
}

// A disc slit from its centre to its rim, laid out so that the triangles around the centre turn
// a little more or less than a whole turn: flip-free either way, but past a whole turn the first
// and last sectors overlap in a sliver, and the border counts as crossed.
TEST_F(NInjectiveRelaxTest, CrossesSeesAFanTurningPastAWholeTurn)
{
  const unsigned int around = 16;
  NFixtures::SFaceList disc;
  disc.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int i = 0; i <= around; ++i)
    for (unsigned int ring = 1; ring <= 2; ++ring) {
      const double angle = 2.0 * std::numbers::pi * i / around;
      disc.points.emplace_back(ring * std::cos(angle), ring * std::sin(angle), 0.1 * i / around);
    }
  const auto at = [](unsigned int i, unsigned int ring) { return 1 + 2 * i + (ring - 1); };
  for (unsigned int i = 0; i < around; ++i) {
    disc.polys.push_back({0, at(i, 1), at(i + 1, 1)});
    disc.polys.push_back({at(i, 1), at(i, 2), at(i + 1, 2)});
    disc.polys.push_back({at(i, 1), at(i + 1, 2), at(i + 1, 1)});
  }
  Load(disc);
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const struct {
    double turn;
    bool crosses;
  } cases[] = {{2.0 * std::numbers::pi - 1e-3, false}, {2.0 * std::numbers::pi + 1e-5, true}, {2.0 * std::numbers::pi + 1e-3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    const std::uint32_t n = Island().GetVertsNB();
    CFVector x(2 * n);
    for (std::uint32_t v = 0; v < n; ++v) {
      const CVector3& p = Island().GetVert(v).Get3D();
      const double angle = c.turn * p.z / 0.1, radius = std::hypot(p.x, p.y);
      x[2 * v] = radius * std::cos(angle);
      x[2 * v + 1] = radius * std::sin(angle);
    }
    ASSERT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_EQ(NInjectiveRelax::Crosses(Island(), x), c.crosses);
  }
}

// The optimiser asks over gathered arrays whether the relax of a crossed border would run: it
// does where the result crosses and the start is sound (and x is then replaced), and where it says
// no, the relax leaves x as it is: an uncrossed result, a start with a flipped triangle.
TEST_F(NInjectiveRelaxTest, TheBorderRelaxRunsWhereItsTestOverTheArraysSaysSo)
{
  const double rise = 0.05;
  Load(HelicalDisc(4, 24, 1.2 * 2.0 * std::numbers::pi, rise));
  const std::uint32_t n = Island().GetVertsNB();
  const CFVector start = ConvexStart(Island(), false);
  ASSERT_EQ(CIsomap::FlippedNB(Island(), start), 0u);
  ASSERT_FALSE(NInjectiveRelax::Crosses(Island(), start));
  // True to its lengths: the last sectors lie over the first.
  CFVector crossed(2 * n);
  for (std::uint32_t v = 0; v < n; ++v) {
    const CVector3& p = Island().GetVert(v).Get3D();
    const double theta = p.z / rise, radius = std::hypot(p.x, p.y);
    crossed[2 * v] = radius * std::cos(theta);
    crossed[2 * v + 1] = radius * std::sin(theta);
  }
  ASSERT_TRUE(NInjectiveRelax::Crosses(Island(), crossed));
  CFVector flipped = start;
  flipped[0] += 3.0;
  ASSERT_GT(CIsomap::FlippedNB(Island(), flipped), 0u);
  const struct
  {
    const char* what;
    const CFVector &from, &result;
    bool relaxes;
  } cases[] = {
    {"crossed result", start, crossed, true},
    {"uncrossed result", start, start, false},
    {"flipped start", flipped, crossed, false},
  };
  const auto corners = CIsomap::TriCorners(Island());
  const NBijectiveKeeper::CBorderLoops loops = NBijectiveKeeper::BorderLoops(Island());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NInjectiveRelax::KeepBorderUncrossedRelaxes(corners, loops, n, c.from, c.result), c.relaxes);
    CFVector x = c.result;
    EXPECT_EQ(NInjectiveRelax::KeepBorderUncrossed(Island(), c.from, x), c.relaxes);
    bool same = true;
    for (std::size_t k = 0; k < x.Size(); ++k)
      same = same && x[k] == c.result[k];
    EXPECT_EQ(same, !c.relaxes);
    if (c.relaxes) {
      EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
    }
  }
}

// The relax runs its triangles' Newton blocks and its border searches on the pool: the same steps
// on 1, 3 and 7 threads, bit for bit.
TEST_F(NInjectiveRelaxTest, BijectiveRelaxDoesNotDependOnTheThreadCount)
{
  Load(Ramp(66, true));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  CFVector start;
  CProgress progress;
  CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, Island(), true, {});
  CTaskUnfold::ConvexSolution(dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0), start);
  start.ReSize(2 * Island().GetVertsNB());
  CFVector first;
  unsigned int firstSteps = 0;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    CFVector x = start;
    NParallel::Testing::ForcedThreads() = threads;
    const unsigned int steps = NInjectiveRelax::MinimiseBijective(Island(), x, 40);
    NParallel::Testing::ForcedThreads() = 0;
    ASSERT_GT(steps, 0u);
    ASSERT_FALSE(x.HasNAN());
    if (threads == 1) {
      first = x;
      firstSteps = steps;
      continue;
    }
    EXPECT_EQ(steps, firstSteps);
    ASSERT_EQ(x.Size(), first.Size());
    for (unsigned int k = 0; k < x.Size(); ++k)
      ASSERT_EQ(x[k], first[k]) << k;
  }
}

// Through the unfold task: the layout true to the ramp's angles overlaps itself; with border
// crossings watched the island comes out without overlap or flip, near its lengths, also after
// the optimiser. A pinned ramp is left to its angles (the relax holds no pin).
TEST_F(NInjectiveRelaxTest, UnfoldOfARampDoesNotLeaveItOverlapping)
{
  struct SCase
  {
    const char* what;
    bool slit, crossings, pinned;
  };
  const SCase cases[] = {
    {"ramp, crossings watched", false, true, false},
    {"slit ramp, crossings watched", true, true, false},
    {"ramp, crossings not watched", false, false, false},
    {"pinned ramp", false, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(Ramp(66, c.slit));
    if (c.pinned)
      Island().GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
    CRef params(VT_TABLE);
    params->Add("TriangleFlips", CRef(true));
    params->Add("BorderIntersections", CRef(c.crossings));
    CDataRepport report;
    library.Do(CRef(new CTaskUnfold(params)), report);
    const CFVector x = CIsomap::GetPositions(Island());
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    const bool overlapping = !NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty();
    if (c.crossings && !c.pinned) {
      EXPECT_FALSE(overlapping);
      EXPECT_EQ(CrossingsNB(Island(), x), 0u);
      EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.05);
    } else {
      EXPECT_TRUE(overlapping);
    }
  }
}


// A ramp laid out by its plan view seen from below (x, −y, its triangles' turn in UV): near its
// lengths, flip-free, its two ends over each other by the turns past a whole one.
CFVector PlanView(const CSubMesh& island)
{
  const unsigned int n = island.GetVertsNB();
  CFVector x(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    x[2 * v] = island.GetVert(v).Get3D().x;
    x[2 * v + 1] = -island.GetVert(v).Get3D().y;
  }
  return x;
}

// The island's arrays as the unfold gathers them for a worker: corners, 3D points, border loops.
struct SGatheredIsland
{
  std::vector<std::array<std::uint32_t, 3>> corners;
  std::vector<CVector3> points3D;
  NBijectiveKeeper::CBorderLoops loops;

  explicit SGatheredIsland(const CSubMesh& island)
    : corners(CIsomap::TriCorners(island)), loops(NBijectiveKeeper::BorderLoops(island))
  {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      points3D.push_back(island.GetVert(v).Get3D());
  }
  NInjectiveRelax::CRelaxInput Input() const { return NInjectiveRelax::CRelaxInput{corners, points3D, &loops}; }
};

std::vector<double> Values(const CFVector& x)
{
  return std::vector<double>(x.begin(), x.end());
}

// The relaxes over gathered arrays, run on a worker thread as the unfold runs them beside other
// islands, take the island's own steps bit for bit: the whole relax from a slit ramp's convex
// start and a disc's, the region relax of ramps whose ends overlap, the crushed layout's relax.
// A whole relax told to stop before its first step leaves the layout as it was.
TEST_F(NInjectiveRelaxTest, RelaxesOverGatheredArraysTakeTheIslandsOwnSteps)
{
  struct SCase
  {
    const char* what;
    NFixtures::SFaceList faces;
    enum EStart { kConvex, kHoledConvex, kPlan } start;
  };
  const SCase cases[] = {
    {"slit ramp from its convex start", Ramp(120, true, 1.12, 4), SCase::kHoledConvex},
    {"disc turning 1.15 times from its convex start", HelicalDisc(8, 64, 2.3 * std::numbers::pi, 0.05),
     SCase::kConvex},
    {"ramp whose ends overlap, in plan", Ramp(200, false, 1.01, 3), SCase::kPlan},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(c.faces);
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const CFVector start = c.start == SCase::kPlan ? PlanView(Island()) : ConvexStart(Island(), c.start == SCase::kHoledConvex);
    const SGatheredIsland gathered(Island());
    const unsigned int steps = NInjectiveRelax::BijectiveSteps(Island());
    EXPECT_EQ(NInjectiveRelax::BijectiveSteps(gathered.corners.size()), steps);

    CFVector own = start, apart = start;
    NInjectiveRelax::CBijectiveReport ownReport, apartReport;
    NInjectiveRelax::MinimiseBijective(Island(), own, steps, &ownReport, NInjectiveRelax::kBijectiveHopeless, true);
    CFVector region = start, regionApart = start;
    const bool mended = NInjectiveRelax::RelaxCrossings(Island(), region);
    CFVector crushed = start, crushedApart = start;
    const unsigned int crushedSteps = NInjectiveRelax::Minimise(Island(), crushed, NInjectiveRelax::kIterations, true);
    {
      NParallel::CAsync<std::function<void()>> worker([&] {
        NInjectiveRelax::MinimiseBijective(gathered.Input(), apart, steps, &apartReport,
                                           NInjectiveRelax::kBijectiveHopeless, true);
        EXPECT_EQ(NInjectiveRelax::RelaxCrossings(gathered.Input(), regionApart), mended);
        EXPECT_EQ(NInjectiveRelax::Minimise(gathered.Input(), crushedApart, NInjectiveRelax::kIterations, true),
                  crushedSteps);
      });
    }
    EXPECT_GT(ownReport.steps, 0u);
    EXPECT_EQ(apartReport.steps, ownReport.steps);
    EXPECT_EQ(Values(apart), Values(own));
    EXPECT_EQ(Values(regionApart), Values(region));
    EXPECT_EQ(Values(crushedApart), Values(crushed));

    std::atomic<bool> stop{true};
    NInjectiveRelax::CRelaxInput stopped = gathered.Input();
    stopped.stop = &stop;
    CFVector x = start;
    EXPECT_EQ(NInjectiveRelax::MinimiseBijective(stopped, x, steps), 0u);
    EXPECT_EQ(Values(x), Values(start));
  }
}

// Inside a stop scope the automatic seams' stop ends the bijective relax at the check that sees
// it: in the set-up nothing moves; at a step's check the layout is that of the steps done before,
// bit for bit. Outside a scope the library's stop is not seen.
TEST_F(NInjectiveRelaxTest, ASeamsStopEndsTheBijectiveRelaxAtTheCheckThatSeesIt)
{
  Load(Ramp(120, true, 1.12, 4));
  const CFVector start = ConvexStart(Island(), true);
  const unsigned int budget = NInjectiveRelax::BijectiveSteps(Island());
  CFVector full = start, one = start, two = start;
  const unsigned int fullSteps = NInjectiveRelax::MinimiseBijective(Island(), full, budget);
  ASSERT_GT(fullSteps, 2u);
  ASSERT_EQ(NInjectiveRelax::MinimiseBijective(Island(), one, 1), 1u);
  ASSERT_EQ(NInjectiveRelax::MinimiseBijective(Island(), two, 2), 2u);

  struct SCase
  {
    const char* name;
    bool scoped;
    int stopAtPoll; // the relax's check, counted from 1, that asks the stop; 0 asked before
    unsigned int steps;
    const CFVector* layout;
  };
  // Three checks in the set-up, then one before every step.
  const SCase cases[] = {
    {"asked before", true, 0, 0, &start},
    {"in the set-up", true, 2, 0, &start},
    {"before the first step", true, 4, 0, &start},
    {"before the second step", true, 5, 1, &one},
    {"before the third step", true, 6, 2, &two},
    {"outside a scope", false, 0, fullSteps, &full},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{c.stopAtPoll == 0};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    int polls = 0;
    NUnfoldStop::Testing::Reset();
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (stage == NUnfoldStop::kKeeper && ++polls == c.stopAtPoll)
        stop = true;
    });
    CFVector x = start;
    unsigned int steps = 0;
    {
      const NUnfoldStop::CScope scope(c.scoped ? &library : nullptr);
      steps = NInjectiveRelax::MinimiseBijective(Island(), x, budget);
    }
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(Values(x), Values(*c.layout));
    EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), c.scoped ? int(NUnfoldStop::kKeeper) : -1);
  }
}

// Ramps whose ends overlap a little: only the vertices within a few rings of the crossing move,
// the crossing is gone and nothing flips; every other vertex keeps its position bit for bit.
TEST_F(NInjectiveRelaxTest, RegionRelaxResolvesALocalCrossingAndHoldsTheRest)
{
  struct SCase
  {
    const char* what;
    unsigned int around, across;
    double turns;
  };
  const SCase cases[] = {
    {"fine ramp, ends a quad over each other", 400, 3, 1.0025},
    {"coarse ramp, ends two quads over each other", 200, 3, 1.01},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(Ramp(c.around, false, c.turns, c.across));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const CFVector before = PlanView(Island());
    CFVector x;
    NInjectiveRelax::CRegionReport report;
    ASSERT_NO_FATAL_FAILURE(RelaxCrossingsCleanly(before, x, report));
    const unsigned int n = Island().GetVertsNB();
    unsigned int moved = 0;
    for (unsigned int v = 0; v < n; ++v)
      if (x[2 * v] != before[2 * v] || x[2 * v + 1] != before[2 * v + 1])
        ++moved;
    EXPECT_GT(moved, 0u);
    EXPECT_LE(moved, report.regionVerts);
    EXPECT_LT(double(report.regionVerts), NInjectiveRelax::kRegionShare * n);
    // The ramp's middle, half a turn from the crossing, is far out of any region.
    unsigned int middle = 0;
    for (unsigned int v = 1; v < n; ++v)
      if (Island().GetVert(v).Get3D().x < Island().GetVert(middle).Get3D().x)
        middle = v;
    EXPECT_EQ(x[2 * middle], before[2 * middle]);
    EXPECT_EQ(x[2 * middle + 1], before[2 * middle + 1]);
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), NInjectiveRelax::kBijectiveStretch);
  }
}

// A flat grid of `columns` × `rows` unit quads, each row of `slitRows` only `gap` high and with a
// slit: that row's quads of columns [from, to) left out.
NFixtures::SFaceList SlitGrid(unsigned int columns, unsigned int rows, const std::vector<unsigned int>& slitRows,
                              double gap, unsigned int from, unsigned int to)
{
  NFixtures::SFaceList out;
  const auto slit = [&](unsigned int j) { return std::find(slitRows.begin(), slitRows.end(), j) != slitRows.end(); };
  double y = 0.0;
  for (unsigned int j = 0; j <= rows; ++j) {
    for (unsigned int i = 0; i <= columns; ++i)
      out.points.emplace_back(double(i), y, 0.0);
    y += slit(j) ? gap : 1.0;
  }
  const auto at = [columns](unsigned int i, unsigned int j) { return j * (columns + 1) + i; };
  for (unsigned int j = 0; j < rows; ++j)
    for (unsigned int i = 0; i < columns; ++i) {
      if (slit(j) && i >= from && i < to)
        continue;
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

// Borders lying over each other along a stretch (a slit's lips pushed past each other, the shores
// of a narrow bay the unfold laid over each other): the lips cross near both ends of the slit,
// sides of one loop far apart along it, and lie over each other between. The region relax draws
// them apart, moving only vertices near the slits; the grid's far corner keeps its position bit
// for bit. Two slits a few rows apart are mended each in its own region, the other's crossings
// in sight but held.
TEST_F(NInjectiveRelaxTest, RegionRelaxDrawsApartBordersLyingOverEachOther)
{
  struct SCase
  {
    const char* what;
    unsigned int columns, rows;
    std::vector<unsigned int> slitRows;
    unsigned int from, to;
    double push; // how far the upper lips' inner vertices move down, in slit heights (and a
                 // quarter quad along)
  };
  const SCase cases[] = {
    {"short slit, lips a slit height past each other", 40, 24, {12}, 16, 24, 2.0},
    {"long slit, lips half a slit height past each other", 64, 24, {12}, 20, 44, 1.5},
    {"two slits thirteen rows apart", 40, 26, {6, 19}, 16, 24, 2.0},
  };
  constexpr double gap = 0.1;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(SlitGrid(c.columns, c.rows, c.slitRows, gap, c.from, c.to));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
    const unsigned int n = Island().GetVertsNB();
    CFVector before(2 * n);
    unsigned int corner = 0;
    for (unsigned int v = 0; v < n; ++v) {
      const CVector3 p = Island().GetVert(v).Get3D();
      before[2 * v] = p.x;
      before[2 * v + 1] = p.y;
      if (p.x + p.y > Island().GetVert(corner).Get3D().x + Island().GetVert(corner).Get3D().y)
        corner = v;
    }
    // The upper lips' vertices between the slits' ends: a gap above a slit row's bottom.
    std::vector<double> lips;
    double y = 0.0;
    for (unsigned int j = 0; j < c.rows; ++j) {
      const bool slit = std::find(c.slitRows.begin(), c.slitRows.end(), j) != c.slitRows.end();
      y += slit ? gap : 1.0;
      if (slit)
        lips.push_back(y);
    }
    unsigned int pushed = 0;
    for (unsigned int v = 0; v < n; ++v) {
      const CVector3 p = Island().GetVert(v).Get3D();
      for (const double lip : lips)
        if (std::fabs(p.y - lip) < 1e-9 && p.x > double(c.from) + 0.5 && p.x < double(c.to) - 0.5) {
          before[2 * v] += 0.25;
          before[2 * v + 1] -= c.push * gap;
          ++pushed;
        }
    }
    ASSERT_EQ(pushed, lips.size() * (c.to - c.from - 1));
    CFVector x;
    NInjectiveRelax::CRegionReport report;
    ASSERT_NO_FATAL_FAILURE(RelaxCrossingsCleanly(before, x, report));
    NIslandFixtures::SetUVs(Island(), x);
    EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
    // Each slit's own region, within its share of the island: a place of its own, both ends of its
    // lips in one.
    EXPECT_LT(double(report.regionVerts), NInjectiveRelax::kRegionShare * n * double(c.slitRows.size()));
    EXPECT_EQ(report.places, c.slitRows.size());
    EXPECT_EQ(report.gaveUp, NInjectiveRelax::CRegionReport::EGaveUp::No);
    unsigned int moved = 0;
    for (unsigned int v = 0; v < n; ++v)
      moved += x[2 * v] != before[2 * v] || x[2 * v + 1] != before[2 * v + 1] ? 1 : 0;
    EXPECT_LE(moved, report.regionVerts);
    EXPECT_EQ(x[2 * corner], before[2 * corner]);
    EXPECT_EQ(x[2 * corner + 1], before[2 * corner + 1]);
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), NInjectiveRelax::kBijectiveStretch);
    // The places relaxed side by side give the bits and figures of one after another, at any
    // thread count.
    NInjectiveRelax::Testing::PlacesInTurn() = true;
    CFVector inTurn = before;
    NInjectiveRelax::CRegionReport inTurnReport;
    ASSERT_TRUE(NInjectiveRelax::RelaxCrossings(Island(), inTurn, &inTurnReport));
    NInjectiveRelax::Testing::PlacesInTurn() = false;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      CFVector sideBySide = before;
      NInjectiveRelax::CRegionReport sideBySideReport;
      ASSERT_TRUE(NInjectiveRelax::RelaxCrossings(Island(), sideBySide, &sideBySideReport));
      NParallel::Testing::ForcedThreads() = 0;
      for (unsigned int k = 0; k < 2 * n; ++k)
        ASSERT_EQ(sideBySide[k], inTurn[k]) << k;
      EXPECT_EQ(sideBySideReport.rounds, inTurnReport.rounds);
      EXPECT_EQ(sideBySideReport.steps, inTurnReport.steps);
      EXPECT_EQ(sideBySideReport.regionVerts, inTurnReport.regionVerts);
    }
  }
}

// A disc slit from its centre to its rim, laid out with the triangles round the centre turning
// past a whole turn, the overshoot fading out a few rings out to a slit a little open: the fan's
// first and last sectors overlap near the centre, the slit's sides crossing where they close.
// The region relax opens the fan there; the rim keeps its positions bit for bit.
TEST_F(NInjectiveRelaxTest, RegionRelaxOpensAFanTurningPastAWholeTurn)
{
  constexpr unsigned int around = 24, rings = 20;
  NFixtures::SFaceList disc;
  disc.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int i = 0; i <= around; ++i)
    for (unsigned int ring = 1; ring <= rings; ++ring) {
      const double angle = 2.0 * std::numbers::pi * i / around;
      disc.points.emplace_back(ring * std::cos(angle), ring * std::sin(angle), 0.1 * i / around);
    }
  const auto at = [](unsigned int i, unsigned int ring) { return 1 + rings * i + (ring - 1); };
  for (unsigned int i = 0; i < around; ++i) {
    disc.polys.push_back({0, at(i, 1), at(i + 1, 1)});
    for (unsigned int ring = 1; ring < rings; ++ring) {
      disc.polys.push_back({at(i, ring), at(i, ring + 1), at(i + 1, ring + 1)});
      disc.polys.push_back({at(i, ring), at(i + 1, ring + 1), at(i + 1, ring)});
    }
  }
  Load(disc);
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 1u);
  const std::uint32_t n = Island().GetVertsNB();
  const struct {
    const char* what;
    double overshoot, fade; // extra turn at the centre (radians), rings over which it fades out
  } cases[] = {{"a sliver past a whole turn", 0.05, 3.0}, {"a sector past a whole turn", 0.2, 4.0},
               {"a wide sector past a whole turn", 0.35, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector before(2 * n);
    for (std::uint32_t v = 0; v < n; ++v) {
      const CVector3& p = Island().GetVert(v).Get3D();
      const double radius = std::hypot(p.x, p.y);
      const double turn = 2.0 * std::numbers::pi - 0.1 + (c.overshoot + 0.1) * std::max(0.0, 1.0 - radius / c.fade);
      const double angle = turn * p.z / 0.1;
      before[2 * v] = radius * std::cos(angle);
      before[2 * v + 1] = radius * std::sin(angle);
    }
    CFVector x;
    NInjectiveRelax::CRegionReport report;
    ASSERT_NO_FATAL_FAILURE(RelaxCrossingsCleanly(before, x, report));
    NIslandFixtures::SetUVs(Island(), x);
    EXPECT_TRUE(NGeoTopo::MeshTools::TriOverlaps(Island(), false, 64).empty());
    for (std::uint32_t v = 0; v < n; ++v)
      if (std::hypot(Island().GetVert(v).Get3D().x, Island().GetVert(v).Get3D().y) > rings - 0.5) {
        EXPECT_EQ(x[2 * v], before[2 * v]) << v;
        EXPECT_EQ(x[2 * v + 1], before[2 * v + 1]) << v;
      }
    EXPECT_LT(CIsomap::L2Stretch(Island(), x), NInjectiveRelax::kBijectiveStretch);
  }
}

// Where the crossing cannot be undone near it (ends half a turn over each other) the region grows
// past its share of the island and the relax gives up, x as it was: the unfold then relaxes the
// whole island from its convex start. A layout that does not cross is left alone.
TEST_F(NInjectiveRelaxTest, RegionRelaxGivesUpWhenTheRegionWouldGrowTooLarge)
{
  struct SCase
  {
    const char* what;
    double turns;
    bool crosses;
  };
  const SCase cases[] = {{"ends half a turn over each other", 1.5, true}, {"ends apart", 0.9, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    library.GetMultiMesh() = CMultiMeshUV();
    Load(Ramp(66, false, c.turns));
    const CFVector before = PlanView(Island());
    ASSERT_EQ(CIsomap::FlippedNB(Island(), before), 0u);
    ASSERT_EQ(NInjectiveRelax::Crosses(Island(), before), c.crosses);
    CFVector x = before;
    NInjectiveRelax::CRegionReport report;
    EXPECT_FALSE(NInjectiveRelax::RelaxCrossings(Island(), x, &report));
    for (unsigned int k = 0; k < x.Size(); ++k)
      ASSERT_EQ(x[k], before[k]) << k;
    EXPECT_EQ(report.crossings > 0, c.crosses);
    // The two ends lie over each other: one place, its region outgrowing its share. A layout that
    // does not cross is no place to mend, nothing given up.
    EXPECT_EQ(report.places, c.crosses ? 1u : 0u);
    EXPECT_EQ(report.gaveUp, c.crosses ? NInjectiveRelax::CRegionReport::EGaveUp::TooLarge
                                       : NInjectiveRelax::CRegionReport::EGaveUp::No);
  }
}
}
}
