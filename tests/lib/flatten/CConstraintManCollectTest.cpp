/*
 * Checks how the constraint manager turns the flags, selections and pin maps of a UV island into
 * constraints, targets and pin weights. The tests build small grids, mark edges and vertices by
 * global id, run Collect on one island and read the manager's public results. Those results use
 * island-local numbering, with coordinates of local vertex v at dofs 2v and 2v + 1, so the tests
 * convert between local and global ids. One test goes on to solve for positions that meet the
 * constraints, and another compares collections that share a memo with fresh ones. The last covers
 * the static selection queries, which need no collection.
 */
#include "lib/flatten/CConstraintMan.h"

#include "lib/core/CEx.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/flatten/FlattenFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace FF = NFlattenFixtures;
using CCt = CCtMan::CCt;

// Edges are named by their global end vertices and looked up in the whole mesh. The assertion
// stops a bad pair from being used as an edge index, but it returns from this helper only: the
// later pairs stay unmarked and the calling test runs on with a recorded failure.
void MarkEdges(CMultiMeshUV& mesh, const std::vector<std::pair<unsigned int, unsigned int>>& ends,
               unsigned int property)
{
  for (const auto& [a, b] : ends) {
    const unsigned int edgeID = mesh.FindEdgeID(a, b);
    ASSERT_NE(edgeID, NO_PRIM_ID) << a << " " << b;
    mesh.GetEdge(edgeID).SetProperty(property);
  }
}

// The global vertex ids of an aligned constraint's three vertices.
std::vector<unsigned int> Triple(const CSubMesh& island, const CCt& constraint)
{
  // The six dofs come in pairs, one pair per vertex, so the even positions name the three
  // vertices. Halving drops the coordinate: dofs 6 and 7 both give local vertex 3, which is then
  // mapped to its global id.
  return {island.GetVertGlobID(constraint.dofs[0] / 2), island.GetVertGlobID(constraint.dofs[2] / 2),
          island.GetVertGlobID(constraint.dofs[4] / 2)};
}

// Moves the positions to the nearest ones (in the least-squares sense) that meet the manager's
// constraints, by Newton steps on the bordered system [I Jᵀ; J 0] for increments.
void ProjectOntoConstraints(const CCtMan& manager, CFVector& x)
{
  const unsigned int n = x.Size();
  // Alignment is not linear in the positions, so one solve is not enough: the system is rebuilt
  // around the current x in each pass. The number of passes is fixed and there is no convergence
  // test, so callers must check the result themselves.
  for (int iteration = 0; iteration < 20; ++iteration) {
    CSMatrix matrix(n, n);
    // The identity block makes each step the smallest move that meets the linearised constraints.
    // Without it the vertices that no constraint touches would leave the matrix singular.
    for (std::uint32_t i = 0; i < n; ++i)
      matrix.Create(i, i, 1.0);
    CFVector rhs(n);
    // Both calls must see the same x, because the matrix receives the derivatives and the
    // right-hand side the residuals at that point. They append rows after the first n.
    manager.AddConstraintsToSystem(matrix, x);
    manager.AddConstraintsToSystem(rhs, x, false);
    // The step has to cancel the residual, J·step = -c(x), so the appended entries change sign.
    // The first n entries belong to the positions and are left alone.
    for (std::uint32_t i = n; i < rhs.Size(); ++i)
      rhs[i] = -rhs[i];
    CFVector step;
    ASSERT_EQ(matrix.Solve(step, rhs, false), 0);
    // Only the first n unknowns are position increments. The rest are the multipliers of the
    // constraints and are dropped.
    for (std::uint32_t i = 0; i < n; ++i)
      x[i] += step[i];
  }
}

// Four straightened edges give five vertices and three constraints: the two ends with the middle,
// then each half with its own middle. For 0 2 4 6 8 that is (0, 4, 8), (0, 2, 4) and (4, 6, 8).
// The order of the list is checked too, and the projection then shows that these three are enough
// to make the whole chain straight.
TEST(CConstraintManCollectTest, StraightenedChainIsAlignedByHalves)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, F::QuadStrip(4));
  CSubMesh& island = mesh.GetSubMesh(0);
  // The bottom row 0 2 4 6 8, bent in UV.
  MarkEdges(mesh, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}, CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
  // The fixed seed repeats the same bend on every run, so a failure can be reproduced.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3& p = island.GetVert(v).Get3D();
    island.GetVert(v).SetUVW(CVector3(p.x + noise(random), p.y + noise(random), 0.0));
  }

  CCtMan manager;
  manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
  // This has to be a fatal check, since the lines below index constraints 0 to 2.
  ASSERT_EQ(manager.GetConstraintsNB(), 3u);
  // The chain is listed from either end.
  std::vector<unsigned int> w = {0, 2, 4, 6, 8};
  // A walk from the other end gives (8, 4, 0), (8, 6, 4) and (4, 2, 0), which is the same pattern
  // on the reversed list.
  if (Triple(island, manager.GetConstraint(0))[0] == 8)
    std::reverse(w.begin(), w.end());
  const std::vector<std::vector<unsigned int>> expected = {
      {w[0], w[2], w[4]}, {w[0], w[1], w[2]}, {w[2], w[3], w[4]}};
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(manager.GetConstraint(i).type, CCt::CT_ALIGNED);
    EXPECT_EQ(Triple(island, manager.GetConstraint(i)), expected[i]) << i;
  }

  const unsigned int n = island.GetVertsNB();
  CFVector x(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    x[2 * v] = island.GetVert(v).x();
    x[2 * v + 1] = island.GetVert(v).y();
  }
  ProjectOntoConstraints(manager, x);
  const auto at = [&](unsigned int g) {
    const unsigned int v = island.GetVertSubIDFromGlobID(g);
    return CVector2(x[2 * v], x[2 * v + 1]);
  };
  const CVector2 first = at(0);
  const CVector2 direction = at(8) - first;
  for (const unsigned int g : {2u, 4u, 6u}) {
    const CVector2 d = at(g) - first;
    // The cross product divided by the squared length is the distance from the line through the
    // ends, as a fraction of the chain's length. The tolerance therefore does not depend on the
    // size of the island.
    EXPECT_NEAR((direction.x * d.y - direction.y * d.x) / direction.NormSquared(), 0.0, 1e-9) << g;
  }
}

// A chain yields constraints only from two edges up, and it ends at a junction or a hinge. The
// hinge case shows the difference: 5 6 7 8 9 unbroken would give three constraints, as in the test
// above, but split at 7 it gives one for 5 6 7 and one for 7 8 9.
TEST(CConstraintManCollectTest, StraightenedChainsBreakAtJunctionsAndHinges)
{
  struct Case
  {
    const char* name;
    std::vector<std::pair<unsigned int, unsigned int>> edges; // on a 4 x 2 grid, 5 vertices a row
    std::vector<unsigned int> hinges;
    unsigned int expected;
  };
  const std::vector<Case> cases = {
      {"one edge", {{5, 6}}, {}, 0},
      {"two edges", {{5, 6}, {6, 7}}, {}, 1},
      // Vertex 7 joins three straightened edges: three chains of two edges.
      {"junction", {{5, 6}, {6, 7}, {7, 8}, {8, 9}, {7, 12}, {12, 17}}, {}, 3},
      {"hinge in a chain of four", {{5, 6}, {6, 7}, {7, 8}, {8, 9}}, {7}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags stay on a mesh once set, so each case builds its own.
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, F::QuadGrid(4, 3));
    MarkEdges(mesh, c.edges, CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
    for (const unsigned int g : c.hinges)
      mesh.GetVert(g).SetProperty(CVertexUV::PROPERTY_HINGE);
    CCtMan manager;
    manager.Collect(mesh.GetSubMesh(0), CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
    EXPECT_EQ(manager.GetConstraintsNB(), c.expected);
  }
}

// Components of the dofs tied by vertical constraints.
std::vector<unsigned int> TiedComponents(const CCtMan& manager, unsigned int dofs)
{
  // Union-find over single dofs: each starts as its own root, and every vertical constraint joins
  // the two dofs it equates. Two dofs get the same label exactly when a path of such constraints
  // links them.
  std::vector<unsigned int> parent(dofs);
  std::iota(parent.begin(), parent.end(), 0u);
  // The lambda calls itself, which is why it is held in a std::function and captured by reference.
  // Each lookup also points the visited dofs straight at their root.
  const std::function<unsigned int(unsigned int)> root = [&](unsigned int d) {
    return parent[d] == d ? d : parent[d] = root(parent[d]);
  };
  for (const CCt& constraint : manager.constraints)
    if (constraint.type == CCt::CT_VERTICAL)
      parent[root(constraint.dofs[0])] = root(constraint.dofs[1]);
  std::vector<unsigned int> component(dofs);
  for (unsigned int d = 0; d < dofs; ++d)
    component[d] = root(d);
  return component;
}

// If every edge of the chain were kept, the two pinned ends would be forced to share one
// horizontal coordinate, against their own targets. One edge has to give way: with k = 3, two of
// the three constraints remain, and with k = 1 none does.
TEST(CConstraintManCollectTest, VerticalChainPinnedAtBothEndsNeverConflicts)
{
  // Column x = 0 of a 1 x k grid: vertices 0, 2, 4, ... 2k, pinned at both ends.
  for (const unsigned int k : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(k);
    CMultiMeshUV mesh;
    FF::BuildIslands(mesh, F::QuadGrid(1, k));
    std::vector<std::pair<unsigned int, unsigned int>> column;
    for (unsigned int j = 0; j < k; ++j)
      column.emplace_back(2 * j, 2 * j + 2);
    MarkEdges(mesh, column, CEdgeUV::PROPERTY_CONSTRAINED_V);
    mesh.GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
    mesh.GetVert(2 * k).SetProperty(CVertexUV::PROPERTY_PINNED);
    const CSubMesh& island = mesh.GetSubMesh(0);
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
    EXPECT_EQ(manager.pinnedVertsNB, 2);
    const std::vector<unsigned int> component = TiedComponents(manager, 2 * island.GetVertsNB());
    // The even dof is the horizontal coordinate, the one a vertical edge holds equal at its two
    // ends.
    const unsigned int a = 2 * island.GetVertSubIDFromGlobID(0);
    const unsigned int b = 2 * island.GetVertSubIDFromGlobID(2 * k);
    EXPECT_NE(component[a], component[b]);
    // All but one edge of the chain are kept; a single edge between two pins is dropped.
    EXPECT_EQ(manager.GetConstraintsNB(), k - 1);
  }
}

// The scopes share one mesh, so their order matters: flags and maps set in one are still there in
// the next. The edges selected first do not disturb the later counts, because those collections
// use the default kind.
TEST(CConstraintManCollectTest, CollectReadsWeightsFromMapSelectionAndPins)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, F::QuadGrid(3, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int n = island.GetVertsNB();
  {
    SCOPED_TRACE("two selected edges sharing a vertex");
    MarkEdges(mesh, {{0, 1}, {1, 2}}, CEdgeUV::PROPERTY_SELECTED);
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_EDGE, true, 1.0);
    // The edges 0-1 and 1-2 have four ends but three distinct vertices, and vertex 1 must count
    // once.
    EXPECT_EQ(manager.pinnedVertsNB, 3);
    EXPECT_EQ(manager.targets.size(), 2 * n);
    // Nothing is selected of the other kinds.
    CCtMan vertexKind;
    vertexKind.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_VERT, true, 1.0);
    EXPECT_EQ(vertexKind.pinnedVertsNB, 0);
    // A reference vertex of -1 means that none was found.
    EXPECT_EQ(vertexKind.refVertex, -1);
  }
  {
    SCOPED_TRACE("short pin map");
    // The map has two values for eight vertices. Each value fills both dofs of its vertex, so the
    // weights start 0.5, 0.5, 1, 1, and vertices past the end of the map get 0. Only the full
    // weight of vertex 1 counts as a pin and makes it the reference; the 0.5 of vertex 0 does
    // neither.
    island.Add("Pins", CRef(std::vector<double>{0.5, 1.0}, VP_NONE), true);
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "Pins", PRIMTYPE_DEFAULT, true, 1.0);
    EXPECT_EQ(manager.pinWeights[0], 0.5);
    EXPECT_EQ(manager.pinWeights[3], 1.0);
    EXPECT_EQ(manager.pinWeights[4], 0.0);
    EXPECT_EQ(manager.pinnedVertsNB, 1);
    EXPECT_EQ(manager.refVertex, 1);
  }
  {
    SCOPED_TRACE("absent pin map");
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "NoSuchMap", PRIMTYPE_DEFAULT, true, 1.0);
    // A map name that the island does not have is no error and reads as zero weights, unlike a map
    // of the wrong type below.
    EXPECT_TRUE(std::all_of(manager.pinWeights.begin(), manager.pinWeights.end(),
                            [](double w) { return w == 0.0; }));
  }
  {
    SCOPED_TRACE("pin map of another type");
    island.Add("Bad", CRef(std::string("x"), VP_NONE), true);
    CCtMan manager;
    EXPECT_THROW(manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "Bad", PRIMTYPE_DEFAULT, true, 1.0),
                 CExBadType);
  }
  {
    SCOPED_TRACE("pinned property");
    // This scope comes last because the flag would otherwise be part of what the scopes above
    // collect.
    mesh.GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
    CCtMan manager;
    manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
    EXPECT_EQ(manager.pinnedVertsNB, 1);
    // The reference is a local vertex id, so the global id 5 is converted first.
    EXPECT_EQ(manager.refVertex, int(island.GetVertSubIDFromGlobID(5)));
  }
}

void ExpectSameManager(const CCtMan& a, const CCtMan& b)
{
  // Values are compared exactly, without a tolerance: a memo may save work but must not change a
  // single bit, nor the order of the constraints.
  EXPECT_EQ(a.targets, b.targets);
  EXPECT_EQ(a.pinWeights, b.pinWeights);
  EXPECT_EQ(a.pinnedVertsNB, b.pinnedVertsNB);
  EXPECT_EQ(a.refVertex, b.refVertex);
  EXPECT_EQ(a.refVertexOnSymPlane, b.refVertexOnSymPlane);
  EXPECT_EQ(a.loneVertsNB, b.loneVertsNB);
  // Fatal, because the loop indexes both lists with the count of the first.
  ASSERT_EQ(a.GetConstraintsNB(), b.GetConstraintsNB());
  for (unsigned int i = 0; i < a.GetConstraintsNB(); ++i) {
    EXPECT_EQ(a.GetConstraint(i).type, b.GetConstraint(i).type) << i;
    EXPECT_EQ(a.GetConstraint(i).dofs, b.GetConstraint(i).dofs) << i;
    EXPECT_EQ(a.GetConstraint(i).value, b.GetConstraint(i).value) << i;
  }
}

// A drag collects the same island at every step with new UVs, pins and selections: a collection
// that keeps what it read of the records the first time (the lone degenerate and the pinned
// vertices, which edge constraints exist) makes the same manager as a fresh one, and a memo of
// another island is made again.
TEST(CConstraintManCollectTest, ARememberedCollectionEqualsAFreshOne)
{
  // A 4 x 3 grid with a flat triangle hung on its first edge (point 20 lies on it), and a 2 x 2
  // grid beside it.
  F::SFaceList grid = F::QuadGrid(4, 3);
  // The new point gets index 20, after the 20 grid points. It lies on the edge 0-1 and belongs to
  // no face but the flat one, which makes it the lone vertex counted at the end.
  grid.points.emplace_back(0.5, 0.0, 0.0);
  grid.polys.push_back({1, 0, 20});
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, F::Joined(grid, F::Moved(F::QuadGrid(2, 2), CVector3(10, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  MarkEdges(mesh, {{4, 9}, {9, 14}, {14, 19}}, CEdgeUV::PROPERTY_CONSTRAINED_V);
  MarkEdges(mesh, {{15, 16}, {16, 17}}, CEdgeUV::PROPERTY_CONSTRAINED_H);
  MarkEdges(mesh, {{5, 6}, {6, 7}, {7, 8}}, CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
  mesh.GetVert(12).SetProperty(CVertexUV::PROPERTY_PINNED);
  // The first part has 21 points, so vertex 23 is in the second island. Each island thus has a pin
  // of its own, and a memo carried over from the other would show.
  mesh.GetVert(23).SetProperty(CVertexUV::PROPERTY_PINNED);

  // The remembered collections also take the vectors of the one before (as a drag hands them on):
  // what they held must not show.
  struct SStep { const char* name; unsigned int island; PRIMTYPES kind; unsigned int selected; double scale; bool map; };
  const SStep steps[] = {
    {"first collection", 0, PRIMTYPE_DEFAULT, NO_PRIM_ID, 1.0, true},
    {"moved UVs, a selected vertex", 0, PRIMTYPE_VERT, 7, 1.3, true},
    {"moved UVs, a selected edge's ends", 0, PRIMTYPE_EDGE, 11, 0.7, true},
    {"another island with the same memo", 1, PRIMTYPE_DEFAULT, NO_PRIM_ID, 1.1, true},
    {"back to the first island", 0, PRIMTYPE_DEFAULT, NO_PRIM_ID, 0.9, true},
    {"no pin map after one", 0, PRIMTYPE_DEFAULT, NO_PRIM_ID, 1.2, false},
  };
  CCtMan::CCollectMemo memo;
  std::vector<double> handedTargets, handedWeights;
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    CSubMesh& island = mesh.GetSubMesh(step.island);
    const unsigned int n = island.GetVertsNB();
    std::vector<double> pins(n, 0.0);
    for (unsigned int v = 0; v < n; ++v) {
      const CVector3& p = island.GetVert(v).Get3D();
      // The small shift by vertex index keeps the UVs from being a plain scaling of the grid.
      island.GetVert(v).SetUVW(step.scale * p.x + 0.01 * v, step.scale * p.y - 0.02 * v, 0.0);
      // Spreads the weights over 0, 0.25, 0.5, 0.75 and 1, differently as the scale changes. At
      // scale 1.0, vertices 0, 1 and 2 give 10, 17 and 24, which modulo 5 are 0, 2 and 4, so the
      // weights are 0, 0.5 and 1.
      pins[v] = (v * 7 + unsigned(10 * step.scale)) % 5 / 4.0;
    }
    island.Add("Pins", CRef(pins, VP_NONE), true);
    // Removes the selection of the step before over the whole mesh; the pins and edge constraints
    // stay as they were set up.
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      mesh.GetVert(v).UnSetProperty(CVertexUV::PROPERTY_SELECTED);
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      mesh.GetEdge(e).UnSetProperty(CEdgeUV::PROPERTY_SELECTED);
    if (step.kind == PRIMTYPE_VERT)
      mesh.GetVert(step.selected).SetProperty(CVertexUV::PROPERTY_SELECTED);
    if (step.kind == PRIMTYPE_EDGE)
      MarkEdges(mesh, {{step.selected, step.selected + 1}}, CEdgeUV::PROPERTY_SELECTED);
    const std::string map = step.map ? "Pins" : "";
    CCtMan fresh;
    fresh.Collect(island, CDataSym::SYMTYPE_DISABLED, map, step.kind, true, 1.0);
    CCtMan remembered;
    // The swapped-in vectors hold the previous step's values and may have the wrong length: going
    // from the first island to the second, 42 targets must become 18. In the last step, without a
    // map, leftover weights would show as well.
    remembered.targets.swap(handedTargets);
    remembered.pinWeights.swap(handedWeights);
    remembered.Collect(island, CDataSym::SYMTYPE_DISABLED, map, step.kind, true, 1.0, &memo);
    ExpectSameManager(remembered, fresh);
    handedTargets.swap(remembered.targets);
    handedWeights.swap(remembered.pinWeights);
    EXPECT_TRUE(memo.valid);
    // After the change of island the memo must name the new one, or the next collection there
    // would reuse records of the other.
    EXPECT_EQ(memo.island, &island);
  }
  // The fixture reaches every part the memo keeps.
  CCtMan whole;
  whole.Collect(mesh.GetSubMesh(0), CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
  EXPECT_EQ(whole.loneVertsNB, 1);
  EXPECT_GE(whole.pinnedVertsNB, 2);
  // The comparisons above would also pass on empty lists, so this makes sure that each of the
  // three constraint types really occurs on the first island.
  std::vector<unsigned int> types;
  for (unsigned int i = 0; i < whole.GetConstraintsNB(); ++i)
    types.push_back(whole.GetConstraint(i).type);
  for (const CCt::CONSTRAINTTYPES type : {CCt::CT_VERTICAL, CCt::CT_HORIZONTAL, CCt::CT_ALIGNED})
    EXPECT_NE(std::find(types.begin(), types.end(), unsigned(type)), types.end()) << type;
}

TEST(CConstraintManCollectTest, SelectionTestsByKind)
{
  CMultiMeshUV mesh;
  FF::BuildIslands(mesh, F::QuadGrid(2, 1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // With nothing selected, every query must answer false for each kind, which shows that the later
  // answers come from the flags set below.
  for (const PRIMTYPES kind : {PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI, PRIMTYPE_POLY}) {
    EXPECT_FALSE(CCtMan::OneSelected(island, kind));
    EXPECT_FALSE(CCtMan::OnePinSelected(island, kind));
    EXPECT_FALSE(CCtMan::OneConstrainedEdgeSelected(island, kind));
  }
  // Vertex 2 is pinned and selected; edge 2-5 is vertical and selected; the triangles at 2 too.
  mesh.GetVert(2).SetProperty(CVertexUV::PROPERTY_PINNED | CVertexUV::PROPERTY_SELECTED);
  MarkEdges(mesh, {{2, 5}}, CEdgeUV::PROPERTY_CONSTRAINED_V | CEdgeUV::PROPERTY_SELECTED);
  mesh.GetTri(mesh.GetVert(2).GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  for (const PRIMTYPES kind : {PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI}) {
    SCOPED_TRACE(int(kind));
    EXPECT_TRUE(CCtMan::OneSelected(island, kind));
    EXPECT_TRUE(CCtMan::OnePinSelected(island, kind));
    EXPECT_TRUE(CCtMan::OneConstrainedEdgeSelected(island, kind));
  }
  // No polygon was flagged, and a selected triangle does not make its polygon count as selected.
  EXPECT_FALSE(CCtMan::OneSelected(island, PRIMTYPE_POLY));
  // A straightened edge is no constrained edge for the test.
  CMultiMeshUV other;
  FF::BuildIslands(other, F::QuadGrid(2, 1));
  MarkEdges(other, {{2, 5}}, CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED | CEdgeUV::PROPERTY_SELECTED);
  EXPECT_FALSE(CCtMan::OneConstrainedEdgeSelected(other.GetSubMesh(0), PRIMTYPE_EDGE));
}

}
}
