// The auto seams panel without a window: the selection table per master tool and options, and the
// Select / Flatten / Pack buttons pressed through their events over the real commands on a cube,
// two cubes and the skull, with the script log, the mesh and the saved file as the oracles.
#include "app/panels/CFeatureAutoSelect.h"

#include "app/commands/NCommandTable.h"
#include "app/panels/CFeatureLayout.h"
#include "app/scripting/CCommandEvent.h"
#include "bench/seams/AutoSeamsRun.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/XzFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::CAppHarness;
namespace fx = NJIX::NFixtures;

std::string Lua(const NJIX::CRef& table)
{
  std::ostringstream text;
  table->WriteValue(text, true);
  return text.str();
}

class CFeatureAutoSelectTest : public ::testing::Test {
protected:
  CFeatureAutoSelectTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    panel = static_cast<CFeatureAutoSelect*>(&h.app.RegCustom(
        JIXID_CUSTOM_AUTOSELECT_UI, "JIXID_CUSTOM_AUTOSELECT_UI", std::make_unique<CFeatureAutoSelect>()));
    apptest::LoadFaces(h.app.GetLib(), fx::Cube());
    h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_EDGE;
  }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  NJIX::CTaskSelectParams Table() { return CFeatureAutoSelect::CreateSelectParams(CAppData::VIEWPORT_UV); }
  CAppVars& Vars() { return h.app.GetVars(); }
  void Press(JIXIDS id)
  {
    CCommandEvent press;
    press.id = id;
    panel->OnCommandEvent(press);
    ASSERT_TRUE(h.Drain());
  }
  // The names of the commands the log shows, in order.
  std::vector<std::string> Commands() const
  {
    std::vector<std::string> names;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      if (lines[i].text.rfind("Jix", 0) == 0)
        names.push_back(lines[i].text.substr(0, lines[i].text.find('(')));
    return names;
  }
  std::string ErrorText() const
  {
    std::string all;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      if (lines[i].text.find("ERROR") != std::string::npos || lines[i].text.find("aren't found") != std::string::npos)
        all += lines[i].text + "\n";
    return all;
  }
  // Every UV finite, and within each island every polygon turns the same way in UV.
  void ExpectFlatIslands()
  {
    NJIX::CMultiMeshUV& mesh = Mesh();
    for (unsigned s = 0; s < mesh.GetSubMeshsNB(); ++s) {
      int positive = 0;
      int negative = 0;
      const NJIX::CSubMesh& island = mesh.GetSubMesh(s);
      for (unsigned p = 0; p < island.GetPolysNB(); ++p) {
        const NJIX::CPolyUV& poly = mesh.GetPoly(island.GetPolySubIDToGlobID()[p]);
        double area = 0.0;
        for (unsigned k = 0; k < poly.GetVertsNB(); ++k) {
          const NJIX::CVector3 a = mesh.GetVert(poly.GetVertID(k)).GetUVW();
          const NJIX::CVector3 b = mesh.GetVert(poly.GetVertID((k + 1) % poly.GetVertsNB())).GetUVW();
          ASSERT_TRUE(std::isfinite(a.x) && std::isfinite(a.y));
          area += a.x * b.y - b.x * a.y;
        }
        positive += area > 1e-12 ? 1 : 0;
        negative += area < -1e-12 ? 1 : 0;
      }
      EXPECT_TRUE(positive == 0 || negative == 0) << "island " << s << " has flipped polygons";
      EXPECT_GT(positive + negative, 0) << "island " << s << " is crushed";
    }
  }

  // Loads `faces` through the load command from an OBJ file in `folder`, UV equal to (x, y), or
  // with `skewed` to (x + z / 2, y + z / 3), which crushes no face of a box.
  void LoadThroughFile(const std::filesystem::path& folder, const fx::SFaceList& faces, bool skewed = false)
  {
    std::ostringstream obj;
    for (const NJIX::CVector3& p : faces.points)
      obj << "v " << p.x << ' ' << p.y << ' ' << p.z << "\nvt " << p.x + (skewed ? p.z / 2 : 0.0) << ' '
          << p.y + (skewed ? p.z / 3 : 0.0) << "\n";
    for (const auto& poly : faces.polys) {
      obj << 'f';
      for (const unsigned corner : poly)
        obj << ' ' << corner + 1 << '/' << corner + 1;
      obj << '\n';
    }
    layouttest::LoadObj(h, folder, obj.str());
  }
  // Saves the mesh as an OBJ file at `path`; in the file read back, every UV is finite and within
  // each island (polygons joined by shared UVs) every polygon turns the same way.
  void ExpectSavedIslandsFlat(const std::filesystem::path& path)
  {
    NJIX::CTaskExportParams save(NJIX::VP_ADDDEFAULT);
    save.Add(NJIX::CVal::PathOf(NJIX::T_EXPORT_FILE_PATH), NJIX::CRef(path.string()));
    h.app.PostCommand(JIXID_CMD_SAVE, save, true);
    ASSERT_TRUE(h.Drain());
    std::ifstream file(path);
    const auto boxes = h.port.Boxes();
    ASSERT_TRUE(file.good()) << path << (boxes.empty() ? "" : ": " + boxes.back().text);
    std::vector<NJIX::CVector2> uvs;
    std::vector<std::vector<std::size_t>> faces;
    for (std::string line; std::getline(file, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "vt") {
        double u = 0.0, v = 0.0;
        words >> u >> v;
        ASSERT_TRUE(std::isfinite(u) && std::isfinite(v)) << line;
        uvs.emplace_back(u, v);
      } else if (kind == "f") {
        faces.emplace_back();
        for (std::string corner; words >> corner;) {
          const std::size_t slash = corner.find('/');
          ASSERT_NE(slash, std::string::npos) << line;
          faces.back().push_back(std::stoul(corner.substr(slash + 1)) - 1);
        }
      }
    }
    ASSERT_FALSE(faces.empty());
    std::vector<std::size_t> island(uvs.size());
    for (std::size_t i = 0; i < island.size(); ++i)
      island[i] = i;
    const auto find = [&](std::size_t i) {
      while (island[i] != i)
        i = island[i] = island[island[i]];
      return i;
    };
    for (const auto& face : faces)
      for (const std::size_t corner : face) {
        ASSERT_LT(corner, uvs.size());
        island[find(corner)] = find(face.front());
      }
    std::map<std::size_t, std::pair<int, int>> turns;
    for (const auto& face : faces) {
      double area = 0.0;
      for (std::size_t k = 0; k < face.size(); ++k) {
        const NJIX::CVector2& a = uvs[face[k]];
        const NJIX::CVector2& b = uvs[face[(k + 1) % face.size()]];
        area += a.x * b.y - b.x * a.y;
      }
      auto& [positive, negative] = turns[find(face.front())];
      positive += area > 1e-12 ? 1 : 0;
      negative += area < -1e-12 ? 1 : 0;
    }
    for (const auto& [root, count] : turns)
      EXPECT_TRUE(count.first == 0 || count.second == 0) << "a saved island has flipped polygons";
  }
  // The UVs of the corners of polygons [first, last), polygon by polygon (a cut keeps the polygons).
  std::vector<NJIX::CVector3> CornerUVs(unsigned first, unsigned last)
  {
    std::vector<NJIX::CVector3> uvs;
    for (unsigned p = first; p < last; ++p) {
      const NJIX::CPolyUV& poly = Mesh().GetPoly(p);
      for (unsigned k = 0; k < poly.GetVertsNB(); ++k)
        uvs.push_back(Mesh().GetVert(poly.GetVertID(k)).GetUVW());
    }
    return uvs;
  }
  // No triangle of one of polygons [first, last) overlaps a triangle of another of them in UV.
  void ExpectNoOverlaps(unsigned first, unsigned last)
  {
    using CTri = std::array<NJIX::CVector2, 3>;
    std::vector<std::vector<CTri>> fans;
    for (unsigned p = first; p < last; ++p) {
      const NJIX::CPolyUV& poly = Mesh().GetPoly(p);
      const auto uv = [&](unsigned k) {
        const NJIX::CVector3 w = Mesh().GetVert(poly.GetVertID(k)).GetUVW();
        return NJIX::CVector2(w.x, w.y);
      };
      fans.emplace_back();
      for (unsigned k = 1; k + 1 < poly.GetVertsNB(); ++k)
        fans.back().push_back({uv(0), uv(k), uv(k + 1)});
    }
    for (std::size_t a = 0; a < fans.size(); ++a)
      for (std::size_t b = a + 1; b < fans.size(); ++b)
        for (const CTri& t : fans[a])
          for (const CTri& u : fans[b]) {
            const NJIX::CVector2 tc[3] = {t[0], t[1], t[2]};
            const NJIX::CVector2 uc[3] = {u[0], u[1], u[2]};
            EXPECT_FALSE(NJIX::NGeoTopo::TriTools::TriOverlaps(tc, uc)) << "polygons " << first + a << ", " << first + b;
          }
  }

  CAppHarness h;
  CFeatureAutoSelect* panel = nullptr;
  std::size_t firstLine = 0;
};

}

TEST_F(CFeatureAutoSelectTest, DefaultTableHoldsThePeltKeysAndNoOptionalOnes)
{
  const NJIX::CTaskSelectParams t = Table();
  EXPECT_TRUE(t.GetBool("Select"));
  EXPECT_TRUE(t.GetBool("ResetBefore"));
  EXPECT_EQ(t.GetString("PrimType"), "Edge");
  EXPECT_EQ(t.GetString("ProtectMapName"), "Protect");
  EXPECT_TRUE(t.GetBool("FilterIslandVisible"));
  EXPECT_TRUE(t.Get("Auto.Skeleton").IsTable());
  EXPECT_TRUE(t.GetBool("Auto.Skeleton.Open"));
  EXPECT_TRUE(t.GetBool("Auto.HandleCutter"));
  EXPECT_TRUE(t.GetBool("Auto.QuadLoopCutter"));
  EXPECT_FALSE(t.Exists("Auto.PipesCutter"));
  EXPECT_FALSE(t.Exists("Auto.Skeleton.SegLevels"));
  EXPECT_FALSE(t.Exists("Auto.Smooth.Iterations"));
  EXPECT_FALSE(t.Exists("DisplayLevel"));
  // The defaults keep the stretch limiter and re-weld on.
  EXPECT_TRUE(t.Get("Auto.StretchLimiter").IsTable());
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.Quality"), 0.5);
  EXPECT_TRUE(t.Exists("Auto.ReWeld.Threshold"));
  EXPECT_FALSE(t.Exists("Auto.StoreCoordsUVW"));
}

TEST_F(CFeatureAutoSelectTest, MasterToolsAndOptionsGiveTheirKeys)
{
  // Hole links ignore every option.
  Vars().SetInt("AutoSelect.MasterTool") = 4;
  Vars().SetString("AutoSelect.Smooth.Mode") = "On";
  NJIX::CTaskSelectParams t = Table();
  EXPECT_TRUE(t.GetBool("Auto.PipesCutter"));
  for (const char* key : {"Auto.StretchLimiter", "Auto.Quality", "Auto.ReWeld.Threshold", "Auto.Smooth.Iterations",
                          "Auto.HandleCutter", "Auto.QuadLoopCutter", "Auto.Skeleton"})
    EXPECT_FALSE(t.Exists(key)) << key;
  Vars().SetInt("AutoSelect.MasterTool") = 5;
  t = Table();
  EXPECT_TRUE(t.GetBool("Auto.HandleCutter"));
  EXPECT_FALSE(t.Exists("Auto.PipesCutter"));

  // Sharp edges: both cutters present, false or true as set.
  Vars().SetInt("AutoSelect.MasterTool") = 2;
  t = Table();
  EXPECT_FALSE(t.GetBool("Auto.PipesCutter"));
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.SharpEdges.AngleMin"), 70.0);
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.QuasiDevelopable.Developability"), 0.95);
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.Smooth.Force"), 0.5);

  // Mosaic with a manual count.
  Vars().SetInt("AutoSelect.MasterTool") = 1;
  Vars().SetBool("AutoSelect.Mosaic.IslandCountManual") = true;
  Vars().SetInt("AutoSelect.Mosaic.IslandCount") = 7;
  Vars().SetString("AutoSelect.Smooth.Mode") = "Map";
  t = Table();
  EXPECT_EQ(t.GetInt("Auto.QuasiDevelopable.IslandsNB"), 7);
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.QuasiDevelopable.Developability"), 0.0);
  EXPECT_DOUBLE_EQ(t.GetDouble("Auto.Smooth.Force"), 1.0);
  EXPECT_EQ(t.GetString("Auto.Smooth.MapName"), "Protect");

  // Box with all edges off: an empty list; with two on, those two in order.
  Vars().SetInt("AutoSelect.MasterTool") = 3;
  for (const char* edge : {"XPYP", "XPZP", "XPYM", "XPZM", "YPZP", "YMZP", "YMZM", "YPZM", "XMYP", "XMZP", "XMYM",
                           "XMZM"})
    Vars().SetBool(std::string("AutoSelect.Box.") + edge) = false;
  t = Table();
  ASSERT_TRUE(t.Exists("Auto.Box.ActiveEdges"));
  EXPECT_TRUE(t.GetStrings("Auto.Box.ActiveEdges").empty());
  Vars().SetBool("AutoSelect.Box.XMZM") = true;
  Vars().SetBool("AutoSelect.Box.XPZP") = true;
  EXPECT_EQ(Table().GetStrings("Auto.Box.ActiveEdges"), (std::vector<std::string>{"XPZP", "XMZM"}));

  // Pelt levels, and the display level above 1.
  Vars().SetInt("AutoSelect.MasterTool") = 0;
  Vars().SetBool("AutoSelect.Hierarchical.Leafs") = true;
  Vars().SetBool("AutoSelect.Hierarchical.Trunk") = true;
  h.app.GetPrefs().SetInt("Viewport.InteractiveDisplayLevel") = 2;
  t = Table();
  EXPECT_EQ(t.GetInts("Auto.Skeleton.SegLevels"), (std::vector<int>{1, 3}));
  EXPECT_EQ(t.GetInt("DisplayLevel"), 2);
}

TEST_F(CFeatureAutoSelectTest, FlatteningModesAndBadVariables)
{
  struct {
    int tool;
    const char* mode;
    bool bijectiver;
    int expected;
    bool unfold;
  } cases[] = {
      {3, "Auto", true, 2, false}, {0, "Auto", true, 0, true},     {1, "Unfold", false, 0, true},
      {0, "AvgNormal", true, 1, false}, {0, "Box", true, 2, false},
  };
  for (const auto& c : cases) {
    Vars().SetInt("AutoSelect.MasterTool") = c.tool;
    Vars().SetString("AutoSelect.Flattening.Mode") = c.mode;
    Vars().SetBool("AutoSelect.Bijectiver") = c.bijectiver;
    NJIX::CTaskSelectParams t = Table();
    CFeatureAutoSelect::AddFlattening(t);
    EXPECT_TRUE(t.GetBool("Auto.StoreCoordsUVW"));
    EXPECT_EQ(t.GetInt("Auto.FlatteningMode"), c.expected) << c.tool << c.mode;
    EXPECT_EQ(t.Exists("Auto.FlatteningUnfoldParams"), c.unfold) << c.tool << c.mode;
    if (c.unfold) {
      EXPECT_EQ(t.Exists("Auto.FlatteningUnfoldParams.StopIfZeroMix"), c.bijectiver);
      EXPECT_TRUE(t.GetBool("Auto.FlatteningUnfoldParams.TriangleFlips"));
    }
  }
  Vars().SetString("AutoSelect.Flattening.Mode") = "Sideways";
  NJIX::CTaskSelectParams t = Table();
  EXPECT_THROW(CFeatureAutoSelect::AddFlattening(t), NJIX::CEx);
  // Nothing is queued on a bad mode.
  CCommandEvent press;
  press.id = JIXID_AUTOSELECT_FLATTEN_UI;
  EXPECT_THROW(panel->OnCommandEvent(press), NJIX::CEx);
  EXPECT_FALSE(h.app.HasPendingCommands());
  Vars().SetString("AutoSelect.Flattening.Mode") = "Auto";
  Vars().Add("AutoSelect.Smooth.Mode", NJIX::CRef(3));
  EXPECT_THROW(Table(), NJIX::CExBadType);
}

TEST_F(CFeatureAutoSelectTest, SelectPostsOneGoldenSelectionAndOtherControlsNothing)
{
  Press(JIXID_AUTOSELECT_SHOW_ADVANCED_UI);
  Press(JIXID_AUTOSELECT_MASTER_TOOL_BOX_UI);
  EXPECT_TRUE(Commands().empty());
  // The options as the application starts them: stretch limiter and re-weld on, handles and
  // cylinders cut, holes not linked.
  const std::string common = "HandleCutter=true, QuadLoopCutter=true, StretchLimiter={}, Quality=0.5, "
                             "ReWeld={Threshold=0.01, PolyMax=30, LenghtMax=1}}})\n";
  const std::string base = "JixSelect({PrimType=\"Edge\", WorkingSet=\"Visible\", Select=true, ResetBefore=true, "
                           "ProtectMapName=\"Protect\", FilterIslandVisible=true, Auto={";
  const struct {
    int tool;
    std::string golden;
  } cases[] = {
      {3, base + "Box={ActiveEdges={ \"XPYP\", \"XPZP\", \"XPYM\", \"XPZM\", \"YPZP\", \"YMZP\", \"YMZM\", \"YPZM\", "
                 "\"XMYP\", \"XMZP\", \"XMYM\", \"XMZM\" }}, " + common},
      {0, base + "Skeleton={Open=true}, " + common},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    apptest::LoadFaces(h.app.GetLib(), fx::Cube());
    Vars().SetInt("AutoSelect.MasterTool") = c.tool;
    firstLine = h.port.Lines().size();
    Press(JIXID_AUTOSELECT_SELECT_UI);
    std::vector<std::string> posted;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      if (lines[i].text.rfind("Jix", 0) == 0)
        posted.push_back(lines[i].text);
    EXPECT_EQ(posted, (std::vector<std::string>{c.golden}));
    EXPECT_EQ(ErrorText(), "");
    unsigned selected = 0;
    for (unsigned e = 0; e < Mesh().GetEdgesNB(); ++e)
      selected += Mesh().GetEdge(e).HasProperty(NJIX::CEdgeUV::PROPERTY_SELECTED) ? 1 : 0;
    EXPECT_GT(selected, 0u);
    // Selecting cuts nothing.
    EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
    EXPECT_EQ(Mesh().GetVertsNB(), 8u);
  }
}

TEST_F(CFeatureAutoSelectTest, FlattenCutsAndLoadsFlatIslandsForBoxAndPelt)
{
  apptest::CTempHome home;
  for (const int tool : {3, 0}) {
    SCOPED_TRACE(tool);
    // UV = (x, y) crushes the sides: the one-face islands come out flat all the same.
    LoadThroughFile(home.Folder(), fx::Cube());
    firstLine = h.port.Lines().size();
    Vars().SetInt("AutoSelect.MasterTool") = tool;
    Press(JIXID_AUTOSELECT_FLATTEN_UI);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect", "JixCut", "JixLoad"}));
    EXPECT_EQ(ErrorText(), "");
    // A closed cube flattens only once cut open.
    EXPECT_GT(Mesh().GetVertsNB(), 8u);
    ExpectFlatIslands();
    ExpectSavedIslandsFlat(home.Folder() / "flat.obj");
  }
}

TEST_F(CFeatureAutoSelectTest, PackLeavesEveryIslandInsideTheTile)
{
  Vars().SetInt("AutoSelect.MasterTool") = 3;
  h.app.GetPrefs().SetBool("Layout.DistributeEvenly") = true;
  Press(JIXID_AUTOSELECT_PACK_UI);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect", "JixCut", "JixLoad", "JixIslandGroups",
                                                  "JixIslandGroups", "JixPack"}));
  EXPECT_EQ(ErrorText(), "");
  ExpectFlatIslands();
  for (unsigned v = 0; v < Mesh().GetVertsNB(); ++v) {
    const NJIX::CVector3 uv = Mesh().GetVert(v).GetUVW();
    EXPECT_GE(uv.x, -1e-6);
    EXPECT_LE(uv.x, 1 + 1e-6);
    EXPECT_GE(uv.y, -1e-6);
    EXPECT_LE(uv.y, 1 + 1e-6);
  }
}

// bench_autoseams claims the Pack button's sequence: the lines it sends are the lines the panel
// logs with its default options, command by command and key by key.
TEST_F(CFeatureAutoSelectTest, TheBenchSendsTheLinesThePackButtonLogs)
{
  firstLine = h.port.Lines().size();
  Press(JIXID_AUTOSELECT_PACK_UI);
  std::vector<std::string> logged;
  const auto lines = h.port.Lines();
  for (std::size_t i = firstLine; i < lines.size(); ++i)
    if (lines[i].text.rfind("Jix", 0) == 0) {
      std::string line = lines[i].text;
      while (!line.empty() && line.back() == '\n')
        line.pop_back();
      logged.push_back(line);
    }
  std::vector<std::string> bench;
  for (const NAutoSeamsRun::SPanelLine& line : NAutoSeamsRun::PackButtonLines(NAutoSeamsRun::SPanelOptions())) {
    std::ostringstream text;
    line.params->WriteValue(text, true);
    bench.push_back(line.command + "(" + text.str() + ")");
  }
  ASSERT_EQ(logged.size(), bench.size());
  for (std::size_t i = 0; i < bench.size(); ++i)
    EXPECT_EQ(bench[i], logged[i]) << "line " << i;
  // A changed layout default reaches both.
  h.app.GetPrefs().SetBool("PackOptions.__BestFit") = false;
  NJIX::NLayoutDefaults::SLayoutOptions layout;
  layout.bestFit = false;
  const std::string pack = Lua(NAutoSeamsRun::PackButtonLines(NAutoSeamsRun::SPanelOptions(), layout).back().params);
  EXPECT_EQ(pack, Lua(NJIX::CRef(CFeatureLayout::CreatePackParams(CAppData::VIEWPORT_UV, false).Clone())));
  EXPECT_NE(pack.find("LayoutScalingMode=0"), std::string::npos) << pack;
}

// A table left by an earlier flattening must not reach the load of a later press.
TEST_F(CFeatureAutoSelectTest, FlattenNeverLoadsAStaleTable)
{
  NJIX::CRef stale(NJIX::VT_TABLE);
  stale->Add("PolyVertIDs", NJIX::CRef(std::vector<int>{0, 0}));
  stale->Add("UVWs", NJIX::CRef(std::vector<double>{9.0, 9.0, 0.0}));
  h.app.GetLib().Add(CFeatureAutoSelect::kStoredUVWPath, stale);
  // A selection stopped at once stores no UVs, and nothing after it runs: no cut, no load.
  h.app.GetLib().StopAskedCallback = [](const NJIX::CTalvoUV&) { return true; };
  const unsigned verts = Mesh().GetVertsNB();
  Press(JIXID_AUTOSELECT_FLATTEN_UI);
  h.app.GetLib().StopAskedCallback = nullptr;
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect"})) << ErrorText();
  EXPECT_EQ(Mesh().GetVertsNB(), verts);
  for (unsigned v = 0; v < Mesh().GetVertsNB(); ++v)
    EXPECT_NE(Mesh().GetVert(v).GetUVW().x, 9.0);
  const NJIX::CTalvoUV& lib = h.app.GetLib();
  if (lib.Exists(CFeatureAutoSelect::kStoredUVWPath)) {
    EXPECT_NE(lib.Get(CFeatureAutoSelect::kStoredUVWPath).GetDoubles("UVWs"), (std::vector<double>{9.0, 9.0, 0.0}));
  }
}

// A stop during the selection of a Flatten leaves the mesh as the earlier Flatten made it, and
// the undo history still leads back to the closed cube.
TEST_F(CFeatureAutoSelectTest, AStopDuringTheSelectionKeepsTheMeshAndTheUndoHistory)
{
  const std::vector<NJIX::CVector3> closed = CornerUVs(0, Mesh().GetPolysNB());
  const std::int32_t start = h.app.GetLib().GetUndoPosition();
  Press(JIXID_AUTOSELECT_FLATTEN_UI);
  const unsigned verts = Mesh().GetVertsNB();
  ASSERT_GT(verts, 8u);
  const std::vector<NJIX::CVector3> flat = CornerUVs(0, Mesh().GetPolysNB());
  h.app.GetLib().StopAskedCallback = [](const NJIX::CTalvoUV&) { return true; };
  firstLine = h.port.Lines().size();
  Press(JIXID_AUTOSELECT_FLATTEN_UI);
  h.app.GetLib().StopAskedCallback = nullptr;
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect"}));
  EXPECT_EQ(Mesh().GetVertsNB(), verts);
  const std::vector<NJIX::CVector3> after = CornerUVs(0, Mesh().GetPolysNB());
  ASSERT_EQ(after.size(), flat.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].x, flat[i].x) << i;
    EXPECT_EQ(after[i].y, flat[i].y) << i;
  }
  for (int undo = 0; undo < 5 && h.app.GetLib().GetUndoPosition() > start; ++undo) {
    h.app.PostCommand(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE), true);
    ASSERT_TRUE(h.Drain());
  }
  EXPECT_EQ(h.app.GetLib().GetUndoPosition(), start);
  EXPECT_EQ(Mesh().GetVertsNB(), 8u);
  EXPECT_EQ(Mesh().GetSubMeshsNB(), 1u);
  const std::vector<NJIX::CVector3> back = CornerUVs(0, Mesh().GetPolysNB());
  ASSERT_EQ(back.size(), closed.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_DOUBLE_EQ(back[i].x, closed[i].x) << i;
    EXPECT_DOUBLE_EQ(back[i].y, closed[i].y) << i;
  }
}

// One undo takes a Flatten or a Pack back whole: the corners, their UVs and islands as the file
// gave them, bit for bit; one redo gives the flattened (packed) result again. On one cube of two,
// selected, the cut records only that cube, so the redo of the flattened UVs rests on the load.
TEST_F(CFeatureAutoSelectTest, OneUndoTakesAPressBackAndOneRedoRedoesIt)
{
  struct SState {
    std::vector<unsigned> corners;
    std::vector<NJIX::CVector3> uvs;
    std::vector<unsigned> islands;
    bool operator==(const SState&) const = default;
  };
  const auto state = [&] {
    SState now;
    for (unsigned p = 0; p < Mesh().GetPolysNB(); ++p) {
      const NJIX::CPolyUV& poly = Mesh().GetPoly(p);
      for (unsigned k = 0; k < poly.GetVertsNB(); ++k)
        now.corners.push_back(poly.GetVertID(k));
    }
    now.uvs = CornerUVs(0, Mesh().GetPolysNB());
    now.islands.assign(Mesh().GetPolysNB(), ~0u);
    for (unsigned s = 0; s < Mesh().GetSubMeshsNB(); ++s)
      for (const unsigned p : Mesh().GetSubMesh(s).GetPolySubIDToGlobID())
        now.islands[p] = s;
    return now;
  };
  const auto step = [&](JIXIDS id) {
    h.app.PostCommand(id, NJIX::CVal(NJIX::VT_TABLE), true);
    ASSERT_TRUE(h.Drain());
  };
  apptest::CTempHome home;
  const fx::SFaceList cubes = fx::Joined(fx::Cube(), fx::Moved(fx::Cube(), {3, 0, 0}));
  for (const bool oneOfTwo : {false, true})
    for (const JIXIDS press : {JIXID_AUTOSELECT_FLATTEN_UI, JIXID_AUTOSELECT_PACK_UI})
      for (const int tool : {3, 0}) {
        SCOPED_TRACE(testing::Message() << "press " << press << ", tool " << tool << ", one of two " << oneOfTwo);
        LoadThroughFile(home.Folder(), oneOfTwo ? cubes : fx::Cube(), true);
        h.app.SetEditMode().SetInt("ElementMode") = oneOfTwo ? CEditMode::ELEMENT_ISLAND : CEditMode::ELEMENT_EDGE;
        if (oneOfTwo)
          layouttest::SelectIslands(h, {0});
        Vars().SetInt("AutoSelect.MasterTool") = tool;
        const SState before = state();
        const std::int32_t start = h.app.GetLib().GetUndoPosition();
        firstLine = h.port.Lines().size();
        Press(press);
        ASSERT_EQ(ErrorText(), "");
        const SState flat = state();
        ASSERT_NE(flat.uvs, before.uvs);
        step(JIXID_CMD_UNDO);
        EXPECT_EQ(h.app.GetLib().GetUndoPosition(), start);
        EXPECT_TRUE(state() == before);
        step(JIXID_CMD_REDO);
        EXPECT_TRUE(state() == flat);
        EXPECT_EQ(state().uvs, flat.uvs);
      }
}

// The distribution and the pack take the islands the selection processed: with an island selected
// in island mode the selection, the even distribution and the pack carry "Selected" (the cut's
// pieces inherit the selection), while the cut and the distribution by box, which move nothing
// by themselves, take the view's working set; an island selected while in edge mode narrows
// nothing, so nothing is narrowed after it either.
TEST_F(CFeatureAutoSelectTest, ThePackFollowsTheIslandsTheSelectionProcessed)
{
  const struct {
    CEditMode::ELEMENTMODES mode;
    bool selectFirst;
    bool narrowed;
  } cases[] = {
      {CEditMode::ELEMENT_ISLAND, true, true},
      {CEditMode::ELEMENT_ISLAND, false, false},
      {CEditMode::ELEMENT_EDGE, true, false},
  };
  Vars().SetInt("AutoSelect.MasterTool") = 3;
  h.app.GetPrefs().SetBool("Layout.DistributeEvenly") = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", selected " << c.selectFirst);
    apptest::LoadFaces(h.app.GetLib(), fx::Joined(fx::Cube(), fx::Moved(fx::Cube(), {3, 0, 0})));
    h.app.SetEditMode().SetInt("ElementMode") = c.mode;
    if (c.selectFirst)
      Mesh().GetSubMesh(0).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
    firstLine = h.port.Lines().size();
    Press(JIXID_AUTOSELECT_PACK_UI);
    EXPECT_EQ(ErrorText(), "");
    std::vector<bool> selected;
    const auto lines = h.port.Lines();
    for (std::size_t i = firstLine; i < lines.size(); ++i)
      if (lines[i].text.rfind("Jix", 0) == 0)
        selected.push_back(lines[i].text.find("Selected") != std::string::npos);
    // Select, cut, load, by box, evenly, pack.
    EXPECT_EQ(selected, (std::vector<bool>{c.narrowed, false, false, false, c.narrowed, c.narrowed}));
  }
}

// The rest of a chain is dropped only at the end of its own selection: a press that follows runs
// whole, after a stopped selection and after a chain the queue lost before its selection ran.
TEST_F(CFeatureAutoSelectTest, ALaterPressRunsWholeAfterADroppedChain)
{
  // A stopped selection drops its cut and load; the next Flatten runs all three.
  h.app.GetLib().StopAskedCallback = [](const NJIX::CTalvoUV&) { return true; };
  Press(JIXID_AUTOSELECT_FLATTEN_UI);
  h.app.GetLib().StopAskedCallback = nullptr;
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect"}));
  firstLine = h.port.Lines().size();
  Press(JIXID_AUTOSELECT_FLATTEN_UI);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect", "JixCut", "JixLoad"}));
  EXPECT_EQ(ErrorText(), "");

  // A chain emptied out of the queue (a failure outside it) never publishes its selection; the
  // layout panel's Pack that follows keeps both of its commands.
  firstLine = h.port.Lines().size();
  CCommandEvent press;
  press.id = JIXID_AUTOSELECT_FLATTEN_UI;
  panel->OnCommandEvent(press);
  h.app.GetHandler().ResetAfterFailure();
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(Commands().empty());
  h.app.PostCommand(JIXID_CMD_ISLAND_GROUPS, CFeatureLayout::CreateDistributeEvenlyParams(CAppData::VIEWPORT_UV, true),
                    true);
  h.app.PostCommand(JIXID_CMD_PACK, CFeatureLayout::CreatePackParams(CAppData::VIEWPORT_UV, false), true);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixIslandGroups", "JixPack"}));
}

// A load from a path the tree lacks reports it and keeps the mesh and its UVs.
TEST_F(CFeatureAutoSelectTest, LoadWithoutStoredTableKeepsTheMesh)
{
  const unsigned verts = Mesh().GetVertsNB();
  const unsigned polys = Mesh().GetPolysNB();
  NJIX::CTaskImportParams load(NJIX::VP_ADDDEFAULT);
  load.Add(NJIX::T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH, NJIX::CRef(NJIX::TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION));
  h.app.PostCommand(JIXID_CMD_LOAD, load, true);
  ASSERT_TRUE(h.Drain());
  EXPECT_NE(ErrorText().find("aren't found"), std::string::npos);
  EXPECT_EQ(Mesh().GetVertsNB(), verts);
  EXPECT_EQ(Mesh().GetPolysNB(), polys);
}

// Two cubes, the first selected in island mode: Pack flattens and packs that cube's islands inside
// the tile, apart, and leaves the other cube where it was (packed with it, the other cube's
// density would also have blown the flattened net up past the tile). Loaded through the load command the
// islands start in the root group; built in place they start in no group.
TEST_F(CFeatureAutoSelectTest, PackOfOneSelectedCubeFillsTheTileAndLeavesTheOther)
{
  const fx::SFaceList cubes = fx::Joined(fx::Cube(), fx::Moved(fx::Cube(), {3, 0, 0}));
  apptest::CTempHome home;
  for (const bool throughLoad : {true, false}) {
    // The default tool unfolds the cube into a strip longer than the tile: it needs the fit.
    for (const auto& [tool, fit] : {std::pair{3, false}, std::pair{0, true}}) {
      SCOPED_TRACE(testing::Message() << "load " << throughLoad << ", tool " << tool);
      h.app.GetPrefs().SetBool("PackOptions.__BestFit") = fit;
      if (throughLoad)
        LoadThroughFile(home.Folder(), cubes);
      else
        apptest::LoadFaces(h.app.GetLib(), cubes);
      ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
      h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
      layouttest::SelectIslands(h, {0});
      Vars().SetInt("AutoSelect.MasterTool") = tool;
      const unsigned half = Mesh().GetPolysNB() / 2;
      const std::vector<NJIX::CVector3> other = CornerUVs(half, 2 * half);
      firstLine = h.port.Lines().size();
      Press(JIXID_AUTOSELECT_PACK_UI);
      EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect", "JixCut", "JixLoad", "JixIslandGroups",
                                                      "JixIslandGroups", "JixPack"}));
      EXPECT_EQ(ErrorText(), "");
      EXPECT_GT(Mesh().GetVertsNB(), 16u);
      for (const NJIX::CVector3& uv : CornerUVs(0, half)) {
        EXPECT_GE(uv.x, 0.0);
        EXPECT_LE(uv.x, 1.0);
        EXPECT_GE(uv.y, 0.0);
        EXPECT_LE(uv.y, 1.0);
      }
      ExpectNoOverlaps(0, half);
      const std::vector<NJIX::CVector3> after = CornerUVs(half, 2 * half);
      ASSERT_EQ(after.size(), other.size());
      for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, other[i].x) << i;
        EXPECT_EQ(after[i].y, other[i].y) << i;
      }
    }
  }
}



// The skull (100,002 triangles, closed) with the Box tool: Pack cuts, flattens and packs it, every
// island flat, inside the tile and saved so. The islands keep the flattening's size unless the
// layout is fitted after the pack, as "Fit After Pack" asks.
TEST_F(CFeatureAutoSelectTest, PackOfTheSkullLeavesEveryIslandInsideTheTile)
{
  apptest::CTempHome home;
  const std::filesystem::path source =
      std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "skull.obj.xz";
  TALVO_SKIP_WITHOUT_SHARED(source.parent_path());
  const std::filesystem::path skull = home.Folder() / "skull.obj";
  ASSERT_TRUE(NXzFiles::Decompress(source, skull));
  NJIX::CVal load(NJIX::VT_TABLE);
  load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
  load.Set("File").Add("Path", NJIX::CRef(skull.string()));
  load.Set("File").Add("XYZUVW", NJIX::CRef(true));
  h.app.PostCommand(JIXID_CMD_LOAD, load, false);
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(Mesh().GetPolysNB(), 100002u);
  Vars().SetInt("AutoSelect.MasterTool") = 3;
  h.app.GetPrefs().SetBool("PackOptions.__BestFit") = true;
  firstLine = h.port.Lines().size();
  CCommandEvent press;
  press.id = JIXID_AUTOSELECT_PACK_UI;
  panel->OnCommandEvent(press);
  // A long chain for the checked build: a few drains' time.
  bool drained = false;
  for (int round = 0; round < 5 && !drained; ++round)
    drained = h.Drain();
  ASSERT_TRUE(drained);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"JixSelect", "JixCut", "JixLoad", "JixIslandGroups",
                                                  "JixIslandGroups", "JixPack"}));
  EXPECT_EQ(ErrorText(), "");
  EXPECT_GT(Mesh().GetSubMeshsNB(), 100u);
  unsigned outside = 0;
  for (unsigned v = 0; v < Mesh().GetVertsNB(); ++v) {
    const NJIX::CVector3 uv = Mesh().GetVert(v).GetUVW();
    outside += uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 ? 1 : 0;
  }
  EXPECT_EQ(outside, 0u);
  ExpectFlatIslands();
  ExpectSavedIslandsFlat(home.Folder() / "packed.obj");
}
