// The transform gizmo's drag machine without a display: a recording view in place of the canvas,
// mouse events built by hand with the gizmo's colour indexes as their ids.
#include "app/panels/CTransformGizmoMachine.h"

#include "app/base/CEditMode.h"

#include <gtest/gtest.h>

#include <wx/event.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace G = NTransformGizmo;

std::string Point(const NJIX::CVector2& p)
{
  // Two decimals are enough for the frames below, whose points are multiples of 1/4.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f", p.x, p.y);
  return text;
}

// Records every call as one line; the operations name the axis mode they were given.
class CRecordingView : public CTransformGizmoView {
public:
  std::vector<std::string> calls;
  CEditMode begin;

  void SetCurrentMouse(int x, int y) override { calls.push_back("Mouse " + std::to_string(x) + " " + std::to_string(y)); }
  void SetPressPosition(int x, int y) override { calls.push_back("Press " + std::to_string(x) + " " + std::to_string(y)); }
  void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) override
  {
    calls.push_back("Start " + std::to_string(mode.GetInt("CenterMode")) +
                    (mode.GetBool("SelectBeforeMoveTransRot") ? " select" : "") + (resetIfUnselected ? " reset" : "") +
                    " " + Point(center));
  }
  void OnOperationProcessingMoveTranslation(const CEditMode& mode) override { Op("Translate", mode); }
  void OnOperationProcessingMoveRotation(const CEditMode& mode) override { Op("Rotate", mode); }
  void OnOperationProcessingMoveScale(const CEditMode& mode) override { Op("Scale", mode); }
  void OnOperationEndMove(const CEditMode& mode) override { Op("End", mode); }
  void SetTransformCenter(const NJIX::CVector2& center) override { calls.push_back("Centre " + Point(center)); }
  void SetBeginOperationMode(const CEditMode& mode) override { begin = mode; }
  const CEditMode& GetBeginOperationMode() const override { return begin; }

private:
  void Op(const char* name, const CEditMode& mode)
  {
    calls.push_back(std::string(name) + " " + std::to_string(mode.GetAxisEnableMode()));
  }
};

struct SKeys {
  bool shift = false, alt = false, ctrl = false;
};

class CTransformGizmoMachineTest : public ::testing::Test {
protected:
  CTransformGizmoMachineTest()
  {
    userMode.SetAxisEnableMode(CEditMode::AXIS_V);
  }
  // A mouse event of the gizmo at window (x, y) with the left button's state after it.
  CJIXGLMouseEvent Event(wxEventType type, int id, int x, int y, bool leftHeld, SKeys keys = {})
  {
    wxMouseEvent mouse(type);
    mouse.SetId(id);
    mouse.SetPosition(wxPoint(x, y));
    mouse.m_leftDown = leftHeld;
    mouse.m_shiftDown = keys.shift;
    mouse.m_altDown = keys.alt;
    mouse.m_controlDown = keys.ctrl;
    return CJIXGLMouseEvent(mouse, 0, userMode, nullptr);
  }
  // Sends the event and answers the capture index it was given back.
  int Send(wxEventType type, int id, int x, int y, bool leftHeld, SKeys keys = {})
  {
    CJIXGLMouseEvent event = Event(type, id, x, y, leftHeld, keys);
    machine.OnMouseEvent(event);
    return event.GetCaptureIndex();
  }
  // A press at (100, 100), one motion to (130, 90) and the release there; the calls from the motion on.
  std::vector<std::string> Drag(std::uint32_t index, SKeys keys)
  {
    Send(wxEVT_LEFT_DOWN, int(index), 100, 100, true, keys);
    view.calls.clear();
    Send(wxEVT_MOTION, int(index), 130, 90, true, keys);
    Send(wxEVT_LEFT_UP, int(index), 130, 90, false, keys);
    return view.calls;
  }

  CEditMode userMode;
  CRecordingView view;
  // Centre (1, 1), 2 by 1, axis-aligned: the corners are at u 0 and 2, v 0.5 and 1.5.
  G::SFrame frame{{1.0, 1.0}, {2.0, 1.0}, 0.0};
  CTransformGizmoMachine machine{[this](const CJIXGLMouseEvent&) { return &view; }, [this] { return frame; }};
};

}

// A press on the top-right square starts the move about the opposite corner with the gizmo's
// centre mode and no selection first, and keeps the mouse; the release ends it and lets go.
TEST_F(CTransformGizmoMachineTest, APressOnACornerStartsTheMoveAboutTheOppositeCorner)
{
  EXPECT_EQ(Send(wxEVT_LEFT_DOWN, int(G::INDEX_SCALE_TOP_RIGHT), 40, 50, true), int(G::INDEX_SCALE_TOP_RIGHT));
  EXPECT_EQ(machine.currentState, "GizmoTransform");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Mouse 40 50", "Press 40 50", "Start 4 0.00 0.50"}));
  EXPECT_FALSE(view.begin.GetBool("SelectBeforeMoveTransRot"));
  EXPECT_EQ(view.begin.GetInt("CenterMode"), 4);
  // The working copy keeps the user's axis setting; the steps change only their own copies.
  EXPECT_EQ(view.begin.GetAxisEnableMode(), CEditMode::AXIS_V);
  EXPECT_EQ(Point(machine.dragStartCenter), "1.00 1.00");

  // The frame refitted during the drag does not move the drag's centre.
  frame.centre = NJIX::CVector2(5.0, 5.0);
  EXPECT_EQ(Send(wxEVT_MOTION, int(G::INDEX_SCALE_TOP_RIGHT), 60, 30, true), int(G::INDEX_SCALE_TOP_RIGHT));
  EXPECT_EQ(view.begin.GetAxisEnableMode(), CEditMode::AXIS_V);
  EXPECT_EQ(Send(wxEVT_LEFT_UP, int(G::INDEX_SCALE_TOP_RIGHT), 60, 30, false), -1);
  EXPECT_EQ(machine.currentState, "Initial");
  EXPECT_EQ(view.calls.back(), "End 2");
  EXPECT_EQ(Point(machine.dragStartCenter), "1.00 1.00");
}

// Each handle, plain, with Shift, with Alt: the operation of the motion with its axis mode, the
// scale's pivot (Alt: the frame centre), and an end that keeps the motion's axis mode.
TEST_F(CTransformGizmoMachineTest, EachHandleWithShiftOrAltMovesInItsAxisModeAndEndsInIt)
{
  const struct {
    std::uint32_t index;
    SKeys keys;
    std::vector<std::string> calls;
  } cases[] = {
      {4194288, {}, {"Mouse 130 90", "Centre 0.00 0.50", "Scale 2", "End 2"}},
      {4194288, {true}, {"Mouse 130 90", "Centre 0.00 0.50", "Scale 3", "End 3"}},
      {4194288, {false, true}, {"Mouse 130 90", "Centre 1.00 1.00", "Scale 2", "End 2"}},
      {4194284, {}, {"Mouse 130 90", "Centre 2.00 1.50", "Scale 2", "End 2"}},
      {4194286, {true, true}, {"Mouse 130 90", "Centre 1.00 1.00", "Scale 3", "End 3"}},
      {4194290, {}, {"Mouse 130 90", "Centre 2.00 0.50", "Scale 2", "End 2"}},
      {4194287, {}, {"Mouse 130 90", "Centre 0.00 1.00", "Scale 4", "End 4"}},
      {4194287, {true}, {"Mouse 130 90", "Centre 0.00 1.00", "Scale 0", "End 0"}},
      {4194291, {false, true}, {"Mouse 130 90", "Centre 1.00 1.00", "Scale 4", "End 4"}},
      {4194285, {}, {"Mouse 130 90", "Centre 1.00 1.50", "Scale 5", "End 5"}},
      {4194289, {true}, {"Mouse 130 90", "Centre 1.00 0.50", "Scale 1", "End 1"}},
      {4194294, {}, {"Mouse 130 90", "Translate 0", "End 0"}},
      {4194294, {true}, {"Mouse 130 90", "Translate 0", "End 0"}},
      {4194295, {false, true}, {"Mouse 130 90", "Translate 1", "End 1"}},
      // The free moves keep the user's V only, or with Shift the drag's larger component (dx 30).
      {4194292, {}, {"Mouse 130 90", "Translate 1", "End 1"}},
      {4194292, {true}, {"Mouse 130 90", "Translate 0", "End 0"}},
      {4194296, {}, {"Mouse 130 90", "Translate 1", "End 1"}},
      {4194296, {true}, {"Mouse 130 90", "Translate 0", "End 0"}},
      {4194293, {true, true}, {"Mouse 130 90", "Rotate 1", "End 1"}},
      // Ctrl plays no part.
      {4194288, {false, false, true}, {"Mouse 130 90", "Centre 0.00 0.50", "Scale 2", "End 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.keys.shift ? " Shift" : "") + (c.keys.alt ? " Alt" : "") +
                 (c.keys.ctrl ? " Ctrl" : ""));
    EXPECT_EQ(Drag(c.index, c.keys), c.calls);
    EXPECT_EQ(machine.currentState, "Initial");
  }
}

// Alt counts while it is held: let go, the scale pivots on the opposite corner again.
TEST_F(CTransformGizmoMachineTest, AltReleasedDuringAScaleGivesTheOppositeCornerBack)
{
  Send(wxEVT_LEFT_DOWN, int(G::INDEX_SCALE_BOTTOM_LEFT), 10, 10, true);
  view.calls.clear();
  Send(wxEVT_MOTION, int(G::INDEX_SCALE_BOTTOM_LEFT), 5, 15, true, {false, true});
  Send(wxEVT_MOTION, int(G::INDEX_SCALE_BOTTOM_LEFT), 0, 20, true);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Mouse 5 15", "Centre 1.00 1.00", "Scale 2", "Mouse 0 20",
                                                  "Centre 2.00 1.50", "Scale 2"}));
}

// Only a left press on a gizmo index starts a drag; other buttons during it only update it, and
// an event with the left button up ends it, whatever its type.
TEST_F(CTransformGizmoMachineTest, OnlyALeftPressOnTheGizmoStartsAndTheLeftButtonUpEnds)
{
  for (const auto& [type, id] : {std::pair(wxEVT_LEFT_DOWN, 4194297), std::pair(wxEVT_LEFT_DOWN, 12),
                                 std::pair(wxEVT_LEFT_DOWN, -1), std::pair(wxEVT_MIDDLE_DOWN, 4194292),
                                 std::pair(wxEVT_RIGHT_DOWN, 4194293), std::pair(wxEVT_MOTION, 4194292)}) {
    EXPECT_EQ(Send(type, id, 10, 10, type == wxEVT_LEFT_DOWN), -1) << id;
    EXPECT_EQ(machine.currentState, "Initial") << id;
  }
  EXPECT_TRUE(view.calls.empty());

  Send(wxEVT_LEFT_DOWN, int(G::INDEX_ROTATE), 10, 10, true);
  view.calls.clear();
  EXPECT_EQ(Send(wxEVT_MIDDLE_DOWN, int(G::INDEX_ROTATE), 10, 20, true), int(G::INDEX_ROTATE));
  EXPECT_EQ(Send(wxEVT_RIGHT_UP, int(G::INDEX_ROTATE), 10, 30, true), int(G::INDEX_ROTATE));
  EXPECT_EQ(machine.currentState, "GizmoTransform");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Mouse 10 20", "Rotate 1", "Mouse 10 30", "Rotate 1"}));
  // A motion that arrives with the button already up (the release was dropped) ends the drag.
  EXPECT_EQ(Send(wxEVT_MOTION, int(G::INDEX_ROTATE), 10, 40, false), -1);
  EXPECT_EQ(machine.currentState, "Initial");
  EXPECT_EQ(view.calls.back(), "End 1");
}

// A press and a release without motion starts and ends the move with the working copy itself.
TEST_F(CTransformGizmoMachineTest, AClickWithoutMotionEndsWithTheWorkingCopy)
{
  Send(wxEVT_LEFT_DOWN, int(G::INDEX_MOVE_U), 10, 10, true);
  Send(wxEVT_LEFT_UP, int(G::INDEX_MOVE_U), 10, 10, false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Mouse 10 10", "Press 10 10", "Start 4 1.00 1.00", "End 1"}));
}
