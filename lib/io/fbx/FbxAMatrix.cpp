/*
 * Builds, combines, inverts and takes apart affine transforms. The builders start from the
 * identity and overwrite only the entries they need, so the bottom row stays 0, 0, 0, 1, and the
 * inverse and the vector products count on that without reading it. In a product the right factor
 * acts first. GetR undoes Rotation for the XYZ order by first stripping scale through
 * RotationPart.
 */
#include "lib/io/fbx/FbxAMatrix.h"

#include <cmath>
#include <numbers>

namespace NJIX {

FbxAMatrix::FbxAMatrix() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      mData[r][c] = r == c ? 1.0 : 0.0;
}

FbxAMatrix FbxAMatrix::Translation(const FbxVector4& t) {
  FbxAMatrix m;
  for (int r = 0; r < 3; ++r)
    m.mData[r][3] = t[r];
  return m;
}

FbxAMatrix FbxAMatrix::Scaling(const FbxVector4& s) {
  FbxAMatrix m;
  for (int r = 0; r < 3; ++r)
    m.mData[r][r] = s[r];
  return m;
}

FbxAMatrix FbxAMatrix::Rotation(const FbxVector4& degrees, int order) {
  // Rotation about one axis. Taking the other two cyclically gives each axis the right signs: for
  // y, i is 2 and j is 0, so +sin lands in row 0, column 2 and -sin in row 2, column 0.
  const auto axis = [&](int a) {
    const double angle = degrees[a] * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    FbxAMatrix m;
    const int i = (a + 1) % 3, j = (a + 2) % 3;
    m.mData[i][i] = c;
    m.mData[i][j] = -s;
    m.mData[j][i] = s;
    m.mData[j][j] = c;
    return m;
  };
  // Axes in the order they act on a vector.
  static const int sequence[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
  // An order outside 0 to 6 falls back to XYZ, and entry 6 has the same sequence as entry 0.
  const int* axes = sequence[(order >= 0 && order <= 6) ? order : 0];
  // The axis that acts first stands rightmost, so order 0 gives Rz * Ry * Rx, the form GetR reads.
  return axis(axes[2]) * axis(axes[1]) * axis(axes[0]);
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& other) const {
  FbxAMatrix m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k)
        sum += mData[r][k] * other.mData[k][c];
      m.mData[r][c] = sum;
    }
  return m;
}

FbxAMatrix FbxAMatrix::Inverse() const {
  const double(&a)[4][4] = mData;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  FbxAMatrix m;
  // Only an exactly zero or non-finite determinant counts as singular; a tiny one still gives an
  // inverse, with very large entries.
  if (det == 0.0 || !std::isfinite(det))
    return m;
  const double inv = 1.0 / det;
  m.mData[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
  m.mData[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
  m.mData[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
  m.mData[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
  m.mData[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
  m.mData[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
  m.mData[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
  m.mData[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
  m.mData[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
  // The translation becomes minus the inverse linear part times the old one, so the nine entries
  // above must be ready. With scale 2 and x translation 4, the inverse has scale 0.5 and
  // translation -2: 1 maps to 6 and back to 1.
  for (int r = 0; r < 3; ++r)
    m.mData[r][3] = -(m.mData[r][0] * a[0][3] + m.mData[r][1] * a[1][3] + m.mData[r][2] * a[2][3]);
  return m;
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4& p) const {
  FbxVector4 out;
  for (int r = 0; r < 3; ++r)
    out[r] = mData[r][0] * p[0] + mData[r][1] * p[1] + mData[r][2] * p[2] + mData[r][3];
  out[3] = 1.0;
  return out;
}

FbxVector4 FbxAMatrix::MultR(const FbxVector4& d) const {
  // The fourth component passes through unchanged, and translation plays no part.
  FbxVector4 out(0, 0, 0, d[3]);
  for (int r = 0; r < 3; ++r)
    out[r] = mData[r][0] * d[0] + mData[r][1] * d[1] + mData[r][2] * d[2];
  return out;
}

FbxAMatrix FbxAMatrix::RotationPart() const {
  FbxAMatrix q;
  double columns[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r)
      columns[c][r] = mData[r][c];
    // Earlier columns already have unit length, so the dot product is the length of the part to
    // remove. Column 0 therefore keeps its direction and the later ones give way.
    for (int p = 0; p < c; ++p) {
      double dot = 0.0;
      for (int r = 0; r < 3; ++r)
        dot += columns[c][r] * columns[p][r];
      for (int r = 0; r < 3; ++r)
        columns[c][r] -= dot * columns[p][r];
    }
    double length = 0.0;
    for (int r = 0; r < 3; ++r)
      length += columns[c][r] * columns[c][r];
    length = std::sqrt(length);
    // A collapsed axis keeps the identity's column: the rotation stays a rotation.
    for (int r = 0; r < 3; ++r)
      columns[c][r] = length > 0.0 ? columns[c][r] / length : (r == c ? 1.0 : 0.0);
  }
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      q.mData[r][c] = columns[c][r];
  return q;
}

FbxVector4 FbxAMatrix::GetR() const {
  const FbxAMatrix q = RotationPart();
  const double toDegrees = 180.0 / std::numbers::pi;
  // R = Rz * Ry * Rx: q[2][0] = -sin(y).
  const double sy = -q.mData[2][0];
  // Near y = ±90 degrees cos(y) vanishes and both atan2 calls would work on almost zero arguments.
  // The limit corresponds to about 89.97 degrees; from there y is answered as exactly 90 or -90
  // and z as 0.
  if (std::fabs(sy) < 0.9999999) {
    return {std::atan2(q.mData[2][1], q.mData[2][2]) * toDegrees, std::asin(sy) * toDegrees,
            std::atan2(q.mData[1][0], q.mData[0][0]) * toDegrees, 0.0};
  }
  // Gimbal lock: put everything into x.
  return {std::atan2(-q.mData[1][2], q.mData[1][1]) * toDegrees, sy > 0 ? 90.0 : -90.0, 0.0, 0.0};
}

} // namespace NJIX
