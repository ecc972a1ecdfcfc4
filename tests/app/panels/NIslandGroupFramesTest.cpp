/*
 * Checks how island groups and tiles become frames on the canvas: their colours, pick indexes,
 * label texts and the finished description that joins these. Group and Tile build the inputs, and
 * Describe turns one of them, with its position and the settings, into a frame whose labels carry
 * indexes made by IndexOf. Decode goes the other way, from a picked index back to position and
 * role, so both must keep the same numbering.
 */
#include "app/panels/NIslandGroupFrames.h"

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

namespace F = NIslandGroupFrames;

// Colour channels as bytes, as the toolkit's conversion gives them.
std::array<int, 3> Bytes(const CColourf& c)
{
  // Rounding to whole bytes lets the tests compare colours exactly despite float error in the
  // channels.
  return {int(std::lround(c.r * 255.0f)), int(std::lround(c.g * 255.0f)), int(std::lround(c.b * 255.0f))};
}

F::SGroup Group(const std::string& name)
{
  F::SGroup g;
  g.name = name;
  g.inWorkingSet = true;
  // The 4 by 3 box is what gives the "1.33" ratio label later.
  g.box = NJIX::CBox2D(0.0, 4.0, 0.0, 3.0);
  return g;
}

F::SGroup Tile(int u, int v)
{
  F::SGroup g;
  g.name = "Tile_" + std::to_string(u) + "_" + std::to_string(v);
  g.tile = true;
  g.u = u;
  g.v = v;
  g.box = NJIX::CBox2D(u, u + 1.0, v, v + 1.0);
  // A quarter of the unit box, shown as "25%" in the tile's label.
  g.areaUV = 0.25;
  return g;
}

}

TEST(NIslandGroupFrames, AGroupsColourComesFromItsName)
{
  struct SCase {
    const char* name;
    std::array<int, 3> rgb;
  };
  // "G0": byte sum 119, hue 19/36, value 0.7819; "": hue 0, value 0.65.
  for (const SCase& c : {SCase{"G0", {129, 187, 199}}, SCase{"", {165, 107, 107}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bytes(F::GroupColour(c.name)), c.rgb);
    EXPECT_EQ(F::GroupColour(c.name).a, 1.0f);
  }
  // Names of the same bytes in another order share their colour.
  EXPECT_EQ(Bytes(F::GroupColour("G12")), Bytes(F::GroupColour("G21")));
  // The byte sums differ by just one here, 119 against 120, and that must already change the
  // colour.
  EXPECT_NE(Bytes(F::GroupColour("G0")), Bytes(F::GroupColour("G1")));

  const CColourf group = F::GroupColour("G0");
  // The flags are ranked: the first gives cyan even with the second set, the second gives black
  // even with the third set, and the third alone gives grey. The group's own colour is left for
  // when none is set.
  EXPECT_EQ(Bytes(F::StateColour(true, true, false, group)), (std::array<int, 3>{0, 255, 255}));
  EXPECT_EQ(Bytes(F::StateColour(false, true, true, group)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Bytes(F::StateColour(false, false, true, group)), (std::array<int, 3>{110, 110, 110}));
  EXPECT_EQ(Bytes(F::StateColour(false, false, false, group)), Bytes(group));
}

TEST(NIslandGroupFrames, AnIndexNamesItsGroupAndRole)
{
  struct SCase {
    std::size_t position;
    unsigned role;
    std::uint32_t index;
  };
  // The rows fit four indexes per position, counted from 4184304: position 2 with role 2 is
  // 4184304 + 8 + 2 = 4184314, and position 2497 with role 3 is 4184304 + 9988 + 3 = 4194295.
  for (const SCase& c : {SCase{1, F::ROLE_SELECT, 4184308}, SCase{1, F::ROLE_RESIZE, 4184309},
                         SCase{2, F::ROLE_CONTENT, 4184314}, SCase{2497, F::ROLE_SPARE, 4194295}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(F::IndexOf(c.position, c.role), c.index);
    const std::optional<F::SIndex> back = F::Decode(c.index);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->position, c.position);
    EXPECT_EQ(back->role, c.role);
  }
  EXPECT_FALSE(F::Decode(F::kFirstIndex - 1).has_value());
  EXPECT_EQ(F::Decode(F::kFirstIndex)->position, 0u);
}

TEST(NIslandGroupFrames, LabelTexts)
{
  struct SCase {
    std::string got, expected;
  };
  // Tile coordinates count from 0: UDim gives 1001 + 2 + 10 * 1 = 1013, "_U_V" adds one to both,
  // "_u_v" shows them as they are, and an unknown display gives no text. An empty area must read
  // "0%" although 0 / 0 has no value.
  const SCase cases[] = {
      {F::TileIdText("UDim", 2, 1), "1013"},   {F::TileIdText("_U_V", 2, 1), "u3 v2"},
      {F::TileIdText("_u_v", 2, 1), "u2 v1"},  {F::TileIdText("Other", 2, 1), ""},
      {F::CoverageText(0.25, 1.0), "25%"},      {F::CoverageText(0.0, 0.0), "0%"},
      {F::RatioText(4.0, 3.0), "1.33"},         {F::RatioText(2.0, 1.0), "2"},
      {F::RatioText(1.0, 3.0), "0.33"},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(c.got, c.expected);

  NJIX::CVal pack(NJIX::VT_TABLE);
  pack.Add("Stacked", NJIX::CRef(true));
  // At a scale of 1024 this is 10.24, shown as 10.
  pack.Add("MarginSize", NJIX::CRef(0.01));
  EXPECT_EQ(F::PackPropertiesText(pack, 1024.0), " Margin 10 STACK ");
  // In UV units the margin keeps its digits.
  EXPECT_EQ(F::PackPropertiesText(pack, 1.0), " Margin 0.01 STACK ");
}

TEST(NIslandGroupFrames, AFrameShowsItsLabelsAndOwnsTheirIndexes)
{
  F::SSettings settings;
  settings.islandMode = true;
  const F::SFrame group = F::Describe(Group("G0"), 3, settings, true);
  ASSERT_TRUE(group.drawn);
  EXPECT_TRUE(group.frameBox);
  EXPECT_TRUE(group.outlines);
  ASSERT_EQ(group.labels.size(), 3u);
  EXPECT_EQ(group.labels[0].text, "1.33");
  EXPECT_EQ(group.labels[0].index, F::IndexOf(3, F::ROLE_RESIZE));
  EXPECT_EQ(group.labels[0].corner, 2);
  EXPECT_EQ(group.labels[1].text, "G0");
  EXPECT_EQ(group.labels[1].index, F::IndexOf(3, F::ROLE_SELECT));
  EXPECT_EQ(group.labels[2].text, "islands");
  EXPECT_TRUE(group.labels[2].afterMain);
  // The fourth index of the position, the spare role, is not owned.
  EXPECT_EQ(group.owned, (std::vector<std::uint32_t>{F::IndexOf(3, 0), F::IndexOf(3, 1), F::IndexOf(3, 2)}));

  // A tile: the UDIM id and the coverage, no ratio, no outlines, its frame even without boxes.
  settings.showBBoxes = false;
  settings.islandMode = false;
  const F::SFrame tile = F::Describe(Tile(2, 1), 4, settings, true);
  EXPECT_TRUE(tile.frameBox);
  EXPECT_FALSE(tile.outlines);
  ASSERT_EQ(tile.labels.size(), 1u);
  EXPECT_EQ(tile.labels[0].text, "Tile 1013 25%");
  // Two indexes are owned though only one label is shown, so ownership can't be read off the label
  // list.
  EXPECT_EQ(tile.owned, (std::vector<std::uint32_t>{F::IndexOf(4, 0), F::IndexOf(4, 1)}));

  // Locked: black, three pixels wide.
  F::SGroup locked = Group("G1");
  locked.locked = true;
  EXPECT_EQ(F::Describe(locked, 1, settings, true).frameWidth, 3.0f);
  // Outside the working set: nothing at all.
  F::SGroup away = Group("G2");
  away.inWorkingSet = false;
  const F::SFrame none = F::Describe(away, 1, settings, true);
  EXPECT_FALSE(none.drawn);
  EXPECT_TRUE(none.owned.empty());
}

TEST(NIslandGroupFrames, WithoutLabelsGroupsCannotBePickedWhileTilesKeepTheirLabels)
{
  F::SSettings settings;
  settings.showLabels = false;
  settings.islandMode = true;
  const F::SFrame group = F::Describe(Group("G0"), 1, settings, true);
  EXPECT_TRUE(group.drawn);
  EXPECT_TRUE(group.labels.empty());
  EXPECT_TRUE(group.owned.empty());
  const F::SFrame tile = F::Describe(Tile(0, 0), 2, settings, true);
  ASSERT_EQ(tile.labels.size(), 2u);
  EXPECT_EQ(tile.labels[0].text, "Tile 1001 25%");
  EXPECT_FALSE(tile.owned.empty());
  // A frame past the granted ids is drawn with labels that pick nothing.
  settings.showLabels = true;
  // The last argument says whether the frame has ids; false keeps the labels but takes away their
  // indexes.
  const F::SFrame late = F::Describe(Group("G0"), 1, settings, false);
  ASSERT_FALSE(late.labels.empty());
  EXPECT_EQ(late.labels[0].index, CJIXGLWidget::kNoIndex);
  EXPECT_TRUE(late.owned.empty());
}
