// The packing properties panel without a display: the summary of a pack table (the root group's
// default table, the outline and stacking words, the rotation modes, the lengths in pixels and in UV
// units) and the states the refresh derives from the pack tables of a selection.
#include "app/panels/CFeaturePackProperties.h"

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

NJIX::CVal RootDefaults()
{
  NJIX::CVal pack(NJIX::VT_TABLE);
  pack.Add("Rotate.Mode", NJIX::CRef(2));
  pack.Add("Rotate.Min", NJIX::CRef(0.0));
  pack.Add("Rotate.Max", NJIX::CRef(180.0));
  pack.Add("Rotate.Step", NJIX::CRef(0.0));
  pack.Add("SpacingSize", NJIX::CRef(0.00390625));
  pack.Add("MarginSize", NJIX::CRef(0.001953125));
  pack.Add("Resolution", NJIX::CRef(200));
  pack.Add("Scaling.Mode", NJIX::CRef(0));
  pack.Add("LayoutScalingMode", NJIX::CRef(2));
  pack.Add("MaxMutations", NJIX::CRef(1));
  return pack;
}

}

TEST(CFeaturePackProperties, PackPropertiesToStrSummarisesATable)
{
  EXPECT_EQ(CFeaturePackProperties::PackPropertiesToStr(RootDefaults(), 1024.0),
            " Q200 M1 Margin 2 Spacing 4 V Step=0 min=0 Max=180 ");
  EXPECT_EQ(CFeaturePackProperties::PackPropertiesToStr(NJIX::CVal(NJIX::VT_TABLE), 1024.0), " ");
  // In UV units the lengths keep their digits instead of reading 0.
  EXPECT_EQ(CFeaturePackProperties::PackPropertiesToStr(RootDefaults(), 1.0),
            " Q200 M1 Margin 0.00195312 Spacing 0.00390625 V Step=0 min=0 Max=180 ");

  struct CCase {
    const char* key;
    NJIX::CRef value;
    const char* expected;
  };
  const CCase cases[] = {
      {"BBoxMode", NJIX::CRef(false), " Frontier "}, {"BBoxMode", NJIX::CRef(true), " Box "},
      {"Stacked", NJIX::CRef(false), " "},           {"Stacked", NJIX::CRef(true), " STACK "},
      {"Rotate.Mode", NJIX::CRef(0), " .  "},        {"Rotate.Mode", NJIX::CRef(5), " Z "},
      {"Rotate.Mode", NJIX::CRef(9), " "},           {"Rotate.Step", NJIX::CRef(22.5), " Step=22.5 "},
  };
  for (const CCase& c : cases) {
    NJIX::CVal pack(NJIX::VT_TABLE);
    pack.Add(c.key, c.value);
    EXPECT_EQ(CFeaturePackProperties::PackPropertiesToStr(pack, 1024.0), c.expected) << c.key;
  }
}

namespace {

// The root's pack table with values other than its creation defaults, so that a state taken from
// the root is told apart from a built-in fallback.
NJIX::CVal Root()
{
  NJIX::CVal pack(NJIX::VT_TABLE);
  pack.Add("Rotate.Mode", NJIX::CRef(4));
  pack.Add("Rotate.Min", NJIX::CRef(10.0));
  pack.Add("Rotate.Max", NJIX::CRef(90.0));
  pack.Add("Rotate.Step", NJIX::CRef(30.0));
  pack.Add("Resolution", NJIX::CRef(300));
  pack.Add("MaxMutations", NJIX::CRef(5));
  return pack;
}

// A pack table holding `entries` (dotted keys).
NJIX::CRef Pack(const std::vector<std::pair<const char*, NJIX::CRef>>& entries)
{
  NJIX::CRef pack(NJIX::VT_TABLE);
  for (const auto& [key, value] : entries)
    pack->Add(key, value);
  return pack;
}

const double kMixedAngle = double(std::numeric_limits<float>::max());

}

// The states the refresh shows, from the pack tables of a selection: common values, mixed markers
// where the elements differ (also where some set a key and others do not), the root's values where
// none sets it, and the six selection flags from the counts.
TEST(CFeaturePackProperties, StatesOfASelection)
{
  using States = CFeaturePackProperties::CStates;
  struct CCase {
    const char* name;
    std::vector<NJIX::CRef> tables;
    std::size_t islands;
    unsigned int normals, tiles;
    States expected;
  };
  const auto states = [](auto edit) {
    States s;
    // Nothing set on the selection: the root's values, every "G" pressed.
    s.rotation = 4;
    s.resolution = 300;
    s.mutations = 5;
    s.step = 30.0;
    s.min = 10.0;
    s.max = 90.0;
    edit(s);
    return s;
  };
  const std::vector<CCase> cases = {
      {"nothing selected", {}, 0, 0, 0, states([](States&) {})},
      {"two islands, one locked, same orientation",
       {Pack({{"Locked", NJIX::CRef(true)}, {"Rotate.Mode", NJIX::CRef(1)}}), Pack({{"Rotate.Mode", NJIX::CRef(1)}})},
       2, 0, 0, states([](States& s) {
         s.nonEmpty = s.islands = s.normalGroupsOrIslands = true;
         s.lock = -2;
         s.rotation = 1;
         s.rotationInherited = false;
       })},
      {"two islands with equal angles and locks",
       {Pack({{"Rotate.Step", NJIX::CRef(45.0)}, {"Rotate.Max", NJIX::CRef(45.0)}, {"Locked", NJIX::CRef(true)}}),
        Pack({{"Rotate.Step", NJIX::CRef(45.0)}, {"Rotate.Max", NJIX::CRef(45.0)}, {"Locked", NJIX::CRef(true)}})},
       2, 0, 0, states([](States& s) {
         s.nonEmpty = s.islands = s.normalGroupsOrIslands = true;
         s.lock = 1;
         s.step = s.max = 45.0;
         s.stepUnset = s.maxUnset = false;
       })},
      {"a step on one island only is mixed",
       {Pack({{"Rotate.Step", NJIX::CRef(45.0)}, {"Rotate.Min", NJIX::CRef(5.0)}}),
        Pack({{"Rotate.Min", NJIX::CRef(6.0)}})},
       2, 0, 0, states([](States& s) {
         s.nonEmpty = s.islands = s.normalGroupsOrIslands = true;
         s.step = s.min = kMixedAngle;
         s.stepUnset = s.minUnset = false;
       })},
      {"a group and a tile with different qualities",
       {Pack({{"Resolution", NJIX::CRef(200)}, {"BBoxMode", NJIX::CRef(false)}, {"Stacked", NJIX::CRef(true)}}),
        Pack({{"Resolution", NJIX::CRef(500)}, {"Stacked", NJIX::CRef(true)}})},
       0, 1, 1, states([](States& s) {
         s.nonEmpty = s.groups = s.normalGroups = s.tiles = s.normalGroupsOrIslands = true;
         s.resolution = INT_MAX;
         s.stack = 1;
       })},
      {"a tile alone, its own mutations and box mode",
       {Pack({{"MaxMutations", NJIX::CRef(10)}, {"BBoxMode", NJIX::CRef(true)}})}, 0, 0, 1,
       states([](States& s) {
         s.nonEmpty = s.groups = s.tiles = true;
         s.mutations = 10;
         s.bbox = 1;
       })},
      {"a regular group and an island, one orientation missing",
       {Pack({{"Rotate.Mode", NJIX::CRef(0)}, {"BBoxMode", NJIX::CRef(true)}}), Pack({})}, 1, 1, 0,
       states([](States& s) {
         s.nonEmpty = s.islands = s.groups = s.normalGroups = s.normalGroupsOrIslands = true;
         s.rotation = -2;
         s.rotationInherited = false;
         s.bbox = -2;
       })},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const States s = CFeaturePackProperties::StatesOf(c.tables, Root(), c.islands, c.normals, c.tiles);
    const States& e = c.expected;
    EXPECT_EQ((std::vector<bool>{s.nonEmpty, s.islands, s.normalGroupsOrIslands, s.groups, s.tiles, s.normalGroups}),
              (std::vector<bool>{e.nonEmpty, e.islands, e.normalGroupsOrIslands, e.groups, e.tiles, e.normalGroups}))
        << "flags: any, islands, normal groups or islands, groups, tiles, normal groups";
    EXPECT_EQ((std::vector<int>{s.lock, s.bbox, s.stack, s.rotation, s.resolution, s.mutations}),
              (std::vector<int>{e.lock, e.bbox, e.stack, e.rotation, e.resolution, e.mutations}))
        << "lock, box, stack, orientation, quality, mutations";
    EXPECT_EQ(s.rotationInherited, e.rotationInherited);
    EXPECT_EQ((std::vector<double>{s.step, s.min, s.max}), (std::vector<double>{e.step, e.min, e.max}));
    EXPECT_EQ((std::vector<bool>{s.stepUnset, s.minUnset, s.maxUnset}),
              (std::vector<bool>{e.stepUnset, e.minUnset, e.maxUnset}));
  }

  // A global value a script removed reads as the root's creation default.
  NJIX::CVal bare(NJIX::VT_TABLE);
  const CFeaturePackProperties::CStates s = CFeaturePackProperties::StatesOf({}, bare, 0, 0, 0);
  EXPECT_EQ((std::vector<int>{s.rotation, s.resolution, s.mutations}), (std::vector<int>{2, 200, 1}));
  EXPECT_EQ((std::vector<double>{s.step, s.min, s.max}), (std::vector<double>{0.0, 0.0, 360.0}));
}
