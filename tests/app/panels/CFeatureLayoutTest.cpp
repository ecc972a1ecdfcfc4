// The pack and distribution builders and MixedOrDefault over the real command table, without a
// display: three quad islands, a 2 x 1 tile grid and a regular group, selections made through the
// select command, the tables compared with their Lua text.
#include "app/panels/CFeatureLayout.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

using apptest::CAppHarness;

// Golden texts are compared as whole strings, so a key that is added, dropped, renamed or written
// in another order fails the comparison, not just a changed value.
std::string Lua(const NJIX::CVal& params)
{
  std::ostringstream text;
  params.WriteValue(text, true);
  return text.str();
}

class CFeatureLayoutTest : public ::testing::Test {
protected:
  CFeatureLayoutTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    layouttest::LoadThreeIslands(h, home.Folder());
  }

  void Set(const std::string& path, NJIX::CRef value) { layouttest::Set(h, path, std::move(value)); }

  // Declared before the harness because members are built in this order and destroyed in reverse:
  // the folder exists before the application starts and outlives it.
  apptest::CTempHome home;
  CAppHarness h;
};

const auto UV = CAppData::VIEWPORT_UV;

}

TEST_F(CFeatureLayoutTest, BuildersGiveTheGoldenTablesForEachSelection)
{
  // One selection and what it must lead to. The three flags are the expected answers of the
  // selection predicates; a null text means that table is not compared for this case.
  struct CCase {
    const char* name;
    std::function<void()> select;
    bool tile, regular, island;
    const char* pack;
    const char* packTranslate;
    const char* evenly;
  };
  // An island or a regular group narrows WorkingSet to "Visible&Selected" and gives the
  // distribution GroupPaths. A tile does neither: WorkingSet stays "Visible", and the choice
  // travels as ProcessTileSelection in the pack table and UseTileSelection in the distribution
  // table. The translate variant differs from the plain one by Rotate={Mode=0} and by Scaling mode
  // 0 in place of 2.
  const std::vector<CCase> cases = {
      {"nothing selected", [] {}, false, false, false,
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, Translate=true, "
       "LayoutScalingMode=2, Scaling={Mode=2}}",
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, Translate=true, "
       "LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}}",
       "{Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible\", MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", "
       "UseTileLocks=true, UseIslandLocks=true}"},
      {"one island selected", [&] { layouttest::SelectIslands(h, {1}); }, false, false, true,
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible&Selected\", ProcessTileSelection=false, RecursionDepth=1, "
       "Translate=true, LayoutScalingMode=2, Scaling={Mode=2}}",
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible&Selected\", ProcessTileSelection=false, RecursionDepth=1, "
       "Translate=true, LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}}",
       "{Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible&Selected\", "
       "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", UseTileLocks=true, UseIslandLocks=true, "
       "GroupPaths={ \"RootGroup\" }}"},
      {"only a tile selected", [&] { layouttest::SelectGroups(h, {"Tile_1_0"}); }, true, false, false,
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=true, RecursionDepth=1, Translate=true, "
       "LayoutScalingMode=2, Scaling={Mode=2}}",
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=true, RecursionDepth=1, Translate=true, "
       "LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}}",
       "{Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible\", MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", "
       "UseTileLocks=true, UseIslandLocks=true, UseTileSelection=true}"},
      {"both tiles selected", [&] { layouttest::SelectGroups(h, {"Tile_0_0", "Tile_1_0"}); }, true, false, false,
       nullptr, nullptr, nullptr},
      {"a regular group selected", [&] { layouttest::SelectGroups(h, {"Pair"}); }, false, true, false,
       "{RootGroup=\"RootGroup\", WorkingSet=\"Visible&Selected\", ProcessTileSelection=false, RecursionDepth=1, "
       "Translate=true, LayoutScalingMode=2, Scaling={Mode=2}}",
       nullptr,
       "{Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible&Selected\", "
       "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", UseTileLocks=true, UseIslandLocks=true, "
       "GroupPaths={ \"RootGroup\" }}"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the scene again for each case keeps a selection from running into the next one.
    // Without it the tile case would start with island 1 still selected, and its working set would
    // differ.
    layouttest::LoadThreeIslands(h, home.Folder());
    c.select();
    // The three predicates are checked in every case, so a selection of one kind must not count as
    // another. With Tile_0_0 and Tile_1_0 both selected the first still gives true: it asks for at
    // least one tile, not exactly one.
    EXPECT_EQ(CFeatureLayout::OneTileIsSelected(), c.tile);
    EXPECT_EQ(CFeatureLayout::OneRegularGroupIsSelected(UV), c.regular);
    EXPECT_EQ(CFeatureLayout::OneIslandActive(UV), c.island);
    // The guard is needed, not just a shortcut: comparing a std::string with a null character
    // pointer is undefined.
    if (c.pack != nullptr) {
      EXPECT_EQ(Lua(CFeatureLayout::CreatePackParams(UV, false)), c.pack);
    }
    if (c.packTranslate != nullptr) {
      EXPECT_EQ(Lua(CFeatureLayout::CreatePackParams(UV, true)), c.packTranslate);
    }
    if (c.evenly != nullptr) {
      EXPECT_EQ(Lua(CFeatureLayout::CreateDistributeEvenlyParams(UV, true)), c.evenly);
    }
  }
  // The last case's regular group is still selected here, yet the text has plain "Visible" and no
  // GroupPaths: this table takes no viewport and does not follow that selection.
  EXPECT_EQ(Lua(CFeatureLayout::CreateDistributeByBBoxParams()),
            "{Mode=\"DistributeInTilesByBBox\", WorkingSet=\"Visible\", "
            "MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\"}");
}

TEST_F(CFeatureLayoutTest, PackTableFollowsThePackingPreferences)
{
  Set("Prefs.PackOptions.__ScalingMode", NJIX::CRef(6));
  // The two densities differ so that the scale in the table tells which one was read: 0.25 before
  // the custom switch is set, 0.75 once it is.
  Set("Vars.TexelDensity", NJIX::CRef(0.25));
  Set("Vars.Packing.TexelDensity", NJIX::CRef(0.75));
  // Translate only keeps orientation and size: neither scaling mode 6 nor its scale goes out.
  EXPECT_EQ(Lua(CFeatureLayout::CreatePackParams(UV, true)),
            "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
            "Translate=true, LayoutScalingMode=2, Rotate={Mode=0}, Scaling={Mode=0}}");
  // Scaling mode 6 carries a SpecifiedScale, unlike mode 2 in the golden texts above, and the
  // Rotate entry of the translate variant is gone.
  EXPECT_EQ(Lua(CFeatureLayout::CreatePackParams(UV, false)),
            "{RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, "
            "Translate=true, LayoutScalingMode=2, Scaling={Mode=6, SpecifiedScale=0.25}}");
  Set("Vars.Packing.UseCustomTexelDensity", NJIX::CRef(true));
  EXPECT_EQ(CFeatureLayout::CreatePackParams(UV, false).GetDouble("Scaling.SpecifiedScale"), 0.75);

  // Display level 0 sends no key at all; above 0 the level; every level with the recursive switch;
  // fit after pack.
  EXPECT_FALSE(CFeatureLayout::CreatePackParams(UV, false).Exists("DisplayLevel"));
  Set("Prefs.Viewport.InteractiveDisplayLevel", NJIX::CRef(2));
  // Turns the RecursionDepth of 1 seen in the golden texts into 1000.
  Set("Prefs.PackOptions.__Recursive", NJIX::CRef(true));
  Set("Prefs.PackOptions.__BestFit", NJIX::CRef(true));
  const NJIX::CTaskPackParams params = CFeatureLayout::CreatePackParams(UV, false);
  EXPECT_EQ(params.GetInt("DisplayLevel"), 2);
  EXPECT_EQ(params.GetInt("RecursionDepth"), 1000);
  EXPECT_EQ(params.GetInt("LayoutScalingMode"), 2);
  EXPECT_FALSE(params.Exists("PostLayoutScalingProcessIslandSelection"));
}

TEST_F(CFeatureLayoutTest, DistributionFreezesIslandsOnlyWhenTheyMustNotMove)
{
  // moveIslands true: no "FreezeIslands" key at all, not the value false.
  EXPECT_FALSE(CFeatureLayout::CreateDistributeEvenlyParams(UV, true).Exists("FreezeIslands"));
  EXPECT_TRUE(CFeatureLayout::CreateDistributeEvenlyParams(UV, false).GetBool("FreezeIslands"));
}

TEST_F(CFeatureLayoutTest, HiddenOrUnselectedIslandsCountForNothing)
{
  // Islands selected in edge mode are active in the working set taken with the selection.
  layouttest::SelectIslands(h, {0});
  EXPECT_TRUE(CFeatureLayout::OneIslandActive(UV));
  // A selected group the working set hides is no selected group.
  layouttest::LoadThreeIslands(h, home.Folder());
  layouttest::SelectGroups(h, {"Pair"});
  // The same selection gives true in the golden test, so the false below is due to this working
  // set alone.
  Set("Vars.Viewport.ViewportUV.WorkingSet", NJIX::CRef("Visible&Locked"));
  EXPECT_FALSE(CFeatureLayout::OneRegularGroupIsSelected(UV));
}

TEST_F(CFeatureLayoutTest, AGroupWithoutATileFlagIsRefused)
{
  // The root group is looked at too, and a missing IsTile is an error rather than a plain "not a
  // tile". Code that builds groups must therefore set the flag before the predicate runs.
  h.app.GetLib().GetMultiMesh().SetRef("RootGroup")->Remove("IsTile");
  EXPECT_THROW(CFeatureLayout::OneTileIsSelected(), NJIX::CExBadType);
}

TEST(CFeatureLayoutMixedOrDefault, CommonValueMixedMarkerOrDefault)
{
  // A null key yields an empty table, which stands for an object that does not have the value.
  const auto table = [](const char* key, NJIX::CRef value) {
    NJIX::CRef t(NJIX::VT_TABLE);
    if (key != nullptr)
      t->Add(key, std::move(value));
    return t;
  };
  // The markers are values that no case uses as data, one for ints and one for reals, so a mixed
  // result cannot be mistaken for a common value.
  const NJIX::CVal mixedInt(-2);
  const NJIX::CVal mixedReal(std::numeric_limits<float>::max());
  struct CCase {
    const char* name;
    std::string key;
    std::vector<NJIX::CRef> tables;
    NJIX::CVal mixed;
    NJIX::CVal defaultValue;
    NJIX::CVal expected;
  };
  // A missing key takes part as the default. With default 0.5, a table holding 0.5 and an empty
  // one agree on 0.5, while an empty one and 0.1 disagree and give the marker. In the Locked cases
  // true and 1 agree on the int 1. In the last case neither table has Rotate.Mode, although the
  // first has Rotate, so the default 3 comes back.
  const std::vector<CCase> cases = {
      {"empty list", "SpacingSize", {}, mixedReal, NJIX::CVal(0.5), NJIX::CVal(0.5)},
      {"one value", "SpacingSize", {table("SpacingSize", NJIX::CRef(0.1))}, mixedReal, NJIX::CVal(0.5),
       NJIX::CVal(0.1)},
      {"equal values", "SpacingSize",
       {table("SpacingSize", NJIX::CRef(0.1)), table("SpacingSize", NJIX::CRef(0.1))}, mixedReal, NJIX::CVal(0.5),
       NJIX::CVal(0.1)},
      {"different values", "SpacingSize",
       {table("SpacingSize", NJIX::CRef(0.1)), table("SpacingSize", NJIX::CRef(0.2))}, mixedReal, NJIX::CVal(0.5),
       mixedReal},
      {"missing key counts as the default", "SpacingSize",
       {table("SpacingSize", NJIX::CRef(0.5)), table(nullptr, NJIX::CRef())}, mixedReal, NJIX::CVal(0.5),
       NJIX::CVal(0.5)},
      {"missing key differs from a value", "SpacingSize",
       {table(nullptr, NJIX::CRef()), table("SpacingSize", NJIX::CRef(0.1))}, mixedReal, NJIX::CVal(0.5), mixedReal},
      {"bool read as int", "Locked", {table("Locked", NJIX::CRef(true)), table("Locked", NJIX::CRef(1))}, mixedInt,
       NJIX::CVal(0), NJIX::CVal(1)},
      {"bools that differ", "Locked", {table("Locked", NJIX::CRef(true)), table("Locked", NJIX::CRef(false))},
       mixedInt, NJIX::CVal(0), mixedInt},
      {"false against a missing key defaulting to 0", "Locked",
       {table("Locked", NJIX::CRef(false)), table(nullptr, NJIX::CRef())}, mixedInt, NJIX::CVal(0), NJIX::CVal(0)},
      {"definition line as key", "#Rotate.Mode int",
       {table("Rotate", NJIX::CRef(NJIX::VT_TABLE)), table(nullptr, NJIX::CRef())}, mixedInt, NJIX::CVal(3),
       NJIX::CVal(3)},
  };
  for (CCase c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CFeatureLayout::MixedOrDefault(c.key, c.tables, c.mixed, c.defaultValue), c.expected);
  }
  // A nested key through a definition line.
  NJIX::CRef nested(NJIX::VT_TABLE);
  nested->Add("Rotate", NJIX::CRef(NJIX::VT_TABLE));
  nested->Set("Rotate").Add("Mode", NJIX::CRef(1));
  std::vector<NJIX::CRef> two = {nested, nested};
  // Both entries hold 1, which differs from the default 0 and from the marker, so the result has
  // to come from reading Rotate.Mode through the definition line.
  EXPECT_EQ(CFeatureLayout::MixedOrDefault("#Rotate.Mode int", two, mixedInt, NJIX::CVal(0)), NJIX::CVal(1));
}
