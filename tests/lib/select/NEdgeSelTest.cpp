#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CSymPlane.h"
#include "lib/islands/CDataSelect.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/CTaskSelect.h"
#include "lib/select/NEdgeSel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

constexpr unsigned int kGrid = 8;

CRef On() { return CRef(true); }
CRef Text(const char* text) { return CRef(std::string(text)); }

// An edge named by its two end points.
using SEdge = std::pair<unsigned int, unsigned int>;

// A table value holding the given entries ("Loop" with "MaxNum", ...).
CRef Table(std::vector<SParam> entries)
{
  CRef table(VT_TABLE);
  for (const SParam& entry : entries)
    table->Add(entry.first, entry.second);
  return table;
}

// Point (i, j) of a grid with nx quads per row.
unsigned int At(unsigned int nx, unsigned int i, unsigned int j) { return j * (nx + 1) + i; }

// The edges of row j of a grid with nx quads per row, from column i0 to i1.
std::set<SEdge> Row(unsigned int nx, unsigned int j, unsigned int i0, unsigned int i1)
{
  std::set<SEdge> out;
  for (unsigned int i = i0; i < i1; ++i)
    out.insert({At(nx, i, j), At(nx, i + 1, j)});
  return out;
}

// An 8 x 2 grid whose rows bend by 30 degrees at x = 4.
F::SFaceList BentGrid()
{
  F::SFaceList faces = F::QuadGrid(kGrid, 2);
  const double turn = M_PI / 6.0;
  for (CVector3& p : faces.points)
    if (p.x > 4.0) {
      const double along = p.x - 4.0;
      p = CVector3(4.0 + along * std::cos(turn), p.y + along * std::sin(turn), 0.0);
    }
  return faces;
}

class NEdgeSelTest : public CSelectLibraryTest
{
protected:
  void SetUp() override { Load(F::QuadGrid(kGrid, kGrid)); }
  unsigned int Edge(const SEdge& ends) { return Mesh().FindEdgeID(ends.first, ends.second); }
  std::vector<int> Ids(const std::set<SEdge>& edges)
  {
    std::vector<int> ids;
    for (const SEdge& ends : edges)
      ids.push_back(int(Edge(ends)));
    return ids;
  }
  std::set<SEdge> EdgesOf(unsigned int bits)
  {
    std::set<SEdge> out;
    for (const unsigned int e : EdgesWith(Mesh(), bits)) {
      const CEdgeUV& edge = Mesh().GetEdge(e);
      out.insert({std::min(edge.GetVertID(0), edge.GetVertID(1)), std::max(edge.GetVertID(0), edge.GetVertID(1))});
    }
    return out;
  }
  void Edges(std::vector<SParam> entries)
  {
    CRef params(VT_TABLE);
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  void SelectOnly(const std::set<SEdge>& edges)
  {
    Edges({{"List", On()}, {"IDs", Ints(Ids(edges))}, {"Select", On()}, {"ResetBefore", On()}});
  }
  // The candidates of a request, seen as the highlight it leaves without an operation.
  std::set<SEdge> Candidates(std::vector<SParam> entries)
  {
    entries.push_back({"Highlight", On()});
    Edges(entries);
    return EdgesOf(CEdgeUV::PROPERTY_HIGHLIGHTED);
  }
  int SelectAnchor() { return Mesh().GetAs<CDataSelect>("DataSelect").GetSelectAnchor(); }
};

}

// Loops along grid lines: limits, turns, closing and the selection as a stop.
TEST_F(NEdgeSelTest, LoopsFollowTheLineUntilTheirLimits)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    std::set<SEdge> before;
    SEdge start;
    CRef loop;
    std::vector<SParam> more;
    std::set<SEdge> expected;
  };
  const F::SFaceList grid = F::QuadGrid(kGrid, kGrid);
  const F::SFaceList bent = BentGrid();
  const F::SFaceList tube = F::Cylinder(8, 2);
  const std::set<SEdge> ring = [] {
    std::set<SEdge> out;
    for (unsigned int i = 0; i < 8; ++i)
      out.insert({std::min(8 + i, 8 + (i + 1) % 8), std::max(8 + i, 8 + (i + 1) % 8)});
    return out;
  }();
  const std::vector<SCase> cases = {
    {"no limit", grid, {}, {At(kGrid, 3, 4), At(kGrid, 4, 4)}, Table({}), {}, Row(kGrid, 4, 0, kGrid)},
    {"max num 0", grid, {}, {At(kGrid, 3, 4), At(kGrid, 4, 4)}, Table({{"MaxNum", CRef(0)}}), {}, Row(kGrid, 4, 3, 4)},
    {"max num 2", grid, {}, {At(kGrid, 3, 4), At(kGrid, 4, 4)}, Table({{"MaxNum", CRef(2)}}), {}, Row(kGrid, 4, 1, 6)},
    {"stop at selection", grid, Row(kGrid, 4, 6, 7), {At(kGrid, 3, 4), At(kGrid, 4, 4)},
     Table({{"StopAtSelection", On()}}), {}, Row(kGrid, 4, 0, 6)},
    {"10 degrees stops at a 30 degree bend", bent, {}, {At(kGrid, 1, 1), At(kGrid, 2, 1)},
     Table({{"MaxAngle", CRef(10.0)}}), {}, Row(kGrid, 1, 0, 4)},
    {"40 degrees passes it", bent, {}, {At(kGrid, 1, 1), At(kGrid, 2, 1)}, Table({{"MaxAngle", CRef(40.0)}}), {},
     Row(kGrid, 1, 0, kGrid)},
    {"by geometry in 3D", bent, {}, {At(kGrid, 1, 1), At(kGrid, 2, 1)},
     Table({{"MaxAngle", CRef(10.0)}, {"GeometryBased", On()}}), {{"XYZSpace", On()}}, Row(kGrid, 1, 0, 4)},
    {"closed ring, each edge once", tube, {}, {8, 9}, Table({}), {}, ring},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    SelectOnly(c.before);
    std::vector<SParam> entries = {{"Loop", c.loop}, {"IDs", Ints({int(Edge(c.start))})}};
    entries.insert(entries.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Candidates(entries), c.expected);
  }
}

// The loop of the walk itself: ids come once, an id past the end gives nothing.
TEST_F(NEdgeSelTest, EdgeLoopOnItsOwn)
{
  CTaskSelectParams params(VP_ADDDEFAULT);
  const std::vector<unsigned int> loop =
    CTaskSelect::EdgeLoop(Mesh(), params, Edge({At(kGrid, 0, 2), At(kGrid, 0, 3)}), CEdgeUV::PROPERTY_SELECTED);
  EXPECT_EQ(loop.size(), kGrid);
  EXPECT_EQ(std::set<unsigned int>(loop.begin(), loop.end()).size(), kGrid);
  EXPECT_TRUE(CTaskSelect::EdgeLoop(Mesh(), params, Mesh().GetEdgesNB(), CEdgeUV::PROPERTY_SELECTED).empty());
}

// Rings across quads: both sides of a strip without the start edge, a closing ring with it, and
// nothing without a start edge.
TEST_F(NEdgeSelTest, ParallelsRunAcrossQuads)
{
  Load(F::QuadStrip(6));
  auto rung = [](unsigned int i) { return SEdge{2 * i, 2 * i + 1}; };
  std::set<SEdge> rungs;
  for (const unsigned int i : {0u, 1u, 2u, 4u, 5u, 6u})
    rungs.insert(rung(i));
  EXPECT_EQ(Candidates({{"Parallel", On()}, {"IDs", Ints({int(Edge(rung(3)))})}}), rungs);
  EXPECT_TRUE(Candidates({{"Parallel", On()}}).empty());
  SelectOnly({rung(3)});
  EXPECT_EQ(Candidates({{"Parallel", On()}, {"Selected", On()}}), rungs);

  Load(F::Cylinder(8, 2));
  std::set<SEdge> around;
  for (unsigned int i = 0; i < 8; ++i)
    around.insert({8 + i, 16 + i});
  EXPECT_EQ(Candidates({{"Parallel", On()}, {"IDs", Ints({int(Edge({8, 16}))})}}), around);
}

// A path without a start runs from the edge clicked before; its end becomes the next start.
TEST_F(NEdgeSelTest, ShortestPathStartsFromThePreviousClick)
{
  const SEdge first{At(kGrid, 1, 4), At(kGrid, 2, 4)};
  const SEdge second{At(kGrid, 6, 4), At(kGrid, 7, 4)};
  const SEdge third{At(kGrid, 6, 6), At(kGrid, 7, 6)};
  Edges({{"List", On()}, {"IDs", Ints({int(Edge(first))})}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_EQ(SelectAnchor(), int(Edge(first)));
  Edges({{"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.EndID", CRef(int(Edge(second)))}, {"Select", On()}});
  EXPECT_EQ(EdgesOf(CEdgeUV::PROPERTY_SELECTED), Row(kGrid, 4, 1, 7));
  EXPECT_EQ(SelectAnchor(), int(Edge(second)));
  // An explicit -1 is the anchor as well; the path joins the two rows.
  Edges({{"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.StartID", CRef(-1)}, {"ShortestPath.EndID", CRef(int(Edge(third)))},
         {"Select", On()}, {"ResetBefore", On()}});
  const std::set<SEdge> path = EdgesOf(CEdgeUV::PROPERTY_SELECTED);
  EXPECT_TRUE(path.contains(second));
  EXPECT_TRUE(path.contains(third));
  EXPECT_LE(path.size(), 5u);
  EXPECT_EQ(SelectAnchor(), int(Edge(third)));
  // Undo brings the anchor back.
  Undo();
  EXPECT_EQ(SelectAnchor(), int(Edge(second)));
}

// Between two border edges the path keeps to the border.
TEST_F(NEdgeSelTest, BorderToBorderPathFollowsTheBorder)
{
  const SEdge bottom{At(kGrid, 2, 0), At(kGrid, 3, 0)};
  const SEdge side{At(kGrid, kGrid, 2), At(kGrid, kGrid, 3)};
  CTaskSelectParams params(VP_ADDDEFAULT);
  const std::vector<unsigned int> path = CTaskSelect::PathFinder(Mesh(), params, Edge(side), Edge(bottom));
  ASSERT_GT(path.size(), 2u);
  for (const unsigned int e : path)
    EXPECT_TRUE(Mesh().GetEdge(e).IsFrontier()) << e;
}

// The other sources of the edge mode, each from a known selection.
TEST_F(NEdgeSelTest, SourcesGiveTheirEdges)
{
  const std::set<SEdge> chain = Row(kGrid, 4, 0, 6);
  std::set<SEdge> branched = chain;
  branched.insert({At(kGrid, 3, 4), At(kGrid, 3, 5)});
  branched.insert({At(kGrid, 3, 5), At(kGrid, 3, 6)});
  std::set<SEdge> border;
  for (const unsigned int j : {0u, kGrid}) {
    const std::set<SEdge> row = Row(kGrid, j, 0, kGrid);
    border.insert(row.begin(), row.end());
  }
  for (const unsigned int i : {0u, kGrid})
    for (unsigned int j = 0; j < kGrid; ++j)
      border.insert({At(kGrid, i, j), At(kGrid, i, j + 1)});
  struct SCase
  {
    const char* name;
    std::set<SEdge> before;
    std::vector<SParam> entries;
    std::set<SEdge> expected;
  };
  const std::vector<SCase> cases = {
    {"arc up to the branching vertex", branched,
     {{"Arc", CRef(VT_TABLE)}, {"IDs", Ints({int(Edge({At(kGrid, 4, 4), At(kGrid, 5, 4)}))})}}, Row(kGrid, 4, 3, 6)},
    {"arc of an unbranched chain", chain, {{"Arc", CRef(VT_TABLE)}, {"IDs", Ints({int(Edge({At(kGrid, 0, 4), At(kGrid, 1, 4)}))})}},
     chain},
    {"grow continues straight", Row(kGrid, 4, 3, 4), {{"Grow", On()}},
     {{At(kGrid, 2, 4), At(kGrid, 3, 4)}, {At(kGrid, 4, 4), At(kGrid, 5, 4)}}},
    {"ungrow takes the ends", Row(kGrid, 4, 2, 5), {{"UnGrow", On()}},
     {{At(kGrid, 2, 4), At(kGrid, 3, 4)}, {At(kGrid, 4, 4), At(kGrid, 5, 4)}}},
    {"border", {}, {{"Border", On()}}, border},
    {"conversion from nothing selected", {}, {{"Convert", CRef(VT_TABLE)}, {"Convert.Source", Text("Polygon")}}, {}},
    {"conversion from an unknown kind", {}, {{"Convert", CRef(VT_TABLE)}, {"Convert.Source", Text("Island")}}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SelectOnly(c.before);
    EXPECT_EQ(Candidates(c.entries), c.expected);
  }
}

// The outline of a selected polygon.
TEST_F(NEdgeSelTest, PolygonSelectionConvertsToItsOutline)
{
  const unsigned int polyID = 3 * kGrid + 3;
  CPolyUV& poly = Mesh().GetPoly(polyID);
  poly.SetProperty(CTriUV::PROPERTY_SELECTED);
  const std::set<SEdge> outline = {{At(kGrid, 3, 3), At(kGrid, 4, 3)},
                                   {At(kGrid, 3, 4), At(kGrid, 4, 4)},
                                   {At(kGrid, 3, 3), At(kGrid, 3, 4)},
                                   {At(kGrid, 4, 3), At(kGrid, 4, 4)}};
  EXPECT_EQ(Candidates({{"Convert", CRef(VT_TABLE)}, {"Convert.Source", Text("Polygon")}}), outline);
}

// A region across the middle of a long edge takes it only with "Crossing"; on a cube seen from
// above, ray casting drops the edges whose ends are both hidden.
TEST_F(NEdgeSelTest, RegionCrossingAndRayCasting)
{
  auto lookDown = [](double cx, double cy, double h, std::vector<SParam> more) {
    std::vector<SParam> entries = {
      {"PyramidalFrustum.Section",
       CRef(std::vector<double>{cx - h, cy - h, 5, cx + h, cy - h, 5, cx + h, cy + h, 5, cx - h, cy + h, 5})},
      {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
      {"PyramidalFrustum.Apex", CRef(CVector3(cx, cy, 10))},
      {"PyramidalFrustum.Height", CRef(100.0)},
      {"XYZSpace", On()}};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  Load(F::QuadStrip(1, 10.0));
  const std::set<SEdge> bottom = {{0, 2}};
  EXPECT_EQ(Candidates(lookDown(5.0, 0.0, 1.0, {{"PyramidalFrustum.Crossing", On()}})), bottom);
  EXPECT_TRUE(Candidates(lookDown(5.0, 0.0, 1.0, {})).empty());

  Load(F::Cube());
  std::set<SEdge> all;
  std::set<SEdge> front;
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e) {
    const CEdgeUV& edge = Mesh().GetEdge(e);
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    const SEdge ends{std::min(edge.GetVertID(0), edge.GetVertID(1)), std::max(edge.GetVertID(0), edge.GetVertID(1))};
    all.insert(ends);
    // Points 4 to 7 are the top face, seen from above.
    if (ends.second >= 4)
      front.insert(ends);
  }
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(Candidates(lookDown(0.5, 0.5, 2.0, {})), all);
  EXPECT_EQ(Candidates(lookDown(0.5, 0.5, 2.0, {{"Raycast", On()}})), front);
}

// Walks started from an id past the last edge give nothing.
TEST_F(NEdgeSelTest, WalksOnTheirOwnSkipBadIds)
{
  std::unordered_set<unsigned int> ring;
  CTaskSelect::GetParallels(Mesh(), Mesh().GetEdgesNB(), ring);
  EXPECT_TRUE(ring.empty());
  CTaskSelectParams params(VP_ADDDEFAULT);
  EXPECT_TRUE(CTaskSelect::EdgeArc(Mesh(), params, Mesh().GetEdgesNB(), CEdgeUV::PROPERTY_SELECTED).empty());
}

// Selecting an edge marks its mirror; deselecting it clears the mark.
TEST_F(NEdgeSelTest, MirrorsOfSelectedEdgesAreMarked)
{
  CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
  plane.SetVector3D("Point") = CVector3(4, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetDouble("Threshold") = 0.01;
  plane.SetBool("Enabled") = true;
  const SEdge left{At(kGrid, 0, 1), At(kGrid, 1, 1)};
  const SEdge right{At(kGrid, 7, 1), At(kGrid, 8, 1)};
  SelectOnly({left});
  EXPECT_EQ(EdgesOf(CEdgeUV::PROPERTY_MIRROR_SELECTED), (std::set<SEdge>{right}));
  Edges({{"List", On()}, {"IDs", Ints({int(Edge(left))})}, {"DeSelect", On()}});
  EXPECT_TRUE(EdgesOf(CEdgeUV::PROPERTY_MIRROR_SELECTED).empty());
}
