// The magic wand panel without a window: the limits it adds to a selection table, the enable
// conditions of its fields, and a wand selection run through the real select command on a bent
// strip.
#include "app/panels/CFeaturePolyMagicWand.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsSelect.h"
#include "tests/app/AppFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using apptest::CAppHarness;

// Six unit quads along x: three flat, then three that climb at 45 degrees, each a polygon.
NJIX::NFixtures::SFaceList BentStrip()
{
  NJIX::NFixtures::SFaceList strip;
  // The sine and cosine of 45 degrees, about 0.707: a step of s in both x and z keeps a climbing
  // quad one unit long.
  const double s = std::sqrt(0.5);
  // Seven columns of two points bound six quads. Column i holds the points 2i (y = 0) and 2i + 1
  // (y = 1); the quads below rely on this numbering.
  for (unsigned i = 0; i <= 6; ++i) {
    // Columns 0 to 3 lie flat at x = i. Column 5, for example, is two steps up the slope: x = 3 +
    // 2 * 0.707 = 4.414 and z = 1.414.
    const double x = i <= 3 ? i : 3 + (i - 3) * s;
    const double z = i <= 3 ? 0 : (i - 3) * s;
    strip.points.emplace_back(x, 0.0, z);
    strip.points.emplace_back(x, 1.0, z);
  }
  // Quad i joins column i to column i + 1, so quad 0 is 0, 2, 3, 1 and shares the points 2 and 3
  // with quad 1. The same winding throughout keeps the normals of the flat quads equal.
  for (unsigned i = 0; i < 6; ++i)
    strip.polys.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  return strip;
}

// Registers the panel in a harness application that runs the real command table, so a test can
// compare what the panel adds or posts with the preferences it reads.
class CFeaturePolyMagicWandTest : public ::testing::Test {
protected:
  CFeaturePolyMagicWandTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    // The unique_ptr hands the panel over at registration; the fixture keeps only a borrowed
    // pointer for calling it.
    wand = static_cast<CFeaturePolyMagicWand*>(
        &h.app.RegCustom(JIXID_CUSTOM_POLY_MAGIC_WAND_UI, "JIXID_CUSTOM_POLY_MAGIC_WAND_UI",
                         std::make_unique<CFeaturePolyMagicWand>()));
  }
  CAppPrefs& Prefs() { return h.app.GetPrefs(); }
  // Evaluates the condition at the time of the call, so a preference written just before counts
  // without a refresh.
  bool Enabled(JIXIDS id) { return CFeature::ReadCondition(wand->SetFeat(id).GetEnableCondition()); }

  CAppHarness h;
  CFeaturePolyMagicWand* wand = nullptr;
};

}

// The limit values are set once and only the switches vary, so a key missing from the table is the
// work of a switch and not of an absent value.
TEST_F(CFeaturePolyMagicWandTest, OnlyTheEnabledLimitsReachTheSelectionTable)
{
  // The five values all differ, so a limit stored under another's key fails the comparison at the
  // end of the loop.
  Prefs().SetDouble("PolygonMagicWand.MaxAbsoluteAngle") = 12.5;
  Prefs().SetDouble("PolygonMagicWand.MaxRelativeAngle") = 7.0;
  Prefs().SetDouble("PolygonMagicWand.SmoothMix") = 0.25;
  Prefs().SetInt("PolygonMagicWand.SmoothIterations") = 3;
  Prefs().SetInt("PolygonMagicWand.MinHoleSize") = 4;
  const struct {
    const char* name;
    bool absolute;
    bool relative;
    std::vector<std::string> keys;
  } cases[] = {
      {"both off", false, false, {}},
      {"deviation only", true, false, {"AbsoluteAngle", "SmoothMix", "SmoothIterations", "MinHoleSize"}},
      {"edge angle only", false, true, {"RelativeAngle", "SmoothMix", "SmoothIterations", "MinHoleSize"}},
      {"both", true, true, {"AbsoluteAngle", "RelativeAngle", "SmoothMix", "SmoothIterations", "MinHoleSize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs().SetBool("PolygonMagicWand.MaxAbsoluteAngleEnable") = c.absolute;
    Prefs().SetBool("PolygonMagicWand.MaxRelativeAngleEnable") = c.relative;
    // The wand's own switch has no say.
    Prefs().SetBool("PolygonMagicWand.Enable") = !c.absolute;
    // A fresh table for each case: keys added for an earlier one cannot be mistaken for this
    // one's.
    NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
    CFeaturePolyMagicWand::AddMagicWandParams(params);
    std::vector<std::string> keys;
    // With both switches off the table need not exist at all; the guard then leaves the list
    // empty, which is what that case expects.
    if (params.Exists("PolyArea"))
      for (const NJIX::CTable::CElem& key : params.GetTable("PolyArea").GetElems())
        keys.push_back(key.GetName());
    // Comparing the vectors checks the order of the keys as well as their presence.
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(CFeaturePolyMagicWand::SmoothingApplies(), c.absolute || c.relative);
    for (const JIXIDS field : {JIXID_POLY_MAGIC_WAND_SMOOTH_MIX_UI, JIXID_POLY_MAGIC_WAND_SMOOTH_ITERATIONS_UI,
                               JIXID_POLY_MAGIC_WAND_MIN_HOLE_SIZE_UI})
      EXPECT_EQ(Enabled(field), c.absolute || c.relative) << field;
    // Each angle field follows its own switch, while the three smoothing and hole fields above
    // need just one of the two.
    EXPECT_EQ(Enabled(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI), c.absolute);
    EXPECT_EQ(Enabled(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI), c.relative);
    // Only the case with both switches on holds all five keys, so the values are compared there.
    if (c.absolute && c.relative) {
      EXPECT_EQ(params.GetDouble("PolyArea.AbsoluteAngle"), 12.5);
      EXPECT_EQ(params.GetDouble("PolyArea.RelativeAngle"), 7.0);
      EXPECT_EQ(params.GetDouble("PolyArea.SmoothMix"), 0.25);
      EXPECT_EQ(params.GetInt("PolyArea.SmoothIterations"), 3);
      EXPECT_EQ(params.GetInt("PolyArea.MinHoleSize"), 4);
    }
  }
}

TEST_F(CFeaturePolyMagicWandTest, ControlsAreTheWandsPreferences)
{
  // A cast to a reference throws when the feature is no CFeatureWidget, which fails the test
  // before a limit is read.
  const auto& deviation = dynamic_cast<const CFeatureWidget&>(wand->GetFeat(JIXID_POLY_MAGIC_WAND_MAX_ABSOLUTE_ANGLE_UI));
  // The field accepts up to 180 although its slider ends at 45.
  EXPECT_EQ(deviation.maximum, 180.0);
  EXPECT_EQ(deviation.uiMaximum, 45.0);
  const auto& edge = dynamic_cast<const CFeatureWidget&>(wand->GetFeat(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_UI));
  EXPECT_EQ(edge.uiMaximum, 30.0);
  // The edge-angle switch says what it switches.
  EXPECT_NE(wand->GetFeat(JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI).GetHelp().find("edge angle"),
            std::string::npos);
  EXPECT_EQ(wand->GetChildrenOrder().size(), 7u);

  // A toggle writes its preference through the set command.
  CCommandEvent press;
  press.id = JIXID_POLY_MAGIC_WAND_MAX_RELATIVE_ANGLE_ENABLE_UI;
  press.integer = 1;
  wand->SetFeat(press.id).OnCommandEvent(press);
  // Draining runs the posted command, so the preference is read only after the change has gone
  // through.
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(Prefs().GetBool("PolygonMagicWand.MaxRelativeAngleEnable"));
}

TEST_F(CFeaturePolyMagicWandTest, TheWandSpreadsWhileTheNormalsStayWithinTheDeviation)
{
  apptest::LoadFaces(h.app.GetLib(), BentStrip());
  const auto selectedPolygons = [&] {
    std::vector<unsigned> ids;
    std::as_const(h.app.GetLib()).GetMultiMesh().GetActivePrimitiveIDs(ids, NJIX::PRIMTYPE_POLY, NJIX::IWS_VISIBLE,
                                                                       false);
    return ids;
  };
  const auto wandFromFirstQuad = [&] {
    NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
    // The seed is given as triangle 0, which belongs to the first quad, while the result is read
    // back as polygon IDs.
    params.SetPrimType(NJIX::PRIMTYPE_TRI);
    params.Enable(NJIX::T_SELECT_SELECT);
    // Each run starts from an empty selection; otherwise polygons left by an earlier run could
    // hide a spread that stops too soon.
    params.Enable(NJIX::T_SELECT_RESET_BEFORE);
    params.Enable(NJIX::T_SELECT_LIST);
    params.Add("IDs", NJIX::CRef(std::vector<int>{0}));
    CFeaturePolyMagicWand::AddMagicWandParams(params);
    h.app.PostCommand(JIXID_CMD_SELECT, params, false);
    // A failed assertion returns from this lambda only; the test itself goes on to its next
    // expectation.
    ASSERT_TRUE(h.Drain());
  };

  // Limits off: the click's polygon only.
  wandFromFirstQuad();
  // No switch has been set yet, so this run depends on both angle limits being off by default.
  EXPECT_EQ(selectedPolygons(), (std::vector<unsigned>{0}));

  Prefs().SetBool("PolygonMagicWand.MaxAbsoluteAngleEnable") = true;
  Prefs().SetDouble("PolygonMagicWand.MaxAbsoluteAngle") = 20.0;
  wandFromFirstQuad();
  // The flat quads deviate by 0 degrees from the first and the climbing ones by 45, so a limit of
  // 20 stops the spread at the bend between quads 2 and 3.
  EXPECT_EQ(selectedPolygons(), (std::vector<unsigned>{0, 1, 2}));

  // 50 degrees of deviation take in the climbing quads too.
  Prefs().SetDouble("PolygonMagicWand.MaxAbsoluteAngle") = 50.0;
  wandFromFirstQuad();
  EXPECT_EQ(selectedPolygons(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
}
