#include "lib/mesh/CMeshUV.h"

#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace NJIX;
using namespace NJIX::NFixtures;

namespace {

// A built mesh with its fans sorted and its vertex triangle lists filled, as after a rebuild.
void Build(CMeshUV& mesh, const SFaceList& input)
{
  ASSERT_EQ(BuildMesh(mesh, input), 0u);
  mesh.Upgrade();
}

// The container's invariants, both as the fixtures see them and as its own report does.
void ExpectSound(const CMeshUV& mesh)
{
  ExpectConsistent(mesh);
  EXPECT_EQ(mesh.InvariantTest(), "");
}

// The edge joining the grid points (i0, j0) and (i1, j1) of a QuadGrid(nx, ny).
unsigned int GridEdge(const CMeshUV& mesh, unsigned int nx, unsigned int i0, unsigned int j0, unsigned int i1,
                      unsigned int j1)
{
  const unsigned int edgeID = mesh.FindEdgeID(j0 * (nx + 1) + i0, j1 * (nx + 1) + i1);
  EXPECT_NE(edgeID, NO_PRIM_ID);
  return edgeID;
}

// The 8 edges around the inner 2 x 2 block of a 4 x 4 grid, in loop order.
std::vector<unsigned int> InnerLoop(const CMeshUV& mesh)
{
  const unsigned int ring[9][2] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {1, 1}};
  std::vector<unsigned int> loop;
  for (unsigned int k = 0; k < 8; ++k)
    loop.push_back(GridEdge(mesh, 4, ring[k][0], ring[k][1], ring[k + 1][0], ring[k + 1][1]));
  return loop;
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned int Occurrences(const std::string& text, const std::string& part)
{
  unsigned int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}

// --- removal

TEST(CMeshUVEdit, DelVertMovesTheLastVertexIntoTheSlot)
{
  // Point 0 is used by no polygon; the quad uses points 1 to 4.
  SFaceList input;
  input.points = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  input.polys = {{1, 2, 3, 4}};
  CMeshUV mesh;
  Build(mesh, input);

  try {
    mesh.DelVert(1);
    FAIL() << "a vertex with edges was removed";
  } catch (const CCodeEx& e) {
    EXPECT_NE(std::string(e.what()).find("The vertex is still connected to an edge"), std::string::npos);
  }
  EXPECT_EQ(mesh.GetVertsNB(), 5u);

  const std::set<unsigned int> edgesOfLast(mesh.GetVert(4).GetEdgeIDs().begin(), mesh.GetVert(4).GetEdgeIDs().end());
  mesh.DelVert(0);
  ASSERT_EQ(mesh.GetVertsNB(), 4u);
  EXPECT_EQ(mesh.GetVert(0).Get3D(), CVector3(0, 1, 0));
  EXPECT_EQ(std::set<unsigned int>(mesh.GetVert(0).GetEdgeIDs().begin(), mesh.GetVert(0).GetEdgeIDs().end()),
            edgesOfLast);
  for (const unsigned int edgeID : edgesOfLast)
    EXPECT_TRUE(mesh.GetEdge(edgeID).GetVertID(0) == 0 || mesh.GetEdge(edgeID).GetVertID(1) == 0);
  // The corners that the triangles and the polygon had cached follow the rename.
  EXPECT_EQ(mesh.GetPoly(0).GetVertID(3), 0u);
  ExpectSound(mesh);

  // Removing the last vertex just shortens the array.
  const unsigned int extra = mesh.PushVert(CVector3(5, 5, 5));
  mesh.DelVert(extra);
  EXPECT_EQ(mesh.GetVertsNB(), 4u);
  ExpectSound(mesh);
}

TEST(CMeshUVEdit, DelEdgeOfAMiddleEdgeRewritesEveryReferenceToTheMovedOne)
{
  const SFaceList grid = QuadGrid(2, 2);
  CMeshUV mesh;
  for (const CVector3& p : grid.points)
    mesh.PushVert(p);
  // Edge 0 joins two far corners and holds no triangle.
  ASSERT_EQ(mesh.PushEdge(0, 8, 0), 0u);
  for (const auto& poly : grid.polys) {
    CMVector<2u, unsigned int> tris;
    CMVector<6u, unsigned int> edges;
    ASSERT_NE(mesh.PushPoly(Loop(poly), 0, true, tris, edges), NO_PRIM_ID);
  }
  mesh.Upgrade();
  // A cut appends the sister of the middle edge last: it has a triangle, a polygon side, two vertex
  // lists and a sister to rewrite.
  const unsigned int cutEdge = GridEdge(mesh, 2, 1, 0, 1, 1);
  mesh.Cut({cutEdge});
  const unsigned int last = mesh.GetEdgesNB() - 1;
  ASSERT_EQ(mesh.GetEdge(last).GetSisterEdgeID(), cutEdge);
  const unsigned int lastTri = mesh.GetEdge(last).GetTriID(0);
  const unsigned int lastPoly = mesh.GetTri(lastTri).GetPolyID();
  const unsigned int a = mesh.GetEdge(last).GetVertID(0);
  const unsigned int b = mesh.GetEdge(last).GetVertID(1);

  try {
    mesh.DelEdge(cutEdge, false);
    FAIL() << "an edge with a triangle was removed";
  } catch (const CCodeEx& e) {
    EXPECT_NE(std::string(e.what()).find("the edge is still connected to some triangles"), std::string::npos);
  }

  const unsigned int vertsBefore = mesh.GetVertsNB();
  EXPECT_EQ(mesh.DelEdge(0, false), last);
  ASSERT_EQ(mesh.GetEdgesNB(), last);
  EXPECT_EQ(mesh.GetVertsNB(), vertsBefore);
  EXPECT_EQ(mesh.GetEdge(0).GetID(), 0u);
  EXPECT_TRUE(mesh.GetEdge(0).HasVertexes(a, b));
  EXPECT_GE(mesh.GetTri(lastTri).GetEdgeCtdID(0), 0);
  EXPECT_GE(mesh.GetPoly(lastPoly).FindEdgeCtdID(0), 0);
  for (const unsigned int vertexID : {a, b}) {
    EXPECT_TRUE(mesh.GetVert(vertexID).GetEdgeIDs().Contains(0));
    EXPECT_FALSE(mesh.GetVert(vertexID).GetEdgeIDs().Contains(last));
  }
  EXPECT_EQ(mesh.GetEdge(cutEdge).GetSisterEdgeID(), 0u);
  EXPECT_EQ(mesh.GetEdge(0).GetSisterEdgeID(), cutEdge);
  ExpectSound(mesh);
}

TEST(CMeshUVEdit, DelEdgeOfTheLastEdgeAndOfAnEdgeWithASister)
{
  CMeshUV mesh;
  Build(mesh, QuadStrip(2));
  const unsigned int verts = mesh.GetVertsNB();
  const unsigned int border = mesh.FindEdgeID(0, 2);
  // A free edge that names a border edge as its sister, and two free vertices joined by another.
  const unsigned int free = mesh.PushEdge(0, 3, 0);
  mesh.GetEdge(free).SetSisterEdgeID(border);
  mesh.GetEdge(border).SetSisterEdgeID(free);
  const unsigned int p = mesh.PushVert(CVector3(7, 0, 0));
  const unsigned int q = mesh.PushVert(CVector3(8, 0, 0));
  const unsigned int loose = mesh.PushEdge(p, q, 0);

  // The last edge goes without moving anything; its ends go with it when asked.
  EXPECT_EQ(mesh.DelEdge(loose, true), NO_PRIM_ID);
  EXPECT_EQ(mesh.GetVertsNB(), verts);
  EXPECT_EQ(mesh.DelEdge(free, true), NO_PRIM_ID);
  EXPECT_EQ(mesh.GetEdge(border).GetSisterEdgeID(), NO_PRIM_ID);
  // Vertices 0 and 3 still have other edges.
  EXPECT_EQ(mesh.GetVertsNB(), verts);
  ExpectSound(mesh);
}

TEST(CMeshUVEdit, DelTriKeepsEdgesAndVertexListsConsistent)
{
  // A triangle soup without polygons, so that only the triangle arrays are at stake.
  const SFaceList fan = Fan(6, true);
  for (unsigned int victim = 0; victim < 6; ++victim) {
    SCOPED_TRACE("triangle " + std::to_string(victim));
    CMeshUV mesh;
    for (const CVector3& p : fan.points)
      mesh.PushVert(p);
    std::vector<unsigned int> spokes;
    for (unsigned int i = 1; i <= 6; ++i)
      spokes.push_back(mesh.PushEdge(0, i, 0));
    for (unsigned int i = 0; i < 6; ++i) {
      const unsigned int rim = mesh.PushEdge(1 + i, 1 + (i + 1) % 6, 0);
      mesh.PushTri(spokes[i], rim, spokes[(i + 1) % 6], NO_PRIM_ID, 0, true);
    }
    mesh.Upgrade();

    const unsigned int moved = mesh.DelTri(victim, true, true);
    EXPECT_EQ(moved, victim == 5 ? NO_PRIM_ID : 5u);
    EXPECT_EQ(mesh.GetTrisNB(), 5u);
    // Only the rim edge was left without a triangle.
    EXPECT_EQ(mesh.GetEdgesNB(), 11u);
    EXPECT_EQ(mesh.GetVertsNB(), 7u);
    ExpectConsistent(mesh);
    // Every vertex still lists exactly the triangles around it.
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      for (const unsigned int t : mesh.GetVert(v).GetTriIDs()) {
        ASSERT_LT(t, mesh.GetTrisNB());
        EXPECT_GE(mesh.GetTri(t).VertLocID(v), 0);
      }
    EXPECT_EQ(mesh.GetVert(0).GetTriIDs().size(), 5u);
  }
}

TEST(CMeshUVEdit, DelPolyLeavesTheMeshOfTheOtherPolygons)
{
  // Removing each polygon of a strip, including the last ones whose triangles end the array, must
  // give the mesh built from the remaining polygons alone.
  const SFaceList strip = QuadStrip(3);
  for (unsigned int victim = 0; victim < 3; ++victim) {
    SCOPED_TRACE("polygon " + std::to_string(victim));
    CMeshUV mesh;
    Build(mesh, strip);
    mesh.DelPoly(victim);

    SFaceList rest = strip;
    rest.polys.erase(rest.polys.begin() + victim);
    CMeshUV expected;
    Build(expected, rest);
    const unsigned int unused = victim == 0 || victim == 2 ? 2u : 0u;
    EXPECT_EQ(mesh.GetVertsNB(), expected.GetVertsNB() - unused);
    EXPECT_EQ(mesh.GetEdgesNB(), expected.GetEdgesNB());
    EXPECT_EQ(mesh.GetTrisNB(), expected.GetTrisNB());
    EXPECT_EQ(mesh.GetPolysNB(), 2u);
    EXPECT_EQ(EulerCharacteristic(mesh), EulerCharacteristic(expected) - int(unused));
    ExpectSound(mesh);
  }
}

TEST(CMeshUVEdit, DelPolyOfAPentagonWhoseTrianglesAreLast)
{
  SFaceList input;
  input.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2.5, 0.5, 0}, {2, 1, 0}};
  input.polys = {{0, 1, 2, 3}, {1, 4, 5, 6, 2}};
  CMeshUV mesh;
  Build(mesh, input);
  mesh.DelPoly(1);
  EXPECT_EQ(mesh.GetTrisNB(), 2u);
  EXPECT_EQ(mesh.GetEdgesNB(), 5u);
  EXPECT_EQ(mesh.GetVertsNB(), 4u);
  ExpectSound(mesh);
}

// --- seams

TEST(CMeshUVEdit, CutOfOneInteriorEdgeMakesASisterButSplitsNoVertex)
{
  CMeshUV mesh;
  Build(mesh, QuadGrid(3, 3));
  const unsigned int verts = mesh.GetVertsNB();
  const unsigned int edges = mesh.GetEdgesNB();
  const unsigned int edgeID = GridEdge(mesh, 3, 1, 1, 2, 1);
  mesh.Cut({edgeID});
  EXPECT_EQ(mesh.GetVertsNB(), verts);
  ASSERT_EQ(mesh.GetEdgesNB(), edges + 1);
  const unsigned int sister = mesh.GetEdge(edgeID).GetSisterEdgeID();
  EXPECT_EQ(sister, edges);
  EXPECT_EQ(mesh.GetEdge(sister).GetSisterEdgeID(), edgeID);
  EXPECT_EQ(mesh.GetEdge(edgeID).GetTrisNB(), 1u);
  EXPECT_EQ(mesh.GetEdge(sister).GetTrisNB(), 1u);
  EXPECT_TRUE(mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_FRONTIER));
  // Two edges on the same two vertices with one triangle each are a seam, not an error.
  ExpectSound(mesh);
  EXPECT_EQ(PiecesNB(mesh), 1u);
}

TEST(CMeshUVEdit, CutIgnoresBordersAndDiagonals)
{
  CMeshUV mesh;
  Build(mesh, QuadGrid(2, 2));
  unsigned int diagonal = NO_PRIM_ID;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      diagonal = e;
  ASSERT_NE(diagonal, NO_PRIM_ID);
  const unsigned int border = GridEdge(mesh, 2, 0, 0, 1, 0);
  const unsigned int edges = mesh.GetEdgesNB();
  mesh.Cut({border, diagonal});
  EXPECT_EQ(mesh.GetEdgesNB(), edges);
  EXPECT_EQ(mesh.GetEdge(border).GetSisterEdgeID(), NO_PRIM_ID);
  ExpectSound(mesh);
}

TEST(CMeshUVEdit, CutOfAClosedLoopSeparatesTwoPieces)
{
  CMeshUV mesh;
  Build(mesh, QuadGrid(4, 4));
  ASSERT_EQ(EulerCharacteristic(mesh), 1);
  const unsigned int verts = mesh.GetVertsNB();
  const unsigned int edges = mesh.GetEdgesNB();
  const std::vector<unsigned int> loop = InnerLoop(mesh);

  mesh.Cut(loop);
  EXPECT_EQ(mesh.GetVertsNB(), verts + 8);
  EXPECT_EQ(mesh.GetEdgesNB(), edges + 8);
  // A disc and an annulus.
  EXPECT_EQ(EulerCharacteristic(mesh), 1);
  EXPECT_EQ(PiecesNB(mesh), 2u);
  for (const unsigned int edgeID : loop) {
    const unsigned int sister = mesh.GetEdge(edgeID).GetSisterEdgeID();
    ASSERT_NE(sister, NO_PRIM_ID);
    EXPECT_EQ(mesh.GetEdge(sister).GetSisterEdgeID(), edgeID);
    // The two sides share no vertex but lie at the same places.
    for (unsigned int k = 0; k < 2; ++k) {
      const unsigned int own = mesh.GetEdge(edgeID).GetVertID(k);
      EXPECT_NE(own, mesh.GetEdge(sister).GetVertID(0));
      EXPECT_NE(own, mesh.GetEdge(sister).GetVertID(1));
      EXPECT_EQ(mesh.GetVert(own).Get3D(), mesh.GetVert(mesh.GetEdge(sister).GetVertID(k)).Get3D());
    }
  }
  ExpectSound(mesh);
}

TEST(CMeshUVEdit, CutRefusesABrokenSideBeforeChangingAnything)
{
  struct SCase
  {
    const char* name;
    bool breakTriangle;
    const char* message;
  };
  const SCase cases[] = {{"triangle", true, "TalvoUV couldn't modify mesh topology (t-error)"},
                         {"polygon", false, "TalvoUV couldn't modify mesh topology (p-error)"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    Build(mesh, QuadStrip(3));
    const unsigned int good = mesh.FindEdgeID(2, 3);
    const unsigned int bad = mesh.FindEdgeID(4, 5);
    const unsigned int other = mesh.FindEdgeID(0, 1);
    CTriUV& second = mesh.GetTri(mesh.GetEdge(bad).GetTriID(1));
    if (c.breakTriangle)
      second.TransferEdgeID(unsigned(second.GetEdgeCtdID(bad)), other);
    else
      mesh.GetPoly(second.GetPolyID()).ReplaceEdgeID(bad, other);
    const unsigned int edges = mesh.GetEdgesNB();
    try {
      mesh.Cut({good, bad});
      FAIL() << "no error";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(mesh.GetEdgesNB(), edges);
    EXPECT_EQ(mesh.GetEdge(good).GetTrisNB(), 2u);
    EXPECT_EQ(mesh.GetEdge(good).GetSisterEdgeID(), NO_PRIM_ID);
  }
}

TEST(CMeshUVEdit, WeldOfACutLoopRestoresTheMesh)
{
  // Welding the first k pairs of the cut loop, listing either side of each pair or both.
  struct SCase
  {
    unsigned int pairs;
    int listed; // 0: the original edges, 1: their sisters, 2: both
    unsigned int verts, edges;
    int euler;
    unsigned int pieces;
  };
  const SCase cases[] = {{0, 0, 33, 64, 1, 2}, {1, 0, 31, 63, 0, 1}, {4, 1, 28, 60, 0, 1},
                         {7, 0, 25, 57, 0, 1}, {8, 0, 25, 56, 1, 1}, {8, 1, 25, 56, 1, 1},
                         {8, 2, 25, 56, 1, 1}};
  const SFaceList grid = QuadGrid(4, 4);
  for (const SCase& c : cases) {
    SCOPED_TRACE("pairs " + std::to_string(c.pairs) + " listed " + std::to_string(c.listed));
    CMeshUV mesh;
    Build(mesh, grid);
    const std::vector<unsigned int> loop = InnerLoop(mesh);
    mesh.Cut(loop);
    std::vector<unsigned int> weld;
    for (unsigned int k = 0; k < c.pairs; ++k) {
      if (c.listed != 1)
        weld.push_back(loop[k]);
      if (c.listed != 0)
        weld.push_back(mesh.GetEdge(loop[k]).GetSisterEdgeID());
    }
    mesh.Weld(weld);
    EXPECT_EQ(mesh.GetVertsNB(), c.verts);
    EXPECT_EQ(mesh.GetEdgesNB(), c.edges);
    EXPECT_EQ(EulerCharacteristic(mesh), c.euler);
    EXPECT_EQ(PiecesNB(mesh), c.pieces);
    unsigned int sisters = 0;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
      EXPECT_FALSE(mesh.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_WELD_MARK));
      sisters += mesh.GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID ? 1 : 0;
    }
    EXPECT_EQ(sisters, 2 * (8 - c.pairs));
    ExpectConsistent(mesh);
    if (c.pairs == 8) {
      EXPECT_EQ(mesh.InvariantTest(), "");
      // Every grid point is there once, at its place.
      std::set<std::pair<double, double>> places;
      for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
        places.insert({mesh.GetVert(v).Get3D().x, mesh.GetVert(v).Get3D().y});
      EXPECT_EQ(places.size(), 25u);
    }
  }
}

// Every record of two meshes, field by field.
void ExpectSameRecords(const CMeshUV& a, const CMeshUV& b)
{
  ASSERT_EQ(a.GetVertsNB(), b.GetVertsNB());
  ASSERT_EQ(a.GetEdgesNB(), b.GetEdgesNB());
  ASSERT_EQ(a.GetTrisNB(), b.GetTrisNB());
  ASSERT_EQ(a.GetPolysNB(), b.GetPolysNB());
  for (unsigned int v = 0; v < a.GetVertsNB(); ++v) {
    EXPECT_EQ(a.GetVert(v).Get3D(), b.GetVert(v).Get3D()) << "vertex " << v;
    EXPECT_EQ(a.GetVert(v).GetProperties(), b.GetVert(v).GetProperties()) << "vertex " << v;
    EXPECT_TRUE(a.GetVert(v).GetEdgeIDs() == b.GetVert(v).GetEdgeIDs()) << "vertex " << v;
  }
  for (unsigned int e = 0; e < a.GetEdgesNB(); ++e) {
    const CEdgeUV& x = a.GetEdge(e);
    const CEdgeUV& y = b.GetEdge(e);
    EXPECT_EQ(x.GetVertID(0), y.GetVertID(0)) << "edge " << e;
    EXPECT_EQ(x.GetVertID(1), y.GetVertID(1)) << "edge " << e;
    EXPECT_TRUE(x.GetTriIDs() == y.GetTriIDs()) << "edge " << e;
    EXPECT_EQ(x.GetSisterEdgeID(), y.GetSisterEdgeID()) << "edge " << e;
    EXPECT_EQ(x.GetProperties(), y.GetProperties()) << "edge " << e;
  }
  for (unsigned int t = 0; t < a.GetTrisNB(); ++t)
    for (unsigned int k = 0; k < 3; ++k)
      EXPECT_EQ(a.GetTri(t).GetEdgeID(k), b.GetTri(t).GetEdgeID(k)) << "triangle " << t;
  for (unsigned int p = 0; p < a.GetPolysNB(); ++p)
    EXPECT_TRUE(a.GetPoly(p).GetEdgeIDs() == b.GetPoly(p).GetEdgeIDs()) << "polygon " << p;
}

// On a mesh checked clean the weld removes only the sisters it empties, without scanning every
// edge: the same records, the same removals in the same order, as the scan of a mesh not checked.
TEST(CMeshUVEdit, WeldOfACheckedMeshEqualsTheWholeScan)
{
  struct SCase
  {
    const char* name;
    // The loop edges to weld, by position, and whether their sisters are listed too.
    std::vector<unsigned int> positions;
    bool sistersToo;
  };
  const SCase cases[] = {{"whole loop", {0, 1, 2, 3, 4, 5, 6, 7}, false},
                         {"whole loop, both sides and repeats", {7, 0, 3, 3, 5, 1, 2, 4, 6}, true},
                         {"a few pairs out of order", {5, 1, 6}, false},
                         {"one pair", {3}, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV checked;
    Build(checked, QuadGrid(4, 4));
    const std::vector<unsigned int> loop = InnerLoop(checked);
    checked.Cut(loop);
    checked.Upgrade();
    checked.CheckTopology(false);
    ASSERT_TRUE(checked.IsTopologyCheckedClean());
    CMeshUV scanned(checked);
    scanned.IncTopoVers();
    ASSERT_FALSE(scanned.IsTopologyCheckedClean());
    std::vector<unsigned int> weld;
    for (const unsigned int k : c.positions) {
      weld.push_back(loop[k]);
      if (c.sistersToo)
        weld.push_back(checked.GetEdge(loop[k]).GetSisterEdgeID());
    }
    std::vector<CMeshUV::SRemoval> checkedLog, scannedLog;
    checked.SetRemovalLog(&checkedLog);
    scanned.SetRemovalLog(&scannedLog);
    checked.Weld(weld);
    scanned.Weld(weld);
    checked.SetRemovalLog(nullptr);
    scanned.SetRemovalLog(nullptr);
    ASSERT_FALSE(scannedLog.empty());
    ASSERT_EQ(checkedLog.size(), scannedLog.size());
    for (std::size_t k = 0; k < scannedLog.size(); ++k) {
      EXPECT_EQ(checkedLog[k].kind, scannedLog[k].kind) << "removal " << k;
      EXPECT_EQ(checkedLog[k].id, scannedLog[k].id) << "removal " << k;
      EXPECT_EQ(checkedLog[k].movedFrom, scannedLog[k].movedFrom) << "removal " << k;
    }
    ExpectSameRecords(checked, scanned);
    ExpectConsistent(checked);
  }
}

TEST(CMeshUVEdit, VertexSplitGivesEachFanItsVertex)
{
  CMeshUV mesh;
  ASSERT_EQ(BuildMesh(mesh, BowTie()), 0u);
  mesh.VertexSplit({0, 1, 2, 3, 4});
  ASSERT_EQ(mesh.GetVertsNB(), 6u);
  EXPECT_EQ(mesh.GetVert(5).Get3D(), mesh.GetVert(0).Get3D());
  EXPECT_EQ(mesh.GetVert(0).GetEdgesNB(), 2u);
  EXPECT_EQ(mesh.GetVert(5).GetEdgesNB(), 2u);
  // The two triangles no longer share a corner.
  for (unsigned int k = 0; k < 3; ++k)
    EXPECT_LT(mesh.GetTri(1).VertLocID(mesh.GetTri(0).GetVertID(k)), 0);
  ExpectConsistent(mesh);

  // A vertex with one fan keeps all its edges.
  CMeshUV fan;
  Build(fan, Fan(5, false));
  fan.VertexSplit({0});
  EXPECT_EQ(fan.GetVertsNB(), 7u);
  ExpectSound(fan);
}

// --- edge collapse

TEST(CMeshUVEdit, CollapseEdgeInAQuadStrip)
{
  CMeshUV mesh;
  ASSERT_EQ(BuildMesh(mesh, QuadStrip(3)), 0u);
  const unsigned int tris = mesh.GetTrisNB();
  const unsigned int edgeID = mesh.FindEdgeID(2, 3);
  ASSERT_EQ(mesh.GetEdge(edgeID).GetTrisNB(), 2u);
  const CMVector<2u, unsigned int> removedTris = mesh.GetEdge(edgeID).GetTriIDs();

  EXPECT_TRUE(mesh.CollapseEdge(edgeID, 3, false));
  EXPECT_EQ(mesh.GetVert(3).GetID(), NO_PRIM_ID);
  EXPECT_EQ(mesh.GetEdge(edgeID).GetID(), NO_PRIM_ID);
  for (const unsigned int t : removedTris)
    EXPECT_EQ(mesh.GetTri(t).GetID(), NO_PRIM_ID);
  unsigned int liveTris = 0, deadEdges = 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    if (edge.GetID() == NO_PRIM_ID) {
      ++deadEdges;
      continue;
    }
    EXPECT_NE(edge.GetVertID(0), 3u);
    EXPECT_NE(edge.GetVertID(1), 3u);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      EXPECT_NE(edge.GetTri(k).GetID(), NO_PRIM_ID);
  }
  // The edge itself and the two sides that touched the removed vertex.
  EXPECT_EQ(deadEdges, 3u);
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    if (tri.GetID() == NO_PRIM_ID)
      continue;
    ++liveTris;
    for (unsigned int k = 0; k < 3; ++k) {
      EXPECT_NE(tri.GetEdge(k).GetID(), NO_PRIM_ID) << tri.GetStrInfos(1);
      EXPECT_TRUE(tri.GetEdge(k).GetTriIDs().Contains(t));
    }
    EXPECT_NE(tri.VertLocID(2), 3);
  }
  EXPECT_EQ(liveTris, tris - 2);
  EXPECT_EQ(EulerCharacteristic(mesh), 1);
  EXPECT_EQ(mesh.GetVert(2).GetEdgesNB(), 4u);

  // The debug file keeps a "v" line for the removed vertex and no "f" line for dead triangles.
  const std::string path = testing::TempDir() + "collapse_dump.obj";
  mesh.ExportTriangulatedInOBJ(path);
  const std::string text = ReadFile(path);
  std::remove(path.c_str());
  EXPECT_EQ(Occurrences(text, "\nv ") + (text.rfind("v ", 0) == 0 ? 1 : 0), mesh.GetVertsNB());
  EXPECT_EQ(Occurrences(text, "\nf "), liveTris);
  EXPECT_EQ(Occurrences(text, "4/4"), 0u);
}

// Past the link condition (a skeleton reduction): the collapsed edge r-k has a parallel edge,
// whose two triangles reach w through three parallel sides; once r is renamed k that edge joins k
// to itself and is collapsed in turn, one triangle's kept side being the other's removed side. A
// triangle beyond, on one of those sides, must end on the side that stays, whichever of the two
// triangles the parallel edge lists first (one order used to leave it on a removed edge).
TEST(CMeshUVEdit, CollapseThroughAParallelEdgeKeepsTrianglesOnLiveSides)
{
  for (const bool secondFirst : {false, true}) {
    SCOPED_TRACE(secondFirst);
    CMeshUV mesh;
    const unsigned int r = mesh.PushVert(CVector3(0, 0, 0)), k = mesh.PushVert(CVector3(1, 0, 0));
    const unsigned int w = mesh.PushVert(CVector3(0.5, 1, 0)), x = mesh.PushVert(CVector3(-0.5, 1, 0));
    const unsigned int y = mesh.PushVert(CVector3(0.5, -1, 0));
    const unsigned int collapsed = mesh.PushEdge(r, k, 0), parallel = mesh.PushEdge(r, k, 0);
    const unsigned int kw = mesh.PushEdge(k, w, 0), rw = mesh.PushEdge(r, w, 0), rw2 = mesh.PushEdge(r, w, 0);
    const unsigned int rx = mesh.PushEdge(r, x, 0), xw = mesh.PushEdge(x, w, 0);
    const unsigned int ky = mesh.PushEdge(k, y, 0), yr = mesh.PushEdge(y, r, 0);
    mesh.PushTri(collapsed, ky, yr, NO_PRIM_ID, 0, false);
    const auto first = [&] { mesh.PushTri(kw, rw, parallel, NO_PRIM_ID, 0, false); };
    const auto second = [&] { mesh.PushTri(parallel, rw2, kw, NO_PRIM_ID, 0, false); };
    if (secondFirst) {
      second();
      first();
    } else {
      first();
      second();
    }
    const unsigned int beyond = mesh.PushTri(rx, xw, rw2, NO_PRIM_ID, 0, false);

    ASSERT_NO_THROW(mesh.CollapseEdge(collapsed, r, false));
    EXPECT_EQ(mesh.GetVert(r).GetID(), NO_PRIM_ID);
    unsigned int liveTris = 0;
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
      const CTriUV& tri = mesh.GetTri(t);
      if (tri.GetID() == NO_PRIM_ID)
        continue;
      ++liveTris;
      std::set<unsigned int> sides;
      for (unsigned int s = 0; s < 3; ++s) {
        const unsigned int side = tri.GetEdgeID(s);
        sides.insert(side);
        EXPECT_NE(mesh.GetEdge(side).GetID(), NO_PRIM_ID) << side;
        EXPECT_TRUE(mesh.GetEdge(side).GetTriIDs().Contains(t)) << side;
      }
      EXPECT_EQ(sides.size(), 3u);
    }
    EXPECT_EQ(liveTris, 1u);
    EXPECT_NE(mesh.GetTri(beyond).GetID(), NO_PRIM_ID);
    // The three sides to w are one edge now, from k.
    unsigned int toW = 0;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
      const CEdgeUV& edge = mesh.GetEdge(e);
      if (edge.GetID() == NO_PRIM_ID)
        continue;
      EXPECT_NE(edge.GetVertID(0), r);
      EXPECT_NE(edge.GetVertID(1), r);
      toW += (edge.GetVertID(0) == w) != (edge.GetVertID(1) == w) && (edge.GetVertID(0) == k || edge.GetVertID(1) == k);
    }
    EXPECT_EQ(toW, 1u);
  }
}

TEST(CMeshUVEdit, CollapseEdgeRefusesBadArguments)
{
  CMeshUV mesh;
  ASSERT_EQ(BuildMesh(mesh, QuadStrip(2)), 0u);
  const unsigned int edgeID = mesh.FindEdgeID(2, 3);
  const unsigned int edges = mesh.GetEdgesNB();
  try {
    mesh.CollapseEdge(edgeID, 0, false);
    FAIL() << "no error";
  } catch (const CCodeEx& e) {
    EXPECT_NE(std::string(e.what()).find("The edge to collapse is not connected to the vertex to remove."),
              std::string::npos);
  }
  EXPECT_EQ(mesh.GetEdge(edgeID).GetTrisNB(), 2u);
  mesh.UnRefEdge(edgeID);
  EXPECT_EQ(mesh.GetEdgesNB(), edges);
  EXPECT_THROW(mesh.CollapseEdge(edgeID, 3, false), CCodeEx);
}

// --- selection steps

TEST(CMeshUVEdit, SelectionGrowAndUnGrow)
{
  auto selectAll = [](CMeshUV& mesh) {
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      mesh.GetTri(t).SetProperty(CTriUV::PROPERTY_SELECTED);
  };
  // A closed surface has no rim.
  CMeshUV torus;
  Build(torus, Torus(6, 4));
  selectAll(torus);
  EXPECT_TRUE(torus.PolySelectionUnGrow().empty());
  EXPECT_TRUE(torus.PolySelectionGrow().empty());

  // An open one has its border triangles as rim.
  CMeshUV grid;
  Build(grid, QuadGrid(3, 3));
  selectAll(grid);
  std::set<unsigned int> bordered;
  for (unsigned int t = 0; t < grid.GetTrisNB(); ++t)
    for (unsigned int k = 0; k < 3; ++k)
      if (grid.GetTri(t).GetEdge(k).GetTrisNB() == 1)
        bordered.insert(t);
  const std::vector<unsigned int> rim = grid.PolySelectionUnGrow();
  EXPECT_EQ(std::set<unsigned int>(rim.begin(), rim.end()), bordered);
  EXPECT_EQ(rim.size(), bordered.size());

  // One selected triangle in the middle: grow gives the triangles sharing one of its corners, and it
  // is its own rim; a hidden neighbour does not count.
  for (unsigned int t = 0; t < grid.GetTrisNB(); ++t)
    grid.GetTri(t).UnSetProperty(CTriUV::PROPERTY_SELECTED);
  const unsigned int centre = grid.GetEdge(GridEdge(grid, 3, 1, 1, 2, 1)).GetTriID(1);
  grid.GetTri(centre).SetProperty(CTriUV::PROPERTY_SELECTED);
  std::set<unsigned int> around;
  for (unsigned int t = 0; t < grid.GetTrisNB(); ++t)
    for (unsigned int k = 0; k < 3; ++k)
      if (t != centre && grid.GetTri(t).VertLocID(grid.GetTri(centre).GetVertID(k)) >= 0)
        around.insert(t);
  const std::vector<unsigned int> grown = grid.PolySelectionGrow();
  EXPECT_EQ(std::set<unsigned int>(grown.begin(), grown.end()), around);
  EXPECT_EQ(grid.PolySelectionUnGrow(), std::vector<unsigned int>{centre});
  for (unsigned int k = 0; k < 3; ++k)
    grid.GetTri(centre).GetTri(k)->UnSetProperty(CTriUV::PROPERTY_VISIBLE);
  EXPECT_TRUE(grid.PolySelectionUnGrow().empty());
}

// --- checks and diagnostics

TEST(CMeshUVCheck, CleanMeshesPassEveryCheck)
{
  const std::pair<const char*, SFaceList> cases[] = {
    {"cube", Cube()}, {"torus", Torus(5, 4)}, {"grid", QuadGrid(3, 2)}, {"tetrahedron", Tetrahedron()}};
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    CMeshUV mesh;
    Build(mesh, input);
    mesh.CheckTopology(false);
    mesh.CheckTopology(true);
    EXPECT_TRUE(mesh.GetErrors().Empty()) << mesh.GetErrors().Msg();
    EXPECT_EQ(mesh.InvariantTest(), "");
  }
}

TEST(CMeshUVCheck, CheckTopologyRecordsEachFaultOnce)
{
  struct SCase
  {
    const char* name;
    SFaceList input;
    bool fixOrientation;
    void (*spoil)(CMeshUV&);
    bool checkVertices;
    CTopoError::TOPO_ERRORS kind;
    const char* text;
    unsigned int records; // of that kind
  };
  const SCase cases[] = {
    {"lonely vertex, vertices unchecked", Cube(), true, [](CMeshUV& m) { m.PushVert(CVector3(5, 5, 5)); }, false,
     CTopoError::TOPO_VERTEX_UNCONNECTED, "", 0},
    {"lonely vertex", Cube(), true, [](CMeshUV& m) { m.PushVert(CVector3(5, 5, 5)); }, true,
     CTopoError::TOPO_VERTEX_UNCONNECTED, "The vertex is not connected to any edges ", 1},
    {"lonely vertex has no triangle either", Cube(), true, [](CMeshUV& m) { m.PushVert(CVector3(5, 5, 5)); }, true,
     CTopoError::TOPO_VERTEX_UNCONNECTED, "The vertex is not connected to any triangles ", 1},
    {"triangle lists not filled", Cube(), true,
     [](CMeshUV& m) {
       for (unsigned int v = 0; v < m.GetVertsNB(); ++v)
         m.GetVert(v).ClearTris();
     },
     true, CTopoError::TOPO_VERTEX_UNCONNECTED, "The vertex is not connected to any triangles ", 8},
    {"vertex listing a far edge", Cube(), true, [](CMeshUV& m) { m.GetVert(0).RefEdge(m.FindEdgeID(6, 7), false); },
     true, CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR V1) ", 1},
    {"vertex listing a far triangle", Cube(), true,
     [](CMeshUV& m) { m.GetVert(0).SetTriIDs().push_back(m.GetEdge(m.FindEdgeID(6, 7)).GetTriID(0)); }, true,
     CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR V2) ", 1},
    {"edge without triangle", Cube(), true, [](CMeshUV& m) { m.PushEdge(0, 7, 0); }, true,
     CTopoError::TOPO_EDGE_NO_POLY, "The edge is not connected to any polygons", 1},
    {"border bit missing", QuadStrip(2), true,
     [](CMeshUV& m) { m.GetEdge(m.FindEdgeID(0, 1)).UnSetProperty(CEdgeUV::PROPERTY_FRONTIER); }, false,
     CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR E1)", 1},
    {"three triangles on an edge", DuplicateEdge(), true, [](CMeshUV&) {}, false, CTopoError::TOPO_EDGE_MANY_POLYS,
     "The edge is connected to more than two polygons", 1},
    {"opposite windings", AlternatingQuadStrip(2), false, [](CMeshUV&) {}, false, CTopoError::TOPO_EDGE_ORIENTATION,
     "The 2 polygons connected to the edge have different orientation", 1},
    {"triangle sides not closing", Cube(), true,
     [](CMeshUV& m) { m.GetTri(0).TransferEdgeID(0, m.FindEdgeID(4, 5)); }, false, CTopoError::TOPO_INTERNAL,
     "Something goes wrong with mesh topology (ERROR T1)", 1},
    {"two loop sides without the polygon's triangles", Cube(), true,
     [](CMeshUV& m) {
       // Parallel edges on the same corners: the loop still closes but its triangles are elsewhere.
       for (unsigned int k = 0; k < 2; ++k) {
         const unsigned int side = m.GetPoly(0).GetEdgeID(k);
         m.GetPoly(0).SetEdgeID(k) = m.PushEdge(m.GetEdge(side).GetVertID(0), m.GetEdge(side).GetVertID(1), 0);
       }
     },
     false, CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR P2) ", 1},
    {"loop not closing", Cube(), true, [](CMeshUV& m) { m.GetPoly(0).SetEdgeID(0) = m.FindEdgeID(4, 5); }, false,
     CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR P1) ", 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    BuildMesh(mesh, c.input, c.fixOrientation);
    // The fans cannot be sorted around a non-manifold or misoriented edge.
    if (c.kind != CTopoError::TOPO_EDGE_MANY_POLYS && c.kind != CTopoError::TOPO_EDGE_ORIENTATION)
      mesh.Upgrade();
    c.spoil(mesh);
    mesh.CheckTopology(c.checkVertices);
    const CTopoErrors& errors = mesh.GetErrors();
    unsigned int matching = 0;
    for (std::size_t i = 0; i < errors.ErrorsNB(); ++i) {
      const CTopoError& error = errors.GetError(i);
      EXPECT_TRUE(error.IsFatal());
      if (error.GetType() != c.kind || error.GetString("CustomMsg") != c.text)
        continue;
      ++matching;
      const int primType = error.GetInt("PrimType");
      if (c.kind == CTopoError::TOPO_EDGE_NO_POLY) {
        EXPECT_EQ(error.GetVertIDs(), (std::vector<int>{0, 7}));
      } else if (std::string(c.text).find("(ERROR P") != std::string::npos) {
        EXPECT_EQ(primType, int(PRIMTYPE_POLY));
        EXPECT_EQ(error.GetVertIDsSize(), 0u);
      } else if (std::string(c.text).find("(ERROR T1)") != std::string::npos) {
        EXPECT_EQ(error.GetVertIDsSize(), 3u);
      }
    }
    EXPECT_EQ(matching, c.records) << errors.Msg();
  }
}

TEST(CMeshUVCheck, InvariantReportBlocks)
{
  // A non-manifold edge is a warning.
  CMeshUV book;
  ASSERT_EQ(BuildMesh(book, DuplicateEdge()), 0u);
  const unsigned int spine = book.FindEdgeID(0, 1);
  const std::string bookReport = book.InvariantTest();
  EXPECT_NE(bookReport.find("<WARNING> Non manifold edge \n" + book.GetEdge(spine).GetStrInfos(2) + "\n</WARNING>\n"),
            std::string::npos)
    << bookReport;
  EXPECT_EQ(bookReport.find("Two edge share"), std::string::npos);

  // The same three triangles shared out on two parallel edges: reported once from each edge.
  const unsigned int parallel = book.PushEdge(0, 1, 0);
  const unsigned int moved = book.GetEdge(spine).GetTriID(2);
  book.GetTri(moved).ReplaceEdgeID(spine, parallel);
  book.GetEdge(spine).UnRefTri(moved);
  book.GetEdge(parallel).RefTri(moved, false);
  const std::string pairs = book.InvariantTest();
  EXPECT_EQ(Occurrences(pairs, "<ERROR> Two edge share the same pair of vertices, and have more than 2 triangles "
                               "connected in total.\n"),
            2u);
  EXPECT_EQ(Occurrences(pairs, "<WARNING>"), 0u);

  // A sister that does not name the edge back, and a triangle whose sides do not close.
  CMeshUV mesh;
  Build(mesh, Cube());
  mesh.GetEdge(0).SetSisterEdgeID(1);
  EXPECT_EQ(mesh.InvariantTest(), "<ERROR> GetEdge(edge.GetSisterEdgeID()).GetSisterEdgeID() != i\n" +
                                    mesh.GetEdge(0).GetStrInfos(2) + "\n\n</ERROR>\n");
  mesh.GetEdge(0).SetSisterEdgeID(NO_PRIM_ID);
  mesh.GetTri(0).TransferEdgeID(0, mesh.FindEdgeID(4, 5));
  const std::string broken = mesh.InvariantTest();
  EXPECT_NE(broken.find("<ERROR> CTriUV::EdgeIDs do not form a loop\n" + mesh.GetTri(0).GetStrInfos(1) + "\n"),
            std::string::npos)
    << broken;
  // The side it lost still lists it.
  EXPECT_NE(broken.find("<ERROR> CEdgeUV::TriIDs !<=> CTriUV::Edges\n"), std::string::npos);
}

TEST(CMeshUVCheck, ExportTriangulatedInOBJWritesTheTrianglesAndADump)
{
  CMeshUV mesh;
  Build(mesh, Tetrahedron());
  mesh.GetVert(1).SetUVW(0.5, 0.25, 0);
  const std::string path = testing::TempDir() + "tetra_dump.obj";
  mesh.ExportTriangulatedInOBJ(path);
  std::istringstream text(ReadFile(path));
  std::remove(path.c_str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 6 + 1 + 4);
  EXPECT_EQ(lines[0], "v 0 0 0");
  EXPECT_EQ(lines[1], "v 1 0 0");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[6], "vt 0.5 0.25 0");
  for (unsigned int t = 0; t < 4; ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    std::ostringstream face;
    face << "f";
    for (unsigned int k = 0; k < 3; ++k)
      face << ' ' << tri.GetVertID(k) + 1 << '/' << tri.GetVertID(k) + 1;
    EXPECT_EQ(lines[10 + t], face.str());
  }
  EXPECT_EQ(lines[15], "#" + mesh.GetVert(0).GetStrInfos(2));
  EXPECT_EQ(lines[20], "#" + mesh.GetEdge(0).GetStrInfos(2));
  EXPECT_EQ(lines.back(), "#" + mesh.GetTri(3).GetStrInfos(2));

  // A file that cannot be opened is skipped silently.
  EXPECT_NO_THROW(mesh.ExportTriangulatedInOBJ(testing::TempDir() + "no_such_dir/x.obj"));
}

// Following the removal log from the ids before an edit must lead every surviving vertex and edge
// to its slot after it (told apart by their 3D positions), and every removed one nowhere.
TEST(CMeshUVEdit, TheRemovalLogLeadsEveryKeptRecordToItsNewSlot)
{
  struct SCase
  {
    const char* name;
    std::function<void(CMeshUV&)> edit;
  };
  const SCase cases[] = {
    {"first polygon", [](CMeshUV& mesh) { mesh.DelPoly(0); }},
    {"middle polygon", [](CMeshUV& mesh) { mesh.DelPoly(5); }},
    {"last polygon", [](CMeshUV& mesh) { mesh.DelPoly(mesh.GetPolysNB() - 1); }},
    {"weld of a cut", [](CMeshUV& mesh) {
       mesh.Cut({GridEdge(mesh, 3, 1, 1, 2, 1)});
       mesh.Upgrade();
     }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshUV mesh;
    Build(mesh, QuadGrid(3, 3));
    std::vector<CMeshUV::SRemoval> log;
    // The weld case cuts first, unlogged, then welds with the log on.
    const bool weld = std::string(c.name) == "weld of a cut";
    if (weld)
      c.edit(mesh);
    std::vector<CVector3> vertsBefore;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      vertsBefore.push_back(mesh.GetVert(v).Get3D());
    std::vector<std::pair<CVector3, CVector3>> edgesBefore;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      edgesBefore.emplace_back(mesh.GetEdge(e).GetVert(0).Get3D(), mesh.GetEdge(e).GetVert(1).Get3D());
    mesh.SetRemovalLog(&log);
    if (weld)
      mesh.Weld({GridEdge(mesh, 3, 1, 1, 2, 1)});
    else
      c.edit(mesh);
    mesh.SetRemovalLog(nullptr);
    ASSERT_FALSE(log.empty());
    ExpectSound(mesh);
    // Slot contents replayed: slot -> id before the edit.
    std::vector<unsigned int> vertAt(vertsBefore.size());
    std::vector<unsigned int> edgeAt(edgesBefore.size());
    for (unsigned int k = 0; k < vertAt.size(); ++k)
      vertAt[k] = k;
    for (unsigned int k = 0; k < edgeAt.size(); ++k)
      edgeAt[k] = k;
    for (const CMeshUV::SRemoval& removal : log) {
      std::vector<unsigned int>* at =
        removal.kind == PRIMTYPE_VERT ? &vertAt : removal.kind == PRIMTYPE_EDGE ? &edgeAt : nullptr;
      if (at == nullptr)
        continue;
      ASSERT_LT(removal.id, at->size());
      if (removal.movedFrom != NO_PRIM_ID) {
        ASSERT_EQ(removal.movedFrom, at->size() - 1);
        (*at)[removal.id] = at->back();
      } else {
        ASSERT_EQ(removal.id, at->size() - 1);
      }
      at->pop_back();
    }
    ASSERT_EQ(vertAt.size(), mesh.GetVertsNB());
    ASSERT_EQ(edgeAt.size(), mesh.GetEdgesNB());
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      EXPECT_EQ(mesh.GetVert(v).Get3D(), vertsBefore[vertAt[v]]) << "vertex " << v;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
      const std::pair<CVector3, CVector3> ends(mesh.GetEdge(e).GetVert(0).Get3D(), mesh.GetEdge(e).GetVert(1).Get3D());
      EXPECT_TRUE(ends == edgesBefore[edgeAt[e]]) << "edge " << e;
    }
  }
}
