/*
 * Checks a task that reorganises the tree of island groups: defining groups, laying out tiles,
 * handing islands up to parents, merging properties and grouping overlaps. SetUp builds a mesh of
 * five islands in a library and initialises that library before any task runs. Tests write
 * IslandIDs lists straight into the tree, build a parameter table with Params, and send it through
 * Run. The outcome is read back from the same library: lists by path, island centres, and
 * snapshots of the tree text and UVs. The log callback gathers warnings into a member that the
 * warning test compares.
 */
#include "lib/pack/CTaskIslandGroups.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace NJIX;
using NFixtures::SFaceList;

namespace {

const std::string kRoot = "RootGroup";
const std::string kT00 = "RootGroup.Children.Tile_0_0";
const std::string kT10 = "RootGroup.Children.Tile_1_0";

// Five islands of two quads each (2 x 1 in 3D), drawn at a fifth of their size in the first tile:
// island k at u from 0.15 k.
SFaceList FiveIslands()
{
  SFaceList out;
  // Each island is 2 wide and starts 3 after the one before, so no two share a vertex and they
  // stay five separate islands. Polygons are numbered in the same order, which lets the tests take
  // polygon p as part of island p / 2.
  for (unsigned int k = 0; k < 5; ++k) out = NFixtures::Joined(out, NFixtures::Moved(NFixtures::QuadGrid(2, 1), {3.0 * k, 0, 0}));
  return out;
}

// Holds one library per test. The mesh, the group tree and the undo history are all reached
// through it, so a test that tries several starting states must call Reset between them.
class CTaskIslandGroupsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    CMultiMeshUV& mesh = Mesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, FiveIslands()), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 5u);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVector3 p = mesh.GetVert(v).Get3D();
      // Island k spans x from 3k to 3k + 2, so the floor gives k even on its right edge: x = 5
      // gives 1.67 and so island 1.
      const double k = std::floor(p.x / 3.0);
      // Island k covers u from 0.15 k to 0.15 k + 0.1 and v from 0 to 0.05. The last one ends at u
      // = 0.7, so all five lie inside the first tile with gaps of 0.05 between them.
      mesh.GetVert(v).SetUVW((p.x - 3.0 * k) * 0.05 + 0.15 * k, p.y * 0.05, 0.0);
    }
    // The callback belongs to the library object and captures this fixture. It must be set again
    // whenever the library is replaced, which is why Reset goes through SetUp.
    library.LogCallback = [this](const std::string& text, CTalvoUV::LOGS level) {
      if (level == CTalvoUV::LOG_WARNING) warnings.push_back(text);
    };
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(10), report);
  }
  // A fresh library, as SetUp left it.
  void Reset()
  {
    // Replacing the whole library drops the mesh, the groups and the history of the previous case
    // together. The warnings live in the fixture, not in the library, so they need their own
    // clearing.
    library = CTalvoUV();
    warnings.clear();
    SetUp();
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  CRef Root() { return Mesh().GetRef("RootGroup"); }
  static CRef Params(const std::string& mode)
  {
    CRef params(VT_TABLE);
    params->Add("Mode", CRef(mode));
    return params;
  }
  // Runs the task through the library (events, undo history).
  void Run(const CRef& params)
  {
    CDataRepport report;
    library.Do(CRef(new CTaskIslandGroups(params)), report);
  }
  // Path of the one group listing the island, "nowhere" or "several" otherwise.
  std::string Where(int island)
  {
    std::vector<CSubMeshGroup::GroupAndName> groups;
    CSubMeshGroup::FindGroupsAndPathByDepth(Root(), groups, -1, kRoot);
    std::vector<std::string> found;
    for (const auto& [group, path] : groups)
      for (const int id : group->GetInts("IslandIDs"))
        if (id == island) found.push_back(path);
    return found.empty() ? "nowhere" : found.size() == 1 ? found.front() : "several";
  }
  CVector2 Centre(unsigned int island)
  {
    const CBox3D box = Mesh().GetSubMesh(island).GetBox3D("BBoxUV");
    return CVector2(box.GetXCenter(), box.GetYCenter());
  }
  // Copies the coordinates by vertex id, so a snapshot taken before a task stays valid for
  // comparison after it.
  std::vector<CVector3> UVs()
  {
    std::vector<CVector3> out;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) out.push_back(Mesh().GetVert(v).GetUVW());
    return out;
  }
  std::string Tree() { return Root()->ToString(); }

  CTalvoUV library;
  std::vector<std::string> warnings;
};

}  // namespace

// ---------------------------------------------------------------- defining groups

TEST_F(CTaskIslandGroupsTest, DefineGroupInsertsFirstAndRecentresInAnExistingGroup)
{
  struct SCase {
    const char* path;
    CVector2 centre;  // of the group's box
  };
  for (const SCase& c : {SCase{"RootGroup", {0.5, 0.5}}, SCase{"RootGroup.Children.Tile_1_0", {1.5, 0.5}}}) {
    SCOPED_TRACE(c.path);
    // A second column is needed before Tile_1_0 can be used as a path, while the root is there
    // from the start.
    if (std::string(c.path) != kRoot) {
      CRef layout = Params("SetMultiTileLayout");
      layout->Add("TileColumns", CRef(2));
      Run(layout);
    }
    // Island 4 is already in the target group, and islands 1 and 2 start in the first tile. The
    // request must therefore both insert into one list and remove from another.
    Mesh().SetAs<CSubMeshGroup>(c.path).SetInts("IslandIDs") = {4};
    Mesh().SetAs<CSubMeshGroup>(kT00).SetInts("IslandIDs") = {0, 1, 2, 3};
    const CVector2 untouched = Centre(0);
    CRef params = Params("DefineGroup");
    params->Add("GroupPath", CRef(std::string(c.path)));
    params->Add("IslandIDs", CRef(std::vector<int>{2, 1}));
    params->Add("FreezeIslands", CRef(true));
    Run(params);
    // The requested islands come first and in the order of the request, 2 before 1, with the
    // earlier member 4 after them.
    EXPECT_EQ(Mesh().Get(c.path).GetInts("IslandIDs"), (std::vector<int>{2, 1, 4}));
    EXPECT_EQ(Mesh().Get(kT00).GetInts("IslandIDs"), (std::vector<int>{0, 3}));
    // Both islands must reach the same centre, so each is moved by itself. Moving the pair as one
    // block would leave their centres 0.15 apart.
    for (const unsigned int island : {1u, 2u}) {
      EXPECT_NEAR(Centre(island).x, c.centre.x, 1e-12) << island;
      EXPECT_NEAR(Centre(island).y, c.centre.y, 1e-12) << island;
    }
    EXPECT_EQ(Centre(0).x, untouched.x);
    // The next case expects the single tile and the UVs of a new fixture, and this one has changed
    // both.
    Reset();
  }
}

TEST_F(CTaskIslandGroupsTest, DefineGroupMakesANewGroupWhereTheIslandsLie)
{
  const std::vector<CVector3> before = UVs();
  CRef params = Params("DefineGroup");
  params->Add("GroupPath", CRef(std::string("RootGroup.Children.Mine")));
  // Island 0 is named here so that the test can see it ignored: it must end in the same group as
  // island 2, which nobody named.
  params->Add("IslandIDs", CRef(std::vector<int>{0}));
  // The polygons win: islands 3 (twice) and 1, once each and in order.
  params->Add("IslandByPolygonIDs", CRef(std::vector<int>{7, 2, 6}));
  params->Add("FreezeIslands", CRef(true));
  Run(params);
  // With two polygons per island, 7, 2 and 6 give islands 3, 1 and 3. The stored list is in
  // ascending order without the repeat, not in the order of the request.
  EXPECT_EQ(Mesh().Get("RootGroup.Children.Mine").GetInts("IslandIDs"), (std::vector<int>{1, 3}));
  EXPECT_EQ(UVs(), before);
  EXPECT_EQ(Where(0), Where(2));
  EXPECT_EQ(Where(1), "RootGroup.Children.Mine");
  // Its box is its content's.
  const CBox3D box = Mesh().Get("RootGroup.Children.Mine").GetBox3D("TopoStable.Box");
  // Island 1 begins at 0.15 and island 3 ends at 0.45 + 0.1 = 0.55. The box spans both although
  // island 2, between them, is not a member.
  EXPECT_NEAR(box.GetXMin(), 0.15, 1e-12);
  EXPECT_NEAR(box.GetXMax(), 0.55, 1e-12);
}

TEST_F(CTaskIslandGroupsTest, BadIdsAndModesAreRefusedBeforeAnythingChanges)
{
  struct SCase {
    const char* mode;
    const char* key;
    int id;
    const char* message;
  };
  // Valid ids run from 0 to 4 for islands and from 0 to 9 for polygons, so 5 and 10 are the first
  // values past the end. Each message starts with the mode and tells island ids from polygon ids.
  const std::vector<SCase> cases = {
    {"DefineGroup", "IslandIDs", 5, "DefineGroup: Invalid Island ID: 5"},
    {"DefineGroup", "IslandIDs", -1, "DefineGroup: Invalid Island ID: -1"},
    {"DefineGroup", "IslandByPolygonIDs", 10, "DefineGroup: Invalid Poly ID: 10"},
    {"TransferToParent", "IslandIDs", 9, "TransferToParent: Invalid Island ID: 9"},
    {"TransferToParent", "IslandByPolygonIDs", -3, "TransferToParent: Invalid Poly ID: -3"},
  };
  const std::string tree = Tree();
  const std::vector<CVector3> uvs = UVs();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.message);
    CRef params = Params(c.mode);
    params->Add("GroupPath", CRef(std::string("RootGroup.Children.G")));
    // The valid id 0 comes before the bad one, so a task that handled ids as it read them would
    // already have altered the tree or the UVs.
    params->Add(c.key, CRef(std::vector<int>{0, c.id}));
    try {
      Run(params);
      FAIL() << "the bad id was taken";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(Tree(), tree);
    EXPECT_EQ(UVs(), uvs);
  }
  // An unknown mode is refused by the constructor, before any library is involved, and the mode
  // text is case sensitive.
  EXPECT_THROW(CTaskIslandGroups(Params("DefineGroups")), CEx);
  EXPECT_THROW(CTaskIslandGroups(Params("definegroup")), CEx);
  CRef layout = Params("SetMultiTileLayout");
  layout->Add("TileRows", CRef(0));
  EXPECT_THROW(Run(layout), CEx);
  EXPECT_EQ(Tree(), tree);
  EXPECT_EQ(library.GetUndoHistorySize(), 10u);
}

// ---------------------------------------------------------------- tiles

TEST_F(CTaskIslandGroupsTest, ALayoutOfTwoByTwoBecomesThreeByOne)
{
  CRef grid = Params("SetMultiTileLayout");
  grid->Add("TileColumns", CRef(2));
  grid->Add("TileRows", CRef(2));
  Run(grid);
  CSubMeshGroup& root = Mesh().SetAs<CSubMeshGroup>(kRoot);
  std::vector<std::string> names;
  root.GetNames(names, false);
  // The first number in a tile's name is its column and the second its row, so two by two gives
  // both rows of column 0 before column 1.
  EXPECT_EQ(names, (std::vector<std::string>{"Tile_0_0", "Tile_0_1", "Tile_1_0", "Tile_1_1"}));
  root.SetInts("Children.Tile_0_0.IslandIDs") = {0, 1, 2};
  root.SetInts("Children.Tile_0_1.IslandIDs") = {3};
  root.SetInts("Children.Tile_1_1.IslandIDs") = {4};

  // Keeping the counts changes nothing.
  const std::string tree = Tree();
  // Neither count is given, so the present two by two must be kept rather than replaced by a
  // default.
  CRef same = Params("SetMultiTileLayout");
  same->Add("FreezeIslands", CRef(true));
  Run(same);
  EXPECT_EQ(Tree(), tree);

  CRef wide = Params("SetMultiTileLayout");
  wide->Add("TileColumns", CRef(3));
  wide->Add("TileRows", CRef(1));
  wide->Add("FreezeIslands", CRef(true));
  Run(wide);
  names.clear();
  root = Mesh().SetAs<CSubMeshGroup>(kRoot);
  Mesh().GetAs<CSubMeshGroup>(kRoot).GetNames(names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"Tile_0_0", "Tile_1_0", "Tile_2_0"}));
  // Tile_0_1 and Tile_1_1 have no place in three columns by one row. Their islands 3 and 4 move up
  // to the root instead of being lost, while Tile_0_0 survives with its list intact.
  EXPECT_EQ(Mesh().Get(kRoot).GetInts("IslandIDs"), (std::vector<int>{3, 4}));
  EXPECT_EQ(Mesh().Get(kT00).GetInts("IslandIDs"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Mesh().Get(kRoot).GetInt("TopoStable.NU"), 3);
  EXPECT_EQ(Mesh().Get(kRoot).GetInt("TopoStable.NV"), 1);
  EXPECT_TRUE(Mesh().Get("RootGroup.Children.Tile_2_0").GetBool("IsTile"));
  // Columns count from zero, so the third tile has U = 2.
  EXPECT_EQ(Mesh().Get("RootGroup.Children.Tile_2_0").GetInt("TopoStable.U"), 2);
}

// ---------------------------------------------------------------- handing up

TEST_F(CTaskIslandGroupsTest, TransferToParentClimbsOneLevelPerListing)
{
  CSubMeshGroup& root = Mesh().SetAs<CSubMeshGroup>(kRoot);
  // Builds a chain in which the root holds island 3, the first tile holds 0 and 4, A holds nothing
  // and B holds 1 and 2. Each climb can then be read from the path where an island ends.
  root.SetInts("Children.Tile_0_0.IslandIDs") = {0, 4};
  root.SetInts("IslandIDs") = {3};
  CRef a(new CSubMeshGroup(nullptr));
  CRef b(new CSubMeshGroup(nullptr));
  b->SetInts("IslandIDs") = {1, 2};
  a->SetAs<CSubMeshGroup>().AddChildGroup("B", b);
  root.SetAs<CSubMeshGroup>("Children.Tile_0_0").AddChildGroup("A", a);
  const std::string b_ = "RootGroup.Children.Tile_0_0.Children.A.Children.B";

  CRef params = Params("TransferToParent");
  // Island 1 named by both its polygons climbs two levels; island 3, held by the top, stays.
  params->Add("IslandByPolygonIDs", CRef(std::vector<int>{2, 3}));
  params->Add("IslandIDs", CRef(std::vector<int>{3}));
  params->Add("FreezeIslands", CRef(true));
  Run(params);
  // Polygons 2 and 3 both belong to island 1, so it goes from B to A and then from A to the tile.
  // Repeats are not merged here, unlike in DefineGroup.
  EXPECT_EQ(Where(1), kT00);
  EXPECT_EQ(Where(3), kRoot);
  EXPECT_EQ(Where(2), b_);

  // A whole group handed up goes, its content with it; emptied groups go with AutoDelete.
  CRef groups = Params("TransferToParent");
  groups->Add("GroupPaths", CRef(std::vector<std::string>{b_}));
  groups->Add("AutoDelete", CRef(true));
  groups->Add("FreezeIslands", CRef(true));
  Run(groups);
  EXPECT_FALSE(Mesh().Exists(b_));
  // Island 2 climbs a single level, and A outlives AutoDelete because it now holds that island.
  EXPECT_EQ(Where(2), kT00 + ".Children.A");
  EXPECT_EQ(Where(1), kT00);

  // The root has nowhere to hand its content: it is refused, not removed.
  const std::string tree = Tree();
  CRef wholeRoot = Params("TransferToParent");
  // The tile is a valid path and stands first, so the unchanged tree shows that the root was
  // refused before the tile's content was handed up.
  wholeRoot->Add("GroupPaths", CRef(std::vector<std::string>{kT00, kRoot}));
  EXPECT_THROW(Run(wholeRoot), CEx);
  EXPECT_EQ(Tree(), tree);
}

// ---------------------------------------------------------------- properties

TEST_F(CTaskIslandGroupsTest, PropertiesMergeIntoTheNamedGroups)
{
  Mesh().SetAs<CSubMeshGroup>(kT00).Select();
  // Spacing sits in the same Pack table that the request adds Locked to. It survives only if the
  // merge goes into nested tables instead of replacing Pack as a whole.
  Mesh().Set(kT00).Add("TopoStable.Pack.Spacing", CRef(0.5));
  CRef params = Params("SetGroupsProperties");
  params->Add("GroupPaths", CRef(std::vector<std::string>{kT00}));
  CRef properties(VT_TABLE);
  properties->Add("Pack.Locked", CRef(true));
  properties->Add("Note", CRef(std::string("kept")));
  params->Add("Properties", properties);
  params->Add("Deselect", CRef(true));
  Run(params);
  const CVal& group = Mesh().Get(kT00);
  EXPECT_TRUE(group.GetBool("TopoStable.Pack.Locked"));
  EXPECT_EQ(group.GetDouble("TopoStable.Pack.Spacing"), 0.5);
  EXPECT_EQ(group.GetString("TopoStable.Note"), "kept");
  EXPECT_FALSE(group.GetBool("TopoStable.Selected"));

  // A path that is no group: nothing changes.
  CRef bad = Params("SetGroupsProperties");
  // The root is a real group and is named first, so the tree comparison would catch properties
  // merged before the second path was looked up.
  bad->Add("GroupPaths", CRef(std::vector<std::string>{kRoot, "RootGroup.Children.Nothing"}));
  bad->Add("Properties", properties);
  const std::string tree = Tree();
  EXPECT_ANY_THROW(Run(bad));
  EXPECT_EQ(Tree(), tree);
}

// ---------------------------------------------------------------- overlaps

TEST_F(CTaskIslandGroupsTest, OverlappingIslandsGetOneGroupPerClusterUnderFreeNames)
{
  // Islands 0 and 1 overlap, and 3 and 4; island 2 lies alone.
  for (const auto& [moved, onto] : std::vector<std::pair<unsigned, unsigned>>{{1, 0}, {4, 3}}) {
    CSubMesh& island = Mesh().GetSubMesh(moved);
    // Brings the two centres to 0.01 apart. Island 1 moves by 0.05 - 0.2 + 0.01 = -0.14 and covers
    // 0.01 to 0.11, over island 0 at 0 to 0.1.
    const double shift = Centre(onto).x - Centre(moved).x + 0.01;
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
      island.GetVert(k).SetUVW(island.GetVert(k).GetUVW() + CVector3(shift, 0, 0));
  }
  CSubMeshGroup& root = Mesh().SetAs<CSubMeshGroup>(kRoot);
  root.SetInts("Children.Tile_0_0.IslandIDs") = {0, 1, 2, 3, 4};
  root.AddChildGroup("G0", CRef(new CSubMeshGroup(nullptr)));
  // G0 is a child of the root and G2 sits deeper, inside the tile. The new groups must be G1 and
  // G3, so a name counts as taken wherever it occurs in the tree.
  root.SetAs<CSubMeshGroup>("Children.Tile_0_0").AddChildGroup("G2", CRef(new CSubMeshGroup(nullptr)));
  CRef params = Params("DefineGroupsByOverlapness");
  params->Add("FreezeIslands", CRef(true));
  Run(params);
  // Sorted copies are compared because the order of islands within a cluster is not part of what
  // this test fixes.
  const auto sorted = [this](const std::string& path) {
    std::vector<int> ids = Mesh().Get(path).GetInts("IslandIDs");
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(sorted("RootGroup.Children.G1"), (std::vector<int>{0, 1}));
  EXPECT_EQ(sorted("RootGroup.Children.G3"), (std::vector<int>{3, 4}));
  // An island that overlaps nothing gets no group of its own and stays where it was listed.
  EXPECT_EQ(Where(2), kT00);
  EXPECT_FALSE(Mesh().Exists("RootGroup.Children.G4"));
}

// ---------------------------------------------------------------- checks and undo

TEST_F(CTaskIslandGroupsTest, EveryRunWarnsOfIslandsListedTwiceOrNotAtAll)
{
  CSubMeshGroup& root = Mesh().SetAs<CSubMeshGroup>(kRoot);
  root.SetInts("Children.Tile_0_0.IslandIDs") = {0, 1, 2};
  root.SetInts("IslandIDs") = {2};
  CRef params = Params("SetGroupsProperties");
  params->Add("FreezeIslands", CRef(true));
  Run(params);
  // There are four listings but three distinct islands, 0, 1 and 2, and the second message reports
  // 3 against the mesh's five. The request names no group, so the warnings come from the check
  // that follows the run.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                        "\"Island in two groups at least2\"",
                        "\"Number of assigned islands is different from the number of total islands. Assigned island "
                        "number: 3\""}));
}

TEST_F(CTaskIslandGroupsTest, UndoPutsBackTheTreeAndHiddenIslandsItMoved)
{
  library.RegisterEventListener(0, "Mesh.RootGroup");
  CRef layout = Params("SetMultiTileLayout");
  layout->Add("TileColumns", CRef(2));
  Run(layout);
  // Island 1 is hidden after the layout and before the snapshots. The move still takes it along,
  // so undo has to restore hidden islands as well as visible ones.
  Mesh().GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // Taken after the layout, because the single Undo below reverts the group definition and leaves
  // the two columns in place.
  const std::vector<CVector3> before = UVs();
  const std::string tree = Tree();

  CRef params = Params("DefineGroup");
  params->Add("GroupPath", CRef(kT10));
  params->Add("IslandIDs", CRef(std::vector<int>{1, 2}));
  Run(params);
  EXPECT_NEAR(Centre(1).x, 1.5, 1e-12);
  EXPECT_NEAR(Centre(2).x, 1.5, 1e-12);
  const std::vector<CVector3> after = UVs();
  const std::string treeAfter = Tree();

  CDataRepport report;
  library.Undo(report);
  EXPECT_EQ(UVs(), before);
  EXPECT_EQ(Tree(), tree);
  library.Redo(report);
  EXPECT_EQ(UVs(), after);
  EXPECT_EQ(Tree(), treeAfter);
}
