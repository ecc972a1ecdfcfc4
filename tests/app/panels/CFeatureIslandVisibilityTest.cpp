// The island visibility and visibility panels beside a UV view over the real command table: three
// separate quads, the keys pressed through the application's key filter over a hovered island or
// empty space, the auto toggle through the event it sends; the islands' flags, the counters of
// both views' windows, the command log and the message boxes are the oracles.
#include "app/panels/CFeatureIslandVisibility.h"
#include "app/panels/CFeatureVisibility.h"

#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "tests/app/panels/CFeatureSeamsFixture.h"

#include <utility>

namespace {

using namespace seamstest;

// Quads A, B and C side by side along U, each its own island.
const char* const kThreeQuads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "v 4 0 0\nv 5 0 0\nv 5 1 0\nv 4 1 0\n"
                                "vt 0.05 0.1\nvt 0.25 0.1\nvt 0.25 0.3\nvt 0.05 0.3\n"
                                "vt 0.4 0.1\nvt 0.6 0.1\nvt 0.6 0.3\nvt 0.4 0.3\n"
                                "vt 0.75 0.1\nvt 0.95 0.1\nvt 0.95 0.3\nvt 0.75 0.3\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\nf 9/9 10/10 11/11 12/12\n";
constexpr double kCentres[] = {0.15, 0.5, 0.85};

class CFeatureIslandVisibilityTest : public CSeamsViewFixture {
protected:
  CFeatureIslandVisibilityTest()
  {
    Open(JIXID_CUSTOM_ISLAND_VISIBILITY_UI, std::make_unique<CFeatureIslandVisibility>(), kThreeQuads);
    // The second view's button bar asks for a window of its own.
    second = new wxFrame(nullptr, wxID_ANY, "second bar");
    secondWindow = panel->CreateWindow(second, JIXID_CUSTOM_ISLAND_VISIBILITY_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    second->Show();
    for (unsigned i = 0; i < 3; ++i)
      islandAt[i] = HoveredIsland(kCentres[i]);
  }
  ~CFeatureIslandVisibilityTest() override { second->Destroy(); }

  int HoveredIsland(double u)
  {
    HoverAt(u, 0.2);
    return canvas->UnderMouse(CEditMode::ELEMENT_ISLAND, CJIXGLWidgetCompositor::kOpenEnd,
                              CJIXGLWidgetCompositor::kOpenEnd);
  }
  const NJIX::CSubMesh& Island(unsigned k) const
  {
    return std::as_const(h.app.GetLib()).GetMultiMesh().GetSubMesh(unsigned(islandAt[k]));
  }
  // Whether A, B and C are visible.
  std::vector<bool> Visible() const
  {
    std::vector<bool> shown;
    for (unsigned k = 0; k < 3; ++k)
      shown.push_back(Island(k).HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE));
    return shown;
  }
  // The counters both windows show: equal in both, else a failure.
  std::pair<std::string, std::string> Counters()
  {
    std::vector<std::pair<std::string, std::string>> seen;
    for (wxWindow* w : {window, secondWindow}) {
      auto* bar = dynamic_cast<CFeatureIslandVisibility::CWindowIslandVisibility*>(w);
      EXPECT_NE(bar, nullptr);
      if (bar == nullptr)
        return {};
      seen.emplace_back(bar->selected->GetTitle().ToStdString(), bar->hidden->GetTitle().ToStdString());
    }
    EXPECT_EQ(seen[0], seen[1]) << "the two views disagree";
    return seen[0];
  }
  void Key(int code, double u, double v = 0.2)
  {
    HoverAt(u, v);
    PressKey(code);
  }

  wxFrame* second = nullptr;
  wxWindow* secondWindow = nullptr;
  int islandAt[3] = {-1, -1, -1};
};

using VB = std::vector<bool>;
using Titles = std::pair<std::string, std::string>;

}

// Hide B, isolate A, isolate over empty space, show all: only the islands the isolation hid come
// back with the second isolate; the counters follow in both views.
TEST_F(CFeatureIslandVisibilityTest, HideIsolateAndShowCycle)
{
  for (const int island : islandAt)
    ASSERT_GE(island, 0);
  Key('H', kCentres[1]);
  EXPECT_EQ(Visible(), (VB{true, false, true}));
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "1 Hidden"}));
  Key('I', kCentres[0]);
  EXPECT_EQ(Visible(), (VB{true, false, false}));
  EXPECT_TRUE(Island(2).HasProperty(NJIX::CSubMesh::PROPERTY_ISOLATED));
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "2 Hidden"}));
  Key('I', 0.5, 0.8);
  EXPECT_EQ(Visible(), (VB{true, false, true})) << "B was hidden with Hide, not by the isolation";
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "1 Hidden"}));
  Key('Y', 0.5, 0.8);
  EXPECT_EQ(Visible(), (VB{true, true, true}));
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "0 Hidden"}));
}

// In island mode Isolate takes the selected islands; the selected counter counts them.
TEST_F(CFeatureIslandVisibilityTest, IsolateTakesTheSelectedIslandsInIslandMode)
{
  SetElementMode(CEditMode::ELEMENT_ISLAND);
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef(std::string("Island")));
  select.Add("Select", NJIX::CRef(true));
  select.Add("List", NJIX::CRef(true));
  select.Add("IDs", NJIX::CRef(std::vector<int>{islandAt[0], islandAt[2]}));
  viewtest::Run(h, JIXID_CMD_SELECT, select);
  // The mouse over B, which the selection wins over.
  Key('I', kCentres[1]);
  EXPECT_EQ(Visible(), (VB{true, false, true}));
  EXPECT_EQ(Counters(), (Titles{"2 Selected", "1 Hidden"}));
}

// Switching the automatic mode off brings back the islands it hid, also in edge mode.
TEST_F(CFeatureIslandVisibilityTest, AutoIsolateOffShowsTheIslandsItHid)
{
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef(std::string("Edge")));
  select.Add("Select", NJIX::CRef(true));
  select.Add("List", NJIX::CRef(true));
  select.Add("IDs", NJIX::CRef(std::vector<int>{int(Island(0).GetEdge(0).GetID())}));
  viewtest::Run(h, JIXID_CMD_SELECT, select);
  Toggle(JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI, true);
  EXPECT_TRUE(CAppData::GetEditMode().GetAutoHideMode());
  EXPECT_EQ(Visible(), (VB{true, false, false}));
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "2 Hidden"}));
  Toggle(JIXID_AUTO_ISOLATE_ISLANDS_ENABLE_UI, false);
  EXPECT_FALSE(CAppData::GetEditMode().GetAutoHideMode());
  EXPECT_EQ(Visible(), (VB{true, true, true}));
  EXPECT_EQ(Counters(), (Titles{"0 Selected", "0 Hidden"}));
}

namespace {

class CFeatureVisibilityTest : public CSeamsViewFixture {
protected:
  CFeatureVisibilityTest() { Open(JIXID_CUSTOM_VISIBILITY_UI, std::make_unique<CFeatureVisibility>(), kThreeQuads); }
  std::vector<std::string> PressAlt(int code)
  {
    const std::size_t from = LineCount();
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.m_altDown = true;
    key.SetEventObject(window);
    EXPECT_EQ(NWxEvents::Filter(&h.app, key), 1) << "the key was not taken as a hotkey";
    EXPECT_TRUE(h.Drain());
    return LinesSince(from);
  }
  std::vector<unsigned> TrianglesWith(unsigned bit) const
  {
    const NJIX::CMultiMeshUV& mesh = std::as_const(h.app.GetLib()).GetMultiMesh();
    std::vector<unsigned> ids;
    for (unsigned t = 0; t < mesh.GetTrisNB(); ++t)
      if (mesh.GetTri(t).GetProperties() & bit)
        ids.push_back(t);
    return ids;
  }
};

}

// Hide Selected with nothing selected refuses with its message and hides nothing; with a polygon
// selected it hides it and clears its selection; Show All brings it back.
TEST_F(CFeatureVisibilityTest, HideSelectedNeedsASelection)
{
  SetElementMode(CEditMode::ELEMENT_POLYGON);
  EXPECT_TRUE(PressAlt('H').empty());
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_INFO), std::vector<std::string>{"Please select something you want to hide."});
  EXPECT_EQ(h.port.BoxTitles(), std::vector<std::string>{"Current selection is empty."});
  EXPECT_EQ(TrianglesWith(0x1).size(), 6u) << "nothing may be hidden";

  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef(std::string("Triangle")));
  select.Add("Select", NJIX::CRef(true));
  select.Add("List", NJIX::CRef(true));
  select.Add("IDs", NJIX::CRef(std::vector<int>{0, 1}));
  viewtest::Run(h, JIXID_CMD_SELECT, select);
  std::vector<std::string> lines = PressAlt('H');
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixHide"});
  EXPECT_TRUE(Has(lines[0], "Deselect=true")) << lines[0];
  EXPECT_EQ(TrianglesWith(0x1).size(), 4u);
  EXPECT_TRUE(TrianglesWith(0x2).empty());
  lines = PressAlt('Y');
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixHide"});
  EXPECT_EQ(TrianglesWith(0x1).size(), 6u);
}

// Isolate Selected with nothing selected keeps what is visible: every visible polygon is listed.
TEST_F(CFeatureVisibilityTest, IsolateWithNothingSelectedTakesTheVisiblePolygons)
{
  SetElementMode(CEditMode::ELEMENT_POLYGON);
  const std::vector<std::string> lines = PressAlt('I');
  ASSERT_EQ(Calls(lines), std::vector<std::string>{"JixHide"});
  EXPECT_TRUE(Has(lines[0], "Isolate=true")) << lines[0];
  EXPECT_TRUE(h.port.BoxTexts(CAppPort::BOX_INFO).empty());
  EXPECT_EQ(TrianglesWith(0x1).size(), 6u);
}

// The visibility buttons name the mosaic cells their pictograms are drawn in, column first.
TEST(CFeatureVisibilityIcons, EachButtonNamesTheCellOfItsPictogram)
{
  const CFeatureVisibility visibility;
  const std::pair<JIXIDS, std::pair<int, int>> cells[] = {
      {JIXID_HIDE_SELECTED_UI, {3, 3}}, {JIXID_ISOLATE_SELECTED_UI, {3, 5}}, {JIXID_SHOW_ALL_UI, {3, 4}}};
  for (const auto& [id, cell] : cells) {
    const auto& widget = dynamic_cast<const CFeatureWidget&>(visibility.GetFeat(id));
    EXPECT_EQ((std::pair{widget.iconColumn, widget.iconRow}), cell) << NJixIds::MacroName(id) << " (column, row)";
  }
}
