// The texture multiplier panel without a window: the ratio rules, and the panel over the real set
// command (its fields and radios pressed through their widgets).
#include "app/panels/CFeatureTextureMultiplier.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "lib/core/CEx.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CPanel = CFeatureTextureMultiplier;

void ExpectVector(const NJIX::CVector3& got, const NJIX::CVector3& want)
{
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(CFeatureTextureMultiplierRules, ComputeTilingFollowsTheRatioMode)
{
  struct SCase {
    const char* name;
    CPanel::SRatioInputs in;
    double u, v;
    bool uChanged;
    NJIX::CVector3 expected;
  };
  const auto inputs = [](const char* mode, NJIX::CVector3 current = {1, 1, 1}, double tileU = 1, double tileV = 1,
                         int texture = 0, int width = 0, int height = 0) {
    CPanel::SRatioInputs in;
    in.mode = mode;
    in.current = current;
    in.tileU = tileU;
    in.tileV = tileV;
    in.textureID = texture;
    in.pixelWidth = width;
    in.pixelHeight = height;
    return in;
  };
  const std::vector<SCase> cases = {
      {"1:1, U changed to 4", inputs("1:1"), 4, 7, true, {4, 4, 1}},
      {"1:1, a V change is overridden by U", inputs("1:1", {2, 2, 1}), 2, 9, false, {2, 2, 1}},
      {"Link (2, 1), U changed to 4", inputs("Link", {2, 1, 1}), 4, 1, true, {4, 2, 1}},
      {"Link (2, 1), V changed to 3", inputs("Link", {2, 1, 1}), 2, 3, false, {6, 3, 1}},
      {"Link with a V of 0: the ratio against 1", inputs("Link", {2, 0, 1}), 4, 0, true, {4, 2, 1}},
      {"Link with a U of 0: a ratio of 0 counts as 1", inputs("Link", {0, 3, 1}), 5, 3, true, {5, 5, 1}},
      {"Free", inputs("Free", {2, 1, 1}), 3, 7, true, {3, 7, 1}},
      {"Pic, 2048 x 1024 picture on a square tile", inputs("Pic", {1, 1, 1}, 1, 1, 2, 2048, 1024), 3, 1, true,
       {3, 6, 1}},
      {"Pic with the checkerboard: the tile's ratio", inputs("Pic", {1, 1, 1}, 2, 1, 0, 2048, 1024), 3, 1, true,
       {3, 1.5, 1}},
      {"Pic with the grid texture", inputs("Pic", {1, 1, 1}, 1, 1, 1, 2048, 1024), 3, 1, true, {3, 3, 1}},
      {"Pic with a picture of no height", inputs("Pic", {1, 1, 1}, 1, 2, 2, 2048, 0), 3, 1, true, {3, 6, 1}},
      {"an unknown mode", inputs("Twice", {5, 5, 1}), 3, 3, true, {1, 1, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVector(CPanel::ComputeTiling(c.in, c.u, c.v, c.uChanged), c.expected);
  }
}

// The panel registered under the application, over the real commands.
class CFeatureTextureMultiplierTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = &static_cast<CPanel&>(h.app.RegCustom(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI,
                                                  NJixIds::MacroName(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI),
                                                  std::make_unique<CPanel>()));
  }
  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  void Set(const std::string& path, NJIX::CRef value)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef(path));
    params.Add("Value", std::move(value));
    Run(JIXID_CMD_SET, params);
  }
  // A field changed to `value`, as its control reports it.
  void Spin(JIXIDS field, double value)
  {
    CCommandEvent event;
    event.id = field;
    event.real = value;
    panel->SetFeat(field).OnSpinDoubleEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  // A ratio-mode radio pressed.
  void Press(JIXIDS radio)
  {
    CCommandEvent event;
    event.id = radio;
    event.integer = 1;
    panel->SetFeat(radio).OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  NJIX::CVector3 Tiling() { return h.app.GetLib().GetVector3D("Mesh.RootGroup.TopoStable.Tiling"); }
  std::string Mode() { return h.app.GetLib().GetString("Mesh.RootGroup.TopoStable.TileRatioMode"); }
  bool VEnabled() { return CFeature::ReadCondition(panel->GetFeat(JIXID_TEXTURE_MULTIPLIER_V_UI).GetEnableCondition()); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CPanel* panel = nullptr;
};

}

TEST_F(CFeatureTextureMultiplierTest, AFieldChangeWritesTheModesFactorsAsOneUndoableStep)
{
  ExpectVector(Tiling(), {1, 1, 1});
  ASSERT_NO_FATAL_FAILURE(Spin(JIXID_TEXTURE_MULTIPLIER_U_UI, 4));
  ExpectVector(Tiling(), {4, 4, 1});
  // The copy the views read follows after the refresh.
  ExpectVector(panel->GetVector3D("Tiling"), {4, 4, 1});
  ExpectVector(CPanel::GetTextureTiling(true), {4, 4, 1});
  ExpectVector(CPanel::GetTextureTiling(false), {4, 4, 1});
  // In 1:1 a change of V is overridden by U.
  ASSERT_NO_FATAL_FAILURE(Spin(JIXID_TEXTURE_MULTIPLIER_V_UI, 9));
  ExpectVector(Tiling(), {4, 4, 1});

  // Link keeps the ratio of (2, 1).
  Set(CPanel::kTilingPath, NJIX::CRef(NJIX::CVector3(2, 1, 1)));
  ASSERT_NO_FATAL_FAILURE(Press(JIXID_TEXTURE_FACTOR_U_V_LINKED_ENABLE_UI));
  EXPECT_EQ(Mode(), "Link");
  ExpectVector(Tiling(), {2, 1, 1});
  ASSERT_NO_FATAL_FAILURE(Spin(JIXID_TEXTURE_MULTIPLIER_U_UI, 4));
  ExpectVector(Tiling(), {4, 2, 1});
  ASSERT_NO_FATAL_FAILURE(Spin(JIXID_TEXTURE_MULTIPLIER_V_UI, 3));
  ExpectVector(Tiling(), {6, 3, 1});

  // One undo takes one factor change back.
  Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  ExpectVector(Tiling(), {4, 2, 1});
  ExpectVector(panel->GetVector3D("Tiling"), {4, 2, 1});
}

TEST_F(CFeatureTextureMultiplierTest, RatioModeButtonsApplyTheirRuleAtOnce)
{
  Set(CPanel::kTilingPath, NJIX::CRef(NJIX::CVector3(3, 5, 1)));
  ASSERT_NO_FATAL_FAILURE(Press(JIXID_TEXTURE_FACTOR_U_V_FREE_RATIO_ENABLE_UI));
  EXPECT_EQ(Mode(), "Free");
  ExpectVector(Tiling(), {3, 5, 1});
  EXPECT_TRUE(VEnabled());
  ASSERT_NO_FATAL_FAILURE(Press(JIXID_TEXTURE_FACTOR_U_V_1_1_ENABLE_UI));
  EXPECT_EQ(Mode(), "1:1");
  ExpectVector(Tiling(), {3, 3, 1});
  EXPECT_FALSE(VEnabled());

  // Pic with a 2048 x 1024 picture shown: V is twice U on a square tile.
  Set("Vars.Viewport.TextureID", NJIX::CRef(2));
  Set("Vars.UserTexture.PixelWidth", NJIX::CRef(2048));
  Set("Vars.UserTexture.PixelHeight", NJIX::CRef(1024));
  const NJIX::CBox3D tile = h.app.GetLib().GetBox3D("Mesh.RootGroup.TopoStable.Box");
  ASSERT_GT(tile.GetXDim(), 0.0);
  ASSERT_NO_FATAL_FAILURE(Press(JIXID_TEXTURE_FACTOR_U_V_CUSTOM_TEX_RATIO_ENABLE_UI));
  EXPECT_EQ(Mode(), "Pic");
  ExpectVector(Tiling(), {3, 3 * 2 * tile.GetYDim() / tile.GetXDim(), 1});
  EXPECT_FALSE(VEnabled());
}

TEST_F(CFeatureTextureMultiplierTest, TheVFieldFollowsAModeSetOutsideThePanel)
{
  // A mode set by a script (or loaded with a mesh) enables the V field as its button would.
  EXPECT_FALSE(VEnabled());
  Set(CPanel::kRatioModePath, NJIX::CRef(std::string("Link")));
  EXPECT_TRUE(VEnabled());
  Set(CPanel::kRatioModePath, NJIX::CRef(std::string("Pic")));
  EXPECT_FALSE(VEnabled());
  Set(CPanel::kRatioModePath, NJIX::CRef(std::string("Free")));
  EXPECT_TRUE(VEnabled());
  EXPECT_EQ(panel->GetString("TileRatioMode"), "Free");
}

TEST_F(CFeatureTextureMultiplierTest, TheFieldsOnlyShowTheFactors)
{
  // No binder writes the fields: a field change reaches the library only through the panel's rule.
  for (const JIXIDS field : {JIXID_TEXTURE_MULTIPLIER_U_UI, JIXID_TEXTURE_MULTIPLIER_V_UI}) {
    EXPECT_FALSE(panel->GetFeat(field).GetUIToDataBinder()) << field;
    EXPECT_TRUE(panel->GetFeat(field).GetValueBinder()) << field;
  }
  // A mode that is not text is refused as the value tree's type error.
  h.app.GetLib().GetMultiMesh().Set("RootGroup.TopoStable").Remove("TileRatioMode");
  h.app.GetLib().GetMultiMesh().Set("RootGroup.TopoStable").Add("TileRatioMode", NJIX::CRef(3));
  EXPECT_THROW(panel->ComputeTiling(1, 1, true), NJIX::CEx);
}
