#pragma once

#include <cfloat>
#include <cmath>

namespace NJIX {

class CVector3;

// Double-precision vector of the plane: UV positions, 2D offsets, the rows and
// columns of CMatrix2. A plain value type: compared exactly (no tolerance);
// divisions and normalisation leave the vector unchanged when the divisor is
// below FLT_MIN, the zero we use for doubles.
class CVector2 {
public:
  double x = 0.0;
  double y = 0.0;

  // --- construction
  // Zero vector.
  constexpr CVector2() = default;
  constexpr CVector2(double xValue, double yValue) : x(xValue), y(yValue) {}
  void Set(double xValue, double yValue) {
    x = xValue;
    y = yValue;
  }

  // --- element access: 1 gives y, every other index gives x (never fails)
  double& operator[](unsigned i) { return i == 1 ? y : x; }
  double operator[](unsigned i) const { return i == 1 ? y : x; }

  // --- arithmetic
  CVector2 operator+(const CVector2& v) const { return CVector2(x + v.x, y + v.y); }
  CVector2 operator-(const CVector2& v) const { return CVector2(x - v.x, y - v.y); }
  CVector2 operator-() const { return CVector2(-x, -y); }
  CVector2 operator*(double s) const { return CVector2(x * s, y * s); }
  // Divided by d; the vector itself when |d| < FLT_MIN.
  CVector2 operator/(double d) const {
    if (std::fabs(d) < FLT_MIN) return *this;
    return CVector2(x / d, y / d);
  }
  CVector2& operator+=(const CVector2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  CVector2& operator-=(const CVector2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  CVector2& operator*=(double s) {
    x *= s;
    y *= s;
    return *this;
  }
  // Divides only when |d| > FLT_MIN, else leaves the vector unchanged.
  CVector2& operator/=(double d) {
    if (std::fabs(d) > FLT_MIN) {
      x /= d;
      y /= d;
    }
    return *this;
  }
  CVector2 Negate() const { return CVector2(-x, -y); }
  CVector2& NegateInPlace() {
    x = -x;
    y = -y;
    return *this;
  }

  // --- products and lengths
  double Dot(const CVector2& v) const { return x * v.x + y * v.y; }
  // Scalar cross product; positive when v lies counter-clockwise of this vector.
  double Cross(const CVector2& v) const { return x * v.y - y * v.x; }
  double NormSquared() const { return x * x + y * y; }
  double Norm() const { return std::sqrt(x * x + y * y); }
  // Divides by the length when it exceeds FLT_MIN; returns the length either way.
  double NormalizeInPlace() {
    const double length = Norm();
    if (std::fabs(length) > FLT_MIN) {
      x /= length;
      y /= length;
    }
    return length;
  }

  // --- tests (all exact)
  bool IsNull() const { return x == 0.0 && y == 0.0; }
  bool HasNAN() const { return std::isnan(x) || std::isnan(y); }
  // False for a not-a-number or infinite component, and for a component of
  // magnitude DBL_MAX (the "no value yet" mark of running minima and maxima).
  bool IsFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) != DBL_MAX && std::fabs(y) != DBL_MAX;
  }
  bool operator==(CVector2 v) const { return x == v.x && y == v.y; }

  // --- conversion
  // (x, y, z); defined in CVector3.h.
  CVector3 To3D(double z) const;
};

inline CVector2 operator*(double s, const CVector2& v) { return v * s; }

}

// CVector3 needs the complete CVector2 and To3D the complete CVector3: each
// header includes the other after its own class.
#include "lib/core/CVector3.h"

namespace NJIX {
inline CVector3 CVector2::To3D(double z) const { return CVector3(x, y, z); }
}
