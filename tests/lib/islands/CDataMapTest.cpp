/*
 * Checks that named maps of numbers keep their values while they change place and form: between
 * one array on the mesh and separate arrays on its islands, between vertices and polygon corners,
 * across a cut and a weld, and from one mesh to another. A map counts as mesh based while its
 * record under "Maps" has a "Data" array; otherwise its values sit on the islands under the map's
 * name, and an island without such an array stands for the default value. The tests build a mesh,
 * move a map to the mesh to get a full array, paint it, run the transfer and compare numbers or
 * stored state. Where vertex ids change, values are compared corner by corner instead.
 */
#include "lib/islands/CDataMap.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using NJIX::CCodeEx;
using NJIX::CDataMap;
using NJIX::CEx;
using NJIX::CExBadType;
using NJIX::CExNotFound;
using NJIX::CMultiMeshUV;
using NJIX::CPolyUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CVal;
using NJIX::CVector3;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
namespace Maps = NJIX::NDataMap;

namespace {

using Doubles = std::vector<double>;

void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  // ASSERT_EQ returns from this helper alone: after a failed build Upgrade is skipped, but the
  // calling test still runs on.
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// Two face lists in one, the second moved by offset and its point ids shifted past the first's.
F::SFaceList Joined(const F::SFaceList& a, F::SFaceList b, const CVector3& offset)
{
  F::SFaceList out = a;
  // The 3 by 2 grid has 12 points, so ids 0 to 3 of a quad joined to it become 12 to 15.
  const unsigned int shift = unsigned(a.points.size());
  for (const CVector3& p : b.points)
    out.points.push_back(p + offset);
  // Each polygon is taken by value, because its ids are changed before it is stored.
  for (std::vector<unsigned int> poly : b.polys) {
    for (unsigned int& id : poly)
      id += shift;
    out.polys.push_back(poly);
  }
  return out;
}

// Three islands: a 3 by 2 quad grid, a single quad and a fan of four triangles.
F::SFaceList ThreeIslands()
{
  return Joined(Joined(F::QuadGrid(3, 2), F::QuadGrid(1, 1), CVector3(10, 0, 0)), F::Fan(4, false),
                CVector3(20, 0, 0));
}

// Read access to a map record. Tests use it for checks, and compare its address with what
// GetMeshBased returns.
const CVal& Map(const CMultiMeshUV& mesh, const std::string& name)
{
  return mesh.Get("Maps").Get(name);
}

// Write access to the same record, for painting "Data" or changing a field such as "PrimType"
// before a transfer.
CVal& SetMap(CMultiMeshUV& mesh, const std::string& name)
{
  return mesh.Set("Maps").Set(name);
}

// Equal lists, NaN matching NaN.
void ExpectSameValues(const Doubles& actual, const Doubles& expected)
{
  // Stops before the loop when the lengths differ, since the loop indexes both lists by the same
  // i.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // NaN is unequal to itself, so EXPECT_EQ would fail on a NaN that was carried over correctly.
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << i;
    else
      EXPECT_EQ(actual[i], expected[i]) << i;
  }
}

// A map record of a kind with the given data and fields.
CRef MakeMap(const std::string& primType, const Doubles& data, int size = 1, double defaultValue = 0.0,
             const std::string& mergeMode = "Average")
{
  // The record stands alone, outside any mesh. It is given "Data" in each case, so a test that
  // needs a record without values has to remove that entry afterwards.
  CRef map(new CDataMap(NJIX::VP_ADDDEFAULT));
  map->SetString("PrimType") = primType;
  map->SetInt("Size") = size;
  map->SetDouble("DefaultValue") = defaultValue;
  map->SetString("MergeMode") = mergeMode;
  map->Add("Data", CRef(data, NJIX::VP_NONE));
  return map;
}

// The map arrays of every island in text form ("-" where an island has none).
std::vector<std::string> IslandArrays(const CMultiMeshUV& mesh)
{
  // Three entries per island in a fixed order, so two lists taken from the same mesh can be
  // compared index by index. Three islands give nine entries, and entry 4 is "Pin" on island 1.
  std::vector<std::string> out;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    for (const char* name : {"Density", "Pin", "Protect"})
      out.push_back(mesh.GetSubMesh(id).Exists(name) ? mesh.GetSubMesh(id).Get(name).ToString() : "-");
  return out;
}

// Per polygon corner (polygon id, corner), the vertex there.
std::vector<unsigned int> CornerVertices(const CMultiMeshUV& mesh)
{
  // The flat order, polygon by polygon and corner by corner, is the order in which a corner map
  // stores its blocks. The tests therefore use a position in this list directly as an index into
  // corner data.
  std::vector<unsigned int> out;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p)
    for (unsigned int k = 0; k < mesh.GetPoly(p).GetVertsNB(); ++k)
      out.push_back(mesh.GetPoly(p).GetVertID(k));
  return out;
}

}

// --- between mesh and islands

TEST(CDataMapTest, FreshMapsAreIslandBasedDefaults)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, ThreeIslands());
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  for (const char* name : {"Density", "Pin", "Protect"})
    EXPECT_FALSE(Map(mesh, name).Exists("Data")) << name;

  // The fresh maps have no array anywhere, so the mesh arrays must be filled from the defaults: 1
  // per polygon for "Density", 0 per vertex for "Pin" and "Protect".
  Maps::MoveAllToMesh(mesh);
  EXPECT_EQ(Map(mesh, "Density").GetDoubles("Data"), Doubles(mesh.GetPolysNB(), 1.0));
  EXPECT_EQ(Map(mesh, "Pin").GetDoubles("Data"), Doubles(mesh.GetVertsNB(), 0.0));
  EXPECT_EQ(Map(mesh, "Protect").GetDoubles("Data"), Doubles(mesh.GetVertsNB(), 0.0));

  // Moving back must not leave arrays full of defaults on the islands: a map that was never
  // painted returns to holding no array at all.
  Maps::MoveAllToIslands(mesh);
  for (const char* name : {"Density", "Pin", "Protect"}) {
    EXPECT_FALSE(Map(mesh, name).Exists("Data")) << name;
    for (unsigned int id = 0; id < 3; ++id)
      EXPECT_FALSE(mesh.GetSubMesh(id).Exists(name)) << name << " on island " << id;
  }
}

// Takes each map through the full round trip on a mesh of its own, so one map's transfer cannot
// affect the next. The three islands cover the cases of many values, no value and a single value.
TEST(CDataMapTest, MapsGoToIslandsAndBackUnchanged)
{
  struct SCase
  {
    const char* name;
    // Selects vertex or polygon ids, both for the local to global lookup and for the expected
    // length of an island's array.
    bool perVertex;
    // What an element without a painted value must read, and what GetMeshBased must report as
    // "DefaultValue".
    double defaultValue;
  };
  const SCase cases[] = {{"Pin", true, 0.0}, {"Protect", true, 0.0}, {"Density", false, 1.0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, ThreeIslands());
    // Creates the full-length array of defaults, which the painting below then indexes by global
    // ids.
    Maps::MoveToMesh(mesh, c.name);
    // Island 0 painted (a NaN among its values), island 1 left at the default, island 2 one value.
    Doubles data = Map(mesh, c.name).GetDoubles("Data");
    // The fixed seed gives the same painted values at each run, so a failure can be repeated.
    std::mt19937 random(4);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const CSubMesh& first = mesh.GetSubMesh(0);
    for (unsigned int local = 0; local < (c.perVertex ? first.GetVertsNB() : first.GetPolysNB()); ++local)
      data[c.perVertex ? first.GetVertGlobID(local) : first.GetPolyGlobID(local)] = value(random);
    // Written after the random values, as the loop would otherwise overwrite the NaN.
    data[c.perVertex ? first.GetVertGlobID(1) : first.GetPolyGlobID(1)] = std::nan("");
    const CSubMesh& last = mesh.GetSubMesh(2);
    // 0.75 differs from both defaults, 0 and 1, so this one element is enough to make island 2
    // keep a whole array.
    data[c.perVertex ? last.GetVertGlobID(2) : last.GetPolyGlobID(2)] = 0.75;
    SetMap(mesh, c.name).SetDoubles("Data") = data;

    // Afterwards the mesh has no "Data" and island 1, still at the default throughout, has no
    // array. Islands 0 and 2 hold one value per local element, default ones included.
    Maps::MoveToIslands(mesh, c.name);
    EXPECT_FALSE(Map(mesh, c.name).Exists("Data"));
    EXPECT_FALSE(mesh.GetSubMesh(1).Exists(c.name));
    for (const unsigned int id : {0u, 2u}) {
      const CSubMesh& island = mesh.GetSubMesh(id);
      ASSERT_TRUE(island.Exists(c.name)) << id;
      const Doubles values = island.GetDoubles(c.name);
      ASSERT_EQ(values.size(), c.perVertex ? island.GetVertsNB() : island.GetPolysNB());
      Doubles expected;
      // An island's array is in local order, so the expected value for each local id is looked up
      // through its global id.
      for (unsigned int local = 0; local < values.size(); ++local)
        expected.push_back(data[c.perVertex ? island.GetVertGlobID(local) : island.GetPolyGlobID(local)]);
      ExpectSameValues(values, expected);
    }

    // Read without moving: the same numbers, nothing changed.
    const CRef built = Maps::GetMeshBased(mesh, c.name);
    ExpectSameValues(built->GetDoubles("Data"), data);
    EXPECT_EQ(built->GetDouble("DefaultValue"), c.defaultValue);
    // GetMeshBased assembled a separate record: the stored map is still island based and island 0
    // still has its array.
    EXPECT_FALSE(Map(mesh, c.name).Exists("Data"));
    EXPECT_TRUE(mesh.GetSubMesh(0).Exists(c.name));

    // The real move back must give the same numbers, the NaN included, and take the arrays off the
    // islands so that the values are held in one place only.
    Maps::MoveToMesh(mesh, c.name);
    ExpectSameValues(Map(mesh, c.name).GetDoubles("Data"), data);
    for (unsigned int id = 0; id < 3; ++id)
      EXPECT_FALSE(mesh.GetSubMesh(id).Exists(c.name)) << id;
  }
}

TEST(CDataMapTest, MeshBasedMapIsReturnedItself)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, ThreeIslands());
  Maps::MoveToMesh(mesh, "Pin");
  // For a map that already has its data in the mesh there is nothing to assemble, so the reference
  // leads to the stored record and not to a copy.
  CRef stored = Maps::GetMeshBased(mesh, "Pin");
  EXPECT_EQ(stored.Ptr(), &Map(mesh, "Pin"));
  // A write through the returned reference shows up in the mesh. Callers that want a private copy
  // therefore have to clone it.
  stored->SetDoubles("Data")[3] = 0.5;
  EXPECT_EQ(Map(mesh, "Pin").GetDoubles("Data")[3], 0.5);
  EXPECT_THROW(Maps::GetMeshBased(mesh, "Absent"), CExNotFound);
}

TEST(CDataMapTest, OneIslandTakesItsValuesFromAMeshBasedMap)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, ThreeIslands());
  CSubMesh& island = mesh.GetSubMesh(1);
  // Ends at the island's vertex 2: ids beyond read the default.
  Doubles data(island.GetVertGlobID(2) + 1, 0.0);
  // With global ids 12 to 15 in local order, data has 15 entries and the last is 0.5. The island
  // then gets 0, 0, 0.5 and, for id 15 past the end, the default 0.25.
  data.back() = 0.5;
  Maps::CopyDataToIsland(island, *MakeMap("Vertex", data, 1, 0.25), "Pin");
  Doubles expected;
  // The same bound check decides between stored value and default, so the expectation does not
  // depend on the order of the island's global ids.
  for (unsigned int local = 0; local < island.GetVertsNB(); ++local)
    expected.push_back(island.GetVertGlobID(local) < data.size() ? data[island.GetVertGlobID(local)] : 0.25);
  EXPECT_EQ(island.GetDoubles("Pin"), expected);
  // These values all equal the record's default of 0, so the copy must also remove the array that
  // the previous copy left on the island.
  Maps::CopyDataToIsland(island, *MakeMap("Vertex", Doubles(mesh.GetVertsNB(), 0.0)), "Pin");
  EXPECT_FALSE(island.Exists("Pin"));

  // MakeMap puts in an empty "Data" array, which still counts as present. Only removing it makes
  // the record island based.
  CRef islandBased = MakeMap("Vertex", {});
  islandBased->Remove("Data");
  try {
    Maps::CopyDataToIsland(island, *islandBased, "Pin");
    FAIL() << "no error";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "Cannot move the map to the island since it is currently island based.");
  }
  EXPECT_THROW(Maps::CopyDataToIsland(island, *MakeMap("PolygonNode", data), "Pin"), CEx);
}

// Each case brings a mesh into a state that a transfer refuses, then compares the map records and
// the island arrays with copies taken just before the call.
TEST(CDataMapTest, RefusedTransfersChangeNothing)
{
  struct SCase
  {
    const char* name;
    // Runs before the state is recorded, so its own changes are not counted as changes made by the
    // transfer.
    std::function<void(CMultiMeshUV&)> prepare;
    std::function<void(CMultiMeshUV&)> transfer;
    const char* message; // null: only the class is checked
  };
  const SCase cases[] = {
    {"to mesh twice", [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); },
     [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); },
     "Cannot move the map to mesh: The map is already inside the mesh"},
    {"to islands twice", [](CMultiMeshUV&) {}, [](CMultiMeshUV& mesh) { Maps::MoveToIslands(mesh, "Pin"); },
     "Cannot move the map to islands since map data is not present in mesh."},
    {"island-based corner map", [](CMultiMeshUV& mesh) { SetMap(mesh, "Pin").SetString("PrimType") = "PolygonNode"; },
     [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); },
     "Transfer PolygonNode data from island(s) to mesh is not supported."},
    {"mesh-based corner map",
     [](CMultiMeshUV& mesh) {
       // The move has to come before the change of kind, because a map already marked
       // "PolygonNode" would be refused here.
       Maps::MoveToMesh(mesh, "Pin");
       SetMap(mesh, "Pin").SetString("PrimType") = "PolygonNode";
     },
     [](CMultiMeshUV& mesh) { Maps::MoveToIslands(mesh, "Pin"); },
     "Transfer PolygonNode data from mesh to island(s) is not yet supported."},
    {"unknown kind", [](CMultiMeshUV& mesh) { SetMap(mesh, "Pin").SetString("PrimType") = "Edge"; },
     [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); }, "The PrimType is not handled: Edge"},
    {"island array of ints", [](CMultiMeshUV& mesh) { mesh.GetSubMesh(1).Add("Pin", CRef(std::vector<int>{1, 0, 0, 0})); },
     [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); }, nullptr},
    {"default not a number", [](CMultiMeshUV& mesh) { SetMap(mesh, "Pin").Add("DefaultValue", CRef("zero")); },
     [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); }, nullptr},
    {"one bad map among several",
     [](CMultiMeshUV& mesh) { SetMap(mesh, "Protect").SetString("PrimType") = "PolygonNode"; },
     [](CMultiMeshUV& mesh) { Maps::MoveAllToMesh(mesh); },
     "Transfer PolygonNode data from island(s) to mesh is not supported."},
    {"name of an island value",
     [](CMultiMeshUV& mesh) { mesh.Set("Maps").Add("BBoxUV", CRef(new CDataMap(NJIX::VP_ADDDEFAULT))); },
     [](CMultiMeshUV& mesh) { Maps::MoveAllToMesh(mesh); }, nullptr},
  };
  // A new mesh per case keeps the state left by one prepare out of the next. FAIL and the catch
  // block are reached per case, but FAIL also ends the whole test.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, ThreeIslands());
    // Gives island 0 values that differ from the default, so a refused transfer that had already
    // removed or moved them would be noticed.
    mesh.GetSubMesh(0).Add("Pin", CRef(Doubles(mesh.GetSubMesh(0).GetVertsNB(), 0.25)));
    c.prepare(mesh);
    // A clone is needed, since a reference to the live records would change along with them and
    // always compare equal.
    const CRef mapsBefore(mesh.Get("Maps").Clone());
    const std::vector<std::string> arraysBefore = IslandArrays(mesh);
    try {
      c.transfer(mesh);
      FAIL() << "no error";
    } catch (const CEx& e) {
      // Internal errors keep their own text apart from the report around it.
      const auto* internal = dynamic_cast<const CCodeEx*>(&e);
      if (c.message != nullptr) {
        // A CCodeEx is compared by its custom message and other exceptions by what(), so the table
        // can hold the plain text for both.
        EXPECT_EQ(internal != nullptr ? internal->GetCustomMsg() : std::string(e.what()), c.message);
      }
    }
    // For MoveAllToMesh this means all or nothing: when "Protect" is refused, "Density" and "Pin"
    // must not have moved either.
    EXPECT_TRUE(mesh.Get("Maps") == *mapsBefore);
    EXPECT_EQ(IslandArrays(mesh), arraysBefore);
  }
}

// --- corner maps

TEST(CDataMapTest, CornerBlocksFollowTheirVertices)
{
  // One triangle whose corners are the vertices 2, 0, 1; three numbers per vertex.
  F::SFaceList triangle;
  // The vertices are listed in a different order from the corners, so a conversion that copied
  // blocks straight through would fail.
  triangle.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.polys = {{2, 0, 1}};
  CMultiMeshUV mesh;
  BuildMesh(mesh, triangle);
  // The expected numbers below rest on the mesh keeping this corner order, so it is checked first.
  ASSERT_EQ(CornerVertices(mesh), (std::vector<unsigned int>{2, 0, 1}));
  const Doubles values{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // With a size of 3, vertex v owns entries 3v to 3v + 2. The first corner is vertex 2 and so gets
  // entries 6 to 8, which are 7, 8, 9.
  const CRef corners = Maps::ConvertVertexMapToPolyNodeMap(mesh, *MakeMap("Vertex", values, 3));
  EXPECT_EQ(corners->GetString("PrimType"), "PolygonNode");
  EXPECT_EQ(corners->GetInt("Size"), 3);
  EXPECT_EQ(corners->GetDoubles("Data"), (Doubles{7, 8, 9, 1, 2, 3, 4, 5, 6}));
  // Each vertex has a single corner here, so the merge has nothing to combine and the original
  // values come back exactly.
  const CRef back = Maps::ConvertPolyNodeMapToVertexMap(mesh, *corners);
  EXPECT_EQ(back->GetString("PrimType"), "Vertex");
  EXPECT_EQ(back->GetDoubles("Data"), values);

  // Each conversion accepts one kind of source: a corner map is refused as vertex input and a
  // vertex map as corner input.
  EXPECT_THROW(Maps::ConvertVertexMapToPolyNodeMap(mesh, *corners), CCodeEx);
  EXPECT_THROW(Maps::ConvertPolyNodeMapToVertexMap(mesh, *back), CCodeEx);
  // A missing array and an array of the wrong element type are told apart by the exception class.
  CRef noData = MakeMap("Vertex", values);
  noData->Remove("Data");
  EXPECT_THROW(Maps::ConvertVertexMapToPolyNodeMap(mesh, *noData), CExNotFound);
  CRef ints = MakeMap("Vertex", values);
  ints->Add("Data", CRef(std::vector<int>{1, 2, 3}));
  EXPECT_THROW(Maps::ConvertVertexMapToPolyNodeMap(mesh, *ints), CExBadType);
  // No size: nothing to copy.
  EXPECT_TRUE(Maps::ConvertVertexMapToPolyNodeMap(mesh, *MakeMap("Vertex", values, 0))->GetDoubles("Data").empty());
}

// Gives the five corners of vertex 0 chosen values, merges them by "Max" and by "Average", and
// checks that vertices with equal corners or with no corner are not disturbed.
TEST(CDataMapTest, MergeModesCombineTheCornersOfAVertex)
{
  // A fan of five triangles: vertex 0 has a corner in each; rim vertex 1 one, rim vertex 3 two.
  // A last point is used by no polygon.
  F::SFaceList fan = F::Fan(5, false);
  fan.points.emplace_back(5.0, 5.0, 0.0);
  CMultiMeshUV mesh;
  BuildMesh(mesh, fan);
  const std::vector<unsigned int> cornerVertices = CornerVertices(mesh);
  // The extra point was appended last, so it has the highest vertex id.
  const unsigned int unused = mesh.GetVertsNB() - 1;
  struct SCase
  {
    const char* name;
    Doubles centre; // values of the corners of vertex 0, polygon by polygon
    double max;
    double mean;
  };
  // The negative row catches a maximum that starts from 0: it would answer 0 instead of -0.2. The
  // mean of that row is -2.5 / 5 = -0.5, and of the mixed row -0.5 / 5 = -0.1.
  const SCase cases[] = {
    {"all negative", {-0.5, -0.2, -0.9, -0.2, -0.7}, -0.2, -0.5},
    {"mixed signs", {0.3, -0.9, 0.6, 0.0, -0.5}, 0.6, -0.1},
    {"all equal", {0.25, 0.25, 0.25, 0.25, 0.25}, 0.25, 0.25},
    {"all zero", {0, 0, 0, 0, 0}, 0.0, 0.0},
  };
  for (const SCase& c : cases)
    for (const bool maxMode : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (maxMode ? " max" : " average"));
      // -0.125 is exact in binary, so averaging equal corners gives exactly -0.125 and the rim can
      // be compared without a tolerance.
      Doubles data(cornerVertices.size(), -0.125);
      // Advances only at corners of vertex 0, which hands out the centre values in polygon order.
      std::size_t next = 0;
      for (std::size_t corner = 0; corner < cornerVertices.size(); ++corner)
        if (cornerVertices[corner] == 0)
          data[corner] = c.centre[next++];
      ASSERT_EQ(next, c.centre.size());
      // The default 0.375 appears in no corner, so finding it in the result shows that it came
      // from the default.
      const CRef map = MakeMap("PolygonNode", data, 1, 0.375, maxMode ? "Max" : "Average");
      const Doubles values = Maps::ConvertPolyNodeMapToVertexMap(mesh, *map)->GetDoubles("Data");
      ASSERT_EQ(values.size(), mesh.GetVertsNB());
      // The mean is a rounded sum, so it may differ from the written decimal in the last bits.
      EXPECT_NEAR(values[0], maxMode ? c.max : c.mean, 1e-15);
      // Rim vertices carry the same -0.125 at every corner, whatever the mode.
      for (unsigned int v = 1; v < unused; ++v)
        EXPECT_EQ(values[v], -0.125) << v;
      // No corner means nothing to merge, and the vertex takes the map's default.
      EXPECT_EQ(values[unused], 0.375);
    }
}

TEST(CDataMapTest, FillInCornersAreLeftOut)
{
  // A ring of quads whose hole is closed by a fill-in polygon (the last polygon).
  F::SFaceList ring;
  // Points 0 to 5 form the inner circle and 6 to 11 the outer one, at the same angles.
  for (const double radius : {1.0, 2.0})
    for (unsigned int i = 0; i < 6; ++i)
      ring.points.emplace_back(radius * std::cos(i * M_PI / 3), radius * std::sin(i * M_PI / 3), 0.0);
  // The modulo closes the ring: the last quad, i = 5, is 5, 0, 6, 11.
  for (unsigned int i = 0; i < 6; ++i)
    ring.polys.push_back({i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i});
  CMultiMeshUV mesh;
  BuildMesh(mesh, ring, true);
  // Six quads and one fill-in, which means that only the inner hole was closed and the outer rim
  // stayed open.
  ASSERT_EQ(mesh.GetPolysNB(), 7u);
  ASSERT_NE(mesh.GetPoly(6).GetProperties() & CPolyUV::PROPERTY_FILLIN, 0u);
  const std::vector<unsigned int> cornerVertices = CornerVertices(mesh);
  // Six quads give 24 corners and the fill-in hexagon six more. The bound of 24 below relies on
  // the fill-in coming last.
  ASSERT_EQ(cornerVertices.size(), 30u);
  // Real corners hold the vertex id / 10, the fill-in corners 9.
  Doubles data;
  for (std::size_t corner = 0; corner < cornerVertices.size(); ++corner)
    data.push_back(corner < 24 ? cornerVertices[corner] / 10.0 : 9.0);
  // If the fill-in counted, vertex 0 would merge 0, 0 and 9, giving 9 by "Max" and 3 by "Average"
  // instead of 0.
  for (const char* mode : {"Max", "Average"}) {
    const Doubles values =
      Maps::ConvertPolyNodeMapToVertexMap(mesh, *MakeMap("PolygonNode", data, 1, 0.0, mode))->GetDoubles("Data");
    for (unsigned int v = 0; v < 12; ++v)
      EXPECT_DOUBLE_EQ(values[v], v / 10.0) << mode << " " << v;
  }
}

TEST(CDataMapTest, OnlyMeshBasedVertexMapsAreExtracted)
{
  CMultiMeshUV mesh;
  BuildMesh(mesh, ThreeIslands());
  try {
    // On a fresh mesh the maps are island based, and extraction reports that instead of moving
    // them itself.
    Maps::ExtractVertexMaps(mesh);
    FAIL() << "no error";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "The Data map must be stored inside the mesh for being extracted.");
  }
  Maps::MoveAllToMesh(mesh);
  const CRef extracted = Maps::ExtractVertexMaps(mesh);
  // "Density" holds one value per polygon and is left out, so two of the three maps remain.
  ASSERT_EQ(extracted->GetTable().Size(), 2u);
  EXPECT_EQ(extracted->GetTable().GetNameAt(0), "Pin");
  EXPECT_EQ(extracted->GetTable().GetNameAt(1), "Protect");
  // The dotted name reaches into the nested record. The extracted copies are already in corner
  // form, with one number per corner.
  EXPECT_EQ(extracted->GetString("Pin.PrimType"), "PolygonNode");
  EXPECT_EQ(extracted->GetDoubles("Pin.Data").size(), mesh.GetPolyNodesNB());
  // The maps themselves stay as they were.
  EXPECT_EQ(Map(mesh, "Pin").GetString("PrimType"), "Vertex");
}

// --- across cuts and welds

TEST(CDataMapTest, VertexMapsSurviveACutAndAWeld)
{
  // A 3 by 2 grid cut along the column x = 1 into two islands, then welded back.
  CMultiMeshUV mesh;
  BuildMesh(mesh, F::QuadGrid(3, 2));
  // The grid has four points per row, so the column x = 1 consists of the vertices 1, 5 and 9.
  auto at = [](unsigned int i, unsigned int j) { return j * 4 + i; };
  // Two edges, 1 to 5 and 5 to 9, make up the seam. The same ids are used later for the weld.
  const std::vector<unsigned int> seam{mesh.FindEdgeID(at(1, 0), at(1, 1)), mesh.FindEdgeID(at(1, 1), at(1, 2))};
  Maps::MoveAllToMesh(mesh);
  Doubles pin(mesh.GetVertsNB()), protect(mesh.GetVertsNB());
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    // Sixteenths and eighths are exact in binary, so the values can be compared for equality after
    // the cut.
    pin[v] = v / 16.0;
    protect[v] = -0.5 + v / 8.0;
  }
  SetMap(mesh, "Pin").SetDoubles("Data") = pin;
  SetMap(mesh, "Protect").SetDoubles("Data") = protect;
  Maps::MoveAllToIslands(mesh);

  // The corner values before the topology change.
  auto cornerValues = [&](const char* name) {
    const Doubles data = Maps::GetMeshBased(mesh, name)->GetDoubles("Data");
    Doubles out;
    for (const unsigned int v : CornerVertices(mesh))
      out.push_back(data[v]);
    return out;
  };
  // The order matters. Extraction needs mesh-based maps and must read the old topology; Upgrade
  // has to finish before the insertion, which merges the corners into the vertices that exist
  // then; the move to the islands comes last.
  auto change = [&](const std::function<void()>& topology) {
    Maps::MoveAllToMesh(mesh);
    const CRef corners = Maps::ExtractVertexMaps(mesh);
    topology();
    mesh.Upgrade(false);
    Maps::InsertVertexMaps(mesh, corners);
    Maps::MoveAllToIslands(mesh);
  };

  const Doubles pinCorners = cornerValues("Pin");
  const Doubles protectCorners = cornerValues("Protect");
  // The three seam vertices are doubled, taking 12 vertices to 15. Both copies must read the old
  // value, so no corner changes.
  change([&] { mesh.Cut(seam); });
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  ASSERT_EQ(mesh.GetVertsNB(), 15u);
  EXPECT_EQ(cornerValues("Pin"), pinCorners);
  EXPECT_EQ(cornerValues("Protect"), protectCorners);
  for (const char* name : {"Pin", "Protect"})
    EXPECT_FALSE(Map(mesh, name).Exists("Data"));

  // Paint the right-hand side of the seam differently, then weld: the merged vertices combine
  // their corners, by "Max" for the pin map and by the mean for the protect map.
  Maps::MoveAllToMesh(mesh);
  for (const char* name : {"Pin", "Protect"}) {
    Doubles& data = SetMap(mesh, name).SetDoubles("Data");
    // Seam vertices of both islands lie at x = 1, so the position alone does not tell the sides
    // apart. The island of vertex 3, at the far right, decides.
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      if (mesh.GetVert(v).Get3D().x >= 1.0 && mesh.GetVert(v).GetSubID() != NO_PRIM_ID &&
          mesh.GetVertDoubleSubID(v).SubMeshID == mesh.GetVertDoubleSubID(at(3, 0)).SubMeshID)
        data[v] = -0.75;
  }
  Maps::MoveAllToIslands(mesh);
  const Doubles pinBefore = cornerValues("Pin");
  const Doubles protectBefore = cornerValues("Protect");
  // At the seam end (1, 0) the left corner has pin 1/16 and the right one -0.75, so "Max" keeps
  // 1/16. The protect values -0.375 and -0.75 average to -0.5625.
  change([&] { mesh.Weld(seam); });
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  ASSERT_EQ(mesh.GetVertsNB(), 12u);
  const std::vector<unsigned int> cornerVertices = CornerVertices(mesh);
  // Collects the corner values from before the weld under the vertex ids from after it, pins in
  // slot 0 and protects in slot 1, so the expected merge can be computed independently.
  std::map<unsigned int, Doubles> byVertex[2];
  for (std::size_t corner = 0; corner < cornerVertices.size(); ++corner) {
    byVertex[0][cornerVertices[corner]].push_back(pinBefore[corner]);
    byVertex[1][cornerVertices[corner]].push_back(protectBefore[corner]);
  }
  const Doubles pinAfter = Maps::GetMeshBased(mesh, "Pin")->GetDoubles("Data");
  const Doubles protectAfter = Maps::GetMeshBased(mesh, "Protect")->GetDoubles("Data");
  unsigned int mixed = 0;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const Doubles& pins = byVertex[0][v];
    const Doubles& protects = byVertex[1][v];
    // Counts the vertices whose corners disagree. Only the three seam vertices should, and without
    // this count the merge could pass on equal values alone.
    mixed += *std::min_element(pins.begin(), pins.end()) != *std::max_element(pins.begin(), pins.end()) ? 1 : 0;
    EXPECT_EQ(pinAfter[v], *std::max_element(pins.begin(), pins.end())) << v;
    double sum = 0.0;
    for (const double value : protects)
      sum += value;
    EXPECT_NEAR(protectAfter[v], sum / protects.size(), 1e-15) << v;
  }
  EXPECT_EQ(mixed, 3u);
}

// --- between meshes

TEST(CDataMapTest, CopyCarriesValuesToAMeshBuiltFromSomePolygons)
{
  CMultiMeshUV source;
  // Two islands: the values of the second are found through its own local ids.
  BuildMesh(source, F::Joined(F::QuadGrid(4, 2), F::Moved(F::QuadGrid(2, 2), CVector3(9.0, 0.0, 0.0))));
  ASSERT_EQ(source.GetSubMeshsNB(), 2u);
  Maps::MoveAllToMesh(source);
  // The source has 12 polygons: 0 to 7 in the first grid and 8 to 11 in the second.
  Doubles density(source.GetPolysNB()), pin(source.GetVertsNB());
  for (unsigned int p = 0; p < density.size(); ++p)
    density[p] = 0.5 + p;
  for (unsigned int v = 0; v < pin.size(); ++v)
    pin[v] = v / 20.0;
  SetMap(source, "Density").SetDoubles("Data") = density;
  SetMap(source, "Pin").SetDoubles("Data") = pin;
  // "Density" is now island based while "Pin" stays in the mesh, so the two copies below read from
  // both forms.
  Maps::MoveToIslands(source, "Density");

  // The target: copies of source polygons 10 and 3, corners in the same order.
  const std::vector<int> from{10, 3};
  F::SFaceList copies;
  for (const int q : from) {
    std::vector<unsigned int> poly;
    for (unsigned int k = 0; k < source.GetPoly(unsigned(q)).GetVertsNB(); ++k) {
      // Each corner gets a point of its own, so the two quads share no vertex and the target has
      // 8. The size before the push is the new point's id.
      poly.push_back(unsigned(copies.points.size()));
      copies.points.push_back(source.GetPoly(unsigned(q)).GetVert(k).Get3D());
    }
    copies.polys.push_back(poly);
  }
  CMultiMeshUV target;
  BuildMesh(target, copies);
  ASSERT_EQ(CornerVertices(target), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7}));

  Maps::Copy(source, target, from, "Density");
  Maps::Copy(source, target, from, "Pin");
  // The copy takes over the form of the source map: "Density" arrives island based, "Pin" mesh
  // based.
  EXPECT_FALSE(Map(target, "Density").Exists("Data"));
  EXPECT_EQ(Maps::GetMeshBased(target, "Density")->GetDoubles("Data"), (Doubles{10.5, 3.5}));
  Doubles expectedPin;
  // Target vertex 4t + k is corner k of source polygon from[t], so pushing in this order gives the
  // target's vertex order.
  for (const int q : from)
    for (unsigned int k = 0; k < 4; ++k)
      expectedPin.push_back(pin[source.GetPoly(unsigned(q)).GetVertID(k)]);
  EXPECT_EQ(Map(target, "Pin").GetDoubles("Data"), expectedPin);
  // The same values from the island-based form.
  Maps::MoveToIslands(source, "Pin");
  Maps::Copy(source, target, from, "Pin");
  // With the source now island based the target's earlier "Data" array has to go, or two sets of
  // values would exist.
  EXPECT_FALSE(Map(target, "Pin").Exists("Data"));
  EXPECT_EQ(Maps::GetMeshBased(target, "Pin")->GetDoubles("Data"), expectedPin);

  // A map no island of the source holds is the default on the target too, and an array the
  // target held of it before goes.
  target.GetSubMesh(0).Add("Protect", CRef(Doubles(target.GetSubMesh(0).GetVertsNB(), 0.5), NJIX::VP_NONE));
  // "Protect" was never painted, so this move leaves no array on any island of the source.
  Maps::MoveToIslands(source, "Protect");
  Maps::Copy(source, target, from, "Protect");
  EXPECT_FALSE(Map(target, "Protect").Exists("Data"));
  for (unsigned int id = 0; id < target.GetSubMeshsNB(); ++id)
    EXPECT_FALSE(target.GetSubMesh(id).Exists("Protect")) << id;
  EXPECT_EQ(Maps::GetMeshBased(target, "Protect")->GetDoubles("Data"), Doubles(target.GetVertsNB(), 0.0));
  EXPECT_EQ(Map(target, "Protect").GetString("MergeMode"), Map(source, "Protect").GetString("MergeMode"));

  // Polygon ids of the source end at 11, and the list also has one entry for the target's two
  // polygons.
  EXPECT_THROW(Maps::Copy(source, target, {12}, "Pin"), CCodeEx);
  // Three entries for two target polygons are refused as well. The "Protect" call shows that the
  // list is checked even when the source holds no values to copy.
  EXPECT_THROW(Maps::Copy(source, target, {10, 3, 1}, "Pin"), CCodeEx);
  EXPECT_THROW(Maps::Copy(source, target, {10, 3, 1}, "Protect"), CCodeEx);
}

// The question is whether an array is stored somewhere, on the mesh or on an island, and not
// whether a value differs from the default.
TEST(CDataMapTest, OnlyMapsWithoutAnyValueHoldNoValue)
{
  const struct
  {
    const char* name;
    std::function<void(CMultiMeshUV&)> change;
    bool holdsNoValue;
  } cases[] = {
    {"fresh maps", [](CMultiMeshUV&) {}, true},
    {"one map mesh based", [](CMultiMeshUV& mesh) { Maps::MoveToMesh(mesh, "Pin"); }, false},
    {"an island's array", [](CMultiMeshUV& mesh) {
       mesh.GetSubMesh(2).Add("Density", CRef(Doubles(mesh.GetSubMesh(2).GetPolysNB(), 2.0), NJIX::VP_NONE));
     }, false},
    {"an array of defaults still held", [](CMultiMeshUV& mesh) {
       // Added directly, without a transfer that would drop an array of defaults, so it still
       // counts as held.
       mesh.GetSubMesh(1).Add("Protect", CRef(Doubles(mesh.GetSubMesh(1).GetVertsNB(), 0.0), NJIX::VP_NONE));
     }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, ThreeIslands());
    c.change(mesh);
    EXPECT_EQ(Maps::HoldsNoValue(mesh), c.holdsNoValue);
  }
}
