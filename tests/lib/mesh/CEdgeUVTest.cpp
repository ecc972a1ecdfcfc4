/*
 * Checks how an edge derives its border flags, direction, outline neighbours, lengths and text
 * from the triangles and vertices it refers to. Some tests build a local edge that points at a
 * mesh and add triangle IDs by hand, which allows lists a real mesh would not produce; others push
 * vertices, edges and triangles into a mesh in that order, since each step uses the IDs returned
 * or implied by the one before. Triangle loops are given by edge order, so the order of the
 * PushTri arguments decides the direction in which a triangle runs an edge.
 */
#include "lib/mesh/CEdgeUV.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

using NJIX::CEdgeUV;
using NJIX::CMeshUV;
using NJIX::CTriUV;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

// Turns a thrown CCodeEx into its message so that a test can compare the text. Without a throw it
// returns a fixed phrase, which makes the comparison fail readably; other exception types pass
// through to the test framework.
std::string CodeMessage(const std::function<void()>& action)
{
  try {
    action();
  } catch (const NJIX::CCodeEx& ex) {
    return ex.GetCustomMsg();
  }
  return "no exception";
}

std::vector<unsigned int> Tris(const CEdgeUV& edge)
{
  const auto list = edge.GetTriIDs();
  return std::vector<unsigned int>(list.begin(), list.end());
}

// A mesh with `count` real triangles (a closed fan) and one fill-in triangle after them, for
// edges that reference triangles by hand.
struct STriangleStock
{
  CMeshUV mesh;
  // ID of the fill-in triangle. It is pushed after the real ones, so IDs below it are real
  // triangles.
  unsigned int fillIn = 0;
  explicit STriangleStock(unsigned int count)
  {
    F::BuildMesh(mesh, F::Fan(count, true));
    fillIn = mesh.PushTri(0, 1, 2, NO_PRIM_ID, CTriUV::PROPERTY_FILLIN, false);
  }
};

}

TEST(CEdgeUV, ConstructionAddsVisibleAndFrontier)
{
  const CEdgeUV fresh;
  // 9 is 1 + 8, bits 0 and 3, the same two that the text test prints as "[0 3 ]". Bits passed to
  // the constructor are added to these, not used in their place.
  EXPECT_EQ(fresh.GetProperties(), 9u);
  EXPECT_EQ(fresh.GetTrisNB(), 0u);
  EXPECT_EQ(fresh.GetSisterEdgeID(), NO_PRIM_ID);
  EXPECT_EQ(fresh.GetID(), NO_PRIM_ID);
  const CEdgeUV made(nullptr, 3, 7, 8, CEdgeUV::PROPERTY_DIAGONAL);
  EXPECT_EQ(made.GetProperties(), 9u | 0x40u);
  EXPECT_TRUE(made.HasVertexes(8, 7));
  EXPECT_FALSE(made.HasVertexes(7, 9));
  EXPECT_EQ(made.GetOtherVertID(7), 8u);
  // 42 is neither end of the edge, and the answer is then the first vertex rather than an error or
  // NO_PRIM_ID.
  EXPECT_EQ(made.GetOtherVertID(42), 7u);
  EXPECT_EQ(made.SizeInMem(), 36u);
}

TEST(CEdgeUV, BorderBitsFollowTheTriangles)
{
  STriangleStock stock(8);
  CEdgeUV edge(&stock.mesh, 0, 0, 1, 0);
  struct Step
  {
    const char* name;
    // std::function is needed here because one of the steps captures the fill-in ID.
    std::function<void(CEdgeUV&)> change;
    bool frontier;
    bool virtualFrontier;
  };
  const unsigned int fillIn = stock.fillIn;
  // The steps share one edge, so their order matters. The list goes {0}, {0,1}, {0,1,2}, {0},
  // {0,fillIn}, {fillIn}, {} and stays {}. The frontier bit is on with at most one triangle of
  // either kind. The virtual bit comes with the fill-in, survives ClearTris, and goes only when
  // the next UnRefTri works out the flags again, even though triangle 5 was not in the list.
  const Step steps[] = {
    {"one real", [](CEdgeUV& e) { e.RefTri(0, false); }, true, false},
    {"two real", [](CEdgeUV& e) { e.RefTri(1, false); }, false, false},
    {"three real", [](CEdgeUV& e) { e.RefTri(2, false); }, false, false},
    {"back to one real", [](CEdgeUV& e) { e.UnRefTri(1); e.UnRefTri(2); }, true, false},
    {"real and fill-in", [fillIn](CEdgeUV& e) { e.RefTri(fillIn, false); }, false, true},
    {"fill-in alone", [](CEdgeUV& e) { e.UnRefTri(0); }, true, true},
    {"cleared keeps the virtual bit", [](CEdgeUV& e) { e.ClearTris(); }, true, true},
    {"removing from empty clears it", [](CEdgeUV& e) { e.UnRefTri(5); }, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(edge);
    EXPECT_EQ(edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER), step.frontier);
    EXPECT_EQ(edge.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER), step.virtualFrontier);
  }
}

TEST(CEdgeUV, TriangleListOperations)
{
  STriangleStock stock(10);
  CEdgeUV edge(&stock.mesh, 0, 0, 1, 0);
  edge.RefTri(4, true);
  // With true, an ID already in the list is not added again; with false, it is appended
  // regardless, giving {4, 4} below.
  edge.RefTri(4, true);
  EXPECT_EQ(Tris(edge), (std::vector<unsigned int>{4}));
  edge.RefTri(4, false);
  EXPECT_EQ(Tris(edge), (std::vector<unsigned int>{4, 4}));
  edge.ClearTris();
  for (const unsigned int t : {4u, 9u, 6u})
    edge.RefTri(t, false);
  edge.UnRefTri(9);
  EXPECT_EQ(Tris(edge), (std::vector<unsigned int>{4, 6}));
  // The first argument is a slot, not a triangle ID: slot 1 of {4, 6} holds 6, which becomes 7.
  edge.TransferTriID(1, 7);
  EXPECT_EQ(edge.GetTriID(1), 7u);
}

TEST(CEdgeUV, OrientationInTheFrontierTriangle)
{
  // Triangle 0 -> 2 -> 1 runs edge (1, 2) backward.
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const unsigned int e02 = mesh.PushEdge(0, 2, 0), e12 = mesh.PushEdge(1, 2, 0), e10 = mesh.PushEdge(1, 0, 0);
  mesh.PushTri(e02, e12, e10, NO_PRIM_ID, 0, false);
  const CEdgeUV& edge = mesh.GetEdge(e12);
  // The edge is stored as (1, 2) and sits in slot 1 of the triangle, which runs it from 2 to 1.
  // Backward types are the slot plus 3, hence 4, and origin and destination follow the triangle,
  // not the stored vertex order.
  EXPECT_EQ(edge.GetTriCtdType(0), 4);
  EXPECT_EQ(edge.GetOrigID(), 2u);
  EXPECT_EQ(edge.GetDestID(-1), 1u);
  EXPECT_EQ(edge.GetDestID(0), 1u);
  EXPECT_FALSE(edge.BadTriOrientation());
  // Along the outline 0 -> 2 -> 1 -> 0.
  EXPECT_EQ(edge.GetNextID(), e10);
  EXPECT_EQ(edge.GetPrevID(), e02);
}

TEST(CEdgeUV, ConnectionTypesForEverySlot)
{
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const unsigned int e01 = mesh.PushEdge(0, 1, 0), e12 = mesh.PushEdge(1, 2, 0), e20 = mesh.PushEdge(2, 0, 0);
  // Forward: the same loop started at each edge puts e01 in slot 0, 2 and 1.
  mesh.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  mesh.PushTri(e12, e20, e01, NO_PRIM_ID, 0, false);
  mesh.PushTri(e20, e01, e12, NO_PRIM_ID, 0, false);
  // Backward: the reversed loops.
  mesh.PushTri(e01, e20, e12, NO_PRIM_ID, 0, false);
  mesh.PushTri(e12, e01, e20, NO_PRIM_ID, 0, false);
  mesh.PushTri(e20, e12, e01, NO_PRIM_ID, 0, false);
  const CEdgeUV& edge = mesh.GetEdge(e01);
  // The type is the slot for a forward run and the slot plus 3 for a backward one. The list
  // follows the push order: slots 0, 2, 1 forward, then 0, 1, 2 backward as 3, 4, 5.
  const int expected[] = {0, 2, 1, 3, 4, 5};
  ASSERT_EQ(edge.GetTrisNB(), 6u);
  for (unsigned int k = 0; k < 6; ++k)
    EXPECT_EQ(edge.GetTriCtdType(k), expected[k]) << k;
  EXPECT_TRUE(edge.BadTriOrientation());
}

TEST(CEdgeUV, BadOrientationOfTwoTriangles)
{
  // Square split along 0-2; the second triangle is built consistently, then flipped.
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1, 1, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const unsigned int e01 = mesh.PushEdge(0, 1, 0), e12 = mesh.PushEdge(1, 2, 0), e20 = mesh.PushEdge(2, 0, 0);
  const unsigned int e23 = mesh.PushEdge(2, 3, 0), e30 = mesh.PushEdge(3, 0, 0);
  mesh.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  const unsigned int second = mesh.PushTri(e20, e23, e30, NO_PRIM_ID, 0, false);
  // Neighbours agree when they run the shared edge in opposite directions: the first goes 2 -> 0,
  // the second 0 -> 2. After the flip both go 2 -> 0, while e01 has a single triangle and nothing
  // to disagree with.
  EXPECT_FALSE(mesh.GetEdge(e20).BadTriOrientation());
  mesh.GetTri(second).Flip();
  EXPECT_TRUE(mesh.GetEdge(e20).BadTriOrientation());
  EXPECT_FALSE(mesh.GetEdge(e01).BadTriOrientation());
  // A triangle that does not hold the edge counts as running it neither way.
  CEdgeUV stray(&mesh, 99, 1, 3, 0);
  stray.RefTri(0, false);
  stray.RefTri(second, false);
  EXPECT_TRUE(stray.BadTriOrientation());
}

TEST(CEdgeUV, FillInFirstTriangleDefersToTheRealOne)
{
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1, 1, 0), CVector3(0, 1, 0)})
    mesh.PushVert(p);
  const unsigned int e01 = mesh.PushEdge(0, 1, 0), e12 = mesh.PushEdge(1, 2, 0), e20 = mesh.PushEdge(2, 0, 0);
  const unsigned int e23 = mesh.PushEdge(2, 3, 0), e30 = mesh.PushEdge(3, 0, 0);
  // The fill-in triangle comes first on e20 and runs it 0 -> 2; the real one runs it 2 -> 0.
  mesh.PushTri(e20, e23, e30, NO_PRIM_ID, CTriUV::PROPERTY_FILLIN, false);
  mesh.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  const CEdgeUV& diagonal = mesh.GetEdge(e20);
  // Two triangles rule out the plain frontier bit, but one of them being a fill-in sets the
  // virtual one, and that is enough for the direction and neighbour queries below to answer.
  EXPECT_TRUE(diagonal.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER));
  EXPECT_FALSE(diagonal.HasProperty(CEdgeUV::PROPERTY_FRONTIER));
  EXPECT_EQ(diagonal.GetOrigID(), 2u);
  EXPECT_EQ(diagonal.GetDestID(-1), 0u);
  // The real loop is 0 -> 1 -> 2 -> 0, so after 2 -> 0 comes e01, and e12 comes before it.
  EXPECT_EQ(diagonal.GetNextID(), e01);
  EXPECT_EQ(diagonal.GetPrevID(), e12);
}

TEST(CEdgeUV, OutlineWalkClosesAroundAStrip)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(4)), 0u);
  mesh.Upgrade();
  unsigned int start = NO_PRIM_ID;
  unsigned int borderEdges = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).IsFrontier()) {
      ++borderEdges;
      start = e;
    }
  // Four quads in a row have 4 edges along each long side and 1 at each end: 4 + 4 + 2 = 10.
  ASSERT_EQ(borderEdges, 10u);
  unsigned int current = start;
  for (unsigned int step = 0; step < borderEdges; ++step) {
    const CEdgeUV& edge = mesh.GetEdge(current);
    const unsigned int next = edge.GetNextID();
    ASSERT_TRUE(mesh.GetEdge(next).IsFrontier());
    // The next edge starts where this one ends, and steps back to it.
    EXPECT_EQ(mesh.GetEdge(next).GetOrigID(), edge.GetDestID(-1));
    EXPECT_EQ(mesh.GetEdge(next).GetPrevID(), current);
    current = next;
    // Coming back to the start before the tenth step would mean a shorter loop that misses part of
    // the outline.
    if (step + 1 < borderEdges) {
      EXPECT_NE(current, start);
    }
  }
  EXPECT_EQ(current, start);
}

TEST(CEdgeUV, FrontierErrors)
{
  STriangleStock stock(4);
  CMeshUV& mesh = stock.mesh;
  CEdgeUV lonely(&mesh, 0, 0, 1, 0);
  EXPECT_EQ(CodeMessage([&] { lonely.GetOrigID(); }), "The current edge is not on a frontier");
  EXPECT_EQ(CodeMessage([&] { lonely.GetNextID(); }), "The current edge is not on a frontier");
  lonely.RefTri(stock.fillIn, false);
  // The same fill-in is referenced twice, which the false argument permits, to reach the case of
  // exactly two fill-in triangles with its own message.
  lonely.RefTri(stock.fillIn, false);
  EXPECT_EQ(CodeMessage([&] { lonely.GetDestID(-1); }),
            "The current edge is not on a frontier but connected to two FILLIN TRIANGLE");
  // A third triangle, now a real one, brings the general message back.
  lonely.RefTri(0, false);
  EXPECT_EQ(CodeMessage([&] { lonely.GetPrevID(); }), "The current edge is not on a frontier");
  // A border edge alone at its end vertex.
  CMeshUV single;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0)})
    single.PushVert(p);
  const unsigned int e01 = single.PushEdge(0, 1, 0), e12 = single.PushEdge(1, 2, 0), e20 = single.PushEdge(2, 0, 0);
  single.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  // The triangle runs e01 from 0 to 1, so the next edge is looked up at vertex 1. With e12 removed
  // there, that vertex has no edge left to continue on.
  single.GetVert(1).UnRefEdge(e12);
  EXPECT_EQ(CodeMessage([&] { single.GetEdge(e01).GetNextID(); }), "Implementation problem");
}

TEST(CEdgeUV, SetVertIDRefreshesCornerCaches)
{
  CMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  const unsigned int fresh = mesh.PushVert(CVector3(-1, -1, 0));
  const NJIX::CPolyUV& quad = mesh.GetPoly(0);
  ASSERT_EQ(quad.GetVertID(0), 0u);
  const auto edgesOfZero = mesh.GetVert(0).GetEdgeIDs();
  for (const unsigned int e : edgesOfZero) {
    CEdgeUV& edge = mesh.GetEdge(e);
    // SetVertID hands back a reference, and the new ID is written through it after the call has
    // returned. Corners must therefore be worked out on a later read. The condition picks the end
    // that holds vertex 0.
    edge.SetVertID(edge.GetVertID(0) == 0 ? 0 : 1) = fresh;
  }
  EXPECT_EQ(quad.GetVertID(0), fresh);
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_EQ(mesh.GetTri(t).VertLocID(0), -1);
  // Only ends 0 and 1 exist; another index throws.
  EXPECT_EQ(CodeMessage([&] { mesh.GetEdge(0).SetVertID(2); }), "Bad vertCtdID");
}

TEST(CEdgeUV, GeometryAndStretch)
{
  CMeshUV mesh;
  const unsigned int a = mesh.PushVert(CVector3(0, 0, 0));
  const unsigned int b = mesh.PushVert(CVector3(3, 4, 0));
  const unsigned int edgeID = mesh.PushEdge(a, b, 0);
  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  EXPECT_EQ(edge.GetVector(true), CVector3(3, 4, 0));
  EXPECT_EQ(edge.GetG(false), CVector3(1.5, 2, 0));
  EXPECT_EQ(edge.Getlo(), 5.0);
  mesh.GetVert(b).SetUVW(1.5, 2, 0);
  EXPECT_EQ(edge.Getl(), 2.5);
  // Stretch is the 3D length over the UV length: 5 / 2.5 = 2.
  EXPECT_EQ(edge.GetS(), 2.0);
  mesh.GetVert(b).SetUVW(0, 0, 0);
  // Both UV points now coincide, so the UV length is 0. The result is the largest float widened to
  // double instead of a division by zero.
  EXPECT_EQ(edge.GetS(), double(FLT_MAX));
  EXPECT_EQ(edge.GetS(), 3.4028234663852886e38);
  mesh.GetVert(b).Set3D(CVector3(0, 0, 0));
  // With both lengths 0 the edge counts as unstretched, so this case has to be told apart from the
  // one above.
  EXPECT_EQ(edge.GetS(), 1.0);
  EXPECT_EQ(&edge.GetOtherVert(a), &mesh.GetVert(b));
  // Reading with an index other than 0 gives the second end here, whereas SetVertID rejects index
  // 2.
  EXPECT_EQ(&edge.GetVert(5), &mesh.GetVert(b));
}

TEST(CEdgeUV, ConstraintBitsExcludeEachOther)
{
  CEdgeUV edge;
  edge.SetProperty(CEdgeUV::PROPERTY_SELECTED | CEdgeUV::PROPERTY_MARKED);
  // Setting a constraint drops the selection and the other constraint but leaves the mark alone.
  // The reverse does not hold: selecting afterwards, at the end of this test, keeps the vertical
  // constraint.
  edge.SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_H);
  EXPECT_FALSE(edge.HasProperty(CEdgeUV::PROPERTY_SELECTED));
  EXPECT_TRUE(edge.HasProperty(CEdgeUV::PROPERTY_MARKED));
  edge.SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_V);
  EXPECT_FALSE(edge.HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_H));
  EXPECT_TRUE(edge.HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_V));
  edge.SetProperty(CEdgeUV::PROPERTY_SELECTED);
  EXPECT_TRUE(edge.HasProperty(CEdgeUV::PROPERTY_CONSTRAINED_V | CEdgeUV::PROPERTY_SELECTED));
}

TEST(CEdgeUV, TextAndSisters)
{
  STriangleStock stock(8);
  CEdgeUV edge(&stock.mesh, 5, 1, 2, 0);
  edge.RefTri(7, false);
  // The bracket lists the positions of the set bits, not the value 9. Level 1 leaves that part
  // out, and level 0 or below leaves just the name. The trailing space belongs to the text.
  EXPECT_EQ(edge.GetStrInfos(2), "E5 Properties [0 3 ] VA 1 VB 2 Tris 7 ");
  EXPECT_EQ(edge.GetStrInfos(1), "E5 VA 1 VB 2 Tris 7 ");
  EXPECT_EQ(edge.GetStrInfos(0), "E5");
  EXPECT_EQ(edge.GetStrInfos(-1), "E5");
  EXPECT_EQ(edge.GetOtherSideOrigVertID(), NO_PRIM_ID);
  EXPECT_EQ(edge.GetOtherSideDestVertID(), NO_PRIM_ID);

  // Two separate triangles facing each other along a seam: 0 -> 1 in one, 3 -> 2 in the other.
  CMeshUV mesh;
  for (const CVector3& p : {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(1, 0, 0),
                            CVector3(0, 0, 0), CVector3(0, -1, 0)})
    mesh.PushVert(p);
  const unsigned int seamA = mesh.PushEdge(0, 1, 0);
  // C++ does not fix the order in which arguments are evaluated, so the two inner edges may get
  // their IDs either way round. The seam edge is pushed beforehand because its ID is needed later.
  mesh.PushTri(seamA, mesh.PushEdge(1, 2, 0), mesh.PushEdge(2, 0, 0), NO_PRIM_ID, 0, false);
  const unsigned int seamB = mesh.PushEdge(3, 4, 0);
  mesh.PushTri(seamB, mesh.PushEdge(4, 5, 0), mesh.PushEdge(5, 3, 0), NO_PRIM_ID, 0, false);
  // The link is set on both edges, as the queries below start from either side.
  mesh.GetEdge(seamA).SetSisterEdgeID(seamB);
  mesh.GetEdge(seamB).SetSisterEdgeID(seamA);
  // The answer is the sister's own origin in its own triangle. seamB runs 3 -> 4, and vertex 3
  // lies where seamA ends, at (1, 0, 0), so the two sides run in opposite directions.
  EXPECT_EQ(mesh.GetEdge(seamA).GetOtherSideOrigVertID(), 3u);
  EXPECT_EQ(mesh.GetEdge(seamA).GetOtherSideDestVertID(), 4u);
  EXPECT_EQ(mesh.GetEdge(seamB).GetOtherSideOrigVertID(), 0u);
}
