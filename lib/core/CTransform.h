#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CMatrix2.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace NJIX {

// A geometric transform of points that can also be handed to OpenGL. Code that
// moves, rotates or scales mesh vertices takes a const CTransform& and applies
// it to each position without knowing its kind. Concrete transforms live as
// locals or members of their own class and are never deleted through this
// interface (hence the protected, non-virtual destructor).
class CTransform {
public:
  // The transformed point (three coordinates).
  virtual CVector3 operator*(const CVector3& p) const = 0;
  // The transformed point of the plane.
  virtual CVector2 operator*(const CVector2& p) const = 0;
  // Determinant of the linear part.
  virtual double GetDet() const = 0;
  // Determinant of the linear part restricted to x and y.
  virtual double GetDet2D() const = 0;
  // Writes the 4x4 OpenGL matrix: 16 doubles, column-major.
  virtual void GetglMatrixd(double* out) const = 0;
  // Writes the same matrix transposed (row-major): 16 doubles.
  virtual void GetglTransposeMatrixd(double* out) const = 0;

protected:
  CTransform() = default;
  CTransform(const CTransform&) = default;
  CTransform& operator=(const CTransform&) = default;
  ~CTransform() = default;
};

// UV-space transform: an affine map of the plane, p -> matrix * p + translation,
// plus a separate factor on the third (w) coordinate. Default: the identity.
class CTransform2 : public CTransform {
public:
  // --- construction
  // Identity.
  CTransform2() = default;
  CTransform2(const CTransform2&) = default;
  // Pure translation by t.
  explicit CTransform2(const CVector2& t) : m_translation(t) {}
  // From a homogeneous 3x3 matrix: the upper-left 2x2 block and the translation
  // (h(0, 2), h(1, 2)); the bottom row is ignored, the z scale is 1.
  explicit CTransform2(const CMatrix3& h)
      : m_matrix(h(0, 0), h(0, 1), h(1, 0), h(1, 1)), m_translation(h(0, 2), h(1, 2)) {}
  virtual CTransform2& operator=(const CTransform2& o) {
    m_matrix = o.m_matrix;
    m_translation = o.m_translation;
    m_zScale = o.m_zScale;
    return *this;
  }
  // Virtual: a concrete class that the kinds below derive from.
  virtual ~CTransform2() = default;

  // The homogeneous matrix with rows (m00, m01, tx), (m10, m11, ty), (0, 0, 1);
  // the z scale is not represented.
  operator CMatrix3() const {
    return CMatrix3(m_matrix(0, 0), m_matrix(0, 1), m_translation.x, //
                    m_matrix(1, 0), m_matrix(1, 1), m_translation.y, //
                    0, 0, 1);
  }

  // --- members: Get reads, Set gives a writable reference
  const CMatrix2& GetMatrix() const { return m_matrix; }
  const CVector2& GetTranslation() const { return m_translation; }
  double GetZScale() const { return m_zScale; }
  CMatrix2& SetMatrix() { return m_matrix; }
  CVector2& SetTranslation() { return m_translation; }
  double& SetZScale() { return m_zScale; }

  // --- CTransform
  CVector3 operator*(const CVector3& p) const override {
    const CVector2 q = m_matrix * CVector2(p.x, p.y) + m_translation;
    return CVector3(q.x, q.y, m_zScale * p.z);
  }
  CVector2 operator*(const CVector2& p) const override { return m_matrix * p + m_translation; }
  // Both determinants are those of the 2x2 matrix; the z scale plays no part.
  double GetDet() const override { return m_matrix.Det(); }
  double GetDet2D() const override { return m_matrix.Det(); }
  void GetglMatrixd(double* out) const override {
    double rowMajor[16];
    GetglTransposeMatrixd(rowMajor);
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c) out[4 * c + r] = rowMajor[4 * r + c];
  }
  void GetglTransposeMatrixd(double* out) const override {
    const double rowMajor[16] = {m_matrix(0, 0), m_matrix(0, 1), 0, m_translation.x, //
                                 m_matrix(1, 0), m_matrix(1, 1), 0, m_translation.y, //
                                 0, 0, 1, 0,                                         //
                                 0, 0, 0, 1};
    for (unsigned i = 0; i < 16; ++i) out[i] = rowMajor[i];
  }

  // This transform applied after o: (A * B) * p == A * (B * p); the z scales
  // multiply. A plain CTransform2 whatever the classes of the operands.
  virtual CTransform2 operator*(const CTransform2& o) const {
    CTransform2 composed;
    composed.m_matrix = m_matrix * o.m_matrix;
    composed.m_translation = m_matrix * o.m_translation + m_translation;
    composed.m_zScale = m_zScale * o.m_zScale;
    return composed;
  }

protected:
  CMatrix2 m_matrix = CMatrix2(1, 0, 0, 1);
  CVector2 m_translation;
  double m_zScale = 1.0;
};

// Counter-clockwise rotation by angle radians about the centre c.
class CRot2 : public CTransform2 {
public:
  using CTransform2::operator=;
  CRot2(double angle, double cx, double cy) : CRot2(angle, CVector2(cx, cy)) {}
  CRot2(double angle, const CVector2& centre) {
    const double c = std::cos(angle), s = std::sin(angle);
    m_matrix = CMatrix2(c, -s, s, c);
    m_translation = centre - m_matrix * centre;
  }
};

// Translation by (tx, ty).
class CTransl2 : public CTransform2 {
public:
  using CTransform2::operator=;
  CTransl2(double tx, double ty) : CTransl2(CVector2(tx, ty)) {}
  explicit CTransl2(const CVector2& t) { m_translation = t; }
};

// Uniform scale by s about the centre c that also scales w.
class CScale2 : public CTransform2 {
public:
  using CTransform2::operator=;
  CScale2(double s, double cx, double cy) : CScale2(s, CVector2(cx, cy)) {}
  CScale2(double s, const CVector2& centre) {
    m_matrix = CMatrix2(s, 0, 0, s);
    m_translation = centre - m_matrix * centre;
    m_zScale = s;
  }
};

// 3D affine transform p -> matrix * p + translation: similarity fits, scalings
// about a centre for exports and packing, and copies of 3D positions into UVW.
// Default: the zero matrix and translation (every point maps to the origin);
// set the members for anything else.
class CTransform3 : public CTransform {
public:
  // --- construction
  // Zero matrix and translation.
  CTransform3() = default;
  CTransform3(const CTransform3&) = default;
  // Scales by s, applies r about the centre c, then shifts by t:
  // p -> r * diag(s) * (p - c) + c + t.
  CTransform3(const CMatrix3& r, const CVector3& s, const CVector3& c, const CVector3& t) {
    for (unsigned row = 0; row < 3; ++row)
      for (unsigned col = 0; col < 3; ++col) m_matrix(row, col) = r(row, col) * s[col];
    m_translation = t - m_matrix * c + c;
  }
  // Virtual: a concrete class that CBoxTransform3 derives from.
  virtual ~CTransform3() = default;

  // --- members: Get reads, Set gives a writable reference
  const CMatrix3& GetMatrix() const { return m_matrix; }
  const CVector3& GetTranslation() const { return m_translation; }
  CMatrix3& SetMatrix() { return m_matrix; }
  CVector3& SetTranslation() { return m_translation; }

  // --- CTransform
  CVector3 operator*(const CVector3& p) const override { return m_matrix * p + m_translation; }
  // The point taken at z = 0, transformed, and brought back to the plane.
  CVector2 operator*(const CVector2& p) const override { return (*this * p.To3D(0.0)).GetXY(); }
  double GetDet() const override { return m_matrix.Det(); }
  // Determinant of the upper-left 2x2 block.
  double GetDet2D() const override { return m_matrix(0, 0) * m_matrix(1, 1) - m_matrix(0, 1) * m_matrix(1, 0); }
  void GetglMatrixd(double* out) const override {
    double rowMajor[16];
    GetglTransposeMatrixd(rowMajor);
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c) out[4 * c + r] = rowMajor[4 * r + c];
  }
  void GetglTransposeMatrixd(double* out) const override {
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c) out[4 * r + c] = m_matrix(r, c);
      out[4 * r + 3] = m_translation[r];
    }
    out[12] = out[13] = out[14] = 0.0;
    out[15] = 1.0;
  }

  // This transform applied after o: (A * B) * p == A * (B * p).
  virtual CTransform3 operator*(const CTransform3& o) const {
    CTransform3 composed;
    composed.m_matrix = m_matrix * o.m_matrix;
    composed.m_translation = m_matrix * o.m_translation + m_translation;
    return composed;
  }
  virtual CTransform3& operator=(const CTransform3& o) {
    m_matrix = o.m_matrix;
    m_translation = o.m_translation;
    return *this;
  }

  // The matrix rows, then the translation, each number as printf's "%f"; a
  // blank after every matrix element, a line break after every row, nothing
  // after the translation's z.
  std::string ToString() const {
    std::string text;
    char number[512];
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c) {
        std::snprintf(number, sizeof number, "%f ", m_matrix(r, c));
        text += number;
      }
      text += "\n";
    }
    std::snprintf(number, sizeof number, "%f %f %f", m_translation.x, m_translation.y, m_translation.z);
    return text + number;
  }

protected:
  CMatrix3 m_matrix;
  CVector3 m_translation;
};

// Maps the x/y extent of the box `from` onto that of `to`: per-axis scales
// about from's centre, then the shift of the centres; w is scaled by the mean
// of the two scales. A source extent of exactly 0 counts as 1, so that axis
// scales by the destination's extent.
class CBoxTransform2 : public CTransform2 {
public:
  using CTransform2::operator=;
  CBoxTransform2(const CBox3D& from, const CBox3D& to) {
    const CVector2 source = from.GetCenter().GetXY();
    const CVector2 shift = to.GetCenter().GetXY() - source;
    const double sx = to.GetXDim() / (from.GetXDim() == 0.0 ? 1.0 : from.GetXDim());
    const double sy = to.GetYDim() / (from.GetYDim() == 0.0 ? 1.0 : from.GetYDim());
    m_matrix = CMatrix2(sx, 0, 0, sy);
    m_translation = source - m_matrix * source + shift;
    m_zScale = (sx + sy) * 0.5;
  }
};

// Maps the box `from` onto the box `to`: per-axis scales about from's centre,
// then the shift of the centres. A source extent of exactly 0 counts as 1.
class CBoxTransform3 : public CTransform3 {
public:
  using CTransform3::operator=;
  CBoxTransform3(const CBox3D& from, const CBox3D& to) {
    const CVector3 source = from.GetCenter();
    const CVector3 sourceDims = from.GetDims();
    const CVector3 targetDims = to.GetDims();
    m_matrix = CMatrix3();
    for (unsigned axis = 0; axis < 3; ++axis)
      m_matrix(axis, axis) = targetDims[axis] / (sourceDims[axis] == 0.0 ? 1.0 : sourceDims[axis]);
    m_translation = source - m_matrix * source + (to.GetCenter() - source);
  }
};

}
