/*
 * Checks image decoding and colour conversion against small files and values worked out by hand.
 * The fixture gives each of its tests a temporary folder, where pictures are written, decoded into
 * a CTextureImage and compared pixel by pixel. The program has its own main because the toolkit
 * must be running and its image handlers registered before a test saves or decodes.
 */
#include "app/gui/WxAppTools.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A private folder for the pictures of one test.
class WxAppToolsTest : public ::testing::Test {
protected:
  WxAppToolsTest()
  {
    // mkdtemp writes the final name over the six X's, so it needs a writable string and not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-images-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
  }
  ~WxAppToolsTest() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string File(const std::string& name) const { return (m_folder / name).string(); }

  std::filesystem::path m_folder;
};

TEST_F(WxAppToolsTest, DecodesEveryRegisteredFormatWhateverTheExtension)
{
  // Row y is red 50 y: rows must come out top first, as stored.
  wxImage picture(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      picture.SetRGB(x, y, static_cast<unsigned char>(50 * y), static_cast<unsigned char>(10 * x), 7);
  struct Case {
    std::string name;
    wxBitmapType type;
  };
  const Case cases[] = {
      {"pic.png", wxBITMAP_TYPE_PNG},   {"pic.tif", wxBITMAP_TYPE_TIFF}, {"pic.TIF", wxBITMAP_TYPE_TIFF},
      {"pic.tiff", wxBITMAP_TYPE_TIFF}, {"pic.bmp", wxBITMAP_TYPE_BMP},
      // The content decides, not the name.
      {"png-named.jpg", wxBITMAP_TYPE_PNG},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(picture.SaveFile(File(c.name), c.type)) << c.name;
    CTextureImage image;
    ASSERT_TRUE(AppTools::DecodeImage(File(c.name), image)) << c.name;
    ASSERT_EQ(image.GetWidth(), 4u);
    ASSERT_EQ(image.GetHeight(), 3u);
    // Red at row 2 is 50 * 2 = 100 and green at column 3 is 10 * 3 = 30; with the rows flipped,
    // the first check would read red 0.
    EXPECT_EQ(image.Pixel(0, 2)[0], 100) << c.name;
    EXPECT_EQ(image.Pixel(3, 0)[1], 30) << c.name;
  }
}

TEST_F(WxAppToolsTest, RefusesWhatDoesNotDecode)
{
  {
    std::FILE* text = std::fopen(File("notes.png").c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fputs("no picture here", text);
    std::fclose(text);
  }
  // Has a size of its own going in, so a refused decode that cleared or resized it would show.
  CTextureImage image(2, 2);
  EXPECT_FALSE(AppTools::DecodeImage(File("notes.png"), image));
  EXPECT_FALSE(AppTools::DecodeImage(File("missing.png"), image));
  EXPECT_EQ(image.GetWidth(), 2u); // untouched
}

TEST(WxAppTools, ColoursMatchTheCore)
{
  // Half of 255 is 127.5, and both helpers drop the fraction: 127, not 128.
  EXPECT_EQ(AppTools::Vector3DTowxColour({1.0, 0.5, 0.0}), wxColour(255, 127, 0, 255));
  EXPECT_EQ(AppTools::Mix(wxColour(0, 0, 0), wxColour(255, 255, 255), 0.5f), wxColour(127, 127, 127, 255));
}

}

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  wxInitializer toolkit(argc, argv);
  if (!toolkit.IsOk())
    return EXIT_FAILURE;
  wxInitAllImageHandlers();
  return RUN_ALL_TESTS();
}
