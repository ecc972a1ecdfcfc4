// A panel's "?" button: the help page of the panel and its controls, escaped, with the controls'
// icons beside it, in a private folder; the browser launch goes to the test port.
#include "app/widgets/NWxFeatureHelp.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CIconManager.h"
#include "app/widgets/CJIXButton.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/widgets/MosaicFixtures.h"
#include "tests/app/widgets/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <wx/tooltip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class NWxFeatureHelpTest : public widgettest::CControlTest {
protected:
  // A member, so the temporary home exists before the test body builds its harness and outlasts
  // it; the test later requires its folder to be empty.
  apptest::CTempHome home;
};

// Reads in binary mode so line ends reach the comparison unchanged; a file that cannot be opened
// gives an empty string.
std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(NWxFeatureHelpTest, TheHelpButtonOpensAnEscapedPageWithTheControlsIcons)
{
  apptest::CAppHarness h;
  const fs::path mosaic = home.Folder() / "mosaic.png";
  ASSERT_TRUE(widgettest::SaveMosaic(mosaic.string()));
  CIconManager icons;
  icons.LoadImage(wxString::FromUTF8(mosaic.string()));
  h.app.SetHelpPictureSaver(NWxFeatureHelp::PictureSaver(icons));
  // The mosaic goes before any press, so the picture must come from what the icon manager already
  // loaded, and the later check for an empty home folder can hold.
  fs::remove(mosaic);

  CFeature& feature = h.app.RegCustom(JIXIDS(9001), "JIXID_CUSTOM_PACK_UI", std::make_unique<CFeature>());
  feature.SetLabel("Pack <fast> & tidy");
  feature.SetHelp("Packs islands\ninto tiles");
  CFeatureWidget& go = feature.RegButton(JIXIDS(9002), "JIXID_PACK_GO_UI", "Go", "Ctrl-P", "Starts <now>", 2, 1);
  go.iconSubPart = CIconManager::SUBPART_BOTTOM_RIGHT;
  // With no hotkey and -1 for both icon positions, this control's block below has neither a
  // shortcut note nor an img tag.
  feature.RegToggle(JIXIDS(9003), "JIXID_PACK_ROTATE_UI", "Rotate", "", "Turns islands", -1, -1);

  CJIXButton* button = NWxFeatureHelp::CreateHelpButton(feature, panel);
  EXPECT_EQ(button->GetId(), NWxFeatureHelp::kHelpButtonId);
  EXPECT_EQ(button->GetLabelText(), "?");
  ASSERT_NE(button->GetToolTip(), nullptr);
  // The tooltip is plain text, so the markup characters stay as they are here, while the page must
  // escape them.
  EXPECT_EQ(button->GetToolTip()->GetTip(), "Pack <fast> & tidy\n Packs islands\ninto tiles");
  ASSERT_FALSE(feature.CreatedWindows().empty());
  EXPECT_EQ(feature.CreatedWindows().back().window, button);

  const auto press = [&] {
    const std::size_t before = h.port.Events().size();
    Mouse(button, wxEVT_LEFT_DOWN);
    Mouse(button, wxEVT_LEFT_UP);
    EXPECT_EQ(h.port.Events().size(), before + 1);
    const std::string opened = h.port.Events().empty() ? "" : h.port.Events().back();
    const std::string prefix = "Browse file://";
    EXPECT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    // EXPECT does not stop the lambda, so the offset is capped at the string's length; substr
    // would throw on a shorter string.
    return fs::path(opened.substr(std::min(opened.size(), prefix.size())));
  };
  const fs::path page = press();
  ASSERT_TRUE(fs::exists(page));
  EXPECT_EQ(page.filename(), "TalvoUVHelpTmp.htm");
  // Nothing lands in HOME.
  EXPECT_TRUE(fs::is_empty(home.Folder()));
  EXPECT_NE(page.parent_path().parent_path(), home.Folder());

  const std::string html = ReadAll(page);
  // Each block is searched for on its own, so the test fixes the text inside a block but not the
  // order of the blocks.
  const char* const blocks[] = {
      "<head>\n<style>\n",
      "</style>\n</head>\n<body>\n<div id=\"container\">\n<div class=\"feature\">    \n",
      "<h1>Pack &lt;fast&gt; &amp; tidy</h1><p>Packs islands<br>into tiles</p>\n",
      "<div class=\"subFeature\">    \n<img src=\"feat_JixidPackGoUi_9002.png\">\n"
      "<h2>Go</h2><p>Starts &lt;now&gt; (Shortcut : Ctrl-P)</p>\n</div>    \n",
      "<div class=\"subFeature\">    \n<h3>Toggle</h3><h2>Rotate</h2><p>Turns islands</p>\n</div>    \n",
      "</div>    \n</div>\n</body>\n",
  };
  for (const char* block : blocks)
    EXPECT_NE(html.find(block), std::string::npos) << block;
  EXPECT_EQ(html.find("<fast>"), std::string::npos);

  // The picture is the button's cell and quarter of the mosaic.
  const fs::path picture = page.parent_path() / "feat_JixidPackGoUi_9002.png";
  wxImage saved;
  ASSERT_TRUE(saved.LoadFile(wxString::FromUTF8(picture.string()), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(saved.GetSize(), wxSize(16, 16));
  // The point (8, 8) lies inside the 16 by 16 picture, away from its edges.
  EXPECT_EQ(widgettest::At(saved, 8, 8), widgettest::CellColour(1, 2, 3));

  // A second press rewrites the same page.
  feature.SetLabel("Changed");
  // The path must match the first press, and the lambda again demands one new event, so the page
  // is written and opened anew under one name.
  EXPECT_EQ(press(), page);
  EXPECT_NE(ReadAll(page).find("<h1>Changed</h1>"), std::string::npos);
}

}
