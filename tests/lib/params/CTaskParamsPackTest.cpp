/*
 * Checks the records for packing, island groups and island properties. The first test compares
 * them with their definition lines and defaults through a shared checker; the rest look at what is
 * particular to this group. The default merging policy is followed from its text to the flag bits,
 * the pack record's keys are compared by type with those of CPackElemProperties, and small
 * hand-made tables show that validation stops at the top level but does refuse a wrong type there.
 */
#include "lib/params/CTaskParamsPack.h"

#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::RecordCase;
using NTaskParamsChecks::Table;

// Both expected default tables that carry a policy use this one text, so the two records cannot
// drift apart unnoticed.
const std::string kPolicy = "A_ADD|AIB_ADD_A_VALUE_B|B_CLONE";

// The count for CTaskPackParams is 2 because Rotate and Scaling are known just through their
// children, such as Rotate.Mode. Its default table holds top-level keys alone, so neither of the
// two appears there.
TEST(CTaskParamsPack, EveryRecordFollowsItsLinesAndSharesTheRecordBehaviour) {
  const std::vector<NTaskParamsChecks::SRecordCase> records = {
      // "Rotate" and "Scaling" have no line of their own here.
      RecordCase<CTaskPackParams>("CTaskPackParams",
                                  {T_PACK_ROOT_GROUP,
                                   T_PACK_WORKING_SET,
                                   T_PACK_POST_LAYOUT_SCALING_PROCESS_ISLAND_SELECTION,
                                   T_PACK_PROCESS_TILE_SELECTION,
                                   T_PACK_TRANSLATE,
                                   T_PACK_GLOBAL,
                                   T_PACK_RECURSION_DEPTH,
                                   T_PACK_SPACING_SIZE,
                                   T_PACK_MARGIN_SIZE,
                                   T_PACK_RESOLUTION,
                                   T_PACK_ACCURACY,
                                   T_PACK_MAX_MUTATIONS,
                                   T_PACK_ROTATE_MODE,
                                   T_PACK_ROTATE_MIN,
                                   T_PACK_ROTATE_MAX,
                                   T_PACK_ROTATE_STEP,
                                   T_PACK_SCALING_MODE,
                                   T_PACK_SCALING_SPECIFIED_SCALE,
                                   T_PACK_LAYOUT_SCALING_MODE,
                                   T_PACK_PROCESS_ISLAND_SELECTION},
                                  2,
                                  Table({{"RootGroup", CRef("RootGroup")},
                                         {"WorkingSet", CRef("Visible")},
                                         {"ProcessTileSelection", CRef(false)},
                                         {"RecursionDepth", CRef(1)}})),
      RecordCase<CTaskIslandGroupParams>(
          "CTaskIslandGroupParams",
          {T_ISLAND_GROUP_MODE, T_ISLAND_GROUP_WORKING_SET, T_ISLAND_GROUP_ISLAND_IDS, T_ISLAND_GROUP_AUTO_DELETE,
           T_ISLAND_GROUP_ISLAND_BY_POLYGON_IDS, T_ISLAND_GROUP_GROUP_PATH, T_ISLAND_GROUP_GROUP_PATHS,
           T_ISLAND_GROUP_USE_TILE_SELECTION, T_ISLAND_GROUP_USE_TILE_LOCKS, T_ISLAND_GROUP_USE_ISLAND_LOCKS,
           T_ISLAND_GROUP_PROPERTIES, T_ISLAND_GROUP_MERGING_POLICY, T_ISLAND_GROUP_MERGING_POLICY_STRING,
           T_ISLAND_GROUP_DESELECT, T_ISLAND_GROUP_TILES_ROWS, T_ISLAND_GROUP_TILES_COLUMNS,
           T_ISLAND_GROUP_USE_ISLAND_SELECTION, T_ISLAND_GROUP_FREEZE_ISLANDS, T_ISLAND_GROUP_IDS_TRANSFER},
          0,
          Table({{"Mode", CRef("DefineGroup")},
                 {"WorkingSet", CRef("Visible")},
                 {"MergingPolicyString", CRef(kPolicy)}})),
      RecordCase<CTaskIslandPropertiesParams>(
          "CTaskIslandPropertiesParams",
          {T_ISLAND_PROPERTIES_ISLAND_IDS, T_ISLAND_PROPERTIES_ISLAND_BY_POLYGON_IDS, T_ISLAND_PROPERTIES_PROPERTIES,
           T_ISLAND_PROPERTIES_MERGING_POLICY, T_ISLAND_PROPERTIES_MERGING_POLICY_STRING},
          0, Table({{"MergingPolicyString", CRef(kPolicy)}})),
  };
  for (const auto& record : records) NTaskParamsChecks::ExpectRecordBehaviour(record);
}

TEST(CTaskParamsPack, TheDefaultMergingPolicyAddsClonesAndTakesValues) {
  // The text is read from the definitions, not from kPolicy, so this follows what the records
  // really carry. The order of the names in the text does not matter, since the flags are combined
  // with a bitwise or.
  for (const CRef& definition : {CTaskIslandGroupParams::Definition(), CTaskIslandPropertiesParams::Definition()}) {
    const CRef::MERGES policy = CRef::StringToMergePolicy(definition->GetString("MergingPolicyString"));
    EXPECT_EQ(policy, CRef::A_ADD | CRef::B_CLONE | CRef::AIB_ADD_A_VALUE_B);
    // 8322 is 8192 + 128 + 2, one bit for each of the three flags. The comparison above would
    // still hold if the enum were renumbered; this one would fail.
    EXPECT_EQ(static_cast<unsigned>(policy), 8322u);
  }
}

// The same settings can be declared for a whole pack task and for a single element, in two
// separate definitions. A type changed in one of them, say from int to double, has to be changed
// in the other as well, or this test fails.
TEST(CTaskParamsPack, SharedPackKeysHaveTheSameTypeAsTheElementProperties) {
  const CRef pack = CTaskPackParams::Definition();
  const CRef element = CPackElemProperties::Definition();
  const std::vector<std::string> shared = {"SpacingSize", "MarginSize",  "Resolution",   "Accuracy",
                                           "MaxMutations", "Rotate.Mode", "Rotate.Min",   "Rotate.Max",
                                           "Rotate.Step",  "Scaling.Mode", "LayoutScalingMode"};
  for (const std::string& key : shared) {
    SCOPED_TRACE(key);
    // The fatal form of the check leaves the test at a missing key, so the Get calls below run on
    // keys that both definitions have.
    ASSERT_TRUE(pack->Exists(key));
    ASSERT_TRUE(element->Exists(key));
    EXPECT_EQ(pack->Get(key).GetType(), element->Get(key).GetType());
  }
}

TEST(CTaskParamsPack, NestedTablesPassUnchecked) {
  // Rotate arrives with Mode alone and leaves with Mode alone: Min, Max and Step are in the
  // definition but are not added. Scaling.Foo is in no definition line, yet it is kept and
  // readable.
  const CTaskPackParams rotate(*Table({{"Rotate", Table({{"Mode", CRef(1)}})}}));
  EXPECT_EQ(Keys(rotate.Get("Rotate")), std::vector<std::string>{"Mode"});
  const CTaskPackParams scaling(*Table({{"Scaling", Table({{"Foo", CRef(1)}})}}));
  EXPECT_EQ(scaling.GetInt("Scaling.Foo"), 1);

  const CRef properties = Table({{"Pack", Table({{"Foo", CRef(1)}})}});
  const CTaskIslandPropertiesParams record(*Table({{"Properties", properties}}));
  EXPECT_TRUE(record.Get("Properties") == *properties);
  // MergingPolicyString was not given; it is added as a default and precedes Properties, which
  // was.
  EXPECT_EQ(Keys(record), (std::vector<std::string>{"MergingPolicyString", "Properties"}));
}

// The key has a string default, so the given value must convert to a string, and the int 3 does
// not. The exception carries the key, which lets a caller report which parameter was wrong.
TEST(CTaskParamsPack, APolicyTextMustBeText) {
  try {
    (void)CTaskIslandGroupParams{*Table({{"MergingPolicyString", CRef(3)}})};
    // Reached when no exception comes; without it the test would pass silently on an accepted int.
    ADD_FAILURE() << "int accepted as a policy text";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "MergingPolicyString");
  }
}

}  // namespace
