// The views' move and brush operations on a real view (Xvfb in CI) with the real command queue: a
// mesh loaded through the load command, the operations called with the mouse at screen positions
// over it, every command they post built and run by the library.
#include "app/commands/NCommandTable.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CMatrix3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two quads, each its own island, in 3D and UV, off the grid lines of a tenth.
const char* const kTwoIslands = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "vt 0.13 0.13 0\nvt 0.42 0.13 0\nvt 0.42 0.42 0\nvt 0.13 0.42 0\n"
                                "vt 0.6 0.6 0\nvt 0.9 0.6 0\nvt 0.9 0.9 0\nvt 0.6 0.9 0\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

struct SBuilt {
  JIXIDS id;
  NJIX::CRef params;
};

class CGLCanvasOperationsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The real commands; every command built is kept with its parameters.
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      built.push_back({id, params ? NJIX::CRef(params->Clone()) : NJIX::CRef()});
      return NCommandTable::Build(id, params);
    });
    viewtest::RegisterMeshDisplay(h);
    ASSERT_NO_FATAL_FAILURE(viewtest::OpenUVView("Operations", 600, 600, m_frame, canvas));
  }
  void TearDown() override { viewtest::CloseView(m_frame); }

  void Load(const std::string& obj)
  {
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), obj));
    ASSERT_GT(Mesh().GetSubMeshsNB(), 0u);
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
    built.clear();
  }
  void Run(JIXIDS id, const NJIX::CVal& params) { viewtest::Run(h, id, params); }
  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  void SelectIsland(int island)
  {
    NJIX::CVal select(NJIX::VT_TABLE);
    select.Add("PrimType", NJIX::CRef("Island"));
    select.Add("IDs", NJIX::CRef(std::vector<int>{island}, NJIX::VP_NONE));
    select.Add("List", NJIX::CRef(true));
    select.Add("Select", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, select);
  }
  // Puts the mouse over a UV point (window pixels from the top left).
  void MouseAt(double u, double v)
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    canvas->currentMouse = NJIX::CVector2(std::floor(p.x) + 0.5, size.y - 1 - std::floor(p.y) + 0.5);
  }
  void Press()
  {
    canvas->pressPosition = wxPoint(int(canvas->currentMouse.x), int(canvas->currentMouse.y));
    canvas->currentMouse = NJIX::CVector2(canvas->pressPosition.x, canvas->pressPosition.y);
  }
  void MouseBy(double dx, double dy)
  {
    canvas->currentMouse = NJIX::CVector2(canvas->pressPosition.x + dx, canvas->pressPosition.y + dy);
  }
  std::vector<NJIX::CVector3> IslandUVs(unsigned island) { return viewtest::IslandUVs(Mesh(), island); }
  std::vector<JIXIDS> BuiltIds() const
  {
    std::vector<JIXIDS> ids;
    for (const SBuilt& b : built)
      ids.push_back(b.id);
    return ids;
  }
  std::vector<std::string> ScriptLines() { return h.port.LinesOf(CAppPort::LOG_PLAIN); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CGLCanvas* canvas = nullptr;
  std::vector<SBuilt> built;

private:
  wxFrame* m_frame = nullptr;
};

}

// The island under the mouse follows a drag of 100 pixels: one deform task with an update per
// motion and an end, the island moved by the screen-to-UV displacement, the other one not, one
// log line for the whole drag, and one undo takes it back.
TEST_F(CGLCanvasOperationsTest, ADragMovesTheIslandUnderTheMouseAsOneUndoableDeform)
{
  Load(kTwoIslands);
  const std::vector<NJIX::CVector3> before0 = IslandUVs(0), before1 = IslandUVs(1);
  const CEditMode mode = CAppData::GetEditMode();
  MouseAt(0.3, 0.3);
  Press();
  const std::size_t lines = ScriptLines().size();
  canvas->OnOperationStartMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  for (const double dx : {25.0, 60.0, 100.0}) {
    MouseBy(dx, 0);
    canvas->OnOperationProcessingMoveTranslation(mode);
    ASSERT_TRUE(h.Drain());
  }
  canvas->OnOperationEndMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(BuiltIds(), (std::vector<JIXIDS>{JIXID_CMD_DEFORM, JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_UPDATE,
                                             JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_END}));
  EXPECT_EQ(built.front().params->GetInts("IDs"), std::vector<int>{0});
  const NJIX::CVector2 d = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(100, 0));
  EXPECT_GT(d.x, 0.05);
  viewtest::ExpectMovedBy(before0, IslandUVs(0), d);
  viewtest::ExpectMovedBy(before1, IslandUVs(1), NJIX::CVector2(0, 0));
  // The whole drag as one deform line, also in the status bar.
  ASSERT_EQ(ScriptLines().size(), lines + 1);
  const std::string line = ScriptLines().back();
  EXPECT_NE(line.find("Transform"), std::string::npos) << line;
  EXPECT_EQ(line.rfind(canvas->GetStatusText(), 0), 0u) << canvas->GetStatusText();

  Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  viewtest::ExpectMovedBy(before0, IslandUVs(0), NJIX::CVector2(0, 0));
}

// An update dropped while the application was busy does not hold the island back: the end brings the
// task to the transform of the last mouse position and carries it, a matrix also for a single island.
TEST_F(CGLCanvasOperationsTest, TheEndCarriesTheTransformOfTheLastMousePosition)
{
  Load(kTwoIslands);
  const std::vector<NJIX::CVector3> before = IslandUVs(0);
  const CEditMode mode = CAppData::GetEditMode();
  MouseAt(0.3, 0.3);
  Press();
  canvas->OnOperationStartMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  MouseBy(40, 0);
  canvas->OnOperationProcessingMoveTranslation(mode);
  ASSERT_TRUE(h.Drain());
  // The last motion's update never went out.
  MouseBy(90, -30);
  canvas->OnOperationEndMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(BuiltIds(), (std::vector<JIXIDS>{JIXID_CMD_DEFORM, JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_UPDATE,
                                             JIXID_CMD_LIB_TASK_END}));
  ASSERT_TRUE(built.back().params);
  EXPECT_EQ(built.back().params->GetType(), NJIX::VT_MATRIX3D);
  viewtest::ExpectMovedBy(before, IslandUVs(0), canvas->DisplaceScreenToWorld2D(NJIX::CVector2(90, 30)));
}

// With grid snap on (a grid of tenths), a drag of the selected island lands the anchor nearest a
// line on it, on both axes, and the view shows the line it snapped to.
TEST_F(CGLCanvasOperationsTest, GridSnapLandsTheSelectionOnALine)
{
  Load(kTwoIslands);
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  Set("Vars.EditMode.SelectBeforeMoveTransRot", NJIX::CRef(false));
  Set("Vars.Viewport.Snap.GridSnapOn", NJIX::CRef(true));
  Set("Vars.Viewport.Snap.DistanceMode", NJIX::CRef("Grid"));
  SelectIsland(0);
  built.clear();
  const CEditMode mode = CAppData::GetEditMode();
  MouseAt(0.3, 0.3);
  Press();
  canvas->OnOperationStartMove(mode, false, NJIX::CVector2());
  ASSERT_TRUE(h.Drain());
  MouseBy(37, 3);
  canvas->OnOperationProcessingMoveTranslation(mode);
  ASSERT_TRUE(h.Drain());
  EXPECT_NE(canvas->snapLines.x, DBL_MAX);
  EXPECT_NE(canvas->snapLines.y, DBL_MAX);
  canvas->OnOperationEndMove(mode);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(canvas->snapLines.x, DBL_MAX) << "the end clears the snap lines";
  ASSERT_EQ(built.front().id, JIXID_CMD_DEFORM);
  const NJIX::CBox3D box = Mesh().GetSubMesh(0).GetBBox();
  const auto onALine = [](double a, double b, double c) {
    for (const double x : {a, b, c})
      if (std::fabs(x * 10 - std::round(x * 10)) < 1e-9)
        return true;
    return false;
  };
  EXPECT_TRUE(onALine(box.GetXMin(), box.GetXMax(), 0.5 * (box.GetXMin() + box.GetXMax())))
      << box.GetXMin() << " " << box.GetXMax();
  EXPECT_TRUE(onALine(box.GetYMin(), box.GetYMax(), 0.5 * (box.GetYMin() + box.GetYMax())))
      << box.GetYMin() << " " << box.GetYMax();
  // The other island stays off the grid.
  EXPECT_NEAR(Mesh().GetSubMesh(1).GetBBox().GetXMin(), 0.6, 1e-12);
}

// A rotation by steps of 15 degrees and a screen-mode scale of the selected island turn and scale it
// about its box centre (no transform panel fit yet: the box of the selection).
TEST_F(CGLCanvasOperationsTest, RotationAndScaleOfTheSelectionAboutItsBoxCentre)
{
  Load(kTwoIslands);
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  Set("Vars.EditMode.SelectBeforeMoveTransRot", NJIX::CRef(false));
  Set("Vars.EditMode.RotationByStep", NJIX::CRef(true));
  Set("Vars.Transform.RotWInc", NJIX::CRef(15.0));
  SelectIsland(0);
  const std::vector<NJIX::CVector3> before = IslandUVs(0);
  const NJIX::CVector2 centre(0.275, 0.275);
  struct SCase {
    const char* name;
    int axisMode;
    NJIX::CVector2 drag; // pixels, y downward
    double degrees, scale;
  };
  // 40 pixels upward turn about 18 degrees: one step of 15. +100 pixels in x scale by 1.5.
  const std::vector<SCase> cases = {{"rotation", CEditMode::AXIS_UV_UNIFORM, NJIX::CVector2(0, -40), 15.0, 1.0},
                                    {"scale", CEditMode::AXIS_SCREEN, NJIX::CVector2(100, 0), 0.0, 1.5}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set("Vars.EditMode.AxisEnableMode", NJIX::CRef(c.axisMode));
    const CEditMode mode = CAppData::GetEditMode();
    MouseAt(0.35, 0.3);
    Press();
    canvas->OnOperationStartMove(mode, false, NJIX::CVector2());
    ASSERT_TRUE(h.Drain());
    MouseBy(c.drag.x, c.drag.y);
    if (c.scale != 1.0)
      canvas->OnOperationProcessingMoveScale(mode);
    else
      canvas->OnOperationProcessingMoveRotation(mode);
    ASSERT_TRUE(h.Drain());
    canvas->OnOperationEndMove(mode);
    ASSERT_TRUE(h.Drain());
    const double a = c.degrees * M_PI / 180.0;
    const std::vector<NJIX::CVector3> after = IslandUVs(0);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
      const double x = before[k].x - centre.x, y = before[k].y - centre.y;
      EXPECT_NEAR(after[k].x, centre.x + c.scale * (std::cos(a) * x - std::sin(a) * y), 1e-9) << k;
      EXPECT_NEAR(after[k].y, centre.y + c.scale * (std::sin(a) * x + std::cos(a) * y), 1e-9) << k;
    }
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
}

// A move that selects first moves the element it picks about that element's own centre, whatever
// was selected before (nothing, or another island): the pivot and the moved set are read once the
// click's selection has run.
TEST_F(CGLCanvasOperationsTest, AMoveThatSelectsFirstScalesThePickedIslandAboutItsOwnCentre)
{
  Load(kTwoIslands);
  Set("Vars.EditMode.ElementMode", NJIX::CRef(3));
  Set("Vars.EditMode.SelectBeforeMoveTransRot", NJIX::CRef(true));
  Set("Vars.EditMode.AxisEnableMode", NJIX::CRef(int(CEditMode::AXIS_SCREEN)));
  const std::vector<NJIX::CVector3> before0 = IslandUVs(0), before1 = IslandUVs(1);
  const NJIX::CVector2 centre(0.275, 0.275);
  for (const int selectedBefore : {-1, 1}) {
    SCOPED_TRACE(selectedBefore);
    NJIX::CVal none(NJIX::VT_TABLE);
    none.Add("PrimType", NJIX::CRef("Island"));
    none.Add("All", NJIX::CRef(true));
    none.Add("DeSelect", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, none);
    if (selectedBefore >= 0)
      SelectIsland(selectedBefore);
    const CEditMode mode = CAppData::GetEditMode();
    MouseAt(0.35, 0.3);
    Press();
    canvas->OnOperationStartMove(mode, true, NJIX::CVector2());
    ASSERT_TRUE(h.Drain());
    MouseBy(100, 0);
    canvas->OnOperationProcessingMoveScale(mode);
    ASSERT_TRUE(h.Drain());
    canvas->OnOperationEndMove(mode);
    ASSERT_TRUE(h.Drain());
    const std::vector<NJIX::CVector3> after = IslandUVs(0);
    ASSERT_EQ(after.size(), before0.size());
    for (std::size_t k = 0; k < before0.size(); ++k) {
      EXPECT_NEAR(after[k].x, centre.x + 1.5 * (before0[k].x - centre.x), 1e-9) << k;
      EXPECT_NEAR(after[k].y, centre.y + 1.5 * (before0[k].y - centre.y), 1e-9) << k;
    }
    viewtest::ExpectMovedBy(before1, IslandUVs(1), NJIX::CVector2(0, 0));
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
    viewtest::ExpectMovedBy(before0, IslandUVs(0), NJIX::CVector2(0, 0));
  }
}

// A density stroke of three motions is one paint task: its start, an update per motion and the end;
// it changes "Density" under the stroke and nowhere else, and logs the whole stroke once.
TEST_F(CGLCanvasOperationsTest, ADensityStrokePaintsUnderTheStrokeOnly)
{
  Load(viewtest::TriangleGrid(10));
  const NJIX::CSubMesh& island = Mesh().GetSubMesh(0);
  const std::size_t lines = ScriptLines().size();
  MouseAt(0.2, 0.2);
  canvas->OnOperationPaint(CGLCanvas::STROKE_START, "Density");
  ASSERT_TRUE(h.Drain());
  for (const double u : {0.25, 0.3, 0.35}) {
    MouseAt(u, 0.2);
    canvas->OnOperationPaint(CGLCanvas::STROKE_PROCESS, "Density");
    ASSERT_TRUE(h.Drain());
  }
  canvas->OnOperationPaint(CGLCanvas::STROKE_END, "Density");
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(BuiltIds(), (std::vector<JIXIDS>{JIXID_CMD_PAINT_MAP, JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_UPDATE,
                                             JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_END}));
  ASSERT_TRUE(island.Exists("Density"));
  const std::vector<double> density = island.Get("Density").GetDoubles();
  ASSERT_EQ(density.size(), island.GetPolysNB());
  // The brush's radius in UV: a quarter of half the width.
  const double radius = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(0.25 * canvas->MaxSizePixelBrush(), 0)).x;
  unsigned painted = 0;
  for (unsigned p = 0; p < island.GetPolysNB(); ++p) {
    const NJIX::CVector3 g = island.GetPoly(p).GetTris().front()->GetG(false);
    // Distance from the stroke's segment (0.2, 0.2)-(0.35, 0.2).
    const double du = g.x < 0.2 ? 0.2 - g.x : g.x > 0.35 ? g.x - 0.35 : 0.0;
    const double distance = std::hypot(du, g.y - 0.2);
    if (distance > radius * 1.05) {
      EXPECT_EQ(density[p], 1.0) << p;
    }
    if (density[p] != 1.0)
      ++painted;
    if (distance < radius * 0.5) {
      EXPECT_GT(density[p], 1.0) << p;
    }
  }
  EXPECT_GT(painted, 0u);
  EXPECT_LT(painted, island.GetPolysNB() / 2);
  ASSERT_EQ(ScriptLines().size(), lines + 1);
  EXPECT_NE(ScriptLines().back().find("brush3"), std::string::npos) << ScriptLines().back();
  EXPECT_EQ(ScriptLines().back().find("brush4"), std::string::npos);
}

// Ctrl and the wheel scale the current tool's brush by 1.2 (0.8 back); in a tool without a brush
// the wheel does nothing.
TEST_F(CGLCanvasOperationsTest, TheBrushWheelScalesTheToolsRadius)
{
  Load(kTwoIslands);
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_DENSITY)));
  const double radius = CAppData::GetVars().GetDouble("Brushes.Density.Radius");
  EXPECT_TRUE(canvas->OnOperationBrushSizeWheel(120));
  ASSERT_TRUE(h.Drain());
  EXPECT_NEAR(CAppData::GetVars().GetDouble("Brushes.Density.Radius"), radius * 1.2, 1e-12);
  EXPECT_TRUE(canvas->OnOperationBrushSizeWheel(-120));
  ASSERT_TRUE(h.Drain());
  EXPECT_NEAR(CAppData::GetVars().GetDouble("Brushes.Density.Radius"), radius * 1.2 * 0.8, 1e-12);
  for (const int tool : {CEditMode::TOOL_ANY, CEditMode::TOOL_TRANSLATE, CEditMode::TOOL_TRANSFORM}) {
    SCOPED_TRACE(tool);
    Set("Vars.EditMode.ToolMode", NJIX::CRef(tool));
    built.clear();
    EXPECT_FALSE(canvas->OnOperationBrushSizeWheel(120));
    ASSERT_TRUE(h.Drain());
    EXPECT_TRUE(built.empty());
  }
}

// A deform-brush stroke logs one deform line whose stroke holds one brush per motion.
TEST_F(CGLCanvasOperationsTest, ADragBrushStrokeLogsItsTouches)
{
  Load(viewtest::TriangleGrid(4));
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_DRAG)));
  built.clear();
  const CEditMode mode = CAppData::GetEditMode();
  const std::vector<NJIX::CVector3> before = IslandUVs(0);
  MouseAt(0.5, 0.5);
  canvas->lastMouse = canvas->currentMouse;
  canvas->OnOperationSpreadPinchDrag(mode, CGLCanvas::STROKE_START);
  ASSERT_TRUE(h.Drain());
  for (int k = 0; k < 3; ++k) {
    canvas->currentMouse = canvas->lastMouse + NJIX::CVector2(10, 0);
    canvas->OnOperationSpreadPinchDrag(mode, CGLCanvas::STROKE_PROCESS);
    canvas->lastMouse = canvas->currentMouse;
    ASSERT_TRUE(h.Drain());
  }
  canvas->OnOperationSpreadPinchDrag(mode, CGLCanvas::STROKE_END);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(BuiltIds(), (std::vector<JIXIDS>{JIXID_CMD_DEFORM, JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_UPDATE,
                                             JIXID_CMD_LIB_TASK_UPDATE, JIXID_CMD_LIB_TASK_END}));
  EXPECT_EQ(canvas->GetStrokeRecord().GetTable().Size(), 3u);
  EXPECT_NE(IslandUVs(0), before) << "the drag brush moved nothing";
}
