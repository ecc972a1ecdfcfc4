// The texture factors on a real UV view and through the viewport's step keys (Xvfb in CI).
#include "tests/app/panels/TilingGridColourMapViewFixture.h"

#include "app/viewport/CFeatureViewport.h"

#include <cmath>

namespace {

using panelview::Pixel;

class CFeatureTextureMultiplierViewTest : public panelview::CViewTest {
protected:
  // The checkerboard cells crossed by the row at v = 0.53 of the tile, as light and dark runs.
  int CellsAcross()
  {
    const std::vector<Pixel> row = PaintedRow(0.53, 0.01, 0.99);
    int light = Runs(row, [](const Pixel& p) { return panelview::Brightness(p) > 3 * 90; });
    int dark = Runs(row, [](const Pixel& p) { return panelview::Brightness(p) <= 3 * 90; });
    return light + dark;
  }
  NJIX::CVector3 Tiling() { return h.app.GetLib().GetVector3D("Mesh.RootGroup.TopoStable.Tiling"); }
};

}

TEST_F(CFeatureTextureMultiplierViewTest, TheCheckerboardRepeatsAsOftenAsTheFactorSays)
{
  ASSERT_NO_FATAL_FAILURE(Load(viewtest::TriangleGrid(1)));
  Set("Vars.Viewport.ColorMapIDDisplayMode", NJIX::CRef(0));
  // Two cells across the picture, each 32 texels of a 64-texel square.
  ASSERT_TRUE(h.app.GenerateCheckTex(64, 1));
  canvas->Paint();
  canvas->SetTexture(CGLCanvas::TEX_CHECKERBOARD, true);
  canvas->textured = true;
  EXPECT_EQ(CellsAcross(), 2);
  CCommandEvent event;
  event.id = JIXID_TEXTURE_MULTIPLIER_U_UI;
  event.real = 4;
  multiplier->SetFeat(JIXID_TEXTURE_MULTIPLIER_U_UI).OnSpinDoubleEvent(event);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(Tiling(), NJIX::CVector3(4, 4, 1));
  // Four times the picture: eight cells.
  EXPECT_EQ(CellsAcross(), 8);
}

TEST_F(CFeatureTextureMultiplierViewTest, PageKeysStepTheFactorThroughThePanel)
{
  auto& viewport = static_cast<CFeatureViewport&>(h.app.RegCustom(
      JIXID_CUSTOM_CANVAS_3D, "JIXID_CUSTOM_CANVAS_3D", std::make_unique<CFeatureViewport>(nullptr, JIXID_CUSTOM_CANVAS_3D, true)));
  struct SCase {
    double from;
    bool up;
    double to;
  };
  // From 0 the factor leaves 0 upwards and stays there downwards.
  const SCase cases[] = {{1, true, 2},     {1, false, 0.9},  {10, true, 20}, {10, false, 9}, {1.5, true, 2.5},
                         {1.5, false, 1.4}, {0.1, false, 0.09}, {0, true, 0.1}, {0, false, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.up ? " PGUP" : " PGDN"));
    Set(CFeatureTextureMultiplier::kTilingPath, NJIX::CRef(NJIX::CVector3(c.from, c.from, 1)));
    const JIXIDS key = c.up ? JIXID_TEXTURE_MULTIPLIER_INCREASE_UI : JIXID_TEXTURE_MULTIPLIER_DECREASE_UI;
    ASSERT_EQ(viewport.GetFeat(key).GetHotkey(), c.up ? "PGUP" : "PGDN");
    ASSERT_NO_FATAL_FAILURE(Press(viewport, key));
    // In 1:1 both factors follow.
    EXPECT_NEAR(Tiling().x, c.to, 1e-12);
    EXPECT_NEAR(Tiling().y, c.to, 1e-12);
  }
}

TEST_F(CFeatureTextureMultiplierViewTest, TheWindowHoldsBothFieldsAndTheFourModes)
{
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Texture Multipliers");
  multiplier->CreateWindow(frame, JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
  frame->Show();
  for (const JIXIDS id : {JIXID_TEXTURE_MULTIPLIER_U_UI, JIXID_TEXTURE_MULTIPLIER_V_UI,
                          JIXID_TEXTURE_FACTOR_U_V_1_1_ENABLE_UI, JIXID_TEXTURE_FACTOR_U_V_LINKED_ENABLE_UI,
                          JIXID_TEXTURE_FACTOR_U_V_FREE_RATIO_ENABLE_UI, JIXID_TEXTURE_FACTOR_U_V_CUSTOM_TEX_RATIO_ENABLE_UI})
    EXPECT_EQ(multiplier->SetFeat(id).CreatedWindows().size(), 1u) << id;
  frame->Destroy();
  wxYield();
}
