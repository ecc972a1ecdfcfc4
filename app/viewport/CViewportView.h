#pragma once

#include "lib/core/CVector2.h"
#include "lib/params/CTaskParamsSelect.h"

#include <cstddef>
#include <string>

class CEditMode;
class wxMouseEvent;

// What the viewport's states ask of their view: the camera's navigation and the canvas's selection
// operations, and the few settings they read. The viewport gives its canvas through this face; the
// state machine's tests give a recorder, so the machine runs without a display. UI thread.
class CViewportView {
public:
  virtual ~CViewportView() = default;

  // --- navigation (CGLCanvas's operations of the same names)
  virtual void OnBeginNavigate() = 0;
  virtual void OnOperationPan(const wxMouseEvent& event) = 0;
  virtual void OnOperationOrbit(const wxMouseEvent& event) = 0;
  virtual void OnOperationZoom(const wxMouseEvent& event) = 0;
  // Zooms by `amount` about window position (x, y) and repaints at once.
  virtual void WheelZoom(int x, int y, double amount) = 0;
  // The vertical field of view in degrees.
  virtual double FieldOfView() const = 0;
  // Whether the view turns (the 3D view, unless its orbit is blocked).
  virtual bool ViewRotation() const = 0;
  // The pointer position the drag operations take as the previous one.
  virtual void SetLastMouse(double x, double y) = 0;
  // Where the drag in progress started.
  virtual void SetPressPosition(int x, int y) = 0;
  // The orbit's pivot becomes the mesh point under the mouse, or the target when there is none.
  virtual void SetPivotUnderMouse() = 0;

  // --- selection operations at the current mouse position
  virtual void OnOperationEdgeSelection(NJIX::CTaskSelectParams params) = 0;
  virtual void OnOperationTriSelection(NJIX::CTaskSelectParams params) = 0;
  // The area outline with the edit mode of the area's start (CGLCanvas's operations).
  virtual void OnOperationStartAreaSelection(const CEditMode& mode) = 0;
  virtual void OnOperationProcessingAreaSelection(const CEditMode& mode) = 0;
  virtual void OnOperationSuspendAreaSelection(const CEditMode& mode) = 0;
  virtual void OnOperationEndAreaSelection(bool select, bool reset) = 0;
  // The outline's points, and the removal of its last point.
  virtual std::size_t AreaPointsNB() const = 0;
  virtual void RemoveLastAreaPoint() = 0;
  // Where the drag in progress started (window pixels).
  virtual void GetPressPosition(int& x, int& y) const = 0;
  // Adds the polygon magic wand's limits from the preferences.
  virtual void AddMagicWandParams(NJIX::CTaskSelectParams& params) const = 0;

  // --- moves of the UV selection or of the island under the mouse (CGLCanvas's operations)
  // Whether this is the 3D view.
  virtual bool Is3D() const = 0;
  virtual void OnOperationStartMoveSingleIsland(const CEditMode& mode) = 0;
  virtual void OnOperationEndMoveSingleIsland(const CEditMode& mode) = 0;
  virtual void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) = 0;
  virtual void OnOperationProcessingMoveRotation(const CEditMode& mode) = 0;
  virtual void OnOperationProcessingMoveScale(const CEditMode& mode) = 0;
  virtual void OnOperationProcessingMoveTranslation(const CEditMode& mode) = 0;
  virtual void OnOperationEndMove(const CEditMode& mode) = 0;
  // The edit mode an island move or an area selection began with ("Vars.EditModeBeginOperation"),
  // which its later steps use.
  virtual void SetBeginOperationMode(const CEditMode& mode) = 0;
  virtual const CEditMode& GetBeginOperationMode() const = 0;

  // --- brush strokes, one step each (COperation::OPERATIONSTEPS), and the size wheels
  virtual void OnOperationPaint(int step, const std::string& mapName) = 0;
  virtual void OnOperationOptimizePaint(int step) = 0;
  virtual void OnOperationUnfoldPaint(int step) = 0;
  virtual void OnOperationSpreadPinchDrag(const CEditMode& mode, int step) = 0;
  virtual void OnOperationBrushSizeWheel(int wheelRotation) = 0;
  virtual void OnOperationMagicWandSizeWheel(bool absolute, int wheelRotation) = 0;

  // --- settings: a bool of the application's tree ("Prefs.EdgeLoop.Preview", "Vars.Viewport.…");
  // the tree's errors for a missing or mistyped key.
  virtual bool ReadBool(const std::string& path) const = 0;
};
