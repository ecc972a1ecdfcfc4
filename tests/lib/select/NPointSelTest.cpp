/*
 * Checks vertex selection in two ways: through complete selection requests run on a loaded mesh,
 * and through direct calls to the static helpers of CTaskSelect. The request tests put the mesh
 * into a known selection, run one request and read the vertex property bits back as a set of ids.
 * The helper tests at the end build their own mesh and compare distances, converted ids and
 * filtered lists. Expected ids follow from the row by row numbering of the grid points, so they
 * hold only for the grid size set here.
 */
#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CSymPlane.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/CTaskSelect.h"
#include "lib/select/NPointSel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

// A grid of 4 x 4 quads has 25 points, ids 0 to 24, and 16 polygons, ids 0 to 15. Several cases
// use plain ids such as 12 for the centre point (2, 2), so changing the size means revising them.
constexpr unsigned int kGrid = 4;

CRef On() { return CRef(true); }
CRef Text(const char* text) { return CRef(std::string(text)); }

// Point (i, j) of a kGrid x kGrid quad grid.
unsigned int At(unsigned int i, unsigned int j) { return j * (kGrid + 1) + i; }

std::set<unsigned int> VertsWith(const CMultiMeshUV& mesh, unsigned int bits)
{
  std::set<unsigned int> out;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    if (mesh.GetVert(v).HasProperty(bits))
      out.insert(v);
  return out;
}

// A frustum looking down the z axis from (cx, cy, 10) through a square of half size h at z = 5.
std::vector<SParam> LookDown(double cx, double cy, double h)
{
  // The apex lies 5 above the section, so the view widens to 2h at z = 0. With h = 2 the half size
  // is 3.6 at z = 1 and 4 at z = 0. The corners run counterclockwise seen from above, while the
  // normal points down, along the view.
  return {{"PyramidalFrustum.Section",
           CRef(std::vector<double>{cx - h, cy - h, 5, cx + h, cy - h, 5, cx + h, cy + h, 5, cx - h, cy + h, 5})},
          {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
          {"PyramidalFrustum.Apex", CRef(CVector3(cx, cy, 10))},
          {"PyramidalFrustum.Height", CRef(100.0)}};
}

// Vertex requests on top of the shared library fixture. A test that needs another mesh calls Load
// again, which replaces the grid from SetUp.
class NPointSelTest : public CSelectLibraryTest
{
protected:
  void SetUp() override { Load(F::QuadGrid(kGrid, kGrid)); }
  // Runs a vertex selection with the given entries.
  void Verts(std::vector<SParam> entries)
  {
    CRef params(VT_TABLE);
    // Every request of this fixture carries the primitive type, so the cases list only their
    // source, operation and resets.
    params->Add("PrimType", Text("Vertex"));
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  void SelectOnly(const std::vector<int>& ids)
  {
    // The reset comes before the listing, so an empty list leaves nothing selected. The case loops
    // use that to start from a clean state.
    Verts({{"List", On()}, {"IDs", Ints(ids)}, {"Select", On()}, {"ResetBefore", On()}});
  }
  std::set<unsigned int> Selected() { return VertsWith(Mesh(), CVertexUV::PROPERTY_SELECTED); }
};

}

// Each source of the vertex mode on a 4 x 4 grid, from a known selection.
TEST_F(NPointSelTest, SourcesGiveTheirVertices)
{
  // The 16 outer points of the 25; the 9 inner ones stay out.
  const std::set<unsigned int> border = [] {
    std::set<unsigned int> out;
    for (unsigned int j = 0; j <= kGrid; ++j)
      for (unsigned int i = 0; i <= kGrid; ++i)
        if (i == 0 || j == 0 || i == kGrid || j == kGrid)
          out.insert(At(i, j));
    return out;
  }();
  // The 3 x 3 points around the centre. Only (2, 2) has all its neighbours inside the block, so
  // "UnGrow" offers the other eight as candidates and "DeSelect" leaves the centre alone.
  const std::vector<int> block = {int(At(1, 1)), int(At(2, 1)), int(At(3, 1)), int(At(1, 2)), int(At(2, 2)),
                                  int(At(3, 2)), int(At(1, 3)), int(At(2, 3)), int(At(3, 3))};
  struct SCase
  {
    const char* name;
    // Selected before the request runs. The two "ResetBeforeIfUnselected" cases both start from
    // vertex 0: a list beginning with 0 keeps the selection, one beginning with the unselected 5
    // drops it.
    std::vector<int> before;
    std::vector<SParam> entries;
    std::set<unsigned int> expected;
  };
  const std::vector<SCase> cases = {
    {"list", {}, {{"List", On()}, {"IDs", Ints({0, 6})}, {"Select", On()}}, {0, 6}},
    {"reset if unselected keeps a selection started on a selected vertex",
     {0},
     {{"List", On()}, {"IDs", Ints({0, 1})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}},
     {0, 1}},
    {"reset if unselected clears it otherwise",
     {0},
     {{"List", On()}, {"IDs", Ints({5, 1})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}},
     {1, 5}},
    {"mirror of all flips every vertex", {0, 1}, {{"All", On()}, {"Mirror", On()}}, [] {
       // Vertices 0 and 1 start selected and go off, the other 23 come on: ids 2 to 24.
       std::set<unsigned int> out;
       for (unsigned int v = 2; v < (kGrid + 1) * (kGrid + 1); ++v)
         out.insert(v);
       return out;
     }()},
    {"path with equal ends",
     {},
     {{"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.StartID", CRef(12)}, {"ShortestPath.EndID", CRef(12)}, {"Select", On()}},
     {12}},
    {"path without start gives its end",
     {},
     {{"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.EndID", CRef(7)}, {"Select", On()}},
     {7}},
    {"path along the bottom row",
     {},
     {{"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.StartID", CRef(0)}, {"ShortestPath.EndID", CRef(int(kGrid))}, {"Select", On()}},
     {0, 1, 2, 3, 4}},
    {"ungrow takes the outer layer", block, {{"UnGrow", On()}, {"DeSelect", On()}}, {At(2, 2)}},
    {"border", {}, {{"Border", On()}, {"Select", On()}}, border},
    {"selected islands only, none selected", {}, {{"All", On()}, {"Select", On()}, {"FilterIslandSelected", On()}}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This sets the whole selection anew, so no case depends on the result of the one before it.
    SelectOnly(c.before);
    Verts(c.entries);
    EXPECT_EQ(Selected(), c.expected);
  }
}

// Grow adds every neighbour across an edge, diagonals included; nothing farther.
TEST_F(NPointSelTest, GrowReachesOneEdgeFar)
{
  SelectOnly({int(At(2, 2))});
  Verts({{"Grow", On()}, {"Select", On()}});
  const std::set<unsigned int> grown = Selected();
  for (const unsigned int v : {At(2, 2), At(1, 2), At(3, 2), At(2, 1), At(2, 3)})
    EXPECT_TRUE(grown.contains(v)) << v;
  // One for the vertex itself and one for each edge at it. The number of diagonals meeting there
  // depends on how the quads are split, so the count is read from the mesh.
  EXPECT_EQ(grown.size(), 1 + Mesh().GetVert(At(2, 2)).GetEdgesNB());
}

// The highlight moves onto the candidates; "Highlighted" selects what was highlighted and takes
// the highlight off.
TEST_F(NPointSelTest, HighlightedVerticesBecomeSelected)
{
  Verts({{"List", On()}, {"IDs", Ints({3, 8})}, {"Highlight", On()}});
  EXPECT_EQ(VertsWith(Mesh(), CVertexUV::PROPERTY_HIGHLIGHTED), (std::set<unsigned int>{3, 8}));
  // A request with "Highlight" and no "Select" changes only the highlight.
  EXPECT_TRUE(Selected().empty());
  Verts({{"Highlighted", On()}, {"Select", On()}, {"KeepHighlighted", On()}});
  EXPECT_EQ(Selected(), (std::set<unsigned int>{3, 8}));
  // The highlight is expected to be gone although the request had "KeepHighlighted" on.
  EXPECT_TRUE(VertsWith(Mesh(), CVertexUV::PROPERTY_HIGHLIGHTED).empty());
}

// Group sources select both ends of the edges between groups; per-polygon data that is short or
// names polygons outside the mesh is read safely.
TEST_F(NPointSelTest, GroupBoundariesGiveTheirVertices)
{
  Mesh().Add("PolyGroups", CRef(VT_TABLE));
  // Only 0 names a polygon of the 16. Its edges to polygons 1 and 4 give points (1, 0), (1, 1) and
  // (0, 1); corner (0, 0) touches no edge between two polygons and stays out.
  Mesh().Set("PolyGroups").Add("A", Ints({0, 999, -3}));
  // Only polygons 0 and 1 have a smoothing group.
  Mesh().Add("SmoothingGroupsPolyIDs", Ints({1, 2}));
  std::vector<int> materials(kGrid * kGrid, 0);
  // Polygon 1 alone is "steel". Its left, right and upper edges border "wood", and together they
  // hold all four of its corners.
  materials[1] = 1;
  Mesh().Add("MaterialsPolyIDs", Ints(materials));
  Mesh().Add("MaterialsNames", CRef(std::vector<std::string>{"wood", "steel"}));
  struct SCase
  {
    const char* name;
    SParam source;
    std::set<unsigned int> expected;
  };
  // In the smoothing case, polygon 0 has group 1 and polygon 1 has group 2, so their common edge
  // counts. Polygon 4 above has no entry, so the edge to it does not count and point (0, 1) is
  // missing. Names the mesh lacks add nothing.
  const SCase cases[] = {
    {"polygon group", {"PolyGroups", CRef(std::vector<std::string>{"A", "missing"})}, {At(1, 0), At(0, 1), At(1, 1)}},
    {"smoothing group on a short list", {"SmoothingGroups", Ints({1})}, {At(1, 0), At(1, 1)}},
    {"material by name", {"Materials", CRef(std::vector<std::string>{"unknown", "steel"})},
     {At(1, 0), At(2, 0), At(1, 1), At(2, 1)}},
    {"object list absent", {"Objects", CRef(std::vector<std::string>{"steel"})}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SelectOnly({});
    Verts({c.source, {"Select", On()}});
    EXPECT_EQ(Selected(), c.expected);
  }
}

// A region seen from above a unit cube takes all eight corners; with ray casting the four at the
// back are hidden by the faces in front.
TEST_F(NPointSelTest, RegionHidesWhatLiesBehindWithRayCasting)
{
  Load(F::Cube());
  struct SCase
  {
    const char* name;
    bool raycast;
    std::set<unsigned int> expected;
  };
  // Points 4 to 7 are the upper face. The line from the apex (0.5, 0.5, 10) to the lower corner
  // (0, 0, 0) passes z = 1 at (0.05, 0.05), inside that face, so the corner is hidden.
  const SCase cases[] = {
    {"no ray casting", false, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"ray casting", true, {4, 5, 6, 7}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SelectOnly({});
    std::vector<SParam> entries = LookDown(0.5, 0.5, 2.0);
    entries.push_back({"XYZSpace", On()});
    entries.push_back({"Select", On()});
    // The entry is present in both cases, so the first one also shows that a false value means
    // off.
    entries.push_back({"Raycast", CRef(c.raycast)});
    Verts(entries);
    EXPECT_EQ(Selected(), c.expected);
  }
  // A region away from the cube takes nothing.
  SelectOnly({});
  // At z = 0 this region spans only 18 to 22 in x and y, far from the cube.
  std::vector<SParam> entries = LookDown(20.0, 20.0, 1.0);
  entries.push_back({"XYZSpace", On()});
  entries.push_back({"Select", On()});
  Verts(entries);
  EXPECT_TRUE(Selected().empty());
}

// End cases of the path search: ends on different islands, ids past the last vertex, and the order
// in which a found path is listed.
TEST_F(NPointSelTest, PathFinderEnds)
{
  Load(F::Joined(F::QuadGrid(2, 2), F::Moved(F::QuadGrid(1, 1), CVector3(5, 0, 0))));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  CTaskSelectParams params(VP_ADDDEFAULT);
  params.SetPrimType(PRIMTYPE_VERT);
  // The 2 x 2 grid holds points 0 to 8, so 9 is the first point of the second island. No edge
  // joins the islands, so the path is empty.
  const unsigned int other = 9;
  const unsigned int past = Mesh().GetVertsNB();
  EXPECT_TRUE(CTaskSelect::PathFinder(Mesh(), params, 0, other).empty());
  // With one end outside the mesh the result is the other end alone, whichever argument is bad;
  // with both outside it is empty.
  EXPECT_EQ(CTaskSelect::PathFinder(Mesh(), params, 4, past), (std::vector<unsigned int>{4}));
  EXPECT_EQ(CTaskSelect::PathFinder(Mesh(), params, past, 4), (std::vector<unsigned int>{4}));
  EXPECT_TRUE(CTaskSelect::PathFinder(Mesh(), params, past, past + 1).empty());
  params.SetPrimType(PRIMTYPE_POLY);
  // For polygons the result is just the two ends, with no polygons between them, although 0 and 3
  // meet only at a corner.
  EXPECT_EQ(CTaskSelect::PathFinder(Mesh(), params, 0, 3), (std::vector<unsigned int>{0, 3}));
  // The vertex path runs corner to corner without leaving the island, listed from b back to a,
  // then a and b.
  params.SetPrimType(PRIMTYPE_VERT);
  const std::vector<unsigned int> path = CTaskSelect::PathFinder(Mesh(), params, 0, 8);
  // The shortest listing is 8, 4, 0 followed by 0, 8. The assertion stops the test before the
  // indexing from the end below, which needs at least three entries. Both ends occur twice, so the
  // length is not the number of distinct vertices.
  ASSERT_GE(path.size(), 5u);
  EXPECT_EQ(path.front(), 8u);
  EXPECT_EQ(path[path.size() - 3], 0u);
  EXPECT_EQ(path[path.size() - 2], 0u);
  EXPECT_EQ(path.back(), 8u);
  for (const unsigned int v : path)
    EXPECT_LT(v, 9u);
}

TEST(NPointSelDistance, DistancesFromAVertexSet)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(kGrid, kGrid)), 0u);
  mesh.Upgrade(false);
  // DBL_MAX marks a vertex the search did not reach.
  auto finite = [](const std::vector<double>& distances) {
    std::set<unsigned int> out;
    for (unsigned int v = 0; v < distances.size(); ++v)
      if (distances[v] < DBL_MAX)
        out.insert(v);
    return out;
  };
  // Neighbours across real edges only: diagonals are no paths.
  auto neighbours = [&](unsigned int v) {
    std::set<unsigned int> out{v};
    for (const unsigned int e : mesh.GetVert(v).GetEdgeIDs())
      if (!mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        out.insert(mesh.GetEdge(e).GetOtherVertID(v));
    return out;
  };

  std::vector<double> distances;
  // With the fourth argument true the search covers the direct neighbours even though the limit is
  // 0. The empty vector is filled with an entry for each vertex.
  CTaskSelect::DistanceToVertexSet(mesh, {At(2, 2)}, distances, true, 0.0);
  EXPECT_EQ(finite(distances), neighbours(At(2, 2)));
  EXPECT_EQ(distances[At(2, 2)], 0.0);
  EXPECT_DOUBLE_EQ(distances[At(3, 2)], 1.0);

  // Unlimited: grid distances along edges from two sources.
  distances.clear();
  // The vector is cleared first because entries left from the last call would act as upper bounds,
  // such as the 0 at (2, 2).
  CTaskSelect::DistanceToVertexSet(mesh, {At(0, 0), At(4, 4)}, distances, false, DBL_MAX);
  // The distance is i + j from (0, 0) and 8 - i - j from (4, 4). Point (3, 2) gets min(5, 3) = 3.
  for (unsigned int j = 0; j <= kGrid; ++j)
    for (unsigned int i = 0; i <= kGrid; ++i)
      EXPECT_DOUBLE_EQ(distances[At(i, j)], std::min(i + j, 2 * kGrid - i - j)) << i << ", " << j;

  // A limit of 1.5 searches past the vertices within it only.
  distances.clear();
  // Point (1, 0) at distance 1 is within the limit, so its neighbours receive 2. Those lie beyond
  // 1.5 and are not searched further, so (3, 0) keeps DBL_MAX.
  CTaskSelect::DistanceToVertexSet(mesh, {At(0, 0)}, distances, false, 1.5);
  EXPECT_DOUBLE_EQ(distances[At(1, 1)], 2.0);
  EXPECT_EQ(distances[At(3, 0)], DBL_MAX);
  EXPECT_DOUBLE_EQ(distances[At(2, 0)], 2.0);

  // Existing entries bound the result; a bad source changes nothing.
  std::vector<double> bounded(mesh.GetVertsNB(), 0.5);
  // The real distance to (4, 4) is 8, but the smaller 0.5 already stored there stays.
  CTaskSelect::DistanceToVertexSet(mesh, {At(0, 0)}, bounded, false, DBL_MAX);
  EXPECT_DOUBLE_EQ(bounded[At(4, 4)], 0.5);
  std::vector<double> untouched{1.0};
  // The vertex count is one past the last id. The call throws before it even resizes the one-entry
  // vector.
  EXPECT_THROW(CTaskSelect::DistanceToVertexSet(mesh, {mesh.GetVertsNB()}, untouched, false, 1.0), CCodeEx);
  EXPECT_EQ(untouched, (std::vector<double>{1.0}));
}

TEST(NPointSelConversions, VerticesEdgesAndTriangles)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(2, 1)), 0u);
  mesh.Upgrade(false);
  // Points 1 and 4 form the middle line between the two quads.
  const unsigned int middle = mesh.FindEdgeID(1, 4);
  const unsigned int left = mesh.FindEdgeID(0, 3);
  // The stray 99 shows that the conversion replaces what the set held instead of adding to it.
  std::unordered_set<unsigned int> out{99};
  CTaskSelect::EdgeIDsToVertIDs(mesh, {middle, left}, out);
  EXPECT_EQ(out, (std::unordered_set<unsigned int>{0, 1, 3, 4}));
  CTaskSelect::EdgeIDsToTriIDs(mesh, {middle}, out);
  // Each quad beside the edge gives both its triangles, also the one that does not touch the edge.
  // The middle edge has two quads and yields 4, the left border edge has one and yields 2.
  EXPECT_EQ(out.size(), 4u);
  CTaskSelect::EdgeIDsToTriIDs(mesh, {left}, out);
  EXPECT_EQ(out.size(), 2u);
  CTaskSelect::VertIDsToTriIDs(mesh, std::vector<unsigned int>{0}, out);
  // Whether corner 0 belongs to one triangle or two depends on the diagonal of its quad, so the
  // mesh supplies the number.
  EXPECT_EQ(out.size(), mesh.GetVert(0).GetTrisNB());
  EXPECT_THROW(CTaskSelect::EdgeIDsToVertIDs(mesh, {mesh.GetEdgesNB()}, out), CCodeEx);

  mesh.GetTri(2).SetProperty(CTriUV::PROPERTY_SELECTED);
  mesh.GetTri(0).SetProperty(CTriUV::PROPERTY_SELECTED);
  // The list form keeps the order of its input: with 0 and 2 selected, {3, 2, 1, 0} gives {2, 0},
  // and {3, 1} when the flag asks for the unselected ones.
  EXPECT_EQ(CTaskSelect::FilterTris(mesh, std::vector<unsigned int>{3, 2, 1, 0}, CTriUV::PROPERTY_SELECTED, true),
            (std::vector<unsigned int>{2, 0}));
  EXPECT_EQ(CTaskSelect::FilterTris(mesh, std::vector<unsigned int>{3, 2, 1, 0}, CTriUV::PROPERTY_SELECTED, false),
            (std::vector<unsigned int>{3, 1}));
  EXPECT_EQ(CTaskSelect::FilterTris(mesh, std::unordered_set<unsigned int>{0, 1}, CTriUV::PROPERTY_SELECTED, true),
            (std::unordered_set<unsigned int>{0}));
}

// The mirror of a selected vertex is marked while it stays selected.
TEST_F(NPointSelTest, MirrorsOfSelectedVerticesAreMarked)
{
  CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
  // The plane x = 2 halves the grid of width 4, so point (0, 1) mirrors onto (4, 1).
  plane.SetVector3D("Point") = CVector3(2, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetDouble("Threshold") = 0.01;
  plane.SetBool("Enabled") = true;
  SelectOnly({int(At(0, 1))});
  EXPECT_EQ(VertsWith(Mesh(), CVertexUV::PROPERTY_MIRROR_SELECTED), (std::set<unsigned int>{At(4, 1)}));
  // Deselecting the vertex must also clear the mark on its mirror, which the request does not
  // list.
  Verts({{"List", On()}, {"IDs", Ints({int(At(0, 1))})}, {"DeSelect", On()}});
  EXPECT_TRUE(VertsWith(Mesh(), CVertexUV::PROPERTY_MIRROR_SELECTED).empty());
}
