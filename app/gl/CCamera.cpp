/*
 * Turns the camera's target, translation and rotation into GL matrices, takes points between world
 * and window with them, and moves the camera from mouse input. The drawing matrices, the picking
 * directions and the zoom shift take their rotation from CreateViewRotation3, so what is picked
 * agrees with what is drawn. Project and UnProject rebuild both matrices on each call, so a change
 * to the state takes effect at once and nothing has to be refreshed. Orbit and Zoom work from the
 * state before the step and store the new angles or distance near their end.
 */
#include "app/gl/CCamera.h"

#include "app/base/Trackball.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/geometry/GeoTools.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// out = a x b, both 4 x 4 in GL order.
void Multiply(const double* a, const double* b, double* out)
{
  // Each element of `out` is written while `a` and `b` are still being read, so `out` must be a
  // separate array.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k)
        sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
}

// The inverse of a 4 x 4 matrix by Gauss-Jordan elimination with partial pivoting; false when
// singular.
bool Invert(const double* m, double* out)
{
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The left half takes m turned from column order into rows, the right half starts as the
      // identity. The row steps that reduce the left half to the identity turn the right half into
      // the inverse.
      a[r][c] = m[4 * c + r];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int best = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[best][col]))
        best = r;
    if (std::fabs(a[best][col]) < 1e-300)
      return false;
    for (int c = 0; c < 8; ++c)
      std::swap(a[col][c], a[best][c]);
    const double pivot = a[col][col];
    for (int c = 0; c < 8; ++c)
      a[col][c] /= pivot;
    for (int r = 0; r < 4; ++r)
      if (r != col) {
        // Copied first because the loop overwrites a[r][col] on its way along the row.
        const double f = a[r][col];
        for (int c = 0; c < 8; ++c)
          a[r][c] -= f * a[col][c];
      }
  }
  // `out` is written only here, so a singular matrix leaves it untouched.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[4 * c + r] = a[r][c + 4];
  return true;
}

void Identity(double* m)
{
  for (int i = 0; i < 16; ++i)
    m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// The tangent of half an angle given in degrees: 45 gives tan(22.5 degrees), about 0.414, half the
// view's height at distance 1.
double HalfTan(double fieldOfView)
{
  return std::tan(std::numbers::pi * fieldOfView / 360.0);
}

}

CCamera::ORBITMODES CCamera::OrbitModeFromString(const std::string& mode)
{
  if (mode == "Trackball")
    return ORBIT_TRACKBALL;
  if (mode == "ViewCentered")
    return ORBIT_VIEW_CENTERED;
  return ORBIT_MOUSE_CENTERED;
}

NJIX::CMatrix3 CCamera::CreateRotationMatrix3(double a, double b) const
{
  NJIX::CMatrix3 m, x, y, z;
  switch (upAxis) {
  case 2:
    z.RotZ(b);
    x.RotX(a + std::numbers::pi / 2.0);
    return z * x;
  case 0:
    x.RotX(b);
    y.RotY(-a);
    z.RotZ(-std::numbers::pi / 2.0);
    return x * y * z;
  default:
    m.RotXRotY(a, b);
    return m;
  }
}

NJIX::CMatrix3 CCamera::CreateViewRotation3(bool apply) const
{
  if (!apply)
    return NJIX::CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1);
  if (orbitMode == ORBIT_TRACKBALL) {
    // The rows of build_rotmatrix3, in double from the quaternion made unit in double: a float
    // matrix is orthogonal only to 1e-7, enough to shift picks and projections off their pixel.
    double x = trackball[0], y = trackball[1], z = trackball[2], w = trackball[3];
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // A quaternion of length zero stays zero, and the formula below then yields the identity
    // instead of dividing by zero.
    if (length > 0.0) {
      x /= length;
      y /= length;
      z /= length;
      w /= length;
    }
    return NJIX::CMatrix3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (z * x + y * w), //
                          2.0 * (x * y + z * w), 1.0 - 2.0 * (z * z + x * x), 2.0 * (y * z - x * w), //
                          2.0 * (z * x - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (y * y + x * x));
  }
  return CreateRotationMatrix3(angles[0], angles[1]);
}

void CCamera::ModelView(double* matrix) const
{
  const NJIX::CMatrix3 r = CreateViewRotation3(viewRotation);
  // translate(translation) x R^T x translate(-target): R^T's column c is R's row c.
  const NJIX::CVector3 shifted = r.Transpose() * (-1.0 * target) + translation;
  // With no rotation, target (0.5, 0.5, 0.5) and translation (0, 0, -1.5), the last column is
  // (-0.5, -0.5, -2), which takes the target to (0, 0, -1.5), straight ahead.
  Identity(matrix);
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      matrix[4 * c + row] = r(c, row);
  matrix[12] = shifted.x;
  matrix[13] = shifted.y;
  matrix[14] = shifted.z;
}

// Both planes scale with the distance to the target, so their ratio stays the same at every zoom.
// At distance 1.5 the default factors give 0.015 and 150.
double CCamera::ClipPlane(bool nearPlane) const
{
  return std::fabs(translation.z) * (nearPlane ? nearFactor : farFactor);
}

void CCamera::Projection(int width, int height, double* matrix) const
{
  const double aspect = height > 0 ? double(width) / double(height) : 1.0;
  const double f = 1.0 / HalfTan(fieldOfView);
  const double n = ClipPlane(true), far = ClipPlane(false);
  for (int i = 0; i < 16; ++i)
    matrix[i] = 0.0;
  matrix[0] = f / aspect;
  matrix[5] = f;
  matrix[10] = (far + n) / (n - far);
  // Makes clip w the distance in front of the camera. After the division by w, the near plane
  // lands on depth -1 and the far plane on 1.
  matrix[11] = -1.0;
  matrix[14] = 2.0 * far * n / (n - far);
}

NJIX::CVector3 CCamera::Project(const NJIX::CVector3& world, int width, int height) const
{
  double mv[16], proj[16], all[16];
  ModelView(mv);
  Projection(width, height, proj);
  Multiply(proj, mv, all);
  const double p[4] = {world.x, world.y, world.z, 1.0};
  double clip[4];
  for (int r = 0; r < 4; ++r)
    clip[r] = all[r] * p[0] + all[4 + r] * p[1] + all[8 + r] * p[2] + all[12 + r] * p[3];
  // A point in the camera's own plane has no window position and gives the origin. One behind the
  // camera has a negative w and still gets a position.
  if (clip[3] == 0.0)
    return NJIX::CVector3();
  return NJIX::CVector3((clip[0] / clip[3] + 1.0) * 0.5 * width, (clip[1] / clip[3] + 1.0) * 0.5 * height,
                        (clip[2] / clip[3] + 1.0) * 0.5);
}

NJIX::CVector3 CCamera::UnProject(double x, double y, double depth, int width, int height) const
{
  double mv[16], proj[16], all[16], inverse[16];
  ModelView(mv);
  Projection(width, height, proj);
  Multiply(proj, mv, all);
  if (width <= 0 || height <= 0 || !Invert(all, inverse))
    return NJIX::CVector3();
  // Undoes the window mapping of Project: the middle of the view becomes 0, and depths 0 and 1
  // become -1 and 1.
  const double ndc[4] = {2.0 * x / width - 1.0, 2.0 * y / height - 1.0, 2.0 * depth - 1.0, 1.0};
  double w[4];
  for (int r = 0; r < 4; ++r)
    w[r] = inverse[r] * ndc[0] + inverse[4 + r] * ndc[1] + inverse[8 + r] * ndc[2] + inverse[12 + r] * ndc[3];
  if (w[3] == 0.0)
    return NJIX::CVector3();
  return NJIX::CVector3(w[0] / w[3], w[1] / w[3], w[2] / w[3]);
}

double CCamera::PixelSize(const NJIX::CVector3& p, int width, int height) const
{
  const NJIX::CVector3 s = Project(p, width, height);
  // Both points are taken back at the depth of p, so the length holds at that distance only. For a
  // point 1.5 ahead in a view 600 high at 45 degrees, it is 2 x 1.5 x 0.414 / 600, about 0.002.
  const NJIX::CVector3 at = UnProject(s.x, s.y, s.z, width, height);
  double length = (at - UnProject(s.x + 1.0, s.y, s.z, width, height)).Norm();
  if (length < std::numeric_limits<float>::min())
    length = (at - UnProject(s.x, s.y + 1.0, s.z, width, height)).Norm();
  return length;
}

NJIX::CVector3 CCamera::CameraPosition() const
{
  // The point that ModelView takes to the origin: R^T (p - target) + translation = 0, solved for
  // p.
  return target + CreateViewRotation3(viewRotation) * (-1.0 * translation);
}

NJIX::CVector3 CCamera::PointingDirection(double mx, double my, double width, double height) const
{
  const double t = HalfTan(fieldOfView);
  // y is negated because mouse rows count downwards. The middle of the view gives (0, 0, -1),
  // straight ahead.
  const NJIX::CVector3 eye((mx / width - 0.5) * 2.0 * t * width / height, -(my / height - 0.5) * 2.0 * t, -1.0);
  return (CreateViewRotation3(viewRotation) * eye).Normalize();
}

void CCamera::FocusOnBox(const NJIX::CBox3D& box, bool resetAngles, int width, int height)
{
  if (resetAngles)
    angles[0] = angles[1] = angles[2] = 0.0;
  // The field of view is vertical, so a narrow view needs more distance to fit the same width. A
  // 400 x 800 view gives 2, and a box of size 2 is then seen from 6 away.
  const double k = width < height ? double(height) / double(width) : 1.0;
  target = NJIX::CVector3(box.GetXCenter(), box.GetYCenter(), box.GetZCenter());
  const double largest = box.GetMaxDim();
  // The distance must not be zero, since the clip planes and the zoom step are multiples of it.
  translation = NJIX::CVector3(0.0, 0.0, -1.5 * k * (largest > 0.0 ? largest : 1.0));
}

void CCamera::Orbit(double lx, double ly, double x, double y, int width, int height)
{
  if (orbitMode == ORBIT_TRACKBALL) {
    float step[4];
    ::trackball(step, float(2.0 * lx / width - 1.0), float(-(2.0 * ly / height - 1.0)), float(2.0 * x / width - 1.0),
                float(-(2.0 * y / height - 1.0)));
    add_quats(step, trackball, trackball);
    // Rounding in the float products would otherwise build up over a long drag.
    normalize_quat(trackball);
    return;
  }
  // The angles are in radians and do not depend on the view's size: a drag of 150 pixels turns by
  // 1.
  const double da = (2.0 * ly - 2.0 * y) / 300.0;
  const double db = (2.0 * lx - 2.0 * x) / 300.0;
  if (orbitMode == ORBIT_MOUSE_CENTERED) {
    // The pivot keeps its place on screen: the target turns about it with the view.
    const NJIX::CVector3 v = target - pivot;
    bool singular = false;
    // Needs the angles from before the step. Undoing the old rotation gives the offset from pivot
    // to target as the camera sees it; turning that by the new one keeps the pivot's place in the
    // view. If the inverse fails, the target stays and only the angles change.
    const NJIX::CMatrix3 before = CreateRotationMatrix3(angles[0], angles[1]).Invert(singular, 1e-10);
    if (!singular)
      target += CreateRotationMatrix3(angles[0] + da, angles[1] + db) * (before * v) - v;
  }
  angles[0] += da;
  angles[1] += db;
}

bool CCamera::Zoom(double x, double y, double amount, int width, int height)
{
  const double s = amount * PixelSize(target, width, height);
  const double z = translation.z + s;
  // Written as a negation so that a NaN is refused too. It comes before the first write, so a
  // refused zoom leaves the camera as it was.
  if (!(z <= -1e-6))
    return false;
  translation.z = z;
  const double t = HalfTan(fieldOfView);
  // Coming closer by s shrinks the visible area at the target, so the target slides towards the
  // mouse by the difference. At the middle of the view it is zero; at the right edge of a square
  // view at 45 degrees it is 0.414 x s.
  const NJIX::CVector3 v(-(x / width - 0.5) * 2.0 * t * s * width / height, (y / height - 0.5) * 2.0 * t * s, 0.0);
  target -= CreateViewRotation3(viewRotation) * v;
  return true;
}

void CCamera::ReadSettings(const NJIX::CVal& prefs, bool is3D)
{
  // Each key is read under its own try, so a bad value does not stop the ones after it.
  const auto read = [&prefs](const char* path, auto get) {
    try {
      if (prefs.Exists(path))
        get(prefs.Get(path));
    } catch (const NJIX::CEx&) {
      // A mistyped value keeps the camera's own.
    }
  };
  // A zero or negative factor would put the clip plane on or behind the camera.
  read("Viewport.NearPlane", [this](const NJIX::CVal& v) {
    const double f = v.GetDouble();
    if (f > 0.0 && std::isfinite(f))
      nearFactor = f;
  });
  read("Viewport.FarPlane", [this](const NJIX::CVal& v) {
    const double f = v.GetDouble();
    if (f > 0.0 && std::isfinite(f))
      farFactor = f;
  });
  // An unknown string does not keep the current mode: it selects orbiting about the mouse point.
  read("Viewport.OrbitMode", [this](const NJIX::CVal& v) { orbitMode = OrbitModeFromString(v.GetString()); });
  read(is3D ? "Viewport.Viewport3D.UpVector" : "Viewport.ViewportUV.UpVector",
       [this](const NJIX::CVal& v) { upAxis = int(NJIX::NGeo::UpAxisFromString(v.GetString())); });
}
