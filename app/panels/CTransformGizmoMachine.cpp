/*
 * Turns press, drag and release on a gizmo handle into one interactive move of a view. DragStart
 * records the press position, the pivot and a prepared edit mode; DragUpdate derives each step
 * from these, and DragEnd closes the move with the mode of the last step. The view is looked up
 * anew for each event, and without one the action does nothing.
 */
#include "app/panels/CTransformGizmoMachine.h"

#include "app/base/CEditMode.h"

namespace G = NTransformGizmo;

namespace {

// The gizmo's own centre mode: the canvas takes the pivot it is given.
constexpr int kGivenCenter = 4;

const CEditMode& ModeOf(const NJIX::CRef& mode)
{
  return dynamic_cast<const CEditMode&>(*mode);
}

}

CTransformGizmoMachine::CTransformGizmoMachine(ViewOf viewOf, FrameOf frameOf)
    : m_viewOf(std::move(viewOf)), m_frameOf(std::move(frameOf))
{
  using E = CJIXGLMouseEvent;
  PushState("Initial");
  PushState(
      "GizmoTransform", [this](E& e) { DragStart(e); }, [this](E& e) { DragUpdate(e); },
      [this](E& e) { DragEnd(e); });
  PushTransition([](const E& e) { return e.GetEventType() == wxEVT_LEFT_DOWN && G::IsGizmoIndex(e.GetId()); }, "",
                 "GizmoTransform");
  // Testing the button state instead of a release event lets the drag end at the next event even
  // when the release itself never arrived.
  PushTransition([](const E& e) { return !e.LeftIsDown(); }, "GizmoTransform", "Initial");
  currentState = "Initial";
}

void CTransformGizmoMachine::OnMouseEvent(CJIXGLMouseEvent& event)
{
  Next(event);
  // Runs after the step, so the press that starts a drag already captures its index and the event
  // that ends it writes -1.
  event.SetCaptureIndex(IsDragging() ? event.GetId() : -1);
}

void CTransformGizmoMachine::DragStart(CJIXGLMouseEvent& event)
{
  CTransformGizmoView* view = m_viewOf(event);
  if (view == nullptr)
    return;
  // The two overrides go into a clone, which leaves the event's own edit mode unchanged.
  NJIX::CRef begin(event.GetEditMode().Clone());
  begin->SetBool("SelectBeforeMoveTransRot") = false;
  begin->SetInt("CenterMode") = kGivenCenter;
  view->SetBeginOperationMode(ModeOf(begin));

  const G::SFrame frame = m_frameOf();
  dragStartCenter = frame.centre;
  const auto index = std::uint32_t(event.GetId());
  // Scaling pivots on the handle's own point, mapped to UV through the frame; other operations use
  // the frame centre. Both are fixed at the press, so later changes of the frame do not shift
  // them.
  m_handlePivot = G::OperationOf(index) == G::OPERATION_SCALE ? G::ToUV(frame, G::Pivot(index)) : frame.centre;
  m_pressX = event.GetX();
  m_pressY = event.GetY();
  view->SetCurrentMouse(m_pressX, m_pressY);
  view->SetPressPosition(m_pressX, m_pressY);
  // Gives DragEnd a mode to finish with when no update comes between press and release.
  m_lastStepMode = begin;
  view->OnOperationStartMove(ModeOf(begin), false, m_handlePivot);
}

void CTransformGizmoMachine::DragUpdate(CJIXGLMouseEvent& event)
{
  CTransformGizmoView* view = m_viewOf(event);
  if (view == nullptr)
    return;
  view->SetCurrentMouse(event.GetX(), event.GetY());
  // Each event starts from a fresh copy of the begin mode and the whole distance since the press,
  // so axis limits from earlier steps do not pile up. A press at (100, 50) and a mouse at (130,
  // 45) give 30 and -5.
  NJIX::CRef working(view->GetBeginOperationMode().Clone());
  auto& mode = dynamic_cast<CEditMode&>(*working);
  const G::SDragStep step = G::DragStep(std::uint32_t(event.GetId()), event.ShiftDown(), event.AltDown(),
                                        mode.GetAxisEnableMode(), event.GetX() - m_pressX, event.GetY() - m_pressY);
  mode.SetAxisEnableMode(CEditMode::AXIS_ENABLE_MODES(step.axisMode));
  m_lastStepMode = working;
  switch (step.operation) {
  case G::OPERATION_TRANSLATION:
    view->OnOperationProcessingMoveTranslation(mode);
    break;
  case G::OPERATION_ROTATION:
    view->OnOperationProcessingMoveRotation(mode);
    break;
  case G::OPERATION_SCALE:
    // Alt only while it is held: released, the scale pivots on the handle's opposite point again.
    view->SetTransformCenter(step.pivotOnCentre ? dragStartCenter : m_handlePivot);
    view->OnOperationProcessingMoveScale(mode);
    break;
  case G::OPERATION_NONE:
    break;
  }
}

void CTransformGizmoMachine::DragEnd(CJIXGLMouseEvent& event)
{
  CTransformGizmoView* view = m_viewOf(event);
  if (view == nullptr)
    return;
  view->OnOperationEndMove(m_lastStepMode ? ModeOf(m_lastStepMode) : view->GetBeginOperationMode());
}
