#pragma once

#include "lib/core/CVector3.h"

#include <vector>

namespace NJIX {

// The plane n . x + d = 0, with n the normal and d the offset. The normal has
// unit length when the plane comes from three points or a given normal; the
// least-squares Set leaves it as (a, b, -1) for the fitted z = a x + b y + k.
// A plain value type compared exactly.
class CPlane {
public:
  // --- construction
  // n = (0, 0, 0), d = 0: no plane until one of the Set forms is called.
  CPlane() = default;
  // Through a, b and c, the normal along (b - a) x (c - a); collinear points
  // give the normal (1, 0, 0).
  CPlane(const CVector3& a, const CVector3& b, const CVector3& c) { Set(a, b, c); }
  // Keeps the normal and moves the plane through p.
  void Set(const CVector3& p) { m_offset = -m_normal.Dot(p); }
  // Through p with the given normal, normalised (a zero normal becomes (1, 0, 0)).
  void Set(const CVector3& p, const CVector3& normal);
  // As the three-point constructor.
  void Set(const CVector3& a, const CVector3& b, const CVector3& c);
  // Least-squares plane z = a x + b y + k of the points: n = (a, b, -1), d = k.
  // Points whose xy projections are collinear give the horizontal plane at
  // their mean z. Throws CEx for fewer than 3 points.
  void Set(const std::vector<CVector3>& points);

  // --- queries
  const CVector3& GetNormal() const { return m_normal; }
  double GetOffset() const { return m_offset; }
  // n . p + d: the distance to the plane times |n|, positive on the normal's side.
  double SignedDistance(const CVector3& p) const { return m_normal.Dot(p) + m_offset; }
  // A point of the plane on the first axis the normal is not nearly parallel
  // to (components above 0.01); the origin for a plane without a normal.
  CVector3 GetPointOnPlane() const;
  // The point o + t v where the line through o along v meets the plane; t may be
  // negative. A line parallel to the plane (|v . n| below 1e-10 in effect)
  // clears hit, leaves t alone and returns (0, 0, 0).
  CVector3 RayIntersection(const CVector3& o, const CVector3& v, bool& hit, double& t) const;

  // Exact equality of offsets and normals.
  bool operator==(const CPlane& other) const { return m_offset == other.m_offset && m_normal == other.m_normal; }

private:
  CVector3 m_normal;
  double m_offset = 0.0;
};

// An intersection of half-spaces: a point is included when it lies on the
// non-positive side of every plane. No plane includes everything.
class CMultiPlane {
public:
  // Appends the plane through a, b and c; its normal points out of the volume
  // when the points run clockwise seen from outside.
  void Add(const CVector3& a, const CVector3& b, const CVector3& c) { m_planes.emplace_back(a, b, c); }
  // Whether n . p + d <= 0 for every plane.
  bool Included(const CVector3& p) const;
  // The planes in insertion order.
  const std::vector<CPlane>& GetPlanes() const { return m_planes; }

  // Same count and equal planes pairwise, in order.
  bool operator==(const CMultiPlane& other) const { return m_planes == other.m_planes; }

private:
  std::vector<CPlane> m_planes;
};

}
