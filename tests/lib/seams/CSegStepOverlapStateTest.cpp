// Ratings, splits, jumps and overlap repair of the automatic seam loop.
#include "lib/seams/CSegStepOverlapState.h"

#include "lib/core/NParallel.h"
#include "lib/seams/CSegStepBooleanOverlaps.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSegStepSplit.h"
#include "lib/seams/CSegStepSpectral.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/CSpectralSegmentation.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSegStepOverlapStateTest : public CSeamsLibraryTest
{
protected:
  // Lays every vertex flat at its 3D (x, y).
  static void FlatUV(CMultiMeshUV& mesh)
  {
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVector3& p = mesh.GetVert(v).Get3D();
      mesh.GetVert(v).SetUVW(CVector3(p.x, p.y, 0.0));
    }
  }
  // Overlap states of every polygon after one rating pass.
  std::vector<PState> Rate(CMultiMeshUV& mesh, CSegStepOverlapState*& step)
  {
    pipeline = std::make_unique<CSerialSegment>();
    step = new CSegStepOverlapState;
    pipeline->PushStep(step);
    CProgress progress;
    pipeline->Execute(mesh, progress, params);
    return pipeline->GetPolyOverlapsVector();
  }
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
  std::unique_ptr<CSerialSegment> pipeline;
};

// A strip of quads laid along an arc of more than a full turn: its ends overlap in the plane
// without any triangle folding.
F::SFaceList Coil(unsigned int quads, double turn)
{
  F::SFaceList out;
  for (unsigned int i = 0; i <= quads; ++i) {
    const double a = turn * i / quads;
    out.points.emplace_back(std::cos(a), std::sin(a), 0.0);
    out.points.emplace_back(1.5 * std::cos(a), 1.5 * std::sin(a), 0.0);
  }
  for (unsigned int i = 0; i < quads; ++i)
    out.polys.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  return out;
}

TEST_F(CSegStepOverlapStateTest, GridResolution)
{
  const struct
  {
    unsigned int polys;
    unsigned int resolution;
  } cases[] = {{1, 1}, {8, 3}, {50, 6}, {2, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(CSegStepOverlapState::GridResolution(c.polys), c.resolution) << c.polys;
}

TEST_F(CSegStepOverlapStateTest, RatingsOfFlatFoldedAndUnflattenedIslands)
{
  Load(F::QuadGrid(3, 2));
  CMultiMeshUV& mesh = Working();
  CSegStepOverlapState* step = nullptr;

  // Not flat yet: bad all over.
  for (const PState state : Rate(mesh, step))
    EXPECT_EQ(state, PSTATE_BAD);
  EXPECT_EQ(step->GetOverlapped(), 1u);

  FlatUV(mesh);
  for (const PState state : Rate(mesh, step))
    EXPECT_EQ(state, PSTATE_GOOD);
  EXPECT_EQ(step->GetOverlapped(), 0u);

  // A corner moved onto its neighbour: one triangle of zero area among positive ones folds.
  mesh.GetVert(0).SetUVW(mesh.GetVert(1).GetUVW());
  for (const PState state : Rate(mesh, step))
    EXPECT_EQ(state, PSTATE_BAD);
  EXPECT_EQ(step->GetOverlapped(), 1u);
}

TEST_F(CSegStepOverlapStateTest, OverlapRepairLeavesNoOverlappingIsland)
{
  Load(Coil(16, 2.0 * M_PI * 1.3));
  CMultiMeshUV& mesh = Working();
  FlatUV(mesh);
  pipeline = std::make_unique<CSerialSegment>();
  CSegStepOverlapState* first = new CSegStepOverlapState;
  pipeline->PushStep(first);
  pipeline->PushStep(new CSegStepBooleanOverlaps);
  CSegStepOverlapState* second = new CSegStepOverlapState;
  pipeline->PushStep(second);
  CProgress progress;
  const std::unordered_set<unsigned int> cut = pipeline->Execute(mesh, progress, params);
  EXPECT_EQ(first->GetOverlapped(), 1u);
  EXPECT_FALSE(cut.empty());
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(second->GetOverlapped(), 0u);
  for (const PState state : pipeline->GetPolyOverlapsVector())
    EXPECT_EQ(state, PSTATE_GOOD);
}

// Before a split, an island rated bad in quality is split whatever its overlaps: the step leaves
// it unsearched. Any other island, and every island when no split follows (an overlap cutter reads
// the polygons' states), is searched: the coil's two ends overlap.
TEST_F(CSegStepOverlapStateTest, AnIslandRatedBadBeforeASplitIsLeftUnsearched)
{
  const struct
  {
    bool splitFollows;
    PState quality;
    bool searched;
  } cases[] = {
    {false, PSTATE_BAD, true},
    {false, PSTATE_GOOD, true},
    {true, PSTATE_GOOD, true},
    {true, PSTATE_UNRATED, false},
    {true, PSTATE_BAD, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "split follows " << c.splitFollows << ", quality " << int(c.quality));
    Load(Coil(16, 2.0 * M_PI * 1.3));
    CMultiMeshUV& mesh = Working();
    FlatUV(mesh);
    pipeline = std::make_unique<CSerialSegment>();
    pipeline->PushStep(new CProbeStep("Rater", [&c](CProbeStep& step, CSubMesh& island) {
      step.SetUniformQ(island, c.quality);
      step.SetUniformOverlapState(island, PSTATE_UNRATED);
      return std::vector<unsigned int>();
    }));
    auto* step = new CSegStepOverlapState(c.splitFollows);
    pipeline->PushStep(step);
    CProgress progress;
    pipeline->Execute(mesh, progress, params);
    EXPECT_EQ(step->GetProcessed(), c.searched ? 1 : 0);
    EXPECT_EQ(step->GetOverlapped(), c.searched ? 1u : 0u);
    unsigned int bad = 0, good = 0;
    for (const PState state : pipeline->GetPolyOverlapsVector()) {
      bad += state == PSTATE_BAD;
      good += state == PSTATE_GOOD;
    }
    if (c.searched) {
      EXPECT_GT(bad, 0u);
      EXPECT_GT(good, 0u);
    } else {
      EXPECT_EQ(bad + good, 0u);
    }
  }
}

TEST_F(CSegStepOverlapStateTest, GroupsToEdges)
{
  Load(F::QuadStrip(6));
  CMultiMeshUV& mesh = Working();
  FlatUV(mesh);
  const CSubMesh& island = mesh.GetSubMesh(0);
  auto poly = [&](unsigned int k) { return island.GetPolyGlobID(k); };
  // One group in the middle: both its inner sides.
  EXPECT_EQ(CSegStepOverlapState::PolyGroupsToEdgeIDs(island, {{poly(2), poly(3)}}).size(), 2u);
  // Two groups: the second is the first's nearest partner and stays attached.
  EXPECT_EQ(CSegStepOverlapState::PolyGroupsToEdgeIDs(island, {{poly(1)}, {poly(4)}}).size(), 2u);
  // Group at the end: one inner side, the border is never returned.
  EXPECT_EQ(CSegStepOverlapState::PolyGroupsToEdgeIDs(island, {{poly(0)}}).size(), 1u);
}

TEST_F(CSegStepOverlapStateTest, JumpLoopEndsAtItsThirtyThirdVisit)
{
  Load(F::QuadStrip(2));
  CMultiMeshUV& mesh = Working();
  pipeline = std::make_unique<CSerialSegment>();
  CProbeStep* rater = new CProbeStep("Rater", [](CProbeStep& step, CSubMesh& island) {
    step.SetUniformQ(island, PSTATE_BAD);
    return std::vector<unsigned int>();
  });
  CSegStepJump* jump = new CSegStepJump(-1, 32, CSegStepJump::E_JUMP_CONDITIONS(3));
  pipeline->PushStep(rater);
  pipeline->PushStep(jump);
  CProgress progress;
  pipeline->Execute(mesh, progress, params);
  EXPECT_EQ(jump->GetPasses(), 33);
  EXPECT_EQ(rater->GetPasses(), 33);
}

TEST_F(CSegStepOverlapStateTest, SplitTakesTheMethodAskedFirstAndNeverCutsOnePolygon)
{
  Load(F::Joined(F::QuadStrip(8), F::Moved(F::QuadStrip(1), CVector3(0, 5, 0))));
  CMultiMeshUV& mesh = Working();
  pipeline = std::make_unique<CSerialSegment>();
  CSegStepSplit* split = new CSegStepSplit;
  pipeline->PushStep(split);
  pipeline->Init(int(mesh.GetPolysNB()));
  CProgress progress;
  for (const char* method : {"Mosaic", "Spectral"}) {
    SCOPED_TRACE(method);
    params.Add("Auto.SplitMethod", CRef(std::string(method)));
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
      CSubMesh& sub = mesh.GetSubMesh(island);
      if (sub.GetPolysNB() == 1) {
        EXPECT_FALSE(split->Condition(sub));
        EXPECT_TRUE(split->Execute(sub, progress, params).empty());
      } else {
        EXPECT_TRUE(split->Condition(sub));
        EXPECT_FALSE(split->Execute(sub, progress, params).empty());
      }
    }
  }
  params.Add("Auto.SplitMethod", CRef(3));
  EXPECT_THROW(split->Execute(mesh.GetSubMesh(0), progress, params), CEx);
}

// A stop seen in the eigen-solve of a split, whether the split step solves its islands together
// at its beginning or the spectral step solves one island, ends the run with nothing cut: no other
// method and no notch is tried after it. Unstopped, the same runs split both islands.
TEST_F(CSegStepOverlapStateTest, AStopInTheSplitsEigenSolveEndsTheRunWithNothingCut)
{
  struct SCase
  {
    const char* name;
    bool spectralStep; // the spectral step instead of the split step
    int stopAtPoll;    // the eigen-solves' poll, counted from 1, that asks the stop; 0 asked before, -1 never
  };
  const SCase cases[] = {
    {"split, no stop", false, -1},
    {"split, asked before the run", false, 0},
    {"split, before the first factorisation", false, 1},
    {"split, in the iteration", false, 5},
    {"spectral step, no stop", true, -1},
    {"spectral step, in the iteration", true, 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(F::Joined(F::QuadStrip(12), F::Moved(F::QuadGrid(8, 5), CVector3(0.0, 4.0, 0.0))));
    CMultiMeshUV& mesh = Working();
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    CRef stepParams(VT_TABLE);
    stepParams->Add("Auto.Spectral.Vectors", CRef(3));
    std::atomic<bool> stop{c.stopAtPoll == 0};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    NUnfoldStop::Testing::Reset();
    std::atomic<int> polls{0};
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (stage == NUnfoldStop::kSpectral && ++polls == c.stopAtPoll)
        stop = true;
    });
    pipeline = std::make_unique<CSerialSegment>();
    if (c.spectralStep)
      pipeline->PushStep(new CSegStepSpectral);
    else
      pipeline->PushStep(new CSegStepSplit);
    CProgress progress;
    const std::unordered_set<unsigned int> cut = pipeline->Execute(mesh, progress, *stepParams);
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    if (c.stopAtPoll < 0) {
      EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), -1);
      EXPECT_FALSE(cut.empty());
      EXPECT_EQ(mesh.GetSubMeshsNB(), 4u);
    } else {
      EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), int(NUnfoldStop::kSpectral));
      EXPECT_TRUE(cut.empty());
      EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
      for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID)
        EXPECT_FALSE(mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED)) << edgeID;
    }
  }
}

// A large island whose layout lies far below the stretch threshold is split in four at once (each
// side of its split split again, as it would come back), at any thread count; a fair layout, a
// small island, the chart split asked first or the four-way split turned off split it in two. A
// stop seen in the sides' eigen-solves cuts nothing of the island.
TEST_F(CSegStepOverlapStateTest, AnIslandFarBelowTheThresholdsIsSplitInFourAtOnce)
{
  struct SCase
  {
    const char* name;
    unsigned int columns, rows;
    bool squashed;
    const char* method;
    bool inFour;
    int parts;
  };
  // 101 x 50 quads hold 10,100 triangles, 40 x 20 hold 1,600.
  const SCase cases[] = {
    {"far below, large", 101, 50, true, "Spectral", true, 4},
    {"fair, large", 101, 50, false, "Spectral", true, 2},
    {"far below, small", 40, 20, true, "Spectral", true, 2},
    {"far below, large, charts first", 101, 50, true, "Mosaic", true, 2},
    {"far below, large, turned off", 101, 50, true, "Spectral", false, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(F::QuadGrid(c.columns, c.rows));
    CMultiMeshUV& mesh = Working();
    CSubMesh& island = mesh.GetSubMesh(0);
    ASSERT_EQ(island.GetTrisNB() >= CSegStepSplit::kFourWayTris, c.columns > 100);
    if (c.squashed) {
      // The left half keeps 1/10,000 of its width.
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        CVertexUV& vertex = island.GetVert(v);
        const CVector3 p = vertex.Get3D();
        const double half = 0.5 * c.columns;
        vertex.SetUVWNoVersionIncrement(p.x < half ? half - (half - p.x) * 1e-4 : p.x, p.y, 0.0);
      }
      island.IncUVCoordsVers();
    }
    CRef stepParams(VT_TABLE);
    stepParams->Add("Auto.Quality", CRef(0.5));
    stepParams->Add("Auto.SplitMethod", CRef(std::string(c.method)));
    CSegStepSplit::Testing::SetInFour(c.inFour);
    std::vector<unsigned int> first;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      pipeline = std::make_unique<CSerialSegment>();
      auto* split = new CSegStepSplit;
      pipeline->PushStep(split);
      pipeline->Init(int(mesh.GetPolysNB()));
      CProgress progress;
      const std::vector<unsigned int> edges = split->Execute(island, progress, *stepParams);
      NParallel::Testing::ForcedThreads() = 0;
      std::vector<int> parts;
      EXPECT_EQ(CSpectralSegmentation::Parts(island, edges, parts), c.parts);
      if (first.empty())
        first = edges;
      EXPECT_EQ(edges, first);
    }
    CSegStepSplit::Testing::SetInFour(true);
  }

  // Solved at the pass's beginning with the island's own split, the sides split the same; a stop
  // seen in their solves there, or in the step's own, cuts nothing of the island.
  struct SStop
  {
    const char* name;
    bool atBeginning;
    bool stop;
  };
  const SStop stops[] = {{"at the beginning", true, false},
                         {"at the beginning, stopped in the sides", true, true},
                         {"in the step, stopped in the sides", false, true}};
  std::vector<unsigned int> unstopped;
  for (const SStop& c : stops) {
    SCOPED_TRACE(c.name);
    Load(F::QuadGrid(101, 50));
    CMultiMeshUV& mesh = Working();
    CSubMesh& island = mesh.GetSubMesh(0);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      CVertexUV& vertex = island.GetVert(v);
      const CVector3 p = vertex.Get3D();
      vertex.SetUVWNoVersionIncrement(p.x < 50.5 ? 50.5 - (50.5 - p.x) * 1e-4 : p.x, p.y, 0.0);
    }
    island.IncUVCoordsVers();
    CRef stepParams(VT_TABLE);
    stepParams->Add("Auto.Quality", CRef(0.5));
    CProgress progress;
    if (unstopped.empty()) {
      pipeline = std::make_unique<CSerialSegment>();
      auto* alone = new CSegStepSplit;
      pipeline->PushStep(alone);
      pipeline->Init(int(mesh.GetPolysNB()));
      unstopped = alone->Execute(island, progress, *stepParams);
      std::vector<int> parts;
      ASSERT_EQ(CSpectralSegmentation::Parts(island, unstopped, parts), 4);
    }
    // The island's own solve polls so many times before the sides' start.
    int ownPolls = 0;
    {
      const NUnfoldStop::CScope scope(library);
      NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) { ownPolls += stage == NUnfoldStop::kSpectral; });
      ASSERT_FALSE(CSpectralSegmentation::Do(island, progress, 3, -1).empty());
      NUnfoldStop::Testing::SetPollHook({});
    }
    pipeline = std::make_unique<CSerialSegment>();
    auto* split = new CSegStepSplit;
    pipeline->PushStep(split);
    pipeline->Init(int(mesh.GetPolysNB()));
    for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID)
      pipeline->SetPolyQ(polyID, PSTATE_BAD);
    std::atomic<bool> stop{false};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    NUnfoldStop::Testing::Reset();
    std::atomic<int> polls{0};
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (c.stop && stage == NUnfoldStop::kSpectral && ++polls == ownPolls + 1)
        stop = true;
    });
    std::unordered_set<unsigned int> cut;
    if (c.atBeginning)
      split->BeginBase(mesh, *stepParams, cut);
    const std::vector<unsigned int> edges = split->Execute(island, progress, *stepParams);
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    if (c.stop) {
      EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), int(NUnfoldStop::kSpectral));
      EXPECT_TRUE(edges.empty());
    } else {
      EXPECT_EQ(edges, unstopped);
    }
  }
}

TEST_F(CSegStepOverlapStateTest, SplitBySizeFlagsOnlyLargeIslands)
{
  // Three unit quads and one long strip.
  F::SFaceList faces = F::QuadStrip(6);
  for (unsigned int k = 0; k < 3; ++k)
    faces = F::Joined(faces, F::Moved(F::QuadStrip(1), CVector3(0, 3.0 + 2.0 * k, 0)));
  Load(faces);
  CMultiMeshUV& mesh = Working();
  FlatUV(mesh);
  const struct
  {
    double ratio;
    std::vector<bool> flags;
  } cases[] = {{1.5, {true, false, false, false}}, {3.0, {false, false, false, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    CSegStepSplitSize step(c.ratio);
    std::unordered_set<unsigned int> cut;
    step.Begin(mesh, params, cut);
    std::vector<bool> flags = step.GetFlags();
    // The strip is whichever island has six polygons.
    std::vector<bool> expected(mesh.GetSubMeshsNB(), false);
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
      if (mesh.GetSubMesh(island).GetPolysNB() == 6)
        expected[island] = c.flags.front();
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(step.Next(4), c.flags.front() ? 4 : 5);
  }
}

// A hemisphere of quads (and triangles at the pole): it cannot lie flat without stretch.
F::SFaceList Hemisphere(unsigned int around, unsigned int rings)
{
  F::SFaceList out;
  for (unsigned int j = 0; j < rings; ++j) {
    const double polar = 0.5 * M_PI * (1.0 - double(j) / rings);
    for (unsigned int i = 0; i < around; ++i) {
      const double a = 2.0 * M_PI * i / around;
      out.points.emplace_back(std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a), std::cos(polar));
    }
  }
  out.points.emplace_back(0.0, 0.0, 1.0);
  const unsigned int pole = unsigned(out.points.size()) - 1;
  auto at = [around](unsigned int i, unsigned int j) { return j * around + i % around; };
  for (unsigned int j = 0; j + 1 < rings; ++j)
    for (unsigned int i = 0; i < around; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  for (unsigned int i = 0; i < around; ++i)
    out.polys.push_back({at(i, rings - 1), at(i + 1, rings - 1), pole});
  return out;
}

TEST_F(CSegStepOverlapStateTest, StretchLimiterLoopEndsWithEveryPolygonGood)
{
  Load(Hemisphere(16, 6));
  CMultiMeshUV& mesh = Working();
  params.Add("Auto.Quality", CRef(0.8));
  pipeline = std::make_unique<CSerialSegment>();
  pipeline->PushStep(new CSegStepFlatten(CSegStepFlatten::FLATTENING_MODE_UNFOLD, CSegStepFlatten::BIJECTIVE_MODE_PARAMS));
  pipeline->PushStep(new CSegStepOverlapState);
  pipeline->PushStep(new CSegStepSplit);
  CSegStepJump* jump = new CSegStepJump(-3, 32, CSegStepJump::E_JUMP_CONDITIONS(3));
  pipeline->PushStep(jump);
  CProgress progress;
  pipeline->Execute(mesh, progress, params);
  EXPECT_LE(jump->GetPasses(), 32);
  for (const PState state : pipeline->GetPolyQVector())
    EXPECT_EQ(state, PSTATE_GOOD);
  for (const PState state : pipeline->GetPolyOverlapsVector())
    EXPECT_EQ(state, PSTATE_GOOD);
}

// The stretch limiter's loop as the automatic seams build it (the flatten step solving the
// splits of its large islands beside it, the overlap state leaving islands rated bad to the split)
// cuts the same edges and lays the same UVs as the loop without either, at any thread count; a
// stop seen in those early eigen-solves ends the run with nothing cut.
TEST_F(CSegStepOverlapStateTest, EarlySplitsAndUnsearchedBadIslandsLeaveTheLoopsResultAsItWas)
{
  struct SResult
  {
    std::vector<unsigned int> cut;
    std::vector<CVector3> uvs;
    unsigned int islands = 0;
  };
  const auto run = [&](bool early, int stopAtPoll) {
    // Two shapes that fail at first, one larger than the other, so that a pass holds several.
    Load(F::Joined(Hemisphere(20, 8), F::Moved(Hemisphere(12, 5), CVector3(4.0, 0.0, 0.0))));
    CMultiMeshUV& mesh = Working();
    params.Add("Auto.Quality", CRef(0.8));
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    NUnfoldStop::Testing::Reset();
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (stage == NUnfoldStop::kSpectral && ++polls == stopAtPoll)
        stop = true;
    });
    pipeline = StretchLimiterLoop(early);
    CProgress progress;
    const std::unordered_set<unsigned int> cut = pipeline->Execute(mesh, progress, params);
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    SResult result;
    result.cut.assign(cut.begin(), cut.end());
    std::sort(result.cut.begin(), result.cut.end());
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      result.uvs.push_back(mesh.GetVert(v).GetUVW());
    result.islands = mesh.GetSubMeshsNB();
    return result;
  };
  // Every island of more than two polygons is solved early.
  CSegStepFlatten::Testing::SetEarlySplitTris(1);
  const SResult plain = run(false, -1);
  ASSERT_GT(plain.islands, 2u);
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CSegStepFlatten::Testing::ResetCounters();
    const SResult early = run(true, -1);
    EXPECT_GT(CSegStepFlatten::Testing::EarlySplitsNB(), 2u);
    EXPECT_EQ(early.islands, plain.islands);
    EXPECT_EQ(early.cut, plain.cut);
    ASSERT_EQ(early.uvs.size(), plain.uvs.size());
    for (std::size_t v = 0; v < plain.uvs.size(); ++v) {
      ASSERT_EQ(early.uvs[v].x, plain.uvs[v].x) << v;
      ASSERT_EQ(early.uvs[v].y, plain.uvs[v].y) << v;
    }
  }
  NParallel::Testing::ForcedThreads() = 0;
  const SResult stopped = run(true, 1);
  CSegStepFlatten::Testing::SetEarlySplitTris(0);
  EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), int(NUnfoldStop::kSpectral));
  EXPECT_TRUE(stopped.cut.empty());
  EXPECT_EQ(stopped.islands, 2u);
}

}  // namespace
}
