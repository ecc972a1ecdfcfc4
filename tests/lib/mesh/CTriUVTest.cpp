/*
 * Checks a triangle's corners, measures, ray hits, local frames and barycentric weights on small
 * meshes with known answers. The corners are derived from the three edge ids through the mesh and
 * then cached, so several tests depend on when a corner is first read and on what drops the cache.
 * SOneTriangle supplies the usual mesh, with the same positions in 3D and UVW, and a boolean
 * argument of the measuring methods picks the space. Degenerate input has fixed fallback results,
 * which are pinned as well.
 */
#include "lib/mesh/CTriUV.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>

using NJIX::CMeshUV;
using NJIX::CTriUV;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

constexpr double kPi = 3.141592653589793;

// Turns the outcome of an action into a string: the custom text of a CCodeEx, or a marker text
// when nothing was thrown, which keeps a failed comparison readable. Exceptions of other classes
// pass through and fail the test.
std::string CodeMessage(const std::function<void()>& action)
{
  try {
    action();
  } catch (const NJIX::CCodeEx& ex) {
    return ex.GetCustomMsg();
  }
  return "no exception";
}

// One triangle over edges (0-1), (1-2), (2-0), corners at a, b, c in both spaces.
struct SOneTriangle
{
  CMeshUV mesh;
  unsigned int edges[3];
  SOneTriangle(const CVector3& a, const CVector3& b, const CVector3& c)
  {
    mesh.PushVert(a);
    mesh.PushVert(b);
    mesh.PushVert(c);
    // Edge k runs from corner k to corner k + 1, wrapping at the end. Vertices must be pushed
    // before the edges that name them, and edges before the triangle.
    edges[0] = mesh.PushEdge(0, 1, 0);
    edges[1] = mesh.PushEdge(1, 2, 0);
    edges[2] = mesh.PushEdge(2, 0, 0);
    mesh.PushTri(edges[0], edges[1], edges[2], NO_PRIM_ID, 0, false);
  }
  CTriUV& Tri() { return mesh.GetTri(0); }
};

std::array<unsigned int, 3> Corners(const CTriUV& tri)
{
  return {tri.GetVertID(0), tri.GetVertID(1), tri.GetVertID(2)};
}

}

TEST(CTriUV, CornersComeFromConsecutiveEdges)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  CTriUV& tri = one.Tri();
  // Corner k is the vertex shared by edge k and the edge before it: (2-0) and (0-1) share 0, (0-1)
  // and (1-2) share 1, (1-2) and (2-0) share 2.
  EXPECT_EQ(Corners(tri), (std::array<unsigned int, 3>{0, 1, 2}));
  // Flip swaps edge slots 1 and 2 and keeps slot 0. The order becomes (0-1), (2-0), (1-2), so the
  // shared vertices read 1, 0, 2 and the winding is reversed.
  tri.Flip();
  EXPECT_EQ(tri.GetEdgeID(1), one.edges[2]);
  EXPECT_EQ(tri.GetEdgeID(2), one.edges[1]);
  EXPECT_EQ(Corners(tri), (std::array<unsigned int, 3>{1, 0, 2}));
  for (unsigned int k = 0; k < 3; ++k)
    EXPECT_EQ(tri.DoGetVertID(k), tri.GetVertID(k));
  EXPECT_EQ(tri.VertLocID(2), 2);
  // An id that is no corner of the triangle gives -1 and no exception.
  EXPECT_EQ(tri.VertLocID(7), -1);

  // Stored edge directions do not matter.
  CMeshUV mixed;
  // The square in y keeps the points off one line: (0, 0), (1, 1), (2, 4).
  for (int i = 0; i < 3; ++i)
    mixed.PushVert(CVector3(i, i * i, 0));
  const unsigned int e10 = mixed.PushEdge(1, 0, 0), e21 = mixed.PushEdge(2, 1, 0), e02 = mixed.PushEdge(0, 2, 0);
  mixed.PushTri(e10, e21, e02, NO_PRIM_ID, 0, false);
  EXPECT_EQ(Corners(mixed.GetTri(0)), (std::array<unsigned int, 3>{0, 1, 2}));
}

TEST(CTriUV, BrokenLoopsAndBadEdgeIDs)
{
  CMeshUV mesh;
  for (int i = 0; i < 5; ++i)
    mesh.PushVert(CVector3(i, 0, 0));
  // Edges 2-3 and 3-4 meet, but 0-1 touches neither. PushTri accepts the triple; the broken loop
  // is reported when a corner is first asked for.
  const unsigned int e01 = mesh.PushEdge(0, 1, 0), e23 = mesh.PushEdge(2, 3, 0), e34 = mesh.PushEdge(3, 4, 0);
  mesh.PushTri(e01, e23, e34, NO_PRIM_ID, 0, false);
  EXPECT_EQ(CodeMessage([&] { mesh.GetTri(0).GetVertID(0); }),
            "Misformed triangle : edges doesn't make a closed loop on triangle");

  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Valid ids end at count - 1, so count is the smallest bad one. The check comes before the
  // write, which is why edge slot and corners are unchanged afterwards.
  const unsigned int count = one.mesh.GetEdgesNB();
  EXPECT_EQ(CodeMessage([&] { one.Tri().SetEdgeID(0, count); }), "Bad edgeID");
  EXPECT_EQ(one.Tri().GetEdgeID(0), one.edges[0]);
  EXPECT_EQ(Corners(one.Tri()), (std::array<unsigned int, 3>{0, 1, 2}));
}

TEST(CTriUV, AssignmentAndEdgeChangesRecomputeCorners)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const unsigned int extra = one.mesh.PushVert(CVector3(5, 5, 0));
  CTriUV& tri = one.Tri();
  // This read also fills the corner cache, which the stale read further down depends on.
  ASSERT_EQ(tri.GetVertID(2), 2u);
  // Re-indexing vertex 2 without invalidating: the old corners stay cached in the source...
  one.mesh.GetEdge(one.edges[1]).TransferVert1ID(extra);
  one.mesh.GetEdge(one.edges[2]).TransferVert0ID(extra);
  EXPECT_EQ(tri.GetVertID(2), 2u);
  // ...but an assigned copy derives them again.
  CTriUV copy;
  // Assignment takes over the edges but not the cached corners, so the copy sees vertex 3 where
  // the source still answers 2.
  copy = tri;
  EXPECT_EQ(copy.GetVertID(2), extra);
  // So does the triangle after one of its edge slots is rewritten.
  tri.TransferEdgeID(0, one.edges[0]);
  // The slot was rewritten with the id it already held. The write itself drops the cache, whether
  // or not the edge differs.
  EXPECT_EQ(tri.GetVertID(2), extra);
}

TEST(CTriUV, EdgeSlotsAndValidity)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  CTriUV& tri = one.Tri();
  EXPECT_EQ(tri.GetEdgeCtdID(one.edges[1]), 1);
  EXPECT_EQ(tri.GetEdgeCtdID(77), -1);
  // The old id is looked up first; when it is in none of the slots, the call returns false and the
  // triangle stays usable.
  EXPECT_FALSE(tri.ReplaceEdgeID(77, 1));
  EXPECT_TRUE(tri.IsValid());
  // The same three edges starting from another slot still count as the same triangle.
  const CTriUV rotated(&one.mesh, 1, one.edges[2], one.edges[0], one.edges[1], NO_PRIM_ID, 0);
  EXPECT_TRUE(tri.CompareByEdgesIDs(rotated));
  // No property was passed in, so the visible bit comes from the constructor itself.
  EXPECT_EQ(rotated.GetProperties(), unsigned(CTriUV::PROPERTY_VISIBLE));
  const CTriUV selected(&one.mesh, 1, 0, 1, 2, NO_PRIM_ID, CTriUV::PROPERTY_SELECTED);
  EXPECT_TRUE(selected.HasProperty(CTriUV::PROPERTY_SELECTED | CTriUV::PROPERTY_VISIBLE));
  // Edge 4 twice makes this one invalid, and an empty slot the next. The constructor stores ids
  // the mesh does not have without complaint, unlike SetEdgeID.
  EXPECT_FALSE(CTriUV(&one.mesh, 1, 4, 4, 7, NO_PRIM_ID, 0).IsValid());
  EXPECT_FALSE(CTriUV(&one.mesh, 1, 4, NO_PRIM_ID, 7, NO_PRIM_ID, 0).IsValid());
  EXPECT_FALSE(tri.CompareByEdgesIDs(CTriUV(&one.mesh, 1, 0, 1, 5, NO_PRIM_ID, 0)));
  EXPECT_EQ(tri.SizeInMem(), 16u);
}

TEST(CTriUV, RightTriangleMeasures)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  CTriUV& tri = one.Tri();
  EXPECT_DOUBLE_EQ(tri.Angles(0, false), kPi / 2);
  EXPECT_DOUBLE_EQ(tri.Angles(1, false), kPi / 4);
  EXPECT_DOUBLE_EQ(tri.Angles(2, false), kPi / 4);
  EXPECT_DOUBLE_EQ(tri.Area(false, true), 0.5);
  EXPECT_FALSE(tri.IsInverted());
  EXPECT_EQ(tri.GetNormal(true, false), CVector3(0, 0, 1));
  EXPECT_NEAR(tri.GetG(true).Dist(CVector3(1.0 / 3, 1.0 / 3, 0)), 0.0, 1e-15);
  // After the flip the corners run clockwise, so the signed area goes from 0.5 to -0.5. The second
  // argument of Area asks for the sign; without it the size alone is returned.
  tri.Flip();
  EXPECT_DOUBLE_EQ(tri.Area(false, true), -0.5);
  EXPECT_DOUBLE_EQ(tri.Area(false, false), 0.5);
  EXPECT_TRUE(tri.IsInverted());
}

TEST(CTriUV, DegenerateTriangles)
{
  struct Case
  {
    const char* name;
    CVector3 a, b, c;
    double angles[3];
  };
  // The fallback angles still add up to pi: three equal thirds when all corners coincide, and two
  // right angles with a zero at the far corner when two of them do.
  const Case cases[] = {
    {"collapsed to a point", {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {kPi / 3, kPi / 3, kPi / 3}},
    {"two corners coincide", {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {kPi / 2, kPi / 2, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOneTriangle one(c.a, c.b, c.c);
    for (unsigned int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(one.Tri().Angles(k, true), c.angles[k]) << k;
    EXPECT_EQ(one.Tri().Area(true, false), 0.0);
    // With the second argument set, a triangle without area reports a zero normal. Without it the
    // fallback is (1, 0, 0), so the caller still gets a vector of length one.
    EXPECT_EQ(one.Tri().GetNormal(true, true), CVector3(0, 0, 0));
    EXPECT_EQ(one.Tri().GetNormal(true, false), CVector3(1, 0, 0));
    // A corner index beyond 2 yields pi / 3 and does not throw, whatever the shape.
    EXPECT_DOUBLE_EQ(one.Tri().Angles(3, true), kPi / 3);
  }
}

TEST(CTriUV, RayIntersection)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const CTriUV& tri = one.Tri();
  const CVector3 centre = tri.GetG(true);
  const CVector3 normal = tri.GetNormal(true, false);
  CVector3 out;
  // The ray starts one unit above the centroid and points straight down, so the hit lies at
  // distance 1. The last argument is the least distance accepted: 0.5 lets the hit through, 1.5
  // further down rejects it.
  EXPECT_TRUE(tri.RayIntersection(centre + normal, -normal, out, true, 0.5));
  // The result is not a point: x holds the distance along the ray, y and z hold two of the
  // barycentric weights, each 1/3 at the centroid.
  EXPECT_DOUBLE_EQ(out.x, 1.0);
  EXPECT_NEAR(out.y, 1.0 / 3, 1e-15);
  EXPECT_NEAR(out.z, 1.0 / 3, 1e-15);
  EXPECT_FALSE(tri.RayIntersection(centre + normal, -normal, out, true, 1.5));
  // Outside the triangle.
  EXPECT_FALSE(tri.RayIntersection(CVector3(2, 2, 1), CVector3(0, 0, -1), out, true, 0.0));
  // Parallel to the plane: out untouched.
  CVector3 untouched(7, 7, 7);
  EXPECT_FALSE(tri.RayIntersection(CVector3(0, 0, 1), CVector3(1, 0, 0), untouched, true, 0.0));
  EXPECT_EQ(untouched, CVector3(7, 7, 7));
}

TEST(CTriUV, FramesAndDimensions)
{
  SOneTriangle one({0, 0, 0}, {2, 0, 0}, {1, 3, 0});
  const CTriUV& tri = one.Tri();
  double flat[6];
  tri.DimensionsG(flat, true, false);
  // Pairs of x and y for the three corners. Corner 0 is the origin and edge 0-1 lies on the x
  // axis, so this triangle maps onto itself.
  const double expected[6] = {0, 0, 2, 0, 1, 3};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(flat[i], expected[i]) << i;

  // In any frame the corners keep their side lengths and area, whatever the scale.
  for (const double scale : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(scale);
    SOneTriangle scaled(CVector3(0.3, -1, 2) * scale, CVector3(2, 0.5, 1) * scale, CVector3(-1, 3, 0.25) * scale);
    const CTriUV& t = scaled.Tri();
    double centred[6];
    t.DimensionsG(centred, true, true);
    auto side = [&](int i, int j) { return std::hypot(centred[2 * i] - centred[2 * j], centred[2 * i + 1] - centred[2 * j + 1]); };
    for (int k = 0; k < 3; ++k) {
      const double length3D = t.GetVert(k).Get3D().Dist(t.GetVert((k + 1) % 3).Get3D());
      // Tolerances are multiplied by the length measured; a fixed one would be hopelessly strict
      // at 1e8 and meaningless at 1e-8.
      EXPECT_NEAR(side(k, (k + 1) % 3), length3D, 1e-12 * length3D);
    }
    CVector3 X, Y, Z;
    // GetBasis fills three axes, with Z along the normal, and returns the length of edge 0-1.
    const double length = t.GetBasis(X, Y, Z, true);
    EXPECT_NEAR(length, t.GetVert(0).Get3D().Dist(t.GetVert(1).Get3D()), 1e-12 * length);
    EXPECT_NEAR(X.Dot(Y), 0.0, 1e-12);
    EXPECT_NEAR(Y.Dot(Z), 0.0, 1e-12);
    EXPECT_NEAR(Z.Dist(t.GetNormal(true, false)), 0.0, 1e-12);
    double l = 0, offset = 0, height = 0;
    t.Dimensions(l, offset, height, true);
    // l serves as the base and height as the matching height, so half their product has to equal
    // the area.
    EXPECT_NEAR(0.5 * l * height, t.Area(true, false), 1e-12 * t.Area(true, false));
    const double angleSum = t.Angles(0, true) + t.Angles(1, true) + t.Angles(2, true);
    EXPECT_NEAR(angleSum, kPi, 1e-12);
  }
}

TEST(CTriUV, BarycentricCoordinates)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // The z of 42 has no influence: the weights are found in the UV plane, where (1, 0) is corner 1,
  // hence weight 1 in the second place.
  const CVector3 b = one.Tri().GetBarycentricCoords(CVector3(1, 0, 42));
  EXPECT_NEAR(b.Dist(CVector3(0, 1, 0)), 0.0, 1e-15);

  SOneTriangle skewed({0.1, 0.2, 0}, {0.9, 0.3, 0}, {0.4, 0.8, 0});
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0.0, 1.0);
  for (int i = 0; i < 50; ++i) {
    // The triangle covers 0.225 of the unit square, so many samples lie outside and need a
    // negative weight. The way there and back must work for them too.
    const CVector3 p(coord(rng), coord(rng), 0.0);
    const CVector3 weights = skewed.Tri().GetBarycentricCoords(p);
    EXPECT_NEAR(weights.x + weights.y + weights.z, 1.0, 1e-6);
    EXPECT_NEAR(skewed.Tri().GetRealCoords(weights).Dist(p), 0.0, 1e-6);
  }

  SOneTriangle collinear({0, 0, 0}, {1, 1, 0}, {2, 2, 0});
  // Corners on one line leave no area to divide by, so all three weights are zero. Their sum of 0
  // instead of 1 sets this result apart from a real one.
  EXPECT_EQ(collinear.Tri().GetBarycentricCoords(CVector3(5, 1, 0)), CVector3(0, 0, 0));
}

TEST(CTriUV, NeighboursAcrossEdges)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  ASSERT_EQ(mesh.GetTrisNB(), 2u);
  const CTriUV& first = mesh.GetTri(0);
  for (unsigned int k = 0; k < 3; ++k) {
    // One quad is split into two triangles, and the diagonal is the edge they share. Across the
    // other edges lies nothing, reported as NO_PRIM_ID by id and as a null pointer by object.
    if (first.GetEdge(k).HasProperty(NJIX::CEdgeUV::PROPERTY_DIAGONAL)) {
      EXPECT_EQ(first.GetTriID(k), 1u);
      EXPECT_EQ(first.GetTri(k), &mesh.GetTri(1));
    } else {
      EXPECT_EQ(first.GetTriID(k), NO_PRIM_ID);
      EXPECT_EQ(first.GetTri(k), nullptr);
    }
  }
  EXPECT_EQ(first.GetPolyID(), 0u);
  EXPECT_EQ(&first.GetPoly(), &mesh.GetPoly(0));
  EXPECT_EQ(first.GetSubID(), NO_PRIM_ID);
}

TEST(CTriUV, Text)
{
  SOneTriangle one({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  one.Tri().SetProperty(CTriUV::PROPERTY_SELECTED);
  // The argument sets the detail: 0 gives the id, 1 adds the edges, 2 adds property bit numbers
  // and corners.
  EXPECT_EQ(one.Tri().GetStrInfos(0), "T0");
  EXPECT_EQ(one.Tri().GetStrInfos(1), "T0 Eab 0 Ebc 1 Eca 2");
  EXPECT_EQ(one.Tri().GetStrInfos(2), "T0 Properties [0 1 ] Eab 0 Ebc 1 Eca 2 Va 0 Vb 1 Vc 2");
  // A default triangle has no edges to list, so the text stops after its id, which prints as the
  // largest 32-bit value.
  EXPECT_EQ(CTriUV().GetStrInfos(1), "T4294967295");
}
