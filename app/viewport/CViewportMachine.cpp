/*
 * Turns the mouse events of one viewport into calls on its view by filling a table of named states
 * and ordered transition rows once, at construction. Predicates made from the current bindings or
 * from the event itself choose the next state, and enter, stay and exit actions then call the
 * view. Gestures that span several events keep their press position, last mouse position and begin
 * mode in the view, so an enter action has to run before the steps that read them. Most operations
 * share one held-and-released pattern, while paths start only from "Initial" or the path preview,
 * and areas have their own polyline sub-states. Preferences are read when an event is handled, so
 * a changed setting needs no rebuilding.
 */
#include "app/viewport/CViewportMachine.h"

#include "app/base/CEditMode.h"
#include "app/viewport/CViewportView.h"
#include "lib/core/TaskConstants.h"

#include <array>
#include <cstdlib>

namespace {

// Both the starting state and the target of the release rows, so rows and currentState have to use
// this same name.
const char* const kInitial = "Initial";
// The state names' words of the move kinds 0, 1 and 2.
const std::array<const char*, 3> kMoveKinds = {"Rotate", "Scale", "Translate"};

// The select task's parameters with up to four definition lines switched on.
NJIX::CTaskSelectParams Switches(const std::string& a, const std::string& b = NJIX::T_SELECT_NULL,
                                 const std::string& c = NJIX::T_SELECT_NULL,
                                 const std::string& d = NJIX::T_SELECT_NULL)
{
  return NJIX::CTaskSelectParams(a, b, c, d);
}

// Reads the mode the event carries, so the answer follows the element mode at the time of the
// event and not at construction.
bool InEdgeMode(const CJIXGLMouseEvent& event)
{
  return event.GetEditMode().GetElementMode() == CEditMode::ELEMENT_EDGE;
}

}

// The predicates are built from m_operations while the rows are pushed, so the references must be
// bound first. The actions capture `this`: a copied or moved machine would hold actions that still
// point to the old object. Moving a Push call changes which operation wins when two bindings
// match.
CViewportMachine::CViewportMachine(const COperation& operations, CViewportView& view)
    : m_operations(operations), m_view(view)
{
  currentState = kInitial;
  PushInitial();
  PushPaint(COperation::OPERATION_DENSITY_PAINT, "Density");
  PushPaint(COperation::OPERATION_PIN_PAINT, "Pin");
  PushPaint(COperation::OPERATION_PROTECT_PAINT, "Protect");
  PushLocalBrushes();
  // The last argument picks both the word in the state name and the case in ProcessMove, so it
  // must agree with the operation: 1 gives "IslandScale" and the scale step.
  PushIslandMove(COperation::OPERATION_ROTATE_ISLAND, 0);
  PushIslandMove(COperation::OPERATION_SCALE_ISLAND, 1);
  PushIslandMove(COperation::OPERATION_TRANSLATE_ISLAND, 2);
  PushSelectMove(COperation::OPERATION_SELECT_ROTATE, 0, false);
  PushSelectMove(COperation::OPERATION_SELECT_SCALE, 1, false);
  PushSelectMove(COperation::OPERATION_SELECT_TRANSLATE, 2, false);
  PushSelectMove(COperation::OPERATION_ADD_SELECT_ROTATE, 0, true);
  PushSelectMove(COperation::OPERATION_ADD_SELECT_SCALE, 1, true);
  PushSelectMove(COperation::OPERATION_ADD_SELECT_TRANSLATE, 2, true);
  PushNavigation();
  PushWheels();
  PushPaths();
  // The two flags go to the end of the selection as select and reset: a plain selection replaces
  // (true, true), adding keeps the old one (true, false) and deselecting takes away (false,
  // false).
  PushArea(COperation::OPERATION_SELECT, true, true, "SelectArea");
  PushArea(COperation::OPERATION_ADD_SELECT, true, false, "AddSelectArea");
  PushArea(COperation::OPERATION_DESELECT, false, false, "DeselectArea");
}

// PushArea picks these by index 0 to 4, so reordering them would attach the wrong actions and rows
// to the names. The vector is built at the first call and the returned reference stays valid
// afterwards.
const std::vector<std::string>& CViewportMachine::PolyLineSuffixes()
{
  static const std::vector<std::string> suffixes = {
      "PolyLineSpecializedEntering", "PolyLineSpecializedWaiting", "PolyLineSpecializedAddPoint",
      "PolyLineSpecializedRemovePoint", "PolyLineSpecializedFinalize"};
  return suffixes;
}

// Sub-states match because their suffix follows the area name, as in
// "SelectAreaPolyLineSpecializedWaiting". The search is case-sensitive: "DeselectArea" has a small
// s, so "SelectArea" does not find it and it needs its own entry.
bool CViewportMachine::IsAreaState(const std::string& state)
{
  // "AddSelectArea" and "DeselectArea" both contain "SelectArea" in some case; all three tested.
  for (const char* area : {"SelectArea", "AddSelectArea", "DeselectArea"})
    if (state.find(area) != std::string::npos)
      return true;
  return false;
}

// --- predicates

CViewportMachine::Predicate CViewportMachine::Held(OP op) const
{
  return m_operations.TransitorFactory(op, false);
}

CViewportMachine::Predicate CViewportMachine::Held(std::vector<OP> ops) const
{
  return m_operations.TransitorFactory(std::move(ops), false);
}

CViewportMachine::Predicate CViewportMachine::Released(OP op) const
{
  return m_operations.InvertedTransitorFactory(op, false);
}

CViewportMachine::Predicate CViewportMachine::Released(std::vector<OP> ops) const
{
  return m_operations.InvertedTransitorFactory(std::move(ops), false);
}

// The true flag limits the match to the event that presses the button. The area rows rely on this:
// a button that stays down during a move must not add a point at each event.
CViewportMachine::Predicate CViewportMachine::Pressed(OP op) const
{
  return m_operations.TransitorFactory(op, true);
}

// The returned predicate keeps its own copy of the modifier test but reads the scroll preference
// through `this` at each event, so it must not outlive the machine.
CViewportMachine::Predicate CViewportMachine::WheelTest(std::function<bool(const wxMouseEvent&)> modifiers) const
{
  return [this, modifiers = std::move(modifiers)](const CJIXGLMouseEvent& event) {
    if (event.GetWheelRotation() == 0 || event.LeftIsDown() || event.RightIsDown())
      return false;
    return m_view.ReadBool("Prefs.Viewport.MouseScrollEnabled") && modifiers(event);
  };
}

// Release test of the wheel states. An event such as a plain mouse move has rotation 0 and ends
// the state, which stays current until such an event comes.
bool CViewportMachine::NoWheelTurn(const CJIXGLMouseEvent& event)
{
  return event.GetWheelRotation() == 0;
}

// --- families

void CViewportMachine::PushHeld(const std::string& name, Predicate held, Predicate released, Action enter,
                                Action stay, Action exit)
{
  // The empty source name makes the held row apply from any state, so one held operation can take
  // over from another without passing through "Initial". The release row applies only to this
  // state.
  PushState(name, std::move(enter), std::move(stay), std::move(exit));
  PushTransition(std::move(held), "", name);
  PushTransition(std::move(released), name, kInitial);
}

// Idle events reach the hover preview through the stay action. There is no enter action, so coming
// back from another operation does not itself run a preview.
void CViewportMachine::PushInitial()
{
  PushState(kInitial, {}, [this](CJIXGLMouseEvent& event) { HoverPreview(event); });
}

// The map name is both part of the state name and the argument of each step: "Density" gives the
// state "PaintDensity". The actions copy it because they outlive this call.
void CViewportMachine::PushPaint(OP op, const std::string& mapName)
{
  PushHeld(
      "Paint" + mapName, Held(op), Released(op),
      [this, mapName](CJIXGLMouseEvent&) { m_view.OnOperationPaint(COperation::OPERATIONSTEP_START, mapName); },
      [this, mapName](CJIXGLMouseEvent&) { m_view.OnOperationPaint(COperation::OPERATIONSTEP_PROCESS, mapName); },
      [this, mapName](CJIXGLMouseEvent&) { m_view.OnOperationPaint(COperation::OPERATIONSTEP_END, mapName); });
}

void CViewportMachine::PushLocalBrushes()
{
  // Each stroke step sees the pointer's previous position: the last position moves after it.
  using Step = std::function<void(const CJIXGLMouseEvent&, int step)>;
  const auto stroke = [this](const std::string& name, Predicate held, Predicate released, const Step& step) {
    PushHeld(
        name, std::move(held), std::move(released),
        [this, step](CJIXGLMouseEvent& event) {
          // Press and last position are both set before the start step, so that step sees no
          // movement left over from an earlier stroke.
          m_view.SetPressPosition(event.GetX(), event.GetY());
          m_view.SetLastMouse(event.GetX(), event.GetY());
          step(event, COperation::OPERATIONSTEP_START);
        },
        [this, step](CJIXGLMouseEvent& event) {
          // The order matters: with the pointer going from x = 100 to 110, the step still finds
          // 100 as the last position, and only then is 110 stored. Swapped, each step would see a
          // movement of zero.
          step(event, COperation::OPERATIONSTEP_PROCESS);
          m_view.SetLastMouse(event.GetX(), event.GetY());
        },
        [step](CJIXGLMouseEvent& event) { step(event, COperation::OPERATIONSTEP_END); });
  };
  stroke("OptimizePaint", Held(COperation::OPERATION_OPTIMIZE_PAINT), Released(COperation::OPERATION_OPTIMIZE_PAINT),
         [this](const CJIXGLMouseEvent&, int step) { m_view.OnOperationOptimizePaint(step); });
  stroke("UnfoldPaint", Held(COperation::OPERATION_UNFOLD_PAINT), Released(COperation::OPERATION_UNFOLD_PAINT),
         [this](const CJIXGLMouseEvent&, int step) { m_view.OnOperationUnfoldPaint(step); });
  // One state for the three: the canvas tells them apart by the tool mode.
  const std::vector<OP> brushes = {COperation::OPERATION_SPREAD, COperation::OPERATION_PINCH,
                                   COperation::OPERATION_DRAG};
  stroke("SpreadPinchDrag", Held(brushes), Released(brushes), [this](const CJIXGLMouseEvent& event, int step) {
    m_view.OnOperationSpreadPinchDrag(event.GetEditMode(), step);
  });
}

// Shared by the island and selection moves. For a scale it overwrites the axis setting in the mode
// passed in, so callers hand over the event's editable mode and not the stored begin mode.
void CViewportMachine::ProcessMove(int kind, CEditMode& mode)
{
  switch (kind) {
  case 0:
    m_view.OnOperationProcessingMoveRotation(mode);
    break;
  case 1:
    // A uniform scale from the screen drag, whatever the edit mode's own axes.
    mode.SetInt("AxisEnableMode") = CEditMode::AXIS_SCREEN;
    m_view.OnOperationProcessingMoveScale(mode);
    break;
  default:
    m_view.OnOperationProcessingMoveTranslation(mode);
    break;
  }
}

// Works on a copy, so the mode passed in, which may be the view's stored begin mode, stays as it
// was. Kind 1 comes back with the screen axis, kinds 0 and 2 come back unchanged.
CEditMode CViewportMachine::EndMode(int kind, const CEditMode& mode)
{
  // The end brings the move to the last mouse position first: a scale must be measured there as
  // its steps were.
  CEditMode end;
  end = mode;
  if (kind == 1)
    end.SetInt("AxisEnableMode") = CEditMode::AXIS_SCREEN;
  return end;
}

void CViewportMachine::PushIslandMove(OP op, int kind)
{
  // Islands move this way in the UV view only.
  PushHeld(
      std::string("Island") + kMoveKinds.at(std::size_t(kind)), Held(op), Released(op),
      [this](CJIXGLMouseEvent& event) {
        // In the 3D view the state is still entered and left. Enter, stay and exit all make this
        // test, so no step or end reaches the view without a start.
        if (m_view.Is3D())
          return;
        m_view.SetPressPosition(event.GetX(), event.GetY());
        // The box centre and the island element mode are forced on a local copy, which leaves the
        // event's own mode alone.
        CEditMode begin(event.GetEditMode());
        begin.SetInt("CenterMode") = CEditMode::CENTER_BOX;
        begin.SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
        // Must come before the start call, which reads the mode back from the view, as the exit
        // action does later. The steps in between use the mode of their own event.
        m_view.SetBeginOperationMode(begin);
        m_view.OnOperationStartMoveSingleIsland(m_view.GetBeginOperationMode());
      },
      [this, kind](CJIXGLMouseEvent& event) {
        if (!m_view.Is3D())
          ProcessMove(kind, event.SetEditMode());
      },
      [this, kind](CJIXGLMouseEvent&) {
        if (!m_view.Is3D())
          m_view.OnOperationEndMoveSingleIsland(EndMode(kind, m_view.GetBeginOperationMode()));
      });
}

void CViewportMachine::PushSelectMove(OP op, int kind, bool add)
{
  // The element under the mouse is selected first: replacing an unselected selection, or added.
  PushHeld(
      std::string(add ? "AddSelect" : "Select") + kMoveKinds.at(std::size_t(kind)), Held(op), Released(op),
      [this, add](CJIXGLMouseEvent& event) {
        m_view.SetPressPosition(event.GetX(), event.GetY());
        CEditMode& mode = event.SetEditMode();
        mode.SetBool("SelectBeforeMoveTransRot") = true;
        // The second argument is resetIfUnselected: a plain move passes true and drops the old
        // selection when the element under the mouse is not part of it, while an adding move
        // passes false and keeps it.
        m_view.OnOperationStartMove(mode, !add, NJIX::CVector2(0.0, 0.0));
      },
      [this, kind](CJIXGLMouseEvent& event) { ProcessMove(kind, event.SetEditMode()); },
      [this, kind](CJIXGLMouseEvent& event) { m_view.OnOperationEndMove(EndMode(kind, event.GetEditMode())); });
}

void CViewportMachine::PushNavigation()
{
  // Stored after each navigation step, so the next one measures from there. The actions capture
  // this helper by value because it is local to the function.
  const auto last = [this](const CJIXGLMouseEvent& event) { m_view.SetLastMouse(event.GetX(), event.GetY()); };
  PushHeld(
      "Pan", Held(COperation::OPERATION_PAN), Released(COperation::OPERATION_PAN),
      [this, last](CJIXGLMouseEvent& event) {
        m_view.OnBeginNavigate();
        last(event);
      },
      [this, last](CJIXGLMouseEvent& event) {
        m_view.OnOperationPan(event);
        last(event);
      });
  // Without view rotation (the flat views) the orbit state is entered and left but does nothing.
  PushHeld(
      "Orbit", Held(COperation::OPERATION_ORBIT), Released(COperation::OPERATION_ORBIT),
      [this, last](CJIXGLMouseEvent& event) {
        // Tested again in the stay action, since the answer comes from the view and is not
        // remembered from entering.
        if (!m_view.ViewRotation())
          return;
        m_view.OnBeginNavigate();
        // Set only on entering, so the whole drag turns about one point instead of picking a new
        // one at each event.
        m_view.SetPivotUnderMouse();
        last(event);
      },
      [this, last](CJIXGLMouseEvent& event) {
        if (!m_view.ViewRotation())
          return;
        m_view.OnOperationOrbit(event);
        last(event);
      });
  PushHeld(
      "Zoom", Held(COperation::OPERATION_ZOOM), Released(COperation::OPERATION_ZOOM),
      [this, last](CJIXGLMouseEvent& event) {
        m_view.OnBeginNavigate();
        m_view.SetPressPosition(event.GetX(), event.GetY());
        last(event);
      },
      [this, last](CJIXGLMouseEvent& event) {
        m_view.OnOperationZoom(event);
        last(event);
      });
}

void CViewportMachine::PushWheels()
{
  const auto zoom = [this](CJIXGLMouseEvent& event) { WheelZoom(event); };
  // Tried in this order: Ctrl with Shift or Alt sizes the brush, Shift with Alt the absolute angle.
  PushHeld("ZoomWheel", WheelTest([](const wxMouseEvent& e) {
             return !e.ControlDown() && !e.AltDown() && !e.ShiftDown();
           }),
           NoWheelTurn, zoom, zoom);
  // Every wheel event acts once: the first by entering, the next ones by staying.
  const auto brush = [this](CJIXGLMouseEvent& event) { m_view.OnOperationBrushSizeWheel(event.GetWheelRotation()); };
  PushHeld("BrushSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.ControlDown(); }), NoWheelTurn, brush,
           brush);
  // Builds one action for each flag value. The inner function copies the flag, as the outer call
  // is over long before an event arrives.
  const auto angle = [this](bool absolute) -> Action {
    return [this, absolute](CJIXGLMouseEvent& event) {
      m_view.OnOperationMagicWandSizeWheel(absolute, event.GetWheelRotation());
    };
  };
  PushHeld("MagicWandAbsoluteSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.ShiftDown(); }),
           NoWheelTurn, angle(true), angle(true));
  PushHeld("MagicWandRelativeSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.AltDown(); }), NoWheelTurn,
           angle(false), angle(false));
}

void CViewportMachine::PushPaths()
{
  // Holding the short-path binding while its preview shows goes straight to the selection.
  PushTransition(Held(COperation::OPERATION_ADD_SELECT_SHORT_PATH), "PreviewShortPath", "AddSelectShortPath");
  PushPath(COperation::OPERATION_ADD_SELECT_SHORT_PATH, NJIX::T_SELECT_SELECT, "AddSelectShortPath");
  PushPath(COperation::OPERATION_ADD_SELECT_LOOP_PATH, NJIX::T_SELECT_SELECT, "AddSelectLoopPath");
  PushPath(COperation::OPERATION_SELECT_LOOP_PATH, NJIX::T_SELECT_SELECT, "SelectLoopPath");
  PushPath(COperation::OPERATION_DESELECT_PATH, NJIX::T_SELECT_DESELECT, "DeSelectPath");
  PushPath(COperation::OPERATION_PREVIEW_SHORT_PATH, NJIX::T_SELECT_HIGHLIGHT, "PreviewShortPath");
}

// Whether a path acts once or repeatedly depends on which of the two functions gets filled: the
// loop and deselect paths act only on entering, the preview only while staying, and the adding
// short path at both.
void CViewportMachine::PushPath(OP op, const std::string& mainSwitch, const std::string& name)
{
  // What each path state switches on besides its main switch, at entering and while it stays.
  std::function<NJIX::CTaskSelectParams()> onEnter, onStay;
  switch (op) {
  case COperation::OPERATION_ADD_SELECT_SHORT_PATH:
    // PathKind is called inside the function, so the setting is looked up at each event and not
    // fixed when the state is built.
    onEnter = onStay = [this, mainSwitch] { return Switches(mainSwitch, PathKind()); };
    break;
  case COperation::OPERATION_ADD_SELECT_LOOP_PATH:
    onEnter = [mainSwitch] { return Switches(mainSwitch, NJIX::T_SELECT_LOOP); };
    break;
  case COperation::OPERATION_SELECT_LOOP_PATH:
    // Differs from the adding loop path only by the reset switch, which makes the new loop replace
    // the selection.
    onEnter = [mainSwitch] { return Switches(mainSwitch, NJIX::T_SELECT_LOOP, NJIX::T_SELECT_RESET_BEFORE); };
    break;
  case COperation::OPERATION_DESELECT_PATH:
    onEnter = [mainSwitch] { return Switches(mainSwitch, NJIX::T_SELECT_ARC); };
    break;
  default:
    onStay = [this, mainSwitch] { return Switches(mainSwitch, PathKind()); };
    break;
  }
  // Paths are edges: in the other element modes the states come and go without effect.
  const auto action = [this](std::function<NJIX::CTaskSelectParams()> params) -> Action {
    // An unfilled function becomes an empty action. Wrapping it instead would call an empty
    // std::function, which throws.
    if (!params)
      return {};
    return [this, params = std::move(params)](CJIXGLMouseEvent& event) {
      if (InEdgeMode(event))
        m_view.OnOperationEdgeSelection(params());
    };
  };
  PushState(name, action(onEnter), action(onStay));
  // Starts from "Initial" and not from any state as PushHeld does, so a path binding that matches
  // during a pan or a brush stroke does not interrupt it.
  PushTransition(Held(op), kInitial, name);
  PushTransition(Released(op), name, kInitial);
}

// Drag shapes run from press to release in one state. A polyline spans several clicks: the first
// press enters and starts the area, the next event that is not a press leads to waiting, each
// later press adds a point and returns to waiting, and a double click or a press near the start
// finalizes. Both ways finish through the same end action.
void CViewportMachine::PushArea(OP op, bool select, bool reset, const std::string& name)
{
  const std::vector<std::string>& suffixes = PolyLineSuffixes();
  const std::string entering = name + suffixes[0], waiting = name + suffixes[1], addPoint = name + suffixes[2],
                    removePoint = name + suffixes[3], finalize = name + suffixes[4];
  const auto start = [this](CJIXGLMouseEvent& event) { StartArea(event); };
  const auto end = [this, select, reset](CJIXGLMouseEvent&) { m_view.OnOperationEndAreaSelection(select, reset); };
  // The drag shapes (rectangle, lasso, circle) run in the area state itself.
  const auto process = [this](CJIXGLMouseEvent&) {
    // Uses the mode stored at the start, so changing the tool halfway does not alter the gesture.
    m_view.OnOperationProcessingAreaSelection(m_view.GetBeginOperationMode());
  };
  PushState(name, start, process, end);
  const auto suspend = [this](CJIXGLMouseEvent&) {
    m_view.OnOperationSuspendAreaSelection(m_view.GetBeginOperationMode());
  };
  // Like the add, remove and finalize states, this one has an enter action only, so a click acts
  // once however many events pass before the state is left.
  PushState(entering, start);
  PushState(waiting, suspend, suspend);
  PushState(addPoint, process);
  PushState(removePoint, [this](CJIXGLMouseEvent&) {
    // The first point always stays: with three points one is removed and two remain, with one
    // point nothing happens.
    if (m_view.AreaPointsNB() >= 2)
      m_view.RemoveLastAreaPoint();
  });
  PushState(finalize, end);

  const auto polyline = [](const CJIXGLMouseEvent& event) {
    return event.GetEditMode().GetInt("AreaTool") == CEditMode::AREA_POLYLINE;
  };
  // Looks at the kind of event and not at the button's state: a move with the button still down
  // already counts as not a press and leads on to waiting.
  const auto notPress = [](const CJIXGLMouseEvent& event) { return !event.ButtonDown(); };
  PushTransition(
      [pressed = Pressed(op), polyline](const CJIXGLMouseEvent& event) { return !polyline(event) && pressed(event); },
      kInitial, name);
  PushTransition(Released(op), name, kInitial);
  PushTransition(
      [pressed = Pressed(op), polyline](const CJIXGLMouseEvent& event) { return polyline(event) && pressed(event); },
      kInitial, entering);
  PushTransition(notPress, entering, waiting);
  PushTransition([](const CJIXGLMouseEvent& event) { return event.ButtonDown(wxMOUSE_BTN_MIDDLE); }, waiting,
                 removePoint);
  // Has to stand before the add-point row. A press near the first point can match both, and in the
  // other order it would add a point instead of closing the outline.
  PushTransition([this](const CJIXGLMouseEvent& event) { return FinalizeTest(event); }, waiting, finalize);
  PushTransition(Pressed(op), waiting, addPoint);
  PushTransition(notPress, addPoint, waiting);
  // Drops the polyline: neither waiting nor "Initial" runs the end action, so no selection is made
  // from the points. It stands after the add-point row, which wins if the operation's own binding
  // uses the right button.
  PushTransition([](const CJIXGLMouseEvent& event) { return event.ButtonDown(wxMOUSE_BTN_RIGHT); }, waiting,
                 kInitial);
  PushTransition(notPress, removePoint, waiting);
  PushTransition(notPress, finalize, kInitial);
}

void CViewportMachine::StartArea(const CJIXGLMouseEvent& event)
{
  // The mode is stored first because the start call reads it back. The press position set next is
  // the point FinalizeTest measures from, and the later polyline actions here do not set it again.
  m_view.SetBeginOperationMode(event.GetEditMode());
  m_view.SetPressPosition(event.GetX(), event.GetY());
  m_view.OnOperationStartAreaSelection(m_view.GetBeginOperationMode());
}

bool CViewportMachine::FinalizeTest(const CJIXGLMouseEvent& event) const
{
  // Must come before the press test: wxWidgets reports a double click as its own event type, for
  // which ButtonDown() is false.
  if (event.GetEventType() == wxEVT_LEFT_DCLICK)
    return true;
  if (!event.ButtonDown())
    return false;
  int x = 0, y = 0;
  m_view.GetPressPosition(x, y);
  // The tolerance is 4 pixels on each axis, limits included. With a start at (100, 100), a press
  // at (104, 96) closes the outline and one at (105, 100) does not. The point count keeps a second
  // click on the starting spot from closing an outline of one point.
  return std::abs(event.GetX() - x) <= 4 && std::abs(event.GetY() - y) <= 4 && m_view.AreaPointsNB() >= 2;
}

// --- actions

void CViewportMachine::HoverPreview(const CJIXGLMouseEvent& event)
{
  const CEditMode& mode = event.GetEditMode();
  // Hovering previews only with the select tool. Edges and polygons each need their own preference
  // as well, and other element modes show nothing.
  if (mode.GetToolMode() != CEditMode::TOOL_SELECT)
    return;
  const int element = mode.GetElementMode();
  if (element == CEditMode::ELEMENT_EDGE && m_view.ReadBool("Prefs.EdgeLoop.Preview")) {
    m_view.OnOperationEdgeSelection(Switches(NJIX::T_SELECT_HIGHLIGHT, NJIX::T_SELECT_LOOP));
    return;
  }
  // One enabled angle limit is enough. With both off there is no polygon preview.
  if (element == CEditMode::ELEMENT_POLYGON && (m_view.ReadBool("Prefs.PolygonMagicWand.MaxAbsoluteAngleEnable") ||
                                                m_view.ReadBool("Prefs.PolygonMagicWand.MaxRelativeAngleEnable"))) {
    // Starts from the highlight switch alone, then the view adds its limits to the same object
    // before it is handed over.
    NJIX::CTaskSelectParams params = Switches(NJIX::T_SELECT_HIGHLIGHT);
    m_view.AddMagicWandParams(params);
    m_view.OnOperationTriSelection(std::move(params));
  }
}

void CViewportMachine::WheelZoom(const CJIXGLMouseEvent& event)
{
  m_view.OnBeginNavigate();
  // A narrower view gets a larger amount: 9000 / 45 is 200, while 9000 / 90 is 100. The field of
  // view must not be zero.
  const double amount = 9000.0 / m_view.FieldOfView();
  // Only the direction of the turn counts, so rotations of 120 and 240 zoom by the same amount.
  // Zero would fall on the negative side, but WheelTest does not let it enter the state.
  m_view.WheelZoom(event.GetX(), event.GetY(), event.GetWheelRotation() > 0 ? amount : -amount);
}

// Shared by the short-path preview and the selection that follows it, so both use the same kind of
// path as long as the setting does not change in between.
std::string CViewportMachine::PathKind() const
{
  return m_view.ReadBool("Vars.Viewport.ShortcutPathAsPrimary") ? NJIX::T_SELECT_SHORTEST_PATH : NJIX::T_SELECT_LOOP;
}
