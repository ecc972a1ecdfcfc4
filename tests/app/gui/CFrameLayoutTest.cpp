// The layout of the whole main window on the two screens it must fit: with every panel registered,
// each bar panel and each section under the UV view opened in turn, every shown control has a
// positive size and lies inside its visible parent, so that nothing is clipped by a bar or an edge.
#include "tests/app/gui/RunningApp.h"

#include "app/panels/CFeatureUVPanel.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXScrollBar.h"
#include "app/widgets/CJIXScrolled.h"
#include "app/widgets/CJIXToggleButton.h"
#include "app/gl/CGLCanvas.h"
#include "app/viewport/CFeatureViewport.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apptest::CRunningApp;
using apptest::HasDisplay;

std::string Describe(wxWindow* window)
{
  std::ostringstream text;
  text << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << " '" << window->GetName().utf8_string()
       << "' id " << window->GetId();
  if (!window->GetLabel().empty())
    text << " \"" << window->GetLabel().utf8_string() << "\"";
  const wxRect r = window->GetRect();
  text << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
  return text.str();
}

// A plain window or a blank label is a strut that holds a sizer open (a title's width, a bar's
// least height); it has no area on purpose. The status bar lies below the client area.
bool Strut(wxWindow* window)
{
  if (window->GetClassInfo() == wxCLASSINFO(wxWindow) || dynamic_cast<wxStatusBar*>(window) != nullptr)
    return true;
  return dynamic_cast<wxStaticText*>(window) != nullptr && window->GetLabel().Strip(wxString::both).empty();
}

// The shown controls below `window` that have no area, stick out of their parent's client area or
// are narrower than their own text. A scrolled container's content may be longer than the container
// along its axis (that is what its bar is for), never across it.
void Misplaced(wxWindow* window, const std::string& where, std::vector<std::string>& out)
{
  const wxSize area = window->GetClientSize();
  const auto* scrolled = dynamic_cast<CJIXScrolled*>(window);
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel() || Strut(child))
      continue;
    const wxRect r = child->GetRect();
    const bool content = scrolled != nullptr && child == scrolled->GetContent();
    const std::string in =
        " in " + Describe(window) + " client " + std::to_string(area.x) + "x" + std::to_string(area.y);
    if (r.width <= 0 || r.height <= 0) {
      std::string chain;
      for (wxWindow* up = window->GetParent(); up != nullptr && !up->IsTopLevel(); up = up->GetParent())
        chain += " < " + Describe(up);
      out.push_back(where + ": no area: " + Describe(child) + in + chain);
    } else if (content) {
      const int across = scrolled->IsVertical() ? r.width : r.height;
      if (across > (scrolled->IsVertical() ? area.x : area.y))
        out.push_back(where + ": wider than its scrolled bar: " + Describe(child) + in);
    } else if (r.x < 0 || r.y < 0 || r.GetRight() >= area.x || r.GetBottom() >= area.y) {
      out.push_back(where + ": outside: " + Describe(child) + in);
    } else if (const auto* button = dynamic_cast<CJIXButton*>(child);
               button != nullptr && !button->GetLabelText().empty() && r.width + 1 < child->GetBestSize().x) {
      out.push_back(where + ": text cut: " + Describe(child) + " needs " + std::to_string(child->GetBestSize().x) + in);
    }
    Misplaced(child, where, out);
  }
}

// The panels of the top bar that are not wholly inside the bar's visible width: a bar that must
// scroll to show a panel hides it from a user who does not know to scroll.
void OutsideTopBar(CFrame& frame, const std::string& where, std::vector<std::string>& out)
{
  CJIXScrolled* bar = frame.GetHorizontalBar();
  const int width = bar->GetClientSize().x;
  if (bar->GetBar()->GetThumbFraction() < 1)
    out.push_back(where + ": the top bar scrolls: content " + std::to_string(bar->GetContent()->GetSize().x) +
                  " wide in " + std::to_string(width));
  const int offset = bar->GetContent()->GetPosition().x;
  for (const auto& [id, panel] : frame.GetBarPanels()) {
    if (panel->GetParent() != bar->GetContent() || !panel->IsShown())
      continue;
    const wxRect r = panel->GetRect();
    if (r.x + offset < 0 || r.GetRight() + offset >= width)
      out.push_back(where + ": off the top bar: " + NJixIds::MacroName(id) + " " + Describe(panel) + " in " +
                    std::to_string(width));
  }
}

void PressToggle(CJIXToggleButton* toggle, bool on)
{
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, toggle->GetId());
  click.SetEventObject(toggle);
  click.SetInt(on ? 1 : 0);
  toggle->ProcessWindowEvent(click);
}

// The height of the UV view's drawing area.
int UVViewHeight(CRunningApp& run)
{
  auto* viewport = dynamic_cast<CFeatureViewport*>(run.App().FindFeatRecursive(JIXID_CUSTOM_CANVAS_UV));
  return viewport != nullptr && viewport->GetCanvas() != nullptr && viewport->GetCanvas()->IsShownOnScreen()
             ? viewport->GetCanvas()->GetClientSize().y
             : 0;
}

struct SLayout {
  // The UV view's height as started, and with each panel open by the panel's macro name.
  int uvAsStarted = 0;
  std::map<std::string, int> uvWithOpen;
};

// Every panel of the top bar is also checked to lie inside the bar without scrolling, but while a
// panel named in `mayScroll` is open.
SLayout CheckLayout(const wxSize& size, const std::string& shotName, const std::set<std::string>& mayScroll)
{
  SLayout layout;
  CRunningApp run({});
  EXPECT_TRUE(run.initialised);
  if (!run.initialised)
    return layout;
  CFrame& frame = run.Frame();
  auto* side = dynamic_cast<CFeatureUVPanel*>(run.App().FindFeatRecursive(JIXID_CUSTOM_UV_PANEL_UI));
  EXPECT_NE(side, nullptr);
  if (side == nullptr)
    return layout;
  struct CPanel {
    std::string name;
    CJIXPanel* panel;
  };
  std::vector<CPanel> panels;
  for (const auto& [id, panel] : frame.GetBarPanels())
    panels.push_back({NJixIds::MacroName(id), panel});
  for (const JIXIDS id : {JIXID_CUSTOM_TRANSFORM_UI, JIXID_CUSTOM_GRID_UI, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI,
                          JIXID_CUSTOM_MULTI_TILE_UI})
    if (CJIXPanel* section = side->GetSection(id))
      panels.push_back({NJixIds::MacroName(id), section});
  EXPECT_GE(panels.size(), 20u);

  frame.SetSize(0, 0, size.x, size.y);
  wxSize laidOut;
  std::vector<std::string> misplaced;
  std::set<std::string> opened;
  std::size_t next = 0;
  int rounds = 0;
  bool wasOpen = false;
  const bool done = run.Run([&] {
    if (!run.Ready())
      return false;
    ++rounds;
    if (rounds == 1) {
      frame.SetSize(0, 0, size.x, size.y);
      return false;
    }
    if (rounds < 6)
      return false;
    if (next == 0 && rounds == 6) {
      laidOut = frame.GetSize();
      layout.uvAsStarted = UVViewHeight(run);
      Misplaced(&frame, "as started", misplaced);
      OutsideTopBar(frame, "as started", misplaced);
      apptest::KeepPicture(frame, shotName);
    }
    // One panel at a time: open it, let the bars lay out, check the whole window, close it again.
    const std::size_t index = next / 2;
    if (index >= panels.size())
      return true;
    CJIXToggleButton* expand = panels[index].panel->GetExpandToggle();
    if (next % 2 == 0) {
      wasOpen = expand == nullptr || expand->value;
      if (expand != nullptr && !wasOpen)
        PressToggle(expand, true);
      ++next;
      rounds = 2;
      return false;
    }
    if (panels[index].panel->IsShownOnScreen())
      opened.insert(panels[index].name);
    layout.uvWithOpen[panels[index].name] = UVViewHeight(run);
    Misplaced(&frame, panels[index].name + " open", misplaced);
    if (mayScroll.count(panels[index].name) == 0)
      OutsideTopBar(frame, panels[index].name + " open", misplaced);
    if (expand != nullptr && !wasOpen)
      PressToggle(expand, false);
    ++next;
    rounds = 2;
    return false;
  }, std::chrono::seconds(200));
  EXPECT_TRUE(done);
  EXPECT_EQ(laidOut, size);
  EXPECT_GE(opened.size(), panels.size() / 2);
  std::string report;
  for (const std::string& line : misplaced)
    report += line + "\n";
  EXPECT_TRUE(misplaced.empty()) << misplaced.size() << " misplaced controls:\n" << report;
  return layout;
}

// The UV view keeps a usable share of the window's height as started and with the wide Packing
// Properties panel open (its own row or rows in the top bar).
void ExpectUVViewShare(const SLayout& layout, int windowHeight, double asStarted, double withPacking)
{
  std::string heights;
  for (const auto& [name, height] : layout.uvWithOpen)
    heights += "  " + name + " " + std::to_string(height) + "\n";
  EXPECT_GE(layout.uvAsStarted, asStarted * windowHeight) << heights;
  if (std::getenv("TALVO_LAYOUT_HEIGHTS") != nullptr)
    std::printf("UV view as started %d\n%s", layout.uvAsStarted, heights.c_str());
  ASSERT_EQ(layout.uvWithOpen.count("JIXID_CUSTOM_PACK_PROPERTIES_UI"), 1u);
  EXPECT_GE(layout.uvWithOpen.at("JIXID_CUSTOM_PACK_PROPERTIES_UI"), withPacking * windowHeight) << heights;
}

// On the smaller screen the top bar wraps too, so that every panel shows; with Packing Properties
// or Island Groups open its rows would leave the views less than they need, and it falls back to
// one scrolled row.
TEST(CFrameLayoutTest, EveryShownControlFitsItsParentAt1280By800)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const SLayout layout = CheckLayout(wxSize(1280, 800), "layout-1280x800",
                                     {"JIXID_CUSTOM_PACK_PROPERTIES_UI", "JIXID_CUSTOM_ISLAND_GROUPS_UI"});
  ExpectUVViewShare(layout, 800, 0.14, 0.22);
}

TEST(CFrameLayoutTest, EveryShownControlFitsItsParentAt1600By1000)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const SLayout layout = CheckLayout(wxSize(1600, 1000), "layout-1600x1000", {});
  ExpectUVViewShare(layout, 1000, 0.30, 0.22);
}

}
