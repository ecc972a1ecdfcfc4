/*
 * Tests the splitting of an island into nearly developable charts, both as whole runs and piece by
 * piece. Whole runs go from a fixture mesh through Do to a list of cut edges, which a flood fill
 * turns back into a chart count. The other tests fill a segmenter's cache, from an island or by
 * hand, and then drive proxy fitting, merging, seeding or hole filling directly. Charts and the
 * polygon-to-chart map hold the same assignment twice, so the tests that set up both must keep
 * them in step.
 */
#include "lib/seams/CQuasiDevelopable.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <unordered_set>

namespace NJIX {
namespace {

using CChart = CQuasiDevelopable::CChart;
// Marks a polygon that belongs to no chart; the flood fill below also uses it for a polygon not
// yet visited.
constexpr unsigned int kNone = CQuasiDevelopable::NO_CHART;

// Arguments of one run. The tests fill it by position in braces, so reordering the fields would
// silently change the cases.
struct SMosaicArgs
{
  double threshold = 0.2;
  int islandPolyNBMin = -1;
  double areaMinRatio = -1.0;
  bool fitCones = false;
  // With -1 the number of charts follows from the threshold and the minimum size; a positive value
  // asks for that many.
  int islandsNB = -1;
  bool straighten = true;
};

// Owns the mesh for the length of a test, since the island references handed out by Build point
// into it.
class QuasiDevelopableTest : public ::testing::Test
{
protected:
  const CSubMesh& Build(const NFixtures::SFaceList& faces)
  {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
    return mesh.GetSubMesh(0);
  }

  std::vector<unsigned int> Run(const CSubMesh& island, const SMosaicArgs& args)
  {
    // A new segmenter for each run keeps the cache of one case out of the next.
    CQuasiDevelopable segmenter;
    CProgress progress;
    return segmenter.Do(island, progress, args.threshold, args.islandPolyNBMin, args.areaMinRatio, args.fitCones,
                        args.islandsNB, args.straighten, 10, "");
  }

  // Charts the cut edges leave: polygons connected across uncut edges.
  unsigned int ChartCount(const CSubMesh& island, const std::vector<unsigned int>& cut)
  {
    // Needs only the adjacency, so it fills a cache of its own. A slit that ends inside a chart
    // does not raise the count, because the polygons on its two sides still connect around its
    // end.
    CQuasiDevelopable segmenter;
    segmenter.SetCache().Update(island, "");
    const std::unordered_set<unsigned int> cutSet(cut.begin(), cut.end());
    const auto& cache = segmenter.GetCache();
    std::vector<unsigned int> component(island.GetPolysNB(), kNone);
    unsigned int count = 0;
    for (unsigned int start = 0; start < component.size(); ++start) {
      if (component[start] != kNone)
        continue;
      std::vector<unsigned int> stack{start};
      // Polygons are marked when pushed, not when popped, so none enters the stack twice.
      component[start] = count;
      while (!stack.empty()) {
        const unsigned int t = stack.back();
        stack.pop_back();
        for (std::size_t k = 0; k < cache.Neighbours[t].size(); ++k) {
          const unsigned int n = cache.Neighbours[t][k];
          // Neighbours and NeighbourEdges run in parallel: entry k of one is reached across the
          // edge at entry k of the other.
          if (component[n] == kNone && !cutSet.contains(cache.NeighbourEdges[t][k])) {
            component[n] = count;
            stack.push_back(n);
          }
        }
      }
      ++count;
    }
    return count;
  }

  CMultiMeshUV mesh;
};

// A bumpy grid: enough normal variation for many charts.
NFixtures::SFaceList BumpyGrid(unsigned int n)
{
  NFixtures::SFaceList grid = NFixtures::QuadGrid(n, n, 1.0);
  // Only z changes, within 0.8 either way, so the connectivity and the x and y spacing stay those
  // of the flat grid.
  for (CVector3& p : grid.points)
    p.z = 0.8 * std::sin(p.x * 1.3) * std::cos(p.y * 0.9);
  return grid;
}

TEST_F(QuasiDevelopableTest, CubeGivesSixChartsCutAlongItsTwelveEdges)
{
  const CSubMesh& island = Build(NFixtures::Cube());
  const struct
  {
    const char* name;
    SMosaicArgs args;
  } cases[] = {
    {"automatic count", {0.01, 1, -1.0, false, -1, false}},
    {"six wanted", {0.2, 1, -1.0, false, 6, false}},
    // Straightening would leave fewer than the six wanted charts: it is undone.
    {"six wanted, straightened", {0.2, 1, -1.0, false, 6, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned int> cut = Run(island, c.args);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_TRUE(std::is_sorted(cut.begin(), cut.end()));
    // The line that splits a quad into triangles lies inside a polygon and must not be cut.
    for (const unsigned int e : cut)
      EXPECT_FALSE(island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
    // Twelve edges alone could be the wrong twelve; six components show that each face is cut
    // free.
    EXPECT_EQ(ChartCount(island, cut), 6u);
  }
}

TEST_F(QuasiDevelopableTest, NoCutCases)
{
  const CSubMesh& island = Build(NFixtures::Cube());
  const struct
  {
    const char* name;
    SMosaicArgs args;
  } cases[] = {
    {"one wanted chart", {0.01, 1, -1.0, false, 1, true}},
    // Both keys absent: the minimum becomes the polygon count and the one chart takes everything.
    {"both keys absent", {0.01, -1, -1.0, false, -1, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Run(island, c.args).empty());
  }
}

// The normals of an upright tube are all perpendicular to its axis, so their dot product with the
// axis is 0: the proxy is the z axis with offset 0.
TEST_F(QuasiDevelopableTest, CylinderWithConesIsOneChartWithAZeroAngleProxy)
{
  const CSubMesh& island = Build(NFixtures::Cylinder(16, 4));
  SMosaicArgs cones{0.05, 1, -1.0, true, -1, false};
  EXPECT_TRUE(Run(island, cones).empty());

  // The same tube with planes only must be cut along its side.
  SMosaicArgs planes = cones;
  // Nothing else differs between the two runs, so the extra charts come from the plane fit alone.
  planes.fitCones = false;
  EXPECT_GT(ChartCount(island, Run(island, planes)), 1u);

  CQuasiDevelopable segmenter;
  // The proxy fit reads normals and areas from the cache, which must therefore be filled first.
  segmenter.SetCache().Update(island, "");
  std::vector<unsigned int> all(island.GetPolysNB());
  for (unsigned int t = 0; t < all.size(); ++t)
    all[t] = t;
  CChart chart(&segmenter);
  chart.ComputeProxy(segmenter.GetCache(), all, false);
  EXPECT_NEAR(chart.GetProxy().w, 0.0, 1e-9);
  // The axis may come out pointing up or down; both describe the same tube.
  EXPECT_NEAR(std::abs(chart.GetProxy().z), 1.0, 1e-9);
}

TEST(QuasiDevelopableFit, NewtonRecoversAConeAxis)
{
  const CVector3 axis = CVector3(0.3, -0.5, 0.81).Normalize();
  // The axis is not parallel to x, so the cross product is not zero; u, v and the axis are then
  // perpendicular unit vectors.
  const CVector3 u = axis.Cross(CVector3(1, 0, 0)).Normalize();
  const CVector3 v = axis.Cross(u);
  for (const double halfAngle : {0.2, 0.6, 1.1}) {
    SCOPED_TRACE(halfAngle);
    CQuasiDevelopable segmenter;
    // No mesh here: normals and areas are pushed by hand and must stay equally long, as both are
    // indexed by polygon.
    auto& cache = segmenter.SetCache();
    std::vector<unsigned int> polys;
    for (unsigned int k = 0; k < 24; ++k) {
      const double theta = 2.0 * M_PI * k / 24;
      // Each normal has dot product sin(halfAngle) with the axis, about 0.199 for 0.2, so the axis
      // with that offset fits all 24 without error.
      cache.Normals.push_back(axis * std::sin(halfAngle) +
                              (u * std::cos(theta) + v * std::sin(theta)) * std::cos(halfAngle));
      // Uneven weights from 1.0 to 3.3 must not shift the result, because the fit is exact.
      cache.Areas.push_back(1.0 + 0.1 * k);
      polys.push_back(k);
    }
    CChart chart(&segmenter);
    chart.ComputeProxy(cache, polys, false);
    const CVector4 proxy = chart.GetProxy();
    // Negating axis and offset together gives the same cone, so the sign is settled by the offset
    // before comparing.
    const double sign = proxy.w >= 0.0 ? 1.0 : -1.0;
    EXPECT_NEAR(proxy.x * sign, axis.x, 1e-6);
    EXPECT_NEAR(proxy.y * sign, axis.y, 1e-6);
    EXPECT_NEAR(proxy.z * sign, axis.z, 1e-6);
    EXPECT_NEAR(proxy.w * sign, std::sin(halfAngle), 1e-6);
    EXPECT_LT(CChart::E(cache, polys, proxy), 1e-12);

    // A plane fit is unit length with offset 1, so no unit normal fits worse than 1.
    chart.ComputeProxy(cache, polys, true);
    EXPECT_NEAR(CVector3(chart.GetProxy().x, chart.GetProxy().y, chart.GetProxy().z).Norm(), 1.0, 1e-12);
    EXPECT_EQ(chart.GetProxy().w, 1.0);
    for (const CVector3& n : cache.Normals)
      EXPECT_LE(chart.F(n), 1.0);
  }
}

// Compares the derivatives the Newton fit relies on with central differences, which catches a
// wrong sign or factor that a converging fit could hide.
TEST(QuasiDevelopableFit, GradientAndHessianMatchFiniteDifferences)
{
  CQuasiDevelopable segmenter;
  auto& cache = segmenter.SetCache();
  cache.Normals = {CVector3(0, 0, 1), CVector3(0.6, 0, 0.8), CVector3(0, -0.6, 0.8)};
  cache.Areas = {1.0, 2.0, 0.5};
  const std::vector<unsigned int> polys{0, 1, 2};
  const CVector4 at(0.2, -0.4, 0.9, 0.3);
  const double h = 1e-6;
  const CVector4 g = CChart::GradientE(cache, polys, at);
  const CMatrix4 hessian = CChart::HessianE(cache, polys, at);
  for (unsigned int i = 0; i < 4; ++i) {
    CVector4 step;
    // Moves one component at a time, which relies on a new CVector4 starting at zero.
    step[i] = h;
    const double numeric = (CChart::E(cache, polys, at + step) - CChart::E(cache, polys, at - step)) / (2 * h);
    EXPECT_NEAR(g[i], numeric, 1e-6);
    // Differences the gradient rather than the error twice: dividing by h squared, 1e-12, would
    // drown the result in rounding.
    const CVector4 dg = (CChart::GradientE(cache, polys, at + step) - CChart::GradientE(cache, polys, at - step)) /
                        (2 * h);
    // Moving component i changes every gradient component j, which gives column i of the matrix.
    for (unsigned int j = 0; j < 4; ++j)
      EXPECT_NEAR(hessian(j, i), dg[j], 1e-5);
  }
}

TEST_F(QuasiDevelopableTest, ChartBookkeeping)
{
  const CSubMesh& island = Build(NFixtures::QuadGrid(3, 1));
  CQuasiDevelopable segmenter;
  segmenter.SetCache().Update(island, "");
  std::vector<unsigned int> map{0, 0, 1};
  std::vector<CChart> charts(2, CChart(&segmenter));
  // RefPolySubID adds to the chart's list and area but is not given the map, so the map above is
  // written to match by hand.
  charts[0].RefPolySubID(0);
  charts[0].RefPolySubID(1);
  charts[1].RefPolySubID(2);
  EXPECT_DOUBLE_EQ(charts[0].GetArea(), 2.0);
  EXPECT_TRUE(segmenter.TestPolySubIDToChartIDs(charts, map));

  EXPECT_EQ(segmenter.FindAdjChartIDs(charts[0], map), std::vector<unsigned int>{1});
  // A chart cannot be merged into itself.
  EXPECT_THROW(segmenter.MergeChart(charts, map, 1, 1), CCodeEx);

  // The first index receives the second: chart 0 empties into chart 1, giving area 1 + 2 = 3. The
  // emptied chart keeps its place, so indices stay valid.
  segmenter.MergeChart(charts, map, 1, 0);
  EXPECT_EQ(map, (std::vector<unsigned int>{1, 1, 1}));
  EXPECT_EQ(charts[0].PolySubIDsNB(), 0u);
  EXPECT_DOUBLE_EQ(charts[1].GetArea(), 3.0);

  // Taking chart 0 out moves the later charts down by one, so the map's 1 becomes 0.
  segmenter.RemoveChart(charts, map, 0, true);
  EXPECT_EQ(map, (std::vector<unsigned int>{0, 0, 0}));
  // This chart still holds polygons, and they go back to having no chart.
  segmenter.RemoveChart(charts, map, 0, false);
  EXPECT_EQ(map, (std::vector<unsigned int>{kNone, kNone, kNone}));
  EXPECT_TRUE(charts.empty());

  // Holes: the start polygon first, then in the order they are taken off the stack.
  const std::vector<std::vector<unsigned int>> holes = segmenter.FindHoles({kNone, 0, kNone}, 7);
  // Polygons 0 and 2 are both free, but polygon 1 lies between them, so they form two holes.
  ASSERT_EQ(holes.size(), 2u);
  EXPECT_EQ(holes[0], std::vector<unsigned int>{0});
  EXPECT_EQ(holes[1], std::vector<unsigned int>{2});
}

TEST(QuasiDevelopableLoop, BreakTestCatchesTwoStateOscillation)
{
  const std::vector<unsigned int> a(100, 0);
  std::vector<unsigned int> b(100, 0);
  for (unsigned int k = 0; k < 40; ++k)
    b[k] = 1;
  double ratio = 0.0;
  // 40 of 100 entries differ from the second map, a ratio of 0.4 and well above 0.05, and the
  // third map differs as well: the loop goes on.
  EXPECT_FALSE(CQuasiDevelopable::BreakLoopTest(a, b, b, 0.05, ratio));
  EXPECT_DOUBLE_EQ(ratio, 0.4);
  // The third map equals the first, so the loop is swinging between two states and has to stop
  // although the ratio is still 0.4.
  EXPECT_TRUE(CQuasiDevelopable::BreakLoopTest(a, b, a, 0.05, ratio));
  EXPECT_DOUBLE_EQ(ratio, 0.4);
}

TEST_F(QuasiDevelopableTest, SeedIsTheBestFittingPolygonNearTheMiddle)
{
  const CSubMesh& island = Build(NFixtures::QuadGrid(5, 1));
  CQuasiDevelopable segmenter;
  segmenter.SetCache().Update(island, "");
  CChart chart(&segmenter);
  for (unsigned int t = 0; t < 5; ++t)
    chart.RefPolySubID(t);
  // Set by hand so that the seed choice is tested without a fit before it.
  chart.SetProxy(CVector4(0, 0, 1, 1));
  // Every polygon fits alike and there are fewer than ten: the middle one wins.
  chart.UpdateSeed();
  EXPECT_EQ(chart.GetSeedPolySubID(), 2u);
  // Choosing a seed may reorder the chart's list but must not lose or repeat a polygon.
  EXPECT_EQ(chart.PolySubIDsNB(), 5u);
}

TEST_F(QuasiDevelopableTest, HoleWithoutAnyAssignedNeighbourEnds)
{
  const CSubMesh& island = Build(NFixtures::QuadGrid(2, 2));
  CQuasiDevelopable segmenter;
  segmenter.SetCache().Update(island, "");
  std::vector<CChart> charts(1, CChart(&segmenter));
  std::vector<unsigned int> map(4, kNone);
  // No neighbour has a chart to offer, so the fill has to give up and leave the map alone instead
  // of looping forever.
  segmenter.FillHoleWithAdjacentCharts({0, 1, 2, 3}, charts, map);
  EXPECT_EQ(map, std::vector<unsigned int>(4, kNone));

  charts[0].RefPolySubID(0);
  map[0] = 0;
  // The polygon diagonal to polygon 0 shares no edge with it, so it can only be filled after one
  // of the two between them.
  segmenter.FillHoleWithAdjacentCharts({1, 2, 3}, charts, map);
  EXPECT_EQ(map, std::vector<unsigned int>(4, 0));
  EXPECT_EQ(charts[0].PolySubIDsNB(), 4u);
}

// The merge as first written: after every merge the chart's whole adjacency is scanned again.
void MergeChartsByRescan(CQuasiDevelopable& segmenter, std::vector<CChart>& charts, std::vector<unsigned int>& map,
                         double threshold)
{
  const auto& cache = segmenter.GetCache();
  for (unsigned int i = 0; i < charts.size(); ++i) {
    bool merged = true;
    while (merged) {
      merged = false;
      // The list of neighbours is out of date once a merge happens, hence the break below and the
      // new scan.
      for (const unsigned int c : segmenter.FindAdjChartIDs(charts[i], map)) {
        bool fits = true;
        // Every polygon of the neighbour must fit chart i. Protection scales the error down: 0.04
        // at protection 0.5 counts as 0.02.
        for (const unsigned int t : charts[c].GetPolySubIDs())
          fits = fits && (1.0 - cache.Protect[t]) * charts[i].F(cache.Normals[t]) <= threshold;
        if (charts[c].PolySubIDsNB() == 0 || fits) {
          segmenter.MergeChart(charts, map, i, c);
          merged = true;
          break;
        }
      }
    }
  }
}

// Checks MergeCharts against the simple version above, from one chart per polygon. Merge order
// matters because each merge changes which neighbours come next.
TEST_F(QuasiDevelopableTest, MergeKeepsTheOrderOfAFullRescan)
{
  const CSubMesh& island = Build(BumpyGrid(14));
  for (const double threshold : {0.002, 0.01, 0.05}) {
    SCOPED_TRACE(threshold);
    CQuasiDevelopable segmenter;
    segmenter.SetCache().Update(island, "");
    const unsigned int polyCount = island.GetPolysNB();
    std::vector<CChart> charts;
    std::vector<unsigned int> map(polyCount);
    for (unsigned int t = 0; t < polyCount; ++t) {
      charts.emplace_back(&segmenter).RefPolySubID(t);
      charts.back().UpdateProxy(false);
      map[t] = t;
    }
    // Copied before either merge runs, so both start from the same charts and map.
    std::vector<CChart> expected = charts;
    std::vector<unsigned int> expectedMap = map;
    MergeChartsByRescan(segmenter, expected, expectedMap, threshold);

    segmenter.MergeCharts(island, charts, map, threshold, false, 0xFFFFFFFFu);
    // The fast merge also drops the emptied charts: compare the polygon lists in order.
    std::vector<std::vector<unsigned int>> expectedLists;
    for (const CChart& chart : expected)
      if (chart.PolySubIDsNB() > 0)
        expectedLists.push_back(chart.GetPolySubIDs());
    ASSERT_EQ(charts.size(), expectedLists.size());
    // Makes sure something merged; otherwise the comparison would pass without testing anything.
    EXPECT_LT(charts.size(), polyCount);
    for (std::size_t k = 0; k < charts.size(); ++k) {
      std::vector<unsigned int> got = charts[k].GetPolySubIDs();
      std::vector<unsigned int> want = expectedLists[k];
      // The refit may move another polygon to the front as seed; the membership must agree.
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
    }
    // Dropping emptied charts renumbers the rest, so the map must have been rewritten to match.
    EXPECT_TRUE(segmenter.TestPolySubIDToChartIDs(charts, map));
  }
}

TEST_F(QuasiDevelopableTest, SegmentsABumpyGridIntoConsistentCharts)
{
  const CSubMesh& island = Build(BumpyGrid(16));
  for (const bool straighten : {false, true}) {
    SCOPED_TRACE(straighten);
    const std::vector<unsigned int> cut = Run(island, {0.002, 4, -1.0, false, -1, straighten});
    EXPECT_FALSE(cut.empty());
    const unsigned int charts = ChartCount(island, cut);
    EXPECT_GT(charts, 1u);
    // The minimum of 4 polygons per chart keeps the count low: 256 polygons must give fewer than
    // 64 charts.
    EXPECT_LT(charts, island.GetPolysNB() / 4);
    // A border edge has one triangle and separates nothing, so it must not appear in the cut.
    for (const unsigned int e : cut)
      EXPECT_EQ(island.GetEdge(e).GetTrisNB(), 2u);
  }
}

TEST_F(QuasiDevelopableTest, ProtectValuesOfTheWrongLengthAreRefused)
{
  Build(NFixtures::QuadGrid(2, 2));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Two values match neither the 4 polygons nor the 9 vertices of the grid.
  island.Add("Protect", CRef(std::vector<double>{0.5, 0.5}, VP_NONE));
  CQuasiDevelopable segmenter;
  EXPECT_THROW(segmenter.SetCache().Update(island, "Protect"), CEx);

  // One value per vertex is accepted and turned into one per polygon: nine times 0.25 becomes four
  // times 0.25.
  island.Add("Protect2", CRef(std::vector<double>(island.GetVertsNB(), 0.25), VP_NONE));
  segmenter.SetCache().Update(island, "Protect2");
  EXPECT_EQ(segmenter.GetCache().Protect, std::vector<double>(4, 0.25));
}

}  // namespace
}
