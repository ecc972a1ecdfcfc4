#pragma once

#include <cfloat>
#include <cmath>

namespace NJIX {

// Double-precision 4-vector: the columns and rows of CMatrix4 and homogeneous
// points. A plain value type: compared exactly; guarded divisions leave the
// vector unchanged when the divisor is below FLT_MIN.
class CVector4 {
public:
  // Contiguous: GetRaw() hands out a pointer to x.
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 0.0;

  // --- construction
  // Zero vector.
  constexpr CVector4() = default;
  constexpr CVector4(double xValue, double yValue, double zValue, double wValue)
      : x(xValue), y(yValue), z(zValue), w(wValue) {}
  void Set(double xValue, double yValue, double zValue, double wValue) {
    x = xValue;
    y = yValue;
    z = zValue;
    w = wValue;
  }
  void Add(double dx, double dy, double dz, double dw) {
    x += dx;
    y += dy;
    z += dz;
    w += dw;
  }

  // --- element access: 0 x, 1 y, 2 z, 3 w, every other index x (never fails)
  double& operator[](unsigned i) { return i == 1 ? y : (i == 2 ? z : (i == 3 ? w : x)); }
  double operator[](unsigned i) const { return i == 1 ? y : (i == 2 ? z : (i == 3 ? w : x)); }
  double* GetRaw() { return &x; }
  const double* GetRaw() const { return &x; }

  // --- arithmetic
  CVector4 operator+(const CVector4& v) const { return CVector4(x + v.x, y + v.y, z + v.z, w + v.w); }
  CVector4 operator-(const CVector4& v) const { return CVector4(x - v.x, y - v.y, z - v.z, w - v.w); }
  CVector4 operator-() const { return CVector4(-x, -y, -z, -w); }
  CVector4 operator*(double s) const { return CVector4(x * s, y * s, z * s, w * s); }
  // Divided by d; a copy of the vector when |d| < FLT_MIN.
  CVector4 operator/(double d) const {
    if (std::fabs(d) < FLT_MIN) return *this;
    return CVector4(x / d, y / d, z / d, w / d);
  }
  CVector4& operator+=(const CVector4& v) {
    Add(v.x, v.y, v.z, v.w);
    return *this;
  }
  CVector4& operator-=(const CVector4& v) {
    Add(-v.x, -v.y, -v.z, -v.w);
    return *this;
  }
  CVector4& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  // Divides only when |d| > FLT_MIN, else leaves the vector unchanged.
  CVector4& operator/=(double d) {
    if (std::fabs(d) > FLT_MIN) {
      x /= d;
      y /= d;
      z /= d;
      w /= d;
    }
    return *this;
  }
  CVector4 Negate() const { return -*this; }
  CVector4& NegateInPlace() {
    *this = -*this;
    return *this;
  }

  // --- products, lengths and distances
  double Dot(const CVector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
  double NormSquared() const { return x * x + y * y + z * z + w * w; }
  double Norm() const { return std::sqrt(NormSquared()); }
  double DistSquared(const CVector4& p) const { return (p - *this).NormSquared(); }
  double Dist(const CVector4& p) const { return (p - *this).Norm(); }
  // Copy divided by the length, unguarded: a zero vector gives not-a-number.
  CVector4 Normalize() const {
    const double length = Norm();
    return CVector4(x / length, y / length, z / length, w / length);
  }
  // Divides by the length and returns it. A zero vector returns 0 and is left
  // unchanged with keepZero, or becomes (1, 0, 0, 0) without it.
  double NormalizeInPlace(bool keepZero) {
    const double length = Norm();
    if (length == 0.0) {
      if (!keepZero) Set(1.0, 0.0, 0.0, 0.0);
      return 0.0;
    }
    x /= length;
    y /= length;
    z /= length;
    w /= length;
    return length;
  }

  // --- tests (exact)
  bool IsNull() const { return x == 0.0 && y == 0.0 && z == 0.0 && w == 0.0; }
  bool operator==(const CVector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
};

inline CVector4 operator*(double s, const CVector4& v) { return v * s; }

static_assert(sizeof(CVector4) == 4 * sizeof(double), "GetRaw() relies on x, y, z, w being contiguous");

}
