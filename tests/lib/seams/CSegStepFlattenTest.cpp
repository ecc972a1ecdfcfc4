#include "SeamsFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSegStepSplit.h"
#include "lib/seams/CSerialSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;
using FM = CSegStepFlatten::FLATTENING_MODES;
using BM = CSegStepFlatten::BIJECTIVE_MODES;

// Two unit quads folded by 90 degrees along their shared side x = 1: developable, so an unfold
// lays them out without distortion.
F::SFaceList FoldedStrip()
{
  F::SFaceList faces = F::QuadStrip(2);
  for (CVector3& p : faces.points)
    if (p.x > 1.5)
      p = CVector3(1.0, p.y, 1.0);
  return faces;
}

// A band of 24 quads wound one and a half times around the z axis, rising slowly: laid out by its
// angles alone it runs over itself.
F::SFaceList WoundBand()
{
  F::SFaceList faces = F::QuadStrip(24);
  for (CVector3& p : faces.points) {
    const double phi = 3.0 * M_PI * p.x / 24.0;
    const double r = 1.0 + 0.3 * p.y;
    p = CVector3(r * std::cos(phi), r * std::sin(phi), 0.1 * phi);
  }
  return faces;
}

// A flat 2 x 2 grid turned by `degrees` about the x axis.
F::SFaceList TiltedGrid(double degrees)
{
  F::SFaceList faces = F::QuadGrid(2, 2);
  const double angle = degrees * M_PI / 180.0;
  for (CVector3& p : faces.points)
    p = CVector3(p.x, p.y * std::cos(angle), p.y * std::sin(angle));
  return faces;
}

// An n x n grid of quads laid over a cap of a sphere: not developable, so its unfold takes several
// angle steps, each a factorisation of the whole island.
F::SFaceList Dome(unsigned int n)
{
  F::SFaceList faces = F::QuadGrid(n, n);
  for (CVector3& p : faces.points) {
    const double u = 2.0 * p.x / n - 1.0, v = 2.0 * p.y / n - 1.0;
    p = CVector3(u, v, std::sqrt(3.0 - u * u - v * v));
  }
  return faces;
}

// A closed fan of 12 triangles around point 0, raised to `apex`, its rim points raised and lowered
// in turn by `zigzag`: a cone (angles around point 0 under a full turn) or a saddle (over one).
// Open: the same over a half disc, point 0 on the border.
F::SFaceList Spike(double apex, double zigzag, bool closed = true)
{
  F::SFaceList faces = F::Fan(12, closed);
  faces.points[0].z = apex;
  for (std::size_t i = 1; i < faces.points.size(); ++i)
    faces.points[i].z = (i % 2 == 0 ? zigzag : -zigzag);
  return faces;
}

// The 3D angles of the spike's corners at point 0.
double AngleSumAtApex(const F::SFaceList& faces)
{
  double sum = 0.0;
  for (const auto& poly : faces.polys) {
    const CVector3 a = faces.points[poly[1]] - faces.points[poly[0]];
    const CVector3 b = faces.points[poly[2]] - faces.points[poly[0]];
    sum += std::acos(a.Dot(b) / (a.Norm() * b.Norm()));
  }
  return sum;
}

// A 12 x 12 grid with two points pulled up into sharp spikes, off the middle where the first
// splits run.
F::SFaceList SpikedGrid()
{
  F::SFaceList faces = F::QuadGrid(12, 12);
  for (CVector3& p : faces.points)
    if ((p.x == 3.0 && p.y == 4.0) || (p.x == 9.0 && p.y == 9.0))
      p.z = 4.0;
  return faces;
}

std::vector<CVector3> UVs(const CSubMesh& island) { return NGeoTopo::MeshTools::ExtractCoordinates(island, false); }

class CSegStepFlattenTest : public CSeamsLibraryTest
{
protected:
  // Loads the faces, makes the working mesh and a pipeline holding one flatten step.
  CSubMesh& Island(const F::SFaceList& faces, FM flattening = CSegStepFlatten::FLATTENING_MODE_UNFOLD,
                   BM bijective = CSegStepFlatten::BIJECTIVE_MODE_PARAMS)
  {
    Load(faces);
    CMultiMeshUV& mesh = Working();
    pipeline = std::make_unique<CSerialSegment>();
    step = new CSegStepFlatten(flattening, bijective);
    pipeline->PushStep(step);
    pipeline->Init(int(mesh.GetPolysNB()));
    std::unordered_set<unsigned int> cut;
    step->BeginBase(mesh, *params, cut);
    return mesh.GetSubMesh(0);
  }
  // Ends and begins the step's pass as often as a loop would have before the one under test.
  void PassesDone(unsigned int passes)
  {
    auto& mesh = dynamic_cast<CMultiMeshUV&>(*working);
    std::unordered_set<unsigned int> cut;
    for (unsigned int pass = 0; pass < passes; ++pass) {
      step->EndBase(mesh, *params);
      step->BeginBase(mesh, *params, cut);
    }
  }
  PState Quality(const CSubMesh& island) const { return pipeline->GetPolyQ(island.GetPolyGlobID(0)); }
  PState Overlap(const CSubMesh& island) const { return pipeline->GetOverlapPolyState(island.GetPolyGlobID(0)); }
  void Execute(CSubMesh& island)
  {
    CProgress progress;
    EXPECT_TRUE(step->Execute(island, progress, *params).empty());
  }

  std::unique_ptr<CSerialSegment> pipeline;
  CSegStepFlatten* step = nullptr;
  CRef params{VT_TABLE};
};

// --- rating

TEST_F(CSegStepFlattenTest, ThresholdsComeFromTheSpecificKeysThenQuality)
{
  struct SCase
  {
    const char* name;
    std::vector<std::pair<std::string, CRef>> keys;
    PState expected;
  };
  const double above = std::nextafter(1.0, 2.0);
  const SCase cases[] = {
    {"no threshold fails every test", {}, PSTATE_BAD},
    {"quality 1 on an exact layout", {{"Auto.Quality", CRef(1.0)}}, PSTATE_GOOD},
    {"quality as an int", {{"Auto.Quality", CRef(1)}}, PSTATE_GOOD},
    {"quality just above 1", {{"Auto.Quality", CRef(above)}}, PSTATE_BAD},
    {"a specific key overrides quality", {{"Auto.Quality", CRef(0.5)}, {"Auto.AQS", CRef(above)}}, PSTATE_BAD},
    {"every specific key", {{"Auto.Quality", CRef(2.0)}, {"Auto.SQS", CRef(1.0)}, {"Auto.SQP", CRef(1.0)},
                            {"Auto.AQS", CRef(1.0)}, {"Auto.AQP", CRef(1.0)}}, PSTATE_GOOD},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    for (const auto& [key, value] : c.keys)
      params->Add(key, value);
    // UVs equal to the flat 3D positions: every measure is exactly 1.
    const CSubMesh& island = Island(F::QuadGrid(2, 2));
    EXPECT_EQ(step->Q(island, *params), c.expected);
  }
}

// A measure equal to its threshold passes; the next double above it fails. The island is
// stretched to twice its width in U, so the angle measures fall below 1.
TEST_F(CSegStepFlattenTest, AMeasureEqualToItsThresholdPasses)
{
  CSubMesh& island = Island(F::QuadGrid(2, 2));
  std::vector<CVector3> uvs = UVs(island);
  for (CVector3& uv : uvs)
    uv.x *= 2.0;
  NGeoTopo::MeshTools::SetCoordinates(island, uvs, false);
  EXPECT_EQ(step->Q(island, *params), PSTATE_BAD);
  const std::vector<double> measures(step->GetMinima(), step->GetMinima() + 4);
  EXPECT_LT(measures[2], 1.0);
  const char* keys[4] = {"Auto.SQS", "Auto.SQP", "Auto.AQS", "Auto.AQP"};
  for (unsigned int test = 0; test < 4; ++test)
    params->Add(keys[test], CRef(measures[test]));
  EXPECT_EQ(step->Q(island, *params), PSTATE_GOOD);
  params->Add("Auto.AQS", CRef(std::nextafter(measures[2], 2.0)));
  const std::uint32_t failuresBefore = step->GetFailures()[2];
  EXPECT_EQ(step->Q(island, *params), PSTATE_BAD);
  EXPECT_EQ(step->GetFailures()[2], failuresBefore + 1);
}

// An island whose UVs collapsed to a point has a stretch measure that is not a number: it fails
// even the loosest thresholds.
TEST_F(CSegStepFlattenTest, AMeasureThatIsNotANumberFails)
{
  CSubMesh& island = Island(F::QuadGrid(2, 2));
  NGeoTopo::MeshTools::SetCoordinates(island, std::vector<CVector3>(island.GetVertsNB()), false);
  params->Add("Auto.Quality", CRef(0.0));
  EXPECT_EQ(step->Q(island, *params), PSTATE_BAD);
  // The stretch balance (SQP) divides zero by zero; every other test passes threshold 0.
  EXPECT_EQ(step->GetFailures()[0], 0u);
  EXPECT_EQ(step->GetFailures()[1], 1u);
  EXPECT_EQ(step->GetFailures()[2], 0u);
  EXPECT_EQ(step->GetFailures()[3], 0u);
  // A measure that is not a number lowers no minimum.
  EXPECT_EQ(step->GetMinima()[1], 1.0);
}

// Protected vertices count as undistorted.
TEST_F(CSegStepFlattenTest, ProtectWeightsHideTheDistortionTheyCover)
{
  struct SCase
  {
    const char* name;
    double protect; // < 0: no map
    PState expected;
  };
  const SCase cases[] = {{"no map", -1.0, PSTATE_BAD}, {"unprotected", 0.0, PSTATE_BAD}, {"protected", 1.0, PSTATE_GOOD}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.999));
    params->Add("ProtectMapName", CRef(std::string("Protect")));
    CSubMesh& island = Island(F::QuadGrid(2, 2));
    std::vector<CVector3> uvs = UVs(island);
    for (CVector3& uv : uvs)
      uv.x *= uv.y + 1.0;
    NGeoTopo::MeshTools::SetCoordinates(island, uvs, false);
    if (c.protect >= 0.0)
      island.Add("Protect", CRef(std::vector<double>(island.GetVertsNB(), c.protect)));
    EXPECT_EQ(step->Q(island, *params), c.expected);
  }
  // A map too short for the island is refused.
  CSubMesh& island = Island(F::QuadGrid(2, 2));
  island.Add("Protect", CRef(std::vector<double>(2, 1.0)));
  EXPECT_THROW(step->Q(island, *params), CEx);
}

// --- unfold

TEST_F(CSegStepFlattenTest, UnfoldRatesTheLayoutAndTheOverlapGuarantee)
{
  struct SCase
  {
    const char* name;
    BM bijective;
    bool overridesOn;
    PState overlap;
  };
  const SCase cases[] = {
    {"checks from the parameters, off", CSegStepFlatten::BIJECTIVE_MODE_PARAMS, false, PSTATE_UNRATED},
    {"checks from the parameters, on", CSegStepFlatten::BIJECTIVE_MODE_PARAMS, true, PSTATE_GOOD},
    {"checks on", CSegStepFlatten::BIJECTIVE_MODE_CHECK, false, PSTATE_GOOD},
    {"checks off", CSegStepFlatten::BIJECTIVE_MODE_NONE, true, PSTATE_UNRATED},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.99));
    if (c.overridesOn) {
      params->Add("Auto.FlatteningUnfoldParams.BorderIntersections", CRef(true));
      params->Add("Auto.FlatteningUnfoldParams.TriangleFlips", CRef(true));
    }
    CSubMesh& island = Island(FoldedStrip(), CSegStepFlatten::FLATTENING_MODE_UNFOLD, c.bijective);
    pipeline->SetOverlapPolyState(island.GetPolyGlobID(0), PSTATE_BAD);
    Execute(island);
    EXPECT_TRUE(island.IsFlat());
    EXPECT_EQ(Quality(island), PSTATE_GOOD);
    EXPECT_EQ(Overlap(island), c.overlap);
    EXPECT_NEAR(island.GetDouble("AreaUV"), island.GetDouble("Area3D"), 1e-6);
  }
}

// What the rating refuses however small its thresholds, once the keeper was asked for: a layout
// with a flipped or crushed triangle, or one running over itself with every triangle turning the
// same way (a strip wound one and a half times around a circle).
TEST_F(CSegStepFlattenTest, ALayoutThatFoldsIsCrushedOrOverlapsItselfIsNoBijection)
{
  const auto wound = [](const CVector3& p) {
    const double phi = 3.0 * M_PI * p.x / 12.0;
    return CVector3((1.0 + 0.2 * p.y) * std::cos(phi), (1.0 + 0.2 * p.y) * std::sin(phi), 0.0);
  };
  struct SCase
  {
    const char* name;
    std::function<CVector3(const CVector3&)> uv;
    bool bijective;
  };
  const SCase cases[] = {
    {"laid flat", [](const CVector3& p) { return CVector3(p.x, p.y, 0.0); }, true},
    {"one end folded back", [](const CVector3& p) { return CVector3(p.x > 11.5 ? 10.5 : p.x, p.y, 0.0); }, false},
    {"one end crushed", [](const CVector3& p) { return CVector3(p.x > 11.5 ? 11.0 : p.x, p.y, 0.0); }, false},
    {"wound over itself", wound, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(F::QuadStrip(12));
    CSubMesh& island = Working().GetSubMesh(0);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      island.GetVert(v).SetUVW(c.uv(island.GetVert(v).Get3D()));
    EXPECT_EQ(CSegStepFlatten::Bijective(island), c.bijective);
  }
}

// On an island large enough for its triangles to be tested in blocks on the pool, a layout turning
// one way (either way) lies flat, and one with a row crushed or folded back in its last block does
// not, at any thread count.
TEST_F(CSegStepFlattenTest, ALargeIslandsLayoutTurnsOneWayAtAnyThreadCount)
{
  constexpr double kTop = 190.0;
  struct SCase
  {
    const char* name;
    std::function<CVector3(const CVector3&)> uv;
    bool bijective;
  };
  const SCase cases[] = {
    {"laid flat", [](const CVector3& p) { return CVector3(p.x, p.y, 0.0); }, true},
    {"mirrored", [](const CVector3& p) { return CVector3(-p.x, p.y, 0.0); }, true},
    {"top row crushed", [](const CVector3& p) { return CVector3(p.x, p.y > kTop - 0.5 ? kTop - 1.0 : p.y, 0.0); }, false},
    {"top row folded back",
     [](const CVector3& p) { return CVector3(p.x, p.y > kTop - 0.5 ? kTop - 1.5 : p.y, 0.0); }, false},
  };
  Load(F::QuadGrid(190, 190));
  CSubMesh& island = Working().GetSubMesh(0);
  ASSERT_GT(island.GetTrisNB(), 4u * (1u << 14));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      island.GetVert(v).SetUVW(c.uv(island.GetVert(v).Get3D()));
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      // A corner cache left to fill in one block: that block is walked on the calling thread.
      island.GetTri(island.GetTrisNB() / 2).InvalidateVertCache();
      NParallel::Testing::ForcedThreads() = threads;
      EXPECT_EQ(CSegStepFlatten::Bijective(island), c.bijective);
      NParallel::Testing::ForcedThreads() = 0;
    }
  }
}

// The guarded unfold first lays the island out without the keeper and keeps that layout when it is
// a bijection. One that runs over itself gets the keeper's layout, except while a loop comes back
// for the pieces of the island and the free layout already fails the rating: then the island is
// bad at once. Whatever the road, a layout rated free of overlaps is one.
TEST_F(CSegStepFlattenTest, TheKeeperRunsOnlyWhereTheFreeLayoutRunsOverItself)
{
  // No layout of the wound band passes a threshold above 1; its free layout passes 0.99.
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    double quality;
    unsigned int loopPasses;
    unsigned int passesDone;
    bool keeper;
    PState overlap;
  };
  const SCase cases[] = {
    {"lies flat without folding", FoldedStrip(), 0.99, 0, 0, false, PSTATE_GOOD},
    {"lies flat without folding, in a loop", FoldedStrip(), 0.99, 4, 0, false, PSTATE_GOOD},
    {"runs over itself, no loop", WoundBand(), 2.0, 0, 0, true, PSTATE_GOOD},
    {"runs over itself, passes the rating, in a loop", WoundBand(), 0.99, 4, 0, true, PSTATE_GOOD},
    {"runs over itself, fails the rating, the loop comes back", WoundBand(), 2.0, 4, 3, false, PSTATE_BAD},
    {"runs over itself, fails the rating, the loop's last pass", WoundBand(), 2.0, 4, 4, true, PSTATE_GOOD},
  };
  // Alone, and as two islands whose free layouts the step's beginning makes and searches together.
  for (const unsigned int islandsNB : {1u, 2u}) {
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << islandsNB << " islands");
      params = CRef(VT_TABLE);
      params->Add("Auto.Quality", CRef(c.quality));
      params->Add("Auto.FlatteningUnfoldParams.BorderIntersections", CRef(true));
      params->Add("Auto.FlatteningUnfoldParams.TriangleFlips", CRef(true));
      const F::SFaceList faces = islandsNB == 1 ? c.faces : F::Joined(c.faces, F::Moved(c.faces, CVector3(40, 0, 0)));
      Island(faces);
      auto& mesh = dynamic_cast<CMultiMeshUV&>(*working);
      ASSERT_EQ(mesh.GetSubMeshsNB(), islandsNB);
      step->SetLoopPasses(c.loopPasses);
      CSegStepFlatten::Testing::ResetCounters();
      PassesDone(c.passesDone);
      EXPECT_EQ(CSegStepFlatten::Testing::UnfoldedTogetherNB(), islandsNB == 1 ? 0u : islandsNB * c.passesDone);
      for (unsigned int islandID = 0; islandID < islandsNB; ++islandID) {
        SCOPED_TRACE(testing::Message() << "island " << islandID);
        CSubMesh& island = mesh.GetSubMesh(islandID);
        CTaskUnfold::Testing::ResetCounters();
        Execute(island);
        EXPECT_EQ(CTaskUnfold::Testing::ConvexStartsNB() > 0, c.keeper);
        EXPECT_EQ(Overlap(island), c.overlap);
        if (c.overlap == PSTATE_GOOD)
          EXPECT_TRUE(CSegStepFlatten::Bijective(island));
        else
          EXPECT_EQ(Quality(island), PSTATE_BAD);
      }
    }
  }
}

// While the loop comes back for the pieces, a large piece whose layout (its parent's, cut) is far
// below the thresholds is rated bad from it, without an unfold; in the loop's first and last passes,
// outside a loop and on a small piece the piece is unfolded; a fair layout is eased by the finish
// and rated on what it gives.
TEST_F(CSegStepFlattenTest, AHopelessPieceIsRatedFromItsParentsLayoutWhileTheLoopComesBack)
{
  // 51 x 51 quads hold 5,202 triangles, 20 x 20 hold 800; the flat grid lies without distortion
  // where its UVs are its x and y. Squashed, the left half of the grid keeps 1/10,000 of its width.
  struct SCase
  {
    const char* name;
    unsigned int cells;
    bool squashed;
    unsigned int loopPasses;
    unsigned int passesDone;
    bool fromLayout;
    bool finished;
  };
  const SCase cases[] = {
    {"hopeless, the loop comes back", 51, true, 4, 1, true, false},
    {"hopeless, the loop's first pass", 51, true, 4, 0, false, false},
    {"hopeless, the loop's last pass", 51, true, 4, 4, false, false},
    {"hopeless, no loop", 51, true, 0, 1, false, false},
    {"hopeless, small", 20, true, 4, 1, false, false},
    {"fair", 51, false, 4, 1, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    CSubMesh& island = Island(F::QuadGrid(c.cells, c.cells));
    ASSERT_EQ(island.GetTrisNB() >= CSegStepFlatten::kRatedFromLayoutTris, c.cells == 51);
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      CVertexUV& vertex = island.GetVert(v);
      const CVector3 p = vertex.Get3D();
      const double half = 0.5 * c.cells;
      const double u = c.squashed && p.x < half ? half - (half - p.x) * 1e-4 : p.x;
      vertex.SetUVWNoVersionIncrement(u, p.y, 0.0);
    }
    island.IncUVCoordsVers();
    step->SetLoopPasses(c.loopPasses);
    const std::vector<CVector3> before = UVs(island);
    PassesDone(c.passesDone);
    Execute(island);
    EXPECT_EQ(step->GetRatedFromLayout(), c.fromLayout ? 1u : 0u);
    EXPECT_EQ(step->GetFinishedFromLayout(), c.finished ? 1u : 0u);
    if (!c.finished)
      EXPECT_EQ(UVs(island) == before, c.fromLayout);
    // Unfolded, the grid lies flat again.
    EXPECT_EQ(Quality(island), c.fromLayout ? PSTATE_BAD : PSTATE_GOOD);
    if (c.fromLayout) {
      EXPECT_EQ(Overlap(island), PSTATE_BAD);
      EXPECT_GT(step->GetFailures()[2], 0u);
    }
  }
}

// Around a vertex inside the island the corners of any layout that does not fold turn a full
// turn, so that one corner is widened (cone) or narrowed (saddle) at least by the ratio of a full
// turn to their 3D sum: no unfold lays the island out with a worst angle measure above that
// corner's. A vertex on the border, or protected, bounds nothing (or less).
TEST_F(CSegStepFlattenTest, AVertexInsideTheIslandBoundsTheWorstAngleOfAnyLayout)
{
  struct SCase
  {
    const char* name;
    double apex, zigzag;
    bool closed;
    double protect; // at the apex; < 0: no map
    bool bounded;   // the apex bounds the measure
  };
  const SCase cases[] = {
    {"flat", 0.0, 0.0, true, -1.0, false},
    {"low cone", 0.3, 0.0, true, -1.0, true},
    {"sharp cone", 2.0, 0.0, true, -1.0, true},
    {"saddle", 0.0, 0.8, true, -1.0, true},
    {"sharp cone, apex on the border", 2.0, 0.0, false, -1.0, false},
    {"sharp cone, apex half protected", 2.0, 0.0, true, 0.5, true},
    {"sharp cone, apex protected", 2.0, 0.0, true, 1.0, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    const F::SFaceList faces = Spike(c.apex, c.zigzag, c.closed);
    CSubMesh& island = Island(faces);
    std::vector<double> protect(island.GetVertsNB(), 0.0);
    if (c.protect >= 0.0) {
      params->Add("ProtectMapName", CRef(std::string("Protect")));
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
        if (island.GetVert(v).Get3D().x == 0.0 && island.GetVert(v).Get3D().y == 0.0)
          protect[v] = c.protect;
      island.Add("Protect", CRef(std::vector<double>(protect)));
    }
    const double ratio = 2.0 * M_PI / AngleSumAtApex(faces);
    double expected = ratio >= 1.0 ? std::exp(1.0 - ratio) : ratio;
    if (c.protect >= 0.0)
      expected = 1.0 - (1.0 - c.protect) * (1.0 - expected);
    const double bound = CSegStepFlatten::AngleBound(island, c.protect >= 0.0 ? &protect : nullptr);
    if (c.bounded) {
      EXPECT_NEAR(bound, expected, 1e-12);
      EXPECT_LT(bound, 1.0 - 1e-3);
    } else {
      // Every rim point lies on the border.
      EXPECT_EQ(bound, 1.0);
    }
    // The unfold's layout, which does not fold, stays under the bound.
    Execute(island);
    ASSERT_TRUE(CSegStepFlatten::Bijective(island));
    double measures[4], thresholds[4];
    CSegStepFlatten::Measures(island, *params, measures, thresholds);
    EXPECT_LE(measures[2], bound + 1e-9);
  }
  EXPECT_LT(CSegStepFlatten::AngleBound(Island(Spike(2.0, 0.0)), nullptr), 0.5);
}

// On an island large enough to be read in blocks on the pool, a raised vertex in its last block
// bounds the measure as it does on a small grid, inside or on the border (where only the vertices
// around it bound), at any thread count.
TEST_F(CSegStepFlattenTest, ALargeIslandsBoundIsItsVerticesAtAnyThreadCount)
{
  const auto raised = [](unsigned int n, double x, double y) {
    F::SFaceList faces = F::QuadGrid(n, n);
    for (CVector3& p : faces.points)
      if (p.x == x && p.y == y)
        p.z = 1.5;
    return faces;
  };
  struct SCase
  {
    const char* name;
    double x, y;           // on the large grid
    double smallX, smallY; // the same spot on a small one
  };
  const SCase cases[] = {{"inside, in the last block", 100.0, 128.0, 4.0, 4.0},
                         {"on the border", 0.0, 128.0, 0.0, 4.0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(raised(8, c.smallX, c.smallY));
    const double small = CSegStepFlatten::AngleBound(Working().GetSubMesh(0), nullptr);
    ASSERT_LT(small, 0.95);
    Load(raised(130, c.x, c.y));
    const CSubMesh& island = Working().GetSubMesh(0);
    ASSERT_GT(island.GetTrisNB(), 2u * (1u << 14));
    std::vector<double> bounds;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      // Some corner caches left to fill: those triangles are read on the calling thread.
      for (unsigned int t = 0; t < island.GetTrisNB(); t += 5)
        island.GetTri(t).InvalidateVertCache();
      NParallel::Testing::ForcedThreads() = threads;
      bounds.push_back(CSegStepFlatten::AngleBound(island, nullptr));
      NParallel::Testing::ForcedThreads() = 0;
    }
    EXPECT_EQ(bounds[1], bounds[0]);
    EXPECT_EQ(bounds[2], bounds[0]);
    EXPECT_NEAR(bounds[0], small, 1e-12);
  }
}

// While the loop comes back for the pieces of a split, a piece whose bound fails the worst angle
// test is rated bad without an unfold, keeping its UVs; in the loop's first and last passes, with
// no loop, or with a bound that passes, it is unfolded.
TEST_F(CSegStepFlattenTest, APieceBoundToFailIsRatedWithoutAnUnfoldWhileTheLoopComesBack)
{
  struct SCase
  {
    const char* name;
    double apex;
    unsigned int loopPasses, passesDone;
    bool fromBound;
  };
  const SCase cases[] = {
    {"sharp, the loop comes back", 2.0, 4, 1, true},
    {"sharp, the loop's first pass", 2.0, 4, 0, false},
    {"sharp, the loop's last pass", 2.0, 4, 4, false},
    {"sharp, no loop", 2.0, 0, 1, false},
    {"low, the loop comes back", 0.3, 4, 1, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    CSubMesh& island = Island(Spike(c.apex, 0.0));
    step->SetLoopPasses(c.loopPasses);
    PassesDone(c.passesDone);
    const std::vector<CVector3> before = UVs(island);
    Execute(island);
    EXPECT_EQ(step->GetRatedFromBound(), c.fromBound ? 1u : 0u);
    EXPECT_EQ(UVs(island) == before, c.fromBound);
    EXPECT_EQ(Quality(island), c.apex > 1.0 ? PSTATE_BAD : PSTATE_GOOD);
    if (c.fromBound) {
      EXPECT_EQ(Overlap(island), PSTATE_BAD);
      EXPECT_EQ(step->GetFailures()[2], 1u);
      EXPECT_LT(step->GetMinima()[2], 0.5);
    }
  }
}

// In a loop pass after the first, the islands the step rates bad without an unfold are sure to
// be split: their eigen-solves start first, within a budget of their own, before the others'.
TEST_F(CSegStepFlattenTest, PiecesSureToFailAreSolvedForTheSplitFirst)
{
  struct SCase
  {
    const char* name;
    std::size_t others, sure; // budgets in triangles, 0: the step's
    bool spikeHeld, gridHeld;
  };
  const SCase cases[] = {
    {"no room for the others", 1, 0, true, false},
    {"no room for either", 1, 1, false, false},
    {"room for both", 0, 0, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    // A spike bound to fail beside a flat grid larger than it, which may pass.
    Island(F::Joined(Spike(2.0, 0.0), F::Moved(F::QuadGrid(30, 30), CVector3(10.0, 0.0, 0.0))));
    CMultiMeshUV& mesh = Working();
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    const unsigned int spikeID = mesh.GetSubMesh(0).GetTrisNB() < mesh.GetSubMesh(1).GetTrisNB() ? 0u : 1u;
    const CSubMesh& spike = mesh.GetSubMesh(spikeID);
    const CSubMesh& grid = mesh.GetSubMesh(1u - spikeID);
    ASSERT_LT(CSegStepFlatten::AngleBound(spike, nullptr), 0.5);
    const auto splits = std::make_shared<CSpectralSegmentation::CBatch>();
    step->SetLoopPasses(4);
    step->SetEarlySplits(splits);
    CSegStepFlatten::Testing::SetEarlySplitTris(1);
    CSegStepFlatten::Testing::SetEarlySplitBudgets(c.others, c.sure);
    PassesDone(1);
    // The pass's end waits for the solves.
    step->EndBase(mesh, *params);
    CSegStepFlatten::Testing::SetEarlySplitBudgets(0, 0);
    CSegStepFlatten::Testing::SetEarlySplitTris(0);
    EXPECT_EQ(splits->Holds(spike), c.spikeHeld);
    EXPECT_EQ(splits->Holds(grid), c.gridHeld);
  }
}

// An island that neither budget of the early solves holds, and large enough, has its solve's
// ordering made beside the pass: the split that adds it then solves it with that order and splits
// it as Do does; a smaller one is left to the split whole.
TEST_F(CSegStepFlattenTest, AnIslandNoBudgetHoldsIsOrderedForItsSplitBesideThePass)
{
  struct SCase
  {
    const char* name;
    unsigned int orderTris; // least triangles ordered ahead
    unsigned int ordered;
  };
  const SCase cases[] = {{"large enough", 1, 1}, {"too small", 1u << 30, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    Island(F::QuadGrid(30, 30));
    const auto splits = std::make_shared<CSpectralSegmentation::CBatch>();
    step->SetLoopPasses(4);
    step->SetEarlySplits(splits);
    CSegStepFlatten::Testing::SetEarlySplitTris(1);
    CSegStepFlatten::Testing::SetEarlySplitBudgets(1, 1);
    CSegStepFlatten::Testing::SetOrderAheadTris(c.orderTris);
    PassesDone(1);
    step->EndBase(Working(), *params);
    CSegStepFlatten::Testing::SetOrderAheadTris(0);
    CSegStepFlatten::Testing::SetEarlySplitBudgets(0, 0);
    CSegStepFlatten::Testing::SetEarlySplitTris(0);
    ASSERT_EQ(Working().GetSubMeshsNB(), 1u);
    const CSubMesh& grid = Working().GetSubMesh(0);
    EXPECT_FALSE(splits->Holds(grid));
    CSpectralSegmentation::CBatch::Testing::ResetCounters();
    splits->Add(grid);
    splits->Solve(3);
    EXPECT_EQ(CSpectralSegmentation::CBatch::Testing::OrderedAheadNB(), c.ordered);
    CProgress progress;
    EXPECT_EQ(splits->Take(grid), CSpectralSegmentation::Do(grid, progress, 3, -1));
  }
}

// The loop that rates its pieces from their bounds cuts the same edges and ends with the same
// islands, every one of them good, as the loop that unfolds them; its UVs are the same at any
// thread count.
TEST_F(CSegStepFlattenTest, PiecesRatedFromTheirBoundsLeaveTheLoopsResultAsItWas)
{
  struct SResult
  {
    std::vector<unsigned int> cut;
    std::vector<CVector3> uvs;
    unsigned int islands = 0;
  };
  const auto run = [&](bool fromBound) {
    Load(F::Joined(SpikedGrid(), F::Moved(SpikedGrid(), CVector3(20.0, 0.0, 0.0))));
    CMultiMeshUV& mesh = Working();
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    CSegStepFlatten::Testing::SetRateFromBound(fromBound);
    pipeline = StretchLimiterLoop();
    const auto& flatten = static_cast<const CSegStepFlatten&>(*pipeline->GetSteps().front());
    CProgress progress;
    const std::unordered_set<unsigned int> cut = pipeline->Execute(mesh, progress, *params);
    CSegStepFlatten::Testing::SetRateFromBound(true);
    SResult result;
    result.cut.assign(cut.begin(), cut.end());
    std::sort(result.cut.begin(), result.cut.end());
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      result.uvs.push_back(mesh.GetVert(v).GetUVW());
    result.islands = mesh.GetSubMeshsNB();
    return std::make_pair(result, flatten.GetRatedFromBound());
  };
  const auto [unfolded, none] = run(false);
  EXPECT_EQ(none, 0u);
  ASSERT_GT(unfolded.islands, 2u);
  EXPECT_TRUE(std::all_of(pipeline->GetPolyQVector().begin(), pipeline->GetPolyQVector().end(),
                          [](PState state) { return state == PSTATE_GOOD; }));
  std::vector<CVector3> first;
  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    NParallel::Testing::ForcedThreads() = threads;
    const auto [bounded, rated] = run(true);
    NParallel::Testing::ForcedThreads() = 0;
    EXPECT_GT(rated, 0u);
    EXPECT_EQ(bounded.islands, unfolded.islands);
    EXPECT_EQ(bounded.cut, unfolded.cut);
    EXPECT_TRUE(std::all_of(pipeline->GetPolyQVector().begin(), pipeline->GetPolyQVector().end(),
                            [](PState state) { return state == PSTATE_GOOD; }));
    if (first.empty())
      first = bounded.uvs;
    ASSERT_EQ(bounded.uvs.size(), first.size());
    for (std::size_t v = 0; v < first.size(); ++v) {
      ASSERT_EQ(bounded.uvs[v].x, first[v].x) << v;
      ASSERT_EQ(bounded.uvs[v].y, first[v].y) << v;
    }
  }
}

// A flat grid laid out with its rows slid sideways: the finish brings it back to its lengths.
void ShearLayout(CSubMesh& island, double shear)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    CVertexUV& vertex = island.GetVert(v);
    const CVector3 p = vertex.Get3D();
    vertex.SetUVWNoVersionIncrement(p.x + shear * std::sin(0.3 * p.y), p.y, 0.0);
  }
  island.IncUVCoordsVers();
}

// The isometric finish the step gives a piece's layout, run alone on the same start.
std::vector<CVector3> FinishedAlone(CSubMesh& island)
{
  CTaskOptimizeParams optimize(VP_ADDDEFAULT);
  optimize.Add("Start", CRef(1.0));
  std::vector<CIsomap::CGeoTri2> frames;
  CProgress progress;
  CTaskOptimize::Isomap(progress, island.FindParentAs<CTalvoUV>(), island, optimize, frames);
  return UVs(island);
}

// While the loop comes back for the pieces, a large piece whose layout (its parent's, cut) turns
// one way is eased by the isometric finish alone, at the pass's beginning: it keeps the finished
// layout when that passes the rating (the overlap state good only when the pass guards against
// folds), and is rated bad from it when it stays far below a threshold there; either way without an
// unfold. A small piece, a layout that folds, the loop's first and last passes and a step outside a
// loop unfold the piece.
TEST_F(CSegStepFlattenTest, APieceIsRatedOnItsParentsLayoutEasedByTheFinishWhileTheLoopComesBack)
{
  struct SCase
  {
    const char* name;
    unsigned int cells;
    double sqs; // the stretch spread's threshold; the others 0.5
    bool folded;
    unsigned int loopPasses;
    unsigned int passesDone;
    bool finished;
    PState quality;
  };
  // 51 x 51 quads hold 5,202 triangles (a large piece), 20 x 20 hold 800. No layout has a stretch
  // spread of 1.25 or more: a threshold of 2.5 leaves every layout below half of it.
  const SCase cases[] = {
    {"eased layout passes", 51, 0.5, false, 4, 1, true, PSTATE_GOOD},
    {"far below after the finish", 51, 2.5, false, 4, 1, true, PSTATE_BAD},
    {"small", 20, 0.5, false, 4, 1, false, PSTATE_GOOD},
    {"small, far below after the finish", 20, 2.5, false, 4, 1, false, PSTATE_BAD},
    {"layout folds", 51, 0.5, true, 4, 1, false, PSTATE_GOOD},
    {"the loop's first pass", 51, 0.5, false, 4, 0, false, PSTATE_GOOD},
    {"the loop's last pass", 51, 0.5, false, 4, 4, false, PSTATE_GOOD},
    {"no loop", 51, 0.5, false, 0, 1, false, PSTATE_GOOD},
  };
  for (const BM bijective : {CSegStepFlatten::BIJECTIVE_MODE_PARAMS, CSegStepFlatten::BIJECTIVE_MODE_CHECK}) {
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (bijective == CSegStepFlatten::BIJECTIVE_MODE_CHECK ? ", guarded" : ""));
      params = CRef(VT_TABLE);
      params->Add("Auto.Quality", CRef(0.5));
      params->Add("Auto.SQS", CRef(c.sqs));
      // The same start finished alone.
      CSubMesh& alone = Island(F::QuadGrid(c.cells, c.cells), CSegStepFlatten::FLATTENING_MODE_UNFOLD, bijective);
      ShearLayout(alone, 1.5);
      const std::vector<CVector3> start = UVs(alone);
      const std::vector<CVector3> expected = FinishedAlone(alone);
      ASSERT_NE(expected, start);

      CSubMesh& island = Island(F::QuadGrid(c.cells, c.cells), CSegStepFlatten::FLATTENING_MODE_UNFOLD, bijective);
      ASSERT_EQ(island.GetTrisNB() >= CSegStepFlatten::kRatedFromLayoutTris, c.cells == 51);
      NGeoTopo::MeshTools::SetCoordinates(island, start, false);
      if (c.folded) {
        // One corner pulled across the opposite side of its triangle.
        CVertexUV& corner = island.GetTri(0).GetVert(0);
        corner.SetUVW(CVector3(corner.GetUVW().x + 3.0, corner.GetUVW().y + 3.0, 0.0));
      }
      step->SetLoopPasses(c.loopPasses);
      CSegStepFlatten::Testing::ResetCounters();
      PassesDone(c.passesDone);
      Execute(island);
      EXPECT_EQ(step->GetFinishedFromLayout(), c.finished ? 1u : 0u);
      EXPECT_EQ(step->GetRatedFromLayout(), 0u);
      EXPECT_EQ(Quality(island), c.quality);
      if (c.finished) {
        // Measured before the finish and after it; the rating reads those measures again.
        EXPECT_EQ(CSegStepFlatten::Testing::LayoutsMeasuredNB(), 2u);
        EXPECT_TRUE(UVs(island) == expected);
        const bool guarded = bijective == CSegStepFlatten::BIJECTIVE_MODE_CHECK;
        EXPECT_EQ(Overlap(island), c.quality == PSTATE_BAD ? PSTATE_BAD : guarded ? PSTATE_GOOD : PSTATE_UNRATED);
      } else {
        // Unfolded: the flat grid lies at its lengths, whatever it started from.
        EXPECT_FALSE(UVs(island) == expected);
      }
    }
  }
  // A stop after the pass's beginning finished the piece: its UVs go back to its start, rated bad.
  params = CRef(VT_TABLE);
  params->Add("Auto.Quality", CRef(0.5));
  CSubMesh& island = Island(F::QuadGrid(51, 51));
  ShearLayout(island, 1.5);
  const std::vector<CVector3> start = UVs(island);
  step->SetLoopPasses(4);
  PassesDone(1);
  ASSERT_FALSE(UVs(island) == start);
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  Execute(island);
  library.StopAskedCallback = nullptr;
  EXPECT_TRUE(UVs(island) == start);
  EXPECT_EQ(Quality(island), PSTATE_BAD);
  EXPECT_EQ(step->GetFinishedFromLayout(), 0u);
}

// The pieces of a pass whose layouts the finish eases iterate side by side on the pool: at 1, 3
// and 7 threads, in one batch or in batches the budget holds (each led by the largest piece left,
// with the smaller ones that still fit), each ends with the bits and the rating it has alone.
TEST_F(CSegStepFlattenTest, PiecesEasedSideBySideEndAsEachAloneAtAnyThreadCount)
{
  // Grids of several sizes, one of them small (unfolded), sheared by different amounts.
  const unsigned int cells[] = {52, 51, 20, 60, 55};
  const double shears[] = {1.5, 0.8, 2.5, 1.1, 0.05};
  const unsigned int n = 5;
  params = CRef(VT_TABLE);
  params->Add("Auto.Quality", CRef(0.5));
  const auto layOut = [&](CMultiMeshUV& mesh) {
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
      CSubMesh& island = mesh.GetSubMesh(i);
      // The islands sit 100 apart along x, in their order.
      const unsigned int k = unsigned(std::lround(island.GetBBox3D().GetCenter().x / 100.0));
      ShearLayout(island, shears[k]);
    }
  };
  const auto run = [&](const F::SFaceList& faces) {
    Island(faces);
    CMultiMeshUV& mesh = Working();
    layOut(mesh);
    step->SetLoopPasses(4);
    PassesDone(1);
    std::vector<std::pair<std::vector<CVector3>, PState>> out(n);
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
      CSubMesh& island = mesh.GetSubMesh(i);
      Execute(island);
      const unsigned int k = unsigned(std::lround(island.GetBBox3D().GetCenter().x / 100.0));
      out[k] = {UVs(island), Quality(island)};
    }
    return out;
  };
  std::vector<std::pair<std::vector<CVector3>, PState>> alone;
  for (unsigned int k = 0; k < n; ++k)
    alone.push_back(run(F::Moved(F::QuadGrid(cells[k], cells[k]), CVector3(100.0 * k, 0, 0)))[k]);
  F::SFaceList all = F::QuadGrid(cells[0], cells[0]);
  for (unsigned int k = 1; k < n; ++k)
    all = F::Joined(all, F::Moved(F::QuadGrid(cells[k], cells[k]), CVector3(100.0 * k, 0, 0)));
  // The finished pieces hold 7,200, 6,050, 5,408 and 5,202 triangles. A budget of 13,000 puts
  // the largest with the third, then the second with the fourth; in island order it would take
  // three batches.
  struct SBudget
  {
    std::size_t tris;
    unsigned int batches;
  };
  for (const SBudget budget : {SBudget{0, 1}, SBudget{13000, 2}, SBudget{1, 4}}) {
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, budget " << budget.tris);
      CSegStepFlatten::Testing::SetFinishBudget(budget.tris);
      CSegStepFlatten::Testing::ResetCounters();
      NParallel::Testing::ForcedThreads() = threads;
      const auto together = run(all);
      NParallel::Testing::ForcedThreads() = 0;
      CSegStepFlatten::Testing::SetFinishBudget(0);
      EXPECT_EQ(step->GetFinishedFromLayout(), 4u);
      EXPECT_EQ(CSegStepFlatten::Testing::FinishBatchesNB(), budget.batches);
      ASSERT_EQ(together.size(), n);
      for (unsigned int k = 0; k < n; ++k) {
        EXPECT_TRUE(together[k].first == alone[k].first) << k;
        EXPECT_EQ(together[k].second, alone[k].second) << k;
      }
    }
  }
}

// One polygon needs no test; its overlap state is left as it was.
// A stop ends the unfold at the first poll that sees it, whether it comes before the step, in the
// angle steps, before the position solve or before the isometric finish, also for islands the
// step unfolded together at its beginning: every island keeps the UVs it had and is rated bad (a
// stopped run keeps no layout), and no later stage runs.
TEST_F(CSegStepFlattenTest, AStopEndsTheUnfoldAtTheStageThatSeesItAndKeepsTheUVs)
{
  struct SCase
  {
    const char* name;
    unsigned int islands;
    int stopAt; // the stage whose poll asks the stop; -1 asked before the step runs
    unsigned int passed; // that stage's polls let pass before the one that asks
    bool positionsRun, isometricRuns;
  };
  const SCase cases[] = {
    {"asked before", 1, -1, 0, false, false},
    {"in the angle steps", 1, int(NUnfoldStop::kAngles), 0, false, false},
    {"before the position solve", 1, int(NUnfoldStop::kPositions), 0, false, false},
    {"before the isometric finish", 1, int(NUnfoldStop::kIsometric), 0, true, false},
    {"in the angle steps of islands unfolded together", 3, int(NUnfoldStop::kAngles), 0, false, false},
    {"before the finish of islands unfolded together", 3, int(NUnfoldStop::kIsometric), 0, true, false},
    // The first island's finish set up: its iterations on the pool, or the next island's set-up,
    // see the stop.
    {"in the finish of islands unfolded together", 3, int(NUnfoldStop::kIsometric), 1, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    std::atomic<bool> stop{c.stopAt < 0};
    library.StopAskedCallback = [&stop](const CTalvoUV&) { return stop.load(); };
    NUnfoldStop::Testing::Reset();
    std::atomic<unsigned int> polls{0};
    NUnfoldStop::Testing::SetPollHook([&](unsigned int stage) {
      if (int(stage) == c.stopAt && polls++ >= c.passed)
        stop = true;
    });
    CTaskUnfold::Testing::ResetCounters();
    F::SFaceList faces = Dome(40);
    for (unsigned int k = 1; k < c.islands; ++k)
      faces = F::Joined(faces, F::Moved(Dome(40), CVector3(3.0 * k, 0.0, 0.0)));
    // The UVs the working islands are copied with, before the step's beginning unfolds them.
    Load(faces);
    std::vector<std::vector<CVector3>> before;
    for (unsigned int islandID = 0; islandID < c.islands; ++islandID)
      before.push_back(UVs(library.GetMultiMesh().GetSubMesh(islandID)));
    Island(faces);
    auto& mesh = dynamic_cast<CMultiMeshUV&>(*working);
    ASSERT_EQ(mesh.GetSubMeshsNB(), c.islands);
    for (unsigned int islandID = 0; islandID < c.islands; ++islandID) {
      CSubMesh& island = mesh.GetSubMesh(islandID);
      Execute(island);
      EXPECT_EQ(UVs(island), before[islandID]) << "island " << islandID;
      EXPECT_EQ(Quality(island), PSTATE_BAD) << "island " << islandID;
    }
    NUnfoldStop::Testing::SetPollHook({});
    library.StopAskedCallback = nullptr;
    EXPECT_EQ(NUnfoldStop::Testing::StoppedAt(), c.stopAt);
    EXPECT_EQ(CTaskUnfold::Testing::StageSeconds(2) > 0.0, c.positionsRun);
    EXPECT_EQ(CTaskUnfold::Testing::StageSeconds(5) > 0.0, c.isometricRuns);
  }
}

TEST_F(CSegStepFlattenTest, AOnePolygonIslandIsGood)
{
  F::SFaceList quad = F::QuadStrip(1);
  quad.points[2].z = 0.3;
  CSubMesh& island = Island(quad);
  pipeline->SetOverlapPolyState(island.GetPolyGlobID(0), PSTATE_BAD);
  Execute(island);
  EXPECT_EQ(Quality(island), PSTATE_GOOD);
  EXPECT_EQ(Overlap(island), PSTATE_BAD);
  EXPECT_TRUE(island.IsFlat());
}

// --- projections and closed islands

TEST_F(CSegStepFlattenTest, ProjectionsKeepTheUVAreaAndLieFlat)
{
  struct SCase
  {
    const char* name;
    FM mode;
    double areaRatio; // projected UV area over the island's UV area
    PState quality;
  };
  const double tilt = 30.0;
  const SCase cases[] = {
    {"average normal", CSegStepFlatten::FLATTENING_MODE_AVG_NORMAL, 1.0, PSTATE_GOOD},
    {"box: along +Z, squashed", CSegStepFlatten::FLATTENING_MODE_BOX, std::cos(tilt * M_PI / 180.0), PSTATE_BAD},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.999));
    CSubMesh& island = Island(TiltedGrid(tilt), c.mode);
    const double areaBefore = island.GetDouble("AreaUV");
    pipeline->SetOverlapPolyState(island.GetPolyGlobID(0), PSTATE_GOOD);
    Execute(island);
    EXPECT_TRUE(island.IsFlat());
    EXPECT_NEAR(island.GetDouble("AreaUV"), areaBefore * c.areaRatio, 1e-9);
    EXPECT_EQ(Quality(island), c.quality);
    EXPECT_EQ(Overlap(island), PSTATE_UNRATED);
  }
}

// An island without UV area is laid out at its 3D size rather than collapsed to a point.
TEST_F(CSegStepFlattenTest, AProjectionOfAnIslandWithoutUVAreaKeepsItsSize)
{
  params->Add("Auto.Quality", CRef(0.999));
  CSubMesh& island = Island(TiltedGrid(10.0), CSegStepFlatten::FLATTENING_MODE_AVG_NORMAL);
  NGeoTopo::MeshTools::SetCoordinates(island, std::vector<CVector3>(island.GetVertsNB()), false);
  Execute(island);
  EXPECT_NEAR(island.GetDouble("AreaUV"), island.GetDouble("Area3D"), 1e-9);
  EXPECT_EQ(Quality(island), PSTATE_GOOD);
}

// A one-quad island whose UVs start crushed, to a point or to a line, comes out of the guarded
// unfold flat, at its 3D size, and rated good.
TEST_F(CSegStepFlattenTest, AOnePolygonIslandWithCrushedUVsIsUnfoldedFromItsShape)
{
  const struct {
    const char* name;
    CVector3 (*start)(const CVector3&);
  } cases[] = {
    {"a point", [](const CVector3&) { return CVector3(0.5, 0.5, 0.0); }},
    {"a line", [](const CVector3& p) { return CVector3(p.x, 0.0, 0.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.5));
    F::SFaceList quad = F::QuadGrid(1, 1);
    for (CVector3& p : quad.points)
      p = CVector3(p.x, 0.0, p.y);
    CSubMesh& island = Island(quad, CSegStepFlatten::FLATTENING_MODE_UNFOLD, CSegStepFlatten::BIJECTIVE_MODE_CHECK);
    ASSERT_EQ(island.GetPolysNB(), 1u);
    std::vector<CVector3> start;
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      start.push_back(c.start(island.GetVert(v).Get3D()));
    NGeoTopo::MeshTools::SetCoordinates(island, start, false);
    Execute(island);
    EXPECT_TRUE(CSegStepFlatten::Bijective(island));
    EXPECT_NEAR(island.GetDouble("AreaUV"), island.GetDouble("Area3D"), 1e-6);
    EXPECT_EQ(Quality(island), PSTATE_GOOD);
  }
}

TEST_F(CSegStepFlattenTest, AClosedIslandIsBadAndKeepsItsUVs)
{
  const FM modes[] = {CSegStepFlatten::FLATTENING_MODE_UNFOLD, CSegStepFlatten::FLATTENING_MODE_AVG_NORMAL,
                      CSegStepFlatten::FLATTENING_MODE_BOX};
  for (const FM mode : modes) {
    SCOPED_TRACE(int(mode));
    params = CRef(VT_TABLE);
    params->Add("Auto.Quality", CRef(0.0));
    CSubMesh& island = Island(F::Cube(), mode);
    const std::vector<CVector3> before = UVs(island);
    Execute(island);
    EXPECT_EQ(UVs(island), before);
    EXPECT_EQ(Quality(island), PSTATE_BAD);
    EXPECT_EQ(step->GetClosedCount(), 1u);
  }
}

TEST_F(CSegStepFlattenTest, BoxProjectionTakesTheFirstOfTiedAxes)
{
  struct SCase
  {
    CVector3 normal;
    CVector3 axis;
  };
  const SCase cases[] = {
    {CVector3(1, 1, 0), CVector3(1, 0, 0)},   {CVector3(0, 1, 1), CVector3(0, 1, 0)},
    {CVector3(1, 0, 1), CVector3(1, 0, 0)},   {CVector3(0, 0, -1), CVector3(0, 0, -1)},
    {CVector3(-1, -1, 0), CVector3(-1, 0, 0)}, {CVector3(0, 0, 0), CVector3(1, 0, 0)},
    {CVector3(0.2, -0.9, 0.3), CVector3(0, -1, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.normal.x << " " << c.normal.y << " " << c.normal.z);
    EXPECT_EQ(CSegStepFlatten::BoxAxis(c.normal), c.axis);
  }
}

TEST_F(CSegStepFlattenTest, AnUnknownFlatteningModeIsRefused)
{
  CSubMesh& island = Island(F::QuadGrid(1, 1), FM(3));
  CProgress progress;
  try {
    step->Execute(island, progress, *params);
    ADD_FAILURE() << "no error";
  } catch (const CEx& error) {
    EXPECT_EQ(std::string(error.what()), "Flatten mode unknown");
  }
}

// --- conditions and reports

// In a run a flatten pass logs its start and its own report line, without the processed line of
// cutting steps, and the closing report has its totals line.
TEST_F(CSegStepFlattenTest, AFlattenPassLogsItsOwnReport)
{
  Load(Strips(2));
  CMultiMeshUV& mesh = Working();
  CSerialSegment run;
  run.PushStep(new CSegStepFlatten(CSegStepFlatten::FLATTENING_MODE_AVG_NORMAL, CSegStepFlatten::BIJECTIVE_MODE_PARAMS));
  params->Add("Auto.LogLevel", CRef(1));
  params->Add("Auto.Quality", CRef(0.999));
  CProgress progress;
  EXPECT_TRUE(run.Execute(mesh, progress, *params).empty());
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], "I0     2i   0up         Flatten");
  EXPECT_TRUE(logs[1].starts_with(std::string(31, ' ') + "\\__ Processed 2       [SQS 0 ")) << logs[1];
  EXPECT_NE(logs[1].find("Closed 0    ABFFAIL 0"), std::string::npos);
  EXPECT_EQ(logs[2].substr(0, 16), "Flatten         ");
  EXPECT_NE(logs[2].find("\nTOTAL TIME"), std::string::npos);
  // Both flat strips project without distortion.
  for (const PState state : run.GetPolyQVector())
    EXPECT_EQ(state, PSTATE_GOOD);
}

TEST_F(CSegStepFlattenTest, RunsOnIslandsThatAreNotGoodAndReportsThePass)
{
  CSubMesh& island = Island(F::QuadGrid(1, 1));
  EXPECT_TRUE(step->Condition(island));
  step->SetUniformQ(island, PSTATE_GOOD);
  EXPECT_TRUE(step->Condition(island));
  step->SetUniformOverlapState(island, PSTATE_GOOD);
  EXPECT_FALSE(step->Condition(island));

  EXPECT_EQ(step->Report(true), "");
  EXPECT_EQ(step->Report(false),
            std::string(31, ' ') +
              "\\__ Processed 0       [SQS 0    1.000000] [SQP 0    1.000000] [AQS 0    1.000000] [AQP 0    "
              "1.000000] Closed 0    ABFFAIL 0    DESPERATEOVERLAP 0   ");
}

}  // namespace
