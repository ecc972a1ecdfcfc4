#include "lib/geometry/CPlane.h"

#include "lib/core/CEx.h"
#include "lib/core/CMatrix3.h"
#include "lib/geometry/GeoTools.h"

#include <cmath>

namespace NJIX {

void CPlane::Set(const CVector3& p, const CVector3& normal)
{
  m_normal = normal;
  m_normal.NormalizeInPlace(false);
  m_offset = -m_normal.Dot(p);
}

void CPlane::Set(const CVector3& a, const CVector3& b, const CVector3& c)
{
  m_normal = (b - a).Cross(c - a);
  m_normal.NormalizeInPlace(false);
  m_offset = -m_normal.Dot(a);
}

void CPlane::Set(const std::vector<CVector3>& points)
{
  if (points.size() < 3)
    throw CEx("CPlane equation determination by least square need at least 3 points.");
  const CVector3 mean = NGeo::Mean(points);
  // Normal equations of z = a x + b y + k in centred form: k drops out and
  // follows from the means, and large offsets do not swamp the sums.
  double sxx = 0.0, sxy = 0.0, syy = 0.0, sxz = 0.0, syz = 0.0;
  for (const CVector3& p : points) {
    const CVector3 d = p - mean;
    sxx += d.x * d.x;
    sxy += d.x * d.y;
    syy += d.y * d.y;
    sxz += d.x * d.z;
    syz += d.y * d.z;
  }
  // det >= 0 by Cauchy-Schwarz; relative to sxx * syy it measures how far the
  // xy projections are from one line, whatever the scale of the points.
  const double det = sxx * syy - sxy * sxy;
  if (!(det > 1e-12 * sxx * syy)) {
    m_normal.Set(0.0, 0.0, -1.0);
    m_offset = mean.z;
    return;
  }
  const double a = (sxz * syy - syz * sxy) / det;
  const double b = (syz * sxx - sxz * sxy) / det;
  m_normal.Set(a, b, -1.0);
  m_offset = mean.z - a * mean.x - b * mean.y;
}

CVector3 CPlane::GetPointOnPlane() const
{
  if (std::fabs(m_normal.x) > 0.01)
    return CVector3(-m_offset / m_normal.x, 0.0, 0.0);
  if (std::fabs(m_normal.y) > 0.01)
    return CVector3(0.0, -m_offset / m_normal.y, 0.0);
  // A default plane has no normal at all: answer the origin rather than 0 / 0.
  if (m_normal.z == 0.0)
    return CVector3();
  return CVector3(0.0, 0.0, -m_offset / m_normal.z);
}

CVector3 CPlane::RayIntersection(const CVector3& o, const CVector3& v, bool& hit, double& t) const
{
  CVector3 u;
  NGeo::GetArbitraryOrthonormal(m_normal, u);
  const CVector3 w = m_normal.Cross(u);
  // o + t v = P0 + alpha u + beta w, solved for (t, alpha, beta).
  const CMatrix3 system(v, -u, -w);
  bool singular = false;
  const CVector3 solution = system.Solve(GetPointOnPlane() - o, singular, 1e-10);
  if (singular) {
    hit = false;
    return CVector3();
  }
  hit = true;
  t = solution.x;
  return o + v * t;
}

bool CMultiPlane::Included(const CVector3& p) const
{
  for (const CPlane& plane : m_planes)
    if (plane.SignedDistance(p) > 0.0)
      return false;
  return true;
}

}
