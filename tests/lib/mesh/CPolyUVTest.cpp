/*
 * Checks a polygon of a UV mesh through the loop of edge IDs it holds: corners, triangles,
 * neighbours, properties, normals and text are all asked of one polygon and compared with values
 * worked out by hand. Each test builds its own small mesh, mostly from the shared fixtures, so
 * vertex, triangle and polygon IDs start at 0 and can be written as literals. Several tests then
 * edit the loop, the vertices or the triangles directly and read again, so the statements inside a
 * test depend on their order. Failing calls are compared by their exception text.
 */
#include "lib/mesh/CPolyUV.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

using NJIX::CMeshUV;
using NJIX::CPolyUV;
using NJIX::CTriUV;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

// Returns the custom message of the CCodeEx thrown by the action, or the text "no exception" when
// it returns normally, so a missing throw shows up as a plain string mismatch. Other exception
// types pass through to the test framework.
std::string CodeMessage(const std::function<void()>& action)
{
  try {
    action();
  } catch (const NJIX::CCodeEx& ex) {
    return ex.GetCustomMsg();
  }
  return "no exception";
}

// A regular n-gon in the z = 0 plane, pushed as one polygon.
F::SFaceList Ngon(unsigned int n)
{
  F::SFaceList out;
  std::vector<unsigned int> loop;
  for (unsigned int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    out.points.emplace_back(std::cos(a), std::sin(a), 0.0);
    loop.push_back(i);
  }
  out.polys.push_back(loop);
  return out;
}

// A unit square pushed with its triangles given, split along 0-2 or along 1-3.
unsigned int QuadWithDiagonal(CMeshUV& mesh, bool zeroToTwo)
{
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1, 1, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const NJIX::CMVector<6u, unsigned int> corners{0, 1, 2, 3};
  const NJIX::CMVector<6u, unsigned int> triangles =
    zeroToTwo ? NJIX::CMVector<6u, unsigned int>{0, 1, 2, 0, 2, 3} : NJIX::CMVector<6u, unsigned int>{0, 1, 3, 1, 2, 3};
  return mesh.PushPolyTriangulated(F::Loop({0, 1, 2, 3}), triangles, 0);
}

}

TEST(CPolyUV, CornersFollowTheLoop)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  CPolyUV& quad = mesh.GetPoly(0);
  // Corner k is the vertex shared by loop edges k - 1 and k, and edge k runs from corner k to
  // corner k + 1, wrapping after the last one.
  const unsigned int corners[] = {0, 2, 3, 1};
  for (unsigned int k = 0; k < 4; ++k) {
    EXPECT_EQ(quad.GetVertID(k), corners[k]);
    EXPECT_EQ(quad.DoGetVertID(k), corners[k]);
    EXPECT_TRUE(quad.GetEdge(k).HasVertexes(corners[k], corners[(k + 1) % 4]));
  }
  EXPECT_EQ(quad.FindVertCtdID(3), 2);
  EXPECT_EQ(quad.FindVertCtdID(9), -1);
  // Four bytes per loop edge on top of 12 fixed ones: 12 + 4 * 4 = 28, and 32 once a fifth edge is
  // added below.
  EXPECT_EQ(quad.SizeInMem(), 28u);
  EXPECT_EQ(quad.GetTrisNB(), 2u);

  // A fifth loop edge from vertex 1 to a new vertex: corner 0 is now shared by edges 4 and 0.
  const unsigned int extra = mesh.PushVert(CVector3(-1, 0.5, 0));
  const unsigned int edge = mesh.PushEdge(1, extra, 0);
  quad.AddEdgeID(edge);
  EXPECT_EQ(quad.SizeInMem(), 32u);
  // Edge 4 joins vertex 1 to the new vertex and edge 0 joins 0 to 2, so they have no vertex in
  // common and corner 0 has no answer. Corner 4 still resolves, since edges 3 (1-0) and 4 meet at
  // vertex 1.
  EXPECT_EQ(quad.GetVertID(0), NO_PRIM_ID);
  EXPECT_EQ(quad.GetVertID(4), 1u);
  EXPECT_EQ(CodeMessage([&] { quad.GetVert(0); }), "Polygon is not closed : bad connectivity ?");
  EXPECT_EQ(CodeMessage([&] { quad.GetG(true); }), "Polygon is not closed : bad connectivity ?");
  EXPECT_EQ(CodeMessage([&] { quad.GetVertID(5); }), "Bad vertCtdID");
}

TEST(CPolyUV, CornersReadAfterLoopEditsFollowTheEditedLoop)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  CPolyUV& quad = mesh.GetPoly(0);
  const auto corners = [](const CPolyUV& poly) {
    std::vector<unsigned int> out;
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      out.push_back(poly.GetVertID(k));
    return out;
  };
  ASSERT_EQ(corners(quad), (std::vector<unsigned int>{0, 2, 3, 1}));
  // Replacing an ID that is not in the loop reports false and adds nothing.
  EXPECT_FALSE(quad.ReplaceEdgeID(999, 3));
  EXPECT_EQ(quad.SizeInMem(), 28u);
  // The loop walked the other way round, one edit at a time: every corner read afterwards is the
  // one the edited loop gives, whatever was read before.
  const unsigned int e1 = quad.GetEdgeID(1), e3 = quad.GetEdgeID(3);
  quad.SetEdgeID(1) = e3;
  EXPECT_TRUE(quad.ReplaceEdgeID(e3, e3)); // the first entry equal to e3 is now entry 1
  quad.TransferEdgeID(3, e1);
  // The edges are now 0-2, 1-0, 3-1, 2-3. Corner 0 is shared by the last and the first of them,
  // hence vertex 2, and the others follow as 0, 1 and 3.
  EXPECT_EQ(corners(quad), (std::vector<unsigned int>{2, 0, 1, 3}));
  EXPECT_EQ(quad.FindVertCtdID(1), 2);
  CPolyUV copy(quad);
  EXPECT_EQ(corners(copy), corners(quad));
  CPolyUV assigned;
  assigned = quad;
  EXPECT_EQ(corners(assigned), corners(quad));
  EXPECT_EQ(assigned.SizeInMem(), 28u);
  EXPECT_TRUE(assigned.CompareByEdgesIDs(quad));
  const unsigned int first = quad.GetEdgeID(0);
  // Only the stored ID changes here, so 42 need not name an edge of the mesh as long as no corner
  // is read before the old ID is put back.
  EXPECT_TRUE(quad.ReplaceEdgeID(first, 42));
  EXPECT_EQ(quad.GetEdgeID(0), 42u);
  EXPECT_FALSE(assigned.CompareByEdgesIDs(quad));
  quad.SetEdgeID(0) = first;
  EXPECT_EQ(CodeMessage([&] { quad.SetEdgeID(4); }), "Bad edgeCtdID");
  EXPECT_EQ(CodeMessage([&] { quad.GetEdgeID(4); }), "Bad edgeCtdID");
  EXPECT_EQ(CodeMessage([&] { quad.GetPolyID(4); }), "Bad edgeCtdID");
  EXPECT_EQ(CodeMessage([&] { quad.GetTriID(7); }), "Bad edgeCtdID");
  const CPolyUV empty(&mesh, 5);
  EXPECT_EQ(CodeMessage([&] { empty.DoGetVertID(0); }), "Bad edgeCtdID");
  EXPECT_EQ(CodeMessage([&] { empty.GetVertID(0); }), "Bad vertCtdID");
  EXPECT_EQ(empty.GetG(true), CVector3(0, 0, 0));
  // The count is the number of edges minus two in unsigned arithmetic, so an empty loop wraps
  // round: 0 - 2 gives 4294967294. Callers must not use it as a loop bound without checking for
  // edges first.
  EXPECT_EQ(empty.GetTrisNB(), 4294967294u);
}

TEST(CPolyUV, QuadTrianglesInEdgeOrder)
{
  for (const bool zeroToTwo : {true, false}) {
    SCOPED_TRACE(zeroToTwo ? "diagonal 0-2" : "diagonal 1-3");
    CMeshUV mesh;
    const unsigned int polyID = QuadWithDiagonal(mesh, zeroToTwo);
    const CPolyUV& quad = mesh.GetPoly(polyID);
    std::vector<unsigned int> tris;
    quad.GetTriIDs(tris);
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0], quad.GetTriID(0));
    // Triangles come out in the order the loop first meets them. With diagonal 0-2 the first
    // triangle owns edges 0 and 1, so the second appears at edge 2; with 1-3 the first owns edges
    // 0 and 3, so the second appears at edge 1.
    EXPECT_EQ(tris[1], zeroToTwo ? quad.GetTriID(2) : quad.GetTriID(1));
    EXPECT_NE(tris[0], tris[1]);
    std::unordered_set<unsigned int> asSet;
    quad.GetTriIDs(asSet);
    EXPECT_EQ(asSet, std::unordered_set<unsigned int>(tris.begin(), tris.end()));
    EXPECT_EQ(quad.GetTris().size(), 2u);
  }
}

TEST(CPolyUV, LargerPolygonsFindEachTriangleOnce)
{
  for (const unsigned int n : {3u, 5u, 6u, 9u}) {
    SCOPED_TRACE(n);
    CMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, Ngon(n)), 0u);
    std::vector<unsigned int> tris;
    mesh.GetPoly(0).GetTriIDs(tris);
    // Sorted because only completeness and the absence of duplicates matter here. From six corners
    // on, a triangle can lie wholly inside the polygon and touch no loop edge, so walking the
    // edges alone may not reach them all.
    std::sort(tris.begin(), tris.end());
    std::vector<unsigned int> all(n - 2);
    for (unsigned int t = 0; t < n - 2; ++t)
      all[t] = t;
    EXPECT_EQ(tris, all);
  }
}

TEST(CPolyUV, NeighboursAcrossTheLoop)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(3)), 0u);
  const CPolyUV& middle = mesh.GetPoly(1);
  // Loop (2, 4, 5, 3): edge 1 (4-5) touches quad 2, edge 3 (3-2) touches quad 0.
  EXPECT_EQ(middle.GetPolyID(1), 2u);
  EXPECT_EQ(middle.GetPolyID(3), 0u);
  EXPECT_EQ(middle.GetPolyID(0), NO_PRIM_ID);
  EXPECT_EQ(&middle.GetPoly(1), &mesh.GetPoly(2));
  EXPECT_EQ(CodeMessage([&] { middle.GetPoly(0); }), "Requesting polygon neighbor on border edge");
  EXPECT_EQ(CodeMessage([&] { mesh.GetPoly(1).GetPoly(2); }), "Requesting polygon neighbor on border edge");
  EXPECT_EQ(middle.FindPolyCtdID(2), 1);
  // Searching for the polygon's own ID succeeds at entry 0, as its own first edge belongs to it
  // too.
  EXPECT_EQ(middle.FindPolyCtdID(1), 0);
  EXPECT_EQ(mesh.GetPoly(0).FindPolyCtdID(2), -1);
  EXPECT_EQ(middle.OppositeEdgeID(middle.GetEdgeID(1)), middle.GetEdgeID(3));
  EXPECT_EQ(middle.OppositeEdgeID(12345), NO_PRIM_ID);
  // The argument is a neighbour's polygon ID, not an edge position: quad 0 lies across edge 3, the
  // opposite edge is 1, and quad 2 lies across that.
  EXPECT_EQ(middle.OppositePolyID(0), 2u);
  EXPECT_EQ(middle.OppositePolyID(2), 0u);
  EXPECT_EQ(mesh.GetPoly(0).OppositePolyID(1), NO_PRIM_ID); // opposite side is a border
  EXPECT_EQ(mesh.GetPoly(0).OppositePolyID(2), NO_PRIM_ID); // nothing shared
  unsigned int position = 77;
  EXPECT_EQ(middle.OppositePolyID(0, position), 2u);
  // The position reported is that of the edge shared with the polygon passed in, not of the
  // opposite one.
  EXPECT_EQ(position, 3u);
  position = 77;
  EXPECT_EQ(mesh.GetPoly(0).OppositePolyID(2, position), NO_PRIM_ID);
  // On a quad, the position is overwritten even when no edge is shared.
  EXPECT_EQ(position, NO_PRIM_ID);
}

TEST(CPolyUV, OppositeOnlyForQuads)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, Ngon(5)), 0u);
  const CPolyUV& pentagon = mesh.GetPoly(0);
  unsigned int position = 77;
  EXPECT_EQ(pentagon.OppositeEdgeID(pentagon.GetEdgeID(0)), NO_PRIM_ID);
  EXPECT_EQ(pentagon.OppositePolyID(0), NO_PRIM_ID);
  EXPECT_EQ(pentagon.OppositePolyID(0, position), NO_PRIM_ID);
  // For a polygon without four edges the position is left untouched, unlike the quad that finds no
  // shared edge, so callers cannot rely on it being reset.
  EXPECT_EQ(position, 77u);
  CMeshUV triangle;
  ASSERT_EQ(F::BuildMesh(triangle, F::Tetrahedron()), 0u);
  // Any two faces of a tetrahedron share an edge, so it is the triangular shape that gives no
  // opposite here, not a missing neighbour.
  EXPECT_EQ(triangle.GetPoly(0).OppositePolyID(1), NO_PRIM_ID);
}

TEST(CPolyUV, LastSharedSideWins)
{
  // The two sides of one quad share all four edges.
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::DoubleSidedQuad()), 0u);
  F::ExpectConsistent(mesh);
  unsigned int position = 77;
  EXPECT_EQ(mesh.GetPoly(1).OppositePolyID(0, position), 0u);
  // All four edges match polygon 0 and the last match is kept, whereas FindPolyCtdID stops at the
  // first and gives 0.
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(mesh.GetPoly(1).FindPolyCtdID(0), 0);
}

TEST(CPolyUV, PropertiesLiveOnTheTriangles)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, Ngon(6)), 0u);
  CPolyUV& poly = mesh.GetPoly(0);
  EXPECT_TRUE(poly.HasProperty(0));
  EXPECT_TRUE(poly.HasAtLeastOneOfProperty(0));
  EXPECT_TRUE(poly.HasProperty(CPolyUV::PROPERTY_VISIBLE));
  EXPECT_FALSE(poly.HasProperty(CPolyUV::PROPERTY_SELECTED));
  EXPECT_FALSE(poly.HasProperty(0x8));
  // The return value is the state before the call: false the first time, true when repeated.
  EXPECT_FALSE(poly.SetProperty(CPolyUV::PROPERTY_SELECTED));
  EXPECT_TRUE(poly.SetProperty(CPolyUV::PROPERTY_SELECTED));
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_TRUE(mesh.GetTri(t).HasProperty(CTriUV::PROPERTY_SELECTED));
  EXPECT_TRUE(poly.HasProperty(CPolyUV::PROPERTY_SELECTED | CPolyUV::PROPERTY_VISIBLE));
  // HasProperty wants all the bits of the mask, while HasAtLeastOneOfProperty is content with one.
  EXPECT_FALSE(poly.HasProperty(CPolyUV::PROPERTY_SELECTED | CPolyUV::PROPERTY_FILLIN));
  // The own word does not decide: clear the triangles behind its back.
  mesh.GetTri(0).UnSetProperty(CTriUV::PROPERTY_SELECTED);
  // One triangle still carrying the bit is enough; the answer turns false only after the loop
  // below has cleared them all.
  EXPECT_TRUE(poly.HasProperty(CPolyUV::PROPERTY_SELECTED));
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    mesh.GetTri(t).UnSetProperty(CTriUV::PROPERTY_SELECTED);
  EXPECT_FALSE(poly.HasProperty(CPolyUV::PROPERTY_SELECTED));
  EXPECT_TRUE(poly.HasAtLeastOneOfProperty(CPolyUV::PROPERTY_SELECTED | CPolyUV::PROPERTY_VISIBLE));
  // Returns true although no triangle carries the bit any more: the result comes from the
  // polygon's own word, set earlier through SetProperty. The visible bit is the reverse case,
  // found on the triangles but not in the own word, so the call returns false and still clears the
  // triangles.
  EXPECT_TRUE(poly.UnSetProperty(CPolyUV::PROPERTY_SELECTED));
  EXPECT_TRUE(poly.UnSetProperty(CPolyUV::PROPERTY_VISIBLE) == false);
  EXPECT_FALSE(poly.HasAtLeastOneOfProperty(CPolyUV::PROPERTY_VISIBLE));
  EXPECT_FALSE(poly.HasAtLeastOneOfProperty(CPolyUV::PROPERTY_FILLIN));
  poly.SetProperty(CPolyUV::PROPERTY_FILLIN);
  EXPECT_TRUE(poly.HasProperty(CPolyUV::PROPERTY_FILLIN));
  EXPECT_TRUE(poly.HasAtLeastOneOfProperty(CPolyUV::PROPERTY_FILLIN | CPolyUV::PROPERTY_SELECTED));
}

TEST(CPolyUV, NormalsAndCentre)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  CPolyUV& quad = mesh.GetPoly(0);
  EXPECT_EQ(quad.GetNormal(true), CVector3(0, 0, 1));
  EXPECT_EQ(quad.GetG(true), CVector3(0.5, 0.5, 0));
  // Moving a corner in 3D refreshes the kept normal.
  mesh.GetVert(3).Set3D(CVector3(1, 1, 1));
  EXPECT_NEAR(quad.GetNormal(true).Dist(quad.ComputeNormal(true)), 0.0, 1e-15);
  // With one corner lifted by 1 the two triangles tilt apart, and their averaged unit normal has z
  // near 0.82 or 0.89, depending on the diagonal.
  EXPECT_LT(quad.GetNormal(true).z, 0.99);
  // Moving it in UV changes the UV normal and centre only.
  mesh.GetVert(3).SetUVW(2, 2, 0);
  // The mean of the four UV corners: (0 + 1 + 2 + 0) / 4 = 0.75 on both axes.
  EXPECT_EQ(quad.GetG(false), CVector3(0.75, 0.75, 0));
  EXPECT_NEAR(quad.GetNormal(false).Dist(CVector3(0, 0, 1)), 0.0, 1e-12);
  // Triangles whose unit normals cancel: the x axis.
  mesh.GetVert(3).Set3D(CVector3(1, 1, 0));
  // The corner had to go back into the plane first: only then are the normals exactly (0, 0, 1)
  // and (0, 0, -1) after the flip, with a zero sum that cannot be normalised.
  mesh.GetTri(1).Flip();
  EXPECT_EQ(quad.ComputeNormal(true), CVector3(1, 0, 0));
}

TEST(CPolyUV, NoTriangleOnALoopEdge)
{
  CMeshUV mesh;
  mesh.PushVert(CVector3(0, 0, 0));
  mesh.PushVert(CVector3(1, 0, 0));
  CPolyUV loose(&mesh, 0);
  // The edge is pushed on its own, so it has neither triangle nor polygon attached. Asking for the
  // ID then gives NO_PRIM_ID, while asking for the triangle itself throws.
  loose.AddEdgeID(mesh.PushEdge(0, 1, 0));
  EXPECT_EQ(loose.GetTriID(0), NO_PRIM_ID);
  EXPECT_EQ(CodeMessage([&] { loose.GetTri(0); }), "No triangle connected to the edge.");
  EXPECT_EQ(loose.GetPolyID(0), NO_PRIM_ID);
}

TEST(CPolyUV, Text)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(2)), 0u);
  const CPolyUV& left = mesh.GetPoly(0);
  std::string expected = "Poly 0 Verts 0 2 3 1 Edges";
  for (unsigned int k = 0; k < 4; ++k)
    expected.append(" ").append(std::to_string(left.GetEdgeID(k)));
  expected += " Tris";
  // Triangles are listed per edge, not per triangle, so each of the two appears twice.
  for (unsigned int k = 0; k < 4; ++k)
    expected.append(" ").append(std::to_string(left.GetTriID(k)));
  // Neighbours are listed per edge as well. Only edge 1 is shared, with polygon 1; the border
  // edges print NO_PRIM_ID as an unsigned number.
  expected += " Polys 4294967295 1 4294967295 4294967295";
  EXPECT_EQ(left.GetStrInfos(), expected);
}
