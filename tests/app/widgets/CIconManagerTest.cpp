// The icon mosaic and the other pictures drawn at build time beside the program.
#include "app/gui/WxAppTools.h"
#include "app/widgets/CIconManager.h"
#include "lib/core/CEx.h"
#include "tests/app/widgets/MosaicFixtures.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kAppDir = std::string(TALVO_APP_DIR) + "/";

class CIconManagerTest : public ::testing::Test {
protected:
  CIconManagerTest()
  {
    std::string pattern = (fs::temp_directory_path() / "talvo-icons-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
  }
  ~CIconManagerTest() override
  {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  std::string File(const std::string& name) const { return (m_folder / name).string(); }
  std::string Picture(const std::string& name, int width, int height) const
  {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 100, 50);
    EXPECT_TRUE(image.SaveFile(File(name), wxBITMAP_TYPE_PNG));
    return File(name);
  }

  fs::path m_folder;
};

TEST_F(CIconManagerTest, AnUnusableMosaicIsRefusedAndTheLoadedOneStays)
{
  CIconManager icons;
  icons.LoadImage(Picture("good.png", 64, 96));
  ASSERT_EQ(icons.GetColumnCount(), 2);
  ASSERT_EQ(icons.GetRowCount(), 3);
  std::ofstream(File("text.png")) << "not a picture";
  const std::vector<std::string> refused = {File("missing.png"), File("text.png"), Picture("small.png", 31, 64),
                                            File("")};
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    try {
      icons.LoadImage(wxString::FromUTF8(path));
      ADD_FAILURE() << "loaded";
    } catch (const NJIX::CEx& error) {
      EXPECT_EQ(error.Msg(), "Failed to load icon mosaic file");
    }
    EXPECT_EQ(icons.GetColumnCount(), 2);
  }
}

TEST_F(CIconManagerTest, CellsAreCutFromTheMosaicAndNothingOutsideIt)
{
  CIconManager icons;
  icons.LoadImage(Picture("good.png", 64, 96));
  const wxImage cell = icons.GetIconImage(2, 1, false, false, CIconManager::SUBPART_WHOLE);
  ASSERT_TRUE(cell.IsOk());
  EXPECT_EQ(cell.GetWidth(), 32);
  EXPECT_EQ(cell.GetHeight(), 32);
  // Outside the mosaic, and the default cell (row 9, column 5) that this small one lacks.
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{{2, 0}, {0, 3}, {-1, 0}, {0, -1}})
    EXPECT_FALSE(icons.GetIconImage(row, column, false, false, CIconManager::SUBPART_WHOLE).IsOk())
        << column << "," << row;
}

TEST_F(CIconManagerTest, ThePicturesBesideTheProgramDecode)
{
  struct CCase {
    const char* name;
    unsigned width;
    unsigned height;
  };
  for (const CCase& c : {CCase{"AllIcons.png", 512, 512}, CCase{"logo512x512.png", 512, 512},
                         CCase{"numberedGrid.jpg", 1024, 1024}}) {
    SCOPED_TRACE(c.name);
    CTextureImage image;
    ASSERT_TRUE(AppTools::DecodeImage(kAppDir + c.name, image));
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    // Drawn, not blank: several colours.
    std::vector<bool> seen(1u << 15);
    std::size_t colours = 0;
    const std::vector<unsigned char>& data = image.GetData();
    for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
      const unsigned key = (data[i] >> 3) << 10 | (data[i + 1] >> 3) << 5 | (data[i + 2] >> 3);
      if (!seen[key]) {
        seen[key] = true;
        ++colours;
      }
    }
    EXPECT_GT(colours, 3u);
  }
  CIconManager icons;
  icons.LoadImage(wxString::FromUTF8(kAppDir + "AllIcons.png"));
  EXPECT_EQ(icons.GetColumnCount(), 16);
  // The default cell is drawn: not empty.
  const wxImage fallback = icons.GetIconImage(-1, -1, false, false, CIconManager::SUBPART_WHOLE);
  ASSERT_TRUE(fallback.IsOk());
  bool drawn = false;
  for (int y = 0; y < 32 && !drawn; ++y)
    for (int x = 0; x < 32 && !drawn; ++x)
      drawn = !fallback.HasAlpha() || fallback.GetAlpha(x, y) > 0;
  EXPECT_TRUE(drawn);
}

// The density pick buttons of the layout and packing panels show the top-left quarter of their
// cell (row 8, column 13): it holds the pipette, not the corner of a filler glyph that read as a
// stray mark beside the density field.
TEST_F(CIconManagerTest, ThePickDensityQuarterHoldsItsPictogram)
{
  CIconManager icons;
  icons.LoadImage(wxString::FromUTF8(kAppDir + "AllIcons.png"));
  const wxImage quarter = icons.GetIconImage(8, 13, false, false, CIconManager::SUBPART_TOP_LEFT);
  ASSERT_TRUE(quarter.IsOk());
  ASSERT_TRUE(quarter.HasAlpha());
  int inked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      inked += quarter.GetAlpha(x, y) > 128;
  EXPECT_GT(inked, 40) << "of 256 pixels";
}

// Buttons whose cells once held only the fillers of unused cells show tool pictograms: a filler is
// one hue of the wheel, whose channels stay within 90 to 240, so it never holds the tools' orange.
TEST_F(CIconManagerTest, TheCellsOfTheStackMosaicAndViewButtonsHoldPictograms)
{
  CIconManager icons;
  icons.LoadImage(wxString::FromUTF8(kAppDir + "AllIcons.png"));
  struct CCase {
    const char* name;
    int row, column;
  };
  for (const CCase& c : {CCase{"Stack Similar", 10, 10}, CCase{"Stack Selected", 9, 10},
                         CCase{"Stack Overlapped", 9, 11}, CCase{"Auto Select Mosaic", 5, 9},
                         CCase{"Viewport Texture Decal", 11, 2}, CCase{"Viewport Lighting", 1, 8},
                         CCase{"Viewport Checkerboard", 1, 7}}) {
    SCOPED_TRACE(c.name);
    const wxImage cell = icons.GetIconImage(c.row, c.column, false, false, CIconManager::SUBPART_WHOLE);
    ASSERT_TRUE(cell.IsOk());
    ASSERT_TRUE(cell.HasAlpha());
    int inked = 0, orange = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        if (cell.GetAlpha(x, y) < 255)
          continue;
        ++inked;
        orange += cell.GetRed(x, y) == 255 && cell.GetGreen(x, y) == 110 && cell.GetBlue(x, y) == 40;
      }
    EXPECT_GT(inked, 100) << "of 1024 pixels";
    EXPECT_GT(orange, 10);
  }
  // The wireframe and faces-with-wire modes draw light wire, which no filler holds either.
  for (const int column : {5, 6}) {
    SCOPED_TRACE(column);
    const wxImage cell = icons.GetIconImage(1, column, false, false, CIconManager::SUBPART_WHOLE);
    ASSERT_TRUE(cell.IsOk());
    int wire = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        wire += cell.GetAlpha(x, y) == 255 && cell.GetRed(x, y) == 215 && cell.GetGreen(x, y) == 215 &&
                cell.GetBlue(x, y) == 215;
    EXPECT_GT(wire, 60);
  }
}

TEST(CResourcesTest, TheManualLiesBesideTheProgram)
{
  for (const char* name : {"doc/index.html", "doc/howto.html", "doc/issues.html"}) {
    std::ifstream page(kAppDir + name);
    ASSERT_TRUE(page) << name;
  }
  std::ifstream page(kAppDir + "doc/index.html");
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  // Registered commands and controls with their scripting names and hotkeys.
  EXPECT_NE(html.find("<td>JixLoad</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>Ctrl-Q</td><td>JixidQuitUi</td>"), std::string::npos);
}

TEST_F(CIconManagerTest, PiecesOfCellsAreCutByPixel)
{
  using widgettest::CellColour;
  using widgettest::PixelOf;
  ASSERT_TRUE(widgettest::SaveMosaic(File("mosaic.png")));
  CIconManager icons;
  icons.LoadImage(wxString::FromUTF8(File("mosaic.png")));
  // Each case: the cell asked for, the cell expected (the default for -1), the part, the size and
  // the quarter seen at a probe point.
  struct CProbe {
    int x, y, quarter;
  };
  struct CCase {
    const char* name;
    int row, column, expectedRow, expectedColumn;
    CIconManager::ICON_SUBPARTS part;
    int size;
    std::vector<CProbe> probes;
  };
  const std::vector<CProbe> whole = {{4, 4, 0}, {27, 4, 1}, {4, 27, 2}, {27, 27, 3}};
  const std::vector<CCase> cases = {
      {"whole cell", 1, 2, 1, 2, CIconManager::SUBPART_WHOLE, 32, whole},
      {"scaled down", 3, 7, 3, 7, CIconManager::SUBPART_WHOLE_SMALL, 16, {{2, 2, 0}, {13, 2, 1}, {2, 13, 2}, {13, 13, 3}}},
      {"top left", 1, 2, 1, 2, CIconManager::SUBPART_TOP_LEFT, 16, {{0, 0, 0}, {15, 15, 0}}},
      // The top-right quarter of (row 1, column 2) is the square at x = 80, y = 32.
      {"top right", 1, 2, 1, 2, CIconManager::SUBPART_TOP_RIGHT, 16, {{0, 0, 1}, {15, 15, 1}}},
      {"bottom left", 4, 0, 4, 0, CIconManager::SUBPART_BOTTOM_LEFT, 16, {{0, 0, 2}, {15, 15, 2}}},
      {"bottom right", 10, 11, 10, 11, CIconManager::SUBPART_BOTTOM_RIGHT, 16, {{0, 0, 3}, {15, 15, 3}}},
      {"row -1", -1, 4, 9, 5, CIconManager::SUBPART_WHOLE, 32, whole},
      {"column -1", 3, -1, 9, 5, CIconManager::SUBPART_WHOLE, 32, whole},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const wxImage icon = icons.GetIconImage(c.row, c.column, false, false, c.part);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), c.size);
    EXPECT_EQ(icon.GetHeight(), c.size);
    EXPECT_EQ(wxSize(c.size, c.size), CIconManager::GetSize(c.part));
    for (const CProbe& probe : c.probes)
      EXPECT_EQ(PixelOf(icon, probe.x, probe.y), CellColour(c.expectedRow, c.expectedColumn, probe.quarter))
          << probe.x << "," << probe.y;
  }
  EXPECT_EQ(CIconManager::GetSize(static_cast<CIconManager::ICON_SUBPARTS>(9)), wxSize(32, 32));

  // Grey: equal channels, at the luminance of the colour.
  const wxImage grey = icons.GetIconImage(1, 2, true, false, CIconManager::SUBPART_TOP_LEFT);
  const wxColour source = CellColour(1, 2, 0);
  const wxColour seen = PixelOf(grey, 8, 8);
  EXPECT_EQ(seen.Red(), seen.Green());
  EXPECT_EQ(seen.Green(), seen.Blue());
  EXPECT_NEAR(seen.Red(), 0.299 * source.Red() + 0.587 * source.Green() + 0.114 * source.Blue(), 1.5);

  // Highlighted: 32 x 32 even for a quarter, the hue turned half round (the colour's complement on
  // the wheel keeps its lightness: max + min of the channels is unchanged), enlarged about the centre.
  for (const auto part : {CIconManager::SUBPART_WHOLE, CIconManager::SUBPART_BOTTOM_RIGHT}) {
    const wxImage lit = icons.GetIconImage(5, 3, false, true, part);
    ASSERT_EQ(lit.GetWidth(), 32);
    const wxColour before = CellColour(5, 3, 3);
    const wxColour after = PixelOf(lit, 28, 28);
    EXPECT_NE(after, before);
    const auto lightness = [](const wxColour& c) {
      return std::max({c.Red(), c.Green(), c.Blue()}) + std::min({c.Red(), c.Green(), c.Blue()});
    };
    EXPECT_NEAR(lightness(after), lightness(before), 3);
    // The red and blue order flips: blue was the largest channel, it is the smallest now.
    EXPECT_LT(after.Blue(), after.Red());
  }
  // Highlighted and shrunk: 16 x 16.
  EXPECT_EQ(icons.GetIconImage(5, 3, false, true, CIconManager::SUBPART_WHOLE_SMALL).GetWidth(), 16);
}

TEST(CIconManagerStateTest, NothingIsCutBeforeAMosaicIsLoaded)
{
  const CIconManager icons;
  try {
    icons.GetIconImage(0, 0, false, false, CIconManager::SUBPART_WHOLE);
    ADD_FAILURE() << "an icon without a mosaic";
  } catch (const NJIX::CEx& error) {
    EXPECT_EQ(error.Msg(), "Icon mosaic file is not loaded yet");
  }
}

}
