// The packing properties summary without a display: the root group's default pack table, the
// outline and stacking words, the rotation modes and the lengths in pixels and in UV units.
#include "app/panels/CFeaturePackProperties.h"

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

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
