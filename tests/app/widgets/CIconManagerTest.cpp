// The icon mosaic and the other pictures drawn at build time beside the program.
#include "app/gui/WxAppTools.h"
#include "app/widgets/CIconManager.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  const wxBitmap cell = icons.GetIcon(1, 2);
  ASSERT_TRUE(cell.IsOk());
  EXPECT_EQ(cell.GetWidth(), 32);
  EXPECT_EQ(cell.GetHeight(), 32);
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{{2, 0}, {0, 3}, {-1, 0}, {0, -1}})
    EXPECT_FALSE(icons.GetIcon(column, row).IsOk()) << column << "," << row;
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
}

}
