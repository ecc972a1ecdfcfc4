#include "app/viewport/CViewportMachine.h"

#include "app/base/CEditMode.h"
#include "app/viewport/CViewportView.h"
#include "lib/core/TaskConstants.h"

#include <array>
#include <cstdlib>

namespace {

const char* const kInitial = "Initial";

// The select task's parameters with up to four definition lines switched on.
NJIX::CTaskSelectParams Switches(const std::string& a, const std::string& b = NJIX::T_SELECT_NULL,
                                 const std::string& c = NJIX::T_SELECT_NULL,
                                 const std::string& d = NJIX::T_SELECT_NULL)
{
  return NJIX::CTaskSelectParams(a, b, c, d);
}

bool InEdgeMode(const CJIXGLMouseEvent& event)
{
  return event.GetEditMode().GetElementMode() == CEditMode::ELEMENT_EDGE;
}

}

CViewportMachine::CViewportMachine(const COperation& operations, CViewportView& view)
    : m_operations(operations), m_view(view)
{
  currentState = kInitial;
  PushInitial();
  PushPaint(COperation::OPERATION_DENSITY_PAINT, "Density");
  PushPaint(COperation::OPERATION_PIN_PAINT, "Pin");
  PushPaint(COperation::OPERATION_PROTECT_PAINT, "Protect");
  PushHeld("OptimizePaint", Held(COperation::OPERATION_OPTIMIZE_PAINT),
           Released(COperation::OPERATION_OPTIMIZE_PAINT));
  PushHeld("UnfoldPaint", Held(COperation::OPERATION_UNFOLD_PAINT), Released(COperation::OPERATION_UNFOLD_PAINT));
  const std::vector<OP> brushes = {COperation::OPERATION_SPREAD, COperation::OPERATION_PINCH,
                                   COperation::OPERATION_DRAG};
  PushHeld("SpreadPinchDrag", Held(brushes), Released(brushes));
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
  PushArea(COperation::OPERATION_SELECT, true, true, "SelectArea");
  PushArea(COperation::OPERATION_ADD_SELECT, true, false, "AddSelectArea");
  PushArea(COperation::OPERATION_DESELECT, false, false, "DeselectArea");
}

const std::vector<std::string>& CViewportMachine::PolyLineSuffixes()
{
  static const std::vector<std::string> suffixes = {
      "PolyLineSpecializedEntering", "PolyLineSpecializedWaiting", "PolyLineSpecializedAddPoint",
      "PolyLineSpecializedRemovePoint", "PolyLineSpecializedFinalize"};
  return suffixes;
}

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

CViewportMachine::Predicate CViewportMachine::Pressed(OP op) const
{
  return m_operations.TransitorFactory(op, true);
}

CViewportMachine::Predicate CViewportMachine::WheelTest(std::function<bool(const wxMouseEvent&)> modifiers) const
{
  return [this, modifiers = std::move(modifiers)](const CJIXGLMouseEvent& event) {
    if (event.GetWheelRotation() == 0 || event.LeftIsDown() || event.RightIsDown())
      return false;
    return m_view.ReadBool("Prefs.Viewport.MouseScrollEnabled") && modifiers(event);
  };
}

bool CViewportMachine::NoWheelTurn(const CJIXGLMouseEvent& event)
{
  return event.GetWheelRotation() == 0;
}

// --- families

void CViewportMachine::PushHeld(const std::string& name, Predicate held, Predicate released, Action enter,
                                Action stay, Action exit)
{
  PushState(name, std::move(enter), std::move(stay), std::move(exit));
  PushTransition(std::move(held), "", name);
  PushTransition(std::move(released), name, kInitial);
}

void CViewportMachine::PushInitial()
{
  PushState(kInitial, {}, [this](CJIXGLMouseEvent& event) { HoverPreview(event); });
}

// The actions of the paint, transform and area states belong to the move and brush operations;
// they are added to these builders with them.
void CViewportMachine::PushPaint(OP op, const std::string& mapName)
{
  PushHeld("Paint" + mapName, Held(op), Released(op));
}

void CViewportMachine::PushIslandMove(OP op, int kind)
{
  static const std::array<const char*, 3> kinds = {"Rotate", "Scale", "Translate"};
  PushHeld(std::string("Island") + kinds.at(std::size_t(kind)), Held(op), Released(op));
}

void CViewportMachine::PushSelectMove(OP op, int kind, bool add)
{
  static const std::array<const char*, 3> kinds = {"Rotate", "Scale", "Translate"};
  PushHeld(std::string(add ? "AddSelect" : "Select") + kinds.at(std::size_t(kind)), Held(op), Released(op));
}

void CViewportMachine::PushNavigation()
{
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
        if (!m_view.ViewRotation())
          return;
        m_view.OnBeginNavigate();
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
  PushHeld("BrushSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.ControlDown(); }), NoWheelTurn);
  PushHeld("MagicWandAbsoluteSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.ShiftDown(); }),
           NoWheelTurn);
  PushHeld("MagicWandRelativeSizeWheel", WheelTest([](const wxMouseEvent& e) { return e.AltDown(); }), NoWheelTurn);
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

void CViewportMachine::PushPath(OP op, const std::string& mainSwitch, const std::string& name)
{
  // What each path state switches on besides its main switch, at entering and while it stays.
  std::function<NJIX::CTaskSelectParams()> onEnter, onStay;
  switch (op) {
  case COperation::OPERATION_ADD_SELECT_SHORT_PATH:
    onEnter = onStay = [this, mainSwitch] { return Switches(mainSwitch, PathKind()); };
    break;
  case COperation::OPERATION_ADD_SELECT_LOOP_PATH:
    onEnter = [mainSwitch] { return Switches(mainSwitch, NJIX::T_SELECT_LOOP); };
    break;
  case COperation::OPERATION_SELECT_LOOP_PATH:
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
    if (!params)
      return {};
    return [this, params = std::move(params)](CJIXGLMouseEvent& event) {
      if (InEdgeMode(event))
        m_view.OnOperationEdgeSelection(params());
    };
  };
  PushState(name, action(onEnter), action(onStay));
  PushTransition(Held(op), kInitial, name);
  PushTransition(Released(op), name, kInitial);
}

void CViewportMachine::PushArea(OP op, bool select, bool reset, const std::string& name)
{
  const std::vector<std::string>& suffixes = PolyLineSuffixes();
  const std::string entering = name + suffixes[0], waiting = name + suffixes[1], addPoint = name + suffixes[2],
                    removePoint = name + suffixes[3], finalize = name + suffixes[4];
  const auto start = [this](CJIXGLMouseEvent& event) { StartArea(event); };
  const auto end = [this, select, reset](CJIXGLMouseEvent&) { m_view.OnOperationEndAreaSelection(select, reset); };
  // The drag shapes (rectangle, lasso, circle) run in the area state itself.
  PushState(
      name, start, [this](CJIXGLMouseEvent&) { m_view.OnOperationProcessingAreaSelection(m_beginMode); }, end);
  const auto suspend = [this](CJIXGLMouseEvent&) { m_view.OnOperationSuspendAreaSelection(m_beginMode); };
  PushState(entering, start);
  PushState(waiting, suspend, suspend);
  PushState(addPoint, [this](CJIXGLMouseEvent&) { m_view.OnOperationProcessingAreaSelection(m_beginMode); });
  PushState(removePoint, [this](CJIXGLMouseEvent&) {
    if (m_view.AreaPointsNB() >= 2)
      m_view.RemoveLastAreaPoint();
  });
  PushState(finalize, end);

  const auto polyline = [](const CJIXGLMouseEvent& event) {
    return event.GetEditMode().GetInt("AreaTool") == CEditMode::AREA_POLYLINE;
  };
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
  PushTransition([this](const CJIXGLMouseEvent& event) { return FinalizeTest(event); }, waiting, finalize);
  PushTransition(Pressed(op), waiting, addPoint);
  PushTransition(notPress, addPoint, waiting);
  PushTransition([](const CJIXGLMouseEvent& event) { return event.ButtonDown(wxMOUSE_BTN_RIGHT); }, waiting,
                 kInitial);
  PushTransition(notPress, removePoint, waiting);
  PushTransition(notPress, finalize, kInitial);
}

void CViewportMachine::StartArea(const CJIXGLMouseEvent& event)
{
  m_beginMode = event.GetEditMode();
  m_view.SetPressPosition(event.GetX(), event.GetY());
  m_view.OnOperationStartAreaSelection(m_beginMode);
}

bool CViewportMachine::FinalizeTest(const CJIXGLMouseEvent& event) const
{
  if (event.GetEventType() == wxEVT_LEFT_DCLICK)
    return true;
  if (!event.ButtonDown())
    return false;
  int x = 0, y = 0;
  m_view.GetPressPosition(x, y);
  return std::abs(event.GetX() - x) <= 4 && std::abs(event.GetY() - y) <= 4 && m_view.AreaPointsNB() >= 2;
}

// --- actions

void CViewportMachine::HoverPreview(const CJIXGLMouseEvent& event)
{
  const CEditMode& mode = event.GetEditMode();
  if (mode.GetToolMode() != CEditMode::TOOL_SELECT)
    return;
  const int element = mode.GetElementMode();
  if (element == CEditMode::ELEMENT_EDGE && m_view.ReadBool("Prefs.EdgeLoop.Preview")) {
    m_view.OnOperationEdgeSelection(Switches(NJIX::T_SELECT_HIGHLIGHT, NJIX::T_SELECT_LOOP));
    return;
  }
  if (element == CEditMode::ELEMENT_POLYGON && (m_view.ReadBool("Prefs.PolygonMagicWand.MaxAbsoluteAngleEnable") ||
                                                m_view.ReadBool("Prefs.PolygonMagicWand.MaxRelativeAngleEnable"))) {
    NJIX::CTaskSelectParams params = Switches(NJIX::T_SELECT_HIGHLIGHT);
    m_view.AddMagicWandParams(params);
    m_view.OnOperationTriSelection(std::move(params));
  }
}

void CViewportMachine::WheelZoom(const CJIXGLMouseEvent& event)
{
  m_view.OnBeginNavigate();
  const double amount = 9000.0 / m_view.FieldOfView();
  m_view.WheelZoom(event.GetX(), event.GetY(), event.GetWheelRotation() > 0 ? amount : -amount);
}

std::string CViewportMachine::PathKind() const
{
  return m_view.ReadBool("Vars.Viewport.ShortcutPathAsPrimary") ? NJIX::T_SELECT_SHORTEST_PATH : NJIX::T_SELECT_LOOP;
}
