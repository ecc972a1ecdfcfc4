/*
 * Checks how a vertex orders its edges, finds neighbours and opposite edges, and tells its mesh
 * about position changes. Pushing edges fills the edge list in insertion order; SortEdges turns
 * that into a walk around the vertex, and FillTris then works from the sorted list. Fans that
 * cannot be walked raise a CCodeEx and leave the list as it was. Most meshes come from the shared
 * fixtures, while broken ones are put together by hand, and a counting mesh records the change
 * reports.
 */
#include "lib/mesh/CVertexUV.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using NJIX::CEdgeUV;
using NJIX::CMeshUV;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

// A mesh that counts the position change reports of its vertices.
class CCountingMesh : public CMeshUV
{
public:
  using CMeshUV::IncrementUVCoords;
  // The overrides count and do not call the base class, so the mesh's own bookkeeping stands still
  // in these tests. Declaring this one would hide other overloads of the name, which the using
  // declaration above prevents.
  void IncrementUVCoords(unsigned int) override { ++uvReports; }
  void Increment3DCoords(unsigned int) override { ++reports3D; }
  int uvReports = 0;
  int reports3D = 0;
};

// Flattens the list, part of which may sit in overflow storage, into a vector. The result is an
// independent snapshot, so it can be taken before a call and compared afterwards.
std::vector<unsigned int> Ids(const NJIX::CMVector<6u, unsigned int>& list)
{
  return std::vector<unsigned int>(list.begin(), list.end());
}

// Lets a test compare the exact text of a CCodeEx. Other exception classes are not caught and end
// the test as a failure.
std::string CodeMessage(const std::function<void()>& action)
{
  try {
    action();
  } catch (const NJIX::CCodeEx& ex) {
    return ex.GetCustomMsg();
  }
  return "no exception";
}

}

TEST(CVertexUV, ConstructionDefaults)
{
  const CVertexUV empty;
  EXPECT_EQ(empty.GetID(), NO_PRIM_ID);
  EXPECT_EQ(empty.GetMesh(), nullptr);
  EXPECT_EQ(empty.GetProperties(), unsigned(CVertexUV::PROPERTY_VISIBLE));
  EXPECT_EQ(empty.GetEdgesNB(), 0u);
  const CVertexUV at(CVector3(1, 2, 3));
  EXPECT_EQ(at.GetUVW(), CVector3(1, 2, 3));
  EXPECT_EQ(at.Get3D(), CVector3(1, 2, 3));
  // A new vertex is neither interior nor border; one of the two flags appears once its edges have
  // been examined.
  EXPECT_FALSE(at.HasProperty(CVertexUV::PROPERTY_INTERIOR));
  EXPECT_FALSE(at.HasProperty(CVertexUV::PROPERTY_FRONTIER));
}

TEST(CVertexUV, ClosedFanSortsIntoRotation)
{
  CMeshUV mesh;
  // Vertex 0 is the centre and the rim vertices are 1 to 6, joined in a full circle.
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(6, true)), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  centre.SortEdges();
  EXPECT_TRUE(centre.IsInteriorVertex());
  EXPECT_FALSE(centre.HasProperty(CVertexUV::PROPERTY_FRONTIER));
  ASSERT_EQ(centre.GetEdgesNB(), 6u);
  for (unsigned int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // The fan is closed, so the edge after the last is the first again. The rim ids wrap as well:
    // after vertex 6 comes vertex 1, and (1 - 1) % 6 equals 6 % 6.
    const unsigned int next = (k + 1) % 6;
    EXPECT_EQ(centre.NextEdgeID(centre.GetEdgeID(k)), centre.GetEdgeID(next));
    EXPECT_EQ(centre.PrevEdgeID(centre.GetEdgeID(next)), centre.GetEdgeID(k));
    // Counter-clockwise triangles turn the fan counter-clockwise: rim ids grow by one.
    EXPECT_EQ((centre.GetVertID(next) - 1) % 6, centre.GetVertID(k) % 6);
  }
  // Must follow SortEdges: triangle k is expected between edges k and k + 1, which has no meaning
  // in an unsorted list.
  centre.FillTris();
  ASSERT_EQ(centre.GetTrisNB(), 6u);
  for (unsigned int k = 0; k < 6; ++k) {
    const auto& tri = centre.GetTri(k);
    // GetEdgeCtdID gives the slot of the edge in the triangle or -1, so a result of 0 or more
    // means that the edge belongs to it.
    EXPECT_GE(tri.GetEdgeCtdID(centre.GetEdgeID(k)), 0);
    EXPECT_GE(tri.GetEdgeCtdID(centre.GetEdgeID((k + 1) % 6)), 0);
  }
}

TEST(CVertexUV, BorderFanStartsWithTheEdgeLeavingTheVertex)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(3, false)), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  centre.SortEdges();
  EXPECT_TRUE(centre.HasProperty(CVertexUV::PROPERTY_FRONTIER));
  EXPECT_FALSE(centre.IsInteriorVertex());
  // An open fan has one edge more than triangles: four spokes enclose three.
  ASSERT_EQ(centre.GetEdgesNB(), 4u);
  // Triangle (0, 1, 2) runs 0 -> 1: edge 0-1 leaves the centre; edge 0-4 is the other border.
  EXPECT_EQ(Ids(centre.GetEdgeIDs()),
            (std::vector<unsigned int>{mesh.FindEdgeID(0, 1), mesh.FindEdgeID(0, 2), mesh.FindEdgeID(0, 3),
                                       mesh.FindEdgeID(0, 4)}));
  // The last border edge has nothing after it. Unlike in the closed fan, the walk does not wrap
  // round to the first edge.
  EXPECT_EQ(centre.NextEdgeID(centre.GetEdgeID(3)), NO_PRIM_ID);
  centre.FillTris();
  EXPECT_EQ(centre.GetTrisNB(), 3u);
}

TEST(CVertexUV, SortingWorksWhateverTheInsertionOrder)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(3, false)), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  // Taken before the first sort, as the insertion order is lost afterwards.
  const std::vector<unsigned int> original = Ids(centre.GetEdgeIDs());
  centre.SortEdges();
  const std::vector<unsigned int> sorted = Ids(centre.GetEdgeIDs());
  // Scramble the list and sort again: same fan.
  centre.ClearEdges();
  // The ids go back in reverse, which gives the sort a different list to begin with. The edges in
  // the mesh are untouched; just this vertex's references were cleared.
  for (auto it = original.rbegin(); it != original.rend(); ++it)
    centre.RefEdge(*it, true);
  centre.SortEdges();
  EXPECT_EQ(Ids(centre.GetEdgeIDs()), sorted);
}

TEST(CVertexUV, VertexWithFourBorderEdgesIsNonManifold)
{
  // Two triangles touching at vertex 0 only.
  F::SFaceList bowtie;
  bowtie.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
  // Each of the four edges at vertex 0 belongs to one triangle. A single fan has either no border
  // edge or two, so four mean two separate fans with no common rotation.
  bowtie.polys = {{0, 1, 2}, {0, 3, 4}};
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, bowtie), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  const std::vector<unsigned int> before = Ids(centre.GetEdgeIDs());
  EXPECT_EQ(CodeMessage([&] { centre.SortEdges(); }), "Non manifold vertex, Bad mesh input ?");
  // Marked a border, list untouched.
  EXPECT_TRUE(centre.HasProperty(CVertexUV::PROPERTY_FRONTIER));
  EXPECT_EQ(Ids(centre.GetEdgeIDs()), before);
  // Upgrading the whole mesh runs into the same vertex and passes the exception on.
  EXPECT_THROW(mesh.Upgrade(), NJIX::CCodeEx);
}

TEST(CVertexUV, NonManifoldEdgesAreRefused)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::DuplicateEdge()), 0u);
  // An edge with three triangles offers no unique way across, so the walk around the vertex is
  // undefined.
  ASSERT_EQ(mesh.GetEdge(mesh.FindEdgeID(0, 1)).GetTrisNB(), 3u);
  CVertexUV& vertex = mesh.GetVert(0);
  EXPECT_EQ(CodeMessage([&] { vertex.SortEdges(); }), "Non manifold edge in CVertex::SortEdges, bad mesh input ?");
  // Both methods make this check on their own, and the text names the one that refused.
  EXPECT_EQ(CodeMessage([&] { vertex.UpdateTopological(); }),
            "Non manifold edge in CVertex::UpdateTopological, bad mesh input ?");
}

TEST(CVertexUV, InconsistentFanIsReportedNotWrittenOut)
{
  // Two triangles sharing edge 0-2 but wound the same way along it: the walk breaks off.
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1, 1, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const unsigned int e01 = mesh.PushEdge(0, 1, 0), e12 = mesh.PushEdge(1, 2, 0), e20 = mesh.PushEdge(2, 0, 0);
  const unsigned int e23 = mesh.PushEdge(2, 3, 0), e30 = mesh.PushEdge(3, 0, 0);
  mesh.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  mesh.PushTri(e20, e30, e23, NO_PRIM_ID, 0, false); // 0 -> 2 -> 3 -> 0 would be right; this runs 2 -> 0 -> 3
  // Vertex 0 has two border edges, 0-1 and 0-3, just like a proper open fan. Counting borders
  // therefore cannot reveal the fault; the walk has to notice it at edge 2-0, which both triangles
  // follow from 2 to 0.
  CVertexUV& vertex = mesh.GetVert(0);
  const std::vector<unsigned int> before = Ids(vertex.GetEdgeIDs());
  EXPECT_THROW(vertex.SortEdges(), NJIX::CCodeEx);
  EXPECT_EQ(Ids(vertex.GetEdgeIDs()), before);
  // No placeholder id or half-finished order may have reached the list: what it holds must still
  // be real edges.
  for (const unsigned int e : vertex.GetEdgeIDs())
    EXPECT_LT(e, mesh.GetEdgesNB());
}

TEST(CVertexUV, EdgesWithoutTrianglesAndBorderState)
{
  CMeshUV mesh;
  mesh.PushVert(CVector3(0, 0, 0));
  mesh.PushVert(CVector3(1, 0, 0));
  mesh.PushVert(CVector3(2, 0, 0));
  const unsigned int first = mesh.PushEdge(0, 1, 0);
  const unsigned int second = mesh.PushEdge(2, 0, 0);
  CVertexUV& vertex = mesh.GetVert(0);
  vertex.SortEdges();
  EXPECT_TRUE(vertex.HasProperty(CVertexUV::PROPERTY_FRONTIER));
  // With no triangles there is nothing to walk across, so the insertion order stays and the vertex
  // is marked as a border.
  EXPECT_EQ(Ids(vertex.GetEdgeIDs()), (std::vector<unsigned int>{first, second}));
  // UpdateTopological judges the same two edges differently: without triangles they do not count
  // as borders, so the vertex turns interior and the border flag is cleared.
  vertex.UpdateTopological();
  EXPECT_TRUE(vertex.IsInteriorVertex());
  EXPECT_FALSE(vertex.HasProperty(CVertexUV::PROPERTY_FRONTIER));
  // A vertex without edges keeps its (lack of) state.
  CVertexUV& lonely = mesh.GetVert(mesh.PushVert(CVector3()));
  lonely.SortEdges();
  EXPECT_FALSE(lonely.HasProperty(CVertexUV::PROPERTY_FRONTIER) || lonely.IsInteriorVertex());
}

TEST(CVertexUV, EdgeListOperations)
{
  CVertexUV vertex;
  vertex.RefEdge(4, true);
  // The flag asks for a duplicate check, so the second call adds nothing. With false, the id is
  // appended even though it is present, and the count goes to 2.
  vertex.RefEdge(4, true);
  EXPECT_EQ(vertex.GetEdgesNB(), 1u);
  vertex.RefEdge(4, false);
  EXPECT_EQ(vertex.GetEdgesNB(), 2u);
  // Removing an id that is not in the list is silently ignored.
  vertex.UnRefEdge(99);
  EXPECT_EQ(vertex.GetEdgesNB(), 2u);
  vertex.ClearEdges();
  // Six ids fit into the built-in storage; the seventh, added below, is the first to need overflow
  // memory.
  for (unsigned int e = 10; e < 16; ++e)
    vertex.RefEdge(e, true);
  EXPECT_EQ(vertex.GetEdgeIDs().OverflowSize(), 0u);
  vertex.RefEdge(16, true);
  EXPECT_EQ(vertex.GetEdgeIDs().OverflowSize(), 1u);
  // Taking out 12 closes the gap and keeps the order, so 16 moves into the built-in storage. The
  // overflow memory is then released, not just emptied.
  vertex.UnRefEdge(12);
  EXPECT_EQ(vertex.GetEdgeIDs().OverflowCapacity(), 0u);
  EXPECT_EQ(Ids(vertex.GetEdgeIDs()), (std::vector<unsigned int>{10, 11, 13, 14, 15, 16}));
  EXPECT_EQ(vertex.FindEdgeCtdID(14), 3);
  EXPECT_EQ(vertex.FindEdgeCtdID(12), -1);
  // Counts from the end of the list, so 0 is the last edge.
  EXPECT_EQ(vertex.GetEdgeIDInv(0), 16u);
  // A fixed part of 133 bytes plus 4 bytes for each of the six edge ids.
  EXPECT_EQ(vertex.SizeInMem(), 133u + 4u * 6u);
}

TEST(CVertexUV, UVWSettersReportOnlyRealChanges)
{
  CCountingMesh mesh;
  CVertexUV& v = mesh.GetVert(mesh.PushVert(CVector3(1, 2, 3)));
  struct Step
  {
    const char* name;
    std::function<void(CVertexUV&)> change;
    CVector3 expected;
    int reports;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // All steps act on the same vertex, so each expected value builds on the one before and rows
  // cannot be reordered. For instance, mixing a quarter of (4, 8, 0) into (0, 0, 0) gives (1, 2,
  // 0). Dividing by 0 leaves the value alone, and the last row changes it without telling the
  // mesh.
  const Step steps[] = {
    {"same value", [](CVertexUV& x) { x.SetUVW(CVector3(1, 2, 3)); }, {1, 2, 3}, 0},
    {"u only", [](CVertexUV& x) { x.x(5); }, {5, 2, 3}, 1},
    {"divide by 0", [](CVertexUV& x) { x /= 0.0; }, {5, 2, 3}, 0},
    {"divide by 1", [](CVertexUV& x) { x /= 1.0; }, {5, 2, 3}, 0},
    {"divide by 2", [](CVertexUV& x) { x /= 2.0; }, {2.5, 1, 1.5}, 1},
    {"add zero", [](CVertexUV& x) { x += CVector3(); }, {2.5, 1, 1.5}, 0},
    {"add 2D", [](CVertexUV& x) { x += CVector2(0.5, 1); }, {3, 2, 1.5}, 1},
    {"subtract 3D", [](CVertexUV& x) { x -= CVector3(3, 2, 1.5); }, {0, 0, 0}, 1},
    {"mix a quarter", [](CVertexUV& x) { x.MixUV(CVector3(4, 8, 0), 0.25); }, {1, 2, 0}, 1},
    {"mix nothing", [](CVertexUV& x) { x.MixUV(CVector3(4, 8, 0), 0.0); }, {1, 2, 0}, 0},
    {"times 1", [](CVertexUV& x) { x *= 1.0; }, {1, 2, 0}, 0},
    {"times 0", [](CVertexUV& x) { x *= 0.0; }, {0, 0, 0}, 1},
    {"assignment", [](CVertexUV& x) { x = CVector3(7, 7, 7); }, {7, 7, 7}, 1},
    {"unreported write", [](CVertexUV& x) { x.SetUVWNoVersionIncrement(1, 1, 1); }, {1, 1, 1}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The counter keeps running, and creating the vertex may have added to it, so the difference
    // is what counts.
    const int before = mesh.uvReports;
    step.change(v);
    EXPECT_EQ(v.GetUVW(), step.expected);
    EXPECT_EQ(mesh.uvReports - before, step.reports);
  }
  // A NaN never compares equal: writing it twice reports twice.
  v.z(nan);
  v.z(nan);
  EXPECT_TRUE(std::isnan(v.z()));
  // Neither creating the vertex nor any of the UVW writes may be reported as a 3D change.
  EXPECT_EQ(mesh.reports3D, 0);
}

TEST(CVertexUV, CopiesBetweenSpaces)
{
  CCountingMesh mesh;
  CVertexUV& flat = mesh.GetVert(mesh.PushVert(CVector3(1, 2, 0)));
  flat.Copy3DToUV();
  // A z of exactly 0 becomes DBL_MIN, the smallest normal positive double, while x and y are
  // copied as they are. The second vertex has z = 3 and arrives unchanged.
  EXPECT_EQ(flat.GetUVW(), CVector3(1, 2, DBL_MIN));
  CVertexUV& raised = mesh.GetVert(mesh.PushVert(CVector3(1, 2, 3)));
  // Creation put the same position in both spaces; clearing UVW first makes the copy visible.
  raised.SetUVW(0, 0, 0);
  raised.Copy3DToUV();
  EXPECT_EQ(raised.GetUVW(), CVector3(1, 2, 3));
  raised.SetUVW(4, 5, 6);
  const int before = mesh.reports3D;
  raised.CopyUVTo3D();
  EXPECT_EQ(raised.Get3D(), CVector3(4, 5, 6));
  EXPECT_EQ(mesh.reports3D - before, 1);
  raised.CopyUVTo3D();
  // The second copy finds both spaces equal, so no change is reported.
  EXPECT_EQ(mesh.reports3D - before, 1);
}

TEST(CVertexUV, KeptNormalFollowsThe3DPositionsAround)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(4, true)), 0u);
  mesh.Upgrade();
  CVertexUV& centre = mesh.GetVert(0);
  EXPECT_NEAR(centre.GetNormal(true).Dist(CVector3(0, 0, 1)), 0.0, 1e-12);
  // Lifting the centre tilts nothing by symmetry; lifting one rim point tilts the centre's normal.
  mesh.GetVert(1).Set3D(CVector3(1, 0, 1));
  // GetNormal(true) may answer from a kept value, while ComputeNormal(true) works it out afresh.
  // Comparing the two exposes a normal that was not refreshed after a neighbour moved.
  const CVector3 kept = centre.GetNormal(true);
  EXPECT_NEAR(kept.Dist(centre.ComputeNormal(true)), 0.0, 1e-15);
  // The outdated normal had a z of 1, so this bound shows that the value really changed and both
  // calls did not just return the old one.
  EXPECT_LT(kept.z, 0.99);
  // Moving the vertex itself refreshes it too.
  centre.Set3D(CVector3(0, 0, 5));
  EXPECT_NEAR(centre.GetNormal(true).Dist(centre.ComputeNormal(true)), 0.0, 1e-15);
  // The UVW normal is never kept: the fan is flat and counter-clockwise in UV.
  EXPECT_NEAR(centre.GetNormal(false).Dist(CVector3(0, 0, 1)), 0.0, 1e-12);
}

TEST(CVertexUV, ProjectVertexBarycentricAveragesTheNeighbours)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(4, true)), 0u);
  mesh.Upgrade();
  CVertexUV& centre = mesh.GetVert(0);
  // Pushed off centre on purpose. The four rim vertices lie evenly around the origin, so their
  // average brings it back to (0, 0, 0).
  centre.SetUVW(0.3, -0.2, 0);
  centre.ProjectVertexBarycentric();
  EXPECT_NEAR(centre.GetUVW().Norm(), 0.0, 1e-12);
  CVertexUV& lonely = mesh.GetVert(mesh.PushVert(CVector3(9, 9, 9)));
  // Without neighbours there is no average to take, so the position must stay as it is.
  lonely.ProjectVertexBarycentric();
  EXPECT_EQ(lonely.GetUVW(), CVector3(9, 9, 9));
}

TEST(CVertexUV, OppositeEdgesOnAQuadGrid)
{
  // 3 x 3 quads: vertex 5 is interior (valence 4 plus diagonals), vertex 1 a border of valence 3.
  CMeshUV mesh;
  // 3 by 3 quads have 4 by 4 vertices, numbered in rows of four. The neighbours of vertex 5 are
  // therefore 4 and 6 in its row, and 1 and 9 in the rows beside it.
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(3, 3)), 0u);
  mesh.Upgrade();
  const CVertexUV& interior = mesh.GetVert(5);
  const unsigned int left = mesh.FindEdgeID(5, 4), right = mesh.FindEdgeID(5, 6);
  const unsigned int down = mesh.FindEdgeID(5, 1), up = mesh.FindEdgeID(5, 9);
  // The vertex also has diagonal edges in its list; they must be passed over, or the edge found
  // straight across would be a different one.
  EXPECT_EQ(interior.GetOppositeEdgeID(left), right);
  EXPECT_EQ(interior.GetOppositeEdgeID(up), down);
  // The geometrical variant takes a flag for the space to measure in. On a regular grid it has to
  // agree with the connectivity result in both.
  EXPECT_EQ(interior.GetGeometricalOppositeEdgeID(left, true), right);
  EXPECT_EQ(interior.GetGeometricalOppositeEdgeID(down, false), up);
  const CVertexUV& border = mesh.GetVert(1);
  EXPECT_EQ(border.GetOppositeEdgeID(mesh.FindEdgeID(1, 0)), mesh.FindEdgeID(1, 2));
  EXPECT_EQ(border.GetGeometricalOppositeEdgeID(mesh.FindEdgeID(1, 0), true), mesh.FindEdgeID(1, 2));
  // Along the border, 1-0 continues into 1-2. The third edge leads into the mesh and has no
  // partner on the outer side.
  EXPECT_EQ(border.GetOppositeEdgeID(mesh.FindEdgeID(1, 5)), NO_PRIM_ID);
  // A corner of valence two.
  EXPECT_EQ(mesh.GetVert(0).GetGeometricalOppositeEdgeID(mesh.FindEdgeID(0, 1), true), NO_PRIM_ID);

  // A fan of five triangles: no opposite edge at valence five.
  CMeshUV fan;
  ASSERT_EQ(F::BuildMesh(fan, F::Fan(5, true)), 0u);
  // Seen from one of five spokes, straight on falls between two others, so no edge qualifies.
  EXPECT_EQ(fan.GetVert(0).GetOppositeEdgeID(fan.FindEdgeID(0, 1)), NO_PRIM_ID);
}

TEST(CVertexUV, MissingPropertyQueries)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(4, true)), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  // Marking the edge at position 1 leaves positions 0, 2 and 3 without the property. Counted among
  // those alone, index 1 is edge 2, edge 3 has index 2, and index 3 is past the end.
  const unsigned int marked = centre.GetEdgeID(1);
  mesh.GetEdge(marked).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  EXPECT_EQ(centre.GetMissingPropEdgesNB(CEdgeUV::PROPERTY_SELECTED), 3u);
  EXPECT_EQ(centre.GetEdgeIDUsingMissingPropCtdID(1, CEdgeUV::PROPERTY_SELECTED), centre.GetEdgeID(2));
  EXPECT_EQ(centre.GetEdgeIDUsingMissingPropCtdID(3, CEdgeUV::PROPERTY_SELECTED), NO_PRIM_ID);
  EXPECT_EQ(centre.FindMissingPropCtdID(centre.GetEdgeID(3), CEdgeUV::PROPERTY_SELECTED), 2);
  // The marked edge is in the list but has the property, so it has no index among the missing
  // ones. An id the vertex does not know gives the same -1.
  EXPECT_EQ(centre.FindMissingPropCtdID(marked, CEdgeUV::PROPERTY_SELECTED), -1);
  EXPECT_EQ(centre.FindMissingPropCtdID(999, CEdgeUV::PROPERTY_SELECTED), -1);
}

TEST(CVertexUV, ConstraintsAndTexts)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Fan(2, false)), 0u);
  CVertexUV& centre = mesh.GetVert(0);
  EXPECT_FALSE(centre.IsConstrained());
  mesh.GetEdge(centre.GetEdgeID(0)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED);
  // The vertex looks at the properties of its edges, and not all constraints count: an aligned
  // edge leaves it free, a V constraint on the same edge does not.
  EXPECT_FALSE(centre.IsConstrained());
  mesh.GetEdge(centre.GetEdgeID(0)).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_V);
  EXPECT_TRUE(centre.IsConstrained());
  CVertexUV& pinned = mesh.GetVert(1);
  pinned.SetProperty(CVertexUV::PROPERTY_PINNED | CVertexUV::PROPERTY_HINGE);
  EXPECT_TRUE(pinned.IsConstrained());

  CMeshUV text;
  for (int i = 0; i < 6; ++i)
    text.PushVert(CVector3(i, 0, 0));
  // The edges form a ring in which edge i joins vertices i and i + 1. Vertex 3 therefore ends edge
  // 2 and starts edge 3, the two ids expected in the texts.
  for (int i = 0; i < 6; ++i)
    text.PushEdge(i, (i + 1) % 6, 0);
  CVertexUV& three = text.GetVert(3);
  EXPECT_EQ(three.GetStrInfos(1), "V 3 Edges 2 3");
  EXPECT_EQ(three.GetStrInfos(0), "V 3");
  // The fullest level adds property bit numbers, the interior flag and a triangle list, which is
  // empty as the mesh has none.
  EXPECT_EQ(three.GetStrInfos(2), "V 3 Props [0 ] Int 0 Tris Edges 2 3");
}

TEST(CVertexUV, NeighbourThroughAForeignEdgeIsAConnectivityProblem)
{
  CMeshUV mesh;
  for (int i = 0; i < 3; ++i)
    mesh.PushVert(CVector3(i, 0, 0));
  const unsigned int edge = mesh.PushEdge(1, 2, 0);
  CVertexUV& vertex = mesh.GetVert(0);
  // RefEdge does not look at the ends of the edge, so vertex 0 now lists an edge that joins 1 and
  // 2.
  vertex.RefEdge(edge, true);
  // The neighbour is the other end of the edge, and with neither end being this vertex there is no
  // answer to give.
  EXPECT_EQ(CodeMessage([&] { vertex.GetVertID(0); }), "Connectivity problem");
  // Being in the list is not enough for the rotation queries: they too refuse an edge that does
  // not touch the vertex.
  EXPECT_EQ(CodeMessage([&] { vertex.NextEdgeID(edge); }), "The edgeID is not connected to the vertex");
  EXPECT_EQ(CodeMessage([&] { vertex.PrevEdgeID(edge); }), "The edgeID is not connected to the vertex");
}
