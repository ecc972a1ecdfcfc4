// The map buttons of the main colour map panel on a real UV view (Xvfb in CI).
#include "tests/app/panels/TilingGridColourMapViewFixture.h"

#include <cstdlib>

namespace {

using panelview::Pixel;

// Two quads: the first as large in UV as in 3D, the second twice as large in UV.
const char* const kTwoScales = "v 0 0 0\nv 0.4 0 0\nv 0.4 0.4 0\nv 0 0.4 0\n"
                               "v 2 0 0\nv 2.2 0 0\nv 2.2 0.2 0\nv 2 0.2 0\n"
                               "vt 0.05 0.05 0\nvt 0.45 0.05 0\nvt 0.45 0.45 0\nvt 0.05 0.45 0\n"
                               "vt 0.55 0.55 0\nvt 0.95 0.55 0\nvt 0.95 0.95 0\nvt 0.55 0.95 0\n"
                               "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

bool Near(const Pixel& a, const Pixel& b, int tolerance)
{
  for (int c = 0; c < 3; ++c)
    if (std::abs(a[std::size_t(c)] - b[std::size_t(c)]) > tolerance)
      return false;
  return true;
}

std::string Text(const Pixel& p)
{
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

using CFeatureMainColorMapViewTest = panelview::CViewTest;

}

TEST_F(CFeatureMainColorMapViewTest, TheStretchMapTellsAStretchedIslandFromAnIsometricOne)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoScales));
  ASSERT_EQ(h.app.GetLib().GetMultiMesh().GetSubMeshsNB(), 2u);
  ASSERT_NO_FATAL_FAILURE(Press(*colorMap, JIXID_COLOR_MAP_ABS_STRETCH_UI));
  ASSERT_EQ(h.app.GetVars().GetInt("Viewport.ColorMapIDDisplayed"), 2);
  const Pixel isometric = PaintedAt(0.25, 0.25);
  const Pixel stretched = PaintedAt(0.75, 0.75);
  // Scale 1 is the neutral grey; twice as large leans to blue.
  EXPECT_TRUE(Near(isometric, {120, 120, 120}, 6)) << Text(isometric);
  EXPECT_FALSE(Near(isometric, stretched, 30)) << Text(isometric) << " " << Text(stretched);
  EXPECT_GT(stretched[2], stretched[0] + 60) << Text(stretched);

  // Normalised per island, both are uniform: both neutral.
  ASSERT_NO_FATAL_FAILURE(Press(*colorMap, JIXID_COLOR_MAP_STRETCH_UI));
  const Pixel first = PaintedAt(0.25, 0.25);
  const Pixel second = PaintedAt(0.75, 0.75);
  EXPECT_TRUE(Near(first, second, 6)) << Text(first) << " " << Text(second);
  // The legend names the map the views paint.
  std::string text;
  float low = 0, high = 0;
  std::function<AppTools::CColour(float)> colour;
  CFeatureMainColorMap::FillLegend(*h.app.GetData(), text, low, high, colour);
  EXPECT_EQ(text, "Stretch");
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 2.0f);
}
