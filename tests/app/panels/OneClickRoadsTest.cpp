// The one-click roads of a new user (bench/app/panels/OneClickRoads.h), pressed through the panels
// over the real commands with the default preferences: Open then U (the first unfold lays out as
// well), all islands selected then U, O and P, the auto seams panel's Full AUTO, Layout > Pack, and
// the first unfold after Unflatten. Each ends with every UV inside the tile, no flipped triangle
// and no island over another or over itself; a road that cannot do its work says so once, in the
// log and the status bar. On meshes built here and on shared ones.
#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "bench/app/panels/OneClickRoads.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/lib/Fixtures.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/XzFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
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

// The same with the UVs of a layout made elsewhere: the sheet flat at its own size, the tube opened
// into an annulus (radius 1 to 3) over the sheet's middle, both far larger than the tile.
std::string LaidOutObj()
{
  const fx::SFaceList faces = SheetAndTube();
  const fx::SFaceList sheet = fx::QuadGrid(6, 6);
  std::ostringstream obj;
  for (const NJIX::CVector3& p : faces.points)
    obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  for (std::size_t v = 0; v < faces.points.size(); ++v) {
    const NJIX::CVector3& p = faces.points[v];
    if (v < sheet.points.size()) {
      obj << "vt " << p.x << ' ' << p.y << '\n';
    } else {
      const double a = std::atan2(p.y, p.x - 9.0), r = 1.0 + p.z;
      obj << "vt " << 3.0 + r * std::cos(a) << ' ' << 3.0 + r * std::sin(a) << '\n';
    }
  }
  for (const auto& poly : faces.polys) {
    obj << 'f';
    for (const unsigned corner : poly)
      obj << ' ' << corner + 1 << '/' << corner + 1;
    obj << '\n';
  }
  return obj.str();
}

// A flat sheet laid out at a tenth of its size beside a straight ribbon of 30 quads whose UVs wind
// one and a half turns (SpiralStrip): both flat and unflipped, the ribbon over itself.
std::string FoldedObj()
{
  const fx::SFaceList sheet = fx::QuadGrid(4, 4);
  const fx::SFaceList spiral = fx::SpiralStrip(30, 1.5);
  std::ostringstream obj;
  for (const NJIX::CVector3& p : sheet.points)
    obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  for (std::size_t v = 0; v < spiral.points.size(); ++v)
    obj << "v " << 10.0 + 0.3 * double(v / 2) << ' ' << (v % 2 == 0 ? 1.0 : 0.0) << " 0\n";
  for (const NJIX::CVector3& p : sheet.points)
    obj << "vt " << 0.1 * p.x << ' ' << 0.1 * p.y << '\n';
  for (const NJIX::CVector3& p : spiral.points)
    obj << "vt " << 0.6 + 0.2 * p.x << ' ' << 0.5 + 0.2 * p.y << '\n';
  const auto faces = [&](const fx::SFaceList& list, std::size_t first) {
    for (const auto& poly : list.polys) {
      obj << 'f';
      for (const unsigned corner : poly)
        obj << ' ' << first + corner + 1 << '/' << first + corner + 1;
      obj << '\n';
    }
  };
  faces(sheet, 0);
  faces(spiral, sheet.points.size());
  return obj.str();
}

class OneClickRoadsTest : public ::testing::Test {
protected:
  OneClickRoadsTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    NOneClickRoads::RegisterPanels(h.app);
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
    NOneClickRoads::Opened(h.app);
    firstLine = h.port.Lines().size();
  }

  // Long chains in the checked build: a few drains' time.
  std::function<bool()> Drain()
  {
    return [this] {
      bool drained = false;
      for (int round = 0; round < 5 && !drained; ++round)
        drained = h.Drain();
      return drained;
    };
  }
  void Press(JIXIDS panel, JIXIDS control) { ASSERT_TRUE(NOneClickRoads::Press(h.app, panel, control, Drain())); }
  void SelectAllIslands() { ASSERT_TRUE(NOneClickRoads::SelectAllIslands(h.app, Drain())); }
  void Road(const std::string& road) { ASSERT_TRUE(NOneClickRoads::Run(h.app, road, Drain())) << road; }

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
  // Every line logged since the open and every box shown: what a check of Said() that fails prints,
  // so that a press that ended otherwise (an error in a box, say) shows how.
  std::string Heard() const
  {
    std::string heard;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      heard += "\n  line: " + lines[i].text;
    for (const auto& box : h.port.Boxes())
      heard += "\n  box: " + box.text;
    return heard;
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
  const struct {
    const char* mesh; // "positions": never unwrapped; "laid out": with the UVs of LaidOutObj
    const char* road;
  } cases[] = {
      {"positions", "U"},    {"positions", "UOP"},    {"positions", "AUTO"},    {"positions", "FIRST-U"},
      {"laid out", "UOP"},   {"laid out", "AUTO"},    {"laid out", "P"},        {"laid out", "FIRST-U"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mesh << " " << c.road);
    OpenText(std::string(c.mesh) == "positions" ? PositionsObj(SheetAndTube()) : LaidOutObj());
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    if (std::string(c.mesh) == "laid out") {
      // Flat, unflipped, but outside the tile and the annulus over the sheet.
      const NAutoSeamsRun::SMeasures opened = NAutoSeamsRun::Measure(Mesh());
      ASSERT_GT(opened.outside, 0u);
      ASSERT_GT(opened.overlapsBetween, 0u);
      ASSERT_EQ(opened.overlapsWithin, 0u);
      ASSERT_EQ(opened.flips, 0u);
    }
    Road(c.road);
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
  // ... and of one island of two selected, the other unfolded first.
  OpenText(PositionsObj(SheetAndTube()));
  h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  layouttest::SelectIslands(h, {0});
  Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
  SelectAllIslands();
  ASSERT_EQ(Said(), std::vector<std::string>{});
  Road("P");
  EXPECT_EQ(count(Said(), "1 of 2 islands was never unfolded: Pack lays out its 3D projection"), 1u)
      << testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u) << testing::PrintToString(Said());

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

// U with nothing to unfold, Pack and Fit leave a file's own folds as they are: each press names the
// folded islands once, and changes no UV for it (U none at all; Pack only moves islands whole).
TEST_F(OneClickRoadsTest, AFilesOwnFoldsAreNamedOnceByUAndByPack)
{
  const auto count = [](const std::vector<std::string>& said, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : said)
      n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  const auto uvs = [this] {
    std::vector<NJIX::CVector3> all;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      all.push_back(Mesh().GetVert(v).GetUVW());
    return all;
  };
  OpenText(FoldedObj());
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const unsigned int ribbon = Mesh().GetSubMesh(0).GetPolysNB() == 30 ? 0 : 1;
  const std::string named = "1 island is folded over itself (island " + std::to_string(ribbon) + ")";
  const NAutoSeamsRun::SMeasures opened = NAutoSeamsRun::Measure(Mesh());
  ASSERT_GT(opened.overlapsWithin, 0u);
  ASSERT_EQ(opened.flips, 0u);
  const std::vector<NJIX::CVector3> before = uvs();

  Road("U");
  std::vector<std::string> said = Said();
  ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
  EXPECT_NE(said[0].find("Nothing to unfold: every visible island is flat already, but " + named +
                         ". Select it (or point at one) and press U to unfold it again, or press Unflatten first."),
            std::string::npos)
      << said[0];
  EXPECT_EQ(uvs(), before);

  // Pack, twice: the second press asks the answers kept by the first.
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    firstLine = h.port.Lines().size();
    Road("P");
    said = Said();
    ASSERT_EQ(said.size(), 1u) << Heard();
    EXPECT_NE(said[0].find(named + ": Pack keeps the shape of each island. Select it and press U to unfold it again."),
              std::string::npos)
        << said[0];
    // After the pack's own line, where the status bar keeps it.
    EXPECT_EQ(h.port.Lines().back().kind, CAppPort::LOG_WARNING);
    const NAutoSeamsRun::SMeasures packed = NAutoSeamsRun::Measure(Mesh());
    EXPECT_EQ(packed.overlapsWithin, opened.overlapsWithin);
    EXPECT_EQ(packed.outside, 0u);
    EXPECT_EQ(packed.overlapsBetween, 0u);
  }
  EXPECT_TRUE(Mesh().GetSubMesh(ribbon).KnownOwnOverlap().value_or(false));
  // Fit, the pack that keeps the islands' places, says the same.
  h.app.GetPrefs().SetBool("UI.WarningBox.BestFit") = false;
  firstLine = h.port.Lines().size();
  Press(JIXID_CUSTOM_LAYOUT_UI, JIXID_FIT_UI);
  said = Said();
  ASSERT_EQ(said.size(), 1u) << Heard();
  EXPECT_NE(said[0].find(named + ": Pack keeps the shape"), std::string::npos) << said[0];

  // Unflatten and U: the first unfold lays the ribbon out straight, and nothing is left to say.
  OpenText(FoldedObj());
  Road("FIRST-U");
  ExpectUsableLayout(true);
  EXPECT_EQ(Said(), std::vector<std::string>{});

  // A long tube the first unfold leaves folded over itself: the unfold says so, and the pack of
  // the same press does not say it again.
  OpenText(PositionsObj(fx::Cylinder(8, 40, 1, 30)));
  Road("FIRST-U");
  EXPECT_EQ(count(Said(), "1 island is folded over itself (island 0) after the unfold"), 1u)
      << testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u) << testing::PrintToString(Said());
  // ... and a Pack after it names it, as Pack names a file's own folds.
  firstLine = h.port.Lines().size();
  Road("P");
  EXPECT_EQ(count(Said(), "1 island is folded over itself (island 0): Pack keeps the shape"), 1u)
      << testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u) << testing::PrintToString(Said());

  // A clean layout: U says only that there is nothing to unfold, Pack says nothing.
  OpenText(LaidOutObj());
  Road("U");
  EXPECT_EQ(count(Said(), "press Unflatten first"), 1u) << testing::PrintToString(Said());
  EXPECT_EQ(count(Said(), "folded"), 0u) << testing::PrintToString(Said());
  firstLine = h.port.Lines().size();
  Road("P");
  EXPECT_EQ(Said(), std::vector<std::string>{});
}

// Optimize works on flat islands only: given islands never unfolded, or none flat at all, it says
// so once, after its own line, and leaves them as they are.
TEST_F(OneClickRoadsTest, OptimizeOfIslandsNeverUnfoldedSaysSoOnce)
{
  const struct {
    const char* name;
    const char* before; // "": nothing; "all": all islands selected; "one": island 0 unfolded, then
                        // all selected; "point": one vertex of the last island selected
    const char* says;   // "": nothing
  } cases[] = {
      {"nothing selected", "", "Nothing to optimize: the 2 visible islands were never unfolded"},
      {"all islands selected", "all", "2 of 2 islands were never unfolded: Optimize works on flat islands only"},
      {"one of two unfolded", "one", "1 of 2 islands was never unfolded"},
      {"a point selected", "point", "1 of 1 island was never unfolded"},
      {"all unfolded", "U", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenText(PositionsObj(SheetAndTube()));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    const std::string before = c.before;
    if (before == "all") {
      SelectAllIslands();
    } else if (before == "one") {
      h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
      layouttest::SelectIslands(h, {0});
      Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
      SelectAllIslands();
    } else if (before == "point") {
      h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_POINT;
      NJIX::CVal select(NJIX::VT_TABLE);
      select.Add("PrimType", NJIX::CRef("Vertex"));
      select.Add("IDs", NJIX::CRef(std::vector<int>{int(Mesh().GetVertsNB()) - 1}));
      select.Add("List", NJIX::CRef(true));
      select.Add("Select", NJIX::CRef(true));
      layouttest::Run(h, JIXID_CMD_SELECT, select);
    } else if (before == "U") {
      Road("U");
    }
    ASSERT_EQ(Said(), std::vector<std::string>{});
    std::vector<NJIX::CVector3> uvs;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      uvs.push_back(Mesh().GetVert(v).GetUVW());
    const std::size_t optimizeLine = h.port.Lines().size();

    Press(JIXID_CUSTOM_UNWRAP_UI, JIXID_OPTIMIZE_UI);
    const std::vector<std::string> said = Said();
    if (std::string(c.says).empty()) {
      EXPECT_EQ(said, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Unfold"), std::string::npos) << said[0];
    // After the optimise's own line, where the status bar keeps it.
    const auto lines = h.port.Lines();
    ASSERT_GT(lines.size(), optimizeLine);
    EXPECT_EQ(lines.back().kind, CAppPort::LOG_WARNING);
    bool optimizeLogged = false;
    for (std::size_t i = optimizeLine; i + 1 < lines.size(); ++i)
      optimizeLogged = optimizeLogged || lines[i].text.find("JixOptimize") != std::string::npos;
    EXPECT_TRUE(optimizeLogged);
    // The islands never unfolded keep their 3D projection.
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      if (!Mesh().GetSubMesh(Mesh().GetVertDoubleSubID(v).SubMeshID).IsFlat()) {
        EXPECT_EQ(Mesh().GetVert(v).GetUVW(), uvs[v]) << v;
      }
  }
}

// Every road on shared meshes. A file's own UVs may overlap themselves: U, with nothing to unfold,
// and Pack, which keeps each island's shape, add no overlap to them and say so; the roads that
// unfold leave none.
TEST_F(OneClickRoadsTest, TheRoadsOnSharedMeshesEndInTheTileWithoutFlipsOrOverlaps)
{
  const struct {
    const char* mesh;
    const char* road;
  } cases[] = {
      {"seamed/spot_low_resolution.obj.xz", "U"},   {"seamed/spot_low_resolution.obj.xz", "UOP"},
      {"seamed/spot_low_resolution.obj.xz", "AUTO"}, {"seamed/spot_low_resolution.obj.xz", "P"},
      {"seamed/spot_low_resolution.obj.xz", "FIRST-U"},
      {"seamed/armadillo.obj.xz", "U"},              {"seamed/armadillo.obj.xz", "UOP"},
      {"seamed/armadillo.obj.xz", "AUTO"},           {"seamed/armadillo.obj.xz", "P"},
      {"seamed/armadillo.obj.xz", "FIRST-U"},
      {"seamed/torus.obj.xz", "FIRST-U"},            {"seamed/torus.obj.xz", "UOP"},
      {"spot_low_resolution.obj", "AUTO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mesh << " " << c.road);
    TALVO_SKIP_WITHOUT_SHARED(SharedMeshes());
    ASSERT_TRUE(OpenShared(c.mesh)) << c.mesh << " is missing from the shared meshes";
    const std::string road = c.road;
    const bool keepsShapes = road == "U" || road == "P";
    const std::size_t ownBefore = keepsShapes ? NAutoSeamsRun::Measure(Mesh()).overlapsWithin : 0;
    Road(road);
    ExpectUsableLayout(!keepsShapes);
    if (keepsShapes) {
      EXPECT_EQ(NAutoSeamsRun::Measure(Mesh()).overlapsWithin, ownBefore);
    }
    const std::vector<std::string> said = Said();
    if (road == "U") {
      // The seamed files come unwrapped: nothing to unfold.
      ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
      EXPECT_NE(said[0].find("press Unflatten first"), std::string::npos) << said[0];
      EXPECT_EQ(said[0].find("folded over") != std::string::npos, ownBefore > 0) << said[0];
    } else if (road == "P" && ownBefore > 0) {
      ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
      EXPECT_NE(said[0].find("folded over"), std::string::npos) << said[0];
    } else {
      EXPECT_EQ(said, std::vector<std::string>{});
    }
  }
}
