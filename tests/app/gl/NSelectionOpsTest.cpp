// The selection operations' parameter building without a display: clicks, outlines, the island
// group reset pass, area parameters and frustums.
#include "app/gl/NSelectionOps.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CEditMode.h"
#include "app/gl/CCamera.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using NJIX::CVector2;
using NSelectionOps::CLICKS;
using NSelectionOps::SPost;

// The keys a click writes, in one line: "<PrimType> IDs=a,b List XYZSpace AutoHide Loop(...)
// Path(start,end) Arc".
std::string Describe(const NJIX::CVal& p)
{
  // The text is built in a fixed order, whatever order the keys were written in, so the expected
  // strings must follow the order of these blocks. Keys not queried here, such as "WorkingSet" or
  // "PolyArea", leave no trace and need checks of their own.
  std::string text = p.GetString("PrimType");
  if (p.Exists("IDs")) {
    text += " IDs=";
    const std::vector<int>& ids = p.GetInts("IDs");
    for (std::size_t i = 0; i < ids.size(); ++i)
      text += (i ? "," : "") + std::to_string(ids[i]);
  }
  // A flag shows only while it is on. "Highlight" is not in the list, so a hover and a click can
  // give the same text and are told apart by the log flag of the post.
  for (const char* flag : {"List", "XYZSpace", "AutoHideIslands", "ResetBefore", "Select", "DeSelect"})
    if (p.Enabled(flag))
      text += std::string(" ") + flag;
  // The brackets are printed even when the table holds no limits. "Loop()" therefore means a
  // request that was kept but not filled in, while no "Loop" at all means it was dropped.
  if (p.Exists("Loop")) {
    text += " Loop(";
    // The cast drops any fraction: 90.0 prints as "angle 90;", and 90.5 would print the same.
    if (p.Exists("Loop.MaxAngle"))
      text += "angle " + std::to_string(int(p.GetDouble("Loop.MaxAngle"))) + ";";
    if (p.Exists("Loop.MaxNum"))
      text += "num " + std::to_string(p.GetInt("Loop.MaxNum")) + ";";
    if (p.Enabled("Loop.GeometryBased"))
      text += "geometry;";
    if (p.Enabled("Loop.StopAtSelection"))
      text += "stop;";
    text += ")";
  }
  // Only StartID is tested for. EndID is read along with it, so the two are expected to be written
  // together; a bare request prints "Path()".
  if (p.Exists("ShortestPath")) {
    text += " Path(";
    if (p.Exists("ShortestPath.StartID"))
      text += std::to_string(p.GetInt("ShortestPath.StartID")) + "," + std::to_string(p.GetInt("ShortestPath.EndID"));
    text += ")";
  }
  if (p.Exists("Arc"))
    text += " Arc";
  return text;
}

// GoogleTest builds a new fixture for each test, so preferences changed in one test do not reach
// the next.
class NSelectionOpsTest : public ::testing::Test {
protected:
  NSelectionOpsTest()
  {
    // With the angle limit and the geometry switch on and the other two off, a filled-in loop
    // reads "Loop(angle 90;geometry;)". Changing these values changes the expected strings of the
    // loop cases.
    prefs.SetBool("EdgeLoop.MaxAngleEnable") = true;
    prefs.SetDouble("EdgeLoop.MaxAngle") = 90.0;
    prefs.SetBool("EdgeLoop.MaxNumEnable") = false;
    prefs.SetBool("EdgeLoop.GeometryBased") = true;
    prefs.SetBool("EdgeLoop.StopAtSelection") = false;
    // The context holds a pointer, not a copy. Preferences changed later in a test are seen by the
    // next click, also through copies of the context.
    context.prefs = &prefs;
    // Edge ids run from 0 to 19. A hit of 20 is the first one past the mesh's edges and must post
    // nothing.
    context.edgeCount = 20;
    // Edge 5 is selected.
    context.edgeSelected = [](std::uint32_t edge) { return edge == 5; };
  }
  // The caller's parameters: the defaults with the given mode lines switched on.
  static NJIX::CTaskSelectParams Caller(const std::vector<std::string>& lines)
  {
    NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
    for (const std::string& line : lines)
      params.Enable(line);
    return params;
  }

  // Declared before the context that points to it, so it is also destroyed after it.
  CAppPrefs prefs;
  NSelectionOps::SClickContext context;
};

}

// Table-driven: each row builds the caller's parameters, makes one click and compares the post's
// text and log flag. New behaviour is best covered by a new row.
TEST_F(NSelectionOpsTest, ClicksCompleteTheCallersParameters)
{
  using namespace NJIX;
  struct SCase {
    const char* name;
    CLICKS kind;
    // Mode lines handed to Caller, which switches them on over the defaults.
    std::vector<std::string> lines;
    // The id under the mouse; -1 stands for nothing hit.
    int hit;
    bool is3D;
    bool autoHide;
    // When this is false the loop stops after checking that there is no post, so the log and
    // expected fields of that row are not looked at.
    bool posted;
    bool log;
    std::string expected;
  };
  const std::vector<SCase> cases = {
      {"point hit", NSelectionOps::CLICK_POINT, {T_SELECT_RESET_BEFORE}, 7, false, false, true, true,
       "Vertex IDs=7 List ResetBefore"},
      {"point on nothing", NSelectionOps::CLICK_POINT, {}, -1, false, true, true, true, "Vertex AutoHideIslands"},
      {"polygon click", NSelectionOps::CLICK_POLYGON, {}, 12, true, false, true, true, "Triangle IDs=12 List"},
      // A "Highlight" key that is off is a click, and logged.
      {"polygon, highlight off", NSelectionOps::CLICK_POLYGON, {T_SELECT_HIGHLIGHT}, 12, false, false, true, true,
       "Triangle IDs=12 List"},
      {"polygon hover", NSelectionOps::CLICK_POLYGON, {T_SELECT_HIGHLIGHT}, 12, false, false, true, false,
       "Triangle IDs=12 List"},
      {"island", NSelectionOps::CLICK_ISLAND, {}, 3, false, false, true, true, "Island IDs=3 List"},
      // Tiles of a 2 x 3 multi-tile grid: 4194304 to 4194309; the next id is no tile.
      {"island, first tile", NSelectionOps::CLICK_ISLAND, {}, 4194304, false, false, true, true, "Island"},
      {"island, last tile", NSelectionOps::CLICK_ISLAND, {}, 4194309, false, false, true, true, "Island"},
      {"island past the tiles", NSelectionOps::CLICK_ISLAND, {}, 4194310, false, false, true, true,
       "Island IDs=4194310 List"},
      {"island below the tiles", NSelectionOps::CLICK_ISLAND, {}, 4194303, false, false, true, true,
       "Island IDs=4194303 List"},
      {"edge", NSelectionOps::CLICK_EDGE, {}, 3, true, false, true, true, "Edge IDs=3 List XYZSpace"},
      {"edge in the UV view", NSelectionOps::CLICK_EDGE, {}, 3, false, false, true, true, "Edge IDs=3 List"},
      {"edge arc", NSelectionOps::CLICK_EDGE, {T_SELECT_ARC}, 3, false, false, true, true, "Edge IDs=3 Arc"},
      {"edge id of a widget", NSelectionOps::CLICK_EDGE, {}, 20, false, false, false, false, ""},
      {"edge loop", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP}, 3, false, false, true, true,
       "Edge IDs=3 Loop(angle 90;geometry;)"},
      {"loop hover on an unselected edge", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP, T_SELECT_HIGHLIGHT}, 3, false,
       false, true, false, "Edge IDs=3 Loop(angle 90;geometry;)"},
      // Over a selected edge the hover previews the arc through it.
      {"loop hover on a selected edge", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP, T_SELECT_HIGHLIGHT}, 5, false,
       false, true, false, "Edge IDs=5 Arc"},
      {"loop click on a selected edge", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP}, 5, false, false, true, true,
       "Edge IDs=5 Loop(angle 90;geometry;)"},
      {"path", NSelectionOps::CLICK_EDGE, {T_SELECT_SHORTEST_PATH}, 9, false, false, true, true, "Edge Path(-1,9)"},
      {"loop on nothing", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP}, -1, false, false, true, true, "Edge"},
      {"loop hover on nothing", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP, T_SELECT_HIGHLIGHT, T_SELECT_RESET_BEFORE},
       -1, false, false, true, false, "Edge ResetBefore"},
      // A replacing click on nothing keeps its request.
      {"replacing loop on nothing", NSelectionOps::CLICK_EDGE, {T_SELECT_LOOP, T_SELECT_RESET_BEFORE}, -1, false,
       false, true, true, "Edge ResetBefore Loop()"},
      {"replacing path on nothing", NSelectionOps::CLICK_EDGE,
       {T_SELECT_SHORTEST_PATH, T_SELECT_RESET_BEFORE_IF_UNSELECTED}, -1, false, false, true, true, "Edge Path()"},
  };
  // The tile count is 2 * 3 = 6, which makes 4194304 + 6 = 4194310 the first id treated as an
  // island again. The keys are set here and not in the fixture because the loop limits test relies
  // on their absence.
  prefs.Add("PackOptions.MultiTile.SizeU", CRef(2));
  prefs.Add("PackOptions.MultiTile.SizeV", CRef(3));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps the view kind and the auto-hide switch of one row out of the
    // next.
    NSelectionOps::SClickContext here = context;
    here.is3D = c.is3D;
    here.autoHide = c.autoHide;
    NJIX::CTaskSelectParams params = Caller(c.lines);
    // The row is found by its name, so renaming it in the table means renaming it here. Otherwise
    // the highlight stays on, the click counts as a hover and the log check fails.
    if (std::string(c.name) == "polygon, highlight off")
      params.SetBool("Highlight") = false;
    const std::optional<SPost> post = NSelectionOps::Click(c.kind, params, c.hit, here);
    // This ends the whole test at the first mismatch, so later rows do not run. It also guarantees
    // that the post exists before it is dereferenced below.
    ASSERT_EQ(post.has_value(), c.posted);
    if (!post)
      continue;
    EXPECT_EQ(Describe(*post->params), c.expected);
    EXPECT_EQ(post->log, c.log);
    // Clicks are posted with dedup on, hovers included; the group reset pass is the opposite case.
    EXPECT_TRUE(post->dedup);
  }
}

// Each switch of the fixture is turned round, so the text must change in every part: the angle and
// geometry entries go, the number and stop entries come.
TEST_F(NSelectionOpsTest, LoopLimitsComeFromThePreferencesThatAreOn)
{
  // The angle itself is still 90.0. Only its enabling switch is off, and that alone must keep it
  // out of the loop.
  prefs.SetBool("EdgeLoop.MaxAngleEnable") = false;
  prefs.SetBool("EdgeLoop.MaxNumEnable") = true;
  prefs.SetInt("EdgeLoop.MaxNum") = 4;
  prefs.SetBool("EdgeLoop.GeometryBased") = false;
  prefs.SetBool("EdgeLoop.StopAtSelection") = true;
  const auto post = NSelectionOps::Click(NSelectionOps::CLICK_EDGE, Caller({NJIX::T_SELECT_LOOP}), 2, context);
  ASSERT_TRUE(post);
  EXPECT_EQ(Describe(*post->params), "Edge IDs=2 Loop(num 4;stop;)");
  // Without the multi-tile keys there are no tiles: every island id is an island.
  const auto island = NSelectionOps::Click(NSelectionOps::CLICK_ISLAND, Caller({}), 4194304, context);
  EXPECT_EQ(Describe(*island->params), "Island IDs=4194304 List");
  // A mistyped preference reaches the caller.
  prefs.Add("EdgeLoop.MaxNum", NJIX::CRef("four"));
  // The number limit is still enabled, so the click has to read the text value as an integer. The
  // exception must pass through Click and not be replaced by a default.
  EXPECT_THROW(NSelectionOps::Click(NSelectionOps::CLICK_EDGE, Caller({NJIX::T_SELECT_LOOP}), 2, context),
               NJIX::CExBadType);
}

TEST_F(NSelectionOpsTest, ScanRequestsByKind)
{
  // Point and edge share the mask 0x100 | 0x2, polygon and island the mask 0x4 | 0x2. Bit 0x2 is
  // common to all four kinds.
  EXPECT_EQ(NSelectionOps::ScanModes(NSelectionOps::CLICK_POINT), 0x102u);
  EXPECT_EQ(NSelectionOps::ScanModes(NSelectionOps::CLICK_EDGE), 0x102u);
  EXPECT_EQ(NSelectionOps::ScanModes(NSelectionOps::CLICK_POLYGON), 0x6u);
  EXPECT_EQ(NSelectionOps::ScanModes(NSelectionOps::CLICK_ISLAND), 0x6u);
}

TEST_F(NSelectionOpsTest, OutlinesFollowTheirTool)
{
  std::vector<CVector2> outline;
  const CVector2 press(10, 20);
  // Starting leaves exactly one point, also when the vector still holds an earlier outline, as it
  // does further down after the 37-point circle.
  NSelectionOps::StartOutline(outline, CVector2(1, 1));
  ASSERT_EQ(outline.size(), 1u);
  // The rectangle replaces the start point (1, 1). Its corners come from the press and the mouse
  // alone, going along x first.
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_RECTANGLE, press, CVector2(30, 50));
  ASSERT_EQ(outline.size(), 4u);
  const std::vector<std::pair<double, double>> corners = {{10, 20}, {30, 20}, {30, 50}, {10, 50}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(outline[i].x, corners[i].first);
    EXPECT_EQ(outline[i].y, corners[i].second);
  }
  // The circle: 37 points at the distance of the mouse, the last back on the first.
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_CIRCLE, press, CVector2(13, 24));
  // 36 steps of 10 degrees plus the closing point.
  ASSERT_EQ(outline.size(), 37u);
  // The mouse is (3, 4) away from the press, so the radius is sqrt(9 + 16) = 5.
  for (const CVector2& p : outline)
    EXPECT_NEAR(std::hypot(p.x - press.x, p.y - press.y), 5.0, 1e-12);
  EXPECT_NEAR(outline.back().x, outline.front().x, 1e-9);
  EXPECT_NEAR(outline.back().y, outline.front().y, 1e-9);
  // Index 9 is 9 * 10 = 90 degrees, which gives y = 20 + 5 = 25.
  EXPECT_NEAR(outline[9].y, 25.0, 1e-12); // 90 degrees: y grows downward on screen
  // The lasso appends; the polyline's last edge follows the mouse while it waits.
  NSelectionOps::StartOutline(outline, CVector2(0, 0));
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_LASSO, press, CVector2(5, 0));
  EXPECT_EQ(outline.size(), 2u);
  NSelectionOps::StartOutline(outline, CVector2(0, 0));
  NSelectionOps::SuspendOutline(outline, CVector2(7, 7));
  ASSERT_EQ(outline.size(), 2u);
  // The first suspend added a waiting point at (7, 7). The second moves that point to (8, 9) and
  // adds none, so the size stays at 2.
  NSelectionOps::SuspendOutline(outline, CVector2(8, 9));
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[1].x, 8);
  // Processing the polyline fixes the corner at (8, 9). The next suspend must leave it alone and
  // show its own point as the third: (0, 0), (8, 9), (3, 4).
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_POLYLINE, press, CVector2(8, 9));
  NSelectionOps::SuspendOutline(outline, CVector2(3, 4));
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[1].x, 8);
  EXPECT_EQ(outline[2].x, 3);
}

// The three rectangles bracket the limit: 3 x 3 is a click, while 4 x 3 and 3 x 100 are areas. One
// side of 4 is enough to make an area, however short the other is.
TEST_F(NSelectionOpsTest, TinyAreasAreClicks)
{
  std::vector<CVector2> outline;
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_RECTANGLE, CVector2(10, 10), CVector2(13, 110));
  EXPECT_FALSE(NSelectionOps::IsClickArea(outline));
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_RECTANGLE, CVector2(10, 10), CVector2(13, 13));
  EXPECT_TRUE(NSelectionOps::IsClickArea(outline));
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_RECTANGLE, CVector2(10, 10), CVector2(14, 13));
  EXPECT_FALSE(NSelectionOps::IsClickArea(outline));

  // A 3 x 3 drag in polygon mode is a polygon click carrying the area's keys.
  CEditMode mode;
  mode.SetInt("ElementMode") = CEditMode::ELEMENT_POLYGON;
  // The first two switches select and reset before, which shows as "ResetBefore Select" in the
  // text below.
  const NJIX::CTaskSelectParams area = NSelectionOps::AreaParams(mode, true, true, false, "Visible", prefs);
  // The click adds the hit id and "List" to the area's keys and keeps the rest. With no highlight
  // among them, it is logged like any other click.
  const auto post = NSelectionOps::Click(NSelectionOps::CLICK_POLYGON, area, 4, context);
  ASSERT_TRUE(post);
  EXPECT_EQ(Describe(*post->params), "Triangle IDs=4 List ResetBefore Select");
  EXPECT_TRUE(post->log);
}

TEST_F(NSelectionOpsTest, AreaParametersFollowTheEditMode)
{
  CEditMode mode;
  mode.SetInt("ElementMode") = CEditMode::ELEMENT_EDGE;
  mode.SetBool("AutoHideMode") = true;
  const NJIX::CTaskSelectParams removing = NSelectionOps::AreaParams(mode, false, false, true, "Visible|Flat", prefs);
  // Selecting is off here, so the area carries "DeSelect" in place of "Select". "XYZSpace" comes
  // with the third switch, and auto-hide is taken from the edit mode.
  EXPECT_EQ(Describe(removing), "Edge XYZSpace AutoHideIslands DeSelect");
  EXPECT_EQ(removing.GetString("WorkingSet"), "Visible|Flat");
  EXPECT_FALSE(removing.Exists("PolyArea"));

  // Polygon mode carries the magic wand's limits once one of them is on.
  mode.SetInt("ElementMode") = CEditMode::ELEMENT_POLYGON;
  // Switched off again, or "AutoHideIslands" would turn up in the polygon text below.
  mode.SetBool("AutoHideMode") = false;
  EXPECT_FALSE(NSelectionOps::AreaParams(mode, true, false, false, "Visible", prefs).Exists("PolyArea"));
  // One enabled limit is enough to bring in the whole "PolyArea" table. The absolute angle's own
  // switch stays off, so that single key must still be missing.
  prefs.SetBool("PolygonMagicWand.MaxRelativeAngleEnable") = true;
  prefs.SetInt("PolygonMagicWand.MinHoleSize") = 3;
  const NJIX::CTaskSelectParams wand = NSelectionOps::AreaParams(mode, true, false, false, "Visible", prefs);
  EXPECT_EQ(Describe(wand), "Triangle Select");
  EXPECT_FALSE(wand.Exists("PolyArea.AbsoluteAngle"));
  // The angle, the mix and the iterations are not set in this test, so these are default values.
  // Only the hole size of 3 was written above.
  EXPECT_EQ(wand.GetDouble("PolyArea.RelativeAngle"), 10.0);
  EXPECT_EQ(wand.GetDouble("PolyArea.SmoothMix"), 0.0);
  EXPECT_EQ(wand.GetInt("PolyArea.SmoothIterations"), 2);
  EXPECT_EQ(wand.GetInt("PolyArea.MinHoleSize"), 3);

  // 7 is no valid element mode. It must throw and not fall back to some primitive type.
  mode.SetInt("ElementMode") = 7;
  EXPECT_THROW(NSelectionOps::AreaParams(mode, true, false, false, "Visible", prefs), NJIX::CCodeEx);
}

TEST_F(NSelectionOpsTest, FrustumGoesThroughTheOutlineFromTheCamera)
{
  CCamera camera;
  // A turned camera with a shifted target keeps the checks from passing merely by symmetry, as
  // they might with a view straight along an axis.
  camera.angles[0] = 0.4;
  camera.angles[1] = -0.3;
  camera.target = NJIX::CVector3(0.2, 0.1, 0.0);
  // The size in window units; at scale 2 the view has 800 x 600 pixels.
  constexpr int w = 400, h = 300;
  // A 3 x 100 drag in window pixels on a view of scale 2.
  std::vector<CVector2> outline;
  NSelectionOps::ProcessOutline(outline, CEditMode::AREA_RECTANGLE, CVector2(50, 20), CVector2(53, 120));
  ASSERT_FALSE(NSelectionOps::IsClickArea(outline));
  // "On" and "Off" are paired with the face flag that would suggest the opposite, which shows that
  // they ignore it. "Auto" follows the flag: true here, false in the last check of the test.
  const std::vector<std::pair<std::string, bool>> rayCasts = {{"Auto", true}, {"On", false}, {"Off", true}};
  for (const auto& [mode, faces] : rayCasts) {
    NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
    NSelectionOps::AddFrustum(params, outline, camera, 2 * w, 2 * h, 2.0, mode, faces);
    EXPECT_EQ(params.Enabled("Raycast"), mode != "Off") << mode;
    EXPECT_TRUE(params.Enabled("PyramidalFrustum.Crossing"));
    EXPECT_EQ(params.GetDouble("PyramidalFrustum.Height"), 1e10);
    const std::vector<double> section = params.GetDoubles("PyramidalFrustum.Section");
    // Four outline points with x, y and z each.
    ASSERT_EQ(section.size(), 12u);
    // Each section point lies on the near plane under its outline point.
    for (std::size_t i = 0; i < 4; ++i) {
      // Projecting back undoes the unprojection. The outline point (50, 20) must return as x = 2 *
      // 50 = 100 and y = 600 - 2 * 20 = 560, because GL counts y from the bottom. A depth of 0 is
      // the near plane.
      const NJIX::CVector3 window =
          camera.Project(NJIX::CVector3(section[3 * i], section[3 * i + 1], section[3 * i + 2]), 2 * w, 2 * h);
      EXPECT_NEAR(window.x, 2.0 * outline[i].x, 1e-6);
      EXPECT_NEAR(window.y, 2 * h - 2.0 * outline[i].y, 1e-6);
      EXPECT_NEAR(window.z, 0.0, 1e-6);
    }
    const NJIX::CVector3 apex = params.GetVector3D("PyramidalFrustum.Apex");
    const NJIX::CVector3 eye = camera.CameraPosition();
    EXPECT_NEAR((apex - eye).Norm(), 0.0, 1e-9);
    // The normal is the view direction: from the camera through the view's centre.
    const NJIX::CVector3 normal = params.GetVector3D("PyramidalFrustum.SectionNormal");
    // Using the unscaled size is fine here: the centre and the aspect ratio are the same as for
    // the view in pixels.
    const NJIX::CVector3 centre = camera.PointingDirection(w / 2.0, h / 2.0, w, h);
    EXPECT_NEAR((normal - centre).Norm(), 0.0, 1e-9);
  }
  NJIX::CTaskSelectParams noFaces(NJIX::VP_ADDDEFAULT);
  NSelectionOps::AddFrustum(noFaces, outline, camera, w, h, 1.0, "Auto", false);
  EXPECT_FALSE(noFaces.Enabled("Raycast"));
}

TEST_F(NSelectionOpsTest, ResetPassDeselectsEveryGroupOnce)
{
  using NJIX::CRef;
  using NJIX::CSubMeshGroup;
  CRef root(new CSubMeshGroup());
  // A reference into the object that root holds, so the children added through it are the ones
  // ResetPass finds.
  CSubMeshGroup& group = root->SetAs<CSubMeshGroup>();
  CRef tile(new CSubMeshGroup());
  tile->SetAs<CSubMeshGroup>().AddChildGroup("Eyes", CRef(new CSubMeshGroup()));
  group.AddChildGroup("Tile_0_0", tile);
  group.AddChildGroup("Tile_1_0", CRef(new CSubMeshGroup()));
  const auto post = NSelectionOps::ResetPass(root);
  ASSERT_TRUE(post);
  EXPECT_TRUE(post->log);
  // Unlike a click, the reset pass is posted with dedup off.
  EXPECT_FALSE(post->dedup);
  EXPECT_EQ(post->params->GetString("PrimType"), "IslandGroup");
  EXPECT_TRUE(post->params->Enabled("DeSelect"));
  // One post names all groups, depth first: a parent comes before its children, and "Eyes" before
  // its parent's sibling "Tile_1_0". The root is included under the name "RootGroup", which it has
  // without being given one here.
  EXPECT_EQ(post->params->GetStrings("Names"), (std::vector<std::string>{"RootGroup", "Tile_0_0", "Eyes", "Tile_1_0"}));
  // An empty reference has no groups to reset and gives no post, not one with an empty list of
  // names.
  EXPECT_FALSE(NSelectionOps::ResetPass(CRef()));
}
