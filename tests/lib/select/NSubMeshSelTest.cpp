/*
 * Checks CTaskSelect requests that pick islands, island groups and, for ray casting, triangles. A
 * test loads a mesh, fills a parameter table with a source, an operation and any reset keys, runs
 * it as a task and then reads the selection flags back from the mesh. Flags stay on the mesh
 * between the requests of one test, so a later step starts from what the earlier ones left unless
 * a reset key clears it.
 */
#include "SelectFixtures.h"

#include "lib/islands/CSubMeshGroup.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

CRef On() { return CRef(true); }
CRef Names(std::vector<std::string> names) { return CRef(std::move(names)); }

// Holds no state of its own: the helpers work on whatever Mesh() returns, so a test calls Load or
// LoadRow before them.
class NSubMeshSelTest : public CSelectLibraryTest
{
protected:
  // "PrimType" is already in the table, so the entries carry just the source, operation and reset
  // keys.
  void Islands(std::vector<SParam> entries)
  {
    CRef params = Params({{"PrimType", CRef(std::string("Island"))}});
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  void Groups(std::vector<SParam> entries)
  {
    CRef params = Params({{"PrimType", CRef(std::string("IslandGroup"))}});
    for (const SParam& entry : entries)
      params->Add(entry.first, entry.second);
    Run(new CTaskSelect(params));
  }
  // Scans the ids upwards, so the result is ascending and expected lists must be sorted too.
  std::vector<unsigned int> Selected()
  {
    std::vector<unsigned int> out;
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      if (Mesh().GetSubMesh(i).HasProperty(CSubMesh::PROPERTY_SELECTED))
        out.push_back(i);
    return out;
  }
  // The island holding polygon p.
  unsigned int IslandOf(unsigned int p) { return Mesh().GetPolyDoubleSubID(p).SubMeshID; }
  // Four single quads one unit apart along x (polygon k at x = 2k); UVs as in 3D.
  void LoadRow()
  {
    F::SFaceList faces = F::QuadGrid(1, 1);
    // The gap between neighbours keeps the quads from sharing points, which gives four islands.
    for (unsigned int k = 1; k < 4; ++k)
      faces = F::Joined(faces, F::Moved(F::QuadGrid(1, 1), CVector3(2.0 * k, 0, 0)));
    Load(faces);
    // A fatal assertion leaves just this helper, not the test that called it.
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 4u);
  }
  // Moves the UVs of an island by du, mirrored in u first when asked.
  void MoveUVs(unsigned int islandID, double du, bool mirror)
  {
    const CSubMesh& island = Mesh().GetSubMesh(islandID);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      CVertexUV& vertex = Mesh().GetVert(island.GetVertGlobID(k));
      const CVector3 uvw = vertex.GetUVW();
      // Negating u reverses the winding in UV, and du then puts the island where the test wants
      // it. With du = 5, u = 2 becomes 3 and u = 3 becomes 2, so the island covers the same range
      // but is flipped.
      vertex.SetUVW((mirror ? -uvw.x : uvw.x) + du, uvw.y, uvw.z);
    }
  }
  // An empty name stands for the root itself. Another name must belong to a group below the root,
  // as the lookup result is used directly.
  bool GroupSelected(const std::string& name)
  {
    const CSubMeshGroup& root = Mesh().GetAs<CSubMeshGroup>("RootGroup");
    return name.empty() ? root.IsSelected() : root.FindGroup(name, true)->IsSelected();
  }
};

// Polygon k lies on island IslandOf(k); polygon 1 is mirrored in UV (u from -3 to -2 moved to
// 2 .. 3, so it stays apart) and polygon 3 is laid over polygon 2.
TEST_F(NSubMeshSelTest, SourcesReadTheLayoutAndTheMeshData)
{
  LoadRow();
  MoveUVs(IslandOf(1), 5.0, true);
  // Polygon 3 goes from u 6 .. 7 to 4.5 .. 5.5 and so shares 4.5 .. 5 with polygon 2.
  MoveUVs(IslandOf(3), -1.5, false);
  // The group repeats polygon 3 and names 77, which a mesh of four polygons does not have; the
  // expected result is still just the islands of 0 and 3.
  Mesh().Set("PolyGroups").Add("pair", CRef(std::vector<int>{0, 3, 3, 77}));
  Mesh().SetStrings("MaterialsNames") = {"wood", "steel"};
  // One entry short of the polygon count: polygon 3 has no material and must not be taken for
  // "steel".
  Mesh().SetInts("MaterialsPolyIDs") = {0, 1, 1};
  Mesh().SetInts("SmoothingGroupsPolyIDs") = {4, 4, 5, 4};

  // Island ids need not follow polygon order, so they are sorted to match what Selected() returns.
  auto islands = [&](std::vector<unsigned int> polys) {
    std::vector<unsigned int> out;
    for (const unsigned int p : polys)
      out.push_back(IslandOf(p));
    std::sort(out.begin(), out.end());
    return out;
  };
  struct SCase
  {
    const char* name;
    std::vector<SParam> source;
    std::vector<unsigned int> islands;
  };
  // In the region case the section is 5 below the apex and the quads are 10 below it, so the unit
  // section doubles to x -0.5 .. 1.5. That holds the first quad and ends short of the second at x
  // = 2.
  const SCase cases[] = {
    {"flipped in UV", {{"InvertedNormals", On()}}, islands({1})},
    {"overlapping in UV", {{"Overlaps", On()}}, islands({2, 3})},
    {"polygon group", {{"PolyGroups", Names({"pair", "none"})}}, islands({0, 3})},
    {"unknown polygon group", {{"PolyGroups", Names({"none"})}}, {}},
    {"material", {{"Materials", Names({"steel"})}}, islands({1, 2})},
    {"smoothing group", {{"SmoothingGroups", Ints({4})}}, islands({0, 1, 3})},
    {"region in 3D around the first quad",
     {{"PyramidalFrustum.Section", CRef(std::vector<double>{0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5})},
      {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
      {"PyramidalFrustum.Apex", CRef(CVector3(0.5, 0.5, 10))},
      {"PyramidalFrustum.Height", CRef(100.0)},
      {"XYZSpace", On()}},
     islands({0})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SParam> entries = c.source;
    entries.push_back({"Select", On()});
    // Without the reset the unknown group, which expects nothing, would still show the islands of
    // the case before it.
    entries.push_back({"ResetBefore", On()});
    Islands(entries);
    EXPECT_EQ(Selected(), c.islands);
  }
}

// A unit quad under a wider one, seen from above: the region holds only the lower quad's corners,
// which the upper quad hides. Islands and triangles are taken without "Raycast" and dropped with it.
TEST_F(NSubMeshSelTest, RaycastDropsWhatIsHiddenFromTheEye)
{
  Load(F::Joined(F::QuadGrid(1, 1), F::Moved(F::QuadGrid(1, 1, 3.0), CVector3(-1, -1, 1))));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const unsigned int lower = IslandOf(0);
  struct SCase
  {
    const char* kind;
    bool raycast;
    bool taken;
  };
  // Each kind runs without ray casting first, so the ray cast run starts with the lower quad
  // selected and has to clear it.
  const SCase cases[] = {{"Island", false, true}, {"Island", true, false}, {"Triangle", false, true},
                         {"Triangle", true, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.raycast ? " with ray casting" : ""));
    // At the upper quad's height, 9 below the apex, the region spans -0.4 .. 1.4, while that
    // quad's corners lie at -1 and 2.
    CRef params = Params({{"PrimType", CRef(std::string(c.kind))},
                          {"PyramidalFrustum.Section", CRef(std::vector<double>{0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5})},
                          {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
                          {"PyramidalFrustum.Apex", CRef(CVector3(0.5, 0.5, 10))},
                          {"PyramidalFrustum.Height", CRef(100.0)},
                          {"XYZSpace", On()},
                          {"Select", On()},
                          {"ResetBefore", On()}});
    if (c.raycast)
      params->Add("Raycast", On());
    Run(new CTaskSelect(params));
    const bool islandTaken = Mesh().GetSubMesh(lower).HasProperty(CSubMesh::PROPERTY_SELECTED);
    const bool triTaken = Mesh().GetPoly(0).HasProperty(CPolyUV::PROPERTY_SELECTED);
    EXPECT_EQ(std::string(c.kind) == "Island" ? islandTaken : triTaken, c.taken);
    EXPECT_FALSE(Mesh().GetPoly(1).HasProperty(CPolyUV::PROPERTY_SELECTED));
  }
}

TEST_F(NSubMeshSelTest, ElementTakesEveryIslandOfThePieceOnce)
{
  Load(F::Joined(F::QuadGrid(4, 4), F::Moved(F::QuadGrid(2, 2), CVector3(10, 0, 0))));
  std::vector<int> column;
  for (unsigned int j = 0; j < 4; ++j)
    column.push_back(GridEdge(Mesh(), 4, 2, j, 2, j + 1));
  // Cutting along x = 2 splits the first grid into two islands of 8 polygons that still form one
  // piece in 3D.
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  std::vector<unsigned int> piece = {IslandOf(0), IslandOf(3)};
  std::sort(piece.begin(), piece.end());

  Islands({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  // With no ids and nothing selected there is no island to start from.
  EXPECT_TRUE(Selected().empty());
  Islands({{"Element", CRef(VT_TABLE)}, {"IDs", Ints({int(IslandOf(3))})}, {"Select", On()}});
  EXPECT_EQ(Selected(), piece);
  // Under "Mirror" each island of the piece flips once, whatever its polygon count.
  Islands({{"Element", CRef(VT_TABLE)}, {"IDs", Ints({int(IslandOf(0))})}, {"Mirror", On()}});
  // A flip for each of a half's 8 polygons would cancel out and leave it selected.
  EXPECT_TRUE(Selected().empty());
  // Without ids the selected islands start.
  Islands({{"List", On()}, {"IDs", Ints({int(IslandOf(17))})}, {"Select", On()}});
  Islands({{"Element", CRef(VT_TABLE)}, {"Select", On()}});
  // The second grid is a piece with a single island, so nothing is added to the start.
  EXPECT_EQ(Selected(), std::vector<unsigned int>{IslandOf(17)});
}

TEST_F(NSubMeshSelTest, ResetBeforeIfUnselectedKeepsASelectionThatHoldsTheFirstId)
{
  LoadRow();
  Islands({{"List", On()}, {"IDs", Ints({0, 3})}, {"Select", On()}});
  // Just the first id decides: 3 is selected, so 0 stays although 2 was not selected.
  Islands({{"List", On()}, {"IDs", Ints({3, 2})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}});
  EXPECT_EQ(Selected(), (std::vector<unsigned int>{0, 2, 3}));
  Islands({{"List", On()}, {"IDs", Ints({1})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}});
  EXPECT_EQ(Selected(), std::vector<unsigned int>{1});
}

TEST_F(NSubMeshSelTest, GroupsAllOrByNameWithUndo)
{
  LoadRow();
  CSubMeshGroup& root = Mesh().SetAs<CSubMeshGroup>("RootGroup");
  // Only this tile is added here; the test expects "Tile_0_0" to be under the root already.
  root.AddChildGroup("Tile_1_0", CRef(new CSubMeshGroup()));
  ASSERT_FALSE(GroupSelected(""));

  Groups({{"All", On()}, {"Select", On()}});
  EXPECT_TRUE(GroupSelected(""));
  EXPECT_TRUE(GroupSelected("Tile_0_0"));
  EXPECT_TRUE(GroupSelected("Tile_1_0"));
  // One undo takes back the whole request, root and tiles together.
  Undo();
  EXPECT_FALSE(GroupSelected(""));
  EXPECT_FALSE(GroupSelected("Tile_0_0"));
  Redo();
  EXPECT_TRUE(GroupSelected("Tile_1_0"));

  // By name: one tile flips, unknown names are skipped, the root stays.
  Groups({{"Names", Names({"Tile_0_0", "Nowhere"})}, {"Mirror", On()}});
  EXPECT_TRUE(GroupSelected(""));
  EXPECT_FALSE(GroupSelected("Tile_0_0"));
  EXPECT_TRUE(GroupSelected("Tile_1_0"));
  // The root and "Tile_1_0" are still selected here, so their cleared flags below show that the
  // reset reaches groups that were not named.
  Groups({{"Names", Names({"Tile_0_0"})}, {"Select", On()}, {"ResetBefore", On()}});
  EXPECT_FALSE(GroupSelected(""));
  EXPECT_TRUE(GroupSelected("Tile_0_0"));
  EXPECT_FALSE(GroupSelected("Tile_1_0"));
  // Island flags are not touched.
  EXPECT_TRUE(Selected().empty());
}

}  // namespace
