// The model-group window's logic without a window: list rows from the grouping data, island sets
// of chosen rows, destination tiles, natural tile order and new group names.
#include "app/panels/NModelGroupSelect.h"

#include "lib/core/CVal.h"
#include "lib/islands/CSubMeshGroup.h"

#include <gtest/gtest.h>

namespace {

using namespace NModelGroupSelect;
using CSets = std::vector<std::vector<int>>;

// Six polygons on four islands (polygon 5 on none), with the four groupings of a file.
NJIX::CVal GroupingData()
{
  NJIX::CVal mesh(NJIX::VT_TABLE);
  mesh.Add("ObjectsNames", NJIX::CRef(std::vector<std::string>{"Body", "Lid"}));
  mesh.Add("ObjectsPolyIDs", NJIX::CRef(std::vector<int>{0, 0, 1, 1, 0, 1}));
  mesh.Add("MaterialsNames", NJIX::CRef(std::vector<std::string>{"a\"b", "Green", "Blue"}));
  mesh.Add("MaterialsPolyIDs", NJIX::CRef(std::vector<int>{0, 1, 1, 2, 0, 2}));
  mesh.Add("SmoothingGroupsPolyIDs", NJIX::CRef(std::vector<int>{1, 1, 3, 0, 3, 1}));
  NJIX::CRef groups(NJIX::VT_TABLE);
  groups->Add("Front", NJIX::CRef(std::vector<int>{0, 1}));
  groups->Add("Back", NJIX::CRef(std::vector<int>{2, 3, 3, 99}));
  mesh.Add("PolyGroups", groups);
  return mesh;
}

const std::vector<std::uint32_t> kPolyIsland{0, 1, 2, 3, 1, 0xFFFFFFFFu};

NJIX::CRef Group(bool tile)
{
  NJIX::CRef group(new NJIX::CSubMeshGroup());
  group->SetBool("IsTile") = tile;
  return group;
}

void Lock(NJIX::CVal& group)
{
  group.Set("TopoStable").Add("Pack", NJIX::CRef(NJIX::VT_TABLE));
  group.Set("TopoStable.Pack").Add("Locked", NJIX::CRef(true));
}

}

TEST(NModelGroupSelectTest, ListsShowTheFilesGroupings)
{
  const NJIX::CVal mesh = GroupingData();
  EXPECT_EQ(Rows(mesh, KIND_OBJECTS), (std::vector<std::string>{"Body", "Lid"}));
  EXPECT_EQ(Rows(mesh, KIND_MATERIALS), (std::vector<std::string>{"a\"b", "Green", "Blue"}));
  EXPECT_EQ(Rows(mesh, KIND_POLYGROUPS), (std::vector<std::string>{"Front", "Back"}));
  // Distinct values, ascending, as numbers.
  EXPECT_EQ(Rows(mesh, KIND_SMOOTHING), (std::vector<std::string>{"0", "1", "3"}));
  const NJIX::CVal bare(NJIX::VT_TABLE);
  for (const KINDS kind : {KIND_OBJECTS, KIND_MATERIALS, KIND_POLYGROUPS, KIND_SMOOTHING})
    EXPECT_TRUE(Rows(bare, kind).empty()) << kind;
}

TEST(NModelGroupSelectTest, IslandSetsFromGroupingArrays)
{
  const NJIX::CVal mesh = GroupingData();
  const struct {
    const char* name;
    KINDS kind;
    std::vector<int> rows;
    CSets expected;
  } cases[] = {
      // Polygon 4 repeats island 1; polygon 5 has no island.
      {"objects", KIND_OBJECTS, {0, 1}, {{0, 1}, {2, 3}}},
      {"materials", KIND_MATERIALS, {0, 2}, {{0, 1}, {3}}},
      // Rows are positions: row 2 shows 3, row 0 shows 0.
      {"smoothing by shown value", KIND_SMOOTHING, {0, 2}, {{3}, {1, 2}}},
      // Duplicate and unknown polygon ids are dropped.
      {"polygroups", KIND_POLYGROUPS, {0, 1}, {{0, 1}, {2, 3}}},
      {"no row", KIND_MATERIALS, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IslandSets(mesh, c.kind, c.rows, kPolyIsland, 4), c.expected);
  }
  // A value no polygon carries still yields its set, an empty one.
  EXPECT_EQ(IslandSetsByValue({0, 0}, {0, 7}, {0, 0}, 1), (CSets{{0}, {}}));
  EXPECT_EQ(IslandSetsByPolygons({{}, {1}}, {2, 1}, 3), (CSets{{}, {1}}));
}

TEST(NModelGroupSelectTest, TileNamesSortNaturally)
{
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"T2", "T10", true},      {"T10", "T2", false},     {"T2", "T2", false},          {"Tile_1_2", "Tile_1_10", true},
      {"Tile_2_1", "Tile_10_1", true}, {"A", "B", true}, {"T", "T1", true},             {"T02", "T2", false},
      {"T2", "T02", true},      {"T9", "Ta", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(NModelGroupSelectTest, DestinationsAreUnlockedTilesAndSelectedOnesWhenAnyIs)
{
  NJIX::CRef root(new NJIX::CSubMeshGroup());
  root->SetBool("IsRoot") = true;
  auto& rootGroup = dynamic_cast<NJIX::CSubMeshGroup&>(*root);
  rootGroup.AddChildGroup("T10", Group(true));
  rootGroup.AddChildGroup("T2", Group(true));
  NJIX::CRef locked = Group(true);
  Lock(*locked);
  rootGroup.AddChildGroup("T1", locked);
  // A tile inside a plain group keeps its real path.
  NJIX::CRef holder = Group(false);
  dynamic_cast<NJIX::CSubMeshGroup&>(*holder).AddChildGroup("T3", Group(true));
  rootGroup.AddChildGroup("G0", holder);

  EXPECT_FALSE(AnyTileSelected(root));
  EXPECT_EQ(DestinationTiles(root, false),
            (std::vector<std::string>{"RootGroup.Children.T2", "RootGroup.Children.G0.Children.T3",
                                      "RootGroup.Children.T10"}));

  // Selected tiles only, and a locked one not even when selected: the count the shortage box names.
  dynamic_cast<NJIX::CSubMeshGroup&>(*locked).Select();
  dynamic_cast<NJIX::CSubMeshGroup&>(*rootGroup.FindGroup("T10", false)).Select();
  EXPECT_TRUE(AnyTileSelected(root));
  EXPECT_EQ(DestinationTiles(root, true), (std::vector<std::string>{"RootGroup.Children.T10"}));

  EXPECT_EQ(ShortageText(3, 2), "Not enough available tiles (selected and not locked) for the number of set to "
                                "distribute.\n Please add 1 tiles.");
}

TEST(NModelGroupSelectTest, NewGroupNamesSkipTheExistingOnes)
{
  EXPECT_EQ(NewGroupNames({"G0", "G2"}, 3), (std::vector<std::string>{"G1", "G3", "G4"}));
  EXPECT_EQ(NewGroupNames({}, 2), (std::vector<std::string>{"G0", "G1"}));
  EXPECT_TRUE(NewGroupNames({"G0"}, 0).empty());
}
