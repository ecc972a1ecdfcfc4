#pragma once

#include "lib/core/CMatrix3.h"
#include "lib/core/CVector3.h"

#include <string>

namespace NJIX {
class CBox3D;
class CVal;
}

// The camera of one view, as plain maths: a target it looks at from a distance, two orbit angles
// or a trackball rotation, a vertical field of view. The view hands it its size and settings and
// loads the matrices it builds; nothing here touches GL, so it is tested without a screen.
//
// Matrices are 16 doubles in GL order (column after column). The model-view is
// translate(translation) x R^T x translate(-target), R the view rotation (CreateViewRotation3), so
// a direction d seen from the camera is R d in the world.
class CCamera {
public:
  enum ORBITMODES { ORBIT_MOUSE_CENTERED = 0, ORBIT_VIEW_CENTERED = 1, ORBIT_TRACKBALL = 2 };
  // "Trackball", "ViewCentered"; anything else orbits about the point under the mouse.
  static ORBITMODES OrbitModeFromString(const std::string& mode);

  // --- views and rotations
  // The rotation of the two orbit angles about the view's up axis (0 x, 1 y, 2 z).
  NJIX::CMatrix3 CreateRotationMatrix3(double a, double b) const;
  // The identity when `apply` is false; the trackball's rotation in trackball mode; otherwise the
  // angles' rotation.
  NJIX::CMatrix3 CreateViewRotation3(bool apply) const;
  void ModelView(double* matrix) const;
  // A perspective of the field of view over a w x h view, between the clip planes.
  void Projection(int width, int height, double* matrix) const;
  // |translation z| times the near (or far) plane factor.
  double ClipPlane(bool nearPlane) const;

  // --- window and world (GL window coordinates: pixels from the bottom left, depth 0 to 1)
  NJIX::CVector3 Project(const NJIX::CVector3& world, int width, int height) const;
  // The world point at GL window position (x, y, depth); a degenerate view gives the origin.
  NJIX::CVector3 UnProject(double x, double y, double depth, int width, int height) const;
  // The world length of one pixel at p (one pixel in x, or in y when that degenerates).
  double PixelSize(const NJIX::CVector3& p, int width, int height) const;
  // Where the camera is in the world, with the rotation the view draws with (trackball included).
  NJIX::CVector3 CameraPosition() const;
  // The unit world direction from the camera through window position (mx, my) (logical pixels
  // from the top left of a w x h view), with the rotation the view draws with.
  NJIX::CVector3 PointingDirection(double mx, double my, double width, double height) const;

  // --- navigation (positions in window pixels from the top left)
  // Target at the box centre, distance 1.5 x its largest size (1 for an empty box), more when the
  // view is taller than wide; `resetAngles` zeroes the angles.
  void FocusOnBox(const NJIX::CBox3D& box, bool resetAngles, int width, int height);
  // One orbit step from the last mouse position (lx, ly) to (x, y).
  void Orbit(double lx, double ly, double x, double y, int width, int height);
  // Moves the camera `amount` pixel sizes of the target closer, keeping the point under (x, y) in
  // place. False (nothing changes) when that would reach the target.
  bool Zoom(double x, double y, double amount, int width, int height);
  // The drag-zoom amount for a move from (lx, ly) to (x, y).
  static double DragZoomAmount(double lx, double ly, double x, double y) { return ((x - lx) + (y - ly)) * 5.0; }

  // --- settings
  // The clip plane factors, the orbit mode and the view's up axis from the preferences
  // ("Viewport.NearPlane", "Viewport.FarPlane", "Viewport.OrbitMode", "Viewport.Viewport3D.UpVector"
  // or "Viewport.ViewportUV.UpVector"); a missing or mistyped key, or a plane factor that is not a
  // positive number, keeps the current value.
  void ReadSettings(const NJIX::CVal& prefs, bool is3D);

  // --- state
  NJIX::CVector3 translation{0.0, 0.0, -1.5};
  NJIX::CVector3 target{0.5, 0.5, 0.5};
  NJIX::CVector3 pivot;
  double angles[3] = {0.0, 0.0, 0.0};
  float trackball[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  double fieldOfView = 45.0;
  ORBITMODES orbitMode = ORBIT_MOUSE_CENTERED;
  int upAxis = 1;
  // The 3D view turns; the flat and UV views look straight down.
  bool viewRotation = true;
  double nearFactor = 0.01;
  double farFactor = 100.0;
};
