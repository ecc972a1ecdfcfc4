/*
 * Checks the geometric measures of polygons, edges, vertices, triangles and whole islands against
 * values worked out by hand. Most tests turn a small face list into a mesh through Build,
 * sometimes move its 3D points or UVs afterwards, and then call the measure. The boolean passed to
 * many measures picks 3D positions when true and UVs when false. Some measures have a second form
 * that reads a coordinate list indexed by the vertex's ID within its island, and both forms are
 * checked. Many cases run at several sizes to show how a result scales, and others feed in shapes
 * without area, where results must stay finite.
 */
#include "lib/islands/NGeoTopoMeasures.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using NJIX::CCodeEx;
using NJIX::CEdgeUV;
using NJIX::CMultiMeshUV;
using NJIX::CPolyUV;
using NJIX::CSubMesh;
using NJIX::CTriUV;
using NJIX::CTripletID;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::CVersion;
using NJIX::CVertexUV;
namespace F = NJIX::NFixtures;
namespace PT = NJIX::NGeoTopo::PolygonTools;
namespace ET = NJIX::NGeoTopo::EdgesTools;
namespace VT = NJIX::NGeoTopo::VertTools;
namespace TT = NJIX::NGeoTopo::TriTools;
namespace MT = NJIX::NGeoTopo::MeshTools;

namespace {

constexpr double kPi = M_PI;
// Lengths are multiplied by these, so tolerances on lengths, areas and volumes carry s, s * s or s
// * s * s. At 1e-8 a unit area becomes 1e-16, and a fixed tolerance of 1e-12 would accept any
// small result.
const std::vector<double> kScales = {1.0, 1e8, 1e-8};

// ASSERT_EQ works only in a function returning void and leaves just this helper. After a failed
// build Upgrade is skipped, but the calling test still goes on.
void Build(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// The list is taken by value, so the caller's fixture keeps its size. The offset is added after
// scaling and is not scaled itself, so callers that want a proportional shift pass it already
// multiplied by the scale.
F::SFaceList Scaled(F::SFaceList input, double scale, const CVector3& offset = CVector3())
{
  for (CVector3& p : input.points)
    p = p * scale + offset;
  return input;
}

// A flat grid of n by n unit quads whose interior points are moved by up to 0.2 in x and y, so
// that no two triangles are alike.
F::SFaceList JitteredGrid(unsigned int n)
{
  F::SFaceList out = F::QuadGrid(n, n);
  for (unsigned int j = 1; j < n; ++j)
    for (unsigned int i = 1; i < n; ++i) {
      // Points are stored row by row with n + 1 per row: for n = 4, i = 2, j = 1 this is point 7.
      // The loops leave out the first and last row and column, so the outline stays an exact n by
      // n square.
      CVector3& p = out.points[j * (n + 1) + i];
      p.x += 0.2 * std::sin(3.1 * i + 1.7 * j);
      p.y += 0.2 * std::cos(2.3 * i - 0.9 * j);
    }
  return out;
}

// Six triangles around point 0; the rim lies on the surface z = a x^2 + c y^2 (in units of the
// radius r), all scaled by scale.
F::SFaceList Paraboloid(double a, double c, double r, double scale)
{
  F::SFaceList out = F::Fan(6, true, r);
  for (CVector3& p : out.points) {
    // The height is set before scaling, so the whole shape grows evenly and its curvatures shrink
    // by the same factor. With a = 1 and r = 0.5, a rim point at (0.5, 0) gets z = 0.25.
    p.z = a * p.x * p.x + c * p.y * p.y;
    p = p * scale;
  }
  return out;
}

bool Finite(const CVector3& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ExpectNear(const CVector3& a, const CVector3& b, double tolerance)
{
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The two points must be joined by an edge. EXPECT_NE is used because ASSERT_NE cannot be used in
// a function that returns a value, so a missing edge is reported and the lookup below still runs.
const CEdgeUV& EdgeBetween(const CMultiMeshUV& mesh, unsigned int a, unsigned int b)
{
  const unsigned int edgeID = mesh.GetVert(a).FindEdgeID(b);
  EXPECT_NE(edgeID, NJIX::NO_PRIM_ID) << a << "-" << b;
  return mesh.GetEdge(edgeID);
}

}

// --- stretch values and their statistics

TEST(NGeoTopoMeasuresTest, StretchOfAreaPairs)
{
  struct SCase
  {
    double a, b, expected;
  };
  const SCase cases[] = {
    {4.0, 1.0, 2.0}, {-4.0, 1.0, -2.0}, {1.0, 4.0, 0.5}, {0.0, 3.0, 0.0},
    {0.0, 0.0, DBL_MAX}, {5.0, 0.0, DBL_MAX}, {-5.0, 0.0, DBL_MAX},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
    // The expected value is sqrt(|a| / b) with the sign of a: 1 and 4 give 0.5, -4 and 1 give -2.
    // With b = 0 the result is DBL_MAX whatever a is, even for a = 0 or a negative a.
    EXPECT_DOUBLE_EQ(PT::S(c.a, c.b), c.expected);
  }
}

TEST(NGeoTopoMeasuresTest, StretchStatistics)
{
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> ones(3, 1.0);
  struct SCase
  {
    std::string name;
    std::vector<double> values;
    const std::vector<double>* weights;
    double limit;
    // Worked for 1, 2, 4: smallest 1, largest 4, and mean 7/3 at index 4. Divided by the mean, the
    // values are 3/7, 6/7 and 12/7; those below 1 average 9/14 (index 2) and the one above gives
    // 12/7 (index 3). Index 5 is sqrt(1 / 4), and index 6 is sqrt((9/14) / (12/7)) = sqrt(3/8).
    // Without values, the smallest stays DBL_MAX and the largest 0, so index 5 becomes infinite
    // and index 6, from 0 / 0, is not a number.
    std::vector<double> expected;
  };
  const SCase cases[] = {
    {"uniform", {1, 1, 1}, nullptr, DBL_MAX, {1, 1, 1, 1, 1, 1, 1}},
    {"spread", {1, 2, 4}, nullptr, DBL_MAX, {1, 4, 9.0 / 14, 12.0 / 7, 7.0 / 3, 0.5, std::sqrt(3.0 / 8)}},
    {"flipped counts by magnitude", {-1, 2, -4}, nullptr, DBL_MAX,
     {1, 4, 9.0 / 14, 12.0 / 7, 7.0 / 3, 0.5, std::sqrt(3.0 / 8)}},
    {"protected", {1, 2, 4}, &ones, DBL_MAX, {1, 4, 1, 1, 7.0 / 3, 1, 1}},
    {"empty", {}, nullptr, DBL_MAX, {DBL_MAX, 0, 0, 0, 0, inf, std::nan("")}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> r = PT::Stretches(c.values, c.weights, c.limit);
    ASSERT_EQ(r.size(), 7u);
    for (unsigned int k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      // NaN equals nothing, itself included, and the difference of two infinities is NaN, so
      // neither can go through EXPECT_NEAR. Other values get a tolerance relative to their size,
      // which the DBL_MAX entry needs.
      if (std::isnan(c.expected[k]))
        EXPECT_TRUE(std::isnan(r[k]));
      else if (std::isinf(c.expected[k]))
        EXPECT_EQ(r[k], c.expected[k]);
      else
        EXPECT_NEAR(r[k], c.expected[k], 1e-12 * std::max(1.0, std::fabs(c.expected[k])));
    }
  }
  // The clipping limit caps the mean only; the extremes stay unclipped.
  const std::vector<double> clipped = PT::Stretches({1, 2, 4}, nullptr, 2.0);
  // 4 is capped at 2, so the mean is (1 + 2 + 2) / 3 = 5/3 instead of 7/3.
  EXPECT_DOUBLE_EQ(clipped[4], 5.0 / 3);
  EXPECT_EQ(clipped[0], 1.0);
  EXPECT_EQ(clipped[1], 4.0);
}

TEST(NGeoTopoMeasuresTest, StretchStatisticsOfElementsWithoutArea)
{
  // Two triangles without 3D area carry the largest double; their mean is still finite.
  const std::vector<double> r = PT::Stretches({DBL_MAX, DBL_MAX, 1.0}, nullptr, DBL_MAX);
  for (unsigned int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(std::isfinite(r[k]));
  }
  // Adding two DBL_MAX values first would overflow to infinity, so the expected mean divides
  // before it multiplies. The third value, 1, is far below the rounding error here.
  EXPECT_NEAR(r[4], 2.0 * (DBL_MAX / 3), 1e-12 * DBL_MAX);
  EXPECT_EQ(r[1], DBL_MAX);
  // The smallest over the largest is 1 / DBL_MAX, whose square root is about 7e-155: tiny, but not
  // rounded to zero.
  EXPECT_GT(r[5], 0.0);
  EXPECT_LT(r[5], 1e-100);

  // Two weights for three values: a list of the wrong length must throw rather than be read past
  // its end.
  const std::vector<double> weights(2, 0.0);
  EXPECT_THROW(PT::Stretches({1, 2, 3}, &weights, DBL_MAX), CCodeEx);
}

// --- polygons and triangles

TEST(NGeoTopoMeasuresTest, CubeFacesAtEveryScale)
{
  for (const double s : kScales) {
    SCOPED_TRACE(s);
    CMultiMeshUV mesh;
    Build(mesh, Scaled(F::Cube(), s, CVector3(3 * s, -2 * s, s)));
    // The unit cube's centre (0.5, 0.5, 0.5) plus the unscaled offset (3, -2, 1), then scaled.
    const CVector3 centre = CVector3(3.5, -1.5, 1.5) * s;
    const CSubMesh& island = mesh.GetSubMesh(0);
    EXPECT_NEAR(PT::GetArea(island, 0, true), 6 * s * s, 1e-12 * s * s);
    for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
      const CPolyUV& poly = mesh.GetPoly(p);
      EXPECT_NEAR(PT::GetPolyArea(poly, true), s * s, 1e-12 * s * s);
      // A face centre lies half a side from the cube's centre.
      EXPECT_NEAR(PT::GetBarycenter(poly, true).Dist(centre), 0.5 * s, 1e-12 * s);
    }
    // Faces 0 and 1 of the fixture are opposite (z = 0 and z = 1).
    EXPECT_NEAR(PT::GetDistance(mesh.GetPoly(0), mesh.GetPoly(1), true), s, 1e-12 * s);
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
      const CTriUV& tri = mesh.GetTri(t);
      const double angles[3] = {tri.Angles(0, true), tri.Angles(1, true), tri.Angles(2, true)};
      // Angles do not depend on size, so this tolerance carries no s, unlike those for lengths and
      // areas.
      EXPECT_NEAR(angles[0] + angles[1] + angles[2], kPi, 1e-12);
      // Half a square: one right angle and two of 45 degrees.
      unsigned int right = 0;
      for (const double a : angles)
        right += std::fabs(a - kPi / 2) < 1e-12 ? 1 : 0;
      EXPECT_EQ(right, 1u);
    }
  }
}

TEST(NGeoTopoMeasuresTest, AreaOfTrianglesCarryingTheMask)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Mask 0 takes every triangle. Each is half a unit quad with area 0.5, so two quads give 2.0 and
  // the one triangle selected below gives 0.5.
  EXPECT_DOUBLE_EQ(PT::GetArea(island, 0, true), 2.0);
  EXPECT_DOUBLE_EQ(PT::GetArea(island, CTriUV::PROPERTY_SELECTED, true), 0.0);
  island.GetTri(1).SetProperty(CTriUV::PROPERTY_SELECTED);
  EXPECT_DOUBLE_EQ(PT::GetArea(island, CTriUV::PROPERTY_SELECTED, true), 0.5);
  EXPECT_DOUBLE_EQ(PT::GetArea(island, CTriUV::PROPERTY_SELECTED | CTriUV::PROPERTY_VISIBLE, false), 0.5);
}

TEST(NGeoTopoMeasuresTest, GaussAreasOfAClosedConvexSurfaceCoverTheSphere)
{
  for (const double s : kScales) {
    SCOPED_TRACE(s);
    CMultiMeshUV mesh;
    Build(mesh, Scaled(F::Cube(), s));
    double total = 0.0;
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      total += PT::GetGaussArea(mesh.GetTri(t), false);
    // Gauss areas are measured on the unit sphere from directions, so the total is the whole
    // sphere, 4 pi, whatever the size of the cube. The tolerance is therefore the same for each
    // scale.
    EXPECT_NEAR(total, 4 * kPi, 1e-9);
  }
}

TEST(NGeoTopoMeasuresTest, GaussAreaOfAFlatTriangle)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(1, 1));
  const CTriUV& tri = mesh.GetTri(0);
  EXPECT_EQ(PT::GetGaussArea(tri, false), 0.0);
  // With the fix every arc is 0, so the arcs become the edge lengths: a half unit square's sides
  // 1, 1 and sqrt 2 as a spherical triangle.
  const double fixed = PT::GetGaussArea(tri, true);
  EXPECT_GT(fixed, 0.0);
  EXPECT_TRUE(std::isfinite(fixed));
  const double s = 0.5 * (2.0 + std::sqrt(2.0));
  // L'Huilier's formula for the area of a spherical triangle from its sides. Here s is half the
  // perimeter, about 1.707; the factor for side 1 appears twice because two sides are equal.
  const double excess = 4 * std::atan(std::sqrt(std::tan(s / 2) * std::tan((s - 1) / 2) * std::tan((s - 1) / 2) *
                                                 std::tan((s - std::sqrt(2.0)) / 2)));
  EXPECT_NEAR(fixed, excess, 1e-12);
}

TEST(NGeoTopoMeasuresTest, SignedUVAreaFollowsTheWinding)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Fan(3, false));
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    // SignedArea is twice the triangle's area, positive for counter-clockwise corners. Area itself
    // stays positive, which is why the mirrored case below puts the minus sign in front of it.
    EXPECT_NEAR(TT::SignedArea(tri), 2 * tri.Area(false, false), 1e-15);
    EXPECT_GT(TT::SignedArea(tri), 0.0);
  }
  // Mirroring the UVs turns every triangle clockwise.
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    CVertexUV& vertex = mesh.GetVert(v);
    vertex.SetUVW(-vertex.x(), vertex.y(), vertex.z());
  }
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_NEAR(TT::SignedArea(mesh.GetTri(t)), -2 * mesh.GetTri(t).Area(false, false), 1e-15);
}

// --- edges

TEST(NGeoTopoMeasuresTest, DihedralAnglesAndSharpness)
{
  CMultiMeshUV cube;
  Build(cube, F::Cube());
  for (unsigned int e = 0; e < cube.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = cube.GetEdge(e);
    SCOPED_TRACE(edge.GetStrInfos(1));
    // Face diagonals are flat, cube edges right angles.
    const double expected = edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) ? 0.0 : kPi / 2;
    EXPECT_NEAR(ET::GetAdjTriAngle(edge, true), expected, 1e-12);
    // Sharpness is the angle between the two triangles divided by pi, so a cube edge gives 0.5 and
    // a face diagonal 0.
    EXPECT_NEAR(ET::GetSharpness(edge, true), expected / kPi, 1e-12);
  }

  CMultiMeshUV strip;
  Build(strip, F::QuadStrip(2));
  for (unsigned int e = 0; e < strip.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = strip.GetEdge(e);
    SCOPED_TRACE(edge.GetStrInfos(1));
    // A border edge has no second triangle to form an angle with. Its angle is reported as 0, yet
    // its sharpness is 1, the highest value, so the two measures part ways here.
    const bool border = edge.GetTrisNB() < 2;
    EXPECT_EQ(ET::GetAdjTriAngle(edge, true), 0.0);
    EXPECT_EQ(ET::GetSharpness(edge, true), border ? 1.0 : 0.0);
  }
  // Folding the strip back onto itself along its middle edge gives pi.
  for (const unsigned int v : {4u, 5u})
    strip.GetVert(v).Set3D(CVector3(0.0, strip.GetVert(v).Get3D().y, 0.0));
  EXPECT_NEAR(ET::GetAdjTriAngle(EdgeBetween(strip, 2, 3), true), kPi, 1e-12);
}

TEST(NGeoTopoMeasuresTest, SuperposedEdges)
{
  // Two unit squares on the same four points, the second listed with the opposite winding.
  F::SFaceList twin = F::QuadGrid(1, 1);
  twin.points.insert(twin.points.end(), twin.points.begin(), twin.points.end());
  twin.polys.push_back({4, 6, 7, 5});
  CMultiMeshUV mesh;
  Build(mesh, twin);
  // Point v + 4 has the position of point v, so each side of the first square is compared with the
  // side 4 higher in the second, for example 0-1 with 4-5.
  const unsigned int sides[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  for (const auto& side : sides) {
    const CEdgeUV& e = EdgeBetween(mesh, side[0], side[1]);
    const CEdgeUV& f = EdgeBetween(mesh, side[0] + 4, side[1] + 4);
    SCOPED_TRACE(e.GetStrInfos(1) + " / " + f.GetStrInfos(1));
    EXPECT_TRUE(ET::Superposed(e, f, true, 0.0));
    EXPECT_TRUE(ET::Superposed(f, e, false, 0.0));
    EXPECT_EQ(ET::DistanceSquare(e, f, true), 0.0);
  }
  const CEdgeUV& e = EdgeBetween(mesh, 0, 1);
  const CEdgeUV& f = EdgeBetween(mesh, 4, 5);
  const CEdgeUV& other = EdgeBetween(mesh, 5, 7);
  EXPECT_FALSE(ET::Superposed(e, other, true, 0.0));
  // Edge 0-1 runs from (0, 0) to (1, 0) and edge 5-7 from (1, 0) to (1, 1). Matched in that order,
  // both ends are 1 apart; matched crosswise, the squared distances are 2 and 0. The expected 1 is
  // the larger squared distance of the better matching.
  EXPECT_DOUBLE_EQ(ET::DistanceSquare(e, other, true), 1.0);

  // The shift makes a squared gap of 1e-24. The tolerance is compared with squares, so 1e-20
  // accepts the pair, while 1e-25 and 0 refuse it.
  mesh.GetVert(4).Set3D(CVector3(1e-12, 0.0, 0.0));
  EXPECT_FALSE(ET::Superposed(e, f, true, 0.0));
  EXPECT_TRUE(ET::Superposed(e, f, true, 1e-20));
  EXPECT_FALSE(ET::Superposed(e, f, true, 1e-25));
  EXPECT_NEAR(ET::DistanceSquare(e, f, true), 1e-24, 1e-30);
  // The UVs did not move.
  EXPECT_TRUE(ET::Superposed(e, f, false, 0.0));
}

TEST(NGeoTopoMeasuresTest, SuperposedSegmentsCompareExactly)
{
  // Doubles near 2 are about 4.4e-16 apart, so 2 + 1e-15 really is another number and c differs
  // from b.
  const CVector2 a(0, 0), b(1, 2), c(1, 2 + 1e-15);
  EXPECT_TRUE(ET::SuperposedSegments(a, b, a, b));
  EXPECT_TRUE(ET::SuperposedSegments(a, b, b, a));
  EXPECT_FALSE(ET::SuperposedSegments(a, b, a, c));
  // Both ends of the second segment lie on an end of the first, but b has no partner. Checking
  // only one direction would wrongly accept this pair.
  EXPECT_FALSE(ET::SuperposedSegments(a, b, a, a));
}

TEST(NGeoTopoMeasuresTest, FoldedIslandSymmetryAxis)
{
  // Two triangles on edge 0-1; folding puts corner 3 onto corner 2 in UV.
  F::SFaceList kite;
  kite.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}};
  // The shared side runs 0 to 1 in the first triangle and 1 to 0 in the second, so both have the
  // same orientation across it.
  kite.polys = {{0, 1, 2}, {1, 0, 3}};
  CMultiMeshUV triangles;
  Build(triangles, kite);
  const CEdgeUV& axis = EdgeBetween(triangles, 0, 1);
  EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(axis));
  triangles.GetVert(3).SetUVW(triangles.GetVert(2).GetUVW());
  EXPECT_TRUE(ET::EdgeIsOnSymAxisOfFoldedIsland(axis));
  // W is not compared; any difference in u or v is.
  triangles.GetVert(3).SetUVW(0.5, 1.0, 7.0);
  EXPECT_TRUE(ET::EdgeIsOnSymAxisOfFoldedIsland(axis));
  // 1 + 1e-15 is a few steps above 1 in double precision, so this shows that u and v are compared
  // without a tolerance.
  triangles.GetVert(3).SetUVW(0.5, 1.0 + 1e-15, 0.0);
  EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(axis));
  // Edge 1-2 belongs to one triangle only, so there is nothing on its other side to fold onto.
  EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(EdgeBetween(triangles, 1, 2)));

  // Two quads folded along their shared side.
  CMultiMeshUV quads;
  Build(quads, F::QuadStrip(2));
  const CEdgeUV& middle = EdgeBetween(quads, 2, 3);
  EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(middle));
  // Folding over side 2-3 has to match both remaining corners: 4 falls on 0 and 5 falls on 1.
  quads.GetVert(4).SetUVW(quads.GetVert(0).GetUVW());
  quads.GetVert(5).SetUVW(quads.GetVert(1).GetUVW());
  EXPECT_TRUE(ET::EdgeIsOnSymAxisOfFoldedIsland(middle));
  // A polygon diagonal is no side of its polygon: no axis, and no out-of-range corner either.
  for (unsigned int e = 0; e < quads.GetEdgesNB(); ++e)
    if (quads.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) {
      EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(quads.GetEdge(e)));
    }

  // A quad against a triangle never folds.
  F::SFaceList mixed;
  mixed.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, -1, 0}};
  mixed.polys = {{0, 1, 2, 3}, {1, 0, 4}};
  CMultiMeshUV mixedMesh;
  Build(mixedMesh, mixed);
  // The triangle's tip now lies on the quad's side of edge 0-1, so the faces overlap in UV. The
  // answer stays false because four corners cannot pair with three.
  mixedMesh.GetVert(4).SetUVW(0.5, 1.0, 0.0);
  EXPECT_FALSE(ET::EdgeIsOnSymAxisOfFoldedIsland(EdgeBetween(mixedMesh, 0, 1)));
}

TEST(NGeoTopoMeasuresTest, BorderEdgeNormalsPointOutOfTheIsland)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 2));
  unsigned int borders = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    SCOPED_TRACE(edge.GetStrInfos(1));
    const CVector2 normal = ET::OrthoEdge2D(edge, false);
    EXPECT_NEAR(normal.Norm(), 1.0, 1e-15);
    EXPECT_NEAR(normal.Dot(edge.GetVector(false).GetXY()), 0.0, 1e-15);
    if (!edge.IsFrontier())
      continue;
    ++borders;
    // The 2 by 2 grid is centred at (1, 1) and convex, so the vector from there to a border edge
    // points out of the island. Interior edges have no outer side, and only the length and right
    // angle of their normal are checked.
    const CVector2 outward = edge.GetG(false).GetXY() - CVector2(1.0, 1.0);
    EXPECT_GT(normal.Dot(outward), 0.0);
  }
  // Four sides of two edges each. The count also proves that the border check ran and was not
  // skipped for every edge.
  EXPECT_EQ(borders, 8u);
}

TEST(NGeoTopoMeasuresTest, AverageEdgeVectorUsesMagnitudes)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(1, 1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<unsigned int> all;
  island.GetEdgeSubIDs(0, all, true);
  // Two sides lie along x, two along y, and the diagonal adds 1 to both, so each axis sums to 3
  // over five edges, giving 0.6. With signed components the result would depend on the direction
  // in which each edge is stored.
  ASSERT_EQ(all.size(), 5u);
  // Four unit sides and one diagonal (1, 1) in some direction.
  ExpectNear(ET::GetAverageVector(island, all, true), CVector3(0.6, 0.6, 0.0), 1e-15);
  // An empty selection gives the zero vector instead of dividing by a count of zero.
  ExpectNear(ET::GetAverageVector(island, {}, true), CVector3(), 0.0);
}

// --- cotangent weights

TEST(NGeoTopoMeasuresTest, CotangentWeightOfASquareDiagonalIsZero)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(1, 1));
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    SCOPED_TRACE(edge.GetStrInfos(1));
    // The diagonal faces two right angles; the sides are borders.
    EXPECT_NEAR(ET::LaplacianCotanWeight(edge, 1e-3, true), 0.0, 1e-15);
    EXPECT_NEAR(ET::PositiveLaplacianCotanWeight(edge, 1e-3, true), 0.0, 1e-15);
  }
}

TEST(NGeoTopoMeasuresTest, CotangentLaplacianReproducesLinearFunctionsOnAFlatGrid)
{
  // One mesh, its positions scaled after the build, so every scale has the same triangles.
  const F::SFaceList grid = JitteredGrid(4);
  CMultiMeshUV mesh;
  Build(mesh, grid);
  std::vector<std::vector<double>> weightsAtScale;
  for (const double s : kScales) {
    SCOPED_TRACE(s);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      mesh.GetVert(v).Set3D(grid.points[v] * s + CVector3(s, 2 * s, 0.0));
    // Weights are appended in order of global edge ID, so weights[edgeID] finds them below. The
    // reference is taken anew in each pass, because the next emplace_back may move the vectors.
    std::vector<double>& weights = weightsAtScale.emplace_back();
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      weights.push_back(ET::LaplacianCotanWeight(mesh.GetEdge(e), 1e-6, true));
    // At an interior vertex the weighted sum of neighbour offsets vanishes: the Laplacian of the
    // coordinate functions is zero, beside its zero row sums.
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVertexUV& vertex = mesh.GetVert(v);
      if (!vertex.IsInteriorVertex())
        continue;
      // The sum runs over the vertex's edges, pairing the neighbour at position k with the weight
      // of the edge at the same position k.
      CVector3 sum;
      for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
        sum += (vertex.GetVert(k).Get3D() - vertex.Get3D()) * weights[vertex.GetEdgeID(k)];
      // The offsets grow with s while the weights do not, so dividing by s brings the residue back
      // to unit size for a fixed tolerance.
      ExpectNear(sum / s, CVector3(), 1e-12);
    }
  }
  // Cotangents do not change with the scale.
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    for (unsigned int k = 1; k < weightsAtScale.size(); ++k)
      EXPECT_NEAR(weightsAtScale[k][e], weightsAtScale[0][e], 1e-9);
}

TEST(NGeoTopoMeasuresTest, CotangentWeightsOfEquilateralTrianglesAndTheirClamp)
{
  CMultiMeshUV fan;
  Build(fan, F::Fan(6, true));
  for (unsigned int e = 0; e < fan.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = fan.GetEdge(e);
    // An interior edge gets half the sum of the cotangents of its two opposite angles: 0.5 * 2 *
    // cot 60 = 1 / sqrt 3, about 0.577. Border edges get 0.
    const double expected = edge.GetTrisNB() == 2 ? 1.0 / std::sqrt(3.0) : 0.0;
    EXPECT_NEAR(ET::LaplacianCotanWeight(edge, 1e-3, true), expected, 1e-12);
    EXPECT_NEAR(ET::PositiveLaplacianCotanWeight(edge, 1e-3, true), expected, 1e-12);
    // A limit angle of 70 degrees caps the sum at cot 70 < 2 cot 60.
    const double cap = 0.5 / std::tan(70 * kPi / 180);
    if (edge.GetTrisNB() == 2) {
      EXPECT_NEAR(ET::LaplacianCotanWeight(edge, 70 * kPi / 180, true), cap, 1e-12);
      EXPECT_NEAR(ET::PositiveLaplacianCotanWeight(edge, 70 * kPi / 180, true), cap, 1e-12);
    }
  }

  // Squashing the grid makes tiny and huge angles; the clamp bounds every weight.
  const double limit = 0.1;
  CMultiMeshUV squashed;
  F::SFaceList grid = JitteredGrid(4);
  for (CVector3& p : grid.points)
    p.y *= 1e-4;
  Build(squashed, grid);
  for (unsigned int e = 0; e < squashed.GetEdgesNB(); ++e) {
    const double w = ET::LaplacianCotanWeight(squashed.GetEdge(e), limit, true);
    const double positive = ET::PositiveLaplacianCotanWeight(squashed.GetEdge(e), limit, true);
    // The bound is 0.5 / tan 0.1, about 4.98. The plain weight can be negative when the opposite
    // angles are obtuse, so its magnitude is tested, while the positive variant must also stay at
    // or above 0.
    EXPECT_LE(std::fabs(w), 0.5 / std::tan(limit) + 1e-9);
    EXPECT_GE(positive, 0.0);
    EXPECT_LE(positive, 0.5 / std::tan(limit) + 1e-9);
  }
}

// --- vertices

TEST(NGeoTopoMeasuresTest, GaussCurvatureOfCubeCornersAndFlatGrid)
{
  std::vector<double> normalisedTimesArea;
  for (const double s : kScales) {
    SCOPED_TRACE(s);
    CMultiMeshUV cube;
    Build(cube, Scaled(F::Cube(), s));
    double total = 0.0;
    for (unsigned int v = 0; v < cube.GetVertsNB(); ++v) {
      // Three right angles meet at a cube corner, leaving 2 pi - 3 pi / 2 = pi / 2. Eight corners
      // add up to the 4 pi expected below.
      EXPECT_NEAR(VT::GaussCurvature(cube.GetVert(v), false, true), kPi / 2, 1e-12);
      total += VT::GaussCurvature(cube.GetVert(v), false, true);
    }
    // Gauss-Bonnet for a sphere-like surface.
    EXPECT_NEAR(total, 4 * kPi, 1e-11);
    // The normalised value scales as 1 / s^2.
    normalisedTimesArea.push_back(VT::GaussCurvature(cube.GetVert(0), true, true) * s * s);
  }
  // Multiplying by s * s has removed the scale, so the results for 1e8 and 1e-8 must agree with
  // the one for scale 1 at index 0.
  EXPECT_NEAR(normalisedTimesArea[1], normalisedTimesArea[0], 1e-9 * normalisedTimesArea[0]);
  EXPECT_NEAR(normalisedTimesArea[2], normalisedTimesArea[0], 1e-9 * normalisedTimesArea[0]);

  CMultiMeshUV grid;
  Build(grid, JitteredGrid(3));
  for (unsigned int v = 0; v < grid.GetVertsNB(); ++v) {
    const CVertexUV& vertex = grid.GetVert(v);
    SCOPED_TRACE(vertex.GetStrInfos(1));
    // At a corner of the grid the triangles fill only a quarter turn, so a plain angle deficit
    // would not vanish there. Border vertices are expected to give 0 all the same.
    EXPECT_NEAR(VT::GaussCurvature(vertex, false, true), 0.0, 1e-12);
    EXPECT_NEAR(VT::GaussCurvature(vertex, true, true), 0.0, 1e-11);
    if (!vertex.IsInteriorVertex()) {
      EXPECT_EQ(VT::GaussCurvature(vertex, true, false), 0.0);
    }
  }
}

TEST(NGeoTopoMeasuresTest, ParaboloidFitAtEveryScale)
{
  struct SCase
  {
    std::string name;
    double a, c;
    // For z = a x^2 + c y^2 the principal curvatures at the origin are 2a and 2c, listed with the
    // larger first. K is their product and H their mean: the cylinder with a = 0, c = 2 has k1 =
    // 4, k2 = 0, so K = 0 and H = 2.
    double K, H, k1, k2;
  };
  const SCase cases[] = {
    {"bowl", 1, 1, 4, 2, 2, 2},
    {"saddle", 1, -1, -4, 0, 2, -2},
    {"cylinder", 0, 2, 0, 2, 4, 0},
  };
  for (const SCase& c : cases)
    for (const double s : kScales) {
      SCOPED_TRACE(c.name + " at " + std::to_string(s));
      CMultiMeshUV mesh;
      Build(mesh, Paraboloid(c.a, c.c, 0.5, s));
      double K = 0, H = 0, k1 = 0, k2 = 0;
      ASSERT_TRUE(VT::ParaboloidCurvature(mesh.GetVert(0), CVector3(0, 0, 1), K, H, k1, k2));
      // K is a product of two curvatures and falls as 1 / s^2, while H, k1 and k2 fall as 1 / s.
      // Multiplying undoes this, so one tolerance fits every scale.
      EXPECT_NEAR(K * s * s, c.K, 1e-6);
      EXPECT_NEAR(H * s, c.H, 1e-6);
      EXPECT_NEAR(k1 * s, c.k1, 1e-6);
      EXPECT_NEAR(k2 * s, c.k2, 1e-6);

      const CSubMesh& island = mesh.GetSubMesh(0);
      const std::vector<CVector3> coords = MT::ExtractCoordinates(island, true);
      double Ki = 0, Hi = 0, k1i = 0, k2i = 0;
      ASSERT_TRUE(VT::ParaboloidCurvature(island, coords, mesh.GetVert(0).GetSubID(), CVector3(0, 0, 1), Ki, Hi,
                                          k1i, k2i));
      // K is 0 for the cylinder and H is 0 for the saddle, where a purely relative tolerance would
      // shrink to nothing. The natural size 1 / s^2 or 1 / s serves as a floor.
      EXPECT_NEAR(Ki, K, 1e-9 * std::max(std::fabs(K), 1.0 / (s * s)));
      EXPECT_NEAR(Hi, H, 1e-9 * std::max(std::fabs(H), 1.0 / s));
    }
}

TEST(NGeoTopoMeasuresTest, ParaboloidFitOfNeighboursOnOneLineIsSingular)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Fan(6, true));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int centre = mesh.GetVert(0).GetSubID();
  std::vector<CVector3> coords = MT::ExtractCoordinates(island, true);
  // Every neighbour on a slanted line through the centre, bent out of the plane.
  for (unsigned int v = 1; v < mesh.GetVertsNB(); ++v) {
    const double t = std::cos(2 * kPi * (v - 1) / 6);
    // With x = 0.6 t and y = 0.8 t, the terms x^2, xy and y^2 are 0.36, 0.48 and 0.64 times t^2.
    // The fit's columns are then multiples of each other, and its coefficients cannot be told
    // apart.
    coords[mesh.GetVert(v).GetSubID()] = CVector3(0.6 * t, 0.8 * t, t * t);
  }
  // The outputs start at 1 so that the zeros checked below must have been written by the failing
  // call.
  double K = 1, H = 1, k1 = 1, k2 = 1;
  EXPECT_FALSE(VT::ParaboloidCurvature(island, coords, centre, CVector3(0, 0, 1), K, H, k1, k2));
  EXPECT_EQ(K, 0.0);
  EXPECT_EQ(H, 0.0);
  EXPECT_EQ(k1, 0.0);
  EXPECT_EQ(k2, 0.0);

  // The same positions are now written into the mesh, because the vertex form of the fit reads
  // them from there and not from a list.
  for (unsigned int v = 1; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).Set3D(coords[mesh.GetVert(v).GetSubID()]);
  K = H = k1 = k2 = 1;
  EXPECT_FALSE(VT::ParaboloidCurvature(mesh.GetVert(0), CVector3(0, 0, 1), K, H, k1, k2));
  EXPECT_EQ(K, 0.0);
  EXPECT_EQ(k1, 0.0);

  EXPECT_THROW(VT::ParaboloidCurvature(island, {}, centre, CVector3(0, 0, 1), K, H, k1, k2), CCodeEx);
}

TEST(NGeoTopoMeasuresTest, VertexNormals)
{
  CMultiMeshUV grid;
  Build(grid, JitteredGrid(3));
  const CSubMesh& flat = grid.GetSubMesh(0);
  const std::vector<CVector3> coords = MT::ExtractCoordinates(flat, true);
  for (unsigned int v = 0; v < grid.GetVertsNB(); ++v) {
    SCOPED_TRACE(v);
    ExpectNear(VT::Normal(grid.GetVert(v)), CVector3(0, 0, 1), 1e-15);
    ExpectNear(VT::Normal(flat, coords, grid.GetVert(v).GetSubID()), CVector3(0, 0, 1), 1e-15);
  }

  CMultiMeshUV cube;
  Build(cube, F::Cube());
  const CSubMesh& closed = cube.GetSubMesh(0);
  const std::vector<CVector3> cubeCoords = MT::ExtractCoordinates(closed, true);
  for (unsigned int v = 0; v < cube.GetVertsNB(); ++v) {
    // A corner lies sqrt(3) / 2 from the cube's centre, so this factor makes the vector one unit
    // long.
    const CVector3 outward = (cube.GetVert(v).Get3D() - CVector3(0.5, 0.5, 0.5)) * 2.0 / std::sqrt(3.0);
    // Each face meets the corner at a total angle of pi / 2, so the angle-weighted normal is the
    // diagonal.
    ExpectNear(VT::Normal(cube.GetVert(v)), outward, 1e-15);
    // The form working on coordinates is not held to the exact diagonal. It must have unit length
    // and lie within 60 degrees of it, since a dot product above 0.5 means just that.
    const CVector3 fromCoords = VT::Normal(closed, cubeCoords, cube.GetVert(v).GetSubID());
    EXPECT_NEAR(fromCoords.Norm(), 1.0, 1e-15);
    EXPECT_GT(fromCoords.Dot(outward), 0.5);
  }
  EXPECT_THROW(VT::Normal(closed, {}, 0), CCodeEx);
}

TEST(NGeoTopoMeasuresTest, TripletAreas)
{
  CMultiMeshUV mesh;
  Build(mesh, Scaled(F::QuadGrid(1, 1), 2.0));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int a = mesh.GetVert(0).GetSubID(), b = mesh.GetVert(1).GetSubID(), c = mesh.GetVert(3).GetSubID();
  // The square has side 2, so half of it is 2.0. Reversing the corners below gives the same
  // positive value, and a repeated corner gives 0.
  EXPECT_DOUBLE_EQ(VT::TripletArea(island, a, b, c, true), 2.0);
  EXPECT_DOUBLE_EQ(VT::TripletArea(island, c, b, a, false), 2.0);
  EXPECT_DOUBLE_EQ(VT::TripletArea(island, CTripletID(0, 1, 3), true), 2.0);
  EXPECT_DOUBLE_EQ(VT::TripletArea(island, CTripletID(0, 0, 3), true), 0.0);
}

// --- degenerate elements

TEST(NGeoTopoMeasuresTest, ElementsWithoutAreaGiveFiniteMeasures)
{
  for (const double s : kScales) {
    SCOPED_TRACE(s);
    CMultiMeshUV mesh;
    Build(mesh, Scaled(F::ZeroAreaFace(), s));
    const CSubMesh& island = mesh.GetSubMesh(0);
    const std::vector<CVector3> coords = MT::ExtractCoordinates(island, true);
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
      const CTriUV& tri = mesh.GetTri(t);
      EXPECT_TRUE(std::isfinite(PT::GetGaussArea(tri, false)));
      EXPECT_TRUE(std::isfinite(PT::GetGaussArea(tri, true)));
      // DBL_MAX is an accepted answer for a triangle without 3D area, so only NaN is ruled out.
      EXPECT_FALSE(std::isnan(PT::S(tri.Area(false, true), tri.Area(true, false))));
    }
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
      const CEdgeUV& edge = mesh.GetEdge(e);
      SCOPED_TRACE(edge.GetStrInfos(1));
      EXPECT_TRUE(std::isfinite(ET::LaplacianCotanWeight(edge, 1e-3, true)));
      EXPECT_TRUE(std::isfinite(ET::PositiveLaplacianCotanWeight(edge, 1e-3, true)));
      EXPECT_TRUE(std::isfinite(ET::GetAdjTriAngle(edge, true)));
      EXPECT_FALSE(ET::OrthoEdge2D(edge, false).HasNAN());
    }
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVertexUV& vertex = mesh.GetVert(v);
      SCOPED_TRACE(vertex.GetStrInfos(1));
      EXPECT_TRUE(std::isfinite(VT::GaussCurvature(vertex, true, true)));
      EXPECT_TRUE(Finite(VT::Normal(vertex)));
      EXPECT_TRUE(Finite(VT::Normal(island, coords, vertex.GetSubID())));
      // Left unset on purpose of the check: the fit may fail on such a vertex, its return value is
      // ignored, and it must still have written four finite numbers.
      double K, H, k1, k2;
      VT::ParaboloidCurvature(vertex, VT::Normal(vertex), K, H, k1, k2);
      EXPECT_TRUE(std::isfinite(K) && std::isfinite(H) && std::isfinite(k1) && std::isfinite(k2));
    }
    // Point 4 lies only on the triangle without area.
    ExpectNear(VT::Normal(mesh.GetVert(4)), CVector3(1, 0, 0), 0.0);
    for (const double d : MT::Angulars(island, nullptr))
      EXPECT_TRUE(std::isfinite(d));
    // Repeated smoothing would spread a single NaN from the flat triangle to its neighbours, so
    // each point is checked after several passes.
    for (const CVector3& p : MT::SmoothedCoords(island, 0.5, 5))
      EXPECT_TRUE(Finite(p));
    for (const CVector3& n : MT::SmoothedNormals(island, 0.5, 5))
      EXPECT_TRUE(Finite(n));
    EXPECT_TRUE(std::isfinite(MT::ComputeVolume(island, {})));
  }
}

TEST(NGeoTopoMeasuresTest, NormalOfCollapsedFans)
{
  CMultiMeshUV mesh;
  Build(mesh, F::Fan(3, false));
  CSubMesh& island = mesh.GetSubMesh(0);
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).Set3D(CVector3(1, 2, 3));
  // With all points in one place no face has a direction, and the vertex form answers with the
  // fixed unit vector (1, 0, 0).
  ExpectNear(VT::Normal(mesh.GetVert(0)), CVector3(1, 0, 0), 0.0);
  const std::vector<CVector3> same(island.GetVertsNB(), CVector3(1, 2, 3));
  // In the same situation the form working on coordinates returns the zero vector, so callers
  // cannot count on unit length from it.
  ExpectNear(VT::Normal(island, same, mesh.GetVert(0).GetSubID()), CVector3(), 0.0);
}

// --- whole islands

TEST(NGeoTopoMeasuresTest, AngularDistortionOfOneCorner)
{
  struct SCase
  {
    // A shrinking angle gives the lost share, so 1 to 0.5 is 0.5. A widening one gives 1 -
    // exp(-(aUV - a3D) / a3D), so 2 to 2.5 is 1 - exp(-0.25). This keeps the listed results
    // between 0 and 1. A 3D angle of zero or less has no usable ratio and gives 0.5.
    double a3D, aUV, expected;
  };
  const SCase cases[] = {
    {1, 1, 0},        {1, 0.5, 0.5},     {1, 0, 1},
    {1, 3, 1 - std::exp(-2.0)}, {0, kPi, 0.5}, {-1, kPi, 0.5},
    {2, 2.5, 1 - std::exp(-0.25)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a3D) + " -> " + std::to_string(c.aUV));
    EXPECT_NEAR(MT::AngularDistortion(c.a3D, c.aUV), c.expected, 1e-15);
  }
}

TEST(NGeoTopoMeasuresTest, AngularStatistics)
{
  CMultiMeshUV mesh;
  Build(mesh, JitteredGrid(3));
  CSubMesh& island = mesh.GetSubMesh(0);
  auto expectAll = [](const std::vector<double>& a, const std::vector<double>& expected) {
    ASSERT_EQ(a.size(), 4u);
    for (unsigned int k = 0; k < 4; ++k)
      EXPECT_NEAR(a[k], expected[k], 1e-12) << k;
  };
  // UV a scaled, moved copy of the 3D shape: no distortion.
  std::vector<CVector3> uv = MT::ExtractCoordinates(island, true);
  for (CVector3& p : uv)
    p = p * 0.25 + CVector3(3, 4, 0);
  MT::SetCoordinates(island, uv, false);
  // The four results are the smallest distortion, the largest, 1 minus the largest and 1 minus the
  // mean. Without distortion they are 0, 0, 1, 1.
  expectAll(MT::Angulars(island, nullptr), {0, 0, 1, 1});

  // Squash the UVs: some corners widen, some shrink.
  for (CVector3& p : uv)
    p.y *= 0.5;
  MT::SetCoordinates(island, uv, false);
  const std::vector<double> squashed = MT::Angulars(island, nullptr);
  EXPECT_GT(squashed[1], 0.0);
  EXPECT_LE(squashed[1], 1.0);
  EXPECT_GE(squashed[0], 0.0);
  EXPECT_LE(squashed[0], squashed[1]);
  EXPECT_DOUBLE_EQ(squashed[2], 1 - squashed[1]);
  // The corners are distorted by different amounts, so the mean lies below the largest and 1 minus
  // the mean comes out higher.
  EXPECT_GT(squashed[3], squashed[2]);
  // Fully protected vertices count as undistorted.
  const std::vector<double> protect(island.GetVertsNB(), 1.0);
  // Each distortion is multiplied by 1 minus the vertex's weight, so a weight of 1 removes it
  // entirely.
  expectAll(MT::Angulars(island, &protect), {0, 0, 1, 1});
  const std::vector<double> tooShort(island.GetVertsNB() - 1, 0.0);
  EXPECT_THROW(MT::Angulars(island, &tooShort), CCodeEx);
}

// An island large enough to be measured in blocks on the pool gives the bits of one walk over its
// corners in order (the mean's sum in that order), with and without weights, with some triangles'
// corner caches still to fill, at any thread count.
TEST(NGeoTopoMeasuresTest, AngularStatisticsOfALargeIslandAreOneWalkOverItsCornersAtAnyThreadCount)
{
  CMultiMeshUV mesh;
  // 2 x 190 x 190 triangles: several blocks, the last one short.
  Build(mesh, JitteredGrid(190));
  CSubMesh& island = mesh.GetSubMesh(0);
  // UVs bent unevenly, so that every corner's distortion differs.
  std::vector<CVector3> uv = MT::ExtractCoordinates(island, true);
  for (CVector3& p : uv)
    p = CVector3(p.x + 0.1 * std::sin(0.37 * p.y), p.y * (1.0 + 0.002 * p.x), 0.0);
  MT::SetCoordinates(island, uv, false);
  std::vector<double> protect(island.GetVertsNB());
  for (unsigned int v = 0; v < protect.size(); ++v)
    protect[v] = 0.5 + 0.5 * std::sin(0.7 * v);
  const std::vector<const std::vector<double>*> weightings = {nullptr, &protect};
  for (const std::vector<double>* weights : weightings) {
    SCOPED_TRACE(weights ? "weights" : "no weights");
    double smallest = DBL_MAX, largest = 0.0, sum = 0.0;
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
      const CTriUV& tri = island.GetTri(t);
      const double a0 = tri.Angles(0, true), a1 = tri.Angles(1, true);
      const double b0 = tri.Angles(0, false), b1 = tri.Angles(1, false);
      // The third angle is derived from the other two instead of being read. The results are
      // compared bit by bit below, so taking it from the triangle could differ in the last digit.
      const double a3D[3] = {a0, a1, kPi - a0 - a1}, aUV[3] = {b0, b1, kPi - b0 - b1};
      for (unsigned int k = 0; k < 3; ++k) {
        double d = MT::AngularDistortion(a3D[k], aUV[k]);
        // Weights are indexed by the vertex's ID in the island, while a triangle gives global IDs,
        // hence the conversion.
        if (weights)
          d *= 1.0 - protect[island.GetVertSubIDFromGlobID(tri.GetVertID(k))];
        smallest = std::min(smallest, d);
        largest = std::max(largest, d);
        // Floating-point sums depend on their order, so adding per triangle and per corner in this
        // sequence is part of the expected result.
        sum += d;
      }
    }
    const std::vector<double> walk = {smallest, largest, 1.0 - largest, 1.0 - sum / (3.0 * island.GetTrisNB())};
    // 2 * 190 * 190 = 72200 triangles against 65536. A smaller grid would fail here rather than
    // quietly stop exercising the division into blocks.
    ASSERT_GT(island.GetTrisNB(), 4u * (1u << 14));
    ASSERT_LT(smallest, largest);
    // Corner caches are invalidated again for each thread count, as an earlier measurement may
    // have filled them. The final 0 is the same value that is restored after each run.
    for (const unsigned int threads : {1u, 3u, 7u, 0u}) {
      SCOPED_TRACE(threads);
      // Some corner caches left to fill: those triangles are measured on the calling thread.
      for (unsigned int t = 0; t < island.GetTrisNB(); t += 3)
        island.GetTri(t).InvalidateVertCache();
      // The setting outlives this call, so it is put back to 0 before the results are compared and
      // later tests do not inherit it.
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      const std::vector<double> measured = MT::Angulars(island, weights);
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      EXPECT_EQ(measured, walk);
    }
  }
}

TEST(NGeoTopoMeasuresTest, OutlineShapeRates)
{
  // UVs turned by 30 degrees about the origin.
  auto turn = [](CSubMesh& island) {
    // Both rates describe the shape alone, so the same values are expected again after this
    // rotation. A rectangle aligned with the axes would no longer fit the turned square tightly.
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    std::vector<CVector3> uv = MT::ExtractCoordinates(island, false);
    for (CVector3& p : uv)
      p = CVector3(c * p.x - s * p.y, s * p.x + c * p.y, 0.0);
    MT::SetCoordinates(island, uv, false);
  };
  struct SCase
  {
    std::string name;
    F::SFaceList input;
    // The circle rate follows 4 pi * area / perimeter^2: pi / 4 for the unit square, and 12 pi /
    // 64 = 3 pi / 16 for the 3 by 1 strip. The rectangle rate is the share of the enclosing
    // rectangle that is covered, which is pi / 4 for a disc.
    double circle, rectangle;
  };
  const SCase cases[] = {
    {"square", F::QuadGrid(1, 1), 1 - std::fabs(1 - kPi / 4), 1.0},
    {"strip of three", F::QuadStrip(3), 1 - std::fabs(1 - 3 * kPi / 16), 1.0},
    {"fine disc", F::Fan(64, true), 1.0, kPi / 4},
  };
  for (const SCase& c : cases)
    for (const double s : kScales) {
      SCOPED_TRACE(c.name + " at " + std::to_string(s));
      CMultiMeshUV mesh;
      Build(mesh, Scaled(c.input, s));
      CSubMesh& island = mesh.GetSubMesh(0);
      // The disc is a polygon with 64 sides, so it misses the ideal values by about 0.001. The
      // tolerance of 2e-3 leaves room for that.
      EXPECT_NEAR(MT::CircleSimilarityRate(island), c.circle, 2e-3);
      EXPECT_NEAR(MT::RectangleSimilarityRate(island), c.rectangle, 2e-3);
      turn(island);
      EXPECT_NEAR(MT::CircleSimilarityRate(island), c.circle, 2e-3);
      EXPECT_NEAR(MT::RectangleSimilarityRate(island), c.rectangle, 2e-3);
    }
  // Exactly, for the square.
  CMultiMeshUV square;
  Build(square, F::QuadGrid(1, 1));
  turn(square.GetSubMesh(0));
  EXPECT_NEAR(MT::CircleSimilarityRate(square.GetSubMesh(0)), 1 - std::fabs(1 - kPi / 4), 1e-12);
  EXPECT_NEAR(MT::RectangleSimilarityRate(square.GetSubMesh(0)), 1.0, 1e-12);

  // UVs collapsed onto one point: nothing like either shape, and no 0 / 0.
  CMultiMeshUV collapsed;
  Build(collapsed, F::QuadGrid(2, 2));
  CSubMesh& island = collapsed.GetSubMesh(0);
  MT::SetCoordinates(island, std::vector<CVector3>(island.GetVertsNB(), CVector3(0.5, 0.5, 0)), false);
  EXPECT_EQ(MT::CircleSimilarityRate(island), 0.0);
  EXPECT_EQ(MT::RectangleSimilarityRate(island), 0.0);
}

TEST(NGeoTopoMeasuresTest, CoordinatesRoundTripStepsTheUVStampOnce)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<CVector3> uv = MT::ExtractCoordinates(island, false);
  const std::vector<CVector3> xyz = MT::ExtractCoordinates(island, true);
  ASSERT_EQ(uv.size(), island.GetVertsNB());
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    EXPECT_EQ(uv[k], island.GetVert(k).GetUVW());

  // The expected stamp is the present one advanced by a single step, so writing a whole list of
  // UVs must count as one change, not one per vertex.
  CVersion expected = island.Get("UVCoords").GetVersion();
  expected++;
  const CVersion stamp3D = island.Get("3DCoords").GetVersion();
  MT::SetCoordinates(island, uv, false);
  EXPECT_EQ(island.Get("UVCoords").GetVersion(), expected);
  // Writing UVs must leave the 3D stamp alone, otherwise anything that depends on 3D positions
  // would look out of date.
  EXPECT_EQ(island.Get("3DCoords").GetVersion(), stamp3D);
  EXPECT_EQ(MT::ExtractCoordinates(island, false), uv);

  // 3D positions go through the setter: one report per changed vertex.
  std::vector<CVector3> moved = xyz;
  moved[0] += CVector3(0, 0, 1);
  MT::SetCoordinates(island, moved, true);
  // Here the stamp only has to differ, because the number of steps depends on how many vertices
  // changed.
  EXPECT_NE(island.Get("3DCoords").GetVersion(), stamp3D);
  EXPECT_EQ(MT::ExtractCoordinates(island, true), moved);

  // A short list is refused before anything is written.
  const std::vector<CVector3> tooShort(island.GetVertsNB() - 1, CVector3(9, 9, 9));
  EXPECT_THROW(MT::SetCoordinates(island, tooShort, false), CCodeEx);
  EXPECT_EQ(island.Get("UVCoords").GetVersion(), expected);
  EXPECT_EQ(MT::ExtractCoordinates(island, false), uv);
}

TEST(NGeoTopoMeasuresTest, SmoothingPullsABumpTowardItsNeighbours)
{
  CMultiMeshUV mesh;
  F::SFaceList grid = F::QuadGrid(4, 4);
  grid.points[2 * 5 + 2].z = 1.0; // the centre point
  Build(mesh, grid);
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<CVector3> before = MT::ExtractCoordinates(island, true);
  // A factor of zero or below, or no iterations at all, must return the input positions bit for
  // bit.
  for (const auto& [lambda, iterations] : {std::pair{0.0, 3}, std::pair{-1.0, 3}, std::pair{0.5, 0}}) {
    SCOPED_TRACE(lambda);
    EXPECT_EQ(MT::SmoothedCoords(island, lambda, iterations), before);
  }
  // Point 12 is 2 * 5 + 2, the raised centre. Results are indexed by the ID in the island, hence
  // the conversion.
  const unsigned int bump = mesh.GetVert(12).GetSubID();
  const std::vector<CVector3> once = MT::SmoothedCoords(island, 0.5, 1);
  const std::vector<CVector3> often = MT::SmoothedCoords(island, 0.5, 10);
  EXPECT_LT(once[bump].z, 1.0);
  EXPECT_LT(often[bump].z, once[bump].z);
  // Moving points toward an average of their neighbours cannot leave the original range of
  // heights, so values outside 0 to 1 would mean overshooting.
  for (const CVector3& p : often) {
    EXPECT_GE(p.z, 0.0);
    EXPECT_LE(p.z, 1.0);
  }
  // The mesh keeps its positions.
  EXPECT_EQ(MT::ExtractCoordinates(island, true), before);

  // A flat grid stays flat and its polygons face up.
  CMultiMeshUV flat;
  Build(flat, JitteredGrid(3));
  const std::vector<CVector3> normals = MT::SmoothedNormals(flat.GetSubMesh(0), 0.3, 4);
  // There is one normal per polygon, not one per vertex.
  ASSERT_EQ(normals.size(), flat.GetSubMesh(0).GetPolysNB());
  for (const CVector3& n : normals)
    ExpectNear(n, CVector3(0, 0, 1), 1e-15);
}

TEST(NGeoTopoMeasuresTest, SmoothingLeavesAFanWithoutAreaInPlace)
{
  CMultiMeshUV mesh;
  Build(mesh, F::ZeroAreaFace());
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int lone = mesh.GetVert(4).GetSubID();
  const std::vector<CVector3> smoothed = MT::SmoothedCoords(island, 0.5, 20);
  // Point 4 touches only the triangle without area, which gives it no usable weights. It has to
  // stay exactly where it is, even after 20 passes.
  EXPECT_EQ(smoothed[lone], mesh.GetVert(4).Get3D());
  for (const CVector3& p : smoothed)
    EXPECT_TRUE(Finite(p));
}

TEST(NGeoTopoMeasuresTest, VolumeOfClosedAndCappedSurfaces)
{
  for (const double s : kScales) {
    for (const CVector3& offset : {CVector3(), CVector3(5, -3, 2)}) {
      SCOPED_TRACE(std::to_string(s) + " offset " + std::to_string(offset.x));
      CMultiMeshUV closed;
      Build(closed, Scaled(F::Cube(), s, offset * s));
      // The volume of a closed surface does not depend on where the origin lies, so the shifted
      // cube must give the same s^3. The offset is multiplied by s to keep the shift in
      // proportion.
      EXPECT_NEAR(MT::ComputeVolume(closed.GetSubMesh(0), {}), s * s * s, 1e-12 * s * s * s);

      // Without its top the cube is capped again by a fan over its border.
      F::SFaceList open = Scaled(F::Cube(), s, offset * s);
      // Face 1 is the one at z = 1. Removing it leaves a single square border for the volume
      // computation to close.
      open.polys.erase(open.polys.begin() + 1);
      CMultiMeshUV capped;
      Build(capped, open);
      EXPECT_NEAR(MT::ComputeVolume(capped.GetSubMesh(0), {}), s * s * s, 1e-12 * s * s * s);

      CMultiMeshUV tetra;
      Build(tetra, Scaled(F::Tetrahedron(), s, offset * s));
      // The fixture's tetrahedron has volume 1/6 at unit size.
      EXPECT_NEAR(MT::ComputeVolume(tetra.GetSubMesh(0), {}), s * s * s / 6, 1e-12 * s * s * s);
    }
  }
  // Given coordinates replace the positions when there is one per vertex.
  CMultiMeshUV cube;
  Build(cube, F::Cube());
  const CSubMesh& island = cube.GetSubMesh(0);
  std::vector<CVector3> doubled = MT::ExtractCoordinates(island, true);
  for (CVector3& p : doubled)
    p = p * 2.0;
  // Doubling every length multiplies the volume by 2^3 = 8, while the mesh itself still holds the
  // unit cube.
  EXPECT_NEAR(MT::ComputeVolume(island, doubled), 8.0, 1e-12);
  // With one entry missing the list is ignored and the mesh's own positions give 1.0. There is no
  // exception here, unlike in SetCoordinates.
  doubled.pop_back();
  EXPECT_NEAR(MT::ComputeVolume(island, doubled), 1.0, 1e-12);
  // A flat open grid encloses nothing.
  CMultiMeshUV grid;
  Build(grid, JitteredGrid(3));
  EXPECT_NEAR(MT::ComputeVolume(grid.GetSubMesh(0), {}), 0.0, 1e-12);
}
