// The grid drawn in a real UV view (Xvfb in CI): its lines counted along a row of tile (0, 0).
#include "tests/app/panels/TilingGridColourMapViewFixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

using panelview::Pixel;

class CFeatureGridViewTest : public panelview::CViewTest {
protected:
  // The lines crossing the row at v = 0.55, inside the tile, told from the background beside them.
  int LinesAcross()
  {
    const std::vector<Pixel> row = PaintedRow(0.55, 0.02, 0.98);
    // The background: the commonest colour of the row (lines are a few pixels of it).
    std::vector<int> levels;
    for (const Pixel& p : row)
      levels.push_back(panelview::Brightness(p));
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const int background = levels[levels.size() / 2];
    return Runs(row, [background](const Pixel& p) { return std::abs(panelview::Brightness(p) - background) > 12; });
  }
};

}

TEST_F(CFeatureGridViewTest, LinesAlongARowOfTheFirstTile)
{
  struct SCase {
    double subdivision;
    int lines;
  };
  // Ten cells: nine inner lines, none on the tile's border; 2.5 cells: lines at 0.4 and 0.8.
  for (const SCase& c : {SCase{10, 9}, SCase{2.5, 2}, SCase{1, 0}}) {
    SCOPED_TRACE(c.subdivision);
    Set("Prefs.Grid.SubdivU", NJIX::CRef(c.subdivision));
    Set("Prefs.Grid.SubdivV", NJIX::CRef(c.subdivision));
    EXPECT_EQ(LinesAcross(), c.lines);
  }
  // Hidden, then shown again through the panel's own toggle.
  Set("Prefs.Grid.SubdivU", NJIX::CRef(4.0));
  Set("Prefs.Grid.Visible", NJIX::CRef(false));
  EXPECT_EQ(LinesAcross(), 0);
  ASSERT_NO_FATAL_FAILURE(Press(*grid, JIXID_GRID_SHOW_ENABLE_UI));
  EXPECT_TRUE(h.app.GetPrefs().GetBool("Grid.Visible"));
  EXPECT_EQ(LinesAcross(), 3);
}
