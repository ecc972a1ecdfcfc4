/*
 * Checks the multi-island UV mesh: its default table of children, how triangles are grouped into
 * islands, the maps between global ids and (island, local) pairs, and the queries, stamps, copies
 * and transforms built on them. Meshes come from fixture face lists, either through import and
 * repair or pushed directly, and Upgrade then builds the islands and maps. Primitives pushed later
 * stay outside the maps until the next Upgrade, and several tests depend on that gap.
 * ExpectMapsAgree and RecordWalk give independent cross-checks, so the tests compare results and
 * do not merely repeat them.
 */
#include "lib/islands/CMultiMeshUV.h"

#include "lib/islands/CDataSelect.h"
#include "lib/core/CLibStatus.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSymPlane.h"
#include "lib/params/CTaskParams.h"
#include "lib/mesh/CTopoError.h"
#include "lib/core/CTransform.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

using NJIX::CBox3D;
using NJIX::CEdgeUV;
using NJIX::CEx;
using NJIX::CExBadArrayIndex;
using NJIX::CMultiMeshUV;
using NJIX::CMVector;
using NJIX::CPolyUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshGroup;
using NJIX::CTopoErrors;
using NJIX::CTriUV;
using NJIX::CVal;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::IWS;
using NJIX::IWS_FALLBACK;
using NJIX::IWS_SELECTED;
using NJIX::IWS_VISIBLE;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
using F::Joined;
using F::Moved;

namespace {

using IDs = std::vector<unsigned int>;

// Builds the face list into the mesh through the import and the repair, then the islands.
void ImportMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  // Import takes its polygons as small fixed-capacity vectors, so each fixture loop is converted
  // before the call.
  std::vector<CMVector<4u, unsigned int>> polys;
  for (const auto& poly : input.polys)
    polys.push_back(F::Loop(poly));
  NJIX::CProgress progress;
  // The order matters: Import fills the records, Repair mends the topology, and Upgrade derives
  // the islands from the mended records. With the DuplicateEdge fixture, for instance, it is the
  // repair that splits the shared edge so that islands can be built at all.
  mesh.Import(progress, input.points, polys);
  mesh.Repair();
  mesh.Upgrade(fillHoles);
}

// Pushes the face list as it is (no repair), then the islands.
void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  // A failed ASSERT leaves only this helper, not the test that called it. The Upgrade below is
  // then skipped and the caller carries on with a mesh that has no islands, so look at this
  // failure before any that follow it.
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// Every map entry leads to an island whose list gives the id back, and every island list entry
// is mapped to (island, position).
void ExpectMapsAgree(const CMultiMeshUV& mesh)
{
  // The four sizes are checked first and fatally, because the loops below look up ids in these
  // maps and would only bury the real cause under further failures.
  ASSERT_EQ(mesh.GetVertGlobIDToDoubleSubID().size(), mesh.GetVertsNB());
  ASSERT_EQ(mesh.GetEdgeGlobIDToDoubleSubID().size(), mesh.GetEdgesNB());
  ASSERT_EQ(mesh.GetTriGlobIDToDoubleSubID().size(), mesh.GetTrisNB());
  ASSERT_EQ(mesh.GetPolyGlobIDToDoubleSubID().size(), mesh.GetPolysNB());
  for (unsigned int k = 0; k < mesh.GetSubMeshsNB(); ++k) {
    const CSubMesh& island = mesh.GetSubMesh(k);
    EXPECT_EQ(island.GetID(), k);
    EXPECT_EQ(mesh.GetSubMeshName(k), std::to_string(k));
    // First direction, from island to map: local entry j of island k must be stored under its
    // global id as the pair {k, j}. A primitive listed by two islands would fail here, since the
    // map holds one pair for each id.
    for (unsigned int j = 0; j < island.GetVertsNB(); ++j)
      EXPECT_EQ(mesh.GetVertDoubleSubID(island.GetVertGlobID(j)), (CMultiMeshUV::SDoubleSubID{k, j}));
    for (unsigned int j = 0; j < island.GetEdgesNB(); ++j)
      EXPECT_EQ(mesh.GetEdgeDoubleSubID(island.GetEdgeGlobID(j)), (CMultiMeshUV::SDoubleSubID{k, j}));
    for (unsigned int j = 0; j < island.GetTrisNB(); ++j)
      EXPECT_EQ(mesh.GetTriDoubleSubID(island.GetTriGlobID(j)), (CMultiMeshUV::SDoubleSubID{k, j}));
    for (unsigned int j = 0; j < island.GetPolysNB(); ++j)
      EXPECT_EQ(mesh.GetPolyDoubleSubID(island.GetPolyGlobID(j)), (CMultiMeshUV::SDoubleSubID{k, j}));
  }
  // Second direction, from map to island. It needs every vertex to lie on an island: a vertex
  // without a triangle maps to an island that doesn't exist, and GetSubMesh would throw. Call this
  // helper only on meshes without loose vertices.
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const auto& at = mesh.GetVertDoubleSubID(v);
    EXPECT_EQ(mesh.GetSubMesh(at.SubMeshID).GetVertGlobID(at.SubID), v);
    // The vertex finds its local id through the mesh's maps, so this also checks the route from
    // the record back to its owner.
    EXPECT_EQ(mesh.GetVert(v).GetSubID(), at.SubID);
  }
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const auto& at = mesh.GetTriDoubleSubID(t);
    EXPECT_EQ(mesh.GetTriGlobIDFromSubID(at.SubMeshID, at.SubID), t);
  }
  // InvariantTest returns its findings as text, so an empty string means that it found nothing to
  // report.
  EXPECT_EQ(mesh.InvariantTest(), "");
}

}

// --- the "Mesh" node

TEST(CMultiMeshUVTest, FreshMeshHasTheWholeLayoutInOrder)
{
  const CMultiMeshUV mesh;
  struct SChild
  {
    const char* name;
    NJIX::VALTYPES type;
  };
  // The base mesh's six children, then the mesh node's own.
  const SChild expected[] = {
    {"Errors", NJIX::VT_TABLE},        {"PolygonSizes", NJIX::VT_INTS},      {"PolygonVertIDs", NJIX::VT_INTS},
    {"TriangleVertIDs", NJIX::VT_INTS}, {"UVCoords", NJIX::VT_DOUBLES},      {"SelectedPolyEdgeIDs", NJIX::VT_INTS},
    {"Islands", NJIX::VT_TABLE},       {"DataSelect", NJIX::VT_TABLE},       {"DataSym", NJIX::VT_INTS},
    {"SymPlane", NJIX::VT_TABLE},      {"RayTraceXYZ", NJIX::VT_NONE},       {"RayTraceUVW", NJIX::VT_NONE},
    {"MaterialsNames", NJIX::VT_STRINGS}, {"MaterialsPolyIDs", NJIX::VT_INTS}, {"ObjectsNames", NJIX::VT_STRINGS},
    {"ObjectsPolyIDs", NJIX::VT_INTS}, {"SmoothingGroupsPolyIDs", NJIX::VT_INTS}, {"PolyGroups", NJIX::VT_TABLE},
    {"Maps", NJIX::VT_TABLE},          {"RootGroup", NJIX::VT_TABLE},        {"SelectedIslandIDs", NJIX::VT_INTS},
    {"CreationInfo", NJIX::VT_TABLE},  {"Quality", NJIX::VT_TABLE},          {"PolyIDToIslandIDs", NJIX::VT_INTS},
    {"BBox3D", NJIX::VT_BOX3D},        {"Area3D", NJIX::VT_DOUBLE},          {"BBoxUV", NJIX::VT_BOX3D},
    {"AreaUV", NJIX::VT_DOUBLE},       {"SMax", NJIX::VT_DOUBLE},            {"SMin", NJIX::VT_DOUBLE},
    {"SAvg", NJIX::VT_DOUBLE},         {"SNormMin", NJIX::VT_DOUBLE},        {"SNormMax", NJIX::VT_DOUBLE},
    {"SQ", NJIX::VT_DOUBLE},           {"AQ", NJIX::VT_DOUBLE},              {"SizeInMem", NJIX::VT_INT},
  };
  const NJIX::CTable& table = mesh.GetTable();
  // Fatal on purpose: the loop runs to the table's size and would read past the end of the
  // expected array if the table had grown.
  ASSERT_EQ(table.Size(), std::size(expected));
  for (std::size_t i = 0; i < table.Size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table.GetNameAt(i), expected[i].name);
    EXPECT_EQ(table.GetAt(i)->GetType(), expected[i].type);
    EXPECT_EQ(table.GetAt(i)->GetParentPtr(), &mesh);
  }
  EXPECT_EQ(mesh.GetSubMeshsNB(), 0u);
  // The type tag only says that the child is a table, so the cast checks that the node really is
  // of the derived class.
  EXPECT_NE(dynamic_cast<const NJIX::CDataSelect*>(&mesh.Get("DataSelect")), nullptr);
  EXPECT_EQ(mesh.GetInt("DataSelect.SelectSequenceFirstIslandID"), -1);
  EXPECT_EQ(mesh.GetInt("CreationInfo.Mode"), 0);
  for (const char* name : {"PolyIDToParentPolyIDs", "SymTypeByPoly"})
    EXPECT_TRUE(mesh.GetInts(std::string("CreationInfo.") + name).empty()) << name;
  EXPECT_EQ(mesh.GetTable("Quality").Size(), 7u);
  EXPECT_EQ(mesh.GetInt("Quality.NumSelectedVert"), 0);
  EXPECT_EQ(mesh.GetDouble("Quality.TotalPolyPerimeter3D"), 0.0);
}

TEST(CMultiMeshUVTest, FreshMeshSymPlaneAndMapsHaveTheirDefaults)
{
  const CMultiMeshUV mesh;
  const auto& plane = mesh.GetAs<NJIX::CSymPlane>("SymPlane");
  EXPECT_FALSE(plane.Enabled());
  EXPECT_EQ(plane.GetDouble("Threshold"), 0.01);
  EXPECT_EQ(plane.GetVector3D("Normal"), CVector3(1, 0, 0));

  struct SMap
  {
    const char* name;
    const char* primType;
    double defaultValue, minValue, maxValue;
    const char* scaleType;
    const char* mergeMode;
  };
  // Each row gives the kind of primitive, the default value, its range, and the scale and merge
  // names. Density alone has a default of 1.0 and a range that excludes zero; Protect is the one
  // whose range goes below zero.
  const SMap maps[] = {
    {"Density", "Polygon", 1.0, 0.1, 4.0, "Log", "Average"},
    {"Pin", "Vertex", 0.0, 0.0, 1.0, "Normalized", "Max"},
    {"Protect", "Vertex", 0.0, -1.0, 1.0, "Normalized", "Average"},
  };
  EXPECT_EQ(mesh.GetTable("Maps").Size(), 3u);
  for (const SMap& expected : maps) {
    SCOPED_TRACE(expected.name);
    const CVal& map = mesh.Get(std::string("Maps.") + expected.name);
    EXPECT_NE(dynamic_cast<const NJIX::CDataMap*>(&map), nullptr);
    EXPECT_EQ(map.GetString("PrimType"), expected.primType);
    EXPECT_EQ(map.GetInt("Size"), 1);
    EXPECT_EQ(map.GetDouble("DefaultValue"), expected.defaultValue);
    EXPECT_EQ(map.GetDouble("MinValue"), expected.minValue);
    EXPECT_EQ(map.GetDouble("MaxValue"), expected.maxValue);
    EXPECT_EQ(map.Get("MinValue").GetProps(), NJIX::VP_NONE);
    EXPECT_EQ(map.GetString("ScaleType"), expected.scaleType);
    EXPECT_EQ(map.GetString("MergeMode"), expected.mergeMode);
    // A new map holds only its description. The Data child is absent altogether, not present and
    // empty.
    EXPECT_FALSE(map.Exists("Data"));
  }
}

TEST(CMultiMeshUVTest, RootGroupIsTheUnitTileWithOneTileChildAndPackDefaults)
{
  CMultiMeshUV mesh;
  // The same checks run on the fresh mesh and again after the root has been replaced, which shows
  // that both paths give the same defaults. The ASSERT inside returns from the lambda only, so the
  // second run still takes place.
  auto check = [](const CMultiMeshUV& m) {
    const CSubMeshGroup& root = m.GetAs<CSubMeshGroup>("RootGroup");
    EXPECT_EQ(root.GetParentPtr(), &m);
    EXPECT_TRUE(root.IsRoot());
    EXPECT_FALSE(root.IsTile());
    // The box arguments come in pairs, lowest and highest for x, then y, then z, so this is the
    // unit cube with its corner at the origin.
    EXPECT_EQ(m.GetBox3D("RootGroup.TopoStable.Box"), CBox3D(0, 1, 0, 1, 0, 1));
    EXPECT_TRUE(m.GetBox3D("RootGroup.TopoStable.Box").GetIsSet());
    const NJIX::CTable& children = m.GetTable("RootGroup.Children");
    ASSERT_EQ(children.Size(), 1u);
    EXPECT_EQ(children.GetNameAt(0), "Tile_0_0");
    EXPECT_TRUE(m.GetBool("RootGroup.Children.Tile_0_0.IsTile"));
    EXPECT_FALSE(m.GetBool("RootGroup.Children.Tile_0_0.IsRoot"));
    EXPECT_EQ(m.GetInt("RootGroup.TopoStable.Pack.Rotate.Mode"), 2);
    EXPECT_EQ(m.GetDouble("RootGroup.TopoStable.Pack.Rotate.Max"), 360.0);
    // Both sizes are powers of two and therefore exact as doubles, so comparing them with equality
    // is sound. The margin is half the spacing.
    EXPECT_EQ(m.GetDouble("RootGroup.TopoStable.Pack.SpacingSize"), 1.0 / 256);
    EXPECT_EQ(m.GetDouble("RootGroup.TopoStable.Pack.MarginSize"), 1.0 / 512);
    EXPECT_EQ(m.GetInt("RootGroup.TopoStable.Pack.Resolution"), 200);
    EXPECT_EQ(m.GetInt("RootGroup.TopoStable.Pack.Scaling.Mode"), 0);
    EXPECT_EQ(m.GetInt("RootGroup.TopoStable.Pack.LayoutScalingMode"), 2);
    EXPECT_EQ(m.GetDouble("RootGroup.TopoStable.Pack.Rotate.Step"), 90.0);
    EXPECT_EQ(m.GetInt("RootGroup.TopoStable.Pack.MaxMutations"), 1);
  };
  check(mesh);
  // A new root replaces the old one in place, whatever was done to it.
  mesh.SetBox3D("RootGroup.TopoStable.Box") = CBox3D(0, 2, 0, 2, 0, 2);
  // The box was doubled just before, so the second check passes only if this call discards the old
  // group and doesn't merely fill in what is absent.
  mesh.AddDefaultSubMeshRootGroup();
  check(mesh);
  // Still at index 19, its place in the default layout. Had the group been removed and added again
  // at the end, the children behind it would have moved.
  EXPECT_EQ(mesh.GetTable().Find("RootGroup"), 19);
}

TEST(CMultiMeshUVTest, ParentMustBeATable)
{
  // An int value serves as the wrong kind of parent. The constructor must refuse it, and FAIL is
  // reached only if it doesn't.
  CVal notATable(3);
  try {
    CMultiMeshUV mesh(&notATable);
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "Trying to add parent table which is not a TABLE");
  }
  CVal table(NJIX::VT_TABLE);
  const CMultiMeshUV mesh(&table);
  EXPECT_EQ(mesh.GetParentPtr(), &table);
  // Naming a parent sets only the link upwards. The table doesn't list the mesh as a child until
  // someone adds it.
  EXPECT_EQ(table.GetTable().Size(), 0u);
}

// --- islands from topology

TEST(CMultiMeshUVTest, ImportedCubeIsOneIsland)
{
  CMultiMeshUV mesh;
  ImportMesh(mesh, F::Cube());
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  EXPECT_EQ(mesh.GetSubMeshName(0), "0");
  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_EQ(island.GetVertsNB(), 8u);
  // Edges include the diagonals that split the quads: 12 sides plus one diagonal for each of the 6
  // faces gives 18. Euler's formula agrees: 8 - 18 + 12 = 2.
  EXPECT_EQ(island.GetEdgesNB(), 18u);
  EXPECT_EQ(island.GetPolysNB(), 6u);
  EXPECT_EQ(island.GetTrisNB(), 12u);
  // The printed form packs runs: "r 6 0" stands for six entries of value 0, one for each polygon
  // of the cube.
  EXPECT_EQ(mesh.Get("PolyIDToIslandIDs").ToString(), "{ r 6 0 }");
  EXPECT_EQ(mesh.GetBox3D("RootGroup.TopoStable.Box"), CBox3D(0, 1, 0, 1, 0, 1));
  EXPECT_EQ(mesh.GetTable("RootGroup.Children").GetNameAt(0), "Tile_0_0");
  EXPECT_EQ(mesh.InvariantTest(), "");
  ExpectMapsAgree(mesh);
}

TEST(CMultiMeshUVTest, IslandOrderAndLocalOrderFollowTheFloodFill)
{
  // A quad strip: the local triangle order is the flood fill's, seeded at triangle 0, and the
  // vertices follow their first appearance over it.
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(3));
  ASSERT_EQ(mesh.GetTriGroupIDs().size(), 1u);
  const IDs& tris = mesh.GetTriGroupIDs()[0];
  ASSERT_EQ(tris.size(), 6u);
  // The fill starts at the lowest triangle not yet grouped, so the first group must begin with
  // triangle 0.
  EXPECT_EQ(tris.front(), 0u);
  // Each triangle after the seed joins an earlier one across an interior edge.
  for (std::size_t k = 1; k < tris.size(); ++k) {
    bool joined = false;
    for (unsigned int e = 0; e < 3; ++e) {
      const unsigned int other = mesh.GetTri(tris[k]).GetTriID(e);
      // The search covers only the k triangles placed before this one. A neighbour that comes
      // later in the list doesn't count, and a side without a neighbour simply finds nothing.
      joined = joined || std::find(tris.begin(), tris.begin() + k, other) != tris.begin() + k;
    }
    EXPECT_TRUE(joined) << tris[k];
  }
  IDs sorted = tris;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (IDs{0, 1, 2, 3, 4, 5}));
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Rebuilds the expected vertex order by hand: walk the triangles in group order, take corners 0
  // to 2, and keep a vertex only the first time it is seen. The linear search is slow but keeps
  // that order, which a set would lose.
  IDs expectedVerts;
  for (const unsigned int t : tris)
    for (unsigned int c = 0; c < 3; ++c)
      if (std::find(expectedVerts.begin(), expectedVerts.end(), mesh.GetTri(t).GetVertID(c)) == expectedVerts.end())
        expectedVerts.push_back(mesh.GetTri(t).GetVertID(c));
  EXPECT_EQ(island.GetVertSubIDToGlobID(), expectedVerts);
  ExpectMapsAgree(mesh);
}

TEST(CMultiMeshUVTest, TwoDisjointCubesGiveTwoIslandsWhoseMapsAgree)
{
  CMultiMeshUV mesh;
  ImportMesh(mesh, Joined(F::Cube(), Moved(F::Cube(), CVector3(3, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(mesh.GetSubMeshName(0), "0");
  EXPECT_EQ(mesh.GetSubMeshName(1), "1");
  for (unsigned int k = 0; k < 2; ++k) {
    EXPECT_EQ(mesh.GetSubMesh(k).GetVertsNB(), 8u);
    EXPECT_EQ(mesh.GetSubMesh(k).GetTrisNB(), 12u);
  }
  // Island 0 holds triangle 0.
  EXPECT_EQ(mesh.GetTriDoubleSubID(0).SubMeshID, 0u);
  // Polygons 0 to 5 belong to island 0 and polygons 6 to 11 to island 1, printed as two runs of
  // six.
  EXPECT_EQ(mesh.Get("PolyIDToIslandIDs").ToString(), "{ r 6 0 r 6 1 }");
  ExpectMapsAgree(mesh);
}

namespace {

// The island walk over the records, as the islands were always numbered: seeds ascending, depth
// first, each triangle's sides in order, across edges of exactly two triangles.
std::vector<IDs> RecordWalk(const CMultiMeshUV& mesh)
{
  std::vector<IDs> groups;
  // A flag for each triangle, set when it is pushed and not when it is popped. Otherwise a
  // triangle reachable from two sides could be put on the stack twice and appear twice in the
  // group.
  std::vector<char> grouped(mesh.GetTrisNB(), 0);
  for (unsigned int seed = 0; seed < mesh.GetTrisNB(); ++seed) {
    if (grouped[seed] != 0)
      continue;
    IDs group;
    IDs stack{seed};
    grouped[seed] = 1;
    while (!stack.empty()) {
      // The last one pushed is taken first. If a seed has new neighbours A, B and C across its
      // sides 0, 1 and 2, they are pushed in that order and C is visited next. The local triangle
      // order depends on this, so a queue would give the same groups in another order.
      const unsigned int triID = stack.back();
      stack.pop_back();
      group.push_back(triID);
      for (unsigned int k = 0; k < 3; ++k) {
        const CEdgeUV& edge = mesh.GetEdge(mesh.GetTri(triID).GetEdgeID(k));
        // A border edge has one triangle and a non-manifold edge three or more; neither joins its
        // triangles into an island. After this test both slots read below are known to be filled.
        if (edge.GetTrisNB() != 2)
          continue;
        for (unsigned int j = 0; j < 2; ++j) {
          const unsigned int other = edge.GetTriID(j);
          // One of the two slots is the current triangle itself. The other is its neighbour, which
          // may already have been reached by another path.
          if (other == triID || grouped[other] != 0)
            continue;
          grouped[other] = 1;
          stack.push_back(other);
          break;
        }
      }
    }
    groups.push_back(group);
  }
  return groups;
}

}

// The triangle groups, hence the island ids and every island's local triangle order, are those of
// the record walk, on meshes whose polygons come in scrambled order and on grids split by cuts.
TEST(CMultiMeshUVTest, TriangleGroupsFollowTheRecordWalk)
{
  auto scrambled = [](F::SFaceList input) {
    // A fixed permutation: every seventh polygon first, then the rest.
    std::vector<std::vector<unsigned int>> polys;
    // Strides through the list seven times. Ten polygons would come out as 0 7 1 8 2 9 3 4 5 6.
    // Neighbours in the mesh are then no longer neighbours in id, so a grouping that leans on
    // consecutive ids would show up.
    for (std::size_t start = 0; start < 7; ++start)
      for (std::size_t p = start; p < input.polys.size(); p += 7)
        polys.push_back(input.polys[p]);
    input.polys = polys;
    return input;
  };
  // Cut lines run from border to border of the grids, along x = 4 and y = 3: each splits a grid.
  auto onCutLine = [](const CVector3& a, const CVector3& b) {
    // Both ends must lie on the same line, so an edge that only touches or crosses it is left out,
    // and so is a quad's diagonal. The exact comparison expects grid corners at whole coordinates.
    return (a.x == 4.0 && b.x == 4.0) || (a.y == 3.0 && b.y == 3.0);
  };
  const struct
  {
    const char* name;
    F::SFaceList input;
    bool islands;
    bool cut;
    unsigned int groups;
  } cases[] = {
    {"torus", scrambled(F::Torus(12, 8)), true, false, 1},
    {"grid cut along two lines", scrambled(F::QuadGrid(9, 7)), true, true, 4},
    {"cut grid, cube and grid", scrambled(Joined(Joined(F::QuadGrid(9, 7), Moved(F::Cube(), CVector3(20, 0, 0))),
                                                 Moved(F::QuadGrid(3, 3), CVector3(0, 20, 0)))),
     true, true, 6},
    // Groups only: islands refuse the non-manifold edge.
    {"three triangles on one edge", F::DuplicateEdge(), false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, c.input), 0u);
    // Grouping needs only the triangle and edge records, so it can run before any Upgrade. The
    // non-manifold case relies on this and stops after the comparison.
    mesh.UpdateTriGroupIDs();
    EXPECT_EQ(mesh.GetTriGroupIDs(), RecordWalk(mesh));
    if (!c.islands) {
      EXPECT_EQ(mesh.GetTriGroupIDs().size(), c.groups);
      continue;
    }
    mesh.Upgrade(false);
    IDs cut;
    // The flag in the loop condition keeps the list empty for meshes that aren't to be cut. Only
    // edges with two triangles are collected, as a border edge joins nothing that could be
    // separated.
    for (unsigned int e = 0; e < mesh.GetEdgesNB() && c.cut; ++e) {
      const CEdgeUV& edge = mesh.GetEdge(e);
      const CVector3& a = mesh.GetVert(edge.GetVertID(0)).Get3D();
      const CVector3& b = mesh.GetVert(edge.GetVertID(1)).Get3D();
      if (edge.GetTrisNB() == 2 && onCutLine(a, b))
        cut.push_back(e);
    }
    if (c.cut) {
      // If no edge matched the lines, the mesh would stay whole and the comparison with the walk
      // could still agree, so an empty list ends the test here.
      ASSERT_FALSE(cut.empty());
      NJIX::CProgress progress;
      mesh.CutWeld(progress, cut, true, false);
    }
    // Walked again after the cut, because the edge records have changed. The groups are compared
    // before UpdateTriGroupIDs is called, so CutWeld itself must leave them current; the explicit
    // update afterwards must then change nothing.
    const std::vector<IDs> expected = RecordWalk(mesh);
    EXPECT_EQ(expected.size(), c.groups);
    EXPECT_EQ(mesh.GetTriGroupIDs(), expected);
    mesh.UpdateTriGroupIDs();
    EXPECT_EQ(mesh.GetTriGroupIDs(), expected);
    mesh.Upgrade(false);
    // Islands may outnumber the triangle groups but never fall short of them here, and the loop
    // below needs one island for each group.
    ASSERT_GE(mesh.GetSubMeshsNB(), expected.size());
    for (unsigned int island = 0; island < expected.size(); ++island)
      for (unsigned int k = 0; k < expected[island].size(); ++k)
        EXPECT_EQ(mesh.GetTriDoubleSubID(expected[island][k]), (CMultiMeshUV::SDoubleSubID{island, k}));
    ExpectMapsAgree(mesh);
  }
}

TEST(CMultiMeshUVTest, NonManifoldEdgeSeparatesIslands)
{
  // Three triangles on one edge and no other path between them.
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::DuplicateEdge()), 0u);
  mesh.UpdateTriGroupIDs();
  // The shared edge has three triangles, so it links none of them and each becomes a group of its
  // own, numbered by its seed.
  EXPECT_EQ(mesh.GetTriGroupIDs(), (std::vector<IDs>{{0}, {1}, {2}}));

  // Imported and repaired, the edge is split and the three are islands of their own.
  CMultiMeshUV imported;
  ImportMesh(imported, F::DuplicateEdge());
  EXPECT_EQ(imported.GetSubMeshsNB(), 3u);
  ExpectMapsAgree(imported);
}

TEST(CMultiMeshUVTest, QuadDiagonalIsInteriorAndKeepsOneIsland)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  const CSubMesh& island = mesh.GetSubMesh(0);
  EXPECT_EQ(island.GetTrisNB(), 2u);
  EXPECT_EQ(island.GetPolysNB(), 1u);
  // Four sides and the one diagonal. The diagonal has a triangle on each side, so it joins the two
  // halves into one island like any other interior edge.
  EXPECT_EQ(island.GetEdgesNB(), 5u);
  EXPECT_EQ(mesh.GetPolyIDFromSubMeshID(0), 0u);
  // Island 1 doesn't exist. This lookup answers with NO_PRIM_ID, whereas GetSubMesh throws for an
  // island that isn't there.
  EXPECT_EQ(mesh.GetPolyIDFromSubMeshID(1), NO_PRIM_ID);
}

TEST(CMultiMeshUVTest, MeshesWithoutTrianglesAndEdgelessPolygons)
{
  // Output lists that PushPoly requires. The tests below don't look at their contents, so both are
  // shared by the blocks.
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  {
    CMultiMeshUV empty;
    empty.Upgrade(false);
    EXPECT_EQ(empty.GetSubMeshsNB(), 0u);
    EXPECT_TRUE(empty.GetTriGroupIDs().empty());
  }
  {
    // Only edge-less polygons: they form island "0" with no vertices, edges or triangles.
    CMultiMeshUV mesh;
    mesh.PushPoly(CMVector<4u, unsigned int>(), 0, true, tris, edges);
    mesh.PushPoly(CMVector<4u, unsigned int>(), 0, true, tris, edges);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
    const CSubMesh& island = mesh.GetSubMesh(0);
    EXPECT_EQ(island.GetVertsNB(), 0u);
    EXPECT_EQ(island.GetTrisNB(), 0u);
    EXPECT_EQ(island.GetPolySubIDToGlobID(), (IDs{0, 1}));
    // The second polygon has no triangle to place it, yet it still gets a full pair: island 0,
    // position 1.
    EXPECT_EQ(mesh.GetPolyDoubleSubID(1), (CMultiMeshUV::SDoubleSubID{0, 1}));
    EXPECT_EQ(mesh.GetPolyIDFromSubMeshID(0), 0u);
  }
  {
    // After the islands of triangles, as one more island.
    CMultiMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, F::Cube()), 0u);
    mesh.PushPoly(CMVector<4u, unsigned int>(), 0, true, tris, edges);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    EXPECT_EQ(mesh.GetSubMeshName(1), "1");
    // The extra island gets an empty triangle group, so the group list keeps one entry for each
    // island and can be indexed by island id.
    EXPECT_EQ(mesh.GetTriGroupIDs().back().size(), 0u);
    // The cube uses polygon ids 0 to 5, so the one pushed afterwards is 6.
    EXPECT_EQ(mesh.GetSubMesh(1).GetPolySubIDToGlobID(), (IDs{6}));
    EXPECT_EQ(mesh.GetInts("PolyIDToIslandIDs"), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
  }
}

TEST(CMultiMeshUVTest, IslandNamesRunWithoutGapsAfterEveryUpgrade)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::Cube(), Moved(F::Tetrahedron(), CVector3(5, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  // Rename and flag the islands; the next Upgrade builds them anew.
  NJIX::CTable& islands = mesh.SetTable("Islands");
  islands.SetNameAt(0, "7");
  islands.SetNameAt(1, "x");
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  for (unsigned int k = 0; k < 2; ++k) {
    EXPECT_EQ(mesh.GetSubMeshName(k), std::to_string(k));
    // Only the visible bit is left. Upgrade builds new islands with default properties, so the
    // selection made above is lost, and a caller that wants to keep it must save and restore it.
    EXPECT_EQ(mesh.GetSubMesh(k).GetProperties(), unsigned(CSubMesh::PROPERTY_VISIBLE));
    EXPECT_EQ(mesh.GetSubMesh(k).GetParentPtr(), &mesh.Get("Islands"));
  }
  ExpectMapsAgree(mesh);
}

TEST(CMultiMeshUVTest, UpgradeThrowsTheErrorListWhenItBlocksTheMesh)
{
  // An edge without a triangle is a fatal topology error.
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadStrip(1)), 0u);
  // Adds a bare edge record between two existing vertices, with no polygon or triangle to use it.
  mesh.PushEdge(0, 3, 0);
  try {
    mesh.Upgrade(false);
    FAIL() << "no exception";
  } catch (const CTopoErrors& errors) {
    EXPECT_TRUE(errors.IsBlocking());
    EXPECT_TRUE(errors.HasError(NJIX::CTopoError::TOPO_EDGE_NO_POLY));
    // The caught list has no parent, so it doesn't hang on the mesh that threw it.
    EXPECT_EQ(errors.GetParentPtr(), nullptr);
  }
  // The islands and maps were rebuilt before the check.
  EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
  // The map counts the stray edge too: it is sized by the edge records, not by the edges found on
  // islands. After this exception the mesh holds new islands, not the state it had before the
  // call.
  EXPECT_EQ(mesh.GetEdgeGlobIDToDoubleSubID().size(), mesh.GetEdgesNB());
}

TEST(CMultiMeshUVTest, PolyIDToIslandIDsFollowsTheUpgradeAndSkipsFillIns)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Cylinder(8, 1)), 0u);
  // Read before the islands exist: nothing is known yet.
  EXPECT_TRUE(mesh.GetInts("PolyIDToIslandIDs").empty());
  mesh.Upgrade(true);
  // Filling adds one polygon to the eight of the cylinder. The mesh counts nine, while the list
  // read next has eight entries, so the list's length must not be taken for GetPolysNB.
  EXPECT_EQ(mesh.GetPolysNB(), 9u);
  EXPECT_EQ(mesh.Get("PolyIDToIslandIDs").ToString(), "{ r 8 0 }");
  // The views built on it cover the ordinary polygons.
  EXPECT_EQ(mesh.GetInts("PolygonSizes").size(), 8u);

  // A node of the wrong type is refused.
  CRef wrong(3.0);
  // The parent is a proper mesh, which leaves the node's own type, a double where a list of ints
  // is expected, as the only reason to refuse.
  wrong->SetParentPtr(&mesh);
  wrong->SetUpdateFunction(&CMultiMeshUV::UpdatePolyIDToIslandIDs);
  EXPECT_THROW(wrong->Update(), NJIX::CExBadType);
}

TEST(CMultiMeshUVTest, InvariantTestReportsMapsThatMissNewPrimitives)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  ASSERT_EQ(mesh.InvariantTest(), "");
  // A triangle pushed after the rebuild is unknown to the maps.
  const unsigned int a = mesh.PushVert(CVector3(5, 0, 0));
  const unsigned int b = mesh.PushVert(CVector3(6, 0, 0));
  const unsigned int c = mesh.PushVert(CVector3(5, 1, 0));
  CMVector<2u, unsigned int> tris;
  CMVector<6u, unsigned int> edges;
  ASSERT_NE(mesh.PushPoly(F::Loop({a, b, c}), 0, true, tris, edges), NO_PRIM_ID);
  const std::string report = mesh.InvariantTest();
  for (const char* message : {"<ERROR> CMultiMeshUV::TriGroupIDs total tri num != GetTrisNB()\n</ERROR>\n",
                              "<ERROR> CMultiMeshUV::TriGlobIDToDoubleSubID.size() != GetTrisNB()\n</ERROR>\n",
                              "<ERROR> CMultiMeshUV::EdgeGlobIDToDoubleSubID.size() != GetEdgesNB()\n</ERROR>\n",
                              "<ERROR> CMultiMeshUV::VertGlobIDToDoubleSubID.size() != GetVertsNB()\n</ERROR>\n",
                              "<ERROR> CMultiMeshUV::PolyGlobIDToDoubleSubID.size() != GetPolysNB()\n</ERROR>\n"})
    EXPECT_NE(report.find(message), std::string::npos) << message;
  // In the order triangles, edges, vertices, polygons.
  EXPECT_LT(report.find("TriGlobIDToDoubleSubID.size"), report.find("EdgeGlobIDToDoubleSubID.size"));
  EXPECT_LT(report.find("VertGlobIDToDoubleSubID.size"), report.find("PolyGlobIDToDoubleSubID.size"));
  // A rebuild is all it takes: the added triangle becomes an island and the report is empty again.
  mesh.Upgrade(false);
  EXPECT_EQ(mesh.InvariantTest(), "");
}

// --- faults: look-ups outside the last rebuild

TEST(CMultiMeshUVTest, LookupsOfPrimitivesOnNoIslandThrowBadArrayIndex)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  // The vertex record exists at once, but the maps were sized by the last Upgrade and have no
  // entry for it. The setters need the map to find the island to notify, so they refuse.
  const unsigned int added = mesh.PushVert(CVector3(9, 9, 9));
  // Unknown to the maps: a checked refusal, not a read past the end.
  EXPECT_THROW(mesh.GetVert(added).SetUVW(CVector3(1, 2, 3)), CExBadArrayIndex);
  EXPECT_THROW(mesh.GetVert(added).Set3D(CVector3(1, 2, 3)), CExBadArrayIndex);
  EXPECT_THROW(mesh.GetVert(added).GetSubID(), CExBadArrayIndex);
  EXPECT_THROW(mesh.GetSubMesh(0).IsVertIDOnSubMesh(added), CExBadArrayIndex);
  // Known to the maps but on no island (no triangle): island -1 does not exist.
  mesh.Upgrade(false);
  EXPECT_EQ(mesh.GetVertDoubleSubID(added), CMultiMeshUV::SDoubleSubID());
  EXPECT_EQ(mesh.GetVert(added).GetSubID(), NO_PRIM_ID);
  EXPECT_THROW(mesh.GetVert(added).SetUVW(CVector3(1, 2, 3)), CExBadArrayIndex);
  EXPECT_THROW(mesh.GetSubMesh(NO_PRIM_ID), CExBadArrayIndex);
  EXPECT_THROW(mesh.GetSubMeshTriNB(NO_PRIM_ID), CExBadArrayIndex);
  // The UVW still has the pushed position, (9, 9, 9), although two calls tried to set it to (1, 2,
  // 3): the refusal comes before the write. Reading needs no island and therefore works.
  EXPECT_EQ(mesh.GetVert(added).GetUVW(), CVector3(9, 9, 9));
}

TEST(CMultiMeshUVTest, SizeInMemCountsTheMapsAndGroupsIn64Bits)
{
  // Checked at compile time: the sizes must be 64 bits wide, and a narrower return type would stop
  // the build instead of wrapping on a large mesh.
  static_assert(std::is_same_v<decltype(std::declval<const CMultiMeshUV&>().GetSizeInMem()), std::uint64_t>);
  static_assert(std::is_same_v<decltype(std::declval<const CMultiMeshUV&>().SizeInMemBytes()), std::uint64_t>);
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::Cube()), 0u);
  // Before the first Upgrade the maps and groups are empty, so only a fixed 56 bytes come on top
  // of the base mesh.
  EXPECT_EQ(mesh.SizeInMemBytes(), std::uint64_t(mesh.CMeshUV::SizeInMem()) + 56);
  mesh.Upgrade(false);
  // Beside the records: 8 per vertex, triangle and edge entry, none per polygon entry, 24 per
  // group, 4 per grouped triangle.
  EXPECT_EQ(mesh.SizeInMemBytes() - mesh.CMeshUV::SizeInMem(), 56u + 8u * (8 + 12 + 18) + 24 + 4 * 12);
  EXPECT_EQ(mesh.GetSizeInMem(), mesh.SizeInMemBytes());
  EXPECT_EQ(std::uint64_t(mesh.GetInt("SizeInMem")), mesh.SizeInMemBytes());
  EXPECT_EQ(mesh.SizeInMem(), mesh.SizeInMemBytes());
  // A child that is not an int is refused by name.
  mesh.Add("SizeInMem", CRef(std::string("x")));
  try {
    (void)mesh.GetSizeInMem();
    FAIL() << "no exception";
  } catch (const NJIX::CExBadType& e) {
    EXPECT_EQ(e.GetName(), "SizeInMem");
  }
}

// --- stamps

TEST(CMultiMeshUVTest, CoordinateChangesStepOnlyTheStampsOfTheirIsland)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::Cube(), Moved(F::Cube(), CVector3(3, 0, 0))));
  auto stamp = [&mesh](unsigned int island, const char* child) {
    return mesh.GetSubMesh(island).Get(child).GetVersion().Value();
  };
  // The stamps are saved before any change, and later checks ask only whether they differ. A test
  // must not rely on how far a stamp moves.
  const unsigned int uv0 = stamp(0, "UVCoords"), uv1 = stamp(1, "UVCoords");
  const unsigned int xyz0 = stamp(0, "3DCoords"), xyz1 = stamp(1, "3DCoords");
  const unsigned int vertexOfIsland1 = mesh.GetSubMesh(1).GetVertGlobID(0);
  mesh.GetVert(vertexOfIsland1).SetUVW(CVector3(7, 7, 7));
  EXPECT_EQ(stamp(0, "UVCoords"), uv0);
  EXPECT_NE(stamp(1, "UVCoords"), uv1);
  EXPECT_EQ(stamp(1, "3DCoords"), xyz1);
  // An equal value reports nothing.
  const unsigned int after = stamp(1, "UVCoords");
  mesh.GetVert(vertexOfIsland1).SetUVW(CVector3(7, 7, 7));
  EXPECT_EQ(stamp(1, "UVCoords"), after);
  // The other kind of change: moving a 3D point steps the 3D stamp of island 0 and leaves that of
  // island 1 alone.
  mesh.GetVert(mesh.GetSubMesh(0).GetVertGlobID(0)).Set3D(CVector3(-1, -1, -1));
  EXPECT_NE(stamp(0, "3DCoords"), xyz0);
  EXPECT_EQ(stamp(1, "3DCoords"), xyz1);
  // The whole-mesh report steps every island.
  const unsigned int all0 = stamp(0, "UVCoords"), all1 = stamp(1, "UVCoords");
  mesh.IncrementUVCoords();
  EXPECT_NE(stamp(0, "UVCoords"), all0);
  EXPECT_NE(stamp(1, "UVCoords"), all1);
}

TEST(CMultiMeshUVTest, RegisteredSetsHearOfTheirVerticesOnly)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  // An island value stands in for a triangle-set sub-mesh: it answers local ids through the maps.
  CSubMesh set(&mesh.Set("Islands"));
  CSubMesh other(&mesh.Set("Islands"));
  mesh.RefSubMeshPropSet(&set);
  mesh.RefSubMeshPropSet(&other);
  mesh.RefSubMeshPropSet(&set);
  // Registration doesn't remove duplicates: the same set registered twice is listed twice, in
  // order of registration, and needs as many calls to unregister.
  EXPECT_EQ(mesh.GetRegisteredPropSets(), (std::vector<CSubMesh*>{&set, &other, &set}));
  const unsigned int before = set.Get("UVCoords").GetVersion().Value();
  mesh.GetVert(0).SetUVW(CVector3(3, 3, 3));
  EXPECT_NE(set.Get("UVCoords").GetVersion().Value(), before);
  // Takes out one entry, the earliest: {set, other, set} becomes {other, set}. The next call
  // leaves {other}, and one more for a set that is no longer listed does nothing.
  mesh.UnRefSubMeshPropSet(&set);
  EXPECT_EQ(mesh.GetRegisteredPropSets(), (std::vector<CSubMesh*>{&other, &set}));
  mesh.UnRefSubMeshPropSet(&set);
  mesh.UnRefSubMeshPropSet(&set);
  EXPECT_EQ(mesh.GetRegisteredPropSets(), (std::vector<CSubMesh*>{&other}));
  // The mesh keeps plain pointers to these local sets, which are destroyed before it because they
  // were declared after it. The last one is therefore unregistered while it still exists.
  mesh.UnRefSubMeshPropSet(&other);
}

// --- copy

TEST(CMultiMeshUVTest, CopiesKeepIslandsAndMapsButNotTheRegisteredSets)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::Cube(), Moved(F::QuadStrip(2), CVector3(0, 0, 5))));
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  CSubMesh registered(&mesh.Set("Islands"));
  mesh.RefSubMeshPropSet(&registered);

  CRef clone(mesh.Clone());
  const CMultiMeshUV& copy = clone->GetAs<CMultiMeshUV>();
  EXPECT_EQ(copy.GetParentPtr(), nullptr);
  // Registered sets belong to whoever registered them with the original, so a clone starts with
  // none and won't notify them.
  EXPECT_TRUE(copy.GetRegisteredPropSets().empty());
  EXPECT_EQ(copy.GetTriGroupIDs(), mesh.GetTriGroupIDs());
  EXPECT_EQ(copy.GetVertGlobIDToDoubleSubID(), mesh.GetVertGlobIDToDoubleSubID());
  EXPECT_EQ(copy.GetEdgeGlobIDToDoubleSubID(), mesh.GetEdgeGlobIDToDoubleSubID());
  EXPECT_EQ(copy.GetTriGlobIDToDoubleSubID(), mesh.GetTriGlobIDToDoubleSubID());
  EXPECT_EQ(copy.GetPolyGlobIDToDoubleSubID(), mesh.GetPolyGlobIDToDoubleSubID());
  ASSERT_EQ(copy.GetSubMeshsNB(), 2u);
  for (unsigned int k = 0; k < 2; ++k) {
    EXPECT_EQ(copy.GetSubMeshName(k), mesh.GetSubMeshName(k));
    EXPECT_EQ(copy.GetSubMesh(k).GetID(), k);
    EXPECT_EQ(copy.GetSubMesh(k).GetProperties(), mesh.GetSubMesh(k).GetProperties());
    EXPECT_EQ(copy.GetSubMesh(k).GetVertSubIDToGlobID(), mesh.GetSubMesh(k).GetVertSubIDToGlobID());
    // The copy's islands reach the copy's records.
    EXPECT_EQ(&copy.GetSubMesh(k).GetMeshUV(), &copy);
    EXPECT_EQ(copy.GetSubMesh(k).GetVert(0).GetMesh(), &copy);
  }
  ExpectMapsAgree(copy);
  // The copy reports its own coordinate changes.
  CMultiMeshUV& writable = clone->SetAs<CMultiMeshUV>();
  const unsigned int before = mesh.GetSubMesh(0).Get("UVCoords").GetVersion().Value();
  writable.GetVert(0).SetUVW(CVector3(4, 4, 4));
  EXPECT_EQ(mesh.GetSubMesh(0).Get("UVCoords").GetVersion().Value(), before);
  mesh.UnRefSubMeshPropSet(&registered);

  // Assignment keeps the target's registered sets.
  CMultiMeshUV target;
  CSubMesh kept(&target.Set("Islands"));
  target.RefSubMeshPropSet(&kept);
  target = mesh;
  EXPECT_EQ(target.GetRegisteredPropSets(), (std::vector<CSubMesh*>{&kept}));
  EXPECT_EQ(target.GetSubMeshsNB(), 2u);
  // Assigned islands must point to the target. If they kept the source's address, they would read
  // its records and dangle once it was gone.
  EXPECT_EQ(&target.GetSubMesh(1).GetMeshUV(), &target);
  target.UnRefSubMeshPropSet(&kept);
}

// --- working sets

TEST(CMultiMeshUVTest, WorkingSetNamesParseAndPrint)
{
  struct SParse
  {
    std::string text;
    unsigned int flags;
  };
  // Names are joined by "&" and their bits combined: Visible is 0x1 and Selected 0x8, together
  // 0x9. Empty parts, unknown names and names in the wrong case add nothing, so
  // "Visible&&selected" leaves 0x1. A misspelt name is thus dropped without an error.
  const SParse parses[] = {
    {"Visible&Selected", 0x9},
    {"Visible&&selected", 0x1},
    {"", 0x0},
    {"Selected", 0x8},
    {"Flat&NotFlat&Locked&UnLocked", 0x1B0},
    {"UnLocked&Visible&Nonsense", 0x101},
  };
  for (const SParse& c : parses) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unsigned(CMultiMeshUV::StrToWorkingSetFlags(c.text)), c.flags);
  }
  struct SPrint
  {
    unsigned int flags;
    std::string text;
  };
  // Names come out in a fixed order, and bits without a name are left out. 0x49 is 0x1 + 0x8 +
  // 0x40, and as 0x40 has no name it prints like 0x9.
  const SPrint prints[] = {
    {0x9, "Visible&Selected"},
    {0x49, "Visible&Selected"},
    {0x8, "Selected"},
    {0x0, ""},
    {0x40, ""},
    {0x1F9 | 0x400, "Visible&Selected&Flat&NotFlat&Locked&UnLocked"},
    {0x120, "NotFlat&UnLocked"},
  };
  for (const SPrint& c : prints) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(CMultiMeshUV::WorkingSetFlagsToStr(IWS(c.flags)), c.text);
    // Printing and parsing again gives the named bits back.
    EXPECT_EQ(unsigned(CMultiMeshUV::StrToWorkingSetFlags(c.text)), c.flags & 0x1B9u);
  }
}

namespace {

// Three cubes side by side: islands 0, 1, 2.
void ThreeCubes(CMultiMeshUV& mesh)
{
  BuildMesh(mesh, Joined(Joined(F::Cube(), Moved(F::Cube(), CVector3(2, 0, 0))), Moved(F::Cube(), CVector3(4, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
}

// Makes every UVW of the island flat (W = 0) or not.
void SetFlat(CMultiMeshUV& mesh, unsigned int island, bool flat)
{
  CSubMesh& subMesh = mesh.GetSubMesh(island);
  for (unsigned int k = 0; k < subMesh.GetVertsNB(); ++k) {
    // Taken by value, since the same vertex is overwritten on the next line. Only W changes; U and
    // V stay as they were.
    const CVector3 uvw = subMesh.GetVert(k).GetUVW();
    subMesh.GetVert(k).SetUVW(CVector3(uvw.x, uvw.y, flat ? 0.0 : 1.0));
  }
}

}

TEST(CMultiMeshUVTest, WorkingSetsFollowTheIslandProperties)
{
  CMultiMeshUV mesh;
  ThreeCubes(mesh);
  EXPECT_EQ(mesh.WorkingSetIDs(IWS_VISIBLE), (IDs{0, 1, 2}));
  // Bits add up to a stricter filter: an island must be both visible and selected, and none is
  // selected yet.
  EXPECT_TRUE(mesh.WorkingSetIDs(IWS_VISIBLE | IWS_SELECTED).empty());
  // The fall-back: nothing selected, so the other bits decide.
  EXPECT_EQ(mesh.WorkingSetIDs(IWS(0x49)), (IDs{0, 1, 2}));
  EXPECT_FALSE(mesh.OneSubMeshActiveAtLeast(IWS_VISIBLE, IWS_SELECTED));

  mesh.GetSubMesh(2).SetProperty(CSubMesh::PROPERTY_SELECTED);
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  // Island 1 is now selected but hidden and island 2 is selected and visible. The two differ in
  // one bit, so the queries below can tell the filters apart.
  mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  EXPECT_EQ(mesh.WorkingSetIDs("Visible&Selected"), (IDs{2}));
  // The fall-back bit is set again but has no effect, because island 2 meets the full condition.
  EXPECT_EQ(mesh.WorkingSetIDs(IWS(0x49)), (IDs{2}));
  EXPECT_EQ(mesh.WorkingSetIDs("Selected"), (IDs{1, 2}));
  EXPECT_TRUE(mesh.OneSubMeshActiveAtLeast(IWS_VISIBLE, IWS_SELECTED));
  std::set<unsigned int> asSet{7};
  // The set form replaces the old contents: the 7 put in beforehand is gone afterwards.
  mesh.WorkingSetIDs("Selected", asSet);
  EXPECT_EQ(asSet, (std::set<unsigned int>{1, 2}));
  const std::vector<const CSubMesh*> islands = std::as_const(mesh).WorkingSet("Selected");
  ASSERT_EQ(islands.size(), 2u);
  EXPECT_EQ(islands[0], &mesh.GetSubMesh(1));
  // The island's mirror of its bits follows at once.
  EXPECT_TRUE(mesh.GetBool("Islands.2.TopoStable.Selected"));
  EXPECT_FALSE(mesh.GetBool("Islands.1.TopoStable.Visible"));
  EXPECT_FALSE(mesh.GetBool("Islands.0.TopoStable.Selected"));
}

TEST(CMultiMeshUVTest, FlatAndLockFiltersExcludeTheirOpposites)
{
  CMultiMeshUV mesh;
  ThreeCubes(mesh);
  SetFlat(mesh, 0, true);
  SetFlat(mesh, 1, false);
  SetFlat(mesh, 2, true);
  mesh.GetSubMesh(1).Add("TopoStable.Pack.Locked", CRef(true));
  // Island 0 gets no Locked child at all, while island 2 gets one set to false. Both must count as
  // unlocked, so a missing child means the same as false.
  mesh.GetSubMesh(2).Add("TopoStable.Pack.Locked", CRef(false));
  struct SCase
  {
    const char* names;
    IDs expected;
  };
  // Opposites exclude each other, so asking for both gives an empty list and not the whole mesh.
  // With islands 0 and 2 flat and only island 1 locked, "Visible&Flat&UnLocked" leaves {0, 2}.
  const SCase cases[] = {
    {"Flat", {0, 2}},
    {"NotFlat", {1}},
    {"Flat&NotFlat", {}},
    {"Locked", {1}},
    {"UnLocked", {0, 2}},
    {"Locked&UnLocked", {}},
    {"Visible&Flat&UnLocked", {0, 2}},
    {"NotFlat&Locked", {1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(mesh.WorkingSetIDs(c.names), c.expected);
  }
}

TEST(CMultiMeshUVTest, ActiveIslandsWithAndWithoutFallBack)
{
  CMultiMeshUV mesh;
  ThreeCubes(mesh);
  mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  IDs out{9};
  // Nothing selected: false; with the fall-back every visible island.
  EXPECT_FALSE(mesh.GetActiveSubMeshIDs(out, true, true, true));
  EXPECT_EQ(out, (IDs{0, 2}));
  // The third argument limits the result to visible islands. With it off, the fall-back also
  // brings in hidden island 1.
  EXPECT_FALSE(mesh.GetActiveSubMeshIDs(out, true, false, true));
  EXPECT_EQ(out, (IDs{0, 1, 2}));
  EXPECT_FALSE(mesh.GetActiveSubMeshIDs(out, true, true, false));
  EXPECT_TRUE(out.empty());
  // Island 1 selected but hidden: still nothing both visible and selected.
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  // The result and the list answer different questions. The list holds island 1, which is
  // selected, but the call returns false because no island is both selected and visible. Don't
  // take false to mean an empty list.
  EXPECT_FALSE(mesh.GetActiveSubMeshIDs(out, true, false, false));
  EXPECT_EQ(out, (IDs{1}));
  mesh.GetSubMesh(2).SetProperty(CSubMesh::PROPERTY_SELECTED);
  EXPECT_TRUE(mesh.GetActiveSubMeshIDs(out, true, true, true));
  EXPECT_EQ(out, (IDs{2}));
  EXPECT_TRUE(mesh.GetActiveSubMeshIDs(out, true, false, true));
  EXPECT_EQ(out, (IDs{1, 2}));
}

TEST(CMultiMeshUVTest, BoxesOfIslandsAreUnitedFromTheirMeasures)
{
  CMultiMeshUV mesh;
  ThreeCubes(mesh);
  for (const bool in3D : {false, true}) {
    SCOPED_TRACE(in3D);
    const char* const name = in3D ? "BBox3D" : "BBoxUV";
    CBox3D expected;
    // Islands 0 and 2 are taken and island 1 between them is left out, to show that the ids and
    // not a range decide.
    for (const unsigned int id : {0u, 2u})
      expected.Grow(mesh.GetSubMesh(id).GetBox3D(name));
    EXPECT_EQ(mesh.GetBBox(IDs{0, 2}, in3D), expected);
    EXPECT_EQ(mesh.GetBBox(IDs{0, 2}, in3D).GetIsSet(), expected.GetIsSet());
    // No islands gives an unset box, which differs from a box of zero size at the origin.
    EXPECT_FALSE(mesh.GetBBox(IDs{}, in3D).GetIsSet());
    mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
    EXPECT_EQ(mesh.GetBBox(in3D, IWS_SELECTED), mesh.GetSubMesh(1).GetBox3D(name));
    // Clears the selection again so that the second pass of the loop starts from the same state as
    // the first.
    mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  }
  mesh.GetSubMesh(1).Add("BBoxUV", CRef(std::string("not a box")));
  try {
    (void)mesh.GetBBox(IDs{1}, false);
    FAIL() << "no exception";
  } catch (const NJIX::CExBadType& e) {
    EXPECT_EQ(e.GetName(), "BBoxUV");
  }
}

// --- primitive queries

TEST(CMultiMeshUVTest, ActiveEdgesFallBackToTheVisibleOnes)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  // The 42 is a leftover that must disappear: this query replaces the list even when it finds
  // nothing.
  IDs out{42};
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_EDGE, IWS_VISIBLE, false);
  EXPECT_TRUE(out.empty());
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_EDGE, IWS_VISIBLE, true);
  EXPECT_EQ(out, mesh.GetSubMesh(0).GetEdgeSubIDToGlobID());
  // A hidden edge is not among the visible ones.
  mesh.GetEdge(0).UnSetProperty(CEdgeUV::PROPERTY_VISIBLE);
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_EDGE, IWS_VISIBLE, true);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0u), 0);
  // The quad has five edges, so hiding edge 0 leaves four.
  EXPECT_EQ(out.size(), 4u);
  // Once one edge is selected, only it.
  mesh.GetEdge(2).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_EDGE, IWS_VISIBLE, true);
  EXPECT_EQ(out, (IDs{2}));
  // Islands: the working set itself.
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_ISLAND, IWS_VISIBLE | IWS_SELECTED, true);
  EXPECT_EQ(out, (IDs{0}));
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_ISLAND, IWS_VISIBLE | IWS_SELECTED, false);
  EXPECT_TRUE(out.empty());
  mesh.GetActivePrimitiveIDs(out, NJIX::PRIMTYPE_ISLAND_GROUP, IWS_VISIBLE, true);
  EXPECT_TRUE(out.empty());
}

TEST(CMultiMeshUVTest, VerticesOfActivePrimitivesKeepRepeats)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadStrip(1));
  for (unsigned int t = 0; t < 2; ++t)
    mesh.GetTri(t).SetProperty(CTriUV::PROPERTY_SELECTED);
  IDs verts;
  mesh.GetVertIDsFromActivePrimitives(verts, NJIX::PRIMTYPE_TRI, IWS_VISIBLE, false);
  // Two triangles of three corners give six entries for four vertices, as the ends of the diagonal
  // are listed twice. Callers that need each vertex once must remove the repeats themselves.
  ASSERT_EQ(verts.size(), 6u);
  IDs expected;
  for (const unsigned int t : mesh.GetTriGroupIDs()[0])
    for (unsigned int c = 0; c < 3; ++c)
      expected.push_back(mesh.GetTri(t).GetVertID(c));
  EXPECT_EQ(verts, expected);
  IDs sorted = verts;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()) - sorted.begin(), 4);
  // The polygon gives its corners in loop order; the island all its vertices.
  mesh.GetVertIDsFromActivePrimitives(verts, NJIX::PRIMTYPE_POLY, IWS_VISIBLE, false);
  EXPECT_EQ(verts, (IDs{0, 2, 3, 1}));
  mesh.GetVertIDsFromActivePrimitives(verts, NJIX::PRIMTYPE_ISLAND, IWS_VISIBLE, false);
  EXPECT_EQ(verts, mesh.GetSubMesh(0).GetVertSubIDToGlobID());
  EXPECT_EQ(mesh.GetActivePrimitivesBBox(true, NJIX::PRIMTYPE_POLY, IWS_VISIBLE, false), CBox3D(0, 1, 0, 1, 0, 0));
  EXPECT_FALSE(mesh.GetActivePrimitivesBBox(true, NJIX::PRIMTYPE_EDGE, IWS_VISIBLE, false).GetIsSet());
}

TEST(CMultiMeshUVTest, PrimitivesFromPropertiesAppendIslandByIsland)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::QuadStrip(1), Moved(F::QuadStrip(1), CVector3(0, 0, 3))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  // Pinned in descending order on purpose. Vertex 1 is on island 0 and vertex 5 on island 1, so
  // {1, 5} shows that the result follows the islands and not the order of the calls.
  mesh.GetVert(5).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetVert(1).SetProperty(CVertexUV::PROPERTY_PINNED);
  IDs out{99};
  // This call appends, which is why the 99 stays in front. The vertex form called next clears the
  // list first, so the two can't be swapped freely.
  mesh.GetPrimitiveIDsFromProperties(out, NJIX::PRIMTYPE_VERT, IWS_VISIBLE, CVertexUV::PROPERTY_PINNED);
  EXPECT_EQ(out, (IDs{99, 1, 5}));
  mesh.GetVertIDsFromProperties(out, NJIX::PRIMTYPE_VERT, IWS_VISIBLE, CVertexUV::PROPERTY_PINNED);
  EXPECT_EQ(out, (IDs{1, 5}));
  // Vertex 1 is at (0, 1, 0) and vertex 5 at (0, 1, 3), so the box has no extent in x and y and
  // reaches from 0 to 3 in z.
  EXPECT_EQ(mesh.GetBBoxFromProperties(true, NJIX::PRIMTYPE_VERT, IWS_VISIBLE, CVertexUV::PROPERTY_PINNED),
            CBox3D(0, 0, 1, 1, 0, 3));
  mesh.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_HIGHLIGHTED);
  // Needed because the next query appends to whatever is in the list.
  out.clear();
  mesh.GetPrimitiveIDsFromProperties(out, NJIX::PRIMTYPE_ISLAND, IWS_VISIBLE, CSubMesh::PROPERTY_HIGHLIGHTED);
  EXPECT_EQ(out, (IDs{1}));
  // Triangles: of the triangle kind, or every triangle of the islands found.
  mesh.GetTri(3).SetProperty(CTriUV::PROPERTY_SELECTED);
  mesh.GetTriIDsFromProperties(out, NJIX::PRIMTYPE_TRI, IWS_VISIBLE, CTriUV::PROPERTY_SELECTED);
  EXPECT_EQ(out, (IDs{3}));
  mesh.GetTriIDsFromProperties(out, NJIX::PRIMTYPE_ISLAND, IWS_VISIBLE, CSubMesh::PROPERTY_HIGHLIGHTED);
  EXPECT_EQ(out, mesh.GetTriGroupIDs()[1]);
  for (const NJIX::PRIMTYPES type :
       {NJIX::PRIMTYPE_DEFAULT, NJIX::PRIMTYPE_VERT, NJIX::PRIMTYPE_EDGE, NJIX::PRIMTYPE_POLY}) {
    SCOPED_TRACE(type);
    try {
      mesh.GetTriIDsFromProperties(out, type, IWS_VISIBLE, 0);
      FAIL() << "no exception";
    } catch (const CEx& e) {
      EXPECT_STREQ(e.what(), "Not yet implemented");
    }
  }
  // An island group is no error here, unlike the four kinds above, but it yields no triangles
  // either.
  mesh.GetTriIDsFromProperties(out, NJIX::PRIMTYPE_ISLAND_GROUP, IWS_VISIBLE, 0);
  EXPECT_TRUE(out.empty());
}

TEST(CMultiMeshUVTest, SelectPolygonsByTrisCompletesThePolygons)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::Cube());
  const unsigned int t = 5;
  const unsigned int polyID = mesh.GetTri(t).GetPolyID();
  std::unordered_set<unsigned int> expected;
  // The expected set is found by brute force, by asking each triangle for its polygon. A cube's
  // face is a quad, so it must hold exactly two.
  for (unsigned int k = 0; k < mesh.GetTrisNB(); ++k)
    if (mesh.GetTri(k).GetPolyID() == polyID)
      expected.insert(k);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(mesh.SelectPolygonsByTris(std::unordered_set<unsigned int>{t}), expected);
  // The list has repeats: the first element of the set, which may be t itself, is added twice. The
  // set comparison below would hide duplicates, so the size is checked as well.
  IDs list{t, *expected.begin(), *expected.begin()};
  mesh.SelectPolygonsByTris(list);
  EXPECT_EQ(std::unordered_set<unsigned int>(list.begin(), list.end()), expected);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(mesh.SelectPolygonsByTris(std::unordered_set<unsigned int>{}).empty());
}

TEST(CMultiMeshUVTest, TransformsMoveTheUVsOfTheChosenIslands)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, Joined(F::QuadStrip(1), Moved(F::QuadStrip(1), CVector3(0, 0, 3))));
  const NJIX::CTransform2 shift(NJIX::CVector2(1, 0));
  mesh.Transform(shift, IDs{1});
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& p = mesh.GetVert(v).Get3D();
    const bool moved = mesh.GetVertDoubleSubID(v).SubMeshID == 1;
    // A pushed mesh starts with its 3D points as UVWs, so the expected value can be computed from
    // the 3D position: one more in x for island 1 and no change for island 0.
    EXPECT_EQ(mesh.GetVert(v).GetUVW(), CVector3(p.x + (moved ? 1 : 0), p.y, p.z)) << v;
  }
  // Without ids the shift reaches both islands. Island 0 is now moved by 1 and island 1 by 2,
  // which is why the check asks for at least 1.
  mesh.Transform(shift);
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    EXPECT_GE(mesh.GetVert(v).GetUVW().x, mesh.GetVert(v).Get3D().x + 1) << v;
}
