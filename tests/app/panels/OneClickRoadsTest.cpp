// The one-click roads of a new user, pressed through the panels over the real commands with the
// default preferences: Open then U (the first unfold lays out as well), all islands selected then
// U, O and P, the auto seams panel's Full AUTO, and Layout > Pack. Each ends with every UV inside
// the tile, no flipped triangle and no island over another; a road that cannot do its work says so
// once, in the log and the status bar. On meshes built here and on two shared ones.
#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/panels/CFeatureAutoSelect.h"
#include "app/panels/CFeatureLayout.h"
#include "app/panels/CFeatureUnwrap.h"
#include "app/scripting/CCommandEvent.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/islands/CMultiMeshUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/lib/Fixtures.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/XzFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fx = NJIX::NFixtures;

// Positions and polygons only, as a mesh never unwrapped comes.
std::string PositionsObj(const fx::SFaceList& faces)
{
  std::ostringstream obj;
  for (const NJIX::CVector3& p : faces.points)
    obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  for (const auto& poly : faces.polys) {
    obj << 'f';
    for (const unsigned corner : poly)
      obj << ' ' << corner + 1;
    obj << '\n';
  }
  return obj.str();
}

// A bent sheet of 6 x 6 quads beside an open tube: two islands, both larger than the tile.
fx::SFaceList SheetAndTube()
{
  fx::SFaceList sheet = fx::QuadGrid(6, 6);
  for (NJIX::CVector3& p : sheet.points)
    p.z = 0.4 * std::sin(p.x);
  return fx::Joined(sheet, fx::Moved(fx::Cylinder(12, 4, 1.0, 2.0), {9, 0, 0}));
}

class OneClickRoadsTest : public ::testing::Test {
protected:
  OneClickRoadsTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    h.app.RegCustom(JIXID_CUSTOM_UNWRAP_UI, "JIXID_CUSTOM_UNWRAP_UI", std::make_unique<CFeatureUnwrap>());
    h.app.RegCustom(JIXID_CUSTOM_LAYOUT_UI, "JIXID_CUSTOM_LAYOUT_UI",
                    std::make_unique<CFeatureLayout>(nullptr, JIXID_CUSTOM_LAYOUT_UI));
    h.app.RegCustom(JIXID_CUSTOM_AUTOSELECT_UI, "JIXID_CUSTOM_AUTOSELECT_UI", std::make_unique<CFeatureAutoSelect>());
  }

  void OpenText(const std::string& obj)
  {
    layouttest::LoadObj(h, home.Folder(), obj);
    Opened();
  }
  // The shared meshes beside the clone.
  static fs::path SharedMeshes() { return fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes"; }
  // Opens a shared mesh (unpacked into the home); false when it is not there.
  bool OpenShared(const std::string& name)
  {
    const fs::path source = SharedMeshes() / name;
    if (!fs::exists(source))
      return false;
    fs::path unpacked = source;
    if (source.extension() == ".xz") {
      unpacked = home.Folder() / source.stem();
      EXPECT_TRUE(NXzFiles::Decompress(source, unpacked));
    }
    NJIX::CVal load(NJIX::VT_TABLE);
    load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    load.Set("File").Add("Path", NJIX::CRef(unpacked.string()));
    load.Set("File").Add("XYZUVW", NJIX::CRef(true));
    layouttest::Run(h, JIXID_CMD_LOAD, load);
    Opened();
    return true;
  }
  void Opened()
  {
    h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_EDGE;
    firstLine = h.port.Lines().size();
  }

  void Press(JIXIDS panel, JIXIDS control)
  {
    CCommandEvent press;
    press.id = control;
    h.app.FindFeatRecursive(panel)->OnCommandEvent(press);
    // Long chains in the checked build: a few drains' time.
    bool drained = false;
    for (int round = 0; round < 5 && !drained; ++round)
      drained = h.Drain();
    ASSERT_TRUE(drained);
  }
  void Unflatten()
  {
    CCommandEvent press;
    press.id = JIXID_RESET_TO_3D_UI;
    h.app.OnCommandEvent(press);
    ASSERT_TRUE(h.Drain());
  }
  void SelectAllIslands()
  {
    h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
    std::vector<int> ids;
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      ids.push_back(int(i));
    layouttest::SelectIslands(h, ids);
  }
  // Runs a road by its name (see bench_default_road).
  void Road(const std::string& road)
  {
    if (road == "U") {
      Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
    } else if (road == "UOP") {
      SelectAllIslands();
      Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
      Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_OPTIMIZE_UI);
      Press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI);
    } else if (road == "AUTO") {
      Press(JIXID_CUSTOM_AUTOSELECT_UI, JIXID_AUTOSELECT_PACK_UI);
    } else if (road == "P") {
      Press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI);
    } else if (road == "FIRST-U") {
      Unflatten();
      Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
    }
  }

  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  // The warnings and errors logged since the open.
  std::vector<std::string> Said() const
  {
    std::vector<std::string> said;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      if (lines[i].kind == CAppPort::LOG_WARNING || lines[i].kind == CAppPort::LOG_ERROR)
        said.push_back(lines[i].text);
    return said;
  }
  // The layout inside the tile, nothing flipped, no island over another (and, with `ownToo`, none
  // over itself).
  void ExpectUsableLayout(bool ownToo)
  {
    const NAutoSeamsRun::SMeasures m = NAutoSeamsRun::Measure(Mesh());
    EXPECT_EQ(m.outside, 0u);
    EXPECT_EQ(m.notFinite, 0u);
    EXPECT_EQ(m.flips, 0u);
    EXPECT_EQ(m.overlapsBetween, 0u);
    if (ownToo) {
      EXPECT_EQ(m.overlapsWithin, 0u);
    }
    EXPECT_GT(m.coverage, 0.05);
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  std::size_t firstLine = 0;
};

}

TEST_F(OneClickRoadsTest, EveryRoadOnABuiltMeshEndsWithALayoutInTheTile)
{
  for (const char* road : {"U", "UOP", "AUTO", "FIRST-U"}) {
    SCOPED_TRACE(road);
    OpenText(PositionsObj(SheetAndTube()));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    Road(road);
    ExpectUsableLayout(true);
    EXPECT_EQ(Said(), std::vector<std::string>{});
  }
}

// The roads that cannot lay the mesh out say why, once each, and still leave it in the tile.
TEST_F(OneClickRoadsTest, ARoadThatCannotUnfoldSaysWhyOnce)
{
  const auto count = [](const std::vector<std::string>& said, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : said)
      n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  // Pack of islands never unfolded.
  OpenText(PositionsObj(SheetAndTube()));
  Road("P");
  EXPECT_EQ(count(Said(), "2 of 2 islands were never unfolded"), 1u) << testing::PrintToString(Said());
  EXPECT_EQ(NAutoSeamsRun::Measure(Mesh()).outside, 0u);

  // A closed cube without seams: its first unfold says it needs seams, and Full AUTO cuts them.
  const fx::SFaceList cube = fx::Cube(3.0);
  OpenText(PositionsObj(cube));
  Road("U");
  EXPECT_EQ(count(Said(), "cannot be unfolded without seams"), 1u) << testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u) << testing::PrintToString(Said());
  OpenText(PositionsObj(cube));
  Road("AUTO");
  ExpectUsableLayout(true);
  EXPECT_EQ(Said(), std::vector<std::string>{});

  // Unfold once all islands are flat: nothing to do, and the way to unfold them again.
  OpenText(PositionsObj(SheetAndTube()));
  Road("U");
  ASSERT_EQ(Said(), std::vector<std::string>{});
  firstLine = h.port.Lines().size();
  Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
  EXPECT_EQ(count(Said(), "press Unflatten first"), 1u) << testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u);
}

TEST_F(OneClickRoadsTest, TheRoadsOnSharedMeshesEndInTheTileWithoutFlips)
{
  const struct {
    const char* mesh;
    const char* road;
  } cases[] = {
      {"seamed/spot_low_resolution.obj.xz", "FIRST-U"}, {"seamed/spot_low_resolution.obj.xz", "UOP"},
      {"seamed/spot_low_resolution.obj.xz", "P"},       {"seamed/torus.obj.xz", "FIRST-U"},
      {"seamed/torus.obj.xz", "UOP"},                   {"spot_low_resolution.obj", "AUTO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mesh << " " << c.road);
    TALVO_SKIP_WITHOUT_SHARED(SharedMeshes());
    ASSERT_TRUE(OpenShared(c.mesh)) << c.mesh << " is missing from the shared meshes";
    Road(c.road);
    ExpectUsableLayout(false);
    EXPECT_EQ(Said(), std::vector<std::string>{});
  }
}
