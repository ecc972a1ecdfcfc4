/*
 * Checks the fixed default colours and how a refresh turns preference vectors into 8-bit colours.
 * The refreshing tests build a full tree with Preferences, hand it to Refresh, then read the
 * static members of CFeatureColorDB. Those statics outlive a test, so each of these tests first
 * sets the colours it compares.
 */
#include "app/gl/CFeatureColorDB.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CColour = AppTools::CColour;

// The tree must hold the colours Refresh reads: without Background3DLow, for one, it throws.
const std::vector<std::string> kNames = {"Selected", "MeshWire", "MeshWireOverPolys", "MeshWireOverPolysEdgeMode",
                                         "MeshBorders", "EdgeConstrainedHorizontaly", "EdgeConstrainedVerticaly",
                                         "SelectedOpositeEdge", "BlockedOrPinned", "BackgroundUV",
                                         "Background3DUp", "Background3DLow"};

// A tree holding every preference colour at `rgb`.
NJIX::CRef Preferences(const NJIX::CVector3& rgb)
{
  NJIX::CRef root(NJIX::VT_TABLE);
  // The root starts as an empty table, so adding by dotted path also has to create the tables in
  // between.
  for (const std::string& name : kNames)
    root->Add("Prefs.Viewport.Colors." + name, NJIX::CRef(rgb));
  return root;
}

TEST(CFeatureColorDB, FixedColours)
{
  EXPECT_EQ(CFeatureColorDB::DefaultMeshNegStretch, (CColour{200, 0, 0, 255}));
  EXPECT_EQ(CFeatureColorDB::DefaultMeshNoStretch, (CColour{120, 120, 120, 255}));
  EXPECT_EQ(CFeatureColorDB::DefaultMeshPosStretch, (CColour{0, 90, 200, 255}));
  EXPECT_EQ(CFeatureColorDB::DefaultGridLike, (CColour{255, 255, 255, 90}));
  EXPECT_EQ(CFeatureColorDB::DefaultPrimaryBrandColor, (CColour{255, 64, 0, 255}));
}

TEST(CFeatureColorDB, RefreshTruncatesAndHoldsComponentsInRange)
{
  struct SCase {
    std::string name;
    NJIX::CVector3 rgb;
    CColour expected;
  };
  // Components are scaled by 255 and cut, not rounded: 0.999 gives 254.745, so 254, and 0.5 gives
  // 127.5, so 127. Values such as 1e300 need limiting before the integer conversion, which is
  // undefined out of range.
  const std::vector<SCase> cases = {
      {"0.999 truncates to 254", NJIX::CVector3(0.999, 1.0, 0.0), {254, 255, 0, 255}},
      {"a half", NJIX::CVector3(0.5, 0.25, 0.1), {127, 63, 25, 255}},
      {"above 1 stays white", NJIX::CVector3(1.5, 300.0, 1e300), {255, 255, 255, 255}},
      {"below 0 stays black", NJIX::CVector3(-0.2, -1e300, -0.0), {0, 0, 0, 255}},
      {"not a number is black", NJIX::CVector3(std::nan(""), 0.0, 1.0), {0, 0, 255, 255}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFeatureColorDB::Refresh(*Preferences(c.rgb));
    for (const CColour* colour : {&CFeatureColorDB::Selected, &CFeatureColorDB::MeshWire,
                                  &CFeatureColorDB::BackgroundUV, &CFeatureColorDB::Background3DLow})
      EXPECT_EQ(*colour, c.expected);
  }
}

TEST(CFeatureColorDB, BadPreferenceChangesNoColour)
{
  // Grey (127) differs from the red in both bad trees, so a partial write to Selected would show.
  CFeatureColorDB::Refresh(*Preferences(NJIX::CVector3(0.5, 0.5, 0.5)));
  const CColour before = CFeatureColorDB::Selected;
  NJIX::CRef missing = Preferences(NJIX::CVector3(1, 0, 0));
  missing->Remove("Prefs.Viewport.Colors.Background3DLow");
  EXPECT_THROW(CFeatureColorDB::Refresh(*missing), NJIX::CEx);
  NJIX::CRef mistyped = Preferences(NJIX::CVector3(1, 0, 0));
  mistyped->Add("Prefs.Viewport.Colors.MeshBorders", NJIX::CRef("red"));
  EXPECT_THROW(CFeatureColorDB::Refresh(*mistyped), NJIX::CEx);
  // "Selected" is read first: it would have turned red had the refresh written as it read.
  EXPECT_EQ(CFeatureColorDB::Selected, before);
}

}
