#pragma once

#include "lib/core/CVector2.h"

#include <cfloat>
#include <cmath>

namespace NJIX {

// Exchanges two doubles.
inline void swap(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}

// Dense 2x2 matrix of doubles, row-major (m00, m01, m10, m11): the linear part
// of every UV-space transform and the per-triangle Jacobian of the flattening
// optimiser. Vectors are columns. Default: the zero matrix. Compares exactly.
// A singular matrix (|det| <= FLT_MIN) is inverted to the identity, so solving
// it answers "no change" rather than failing.
class CMatrix2 {
public:
  // --- construction
  // Zero matrix.
  constexpr CMatrix2() = default;
  // Columns c0 and c1.
  constexpr CMatrix2(const CVector2& c0, const CVector2& c1) : m_a{c0.x, c1.x, c0.y, c1.y} {}
  // Elements in storage (row-major) order.
  constexpr CMatrix2(double m00, double m01, double m10, double m11) : m_a{m00, m01, m10, m11} {}
  // Sets the identity.
  void Identity() { *this = CMatrix2(1, 0, 0, 1); }
  // True when exactly the identity.
  bool IsIdentity() const { return m_a[0] == 1.0 && m_a[1] == 0.0 && m_a[2] == 0.0 && m_a[3] == 1.0; }

  // --- element access (unchecked)
  double& operator[](unsigned i) { return m_a[i]; }
  double operator[](unsigned i) const { return m_a[i]; }
  double& operator()(unsigned r, unsigned c) { return m_a[2 * r + c]; }
  double operator()(unsigned r, unsigned c) const { return m_a[2 * r + c]; }
  CVector2 GetCol(unsigned c) const { return CVector2(m_a[c], m_a[2 + c]); }
  CVector2 GetRow(unsigned r) const { return CVector2(m_a[2 * r], m_a[2 * r + 1]); }

  // --- transpose
  CMatrix2 Trans() const { return CMatrix2(m_a[0], m_a[2], m_a[1], m_a[3]); }
  CMatrix2& TransInPlace() {
    swap(m_a[1], m_a[2]);
    return *this;
  }

  // --- products and element-wise arithmetic
  CVector2 operator*(const CVector2& v) const {
    return CVector2(m_a[0] * v.x + m_a[1] * v.y, m_a[2] * v.x + m_a[3] * v.y);
  }
  CMatrix2 operator*(const CMatrix2& m) const {
    return CMatrix2(m_a[0] * m.m_a[0] + m_a[1] * m.m_a[2], m_a[0] * m.m_a[1] + m_a[1] * m.m_a[3],
                    m_a[2] * m.m_a[0] + m_a[3] * m.m_a[2], m_a[2] * m.m_a[1] + m_a[3] * m.m_a[3]);
  }
  CMatrix2 operator*(double s) const { return CMatrix2(m_a[0] * s, m_a[1] * s, m_a[2] * s, m_a[3] * s); }
  CMatrix2& operator*=(double s) {
    for (double& a : m_a) a *= s;
    return *this;
  }
  CMatrix2 operator+(const CMatrix2& m) const {
    return CMatrix2(m_a[0] + m.m_a[0], m_a[1] + m.m_a[1], m_a[2] + m.m_a[2], m_a[3] + m.m_a[3]);
  }
  CMatrix2 operator-(const CMatrix2& m) const {
    return CMatrix2(m_a[0] - m.m_a[0], m_a[1] - m.m_a[1], m_a[2] - m.m_a[2], m_a[3] - m.m_a[3]);
  }
  // Exact equality of the four elements.
  bool operator==(const CMatrix2& m) const {
    return m_a[0] == m.m_a[0] && m_a[1] == m.m_a[1] && m_a[2] == m.m_a[2] && m_a[3] == m.m_a[3];
  }

  // --- determinant, inverse and solve
  double Det() const { return m_a[0] * m_a[3] - m_a[1] * m_a[2]; }
  // The inverse; the identity when |det| <= FLT_MIN.
  CMatrix2 Invert() const {
    const double det = Det();
    if (std::fabs(det) <= FLT_MIN) return CMatrix2(1, 0, 0, 1);
    const double f = 1.0 / det;
    return CMatrix2(m_a[3] * f, -m_a[1] * f, -m_a[2] * f, m_a[0] * f);
  }
  // Invert() * b: b itself when |det| <= FLT_MIN.
  CVector2 Solve(const CVector2& b) const { return Invert() * b; }

  // --- rotations and decompositions
  // The nearest similarity (a, -c, c, a) with a = (m00 + m11)/2, c = (m10 - m01)/2;
  // with normalize, the pure rotation by atan2(c, a) (a zero matrix stays zero).
  CMatrix2 ApproxRot(bool normalize) const {
    const double a = (m_a[0] + m_a[3]) * 0.5;
    const double c = (m_a[2] - m_a[1]) * 0.5;
    CMatrix2 rot(a, -c, c, a);
    if (normalize) {
      double len0 = 0.0, len1 = 0.0;
      rot.ColNormalize(len0, len1);
    }
    return rot;
  }
  // Writes the column lengths; divides each column longer than FLT_MIN by its
  // length; true only when both were divided.
  bool ColNormalize(double& len0, double& len1) {
    len0 = std::sqrt(m_a[0] * m_a[0] + m_a[2] * m_a[2]);
    len1 = std::sqrt(m_a[1] * m_a[1] + m_a[3] * m_a[3]);
    const bool divide0 = len0 > FLT_MIN;
    const bool divide1 = len1 > FLT_MIN;
    if (divide0) {
      m_a[0] /= len0;
      m_a[2] /= len0;
    }
    if (divide1) {
      m_a[1] /= len1;
      m_a[3] /= len1;
    }
    return divide0 && divide1;
  }
  // Closed-form eigen decomposition for real eigenvalues (symmetric matrices):
  // l1 >= l2 >= 0 (the magnitudes, with the columns of V negated to match) and
  // column k of V the eigenvector of lk. With normalize the columns get unit
  // length and the result is false when one could not be normalised (as for
  // any diagonal matrix); without it the result is true.
  bool Eigen(CMatrix2& V, double& l1, double& l2, bool normalize) const;
  // Singular values s1 >= s2 >= 0 and singular vectors: the columns of U and V,
  // each determined up to sign, from the eigenvectors of M*M^T and M^T*M. When
  // those are diagonal (any diagonal, rotation or zero matrix) a closed form
  // gives U and V as rotations with M = U * diag(s1, s2) * V^T.
  void SVD(CMatrix2& U, CMatrix2& V, double& s1, double& s2) const;

private:
  double m_a[4] = {0, 0, 0, 0};
};

inline CMatrix2 operator*(double s, const CMatrix2& m) { return m * s; }

}
