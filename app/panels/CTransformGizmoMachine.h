#pragma once

#include "app/gl/CJIXGLMouseEvent.h"
#include "app/panels/NTransformGizmo.h"
#include "app/scripting/CMachine.h"
#include "lib/core/CRef.h"
#include "lib/core/CVector2.h"

#include <functional>

class CEditMode;

// What a gizmo drag asks of the view it runs in: the UV canvas's interactive move operations
// (CGLCanvas's of the same names), its mouse positions and the transform centre of the move in
// progress, and the working edit mode of the operation ("Vars.EditModeBeginOperation"). The
// transform panel gives the event's canvas through this face; tests give a recorder. UI thread.
class CTransformGizmoView {
public:
  virtual ~CTransformGizmoView() = default;
  // Window pixels from the top left.
  virtual void SetCurrentMouse(int x, int y) = 0;
  virtual void SetPressPosition(int x, int y) = 0;
  virtual void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) = 0;
  virtual void OnOperationProcessingMoveTranslation(const CEditMode& mode) = 0;
  virtual void OnOperationProcessingMoveRotation(const CEditMode& mode) = 0;
  virtual void OnOperationProcessingMoveScale(const CEditMode& mode) = 0;
  virtual void OnOperationEndMove(const CEditMode& mode) = 0;
  // The pivot the move in progress scales and turns about.
  virtual void SetTransformCenter(const NJIX::CVector2& center) = 0;
  virtual void SetBeginOperationMode(const CEditMode& mode) = 0;
  virtual const CEditMode& GetBeginOperationMode() const = 0;
};

// The gizmo's mouse machine: "Initial", and "GizmoTransform" from a left press on any of the
// gizmo's indexes until an event comes with the left button up. Entering it starts the canvas's
// move about the handle's pivot, each event inside it moves by the handle and the modifier keys
// (NTransformGizmo::DragStep), leaving it ends the move. UI thread.
class CTransformGizmoMachine : public CMachine<CJIXGLMouseEvent> {
public:
  // The view of an event (null: the drag does nothing there), and the transform frame as it is now.
  using ViewOf = std::function<CTransformGizmoView*(const CJIXGLMouseEvent&)>;
  using FrameOf = std::function<NTransformGizmo::SFrame()>;

  CTransformGizmoMachine(ViewOf viewOf, FrameOf frameOf);
  // The actions point at this machine.
  CTransformGizmoMachine(const CTransformGizmoMachine&) = delete;
  CTransformGizmoMachine& operator=(const CTransformGizmoMachine&) = delete;

  // Steps the machine on the event, then writes the capture index into it: the event's colour
  // index while a drag runs, else -1.
  void OnMouseEvent(CJIXGLMouseEvent& event);
  bool IsDragging() const { return currentState != "Initial"; }

  // The frame centre at the start of the drag in progress (or the last one).
  NJIX::CVector2 dragStartCenter;

private:
  void DragStart(CJIXGLMouseEvent& event);
  void DragUpdate(CJIXGLMouseEvent& event);
  void DragEnd(CJIXGLMouseEvent& event);

  ViewOf m_viewOf;
  FrameOf m_frameOf;
  // The press (window pixels) and the handle's pivot (UV) of the drag in progress.
  int m_pressX = 0, m_pressY = 0;
  NJIX::CVector2 m_handlePivot;
  // The working copy the last step moved with; the end catches up with the mouse in it, so the
  // release keeps the handle's axes and pivot.
  NJIX::CRef m_lastStepMode;
};
