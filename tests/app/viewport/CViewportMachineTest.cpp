// The viewport's state machine without a display: a recording view in place of the canvas, the
// bindings of preset 0 (customised where a case needs two bindings to meet), mouse events built by
// hand.
#include "app/viewport/CViewportMachine.h"

#include "app/base/CEditMode.h"
#include "app/gl/CJIXGLMouseEvent.h"
#include "app/viewport/COperation.h"
#include "app/viewport/CViewportView.h"
#include "lib/core/TaskConstants.h"

#include <gtest/gtest.h>

#include <wx/event.h>

#include <map>
#include <string>
#include <vector>

namespace {

using OP = COperation::OPERATIONS;

// Records every call as one line.
class CRecordingView : public CViewportView {
public:
  // Grows until CViewportMachineTest::Step clears it. Tests compare the lines whole and in order,
  // so the wording and spacing built by the methods below are part of the expectations.
  std::vector<std::string> calls;
  // ReadBool looks these up with at(), so a path that is not listed throws std::out_of_range
  // instead of reading as false. A setting the machine newly asks for needs an entry here. With
  // these defaults a hover in edge or polygon mode asks for no preview until a test switches one
  // on.
  std::map<std::string, bool> settings = {{"Prefs.Viewport.MouseScrollEnabled", true},
                                          {"Prefs.EdgeLoop.Preview", false},
                                          {"Prefs.PolygonMagicWand.MaxAbsoluteAngleEnable", false},
                                          {"Prefs.PolygonMagicWand.MaxRelativeAngleEnable", false},
                                          {"Vars.Viewport.ShortcutPathAsPrimary", true}};
  // Answers ViewRotation; a test sets it to false to take orbiting away while the machine's states
  // stay reachable.
  bool rotation = true;

  void OnBeginNavigate() override { calls.push_back("BeginNavigate"); }
  void OnOperationPan(const wxMouseEvent&) override { calls.push_back("Pan"); }
  void OnOperationOrbit(const wxMouseEvent&) override { calls.push_back("Orbit"); }
  void OnOperationZoom(const wxMouseEvent&) override { calls.push_back("Zoom"); }
  // The amount is cut to a whole number for the record, so 200.0 and 200.9 would both read "200".
  void WheelZoom(int x, int y, double amount) override
  {
    calls.push_back("WheelZoom " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(int(amount)));
  }
  double FieldOfView() const override { return 45.0; }
  bool ViewRotation() const override { return rotation; }
  void SetLastMouse(double x, double y) override
  {
    calls.push_back("Last " + std::to_string(int(x)) + " " + std::to_string(int(y)));
  }
  // The position is kept as well as recorded, because GetPressPosition has to hand it back in
  // later steps.
  void SetPressPosition(int x, int y) override
  {
    press = wxPoint(x, y);
    calls.push_back("Press " + std::to_string(x) + " " + std::to_string(y));
  }
  void SetPivotUnderMouse() override { calls.push_back("Pivot"); }
  // The line holds the switched-on keys from Keys, for example "Edge Highlight+Loop". With none of
  // them on it would be "Edge " with the trailing space.
  void OnOperationEdgeSelection(NJIX::CTaskSelectParams params) override { calls.push_back("Edge " + Keys(params)); }
  void OnOperationTriSelection(NJIX::CTaskSelectParams params) override { calls.push_back("Tri " + Keys(params)); }
  void OnOperationStartAreaSelection(const CEditMode&) override
  {
    calls.push_back("StartArea");
    // Set rather than added to: starting an area places its first point and drops the count left
    // by an earlier area, since OnOperationEndAreaSelection does not reset it.
    points = 1;
  }
  void OnOperationProcessingAreaSelection(const CEditMode&) override
  {
    calls.push_back("ProcessArea");
    // One processing call counts as one more point. That suits the polyline, where adding a point
    // is one call; in a rectangle drag the count rises with the calls too, and no test reads it
    // there.
    ++points;
  }
  void OnOperationSuspendAreaSelection(const CEditMode&) override { calls.push_back("SuspendArea"); }
  void OnOperationEndAreaSelection(bool select, bool reset) override
  {
    // The two flags are appended in a fixed order, so an end that selects and resets reads
    // "EndArea select reset" and one that does neither reads "EndArea".
    calls.push_back(std::string("EndArea") + (select ? " select" : "") + (reset ? " reset" : ""));
  }
  std::size_t AreaPointsNB() const override { return points; }
  void RemoveLastAreaPoint() override
  {
    calls.push_back("RemovePoint");
    // Lowered without a check on an unsigned count, so the caller must ask AreaPointsNB first;
    // below zero it would wrap to a huge number.
    --points;
  }
  void GetPressPosition(int& x, int& y) const override
  {
    x = press.x;
    y = press.y;
  }
  // Leaves the parameters as they came, so what Keys reports for a polygon highlight was set by
  // the machine.
  void AddMagicWandParams(NJIX::CTaskSelectParams&) const override {}
  bool Is3D() const override { return is3D; }
  void OnOperationStartMoveSingleIsland(const CEditMode& mode) override { calls.push_back("StartIsland" + Mode(mode)); }
  void OnOperationEndMoveSingleIsland(const CEditMode& mode) override { calls.push_back("EndIsland" + Mode(mode)); }
  void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) override
  {
    // The centre is recorded as whole numbers after the mode and the optional " reset", for
    // example "StartMove c1 e2 a3 s1 reset 0,0".
    calls.push_back("StartMove" + Mode(mode) + (resetIfUnselected ? " reset" : "") + " " +
                    std::to_string(int(center.x)) + "," + std::to_string(int(center.y)));
  }
  void OnOperationProcessingMoveRotation(const CEditMode& mode) override { calls.push_back("Rotate" + Mode(mode)); }
  void OnOperationProcessingMoveScale(const CEditMode& mode) override { calls.push_back("Scale" + Mode(mode)); }
  void OnOperationProcessingMoveTranslation(const CEditMode& mode) override
  {
    calls.push_back("Translate" + Mode(mode));
  }
  void OnOperationEndMove(const CEditMode& mode) override { calls.push_back("EndMove" + Mode(mode)); }
  // Stores a copy and adds no line to calls; tests look at beginMode itself. GetBeginOperationMode
  // returns a reference to this copy, which the end of an island move relies on to see the mode of
  // its beginning.
  void SetBeginOperationMode(const CEditMode& mode) override { beginMode = mode; }
  const CEditMode& GetBeginOperationMode() const override { return beginMode; }
  void OnOperationPaint(int step, const std::string& mapName) override
  {
    // The step number tells the phases of a stroke apart: the tests expect 0 on entering, 1 for an
    // event while it goes on and 2 on leaving.
    calls.push_back("Paint " + mapName + " " + std::to_string(step));
  }
  void OnOperationOptimizePaint(int step) override { calls.push_back("Optimize " + std::to_string(step)); }
  void OnOperationUnfoldPaint(int step) override { calls.push_back("Unfold " + std::to_string(step)); }
  void OnOperationSpreadPinchDrag(const CEditMode& mode, int step) override
  {
    // Spread, pinch and drag share one state and one call, so the tool mode is recorded to tell
    // them apart.
    calls.push_back("Deform " + std::to_string(mode.GetToolMode()) + " " + std::to_string(step));
  }
  void OnOperationBrushSizeWheel(int wheelRotation) override
  {
    calls.push_back("BrushWheel " + std::to_string(wheelRotation));
  }
  void OnOperationMagicWandSizeWheel(bool absolute, int wheelRotation) override
  {
    // The flag picks the word, so one method yields "AbsoluteWheel 120" or "RelativeWheel 120".
    // The rotation is passed on raw, with its sign.
    calls.push_back(std::string(absolute ? "AbsoluteWheel " : "RelativeWheel ") + std::to_string(wheelRotation));
  }
  // The keys of an edit mode the moves set: " c<CenterMode> e<ElementMode> a<AxisEnableMode>
  // s<SelectBeforeMoveTransRot>".
  static std::string Mode(const CEditMode& mode)
  {
    // Starts with a space so that it can be appended straight to a call's name: centre 2, element
    // 2, axis 3 and no selection first give "Translate c2 e2 a3 s0".
    return " c" + std::to_string(mode.GetInt("CenterMode")) + " e" + std::to_string(mode.GetElementMode()) + " a" +
           std::to_string(mode.GetAxisEnableMode()) + " s" +
           std::to_string(int(mode.GetBool("SelectBeforeMoveTransRot")));
  }
  // False stands for the UV view. It is read through Is3D at the time of the call, so a test can
  // change it between steps.
  bool is3D = false;
  CEditMode beginMode;
  std::size_t points = 0;
  wxPoint press;
  bool ReadBool(const std::string& path) const override { return settings.at(path); }

  // The switched-on keys among those the states use.
  static std::string Keys(const NJIX::CTaskSelectParams& params)
  {
    std::string keys;
    // The list fixes the order of the output, whatever order the machine set the keys in, so Loop
    // and Highlight read "Highlight+Loop". Exists comes first so that Enabled is asked about
    // present keys alone. A key missing from this list goes unrecorded.
    for (const char* key : {"Highlight", "Select", "DeSelect", "ResetBefore", "Loop", "ShortestPath", "Arc"})
      if (params.Exists(key) && params.Enabled(key))
        keys += std::string(keys.empty() ? "" : "+") + key;
    return keys;
  }
};

// A mouse event: buttons and modifiers held ("l", "m", "r", "a", "c", "s"), wheel rotation, the
// held key, tool, element, centre, axis and area modes; the type follows the wheel unless given.
struct SEvent {
  // Letters may stand in any order, since Make searches for each one: "la" and "al" are the same
  // event. The tests fill this struct with designated initialisers, which must follow the order of
  // the fields, so moving a field can stop them compiling.
  std::string held;
  int wheel = 0;
  int toolMode = 1;
  int elementMode = 2;
  // The default position is where the 10 and 20 in expectations such as "Press 10 20" come from.
  int x = 10;
  int y = 20;
  wxEventType type = wxEVT_NULL;
  int areaTool = 0;
  int key = 0;
  int centerMode = 1;
  int axisMode = 2;
};

// Builds the wx event and a new edit mode from the description. Nothing is shared between two
// events, so a change the machine makes to the mode of one cannot show up in the next.
CJIXGLMouseEvent Make(const SEvent& s)
{
  // A given type wins, then a turned wheel, and a plain motion is left. So {.wheel = 120} is a
  // wheel event, while a press or release has to be named: held = "l" alone is a motion with the
  // button down.
  const wxEventType chosen =
      s.type != wxEVT_NULL ? s.type : s.wheel != 0 ? wxEventType(wxEVT_MOUSEWHEEL) : wxEventType(wxEVT_MOTION);
  wxMouseEvent e(chosen);
  const auto has = [&s](char c) { return s.held.find(c) != std::string::npos; };
  e.SetLeftDown(has('l'));
  e.SetMiddleDown(has('m'));
  e.SetRightDown(has('r'));
  e.SetAltDown(has('a'));
  e.SetControlDown(has('c'));
  e.SetShiftDown(has('s'));
  e.m_wheelRotation = s.wheel;
  e.SetX(s.x);
  e.SetY(s.y);
  CEditMode mode;
  mode.SetInt("ToolMode") = s.toolMode;
  mode.SetInt("ElementMode") = s.elementMode;
  mode.SetInt("AreaTool") = s.areaTool;
  mode.SetInt("CenterMode") = s.centerMode;
  mode.SetInt("AxisEnableMode") = s.axisMode;
  // Starts as false, so an "s1" in a recorded mode can only have been put there by the machine.
  mode.SetBool("SelectBeforeMoveTransRot") = false;
  return CJIXGLMouseEvent(e, s.key, mode, nullptr);
}

// Positional shorthand for Make. Key, centre and axis modes keep the defaults of SEvent, so cases
// that need the D or Space key call Make directly.
CJIXGLMouseEvent Event(const std::string& held, int wheel = 0, int toolMode = 1, int elementMode = 2, int x = 10,
                       int y = 20, wxEventType type = wxEVT_NULL, int areaTool = 0)
{
  return Make({.held = held, .wheel = wheel, .toolMode = toolMode, .elementMode = elementMode, .x = x, .y = y,
               .type = type, .areaTool = areaTool});
}

// GoogleTest builds a new fixture for each test, so bindings, settings and the current state
// changed in one test do not reach another.
class CViewportMachineTest : public ::testing::Test {
protected:
  // Steps one event and answers the state after it; the calls of that step alone stay recorded.
  std::string Step(const CJIXGLMouseEvent& event)
  {
    // Cleared before the step, not after, so the calls remain readable once Next has returned. A
    // check on view.calls therefore speaks for the latest step alone.
    view.calls.clear();
    return machine.Next(event);
  }
  COperation operations;
  CRecordingView view;
  // Declared last because it is constructed with the two members above: they must exist before it
  // and are destroyed after it.
  CViewportMachine machine{operations, view};
};

}

TEST_F(CViewportMachineTest, HasTheStatesAndRowsInOrder)
{
  // These two are ASSERTs because the code below indexes into both tables; with a shorter table it
  // would read past the end.
  ASSERT_EQ(machine.States().size(), 46u);
  ASSERT_EQ(machine.Transitions().size(), 88u);
  EXPECT_EQ(machine.currentState, "Initial");
  // The first 29 of the 46 states, indices 0 to 28. The area states after SelectArea are covered
  // by the total and by the last name.
  const std::vector<std::string> names = {"Initial", "PaintDensity", "PaintPin", "PaintProtect", "OptimizePaint",
                                          "UnfoldPaint", "SpreadPinchDrag", "IslandRotate", "IslandScale",
                                          "IslandTranslate", "SelectRotate", "SelectScale", "SelectTranslate",
                                          "AddSelectRotate", "AddSelectScale", "AddSelectTranslate", "Pan", "Orbit",
                                          "Zoom", "ZoomWheel", "BrushSizeWheel", "MagicWandAbsoluteSizeWheel",
                                          "MagicWandRelativeSizeWheel", "AddSelectShortPath", "AddSelectLoopPath",
                                          "SelectLoopPath", "DeSelectPath", "PreviewShortPath", "SelectArea"};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(machine.States()[i].name, names[i]) << i;
  EXPECT_EQ(machine.States()[45].name, "DeselectAreaPolyLineSpecializedFinalize");
  // (row, from, to), rows counted from 1.
  const std::vector<std::tuple<int, std::string, std::string>> rows = {
      {1, "", "PaintDensity"},  {2, "PaintDensity", "Initial"},     {12, "SpreadPinchDrag", "Initial"},
      {31, "", "Pan"},          {34, "Orbit", "Initial"},           {37, "", "ZoomWheel"},
      {44, "MagicWandRelativeSizeWheel", "Initial"},                {45, "PreviewShortPath", "AddSelectShortPath"},
      {46, "Initial", "AddSelectShortPath"},                        {54, "Initial", "PreviewShortPath"},
      {55, "PreviewShortPath", "Initial"}};
  for (const auto& [row, from, to] : rows) {
    // Rows count from 1 and the vector from 0, so row 12 is read at index 11.
    EXPECT_EQ(machine.Transitions()[std::size_t(row - 1)].from, from) << row;
    EXPECT_EQ(machine.Transitions()[std::size_t(row - 1)].to, to) << row;
  }
}

TEST_F(CViewportMachineTest, RowOrderDecidesBetweenBindings)
{
  // Density paint bound like the orbit: row 1 comes before row 33.
  operations.AssignSymbolToOperation(operations.GetOperationSymbol(COperation::OPERATION_ORBIT),
                                     COperation::OPERATION_DENSITY_PAINT);
  // Alt+left now satisfies both bindings at once, so nothing but the position of the rows can
  // decide. Moving the paint rows behind the navigation rows would give "Orbit" here.
  EXPECT_EQ(Step(Event("la", 0, 0)), "PaintDensity");
}

TEST_F(CViewportMachineTest, PanDuringOrbitSwitchesInOneStepOrbitDuringPanGoesThroughInitial)
{
  // Preset 0: orbit Alt+left, pan Alt+middle.
  EXPECT_EQ(Step(Event("la")), "Orbit");
  // The pivot is set once, on entering. The staying step below does not set it again, so it does
  // not wander with the mouse during the drag.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"BeginNavigate", "Pivot", "Last 10 20"}));
  EXPECT_EQ(Step(Event("la")), "Orbit");
  // The orbit comes before the last position is updated. The other way round, the last position
  // would already equal the event's own when the view turns.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Orbit", "Last 10 20"}));
  EXPECT_EQ(Step(Event("ma")), "Pan");
  // Entering the pan starts a new navigation but sets no pivot, unlike the orbit.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"BeginNavigate", "Last 10 20"}));
  // Row 32 (leaving the pan) before row 33 (entering the orbit).
  EXPECT_EQ(Step(Event("la")), "Initial");
  // This event is used up by leaving the pan: neither a pan nor an orbit is made, and the orbit
  // begins with the next event.
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(Step(Event("la")), "Orbit");
}

TEST_F(CViewportMachineTest, WheelStatesByModifiers)
{
  struct SCase {
    std::string held;
    std::string state;
  };
  // Ctrl with Shift sizes the brush (row 39 before row 41); Shift with Alt the absolute angle.
  const std::vector<SCase> cases = {{"", "ZoomWheel"},
                                    {"cs", "BrushSizeWheel"},
                                    {"ca", "BrushSizeWheel"},
                                    {"sa", "MagicWandAbsoluteSizeWheel"},
                                    {"a", "MagicWandRelativeSizeWheel"},
                                    {"m", "ZoomWheel"},
                                    {"l", "Initial"},
                                    {"r", "Initial"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.held);
    // Set back by hand because the previous case left the machine in a wheel state, and the cases
    // are about which row leads out of Initial.
    machine.currentState = "Initial";
    EXPECT_EQ(Step(Event(c.held, 120)), c.state);
  }
  machine.currentState = "Initial";
  // Switches off the plain wheel's zoom: the same event that gave "ZoomWheel" in the first case
  // now leaves the machine in Initial.
  view.settings["Prefs.Viewport.MouseScrollEnabled"] = false;
  EXPECT_EQ(Step(Event("", 120)), "Initial");
}

TEST_F(CViewportMachineTest, WheelZoomsOncePerTurnAndAMoveEndsIt)
{
  EXPECT_EQ(Step(Event("", 120)), "ZoomWheel");
  // One turn of 120 gives an amount of 200, and the opposite turn below gives -200: the sign of
  // the wheel carries over to the zoom.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"BeginNavigate", "WheelZoom 10 20 200"}));
  EXPECT_EQ(Step(Event("", -120)), "ZoomWheel");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"BeginNavigate", "WheelZoom 10 20 -200"}));
  // With the left button held no row fires: the stay action still zooms.
  EXPECT_EQ(Step(Event("l", 120)), "ZoomWheel");
  // Still two calls, as in the steps above, so the held button neither suppresses the zoom nor
  // doubles it.
  EXPECT_EQ(view.calls.size(), 2u);
  // No wheel rotation makes this a motion event, which is what ends the wheel state; leaving it
  // makes no call.
  EXPECT_EQ(Step(Event("")), "Initial");
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(CViewportMachineTest, OrbitWithoutViewRotationMovesNothing)
{
  // The states are entered and left as usual; it is their actions that consult ViewRotation and
  // hold back the calls to the view.
  view.rotation = false;
  EXPECT_EQ(Step(Event("la")), "Orbit");
  EXPECT_EQ(Step(Event("la")), "Orbit");
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(Step(Event("")), "Initial");
}

TEST_F(CViewportMachineTest, HoverPreviewsOnlyInSelectTool)
{
  view.settings["Prefs.EdgeLoop.Preview"] = true;
  // The machine stays in Initial: the hover preview is made while staying there and has no state
  // of its own. The last two arguments are tool 1, select, and element 1, edges.
  EXPECT_EQ(Step(Event("", 0, 1, 1)), "Initial");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Edge Highlight+Loop"}));
  Step(Event("", 0, 2, 1));
  EXPECT_TRUE(view.calls.empty());
  // Polygon mode highlights the magic wand's region once a limit is on.
  Step(Event("", 0, 1, 2));
  // Both angle limits are still off here. Turning on the relative one alone is enough for the
  // highlight below.
  EXPECT_TRUE(view.calls.empty());
  view.settings["Prefs.PolygonMagicWand.MaxRelativeAngleEnable"] = true;
  Step(Event("", 0, 1, 2));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Tri Highlight"}));
}

TEST_F(CViewportMachineTest, PathStatesSelectEdgesOnlyInEdgeMode)
{
  // The short-path selection of preset 0 and its preview: the same modifiers, with and without
  // the button.
  const COperation::CSymbol path = operations.GetOperationSymbol(COperation::OPERATION_ADD_SELECT_SHORT_PATH);
  const COperation::CSymbol preview = operations.GetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH);
  // With an unassigned binding the strings built below would not describe the gesture, and the
  // failures after it would mislead.
  ASSERT_TRUE(path.GetAssigned() && preview.GetAssigned());
  std::string held = std::string(path.GetControlDown() ? "c" : "") + (path.GetShiftDown() ? "s" : "") +
                     (path.GetAltDown() ? "a" : "");
  const std::string buttons = std::string(path.GetLeftDown() ? "l" : "") + (path.GetMiddleDown() ? "m" : "") +
                              (path.GetRightDown() ? "r" : "");
  EXPECT_EQ(Step(Event(held, 0, 1, 1)), "PreviewShortPath");
  // The first event only enters the preview; the highlight is asked for from the second one, while
  // staying. The selection further down differs: it acts on entering.
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(Step(Event(held, 0, 1, 1)), "PreviewShortPath");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Edge Highlight+ShortestPath"}));
  // Row 45: from the preview straight to the selection.
  EXPECT_EQ(Step(Event(held + buttons, 0, 1, 1)), "AddSelectShortPath");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Edge Select+ShortestPath"}));
  // With this setting off, the same gesture asks for a loop in place of the shortest path. It is
  // read anew in the step, so it takes effect without leaving the state.
  view.settings["Vars.Viewport.ShortcutPathAsPrimary"] = false;
  EXPECT_EQ(Step(Event(held + buttons, 0, 1, 1)), "AddSelectShortPath");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Edge Select+Loop"}));
  // Polygon mode: entered without effect.
  machine.currentState = "Initial";
  EXPECT_EQ(Step(Event(held + buttons, 0, 1, 2)), "AddSelectShortPath");
  // Element 2 is polygon mode: the state depends on the binding alone, and its action is what
  // checks for edge mode.
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(CViewportMachineTest, DragZoomKeepsThePressPosition)
{
  // Preset 0: zoom Alt+right.
  EXPECT_EQ(Step(Event("ra", 0, 1, 2, 30, 40)), "Zoom");
  // The press position is recorded on entering alone. In the next step the last position moves to
  // 35 while the press stays at 30, so the zoom keeps the point where the drag began.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"BeginNavigate", "Press 30 40", "Last 30 40"}));
  EXPECT_EQ(Step(Event("ra", 0, 1, 2, 35, 40)), "Zoom");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Zoom", "Last 35 40"}));
  // Takes a state's name and needs no machine, so it can be asked about states that are not
  // current.
  EXPECT_TRUE(CViewportMachine::IsAreaState("AddSelectAreaPolyLineSpecializedWaiting"));
  EXPECT_FALSE(CViewportMachine::IsAreaState("Zoom"));
}

TEST_F(CViewportMachineTest, ARectangleClickStartsOnThePressAndEndsOnTheRelease)
{
  // Preset 0: select with the left button in the select tool.
  EXPECT_EQ(Step(Event("l", 0, 1, 2, 50, 60, wxEVT_LEFT_DOWN)), "SelectArea");
  // The press places the first corner and nothing more; processing starts with the motion that
  // follows.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Press 50 60", "StartArea"}));
  EXPECT_EQ(Step(Event("l", 0, 1, 2, 52, 61)), "SelectArea");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"ProcessArea"}));
  // The release is described as it arrives: the button is no longer held and the type is a
  // left-up.
  EXPECT_EQ(Step(Event("", 0, 1, 2, 52, 61, wxEVT_LEFT_UP)), "Initial");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"EndArea select reset"}));
}

TEST_F(CViewportMachineTest, APolylineAddsRemovesAndClosesNearItsStart)
{
  // Differs from the rectangle test by the area tool alone, which is what sends the same left
  // press into the polyline states.
  const auto at = [](const std::string& held, int x, int y, wxEventType type) {
    return Event(held, 0, 1, 2, x, y, type, CEditMode::AREA_POLYLINE);
  };
  EXPECT_EQ(Step(at("l", 100, 100, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedEntering");
  // Between clicks the polyline rests in Waiting. A press leads to AddPoint, RemovePoint or
  // Finalize, and after adding or removing, the release leads back, so one click cannot act twice.
  EXPECT_EQ(Step(at("", 100, 100, wxEVT_LEFT_UP)), "SelectAreaPolyLineSpecializedWaiting");
  EXPECT_EQ(Step(at("l", 150, 100, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedAddPoint");
  EXPECT_EQ(Step(at("", 150, 100, wxEVT_LEFT_UP)), "SelectAreaPolyLineSpecializedWaiting");
  EXPECT_EQ(Step(at("m", 150, 150, wxEVT_MIDDLE_DOWN)), "SelectAreaPolyLineSpecializedRemovePoint");
  // The count was 2 at this point, one from the start and one added, so a point may go. With a
  // single point left the machine makes no such call.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"RemovePoint"}));
  EXPECT_EQ(Step(at("", 150, 150, wxEVT_MIDDLE_UP)), "SelectAreaPolyLineSpecializedWaiting");
  EXPECT_EQ(Step(at("l", 150, 150, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedAddPoint");
  EXPECT_EQ(Step(at("", 150, 150, wxEVT_LEFT_UP)), "SelectAreaPolyLineSpecializedWaiting");
  // A press near the first point closes it.
  EXPECT_EQ(Step(at("l", 103, 98, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedFinalize");
  // 3 pixels across and 2 up from (100, 100) is a distance of about 3.6, which is near enough. The
  // area ends on the press; the release that follows merely returns to Initial.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"EndArea select reset"}));
  EXPECT_EQ(Step(at("", 103, 98, wxEVT_LEFT_UP)), "Initial");
  // A right press gives the polyline up.
  Step(at("l", 10, 10, wxEVT_LEFT_DOWN));
  Step(at("", 10, 10, wxEVT_LEFT_UP));
  EXPECT_EQ(Step(at("r", 60, 60, wxEVT_RIGHT_DOWN)), "Initial");
  // Allows the machine to tidy up in its own way, or not at all, as long as its last call is not
  // the one that would select.
  EXPECT_TRUE(view.calls.empty() || view.calls.back() != "EndArea select reset");
}

TEST_F(CViewportMachineTest, APaintStrokeStartsOnceStepsPerEventAndEndsOnce)
{
  // Preset 0: density painting is the left button in the density tool.
  const auto paint = [](const std::string& held) { return Event(held, 0, CEditMode::TOOL_DENSITY); };
  EXPECT_EQ(Step(paint("l")), "PaintDensity");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Paint Density 0"}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Step(paint("l")), "PaintDensity");
    // Checked twice because staying in the stroke has to report 1 each time and not count upwards.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"Paint Density 1"}));
  }
  EXPECT_EQ(Step(paint("")), "Initial");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Paint Density 2"}));
  // The pan binding in the middle of a stroke ends it on that event (row 2 before row 31); the
  // pan starts with the next one.
  Step(paint("l"));
  EXPECT_EQ(Step(paint("ma")), "Initial");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Paint Density 2"}));
  // The very event that ended the stroke, sent again, now starts the pan, since the machine is
  // back in Initial.
  EXPECT_EQ(Step(paint("ma")), "Pan");
}

TEST_F(CViewportMachineTest, LocalBrushesStepBeforeTheLastPositionMoves)
{
  struct SCase {
    int tool;
    std::string state, call;
  };
  // Three tools lead to the same state, and the number in the call, 10 to 12, shows that the tool
  // in use reaches the view.
  const std::vector<SCase> cases = {{CEditMode::TOOL_OPTIMIZE, "OptimizePaint", "Optimize"},
                                    {CEditMode::TOOL_UNFOLD, "UnfoldPaint", "Unfold"},
                                    {CEditMode::TOOL_SPREAD, "SpreadPinchDrag", "Deform 10"},
                                    {CEditMode::TOOL_PINCH, "SpreadPinchDrag", "Deform 11"},
                                    {CEditMode::TOOL_DRAG, "SpreadPinchDrag", "Deform 12"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.state + " " + std::to_string(c.tool));
    const auto at = [&c](const std::string& held, int x) { return Make({.held = held, .toolMode = c.tool, .x = x}); };
    EXPECT_EQ(Step(at("l", 10)), c.state);
    // On entering, both positions are set before step 0, so the brush starts with press and last
    // position on the same point.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"Press 10 20", "Last 10 20", c.call + " 0"}));
    EXPECT_EQ(Step(at("l", 15)), c.state);
    // Step 1 runs while the view's last position is still x = 10, with the event at x = 15: the
    // brush sees a movement of 5 pixels. Updating first would leave it none.
    EXPECT_EQ(view.calls, (std::vector<std::string>{c.call + " 1", "Last 15 20"}));
    EXPECT_EQ(Step(at("", 15)), "Initial");
    EXPECT_EQ(view.calls, (std::vector<std::string>{c.call + " 2"}));
  }
}

// Preset 0: D with the middle, left or right button moves, scales or turns the island under the
// mouse.
TEST_F(CViewportMachineTest, IslandMovesKeepTheirBeginningModeAndScaleUniformly)
{
  struct SCase {
    std::string held, state, step;
  };
  // While staying, the event's own centre 2, element 2 and axis 3 are used. Scaling is the
  // exception: its axis mode is replaced by 6.
  const std::vector<SCase> cases = {{"m", "IslandTranslate", "Translate c2 e2 a3 s0"},
                                    {"l", "IslandScale", "Scale c2 e2 a6 s0"},
                                    {"r", "IslandRotate", "Rotate c2 e2 a3 s0"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.state);
    const auto at = [](const std::string& held, int key) {
      return Make({.held = held, .elementMode = 2, .key = key, .centerMode = 2, .axisMode = 3});
    };
    EXPECT_EQ(Step(at(c.held, 'D')), c.state);
    // The island's move is centred on its box, in island mode, whatever the edit mode says.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"Press 10 20", "StartIsland c1 e3 a3 s0"}));
    EXPECT_EQ(view.beginMode.GetElementMode(), CEditMode::ELEMENT_ISLAND);
    EXPECT_EQ(Step(at(c.held, 'D')), c.state);
    EXPECT_EQ(view.calls, (std::vector<std::string>{c.step}));
    EXPECT_EQ(Step(at("", 0)), "Initial");
    // The end takes the beginning's mode; a scale ends as it stepped, on the screen drag.
    const std::string axes = c.state == "IslandScale" ? "a6" : "a3";
    // The closing event still says centre 2 and element 2, so c1 e3 can only come from the mode
    // stored through SetBeginOperationMode.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"EndIsland c1 e3 " + axes + " s0"}));
  }
  // The 3D view enters and leaves the states without moving anything.
  view.is3D = true;
  EXPECT_EQ(Step(Make({.held = "m", .key = 'D'})), "IslandTranslate");
  EXPECT_EQ(Step(Make({.held = "m", .key = 'D'})), "IslandTranslate");
  EXPECT_EQ(Step(Make({})), "Initial");
  EXPECT_TRUE(view.calls.empty());
}

// Preset 0: Space with a button moves the selection, Ctrl added to it adds the element under the
// mouse first instead of replacing. Only the start selects: each event has its own copy of the
// edit mode.
TEST_F(CViewportMachineTest, SelectAndMoveSelectsFirstReplacingOrAdding)
{
  struct SCase {
    std::string held, state, start, step, end;
  };
  // Without Ctrl the start carries "reset" and replaces the selection; with Ctrl the word is
  // missing and the element is added. Start has s1, step and end s0. A scale starts on axis mode
  // 3, then steps and ends on 6.
  const std::vector<SCase> cases = {
      {"m", "SelectTranslate", "StartMove c1 e2 a3 s1 reset 0,0", "Translate c1 e2 a3 s0", "EndMove c1 e2 a3 s0"},
      {"mc", "AddSelectTranslate", "StartMove c1 e2 a3 s1 0,0", "Translate c1 e2 a3 s0", "EndMove c1 e2 a3 s0"},
      {"l", "SelectScale", "StartMove c1 e2 a3 s1 reset 0,0", "Scale c1 e2 a6 s0", "EndMove c1 e2 a6 s0"},
      {"lc", "AddSelectScale", "StartMove c1 e2 a3 s1 0,0", "Scale c1 e2 a6 s0", "EndMove c1 e2 a6 s0"},
      {"r", "SelectRotate", "StartMove c1 e2 a3 s1 reset 0,0", "Rotate c1 e2 a3 s0", "EndMove c1 e2 a3 s0"},
      {"rc", "AddSelectRotate", "StartMove c1 e2 a3 s1 0,0", "Rotate c1 e2 a3 s0", "EndMove c1 e2 a3 s0"}};
  // Both views expect the same calls, in contrast to the island moves, which do nothing in 3D.
  for (const bool is3D : {false, true}) {
    view.is3D = is3D;
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.state + (is3D ? " 3D" : " UV"));
      const auto at = [](const std::string& held, int key) {
        return Make({.held = held, .key = key, .axisMode = 3});
      };
      EXPECT_EQ(Step(at(c.held, WXK_SPACE)), c.state);
      EXPECT_EQ(view.calls, (std::vector<std::string>{"Press 10 20", c.start}));
      EXPECT_EQ(Step(at(c.held, WXK_SPACE)), c.state);
      EXPECT_EQ(view.calls, (std::vector<std::string>{c.step}));
      // Button and key are released together in one event, and that event both ends the move and
      // returns to Initial.
      EXPECT_EQ(Step(at("", 0)), "Initial");
      EXPECT_EQ(view.calls, (std::vector<std::string>{c.end}));
    }
  }
}

TEST_F(CViewportMachineTest, SizeWheelsActOnEveryWheelEvent)
{
  struct SCase {
    std::string held;
    int wheel;
    std::string state, call;
  };
  // One modifier alone is enough for these states; the combinations are covered by
  // WheelStatesByModifiers.
  const std::vector<SCase> cases = {{"c", 120, "BrushSizeWheel", "BrushWheel 120"},
                                    {"c", -120, "BrushSizeWheel", "BrushWheel -120"},
                                    {"s", 120, "MagicWandAbsoluteSizeWheel", "AbsoluteWheel 120"},
                                    {"s", -120, "MagicWandAbsoluteSizeWheel", "AbsoluteWheel -120"},
                                    {"a", -120, "MagicWandRelativeSizeWheel", "RelativeWheel -120"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.held + " " + std::to_string(c.wheel));
    // Entering acts once, staying once more.
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(Step(Event(c.held, c.wheel)), c.state);
      EXPECT_EQ(view.calls, (std::vector<std::string>{c.call}));
    }
    // The modifier is still held, but without a rotation this is a motion event: the missing wheel
    // turn ends the state, not the released key.
    EXPECT_EQ(Step(Event(c.held)), "Initial");
    EXPECT_TRUE(view.calls.empty());
  }
}

// In Waiting: 5 pixels from the first point adds a point, a middle press never takes the first
// point away, a left double click closes the polyline wherever it is.
TEST_F(CViewportMachineTest, APolylineKeepsItsFirstPointAndClosesOnADoubleClick)
{
  const auto at = [](const std::string& held, int x, int y, wxEventType type) {
    return Event(held, 0, 1, 2, x, y, type, CEditMode::AREA_POLYLINE);
  };
  Step(at("l", 100, 100, wxEVT_LEFT_DOWN));
  Step(at("", 100, 100, wxEVT_LEFT_UP));
  // Only the first point: a press beside it adds rather than closes, and the middle keeps it.
  EXPECT_EQ(Step(at("m", 100, 100, wxEVT_MIDDLE_DOWN)), "SelectAreaPolyLineSpecializedRemovePoint");
  // The state is entered all the same, but its action sees a count of 1 and leaves the point
  // alone.
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(view.points, 1u);
  Step(at("", 100, 100, wxEVT_MIDDLE_UP));
  EXPECT_EQ(Step(at("l", 105, 100, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedAddPoint");
  EXPECT_EQ(view.points, 2u);
  Step(at("", 105, 100, wxEVT_LEFT_UP));
  // With two points present this press could close the polyline. It lies exactly 5 pixels below
  // the first point and still adds, so the closing distance is less than 5.
  EXPECT_EQ(Step(at("l", 100, 105, wxEVT_LEFT_DOWN)), "SelectAreaPolyLineSpecializedAddPoint");
  Step(at("", 100, 105, wxEVT_LEFT_UP));
  EXPECT_EQ(view.points, 3u);
  // About 141 pixels from the first point, so it is the double click and not the distance that
  // closes the polyline.
  EXPECT_EQ(Step(at("l", 200, 200, wxEVT_LEFT_DCLICK)), "SelectAreaPolyLineSpecializedFinalize");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"EndArea select reset"}));
  EXPECT_EQ(Step(at("", 200, 200, wxEVT_LEFT_UP)), "Initial");
}
