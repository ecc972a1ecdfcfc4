/*
 * Checks a task that merges a table of properties into the TopoStable table of chosen islands,
 * under a selectable merging policy. The fixture holds a mesh of two islands in an initialised
 * library; Run sends a parameter table through the library, and Undo and Redo step through its
 * history. Starting values are written directly into the islands, so they add no undo step.
 * Results are read as single keys, or as the text of the whole table when a test must show that
 * nothing changed.
 */
#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/pack/CTaskIslandProperties.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace NJIX {
namespace {

// {"Pack": {"Locked": locked}}.
CRef LockedPack(bool locked)
{
  CRef properties(VT_TABLE);
  properties->Add("Pack.Locked", CRef(locked));
  return properties;
}

// Island 0: three quads in a row (polygons 0, 1, 2); island 1: one quad far away (polygon 3).
class CTaskIslandPropertiesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The second grid starts at x = 10, clear of the first one, which ends at 3. They share no
    // vertex and form two islands.
    const NFixtures::SFaceList faces = NFixtures::Joined(
      NFixtures::QuadGrid(3, 1), NFixtures::Moved(NFixtures::QuadGrid(1, 1), CVector3(10, 0, 0)));
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    // The tests name islands through their polygons, so this numbering is checked here: a
    // different one would make them fail for an unrelated reason.
    ASSERT_EQ(mesh.GetPolyGlobIDToDoubleSubID()[0].SubMeshID, 0u);
    ASSERT_EQ(mesh.GetPolyGlobIDToDoubleSubID()[3].SubMeshID, 1u);
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(20), report);
  }
  CRef Run(CRef params)
  {
    CDataRepport report;
    return library.Do(CRef(new CTaskIslandProperties(params)), report);
  }
  CRef Params(std::initializer_list<std::pair<std::string, CRef>> entries)
  {
    CRef table(VT_TABLE);
    for (const auto& [key, value] : entries)
      table->Add(key, value);
    return table;
  }
  CSubMesh& Island(unsigned int id) { return library.GetMultiMesh().GetSubMesh(id); }
  std::string TopoStableText(unsigned int id) { return Island(id).Get("TopoStable").ToString(); }
  // ASSERT_TRUE can be used only in a function returning void, and its failure leaves just this
  // helper. The calling test carries on with its next statement.
  void Undo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Undo(report));
  }
  void Redo()
  {
    CDataRepport report;
    ASSERT_TRUE(library.Redo(report));
  }

  CTalvoUV library;
};

TEST_F(CTaskIslandPropertiesTest, DefaultPolicyKeepsOtherKeysAndSetsTheGivenOnes)
{
  // Rotate.Step lies beside Locked in the Pack table and is not in the request, so it shows
  // whether nested tables are merged or replaced.
  Island(0).Add("TopoStable.Pack.Rotate.Step", CRef(90.0));
  Island(0).Add("TopoStable.Pack.Locked", CRef(false));
  Run(Params({{"IslandIDs", CRef(std::vector<int>{0, 1})}, {"Properties", LockedPack(true)}}));
  for (const unsigned int id : {0u, 1u}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Island(id).IsLocked());
    EXPECT_TRUE(Island(id).GetBool("TopoStable.Pack.Locked"));
  }
  EXPECT_EQ(Island(0).GetDouble("TopoStable.Pack.Rotate.Step"), 90.0);
  // Island 1 started without Rotate. Finding it there would mean that island 0's merged table had
  // leaked into the next island.
  EXPECT_FALSE(Island(1).Exists("TopoStable.Pack.Rotate"));
  // The islands received copies: one island's table is not the other's.
  Island(0).SetBool("TopoStable.Pack.Locked") = false;
  EXPECT_TRUE(Island(1).GetBool("TopoStable.Pack.Locked"));
}

TEST_F(CTaskIslandPropertiesTest, IslandsByPolygonEqualOneMerge)
{
  // The three polygons all lie in island 0. Naming it three times must give the same table as
  // naming it once by its id.
  Run(Params({{"IslandByPolygonIDs", CRef(std::vector<int>{0, 1, 2})}, {"Properties", LockedPack(true)}}));
  const std::string threeTimes = TopoStableText(0);
  EXPECT_TRUE(Island(0).IsLocked());
  EXPECT_FALSE(Island(1).IsLocked());
  // Puts island 0 back to its first state, so that the second request starts from the same table
  // as the first.
  Undo();
  Run(Params({{"IslandIDs", CRef(std::vector<int>{0})}, {"Properties", LockedPack(true)}}));
  EXPECT_EQ(TopoStableText(0), threeTimes);
}

TEST_F(CTaskIslandPropertiesTest, PolicyComesFromTheBitsBeforeTheNames)
{
  // The island says false and the request says true, so the value after the run tells which side
  // the policy favoured.
  Island(0).Add("TopoStable.Pack.Locked", CRef(false));
  struct SCase
  {
    std::string name;
    std::vector<std::pair<std::string, CRef>> policy;
    bool locked;
  };
  // The last case gives both forms. The names alone would keep false, as the case before it shows,
  // so a result of true means that the bits were used.
  const std::vector<SCase> cases = {
    {"default", {}, true},
    // Keys in both keep the island's value.
    {"names", {{"MergingPolicyString", CRef("A_ADD|B_CLONE|AIB_ADD_A")}}, false},
    {"bits win", {{"MergingPolicyString", CRef("A_ADD|B_CLONE|AIB_ADD_A")}, {"MergingPolicy", CRef(8322)}}, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef params = Params({{"IslandIDs", CRef(std::vector<int>{0})}, {"Properties", LockedPack(true)}});
    for (const auto& [key, value] : c.policy)
      params->Add(key, value);
    Run(params);
    EXPECT_EQ(Island(0).GetBool("TopoStable.Pack.Locked"), c.locked);
    // Each case needs the island back at false, and the line below checks that the undo really did
    // that.
    Undo();
    EXPECT_FALSE(Island(0).GetBool("TopoStable.Pack.Locked"));
  }
}

TEST_F(CTaskIslandPropertiesTest, RefusedRequestsChangeNoIsland)
{
  // Island 0 holds "Only0", island 1 does not: a policy that refuses keys only in "Properties"
  // accepts island 0 and refuses island 1.
  Island(0).Add("TopoStable.Only0", CRef(1));
  CRef only0(VT_TABLE);
  only0->Add("Only0", CRef(2));
  struct SCase
  {
    std::string name;
    CRef params;
    std::string message;
  };
  // Ids are valid up to 1 for islands and 3 for polygons, so 2 and 4 are the first ones refused. A
  // bad polygon id is also reported as an Invalid Island ID. Where the request mixes ids, a valid
  // one comes first, so that partial work would show.
  const std::vector<SCase> cases = {
    {"polygon id equal to the count",
     Params({{"IslandIDs", CRef(std::vector<int>{0})},
             {"IslandByPolygonIDs", CRef(std::vector<int>{4})},
             {"Properties", LockedPack(true)}}),
     "Island Properties: Invalid Island ID: 4"},
    {"negative island id",
     Params({{"IslandIDs", CRef(std::vector<int>{0, -1})}, {"Properties", LockedPack(true)}}),
     "Island Properties: Invalid Island ID: -1"},
    {"island id equal to the count",
     Params({{"IslandIDs", CRef(std::vector<int>{2})}, {"Properties", LockedPack(true)}}),
     "Island Properties: Invalid Island ID: 2"},
    {"no properties", Params({{"IslandIDs", CRef(std::vector<int>{0})}}), "Properties"},
    {"merge refused on the second island",
     Params({{"IslandIDs", CRef(std::vector<int>{0, 1})},
             {"Properties", only0},
             {"MergingPolicyString", CRef("A_ADD|B_THROW|AIB_ADD_A_VALUE_B")}}),
     "Only0"},
  };
  const std::string before0 = TopoStableText(0);
  const std::string before1 = TopoStableText(1);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused request must not take a place in the history either, or the next Undo would revert
    // nothing visible.
    const std::int32_t position = library.GetUndoPosition();
    try {
      Run(c.params);
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(TopoStableText(0), before0);
    EXPECT_EQ(TopoStableText(1), before1);
    EXPECT_EQ(library.GetUndoPosition(), position);
  }
}

TEST_F(CTaskIslandPropertiesTest, EmptyRequestIsStoredAndChangesNothing)
{
  const std::string before = TopoStableText(0);
  const std::int32_t position = library.GetUndoPosition();
  // The request has properties but names no island. It still counts as a run and takes one undo
  // step, although no table changes.
  Run(Params({{"Properties", LockedPack(true)}}));
  EXPECT_EQ(library.GetUndoPosition(), position + 1);
  EXPECT_EQ(TopoStableText(0), before);
  Undo();
  EXPECT_EQ(TopoStableText(0), before);
}

TEST_F(CTaskIslandPropertiesTest, UndoReturnsToTheStateBeforeEvenForRepeatedIslands)
{
  // Under this policy a key in both is dropped, so merging twice differs from merging once:
  // the first merge takes "Foo" away, the second brings the new value in.
  Island(0).Add("TopoStable.Foo", CRef(1));
  CRef foo(VT_TABLE);
  foo->Add("Foo", CRef(2));
  Run(Params({{"IslandIDs", CRef(std::vector<int>{0, 0, 1})},
              {"Properties", foo},
              {"MergingPolicyString", CRef("A_ADD|B_CLONE|AIB_IGNORE")}}));
  EXPECT_EQ(Island(0).GetInt("TopoStable.Foo"), 2);
  EXPECT_EQ(Island(1).GetInt("TopoStable.Foo"), 2);
  // The merged tables are linked into their islands: the computed flags still read the island.
  std::ostringstream links;
  // The check writes what it finds to the stream, so an empty text means that every link was in
  // order.
  Island(0).Get("TopoStable").VerifyParentLinking(links, "TopoStable");
  EXPECT_EQ(links.str(), "");
  Island(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
  EXPECT_TRUE(Island(0).GetBool("TopoStable.Selected"));
  EXPECT_TRUE(Island(0).GetBool("TopoStable.Visible"));
  // Clears the flag set for the check above before the undo rounds begin.
  Island(0).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  // Undo must bring back the value 1 from before the run, not the state between the two merges,
  // where the key was gone. For island 1 it must remove the key altogether. The second round shows
  // that the saved states can be used again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Undo();
    EXPECT_EQ(Island(0).GetInt("TopoStable.Foo"), 1);
    EXPECT_FALSE(Island(1).Exists("TopoStable.Foo"));
    Redo();
    EXPECT_EQ(Island(0).GetInt("TopoStable.Foo"), 2);
    EXPECT_EQ(Island(1).GetInt("TopoStable.Foo"), 2);
  }
}

TEST_F(CTaskIslandPropertiesTest, ConstructionValidatesAndKeepsTheDefaults)
{
  // The braces matter: with CRef() this line would declare a function instead of building a task
  // from an empty reference.
  const CTaskIslandProperties task(CRef{});
  EXPECT_EQ(task.GetName(), "IslandProperties");
  EXPECT_EQ(task.GetTaskDataType(), TASKDATA_NONE);
  EXPECT_TRUE(task.IsUndoAble());
  EXPECT_EQ(task.GetParams().GetString("MergingPolicyString"), "A_ADD|AIB_ADD_A_VALUE_B|B_CLONE");
  // A key that the task does not know is refused by the constructor, so a misspelt name cannot
  // pass as a request without islands.
  EXPECT_THROW(CTaskIslandProperties(Params({{"Islands", CRef(std::vector<int>{0})}})), CExNotFound);
}

}  // namespace
}  // namespace NJIX
