#pragma once

#include <cfloat>
#include <cmath>

namespace NJIX {

class CVector2;

// Double-precision 3D vector: every 3D position, every UVW coordinate of a
// mesh vertex (w = 0 marks a flattened UV node), normals, directions, colours
// and the payload of the value type "vector3d". A plain value type: compared
// exactly (no tolerance); guarded divisions leave the vector unchanged when the
// divisor is below FLT_MIN.
class CVector3 {
public:
  // Coordinate plane chosen by GetXY; any value other than YZ and ZX means XY.
  enum EPLANES : int { XY = 0, YZ = 1, ZX = 2 };

  // Contiguous: GetRaw() hands out a pointer to x.
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // --- construction
  // Zero vector.
  constexpr CVector3() = default;
  constexpr CVector3(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}
  void Set(double xValue, double yValue, double zValue) {
    x = xValue;
    y = yValue;
    z = zValue;
  }
  void Add(double dx, double dy, double dz) {
    x += dx;
    y += dy;
    z += dz;
  }

  // --- element access: 1 gives y, 2 gives z, every other index gives x (never fails)
  double& operator[](unsigned i) { return i == 1 ? y : (i == 2 ? z : x); }
  double operator[](unsigned i) const { return i == 1 ? y : (i == 2 ? z : x); }
  double* GetRaw() { return &x; }
  const double* GetRaw() const { return &x; }

  // --- arithmetic
  CVector3 operator+(const CVector3& v) const { return CVector3(x + v.x, y + v.y, z + v.z); }
  CVector3 operator-(const CVector3& v) const { return CVector3(x - v.x, y - v.y, z - v.z); }
  CVector3 operator-() const { return CVector3(-x, -y, -z); }
  CVector3 operator*(double s) const { return CVector3(x * s, y * s, z * s); }
  // Divided by d; a copy of the vector when |d| < FLT_MIN.
  CVector3 operator/(double d) const {
    if (std::fabs(d) < FLT_MIN) return *this;
    return CVector3(x / d, y / d, z / d);
  }
  CVector3& operator+=(const CVector3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  CVector3& operator-=(const CVector3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  CVector3& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  // Divides only when |d| > FLT_MIN, else leaves the vector unchanged.
  CVector3& operator/=(double d) {
    if (std::fabs(d) > FLT_MIN) {
      x /= d;
      y /= d;
      z /= d;
    }
    return *this;
  }
  CVector3 Negate() const { return CVector3(-x, -y, -z); }
  CVector3& NegateInPlace() {
    x = -x;
    y = -y;
    z = -z;
    return *this;
  }
  CVector3 Abs() const { return CVector3(std::fabs(x), std::fabs(y), std::fabs(z)); }

  // --- products, lengths and distances
  CVector3 Cross(const CVector3& v) const {
    return CVector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  double Dot(const CVector3& v) const { return x * v.x + y * v.y + z * v.z; }
  double NormSquared() const { return x * x + y * y + z * z; }
  double Norm() const { return std::sqrt(x * x + y * y + z * z); }
  double DistSquared(const CVector3& p) const { return (p - *this).NormSquared(); }
  double Dist(const CVector3& p) const { return (p - *this).Norm(); }

  // Scales to unit length and returns the old length. A zero (or not-a-number)
  // vector returns 0 and becomes (1, y, z) = (1, 0, 0) unless keepZero is set,
  // which leaves it untouched.
  double NormalizeInPlace(bool keepZero) {
    const double length = Norm();
    // A length above 0 is at least ~1e-162 (smaller squares underflow to 0),
    // so its reciprocal is finite.
    if (length > 0.0) {
      const double inverse = 1.0 / length;
      x *= inverse;
      y *= inverse;
      z *= inverse;
      return length;
    }
    if (!keepZero) x = 1.0;
    return 0.0;
  }
  // Copy divided by the length, unguarded: a zero vector gives not-a-number.
  CVector3 Normalize() const {
    const double length = Norm();
    return CVector3(x / length, y / length, z / length);
  }

  // --- tests and extremes (all exact)
  double Min() const {
    const double m = x < y ? x : y;
    return m < z ? m : z;
  }
  double Max() const {
    const double m = x > y ? x : y;
    return m > z ? m : z;
  }
  bool IsNull() const { return x == 0.0 && y == 0.0 && z == 0.0; }
  bool HasNAN() const { return std::isnan(x) || std::isnan(y) || std::isnan(z); }
  // False for a not-a-number or infinite component, and for a component of
  // magnitude DBL_MAX (the "no value yet" mark of running minima and maxima).
  bool IsFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::fabs(x) != DBL_MAX &&
           std::fabs(y) != DBL_MAX && std::fabs(z) != DBL_MAX;
  }
  bool operator==(const CVector3& v) const { return x == v.x && y == v.y && z == v.z; }

  // --- projections to the plane; defined below, after CVector2
  CVector2 GetXY() const;
  // XY gives (x, y), YZ gives (y, z), ZX gives (z, x).
  CVector2 GetXY(EPLANES plane) const;

  // --- angles
  // Signed angle of (x, y) from the +X axis in (-pi, pi]; pi for the zero vector.
  double AngleInXY() const;
  // Unsigned angle to v in [0, pi], from the sine so small angles keep their
  // precision; 0 when either vector is zero.
  double Angle(CVector3 v) const;
  // Interior angles (at this point, at p1, at p2) of the triangle (this, p1, p2);
  // they always sum to pi and are never not-a-number for finite input.
  CVector3 Angles(const CVector3& p1, const CVector3& p2) const;
  // The point moved by eps * (sin k, sin(k + 1), sin(k + 2)) with the sines in
  // single precision: the same k always gives the same reproducible nudge.
  CVector3 Perturb(double eps, int k) const;
};

inline CVector3 operator*(double s, const CVector3& v) { return v * s; }

static_assert(sizeof(CVector3) == 3 * sizeof(double), "GetRaw() relies on x, y, z being contiguous");

}

#include "lib/core/CVector2.h"

namespace NJIX {
inline CVector2 CVector3::GetXY() const { return CVector2(x, y); }
inline CVector2 CVector3::GetXY(EPLANES plane) const {
  switch (plane) {
  case YZ:
    return CVector2(y, z);
  case ZX:
    return CVector2(z, x);
  default:
    return CVector2(x, y);
  }
}
}
