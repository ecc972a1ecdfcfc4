#include "lib/core/CVector3.h"

#include <numbers>

namespace NJIX {

double CVector3::AngleInXY() const {
  if (y > 0.0) return std::acos(x / std::sqrt(x * x + y * y));
  if (y < 0.0) return -std::acos(x / std::sqrt(x * x + y * y));
  return x > 0.0 ? 0.0 : std::numbers::pi;
}

double CVector3::Angle(CVector3 v) const {
  // Raising tiny lengths to FLT_MIN makes a zero vector give r = 0, so angle 0.
  const double lengthA = std::fmax(Norm(), static_cast<double>(FLT_MIN));
  const double lengthB = std::fmax(v.Norm(), static_cast<double>(FLT_MIN));
  const double r = Cross(v).Norm() / (lengthA * lengthB);
  if (r < 1.0) {
    const double a = std::asin(r);
    return Dot(v) < 0.0 ? std::numbers::pi - a : a;
  }
  // Rounding pushed the sine to 1 or beyond (or not-a-number): a right angle.
  return std::numbers::pi / 2;
}

namespace {

// Angle at the corner whose two sides have squared lengths `sideA` and `sideB`
// and whose opposite side has squared length `opposite`. A corner with a zero
// side gets pi/3 when the whole triangle is one point, else 0.
double CornerAngle(double sideA, double sideB, double opposite) {
  if (sideA == 0.0 || sideB == 0.0) return opposite == 0.0 ? std::numbers::pi / 3 : 0.0;
  const double c = (sideB + sideA - opposite) * 0.5 / (std::sqrt(sideB) * std::sqrt(sideA));
  if (c <= -1.0) return std::numbers::pi;
  if (c >= 1.0) return 0.0;
  return std::acos(c);
}

}

CVector3 CVector3::Angles(const CVector3& p1, const CVector3& p2) const {
  const double d01 = DistSquared(p1);
  const double d02 = DistSquared(p2);
  const double d12 = p1.DistSquared(p2);
  const double a0 = CornerAngle(d01, d02, d12);
  const double a1 = CornerAngle(d12, d01, d02);
  // The third angle by difference, so the three always sum to pi.
  return CVector3(a0, a1, std::numbers::pi - a0 - a1);
}

CVector3 CVector3::Perturb(double eps, int k) const {
  // Single precision on purpose: the nudges of the mesh import must be the
  // same from run to run and machine to machine.
  const float kf = static_cast<float>(k);
  const double sx = std::sin(kf);
  const double sy = std::sin(kf + 1.0f);
  const double sz = std::sin(kf + 2.0f);
  return CVector3(x + eps * sx, y + eps * sy, z + eps * sz);
}

}
