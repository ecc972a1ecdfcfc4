#pragma once

#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <cmath>
#include <utility>

namespace NJIX {

class CBox2D;

// Axis-aligned box of doubles: bounding boxes of meshes, islands and groups in
// 3D or UVW space, the reference UV tile, and the payload of "box3d".
// A default-constructed or reset box is "not set": its zero bounds mean nothing
// and the first point or set box it is grown by replaces them. Nothing keeps
// min <= max; inverted bounds are stored as given. Compares exactly.
class CBox3D {
public:
  // --- construction
  // All bounds 0, not set.
  constexpr CBox3D() = default;
  // Stores the bounds unsorted; set.
  constexpr CBox3D(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax)
      : m_xmin(xmin), m_xmax(xmax), m_ymin(ymin), m_ymax(ymax), m_zmin(zmin), m_zmax(zmax), m_isSet(true) {}
  // Bounds from two corners, unsorted; set.
  constexpr CBox3D(const CVector3& min, const CVector3& max)
      : CBox3D(min.x, max.x, min.y, max.y, min.z, max.z) {}
  void Set(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax) {
    *this = CBox3D(xmin, xmax, ymin, ymax, zmin, zmax);
  }
  // All bounds 0, not set.
  void Reset() { *this = CBox3D(); }

  // --- state
  bool GetIsSet() const { return m_isSet; }
  // False when any bound is not-a-number.
  bool IsValid() const {
    return !(std::isnan(m_xmin) || std::isnan(m_xmax) || std::isnan(m_ymin) || std::isnan(m_ymax) ||
             std::isnan(m_zmin) || std::isnan(m_zmax));
  }

  // --- growing
  // A box that is not set becomes the point; otherwise each bound widens to
  // take it in (a not-a-number coordinate changes nothing).
  void Grow(double x, double y, double z) {
    if (!m_isSet) {
      Set(x, x, y, y, z, z);
      return;
    }
    if (x > m_xmax) m_xmax = x;
    if (x < m_xmin) m_xmin = x;
    if (y > m_ymax) m_ymax = y;
    if (y < m_ymin) m_ymin = y;
    if (z > m_zmax) m_zmax = z;
    if (z < m_zmin) m_zmin = z;
  }
  void Grow(const CVector3& p) { Grow(p.x, p.y, p.z); }
  // A box b that is not set changes nothing; a box that is not set becomes b.
  void Grow(const CBox3D& b) {
    if (!b.m_isSet) return;
    if (!m_isSet) {
      *this = b;
      return;
    }
    if (b.m_xmax > m_xmax) m_xmax = b.m_xmax;
    if (b.m_xmin < m_xmin) m_xmin = b.m_xmin;
    if (b.m_ymax > m_ymax) m_ymax = b.m_ymax;
    if (b.m_ymin < m_ymin) m_ymin = b.m_ymin;
    if (b.m_zmax > m_zmax) m_zmax = b.m_zmax;
    if (b.m_zmin < m_zmin) m_zmin = b.m_zmin;
  }

  // --- bounds: Get reads; Set gives a writable reference and marks the box set
  double GetXMin() const { return m_xmin; }
  double GetXMax() const { return m_xmax; }
  double GetYMin() const { return m_ymin; }
  double GetYMax() const { return m_ymax; }
  double GetZMin() const { return m_zmin; }
  double GetZMax() const { return m_zmax; }
  double& SetXMin() { return Touch(m_xmin); }
  double& SetXMax() { return Touch(m_xmax); }
  double& SetYMin() { return Touch(m_ymin); }
  double& SetYMax() { return Touch(m_ymax); }
  double& SetZMin() { return Touch(m_zmin); }
  double& SetZMax() { return Touch(m_zmax); }
  // Bound i: 0 xmin, 1 xmax, 2 ymin, 3 ymax, 4 zmin, 5 zmax; throws CEx for any other i.
  double operator[](unsigned long long i) const {
    switch (i) {
    case 0:
      return m_xmin;
    case 1:
      return m_xmax;
    case 2:
      return m_ymin;
    case 3:
      return m_ymax;
    case 4:
      return m_zmin;
    case 5:
      return m_zmax;
    default:
      ThrowBadIndex();
    }
  }

  // --- extents and centres
  double GetXDim() const { return m_xmax - m_xmin; }
  double GetYDim() const { return m_ymax - m_ymin; }
  double GetZDim() const { return m_zmax - m_zmin; }
  CVector3 GetDims() const { return CVector3(GetXDim(), GetYDim(), GetZDim()); }
  double GetMaxDim() const {
    unsigned axis = 0;
    return GetMaxDim(axis);
  }
  // Largest extent and its axis (0 x, 1 y, 2 z); on equal extents the later axis wins.
  double GetMaxDim(unsigned& axis) const {
    const CVector3 dims = GetDims();
    axis = 0;
    double best = dims.x;
    if (dims.y >= best) {
      axis = 1;
      best = dims.y;
    }
    if (dims.z >= best) {
      axis = 2;
      best = dims.z;
    }
    return best;
  }
  double GetXCenter() const { return (m_xmin + m_xmax) * 0.5; }
  double GetYCenter() const { return (m_ymin + m_ymax) * 0.5; }
  double GetZCenter() const { return (m_zmin + m_zmax) * 0.5; }
  CVector3 GetCenter() const { return CVector3(GetXCenter(), GetYCenter(), GetZCenter()); }
  // Corners 0-3 run counter-clockwise (seen from +z) round the face z = zmin
  // from the minimum corner, 4-7 repeat them at z = zmax; (0, 0, 0) for i > 7.
  CVector3 GetCorner(unsigned i) const {
    if (i > 7) return CVector3();
    const unsigned inFace = i & 3u;
    const double x = (inFace == 1 || inFace == 2) ? m_xmax : m_xmin;
    const double y = (inFace >= 2) ? m_ymax : m_ymin;
    return CVector3(x, y, i >= 4 ? m_zmax : m_zmin);
  }
  // The x and y bounds as a set CBox2D; defined below, after CBox2D.
  CBox2D GetBoxXY() const;

  // --- point tests in the XY plane (z ignored)
  bool IsInXY(const CVector3& p) const {
    return m_xmin <= p.x && p.x <= m_xmax && m_ymin <= p.y && p.y <= m_ymax;
  }
  bool IsInXYStrict(const CVector3& p) const {
    return m_xmin < p.x && p.x < m_xmax && m_ymin < p.y && p.y < m_ymax;
  }
  // Per axis (p - min) / (max - min); 0 on an axis of extent exactly 0.
  CVector3 WorldToLocal(CVector3 p) const {
    return CVector3(ToLocal(p.x, m_xmin, m_xmax), ToLocal(p.y, m_ymin, m_ymax), ToLocal(p.z, m_zmin, m_zmax));
  }

  // --- operations
  // A copy moved by v; keeps the flag.
  CBox3D Translate(CVector3 v) const {
    CBox3D moved(*this);
    moved.TranslateInPlace(v);
    return moved;
  }
  void TranslateInPlace(CVector3 v) {
    m_xmin += v.x;
    m_xmax += v.x;
    m_ymin += v.y;
    m_ymax += v.y;
    m_zmin += v.z;
    m_zmax += v.z;
  }
  // A set cube with the same minimum corner and the largest extent on every axis.
  CBox3D Cubify() const {
    const double size = GetMaxDim();
    return CBox3D(m_xmin, m_xmin + size, m_ymin, m_ymin + size, m_zmin, m_zmin + size);
  }
  // A set box with the same minimum corner, x and y extents both the larger of
  // the two, z bounds unchanged.
  CBox3D SquarifyXY() const {
    const double size = std::fmax(GetXDim(), GetYDim());
    return CBox3D(m_xmin, m_xmin + size, m_ymin, m_ymin + size, m_zmin, m_zmax);
  }
  // Sets the extent of axis 0, 1 or 2 to size by moving the maximum (fromMax 0)
  // or the minimum (otherwise); other axes change nothing; the flag is untouched.
  void SetDims(int axis, double size, int fromMax) {
    double* bounds[3][2] = {{&m_xmin, &m_xmax}, {&m_ymin, &m_ymax}, {&m_zmin, &m_zmax}};
    if (axis < 0 || axis > 2) return;
    double& min = *bounds[axis][0];
    double& max = *bounds[axis][1];
    if (fromMax == 0)
      max = min + size;
    else
      min = max - size;
  }

  // Exact equality of the six bounds and of the flag.
  bool operator==(const CBox3D& b) const {
    return m_xmin == b.m_xmin && m_xmax == b.m_xmax && m_ymin == b.m_ymin && m_ymax == b.m_ymax &&
           m_zmin == b.m_zmin && m_zmax == b.m_zmax && m_isSet == b.m_isSet;
  }

private:
  double& Touch(double& bound) {
    m_isSet = true;
    return bound;
  }
  static double ToLocal(double p, double min, double max) {
    const double extent = max - min;
    return extent == 0.0 ? 0.0 : (p - min) / extent;
  }
  [[noreturn]] static void ThrowBadIndex();

  double m_xmin = 0.0;
  double m_xmax = 0.0;
  double m_ymin = 0.0;
  double m_ymax = 0.0;
  double m_zmin = 0.0;
  double m_zmax = 0.0;
  bool m_isSet = false;
};

// Axis-aligned rectangle of doubles in UV or screen space; the payload of
// "box2d". Same "is set" rule and exact comparison as CBox3D.
class CBox2D {
public:
  // --- construction
  // All bounds 0, not set.
  constexpr CBox2D() = default;
  // Stores the bounds unsorted; set.
  constexpr CBox2D(double xmin, double xmax, double ymin, double ymax)
      : m_xmin(xmin), m_xmax(xmax), m_ymin(ymin), m_ymax(ymax), m_isSet(true) {}
  void Set(double xmin, double xmax, double ymin, double ymax) { *this = CBox2D(xmin, xmax, ymin, ymax); }
  void Reset() { *this = CBox2D(); }

  // --- state
  bool GetIsSet() const { return m_isSet; }
  bool IsValid() const {
    return !(std::isnan(m_xmin) || std::isnan(m_xmax) || std::isnan(m_ymin) || std::isnan(m_ymax));
  }

  // --- growing
  void Grow(double x, double y) {
    if (!m_isSet) {
      Set(x, x, y, y);
      return;
    }
    if (x > m_xmax) m_xmax = x;
    if (x < m_xmin) m_xmin = x;
    if (y > m_ymax) m_ymax = y;
    if (y < m_ymin) m_ymin = y;
  }
  void Grow(const CVector2& p) { Grow(p.x, p.y); }
  void Grow(const CBox2D& b) {
    if (!b.m_isSet) return;
    if (!m_isSet) {
      *this = b;
      return;
    }
    if (b.m_xmax > m_xmax) m_xmax = b.m_xmax;
    if (b.m_xmin < m_xmin) m_xmin = b.m_xmin;
    if (b.m_ymax > m_ymax) m_ymax = b.m_ymax;
    if (b.m_ymin < m_ymin) m_ymin = b.m_ymin;
  }
  // Moves every side outwards by d; a box that is not set becomes (-d, d, -d, d).
  void Grow(double d) {
    if (!m_isSet) {
      Set(-d, d, -d, d);
      return;
    }
    m_xmin -= d;
    m_xmax += d;
    m_ymin -= d;
    m_ymax += d;
  }

  // --- bounds: Get reads; Set gives a writable reference and marks the box set
  double GetXMin() const { return m_xmin; }
  double GetXMax() const { return m_xmax; }
  double GetYMin() const { return m_ymin; }
  double GetYMax() const { return m_ymax; }
  double& SetXMin() { return Touch(m_xmin); }
  double& SetXMax() { return Touch(m_xmax); }
  double& SetYMin() { return Touch(m_ymin); }
  double& SetYMax() { return Touch(m_ymax); }
  // Bound i: 0 xmin, 1 xmax, 2 ymin, 3 ymax; throws CEx for any other i.
  double operator[](unsigned long long i) const {
    switch (i) {
    case 0:
      return m_xmin;
    case 1:
      return m_xmax;
    case 2:
      return m_ymin;
    case 3:
      return m_ymax;
    default:
      ThrowBadIndex();
    }
  }

  // --- extents and centres
  double GetXDim() const { return m_xmax - m_xmin; }
  double GetYDim() const { return m_ymax - m_ymin; }
  CVector2 GetDims() const { return CVector2(GetXDim(), GetYDim()); }
  double GetArea() const { return GetXDim() * GetYDim(); }
  // Width / height, unguarded.
  double GetRatio() const { return GetXDim() / GetYDim(); }
  double GetMaxDim() const { return std::fmax(GetXDim(), GetYDim()); }
  double GetMinDim() const { return std::fmin(GetXDim(), GetYDim()); }
  // Larger extent and its axis (0 x, 1 y); axis 1 on equal extents.
  double GetMaxDim(unsigned& axis) const {
    const double w = GetXDim();
    const double h = GetYDim();
    axis = w > h ? 0 : 1;
    return axis == 0 ? w : h;
  }
  double GetXCenter() const { return (m_xmin + m_xmax) * 0.5; }
  double GetYCenter() const { return (m_ymin + m_ymax) * 0.5; }
  CVector2 GetCenter() const { return CVector2(GetXCenter(), GetYCenter()); }
  // 0 (xmin, ymin), 1 (xmax, ymin), 2 (xmax, ymax), 3 (xmin, ymax); (0, 0) for i > 3.
  CVector2 GetCorner(unsigned i) const {
    if (i > 3) return CVector2();
    return CVector2((i == 1 || i == 2) ? m_xmax : m_xmin, i >= 2 ? m_ymax : m_ymin);
  }

  // --- tests
  // Closed test on both axes.
  bool IsInside(const CVector2& p) const {
    return m_xmin <= p.x && p.x <= m_xmax && m_ymin <= p.y && p.y <= m_ymax;
  }
  // Open test on both axes.
  bool IsInsideStrict(const CVector2& p) const {
    return m_xmin < p.x && p.x < m_xmax && m_ymin < p.y && p.y < m_ymax;
  }
  // Closed intervals, so boxes that only touch intersect; the flags are not consulted.
  bool IsIntersected(const CBox2D& b) const {
    return !(b.m_xmin > m_xmax || m_xmin > b.m_xmax || m_ymin > b.m_ymax || b.m_ymin > m_ymax);
  }
  CVector2 WorldToLocal(CVector2 p) const {
    return CVector2(ToLocal(p.x, m_xmin, m_xmax), ToLocal(p.y, m_ymin, m_ymax));
  }

  // --- operations
  // A set square with the same minimum corner and the larger extent on both axes.
  CBox2D Squarify() const {
    const double size = GetMaxDim();
    return CBox2D(m_xmin, m_xmin + size, m_ymin, m_ymin + size);
  }
  // quarterTurn: turns the rectangle a quarter turn about its centre (and marks
  // it set); otherwise mirrors it in the diagonal (x and y bounds exchanged).
  void SwapXYInPlace(bool quarterTurn) {
    if (quarterTurn) {
      const double cx = GetXCenter();
      const double cy = GetYCenter();
      const double halfWidth = GetYDim() * 0.5;
      const double halfHeight = GetXDim() * 0.5;
      Set(cx - halfWidth, cx + halfWidth, cy - halfHeight, cy + halfHeight);
      return;
    }
    std::swap(m_xmin, m_ymin);
    std::swap(m_xmax, m_ymax);
  }
  // A copy moved by v; keeps the flag.
  CBox2D Translate(CVector2 v) const {
    CBox2D moved(*this);
    moved.TranslateInPlace(v);
    return moved;
  }
  void TranslateInPlace(CVector2 v) {
    m_xmin += v.x;
    m_xmax += v.x;
    m_ymin += v.y;
    m_ymax += v.y;
  }

  // Exact equality of the four bounds and of the flag.
  bool operator==(const CBox2D& b) const {
    return m_xmin == b.m_xmin && m_xmax == b.m_xmax && m_ymin == b.m_ymin && m_ymax == b.m_ymax &&
           m_isSet == b.m_isSet;
  }

private:
  double& Touch(double& bound) {
    m_isSet = true;
    return bound;
  }
  static double ToLocal(double p, double min, double max) {
    const double extent = max - min;
    return extent == 0.0 ? 0.0 : (p - min) / extent;
  }
  [[noreturn]] static void ThrowBadIndex();

  double m_xmin = 0.0;
  double m_xmax = 0.0;
  double m_ymin = 0.0;
  double m_ymax = 0.0;
  bool m_isSet = false;
};

inline CBox2D CBox3D::GetBoxXY() const { return CBox2D(m_xmin, m_xmax, m_ymin, m_ymax); }

}
