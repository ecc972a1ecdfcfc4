#pragma once

#include "lib/core/CVector3.h"

namespace NJIX {

// Quaternion (x, y, z, w), w the scalar part. Default: the identity rotation.
struct CQuat {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;

  constexpr CQuat() = default;
  constexpr CQuat(double xValue, double yValue, double zValue, double wValue)
      : x(xValue), y(yValue), z(zValue), w(wValue) {}
  bool operator==(const CQuat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
};

// Dense 3x3 matrix of doubles, row-major (element (r, c) at flat index 3r + c):
// 3D rotations, the 3x3 solves of barycentric coordinates, plane intersections
// and curvature fits, and the payload of "matrix3d". Vectors are columns
// (products are matrix * vector). Default: the zero matrix. Compares exactly;
// index operators never check their arguments.
class CMatrix3 {
public:
  // --- construction
  // Zero matrix.
  constexpr CMatrix3() = default;
  // Columns c0, c1, c2.
  CMatrix3(const CVector3& c0, const CVector3& c1, const CVector3& c2) { Set(c0, c1, c2); }
  // Elements in storage (row-major) order.
  constexpr CMatrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                     double m21, double m22)
      : m_a{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}
  // Rotation of a unit quaternion.
  explicit CMatrix3(const CQuat& q) { *this = q; }
  CMatrix3& operator=(const CQuat& q);
  void Set(const CVector3& c0, const CVector3& c1, const CVector3& c2) {
    *this = CMatrix3(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z);
  }
  // Sets the identity.
  void Identity() { *this = CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1); }

  // --- element access (unchecked)
  double& operator[](unsigned i) { return m_a[i]; }
  double operator[](unsigned i) const { return m_a[i]; }
  double& operator()(unsigned r, unsigned c) { return m_a[3 * r + c]; }
  double operator()(unsigned r, unsigned c) const { return m_a[3 * r + c]; }
  CVector3 GetColX() const { return CVector3(m_a[0], m_a[3], m_a[6]); }
  CVector3 GetColY() const { return CVector3(m_a[1], m_a[4], m_a[7]); }
  CVector3 GetColZ() const { return CVector3(m_a[2], m_a[5], m_a[8]); }
  // The nine elements, row-major.
  const double* GetRaw() const { return m_a; }

  // --- element-wise arithmetic (divisions are not guarded)
  CMatrix3& operator+=(const CMatrix3& m) {
    for (unsigned i = 0; i < 9; ++i) m_a[i] += m.m_a[i];
    return *this;
  }
  CMatrix3& operator-=(const CMatrix3& m) {
    for (unsigned i = 0; i < 9; ++i) m_a[i] -= m.m_a[i];
    return *this;
  }
  CMatrix3& operator*=(double s) {
    for (double& a : m_a) a *= s;
    return *this;
  }
  CMatrix3& operator/=(double d) {
    for (double& a : m_a) a /= d;
    return *this;
  }
  CMatrix3 operator+(const CMatrix3& m) const { return CMatrix3(*this) += m; }
  CMatrix3 operator-(const CMatrix3& m) const { return CMatrix3(*this) -= m; }
  CMatrix3 operator*(double s) const { return CMatrix3(*this) *= s; }
  CMatrix3 operator/(double d) const { return CMatrix3(*this) /= d; }
  CMatrix3 operator-() const { return CMatrix3(*this) *= -1.0; }

  // --- products
  CVector3 operator*(const CVector3& v) const {
    return CVector3(m_a[0] * v.x + m_a[1] * v.y + m_a[2] * v.z, m_a[3] * v.x + m_a[4] * v.y + m_a[5] * v.z,
                    m_a[6] * v.x + m_a[7] * v.y + m_a[8] * v.z);
  }
  CMatrix3 operator*(const CMatrix3& m) const {
    CMatrix3 p;
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        p.m_a[3 * r + c] = m_a[3 * r] * m.m_a[c] + m_a[3 * r + 1] * m.m_a[3 + c] + m_a[3 * r + 2] * m.m_a[6 + c];
    return p;
  }
  // This matrix times the rotation of the unit quaternion q.
  CMatrix3 operator*(const CQuat& q) const { return *this * CMatrix3(q); }

  // Exact equality of the nine elements.
  bool operator==(const CMatrix3& m) const {
    for (unsigned i = 0; i < 9; ++i)
      if (m_a[i] != m.m_a[i]) return false;
    return true;
  }

  // --- derived matrices
  CMatrix3 Transpose() const {
    return CMatrix3(m_a[0], m_a[3], m_a[6], m_a[1], m_a[4], m_a[7], m_a[2], m_a[5], m_a[8]);
  }
  // A copy with each column scaled to unit length; a zero column becomes (1, 0, 0).
  CMatrix3 Normalize() const;

  // --- setters of special matrices
  // Outer product u * v^T: element (r, c) = u[r] * v[c].
  void SetTensorial(const CVector3& u, const CVector3& v) {
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c) m_a[3 * r + c] = u[r] * v[c];
  }
  // Cross-product matrix of v: (*this) * w == v.Cross(w).
  void Cross(const CVector3& v) { *this = CMatrix3(0, -v.z, v.y, v.z, 0, -v.x, -v.y, v.x, 0); }
  // Rotations by a radians (counter-clockwise looking down the axis).
  void RotX(double a);
  void RotY(double a);
  void RotZ(double a);
  // RotY(b) * RotX(a).
  void RotXRotY(double a, double b);
  // RotZ(z) * RotY(y) * RotX(x).
  void Euler(double x, double y, double z);
  // The angles (x, y, z) of a rotation built by Euler(x, y, z); y in [-pi/2, pi/2].
  CVector3 Euler() const;
  // Axis and angle (in [0, pi]) of a rotation matrix; the identity gives
  // (1, 0, 0) and 0.
  void GetAxisAndAngle(CVector3& axis, double& angle) const;

  // --- determinant, inverse and solve
  // Determinant, expanded along the first column.
  double Det() const {
    return m_a[0] * (m_a[4] * m_a[8] - m_a[7] * m_a[5]) - m_a[3] * (m_a[1] * m_a[8] - m_a[7] * m_a[2]) +
           m_a[6] * (m_a[1] * m_a[5] - m_a[4] * m_a[2]);
  }
  // The inverse; when -eps < det < eps, sets singular and returns the zero
  // matrix. eps must be positive (1e-10 in practice) and is absolute, so scale
  // it with the cube of the elements' magnitude.
  CMatrix3 Invert(bool& singular, double eps) const {
    singular = false;
    const double& m00 = m_a[0], &m01 = m_a[1], &m02 = m_a[2];
    const double& m10 = m_a[3], &m11 = m_a[4], &m12 = m_a[5];
    const double& m20 = m_a[6], &m21 = m_a[7], &m22 = m_a[8];
    const double c00 = m11 * m22 - m21 * m12;
    const double c10 = m01 * m22 - m21 * m02;
    const double c20 = m01 * m12 - m11 * m02;
    const double det = m00 * c00 - m10 * c10 + m20 * c20;
    if (-eps < det && det < eps) {
      singular = true;
      return CMatrix3();
    }
    const double f = 1.0 / det;
    return CMatrix3(c00 * f, -c10 * f, c20 * f, //
                    (m20 * m12 - m10 * m22) * f, (m00 * m22 - m20 * m02) * f, (m10 * m02 - m00 * m12) * f,
                    (m10 * m21 - m20 * m11) * f, (m20 * m01 - m00 * m21) * f, (m00 * m11 - m10 * m01) * f);
  }
  // Invert(singular, eps) * b: the zero vector when singular.
  CVector3 Solve(const CVector3& b, bool& singular, double eps) const { return Invert(singular, eps) * b; }

private:
  double m_a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

inline CMatrix3 operator*(double s, const CMatrix3& m) { return m * s; }

}
