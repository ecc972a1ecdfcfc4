// Drags of the transform gizmo with the real pointer and keys (the X server's input through the
// toolkit's simulator), the commands run between events as the idle step runs them: the island's
// UVs read back from the library as the oracle, and one undo for the whole drag.
#include "tests/app/panels/CFeatureTransformGizmoFixture.h"

#include "app/gl/NMoveOps.h"
#include "app/panels/NTransformGizmo.h"

#include <wx/uiaction.h>

#include <algorithm>

namespace {

namespace G = NTransformGizmo;

class CFeatureTransformGizmoDragTest : public gizmotest::CGizmoOnScreen {
protected:
  void SetUp() override
  {
    CGizmoOnScreen::SetUp();
    if (HasFatalFailure())
      return;
    Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_TRANSFORM)));
    SelectIsland(0);
    before = viewtest::IslandUVs(Mesh(), 0);
    other = viewtest::IslandUVs(Mesh(), 1);
  }
  // Lets the toolkit deliver what the simulator sent, then runs the commands it posted.
  void Deliver()
  {
    for (int i = 0; i < 20; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
    ASSERT_TRUE(h.Drain());
  }
  wxPoint Screen(const wxPoint& window) const { return canvas->ClientToScreen(window); }
  // A left drag with the real pointer from a window position through `steps` equal steps to
  // `by` pixels away (y down), holding `key` (none: 0) from before the press to after the release.
  void Drag(const wxPoint& from, const wxSize& by, int key = 0)
  {
    sim.MouseMove(Screen(from));
    ASSERT_NO_FATAL_FAILURE(Deliver());
    if (key != 0) {
      sim.KeyDown(key);
      ASSERT_NO_FATAL_FAILURE(Deliver());
    }
    builtIds.clear();
    sim.MouseDown();
    ASSERT_NO_FATAL_FAILURE(Deliver());
    EXPECT_EQ(panel->GetMachine().currentState, "GizmoTransform");
    constexpr int steps = 4;
    for (int k = 1; k <= steps; ++k) {
      sim.MouseMove(Screen(from + wxSize(by.x * k / steps, by.y * k / steps)));
      ASSERT_NO_FATAL_FAILURE(Deliver());
    }
    sim.MouseUp();
    ASSERT_NO_FATAL_FAILURE(Deliver());
    if (key != 0) {
      sim.KeyUp(key);
      ASSERT_NO_FATAL_FAILURE(Deliver());
    }
    EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  }
  // The UV displacement of a pixel displacement (y down).
  NJIX::CVector2 UVOf(const wxSize& by) const
  {
    return canvas->DisplaceScreenToWorld2D(NJIX::CVector2(by.x, -by.y));
  }
  // One deform task for the drag: its start, updates, its end; and one undo takes it back.
  void ExpectOneTaskAndUndo()
  {
    std::vector<JIXIDS> task;
    for (const JIXIDS id : builtIds)
      if (id == JIXID_CMD_DEFORM || id == JIXID_CMD_LIB_TASK_UPDATE || id == JIXID_CMD_LIB_TASK_END)
        task.push_back(id);
    ASSERT_GE(task.size(), 3u);
    EXPECT_EQ(std::count(task.begin(), task.end(), JIXID_CMD_DEFORM), 1);
    EXPECT_EQ(task.front(), JIXID_CMD_DEFORM);
    EXPECT_EQ(task.back(), JIXID_CMD_LIB_TASK_END);
    EXPECT_EQ(std::count(builtIds.begin(), builtIds.end(), JIXID_CMD_SELECT), 0) << "the gizmo selects nothing";
    Undo();
    viewtest::ExpectMovedBy(before, viewtest::IslandUVs(Mesh(), 0), NJIX::CVector2(0, 0));
  }

  wxUIActionSimulator sim;
  std::vector<NJIX::CVector3> before, other;
};

}

// The top right square dragged up and right: the island grows by one factor on both axes about
// the opposite corner (0, 0), the factor the pointer's distance ratio from that corner; the
// other island stays.
TEST_F(CFeatureTransformGizmoDragTest, DraggingACornerSquareOutwardGrowsTheBoxUniformly)
{
  const wxPoint press = WindowAtUV(0.4, 0.4);
  const wxSize by(60, -20);
  ASSERT_NO_FATAL_FAILURE(Drag(press, by));
  const NJIX::CBox3D box = IslandBox(0);
  EXPECT_NEAR(box.GetXMin(), 0.0, 1e-9);
  EXPECT_NEAR(box.GetYMin(), 0.0, 1e-9);
  EXPECT_NEAR(box.GetXDim(), box.GetYDim(), 1e-9) << "uniform";
  // The press lies within a pixel of the corner: the ratio of the distances from (0, 0).
  const NJIX::CVector2 d = UVOf(by);
  const double want = std::hypot(0.4 + d.x, 0.4 + d.y) / std::hypot(0.4, 0.4);
  EXPECT_GT(want, 1.1);
  EXPECT_NEAR(box.GetXDim() / 0.4, want, 0.02);
  viewtest::ExpectMovedBy(other, viewtest::IslandUVs(Mesh(), 1), NJIX::CVector2(0, 0));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTaskAndUndo());
}

// With Shift the corner scales each axis by its own ratio: wider by the horizontal drag, taller
// by the vertical one.
TEST_F(CFeatureTransformGizmoDragTest, WithShiftACornerSquareScalesEachAxisFreely)
{
  const wxPoint press = WindowAtUV(0.4, 0.4);
  const wxSize by(60, -20);
  ASSERT_NO_FATAL_FAILURE(Drag(press, by, WXK_SHIFT));
  const NJIX::CBox3D box = IslandBox(0);
  EXPECT_NEAR(box.GetXMin(), 0.0, 1e-9);
  EXPECT_NEAR(box.GetYMin(), 0.0, 1e-9);
  const NJIX::CVector2 d = UVOf(by);
  EXPECT_NEAR(box.GetXDim(), 0.4 + d.x, 0.01);
  EXPECT_NEAR(box.GetYDim(), 0.4 + d.y, 0.01);
  EXPECT_GT(box.GetXDim() - box.GetYDim(), 0.5 * (d.x - d.y)) << "not uniform";
  ASSERT_NO_FATAL_FAILURE(ExpectOneTaskAndUndo());
}

// The U arrow dragged on a slant moves along U only, to the end of the drag: the release keeps
// the arrow's axis.
TEST_F(CFeatureTransformGizmoDragTest, TheUArrowMovesAlongUOnlyThroughTheRelease)
{
  const wxPoint press = WindowAtUV(0.4, 0.2, 21 + 6, 0);
  const wxSize by(50, -30);
  ASSERT_NO_FATAL_FAILURE(Drag(press, by));
  viewtest::ExpectMovedBy(before, viewtest::IslandUVs(Mesh(), 0), NJIX::CVector2(UVOf(wxSize(by.x, 0)).x, 0.0));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTaskAndUndo());
}

// A gizmo hidden by a change of tool picks nothing, even for the first event after the change:
// the press on the square's old place does not start a drag.
TEST_F(CFeatureTransformGizmoDragTest, AGizmoHiddenByAToolChangeTakesNoPress)
{
  sim.MouseMove(Screen(WindowAtUV(0.4, 0.4)));
  ASSERT_NO_FATAL_FAILURE(Deliver());
  ASSERT_EQ(canvas->GetHoveredColourIndex(), std::uint32_t(G::INDEX_SCALE_TOP_RIGHT));
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_SELECT)));
  builtIds.clear();
  sim.MouseDown();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  sim.MouseUp();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  EXPECT_EQ(std::count(builtIds.begin(), builtIds.end(), JIXID_CMD_DEFORM), 0);
  viewtest::ExpectMovedBy(before, viewtest::IslandUVs(Mesh(), 0), NJIX::CVector2(0, 0));
}

// In the select tool the gizmo shows while TAB is held in the view, and vanishes while its own
// drag runs; the drag itself goes on to its end.
TEST_F(CFeatureTransformGizmoDragTest, WhileTabIsHeldTheGizmoShowsAndHidesDuringItsDrag)
{
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_SELECT)));
  ASSERT_FALSE(panel->GizmoShown());
  const wxPoint press = WindowAtUV(0.4, 0.4);
  sim.MouseMove(Screen(press));
  ASSERT_NO_FATAL_FAILURE(Deliver());
  canvas->SetFocus();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  sim.KeyDown(WXK_TAB);
  ASSERT_NO_FATAL_FAILURE(Deliver());
  ASSERT_EQ(CFeatureViewport::Find(false)->GetLastKeyCode(), WXK_TAB);
  EXPECT_TRUE(panel->GizmoShown());
  builtIds.clear();
  sim.MouseDown();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  EXPECT_EQ(panel->GetMachine().currentState, "GizmoTransform");
  EXPECT_FALSE(panel->GizmoShown());
  sim.MouseMove(Screen(press + wxSize(40, -40)));
  ASSERT_NO_FATAL_FAILURE(Deliver());
  sim.MouseUp();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  sim.KeyUp(WXK_TAB);
  ASSERT_NO_FATAL_FAILURE(Deliver());
  EXPECT_EQ(panel->GetMachine().currentState, "Initial");
  const NJIX::CBox3D box = IslandBox(0);
  EXPECT_NEAR(box.GetXDim(), box.GetYDim(), 1e-9);
  EXPECT_GT(box.GetXDim(), 0.45);
  ASSERT_NO_FATAL_FAILURE(ExpectOneTaskAndUndo());
  EXPECT_FALSE(panel->GizmoShown());
}

// The disc dragged 100 pixels up turns the island counter-clockwise about the frame centre by the
// vertical drag's angle.
TEST_F(CFeatureTransformGizmoDragTest, DraggingTheDiscUpTurnsTheIslandAboutTheFrameCentre)
{
  const wxPoint press = WindowAtUV(0.2, 0.4, 0, -70);
  ASSERT_NO_FATAL_FAILURE(Drag(press, wxSize(0, -100)));
  const double angle = NMoveOps::RotationFromDrag(press.y, press.y - 100, false, 45.0);
  EXPECT_GT(angle, 0.7);
  const std::vector<NJIX::CVector3> after = viewtest::IslandUVs(Mesh(), 0);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < before.size(); ++k) {
    const double x = before[k].x - 0.2, y = before[k].y - 0.2;
    EXPECT_NEAR(after[k].x, 0.2 + std::cos(angle) * x - std::sin(angle) * y, 1e-9) << k;
    EXPECT_NEAR(after[k].y, 0.2 + std::sin(angle) * x + std::cos(angle) * y, 1e-9) << k;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectOneTaskAndUndo());
}
