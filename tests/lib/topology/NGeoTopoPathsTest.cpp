/*
 * Tests the path finder that runs over the edges of a mesh island, and the edge weights that steer
 * it. Most tests build a small mesh from a fixture, take its first island and turn global vertex
 * and edge ids into island-local ones, since the finder, its output and the weight list work in
 * local ids. The search is checked against a plain Bellman-Ford run over the same usable edges,
 * comparing costs rather than paths so that ties do not matter, and against small grids whose
 * answer is known by hand. The weight tests turn on one factor at a time and compare with worked
 * values. Two conventions run through the code: DBL_MAX as a weight blocks an edge, and vertex
 * paths are listed end first while edge paths are listed from the start.
 */
#include "lib/topology/NGeoTopoPaths.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using NJIX::CCodeEx;
using NJIX::CEdgeUV;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
namespace Edges = NJIX::NGeoTopo::EdgesTools;
namespace Verts = NJIX::NGeoTopo::VertTools;

namespace {

using IDs = std::vector<unsigned int>;

// The mesh is an out parameter because ASSERT_EQ can only be used in a function that returns void.
void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
}

// A flat grid of nx by ny squares, each cut into two triangles.
F::SFaceList TriGrid(unsigned int nx, unsigned int ny)
{
  // The points stay as QuadGrid made them, so At() still gives valid ids. Each quad is cut along
  // its corners 0 and 2, and both triangles keep the quad's winding. The cut becomes a real
  // polygon side here instead of a diagonal inside a quad.
  F::SFaceList out = F::QuadGrid(nx, ny);
  std::vector<std::vector<unsigned int>> tris;
  for (const auto& quad : out.polys) {
    tris.push_back({quad[0], quad[1], quad[2]});
    tris.push_back({quad[0], quad[2], quad[3]});
  }
  out.polys = tris;
  return out;
}

// Vertex id of grid point (i, j) of QuadGrid(nx, ...), which is its global id after the build.
unsigned int At(unsigned int nx, unsigned int i, unsigned int j)
{
  // Rows hold nx + 1 points, not nx. For example At(4, 4, 3) = 3 * 5 + 4 = 19, the last of the 20
  // points of a 4 by 3 grid.
  return j * (nx + 1) + i;
}

// Island-local ids from global ones.
unsigned int LocalVert(const CSubMesh& island, unsigned int vertexID)
{
  return island.GetVertSubIDFromGlobID(vertexID);
}

// Takes global vertex ids and gives a local edge id, ready to index a weight list. A missing edge
// is reported by EXPECT_NE, which does not leave the function, because ASSERT_NE cannot be used
// where a value is returned.
unsigned int LocalEdge(const CMultiMeshUV& mesh, const CSubMesh& island, unsigned int a, unsigned int b)
{
  const unsigned int edgeID = mesh.FindEdgeID(a, b);
  EXPECT_NE(edgeID, NO_PRIM_ID) << a << "-" << b;
  return island.GetEdgeSubIDFromGlobID(edgeID);
}

// States which edges a path may walk, for all the reference checks below: no diagonal inside a
// polygon, no edge weighted DBL_MAX, and only frontier edges when bordersOnly is set. If the
// finder's own rule changes, this one has to change with it.
bool Usable(const CSubMesh& island, const std::vector<double>& weights, unsigned int e, bool bordersOnly)
{
  const CEdgeUV& edge = island.GetEdge(e);
  return !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) && weights[e] < DBL_MAX && (!bordersOnly || edge.IsFrontier());
}

// Local ends of local edge e.
std::pair<unsigned int, unsigned int> Ends(const CSubMesh& island, unsigned int e)
{
  const CEdgeUV& edge = island.GetEdge(e);
  return {LocalVert(island, edge.GetVertID(0)), LocalVert(island, edge.GetVertID(1))};
}

// Least costs from start by Bellman-Ford over the usable edges; DBL_MAX where unreachable.
std::vector<double> BellmanFord(const CSubMesh& island, const std::vector<double>& weights, unsigned int start,
                                bool bordersOnly)
{
  std::vector<double> dist(island.GetVertsNB(), DBL_MAX);
  dist[start] = 0.0;
  // A cheapest path visits no vertex twice, so it has at most GetVertsNB() - 1 edges and this many
  // rounds are enough. The loop usually ends sooner, at the first round that improves nothing.
  for (unsigned int round = 0; round < island.GetVertsNB(); ++round) {
    bool changed = false;
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      if (!Usable(island, weights, e, bordersOnly))
        continue;
      const auto [a, b] = Ends(island, e);
      // Edges have no direction, so each one is tried both ways. Only a vertex already reached can
      // pass its cost on.
      for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
        if (dist[from] < DBL_MAX && dist[from] + weights[e] < dist[to]) {
          dist[to] = dist[from] + weights[e];
          changed = true;
        }
    }
    if (!changed)
      break;
  }
  return dist;
}

// Cost of a vertex path (end first) over the cheapest usable edge between consecutive vertices;
// a failure when a step has no usable edge.
double VertexPathCost(const CSubMesh& island, const std::vector<double>& weights, const IDs& path, bool bordersOnly)
{
  // A path of one vertex, or an empty one, costs 0 because the loop starts at the second entry.
  double cost = 0.0;
  for (std::size_t k = 1; k < path.size(); ++k) {
    // Stays DBL_MAX when no usable edge joins the two vertices, which the check after the scan
    // reports.
    double step = DBL_MAX;
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      const auto [a, b] = Ends(island, e);
      if (Usable(island, weights, e, bordersOnly) &&
          ((a == path[k - 1] && b == path[k]) || (a == path[k] && b == path[k - 1])))
        step = std::min(step, weights[e]);
    }
    EXPECT_LT(step, DBL_MAX) << "no usable edge between " << path[k - 1] << " and " << path[k];
    cost += step;
  }
  return cost;
}

// Cost of an edge path walked from start; a failure when it is not a chain from start to end.
double EdgePathCost(const CSubMesh& island, const std::vector<double>& weights, const IDs& path, unsigned int start,
                    unsigned int end, bool bordersOnly)
{
  // Follows the chain by keeping the vertex reached so far, so the stored direction of an edge
  // does not matter. An empty path passes only when start equals end.
  double cost = 0.0;
  unsigned int at = start;
  for (const unsigned int e : path) {
    EXPECT_TRUE(Usable(island, weights, e, bordersOnly)) << e;
    const auto [a, b] = Ends(island, e);
    EXPECT_TRUE(a == at || b == at) << "edge " << e << " does not continue at " << at;
    // Crosses the edge to its other end. If the edge does not touch the current vertex, the check
    // above has already recorded a failure.
    at = a == at ? b : a;
    cost += weights[e];
  }
  EXPECT_EQ(at, end);
  return cost;
}

// Gives about 8 percent of the edges DBL_MAX, so that some routes are blocked. The others get a
// real number from 0.1 to 10, or with fewValues just 1, 2 or 3, which makes many paths tie in
// cost. The seed is fixed, so a failing case can be run again.
std::vector<double> RandomWeights(const CSubMesh& island, unsigned int seed, bool fewValues)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> real(0.1, 10.0);
  std::uniform_int_distribution<int> small(1, 3);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<double> weights(island.GetEdgesNB());
  for (double& w : weights)
    w = percent(random) < 8 ? DBL_MAX : (fewValues ? double(small(random)) : real(random));
  return weights;
}

// Runs both output forms from start to every vertex and checks them against Bellman-Ford.
void ExpectShortestFromStart(const CSubMesh& island, const std::vector<double>& weights, unsigned int start,
                             bool bordersOnly)
{
  const std::vector<double> dist = BellmanFord(island, weights, start, bordersOnly);
  for (unsigned int end = 0; end < island.GetVertsNB(); ++end) {
    SCOPED_TRACE("start " + std::to_string(start) + " end " + std::to_string(end));
    // The marker shows that the finder appends to the output and leaves what was there. It is
    // checked and then removed, so that the rest can be read as the bare path.
    IDs vertices{12345};
    Verts::VertPathFinderWithEdgeWeight(island, start, end, weights, vertices, false, bordersOnly);
    IDs edges{12345};
    Verts::VertPathFinderWithEdgeWeight(island, start, end, weights, edges, true, bordersOnly);
    ASSERT_EQ(vertices.front(), 12345u);
    ASSERT_EQ(edges.front(), 12345u);
    vertices.erase(vertices.begin());
    edges.erase(edges.begin());
    // For an unreachable end both forms must append nothing.
    if (dist[end] == DBL_MAX) {
      EXPECT_TRUE(vertices.empty());
      EXPECT_TRUE(edges.empty());
      continue;
    }
    ASSERT_FALSE(vertices.empty());
    EXPECT_EQ(vertices.front(), end);
    EXPECT_EQ(vertices.back(), start);
    // Also holds when start equals end: one vertex and no edge.
    EXPECT_EQ(edges.size() + 1, vertices.size());
    // The finder and the reference may add the same weights in a different order, so the sums can
    // differ in the last bits. The tolerance grows with the cost and does not drop below 1e-12 for
    // short paths.
    const double tolerance = 1e-12 * std::max(1.0, dist[end]);
    EXPECT_NEAR(VertexPathCost(island, weights, vertices, bordersOnly), dist[end], tolerance);
    EXPECT_NEAR(EdgePathCost(island, weights, edges, start, end, bordersOnly), dist[end], tolerance);
  }
}

}

// --- the search

TEST(NGeoTopoPathsTest, PathsAreShortestLikeBellmanFord)
{
  struct SCase
  {
    const char* name;
    F::SFaceList input;
  };
  const SCase cases[] = {
    {"quad grid", F::QuadGrid(6, 5)},
    {"triangle grid", TriGrid(5, 4)},
    {"cylinder", F::Cylinder(9, 4)},
    {"torus", F::Torus(8, 6)},
    {"closed fan", F::Fan(9, true)},
  };
  // Five shapes, three seeds and two kinds of weights give 30 meshes. Each is searched from its
  // first, middle and last local vertex to every vertex.
  for (const SCase& c : cases)
    for (const unsigned int seed : {1u, 2u, 3u})
      for (const bool fewValues : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + (fewValues ? " ties" : ""));
        CMultiMeshUV mesh;
        BuildMesh(mesh, c.input);
        // The checks look at island 0 alone, so the shape has to come out as a single island.
        ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
        const CSubMesh& island = mesh.GetSubMesh(0);
        const std::vector<double> weights = RandomWeights(island, seed, fewValues);
        for (const unsigned int start : {0u, island.GetVertsNB() / 2, island.GetVertsNB() - 1})
          ExpectShortestFromStart(island, weights, start, false);
      }
}

TEST(NGeoTopoPathsTest, BorderOnlyPathsAreShortestOverBorderEdges)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(4, 3));
  const CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<double> weights(island.GetEdgesNB());
  // Interior edges cheap: a free search would cut across.
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    weights[e] = island.GetEdge(e).IsFrontier() ? 1.0 : 0.1;
  // With these weights a free search from corner (0, 0) to corner (4, 3) would pay 2 border edges
  // and 5 interior ones, 2.5 in all, against 7 along the border. A search that ignored the border
  // flag would therefore fail here.
  ExpectShortestFromStart(island, weights, LocalVert(island, At(4, 0, 0)), true);
  IDs path;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, At(4, 0, 0)), LocalVert(island, At(4, 4, 3)), weights,
                                      path, true, true);
  // Both ways round the 4 by 3 border take 4 + 3 = 7 edges, so the count is the same whichever one
  // is picked.
  EXPECT_EQ(path.size(), 7u);
  // From an interior vertex no border edge leaves.
  IDs none;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, At(4, 2, 1)), LocalVert(island, At(4, 0, 0)), weights,
                                      none, false, true);
  EXPECT_TRUE(none.empty());
}

TEST(NGeoTopoPathsTest, ImprovedDistanceOfAQueuedVertexIsUsed)
{
  // Vertex 3 is queued early at cost 10 and later reached at cost 3 through 0-1-4-3; the cheapest
  // path to 6 runs through it (cost 4), while 0-1-4-7-6 costs 8.
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 2));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // The table below names all 12 sides of the grid, so 100 remains only on the diagonals inside
  // the quads, which a path may not use.
  std::vector<double> weights(island.GetEdgesNB(), 100.0);
  const struct
  {
    unsigned int a, b;
    double w;
  } costs[] = {{0, 1, 1}, {1, 4, 1}, {4, 3, 1}, {3, 6, 1}, {0, 3, 10}, {4, 7, 1},
               {7, 6, 5}, {1, 2, 5}, {2, 5, 5}, {4, 5, 5}, {5, 8, 5}, {7, 8, 5}};
  for (const auto& c : costs)
    weights[LocalEdge(mesh, island, c.a, c.b)] = c.w;
  IDs path;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, 0), LocalVert(island, 6), weights, path, false, false);
  IDs expected;
  // If vertex 3 kept its first cost of 10, reaching 6 through it would cost 11 and the path of
  // cost 8 would win instead.
  for (const unsigned int v : {6u, 3u, 4u, 1u, 0u})
    expected.push_back(LocalVert(island, v));
  EXPECT_EQ(path, expected);
}

TEST(NGeoTopoPathsTest, DeadEndVertexDoesNotStopTheSearch)
{
  // Vertex 0 is reached first (cost 0.1) and has no way on: the search must go on to vertex 3.
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(3, 1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<double> weights(island.GetEdgesNB(), 1.0);
  weights[LocalEdge(mesh, island, 1, 0)] = 0.1;
  // Vertex 0 has two sides, to 1 and to 4. Blocking the second leaves only the way back to the
  // start.
  weights[LocalEdge(mesh, island, 0, 4)] = DBL_MAX;
  IDs path;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, 1), LocalVert(island, 3), weights, path, false, false);
  EXPECT_EQ(path, (IDs{LocalVert(island, 3), LocalVert(island, 2), LocalVert(island, 1)}));
}

// On unit weights the straight row is the only path of 6 edges between its ends, since leaving the
// row costs at least two more. That allows comparing exact ids here and not just costs.
TEST(NGeoTopoPathsTest, UnitWeightsFollowTheRow)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(6, 4));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<double> weights(island.GetEdgesNB(), 1.0);
  IDs path;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, At(6, 0, 2)), LocalVert(island, At(6, 6, 2)), weights,
                                      path, false, false);
  IDs row;
  // The index is signed because an unsigned one would satisfy i >= 0 for ever.
  for (int i = 6; i >= 0; --i)
    row.push_back(LocalVert(island, At(6, unsigned(i), 2)));
  EXPECT_EQ(path, row);
  IDs edges;
  Verts::VertPathFinderWithEdgeWeight(island, LocalVert(island, At(6, 0, 2)), LocalVert(island, At(6, 6, 2)), weights,
                                      edges, true, false);
  ASSERT_EQ(edges.size(), 6u);
  // The edge list runs from the start, opposite to the vertex list checked above.
  EXPECT_EQ(edges.front(), LocalEdge(mesh, island, At(6, 0, 2), At(6, 1, 2)));
  EXPECT_EQ(edges.back(), LocalEdge(mesh, island, At(6, 5, 2), At(6, 6, 2)));
}

TEST(NGeoTopoPathsTest, DegenerateRequestsLeaveTheOutputAsItWas)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(3, 3));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int corner = LocalVert(island, At(3, 3, 3));
  const unsigned int start = LocalVert(island, At(3, 0, 0));
  const std::vector<double> weights(island.GetEdgesNB(), 1.0);

  // When start equals end, the vertex form appends that one vertex and the edge form appends
  // nothing. The 99 already present has to survive each call.
  IDs path{99};
  Verts::VertPathFinderWithEdgeWeight(island, start, start, weights, path, false, false);
  EXPECT_EQ(path, (IDs{99, start}));
  path = {99};
  Verts::VertPathFinderWithEdgeWeight(island, start, start, weights, path, true, false);
  EXPECT_EQ(path, (IDs{99}));

  // A weight list one entry shorter than the edge count gives no path and no exception.
  const std::vector<double> shortList(island.GetEdgesNB() - 1, 1.0);
  Verts::VertPathFinderWithEdgeWeight(island, start, corner, shortList, path, false, false);
  EXPECT_EQ(path, (IDs{99}));

  std::vector<double> cutOff = weights;
  // A vertex lists its edges by global id, while the weights are indexed by local id. Blocking
  // each edge of the corner makes it unreachable.
  for (const unsigned int edgeID : island.GetVert(corner).GetEdgeIDs())
    cutOff[island.GetEdgeSubIDFromGlobID(edgeID)] = DBL_MAX;
  Verts::VertPathFinderWithEdgeWeight(island, start, corner, cutOff, path, false, false);
  EXPECT_EQ(path, (IDs{99}));

  // Local ids run from 0 to GetVertsNB() - 1, so the count itself is the first invalid one. Unlike
  // the cases above, this throws.
  EXPECT_THROW(Verts::VertPathFinderWithEdgeWeight(island, start, island.GetVertsNB(), weights, path, false, false),
               CCodeEx);
}

// --- the weights

TEST(NGeoTopoPathsTest, NeutralWeightsKeepPresentEntriesAndFillNewOnes)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 2));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Only the first three edges have an entry. The call must keep these values and extend the list
  // to one entry per edge, with 1.0 for each new one.
  std::vector<double> weights{5.0, 0.25, 7.0};
  // The three zeros are the strengths of straight runs, creases and the symmetry plane. Vertices 0
  // and 1 are listed for straight runs, but with strength 0 they must change nothing.
  Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "", false, {0, 1}, false, true, {}, 0.0);
  ASSERT_EQ(weights.size(), island.GetEdgesNB());
  EXPECT_EQ(weights[0], 5.0);
  EXPECT_EQ(weights[1], 0.25);
  EXPECT_EQ(weights[2], 7.0);
  for (unsigned int e = 3; e < weights.size(); ++e)
    EXPECT_EQ(weights[e], 1.0);
}

TEST(NGeoTopoPathsTest, LengthsComeFromTheChosenSpace)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // UVs three times as large as the 3D shape make the two spaces give different lengths, so
  // reading the wrong one shows.
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    island.GetVert(v).SetUVW(island.GetVert(v).Get3D() * 3.0);
  for (const bool in3D : {true, false}) {
    // Must be empty for each pass: entries already present are kept and scaled, so a reused list
    // would carry the lengths of the pass before.
    std::vector<double> weights;
    Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "", true, {}, in3D, true, {}, 0.0);
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
      EXPECT_DOUBLE_EQ(weights[e], island.GetEdge(e).GetLen(true) * (in3D ? 1.0 : 3.0)) << e;
  }
}

TEST(NGeoTopoPathsTest, StraightRunsHalveTheRowAndColumnThroughAVertex)
{
  const unsigned int n = 6;
  for (const bool topological : {true, false}) {
    SCOPED_TRACE(topological ? "topological" : "geometric");
    CMultiMeshUV mesh;
    BuildMesh(mesh, F::QuadGrid(n, n));
    const CSubMesh& island = mesh.GetSubMesh(0);
    std::vector<double> weights;
    // Strength 0.5 at the centre vertex (3, 3) halves the whole row and column through it, 6 + 6
    // edges out to the borders, and not just the four edges that touch it. On a flat regular grid
    // the topological and geometric ways of following a run must agree.
    Edges::ComputeEdgesWeights(island, weights, 0.5, 0.0, 0.0, "", false, {LocalVert(island, At(n, 3, 3))}, false,
                               topological, {}, 0.0);
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      const CVector3 a = island.GetEdge(e).GetVert(0).Get3D();
      const CVector3 b = island.GetEdge(e).GetVert(1).Get3D();
      const bool onRow = a.y == 3.0 && b.y == 3.0;
      const bool onColumn = a.x == 3.0 && b.x == 3.0;
      EXPECT_EQ(weights[e], onRow || onColumn ? 0.5 : 1.0) << "(" << a.x << ", " << a.y << ") - (" << b.x << ", " << b.y << ")";
    }
  }
}

TEST(NGeoTopoPathsTest, CreasesSymmetryPlaneAndListedEdgesScaleTheirWeights)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<double> weights;
  // Only the crease strength is on. A right-angle fold counts as 0.5, so a cube edge weighs 1 -
  // 0.5 * 0.6 = 0.7, while a flat diagonal keeps 1.
  Edges::ComputeEdgesWeights(island, weights, 0.0, 0.6, 0.0, "", false, {}, true, true, {}, 0.0);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    // Cube edges fold by a right angle, face diagonals not at all.
    const bool diagonal = island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
    EXPECT_NEAR(weights[e], diagonal ? 1.0 : 1.0 - 0.5 * 0.6, 1e-12) << e;
  }

  island.GetEdge(1).SetProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
  for (const bool enabled : {false, true}) {
    // The property on edge 1 has an effect only while the mesh has its symmetry plane enabled: the
    // weight is then 1 - 0.25 = 0.75, otherwise 1.
    mesh.SetBool("SymPlane.Enabled") = enabled;
    weights.clear();
    // Listed edges are multiplied by the last argument once per listing. Edge 2 ends at 0.5, and
    // edge 4, listed twice, at 0.5 * 0.5 = 0.25. Edge 0 is in no list and shows that the others
    // are untouched.
    Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.25, "", false, {}, true, true, {2, 4, 4}, 0.5);
    EXPECT_EQ(weights[1], enabled ? 0.75 : 1.0);
    EXPECT_EQ(weights[2], 0.5);
    EXPECT_EQ(weights[4], 0.25);
    EXPECT_EQ(weights[0], 1.0);
  }
  EXPECT_THROW(Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "", false, {}, true, true,
                                          {island.GetEdgesNB()}, 0.5),
               CCodeEx);
}

// The lengths and creases made ahead give every weight the bits of the weights made in one go, for
// each set of steps; factors of another island are refused.
TEST(NGeoTopoPathsTest, ShapeFactorsMadeAheadGiveTheSameWeights)
{
  struct SCase
  {
    const char* name;
    double straight, sharp, sym;
    bool useLengths, in3D;
  };
  const SCase cases[] = {
    {"lengths, runs and creases as the network asks", 0.3, 0.9, 0.9, true, true},
    {"creases alone", 0.0, 0.6, 0.0, false, true},
    {"lengths in UVW, no crease", 0.5, 0.0, 0.0, true, false},
  };
  CMultiMeshUV mesh;
  // Each point is scaled by a factor between 0.95 and 1.05 that varies with its index.
  F::SFaceList bumped = F::Torus(12, 8);
  // Uneven lengths and creases, so that a factor put on the wrong edge shows.
  for (std::size_t v = 0; v < bumped.points.size(); ++v)
    bumped.points[v] = bumped.points[v] * (1.0 + 0.05 * std::sin(double(v) * 1.7));
  BuildMesh(mesh, bumped);
  CSubMesh& island = mesh.GetSubMesh(0);
  // Doubled UVs make lengths in UVW differ from lengths in 3D, which the case with in3D false
  // depends on.
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    island.GetVert(v).SetUVW(island.GetVert(v).Get3D() * 2.0);
  const IDs straightVerts{0, 5, 17};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> plain, ahead;
    Edges::ComputeEdgesWeights(island, plain, c.straight, c.sharp, c.sym, "", c.useLengths, straightVerts, c.in3D,
                               true, {3}, 0.999);
    // The factors depend only on the crease strength, the use of lengths and the space. Straight
    // runs, symmetry and listed edges are still applied by the call that receives them, so these
    // three arguments must match in both calls.
    const Edges::SShapeFactors factors = Edges::ShapeFactors(island, c.sharp, c.useLengths, c.in3D);
    Edges::ComputeEdgesWeights(island, ahead, c.straight, c.sharp, c.sym, "", c.useLengths, straightVerts, c.in3D,
                               true, {3}, 0.999, factors);
    ASSERT_EQ(ahead.size(), plain.size());
    // Compared with ASSERT_EQ and not within a tolerance: both ways must give identical numbers.
    for (std::size_t e = 0; e < plain.size(); ++e)
      ASSERT_EQ(ahead[e], plain[e]) << e;
  }
  CMultiMeshUV other;
  BuildMesh(other, F::QuadGrid(2, 2));
  // The 2 by 2 grid has a different number of edges from the torus, so its factors cannot belong
  // to this island.
  const Edges::SShapeFactors small = Edges::ShapeFactors(other.GetSubMesh(0), 0.9, true, true);
  std::vector<double> weights;
  EXPECT_THROW(Edges::ComputeEdgesWeights(island, weights, 0.3, 0.9, 0.0, "", true, {}, true, true, {}, 0.0, small),
               CCodeEx);
}

TEST(NGeoTopoPathsTest, PaintedMapValuesScaleOrBlockEdges)
{
  struct SCase
  {
    double value;
    double factor;
  };
  // A positive value v gives 1 / (1 - 0.99 v), so 0.5 gives 1 / 0.505, about 1.98. High values
  // block the edge: 0.9 still scales, 0.95 no longer does. A negative value gives 2 - 1 / (1 + v /
  // 2), so -0.5 gives about 0.667. At -1 that would be 0, but the factor stops at the value for
  // -0.9, about 0.18, so an edge does not become free.
  const SCase cases[] = {
    {1.0, DBL_MAX},
    {0.95, DBL_MAX},
    {0.9, 1.0 / (1.0 - 0.891)},
    {0.5, 1.0 / (1.0 - 0.495)},
    {0.0, 1.0},
    {-0.5, 2.0 - 1.0 / 0.75},
    {-0.9, 2.0 - 1.0 / 0.55},
    {-1.0, 0.18181818181818188},
  };
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.value);
    // With one value on all vertices, the result does not depend on how the two ends of an edge
    // are combined.
    island.Add("Paint", CRef(std::vector<double>(island.GetVertsNB(), c.value)));
    // Starting from 2 instead of 1 shows that the paint multiplies the weight already there. A
    // blocked edge must be DBL_MAX itself, not twice it, which would overflow to infinity.
    std::vector<double> weights(island.GetEdgesNB(), 2.0);
    Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "Paint", false, {}, false, true, {}, 0.0);
    for (const double w : weights)
      EXPECT_NEAR(w, c.factor == DBL_MAX ? DBL_MAX : 2.0 * c.factor, 1e-12);
  }
  // A list of the wrong length, or a missing one, is ignored.
  for (const std::vector<double>& values : {std::vector<double>(island.GetVertsNB() + 1, 1.0), std::vector<double>()}) {
    island.Add("Paint", CRef(values));
    std::vector<double> weights;
    Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "Paint", false, {}, false, true, {}, 0.0);
    EXPECT_EQ(weights, std::vector<double>(island.GetEdgesNB(), 1.0));
    // Runs on the list of ones left by the call before, so any factor applied for the unknown name
    // would show.
    Edges::ComputeEdgesWeights(island, weights, 0.0, 0.0, 0.0, "Absent", false, {}, false, true, {}, 0.0);
    EXPECT_EQ(weights, std::vector<double>(island.GetEdgesNB(), 1.0));
  }
}

TEST(NGeoTopoPathsTest, PaintedBandsBlockOrAttractPaths)
{
  const unsigned int n = 6;
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(n, n));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Columns 4 and 5 painted.
  auto paint = [&](double value) {
    std::vector<double> values(island.GetVertsNB(), 0.0);
    // Paints the band over the full height of the grid, so there is no way round it from left to
    // right.
    for (unsigned int j = 0; j <= n; ++j)
      for (const unsigned int i : {4u, 5u})
        values[LocalVert(island, At(n, i, j))] = value;
    island.Add("Paint", CRef(values));
  };
  auto path = [&](unsigned int a, unsigned int b) {
    IDs out;
    // Computes the weights and searches in one call. The other strengths are zero, so the paint is
    // what sets the edges apart.
    Verts::VertPathFinderWithFactors(island, LocalVert(island, a), LocalVert(island, b), out, 0.0, "Paint", 0.0, 0.0,
                                     false, false, true);
    return out;
  };
  // Reads the column from the UVs, which this test leaves as the build made them.
  auto inBand = [&](unsigned int local) {
    const double x = island.GetVert(local).GetUVW().x;
    return x == 4.0 || x == 5.0;
  };

  // Two neighbouring columns are painted so that each crossing has to use an edge from column 4 to
  // 5 with both ends at 1, which is blocked. The second path runs up column 0 and does not meet
  // the band.
  paint(1.0);
  EXPECT_TRUE(path(At(n, 0, 3), At(n, 6, 3)).empty());
  EXPECT_FALSE(path(At(n, 0, 0), At(n, 0, 6)).empty());

  // An edge half in the band has a mean value of -0.5 and costs about 0.667; one inside costs
  // about 0.182. The detour along column 4 is 1 + 0.667 + 6 * 0.182 + 0.667 + 1, about 4.42.
  paint(-1.0);
  // Straight up column 2 costs 6; the detour through the band about 4.4.
  const IDs attracted = path(At(n, 2, 0), At(n, 2, 6));
  ASSERT_FALSE(attracted.empty());
  EXPECT_TRUE(std::any_of(attracted.begin(), attracted.end(), inBand));
  paint(0.0);
  const IDs plain = path(At(n, 2, 0), At(n, 2, 6));
  ASSERT_EQ(plain.size(), 7u);
  EXPECT_FALSE(std::any_of(plain.begin(), plain.end(), inBand));
}

TEST(NGeoTopoPathsTest, EdgePathJoinsThePickedEdges)
{
  const unsigned int n = 4;
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(n, n));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Both picks lie on the border, one on the bottom row and one on the right side, so a path
  // exists in the borders-only pass too.
  const unsigned int first = LocalEdge(mesh, island, At(n, 0, 0), At(n, 1, 0));
  const unsigned int last = LocalEdge(mesh, island, At(n, 4, 2), At(n, 4, 3));
  for (const bool bordersOnly : {true, false}) {
    SCOPED_TRACE(bordersOnly ? "borders only" : "any edge");
    IDs path;
    Edges::EdgePathFinderWithFactors(island, first, last, path, 0.5, "", 0.1, 0.5, false, bordersOnly, true);
    ASSERT_FALSE(path.empty());
    // A chain from vertex 0 of the first pick to vertex 0 of the last one.
    std::vector<double> any(island.GetEdgesNB(), 1.0);
    // Called for its checks, not its cost: each edge must be usable and continue from the one
    // before. The unit weights block nothing, so only the diagonal and border rules decide.
    EdgePathCost(island, any, path, LocalVert(island, island.GetEdge(first).GetVertID(0)),
                 LocalVert(island, island.GetEdge(last).GetVertID(0)), bordersOnly);
    if (bordersOnly) {
      for (const unsigned int e : path) {
        EXPECT_TRUE(island.GetEdge(e).IsFrontier()) << e;
      }
    }
  }
  // Picking the same edge twice joins a vertex to itself, so no edge is appended. An edge id equal
  // to the edge count is out of range and throws.
  IDs same;
  Edges::EdgePathFinderWithFactors(island, first, first, same, 0.5, "", 0.1, 0.5, false, false, true);
  EXPECT_TRUE(same.empty());
  EXPECT_THROW(Edges::EdgePathFinderWithFactors(island, first, island.GetEdgesNB(), same, 0.5, "", 0.1, 0.5, false,
                                                false, true),
               CCodeEx);
}
