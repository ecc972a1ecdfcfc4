#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/NTopoTools.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace NJIX;
using namespace NJIX::NFixtures;

namespace {

using TLoops = std::vector<CMVector<4u, unsigned int>>;

// Import then repair, as the whole mesh's import runs them.
void ImportAndRepair(CMeshUV& mesh, const SFaceList& input)
{
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
  mesh.Repair();
}

// Records of one kind.
std::vector<const CTopoError*> RecordsOf(const CMeshUV& mesh, CTopoError::TOPO_ERRORS kind)
{
  std::vector<const CTopoError*> found;
  const CTopoErrors& errors = mesh.GetErrors();
  for (std::size_t i = 0; i < errors.ErrorsNB(); ++i)
    if (errors.GetError(i).GetType() == kind)
      found.push_back(&errors.GetError(i));
  return found;
}

// After the rebuild's fan sort, the topology check adds nothing and the invariants hold.
void ExpectCleanAfterRebuild(CMeshUV& mesh)
{
  const std::size_t records = mesh.GetErrors().ErrorsNB();
  mesh.Upgrade();
  mesh.CheckTopology(true);
  EXPECT_EQ(mesh.GetErrors().ErrorsNB(), records) << mesh.GetErrors().Msg();
  EXPECT_EQ(mesh.InvariantTest(), "");
  ExpectConsistent(mesh);
}

// The counts and first position of a mesh, to see that a refused import left it alone.
struct SSnapshot
{
  unsigned int verts, edges, tris, polys;
  CVector3 first;
  explicit SSnapshot(const CMeshUV& mesh)
    : verts(mesh.GetVertsNB()), edges(mesh.GetEdgesNB()), tris(mesh.GetTrisNB()), polys(mesh.GetPolysNB()),
      first(mesh.GetVertsNB() > 0 ? mesh.GetVert(0).Get3D() : CVector3())
  {
  }
  bool operator==(const SSnapshot& other) const
  {
    return verts == other.verts && edges == other.edges && tris == other.tris && polys == other.polys &&
           first == other.first;
  }
};

}

// --- import

TEST(CMeshUVImport, CleanInputGivesTheMeshOfThePushes)
{
  const std::pair<const char*, SFaceList> cases[] = {
    {"cube", Cube()}, {"torus", Torus(6, 4)}, {"grid", QuadGrid(3, 2)}, {"cylinder", Cylinder(6, 2)}};
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    CMeshUV mesh;
    CProgress progress;
    ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
    EXPECT_TRUE(mesh.GetErrors().Empty()) << mesh.GetErrors().Msg();
    CMeshUV pushed;
    ASSERT_EQ(BuildMesh(pushed, input), 0u);
    EXPECT_EQ(mesh.GetVertsNB(), pushed.GetVertsNB());
    EXPECT_EQ(mesh.GetEdgesNB(), pushed.GetEdgesNB());
    EXPECT_EQ(mesh.GetTrisNB(), pushed.GetTrisNB());
    EXPECT_EQ(mesh.GetPolysNB(), input.polys.size());
    // Vertex id = point id.
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      EXPECT_EQ(mesh.GetVert(v).Get3D(), input.points[v]);
    EXPECT_DOUBLE_EQ(progress.GetValue(), 0.6);
    EXPECT_EQ(progress.GetSpan(), 0.0);
    mesh.Repair();
    EXPECT_TRUE(mesh.GetErrors().Empty());
    ExpectCleanAfterRebuild(mesh);
  }
}

// Points no polygon names were never part of the mesh: they are dropped without a warning that
// primitives were lost (which would name no vertex at all).
TEST(CMeshUVImport, UnusedPointsAreDroppedWithoutARecord)
{
  SFaceList input = QuadStrip(2);
  input.points.insert(input.points.begin() + 2, CVector3(9, 9, 9));
  input.points.emplace_back(8, 8, 8);
  for (auto& poly : input.polys)
    for (unsigned int& corner : poly)
      corner += corner >= 2 ? 1 : 0;
  CMeshUV mesh;
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
  EXPECT_EQ(mesh.GetVertsNB(), 6u);
  EXPECT_EQ(mesh.GetErrors().ErrorsNB(), 0u) << mesh.GetErrors().Msg();
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    EXPECT_LT(mesh.GetVert(v).Get3D().x, 8.0);
  mesh.Repair();
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, PolygonsOfOneAndTwoCornersBecomeDetachedTriangles)
{
  struct SCase
  {
    const char* name;
    std::vector<unsigned int> extra; // the degenerate polygon, after a quad on points 0 to 3
    CTopoError::TOPO_ERRORS kind;
    const char* text;
    bool pointDeleted; // the degenerate polygon named a point no other polygon uses
  };
  const SCase cases[] = {
    {"one corner, own point", {4}, CTopoError::TOPO_POLY_ONE_VERTEX,
     "The polygon is composed of 1 vertices only, it has been detached and transformed to a triangle.", true},
    {"one corner, shared point", {2}, CTopoError::TOPO_POLY_ONE_VERTEX,
     "The polygon is composed of 1 vertices only, it has been detached and transformed to a triangle.", false},
    {"two corners", {1, 4}, CTopoError::TOPO_POLY_TWO_VERTICES,
     "The polygon is composed of 2 vertices only, it has been detached and transformed to a triangle.", true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SFaceList input;
    input.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}};
    input.polys = {{0, 1, 2, 3}, c.extra};
    if (!c.pointDeleted)
      input.points.pop_back();
    CMeshUV mesh;
    CProgress progress;
    ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
    ASSERT_EQ(mesh.GetPolysNB(), 2u);
    ASSERT_EQ(mesh.GetTrisNB(), 3u);

    const auto records = RecordsOf(mesh, c.kind);
    ASSERT_EQ(records.size(), 1u) << mesh.GetErrors().Msg();
    EXPECT_EQ(records[0]->GetString("CustomMsg"), c.text);
    EXPECT_FALSE(records[0]->IsFatal());
    // The record names the corners of the new triangle, wherever the clean-up moved them.
    const std::vector<int> ids = records[0]->GetVertIDs();
    ASSERT_EQ(ids.size(), 3u);
    const CTriUV& tri = mesh.GetTri(2);
    for (const int id : ids) {
      ASSERT_LT(unsigned(id), mesh.GetVertsNB());
      EXPECT_GE(tri.VertLocID(unsigned(id)), 0);
      EXPECT_TRUE(mesh.GetVert(unsigned(id)).HasProperty(CVertexUV::PROPERTY_REPAIRED));
    }
    const CVector3 a = mesh.GetVert(unsigned(ids[0])).Get3D();
    const CVector3 b = mesh.GetVert(unsigned(ids[1])).Get3D();
    const CVector3 third = mesh.GetVert(unsigned(ids[2])).Get3D();
    if (c.kind == CTopoError::TOPO_POLY_ONE_VERTEX) {
      EXPECT_EQ(a, input.points[c.extra[0]]);
      EXPECT_NEAR((b - a).Norm(), 1e-4 * 1.2466, 1e-7);
      EXPECT_NEAR((third - a).Norm(), 1e-4 * 1.2466, 2e-4);
      EXPECT_GT((third - b).Norm(), 0.0);
    } else {
      // Off the middle by about 1.25 times the side.
      const double side = (b - a).Norm();
      EXPECT_NEAR((third - (a + b) * 0.5).Norm() / side, 1.2466, 1e-3);
    }
    // Earlier records stay when the unused point is dropped.
    EXPECT_EQ(RecordsOf(mesh, CTopoError::TOPO_VERTEX_UNCONNECTED).size(), c.pointDeleted ? 1u : 0u);
    EXPECT_EQ(mesh.GetVertsNB(), 7u);
    mesh.Repair();
    ExpectCleanAfterRebuild(mesh);
  }
}

TEST(CMeshUVImport, TheDoctorsCopiesBecomeVerticesWithRecords)
{
  // The quads share the opposite corners 0 and 2 only: the first one gets copies of both.
  SFaceList input;
  input.points = {{0, 0, 0}, {1, -1, 0}, {2, 0, 0}, {1, -0.5, 0}, {1, 1, 0}, {1, 0.5, 0}};
  input.polys = {{0, 1, 2, 3}, {0, 4, 2, 5}};
  CMeshUV mesh;
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
  ASSERT_EQ(mesh.GetVertsNB(), 8u);
  const CTopoErrors& errors = mesh.GetErrors();
  ASSERT_EQ(errors.ErrorsNB(), 4u) << errors.Msg();
  const int expected[4] = {0, 6, 2, 7};
  for (std::size_t i = 0; i < 4; ++i) {
    const CTopoError& record = errors.GetError(i);
    EXPECT_EQ(record.GetType(), CTopoError::TOPO_NONCONTINUOUS_BORDERS);
    EXPECT_EQ(record.GetString("CustomMsg"), "Some polygons attached share noncontinuous borders");
    EXPECT_EQ(record.GetVertIDs(), std::vector<int>{expected[i]});
    EXPECT_TRUE(mesh.GetVert(unsigned(expected[i])).HasProperty(CVertexUV::PROPERTY_REPAIRED));
  }
  EXPECT_EQ(mesh.GetVert(6).Get3D(), mesh.GetVert(0).Get3D());
  EXPECT_EQ(mesh.GetVert(7).Get3D(), mesh.GetVert(2).Get3D());
  // The two quads no longer share a vertex.
  for (unsigned int k = 0; k < 4; ++k)
    EXPECT_LT(mesh.GetPoly(1).FindVertCtdID(mesh.GetPoly(0).GetVertID(k)), 0);
  EXPECT_FALSE(mesh.GetVert(1).HasProperty(CVertexUV::PROPERTY_REPAIRED));
  mesh.Repair();
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, AlternatingStripIsWoundLikeItsFirstTriangle)
{
  CMeshUV mesh;
  ImportAndRepair(mesh, AlternatingQuadStrip(4));
  EXPECT_TRUE(mesh.GetErrors().Empty()) << mesh.GetErrors().Msg();
  ASSERT_EQ(mesh.GetTrisNB(), 8u);
  const double first = mesh.GetTri(0).GetNormal(true, true).z;
  ASSERT_NE(first, 0.0);
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_EQ(mesh.GetTri(t).GetNormal(true, true).z, first) << t;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    EXPECT_FALSE(mesh.GetEdge(e).BadTriOrientation());
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, BookOfThreeTrianglesIsSplitIntoOneEdgePerFan)
{
  const SFaceList book = DuplicateEdge();
  CMeshUV mesh;
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, book.points, Loops(book)), 0);
  EXPECT_TRUE(mesh.GetErrors().Empty());
  EXPECT_EQ(mesh.GetEdge(mesh.FindEdgeID(0, 1)).GetTrisNB(), 3u);

  mesh.Repair();
  const auto many = RecordsOf(mesh, CTopoError::TOPO_EDGE_MANY_POLYS);
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(mesh.GetErrors().ErrorsNB(), 1u) << mesh.GetErrors().Msg();
  EXPECT_EQ(many[0]->GetString("CustomMsg"), "The edge is connected to more than two polygons");
  EXPECT_FALSE(many[0]->IsFatal());
  const std::vector<int> ends = many[0]->GetVertIDs();
  EXPECT_EQ(std::set<int>(ends.begin(), ends.end()), (std::set<int>{0, 1}));

  // Three edges between the places of points 0 and 1, each with one triangle, whose ends were
  // then split fan by fan.
  unsigned int spines = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    const std::set<std::pair<double, double>> places{{edge.GetVert(0).Get3D().x, edge.GetVert(0).Get3D().y},
                                                     {edge.GetVert(1).Get3D().x, edge.GetVert(1).Get3D().y}};
    if (places != std::set<std::pair<double, double>>{{0.0, 0.0}, {1.0, 0.0}})
      continue;
    ++spines;
    EXPECT_EQ(edge.GetTrisNB(), 1u);
    EXPECT_EQ(edge.GetSisterEdgeID(), NO_PRIM_ID);
    EXPECT_TRUE(edge.GetVert(0).HasProperty(CVertexUV::PROPERTY_REPAIRED));
    EXPECT_TRUE(edge.GetVert(1).HasProperty(CVertexUV::PROPERTY_REPAIRED));
  }
  EXPECT_EQ(spines, 3u);
  EXPECT_EQ(mesh.GetVertsNB(), 9u);
  EXPECT_EQ(PiecesNB(mesh), 3u);
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, BowTieIsSplitAtItsSharedPoint)
{
  CMeshUV mesh;
  ImportAndRepair(mesh, BowTie());
  EXPECT_TRUE(mesh.GetErrors().Empty()) << mesh.GetErrors().Msg();
  EXPECT_EQ(mesh.GetVertsNB(), 6u);
  EXPECT_EQ(mesh.GetVert(5).Get3D(), CVector3(0, 0, 0));
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, MoebiusStripKeepsOneMisorientedEdge)
{
  CMeshUV mesh;
  ImportAndRepair(mesh, MoebiusStrip(6));
  const auto orientation = RecordsOf(mesh, CTopoError::TOPO_EDGE_ORIENTATION);
  ASSERT_EQ(orientation.size(), 1u) << mesh.GetErrors().Msg();
  EXPECT_EQ(mesh.GetErrors().ErrorsNB(), 1u);
  EXPECT_FALSE(orientation[0]->IsFatal());
  EXPECT_EQ(orientation[0]->GetString("CustomMsg"), "The 2 polygons connected to the edge have different orientation");
  unsigned int bad = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).BadTriOrientation()) {
      ++bad;
      EXPECT_TRUE(mesh.GetEdge(e).GetVert(0).HasProperty(CVertexUV::PROPERTY_REPAIRED));
      EXPECT_EQ(orientation[0]->GetVertIDs(),
                (std::vector<int>{int(mesh.GetEdge(e).GetVertID(0)), int(mesh.GetEdge(e).GetVertID(1))}));
    }
  EXPECT_EQ(bad, 1u);
  EXPECT_EQ(mesh.GetVertsNB(), 12u);
  EXPECT_EQ(mesh.GetTrisNB(), 12u);
  // The check of the rebuilt mesh blocks it.
  mesh.CheckTopology(false);
  EXPECT_TRUE(mesh.GetErrors().IsBlocking());
  EXPECT_EQ(RecordsOf(mesh, CTopoError::TOPO_EDGE_ORIENTATION).size(), 2u);
}

TEST(CMeshUVImport, BadIdsAreRefusedBeforeTheLoadedMeshIsTouched)
{
  struct SCase
  {
    const char* name;
    TLoops polys;
    const char* message;
  };
  const SCase cases[] = {
    {"point out of range", {{0, 1, 2}, {0, 2, 9}},
     "Invalid mesh input: polygon 1 names point 9, which is out of range (the mesh has 4 points)."},
    {"-1 as a point", {{0, 1, 0xFFFFFFFFu}},
     "Invalid mesh input: polygon 0 names point 4294967295, which is out of range (the mesh has 4 points)."},
    {"empty polygon", {{0, 1, 2}, {}}, "Invalid mesh input: polygon 1 has no corner."},
  };
  const std::vector<CVector3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    ImportAndRepair(mesh, Cube());
    const SSnapshot before(mesh);
    CProgress progress;
    try {
      mesh.Import(progress, points, c.polys);
      FAIL() << "no error";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(SSnapshot(mesh) == before);
    std::vector<int> triangles(3 * c.polys.size(), 0);
    EXPECT_THROW(mesh.ImportTriangulated(progress, points, c.polys, triangles), CEx);
    EXPECT_TRUE(SSnapshot(mesh) == before);
    ExpectCleanAfterRebuild(mesh);
  }
}

TEST(CMeshUVImport, ASideOnAnotherPolygonsDiagonalIsRecordedAsUnrepairable)
{
  // A triangle over three consecutive corners of a pentagon (one continuous shared run, so the
  // doctor leaves them together) whose third side is the pentagon's diagonal: the repair cannot
  // give the pentagon's triangles an edge of their own in its loop.
  SFaceList input;
  for (unsigned int i = 0; i < 5; ++i)
    input.points.emplace_back(std::cos(2 * M_PI * i / 5), std::sin(2 * M_PI * i / 5), 0.0);
  input.polys = {{0, 1, 2, 3, 4}};
  CMeshUV mesh;
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
  unsigned int c = 0;
  while (c < 5 && mesh.FindEdgeID(c, (c + 2) % 5) == NO_PRIM_ID)
    ++c;
  ASSERT_LT(c, 5u);
  input.polys.push_back({c, (c + 1) % 5, (c + 2) % 5});
  ASSERT_EQ(mesh.Import(progress, input.points, Loops(input)), 0);
  const unsigned int diagonal = mesh.FindEdgeID(c, (c + 2) % 5);
  ASSERT_TRUE(mesh.GetEdge(diagonal).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
  ASSERT_EQ(mesh.GetEdge(diagonal).GetTrisNB(), 3u);
  mesh.Repair();
  EXPECT_EQ(RecordsOf(mesh, CTopoError::TOPO_EDGE_MANY_POLYS).size(), 1u);
  const auto unrepairable = RecordsOf(mesh, CTopoError::TOPO_UNREPAIRABLE);
  ASSERT_FALSE(unrepairable.empty());
  EXPECT_EQ(unrepairable[0]->GetString("CustomMsg"),
            "TalvoUV couldn't repair the topological error of that mesh (p-error)");
  EXPECT_EQ(unrepairable[0]->GetVertIDsSize(), 2u);
  EXPECT_FALSE(unrepairable[0]->IsFatal());
  EXPECT_TRUE(mesh.GetErrors().IsBlocking());
  unsigned int marked = 0;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    marked += mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_UNREPAIRED) ? 1 : 0;
  EXPECT_GE(marked, 2u);
}

// --- import of a given triangulation

TEST(CMeshUVImport, ImportTriangulatedBuildsTheGivenTriangles)
{
  const SFaceList cube = Cube();
  std::vector<int> triangles;
  for (const auto& poly : cube.polys)
    for (const unsigned int k : {0u, 1u, 2u, 0u, 2u, 3u})
      triangles.push_back(int(poly[k]));
  CMeshUV mesh;
  CProgress progress;
  ASSERT_EQ(mesh.ImportTriangulated(progress, cube.points, Loops(cube), triangles), 0);
  EXPECT_EQ(mesh.GetVertsNB(), 8u);
  EXPECT_EQ(mesh.GetEdgesNB(), 18u);
  EXPECT_EQ(mesh.GetTrisNB(), 12u);
  EXPECT_EQ(mesh.GetPolysNB(), 6u);
  // Diagonal 0-2 of each quad, as given.
  for (unsigned int p = 0; p < 6; ++p)
    EXPECT_NE(mesh.FindEdgeID(cube.polys[p][0], cube.polys[p][2]), NO_PRIM_ID);
  EXPECT_TRUE(mesh.GetErrors().Empty());
  ExpectCleanAfterRebuild(mesh);
}

TEST(CMeshUVImport, ImportTriangulatedRefusesWhatIsNotACleanManifold)
{
  struct SCase
  {
    const char* name;
    SFaceList input;
    std::vector<int> triangles;
    const char* message;
  };
  SFaceList book = DuplicateEdge();
  SFaceList twoQuads;
  twoQuads.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  twoQuads.polys = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  SFaceList diagonalAsSide;
  diagonalAsSide.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
  diagonalAsSide.polys = {{0, 1, 2, 3}, {0, 2, 4}};
  // A quad's diagonal on a side of the triangle it shares all three points with.
  SFaceList diagonalOnSide;
  diagonalOnSide.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  diagonalOnSide.polys = {{1, 3, 2}, {3, 1, 2, 0}};
  SFaceList firstQuadOnly = twoQuads;
  firstQuadOnly.polys.resize(1);
  const SCase cases[] = {
    {"third polygon on an edge", book, {0, 1, 2, 1, 0, 3, 0, 1, 4},
     "Invalid mesh input: One edge share more than two polygons (non-manifold edge)."},
    {"side on another polygon's diagonal", diagonalAsSide, {0, 1, 2, 0, 2, 3, 0, 2, 4},
     "Invalid mesh input: Two polygons are connected by their interior edges."},
    {"diagonal on another polygon's side", diagonalOnSide, {1, 3, 2, 3, 1, 2, 3, 2, 0},
     "Invalid mesh input: Two polygons are connected by their interior edges."},
    {"too few triangle corners", twoQuads, {0, 1, 2, 0, 2, 3, 1, 4, 5},
     "Invalid mesh input: the triangles hold 9 corners, but the polygons need 12."},
    {"corner of another polygon", twoQuads, {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 3},
     "Invalid mesh input: polygon 1 has a triangle corner (3) that is not one of its corners."},
    {"negative corner", twoQuads, {0, 1, 2, 0, 2, -3, 1, 4, 5, 1, 5, 2},
     "Invalid mesh input: polygon 0 has a triangle corner (-3) that is not one of its corners."},
    {"repeated corner", twoQuads, {0, 1, 2, 0, 2, 2, 1, 4, 5, 1, 5, 2},
     "Invalid mesh input: polygon 0 has a triangle with a repeated corner."},
    {"side left out", twoQuads, {0, 1, 2, 0, 1, 2, 1, 4, 5, 1, 5, 2},
     "Invalid mesh input: polygon 0 is not covered by its triangles."},
    {"a point no triangle uses", firstQuadOnly, {0, 1, 2, 0, 2, 3},
     "Invalid mesh input: point 4 is used by no triangle."},
    {"a bow-tie point", BowTie(), {0, 1, 2, 0, 3, 4},
     "Invalid mesh input: point 0 joins triangles that share no edge at it (a bow-tie point); give each group of "
     "triangles around it a point of its own."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    ImportAndRepair(mesh, QuadGrid(2, 1));
    const SSnapshot before(mesh);
    CProgress progress;
    try {
      mesh.ImportTriangulated(progress, c.input.points, Loops(c.input), c.triangles);
      FAIL() << "no error";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(SSnapshot(mesh) == before);
    ExpectCleanAfterRebuild(mesh);
  }
}

// Each loop lists the edge between its corners k and k + 1 at place k, a side and never a
// diagonal, whatever the loop's size, the triangles' winding and the neighbours sharing its sides.
TEST(CMeshUVImport, ImportTriangulatedLoopsListTheirSidesInTheirOrder)
{
  // A ring of n points around the origin at height z.
  auto ring = [](unsigned int n, double z, double radius) {
    std::vector<CVector3> points;
    for (unsigned int i = 0; i < n; ++i)
      points.emplace_back(radius * std::cos(2 * M_PI * i / n), radius * std::sin(2 * M_PI * i / n), z);
    return points;
  };
  struct SCase
  {
    const char* name;
    std::vector<CVector3> points;
    TLoops polys;
    std::vector<int> triangles;
  };
  std::vector<SCase> cases;
  // Fans from corner 0 of n-gons, as given and with every triangle wound against its loop.
  for (const unsigned int n : {3u, 4u, 5u, 16u, 17u, 24u}) {
    for (const bool against : {false, true}) {
      SCase c{"", ring(n, 0.0, 1.0), {}, {}};
      CMVector<4u, unsigned int> loop;
      for (unsigned int i = 0; i < n; ++i)
        loop.push_back(i);
      c.polys.push_back(loop);
      for (unsigned int i = 1; i + 1 < n; ++i)
        for (const unsigned int k : against ? std::vector<unsigned int>{0, i + 1, i} : std::vector<unsigned int>{0, i, i + 1})
          c.triangles.push_back(int(k));
      c.name = against ? "fan wound against its loop" : "fan";
      cases.push_back(std::move(c));
    }
  }
  // Two 20-gons around a band of quads: every side of both is shared, each seen from both ways.
  {
    SCase c{"two 20-gons sharing all their sides with quads", ring(20, 0.0, 1.0), {}, {}};
    const std::vector<CVector3> outer = ring(20, 0.0, 2.0);
    c.points.insert(c.points.end(), outer.begin(), outer.end());
    CMVector<4u, unsigned int> inner, cap;
    for (unsigned int i = 0; i < 20; ++i) {
      inner.push_back(i);
      cap.push_back(20 + (20 - i) % 20);
    }
    c.polys.push_back(inner);
    for (unsigned int i = 1; i + 1 < 20; ++i)
      for (const unsigned int k : {0u, i, i + 1})
        c.triangles.push_back(int(inner[k]));
    for (unsigned int i = 0; i < 20; ++i) {
      const unsigned int j = (i + 1) % 20;
      c.polys.push_back(CMVector<4u, unsigned int>{j, i, 20 + i, 20 + j});
      for (const unsigned int k : {j, i, 20 + i, j, 20 + i, 20 + j})
        c.triangles.push_back(int(k));
    }
    c.polys.push_back(cap);
    // A strip through the cap rather than a fan: diagonals at both ends of the loop.
    for (unsigned int lo = 0, hi = 19; lo + 1 < hi;) {
      for (const unsigned int k : {lo, lo + 1, hi})
        c.triangles.push_back(int(cap[k]));
      if (++lo + 1 >= hi)
        break;
      for (const unsigned int k : {lo, hi - 1, hi})
        c.triangles.push_back(int(cap[k]));
      --hi;
    }
    cases.push_back(std::move(c));
  }
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.polys.front().size()) + " corners");
    CMeshUV mesh;
    CProgress progress;
    ASSERT_EQ(mesh.ImportTriangulated(progress, c.points, c.polys, c.triangles), 0);
    ASSERT_EQ(mesh.GetPolysNB(), c.polys.size());
    std::size_t sides = 0;
    for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
      const CPolyUV& poly = mesh.GetPoly(p);
      const CMVector<4u, unsigned int>& loop = c.polys[p];
      ASSERT_EQ(poly.GetEdgesNB(), loop.size());
      sides += loop.size();
      for (unsigned int k = 0; k < loop.size(); ++k) {
        const unsigned int a = loop[k], b = loop[(k + 1) % loop.size()];
        const CEdgeUV& edge = mesh.GetEdge(poly.GetEdgeID(k));
        EXPECT_TRUE(edge.HasVertexes(a, b)) << "polygon " << p << " place " << k;
        EXPECT_EQ(poly.GetEdgeID(k), mesh.FindEdgeID(a, b)) << "polygon " << p << " place " << k;
        EXPECT_FALSE(edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) << "polygon " << p << " place " << k;
        EXPECT_EQ(poly.GetVertID(k), a) << "polygon " << p << " place " << k;
      }
    }
    // Every other edge is a polygon's diagonal: n - 3 of them per n-gon.
    std::size_t diagonals = 0;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      diagonals += mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL) ? 1 : 0;
    std::size_t expectedDiagonals = 0;
    for (const auto& loop : c.polys)
      expectedDiagonals += loop.size() - 3;
    EXPECT_EQ(diagonals, expectedDiagonals);
    // Alone a loop owns its sides; in the band every side is shared by two loops.
    EXPECT_EQ(mesh.GetEdgesNB() - diagonals, c.polys.size() == 1 ? sides : sides / 2);
    ExpectCleanAfterRebuild(mesh);
  }
}

// The points are tested side by side: the one named is still the first that fails in id order.
TEST(CMeshUVImport, ImportTriangulatedNamesTheFirstBadPointAtAnyThreadCount)
{
  const SFaceList grid = Moved(QuadGrid(6, 6), CVector3(5.0, 0.0, 0.0));
  auto triangulated = [](const SFaceList& input) {
    std::vector<int> out;
    for (const auto& poly : input.polys)
      for (unsigned int i = 1; i + 1 < poly.size(); ++i)
        for (const unsigned int k : {0u, i, i + 1})
          out.push_back(int(poly[k]));
    return out;
  };
  // An unused point first, a bow-tie last.
  SFaceList unusedFirst = Joined(Joined(SFaceList{{CVector3(-9, -9, 0)}, {}}, grid), Moved(BowTie(), CVector3(0, 9, 0)));
  // A bow-tie at point 0, then the grid, then an unused point.
  SFaceList bowTieFirst = Joined(BowTie(), grid);
  bowTieFirst.points.emplace_back(-9, -9, 0);
  const std::string unused = "Invalid mesh input: point 0 is used by no triangle.";
  const std::string bowTie =
    "Invalid mesh input: point 0 joins triangles that share no edge at it (a bow-tie point); give each group of "
    "triangles around it a point of its own.";
  const struct
  {
    const char* name;
    const SFaceList& input;
    std::string message;
  } cases[] = {{"unused point first", unusedFirst, unused}, {"bow-tie point first", bowTieFirst, bowTie}};
  for (const auto& c : cases) {
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
      NParallel::Testing::ForcedThreads() = threads;
      CMeshUV mesh;
      CProgress progress;
      try {
        mesh.ImportTriangulated(progress, c.input.points, Loops(c.input), triangulated(c.input));
        ADD_FAILURE() << "no error";
      } catch (const CEx& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      NParallel::Testing::ForcedThreads() = 0;
      EXPECT_EQ(mesh.GetVertsNB(), 0u);
    }
  }
}

// --- random and truncated input

// Every triangle's cached corners are those its edges give: a cache filled while building must
// hold what a fill from the edges would.
void ExpectCornerCachesMatchEdges(const CMeshUV& mesh)
{
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    if (tri.GetID() == NO_PRIM_ID || !tri.VertCacheFilled())
      continue;
    for (unsigned int k = 0; k < 3; ++k) {
      unsigned int fromEdges = NO_PRIM_ID;
      try {
        fromEdges = tri.DoGetVertID(k);
      } catch (const CCodeEx&) {
      }
      EXPECT_EQ(tri.GetVertID(k), fromEdges) << "triangle " << t << " corner " << k;
    }
  }
}

TEST(CMeshUVImport, CornerCachesOfBuiltTrianglesMatchTheirEdges)
{
  // Two rows of three points: 0 1 2 below, 3 4 5 above.
  const std::vector<CVector3> points = {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(2, 0, 0),
                                        CVector3(0, 1, 0), CVector3(1, 1, 0), CVector3(2, 1, 0)};
  const struct
  {
    const char* name;
    bool fixOrientation;
    TLoops polygons;
  } cases[] = {
    {"two quads wound alike", true, {Loop({0, 1, 4, 3}), Loop({1, 2, 5, 4})}},
    {"second quad wound against the first, flipped", true, {Loop({0, 1, 4, 3}), Loop({1, 4, 5, 2})}},
    {"triangles wound both ways, kept", false, {Loop({0, 1, 4}), Loop({1, 4, 5}), Loop({1, 2, 5}), Loop({0, 4, 3})}},
    {"triangles wound both ways, flipped", true, {Loop({0, 1, 4}), Loop({1, 4, 5}), Loop({1, 2, 5}), Loop({0, 4, 3})}},
    {"hexagon", true, {Loop({0, 1, 2, 5, 4, 3})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    for (const CVector3& p : points)
      mesh.PushVert(p);
    CMVector<2u, unsigned int> tris;
    CMVector<6u, unsigned int> edges;
    for (const auto& polygon : c.polygons)
      ASSERT_NE(mesh.PushPoly(polygon, 0, c.fixOrientation, tris, edges), NO_PRIM_ID);
    ExpectCornerCachesMatchEdges(mesh);
  }
}

TEST(CMeshUVImport, RandomPolygonListsEndAsMeshesWithRecordsOrAsErrors)
{
  std::mt19937 rng(20261217);
  auto below = [&rng](unsigned int n) { return unsigned(std::uniform_int_distribution<unsigned int>(0, n - 1)(rng)); };
  unsigned int built = 0, refused = 0, blocked = 0;
  for (unsigned int round = 0; round < 1000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Points on a small lattice, so that coincident and collinear corners are common.
    const unsigned int pointCount = round % 50 == 0 ? 0 : 1 + below(12);
    std::vector<CVector3> points;
    for (unsigned int i = 0; i < pointCount; ++i)
      points.emplace_back(double(below(3)), double(below(3)), below(4) == 0 ? 1.0 : 0.0);
    // Ids past the points now and then, as when the point list of a file was cut short.
    const unsigned int idRange = pointCount + (round % 7 == 0 ? 2 : 0);
    TLoops polys(below(20));
    for (auto& poly : polys) {
      const unsigned int corners = 1 + below(6);
      for (unsigned int k = 0; k < corners; ++k)
        poly.push_back(idRange == 0 ? 0 : below(idRange));
    }
    // Now and then a polygon cut short.
    if (round % 5 == 0 && !polys.empty())
      polys.back().resize(polys.back().size() / 2);

    CMeshUV mesh;
    ImportAndRepair(mesh, QuadStrip(1));
    const SSnapshot before(mesh);
    CProgress progress;
    try {
      mesh.Import(progress, points, polys);
    } catch (const CTopoErrors& list) {
      EXPECT_TRUE(list.IsBlocking());
      ++blocked;
      continue;
    } catch (const CEx&) {
      EXPECT_TRUE(SSnapshot(mesh) == before);
      ++refused;
      continue;
    }
    ExpectCornerCachesMatchEdges(mesh);
    mesh.Repair();
    ExpectCornerCachesMatchEdges(mesh);
    // The rebuild's check either blocks the mesh, or the mesh is sound.
    mesh.CheckTopology(false);
    if (mesh.GetErrors().IsBlocking()) {
      ++blocked;
      continue;
    }
    ++built;
    ASSERT_NO_THROW(mesh.Upgrade());
    mesh.CheckTopology(true);
    EXPECT_FALSE(mesh.GetErrors().IsBlocking()) << mesh.GetErrors().Msg();
    ExpectConsistent(mesh);
    EXPECT_EQ(mesh.InvariantTest(), "");
    ExpectCornerCachesMatchEdges(mesh);
  }
  EXPECT_GT(built, 50u);
  EXPECT_GT(refused, 10u);
  EXPECT_GT(blocked, 0u);
}

TEST(CMeshUVImport, RandomTriangulationsEndAsMeshesOrAsErrors)
{
  std::mt19937 rng(17);
  auto below = [&rng](unsigned int n) { return unsigned(std::uniform_int_distribution<unsigned int>(0, n - 1)(rng)); };
  unsigned int built = 0;
  const SFaceList grid = QuadGrid(3, 3);
  for (unsigned int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TLoops polys;
    std::vector<int> triangles;
    for (const auto& poly : grid.polys) {
      // A dropped quad may leave a point unused or a bow tie, both refused.
      if (below(10) == 0)
        continue;
      polys.push_back(Loop(poly));
      // Mostly a valid diagonal, sometimes any corner ids, sometimes a wrong count.
      const unsigned int start = below(4);
      const unsigned int mode = below(10);
      for (const unsigned int k : {0u, 1u, 2u, 0u, 2u, 3u})
        triangles.push_back(mode == 0 ? int(below(18)) - 1 : int(poly[(start + k) % 4]));
      if (mode == 1)
        triangles.pop_back();
    }
    CMeshUV mesh;
    CProgress progress;
    try {
      mesh.ImportTriangulated(progress, grid.points, polys, triangles);
    } catch (const CEx&) {
      EXPECT_EQ(mesh.GetVertsNB(), 0u);
      continue;
    }
    ++built;
    ExpectConsistent(mesh);
    mesh.CheckTopology(false);
    EXPECT_FALSE(mesh.GetErrors().IsBlocking()) << mesh.GetErrors().Msg();
  }
  EXPECT_GT(built, 20u);
}

namespace {

// Every record of a mesh and its error list as text: two meshes built the same way read the same.
std::string Dump(const CMeshUV& mesh)
{
  std::string out;
  for (unsigned int i = 0; i < mesh.GetVertsNB(); ++i) {
    const CVector3& p = mesh.GetVert(i).Get3D();
    out += mesh.GetVert(i).GetStrInfos(2) + " at " + std::to_string(p.x) + ' ' + std::to_string(p.y) + ' ' +
           std::to_string(p.z) + '\n';
  }
  for (unsigned int i = 0; i < mesh.GetEdgesNB(); ++i)
    out += mesh.GetEdge(i).GetStrInfos(2) + '\n';
  for (unsigned int i = 0; i < mesh.GetTrisNB(); ++i)
    out += mesh.GetTri(i).GetStrInfos(2) + '\n';
  for (unsigned int i = 0; i < mesh.GetPolysNB(); ++i)
    out += mesh.GetPoly(i).GetStrInfos() + '\n';
  return out + mesh.GetErrors().Msg();
}

// The mesh of an import, a repair, a topology check and a fan sort, or the text of what either
// threw. The full road takes every check and repair and walks the records themselves.
std::string ImportRepairDump(const std::vector<CVector3>& points, const TLoops& polys, bool fullChecks,
                             CMeshUV::SImportPlan* plan = nullptr)
{
  NTopo::Testing::FullImportChecks() = fullChecks;
  NTopo::Testing::RecordWalks() = fullChecks;
  CMeshUV mesh;
  CProgress progress;
  std::string out;
  try {
    mesh.Import(progress, points, polys, plan);
    out = Dump(mesh) + "\n--- repaired\n";
    mesh.Repair();
    out += Dump(mesh) + "\n--- checked, fans sorted\n";
    mesh.CheckTopology(false);
    try {
      mesh.Upgrade();
    } catch (const CEx& error) {
      // A fan the walk cannot sort: the vertices before it are sorted, the others as they were.
      out += std::string("fan refused: ") + error.what() + '\n';
    }
    out += Dump(mesh);
  } catch (const CTopoErrors& list) {
    out += "blocked: " + list.Msg();
  } catch (const CEx& error) {
    out += std::string("refused: ") + error.what();
  }
  NTopo::Testing::FullImportChecks() = false;
  NTopo::Testing::RecordWalks() = false;
  return out;
}

// Every polygon cut into a fan of triangles from its first corner.
SFaceList Triangulated(SFaceList input)
{
  std::vector<std::vector<unsigned int>> tris;
  for (const auto& poly : input.polys)
    for (std::size_t k = 1; k + 1 < poly.size(); ++k)
      tris.push_back({poly[0], poly[k], poly[k + 1]});
  input.polys = tris;
  return input;
}

struct SThreads
{
  explicit SThreads(unsigned int count) { NTopo::Testing::ForcedThreads() = count; }
  ~SThreads() { NTopo::Testing::ForcedThreads() = 0; }
};

struct SImportCase
{
  std::string name;
  SFaceList mesh;
};

// Meshes whose import takes each of the build's paths: shared fans, a bow tie, a book of
// triangles, a flipped one and a point no polygon uses.
std::vector<SImportCase> ImportPathCases()
{
  SFaceList unused = Triangulated(QuadGrid(3, 2));
  unused.points.emplace_back(9.0, 9.0, 9.0);
  SFaceList flipped = Triangulated(QuadGrid(3, 3));
  std::swap(flipped.polys[4][1], flipped.polys[4][2]);
  return {
    {"torus", Triangulated(Torus(8, 5))},
    {"two fans at one point",
     SFaceList{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}},
               {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 6}}}},
    {"bow tie", BowTie()},
    {"book of three triangles", DuplicateEdge()},
    {"one flipped triangle", flipped},
    {"unused point", unused},
  };
}

}

TEST(CMeshUVImport, CleanFilesGiveTheMeshOfTheFullChecksAndRepair)
{
  SFaceList coincident = Triangulated(QuadGrid(2, 2));
  coincident.points[4] = coincident.points[1];
  SFaceList mixed = QuadGrid(3, 2);
  mixed.polys[2] = {mixed.polys[2][0], mixed.polys[2][1], mixed.polys[2][2]};
  SFaceList notFinite = Triangulated(QuadGrid(2, 1));
  notFinite.points[2].x = std::nan("");
  std::vector<SImportCase> cases = ImportPathCases();
  cases.insert(cases.end(), {
    {"closed fan", Fan(9, true)},
    {"tetrahedron", Tetrahedron()},
    {"Moebius strip", Triangulated(MoebiusStrip(7))},
    {"alternating strip", Triangulated(AlternatingQuadStrip(5))},
    {"coincident corners", coincident},
    {"corner not finite", notFinite},
    {"quads and a triangle", mixed},
    {"quads sharing a diagonal", SFaceList{QuadGrid(1, 1).points, {{0, 1, 3, 2}, {0, 3, 1, 2}}}},
  });
  // The proof and the search for split fans run beside the record pushes: with the pool's
  // scheduling drawn at random too, the same mesh.
  struct SJitter
  {
    explicit SJitter(std::uint64_t seed) { NJIX::NParallel::Testing::ScheduleJitter() = seed; }
    ~SJitter() { NJIX::NParallel::Testing::ScheduleJitter() = 0; }
  };
  for (const auto& [threads, seed] : {std::pair{0u, std::uint64_t(0)}, {3u, std::uint64_t(0)}, {3u, std::uint64_t(29)}}) {
    const SThreads forced(threads);
    const SJitter jitter(seed);
    for (const SImportCase& c : cases) {
      SCOPED_TRACE(c.name + ", threads " + std::to_string(threads) + ", jitter " + std::to_string(seed));
      const TLoops loops = Loops(c.mesh);
      EXPECT_EQ(ImportRepairDump(c.mesh.points, loops, false), ImportRepairDump(c.mesh.points, loops, true));
    }
  }
}

// A plan made ahead from the file's lists gives the mesh the import makes alone; a plan is taken
// only for the lists it was made from, and only once.
TEST(CMeshUVImport, APlanMadeAheadGivesTheMeshOfTheImportAlone)
{
  SFaceList badID = Triangulated(QuadGrid(2, 1));
  badID.polys[1][2] = 40;
  std::vector<SImportCase> cases = ImportPathCases();
  cases.insert(cases.end(), {{"quads", QuadGrid(3, 2)}, {"a corner naming no point", badID}});
  for (const unsigned int threads : {0u, 3u}) {
    const SThreads forced(threads);
    for (const SImportCase& c : cases) {
      SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
      const TLoops loops = Loops(c.mesh);
      const std::string alone = ImportRepairDump(c.mesh.points, loops, false);
      const std::shared_ptr<CMeshUV::SImportPlan> plan = CMeshUV::PlanImport(c.mesh.points, loops);
      ASSERT_NE(plan, nullptr);
      // Made for other lists holding the same values: not taken, and still whole afterwards.
      const std::vector<CVector3> otherPoints = c.mesh.points;
      const TLoops otherLoops = loops;
      EXPECT_EQ(ImportRepairDump(otherPoints, otherLoops, false, plan.get()), alone);
      EXPECT_EQ(ImportRepairDump(c.mesh.points, loops, false, plan.get()), alone);
      // Taken already: the import works alone.
      EXPECT_EQ(ImportRepairDump(c.mesh.points, loops, false, plan.get()), alone);
      // The full checks take no plan.
      const std::shared_ptr<CMeshUV::SImportPlan> fresh = CMeshUV::PlanImport(c.mesh.points, loops);
      EXPECT_EQ(ImportRepairDump(c.mesh.points, loops, true, fresh.get()), ImportRepairDump(c.mesh.points, loops, true));
    }
  }
}

namespace {

// Imports and repairs; when the repair says the build proved the mesh sound, the topology check
// walking the records finds nothing. Whether it said so.
bool ProvedSoundHolds(const std::vector<CVector3>& points, const TLoops& polys)
{
  CMeshUV mesh;
  CProgress progress;
  try {
    mesh.Import(progress, points, polys);
    mesh.Repair();
  } catch (...) {
    EXPECT_FALSE(mesh.RepairProvedSound());
    return false;
  }
  const bool claimed = mesh.RepairProvedSound();
  if (claimed) {
    const std::size_t before = mesh.GetErrors().ErrorsNB();
    NTopo::Testing::RecordWalks() = true;
    mesh.CheckTopology(false);
    NTopo::Testing::RecordWalks() = false;
    EXPECT_EQ(mesh.GetErrors().ErrorsNB(), before) << mesh.GetErrors().Msg();
    EXPECT_TRUE(mesh.IsTopologyCheckedClean());
  }
  return claimed;
}

// A triangulated grid of a few quads with up to two corners redrawn at random and, one time in
// four, its first triangle turned over: most draws hold some fault.
SFaceList GridWithRedrawnTriangles(std::mt19937& rng)
{
  auto below = [&rng](unsigned int n) { return unsigned(std::uniform_int_distribution<unsigned int>(0, n - 1)(rng)); };
  SFaceList mesh = Triangulated(QuadGrid(2 + below(3), 2 + below(3)));
  for (unsigned int k = below(3); k > 0; --k) {
    auto& tri = mesh.polys[below(unsigned(mesh.polys.size()))];
    tri[below(3)] = below(unsigned(mesh.points.size()));
  }
  if (below(4) == 0)
    std::swap(mesh.polys[0][0], mesh.polys[0][1]);
  return mesh;
}

}

TEST(CMeshUVImport, ARepairThatProvedTheMeshSoundLeavesTheCheckNothingToFind)
{
  struct SCase
  {
    const char* name;
    SFaceList mesh;
    bool proved;
  };
  SFaceList flipped = Triangulated(QuadGrid(3, 3));
  std::swap(flipped.polys[4][1], flipped.polys[4][2]);
  SFaceList unused = Triangulated(QuadGrid(3, 2));
  unused.points.emplace_back(9.0, 9.0, 9.0);
  SFaceList holed = Triangulated(QuadGrid(4, 4));
  holed.polys.erase(holed.polys.begin() + 10, holed.polys.begin() + 12);
  const SCase cases[] = {
    {"torus", Triangulated(Torus(8, 5)), true},
    {"grid with a hole", holed, true},
    {"closed fan", Fan(9, true), true},
    {"tetrahedron", Tetrahedron(), true},
    {"two fans at one point",
     SFaceList{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}},
               {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 6}}},
     false},
    {"bow tie", BowTie(), false},
    {"book of three triangles", DuplicateEdge(), false},
    {"one flipped triangle", flipped, false},
    {"Moebius strip", Triangulated(MoebiusStrip(7)), false},
    {"unused point", unused, false},
    {"quads", QuadGrid(3, 2), false},
  };
  for (const unsigned int threads : {0u, 1u, 3u, 7u}) {
    const SThreads forced(threads);
    for (const SCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      EXPECT_EQ(ProvedSoundHolds(c.mesh.points, Loops(c.mesh)), c.proved);
    }
  }
  // Random faults: whatever is claimed holds.
  const SThreads forced(2);
  std::mt19937 rng(2026);
  unsigned int claimed = 0;
  for (unsigned int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const SFaceList mesh = GridWithRedrawnTriangles(rng);
    claimed += ProvedSoundHolds(mesh.points, Loops(mesh)) ? 1u : 0u;
  }
  EXPECT_GT(claimed, 10u);
}

TEST(CMeshUVImport, RandomTriangleFilesGiveTheMeshOfTheFullChecksAndRepair)
{
  const SThreads forced(2);
  std::mt19937 rng(1812);
  for (unsigned int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A triangulated grid with a few triangles redrawn at random: most rounds hold some fault.
    const SFaceList mesh = GridWithRedrawnTriangles(rng);
    const TLoops loops = Loops(mesh);
    std::string text;
    for (const auto& tri : mesh.polys)
      text.append("(").append(std::to_string(tri[0])).append(" ").append(std::to_string(tri[1])).append(" ")
        .append(std::to_string(tri[2])).append(") ");
    SCOPED_TRACE(text);
    ASSERT_EQ(ImportRepairDump(mesh.points, loops, false), ImportRepairDump(mesh.points, loops, true));
  }
}

namespace {

// The topology check's findings and the records after Upgrade on a mesh pushed as it is (no
// repair), or what it threw first; the record road walks the records themselves.
std::string FanSortDump(const SFaceList& input, unsigned int looseEdges, bool records)
{
  NTopo::Testing::RecordWalks() = records;
  CMeshUV mesh;
  for (const CVector3& point : input.points)
    mesh.PushVert(point);
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  for (const CMVector<4u, unsigned int>& loop : Loops(input))
    mesh.PushPoly(loop, 0, false, tris, edges);
  // Edges without triangles between the first points: their ends keep their fans unsorted.
  for (unsigned int k = 0; k < looseEdges; ++k)
    mesh.PushEdge(k, k + 1, 0);
  mesh.CheckTopology(false);
  std::string out = "checked: " + mesh.GetErrors().Msg() + '\n';
  try {
    mesh.Upgrade();
  } catch (const CEx& error) {
    out += std::string("fan refused: ") + error.what() + '\n';
  }
  NTopo::Testing::RecordWalks() = false;
  return out + Dump(mesh);
}

}

TEST(CMeshUVImport, CheckAndFanSortOverPlainListsMatchTheRecordWalks)
{
  struct SCase
  {
    const char* name;
    SFaceList mesh;
    unsigned int looseEdges;
  };
  SFaceList isolated = Triangulated(QuadGrid(3, 2));
  isolated.points.emplace_back(5.0, 5.0, 0.0);
  SFaceList flipped = Triangulated(QuadGrid(3, 3));
  std::swap(flipped.polys[4][1], flipped.polys[4][2]);
  // Each case sends some vertices (or the first one met) to the record walk: an edge of three
  // triangles, two fans at a point, a winding that turns over, edges without triangles.
  const SCase cases[] = {
    {"torus", Triangulated(Torus(8, 5)), 0},
    {"quad grid", QuadGrid(4, 3), 0},
    {"closed fan", Fan(9, true), 0},
    {"open fan", Fan(7, false), 0},
    {"isolated point", isolated, 0},
    {"edges without triangles", Triangulated(QuadGrid(3, 2)), 2},
    {"bow tie", BowTie(), 0},
    {"book of three triangles", DuplicateEdge(), 0},
    {"one flipped triangle", flipped, 0},
    {"Moebius strip", Triangulated(MoebiusStrip(7)), 0},
    {"tetrahedron", Tetrahedron(), 0},
  };
  for (const unsigned int threads : {1u, 3u}) {
    const SThreads forced(threads);
    for (const SCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      EXPECT_EQ(FanSortDump(c.mesh, c.looseEdges, false), FanSortDump(c.mesh, c.looseEdges, true));
    }
  }
}
