/*
 * Builds rotation matrices from a quaternion or from angles, and reads angles or an axis back out
 * of one. The builders overwrite all nine elements, whatever the matrix held before. The readers
 * leave it unchanged and count on it being a rotation, which they do not test.
 */
#include "lib/core/CMatrix3.h"

#include <cmath>
#include <numbers>

namespace NJIX {

CMatrix3& CMatrix3::operator=(const CQuat& q) {
  // q is not rescaled, so a length other than 1 can give a matrix that is no rotation. Example:
  // (0, 0, 0.7071, 0.7071) has zz = zw = 0.5, so the first column is (0, 1, 0), a quarter turn
  // taking x to y.
  const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const double xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
  *this = CMatrix3(1 - 2 * (yy + zz), 2 * (xy - zw), 2 * (xz + yw), //
                   2 * (xy + zw), 1 - 2 * (xx + zz), 2 * (yz - xw),    //
                   2 * (xz - yw), 2 * (yz + xw), 1 - 2 * (xx + yy));
  return *this;
}

CMatrix3 CMatrix3::Normalize() const {
  CVector3 c0 = GetColX(), c1 = GetColY(), c2 = GetColZ();
  // Each column is scaled on its own, so skewed columns stay skewed.
  c0.NormalizeInPlace(false);
  c1.NormalizeInPlace(false);
  c2.NormalizeInPlace(false);
  return CMatrix3(c0, c1, c2);
}

void CMatrix3::RotX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  *this = CMatrix3(1, 0, 0, 0, c, -s, 0, s, c);
}

void CMatrix3::RotY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  *this = CMatrix3(c, 0, s, 0, 1, 0, -s, 0, c);
}

void CMatrix3::RotZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  *this = CMatrix3(c, -s, 0, s, c, 0, 0, 0, 1);
}

void CMatrix3::RotXRotY(double a, double b) {
  const double ca = std::cos(a), sa = std::sin(a);
  const double cb = std::cos(b), sb = std::sin(b);
  *this = CMatrix3(cb, sb * sa, sb * ca, 0, ca, -sa, -sb, sa * cb, ca * cb);
}

void CMatrix3::Euler(double x, double y, double z) {
  const double cx = std::cos(x), sx = std::sin(x);
  const double cy = std::cos(y), sy = std::sin(y);
  const double cz = std::cos(z), sz = std::sin(z);
  *this = CMatrix3(cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz, //
                   cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz, //
                   -sy, sx * cy, cx * cy);
}

CVector3 CMatrix3::Euler() const {
  const CMatrix3& m = *this;
  // Gimbal lock: only x - z (or x + z) is defined, so z is taken as 0. Rounding
  // can push m20 just past +-1, where asin would give not-a-number.
  if (m(2, 0) >= 1.0) return CVector3(std::atan2(-m(0, 1), -m(0, 2)), -std::numbers::pi / 2, 0.0);
  if (m(2, 0) <= -1.0) return CVector3(std::atan2(m(0, 1), m(0, 2)), std::numbers::pi / 2, 0.0);
  // Euler(x, y, z) stores -sin(y) in m20. asin keeps y within a quarter turn of 0, so c is
  // positive and dividing by it leaves the quadrants that atan2 sees unchanged.
  const double y = -std::asin(m(2, 0));
  const double c = std::cos(y);
  return CVector3(std::atan2(m(2, 1) / c, m(2, 2) / c), y, std::atan2(m(1, 0) / c, m(0, 0) / c));
}

void CMatrix3::GetAxisAndAngle(CVector3& axis, double& angle) const {
  const CMatrix3& m = *this;
  constexpr double eps = 1e-7;
  constexpr double halfSqrt2 = 0.7071;
  // The differences across the diagonal are 2 * sin(angle) times the axis components, so they
  // vanish at both 0 and pi and cannot give the axis there.
  if (std::fabs(m(0, 1) - m(1, 0)) < eps && std::fabs(m(0, 2) - m(2, 0)) < eps &&
      std::fabs(m(1, 2) - m(2, 1)) < eps) {
    // Symmetric: the angle is 0 or pi.
    if (std::fabs(m(0, 1) + m(1, 0)) < 0.1 && std::fabs(m(0, 2) + m(2, 0)) < 0.1 &&
        std::fabs(m(1, 2) + m(2, 1)) < 0.1 && std::fabs(m(0, 0) + m(1, 1) + m(2, 2) - 3) < 0.1) {
      axis = CVector3(1, 0, 0);
      angle = 0.0;
      return;
    }
    angle = std::numbers::pi;
    // A half turn is 2 * axis * axis^T - I: m00 = 2 * x * x - 1 makes xx the square of the axis's
    // x, and xy the product of its x and y.
    const double xx = (m(0, 0) + 1) / 2, yy = (m(1, 1) + 1) / 2, zz = (m(2, 2) + 1) / 2;
    const double xy = (m(0, 1) + m(1, 0)) / 4, xz = (m(0, 2) + m(2, 0)) / 4, yz = (m(1, 2) + m(2, 1)) / 4;
    // The axis from the largest diagonal term, which is the best conditioned.
    if (xx > yy && xx > zz) {
      if (xx < eps) {
        axis = CVector3(0, halfSqrt2, halfSqrt2);
      } else {
        const double ax = std::sqrt(xx);
        axis = CVector3(ax, xy / ax, xz / ax);
      }
    } else if (yy > zz) {
      if (yy < eps) {
        axis = CVector3(halfSqrt2, 0, halfSqrt2);
      } else {
        const double ay = std::sqrt(yy);
        axis = CVector3(xy / ay, ay, yz / ay);
      }
    } else if (zz < eps) {
      // A rotation has xx + yy + zz = 1, so its largest term is at least 1/3. Minus the identity,
      // which is no rotation, has three zeros and ends here instead of dividing by 0.
      axis = CVector3(halfSqrt2, halfSqrt2, 0);
    } else {
      const double az = std::sqrt(zz);
      axis = CVector3(xz / az, yz / az, az);
    }
    return;
  }
  // Example: a quarter turn about z gives w = (0, 0, 2), s = 2 and a trace of 1, hence cosine 0,
  // angle pi/2 and axis (0, 0, 1).
  const CVector3 w(m(2, 1) - m(1, 2), m(0, 2) - m(2, 0), m(1, 0) - m(0, 1));
  double s = w.Norm();
  if (std::fabs(s) < eps) s = 1.0;
  // Rounding can push the cosine of a near half turn just past -1.
  const double cosine = std::fmax(-1.0, std::fmin(1.0, (m(0, 0) + m(1, 1) + m(2, 2) - 1) / 2));
  angle = std::acos(cosine);
  axis = CVector3(w.x / s, w.y / s, w.z / s);
}

}
