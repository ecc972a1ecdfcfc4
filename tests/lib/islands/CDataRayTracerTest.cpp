/*
 * Checks ray and segment queries and per-vertex occlusion against a triangle scene built from
 * chosen islands of a mesh, either in 3D or in the UV layout. A node has no scene until Update
 * copies the triangles of the listed islands, and queries before that throw. Later changes to the
 * mesh go unseen until the next Update. Hits are reported as positions in the list of traced
 * triangles and misses as -1, so the tests trace one island in full when they want to translate an
 * answer back to a polygon.
 */
#include "lib/islands/CDataRayTracer.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/geometry/CRayDevice.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/core/CTransform.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

using NJIX::CCodeEx;
using NJIX::CDataRayTrace;
using NJIX::CEx;
using NJIX::CMultiMeshUV;
using NJIX::CRayDevice;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CTriUV;
using NJIX::CVector3;
namespace F = NJIX::NFixtures;
using F::Joined;
using F::Moved;

namespace {

// One device for the suite, kept to the calling thread.
const CRayDevice& Device()
{
  // Built at the first call and reused by the later tests that ask for it, so the device outlives
  // the scenes made with it.
  static const CRayDevice device("threads=1");
  return device;
}

void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  // A failed build ends this helper only; the calling test goes on with a mesh that was not
  // upgraded.
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// A quad of the given corners, counter-clockwise seen from where its normal points.
F::SFaceList Quad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d)
{
  F::SFaceList out;
  out.points = {a, b, c, d};
  out.polys = {{0, 1, 2, 3}};
  return out;
}

// Gives typed access to the node held by ref. The result refers into that object, so ref has to
// stay alive as long as the node is used.
CDataRayTrace& Node(CRef& ref)
{
  return ref->SetAs<CDataRayTrace>();
}

// Lists the islands by ascending id. That order matters, because the primitive ids of a scene
// follow the order of this list.
std::vector<CSubMesh*> AllIslands(CMultiMeshUV& mesh)
{
  std::vector<CSubMesh*> islands;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    islands.push_back(&mesh.GetSubMesh(id));
  return islands;
}

}

// --- hits and misses

TEST(CDataRayTracerTest, HitsNameTheTracedTriangleAndMissesAnswerMinusOne)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  const CSubMesh& island = mesh.GetSubMesh(0);
  CRef ref(new CDataRayTrace(&mesh, true));
  CDataRayTrace& node = Node(ref);
  node.Update(Device(), AllIslands(mesh));
  // Six quads with two triangles each.
  EXPECT_EQ(node.GetTrisNB(), 12u);

  // Polygons of the fixture cube: 0 bottom (z = 0), 1 top, 4 the side x = 0.
  const struct
  {
    const char* name;
    CVector3 origin;
    CVector3 direction;
    int poly;
    // Measured in lengths of the direction vector: the bottom is 1 away, so the direction (0, 0,
    // 2) reaches it at 0.5.
    double distance;
  } cases[] = {
    {"from below", {0.5, 0.5, -1}, {0, 0, 1}, 0, 1.0},
    {"from above", {0.3, 0.6, 3}, {0, 0, -1}, 1, 2.0},
    {"from the side", {-2, 0.5, 0.5}, {1, 0, 0}, 4, 2.0},
    {"a long direction measures in its length", {0.5, 0.5, -1}, {0, 0, 2}, 0, 0.5},
    {"beside the cube", {5, 5, 5}, {1, 0, 0}, -1, FLT_MAX},
    {"away from the cube", {0.5, 0.5, -1}, {0, 0, -1}, -1, FLT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double distance = 0.0;
    const int prim = node.RayCast(c.origin, c.direction, distance, 0.0);
    if (c.poly == -1) {
      EXPECT_EQ(prim, -1);
      // A miss overwrites the distance with FLT_MAX, so the 0 set before the call does not
      // survive.
      EXPECT_EQ(distance, double(FLT_MAX));
      continue;
    }
    ASSERT_GE(prim, 0);
    // One island, every triangle traced: the primitive id is the island-local triangle id.
    EXPECT_EQ(island.GetTri(unsigned(prim)).GetPolyID(), unsigned(c.poly));
    EXPECT_NEAR(distance, c.distance, 1e-6);
  }

  // The scene is a snapshot: it follows a move only after the next Update.
  for (const unsigned int v : {0u, 1u, 2u, 3u})
    mesh.GetVert(v).Set3D(mesh.GetVert(v).Get3D() - CVector3(0, 0, 1));
  // The bottom face now lies at z = -1. From z = -3 the old scene still answers 3, and only the
  // rebuilt one answers 2.
  double distance = 0.0;
  node.RayCast(CVector3(0.5, 0.5, -3), CVector3(0, 0, 1), distance, 0.0);
  EXPECT_NEAR(distance, 3.0, 1e-6);
  node.Update(Device(), AllIslands(mesh));
  node.RayCast(CVector3(0.5, 0.5, -3), CVector3(0, 0, 1), distance, 0.0);
  EXPECT_NEAR(distance, 2.0, 1e-6);
}

// Tests which triangle, if any, lies between two points, with the ends themselves as the hard
// cases.
TEST(CDataRayTracerTest, SegmentsHitOnlyBetweenTheirEnds)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  CRef ref(new CDataRayTrace(&mesh, true));
  CDataRayTrace& node = Node(ref);
  node.Update(Device(), AllIslands(mesh));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const struct
  {
    const char* name;
    CVector3 from;
    CVector3 to;
    // Keeps a segment that starts on a surface from hitting that surface. Starting on the bottom
    // with 1e-5, the first hit is the top.
    double tnear;
    // The polygon expected to be hit, or -1 for none.
    int poly;
  } cases[] = {
    {"crosses the bottom", {0.5, 0.5, -1}, {0.5, 0.5, 0.5}, 0.0, 0},
    {"ends before the bottom", {0.5, 0.5, -1}, {0.5, 0.5, -0.5}, 0.0, -1},
    {"ends on the bottom", {0.5, 0.5, -1}, {0.5, 0.5, 0}, 0.0, 0},
    {"ends a hair before the bottom", {0.5, 0.5, -1}, {0.5, 0.5, -1e-9}, 0.0, -1},
    {"ends a hair past the bottom", {0.5, 0.5, -1}, {0.5, 0.5, 1e-9}, 0.0, 0},
    {"a long segment crossing the bottom", {0.5, 0.5, -1e6}, {0.5, 0.5, 0.5}, 0.0, 0},
    {"starts on the bottom, skipped by tnear", {0.5, 0.5, 0}, {0.5, 0.5, 2}, 1e-5, 1},
    {"zero length", {0.5, 0.5, 0}, {0.5, 0.5, 0}, 1e-5, -1},
    {"zero length inside", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 1e-5, -1},
    {"inside the cube", {0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, 0.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In single precision 1 - 1e-9 rounds to 1, so the two cases that end 1e-9 before and past the
    // bottom can be told apart only by a finer comparison. An end exactly on the surface counts as
    // a hit.
    const int prim = node.SegmentIntersection(c.from, c.to, c.tnear);
    if (c.poly == -1) {
      EXPECT_EQ(prim, -1);
      continue;
    }
    ASSERT_GE(prim, 0);
    EXPECT_EQ(island.GetTri(unsigned(prim)).GetPolyID(), unsigned(c.poly));
  }
}

TEST(CDataRayTracerTest, HiddenAndFillInTrianglesNeverBlockARay)
{
  CMultiMeshUV cube;
  BuildMesh(cube, F::Cube());
  // Hides both triangles of the bottom, which leaves 10 of the cube's 12 in the scene.
  for (CTriUV* tri : cube.GetPoly(0).GetTris())
    tri->UnSetProperty(CTriUV::PROPERTY_VISIBLE);
  CRef cubeRef(new CDataRayTrace(&cube, true));
  Node(cubeRef).Update(Device(), AllIslands(cube));
  EXPECT_EQ(Node(cubeRef).GetTrisNB(), 10u);
  double distance = 0.0;
  const int prim = Node(cubeRef).RayCast(CVector3(0.5, 0.5, -1), CVector3(0, 0, 1), distance, 0.0);
  ASSERT_GE(prim, 0);
  // The ray enters through the hidden bottom at z = 0 and is stopped by the top at z = 1, two
  // units from its start.
  EXPECT_NEAR(distance, 2.0, 1e-6);

  // An open tube with one rim closed by fill-in triangles: a ray along its axis passes.
  CMultiMeshUV tube;
  BuildMesh(tube, F::Cylinder(4, 1), true);
  unsigned int fillIns = 0;
  for (unsigned int t = 0; t < tube.GetTrisNB(); ++t)
    fillIns += tube.GetTri(t).HasProperty(CTriUV::PROPERTY_FILLIN) ? 1 : 0;
  // Makes sure that one rim was really closed, by two triangles. Otherwise the ray along the axis
  // would pass for the wrong reason.
  ASSERT_EQ(fillIns, 2u);
  CRef tubeRef(new CDataRayTrace(&tube, true));
  Node(tubeRef).Update(Device(), AllIslands(tube));
  // The four side quads give 8 triangles; the two fill-in triangles are not traced.
  EXPECT_EQ(Node(tubeRef).GetTrisNB(), 8u);
  EXPECT_EQ(Node(tubeRef).RayCast(CVector3(0, 0, -1), CVector3(0, 0, 1), distance, 0.0), -1);
  EXPECT_EQ(Node(tubeRef).SegmentIntersection(CVector3(0, 0, -1), CVector3(0, 0, 2), 0.0), -1);
  // The walls still block.
  EXPECT_NE(Node(tubeRef).RayCast(CVector3(0, 0, 0.5), CVector3(1, 0.2, 0), distance, 0.0), -1);
}

TEST(CDataRayTracerTest, PrimitiveIdsFollowTheOrderOfTheIslandList)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::QuadStrip(1), Moved(F::QuadStrip(1), CVector3(3, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  CRef ref(new CDataRayTrace(&mesh, true));
  CDataRayTrace& node = Node(ref);
  CSubMesh* left = &mesh.GetSubMesh(0);
  CSubMesh* right = &mesh.GetSubMesh(1);
  // The list is in reverse id order. The right quad comes first and takes the ids 0 and 1, the
  // left one 2 and 3.
  node.Update(Device(), {right, left});
  double distance = 0.0;
  const int onLeft = node.RayCast(CVector3(0.5, 0.5, 1), CVector3(0, 0, -1), distance, 0.0);
  const int onRight = node.RayCast(CVector3(3.5, 0.5, 1), CVector3(0, 0, -1), distance, 0.0);
  // Either triangle of the quad may answer, because the test does not fix which side of the
  // diagonal the ray meets.
  EXPECT_TRUE(onLeft == 2 || onLeft == 3) << onLeft;
  EXPECT_TRUE(onRight == 0 || onRight == 1) << onRight;
  // Only the listed islands are traced; one listed twice is traced twice.
  node.Update(Device(), {right, right});
  // Two triangles, entered twice. The left island is not listed, so the ray above it finds
  // nothing.
  EXPECT_EQ(node.GetTrisNB(), 4u);
  EXPECT_EQ(node.RayCast(CVector3(0.5, 0.5, 1), CVector3(0, 0, -1), distance, 0.0), -1);
}

TEST(CDataRayTracerTest, TheUVSceneTracesTheLayout)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  // Moves the UV layout by 10 and leaves the 3D positions alone, so the two scenes no longer
  // overlap.
  mesh.GetSubMesh(0).Transform(NJIX::CTransl2(10, 0));
  CRef uvRef(new CDataRayTrace(&mesh, false));
  CRef xyzRef(new CDataRayTrace(&mesh, true));
  EXPECT_FALSE(Node(uvRef).Is3D());
  Node(uvRef).Update(Device(), AllIslands(mesh));
  Node(xyzRef).Update(Device(), AllIslands(mesh));
  const CVector3 down(0, 0, -1);
  double distance = 0.0;
  // Each ray is cast into both scenes and must hit in exactly one of them: at x = 10.5 in the
  // layout, at x = 0.5 in 3D.
  EXPECT_NE(Node(uvRef).RayCast(CVector3(10.5, 0.5, 1), down, distance, 0.0), -1);
  EXPECT_EQ(Node(xyzRef).RayCast(CVector3(10.5, 0.5, 1), down, distance, 0.0), -1);
  EXPECT_EQ(Node(uvRef).RayCast(CVector3(0.5, 0.5, 1), down, distance, 0.0), -1);
  EXPECT_NE(Node(xyzRef).RayCast(CVector3(0.5, 0.5, 1), down, distance, 0.0), -1);
}

TEST(CDataRayTracerTest, AnEmptySceneAnswersNoHit)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    mesh.GetTri(t).UnSetProperty(CTriUV::PROPERTY_VISIBLE);
  CRef ref(new CDataRayTrace(&mesh, true));
  CDataRayTrace& node = Node(ref);
  // A scene can be empty in two ways: no island is listed, or the listed island has no visible
  // triangle.
  for (const std::vector<CSubMesh*>& islands : {std::vector<CSubMesh*>{}, AllIslands(mesh)}) {
    SCOPED_TRACE(islands.size());
    node.Update(Device(), islands);
    EXPECT_EQ(node.GetTrisNB(), 0u);
    double distance = 0.0;
    EXPECT_EQ(node.RayCast(CVector3(0.5, 0.5, -1), CVector3(0, 0, 1), distance, 0.0), -1);
    EXPECT_EQ(node.SegmentIntersection(CVector3(0.5, 0.5, -1), CVector3(0.5, 0.5, 2), 0.0), -1);
    std::vector<double> values;
    node.OcclusionMap(mesh.GetSubMesh(0), values, 8);
    // One 0 for each of the cube's 8 vertices. The equal ray count of 8 in the call has nothing to
    // do with this length.
    EXPECT_EQ(values, std::vector<double>(8, 0.0));
  }
}

// --- occlusion

TEST(CDataRayTracerTest, ALoneQuadDoesNotOccludeItself)
{
  const struct
  {
    const char* name;
    F::SFaceList quad;
  } cases[] = {
    {"floor facing +z", Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0})},
    // A normal in the xy plane has no tangent (1, 0, -n.x / n.z).
    {"wall facing -y", Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, c.quad);
    CRef ref(new CDataRayTrace(&mesh, true));
    Node(ref).Update(Device(), AllIslands(mesh));
    std::vector<double> values;
    // The rays start on the quad itself, so a start point counted as a hit would show up as
    // occlusion. Exactly 0 is expected, without a tolerance.
    Node(ref).OcclusionMap(mesh.GetSubMesh(0), values, 32);
    EXPECT_EQ(values, std::vector<double>(4, 0.0));
  }
}

TEST(CDataRayTracerTest, AFloorUnderALargeCeilingIsAlmostFullyOccluded)
{
  CMultiMeshUV mesh;
  // The ceiling is wound clockwise seen from above, so its normal points down at the floor. It
  // reaches about 100 units to each side at a height of 1.
  BuildMesh(mesh, Joined(Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}),
                         Quad({-100, -100, 1}, {-100, 100, 1}, {100, 100, 1}, {100, -100, 1})));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  const CSubMesh& floor = mesh.GetSubMesh(0);
  CRef ref(new CDataRayTrace(&mesh, true));
  CDataRayTrace& node = Node(ref);
  node.Update(Device(), AllIslands(mesh));
  std::vector<double> values;
  node.OcclusionMap(floor, values, 64);
  ASSERT_EQ(values.size(), 4u);
  // Only rays within half a degree of the horizon pass beside the ceiling.
  for (const double value : values) {
    EXPECT_GE(value, 0.9);
    EXPECT_LE(value, 1.0);
  }
  // The same rays at every call.
  std::vector<double> again;
  // The result has to be repeatable, so the comparison is exact and not within a tolerance.
  node.OcclusionMap(floor, again, 64);
  EXPECT_EQ(again, values);
  // Without the ceiling in the scene nothing occludes.
  node.Update(Device(), {&mesh.GetSubMesh(0)});
  node.OcclusionMap(floor, again, 64);
  EXPECT_EQ(again, std::vector<double>(4, 0.0));
  // No rays: an error, and the values stay.
  EXPECT_THROW(node.OcclusionMap(floor, values, 0), CEx);
  // The array still has its four entries, so the ray count is checked before the output is
  // touched.
  EXPECT_EQ(values.size(), 4u);
}

// --- the node

TEST(CDataRayTracerTest, QueriesNeedABuiltScene)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  CRef ref(new CDataRayTrace(&mesh, true));
  // The queries are const and cannot build a scene on demand, so they throw. HasScene and
  // GetTrisNB can be asked at any time.
  const CDataRayTrace& node = Node(ref);
  EXPECT_FALSE(node.HasScene());
  EXPECT_EQ(node.GetTrisNB(), 0u);
  double distance = 0.0;
  std::vector<double> values;
  EXPECT_THROW(node.RayCast(CVector3(), CVector3(1, 0, 0), distance, 0.0), CCodeEx);
  EXPECT_THROW(node.SegmentIntersection(CVector3(), CVector3(1, 0, 0), 0.0), CCodeEx);
  EXPECT_THROW(node.OcclusionMap(mesh.GetSubMesh(0), values, 1), CCodeEx);
}

TEST(CDataRayTracerTest, ANodeWithoutMeshKeepsAnEmptySceneAfterAFailedUpdate)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  CRef ref(new CDataRayTrace(nullptr, true));
  CDataRayTrace& node = Node(ref);
  // Without a mesh there is nothing to trace and Update throws, yet it leaves an empty scene
  // behind. Queries then answer -1 instead of throwing as they do on a node that was never
  // updated.
  EXPECT_THROW(node.Update(Device(), AllIslands(mesh)), CEx);
  EXPECT_TRUE(node.HasScene());
  EXPECT_EQ(node.GetTrisNB(), 0u);
  double distance = 0.0;
  EXPECT_EQ(node.RayCast(CVector3(0.5, 0.5, -1), CVector3(0, 0, 1), distance, 0.0), -1);
}

TEST(CDataRayTracerTest, ACloneHasTheFlagButNoScene)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  for (const bool in3D : {true, false}) {
    SCOPED_TRACE(in3D);
    CRef ref(new CDataRayTrace(&mesh, in3D));
    // The source gets a scene first, so that the missing scene of the clone is a result of
    // cloning.
    Node(ref).Update(Device(), AllIslands(mesh));
    CRef clone(ref->Clone());
    // A detached copy cannot resolve its dependencies: no GetAs, which would bring it up to date.
    const CDataRayTrace& copy = dynamic_cast<const CDataRayTrace&>(*clone.Ptr());
    EXPECT_EQ(copy.Is3D(), in3D);
    // The clone keeps only the choice of space. It would need an Update of its own before it can
    // be queried.
    EXPECT_FALSE(copy.HasScene());
    EXPECT_EQ(copy.GetParentPtr(), nullptr);
    EXPECT_EQ(copy.GetType(), NJIX::VT_NONE);
  }
}

TEST(CDataRayTracerTest, UpdateUsesTheLibrarysDevice)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  CRef ref(new CDataRayTrace(&mesh, true));
  // This overload takes no device and uses the one the library provides.
  Node(ref).Update(AllIslands(mesh));
  double distance = 0.0;
  EXPECT_NE(Node(ref).RayCast(CVector3(0.5, 0.5, -1), CVector3(0, 0, 1), distance, 0.0), -1);
}

TEST(CDataRayTracerTest, TheMeshHoldsAScenePerSpaceThatOnlyUpdateRebuilds)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  // The mesh itself holds one node for each space, "RayTraceXYZ" for 3D and "RayTraceUVW" for the
  // layout, and a caller has to update each of them separately.
  CDataRayTrace& xyz = mesh.SetAs<CDataRayTrace>("RayTraceXYZ");
  EXPECT_TRUE(xyz.Is3D());
  EXPECT_FALSE(mesh.GetAs<CDataRayTrace>("RayTraceUVW").Is3D());
  xyz.Update(Device(), AllIslands(mesh));
  // A move makes the node stale; reading it through the tree keeps the scene as it was.
  mesh.GetVert(0).Set3D(CVector3(-5, -5, -5));
  EXPECT_TRUE(mesh.GetAs<CDataRayTrace>("RayTraceXYZ").HasScene());
  // The triangle count from before the move is still there, so reading the stale node neither
  // dropped nor emptied its scene.
  EXPECT_EQ(mesh.GetAs<CDataRayTrace>("RayTraceXYZ").GetTrisNB(), 12u);
}
