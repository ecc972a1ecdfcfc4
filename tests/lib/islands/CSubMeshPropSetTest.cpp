/*
 * Tests for connected groups of a mesh's triangles that can be used like islands. Nearly every
 * test builds a small mesh, gets a table of sets keyed "0", "1" and so on, and checks a set
 * against figures counted by hand or read from the mesh. Two numberings run through the code: ids
 * local to a set and ids of the whole mesh, so results are converted before they are compared.
 * Sets refer to their mesh and are listed in its registry while they live, so the mesh is declared
 * first and, as locals die in reverse order, outlives them. The later tests cover that registry,
 * copying and the order of destruction.
 */
#include "lib/islands/CSubMeshPropSet.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using NJIX::CBox3D;
using NJIX::CCodeEx;
using NJIX::CEdgeUV;
using NJIX::CEx;
using NJIX::CMultiMeshUV;
using NJIX::CMVector;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshPropSet;
using NJIX::CTriUV;
using NJIX::CVal;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

using IDs = std::vector<unsigned int>;
using IDSet = std::set<unsigned int>;

// An ASSERT in a helper leaves only the helper: if the build fails, the mesh is not upgraded, yet
// the calling test still runs on and may report further errors that stem from the first.
void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// An open square tube around the z axis: two rims of equal length (4 sides of length 2), exact.
F::SFaceList SquareTube()
{
  F::SFaceList out;
  // Both rims use these corners in the same order, so point i + 4 sits straight above point i.
  const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const double z : {0.0, 1.0})
    for (const auto& c : corners)
      out.points.emplace_back(c[0], c[1], z);
  // Each side joins two bottom points to the two above them, and the modulo closes the ring: i = 3
  // gives {3, 0, 4, 7}. No polygon covers z = 0 or z = 1, which leaves both rims open.
  for (unsigned int i = 0; i < 4; ++i)
    out.polys.push_back({i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i});
  return out;
}

// The one set made of the triangles (they must be connected).
CSubMeshPropSet& OnlySet(CRef& table)
{
  // Being an EXPECT, this does not stop the test when there are more sets; the caller then goes on
  // with the set under "0" alone.
  EXPECT_EQ(table->GetTable().Size(), 1u);
  return table->SetAs<CSubMeshPropSet>("0");
}

IDs AllTris(const CMultiMeshUV& mesh)
{
  IDs tris;
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    tris.push_back(t);
  return tris;
}

// Drops the order and the starting point of the loops, so two borders compare equal when they hold
// the same ids, wherever each walk began.
IDSet Flatten(const std::vector<IDs>& loops)
{
  IDSet all;
  for (const IDs& loop : loops)
    all.insert(loop.begin(), loop.end());
  return all;
}

// A set and an island number the same vertex differently, so their local lists can't be compared
// directly; mesh ids are the common ground.
IDSet GlobalVerts(const CSubMesh& set, const IDs& local)
{
  IDSet out;
  for (const unsigned int k : local)
    out.insert(set.GetVertGlobID(k));
  return out;
}

}

// --- lists, look-ups and membership

TEST(CSubMeshPropSetTest, LookUpsAnswerLocalIdsInsideAndMinusOneOutside)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(3, 1));
  // The left two quads: the right quad's elements are outside.
  IDs tris;
  for (const unsigned int p : {0u, 1u}) {
    IDs polyTris;
    mesh.GetPoly(p).GetTriIDs(polyTris);
    tris.insert(tris.end(), polyTris.begin(), polyTris.end());
  }
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  const CSubMeshPropSet& set = OnlySet(table);
  EXPECT_EQ(set.GetTrisNB(), 4u);
  EXPECT_EQ(set.GetPolysNB(), 2u);
  // The grid has 4 x 2 = 8 vertices; the two at the far right belong to the third quad alone,
  // which leaves 6.
  EXPECT_EQ(set.GetVertsNB(), 6u);
  // Seven sides and two diagonals.
  EXPECT_EQ(set.GetEdgesNB(), 9u);
  // A set is not one of the mesh's numbered islands, so it answers with the "no id" value.
  EXPECT_EQ(set.GetID(), NO_PRIM_ID);

  // One row per kind of element, so the same round trip runs for all four. The callables capture
  // the set by reference and are used only while it is alive.
  struct SKind
  {
    const char* name;
    unsigned int localNB;
    unsigned int meshNB;
    std::function<unsigned int(unsigned int)> globalOf;
    std::function<unsigned int(unsigned int)> localOf;
    std::function<bool(unsigned int)> holds;
  };
  const SKind kinds[] = {
    {"vertex", set.GetVertsNB(), mesh.GetVertsNB(), [&](unsigned int k) { return set.GetVertGlobID(k); },
     [&](unsigned int g) { return set.GetVertSubIDFromGlobID(g); }, [&](unsigned int g) { return set.IsVertIDOnSubMesh(g); }},
    {"edge", set.GetEdgesNB(), mesh.GetEdgesNB(), [&](unsigned int k) { return set.GetEdgeGlobID(k); },
     [&](unsigned int g) { return set.GetEdgeSubIDFromGlobID(g); }, [&](unsigned int g) { return set.IsEdgeIDOnSubMesh(g); }},
    {"triangle", set.GetTrisNB(), mesh.GetTrisNB(), [&](unsigned int k) { return set.GetTri(k).GetID(); },
     [&](unsigned int g) { return set.GetTriSubIDFromGlobID(g); }, [&](unsigned int g) { return set.IsTriIDOnSubMesh(g); }},
    {"polygon", set.GetPolysNB(), mesh.GetPolysNB(), [&](unsigned int k) { return set.GetPolyGlobID(k); },
     [&](unsigned int g) { return set.GetPolySubIDFromGlobID(g); }, [&](unsigned int g) { return set.IsPolyIDOnSubMesh(g); }},
  };
  for (const SKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    IDSet inside;
    for (unsigned int k = 0; k < kind.localNB; ++k) {
      const unsigned int g = kind.globalOf(k);
      inside.insert(g);
      EXPECT_EQ(kind.localOf(g), k);
      EXPECT_TRUE(kind.holds(g));
    }
    // The round trip alone would not catch too few distinct ids; a size equal to the local count
    // shows that no two local ids stand for the same mesh element.
    EXPECT_EQ(inside.size(), kind.localNB);
    // Covers the rest of the mesh ids. For edges, the grid has 10 sides and 3 diagonals, 13 in
    // all, so 4 of them must be reported as outside.
    for (unsigned int g = 0; g < kind.meshNB; ++g) {
      if (inside.count(g) != 0)
        continue;
      EXPECT_EQ(kind.localOf(g), NO_PRIM_ID) << g;
      EXPECT_FALSE(kind.holds(g)) << g;
    }
  }
  // The island's own code runs on the set's lists: the x range of the left two quads.
  const CBox3D box = set.GetBBox3D();
  EXPECT_DOUBLE_EQ(box.GetXMin(), 0.0);
  EXPECT_DOUBLE_EQ(box.GetXMax(), 2.0);
  EXPECT_EQ(set.CountPrims(NJIX::PRIMTYPE_TRI, CTriUV::PROPERTY_VISIBLE), 4u);
}

TEST(CSubMeshPropSetTest, CollectionsByPropertyListTheSetsOwnTriangles)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 2));
  const IDs tris = {0, 1, 2, 3};
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  CSubMeshPropSet& set = OnlySet(table);
  // The index is local to the set, whereas the list filled below holds mesh ids; that is why the
  // expected value goes through GetID().
  set.GetTri(1).SetProperty(CTriUV::PROPERTY_SELECTED);
  IDs selected;
  set.GetTriIDs(CTriUV::PROPERTY_SELECTED, selected, true);
  EXPECT_EQ(selected, IDs({set.GetTri(1).GetID()}));
  IDs all;
  // A property mask of 0 filters nothing out, so this returns every triangle of the set, and none
  // of the other four in the mesh.
  set.GetTriIDs(0, all, true);
  EXPECT_EQ(IDSet(all.begin(), all.end()), IDSet(tris.begin(), tris.end()));
}

TEST(CSubMeshPropSetTest, MeshSplitsTriangleSetsAndTheyAnswerThroughTheIslandInterface)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(4, 1));
  // Triangles of the first and last quads: two groups that share no edge.
  const std::unordered_set<unsigned int> tris = {0, 1, 6, 7};
  CRef table = mesh.SubMeshsFromTriProps(tris);
  ASSERT_EQ(table->GetTable().Size(), 2u);
  IDSet seen;
  for (const char* name : {"0", "1"}) {
    SCOPED_TRACE(name);
    // Through a base reference, as tasks hold islands and sets alike.
    const NJIX::CSubMesh& set = table->Get(name).GetAs<CSubMeshPropSet>();
    IDs ids;
    // Collecting both groups into one set and comparing it with the input shows that no triangle
    // was lost; two ids per group summing to four shows that none was handed out twice.
    set.GetTriIDs(0, ids, true);
    EXPECT_EQ(ids.size(), 2u);
    seen.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(seen, IDSet(tris.begin(), tris.end()));
}

TEST(CSubMeshPropSetTest, ImportRebuildsTheMapsAndRefusesIdsOutsideTheMesh)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 1));
  // The constructor takes its parent as a non-const pointer while Get() returns a const reference,
  // hence the cast. The parent lies within the mesh's own tree; a table outside a mesh is refused,
  // as a later test shows.
  CRef node(new CSubMeshPropSet(&const_cast<CVal&>(mesh.Get("Islands"))));
  CSubMeshPropSet& set = node->SetAs<CSubMeshPropSet>();
  // The lists are, in order, triangles, vertices, edges and polygons. This first import exists to
  // be replaced: vertex 0 and edge 0 are in it but not in the next one, so finding them later
  // would mean that old map entries survived.
  set.Import({0, 1}, {0, 1, 4, 3}, {0, 1, 2}, {0});
  // A vertex listed twice keeps its last position.
  set.Import({1, 0}, {3, 4, 3}, {2}, {0});
  EXPECT_EQ(set.GetTriSubIDFromGlobID(1), 0u);
  // Vertex 3 stands at positions 0 and 2 of {3, 4, 3}, and the later position wins.
  EXPECT_EQ(set.GetVertSubIDFromGlobID(3), 2u);
  EXPECT_EQ(set.GetVertSubIDFromGlobID(0), NO_PRIM_ID);
  EXPECT_EQ(set.GetEdgeSubIDFromGlobID(0), NO_PRIM_ID);

  // Each row has one bad id, in the list it is named after, with valid ids in the lists before it,
  // so the error must come from that list. The bad ids are the first one past the end or the "no
  // id" value.
  const struct
  {
    const char* name;
    IDs tris, verts, edges, polys;
  } bad[] = {
    {"triangle", {mesh.GetTrisNB()}, {}, {}, {}},
    {"vertex", {0}, {mesh.GetVertsNB()}, {}, {}},
    {"edge", {0}, {0}, {NO_PRIM_ID}, {}},
    {"polygon", {0}, {0}, {0}, {mesh.GetPolysNB()}},
  };
  for (const auto& input : bad) {
    SCOPED_TRACE(input.name);
    try {
      // The message must name the kind of element refused. Checks have to finish before anything
      // is stored: the last rows pass a valid one-triangle list, which would leave 1 triangle
      // instead of 2 if it were kept.
      set.Import(input.tris, input.verts, input.edges, input.polys);
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_NE(error.Msg().find(std::string(input.name) + " "), std::string::npos) << error.Msg();
    }
    // Nothing changed.
    EXPECT_EQ(set.GetTrisNB(), 2u);
    EXPECT_EQ(set.GetVertSubIDFromGlobID(4), 1u);
  }
}

// --- the island the set belongs to

TEST(CSubMeshPropSetTest, AWholeOpenIslandIsCompleteOpenAndHasTheIslandsBorder)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 2));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  const CSubMesh& island = mesh.GetSubMesh(0);
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh));
  const CSubMeshPropSet& set = OnlySet(table);
  // Compares addresses, so the set must hand back the mesh's own island and not an equal copy.
  EXPECT_EQ(&set.GetRealSubMesh(), &island);
  EXPECT_TRUE(set.IsComplete());
  EXPECT_TRUE(set.IsOpen());

  std::vector<IDs> loops;
  // Fills one list per border loop. Despite the name, the ids in these lists are mesh ids, as the
  // comparison with the island's converted edges below relies on; the start edges returned by
  // GetStartFrontierEdgeSubIDs() are local.
  set.UpdateStartFrontierEdgeSubIDs(loops);
  ASSERT_EQ(loops.size(), 1u);
  IDs islandLoop;
  // Walks the island's border from its first start edge. The island has a single loop here, so one
  // walk gives the whole outline: 4 sides of 2 edges, 8 in all.
  island.GetFrontierEdgeSubIDs(island.GetStartFrontierEdgeSubIDs()[0], islandLoop);
  IDSet islandEdges;
  for (const unsigned int k : islandLoop)
    islandEdges.insert(island.GetEdgeGlobID(k));
  EXPECT_EQ(loops[0].size(), 8u);
  EXPECT_EQ(Flatten(loops), islandEdges);
  EXPECT_EQ(GlobalVerts(set, set.GetVertsOnOpening()), GlobalVerts(island, island.GetVertsOnOpening()));
}

TEST(CSubMeshPropSetTest, TwoTrianglesOfAClosedIslandMakeAPartWithOneLoopOfFourEdges)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  IDs tris;
  mesh.GetPoly(0).GetTriIDs(tris);
  ASSERT_EQ(tris.size(), 2u);
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  const CSubMeshPropSet& set = OnlySet(table);
  // The whole cube has no border, so the set can't take openness from its island; it has to work
  // it out from its own triangles.
  EXPECT_FALSE(mesh.GetSubMesh(0).IsOpen());
  EXPECT_TRUE(set.IsOpen());
  EXPECT_FALSE(set.IsComplete());
  // Asked for before the loops are requested, so the start edges must be available without that
  // call having been made first.
  EXPECT_EQ(set.GetStartFrontierEdgeSubIDs().size(), 1u);
  std::vector<IDs> loops;
  set.UpdateStartFrontierEdgeSubIDs(loops);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].size(), 4u);
  // The diagonal is no border of the set.
  for (const unsigned int edgeID : loops[0])
    EXPECT_FALSE(mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL));
  const IDs& opening = set.GetVertsOnOpening();
  EXPECT_EQ(opening.size(), 4u);
  EXPECT_EQ(GlobalVerts(set, opening), IDSet({0, 1, 2, 3}));
}

TEST(CSubMeshPropSetTest, ASetAroundAMissingTriangleHasTwoLoopsAndOpensOnTheLongerOne)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(3, 3));
  IDs centre;
  mesh.GetPoly(4).GetTriIDs(centre);
  // Only one half of the centre quad is left out. The other half stays in the set, so the hole is
  // a triangle of 3 edges, one of which is the quad's diagonal.
  const unsigned int missing = centre[0];
  IDs tris;
  for (const unsigned int t : AllTris(mesh))
    if (t != missing)
      tris.push_back(t);
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  const CSubMeshPropSet& set = OnlySet(table);

  std::vector<IDs> loops;
  set.UpdateStartFrontierEdgeSubIDs(loops);
  ASSERT_EQ(loops.size(), 2u);
  std::vector<std::size_t> sizes = {loops[0].size(), loops[1].size()};
  std::sort(sizes.begin(), sizes.end());
  // Sorted because the order of the loops is not under test: 3 edges around the hole and 4 x 3 =
  // 12 around the grid.
  EXPECT_EQ(sizes, std::vector<std::size_t>({3u, 12u}));
  // The hole's edges are borders of the set though the mesh sees them as interior.
  const CTriUV& hole = mesh.GetTri(missing);
  // Each side of the hole also belongs to a triangle that is in the set, so it must have a local
  // id. The triangle beyond it is a real one outside the set, which makes the side a plain border
  // and not a virtual one.
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int local = set.GetEdgeSubIDFromGlobID(hole.GetEdgeID(k));
    ASSERT_NE(local, NO_PRIM_ID);
    EXPECT_TRUE(set.IsEdgeFrontier(local));
    EXPECT_FALSE(set.IsEdgeVirtualFrontier(local));
    EXPECT_EQ(hole.GetEdge(k).GetTrisNB(), 2u);
  }
  // The opening is the outer loop: its twelve vertices lie on the grid's outline.
  const IDs& opening = set.GetVertsOnOpening();
  ASSERT_EQ(opening.size(), 12u);
  for (const unsigned int k : opening) {
    const CVector3& p = set.GetVert(k).Get3D();
    EXPECT_TRUE(p.x == 0 || p.x == 3 || p.y == 0 || p.y == 3) << p.x << ' ' << p.y;
  }
  // Consecutive opening vertices are joined by an edge.
  for (std::size_t j = 0; j < opening.size(); ++j) {
    const unsigned int a = set.GetVertGlobID(opening[j]);
    const unsigned int b = set.GetVertGlobID(opening[(j + 1) % opening.size()]);
    EXPECT_NE(mesh.FindEdgeID(a, b), NO_PRIM_ID);
  }
}

TEST(CSubMeshPropSetTest, OfTwoLoopsOfEqualLengthTheFirstIsTheOpening)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, SquareTube());
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh));
  const CSubMeshPropSet& set = OnlySet(table);
  // Neither rim is longer, so the choice falls to the order of the loops. The test reads which rim
  // comes first instead of assuming it.
  const std::vector<unsigned int> starts = set.GetStartFrontierEdgeSubIDs();
  ASSERT_EQ(starts.size(), 2u);
  // Both ends of a rim edge share the same z, so either vertex tells which rim it is. The heights
  // are exactly 0 or 1, so comparing them with == below is sound.
  const double firstZ = set.GetEdge(starts[0]).GetVert(0).Get3D().z;
  const IDs& opening = set.GetVertsOnOpening();
  ASSERT_EQ(opening.size(), 4u);
  for (const unsigned int k : opening)
    EXPECT_EQ(set.GetVert(k).Get3D().z, firstZ);
  // Computed once for the set's life.
  EXPECT_EQ(&set.GetVertsOnOpening(), &opening);
}

TEST(CSubMeshPropSetTest, VerticesOnTheLimitOfTheSetAreNotInterior)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(4, 4));
  // The left three columns of quads: vertex (1, 1) lies inside, (3, 1) on the limit with the
  // fourth column, (0, 1) on the mesh's border.
  IDs tris;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
    // The fourth column spans x = 3 to 4, so this cut drops that column and keeps the three before
    // it.
    if (mesh.GetPoly(p).GetG(true).x > 3.0)
      continue;
    IDs polyTris;
    mesh.GetPoly(p).GetTriIDs(polyTris);
    tris.insert(tris.end(), polyTris.begin(), polyTris.end());
  }
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  const CSubMeshPropSet& set = OnlySet(table);
  // The grid has 5 vertices per row, so (3, 1) is mesh vertex 5 * 1 + 3 = 8. The result is the
  // set's local id.
  auto local = [&](double x, double y) { return set.GetVertSubIDFromGlobID(unsigned(5 * y + x)); };
  // The two flags are not opposites: (0, 1) is on the mesh's border with all its triangles in the
  // set, so it is neither interior nor on the limit. (3, 4) is on the mesh's border too, but a
  // neighbouring triangle lies outside the set, so it is on the limit.
  const struct
  {
    double x, y;
    bool interior, onLimit;
  } cases[] = {{1, 1, true, false}, {3, 1, false, true}, {0, 1, false, false}, {3, 4, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const unsigned int k = local(c.x, c.y);
    ASSERT_NE(k, NO_PRIM_ID);
    EXPECT_EQ(set.IsInteriorVertex(k), c.interior);
    EXPECT_EQ(set.IsOnSetLimit(k), c.onLimit);
    CMVector<6u, unsigned int> around;
    // The vertex itself knows all its triangles in the mesh, while the set must return only its
    // own. The expected count is found by filtering the full list, so it holds for any choice of
    // diagonals.
    set.GetVertCtdTriIDs(k, around);
    unsigned int inSet = 0;
    for (const unsigned int t : set.GetVert(k).GetTriIDs())
      inSet += set.IsTriIDOnSubMesh(t) ? 1 : 0;
    EXPECT_EQ(around.size(), inSet);
    for (const unsigned int t : around)
      EXPECT_TRUE(set.IsTriIDOnSubMesh(t));
  }
  // An edge between a set triangle and one outside is a border of the set.
  const unsigned int edge = mesh.FindEdgeID(3, 8);
  ASSERT_NE(edge, NO_PRIM_ID);
  EXPECT_TRUE(set.IsEdgeFrontier(set.GetEdgeSubIDFromGlobID(edge)));
  EXPECT_FALSE(set.IsEdgeFrontier(set.GetEdgeSubIDFromGlobID(mesh.FindEdgeID(6, 7))));
}

TEST(CSubMeshPropSetTest, AnEdgeNextToAFillInTriangleIsAVirtualBorder)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, SquareTube(), true);
  // One rim was closed by a fill-in polygon; the set holds every triangle.
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh));
  const CSubMeshPropSet& set = OnlySet(table);
  unsigned int virtualSides = 0;
  for (unsigned int k = 0; k < set.GetEdgesNB(); ++k) {
    if (!set.IsEdgeVirtualFrontier(k))
      continue;
    EXPECT_FALSE(set.IsEdgeFrontier(k));
    // Closing a square rim with triangles adds a diagonal, which may count as virtual as well.
    // Leaving diagonals out keeps the figure to the rim's sides.
    if (!set.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      ++virtualSides;
  }
  // The four sides of the closed rim.
  EXPECT_EQ(virtualSides, 4u);
}

TEST(CSubMeshPropSetTest, AnEmptySetHasNoIslandAndNoBorders)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  // Nothing is imported, so this set has a place in the mesh but no triangles. SplitIntoSets() is
  // not used, as it makes sets from groups of triangles.
  CRef node(new CSubMeshPropSet(&const_cast<CVal&>(mesh.Get("Islands"))));
  const CSubMeshPropSet& set = node->GetAs<CSubMeshPropSet>();
  // These answers depend on the island the set belongs to, which is found through its triangles;
  // without one they must raise an error instead of returning a default.
  const std::function<void()> calls[] = {
    [&] { set.GetRealSubMesh(); },
    [&] { set.IsComplete(); },
    [&] { set.IsOpen(); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const CCodeEx& error) {
      EXPECT_EQ(error.GetCustomMsg(), "CSubMeshPropSet Contains no triangles");
    }
  }
  // Border queries differ from the calls above: on an empty set they return empty lists and do not
  // throw.
  EXPECT_TRUE(set.GetStartFrontierEdgeSubIDs().empty());
  EXPECT_TRUE(set.GetVertsOnOpening().empty());
}

TEST(CSubMeshPropSetTest, IslandOperationsThatFollowTheMeshsBordersAreRefused)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh));
  CSubMeshPropSet& set = OnlySet(table);
  // The last call goes through a base reference: code that holds the set as a plain island must
  // meet the same refusal, so the override has to take effect there as well.
  const std::function<void()> calls[] = {
    [&] { set.Integrate(0, 0); },
    [&] { set.FindOpeningEdgeSubID({0}); },
    [&] { set.GetOutline(); },
    [&] { set.Upgrade(); },
    [&] { set.Upgrade(true); },
    [&] { static_cast<CSubMesh&>(set).Upgrade(false); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const CCodeEx& error) {
      EXPECT_EQ(error.GetCustomMsg(), "Not implemented");
    }
  }
}

// --- making sets

TEST(CSubMeshPropSetTest, SplitIntoSetsMakesOneSetPerConnectedGroup)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(4));
  // Quads 0 and 3 (and a repeat and an id past the mesh): two groups, in the order of their
  // smallest triangle.
  IDs q0;
  IDs q3;
  mesh.GetPoly(0).GetTriIDs(q0);
  mesh.GetPoly(3).GetTriIDs(q3);
  // Quad 3 goes in first, so a result that merely followed the input order would put the sets the
  // wrong way round.
  IDs tris = q3;
  tris.insert(tris.end(), q0.begin(), q0.end());
  tris.push_back(q0[0]);
  tris.push_back(mesh.GetTrisNB() + 5);
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  ASSERT_EQ(table->GetTable().Size(), 2u);
  const CSubMeshPropSet& first = table->GetAs<CSubMeshPropSet>("0");
  const CSubMeshPropSet& second = table->GetAs<CSubMeshPropSet>("1");
  // Works out which quad holds the smallest triangle id, so the test does not depend on how the
  // mesh numbers its triangles.
  const bool q0First = *std::min_element(q0.begin(), q0.end()) < *std::min_element(q3.begin(), q3.end());
  const IDs& expectFirst = q0First ? q0 : q3;
  EXPECT_EQ(IDSet(first.GetTriSubIDToGlobID().begin(), first.GetTriSubIDToGlobID().end()),
            IDSet(expectFirst.begin(), expectFirst.end()));
  // Six ids went in. The repeat must not be counted again and the id past the end must be skipped
  // without an error, which leaves 2 + 2.
  EXPECT_EQ(first.GetTrisNB() + second.GetTrisNB(), 4u);
  for (const CSubMeshPropSet* set : {&first, &second}) {
    EXPECT_EQ(set->GetPolysNB(), 1u);
    EXPECT_EQ(set->GetVertsNB(), 4u);
    // Four sides and one diagonal.
    EXPECT_EQ(set->GetEdgesNB(), 5u);
    EXPECT_EQ(&set->GetMeshUV(), &mesh);
  }
}

TEST(CSubMeshPropSetTest, SetsTouchingAtAVertexBothHoldIt)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(2, 2));
  // The lower-left and upper-right quads share only the centre vertex.
  IDs tris;
  for (const unsigned int p : {0u, 3u}) {
    IDs polyTris;
    mesh.GetPoly(p).GetTriIDs(polyTris);
    tris.insert(tris.end(), polyTris.begin(), polyTris.end());
  }
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  // Triangles are grouped across shared edges, so a common vertex does not join them. The centre
  // of the 3 x 3 vertices is id 3 * 1 + 1 = 4, and each set lists it.
  ASSERT_EQ(table->GetTable().Size(), 2u);
  for (const char* name : {"0", "1"})
    EXPECT_TRUE(table->GetAs<CSubMeshPropSet>(name).IsVertIDOnSubMesh(4)) << name;
}

// --- registration and stamps

TEST(CSubMeshPropSetTest, ASetIsRegisteredForItsLifeAndFollowsItsVerticesMoves)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(3));
  {
    IDs tris;
    mesh.GetPoly(0).GetTriIDs(tris);
    CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
    CSubMeshPropSet& set = OnlySet(table);
    ASSERT_EQ(mesh.GetRegisteredPropSets().size(), 1u);
    EXPECT_EQ(mesh.GetRegisteredPropSets()[0], &set);

    // The measure follows the set's own vertices only.
    EXPECT_DOUBLE_EQ(set.GetBox3D("BBoxUV").GetXMax(), 1.0);
    const NJIX::CVersion before = set.Get("UVCoords").GetVersion();
    // Vertex 7 is not in the first quad, so the set's stamp must stay as it is; vertex 1 is in it,
    // so moving that one must change the stamp.
    mesh.GetVert(7).SetUVW(CVector3(9, 9, 0));
    EXPECT_EQ(set.Get("UVCoords").GetVersion(), before);
    mesh.GetVert(1).SetUVW(CVector3(0, 5, 0));
    EXPECT_NE(set.Get("UVCoords").GetVersion(), before);
    EXPECT_DOUBLE_EQ(set.GetBox3D("BBoxUV").GetYMax(), 5.0);
    EXPECT_EQ(set.GetBox3D("BBoxUV").GetYMax(), set.GetBBox().GetYMax());

    // Assigned sets stay registered once.
    CRef other = CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh));
    // The name is a reference, so this copies the other set's contents into the object held by the
    // first table; it does not rebind. The address in the registry stays valid, and the two
    // entries are this object and the one it was copied from.
    set = other->GetAs<CSubMeshPropSet>("0");
    EXPECT_EQ(set.GetTrisNB(), mesh.GetTrisNB());
    EXPECT_EQ(std::count(mesh.GetRegisteredPropSets().begin(), mesh.GetRegisteredPropSets().end(), &set), 1);
    EXPECT_EQ(mesh.GetRegisteredPropSets().size(), 2u);
  }
  // Both tables went out of scope at the brace above, so each set has to take itself off the
  // mesh's list when it is destroyed.
  EXPECT_TRUE(mesh.GetRegisteredPropSets().empty());
}

TEST(CSubMeshPropSetTest, ACloneAnswersTheSameButIsNotRegistered)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  IDs tris;
  mesh.GetPoly(1).GetTriIDs(tris);
  CRef table = CSubMeshPropSet::SplitIntoSets(mesh, tris);
  const CSubMeshPropSet& set = OnlySet(table);
  CRef clone(set.Clone());
  const CSubMeshPropSet& copy = clone->GetAs<CSubMeshPropSet>();
  // The clone has no parent, and so no place in a mesh's tree, but its look-up maps must be copied
  // along with the id lists for the loop below to pass.
  EXPECT_EQ(copy.GetParentPtr(), nullptr);
  EXPECT_EQ(copy.GetTriSubIDToGlobID(), set.GetTriSubIDToGlobID());
  EXPECT_EQ(copy.GetVertSubIDToGlobID(), set.GetVertSubIDToGlobID());
  for (const unsigned int g : set.GetVertSubIDToGlobID())
    EXPECT_EQ(copy.GetVertSubIDFromGlobID(g), set.GetVertSubIDFromGlobID(g));
  EXPECT_EQ(mesh.GetRegisteredPropSets().size(), 1u);
}

TEST(CSubMeshPropSetTest, ASetOutsideAWholeMeshCannotBeMade)
{
  // A bare table with no mesh above it. The constructor has to find a mesh from its parent, and it
  // throws both here and for a null parent.
  CRef table(NJIX::VT_TABLE, NJIX::VP_NONE);
  EXPECT_THROW(CSubMeshPropSet set(table.Ptr()), CEx);
  EXPECT_THROW(CSubMeshPropSet set(nullptr), CEx);
}

TEST(CSubMeshPropSetTest, SetsKeptInTheMeshsOwnTreeGoWithIt)
{
  // The mesh is held by a reference-counted handle so that the test can choose the moment it is
  // destroyed.
  CRef meshRef(new CMultiMeshUV());
  CMultiMeshUV& mesh = meshRef->SetAs<CMultiMeshUV>();
  BuildMesh(mesh, F::QuadStrip(2));
  // Here the mesh owns sets that are also in its registry, so the usual order is reversed and a
  // set's destructor runs when the registry is already gone. It must not try to remove itself
  // then. No check follows the release: the test passes if destruction ends normally, and the
  // local mesh reference must not be used after it.
  mesh.Add("SubMeshPropSets", CSubMeshPropSet::SplitIntoSets(mesh, AllTris(mesh)));
  ASSERT_EQ(mesh.GetRegisteredPropSets().size(), 1u);
  // The sets die with the mesh's tree, after the mesh's own members.
  meshRef = CRef();
}
