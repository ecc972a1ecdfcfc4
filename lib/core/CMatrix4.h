#pragma once

#include "lib/core/CMatrix3.h"
#include "lib/core/CVector4.h"

namespace NJIX {

// Dense 4x4 matrix of doubles, row-major (element (r, c) at flat index 4r + c):
// homogeneous transforms and the 4x4 error matrices of mesh reduction and chart
// fitting. Vectors are columns. Default: the zero matrix. Compares exactly;
// index operators never check their arguments.
class CMatrix4 {
public:
  // --- construction
  // Zero matrix.
  constexpr CMatrix4() = default;
  // Columns c0 to c3.
  CMatrix4(const CVector4& c0, const CVector4& c1, const CVector4& c2, const CVector4& c3) {
    Set(c0, c1, c2, c3);
  }
  // m in the upper-left 3x3 block, element (3, 3) = 1, the rest 0.
  explicit CMatrix4(const CMatrix3& m) {
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c) m_a[4 * r + c] = m(r, c);
    m_a[15] = 1.0;
  }
  void Set(const CVector4& c0, const CVector4& c1, const CVector4& c2, const CVector4& c3) {
    const CVector4* cols[4] = {&c0, &c1, &c2, &c3};
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c) m_a[4 * r + c] = (*cols[c])[r];
  }
  // Sets the identity.
  void Identity() {
    *this = CMatrix4();
    m_a[0] = m_a[5] = m_a[10] = m_a[15] = 1.0;
  }

  // --- element access (unchecked)
  double& operator[](unsigned i) { return m_a[i]; }
  double operator[](unsigned i) const { return m_a[i]; }
  double& operator()(unsigned r, unsigned c) { return m_a[4 * r + c]; }
  double operator()(unsigned r, unsigned c) const { return m_a[4 * r + c]; }
  CVector4 GetCol(unsigned i) const { return CVector4(m_a[i], m_a[4 + i], m_a[8 + i], m_a[12 + i]); }
  CVector4 GetRow(unsigned i) const { return CVector4(m_a[4 * i], m_a[4 * i + 1], m_a[4 * i + 2], m_a[4 * i + 3]); }
  // The sixteen elements, row-major.
  const double* GetRaw() const { return m_a; }

  // --- element-wise arithmetic (divisions are not guarded)
  CMatrix4& operator+=(const CMatrix4& m) {
    for (unsigned i = 0; i < 16; ++i) m_a[i] += m.m_a[i];
    return *this;
  }
  CMatrix4& operator-=(const CMatrix4& m) {
    for (unsigned i = 0; i < 16; ++i) m_a[i] -= m.m_a[i];
    return *this;
  }
  CMatrix4& operator*=(double s) {
    for (double& a : m_a) a *= s;
    return *this;
  }
  CMatrix4& operator/=(double d) {
    for (double& a : m_a) a /= d;
    return *this;
  }
  CMatrix4 operator+(const CMatrix4& m) const { return CMatrix4(*this) += m; }
  CMatrix4 operator-(const CMatrix4& m) const { return CMatrix4(*this) -= m; }
  CMatrix4 operator*(double s) const { return CMatrix4(*this) *= s; }
  CMatrix4 operator/(double d) const { return CMatrix4(*this) /= d; }
  CMatrix4 operator-() const { return CMatrix4(*this) *= -1.0; }

  // --- products
  CVector4 operator*(const CVector4& v) const {
    CVector4 p;
    for (unsigned r = 0; r < 4; ++r)
      p[r] = m_a[4 * r] * v.x + m_a[4 * r + 1] * v.y + m_a[4 * r + 2] * v.z + m_a[4 * r + 3] * v.w;
    return p;
  }
  CMatrix4 operator*(const CMatrix4& m) const {
    CMatrix4 p;
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c)
        p.m_a[4 * r + c] = m_a[4 * r] * m.m_a[c] + m_a[4 * r + 1] * m.m_a[4 + c] + m_a[4 * r + 2] * m.m_a[8 + c] +
                           m_a[4 * r + 3] * m.m_a[12 + c];
    return p;
  }

  // Exact equality of the sixteen elements.
  bool operator==(const CMatrix4& m) const {
    for (unsigned i = 0; i < 16; ++i)
      if (m_a[i] != m.m_a[i]) return false;
    return true;
  }

  // Sets CMatrix3::RotXRotY(a, b) in the upper-left block, (3, 3) = 1, the rest 0.
  void RotXRotY(double a, double b) {
    CMatrix3 rot;
    rot.RotXRotY(a, b);
    *this = CMatrix4(rot);
  }

  // --- determinant, inverse and solve
  double Det() const;
  // The inverse. When -eps < det < eps, sets singular and returns the adjugate
  // undivided, which the caller must ignore. eps must be positive (1e-10 in
  // practice) and is absolute: scale it with the elements' magnitude to the 4th.
  CMatrix4 Invert(bool& singular, double eps) const;
  // Invert(singular, eps) * b (the undivided product when singular).
  CVector4 Solve(const CVector4& b, bool& singular, double eps) const { return Invert(singular, eps) * b; }

private:
  // The adjugate (transposed cofactors) in closed form on the flat array; the
  // formula holds for either storage order.
  CMatrix4 Adjugate() const;

  double m_a[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

inline CMatrix4 operator*(double s, const CMatrix4& m) { return m * s; }

}
