/*
 * Checks the UV mesh class from its first pushed vertex to its derived views, by building small
 * meshes and comparing counts, ids, flags and error texts with hand-worked values. Meshes come
 * from the shared fixtures or from corners pushed by hand, and ids follow push order, so the order
 * of pushes fixes the ids a test expects. The helpers turn triangulations and primitive counts
 * into plain values that compare in one step. Polygons are pushed first, then the topology is
 * checked, and Upgrade runs before vertex fans and border flags are read. Refused input is
 * followed by a second look at the counts, and in one test at the topology stamp, to show that the
 * mesh stayed as it was.
 */
#include "lib/mesh/CMeshUV.h"

#include "lib/core/NParallel.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using NJIX::CEdgeUV;
using NJIX::CMeshUV;
using NJIX::CMVector;
using NJIX::CPolyUV;
using NJIX::CTriUV;
using NJIX::CTripletID;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

using Triple = std::array<unsigned int, 3>;
using Sextuple = std::array<unsigned int, 6>;

// Each row holds three vertex ids and then three edge ids. Comparing rows is strict: the same
// triangles in another order, or started from another corner, count as different.
std::vector<Sextuple> Flatten(const std::vector<CTripletID>& triplets)
{
  std::vector<Sextuple> out;
  for (const CTripletID& t : triplets)
    out.push_back({t.VertIDs[0], t.VertIDs[1], t.VertIDs[2], t.EdgeIDs[0], t.EdgeIDs[1], t.EdgeIDs[2]});
  return out;
}

// A square of the given side in the z = 0 plane: corners 0, 1, 2, 3 counter-clockwise.
void PushSquare(CMeshUV& mesh, double side)
{
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(side, 0, 0), CVector3(side, side, 0), CVector3(0, side, 0)})
    mesh.PushVert(p);
}

// Drops the triangle and edge lists that PushPoly fills, for tests that need just the polygon id,
// or NO_PRIM_ID when the loop is refused.
unsigned int Push(CMeshUV& mesh, const std::vector<unsigned int>& corners, unsigned int properties = 0)
{
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  return mesh.PushPoly(F::Loop(corners), properties, true, tris, edges);
}

struct SCounts
{
  // The brace lists in the tables rely on this order: {8, 18, 12, 6} is 8 vertices, 18 edges, 12
  // triangles, 6 polygons.
  unsigned int verts, edges, tris, polys;
  bool operator==(const SCounts&) const = default;
};

SCounts Counts(const CMeshUV& mesh)
{
  return {mesh.GetVertsNB(), mesh.GetEdgesNB(), mesh.GetTrisNB(), mesh.GetPolysNB()};
}

unsigned int Diagonals(const CMeshUV& mesh)
{
  return mesh.CountPrims(NJIX::PRIMTYPE_EDGE, CEdgeUV::PROPERTY_DIAGONAL);
}

// The diagonal a triangulated quad got: the edge with bit 0x40.
std::pair<unsigned int, unsigned int> DiagonalOf(const CMeshUV& mesh)
{
  // Returns the first match, so it suits meshes with a single cut quad. Edges without triangles
  // are passed over, and the smaller id goes first so that the edge's direction does not matter.
  // With no match both ids are NO_PRIM_ID.
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL) && mesh.GetEdge(e).GetTrisNB() > 0) {
      const unsigned int a = mesh.GetEdge(e).GetVertID(0), b = mesh.GetEdge(e).GetVertID(1);
      return {std::min(a, b), std::max(a, b)};
    }
  return {NO_PRIM_ID, NO_PRIM_ID};
}

// Every vertex's fan after the rebuild: sorted, closed around interior vertices, one triangle per
// consecutive pair of edges.
void ExpectFansSorted(const CMeshUV& mesh)
{
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    SCOPED_TRACE(mesh.GetVert(v).GetStrInfos(2));
    const CVertexUV& vertex = mesh.GetVert(v);
    const unsigned int n = vertex.GetEdgesNB();
    // The checks below use n - 1, which would wrap around for a vertex without edges. The fatal
    // assertion leaves this helper before that happens.
    ASSERT_GT(n, 0u);
    for (unsigned int k = 0; k + 1 < n; ++k)
      EXPECT_EQ(vertex.NextEdgeID(vertex.GetEdgeID(k)), vertex.GetEdgeID(k + 1));
    // Around an interior vertex the last edge leads back to the first, so there are as many
    // triangles as edges. On a border the fan is open and has one triangle fewer. In the closed
    // fan of 6, the hub has 6 edges and 6 triangles, a rim vertex 3 edges and 2 triangles.
    if (vertex.IsInteriorVertex()) {
      EXPECT_EQ(vertex.NextEdgeID(vertex.GetEdgeID(n - 1)), vertex.GetEdgeID(0));
      EXPECT_EQ(vertex.GetTrisNB(), n);
    } else {
      EXPECT_EQ(vertex.NextEdgeID(vertex.GetEdgeID(n - 1)), NO_PRIM_ID);
      EXPECT_EQ(vertex.GetTrisNB(), n - 1);
    }
  }
}

// Gives the mesh a vertex sub-id map, which the test fills by hand. The look-up goes through
// CheckedAt, so an id past the end of the map raises an error, and other kinds of primitive get
// NO_PRIM_ID.
class CSubIDMesh : public CMeshUV
{
public:
  std::vector<unsigned int> vertSubIDs;
  unsigned int GetPrimSubID(NJIX::PRIMTYPES kind, unsigned int id) const override
  {
    return kind == NJIX::PRIMTYPE_VERT ? CheckedAt(vertSubIDs, id) : NO_PRIM_ID;
  }
};

}

TEST(CMeshUV, UnitCubeFromEightPointsAndSixQuads)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Cube()), 0u);
  // The cube has 12 sides, and cutting each of the 6 quads adds one diagonal, which gives 18 edges
  // and 2 x 6 = 12 triangles.
  EXPECT_EQ(Counts(mesh), (SCounts{8, 18, 12, 6}));
  EXPECT_EQ(Diagonals(mesh), 6u);
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    // The surface is closed, so sides and diagonals alike lie between two triangles and none is a
    // border.
    EXPECT_EQ(mesh.GetEdge(e).GetTrisNB(), 2u) << mesh.GetEdge(e).GetStrInfos(2);
    EXPECT_FALSE(mesh.GetEdge(e).IsFrontier());
    EXPECT_FALSE(mesh.GetEdge(e).BadTriOrientation());
  }
  // Consistency is tested before Upgrade, so the topology must already be right from the pushes
  // alone.
  F::ExpectConsistent(mesh);
  mesh.Upgrade();
  // A closed surface has no border vertex, so the interior test must hold at all eight corners and
  // the border flag must be absent.
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    EXPECT_TRUE(mesh.GetVert(v).IsInteriorVertex());
    EXPECT_FALSE(mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_FRONTIER));
  }
  ExpectFansSorted(mesh);
  // Outward quads give outward normals.
  for (unsigned int p = 0; p < 6; ++p)
    EXPECT_GT(mesh.GetPoly(p).GetNormal(true).Dot(mesh.GetPoly(p).GetG(true) - CVector3(0.5, 0.5, 0.5)), 0.0);
}

TEST(CMeshUV, FixturesBuildConsistentMeshes)
{
  struct Case
  {
    const char* name;
    F::SFaceList input;
    SCounts counts;
    unsigned int diagonals;
    unsigned int borderVerts;
    int euler;
  };
  // The edge counts include diagonals. The 3 x 3 grid has 16 vertices, 24 sides plus 9 diagonals =
  // 33 edges, and 18 triangles; its border runs through 12 vertices. The cylinder is open at both
  // ends, so its border is two rings of 8 = 16, while the torus has none.
  const Case cases[] = {
    {"cube", F::Cube(), {8, 18, 12, 6}, 6, 0, 2},
    {"tetrahedron", F::Tetrahedron(), {4, 6, 4, 4}, 0, 0, 2},
    {"quad strip", F::QuadStrip(4), {10, 17, 8, 4}, 4, 10, 1},
    {"quad grid", F::QuadGrid(3, 3), {16, 33, 18, 9}, 9, 12, 1},
    {"cylinder", F::Cylinder(8, 3), {32, 80, 48, 24}, 24, 16, 0},
    {"torus", F::Torus(8, 6), {48, 144, 96, 48}, 48, 0, 0},
    {"closed fan", F::Fan(6, true), {7, 12, 6, 6}, 0, 6, 1},
    {"open fan", F::Fan(3, false), {5, 7, 3, 3}, 0, 5, 1},
    {"hub of valence 300", F::Fan(300, true), {301, 600, 300, 300}, 0, 300, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, c.input), 0u);
    EXPECT_EQ(Counts(mesh), c.counts);
    EXPECT_EQ(Diagonals(mesh), c.diagonals);
    // Euler characteristic over polygons and over triangles.
    EXPECT_EQ(int(c.counts.verts) - int(c.counts.edges - c.diagonals) + int(c.counts.polys), c.euler);
    // Cutting a polygon adds as many triangles as it adds diagonals, so both sums must agree. For
    // the 3 x 3 grid they are 16 - 24 + 9 = 1 and 16 - 33 + 18 = 1.
    EXPECT_EQ(int(c.counts.verts) - int(c.counts.edges) + int(c.counts.tris), c.euler);
    // An n-gon has n - 2 triangles.
    EXPECT_EQ(mesh.GetPolyNodesNB(), c.counts.tris + 2 * c.counts.polys);
    F::ExpectConsistent(mesh);
    mesh.Upgrade();
    // The border and interior flags are counted after Upgrade and must split the vertices between
    // them with nothing left over.
    EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_VERT, CVertexUV::PROPERTY_FRONTIER), c.borderVerts);
    EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_VERT, CVertexUV::PROPERTY_INTERIOR), c.counts.verts - c.borderVerts);
    ExpectFansSorted(mesh);
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      EXPECT_FALSE(mesh.GetEdge(e).BadTriOrientation()) << mesh.GetEdge(e).GetStrInfos(2);
  }
}

TEST(CMeshUV, DegenerateFixturesStillGetACompleteTopology)
{
  struct Case
  {
    const char* name;
    F::SFaceList input;
    SCounts counts;
  };
  // Bad geometry must not cost any topology. The double-sided quad shows it: both faces share the
  // four sides and each brings its own diagonal, so there are 4 + 2 = 6 edges and 4 triangles.
  const Case cases[] = {
    {"zero-area face", F::ZeroAreaFace(), {5, 7, 3, 2}},
    {"zero-length edge", F::ZeroLengthEdge(), {6, 9, 4, 2}},
    {"duplicate edge", F::DuplicateEdge(), {5, 7, 3, 3}},
    {"double-sided quad", F::DoubleSidedQuad(), {4, 6, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, c.input), 0u);
    EXPECT_EQ(Counts(mesh), c.counts);
    // This test stops at the consistency check and, unlike the previous one, makes no claim about
    // fans or orientation.
    F::ExpectConsistent(mesh);
  }
}

TEST(CMeshUV, QuadDiagonalAvoidsExistingEdges)
{
  struct Case
  {
    const char* name;
    std::pair<unsigned int, unsigned int> existing;
    std::pair<unsigned int, unsigned int> cut;
  };
  // The cut must take the other pair of corners, whatever the shape would prefer: with edge 0-2
  // present, the quad is split along 1-3.
  const Case cases[] = {
    {"0-2 exists", {0, 2}, {1, 3}},
    {"1-3 exists", {1, 3}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    PushSquare(mesh, 1.0);
    // The edge goes in before the polygon, because the triangulation can avoid just those edges
    // that exist when it runs.
    const unsigned int existing = mesh.PushEdge(c.existing.first, c.existing.second, 0);
    ASSERT_NE(Push(mesh, {0, 1, 2, 3}), NO_PRIM_ID);
    EXPECT_EQ(DiagonalOf(mesh), c.cut);
    // The loose edge is not taken over by the quad and keeps zero triangles. The total is 4 sides,
    // the loose edge and the new diagonal, hence 6.
    EXPECT_EQ(mesh.GetEdge(existing).GetTrisNB(), 0u);
    EXPECT_EQ(mesh.GetEdgesNB(), 6u);
  }
  // With both diagonals taken no cut is possible: refused, nothing added.
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  mesh.PushEdge(0, 2, 0);
  mesh.PushEdge(1, 3, 0);
  // The snapshot is taken after the two loose edges, so the comparison below covers the refused
  // polygon alone.
  const SCounts before = Counts(mesh);
  std::vector<CTripletID> result;
  // The refusal shows at both levels: Triangulate returns false, and PushPoly turns the same loop
  // into NO_PRIM_ID.
  EXPECT_FALSE(mesh.Triangulate(F::Loop({0, 1, 2, 3}), result));
  EXPECT_EQ(Push(mesh, {0, 1, 2, 3}), NO_PRIM_ID);
  EXPECT_EQ(Counts(mesh), before);
}

TEST(CMeshUV, SmallSquaresFallBackToTheBestVariant)
{
  const unsigned int none = CTripletID::EDGE_TO_FIND, diagonal = CTripletID::EDGE_DIAGONAL;
  // Edge slot k runs from corner k to corner k + 1, wrapping at 2. In (3, 0, 1) slot 2 therefore
  // joins 1 and 3, which is the diagonal, and the same cut is slot 2 of (1, 2, 3).
  const std::vector<Sextuple> earClipped = {{3, 0, 1, none, none, diagonal}, {1, 2, 3, none, none, diagonal}};
  struct Case
  {
    const char* name;
    double side;
    bool epsilonZero;
    bool earClipping;
  };
  // The shape is the same in each case and just the size differs, so the choice depends on
  // absolute size. With the default epsilon the switch lies between sides 0.3 and 0.4; an epsilon
  // of 0 brings ear clipping back at 0.3.
  const Case cases[] = {
    {"side 0.4", 0.4, false, true},
    {"side 0.3", 0.3, false, false},
    {"side 0.3, epsilon 0", 0.3, true, true},
    {"side 1", 1.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    PushSquare(mesh, c.side);
    if (c.epsilonZero)
      mesh.Add("Triangulation.Epsilon", NJIX::CRef(0.0));
    const auto loop = F::Loop({0, 1, 2, 3});
    std::vector<CTripletID> result;
    ASSERT_TRUE(mesh.Triangulate(loop, result));
    // The best-variant search is called directly as well, to have something to hold the fallback
    // against.
    std::vector<CTripletID> best;
    ASSERT_TRUE(mesh.TriangulateBestVariant(loop, best));
    if (c.earClipping) {
      EXPECT_EQ(Flatten(result), earClipped);
    } else {
      // The two checks belong together: the result must equal the best variant, and it must differ
      // from ear clipping, or the case could not tell the two paths apart.
      EXPECT_NE(Flatten(result), earClipped);
      EXPECT_EQ(Flatten(result), Flatten(best));
    }
  }
}

// The best-variant search stops a variant once it cannot win; what it keeps must be what walking
// every variant to its end keeps: the largest smallest angle without a duplicate diagonal, ties
// to the later variant. From 128 corners the variants are scored in blocks on the worker threads,
// each block stopping its variants below the best any block reached: the same at any thread count.
TEST(CMeshUV, TheBestVariantIsTheOneEveryVariantWalkedWholeWouldKeep)
{
  struct Case
  {
    const char* name;
    unsigned int corners;
    double wobble;            // radial noise: none gives a regular polygon, whose variants tie
    // A variant that would cut along one of these pairs has a duplicate diagonal and is out of the
    // running.
    std::vector<std::array<unsigned int, 2>> chords; // existing edges between corners
  };
  // The first three cases stay under the 128 corners from which blocks are used, the regular
  // 128-gon sits exactly on that limit, and the last two are well above it.
  const Case cases[] = {
    {"regular 12-gon", 12, 0.0, {}},
    {"wobbly 61-gon", 61, 0.3, {}},
    {"wobbly 40-gon with chords", 40, 0.25, {{0, 20}, {5, 31}, {12, 13 + 20}}},
    {"regular 128-gon", 128, 0.0, {}},
    {"wobbly 300-gon", 300, 0.3, {}},
    {"wobbly 200-gon with chords", 200, 0.25, {{0, 100}, {37, 151}, {60, 61 + 100}, {199, 90}, {120, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    std::vector<unsigned int> ids;
    for (unsigned int i = 0; i < c.corners; ++i) {
      const double t = 2.0 * M_PI * i / c.corners;
      // The product of sine and cosine stays within -1 and 1, so a wobble of 0.3 keeps the radius
      // between 0.7 and 1.3. It stays positive, and the corners keep their order around the
      // centre.
      const double r = 1.0 + c.wobble * std::sin(7.0 * t + 0.5) * std::cos(3.0 * t);
      ids.push_back(mesh.PushVert(CVector3(r * std::cos(t), r * std::sin(t), 0.0)));
    }
    for (const auto& chord : c.chords)
      mesh.PushEdge(chord[0], chord[1], 0);
    const auto loop = F::Loop(ids);
    // These are pointers to the mesh's own vertex positions, in loop order, so they are gathered
    // after the last vertex has been pushed.
    CMVector<4u, const CVector3*> positions;
    for (const unsigned int v : ids)
      positions.push_back(&mesh.GetVert(v).Get3D());
    std::vector<CTripletID> expected, variant;
    double bestScore = 0.0;
    bool found = false;
    // A loop of n corners has 2n variants, so the 12-gon tries 24. This plain walk is the
    // reference that the shortened search is measured against.
    for (unsigned int k = 0; k < 2 * c.corners; ++k) {
      double score = 0.0;
      // TriangulationSub returns true for a variant to be rejected, hence the negation. Using >=
      // rather than > hands a tie to the later variant, which matters for the regular polygons.
      if (!mesh.TriangulationSub(k, loop, variant, positions, score) && score >= bestScore) {
        expected = variant;
        bestScore = score;
        found = true;
      }
    }
    // Without an accepted variant the expected list would be empty and the comparisons below would
    // prove nothing.
    ASSERT_TRUE(found);
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      std::vector<CTripletID> best;
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      const bool kept = mesh.TriangulateBestVariant(loop, best);
      // The forced thread count is shared state outside the mesh. It is set back to 0 before the
      // results are checked, so it does not carry over into later tests.
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      EXPECT_TRUE(kept);
      EXPECT_EQ(Flatten(best), Flatten(expected));
    }
  }
}

TEST(CMeshUV, TriangulationResults)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  mesh.PushVert(CVector3(0.5, 1.5, 0));
  // The edge is pushed from 1 to 0, against the direction of the loops below, and must still be
  // found as side 0-1.
  const unsigned int side = mesh.PushEdge(1, 0, 0);
  std::vector<CTripletID> result;
  // A triangle: existing sides keep their ids, the others wait to be made.
  ASSERT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2}), result));
  ASSERT_EQ(result.size(), 1u);
  // The triangle starts at the loop's last corner, which gives (2, 0, 1). Slot 1 joins 0 and 1 and
  // so carries the existing edge; the other two sides do not exist yet.
  EXPECT_EQ(Flatten(result)[0], (Sextuple{2, 0, 1, NO_PRIM_ID, side, NO_PRIM_ID}));
  // A quad on fresh sides: one diagonal mark and two unmade sides per triangle.
  ASSERT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2, 3}), result));
  ASSERT_EQ(result.size(), 2u);
  for (const CTripletID& t : result) {
    // IsDiagonal is added up as 0 or 1 per side. Each half of a quad must have the cut on exactly
    // one of its three sides.
    int diagonals = 0;
    for (unsigned int k = 0; k < 3; ++k)
      diagonals += t.IsDiagonal(k);
    EXPECT_EQ(diagonals, 1);
  }
  // Refusals.
  EXPECT_FALSE(mesh.Triangulate(F::Loop({0, 1, 2, 1, 3}), result));
  // Id 99 lies past the five vertices pushed, and it is refused through the return value rather
  // than with an exception.
  EXPECT_FALSE(mesh.Triangulate(F::Loop({0, 1, 99}), result));
  EXPECT_FALSE(mesh.Triangulate(F::Loop({0, 1}), result));
  EXPECT_FALSE(mesh.TriangulateBestVariant(F::Loop({0, 1}), result));
  // A house-shaped pentagon.
  ASSERT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2, 4, 3}), result));
  // Five corners give 5 - 2 = 3 triangles. Vertex 4 is the roof point, so it stands between 2 and
  // 3 in the loop.
  EXPECT_EQ(result.size(), 3u);
}

TEST(CMeshUV, SidesAreFoundInTheFirstCornersEdgeOrder)
{
  // Two edges join 0 and 1; vertex 1 lists them in the other order and has the shorter list.
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(-1, 0, 0)})
    mesh.PushVert(p);
  const unsigned int first = mesh.PushEdge(0, 1, 0);
  const unsigned int second = mesh.PushEdge(0, 1, 0);
  // This edge makes vertex 0's list three long against two at vertex 1. A search that picked the
  // shorter list would start at vertex 1 and return the wrong one of the two parallel edges.
  mesh.PushEdge(0, 3, 0);
  // Removing the edge and adding it again moves it to the end of vertex 1's list, which then reads
  // second, first. Vertex 0 still lists first ahead of second.
  mesh.GetVert(1).UnRefEdge(first);
  mesh.GetVert(1).RefEdge(first, true);
  ASSERT_EQ(mesh.GetVert(1).GetEdgeID(0), second);
  std::vector<CTripletID> result;
  ASSERT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2}), result));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].VertIDs[1], 0u);
  // Slot 1 runs from vertex 0 to vertex 1, so vertex 0's list is searched and the first edge wins.
  EXPECT_EQ(result[0].EdgeIDs[1], first);
  // With parallel edges the order of the arguments matters: the list of the first vertex named
  // decides which edge is returned.
  EXPECT_EQ(mesh.FindEdgeID(0, 1), first);
  EXPECT_EQ(mesh.FindEdgeID(1, 0), second);
}

TEST(CMeshUV, CollinearCornersGiveTheFanAroundTheLastCorner)
{
  CMeshUV mesh;
  // All four points lie on the x axis, so no triangle among them has any area, yet the loop must
  // still get its two triangles.
  for (int i = 0; i < 4; ++i)
    mesh.PushVert(CVector3(i, 0, 0));
  std::vector<CTripletID> result;
  ASSERT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2, 3}), result));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ((Triple{result[0].VertIDs[0], result[0].VertIDs[1], result[0].VertIDs[2]}), (Triple{3, 0, 1}));
  EXPECT_EQ((Triple{result[1].VertIDs[0], result[1].VertIDs[1], result[1].VertIDs[2]}), (Triple{3, 1, 2}));
  // Strip variant 0 of a pentagon, as laid out: (1, 4, 0), (2, 4, 1), (2, 3, 4).
  CMeshUV five;
  // The face list is empty, so this adds five points and no polygon, and TriangulationSub runs on
  // a mesh without edges.
  ASSERT_EQ(F::BuildMesh(five, F::SFaceList{{{1, 0, 0}, {0.3, 1, 0}, {-0.8, 0.6, 0}, {-0.8, -0.6, 0}, {0.3, -1, 0}}, {}}), 0u);
  std::vector<CTripletID> strip;
  CMVector<4u, const CVector3*> positions;
  for (unsigned int v = 0; v < 5; ++v)
    positions.push_back(&five.GetVert(v).Get3D());
  double score = 0.0;
  // False means that no diagonal of the strip duplicates an existing edge.
  EXPECT_FALSE(five.TriangulationSub(0, F::Loop({0, 1, 2, 3, 4}), strip, positions, score));
  const std::vector<Triple> expected = {{1, 4, 0}, {2, 4, 1}, {2, 3, 4}};
  for (unsigned int d = 0; d < 3; ++d)
    EXPECT_EQ((Triple{strip[d].VertIDs[0], strip[d].VertIDs[1], strip[d].VertIDs[2]}), expected[d]);
  EXPECT_GT(score, 0.0);
  // The score is the smallest angle in radians. The angles of a triangle add up to pi, so the
  // smallest is at most pi / 3, and less when the triangles are not equilateral.
  EXPECT_LT(score, M_PI / 3);
}

TEST(CMeshUV, TriangulationEpsilonMustBeANumber)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  // Adding the wrong type goes through; the error comes when Triangulate reads the setting.
  mesh.Add("Triangulation.Epsilon", NJIX::CRef("big"));
  std::vector<CTripletID> result;
  EXPECT_THROW(mesh.Triangulate(F::Loop({0, 1, 2, 3}), result), NJIX::CExBadType);
  // Adding under the same name replaces the text value, so the same mesh can triangulate again.
  mesh.Add("Triangulation.Epsilon", NJIX::CRef(5));
  // An int converts; 5 is more than any ear of the unit square: best variant.
  EXPECT_TRUE(mesh.Triangulate(F::Loop({0, 1, 2, 3}), result));
}

TEST(CMeshUV, PushPolyBuildsEdgesTrianglesAndLoop)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  const unsigned int quad = mesh.PushPoly(F::Loop({0, 1, 2, 3}), 0, true, tris, edges);
  ASSERT_EQ(quad, 0u);
  // Four sides and one diagonal are new.
  ASSERT_EQ(edges.size(), 5u);
  EXPECT_EQ(Diagonals(mesh), 1u);
  for (const unsigned int e : edges)
    EXPECT_LT(e, mesh.GetEdgesNB());
  EXPECT_EQ(std::vector<unsigned int>(tris.begin(), tris.end()), (std::vector<unsigned int>{0, 1}));
  const CPolyUV& poly = mesh.GetPoly(quad);
  // Side k of the polygon must join corners k and k + 1, wrapping at the end. Vertex ids equal
  // corner positions here, so k can be used for both.
  for (unsigned int k = 0; k < 4; ++k)
    EXPECT_TRUE(poly.GetEdge(k).HasVertexes(k, (k + 1) % 4)) << k;
  for (unsigned int t = 0; t < 2; ++t)
    EXPECT_EQ(mesh.GetTri(t).GetPolyID(), quad);

  // A second quad on side 1-2 reuses it: three sides and a diagonal are new.
  mesh.PushVert(CVector3(2, 0, 0));
  mesh.PushVert(CVector3(2, 1, 0));
  const unsigned int shared = mesh.FindEdgeID(1, 2);
  ASSERT_TRUE(mesh.GetEdge(shared).IsFrontier());
  // The loop closes from 2 back to 1, while the first quad runs from 1 to 2. Opposite directions
  // along the shared side keep the two faces oriented alike.
  ASSERT_EQ(mesh.PushPoly(F::Loop({1, 4, 5, 2}), 0, true, tris, edges), 1u);
  // The list holds the newly made edges alone, and it does not keep the five from the first call
  // although the same container is passed again. The mesh then has 5 + 4 = 9 edges.
  EXPECT_EQ(edges.size(), 4u);
  EXPECT_EQ(mesh.GetEdgesNB(), 9u);
  EXPECT_EQ(mesh.GetEdge(shared).GetTrisNB(), 2u);
  EXPECT_FALSE(mesh.GetEdge(shared).HasProperty(CEdgeUV::PROPERTY_FRONTIER));
  // Side 3 goes from the last corner, vertex 2, back to the first, vertex 1, which makes it the
  // shared edge.
  EXPECT_EQ(mesh.GetPoly(1).GetEdgeID(3), shared);
  F::ExpectConsistent(mesh);
}

TEST(CMeshUV, PushPolyRefusalsChangeNothing)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  const SCounts before = Counts(mesh);
  // The loops are too short, repeat a corner next to itself, or name vertex 4 where the ids end at
  // 3.
  for (const auto& corners : std::vector<std::vector<unsigned int>>{{0}, {0, 1}, {0, 1, 1, 2}, {0, 1, 4}}) {
    SCOPED_TRACE(corners.size());
    EXPECT_EQ(Push(mesh, corners), NO_PRIM_ID);
    EXPECT_EQ(Counts(mesh), before);
  }
  // An empty loop is a polygon without edges.
  EXPECT_EQ(Push(mesh, {}, CPolyUV::PROPERTY_FILLIN), 0u);
  // The empty polygon received id 0 above, so the refused loops used up no polygon id.
  EXPECT_EQ(mesh.GetPoly(0).GetEdgesNB(), 0u);
  EXPECT_EQ(mesh.GetTrisNB(), 0u);
  EXPECT_TRUE(mesh.GetPoly(0).HasProperty(CPolyUV::PROPERTY_FILLIN));
}

TEST(CMeshUV, PolygonPropertiesReachTheTriangles)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  mesh.PushVert(CVector3(2, 0, 0));
  mesh.PushVert(CVector3(2, 1, 0));
  // The strip brings vertices 0 to 3, so the two just pushed are 4 and 5, and the new quad meets
  // the strip's quad along 2-3.
  const unsigned int fillIn = Push(mesh, {2, 4, 5, 3}, CPolyUV::PROPERTY_FILLIN | CPolyUV::PROPERTY_SELECTED);
  ASSERT_NE(fillIn, NO_PRIM_ID);
  std::vector<unsigned int> tris;
  mesh.GetPoly(fillIn).GetTriIDs(tris);
  for (const unsigned int t : tris)
    EXPECT_TRUE(mesh.GetTri(t).HasProperty(CTriUV::PROPERTY_FILLIN | CTriUV::PROPERTY_SELECTED));
  // Its border edges are virtual borders; the one it shares with the real quad is one too.
  const CEdgeUV& shared = mesh.GetEdge(mesh.FindEdgeID(2, 3));
  EXPECT_TRUE(shared.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER));
  EXPECT_FALSE(shared.HasProperty(CEdgeUV::PROPERTY_FRONTIER));
  // Both triangles come from the fill-in quad; the real quad beside it must not pick up the flag.
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_TRI, CTriUV::PROPERTY_FILLIN), 2u);
}

TEST(CMeshUV, PushPolyTriangulated)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  // The cut is given as a flat list, three entries per triangle. Entries are mesh vertex ids, not
  // positions in the loop, as the triangle (0, 4, 2) further down shows.
  const CMVector<6u, unsigned int> split{0, 1, 2, 0, 2, 3};
  EXPECT_EQ(mesh.PushPolyTriangulated(F::Loop({0, 1, 2, 3}), split, 0), 0u);
  EXPECT_EQ(Counts(mesh), (SCounts{4, 5, 2, 1}));
  EXPECT_EQ(DiagonalOf(mesh), (std::pair<unsigned int, unsigned int>{0, 2}));
  EXPECT_EQ(mesh.GetEdge(mesh.FindEdgeID(0, 2)).GetTrisNB(), 2u);
  F::ExpectConsistent(mesh);

  // A triangle over the quad's diagonal.
  mesh.PushVert(CVector3(-1, -1, 0));
  try {
    // Side 2-0 of this triangle falls on the quad's diagonal, which lies inside a polygon and
    // cannot serve as a border between two.
    mesh.PushPolyTriangulated(F::Loop({0, 4, 2}), CMVector<6u, unsigned int>{0, 4, 2}, 0);
    FAIL() << "expected the interior-edge error";
  } catch (const NJIX::CEx& ex) {
    EXPECT_STREQ(ex.what(), "Invalid mesh input: Two polygons are connected by their interior edges.");
  }
  EXPECT_EQ(mesh.GetPolysNB(), 1u);

  // Two quads on side 1-2, then a triangle on it.
  CMeshUV strip;
  ASSERT_EQ(F::BuildMesh(strip, F::QuadStrip(2)), 0u);
  strip.PushVert(CVector3(1, 0.5, 1));
  try {
    // Edge 2-3 already lies between the two quads of the strip, so a polygon on it would be the
    // third.
    strip.PushPolyTriangulated(F::Loop({2, 3, 6}), CMVector<6u, unsigned int>{2, 3, 6}, 0);
    FAIL() << "expected the non-manifold error";
  } catch (const NJIX::CEx& ex) {
    EXPECT_STREQ(ex.what(), "Invalid mesh input: One edge share more than two polygons (non-manifold edge).");
  }
}

TEST(CMeshUV, EdgeToPolygonSidePrefersRealPolygons)
{
  CMeshUV mesh;
  // Just the points of the strip are taken, so that the fill-in polygon can be pushed ahead of the
  // real one.
  ASSERT_EQ(F::BuildMesh(mesh, F::SFaceList{F::QuadStrip(2).points, {}}), 0u);
  const unsigned int fillIn = Push(mesh, {0, 2, 3, 1}, CPolyUV::PROPERTY_FILLIN);
  const unsigned int real = Push(mesh, {2, 4, 5, 3});
  const unsigned int shared = mesh.FindEdgeID(2, 3);
  // The fill-in must hold slot 0 of the shared edge. Otherwise the next check could pass merely
  // because the first polygon is returned.
  ASSERT_EQ(mesh.GetEdge(shared).GetPolyID(0), fillIn);
  // The real loop is 2, 4, 5, 3, so its side 3 closes from 3 to 2. An edge that touches a fill-in
  // alone gives none, as does a loose edge without polygons.
  EXPECT_EQ(mesh.EdgeIDtoPolyEdgeID(shared), NJIX::CPolyEdgeID(real, 3));
  EXPECT_TRUE(mesh.EdgeIDtoPolyEdgeID(mesh.FindEdgeID(0, 2)).IsNone());
  EXPECT_EQ(mesh.EdgeIDtoPolyEdgeID(mesh.FindEdgeID(4, 5)), NJIX::CPolyEdgeID(real, 1));
  const unsigned int loose = mesh.PushEdge(0, 5, 0);
  EXPECT_TRUE(mesh.EdgeIDtoPolyEdgeID(loose).IsNone());
  EXPECT_EQ(mesh.PolyEdgeIDToEdgeID(NJIX::CPolyEdgeID(real, 3)), shared);
  EXPECT_EQ(mesh.PolyVertIDToVertID(NJIX::CPolyVertID(real, 1)), 4u);
}

TEST(CMeshUV, CountPrims)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(2, 2)), 0u);
  mesh.GetTri(3).SetProperty(CTriUV::PROPERTY_SELECTED);
  mesh.GetTri(5).SetProperty(CTriUV::PROPERTY_SELECTED);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_TRI, CTriUV::PROPERTY_SELECTED), 2u);
  // The third argument names flags that must be absent: of the 8 triangles, 2 are selected, which
  // leaves 6.
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_TRI, CTriUV::PROPERTY_VISIBLE, CTriUV::PROPERTY_SELECTED), 6u);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_TRI, 0), 8u);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_VERT, 0), 9u);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_EDGE, CEdgeUV::PROPERTY_FRONTIER), 8u);
  // Selection was set on triangles, yet at least one polygon must count as selected. The exact
  // number is left open; the test fixes that selected and unselected polygons add up to 4.
  const unsigned int selectedPolys = mesh.CountPrims(NJIX::PRIMTYPE_POLY, CPolyUV::PROPERTY_SELECTED);
  EXPECT_GE(selectedPolys, 1u);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, 0, CPolyUV::PROPERTY_SELECTED), 4u - selectedPolys);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, 0, 0), 4u);
  struct Bad
  {
    NJIX::PRIMTYPES kind;
    const char* one;
    const char* two;
  };
  // The one-mask and two-mask forms of CountPrims have their own error texts, so each unsupported
  // kind is tried with both.
  const Bad bad[] = {
    {NJIX::PRIMTYPE_DEFAULT, "Prim type DEFAULT unimplemented in CountPrims One",
     "Prim type DEFAULT unimplemented in CountPrims Two"},
    {NJIX::PRIMTYPE_ISLAND, "Prim type Island unimplemented in CountPrims One",
     "Prim type Island unimplemented in CountPrims Two"},
    {NJIX::PRIMTYPE_ISLAND_GROUP, "Prim type unspecified in CountPrims One", "Prim type unspecified in CountPrims Two"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.one);
    try {
      mesh.CountPrims(b.kind, 0);
      // ADD_FAILURE records the missing exception and carries on, so the second form and the
      // remaining kinds are still tried.
      ADD_FAILURE();
    } catch (const NJIX::CEx& ex) {
      EXPECT_STREQ(ex.what(), b.one);
    }
    try {
      mesh.CountPrims(b.kind, 0, 0);
      ADD_FAILURE();
    } catch (const NJIX::CEx& ex) {
      EXPECT_STREQ(ex.what(), b.two);
    }
  }
}

TEST(CMeshUV, CopiesPointToThemselvesAndDropErrors)
{
  CMeshUV source;
  ASSERT_EQ(F::BuildMesh(source, F::Cube()), 0u);
  source.SetErrors().Add(NJIX::CTopoError(NJIX::CTopoError::TOPO_INTERNAL, "t", 1, true));
  const CMeshUV copy(source);
  EXPECT_EQ(Counts(copy), Counts(source));
  EXPECT_TRUE(copy.GetErrors().Empty());
  EXPECT_EQ(source.GetErrors().ErrorsNB(), 1u);
  F::ExpectConsistent(copy);
  // Primitives point back to the mesh that owns them. A copy that kept the old pointers would look
  // up its neighbours in the source.
  for (unsigned int e = 0; e < copy.GetEdgesNB(); ++e)
    EXPECT_EQ(copy.GetEdge(e).GetMesh(), &copy);
  for (unsigned int p = 0; p < copy.GetPolysNB(); ++p)
    EXPECT_EQ(copy.GetPoly(p).GetMesh(), &copy);

  NJIX::CRef cloned(source.Clone());
  // The cast to a reference throws if the clone is of another type, so a wrong type ends the test
  // here.
  const auto& clone = dynamic_cast<const CMeshUV&>(*cloned);
  EXPECT_EQ(Counts(clone), Counts(source));
  EXPECT_EQ(clone.GetTri(3).GetMesh(), &clone);

  // Assignment over a built mesh replaces it; the copy then changes on its own.
  CMeshUV target;
  ASSERT_EQ(F::BuildMesh(target, F::QuadStrip(3)), 0u);
  target = source;
  EXPECT_EQ(Counts(target), Counts(source));
  target.GetVert(0).SetUVW(9, 9, 9);
  EXPECT_EQ(source.GetVert(0).GetUVW(), CVector3(0, 0, 0));
  // The stamp of the source must not move when the target grows, which shows that the copy has its
  // own PolygonVertIDs child.
  const auto stampBefore = source.Get("PolygonVertIDs").GetVersion();
  target.PushVert(CVector3());
  EXPECT_EQ(source.Get("PolygonVertIDs").GetVersion(), stampBefore);
  EXPECT_EQ(target.GetVertsNB(), source.GetVertsNB() + 1);
}

TEST(CMeshUV, EveryPushStepsTheTopologyStamp)
{
  CMeshUV mesh;
  // The child is looked up by name on each call, so the stamp read is that of the present child
  // even after it has been replaced.
  auto topo = [&]() { return mesh.Get("PolygonVertIDs").GetVersion(); };
  // The order counts: the edge and the triangle need the three vertices pushed before them, and
  // FreeDatas comes last because it empties the mesh.
  std::vector<std::function<void()>> pushes = {
    [&] { mesh.PushVert(CVector3(0, 0, 0)); },
    [&] { mesh.PushVert(CVector3(1, 0, 0)); },
    [&] { mesh.PushVert(CVector3(0, 1, 0)); },
    [&] { mesh.PushEdge(0, 1, 0); },
    [&] { Push(mesh, {0, 1, 2}); },
    [&] { mesh.FreeDatas(); },
  };
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    SCOPED_TRACE(i);
    const auto before = topo();
    const auto meshBefore = mesh.GetVersion();
    pushes[i]();
    // The stamps must differ from before; by how much they move is not fixed.
    EXPECT_NE(topo(), before);
    EXPECT_NE(mesh.GetVersion(), meshBefore);
  }
  // A replaced child is found again.
  mesh.Add("PolygonVertIDs", NJIX::CRef(NJIX::VT_INTS));
  const auto replaced = topo();
  mesh.PushVert(CVector3());
  EXPECT_NE(topo(), replaced);
  // A push needs this child in order to step its stamp, so without it even adding a vertex throws.
  mesh.Remove("PolygonVertIDs");
  EXPECT_THROW(mesh.PushVert(CVector3()), NJIX::CExNotFound);
}

TEST(CMeshUV, ComputedViews)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(2)), 0u);
  mesh.PushVert(CVector3(0, 2, 0));
  ASSERT_NE(Push(mesh, {1, 3, 6}, CPolyUV::PROPERTY_FILLIN), NO_PRIM_ID);
  // The polygon views need the whole mesh's island map.
  EXPECT_THROW(mesh.GetInts("PolygonSizes"), NJIX::CExNotFound);
  // The map has one entry for each of the three polygons present, and its length decides how many
  // polygons the views cover.
  mesh.Add("PolyIDToIslandIDs", NJIX::CRef(std::vector<int>{0, 0, 1}));
  EXPECT_EQ(mesh.GetInts("PolygonSizes"), (std::vector<int>{4, 4, 3}));
  // The loops follow one another without separators. PolygonSizes tells where to cut: four ids,
  // four ids, then three.
  EXPECT_EQ(mesh.GetInts("PolygonVertIDs"), (std::vector<int>{0, 2, 3, 1, 2, 4, 5, 3, 1, 3, 6}));
  // A polygon pushed after the map was built is not in the views...
  ASSERT_NE(Push(mesh, {3, 5, 6}), NO_PRIM_ID);
  EXPECT_EQ(mesh.GetInts("PolygonSizes").size(), 3u);
  // ...and a map longer than the polygon array is refused, not read past.
  mesh.Add("PolyIDToIslandIDs", NJIX::CRef(std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_THROW(mesh.GetInts("PolygonSizes"), NJIX::CExBadArrayIndex);
  EXPECT_THROW(mesh.GetInts("PolygonVertIDs"), NJIX::CExBadArrayIndex);
  mesh.Add("PolyIDToIslandIDs", NJIX::CRef(std::string("x")));
  EXPECT_THROW(mesh.GetInts("PolygonSizes"), NJIX::CExBadType);

  // Fill-in triangles stay out of the triangle view: vertex 6 is left in the last triangle only.
  const std::vector<int> triangles = mesh.GetInts("TriangleVertIDs");
  // There are six triangles, two per quad and the two pushed singly. Leaving out the fill-in one
  // gives 5 x 3 = 15 ids.
  EXPECT_EQ(triangles.size(), 3u * (mesh.GetTrisNB() - 1));
  EXPECT_EQ(std::count(triangles.begin(), triangles.end(), 6), 1);
  EXPECT_EQ(std::count(triangles.end() - 3, triangles.end(), 6), 1);

  mesh.GetVert(2).SetUVW(0.5, 0.25, 0.125);
  const std::vector<double> uv = mesh.GetDoubles("UVCoords");
  ASSERT_EQ(uv.size(), 3u * mesh.GetVertsNB());
  // Each vertex takes three places, so vertex 2 starts at index 3 x 2 = 6.
  EXPECT_EQ(uv[6], 0.5);
  EXPECT_EQ(uv[7], 0.25);
  EXPECT_EQ(uv[8], 0.125);

  // Selected sides, not diagonals, as (polygon, position).
  mesh.GetEdge(mesh.FindEdgeID(4, 5)).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  mesh.GetEdge(mesh.FindEdgeID(2, 3)).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      mesh.GetEdge(e).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  // Edge 2-3 belongs to both quads but is listed once, as side 1 of polygon 0; edge 4-5 is side 1
  // of polygon 1. The order is not that of selection, since 4-5 was selected first, and the
  // selected diagonals are left out.
  EXPECT_EQ(mesh.GetInts("SelectedPolyEdgeIDs"), (std::vector<int>{0, 1, 1, 1}));
}

TEST(CMeshUV, CheckedEntriesRefuseBadIdsBeforeChanging)
{
  CMeshUV mesh;
  PushSquare(mesh, 1.0);
  const SCounts before = Counts(mesh);
  const auto stamp = mesh.Get("PolygonVertIDs").GetVersion();
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  struct Case
  {
    const char* name;
    std::function<void()> push;
    std::string message;
  };
  // The message must name the offending id and the valid size. The fifth case fails on the length
  // of the list instead: four corners do not make whole triangles.
  const Case cases[] = {
    {"polygon corner", [&] { mesh.PushPolyChecked(F::Loop({0, 1, 4, 3}), 0, true, tris, edges); },
     "Invalid mesh input: vertex id 4 is out of range (the mesh has 4 vertices)."},
    {"edge end", [&] { mesh.PushEdgeChecked(0, 7, 0); },
     "Invalid mesh input: vertex id 7 is out of range (the mesh has 4 vertices)."},
    {"triangle edge", [&] { mesh.PushTriChecked(0, 1, 2, NO_PRIM_ID, 0, true); },
     "Invalid mesh input: edge id 0 is out of range (the mesh has 0 edges)."},
    {"given triangle corner",
     [&] { mesh.PushPolyTriangulatedChecked(F::Loop({0, 1, 2}), CMVector<6u, unsigned int>{0, 1, 5}, 0); },
     "Invalid mesh input: vertex id 5 is out of range (the mesh has 4 vertices)."},
    {"incomplete triangle",
     [&] { mesh.PushPolyTriangulatedChecked(F::Loop({0, 1, 2}), CMVector<6u, unsigned int>{0, 1, 2, 0}, 0); },
     "Invalid mesh input: the triangles of a polygon need three corners each, but 4 corners were given."},
    {"huge id", [&] { mesh.PushPolyChecked(F::Loop({0, 1, 0xFFFFFFFFu}), 0, true, tris, edges); },
     "Invalid mesh input: vertex id 4294967295 is out of range (the mesh has 4 vertices)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.push();
      ADD_FAILURE() << "no exception";
    } catch (const NJIX::CEx& ex) {
      EXPECT_EQ(std::string(ex.what()), c.message);
    }
    EXPECT_EQ(Counts(mesh), before);
    // An unchanged stamp goes further than equal counts: it shows that nothing was pushed and then
    // taken back.
    EXPECT_EQ(mesh.Get("PolygonVertIDs").GetVersion(), stamp);
  }
  // Good ids go through.
  EXPECT_EQ(mesh.PushPolyChecked(F::Loop({0, 1, 2, 3}), 0, true, tris, edges), 0u);
  // An empty loop with no triangles is accepted by the checked entry too, and takes the next
  // polygon id.
  EXPECT_EQ(mesh.PushPolyTriangulatedChecked(F::Loop({}), CMVector<6u, unsigned int>{}, 0), 1u);
  const unsigned int e = mesh.PushEdgeChecked(0, 2, 0);
  EXPECT_THROW(mesh.PushTriChecked(e, e, e, 5, 0, false), NJIX::CEx);
  const unsigned int tri = mesh.PushTriChecked(e, 0, 1, 2, 0, false);
  EXPECT_EQ(tri, mesh.GetTrisNB() - 1);
}

TEST(CMeshUV, SubIDLookUpsAreBoundsChecked)
{
  CSubIDMesh mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  // The map covers the four vertices of the strip; vertex 2 maps to 12.
  mesh.vertSubIDs = {10, 11, 12, 13};
  EXPECT_EQ(mesh.GetVert(2).GetSubID(), 12u);
  // A vertex pushed after the maps were built.
  const unsigned int late = mesh.PushVert(CVector3(5, 5, 5));
  try {
    mesh.GetVert(late).GetSubID();
    FAIL() << "expected a bad index";
  } catch (const NJIX::CExBadArrayIndex& ex) {
    EXPECT_EQ(ex.GetIndex(), 4u);
    // The reported maximum is the last valid index, not the size: four entries give 3, and the
    // late vertex has id 4.
    EXPECT_EQ(ex.GetMax(), 3u);
  }
  // The plain mesh has no sub-id map, so its primitives answer NO_PRIM_ID instead of raising an
  // error.
  CMeshUV plain;
  ASSERT_EQ(F::BuildMesh(plain, F::QuadStrip(1)), 0u);
  EXPECT_EQ(plain.GetVert(0).GetSubID(), NO_PRIM_ID);
  EXPECT_EQ(plain.GetEdge(0).GetSubID(), NO_PRIM_ID);
  EXPECT_EQ(plain.GetPoly(0).GetSubID(), NO_PRIM_ID);
  EXPECT_EQ(plain.GetPoly(0).GetEdgeSubID(1), NO_PRIM_ID);
}

TEST(CMeshUV, MeasuresOfTheWholeMesh)
{
  CMeshUV empty;
  // An empty mesh reports through standard output and returns an unset box; it does not throw.
  // Capturing the output lets the exact text be compared.
  testing::internal::CaptureStdout();
  const NJIX::CBox3D none = empty.CompBBox();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : Mesh has no vertices in Compute3DBox().\n");
  EXPECT_FALSE(none.GetIsSet());
  EXPECT_EQ(empty.SizeInMem(), 0u);

  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  // Moving the UV position alone must move the box, since CompBBox measures UV coordinates and not
  // the 3D ones.
  mesh.GetVert(3).SetUVW(2, -1, 0.5);
  const NJIX::CBox3D box = mesh.CompBBox();
  EXPECT_TRUE(box.GetIsSet());
  EXPECT_EQ(box.GetXMax(), 2.0);
  EXPECT_EQ(box.GetYMin(), -1.0);
  // 4 vertices (133 + 4 x (edges + triangles each)), 5 edges, 2 triangles, one quad (12 + 16).
  unsigned int expected = 5 * 36 + 2 * 16 + 28;
  // The five edges have 10 ends and the two triangles 6 corners, so the lists add 4 x 16 = 64. The
  // whole sum is 240 + 4 x 133 + 64 = 836.
  for (unsigned int v = 0; v < 4; ++v)
    expected += 133 + 4 * (mesh.GetVert(v).GetEdgesNB() + mesh.GetVert(v).GetTrisNB());
  EXPECT_EQ(mesh.SizeInMem(), expected);
  EXPECT_EQ(mesh.GetPolyNodesNB(), 4u);
  EXPECT_FALSE(mesh.CoordsHasNAN());
  mesh.GetVert(1).y(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(mesh.CoordsHasNAN());
  // The UV position is made valid again before the 3D one is spoilt, so the last check shows that
  // CoordsHasNAN looks at UV coordinates alone.
  mesh.GetVert(1).SetUVW(0, 0, 0);
  mesh.GetVert(1).Set3D(CVector3(std::numeric_limits<double>::quiet_NaN(), 0, 0));
  EXPECT_FALSE(mesh.CoordsHasNAN());
}
