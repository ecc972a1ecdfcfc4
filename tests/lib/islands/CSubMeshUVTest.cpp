/*
 * Checks a single island of a UV mesh against small shapes whose counts, borders and lengths can
 * be worked out by hand. A shape's points and polygons go into a CMultiMeshUV, Upgrade builds the
 * islands and, if asked, closes their holes, and the tests then read the CSubMesh records through
 * the mesh that owns them. An island keeps lists that turn its local ids into mesh-wide ids, so
 * the expected values are often translated from one numbering to the other. The tests start with
 * the record itself, go on to filtered lists and borders, and end with coordinates, change stamps
 * and text output.
 */
#include "lib/islands/CSubMeshUV.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/core/CTransform.h"
#include "lib/core/NParallel.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

using NJIX::CBox3D;
using NJIX::CEdgeUV;
using NJIX::CEx;
using NJIX::CMultiMeshUV;
using NJIX::CMVector;
using NJIX::CPolyUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CTriUV;
using NJIX::CVal;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;

namespace {

using IDs = std::vector<unsigned int>;

// Upgrade has to run before a test asks for an island, a border or an opening. A failed ASSERT in
// here only leaves this helper: the calling test goes on with a mesh that was not upgraded.
void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// A flat ring of `around` quads between the radii inner and outer (z = 0), counter-clockwise.
F::SFaceList Annulus(unsigned int around, double inner, double outer)
{
  // Inner points get ids 0 to around - 1 and outer points around to 2 * around - 1, so adding
  // `around` to an inner id gives the outer point at the same angle.
  F::SFaceList out;
  for (const double radius : {inner, outer})
    for (unsigned int i = 0; i < around; ++i) {
      const double a = 2.0 * M_PI * i / around;
      out.points.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0);
    }
  for (unsigned int i = 0; i < around; ++i) {
    // The modulo closes the ring. With around = 8 and i = 7, next is 0 and the last quad is {7, 0,
    // 8, 15}.
    const unsigned int next = (i + 1) % around;
    out.polys.push_back({i, next, around + next, around + i});
  }
  return out;
}

// A grid of nx by ny quads without the quads listed (i, j): one hole each.
F::SFaceList GridWithHoles(unsigned int nx, unsigned int ny, const std::vector<std::pair<unsigned int, unsigned int>>& holes)
{
  // All grid points are kept, even if a quad is left out, so the ids in the remaining polygons
  // need no renumbering. Quads are stored row by row: in a grid 7 wide, the hole (3, 1) drops
  // polygon 1 * 7 + 3 = 10. Two listed quads that share a side leave one larger hole with a single
  // border loop.
  F::SFaceList grid = F::QuadGrid(nx, ny);
  F::SFaceList out;
  out.points = grid.points;
  for (unsigned int j = 0; j < ny; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      if (std::find(holes.begin(), holes.end(), std::make_pair(i, j)) == holes.end())
        out.polys.push_back(grid.polys[j * nx + i]);
  return out;
}

// The global vertex ids of the loop through local start edge, in walk order.
IDs LoopVertIDs(const CSubMesh& island, unsigned int start)
{
  // Each edge of the loop gives only its origin, so a closed loop lists each corner once and does
  // not repeat the first at the end.
  IDs edges;
  island.GetFrontierEdgeSubIDs(start, edges);
  IDs verts;
  for (const unsigned int k : edges)
    verts.push_back(island.GetEdge(k).GetOrigID());
  return verts;
}

}

// --- record

TEST(CSubMeshUVTest, NewIslandHasItsChildrenAndDefaults)
{
  const CSubMesh island;
  const char* const children[] = {"UVCoords", "3DCoords", "TopoStable", "Cache", "BBox3D", "TrisArea3D", "Area3D",
                                  "BBoxUV", "TrisAreaUV", "AreaUV", "TrisS", "PolysS", "Stretch",
                                  "ADMin_ADMax_AQS_AQP", "Genus", "PolyIDs"};
  const NJIX::CTable& table = island.GetTable();
  // ASSERT rather than EXPECT, since the loop below indexes children[] by the table's size.
  ASSERT_EQ(table.Size(), std::size(children));
  for (std::size_t i = 0; i < table.Size(); ++i)
    EXPECT_EQ(table.GetNameAt(i), children[i]);
  EXPECT_EQ(island.GetTable("TopoStable").GetNameAt(0), "Selected");
  EXPECT_EQ(island.GetTable("TopoStable").GetNameAt(1), "Visible");
  EXPECT_EQ(island.GetTable("Genus").Size(), 3u);
  EXPECT_EQ(island.GetType(), NJIX::VT_TABLE);
  EXPECT_EQ(island.GetProps(), NJIX::VP_NONE);
  EXPECT_EQ(island.GetID(), NO_PRIM_ID);
  // The word starts as 1, the visible bit alone, which agrees with the two TopoStable flags read
  // at the end of this test.
  EXPECT_EQ(island.GetProperties(), 1u);
  EXPECT_EQ(island.GetVertsNB() + island.GetEdgesNB() + island.GetPolysNB(), 0u);
  // The measures follow the coordinate stamps.
  ASSERT_NE(island.Get("BBoxUV").GetDGDeps(), nullptr);
  // The dependency set comes as a pointer, so the ASSERT above must stop the test before this
  // dereference if there is none.
  EXPECT_EQ(island.Get("BBoxUV").GetDGDeps()->count("UVCoords"), 1u);
  EXPECT_EQ(island.Get("TrisS").GetDGDeps()->size(), 2u);
  EXPECT_TRUE(island.GetBool("TopoStable.Visible"));
  EXPECT_FALSE(island.GetBool("TopoStable.Selected"));
}

// The two checks come at different times. The constructor looks at the parent's type at once,
// while the way up to the mesh is followed only when GetMeshUV is called, so an island may exist
// without a mesh as long as nobody asks for it.
TEST(CSubMeshUVTest, ParentMustBeATableAndTheMeshIsFoundThroughIt)
{
  CVal number(1.0);
  try {
    CSubMesh island(&number);
    // FAIL returns from the test, so reaching it means the constructor accepted a number as
    // parent.
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "Trying to add parent table which is not a TABLE");
  }
  const CSubMesh orphan;
  try {
    (void)orphan.GetMeshUV();
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "Trying to set Parent Owner of CVal but the pointer to that parent is not set.");
  }
  // A table whose own parent is no whole mesh.
  CVal table(NJIX::VT_TABLE);
  // The search goes from the island to its table and on to that table's parent. Here the last step
  // ends at a plain table, so the cast to a mesh fails.
  CVal outer(NJIX::VT_TABLE);
  table.SetParentPtr(&outer);
  const CSubMesh lost(&table);
  try {
    (void)lost.GetMeshUV();
    FAIL() << "no exception";
  } catch (const CEx& e) {
    // rfind with position 0 is a "starts with" test; the remainder of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Bad Cast when try to get a ", 0), 0u) << e.what();
  }
}

// A clone takes the record but not its place in the tree: ids, borders and properties come along,
// the parent pointer does not. Assignment is the counterpart, replacing the record while the
// target stays where it is.
TEST(CSubMeshUVTest, CloneCopiesTheRecordAndFindsItsOwnMesh)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cylinder(4, 1));
  CSubMesh& island = mesh.GetSubMesh(0);
  island.SetProperty(CSubMesh::PROPERTY_SELECTED);
  // `copy` refers to the object held by `clone`, so `clone` has to live as long as `copy` is used.
  CRef clone(island.Clone());
  const CSubMesh& copy = clone->GetAs<CSubMesh>();
  EXPECT_EQ(copy.GetParentPtr(), nullptr);
  EXPECT_EQ(copy.GetID(), 0u);
  // 3 is the visible bit (1) plus the selected bit (2) set above.
  EXPECT_EQ(copy.GetProperties(), 3u);
  EXPECT_EQ(copy.GetVertSubIDToGlobID(), island.GetVertSubIDToGlobID());
  EXPECT_EQ(copy.GetEdgeSubIDToGlobID(), island.GetEdgeSubIDToGlobID());
  EXPECT_EQ(copy.GetPolySubIDToGlobID(), island.GetPolySubIDToGlobID());
  EXPECT_EQ(copy.GetStartFrontierEdgeSubIDs(), island.GetStartFrontierEdgeSubIDs());
  EXPECT_EQ(copy.GetVertsOnOpening(), island.GetVertsOnOpening());
  EXPECT_THROW((void)copy.GetMeshUV(), CEx);
  // Placed under another mesh's "Islands", it finds that mesh.
  CMultiMeshUV other;
  // The same shape is built again, so the global ids copied from the first mesh also exist in this
  // one.
  BuildMesh(other, F::Cylinder(4, 1));
  clone->SetParentPtr(&other.Set("Islands"));
  EXPECT_EQ(&copy.GetMeshUV(), &other);
  // The triangle count is asked for only after the clone has a mesh again: 4 quads of 2 triangles
  // each.
  EXPECT_EQ(copy.GetTrisNB(), 8u);
  // The computed children came along.
  EXPECT_TRUE(copy.GetBool("TopoStable.Selected"));

  // Assignment keeps the target's parent and cached mesh.
  CSubMesh& target = other.GetSubMesh(0);
  // The source belongs to `mesh` and the target to `other`. If assignment copied the cached mesh
  // too, the target would look up its ids in the wrong mesh.
  target = island;
  EXPECT_EQ(target.GetParentPtr(), &other.Get("Islands"));
  EXPECT_EQ(&target.GetMeshUV(), &other);
  EXPECT_EQ(target.GetProperties(), 3u);
}

// Both calls return the state before the change: SetProperty tells whether all the given bits were
// already set, UnSetProperty whether the bit was set. The word goes 1, 3, 3, 7, 5 and ends at 4
// when the visible bit is removed.
TEST(CSubMeshUVTest, PropertyWordAndLock)
{
  CSubMesh island;
  EXPECT_FALSE(island.SetProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_TRUE(island.HasProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_TRUE(island.SetProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_EQ(island.GetProperties(), 3u);
  // False although SELECTED is already set, because HIGHLIGHTED is not: a mask counts as present
  // only if all its bits are.
  EXPECT_FALSE(island.SetProperty(CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_HIGHLIGHTED));
  EXPECT_TRUE(island.UnSetProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_FALSE(island.UnSetProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_EQ(island.GetProperties(), 5u);
  EXPECT_TRUE(island.GetBool("TopoStable.Visible"));
  island.UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // The property word and the TopoStable child show the same flag, so a change through one has to
  // be seen in the other.
  EXPECT_FALSE(island.GetBool("TopoStable.Visible"));

  EXPECT_FALSE(island.IsLocked());
  // The lock entry is optional. An island without it is unlocked, and so is one whose entry holds
  // false.
  island.Add("TopoStable.Pack.Locked", CRef(false));
  EXPECT_FALSE(island.IsLocked());
  island.SetBool("TopoStable.Pack.Locked") = true;
  EXPECT_TRUE(island.IsLocked());
  // An integer replaces the boolean here. The island still counts as locked, although the number
  // is 0: only a boolean false opens an existing entry.
  island.Add("TopoStable.Pack.Locked", CRef(0));
  EXPECT_TRUE(island.IsLocked());
}

// --- collections

TEST(CSubMeshUVTest, CollectionsFilterByPropertiesInLocalOrder)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int e0 = island.GetEdgeGlobID(1);
  const unsigned int e1 = island.GetEdgeGlobID(3);
  // The properties are set on the mesh's own edges through global ids; the island's lists filter
  // on those same records.
  mesh.GetEdge(e0).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  mesh.GetEdge(e1).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  // The 77 shows what the last argument does: false appends behind what is already in the list,
  // true empties it first.
  IDs out{77};
  island.GetEdgeIDs(CEdgeUV::PROPERTY_SELECTED, out, false);
  EXPECT_EQ(out, (IDs{77, e0, e1}));
  island.GetEdgeSubIDs(CEdgeUV::PROPERTY_SELECTED, out, true);
  EXPECT_EQ(out, (IDs{1, 3}));
  std::unordered_set<unsigned int> set{5};
  island.GetEdgeSubIDs(CEdgeUV::PROPERTY_SELECTED, set, true);
  EXPECT_EQ(set, (std::unordered_set<unsigned int>{1, 3}));
  // A mask of 0 asks for no property, so every vertex passes and the result is the full
  // local-to-global list.
  island.GetVertIDs(0, out, true);
  EXPECT_EQ(out, island.GetVertSubIDToGlobID());
  island.GetTriIDs(0, out, true);
  EXPECT_EQ(out, mesh.GetTriGroupIDs()[0]);
  island.GetTriSubIDs(0, out, true);
  EXPECT_EQ(out, (IDs{0, 1, 2, 3}));
  // Polygons qualify through their triangles.
  mesh.GetTri(mesh.GetTriGroupIDs()[0][2]).SetProperty(CTriUV::PROPERTY_SELECTED);
  // One selected triangle is enough here: only local triangle 2 carries the flag, and its polygon
  // is returned, once.
  island.GetPolyIDs(CPolyUV::PROPERTY_SELECTED, out, true);
  EXPECT_EQ(out, (IDs{mesh.GetTri(mesh.GetTriGroupIDs()[0][2]).GetPolyID()}));
  // No vertex is pinned, so the result is empty; the ids from the call before must be gone as
  // well.
  island.GetVertSubIDs(CVertexUV::PROPERTY_PINNED, out, true);
  EXPECT_TRUE(out.empty());
}

// A large island's lists are gathered in blocks on the pool: the same ids in the same order as a
// walk of its records, at any thread count, after ids already in the list, also with nothing
// selected or everything selected.
TEST(CSubMeshUVTest, ListsOfALargeIslandAreThoseOfAWalkInLocalOrder)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(200, 180));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // 200 * 180 quads make 72000 triangles and, with one diagonal per quad, 36200 + 36180 + 36000 =
  // 108380 edges. Both exceed the bound, while the 36381 vertices and 36000 polygons stay below
  // it, so lists of both sizes are covered.
  ASSERT_GT(island.GetTrisNB(), 65536u);
  ASSERT_GT(island.GetEdgesNB(), 65536u);
  // Selected: none, every one, and a pattern that leaves some blocks empty.
  const auto none = [](unsigned int) { return false; };
  const auto all = [](unsigned int) { return true; };
  // One id in seven (3, 10, 17 and so on), plus every even id from 40002 to 69998. Vertices and
  // polygons end before 40000 and so see only the first part.
  const auto some = [](unsigned int k) { return k % 7 == 3 || (k > 40000 && k < 70000 && k % 2 == 0); };
  const std::vector<std::function<bool(unsigned int)>> patterns = {none, all, some};
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    // The same mesh serves all patterns, so each pass also has to clear the flags that the
    // previous one set.
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      patterns[p](k) ? mesh.GetVert(island.GetVertGlobID(k)).SetProperty(CVertexUV::PROPERTY_SELECTED)
                     : mesh.GetVert(island.GetVertGlobID(k)).UnSetProperty(CVertexUV::PROPERTY_SELECTED);
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
      patterns[p](k) ? mesh.GetEdge(island.GetEdgeGlobID(k)).SetProperty(CEdgeUV::PROPERTY_SELECTED)
                     : mesh.GetEdge(island.GetEdgeGlobID(k)).UnSetProperty(CEdgeUV::PROPERTY_SELECTED);
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
      patterns[p](k) ? mesh.GetTri(island.GetTriGlobID(k)).SetProperty(CTriUV::PROPERTY_SELECTED)
                     : mesh.GetTri(island.GetTriGlobID(k)).UnSetProperty(CTriUV::PROPERTY_SELECTED);
    // The expected lists start with the same two ids as the output lists, which shows that
    // appending leaves earlier entries in front and untouched.
    IDs verts{9, 8}, edges{9, 8}, tris{9, 8}, polys{9, 8};
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      if (island.GetVert(k).HasProperty(CVertexUV::PROPERTY_SELECTED))
        verts.push_back(island.GetVertGlobID(k));
    for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
      if (island.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SELECTED))
        edges.push_back(island.GetEdgeGlobID(k));
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
      if (island.GetTri(k).HasProperty(CTriUV::PROPERTY_SELECTED))
        tris.push_back(island.GetTriGlobID(k));
    // No polygon is flagged directly above; their state comes from the triangles.
    for (unsigned int k = 0; k < island.GetPolysNB(); ++k)
      if (island.GetPoly(k).HasProperty(CPolyUV::PROPERTY_SELECTED))
        polys.push_back(island.GetPolyGlobID(k));
    for (const unsigned int threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << "pattern " << p << ", " << threads << " threads");
      // The thread count is a setting outside this test, so it holds for the calls that follow
      // until it is written again.
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      IDs out{9, 8};
      island.GetVertIDs(CVertexUV::PROPERTY_SELECTED, out, false);
      EXPECT_EQ(out, verts);
      out = {9, 8};
      island.GetEdgeIDs(CEdgeUV::PROPERTY_SELECTED, out, false);
      EXPECT_EQ(out, edges);
      out = {9, 8};
      island.GetTriIDs(CTriUV::PROPERTY_SELECTED, out, false);
      EXPECT_EQ(out, tris);
      out = {9, 8};
      island.GetPolyIDs(CPolyUV::PROPERTY_SELECTED, out, false);
      EXPECT_EQ(out, polys);
      island.GetTriSubIDs(CTriUV::PROPERTY_SELECTED, out, true);
      // The expected list carries the two leading ids 9 and 8, which the cleared output does not
      // have; the index i + 2 below skips them too.
      ASSERT_EQ(out.size(), tris.size() - 2);
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(island.GetTriGlobID(out[i]), tris[i + 2]) << i;
    }
    // Put back to 0 because the setting would otherwise stay in force for later tests.
    NJIX::NParallel::Testing::ForcedThreads() = 0;
  }
}

// The vertices come primitive by primitive and are not made unique, so a caller who needs each
// vertex once has to remove duplicates. The kind of primitive decides which records are looked at:
// edges, polygons or the island as a whole.
TEST(CSubMeshUVTest, VerticesOfActivePrimitives)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Two adjacent border edges, visible: their shared vertex comes twice.
  const unsigned int a = mesh.FindEdgeID(0, 2);
  const unsigned int b = mesh.FindEdgeID(2, 3);
  // Hiding every other edge leaves exactly two that count as active.
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    if (e != a && e != b)
      mesh.GetEdge(e).UnSetProperty(CEdgeUV::PROPERTY_VISIBLE);
  // The ids put in beforehand must vanish. Two edges of two vertices give 4 entries, with vertex 2
  // twice because both edges end there.
  IDs out{1, 2, 3};
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_EDGE, false);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 2u), 2);
  // With selectedToo only the selected ones.
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_EDGE, true);
  // The two edges are still visible but not yet selected, so asking for selected ones as well
  // leaves nothing.
  EXPECT_TRUE(out.empty());
  mesh.GetEdge(a).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_EDGE, true);
  EXPECT_EQ(out, (IDs{mesh.GetEdge(a).GetVertID(0), mesh.GetEdge(a).GetVertID(1)}));
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_POLY, false);
  // Polygon vertices follow the order of the corners, not of the ids.
  EXPECT_EQ(out, (IDs{0, 2, 3, 1}));
  // For this kind the whole vertex list is returned, although the island is not selected and the
  // last argument asks for selected ones.
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_ISLAND, true);
  EXPECT_EQ(out, island.GetVertSubIDToGlobID());
  island.GetVertIDsFromActivePrimitives(out, NJIX::PRIMTYPE_ISLAND_GROUP, false);
  EXPECT_TRUE(out.empty());
}

// The second argument holds the properties a primitive must have, the optional third those it must
// not have. A kind that an island cannot count leads to an exception rather than to a count of 0.
TEST(CSubMeshUVTest, CountPrimsCountsAndRefusesOtherKinds)
{
  CMultiMeshUV mesh;
  // Filling is on, yet no polygon is added: the strip has a single border loop, which is its
  // opening and stays open. Hence the polygon counts of 2 below.
  BuildMesh(mesh, F::QuadStrip(2), true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_VERT, 0), 6u);
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_EDGE, 0), 9u);
  // Each of the two quads has one diagonal, so 9 - 2 = 7.
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_EDGE, 0, CEdgeUV::PROPERTY_DIAGONAL), 7u);
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_TRI, CTriUV::PROPERTY_VISIBLE), 4u);
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_POLY, 0), 2u);
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_POLY, 0, CPolyUV::PROPERTY_FILLIN), 2u);
  // An empty exclusion excludes nothing, polygons included.
  EXPECT_EQ(island.CountPrims(NJIX::PRIMTYPE_POLY, 0, 0), 2u);
  struct SCase
  {
    NJIX::PRIMTYPES type;
    const char* message;
  };
  const SCase refused[] = {
    {NJIX::PRIMTYPE_DEFAULT, "Primitive default not allowed in linux"},
    {NJIX::PRIMTYPE_ISLAND, "Primitive Island not allowed in linux"},
    {NJIX::PRIMTYPE_ISLAND_GROUP, "Primitive case not allowed in linux"},
  };
  for (const SCase& c : refused) {
    SCOPED_TRACE(c.message);
    // The call with an exclusion and the one without must both refuse, and with the same message.
    for (const bool withExcluded : {false, true}) {
      try {
        withExcluded ? island.CountPrims(c.type, 0, 1) : island.CountPrims(c.type, 0);
        FAIL() << "no exception";
      } catch (const CEx& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

// A primitive's local number can be read through any island, and it is then the number within the
// island that owns the primitive. The answer alone says nothing about membership, so a caller
// holding an id of unknown origin has to ask the Is...OnSubMesh method as well.
TEST(CSubMeshUVTest, GlobalToLocalAnswersForAnyIslandButMembershipIsOwn)
{
  CMultiMeshUV mesh;
  F::SFaceList two = F::QuadStrip(1);
  for (const CVector3& p : F::QuadStrip(1).points)
    two.points.push_back(p + CVector3(0, 0, 2));
  // This is the strip's own polygon {0, 2, 3, 1} shifted by its 4 points. The two strips share no
  // vertex, so they become two islands.
  two.polys.push_back({4, 6, 7, 5});
  BuildMesh(mesh, two);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  const CSubMesh& first = mesh.GetSubMesh(0);
  const CSubMesh& second = mesh.GetSubMesh(1);
  const unsigned int foreignTri = mesh.GetTriGroupIDs()[1][1];
  // The triangle belongs to the second island and has number 1 there; the first island returns
  // that number although the triangle is not its own.
  EXPECT_EQ(first.GetTriSubIDFromGlobID(foreignTri), 1u);
  EXPECT_FALSE(first.IsTriIDOnSubMesh(foreignTri));
  EXPECT_TRUE(second.IsTriIDOnSubMesh(foreignTri));
  const unsigned int vertex = second.GetVertGlobID(2);
  EXPECT_EQ(first.GetVertSubIDFromGlobID(vertex), 2u);
  EXPECT_FALSE(first.IsVertIDOnSubMesh(vertex));
  EXPECT_TRUE(second.IsEdgeIDOnSubMesh(second.GetEdgeGlobID(3)));
  EXPECT_EQ(second.GetEdgeSubIDFromGlobID(second.GetEdgeGlobID(3)), 3u);
  EXPECT_TRUE(second.IsPolyIDOnSubMesh(1));
  // Polygon 1 is the only polygon of the second island, so its local number is 0.
  EXPECT_EQ(second.GetPolySubIDFromGlobID(1), 0u);
  CMVector<6u, unsigned int> around;
  first.GetVertCtdTriIDs(0, around);
  EXPECT_EQ(around, first.GetVert(0).GetTriIDs());
  EXPECT_TRUE(first.IsComplete());
  EXPECT_EQ(&first.GetRealSubMesh(), &first);
}

// --- borders and hole filling

TEST(CSubMeshUVTest, ClosedIslandHasNoBorder)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube(), true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_TRUE(island.GetStartFrontierEdgeSubIDs().empty());
  // With no loops to choose from, the search answers NO_PRIM_ID; callers must check for it before
  // using the result as an edge.
  EXPECT_EQ(island.FindOpeningEdgeSubID(island.GetStartFrontierEdgeSubIDs()), NO_PRIM_ID);
  EXPECT_TRUE(island.GetVertsOnOpening().empty());
  EXPECT_FALSE(island.IsOpen());
  EXPECT_EQ(mesh.GetPolysNB(), 6u);
  EXPECT_TRUE(island.IsInteriorVertex(0));
  // The outline of a closed island is its UV box.
  const CBox3D box = island.GetBox3D("BBoxUV");
  // The corners run from the lower left along the bottom and back along the top. The order
  // matters, since the vectors are compared entry by entry.
  EXPECT_EQ(island.GetOutline(), (std::vector<CVector2>{{box.GetXMin(), box.GetYMin()},
                                                        {box.GetXMax(), box.GetYMin()},
                                                        {box.GetXMax(), box.GetYMax()},
                                                        {box.GetXMin(), box.GetYMax()}}));
  // A text put in place of the box makes the outline throw: for a closed island it is read from
  // this child, whose type is checked.
  mesh.GetSubMesh(0).Add("BBoxUV", CRef(std::string("x")));
  EXPECT_THROW(island.GetOutline(), NJIX::CExBadType);
}

// A lone border loop is the island's opening and is never filled, so the fan keeps its 6 polygons
// even with filling on. Opening, border walk and outline must list the same vertices from the same
// starting point.
TEST(CSubMeshUVTest, DiskHasOneBorderLoopThatIsItsOpening)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Fan(6, true), true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  ASSERT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 1u);
  EXPECT_EQ(mesh.GetPolysNB(), 6u);
  EXPECT_TRUE(island.IsOpen());
  ASSERT_EQ(island.GetVertsOnOpening().size(), 6u);
  // The opening starts where its start edge starts, and follows the border.
  const unsigned int start = island.GetStartFrontierEdgeSubIDs()[0];
  const IDs loop = LoopVertIDs(island, start);
  IDs opening;
  for (const unsigned int k : island.GetVertsOnOpening())
    opening.push_back(island.GetVertGlobID(k));
  EXPECT_EQ(opening, loop);
  EXPECT_EQ(loop.front(), island.GetEdge(start).GetOrigID());
  EXPECT_FALSE(island.IsInteriorVertex(island.GetVertsOnOpening()[0]));
  // Flat and open: the outline is the opening's (u, v).
  const std::vector<CVector2> outline = island.GetOutline();
  ASSERT_EQ(outline.size(), 6u);
  for (std::size_t i = 0; i < outline.size(); ++i)
    EXPECT_EQ(outline[i], mesh.GetVert(loop[i]).GetUVW().GetXY());
  // Perimeters in 3D and in UV (the UVs are the positions here).
  const double side = 2.0 * std::sin(M_PI / 6.0);
  // The second argument of Integrate picks the coordinates: 0 measures in 3D, 1 in UV.
  EXPECT_NEAR(island.Integrate(start, 0), 6 * side, 1e-12);
  EXPECT_NEAR(island.Integrate(start, 1), 6 * side, 1e-12);
  // Scaling the UVs by 2 turns the UV length into 12; the 3D length stays at 6 because the
  // transform leaves the positions alone.
  mesh.GetSubMesh(0).Transform(NJIX::CTransform2(NJIX::CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 1)));
  EXPECT_NEAR(island.Integrate(start, 1), 12 * side, 1e-12);
  EXPECT_NEAR(island.Integrate(start, 0), 6 * side, 1e-12);
}

// Of several loops one stays open and the others are closed by new polygons. These go behind the
// existing ones, so ids handed out before filling keep their meaning.
TEST(CSubMeshUVTest, OpenTubeGetsOneFillInPolygonAppendedLast)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cylinder(8, 1), true);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  const CSubMesh& island = mesh.GetSubMesh(0);
  const IDs& starts = island.GetStartFrontierEdgeSubIDs();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_LT(starts[0], starts[1]);
  IDs opening;
  for (const unsigned int k : island.GetVertsOnOpening())
    opening.push_back(island.GetVertGlobID(k));
  EXPECT_EQ(opening.size(), 8u);
  // The other loop is closed by polygon 8, the last one, and by its 6 triangles, the last ones.
  ASSERT_EQ(mesh.GetPolysNB(), 9u);
  const CPolyUV& fillIn = mesh.GetPoly(8);
  EXPECT_EQ(fillIn.GetProperties() & CPolyUV::PROPERTY_FILLIN, unsigned(CPolyUV::PROPERTY_FILLIN));
  EXPECT_EQ(fillIn.GetVertsNB(), 8u);
  // The filled loop is the other end of the tube and therefore shares no vertex with the opening.
  for (unsigned int c = 0; c < 8; ++c)
    EXPECT_EQ(std::count(opening.begin(), opening.end(), fillIn.GetVertID(c)), 0);
  // 8 quads give 16 triangles, and a polygon of 8 corners is cut into 8 - 2 = 6 more.
  EXPECT_EQ(mesh.GetTrisNB(), 16u + 6u);
  for (unsigned int t = 16; t < mesh.GetTrisNB(); ++t) {
    EXPECT_TRUE(mesh.GetTri(t).HasProperty(CTriUV::PROPERTY_FILLIN)) << t;
    // The pair is island 0 and the local number. The mesh has one island and the new triangles are
    // appended in order, so local and global numbers coincide.
    EXPECT_EQ(mesh.GetTriDoubleSubID(t), (CMultiMeshUV::SDoubleSubID{0, t}));
  }
  EXPECT_EQ(island.GetPolySubIDToGlobID().back(), 8u);
  EXPECT_EQ(island.GetTrisNB(), 22u);
  EXPECT_EQ(island.GetEdgesNB(), mesh.GetEdgesNB());
  // This table keeps its 8 entries for the original polygons; the fill-in polygon gets none, so
  // its id 8 must not be used as an index here.
  EXPECT_EQ(mesh.GetInts("PolyIDToIslandIDs").size(), 8u);
  // InvariantTest returns a text, and an empty one means that it found nothing wrong.
  EXPECT_EQ(mesh.InvariantTest(), "");
  // Without filling, nothing is added.
  CMultiMeshUV open;
  BuildMesh(open, F::Cylinder(8, 1), false);
  EXPECT_EQ(open.GetPolysNB(), 8u);
  EXPECT_EQ(open.GetSubMesh(0).GetStartFrontierEdgeSubIDs().size(), 2u);
}

// When lengths are equal, the first edge in the given list wins. The list an island keeps is in
// increasing order, so for that list the winner is the lowest start edge.
TEST(CSubMeshUVTest, OfTwoLoopsOfEqualLengthTheLowerStartEdgeIsTheOpening)
{
  // A square tube whose rings have sides of exactly 1.
  F::SFaceList tube;
  // Coordinates of 0 and 1 make every side exactly 1 long, so the two sums can be compared with
  // EXPECT_EQ. Points on a circle could differ by rounding and would not give a real tie.
  for (const double z : {0.0, 1.0})
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
      tube.points.emplace_back(x, y, z);
  // The modulo closes the tube: i = 3 gives {3, 0, 4, 7}.
  for (unsigned int i = 0; i < 4; ++i)
    tube.polys.push_back({i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i});
  CMultiMeshUV mesh;
  BuildMesh(mesh, tube, true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  const IDs& starts = island.GetStartFrontierEdgeSubIDs();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(island.Integrate(starts[0], 0), island.Integrate(starts[1], 0));
  EXPECT_EQ(island.FindOpeningEdgeSubID(starts), starts[0]);
  // Turning the list round turns the answer round, which shows that the position in the list
  // decides and not the edge number.
  EXPECT_EQ(island.FindOpeningEdgeSubID({starts[1], starts[0]}), starts[1]);
  IDs opening;
  for (const unsigned int k : island.GetVertsOnOpening())
    opening.push_back(island.GetVertGlobID(k));
  EXPECT_EQ(opening, LoopVertIDs(island, starts[0]));
  EXPECT_EQ(mesh.GetPolysNB(), 5u);
}

// Filling a hole does not remove its start edge from the island's list, so that list alone does
// not tell which loops are still open. The edges around the hole do: they have a triangle on both
// sides and are marked as virtual frontiers.
TEST(CSubMeshUVTest, AnnulusKeepsTwoStartEdgesAndItsHoleBecomesAVirtualFrontier)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Annulus(8, 0.5, 1.0), true);
  const CSubMesh& island = mesh.GetSubMesh(0);
  ASSERT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 2u);
  // The longer (outer) loop is the opening.
  IDs opening;
  for (const unsigned int k : island.GetVertsOnOpening())
    opening.push_back(island.GetVertGlobID(k));
  // Sorted because only the membership matters here, not where the walk begins. The outer ring
  // holds ids 8 to 15.
  std::sort(opening.begin(), opening.end());
  EXPECT_EQ(opening, (IDs{8, 9, 10, 11, 12, 13, 14, 15}));
  ASSERT_EQ(mesh.GetPolysNB(), 9u);
  EXPECT_TRUE(mesh.GetPoly(8).HasProperty(CPolyUV::PROPERTY_FILLIN));
  // The inner loop's edges now border a fill-in triangle: virtual frontiers.
  unsigned int virtualEdges = 0;
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
    const CEdgeUV& edge = island.GetEdge(k);
    // Both ends on the inner ring is not enough to name a border edge of the hole, since the
    // diagonals of the fill-in polygon also join inner points.
    const bool inner = edge.GetVertID(0) < 8 && edge.GetVertID(1) < 8 && !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
    // Fill-in triangles on both sides mean that the edge runs inside the filled hole and is not
    // part of its border.
    const bool isFillInDiagonal = edge.GetTrisNB() == 2 && edge.GetTri(0).HasProperty(CTriUV::PROPERTY_FILLIN) &&
                                  edge.GetTri(1).HasProperty(CTriUV::PROPERTY_FILLIN);
    if (inner && !isFillInDiagonal) {
      ++virtualEdges;
      EXPECT_TRUE(island.IsEdgeVirtualFrontier(k)) << edge.GetStrInfos(2);
      EXPECT_TRUE(edge.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER)) << edge.GetStrInfos(2);
      EXPECT_FALSE(island.IsEdgeFrontier(k));
    }
  }
  // One for each side of the inner ring.
  EXPECT_EQ(virtualEdges, 8u);
  EXPECT_EQ(mesh.InvariantTest(), "");
}

// Both meshes come from the same input, so the differences are due to filling alone. The grid has
// 21 - 3 = 18 quads and four border loops: the outline and three holes.
TEST(CSubMeshUVTest, HolesAreFilledOnlyWhenAsked)
{
  const F::SFaceList input = GridWithHoles(7, 3, {{1, 1}, {3, 1}, {5, 1}});
  CMultiMeshUV kept;
  BuildMesh(kept, input, false);
  EXPECT_EQ(kept.GetSubMesh(0).GetStartFrontierEdgeSubIDs().size(), 4u);
  EXPECT_EQ(kept.GetPolysNB(), 18u);
  // The opening is the outer border.
  EXPECT_EQ(kept.GetSubMesh(0).GetVertsOnOpening().size(), 20u);

  CMultiMeshUV filled;
  BuildMesh(filled, input, true);
  const CSubMesh& island = filled.GetSubMesh(0);
  EXPECT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 4u);
  ASSERT_EQ(filled.GetPolysNB(), 21u);
  // The three fill-in polygons follow the 18 original ones, one quad per hole.
  for (unsigned int p = 18; p < 21; ++p) {
    EXPECT_TRUE(filled.GetPoly(p).HasProperty(CPolyUV::PROPERTY_FILLIN));
    EXPECT_EQ(filled.GetPoly(p).GetVertsNB(), 4u);
  }
  EXPECT_EQ(island.GetPolySubIDToGlobID().size(), 21u);
  EXPECT_EQ(filled.GetInts("PolyIDToIslandIDs").size(), 18u);
  EXPECT_EQ(filled.InvariantTest(), "");
}

TEST(CSubMeshUVTest, OneWalkGivesTheStartsAndOpeningOfTheLoopByLoopRoad)
{
  // Upgrade reads the opening from its own walk of the loops; the loop-by-loop road (start edges,
  // FindOpeningEdgeSubID, the opening's walk) must give the same frontier, whatever the order of
  // the polygons and of their corners.
  F::SFaceList islandsSideBySide = F::QuadGrid(3, 2);
  // Moved far to the side and given its own points below, the ring shares no vertex with the grid
  // and forms an island of its own.
  const F::SFaceList ring = F::Moved(Annulus(6, 0.3, 0.9), CVector3(10.0, 0.0, 0.0));
  const unsigned int offset = unsigned(islandsSideBySide.points.size());
  islandsSideBySide.points.insert(islandsSideBySide.points.end(), ring.points.begin(), ring.points.end());
  for (IDs poly : ring.polys) {
    // The ring's polygons count from 0, so they are shifted by the grid's 4 * 3 = 12 points.
    for (unsigned int& id : poly)
      id += offset;
    islandsSideBySide.polys.push_back(poly);
  }
  const struct
  {
    const char* name;
    F::SFaceList input;
  } cases[] = {
    {"grid with holes", GridWithHoles(7, 4, {{1, 1}, {1, 2}, {3, 1}, {5, 1}, {5, 2}})},
    {"annulus", Annulus(10, 0.4, 1.0)},
    {"open tube", F::Cylinder(7, 3)},
    {"closed torus", F::Torus(6, 5)},
    {"two islands", islandsSideBySide},
  };
  // A fixed seed gives the same random numbers in every run, so a failing shuffle can be repeated.
  std::mt19937 random(23);
  for (const auto& c : cases)
    for (unsigned int shuffle = 0; shuffle < 4; ++shuffle) {
      SCOPED_TRACE(std::string(c.name) + " shuffle " + std::to_string(shuffle));
      F::SFaceList input = c.input;
      // Round 0 keeps the input as written; the later ones change the order.
      if (shuffle != 0) {
        std::shuffle(input.polys.begin(), input.polys.end(), random);
        // Rotating moves the first corner but keeps the cyclic order, so the polygon still faces
        // the same way. Shuffling the corners would give a different shape.
        for (IDs& poly : input.polys)
          std::rotate(poly.begin(), poly.begin() + std::ptrdiff_t(random() % poly.size()), poly.end());
      }
      CMultiMeshUV mesh;
      // Built without filling, so every loop still consists of edges without a second triangle,
      // which the scan below relies on.
      BuildMesh(mesh, input, false);
      for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
        const CSubMesh& island = mesh.GetSubMesh(i);
        const IDs starts = island.GetStartFrontierEdgeSubIDs();
        // The start edges: the lowest local edge of each border loop, in increasing order.
        IDs expected;
        std::vector<bool> seen(island.GetEdgesNB());
        for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
          // An edge with two triangles lies inside the island. Since k increases and whole loops
          // are marked as seen, the first unseen border edge is the lowest one of its loop.
          if (seen[k] || island.GetEdge(k).GetTrisNB() == 2)
            continue;
          expected.push_back(k);
          IDs loop;
          island.GetFrontierEdgeSubIDs(k, loop);
          for (const unsigned int e : loop)
            seen[e] = true;
        }
        EXPECT_EQ(starts, expected) << c.name << " shuffle " << shuffle << " island " << i;
        IDs opening;
        for (const unsigned int k : island.GetVertsOnOpening())
          opening.push_back(island.GetVertGlobID(k));
        const unsigned int start = island.FindOpeningEdgeSubID(starts);
        // The torus has no border, so its opening must be empty; NO_PRIM_ID is caught here before
        // it could be used to start a walk.
        EXPECT_EQ(opening, start == NO_PRIM_ID ? IDs() : LoopVertIDs(island, start))
          << c.name << " shuffle " << shuffle << " island " << i;
      }
      EXPECT_EQ(mesh.InvariantTest(), "") << c.name;
    }
}

// An opening of two vertices encloses no area, so IsOpen answers false although the list of
// opening vertices is not empty. Code that needs an outline should ask IsOpen and not just test
// that list.
TEST(CSubMeshUVTest, TwoVertexOpeningIsNotOpen)
{
  // Two triangles sharing two edges make a closed pair except for one double border: a loop of
  // two edges between two vertices.
  CMultiMeshUV mesh;
  mesh.PushVert(CVector3(0, 0, 0));
  mesh.PushVert(CVector3(1, 0, 0));
  mesh.PushVert(CVector3(0, 1, 0));
  const unsigned int e01 = mesh.PushEdge(0, 1, 0);
  const unsigned int e12 = mesh.PushEdge(1, 2, 0);
  const unsigned int e20 = mesh.PushEdge(2, 0, 0);
  // A second edge between vertices 0 and 1. Each triangle gets its own, so both stay borders,
  // while the other two edges are shared.
  const unsigned int e01b = mesh.PushEdge(0, 1, 0);
  mesh.PushTri(e01, e12, e20, NO_PRIM_ID, 0, false);
  // The edges are given in the opposite direction round, 1 to 0 to 2 to 1, so the shared edges are
  // passed in opposite directions by the two triangles.
  mesh.PushTri(e01b, e20, e12, NO_PRIM_ID, 0, false);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  const CSubMesh& built = mesh.GetSubMesh(0);
  EXPECT_EQ(built.GetVertsOnOpening().size(), 2u);
  EXPECT_FALSE(built.IsOpen());
}

// --- coordinates and geometry

TEST(CSubMeshUVTest, FlatnessNaNsAndConstraints)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  CSubMesh& island = mesh.GetSubMesh(0);
  // Flat means that W is exactly 0 at every vertex. No tolerance is applied: a NaN or even 1e-300
  // at a single vertex is enough to end it.
  EXPECT_TRUE(island.IsFlat());
  EXPECT_FALSE(island.UVWHasNAN());
  island.GetVert(2).SetUVW(CVector3(0, 0, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(island.IsFlat());
  EXPECT_TRUE(island.UVWHasNAN());
  island.GetVert(2).SetUVW(CVector3(0, 0, 1e-300));
  EXPECT_FALSE(island.IsFlat());
  EXPECT_FALSE(island.UVWHasNAN());
  EXPECT_FALSE(island.HasAbsoluteOrientationConstrains());
  // One constrained edge is enough for the whole island to count as constrained.
  island.GetEdge(1).SetProperty(CEdgeUV::PROPERTY_CONSTRAINED_V);
  EXPECT_TRUE(island.HasAbsoluteOrientationConstrains());
}

// UV and 3D coordinates carry separate stamps, so what is computed from positions alone can stay
// valid when only the UVs move. The stamps are read before the move and compared for a difference,
// not for a particular step.
TEST(CSubMeshUVTest, TransformMovesEveryVertexAndStepsTheUVStampOnly)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int uv = island.Get("UVCoords").GetVersion().Value();
  const unsigned int xyz = island.Get("3DCoords").GetVersion().Value();
  island.Transform(NJIX::CTransform2(NJIX::CVector2(0.5, -1)));
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    const CVector3& p = island.GetVert(k).Get3D();
    // The UVs of this strip start out equal to the positions, so the positions serve as the state
    // before the move.
    EXPECT_EQ(island.GetVert(k).GetUVW(), CVector3(p.x + 0.5, p.y - 1, p.z));
  }
  EXPECT_NE(island.Get("UVCoords").GetVersion().Value(), uv);
  EXPECT_EQ(island.Get("3DCoords").GetVersion().Value(), xyz);
  // The strip covers 0 to 2 by 0 to 1. Shifted by (0.5, -1) that is 0.5 to 2.5 by -1 to 0, given
  // as minimum and maximum for each axis.
  EXPECT_EQ(island.GetBBox(), CBox3D(0.5, 2.5, -1, 0, 0, 0));
  island.CopyUVTo3D();
  EXPECT_NE(island.Get("3DCoords").GetVersion().Value(), xyz);
  EXPECT_EQ(island.GetVert(0).Get3D(), island.GetVert(0).GetUVW());
  // The island's own stamp moves with its children's.
  const unsigned int own = island.GetVersion().Value();
  island.IncUVCoordsVers();
  EXPECT_NE(island.GetVersion().Value(), own);
  // An island without vertices has a box that is not set, rather than one at the origin.
  EXPECT_FALSE(CSubMesh().GetBBox().GetIsSet());
}

// The answer on the island's own overlaps holds for the UVs it was kept for: a vertex that moves
// drops it, a map of the plane that keeps the figure carries it, one that folds the plane flat or
// reads W does not.
TEST(CSubMeshUVTest, AKeptOwnOverlapAnswerFollowsOnlyMovesThatKeepTheFigure)
{
  NJIX::CTransform3 readsW;
  // The 0.5 in the third column adds half of W to U: a vertex with W = 0.3 moves by 0.15 and
  // others do not, so the figure changes.
  readsW.SetMatrix() = NJIX::CMatrix3(1, 0, 0.5, 0, 1, 0, 0, 0, 1);
  NJIX::CTransform3 turnsIn3D;
  // A quarter turn that maps (u, v) to (-v, u) and never mixes in W, so although it is a 3D
  // transform the plane figure is kept.
  turnsIn3D.SetMatrix() = NJIX::CMatrix3(0, -1, 0, 1, 0, 0, 0, 0, 1);
  NJIX::CTransform2 shear;
  // The determinant is 1 * 2 = 2. Lengths and angles change, but the map can be undone, so parts
  // overlap afterwards exactly if they did before.
  shear.SetMatrix() = NJIX::CMatrix2(1, 0.7, 0, 2);
  const struct {
    const char* what;
    std::function<void(CSubMesh&)> change;
    bool kept;
  } cases[] = {
      {"a translation", [](CSubMesh& i) { i.Transform(NJIX::CTransl2(3, -2)); }, true},
      {"a turn", [](CSubMesh& i) { i.Transform(NJIX::CRot2(1.0, 0.5, 0.5)); }, true},
      {"a scale", [](CSubMesh& i) { i.Transform(NJIX::CScale2(0.01, 0, 0)); }, true},
      {"a shear", [&](CSubMesh& i) { i.Transform(shear); }, true},
      {"a turn in 3D about W", [&](CSubMesh& i) { i.Transform(turnsIn3D); }, true},
      {"a map reading W", [&](CSubMesh& i) { i.Transform(readsW); }, false},
      {"a collapse to a point", [](CSubMesh& i) { i.Transform(NJIX::CScale2(0.0, 0, 0)); }, false},
      {"one vertex moved", [](CSubMesh& i) { i.GetVert(0).SetUVW(CVector3(0.1, 0.1, 0)); }, false},
  };
  for (const auto& c : cases)
    for (const bool overlapping : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (overlapping ? ", overlapping" : ""));
      CMultiMeshUV mesh;
      BuildMesh(mesh, F::QuadStrip(2));
      CSubMesh& island = mesh.GetSubMesh(0);
      // An empty optional means "not known" and differs from a known false.
      EXPECT_FALSE(island.KnownOwnOverlap().has_value());
      // A W of its own, for the map that reads it.
      island.GetVert(0).SetUVW(island.GetVert(0).GetUVW() + CVector3(0, 0, 0.3));
      island.KeepOwnOverlap(overlapping);
      ASSERT_EQ(island.KnownOwnOverlap(), std::optional<bool>(overlapping));
      c.change(island);
      EXPECT_EQ(island.KnownOwnOverlap(), c.kept ? std::optional<bool>(overlapping) : std::nullopt);
    }
  // Nor is an answer read past a change of stamp it did not see, or one a script wrote.
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(2));
  CSubMesh& island = mesh.GetSubMesh(0);
  island.KeepOwnOverlap(true);
  // Only the stamp moves here, not a single coordinate. That is enough to make the answer unknown,
  // since it is tied to the stamp it was kept for.
  island.IncUVCoordsVers();
  EXPECT_FALSE(island.KnownOwnOverlap().has_value());
  // An entry of the wrong type is read as no answer and does not raise an exception.
  island.Add("Cache.OwnOverlap", CRef(std::string("yes")));
  EXPECT_FALSE(island.KnownOwnOverlap().has_value());
}

// These methods take the coordinates from the caller instead of from the vertices. The array is
// indexed by local vertex number and needs one entry per vertex of the island.
TEST(CSubMeshUVTest, AreasAndVectorsFromGivenCoordinates)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<CVector3> coords;
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    coords.push_back(island.GetVert(k).Get3D() * 2.0);
  // Doubling both directions makes the area of the unit quad 4. The two triangles are added up, so
  // it does not matter which diagonal splits the quad.
  EXPECT_DOUBLE_EQ(island.GetTriArea(coords, 0) + island.GetTriArea(coords, 1), 4.0);
  const CEdgeUV& edge = island.GetEdge(0);
  EXPECT_EQ(island.GetEdgeVector(coords, 0), (edge.GetVert(1).Get3D() - edge.GetVert(0).Get3D()) * 2.0);
  EXPECT_EQ(island.GetPolyNodesNB(), 4u);
}

// The text is compared as a whole, spaces included, so a change to its layout has to be repeated
// here. Ids are taken from the island's lists, which leaves only the layout and the counts fixed.
TEST(CSubMeshUVTest, StrInfosListsTheRecord)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  CSubMesh& island = mesh.GetSubMesh(0);
  island.SetProperty(CSubMesh::PROPERTY_SELECTED);
  std::ostringstream expected;
  // The brackets list the positions of the set bits, not the value of the word: visible is bit 0
  // and selected bit 1.
  expected << "SubMesh 0 Properties [0 1 ]\nVertSubIDToGlobID 4 | ";
  for (const unsigned int id : island.GetVertSubIDToGlobID())
    expected << id << ' ';
  expected << "\nEdgeSubIDToGlobID 5 | ";
  for (const unsigned int id : island.GetEdgeSubIDToGlobID())
    expected << id << ' ';
  expected << "\nTriSubIDToGlobID 2 | ";
  for (const unsigned int id : mesh.GetTriGroupIDs()[0])
    expected << id << ' ';
  expected << "\nFrontierVertSubIDs 4 | ";
  for (const unsigned int id : island.GetVertsOnOpening())
    expected << id << ' ';
  // The 1 at the end is vertices - edges + triangles, 4 - 5 + 2. The strip has one border loop, so
  // a single start edge is written.
  expected << "\nStartFrontierEdgeSubIDs " << island.GetStartFrontierEdgeSubIDs()[0] << ' '
           << "Euler Characteristic (1=disk, 2=sphere, 0=Torus) : 1\n";
  EXPECT_EQ(island.GetStrInfos(), expected.str());
}

// The two pointers replace the island's own 3D and UV coordinates. With null for the positions,
// the vertices' own are written, as the first line of the file shows.
TEST(CSubMeshUVTest, ExportOBJFileWritesTheIslandOrRefusesThePath)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::string bad = "/nonexistent-dir/island.obj";
  try {
    island.ExportOBJFile(bad, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_EQ(e.Msg(), "Failed to open for writing: " + bad);
  }
  const std::string path = ::testing::TempDir() + "CSubMeshUVTest_island.obj";
  // One entry for each of the 4 vertices, all different from the real UVs, so the file shows which
  // source was used.
  const std::vector<CVector3> uvw(4, CVector3(0.25, 0.5, 0));
  island.ExportOBJFile(path, nullptr, &uvw);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // The file has been read completely, so it is removed before the checks, where a failed ASSERT
  // would leave the test early.
  std::remove(path.c_str());
  ASSERT_GE(lines.size(), 12u);
  const CVector3& p = island.GetVert(0).Get3D();
  std::ostringstream first;
  first << "v " << p.x << ' ' << p.y << ' ' << p.z;
  EXPECT_EQ(lines[0], first.str());
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "vt 0.25 0.5 0");
  EXPECT_EQ(lines[10].rfind("f ", 0), 0u);
  // Four slashes on one line: the quad is written as a single face of four corners, each with a
  // position and a UV index, and not as two triangles.
  EXPECT_EQ(std::count(lines[10].begin(), lines[10].end(), '/'), 4);
}
