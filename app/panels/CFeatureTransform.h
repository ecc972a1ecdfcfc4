#pragma once

#include "app/panels/CTransformGizmoMachine.h"
#include "app/panels/NTransformGizmo.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CVector2.h"

#include <memory>
#include <vector>

class CEditMode;
class CJIXGLWidget;
class wxCloseEvent;
class wxMouseEvent;

// The "Transform" panel (feature 356). After every command it fits the transform frame (a box
// around the UV points of the active primitives) into the application, where the UV view's moves,
// snapping and the align tools read it; it shows the frame as five numbers whose edits become a
// deform that carries the old frame onto the typed one; and it holds the transform options of the
// edit mode (axes, centre, rotation increment) with the quick rotations. It also draws the
// transform gizmo around the frame in the UV view, whose handles move, scale and rotate the
// selection by drags. UI thread only.
class CFeatureTransform : public CFeaturePanel {
public:
  // An oriented box: centre, full extents along its own axes, angle in radians.
  using SFrame = NTransformGizmo::SFrame;

  // --- the arithmetic of the controls (no display needed)
  // "AxisEnableMode" after a click on a U (`uAxis`) or V axis toggle: one axis always stays on; the
  // gizmo's modes 3 to 5 give 0 for U and 2 for V.
  static int ToggledAxisMode(int current, bool uAxis);
  // Rotation by `angle` radians about `centre`, in homogeneous UV coordinates.
  static NJIX::CMatrix3 RotationAbout(double angle, const NJIX::CVector2& centre);
  // The centre of a quick rotation in centre mode `centerMode`: the user centre in mode 3, the mouse
  // in mode 2, else the origin (modes 0 and 1 let the move task pick the island or box centres).
  static NJIX::CVector2 QuickRotationCentre(int centerMode, const NJIX::CVector2& user, const NJIX::CVector2& mouse);
  // The transform that carries frame `from` onto frame `to`. An axis of `from` thinner than the
  // smallest normal float keeps its scale (ratio 1), as nothing can be measured along it.
  static NJIX::CMatrix3 FrameToFrame(const SFrame& from, const SFrame& to);
  // Whether an extent is too small to be divided by.
  static bool Degenerate(double extent);
  // Values whose magnitude is below 1e-10 become exactly 0.
  static double Snapped(double value);
  // The fitted frame of `points` (oriented when `oriented`) and their axis-aligned box.
  static SFrame Fit(const std::vector<NJIX::CVector2>& points, bool oriented);

  // --- the feature
  // The arguments are not used.
  CFeatureTransform(wxWindow* parent, int id);
  ~CFeatureTransform() override;

  // False: the frame is refitted after every command.
  bool Skipable() override;
  // Refits the frame into the application, rewrites the five local values and rebuilds the gizmo.
  void UpdateFromData(const NJIX::CRef& data) override;
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Axis toggles (393 to 396) and quick rotations (411 to 413); other ids are ignored.
  void OnCommandEvent(CCommandEvent& event) override;
  // A typed centre, size or angle (391, 392, 389, 390, 397) becomes a deform; the option entries
  // (rotation increment, user centre) are settings and send none.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

  // --- the gizmo
  // The gizmo's widget for the frame: the outline, the interior (picking only), the centre mark
  // and the twelve handles, red, in layer 15 of the UV view; no draw condition, no mouse handler.
  static std::unique_ptr<CJIXGLWidget> BuildGizmo(const SFrame& frame);
  // The gizmo's mouse handler: the event must be a CJIXGLMouseEvent (std::bad_cast otherwise).
  // Steps the machine and keeps the mouse while a drag runs.
  void OnMouseEvent(wxMouseEvent& event);
  // Whether the gizmo draws and picks now (the widget's draw condition).
  bool GizmoShown() const;
  const CTransformGizmoMachine& GetMachine() const { return m_machine; }
  // The widget of the last rebuild; null before the first.
  const CJIXGLWidget* GetGizmo() const { return m_gizmo.get(); }

private:
  class CCanvasView;
  void RebuildGizmo();
  // `viewport`: the event's view, whose working set and selection the command takes.
  void QuickRotation(JIXIDS id, int viewport);
  void TypedTransform(JIXIDS id, double value, int viewport);

  // The event's canvas as the gizmo machine sees it.
  std::unique_ptr<CCanvasView> m_canvasView;
  CTransformGizmoMachine m_machine;
  std::unique_ptr<CJIXGLWidget> m_gizmo;
};
