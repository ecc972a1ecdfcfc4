#include "SelectFixtures.h"

#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

CRef On() { return CRef(true); }

std::vector<unsigned int> Range(unsigned int from, unsigned int to)
{
  std::vector<unsigned int> out;
  for (unsigned int k = from; k < to; ++k)
    out.push_back(k);
  return out;
}

// Moves the UVs of every vertex of an island by (du, dv), or mirrors them in u.
void MoveIslandUVs(CMultiMeshUV& mesh, unsigned int islandID, double du, double dv, bool mirror)
{
  const CSubMesh& island = mesh.GetSubMesh(islandID);
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    CVertexUV& vertex = mesh.GetVert(island.GetVertGlobID(k));
    const CVector3 uvw = vertex.GetUVW();
    vertex.SetUVW((mirror ? -uvw.x : uvw.x) + du, uvw.y + dv, uvw.z);
  }
}

class NPolySelTest : public CSelectLibraryTest
{
protected:
  // A polygon request: the entries plus "PrimType" "Polygon".
  void Polys(std::vector<SParam> entries)
  {
    CRef params = Params({{"PrimType", CRef(std::string("Polygon"))}});
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  std::vector<unsigned int> Selected()
  {
    std::vector<unsigned int> out;
    for (unsigned int p = 0; p < Mesh().GetPolysNB(); ++p)
      if (Mesh().GetPoly(p).HasProperty(CPolyUV::PROPERTY_SELECTED))
        out.push_back(p);
    return out;
  }
  // Every triangle of the listed polygons selected, and no other.
  void ExpectWholePolys(const std::vector<unsigned int>& polys)
  {
    std::vector<bool> expected(Mesh().GetTrisNB(), false);
    std::vector<unsigned int> tris;
    for (const unsigned int p : polys) {
      Mesh().GetPoly(p).GetTriIDs(tris);
      for (const unsigned int t : tris)
        expected[t] = true;
    }
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t)
      EXPECT_EQ(Mesh().GetTri(t).HasProperty(CTriUV::PROPERTY_SELECTED), expected[t]) << "triangle " << t;
  }
};

TEST_F(NPolySelTest, ListGrowAndPerPolygonListsWorkOnWholePolygons)
{
  Load(F::QuadGrid(4, 4));
  // One triangle of polygon 5 selected: selecting the polygon completes it.
  Mesh().GetTri(Mesh().GetPoly(5).GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  Polys({{"List", On()}, {"IDs", Ints({5})}, {"Select", On()}});
  ExpectWholePolys({5});
  Polys({{"Grow", On()}, {"Select", On()}});
  ExpectWholePolys({0, 1, 2, 4, 5, 6, 8, 9, 10});
  Polys({{"UnGrow", On()}, {"DeSelect", On()}});
  ExpectWholePolys({5});
  Undo();
  ExpectWholePolys({0, 1, 2, 4, 5, 6, 8, 9, 10});

  // Smoothing groups count only when the list covers every polygon.
  struct SCase
  {
    const char* name;
    std::vector<int> groups;
    std::vector<unsigned int> polys;
  };
  std::vector<int> full(16, 0);
  full[3] = full[11] = 7;
  const SCase cases[] = {
    {"one entry per polygon", full, {3, 11}},
    {"a list too short", {7, 7, 7}, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh().SetInts("SmoothingGroupsPolyIDs") = c.groups;
    Polys({{"SmoothingGroups", Ints({7})}, {"Select", On()}, {"ResetBefore", On()}});
    EXPECT_EQ(Selected(), c.polys);
  }
}

// Mirror toggles a polygon once even when the wand lists its seed again.
TEST_F(NPolySelTest, MirrorFlipsEachPolygonOnce)
{
  Load(F::QuadGrid(2, 2));
  Polys({{"List", On()}, {"IDs", Ints({0, 0, 1})}, {"Mirror", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 1}));
  // The wand lists seed 0 and then the whole grid: 0 and 1 go off, 2 and 3 come on.
  Polys({{"List", On()}, {"IDs", Ints({0})}, {"PolyArea", CRef(VT_TABLE)}, {"Mirror", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{2, 3}));
}

// A 4 x 4 grid cut in two along its middle column and a separate 2 x 2 grid: "Element" takes the
// whole piece across its seam.
TEST_F(NPolySelTest, ElementCrossesSeams)
{
  Load(F::Joined(F::QuadGrid(4, 4), F::Moved(F::QuadGrid(2, 2), CVector3(10, 0, 0))));
  std::vector<int> column;
  for (unsigned int j = 0; j < 4; ++j)
    column.push_back(GridEdge(Mesh(), 4, 2, j, 2, j + 1));
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  ASSERT_NE(Mesh().GetPolyDoubleSubID(0).SubMeshID, Mesh().GetPolyDoubleSubID(3).SubMeshID);

  Polys({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());
  Polys({{"Element", CRef(VT_TABLE)}, {"IDs", Ints({0})}, {"Select", On()}});
  EXPECT_EQ(Selected(), Range(0, 16));
  // Without ids the seeds are the selected polygons.
  Polys({{"List", On()}, {"IDs", Ints({17})}, {"Select", On()}, {"ResetBefore", On()}});
  Polys({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  EXPECT_EQ(Selected(), Range(16, 20));
}

TEST_F(NPolySelTest, InvertedNormalsAndOverlapsFollowTheLayout)
{
  // Three single quads apart in 3D; their UVs start as their 3D positions.
  F::SFaceList faces = F::QuadGrid(1, 1);
  for (unsigned int k = 1; k < 3; ++k)
    faces = F::Joined(faces, F::Moved(F::QuadGrid(1, 1), CVector3(2.0 * k, 0, 0)));
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  const unsigned int third = Mesh().GetPolyDoubleSubID(2).SubMeshID;

  Polys({{"InvertedNormals", On()}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());
  Polys({{"Overlaps", On()}, {"Select", On()}});
  EXPECT_TRUE(Selected().empty());

  // The third quad mirrored in u and laid half over the first.
  MoveIslandUVs(Mesh(), third, 5.5, 0.0, true);
  Polys({{"InvertedNormals", On()}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{2});
  Polys({{"Overlaps", On()}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 2}));
}

// Each source lists whole polygons; names and group entries the mesh does not hold are passed over.
TEST_F(NPolySelTest, SourcesListWholePolygonsAndPassOverWhatTheMeshLacks)
{
  Load(F::QuadGrid(4, 4));
  std::vector<int> smoothing(16, 0);
  smoothing[3] = smoothing[11] = 7;
  Mesh().SetInts("SmoothingGroupsPolyIDs") = smoothing;
  Mesh().SetStrings("MaterialsNames") = {"wood", "steel"};
  Mesh().SetInts("MaterialsPolyIDs") = std::vector<int>(16, 0);
  Mesh().SetInts("MaterialsPolyIDs")[12] = 1;
  // The object list ends at polygon 10: the polygons past it belong to no object.
  Mesh().SetStrings("ObjectsNames") = {"left", "right"};
  Mesh().SetInts("ObjectsPolyIDs") = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
  Mesh().Set("PolyGroups").Add("lid", CRef(std::vector<int>{14, 15, 99, -1}));
  Mesh().Set("PolyGroups").Add("rim", CRef(std::vector<int>{0, 1}));
  using TNames = std::vector<std::string>;
  struct SCase
  {
    const char* name;
    std::vector<SParam> source;
    std::vector<unsigned int> polys;
  };
  const SCase cases[] = {
    {"all", {{"All", On()}}, Range(0, 16)},
    {"list with repeats", {{"List", On()}, {"IDs", Ints({3, 9, 3})}}, {3, 9}},
    {"polygon groups: ids outside the mesh and unknown names", {{"PolyGroups", CRef(TNames{"lid", "nothing", "rim"})}},
     {0, 1, 14, 15}},
    {"smoothing group", {{"SmoothingGroups", Ints({7})}}, {3, 11}},
    {"material by name", {{"Materials", CRef(TNames{"steel", "glass"})}}, {12}},
    {"object by name, the list shorter than the mesh", {{"Objects", CRef(TNames{"right"})}}, {2, 3, 6, 7}},
    {"two objects", {{"Objects", CRef(TNames{"left", "right"})}}, Range(0, 10)},
    {"no source", {}, {}},
    // The first source that is on wins.
    {"all before list", {{"All", On()}, {"List", On()}, {"IDs", Ints({1})}}, Range(0, 16)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SParam> entries = c.source;
    entries.push_back({"Select", On()});
    entries.push_back({"ResetBefore", On()});
    Polys(entries);
    EXPECT_EQ(Selected(), c.polys);
    ExpectWholePolys(c.polys);
  }
}

// The resets come before the source, the first operation that is on acts, and undo gives back the
// selection before.
TEST_F(NPolySelTest, ResetsAndOperations)
{
  Load(F::QuadGrid(3, 3));
  struct SCase
  {
    const char* name;
    std::vector<SParam> entries;
    std::vector<unsigned int> polys;
  };
  const SCase cases[] = {
    {"reset if unselected, first id selected", {{"List", On()}, {"IDs", Ints({5, 6})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}},
     {0, 5, 6}},
    {"reset if unselected, first id unselected", {{"List", On()}, {"IDs", Ints({6, 5})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}},
     {5, 6}},
    {"reset before", {{"List", On()}, {"IDs", Ints({6})}, {"Select", On()}, {"ResetBefore", On()}}, {6}},
    {"reset before, nothing listed", {{"ResetBefore", On()}}, {}},
    {"deselect, listed twice", {{"List", On()}, {"IDs", Ints({5, 5, 7})}, {"DeSelect", On()}}, {0}},
    {"no operation", {{"List", On()}, {"IDs", Ints({6})}}, {0, 5}},
    {"mirror", {{"List", On()}, {"IDs", Ints({0, 6})}, {"Mirror", On()}}, {5, 6}},
    // Select is the first operation looked for.
    {"select before deselect", {{"List", On()}, {"IDs", Ints({6})}, {"DeSelect", On()}, {"Select", On()}}, {0, 5, 6}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Polys({{"List", On()}, {"IDs", Ints({0, 5})}, {"Select", On()}, {"ResetBefore", On()}});
    ASSERT_EQ(Selected(), (std::vector<unsigned int>{0, 5}));
    Polys(c.entries);
    EXPECT_EQ(Selected(), c.polys);
    ExpectWholePolys(c.polys);
    Undo();
    EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 5}));
  }
}

// Requests the polygons cannot follow are refused before anything changes, their resets included:
// polygons have no highlight, and an id must name a polygon of the mesh.
TEST_F(NPolySelTest, RefusedRequestsChangeNothing)
{
  Load(F::QuadGrid(2, 2));
  Polys({{"List", On()}, {"IDs", Ints({1, 2})}, {"Select", On()}});
  struct SCase
  {
    const char* name;
    std::vector<SParam> entries;
    std::string message;
  };
  const SCase cases[] = {
    {"highlighted", {{"Highlighted", On()}}, "Selection Highlight unimplemented for polygons"},
    {"the polygon count as id", {{"List", On()}, {"IDs", Ints({0, 4})}}, "The selection names polygon 4, but the mesh has 4 polygons."},
    {"a negative id", {{"Element", CRef(VT_TABLE)}, {"IDs", Ints({-1})}}, "The selection names polygon -1, but the mesh has 4 polygons."},
    {"reset if unselected, first id outside", {{"List", On()}, {"IDs", Ints({7})}, {"ResetBeforeIfUnselected", On()}},
     "The selection names polygon 7, but the mesh has 4 polygons."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SParam> entries = c.entries;
    entries.push_back({"Select", On()});
    entries.push_back({"ResetBefore", On()});
    try {
      Polys(entries);
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(Selected(), (std::vector<unsigned int>{1, 2}));
  }
  // An earlier source that is on takes precedence over "Highlighted": no error.
  Polys({{"List", On()}, {"Highlighted", On()}, {"IDs", Ints({0})}, {"Select", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 1, 2}));
}

// The working set and the island filters keep the polygons of the islands they name only.
TEST_F(NPolySelTest, WorkingSetAndIslandFiltersKeepTheirIslands)
{
  // Three separate quads: one island each.
  F::SFaceList faces = F::QuadGrid(1, 1);
  for (unsigned int k = 1; k < 3; ++k)
    faces = F::Joined(faces, F::Moved(F::QuadGrid(1, 1), CVector3(2.0 * k, 0, 0)));
  Load(faces);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  const auto islandOf = [&](unsigned int poly) { return Mesh().GetPolyDoubleSubID(poly).SubMeshID; };
  // Polygon 1's island hidden, polygon 2's selected.
  Mesh().GetSubMesh(islandOf(1)).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  Mesh().GetSubMesh(islandOf(2)).SetProperty(CSubMesh::PROPERTY_SELECTED);
  struct SCase
  {
    const char* name;
    std::vector<SParam> filters;
    std::vector<unsigned int> polys;
  };
  const SCase cases[] = {
    {"visible working set (the default)", {}, {0, 2}},
    {"every island", {{"WorkingSet", CRef(std::string(""))}}, {0, 1, 2}},
    {"selected working set", {{"WorkingSet", CRef(std::string("Selected"))}}, {2}},
    {"visible islands filter", {{"WorkingSet", CRef(std::string(""))}, {"FilterIslandVisible", On()}}, {0, 2}},
    {"selected islands filter", {{"WorkingSet", CRef(std::string(""))}, {"FilterIslandSelected", On()}}, {2}},
    {"both filters", {{"FilterIslandVisible", On()}, {"FilterIslandSelected", On()}}, {2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SParam> entries = {{"All", On()}, {"Select", On()}, {"ResetBefore", On()}};
    entries.insert(entries.end(), c.filters.begin(), c.filters.end());
    Polys(entries);
    EXPECT_EQ(Selected(), c.polys);
  }
}

}  // namespace
