#include "lib/flatten/CTaskOptimize.h"

#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/core/NParallel.h"
#include "lib/core/CLibStatus.h"
#include "lib/library/CTaskInit.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace NJIX {
namespace {

class CTaskOptimizeTest : public ::testing::Test {
protected:
  void TearDown() override {
    CTaskOptimize::Testing::SetIterationHook({});
    CTaskOptimize::Testing::SetFullSolve(false);
    CTaskOptimize::Testing::SetSolveFailure(-1);
    CTaskOptimize::Testing::SetRigidBorderRows(-1);
    NParallel::Testing::ForcedThreads() = 0;
    CTaskOptimize::Testing::SetTrisInFlight(0);
    CTaskOptimize::Testing::SetLongRunTris(0);
    CTaskOptimize::Testing::SetAheadTris(0);
    CTaskOptimize::Testing::SetOwnOrder(false);
  }
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }
  // The island's UVs replaced by the Tutte disc of its opening.
  void FlattenByTutte() { NIslandFixtures::SetUVs(Island(), NIslandFixtures::Tutte(Island())); }
  CTaskOptimizeParams Params() const { return CTaskOptimizeParams(VP_ADDDEFAULT); }
  double Run(const CTaskOptimizeParams& params) {
    std::vector<CIsomap::CGeoTri2> frames;
    return CTaskOptimize::DoIsomap(progress, library, Island(), params, frames);
  }
  CTalvoUV library;
  CProgress progress;
};

TEST_F(CTaskOptimizeTest, HemisphereFromTutteDiscStaysBijective)
{
  NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(100, 50));
  ASSERT_EQ(Island().GetTrisNB(), 9900u);
  FlattenByTutte();
  const CFVector start = CIsomap::GetPositions(Island());
  ASSERT_EQ(CIsomap::FlippedNB(Island(), start), 0u);
  const double ratioBefore = CIsomap::MeanSingularRatio(Island(), start);
  const double wanted = Island().GetDouble("Area3D");

  CTaskOptimizeParams params = Params();
  params.Add("TriangleFlips", CRef(true));
  params.Add("BorderIntersections", CRef(true));
  params.Add("WantedUVSurface", CRef(wanted));
  NBijectiveKeeper::CPairSet before;
  NBijectiveKeeper::BorderIntersection(Island(), start, before, 0.0);
  unsigned int steps = 0;
  CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh& island, const CFVector& x, unsigned int, double) {
    ++steps;
    EXPECT_EQ(CIsomap::FlippedNB(island, x), 0u);
    NBijectiveKeeper::CPairSet pairs;
    NBijectiveKeeper::BorderIntersection(island, x, pairs, 0.0);
    for (const auto& pair : pairs)
      EXPECT_TRUE(before.count(pair) > 0);
  });
  Run(params);
  EXPECT_LE(steps, 100u);
  EXPECT_GT(steps, 0u);
  const CFVector after = CIsomap::GetPositions(Island());
  EXPECT_EQ(CIsomap::FlippedNB(Island(), after), 0u);
  EXPECT_NEAR(CIsomap::ComputeArea(Island(), after), wanted, 0.01 * wanted);
  EXPECT_LT(CIsomap::MeanSingularRatio(Island(), after), ratioBefore);
}

TEST_F(CTaskOptimizeTest, IterationsCountStepsAndStopRequestsKeepTheStep)
{
  NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(12, 4));
  FlattenByTutte();
  CTaskOptimizeParams params = Params();
  params.Add("Iterations", CRef(5));
  unsigned int steps = 0;
  CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh&, const CFVector&, unsigned int, double t) {
    ++steps;
    EXPECT_EQ(t, 1.0);
  });
  EXPECT_EQ(Run(params), 6.0);
  EXPECT_EQ(steps, 6u);
  EXPECT_DOUBLE_EQ(progress.GetValue(), 1.0);

  // "Iterations" equal to "Start": the progress stays a number.
  CTaskOptimizeParams same = params;
  same.Add("Start", CRef(5.0));
  steps = 0;
  Run(same);
  EXPECT_EQ(steps, 1u);
  EXPECT_TRUE(std::isfinite(progress.GetValue()));

  // Two pinned vertices keep the frame, so the written UVs are exactly the step's positions.
  Island().GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
  Island().GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
  CTaskOptimizeParams automatic = Params();
  automatic.Add("WantedUVSurface", CRef(Island().GetDouble("Area3D")));
  CFVector stepX;
  steps = 0;
  library.StopAskedCallback = [&steps](const CTalvoUV&) { return steps >= 2; };
  CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh&, const CFVector& x, unsigned int, double) {
    ++steps;
    stepX = x;
  });
  Run(automatic);
  library.StopAskedCallback = {};
  EXPECT_EQ(steps, 2u);
  const CFVector written = CIsomap::GetPositions(Island());
  for (std::size_t k = 0; k < written.Size(); ++k)
    EXPECT_DOUBLE_EQ(written[k], stepX[k]);
}

// A failed solve ends the loop with the positions of the last accepted step and returns 1.
TEST_F(CTaskOptimizeTest, FailedSolveKeepsTheLastAcceptedStep)
{
  for (const int failing : {0, 2}) {
    SCOPED_TRACE(failing);
    CTalvoUV lib;
    NIslandFixtures::Load(lib, NIslandFixtures::Hemisphere(12, 4));
    CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
    NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
    // Two pinned vertices keep the frame, so the written UVs are exactly the accepted positions.
    island.GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
    island.GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
    CFVector accepted = CIsomap::GetPositions(island);
    CTaskOptimizeParams params = Params();
    params.Add("Iterations", CRef(5));
    params.Add("Start", CRef(0.5));
    params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
    unsigned int steps = 0;
    CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh&, const CFVector& x, unsigned int, double) {
      ++steps;
      accepted = x;
    });
    CTaskOptimize::Testing::SetSolveFailure(failing);
    std::vector<CIsomap::CGeoTri2> frames;
    CProgress localProgress;
    EXPECT_EQ(CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames), 1.0);
    EXPECT_EQ(steps, unsigned(failing));
    const CFVector written = CIsomap::GetPositions(island);
    for (std::size_t k = 0; k < written.Size(); ++k)
      EXPECT_DOUBLE_EQ(written[k], accepted[k]);
  }
}

// Write-back: "Mix" 0.5 moves every vertex halfway (w halved too), and a vertex marked to keep its
// UV takes part in the solve but keeps its UVW.
TEST_F(CTaskOptimizeTest, WriteBackMixesAndSkipsKeptVertices)
{
  NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(12, 4));
  FlattenByTutte();
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v) {
    const CVector3& uvw = Island().GetVert(v).GetUVW();
    Island().GetVert(v).SetUVW(uvw.x, uvw.y, 0.5);
  }
  // Two pinned vertices keep the frame, so the written UVs follow the loop's positions exactly.
  Island().GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
  Island().GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
  const unsigned int kept = 9;
  Island().GetVert(kept).SetProperty(CVertexUV::PROPERTY_KEEP_UV);
  std::vector<CVector3> before;
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v)
    before.push_back(Island().GetVert(v).GetUVW());

  CTaskOptimizeParams params = Params();
  params.Add("Iterations", CRef(2));
  params.Add("Mix", CRef(0.5));
  params.Add("WantedUVSurface", CRef(Island().GetDouble("Area3D")));
  CFVector last;
  CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh&, const CFVector& x, unsigned int, double) { last = x; });
  Run(params);
  ASSERT_GE(last.Size(), 2u * Island().GetVertsNB());
  bool moved = false;
  for (unsigned int v = 0; v < Island().GetVertsNB(); ++v) {
    const CVector3& uvw = Island().GetVert(v).GetUVW();
    if (v == kept) {
      EXPECT_EQ(uvw, before[v]);
      continue;
    }
    // MixUV leaves a vertex whose solved point equals its old one untouched.
    if (last[2 * v] == before[v].x && last[2 * v + 1] == before[v].y && before[v].z == 0.0)
      continue;
    EXPECT_NEAR(uvw.x, 0.5 * (before[v].x + last[2 * v]), 1e-12);
    EXPECT_NEAR(uvw.y, 0.5 * (before[v].y + last[2 * v + 1]), 1e-12);
    EXPECT_NEAR(uvw.z, 0.25, 1e-12);
    moved = moved || std::fabs(last[2 * v] - before[v].x) > 1e-6;
  }
  EXPECT_TRUE(moved);
  // The kept vertex was solved: its solved point left its UV.
  EXPECT_GT(std::fabs(last[2 * kept] - before[kept].x) + std::fabs(last[2 * kept + 1] - before[kept].y), 1e-6);
}

// Large islands run their kernels on worker threads; the UVs must not depend on how many.
TEST_F(CTaskOptimizeTest, UVsDoNotDependOnTheThreadCount)
{
  CFVector results[3];
  const unsigned int threads[] = {1, 3, 7};
  for (unsigned int r = 0; r < 3; ++r) {
    CTalvoUV lib;
    NIslandFixtures::Load(lib, NIslandFixtures::Hemisphere(10, 4));
    CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
    NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
    CTaskOptimizeParams params = Params();
    params.Add("Iterations", CRef(3));
    params.Add("TriangleFlips", CRef(true));
    params.Add("BorderIntersections", CRef(true));
    params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
    NParallel::Testing::ForcedThreads() = threads[r];
    std::vector<CIsomap::CGeoTri2> frames;
    CProgress localProgress;
    CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames);
    NParallel::Testing::ForcedThreads() = 0;
    results[r] = CIsomap::GetPositions(island);
  }
  for (unsigned int r = 1; r < 3; ++r) {
    SCOPED_TRACE(threads[r]);
    ASSERT_EQ(results[r].Size(), results[0].Size());
    for (std::size_t k = 0; k < results[0].Size(); ++k)
      EXPECT_EQ(results[r][k], results[0][k]);
  }
}

// The task runs the islands' iterations together on the pool while it sets up the next ones: each
// island must end bit for bit as the loop run alone on it, whatever the threads and the batches,
// also where pool jobs make its terms and analyse its solver ahead of the first step.
TEST_F(CTaskOptimizeTest, IslandsOptimisedTogetherEqualEachAlone)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  // Discs of several sizes stacked in z (their Tutte discs follow the angles of x and y), one with
  // two solver pins.
  const NFixtures::SFaceList faces =
    Joined(Joined(NIslandFixtures::Hemisphere(10, 4), Moved(NIslandFixtures::Hemisphere(14, 5), CVector3(0, 0, 3))),
           Joined(Moved(NIslandFixtures::SphericalCap(12, 6, 2.2), CVector3(0, 0, 6)),
                  Moved(NIslandFixtures::Hemisphere(8, 3), CVector3(0, 0, 9))));
  const unsigned int pinnedIsland = 3;
  const auto load = [&](CTalvoUV& lib) {
    NIslandFixtures::Load(lib, faces);
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(1));
    lib.Do(CRef(new CTaskInit(init)), report);
    CMultiMeshUV& mesh = lib.GetMultiMesh();
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
      NIslandFixtures::SetUVs(mesh.GetSubMesh(i), NIslandFixtures::Tutte(mesh.GetSubMesh(i)));
    CSubMesh& pinned = mesh.GetSubMesh(pinnedIsland);
    const std::vector<unsigned int> opening = pinned.GetVertsOnOpening();
    pinned.GetVert(opening[0]).SetProperty(CVertexUV::PROPERTY_PINNED);
    pinned.GetVert(opening[opening.size() / 2]).SetProperty(CVertexUV::PROPERTY_PINNED);
  };

  // Each island alone through the loop on this thread.
  std::vector<CFVector> alone;
  {
    CTalvoUV lib;
    load(lib);
    ASSERT_EQ(lib.GetMultiMesh().GetSubMeshsNB(), 4u);
    for (unsigned int i = 0; i < 4; ++i) {
      CTaskOptimizeParams params = Params();
      params.Add("TriangleFlips", CRef(true));
      params.Add("BorderIntersections", CRef(true));
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress localProgress;
      CTaskOptimize::DoIsomap(localProgress, lib, lib.GetMultiMesh().GetSubMesh(i), params, frames);
      alone.push_back(CIsomap::GetPositions(lib.GetMultiMesh().GetSubMesh(i)));
    }
  }

  struct SCase
  {
    unsigned int threads;
    std::size_t trisInFlight; // 0: the default, every island in one batch
    std::size_t aheadTris;    // 0: the default, no island large enough
    std::size_t longRunTris = 0; // 0: the default, no island large enough to launch its batch at once
  };
  const SCase cases[] = {{1, 0, 0},   {3, 0, 0},     {7, 0, 0},         {1, 150, 0},    {3, 400, 0},
                         {7, 1, 0},   {1, 0, 1},     {3, 400, 1},       {7, 1, 100},    {3, 0, 0, 100},
                         {7, 0, 0, 1}, {1, 400, 0, 100}, {7, 0, 100, 100}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.trisInFlight << " triangles in flight, "
                                    << c.aheadTris << " triangles ahead, " << c.longRunTris
                                    << " triangles launched at once");
    CTalvoUV lib;
    load(lib);
    NParallel::Testing::ForcedThreads() = c.threads;
    CTaskOptimize::Testing::SetTrisInFlight(c.trisInFlight);
    CTaskOptimize::Testing::SetAheadTris(c.aheadTris);
    CTaskOptimize::Testing::SetLongRunTris(c.longRunTris);
    CRef table(VT_TABLE);
    table->Add("TriangleFlips", CRef(true));
    table->Add("BorderIntersections", CRef(true));
    CDataRepport report;
    lib.Do(CRef(new CTaskOptimize(table)), report);
    NParallel::Testing::ForcedThreads() = 0;
    CTaskOptimize::Testing::SetLongRunTris(0);
    for (unsigned int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const CFVector together = CIsomap::GetPositions(lib.GetMultiMesh().GetSubMesh(i));
      ASSERT_EQ(together.Size(), alone[i].Size());
      for (std::size_t k = 0; k < together.Size(); ++k)
        ASSERT_EQ(together[k], alone[i][k]) << k;
    }
  }
}

// The fast bordered solve against the whole bordered system solved directly: same UVs after a few
// steps, with the area row, pins of both kinds and horizontal and vertical edge constraints.
TEST_F(CTaskOptimizeTest, FastSolveEqualsFullSolve)
{
  struct SCase {
    const char* name;
    NFixtures::SFaceList faces;
    bool pin, constrain, flips;
    unsigned int stride = 5; // every stride-th border edge constrained
  };
  const SCase cases[] = {
    {"disc, area row", NIslandFixtures::Hemisphere(10, 3), false, false, true},
    {"disc, pins and keeper", NIslandFixtures::Hemisphere(9, 4), true, false, true},
    {"disc, edge constraints", NIslandFixtures::Hemisphere(8, 3), false, true, false},
    // More rows than the fast solver takes as its border: solved directly, same answer.
    {"disc, a hundred edge constraints", NIslandFixtures::Hemisphere(200, 2), false, true, true, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFVector results[2];
    double returned[2] = {0.0, 0.0};
    for (const bool full : {false, true}) {
      CTalvoUV lib;
      NIslandFixtures::Load(lib, c.faces);
      CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
      NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
      if (c.pin)
        island.GetVert(3).SetProperty(CVertexUV::PROPERTY_PINNED);
      // Every stride-th border edge, horizontal and vertical in turn: independent rows. (Every
      // border edge would make the rows dependent around the loop, and both solves refuse that.)
      if (c.constrain) {
        unsigned int frontier = 0;
        for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
          CEdgeUV& edge = island.GetEdge(e);
          if (edge.IsFrontier() && frontier++ % c.stride == 0)
            edge.SetProperty(frontier % 2 ? CEdgeUV::PROPERTY_CONSTRAINED_H : CEdgeUV::PROPERTY_CONSTRAINED_V);
        }
      }
      CTaskOptimizeParams params = Params();
      params.Add("Iterations", CRef(3));
      params.Add("WantedUVSurface", CRef(1.7));
      if (c.flips)
        params.Add("TriangleFlips", CRef(true));
      CTaskOptimize::Testing::SetFullSolve(full);
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress localProgress;
      returned[full ? 1 : 0] = CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames);
      results[full ? 1 : 0] = CIsomap::GetPositions(island);
    }
    // 1 would be a failed solve.
    EXPECT_NE(returned[0], 1.0);
    EXPECT_DOUBLE_EQ(returned[0], returned[1]);
    ASSERT_EQ(results[0].Size(), results[1].Size());
    for (std::size_t k = 0; k < results[0].Size(); ++k)
      EXPECT_NEAR(results[0][k], results[1][k], 1e-9);
  }
}

// The free blocks take the island's coupling order restricted to their free vertices (made by a
// pool job ahead on large runs) instead of ordering themselves: the same UVs to rounding, and the
// order is taken, on a free disc, on one with pinned vertices (blocks without them) and ahead. With
// the keeper's rigid groups eliminated, each reduced block takes it too (its tied sets last).
TEST_F(CTaskOptimizeTest, CouplingOrderSolvesAsTheBlocksOwnOrder)
{
  struct SCase
  {
    const char* name;
    NFixtures::SFaceList faces;
    unsigned int pinned; // vertices pinned
    bool ahead;          // the order made by the pool job with the terms
    bool eliminate;      // the rigid rows eliminated into reduced blocks
  };
  const SCase cases[] = {
    {"free disc", NIslandFixtures::Hemisphere(12, 5), 0, false, false},
    {"pinned disc", NIslandFixtures::Hemisphere(12, 5), 3, false, false},
    {"free disc, ahead", NIslandFixtures::Hemisphere(12, 5), 0, true, false},
    {"pinned disc, ahead", NIslandFixtures::Hemisphere(12, 5), 2, true, false},
    {"nearly closed cap, rigid rows eliminated", NIslandFixtures::SphericalCap(12, 12, 2.9), 0, false, true},
    {"nearly closed cap, pins, rigid rows eliminated", NIslandFixtures::SphericalCap(14, 8, 2.9), 2, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFVector results[2];
    double returned[2] = {0.0, 0.0};
    std::size_t ordered[2] = {0, 0}, eliminated[2] = {0, 0};
    for (const bool own : {false, true}) {
      CTalvoUV lib;
      NIslandFixtures::Load(lib, c.faces);
      CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
      NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
      for (unsigned int k = 0; k < c.pinned; ++k)
        island.GetVert(3 + 7 * k).SetProperty(CVertexUV::PROPERTY_PINNED);
      CTaskOptimizeParams params = Params();
      params.Add("Iterations", CRef(c.eliminate ? 4 : 3));
      params.Add("TriangleFlips", CRef(true));
      if (c.eliminate)
        params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
      CTaskOptimize::Testing::SetOwnOrder(own);
      CTaskOptimize::Testing::SetAheadTris(c.ahead ? 1 : 0);
      CTaskOptimize::Testing::SetRigidBorderRows(c.eliminate ? 0 : -1);
      const std::size_t before = CTaskOptimize::Testing::CouplingOrderedBlocks();
      const std::size_t eliminatedBefore = CTaskOptimize::Testing::RigidEliminatedSteps();
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress localProgress;
      returned[own ? 1 : 0] = CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames);
      ordered[own ? 1 : 0] = CTaskOptimize::Testing::CouplingOrderedBlocks() - before;
      eliminated[own ? 1 : 0] = CTaskOptimize::Testing::RigidEliminatedSteps() - eliminatedBefore;
      results[own ? 1 : 0] = CIsomap::GetPositions(island);
    }
    EXPECT_GT(ordered[0], 0u);
    EXPECT_EQ(ordered[1], 0u);
    if (c.eliminate) {
      // The case reaches the elimination, and a reduced block took the order beside the free
      // blocks (one per coordinate at most).
      EXPECT_GT(eliminated[0], 0u);
      EXPECT_EQ(eliminated[0], eliminated[1]);
      EXPECT_GT(ordered[0], 2u);
    }
    EXPECT_NE(returned[0], 1.0);
    EXPECT_NEAR(returned[0], returned[1], 1e-12);
    ASSERT_EQ(results[0].Size(), results[1].Size());
    for (std::size_t k = 0; k < results[0].Size(); ++k)
      EXPECT_NEAR(results[0][k], results[1][k], 1e-9);
  }
}

// The keeper's rigid groups eliminated from the fast solve (every group, however few its rows)
// against the whole bordered system solved directly: the same accepted vector after every step,
// the rigid rows' multipliers included, with the area row, pins of both kinds, horizontal and
// vertical edge constraints and the border watched. The free cap of 8 rings puts its whole
// opening into one group, whose steps keep their scale (RigidGroupHoldingTheOpeningKeepsTheScale).
TEST_F(CTaskOptimizeTest, EliminatedRigidGroupsEqualFullSolve)
{
  struct SCase {
    const char* name;
    NFixtures::SFaceList faces;
    bool pins, constrain, crossings;
  };
  const SCase cases[] = {
    {"nearly closed cap", NIslandFixtures::SphericalCap(12, 12, 2.9), false, false, false},
    {"nearly closed cap, its opening in one group", NIslandFixtures::SphericalCap(12, 8, 2.9), false, false, false},
    {"nearly closed cap, pins", NIslandFixtures::SphericalCap(14, 8, 2.9), true, false, false},
    {"cap, pins and edge constraints", NIslandFixtures::SphericalCap(16, 8, 2.5), true, true, false},
    {"cap, edge constraints, border watched", NIslandFixtures::SphericalCap(16, 8, 2.5), false, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CFVector> steps[2];
    double returned[2] = {0.0, 0.0};
    std::size_t eliminated = 0;
    for (const bool full : {false, true}) {
      CTalvoUV lib;
      NIslandFixtures::Load(lib, c.faces);
      CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
      NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
      if (c.pins) {
        island.GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
        island.GetVert(40).SetProperty(CVertexUV::PROPERTY_PINNED);
      }
      if (c.constrain) {
        unsigned int frontier = 0;
        for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
          CEdgeUV& edge = island.GetEdge(e);
          if (edge.IsFrontier() && frontier++ % 4 == 0)
            edge.SetProperty(frontier % 2 ? CEdgeUV::PROPERTY_CONSTRAINED_H : CEdgeUV::PROPERTY_CONSTRAINED_V);
        }
      }
      CTaskOptimizeParams params = Params();
      params.Add("Iterations", CRef(4));
      params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
      params.Add("TriangleFlips", CRef(true));
      if (c.crossings)
        params.Add("BorderIntersections", CRef(true));
      CTaskOptimize::Testing::SetFullSolve(full);
      CTaskOptimize::Testing::SetRigidBorderRows(0);
      CTaskOptimize::Testing::SetIterationHook(
        [&](const CSubMesh&, const CFVector& x, unsigned int, double) { steps[full ? 1 : 0].push_back(x); });
      const std::size_t before = CTaskOptimize::Testing::RigidEliminatedSteps();
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress localProgress;
      returned[full ? 1 : 0] = CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames);
      if (!full)
        eliminated = CTaskOptimize::Testing::RigidEliminatedSteps() - before;
    }
    // The case reaches the elimination: the keeper met faults and grouped their vertices.
    EXPECT_GT(eliminated, 0u);
    EXPECT_NE(returned[0], 1.0);
    EXPECT_NEAR(returned[0], returned[1], 1e-12);
    ASSERT_EQ(steps[0].size(), steps[1].size());
    for (std::size_t i = 0; i < steps[0].size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(steps[0][i].Size(), steps[1][i].Size());
      double scale = 1.0;
      for (std::size_t k = 0; k < steps[1][i].Size(); ++k)
        scale = std::max(scale, std::fabs(steps[1][i][k]));
      for (std::size_t k = 0; k < steps[0][i].Size(); ++k)
        EXPECT_NEAR(steps[0][i][k], steps[1][i][k], 1e-8 * scale) << k;
    }
  }
}

// A free nearly closed cap from its Tutte disc: the first step's faults put every vertex of the
// opening into one group. Its rigid rows then hold the island's area, the area row repeats them
// and the step's system is singular (both solvers answered it with moves of some 1e17 times the
// island's size, which the keeper refused, step after step). Such a step keeps its scale instead:
// every step stays well posed and the run reaches its count, alike with the rigid rows eliminated
// or bordered and with a pin away from the group, and the full solve agrees. A pinned vertex of the
// opening splits the group's ties into pieces that still change the area: no hold there.
TEST_F(CTaskOptimizeTest, RigidGroupHoldingTheOpeningKeepsTheScale)
{
  struct SCase
  {
    const char* name;
    int pinned;          // vertex pinned, -1 for none
    int rigidBorderRows; // -1: the default, which borders this cap's rigid rows
    bool holds;
  };
  const SCase cases[] = {{"free, rigid rows eliminated", -1, 0, true},
                         {"free, rigid rows bordered", -1, -1, true},
                         {"pinned vertex off the group, rigid rows eliminated", 5, 0, true},
                         {"pinned vertex of the opening", 20, -1, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFVector results[2];
    double returned[2] = {0.0, 0.0};
    for (const bool full : {false, true}) {
      SCOPED_TRACE(full ? "full solve" : "fast solve");
      CTalvoUV lib;
      NIslandFixtures::Load(lib, NIslandFixtures::SphericalCap(12, 8, 2.9));
      CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
      NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
      if (c.pinned >= 0)
        island.GetVert(unsigned(c.pinned)).SetProperty(CVertexUV::PROPERTY_PINNED);
      CTaskOptimizeParams params = Params();
      params.Add("Iterations", CRef(4));
      params.Add("WantedUVSurface", CRef(island.GetDouble("Area3D")));
      params.Add("TriangleFlips", CRef(true));
      CTaskOptimize::Testing::SetFullSolve(full);
      CTaskOptimize::Testing::SetRigidBorderRows(c.rigidBorderRows);
      // The island's accepted positions stay of its size: its 3D area is some 12.
      double largest = 0.0;
      std::size_t refused = 0;
      CTaskOptimize::Testing::SetIterationHook([&](const CSubMesh& hooked, const CFVector& x, unsigned int, double t) {
        for (std::size_t k = 0; k < 2 * std::size_t(hooked.GetVertsNB()); ++k)
          largest = std::max(largest, std::fabs(x[k]));
        EXPECT_EQ(CIsomap::FlippedNB(hooked, x), 0u);
        refused += t == 0.0 ? 1 : 0;
      });
      const std::size_t heldBefore = CTaskOptimize::Testing::AreaHeldSteps();
      std::vector<CIsomap::CGeoTri2> frames;
      CProgress localProgress;
      returned[full ? 1 : 0] = CTaskOptimize::DoIsomap(localProgress, lib, island, params, frames);
      results[full ? 1 : 0] = CIsomap::GetPositions(island);
      const std::size_t held = CTaskOptimize::Testing::AreaHeldSteps() - heldBefore;
      EXPECT_LT(largest, 10.0);
      if (c.holds) {
        // The hold is reached, then the count (4 steps' worth of fractions) in few refusals.
        EXPECT_GT(held, 0u);
        EXPECT_GT(returned[full ? 1 : 0], 4.0);
        EXPECT_LE(refused, 2u);
      } else {
        EXPECT_EQ(held, 0u);
      }
    }
    EXPECT_NEAR(returned[0], returned[1], 1e-12);
    ASSERT_EQ(results[0].Size(), results[1].Size());
    for (std::size_t k = 0; k < results[0].Size(); ++k)
      EXPECT_NEAR(results[0][k], results[1][k], 1e-9);
  }
}

// A flat disc cut along a radius and opened to `span` radians: a polar grid of `rings` rings of
// `sectors` cells.
NFixtures::SFaceList OpenedDisc(unsigned int rings, unsigned int sectors, double span)
{
  NFixtures::SFaceList out;
  out.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int k = 1; k <= rings; ++k)
    for (unsigned int j = 0; j <= sectors; ++j) {
      const double theta = span * j / sectors, r = double(k) / rings;
      out.points.emplace_back(r * std::cos(theta), r * std::sin(theta), 0.0);
    }
  NIslandFixtures::AddPolarTriangles(out, rings, sectors, [sectors](unsigned int k, unsigned int j) {
    return 1 + (k - 1) * (sectors + 1) + j;
  });
  return out;
}

// The island's 3D points with their angles about the disc's centre scaled by `turn` and their
// radii by `size`.
CFVector Turned(const CSubMesh& island, double turn, double size)
{
  const std::uint32_t n = island.GetVertsNB();
  CFVector x(2 * n);
  for (std::uint32_t v = 0; v < n; ++v) {
    const CVector3& p = island.GetVert(v).Get3D();
    const double angle = turn * std::atan2(p.y, p.x), radius = size * std::hypot(p.x, p.y);
    x[2 * v] = radius * std::cos(angle);
    x[2 * v + 1] = radius * std::sin(angle);
  }
  return x;
}

// A run's result whose border came to cross itself: it goes back to a start near its lengths
// (scaled to the result's area) without a relax, and to the relax of a start far from them; a
// result that does not cross, or a start that flips, is left as it is. Over the gathered arrays
// the end gives the same bits, except from a start far from its lengths (whose relax reads the
// records): there it declines and leaves x as it was.
TEST_F(CTaskOptimizeTest, ACrossedResultGoesBackToItsStartOrToTheStartsRelax)
{
  // Under half a turn, so that the angles about the centre do not wrap.
  const double span = 0.9 * std::numbers::pi;
  NIslandFixtures::Load(library, OpenedDisc(6, 40, span));
  const std::uint32_t n = Island().GetVertsNB();
  // Its lengths; a start near them, its angles a fifth short; a start squeezed to a third of its
  // angles.
  const CFVector lengths = Turned(Island(), 1.0, 1.0), near = Turned(Island(), 0.8, 1.0),
                 squeezed = Turned(Island(), 1.0 / 3.0, 1.0);
  // Opened to 1.2 turns: the last sectors lie over the first.
  const CFVector crossed = Turned(Island(), 2.4 * std::numbers::pi / span, 2.0);
  ASSERT_FALSE(NInjectiveRelax::Crosses(Island(), lengths));
  ASSERT_FALSE(NInjectiveRelax::Crosses(Island(), squeezed));
  ASSERT_TRUE(NInjectiveRelax::Crosses(Island(), crossed));
  ASSERT_EQ(CIsomap::FlippedNB(Island(), crossed), 0u);
  ASSERT_GT(CIsomap::L2Stretch(Island(), near), 1.005);
  ASSERT_LE(CIsomap::L2Stretch(Island(), near), NInjectiveRelax::kBijectiveStretch);
  ASSERT_GT(CIsomap::L2Stretch(Island(), squeezed), NInjectiveRelax::kBijectiveStretch);
  CFVector flipped = lengths;
  flipped[0] += 3.0;
  ASSERT_GT(CIsomap::FlippedNB(Island(), flipped), 0u);
  enum class EOut { kept, start, relaxed };
  const struct
  {
    const char* what;
    const CFVector &start, &result;
    EOut out;
  } cases[] = {
    {"start at its lengths", lengths, crossed, EOut::start},
    {"start near its lengths", near, crossed, EOut::start},
    {"squeezed start", squeezed, crossed, EOut::relaxed},
    {"uncrossed result, start at its lengths", lengths, squeezed, EOut::kept},
    {"uncrossed result, squeezed start", squeezed, lengths, EOut::kept},
    {"flipped start", flipped, crossed, EOut::kept},
  };
  const std::vector<std::array<std::uint32_t, 3>> corners = CIsomap::TriCorners(Island());
  const NBijectiveKeeper::CBorderLoops loops = NBijectiveKeeper::BorderLoops(Island());
  std::vector<CVector3> points(n);
  for (std::uint32_t v = 0; v < n; ++v)
    points[v] = Island().GetVert(v).Get3D();
  const auto same = [](const CFVector& a, const CFVector& b) {
    if (a.Size() != b.Size())
      return false;
    for (std::size_t k = 0; k < a.Size(); ++k)
      if (a[k] != b[k])
        return false;
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFVector x = c.result;
    EXPECT_EQ(CTaskOptimize::UncrossedFromStart(Island(), c.start, x), c.out != EOut::kept);
    CFVector fromArrays = c.result;
    const std::optional<bool> replaced = CTaskOptimize::UncrossedFromStart(corners, loops, points, c.start, fromArrays);
    if (!(CIsomap::L2Stretch(Island(), c.start) <= NInjectiveRelax::kBijectiveStretch)) {
      EXPECT_FALSE(replaced.has_value());
      EXPECT_TRUE(same(fromArrays, c.result));
    } else {
      EXPECT_EQ(replaced, std::optional<bool>(c.out == EOut::start));
      EXPECT_TRUE(same(fromArrays, x));
    }
    const double scale = std::sqrt(CIsomap::ComputeArea(Island(), c.result) / CIsomap::ComputeArea(Island(), c.start));
    double fromResult = 0.0, fromStart = 0.0;
    for (std::size_t k = 0; k < 2 * std::size_t(n); ++k) {
      fromResult = std::max(fromResult, std::abs(x[k] - c.result[k]));
      fromStart = std::max(fromStart, std::abs(x[k] - scale * c.start[k]));
    }
    if (c.out == EOut::kept) {
      EXPECT_EQ(fromResult, 0.0);
      continue;
    }
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(), x));
    EXPECT_EQ(CIsomap::FlippedNB(Island(), x), 0u);
    EXPECT_NEAR(CIsomap::ComputeArea(Island(), x), CIsomap::ComputeArea(Island(), c.result),
                1e-9 * CIsomap::ComputeArea(Island(), c.result));
    if (c.out == EOut::start)
      EXPECT_LE(fromStart, 1e-12 * scale);
    else
      EXPECT_LT(CIsomap::L2Stretch(Island(), x), 1.01);
  }
}

TEST_F(CTaskOptimizeTest, NonPositiveWantedAreaChangesNothing)
{
  NIslandFixtures::Load(library, NIslandFixtures::Hemisphere(8, 2));
  FlattenByTutte();
  const CFVector before = CIsomap::GetPositions(Island());
  CTaskOptimizeParams params = Params();
  params.Add("WantedUVSurface", CRef(0.0));
  params.Add("Start", CRef(2.5));
  EXPECT_EQ(Run(params), 2.5);
  const CFVector after = CIsomap::GetPositions(Island());
  for (std::size_t k = 0; k < before.Size(); ++k)
    EXPECT_EQ(after[k], before[k]);
}

}
}

namespace NJIX {
namespace {

// A kept cache gives the answer of a fresh call, and refactorises only when the pins change.
// Bulk UV writes: the values of the vertex setters; the UV stamp of a touched island changes at
// Flush, not before; an untouched island's and that of writes that change nothing stay.
// A whole-island optimise records for its undo the UVs of the islands it takes only, and its undo
// brings every island back: just cut, by id, a hidden island by id (a snapshot of the visible
// islands would leave it out), all.
TEST_F(CTaskOptimizeTest, UndoRecordsOnlyTheIslandsTheOptimiseTakes)
{
  struct SCase
  {
    const char* what;
    std::vector<std::pair<const char*, CRef>> params;
    std::vector<std::uint32_t> recorded;
    bool firstHidden = false;
  };
  const SCase cases[] = {
    {"just cut", {{"ProcessJustCut", CRef(true)}}, {1}},
    {"by id", {{"IDs", CRef(std::vector<int>{0})}}, {0}},
    {"a hidden island by id", {{"IDs", CRef(std::vector<int>{0})}}, {0}, true},
    {"all", {}, {0, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CTalvoUV lib;
    NIslandFixtures::Load(lib, NFixtures::Joined(NIslandFixtures::Hemisphere(10, 4),
                                                 NFixtures::Moved(NIslandFixtures::Hemisphere(8, 3), CVector3(0, 0, 3))));
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(2));
    lib.Do(CRef(new CTaskInit(init)), report);
    CMultiMeshUV& mesh = lib.GetMultiMesh();
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    std::vector<std::vector<CVector3>> before(2);
    for (unsigned int i = 0; i < 2; ++i) {
      NIslandFixtures::SetUVs(mesh.GetSubMesh(i), NIslandFixtures::Tutte(mesh.GetSubMesh(i)));
      for (unsigned int v = 0; v < mesh.GetSubMesh(i).GetVertsNB(); ++v)
        before[i].push_back(mesh.GetSubMesh(i).GetVert(v).GetUVW());
    }
    mesh.GetSubMesh(0).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_CUT_WELDED);
    if (c.firstHidden)
      mesh.GetSubMesh(0).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
    CRef table(VT_TABLE);
    for (const auto& [key, value] : c.params)
      table->Add(key, value);
    const CRef task(new CTaskOptimize(table));
    lib.Do(task, report);
    const std::vector<CVector3Undo>* records = dynamic_cast<const CTask&>(*task).GetCoordRecords();
    ASSERT_NE(records, nullptr);
    std::vector<std::uint32_t> islands;
    std::size_t expectedNB = 0;
    for (const std::uint32_t id : c.recorded)
      expectedNB += mesh.GetSubMesh(id).GetVertsNB();
    for (const CVector3Undo& record : *records)
      if (islands.empty() || islands.back() != record.island)
        islands.push_back(record.island);
    EXPECT_EQ(islands, c.recorded);
    EXPECT_EQ(records->size(), expectedNB);
    bool moved = false;
    for (const std::uint32_t id : c.recorded)
      for (unsigned int v = 0; v < mesh.GetSubMesh(id).GetVertsNB(); ++v)
        moved = moved || !(mesh.GetSubMesh(id).GetVert(v).GetUVW() == before[id][v]);
    EXPECT_TRUE(moved);
    lib.Undo(report);
    for (unsigned int i = 0; i < 2; ++i)
      for (unsigned int v = 0; v < mesh.GetSubMesh(i).GetVertsNB(); ++v)
        ASSERT_EQ(mesh.GetSubMesh(i).GetVert(v).GetUVW(), before[i][v]) << i << " " << v;
  }
}

TEST(CTaskOptimizeUVWritesTest, ValuesOfTheSettersAndTheStampOfTouchedIslandsAtFlush)
{
  CTalvoUV library;
  NIslandFixtures::Load(library, NFixtures::Joined(NFixtures::QuadGrid(3, 3),
                                                   NFixtures::Moved(NFixtures::QuadGrid(2, 2), CVector3(10, 0, 0))));
  CMultiMeshUV& mesh = library.GetMultiMesh();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  auto stamp = [&](unsigned int id) { return std::as_const(mesh).GetSubMesh(id).Get("UVCoords").GetVersion(); };
  CSubMesh& island = mesh.GetSubMesh(0);

  struct SCase
  {
    const char* name;
    bool mix;
    CVector3 target; // the vertex's own value when toOwn
    bool toOwn;
    double t;
    bool changes;
  };
  const SCase cases[] = {
    {"set", false, CVector3(0.5, 0.25, 0.0), false, 1.0, true},
    {"set to its own value", false, CVector3(), true, 1.0, false},
    {"mix half way", true, CVector3(1.0, 3.0, 0.0), false, 0.5, true},
    {"mix by 0", true, CVector3(7.0, 7.0, 0.0), false, 0.0, false},
    {"mix to its own value", true, CVector3(), true, 0.5, false},
  };
  for (SCase c : cases) {
    SCOPED_TRACE(c.name);
    const CVector3 before = island.GetVert(1).GetUVW();
    if (c.toOwn)
      c.target = before;
    // The reference: the vertex setters on a copy of the mesh.
    CRef copyRef(mesh.Clone());
    CVertexUV& reference = copyRef->SetAs<CMultiMeshUV>().GetSubMesh(0).GetVert(1);
    if (c.mix)
      reference.MixUV(c.target, c.t);
    else
      reference.SetUVW(c.target);

    const auto stamp0 = stamp(0), stamp1 = stamp(1);
    {
      CTaskOptimize::CUVWrites writes(mesh);
      if (c.mix)
        writes.Mix(island.GetVert(1), c.target, c.t);
      else
        writes.Set(island.GetVert(1), c.target);
      // A second vertex of the same island.
      if (c.changes)
        writes.Set(island.GetVert(2), island.GetVert(2).GetUVW() + CVector3(0.125, 0.0, 0.0));
      EXPECT_EQ(stamp(0), stamp0);
      writes.Flush();
      EXPECT_EQ(stamp(0) != stamp0, c.changes);
    }
    EXPECT_EQ(stamp(0) != stamp0, c.changes);
    EXPECT_EQ(stamp(1), stamp1);
    const CVector3& after = island.GetVert(1).GetUVW();
    EXPECT_EQ(after, reference.GetUVW()) << before.x << " " << before.y;
  }
}

// The island form of Set steps the same stamps at Flush as the vertex form: each written island
// once, and a registered set only when a vertex it holds was written, in whatever order the two
// forms come.
TEST(CTaskOptimizeUVWritesTest, TheIslandFormStepsTheStampsOfTheVertexForm)
{
  enum EForm { kVertex, kIsland };
  struct SWrite { unsigned int island, vertex; EForm form; };
  struct SCase { const char* name; bool registeredSet; std::vector<SWrite> writes; };
  const SCase cases[] = {
    {"island form on both islands", false, {{1, 0, kIsland}, {0, 3, kIsland}, {1, 2, kIsland}}},
    {"island form on one island", false, {{0, 0, kIsland}, {0, 5, kIsland}}},
    {"vertex form after island form", false, {{1, 1, kIsland}, {0, 2, kVertex}, {1, 3, kVertex}}},
    {"island form after vertex form", false, {{0, 2, kVertex}, {1, 0, kIsland}}},
    {"a registered set on the written island", true, {{0, 0, kIsland}, {0, 1, kIsland}}},
    {"a registered set beside the written island", true, {{1, 0, kIsland}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTalvoUV library;
    NIslandFixtures::Load(library, NFixtures::Joined(NFixtures::QuadGrid(3, 3),
                                                     NFixtures::Moved(NFixtures::QuadGrid(2, 2), CVector3(10, 0, 0))));
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    CRef sets;
    if (c.registeredSet) {
      std::vector<unsigned int> tris;
      mesh.GetSubMesh(0).GetPoly(0).GetTriIDs(tris);
      for (unsigned int& t : tris)
        t = mesh.GetSubMesh(0).GetTriGlobID(mesh.GetSubMesh(0).GetTriSubIDFromGlobID(t));
      sets = CSubMeshPropSet::SplitIntoSets(mesh, tris);
      ASSERT_EQ(mesh.GetRegisteredPropSets().size(), 1u);
    }
    const auto stamps = [&] {
      std::vector<CVersion> out;
      for (unsigned int i = 0; i < 2; ++i)
        out.push_back(std::as_const(mesh).GetSubMesh(i).Get("UVCoords").GetVersion());
      for (const CSubMesh* set : mesh.GetRegisteredPropSets())
        out.push_back(set->Get("UVCoords").GetVersion());
      return out;
    };
    // The reference: every write in the vertex form, on a copy of the mesh.
    CRef copyRef(mesh.Clone());
    CMultiMeshUV& copy = copyRef->SetAs<CMultiMeshUV>();
    const std::vector<CVersion> before = stamps();
    // A stamp stepped n times.
    const auto stepped = [](CVersion version, unsigned int n) {
      for (unsigned int k = 0; k < n; ++k)
        version++;
      return version;
    };
    std::vector<bool> touched(2, false);
    {
      CTaskOptimize::CUVWrites writes(mesh);
      for (const SWrite& w : c.writes) {
        CVertexUV& vertex = mesh.GetSubMesh(w.island).GetVert(w.vertex);
        const CVector3 target = vertex.GetUVW() + CVector3(0.25, 0.0, 0.0);
        if (w.form == kIsland)
          writes.Set(vertex, target, w.island);
        else
          writes.Set(vertex, target);
        touched[w.island] = true;
      }
    }
    const std::vector<CVersion> after = stamps();
    ASSERT_EQ(after.size(), before.size());
    for (unsigned int i = 0; i < 2; ++i)
      EXPECT_TRUE(after[i] == stepped(before[i], touched[i] ? 1u : 0u)) << i;
    {
      CTaskOptimize::CUVWrites writes(copy);
      for (const SWrite& w : c.writes) {
        CVertexUV& vertex = copy.GetSubMesh(w.island).GetVert(w.vertex);
        writes.Set(vertex, vertex.GetUVW() + CVector3(0.25, 0.0, 0.0));
      }
    }
    if (c.registeredSet) {
      const CSubMesh& set = *mesh.GetRegisteredPropSets()[0];
      bool holds = false;
      for (const SWrite& w : c.writes)
        holds = holds || set.GetVertSubIDFromGlobID(mesh.GetSubMesh(w.island).GetVertGlobID(w.vertex)) != NO_PRIM_ID;
      EXPECT_TRUE(after[2] == stepped(before[2], holds ? 1u : 0u));
    }
    for (unsigned int i = 0; i < 2; ++i)
      for (unsigned int v = 0; v < mesh.GetSubMesh(i).GetVertsNB(); ++v)
        EXPECT_EQ(mesh.GetSubMesh(i).GetVert(v).GetUVW(), copy.GetSubMesh(i).GetVert(v).GetUVW()) << i << " " << v;
  }
}

TEST(CTaskOptimizeCacheTest, KeptFactorsGiveTheFreshAnswer)
{
  struct SCase { const char* name; std::vector<double> secondPins; unsigned int factorisations; };
  const std::vector<double> first = {1.0, 0.0, 1.0, 0.5};
  const SCase cases[] = {
    {"same pins", first, 1},
    {"other pins", {1.0, 1.0, 0.0, 0.5}, 2},
    {"other weight", {1.0, 0.0, 1.0, 0.25}, 2},
  };
  // The island's pin map: the given values on vertices 1, 3, 5 and 7, 0 elsewhere.
  auto setPins = [](CSubMesh& island, const std::vector<double>& values) {
    std::vector<double> pins(island.GetVertsNB(), 0.0);
    for (std::size_t k = 0; k < values.size(); ++k)
      pins[1 + 2 * k] = values[k];
    island.Add("Pins", CRef(pins));
  };
  auto load = [](CTalvoUV& lib) -> CSubMesh& {
    NIslandFixtures::Load(lib, NIslandFixtures::Hemisphere(12, 4));
    CSubMesh& island = lib.GetMultiMesh().GetSubMesh(0);
    NIslandFixtures::SetUVs(island, NIslandFixtures::Tutte(island));
    return island;
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTaskOptimizeParams params(VP_ADDDEFAULT);
    params.Add("Iterations", CRef(2));
    params.Add("PinMapName", CRef(std::string("Pins")));
    CProgress progress;

    CTalvoUV cachedLib;
    CSubMesh& cached = load(cachedLib);
    params.Add("WantedUVSurface", CRef(cached.GetDouble("AreaUV")));
    CTaskOptimize::CSolveCache cache;
    std::vector<CIsomap::CGeoTri2> frames;
    setPins(cached, first);
    CTaskOptimize::DoIsomap(progress, cachedLib, cached, params, frames, &cache);
    const CFVector afterFirst = CIsomap::GetPositions(cached);
    setPins(cached, c.secondPins);
    CTaskOptimize::DoIsomap(progress, cachedLib, cached, params, frames, &cache);
    EXPECT_EQ(cache.FactorisationsNB(), c.factorisations);

    // The same two calls without a cache, on a fresh island placed as the first call left it.
    CTalvoUV freshLib;
    CSubMesh& fresh = load(freshLib);
    NIslandFixtures::SetUVs(fresh, afterFirst);
    setPins(fresh, c.secondPins);
    std::vector<CIsomap::CGeoTri2> freshFrames = frames;
    CTaskOptimize::DoIsomap(progress, freshLib, fresh, params, freshFrames);
    const CFVector a = CIsomap::GetPositions(cached);
    const CFVector b = CIsomap::GetPositions(fresh);
    ASSERT_EQ(a.Size(), b.Size());
    for (std::size_t k = 0; k < a.Size(); ++k)
      EXPECT_NEAR(a[k], b[k], 1e-9) << k;
  }
}

}
}

namespace NJIX {
namespace {

// A strip wound `turns` times around the z axis between radii `inner` and 1, rising 0.3 a turn:
// `around` quads along, `across` across. Past a turn its layout true to its lengths lies over
// itself, so the unfold with the border kept uncrossed presses the overlapping parts together.
// holed: three quads of the middle row left out halfway along.
NFixtures::SFaceList WoundStrip(unsigned int around, unsigned int across, double turns, double inner, bool holed)
{
  NFixtures::SFaceList out;
  for (unsigned int i = 0; i <= around; ++i) {
    const double angle = 2.0 * std::numbers::pi * turns * i / around;
    for (unsigned int j = 0; j <= across; ++j) {
      const double r = inner + (1.0 - inner) * j / across;
      out.points.emplace_back(r * std::cos(angle), r * std::sin(angle), 0.3 * turns * i / around);
    }
  }
  const auto at = [across](unsigned int i, unsigned int j) { return i * (across + 1) + j; };
  for (unsigned int i = 0; i < around; ++i)
    for (unsigned int j = 0; j < across; ++j) {
      if (holed && j == across / 2 && i >= around / 2 && i < around / 2 + 3)
        continue;
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

class CTaskOptimizeKeepMetricTest : public ::testing::Test {
protected:
  void TearDown() override { CTaskOptimize::Testing::SetScaleToMetric(true); }
  void Load(const NFixtures::SFaceList& faces)
  {
    NIslandFixtures::Load(library, faces);
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(1));
    Run(CRef(new CTaskInit(init)));
  }
  CRef Run(CRef task)
  {
    CDataRepport report;
    return library.Do(std::move(task), report);
  }
  // Flips and border crossings kept, as the panels' "Prevent" switches send them; ids empty: all.
  static CRef Kept(std::vector<int> ids = {})
  {
    CRef table(VT_TABLE);
    table->Add("TriangleFlips", CRef(true));
    table->Add("BorderIntersections", CRef(true));
    if (!ids.empty())
      table->Add("IDs", CRef(ids));
    return table;
  }
  CSubMesh& Island(unsigned int id) { return library.GetMultiMesh().GetSubMesh(id); }
  CFVector UVs(unsigned int id) { return CIsomap::GetPositions(Island(id)); }
  // sqrt(UV area / 3D area) at x.
  double Scale(unsigned int id, const CFVector& x) { return std::sqrt(CIsomap::ComputeArea(Island(id), x) / Island(id).GetDouble("Area3D")); }
  void Shrink(unsigned int id, double factor)
  {
    CFVector x = UVs(id);
    for (std::size_t k = 0; k < x.Size(); ++k)
      x[k] *= factor;
    NIslandFixtures::SetUVs(Island(id), x);
  }
  CTalvoUV library;
};

// An island unfolded with the switches at a 27th of the scale of the layout beside it, as the
// unfold leaves islands at their own UV areas: Keep Metric grows it to the layout's scale. Grown by
// the steps, the first steps' border contacts were held rigid at the old scale while the rest grew
// around them (L2 1.009 -> 2.9 on this strip). It must end at the scale of the other island, no
// farther from its lengths than it started, without flip or crossing; and with the growth left
// to the steps, the loop's end gives the start back rather than a crushed island.
TEST_F(CTaskOptimizeKeepMetricTest, TheKeeperAndTheMetricScaleCrushNoHoledIsland)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  for (const bool scaleFirst : {true, false}) {
    SCOPED_TRACE(scaleFirst ? "brought to its scale first" : "grown by the steps");
    library = CTalvoUV();
    Load(Joined(WoundStrip(40, 6, 1.3, 0.2, true), Moved(NFixtures::QuadGrid(6, 6), CVector3(4, 0, 0))));
    ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 2u);
    ASSERT_EQ(Island(0).GetStartFrontierEdgeSubIDs().size(), 2u);
    Run(CRef(new CTaskUnfold(Kept())));
    Shrink(0, 1.0 / 27.0);
    const CFVector start = UVs(0);
    const double l2Start = CIsomap::L2Stretch(Island(0), start);
    ASSERT_EQ(CIsomap::FlippedNB(Island(0), start), 0u);
    ASSERT_FALSE(NInjectiveRelax::Crosses(Island(0), start));

    CTaskOptimize::Testing::SetScaleToMetric(scaleFirst);
    CRef optimize = Kept();
    optimize->Add("KeepMetric", CRef(true));
    Run(CRef(new CTaskOptimize(optimize)));
    const CFVector after = UVs(0);
    EXPECT_LE(CIsomap::L2Stretch(Island(0), after), l2Start * (1.0 + 1e-12));
    EXPECT_EQ(CIsomap::FlippedNB(Island(0), after), 0u);
    EXPECT_FALSE(NInjectiveRelax::Crosses(Island(0), after));
    if (scaleFirst)
      EXPECT_NEAR(Scale(0, after), Scale(1, UVs(1)), 0.01 * Scale(1, UVs(1)));
  }
}

// Keep Metric holds every island at one scale, that of the mesh's flat islands together: a
// layout packed to a tenth of its 3D scale keeps its size (it was grown back to 3D scale, its
// islands over each other), an island away from it comes to it, and an island not flat yet (its 3D
// projection) counts for nothing.
TEST_F(CTaskOptimizeKeepMetricTest, KeepMetricHoldsTheScaleOfTheFlatIslands)
{
  using NFixtures::Joined;
  using NFixtures::Moved;
  Load(Joined(Joined(WoundStrip(30, 4, 0.6, 0.4, false), Moved(NFixtures::QuadGrid(4, 4), CVector3(4, 0, 0))),
              Moved(WoundStrip(30, 4, 0.6, 0.4, false), CVector3(0, 4, 0))));
  ASSERT_EQ(library.GetMultiMesh().GetSubMeshsNB(), 3u);
  Run(CRef(new CTaskUnfold(Kept({0, 1}))));
  ASSERT_TRUE(Island(0).IsFlat());
  ASSERT_TRUE(Island(1).IsFlat());
  ASSERT_FALSE(Island(2).IsFlat());
  Shrink(0, 0.1);
  Shrink(1, 0.1);
  const double packed = std::sqrt((Island(0).GetDouble("AreaUV") + Island(1).GetDouble("AreaUV")) /
                                  (Island(0).GetDouble("Area3D") + Island(1).GetDouble("Area3D")));
  ASSERT_NEAR(packed, 0.1, 0.002);
  EXPECT_NEAR(CTaskOptimize::KeptMetric(library.GetMultiMesh()), packed, 1e-12);
  const double grid3D = Island(1).GetDouble("Area3D");
  const struct
  {
    const char* what;
    double gridShrink; // the grid's own scale against the layout's, before the optimise
    bool switches;
  } cases[] = {{"packed layout", 1.0, false}, {"packed layout, switches", 1.0, true}, {"grid at half the scale", 0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shrink(1, c.gridShrink);
    const double metric = CTaskOptimize::KeptMetric(library.GetMultiMesh());
    CRef optimize = c.switches ? Kept({0, 1}) : CRef(VT_TABLE);
    if (!c.switches)
      optimize->Add("IDs", CRef(std::vector<int>{0, 1}));
    optimize->Add("KeepMetric", CRef(true));
    Run(CRef(new CTaskOptimize(optimize)));
    for (const unsigned int id : {0u, 1u}) {
      SCOPED_TRACE(id);
      EXPECT_NEAR(Scale(id, UVs(id)), metric, 0.01 * metric);
    }
    EXPECT_FALSE(Island(2).IsFlat());
    EXPECT_NEAR(Island(1).GetDouble("AreaUV"), metric * metric * grid3D, 0.02 * metric * metric * grid3D);
  }
}

}
}
