#include "lib/seams/CGenusReduction.h"

#include "lib/core/NParallel.h"
#include "lib/seams/CSegStepHandleCutter.h"
#include "lib/seams/CSerialSegment.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CGenusReductionTest : public CSeamsLibraryTest
{
protected:
  CRef paramsRef{VT_TABLE};
  CVal& params = *paramsRef;
};

// A torus with one quad taken out: genus 1 with a border.
F::SFaceList HoledTorus()
{
  F::SFaceList torus = F::Torus(12, 8);
  torus.polys.erase(torus.polys.begin() + 5);
  return torus;
}

TEST_F(CGenusReductionTest, HandleCutterLeavesOnlyGenusZeroIslands)
{
  const struct
  {
    const char* name;
    F::SFaceList faces;
    unsigned int genusBefore;
  } cases[] = {
    {"torus", F::Torus(12, 8), 1},
    {"holed torus", HoledTorus(), 1},
    {"two-handled", F::Joined(F::Torus(10, 6), F::Moved(F::Torus(10, 6), CVector3(10, 0, 0))), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CMultiMeshUV& mesh = Working();
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
      EXPECT_EQ(mesh.GetSubMesh(island).GetInt("Genus.Genus"), int(c.genusBefore));
    CSerialSegment pipeline;
    pipeline.PushStep(new CSegStepHandleCutter);
    CProgress progress;
    const std::unordered_set<unsigned int> cut = pipeline.Execute(mesh, progress, params);
    EXPECT_FALSE(cut.empty());
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
      EXPECT_EQ(mesh.GetSubMesh(island).GetInt("Genus.Genus"), 0) << island;
  }
}

TEST_F(CGenusReductionTest, NothingToCutOnASphereLikeIsland)
{
  for (const F::SFaceList& faces : {F::Cube(), F::Tetrahedron(), F::Cylinder(8, 3)}) {
    Load(faces);
    CMultiMeshUV& mesh = Working();
    CGenusReduction sweep;
    EXPECT_TRUE(sweep.Do(mesh.GetSubMesh(0), params).empty());
  }
}

// The islands the handle cutter may leave alone: one manifold piece of genus 0, however many
// holes; on each of them the sweep cuts nothing. Handles or several pieces are not (a pinched point
// is refused by the mesh's own loading).
TEST_F(CGenusReductionTest, SpheresWithHolesAreToldApartAndTheSweepCutsNothingOnThem)
{
  F::SFaceList holedGrid = F::QuadGrid(6, 6);
  // Two quads well apart, the later one first.
  holedGrid.polys.erase(holedGrid.polys.begin() + 28);
  holedGrid.polys.erase(holedGrid.polys.begin() + 7);
  const struct
  {
    const char* name;
    F::SFaceList faces;
    bool sphere;
  } cases[] = {
    {"cube", F::Cube(), true},
    {"tetrahedron", F::Tetrahedron(), true},
    {"grid", F::QuadGrid(5, 4), true},
    {"grid with two holes", holedGrid, true},
    {"tube", F::Cylinder(8, 3), true},
    {"fan", F::Fan(7, false), true},
    {"torus", F::Torus(12, 8), false},
    {"holed torus", HoledTorus(), false},
    {"two cubes", F::Joined(F::Cube(), F::Moved(F::Cube(), CVector3(3, 0, 0))), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CMultiMeshUV& mesh = Working();
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      // Pieces loaded as islands of their own are each a sphere.
      const bool expected = mesh.GetSubMeshsNB() == 1 ? c.sphere : true;
      EXPECT_EQ(CGenusReduction::IsSphereWithHoles(island), expected) << islandID;
      CGenusReduction sweep;
      if (expected)
        EXPECT_TRUE(sweep.Do(island, params).empty()) << islandID;
    }
  }
}

// The fans are tested in ranges of vertices on the pool: one answer however many threads share
// them, on islands below and above one range's worth of vertices (16,384).
TEST_F(CGenusReductionTest, TheSphereTestGivesOneAnswerAtAnyThreadCount)
{
  F::SFaceList holedGrid = F::QuadGrid(160, 120);
  holedGrid.polys.erase(holedGrid.polys.begin() + 15000);
  holedGrid.polys.erase(holedGrid.polys.begin() + 300);
  const struct
  {
    const char* name;
    F::SFaceList faces;
    bool sphere;
  } cases[] = {
    {"tube", F::Cylinder(8, 3), true},
    {"holed torus", HoledTorus(), false},
    {"large grid with two holes", holedGrid, true},
    {"large torus", F::Torus(160, 120), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    const CSubMesh& island = Working().GetSubMesh(0);
    for (const unsigned int threads : {1u, 3u, 7u, 0u}) {
      NParallel::Testing::ForcedThreads() = threads;
      EXPECT_EQ(CGenusReduction::IsSphereWithHoles(island), c.sphere) << threads;
    }
    NParallel::Testing::ForcedThreads() = 0;
  }
}

TEST_F(CGenusReductionTest, BorderEdgesAreNeverReturned)
{
  Load(HoledTorus());
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  CGenusReduction sweep;
  const std::vector<unsigned int> cut = sweep.Do(island, params);
  ASSERT_FALSE(cut.empty());
  for (const unsigned int e : cut)
    EXPECT_FALSE(island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_FRONTIER)) << e;
}

TEST_F(CGenusReductionTest, IterationLimitStopsTheSweep)
{
  Load(F::Torus(12, 8));
  CMultiMeshUV& mesh = Working();
  params.Add("__IteMax", CRef(0));
  CGenusReduction sweep;
  EXPECT_TRUE(sweep.Do(mesh.GetSubMesh(0), params).empty());
  // One advance: the first front has met itself around the tube and split, nothing is finished.
  EXPECT_FALSE(sweep.GetActiveFronts().empty());
  EXPECT_TRUE(sweep.GetFinishedFronts().empty());
}

TEST_F(CGenusReductionTest, AStopEndsTheSweepWithNoCut)
{
  Load(F::Torus(12, 8));
  CMultiMeshUV& mesh = Working();
  library.StopAskedCallback = [](const CTalvoUV&) { return true; };
  CGenusReduction sweep;
  const std::vector<unsigned int> cut = sweep.Do(mesh.GetSubMesh(0), params);
  library.StopAskedCallback = nullptr;
  EXPECT_TRUE(cut.empty());
  // Seen before the first advance: the first front is still whole.
  EXPECT_EQ(sweep.GetActiveFronts().size(), 1u);
  EXPECT_TRUE(sweep.GetFinishedFronts().empty());
  EXPECT_FALSE(CGenusReduction().Do(mesh.GetSubMesh(0), params).empty());
}

TEST_F(CGenusReductionTest, EqualWeightsStayReachable)
{
  Load(F::QuadGrid(3, 3));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  CGenusReduction sweep;
  ASSERT_TRUE(sweep.Init(island));
  // The middle quad of a uniform grid: its four neighbours all weigh three unit sides.
  const auto& front = sweep.GetActiveFronts().front();
  EXPECT_EQ(front.EdgeCount(), 4u);
  EXPECT_DOUBLE_EQ(front.GenLenght(), 4.0);
  std::vector<CGenusReduction::CPFront> pieces;
  front.Split(pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces.front().GetEdgeIDs(), front.GetEdgeIDs());
  // Advancing without bound eats the whole grid and ends on its border, which is never cut.
  CGenusReduction::CPFront whole = front;
  while (whole.Advance(1e300) || whole.Advancable()) {
  }
  EXPECT_DOUBLE_EQ(whole.GenLenght(), 12.0);
}

TEST_F(CGenusReductionTest, DisplayShowsFrontsAndVisitedPolygons)
{
  Load(F::Torus(8, 6));
  CMultiMeshUV& mesh = Working();
  params.Add("__IteDisp", CRef(5));
  CGenusReduction sweep;
  sweep.Do(mesh.GetSubMesh(0), params);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().first, "MeshDebug");
  const CVal& display = *sent.back().second;
  EXPECT_EQ(display.GetInts("EdgeColors").size(), 2 * std::size_t(mesh.GetEdgesNB()));
  EXPECT_EQ(display.GetInts("TriColors").size(), std::size_t(mesh.GetTrisNB()));
}

// The island edge between the grid points (x0, y0) and (x1, y1).
unsigned int GridEdge(const CSubMesh& island, double x0, double y0, double x1, double y1)
{
  const auto at = [](const CVertexUV& vertex, double x, double y) {
    return vertex.Get3D().x == x && vertex.Get3D().y == y;
  };
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    if ((at(edge.GetVert(0), x0, y0) && at(edge.GetVert(1), x1, y1)) ||
        (at(edge.GetVert(0), x1, y1) && at(edge.GetVert(1), x0, y0)))
      return e;
  }
  ADD_FAILURE() << "no edge " << x0 << ',' << y0 << " - " << x1 << ',' << y1;
  return 0;
}

// A front of loose pieces on a grid: loops of 4 and 6 edges, two loops of 4 touching at one corner
// (where they part), a path of 2 edges and a lone edge. With a least size the split leaves out the
// smaller pieces and gives the others as the whole split does: same edges, lengths and order.
TEST_F(CGenusReductionTest, ASplitWithALeastSizeKeepsTheLargerPiecesOfTheWholeSplit)
{
  Load(F::QuadGrid(8, 8));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  CGenusReduction sweep;
  ASSERT_TRUE(sweep.Init(island));
  CGenusReduction::CPFront front(&sweep);
  const auto loop = [&](double x0, double y0, double x1, double y1) {
    for (double x = x0; x < x1; ++x) {
      front.AddEdge(island.GetEdge(GridEdge(island, x, y0, x + 1, y0)));
      front.AddEdge(island.GetEdge(GridEdge(island, x, y1, x + 1, y1)));
    }
    for (double y = y0; y < y1; ++y) {
      front.AddEdge(island.GetEdge(GridEdge(island, x0, y, x0, y + 1)));
      front.AddEdge(island.GetEdge(GridEdge(island, x1, y, x1, y + 1)));
    }
  };
  loop(1, 1, 2, 2);
  loop(4, 6, 6, 7);
  loop(1, 3, 2, 4);
  loop(2, 4, 3, 5);
  front.AddEdge(island.GetEdge(GridEdge(island, 4, 4, 5, 4)));
  front.AddEdge(island.GetEdge(GridEdge(island, 5, 4, 6, 4)));
  front.AddEdge(island.GetEdge(GridEdge(island, 1, 6, 2, 6)));
  ASSERT_EQ(front.EdgeCount(), 21u);

  std::vector<CGenusReduction::CPFront> whole;
  front.Split(whole);
  std::multiset<std::size_t> sizes;
  for (const auto& piece : whole)
    sizes.insert(piece.EdgeCount());
  ASSERT_EQ(sizes, (std::multiset<std::size_t>{1, 2, 4, 4, 4, 6}));
  const struct
  {
    std::size_t minEdges;
    std::size_t kept;
  } cases[] = {{0, 6}, {1, 6}, {2, 5}, {3, 4}, {4, 4}, {5, 1}, {6, 1}, {7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minEdges);
    std::vector<CGenusReduction::CPFront> kept;
    front.Split(kept, c.minEdges);
    ASSERT_EQ(kept.size(), c.kept);
    std::size_t k = 0;
    for (const auto& piece : whole) {
      if (piece.EdgeCount() < c.minEdges)
        continue;
      EXPECT_EQ(kept[k].GetEdgeIDs(), piece.GetEdgeIDs()) << k;
      EXPECT_EQ(kept[k].GenLenght(), piece.GenLenght()) << k;
      ++k;
    }
  }
}

// Fronts of one sweep that share edges, copied and changed: each answers for its own edges, in
// HasEdge and Cardinal alike, whoever else holds them.
TEST_F(CGenusReductionTest, FrontsSharingEdgesEachAnswerForTheirOwn)
{
  Load(F::QuadGrid(4, 4));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  CGenusReduction sweep;
  ASSERT_TRUE(sweep.Init(island));
  std::vector<CGenusReduction::CPFront> fronts(3, CGenusReduction::CPFront(&sweep));
  // front, edge (island-local), add or remove; -1 as the edge copies front 0 into the front.
  const struct
  {
    unsigned int front;
    int edge;
    bool add;
  } steps[] = {
    {0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 2, true}, {2, 0, true},  // edge 0 in three fronts
    {1, 0, false}, {0, 0, false},                                          // then in front 2 alone
    {2, -1, true}, {2, 3, true}, {0, 1, false},                            // a copy that goes its way
    {1, 1, true}, {1, 1, false}, {1, 1, false},                            // a second removal is a no-op
    {0, 4, true}, {0, 4, true},                                            // so is a second add
  };
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const auto& step = steps[k];
    SCOPED_TRACE(k);
    if (step.edge < 0)
      fronts[step.front] = fronts[0];
    else if (step.add)
      fronts[step.front].AddEdge(island.GetEdge(unsigned(step.edge)));
    else
      fronts[step.front].RemEdge(island.GetEdgeGlobID(unsigned(step.edge)));
    for (std::size_t f = 0; f < fronts.size(); ++f) {
      const auto& own = fronts[f].GetEdgeIDs();
      for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
        ASSERT_EQ(fronts[f].HasEdge(island.GetEdge(e)), own.contains(island.GetEdgeGlobID(e))) << f << ' ' << e;
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        unsigned int count = 0;
        for (const unsigned int edgeID : island.GetVert(v).GetEdgeIDs())
          count += own.contains(edgeID);
        ASSERT_EQ(fronts[f].Cardinal(island.GetVert(v)), count) << f << ' ' << v;
      }
    }
  }
}

// The set of queued weights against a standard set: few distinct values, so that inserts meet
// taken weights and removals leave holes inside probe runs that later lookups must see past.
TEST(CGenusReductionWeightSetTest, AgreesWithAStandardSet)
{
  std::mt19937 random(7);
  std::vector<double> values{0.0, -0.0, 1.0, 1.0 + 1e-12, 3.5};
  for (int k = 0; k < 200; ++k)
    values.push_back(std::uniform_real_distribution<double>(0.0, 10.0)(random));
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  CGenusReduction::CPFront::CWeightSet set;
  std::set<double> expected;  // -0 and +0 compare equal here too
  for (int step = 0; step < 20000; ++step) {
    const double value = values[pick(random)];
    if (random() % 5 < 3) {
      ASSERT_EQ(set.Insert(value), expected.insert(value).second) << step;
    } else {
      set.Erase(value);
      expected.erase(value);
    }
    if (step % 97 == 0) {
      for (const double probe : values) {
        ASSERT_EQ(set.Contains(probe), expected.count(probe) == 1) << step << ' ' << probe;
      }
    }
  }
}

}  // namespace
}
