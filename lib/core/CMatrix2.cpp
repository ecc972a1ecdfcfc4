#include "lib/core/CMatrix2.h"

namespace NJIX {

namespace {

// Eigenvalues and unnormalised eigenvectors (columns of V) of the 2x2 matrix
// (a, b, c, d), ordered so that l1 >= l2 >= 0 (magnitudes; a column is negated
// with its value).
void EigenUnnormalised(double a, double b, double c, double d, CMatrix2& V, double& l1, double& l2) {
  if (b == 0.0) {
    // Triangular: the eigenvalues are exactly the diagonal. Taken from the
    // formula, rounding in s could leave l - a a few ulps off zero, and that
    // noise would pass for an eigenvector.
    l1 = std::fmax(a, d);
    l2 = std::fmin(a, d);
  } else {
    const double s = std::sqrt((a - d) * (a - d) + 4 * b * c);
    l1 = (a + d + s) / 2;
    l2 = (a + d - s) / 2;
  }
  V = CMatrix2(b, b, l1 - a, l2 - a);
  if (l1 < 0) {
    l1 = -l1;
    V(0, 0) = -V(0, 0);
    V(1, 0) = -V(1, 0);
  }
  if (l2 < 0) {
    l2 = -l2;
    V(0, 1) = -V(0, 1);
    V(1, 1) = -V(1, 1);
  }
  if (l2 > l1) {
    swap(l1, l2);
    swap(V(0, 0), V(0, 1));
    swap(V(1, 0), V(1, 1));
  }
}

CMatrix2 Rotation(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return CMatrix2(c, -s, s, c);
}

}

bool CMatrix2::Eigen(CMatrix2& V, double& l1, double& l2, bool normalize) const {
  EigenUnnormalised(m_a[0], m_a[1], m_a[2], m_a[3], V, l1, l2);
  if (!normalize) return true;
  double len0 = 0.0, len1 = 0.0;
  return V.ColNormalize(len0, len1);
}

void CMatrix2::SVD(CMatrix2& U, CMatrix2& V, double& s1, double& s2) const {
  const double m00 = m_a[0], m01 = m_a[1], m10 = m_a[2], m11 = m_a[3];
  const CMatrix2 mmt(m00 * m00 + m01 * m01, m00 * m10 + m01 * m11, m00 * m10 + m01 * m11, m10 * m10 + m11 * m11);
  if (mmt.Eigen(U, s1, s2, true)) {
    const CMatrix2 mtm(m00 * m00 + m10 * m10, m00 * m01 + m10 * m11, m00 * m01 + m10 * m11,
                       m01 * m01 + m11 * m11);
    if (mtm.Eigen(V, s1, s2, true)) {
      s1 = std::sqrt(s1);
      s2 = std::sqrt(s2);
      return;
    }
  }
  // The eigenvector route cannot tell the axes apart when a product is
  // diagonal. Closed form instead: M = Rot(phi) * diag(q + r, q - r) * Rot(theta)
  // from its similarity part (e, h) and its anti-similarity part (f, g).
  const double e = (m00 + m11) / 2, f = (m00 - m11) / 2;
  const double g = (m10 + m01) / 2, h = (m10 - m01) / 2;
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  U = Rotation((a2 + a1) / 2);
  V = Rotation(-(a2 - a1) / 2);
  s1 = q + r;
  s2 = q - r;
  if (s2 < 0) {
    s2 = -s2;
    U(0, 1) = -U(0, 1);
    U(1, 1) = -U(1, 1);
  }
}

}
